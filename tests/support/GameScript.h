// GameScript: the steps a game test takes while the program entry runs the
// game, one step per update tick (the game polls the devices in the next
// tick). A step returns true to go on with the next one; steps are added
// before the program starts. When the steps have not ended within the limit,
// which only a hang reaches (HangLimit.h), the program ends with 99
// (timedOut is set); as soon as a step sets
// `failed`, it ends with 98. Test classes derive from it and add their own
// kinds of steps. Main thread only (the update signal's thread).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/trov/TrovEngine.h"
#include "platform/sigslot/sigslot.h"
#include "platform/win32/win32.h"
#include "tests/support/HangLimit.h"

namespace testsupport {

class GameScript : public sigslot::has_slots<> {
 public:
  using Step = std::function<bool()>;  // true: go on with the next step

  explicit GameScript(Trov::TrovEngine& engine) : m_engine(engine), m_limitMs(scriptLimitMs()) {
    engine.updateSignal.connect(this, &GameScript::onUpdate);
  }
  void add(Step step) { m_steps.push_back(std::move(step)); }
  // Waits that many ticks.
  void wait(int ticks) {
    auto left = std::make_shared<int>(ticks);
    add([left] { return --*left <= 0; });
  }

  bool timedOut = false;
  std::string failed;

 protected:
  Trov::TrovEngine& m_engine;

 private:
  void onUpdate() {
    const DWORD now = GetTickCount();
    if (m_ticks++ == 0) m_start = now;
    if (now - m_start > m_limitMs) {
      timedOut = true;
      m_engine.quit(99);
      return;
    }
    if (!failed.empty()) {
      m_engine.quit(98);
      return;
    }
    if (m_next < m_steps.size() && m_steps[m_next]()) ++m_next;
  }

  DWORD m_limitMs;
  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  int m_ticks = 0;
  DWORD m_start = 0;
};

}  // namespace testsupport
