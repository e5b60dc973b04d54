// What comes out of the engine: cues played into SDL's disk driver and the
// written mix measured for level, frequency, placement and envelope.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/xact3/xact3d3.h"
#include "tests/platform/xact3/xact3_test_util.h"

namespace {

using namespace xact3test;

// Plays cues in real time through a DiskEngine and measures the recorded mix that finish returns.
// playTone is the common path: load the banks, prepare the cue, let a callback adjust it, play,
// wait, stop and measure the steady part; play3D puts the 3D calculation into that callback.
// Levels are compared with this constant, about 0.354, or between two runs. The engine tests use
// the silent output instead and look at return codes and states. Notifications arrive on another
// thread, so their global log is guarded by a mutex.
constexpr double kToneRms = 0.5 / 1.4142135;  // a 0.5 sine at full level

Measured playTone(Banks& banks, int ms, const std::function<void(DiskEngine&, IXACT3Cue*)>& setUp = {}) {
  DiskEngine e;
  e.load(banks);
  IXACT3Cue* cue = e.prepare("Tone");
  // Runs after Prepare and before Play, so whatever the callback sets holds from the first sample.
  if (setUp) setUp(e, cue);
  EXPECT_EQ(cue->Play(), S_OK);
  DiskEngine::wait(ms);
  cue->Stop(XACT_FLAG_STOP_IMMEDIATE);
  DiskEngine::wait(50);
  return measureSteady(e.finish());
}

TEST(Xact3MixTest, ATonePlaysAtItsFrequencyAndLevel) {
  Banks banks;
  const Measured m = playTone(banks, 400);
  EXPECT_NEAR(m.hz, 441.0, 441.0 * 0.01);
  EXPECT_NEAR(m.left, kToneRms, kToneRms * 0.05);
  EXPECT_NEAR(m.right, kToneRms, kToneRms * 0.05);
}

TEST(Xact3MixTest, CueVolumePitchAndCueVariableCurves) {
  Banks banks;
  // 10^(-6.0206 / 20) is 0.5 and 2^(12 / 12) is 2, so the 441 Hz tone comes out at 882 Hz with
  // half the level.
  banks.cue().volumeDb = -6.0206f;     // half the amplitude
  banks.cue().pitchSemitones = 12.0f;  // one octave up
  Measured m = playTone(banks, 300);
  EXPECT_NEAR(m.left, kToneRms / 2, kToneRms * 0.03);
  EXPECT_NEAR(m.hz, 882.0, 882.0 * 0.01);

  // A cue variable through a volume curve: 0 -> -inf, 1 -> 0 dB; set to 0.5
  // on a curve that gives -12 dB there.
  Banks curved;
  curved.sounds.variables.push_back({"Throttle", xact3bank::VariableScope::Cue, 1.0f, 0.0f, 1.0f});
  curved.cue().rpcs.push_back(
      {"Throttle", xact3bank::RpcParameter::VolumeDb, {{0.0f, -96.0f}, {0.5f, -12.0412f}, {1.0f, 0.0f}}});
  // At 0.5 this curve gives 3.5 semitones, and 441 * 2^(3.5 / 12) is about 539.8 Hz; the volume
  // curve's -12.0412 dB there is a quarter of the amplitude.
  curved.cue().rpcs.push_back({"Throttle", xact3bank::RpcParameter::PitchSemitones, {{0.0f, 0.0f}, {1.0f, 7.0f}}});
  m = playTone(curved, 300, [](DiskEngine&, IXACT3Cue* cue) {
    const XACTVARIABLEINDEX i = cue->GetVariableIndex("Throttle");
    ASSERT_NE(i, XACTVARIABLEINDEX_INVALID);
    EXPECT_EQ(cue->SetVariable(i, 0.5f), S_OK);
    float value = 0.0f;
    EXPECT_EQ(cue->GetVariable(i, &value), S_OK);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(cue->SetVariable(i, 7.0f), S_OK);  // clamped to the variable's range
    EXPECT_EQ(cue->GetVariable(i, &value), S_OK);
    EXPECT_EQ(value, 1.0f);
    // The last value set before Play is the one measured. Left at 1.0 by the clamp check, the tone
    // would play at full level and 7 semitones up.
    EXPECT_EQ(cue->SetVariable(i, 0.5f), S_OK);
    EXPECT_EQ(cue->GetVariableIndex("Nope"), XACTVARIABLEINDEX_INVALID);
  });
  EXPECT_NEAR(m.left, kToneRms / 4, kToneRms * 0.02);
  EXPECT_NEAR(m.hz, 441.0 * std::pow(2.0, 3.5 / 12.0), 5.0);
}

TEST(Xact3MixTest, AGlobalVolumeVariableScalesEveryCue) {
  Banks banks;
  banks.sounds.variables.push_back({"SoundVolume", xact3bank::VariableScope::Global, 100.0f, 0.0f, 100.0f});
  banks.cue().rpcs.push_back(
      {"SoundVolume", xact3bank::RpcParameter::VolumeDb, {{0.0f, -96.0f}, {50.0f, -6.0206f}, {100.0f, 0.0f}}});
  const Measured full = playTone(banks, 300);
  // The change is made in this run's own engine, so the first run is unaffected. The curve gives
  // -6.0206 dB at 50, half the amplitude, and taking the ratio of the two runs cancels whatever
  // gain they share.
  const Measured half = playTone(banks, 300, [](DiskEngine& e, IXACT3Cue*) {
    const XACTVARIABLEINDEX i = e.engine->GetGlobalVariableIndex("SoundVolume");
    ASSERT_NE(i, XACTVARIABLEINDEX_INVALID);
    float value = 0.0f;
    EXPECT_EQ(e.engine->GetGlobalVariable(i, &value), S_OK);
    EXPECT_EQ(value, 100.0f);
    EXPECT_EQ(e.engine->SetGlobalVariable(i, 50.0f), S_OK);
  });
  EXPECT_NEAR(full.left, kToneRms, kToneRms * 0.05);
  EXPECT_NEAR(half.left / full.left, 0.5, 0.03);
}

// 3D: a listener at the origin facing +z, an emitter placed and moving.
struct Placement {
  D3DVECTOR position;
  D3DVECTOR velocity;
};

Measured play3D(Banks& banks, Placement placement, float* dopplerOut = nullptr) {
  // The calculation is done once, before Play. The velocity therefore does not move the emitter
  // during the run, and level, panning and pitch stay steady enough to measure.
  return playTone(banks, 400, [&](DiskEngine& e, IXACT3Cue* cue) {
    X3DAUDIO_HANDLE handle;
    ASSERT_EQ(XACT3DInitialize(e.engine, handle), S_OK);
    X3DAUDIO_LISTENER listener{};
    listener.OrientFront = {0, 0, 1};
    listener.OrientTop = {0, 1, 0};
    X3DAUDIO_EMITTER emitter{};
    emitter.OrientFront = {0, 0, 1};
    emitter.OrientTop = {0, 1, 0};
    emitter.Position = placement.position;
    emitter.Velocity = placement.velocity;
    emitter.ChannelCount = 2;
    emitter.ChannelRadius = 1.0f;
    emitter.CurveDistanceScaler = 1.0f;
    emitter.DopplerScaler = 1.0f;
    // Two source by two destination channels use 4 coefficients, so 16 leave room. dsp just points
    // at these arrays, so they must outlive the XACT3DApply call.
    float matrix[16] = {};
    float delays[2] = {};
    X3DAUDIO_DSP_SETTINGS dsp{};
    dsp.pMatrixCoefficients = matrix;
    dsp.pDelayTimes = delays;
    dsp.SrcChannelCount = 2;
    dsp.DstChannelCount = 2;
    ASSERT_EQ(XACT3DCalculate(handle, &listener, &emitter, &dsp), S_OK);
    ASSERT_EQ(XACT3DApply(&dsp, cue), S_OK);
    if (dopplerOut) *dopplerOut = dsp.DopplerFactor;
  });
}

TEST(Xact3MixTest, EmittersArePannedAttenuatedAndDopplerShifted) {
  Banks banks;
  // The bank's own distance curve: full level up to 1 m, -12 dB at 4 m.
  banks.cue().rpcs.push_back({"Distance", xact3bank::RpcParameter::VolumeDb, {{1.0f, 0.0f}, {4.0f, -12.0412f}}});

  // Facing +z with +y up, +x is to the right. The distance curve lowers both channels alike, so
  // panning shows in their ratio.
  const Measured right = play3D(banks, {{3.0f, 0.0f, 0.0f}, {0, 0, 0}});
  EXPECT_GT(right.right, 2.0 * right.left) << "an emitter to the right is louder on the right";
  const Measured left = play3D(banks, {{-3.0f, 0.0f, 0.0f}, {0, 0, 0}});
  EXPECT_GT(left.left, 2.0 * left.right);

  const Measured near = play3D(banks, {{0.0f, 0.0f, 1.0f}, {0, 0, 0}});
  // The curve gives 0 dB at 1 m and -12.0412 dB at 4 m, a quarter of the amplitude. Both emitters
  // are straight ahead, so panning does not enter the comparison.
  const Measured far = play3D(banks, {{0.0f, 0.0f, 4.0f}, {0, 0, 0}});
  EXPECT_NEAR(near.left, near.right, near.left * 0.02) << "straight ahead is centred";
  EXPECT_NEAR(far.left / near.left, 0.25, 0.02) << "the distance curve's -12 dB";

  float doppler = 0.0f;
  const Measured approaching = play3D(banks, {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -34.35f}}, &doppler);
  // The emitter at z = 1 moves towards the listener at 34.35, a tenth of the 343.5 speed of sound:
  // 343.5 / 309.15 is about 1.111, which raises the tone to about 490 Hz.
  EXPECT_NEAR(doppler, 343.5 / (343.5 - 34.35), 0.01);
  EXPECT_NEAR(approaching.hz, 441.0 * doppler, 441.0 * doppler * 0.01);
}

