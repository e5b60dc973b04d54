// Scene objects at run time: transform setters and their signals, the
// rotation conversions, poses taken from the physics, camera following and
// the far-distance test, instance groups and render-pass membership.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "tests/support/Released.h"

namespace {

using Trov::BaseObjekt;

class Box : public BaseObjekt {
 public:
  explicit Box(const std::wstring& name) : BaseObjekt(name) {
    positionChanged.connect(this, &Box::onPosition);
    scaleChanged.connect(this, &Box::onScale);
    rotationChanged.connect(this, &Box::onRotation);
    transformChanged.connect(this, &Box::onTransform);
  }
  Box(const Box& other) : BaseObjekt(other) {}
  void onPosition(BaseObjekt&, const D3DXVECTOR3&) { log += L"P"; }
  void onScale(BaseObjekt&, const D3DXVECTOR3&) { log += L"S"; }
  void onRotation(BaseObjekt&, const D3DXQUATERNION&) { log += L"R"; }
  void onTransform(BaseObjekt&) { log += L"T"; }
  void setModes(int billboard, int withCamera) {
    setBillboardMode(billboard);
    m_moveWithCameraMode = withCamera;
  }
  void boxAround(float half) {
    m_half = half;
    getBoundingBox();
  }
  std::wstring log;

 protected:
  void calcBoundingBox() override {
    const D3DXVECTOR3 h(m_half, m_half, m_half);
    m_boundingBox = Trov::BoundingBox(m_worldPosition - h, m_worldPosition + h);
  }

 private:
  float m_half = 1.0f;
};

using testsupport::Ref;
using testsupport::Released;

class LookCamera : public Trov::Camera {
 public:
  LookCamera() : Camera(L"cam") {}
  Camera* clone() const override { return new LookCamera(*this); }
  void setEyePosition(const D3DXVECTOR3& eye) override {
    D3DXMatrixTranslation(&m_localView, -eye.x, -eye.y, -eye.z);
    updateView();
  }
};

TEST(ObjektTransform, SettersReportChangesAndSignalInOrder) {
  Ref<Box> box(new Box(L"b"));
  EXPECT_TRUE(box->setPosition(D3DXVECTOR3(1, 2, 3)));
  EXPECT_FALSE(box->setPosition(D3DXVECTOR3(1, 2, 3)));
  EXPECT_TRUE(box->setScale(D3DXVECTOR3(2, 2, 2)));
  EXPECT_FALSE(box->setScale(D3DXVECTOR3(2, 2, 2)));
  EXPECT_TRUE(box->setRotationYawPitchRoll(D3DXVECTOR3(90, 0, 0)));
  EXPECT_EQ(box->log, L"PTSTRT");
  // World = scale x rotation x translation: the local x axis turns to -z.
  D3DXVECTOR3 p(1, 0, 0), out;
  D3DXVec3TransformCoord(&out, &p, &box->getWorldMatrix());
  EXPECT_NEAR(out.x, 1.0f, 1e-5f);
  EXPECT_NEAR(out.y, 2.0f, 1e-5f);
  EXPECT_NEAR(out.z, 1.0f, 1e-5f);

  // A pose from the physics: one transformChanged, no other signal.
  box->log.clear();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_TRUE(box->takePose(identity, D3DXVECTOR3(5, 5, 5)));
  EXPECT_EQ(box->log, L"T");
  EXPECT_FALSE(box->takePose(identity, D3DXVECTOR3(5, 5, 5)));
  EXPECT_EQ(box->log, L"T");

  // An attach point follows the world matrix.
  auto* point = new Trov::AttachPoint(L"roof");
  point->setPosition(D3DXVECTOR3(0, 1, 0));
  box->addAttachPoint(point);
  box->setPosition(D3DXVECTOR3(10, 0, 0));
  EXPECT_NEAR(point->getWorldPosition().x, 10.0f, 1e-5f);
  EXPECT_NEAR(point->getWorldPosition().y, 2.0f, 1e-5f);  // scaled by 2
}

TEST(ObjektTransform, RotationConversions) {
  Ref<Box> box(new Box(L"b"));
  box->setRotationEuler(D3DXVECTOR3(0, 90, 0));
  const D3DXVECTOR3 euler = box->getRotationEuler();
  EXPECT_NEAR(euler.y, 90.0f, 1e-3f);
  EXPECT_NEAR(euler.z, 0.0f, 1e-3f);
  // Round trips through the Euler form away from the poles.
  for (const D3DXVECTOR3& v : {D3DXVECTOR3(30, 20, 10), D3DXVECTOR3(-100, 45, -60), D3DXVECTOR3(170, -30, 5)}) {
    box->setRotationEuler(v);
    const D3DXVECTOR3 back = box->getRotationEuler();
    EXPECT_NEAR(back.x, v.x, 1e-2f);
    EXPECT_NEAR(back.y, v.y, 1e-2f);
    EXPECT_NEAR(back.z, v.z, 1e-2f);
  }
  // Yaw, pitch and roll never come back negative.
  box->setRotationYawPitchRoll(D3DXVECTOR3(-30, -20, -10));
  const D3DXVECTOR3 ypr = box->getRotationYawPitchRoll();
  for (float angle : {ypr.x, ypr.y, ypr.z}) {
    EXPECT_GE(angle, 0.0f);
    EXPECT_LT(angle, 360.0f);
  }
  // The world matrix decomposes back into the same transform.
  Ref<Box> other(new Box(L"o"));
  other->setScale(D3DXVECTOR3(1, 2, 3));
  other->setRotationYawPitchRoll(D3DXVECTOR3(10, 20, 30));
  other->setPosition(D3DXVECTOR3(4, 5, 6));
  Ref<Box> copy(new Box(L"c"));
  EXPECT_TRUE(copy->setWorldMatrix(other->getWorldMatrix()));
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR((&copy->getWorldMatrix()._11)[i], (&other->getWorldMatrix()._11)[i], 1e-4f);
  }
}

