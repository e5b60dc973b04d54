// The raycast vehicle: validation, controls, torque split, gears, driving
// against its own data, reset on the ground and the registry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/physics/NxVehicle.h"
#include "tests/support/PhysicsStep.h"

namespace {

using namespace Trov;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

using testsupport::kDt;

// Fixture shared by the tests here: one SDK, one scene with a ground plane, and the chassis, motor
// and gear descriptions that carDesc() hands out by address. Tests may change those members before
// building a car. Vehicles made through make() belong to the fixture and die before the SDK does.
class VehicleWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -9.81f, 0);
    scene = sdk->createScene(desc);
    ASSERT_NE(scene, nullptr);
    // Plane and actor descriptions are locals; shapes stores only the address of p, so p has to
    // live until createActor returns.
    NxPlaneShapeDesc p;
    NxActorDesc a;
    a.shapes.push_back(&p);
    ground = scene->createActor(a);
    chassis.dimensions = NxVec3(0.4f, 0.05f, 0.2f);
    motor.torqueCurve.insert(1000.0f, 0.8f);
    motor.torqueCurve.insert(3000.0f, 1.0f);
    motor.torqueCurve.insert(6000.0f, 0.6f);
    motor.minRpm = 800.0f;
    // The gap between the thresholds keeps the box from hunting. Going from ratio 3.0 to 2.0 at
    // 5000 rpm leaves the motor at about 3333 rpm, and from 2.0 to 1.4 at 3500, both well above
    // 2000, so no shift down follows at once.
    motor.maxRpmToGearUp = 5000.0f;
    motor.minRpmToGearDown = 2000.0f;
    // The count must lie between 1 and 32 and each ratio in use above zero, while the backward
    // ratio must be negative; the refusal test below breaks each of these rules in turn.
    gears.nbForwardGears = 3;
    gears.forwardGearRatios[0] = 3.0f, gears.forwardGearRatios[1] = 2.0f, gears.forwardGearRatios[2] = 1.4f;
    gears.backwardGearRatio = -3.0f;
  }
  void TearDown() override {
    // Destroying a vehicle releases its actor and materials in the scene, so this has to happen
    // while the SDK still exists.
    vehicles.clear();
    if (sdk) sdk->release();
  }

  // A 2 kg model car 0.8 m long facing +x: rear wheels driven and held by
  // the handbrake, front wheels steered.
  std::unique_ptr<NxVehicleDesc> carDesc(bool withMotor = true) {
    auto d = std::make_unique<NxVehicleDesc>();
    // Only the address is stored, so the description refers to the fixture's chassis, and likewise
    // to its motor and gears, while it owns its wheels through unique_ptr.
    d->carShapes.push_back(&chassis);
    d->mass = 2.0f;
    // Each wheel reaches radius plus travel, 0.06 + 0.05 = 0.11 m, below its mounting point. From
    // 0.2 m the car therefore drops about 0.09 m before it touches, which is why tests that need
    // ground contact run for a while first.
    d->position = NxVec3(0, 0.2f, 0);
    d->maxSteeringAngle = 30.0f;
    d->steerPoint = NxVec3(0.3f, 0, 0);
    d->turnPoint = NxVec3(-0.3f, 0, 0);
    // Step by which each digital control() call moves the steering state, so three calls at full
    // lock give 0.3.
    d->digitalSteeringDelta = 0.1f;
    d->motorForce = 2.0f;
    d->differentialRatio = 2.0f;
    // The comma makes both assignments depend on the if: a car gets motor and gears together or
    // neither. Without them it is driven by motorForce, and getGear() returns -1.
    if (withMotor) d->motorDesc = &motor, d->gearDesc = &gears;
    const NxVec3 places[4] = {{0.3f, 0, 0.2f}, {0.3f, 0, -0.2f}, {-0.3f, 0, 0.2f}, {-0.3f, 0, -0.2f}};
    for (int i = 0; i < 4; ++i) {
      auto w = std::make_unique<NxWheelDesc>();
      w->position = places[i];
      w->wheelRadius = 0.06f;
      w->wheelSuspension = 0.05f;
      // Vehicle creation multiplies spring and damper by (radius + travel) / travel = 0.11 / 0.05
      // = 2.2, so the inverse is applied here. The 181.8 stored becomes 400 N/m on the shape. At
      // rest each wheel carries 2 x 9.81 / 4 = 4.9 N, about 12 mm of its 50 mm travel.
      w->springRestitution = 400.0f * 0.05f / 0.11f;  // 400 N/m at the wheel
      w->springDamping = 20.0f * 0.05f / 0.11f;
      w->maxBrakeForce = 0.01f;
      w->inverseWheelMass = 10.0f;
      NxTireFunctionDesc tyre;
      tyre.extremumSlip = 0.2f, tyre.extremumValue = 1.0f, tyre.asymptoteSlip = 0.6f, tyre.asymptoteValue = 0.8f;
      tyre.stiffnessFactor = 10.0f;
      w->longitudalTireForceFunction = w->lateralTireForceFunction = tyre;
      // The bitwise or binds tighter than the conditional, so wheels 2 and 3 get both flags. Tests
      // rely on this numbering: 0 and 1 are the steered front wheels, 2 and 3 the driven rear
      // ones.
      w->wheelFlags = i < 2 ? NX_WF_STEERABLE_INPUT : NX_WF_ACCELERATED | NX_WF_AFFECTED_BY_HANDBRAKE;
      d->carWheels.push_back(std::move(w));
    }
    return d;
  }

  // Hands ownership to the fixture and returns a plain pointer for the test to use. A refused
  // description gives null and stores nothing, so callers check the result before going on.
  NxVehicle* make(const NxVehicleDesc& d) {
    NxVehicle* v = NxVehicle::createVehicle(scene, &d);
    if (v) vehicles.emplace_back(v);
    return v;
  }

  // Drives the car with analogue steering and pedal. The order in each step matters: control()
  // records the input, updateVehicle() turns it into wheel torques and angles, and only then does
  // the scene advance with them. Other vehicles in the scene are simulated too, but not updated.
  void run(NxVehicle* v, float seconds, float steer, float accel, bool handbrake = false) {
    // Rounded rather than truncated, because the float division may land just below a whole number
    // and would then lose a step.
    const int steps = int(std::lround(seconds / kDt));
    for (int i = 0; i < steps; ++i) {
      v->control(steer, true, accel, true, handbrake);
      v->updateVehicle(kDt);
      scene->simulate(kDt);
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
  }

  // Signed speed along the car's own x axis, whatever its heading; negative means it is rolling
  // backwards.
  float forwardSpeed(NxVehicle* v) const { return v->getLocalVelocity().x; }

  NxPhysicsSDK* sdk = nullptr;
  NxScene* scene = nullptr;
  NxActor* ground = nullptr;
  NxBoxShapeDesc chassis;
  NxVehicleMotorDesc motor;
  NxVehicleGearDesc gears;
  // Owns the vehicles made by make(). A test that clears it early, or removes a car from the
  // registry, must not use the freed pointers afterwards.
  std::vector<std::unique_ptr<NxVehicle>> vehicles;
};

