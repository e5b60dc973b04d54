#include "game/app/Tolvo.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/D3DXSprite.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/SpritePair.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "engine/net/SocketManager.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/DeferredLight.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/sound/SoundInterface.h"
#include "engine/trov/SceneFiles.h"
#include "engine/trov/TrovEngine.h"
#include "game/net/GamePakets.h"
#include "platform/win32/clock.h"

namespace {

constexpr double kMaxFps = 60.0;
// The colour of a frame with nothing drawn on it.
constexpr D3DCOLOR kClearColour = 0xFF203040u;
// The render manager's time step is held to a second.
constexpr double kMaxRenderStep = 1.0;
// The cameras and the day cycle of the menu background.
constexpr const wchar_t* kMenuCameraFile = L"data\\scene\\menu_cameras.cfg";
constexpr const wchar_t* kMenuSunlightFile = L"data\\scene\\menu_sunlight.cfg";
// The demo's sound banks, sound variables and the cues the objects play.
constexpr const wchar_t* kSoundFile = L"data\\Sounds\\Common\\Sounds.snd";
// Objects files the in-game editor saved into the working directory; they
// are loaded over the scene at start.
constexpr const wchar_t* kEditedObjectsPattern = L"editor_*.cfg";
// The menus: fonts and styles, the GUI files (windows before the menus that
// name them) and the menus with their links.
constexpr const wchar_t* kFontFile = L"data\\fonts\\fonts.fnt";
constexpr const wchar_t* kMenuGUIFiles[] = {L"data\\GUI\\Common\\Vorlagen.gui", L"data\\GUI\\Common\\Hauptmenu.gui",
                                            L"data\\GUI\\Common\\Beenden.gui", L"data\\GUI\\Common\\Optionen.gui"};
constexpr const wchar_t* kMenuFile = L"data\\GUI\\Common\\Menus.mnu";
// The mouse pointer: its texture and its size on the screen.
constexpr const wchar_t* kMouseTexture = L"Mousetex";
constexpr LONG kMousePointerSize = 50;
// The sprite batch of the texts and the pointer blends by alpha.
constexpr DWORD kSpriteAlphaBlend = 16;

}  // namespace

Tolvo::Tolvo() : m_engine(&Trov::TrovEngine::getInstance()) {
  m_engine->updateSignal.connect(this, &Tolvo::update);
  m_engine->renderSignal.connect(this, &Tolvo::render);
  m_engine->setMaxFps(kMaxFps);
  // The mouse pointer starts in the middle of the window.
  if (Trov::DirectInputInterface* input = m_engine->getDirectInputInterface()) input->centerMouse();
  Trov::Measures::setProfilingEnabled(false);
  Trov::TastaturLayoutManager::getInstance()->loadFile(L"tastaturlayout.lay");
  loadInputs();
  loadMenuScene();
  loadSounds();
  loadDemoScene();
  loadMenus();
  if (Trov::DirectInputInterface* input = m_engine->getDirectInputInterface()) {
    Trov::MouseState& mouse = input->getMouseState();
    mouse.pressedSignal.connect(this, &Tolvo::onMouseButtonPressed);
    mouse.releasedSignal.connect(this, &Tolvo::onMouseButtonReleased);
    mouse.axisSignal.connect(this, &Tolvo::onMouseAxis);
  }
  // The game's packet kinds, before any socket opens.
  registerGamePakets();
}

