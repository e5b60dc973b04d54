// The COM calls the system makes. There is no COM run time here: CoInitialize
// only counts, as Windows does per thread, and CoCreateGuid draws random bits.
#pragma once

#include "platform/win32/win32.h"

// S_OK on a thread's first call, S_FALSE when already initialised (both
// succeed).
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();
// A random (version 4, RFC 4122 variant) identifier from the kernel's random
// source. E_INVALIDARG for a null pointer, E_FAIL when no random bytes came.
HRESULT CoCreateGuid(GUID* pguid);