// Each case spoils one thing in an otherwise valid car and expects a null result, the exact text
// on the right stream, and unchanged actor and material counts, which shows that a failed creation
// cleans up what it had begun.
TEST_F(VehicleWorld, BrokenDescriptionsAreRefusedWithTheirTextsAndLeaveNothingBehind) {
  const NxU32 actors = scene->getNbActors();
  const NxU32 materials = scene->getNbMaterials();
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; they reach the data
    // through their parameters.
    void (*spoil)(NxVehicleDesc&, NxVehicleMotorDesc&, NxVehicleGearDesc&);
    const char* out;
    const char* err;
  } cases[] = {
      {"mass", [](NxVehicleDesc& d, NxVehicleMotorDesc&, NxVehicleGearDesc&) { d.mass = -1.0f; },
       "Vehicle Desc not valid!!\n", ""},
      {"both steering kinds",
       [](NxVehicleDesc& d, NxVehicleMotorDesc&, NxVehicleGearDesc&) {
         // Steering by input and automatic steering exclude each other on one wheel.
         d.carWheels[0]->wheelFlags = NX_WF_STEERABLE_INPUT | NX_WF_STEERABLE_AUTO;
       },
       "Vehicle Desc not valid!!\n", ""},
      {"empty curve", [](NxVehicleDesc&, NxVehicleMotorDesc& m, NxVehicleGearDesc&) { m.torqueCurve = TorqueCurve(); },
       "", "NxVehicleMotorDesc::isValid(): Empty TorqueCurve\n"},
      {"thresholds", [](NxVehicleDesc&, NxVehicleMotorDesc& m, NxVehicleGearDesc&) { m.minRpmToGearDown = 5500.0f; },
       "", "NxVehicleMotorDesc::isValid(): maxRpmToGearUp (5000.000) is smaller than minRpmToGearDown (5500.000)\n"},
      {"33 gears", [](NxVehicleDesc&, NxVehicleMotorDesc&, NxVehicleGearDesc& g) { g.nbForwardGears = 33; }, "",
       "NxVehicleGearDesc::isValid(): nbForwardGears(33) is bigger than max (32)\nVehicle gear-creation failed\n"},
      {"no gears", [](NxVehicleDesc&, NxVehicleMotorDesc&, NxVehicleGearDesc& g) { g.nbForwardGears = 0; }, "",
       "NxVehicleGearDesc::isValid(): nbForwardGears(0) smaller or equal 0\nVehicle gear-creation failed\n"},
      {"backward", [](NxVehicleDesc&, NxVehicleMotorDesc&, NxVehicleGearDesc& g) { g.backwardGearRatio = 2.0f; }, "",
       "NxVehilceGearDesc::isValid(): backwardGearRatio(2.000) is bigger than 0, make it negative\n"
       "Vehicle gear-creation failed\n"},
      {"zero ratio", [](NxVehicleDesc&, NxVehicleMotorDesc&, NxVehicleGearDesc& g) { g.forwardGearRatios[1] = 0.0f; },
       "",
       "NxVehilceGearDesc::isValid(): forwardGearRatios[1] (0.000) has value smaller 0\nVehicle gear-creation "
       "failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Working on copies keeps one case's damage from reaching the next. The description must then
    // be pointed at them, since carDesc() has set the fixture's own motor and gears.
    NxVehicleMotorDesc m = motor;
    NxVehicleGearDesc g = gears;
    auto d = carDesc();
    d->motorDesc = &m, d->gearDesc = &g;
    c.spoil(*d, m, g);
    // Both streams are captured so that a message on the wrong one also fails. Each capture has to
    // be collected before the next pass, as gtest allows only one capture per stream at a time.
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(NxVehicle::createVehicle(scene, d.get()), nullptr);
    EXPECT_EQ(GetCapturedStderr(), c.err);
    EXPECT_EQ(GetCapturedStdout(), c.out);
    EXPECT_EQ(scene->getNbActors(), actors) << "no body left in the scene";
    EXPECT_EQ(scene->getNbMaterials(), materials) << "no material left";
  }
  EXPECT_EQ(NxVehicle::createVehicle(scene, nullptr), nullptr);
}

