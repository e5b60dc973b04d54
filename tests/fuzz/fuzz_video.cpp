// Hands arbitrary bytes to the video reader as the intro player reads a file:
// the container, the decoders and the conversion of every picture and piece of
// sound, each input given at most a second.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/dshow/mediafile.h"

namespace {
void quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dshow::setLogHandler(quiet);
  dshow::MediaFile file;
  file.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  if (!file.openMemory(data, size, "fuzz")) return 0;
  const dshow::MediaInfo& info = file.info();
  if (info.width < 0 || info.width > dshow::kMaxFrameWidth || info.height < 0 || info.height > dshow::kMaxFrameHeight)
    __builtin_trap();
  file.setVideoOutput(64, 48);
  file.setAudioOutput(22050, 2);
  dshow::VideoFrame video;
  dshow::AudioBlock audio;
  for (;;) {
    const dshow::MediaFile::Item item = file.next(video, audio);
    if (item == dshow::MediaFile::Item::kEnd) break;
    if (item == dshow::MediaFile::Item::kVideo) {
      if (video.width != 64 || video.height != 48 || video.bgra == nullptr) __builtin_trap();
      volatile std::uint8_t last = video.bgra[video.pitch * 48 - 1];
      (void)last;
    } else if (audio.frames <= 0 || audio.samples == nullptr) {
      __builtin_trap();
    }
  }
  return 0;
}
