// The step on the scene's own thread: simulate returns at once, fetchResults
// collects the step (or says it still runs), the results are those of a
// step on the caller's thread, calls between simulate and fetchResults see
// the stepped scene, and releases wait for a running step.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/platform/physx/PhysxTestSupport.h"
#include "tests/support/PhysicsStep.h"

namespace {

using physx_test::RecordingOutput;

using testsupport::kDt;
using testsupport::kG;

// Records the contact reports and the thread they arrive on.
struct ThreadLog : NxUserContactReport {
  void onContactNotify(NxContactPair& pair, NxU32 events) override {
    ++reports;
    eventSum += events;
    if (std::this_thread::get_id() != caller) ++offThread;
    if (pair.stream) points += NxU32(pair.stream->points.size());
  }
  std::thread::id caller = std::this_thread::get_id();
  int reports = 0, offThread = 0;
  NxU32 eventSum = 0, points = 0;
};

class StepThread : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &out);
    ASSERT_NE(sdk, nullptr);
    scene = makeScene();
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    if (sdk) sdk->release();
  }

  NxScene* makeScene() {
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -kG, 0);
    return sdk->createScene(desc);
  }

  // A ground, a car on four wheels driving into a stack of boxes, and
  // every pair reporting its contacts.
  static void buildCrash(NxScene& s) {
    NxPlaneShapeDesc plane;
    NxActorDesc ground;
    ground.shapes.push_back(&plane);
    s.createActor(ground);
    NxBoxShapeDesc chassis;
    chassis.dimensions = NxVec3(1.0f, 0.25f, 0.5f);
    NxWheelShapeDesc wheel[4];
    NxActorDesc car;
    car.shapes.push_back(&chassis);
    for (int i = 0; i < 4; ++i) {
      wheel[i].localPose.M.rotY(1.5707963f);
      wheel[i].localPose.t = NxVec3(i < 2 ? 0.8f : -0.8f, 0, i % 2 ? -0.5f : 0.5f);
      wheel[i].radius = 0.3f;
      wheel[i].suspensionTravel = 0.2f;
      wheel[i].suspension = NxSpringDesc(5000.0f, 400.0f, 0.0f);
      wheel[i].inverseWheelMass = 0.1f;
      wheel[i].motorTorque = i < 2 ? 0.0f : 60.0f;
      car.shapes.push_back(&wheel[i]);
    }
    NxBodyDesc body;
    body.mass = 50.0f;
    car.body = &body;
    car.globalPose.t = NxVec3(0, 0.6f, 0);
    s.createActor(car);
    for (int i = 0; i < 12; ++i) {
      NxBoxShapeDesc box;
      box.dimensions = NxVec3(0.25f, 0.25f, 0.25f);
      NxBodyDesc boxBody;
      NxActorDesc a;
      a.shapes.push_back(&box);
      a.body = &boxBody;
      a.density = 5.0f;
      a.globalPose.t = NxVec3(4.0f, 0.25f + 0.5f * NxReal(i / 3), -0.5f + 0.5f * NxReal(i % 3));
      s.createActor(a);
    }
    s.setActorGroupPairFlags(0, 0, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH);
  }

  // A heap of spheres whose steps take long enough to be caught running.
  static void buildHeap(NxScene& s, int count) {
    NxPlaneShapeDesc plane;
    NxActorDesc ground;
    ground.shapes.push_back(&plane);
    s.createActor(ground);
    for (int i = 0; i < count; ++i) {
      NxSphereShapeDesc sphere;
      sphere.radius = 0.3f;
      NxBodyDesc body;
      NxActorDesc a;
      a.shapes.push_back(&sphere);
      a.body = &body;
      a.density = 1.0f;
      a.globalPose.t = NxVec3(NxReal(i % 8) * 0.55f, 0.3f + NxReal(i / 64) * 0.55f, NxReal(i / 8 % 8) * 0.55f);
      s.createActor(a);
    }
  }

  // Every actor's pose and velocity, bit for bit.
  static std::vector<NxReal> state(NxScene& s) {
    std::vector<NxReal> all;
    for (NxU32 i = 0; i < s.getNbActors(); ++i) {
      NxActor& a = *s.getActors()[i];
      const NxMat34 pose = a.getGlobalPose();
      const NxVec3 v = a.getLinearVelocity(), w = a.getAngularVelocity();
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) all.push_back(pose.M.m[r][c]);
      all.insert(all.end(), {pose.t.x, pose.t.y, pose.t.z, v.x, v.y, v.z, w.x, w.y, w.z});
    }
    return all;
  }

  RecordingOutput out;
  NxPhysicsSDK* sdk = nullptr;
  NxScene* scene = nullptr;
};

