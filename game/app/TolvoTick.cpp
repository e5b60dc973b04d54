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

// The steps of a tick are held to a second.
constexpr double kMaxTickStep = 1.0;

}  // namespace

void Tolvo::update() {
  // Input: one poll of mouse, keyboard and controllers. Their signals
  // re-evaluate the named inputs bound to them, so the inputs are current
  // for everything that follows in the tick.
  if (Trov::DirectInputInterface* input = m_engine->getDirectInputInterface()) input->update();
  // The GUI by the real clock, then the menus shown or hidden in this tick
  // take effect.
  const double real = std::min(m_engine->getPerfTimer().getRealDelta(), kMaxTickStep);
  Trov::GUISystem::getInstance()->update(real);
  Trov::GUIMenuManager::getInstance()->update(real);
  updateScene();
  // Sends what the sockets held back.
  m_engine->getSocketList()->update();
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
  const double real = std::min(m_engine->getPerfTimer().getRealDelta(), kMaxTickStep);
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
