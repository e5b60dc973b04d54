// The sound interface on the silent output: start-up, sound descriptions,
// playing cues, the 3D update, stop notifications and sound variables.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "engine/sound/KollisionsSoundMatrix.h"
#include "engine/sound/PlayingSoundCue.h"
#include "engine/sound/SoundVariable.h"
#include "engine/sound/Soundbank.h"
#include "tests/engine/sound/sound_fixture.h"

namespace {

using namespace soundtest;
using Trov::PlayingSoundCue;
using Trov::Soundbank;

using SoundTest = SoundFixture;

TEST_F(SoundTest, InitStartsTheEngineAndSetsUp3D) {
  ASSERT_TRUE(start());
  EXPECT_TRUE(sound().hasEngine());
  EXPECT_TRUE(sound().is3DReady());
  EXPECT_TRUE(sound().init(params)) << "a second init answers true at once";
  // The fixture sets no callback itself: init writes one into the caller's own parameters, which
  // is how the engine's notifications reach the interface.
  EXPECT_NE(params.m_runtime_params.fnNotificationCallback, nullptr);

  const X3DAUDIO_LISTENER& listener = sound().getListener();
  // The listener looks along +z with +y up. In X3DAudio's left-handed axes this puts +x on the
  // right, which the test that moves a cue from x = 5 to x = -5 relies on.
  EXPECT_EQ(listener.OrientFront.z, 1.0f);
  EXPECT_EQ(listener.OrientTop.y, 1.0f);
  const X3DAUDIO_EMITTER& emitter = sound().getEmitterTemplate();
  EXPECT_EQ(emitter.ChannelCount, 2u);
  EXPECT_EQ(emitter.ChannelRadius, 1.0f);
  EXPECT_EQ(emitter.CurveDistanceScaler, 1.0f);
  EXPECT_EQ(emitter.DopplerScaler, 1.0f);
  EXPECT_EQ(emitter.pChannelAzimuths, nullptr);
  const X3DAUDIO_DSP_SETTINGS& dsp = sound().getDSPSettingsTemplate();
  EXPECT_EQ(dsp.SrcChannelCount, 2u);
  EXPECT_EQ(dsp.DstChannelCount, 2u);
  // X3DAudio writes its levels into memory the caller provides, one float for each pair of source
  // and destination channels: 2 * 2 = 4 here.
  EXPECT_NE(dsp.pMatrixCoefficients, nullptr);
}

// The test never calls start(), so loading a description has no engine to work with and must leave
// no bank behind. TearDown then also shuts down an interface that was never started.
TEST_F(SoundTest, NothingHappensBeforeInit) {
  sound().loadSoundConfig(description());
  EXPECT_EQ(sound().findSoundbank(L"Bank"), nullptr);
  sound().update();
  EXPECT_FALSE(sound().init(nullptr));
}

TEST_F(SoundTest, ADescriptionLoadsBanksAndVariablesOnce) {
  ASSERT_TRUE(start());
  LogCapture capture;
  // The extra elements follow the standard ones, so the second "Bank" meets a name already taken.
  // "Missing" names a file that does not exist, while "Broken" has one that can be read but is
  // refused when the bank is created.
  sound().loadSoundConfig(description(L"<SOUND_BANK NAME=\"Bank\"/><SOUND_BANK NAME=\"Missing\"><FILE FILENAME=\"" +
                                      file("none.tsb") +
                                      L"\"/></SOUND_BANK><SOUND_BANK NAME=\"Broken\"><FILE FILENAME=\"" +
                                      file("broken.tsb") + L"\"/></SOUND_BANK><SOUND_BANK/><SOUND_BANK/>"));
  const std::string log = capture.finish();
  EXPECT_NE(log.find("SOUNDBANK Bank already exists! SKIP loading"), std::string::npos) << log;
  EXPECT_NE(log.find("Trov::Soundbank::Soundbank Missing File not loaded"), std::string::npos) << log;
  EXPECT_NE(log.find(" Trov::Soundbank::Soundbank Line: "), std::string::npos) << log;
  EXPECT_NE(log.find("CreateSoundBank(m_soundbankfile_data,m_soundbankfile_size,0,0,&m_soundbank) failed!"),
            std::string::npos)
      << log;

  Soundbank* bank = sound().findSoundbank(L"Bank");
  ASSERT_NE(bank, nullptr);
  // This is UPDATE_TICKS from the description, the interval in milliseconds that the bank keeps
  // between two 3D updates.
  EXPECT_EQ(bank->getUpdateInterval(), 250u);
  EXPECT_EQ(sound().getDefaultSoundbank(), bank);
  EXPECT_NE(sound().findWavebank(L"Waves"), nullptr);
  EXPECT_EQ(sound().findSoundbank(L"bank"), nullptr) << "names compare exactly";

  // Banks without a usable file stay under their names, silent.
  for (const wchar_t* name : {L"Missing", L"Broken"}) {
    Soundbank* silent = sound().findSoundbank(name);
    // The object exists although its engine bank is null, so finding a bank by name does not prove
    // that it can play. Its play and lookup calls answer null or an invalid index instead of
    // failing.
    ASSERT_NE(silent, nullptr) << name;
    EXPECT_EQ(silent->getXACTSoundBank(), nullptr);
    EXPECT_EQ(silent->play2DByName(L"Loop"), nullptr);
    EXPECT_EQ(silent->getCueIndex(L"Loop"), XACTINDEX_INVALID);
  }

  // Global variables: "VAR_VALUE" is set, without it the engine's value stays.
  Trov::GlobalSoundVariable* sfx = sound().findGlobalVariable(L"SFX");
  Trov::GlobalSoundVariable* music = sound().findGlobalVariable(L"Music");
  ASSERT_NE(sfx, nullptr);
  ASSERT_NE(music, nullptr);
  // The bank starts SoundVolume at 75 and the description asks for 50. MusicVolume has no
  // VAR_VALUE and so reports the bank's own 60.
  EXPECT_EQ(sfx->getValue(), 50.0f);
  EXPECT_EQ(music->getValue(), 60.0f);
  float engineValue = 0.0f;
  // Reading the value from the engine shows that it arrived there and was not merely stored in the
  // variable object.
  sound().getXACT3Engine()->GetGlobalVariable(sfx->getVariableIndex(), &engineValue);
  EXPECT_EQ(engineValue, 50.0f);
  EXPECT_EQ(sfx->setValue(80.0f), S_OK);
  sound().getXACT3Engine()->GetGlobalVariable(sfx->getVariableIndex(), &engineValue);
  EXPECT_EQ(engineValue, 80.0f);

  // A later description that names them again keeps the loaded ones and
  // can point the default elsewhere.
  LogCapture again;
  Trov::XMLNode second;
  ASSERT_TRUE(
      second.load(L"<SOUND_CONFIG DEFAULT_SOUNDBANK=\"Nowhere\"><GLOBAL_VARIABLE NAME=\"SFX\"/>"
                  L"<CUE_VARIABLE NAME=\"CarRPM\"/><WAVE_BANK NAME=\"Waves\"/></SOUND_CONFIG>",
                  1));
  sound().loadSoundConfig(second);
  const std::string log2 = again.finish();
  EXPECT_NE(log2.find("GLOBAL_VARIABLE SFX already exists! SKIP loading"), std::string::npos);
  EXPECT_NE(log2.find("CUE_VARIABLE CarRPM already exists! SKIP loading"), std::string::npos);
  EXPECT_NE(log2.find("WAVEBANK Waves already exists! SKIP loading"), std::string::npos);
  // The same object is found again, so pointers taken before a second description stay valid.
  EXPECT_EQ(sound().findGlobalVariable(L"SFX"), sfx);
  EXPECT_EQ(sound().getDefaultSoundbank(), nullptr) << "a default that is not loaded";
}

// Counts the signals of one cue. A has_slots object disconnects itself when it is destroyed, so a
// counter may go before the cue it watches.
class SignalCounter : public sigslot::has_slots<> {
 public:
  void stopped(PlayingSoundCue&) {
    ++stops;
    // Once false, the flag stays false: a single signal on a foreign thread is enough to fail the
    // test, whatever thread the later ones come on.
    threadOk = threadOk && std::this_thread::get_id() == mainThread;
  }
  void paused(PlayingSoundCue&) { ++pauses; }
  void resumed(PlayingSoundCue&) { ++resumes; }
  void watch(PlayingSoundCue& cue) {
    cue.stoppedSignal.connect(this, &SignalCounter::stopped);
    cue.pausedSignal.connect(this, &SignalCounter::paused);
    cue.resumedSignal.connect(this, &SignalCounter::resumed);
  }
  // The thread that builds the counter counts as the window thread, so a counter has to be made on
  // the thread that calls update().
  std::thread::id mainThread = std::this_thread::get_id();
  int stops = 0, pauses = 0, resumes = 0;
  bool threadOk = true;
};

TEST_F(SoundTest, TwoDCuesStopPauseAndResumeOnce) {
  ASSERT_TRUE(start());
  sound().loadSoundConfig(description());
  Soundbank* bank = sound().getDefaultSoundbank();
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->play2DByName(L"NoSuchCue"), nullptr);
  // The bank holds two cues, with the indices 0 and 1.
  EXPECT_EQ(bank->play2D(77), nullptr) << "an index past the cues";

