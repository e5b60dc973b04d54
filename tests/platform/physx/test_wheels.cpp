// Wheel shapes: the tyre curve, and a box car on four wheels that rests on
// its springs, drives, brakes and steers on a plane and on a mesh.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/physx/PhysxTestSupport.h"
#include "tests/support/PhysicsStep.h"

namespace {

using physx_test::RecordingOutput;

using testsupport::kDt;
using testsupport::kG;

TEST(TireFunction, RisesToTheExtremumThenSettlesOnTheAsymptote) {
  NxTireFunctionDesc f;
  f.extremumSlip = 0.2f, f.extremumValue = 1.0f, f.asymptoteSlip = 0.6f, f.asymptoteValue = 0.5f;
  f.stiffnessFactor = 100.0f;
  // The expected force is the curve value times the stiffness factor of 100. Slip 0.4 lies halfway
  // between the extremum at 0.2 and the asymptote at 0.6, so a smooth symmetric fall gives (100 +
  // 50) / 2 = 75. Past 0.6 the force stays at 50, and a negative slip mirrors the sign.
  struct Case {
    float slip, force;
  } cases[] = {{0.0f, 0.0f}, {0.2f, 100.0f}, {0.6f, 50.0f}, {5.0f, 50.0f}, {0.4f, 75.0f}, {-0.2f, -100.0f}};
  for (const Case& c : cases) EXPECT_NEAR(NxEvaluateTireFunction(f, c.slip), c.force, 1e-3f) << c.slip;
  // Rising with a positive slope at the origin, flat at the extremum.
  EXPECT_GT(NxEvaluateTireFunction(f, 0.01f), 0.0f);
  // The tight tolerance tells a smooth curve from straight segments: a straight rise would be 0.5
  // short here, and a straight fall would be 0.125 off at 0.201 and 0.599.
  EXPECT_NEAR(NxEvaluateTireFunction(f, 0.199f), 100.0f, 0.01f);
  EXPECT_NEAR(NxEvaluateTireFunction(f, 0.201f), 100.0f, 0.01f);
  EXPECT_NEAR(NxEvaluateTireFunction(f, 0.599f), 50.0f, 0.01f);
  // A NaN slip has to give exactly zero, so that it cannot spread into the body's velocity through
  // the tyre force.
  EXPECT_EQ(NxEvaluateTireFunction(f, std::nanf("")), 0.0f);
  f.stiffnessFactor = 0.0f;
  EXPECT_EQ(NxEvaluateTireFunction(f, 0.3f), 0.0f) << "no stiffness, no grip";

  NxTireFunctionDesc bad;
  EXPECT_TRUE(bad.isValid()) << "the defaults";
  // With both slips equal there is no stretch left for the falling part of the curve, so the
  // descriptor is refused.
  bad.asymptoteSlip = bad.extremumSlip;
  EXPECT_FALSE(bad.isValid());
}

// Fixture for a test that lays a ground, calls makeCar once, and then alternates run with reads
// and writes on the car. The scene and the SDK own the objects behind car and wheels; the fixture
// only keeps pointers to them.
class WheelCar : public ::testing::Test {
 protected:
  static constexpr float kMass = 100.0f;
  static constexpr float kRadius = 0.3f;
  static constexpr float kTravel = 0.2f;
  static constexpr float kSpring = 10000.0f;
  static constexpr float kWheelbase = 3.0f;

