// Reporting failed Direct3D and D3DX calls.
//
// A failed call is written as one error line of priority 100 to the log of
// the reporting module (the main log where a module has none):
//
//   " Trov::D3DInterface::flipCullMode Line: 212 device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW) failed!"
//
// that is a blank, the qualified name of the reporting function, " Line: ",
// the source line, a blank, the call's source text and " failed!". The
// caller then decides whether to go on:
//
//   if (FAILED(TROV_D3D_CALL(log, device->BeginScene()))) return;
//
// TROV_D3D_DEVICE_CALL reports to the render-interface log
// ("TrovRenderInterface.log"), the log of the device code.
#pragma once

#include <string>

#include "engine/core/MyLogger.h"
#include "platform/win32/win32.h"

namespace Trov {

// The qualified name of a function from the compiler's full signature:
// "bool Trov::D3DInterface::init(Trov::D3DInitParams*)" gives
// "Trov::D3DInterface::init". Text that is not a signature comes back whole.
std::wstring qualifiedFunctionName(const char* signature);

// The report line of a failed call, without the line end.
std::wstring failedCallText(const char* signature, int line, const char* callText);

// Writes the report when result is a failure; returns result unchanged.
template <class Log>
HRESULT reportFailedCall(HRESULT result, Log& log, const char* signature, int line, const char* callText) {
  if (FAILED(result)) log.write(100, LOG_TYPE_ERROR, failedCallText(signature, line, callText) + L"\n", true);
  return result;
}

}  // namespace Trov

#define TROV_D3D_CALL(log, call) ::Trov::reportFailedCall((call), (log), __PRETTY_FUNCTION__, __LINE__, #call)
#define TROV_D3D_DEVICE_CALL(call) TROV_D3D_CALL(::Trov::moduleLog(::Trov::LogModule::RenderInterface), call)
