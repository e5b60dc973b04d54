// Tolvo: the game.
//
// One object of this class exists while the game runs: the program entry
// constructs it on its stack after the engine initialised and destroys it
// when the main loop has ended. It conducts the game: construction and
// teardown in their order, the signal wiring, the tick's order (GameTick.h),
// the frame and the level load's orchestration (LevelLoader.h). It finds
// the engine's objects and the managers once (EngineLinks.h) and hands them
// to its parts, reads the game's data files, connects
// its slots to the engine, input, GUI, profile and sound signals and starts
// the menu background level.
//
// What the game holds itself is the conductor's: its links to the engine
// (m_links), the level being loaded or running (m_level), the race
// (m_race), the tick's times (m_times), the menu flow's state, the notice,
// the sound listener's place, and the parts below.
//
// Features that are parts of their own keep their state and their slots;
// the game holds them and calls their methods, and they ask the game what
// they need through a small interface of theirs:
//
//   LanLobby, LanRace        the LAN game's lobby and race, always held
//   (LanLobby.h, LanRace.h)  (m_lanLobby, m_lanRace): offline stand-ins
//                            without a network game, else the network
//                            game's parts (lobby, packets, start
//                            parameters, car choices, chat, the physics
//                            queue; the slots of its socket, of the found
//                            sockets and of the lobby's rows; its router in
//                            the game's router's place, its row of the menu
//                            changes). TolvoLan.cpp holds the game's side
//                            (LanSteps, opening, letting go).
//   OptionsScreen            the options screen (m_options): its check
//   (OptionsScreen.h)        boxes and sliders with their slots, the display
//                            modes applied and chosen, the day-time boxes of
//                            the track choice with the time of day, the
//                            direction arrow; its row of the menu changes.
//                            TolvoOptions.cpp holds the game's side
//                            (OptionsSteps).
//   DevTools (DevTools.h)    the developer tools, held for the whole run
//                            (m_devTools): the debug switches (Shift with a
//                            function key), the street edges (F8), the live
//                            tuning of the player's car with its keys,
//                            overlays and files, the screenshots (F7). No
//                            slots: onKeyPressed hands it each key first,
//                            the tick its tuning step, the frame its
//                            overlays. TolvoTuning.cpp holds the game's side
//                            (DevToolsSteps).
//   MenuWorld (MenuWorld.h)  the world behind the menus, held for the whole
//                            run (m_menuWorld): the menu camera (presets
//                            "Menupos.pos", glide, swing, zoom), the
//                            tennis balls thrown into it and the selection
//                            menus of modes, cars and tracks standing in
//                            it; it holds no slot (the game's mouse slots,
//                            buttons and tick call it; the selection
//                            signals reach the game's slots).
//                            TolvoMenuWorld.cpp holds the game's side
//                            (MenuWorldSteps).
//   ControlsScreen           the controls screen (m_controls): the player's
//   (ControlsScreen.h)       bindings read, shown, captured, cleared and
//                            written, the input settings; the slots of the
//                            settings' controls and of the windows' right
//                            clicks; its row of the menu changes.
//                            TolvoControls.cpp holds the game's side
//                            (ControlsSteps).
//   ProfilesScreen           the profile screens (m_profileScreen): the
//   (ProfilesScreen.h)       list's rows, the active profile, a new
//                            profile with its typed name, deleting after a
//                            question, the notice of a failed save; the
//                            slots of the profile manager's list and
//                            active-profile signals and of the rows; its
//                            row of the menu changes. TolvoProfiles.cpp
//                            holds the game's side (ProfilesSteps).
//   RaceSession              the race tick by tick (m_race): the start
//     (RaceSession.h)        countdown, the race's start and end, the
//                            race's cars (this player's, the human
//                            players', the computer's; the loader adds
//                            and forgets them), the player's car command
//                            (PlayerCarCommand.h: the car actions' gear
//                            step and reset, pending until the drive,
//                            the inputs read each tick into a
//                            Trov::CarCommand) and the
//                            drive of every car once per physics step;
//                            no slots.
//   LoadingScreens (LoadingScreens.h)
//                            the splash and loading screens with their bars
//                            and the loading texts (m_loadScreens); the
//                            slots of the scene loads' progress and stage
//                            signals. Needs nothing of the game but engine
//                            objects.
//   ConsoleWindow (ConsoleWindow.h)
//                            the in-game console's window and its lines
//                            (m_console); the slots of the console's
//                            toggle and history signals. Needs nothing of
//                            the game but the engine and the GUI.
//   RaceResults              the end of a race (m_results): the slots of
//   (RaceResults.h)          the race mode's round ended, round awaited,
//                            mode ended and car finished signals, the
//                            results menus (a LAN client's the host's), the
//                            prize, the lap records and writing the track
//                            statistics. TolvoResults.cpp holds the game's
//                            side (ResultsSteps).
//   RaceHud (RaceHud.h)      the race display's bars and texts (m_hud):
//                            the boost, speed, lap, place, gear and time
//                            windows found once and the text each last
//                            showed; the slots of those windows' deleted
//                            and renamed signals. Needs nothing of the
//                            game but the GUI and the texts; the tick
//                            hands it what the player's car shows.
//   MiniMap (MiniMap.h)      the race display's mini map (m_map): on or
//                            off, its line object (rebuilt after a device
//                            reset, in the overlay's stage of the
//                            DeviceResetOrder), the slot of the map
//                            window's drawn signal, its row of the menu
//                            changes, the map pass's camera.
//                            TolvoMap.cpp holds the game's side (MapSteps).
//   ServerNameEntry          the host's server name (m_serverName): on while
//   (ServerNameEntry.h)      the host's menu shows (its row of the menu
//                            changes proposes the name),
//                            takes the typed keys then. Needs nothing of the
//                            game.
//   RaceCameras              the cameras a race is seen through
//   (RaceCameras.h)          (m_raceCameras): the level's camera-attach
//                            configuration, the game camera the frame is
//                            rendered with, its kind and attach list; the
//                            camera keys step them, the tick has the field
//                            of view follow the car; no slots.
//                            TolvoCameras.cpp holds the game's side
//                            (RaceCamerasSteps).
//   ScreenEffects            the screen's fades (m_effects): the pause's
//   (ScreenEffects.h)        blur and tiles, the colour the countdown brings
//                            and the results fade to grey; the slots of the
//                            three fades' changed signals, which set the
//                            post effects' parameters. Needs nothing of the
//                            game but the render manager.
//   ShopScreens              the choice screens of modes, cars and tracks
//   (ShopScreens.h)          as a shop (m_shop): the selected part's glow,
//                            price, name and the balance each tick of the
//                            menu level, the buy buttons, whether the
//                            selected part may be used; no slots.
//                            TolvoShop.cpp holds the game's side
//                            (ShopSteps).
//
// The rest of the class is split by concern, one implementation file each.
// This header is the map:
//
//   Tolvo.cpp                construction, teardown, the device's loss and
//                            reset and the typed keys (handed to the parts
//                            in their written order: DeviceResetOrder.h,
//                            TypedKeyOrder.h)
//   TolvoTick.cpp            update: one game tick
//   TolvoLevel.cpp           startLevel / updateLoading: the level loader,
//                            scene composition, cars, the level configuration
//   TolvoRender.cpp          render: the 3D frame, GUI, race texts, pointer
//   TolvoContacts.cpp        onContactNotify: boost pads, blocking volumes,
//                            collision sounds
//   TolvoMenuFlow.cpp        setGameState, button clicks (the router of
//                            the parts' button tables, the menu flow's
//                            table), menu changes (handed to the parts in
//                            their order, MenuChangeOrder.h, with the
//                            flow's own step), the menu sounds, the mouse's
//                            buttons handed to the GUI, pause
//   TolvoResults.cpp         the results' host side (see above), the
//                            results' OK buttons, the track choice's
//                            records panel
//   TolvoProfiles.cpp        the profile screens' host side (see above)
//   TolvoCameras.cpp         the race cameras' host side (see above), the
//                            mouse axes (the GUI, the menu camera's zoom),
//                            the selection menus read and connected
//   TolvoKeys.cpp            onKeyPressed: the developer tools first,
//                            then the player's keys
//   TolvoTuning.cpp          the developer tools' host side (see above)
//   TolvoMap.cpp             the mini map's host side (see above)
//   TolvoControls.cpp        the controls screen's host side (see above)
//   TolvoOptions.cpp         the options screen's host side (see above)
//   TolvoLan.cpp             the LAN game's host side (see above)
//   TolvoMenuWorld.cpp       the menu world's host side (see above)
//   TolvoShop.cpp            the shop screens' host side (see above)
//
// The GUI window ids, menu names and text ids the code looks up are in
// GameIds.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Interpolation.h"
#include "engine/input/DeviceStates.h"
#include "game/app/base/ButtonTable.h"
#include "game/app/base/DeviceResetOrder.h"
#include "game/app/base/EngineLinks.h"
#include "game/app/base/LevelLoader.h"
#include "game/app/base/ListenerOrder.h"
#include "game/app/base/MenuChangeOrder.h"
#include "game/app/base/TypedKeyOrder.h"
#include "game/app/lan/LanLobby.h"
#include "game/app/lan/LanRace.h"
#include "game/app/menus/MenuFlowLogic.h"
#include "game/app/race/Notice.h"
#include "game/app/race/RaceSession.h"
#include "game/app/tolvo/ContactHandler.h"
#include "game/app/tolvo/TickTimes.h"
#include "game/rules/Scene.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/physx/NxPhysics.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class BaseObjekt;
class Camera;
class CarObjekt;
class GUILabel;
class GUIMenu;
class GUIWindow;
class Input;
class KeyState;
class MouseState;
class PhysXScene;
class PlayingSoundCue;
class StreetManager;
class Texture2D;
class XMLNode;
}  // namespace Trov