  void SetUp() override {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &out);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -kG, 0);
    scene = sdk->createScene(desc);
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when sdk may still be null. The scene is not
    // released on its own before the SDK.
    if (sdk) sdk->release();
  }

  void run(float seconds) {
    // Rounding keeps a quotient such as 2.9999998 from losing a step, so run(kDt * 3) takes three
    // steps.
    const int steps = int(std::lround(seconds / kDt));
    for (int i = 0; i < steps; ++i) {
      scene->simulate(kDt);
      scene->flushStream();
      // Fetching with block set finishes each step before the next one starts, so whatever a test
      // reads after run belongs to a completed step.
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
  }

  void groundPlane() {
    NxPlaneShapeDesc p;
    NxActorDesc a;
    a.shapes.push_back(&p);
    ASSERT_NE(scene->createActor(a), nullptr);
  }

  // A box body 4 x 0.5 x 2 facing +x, wheels at its corners (shape frames
  // turned so their forward axis is the car's +x), front wheels first.
  void makeCar(const NxVec3& at) {
    NxBoxShapeDesc chassis;
    // Dimensions are half extents, hence 2 x 0.25 x 1 for the 4 x 0.5 x 2 body.
    chassis.dimensions = NxVec3(2.0f, 0.25f, 1.0f);
    // The actor descriptor holds pointers to the shape descriptors, so all four must stay alive
    // until createActor has run.
    NxWheelShapeDesc wheel[4];
    // The order matters to the tests: 0 and 1 are the front wheels that steer, 2 and 3 the rear
    // wheels that drive() turns. The places are at height 0, level with the body's origin.
    const NxVec3 places[4] = {
        {kWheelbase / 2, 0, 1}, {kWheelbase / 2, 0, -1}, {-kWheelbase / 2, 0, 1}, {-kWheelbase / 2, 0, -1}};
    NxActorDesc a;
    a.shapes.push_back(&chassis);
    for (int i = 0; i < 4; ++i) {
      NxWheelShapeDesc& w = wheel[i];
      w.localPose.M.rotY(1.5707963f);
      w.localPose.t = places[i];
      w.radius = kRadius;
      w.suspensionTravel = kTravel;
      // Each spring carries 25 kg, for which critical damping is 2 * sqrt(10000 * 25) = 1000. A
      // damper of 800 is a little below that, so the car settles soon after its drop.
      w.suspension = NxSpringDesc(kSpring, 800.0f, 0.0f);
      w.inverseWheelMass = 0.1f;
      NxTireFunctionDesc tyre;
      // With the stiffness factor of 600 the curve peaks at 600 at slip 0.2 and levels off at 480
      // from slip 0.6.
      tyre.extremumSlip = 0.2f, tyre.extremumValue = 1.0f, tyre.asymptoteSlip = 0.6f, tyre.asymptoteValue = 0.8f;
      tyre.stiffnessFactor = 600.0f;
      w.longitudalTireForceFunction = tyre;
      w.lateralTireForceFunction = tyre;
      a.shapes.push_back(&w);
    }
    NxBodyDesc body;
    body.mass = kMass;
    a.body = &body;
    a.globalPose.t = at;
    car = scene->createActor(a);
    ASSERT_NE(car, nullptr);
    // Picks the wheels out of the actor's shapes and skips the chassis, for which isWheel gives
    // null. The list is appended to, so a second makeCar in one test would break the count below.
    for (NxU32 i = 0; i < car->getNbShapes(); ++i)
      if (NxWheelShape* w = car->getShapes()[i]->isWheel()) wheels.push_back(w);
    ASSERT_EQ(wheels.size(), 4u);
  }

  // The car's speed along its own forward axis.
  float forwardSpeed() const { return car->getLinearVelocity().dot(car->getGlobalPose().M.getColumn(0)); }

  // The torque applies to each rear wheel, so drive(40) puts 80 Nm on the car. It stays set until
  // the next call.
  void drive(float torque) {
    wheels[2]->setMotorTorque(torque);
    wheels[3]->setMotorTorque(torque);
  }

  // Each wheel carries a quarter of the weight: compression m g / 4k.
  void expectRestingOnSprings(float groundY) {
    // With g at 9.81 this is about 0.0245 m, which leaves about 0.4755 m of the full 0.5 m reach
    // of travel plus radius.
    const float compression = kMass * kG / 4.0f / kSpring;
    for (NxWheelShape* w : wheels) {
      NxWheelContactData c;
      ASSERT_NE(w->getContact(c), nullptr);
      EXPECT_NEAR(c.contactForce, kMass * kG / 4.0f, 3.0f);
      EXPECT_NEAR(c.contactPosition, kTravel + kRadius - compression, 0.003f);
      EXPECT_NEAR(c.contactNormal.y, 1.0f, 1e-4f);
      EXPECT_NEAR(c.contactPoint.y, groundY, 1e-4f);
    }
    // The wheel frames sit at the height of the car's origin, so that origin rests above the
    // ground by the same distance as contactPosition.
    EXPECT_NEAR(car->getGlobalPosition().y, groundY + kTravel + kRadius - compression, 0.003f);
    EXPECT_LT(car->getLinearVelocity().magnitude(), 0.01f);
  }

  RecordingOutput out;
  NxPhysicsSDK* sdk = nullptr;
  NxScene* scene = nullptr;
  NxActor* car = nullptr;
  std::vector<NxWheelShape*> wheels;
};

