// Skid marks: laid by distance behind a moving point, turned along the way
// and put onto the ground below; a wheel sliding sideways over the ground
// leaves its trail where its contact point went.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/objectkinds/SkidmarkEmitter.h"
#include "engine/objects/AttachPoint.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "platform/physx/NxPhysics.h"
#include "platform/win32/crt.h"
#include "tests/engine/objectkinds/ParticleTestSupport.h"

namespace {

using namespace Trov;
using particletest::World;

// Spacing has MIN equal to MAX, so marks fall at exact whole steps of 1 and the tests can name
// their positions. The lifetime of 60 is far above the time any test passes to update (about 2 at
// most), so no mark expires midway. Both particles draw the same object and differ only by name,
// which is enough to test a change of surface.
const wchar_t* const kSkid =
    LR"(<PARTIKEL_CONFIG><EMITTER NAME="Spur" TYPE="SKIDMARK">
          <PARTIKEL NAME="Gummi" TYPE="OBJEKT" OBJEKT="STAUB"><LIFETIME MIN="60"/></PARTIKEL>
          <PARTIKEL NAME="Sand" TYPE="OBJEKT" OBJEKT="STAUB"><LIFETIME MIN="60"/></PARTIKEL>
          <DIST_SKIDMARKS MIN="1" MAX="1"/><ROTATION_OFFSET VALUE="90"/></EMITTER></PARTIKEL_CONFIG>)";

// Starts one emitter from kSkid and drives it by hand: tests set a position, run an update, then
// read the laid marks back through marks().
class SkidmarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed makes the random draws repeat from run to run.
    win32::srand(1);
    World::manager().loadEmitters(particletest::parse(kSkid));
    ParticleEmitterControl* control = World::manager().startEmitter(L"Spur");
    ASSERT_NE(control, nullptr);
    // The control is handed back at once; from here on the tests reach the emitter through the
    // manager's list, where the newest one stands last.
    control->releaseControl();
    skid = dynamic_cast<SkidmarkEmitter*>(World::manager().getLiveEmitters().back());
    ASSERT_NE(skid, nullptr);
  }
  // The tests index the result in laying order, oldest first. The cast relies on both particles in
  // kSkid being of TYPE "OBJEKT".
  std::vector<BaseObjekt*> marks() const {
    std::vector<BaseObjekt*> out;
    for (Partikel* p : skid->getLiveParticles()) out.push_back(dynamic_cast<ObjektPartikel*>(p)->getObjekt());
    return out;
  }
  // The whole distance falls into a single update, so one call may lay no mark, one or several.
  void moveTo(const D3DXVECTOR3& p) {
    skid->setPosition(p);
    World::manager().update(0.01);
  }
  static D3DXQUATERNION yaw(float radians) {
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, radians, 0, 0);
    return q;
  }

  World world;
  SkidmarkEmitter* skid = nullptr;
};

