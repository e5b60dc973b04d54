// make_soundbanks: builds our wave and sound bank files from a readable bank
// description, and synthesises the demo's sounds.
//
//   make_soundbanks synth <wave folder>
//       writes the demo's waves: tones and noise as WAV files, the music
//       loops as Ogg Vorbis files; the same bytes on every run
//   make_soundbanks build <description> <wave folder> <output folder>
//       reads the description, takes each wave's file from the wave folder
//       and writes every bank into the output folder
//
// The description is a tagged configuration text (docs/soundbanks.md):
//
//   <SOUND_BANKS>
//     <WAVE_BANK NAME="Wavebank_Default" FILE="Wavebank_Default.twb">
//       <WAVE NAME="click1" FILE="click1.wav" LOOP_START="0" LOOP_LENGTH="0"/>
//     </WAVE_BANK>
//     <SOUND_BANK NAME="Soundbank_Default" FILE="Soundbank_Default.tsb">
//       <VARIABLE NAME="SoundVolume" SCOPE="GLOBAL" INITIAL="75" MIN="0" MAX="100"/>
//       <CUE NAME="Menu_Click1" WAVE_BANK="Wavebank_Default" WAVE="click1" VOLUME="-3" PITCH="0"
//            LOOP="0" FADE_IN="0" RELEASE="0">
//         <CURVE VARIABLE="SoundVolume" PARAMETER="VOLUME" POINTS="0 -96 100 0"/>
//       </CUE>
//     </SOUND_BANK>
//     <GLOBAL_SETTINGS FILE="Audiotest.xgs">
//       <VARIABLE NAME="MusicVolume" SCOPE="GLOBAL" INITIAL="50" MIN="0" MAX="100"/>
//     </GLOBAL_SETTINGS>
//   </SOUND_BANKS>
//
// Waves ending in ".ogg" are stored as Ogg Vorbis, all others are read as
// WAV and stored as 16-bit PCM. Any error stops the tool with exit code 1
// before a file is written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "platform/win32/textcodec.h"
#include "platform/xact3/bankformat.h"

namespace fs = std::filesystem;
using namespace xact3bank;

namespace {

// ------------------------------------------------------------- synthesis

constexpr std::uint32_t kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// A fixed pseudo-random sequence, so the noise is the same on every run.
class Noise {
 public:
  // A linear congruential step that wraps at 32 bits by unsigned arithmetic. Each call moves the
  // state on, so the order of the calls decides which value a sample gets.
  double next() {
    m_state = m_state * 1664525u + 1013904223u;
    // Dropping the low 8 bits, the least random ones of such a generator, leaves 0 to 16777215.
    // Dividing by 2^23 and subtracting 1 maps that to -1 up to just below 1.
    return static_cast<double>(m_state >> 8) / 8388608.0 - 1.0;
  }