TEST_F(WheelCar, RestsOnItsSpringsAndHangsFreeInTheAir) {
  groundPlane();
  // The wheels reach 0.5 m down, so the car starts 0.1 m clear of the ground and drops onto its
  // springs.
  makeCar({0, 0.6f, 0});
  run(3.0f);
  expectRestingOnSprings(0.0f);
  EXPECT_EQ(wheels[0]->getRadius(), kRadius);
  EXPECT_EQ(wheels[0]->getSuspensionTravel(), kTravel);

  // Lifted high, no wheel touches anything.
  car->setGlobalPosition(NxVec3(0, 10, 0));
  // One step is enough to refresh the wheel contacts after the move.
  run(kDt);
  NxWheelContactData c;
  for (NxWheelShape* w : wheels) EXPECT_EQ(w->getContact(c), nullptr);
  EXPECT_EQ(c.contactForce, 0.0f);
}

TEST_F(WheelCar, AcceleratesBrakesAndTurnsOnTheRadiusOfItsGeometry) {
  groundPlane();
  makeCar({0, 0.6f, 0});
  run(1.0f);

  // Drive: the rear wheels push the car forward and roll with the ground.
  drive(40.0f);
  run(2.0f);
  const float v = forwardSpeed();
  // 80 Nm on 0.3 m wheels push with at most 267 N: at most 5.3 m/s after 2 s.
  EXPECT_GT(v, 3.0f);
  EXPECT_LT(v, 5.4f);
  EXPECT_NEAR(car->getLinearVelocity().z, 0.0f, 0.05f) << "straight ahead";
  EXPECT_NEAR(wheels[0]->getAxleSpeed() * kRadius, v, 0.1f) << "a free front wheel rolls";
  NxWheelContactData c;
  ASSERT_NE(wheels[2]->getContact(c), nullptr);
  EXPECT_GT(c.longitudalSlip, 0.0f) << "a driven wheel spins a little faster than the ground";
  EXPECT_NEAR(c.longitudalDirection.x, 1.0f, 1e-3f);
  EXPECT_NEAR(std::abs(c.lateralDirection.z), 1.0f, 1e-3f);

  // Brake: all wheels lock, the tyres slide and stop the car.
  drive(0.0f);
  for (NxWheelShape* w : wheels) w->setBrakeTorque(1000.0f);
  // Only three steps, so that the wheels are locked while the car still moves and the slip can be
  // read.
  run(kDt * 3);
  EXPECT_EQ(wheels[2]->getAxleSpeed(), 0.0f) << "locked";
  ASSERT_NE(wheels[2]->getContact(c), nullptr);
  EXPECT_LT(c.longitudalSlip, -0.5f) << "a locked wheel slides";
  run(3.0f);
  EXPECT_LT(car->getLinearVelocity().magnitude(), 0.05f);
  const NxVec3 stopped = car->getGlobalPosition();
  run(1.0f);
  EXPECT_LT(car->getGlobalPosition().distance(stopped), 0.02f) << "stays put on its brakes";

  // Steer the front wheels and creep: the car circles on about
  // wheelbase / tan(steer).
  for (NxWheelShape* w : wheels) w->setBrakeTorque(0.0f);
  const float steer = 0.3f;
  wheels[0]->setSteerAngle(steer);
  wheels[1]->setSteerAngle(steer);
  EXPECT_EQ(wheels[0]->getSteerAngle(), steer);
  // A short push gets the car going, then a small torque keeps it creeping, so the tyres slip
  // little sideways and the path stays close to the geometric circle.
  drive(6.0f);
  run(2.0f);
  drive(1.0f);
  run(2.0f);
  const float speed = car->getLinearVelocity().magnitude();
  const float yawRate = car->getAngularVelocity().y;
  // Guards the division below: a car that hardly moves has no meaningful turning radius.
  ASSERT_GT(speed, 0.3f);
  EXPECT_GT(yawRate, 0.0f) << "a positive steer angle turns towards the axle's -x side, about +y";
  // On a circle the speed is yaw rate times radius. The geometry gives 3 / tan(0.3), about 9.7 m,
  // and a quarter of that is allowed either way.
  const float radius = speed / yawRate;
  const float expected = kWheelbase / std::tan(steer);
  EXPECT_NEAR(radius, expected, expected * 0.25f);
}

