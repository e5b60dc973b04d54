// Helpers of the engine tests: a recorder of the engine's signals and a
// hand-driven clock installed before the engine exists.
#pragma once

#include <vector>

#include "engine/trov/TrovEngine.h"
#include "platform/sigslot/sigslot.h"
#include "platform/win32/clock.h"

namespace enginetest {

// The manual clock every engine test runs on (installed during static
// start-up, before the engine and its clocks exist).
win32::ManualClock& clock();

// Counts the engine's tick signals and records the exit signal.
class Recorder : public sigslot::has_slots<> {
 public:
  explicit Recorder(Trov::TrovEngine& engine) : m_engine(engine) {
    engine.updateSignal.connect(this, &Recorder::onUpdate);
    engine.renderSignal.connect(this, &Recorder::onRender);
    engine.exitSignal.connect(this, &Recorder::onExit);
  }

  void onUpdate() {
    ++updates;
    if (quitOnUpdate) m_engine.quit(quitCode);
  }
  void onRender() { ++renders; }
  void onExit(const unsigned long& code) { exitCodes.push_back(code); }

  int updates = 0;
  int renders = 0;
  bool quitOnUpdate = false;
  int quitCode = 0;
  std::vector<unsigned long> exitCodes;

 private:
  Trov::TrovEngine& m_engine;
};

}  // namespace enginetest
