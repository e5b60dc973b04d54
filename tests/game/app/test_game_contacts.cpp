// Contacts of the race: a computer car of the demo race driving over the
// demo track's boost pad gains boost (the pad neither carries its wheels nor
// stops it), a braking pad drains the boost by the step and never below 0,
// any car contact cuts a boost above the car's maximum, a car inside the
// infield's blocking volume is put back on the road at once (and lands on a
// road mesh and drives on), pairs with a deleted actor do nothing, and the
// first touch of a car with the world reaches the collision sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/ActorUserData.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/sound/KollisionsSoundMatrix.h"
#include "game/app/tolvo/ContactHandler.h"
#include "tests/platform/physx/PhysxTestSupport.h"
#include "tests/support/CarTestKit.h"
#include "tests/support/DemoRace.h"

namespace {

namespace fs = std::filesystem;

// The report the game installs, on a bare demo race.
class Report : public NxUserContactReport {
 public:
  Report(const ContactGroups& groups, const Trov::KollisionsSoundMatrixManager* sounds)
      : m_groups(groups), m_sounds(sounds) {}
  void onContactNotify(NxContactPair& pair, NxU32 events) override {
    ++reports;
    handleContact(pair, events, m_groups, testsupport::DemoRace::kStep, m_sounds);
  }
  int reports = 0;

 private:
  ContactGroups m_groups;
  const Trov::KollisionsSoundMatrixManager* m_sounds;
};

class Contacts : public ::testing::Test {
 protected:
  void SetUp() override {
    m_before = fs::current_path();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    m_race = std::make_unique<testsupport::DemoRace>(1, 1, 7u);
    ASSERT_TRUE(m_race->ok()) << m_race->error();
    m_scene = Trov::PhysXEngine::getInstance()->getActiveScene();
    ASSERT_NE(m_scene, nullptr);
    m_groups = ContactGroups::of(m_scene);
    // The demo's physics scene names every group the handler looks for.
    ASSERT_GE(m_groups.cars, 0);
    ASSERT_GE(m_groups.turboUp, 0);
    ASSERT_GE(m_groups.turboDown, 0);
    ASSERT_GE(m_groups.blockingVolume, 0);
    // The pads and the blocking volume of the demo track.
    Trov::XMLNode extras;
    ASSERT_TRUE(extras.load(L"data\\objekte\\teststrecke_zusatz.cfg"));
    for (Trov::XMLNode* node : extras.getChildren()) {
      if (node->getName() != L"OBJEKT") continue;
      Trov::BaseObjekt* object = Trov::createObjekt(*node, nullptr);
      ASSERT_NE(object, nullptr);
      ASSERT_TRUE(object->createPhysX()) << std::string(object->getName().begin(), object->getName().end());
      m_objects.push_back(object);
    }
  }
  void TearDown() override {
    if (m_scene != nullptr && m_scene->getNxScene() != nullptr) m_scene->getNxScene()->setUserContactReport(nullptr);
    for (Trov::BaseObjekt* object : m_objects) object->release();
    m_race.reset();
    fs::current_path(m_before);
  }

  Trov::BaseObjekt* object(const wchar_t* name) const {
    for (Trov::BaseObjekt* o : m_objects)
      if (o->getName() == name) return o;
    return nullptr;
  }
  Trov::CarObjekt& car() const { return *m_race->cars().front(); }
  NxActor* carActor() const { return car().getVehicle()->getActor(); }
  BoostParams params() const {
    BoostParams p;
    car().getBoostParams(p.max, p.multiplier, p.minSpeed, p.upSpeed, p.downSpeed, p.upCollision, p.downCollision);
    return p;
  }
  // A pair of the car and another object's actor, as the physics reports it.
  NxContactPair pairWith(const wchar_t* name, bool carFirst = true) const {
    NxContactPair pair;
    pair.actors[carFirst ? 0 : 1] = carActor();
    pair.actors[carFirst ? 1 : 0] = object(name)->getFirstPhysXActor();
    return pair;
  }

