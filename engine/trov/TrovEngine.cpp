/*
 * Builds the engine out of its singletons and managers, connects them through signals and
 * callbacks, and drives them in a timed message loop. The constructor only does the wiring; init
 * starts the device, input, sound and physics from the parameter blocks, so the command line and
 * the configuration have to be read before it. run calls init, then beginLoop, then runPass until
 * m_running falls, and last endLoop. Many callbacks hold plain pointers to the managers or the
 * clock, which is why the destructor takes things down in a fixed order.
 */
#include "engine/trov/TrovEngine.h"

#include <algorithm>
#include <cmath>

#include "engine/core/AppInfo.h"
#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/UserGlobals.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/gui/GUISystem.h"
#include "engine/input/DInputInitParams.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/input/Inputmanager.h"
#include "engine/net/SocketManager.h"
#include "engine/objectkinds/BaumObjekt.h"
#include "engine/objectkinds/ClothMeshObjekt.h"
#include "engine/objectkinds/GameStep.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/StreetObjekt.h"
#include "engine/objectkinds/StreetSplineObject.h"
#include "engine/objectkinds/SunObjekt.h"
#include "engine/objectkinds/WaterObjekt.h"
#include "engine/objects/AnimatedMeshObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CameraPhysXObjekt.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/CarParts.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXInitParams.h"
#include "engine/render/DeferredLightHost.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/sound/SoundInitParams.h"
#include "engine/sound/SoundInterface.h"
#include "engine/terrain/ClipmapObjekt.h"
#include "engine/terrain/HeightMap.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "engine/terrain/Parameter.h"
#include "platform/win32/msvcnum.h"
#include "platform/win32/textcodec.h"
#include "platform/win32/window.h"

