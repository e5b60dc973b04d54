#include "game/app/base/LevelLoader.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <random>

void runLevelLoader(LevelLoadSteps& steps, LevelLoadGate& gate) {
  steps.holdCountdown();

  if (steps.loadStatus() == LOAD_START) {
    steps.resetLevelState();
    if (!gate.mayContinue(LoadStage::Begin)) return;
    steps.setLoadStatus(gate.agreesFirst() ? LOAD_INIT : LOAD_LOADING);
  }

  if (steps.loadStatus() == LOAD_INIT) {
    if (!gate.mayContinue(LoadStage::Agree)) return;
    steps.setLoadStatus(LOAD_POST_INIT);
  }

  if (steps.loadStatus() == LOAD_POST_INIT) {
    if (!gate.mayContinue(LoadStage::CarChoices)) return;
    steps.setLoadStatus(LOAD_LOADING);
  }

  if (steps.loadStatus() == LOAD_LOADING) {
    if (!steps.loadLevel()) return;
    gate.onLevelLoaded();
    steps.setLoadStatus(LOAD_FINISHED);
  }

  if (steps.loadStatus() == LOAD_FINISHED) {
    if (!gate.mayContinue(LoadStage::Go)) return;
    steps.release();
  }
}

std::uint32_t drawLevelSeed() {
  std::random_device device;
  const auto clock = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return device() ^ static_cast<std::uint32_t>(clock) ^ static_cast<std::uint32_t>(clock >> 32);
}

bool readLevelSeed(const char* text, std::uint32_t& seed) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  const char* end = text + std::strlen(text);
  std::uint32_t value = 0;
  const auto [at, error] = std::from_chars(text, end, value);
  if (error != std::errc() || at != end) return false;
  seed = value;
  return true;
}
