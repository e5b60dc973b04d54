// Tolvo: tennis balls thrown into the menu world.
#include <string>

#include "engine/gui/GUISystem.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/SceneGraph.h"
#include "game/app/GameIds.h"
#include "game/app/MapLogic.h"
#include "game/app/Tolvo.h"
#include "platform/physx/NxPhysics.h"
#include "platform/win32/clock.h"

void Tolvo::throwBall(Trov::MouseState& mouse, const Trov::TrovMouseButton& button) {
  if (!m_menuLevel || button != Trov::MOUSE_BUTTON_LEFT || m_gameCamera == nullptr || m_objects == nullptr) return;
  // A click on a window belongs to the menus.
  if (Trov::GUISystem::getInstance()->getMarkedWindow() != nullptr) return;

  D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f), direction(0.0f, 0.0f, 1.0f);
  m_objects->getPickRay(mouse.x, mouse.y, *m_gameCamera, origin, direction);

  Trov::BaseObjekt* ball = maplogic::nextBall(m_heldObjects, [this]() -> Trov::BaseObjekt* {
    const Trov::BaseObjekt* original = m_objects->find(GameIds::kBallObject);
    Trov::BaseObjekt* copy = original != nullptr ? original->clone() : nullptr;
    if (copy == nullptr) return nullptr;
    // Every ball is registered under a name of its own.
    for (int number = 1;; ++number) {
      const std::wstring name = std::wstring(GameIds::kBallObject) + L"_" + std::to_wstring(number);
      if (m_objects->find(name) == nullptr) {
        copy->setName(name);
        break;
      }
    }
    m_objects->add(copy, false);
    m_sceneGraph->addObject(copy, true);
    copy->createPhysX();
    return copy;
  });
  if (ball == nullptr) return;
  // A reused ball comes back into the world if something took it out.
  m_sceneGraph->addObject(ball, true);
  ball->setPosition(origin, true);
  const float speed = maplogic::throwSpeed(m_pressTime, GetTickCount());
  if (NxActor* actor = ball->getFirstPhysXActor())
    actor->setLinearVelocity(NxVec3(direction.x * speed, direction.y * speed, direction.z * speed));
}
