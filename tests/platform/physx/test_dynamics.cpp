// Rigid bodies against the laws they must follow: free fall, rest on
// planes, boxes and meshes, sliding friction, bouncing, group filtering,
// ray casts, contact reports and the step protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/platform/physx/PhysxTestSupport.h"
#include "tests/support/PhysicsStep.h"

namespace {

using physx_test::RecordingOutput;

using testsupport::kDt;
using testsupport::kG;

// Each test gets a new SDK and one scene with gravity along -y. The helpers build descriptors on
// the stack and return actors owned by the scene, so tests do not delete them.
class PhysxWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &out);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -kG, 0);
    scene = sdk->createScene(desc);
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, so the pointer may still be null here.
    if (sdk) sdk->release();
  }

  // Advances the scene by whole steps, one simulate call for each, so a long run never meets the
  // limit on steps per call. Rounding matters: 1.0f / kDt may land just below 60, and plain
  // truncation would then lose a step.
  void run(float seconds) {
    const int steps = int(std::lround(seconds / kDt));
    for (int i = 0; i < steps; ++i) {
      scene->simulate(kDt);
      scene->flushStream();
      // Waits for the step to finish. Contact reports are delivered inside this call, so a log is
      // complete once run returns.
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
  }

  // Without a body the actor is static. d is the plane's distance along its normal, which the
  // tests use as the height of the floor.
  NxActor* plane(float y = 0.0f, NxMaterialIndex material = 0) {
    NxPlaneShapeDesc p;
    p.d = y;
    p.materialIndex = material;
    NxActorDesc a;
    a.shapes.push_back(&p);
    return scene->createActor(a);
  }

  // half holds half extents, so {0.5, 0.5, 0.5} is a unit cube, of mass 10 at the density used
  // here. Static and dynamic boxes differ only in whether a body and a density are set.
  NxActor* box(const NxVec3& pos, const NxVec3& half, bool dynamic, NxMaterialIndex material = 0,
               NxCollisionGroup group = 0) {
    NxBoxShapeDesc s;
    s.dimensions = half;
    s.materialIndex = material;
    s.group = group;
    // Declared outside the condition because the actor descriptor keeps its address until
    // createActor has run.
    NxBodyDesc body;
    NxActorDesc a;
    a.shapes.push_back(&s);
    a.globalPose.t = pos;
    if (dynamic) a.body = &body, a.density = 10.0f;
    return scene->createActor(a);
  }

  // The sphere is always dynamic. Angular damping is zero so that damping does not take away its
  // spin.
  NxActor* sphere(const NxVec3& pos, float radius, NxMaterialIndex material = 0) {
    NxSphereShapeDesc s;
    s.radius = radius;
    s.materialIndex = material;
    NxBodyDesc body;
    body.angularDamping = 0.0f;
    NxActorDesc a;
    a.shapes.push_back(&s);
    a.globalPose.t = pos;
    a.body = &body;
    a.density = 10.0f;
    return scene->createActor(a);
  }

  // Uses one friction value for both rest and sliding. On failure the test is marked failed and
  // index 0, the default material, is returned; a fatal ASSERT cannot be used in a function that
  // returns a value.
  NxMaterialIndex material(float friction, float restitution) {
    NxMaterialDesc m;
    m.staticFriction = m.dynamicFriction = friction;
    m.restitution = restitution;
    NxMaterial* mat = scene->createMaterial(m);
    EXPECT_NE(mat, nullptr);
    return mat ? mat->getMaterialIndex() : 0;
  }

  RecordingOutput out;
  NxPhysicsSDK* sdk = nullptr;
  NxScene* scene = nullptr;
};

TEST_F(PhysxWorld, BodyFallsAsGravitySays) {
  NxActor* a = box({0, 100, 0}, {0.5f, 0.5f, 0.5f}, true);
  ASSERT_NE(a, nullptr);
  run(1.0f);
  // Semi-implicit Euler over 60 steps: v = -g t exactly, the drop within
  // one step's error of g t^2 / 2.
  EXPECT_NEAR(a->getLinearVelocity().y, -kG * 1.0f, 0.01f);
  const float drop = 100.0f - a->getGlobalPosition().y;
  // Updating velocity before position makes the drop g/2 * (1 + 1/60) after 60 steps. That is
  // g/120 more than the exact law and well within the g/60 allowed.
  EXPECT_NEAR(drop, 0.5f * kG, kG * kDt);
  EXPECT_NEAR(a->getGlobalPosition().x, 0.0f, 1e-5f);

  a->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
  // Switching gravity off does not stop the body; without this it would go on falling at its last
  // speed.
  a->setLinearVelocity(NxVec3(0, 0, 0));
  const float y = a->getGlobalPosition().y;
  run(0.5f);
  EXPECT_NEAR(a->getGlobalPosition().y, y, 1e-4f) << "gravity switched off for this body";
}

TEST_F(PhysxWorld, BodiesComeToRestOnPlaneBoxAndMeshWithoutSinkingOrJitter) {
  plane();
  box({10, 0.5f, 0}, {1, 0.5f, 1}, false);  // static box, top at y = 1
  NxTriangleMesh* mesh = physx_test::makeGround(*sdk, 4, 8.0f, 2.0f);
  ASSERT_NE(mesh, nullptr);
  NxTriangleMeshShapeDesc ms;
  ms.meshData = mesh;
  NxActorDesc ground;
  ground.shapes.push_back(&ms);
  // The mesh has its surface at y = 2 and is moved ten units along -x, so the three supports lie
  // apart from each other.
  ground.globalPose.t = NxVec3(-10, 0, 0);
  ASSERT_NE(scene->createActor(ground), nullptr);

  struct Case {
    NxVec3 start;
    // Rest height is the surface plus the half height 0.25: 0 + 0.25, 1 + 0.25 and 2 + 0.25. The
    // third box covers z from -0.05 to 0.45, so it lies across the mesh's inner edge at z = 0.
    float restY;
  } cases[] = {{{0, 1.5f, 0}, 0.25f}, {{10, 2.0f, 0}, 1.25f}, {{-10.3f, 3.0f, 0.2f}, 2.25f}};
  std::vector<NxActor*> boxes;
  for (const Case& c : cases) boxes.push_back(box(c.start, {0.25f, 0.25f, 0.25f}, true));
  run(2.0f);
  // Positions after two seconds, compared one second later. A box that creeps slowly could still
  // pass the height check, but not this one.
  std::vector<NxVec3> at2;
  for (NxActor* b : boxes) at2.push_back(b->getGlobalPosition());
  run(1.0f);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    const NxVec3 p = boxes[i]->getGlobalPosition();
    EXPECT_NEAR(p.y, cases[i].restY, 0.02f) << "rests on the surface, not in it";
    EXPECT_LT(p.distance(at2[i]), 0.002f) << "no drift or jitter once at rest";
    EXPECT_LT(boxes[i]->getLinearVelocity().magnitude(), 0.01f);
  }
  // Sleeping needs a longer time at rest, so it is checked after three more seconds.
  run(3.0f);
  for (NxActor* b : boxes) EXPECT_TRUE(b->isSleeping());
}

