// The developer keys (debug switches, street edges, the tuning keys) and the
// screenshots.
#include "game/app/dev/DevTools.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/input/DeviceStates.h"
#include "engine/objectkinds/Street.h"
#include "engine/objectkinds/StreetSplineObject.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderPass.h"
#include "engine/scene/SceneGraph.h"
#include "engine/spline/Spline.h"
#include "game/app/base/GameIds.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/dinput8/dinput.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"

namespace {

// How many taken numbers a screenshot steps over at most to find a free one.
constexpr std::uint32_t kDevToolsScreenshotSearch = 100000;

void devToolsLog(int priority, unsigned type, const std::wstring& text) { gameLogLine(priority, type, text); }

std::wstring devToolsBoolText(bool on) { return on ? L"1" : L"0"; }

// DirectInput's codes run on from F1 to F10 only. F11 and F12 lie further up, and one range to F12
// would also take in Num Lock, Scroll Lock and numpad keys.
bool devToolsIsFunctionKey(unsigned char key) {
  return (key >= DIK_F1 && key <= DIK_F10) || key == DIK_F11 || key == DIK_F12;
}

// A log step key: the settings advance the step of the type and set the
// main log's threshold; the notice shows the threshold the log now has.
std::wstring devToolsStepLog(MyGlobals& settings, const Trov::MyLogger& log, int typeBit) {
  settings.advanceLogStep(typeBit);
  return std::to_wstring(log.getThreshold(typeBit));
}

}  // namespace

DevTools::DevTools(std::unique_ptr<DevToolsHost> host, const EngineLinks& links)
    : m_host(std::move(host)), m_links(links) {}

DevTools::~DevTools() = default;

// ---------------------------------------------------------------- keys

bool DevTools::onKeyPressed(const Trov::KeyState& keys, unsigned char key) {
  // Outside debug mode no key has an effect here, and each is reported as not taken.
  if (!m_host->isDebug()) return false;
  if (MyGlobals* settings = m_links.globals) {
    // One tuning mode at most gets the key. The handlers do not claim it: the key still runs
    // through the checks below, and a tuning key such as numpad 6 ends in false, so the caller
    // sees it as not taken.
    if (settings->getChangeWheelParams()) {
      handleWheelTuningKey(keys, key);
    } else if (settings->getChangeCarParams()) {
      handleCarTuningKey(keys, key);
    }
  }
  // Either shift key works for the debug switches, while saving the tuning with S asks for the
  // left one.
  const bool shift = keys.isKeyDown(DIK_LSHIFT) || keys.isKeyDown(DIK_RSHIFT);
  if (shift && devToolsIsFunctionKey(key)) {
    toggleDebugSwitch(key);
    return true;
  }
  // F8 has two meanings: with shift it has already gone to the octree switch above, alone it shows
  // or hides the street edges.
  if (!shift && key == DIK_F8) {
    toggleStreetEdges();
    return true;
  }
  return false;
}

// Changes only the selection in m_tuning, except for numpad 4, which empties the collected slips,
// and left shift with S, which saves.
void DevTools::handleWheelTuningKey(const Trov::KeyState& keys, unsigned char key) {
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
  // The codes of the digits 1 to 4 follow each other, so the difference is a number from 0: key 3
  // gives wheel 2.
  if (key >= DIK_1 && key <= DIK_4) m_tuning.wheelNumber = key - DIK_1;
}

