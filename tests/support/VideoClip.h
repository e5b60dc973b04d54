// Small Windows Media clips for the video tests: each frame one flat colour
// of a fixed palette (so a decoded frame can be checked against what was
// encoded), optionally with a tone as sound.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dshow/mediafile.h"

namespace testsupport {

struct ClipColour {
  std::uint8_t r, g, b;
};

// Colours far apart, so that the codec's loss cannot turn one into another.
inline ClipColour clipColour(int frame) {
  static const ClipColour kPalette[] = {{230, 30, 30}, {30, 200, 40},   {40, 60, 220},  {240, 230, 40},
                                        {20, 20, 20},  {230, 230, 230}, {200, 40, 200}, {40, 210, 210}};
  return kPalette[frame % 8];
}

struct ClipSpec {
  int frames = 20;
  int width = 160;
  int height = 120;
  int framesPerSecond = 25;
  int sampleRate = 0;  // 0: no sound
  int jumpAt = -1;     // from this frame on the time stamps are ...
  int jumpFrames = 0;  // ... this many frames later
};

// The clip's bytes (an ASF file); empty when the writer failed.
inline std::string makeColourClip(const ClipSpec& spec) {
  dshow::MediaWriter writer;
  dshow::MediaWriter::Settings settings;
  settings.width = spec.width;
  settings.height = spec.height;
  settings.framesPerSecond = spec.framesPerSecond;
  settings.videoBitRate = 400000;
  settings.sampleRate = spec.sampleRate;
  settings.channels = 2;
  if (!writer.begin(settings)) return {};
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(spec.width) * spec.height * 4);
  const int samplesPerFrame = spec.sampleRate / spec.framesPerSecond;
  std::vector<std::int16_t> tone(static_cast<std::size_t>(samplesPerFrame) * 2);
  for (int f = 0; f < spec.frames; ++f) {
    const ClipColour c = clipColour(f);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = c.b;
      pixels[i + 1] = c.g;
      pixels[i + 2] = c.r;
      pixels[i + 3] = 255;
    }
    const std::int64_t number = spec.jumpAt >= 0 && f >= spec.jumpAt ? f + spec.jumpFrames : f;
    if (!writer.addFrame(pixels.data(), spec.width * 4, number)) return {};
    if (spec.sampleRate != 0) {
      for (int s = 0; s < samplesPerFrame; ++s) {
        const double t = static_cast<double>(f * samplesPerFrame + s) / spec.sampleRate;
        const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * t));
        tone[2 * s] = tone[2 * s + 1] = v;
      }
      if (!writer.addAudio(tone.data(), samplesPerFrame)) return {};
    }
  }
  std::string bytes;
  if (!writer.finish(bytes)) return {};
  return bytes;
}

// A copy of a clip with bytes changed where a pattern first occurs (the test
// fails when it does not occur).
inline std::string patchedClip(const std::string& bytes, const std::string& pattern, int offset,
                               const std::string& with) {
  const std::size_t at = bytes.find(pattern);
  EXPECT_NE(at, std::string::npos) << pattern;
  std::string out = bytes;
  if (at != std::string::npos) out.replace(at + offset, with.size(), with);
  return out;
}

inline std::string littleEndian32(std::uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// A clip of makeColourClip whose header gives another picture size: in the
// video stream's picture header the size stands 12 and 8 bytes before the
// codec's four letters, and 27 and 23 bytes before them in the stream's own
// fields.
inline std::string clipWithPictureSize(const std::string& clip, std::uint32_t width, std::uint32_t height) {
  const std::string size = littleEndian32(width) + littleEndian32(height);
  return patchedClip(patchedClip(clip, "WMV2", -12, size), "WMV2", -27, size);
}

// Whether the middle pixel of a BGRA picture is the frame's colour, within
// what the codec loses.
inline ::testing::AssertionResult showsColourOf(const dshow::VideoFrame& picture, int frame) {
  const std::uint8_t* p = picture.bgra + static_cast<std::size_t>(picture.height / 2) * picture.pitch +
                          static_cast<std::size_t>(picture.width / 2) * 4;
  const ClipColour want = clipColour(frame);
  const int tolerance = 24;
  if (std::abs(p[2] - want.r) <= tolerance && std::abs(p[1] - want.g) <= tolerance &&
      std::abs(p[0] - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "frame " << frame << " shows " << int(p[2]) << "," << int(p[1]) << ","
                                       << int(p[0]) << " instead of " << int(want.r) << "," << int(want.g) << ","
                                       << int(want.b);
}

}  // namespace testsupport
