#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/File.h"
#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/net/PaketWire.h"
#include "engine/objectkinds/Street.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/sound/PlayingSoundCue.h"
#include "engine/sound/SoundInterface.h"
#include "engine/sound/Soundbank.h"
#include "engine/terrain/ClipmapObjekt.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/base/LevelLoader.h"
#include "game/app/lan/LanChat.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/menus/MenuWorld.h"
#include "game/app/menus/OptionsScreen.h"
#include "game/app/race/CarAssignment.h"
#include "game/app/race/MiniMap.h"
#include "game/app/race/RaceCameras.h"
#include "game/app/race/RaceHud.h"
#include "game/app/race/RaceResults.h"
#include "game/app/race/ScreenEffects.h"
#include "game/app/tolvo/LoadingScreens.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/GameLog.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SceneManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectMenu.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/clock.h"
#include "platform/win32/crt.h"
#include "platform/win32/messages.h"

namespace {

// The octree of a level.
constexpr int kOctreeDepth = 3;
constexpr int kOctreeObjectsPerNode = 20;
// The loading screen's bar: scene loading fills 0.2 .. 0.9.
constexpr float kProgressStart = 0.1f;
constexpr float kSceneProgressOffset = 0.2f;
constexpr float kSceneProgressFactor = 0.7f;
constexpr float kProgressSceneLoaded = 0.9f;
constexpr float kProgressCarsReady = 0.95f;

void levelLog(int priority, unsigned type, const std::wstring& text) { gameLogLine(priority, type, text); }

bool contains(const std::vector<std::wstring>& names, const std::wstring& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The registered objects whose names begin with the prefix: shorter names
// first, then by text, so the order does not depend on the registry.
std::vector<Trov::BaseObjekt*> objectsBeginningWith(const Trov::ObjektManager& objects, const std::wstring& prefix) {
  std::vector<Trov::BaseObjekt*> found;
  objects.findObjectsContaining(prefix, found);
  found.erase(
      std::remove_if(found.begin(), found.end(),
                     [&](const Trov::BaseObjekt* o) { return o->getName().compare(0, prefix.size(), prefix) != 0; }),
      found.end());
  std::sort(found.begin(), found.end(), [](const Trov::BaseObjekt* a, const Trov::BaseObjekt* b) {
    if (a->getName().size() != b->getName().size()) return a->getName().size() < b->getName().size();
    return a->getName() < b->getName();
  });
  return found;
}

std::wstring computerDriverData(int number) { return Trov::formatText(GameIds::kComputerDriverData, 1, number); }

// The car of a LAN player whose choice names no car: the first car part (in
// the parts' order) that no choice names, else the first car part; null
// when there is none.
CarScenePart* firstUnchosenCar(const ScenePartManager& parts, const std::vector<CarAuswahlDatenpaket>& choices) {
  CarScenePart* first = nullptr;
  for (SelectableScenePart* part : parts.findByType(GameIds::kCarPartType)) {
    auto* car = dynamic_cast<CarScenePart*>(part);
    if (car == nullptr || car->getObjectLists().objectNames.empty()) continue;
    if (first == nullptr) first = car;
    const bool chosen = std::any_of(choices.begin(), choices.end(), [car](const CarAuswahlDatenpaket& choice) {
      return choice.m_carName.get() == car->getName();
    });
    if (!chosen) return car;
  }
  return first;
}

}  // namespace

// ------------------------------------------------------------ the loader's steps

class Tolvo::LoadSteps : public LevelLoadSteps {
 public:
  explicit LoadSteps(Tolvo& game) : m_game(game) {}

  int loadStatus() const override { return m_game.m_level.loadStatus; }
  void setLoadStatus(int status) override {
    m_game.m_level.loadStatus = status;
    static constexpr const wchar_t* kNames[] = {L"START",   L"INIT",          L"POST_INIT",
                                                L"LOADING", L"LOAD_FINISHED", L"RUNNING"};
    if (status >= LOAD_INIT && status <= LOAD_FINISHED)
      levelLog(75, Trov::LOG_TYPE_INFO, std::wstring(L"m_loadstatus = ") + kNames[status]);
  }
  void holdCountdown() override { m_game.m_race.holdCountdown(); }
  void resetLevelState() override { m_game.resetLevelState(); }
  bool loadLevel() override { return m_game.loadLevel(); }
  void release() override { m_game.releaseLevel(); }

