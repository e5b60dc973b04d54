/*
 * Translates car controls between the LAN packet, which carries switches as 0 or 1, and the
 * command struct, one function for each direction. The two are not exact inverses, because gear
 * and reset flags are packed from the held keys.
 */
#include "game/app/CarCommandPackets.h"

#include "game/app/LanLogic.h"

namespace lan {

Trov::CarCommand carCommandOf(const CarSteuerDatenpaket& control) {
  Trov::CarCommand command;
  command.steering = controlValue(control.m_lenkung);
  command.throttle = controlValue(control.m_gas);
  command.analogSteering = control.m_lenkungAnalog != 0;
  command.analogThrottle = control.m_gasAnalog != 0;
  command.handbrake = control.m_handbremse != 0;
  command.boost = control.m_boost != 0;
  // Both gear flags together cancel out: 1 - 1 gives 0, no shift.
  command.gearStep = (control.m_gangHoch != 0 ? 1 : 0) - (control.m_gangRunter != 0 ? 1 : 0);
  command.reset = control.m_aufstellen != 0;
  command.reverseMode = false;
  return command;
}

CarSteuerDatenpaket carControlOf(const Trov::CarCommand& command, const PlayerCarCommand::HeldKeys& keys,
                                 const std::wstring& carName, double boostValue) {
  CarSteuerDatenpaket control;
  // The command's own gearStep, reset and reverseMode are not read here, so a change to them alone
  // never reaches the packet.
  control.m_gangHoch = keys.gearUp ? 1 : 0;
  control.m_gangRunter = keys.gearDown ? 1 : 0;
  control.m_boost = command.boost ? 1 : 0;
  control.m_aufstellen = keys.reset ? 1 : 0;
  control.m_handbremse = command.handbrake ? 1 : 0;
  control.m_gas = command.throttle;
  control.m_lenkung = command.steering;
  control.m_gasAnalog = command.analogThrottle ? 1 : 0;
  control.m_lenkungAnalog = command.analogSteering ? 1 : 0;
  control.m_carName.set(carName);
  control.m_boostValue = boostValue;
  return control;
}

}  // namespace lan
