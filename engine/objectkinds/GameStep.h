// The game clock's step of the current frame, as the object kinds read it
// (clouds turn and trees sway with it). The engine object hands in its
// clock; without one the step is 0 and nothing moves. Main thread only.
#pragma once

#include <functional>

namespace Trov {

using GameStepSource = std::function<double()>;

void setGameStepSource(GameStepSource source);
// The step in seconds; 0 without a source.
double currentGameStep();

}  // namespace Trov