class DevTools;
class DevToolsHost;
class ControlsScreen;
class ProfilesScreen;
class NetLobby;
class NetRace;
class MenuWorld;
class Rennmodus;
class OptionsScreen;
class LoadingScreens;
class ConsoleWindow;
class MiniMap;
class RaceCameras;
class ScreenEffects;
class ServerNameEntry;
class ShopScreens;
class RaceResults;
class RaceHud;
class SelectableScenePart;
class SelectMenu;
struct SceneObjectLists;

class Tolvo : public sigslot::has_slots<sigslot::single_threaded>, public NxUserContactReport {
 public:
  Tolvo();
  ~Tolvo() override;
  Tolvo(const Tolvo&) = delete;
  Tolvo& operator=(const Tolvo&) = delete;

  // ---- Tolvo.cpp: construction, teardown, the device's and keyboard's entries -----
  // The device's loss and reset, handed to the parts in their order
  // (DeviceResetOrder.h).
  void onLostDevice();
  void onResetDevice();
  // A key pressed or repeated, handed to the text entries in their order
  // (TypedKeyOrder.h) with the current keyboard layout.
  void onKeyTyped(Trov::KeyState& keys, const unsigned char& key);

  // ---- TolvoTick.cpp: one game tick ---------------------------------------
  void update();