TEST_F(WheelCar, RestsAndDrivesOnAMeshAndReportsItsTriangleMaterials) {
  // One material index for each triangle, two triangles to each of the 16 x 16 cells; the wheel
  // contact has to report this 7 back.
  std::vector<NxMaterialIndex> materials(2 * 16 * 16, 7);
  NxTriangleMesh* mesh = physx_test::makeGround(*sdk, 16, 64.0f, 0.5f, &materials);
  ASSERT_NE(mesh, nullptr);
  NxTriangleMeshShapeDesc ms;
  ms.meshData = mesh;
  NxActorDesc ground;
  ground.shapes.push_back(&ms);
  ASSERT_NE(scene->createActor(ground), nullptr);
  // The mesh surface lies at 0.5, so this is the same 0.1 m drop as on the plane.
  makeCar({0, 1.1f, 0});
  run(3.0f);
  expectRestingOnSprings(0.5f);
  NxWheelContactData c;
  ASSERT_NE(wheels[0]->getContact(c), nullptr);
  EXPECT_EQ(c.otherShapeMaterialIndex, 7);

  drive(40.0f);
  run(2.0f);
  EXPECT_GT(forwardSpeed(), 3.0f);
  EXPECT_NEAR(car->getGlobalPosition().y, 0.5f + kTravel + kRadius - kMass * kG / 4.0f / kSpring, 0.02f)
      << "rolls over the triangle edges without bumps";
}

TEST_F(WheelCar, HoldsOnASlopeOnItsBrakesAndRollsDownWithout) {
  const float a = 0.17f;  // about 10 degrees, rising towards +x
  NxPlaneShapeDesc p;
  p.normal = NxVec3(-std::sin(a), std::cos(a), 0);
  NxActorDesc ga;
  ga.shapes.push_back(&p);
  ASSERT_NE(scene->createActor(ga), nullptr);
  // Placed 0.48 m along the normal, within the 0.5 m reach, so the springs start slightly
  // compressed instead of dropping the car onto the slope.
  makeCar(p.normal * 0.48f);
  NxMat33 tilt;
  tilt.rotZ(a);
  // Tilting the car by the slope's angle sets all four wheels square on the plane.
  car->setGlobalOrientation(tilt);
  for (NxWheelShape* w : wheels) w->setBrakeTorque(1000.0f);
  run(1.0f);
  const NxVec3 parked = car->getGlobalPosition();
  run(3.0f);
  EXPECT_LT(car->getGlobalPosition().distance(parked), 0.01f) << "the tyres hold it";

  for (NxWheelShape* w : wheels) w->setBrakeTorque(0.0f);
  run(1.0f);
  // Rolling freely it runs down the slope at g sin(a), slowed by the
  // spin-up of the four wheels' rim masses (1 / inverse wheel mass each).
  const float rolling = kG * std::sin(a) * kMass / (kMass + 4.0f / 0.1f);
  // After one second from rest the speed equals the acceleration, which is g sin(a) times 100 /
  // 140. It is negative because the car faces uphill and rolls backwards.
  EXPECT_NEAR(forwardSpeed(), -rolling, rolling * 0.05f);
}