TEST_F(PhysxWorld, BoxSlidesAsFarAsFrictionAllows) {
  const float mu = 0.4f;
  const NxMaterialIndex m = material(mu, 0.0f);
  plane(0.0f, m);
  NxActor* b = box({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, true, m);
  // Lets the contact with the plane form first, so the slide starts from a resting box and x0 is
  // read after any shift.
  run(0.5f);  // settle
  const float x0 = b->getGlobalPosition().x;
  const float v0 = 4.0f;
  b->setLinearVelocity(NxVec3(v0, 0, 0));
  run(3.0f);
  // Friction slows the box by mu * g, so it stops after v^2 / (2 mu g), here 16 / (0.8 * kG). The
  // stop takes v / (mu g), about one second, and the run of three leaves room.
  const float expected = v0 * v0 / (2.0f * mu * kG);
  EXPECT_NEAR(b->getGlobalPosition().x - x0, expected, expected * 0.08f);
  EXPECT_NEAR(b->getLinearVelocity().x, 0.0f, 0.01f);

  // Combine modes: MIN of 0.4 and 0.1 gives 0.1, a four times longer slide.
  NxMaterialDesc slippery;
  slippery.staticFriction = slippery.dynamicFriction = 0.1f;
  // Set on the box's material alone; the plane keeps its default mode, so MIN has to win over it.
  // Averaging 0.4 and 0.1 would give 0.25 and a slide only 1.6 times as long.
  slippery.frictionCombineMode = NX_CM_MIN;
  NxMaterial* ice = scene->createMaterial(slippery);
  ASSERT_NE(ice, nullptr);
  // Placed at z = 20, clear of the first box on the same plane.
  NxActor* c = box({0, 0.5f, 20}, {0.5f, 0.5f, 0.5f}, true, ice->getMaterialIndex());
  run(0.5f);
  const float c0 = c->getGlobalPosition().x;
  c->setLinearVelocity(NxVec3(v0, 0, 0));
  run(6.0f);
  EXPECT_NEAR(c->getGlobalPosition().x - c0, expected * 4.0f, expected * 4.0f * 0.08f);
}

TEST_F(PhysxWorld, BouncingSphereLosesHeightAsRestitutionSays) {
  const float e = 0.8f;
  const NxMaterialIndex m = material(0.0f, e);
  plane(0.0f, m);
  // Four sub-steps per frame: at 60 Hz the impact falls between steps and
  // the bounce starts up to one step's fall too low.
  scene->setTiming(kDt / 4.0f, 8, NX_TIMESTEP_FIXED);
  const float radius = 0.25f, h = 2.0f;
  // The centre starts at h + radius so that the lowest point falls exactly h. Heights below are
  // measured at the lowest point too.
  NxActor* s = sphere({0, h + radius, 0}, radius, m);
  float peak = 0.0f;
  bool bounced = false;
  // At most three seconds; the loop normally ends sooner, at the top of the first bounce.
  for (int i = 0; i < 180; ++i) {
    run(kDt);
    const float vy = s->getLinearVelocity().y;
    if (vy > 0.0f) bounced = true;
    // Recorded only after the speed has turned upwards, or the starting height would count as the
    // peak.
    if (bounced) peak = std::max(peak, s->getGlobalPosition().y - radius);
    // Falling again means the top has passed. The 0.1 floor keeps a small tremble at the contact
    // from ending the search early.
    if (bounced && vy < 0.0f && peak > 0.1f) break;
  }
  ASSERT_TRUE(bounced);
  // Speed is scaled by e at impact and height goes with its square: 0.64 * 2 = 1.28.
  EXPECT_NEAR(peak, e * e * h, e * e * h * 0.08f);
}

TEST_F(PhysxWorld, GroupsThatDoNotCollidePassThrough) {
  plane(-50.0f);
  box({0, 0, 0}, {2, 0.5f, 2}, false, 0, 1);
  // Both falling boxes start in the same place, which works because groups 2 and 3 are told below
  // not to collide. The support is in group 1 and only group 2 passes it.
  NxActor* passes = box({0, 2, 0}, {0.5f, 0.5f, 0.5f}, true, 0, 2);
  NxActor* stops = box({0, 2, 0}, {0.5f, 0.5f, 0.5f}, true, 0, 3);
  scene->setGroupCollisionFlag(1, 2, false);
  scene->setGroupCollisionFlag(2, 3, false);
  scene->setGroupCollisionFlag(3, 3, false);
  run(1.5f);
  EXPECT_LT(passes->getGlobalPosition().y, -3.0f);
  // The support's top is at 0.5 and the box's half height is 0.5, so it rests at 1.
  EXPECT_NEAR(stops->getGlobalPosition().y, 1.0f, 0.03f);

  // Changing the flags later takes effect on pairs that already touch.
  scene->setGroupCollisionFlag(1, 3, false);
  run(1.0f);
  EXPECT_LT(stops->getGlobalPosition().y, -1.0f);

  // A static shape without response lets bodies through.
  NxActor* ghost = box({10, 0, 0}, {2, 0.5f, 2}, false);
  ghost->getShapes()[0]->setFlag(NX_SF_DISABLE_RESPONSE, true);
  NxActor* falls = box({10, 2, 0}, {0.5f, 0.5f, 0.5f}, true);
  run(1.5f);
  EXPECT_LT(falls->getGlobalPosition().y, -3.0f);
}

TEST_F(PhysxWorld, FilterEquationDecidesAsDocumented) {
  auto mask = [](NxU32 b0, NxU32 b1 = 0, NxU32 b2 = 0, NxU32 b3 = 0) {
    NxGroupsMask m;
    m.bits0 = b0, m.bits1 = b1, m.bits2 = b2, m.bits3 = b3;
    return m;
  };
  // Default: (G0 | 0) & (G1 | 0) compared with false: collide unless masks share a bit.
  EXPECT_TRUE(scene->filterMasks(mask(0), mask(0)));
  EXPECT_TRUE(scene->filterMasks(mask(1), mask(2)));
  // 1 and 3 share the lowest bit, so the result is true, differs from the flag, and the pair is
  // refused.
  EXPECT_FALSE(scene->filterMasks(mask(1), mask(3)));

  // Each mask is combined with its constant, g0 with k0 by op0 and g1 with k1 by op1. op2 joins
  // the two results, and the pair collides when "some bit is set" equals flag. With AND, AND, OR
  // and k0 = 4, g0 = 4 gives (4 & 4) | 0 = 4 and collides; g0 = 1 gives 0 and does not.
  struct Case {
    NxFilterOp op0, op1, op2;
    bool flag;
    NxGroupsMask k0, k1, g0, g1;
    bool collide;
  } cases[] = {
      {NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND, true, mask(0), mask(0), mask(1), mask(1), true},
      {NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND, true, mask(0), mask(0), mask(1), mask(2), false},
      {NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND, true, mask(0), mask(0), mask(0, 0, 0, 8), mask(0, 0, 0, 8),
       true},
      {NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_OR, true, mask(4), mask(0), mask(4), mask(4), true},
      {NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_OR, true, mask(4), mask(0), mask(1), mask(4), false},
      {NX_FILTEROP_XOR, NX_FILTEROP_OR, NX_FILTEROP_AND, true, mask(1), mask(0), mask(1), mask(1), false},
      {NX_FILTEROP_NAND, NX_FILTEROP_OR, NX_FILTEROP_AND, false, mask(0), mask(0), mask(0), mask(0), true},
      {NX_FILTEROP_NOR, NX_FILTEROP_NOR, NX_FILTEROP_AND, true, mask(0), mask(0), mask(~0u, ~0u, ~0u, ~0u), mask(0),
       false},
      {NX_FILTEROP_NXOR, NX_FILTEROP_OR, NX_FILTEROP_AND, true, mask(~0u, ~0u, ~0u, ~0u), mask(0),
       mask(~0u, ~0u, ~0u, ~0u), mask(1), true},
      // SWAP_AND pairs the low words of one mask with the high words of the other.
      {NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_SWAP_AND, true, mask(0), mask(0), mask(1), mask(0, 0, 1), true},
      {NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_SWAP_AND, true, mask(0), mask(0), mask(1), mask(1), false},
  };
  // The equation is scene state and lasts until changed, so all of its parts are set again for
  // every row.
  for (const Case& c : cases) {
    scene->setFilterOps(c.op0, c.op1, c.op2);
    scene->setFilterBool(c.flag);
    scene->setFilterConstant0(c.k0);
    scene->setFilterConstant1(c.k1);
    EXPECT_EQ(scene->filterMasks(c.g0, c.g1), c.collide) << c.op0 << " " << c.op1 << " " << c.op2;
  }

  // And in the simulation: masks that share no bit make the bodies pass.
  scene->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND);
  scene->setFilterBool(true);
  scene->setFilterConstant0(mask(0));
  scene->setFilterConstant1(mask(0));
  NxActor* ground = box({0, 0, 0}, {2, 0.5f, 2}, false);
  NxActor* a = box({0, 2, 0}, {0.5f, 0.5f, 0.5f}, true);
  NxActor* b = box({3, 2, 0}, {0.5f, 0.5f, 0.5f}, true);
  // Covers x from 2 to 4, so b at x = 3 has this support beneath it and must get through it by its
  // mask.
  NxActor* ground2 = box({3, 0, 0}, {1, 0.5f, 1}, false);
  ground->getShapes()[0]->setGroupsMask(mask(1));
  ground2->getShapes()[0]->setGroupsMask(mask(1));
  a->getShapes()[0]->setGroupsMask(mask(1));
  b->getShapes()[0]->setGroupsMask(mask(2));
  run(1.0f);
  EXPECT_NEAR(a->getGlobalPosition().y, 1.0f, 0.03f);
  EXPECT_LT(b->getGlobalPosition().y, -1.0f);
}

