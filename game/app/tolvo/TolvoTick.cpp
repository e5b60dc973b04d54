#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUIProgressBar.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/input/Input.h"
#include "engine/input/Inputmanager.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objectkinds/Street.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/PhysXScene.h"
#include "engine/render/DeferredLight.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/sound/PlayingSoundCue.h"
#include "engine/sound/SoundInterface.h"
#include "engine/sound/Soundbank.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/dev/DevTools.h"
#include "game/app/lan/CarCommandPackets.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/lan/NetRace.h"
#include "game/app/menus/ControlsScreen.h"
#include "game/app/menus/MenuWorld.h"
#include "game/app/menus/OptionsScreen.h"
#include "game/app/menus/ShopScreens.h"
#include "game/app/race/Countdown.h"
#include "game/app/race/RaceCameras.h"
#include "game/app/race/RaceHud.h"
#include "game/app/race/ScreenEffects.h"
#include "game/app/tolvo/GameTick.h"
#include "game/app/tolvo/TickCache.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/net/GamePakets.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SelectMenu.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/clock.h"
#include "platform/win32/crt.h"

namespace {

// The steps of a tick are held to a second.
constexpr double kMaxTickStep = 1.0;
// A frame hands the physics at most this much game time.
constexpr double kMaxPhysicsStep = 0.075;
// Game time within this share of a physics step below a whole number of
// steps counts as that number: frames at the step's rate run one step each
// however their lengths jitter.
constexpr double kStepRounding = 0.25;
// The colour comes back this fast while no countdown runs.
constexpr double kColourFadeSpeed = 3.0;
}  // namespace

// ---------------------------------------------------------------- the steps

class Tolvo::TickSteps : public GameTickSteps {
 public:
  explicit TickSteps(Tolvo& game) : m_game(game) {}

  bool fetchPhysicsResults() override { return m_game.tickFetchPhysics(); }
  void takeClockSteps() override { m_game.tickClockSteps(); }
  void advancePostEffectFades() override { m_game.m_effects->advance(m_game.m_times.realDt); }
  void pollInput() override {
    if (Trov::DirectInputInterface* input = m_game.m_links.devices) input->update();
  }
  void updateGuiAndMenus() override {
    m_game.m_links.gui->update(m_game.m_times.realDt);
    m_game.m_links.menus->update(m_game.m_times.realDt);
  }
  void updateParticles() override { m_game.m_links.particles->update(m_game.m_times.dt); }
  void updatePostEffects() override { m_game.m_links.renderManager->update(m_game.m_times.realDt); }
  void advanceDayCycle() override { m_game.m_links.sceneGraph->getSunLightSystem().advanceTime(m_game.m_times.dt); }
  void updateObjectEditor() override { m_game.m_links.objects->update(m_game.m_times.realDt); }
  void updateMenuCamera() override { m_game.m_menuWorld->updateCamera(m_game.m_times.dt); }
  void updateSelectMenus() override { m_game.m_menuWorld->updateSelectMenus(m_game.m_times.realDt); }
  void advanceTimers() override {
    m_game.m_notice.advance(m_game.m_times.realDt);
    m_game.m_times.physicsTime += m_game.m_times.dt;
  }
  bool runLoader() override {
    if (m_game.m_level.loading) m_game.updateLoading();
    return m_game.m_level.loading;
  }
  bool countdownRunning() const override { return m_game.m_race.countdownRunning(); }
  void fadeInColour() override { m_game.tickFadeInColour(); }
  void applyTimeOfDay() override { m_game.tickTimeOfDay(); }
  void updateChatWindow() override { m_game.tickChatWindow(); }
  void updateNetwork(bool fetched) override { m_game.tickNetwork(fetched); }
  void updateSceneAndCamera(bool fetched) override { m_game.tickScene(fetched); }
  void updatePlayerCar(bool fetched) override { m_game.tickPlayerCar(fetched); }
  void updateLapsAndCars(bool fetched) override { m_game.tickLapsAndCars(fetched); }
  void updateShopScreens() override {
    if (m_game.m_level.menuLevel && !m_game.m_level.loading) m_game.m_shop->step();
  }
  void updateBindingCapture() override { m_game.m_controls->tick(); }
  void updateDayLights() override { m_game.tickDayLights(); }
  void updateCameraLight() override { m_game.tickCameraLight(); }
  void startPhysicsStep(bool fetched) override { m_game.tickPhysicsStep(fetched); }

 private:
  Tolvo& m_game;
};

void Tolvo::update() {
  // A LAN game left since the last tick goes now: no call of it runs.
  m_leftLanGames.clear();
  TickSteps steps(*this);
  runGameTick(steps);
}

