// Cameras in a physics scene: the camera body reaches a pushed target in one
// step and stops, a wall between the followed point and a third-person eye
// pulls the distance in, and "PHYSX" focus measures the distance to a wall.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/XMLNode.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/CameraPhysXObjekt.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/scene/CameraKinds.h"
#include "tests/support/Released.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::Ref;
using testsupport::Released;

using testsupport::parse;

// Steps a physics scene by hand and checks what cameras and their body make of it. A body is
// pushed with moveTo, run() simulates, and updatePhysXActors brings the result back into the
// body's position, so the three belong in that order. Obstacles are static spheres, which the
// third-person distance and the focus measurement then find. The engine is a single shared
// instance, so its scenes are released before and after each test.
class CameraPhysics : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = PhysXEngine::getInstance();
    engine->releaseScenes();
    // With no gravitation along Y a body moves only when pushed, which the position checks rely
    // on.
    engine->loadScenes(parse(LR"(<PHYSX ACTIVE_SCENE="S"><SCENE NAME="S"><GRAVITATION Y="0"/></SCENE></PHYSX>)"));
    ASSERT_NE(engine->getActiveScene(), nullptr);
  }
  void TearDown() override {
    // The real step is static and would outlive the test; the body test starts by expecting that
    // none is set.
    CameraPhysXObjekt::setRealStep(0.0);
    engine->releaseScenes();
  }
  NxScene& nx() { return *engine->getActiveScene()->getNxScene(); }
  void run(int steps) {
    for (int i = 0; i < steps; ++i) {
      nx().simulate(1.0f / 60.0f);
      // Waits for the step to finish, so that positions and velocities can be read right after
      // run().
      nx().fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
  }
  // A static sphere of radius 0.5 whose surface lies `distance` from `from`
  // along `direction` (unit length).
  void wall(const D3DXVECTOR3& from, const D3DXVECTOR3& direction, float distance) {
    NxSphereShapeDesc sphere;
    sphere.radius = 0.5f;
    NxActorDesc actor;
    actor.shapes.push_back(&sphere);
    // The centre lies one radius beyond the surface: for a distance of 7 it is at 7.5 along the
    // direction, and the near side is at 7. An actor without a body description is static.
    const D3DXVECTOR3 c = from + direction * (distance + 0.5f);
    actor.globalPose.t = NxVec3(c.x, c.y, c.z);
    ASSERT_NE(nx().createActor(actor), nullptr);
  }
  PhysXEngine* engine = nullptr;
};

TEST_F(CameraPhysics, BodyReachesThePushedTargetInOneStepAndStops) {
  CameraPhysXObjekt body(parse(L"<OBJEKT NAME=\"CAMBODY\" TYPE=\"CAMERA_PHYSX\"/>"), nullptr);
  body.loadPhysXDescription(
      parse(LR"(<BASE_DATA><PHYSX_SHAPE_PARAM TYPE="SPHERE"/><PHYSX_ACTOR_DESC DENSITY="1"/></BASE_DATA>)"));
  ASSERT_TRUE(body.createPhysX());
  ASSERT_NE(body.getFirstPhysXActor(), nullptr);

  body.moveTo(D3DXVECTOR3(1, 0, 0), 0.0);  // no real step yet: not pushed
  run(1);
  body.updatePhysXActors(true);
  EXPECT_NEAR(body.getPosition().x, 0.0f, 1e-4f);

  // Has to match the step run() simulates: covering 1 unit in 1/60 s takes 60 units per second.
  CameraPhysXObjekt::setRealStep(1.0 / 60.0);
  body.moveTo(D3DXVECTOR3(1, 0, 0), 0.0);
  run(1);
  body.updatePhysXActors(true);
  EXPECT_NEAR(body.getPosition().x, 1.0f, 1e-3f);
  const NxVec3 v = body.getFirstPhysXActor()->getLinearVelocity();
  EXPECT_EQ(v, NxVec3(0, 0, 0)) << "one push lasts one step";
  // A velocity of 60 left over from the push would carry the body 10 units further in these ten
  // steps.
  run(10);
  body.updatePhysXActors(true);
  EXPECT_NEAR(body.getPosition().x, 1.0f, 1e-3f);

  // A camera switched on with the body moves the body to its eye.
  Ref<Camera> ego(createCamera(parse(L"<CAMERA TYPE=\"EGO\"><POSITION_EYE X=\"1\" Y=\"3\" Z=\"0\"/></CAMERA>")));
  ego->setPhysXScene(engine->getActiveScene());
  ego->setPhysXObjekt(&body);
  // Comes after the scene and the body are set, as switching on is what moves the body. Its x is
  // already 1, so only y shows the move to the eye at (1, 3, 0).
  ego->setPhysXEnabled(true);
  run(1);
  body.updatePhysXActors(true);
  EXPECT_NEAR(body.getPosition().y, 3.0f, 1e-3f);
  ego->setPhysXObjekt(nullptr);
  body.releasePhysX();
}

