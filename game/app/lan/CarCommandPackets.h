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
// one counts as 0; gear counts that jump further than any gearbox reaches
// leave at most kMaxWaitingGearSteps steps waiting.
#pragma once

#include <cstdint>
#include <string>

#include "engine/objects/CarCommand.h"
#include "engine/physics/NxVehicleDesc.h"
#include "game/app/race/PlayerCarCommand.h"
#include "game/net/GamePakets.h"

namespace lan {

// The command a peer's packet gives its car: steering and throttle through
// controlValue, the analog, hand brake, boost and automatic reverse flags,
// the reset byte; no gear step (one packet does not tell it:
// RemoteCarCommand does).
Trov::CarCommand carCommandOf(const CarSteuerDatenpaket& control);

// The most gear steps a copy of a car keeps waiting: the longest way
// through a gearbox, from reverse to its highest forward gear. A step
// beyond it would only push against the gearbox's end, so a peer's count
// that jumps (a hostile 255) shifts its copy for at most this many
// physics steps.
constexpr int kMaxWaitingGearSteps = Trov::NxVehicleGearDesc::kMaxForwardGears + 1;

// A peer's car as its packets drive it: the command of its last packet,
// kept for every physics step until the next packet. The gear bytes count
// the steps up and down the peer's car took (0 at a level's start, on from
// 0 after 255): each packet's counts, less the last packet's (the uint8
// difference), are that many steps the car took since, also several in one
// packet or in packets that come before one take. The steps wait (ups and
// downs netted, at most kMaxWaitingGearSteps either way) and each take
// hands on one of them, as the car takes one gear step per physics step,
// until none waits. The reset byte tells whether the peer holds its key,
// so a reset acts once per press; it waits for the next take as well.
class RemoteCarCommand {
 public:
  // The car's next packet.
  void store(const CarSteuerDatenpaket& control);
  // The command for the next step: the held controls, one waiting gear step
  // and the waiting reset, which go with it.
  Trov::CarCommand take();
  // The peer is gone: the car lets go (no throttle, no steering, no steps).
  void letGo() { *this = RemoteCarCommand(); }

 private:
  Trov::CarCommand m_command = carCommandOf(CarSteuerDatenpaket());
  // The gear steps waiting: up (> 0) or down (< 0).
  int m_gearSteps = 0;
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
