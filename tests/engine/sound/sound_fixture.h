// A sound interface started on SDL's silent "dummy" output with banks
// written into a temporary folder, shut down again after every test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/sound/SoundInitParams.h"
#include "engine/sound/SoundInterface.h"
#include "platform/win32/system.h"
#include "platform/xact3/bankformat.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace soundtest {

inline xact3bank::Wave tone(const char* name, float seconds) {
  xact3bank::Wave wave;
  wave.name = name;
  wave.sampleRate = 22050;
  for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * 22050); ++i)
    wave.samples.push_back(static_cast<std::int16_t>(8000.0 * std::sin(0.1 * static_cast<double>(i))));
  return wave;
}

// "Waves": a long and a short tone. "Bank": "Loop" (loops, with the cue
// variable "RPM" and the global "SoundVolume"), "Blip" (50 ms, once).
inline void writeBanks(const testsupport::TempDir& dir) {
  xact3bank::WaveBank waves;
  waves.name = "Waves";
  waves.waves = {tone("long", 1.0f), tone("short", 0.05f)};
  xact3bank::SoundBank bank;
  bank.name = "Bank";
  bank.waveBanks = {"Waves"};
  bank.variables.push_back({"RPM", xact3bank::VariableScope::Cue, 800.0f, 0.0f, 9000.0f});
  // The bank itself starts SoundVolume at 75 and MusicVolume at 60. The standard description below
  // overrides only the first, so tests can tell a value that was set from one that was kept.
  bank.variables.push_back({"SoundVolume", xact3bank::VariableScope::Global, 75.0f, 0.0f, 100.0f});
  bank.variables.push_back({"MusicVolume", xact3bank::VariableScope::Global, 60.0f, 0.0f, 100.0f});
  xact3bank::Cue loop;
  loop.name = "Loop";
  loop.loopCount = 255;
  loop.rpcs.push_back({"RPM", xact3bank::RpcParameter::PitchSemitones, {{0.0f, 0.0f}, {9000.0f, 12.0f}}});
  loop.rpcs.push_back({"SoundVolume", xact3bank::RpcParameter::VolumeDb, {{0.0f, -96.0f}, {100.0f, 0.0f}}});
  xact3bank::Cue blip;
  blip.name = "Blip";
  blip.wave = 1;
  bank.cues = {loop, blip};
  // The stream is a temporary that closes at the end of the statement, so each file is complete on
  // disk before the next one is written.
  auto save = [&dir](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  save("waves.twb", xact3bank::writeWaveBank(waves));
  save("bank.tsb", xact3bank::writeSoundBank(bank));
  // A bank that ends after nine bytes: the file can be read, but creating a sound bank from it
  // fails.
  save("broken.tsb", {'T', 'S', 'B', 'K', 1, 0, 0, 0, 'x'});
}

class SoundFixture : public ::testing::Test {
 protected:
  // The interface and its tick source outlive the test object, so a fake clock left in place would
  // also drive the next test.
  void TearDown() override {
    Trov::SoundInterface::getInstance()->shutdown();
    Trov::SoundInterface::setTickSource(nullptr);
  }

  Trov::SoundInterface& sound() { return *Trov::SoundInterface::getInstance(); }

  bool start(bool init3D = true) {
    params.m_init3D = init3D;
    params.m_runtime_params.lookAheadTime = 250;
    return sound().init(params);
  }

  std::wstring file(const char* name) const { return dir.winPath() + std::wstring(name, name + std::strlen(name)); }

  // The standard description: both banks, the variables, "Bank" as default.
  Trov::XMLNode description(const std::wstring& extra = L"") const {
    Trov::XMLNode node;
    const std::wstring text =
        L"<SOUND_CONFIG DEFAULT_SOUNDBANK=\"Bank\">"
        L"<WAVE_BANK NAME=\"Waves\"><FILE FILENAME=\"" +
        file("waves.twb") +
        L"\"/></WAVE_BANK>"
        L"<SOUND_BANK NAME=\"Bank\" UPDATE_TICKS=\"250\"><FILE FILENAME=\"" +
        file("bank.tsb") +
        L"\"/></SOUND_BANK>"
        L"<GLOBAL_VARIABLE NAME=\"SFX\" VAR_NAME=\"SoundVolume\" VAR_VALUE=\"50\"/>"
        L"<GLOBAL_VARIABLE NAME=\"Music\" VAR_NAME=\"MusicVolume\"/>"
        L"<CUE_VARIABLE NAME=\"CarRPM\" VAR_NAME=\"RPM\"/>" +
        extra + L"</SOUND_CONFIG>";
    // An ASSERT would return without a value, which a function with a result cannot do. A failed
    // load is therefore only recorded, and the node is returned anyway.
    EXPECT_TRUE(node.load(text, 1));
    return node;
  }

  testsupport::TempDir dir;
  Trov::SoundInitParams params;
  // Members are initialised in the order of their declaration, so this one must stay below dir.
  // The comma expression writes the banks before any test body runs.
  bool written = (writeBanks(dir), true);
};

// Collects what the main log writes while it lives.
using testsupport::LogCapture;

}  // namespace soundtest
