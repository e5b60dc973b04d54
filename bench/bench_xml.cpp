// Speed of the configuration text reader and writer on a text of a few MB.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace {

// A scene-like configuration: objects with attributes, unnamed values and
// nested parts, about 4 MB of text.
const std::wstring& sampleText() {
  // The lambda runs once, on the first call, and the benchmarks then share one text, so building
  // it is paid for a single time.
  static const std::wstring text = [] {
    std::wstring t = L"<SCENE NAME=\"bench\" VERSION=\"3\">\n";
    for (int i = 0; i < 12000; ++i) {
      // The number makes the objects differ: for i = 7 the name is object_7, the file name ends in
      // m7.x and the unnamed value starts with 7.5.
      const std::wstring n = std::to_wstring(i);
      t += L"\t<OBJEKT NAME=\"object_" + n + L"\" TYPE=\"MESH\" FILENAME=\"data\\meshes\\m" + n + L".x\">\n";
      t += L"\t\"|" + n + L".5 1e+003 -0.333333|\"\n";
      t += L"\t\t<POSITION X=\"" + n + L".25\" Y=\"0\" Z=\"-12.5\"/>\n";
      t += L"\t\t<!-- rotation in degrees -->\n";
      t += L"\t\t<ROTATION X=\"0\" Y=\"90\" Z=\"0\"/>\n";
      t += L"\t\t<MATERIAL COLOR=\"ff80ff00\" SHININESS=\"0.5\"> \"|diffuse.dds|\" \"|bump||map.dds|\" </MATERIAL>\n";
      t += L"\t</OBJEKT>\n";
    }
    t += L"</SCENE>";
    return t;
  }();
  return text;
}

void BM_XMLLoadText(benchmark::State& state) {
  Trov::LogSilence quiet;
  // Fetched before the loop, so that building the text on first use is not timed.
  const std::wstring& text = sampleText();
  for (auto _ : state) {
    // A fresh root in each round keeps loads from piling up in one tree; its construction and
    // destruction are therefore part of the measured time.
    Trov::XMLNode root;
    benchmark::DoNotOptimize(root.load(text, 1));
    benchmark::DoNotOptimize(root.getChildCount());
  }
  // Bytes of the file the text comes from (UTF-16).
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_XMLLoadText)->Unit(benchmark::kMillisecond);

void BM_XMLToUnicodeBytes(benchmark::State& state) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  root.load(sampleText(), 1);
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string bytes = root.toUnicodeBytes();
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_XMLToUnicodeBytes)->Unit(benchmark::kMillisecond);

void BM_XMLSave(benchmark::State& state) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  // Loading happens outside the loop, so only saving is timed.
  root.load(sampleText(), 1);
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "tolvo-bench-xml.cfg";
  const std::string narrowPath = file.string();
  const std::wstring path(narrowPath.begin(), narrowPath.end());
  // Measured once before the loop: the rate is reckoned on the byte form without adding that
  // conversion to the timed part.
  const std::size_t size = root.toUnicodeBytes().size();
  for (auto _ : state) {
    // A failed save marks the whole run as an error, so its time does not pass for a result.
    if (!root.save(path, true)) state.SkipWithError("save failed");
  }
  std::filesystem::remove(file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_XMLSave)->Unit(benchmark::kMillisecond);

}  // namespace