  PlayingSoundCue* cue = bank->play2DByName(L"Loop");
  ASSERT_NE(cue, nullptr);
  EXPECT_EQ(cue->getName(), L"PlayingSoundCue_" + std::to_wstring(cue->getId()));
  EXPECT_FALSE(cue->isStopped());
  EXPECT_FALSE(cue->isPaused());
  SignalCounter counter;
  counter.watch(*cue);
  cue->setPaused(true);
  // The cue is already paused, so this call must not signal again. The signals tell of changes of
  // state and not of calls.
  cue->setPaused(true);
  EXPECT_EQ(counter.pauses, 1);
  cue->setPaused(false);
  EXPECT_EQ(counter.resumes, 1);
  cue->stop();
  cue->stop();
  EXPECT_EQ(counter.stops, 1);
  EXPECT_TRUE(cue->isStopped());
  cue->setPaused(true);
  EXPECT_EQ(counter.pauses, 1) << "a stopped cue does not pause";
  EXPECT_EQ(bank->getPlaying3DCueCount(), 0u) << "2D cues are not kept";
  // The caller owns the reference that the play call returned and has to give it back, also after
  // the cue has stopped.
  cue->release();
}

TEST_F(SoundTest, AThreeDCueThatEndsByItselfIsReportedOnceOnTheWindowThread) {
  ASSERT_TRUE(start());
  sound().loadSoundConfig(description());
  Soundbank* bank = sound().getDefaultSoundbank();
  Trov::Playing3DSoundCue* cue = bank->play3DByName(L"Blip", D3DXVECTOR3(2.0f, 0.0f, 1.0f));
  ASSERT_NE(cue, nullptr);
  EXPECT_EQ(cue->m_emitter.Position.x, 2.0f);
  // One reference belongs to the caller and one to the bank, which needs the object for its 3D
  // updates until the cue has ended.
  EXPECT_EQ(cue->getRefCount(), 2) << "the bank keeps one";
  EXPECT_EQ(bank->getPlaying3DCueCount(), 1u);
  SignalCounter counter;
  counter.watch(*cue);
  // The cue lasts 50 ms but ends on the audio thread, and its stop only becomes visible here
  // through update(). The loop waits up to 600 * 5 ms = 3 s and leaves as soon as the stop has
  // arrived.
  for (int i = 0; i < 600 && !cue->isStopped(); ++i) {
    sound().update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(cue->isStopped());
  // One more update after the stop would show a second report of the same end.
  sound().update();
  EXPECT_EQ(counter.stops, 1);
  EXPECT_TRUE(counter.threadOk) << "the stopped signal comes on the window thread";
  EXPECT_EQ(bank->getPlaying3DCueCount(), 0u);
  EXPECT_EQ(cue->getRefCount(), 1) << "the bank let go";
  // The caller's own reference keeps the object usable after the bank has dropped its one, so
  // stop() can still be called on it.
  cue->stop();
  EXPECT_EQ(counter.stops, 1) << "a later stop does nothing";
  cue->release();

  // A 3D cue stopped by its owner is reported once too, and forgotten.
  Trov::Playing3DSoundCue* loop = bank->play3DByName(L"Loop", D3DXVECTOR3(0.0f, 0.0f, 3.0f));
  ASSERT_NE(loop, nullptr);
  SignalCounter loopCounter;
  loopCounter.watch(*loop);
  // This cue loops and would never end by itself. The bank does not forget it at once: the loop
  // below waits until the engine has reported the end.
  loop->stop();
  for (int i = 0; i < 600 && bank->getPlaying3DCueCount() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sound().update();
  }
  // The audio thread may unlist the cue after the last update: one more
  // update hands its stop to the window thread.
  sound().update();
  EXPECT_EQ(bank->getPlaying3DCueCount(), 0u);
  EXPECT_EQ(loopCounter.stops, 1);
  EXPECT_EQ(loop->getRefCount(), 1);
  loop->release();
}

// Without 3D set-up the call still returns a playing cue, but the bank does not list it for
// updates. It therefore holds no reference, and the count is 1 instead of 2.
TEST_F(SoundTest, WithoutThreeDSoundThreeDCuesPlayAsTwoD) {
  ASSERT_TRUE(start(false));
  EXPECT_FALSE(sound().is3DReady());
  sound().loadSoundConfig(description());
  Soundbank* bank = sound().getDefaultSoundbank();
  Trov::Playing3DSoundCue* cue = bank->play3DByName(L"Loop", D3DXVECTOR3(1.0f, 2.0f, 3.0f));
  ASSERT_NE(cue, nullptr);
  EXPECT_FALSE(cue->isStopped());
  EXPECT_EQ(bank->getPlaying3DCueCount(), 0u);
  EXPECT_EQ(cue->getRefCount(), 1);
  cue->stop();
  cue->release();
}

// The tick source is a plain function pointer that cannot carry any state, so the fake time has to
// be a global.
DWORD g_fakeTicks = 0;
DWORD fakeTicks() { return g_fakeTicks; }

TEST_F(SoundTest, TheThreeDUpdateKeepsItsInterval) {
  g_fakeTicks = 1000;
  // The clock is exchanged before start(), so that the engine and the bank never see the real time
  // and the first interval is counted from the fake 1000.
  Trov::SoundInterface::setTickSource(&fakeTicks);
  ASSERT_TRUE(start());
  sound().loadSoundConfig(description());
  Soundbank* bank = sound().getDefaultSoundbank();
  ASSERT_EQ(bank->getUpdateInterval(), 250u);
  Trov::Playing3DSoundCue* cue = bank->play3DByName(L"Loop", D3DXVECTOR3(0.0f, 0.0f, 5.0f));
  ASSERT_NE(cue, nullptr);
  // One second at 1000 frames per second, then one at 16 ms steps.
  for (int i = 0; i < 1000; ++i) {
    ++g_fakeTicks;
    sound().update();
  }
  // 1000 ms hold four intervals of 250 ms. The 1000 calls to update() make no difference: the runs
  // depend on the time passed and not on the frame rate.
  EXPECT_EQ(bank->getUpdateRuns(), 4u);
  for (int i = 0; i < 62; ++i) {
    g_fakeTicks += 16;
    sound().update();
  }
  // 62 steps of 16 ms are 992 ms, which hold three whole intervals (750 ms); a fourth would need
  // 1000. That makes 4 + 3 = 7 runs, although the steps do not fall exactly on multiples of 250.
  EXPECT_EQ(bank->getUpdateRuns(), 7u);
  // Over the wrap of the 32-bit clock.
  g_fakeTicks = 0xFFFFFF00u;
  sound().update();
  // The jump of the clock is itself longer than an interval and may cause a run, so the count is
  // taken only after that update.
  const std::uint32_t before = bank->getUpdateRuns();
  // 0xFFFFFF00 lies 256 below the wrap, so adding 300 leaves 44. The unsigned difference is still
  // 300, more than 250, so one run is due; comparing the two times directly would see the clock go
  // backwards.
  g_fakeTicks += 300;
  sound().update();
  EXPECT_EQ(bank->getUpdateRuns(), before + 1);
  cue->stop();
  cue->release();
}

TEST_F(SoundTest, CueVariablesAttachSetAndDetach) {
  ASSERT_TRUE(start());
  sound().loadSoundConfig(description());
  Trov::CueSoundVariable* rpm = sound().findCueVariable(L"CarRPM");
  ASSERT_NE(rpm, nullptr);
  EXPECT_EQ(rpm->getVariableName(), "RPM");
  // A cue variable has a value only within a cue, so setting it needs an attached one. Attaching
  // null below takes the lock but still leaves nothing to set.
  EXPECT_NE(rpm->setValue(100.0f), S_OK) << "no cue attached";

  rpm->attachCue(nullptr);
  EXPECT_NE(rpm->setValue(100.0f), S_OK);
  // Written by the other thread while this one reads it, hence atomic.
  std::atomic<bool> otherGotIt{false};
  std::thread other([&] {
    rpm->attachCue(nullptr);
    otherGotIt = true;
    rpm->detachCue();
  });
  // Gives the other thread time to reach attachCue and wait there; if the lock were not held, the
  // flag would be true by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(otherGotIt) << "the lock is held from attach to detach";
  // The detach has to come before the join: the other thread waits for this lock, and joining
  // first would wait for ever.
  rpm->detachCue();
  other.join();
  EXPECT_TRUE(otherGotIt);
  rpm->detachCue();  // without an attach: nothing

  PlayingSoundCue* cue = sound().getDefaultSoundbank()->play2DByName(L"Loop");
  ASSERT_NE(cue, nullptr);
  // Attaching twice on one thread moves on to the second cue (no wait for
  // its own lock), and one detach lets others in again.
  rpm->attachCue(nullptr);
  rpm->attachCue(cue->m_cue);
  // RPM starts at 800 in the bank. Attaching reads this from the cue and does not carry over a
  // value from an earlier one.
  EXPECT_EQ(rpm->getValue(), 800.0f) << "the cue's current value";
  EXPECT_EQ(rpm->setValue(4500.0f), S_OK);
  rpm->detachCue();
  float value = 0.0f;
  // Read from the cue after detaching, to show that the value stays with the cue and does not end
  // with the attachment.
  cue->m_cue->GetVariable(rpm->getVariableIndex(), &value);
  EXPECT_EQ(value, 4500.0f);
  // Two attaches were followed by one detach. If the lock counted them, it would still be held and
  // this thread, and with it the join, would never finish.
  std::thread after([&] {
    rpm->attachCue(nullptr);
    rpm->detachCue();
  });
  after.join();

  // Attach, set and detach in one go with the index looked up once.
  const XACTVARIABLEINDEX index = rpm->indexIn(cue->m_cue);
  EXPECT_EQ(index, rpm->getVariableIndex());
  EXPECT_EQ(rpm->indexIn(nullptr), XACTVARIABLEINDEX_INVALID);
  // No attachCue is needed around this call, and the index found above is used again instead of
  // being looked up by name for each value.
  EXPECT_EQ(rpm->setValueOn(cue->m_cue, index, 3000.0f), S_OK);
  cue->m_cue->GetVariable(index, &value);
  EXPECT_EQ(value, 3000.0f);
  // The variable remembers the value last set, although no cue is attached any more.
  EXPECT_EQ(rpm->getValue(), 3000.0f);
  EXPECT_NE(rpm->setValueOn(nullptr, index, 1.0f), S_OK) << "no cue: nothing set";
  std::thread freed([&] {
    rpm->attachCue(nullptr);
    rpm->detachCue();
  });
  freed.join();  // the lock was given back
  cue->stop();
  cue->release();
}

TEST(SoundEngineNamesTest, WideNamesBecomeNarrowTextWithBlanksForTheUnknown) {
  EXPECT_EQ(Trov::toSoundEngineName(L"Menu_Click1"), "Menu_Click1");
  // Characters such as U+00FC become the single byte of the same value. The expected literal is
  // split because a hex escape takes in every hex digit that follows, so the "e" would become part
  // of it.
  EXPECT_EQ(Trov::toSoundEngineName(L"Gr\u00FC\u00DFe"),
            "Gr\xFC\xDF"
            "e");
  // A character with no single-byte form becomes one blank, so the other characters keep their
  // places. Longer names are cut at 1023 characters.
  EXPECT_EQ(Trov::toSoundEngineName(L"a\u4E2Db"), "a b");
  EXPECT_EQ(Trov::toSoundEngineName(std::wstring(5000, L'x')).size(), 1023u);
}

}  // namespace

