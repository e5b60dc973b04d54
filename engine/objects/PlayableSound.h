// BaseObjekt::PlayableSound: a sound a scene object plays by name.
//
// One "SOUND" node of the object's "SOUNDS": "NAME" (the name the object
// plays it by), "SOUNDBANK" and "CUE_NAME". play starts the cue as a 3D
// sound of the bank at a position and keeps it, with the actor record it
// follows, until it is stopped here or reports that it stopped by itself
// (its stopped signal arrives on the window thread, in the sound
// interface's update, so the lists need no lock of their own).
//
// A missing bank or cue plays nothing (null). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/objects/BaseObjekt.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class PlayingSoundCue;
class Playing3DSoundCue;

class BaseObjekt::PlayableSound : public NamedObject {
 public:
  explicit PlayableSound(const XMLNode& node);
  PlayableSound(const std::wstring& name, const std::wstring& soundbank, const std::wstring& cueName);
  // Name, bank and cue; no playing cues.
  PlayableSound(const PlayableSound& other);
  PlayableSound& operator=(const PlayableSound&) = delete;
  // Stops every playing cue first.
  ~PlayableSound() override;

  // The started cue with one reference for the caller, or null.
  PlayingSoundCue* play(const D3DXVECTOR3& position, ActorUserData* actor);
  // Every playing cue, last first: stop, release; both lists emptied.
  void stop();
  void pause();
  void resume();
  // A cue stopped: every entry holding it lets go.
  void onCueStopped(PlayingSoundCue& cue);
  // "NAME", "SOUNDBANK", "CUE_NAME".
  void save(XMLNode& node) override;

  const std::wstring& getSoundbank() const { return m_soundbank; }
  const std::wstring& getCueName() const { return m_cueName; }
  const std::vector<Playing3DSoundCue*>& getPlayingCues() const { return m_playingCues; }
  const std::vector<ActorUserData*>& getCueActors() const { return m_cueActors; }

 private:
  std::wstring m_soundbank;
  std::wstring m_cueName;
  std::vector<Playing3DSoundCue*> m_playingCues;  // one reference each
  std::vector<ActorUserData*> m_cueActors;        // parallel, may be null
};

}  // namespace Trov
