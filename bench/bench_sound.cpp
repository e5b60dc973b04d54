// The mixing cost of playing 3D cues: the engine mixes into SDL's disk
// driver with no delay between buffers, so its audio thread mixes as fast
// as it can; the time it needs per second of written audio is the cost.
// Each cue is a looping mono wave with a pitch curve and a distance curve,
// placed and moving around the listener.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/xact3/bankformat.h"
#include "platform/xact3/xact3.h"
#include "platform/xact3/xact3d3.h"

namespace {

// Measures mixing speed by watching the disk driver's output file grow. The benchmark builds a
// wave bank and a sound bank in memory, starts the engine on them, plays the requested number of
// cues, and then sleeps while the audio thread mixes. fileSize() is read before and after each
// sleep, and the growth is converted to seconds of audio. It returns 0 on an error, so a file that
// does not exist yet counts as empty.
std::uintmax_t fileSize(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

void BM_Mix3DCuesPerSecondOfAudio(benchmark::State& state) {
  const int cueCount = static_cast<int>(state.range(0));
  const std::string file = (std::filesystem::temp_directory_path() / "tolvo_bench_mix.raw").string();
  // SDL's disk driver reads both variables when it opens the device, so they must be set before
  // the engine's Initialize.
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "disk", SDL_HINT_OVERRIDE);

  xact3bank::WaveBank waves;
  waves.name = "Waves";
  xact3bank::Wave wave;
  wave.name = "engine";
  wave.sampleRate = 22050;
  // One second holds exactly 105 periods, so the loop joins without a jump: sample 22050 would
  // equal sample 0.
  for (int i = 0; i < 22050; ++i)
    wave.samples.push_back(static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 105.0 * i / 22050.0)));
  waves.waves.push_back(wave);
  xact3bank::SoundBank sounds;
  sounds.name = "Bank";
  sounds.waveBanks = {"Waves"};
  sounds.variables.push_back({"RPM", xact3bank::VariableScope::Cue, 1000.0f, 0.0f, 10000.0f});
  xact3bank::Cue cue;
  cue.name = "Engine";
  // 255 is XACT's endless loop count; a finite one could run out while the disk driver races ahead
  // of real time.
  cue.loopCount = 255;
  cue.rpcs.push_back({"RPM", xact3bank::RpcParameter::PitchSemitones, {{0.0f, -12.0f}, {10000.0f, 12.0f}}});
  cue.rpcs.push_back({"Distance", xact3bank::RpcParameter::VolumeDb, {{2.0f, 0.0f}, {200.0f, -96.0f}}});
  sounds.cues.push_back(cue);
  const auto wb = xact3bank::writeWaveBank(waves);
  const auto sb = xact3bank::writeSoundBank(sounds);

  IXACT3Engine* engine = nullptr;
  XACT3CreateEngine(0, &engine);
  XACT_RUNTIME_PARAMETERS params{};
  IXACT3WaveBank* waveBank = nullptr;
  IXACT3SoundBank* soundBank = nullptr;
  if (FAILED(engine->Initialize(&params)) ||
      FAILED(engine->CreateInMemoryWaveBank(wb.data(), static_cast<DWORD>(wb.size()), 0, 0, &waveBank)) ||
      FAILED(engine->CreateSoundBank(sb.data(), static_cast<DWORD>(sb.size()), 0, 0, &soundBank))) {
    state.SkipWithError("the engine cannot start on the disk driver");
    engine->Release();
    return;
  }
  X3DAUDIO_HANDLE handle;
  XACT3DInitialize(engine, handle);
  X3DAUDIO_LISTENER listener{};
  listener.OrientFront = {0, 0, 1};
  listener.OrientTop = {0, 1, 0};
  for (int i = 0; i < cueCount; ++i) {
    IXACT3Cue* c = nullptr;
    soundBank->Prepare(0, 0, 0, &c);
    X3DAUDIO_EMITTER emitter{};
    emitter.OrientFront = {0, 0, 1};
    emitter.OrientTop = {0, 1, 0};
    // Steps of 0.7 radians spread the cues on a circle of radius 10 around the listener; the
    // velocity is tangent to it.
    const float angle = static_cast<float>(i) * 0.7f;
    emitter.Position = {10.0f * std::cos(angle), 0.0f, 10.0f * std::sin(angle)};
    emitter.Velocity = {5.0f * std::sin(angle), 0.0f, -5.0f * std::cos(angle)};
    emitter.ChannelCount = 2;
    emitter.ChannelRadius = 1.0f;
    emitter.CurveDistanceScaler = 1.0f;
    emitter.DopplerScaler = 1.0f;
    float matrix[16] = {};
    X3DAUDIO_DSP_SETTINGS dsp{};
    dsp.pMatrixCoefficients = matrix;
    dsp.SrcChannelCount = 2;
    dsp.DstChannelCount = 2;
    XACT3DCalculate(handle, &listener, &emitter, &dsp);
    XACT3DApply(&dsp, c);
    // Set before Play, so the cue starts at its final pitch. With 32 cues the last gets 1000 + 250
    // * 31 = 8750, still inside the curve's 10000.
    c->SetVariable(c->GetVariableIndex("RPM"), 1000.0f + 250.0f * static_cast<float>(i));
    c->Play();
  }

  double audioSeconds = 0.0, wallSeconds = 0.0;
  for (auto _ : state) {
    const std::uintmax_t before = fileSize(file);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A second of audio is 8 * 48000 = 384,000 bytes. Growth of 38,400,000 bytes is 100 seconds,
    // which over 0.3 s of wall time reports 3 ms.
    const double audio = static_cast<double>(fileSize(file) - before) / (8.0 * 48000.0);
    audioSeconds += audio;
    wallSeconds += wall;
    state.SetIterationTime(audio > 0.0 ? wall / audio : wall);
  }
  state.counters["audio_s_per_wall_s"] = wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0;
  engine->ShutDown();
  engine->Release();
  std::filesystem::remove(file);
}

// Zero cues give the base cost to subtract from the 32-cue figure. The iteration count is fixed
// because the library would otherwise derive it from the small manual times, while each iteration
// really sleeps 300 ms.
BENCHMARK(BM_Mix3DCuesPerSecondOfAudio)
    ->Arg(0)
    ->Arg(32)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
