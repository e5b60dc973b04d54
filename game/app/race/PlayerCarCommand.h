// PlayerCarCommand: the player's car command as the keys and controllers
// give it, tick by tick.
//
// The gear and reset keys act as events (Tolvo::onCarAction, the controls
// screen's automatic reverse): they leave a gear step or a reset pending
// here. Each tick of the player's car take() reads the held inputs (throttle,
// brake, left, right, hand brake, boost) into a Trov::CarCommand with the
// pending gear step, which it hands over once. A pending reset rides along
// in every command until the game has carried it out (resetDone), on a tick
// whose physics results were fetched.
//
// Steering is left minus right, throttle gas minus brake, each clamped to
// -1 .. 1; an input's analog flag is remembered from the last active input
// of its axis (digital until a level's start says otherwise). A blocked
// player (behind a pause or results menu) gives no held inputs; the steps
// still come through.
//
// Main thread only; null inputs count as not held.
#pragma once

#include "engine/objects/CarCommand.h"

namespace Trov {
struct InputValue;
}

class PlayerCarCommand {
 public:
  // The player's inputs this tick (null: not bound or not found).
  struct Inputs {
    const Trov::InputValue* throttle = nullptr;
    const Trov::InputValue* brake = nullptr;
    const Trov::InputValue* left = nullptr;
    const Trov::InputValue* right = nullptr;
    const Trov::InputValue* handbrake = nullptr;
    const Trov::InputValue* boost = nullptr;
    const Trov::InputValue* reset = nullptr;
    const Trov::InputValue* gearUp = nullptr;
    const Trov::InputValue* gearDown = nullptr;
  };
  // The step keys as they are held this tick (what a peer is told).
  struct HeldKeys {
    bool gearUp = false;
    bool gearDown = false;
    bool reset = false;
  };

  // One gear up (> 0) or down (< 0); the last request before a tick counts.
  void requestGear(int step) { m_gearStep = step > 0 ? 1 : step < 0 ? -1 : 0; }
  void requestReset() { m_reset = true; }
  // A new race starts without a pending gear step.
  void dropGearRequest() { m_gearStep = 0; }
  // A new level's inputs start digital.
  void startLevel() { m_analogSteering = m_analogThrottle = false; }

  // This tick's command: the held inputs (none while blocked), the pending
  // gear step (handed over once), the pending reset, and reverseMode as
  // given. keys, when given, receives the step keys held (none while
  // blocked).
  Trov::CarCommand take(const Inputs& inputs, bool blocked, bool reverseMode, HeldKeys* keys = nullptr);
  // The pending reset was carried out.
  void resetDone() { m_reset = false; }

 private:
  int m_gearStep = 0;
  bool m_reset = false;
  bool m_analogSteering = false;
  bool m_analogThrottle = false;
};