 private:
  Tolvo& m_game;
};

// ------------------------------------------------------------------ startLevel

void Tolvo::startLevel(LevelKind kind) {
  m_menuWorld->releaseBalls();
  m_hudVisible = true;
  m_hud->forgetWindows();
  Trov::g_renderOverlayPasses = true;
  m_race.player().startLevel();
  m_level.kind = kind;
  m_level.loading = true;
  m_level.loadStopped = false;
  m_level.loadStatus = LOAD_START;
  m_lanLobby->onLevelStart();
  m_lanRace->onLevelStart();
  // Every level draws its own numbers (names, cars, grid, the computer
  // drivers' walks); a LAN client takes the host's seed with the start
  // parameters.
  m_level.randomSeed = drawLevelSeed();
  if (const char* fixed = std::getenv(GameIds::kLevelSeedVariable); fixed != nullptr && *fixed != '\0') {
    const std::string name(GameIds::kLevelSeedVariable);
    const std::wstring variable(name.begin(), name.end());
    if (readLevelSeed(fixed, m_level.randomSeed)) {
      levelLog(75, Trov::LOG_TYPE_INFO,
               L"startLevel(): seed " + std::to_wstring(m_level.randomSeed) + L" from " + variable);
    } else {
      levelLog(50, Trov::LOG_TYPE_WARNING, L"startLevel(): " + variable + L" is no seed (a decimal number); ignored");
    }
  }
  levelLog(75, Trov::LOG_TYPE_INFO, L"startLevel()");
  m_loadScreens->load();
}

void Tolvo::updateLoading() {
  // The race's gate waits for the other players of a LAN game; the offline
  // race's is always open. A load the gate ended (a LAN client that cannot
  // race the host's race left the LAN game) makes way for the menu level.
  LoadSteps steps(*this);
  if (runLevelLoader(steps, m_lanRace->startGate()) == LoadOutcome::Ended) startLevel(kMenuLevel);
}

// -------------------------------------------------------------------- state 0

void Tolvo::resetLevelState() {
  for (Trov::BaseObjekt* object : m_level.dayLights) object->deletedSignal.disconnect(this);
  for (Trov::BaseObjekt* object : m_level.lightType2Objects) object->deletedSignal.disconnect(this);
  m_level.dayLights.clear();
  m_level.lightType2Objects.clear();
  m_lanRace->onLevelReset();
}

// -------------------------------------------------------------------- state 3

void Tolvo::forgetLevelObjects() {
  for (Trov::BaseObjekt* object : m_level.dayLights) object->deletedSignal.disconnect(this);
  for (Trov::BaseObjekt* object : m_level.lightType2Objects) object->deletedSignal.disconnect(this);
  m_level.dayLights.clear();
  m_level.lightType2Objects.clear();
  m_race.forgetCars();
  m_lanRace->raceCarsBuilt(0);
  m_level.terrain = nullptr;
  // The direction arrow is an object of the level: let go of it while its
  // physics scene is still there (a later release would wait on a scene
  // that is gone).
  m_options->releaseArrow();
  m_raceCameras->forgetCamera();
  m_menuWorld->forgetCamera();
  m_level.physicsScene = nullptr;
  m_level.contactGroups = ContactGroups();
  if (Rennmodus* mode = m_links.modes->getActiveModus())
    for (Participant* participant : mode->getAllParticipants()) participant->car = nullptr;
}

void Tolvo::onLevelObjectDestroyed(Trov::NamedObject* object) {
  auto drop = [object](std::vector<Trov::BaseObjekt*>& list) {
    list.erase(std::remove_if(
                   list.begin(), list.end(),
                   [object](const Trov::BaseObjekt* o) { return static_cast<const Trov::NamedObject*>(o) == object; }),
               list.end());
  };
  drop(m_level.dayLights);
  drop(m_level.lightType2Objects);
}

SelectableScenePart* Tolvo::selectedPart(const std::wstring& menuName) const {
  // The selection menu's choice; without the menu (or a choice), the first
  // part of the menu's kind that the player may choose.
  if (SelectMenu* menu = m_menuWorld->findSelection(menuName)) {
    if (SelectableScenePart* part = menu->getSelectedPart()) return part;
  }
  const wchar_t* type = menuName == GameIds::kCarSelectMenu     ? GameIds::kCarPartType
                        : menuName == GameIds::kTrackSelectMenu ? GameIds::kTrackPartType
                                                                : GameIds::kModePartType;
  const Profil* profile = m_links.profiles != nullptr ? m_links.profiles->getActiveProfil() : nullptr;
  const std::vector<SelectableScenePart*> parts = m_links.parts->findByType(type);
  for (SelectableScenePart* part : parts) {
    if (!part->isSelectable()) continue;
    if (part->isUnlocked() || (profile != nullptr && profile->isUnlocked(part))) return part;
  }
  return parts.empty() ? nullptr : parts.front();
}

void Tolvo::seatHumanPlayers(Rennmodus& mode, LanLineUp& lineUp, int ownSlot) {
  auto* ownCar = dynamic_cast<CarScenePart*>(selectedPart(GameIds::kCarSelectMenu));
  if (Participant* own = mode.setHumanCar(ownCar, ownSlot)) {
    // In a LAN game under the name the others know (the host's is its
    // game's name), alone under the profile's.
    const Profil* profile = m_links.profiles->getActiveProfil();
    own->firstName = lineUp.racerName(ownSlot);
    if (own->firstName.empty()) own->firstName = profile != nullptr ? profile->getName() : std::wstring();
    own->lastName.clear();
  }
  // The others' choices: a human slot drives under the name the lobby
  // checked of its player; the texts of a choice name no one. A choice of
  // a car that is no car part is refused: its player drives the first car
  // no other player chose, the same on every machine.
  const std::vector<CarAuswahlDatenpaket>& choices = lineUp.choices();
  auto chosenPart = [this](const CarAuswahlDatenpaket& choice) {
    return dynamic_cast<CarScenePart*>(m_links.parts->find(GameIds::kCarPartType, choice.m_carName.get()));
  };
  for (const CarAuswahlDatenpaket& choice : choices) {
    if (choice.m_startSlot == ownSlot) continue;
    CarScenePart* part = chosenPart(choice);
    if (part == nullptr) {
      part = firstUnchosenCar(*m_links.parts, choices);
      levelLog(50, Trov::LOG_TYPE_WARNING,
               L"Tolvo::updateLoading: the car choice of start slot " + std::to_wstring(choice.m_startSlot) +
                   L" names no car (\"" + Trov::printableLine(choice.m_carName.get()) + L"\"), refused; it drives " +
                   (part != nullptr ? L"\"" + part->getName() + L"\"" : std::wstring(L"no car")));
      if (part == nullptr) continue;
    }
    if (Participant* human = mode.setHumanCar(part, choice.m_startSlot)) {
      human->firstName = lineUp.racerName(choice.m_startSlot);
      human->lastName.clear();
    }
  }
}

bool Tolvo::composeLevel(SceneObjectLists& lists) {
  if (SelectableScenePart* common = m_links.parts->find(GameIds::kCommonPartType, GameIds::kCommonPart)) {
    lists.append(common->getObjectLists());
  } else {
    levelLog(25, Trov::LOG_TYPE_ERROR, L"Tolvo::updateLoading: no scene part \"COMMON\"");
  }
  if (m_level.kind != kRaceLevel) {
    if (SelectableScenePart* menu = m_links.parts->find(GameIds::kMenuLevelPartType, GameIds::kMenuLevelPart)) {
      lists.append(menu->getObjectLists());
    } else {
      levelLog(25, Trov::LOG_TYPE_ERROR, L"Tolvo::updateLoading: no scene part \"SPEEDWAY_MENU\"");
    }
    return true;
  }

  Rennmodus* mode = m_links.modes->getActiveModus();
  if (mode == nullptr) {
    levelLog(25, Trov::LOG_TYPE_ERROR, L"Tolvo::updateLoading: no race mode is active; back to the menu level");
    startLevel(kMenuLevel);
    return false;
  }
  levelLog(75, Trov::LOG_TYPE_INFO, L"Tolvo::updateLoading: race mode \"" + mode->getName() + L"\"");
  // The human players: alone one in slot 0; in a LAN game as many as
  // the race's start parameters name, this player's car in its own slot and
  // the others' choices in theirs (the LAN game finds the slots left empty).
  LanLineUp& lineUp = m_lanLobby->lineUp();
  const int players = lineUp.racePlayers();
  const int ownSlot = lineUp.ownSlot();
  lineUp.findEmptySlots();
  if (mode->startModus(players)) {
    seatHumanPlayers(*mode, lineUp, ownSlot);
    mode->setSpeedway(dynamic_cast<SpeedwayScenePart*>(selectedPart(GameIds::kTrackSelectMenu)));
    m_results->listenTo(*mode);
  }
  if (!mode->startRound()) {
    levelLog(25, Trov::LOG_TYPE_ERROR,
             L"Tolvo::updateLoading: the race mode cannot start a round; back to the menu level");
    startLevel(kMenuLevel);
    return false;
  }
  const std::vector<Participant*> humans = mode->getHumanParticipants();
  if (ownSlot >= 0 && ownSlot < static_cast<int>(humans.size()))
    humans[static_cast<std::size_t>(ownSlot)]->local = true;
  if (SpeedwayScenePart* track = mode->getSpeedway()) lists.append(track->getObjectLists());
  for (const Participant* participant : mode->getAllParticipants())
    if (participant->carPart != nullptr) lists.append(participant->carPart->getObjectLists());
  return true;
}

bool Tolvo::loadLevel() {
  // Asked to end (a termination signal, the window closed) before or while the
  // level loads: the load stops between two of its files and the level stays
  // unfinished; the main loop then ends the program without running it.
  const auto stopping = [this] {
    levelLog(50, Trov::LOG_TYPE_INFO, L"Tolvo::updateLoading: the program is closing; the level's load stops");
    m_level.sceneLoaded = false;
    m_level.loadStopped = true;
    return false;
  };
  if (win32::quitAsked()) return stopping();
  m_loadScreens->setProgress(kProgressStart, true);
  win32::srand(m_level.randomSeed);
  Trov::RennwagenKIData::seedRandom(m_level.randomSeed);

  SceneObjectLists lists;
  if (!composeLevel(lists)) return false;

  // The level's scene from the parts' scene lists. Everything of the level
  // before goes with its resources: nothing may point into it any more.
  forgetLevelObjects();
  m_level.sceneLoaded = false;
  if (m_level.scene != nullptr) m_level.scene->release();
  m_level.scene = new Scene(m_links.scenes->buildScene(lists.sceneParts));
  m_level.scene->configLoadedSignal.connect(this, &Tolvo::readLevelConfig);
  m_loadScreens->follow(*m_level.scene, kSceneProgressOffset, kSceneProgressFactor);
  m_links.sceneGraph->createOctree(kOctreeDepth, kOctreeObjectsPerNode);
  std::vector<Trov::BaseObjekt*> objects = m_level.scene->load(true, m_links.loaders);
  // Before the objects' physics, which costs as much again (the terrain's
  // most).
  if (m_level.scene->stopped() || win32::quitAsked()) return stopping();
  m_loadScreens->setProgress(kProgressSceneLoaded, true);
  // The objects the editor saved stand over the menu level's.
  std::vector<Trov::BaseObjekt*> edited;
  if (m_level.kind != kRaceLevel) {
    for (Trov::BaseObjekt* object : objects) object->addRef();
    edited = loadEditedObjects();
    std::vector<Trov::BaseObjekt*> kept;
    for (Trov::BaseObjekt* object : objects) {
      if (m_links.objects->find(object->getName()) == object) kept.push_back(object);
      object->release();
    }
    objects = kept;
    objects.insert(objects.end(), edited.begin(), edited.end());
  }

  m_race.forgetCars();
  m_level.terrain = nullptr;
  m_lanRace->raceCarsBuilt(0);
  if (m_level.kind == kRaceLevel) {
    const std::size_t before = m_links.objects->getObjectCount();
    buildRaceCars();
    // The copies of shared cars join the level's objects.
    if (m_links.objects->getObjectCount() != before) {
      for (Trov::CarObjekt* car : m_race.humanCars())
        if (std::find(objects.begin(), objects.end(), car) == objects.end()) objects.push_back(car);
      for (Trov::CarObjekt* car : m_race.aiCars())
        if (std::find(objects.begin(), objects.end(), car) == objects.end()) objects.push_back(car);
    }
    if (Rennmodus* mode = m_links.modes->getActiveModus())
      if (SpeedwayScenePart* track = mode->getSpeedway()) track->placeCars();
  }
  prepareLoadedObjects(objects, lists);
  // They stand where the editor left them until something moves them.
  for (Trov::BaseObjekt* object : edited) {
    NxActor* actor = object->getFirstPhysXActor();
    if (actor != nullptr && actor->isDynamic()) actor->putToSleep();
  }
  m_level.sceneLoaded = !objects.empty();
  setupLevelCamera();

  if (m_level.kind == kRaceLevel) {
    if (Trov::Street* street = m_streets->getActiveStreet()) street->updateTargets();
  }
  // The selection menus find their parts' objects in the new level.
  m_menuWorld->rebuildSelectMenus();
  m_options->applyLoadedLevelSettings(m_level.kind == kRaceLevel);

  // The loading time is no game time.
  m_links.clock->update();
  m_links.sceneGraph->updateHierarchy(nullptr);
  m_links.sceneGraph->getSunLightSystem().findSunObjekte(*m_links.objects);
  m_loadScreens->setProgress(kProgressCarsReady, true);
  return true;
}

void Tolvo::buildRaceCars() {
  Rennmodus* mode = m_links.modes->getActiveModus();
  Trov::Street* street = m_streets->getActiveStreet();
  if (street != nullptr && mode != nullptr) street->lapSignal.connect(mode, &Rennmodus::onLapSignal);
  if (mode == nullptr) return;

  // The participants in the order of the round's starting grid, so that
  // "CAR_0" stands on the first place.
  std::vector<Participant*> participants = mode->getStartGrid();
  if (participants.size() != mode->getAllParticipants().size()) participants = mode->getAllParticipants();
  // The human participants of empty start slots get no car.
  std::vector<const Participant*> empty;
  const std::vector<Participant*> humans = mode->getHumanParticipants();
  for (int slot : m_lanLobby->lineUp().emptySlots())
    if (slot >= 0 && static_cast<std::size_t>(slot) < humans.size())
      empty.push_back(humans[static_cast<std::size_t>(slot)]);
  std::vector<CarRequest> requests;
  for (const Participant* participant : participants) {
    CarRequest request;
    const bool emptySlot = std::find(empty.begin(), empty.end(), participant) != empty.end();
    if (participant->carPart != nullptr && !emptySlot) {
      request.part = participant->carPart;
      const std::vector<std::wstring>& names = participant->carPart->getObjectLists().objectNames;
      if (!names.empty()) request.objectPrefix = names.front();
    }
    requests.push_back(request);
  }
  CarAssignmentHooks<Trov::BaseObjekt> hooks;
  hooks.findObjects = [this](const std::wstring& prefix) { return objectsBeginningWith(*m_links.objects, prefix); };
  hooks.cloneAs = [this](Trov::BaseObjekt& original, const std::wstring& name) -> Trov::BaseObjekt* {
    Trov::BaseObjekt* copy = original.clone();
    if (copy == nullptr) return nullptr;
    copy->setName(name);
    if (!m_links.objects->add(copy, true)) return nullptr;
    copy->postInit(-1);
    return copy;
  };
  const std::vector<Trov::BaseObjekt*> cars =
      assignCars<Trov::BaseObjekt>(requests, hooks, [](const Trov::BaseObjekt& o) { return o.getName(); });

  int number = 0;
  for (std::size_t i = 0; i < participants.size(); ++i) {
    Participant* participant = participants[i];
    auto* car = dynamic_cast<Trov::CarObjekt*>(cars[i]);
    participant->car = car;
    if (car == nullptr) {
      levelLog(50, Trov::LOG_TYPE_WARNING,
               L"Tolvo::updateLoading: no car for " + participant->getName(true, true) + L"; not racing");
      continue;
    }
    car->setName(raceCarName(number++));
    m_race.addCar(*car, participant->human, participant->local);
    if (street != nullptr) {
      Trov::RennwagenData* data = street->addCar(car, participant->human && participant->local);
      if (data != nullptr) {
        data->setKIData(m_streets->findKIData(participant->human ? std::wstring(GameIds::kPlayerDriverData)
                                                                 : computerDriverData(participant->kiDataNumber)));
      }
    }
  }
  // One remote control for each human car.
  m_lanRace->raceCarsBuilt(m_race.humanCars().size());
}

void Tolvo::prepareLoadedObjects(const std::vector<Trov::BaseObjekt*>& objects, const SceneObjectLists& lists) {
  const std::vector<std::wstring> defaultInvisible =
      m_level.scene != nullptr ? m_level.scene->getDefaultInvisibleNames() : std::vector<std::wstring>();
  for (Trov::BaseObjekt* object : objects) {
    if (dynamic_cast<Trov::ClipmapObjekt*>(object) != nullptr ||
        dynamic_cast<Trov::HeightMapObjekt*>(object) != nullptr)
      m_level.terrain = object;
    const std::wstring& name = object->getName();
    const bool hidden = contains(lists.invisibleObjects, name) || contains(defaultInvisible, name);
    const bool physics = !contains(lists.nonPhysxObjects, name);
    if (!hidden && (object->getLightType() & 1u) != 0) {
      m_level.dayLights.push_back(object);
      object->deletedSignal.connect(this, &Tolvo::onLevelObjectDestroyed);
    } else if (!hidden && (object->getLightType() & 2u) != 0) {
      m_level.lightType2Objects.push_back(object);
      object->deletedSignal.connect(this, &Tolvo::onLevelObjectDestroyed);
    } else {
      object->setLightsOn(!hidden, 0);
    }
    if (hidden) {
      m_links.sceneGraph->removeObject(object, true);
      object->releasePhysX();
      object->stopSounds();
      continue;
    }
    // An object that asked to stay out of the scene (the editor's gizmo,
    // which enters it with mouse editing) stays out.
    if (object->getSceneGraph() != nullptr || object->getInsertInSceneGraph())
      m_links.sceneGraph->addObject(object, true);
    if (physics) {
      object->createPhysX();
    } else {
      object->releasePhysX();
    }
    m_lanRace->objectLoaded(*object);
    object->startAmbientSounds();
  }
}

void Tolvo::setupLevelCamera() {
  m_raceCameras->forgetCamera();
  if (!m_links.engine->isDebug()) {
    if (Trov::Camera* ego = m_links.cameras->getCamera(GameIds::kEgoCamera)) m_links.cameras->removeCamera(ego);
  }
  // A race is seen through the first camera of the camera-attach
  // configuration.
  if (m_level.kind == kRaceLevel) m_raceCameras->setActiveCamera(m_raceCameras->cycleCamera(nullptr, 0));
  // A level without a camera of its own configuration is seen through its
  // active camera.
  if (m_raceCameras->gameCamera() == nullptr) m_raceCameras->useCamera(m_links.cameras->getActiveCamera());

  Trov::PhysXEngine* physics = m_links.engine->getPhysXEngine();
  m_level.physicsScene = physics != nullptr ? physics->getActiveScene() : nullptr;
  m_level.contactGroups = ContactGroups::of(m_level.physicsScene);
  if (m_level.physicsScene != nullptr && m_level.physicsScene->getNxScene() != nullptr)
    m_level.physicsScene->getNxScene()->setUserContactReport(this);

  if (m_level.kind == kRaceLevel) return;
  // The menu level: nothing glows until a shop screen picks its part, and
  // the menu camera looks at the world.
  std::vector<Trov::BaseObjekt*> all;
  m_links.objects->findObjectsContaining(L"", all);
  for (Trov::BaseObjekt* object : all) object->getRenderPassFlags().setEnabled({GameIds::kGlowPass}, false);
  m_raceCameras->useCamera(m_menuWorld->takeLevelCamera());
  setGameState(menuflow::GameState::MainMenu);
  m_menuWorld->applyPreset();
  m_options->releaseArrow();
}

// -------------------------------------------------------------------- release

void Tolvo::releaseLevel() {
  m_links.clock->update();
  m_level.menuLevel = m_level.kind != kRaceLevel;
  m_level.loadStatus = LOAD_RUNNING;
  m_level.loading = false;
  m_loadScreens->setProgress(1.0f, true);
  m_race.holdCountdown();
  m_times.physicsDirty = true;
  m_race.player().dropGearRequest();
  // The chat window goes, in a network game with the lobby's own state.
  LanChat::showWindow(*m_links.gui, false);
  m_lanLobby->toggleChat(false);
  // Grey until the countdown brings the colour.
  m_effects->startGrey();
  if (m_level.musicCue != nullptr) {
    m_level.musicCue->stop();
    m_level.musicCue->release();
    m_level.musicCue = nullptr;
  }
  if (Trov::SoundInterface* sound = m_links.sound) {
    if (Trov::Soundbank* bank = sound->findSoundbank(GameIds::kMusicBank))
      m_level.musicCue = bank->play2DByName(m_level.menuLevel ? GameIds::kMenuMusic : GameIds::kRaceMusic);
  }
  m_map->setup();
  Trov::PerfTimer& clock = *m_links.clock;
  const bool wasPaused = clock.isPaused();
  clock.setPausedAll(false);
  // The clock's signal told the game when it was paused; otherwise it is
  // told here.
  if (!wasPaused) onPauseChanged(false);
}

// ---------------------------------------------------------- level configuration

void Tolvo::readLevelConfig(Trov::XMLNode& node, bool clear) {
  auto eachFile = [&node](const wchar_t* key, auto&& use) {
    for (Trov::XMLNode* child : node.getChildren()) {
      if (child->getName() != key) continue;
      Trov::File file(*child);
      Trov::XMLNode root;
      if (file.isOpen() && root.load(file.getFILE_DATA(), 1)) {
        use(root);
      } else {
        const Trov::XMLAttribute* name = child->getAttribute(L"FILENAME");
        levelLog(50, Trov::LOG_TYPE_WARNING,
                 std::wstring(L"Tolvo::readLevelConfig: ") + key + L" \"" + (name ? name->getValue() : std::wstring()) +
                     L"\" not loaded");
      }
    }
  };
  if (clear) m_streets->releaseAll();
  eachFile(GameIds::kStreetConfig, [this](Trov::XMLNode& root) { m_streets->load(root); });
  if (clear) m_raceCameras->clearConfig();
  eachFile(GameIds::kCameraAttachConfig, [this](Trov::XMLNode& root) { m_raceCameras->loadConfig(root); });
  if (clear) m_links.menus->clear();
  eachFile(GameIds::kMenuHelperConfig, [this](Trov::XMLNode& root) { m_links.menus->load(root); });
  m_links.menus->resolveLinks();
  eachFile(GameIds::kSunlightConfig,
           [this](Trov::XMLNode& root) { m_links.sceneGraph->getSunLightSystem().loadFromNode(root); });
  // The player's settings first: the level's render configuration brought
  // qualities of its own, and the options screen takes the renderer's
  // qualities as the stored ones.
  m_options->applyLevelSettings();
  buildOptionsMenu();
}