namespace {

// The demo's sound description, its banks and its collision matrix, as the
// game's scenes load them from the run folder.
class DemoSoundsTest : public soundtest::SoundFixture {
 protected:
  // The descriptions name their files relative to the run folder. The current folder belongs to
  // the whole process, so the old one is kept and set again in TearDown.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  }
  void TearDown() override {
    // The base class has to be called by hand, since this override hides its shutdown of the sound
    // interface.
    SoundFixture::TearDown();
    Trov::KollisionsSoundMatrixManager::getInstance()->releaseAll();
    std::filesystem::current_path(previous_);
  }
  std::filesystem::path previous_;
};

TEST_F(DemoSoundsTest, EveryCueTheGameNamesPlays) {
  ASSERT_TRUE(start());
  Trov::XMLNode config;
  ASSERT_TRUE(config.load(L"data\\Sounds\\Common\\Sounds.snd"));
  sound().loadSoundConfig(config);
  Soundbank* music = sound().findSoundbank(L"Soundbank_Music");
  Soundbank* sounds = sound().getDefaultSoundbank();
  ASSERT_NE(music, nullptr);
  ASSERT_NE(sounds, nullptr);
  // A bank whose file failed to load is still found under its name, so the engine bank is checked
  // as well. Otherwise the failure would only show later as a cue that does not play.
  ASSERT_NE(music->getXACTSoundBank(), nullptr);
  ASSERT_NE(sounds->getXACTSoundBank(), nullptr);
  for (const wchar_t* name : {L"Music_Menu", L"Music_Ingame"}) {
    PlayingSoundCue* cue = music->play2DByName(name);
    ASSERT_NE(cue, nullptr) << name;
    cue->stop();
    cue->release();
  }
  for (const wchar_t* name : {L"CountDown", L"CountDown_Start", L"Menu_Click1", L"Menu_Click2", L"Menu_LR"}) {
    PlayingSoundCue* cue = sounds->play2DByName(name);
    ASSERT_NE(cue, nullptr) << name;
    cue->release();
  }
  for (const char* name : {"MusicVolume", "SoundVolume"}) {
    Trov::GlobalSoundVariable* v = sound().findGlobalVariable(std::wstring(name, name + std::strlen(name)));
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(v->getValue(), 75.0f);
  }
  // The car: engine and skid with their cue variables, at a place.
  Trov::Playing3DSoundCue* engine = sounds->play3DByName(L"Car_Engine", D3DXVECTOR3(0.0f, 0.0f, 10.0f));
  ASSERT_NE(engine, nullptr);
  for (const wchar_t* variable : {L"CarRPM", L"CarThrottle", L"CarSkid"}) {
    Trov::CueSoundVariable* v = sound().findCueVariable(variable);
    ASSERT_NE(v, nullptr) << variable;
    // Each variable holds its lock from attach to detach and is let go before the next one is
    // taken. S_OK shows that the cue really has a variable of that name.
    v->attachCue(engine->m_cue);
    EXPECT_EQ(v->setValue(0.5f), S_OK) << variable;
    v->detachCue();
  }
  engine->stop();
  engine->release();
  // The demo lantern's hum.
  Trov::Playing3DSoundCue* hum = sounds->play3DByName(L"Laterne_Summen", D3DXVECTOR3(-13.0f, 3.25f, 1.0f));
  ASSERT_NE(hum, nullptr);
  hum->stop();
  hum->release();

  // Collision sounds name cues of the default bank.
  Trov::XMLNode koll;
  ASSERT_TRUE(koll.load(L"data\\Sounds\\Common\\Kollision.koll"));
  auto* matrices = Trov::KollisionsSoundMatrixManager::getInstance();
  matrices->loadMatrices(koll);
  ASSERT_NE(matrices->getActiveMatrix(), nullptr);
  for (const auto& entry : matrices->getActiveMatrix()->getEntries()) {
    for (const std::wstring* name : {&entry.lowSoundA, &entry.lowSoundB, &entry.highSoundA, &entry.highSoundB}) {
      // An empty name means that this side makes no sound at this energy, which is allowed. A name
      // that is given must belong to a cue, or the collision would stay silent without any
      // message.
      if (!name->empty()) {
        EXPECT_NE(sounds->getCueIndex(*name), XACTINDEX_INVALID) << *name;
      }
    }
  }
}

}  // namespace

