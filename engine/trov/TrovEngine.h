// TrovEngine: the process-wide engine object and its main loop.
//
// The engine ties the platform singletons (Direct3D device, DirectInput,
// sound, PhysX), the managers it owns (objects, scene graph, render manager,
// splines), the game clock, the text table, the window and the application's
// settings hook together. It initialises the platform layers in a fixed
// order and runs the main loop, which pumps window messages and turns elapsed
// real time into update and render ticks that it publishes as signals.
//
// Start-up (done by the program entry, in this order):
//   TrovEngine& engine = TrovEngine::getInstance();
//   engine.parseCommandLine(commandLine);     // log thresholds, switches
//   engine.setUserGlobals(new MyGlobals);     // the engine owns it
//   engine.load(L"config.cfg");               // through the search order
//   engine.init();                            // device, input, sound, physics
//   ... game object connects to updateSignal / renderSignal ...
//   int code = engine.run();                  // the main loop
//   engine.save(L"config.cfg");               // to the working directory
//
// Main loop: every pass either handles one window message (WM_QUIT ends the
// loop with its wParam as exit code) or, while the device is usable, adds the
// elapsed time to three accumulators (frame, update, render). A frame tick
// (frame accumulator >= frame interval) ticks the game clock and the sound;
// inside a frame tick an update tick emits updateSignal and a render tick
// emits renderSignal. After a tick an accumulator keeps its overshoot, but
// never more than half of what it held and never less than zero, so a stall
// is worked off in a few ticks. Every pass ends by handing the logs' pending
// lines to the system (flushPendingLogs). run() is beginLoop(), runPass() while
// isRunning(), endLoop(); tests drive the passes themselves with a manual
// clock.
//
// In-game console (enabled with "-ENABLE_INGAME_CONSOLE 1"): toggled with
// DIK_GRAVE, edited through the keyboard layout, Tab completes through the
// console command hub, Up / Down browse the history, Enter executes. Every
// change is published through the console signals so the application can
// draw it.
//
// Console commands: "E_Exit", "E_MaxConsoleHistory", "E_Debug",
// "E_ShowOutputWindow", "E_SetErrorOutputPriority",
// "E_SetWarningOutputPriority", "E_SetInfoOutputPriority".
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/MeasureTime.h"
#include "engine/core/PerfTimer.h"
#include "engine/core/TextManager.h"
#include "engine/core/Window.h"
#include "platform/sigslot/sigslot.h"
#include "platform/win32/win32.h"

namespace Trov {

class AppInfo;
class CameraManager;
class D3DInitParams;
class D3DInterface;
class D3DXFontInterface;
class DInputInitParams;
class DirectInputInterface;
class GUISystem;
class Inputmanager;
class KeyState;
class MeasureManager;
class Measures;
class ObjektManager;
class PhysXEngine;
class PhysXInitParams;
class DeferredLightHost;
class RenderManager;
class SceneGraph;
class SocketManager;
class SoundInitParams;
class SoundInterface;
class SplineManager;
class ParticleEffects;
class TastaturLayout;
class UserGlobals;
class XMLNode;

class TrovEngine : public ConsoleCommandReceiver, public WindowMessageHook {
 public:
  // The engine; constructed on the first call, destroyed at process exit.
  static TrovEngine& getInstance();
  // The engine when it has been constructed and not yet destroyed, else null
  // (for code that must not create it, such as the window procedure).
  static TrovEngine* getExistingInstance();

  ~TrovEngine() override;
  TrovEngine(const TrovEngine&) = delete;
  TrovEngine& operator=(const TrovEngine&) = delete;

  // ---- Command line and "config.cfg" ----------------------------------

  // Reads the narrow command line (without the program name): tokens
  // "-NAME value". False, changing nothing, once the engine is initialised.
  bool parseCommandLine(const std::string& commandLine);
  // Reads "MyEngineParams" through the search order "DEFAULT". False when
  // the file cannot be read or the settings hook refuses its node.
  bool load(std::wstring fileName);
  // Writes "MyEngineParams" ("API_PARAMS", then "ENGINE_PARAMS") as UTF-16LE
  // to that disk path. False only when the file cannot be written.
  bool save(std::wstring fileName);
  bool loadEngineParams(XMLNode& node);
  bool saveEngineParams(XMLNode& node);

  // ---- Start-up and the main loop -------------------------------------

