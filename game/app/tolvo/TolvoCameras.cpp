// The race cameras as a part of this game: what the part asks of the game
// (RaceCamerasSteps) and making it; the mouse axes; the selection menus.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/PerfTimer.h"
#include "engine/core/TextManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SunLightSystem.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/menus/MenuWorld.h"
#include "game/app/race/CameraAttachConfig.h"
#include "game/app/race/RaceCameras.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/SelectMenu.h"
#include "platform/dinput8/dinput.h"

namespace {

// Field of view of the race camera under the debug wheel: degrees per
// second of wheel turning, and the limits.
constexpr double kWheelFovSpeed = 45.0;
constexpr double kWheelFovMin = 10.0;
constexpr double kWheelFovMax = 170.0;
// Minutes the debug wheel moves the time of day per notch.
constexpr std::int32_t kWheelDayMinutes = 10;

}  // namespace

class Tolvo::RaceCamerasSteps final : public RaceCamerasHost {
 public:
  explicit RaceCamerasSteps(Tolvo& game) : m_game(game) {}

  Trov::CarObjekt* playerCar() const override { return m_game.m_race.playerCar(); }
  Trov::BaseObjekt* terrain() const override { return m_game.m_level.terrain; }
  void showNotice(const std::wstring& text, double seconds, bool lengthFromNowOn) override {
    m_game.showNotice(text, seconds, lengthFromNowOn);
  }

 private:
  Tolvo& m_game;
};

void Tolvo::makeRaceCameras() {
  m_raceCameras = std::make_unique<RaceCameras>(std::make_unique<RaceCamerasSteps>(*this), m_links);
}

void Tolvo::onMouseAxis(Trov::MouseState& mouse, const Trov::TrovAchse& axis) {
  Trov::GUISystem* gui = m_links.gui;
  gui->onMouseMoved(mouse);
  // The wheel's whole-axis signal comes once per wheel event: it scrolls the
  // scroll panel under the pointer, and zooms the menu camera.
  if (axis == Trov::ACHSE_W) gui->onMouseWheel(mouse);
  if (axis != Trov::ACHSE_W || mouse.raw.lZ == 0) return;
  m_menuWorld->zoomByWheel(m_times.realDt, mouse.deltaWheel);

  Trov::DirectInputInterface* input = m_links.devices;
  if (input == nullptr) return;
  const Trov::KeyState& keys = input->getKeyState();
  const bool forwards = mouse.raw.lZ > 0;
  if (m_links.engine->isDebug() && keys.isKeyDown(DIK_LSHIFT)) {
    Trov::SunLightSystem& sun = m_links.sceneGraph->getSunLightSystem();
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
    sun.getTimeOfDay(hours, minutes, seconds);
    minutes += forwards ? kWheelDayMinutes : -kWheelDayMinutes;
    if (minutes >= 60) {
      minutes -= 60;
      ++hours;
    } else if (minutes < 0) {
      minutes += 60;
      --hours;
    }
    sun.setTimeOfDay(hours, minutes, 0);
  }
  if (keys.isKeyDown(DIK_LCONTROL) && m_links.clock->isPauseSlotSet(GameIds::kPauseKeySlot) &&
      m_raceCameras->gameCamera() != nullptr) {
    Trov::Camera* camera = m_raceCameras->gameCamera();
    const double change = kWheelFovSpeed * m_times.realDt;
    const double fov = camera->getFov() + (forwards ? -change : change);
    camera->setFov(std::clamp(fov, kWheelFovMin, kWheelFovMax));
  }
}

void Tolvo::readSelectMenus() {
  m_menuWorld->loadSelectMenus(GameIds::kSelectMenuFile);
  if (SelectMenu* menu = m_menuWorld->findSelection(GameIds::kModeSelectMenu))
    menu->selectionChangedSignal.connect(this, &Tolvo::onModusSelected);
  if (SelectMenu* menu = m_menuWorld->findSelection(GameIds::kCarSelectMenu))
    menu->selectionChangedSignal.connect(this, &Tolvo::onAutoSelected);
  if (SelectMenu* menu = m_menuWorld->findSelection(GameIds::kTrackSelectMenu))
    menu->selectionChangedSignal.connect(this, &Tolvo::onStreckeSelected);
}
