// The keyboard's single presses: every player's keys (pause, cameras, HUD,
// map, screenshot) and, with the engine's debug switch, the developer keys
// (debug switches, street edges, the tuning keys).
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/PerfTimer.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "engine/objectkinds/Street.h"
#include "engine/objectkinds/StreetSplineObject.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPass.h"
#include "engine/scene/SceneGraph.h"
#include "engine/spline/Spline.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/GameIds.h"
#include "game/app/LanGame.h"
#include "game/app/MiniMap.h"
#include "game/app/Tolvo.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/dinput8/dinput.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "platform/win32/system.h"

namespace {

// The game clock's pause slot of the player's own pause (the Pause key).
constexpr unsigned char kKeysPauseSlot = 2;
// How many taken numbers a screenshot steps over at most to find a free one.
constexpr std::uint32_t kKeysScreenshotSearch = 100000;

void keysLog(int priority, unsigned type, const std::wstring& text) { gameLogLine(priority, type, text); }

std::wstring keysBoolText(bool on) { return on ? L"1" : L"0"; }

bool keysIsFunctionKey(unsigned char key) {
  return (key >= DIK_F1 && key <= DIK_F10) || key == DIK_F11 || key == DIK_F12;
}

// A log step key: the settings advance the step of the type and set the
// main log's threshold; the notice shows the threshold the log now has.
std::wstring keysStepLog(MyGlobals& settings, int typeBit) {
  settings.advanceLogStep(typeBit);
  return std::to_wstring(Trov::MyLogger::getInstance().getThreshold(typeBit));
}

template <typename T>
void keysRelease(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

void Tolvo::onKeyPressed(Trov::KeyState& keys, const unsigned char& key) {
  if (m_bindingCapture) m_capturePresses.push_back(key);
  if (m_engine->isDebug() && handleDebugKey(keys, key)) return;
  handlePlayerKey(key);
}

// Held keys need nothing of their own: the tuning reads the keypad's state
// each tick, the car's inputs come through the input manager.
void Tolvo::onKeyHeld(Trov::KeyState&, const unsigned char&) {}

MyGlobals* Tolvo::debugSettings() const {
  if (m_globals != nullptr) return m_globals;
  return dynamic_cast<MyGlobals*>(m_engine->getUserGlobals());
}

// ---------------------------------------------------------------- debug keys

bool Tolvo::handleDebugKey(Trov::KeyState& keys, unsigned char key) {
  if (MyGlobals* settings = debugSettings()) {
    if (settings->getChangeWheelParams()) {
      handleWheelTuningKey(keys, key);
    } else if (settings->getChangeCarParams()) {
      handleCarTuningKey(keys, key);
    }
  }
  const bool shift = keys.isKeyDown(DIK_LSHIFT) || keys.isKeyDown(DIK_RSHIFT);
  if (shift && keysIsFunctionKey(key)) {
    toggleDebugSwitch(key);
    return true;
  }
  if (!shift && key == DIK_F8) {
    toggleStreetEdges();
    return true;
  }
  return false;
}

void Tolvo::handleWheelTuningKey(const Trov::KeyState& keys, unsigned char key) {
  switch (key) {
    case DIK_NUMPAD6:
      m_tuning.wheelParameter = tuning::nextWheelParameter(m_tuning.wheelParameter, 1);
      return;
    case DIK_NUMPAD9:
      m_tuning.wheelParameter = tuning::nextWheelParameter(m_tuning.wheelParameter, -1);
      return;
    case DIK_NUMPAD3:
      m_tuning.selector = tuning::nextSelector(m_tuning.selector);
      return;
    case DIK_NUMPAD4:
      m_tuning.slips.clear();
      return;
    case DIK_S:
      if (keys.isKeyDown(DIK_LSHIFT)) saveWheelTuning();
      return;
    default:
      break;
  }
  if (key >= DIK_1 && key <= DIK_4) m_tuning.wheelNumber = key - DIK_1;
}

void Tolvo::handleCarTuningKey(const Trov::KeyState& keys, unsigned char key) {
  switch (key) {
    case DIK_NUMPAD6:
      ++m_tuning.motorGearIndex;
      break;
    case DIK_NUMPAD9:
      --m_tuning.motorGearIndex;
      break;
    case DIK_NUMPAD3:
      m_tuning.gearList = !m_tuning.gearList;
      m_tuning.motorGearIndex = 0;
      break;
    case DIK_NUMPAD0:
    case DIK_DECIMAL:
      if (m_playerCar != nullptr && m_playerCar->getGearDesc() != nullptr) {
        tuning::changeForwardGearCount(*m_playerCar->getGearDesc(), key == DIK_NUMPAD0 ? 1 : -1);
        applyCarTuning();
      }
      break;
    case DIK_S:
      if (keys.isKeyDown(DIK_LSHIFT)) saveCarTuning();
      break;
    default:
      break;
  }
}

void Tolvo::toggleDebugSwitch(unsigned char key) {
  MyGlobals* settings = debugSettings();
  std::wstring label;
  std::wstring value;
  switch (key) {
    case DIK_F1:
      if (settings == nullptr) return;
      settings->setDrawStats(!settings->getDrawStats());
      label = L"Draw Stats = ";
      value = keysBoolText(settings->getDrawStats());
      break;
    case DIK_F2:
      if (settings == nullptr) return;
      settings->setBlockingPhysics(!settings->getBlockingPhysics());
      label = L"Blocking PhysX = ";
      value = keysBoolText(settings->getBlockingPhysics());
      break;
    case DIK_F3:
      if (settings == nullptr) return;
      settings->setShowConsole(!settings->getShowConsole());
      Trov::MyLogger::getInstance().showConsole(settings->getShowConsole());
      // The console window may have covered the game's window.
      ShowWindow(m_engine->getWindow().getHWND(), SW_SHOW);
      label = L"Show Console = ";
      value = keysBoolText(settings->getShowConsole());
      break;
    case DIK_F4: {
      bool& instancing = Trov::TrovEngine::instancingSwitch();
      instancing = !instancing;
      label = L"Draw Instances = ";
      value = keysBoolText(instancing);
      break;
    }
    case DIK_F5:
    case DIK_F6:
    case DIK_F7: {
      if (settings == nullptr) return;
      if (key == DIK_F5) {
        value = keysStepLog(*settings, Trov::LOG_BIT_ERROR);
        label = L"Console Error Priority = ";
      } else if (key == DIK_F6) {
        value = keysStepLog(*settings, Trov::LOG_BIT_WARNING);
        label = L"Console Warning Priority = ";
      } else {
        value = keysStepLog(*settings, Trov::LOG_BIT_INFO);
        label = L"Console Info Priority = ";
      }
      break;
    }
    case DIK_F8:
      Trov::g_drawOctree = !Trov::g_drawOctree;
      label = L"Draw Octtree = ";
      value = keysBoolText(Trov::g_drawOctree);
      break;
    case DIK_F9:
      Trov::g_wireframe = !Trov::g_wireframe;
      label = L"Draw Wireframes = ";
      value = keysBoolText(Trov::g_wireframe);
      break;
    case DIK_F10:
      Trov::g_drawBoundingBoxes = !Trov::g_drawBoundingBoxes;
      label = L"Draw AABBs = ";
      value = keysBoolText(Trov::g_drawBoundingBoxes);
      break;
    case DIK_F11:
      if (settings == nullptr) return;
      settings->setChangeWheelParams(!settings->getChangeWheelParams());
      settings->setChangeCarParams(false);
      label = L"Change Wheel Params = ";
      value = keysBoolText(settings->getChangeWheelParams());
      break;
    case DIK_F12:
      if (settings == nullptr) return;
      settings->setChangeCarParams(!settings->getChangeCarParams());
      settings->setChangeWheelParams(false);
      label = L"Change Car Params = ";
      value = keysBoolText(settings->getChangeCarParams());
      break;
    default:
      return;
  }
  showNotice(label + value);
}

void Tolvo::toggleStreetEdges() {
  auto* edges = dynamic_cast<Trov::StreetSplineObject*>(m_objects->find(GameIds::kStreetEdgesObject));
  if (edges == nullptr) return;
  if (edges->getSceneGraphNode() != nullptr || m_menuLevel) {
    m_sceneGraph->removeObject(edges, true);
    return;
  }
  if (Trov::Street* street = m_streets != nullptr ? m_streets->getActiveStreet() : nullptr) {
    // The edges keep a spline of their own: the street's may go with its
    // level while the object stays.
    auto* spline = new Trov::Spline(street->getSpline());
    edges->setSpline(spline);
    spline->release();
  }
  m_sceneGraph->addObject(edges, true);
}

// ---------------------------------------------------------------- player keys

void Tolvo::handlePlayerKey(unsigned char key) {
  Trov::PerfTimer& clock = m_engine->getPerfTimer();
  if (key == DIK_PAUSE && m_lan == nullptr) clock.setPauseSlot(kKeysPauseSlot, !clock.isPauseSlotSet(kKeysPauseSlot));
  // The camera keys work while the game runs or is held by the Pause key.
  const bool running = !clock.isPaused() || clock.isPauseSlotSet(kKeysPauseSlot);
  if (running) {
    switch (key) {
      case DIK_F3:
      case DIK_F2:
        // cycleCamera gives null when no listed camera exists: the view
        // then stays as it is.
        if (Trov::Camera* next = cycleCamera(m_gameCamera, key == DIK_F3 ? 1 : -1)) setActiveCamera(next);
        break;
      case DIK_F1:
        cycleAttachPoint(m_gameCamera, -1, m_cameraAttachMode);
        break;
      case DIK_F4:
        cycleAttachPoint(m_gameCamera, 1, m_cameraAttachMode);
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
      takeScreenshot();
      break;
    case DIK_F9:
      // The chat of a LAN game shows or hides.
      if (m_lan != nullptr) m_lan->toggleChat(!m_lan->chatShown());
      break;
    default:
      break;
  }
}

void Tolvo::toggleHud() {
  Trov::g_renderOverlayPasses = !Trov::g_renderOverlayPasses;
  m_hudVisible = Trov::g_renderOverlayPasses;
  if (Trov::GUIMenu* menu = m_menus->findMenu(GameIds::kIngameMenu)) {
    if (m_hudVisible) {
      menu->show(1.0, false);
    } else {
      menu->hide(1.0, false);
    }
  }
}

// ---------------------------------------------------------------- screenshot

bool Tolvo::takeScreenshot() {
  Trov::D3DInterface* d3d = m_engine->getD3DInterface();
  IDirect3DDevice9* device = d3d != nullptr ? d3d->getDevice() : nullptr;
  if (device == nullptr) {
    keysLog(50, Trov::LOG_TYPE_ERROR, L"Tolvo: no screenshot without a device");
    return false;
  }
  // The picture of the back buffer, read into system memory and packed as
  // PNG; the texture takes the render target's own size and format.
  IDirect3DSurface9* target = nullptr;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* copy = nullptr;
  std::vector<BYTE> png;
  D3DSURFACE_DESC desc{};
  HRESULT result = device->GetRenderTarget(0, &target);
  if (SUCCEEDED(result)) result = target->GetDesc(&desc);
  if (SUCCEEDED(result))
    result = D3DXCreateTexture(device, desc.Width, desc.Height, 1, 0, desc.Format, D3DPOOL_SYSTEMMEM, &texture);
  if (SUCCEEDED(result)) result = texture->GetSurfaceLevel(0, &copy);
  if (SUCCEEDED(result)) result = device->GetRenderTargetData(target, copy);
  if (SUCCEEDED(result)) result = d3dx9::saveTextureToMemory(D3DXIFF_PNG, texture, png);
  keysRelease(copy);
  keysRelease(texture);
  keysRelease(target);
  if (FAILED(result) || png.empty()) {
    keysLog(50, Trov::LOG_TYPE_ERROR, L"Tolvo: the screenshot could not be read from the back buffer");
    return false;
  }
  // The next number no file has yet: an older screenshot is never written
  // over, also one of an earlier run.
  for (std::uint32_t tries = 0; tries < kKeysScreenshotSearch; ++tries) {
    const std::wstring name = tuning::screenshotFileName(m_tuning.screenshotCounter);
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ++m_tuning.screenshotCounter;
      continue;
    }
    if (win32::writeNewFileAtomic(name, png.data(), png.size())) {
      ++m_tuning.screenshotCounter;
      keysLog(50, Trov::LOG_TYPE_INFO, L"Tolvo: screenshot " + name);
      return true;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      ++m_tuning.screenshotCounter;
      continue;
    }
    keysLog(50, Trov::LOG_TYPE_ERROR, L"Tolvo: the screenshot " + name + L" could not be written");
    return false;
  }
  keysLog(50, Trov::LOG_TYPE_ERROR, L"Tolvo: no free screenshot number");
  return false;
}