// The envelope in 10 ms windows: the frames from the last window at steady
// level to the first one below 1 % of it.
double decayMs(const Stereo& s) {
  const auto [first, last] = soundingRange(s, 1e-4f);
  const std::size_t window = 480;
  std::vector<double> env;
  // Window starts run up to last itself, so the final window may reach into the silence after the
  // sound.
  for (std::size_t i = first; i + window <= last + window && i < s.left.size(); i += window)
    env.push_back(rms(s.left, i, i + window));
  if (env.size() < 4) return -1.0;
  // A quarter of the way in lies past the onset and before the stop: 300 ms of tone and a 200 ms
  // release make about 50 windows, and window 12 is used.
  const double steady = env[env.size() / 4];
  std::size_t fallStart = 0, fallEnd = env.size();
  for (std::size_t i = 0; i < env.size(); ++i) {
    // fallStart follows the latest window above 90 % of steady, and a quiet window counts as the
    // end if it comes after that. If none drops below 1 %, fallEnd stays at the window count.
    if (env[i] > 0.9 * steady) fallStart = i;
    if (i > fallStart && env[i] < 0.01 * steady) {
      fallEnd = i;
      break;
    }
  }
  return 10.0 * static_cast<double>(fallEnd - fallStart);
}

TEST(Xact3MixTest, StoppingEndsACueWithItsAuthoredRelease) {
  for (const bool immediate : {false, true}) {
    SCOPED_TRACE(immediate);
    Banks banks;
    // Both runs carry the same release. An immediate stop must skip it, so that cue is already
    // stopped when its state is read.
    banks.cue().releaseMs = 200.0f;
    DiskEngine e;
    e.load(banks);
    IXACT3Cue* cue = e.prepare("Tone");
    ASSERT_EQ(cue->Play(), S_OK);
    DiskEngine::wait(300);
    ASSERT_EQ(cue->Stop(immediate ? XACT_FLAG_STOP_IMMEDIATE : XACT_FLAG_STOP_RELEASE), S_OK);
    DWORD state = 0;
    cue->GetState(&state);
    EXPECT_EQ(state, immediate ? XACT_CUESTATE_STOPPED : XACT_CUESTATE_STOPPING);
    // Polls for up to about 3 seconds, since the release advances with the mix and not exactly
    // with the wall clock.
    for (int i = 0; i < 300 && state != XACT_CUESTATE_STOPPED; ++i) {
      DiskEngine::wait(10);
      cue->GetState(&state);
    }
    EXPECT_EQ(state, XACT_CUESTATE_STOPPED);
    DiskEngine::wait(100);
    const double decay = decayMs(e.finish());
    if (immediate) {
      EXPECT_LE(decay, 20.0);
    } else {
      EXPECT_NEAR(decay, 200.0, 30.0);
    }
  }
}

