// Helpers of the audio engine tests: synthesised waves, small banks, an engine
// whose mix SDL's "disk" driver writes to a file, and the analysis of that
// file (level, frequency, envelope).
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/xact3/bankformat.h"
#include "platform/xact3/xact3.h"
#include "tests/support/TempDir.h"

namespace xact3test {

inline xact3bank::Wave sineWave(const char* name, float frequency, float amplitude, std::uint32_t rate, float seconds,
                                std::uint16_t channels = 1) {
  xact3bank::Wave wave;
  wave.name = name;
  wave.channels = channels;
  wave.sampleRate = rate;
  const std::size_t frames = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate);
    for (std::uint16_t c = 0; c < channels; ++c)
      wave.samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0)));
  }
  return wave;
}

// A wave bank "Waves" with one 441 Hz tone (a whole number of periods, so it
// loops cleanly) and a sound bank "Bank" whose cue "Tone" loops it.
struct Banks {
  xact3bank::WaveBank waves;
  xact3bank::SoundBank sounds;

  Banks() {
    waves.name = "Waves";
    waves.waves.push_back(sineWave("tone", 441.0f, 0.5f, 44100, 1.0f));
    sounds.name = "Bank";
    sounds.waveBanks = {"Waves"};
    xact3bank::Cue tone;
    tone.name = "Tone";
    tone.loopCount = 255;
    sounds.cues.push_back(tone);
  }
  xact3bank::Cue& cue(std::size_t i = 0) { return sounds.cues[i]; }
};

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
  std::uint32_t rate = 48000;
};

// Root mean square of a stretch.
inline double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double sum = 0.0;
  to = std::min(to, v.size());
  if (to <= from) return 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The first and one past the last frame where either channel is audible.
inline std::pair<std::size_t, std::size_t> soundingRange(const Stereo& s, float threshold = 1e-3f) {
  std::size_t first = s.left.size(), last = 0;
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    if (std::fabs(s.left[i]) > threshold || std::fabs(s.right[i]) > threshold) {
      first = std::min(first, i);
      last = i + 1;
    }
  }
  return {first, last};
}

// Frequency by counting upward zero crossings over a stretch.
inline double frequency(const std::vector<float>& v, std::size_t from, std::size_t to, std::uint32_t rate) {
  std::size_t first = 0, last = 0, count = 0;
  for (std::size_t i = from + 1; i < std::min(to, v.size()); ++i) {
    if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
      if (count == 0) first = i;
      last = i;
      ++count;
    }
  }
  if (count < 2) return 0.0;
  return static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

// An engine whose output goes to a raw file through SDL's disk driver (in
// real time). Each test runs in its own process, so the driver choice stays
// local to the test.
class DiskEngine {
 public:
  explicit DiskEngine(XACT_NOTIFICATION_CALLBACK callback = nullptr) {
    file_ = (dir_ / "mix.raw").string();
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "disk", SDL_HINT_OVERRIDE);
    EXPECT_EQ(XACT3CreateEngine(0, &engine), S_OK);
    XACT_RUNTIME_PARAMETERS params{};
    params.lookAheadTime = 250;
    params.fnNotificationCallback = callback;
    EXPECT_EQ(engine->Initialize(&params), S_OK);
    EXPECT_STREQ(xact3::getOutputDriverName(engine), "disk");
  }
  ~DiskEngine() {
    if (engine) engine->Release();
  }

  void load(Banks& banks) {
    const auto wb = xact3bank::writeWaveBank(banks.waves);
    const auto sb = xact3bank::writeSoundBank(banks.sounds);
    ASSERT_EQ(engine->CreateInMemoryWaveBank(wb.data(), static_cast<DWORD>(wb.size()), 0, 0, &waveBank), S_OK);
    ASSERT_EQ(engine->CreateSoundBank(sb.data(), static_cast<DWORD>(sb.size()), 0, 0, &soundBank), S_OK);
  }

  IXACT3Cue* prepare(const char* name) {
    IXACT3Cue* cue = nullptr;
    EXPECT_EQ(soundBank->Prepare(soundBank->GetCueIndex(name), 0, 0, &cue), S_OK);
    return cue;
  }

  static void wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Shuts the engine down and reads what the driver wrote (float stereo).
  Stereo finish() {
    engine->ShutDown();
    engine->Release();
    engine = nullptr;
    std::ifstream in(file_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Stereo out;
    const std::size_t frames = bytes.size() / 8;
    out.left.resize(frames);
    out.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      std::memcpy(&out.left[i], bytes.data() + 8 * i, 4);
      std::memcpy(&out.right[i], bytes.data() + 8 * i + 4, 4);
    }
    return out;
  }

  IXACT3Engine* engine = nullptr;
  IXACT3WaveBank* waveBank = nullptr;
  IXACT3SoundBank* soundBank = nullptr;

 private:
  testsupport::TempDir dir_;
  std::string file_;
};

// Plays a cue for a while and returns the level of each channel over the
// middle of what sounded, with its frequency.
struct Measured {
  double left = 0.0;
  double right = 0.0;
  double hz = 0.0;
};

inline Measured measureSteady(const Stereo& s) {
  Measured m;
  const auto [first, last] = soundingRange(s);
  if (last <= first + 4800) return m;
  const std::size_t from = first + (last - first) / 4;
  const std::size_t to = last - (last - first) / 4;
  m.left = rms(s.left, from, to);
  m.right = rms(s.right, from, to);
  m.hz = frequency(s.left, from, to, s.rate);
  if (m.hz == 0.0) m.hz = frequency(s.right, from, to, s.rate);
  return m;
}

}  // namespace xact3test
