// The race the program starts at once ("TOLVO_START_RACE"), for tests that
// run the game in a process of their own. startRaceIn readies the process
// for it: the working folder (a copy of the demo data), the variable, the
// scripted input source with no key held; the program entry (WinMain) then
// runs the race on the real clock. startEngineByHand starts the engine as
// the program entry does (without the intro video) for a test that drives
// the game itself, tick by tick on a win32::ManualClock it made before:
// it builds the game (Tolvo) and emits the engine's update and render
// signals. Every tick then takes the physics step the one before started
// (blocking physics), so a run is the same on any machine.
#pragma once

#include <cstdlib>
#include <filesystem>

#include "engine/core/GOBManager.h"
#include "engine/input/DInputInitParams.h"
#include "engine/physics/PhysXInitParams.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/MyGlobals.h"
#include "platform/dinput8/scripted.h"
#include "tests/support/ShaderCache.h"

namespace testsupport {

inline void startRaceIn(const std::filesystem::path& dir) {
  std::filesystem::current_path(dir);
  setenv("TOLVO_START_RACE", "1", 1);
  dinput8::useScriptedInput(true);
  dinput8::scriptedInput().reset();
}

// 0 when the engine started; 2 when "config.cfg" does not load, 3 when the
// engine does not start.
inline int startEngineByHand() {
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  engine.parseCommandLine("-SHOW_VIDEO 0");
  Trov::GOBManager::getInstance().createDefaultOrder(1);
  auto* globals = new MyGlobals;
  engine.setUserGlobals(globals);
  if (!engine.load(L"config.cfg")) return 2;
  engine.getPhysXInitParams().m_initPhysX = true;
  engine.getDInputInitParams().bufferedKeyboard = true;
  useSharedShaderCache();
  if (!engine.init()) return 3;
  globals->setBlockingPhysics(true);
  return 0;
}

}  // namespace testsupport