// Notifications: what the callback saw, and on which thread.
std::mutex g_seenMutex;
// Entry i belongs with entry i of g_threads, since one lock covers both pushes. The test below
// expects exactly two entries, so the log must be empty when it begins.
std::vector<XACT_NOTIFICATION> g_seen;
std::vector<std::thread::id> g_threads;

void recordNotification(const XACT_NOTIFICATION* n) {
  // The engine calls this on its own thread while the test polls the size, hence the lock. The
  // notification is copied, so the log does not depend on how long n stays valid.
  std::lock_guard lock(g_seenMutex);
  g_seen.push_back(*n);
  g_threads.push_back(std::this_thread::get_id());
}

TEST(Xact3MixTest, CueStopNotificationsComeOnceFromTheAudioThread) {
  Banks banks;
  xact3bank::Cue blip;
  blip.name = "Blip";  // plays its 100 ms wave once
  banks.waves.waves.push_back(sineWave("short", 1000.0f, 0.3f, 22050, 0.1f));
  blip.wave = 1;
  banks.sounds.cues.push_back(blip);
  DiskEngine e(&recordNotification);
  e.load(banks);
  int context = 7;
  XACT_NOTIFICATION_DESCRIPTION desc{};
  desc.type = XACTNOTIFICATIONTYPE_CUESTOP;
  // Keeps the registration after the first notification, so the second cue's stop is reported too.
  // The invalid cue index below ties it to no single cue.
  desc.flags = XACT_FLAG_NOTIFICATION_PERSIST;
  desc.cueIndex = XACTINDEX_INVALID;
  desc.pvContext = &context;
  ASSERT_EQ(e.engine->RegisterNotification(&desc), S_OK);

  IXACT3Cue* ends = e.prepare("Blip");
  IXACT3Cue* stopped = e.prepare("Tone");
  ASSERT_EQ(ends->Play(), S_OK);
  ASSERT_EQ(stopped->Play(), S_OK);
  auto seen = [] {
    std::lock_guard lock(g_seenMutex);
    return g_seen.size();
  };
  // Waits for Blip to end by itself before Tone is stopped. That order fixes which cue is entry 0
  // and which is entry 1.
  for (int i = 0; i < 300 && seen() < 1; ++i) DiskEngine::wait(10);
  stopped->Stop(XACT_FLAG_STOP_IMMEDIATE);
  stopped->Stop(XACT_FLAG_STOP_IMMEDIATE);  // a second stop changes nothing
  for (int i = 0; i < 300 && seen() < 2; ++i) DiskEngine::wait(10);
  DiskEngine::wait(100);  // room for a wrong third one
  EXPECT_EQ(e.engine->DoWork(), S_OK);
  {
    // The scope releases the lock before the engine is used again, so a late callback is not held
    // up by this test.
    std::lock_guard lock(g_seenMutex);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].cue.pCue, ends);
    EXPECT_EQ(g_seen[1].cue.pCue, stopped);
    for (std::size_t i = 0; i < g_seen.size(); ++i) {
      EXPECT_EQ(g_seen[i].type, XACTNOTIFICATIONTYPE_CUESTOP);
      EXPECT_EQ(g_seen[i].pvContext, &context);
      EXPECT_EQ(g_seen[i].cue.pSoundBank, e.soundBank);
      EXPECT_NE(g_threads[i], std::this_thread::get_id());
    }
  }
  DWORD state = 0;
  ends->GetState(&state);
  EXPECT_EQ(state, XACT_CUESTATE_STOPPED);
  EXPECT_EQ(ends->Play(), XACTENGINE_E_INVALIDUSAGE) << "a cue plays once";
  e.finish();
}

