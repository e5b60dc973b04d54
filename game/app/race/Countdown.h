// Countdown: one step of the start countdown of a level.
//
// A race counts down its length (3 s) in game time; the menu level counts
// three times as fast and silently. In a race the cue "CountDown" sounds
// whenever the count passes a whole second at or below 2 (so at 2.0 and
// 1.0, not at 3.0), and "CountDown_Start" when it reaches 0, which starts
// the race. The colour saturation follows the count from grey to full
// colour: the fraction 1 - r in the menu level and 1 - r^(1/3) in a race,
// with r = count / length (0 for a length of 0 or less).
//
// Pure computation; any thread.
#pragma once

struct CountdownStep {
  double countdown = 0.0;           // the count after the step, never below 0
  bool countCue = false;            // play "CountDown"
  bool startCue = false;            // play "CountDown_Start"
  bool started = false;             // the count reached 0 in this step
  double saturationFraction = 0.0;  // 0 grey .. 1 full colour
};

// One step of dt seconds from a running count (countdown > 0).
CountdownStep advanceCountdown(double countdown, double length, double dt, bool menuLevel);
