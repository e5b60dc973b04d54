// The bank files are outside input: what the readers take back from the
// writers, and that damaged bytes are refused without reading out of bounds.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/xact3/xact3_test_util.h"

namespace {

using namespace xact3bank;
using xact3test::Banks;
using xact3test::sineWave;

// Sends sound banks, wave banks, global settings, WAV files and Ogg Vorbis streams through their
// writers and readers, then damages the bytes and expects a refusal. The readers answer with a
// bool and an error string, and comparing the exact reason shows that the intended check fired and
// not another one. The bank built here is the shared sample. The damage table pokes at byte
// offsets that depend on its one wave bank name, two variables, cue order and first curve, so
// pushing something else here moves those offsets.
SoundBank richSoundBank() {
  Banks banks;
  SoundBank bank = banks.sounds;
  bank.variables.push_back({"RPM", VariableScope::Cue, 1000.0f, 0.0f, 9000.0f});
  bank.variables.push_back({"MusicVolume", VariableScope::Global, 75.0f, 0.0f, 100.0f});
  Cue engine;
  engine.name = "Engine";
  engine.volumeDb = -3.0f;
  engine.pitchSemitones = -2.0f;
  engine.releaseMs = 120.0f;
  engine.fadeInMs = 30.0f;
  engine.rpcs.push_back({"RPM", RpcParameter::PitchSemitones, {{0.0f, -12.0f}, {9000.0f, 12.0f}}});
  // Distance is not declared as a variable of this bank, yet the reader accepts the curve; other
  // undeclared names are refused, as the damage table shows.
  engine.rpcs.push_back({"Distance", RpcParameter::VolumeDb, {{1.0f, 0.0f}, {50.0f, -40.0f}}});
  engine.rpcs.push_back({"MusicVolume", RpcParameter::VolumeDb, {{0.0f, -96.0f}, {100.0f, 0.0f}}});
  bank.cues.push_back(engine);
  return bank;
}

TEST(Xact3BankFormatTest, BanksReadBackWhatWasWritten) {
  const SoundBank bank = richSoundBank();
  const auto bytes = writeSoundBank(bank);
  SoundBank back;
  std::string error;
  ASSERT_TRUE(readSoundBank(bytes.data(), bytes.size(), back, error)) << error;
  EXPECT_EQ(back.name, "Bank");
  EXPECT_EQ(back.waveBanks, bank.waveBanks);
  ASSERT_EQ(back.variables.size(), 2u);
  EXPECT_EQ(back.variables[1].name, "MusicVolume");
  EXPECT_EQ(back.variables[1].scope, VariableScope::Global);
  EXPECT_EQ(back.variables[1].initial, 75.0f);
  ASSERT_EQ(back.cues.size(), 2u);
  const Cue& engine = back.cues[1];
  EXPECT_EQ(engine.name, "Engine");
  EXPECT_EQ(engine.volumeDb, -3.0f);
  EXPECT_EQ(engine.releaseMs, 120.0f);
  EXPECT_EQ(engine.fadeInMs, 30.0f);
  ASSERT_EQ(engine.rpcs.size(), 3u);
  // 4500 lies halfway between the points at 0 and 9000, so interpolating from -12 to 12 gives 0.
  EXPECT_EQ(engine.rpcs[0].evaluate(4500.0f), 0.0f);
  EXPECT_EQ(engine.rpcs[0].evaluate(-5.0f), -12.0f) << "clamped below";
  EXPECT_EQ(engine.rpcs[0].evaluate(1e9f), 12.0f) << "clamped above";
  EXPECT_EQ(back.cues[0].loopCount, 255);

  WaveBank waves;
  waves.name = "W";
  waves.waves.push_back(sineWave("a", 100.0f, 0.5f, 22050, 0.01f));
  waves.waves.push_back(sineWave("b", 200.0f, 0.5f, 48000, 0.02f, 2));
  waves.waves[1].loopStart = 10;
  // Wave b has 48000 * 0.02 = 960 frames, so a loop over frames 10 to 109 lies inside it.
  waves.waves[1].loopLength = 100;
  const auto wbytes = writeWaveBank(waves);
  WaveBank wback;
  ASSERT_TRUE(readWaveBank(wbytes.data(), wbytes.size(), wback, error)) << error;
  ASSERT_EQ(wback.waves.size(), 2u);
  EXPECT_EQ(wback.waves[1].samples, waves.waves[1].samples);
  EXPECT_EQ(wback.waves[1].channels, 2);
  EXPECT_EQ(wback.waves[1].sampleRate, 48000u);
  EXPECT_EQ(wback.waves[1].loopLength, 100u);

  const std::vector<Variable> globals = {{"SoundVolume", VariableScope::Global, 50.0f, 0.0f, 100.0f}};
  const auto gbytes = writeGlobalSettings(globals);
  std::vector<Variable> gback;
  ASSERT_TRUE(readGlobalSettings(gbytes.data(), gbytes.size(), gback, error)) << error;
  ASSERT_EQ(gback.size(), 1u);
  EXPECT_EQ(gback[0].name, "SoundVolume");
}

TEST(Xact3BankFormatTest, EveryTruncationIsRefused) {
  const auto sound = writeSoundBank(richSoundBank());
  Banks banks;
  const auto waves = writeWaveBank(banks.waves);
  std::string error;
  // Tries each length from 0 to one byte short of the whole. The last bytes therefore have to
  // matter to the reader too, not just the header.
  for (std::size_t n = 0; n < sound.size(); ++n) {
    SoundBank out;
    EXPECT_FALSE(readSoundBank(sound.data(), n, out, error)) << n;
  }
  // Sample data makes this file much larger, so lengths are tried in steps of 97; the odd step
  // varies the alignment of the cut.
  for (std::size_t n = 0; n < waves.size(); n += 97) {
    WaveBank out;
    EXPECT_FALSE(readWaveBank(waves.data(), n, out, error)) << n;
  }
  SoundBank out;
  // A null pointer with a non-zero length must be refused before anything is read through it.
  EXPECT_FALSE(readSoundBank(nullptr, 100, out, error));
}

// Overwrites four bytes in little-endian order whatever the host: 0x7FC00000 becomes 00 00 C0 7F.
// The caller must keep at + 4 within the buffer.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putFloat(std::vector<std::uint8_t>& b, std::size_t at, float v) {
  std::uint32_t bits;
  // memcpy takes the float's bit pattern without breaking the aliasing rules.
  std::memcpy(&bits, &v, 4);
  put32(b, at, bits);
}

