// SoundInterface: the process-wide sound engine.
//
// Constructed on the first getInstance call (the engine object asks for it
// while it is being constructed) and destroyed at process exit. The engine
// calls init once during its start-up and update once per frame tick.
//
// There is no audio engine layer yet: init keeps the parameters, logs to
// "SoundInterface.log" that sound is not available and lets the engine start
// without sound. No engine exists afterwards, so update does nothing and a
// later init logs again. Banks, cues, variables, 3D sound and the listener
// come with the audio layer.
#pragma once

#include "engine/sound/SoundInitParams.h"

namespace Trov {

class SoundInterface {
 public:
  static SoundInterface* getInstance();
  ~SoundInterface();
  SoundInterface(const SoundInterface&) = delete;
  SoundInterface& operator=(const SoundInterface&) = delete;

  // False without parameters. The parameters are kept, not owned.
  bool init(SoundInitParams* params);
  bool init(SoundInitParams& params) { return init(&params); }

  // Every sound bank's 3D update, then the engine's periodic work; nothing
  // while no audio engine runs.
  void update();

  // Whether an audio engine runs (init succeeded in creating one).
  bool hasEngine() const { return false; }
  const SoundInitParams* getInitParams() const { return m_initparams; }

 private:
  SoundInterface();

  SoundInitParams* m_initparams = nullptr;
};

}  // namespace Trov
