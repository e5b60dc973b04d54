#include "game/app/tolvo/Tolvo.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/File.h"
#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/input/Input.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "engine/net/SocketManager.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objectkinds/Street.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/PhysXScene.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/sound/KollisionsSoundMatrix.h"
#include "engine/sound/PlayingSoundCue.h"
#include "engine/sound/SoundInterface.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/dev/ConsoleWindow.h"
#include "game/app/dev/DevTools.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/lan/NetRace.h"
#include "game/app/lan/ServerNameEntry.h"
#include "game/app/menus/ControlsScreen.h"
#include "game/app/menus/MenuWorld.h"
#include "game/app/menus/OptionsScreen.h"
#include "game/app/menus/ProfilesScreen.h"
#include "game/app/menus/ShopScreens.h"
#include "game/app/race/MiniMap.h"
#include "game/app/race/RaceCameras.h"
#include "game/app/race/RaceHud.h"
#include "game/app/race/RaceResults.h"
#include "game/app/race/ScreenEffects.h"
#include "game/app/tolvo/LoadingScreens.h"
#include "game/net/GamePakets.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "game/rules/NamenManager.h"
#include "game/rules/PlayerFile.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SceneManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/StatistikManager.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/win32/clock.h"
#include "platform/win32/crt.h"
#include "platform/win32/messages.h"

namespace {

constexpr double kMaxFps = 60.0;
constexpr double kCountdownLength = 3.0;

Trov::MyLogFile& mainLog() { return gameLog(); }

void logLine(int priority, unsigned type, const std::wstring& text) { mainLog().write(priority, type, text + L"\n"); }

// A data file read as a configuration tree through the archives and the
// disk; false when it is missing (one warning: the game goes on without it)
// or not readable.
bool readDataFile(Trov::GOBManager& archives, const std::wstring& fileName, Trov::XMLNode& root) {
  if (!Trov::optionalFileExists(fileName, archives.getOrder(L"DEFAULT"))) {
    logLine(50, Trov::LOG_TYPE_WARNING, L"Tolvo::Tolvo: " + fileName + L" is missing; the game goes on without it");
    return false;
  }
  if (root.load(fileName)) return true;
  logLine(50, Trov::LOG_TYPE_WARNING, L"Tolvo::Tolvo: " + fileName + L" not loaded");
  return false;
}

}  // namespace

EngineLinks Tolvo::findEngineLinks(Trov::StreetManager& streets, Tolvo& game) {
  EngineLinks links;
  links.deviceResets = &game.m_deviceResets;
  links.typedKeys = &game.m_typedKeys;
  links.menuChanges = &game.m_menuChanges;
  links.buttons = &game.m_buttons;
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  links.engine = &engine;
  links.d3d = engine.getD3DInterface();
  links.initParams = &engine.getD3DInitParams();
  links.devices = engine.getDirectInputInterface();
  links.inputs = engine.getInputmanager();
  links.layouts = Trov::TastaturLayoutManager::getInstance();
  links.objects = engine.getObjektManager();
  links.sceneGraph = engine.getSceneGraph();
  links.cameras = engine.getCameraManager();
  links.renderManager = engine.getRenderManager();
  links.particles = Trov::PartikelManager::getInstance();
  links.streets = &streets;
  links.gui = Trov::GUISystem::getInstance();
  links.menus = Trov::GUIMenuManager::getInstance();
  links.sockets = Trov::SocketManager::getInstance();
  links.texts = &engine.getTextManager();
  links.clock = &engine.getPerfTimer();
  links.sound = engine.getSoundInterface();
  links.collisionSounds = Trov::KollisionsSoundMatrixManager::getInstance();
  links.archives = &Trov::GOBManager::getInstance();
  links.log = &Trov::MyLogger::getInstance();
  links.globals = dynamic_cast<MyGlobals*>(engine.getUserGlobals());
  links.profiles = ProfilManager::getInstance();
  links.modes = RennmodusManager::getInstance();
  links.parts = ScenePartManager::getInstance();
  links.scenes = SceneManager::getInstance();
  links.statistics = StatistikManager::getInstance();
  links.names = NamenManager::getInstance();
  links.loaders =
      SceneLoaders::engine(engine, *Trov::EffectManager::getInstance(), *links.particles, *links.collisionSounds);
  // A load stops between two files when the program is asked to end.
  links.loaders.stop = &win32::quitAsked;
  return links;
}