TEST(Xact3MixTest, PausedCuesAreSilentAndResume) {
  Banks banks;
  DiskEngine e;
  e.load(banks);
  IXACT3Cue* cue = e.prepare("Tone");
  ASSERT_EQ(cue->Play(), S_OK);
  DiskEngine::wait(200);
  ASSERT_EQ(cue->Pause(TRUE), S_OK);
  DWORD state = 0;
  cue->GetState(&state);
  EXPECT_EQ(state, XACT_CUESTATE_PLAYING | XACT_CUESTATE_PAUSED);
  DiskEngine::wait(300);
  ASSERT_EQ(cue->Pause(FALSE), S_OK);
  DiskEngine::wait(200);
  cue->Stop(XACT_FLAG_STOP_IMMEDIATE);
  const Stereo s = e.finish();
  // A silent gap of about the paused time inside what sounded.
  const auto [first, last] = soundingRange(s);
  std::size_t longestGap = 0, gap = 0;
  for (std::size_t i = first; i < last; ++i) {
    // Counts samples in a row near zero. The tone crosses zero too, but it moves about 0.029 per
    // sample there, so a crossing gives a run of one sample at most before the count is reset.
    gap = std::fabs(s.left[i]) < 1e-4f ? gap + 1 : 0;
    longestGap = std::max(longestGap, gap);
  }
  // Mix time follows the wall clock only roughly on a busy machine.
  EXPECT_GT(longestGap / 48.0, 150.0);
  EXPECT_LT(longestGap / 48.0, 600.0);
}