class KeepAll : public NxUserRaycastReport {
 public:
  // Returning true asks for further hits; false would end the query after the first.
  bool onHit(const NxRaycastHit& hit) override {
    hits.push_back(hit);
    return true;
  }
  std::vector<NxRaycastHit> hits;
};

TEST_F(PhysxWorld, ClosestRayHitIsTheNearestSurface) {
  NxActor* far = box({9, 0, 0}, {0.5f, 0.5f, 0.5f}, false);
  // Front faces along the ray lie at 4.5 for this box, 6.5 for the ball and 8.5 for the far box.
  // Group 4 lets the group masks below leave this box out.
  NxActor* near = box({5, 0, 0}, {0.5f, 1, 1}, false, 0, 4);
  NxActor* ball = sphere({7, 0, 0}, 0.5f);
  ball->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
  NxRay ray(NxVec3(0, 0, 0), NxVec3(1, 0, 0));

  NxRaycastHit hit;
  EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit), near->getShapes()[0]);
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  EXPECT_NEAR(hit.worldImpact.x, 4.5f, 1e-3f);
  EXPECT_NEAR(hit.worldNormal.x, -1.0f, 1e-3f);

  KeepAll all;
  EXPECT_EQ(scene->raycastAllShapes(ray, all, NX_ALL_SHAPES), 3u);
  ASSERT_EQ(all.hits.size(), 3u);
  // The test expects the hits sorted by distance, not in the order the actors were created.
  EXPECT_NEAR(all.hits[1].distance, 6.5f, 1e-3f);
  EXPECT_NEAR(all.hits[2].distance, 8.5f, 1e-3f);

  // Group bits, shape kinds, distance and the raycasting flag select shapes.
  EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, ~(1u << 4)), ball->getShapes()[0]);
  // The ball is dynamic, so with group 4 masked out the static query goes on to the far box.
  EXPECT_EQ(scene->raycastClosestShape(ray, NX_STATIC_SHAPES, hit, ~(1u << 4)), far->getShapes()[0]);
  // The nearest face is at 4.5, just beyond the limit of 4.
  EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, 0xFFFFFFFFu, 4.0f), nullptr);
  near->getShapes()[0]->setFlag(NX_SF_DISABLE_RAYCASTING, true);
  EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit), ball->getShapes()[0]);
  // Restored so that the near box is again a candidate and the mask query has something closer to
  // reject.
  near->getShapes()[0]->setFlag(NX_SF_DISABLE_RAYCASTING, false);

  // A mask: only shapes that pass the filter equation with it.
  NxGroupsMask rayMask;
  rayMask.bits0 = 1;
  far->getShapes()[0]->setGroupsMask(rayMask);
  // Under the default operations this asks for a shared bit. The two closer shapes have not been
  // given one, so the far box answers although it is last in line.
  scene->setFilterBool(true);
  EXPECT_EQ(scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, 0xFFFFFFFFu, NX_MAX_F32, 0xFFFFFFFFu, &rayMask),
            far->getShapes()[0]);

  // Rays that miss, or are no rays, hit nothing.
  EXPECT_EQ(scene->raycastAllShapes(NxRay(NxVec3(0, 5, 0), NxVec3(1, 0, 0)), all, NX_ALL_SHAPES), 0u);
  // A zero direction has no line to follow. It must give no hits even though the arguments are
  // otherwise valid.
  EXPECT_EQ(scene->raycastAllShapes(NxRay(NxVec3(0, 0, 0), NxVec3(0, 0, 0)), all, NX_ALL_SHAPES), 0u);
}