Tolvo::Tolvo()
    : m_streets(std::make_unique<Trov::StreetManager>()),
      m_links(findEngineLinks(*m_streets, *this)),
      m_loadScreens(std::make_unique<LoadingScreens>(m_links)),
      m_devTools(std::make_unique<DevTools>(makeDevToolsSteps(), m_links)),
      m_console(std::make_unique<ConsoleWindow>(m_links)),
      m_hud(std::make_unique<RaceHud>(m_links)) {
  // 1. Members: the streets' lookups.
  m_streets->setSplineManager(m_links.engine->getSplineManager());
  m_streets->setObjektManager(m_links.objects);
  m_hudVisible = true;

  // 2. No profiling; the random numbers start from a known state.
  Trov::Measures::setProfilingEnabled(false);
  win32::srand(0);

  // 3. The post-effect fades and the notice.
  const float width = m_links.d3d != nullptr ? static_cast<float>(m_links.d3d->getScreenWidth()) : 0.0f;
  m_effects = std::make_unique<ScreenEffects>(m_links, width);
  m_race.setCountdownLength(kCountdownLength);

  // 4. The options screen: the display modes, the one in use. HDR off from
  // the start, for tools, before the screen's box shows it.
  if (const char* hdr = std::getenv(GameIds::kHdrVariable);
      hdr != nullptr && std::string(hdr) == "0" && m_links.globals != nullptr) {
    logLine(100, Trov::LOG_TYPE_INFO, L"Tolvo::Tolvo: HDR off from the start");
    m_links.globals->setHdr(false);
  }
  makeOptionsScreen();

  // 5. The mini map with its line object, the race's results.
  makeMiniMap();
  makeRaceResults();
  makeShopScreens();

  // 6.
  TROV_LOG(mainLog(), 100, Trov::LOG_TYPE_INFO, L"Tolvo::Tolvo" << std::endl);
  mainLog().beginBlock();
  m_constructionStart = GetTickCount();

  // 7. Update and render; 60 frames a second; the settings; the pointer in
  // the middle.
  m_links.engine->updateSignal.connect(this, &Tolvo::update);
  m_links.engine->renderSignal.connect(this, &Tolvo::render);
  // The tick steps the object editor in its place among the other steps.
  m_links.engine->setObjektEditorUpdate(false);
  m_links.engine->setMaxFps(kMaxFps);
  if (m_links.devices != nullptr) m_links.devices->centerMouse();

  // 8. The host's server name (it hears the menu changes in its row of the
  // MenuChangeOrder, the first), the signals, the parts that answer buttons
  // and the router of their button tables.
  m_serverName = std::make_unique<ServerNameEntry>(m_links);
  connectSignals();
  makeRaceCameras();
  m_profileScreen = makeProfilesScreen();
  m_controls = makeControlsScreen();
  makeButtons();

  // 9. The menu world with the menu camera presets ("Menupos.pos").
  openMenuWorld();
  m_menuWorld->loadPresets(GameIds::kMenuCameraPresetFile);

  // 10. No LAN game yet; the game's packet kinds before any socket opens.
  m_lanSteps.reset(makeLanSteps());
  m_level.musicCue = nullptr;
  registerGamePakets();

  // 11. The data files.
  loadDataFiles();

  // 12. The menu level, loaded and released within the constructor.
  startLevel(kMenuLevel);
  updateLoading();
  // Asked to end during the load: what follows needs the menu level, and the
  // main loop ends the program at once.
  if (m_level.loadStopped || win32::quitAsked()) {
    mainLog().endBlock();
    logLine(75, Trov::LOG_TYPE_INFO, L"Tolvo::Tolvo: the program is closing; the game's start ends here");
    return;
  }

  // 13. The mouse pointer.
  if (m_links.d3d != nullptr && m_links.d3d->getTextureManager() != nullptr)
    m_mouseTexture = m_links.d3d->getTextureManager()->getTexture2D(GameIds::kMouseTexture);
  if (m_mouseTexture != nullptr) {
    m_mouseTexture->addRef();
  } else {
    logLine(25, Trov::LOG_TYPE_ERROR, std::wstring(L"Tolvo::Tolvo: no texture ") + GameIds::kMouseTexture);
  }

  // 14. The selection menus ("menuitem.itm").
  readSelectMenus();

  // 15. The profile, or a new one.
  startProfiles();

  // 16. The car actions of the driving inputs.
  for (const wchar_t* name : {GameIds::kInputReset, GameIds::kInputGearUp, GameIds::kInputGearDown}) {
    if (Trov::Input* input = m_links.inputs != nullptr ? m_links.inputs->findInput(name) : nullptr)
      input->activatedSignal.connect(this, &Tolvo::onCarAction);
  }

  // 17.
  mainLog().endBlock();
  TROV_LOG(mainLog(), 100, Trov::LOG_TYPE_INFO,
           static_cast<double>(GetTickCount() - m_constructionStart) / 1000.0 << L"s" << std::endl);

  // A race straight away, for developers and tools: the selected mode, car
  // and track load in the first tick.
  if (const char* race = std::getenv(GameIds::kStartRaceVariable); race != nullptr && std::string(race) != "0") {
    logLine(100, Trov::LOG_TYPE_INFO, L"Tolvo::Tolvo: starting a race at once");
    startLevel(kRaceLevel);
  }
}

