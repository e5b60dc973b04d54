#include <cmath>
#include <string>

#include "engine/core/TextManager.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/D3DXSprite.h"
#include "engine/graphics/SpritePair.h"
#include "engine/graphics/Texture2D.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/dev/DevTools.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/race/RaceCameras.h"
#include "game/app/tolvo/LoadingScreens.h"
#include "game/app/tolvo/RenderLogic.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "platform/win32/clock.h"

namespace {

// The colour of a frame without a 3D picture.
constexpr D3DCOLOR kRenderEmptyFrameColour = 0xFF203040u;
// The mouse pointer's size on the screen.
constexpr LONG kRenderPointerSize = 50;
// The sprite batch of the texts and the pointer blends by alpha.
constexpr DWORD kRenderSpriteAlphaBlend = 16;
// The first frame's line is a developer's measure: below the main log's
// threshold, in the game's own log only.
constexpr int kRenderFirstFrameLogPriority = 10;

bool renderActiveMenuIs(const Trov::GUIMenuManager& menus, const wchar_t* name) {
  const Trov::GUIMenu* active = menus.getActiveMenu();
  return active != nullptr && active->getName() == name;
}

}  // namespace

void Tolvo::render() {
  // Frames come only once the game is constructed: every load from now on
  // shows the loading screen, not the splash screen.
  m_loadScreens->endSplash();
  Trov::D3DInterface* d3d = m_links.d3d;
  IDirect3DDevice9* device = d3d != nullptr ? d3d->getDevice() : nullptr;
  if (device == nullptr) return;
  // The pointer is drawn where the mouse stood when the frame began.
  float mouseX = 0.0f, mouseY = 0.0f;
  if (Trov::DirectInputInterface* input = m_links.devices) {
    const Trov::MouseState& mouse = input->getMouseState();
    mouseX = mouse.x;
    mouseY = mouse.y;
  }
  // The 3D frame through the level's camera: the render manager's stages
  // begin and end their own scenes and copy the result to the back buffer.
  // While the game has no camera of its own (the demo world loaded without
  // the level loader) the camera manager's active camera shows it.
  Trov::Camera* camera = m_raceCameras->gameCamera();
  if (camera == nullptr) camera = m_links.cameras->getActiveCamera();
  if (camera != nullptr) {
    camera->setDeviceTransforms();
    m_links.renderManager->render(*camera);
  }
  if (FAILED(device->BeginScene())) return;
  if (camera == nullptr) {
    // No 3D picture: an even colour instead of whatever the buffer held.
    DWORD clear = D3DCLEAR_TARGET;
    const D3DPRESENT_PARAMETERS* params = d3d->getPresentParams();
    if (params != nullptr && params->EnableAutoDepthStencil) clear |= D3DCLEAR_ZBUFFER;
    device->Clear(0, nullptr, clear, kRenderEmptyFrameColour, 1.0f, 0);
  }
  raceoverlay::hideIngameMenuWithoutHud(m_hudVisible, *m_links.menus);
  m_links.gui->draw();
  Trov::SpritePair* sprites = d3d->getSprites();
  Trov::D3DXSprite* sprite = sprites != nullptr ? &sprites->getD3DXSprite() : nullptr;
  if (sprite != nullptr) sprite->begin(kRenderSpriteAlphaBlend);
  drawRaceTexts(camera);
  m_devTools->drawOverlays();
  const bool debug = m_links.engine->isDebug();
  if (raceoverlay::drawsMousePointer(renderActiveMenuIs(*m_links.menus, GameIds::kIngameMenu), m_lanLobby->isOpen(),
                                     debug))
    drawMousePointer(mouseX, mouseY);
  if (sprite != nullptr) sprite->end();
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
  logFirstFrame();
}

void Tolvo::logFirstFrame() {
  if (m_level.loading) {
    m_firstFramePending = true;
    return;
  }
  if (!m_firstFramePending) return;
  m_firstFramePending = false;
  gameLogLine(kRenderFirstFrameLogPriority, Trov::LOG_TYPE_MISC,
              L"Tolvo::render: first frame, clock " + std::to_wstring(GetTickCount()) + L" ms");
}