TEST_F(VehicleWorld, BuildsItsBodyWheelsMotorAndGearsFromTheDescription) {
  auto d = carDesc();
  d->centerOfMass = NxVec3(0, -0.03f, 0);
  NxVehicle* v = make(*d);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(chassis.materialIndex, 0) << "the car's own shape description is left alone";
  NxActor* body = v->getActor();
  // One chassis box plus four wheel shapes.
  EXPECT_EQ(body->getNbShapes(), 5u);
  EXPECT_EQ(body->getShapes()[0]->getMaterial(), v->getCarMaterial()->getMaterialIndex());
  EXPECT_FLOAT_EQ(v->getCarMaterial()->getStaticFriction(), 0.4f);
  EXPECT_EQ(v->getCarMaterial()->getFrictionCombineMode(), NX_CM_MULTIPLY);
  EXPECT_NEAR(body->getCMassLocalPose().t.y, -0.03f, 1e-6f);
  EXPECT_NEAR(v->getMaxSteeringAngle(), 30.0f * 0.01745329238474369f, 1e-6f);
  EXPECT_EQ(v->getGear(), 1);
  EXPECT_EQ(v->getMotor()->getMaxTorque(), 1.0f);
  EXPECT_EQ(v->getMotor()->getMaxTorquePos(), 1.0f);

  NxWheelShape* shape = v->getWheel(0)->getWheelShape();
  ASSERT_NE(shape, nullptr);
  // Spring values scaled by (radius + travel) / travel.
  EXPECT_NEAR(shape->getSuspension().spring, 400.0f, 0.01f);
  EXPECT_NEAR(shape->getSuspension().damper, 20.0f, 0.01f);
  EXPECT_EQ(shape->getRadius(), 0.06f);
  // Column 2 is the wheel shape's local z axis, its rolling direction, so the shape has to be
  // turned to bring that axis onto the car's x.
  EXPECT_NEAR(shape->getLocalPose().M.getColumn(2).x, 1.0f, 1e-6f) << "the wheel rolls along the car's x";
  EXPECT_EQ(scene->getMaterialFromIndex(shape->getMaterial())->getFlags(), NxU32(NX_MF_DISABLE_FRICTION));
  // The wheel and its shape count angles in opposite directions, so 0.2 on the wheel reads as -0.2
  // on the shape.
  v->getWheel(0)->setAngle(0.2f);
  EXPECT_EQ(shape->getSteerAngle(), -0.2f);

  auto bare = carDesc(false);
  NxVehicle* noGears = make(*bare);
  ASSERT_NE(noGears, nullptr);
  EXPECT_EQ(noGears->getGear(), -1);
  CaptureStdout();
  noGears->gearUp();
  noGears->gearDown();
  EXPECT_EQ(GetCapturedStdout(),
            "gearUp not supported if no gears available\ngearDown not supported if no gears available\n");

  // Counted while both cars exist. Each holds one car material and four wheel materials, so
  // clearing the two cars takes away 2 x 5 = 10.
  const NxU32 materials = scene->getNbMaterials();
  vehicles.clear();
  EXPECT_EQ(scene->getNbActors(), 1u) << "only the ground stays";
  EXPECT_EQ(scene->getNbMaterials(), materials - 10) << "car and wheel materials released";
}