  // ---- TolvoLevel.cpp: the level loader -----------------------------------
  // Arms loading a level: the menu background level or a race.
  void startLevel(LevelKind kind);
  // One step of the loader.
  void updateLoading();
  // The scene's configuration signal: the level configuration of a part.
  void readLevelConfig(Trov::XMLNode& node, bool clear);

  // ---- TolvoRender.cpp: one frame -----------------------------------------
  void render();

  // ---- TolvoContacts.cpp: physics contacts --------------------------------
  void onContactNotify(NxContactPair& pair, NxU32 events) override;

  // ---- TolvoMenuFlow.cpp: menu flow and buttons ----------------------------
  void setGameState(menuflow::GameState state);
  void buildOptionsMenu();
  // Every button click: handed to m_buttons, the parts' button tables in
  // their order (makeButtons).
  void onButtonClicked(Trov::GUIWindow& window);
  // Every menu change: handed to the parts in their order
  // (MenuChangeOrder.h), the menu flow's own step among them
  // (onFlowMenuChanged).
  void onMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu);
  void onWindowMarked(Trov::GUIWindow* window);
  // The mouse's buttons: the game hands each press and release to the GUI
  // itself (the GUI does not listen to the mouse), then to the menu sounds
  // and the menu world. They come while the tick polls the input devices
  // (GameTick.h), before the GUI's update.
  void onMouseButtonPressed(Trov::MouseState& mouse, const Trov::TrovMouseButton& button);
  void onMouseButtonReleased(Trov::MouseState& mouse, const Trov::TrovMouseButton& button);
  void onModusSelected(SelectMenu& menu, const int& index);
  void onAutoSelected(SelectMenu& menu, const int& index);
  void onPauseChanged(const bool& paused);
  void selectItemSilently(const std::wstring& menuName);

  // ---- TolvoResults.cpp: the track choice's records ------------------------
  void onStreckeSelected(SelectMenu& menu, const int& index);

  // ---- TolvoCameras.cpp: the mouse axes ---------------------------------------
  void onMouseAxis(Trov::MouseState& mouse, const Trov::TrovAchse& axis);

  // ---- TolvoKeys.cpp: the keys (the developer tools', the player's) ----------
  void onKeyPressed(Trov::KeyState& keys, const unsigned char& key);

  // State the tests and tools read.
  bool isLoading() const { return m_level.loading; }
  bool isMenuLevel() const { return m_level.menuLevel; }
  bool isRaceStarted() const { return m_race.raceStarted(); }
  bool isCountdownRunning() const { return m_race.countdownRunning(); }
  Trov::CarObjekt* getPlayerCar() const { return m_race.playerCar(); }

 private:
  // ---- The engine (not owned) ---------------------------------------------------
  // The game's own street manager (the links point to it), made first and
  // gone last.
  std::unique_ptr<Trov::StreetManager> m_streets;
  // The engine and the managers the game and its parts talk to, filled once
  // by the constructor (findEngineLinks, where the singletons are asked)
  // and handed by reference to every part (EngineLinks.h).
  static EngineLinks findEngineLinks(Trov::StreetManager& streets, Tolvo& game);
  // The orders the parts listen in (the links point to them): the device's
  // loss and reset (DeviceResetOrder.h), the typed keys (TypedKeyOrder.h),
  // the menu changes (MenuChangeOrder.h); and the button router, with the
  // LAN lobby's place (ButtonTable.h). Made before the parts and gone after
  // them.
  DeviceResetOrder m_deviceResets;
  TypedKeyOrder m_typedKeys;
  MenuChangeOrder m_menuChanges;
  ButtonRouter m_buttons;
  EngineLinks m_links;

  // ---- Owned parts ------------------------------------------------------------
  // The splash and loading screens (LoadingScreens.h), from the start on.
  std::unique_ptr<LoadingScreens> m_loadScreens;

  // ---- Screen effects ---------------------------------------------------------
  // The pause's blur and tiles, the colour's fades (ScreenEffects.h), made
  // by the constructor.
  std::unique_ptr<ScreenEffects> m_effects;

  // ---- Level and race -----------------------------------------------------------
  // The level being loaded or running, and what the game holds of it.
  struct LevelState {
    // The loader's state (LOAD_RUNNING: nothing to load), whether a load
    // runs, its kind and whether the level is the menu's.
    int loadStatus = LOAD_RUNNING;
    bool loading = false;
    // The last load stopped early: the program was asked to end meanwhile.
    bool loadStopped = false;
    LevelKind kind = kMenuLevel;
    bool menuLevel = false;
    // The running level's scene (one reference) and whether it has objects
    // to draw: the render draws its 3D frame then.
    Scene* scene = nullptr;
    bool sceneLoaded = false;
    // Every level's random numbers (a LAN client takes the host's).
    unsigned int randomSeed = 0;
    // The level's physics scene and the physics groups the contact handling
    // looks for (TolvoContacts.cpp), taken when the scene becomes the
    // level's.
    Trov::PhysXScene* physicsScene = nullptr;
    ContactGroups contactGroups;
    // Objects of the level the game works with, and its music.
    Trov::BaseObjekt* terrain = nullptr;
    std::vector<Trov::BaseObjekt*> dayLights;
    std::vector<Trov::BaseObjekt*> lightType2Objects;
    Trov::PlayingSoundCue* musicCue = nullptr;
  };
  LevelState m_level;
  // The start countdown, the race's start and end, the race's cars and the
  // player's car command.
  RaceSession m_race;
  // The tick's steps of game and real time, the physics' time owed and in
  // flight (TickTimes.h).
  TickTimes m_times;
  bool m_hudVisible = true;
  menuflow::GameState m_gameState = menuflow::GameState::MainMenu;
  // Where the sound listener stood at the last tick, once placed.
  struct ListenerPlace {
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
    bool placed = false;
  };
  ListenerPlace m_listener;

  // ---- Typed text ------------------------------------------------------------------------
  // The host's server name (ServerNameEntry.h), from the construction to the
  // teardown.
  std::unique_ptr<ServerNameEntry> m_serverName;

  // ---- GUI state ----------------------------------------------------------------------
  Trov::Texture2D* m_mouseTexture = nullptr;
  // Set only through showNotice.
  Notice m_notice;

  // ---- Helpers by file ----------------------------------------------------------------
  // Each implementation file adds the private helpers and state it needs in
  // its own block below, so the files stay apart.

  // Tolvo.cpp
  // The game's data files, in their order.
  void loadDataFiles();
  // The signals of the engine, the devices, the console, the menus, the
  // clock and the profiles.
  void connectSignals();
  // The active profile, or the new-profile menu when there is none.
  void startProfiles();
  // The menu-level objects files the editor saved ("editor_*.cfg") in the
  // working folder, loaded over the level; returns the objects they made.
  std::vector<Trov::BaseObjekt*> loadEditedObjects();
  unsigned long m_constructionStart = 0;

  // TolvoTick.cpp
  class TickSteps;  // the steps of runGameTick on this game
  bool tickFetchPhysics();
  void tickClockSteps();
  // One step of the running count by that much game time: its cues and
  // colour.
  void tickCountdown(double seconds);
  void tickFadeInColour();
  void tickTimeOfDay();
  void tickChatWindow();
  void tickNetwork(bool fetched);
  void tickScene(bool fetched);
  void tickPlayerCar(bool fetched);
  // The car-action inputs (reset, gear up, gear down) went down: handed on
  // to the player's car command unless the player is blocked.
  void onCarAction(Trov::Input& input);
  // The one test of whether the player's car takes no commands now (a menu
  // in front of a single-player race: PlayerCarCommand::blockedBehindMenu).
  bool playerBlockedBehindMenu();
  void tickLapsAndCars(bool fetched);
  // The results of a physics step of that long came: laps, the race mode's
  // clock, the computer drivers' walks and resets.
  void raceAfterStep(double seconds);
  // A physics step of that long is about to start: every car drives once
  // (RaceSession::driveCars), every vehicle takes its controls.
  void driveStep(double seconds);
  void tickDayLights();
  void tickCameraLight();
  void tickPhysicsStep(bool fetched);
  void followSunWithDeferredLight();
  void updateListener(const Trov::Camera& camera, double realStep);
  // Plays a 2D cue of a bank (the default bank for an empty name) and lets
  // it play on.
  void playCue(const std::wstring& bank, const std::wstring& cue);

  // TolvoLevel.cpp
  class LoadSteps;  // the steps of runLevelLoader on this game
  // State 3 of the loader; false when the level fell back to the menu level.
  bool loadLevel();
  // The parts' object lists of the level; false when it falls back.
  bool composeLevel(SceneObjectLists& lists);
  // The human players' cars and names in their start slots of the mode
  // (this player's in its own slot).
  void seatHumanPlayers(Rennmodus& mode, LanLineUp& lineUp, int ownSlot);
  void buildRaceCars();
  void prepareLoadedObjects(const std::vector<Trov::BaseObjekt*>& objects, const SceneObjectLists& lists);
  void setupLevelCamera();
  void releaseLevel();
  void resetLevelState();
  // Lets go of everything that points into the running level.
  void forgetLevelObjects();
  void onLevelObjectDestroyed(Trov::NamedObject* object);
  // The part a selection menu ("MODUS", "AUTO", "STRECKE") has selected.
  SelectableScenePart* selectedPart(const std::wstring& menuName) const;

  // TolvoRender.cpp
  // The race texts of this frame (RenderLogic.h), after wiping the frame
  // for the LAN wait when that shows.
  void drawRaceTexts(Trov::Camera* camera);
  void drawMousePointer(float x, float y);

  // TolvoMenuFlow.cpp
  // The parts' button tables in their order, with the LAN lobby's place.
  void makeButtons();
  // The menu flow's buttons: the main menu, the mode, car and track choices,
  // the pause menu's "leave the race" (leaving a LAN game first), hosting
  // and searching a LAN game (opening it first).
  ButtonTable menuFlowButtons();
  // The menu flow's step of a menu change (its row of the MenuChangeOrder):
  // opening a LAN game, a championship's car choice, the flow's state, the
  // pause menu's clock, the credits, the modes back to idle.
  void onFlowMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu);
  ListenerRegistration m_flowMenuChanges;
  // Shows the menu (speed 1, wanted active), hides every other menu and
  // makes it the active one, announced once. Null (nothing changes) when no
  // menu has that name.
  Trov::GUIMenu* switchToMenu(const std::wstring& name);
  // The label of the window of that id: the window itself when it is a
  // label, else a button's label; null otherwise.
  Trov::GUILabel* findLabel(const std::wstring& id) const;
  // Plays the cue on the default sound bank and lets go of it (null: none).
  void playMenuCue(const wchar_t* cue);
  // The centred notice of the frame (Notice.h): for its usual time, or for
  // that long (with `lengthFromNowOn` the later notices' length too).
  void showNotice(const std::wstring& text);
  void showNotice(const std::wstring& text, double seconds, bool lengthFromNowOn);
  // The menu sounds play (cleared while a selection is made silently).
  bool m_menuSounds = true;

  // TolvoResults.cpp: the race's results (RaceResults.h), held from the
  // construction to the teardown; the loader has it listen to the race's
  // mode.
  class ResultsSteps;  // what the results ask of this game
  std::unique_ptr<RaceResults> m_results;
  void makeRaceResults();
  // The results screens' OK buttons: the next round, or the mode's end.
  ButtonTable resultsButtons();

  // TolvoProfiles.cpp: the profile screens (ProfilesScreen.h).
  class ProfilesSteps;  // what the profile screens ask of this game
  std::unique_ptr<ProfilesScreen> makeProfilesScreen();
  std::unique_ptr<ProfilesScreen> m_profileScreen;

  // TolvoCameras.cpp: the race cameras (RaceCameras.h), made by the
  // constructor before the first level and held to the end.
  class RaceCamerasSteps;  // what the race cameras ask of this game
  std::unique_ptr<RaceCameras> m_raceCameras;
  void makeRaceCameras();
  // The selection menus of the menu world: reads "data\menuitem.itm" into
  // the part and connects the selection signals of "MODUS", "AUTO" and
  // "STRECKE" (construction).
  void readSelectMenus();

  // TolvoKeys.cpp
  // Every player's keys: pause, cameras, HUD, map, screenshot.
  void handlePlayerKey(unsigned char key);
  void toggleHud();

  // TolvoTuning.cpp: the developer tools (DevTools.h), made with the game,
  // and what they ask of it.
  class DevToolsSteps;
  std::unique_ptr<DevToolsHost> makeDevToolsSteps();
  std::unique_ptr<DevTools> m_devTools;
  // TolvoMap.cpp: the mini map (MiniMap.h), held from the construction to
  // the teardown; set up for every level the loader loads.
  class MapSteps;  // what the mini map asks of this game
  std::unique_ptr<MiniMap> m_map;
  void makeMiniMap();

  // TolvoMenuWorld.cpp: the menu world (MenuWorld.h), made by the
  // constructor before the first level and held to the end.
  class MenuWorldSteps;  // what the menu world asks of this game
  std::unique_ptr<MenuWorld> m_menuWorld;
  void openMenuWorld();
  // TolvoControls.cpp: the controls screen (ControlsScreen.h), made before
  // the data files are read (it reads the bindings).
  class ControlsSteps;  // what the controls screen asks of this game
  std::unique_ptr<ControlsScreen> makeControlsScreen();
  std::unique_ptr<ControlsScreen> m_controls;

  // The in-game console's window (ConsoleWindow.h), from the start on.
  std::unique_ptr<ConsoleWindow> m_console;
  // TolvoOptions.cpp: the options screen (OptionsScreen.h), held from the
  // construction to the teardown.
  class OptionsSteps;  // what the options screen asks of this game
  std::unique_ptr<OptionsScreen> m_options;
  // Makes it with the game's side (the constructor).
  void makeOptionsScreen();
  // TolvoLan.cpp: the LAN game's lobby and race (LanLobby.h, LanRace.h),
  // always there: the offline stand-ins while no network game runs, the
  // network game's parts while this player takes part in one. Parts that
  // were left wait in m_leftLanGames until the next tick (their own call
  // may still run).
  class LanSteps;  // what the LAN game asks of this game
  struct LanStepsDeleter {
    void operator()(LanSteps* steps) const;
  };
  std::unique_ptr<LanSteps, LanStepsDeleter> m_lanSteps;
  LanSteps* makeLanSteps();
  OfflineLobby m_offlineLobby;
  OfflineRace m_offlineRace;
  LanLobby* m_lanLobby = &m_offlineLobby;
  LanRace* m_lanRace = &m_offlineRace;
  // The network game's lobby and the race that rides on it (the race goes
  // first).
  struct NetGame {
    std::unique_ptr<NetLobby> lobby;
    std::unique_ptr<NetRace> race;
  };
  NetGame m_netGame;
  std::vector<NetGame> m_leftLanGames;
  // Opens the LAN game (a lobby button or the server search's menu).
  NetLobby& openLanGame();
  // Drops the new parts again when no socket could be opened.
  void closeUnopenedLanGame();
  // Parks the parts that were left (LanSteps::lanGameLeft); the offline
  // stand-ins take over.
  void onLanGameLeft();
  // The open LAN game's lobby, or one made for the click (host, search)
  // and dropped again at once when it opened no socket.
  void inLanLobby(void (NetLobby::*step)());

  // The race display's bars and texts (RaceHud.h), held from the
  // construction to the teardown; the tick shows the player's car on it.
  std::unique_ptr<RaceHud> m_hud;

  // TolvoShop.cpp: the shop screens (ShopScreens.h), held from the
  // construction to the teardown; the tick steps them on the menu level.
  class ShopSteps;  // what the shop screens ask of this game
  std::unique_ptr<ShopScreens> m_shop;
  void makeShopScreens();

  // TolvoRender.cpp
  // The first frame after a level is loaded is logged with the clock's
  // milliseconds (how long the start and a level load take, as seen).
  bool m_firstFramePending = true;
  void logFirstFrame();

  // TolvoTick.cpp (the names the tick asks for, found once; see
  // TickCache.h): made on first use.
  struct TickCache;
  struct TickCacheDeleter {
    void operator()(TickCache* cache) const;
  };
  std::unique_ptr<TickCache, TickCacheDeleter> m_tickCache;
  TickCache& tickCache();
};
