#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/AppInfo.h"
#include "engine/core/MyLogger.h"
#include "engine/core/PerfTimer.h"
#include "engine/core/TextManager.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUICheckbox.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/Input.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/NxVehicle.h"
#include "engine/render/RenderManager.h"
#include "engine/sound/PlayingSoundCue.h"
#include "engine/sound/SoundInterface.h"
#include "engine/sound/Soundbank.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/menus/ControlsScreen.h"
#include "game/app/menus/MenuFlowLogic.h"
#include "game/app/menus/MenuWorld.h"
#include "game/app/menus/OptionsScreen.h"
#include "game/app/menus/ProfilesScreen.h"
#include "game/app/menus/ShopScreens.h"
#include "game/app/race/MiniMap.h"
#include "game/app/race/RaceResults.h"
#include "game/app/race/ScreenEffects.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectMenu.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/clock.h"
#include "platform/win32/shell.h"
#include "platform/win32/system.h"

// ------------------------------------------------------------ states and menus

void Tolvo::setGameState(menuflow::GameState state) {
  m_gameState = state;
  if (Trov::RenderManager* render = m_links.renderManager)
    render->setPostEffectParamFloat(GameIds::kGlowParameter, menuflow::glowsInState(state) ? 1.0f : 0.0f);
}

Trov::GUIMenu* Tolvo::switchToMenu(const std::wstring& name) {
  Trov::GUIMenuManager* menus = m_links.menus;
  Trov::GUIMenu* menu = menus->findMenu(name);
  if (menu == nullptr) return nullptr;
  for (Trov::GUIMenu* other : menus->getMenus())
    if (other != menu) other->hide(1.0, true);
  // Showing makes it the active menu and announces the change.
  menu->show(1.0, true);
  return menu;
}

Trov::GUILabel* Tolvo::findLabel(const std::wstring& id) const {
  Trov::GUIWindow* window = m_links.gui->findWindow(id);
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label;
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel();
  return nullptr;
}

void Tolvo::playMenuCue(const wchar_t* cue) {
  if (cue == nullptr) return;
  Trov::Soundbank* bank = m_links.sound->getDefaultSoundbank();
  if (bank == nullptr) return;
  if (Trov::PlayingSoundCue* playing = bank->play2DByName(cue)) playing->release();
}

void Tolvo::showNotice(const std::wstring& text) { m_notice.show(text); }

void Tolvo::showNotice(const std::wstring& text, double seconds, bool lengthFromNowOn) {
  m_notice.show(text, seconds, lengthFromNowOn);
}

void Tolvo::buildOptionsMenu() {
  Trov::GUISystem* gui = m_links.gui;
  // Once, however often a level connects its windows.
  gui->markedWindowChangedSignal.disconnect(this);
  gui->markedWindowChangedSignal.connect(this, &Tolvo::onWindowMarked);
  std::vector<Trov::GUIWindow*> windows;
  gui->getAllWindows(windows);
  for (Trov::GUIWindow* window : windows) {
    // The profile rows answer their own clicks.
    if (m_profileScreen->isRow(window)) continue;
    window->clickedLeftSignal.disconnect(this);
    window->clickedLeftSignal.connect(this, &Tolvo::onButtonClicked);
    m_controls->listenToRightClicks(*window);
  }
  m_controls->setup();
  m_options->setupControls();
}

void Tolvo::onButtonClicked(Trov::GUIWindow& window) { m_buttons.route(window); }

void Tolvo::makeButtons() {
  // One row per id, so only the claim's place matters: the profile rows
  // (windows made at run time) come first.
  m_buttons.add(m_profileScreen->buttons());
  m_buttons.add(m_controls->buttons());
  m_buttons.add(m_options->buttons());
  // The LAN lobby is made and dropped with each LAN game: its router stands
  // in this place while it lives (NetLobby::kButtonPlace), and is asked while
  // the game holds it (not after it was left). It shares no button with the
  // menu flow or the results: their rows call it where a click is its too.
  m_buttons.addPlace(NetLobby::kButtonPlace, [this] { return m_lanLobby != &m_offlineLobby; });
  m_buttons.add(L"Tolvo menu flow", menuFlowButtons());
  m_buttons.add(m_shop->buttons());
  m_buttons.add(L"Tolvo results", resultsButtons());
}

