// Fuzz target of the text formatter: the format string comes from a data
// file, the arguments from the game. The first bytes choose the arguments,
// the rest is the format (one byte per character). Whatever the format holds,
// formatting must stay within its arguments and within the size bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/TextFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t argCount = data[0] % 6;
  std::vector<Trov::FormatArg> args;
  static const std::wstring wide = L"Stra\u00dfe";
  static const std::string narrow = "Rennen";
  for (std::size_t i = 0; i < argCount; ++i) {
    switch ((data[0] / 6 + i) % 5) {
      case 0:
        args.emplace_back(-17);
        break;
      case 1:
        args.emplace_back(3.25);
        break;
      case 2:
        args.emplace_back(wide);
        break;
      case 3:
        args.emplace_back(narrow);
        break;
      default:
        args.emplace_back(static_cast<const void*>(data));
        break;
    }
  }
  std::wstring format;
  format.reserve(size - 1);
  for (std::size_t i = 1; i < size; ++i) format.push_back(static_cast<wchar_t>(data[i]));

  const std::wstring out = Trov::formatPrintfArgs(format, args);
  // The result never grows beyond the format plus one capped field per
  // argument and per conversion.
  const std::size_t bound = format.size() + (format.size() + args.size() + 1) * (Trov::kMaxFormatField + 64);
  if (out.size() > bound) std::abort();
  return 0;
}
