/*
 * Starts cues from a sound bank and keeps them in two parallel lists, cue and actor at the same
 * index, so that they can be paused, resumed or stopped together. play adds an entry and
 * subscribes to the cue's stopped signal. An entry leaves through that signal when its cue ends,
 * or through stop, which empties both lists and unsubscribes.
 */
#include "engine/objects/PlayableSound.h"

#include "engine/core/XMLNode.h"
#include "engine/sound/PlayingSoundCue.h"
#include "engine/sound/SoundInterface.h"
#include "engine/sound/Soundbank.h"

namespace Trov {

BaseObjekt::PlayableSound::PlayableSound(const XMLNode& node) : NamedObject(node) {
  if (const XMLAttribute* a = node.getAttribute(L"SOUNDBANK")) m_soundbank = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"CUE_NAME")) m_cueName = a->getValue();
}

BaseObjekt::PlayableSound::PlayableSound(const std::wstring& name, const std::wstring& soundbank,
                                         const std::wstring& cueName)
    : NamedObject(name), m_soundbank(soundbank), m_cueName(cueName) {}

BaseObjekt::PlayableSound::PlayableSound(const PlayableSound& other)
    : NamedObject(other), m_soundbank(other.m_soundbank), m_cueName(other.m_cueName) {}

// A caller's reference can keep a cue alive longer than this object; stop disconnects it, so it
// cannot signal a destroyed listener.
BaseObjekt::PlayableSound::~PlayableSound() { stop(); }

PlayingSoundCue* BaseObjekt::PlayableSound::play(const D3DXVECTOR3& position, ActorUserData* actor) {
  Soundbank* bank = SoundInterface::getInstance()->findSoundbank(m_soundbank);
  if (bank == nullptr) return nullptr;
  Playing3DSoundCue* cue = bank->play3DByName(m_cueName, position);
  if (cue == nullptr) return nullptr;
  // The reference play3DByName gave is the list's; the caller gets another.
  m_playingCues.push_back(cue);
  // Pushed even when null, so the indexes stay aligned; no reference is taken on the actor.
  m_cueActors.push_back(actor);
  cue->stoppedSignal.connect(this, &PlayableSound::onCueStopped);
  cue->addRef();
  return cue;
}

void BaseObjekt::PlayableSound::stop() {
  // Stopping emits the stopped signal, which would edit the lists: take them.
  std::vector<Playing3DSoundCue*> cues;
  cues.swap(m_playingCues);
  m_cueActors.clear();
  for (auto it = cues.rbegin(); it != cues.rend(); ++it) {
    (*it)->stoppedSignal.disconnect(this);
    (*it)->stop();
  }
  // Only the list's references go here, after every cue has been told to stop.
  for (auto it = cues.rbegin(); it != cues.rend(); ++it) (*it)->release();
}

void BaseObjekt::PlayableSound::pause() {
  for (auto it = m_playingCues.rbegin(); it != m_playingCues.rend(); ++it) (*it)->setPaused(true);
}

void BaseObjekt::PlayableSound::resume() {
  for (auto it = m_playingCues.rbegin(); it != m_playingCues.rend(); ++it) (*it)->setPaused(false);
}

void BaseObjekt::PlayableSound::onCueStopped(PlayingSoundCue& cue) {
  // Counts down so that an erase shifts only entries already visited: with the cue at 0 and 2 of
  // three entries, i runs 2, 1, 0 and both are removed.
  for (std::size_t i = m_playingCues.size(); i-- > 0;) {
    if (m_playingCues[i] != &cue) continue;
    Playing3DSoundCue* held = m_playingCues[i];
    m_playingCues.erase(m_playingCues.begin() + static_cast<std::ptrdiff_t>(i));
    m_cueActors.erase(m_cueActors.begin() + static_cast<std::ptrdiff_t>(i));
    held->release();
  }
}

void BaseObjekt::PlayableSound::save(XMLNode& node) {
  NamedObject::save(node);
  node.addAttribute(new XMLAttribute(L"SOUNDBANK", m_soundbank));
  node.addAttribute(new XMLAttribute(L"CUE_NAME", m_cueName));
}

}  // namespace Trov