TEST(Xact3BankFormatTest, DamagedFieldsAreRefusedWithAReason) {
  // Offsets in the written sound bank of richSoundBank(): header 48, one
  // wave bank name (32), two variables (48 each), then the cues.
  const std::size_t variables = 48 + 32;
  const std::size_t cue0 = variables + 2 * 48;
  const std::size_t cue1 = cue0 + 56;
  // Added up, the variables start at 80, cue0 at 176, cue1 at 232 and the first curve, which
  // follows the last cue, at 288.
  const std::size_t rpc0 = cue1 + 56;
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas in the table convert to it as long as they capture
    // nothing. They can still use the offsets above because those are compile-time constants.
    void (*damage)(std::vector<std::uint8_t>&);
    const char* reason;
  };
  const Case cases[] = {
      {"magic", [](auto& b) { b[0] = 'X'; }, "not a sound bank"},
      {"version", [](auto& b) { put32(b, 4, 2); }, "unknown sound bank version"},
      {"unterminated name", [](auto& b) { std::memset(b.data() + 8, 'A', 32); }, "bad sound bank name"},
      {"empty cue name", [](auto& b) { b[cue0] = 0; }, "bad cue name"},
      {"cue count",
       [](auto& b) {
         // Both bytes set claim 65535 cues where the file holds two.
         b[44] = 0xFF;
         b[45] = 0xFF;
       },
       "too many entries"},
      {"variable scope", [](auto& b) { b[variables + 32] = 9; }, "bad variable scope"},
      {"variable range", [](auto& b) { putFloat(b, variables + 40, 1e9f); }, "bad variable range"},
      {"NaN initial value", [](auto& b) { put32(b, variables + 36, 0x7FC00000u); }, "bad variable range"},
      {"wave bank index", [](auto& b) { b[cue0 + 32] = 5; }, "cue names no wave bank"},
      {"infinite volume", [](auto& b) { put32(b, cue1 + 36, 0x7F800000u); }, "bad cue value"},
      {"negative release", [](auto& b) { putFloat(b, cue1 + 52, -1.0f); }, "bad cue value"},
      {"curve count", [](auto& b) { b[cue1 + 45] = 200; }, "too many curves"},
      {"curve parameter", [](auto& b) { b[rpc0 + 32] = 7; }, "bad curve parameter"},
      {"no curve points", [](auto& b) { b[rpc0 + 33] = 0; }, "bad curve point count"},
      {"points out of order", [](auto& b) { putFloat(b, rpc0 + 36 + 8, -1.0f); }, "curve points out of order"},
      {"unknown curve variable", [](auto& b) { b[rpc0] = 'Q'; }, "curve names an unknown variable"},
      {"duplicate cue", [](auto& b) { std::memcpy(b.data() + cue1, "Tone\0", 5); }, "duplicate cue"},
  };
  const auto good = writeSoundBank(richSoundBank());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so faults do not pile up and the reason belongs to this one.
    auto bytes = good;
    c.damage(bytes);
    SoundBank out;
    std::string error;
    EXPECT_FALSE(readSoundBank(bytes.data(), bytes.size(), out, error));
    EXPECT_EQ(error, c.reason);
  }

  // Wave banks: entry at 44, data offset at +40, size at +44, loop at +48.
  struct WaveCase {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&);
    const char* reason;
  };
  // Within an entry the format is at +32, the channels at +34 and the rate at +36. The offset
  // 0xFFFFFF00 sits just below the 32-bit limit: adding a size of 256 or more in 32 bits would
  // wrap to a small number, so the bounds check must not rely on such a sum.
  const WaveCase waveCases[] = {
      {"channels", [](auto& b) { b[44 + 34] = 3; }, "bad channel count"},
      {"rate", [](auto& b) { put32(b, 44 + 36, 5); }, "bad sample rate"},
      {"offset past the end", [](auto& b) { put32(b, 44 + 40, 0xFFFFFF00u); }, "wave data outside the file"},
      {"size past the end", [](auto& b) { put32(b, 44 + 44, 0x7FFFFFFFu); }, "wave data outside the file"},
      {"odd PCM size", [](auto& b) { put32(b, 44 + 44, 3); }, "PCM data not a whole number of frames"},
      {"format", [](auto& b) { b[44 + 32] = 9; }, "unknown wave format"},
      {"loop",
       [](auto& b) {
         put32(b, 44 + 48, 10);
         put32(b, 44 + 52, 0xFFFFFFF0u);
       },
       "loop region outside the wave"},
      {"wave count", [](auto& b) { put32(b, 40, 100000); }, "too many waves"},
      {"broken Ogg Vorbis", [](auto& b) { b[44 + 32] = 2; }, "Ogg Vorbis stream cannot be opened"},
  };
  Banks banks;
  const auto goodWaves = writeWaveBank(banks.waves);
  for (const WaveCase& c : waveCases) {
    SCOPED_TRACE(c.what);
    auto bytes = goodWaves;
    c.damage(bytes);
    WaveBank out;
    std::string error;
    EXPECT_FALSE(readWaveBank(bytes.data(), bytes.size(), out, error));
    EXPECT_EQ(error, c.reason);
  }
}

