/*
 * Takes one engine cue through play, pause and stop and signals the changes. Before touching the
 * cue, each operation asks engineCueAlive. stop and the engine's own end report compete for one
 * atomic flag, and only the first to set it goes on.
 */
#include "engine/sound/PlayingSoundCue.h"

#include "engine/sound/SoundInterface.h"

namespace Trov {

PlayingSoundCue::PlayingSoundCue(Soundbank* soundbank)
    : m_soundbank(soundbank), m_generation(SoundInterface::engineGeneration()) {
  setName(L"PlayingSoundCue_" + std::to_wstring(getId()));
}

PlayingSoundCue::~PlayingSoundCue() {
  // The sound plays to its end; the engine frees its cue after that.
  if (engineCueAlive()) xact3::destroyCueWhenStopped(m_cue);
}

bool PlayingSoundCue::engineCueAlive() const {
  // A non-null pointer is not enough: a cue made under generation 1 must be left alone once
  // generation 2 is running.
  return m_cue && SoundInterface::engineRunning() && SoundInterface::engineGeneration() == m_generation;
}

bool PlayingSoundCue::start() {
  if (!engineCueAlive()) {
    m_paused.store(true);
    m_stopped.store(true);
    return false;
  }
  // Cleared before the cue sounds: a stop the engine reports right away
  // must not be overwritten.
  m_paused.store(false);
  m_stopped.store(false);
  if (FAILED(m_cue->Play())) {
    m_paused.store(true);
    m_stopped.store(true);
    return false;
  }
  m_started = true;
  return true;
}

void PlayingSoundCue::stop() {
  if (!engineCueAlive()) return;
  // Set before the engine call, so an end reported during Stop makes markStoppedByEngine return
  // false.
  if (m_stopped.exchange(true)) return;
  m_cue->Stop(XACT_FLAG_STOP_RELEASE);
  stoppedSignal.emit(*this);
}

void PlayingSoundCue::setPaused(bool paused) {
  if (!engineCueAlive() || m_stopped.load() || m_paused.load() == paused) return;
  m_cue->Pause(paused ? TRUE : FALSE);
  // Stored before the signals, so a handler that asks isPaused sees the new value.
  m_paused.store(paused);
  if (paused) {
    pausedSignal.emit(*this);
  } else {
    resumedSignal.emit(*this);
  }
}

bool PlayingSoundCue::markStoppedByEngine() {
  if (m_stopped.exchange(true)) return false;
  m_paused.store(true);
  return true;
}

Playing3DSoundCue::Playing3DSoundCue(Soundbank* soundbank, const X3DAUDIO_EMITTER& emitterTemplate,
                                     const D3DVECTOR& position)
    : PlayingSoundCue(soundbank), m_emitter(emitterTemplate) {
  // The emitter is this cue's own copy, so the template keeps its position.
  m_emitter.Position = position;
}

}  // namespace Trov