void expectSameRotation(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  EXPECT_NEAR(dot, 1.0f, 1e-4f) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

TEST_F(SkidmarkTest, MarksFollowTheWayOneSpacingApartAndFaceAlongIt) {
  // ROTATION_OFFSET from kSkid, turned into radians.
  const float offset = 90.0f * 0.017453292f;
  skid->setPosition(D3DXVECTOR3(0, 0, 0));
  moveTo(D3DXVECTOR3(5, 0, 0));
  EXPECT_TRUE(marks().empty()) << "not switched on: no marks";
  skid->setPosition(D3DXVECTOR3(0, 0, 0));
  skid->setEmitting(true);
  EXPECT_EQ(skid->getLastMarkPoint(), D3DXVECTOR3(0, 0, 0)) << "switching on starts the trail here";
  moveTo(D3DXVECTOR3(0.6f, 0, 0));
  EXPECT_TRUE(marks().empty()) << "less than one spacing";
  EXPECT_EQ(skid->getLastMarkPoint(), D3DXVECTOR3(0, 0, 0));
  // The way is measured from the last mark point at 0, not from 0.6: 2.5 holds two spacings,
  // giving marks at 1 and 2, and the remaining 0.5 counts towards the next mark.
  moveTo(D3DXVECTOR3(2.5f, 0, 0));
  ASSERT_EQ(marks().size(), 2u);
  EXPECT_NEAR(marks()[0]->getPosition().x, 1.0f, 1e-5f);
  EXPECT_NEAR(marks()[1]->getPosition().x, 2.0f, 1e-5f);
  EXPECT_EQ(skid->getLastMarkPoint(), D3DXVECTOR3(2, 0, 0)) << "the next update goes on from the second mark";
  expectSameRotation(marks()[0]->getRotation(), yaw(offset - 0.0f));
  // Along +Z, then along -X.
  moveTo(D3DXVECTOR3(2, 0, 1.2f));
  ASSERT_EQ(marks().size(), 3u);
  EXPECT_NEAR(marks()[2]->getPosition().z, 1.0f, 1e-5f);
  // The expected yaw is the offset minus the heading atan2(z, x). Along +z that is 90 - 90 = 0
  // degrees; along -x, below, 90 - 180 = -90.
  expectSameRotation(marks()[2]->getRotation(), yaw(offset - 1.5707964f));
  // z is 1, not 1.2, because the direction runs from the last mark at (2, 0, 1); only so is it
  // exactly -x. The 1.5 travelled gives one mark.
  moveTo(D3DXVECTOR3(0.5f, 0, 1));
  ASSERT_EQ(marks().size(), 4u);
  expectSameRotation(marks()[3]->getRotation(), yaw(offset - 3.1415927f));
  EXPECT_EQ(marks()[3]->getPosition().y, 0.0f) << "no physics scene: the mark floats at the emitter's height";

  // Off, a move, on again: nothing across the gap.
  skid->setEmitting(false);
  moveTo(D3DXVECTOR3(10, 0, 10));
  skid->setEmitting(true);
  // Only 0.5 from the restart at x = 10. A trail still running from the last mark near x = 1 would
  // lay a row of marks here.
  moveTo(D3DXVECTOR3(10.5f, 0, 10));
  EXPECT_EQ(marks().size(), 4u);
  moveTo(D3DXVECTOR3(11.2f, 0, 10));
  ASSERT_EQ(marks().size(), 5u);
  EXPECT_NEAR(marks()[4]->getPosition().x, 11.0f, 1e-5f);

  // Another surface restarts the trail at the current point; the same one does not.
  moveTo(D3DXVECTOR3(11.8f, 0, 10));
  // "Gummi", first in the config, is already active without having been set, so the last mark
  // point stays at 11 though the emitter stands at 11.8.
  skid->setActivePartikel(L"Gummi");
  EXPECT_EQ(skid->getLastMarkPoint(), D3DXVECTOR3(11, 0, 10));
  skid->setActivePartikel(L"Sand");
  EXPECT_EQ(skid->getLastMarkPoint(), D3DXVECTOR3(11.8f, 0, 10));
  // A jump far beyond the mark limit lays nothing and starts anew.
  moveTo(D3DXVECTOR3(5000, 0, 10));
  // At spacing 1 the 4988.2 from the restart at 11.8 would otherwise mean 4988 marks in one
  // update.
  EXPECT_EQ(marks().size(), 5u);
  EXPECT_EQ(skid->getLastMarkPoint(), D3DXVECTOR3(5000, 0, 10));
}

// Adds a physics scene with gravity to the world, so that marks find ground below them and
// particles can become actors.
class SkidmarkPhysicsTest : public SkidmarkTest {
 protected:
  void SetUp() override {
    SkidmarkTest::SetUp();
    engine = PhysXEngine::getInstance();
    // The engine is a shared instance, so scenes from an earlier test must go before this test's
    // own is loaded.
    engine->releaseScenes();
    engine->loadScenes(particletest::parse(
        LR"(<PHYSX ACTIVE_SCENE="Welt"><SCENE NAME="Welt"><GRAVITATION Y="-9.81"/></SCENE></PHYSX>)"));
    world.physXScene = engine->getActiveScene();
    ASSERT_NE(world.physXScene, nullptr);
    nx = world.physXScene->getNxScene();
  }
  // The order matters: particles go first, while the scene that holds their actors still exists,
  // then the world's pointer to the scene, and the scenes last.
  void TearDown() override {
    World::manager().clear();
    world.physXScene = nullptr;
    engine->releaseScenes();
  }
  PhysXEngine* engine = nullptr;
  NxScene* nx = nullptr;
};

TEST_F(SkidmarkPhysicsTest, MarksLieOnTheSlopeBelowTiltedOntoItsNormal) {
  // A ramp rising along +x by 30 degrees, its top face through the origin.
  NxBoxShapeDesc box;
  // Box dimensions are half extents: the ramp is 20 by 1 by 20.
  box.dimensions = NxVec3(10, 0.5f, 10);
  NxActorDesc ramp;
  ramp.shapes.push_back(&box);
  const float angle = 30.0f * 0.017453292f;
  NxQuat q;
  // fromAngleAxis takes degrees, while angle above is in radians for the sine and cosine below.
  q.fromAngleAxis(30.0f, NxVec3(0, 0, 1));
  ramp.globalPose.M.fromQuat(q);
  // The top face lies 0.5 above the box's centre, so the centre moves 0.5 down along the tilted
  // axis, to about (0.25, -0.43, 0), and the face passes through the origin.
  ramp.globalPose.t = ramp.globalPose.M * NxVec3(0, -0.5f, 0);
  // Without a body description the actor is static.
  ASSERT_NE(nx->createActor(ramp), nullptr);

  skid->setPosition(D3DXVECTOR3(0, 1, -3));
  skid->setEmitting(true);
  // 3.5 along z from -3 gives three marks, at z = -2, -1 and 0.
  moveTo(D3DXVECTOR3(0, 1, 0.5f));  // along +z, 1 above the slope's middle line
  ASSERT_EQ(marks().size(), 3u);
  for (BaseObjekt* mark : marks()) {
    const D3DXVECTOR3 p = mark->getPosition();
    EXPECT_NEAR(p.y, 0.02f, 1e-3f) << "0.02 above the slope where x = 0";
    // The mark's up axis is the slope's normal.
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &mark->getRotation());
    D3DXVECTOR3 up;
    const D3DXVECTOR3 y(0, 1, 0);
    D3DXVec3TransformNormal(&up, &y, &r);
    // A slope rising along +x has the normal (-sin, cos, 0), here about (-0.5, 0.87, 0).
    EXPECT_NEAR(up.x, -std::sin(angle), 1e-3f);
    EXPECT_NEAR(up.y, std::cos(angle), 1e-3f);
    EXPECT_NEAR(up.z, 0.0f, 1e-3f);
  }
}