 private:
  // Each new Noise starts from this same seed, so a sound keeps its noise even when other sounds
  // are added or reordered.
  std::uint32_t m_state = 0x1234567u;
};

// The length is cut down to whole samples: 0.15 s gives 3307, not 3307.5. The vector starts
// zeroed, which the add functions rely on because they sum into it.
std::vector<double> silence(double seconds) { return std::vector<double>(static_cast<std::size_t>(seconds * kRate)); }

// Mixes a decaying tone into out, with times in seconds. Whatever is already there stays, so
// overlapping notes add up, and a part that runs past the end of the buffer is dropped.
void addTone(std::vector<double>& out, double start, double length, double hz, double level, double decay,
             int harmonics = 1) {
  const std::size_t from = static_cast<std::size_t>(start * kRate);
  const std::size_t count = static_cast<std::size_t>(length * kRate);
  for (std::size_t i = 0; i < count && from + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.0;
    // Overtone h has 1/h of the strength, so with several harmonics the peak can rise above level;
    // toWave clamps what goes over full scale.
    for (int h = 1; h <= harmonics; ++h) v += std::sin(2.0 * kPi * hz * h * t) / h;
    // Ramps of 5 ms at the start and 10 ms at the end bring the tone from and to zero; a hard edge
    // would be heard as a click.
    const double attack = std::min(1.0, t / 0.005);
    const double release = std::min(1.0, (length - t) / 0.01);
    out[from + i] += level * v * attack * release * std::exp(-decay * t);
  }
}

// Mixes a burst of filtered noise into out, clipped to the buffer like addTone. The generator
// belongs to the caller, so bursts that share one continue its sequence and differ from each
// other.
void addNoise(std::vector<double>& out, double start, double length, double level, double decay, double smooth,
              Noise& noise) {
  const std::size_t from = static_cast<std::size_t>(start * kRate);
  const std::size_t count = static_cast<std::size_t>(length * kRate);
  // The filter starts from rest on each call, so nothing of an earlier burst leaks into this one.
  double low = 0.0;
  for (std::size_t i = 0; i < count && from + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // A smooth of 1 would pass the noise unchanged; smaller values follow it more slowly and sound
    // duller and quieter.
    low += (noise.next() - low) * smooth;  // one-pole low pass
    out[from + i] += level * low * std::exp(-decay * t) * std::min(1.0, (length - t) / 0.005);
  }
}

// Turns samples with full scale at -1 to 1 into a mono 16-bit wave. Values outside are clamped
// first, since a mix of several tones can exceed the range and would not fit 16 bits; 1.5 becomes
// 32767.
Wave toWave(const std::string& name, const std::vector<double>& samples) {
  Wave wave;
  wave.name = name;
  wave.channels = 1;
  wave.sampleRate = kRate;
  for (double v : samples)
    wave.samples.push_back(static_cast<std::int16_t>(std::lround(std::max(-1.0, std::min(1.0, v)) * 32767.0)));
  return wave;
}

std::vector<double> music(bool ingame) {
  // Four bars of A minor, F, C, G: arpeggios over a bass line; the ingame
  // loop is faster and has a hi-hat. 4 seconds, a whole number of beats.
  const double chords[4][3] = {
      {220.0, 261.63, 329.63}, {174.61, 220.0, 261.63}, {261.63, 329.63, 392.0}, {196.0, 246.94, 293.66}};
  std::vector<double> out = silence(4.0);
  // One generator serves the whole loop, so successive hi-hat strokes are not copies of one
  // another.
  Noise noise;
  const int steps = ingame ? 8 : 4;
  for (int bar = 0; bar < 4; ++bar) {
    // A bar lasts one second, so the four bars fill the buffer exactly.
    const double barStart = bar * 1.0;
    // The bass plays the chord's first note an octave lower: 110 Hz in the first bar.
    addTone(out, barStart, 1.0, chords[bar][0] / 2.0, ingame ? 0.22 : 0.15, ingame ? 3.0 : 1.5, 3);
    for (int s = 0; s < steps; ++s) {
      const double at = barStart + s * (1.0 / steps);
      // The arpeggio cycles through the three chord notes: 0, 1, 2, 0 with four steps, and 0, 1,
      // 2, 0, 1, 2, 0, 1 with eight. Each note ends where the next begins, and the last one fades
      // out at the loop point.
      addTone(out, at, 1.0 / steps, chords[bar][s % 3] * (ingame ? 2.0 : 1.0), 0.12, 6.0, 2);
      if (ingame) addNoise(out, at, 0.05, 0.12, 60.0, 0.9, noise);
    }
  }
  return out;
}

std::vector<double> engineLoop() {
  // 105 Hz divides the rate: 210 samples a period, so the loop is seamless.
  std::vector<double> out = silence(1.0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double phase = 2.0 * kPi * 105.0 * static_cast<double>(i) / kRate;
    double v = 0.0;
    const double levels[6] = {0.5, 0.35, 0.25, 0.2, 0.12, 0.08};
    for (int h = 0; h < 6; ++h) v += levels[h] * std::sin((h + 1) * phase + h * 0.7);
    v *= 0.8 + 0.2 * std::sin(phase / 2.0);  // a firing rhythm at half the frequency
    // The six levels add up to 1.5 and the rhythm factor is at most 1, so halving keeps the peak
    // within 0.75 and toWave has nothing to clamp.
    out[i] = 0.5 * v;
  }
  return out;
}

std::vector<double> humLoop() {
  // The buzz of a lamp: 90 Hz (245 samples a period, so the loop is
  // seamless) with a few odd harmonics, quiet.
  std::vector<double> out = silence(1.0);
  // One second holds 90 whole periods, and the harmonics at 270 and 450 Hz also fit a whole number
  // of times. Another length or frequency has to keep this, or the loop will click.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double phase = 2.0 * kPi * 90.0 * static_cast<double>(i) / kRate;
    out[i] = 0.25 * std::sin(phase) + 0.1 * std::sin(3.0 * phase) + 0.05 * std::sin(5.0 * phase);
  }
  return out;
}

