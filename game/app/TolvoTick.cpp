/*
 * Does the work of one game tick. update() hands runGameTick an adapter whose steps call the tick
 * functions here or the engine's managers. Whether physics results arrived is passed on as
 * "fetched" and decides which steps may touch the cars. The steps share m_times: game and real
 * time of the tick, game time waiting for physics, time in flight, and the race step. Game time
 * gathers until tickPhysicsStep spends it, and reaches the race clock only when its results are
 * fetched.
 */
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
#include "game/app/CarCommandPackets.h"
#include "game/app/Countdown.h"
#include "game/app/DevTools.h"
#include "game/app/ControlsScreen.h"
#include "game/app/GameIds.h"
#include "game/app/GameTick.h"
#include "game/app/LanGame.h"
#include "game/app/MenuWorld.h"
#include "game/app/OptionsScreen.h"
#include "game/app/RaceCameras.h"
#include "game/app/ScreenEffects.h"
#include "game/app/ShopScreens.h"
#include "game/app/RaceHud.h"
#include "game/app/TickCache.h"
#include "game/app/Tolvo.h"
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
// A physics step covers at most this much game time.
constexpr double kMaxPhysicsStep = 0.075;
// The colour comes back this fast while no countdown runs.
constexpr double kColourFadeSpeed = 3.0;
// The pause slot the Pause key sets: the camera keeps moving by real time.
constexpr unsigned char kPauseKeySlot = 2;
// The computer drivers' reset: this far up, at this velocity.
const D3DXVECTOR3 kAiResetOffset(0.0f, 2.0f, 0.0f);
const D3DXVECTOR3 kAiResetVelocity(10.0f, 0.0f, 0.0f);

Trov::MyLogFile& tickLog() { return gameLog(); }

}  // namespace

// ---------------------------------------------------------------- the steps

class Tolvo::TickSteps : public GameTickSteps {
 public:
  // Made on the stack for a single tick. It holds nothing but the reference to the game, so
  // whatever must last from tick to tick belongs in the game or its tick cache.
  explicit TickSteps(Tolvo& game) : m_game(game) {}