TEST_F(SkidmarkPhysicsTest, ASlidingWheelLeavesItsTrailWhereItsContactPointWent) {
  // The default plane is the ground at y = 0, facing up.
  NxPlaneShapeDesc plane;
  NxActorDesc ground;
  ground.shapes.push_back(&plane);
  ASSERT_NE(nx->createActor(ground), nullptr);

  // A small car body on four wheels (rolling along z), thrown sideways (+x)
  // over the ground.
  NxBoxShapeDesc body;
  body.dimensions = NxVec3(0.4f, 0.05f, 0.2f);
  // The actor description keeps pointers to these shapes, so they must live until createActor has
  // run.
  NxWheelShapeDesc wheels[4];
  const NxVec3 places[4] = {{0.3f, -0.05f, 0.2f}, {0.3f, -0.05f, -0.2f}, {-0.3f, -0.05f, 0.2f}, {-0.3f, -0.05f, -0.2f}};
  NxActorDesc car;
  car.shapes.push_back(&body);
  for (int i = 0; i < 4; ++i) {
    wheels[i].localPose.t = places[i];
    wheels[i].radius = 0.06f;
    wheels[i].suspensionTravel = 0.05f;
    wheels[i].suspension = NxSpringDesc(400.0f, 20.0f);
    wheels[i].inverseWheelMass = 10.0f;
    wheels[i].lateralTireForceFunction.stiffnessFactor = 10.0f;
    wheels[i].lateralTireForceFunction.extremumValue = 0.25f;  // slippery
    wheels[i].lateralTireForceFunction.asymptoteValue = 0.2f;
    car.shapes.push_back(&wheels[i]);
  }
  NxBodyDesc mass;
  mass.mass = 2.0f;
  mass.linearVelocity = NxVec3(6, 0, 0);
  car.body = &mass;
  // The wheel centres start at 0.15 - 0.05 = 0.1, and radius plus travel reach 0.11 down, so the
  // wheels just meet the ground.
  car.globalPose.t = NxVec3(0, 0.15f, 0);
  NxActor* actor = nx->createActor(car);
  ASSERT_NE(actor, nullptr);
  // Shape 0 is the body, pushed first; shape 1 is the wheel at (0.3, -0.05, 0.2). The cast depends
  // on that order.
  auto* wheel = static_cast<NxWheelShape*>(actor->getShapes()[1]);

  // What the car does: the emitter hangs on a point of the car at the
  // wheel's contact and lays marks while the tyre slides.
  auto* point = new AttachPoint(L"RAD_0_SKIDMARK_EMITTER_0");
  skid->attachTo(point);
  // No offset of its own, so the emitter sits exactly on the attach point.
  skid->setPosition(D3DXVECTOR3(0, 0, 0));
  std::vector<D3DXVECTOR3> contacts;
  int slidingSteps = 0;
  for (int step = 0; step < 120; ++step) {
    nx->simulate(1.0f / 60.0f);
    // Waits for the step to finish, so the contact read next belongs to it.
    nx->fetchResults(NX_RIGID_BODY_FINISHED, true);
    NxWheelContactData contact;
    const bool touching = wheel->getContact(contact) != nullptr;
    if (touching) {
      D3DXMATRIX at;
      D3DXMatrixTranslation(&at, contact.contactPoint.x, contact.contactPoint.y, contact.contactPoint.z);
      point->setParentMatrix(at);
    }
    // Without a touch the contact holds no result, so touching is tested first. The absolute value
    // counts slip to either side.
    const bool sliding = touching && std::fabs(contact.lateralSlip) > 0.3f;
    if (sliding) {
      ++slidingSteps;
      contacts.push_back(D3DXVECTOR3(contact.contactPoint.x, contact.contactPoint.y, contact.contactPoint.z));
    }
    // Called at every step, even when nothing changes. The car moves only about 0.1 a step against
    // a spacing of 1, so if a repeated true restarted the trail, no mark would be laid.
    skid->setEmitting(sliding);
    World::manager().update(1.0 / 60.0);
  }
  ASSERT_GT(slidingSteps, 10) << "the wheel slid";
  const std::vector<BaseObjekt*> laid = marks();
  ASSERT_GE(laid.size(), 1u);
  const float travelled = contacts.back().x - contacts.front().x;
  // For example, 3.4 travelled at spacing 1 should give 3 marks; the tolerance accepts 2 to 4.
  EXPECT_NEAR(static_cast<float>(laid.size()), std::floor(travelled / skid->getSpacing()), 1.0f);
  for (std::size_t i = 0; i < laid.size(); ++i) {
    const D3DXVECTOR3 p = laid[i]->getPosition();
    EXPECT_NEAR(p.y, 0.02f, 1e-3f) << "on the ground";
    EXPECT_NEAR(p.z, contacts.front().z, 0.05f) << "on the contact point's way";
    EXPECT_GT(p.x, contacts.front().x);
    EXPECT_LT(p.x, contacts.back().x + 1e-3f);
    if (i > 0) {
      EXPECT_NEAR(p.x - laid[i - 1]->getPosition().x, skid->getSpacing(), 0.02f);
    }
  }
  // Detach first, so the emitter no longer refers to the point when the test lets go of it.
  skid->attachTo(nullptr);
  point->release();
}

}  // namespace

