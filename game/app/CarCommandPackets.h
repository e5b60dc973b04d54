// The car command on the LAN: a peer's car control packet (CarSteuerDatenpaket)
// read into a Trov::CarCommand, and the packet the player's car sends made
// from the player's command. The packet's wire layout stays as it is.
//
// Plain functions on plain values; any thread. A packet's values are a
// peer's word: steering and throttle outside -1 .. 1 are clamped and a
// non-finite one counts as 0.
#pragma once

#include <string>

#include "engine/objects/CarCommand.h"
#include "game/app/PlayerCarCommand.h"
#include "game/net/GamePakets.h"

namespace lan {

// The command a peer's packet gives its car: steering and throttle through
// controlValue, the analog, hand brake and boost flags, the reset byte, one
// gear step (up, down, or none when both or neither byte is set); no
// automatic reverse (the packet does not carry it).
Trov::CarCommand carCommandOf(const CarSteuerDatenpaket& control);

// The packet the player's car sends for its command: steering, throttle
// (the boost's factor included), the analog, hand brake and boost flags;
// the gear and reset bytes tell which of those keys are held; the car's
// name and the boost bar's value.
CarSteuerDatenpaket carControlOf(const Trov::CarCommand& command, const PlayerCarCommand::HeldKeys& keys,
                                 const std::wstring& carName, double boostValue);

}  // namespace lan
