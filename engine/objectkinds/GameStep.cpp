/*
 * Holds one process-wide step source, called anew on every read; an empty source gives 0.
 */
#include "engine/objectkinds/GameStep.h"

#include <utility>

namespace Trov {

namespace {

GameStepSource& source() {
  static GameStepSource clock;
  return clock;
}

}  // namespace

void setGameStepSource(GameStepSource clock) { source() = std::move(clock); }

double currentGameStep() { return source() ? source()() : 0.0; }

}  // namespace Trov