TEST_F(VehicleWorld, AutoSteeredWheelsFollowTheirOwnMotion) {
  auto d = carDesc(false);
  d->carWheels[0]->wheelFlags = NX_WF_STEERABLE_AUTO;
  NxVehicle* v = make(*d);
  ASSERT_NE(v, nullptr);
  NxWheelShape* shape = v->getWheel(0)->getWheelShape();
  struct Case {
    NxVec3 velocity;
    float angle;                                   // the wheel's own angle (the shape holds minus it)
  } cases[] = {{{0.05f, 0, 0.05f}, 0.0f},          // too slow to tell
               {{2, 0, 0.2f}, std::atan(0.1f)},    // along its motion
               {{-2, 0, 0.2f}, std::atan(-0.1f)},  // backwards: the same line
               {{1, 0, 5}, 0.3f}};                 // clamped
  for (const Case& c : cases) {
    v->getActor()->setLinearVelocity(c.velocity);
    v->getActor()->setAngularVelocity(NxVec3(0, 0, 0));
    v->updateVehicle(kDt);
    EXPECT_NEAR(shape->getSteerAngle(), -c.angle, 1e-5f) << c.velocity.x << " " << c.velocity.z;
  }
}

// The order is -1, 0, 1, 2, 3, and a shift past either end leaves the gear alone but still prints
// a line. updateVehicle() is never called, so only the manual shifts show up in the text.
TEST_F(VehicleWorld, ShiftsByHandAndPrintsEachChange) {
  NxVehicle* v = make(*carDesc());
  ASSERT_NE(v, nullptr);
  CaptureStdout();
  v->gearDown();
  v->gearDown();
  v->gearDown();
  EXPECT_EQ(v->getGear(), -1);
  for (int i = 0; i < 5; ++i) v->gearUp();
  EXPECT_EQ(v->getGear(), 3);
  EXPECT_EQ(GetCapturedStdout(),
            "Changing gear from 1 to 0\nChanging gear from 0 to -1\nChanging gear from -1 to -1\n"
            "Changing gear from -1 to 0\nChanging gear from 0 to 1\nChanging gear from 1 to 2\n"
            "Changing gear from 2 to 3\nChanging gear from 3 to 3\n");
}

TEST_F(VehicleWorld, SteeringAndPedalsFollowTheControls) {
  NxVehicle* v = make(*carDesc());
  ASSERT_NE(v, nullptr);
  // With the second argument false the steering is digital: the value gives a direction, and the
  // state creeps towards it by 0.1 a call. With true, as further down, the state takes the value
  // at once, limited to 1.
  for (int i = 0; i < 3; ++i) v->control(1.0f, false, 0.0f, true, false);
  EXPECT_NEAR(v->getSteeringState(), 0.3f, 1e-5f);
  // Released steering returns by the same step and stays at zero instead of swinging past it; the
  // last entry checks that.
  const float back[] = {0.2f, 0.1f, 0.0f, 0.0f};
  for (float expected : back) {
    v->control(0.0f, false, 0.0f, true, false);
    EXPECT_NEAR(v->getSteeringState(), expected, 1e-4f);
  }
  v->control(3.0f, true, 0.0f, true, false);
  EXPECT_EQ(v->getSteeringState(), 1.0f) << "clamped";

  // A negative pedal brakes unless reverse is allowed, and even then it brakes while the car still
  // rolls forward, as the last row shows. A positive pedal is limited to 20. Each row gets a new
  // car so that no state carries over.
  struct Pedal {
    float a;
    bool reverse;
    float forward;
    float accelerate, brake;
  } pedals[] = {{-0.5f, false, 0.0f, 0.0f, 0.5f},
                {25.0f, false, 0.0f, 20.0f, 0.0f},
                {-1.0f, true, 0.0f, -1.0f, 0.0f},
                {-1.0f, true, 5.0f, 0.0f, 1.0f}};
  for (const Pedal& p : pedals) {
    SCOPED_TRACE(p.a);
    auto d = carDesc();
    NxVehicle* car = make(*d);
    car->getActor()->setLinearVelocity(NxVec3(p.forward, 0, 0));
    car->control(0.0f, true, p.a, true, false, p.reverse);
    EXPECT_EQ(car->getAcceleratePedal(), p.accelerate);
    EXPECT_EQ(car->getBrakePedal(), p.brake);
  }
}

