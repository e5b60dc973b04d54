// PlayerCarCommand: the player's car command as the keys and controllers
// give it, tick by tick, and the one place where the player's gear step and
// reset wait for the car.
//
// The gear and reset keys act as events (act, which the game's car-action
// slot hands on; the controls screen's automatic reverse asks requestGear):
// they leave a gear step or a reset pending here. Each tick of the player's
// car take() reads the held inputs (throttle, brake, left, right, hand
// brake, boost) into a Trov::CarCommand without steps; the race's drive
// adds the pending steps to the command the car drives by at the next
// physics step (handOverSteps), once: the gear step and the reset are then
// done.
//
// Steering is left minus right, throttle gas minus brake, each clamped to
// -1 .. 1; an input's analog flag is remembered from the last active input
// of its axis (digital until a level's start says otherwise). A blocked
// player (behind a pause or results menu: blockedBehindMenu) gives no held
// inputs and his car-action keys ask for nothing; steps asked before still
// come through.
//
// Main thread only; null inputs count as not held.
#pragma once

#include <cstdint>
#include <string>

#include "engine/objects/CarCommand.h"

namespace Trov {
class GUIMenu;
struct InputValue;
}  // namespace Trov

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
  // What a peer is told of the car's steps: the gear steps up and down the
  // car took in this level so far (handed over to it; each count goes on
  // from 0 after 255), so the peer's copy takes the gear the car took; and
  // whether the reset key is held this tick.
  struct PeerSteps {
    std::uint8_t gearUps = 0;
    std::uint8_t gearDowns = 0;
    bool resetHeld = false;
  };

  // Whether the player's car takes no commands: the race's menu
  // (INGAME_MENU) exists and is not in front, so a pause or results menu
  // covers the race; never in a LAN game, where the race goes on.
  static bool blockedBehindMenu(const Trov::GUIMenu* raceMenu, bool lanGame);

  // A car-action key went down: the reset input asks for a reset, the gear
  // inputs for one gear up or down. With the automatic reverse the car is
  // never shifted by hand into or out of reverse (`gear` is the car's gear
  // now, reverse negative). Other names ask for nothing.
  void act(const std::wstring& input, int gear, bool autoReverse);
  // One gear up (> 0) or down (< 0); the last request before the drive
  // counts (a key pressed twice is one step).
  void requestGear(int step) { m_gearStep = step > 0 ? 1 : step < 0 ? -1 : 0; }
  void requestReset() { m_reset = true; }
  // A new race starts without a pending gear step.
  void dropGearRequest() { m_gearStep = 0; }
  // A new level's inputs start digital, its counts of gear steps at 0.
  void startLevel() {
    m_analogSteering = m_analogThrottle = false;
    m_gearUps = m_gearDowns = 0;
  }

  // This tick's command: the held inputs (none while blocked) and
  // reverseMode as given, no steps. steps, when given, receives what a peer
  // is told (the reset key not held while blocked).
  Trov::CarCommand take(const Inputs& inputs, bool blocked, bool reverseMode, PeerSteps* steps = nullptr);
  // The pending gear step and reset go into the command the car drives by
  // now and are done; the gear step counts as taken.
  void handOverSteps(Trov::CarCommand& command);

 private:
  int m_gearStep = 0;
  bool m_reset = false;
  std::uint8_t m_gearUps = 0;
  std::uint8_t m_gearDowns = 0;
  bool m_analogSteering = false;
  bool m_analogThrottle = false;
};
