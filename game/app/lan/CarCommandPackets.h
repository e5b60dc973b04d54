// The car command on the LAN: a peer's car control packet (CarSteuerDatenpaket)
// read into a Trov::CarCommand, the command a peer's car drives by from its
// packets until the next comes (RemoteCarCommand), and the packet the
// player's car sends made from the player's command. The packet's wire
// layout stays as it is.
//
// Plain functions and values; any thread. A packet's values are a peer's
// word: steering and throttle outside -1 .. 1 are clamped and a non-finite
// one counts as 0.
#pragma once

#include <string>

#include "engine/objects/CarCommand.h"
#include "game/app/race/PlayerCarCommand.h"
#include "game/net/GamePakets.h"

namespace lan {

// The command a peer's packet gives its car: steering and throttle through
// controlValue, the analog, hand brake and boost flags, the reset byte, one
// gear step (up, down, or none when both or neither byte is set); no
// automatic reverse (the packet does not carry it).
Trov::CarCommand carCommandOf(const CarSteuerDatenpaket& control);

// A peer's car as its packets drive it: the command of its last packet,
// kept for every physics step until the next packet. The gear and reset
// bytes tell which keys the peer holds, so a gear step or a reset acts once
// per press: a packet that shows its key go down leaves the step waiting
// (a gear step replaces one still waiting), and the next take hands it over.
class RemoteCarCommand {
 public:
  // The car's next packet.
  void store(const CarSteuerDatenpaket& control);
  // The command for the next step: the held controls and the steps waiting,
  // which go with it.
  Trov::CarCommand take();
  // The peer is gone: the car lets go (no throttle, no steering, no steps).
  void letGo() { *this = RemoteCarCommand(); }

 private:
  Trov::CarCommand m_command = carCommandOf(CarSteuerDatenpaket());
  bool m_gearUpHeld = false;
  bool m_gearDownHeld = false;
  bool m_resetHeld = false;
};

// The packet the player's car sends for its command: steering, throttle
// (as the player gives it: the receiver boosts it by the car's bar as the
// sender's car does), the analog, hand brake and boost flags; the gear and
// reset bytes tell which of those keys are held; the car's name and the
// boost bar's value.
CarSteuerDatenpaket carControlOf(const Trov::CarCommand& command, const PlayerCarCommand::HeldKeys& keys,
                                 const std::wstring& carName, double boostValue);

}  // namespace lan
