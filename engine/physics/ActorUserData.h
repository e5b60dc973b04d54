// ActorUserData: the record every actor of a scene object carries in its
// userData, so that contact handling finds the object. Owned by the object.
#pragma once

#include <cstdint>

#include "platform/physx/NxPhysics.h"

namespace Trov {

class BaseObjekt;

struct ActorUserData {
  // Stores the record in the actor's userData.
  ActorUserData(BaseObjekt* owner, NxActor* actor) : m_owner(owner), m_actor(actor) {
    if (actor) actor->userData = this;
  }
  ActorUserData(const ActorUserData&) = delete;
  ActorUserData& operator=(const ActorUserData&) = delete;

  BaseObjekt* m_owner;
  NxActor* m_actor;
  // Written by the game's contact handling before it asks the owner to play
  // a collision sound. The stream pointer is only valid during that report.
  NxContactPair m_lastContact;
  std::uint32_t m_lastContactEvents = 0;
};

}  // namespace Trov