TEST_F(CameraPhysics, WallBehindTheFollowedPointPullsTheThirdPersonEyeIn) {
  Ref<Camera> camera(createCamera(parse(L"<CAMERA TYPE=\"THIRDPERSON\" DIST=\"10\" DIST_CHANGE_SPEED=\"1 100\"/>")));
  auto* third = static_cast<ThirdPersonCamera*>(camera.get());
  AttachPoint point(L"P");
  third->attachToAttachPoint(&point);
  third->update(0.1);
  // The followed point is at the origin, so this runs from it to the eye; wall() needs it at unit
  // length.
  D3DXVECTOR3 direction = third->calcEyePosition() - D3DXVECTOR3(0, 0, 0);
  ASSERT_GT(D3DXVec3Length(&direction), 1.0f);
  D3DXVec3Normalize(&direction, &direction);

  third->setPhysXScene(engine->getActiveScene());
  third->update(0.1);
  EXPECT_DOUBLE_EQ(third->getTargetDistance(), 10.0) << "nothing in the way";

  wall(D3DXVECTOR3(0, 0, 0), direction, 7.0f);
  third->update(0.1);
  EXPECT_NEAR(third->getTargetDistance(), 7.0, 1e-3);
  third->update(0.1);  // the eye moves towards the new target on the next step
  EXPECT_LT(third->getCurrentDistance(), 10.0);
  // The point is declared after the camera and destroyed before it, so the camera lets go of it
  // here.
  third->attachToAttachPoint(nullptr);
}

TEST_F(CameraPhysics, PhysicsFocusMeasuresTheDistanceToTheWall) {
  Ref<Camera> camera(
      createCamera(parse(L"<CAMERA TYPE=\"LOOKAT\" ZNEAR=\"0.1\" ZFAR=\"100\"><POSITION_EYE X=\"0\" Y=\"0\" Z=\"-1\"/>"
                         L"<FOCAL_PARAMS FOCAL_RINGS=\"0\" CALC_TYPE=\"PHYSX\" CALC_FOCAL_DIST=\"1\"/></CAMERA>")));
  EXPECT_FALSE(camera->isFocalDistanceCalculated()) << "no physics scene yet";
  camera->setPhysXScene(engine->getActiveScene());
  EXPECT_TRUE(camera->isFocalDistanceCalculated());
  camera->calcFocalDistance();
  EXPECT_FLOAT_EQ(camera->getFocalTarget(), 100.0f) << "nothing hit: the far plane";

  // The eye is at z = -1, so the near side of the sphere is at z = 5; the expected 6 is counted
  // from the eye, not from the origin.
  wall(camera->calcEyePosition(), D3DXVECTOR3(0, 0, 1), 6.0f);
  camera->calcFocalDistance();
  EXPECT_GT(camera->getFocalHits(), 0u);
  EXPECT_NEAR(camera->getFocalTarget(), 6.0f, 1e-3f);
}

}  // namespace