TEST_F(PhysxWorld, RayOnMeshReportsTriangleAndItsMaterial) {
  // Two by two cells with two triangles each: eight entries, numbered 10 to 17, so a material
  // tells which triangle was hit.
  std::vector<NxMaterialIndex> materials(2 * 2 * 2);
  for (std::size_t i = 0; i < materials.size(); ++i) materials[i] = NxMaterialIndex(10 + i);
  NxTriangleMesh* mesh = physx_test::makeGround(*sdk, 2, 4.0f, 0.0f, &materials);
  ASSERT_NE(mesh, nullptr);
  NxTriangleMeshShapeDesc ms;
  ms.meshData = mesh;
  // A value outside 10 to 17: seeing it in the hit would mean that the shape's material hid the
  // triangle's own.
  ms.materialIndex = 3;
  NxActorDesc a;
  a.shapes.push_back(&ms);
  a.globalPose.t = NxVec3(0, 1, 0);
  ASSERT_NE(scene->createActor(a), nullptr);
  EXPECT_EQ(mesh->getReferenceCount(), 1u);

  NxRaycastHit hit;
  // The quad at x in [0, 2], z in [-2, 0] is quad 1; its first triangle
  // covers the corner nearest (0, -2).
  ASSERT_NE(scene->raycastClosestShape(NxRay(NxVec3(0.3f, 5, -1.8f), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit), nullptr);
  EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
  // Quad 1 owns triangles 2 and 3, so its first one is face 2 with material 10 + 2 = 12. The mesh
  // was raised to y = 1, hence the distance of 4 from y = 5.
  EXPECT_EQ(hit.faceID, 2u);
  EXPECT_EQ(hit.materialIndex, 12);
  EXPECT_NEAR(hit.worldNormal.y, 1.0f, 1e-3f);
}

// Records each report as plain values for checking after the step. entries.back() and lastStream
// come from the same report, which lets a test match shapes to actors.
class ContactLog : public NxUserContactReport {
 public:
  void onContactNotify(NxContactPair& pair, NxU32 events) override {
    entries.push_back({pair.actors[0], pair.actors[1], events, pair.sumNormalForce.magnitude(),
                       pair.stream ? pair.stream->points.size() : 0u});
    // The stream lives only during the report: keep a copy.
    lastStream = std::make_unique<NxContactStream>(pair.stream ? *pair.stream : NxContactStream());
  }
  std::unique_ptr<NxContactStream> lastStream;
  struct Entry {
    NxActor* a;
    NxActor* b;
    NxU32 events;
    float force;
    std::size_t points;
  };
  std::vector<Entry> entries;
};

TEST_F(PhysxWorld, ContactReportsReachTheGameForFlaggedPairsAndEvents) {
  ContactLog log;
  scene->setUserContactReport(&log);
  NxActor* ground = plane();
  ground->setGroup(1);
  // Starts 0.1 above the plane, so the first touch happens during the run and must be reported as
  // a start.
  NxActor* watched = box({0, 0.6f, 0}, {0.5f, 0.5f, 0.5f}, true);
  watched->setGroup(2);
  NxActor* quiet = box({5, 0.6f, 0}, {0.5f, 0.5f, 0.5f}, true);
  quiet->setGroup(3);
  // Only groups 1 and 2 are flagged. The quiet box lands on the same plane at the same time and
  // must stay out of the log.
  scene->setActorGroupPairFlags(
      1, 2, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_FORCES);

  run(0.5f);
  ASSERT_FALSE(log.entries.empty());
  for (const auto& e : log.entries) {
    EXPECT_TRUE((e.a == ground && e.b == watched) || (e.a == watched && e.b == ground)) << "only the flagged pair";
  }
  // The first report carries the start and the touch together. NX_NOTIFY_FORCES asks for force
  // values and is not itself an event, so it does not appear here.
  EXPECT_EQ(log.entries.front().events, NxU32(NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH));
  int starts = 0;
  for (const auto& e : log.entries) starts += (e.events & NX_NOTIFY_ON_START_TOUCH) ? 1 : 0;
  // Counting over the whole run shows that a resting contact is not lost and started again.
  EXPECT_EQ(starts, 1);
  // Resting: the normal force carries the weight.
  const float weight = watched->getMass() * kG;
  EXPECT_NEAR(log.entries.back().force, weight, weight * 0.05f);
  EXPECT_GT(log.entries.back().points, 0u);

  // The stream names the shapes of each touching pair and their points.
  NxContactStreamIterator it(log.lastStream.get());
  ASSERT_TRUE(it.goNextPair());
  // The order of the two actors in a pair is not fixed, and the stream's shapes follow it, so the
  // side has to be worked out.
  const bool watchedFirst = log.entries.back().a == watched;
  EXPECT_EQ(it.getShape(watchedFirst ? 0 : 1), watched->getShapes()[0]);
  EXPECT_EQ(it.getShape(watchedFirst ? 1 : 0), ground->getShapes()[0]);
  ASSERT_TRUE(it.goNextPatch());
  // The sign of the normal depends on that same order, so only its size along y is checked.
  EXPECT_NEAR(std::abs(it.getPatchNormal().y), 1.0f, 1e-3f);
  int points = 0;
  while (it.goNextPoint()) {
    EXPECT_NEAR(it.getPoint().y, 0.0f, 0.03f);
    ++points;
  }
  EXPECT_EQ(points, int(it.getNumPoints()));
  // One box on one plane gives a single pair with a single patch, so both levels must now be
  // exhausted.
  EXPECT_FALSE(it.goNextPatch());
  EXPECT_FALSE(it.goNextPair());

  // Emptied so that the one step after the jump can be checked alone: a single end event and no
  // touch.
  log.entries.clear();
  watched->setGlobalPosition(NxVec3(0, 5, 0));
  watched->setLinearVelocity(NxVec3(0, 0, 0));
  run(kDt);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].events, NxU32(NX_NOTIFY_ON_END_TOUCH));

  // Reports come with fetchResults, not with simulate.
  log.entries.clear();
  // At 0.5 the box touches the plane again, so this step is bound to produce a report.
  watched->setGlobalPosition(NxVec3(0, 0.5f, 0));
  scene->simulate(kDt);
  EXPECT_TRUE(log.entries.empty());
  EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
  EXPECT_FALSE(log.entries.empty());

  // An ignored pair does not even touch.
  scene->setActorGroupPairFlags(1, 3, NX_IGNORE_PAIR);
  run(1.0f);
  EXPECT_LT(quiet->getGlobalPosition().y, -1.0f);
}

