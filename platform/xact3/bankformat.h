// Our sound bank, wave bank and global settings files (docs/soundbanks.md)
// and the WAV files the bank tool reads: readers that check every field of
// the outside bytes, and writers for the tool and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xact3bank {

constexpr std::size_t kNameSize = 32;  // names: up to 31 bytes and a zero
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kMaxWaves = 4096;
constexpr std::size_t kMaxCues = 4096;
constexpr std::size_t kMaxVariables = 256;
constexpr std::size_t kMaxWaveBanks = 64;
constexpr std::size_t kMaxRpcsPerCue = 8;
constexpr std::size_t kMaxCurvePoints = 8;
constexpr std::uint32_t kMinSampleRate = 1000;
constexpr std::uint32_t kMaxSampleRate = 192000;
// Decoded samples (all channels) one wave may have: 10 minutes of stereo
// 48 kHz sound.
constexpr std::uint64_t kMaxDecodedSamples = 2ull * 48000 * 600;

enum class WaveFormat : std::uint16_t { Pcm16 = 1, OggVorbis = 2 };

struct Wave {
  std::string name;
  WaveFormat format = WaveFormat::Pcm16;  // how the file stores it
  std::uint16_t channels = 1;             // 1 or 2
  std::uint32_t sampleRate = 44100;
  std::uint32_t loopStart = 0;        // frames
  std::uint32_t loopLength = 0;       // frames; 0: the whole wave loops
  std::vector<std::int16_t> samples;  // interleaved, always filled by the reader
  std::vector<std::uint8_t> encoded;  // the Ogg Vorbis stream (writer input)

  std::uint32_t frames() const { return channels ? static_cast<std::uint32_t>(samples.size() / channels) : 0; }
};

struct WaveBank {
  std::string name;
  std::vector<Wave> waves;
};

enum class VariableScope : std::uint8_t { Cue = 0, Global = 1 };

struct Variable {
  std::string name;
  VariableScope scope = VariableScope::Cue;
  float initial = 0.0f;
  float minimum = 0.0f;
  float maximum = 1.0f;
};

enum class RpcParameter : std::uint8_t { VolumeDb = 0, PitchSemitones = 1 };

struct CurvePoint {
  float x;
  float y;
};

// A runtime parameter curve: the variable's value, through a piecewise linear
// curve (clamped at both ends), adds to the cue's volume or pitch.
struct Rpc {
  std::string variable;  // a variable of the bank or a cue's built-in one
  RpcParameter parameter = RpcParameter::VolumeDb;
  std::vector<CurvePoint> points;  // x ascending, 1..8 points

  float evaluate(float x) const;
};

struct Cue {
  std::string name;
  std::uint16_t waveBank = 0;  // index into SoundBank::waveBanks
  std::uint16_t wave = 0;      // index of the wave in that wave bank
  float volumeDb = 0.0f;
  float pitchSemitones = 0.0f;
  std::uint8_t loopCount = 0;  // extra passes; 255 loops until stopped
  float fadeInMs = 0.0f;
  float releaseMs = 0.0f;  // fade-out when stopped without the immediate flag
  std::vector<Rpc> rpcs;
};

struct SoundBank {
  std::string name;
  std::vector<std::string> waveBanks;
  std::vector<Variable> variables;
  std::vector<Cue> cues;
};

// The variables every cue has besides the bank's own, in this order.
extern const char* const kBuiltInCueVariables[3];  // "Distance", "DopplerPitchScalar", "OrientationAngle"

// Readers: true and the whole structure, or false with a short reason in
// error (the output is then unspecified). Ogg Vorbis waves are decoded.
bool readWaveBank(const void* data, std::size_t size, WaveBank& out, std::string& error);
bool readSoundBank(const void* data, std::size_t size, SoundBank& out, std::string& error);
bool readGlobalSettings(const void* data, std::size_t size, std::vector<Variable>& out, std::string& error);
// A RIFF WAVE file: PCM 8, 16, 24 or 32 bit, or 32-bit float; mono or stereo.
bool readWav(const void* data, std::size_t size, Wave& out, std::string& error);
// An Ogg Vorbis stream, mono or stereo: its channels, rate and samples.
bool readVorbis(const void* data, std::size_t size, Wave& out, std::string& error);

// Writers. Names longer than 31 bytes are cut.
std::vector<std::uint8_t> writeWaveBank(const WaveBank& bank);
std::vector<std::uint8_t> writeSoundBank(const SoundBank& bank);
std::vector<std::uint8_t> writeGlobalSettings(const std::vector<Variable>& variables);
std::vector<std::uint8_t> writeWav(const Wave& wave);  // 16-bit PCM
// The wave's samples as an Ogg Vorbis stream (variable bit rate, quality
// -0.1 to 1); the same bytes for the same samples. Empty when the encoder
// refuses the format.
std::vector<std::uint8_t> encodeVorbis(const Wave& wave, float quality);

}  // namespace xact3bank