TEST(ObjektCamera, FollowingAndFarDistance) {
  Ref<LookCamera> camera(new LookCamera);
  camera->setEyePosition(D3DXVECTOR3(100, 0, 0));
  Ref<Box> sky(new Box(L"sky"));
  sky->setModes(0, 1);
  sky->update(*camera, false);
  EXPECT_NEAR(sky->getWorldPosition().x, 100.0f, 1e-4f);
  // Mode 1 does not follow a pass camera; mode 2 does, and takes an override.
  const D3DXVECTOR3 elsewhere(0, 50, 0);
  sky->calcCameraParams(*camera, &elsewhere);
  EXPECT_NEAR(sky->getWorldPosition().x, 100.0f, 1e-4f);
  sky->setModes(0, 2);
  sky->calcCameraParams(*camera, &elsewhere);
  EXPECT_NEAR(sky->getWorldPosition().y, 50.0f, 1e-4f);

  Ref<Box> far(new Box(L"far"));
  far->boxAround(1.0f);
  const float distances[4] = {0, 0, 50, 99};
  far->setFarDistances(true, distances);
  EXPECT_TRUE(far->isTransparent());
  far->calcCameraParams(*camera, nullptr);  // box edge 99 away: not beyond
  EXPECT_TRUE(far->isDistanceVisible());
  EXPECT_DOUBLE_EQ(far->getCameraDistance(), 100.0 * 100.0);
  camera->setEyePosition(D3DXVECTOR3(101, 0, 0));
  far->calcCameraParams(*camera, nullptr);
  EXPECT_FALSE(far->isDistanceVisible());
  far->setFarDistFading(false);
  EXPECT_TRUE(far->isDistanceVisible());
  EXPECT_FALSE(far->isTransparent());

  far->setAlpha(NAN);
  EXPECT_EQ(far->getAlpha(), 0.0f);
  far->setAlpha(2.0f);
  EXPECT_EQ(far->getAlpha(), 1.0f);
}

TEST(ObjektGroups, ClonesHangOnTheRootAndSurviveItsDeath) {
  auto* root = new Box(L"root");
  auto* first = new Box(*root);
  auto* second = new Box(*first);  // a clone of a clone hangs on the root too
  EXPECT_EQ(first->getParent(), root);
  EXPECT_EQ(second->getParent(), root);
  EXPECT_EQ(root->getChildren().size(), 2u);
  EXPECT_EQ(root->getInstanceSource(), root);
  EXPECT_EQ(second->getInstanceSource(), root);
  EXPECT_FALSE(root->addChild(first));  // held already
  EXPECT_FALSE(first->addChild(root));  // no cycles

  root->release();
  // The first remaining child became the root of the others.
  BaseObjekt* heir = first->getParent() == nullptr ? static_cast<BaseObjekt*>(first) : second;
  BaseObjekt* other = heir == first ? static_cast<BaseObjekt*>(second) : first;
  EXPECT_EQ(other->getParent(), heir);
  EXPECT_EQ(heir->getChildren().size(), 1u);
  other->release();
  EXPECT_TRUE(heir->getChildren().empty());
  heir->release();
}

TEST(RenderPassFlags, MembershipRules) {
  Trov::XMLNode node;
  ASSERT_TRUE(
      node.load(L"<RENDERPASSES DEFAULT=\"0\"><FORWARD><SHADOW ENABLED=\"0\"/></FORWARD>"
                L"<X PASS=\"WATER\" ENABLED=\"1\"/></RENDERPASSES>",
                1));
  Trov::RenderPassFlags flags(node);
  using Path = std::vector<std::wstring>;
  EXPECT_TRUE(flags.isInRenderPass(Path{L"FORWARD"}));
  EXPECT_FALSE(flags.isInRenderPass(Path{L"FORWARD", L"SHADOW"}));
  EXPECT_TRUE(flags.isInRenderPass(Path{L"FORWARD", L"SHADOW2"}));  // deepest enabled match
  EXPECT_TRUE(flags.isInRenderPass(Path{L"WATER", L"X", L"Y"}));
  EXPECT_FALSE(flags.isInRenderPass(Path{L"DEFERRED"}));  // the default

  // An override decides first; configured nodes stay as they were.
  flags.setEnabled(Path{L"FORWARD", L"Z"}, false);
  EXPECT_FALSE(flags.isInRenderPass(Path{L"FORWARD"}));
  EXPECT_EQ(flags.getConfigured().size(), 2u);

  Trov::XMLNode saved(L"RENDERPASSES");
  flags.save(saved);
  Trov::RenderPassFlags back(saved);
  EXPECT_TRUE(back.isInRenderPass(Path{L"FORWARD"}));  // overrides are not saved
  EXPECT_FALSE(back.isInRenderPass(Path{L"FORWARD", L"SHADOW"}));
  EXPECT_TRUE(back.isInRenderPass(Path{L"WATER"}));
}

}  // namespace
