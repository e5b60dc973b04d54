/*
 * Counts CoInitialize calls per thread and builds identifiers from kernel random bytes.
 * CoCreateGuid does not consult the count, so it works on a thread that never initialised.
 */
#include "platform/win32/com.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/random.h>

namespace {

thread_local int t_comInitCount = 0;

// Fills all size bytes or returns false. getrandom may deliver fewer bytes than asked, so the loop
// goes on at out + done; the device fallback starts again from the first byte.
bool randomBytes(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (done == size) return true;
  // Kernels without getrandom: the device instead.
  std::FILE* f = std::fopen("/dev/urandom", "rb");
  if (!f) return false;
  const bool ok = std::fread(out, 1, size, f) == size;
  std::fclose(f);
  return ok;
}

}  // namespace

HRESULT CoInitialize(LPVOID /*pvReserved*/) { return t_comInitCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // An unmatched call leaves the count at 0, so the next CoInitialize still returns S_OK.
  if (t_comInitCount > 0) --t_comInitCount;
}

HRESULT CoCreateGuid(GUID* pguid) {
  if (!pguid) return E_INVALIDARG;
  std::uint8_t b[16];
  if (!randomBytes(b, sizeof b)) return E_FAIL;
  pguid->Data1 = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                 static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  pguid->Data2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
  // The top four bits become the version: 0xABCD turns into 0x4BCD.
  pguid->Data3 = static_cast<std::uint16_t>(((b[6] << 8 | b[7]) & 0x0fff) | 0x4000);
  for (int i = 0; i < 8; ++i) pguid->Data4[i] = b[8 + i];
  // The top two bits become binary 10: 0xFF turns into 0xBF.
  pguid->Data4[0] = static_cast<std::uint8_t>((pguid->Data4[0] & 0x3f) | 0x80);
  return S_OK;
}

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// malloc(0) may return null, which a caller would take for lack of memory.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }
