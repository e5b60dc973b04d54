// MenuWorldLogic: the throw of a ball in the menu world, without the game.
//
// A ball thrown in the menu world takes the next free ball while fewer than
// kMaxBalls exist, else the oldest one again; its speed grows with the time
// the mouse button was held. The menu world (MenuWorld.h) carries it out.
//
// Plain values and functions; any thread.
#pragma once

#include <cstddef>
#include <vector>

namespace menuworld {

// The most balls in the world at once.
inline constexpr std::size_t kMaxBalls = 11;
// Throwing speed: kThrowSpeed units per second times the seconds the
// button was held, held to kMinHold .. kMaxHold.
inline constexpr float kThrowSpeed = 50.0f;
inline constexpr float kMinHold = 0.3f;
inline constexpr float kMaxHold = 1.0f;

// The speed of a ball thrown on release, from the tick counts (milliseconds)
// of the press and the release; a count that wrapped between them counts
// the time that passed.
float throwSpeed(unsigned long pressTime, unsigned long releaseTime);

// The next ball of a throw, oldest first in balls: while fewer than kMaxBalls
// exist a new one from make() is appended (null when make gives none: no
// throw); otherwise the oldest is moved to the end and reused. The result is
// the last entry.
template <class Ball, class Make>
Ball* nextBall(std::vector<Ball*>& balls, Make&& make) {
  if (balls.size() < kMaxBalls) {
    Ball* ball = make();
    if (ball == nullptr) return nullptr;
    balls.push_back(ball);
    return ball;
  }
  Ball* oldest = balls.front();
  balls.erase(balls.begin());
  balls.push_back(oldest);
  return oldest;
}

}  // namespace menuworld