ButtonTable Tolvo::menuFlowButtons() {
  return {
      {GameIds::kUpdatePageButton,
       [this](Trov::GUIWindow&) {
         // The browser shows the program's update page; opening it may fail
         // (no browser, no display), which changes nothing in the game.
         const Trov::AppInfo* info = m_links.engine->getAppInfo();
         if (info == nullptr || info->getUpdatePage().empty()) return;
         const auto opened = reinterpret_cast<std::intptr_t>(
             ShellExecuteW(nullptr, L"open", info->getUpdatePage().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
         if (opened <= 32)
           TROV_LOG(gameLog(), 75, Trov::LOG_TYPE_INFO,
                    L"Tolvo: the update page " << info->getUpdatePage() << L" was not opened (" << opened << L")"
                                               << std::endl);
       }},
      {GameIds::kQuitYesButton, [this](Trov::GUIWindow&) { m_links.engine->quit(0); }},
      {GameIds::kStartButton, [this](Trov::GUIWindow&) { setGameState(menuflow::GameState::ModeChoice); }},
      // The mode, car and track choices: back, continue (a part the player
      // may use), the previous and next entry. In a LAN game there is no way
      // back from the mode and car choices.
      {GameIds::kModeBackButton,
       [this](Trov::GUIWindow&) {
         if (m_lanLobby->isOpen()) return;
         switchToMenu(GameIds::kMainMenu);
         setGameState(menuflow::GameState::MainMenu);
       }},
      {GameIds::kModeContinueButton,
       [this](Trov::GUIWindow&) {
         if (!m_shop->maySelectedBeUsed(GameIds::kModeSelectMenu)) return;
         setGameState(menuflow::GameState::CarChoice);
         switchToMenu(GameIds::kCarMenu);
       }},
      {GameIds::kCarBackButton,
       [this](Trov::GUIWindow&) {
         if (m_lanLobby->isOpen()) return;
         setGameState(menuflow::GameState::ModeChoice);
         switchToMenu(GameIds::kModeMenu);
       }},
      // A LAN client races on the host's track: its car choice ends in the
      // lobby. The host's and a game alone's go on to the track choice.
      {GameIds::kCarContinueButton,
       [this](Trov::GUIWindow&) {
         if (!m_shop->maySelectedBeUsed(GameIds::kCarSelectMenu)) return;
         if (m_lanLobby->isOpen() && !m_lanLobby->isHost()) {
           m_lanLobby->finishCarChoice();
           return;
         }
         setGameState(menuflow::GameState::TrackChoice);
         switchToMenu(GameIds::kTrackMenu);
       }},
      {GameIds::kTrackBackButton, [this](Trov::GUIWindow&) { setGameState(menuflow::GameState::CarChoice); }},
      {GameIds::kTrackContinueButton,
       [this](Trov::GUIWindow&) {
         if (!m_shop->maySelectedBeUsed(GameIds::kTrackSelectMenu)) return;
         setGameState(menuflow::GameState::RaceStart);
         m_links.menus->setActiveMenu(nullptr, true);
         startLevel(kRaceLevel);
       }},
      {GameIds::kModePreviousButton,
       [this](Trov::GUIWindow&) { m_menuWorld->stepSelection(GameIds::kModeSelectMenu, -1); }},
      {GameIds::kModeNextButton, [this](Trov::GUIWindow&) { m_menuWorld->stepSelection(GameIds::kModeSelectMenu, 1); }},
      {GameIds::kCarPreviousButton,
       [this](Trov::GUIWindow&) { m_menuWorld->stepSelection(GameIds::kCarSelectMenu, -1); }},
      {GameIds::kCarNextButton, [this](Trov::GUIWindow&) { m_menuWorld->stepSelection(GameIds::kCarSelectMenu, 1); }},
      {GameIds::kTrackPreviousButton,
       [this](Trov::GUIWindow&) { m_menuWorld->stepSelection(GameIds::kTrackSelectMenu, -1); }},
      {GameIds::kTrackNextButton,
       [this](Trov::GUIWindow&) { m_menuWorld->stepSelection(GameIds::kTrackSelectMenu, 1); }},
      // Leaving the race leaves a LAN game first (its socket, lobby and
      // chat).
      {GameIds::kPauseLeaveRaceButton,
       [this](Trov::GUIWindow&) {
         m_lanLobby->leave();
         m_results->recordBestLap();
         m_links.modes->resetAll();
         m_links.clock->setPauseSlot(GameIds::kPauseMenuSlot, false);
         startLevel(kMenuLevel);
       }},
      // Host and search: the LAN game's lobby opens its socket, in a LAN
      // game opened for the click when none is (inLanLobby).
      {GameIds::kCreateServerButton, [this](Trov::GUIWindow&) { inLanLobby(&NetLobby::hostGame); }},
      {GameIds::kFindServerButton, [this](Trov::GUIWindow&) { inLanLobby(&NetLobby::searchServers); }},
  };
}

void Tolvo::onMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu) {
  m_menuChanges.menuChanged(oldMenu, newMenu);
}

void Tolvo::onFlowMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu) {
  if (newMenu == nullptr) return;
  // Without an open LAN game (an open one's lobby has heard the change
  // before): a championship's track follows from its mode, so its car
  // choice ends the choice; the server search shown from the LAN menu opens
  // a LAN game (dropped again when it opened no socket).
  if (!m_lanLobby->isOpen()) {
    if (newMenu->getName() == GameIds::kTrackMenu) {
      const Rennmodus* mode = m_links.modes->getActiveModus();
      if (mode != nullptr && !mode->hasSpeedwayChoice()) startLevel(kRaceLevel);
    } else if (NetLobby::opensGameOn(oldMenu, *newMenu)) {
      openLanGame().onMenuChanged(oldMenu, newMenu);
      closeUnopenedLanGame();
    }
  }
  const menuflow::MenuChange change = menuflow::menuChangeFor(newMenu->getName(), m_lanLobby->isOpen());
  if (change.pauseClock) m_links.clock->setPauseSlot(GameIds::kPauseMenuSlot, true);
  if (change.pauseNote != nullptr)
    if (Trov::GUILabel* note = findLabel(GameIds::kPauseNoteLabel)) note->setTextId(change.pauseNote);
  if (change.state) setGameState(*change.state);
  switch (change.reaction) {
    case menuflow::MenuReaction::None:
      break;
    case menuflow::MenuReaction::ResumeRace:
      m_links.clock->setPauseSlot(GameIds::kPauseMenuSlot, false);
      break;
    case menuflow::MenuReaction::ShowCredits:
      if (Trov::GUILabel* credits = findLabel(GameIds::kCreditsLabel)) {
        Trov::TextManager& texts = *m_links.texts;
        std::wstring text = texts.getText(credits->getTextId());
        if (Trov::Text* version = texts.getTextObject(GameIds::kVersionText)) {
          int major = 0, minor = 0, build = 0, revision = 0;
          if (Trov::AppInfo* info = m_links.engine->getAppInfo()) info->getFileVersion(major, minor, build, revision);
          text += L"\n\n" + Trov::formatText(version->getText(), 2, major, minor);
        }
        credits->setText(text);
      }
      break;
    case menuflow::MenuReaction::BackToMainMenu:
      m_links.modes->resetAll();
      break;
  }
}

