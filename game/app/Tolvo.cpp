/*
 * Sets the game up on the engine and takes it down again. The constructor connects update and
 * render to the engine's signals, then loads the inputs, the menu scene, the sounds, the demo
 * scene and the menus, and connects the mouse and registers the packet kinds at the end. A file
 * that fails to load is logged and the remaining steps still run, so the game can come up with
 * parts absent. The destructor cuts the signals first and then releases the mouse texture, the
 * menus and the windows.
 */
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
#include "game/app/GameIds.h"
#include "game/net/GamePakets.h"
#include "platform/win32/clock.h"

namespace {

constexpr double kMaxFps = 60.0;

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
  // Must come before loadDemoScene(), whose day cycle takes the place of the one loaded here.
  loadMenuScene();
  loadSounds();
  loadDemoScene();
  loadMenus();
  // Connected after the loading, so the mouse handlers find the scene and the menus in place.
  // Without an input interface the game runs on with no mouse signals.
  if (Trov::DirectInputInterface* input = m_engine->getDirectInputInterface()) {
    Trov::MouseState& mouse = input->getMouseState();
    mouse.pressedSignal.connect(this, &Tolvo::onMouseButtonPressed);
    mouse.releasedSignal.connect(this, &Tolvo::onMouseButtonReleased);
    mouse.axisSignal.connect(this, &Tolvo::onMouseAxis);
  }
  // The game's packet kinds, before any socket opens.
  registerGamePakets();
}

Tolvo::~Tolvo() {
  // No signal may reach this object while its parts are being released, so the connections go
  // first.
  disconnect_all();
  // Gives back the reference that loadMenus() took with addRef().
  if (m_mouseTexture != nullptr) m_mouseTexture->release();
  // The menus and their windows go while the device still stands.
  Trov::GUIMenuManager::getInstance()->clear();
  // The windows go after the menus have been cleared.
  Trov::GUISystem::getInstance()->releaseAll();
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
  // The result is not checked: without a usable file of the player's own, the defaults loaded
  // above stand.
  inputs->loadFile(L"input.put");
}

void Tolvo::loadMenuScene() {
  Trov::XMLNode cameras;
  // The cameras and the sunlight load independently: if one file fails, it is logged and the other
  // is still tried.
  if (cameras.load(GameIds::kMenuCameraFile)) {
    m_engine->getCameraManager()->loadFromNode(cameras);
  } else {
    Trov::MyLogger::getInstance().write(
        25, Trov::LOG_TYPE_ERROR,
        std::wstring(L"Tolvo::loadMenuScene: ") + GameIds::kMenuCameraFile + L" not loaded\n");
  }
  Trov::XMLNode sunlight;
  if (sunlight.load(GameIds::kMenuSunlightFile)) {
    m_engine->getSceneGraph()->getSunLightSystem().loadFromNode(sunlight);
  } else {
    Trov::MyLogger::getInstance().write(
        25, Trov::LOG_TYPE_ERROR,
        std::wstring(L"Tolvo::loadMenuScene: ") + GameIds::kMenuSunlightFile + L" not loaded\n");
  }
}

void Tolvo::loadSounds() {
  Trov::SoundInterface* sound = m_engine->getSoundInterface();
  // Without a sound interface there is nothing to configure, which is not logged as an error.
  if (sound == nullptr) return;
  Trov::XMLNode config;
  if (!config.load(GameIds::kSoundFile)) {
    Trov::MyLogger::getInstance().write(25, Trov::LOG_TYPE_ERROR,
                                        std::wstring(L"Tolvo::loadSounds: ") + GameIds::kSoundFile + L" not loaded\n");
    return;
  }
  sound->loadSoundConfig(config);
}

void Tolvo::loadDemoScene() {
  Trov::D3DInterface* d3d = m_engine->getD3DInterface();
  // Textures and meshes need the device. Without it the whole step is skipped, including the
  // edited objects and the ambient sounds, and m_sceneLoaded is left as it was.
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
  // A false result is not the end: the missing parts are logged, and whatever did load is used.
  if (!Trov::loadSceneFiles(files, parts, objects, problems)) {
    Trov::MyLogger::getInstance().write(
        25, Trov::LOG_TYPE_ERROR, L"Tolvo::loadDemoScene: the demo scene is incomplete, missing: " + problems + L"\n");
  }
  // Judged by the objects, not by the loader's result: a scene with parts missing still counts as
  // loaded if it brought at least one object.
  m_sceneLoaded = !objects.empty();
  // Runs before the ambient sounds start, so that objects brought in by the edited files are among
  // those found below.
  loadEditedObjects();
  // The level is loaded: its objects start their ambient sounds.
  std::vector<Trov::BaseObjekt*> all;
  m_engine->getObjektManager()->findObjectsContaining(L"", all);
  for (Trov::BaseObjekt* object : all) {
    // An object that is in no scene graph stays silent.
    if (object->getSceneGraph() != nullptr) object->startAmbientSounds();
  }
}