  // Initialises the device (which creates the window), DirectInput, sound
  // and PhysX, always all four and in this order, and the settings hooks.
  // Once it succeeded, later calls return true at once.
  bool init();
  // init(), then the main loop; the exit code, -1 when init fails.
  int run();
  // Stores the exit code and ends the loop after the current pass.
  void quit(const int& exitCode);
  // Frame interval := 1 / fps (fps must be a positive finite number).
  void setMaxFps(const double& fps);

  // The main loop step by step (run() uses these; tests drive them directly).
  // beginLoop: running := true, exit code 0, accumulators and rates 0,
  // stopwatches started, and the game clock's next step counted from here
  // (the game's loading before the loop is no game time: a menu shown at
  // the end of loading still slides in, physics takes no giant first step).
  // runPass: one pass. endLoop: emits exitSignal with the exit code and
  // returns it.
  void beginLoop();
  void runPass();
  int endLoop();

  // ---- In-game console ------------------------------------------------

  // Slot of the keyboard's console signal (presses and repeats, also while
  // the console is open).
  void onKey(KeyState& state, const unsigned char& key);
  // The key handling behind onKey with the layout and keyboard given
  // explicitly (either may be null).
  void handleConsoleKey(const unsigned char& key, TastaturLayout* layout, KeyState* state);
  // Inserts text at the cursor of the current line (appends to an executed
  // line).
  void insertConsoleText(const std::wstring& text);
  TypedConsoleCommand* addConsoleLine(const int& position = 0);
  void updateConsoleHistory();
  const std::vector<TypedConsoleCommand*>& getConsoleHistory() const { return m_history; }
  TypedConsoleCommand* getCurrentConsoleLine() const { return m_currentLine; }
  bool isConsoleOpen() const { return m_consoleOpen; }
  bool isIngameConsoleEnabled() const { return m_ingameConsoleEnabled; }
  void setIngameConsoleEnabled(bool on) { m_ingameConsoleEnabled = on; }
  int getMaxConsoleHistory() const { return m_maxConsoleHistory; }

  // Keeps the camera bodies' frame step current.
  void onRealStep(const double& step);
  // The cars roll their wheels by the game step.
  void onGameStep(const double& step);
  // One step of the object editor with the real step of the frame.
  void onObjektEditorUpdate();
  // Whether the engine steps the object editor on its own update signal (on
  // from init); a game that steps the editor in its own tick switches it off.
  void setObjektEditorUpdate(bool on);
  // Forwards the window's messages to windowMessageSignal while the loop runs.
  void onWindowMessage(HWND& hwnd, UINT& message, WPARAM& wParam, LPARAM& lParam) override;

  // ---- Accessors ------------------------------------------------------

  D3DInterface* getD3DInterface() const { return m_d3d; }
  DirectInputInterface* getDirectInputInterface() const { return m_dinput; }
  Inputmanager* getInputmanager() const { return m_inputManager; }
  SoundInterface* getSoundInterface() const { return m_sound; }
  PerfTimer& getPerfTimer() { return m_perfTimer; }
  TextManager& getTextManager() { return m_textManager; }
  UserGlobals* getUserGlobals() const { return m_userGlobals; }
  // Takes ownership; an object set before is deleted.
  void setUserGlobals(UserGlobals* userGlobals);
  GUISystem* getGUISystem() const { return m_guiSystem; }
  D3DXFontInterface* getFontInterface() const { return m_fontInterface; }
  double getRenderFps() const { return m_renderRate; }
  double getUpdateFps() const { return m_updateRate; }
  ObjektManager* getObjektManager() const { return m_objektManager; }
  SceneGraph* getSceneGraph() const { return m_sceneGraph; }
  RenderManager* getRenderManager() const { return m_renderManager; }
  SplineManager* getSplineManager() const { return m_splineManager; }
  // The particle system as scene objects use it (the car's dust and skid
  // marks): running copies of the loaded emitter templates.
  ParticleEffects* getParticleEffects() const;
  PhysXEngine* getPhysXEngine() const { return m_physx; }
  CameraManager* getCameraManager() const { return m_cameraManager; }
  MeasureManager* getMeasureManager() const { return m_measureManager; }
  AppInfo* getAppInfo() const { return m_appInfo; }
  Window& getWindow() { return m_window; }
  SocketManager* getSocketList() const { return m_socketList; }
  bool isRunning() const { return m_running; }
  bool isInitialized() const { return m_initialized; }
  int getExitCode() const { return m_exitCode; }

  // The parameter blocks of "config.cfg".
  D3DInitParams& getD3DInitParams() { return *m_d3dParams; }
  SoundInitParams& getSoundInitParams() { return *m_soundParams; }
  DInputInitParams& getDInputInitParams() { return *m_dinputParams; }
  PhysXInitParams& getPhysXInitParams() { return *m_physxParams; }