void Tolvo::loadMenus() {
  Trov::MyLogger& log = Trov::MyLogger::getInstance();
  if (!m_engine->getFontInterface()->loadFile(kFontFile)) {
    log.write(25, Trov::LOG_TYPE_ERROR, std::wstring(L"Tolvo::loadMenus: ") + kFontFile + L" not loaded\n");
  }
  Trov::GUISystem* gui = Trov::GUISystem::getInstance();
  for (const wchar_t* file : kMenuGUIFiles) {
    if (!gui->loadFile(file))
      log.write(25, Trov::LOG_TYPE_ERROR, std::wstring(L"Tolvo::loadMenus: ") + file + L" not loaded\n");
  }
  Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
  menus->clear();
  if (!menus->loadFile(kMenuFile)) {
    log.write(25, Trov::LOG_TYPE_ERROR, std::wstring(L"Tolvo::loadMenus: ") + kMenuFile + L" not loaded\n");
  }
  menus->resolveLinks();
  // Every window's left click reaches the game.
  std::vector<Trov::GUIWindow*> windows;
  gui->getAllWindows(windows);
  for (Trov::GUIWindow* window : windows) window->clickedLeftSignal.connect(this, &Tolvo::onButtonClicked);
  if (Trov::D3DInterface* d3d = m_engine->getD3DInterface()) {
    if (Trov::TextureManager* textures = d3d->getTextureManager())
      m_mouseTexture = textures->getTexture2D(kMouseTexture);
  }
  if (m_mouseTexture != nullptr) {
    m_mouseTexture->addRef();
  } else {
    log.write(25, Trov::LOG_TYPE_ERROR, std::wstring(L"Tolvo::loadMenus: no texture ") + kMouseTexture + L"\n");
  }
}

void Tolvo::onMouseButtonPressed(Trov::MouseState& mouse, const Trov::TrovMouseButton& button) {
  Trov::GUISystem::getInstance()->onMouseButtonPressed(mouse, button);
  m_pressTime = GetTickCount();
}

void Tolvo::onMouseButtonReleased(Trov::MouseState& mouse, const Trov::TrovMouseButton& button) {
  Trov::GUISystem::getInstance()->onMouseButtonReleased(mouse, button);
}

void Tolvo::onMouseAxis(Trov::MouseState& mouse, const Trov::TrovAchse&) {
  Trov::GUISystem::getInstance()->onMouseMoved(mouse);
}

void Tolvo::onButtonClicked(Trov::GUIWindow& window) {
  const std::wstring& id = window.getUserId();
  if (id == L"E_BeendenButton") m_engine->quit(0);
}

void Tolvo::loadMenuScene() {
  Trov::XMLNode cameras;
  if (cameras.load(kMenuCameraFile)) {
    m_engine->getCameraManager()->loadFromNode(cameras);
  } else {
    Trov::MyLogger::getInstance().write(25, Trov::LOG_TYPE_ERROR,
                                        std::wstring(L"Tolvo::loadMenuScene: ") + kMenuCameraFile + L" not loaded\n");
  }
  Trov::XMLNode sunlight;
  if (sunlight.load(kMenuSunlightFile)) {
    m_engine->getSceneGraph()->getSunLightSystem().loadFromNode(sunlight);
  } else {
    Trov::MyLogger::getInstance().write(25, Trov::LOG_TYPE_ERROR,
                                        std::wstring(L"Tolvo::loadMenuScene: ") + kMenuSunlightFile + L" not loaded\n");
  }
}

void Tolvo::loadSounds() {
  Trov::SoundInterface* sound = m_engine->getSoundInterface();
  if (sound == nullptr) return;
  Trov::XMLNode config;
  if (!config.load(kSoundFile)) {
    Trov::MyLogger::getInstance().write(25, Trov::LOG_TYPE_ERROR,
                                        std::wstring(L"Tolvo::loadSounds: ") + kSoundFile + L" not loaded\n");
    return;
  }
  sound->loadSoundConfig(config);
}

void Tolvo::loadDemoScene() {
  Trov::D3DInterface* d3d = m_engine->getD3DInterface();
  if (d3d == nullptr || d3d->getDevice() == nullptr) return;
  // The world's day cycle replaces the menu's.
  const Trov::SceneFiles files = Trov::SceneFiles::demoWorld();
  Trov::SceneParts parts;
  parts.textures = d3d->getTextureManager();
  parts.effects = Trov::EffectManager::getInstance();
  parts.meshes = d3d->getMeshManager();
  parts.splines = m_engine->getSplineManager();
  parts.objects = m_engine->getObjektManager();
  parts.particles = Trov::PartikelManager::getInstance();
  parts.graph = m_engine->getSceneGraph();
  parts.render = m_engine->getRenderManager();
  std::vector<Trov::BaseObjekt*> objects;
  std::wstring problems;
  if (!Trov::loadSceneFiles(files, parts, objects, problems)) {
    Trov::MyLogger::getInstance().write(
        25, Trov::LOG_TYPE_ERROR, L"Tolvo::loadDemoScene: the demo scene is incomplete, missing: " + problems + L"\n");
  }
  m_sceneLoaded = !objects.empty();
  loadEditedObjects();
  // The level is loaded: its objects start their ambient sounds.
  std::vector<Trov::BaseObjekt*> all;
  m_engine->getObjektManager()->findObjectsContaining(L"", all);
  for (Trov::BaseObjekt* object : all) {
    if (object->getSceneGraph() != nullptr) object->startAmbientSounds();
  }
}

