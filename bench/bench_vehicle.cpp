// The update tick of eight cars on a flat ground: controls, vehicle update
// and one physics step.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/physics/NxVehicle.h"

namespace {

using namespace Trov;

void BM_EightCarsTick(benchmark::State& state) {
  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  NxSceneDesc sd;
  sd.gravity = NxVec3(0, -9.81f, 0);
  NxScene* scene = sdk->createScene(sd);
  NxPlaneShapeDesc plane;
  NxActorDesc ground;
  ground.shapes.push_back(&plane);
  scene->createActor(ground);

  NxBoxShapeDesc chassis;
  chassis.dimensions = NxVec3(0.4f, 0.05f, 0.2f);
  NxVehicleMotorDesc motor;
  motor.torqueCurve.insert(1000.0f, 0.8f);
  motor.torqueCurve.insert(3000.0f, 1.0f);
  motor.torqueCurve.insert(6000.0f, 0.6f);
  NxVehicleGearDesc gears;
  gears.nbForwardGears = 3;
  gears.forwardGearRatios[0] = 3.0f, gears.forwardGearRatios[1] = 2.0f, gears.forwardGearRatios[2] = 1.4f;
  std::vector<std::unique_ptr<NxVehicle>> cars;
  for (int c = 0; c < 8; ++c) {
    NxVehicleDesc d;
    d.carShapes.push_back(&chassis);
    d.mass = 2.0f;
    d.position = NxVec3(float(c % 4) * 3.0f, 0.2f, float(c / 4) * 3.0f);
    d.maxSteeringAngle = 30.0f;
    d.steerPoint = NxVec3(0.3f, 0, 0);
    d.turnPoint = NxVec3(-0.3f, 0, 0);
    d.differentialRatio = 2.0f;
    d.motorDesc = &motor, d.gearDesc = &gears;
    const NxVec3 places[4] = {{0.3f, 0, 0.2f}, {0.3f, 0, -0.2f}, {-0.3f, 0, 0.2f}, {-0.3f, 0, -0.2f}};
    for (int i = 0; i < 4; ++i) {
      auto w = std::make_unique<NxWheelDesc>();
      w->position = places[i];
      w->wheelRadius = 0.06f;
      w->wheelSuspension = 0.05f;
      w->springRestitution = 180.0f;
      w->springDamping = 9.0f;
      w->maxBrakeForce = 0.01f;
      w->inverseWheelMass = 10.0f;
      NxTireFunctionDesc tyre;
      tyre.extremumSlip = 0.2f, tyre.extremumValue = 1.0f, tyre.asymptoteSlip = 0.6f, tyre.asymptoteValue = 0.8f;
      tyre.stiffnessFactor = 10.0f;
      w->longitudalTireForceFunction = w->lateralTireForceFunction = tyre;
      w->wheelFlags = i < 2 ? NX_WF_STEERABLE_INPUT : NX_WF_ACCELERATED;
      d.carWheels.push_back(std::move(w));
    }
    cars.emplace_back(NxVehicle::createVehicle(scene, &d));
  }
  const float dt = 1.0f / 60.0f;
  for (auto _ : state) {
    for (auto& car : cars) {
      car->control(0.5f, true, 0.2f, true, false);
      car->updateVehicle(dt);
    }
    scene->simulate(dt);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  cars.clear();
  sdk->release();
}
BENCHMARK(BM_EightCarsTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
