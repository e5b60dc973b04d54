#include "game/app/Tolvo.h"

#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objects/Camera.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/net/SocketManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/net/GamePakets.h"

namespace {

constexpr double kMaxFps = 60.0;
// The colour of a frame with nothing drawn on it.
constexpr D3DCOLOR kClearColour = 0xFF203040u;
// The cameras and the day cycle of the menu background.
constexpr const wchar_t* kMenuCameraFile = L"data\\scene\\menu_cameras.cfg";
constexpr const wchar_t* kMenuSunlightFile = L"data\\scene\\menu_sunlight.cfg";

}  // namespace

Tolvo::Tolvo() : m_engine(&Trov::TrovEngine::getInstance()) {
  m_engine->updateSignal.connect(this, &Tolvo::update);
  m_engine->renderSignal.connect(this, &Tolvo::render);
  m_engine->setMaxFps(kMaxFps);
  Trov::Measures::setProfilingEnabled(false);
  Trov::TastaturLayoutManager::getInstance()->loadFile(L"tastaturlayout.lay");
  loadInputs();
  loadMenuScene();
  // The game's packet kinds, before any socket opens.
  registerGamePakets();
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

void Tolvo::updateScene() {
  const double dt = m_engine->getPerfTimer().getGameDelta();
  m_engine->getSceneGraph()->getSunLightSystem().advanceTime(dt);
  Trov::PartikelManager::getInstance()->update(dt);
  if (Trov::Camera* camera = m_engine->getCameraManager()->getActiveCamera()) camera->update(dt);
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

Tolvo::~Tolvo() { disconnect_all(); }

void Tolvo::update() {
  // Input: one poll of mouse, keyboard and controllers. Their signals
  // re-evaluate the named inputs bound to them, so the inputs are current
  // for everything that follows in the tick.
  if (Trov::DirectInputInterface* input = m_engine->getDirectInputInterface()) input->update();
  updateScene();
  // Sends what the sockets held back.
  m_engine->getSocketList()->update();
}

void Tolvo::render() {
  // The frame: begin the scene, clear, end the scene, present. (The render
  // passes, the GUI and the texts are drawn between clear and end.)
  Trov::D3DInterface* d3d = m_engine->getD3DInterface();
  IDirect3DDevice9* device = d3d != nullptr ? d3d->getDevice() : nullptr;
  if (device == nullptr) return;
  if (FAILED(device->BeginScene())) return;
  DWORD clear = D3DCLEAR_TARGET;
  if (m_engine->getD3DInitParams().m_presentParams.EnableAutoDepthStencil) clear |= D3DCLEAR_ZBUFFER;
  device->Clear(0, nullptr, clear, kClearColour, 1.0f, 0);
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
}
