// TickTimes: the game's clock as one tick sees it: the steps of game and
// real time this tick takes, and the game time the physics owes or has in
// flight. The tick (TolvoTick.cpp) sets and reads it; a physics step takes
// the time owed up to its length, and the race clock and the lap times move
// on by the steps whose results came, so they keep to the world also when a
// slow frame's step is cut short. A plain value; main thread only.
#pragma once

struct TickTimes {
  // This tick's step of game time and of real time, each held to a
  // second.
  float dt = 0.0f;
  float realDt = 0.0f;
  // Game time not yet handed to a physics step.
  double physicsTime = 0.0;
  // Game time of the physics steps started and not yet fetched, and of
  // those fetched in this tick.
  double stepsInFlight = 0.0;
  double raceStep = 0.0;
  // The world was moved outside the physics (a car put back, a peer's
  // state): the next tick starts a step and takes the cars' poses.
  bool physicsDirty = false;
};
