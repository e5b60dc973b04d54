// Mounts arbitrary bytes as a GOB archive and reads every entry it accepts
// through the file layer: lookups, listing, text and byte reads.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/File.h"
#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "platform/win32/textcodec.h"

namespace {

// One scratch archive per process, removed at exit.
struct Scratch {
  std::string native = "/tmp/fuzz_gob_" + std::to_string(getpid()) + ".gob";
  std::wstring path = win32::utf8ToWide(native);
  ~Scratch() { std::remove(native.c_str()); }
};

const Scratch& scratch() {
  static const Scratch file;
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  std::FILE* out = std::fopen(scratch().native.c_str(), "wb");
  if (!out) return 0;
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);

  Trov::GOBFile* archive = new Trov::GOBFile(L"FUZZ", scratch().path, 0);
  Trov::GOBManager manager;
  manager.addGOBFile(archive);
  manager.createDefaultOrder(1);
  Trov::GOBOrder& order = manager.getOrder(L"DEFAULT");
  // Only the archive: the disk is not part of what is fuzzed.
  order.setSources({archive});

  std::vector<std::wstring> names;
  archive->listFiles(L"*", names);
  std::vector<std::wstring> some;
  archive->listFiles(L"A*.*b", some);
  for (const std::wstring& name : names) {
    Trov::File file(L"fuzz");
    file.loadFile(name, order);
    BYTE* bytes = nullptr;
    UINT count = 0;
    if (file.getFILE_DATA(bytes, count)) delete[] bytes;
    (void)file.getFILE_DATA();
  }
  (void)archive->FileExists(L"data/x\\\\y.txt");
  return 0;
}