// Gathers the lines and republishes the whole text in an environment variable, which is where the
// test reads it, since the string itself is local to this function.
void failingLogHandler(const char* line) {
  static std::mutex m;
  std::lock_guard lock(m);
  static std::string* lines = new std::string;
  *lines += line;
  *lines += "\n";
  setenv("XACT3_TEST_LOG", lines->c_str(), 1);
}

TEST(Xact3EngineTest, WithoutAnAudioDeviceTheEngineFallsBackToTheSilentOutput) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "no-such-driver", SDL_HINT_OVERRIDE);
  xact3::setLogHandler(&failingLogHandler);
  IXACT3Engine* engine = nullptr;
  ASSERT_EQ(XACT3CreateEngine(0, &engine), S_OK);
  XACT_RUNTIME_PARAMETERS params{};
  EXPECT_EQ(engine->Initialize(&params), S_OK);
  EXPECT_STREQ(xact3::getOutputDriverName(engine), "dummy");
  const char* log = std::getenv("XACT3_TEST_LOG");
  ASSERT_NE(log, nullptr);
  EXPECT_NE(std::string(log).find("no audio device"), std::string::npos);
  EXPECT_EQ(engine->Initialize(&params), XACTENGINE_E_ALREADYINITIALIZED);
  WAVEFORMATEXTENSIBLE format{};
  EXPECT_EQ(engine->GetFinalMixFormat(&format), S_OK);
  EXPECT_EQ(format.Format.nChannels, 2);
  EXPECT_EQ(format.dwChannelMask, static_cast<DWORD>(SPEAKER_STEREO));
  engine->Release();
  xact3::setLogHandler(nullptr);
}