TEST_F(PhysxWorld, StaticActorOfMeshTilesKnowsWhichTileIsTouched) {
  ContactLog log;
  scene->setUserContactReport(&log);
  NxTriangleMesh* tile = physx_test::makeGround(*sdk, 4, 4.0f, 0.0f);
  ASSERT_NE(tile, nullptr);
  NxTriangleMeshShapeDesc left, right;
  // Both shapes share one mesh, which is why its reference count reaches 2. Each tile is four
  // wide, so the left covers x from -4 to 0, the right 0 to 4, and the seam is at x = 0.
  left.meshData = right.meshData = tile;
  left.localPose.t = NxVec3(-2, 0, 0);
  right.localPose.t = NxVec3(2, 0, 0);
  NxActorDesc ground;
  ground.shapes = {&left, &right};
  ground.globalPose.t = NxVec3(0, 1, 0);
  // Asks for reports through the actor itself, so no group pair has to be flagged.
  ground.contactReportFlags = NX_NOTIFY_ON_TOUCH;
  NxActor* terrain = scene->createActor(ground);
  ASSERT_NE(terrain, nullptr);
  EXPECT_EQ(tile->getReferenceCount(), 2u);

  // A box crossing the seam slides on without catching on the inner edges.
  NxActor* b = box({-1.0f, 1.3f, 0}, {0.25f, 0.25f, 0.25f}, true);
  run(0.5f);
  b->setLinearVelocity(NxVec3(2, 0, 0));
  run(0.9f);
  EXPECT_NEAR(b->getGlobalPosition().y, 1.25f, 0.02f);
  EXPECT_NEAR(b->getLinearVelocity().y, 0.0f, 0.05f);
  // Beyond 0.5 a box with half width 0.25 has left the seam entirely, so the latest report must
  // name the right tile alone.
  EXPECT_GT(b->getGlobalPosition().x, 0.5f);
  ASSERT_FALSE(log.entries.empty());
  NxContactStreamIterator it(log.lastStream.get());
  ASSERT_TRUE(it.goNextPair());
  const NxU32 side = log.entries.back().a == terrain ? 0 : 1;
  // Shapes keep the order of the descriptor, so index 1 is the right tile.
  EXPECT_EQ(it.getShape(side), terrain->getShapes()[1]) << "the right tile";

  NxRaycastHit hit;
  EXPECT_EQ(scene->raycastClosestShape(NxRay(NxVec3(-3, 5, 0), NxVec3(0, -1, 0)), NX_STATIC_SHAPES, hit),
            terrain->getShapes()[0]);
  // Moving a static actor must carry its shapes along for queries: from y = 5 to the new height 2
  // the distance is 3.
  terrain->setGlobalPosition(NxVec3(0, 2, 0));
  EXPECT_EQ(scene->raycastClosestShape(NxRay(NxVec3(3, 5, 0), NxVec3(0, -1, 0)), NX_STATIC_SHAPES, hit),
            terrain->getShapes()[1]);
  EXPECT_NEAR(hit.distance, 3.0f, 1e-3f) << "the tiles moved with the actor";
}

// A light box drives into a heavy one on frictionless ground: as equals the
// pair moves on with the light box's momentum; when the light box's group
// dominates, it pushes the heavy box along at its own speed.
TEST_F(PhysxWorld, DominantGroupPushesWithoutBeingPushedBack) {
  plane();
  for (bool dominant : {false, true}) {
    SCOPED_TRACE(dominant);
    // Each round has its own lane, as the boxes of the first round are still on the plane during
    // the second.
    const float z = dominant ? 10.0f : 0.0f;
    NxActor* light = box({-2, 0.5f, z}, {0.5f, 0.5f, 0.5f}, true);
    NxActor* heavy = box({0, 0.5f, z}, {0.5f, 0.5f, 0.5f}, true);
    light->setMass(1.0f);
    heavy->setMass(100.0f);
    light->setDominanceGroup(dominant ? 1 : 0);
    heavy->setDominanceGroup(dominant ? 2 : 0);
    // The first number is how far group 1 gives way to group 2, the second the reverse. With 0 and
    // 1 the light box does not slow down and the heavy one takes the whole correction.
    NxConstraintDominance d(0.0f, 1.0f);
    // Has no effect in the first round, where both boxes are in group 0.
    scene->setDominanceGroupPair(1, 2, d);
    light->setLinearVelocity(NxVec3(4, 0, 0));
    run(1.0f);
    if (dominant) {
      EXPECT_NEAR(light->getLinearVelocity().x, 4.0f, 0.2f);
      EXPECT_NEAR(heavy->getLinearVelocity().x, 4.0f, 0.2f);
    } else {
      // The momentum 1 * 4 is shared by a total mass of 101, about 0.04 if they move on together.
      EXPECT_NEAR(heavy->getLinearVelocity().x, 4.0f / 101.0f, 0.05f);
      EXPECT_LT(light->getLinearVelocity().x, 0.5f);
    }
  }
  // Asking for (2, 1) swaps the two numbers stored for (1, 2).
  EXPECT_EQ(scene->getDominanceGroupPair(2, 1).dominance0, 1.0f) << "read from the other side";
  EXPECT_EQ(scene->getDominanceGroupPair(2, 1).dominance1, 0.0f);
}

