// MenuWorld: the menu camera and the tennis balls of the menu world.
#include "game/app/menus/MenuWorld.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/gui/GUISystem.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "game/app/base/GameIds.h"
#include "game/app/menus/MenuWorldLogic.h"
#include "game/rules/SelectMenu.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/physx/NxPhysics.h"
#include "platform/win32/clock.h"

// The links are kept by reference and read at each use, so they must outlive this object.
MenuWorld::MenuWorld(std::unique_ptr<MenuWorldHost> host, const EngineLinks& links)
    : m_host(std::move(host)), m_links(links) {}

MenuWorld::~MenuWorld() {
  releaseBalls();
  releaseSelectMenus();
}

// ------------------------------------------------------------ menu camera

bool MenuWorld::loadPresets(const std::wstring& fileName) { return m_presets.loadFile(fileName); }

Trov::LookAtCamera* MenuWorld::takeLevelCamera() {
  if (m_links.cameras == nullptr) return nullptr;
  Trov::Camera* active = m_links.cameras->getActiveCamera();
  // The cast of a null pointer gives null, so a manager without an active camera also leads to a
  // new camera, which then keeps its own defaults.
  if (auto* lookAt = dynamic_cast<Trov::LookAtCamera*>(active)) {
    m_camera = lookAt;
    return m_camera;
  }
  m_camera = new Trov::LookAtCamera(GameIds::kMenuCameraName);
  // It starts where the level's camera looked from.
  if (active != nullptr) {
    double nearClip = 0.0, farClip = 0.0;
    active->getNearFar(nearClip, farClip);
    m_camera->setNearFar(nearClip, farClip);
    m_camera->setFov(active->getFov());
    m_camera->setEyePosition(active->getEyePosition());
    m_camera->setLookAtPosition(active->getLookAtPosition());
  }
  m_links.cameras->addCamera(m_camera, true);
  return m_camera;
}

void MenuWorld::applyPreset() {
  if (m_camera == nullptr) return;
  const MenuCameraPreset& preset = m_presets.get(static_cast<int>(m_host->gameState()));
  // This must come before the pose is built, because it sets the zoom factor to the preset's
  // maximum: a distance of 10 with a maximum of 1.2 puts the eye 12 units from the look-at point.
  // The pose leaves out the pointer's swing, which starts with the next updateCamera.
  m_cameraState.apply(preset);
  MenuCameraPose pose;
  pose.lookAt = preset.lookAt;
  pose.eye = preset.lookAt + preset.direction * (preset.distance * m_cameraState.getZoom());
  pose.fov = preset.fov;
  placeCamera(pose);
}

void MenuWorld::updateCamera(float step) {
  if (m_camera == nullptr) return;
  float pointerX = 0.5f;
  float pointerY = 0.5f;
  m_host->pointer(pointerX, pointerY);
  m_cameraState.glide(m_presets.get(static_cast<int>(m_host->gameState())), step, pointerX, pointerY);
  placeCamera(m_cameraState.pose());
}

void MenuWorld::zoomByWheel(float realStep, float wheelCounts) { m_cameraState.zoomByWheel(realStep, wheelCounts); }

// Needs m_camera to be set; both callers return early when it is null.
void MenuWorld::placeCamera(const MenuCameraPose& pose) {
  m_camera->setLookAtPosition(pose.lookAt);
  m_camera->setEyePosition(pose.eye);
  m_camera->setFov(pose.fov);
}

// ------------------------------------------------------------ tennis balls

void MenuWorld::buttonPressed() {
  // The button is not told apart here, so the latest press of any button sets both the time and
  // the flag that throwBall reads.
  m_pressTime = GetTickCount();
  m_pressOnMenus = m_links.gui != nullptr && m_links.gui->getMarkedWindow() != nullptr;
}