TEST_F(StepThread, StepsOnTheSceneThreadGiveTheResultsOfStepsOnTheCaller) {
  // One scene is fetched at once (its step runs on the caller when the
  // scene's thread has not taken it up yet), the other only once its
  // thread has finished the step.
  NxScene* other = makeScene();
  ASSERT_NE(other, nullptr);
  buildCrash(*scene);
  buildCrash(*other);
  ThreadLog atOnce, later;
  scene->setUserContactReport(&atOnce);
  other->setUserContactReport(&later);
  for (int i = 0; i < 150; ++i) {
    scene->simulate(kDt);
    ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    other->simulate(kDt);
    while (!other->checkResults(NX_RIGID_BODY_FINISHED, false)) std::this_thread::yield();
    ASSERT_TRUE(other->fetchResults(NX_RIGID_BODY_FINISHED, false));
  }
  const std::vector<NxReal> a = state(*scene), b = state(*other);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(NxReal)), 0) << "the same poses, bit for bit";
  EXPECT_GT(scene->getActors()[1]->getGlobalPosition().x, 2.0f) << "the car drove";
  EXPECT_GT(atOnce.reports, 0);
  EXPECT_EQ(atOnce.reports, later.reports);
  EXPECT_EQ(atOnce.eventSum, later.eventSum);
  EXPECT_EQ(atOnce.points, later.points);
  EXPECT_EQ(atOnce.offThread + later.offThread, 0) << "reports come on the caller's thread";
}

TEST_F(StepThread, FetchWithoutBlockingIsFalseWhileTheStepRuns) {
  buildHeap(*scene, 192);
  EXPECT_FALSE(scene->checkResults(NX_RIGID_BODY_FINISHED, false)) << "nothing started";
  int caughtRunning = 0;
  for (int i = 0; i < 4; ++i) {
    scene->simulate(8 * kDt);  // eight steps
    EXPECT_FALSE(scene->isWritable()) << "from simulate until the fetch";
    if (!scene->fetchResults(NX_RIGID_BODY_FINISHED, false)) {
      ++caughtRunning;
      EXPECT_FALSE(scene->isWritable());
      EXPECT_TRUE(scene->checkResults(NX_RIGID_BODY_FINISHED, true)) << "block waits for the step";
      EXPECT_FALSE(scene->isWritable()) << "done, not fetched";
      EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, false));
    }
    EXPECT_TRUE(scene->isWritable());
    EXPECT_FALSE(scene->fetchResults(NX_RIGID_BODY_FINISHED, false)) << "fetched already";
  }
  EXPECT_GT(caughtRunning, 0) << "a step of this heap takes far longer than the call after simulate";
  EXPECT_EQ(scene->getNbSteps(), 32u);
  // A simulate with no whole step to run starts nothing.
  scene->simulate(kDt * 0.5f);
  EXPECT_TRUE(scene->isWritable());
  EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, false));
}