void Tolvo::TickCacheDeleter::operator()(TickCache* cache) const { delete cache; }

Tolvo::TickCache& Tolvo::tickCache() {
  if (!m_tickCache) m_tickCache.reset(new TickCache);
  return *m_tickCache;
}

// ------------------------------------------------------------ steps 1 .. 17

bool Tolvo::tickFetchPhysics() {
  NxScene* scene = m_level.physicsScene != nullptr ? m_level.physicsScene->getNxScene() : nullptr;
  // Without a physics scene or a step started nothing is pending.
  const bool fetched =
      scene == nullptr || m_times.stepsInFlight <= 0.0 ||
      scene->fetchResults(NX_RIGID_BODY_FINISHED, m_links.globals != nullptr && m_links.globals->getBlockingPhysics());
  // The world has moved on by the steps whose results arrived.
  m_times.raceStep = fetched ? m_times.stepsInFlight : 0.0;
  if (fetched) m_times.stepsInFlight = 0.0;
  return fetched;
}

void Tolvo::tickClockSteps() {
  Trov::PerfTimer& clock = *m_links.clock;
  m_times.dt = static_cast<float>(std::min(clock.getGameDelta(), kMaxTickStep));
  m_times.realDt = static_cast<float>(std::min(clock.getRealDelta(), kMaxTickStep));
}

void Tolvo::tickCountdown(double seconds) {
  const CountdownStep step = m_race.stepCountdown(seconds, m_level.menuLevel);
  if (step.countCue) playCue(std::wstring(), GameIds::kCountdownCue);
  if (step.startCue) playCue(std::wstring(), GameIds::kCountdownStartCue);
  m_effects->setColourFraction(static_cast<float>(step.saturationFraction));
}

void Tolvo::tickFadeInColour() {
  if (!m_race.raceStarted()) m_effects->fadeInColour(static_cast<float>(kColourFadeSpeed * m_times.realDt));
}

void Tolvo::tickTimeOfDay() {
  const int timeOfDay = m_options->timeOfDay();
  if (m_level.menuLevel || timeOfDay < 1 || timeOfDay > 4) return;
  static constexpr int kHours[5] = {0, 0, 6, 12, 18};
  m_links.sceneGraph->getSunLightSystem().setTimeOfDay(kHours[timeOfDay], 0, 0);
}

void Tolvo::tickChatWindow() {
  Trov::GUIMenu* chat = m_links.menus->findMenu(tickCache().chatMenu);
  if (chat == nullptr) return;
  if (m_lanLobby->hasPartner() && (m_hudVisible || m_level.menuLevel)) {
    // Beside the menu the player is in: that one stays the active menu.
    if (!chat->isActive() && !chat->isWantedActive()) {
      Trov::GUIMenu* current = m_links.menus->getActiveMenu();
      chat->show(1.0, true);
      if (current != nullptr && current != chat) m_links.menus->setActiveMenuOnly(current);
    }
  } else if (chat->isActive() || chat->isWantedActive()) {
    chat->hide(1.0, true);
  }
}

void Tolvo::tickNetwork(bool fetched) {
  m_lanLobby->tick(m_times.realDt);
  // The lobby may have left the network game: the stand-in races on.
  m_lanRace->tick(fetched, m_times.realDt);
}

// ---------------------------------------------------------------- step 18

void Tolvo::tickScene(bool fetched) {
  Trov::Camera* camera = m_raceCameras->gameCamera();
  if (camera == nullptr) return;
  // Objects take their physics poses on the ticks that start a physics step.
  const bool takePose = fetched || m_times.physicsDirty || m_times.physicsTime > kMaxPhysicsStep;
  m_links.sceneGraph->update(*camera, takePose);
  followSunWithDeferredLight();
  const bool heldByPauseKey = m_links.clock->isPauseSlotSet(GameIds::kPauseKeySlot);
  camera->update(heldByPauseKey ? m_times.realDt : m_times.dt);
  updateListener(*camera, m_times.realDt);
}

void Tolvo::followSunWithDeferredLight() {
  Trov::DeferredLight* light = m_links.renderManager->getDeferredRenderer()->getLight(tickCache().sunLight);
  if (light == nullptr) return;
  const Trov::SunLightSystem& sun = m_links.sceneGraph->getSunLightSystem();
  const D3DXCOLOR& diffuse = sun.getDiffuseColor();
  const D3DXCOLOR& ambient = sun.getAmbientColor();
  light->setDirection(-sun.getLightDirection());
  light->setColor(D3DXVECTOR4(diffuse.r, diffuse.g, diffuse.b, diffuse.a));
  light->setAmbientColor(D3DXVECTOR4(ambient.r, ambient.g, ambient.b, ambient.a));
  light->setIntensity(sun.getIntensity());
}

