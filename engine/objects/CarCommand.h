// CarCommand: what a driver asks of its car for one tick.
//
// Every driver gives its car one of these: the player's keys and controllers
// (the game's player command), the computer driver (CarObjekt::aiCommand) and
// a peer's car control packet in a LAN game. The car takes it through
// CarObjekt::drive, once per physics step: the reset, the gear step, the
// boost, then steering, pedals and hand brake on the vehicle, with the driver
// figure's steering look.
//
// Two kinds of values: the held ones (steering, throttle, their analog
// flags, hand brake, automatic reverse, boost) that a driver gives again on
// every tick, and the steps (gear step, reset) that act once. held() gives a
// command without its steps, for a driver that repeats a command.
//
// Steering runs from -1 (right) to 1 (left), throttle from -1 (brake or
// reverse) to 1 (full throttle); the boost, while the car's boost bar holds
// some, scales the throttle beyond 1. The vehicle clamps the steering and
// ignores a non-finite value.
//
// DriveStep tells drive the step it drives: its game time (the boost bar
// drains and fills by it) and whether the car waits for the start (it then
// drives the released command; its steps still act).
// Plain values; any thread.
#pragma once

namespace Trov {

struct CarCommand {
  float steering = 0.0f;
  float throttle = 0.0f;
  // An analog steering value sets the wheel at once; a digital one turns it
  // a step per tick. The throttle's flag travels along (the pedals take the
  // value as it comes, see NxVehicle::control).
  bool analogSteering = true;
  bool analogThrottle = true;
  bool handbrake = false;
  // The automatic reverse gear: braking at standstill drives backwards.
  bool reverseMode = false;
  // The boost key is held.
  bool boost = false;
  // One gear up (+1), down (-1) or none (0).
  int gearStep = 0;
  // Put the car back on the road.
  bool reset = false;

  // No throttle, no steering, the hand brake on: a car waiting for the start
  // or without a driver.
  static CarCommand released() {
    CarCommand command;
    command.handbrake = true;
    return command;
  }

  // The same command without its steps.
  CarCommand held() const {
    CarCommand command = *this;
    command.gearStep = 0;
    command.reset = false;
    return command;
  }
};

// The physics step a command drives (see above).
struct DriveStep {
  double seconds = 0.0;
  bool waiting = false;
};

}  // namespace Trov