// ------------------------------------------------------------ sounds and the mouse

void Tolvo::onWindowMarked(Trov::GUIWindow* window) {
  menuflow::MenuSoundContext context;
  context.hasSoundbank = m_links.sound->getDefaultSoundbank() != nullptr;
  context.levelRunning = m_level.loadStatus == LOAD_RUNNING;
  context.windowIsButton =
      dynamic_cast<Trov::GUIButton*>(window) != nullptr || dynamic_cast<Trov::GUICheckboxButton*>(window) != nullptr;
  playMenuCue(menuflow::menuCueFor(menuflow::MenuEvent::WindowMarked, context));
}

void Tolvo::onMouseButtonPressed(Trov::MouseState& mouse, const Trov::TrovMouseButton& button) {
  m_links.gui->onMouseButtonPressed(mouse, button);
  menuflow::MenuSoundContext context;
  context.hasSoundbank = m_links.sound->getDefaultSoundbank() != nullptr;
  playMenuCue(menuflow::menuCueFor(menuflow::MenuEvent::MousePressed, context));
  m_menuWorld->buttonPressed();
}

void Tolvo::onMouseButtonReleased(Trov::MouseState& mouse, const Trov::TrovMouseButton& button) {
  m_links.gui->onMouseButtonReleased(mouse, button);
  m_menuWorld->throwBall(mouse, button);
}

