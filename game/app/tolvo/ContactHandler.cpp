/*
 * Applies the effects of a reported physics contact to the cars and plays the collision sounds.
 * ContactGroups::of looks up a scene's group numbers once, and handleContact compares the actors
 * and shapes of each pair with them. A car first gets its new boost and, after touching a blocking
 * volume, its reset. The sounds follow for both actors, whether or not a car took part.
 */
#include "game/app/tolvo/ContactHandler.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/objects/BaseObjekt.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/ActorUserData.h"
#include "engine/physics/PhysXScene.h"
#include "engine/sound/KollisionsSoundMatrix.h"
#include "engine/sound/PlayingSoundCue.h"
#include "game/app/base/GameIds.h"

namespace {

// Where a car that touched a blocking volume is put back: this far above
// the street, starting at this velocity along it.
const D3DXVECTOR3 kBlockedResetOffset(0.0f, 2.0f, 0.0f);
const D3DXVECTOR3 kBlockedResetVelocity(10.0f, 0.0f, 0.0f);

// Null entries are skipped and the first group of that name wins; -1 stands for a name that was
// not found.
template <class Group>
int groupNumberOf(const std::vector<Group*>& table, const wchar_t* name) {
  for (const Group* group : table)
    if (group != nullptr && group->getName() == name) return group->getGroupNumber();
  return -1;
}

bool inGroup(const NxActor* actor, int group) { return actor != nullptr && group >= 0 && actor->getGroup() == group; }

bool isBlockingShape(const NxShape* shape, int group) {
  return shape != nullptr && group >= 0 && shape->getGroup() == group;
}

// Whether a shape pair of the contacts has a blocking-volume shape; the
// first one found ends the walk.
bool touchesBlockingVolume(const NxContactPair& pair, int group) {
  if (pair.stream == nullptr || group < 0) return false;
  NxContactStreamIterator it(pair.stream);
  while (it.goNextPair()) {
    // Either shape of a pair can be the blocking one, so both sides are tested.
    for (NxU32 side = 0; side < 2; ++side) {
      // A deleted shape must not be read, so this test comes before getShape.
      if (it.isDeletedShape(side)) continue;
      if (isBlockingShape(it.getShape(side), group)) return true;
    }
  }
  return false;
}

// The cast is unchecked: an actor's userData must be null or point to an ActorUserData.
Trov::ActorUserData* userDataOf(const NxActor* actor) {
  return actor != nullptr ? static_cast<Trov::ActorUserData*>(actor->userData) : nullptr;
}

}  // namespace

// Actor groups and collision groups are separate tables, so their numbers must not be mixed. The
// result belongs to this scene, as another may number its groups differently.
ContactGroups ContactGroups::of(const Trov::PhysXScene* scene) {
  ContactGroups groups;
  if (scene == nullptr) return groups;
  groups.cars = groupNumberOf(scene->getActorGroups(), GameIds::kCarActorGroup);
  groups.turboDown = groupNumberOf(scene->getActorGroups(), GameIds::kTurboDownActorGroup);
  groups.turboUp = groupNumberOf(scene->getActorGroups(), GameIds::kTurboUpActorGroup);
  groups.blockingVolume = groupNumberOf(scene->getCollisionGroups(), GameIds::kBlockingVolumeGroup);
  return groups;
}

float boostAfterContact(float boost, int otherGroup, const ContactGroups& groups, double dt,
                        const BoostParams& params) {
  if (otherGroup >= 0 && otherGroup == groups.turboDown) {
    // Scaled by the step because the contact is reported again while it lasts: with dt 0.02 and
    // downCollision 50, each report takes 1.
    boost -= static_cast<float>(dt) * params.downCollision;
  } else if (otherGroup >= 0 && otherGroup == groups.turboUp) {
    // Not scaled by the step: a boost of 90 with upCollision 30 becomes 120, which the clamp below
    // cuts to a max of 100.
    boost += params.upCollision;
  }
  // The upper bound is raised to at least 0 because std::clamp is undefined when the high bound is
  // below the low one.
  return std::clamp(boost, 0.0f, std::max(params.max, 0.0f));
}

void handleContact(NxContactPair& pair, NxU32 events, const ContactGroups& groups, double dt,
                   const Trov::KollisionsSoundMatrixManager* sounds) {
  if (pair.isDeletedActor[0] || pair.isDeletedActor[1]) return;
  NxActor* first = pair.actors[0];
  NxActor* second = pair.actors[1];
  if (first == nullptr || second == nullptr) return;

  if (inGroup(first, groups.cars) || inGroup(second, groups.cars)) {
    const bool firstIsCar = inGroup(first, groups.cars);
    NxActor* carActor = firstIsCar ? first : second;
    NxActor* other = firstIsCar ? second : first;
    const bool blocking = touchesBlockingVolume(pair, groups.blockingVolume);
    const Trov::ActorUserData* data = userDataOf(carActor);
    // An owner that is no CarObjekt gives null here, which skips boost and reset but still lets
    // the sounds play.
    auto* car = data != nullptr ? dynamic_cast<Trov::CarObjekt*>(data->m_owner) : nullptr;
    if (car != nullptr) {
      BoostParams params;
      car->getBoostParams(params.max, params.multiplier, params.minSpeed, params.upSpeed, params.downSpeed,
                          params.upCollision, params.downCollision);
      car->setBoost(boostAfterContact(car->getBoost(), other->getGroup(), groups, dt, params));
      if (blocking) {
        if (Trov::RennwagenData* race = car->getRennwagenData())
          race->resetToStreet(kBlockedResetOffset, kBlockedResetVelocity, true);
      }
    }
  }

  // The boost and reset above run for every report, the sounds only for the one that starts the
  // touch.
  if ((events & NX_NOTIFY_ON_START_TOUCH) == 0 || sounds == nullptr) return;
  std::wstring soundA, soundB;
  if (!sounds->findSounds(first->getGroup(), soundA, true, second->getGroup(), soundB, true)) return;
  const std::wstring* names[2] = {&soundA, &soundB};
  for (int side = 0; side < 2; ++side) {
    Trov::ActorUserData* data = userDataOf(pair.actors[side]);
    // A side without usable data is passed over so that the other can still play its sound.
    if (data == nullptr || data->m_owner == nullptr || data->m_actor == nullptr) continue;
    // Stored before the name is checked, so a side without a sound also records its contact.
    data->m_lastContact = pair;
    data->m_lastContactEvents = events;
    if (names[side]->empty()) continue;
    // The cue plays on by itself.
    if (Trov::PlayingSoundCue* cue = data->m_owner->playSound(*names[side], data)) cue->release();
  }
}