TEST_F(WheelCar, PushesADynamicGroundBackAsMuchAsItDrivesForward) {
  // A raft on a friction-free floor: what the car gains the raft loses.
  NxMaterialDesc ice;
  ice.flags = NX_MF_DISABLE_FRICTION;
  NxMaterial* slippery = scene->createMaterial(ice);
  ASSERT_NE(slippery, nullptr);
  NxPlaneShapeDesc p;
  p.materialIndex = slippery->getMaterialIndex();
  NxActorDesc ga;
  ga.shapes.push_back(&p);
  ASSERT_NE(scene->createActor(ga), nullptr);
  NxBoxShapeDesc deck;
  deck.dimensions = NxVec3(20, 0.1f, 5);
  // The deck shares the frictionless material, yet the car still drives on it: the grip comes from
  // the wheels' own tyre curves.
  deck.materialIndex = slippery->getMaterialIndex();
  NxBodyDesc body;
  body.mass = 300.0f;
  NxActorDesc ra;
  ra.shapes.push_back(&deck);
  ra.body = &body;
  ra.globalPose.t = NxVec3(0, 0.1f, 0);
  NxActor* raft = scene->createActor(ra);
  ASSERT_NE(raft, nullptr);
  // The deck's top is at 0.2, so the wheels just reach it at full extension.
  makeCar({0, 0.7f, 0});
  run(1.0f);
  drive(40.0f);
  run(2.0f);
  const float carMomentum = kMass * car->getLinearVelocity().x;
  const float raftMomentum = 300.0f * raft->getLinearVelocity().x;
  EXPECT_GT(carMomentum, 100.0f);
  // No outside force acts along x, so the momenta cancel: a car at 3 m/s has 300, which the 300 kg
  // raft balances at -1 m/s.
  EXPECT_NEAR(carMomentum + raftMomentum, 0.0f, carMomentum * 0.05f);
  NxWheelContactData c;
  EXPECT_EQ(wheels[2]->getContact(c), raft->getShapes()[0]);
}

TEST_F(WheelCar, RefusesBadWheelsAndForgetsAReleasedGround) {
  NxPlaneShapeDesc p;
  NxActorDesc ga;
  ga.shapes.push_back(&p);
  NxActor* ground = scene->createActor(ga);
  ASSERT_NE(ground, nullptr);
  makeCar({0, 0.6f, 0});
  run(0.5f);
  NxWheelContactData c;
  // Confirms the contact first, so that the null after the release is due to the release. No step
  // runs in between.
  ASSERT_EQ(wheels[0]->getContact(c), ground->getShapes()[0]);
  scene->releaseActor(*ground);
  EXPECT_EQ(wheels[0]->getContact(c), nullptr) << "no pointer to a released shape";

  NxWheelShapeDesc bad;
  EXPECT_TRUE(bad.isValid());
  // The unary plus turns each lambda into a plain function pointer; without it they would have
  // different types and could not share one list. Each one spoils a single field of a fresh, valid
  // descriptor.
  for (auto spoil :
       {+[](NxWheelShapeDesc& d) { d.radius = 0.0f; }, +[](NxWheelShapeDesc& d) { d.suspensionTravel = -1.0f; },
        +[](NxWheelShapeDesc& d) { d.inverseWheelMass = 0.0f; },
        +[](NxWheelShapeDesc& d) { d.suspension.spring = -1.0f; },
        +[](NxWheelShapeDesc& d) { d.lateralTireForceFunction.extremumSlip = 0.0f; },
        +[](NxWheelShapeDesc& d) { d.brakeTorque = -1.0f; }}) {
    NxWheelShapeDesc d;
    spoil(d);
    EXPECT_FALSE(d.isValid());
    EXPECT_EQ(car->createShape(d), nullptr);
  }
  // A refused setter leaves the old value in place, here the 0.1 from makeCar.
  wheels[0]->setInverseWheelMass(-1.0f);
  EXPECT_EQ(wheels[0]->getInverseWheelMass(), 0.1f) << "refused and reported";
  EXPECT_FALSE(out.codes.empty());
}

}  // namespace