TEST(Xact3BankFormatTest, WavFilesOfTheUsualSampleFormats) {
  const Wave tone = sineWave("t", 300.0f, 0.25f, 8000, 0.01f, 2);
  const auto wav = writeWav(tone);
  Wave back;
  std::string error;
  ASSERT_TRUE(readWav(wav.data(), wav.size(), back, error)) << error;
  EXPECT_EQ(back.samples, tone.samples);
  EXPECT_EQ(back.channels, 2);
  EXPECT_EQ(back.sampleRate, 8000u);

  // The same file as 32-bit float with an extra chunk before the data.
  std::vector<std::uint8_t> f = {'R', 'I', 'F', 'F', 0,   0, 0,   0,   'W', 'A', 'V',  'E',  'f', 'm',
                                 't', ' ', 16,  0,   0,   0, 3,   0,   1,   0,   0x40, 0x1F, 0,   0,
                                 0,   0,   0,   0,   4,   0, 32,  0,   'L', 'I', 'S',  'T',  3,   0,
                                 0,   0,   'a', 'b', 'c', 0, 'd', 'a', 't', 'a', 8,    0,    0,   0};
  // The header above gives format tag 3 (IEEE float), one channel, 8000 Hz and 32 bits. Its LIST
  // chunk is 3 bytes long and is followed by a pad byte, as RIFF pads odd chunks to an even
  // length; a reader that skipped just the 3 would miss the data chunk.
  const float samples[2] = {0.5f, -1.0f};
  const auto* p = reinterpret_cast<const std::uint8_t*>(samples);
  f.insert(f.end(), p, p + 8);
  ASSERT_TRUE(readWav(f.data(), f.size(), back, error)) << error;
  ASSERT_EQ(back.samples.size(), 2u);
  // Floats scale by 32768: 0.5 becomes 16384 and -1.0 becomes -32768, the lowest 16-bit value.
  EXPECT_EQ(back.samples[0], 16384);
  EXPECT_EQ(back.samples[1], -32768);

  // Lengths are passed explicitly because the embedded zero bytes would otherwise end the strings.
  // The last entry has a data chunk but no format chunk before it.
  const std::string broken[] = {std::string(), std::string("RIFF"), std::string("RIFF\0\0\0\0WAVE", 12),
                                std::string("RIFF\0\0\0\0WAVEdata\4\0\0\0abcd", 24)};
  for (const std::string& b : broken) EXPECT_FALSE(readWav(b.data(), b.size(), back, error)) << b.size();
  auto badRate = wav;
  // The sample rate is at byte 24: 12 bytes of RIFF header, 8 of chunk header, then 2 each for
  // format tag and channels.
  put32(badRate, 24, 0);
  EXPECT_FALSE(readWav(badRate.data(), badRate.size(), back, error));
  EXPECT_EQ(error, "bad sample rate");
}

}  // namespace

