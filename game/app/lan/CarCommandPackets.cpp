/*
 * Turns received car control packets into drive commands and the player's own command into a
 * packet. On the receiving side, store folds each packet into the kept command and take hands it
 * out once per physics step, so packets and steps may come at different rates.
 */
#include "game/app/lan/CarCommandPackets.h"

#include <algorithm>

#include "game/app/lan/LanLogic.h"

namespace lan {

Trov::CarCommand carCommandOf(const CarSteuerDatenpaket& control) {
  Trov::CarCommand command;
  command.steering = controlValue(control.m_lenkung);
  command.throttle = controlValue(control.m_gas);
  command.analogSteering = control.m_lenkungAnalog != 0;
  command.analogThrottle = control.m_gasAnalog != 0;
  command.handbrake = control.m_handbremse != 0;
  command.boost = control.m_boost != 0;
  command.reset = control.m_aufstellen != 0;
  command.reverseMode = control.m_rueckwaertsAutomatik != 0;
  return command;
}

void RemoteCarCommand::store(const CarSteuerDatenpaket& control) {
  const bool reset = control.m_aufstellen != 0;
  Trov::CarCommand next = carCommandOf(control);
  // The steps the car took since the last packet; a step up and one down
  // leave the gear where it was.
  const int ups = static_cast<std::uint8_t>(control.m_gangHoch - m_gearUps);
  // The subtraction is done in int; the cast back to eight bits makes a wrapped count right: from
  // 254 to 1 gives -253, which becomes 3 steps.
  const int downs = static_cast<std::uint8_t>(control.m_gangRunter - m_gearDowns);
  m_gearSteps = std::clamp(m_gearSteps + ups - downs, -kMaxWaitingGearSteps, kMaxWaitingGearSteps);
  // Needs the old m_command and m_resetHeld, so it runs before both are overwritten; a press not
  // yet taken survives a later packet with the key up.
  next.reset = m_command.reset || (reset && !m_resetHeld);
  m_command = next;
  m_gearUps = control.m_gangHoch;
  m_gearDowns = control.m_gangRunter;
  m_resetHeld = reset;
}

Trov::CarCommand RemoteCarCommand::take() {
  Trov::CarCommand command = m_command;
  command.gearStep = m_gearSteps > 0 ? 1 : m_gearSteps < 0 ? -1 : 0;
  // Three waiting steps thus go out as 1, 1, 1, then 0.
  m_gearSteps -= command.gearStep;
  m_command = command.held();
  return command;
}

CarSteuerDatenpaket carControlOf(const Trov::CarCommand& command, const PlayerCarCommand::PeerSteps& steps,
                                 const std::wstring& carName, double boostValue) {
  CarSteuerDatenpaket control;
  // Running counts, not command.gearStep: the next packet's difference still includes the steps of
  // one that never arrived.
  control.m_gangHoch = steps.gearUps;
  control.m_gangRunter = steps.gearDowns;
  control.m_boost = command.boost ? 1 : 0;
  control.m_aufstellen = steps.resetHeld ? 1 : 0;
  control.m_handbremse = command.handbrake ? 1 : 0;
  control.m_rueckwaertsAutomatik = command.reverseMode ? 1 : 0;
  control.m_gas = command.throttle;
  control.m_lenkung = command.steering;
  control.m_gasAnalog = command.analogThrottle ? 1 : 0;
  control.m_lenkungAnalog = command.analogSteering ? 1 : 0;
  control.m_carName.set(carName);
  control.m_boostValue = boostValue;
  return control;
}

}  // namespace lan