namespace {

TEST_F(SoundTest, WithoutAnAudioDeviceTheGameRunsOnTheSilentOutput) {
  // The driver is chosen when the engine starts, so this has to come before start(). The name
  // matches no SDL driver, so opening the output must fail first and then fall back to "dummy".
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  LogCapture capture;
  const bool started = start();
  const std::string log = capture.finish();
  // Set back before the first ASSERT: a failure leaves the test at once, and the following tests
  // would then start with the wrong driver.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(started);
  EXPECT_TRUE(sound().hasEngine());
  EXPECT_STREQ(xact3::getOutputDriverName(sound().getXACT3Engine()), "dummy");
  EXPECT_NE(log.find("Trov::SoundInterface: no audio device on driver"), std::string::npos) << log;
  sound().loadSoundConfig(description());
  PlayingSoundCue* cue = sound().getDefaultSoundbank()->play2DByName(L"Loop");
  ASSERT_NE(cue, nullptr) << "cues play into the silent output";
  cue->release();
}

}  // namespace

namespace {

// Reads SDL's disk driver output: float stereo frames.
std::vector<std::pair<float, float>> readMix(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::pair<float, float>> frames;
  // One frame is two floats, 8 bytes. An incomplete frame at the end of the file makes the read
  // fail and is dropped.
  float lr[2];
  while (in.read(reinterpret_cast<char*>(lr), sizeof lr)) frames.emplace_back(lr[0], lr[1]);
  return frames;
}

// Root mean square of one channel over the frames from "from" up to, but not including, "to". An
// empty range gives 0 instead of a division by zero.
double level(const std::vector<std::pair<float, float>>& frames, std::size_t from, std::size_t to, bool right) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    const double v = right ? frames[i].second : frames[i].first;
    sum += v * v;
  }
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