// Noise has no period, so the loop is closed by a crossfade, which makes the result 1102 samples
// shorter than the second it starts from.
std::vector<double> skidLoop() {
  std::vector<double> out = silence(1.0);
  Noise noise;
  double low = 0.0, lower = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    low += (noise.next() - low) * 0.35;
    lower += (low - lower) * 0.05;
    // The fast filter removes the highs, and subtracting the slow one removes the lows.
    out[i] = 1.2 * (low - lower);  // a band of noise
  }
  // Fade the ends into each other so the loop does not click.
  const std::size_t fade = kRate / 20;
  for (std::size_t i = 0; i < fade; ++i) {
    const double w = static_cast<double>(i) / fade;
    // Sample 0 becomes the first sample of the tail, index 20948, which is the natural successor
    // of index 20947, the last one kept below. The weight then moves over to the original start.
    out[i] = out[i] * w + out[out.size() - fade + i] * (1.0 - w);
  }
  // The tail may be cut off only now, since the crossfade reads it.
  out.resize(out.size() - fade);
  return out;
}

// An impact: a noise burst with an optional tone under it that is weaker and decays 1.5 times as
// fast. A toneHz of 0 leaves the noise alone, as for click1.
std::vector<double> hit(double length, double level, double smooth, double decay, double toneHz) {
  std::vector<double> out = silence(length);
  Noise noise;
  addNoise(out, 0.0, length, level, decay, smooth, noise);
  if (toneHz > 0.0) addTone(out, 0.0, length, toneHz, level * 0.6, decay * 1.5, 2);
  return out;
}

std::vector<double> sweep(double length, double fromHz, double toHz, double level) {
  std::vector<double> out = silence(length);
  double phase = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / out.size();
    // The phase is summed step by step, so a change of frequency bends the wave without a jump.
    // Computing it as frequency times time would overshoot toHz.
    phase += 2.0 * kPi * (fromHz + (toHz - fromHz) * t) / kRate;
    // Here t is the fraction of the sound, not seconds: it fades in over the first 5 percent and
    // out over the last 10.
    out[i] = level * std::sin(phase) * std::min(1.0, (1.0 - t) * 10.0) * std::min(1.0, t * 20.0);
  }
  return out;
}

// The keys become the file names that synth writes, and so the ones a description must use in
// FILE. A key starting with "music_" is stored as Ogg Vorbis, the rest as WAV.
std::map<std::string, std::vector<double>> demoSounds() {
  std::map<std::string, std::vector<double>> sounds;
  sounds["music_menu"] = music(false);
  sounds["music_ingame"] = music(true);
  std::vector<double> beep = silence(0.15), start = silence(0.6);
  addTone(beep, 0.0, 0.15, 660.0, 0.5, 4.0, 2);
  addTone(start, 0.0, 0.6, 880.0, 0.5, 2.0, 2);
  sounds["countdown"] = beep;
  sounds["countdown_start"] = start;
  sounds["click1"] = hit(0.03, 0.6, 0.8, 150.0, 0.0);
  std::vector<double> click2 = silence(0.04);
  addTone(click2, 0.0, 0.04, 2000.0, 0.4, 80.0);
  sounds["click2"] = click2;
  sounds["menu_lr"] = sweep(0.08, 600.0, 900.0, 0.4);
  sounds["engine"] = engineLoop();
  sounds["skid"] = skidLoop();
  sounds["hum"] = humLoop();
  sounds["hit_car"] = hit(0.35, 0.8, 0.15, 12.0, 90.0);
  sounds["hit_wall"] = hit(0.3, 0.8, 0.3, 15.0, 140.0);
  sounds["hit_ball"] = hit(0.12, 0.5, 0.5, 35.0, 400.0);
  return sounds;
}