Tolvo::~Tolvo() {
  // The LAN game goes first: its socket, lobby, chat lines and physics queue.
  m_lanLobby->leave();
  m_netGame.race.reset();
  m_netGame.lobby.reset();
  m_leftLanGames.clear();
  // 1. What the game holds of the level.
  m_menuWorld->releaseBalls();
  m_options->releaseArrow();
  if (m_mouseTexture != nullptr) m_mouseTexture->release();
  m_mouseTexture = nullptr;

  // 2. The profile rows.
  m_profileScreen->releaseAll();

  // 3. The loading screens and the line object.
  m_loadScreens->releaseScreens();
  m_map.reset();

  // 4. The player's files.
  m_results->saveStatistics();
  m_controls->saveBindings();

  // 5. The music.
  if (m_level.musicCue != nullptr) {
    m_level.musicCue->stop();
    m_level.musicCue->release();
    m_level.musicCue = nullptr;
  }

  // 6. The level's lists and the game's own parts; then every connection.
  forgetLevelObjects();
  m_menuWorld->releaseSelectMenus();
  if (m_level.physicsScene != nullptr && m_level.physicsScene->getNxScene() != nullptr &&
      m_level.physicsScene->getNxScene()->getUserContactReport() == this)
    m_level.physicsScene->getNxScene()->setUserContactReport(nullptr);
  m_results->stopListening();
  if (m_level.scene != nullptr) m_level.scene->release();
  m_level.scene = nullptr;
  disconnect_all();
  m_links.engine->setObjektEditorUpdate(true);
  m_streets->releaseAll();
  // The menus and their windows go while the device still stands.
  m_links.menus->clear();
  m_links.gui->releaseAll();
}

void Tolvo::connectSignals() {
  if (m_links.d3d != nullptr) {
    m_links.d3d->deviceLost.connect(this, &Tolvo::onLostDevice);
    m_links.d3d->deviceReset.connect(this, &Tolvo::onResetDevice);
  }
  if (Trov::DirectInputInterface* input = m_links.devices) {
    Trov::MouseState& mouse = input->getMouseState();
    mouse.pressedSignal.connect(this, &Tolvo::onMouseButtonPressed);
    mouse.releasedSignal.connect(this, &Tolvo::onMouseButtonReleased);
    mouse.axisSignal.connect(this, &Tolvo::onMouseAxis);
    Trov::KeyState& keys = input->getKeyState();
    keys.pressedSignal.connect(this, &Tolvo::onKeyPressed);
    keys.repeatSignal.connect(this, &Tolvo::onKeyTyped);
  }
  m_links.menus->menuChangedSignal.connect(this, &Tolvo::onMenuChanged);
  m_flowMenuChanges = m_menuChanges.add(
      MenuChangeOrder::Listener::kMenuFlow,
      [this](Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu) { onFlowMenuChanged(oldMenu, newMenu); });
  m_links.clock->pausedSignal.connect(this, &Tolvo::onPauseChanged);
}