TEST(Xact3EngineTest, CallsBeforeInitialiseAndBadArgumentsFailCleanly) {
  IXACT3Engine* engine = nullptr;
  ASSERT_EQ(XACT3CreateEngine(XACT_FLAG_API_DEBUG_MODE, &engine), S_OK);
  WAVEFORMATEXTENSIBLE format{};
  EXPECT_EQ(engine->GetFinalMixFormat(&format), XACTENGINE_E_NOTINITIALIZED);
  EXPECT_EQ(engine->DoWork(), XACTENGINE_E_NOTINITIALIZED);
  IXACT3SoundBank* bank = nullptr;
  const char junk[] = "TSBK but not really a bank";
  // Bad data is the error reported even though the engine is not initialised yet, and bank stays
  // null.
  EXPECT_EQ(engine->CreateSoundBank(junk, sizeof junk, 0, 0, &bank), XACTENGINE_E_INVALIDDATA);
  EXPECT_EQ(bank, nullptr);
  EXPECT_EQ(engine->Initialize(nullptr), E_POINTER);
  XACT_RUNTIME_PARAMETERS params{};
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  ASSERT_EQ(engine->Initialize(&params), S_OK);
  XACT_NOTIFICATION_DESCRIPTION desc{};
  desc.type = XACTNOTIFICATIONTYPE_CUESTOP;
  EXPECT_EQ(engine->RegisterNotification(&desc), XACTENGINE_E_NONOTIFICATIONCALLBACK);
  EXPECT_EQ(engine->SetGlobalVariable(999, 1.0f), XACTENGINE_E_INVALIDVARIABLEINDEX);
  EXPECT_EQ(engine->GetGlobalVariableIndex("SpeedOfSound"), 0);

  // A sound bank whose wave bank is not loaded prepares nothing.
  Banks banks;
  const auto sb = xact3bank::writeSoundBank(banks.sounds);
  // Loading does not look for the wave bank. Prepare reports the missing one, and the same sound
  // bank works once the wave bank is loaded further down.
  ASSERT_EQ(engine->CreateSoundBank(sb.data(), static_cast<DWORD>(sb.size()), 0, 0, &bank), S_OK);
  IXACT3Cue* cue = nullptr;
  EXPECT_EQ(bank->Prepare(0, 0, 0, &cue), XACTENGINE_E_NOWAVEBANK);
  EXPECT_EQ(bank->Prepare(5, 0, 0, &cue), XACTENGINE_E_INVALIDCUEINDEX);
  EXPECT_EQ(bank->GetCueIndex("Tone"), 0);
  EXPECT_EQ(bank->GetCueIndex("tone"), XACTINDEX_INVALID);
  EXPECT_EQ(bank->GetCueIndex(nullptr), XACTINDEX_INVALID);

  // Destroying a wave bank ends the cues that play from it.
  const auto wb = xact3bank::writeWaveBank(banks.waves);
  IXACT3WaveBank* waves = nullptr;
  ASSERT_EQ(engine->CreateInMemoryWaveBank(wb.data(), static_cast<DWORD>(wb.size()), 0, 0, &waves), S_OK);
  ASSERT_EQ(bank->Prepare(0, 0, 0, &cue), S_OK);
  ASSERT_EQ(cue->Play(), S_OK);
  EXPECT_EQ(waves->Destroy(), S_OK);
  DWORD state = 0;
  cue->GetState(&state);
  EXPECT_EQ(state, XACT_CUESTATE_STOPPED);
  // The cue was stopped along with its wave bank, but its handle is still the caller's to destroy.
  EXPECT_EQ(cue->Destroy(), S_OK);

  // The bank stops every instance of a cue.
  ASSERT_EQ(engine->CreateInMemoryWaveBank(wb.data(), static_cast<DWORD>(wb.size()), 0, 0, &waves), S_OK);
  IXACT3Cue* instances[2] = {};
  for (IXACT3Cue*& instance : instances) {
    ASSERT_EQ(bank->Prepare(0, 0, 0, &instance), S_OK);
    ASSERT_EQ(instance->Play(), S_OK);
  }
  EXPECT_EQ(bank->Stop(0, XACT_FLAG_STOP_IMMEDIATE), S_OK);
  for (IXACT3Cue* instance : instances) {
    instance->GetState(&state);
    EXPECT_EQ(state, XACT_CUESTATE_STOPPED);
  }
  EXPECT_EQ(bank->Stop(99, 0), XACTENGINE_E_INVALIDCUEINDEX);
  EXPECT_EQ(bank->Destroy(), S_OK);
  EXPECT_EQ(engine->ShutDown(), S_OK);
  engine->Release();
}

}  // namespace