void Tolvo::updateListener(const Trov::Camera& camera, double realStep) {
  Trov::SoundInterface* sound = m_links.sound;
  if (sound == nullptr) return;
  X3DAUDIO_LISTENER& listener = sound->getListener();
  const D3DXVECTOR3 eye = camera.getEyePosition();
  // A tick without real time has no usable velocity: the listener stands.
  D3DXVECTOR3 velocity(0.0f, 0.0f, 0.0f);
  if (m_listener.placed && realStep > 0.0) velocity = (eye - m_listener.position) / static_cast<float>(realStep);
  m_listener.position = eye;
  m_listener.placed = true;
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

// ---------------------------------------------------------------- step 19

bool Tolvo::playerBlockedBehindMenu() {
  return PlayerCarCommand::blockedBehindMenu(m_links.menus->findMenu(tickCache().inGameMenu), m_lanLobby->isOpen());
}

void Tolvo::onCarAction(Trov::Input& input) {
  if (playerBlockedBehindMenu()) return;
  const Trov::NxVehicle* vehicle = m_race.playerCar() != nullptr ? m_race.playerCar()->getVehicle() : nullptr;
  if (vehicle == nullptr) return;
  const bool autoReverse = m_links.globals != nullptr && m_links.globals->getAutoReverse();
  m_race.player().act(input.getName(), vehicle->getGear(), autoReverse);
}

void Tolvo::tickPlayerCar(bool fetched) {
  Trov::CarObjekt* car = m_race.playerCar();
  Trov::NxVehicle* vehicle = car != nullptr ? car->getVehicle() : nullptr;
  if (vehicle == nullptr) return;
  // The inputs are found once (again after the input list changed).
  TickCache& cache = tickCache();
  auto value = [this](Trov::InputRef& ref) {
    return m_links.inputs != nullptr ? m_links.inputs->getInputValue(ref) : nullptr;
  };
  PlayerCarCommand::Inputs inputs;
  inputs.throttle = value(cache.throttle);
  inputs.brake = value(cache.brake);
  inputs.left = value(cache.left);
  inputs.right = value(cache.right);
  inputs.reset = value(cache.reset);
  inputs.gearUp = value(cache.gearUp);
  inputs.gearDown = value(cache.gearDown);
  inputs.boost = value(cache.boost);
  inputs.handbrake = value(cache.handbrake);

  // A single-player race behind a pause or results menu takes no input.
  const bool blocked = playerBlockedBehindMenu();
  const bool autoReverse = m_links.globals != nullptr && m_links.globals->getAutoReverse();
  PlayerCarCommand::PeerSteps steps;
  const Trov::CarCommand command = m_race.player().take(inputs, blocked, autoReverse, &steps);
  // The car drives by it (with the pending steps) from the next physics
  // step on (RaceSession::driveCars).
  m_race.setPlayerCommand(command);
  const float speed = vehicle->getLocalVelocity().x;

  // The camera's field of view follows the speed (chase camera) or the
  // distance to the car (trackside camera).
  m_raceCameras->followCar(*car, speed, m_level.physicsScene);

  {
    // The race display shows the car's boost, speed, race and gear.
    RaceHud::Shown shown;
    shown.boost = car->getBoost();
    float unused = 0.0f;
    car->getBoostParams(shown.boostMax, unused, unused, unused, unused, unused, unused);
    shown.speed = speed;
    shown.race = car->getRennwagenData();
    const Rennmodus* mode = m_links.modes->getActiveModus();
    shown.laps = mode != nullptr ? mode->getLapCount() : 0;
    shown.cars = m_lanLobby->isOpen() ? static_cast<int>(m_race.humanCars().size() + m_race.aiCars().size())
                                      : (mode != nullptr ? mode->getComputerCarCount() + 1 : 1);
    shown.gear = car->getVehicle() != nullptr ? car->getVehicle()->getGear() : 0;
    m_hud->show(shown, m_level.loading);
  }

  m_lanRace->sendOwnCar(lan::carControlOf(command, steps, car->getName(), car->getBoost()), *car,
                        fetched || m_times.physicsDirty, m_times.realDt);

  if (fetched) m_devTools->tick();

  // The direction arrow hangs in front of the camera, pointing at the car's
  // next waypoint.
  if (Trov::Camera* camera = m_raceCameras->gameCamera()) m_options->pointArrow(*camera, *car);
}

// ---------------------------------------------------------------- step 20

void Tolvo::tickLapsAndCars(bool fetched) {
  if (fetched && m_times.raceStep > 0.0) raceAfterStep(m_times.raceStep);
}

void Tolvo::raceAfterStep(double seconds) {
  // Race and lap times go by the world's time, not the frame's.
  if (Trov::Street* street = m_streets->getActiveStreet())
    street->updateLaps(m_race.countdownRunning() ? 0.0 : seconds);
  if (Rennmodus* mode = m_links.modes->getActiveModus()) mode->update(seconds);
  m_race.advanceDrivers(seconds);
}

void Tolvo::driveStep(double seconds) {
  // The count goes by the world's time: the race starts at the same step
  // whatever the frame rate.
  if (!m_level.loading && m_race.countdownRunning()) tickCountdown(seconds);
  m_race.driveCars(seconds, [this](std::size_t car) { return m_lanRace->takeRemoteCommand(car); });
  Trov::VehicleRegistry::updateAll(static_cast<float>(seconds));
}

// --------------------------------------------------------------- steps 23 .. 25

void Tolvo::tickDayLights() {
  const float phase = m_links.sceneGraph->getSunLightSystem().getDayPhasePosition();
  for (Trov::BaseObjekt* object : m_level.dayLights) object->updateLightsByTime(phase);
}

void Tolvo::tickCameraLight() {
  const Trov::Camera* camera = m_raceCameras->gameCamera();
  if (camera == nullptr) return;
  Trov::DeferredLight* light = m_links.renderManager->getDeferredRenderer()->getLight(tickCache().cameraLight);
  if (light == nullptr) return;
  const D3DXVECTOR3 eye = camera->getEyePosition();
  D3DXVECTOR3 direction = camera->getLookAtPosition() - eye;
  if (D3DXVec3Length(&direction) > 0.0f) D3DXVec3Normalize(&direction, &direction);
  light->setPosition(eye);
  light->setDirection(direction);
}

void Tolvo::tickPhysicsStep(bool fetched) {
  if (!fetched && !m_times.physicsDirty && m_times.physicsTime <= kMaxPhysicsStep) return;
  NxScene* scene = m_level.physicsScene != nullptr ? m_level.physicsScene->getNxScene() : nullptr;
  // Time beyond a frame's share is dropped: a slow frame loses game time,
  // and the race clock with it. The world moves in whole steps of the
  // scene's length; the rest waits for the next frame.
  m_times.stepCarry += std::min(m_times.physicsTime, kMaxPhysicsStep);
  m_times.physicsTime = 0.0;
  m_times.physicsDirty = false;
  const double length = Trov::PhysXScene::kStepLength;
  const int steps = static_cast<int>(std::floor(m_times.stepCarry / length + kStepRounding));
  m_times.stepCarry -= steps * length;
  // No step this frame: the forces given for one (the cars' poses were taken
  // with them) are let go, as a step would; the next frame gives them again.
  if (steps == 0 && scene != nullptr) scene->simulate(0.0f);
  for (int i = 0; i < steps; ++i) {
    if (i > 0) {
      // The step before is run through at once: the cars take their
      // bodies' poses and the race its laps, as a frame would between the
      // two, before the next step's drive.
      if (scene != nullptr) scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
      m_times.stepsInFlight = 0.0;
      for (const std::vector<Trov::CarObjekt*>* cars : {&m_race.humanCars(), &m_race.aiCars()})
        for (Trov::CarObjekt* car : *cars) car->prepareStep();
      raceAfterStep(length);
    }
    driveStep(length);
    if (scene != nullptr) {
      scene->simulate(static_cast<NxReal>(length));
      scene->flushStream();
    }
    m_times.stepsInFlight += length;
  }
  // The last step goes to the scene's own thread and runs while the frame is
  // drawn: a scene whose caller waited for a step at once (as above) would
  // keep it for that caller's next wait, at the latest the program's end.
  if (steps > 0 && scene != nullptr) scene->checkResults(NX_RIGID_BODY_FINISHED, false);
}

void Tolvo::playCue(const std::wstring& bankName, const std::wstring& cue) {
  Trov::SoundInterface* sound = m_links.sound;
  if (sound == nullptr) return;
  Trov::Soundbank* bank = bankName.empty() ? sound->getDefaultSoundbank() : sound->findSoundbank(bankName);
  if (bank == nullptr) return;
  if (Trov::PlayingSoundCue* playing = bank->play2DByName(cue)) playing->release();
}
