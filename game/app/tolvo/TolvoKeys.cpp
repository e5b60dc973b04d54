// The keyboard's single presses: the developer tools (DevTools.h) take them
// first, then every player's keys (pause, cameras, HUD, map, screenshot).
#include "engine/core/PerfTimer.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "engine/render/RenderManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/dev/DevTools.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/menus/ControlsScreen.h"
#include "game/app/race/MiniMap.h"
#include "game/app/race/RaceCameras.h"
#include "game/app/tolvo/Tolvo.h"
#include "platform/dinput8/dinput.h"

void Tolvo::onKeyPressed(Trov::KeyState& keys, const unsigned char& key) {
  m_controls->keyPressed(key);
  if (m_devTools->onKeyPressed(keys, key)) return;
  handlePlayerKey(key);
}

// ---------------------------------------------------------------- player keys

void Tolvo::handlePlayerKey(unsigned char key) {
  Trov::PerfTimer& clock = *m_links.clock;
  if (key == DIK_PAUSE && !m_lanLobby->isOpen())
    clock.setPauseSlot(GameIds::kPauseKeySlot, !clock.isPauseSlotSet(GameIds::kPauseKeySlot));
  // The camera keys work while the game runs or is held by the Pause key.
  const bool running = !clock.isPaused() || clock.isPauseSlotSet(GameIds::kPauseKeySlot);
  if (running) {
    switch (key) {
      case DIK_F3:
      case DIK_F2:
        m_raceCameras->stepCameraKey(key == DIK_F3 ? 1 : -1);
        break;
      case DIK_F1:
        m_raceCameras->stepAttachPointKey(-1);
        break;
      case DIK_F4:
        m_raceCameras->stepAttachPointKey(1);
        break;
      default:
        break;
    }
  }
  switch (key) {
    case DIK_F5:
      toggleHud();
      break;
    case DIK_F6:
      m_map->toggle(running && m_hudVisible);
      break;
    case DIK_F7:
      m_devTools->takeScreenshot();
      break;
    case DIK_F9:
      // The chat of a LAN game shows or hides.
      m_lanLobby->toggleChat(!m_lanLobby->chatShown());
      break;
    default:
      break;
  }
}

void Tolvo::toggleHud() {
  Trov::g_renderOverlayPasses = !Trov::g_renderOverlayPasses;
  m_hudVisible = Trov::g_renderOverlayPasses;
  if (Trov::GUIMenu* menu = m_links.menus->findMenu(GameIds::kIngameMenu)) {
    if (m_hudVisible) {
      menu->show(1.0, false);
    } else {
      menu->hide(1.0, false);
    }
  }
}