TEST_F(VehicleWorld, SplitsTheDriveTorqueAndBrakesByTheWheelsFactors) {
  auto d = carDesc(false);
  // Raised by 1 m, far more than the 0.11 m the wheel can reach, so it stays in the air once the
  // car has settled.
  d->carWheels[3]->position.y = 1.0f;  // this driven wheel never reaches the ground
  d->carWheels[3]->maxBrakeForce = 10.0f;
  NxVehicle* v = make(*d);
  ASSERT_NE(v, nullptr);
  run(v, 1.0f, 0.0f, 0.0f);
  ASSERT_TRUE(v->getWheel(2)->hasGroundContact());
  ASSERT_FALSE(v->getWheel(3)->hasGroundContact());

  v->control(0.0f, true, 1.0f, true, false);
  v->updateVehicle(kDt);
  // A = motor force x pedal = 2; per wheel 2 / 4; one driven wheel in the
  // air loses half of it; the one touching gets the rest.
  const float a = 2.0f;
  // With a = 2 this is 0.5 - 0.25 = 0.25.
  EXPECT_NEAR(v->getWheel(2)->getWheelShape()->getMotorTorque(), a / 4 - a / 4 * 0.5f, 1e-6f);
  EXPECT_EQ(v->getWheel(0)->getWheelShape()->getMotorTorque(), 0.0f) << "not driven";

  // Without the reverse argument a full negative pedal is a full brake. The expected torque is 500
  // times the wheel's maxBrakeForce of 10; the handbrake, applied below with the pedal at zero,
  // gives 1000 times.
  v->control(0.0f, true, -1.0f, true, false);
  v->updateVehicle(kDt);
  EXPECT_NEAR(v->getWheel(3)->getWheelShape()->getBrakeTorque(), 5000.0f, 1e-3f);
  v->control(0.0f, true, 0.0f, true, true);
  v->updateVehicle(kDt);
  EXPECT_NEAR(v->getWheel(3)->getWheelShape()->getBrakeTorque(), 10000.0f, 1e-3f);
  EXPECT_EQ(v->getWheel(0)->getWheelShape()->getBrakeTorque(), 0.0f) << "front wheels ignore the handbrake";
}

TEST_F(VehicleWorld, DrivesShiftsUpBrakesAndTurnsOnItsGeometry) {
  NxVehicle* v = make(*carDesc());
  ASSERT_NE(v, nullptr);
  // Lets the car fall and settle on its wheels before any throttle, so the drive starts with grip.
  run(v, 0.5f, 0.0f, 0.0f);
  CaptureStdout();
  run(v, 4.0f, 0.0f, 1.0f);
  const std::string shifts = GetCapturedStdout();
  EXPECT_GT(forwardSpeed(v), 2.0f);
  EXPECT_GE(v->getGear(), 2) << shifts;
  EXPECT_NE(shifts.find("Changing gear from 1 to 2\n"), std::string::npos);
  EXPECT_GE(v->getMotor()->getRpm(), motor.minRpm);
  EXPECT_NEAR(v->getLocalVelocity().z, 0.0f, 0.1f);

  // Full brake: the car stops.
  CaptureStdout();
  // Reverse is not allowed here, so the negative pedal keeps braking at standstill instead of
  // driving the car backwards.
  run(v, 3.0f, 0.0f, -1.0f);
  GetCapturedStdout();
  EXPECT_LT(std::abs(forwardSpeed(v)), 0.05f);

  // Handbrake locks the rear wheels.
  run(v, 0.2f, 0.0f, 0.0f, true);
  EXPECT_EQ(v->getWheel(2)->getWheelShape()->getAxleSpeed(), 0.0f);
  EXPECT_EQ(v->getWheel(3)->getWheelShape()->getAxleSpeed(), 0.0f);

  // At low speed the car turns about the point its steering geometry gives:
  // radius (steer x - turn x) / tan(max angle) from the turn point.
  CaptureStdout();
  // The slight throttle keeps the car slow, so tyre slip hardly widens the turn.
  run(v, 2.0f, 1.0f, 0.05f);
  GetCapturedStdout();
  const float speed = v->getActor()->getLinearVelocity().magnitude();
  const float yaw = std::abs(v->getActor()->getAngularVelocity().y);
  // Fatal on purpose: for a car that barely moves, speed / yaw would be meaningless.
  ASSERT_GT(speed, 0.2f);
  // For motion around a point, speed is yaw rate times radius, so speed / yaw gives the radius.
  // The geometry gives 0.6 / tan(30 degrees) = 1.04 m at the turn point. The body's middle, 0.3 m
  // ahead, runs on a circle of about 1.08 m, well inside the 30 percent allowed.
  const float expected = 0.6f / std::tan(30.0f * 0.01745329238474369f);
  EXPECT_NEAR(speed / yaw, expected, expected * 0.3f) << "speed " << speed;
}