// ------------------------------------------------------------- building

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "make_soundbanks: " << message << "\n";
  // Ends the process at once, so callers need no error path; code after a call to fail can count
  // on its condition.
  std::exit(1);
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One test covers both steps: a stream that failed to open stays in the failed state through the
  // write.
  if (!out) fail("cannot write " + path.string());
}

// Returns the attribute as UTF-8. An optional one that is missing gives an empty string, the same
// as one written empty; required demands only that it is present.
std::string attr(const Trov::XMLNode& node, const wchar_t* key, bool required = true) {
  const Trov::XMLAttribute* a = node.getAttribute(key);
  if (!a) {
    if (required) fail("<" + win32::wideToUtf8(node.getName()) + "> without " + win32::wideToUtf8(key));
    return std::string();
  }
  return win32::wideToUtf8(a->getValue());
}

// A missing or empty attribute gives the fallback, while text that does not start with a number,
// or a value too large for a float, stops the tool.
float number(const Trov::XMLNode& node, const wchar_t* key, float fallback) {
  const std::string text = attr(node, key, false);
  if (text.empty()) return fallback;
  std::istringstream in(text);
  float v = 0.0f;
  if (!(in >> v) || !std::isfinite(v)) fail("bad number \"" + text + "\" for " + win32::wideToUtf8(key));
  return v;
}

// The limit counts UTF-8 bytes, not characters, so an umlaut takes two of them.
void checkName(const std::string& name) {
  if (name.empty() || name.size() >= kNameSize) fail("name \"" + name + "\" must have 1 to 31 bytes");
}

Variable variable(const Trov::XMLNode& node) {
  Variable var;
  var.name = attr(node, L"NAME");
  checkName(var.name);
  const std::string scope = attr(node, L"SCOPE", false);
  // Only the exact text GLOBAL makes a global variable; a missing SCOPE or another word gives a
  // cue variable.
  var.scope = scope == "GLOBAL" ? VariableScope::Global : VariableScope::Cue;
  var.minimum = number(node, L"MIN", 0.0f);
  var.maximum = number(node, L"MAX", 1.0f);
  // MIN has to be read first, as it is the default for INITIAL.
  var.initial = number(node, L"INITIAL", var.minimum);
  return var;
}

