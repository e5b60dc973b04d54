// The intro player's work on one core: reading the demo's "intro.wmv" (the
// build makes it in build/run), decoding its pictures and sound and converting
// every picture to the player's screen size. The counter "x_realtime" is the
// seconds of video done per second of work: the player keeps up while it is
// above 1.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dshow/mediafile.h"

namespace {

// The video beside the benchmark's folder: <build>/bin/.. /run/intro.wmv.
const std::string& introBytes() {
  static const std::string bytes = [] {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    const std::filesystem::path file = std::filesystem::path(self).parent_path().parent_path() / "run" / "intro.wmv";
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

void BM_DecodeAndConvertIntro(benchmark::State& state) {
  const std::string& bytes = introBytes();
  if (bytes.empty()) {
    state.SkipWithError("run/intro.wmv is missing: build the target demo_archive");
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  double seconds = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    dshow::MediaFile file;
    if (!file.openMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "intro.wmv")) {
      state.SkipWithError("intro.wmv cannot be read");
      return;
    }
    file.setVideoOutput(width, height);
    file.setAudioOutput(44100, 2);
    dshow::VideoFrame video;
    dshow::AudioBlock audio;
    std::uint64_t sum = 0;
    for (dshow::MediaFile::Item item; (item = file.next(video, audio)) != dshow::MediaFile::Item::kEnd;) {
      if (item == dshow::MediaFile::Item::kVideo) sum += video.bgra[video.pitch * (video.height / 2) + video.width * 2];
    }
    benchmark::DoNotOptimize(sum);
    seconds += static_cast<double>(file.info().duration) / dshow::kMediaTimePerSecond;
    frames += file.videoFrames();
  }
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAndConvertIntro)->Args({1024, 768})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