void Tolvo::drawRaceTexts(Trov::Camera* camera) {
  Trov::D3DInterface* d3d = m_links.d3d;
  raceoverlay::OverlayState state;
  state.screenWidth = static_cast<LONG>(d3d->getScreenWidth());
  state.screenHeight = static_cast<LONG>(d3d->getScreenHeight());
  state.paused = m_links.clock->isPaused();

  const MyGlobals* globals = m_links.globals;
  state.drawStats = globals != nullptr && globals->getDrawStats();
  state.hudVisible = m_hudVisible;
  state.hasCamera = camera != nullptr;
  if (state.drawStats && camera != nullptr) {
    raceoverlay::FrameStatistics& frame = state.frame;
    frame.renderFps = m_links.engine->getRenderFps();
    frame.updateFps = m_links.engine->getUpdateFps();
    frame.eye = camera->getEyePosition();
    frame.lookAt = camera->getLookAtPosition();
    frame.fov = camera->getFov();
    frame.timeOfDay = m_links.sceneGraph->getSunLightSystem().getTimeString();
    frame.gameTime = m_links.clock->getGameTime();
    const Trov::RennwagenData* race = m_race.playerCar() != nullptr ? m_race.playerCar()->getRennwagenData() : nullptr;
    if (race != nullptr) {
      state.hasCarStatistics = true;
      state.car.distanceToStreet = race->offStreetMark;
      state.car.lastOnStreet = race->streetContactDistance;
      state.car.maxOnStreet = race->bestProgress;
      state.car.onStreetNow = race->progress;
      state.car.lap = race->lap;
      state.car.lapPosition = race->rank;
    }
  }

  state.loading = m_level.loading;
  state.loadStatus = m_level.loadStatus;
  state.multiplayer = m_lanLobby->isOpen();
  state.host = m_lanLobby->isHost();
  // The host's wait names the clients it still waits for.
  if (m_level.loading && state.host) state.waitingClients = m_lanRace->awaitedClientNames();
  state.menuLevel = m_level.menuLevel;
  state.gameState = m_gameState;
  state.clientWaitMenuActive = renderActiveMenuIs(*m_links.menus, GameIds::kClientWaitBeginMenu);
  state.countdown = m_race.countdown();

  RennmodusManager* modes = m_links.modes;
  if (const Rennmodus* mode = modes->getActiveModus()) {
    state.roundRunning = mode->getRoundState() == Rennmodus::STATE_RUNNING;
    mode->getFinishState(state.finishedCars, state.finishTimeLeft);
    state.playerFinishPosition = mode->getFinishPosition(m_race.playerCar());
  }

  state.notice = m_notice.text;
  state.noticeTimer = m_notice.timer;
  state.noticeDuration = m_notice.duration;

  Trov::TextManager& texts = *m_links.texts;
  const raceoverlay::OverlayPlan plan =
      raceoverlay::planOverlay(state, [&texts](const wchar_t* key) { return texts.getText(key); });
  if (plan.clearForWait) {
    DWORD clear = D3DCLEAR_TARGET;
    const D3DPRESENT_PARAMETERS* params = d3d->getPresentParams();
    if (params != nullptr && params->EnableAutoDepthStencil) clear |= D3DCLEAR_ZBUFFER;
    d3d->getDevice()->Clear(0, nullptr, clear, raceoverlay::kWaitClearColour, 1.0f, 0);
  }
  if (Trov::D3DXFontInterface* fonts = m_links.gui->getFontInterface()) raceoverlay::drawTexts(plan.texts, *fonts);
}

void Tolvo::drawMousePointer(float x, float y) {
  Trov::SpritePair* sprites = m_links.d3d->getSprites();
  if (m_mouseTexture == nullptr || sprites == nullptr) return;
  const LONG left = std::lround(x), top = std::lround(y);
  const RECT where{left, top, left + kRenderPointerSize, top + kRenderPointerSize};
  sprites->getD3DXSprite().drawTexture(&m_mouseTexture, nullptr, where, Trov::SDP_SCALE, Trov::SDP_SCALE, 0xFFFFFFFFu);
}
