// The update tick of eight cars on a flat ground: controls, vehicle update
// and one physics step; once with bare vehicles, once with eight demo car
// objects (each also following its body, posing its wheels and picking its
// tyre data), and as a race on the demo test track: 8, 32 and 100 demo cars
// under computer drivers with lap counting, every tick of the game's update.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarCommand.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "tests/support/DemoRace.h"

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

class BenchCamera : public Camera {
 public:
  BenchCamera() : Camera(L"BENCH_CAMERA") {}
  Camera* clone() const override { return new BenchCamera(*this); }
  void setEyePosition(const D3DXVECTOR3&) override {}
};

XMLNode readDemo(const char* relative) {
  std::ifstream in(std::filesystem::path(TOLVO_SOURCE_DIR) / "data" / "data" / relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  XMLNode node;
  node.load(std::wstring(bytes.begin(), bytes.end()), 1);
  return node;
}

void BM_EightDemoCarsTick(benchmark::State& state) {
  MeshObjekt::registerKind();
  CarObjekt::registerKind();
  PhysXEngine* engine = PhysXEngine::getInstance();
  engine->releaseScenes();
  engine->loadScenes(readDemo("physik/demo_physx.cfg"));
  PhysXScene* scene = engine->getActiveScene();
  if (!scene) {
    state.SkipWithError("no demo physics scene");
    return;
  }
  NxScene& nx = *scene->getNxScene();
  NxPlaneShapeDesc plane;
  const PhysXCollsionGroup* group = findGroupByName(scene->getCollisionGroups(), L"STATISCHE_OBJEKTE_CG");
  plane.group = group->getGroupNumber();
  plane.groupsMask = group->getGroupsMask();
  NxActorDesc ground;
  ground.shapes.push_back(&plane);
  nx.createActor(ground);

  XMLNode file = readDemo("objekte/demo_auto.cfg");
  XMLNode& car = *file.getChild(L"OBJEKT");
  std::vector<CarObjekt*> cars;
  for (int c = 0; c < 8; ++c) {
    XMLNode* position = car.getChild(L"BASE_DATA")->getChild(L"POSITION");
    position->getAttribute(L"X")->setValue(std::to_wstring(float(c % 4) * 3.0f));
    position->getAttribute(L"Z")->setValue(std::to_wstring(float(c / 4) * 3.0f));
    auto* object = dynamic_cast<CarObjekt*>(createObjekt(car, nullptr));
    if (!object || !object->createVehicle(nullptr)) {
      state.SkipWithError("the demo car cannot be built");
      return;
    }
    cars.push_back(object);
  }
  BenchCamera camera;
  const float dt = 1.0f / 60.0f;
  CarObjekt::setFrameStep(dt);
  CarCommand command;
  command.steering = 0.5f;
  command.throttle = 0.2f;
  for (auto _ : state) {
    for (CarObjekt* c : cars) {
      c->update(camera, true);
      c->drive(command);
    }
    VehicleRegistry::updateAll(dt);
    nx.simulate(dt);
    nx.fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  for (CarObjekt* c : cars) c->release();
  engine->releaseScenes();
}
BENCHMARK(BM_EightDemoCarsTick)->Unit(benchmark::kMicrosecond);

// The race runs from the grid for a few seconds first, so the cars are
// spread out at speed when the measuring starts, and then for ten seconds
// more (a fixed number of ticks, so every run measures the same part of
// the race); nobody finishes. With 8, 32 and 100 cars: the time of a tick
// per car ("per_car") should not grow with the field.
void BM_RaceTick(benchmark::State& state) {
  const int cars = static_cast<int>(state.range(0));
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  {
    LogSilence quiet;
    testsupport::DemoRace race(cars, 1000000, 21);
    if (!race.ok()) {
      state.SkipWithError(race.error().c_str());
    } else {
      while (race.time() < 5.0) race.tick();
      for (auto _ : state) race.tick();
      int laps = 0;
      for (int c = 0; c < cars; ++c) laps += race.record(c).maxLap;
      state.counters["race_s"] = race.time();
      state.counters["laps"] = laps;
      state.counters["per_car"] = benchmark::Counter(static_cast<double>(state.iterations()) * cars,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
  }
  std::filesystem::current_path(saved);
}
BENCHMARK(BM_RaceTick)->Arg(8)->Arg(32)->Arg(100)->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
