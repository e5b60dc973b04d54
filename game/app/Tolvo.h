// Tolvo: the game.
//
// One object of this class exists while the game runs: the program entry
// constructs it on its stack after the engine initialised and destroys it
// when the main loop has ended. It conducts the game: construction and
// teardown in their order, the signal wiring, the tick's order (GameTick.h),
// the frame and the level load's orchestration (LevelLoader.h). It caches
// the engine singletons it talks to, reads the game's data files, connects
// its slots to the engine, input, GUI, profile and sound signals and starts
// the menu background level.
//
// Features that are parts of their own keep their state and their slots;
// the game holds them and calls their methods, and they ask the game what
// they need through a small interface of theirs:
//
//   LanGame (LanGame.h)      the LAN game, held only while one runs
//                            (m_lan): lobby, packets, start parameters,
//                            car choices, chat, the physics queue; the
//                            slots of its socket, of the found sockets and
//                            of the lobby's rows. TolvoLan.cpp holds the
//                            game's side (LanSteps, opening, letting go).
//   RaceResults              the end of a race (m_results): the slots of
//   (RaceResults.h)          the race mode's round ended, mode ended and
//                            car finished signals, the results menus, the
//                            prize, the lap records and writing the track
//                            statistics. TolvoResults.cpp holds the game's
//                            side (ResultsSteps).
//   MiniMap (MiniMap.h)      the race display's mini map (m_map): on or
//                            off, its line object, the slot of the map
//                            window's drawn signal, the map pass's camera.
//                            TolvoMap.cpp holds the game's side (MapSteps).
//
// The rest of the class is split by concern, one implementation file each.
// This header is the map:
//
//   Tolvo.cpp                construction, teardown, device lost/reset, the
//                            menu camera presets ("Menupos.pos")
//   TolvoTick.cpp            update: one game tick, the shop screens
//   TolvoLevel.cpp           startLevel / updateLoading: the level loader,
//                            scene composition, cars, the level configuration
//   TolvoRender.cpp          render: the 3D frame, GUI, race texts, pointer
//   TolvoContacts.cpp        onContactNotify: boost pads, blocking volumes,
//                            collision sounds
//   TolvoLoadingScreens.cpp  the splash and loading screens with their bars
//   TolvoMenuFlow.cpp        setGameState, button clicks, menu changes and
//                            their sounds, buying, pause, car actions
//   TolvoResults.cpp         the results' host side (see above), the track
//                            choice's records panel
//   TolvoProfiles.cpp        the profile screen (rows, active profile) and
//                            saving the bindings
//   TolvoTextEntry.cpp       typed text: the profile name, the host's server
//                            name (the chat's line is the LAN game's)
//   TolvoCameras.cpp         the menu camera (presets, glide, swing, zoom)
//                            and the race cameras with their attach points
//   TolvoKeys.cpp            onKeyPressed: the player's keys, the debug
//                            switches, screenshots
//   TolvoTuning.cpp          live tuning of the player's car with its
//                            overlays and files
//   TolvoMap.cpp             the mini map's host side (see above)
//   TolvoBall.cpp            tennis balls thrown into the menu world
//   TolvoControls.cpp        the controls screen: bindings, their capture,
//                            the input settings
//   TolvoConsole.cpp         the in-game console's window and lines
//   TolvoOptions.cpp         the options screen: settings controls, display
//                            mode, direction arrow, the screen effects
//   TolvoLan.cpp             the LAN game's host side (see above)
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
#include "game/app/CameraAttachConfig.h"
#include "game/app/ConsolePanel.h"
#include "game/app/ContactHandler.h"
#include "game/app/HudText.h"
#include "game/app/MenuCameraPresets.h"
#include "game/app/MenuFlowLogic.h"
#include "game/app/Notice.h"
#include "game/app/TuningLogic.h"
#include "game/rules/Scene.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/physx/NxPhysics.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class AttachPoint;
class BaseObjekt;
class Camera;
class CameraManager;
class CarObjekt;
class D3DInterface;
class GUIButton;
class GUICheckboxButton;
class GUISlider;
class GUILabel;
class GUIMenu;
class GUIMenuManager;
class GUISlider;
class GUISystem;
class GUIWindow;
class Input;
class Inputmanager;
class KeyState;
class KollisionsSoundMatrixManager;
class LookAtCamera;
class MouseState;
class ObjektManager;
class PartikelManager;
class PhysXScene;
class PlayingSoundCue;
class RenderManager;
class RennwagenData;
class SceneGraph;
class StreetManager;
class TastaturLayoutManager;
class TextManager;
class Texture2D;
class TrovEngine;
class TypedConsoleCommand;
class XMLNode;
}  // namespace Trov