void MenuWorld::throwBall(const Trov::MouseState& mouse, const Trov::TrovMouseButton& button) {
  Trov::Camera* camera = m_host->viewCamera();
  if (!m_host->isMenuLevel() || button != Trov::MOUSE_BUTTON_LEFT || camera == nullptr || m_links.objects == nullptr ||
      m_links.sceneGraph == nullptr)
    return;
  // A click on a window belongs to the menus, at its press or its release.
  if (m_pressOnMenus || (m_links.gui != nullptr && m_links.gui->getMarkedWindow() != nullptr)) return;

  D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f), direction(0.0f, 0.0f, 1.0f);
  m_links.objects->getPickRay(mouse.x, mouse.y, *camera, origin, direction);

  // makeBall runs only while fewer than eleven balls are held; the twelfth throw takes the first
  // ball again. When no copy can be made the list stays as it was and the throw ends.
  Trov::BaseObjekt* ball = menuworld::nextBall(m_balls, [this] { return makeBall(); });
  if (ball == nullptr) return;
  // A reused ball comes back into the world if something took it out.
  m_links.sceneGraph->addObject(ball, true);
  ball->setPosition(origin, true);
  // Half a second of holding gives 25; the limits on the hold time keep the result between 15 and
  // 50.
  const float speed = menuworld::throwSpeed(m_pressTime, GetTickCount());
  // Setting the velocity replaces what a reused ball still had from its last flight. A ball
  // without an actor is placed but not thrown.
  if (NxActor* actor = ball->getFirstPhysXActor())
    actor->setLinearVelocity(NxVec3(direction.x * speed, direction.y * speed, direction.z * speed));
}

Trov::BaseObjekt* MenuWorld::makeBall() {
  const Trov::BaseObjekt* original = m_links.objects->find(GameIds::kBallObject);
  Trov::BaseObjekt* copy = original != nullptr ? original->clone() : nullptr;
  if (copy == nullptr) return nullptr;
  // Every ball is registered under a name of its own.
  for (int number = 1;; ++number) {
    // Numbers are tried from 1 until one is free: with _1 and _2 taken, the copy becomes _3. The
    // name is set before the copy is added to the object manager, so that it is registered under
    // it and the next search finds it.
    const std::wstring name = std::wstring(GameIds::kBallObject) + L"_" + std::to_wstring(number);
    if (m_links.objects->find(name) == nullptr) {
      copy->setName(name);
      break;
    }
  }
  m_links.objects->add(copy, false);
  m_links.sceneGraph->addObject(copy, true);
  copy->createPhysX();
  return copy;
}

void MenuWorld::releaseBalls() {
  // Gives back the one reference held for each ball; the list is cleared right after, so that no
  // pointer is released a second time.
  for (Trov::BaseObjekt* ball : m_balls) ball->release();
  m_balls.clear();
}

// ------------------------------------------------------------ selection menus

bool MenuWorld::loadSelectMenus(const std::wstring& fileName) { return loadSelectMenuFile(fileName, m_selectMenus); }

// The leading :: is needed here and in the next two methods: the member of the same name hides the
// free function, so a plain call would find the member.
void MenuWorld::releaseSelectMenus() { ::releaseSelectMenus(m_selectMenus); }

void MenuWorld::rebuildSelectMenus() { ::rebuildSelectMenus(m_selectMenus); }

void MenuWorld::updateSelectMenus(double realStep) { ::updateSelectMenus(m_selectMenus, realStep); }

SelectMenu* MenuWorld::findSelection(const std::wstring& name) const { return findSelectMenu(m_selectMenus, name); }

SelectableScenePart* MenuWorld::getSelectedPart(const std::wstring& name) const {
  // The pointer argument picks the static overload, which also handles a menu that was not found.
  return getSelectedPart(findSelection(name));
}

SelectableScenePart* MenuWorld::getSelectedPart(SelectMenu* menu) {
  return menu != nullptr ? menu->getSelectedPart() : nullptr;
}

std::wstring MenuWorld::getSelectedItemName(SelectMenu& menu) {
  const SceneObjectLists* item = menu.getSelectedItem();
  // A selected item without preview objects gives the same empty name as no selection, so callers
  // cannot tell the two apart.
  if (item == nullptr || item->objectNames.empty()) return std::wstring();
  return item->objectNames.front();
}

void MenuWorld::stepSelection(const std::wstring& name, int step) {
  SelectMenu* menu = findSelection(name);
  if (menu == nullptr) return;
  const bool lan = m_host->inLanGame();
  // Only the sign counts: -3 goes back by one part, just as -1 does.
  if (step < 0) {
    menu->selectPrevious(lan);
  } else if (step > 0) {
    menu->selectNext(lan);
  } else {
    menu->selectFirst(lan);
  }
}
