// The states the LAN race sends of the cars and takes from the others: a
// car's motion is its vehicle body's (the car keeps no actor of its own), so
// a state read from a driving car is where its body is, and a state taken
// for a remote car puts its body there at the sent velocities. Every state
// of an honest race is taken by the receiver's judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/spline/Spline.h"
#include "game/app/lan/NetRace.h"
#include "game/net/GamePakets.h"
#include "tests/support/CarTestKit.h"
#include "tests/support/DemoRace.h"
#include "tests/support/Narrow.h"
#include "tests/support/RoadPlane.h"
#include "tests/support/XmlText.h"

namespace {

const std::filesystem::path kData = std::filesystem::path(TOLVO_SOURCE_DIR) / "data" / "data";

class LanCarStates : public ::testing::Test {
 protected:
  void SetUp() override {
    Trov::MeshObjekt::registerKind();
    Trov::CarObjekt::registerKind();
    engine = Trov::PhysXEngine::getInstance();
    engine->releaseScenes();
    engine->loadScenes(testsupport::parse(testsupport::readFileText(kData / "physik" / "demo_physx.cfg")));
    ASSERT_NE(engine->getActiveScene(), nullptr);
    ASSERT_NE(testsupport::addRoadPlane(*engine->getActiveScene()), nullptr);
    carNode = testsupport::parse(testsupport::readFileText(kData / "objekte" / "demo_auto.cfg"));
  }
  void TearDown() override { engine->releaseScenes(); }

  testsupport::CarPtr makeCar() {
    auto* car = dynamic_cast<Trov::CarObjekt*>(Trov::createObjekt(*carNode.getChild(L"OBJEKT"), nullptr));
    EXPECT_NE(car, nullptr);
    return testsupport::CarPtr(car);
  }