class MyGlobals;
class Profil;
class ProfilManager;
class Rennmodus;
class RennmodusManager;
class LanGame;
class MiniMap;
class RaceResults;
class ScenePartManager;
class SelectableScenePart;
class SelectMenu;

class Tolvo : public sigslot::has_slots<sigslot::single_threaded>, public NxUserContactReport {
 public:
  Tolvo();
  ~Tolvo() override;
  Tolvo(const Tolvo&) = delete;
  Tolvo& operator=(const Tolvo&) = delete;

  // ---- Tolvo.cpp: construction, teardown, device --------------------------
  void onLostDevice();
  void onResetDevice();

  // ---- TolvoTick.cpp: one game tick ---------------------------------------
  void update();

  // ---- TolvoLevel.cpp: the level loader -----------------------------------
  // Arms loading a level: 0 the menu background level, 1 a race.
  void startLevel(int kind);
  // One step of the loader.
  void updateLoading();
  // The scene's configuration signal: the level configuration of a part.
  void readLevelConfig(Trov::XMLNode& node, bool clear);

  // ---- TolvoRender.cpp: one frame -----------------------------------------
  void render();

  // ---- TolvoContacts.cpp: physics contacts --------------------------------
  void onContactNotify(NxContactPair& pair, NxU32 events) override;

  // ---- TolvoLoadingScreens.cpp ---------------------------------------------
  void loadLoadingScreens();
  void drawLoadingScreen();
  // Whether a report of the loading scene redraws the screen now.
  bool loadReportRedraws() const;
  void setLoadText(const std::wstring& text, bool redraw);
  void setLoadProgress(const float& fraction, bool redraw);
  void onSceneLoadProgress(float progress);
  void onSceneLoadType(SceneLoadType type);