namespace Trov {

namespace {

MyLogFile& engineLog() { return moduleLog(LogModule::Engine); }

TrovEngine* g_engine = nullptr;

}  // namespace

// ------------------------------------------------------------ construction

TrovEngine& TrovEngine::getInstance() {
  static TrovEngine engine;
  return engine;
}

// Does not create the engine: the result is null until the constructor is nearly done and again
// from early in the destructor, so code that may run early or late can ask here without starting
// one.
TrovEngine* TrovEngine::getExistingInstance() { return g_engine; }

TrovEngine::TrovEngine() : m_perfTimer(true) {
  // Parameter blocks; the display and input blocks know the window.
  m_d3dParams = std::make_unique<D3DInitParams>(&m_window);
  m_soundParams = std::make_unique<SoundInitParams>();
  m_dinputParams = std::make_unique<DInputInitParams>(&m_window);
  m_physxParams = std::make_unique<PhysXInitParams>();
  m_physxParams->m_initPhysX = false;
  m_physxParams->m_visualDebugger = false;
  // Beside the effect cache, in a folder of its own: the effect cache's
  // folder exists only where effects were compiled on this machine.
  m_physxParams->m_collisionCacheFolder = L"CollisionCache";
  m_showVideo = true;

  // The platform singletons (created here unless somebody asked before).
  m_d3d = D3DInterface::getInstance();
  m_dinput = DirectInputInterface::getInstance();
  m_inputManager = Inputmanager::getInstance();
  m_sound = SoundInterface::getInstance();

  m_guiSystem = GUISystem::getInstance();
  m_guiSystem->setTextManager(&m_textManager);
  m_fontInterface = D3DXFontInterface::getInstance();

  m_objektManager = new ObjektManager;
  m_sceneGraph = new SceneGraph;
  m_renderManager = new RenderManager;
  // The address of the clock's own value is handed over, not a copy, so every new step is seen
  // without another call; m_perfTimer has to outlive whoever reads it.
  m_renderManager->setGameStep(&m_perfTimer.getGameDelta());
  m_lightHost = std::make_unique<DeferredLightHost>(m_renderManager->getDeferredRenderer());
  BaseObjekt::setAttachedLightHost(m_lightHost.get());
  AnimatedMeshObjekt::setGameStep(&m_perfTimer.getGameDelta());
  m_splineManager = new SplineManager;
  m_sceneGraph->setObjektManager(m_objektManager);
  Camera::setObjektRegistry(m_objektManager);
  m_perfTimer.realStepSignal.connect(this, &TrovEngine::onRealStep);
  m_perfTimer.gameStepSignal.connect(this, &TrovEngine::onGameStep);
  // The lambdas below capture this plain pointer, so they must be out of use before the graph
  // goes: the destructor empties the particle world and deletes the object manager first.
  SceneGraph* sceneGraph = m_sceneGraph;
  m_objektManager->setSceneInserter([sceneGraph](BaseObjekt* object) { sceneGraph->addObject(object, true); });
  // Parameter trees find their terrain objects by name in this registry.
  Parameter::setObjektRegistry(m_objektManager);
  // The terrain kinds live above the objects library.
  HeightMapObjekt::registerKind();
  // Streets sweep their profiles along paths that may come from splines.
  StreetObjekt::registerKind(m_splineManager);
  StreetSplineObject::registerKind();
  ClipmapObjekt::registerKind();
  // The sky objects turn their clouds and the trees sway with the game clock.
  SunObjekt::registerKind();
  BaumObjekt::registerKind();
  PerfTimer* clock = &m_perfTimer;
  setGameStepSource([clock] { return clock->getGameDelta(); });
  // Particles register their objects here, stand in this scene graph and
  // lay skid marks onto the active physics scene.
  PartikelWorld particleWorld;
  particleWorld.objects = m_objektManager;
  particleWorld.insertIntoScene = [sceneGraph](BaseObjekt* object) { sceneGraph->addObject(object, true); };
  particleWorld.removeFromScene = [sceneGraph](BaseObjekt* object) { sceneGraph->removeObject(object, true); };
  particleWorld.activePhysXScene = [] { return PhysXEngine::getInstance()->getActiveScene(); };
  PartikelManager::getInstance()->setWorld(particleWorld);
  // The cars' wheels raise their dust through the particles.
  installCarDust(PartikelManager::getInstance());
  // Water, ice and mirrors; their surfaces run on the game clock.
  WaterObjekt::registerKinds();
  WaterObjekt::setClock(&m_perfTimer);
  // Meshes simulated as cloth and soft bodies.
  ClothMeshObjekt::registerKind();
  SoftBodyMeshObjekt::registerKind();

  m_appInfo = &AppInfo::getInstance();
  m_measureManager = &MeasureManager::getInstance();
  m_physx = PhysXEngine::getInstance();
  m_cameraManager = CameraManager::getInstance();
  CameraManager* cameras = m_cameraManager;
  m_objektManager->setActiveCameraSource([cameras]() { return cameras->getActiveCamera(); });
  SplineManager* splines = m_splineManager;
  m_objektManager->setSplineSource(
      [splines](const std::wstring& name) -> const Spline* { return splines->getSpline(name); });
  ObjektManager* objects = m_objektManager;
  m_objektManager->setTerrainSource([objects](const std::wstring& name) {
    ObjektManager::TerrainAccess access;
    HeightMap* terrain = findHeightMap(objects, name);
    // For an unknown name the functions in the access stay empty. Otherwise they hold the plain
    // terrain pointer and are valid only as long as that terrain exists.
    if (terrain == nullptr) return access;
    access.getHeightAtWorld = [terrain](const D3DXVECTOR3& p) { return terrain->getHeightAtWorld(p); };
    access.getWorldPosition = [terrain](const D3DXVECTOR2& uv) { return terrain->getWorldPosition(uv); };
    access.getNormalAtWorld = [terrain](const D3DXVECTOR3& p) { return terrain->getNormalAtWorld(p, false); };
    return access;
  });
  // Arrangements place copies where a parameter tree over the unit square
  // reaches one half.
  m_objektManager->setPlacementMapBuilder([](const XMLNode& node) -> ObjektManager::PlacementMap {
    std::shared_ptr<const Parameter> map(Parameter::createFromNode(node));
    // A node that yields no parameter gives an empty map. Otherwise the lambda shares ownership of
    // the tree, which therefore lives as long as the last copy of the function.
    if (!map) return {};
    return [map](float u, float v) {
      const float uv[2] = {u, v};
      return map->value(uv);
    };
  });

  m_socketList = SocketManager::getInstance();
  // Socket events arrive as window messages of the engine's window.
  m_socketList->connectEngine(&windowMessageSignal, [this] { return m_window.getHWND(); });

  // The in-game console listens to every key press and repeat, also while
  // it is open; the input interface follows the window and the console.
  m_dinput->getKeyState().typedSignal.connect(this, &TrovEngine::onKey);
  m_dinput->connectEngineSignals(windowMessageSignal, consoleToggledSignal, m_consoleOpen);
  m_dinput->connectDeviceSignals(m_d3d->lostAt(D3DInterface::ResetStage::kView),
                                 m_d3d->resetAt(D3DInterface::ResetStage::kView));
  D3DInterface* device = m_d3d;
  m_dinput->setDisplaySizeSource([device](unsigned& width, unsigned& height) {
    if (device->getScreenWidth() == 0 || device->getScreenHeight() == 0) return false;
    width = device->getScreenWidth();
    height = device->getScreenHeight();
    return true;
  });
  // The named inputs read the device records, count the clock's real steps,
  // follow the console and are all evaluated once per update tick.
  m_inputManager->connectDevices(&m_dinput->getDeviceStates(), &m_perfTimer, &consoleToggledSignal, m_consoleOpen);
  updateSignal.connect(m_inputManager, &Inputmanager::update);
  // The in-game object editor: picks among the scene graph's visible
  // objects, puts copies into and the gizmo out of the scene, writes picked
  // names into the console line and steps once per update tick.
  m_objektManager->setVisibleObjectsSource(
      [sceneGraph](Camera& camera, std::vector<BaseObjekt*>& out) { sceneGraph->getVisibleObjects(camera, out); });
  m_objektManager->setSceneRemover([sceneGraph](BaseObjekt* object) { sceneGraph->removeObject(object, true); });
  m_objektManager->setConsoleTextInserter([this](const std::wstring& text) { insertConsoleText(text); });
  m_objektManager->connectEditor(m_d3d, &m_dinput->getKeyState(), &m_dinput->getMouseState());
  updateSignal.connect(this, &TrovEngine::onObjektEditorUpdate);

  m_maxConsoleHistory = 10;
  registerCommands();

  // In seconds: 0.025 allows about 40 renders a second. The frame interval gates the whole timed
  // part of a pass, so a value above the other two, as setMaxFps can set, slows updates and
  // renders as well.
  m_updateInterval = 0.0001;
  m_renderInterval = 0.025;
  m_frameInterval = 0.00001;
  m_debug = false;
  m_showConsole = false;
  m_showConsoleFirst = false;
  m_ingameConsoleEnabled = false;
  m_userGlobals = nullptr;
  m_exitCode = 0;
  m_running = false;
  m_initialized = false;

  m_window.setTitle(m_appInfo->getProductName(), true);
  g_engine = this;
  Window::setMessageHook(this);
}

ParticleEffects* TrovEngine::getParticleEffects() const { return PartikelManager::getInstance(); }

void TrovEngine::onRealStep(const double& step) { CameraPhysXObjekt::setRealStep(step); }

void TrovEngine::onGameStep(const double& step) { CarObjekt::setFrameStep(step); }

void TrovEngine::onObjektEditorUpdate() {
  if (m_objektManager != nullptr) m_objektManager->update(m_perfTimer.getRealDelta());
}

// Calls may repeat: disconnecting first leaves one connection after two calls with true, whereas a
// second connection would step the editor twice per update.
void TrovEngine::setObjektEditorUpdate(bool on) {
  // Only this slot of the engine listens to its own update signal.
  updateSignal.disconnect(this);
  if (on) updateSignal.connect(this, &TrovEngine::onObjektEditorUpdate);
}

void TrovEngine::onWindowMessage(HWND& hwnd, UINT& message, WPARAM& wParam, LPARAM& lParam) {
  // Only while the main loop runs.
  if (!m_running) return;
  unsigned int msg = message;
  // For example 0x100000005 is handed out as 5. If nobody changes the 5, the caller keeps
  // 0x100000005; if a subscriber makes it 7, the caller gets 7.
  unsigned int wParam32 = static_cast<unsigned int>(wParam);
  long lParamLong = static_cast<long>(lParam);
  windowMessageSignal.emit(hwnd, msg, wParam32, lParamLong);
  message = msg;
  // wParam travels as 32 bits; the full value stays unless a subscriber
  // rewrote it.
  if (wParam32 != static_cast<unsigned int>(wParam)) wParam = static_cast<WPARAM>(wParam32);
  lParam = static_cast<LPARAM>(lParamLong);
}

// The order is what counts here: outside callers are cut off first, then the windows release their
// resources, then the particles, objects, graph, render manager and splines go. The singletons
// fetched in the constructor are only disconnected or emptied, not deleted.
TrovEngine::~TrovEngine() {
  if (Window::getMessageHook() == this) Window::setMessageHook(nullptr);
  Camera::setObjektRegistry(nullptr);
  AnimatedMeshObjekt::setGameStep(nullptr);
  m_socketList->connectEngine(nullptr, nullptr);
  g_engine = nullptr;
  TROV_LOG(engineLog(), 10, LOG_TYPE_INFO, L"Trov::TrovEngine::~TrovEngine" << std::endl);
  engineLog().beginBlock();
  // The windows let go of their fonts and textures while the font system
  // and the device object still stand; the text table goes with the engine.
  m_guiSystem->releaseAll();
  m_guiSystem->setTextManager(nullptr);
  delete m_userGlobals;
  m_userGlobals = nullptr;
  Parameter::setObjektRegistry(nullptr);
  // The particles' objects leave the scene and the registry first.
  installCarDust(nullptr);
  // clear has to run while the world set in the constructor still works, as its functions reach
  // the object manager and the scene graph. Only then is it replaced by an empty one.
  PartikelManager::getInstance()->clear();
  PartikelManager::getInstance()->setWorld(PartikelWorld());
  // The step source and the water clock both point at m_perfTimer, a member that goes with the
  // engine, so they are cut before it does.
  setGameStepSource({});
  WaterObjekt::setClock(nullptr);
  delete m_objektManager;
  m_objektManager = nullptr;
  delete m_sceneGraph;
  m_sceneGraph = nullptr;
  BaseObjekt::setAttachedLightHost(nullptr);
  delete m_renderManager;
  m_renderManager = nullptr;
  StreetObjekt::setSplineManager(nullptr);
  delete m_splineManager;
  m_splineManager = nullptr;
  engineLog().endBlock();

  // Reset before the lines are deleted, so it is not left pointing at a freed one. The history
  // owns its lines.
  m_currentLine = nullptr;
  for (TypedConsoleCommand* line : m_history) delete line;
  m_history.clear();
}

// Takes ownership and deletes the previous globals. The same pointer again is ignored, since it
// would otherwise be deleted and then stored.
void TrovEngine::setUserGlobals(UserGlobals* userGlobals) {
  if (userGlobals == m_userGlobals) return;
  delete m_userGlobals;
  m_userGlobals = userGlobals;
}

// ------------------------------------------------------------------- init

bool TrovEngine::init() {
  if (m_initialized) return true;
  TROV_LOG(engineLog(), 10, LOG_TYPE_INFO, L"Trov::TrovEngine::init" << std::endl);
  engineLog().beginBlock();

  if (m_showConsoleFirst) MyLogger::getInstance().showConsole(m_showConsole);

  bool ok = true;
  // preInit sees the display parameters before the device is created from them; postInit further
  // down runs only if everything before it succeeded.
  if (m_userGlobals != nullptr) ok = m_userGlobals->preInit(*m_d3dParams);
  // All four layers start, whatever an earlier one reported.
  const bool device = m_d3d->init(*m_d3dParams);
  const bool input = m_dinput->init(*m_dinputParams);
  const bool sound = m_sound->init(*m_soundParams);
  const bool physics = m_physx->init(*m_physxParams);
  ok = ok && device && input && sound && physics;

  if (ok) {
    m_fontInterface->createAllFonts();
    m_objektManager->createBoxBuffers();
    m_renderManager->setScenegraph(m_sceneGraph);
    // From here on init returns at once and parseCommandLine refuses to change anything.
    m_initialized = true;
  } else {
    TROV_LOG(engineLog(), 100, LOG_TYPE_ERROR,
             L"Trov::TrovEngine::init failed: device " << device << L", input " << input << L", sound " << sound
                                                       << L", physics " << physics << std::endl);
  }
  if (m_userGlobals != nullptr && ok) ok = m_userGlobals->postInit(*m_d3dParams) && ok;

  if (!m_showConsoleFirst) {
    MyLogger::getInstance().showConsole(m_showConsole);
    if (m_window.getHWND() != nullptr) ShowWindow(m_window.getHWND(), SW_SHOW);
  }
  engineLog().endBlock();
  return ok;
}

// -------------------------------------------------------------- main loop

double TrovEngine::carryOver(double accumulator, double interval) {
  // Keeps the excess over one interval, but at most half of the total, so a long backlog shrinks
  // quickly instead of causing a long burst of catch-up work. With an interval of 0.025, a total
  // of 0.03 leaves 0.005, while 0.4 leaves 0.2 rather than 0.375. A total below the interval
  // leaves 0, not a negative rest.
  const double rest = std::min(accumulator - interval, accumulator * 0.5);
  return rest > 0.0 ? rest : 0.0;
}

void TrovEngine::quit(const int& exitCode) {
  m_exitCode = exitCode;
  m_running = false;
}

void TrovEngine::setMaxFps(const double& fps) {
  // The negated comparison also catches NaN, and infinity is refused because it would give an
  // interval of 0. A value of 50 gives 0.02 seconds.
  if (!(fps > 0.0) || !std::isfinite(fps)) {
    TROV_LOG(engineLog(), 100, LOG_TYPE_WARNING,
             L"Trov::TrovEngine::setMaxFps: " << fps << L" refused, the frame interval stays " << m_frameInterval
                                              << std::endl);
    return;
  }
  m_frameInterval = 1.0 / fps;
}

int TrovEngine::run() {
  // -1 stands for a failed init; exitSignal is not emitted then, as endLoop is not reached.
  if (!init()) return -1;
  beginLoop();
  while (m_running) runPass();
  return endLoop();
}

// Has to run before the first runPass, which uses both scopes without a null check. The
// accumulators and watches start afresh here so that time spent in init does not count as part of
// the first pass.
void TrovEngine::beginLoop() {
  m_running = true;
  m_exitCode = 0;
  m_updateRate = 0.0;
  m_renderRate = 0.0;
  m_frameAccumulator = 0.0;
  m_updateAccumulator = 0.0;
  m_renderAccumulator = 0.0;
  m_passWatch.reset();
  m_updateWatch.reset();
  m_renderWatch.reset();
  m_perfTimer.restartStep();

  // While profiling is off both scopes are the root itself, which is never
  // marked as a loop scope (its ticks must still close when profiling is
  // switched on later).
  m_renderScope = m_measureManager->getOrCreate(L"RenderLoop", true);
  m_updateScope = m_measureManager->getOrCreate(L"UpdateLoop", true);
  if (m_renderScope != m_measureManager) m_renderScope->setLoop(true);
  if (m_updateScope != m_measureManager) m_updateScope->setLoop(true);
}

void TrovEngine::runPass() {
  // Whatever the pass logged reaches the files when it ends, on every path:
  // a crash later loses no line of an earlier frame.
  struct FlushLogs {
    ~FlushLogs() { flushPendingLogs(); }
  } flushLogs;
  MSG msg{};
  // A pass that finds a message handles that one and does nothing else, so the game advances only
  // when the queue is empty. The peek leaves the message in place, so GetMessageW does not have to
  // wait for one.
  if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    const BOOL result = GetMessageW(&msg, nullptr, 0, 0);
    if (result == -1) return;
    // 0 means WM_QUIT, whose wParam carries the exit code; the loop ends after this pass.
    if (result == 0) {
      m_exitCode = static_cast<int>(msg.wParam);
      m_running = false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return;
  }

  // While the device is lost no time is read: nothing of the game happens.
  if (m_d3d != nullptr && !m_d3d->TestCooperative()) return;

  const double elapsed = m_passWatch.getElapsed();
  // All three grow before the frame check, so passes turned away there still count toward the next
  // update and render. With a frame interval of 0.02 and 0.006 per pass, the fourth pass reaches
  // 0.024 and goes on, and carryOver leaves 0.004.
  m_frameAccumulator += elapsed;
  m_updateAccumulator += elapsed;
  m_renderAccumulator += elapsed;
  if (m_frameAccumulator < m_frameInterval) return;

  m_frameAccumulator = carryOver(m_frameAccumulator, m_frameInterval);
  // The clock advances once per admitted pass and before the signals, so update and render of one
  // pass work with the same step.
  m_perfTimer.update();
  if (m_sound != nullptr) m_sound->update();

  // There is at most one update per pass. A backlog is not worked off in an inner loop but by
  // later passes, through what carryOver leaves.
  if (m_updateAccumulator >= m_updateInterval) {
    m_updateScope->start();
    const double gap = m_updateWatch.getElapsed();
    updateSignal.emit();
    m_updateAccumulator = carryOver(m_updateAccumulator, m_updateInterval);
    const double duration = m_updateWatch.getElapsed();
    // gap is the time since the previous update ended and duration that of the update itself:
    // 0.004 and 0.001 give a rate of 200 per second. A sum of zero keeps the former rate and
    // avoids the division.
    if (duration + gap > 0.0) m_updateRate = 1.0 / (duration + gap);
    m_updateScope->stop();
    m_updateScope->endTick(0);
  }

  // Comes after the update, so it draws the state just computed. Having an interval of its own, it
  // may leave several updates between two renders.
  if (m_renderAccumulator >= m_renderInterval) {
    m_renderScope->start();
    const double gap = m_renderWatch.getElapsed();
    renderSignal.emit();
    m_renderAccumulator = carryOver(m_renderAccumulator, m_renderInterval);
    const double duration = m_renderWatch.getElapsed();
    if (duration + gap > 0.0) m_renderRate = 1.0 / (duration + gap);
    m_renderScope->stop();
    m_renderScope->endTick(0);
  }

  m_measureManager->endTick(2);
}

int TrovEngine::endLoop() {
  // Already false after a normal loop; setting it here makes sure onWindowMessage passes nothing
  // on while the exit subscribers work.
  m_running = false;
  // The detour over long keeps the bits of a negative code: -1 becomes 4294967295 where long has
  // 32 bits, as on Windows.
  const unsigned long code = static_cast<unsigned long>(static_cast<long>(m_exitCode));
  exitSignal.emit(code);
  // Read after the signal, so a subscriber that calls quit changes the value returned.
  return m_exitCode;
}

// ----------------------------------------------------------- command line

bool TrovEngine::parseCommandLine(const std::string& commandLine) {
  // By then init has used these settings, and a change would come too late.
  if (m_initialized) return false;

  // The settings listed here return to their defaults first, so a switch left out does not keep
  // its value from an earlier call. This also overwrites a visual debugger setting that load has
  // read before.
  MyLogger::getInstance().setThreshold(200, LOG_BITS_ALL);
  m_showConsole = false;
  m_showConsoleFirst = false;
  m_physxParams->m_visualDebugger = false;
  m_showVideo = true;
  m_debug = false;
  instancingSwitch() = false;

  std::string rest = commandLine;
  // Every hyphen starts a new switch, and text before the first one is skipped: "x -DEBUG 1
  // -LOG_ERROR 50" gives the tokens "DEBUG 1 " and "LOG_ERROR 50". A value therefore cannot
  // contain a hyphen, not even as a minus sign.
  std::size_t first = rest.find('-');
  while (first != std::string::npos) {
    const std::size_t next = rest.find('-', first + 1);
    std::string token = rest.substr(first, next == std::string::npos ? std::string::npos : next - first);
    rest = next == std::string::npos ? std::string() : rest.substr(next);

    const std::size_t start = token.find_first_not_of("- ");
    token = start == std::string::npos ? std::string() : token.substr(start);
    const std::size_t blank = token.find(' ');
    bool known = false;
    // A switch needs a blank after its name; "-DEBUG" alone at the end of the line is reported as
    // ignored.
    if (!token.empty() && blank != std::string::npos) {
      const std::string name = token.substr(0, blank);
      std::string value = token.substr(blank + 1);
      const std::size_t valueStart = value.find_first_not_of(" \t");
      const std::size_t valueEnd = value.find_last_not_of(" \t");
      value = valueStart == std::string::npos ? std::string() : value.substr(valueStart, valueEnd - valueStart + 1);
      known = applyCommandLineSwitch(name, value);
    }
    if (!known && !token.empty()) {
      // Always in "TrovEngine.log"; the main log filters it as usual.
      TROV_LOG(engineLog(), 50, LOG_TYPE_WARNING,
               L"Trov::TrovEngine::parseCommandLine: \"" << win32::ansiToWide(token) << L"\" ignored" << std::endl);
    }
    first = rest.find('-');
  }
  return true;
}

bool TrovEngine::applyCommandLineSwitch(const std::string& name, const std::string& value) {
  // LOG_ERROR, LOG_WARNING and LOG_MISC take the number as their threshold; for the on/off
  // switches any value but 0 means on.
  const int number = win32::atoi32(value);
  const bool on = number != 0;
  MyLogger& log = MyLogger::getInstance();
  if (name == "LOG_ERROR") log.setThreshold(number, LOG_BIT_ERROR);
  else if (name == "LOG_WARNING") log.setThreshold(number, LOG_BIT_WARNING);
  else if (name == "LOG_MISC") log.setThreshold(number, LOG_BIT_INFO);
  else if (name == "DISABLE_LOG") --loggingCounter();
  else if (name == "SHOW_CONSOLE") m_showConsole = on;
  else if (name == "SHOW_CONSOLE_FIRST") m_showConsoleFirst = on;
  else if (name == "ENABLE_INGAME_CONSOLE") m_ingameConsoleEnabled = on;
  else if (name == "VISUAL_DEBUGGER") m_physxParams->m_visualDebugger = on;
  else if (name == "SHOW_VIDEO") m_showVideo = on;
  else if (name == "DEBUG") m_debug = on;
  else if (name == "INSTANCING") instancingSwitch() = on;
  else return false;
  return true;
}

// Returns a reference to the flag MeshObjekt provides, so an assignment here switches it there.
bool& TrovEngine::instancingSwitch() { return MeshObjekt::instancingSwitch(); }

// ------------------------------------------------------------- config.cfg

bool TrovEngine::load(std::wstring fileName) {
  TROV_LOG(engineLog(), 10, LOG_TYPE_INFO, L"Trov::TrovEngine::load" << std::endl);
  LogBlock block(engineLog());

  XMLNode root;
  if (!root.load(fileName, 0)) {
    TROV_LOG(
        engineLog(), 100, LOG_TYPE_WARNING,
        L"Trov::TrovEngine::load: " << fileName << L" cannot be read, the parameters keep their defaults" << std::endl);
    return false;
  }

  bool result = true;
  if (XMLNode* engineParams = root.getChild(L"ENGINE_PARAMS")) result = loadEngineParams(*engineParams);
  if (XMLNode* apiParams = root.getChild(L"API_PARAMS")) {
    // load stands to the left of &&, so it runs even when the engine part reported false.
    if (m_userGlobals != nullptr) result = m_userGlobals->load(*apiParams) && result;
  }
  return result;
}

// A missing child leaves its block as it is, so a file may hold just some of them. Values read
// after init no longer reach the layers through init, which runs only once.
bool TrovEngine::loadEngineParams(XMLNode& node) {
  if (XMLNode* child = node.getChild(L"D3DINITPARAMS")) m_d3dParams->load(*child);
  if (XMLNode* child = node.getChild(L"SOUNDINITPARAMS")) m_soundParams->load(*child);
  if (XMLNode* child = node.getChild(L"DINPUTINITPARAMS")) m_dinputParams->load(*child);
  if (XMLNode* child = node.getChild(L"PHYSXPARAMS")) m_physxParams->load(*child);
  return true;
}

bool TrovEngine::save(std::wstring fileName) {
  TROV_LOG(engineLog(), 10, LOG_TYPE_INFO, L"Trov::TrovEngine::save" << std::endl);
  engineLog().beginBlock();

  XMLNode root(L"MyEngineParams");
  XMLNode* apiParams = new XMLNode(L"API_PARAMS");
  // Added before it is filled, which relies on the tree keeping this very node: what the globals
  // write into it below still reaches the file. The nodes are handed to the tree and not deleted
  // here.
  root.addChild(apiParams);
  if (m_userGlobals != nullptr) m_userGlobals->save(*apiParams);
  XMLNode* engineParams = new XMLNode(L"ENGINE_PARAMS");
  root.addChild(engineParams);

  bool result = saveEngineParams(*engineParams);
  if (result) {
    result = root.save(fileName);
    if (!result) {
      TROV_LOG(engineLog(), 100, LOG_TYPE_ERROR,
               L"Trov::TrovEngine::save: " << fileName << L" cannot be written" << std::endl);
    }
  }
  engineLog().endBlock();
  return result;
}

// Each block gets a node under the name loadEngineParams looks up, so a renamed or new block needs
// a change in both methods to be read back.
bool TrovEngine::saveEngineParams(XMLNode& node) {
  XMLNode* d3d = new XMLNode(L"D3DINITPARAMS");
  m_d3dParams->save(*d3d);
  node.addChild(d3d);
  XMLNode* sound = new XMLNode(L"SOUNDINITPARAMS");
  m_soundParams->save(*sound);
  node.addChild(sound);
  XMLNode* input = new XMLNode(L"DINPUTINITPARAMS");
  m_dinputParams->save(*input);
  node.addChild(input);
  XMLNode* physics = new XMLNode(L"PHYSXPARAMS");
  m_physxParams->save(*physics);
  node.addChild(physics);
  return true;
}

}  // namespace Trov