TEST_F(PhysxWorld, ForceModesChangeVelocityAsTheirLawsSay) {
  scene->setGravity(NxVec3(0, 0, 0));
  NxActor* a = box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, true);  // density 10: mass 10
  ASSERT_NEAR(a->getMass(), 10.0f, 1e-4f);
  // NX_FORCE divides by mass and multiplies by time, NX_ACCELERATION skips the mass, NX_IMPULSE
  // the time, and NX_VELOCITY_CHANGE both. With mass 10 the four results are about 0.017, 0.17, 1
  // and 10, so no mode can pass for another.
  struct Case {
    NxForceMode mode;
    float dv;  // velocity change from (10, 0, 0) over one 1/60 s step
  } cases[] = {{NX_FORCE, 10.0f / 10.0f * kDt},
               {NX_ACCELERATION, 10.0f * kDt},
               {NX_IMPULSE, 10.0f / 10.0f},
               {NX_VELOCITY_CHANGE, 10.0f}};
  for (const Case& c : cases) {
    a->setLinearVelocity(NxVec3(0, 0, 0));
    a->addForce(NxVec3(10, 0, 0), c.mode);
    run(kDt);
    EXPECT_NEAR(a->getLinearVelocity().x, c.dv, 1e-4f) << c.mode;
  }
  // Forces act for every step of one simulate call, then are gone.
  a->setLinearVelocity(NxVec3(0, 0, 0));
  a->addForce(NxVec3(0, 0, 6), NX_ACCELERATION);
  // One call of four steps. The acceleration acts in all four and gives 6 * 4 / 60 = 0.4; the
  // extra step that follows would add 0.1 if it were still active.
  scene->simulate(4 * kDt);
  scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  run(kDt);
  EXPECT_NEAR(a->getLinearVelocity().z, 6.0f * 4 * kDt, 1e-4f);
  // A force off the centre turns the body.
  a->setLinearVelocity(NxVec3(0, 0, 0));
  // The arm (0.5, 0, 0) crossed with (0, 0, 10) gives -5 about y, hence the negative spin. An
  // impulse takes effect at once, so it is read back without a step.
  a->addForceAtLocalPos(NxVec3(0, 0, 10), NxVec3(0.5f, 0, 0), NX_IMPULSE);
  EXPECT_LT(a->getAngularVelocity().y, -0.1f);
  // Spin is limited to the body's maximum (the SDK's 7 rad/s by default).
  a->addTorque(NxVec3(0, 100, 0), NX_VELOCITY_CHANGE);
  run(kDt);
  EXPECT_NEAR(a->getAngularVelocity().magnitude(), 7.0f, 1e-3f);
  a->setMaxAngularVelocity(20.0f);
  a->addTorque(NxVec3(0, 100, 0), NX_VELOCITY_CHANGE);
  run(kDt);
  EXPECT_NEAR(a->getAngularVelocity().magnitude(), 20.0f, 1e-3f);
}

TEST_F(PhysxWorld, CentreOfMassMovesWithoutMovingTheActor) {
  scene->setGravity(NxVec3(0, 0, 0));
  NxBoxShapeDesc s;
  s.dimensions = NxVec3(1, 0.25f, 0.5f);
  NxBoxShapeDesc s2 = s;
  s2.localPose.t = NxVec3(0, 1, 0);
  NxBodyDesc body;
  // The mass is given directly, so the shapes serve only to place the centre of mass and spread
  // the inertia.
  body.mass = 10.0f;
  NxActorDesc a;
  a.shapes = {&s, &s2};
  a.body = &body;
  a.globalPose.t = NxVec3(5, 5, 5);
  NxActor* actor = scene->createActor(a);
  ASSERT_NE(actor, nullptr);
  EXPECT_NEAR(actor->getCMassLocalPose().t.y, 0.5f, 1e-5f) << "between two equal boxes";
  EXPECT_NEAR(actor->getCMassGlobalPosition().y, 5.5f, 1e-5f);
  // The offset is measured from the actor's origin and replaces the computed centre: 5 - 0.4 =
  // 4.6. Added to the old 0.5 it would give 5.1.
  actor->setCMassOffsetLocalPosition(NxVec3(0, -0.4f, 0));
  EXPECT_NEAR(actor->getCMassGlobalPosition().y, 4.6f, 1e-5f);
  EXPECT_NEAR(actor->getGlobalPosition().y, 5.0f, 1e-5f) << "the actor frame stays";
  EXPECT_NEAR(actor->getShapes()[1]->getGlobalPosition().y, 6.0f, 1e-5f);
  // Spinning turns the body about its centre of mass.
  actor->setAngularVelocity(NxVec3(0, 0, 3.14159265f));
  run(1.0f / 6.0f);  // a turn of 30 degrees
  EXPECT_NEAR(actor->getCMassGlobalPosition().y, 4.6f, 1e-4f);
  // The origin lies 0.4 above the centre of mass, so a turn of 30 degrees swings it 0.4 * 0.5 =
  // 0.2 towards -x.
  EXPECT_NEAR(actor->getGlobalPosition().x, 5.0f - 0.4f * std::sin(3.14159265f / 6.0f), 2e-3f);
}