  Trov::PhysXEngine* engine = nullptr;
  Trov::XMLNode carNode;
};

TEST_F(LanCarStates, ACarsStateIsItsVehicleBodysBothWays) {
  testsupport::CarPtr car = makeCar();
  ASSERT_NE(car, nullptr);
  PhysXState state;
  EXPECT_FALSE(lan::physicsStateOf(*car, state)) << "no vehicle yet: nothing moves";
  EXPECT_FALSE(lan::applyPhysicsState(*car, state));

  testing::internal::CaptureStdout();
  ASSERT_NE(car->createVehicle(nullptr), nullptr);
  testing::internal::GetCapturedStdout();
  NxActor* body = car->getVehicle()->getActor();
  NxMat34 pose = body->getGlobalPose();
  pose.t = NxVec3(12.0f, 0.5f, -7.0f);
  body->setGlobalPose(pose);
  body->setLinearVelocity(NxVec3(3.0f, 0.0f, 1.0f));
  ASSERT_TRUE(lan::physicsStateOf(*car, state)) << "a driving car sends where its body is";
  EXPECT_FLOAT_EQ(state.position[0], 12.0f);
  EXPECT_FLOAT_EQ(state.position[2], -7.0f);
  EXPECT_FLOAT_EQ(state.linearVelocity[0], 3.0f);

  // The state another player sent puts the body there.
  state.position = {40.0f, 1.0f, 25.0f};
  state.linearVelocity = {0.0f, 0.0f, 9.0f};
  state.angularVelocity = {0.0f, 0.5f, 0.0f};
  ASSERT_TRUE(lan::applyPhysicsState(*car, state));
  EXPECT_FLOAT_EQ(body->getGlobalPose().t.x, 40.0f);
  EXPECT_FLOAT_EQ(body->getGlobalPose().t.z, 25.0f);
  EXPECT_FLOAT_EQ(body->getLinearVelocity().z, 9.0f);
  EXPECT_FLOAT_EQ(body->getAngularVelocity().y, 0.5f);

  // A pose that is no number moves nothing.
  state.position[0] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(lan::applyPhysicsState(*car, state));
  EXPECT_FLOAT_EQ(body->getGlobalPose().t.x, 40.0f);
}

// Eight demo cars driven by computer drivers on the demo track (the grid's
// collisions at the start, the drivers putting stuck cars back on the road):
// every state the cars send, one every 0.1 s as a player's game sends them,
// is taken where each car's class is judged, a reset where a receiver looks
// for it (lan::resetPointOf), which is where the game's reset puts a car.
TEST(LanHonestRace, EveryStateOfAComputerDrivenRaceIsTaken) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  {
    testsupport::DemoRace race(8, 2, 7u);
    ASSERT_TRUE(race.ok()) << race.error();
    std::vector<lan::CarStateWatch> watches(race.cars().size());
    // Each car's carrier: the fastest of the others.
    std::vector<float> carriers(race.cars().size(), 0.0f);
    for (std::size_t i = 0; i < race.cars().size(); ++i)
      for (std::size_t k = 0; k < race.cars().size(); ++k)
        if (k != i) carriers[i] = std::max(carriers[i], race.cars()[k]->getVehicle()->topSpeed());
    ASSERT_GT(*std::min_element(carriers.begin(), carriers.end()), 5.0f);
    int states = 0;
    for (int tick = 0; race.time() < 90.0; ++tick) {
      race.tick();
      if (tick % 6 != 0) continue;
      const auto ms = static_cast<std::uint32_t>(race.time() * 1000.0);
      for (std::size_t i = 0; i < race.cars().size(); ++i) {
        Trov::CarObjekt& car = *race.cars()[i];
        PhysXState state;
        ASSERT_TRUE(lan::physicsStateOf(car, state));
        if (!watches[i].started()) watches[i].start(state.position, car.getVehicle()->topSpeed(), carriers[i]);
        lan::CarStateArrival arrival;
        arrival.position = state.position;
        arrival.velocity = state.linearVelocity;
        arrival.sentMs = ms;
        arrival.arrivedMs = ms + 30;
        arrival.resetKnown = lan::resetPointOf(car, arrival.position, arrival.resetPoint);
        const lan::CarStateVerdict verdict = watches[i].judge(arrival, lan::TrackBox());
        EXPECT_TRUE(verdict == lan::CarStateVerdict::Taken || verdict == lan::CarStateVerdict::TakenReset)
            << "car " << i << " at " << race.time() << " s: " << testsupport::narrow(lan::carStateDropReason(verdict));
        ++states;
      }
    }
    EXPECT_GT(states, 7000);
    // The game's reset puts a car where a receiver looks for it: above the
    // road's point where the car last touched the road, as high as
    // lan::resetPlace says.
    Trov::CarObjekt& car = *race.cars()[0];
    Trov::RennwagenData& data = *car.getRennwagenData();
    ASSERT_NE(data.spline, nullptr);
    const D3DXVECTOR3 road = data.spline->getPointAtParam(data.spline->getParamAtDistance(data.streetContactDistance)).position;
    ASSERT_TRUE(data.resetToStreet(D3DXVECTOR3(0.0f, 2.0f, 0.0f), D3DXVECTOR3(10.0f, 0.0f, 0.0f), true));
    PhysXState reset;
    ASSERT_TRUE(lan::physicsStateOf(car, reset));
    const std::array<float, 3> expected = lan::resetPlace({road.x, road.y, road.z});
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(reset.position[k], expected[k], 0.1f) << k;
    std::array<float, 3> found{};
    ASSERT_TRUE(lan::resetPointOf(car, reset.position, found));
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(found[k], expected[k], 0.1f) << k;
    // A receiver looks for the reset's point up to 60 m behind where its
    // copy of the car last touched the road (the copy drove on meanwhile): a
    // car put back 59 m behind is found there, one put back 61 m behind at
    // the search's end, a metre off.
    const auto farthest = std::max_element(race.cars().begin() + 1, race.cars().end(), [](auto* a, auto* b) {
      return a->getRennwagenData()->streetContactDistance < b->getRennwagenData()->streetContactDistance;
    });
    Trov::CarObjekt& ahead = **farthest;
    const Trov::RennwagenData& aheadData = *ahead.getRennwagenData();
    ASSERT_GT(aheadData.streetContactDistance, 70.0f);
    for (const auto& [behind, off] : {std::pair{59.0f, 0.0f}, std::pair{61.0f, 1.0f}}) {
      const D3DXVECTOR3 r =
          aheadData.spline->getPointAtParam(aheadData.spline->getParamAtDistance(aheadData.streetContactDistance - behind))
              .position;
      const std::array<float, 3> there = lan::resetPlace({r.x, r.y, r.z});
      ASSERT_TRUE(lan::resetPointOf(ahead, there, found));
      EXPECT_NEAR(std::hypot(found[0] - there[0], found[1] - there[1], found[2] - there[2]), off, 0.3f) << behind;
    }
  }
  std::filesystem::current_path(before);
}

}  // namespace
