/*
 * Keeps two kinds of input apart: held inputs are sampled afresh by each take, while gear and
 * reset requests wait in members until handOverSteps writes them into a command and clears them.
 * The handover also advances the gear counters that take reports to a peer.
 */
#include "game/app/race/PlayerCarCommand.h"

#include <algorithm>

#include "engine/gui/GUIMenu.h"
#include "engine/input/Input.h"
#include "game/app/base/GameIds.h"

namespace {

bool playerInputHeld(const Trov::InputValue* value) { return value != nullptr && value->isActive(); }

}  // namespace

bool PlayerCarCommand::blockedBehindMenu(const Trov::GUIMenu* raceMenu, bool lanGame) {
  return raceMenu != nullptr && !raceMenu->isActive() && !lanGame;
}

void PlayerCarCommand::act(const std::wstring& input, int gear, bool autoReverse) {
  if (input == GameIds::kInputReset) {
    requestReset();
  } else if (input == GameIds::kInputGearUp) {
    // With automatic reverse, a step down from gear 1 to 0 passes but one from 0 is ignored, and
    // so is a step up from -1.
    if (!autoReverse || gear >= 0) requestGear(1);
  } else if (input == GameIds::kInputGearDown) {
    if (!autoReverse || gear > 0) requestGear(-1);
  }
}

void PlayerCarCommand::handOverSteps(Trov::CarCommand& command) {
  command.gearStep = m_gearStep;
  command.reset = m_reset;
  if (m_gearStep > 0) ++m_gearUps;
  if (m_gearStep < 0) ++m_gearDowns;
  m_gearStep = 0;
  m_reset = false;
}

Trov::CarCommand PlayerCarCommand::take(const Inputs& inputs, bool blocked, bool reverseMode, PeerSteps* steps) {
  Trov::CarCommand command;
  float steering = 0.0f, throttle = 0.0f;
  if (!blocked) {
    if (playerInputHeld(inputs.left)) {
      steering += static_cast<float>(inputs.left->value);
      m_analogSteering = inputs.left->analog;
    }
    // Opposite inputs subtract: left at 1.0 and right at 0.25 give 0.75. With both held the right
    // input's analog flag stays, as it is read last.
    if (playerInputHeld(inputs.right)) {
      steering -= static_cast<float>(inputs.right->value);
      m_analogSteering = inputs.right->analog;
    }
    if (playerInputHeld(inputs.brake)) {
      throttle -= static_cast<float>(inputs.brake->value);
      m_analogThrottle = inputs.brake->analog;
    }
    if (playerInputHeld(inputs.throttle)) {
      throttle += static_cast<float>(inputs.throttle->value);
      m_analogThrottle = inputs.throttle->analog;
    }
  }
  command.steering = std::clamp(steering, -1.0f, 1.0f);
  command.throttle = std::clamp(throttle, -1.0f, 1.0f);
  command.analogSteering = m_analogSteering;
  command.analogThrottle = m_analogThrottle;
  command.handbrake = !blocked && playerInputHeld(inputs.handbrake);
  command.boost = !blocked && playerInputHeld(inputs.boost);
  command.reverseMode = reverseMode;
  if (steps != nullptr) {
    // These counts move only at the handover, so a step still pending is not in them yet.
    steps->gearUps = m_gearUps;
    steps->gearDowns = m_gearDowns;
    steps->resetHeld = !blocked && playerInputHeld(inputs.reset);
  }
  return command;
}