  // ---- TolvoMenuFlow.cpp: menu flow and buttons ----------------------------
  void setGameState(menuflow::GameState state);
  void buildOptionsMenu();
  void onButtonClicked(Trov::GUIWindow& window);
  void clearControlBinding(Trov::GUIWindow& window);
  void onMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu);
  void onWindowMarked(Trov::GUIWindow* window);
  void onMouseButtonPressed(Trov::MouseState& mouse, const Trov::TrovMouseButton& button);
  void onMouseButtonReleased(Trov::MouseState& mouse, const Trov::TrovMouseButton& button);
  void onModusSelected(SelectMenu& menu, const int& index);
  void onAutoSelected(SelectMenu& menu, const int& index);
  void onCarAction(Trov::Input& input);
  void onPauseChanged(const bool& paused);
  void selectItemSilently(const std::wstring& menuName);

  // ---- TolvoResults.cpp: the track choice's records ------------------------
  void onStreckeSelected(SelectMenu& menu, const int& index);

  // ---- TolvoProfiles.cpp: profiles and controls ----------------------------
  void rebuildProfileList();
  void onActiveProfileChanged(Profil* oldProfile, Profil* newProfile);
  void onProfileRowClicked(Trov::GUIWindow& row);
  void updateControlLabels();
  void setBindingText(Trov::GUIButton* button, Trov::Input* input);
  void saveInputs();

  // ---- TolvoTextEntry.cpp: typed text ---------------------------------------
  void onKeyTyped(Trov::KeyState& keys, const unsigned char& key);

  // ---- TolvoCameras.cpp: menu and race cameras ------------------------------
  void setActiveCamera(Trov::Camera* camera);
  Trov::Camera* cycleCamera(Trov::Camera* current, int direction);
  Trov::AttachPoint* cycleAttachPoint(Trov::Camera* camera, int direction, int mode);
  void applyCameraPreset();
  void updateCamera();
  void onMouseAxis(Trov::MouseState& mouse, const Trov::TrovAchse& axis);

  // ---- TolvoOptions.cpp: post-effect interpolations -------------------------
  void onBlurFadeChanged(Trov::Interpolation<float>& blur);
  void onTilingChanged(Trov::Interpolation<D3DXVECTOR3>& tiling);
  void onSaturationChanged(Trov::Interpolation<float>& saturation);

  // ---- TolvoKeys.cpp: the player's keys, debug keys and tuning keys ---------
  void onKeyPressed(Trov::KeyState& keys, const unsigned char& key);
  void onKeyHeld(Trov::KeyState& keys, const unsigned char& key);

  // ---- Console panel --------------------------------------------------------
  void onConsoleShown(const bool& shown);

  // State the tests and tools read.
  menuflow::GameState getGameState() const { return m_gameState; }
  int getLoadStatus() const { return m_loadstatus; }
  bool isLoading() const { return m_loading; }
  bool isMenuLevel() const { return m_menuLevel; }
  bool isRaceStarted() const { return m_raceStarted; }
  Trov::CarObjekt* getPlayerCar() const { return m_playerCar; }

 private:
  // ---- Engine handles (not owned) --------------------------------------------
  Trov::TrovEngine* m_engine = nullptr;
  Trov::D3DInterface* m_d3d = nullptr;
  Trov::CameraManager* m_cameras = nullptr;
  Trov::ObjektManager* m_objects = nullptr;
  Trov::SceneGraph* m_sceneGraph = nullptr;
  Trov::RenderManager* m_renderManager = nullptr;
  Trov::PartikelManager* m_particles = nullptr;
  ProfilManager* m_profiles = nullptr;
  Trov::Inputmanager* m_inputs = nullptr;
  Trov::GUIMenuManager* m_menus = nullptr;
  RennmodusManager* m_modes = nullptr;
  ScenePartManager* m_parts = nullptr;
  Trov::GUISystem* m_gui = nullptr;
  Trov::TastaturLayoutManager* m_layouts = nullptr;
  Trov::KollisionsSoundMatrixManager* m_collisionSounds = nullptr;
  MyGlobals* m_globals = nullptr;
  std::vector<D3DDISPLAYMODE> m_displayModes;

  // ---- Owned parts ------------------------------------------------------------
  // The loading-screen texts ("LoadTexte.lng").
  Trov::TextManager* m_loadTexts = nullptr;
  Trov::StreetManager* m_streets = nullptr;
  // The camera-attach configuration and the ten menu camera presets are
  // declared with the cameras (TolvoCameras.cpp block below).
  std::vector<SelectMenu*> m_selectMenus;

  // ---- Interpolations ---------------------------------------------------------
  Trov::Interpolation<float> m_blurFade{0.0f};
  // Starts at (screen width, 0, 0); the constructor sets it.
  Trov::Interpolation<D3DXVECTOR3> m_tiling{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  Trov::Interpolation<float> m_saturation{0.0f};

  // ---- Level and race -----------------------------------------------------------
  int m_loadstatus = 5;
  bool m_loading = false;
  int m_levelKind = 0;
  bool m_menuLevel = false;
  double m_countdown = 0.0;
  double m_countdownLength = 3.0;
  bool m_raceStarted = false;
  double m_physicsTime = 0.0;
  // Game time of the physics steps started and not yet fetched, and of those
  // fetched in this tick: the race clock and the lap times move on by it, so
  // they keep to the world also when a slow frame's step is cut short.
  double m_stepsInFlight = 0.0;
  double m_raceStep = 0.0;
  bool m_physicsDirty = false;
  Trov::PhysXScene* m_physicsScene = nullptr;
  float m_dt = 0.0f;
  float m_realDt = 0.0f;
  Trov::Camera* m_gameCamera = nullptr;
  Trov::LookAtCamera* m_menuCamera = nullptr;
  int m_cameraMode = 3;
  Trov::CarObjekt* m_playerCar = nullptr;
  std::vector<Trov::CarObjekt*> m_humanCars;
  std::vector<Trov::CarObjekt*> m_aiCars;
  Trov::BaseObjekt* m_terrain = nullptr;
  std::vector<Trov::BaseObjekt*> m_dayLights;
  std::vector<Trov::BaseObjekt*> m_lightType2Objects;
  Trov::BaseObjekt* m_arrow = nullptr;
  Trov::PlayingSoundCue* m_musicCue = nullptr;
  std::vector<Trov::BaseObjekt*> m_heldObjects;
  int m_timeOfDay = 0;
  bool m_hudVisible = true;
  menuflow::GameState m_gameState = menuflow::GameState::MainMenu;
  D3DXVECTOR3 m_lastListenerPos{0.0f, 0.0f, 0.0f};
  bool m_listenerPlaced = false;

  // ---- Input ----------------------------------------------------------------------
  bool m_resetRequested = false;
  int m_gearRequest = 0;
  bool m_steerAnalog = false;
  bool m_throttleAnalog = false;
  bool m_bindingCapture = false;
  Trov::Input* m_bindingInput = nullptr;
  unsigned long m_pressTime = 0;

  // ---- The level's seed and typed text ------------------------------------------------
  // Every level's random numbers (a LAN client takes the host's).
  unsigned int m_randomSeed = 0;
  // The host's server name, a new profile's name take the typed keys.
  bool m_serverNameEntry = false;
  bool m_profileNameEntry = false;
  bool m_profileNameClear = false;

  // ---- GUI state ----------------------------------------------------------------------
  Trov::Texture2D* m_mouseTexture = nullptr;
  Trov::GUIWindow* m_loadingScreens = nullptr;
  bool m_splash = true;
  std::vector<Trov::GUIWindow*> m_profileRows;
  Profil* m_newProfile = nullptr;
  // Set only through showNotice.
  Notice m_notice;
  unsigned int m_appliedMode = 0;
  unsigned int m_chosenMode = 0;
  bool m_appliedFullscreen = false;
  bool m_chosenFullscreen = false;

  // ---- Helpers by file ----------------------------------------------------------------
  // Each implementation file adds the private helpers and state it needs in
  // its own block below, so the files stay apart.

  // Tolvo.cpp
  // The game's data files, in their order.
  void loadDataFiles();
  // The bindings: the defaults, then the player's own file from the working
  // folder.
  void loadInputs();
  // The signals of the engine, the devices, the console, the menus, the
  // clock and the profiles.
  void connectSignals();
  // The active profile, or the new-profile menu when there is none.
  void startProfiles();
  // The menu-level objects files the editor saved ("editor_*.cfg") in the
  // working folder, loaded over the level; returns the objects they made.
  std::vector<Trov::BaseObjekt*> loadEditedObjects();
  // A level with objects is loaded: the render draws its 3D frame.
  bool m_sceneLoaded = false;
  // "input.put" is damaged and could not be moved aside: never written over.
  bool m_inputFileWritable = true;
  unsigned long m_constructionStart = 0;

  // TolvoTick.cpp
  class TickSteps;  // the steps of runGameTick on this game
  bool tickFetchPhysics();
  void tickClockSteps();
  void tickCountdown();
  void tickFadeInColour();
  void tickTimeOfDay();
  void tickChatWindow();
  void tickNetwork(bool fetched);
  void tickScene(bool fetched);
  void tickPlayerCar(bool fetched);
  void tickPlayerHud(Trov::CarObjekt& car, float boost, float speed);
  void tickCarReset(Trov::CarObjekt& car, bool fetched);
  void tickLapsAndCars(bool fetched);
  void tickShopScreens();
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
  void buildRaceCars();
  void prepareLoadedObjects(const std::vector<Trov::BaseObjekt*>& objects, const SceneObjectLists& lists);
  void setupLevelCamera();
  void releaseLevel();
  void resetLevelState();
  // The loader's LAN steps that need the level: the race's mode and track
  // in the host's start parameters; a client takes them (false: it cannot
  // race them and has left the LAN game).
  void sendStartParams();
  bool takeStartParams();
  void sendOwnCarChoice();
  // Lets go of everything that points into the running level.
  void forgetLevelObjects();
  void onLevelObjectDestroyed(Trov::NamedObject* object);
  // The part a selection menu ("MODUS", "AUTO", "STRECKE") has selected.
  SelectableScenePart* selectedPart(const std::wstring& menuName) const;
  Scene* m_scene = nullptr;  // the running level's scene, one reference
  float m_loadProgressOffset = 0.0f;
  float m_loadProgressFactor = 1.0f;
  // When the loading screen was last drawn (the clock's milliseconds), and
  // whether it was: the load's reports redraw it only now and then.
  std::uint32_t m_loadDrawnAt = 0;
  bool m_loadDrawn = false;

  // TolvoRender.cpp
  // The race texts of this frame (RenderLogic.h), after wiping the frame
  // for the LAN wait when that shows.
  void drawRaceTexts(Trov::Camera* camera);
  void drawMousePointer(float x, float y);

  // TolvoContacts.cpp
  // The physics groups the contact handling looks for, taken from the scene
  // when it becomes the level's (TolvoLevel.cpp).
  ContactGroups m_contactGroups;

  // TolvoLoadingScreens.cpp
  // A scene's load progress p shows on the bar as offset + factor x p; set
  // by whoever starts a scene load (the loading screens: 0 and 0.2, the
  // level loader: 0.2 and 0.7).
  // The loading-screens window held, found in the GUI when none is held
  // yet (null while the GUI has none).
  Trov::GUIWindow* heldLoadingScreens();

  // TolvoMenuFlow.cpp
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
  // The selection menus of modes, cars and tracks (SelectMenu): found by
  // name, the part selected, the first name of its previews, and a step
  // (-1 previous, +1 next, 0 the first selectable), skipping the parts a
  // LAN game cannot use.
  SelectMenu* findSelection(const std::wstring& name) const;
  SelectableScenePart* getSelectedPart(SelectMenu* menu) const;
  std::wstring getSelectedItemName(SelectMenu& menu) const;
  void stepSelection(const std::wstring& selection, int step);
  // The part selected in the selection menu may be used by the player.
  bool maySelectedBeUsed(const std::wstring& selection) const;
  // Buys the selected part with the active profile's money; the clicked
  // button fades out and the profiles are saved.
  void buySelected(const std::wstring& selection, Trov::GUIWindow& button);
  // The menu sounds play (cleared while a selection is made silently).
  bool m_menuSounds = true;

  // TolvoResults.cpp: the race's results (RaceResults.h), held from the
  // construction to the teardown; the loader has it listen to the race's
  // mode.
  class ResultsSteps;  // what the results ask of this game
  std::unique_ptr<RaceResults> m_results;
  void makeRaceResults();

  // TolvoProfiles.cpp
  // The fonts and styles of the rows: the active profile's row stands out.
  void styleProfileRows();
  // The new-profile screen: a pending profile named by the placeholder,
  // the name entry on; OK hands it to the profile manager when its name can
  // be taken (else the screen says why); cancel drops it.
  void startNewProfile();
  void finishNewProfile();
  void cancelNewProfile();
  void releaseNewProfile();
  // Deleting a profile asks first; yes deletes the active profile.
  void askDeleteProfile();
  void deleteActiveProfile();
  // After a change of the profiles: a failed write is shown (the profile
  // manager keeps the change and writes it with the next change or at
  // exit).
  void reportProfilesSaved(bool saved);

  // TolvoTextEntry.cpp

  // TolvoCameras.cpp
  // Steps the race camera (direction > 0 next, < 0 previous, 0 the first of
  // the configuration) and switches to it; the camera left behind is
  // released by setActiveCamera, which must find it still in m_gameCamera.
  void stepGameCamera(int direction);
  // Puts the menu camera at the pose.
  void placeMenuCamera(const MenuCameraPose& pose);
  // The selection menus, whose previews stand in the menu camera's world:
  // reads "data\menuitem.itm" into m_selectMenus and connects the selection
  // signals of "MODUS", "AUTO" and "STRECKE" (construction); lets go of them
  // (teardown).
  void readSelectMenus();
  void releaseSelectMenus();
  // The race cameras of the level with their attach points; the loader
  // clears and fills it from the level configuration.
  CameraAttachConfig m_cameraAttach;
  // 0 the game camera is not bound, 1 bound to a terrain point, 2 to a car
  // point: the list the attach-point keys step in.
  int m_cameraAttachMode = 0;
  // The ten poses of the menu camera ("Menupos.pos"), read by the
  // constructor, and the menu camera between them.
  MenuCameraPresets m_menuPresets;
  MenuCameraState m_menuCameraState;

  // TolvoKeys.cpp
  // The developer keys, with the engine's debug switch: the tuning keys of
  // the tuning mode that is on, Shift with a function key (a debug switch,
  // shown as a notice) and F8 (the street edges). True when the key was one
  // of Shift+F1..F12 or F8, which end the handling.
  bool handleDebugKey(Trov::KeyState& keys, unsigned char key);
  void handleWheelTuningKey(const Trov::KeyState& keys, unsigned char key);
  void handleCarTuningKey(const Trov::KeyState& keys, unsigned char key);
  void toggleDebugSwitch(unsigned char key);
  void toggleStreetEdges();
  // Every player's keys: pause, cameras, HUD, map, screenshot.
  void handlePlayerKey(unsigned char key);
  void toggleHud();
  // The back buffer as "Screenshot_<n>.png" with the next number no file
  // has yet; false (logged) when a step fails.
  bool takeScreenshot();
  // The game settings with the debug switches (null without them).
  MyGlobals* debugSettings() const;

  // TolvoTuning.cpp
  // Live tuning of the player's car (debug switch only): the tick's step on
  // ticks whose physics results were fetched, the frame's overlays.
  void tickTuning();
  void drawTuningOverlays();
  void tuneWheel();
  void tuneMotor();
  void drawWheelData();
  void drawMotorData();
  void drawOverlayTexts(const tuning::OverlayTexts& texts);
  // The tuning files of the player's car in the working folder; false
  // (logged) when there is nothing to write or the file cannot be written.
  bool saveWheelTuning();
  bool saveCarTuning();
  // The vehicle takes the tuned motor and gear descriptions.
  void applyCarTuning();
  // The tuning state of the whole run (kept between levels).
  tuning::TuningState m_tuning;
  // TolvoMap.cpp: the mini map (MiniMap.h), held from the construction to
  // the teardown; set up for every level the loader loads.
  class MapSteps;  // what the mini map asks of this game
  std::unique_ptr<MiniMap> m_map;
  void makeMiniMap();

  // TolvoBall.cpp
  // A release of the left button on the menu world (no window under the
  // pointer) throws a tennis ball along the pointer's ray, the faster the
  // longer the button was held (m_pressTime); at most eleven balls, the
  // oldest is thrown again.
  void throwBall(Trov::MouseState& mouse, const Trov::TrovMouseButton& button);
  // TolvoControls.cpp
  // A left click on an action button of the controls screen starts the
  // capture of a binding (none while one runs); true when the window is
  // such a button.
  bool handleControlsButton(Trov::GUIWindow& window);
  // The capture's step of the game tick: the last input pressed is shown,
  // Escape binds it and returns to the controls screen. Keys are taken from
  // the keyboard's events since the last tick, in order (a tap between two
  // ticks counts, and what follows an Escape is not taken). A capture whose
  // screen is no longer the active menu ends without binding anything.
  void tickBindingCapture();
  void showCapturedInput(const Trov::CapturedInput& captured);
  void endBindingCapture();
  // The settings of the controls screen (automatic reverse, the
  // controllers' dead zone, the mouse speed): set from the current values
  // and connected; called whenever a level's GUI has been connected.
  void setupControlsScreen();
  void onAutoReverseChanged(Trov::GUICheckboxButton& box);
  void onJoystickDeadZoneChanged(Trov::GUISlider& slider, const float& value);
  void onMouseSpeedChanged(Trov::GUISlider& slider, const float& value);
  // The input the capture shows and binds at its end; cleared when a
  // capture starts.
  Trov::CapturedInput m_capturedInput;
  // The keys pressed while a capture runs, in the order of the keyboard's
  // events (a tap between two ticks included); the capture takes them.
  std::vector<unsigned char> m_capturePresses;

  // TolvoConsole.cpp
  // The engine console's history signals (connected when the console is
  // first shown: the lines are on the screen only from then on).
  void onConsoleCommandAdded(Trov::TypedConsoleCommand* entry, const int& position);
  void onConsoleCommandChanged(Trov::TypedConsoleCommand* entry);
  void onConsoleCommandRemoved(Trov::TypedConsoleCommand* entry);
  // Takes the level's line panel; a panel the lines were not shown in yet
  // (a new level's GUI) gets a line for every entry of the history, and
  // slides in when the console is open. True when the panel changed.
  bool syncConsolePanel();
  consolepanel::ConsolePanel m_consolePanel;
  bool m_consoleConnected = false;
  // TolvoOptions.cpp
  // The options screen's controls: set up from the settings and connected
  // anew for every loaded level (buildOptionsMenu); each slot changes the
  // setting it names (MyGlobals), the sliders also their labels.
  void setupOptionControls();
  void setupOptionBoxes();
  void setupDayTimeBoxes();
  void setupOptionSliders();
  void onFullscreenChanged(Trov::GUICheckboxButton& box);
  void onHighresTreesChanged(Trov::GUICheckboxButton& box);
  void onDeferredChanged(Trov::GUICheckboxButton& box);
  void onBlurLightsChanged(Trov::GUICheckboxButton& box);
  void onHdrChanged(Trov::GUICheckboxButton& box);
  void onMotionBlurChanged(Trov::GUICheckboxButton& box);
  void onArrowOption1(Trov::GUICheckboxButton& box);
  void onArrowOption2(Trov::GUICheckboxButton& box);
  void onDayTimeChanged(Trov::GUICheckboxButton& box);
  void onResolutionChanged(Trov::GUISlider& slider, const float& value);
  void onShadowQualityChanged(Trov::GUISlider& slider, const float& value);
  void onWaterQualityChanged(Trov::GUISlider& slider, const float& value);
  void onTextureQualityChanged(Trov::GUISlider& slider, const float& value);
  void onPostEffectsChanged(Trov::GUISlider& slider, const float& value);
  void onViewDistanceChanged(Trov::GUISlider& slider, const float& value);
  void onSoundVolumeChanged(Trov::GUISlider& slider, const float& value);
  void onMusicVolumeChanged(Trov::GUISlider& slider, const float& value);
  // The arrow object of the mode (1 or 2, others held to them) above the
  // player's car; the mode is stored either way.
  void setupArrow(int mode);
  // The language's name of a quality level ("QA_..."); empty without it.
  std::wstring getQualityName(int level);
  // The display-mode label shows the chosen mode on two lines.
  void updateResolutionLabel();
  // "O_OKButton": applies the chosen display mode and full screen; a
  // change the device refuses is logged and shown, and the mode before
  // stays. True when the window was that button.
  bool handleOptionsButton(Trov::GUIWindow& window);
  // Entering the options screen: the resolution slider shows the applied
  // mode again.
  void onOptionsMenuShown(Trov::GUIMenu* menu);
  // A level's configuration arrived: the resolution label, the renderer's
  // capabilities, all settings and the volumes.
  void applyLevelSettings();
  // A level has loaded: the arrow of a race, the detailed trees.
  void applyLoadedLevelSettings();
  // The check box of that id, when the GUI has one.
  Trov::GUICheckboxButton* findOptionBox(const wchar_t* id) const;
  // The slider's label takes the text (nothing without a label).
  static void setSliderText(Trov::GUISlider& slider, const std::wstring& text);
  // The settings object (null when the engine holds another kind).
  MyGlobals* settings();
  // The day-time boxes of the track choice in their order (null for a
  // missing one); the position is the choice's value.
  std::vector<Trov::GUICheckboxButton*> m_dayTimeBoxes;
  // TolvoLan.cpp: the LAN game (LanGame.h), which exists only while this
  // player takes part in a network game; a part that was left waits in
  // m_leftLanGames until the next tick (its own call may still run).
  class LanSteps;  // what the LAN game asks of this game
  struct LanStepsDeleter {
    void operator()(LanSteps* steps) const;
  };
  std::unique_ptr<LanSteps, LanStepsDeleter> m_lanSteps;
  LanSteps* makeLanSteps();
  std::unique_ptr<LanGame> m_lan;
  std::vector<std::unique_ptr<LanGame>> m_leftLanGames;
  // Opens the LAN game (a lobby button or the server search's menu).
  LanGame& openLanGame();
  // Drops the new part again when no socket could be opened.
  void closeUnopenedLanGame();
  // Parks the part that was left (LanSteps::lanGameLeft).
  void onLanGameLeft();
  // The lobby's menus before the LAN game's own: the host's server name,
  // the end of a car choice without the LAN game, the server search.
  void onLanMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu);

  // TolvoTick.cpp (the race display's windows): looked up once a level is
  // loaded and forgotten when one of them goes or is renamed, when a level
  // starts or loads; each text remembers what it showed.
  HudWindows m_hud;
  void findHudWindows();
  void forgetHudWindows();
  void onHudWindowDeleted(Trov::NamedObject* window);
  void onHudWindowRenamed(Trov::NamedObject* window, const std::wstring& name, const std::wstring& oldName);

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