void Tolvo::loadEditedObjects() {
  // Only the working directory: the archives hold the scene itself.
  Trov::GOBOrder disk;
  std::vector<std::wstring> names;
  Trov::listFiles(kEditedObjectsPattern, names, disk);
  std::sort(names.begin(), names.end());
  Trov::ObjektManager* objects = m_engine->getObjektManager();
  for (const std::wstring& name : names) {
    Trov::XMLNode node;
    if (!node.load(name)) {
      Trov::MyLogger::getInstance().write(25, Trov::LOG_TYPE_ERROR,
                                          L"Tolvo::loadEditedObjects: " + name + L" not loaded\n");
      continue;
    }
    const std::size_t count = objects->loadObjectsReplacing(node).size();
    Trov::MyLogger::getInstance().write(
        100, Trov::LOG_TYPE_INFO,
        L"Tolvo::loadEditedObjects: " + name + L", " + std::to_wstring(count) + L" objects\n");
  }
}

void Tolvo::updateScene() {
  const double dt = m_engine->getPerfTimer().getGameDelta();
  m_engine->getSceneGraph()->getSunLightSystem().advanceTime(dt);
  Trov::PartikelManager::getInstance()->update(dt);
  Trov::Camera* camera = m_engine->getCameraManager()->getActiveCamera();
  if (camera != nullptr) {
    camera->update(dt);
    updateListener(*camera, m_engine->getPerfTimer().getRealDelta());
  }
  if (!m_sceneLoaded) return;
  // The objects (water, animations) by the game clock, the render stages by
  // the real one.
  if (camera != nullptr) m_engine->getSceneGraph()->update(*camera, false);
  followSunWithDeferredLight();
  const double real = std::min(m_engine->getPerfTimer().getRealDelta(), kMaxRenderStep);
  m_engine->getRenderManager()->update(real);
}

void Tolvo::followSunWithDeferredLight() {
  Trov::DeferredLight* light = m_engine->getRenderManager()->getDeferredRenderer()->getLight(L"sunlight");
  if (light == nullptr) return;
  const Trov::SunLightSystem& sun = m_engine->getSceneGraph()->getSunLightSystem();
  const D3DXCOLOR& diffuse = sun.getDiffuseColor();
  const D3DXCOLOR& ambient = sun.getAmbientColor();
  light->setDirection(-sun.getLightDirection());
  light->setColor(D3DXVECTOR4(diffuse.r, diffuse.g, diffuse.b, diffuse.a));
  light->setAmbientColor(D3DXVECTOR4(ambient.r, ambient.g, ambient.b, ambient.a));
  light->setIntensity(sun.getIntensity());
}

void Tolvo::updateListener(const Trov::Camera& camera, double realStep) {
  Trov::SoundInterface* sound = m_engine->getSoundInterface();
  if (sound == nullptr) return;
  X3DAUDIO_LISTENER& listener = sound->getListener();
  const D3DXVECTOR3 eye = camera.getEyePosition();
  D3DXVECTOR3 velocity(0.0f, 0.0f, 0.0f);
  if (m_listenerPlaced && realStep > 0.0) velocity = (eye - m_lastListenerPos) / static_cast<float>(realStep);
  m_lastListenerPos = eye;
  m_listenerPlaced = true;
  // The camera's turn: its camera-to-world matrix without the translation.
  const D3DXMATRIX& toWorld = camera.getInverseViewMatrix();
  D3DXVECTOR3 front, top;
  const D3DXVECTOR3 ahead(0.0f, 0.0f, 1.0f), up(0.0f, 1.0f, 0.0f);
  D3DXVec3TransformNormal(&front, &ahead, &toWorld);
  D3DXVec3TransformNormal(&top, &up, &toWorld);
  listener.Position = {eye.x, eye.y, eye.z};
  listener.Velocity = {velocity.x, velocity.y, velocity.z};
  listener.OrientFront = {front.x, front.y, front.z};
  listener.OrientTop = {top.x, top.y, top.z};
}