  fs::path m_before;
  std::unique_ptr<testsupport::DemoRace> m_race;
  Trov::PhysXScene* m_scene = nullptr;
  ContactGroups m_groups;
  std::vector<Trov::BaseObjekt*> m_objects;
};

TEST_F(Contacts, ACarDrivingOverTheBoostPadGainsBoostAndDrivesOn) {
  Report report(m_groups, nullptr);
  m_scene->getNxScene()->setUserContactReport(&report);
  float most = 0.0f, highest = 0.0f;
  // The pad lies on the start straight, 28 units after the grid's first place.
  while (m_race->time() < 20.0 && car().getPosition().x < 52.0f) {
    m_race->tick();
    most = std::max(most, car().getBoost());
    highest = std::max(highest, car().getPosition().y);
  }
  EXPECT_GT(car().getPosition().x, 52.0f) << "the car did not get past the pad";
  EXPECT_NEAR(most, std::min(params().upCollision, params().max), 1e-6f);
  // The pad's volume carries no wheel: the car stays on the road.
  EXPECT_LT(highest, 0.6f);
}

TEST_F(Contacts, PadsChangeTheBoostWithinItsLimits) {
  const BoostParams p = params();
  ASSERT_GT(p.max, 0.0f);
  ASSERT_GT(p.upCollision, 0.0f);
  ASSERT_GT(p.downCollision, 0.0f);
  // Each report of the boost pad adds the whole amount, up to the maximum.
  car().setBoost(0.0f);
  NxContactPair up = pairWith(L"TURBO_PLATTE", false);
  handleContact(up, NX_NOTIFY_ON_START_TOUCH, m_groups, 0.5, nullptr);
  EXPECT_FLOAT_EQ(car().getBoost(), std::min(p.upCollision, p.max));
  for (int i = 0; i < 1000; ++i) handleContact(up, NX_NOTIFY_ON_TOUCH, m_groups, 0.5, nullptr);
  EXPECT_FLOAT_EQ(car().getBoost(), p.max);
  // The braking pad drains by the step, never below 0.
  NxContactPair down = pairWith(L"BREMS_PLATTE");
  car().setBoost(p.max);
  handleContact(down, NX_NOTIFY_ON_TOUCH, m_groups, 0.25, nullptr);
  EXPECT_FLOAT_EQ(car().getBoost(), std::max(p.max - 0.25f * p.downCollision, 0.0f));
  for (int i = 0; i < 1000; ++i) handleContact(down, NX_NOTIFY_ON_TOUCH, m_groups, 0.25, nullptr);
  EXPECT_FLOAT_EQ(car().getBoost(), 0.0f);
  // Any contact of a car cuts a boost above its maximum.
  car().setBoost(p.max * 3.0f + 1.0f);
  NxContactPair wall = pairWith(L"SPERRE_INNENFELD");
  handleContact(wall, NX_NOTIFY_ON_TOUCH, m_groups, 0.25, nullptr);
  EXPECT_FLOAT_EQ(car().getBoost(), p.max);
  // A pair with a deleted actor does nothing.
  car().setBoost(0.0f);
  up.isDeletedActor[1] = true;
  handleContact(up, NX_NOTIFY_ON_START_TOUCH, m_groups, 0.5, nullptr);
  EXPECT_FLOAT_EQ(car().getBoost(), 0.0f);
}

TEST_F(Contacts, ACarInTheInfieldIsPutBackOnTheRoadAtOnce) {
  Report report(m_groups, nullptr);
  m_scene->getNxScene()->setUserContactReport(&report);
  // A few steps on the road, so the car has a place on its street.
  for (int i = 0; i < 30; ++i) m_race->tick();
  const D3DXVECTOR3 onRoad = car().getPosition();
  // Across the infield, into the blocking volume.
  NxMat34 pose = carActor()->getGlobalPose();
  pose.t = NxVec3(20.0f, 0.3f, 0.0f);
  carActor()->setGlobalPose(pose);
  m_race->tick();
  m_race->tick();
  const D3DXVECTOR3 after = car().getPosition();
  // Back where it left the road (the start straight at z -30), not in the infield.
  EXPECT_LT(after.z, -25.0f);
  EXPECT_NEAR(after.x, onRoad.x, 6.0f);
  EXPECT_GT(report.reports, 0);
}

// The demo track's road is a mesh lying just over the terrain. A car put
// back from the infield falls its two units onto it, from places all round
// the lap, and must land on it (not go through to the ground below or stick
// between the two) and drive on with the throttle held, as the player's car
// does: the game's order of a tick, the player's controls in place of the
// computer driver.
TEST_F(Contacts, ACarPutBackOntoARoadMeshLandsOnItAndDrivesOnWithTheThrottleHeld) {
  Report report(m_groups, nullptr);
  NxScene& nx = *m_scene->getNxScene();
  nx.setUserContactReport(&report);
  constexpr float kRoadHeight = 0.05f;
  NxTriangleMesh* mesh = physx_test::makeGround(nx.getPhysicsSDK(), 24, 240.0f, kRoadHeight);
  ASSERT_NE(mesh, nullptr);
  NxTriangleMeshShapeDesc shape;
  shape.meshData = mesh;
  const Trov::PhysXCollsionGroup* group = Trov::findGroupByName(m_scene->getCollisionGroups(), L"STATISCHE_OBJEKTE_CG");
  shape.group = group->getGroupNumber();
  shape.groupsMask = group->getGroupsMask();
  shape.materialIndex = Trov::findMaterialByName(m_scene->getMaterials(), L"STRASSE_MAT")->getMaterialIndex();
  NxActorDesc road;
  road.shapes.push_back(&shape);
  ASSERT_NE(nx.createActor(road), nullptr);

  class StillCamera : public Trov::Camera {
   public:
    StillCamera() : Camera(L"RACE_CAMERA") {}
    Camera* clone() const override { return new StillCamera(*this); }
    void setEyePosition(const D3DXVECTOR3&) override {}
  } camera;
  const double dt = testsupport::DemoRace::kStep;
  auto tick = [&] {
    nx.fetchResults(NX_RIGID_BODY_FINISHED, true);
    Trov::CarObjekt::setFrameStep(dt);
    car().update(camera, true);
    m_race->street().updateLaps(dt);
    car().drive(testsupport::analogCommand(0.0f, 1.0f));
    Trov::VehicleRegistry::updateAll(static_cast<float>(dt));
    nx.simulate(static_cast<float>(dt));
  };
  nx.simulate(static_cast<float>(dt));
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // A little further along the lap each time.
    for (int i = 0; i < 40 + round * 7; ++i) tick();
    NxMat34 pose = carActor()->getGlobalPose();
    pose.t = NxVec3(20.0f, 0.3f, 0.0f);
    carActor()->setGlobalPose(pose);
    for (int i = 0; i < 3; ++i) tick();
    const D3DXVECTOR3 putBack = car().getPosition();
    ASSERT_GT(putBack.y, 1.5f) << "not put back";
    for (int i = 0; i < 120; ++i) tick();
    const D3DXVECTOR3 after = car().getPosition();
    EXPECT_GT(after.y, kRoadHeight + 0.04f) << "below the road";
    EXPECT_LT(after.y, kRoadHeight + 0.2f);
    EXPECT_GT(std::hypot(after.x - putBack.x, after.z - putBack.z), 3.0f) << "does not drive on";
  }
}

