/*
 * Moves a level load forward by one call's worth and supplies the random seeds, drawn fresh or
 * parsed from text. The load status lives in the steps object and is read anew before each block,
 * so a status set by one block can be handled by the next in the same call. A waiting gate leaves
 * the status unchanged, and the next call resumes there.
 */
#include "game/app/base/LevelLoader.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <random>

LoadOutcome runLevelLoader(LevelLoadSteps& steps, LevelLoadGate& gate) {
  steps.holdCountdown();

  // The gate's last answer: anything but GoOn stops this call.
  GateAnswer said = GateAnswer::GoOn;
  const auto passes = [&gate, &said](LoadStage stage) {
    said = gate.answer(stage);
    return said == GateAnswer::GoOn;
  };
  const auto stopped = [&said] { return said == GateAnswer::EndLoad ? LoadOutcome::Ended : LoadOutcome::GoesOn; };

  if (steps.loadStatus() == LOAD_START) {
    // Runs again at each call while the gate waits at Begin, since the status is still LOAD_START.
    steps.resetLevelState();
    if (!passes(LoadStage::Begin)) return stopped();
    steps.setLoadStatus(gate.agreesFirst() ? LOAD_INIT : LOAD_LOADING);
  }

  if (steps.loadStatus() == LOAD_INIT) {
    if (!passes(LoadStage::Agree)) return stopped();
    steps.setLoadStatus(LOAD_POST_INIT);
  }

  if (steps.loadStatus() == LOAD_POST_INIT) {
    if (!passes(LoadStage::CarChoices)) return stopped();
    steps.setLoadStatus(LOAD_LOADING);
  }

  if (steps.loadStatus() == LOAD_LOADING) {
    if (!steps.loadLevel()) return LoadOutcome::GoesOn;
    gate.onLevelLoaded();
    steps.setLoadStatus(LOAD_FINISHED);
  }

  if (steps.loadStatus() == LOAD_FINISHED) {
    if (!passes(LoadStage::Go)) return stopped();
    steps.release();
  }
  return LoadOutcome::GoesOn;
}

std::uint32_t drawLevelSeed() {
  std::random_device device;
  const auto clock = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Folds the clock's upper half in, so all 64 bits affect the seed.
  return device() ^ static_cast<std::uint32_t>(clock) ^ static_cast<std::uint32_t>(clock >> 32);
}

bool readLevelSeed(const char* text, std::uint32_t& seed) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  const char* end = text + std::strlen(text);
  std::uint32_t value = 0;
  const auto [at, error] = std::from_chars(text, end, value);
  // "12a" stops before the end and 4294967296 is out of range; both leave the seed untouched.
  if (error != std::errc() || at != end) return false;
  seed = value;
  return true;
}