void Tolvo::loadDataFiles() {
  Trov::XMLNode names;
  if (readDataFile(*m_links.archives, GameIds::kNamesFile, names)) m_links.names->load(names);
  if (!m_links.layouts->loadFile(GameIds::kKeyboardLayoutFile))
    logLine(50, Trov::LOG_TYPE_WARNING,
            std::wstring(L"Tolvo::Tolvo: ") + GameIds::kKeyboardLayoutFile + L" not loaded");
  m_controls->loadBindings();
  if (!m_links.scenes->loadFile(GameIds::kScenesFile))
    logLine(25, Trov::LOG_TYPE_ERROR, std::wstring(L"Tolvo::Tolvo: ") + GameIds::kScenesFile + L" not loaded");
  // The player's statistics come from the working folder only.
  m_links.statistics->loadFile();
  Trov::XMLNode parts;
  if (readDataFile(*m_links.archives, GameIds::kScenePartsFile, parts)) m_links.parts->load(parts);
  Trov::XMLNode modes;
  if (readDataFile(*m_links.archives, GameIds::kRaceModesFile, modes)) m_links.modes->load(modes);
  Trov::XMLNode texts;
  if (readDataFile(*m_links.archives, GameIds::kLoadTextsFile, texts)) m_loadScreens->loadTexts(texts);
}

void Tolvo::startProfiles() {
  if (Profil* active = m_links.profiles->getActiveProfil()) {
    m_profileScreen->onActiveProfileChanged(nullptr, active);
    return;
  }
  // No profile: the player names a new one first.
  m_profileScreen->startNewProfile();
  if (Trov::GUIMenu* menu = m_links.menus->findMenu(GameIds::kNewProfileMenu)) {
    menu->show(1.0, true);
    m_links.menus->setActiveMenu(menu, true);
  }
}

std::vector<Trov::BaseObjekt*> Tolvo::loadEditedObjects() {
  std::vector<Trov::BaseObjekt*> loaded;
  // Only the working directory: the archives hold the scene itself.
  Trov::GOBOrder disk;
  std::vector<std::wstring> names;
  Trov::listFiles(GameIds::kEditedObjectsPattern, names, disk);
  std::sort(names.begin(), names.end());
  for (const std::wstring& name : names) {
    Trov::XMLNode node;
    Trov::File file(L"Tolvo_editor");
    if (!file.loadFile(name, disk) || !node.load(file.getFILE_DATA(), 1)) {
      logLine(25, Trov::LOG_TYPE_ERROR, L"Tolvo::loadEditedObjects: " + name + L" not loaded");
      continue;
    }
    const std::vector<Trov::BaseObjekt*> objects = m_links.objects->loadObjectsReplacing(node);
    loaded.insert(loaded.end(), objects.begin(), objects.end());
    logLine(100, Trov::LOG_TYPE_INFO,
            L"Tolvo::loadEditedObjects: " + name + L", " + std::to_wstring(objects.size()) + L" objects");
  }
  return loaded;
}

void Tolvo::onLostDevice() { m_deviceResets.deviceLost(); }

void Tolvo::onResetDevice() { m_deviceResets.deviceReset(); }

void Tolvo::onKeyTyped(Trov::KeyState& keys, const unsigned char& key) {
  if (const Trov::TastaturLayout* layout = m_links.layouts->getCurrentLayout())
    m_typedKeys.keyTyped(keys, key, *layout);
}
