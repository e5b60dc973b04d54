// TickTimes: the game's clock as one tick sees it: the steps of game and
// real time this tick takes, and the game time the physics owes or has in
// flight. The tick (TolvoTick.cpp) sets and reads it. A frame hands the
// physics its game time, at most 0.075 s of it (a slow frame loses the
// rest); the world moves on in whole steps of the physics scene's fixed
// length, the part of a step left over waiting for the next frame. The
// race clock and the lap times move on by the steps whose results came, so
// they keep to the world whatever the frame rate. A plain value; main
// thread only.
#pragma once

struct TickTimes {
  // This tick's step of game time and of real time, each held to a
  // second.
  float dt = 0.0f;
  float realDt = 0.0f;
  // Game time not yet handed to the physics.
  double physicsTime = 0.0;
  // Game time handed to the physics and not yet a whole step.
  double stepCarry = 0.0;
  // Game time of the physics steps started and not yet fetched (0: none
  // pending), and of those fetched at this tick's start.
  double stepsInFlight = 0.0;
  double raceStep = 0.0;
  // The world was moved outside the physics (a car put back, a peer's
  // state): the next tick starts a step and takes the cars' poses.
  bool physicsDirty = false;
};