void DevTools::handleCarTuningKey(const Trov::KeyState& keys, unsigned char key) {
  Trov::CarObjekt* car = m_host->playerCar();
  switch (key) {
    case DIK_NUMPAD6:
      ++m_tuning.motorGearIndex;
      break;
    case DIK_NUMPAD9:
      --m_tuning.motorGearIndex;
      break;
    case DIK_NUMPAD3:
      m_tuning.gearList = !m_tuning.gearList;
      // The index counts within the list shown, so it starts again at 0 when the other list is
      // chosen.
      m_tuning.motorGearIndex = 0;
      break;
    case DIK_NUMPAD0:
    case DIK_DECIMAL:
      // Needs a player car with a gear description; without one the key does nothing. Numpad 0
      // adds a forward gear and the decimal key takes one away, and the change is applied to the
      // car at once.
      if (car != nullptr && car->getGearDesc() != nullptr) {
        tuning::changeForwardGearCount(*car->getGearDesc(), key == DIK_NUMPAD0 ? 1 : -1);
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

// Flips one switch and shows its state as a notice. The value is read back after the change, so
// the notice tells what holds now. Switches kept in the settings return without a notice when
// there are no settings; those of the engine and the host (F4, F8, F9, F10) work without them.
// onKeyPressed reports the key as taken in either case.
void DevTools::toggleDebugSwitch(unsigned char key) {
  MyGlobals* settings = m_links.globals;
  std::wstring label;
  std::wstring value;
  switch (key) {
    case DIK_F1:
      if (settings == nullptr) return;
      settings->setDrawStats(!settings->getDrawStats());
      label = L"Draw Stats = ";
      value = devToolsBoolText(settings->getDrawStats());
      break;
    case DIK_F2:
      if (settings == nullptr) return;
      settings->setBlockingPhysics(!settings->getBlockingPhysics());
      label = L"Blocking PhysX = ";
      value = devToolsBoolText(settings->getBlockingPhysics());
      break;
    case DIK_F3:
      if (settings == nullptr) return;
      settings->setShowConsole(!settings->getShowConsole());
      m_links.log->showConsole(settings->getShowConsole());
      // The console window may have covered the game's window.
      m_host->showGameWindow();
      label = L"Show Console = ";
      value = devToolsBoolText(settings->getShowConsole());
      break;
    case DIK_F4:
      label = L"Draw Instances = ";
      value = devToolsBoolText(m_host->toggleInstancing());
      break;
    case DIK_F5:
    case DIK_F6:
    case DIK_F7: {
      if (settings == nullptr) return;
      // The step comes first in each branch, because the notice shows the threshold after it.
      if (key == DIK_F5) {
        value = devToolsStepLog(*settings, *m_links.log, Trov::LOG_BIT_ERROR);
        label = L"Console Error Priority = ";
      } else if (key == DIK_F6) {
        value = devToolsStepLog(*settings, *m_links.log, Trov::LOG_BIT_WARNING);
        label = L"Console Warning Priority = ";
      } else {
        value = devToolsStepLog(*settings, *m_links.log, Trov::LOG_BIT_INFO);
        label = L"Console Info Priority = ";
      }
      break;
    }
    case DIK_F8:
      Trov::g_drawOctree = !Trov::g_drawOctree;
      label = L"Draw Octtree = ";
      value = devToolsBoolText(Trov::g_drawOctree);
      break;
    case DIK_F9:
      Trov::g_wireframe = !Trov::g_wireframe;
      label = L"Draw Wireframes = ";
      value = devToolsBoolText(Trov::g_wireframe);
      break;
    case DIK_F10:
      Trov::g_drawBoundingBoxes = !Trov::g_drawBoundingBoxes;
      label = L"Draw AABBs = ";
      value = devToolsBoolText(Trov::g_drawBoundingBoxes);
      break;
    case DIK_F11:
      if (settings == nullptr) return;
      settings->setChangeWheelParams(!settings->getChangeWheelParams());
      // The two tuning modes exclude each other, since they share keys such as numpad 3, 6 and 9.
      // With car tuning on, F11 leaves wheel tuning on and car tuning off; a second F11 leaves
      // both off.
      settings->setChangeCarParams(false);
      label = L"Change Wheel Params = ";
      value = devToolsBoolText(settings->getChangeWheelParams());
      break;
    case DIK_F12:
      if (settings == nullptr) return;
      settings->setChangeCarParams(!settings->getChangeCarParams());
      settings->setChangeWheelParams(false);
      label = L"Change Car Params = ";
      value = devToolsBoolText(settings->getChangeCarParams());
      break;
    default:
      // onKeyPressed passes only F1 to F12, which all have a case; another key would change
      // nothing and show no notice.
      return;
  }
  m_host->showNotice(label + value);
}

void DevTools::toggleStreetEdges() {
  Trov::SceneGraph* sceneGraph = m_links.sceneGraph;
  auto* edges = dynamic_cast<Trov::StreetSplineObject*>(
      m_links.objects != nullptr ? m_links.objects->find(GameIds::kStreetEdgesObject) : nullptr);
  if (edges == nullptr || sceneGraph == nullptr) return;
  // Whether the edges have a scene graph node is the switch's state, so no flag has to be kept in
  // step with the scene. On a menu level the key only takes them out and cannot put them in.
  if (edges->getSceneGraphNode() != nullptr || m_host->isMenuLevel()) {
    sceneGraph->removeObject(edges, true);
    return;
  }
  // Without an active street the edges are still added, with the spline they had before.
  Trov::StreetManager* streets = m_links.streets;
  if (Trov::Street* street = streets != nullptr ? streets->getActiveStreet() : nullptr) {
    // The edges keep a spline of their own: the street's may go with its
    // level while the object stays.
    auto* spline = new Trov::Spline(street->getSpline());
    edges->setSpline(spline);
    // Gives up the reference that came with new; from here on the spline belongs to the edges.
    spline->release();
  }
  sceneGraph->addObject(edges, true);
}

// ---------------------------------------------------------------- screenshot

bool DevTools::takeScreenshot() {
  Trov::D3DInterface* d3d = m_links.d3d;
  IDirect3DDevice9* device = d3d != nullptr ? d3d->getDevice() : nullptr;
  if (device == nullptr) {
    devToolsLog(50, Trov::LOG_TYPE_ERROR, L"DevTools: no screenshot without a device");
    return false;
  }
  std::vector<BYTE> png;
  // The picture is encoded in memory before a file name is looked for, so a failed read leaves no
  // file behind and uses up no number.
  const HRESULT result = d3dx9::saveRenderTargetToMemory(device, D3DXIFF_PNG, png);
  // A success code with no bytes counts as a failure too, otherwise an empty file would be
  // written.
  if (FAILED(result) || png.empty()) {
    devToolsLog(50, Trov::LOG_TYPE_ERROR, L"DevTools: the screenshot could not be read from the back buffer");
    return false;
  }
  // The next number no file has yet: an older screenshot is never written
  // over, also one of an earlier run.
  for (std::uint32_t tries = 0; tries < kDevToolsScreenshotSearch; ++tries) {
    // The counter stays in m_tuning between calls, so a search starts behind the last number used.
    // With the counter at 7 and files for 7 and 8 present, the picture gets 9 and the counter ends
    // at 10.
    const std::wstring name = tuning::screenshotFileName(m_tuning.screenshotCounter);
    // A cheap first look that saves a write attempt for each taken number. It does not settle the
    // matter: a file can still appear before the write below.
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ++m_tuning.screenshotCounter;
      continue;
    }
    if (win32::writeNewFileAtomic(name, png.data(), png.size())) {
      ++m_tuning.screenshotCounter;
      devToolsLog(50, Trov::LOG_TYPE_INFO, L"DevTools: screenshot " + name);
      return true;
    }
    // Read directly after the failed write, since another system call, even one made for logging,
    // could replace the error code. This code means the name was taken in the meantime, so the
    // next number is tried.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      ++m_tuning.screenshotCounter;
      continue;
    }
    // For other errors, such as a full disk, a new number would not help. The counter stays, and
    // the next screenshot tries this number again.
    devToolsLog(50, Trov::LOG_TYPE_ERROR, L"DevTools: the screenshot " + name + L" could not be written");
    return false;
  }
  // The counter keeps its advance, so another call goes on behind the numbers already tried.
  devToolsLog(50, Trov::LOG_TYPE_ERROR, L"DevTools: no free screenshot number");
  return false;
}
