/*
 * Moves a level load forward without ever blocking: a step that has to wait returns, and the next
 * call resumes from the stored load status. That status and the race's data stay behind
 * LevelLoadSteps, while the two seed functions stand apart from it.
 */
#include "game/app/LevelLoader.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <random>

void runLevelLoader(LevelLoadSteps& steps) {
  steps.holdCountdown();

  if (steps.loadStatus() == LOAD_START) {
    steps.resetLevelState();
    if (steps.isMultiplayer()) {
      // Waiting here leaves the status at LOAD_START, so resetLevelState runs again on each call
      // until the players are settled.
      if (steps.isHost() && !steps.racePlayersSettled()) return;
      steps.setLoadStatus(LOAD_INIT);
    } else {
      steps.setLoadStatus(LOAD_LOADING);
    }
  }

  if (steps.loadStatus() == LOAD_INIT) {
    if (steps.isHost()) {
      steps.sendStartParams();
    } else {
      if (!steps.startParamsReceived()) return;
      if (!steps.takeStartParams()) return;
    }
    steps.sendOwnCarChoice();
    steps.setLoadStatus(LOAD_POST_INIT);
  }

  if (steps.loadStatus() == LOAD_POST_INIT) {
    if (steps.isMultiplayer() && !steps.allCarChoicesPresent()) return;
    steps.setLoadStatus(LOAD_LOADING);
  }

  if (steps.loadStatus() == LOAD_LOADING) {
    // Returns before the status is written, since LOAD_FINISHED would overwrite the fallback's
    // restart.
    if (!steps.loadLevel()) return;
    steps.setLoadStatus(LOAD_FINISHED);
  }

  if (steps.loadStatus() == LOAD_FINISHED) {
    if (steps.isMultiplayer()) {
      if (steps.isHost()) {
        if (!steps.allClientsLoaded()) return;
        if (!steps.allClientsStarted()) {
          // Unsigned difference: the tick count may wrap.
          if (steps.now() - steps.lastStartSend() > LevelLoadSteps::kStartResendMs) {
            // Last send 4294967290 and now 100 differ by 106, so it sends.
            steps.sendStart();
            steps.setLastStartSend(steps.now());
          }
          return;
        }
      } else if (!steps.startReceived()) {
        return;
      }
    }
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
  // "4294967296" fails as out of range, "12x" because parsing stops before the end.
  if (error != std::errc() || at != end) return false;
  seed = value;
  return true;
}