void Tolvo::loadEditedObjects() {
  // Only the working directory: the archives hold the scene itself.
  Trov::GOBOrder disk;
  std::vector<std::wstring> names;
  Trov::listFiles(GameIds::kEditedObjectsPattern, names, disk);
  // Sorting makes the load order depend on the names alone and not on how the disk lists them. As
  // each file can replace objects, the order can decide which version stays.
  std::sort(names.begin(), names.end());
  Trov::ObjektManager* objects = m_engine->getObjektManager();
  for (const std::wstring& name : names) {
    Trov::XMLNode node;
    if (!node.load(name)) {
      Trov::MyLogger::getInstance().write(25, Trov::LOG_TYPE_ERROR,
                                          L"Tolvo::loadEditedObjects: " + name + L" not loaded\n");
      // One unreadable file is logged and skipped; the files after it are still loaded.
      continue;
    }
    const std::size_t count = objects->loadObjectsReplacing(node).size();
    Trov::MyLogger::getInstance().write(
        100, Trov::LOG_TYPE_INFO,
        L"Tolvo::loadEditedObjects: " + name + L", " + std::to_wstring(count) + L" objects\n");
  }
}

void Tolvo::loadMenus() {
  Trov::MyLogger& log = Trov::MyLogger::getInstance();
  // A missing font file is logged, and the windows and menus are loaded all the same.
  if (!m_engine->getFontInterface()->loadFile(GameIds::kFontFile)) {
    log.write(25, Trov::LOG_TYPE_ERROR, std::wstring(L"Tolvo::loadMenus: ") + GameIds::kFontFile + L" not loaded\n");
  }
  Trov::GUISystem* gui = Trov::GUISystem::getInstance();
  for (const wchar_t* file : GameIds::kMenuGUIFiles) {
    if (!gui->loadFile(file))
      log.write(25, Trov::LOG_TYPE_ERROR, std::wstring(L"Tolvo::loadMenus: ") + file + L" not loaded\n");
  }
  Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
  // Starts from an empty manager, so menus from an earlier load do not mix with the file's.
  menus->clear();
  if (!menus->loadFile(GameIds::kMenuFile)) {
    log.write(25, Trov::LOG_TYPE_ERROR, std::wstring(L"Tolvo::loadMenus: ") + GameIds::kMenuFile + L" not loaded\n");
  }
  // Links are resolved only after the window files and the menu file have been read, so their
  // targets can be found.
  menus->resolveLinks();
  // Every window's left click reaches the game.
  std::vector<Trov::GUIWindow*> windows;
  // Taken after all window files are loaded: a window created later is not in this list, and its
  // clicks would not arrive at onButtonClicked.
  gui->getAllWindows(windows);
  for (Trov::GUIWindow* window : windows) window->clickedLeftSignal.connect(this, &Tolvo::onButtonClicked);
  if (Trov::D3DInterface* d3d = m_engine->getD3DInterface()) {
    if (Trov::TextureManager* textures = d3d->getTextureManager())
      m_mouseTexture = textures->getTexture2D(GameIds::kMouseTexture);
  }
  if (m_mouseTexture != nullptr) {
    // Takes a reference of the game's own, so the texture stays alive as long as m_mouseTexture
    // points to it; the destructor releases it.
    m_mouseTexture->addRef();
  } else {
    log.write(25, Trov::LOG_TYPE_ERROR,
              std::wstring(L"Tolvo::loadMenus: no texture ") + GameIds::kMouseTexture + L"\n");
  }
}

// Not built yet.
void Tolvo::onLostDevice() {}
void Tolvo::onResetDevice() {}
void Tolvo::onBlurFadeChanged(Trov::Interpolation<float>&) {}
void Tolvo::onTilingChanged(Trov::Interpolation<D3DXVECTOR3>&) {}
void Tolvo::onSaturationChanged(Trov::Interpolation<float>&) {}
void Tolvo::onKeyPressed(Trov::KeyState&, const unsigned char&) {}
void Tolvo::onKeyHeld(Trov::KeyState&, const unsigned char&) {}
void Tolvo::onConsoleShown(const bool&) {}