namespace {

TEST(Xact3MixTest, CuesHandedBackToTheEnginePlayToTheirEnd) {
  xact3test::Banks banks;
  banks.cue().loopCount = 0;  // the one-second tone, once
  xact3test::DiskEngine e;
  e.load(banks);
  IXACT3Cue* held = e.prepare("Tone");
  ASSERT_EQ(held->Play(), S_OK);
  EXPECT_EQ(xact3::destroyCueWhenStopped(held), S_OK);
  // With no cue pointer asked for, the test has nothing to stop or destroy. Both cues start almost
  // together, so the mix sounds for about one second and not two.
  ASSERT_EQ(e.soundBank->Play(0, 0, 0, nullptr), S_OK) << "fire and forget";
  // Runs for 2 seconds, twice the length of the tone, with DoWork called along the way as XACT
  // expects.
  for (int i = 0; i < 20; ++i) {
    e.engine->DoWork();
    xact3test::DiskEngine::wait(100);
  }
  const xact3test::Stereo s = e.finish();
  const auto [first, last] = xact3test::soundingRange(s);
  EXPECT_NEAR((last - first) / 48000.0, 1.0, 0.05) << "both played their whole second";
}

}  // namespace

namespace {

TEST(Xact3EngineTest, GlobalSettingsDeclareGlobalVariablesAndAreFreedWhenHandedOver) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  const auto settings =
      xact3bank::writeGlobalSettings({{"MusicVolume", xact3bank::VariableScope::Global, 75.0f, 0.0f, 100.0f}});
  struct Case {
    bool damaged;
    HRESULT expected;
  };
  for (const Case c : {Case{false, S_OK}, Case{true, XACTENGINE_E_INVALIDDATA}}) {
    SCOPED_TRACE(c.damaged);
    // Allocated with malloc because the engine frees the buffer. The test frees it in neither
    // case, as ownership passes even when Initialize refuses the data.
    void* buffer = std::malloc(settings.size());
    std::memcpy(buffer, settings.data(), settings.size());
    if (c.damaged) static_cast<char*>(buffer)[0] = 'X';
    XACT_RUNTIME_PARAMETERS params{};
    params.pGlobalSettingsBuffer = buffer;
    params.globalSettingsBufferSize = static_cast<DWORD>(settings.size());
    params.globalSettingsFlags = XACT_FLAG_GLOBAL_SETTINGS_MANAGEDATA;  // the engine frees it
    IXACT3Engine* engine = nullptr;
    ASSERT_EQ(XACT3CreateEngine(0, &engine), S_OK);
    EXPECT_EQ(engine->Initialize(&params), c.expected);
    if (!c.damaged) {
      const XACTVARIABLEINDEX index = engine->GetGlobalVariableIndex("MusicVolume");
      ASSERT_NE(index, XACTVARIABLEINDEX_INVALID);
      float value = 0.0f;
      EXPECT_EQ(engine->GetGlobalVariable(index, &value), S_OK);
      EXPECT_EQ(value, 75.0f);
      // An out-of-range value is accepted with S_OK and clamped: 500 is stored as 100.
      EXPECT_EQ(engine->SetGlobalVariable(index, 500.0f), S_OK);
      EXPECT_EQ(engine->GetGlobalVariable(index, &value), S_OK);
      EXPECT_EQ(value, 100.0f) << "kept inside its range";
    }
    engine->Release();
  }
}

}  // namespace
