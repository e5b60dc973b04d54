// PlayingSoundCue: one started cue, held by whoever played it.
//
// Named "PlayingSoundCue_<id>". Paused and stopped are both set until the
// cue has started. stop ends the cue through its authored release; the end
// of a kept 3D cue arrives from the engine (see Soundbank). Either way the
// stopped signal is emitted once, on the window thread. isStopped may be
// polled at any time.
//
// The last release of a cue object hands its engine cue back to the engine
// (while the engine that made it still runs): the sound plays to its end and
// the engine frees the cue afterwards, so let-go sounds cost nothing.
#pragma once

#include <atomic>

#include "engine/core/NamedObject.h"
#include "platform/sigslot/sigslot.h"
#include "platform/xact3/x3daudio.h"
#include "platform/xact3/xact3.h"

namespace Trov {

class Soundbank;

class PlayingSoundCue : public NamedObject {
 public:
  explicit PlayingSoundCue(Soundbank* soundbank);
  ~PlayingSoundCue() override;
  PlayingSoundCue(const PlayingSoundCue&) = delete;
  PlayingSoundCue& operator=(const PlayingSoundCue&) = delete;

  sigslot::signal1<PlayingSoundCue&> stoppedSignal;
  sigslot::signal1<PlayingSoundCue&> pausedSignal;
  sigslot::signal1<PlayingSoundCue&> resumedSignal;

  // Plays the prepared cue: true clears paused and stopped; false (no cue,
  // or playing fails) sets both.
  bool start();
  // With a cue that is not stopped: marks it stopped, stops the engine's cue
  // with its release and emits stoppedSignal.
  void stop();
  // Nothing when the value is the current one, or the cue is stopped or
  // missing; else pauses or resumes, stores the value and emits pausedSignal
  // or resumedSignal.
  void setPaused(bool paused);

  bool isStopped() const { return m_stopped.load(); }
  bool isPaused() const { return m_paused.load(); }
  Soundbank* getSoundbank() const { return m_soundbank; }

  IXACT3Cue* m_cue = nullptr;
  X3DAUDIO_DSP_SETTINGS m_dsp_settings{};

 private:
  friend class Soundbank;
  // The engine reported the end: true when this call marked it stopped.
  bool markStoppedByEngine();

  // The engine cue exists and belongs to the running engine.
  bool engineCueAlive() const;

  Soundbank* m_soundbank;
  unsigned m_generation;
  std::atomic<bool> m_paused{true};
  std::atomic<bool> m_stopped{true};
  bool m_started = false;
};

class Playing3DSoundCue : public PlayingSoundCue {
 public:
  Playing3DSoundCue(Soundbank* soundbank, const X3DAUDIO_EMITTER& emitterTemplate, const D3DVECTOR& position);

  // The cue's place in the world; its owner writes position and velocity
  // between two runs of the bank's 3D update.
  X3DAUDIO_EMITTER m_emitter{};
};

}  // namespace Trov