namespace {

using namespace Trov;

// A prop that may become a physics body (a ball from its "BASE_DATA").
class Ball : public BaseObjekt {
 public:
  Ball(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {}
  Ball(const Ball& other) = default;
  BaseObjekt* clone() const override { return new Ball(*this); }

 protected:
  // A box without extent at the ball's position.
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_position, m_position); }
};

TEST_F(SkidmarkPhysicsTest, PhysicsParticlesFlyPushedByTheirForceAndDieWhenSlow) {
  world.objects.add(new Ball(particletest::parse(LR"(<OBJEKT NAME="KIESEL"><BASE_DATA>
      <PHYSX_SHAPE_PARAM TYPE="SPHERE"/><PHYSX_BODY_DESC MASS="1"/></BASE_DATA></OBJEKT>)"),
                             &world.objects),
                    true);
  // Each MIN equals its MAX, so start direction, speed and force are not random. For a mass of 1
  // the upward force of 9.81 just cancels the scene's gravity.
  World::manager().loadEmitters(
      particletest::parse(LR"(<PARTIKEL_CONFIG><EMITTER NAME="Steine">
      <PARTIKEL NAME="Stein" TYPE="PHYSX" OBJEKT="KIESEL"><LIFETIME MIN="10"/><BASE_SCALE X="0.2" Y="0.4" Z="0.2"/>
        <MIN_EXTRA_FORCE X="0" Y="9.81" Z="0"/><MAX_EXTRA_FORCE X="0" Y="9.81" Z="0"/><SPEED MIN_SPEED="0.5"/></PARTIKEL>
      <PARTIKEL NAME="Kein" TYPE="PHYSX" OBJEKT="STAUB"><LIFETIME MIN="10"/></PARTIKEL>
      <PARTIKELSPAWNSPEED MIN="10" MAX="10"/>
      <MIN_START_DIR X="1" Y="0" Z="0"/><MAX_START_DIR X="1" Y="0" Z="0"/><START_SPEED MIN="3" MAX="3"/>
    </EMITTER></PARTIKEL_CONFIG>)"));
  ParticleEmitterControl* control = World::manager().startEmitter(L"Steine");
  ASSERT_NE(control, nullptr);
  auto* emitter = dynamic_cast<PartikelEmitter*>(control);
  emitter->setPosition(D3DXVECTOR3(0, 5, 0));
  control->setActivePartikel(L"Stein");
  control->setEmitting(true);
  // Ten a second means one every 0.1, so 0.15 yields exactly one stone.
  World::manager().update(0.15);
  control->setEmitting(false);
  ASSERT_EQ(emitter->getLiveParticles().size(), 1u);
  auto* stone = dynamic_cast<PhysXPartikel*>(emitter->getLiveParticles()[0]);
  ASSERT_NE(stone, nullptr);
  NxActor* actor = stone->getActor();
  ASSERT_NE(actor, nullptr) << "the object made its actor";
  EXPECT_NEAR(actor->getGlobalPosition().y, 5.0f, 1e-4f);
  EXPECT_NEAR(actor->getLinearVelocity().x, 3.0f, 1e-4f);
  ASSERT_GT(actor->getNbShapes(), 0u);
  ASSERT_NE(actor->getShapes()[0]->isSphere(), nullptr);
  EXPECT_NEAR(actor->getShapes()[0]->isSphere()->getRadius(), 0.4f, 1e-4f) << "the largest scale";
  // The extra force carries its weight: it flies level.
  for (int i = 0; i < 30; ++i) {
    nx->simulate(1.0f / 60.0f);
    nx->fetchResults(NX_RIGID_BODY_FINISHED, true);
    World::manager().update(1.0 / 60.0);
  }
  // Half a second has passed: without the force the stone would have dropped about 1.2, while at
  // speed 3 it has gone about 1.5 along x.
  EXPECT_NEAR(actor->getGlobalPosition().y, 5.0f, 0.05f);
  EXPECT_GT(actor->getGlobalPosition().x, 1.0f);
  EXPECT_FALSE(stone->isDead());
  // Stopped, it is too slow and dies in the next update.
  PhysXScene::waitUntilWritable(*nx);
  actor->setLinearVelocity(NxVec3(0, 0, 0));
  // Speed 0 is below the MIN_SPEED of 0.5.
  World::manager().update(1.0 / 60.0);
  EXPECT_TRUE(emitter->getLiveParticles().empty());

  // An object that makes no actor: the particle dies at its first update.
  control->setActivePartikel(L"Kein");
  control->setEmitting(true);
  World::manager().update(0.11);
  EXPECT_TRUE(emitter->getLiveParticles().empty());
  control->releaseControl();
}

}  // namespace