// ------------------------------------------------------------ selections

void Tolvo::onModusSelected(SelectMenu& menu, const int& index) {
  RennmodusManager* modes = m_links.modes;
  auto activate = [modes](const ModusScenePart* modus) {
    if (Rennmodus* found = modes->findModus(modus->getRennmodusName())) modes->setActiveModus(found);
  };
  // The modes whose SELECTITEM_NAME names the selection's first preview
  // object, then the selected part's own mode, which does not depend on the
  // previews' names.
  const std::wstring item = MenuWorld::getSelectedItemName(menu);
  for (SelectableScenePart* part : m_links.parts->findByType(GameIds::kModePartType)) {
    const auto* modus = dynamic_cast<const ModusScenePart*>(part);
    if (modus != nullptr && !item.empty() && modus->getSelectItemName() == item) activate(modus);
  }
  if (const auto* selected = dynamic_cast<const ModusScenePart*>(MenuWorld::getSelectedPart(&menu))) activate(selected);
  // The same sound as every selection.
  onAutoSelected(menu, index);
}

void Tolvo::onAutoSelected(SelectMenu&, const int&) {
  menuflow::MenuSoundContext context;
  context.hasSoundbank = m_links.sound->getDefaultSoundbank() != nullptr;
  context.levelRunning = m_level.loadStatus == LOAD_RUNNING;
  context.menuSoundsOn = m_menuSounds;
  playMenuCue(menuflow::menuCueFor(menuflow::MenuEvent::SelectionChanged, context));
}

void Tolvo::selectItemSilently(const std::wstring& menuName) {
  m_menuSounds = false;
  m_menuWorld->stepSelection(menuName, 0);
  m_menuSounds = true;
}

// ------------------------------------------------------------ the clock

void Tolvo::onPauseChanged(const bool& paused) {
  // The menu level never counts as paused.
  const bool held = paused && !m_level.menuLevel;
  std::vector<Trov::BaseObjekt*> objects;
  m_links.objects->findObjectsContaining(L"", objects);
  for (Trov::BaseObjekt* object : objects) {
    if (object->getSceneGraph() == nullptr) continue;
    if (held) {
      object->pauseSounds();
    } else {
      object->resumeSounds();
    }
  }
  // The Pause key holds the game without blurring it: only the pause menu
  // does.
  const bool blurred = held && !m_links.clock->isPauseSlotSet(GameIds::kPauseKeySlot);
  const float width = m_links.d3d != nullptr ? static_cast<float>(m_links.d3d->getScreenWidth()) : 0.0f;
  m_effects->pause(blurred, width);
}
