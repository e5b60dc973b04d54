// The attached lights and the sounds of BaseObjekt.
#include <algorithm>
#include <cstdlib>

#include "engine/objects/BaseObjekt.h"
#include "engine/objects/LightAttachPoint.h"
#include "engine/objects/PlayableSound.h"
#include "engine/physics/ActorUserData.h"
#include "engine/sound/PlayingSoundCue.h"

namespace Trov {

namespace {

// Switches the lights attached to a scene object and starts, moves and stops its sounds.
// m_lightsOn holds the wish for light; with automatic switching the scene graph and the time given
// to updateLightsByTime decide as well. Sounds start through playSound, which startAmbientSounds
// uses too, and updateSounds has to run again and again so that playing cues follow the object or
// its actors. The light host is one pointer shared by all objects, only stored and handed out
// here.
AttachedLightHost* g_lightHost = nullptr;

}  // namespace

// A draw of the C run-time generator in [0, 1] (the generator's own range,
// which is not 32767 on every platform).
float BaseObjekt::unitRandom() { return static_cast<float>(static_cast<double>(std::rand()) / RAND_MAX); }

namespace {

D3DVECTOR toD3D(const NxVec3& v) { return D3DVECTOR{v.x, v.y, v.z}; }

}  // namespace

void BaseObjekt::setAttachedLightHost(AttachedLightHost* host) { g_lightHost = host; }

AttachedLightHost* BaseObjekt::getAttachedLightHost() { return g_lightHost; }

// Appends deep copies to whatever this object already holds, so each object releases its own
// sounds and points. The switch times are drawn on the copy, leaving the source's point untouched.
void BaseObjekt::copyLightsAndSounds(const BaseObjekt& source) {
  for (PlayableSound* sound : source.m_sounds) m_sounds.push_back(new PlayableSound(*sound));
  for (LightAttachPoint* point : source.m_lightAttachPoints) {
    auto* copy = new LightAttachPoint(*point);
    copy->drawSwitchTimes();
    m_lightAttachPoints.push_back(copy);
  }
  m_ambientSoundsStarted = false;
}

void BaseObjekt::releaseLightsAndSounds() {
  for (PlayableSound* sound : m_sounds) sound->release();
  m_sounds.clear();
  for (LightAttachPoint* point : m_lightAttachPoints) point->release();
  m_lightAttachPoints.clear();
}

void BaseObjekt::setSceneGraph(SceneGraph* graph) {
  m_sceneGraph = graph;
  if (!m_autoSwitchLights) return;
  if (graph == nullptr) {
    // m_lightsOn keeps its value here, so a later call with a graph lights the object again.
    switchLightsOff();
  } else if (m_lightsOn) {
    switchLightsOn();
  }
}

void BaseObjekt::setSceneGraphNode(SceneGraphNode* node) {
  if (m_autoSwitchLights) {
    if (node == nullptr) {
      // Only the step from no node to a node relights; a move between two nodes changes nothing.
      // The old node is needed for that test, so the member is assigned last.
      switchLightsOff();
    } else if (m_sceneGraphNode == nullptr && m_lightsOn) {
      switchLightsOn();
    }
  }
  m_sceneGraphNode = node;
}

void BaseObjekt::switchLightsOn() {
  for (LightAttachPoint* point : m_lightAttachPoints) point->switchOn();
}

void BaseObjekt::switchLightsOff() {
  for (LightAttachPoint* point : m_lightAttachPoints) point->switchOff();
}

void BaseObjekt::updateLightsByTime(const float& t) {
  // A light switched on before its template existed (a scene's render
  // configuration loads after its objects) is made now.
  for (LightAttachPoint* point : m_lightAttachPoints) {
    if (point->isOn() && point->getLight() == nullptr) point->switchOn();
  }
  if (!m_autoSwitchLights || m_sceneGraph == nullptr) return;
  for (LightAttachPoint* point : m_lightAttachPoints) {
    const float on = point->getOnTime();
    const float off = point->getOffTime();
    // With on 20 and off 6, t = 22 lights the point and t = 10 darkens it. With on 8 and off 18, t
    // = 12 lights it. A t equal to either time changes nothing.
    if (on > off) {
      // Lit across the end of the cycle.
      if (point->isOn() && off < t && t < on) {
        point->switchOff();
      } else if (!point->isOn() && (t > on || t < off)) {
        point->switchOn();
      }
    } else {
      if (!point->isOn() && on < t && t < off) {
        point->switchOn();
      } else if (point->isOn() && (t > off || t < on)) {
        point->switchOff();
      }
    }
  }
}

void BaseObjekt::setLightsOn(const bool& on, const int& autoSwitch) {
  // Set before the early return, so it takes effect even when the on state stays the same. Zero
  // does not turn automatic switching off again.
  if (autoSwitch != 0) m_autoSwitchLights = true;
  if (on == m_lightsOn) return;
  m_lightsOn = on;
  // With automatic switching and no graph the lights stay dark, but the wish is stored and
  // setSceneGraph acts on it later.
  if (!on || (m_autoSwitchLights && m_sceneGraph == nullptr)) {
    switchLightsOff();
  } else {
    switchLightsOn();
  }
}

PlayingSoundCue* BaseObjekt::playSound(const std::wstring& name, ActorUserData* actor) {
  D3DXVECTOR3 position = m_worldPosition;
  if (actor != nullptr) {
    // An actor record of another object plays nothing.
    if (actor->m_owner != this) return nullptr;
    if (actor->m_actor != nullptr) {
      const NxVec3 p = actor->m_actor->getGlobalPosition();
      position = D3DXVECTOR3(p.x, p.y, p.z);
    }
  }
  // Searched from the back: of two sounds with the same name, the one added last plays.
  for (auto it = m_sounds.rbegin(); it != m_sounds.rend(); ++it) {
    if ((*it)->getName() == name) return (*it)->play(position, actor);
  }
  return nullptr;
}

void BaseObjekt::startAmbientSounds() {
  if (m_ambientSoundsStarted) return;
  // Set even if there is nothing to play; stopSounds clears it and so allows a new start.
  m_ambientSoundsStarted = true;
  const auto low = static_cast<double>(static_cast<unsigned>(m_ambientSoundsMin));
  const auto high = static_cast<double>(static_cast<unsigned>(m_ambientSoundsMax));
  // Minimum 2, maximum 5 and a draw of 0.5 give 3.5, cut to 3 sounds. The same sound may be picked
  // more than once.
  const auto count = static_cast<unsigned>(high + static_cast<double>(unitRandom()) * (low - high));
  if (m_ambientSounds.empty()) return;
  const double last = static_cast<double>(m_ambientSounds.size() - 1);
  for (unsigned i = 0; i < count; ++i) {
    auto index = static_cast<std::size_t>(last * (1.0 - static_cast<double>(unitRandom())));
    if (index >= m_ambientSounds.size()) index = m_ambientSounds.size() - 1;
    if (PlayingSoundCue* cue = playSound(m_ambientSounds[index], nullptr)) cue->release();
  }
}

void BaseObjekt::updateSounds() {
  for (auto sound = m_sounds.rbegin(); sound != m_sounds.rend(); ++sound) {
    const std::vector<Playing3DSoundCue*>& cues = (*sound)->getPlayingCues();
    const std::vector<ActorUserData*>& actors = (*sound)->getCueActors();
    for (std::size_t i = cues.size(); i-- > 0;) {
      Playing3DSoundCue* cue = cues[i];
      if (cue == nullptr || cue->isStopped()) continue;
      // The object's own position is the default, replaced below when the cue belongs to a live
      // actor of this object.
      cue->m_emitter.Position = D3DVECTOR{m_worldPosition.x, m_worldPosition.y, m_worldPosition.z};
      // A record counts only while it is still one of this object's (its
      // actors may have been released since the cue started).
      ActorUserData* record = i < actors.size() ? actors[i] : nullptr;
      const bool own = record != nullptr &&
                       std::find(m_actorUserData.begin(), m_actorUserData.end(), record) != m_actorUserData.end();
      if (own && record->m_actor != nullptr) {
        cue->m_emitter.Position = toD3D(record->m_actor->getGlobalPosition());
        cue->m_emitter.Velocity = toD3D(record->m_actor->getLinearVelocity());
      } else if (NxActor* first = getFirstPhysXActor()) {
        cue->m_emitter.Velocity = toD3D(first->getLinearVelocity());
      }
    }
  }
}

void BaseObjekt::pauseSounds() {
  for (auto it = m_sounds.rbegin(); it != m_sounds.rend(); ++it) (*it)->pause();
}

void BaseObjekt::resumeSounds() {
  for (auto it = m_sounds.rbegin(); it != m_sounds.rend(); ++it) (*it)->resume();
}

void BaseObjekt::stopSounds() {
  for (auto it = m_sounds.rbegin(); it != m_sounds.rend(); ++it) (*it)->stop();
  m_ambientSoundsStarted = false;
}

}  // namespace Trov