TEST_F(SoundTest, TheThreeDUpdateMovesAPlayingCueWithItsEmitter) {
  const std::filesystem::path file = dir / "mix.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.string().c_str(), 1);
  ASSERT_TRUE(start());
  sound().loadSoundConfig(description());
  // The description sets SoundVolume to 50, which lowers the loop on its volume curve. At 100 the
  // curve gives 0 dB, so the cue is loud enough to measure.
  sound().findGlobalVariable(L"SFX")->setValue(100.0f);
  Soundbank* bank = sound().getDefaultSoundbank();
  Trov::Playing3DSoundCue* cue = bank->play3DByName(L"Loop", D3DXVECTOR3(5.0f, 0.0f, 0.0f));
  ASSERT_NE(cue, nullptr);
  auto run = [this](int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      sound().update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  // Waits until the output holds another 0.4 s of sound (a loaded machine
  // mixes late), at most 10 s.
  auto runUntilMixed = [&](std::uintmax_t& mark) {
    // 48000 frames per second * 8 bytes per frame * 0.4 s = 153600 bytes.
    const std::uintmax_t wanted = 48000u * 8u * 4u / 10u;
    for (int i = 0; i < 1000; ++i) {
      sound().update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::error_code ec;
      // The file may not exist yet. With an error code the call does not throw, and the loop
      // simply tries again.
      const std::uintmax_t now = std::filesystem::file_size(file, ec);
      if (!ec && now >= mark + wanted) {
        // The next wait counts from the size reached now, so sound already written does not count
        // towards its 0.4 s.
        mark = now;
        return;
      }
    }
  };
  std::uintmax_t mark = 0;
  runUntilMixed(mark);
  // Only the emitter is changed. The new place becomes audible when a later update() works out the
  // channel levels again.
  cue->m_emitter.Position = {-5.0f, 0.0f, 0.0f};  // the owner moves it to the left
  runUntilMixed(mark);
  cue->stop();
  run(100);
  // The engine is stopped before the file is read, so that the output no longer grows while it is
  // measured.
  sound().shutdown();
  cue->release();  // after the engine: the object outlives it safely
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  const auto frames = readMix(file);
  // With these start values a silent file leaves last at 0 and first at the end, so the check
  // below fails before any span is worked out from them.
  std::size_t first = frames.size(), last = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (std::fabs(frames[i].first) > 1e-3f || std::fabs(frames[i].second) > 1e-3f) {
      first = std::min(first, i);
      last = i + 1;
    }
  }
  ASSERT_GT(last, first + 48000 / 2) << "at least half a second sounded";
  const std::size_t span = last - first;
  // The outer tenths and the middle fifth are left out, since the start, the move and the stop
  // fall there. For a span of 48000 frames, the early part is 4800 to 19200 and the late one 28800
  // to 43200.
  const std::size_t early = first + span / 10, earlyEnd = first + span * 4 / 10;
  const std::size_t late = last - span * 4 / 10, lateEnd = last - span / 10;
  // Twice the level is about 6 dB, so a small difference between the channels is not enough to
  // pass.
  EXPECT_GT(level(frames, early, earlyEnd, true), 2.0 * level(frames, early, earlyEnd, false)) << "first on the right";
  EXPECT_GT(level(frames, late, lateEnd, false), 2.0 * level(frames, late, lateEnd, true)) << "then on the left";
}

}  // namespace