  bool fetchPhysicsResults() override { return m_game.tickFetchPhysics(); }
  void takeClockSteps() override { m_game.tickClockSteps(); }
  void advancePostEffectFades() override {
    m_game.m_effects->advance(m_game.m_times.realDt);
  }
  void pollInput() override {
    if (Trov::DirectInputInterface* input = m_game.m_links.engine->getDirectInputInterface()) input->update();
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
  // Notices age by real time. Game time is added up for the physics: three ticks of 0.016 that
  // start no step leave 0.048 waiting for tickPhysicsStep.
  void advanceTimers() override {
    m_game.m_notice.advance(m_game.m_times.realDt);
    m_game.m_times.physicsTime += m_game.m_times.dt;
  }
  // The flag is read again after the update, so the tick that finishes loading already reports
  // false.
  bool runLoader() override {
    if (m_game.m_level.loading) m_game.updateLoading();
    return m_game.m_level.loading;
  }
  bool countdownRunning() const override { return m_game.m_race.countdownRunning(); }
  void runCountdown() override { m_game.tickCountdown(); }
  void fadeInColour() override { m_game.tickFadeInColour(); }
  void applyTimeOfDay() override { m_game.tickTimeOfDay(); }
  void updateChatWindow() override { m_game.tickChatWindow(); }
  void updateNetwork(bool fetched) override { m_game.tickNetwork(fetched); }
  void updateSceneAndCamera(bool fetched) override { m_game.tickScene(fetched); }
  void updatePlayerCar(bool fetched) override { m_game.tickPlayerCar(fetched); }
  void updateLapsAndCars(bool fetched) override { m_game.tickLapsAndCars(fetched); }
  void updateRaceMode() override {
    // The mode moves by the race step, which is 0 on ticks without fetched results, and so keeps
    // pace with the lap times.
    if (Rennmodus* mode = m_game.m_links.modes->getActiveModus()) mode->update(m_game.m_times.raceStep);
  }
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

// Defined here because TickCache.h is included here: delete needs the complete type to run its
// destructor.
void Tolvo::TickCacheDeleter::operator()(TickCache* cache) const { delete cache; }

// Made on first use and kept between ticks, so the menu, light and input references in it are not
// built anew on every tick.
Tolvo::TickCache& Tolvo::tickCache() {
  if (!m_tickCache) m_tickCache.reset(new TickCache);
  return *m_tickCache;
}

// ------------------------------------------------------------ steps 1 .. 16

bool Tolvo::tickFetchPhysics() {
  // Waits for the results only if the globals ask for blocking physics; otherwise a step still
  // being computed gives false and the tick goes on without it. Example: with 0.03 in flight, an
  // unfetched tick gets a race step of 0 and leaves the 0.03 waiting; the next fetched tick gets
  // 0.03 and empties it.
  NxScene* scene = m_level.physicsScene != nullptr ? m_level.physicsScene->getNxScene() : nullptr;
  // Without a physics scene nothing is pending.
  const bool fetched = scene == nullptr || scene->fetchResults(NX_RIGID_BODY_FINISHED,
                                                               m_links.globals != nullptr && m_links.globals->getBlockingPhysics());
  // The world has moved on by the steps whose results arrived.
  m_times.raceStep = fetched ? m_times.stepsInFlight : 0.0;
  // Cleared only after the race step has taken the value, and only on a fetch, so no time is
  // counted twice or lost while results are pending.
  if (fetched) m_times.stepsInFlight = 0.0;
  return fetched;
}

// A stall of 2.5 seconds gives steps of 1.0, so fades, timers and the camera make a bounded jump.
// The physics cuts its own share further in tickPhysicsStep.
void Tolvo::tickClockSteps() {
  Trov::PerfTimer& clock = m_links.engine->getPerfTimer();
  m_times.dt = static_cast<float>(std::min(clock.getGameDelta(), kMaxTickStep));
  m_times.realDt = static_cast<float>(std::min(clock.getRealDelta(), kMaxTickStep));
}

void Tolvo::tickCountdown() {
  // One call advances the countdown and says what falls due in this tick, so each cue is played on
  // the tick that reports it.
  const CountdownStep step = m_race.stepCountdown(m_times.dt, m_level.menuLevel);
  if (step.countCue) playCue(std::wstring(), GameIds::kCountdownCue);
  if (step.startCue) playCue(std::wstring(), GameIds::kCountdownStartCue);
  m_effects->setColourFraction(static_cast<float>(step.saturationFraction));
}

void Tolvo::tickFadeInColour() {
  // The amount grows with real time: a tick of 0.02 seconds passes 3.0 * 0.02 = 0.06. Once the
  // race has started this step leaves the colour alone.
  if (!m_race.raceStarted()) m_effects->fadeInColour(static_cast<float>(kColourFadeSpeed * m_times.realDt));
}

void Tolvo::tickTimeOfDay() {
  const int timeOfDay = m_options->timeOfDay();
  // Outside 1 to 4, and in the menu level, the sun is left to the day cycle. This check also keeps
  // the table index in range.
  if (m_level.menuLevel || timeOfDay < 1 || timeOfDay > 4) return;
  // Choices 1 to 4 mean 0, 6, 12 and 18 o'clock, so choice 3 sets noon. Entry 0 only fills the
  // unused index. The hour is set again on each tick, which holds the sun there although the day
  // cycle advances it.
  static constexpr int kHours[5] = {0, 0, 6, 12, 18};
  m_links.sceneGraph->getSunLightSystem().setTimeOfDay(kHours[timeOfDay], 0, 0);
}

void Tolvo::tickChatWindow() {
  Trov::GUIMenu* chat = m_links.menus->findMenu(tickCache().chatMenu);
  if (chat == nullptr) return;
  // Chat needs a LAN partner and a place to appear, either the race display or the menu level. The
  // checks of both active and wanted active keep a menu that is already on its way in or out from
  // being started again.
  if (m_lan != nullptr && m_lan->hasPartner() && (m_hudVisible || m_level.menuLevel)) {
    // Beside the menu the player is in: that one stays the active menu.
    if (!chat->isActive() && !chat->isWantedActive()) {
      // Read before the chat is shown, since showing it can change which menu is active.
      Trov::GUIMenu* current = m_links.menus->getActiveMenu();
      chat->show(1.0, true);
      if (current != nullptr && current != chat) m_links.menus->setActiveMenuOnly(current);
    }
  } else if (chat->isActive() || chat->isWantedActive()) {
    chat->hide(1.0, true);
  }
}

void Tolvo::tickNetwork(bool fetched) {
  if (m_lan != nullptr) m_lan->tick(fetched, m_times.realDt);
}

// ---------------------------------------------------------------- step 19

void Tolvo::tickScene(bool fetched) {
  Trov::Camera* camera = m_raceCameras->gameCamera();
  if (camera == nullptr) return;
  // Objects take their physics poses on the ticks that start a physics step.
  const bool takePose = fetched || m_times.physicsDirty || m_times.physicsTime > kMaxPhysicsStep;
  // The condition for taking poses is the same as the one that lets tickPhysicsStep start a step.
  // Change the two together, or objects will take their poses on other ticks than the comment
  // above says.
  m_links.sceneGraph->update(*camera, takePose);
  followSunWithDeferredLight();
  const bool heldByPauseKey = m_links.engine->getPerfTimer().isPauseSlotSet(kPauseKeySlot);
  // While the Pause key's slot is set the camera runs on real time; under any other pause it
  // follows game time like the world.
  camera->update(heldByPauseKey ? m_times.realDt : m_times.dt);
  // Comes after the camera's update, so the listener hears from where this tick's picture is seen.
  updateListener(*camera, m_times.realDt);
}

void Tolvo::followSunWithDeferredLight() {
  Trov::DeferredLight* light = m_links.renderManager->getDeferredRenderer()->getLight(tickCache().sunLight);
  if (light == nullptr) return;
  const Trov::SunLightSystem& sun = m_links.sceneGraph->getSunLightSystem();
  const D3DXCOLOR& diffuse = sun.getDiffuseColor();
  const D3DXCOLOR& ambient = sun.getAmbientColor();
  // The deferred light takes the sun system's vector with its sign turned. Without the minus the
  // scene would be lit from the opposite side.
  light->setDirection(-sun.getLightDirection());
  light->setColor(D3DXVECTOR4(diffuse.r, diffuse.g, diffuse.b, diffuse.a));
  light->setAmbientColor(D3DXVECTOR4(ambient.r, ambient.g, ambient.b, ambient.a));
  light->setIntensity(sun.getIntensity());
}

void Tolvo::updateListener(const Trov::Camera& camera, double realStep) {
  Trov::SoundInterface* sound = m_links.engine->getSoundInterface();
  if (sound == nullptr) return;
  X3DAUDIO_LISTENER& listener = sound->getListener();
  const D3DXVECTOR3 eye = camera.getEyePosition();
  // A tick without real time has no usable velocity: the listener stands.
  D3DXVECTOR3 velocity(0.0f, 0.0f, 0.0f);
  // Distance moved over real time: an eye that moved 0.5 in 0.02 seconds gives 25 per second. The
  // first call has no earlier position to compare with and leaves the velocity at zero, which
  // avoids a false Doppler jump.
  if (m_listener.placed && realStep > 0.0) velocity = (eye - m_listener.position) / static_cast<float>(realStep);
  // Stored only after the velocity has been worked out from the old position.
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

// ---------------------------------------------------------------- step 20

void Tolvo::tickPlayerCar(bool fetched) {
  Trov::CarObjekt* car = m_race.playerCar();
  Trov::NxVehicle* vehicle = car != nullptr ? car->getVehicle() : nullptr;
  if (vehicle == nullptr) return;
  // The inputs are found once (again after the input list changed).
  TickCache& cache = tickCache();
  // Gives null for each input while there is no input list, so the command is still built, from
  // empty inputs.
  auto value = [this](Trov::InputRef& ref) { return m_links.inputs != nullptr ? m_links.inputs->getInputValue(ref) : nullptr; };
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
  const Trov::GUIMenu* inGame = m_links.menus->findMenu(cache.inGameMenu);
  // A LAN race is never blocked, because it runs on for the other players behind an open menu. If
  // the in-game menu cannot be found, input is let through.
  const bool blocked = inGame != nullptr && !inGame->isActive() && m_lan == nullptr;
  const bool autoReverse = m_links.globals != nullptr && m_links.globals->getAutoReverse();
  PlayerCarCommand::HeldKeys keys;
  // Fills the held keys as well as the command; the LAN packet further down needs both.
  Trov::CarCommand command = m_race.player().take(inputs, blocked, autoReverse, &keys);
  // The gear step acts at once; steering and pedals wait for fresh physics.
  car->shiftGear(command);
  const float speed = vehicle->getLocalVelocity().x;

  // The camera's field of view follows the speed (chase camera) or the
  // distance to the car (trackside camera).
  m_raceCameras->followCar(*car, speed, m_level.physicsScene);

  // Boost: drained while the key is held, refilled at speed.
  BoostParams params;
  car->getBoostParams(params.max, params.multiplier, params.minSpeed, params.upSpeed, params.downSpeed,
                      params.upCollision, params.downCollision);
  float boost = car->getBoost();
  // The drain comes first, and the throttle is raised only if something is left. With boost 0.1, a
  // drain of 10 and a tick of 0.016 the rest is -0.06: no extra throttle, and the clamp below
  // makes it 0. The raised throttle also goes into the LAN packet and the drive call.
  if (command.boost) {
    boost -= params.downSpeed * m_times.dt;
    if (boost > 0.0f) command.throttle *= params.multiplier;
  }
  // The factor 3.6 turns metres per second into km/h, so a speed of 10 is compared as 36.
  // Reversing counts too. The refill also runs while the key is held, so above that speed the
  // boost changes by the difference of both rates.
  if (std::fabs(speed) * 3.6f > params.minSpeed) boost += params.upSpeed * m_times.dt;
  // The upper bound is kept at 0 or more because std::clamp is undefined when the upper bound lies
  // below the lower one.
  boost = std::clamp(boost, 0.0f, std::max(params.max, 0.0f));
  car->setBoost(boost);
  {
    // The race display shows the car's boost, speed, race and gear.
    RaceHud::Shown shown;
    shown.boost = boost;
    float unused = 0.0f;
    // Only the maximum is wanted here; the other six values all land in one throwaway variable.
    car->getBoostParams(shown.boostMax, unused, unused, unused, unused, unused, unused);
    shown.speed = speed;
    shown.race = car->getRennwagenData();
    const Rennmodus* mode = m_links.modes->getActiveModus();
    shown.laps = mode != nullptr ? mode->getLapCount() : 0;
    // A LAN race counts the cars that are there, human and computer. Otherwise it is the mode's
    // computer cars plus the player, so 3 give 4, and without a mode just 1.
    shown.cars = m_lan != nullptr ? static_cast<int>(m_race.humanCars().size() + m_race.aiCars().size())
                                  : (mode != nullptr ? mode->getComputerCarCount() + 1 : 1);
    shown.gear = car->getVehicle() != nullptr ? car->getVehicle()->getGear() : 0;
    m_hud->show(shown, m_level.loading);
  }
  // Runs before the sending and the driving, so both work with the car already in its new place.
  tickCarReset(*car, command, fetched);

  if (m_lan != nullptr) {
    m_lan->sendOwnCar(lan::carControlOf(command, keys, car->getName(), boost), *car, fetched || m_times.physicsDirty,
                      m_times.realDt);
  }

  // A tick without fresh results leaves the car's last drive command standing.
  if (fetched) {
    // The gear step went in above.
    car->drive(m_race.playerCarCommand(command));
    m_devTools->tick();
  }

  // The direction arrow hangs in front of the camera, pointing at the car's
  // next waypoint.
  if (Trov::Camera* camera = m_raceCameras->gameCamera()) m_options->pointArrow(*camera, *car);
}

void Tolvo::tickCarReset(Trov::CarObjekt& car, const Trov::CarCommand& command, bool fetched) {
  Trov::RennwagenData* race = car.getRennwagenData();
  // A reset asked for while results are pending is not marked as done; that happens only on a
  // fetched tick, just before the car is moved.
  if (race == nullptr || !command.reset || !fetched) return;
  m_race.player().resetDone();
  const D3DXVECTOR3 before = car.getPosition();
  TROV_LOG(tickLog(), 50, Trov::LOG_TYPE_INFO,
           L"pos alt: " << before.x << L" " << before.y << L" " << before.z << std::endl);
  if (race->canReset()) TROV_LOG(tickLog(), 50, Trov::LOG_TYPE_INFO, L"canReset()" << std::endl);
  car.putBackOnRoad();
  // Lets the next physics step start, and objects take their poses, without waiting for a fetch or
  // a full share of time.
  m_times.physicsDirty = true;
  const D3DXVECTOR3 after = car.getPosition();
  TROV_LOG(tickLog(), 50, Trov::LOG_TYPE_INFO,
           L"pos neu: " << after.x << L" " << after.y << L" " << after.z << std::endl
                        << std::wstring(24, L'-') << std::endl);
}

// ---------------------------------------------------------------- step 21

void Tolvo::tickLapsAndCars(bool fetched) {
  Trov::Street* street = m_streets->getActiveStreet();
  // Without an active street the whole step ends here, including the computer cars and the vehicle
  // update at the end.
  if (street == nullptr) return;
  // Race and lap times go by the world's time, not the frame's.
  street->updateLaps(m_race.countdownRunning() ? 0.0 : m_times.raceStep);
  if (fetched) {
    for (Trov::CarObjekt* car : m_race.aiCars()) {
      // Runs during the countdown too, but the controls are released below until it ends, so the
      // computer cars do not drive off early.
      car->updateAI(m_times.raceStep, fetched, kAiResetOffset, kAiResetVelocity);
      if (!m_race.countdownRunning()) {
        car->driveByAI();
      } else {
        car->releaseControls();
      }
    }
    // Goes by index because the LAN game looks up each remote control by the car's place in this
    // list.
    for (std::size_t i = 0; i < m_race.humanCars().size(); ++i) {
      Trov::CarObjekt* car = m_race.humanCars()[i];
      // The player's own car is driven in tickPlayerCar; a second command here would replace that
      // one.
      if (car == m_race.playerCar() || car->getVehicle() == nullptr) continue;
      const Trov::CarCommand* control = m_lan != nullptr ? m_lan->remoteControl(i) : nullptr;
      // Without a received command the car gets released controls, so it does not keep driving on
      // an old input.
      car->drive(control == nullptr ? Trov::CarCommand::released() : m_race.otherCarCommand(*control));
    }
  }
  // Runs on every tick with game time, fetched or not, and is skipped when the step is zero.
  if (m_times.dt != 0.0f) Trov::VehicleRegistry::updateAll(m_times.dt);
}

// --------------------------------------------------------------- steps 25 .. 27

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
  // When the eye and the look-at point coincide there is no direction to scale, and the zero
  // vector is passed on unchanged.
  if (D3DXVec3Length(&direction) > 0.0f) D3DXVec3Normalize(&direction, &direction);
  light->setPosition(eye);
  light->setDirection(direction);
}

void Tolvo::tickPhysicsStep(bool fetched) {
  // A step starts when the last one is done, when something was moved by hand, or when more than
  // 0.075 has gathered. Otherwise the time stays in physicsTime for a later tick.
  if (!fetched && !m_times.physicsDirty && m_times.physicsTime <= kMaxPhysicsStep) return;
  NxScene* scene = m_level.physicsScene != nullptr ? m_level.physicsScene->getNxScene() : nullptr;
  // Time beyond one step's share is dropped: a slow frame loses game time,
  // and the race clock with it.
  const double step = std::min(m_times.physicsTime, kMaxPhysicsStep);
  // Without a scene nothing is simulated, but the time below is still booked, so the next fetch
  // hands it to the race clock.
  if (scene != nullptr) {
    scene->simulate(static_cast<NxReal>(step));
    scene->flushStream();
  }
  // Added rather than set, because a step can start before the last was fetched: 0.03 still in
  // flight plus a full 0.075 gives 0.105 at the next fetch. With 0.2 gathered, 0.075 is booked
  // here and the other 0.125 is gone.
  m_times.stepsInFlight += step;
  m_times.physicsTime = 0.0;
  m_times.physicsDirty = false;
}

// An empty bank name picks the default soundbank. A missing sound system, bank or cue ends in
// silence, not an error. The playing cue is released at once since nobody here stops or changes it
// later.
void Tolvo::playCue(const std::wstring& bankName, const std::wstring& cue) {
  Trov::SoundInterface* sound = m_links.engine->getSoundInterface();
  if (sound == nullptr) return;
  Trov::Soundbank* bank = bankName.empty() ? sound->getDefaultSoundbank() : sound->findSoundbank(bankName);
  if (bank == nullptr) return;
  if (Trov::PlayingSoundCue* playing = bank->play2DByName(cue)) playing->release();
}
