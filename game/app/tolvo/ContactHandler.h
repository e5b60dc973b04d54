// ContactHandler: what a reported contact pair of the race scene does.
//
// - Boost pads: a car (actor group "AUTOS_AG") touching an actor of
//   "TURBO_DOWN_AG" loses BOOST_DOWN_COLLISION per second of game time (the
//   step scales each report), one touching "TURBO_UP_AG" gains the whole
//   BOOST_UP_COLLISION per report; any contact of a car leaves its boost
//   within 0 .. BOOST_MAX.
// - Blocking volumes: a car whose pair has a shape of the collision group
//   "BLOCKING_VOULME_CG" is put back on its street at once (2 units up,
//   starting at 10 units per second, whatever its reset timers say).
// - Sounds: on the first touch of any pair, each actor's object plays the
//   collision sound the collision sound matrix gives for the two actor
//   groups (the low-energy names), at the actor.
// The car of a pair is the first actor when it is a car, else the second.
// A pair with a deleted actor does nothing.
//
// A group the scene does not define matches no actor (rather than the
// scene's "DEFAULT" group, which would make every unconfigured actor a car
// or a pad).
//
// Called from the physics SDK's result fetch on the window thread.
#pragma once

#include <cstdint>

#include "platform/physx/NxPhysics.h"

namespace Trov {
class KollisionsSoundMatrixManager;
class PhysXScene;
}  // namespace Trov

// The group numbers the handler looks for; -1: not defined in the scene.
struct ContactGroups {
  int cars = -1;            // actor group "AUTOS_AG"
  int turboDown = -1;       // actor group "TURBO_DOWN_AG"
  int turboUp = -1;         // actor group "TURBO_UP_AG"
  int blockingVolume = -1;  // collision group "BLOCKING_VOULME_CG"

  // The scene's groups of those names; all -1 without a scene.
  static ContactGroups of(const Trov::PhysXScene* scene);
};

// The seven boost parameters of a car, in the car's order.
struct BoostParams {
  float max = 0.0f;
  float multiplier = 0.0f;
  float minSpeed = 0.0f;
  float upSpeed = 0.0f;
  float downSpeed = 0.0f;
  float upCollision = 0.0f;
  float downCollision = 0.0f;
};

// The boost after one reported contact with an actor of otherGroup, game
// step dt, kept within 0 .. max.
float boostAfterContact(float boost, int otherGroup, const ContactGroups& groups, double dt, const BoostParams& params);

// Handles one reported pair. sounds may be null (no collision sounds).
void handleContact(NxContactPair& pair, NxU32 events, const ContactGroups& groups, double dt,
                   const Trov::KollisionsSoundMatrixManager* sounds);