TEST_F(PhysxWorld, KinematicActorMovesWhereToldAndPushesBodies) {
  plane();
  NxBoxShapeDesc s;
  s.dimensions = NxVec3(0.5f, 0.5f, 2.0f);
  NxBodyDesc body;
  // Added to the default flags rather than replacing them.
  body.flags |= NX_BF_KINEMATIC;
  NxActorDesc desc;
  desc.shapes.push_back(&s);
  desc.body = &body;
  desc.density = 1.0f;
  desc.globalPose.t = NxVec3(-2, 0.5f, 0);
  NxActor* pusher = scene->createActor(desc);
  ASSERT_NE(pusher, nullptr);
  NxActor* pushed = box({0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, true);
  run(0.2f);
  EXPECT_NEAR(pusher->getGlobalPosition().x, -2.0f, 1e-5f) << "gravity does not move it";
  NxMat34 pose = pusher->getGlobalPose();
  // Sixty targets 2/60 apart carry the pusher from x = -2 to 0 in one second. The target is built
  // up in pose, not read back from the actor, so errors do not add up.
  for (int i = 0; i < 60; ++i) {
    pose.t.x += 2.0f * kDt;
    pusher->moveGlobalPose(pose);
    run(kDt);
  }
  EXPECT_NEAR(pusher->getGlobalPosition().x, 0.0f, 1e-4f);
  // The pusher's front face ends at 0.5, which puts the other box's centre near 1. The bound of
  // 0.9 allows for slight overlap.
  EXPECT_GT(pushed->getGlobalPosition().x, 0.9f) << "pushed ahead of it";

  // A move over a simulate call of several steps is spread over them.
  scene->setTiming(kDt / 4.0f, 8, NX_TIMESTEP_FIXED);
  pose.M.rotY(0.4f);
  pose.t.x = -5.0f;
  pusher->moveGlobalPose(pose);
  scene->simulate(kDt);
  scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  EXPECT_NEAR(pusher->getGlobalPosition().x, -5.0f, 1e-4f);
  EXPECT_NEAR(pusher->getGlobalPose().M.m[0][2], std::sin(0.4f), 1e-4f);
  // Each quarter of the move is 1.25 units in kDt / 4, the same speed as 5 in kDt. Making the
  // whole move in one step would show four times as much.
  EXPECT_NEAR(pusher->getLinearVelocity().x, -5.0f / kDt, 1.0f) << "the speed of a quarter of the move per step";
}

TEST_F(PhysxWorld, CapsuleAndResizedSphereRestOnTheirSurfaces) {
  plane();
  NxCapsuleShapeDesc c;
  c.radius = 0.3f;
  c.height = 1.0f;
  // A capsule's axis is its local y, so a quarter turn about z lays it down. It then rests at its
  // radius, 0.3.
  c.localPose.M.rotZ(1.5707963f);  // lying along x
  NxBodyDesc body;
  NxActorDesc a;
  a.shapes.push_back(&c);
  a.body = &body;
  a.density = 5.0f;
  a.globalPose.t = NxVec3(0, 1, 0);
  NxActor* capsule = scene->createActor(a);
  ASSERT_NE(capsule, nullptr);
  NxActor* ball = sphere({3, 1, 0}, 0.5f);
  // The typed accessor gives null for any other kind of shape, so it serves as both test and cast.
  NxSphereShape* shape = ball->getShapes()[0]->isSphere();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(ball->getShapes()[0]->isBox(), nullptr);
  // Changed after creation: the resting height and the ray below must follow the new radius, not
  // the 0.5 the ball was made with.
  shape->setRadius(0.2f);
  EXPECT_FLOAT_EQ(shape->getRadius(), 0.2f);
  run(2.0f);
  EXPECT_NEAR(capsule->getGlobalPosition().y, 0.3f, 0.02f);
  EXPECT_NEAR(ball->getGlobalPosition().y, 0.2f, 0.02f);

  NxRaycastHit hit;
  EXPECT_TRUE(shape->raycast(NxRay(NxVec3(3, 5, 0), NxVec3(0, -1, 0)), 10.0f, 0xFFFFFFFFu, hit, false));
  // The ball rests on the plane with its top at 0.4, so the ray from y = 5 travels 4.6. The same
  // ray limited to 4 falls short.
  EXPECT_NEAR(hit.distance, 5.0f - 0.4f, 0.03f);
  EXPECT_FALSE(shape->raycast(NxRay(NxVec3(3, 5, 0), NxVec3(0, -1, 0)), 4.0f, 0xFFFFFFFFu, hit, false));
}

TEST_F(PhysxWorld, StepProtocolRunsFixedStepsAndReportsThem) {
  EXPECT_FALSE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true)) << "nothing was started";
  EXPECT_TRUE(scene->isWritable());
  scene->simulate(0.0f);
  EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true)) << "a zero step is still a step to fetch";
  EXPECT_EQ(scene->getNbSteps(), 0u);
  scene->simulate(kDt * 0.5f);
  scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  EXPECT_EQ(scene->getNbSteps(), 0u) << "half a step waits";
  // The half step kept from before and this 0.6 make 1.1 steps: one is run and about 0.1 is
  // carried over.
  scene->simulate(kDt * 0.6f);
  scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  EXPECT_EQ(scene->getNbSteps(), 1u);
  // A full second is worth 60 steps, but a single call stops at 8. The counter runs on from the
  // step already made, hence 9.
  scene->simulate(1.0f);
  scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  EXPECT_EQ(scene->getNbSteps(), 9u) << "at most maxIter (8) steps per call";
  EXPECT_TRUE(scene->isWritable());
}

// A linear-kernel force field acts on the bodies inside its box only.
TEST_F(PhysxWorld, ForceFieldPushesOnlyTheBodiesInsideItsRegion) {
  NxForceFieldLinearKernelDesc kd;
  // The gravitational type applies the value as an acceleration, so kG cancels gravity whatever
  // the body weighs.
  kd.constant = NxVec3(0, kG, 0);  // cancels gravity
  NxForceFieldLinearKernel* kernel = scene->createForceFieldLinearKernel(kd);
  ASSERT_NE(kernel, nullptr);
  NxBoxForceFieldShapeDesc region;
  // Half extents again: around the field's position the region covers x from -2 to 2 and y from 8
  // to 12. The second body at x = 5 is wholly outside.
  region.dimensions = NxVec3(2, 2, 2);
  NxForceFieldDesc fd;
  fd.kernel = kernel;
  fd.rigidBodyType = NX_FF_TYPE_GRAVITATIONAL;
  fd.includeGroupShapes.pushBack(&region);  // the SDK's own name
  fd.pose.t = NxVec3(0, 10, 0);
  NxForceField* field = scene->createForceField(fd);
  ASSERT_NE(field, nullptr);
  NxActor* inside = box({0, 10, 0}, {0.5f, 0.5f, 0.5f}, true);
  NxActor* outside = box({5, 10, 0}, {0.5f, 0.5f, 0.5f}, true);
  run(0.5f);
  EXPECT_NEAR(inside->getGlobalPosition().y, 10.0f, 1e-3f) << "the field holds the body against gravity";
  EXPECT_LT(outside->getGlobalPosition().y, 9.0f);
  EXPECT_EQ(scene->getNbForceFields(), 1u);
  // The field goes before the kernel it uses. The body falling afterwards shows that the field no
  // longer acts.
  scene->releaseForceField(*field);
  scene->releaseForceFieldLinearKernel(*kernel);
  run(0.5f);
  EXPECT_LT(inside->getGlobalPosition().y, 9.5f);
}

// Code written against the SDK fills the descriptors' lists with the SDK's
// array names; the standard ones work as well.
TEST_F(PhysxWorld, DescriptorListsTakeTheSdkArrayInterface) {
  NxBoxShapeDesc first;
  first.dimensions = NxVec3(1, 1, 1);
  NxSphereShapeDesc second;
  second.radius = 0.5f;
  second.localPose.t = NxVec3(0, 2, 0);
  NxActorDesc a;
  EXPECT_TRUE(a.shapes.isEmpty());
  a.shapes.pushBack(&first);
  a.shapes.pushBack(&second);
  // Added twice on purpose, so that popBack has an entry to remove and two remain.
  a.shapes.pushBack(&second);
  a.shapes.popBack();
  ASSERT_EQ(a.shapes.size(), 2u);
  EXPECT_EQ(a.shapes[1], &second);
  // Holds base-class pointers, so a list made elsewhere can be assigned whole and then extended.
  std::vector<NxShapeDesc*> standard{&first};
  NxActorDesc b;
  b.shapes = standard;
  b.shapes.push_back(&second);
  for (NxActorDesc* desc : {&a, &b}) {
    NxActor* actor = scene->createActor(*desc);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->getNbShapes(), 2u);
  }
}