// Wave banks are read first, because cues refer to their waves by position; the order of the two
// kinds in the description therefore does not matter. Finished files gather in outputs and are
// written at the end, so a mistake in the description leaves the output folder as it was.
int build(const fs::path& descriptionFile, const fs::path& waveFolder, const fs::path& outFolder) {
  const std::vector<std::uint8_t> text = readBytes(descriptionFile);
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(text.data(), text.size()), 1)) fail("cannot parse " + descriptionFile.string());

  std::map<std::string, WaveBank> waveBanks;
  std::vector<std::pair<fs::path, std::vector<std::uint8_t>>> outputs;
  for (int i = 0; const Trov::XMLNode* node = root.getChild(L"WAVE_BANK", i); ++i) {
    WaveBank bank;
    bank.name = attr(*node, L"NAME");
    checkName(bank.name);
    for (int w = 0; const Trov::XMLNode* waveNode = node->getChild(L"WAVE", w); ++w) {
      const std::string file = attr(*waveNode, L"FILE");
      const std::vector<std::uint8_t> bytes = readBytes(waveFolder / file);
      Wave wave;
      std::string error;
      // The comparison is case-sensitive: a name ending in ".OGG" is read as WAV.
      if (file.size() > 4 && file.substr(file.size() - 4) == ".ogg") {
        // Decoding proves that the stream is readable before the bank takes it. The file's own
        // bytes are kept as the encoded form, so nothing is compressed a second time.
        if (!readVorbis(bytes.data(), bytes.size(), wave, error)) fail(file + ": " + error);
        wave.encoded = bytes;
      } else if (!readWav(bytes.data(), bytes.size(), wave, error)) {
        fail(file + ": " + error);
      }
      wave.name = attr(*waveNode, L"NAME");
      checkName(wave.name);
      wave.loopStart = static_cast<std::uint32_t>(number(*waveNode, L"LOOP_START", 0.0f));
      wave.loopLength = static_cast<std::uint32_t>(number(*waveNode, L"LOOP_LENGTH", 0.0f));
      // The order of the tests matters: the first ensures that the unsigned subtraction cannot
      // wrap. With 1000 frames and a start of 400, a length of 600 passes and 601 fails. A wave
      // without frames fails even with start 0.
      if (wave.loopStart >= wave.frames() || wave.loopLength > wave.frames() - wave.loopStart)
        fail(wave.name + ": loop outside the wave");
      bank.waves.push_back(std::move(wave));
    }
    // The bank is serialised before the next line moves it into the map.
    outputs.emplace_back(outFolder / attr(*node, L"FILE"), writeWaveBank(bank));
    waveBanks[bank.name] = std::move(bank);
  }

  for (int i = 0; const Trov::XMLNode* node = root.getChild(L"SOUND_BANK", i); ++i) {
    SoundBank bank;
    bank.name = attr(*node, L"NAME");
    checkName(bank.name);
    for (int v = 0; const Trov::XMLNode* varNode = node->getChild(L"VARIABLE", v); ++v)
      bank.variables.push_back(variable(*varNode));
    for (int c = 0; const Trov::XMLNode* cueNode = node->getChild(L"CUE", c); ++c) {
      Cue cue;
      cue.name = attr(*cueNode, L"NAME");
      checkName(cue.name);
      const std::string waveBankName = attr(*cueNode, L"WAVE_BANK");
      const auto wb = waveBanks.find(waveBankName);
      if (wb == waveBanks.end()) fail(cue.name + ": no wave bank " + waveBankName + " in the description");
      auto known = std::find(bank.waveBanks.begin(), bank.waveBanks.end(), waveBankName);
      // The sound bank lists each wave bank once, in order of first use: cues using A, B, A get
      // the indices 0, 1, 0. The iterator is taken anew from insert, because growing the vector
      // invalidates the old one.
      if (known == bank.waveBanks.end()) known = bank.waveBanks.insert(bank.waveBanks.end(), waveBankName);
      cue.waveBank = static_cast<std::uint16_t>(known - bank.waveBanks.begin());
      const std::string waveName = attr(*cueNode, L"WAVE");
      const auto& waves = wb->second.waves;
      const auto wave = std::find_if(waves.begin(), waves.end(), [&](const Wave& w) { return w.name == waveName; });
      if (wave == waves.end()) fail(cue.name + ": no wave " + waveName);
      // The index follows the order of the WAVE elements, the same order in which the bank was
      // handed to writeWaveBank. If names repeat, the first match wins.
      cue.wave = static_cast<std::uint16_t>(wave - waves.begin());
      cue.volumeDb = number(*cueNode, L"VOLUME", 0.0f);
      cue.pitchSemitones = number(*cueNode, L"PITCH", 0.0f);
      const std::string loop = attr(*cueNode, L"LOOP", false);
      // INFINITE is tested as text first, since number would reject the word.
      cue.loopCount = loop == "INFINITE" ? 255 : static_cast<std::uint8_t>(number(*cueNode, L"LOOP", 0.0f));
      cue.fadeInMs = number(*cueNode, L"FADE_IN", 0.0f);
      cue.releaseMs = number(*cueNode, L"RELEASE", 0.0f);
      for (int r = 0; const Trov::XMLNode* curveNode = cueNode->getChild(L"CURVE", r); ++r) {
        Rpc rpc;
        rpc.variable = attr(*curveNode, L"VARIABLE");
        // PARAMETER must be present, and any value other than PITCH means volume.
        rpc.parameter =
            attr(*curveNode, L"PARAMETER") == "PITCH" ? RpcParameter::PitchSemitones : RpcParameter::VolumeDb;
        // Numbers are taken in pairs: "0 -96 100 0" gives the points (0, -96) and (100, 0).
        // Reading stops at the first pair that is not complete.
        std::istringstream points(attr(*curveNode, L"POINTS"));
        float x = 0.0f, y = 0.0f;
        while (points >> x >> y) rpc.points.push_back({x, y});
        cue.rpcs.push_back(rpc);
      }
      bank.cues.push_back(cue);
    }
    const std::vector<std::uint8_t> bytes = writeSoundBank(bank);
    SoundBank check;
    std::string error;
    // The fresh bytes are read back with the bank reader, so a bank it refuses stops the build
    // here instead of reaching the output folder.
    if (!readSoundBank(bytes.data(), bytes.size(), check, error)) fail(bank.name + ": " + error);
    outputs.emplace_back(outFolder / attr(*node, L"FILE"), bytes);
  }
  for (int i = 0; const Trov::XMLNode* node = root.getChild(L"GLOBAL_SETTINGS", i); ++i) {
    std::vector<Variable> globals;
    for (int v = 0; const Trov::XMLNode* varNode = node->getChild(L"VARIABLE", v); ++v) {
      globals.push_back(variable(*varNode));
      // SCOPE must be spelled out here, because variable turns a missing one into cue scope, which
      // this test refuses.
      if (globals.back().scope != VariableScope::Global)
        fail(globals.back().name + ": global settings hold GLOBAL variables only");
    }
    const std::vector<std::uint8_t> bytes = writeGlobalSettings(globals);
    std::vector<Variable> check;
    std::string error;
    if (!readGlobalSettings(bytes.data(), bytes.size(), check, error)) fail("global settings: " + error);
    outputs.emplace_back(outFolder / attr(*node, L"FILE"), bytes);
  }
  // Everything has been checked by now; only a failed write can still stop the tool.
  for (const auto& [path, bytes] : outputs) {
    writeBytes(path, bytes);
    std::cout << "make_soundbanks: wrote " << path.string() << " (" << bytes.size() << " bytes)\n";
  }
  return 0;
}

int synth(const fs::path& folder) {
  for (const auto& [name, samples] : demoSounds()) {
    const Wave wave = toWave(name, samples);
    // Searching backwards from position 0 can match only there, which makes this a test for the
    // prefix.
    if (name.rfind("music_", 0) == 0) {  // the long loops go compressed
      const std::vector<std::uint8_t> ogg = encodeVorbis(wave, 0.4f);
      if (ogg.empty()) fail("the Ogg Vorbis encoder refused " + name);
      writeBytes(folder / (name + ".ogg"), ogg);
    } else {
      writeBytes(folder / (name + ".wav"), writeWav(wave));
    }
  }
  std::cout << "make_soundbanks: demo waves written to " << folder.string() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without arguments the mode stays empty and main falls through to the usage text. The counts
  // below include the program name, so synth takes one argument and build three.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "synth" && argc == 3) return synth(argv[2]);
  if (mode == "build" && argc == 5) return build(argv[2], argv[3], argv[4]);
  std::cerr << "usage: make_soundbanks synth <wave folder>\n"
               "       make_soundbanks build <description> <wave folder> <output folder>\n";
  // Wrong usage returns 2, which sets it apart from the 1 of fail.
  return 2;
}