TEST_F(StepThread, CallsBetweenSimulateAndFetchSeeTheSteppedScene) {
  NxScene* reference = makeScene();
  ASSERT_NE(reference, nullptr);
  buildCrash(*scene);
  buildCrash(*reference);
  ThreadLog log, refLog;
  scene->setUserContactReport(&log);
  reference->setUserContactReport(&refLog);
  NxActor* car = scene->getActors()[1];
  NxActor* refCar = reference->getActors()[1];
  NxWheelShape* wheel = car->getShapes()[3]->isWheel();
  NxWheelShape* refWheel = refCar->getShapes()[3]->isWheel();
  ASSERT_NE(wheel, nullptr);
  for (int i = 0; i < 60; ++i) {
    reference->simulate(kDt);
    reference->fetchResults(NX_RIGID_BODY_FINISHED, true);
    // The same calls while the step may still run: each waits for it.
    scene->simulate(kDt);
    const NxMat34 pose = car->getGlobalPose();
    const NxMat34 refPose = refCar->getGlobalPose();
    ASSERT_EQ(std::memcmp(&pose, &refPose, sizeof pose), 0) << "tick " << i;
    ASSERT_EQ(wheel->getAxleSpeed(), refWheel->getAxleSpeed());
    ASSERT_EQ(scene->getNbSteps(), reference->getNbSteps());
    // A ray down onto the car meets its roof where the step left it.
    NxRaycastHit hit, refHit;
    const NxRay ray(pose.t + NxVec3(0, 5, 0), NxVec3(0, -1, 0));
    ASSERT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit) != nullptr,
              reference->raycastClosestShape(ray, NX_ALL_SHAPES, refHit) != nullptr);
    EXPECT_EQ(hit.distance, refHit.distance);
    // Writes land after the step, as they would after the fetch.
    if (i == 30) {
      car->addForce(NxVec3(0, 0, 5000.0f));
      refCar->addForce(NxVec3(0, 0, 5000.0f));
      wheel->setSteerAngle(0.3f);
      refWheel->setSteerAngle(0.3f);
    }
    EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, false)) << "the calls above waited for the step";
  }
  const std::vector<NxReal> a = state(*scene), b = state(*reference);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(NxReal)), 0);
  EXPECT_EQ(log.reports, refLog.reports);
  EXPECT_EQ(log.offThread, 0);
}

TEST_F(StepThread, ReleasesWhileAStepRunsWaitForIt) {
  buildHeap(*scene, 128);
  ThreadLog log;
  scene->setUserContactReport(&log);
  scene->setActorGroupPairFlags(0, 0, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH);
  scene->simulate(4 * kDt);
  // An actor, a shape of another and a material go while the step may run.
  NxActor* gone = scene->getActors()[5];
  scene->releaseActor(*gone);
  NxActor* shrunk = scene->getActors()[6];
  shrunk->releaseShape(*shrunk->getShapes()[0]);
  NxMaterialDesc m;
  NxMaterial* material = scene->createMaterial(m);
  ASSERT_NE(material, nullptr);
  scene->releaseMaterial(*material);
  EXPECT_EQ(scene->getNbActors(), 128u);
  EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
  EXPECT_GT(log.reports, 0);
  EXPECT_TRUE(out.codes.empty()) << "no call was refused";

  // The scene goes while its step runs; so does a second one with the SDK.
  scene->simulate(4 * kDt);
  sdk->releaseScene(*scene);
  scene = nullptr;
  EXPECT_EQ(sdk->getNbScenes(), 0u);
  NxScene* next = makeScene();
  ASSERT_NE(next, nullptr);
  buildHeap(*next, 64);
  next->simulate(4 * kDt);
  sdk->release();
  sdk = nullptr;
}

TEST_F(StepThread, AStepHandedOverIsTakenUpByTheSceneThreadAlsoAfterALongPause) {
  // Nobody waits for these steps: the scene's thread takes each one up by
  // itself, whether it was still looking for the next step (right after
  // the last one) or had gone to sleep (after a pause longer than it looks).
  buildCrash(*scene);
  const auto doneByItself = [this] {
    scene->simulate(kDt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!scene->checkResults(NX_RIGID_BODY_FINISHED, false)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return scene->fetchResults(NX_RIGID_BODY_FINISHED, false);
  };
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(2), std::chrono::milliseconds(600),
                           std::chrono::milliseconds(0)}) {
    std::this_thread::sleep_for(pause);
    ASSERT_TRUE(doneByItself()) << "after a pause of " << pause.count() << " ms";
  }
  EXPECT_EQ(scene->getNbSteps(), 4u);
}

}  // namespace