TEST_F(PhysxWorld, DescriptorsValidateAsTheSdkDoes) {
  NxBoxShapeDesc box;
  NxBodyDesc body;
  NxTriangleMeshShapeDesc meshWithout;

  NxActorDesc ok;
  ok.shapes.push_back(&box);
  // A static actor needs neither body nor density, so the default descriptor with one shape is
  // enough.
  EXPECT_TRUE(ok.isValid()) << "static box";
  ok.body = &body;
  ok.density = 1.0f;
  EXPECT_TRUE(ok.isValid()) << "dynamic box with density";

  struct Case {
    const char* what;
    // Each function spoils one thing in a valid set of descriptors. The lambdas capture nothing,
    // which is what lets them convert to a plain function pointer.
    void (*spoil)(NxActorDesc&, NxBodyDesc&, NxBoxShapeDesc&);
  } cases[] = {
      {"negative density", [](NxActorDesc& a, NxBodyDesc&, NxBoxShapeDesc&) { a.density = -1.0f; }},
      {"pose not finite", [](NxActorDesc& a, NxBodyDesc&, NxBoxShapeDesc&) { a.globalPose.t.x = NAN; }},
      {"dominance without body",
       [](NxActorDesc& a, NxBodyDesc&, NxBoxShapeDesc&) { a.body = nullptr, a.dominanceGroup = 1; }},
      {"invalid shape", [](NxActorDesc&, NxBodyDesc&, NxBoxShapeDesc& s) { s.dimensions.y = -1.0f; }},
      {"shape group 32", [](NxActorDesc&, NxBodyDesc&, NxBoxShapeDesc& s) { s.group = 32; }},
      {"no mass nor density",
       [](NxActorDesc& a, NxBodyDesc& b, NxBoxShapeDesc& s) { a.density = 0, b.mass = 0, s.density = 0; }},
      {"negative mass", [](NxActorDesc&, NxBodyDesc& b, NxBoxShapeDesc&) { b.mass = -2.0f; }},
      {"no solver iterations", [](NxActorDesc&, NxBodyDesc& b, NxBoxShapeDesc&) { b.solverIterationCount = 0; }},
  };
  for (const Case& c : cases) {
    // Built anew for every case, so the refusal can only come from the defect just introduced.
    NxBoxShapeDesc s;
    NxBodyDesc b;
    NxActorDesc a;
    a.shapes.push_back(&s);
    a.body = &b;
    a.density = 1.0f;
    c.spoil(a, b, s);
    EXPECT_FALSE(a.isValid()) << c.what;
    // createActor has to check for itself, as a caller may never have called isValid.
    EXPECT_EQ(scene->createActor(a), nullptr) << c.what;
  }
  NxActorDesc mesh;
  mesh.shapes.push_back(&meshWithout);
  EXPECT_FALSE(mesh.isValid()) << "mesh shape without mesh";
  EXPECT_FALSE(out.codes.empty()) << "refusals are reported";
}

TEST_F(PhysxWorld, PosesExchangeWithRowVectorMatricesByTransposing) {
  NxActor* a = box({1, 2, 3}, {0.5f, 0.5f, 0.5f}, false);
  NxMat34 pose;
  pose.M.rotY(0.5f);
  pose.t = NxVec3(4, 5, 6);
  a->setGlobalPose(pose);
  // A D3DX-style matrix holds the rotation transposed: row i is column i.
  float rowVector[16];
  NxMat34 back = a->getGlobalPose();
  // Writes column after column, so row r of column c lands at c * 4 + r and the translation at 12
  // to 14. For a turn about y, m[0][2] and m[2][0] have opposite signs, so a missing transposition
  // would be noticed.
  back.getColumnMajor44(rowVector);
  EXPECT_FLOAT_EQ(rowVector[0 * 4 + 2], back.M.m[2][0]);
  EXPECT_FLOAT_EQ(rowVector[2 * 4 + 0], back.M.m[0][2]);
  EXPECT_FLOAT_EQ(rowVector[12], 4.0f);
  NxMat34 again;
  again.setColumnMajor44(rowVector);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(again.M.m[r][c], pose.M.m[r][c], 1e-6f);
  // Setting the orientation just read must leave the pose unchanged, which checks that both
  // conversions use the same convention.
  NxQuat q = a->getGlobalOrientationQuat();
  a->setGlobalOrientationQuat(q);
  EXPECT_NEAR(a->getGlobalPose().M.m[0][2], pose.M.m[0][2], 1e-5f);
}

TEST(PhysxSdk, CreationChecksVersionAndDescriptorAndOffersNoDebugger) {
  RecordingOutput out;
  NxSDKCreateError error = NXCE_NO_ERROR;
  EXPECT_EQ(NxCreatePhysicsSDK(0x02070000, nullptr, &out, NxPhysicsSDKDesc(), &error), nullptr);
  EXPECT_EQ(error, NXCE_WRONG_VERSION);
  NxPhysicsSDKDesc bad;
  // The version is right this time, so the error code must name the descriptor as the cause.
  bad.hwPageSize = 1000;
  EXPECT_EQ(NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &out, bad, &error), nullptr);
  EXPECT_EQ(error, NXCE_DESCRIPTOR_INVALID);

  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &out, NxPhysicsSDKDesc(), &error);
  ASSERT_NE(sdk, nullptr);
  EXPECT_EQ(error, NXCE_NO_ERROR);
  EXPECT_TRUE(sdk->setParameter(NX_SKIN_WIDTH, 0.01f));
  EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.01f);
  // Cleared so that the single code counted below can only come from the connection attempt.
  out.codes.clear();
  sdk->getFoundationSDK().getRemoteDebugger()->connect("localhost", 5425);
  EXPECT_FALSE(sdk->getFoundationSDK().getRemoteDebugger()->isConnected());
  ASSERT_EQ(out.codes.size(), 1u) << "the failed connection is reported";

  // A request for hardware simulation is refused outright, not quietly run in software. The count
  // of 1 further down shows that the refused scene left nothing behind.
  NxSceneDesc hw;
  hw.simType = NX_SIMULATION_HW;
  EXPECT_EQ(sdk->createScene(hw), nullptr) << "no physics hardware";
  NxSceneDesc sw;
  NxScene* scene = sdk->createScene(sw);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(sdk->getNbScenes(), 1u);
  NxMaterial* m0 = scene->getMaterialFromIndex(0);
  ASSERT_NE(m0, nullptr);
  EXPECT_EQ(scene->getMaterialFromIndex(77), m0) << "unknown indices give the default material";
  sdk->releaseScene(*scene);
  EXPECT_EQ(sdk->getNbScenes(), 0u);

  // A second creation shares the SDK; it lives until both let go.
  NxPhysicsSDK* again = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  EXPECT_EQ(again, sdk);
  // Gives up the second hold only. The SDK must still work through the first pointer, and the last
  // release ends it.
  again->release();
  EXPECT_NE(sdk->createScene(sw), nullptr) << "still alive for the first caller";
  sdk->release();
}

}  // namespace