TEST_F(VehicleWorld, ResetStandsTheCarOnTheGroundKeepingItsHeading) {
  NxVehicle* v = make(*carDesc());
  ASSERT_NE(v, nullptr);
  NxQuat q;
  q.fromAngleAxis(40.0f, NxVec3(0, 1, 0));
  NxQuat roll;
  roll.fromAngleAxis(180.0f, NxVec3(1, 0, 0));
  v->getActor()->setGlobalPosition(NxVec3(3, 2, 1));
  // The roll is applied first, about the car's own x, so it turns the car over without changing
  // the 40 degree heading.
  v->getActor()->setGlobalOrientationQuat(q * roll);  // on its roof
  v->getActor()->setLinearVelocity(NxVec3(1, 2, 3));
  // The ray goes down from the car's position for up to 10 units. It meets the ground at y = 0,
  // and the offset then puts the car at y = 0.2 with x unchanged.
  v->resetOnGround(NxVec3(0, 0.2f, 0), 10.0f, nullptr, 0xFFFFFFFFu, NxVec3(0, -1, 0), NxVec3(0, 0, 0));
  const NxMat34 pose = v->getGlobalPose();
  EXPECT_NEAR(pose.t.x, 3.0f, 1e-4f);
  EXPECT_NEAR(pose.t.y, 0.2f, 1e-4f);
  EXPECT_NEAR(pose.M.getColumn(1).y, 1.0f, 1e-4f) << "upright";
  const NxVec3 x = pose.M.getColumn(0);
  // A positive turn about y carries the x axis towards -z, so z is negated to get +40 degrees
  // back.
  EXPECT_NEAR(std::atan2(-x.z, x.x), 40.0f * 0.01745329238474369f, 1e-3f) << "heading kept";
  EXPECT_EQ(v->getActor()->getLinearVelocity().magnitude(), 0.0f);
  run(v, 1.0f, 0.0f, 0.0f);
  for (NxU32 i = 0; i < 4; ++i) EXPECT_TRUE(v->getWheel(i)->hasGroundContact());
  EXPECT_EQ(v->getMostTouchedActor(), ground);

  // A ray that starts above the body passes over the car's own shapes.
  v->getActor()->setGlobalPosition(NxVec3(3, 2, 1));
  v->resetOnGround(NxVec3(0, 0.2f, 0), 10.0f, nullptr, 0xFFFFFFFFu, NxVec3(0, -1, 0), NxVec3(0, 0.5f, 0));
  EXPECT_NEAR(v->getGlobalPose().t.y, 0.2f, 1e-4f) << "on the ground, not on its own roof";

  // Nothing below: it is still levelled and stopped, and moved by the offset.
  v->resetOnGround(NxVec3(0, 1, 0), 0.01f, nullptr, 0xFFFFFFFFu, NxVec3(0, -1, 0), NxVec3(0, 0, 0));
  EXPECT_GT(v->getGlobalPose().t.y, 1.0f);
}