TEST_F(Contacts, TheFirstTouchOfACarWithTheWorldReachesTheCollisionSounds) {
  Trov::XMLNode koll;
  ASSERT_TRUE(koll.load(L"data\\Sounds\\Common\\Kollision.koll"));
  Trov::KollisionsSoundMatrixManager* sounds = Trov::KollisionsSoundMatrixManager::getInstance();
  sounds->releaseAll();
  sounds->loadMatrices(koll);
  class Groups : public Trov::ActorGroupLookup {
   public:
    explicit Groups(const Trov::PhysXScene& scene) : m_scene(scene) {}
    std::uint16_t findGroupNumber(const std::wstring& name) const override {
      const Trov::PhysXActorGroup* group = Trov::findGroupByName(m_scene.getActorGroups(), name);
      return group != nullptr ? Trov::getGroupId(*group) : 0;
    }

   private:
    const Trov::PhysXScene& m_scene;
  } lookup(*m_scene);
  ASSERT_NE(sounds->getActiveMatrix(), nullptr);
  sounds->getActiveMatrix()->initEntries(&lookup);
  // The tyre stack of the world is an actor of the default group.
  NxActorDesc desc;
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  desc.shapes.push_back(&box);
  desc.globalPose.t = NxVec3(0.0f, 50.0f, 200.0f);
  NxActor* world = m_scene->getNxScene()->createActor(desc);
  ASSERT_NE(world, nullptr);
  Trov::ActorUserData* data = car().getActorUserData().front();
  NxContactPair pair;
  pair.actors[0] = carActor();
  pair.actors[1] = world;
  pair.isDeletedActor[1] = true;
  handleContact(pair, NX_NOTIFY_ON_START_TOUCH, m_groups, 0.1, sounds);
  EXPECT_EQ(data->m_lastContactEvents, 0u) << "a pair with a deleted actor plays nothing";
  pair.isDeletedActor[1] = false;
  handleContact(pair, NX_NOTIFY_ON_TOUCH, m_groups, 0.1, sounds);
  EXPECT_EQ(data->m_lastContactEvents, 0u) << "only a first touch sounds";
  handleContact(pair, NX_NOTIFY_ON_START_TOUCH, m_groups, 0.1, sounds);
  EXPECT_EQ(data->m_lastContactEvents, static_cast<std::uint32_t>(NX_NOTIFY_ON_START_TOUCH));
  EXPECT_EQ(data->m_lastContact.actors[1], world);
  m_scene->getNxScene()->releaseActor(*world);
  sounds->releaseAll();
}

TEST(ContactRules, BoostFromPadsByGroup) {
  ContactGroups groups;
  groups.cars = 1, groups.turboDown = 2, groups.turboUp = 3;
  BoostParams p;
  p.max = 3.0f, p.upCollision = 0.5f, p.downCollision = 2.0f;
  struct Case {
    float boost;
    int other;
    double dt;
    float expected;
  };
  for (const Case& c : {Case{1.0f, 3, 0.1, 1.5f}, Case{2.8f, 3, 0.1, 3.0f}, Case{1.0f, 2, 0.1, 0.8f},
                        Case{0.1f, 2, 0.1, 0.0f}, Case{5.0f, 0, 0.1, 3.0f}, Case{-1.0f, 0, 0.1, 0.0f}}) {
    EXPECT_FLOAT_EQ(boostAfterContact(c.boost, c.other, groups, c.dt, p), c.expected) << c.boost << " " << c.other;
  }
  // A group the scene does not define is no pad, not the default group.
  ContactGroups undefined;
  EXPECT_FLOAT_EQ(boostAfterContact(1.0f, 0, undefined, 0.1, p), 1.0f);
  EXPECT_FLOAT_EQ(boostAfterContact(1.0f, -1, undefined, 0.1, p), 1.0f);
}

}  // namespace
