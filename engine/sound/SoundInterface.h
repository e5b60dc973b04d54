// SoundInterface: the process-wide sound engine.
//
// Constructed on the first getInstance call (the engine object asks for it
// while it is being constructed) and destroyed at process exit. The engine
// calls init once during its start-up and update once per frame tick; a
// scene's loader hands each sound description ("SOUND_CONFIG") to
// loadSoundConfig:
//
//   <SOUND_CONFIG DEFAULT_SOUNDBANK="Soundbank_Default">
//     <WAVE_BANK NAME="Wavebank_Default"><FILE FILENAME="data\Sounds\x.twb"/></WAVE_BANK>
//     <SOUND_BANK NAME="Soundbank_Default" UPDATE_TICKS="100"><FILE FILENAME="..."/></SOUND_BANK>
//     <GLOBAL_VARIABLE NAME="SoundVolume" VAR_NAME="SoundVolume" VAR_VALUE="75"/>
//     <CUE_VARIABLE NAME="CarRPM" VAR_NAME="RPM"/>
//   </SOUND_CONFIG>
//
// Threads. Everything runs on the window thread except onCueNotification,
// which the audio engine calls on its audio thread. The list of sound banks
// is guarded because that thread walks it; each bank guards its own list of
// playing 3D cues. Cues that the audio thread reports as stopped get their
// stopped signal on the window thread, in the next update.
//
// Failed engine calls write " <function> Line: <n> <call> failed!" (priority
// 100, error): init's to "SoundInterface.log", the others to the main log.
// Without an audio device the engine mixes into a silent output and says so
// in "SoundInterface.log"; the game runs on.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sound/SoundInitParams.h"
#include "platform/xact3/x3daudio.h"
#include "platform/xact3/xact3.h"

namespace Trov {

class XMLNode;
class Soundbank;
class Wavebank;
class GlobalSoundVariable;
class CueSoundVariable;

class SoundInterface {
 public:
  static SoundInterface* getInstance();
  ~SoundInterface();
  SoundInterface(const SoundInterface&) = delete;
  SoundInterface& operator=(const SoundInterface&) = delete;

  // True when the engine runs (or already ran); false without parameters or
  // when the engine cannot be created, initialised or given 3D sound.
  // Global settings the engine refuses as broken are logged and the engine
  // starts without them (the engine has freed a buffer handed over).
  bool init(SoundInitParams* params);
  bool init(SoundInitParams& params) { return init(&params); }

  // Every sound bank's 3D update (last bank first) after handing the stopped
  // cues to their owners, then the engine's per-frame work. Nothing before a
  // successful init.
  void update();

  // Loads one sound description (wave banks, sound banks, global and cue
  // variables, the default bank). Nothing before a successful init.
  void loadSoundConfig(const XMLNode& node);

  // The first entry of that exact name, or null.
  Soundbank* findSoundbank(const std::wstring& name) const;
  Wavebank* findWavebank(const std::wstring& name) const;
  GlobalSoundVariable* findGlobalVariable(const std::wstring& name) const;
  CueSoundVariable* findCueVariable(const std::wstring& name) const;
  Soundbank* getDefaultSoundbank() const { return m_defaultSoundbank; }

  // The listener of all 3D sound; the game writes it every frame.
  X3DAUDIO_LISTENER& getListener() { return m_listener; }
  IXACT3Engine* getXACT3Engine() const { return m_soundengine; }
  const BYTE* getXACT3DHandle() const { return m_3daudiohandle; }
  const X3DAUDIO_EMITTER& getEmitterTemplate() const { return m_emitterTemplate; }
  const X3DAUDIO_DSP_SETTINGS& getDSPSettingsTemplate() const { return m_dspTemplate; }
  // Whether 3D sound was set up ("INIT_3D" and a working calculation).
  bool is3DReady() const { return m_3dReady; }

  // Passes an engine notification to every sound bank, last first (audio
  // thread).
  void onCueNotification(const XACT_NOTIFICATION* notification);

  bool hasEngine() const { return m_soundengine != nullptr; }
  const SoundInitParams* getInitParams() const { return m_initparams; }

  // Shuts the engine down and releases every bank and variable, as at exit;
  // init may run again afterwards (tests, restarts).
  void shutdown();

  // Whether an engine runs; safe to ask at any time, also during exit.
  static bool engineRunning();
  // Changes with every start and shutdown of the engine: objects that hold
  // engine objects compare it to know that theirs are still alive.
  static unsigned engineGeneration();

  // The millisecond clock of the banks' 3D update interval (GetTickCount by
  // default); tests install their own. Null restores the default.
  using TickSource = DWORD (*)();
  static void setTickSource(TickSource source);
  static DWORD ticks();

 private:
  SoundInterface();
  static void notificationCallback(const XACT_NOTIFICATION* notification);
  std::vector<Soundbank*> soundbanks() const;

  IXACT3Engine* m_soundengine = nullptr;
  X3DAUDIO_HANDLE m_3daudiohandle = {};
  X3DAUDIO_EMITTER m_emitterTemplate{};
  X3DAUDIO_LISTENER m_listener{};
  X3DAUDIO_DSP_SETTINGS m_dspTemplate{};
  Soundbank* m_defaultSoundbank = nullptr;
  mutable std::mutex m_soundbanksLock;  // the audio thread walks m_soundbanks
  std::vector<Soundbank*> m_soundbanks;
  std::vector<Wavebank*> m_wavebanks;
  std::vector<GlobalSoundVariable*> m_globalVariables;
  std::vector<CueSoundVariable*> m_cueVariables;
  SoundInitParams* m_initparams = nullptr;
  float m_matrixCoefficients[16] = {};
  float m_delayTimes[2] = {};
  bool m_3dReady = false;
};

}  // namespace Trov