// Runs the same input twice, each in a new scene, and compares with exact equality: a tolerance
// would hide small differences, such as state left over from the first run.
TEST_F(VehicleWorld, TheSameDrivingGivesTheSameRunEveryTime) {
  auto drive = [&]() {
    NxSceneDesc sd;
    sd.gravity = NxVec3(0, -9.81f, 0);
    NxScene* own = sdk->createScene(sd);
    NxPlaneShapeDesc p;
    NxActorDesc a;
    a.shapes.push_back(&p);
    own->createActor(a);
    auto d = carDesc();
    std::unique_ptr<NxVehicle> v(NxVehicle::createVehicle(own, d.get()));
    CaptureStdout();
    for (int i = 0; i < 240; ++i) {
      // The steering swings through almost two full periods (240 x 0.05 = 12 radians), with
      // throttle up to step 199, then the brake, and the handbrake as well from step 221, so that
      // many paths are covered.
      v->control(std::sin(float(i) * 0.05f), true, i < 200 ? 0.3f : -1.0f, true, i > 220);
      v->updateVehicle(kDt);
      own->simulate(kDt);
      own->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    GetCapturedStdout();
    const NxMat34 pose = v->getGlobalPose();
    // The vehicle has to go before the scene that holds its actor and materials; the pose was
    // copied out beforehand.
    v.reset();
    sdk->releaseScene(*own);
    return pose;
  };
  const NxMat34 first = drive(), second = drive();
  // Two cars that never moved would compare equal as well, so this keeps the comparison
  // meaningful.
  EXPECT_GT(first.t.magnitude(), 0.5f) << "it went somewhere";
  EXPECT_EQ(first.t.x, second.t.x);
  EXPECT_EQ(first.t.z, second.t.z);
  EXPECT_EQ(first.M.m[0][0], second.M.m[0][0]);
}

TEST_F(VehicleWorld, RegistryUpdatesEveryVehicleAndForgetsRemovedOnes) {
  auto d = carDesc(false);
  auto childDesc = carDesc(false);
  childDesc->position = NxVec3(3, 0.2f, 0);
  // children holds plain pointers, so both child descriptions must outlive the creation call. The
  // broken one has index 1, the number in the warning; it is skipped, and neither the parent nor
  // the other child is lost.
  d->children.push_back(childDesc.get());
  auto broken = carDesc(false);
  broken->mass = -1.0f;
  d->children.push_back(broken.get());
  CaptureStdout();
  CaptureStderr();
  NxVehicle* v = NxVehicle::createVehicleWithChildren(scene, d.get());
  EXPECT_EQ(GetCapturedStderr(), "Warning, child 1 could not be created\n");
  EXPECT_EQ(GetCapturedStdout(), "Vehicle Desc not valid!!\n");
  ASSERT_NE(v, nullptr);
  vehicles.emplace_back(v);
  ASSERT_EQ(v->getChildren().size(), 1u);
  NxVehicle* child = v->getChildren()[0];
  // The child gets an owner of its own here, separate from its parent's.
  vehicles.emplace_back(child);
  EXPECT_TRUE(VehicleRegistry::isVehicle(v));
  EXPECT_TRUE(VehicleRegistry::isVehicle(child));
  EXPECT_EQ(VehicleRegistry::getActiveVehicle(), v);

  run(v, 0.5f, 0.0f, 0.0f);
  // control() only records the input; the torques checked below come from updateAll(), which has
  // to reach both cars. The child was not updated during run(), so its torque can only come from
  // this call.
  v->control(0.0f, true, 1.0f, true, false);
  child->control(0.0f, true, 1.0f, true, false);
  VehicleRegistry::updateAll(kDt);
  EXPECT_GT(v->getWheel(2)->getWheelShape()->getMotorTorque(), 0.0f);
  EXPECT_GT(child->getWheel(2)->getWheelShape()->getMotorTorque(), 0.0f);

  // Takes the car off the list without destroying it; the fixture still owns it. A second removal
  // is harmless and only prints a message.
  VehicleRegistry::remove(v);
  VehicleRegistry::remove(child);
  EXPECT_FALSE(VehicleRegistry::isVehicle(v));
  EXPECT_EQ(VehicleRegistry::getActiveVehicle(), nullptr) << "no pointer to a removed vehicle";
  CaptureStdout();
  VehicleRegistry::remove(v);
  EXPECT_EQ(GetCapturedStdout(), "Vehicle not in List\n");
}

// A car that rolls backwards in a forward gear, with the throttle held: the
// demo car's motor and gears (its torque falls to nothing at 6000 rpm) under
// the game's three-fold gravity. Pushed back fast on level ground, or rolled
// back down a slope before the throttle comes, it must stop and drive
// forward; a box that shifts up on the backward speed leaves the motor
// beyond its curve, without any pull, and the car rolls on backwards.
TEST_F(VehicleWorld, ACarRollingBackInAForwardGearKeepsThePullOfItsMotor) {
  // Starts from an empty description, since inserting into the fixture's curve would mix in its
  // old points.
  motor = NxVehicleMotorDesc();
  motor.torqueCurve.insert(1000.0f, 0.24f);
  motor.torqueCurve.insert(3000.0f, 0.3f);
  motor.torqueCurve.insert(5000.0f, 0.24f);
  motor.torqueCurve.insert(6000.0f, 0.0f);
  motor.minRpm = 1000.0f, motor.maxRpm = 6000.0f;
  motor.minRpmToGearDown = 2500.0f, motor.maxRpmToGearUp = 5000.0f;
  gears.nbForwardGears = 4;
  gears.forwardGearRatios[0] = 3.0f, gears.forwardGearRatios[1] = 2.2f;
  gears.forwardGearRatios[2] = 1.6f, gears.forwardGearRatios[3] = 1.2f;
  struct Case {
    const char* what;
    float slopeDegrees;
    float pushedBack;     // backward speed at the start
    float rollingBefore;  // seconds without throttle first
  };
  const Case cases[] = {
      {"pushed back at 10 units a second on level ground", 0.0f, 10.0f, 0.0f},
      {"rolled back down an 8 degree slope for a second", 8.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NxSceneDesc sd;
    sd.gravity = NxVec3(0, -29.8f, 0);
    NxScene* own = sdk->createScene(sd);
    const float a = c.slopeDegrees * 0.01745329238474369f;
    NxPlaneShapeDesc plane;
    // The ground rises towards +x, the way the car faces. At 8 degrees the normal is about
    // (-0.139, 0.990, 0); at 0 it is the level plane again.
    plane.normal = NxVec3(-std::sin(a), std::cos(a), 0);
    NxActorDesc groundDesc;
    groundDesc.shapes.push_back(&plane);
    own->createActor(groundDesc);
    auto d = carDesc();
    d->differentialRatio = 4.0f;
    // Dividing by the cosine keeps the distance at right angles to the slope at 0.2, as on level
    // ground: (0, h, 0) along the normal gives h x cos(a).
    d->position = NxVec3(0, 0.2f / std::cos(a), 0);
    std::unique_ptr<NxVehicle> v(NxVehicle::createVehicle(own, d.get()));
    ASSERT_NE(v, nullptr);
    NxQuat uphill;
    uphill.fromAngleAxis(c.slopeDegrees, NxVec3(0, 0, 1));
    v->getActor()->setGlobalOrientationQuat(uphill);
    v->getActor()->setLinearVelocity(uphill.rot(NxVec3(-c.pushedBack, 0, 0)));
    // Lets the driven wheels start rolling with the ground instead of skidding: -10 / 0.06 = -167
    // radians a second, about 1590 rpm. Through first gear and differential (3 x 4) that would be
    // some 19000 rpm, and even fourth gear gives over 7600, beyond the end of the curve.
    for (NxU32 i = 2; i < 4; ++i) v->getWheel(i)->getWheelShape()->setAxleSpeed(-c.pushedBack / 0.06f);
    CaptureStdout();
    float slowest = 0.0f;
    int highestGearBackwards = 1;
    for (int i = 0; i < int(std::lround(5.0f / kDt)); ++i) {
      v->control(0.0f, true, float(i) * kDt < c.rollingBefore ? 0.0f : 1.0f, true, false);
      v->updateVehicle(kDt);
      own->simulate(kDt);
      own->fetchResults(NX_RIGID_BODY_FINISHED, true);
      slowest = std::min(slowest, forwardSpeed(v.get()));
      // Gears count only while the car clearly rolls back; the normal shifts up once it drives
      // forward must not spoil the check.
      if (forwardSpeed(v.get()) < -0.5f) highestGearBackwards = std::max(highestGearBackwards, v->getGear());
    }
    const std::string shifts = GetCapturedStdout();
    // Without real backward motion the gear check below would pass on its starting value of 1.
    EXPECT_LT(slowest, -0.5f) << "it did roll back";
    EXPECT_GT(forwardSpeed(v.get()), 1.0f) << "it drives forward again";
    EXPECT_EQ(highestGearBackwards, 1) << shifts;
    v.reset();
    sdk->releaseScene(*own);
  }

  // Driving backwards by the automatic reverse (first gear, negative pedal)
  // is the motor's own way: its rpm follows the wheels as forwards.
  NxVehicle* v = make(*carDesc());
  ASSERT_NE(v, nullptr);
  CaptureStdout();
  for (int i = 0; i < int(std::lround(2.0f / kDt)); ++i) {
    v->control(0.0f, true, -1.0f, true, false, true);
    v->updateVehicle(kDt);
    scene->simulate(kDt);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  GetCapturedStdout();
  EXPECT_LT(forwardSpeed(v), -1.0f);
  // First gear ratio times differential, so the motor should turn six times as fast as the wheels.
  // The average has to come out positive although the car goes backwards: a negative one would
  // make the tolerance negative and fail the check.
  const float wheels = v->getAverageDrivenWheelRpm() * 3.0f * 2.0f;
  EXPECT_NEAR(v->getMotor()->getRpm(), wheels, wheels * 0.05f);
}

}  // namespace