  // Start-up switches of the command line.
  bool getShowVideo() const { return m_showVideo; }
  bool isDebug() const { return m_debug; }
  void setDebug(bool on) { m_debug = on; }
  bool getShowConsole() const { return m_showConsole; }
  bool getShowConsoleFirst() const { return m_showConsoleFirst; }

  // The tick intervals in seconds.
  double getFrameInterval() const { return m_frameInterval; }
  double getUpdateInterval() const { return m_updateInterval; }
  double getRenderInterval() const { return m_renderInterval; }

  // The process-wide instancing switch (command line "INSTANCING"), read by
  // the mesh objects when they draw and toggled by the game's debug keys.
  static bool& instancingSwitch();

  // The carry-over of an accumulator after a tick of interval I:
  // min(acc - I, acc * 0.5), not below 0.
  static double carryOver(double accumulator, double interval);

  // ---- Signals --------------------------------------------------------

  sigslot::signal1<const unsigned long&> exitSignal;
  sigslot::signal0<> updateSignal;
  sigslot::signal0<> renderSignal;
  // Window handle, message, wParam, lParam; subscribers may change them
  // before the window handles the message.
  sigslot::signal4<HWND&, unsigned int&, unsigned int&, long&> windowMessageSignal;
  sigslot::signal1<const bool&> consoleToggledSignal;
  sigslot::signal1<TypedConsoleCommand*> consoleLineChangedSignal;
  sigslot::signal1<TypedConsoleCommand*> historyDroppedSignal;
  sigslot::signal2<TypedConsoleCommand*, const int&> historyAddedSignal;

 private:
  TrovEngine();

  // The "E_" commands.
  void registerCommands();
  // False for a name that is no switch.
  bool applyCommandLineSwitch(const std::string& name, const std::string& value);
  void emitLineChanged();

  // Parameter blocks (in the order "config.cfg" keeps them).
  std::unique_ptr<D3DInitParams> m_d3dParams;
  std::unique_ptr<SoundInitParams> m_soundParams;
  std::unique_ptr<DInputInitParams> m_dinputParams;
  std::unique_ptr<PhysXInitParams> m_physxParams;
  bool m_showVideo = true;

  bool m_debug = false;
  bool m_consoleOpen = false;
  bool m_ingameConsoleEnabled = false;
  std::vector<TypedConsoleCommand*> m_history;  // owned, oldest first
  TypedConsoleCommand* m_currentLine = nullptr;
  int m_historyIndex = 0;

  D3DInterface* m_d3d = nullptr;
  DirectInputInterface* m_dinput = nullptr;
  Inputmanager* m_inputManager = nullptr;
  SoundInterface* m_sound = nullptr;

  PerfTimer m_perfTimer;
  TextManager m_textManager;

  GUISystem* m_guiSystem = nullptr;
  D3DXFontInterface* m_fontInterface = nullptr;

  ObjektManager* m_objektManager = nullptr;  // owned
  SceneGraph* m_sceneGraph = nullptr;        // owned
  RenderManager* m_renderManager = nullptr;  // owned
  // Lights on scene objects go to the render manager's deferred renderer.
  std::unique_ptr<DeferredLightHost> m_lightHost;
  SplineManager* m_splineManager = nullptr;  // owned

  AppInfo* m_appInfo = nullptr;
  MeasureManager* m_measureManager = nullptr;
  PhysXEngine* m_physx = nullptr;
  CameraManager* m_cameraManager = nullptr;

  Window m_window;
  SocketManager* m_socketList = nullptr;

  UserGlobals* m_userGlobals = nullptr;  // owned

  int m_exitCode = 0;
  bool m_running = false;
  bool m_initialized = false;

  double m_updateInterval = 0.0001;
  double m_renderInterval = 0.025;
  double m_frameInterval = 0.00001;
  double m_updateRate = 0.0;
  double m_renderRate = 0.0;

  bool m_showConsole = false;
  bool m_showConsoleFirst = false;
  int m_maxConsoleHistory = 10;

  // State of the running loop.
  double m_frameAccumulator = 0.0;
  double m_updateAccumulator = 0.0;
  double m_renderAccumulator = 0.0;
  MeasureTime m_passWatch;
  MeasureTime m_updateWatch;
  MeasureTime m_renderWatch;
  Measures* m_updateScope = nullptr;
  Measures* m_renderScope = nullptr;
};

}  // namespace Trov