namespace {

TEST(Xact3BankFormatTest, OggVorbisWavesAreDecodedWhenTheBankLoads) {
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const xact3bank::Wave tone =
        xact3test::sineWave("tone", 441.0f, 0.5f, 44100, 0.5f, static_cast<std::uint16_t>(channels));
    const std::vector<std::uint8_t> ogg = xact3bank::encodeVorbis(tone, 0.6f);
    ASSERT_GT(ogg.size(), 100u);

    xact3bank::Wave probed;
    std::string error;
    ASSERT_TRUE(xact3bank::readVorbis(ogg.data(), ogg.size(), probed, error)) << error;
    EXPECT_EQ(probed.channels, channels);
    EXPECT_EQ(probed.sampleRate, 44100u);

    xact3bank::WaveBank bank;
    bank.name = "W";
    xact3bank::Wave stored = probed;
    stored.name = "ogg";
    // encoded carries the compressed bytes for the writer, while the entry's channels and rate
    // come from the probe.
    stored.encoded = ogg;
    bank.waves.push_back(stored);
    const auto bytes = xact3bank::writeWaveBank(bank);
    xact3bank::WaveBank back;
    ASSERT_TRUE(xact3bank::readWaveBank(bytes.data(), bytes.size(), back, error)) << error;
    const xact3bank::Wave& wave = back.waves[0];
    EXPECT_EQ(wave.format, xact3bank::WaveFormat::OggVorbis);
    // Half a second at 44100 Hz is 22050 frames, with a little slack for the codec.
    EXPECT_NEAR(static_cast<double>(wave.frames()), 22050.0, 50.0);
    // The same tone comes back: its frequency and its level.
    std::vector<float> left;
    // Samples are interleaved, so a step of channels picks the first channel.
    for (std::size_t i = 0; i < wave.frames(); ++i) left.push_back(wave.samples[i * channels] / 32768.0f);
    // 2000 frames, about 45 ms, are left out at both ends so that the edges do not disturb the
    // measurement.
    EXPECT_NEAR(xact3test::frequency(left, 2000, left.size() - 2000, 44100), 441.0, 2.0);
    EXPECT_NEAR(xact3test::rms(left, 2000, left.size() - 2000), 0.5 / 1.4142135, 0.02);

    // A stream whose format differs from its entry is refused.
    auto wrong = bytes;
    // 44100 is 0xAC44, stored as 44 AC; the bytes 22 56 make it 0x5622, or 22050. The reader
    // accepts that rate for other waves, so what gets reported is the mismatch with the stream.
    wrong[44 + 36] = 0x22;  // 44100 -> another rate
    wrong[44 + 37] = 0x56;
    EXPECT_FALSE(xact3bank::readWaveBank(wrong.data(), wrong.size(), back, error));
    EXPECT_EQ(error, "Ogg Vorbis stream does not match the wave's channels or rate");
    // A damaged stream is refused or decodes to something, never more.
    auto damaged = ogg;
    for (std::size_t i = 200; i < damaged.size(); i += 97) damaged[i] ^= 0x5A;
    xact3bank::Wave whatever;
    xact3bank::readVorbis(damaged.data(), damaged.size(), whatever, error);
  }
  xact3bank::Wave none;
  std::string error;
  // The four-byte page signature alone is too short to be a stream.
  EXPECT_FALSE(xact3bank::readVorbis("OggS", 4, none, error));
  EXPECT_FALSE(xact3bank::readVorbis(nullptr, 0, none, error));
}

}  // namespace
