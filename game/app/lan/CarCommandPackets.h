// The car command on the LAN: a peer's car control packet (CarSteuerDatenpaket)
// read into a Trov::CarCommand, the command a peer's car drives by from its
// packets until the next comes (RemoteCarCommand), and the packet the
// player's car sends made from the player's command. Every copy of a car
// takes the gear steps the car took on its player's machine (the packet
// counts them) and drives with the automatic reverse as that car does, so
// one rule decides the gear for every copy.
//
// Plain functions and values; any thread. A packet's values are a peer's
// word: steering and throttle outside -1 .. 1 are clamped and a non-finite
// one counts as 0.
#pragma once

#include <cstdint>
#include <string>

#include "engine/objects/CarCommand.h"
#include "game/app/race/PlayerCarCommand.h"
#include "game/net/GamePakets.h"

namespace lan {

// The command a peer's packet gives its car: steering and throttle through
// controlValue, the analog, hand brake, boost and automatic reverse flags,
// the reset byte; no gear step (one packet does not tell it:
// RemoteCarCommand does).
Trov::CarCommand carCommandOf(const CarSteuerDatenpaket& control);

// A peer's car as its packets drive it: the command of its last packet,
// kept for every physics step until the next packet. A gear byte that
// counts on from the last packet's (0 at a level's start) is a gear step
// the peer's car took; the reset byte tells whether the peer holds its key,
// so a reset acts once per press. A step leaves it waiting (a gear step
// replaces one still waiting), and the next take hands it over.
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
  std::uint8_t m_gearUps = 0;
  std::uint8_t m_gearDowns = 0;
  bool m_resetHeld = false;
};

// The packet the player's car sends for its command: steering, throttle
// (as the player gives it: the receiver boosts it by the car's bar as the
// sender's car does), the analog, hand brake, boost and automatic reverse
// flags; the gear steps the car took and the reset key held; the car's
// name and the boost bar's value.
CarSteuerDatenpaket carControlOf(const Trov::CarCommand& command, const PlayerCarCommand::PeerSteps& steps,
                                 const std::wstring& carName, double boostValue);

}  // namespace lan