void Tolvo::loadInputs() {
  // The defaults first, then the player's own file: each input it names
  // replaces the default of that name. A broken file changes nothing (its
  // reader logs it) and is left as it is on the disk.
  Trov::Inputmanager* inputs = m_engine->getInputmanager();
  if (inputs->loadFile(L"input_default.put") != Trov::Inputmanager::FileResult::Loaded) {
    TROV_LOG(Trov::MyLogger::getInstance(), 100, Trov::LOG_TYPE_ERROR,
             L"Tolvo: no usable input_default.put; the named inputs have no default bindings" << std::endl);
  }
  inputs->loadFile(L"input.put");
}

Tolvo::~Tolvo() {
  disconnect_all();
  if (m_mouseTexture != nullptr) m_mouseTexture->release();
  // The menus, their windows and the fonts they draw with go while the
  // device still stands.
  Trov::GUIMenuManager::getInstance()->clear();
  Trov::GUISystem::getInstance()->releaseAll();
  m_engine->getFontInterface()->unload();
}

void Tolvo::update() {
  // Input: one poll of mouse, keyboard and controllers. Their signals
  // re-evaluate the named inputs bound to them, so the inputs are current
  // for everything that follows in the tick.
  if (Trov::DirectInputInterface* input = m_engine->getDirectInputInterface()) input->update();
  // The GUI by the real clock, then the menus shown or hidden in this tick
  // take effect.
  const double real = std::min(m_engine->getPerfTimer().getRealDelta(), kMaxRenderStep);
  Trov::GUISystem::getInstance()->update(real);
  Trov::GUIMenuManager::getInstance()->update(real);
  updateScene();
  // Sends what the sockets held back.
  m_engine->getSocketList()->update();
}

void Tolvo::render() {
  // The frame: with a scene and a camera, the camera's transforms and the
  // render manager's frame (whose stages begin and end their own scenes);
  // without, a cleared frame. Then the scene for the GUI and the texts, and
  // present.
  Trov::D3DInterface* d3d = m_engine->getD3DInterface();
  IDirect3DDevice9* device = d3d != nullptr ? d3d->getDevice() : nullptr;
  if (device == nullptr) return;
  Trov::Camera* camera = m_engine->getCameraManager()->getActiveCamera();
  const bool scene = m_sceneLoaded && camera != nullptr;
  if (scene) {
    camera->setDeviceTransforms();
    m_engine->getRenderManager()->render(*camera);
  }
  if (FAILED(device->BeginScene())) return;
  if (!scene) {
    DWORD clear = D3DCLEAR_TARGET;
    if (m_engine->getD3DInitParams().m_presentParams.EnableAutoDepthStencil) clear |= D3DCLEAR_ZBUFFER;
    device->Clear(0, nullptr, clear, kClearColour, 1.0f, 0);
  }
  Trov::GUISystem::getInstance()->draw();
  drawMousePointer();
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
}

void Tolvo::drawMousePointer() {
  Trov::D3DInterface* d3d = m_engine->getD3DInterface();
  Trov::DirectInputInterface* input = m_engine->getDirectInputInterface();
  Trov::SpritePair* sprites = d3d->getSprites();
  if (m_mouseTexture == nullptr || input == nullptr || sprites == nullptr) return;
  const Trov::MouseState& mouse = input->getMouseState();
  const LONG x = std::lround(mouse.x), y = std::lround(mouse.y);
  const RECT where{x, y, x + kMousePointerSize, y + kMousePointerSize};
  Trov::D3DXSprite& sprite = sprites->getD3DXSprite();
  sprite.begin(kSpriteAlphaBlend);
  sprite.drawTexture(&m_mouseTexture, nullptr, where, Trov::SDP_SCALE, Trov::SDP_SCALE, 0xFFFFFFFFu);
  sprite.end();
}
