#include "app/WinMain.h"

#include <omp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/input/DInputInitParams.h"
#include "engine/physics/PhysXInitParams.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "platform/win32/com.h"
#include "platform/win32/files.h"

namespace {

// The display mode used when "config.cfg" cannot be read.
constexpr UINT kDefaultWidth = 1024;
constexpr UINT kDefaultHeight = 768;
constexpr UINT kDefaultRefreshRate = 75;

// Input and physics settings the game always runs with.
constexpr std::int32_t kPollRateMs = 10;
constexpr std::uint32_t kKeyRepeatDelayMs = 500;
constexpr std::uint32_t kKeyRepeatIntervalMs = 50;

// The display went away under the game (a logout, a closed remote display):
// the window layer ends the process right after this, without the game's
// teardown, which would wait on the dead display. The player's files are as
// last saved, each whole (they are written whole or not at all).
void onDisplayLost() {
  gameLogLine(100, Trov::LOG_TYPE_ERROR,
              L"WinMain: the display is gone; the game ends at once (the player's files as last saved)");
  Trov::flushPendingLogs();
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int) {
  Trov::MyLogger& log = Trov::MyLogger::getInstance();
  TROV_LOG(log, 100, Trov::LOG_TYPE_INFO, L"WinMain" << std::endl);
  log.beginBlock();

  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  int result = -1;
  win32::setDisplayLostHandler(&onDisplayLost);

  engine.parseCommandLine(lpCmdLine != nullptr ? lpCmdLine : "");

  // A save cut short (the program killed while writing) left its temporary
  // file beside the player's files. Removing a player's file is said in the
  // game's own log, whatever the log switches.
  if (const int removed = win32::removeSaveLeftovers(L"."); removed > 0)
    gameLogLine(50, Trov::LOG_TYPE_INFO, L"WinMain: " + std::to_wstring(removed) + L" unfinished save file(s) removed");

  if (engine.getShowVideo()) {
    CoInitialize(nullptr);
    playVideo(L"intro.wmv");
  }

  omp_set_num_threads(4);

  Trov::GOBManager& archives = Trov::GOBManager::getInstance();
  Trov::GOBFile* base = new Trov::GOBFile(L"BASEGOB", L"tolvo_demo.gob", 0);
  archives.addGOBFile(base);
  archives.createDefaultOrder(1);
  // The effect cache is written to the disk while the game runs: its files
  // are looked up there first, and in the archive only when it ships some
  // (so a cache file not made yet is no error of the archive's).
  Trov::GOBOrder& effectCache = archives.createOrder(L"FXCache", 0);
  std::vector<std::wstring> shipped;
  if (base->listFiles(L"FXCache\\", shipped) == 0) effectCache.setSources({nullptr});

  engine.setUserGlobals(new MyGlobals);
  engine.getWindow().setInstance(hInstance);

  if (!engine.load(L"config.cfg")) {
    Trov::D3DInitParams& display = engine.getD3DInitParams();
    display.m_displayMode.Width = kDefaultWidth;
    display.m_displayMode.Height = kDefaultHeight;
    display.m_displayMode.RefreshRate = kDefaultRefreshRate;
    display.m_presentParams.Windowed = FALSE;
  }

  engine.getWindow().setTitle(L"Tolvo", true);

  engine.getPhysXInitParams().m_initPhysX = true;
  Trov::DInputInitParams& input = engine.getDInputInitParams();
  input.bufferedKeyboard = true;
  input.bufferedMouse = true;
  input.mousePollRate = kPollRateMs;
  input.keyboardPollRate = kPollRateMs;
  input.repeatDelay = kKeyRepeatDelayMs;
  input.repeatInterval = kKeyRepeatIntervalMs;

  if (engine.init()) {
    if (win32::quitAsked()) {
      // Asked to end during the intro or the engine's start: the game and its
      // menu world are not made at all, and the main loop takes the quit.
      gameLogLine(75, Trov::LOG_TYPE_INFO, L"WinMain: the program is closing; the game is not started");
      result = engine.run();
    } else {
      Tolvo game;
      result = engine.run();
    }
  }

  log.endBlock();
  TROV_LOG(log, 100, Trov::LOG_TYPE_INFO, L"WinMain" << L"\t EXIT !!!" << std::endl);
  engine.save(L"config.cfg");
  return result;
}
