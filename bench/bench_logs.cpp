// What the logs cost a frame: ordinary lines collected and handed to the
// system once at the frame's end, a frame end with nothing to hand over,
// and a warning, which goes to the system at once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/MyLogger.h"

namespace {

// A main log and a module log on files of a temporary folder.
struct Logs {
  Logs() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
    const std::wstring base(folder.begin(), folder.end());
    main = std::make_unique<Trov::MyLogger>(base + L"\\logfile.log", false);
    module = std::make_unique<Trov::MyLogFile>(base + L"\\Module.log", true, main.get());
  }
  ~Logs() {
    module.reset();
    main.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  std::unique_ptr<Trov::MyLogger> main;
  std::unique_ptr<Trov::MyLogFile> module;
};

// range(0) info lines per frame; range(1) 1: the frame ends with the flush.
void BM_FrameOfInfoLines(benchmark::State& state) {
  Logs logs;
  const std::wstring line = L"Trov::Mesh::loadMesh Kiste is OK\n";
  const auto lines = state.range(0);
  const bool flush = state.range(1) != 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < lines; ++i) logs.module->write(10, Trov::LOG_TYPE_INFO, line);
    if (flush) Trov::flushPendingLogs();
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

void BM_FrameEndWithNothingPending(benchmark::State& state) {
  Logs logs;
  Trov::flushPendingLogs();
  for (auto _ : state) Trov::flushPendingLogs();
}

void BM_WarningLine(benchmark::State& state) {
  Logs logs;
  const std::wstring line = L"Trov::TrovEngine::parseCommandLine: \"X\" ignored\n";
  for (auto _ : state) logs.module->write(50, Trov::LOG_TYPE_WARNING, line);
}

BENCHMARK(BM_FrameOfInfoLines)->Args({10, 0})->Args({10, 1})->Args({100, 0})->Args({100, 1});
BENCHMARK(BM_FrameEndWithNothingPending);
BENCHMARK(BM_WarningLine);

}  // namespace