namespace {

// Many short 3D cues that end on the audio thread while the window thread
// plays, stops, moves and lets go of others: every cue is reported once.
TEST_F(SoundTest, ManyThreeDCuesEndingAtOnceAreEachReportedOnce) {
  ASSERT_TRUE(start());
  sound().loadSoundConfig(description());
  Soundbank* bank = sound().getDefaultSoundbank();
  // The signals keep the address of each counter. Holding the counters by pointer leaves them in
  // place when the vector grows and moves its elements.
  std::vector<std::pair<Trov::Playing3DSoundCue*, std::unique_ptr<SignalCounter>>> cues;
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 4; ++i) {
      Trov::Playing3DSoundCue* cue =
          bank->play3DByName(i == 3 ? L"Loop" : L"Blip", D3DXVECTOR3(static_cast<float>(i), 0.0f, 2.0f));
      ASSERT_NE(cue, nullptr);
      auto counter = std::make_unique<SignalCounter>();
      // Connected before the next update(), which is where ends found on the audio thread are
      // reported, so even a very short cue cannot finish uncounted.
      counter->watch(*cue);
      if (i == 3) cue->stop();  // stopped by its owner while the engine reports others
      cue->m_emitter.Velocity = {1.0f, 0.0f, 0.0f};
      cues.emplace_back(cue, std::move(counter));
    }
    sound().update();
    // A "Blip" lasts 50 ms and a round at least 3 ms, so the cues of the early rounds end while
    // later rounds are still starting new ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  for (int i = 0; i < 600 && bank->getPlaying3DCueCount() > 0; ++i) {
    sound().update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An end noted after the last update of the loop is still waiting to be signalled, even though
  // the bank's list is already empty.
  sound().update();
  EXPECT_EQ(bank->getPlaying3DCueCount(), 0u);
  for (auto& [cue, counter] : cues) {
    EXPECT_TRUE(cue->isStopped());
    EXPECT_EQ(counter->stops, 1);
    EXPECT_TRUE(counter->threadOk);
    // Only the test's own reference may be left: a higher count would mean that the bank or a
    // waiting report still holds the cue.
    EXPECT_EQ(cue->getRefCount(), 1);
    cue->release();
  }
}

}  // namespace
