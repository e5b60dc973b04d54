// The water and reflection passes on the null device: the stages each
// quality runs, where they draw, the texture sizes and the mirror filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objects/WaterSurface.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/render/RenderPassWater.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace {

using namespace Trov;
using rendertest::QuadObjekt;
using rendertest::TestDevice;

class WaterQuad : public QuadObjekt, public WaterSurface {
 public:
  using QuadObjekt::QuadObjekt;
  D3DXPLANE getPlane() const override { return D3DXPLANE(0, 1, 0, 0); }
  D3DXPLANE getClipPlane() const override { return D3DXPLANE(0, -1, 0, 0); }
  float getMaxRefractDepth() const override { return 3.0f; }
};

class MirrorQuad : public QuadObjekt, public MirrorSurface {
 public:
  using QuadObjekt::QuadObjekt;
  D3DXPLANE getPlane() const override { return D3DXPLANE(0, 0, -1, 5); }
  D3DXPLANE getClipPlane() const override { return D3DXPLANE(0, 0, 1, -5); }
  float getMaxRefractDepth() const override { return 0.0f; }
};

class WaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.start(320, 240));
    camera = rendertest::makeCamera();
    camera->setEyePosition(D3DXVECTOR3(0, 3, -10));
    camera->updateMatrices();
    water = std::make_unique<WaterQuad>(L"Lake", D3DXVECTOR3(0, 0, 0), &device);
    ball = std::make_unique<QuadObjekt>(L"Ball", D3DXVECTOR3(0, 1, 0), &device);
    for (QuadObjekt* o : {static_cast<QuadObjekt*>(water.get()), ball.get()}) {
      o->setEffect(&effect);
      o->setInPass(true);
      graph.addObject(o, true);
    }
    XMLNode config;
    ASSERT_TRUE(
        config.load(L"<C><RENDERPASS NAME=\"Water\" TYPE=\"WATER\"/><RENDERPASS NAME=\"Mirror\" "
                    L"TYPE=\"REFLECTION\" QUALITY=\"HIGH\"/>"
                    L"<ACTIVE_RENDERPASSES>\"|Water|\" \"|Mirror|\"</ACTIVE_RENDERPASSES></C>",
                    1));
    manager = std::make_unique<RenderManager>(&device);
    manager->load(config);
    manager->setScenegraph(&graph);
    pass = dynamic_cast<RenderPassWater*>(manager->getRenderPass(L"Water"));
    mirrorPass = dynamic_cast<RenderPassReflection*>(manager->getRenderPass(L"Mirror"));
    ASSERT_NE(pass, nullptr);
    ASSERT_NE(mirrorPass, nullptr);
  }
  void TearDown() override {
    manager.reset();
    graph.removeObject(water.get(), true);
    graph.removeObject(ball.get(), true);
  }
  // Draws per target surface of the last frame.
  std::map<IDirect3DSurface9*, int> drawsPerTarget() {
    std::map<IDirect3DSurface9*, int> out;
    for (const d3d9::DrawRecord& d : *d3d9::nullDrawLog(device.getDevice())) ++out[d.renderTargets[0]];
    d3d9::clearNullDrawLog(device.getDevice());
    return out;
  }
  // Where the forward stage draws: its own target, or the back buffer while
  // nothing after it reads its picture.
  IDirect3DSurface9* forwardTarget() {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (manager->getForwardRenderer()->getResult(texture, surface)) return surface;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device.getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return nullptr;
    back->Release();  // the device keeps it
    return back;
  }
  static IDirect3DSurface9* level0(IDirect3DTexture9* texture) {
    IDirect3DSurface9* s = nullptr;
    if (texture == nullptr || FAILED(texture->GetSurfaceLevel(0, &s))) return nullptr;
    s->Release();  // the texture keeps it
    return s;
  }

  TestDevice device{false};
  SceneGraph graph;
  Effect effect{false};
  std::unique_ptr<WaterQuad> water;
  std::unique_ptr<QuadObjekt> ball;
  std::unique_ptr<LookAtCamera> camera;
  std::unique_ptr<RenderManager> manager;
  RenderPassWater* pass = nullptr;
  RenderPassReflection* mirrorPass = nullptr;
};

TEST_F(WaterTest, QualityChoosesTheStagesAndTheTextureSize) {
  EXPECT_EQ(pass->getPassPath(), std::vector<std::wstring>({L"Water", L"WATER"}));
  EXPECT_EQ(pass->getDepthPass().getTechnique(), T_DEPTH_WATER);
  EXPECT_EQ(pass->getRefractionPass().getPassPath(), std::vector<std::wstring>({L"Water", L"REFRACTION"}));
  const UINT larger = std::max(device.getScreenWidth(), device.getScreenHeight());

  // NONE (no "QUALITY" yet): the water is composed without any stage.
  EXPECT_TRUE(pass->targetsCreated());
  EXPECT_EQ(pass->getReflectionTexture(), nullptr);
  d3d9::clearNullDrawLog(device.getDevice());
  water->techniques.clear();
  manager->render(*camera);
  EXPECT_EQ(water->draws > 0, true);
  IDirect3DSurface9* fwd = forwardTarget();
  std::map<IDirect3DSurface9*, int> targets = drawsPerTarget();
  EXPECT_EQ(targets.size(), 1u);  // only the forward target

  manager->setWaterQuality(LOW);
  ASSERT_NE(pass->getReflectionTexture(), nullptr);
  D3DSURFACE_DESC desc{};
  pass->getReflectionTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, nextPowerOfTwo(larger / 4));
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  manager->render(*camera);
  targets = drawsPerTarget();
  EXPECT_EQ(targets[level0(pass->getReflectionTexture())], 2);  // lake and ball mirrored
  EXPECT_EQ(targets.count(level0(pass->getRefractionTexture())), 0u);
  EXPECT_EQ(targets.count(level0(pass->getDepthTexture())), 0u);
  EXPECT_GT(targets[fwd], 0);

  manager->setWaterQuality(HIGH);
  pass->getReflectionTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, nextPowerOfTwo(larger));
  water->techniques.clear();
  manager->render(*camera);
  targets = drawsPerTarget();
  EXPECT_EQ(targets[level0(pass->getReflectionTexture())], 2);
  // Below the plane only the lake: the ball above it is clipped away whole
  // and left out of those stages.
  EXPECT_EQ(targets[level0(pass->getRefractionTexture())], 1);
  EXPECT_EQ(targets[level0(pass->getDepthTexture())], 1);
  EXPECT_NE(std::find(water->techniques.begin(), water->techniques.end(), T_DEPTH_WATER), water->techniques.end());

  // The texture projection maps the water's centre into the middle of the maps.
  D3DXVECTOR4 p;
  D3DXVECTOR3 origin(0, 0, 0);
  D3DXVec3Transform(&p, &origin, &pass->getTextureProjection());
  EXPECT_NEAR(p.x / p.w, 0.5f, 0.01f);

  device.emitDeviceLost();
  EXPECT_EQ(pass->getReflectionTexture(), nullptr);
  device.emitDeviceReset();
  EXPECT_NE(pass->getReflectionTexture(), nullptr);
}

// "SIZE_DIVISOR" divides the maps' edge at every quality (a water pass at
// MEDIUM with 2: a quarter of the larger display side); a value other than
// 1, 2, 4 or 8 leaves the maps at their size (a mirror at HIGH with 3).
TEST_F(WaterTest, ASizeDivisorShrinksTheMapsAndABadOneIsIgnored) {
  XMLNode config;
  ASSERT_TRUE(
      config.load(L"<C><RENDERPASS NAME=\"Small\" TYPE=\"WATER\" QUALITY=\"MEDIUM\" SIZE_DIVISOR=\"2\"/>"
                  L"<RENDERPASS NAME=\"Odd\" TYPE=\"REFLECTION\" QUALITY=\"HIGH\" SIZE_DIVISOR=\"3\"/>"
                  L"<ACTIVE_RENDERPASSES>\"|Small|\" \"|Odd|\"</ACTIVE_RENDERPASSES></C>",
                  1));
  RenderManager own(&device);
  own.load(config);
  own.setScenegraph(&graph);
  auto* small = dynamic_cast<RenderPassWater*>(own.getRenderPass(L"Small"));
  auto* odd = dynamic_cast<RenderPassReflection*>(own.getRenderPass(L"Odd"));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(odd, nullptr);
  const UINT larger = std::max(device.getScreenWidth(), device.getScreenHeight());
  D3DSURFACE_DESC desc{};
  for (IDirect3DTexture9* map :
       {small->getReflectionTexture(), small->getRefractionTexture(), small->getDepthTexture()}) {
    ASSERT_NE(map, nullptr);
    map->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, nextPowerOfTwo(larger / 2) / 2);
  }
  EXPECT_EQ(small->getViewport().Width, nextPowerOfTwo(larger / 2) / 2);
  ASSERT_NE(odd->getReflectionTexture(), nullptr);
  odd->getReflectionTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, nextPowerOfTwo(larger));
}

TEST_F(WaterTest, ReflectionPassMirrorsOnlyMirrors) {
  ASSERT_NE(mirrorPass->getReflectionTexture(), nullptr);
  IDirect3DSurface9* map = level0(mirrorPass->getReflectionTexture());
  d3d9::clearNullDrawLog(device.getDevice());
  manager->render(*camera);
  EXPECT_EQ(drawsPerTarget().count(map), 0u);  // a water surface is no mirror
  MirrorQuad glass(L"Glass", D3DXVECTOR3(0, 0, 5), &device);
  glass.setEffect(&effect);
  glass.setInPass(true);
  graph.addObject(&glass, true);
  manager->render(*camera);
  EXPECT_GT(drawsPerTarget()[map], 0);
  graph.removeObject(&glass, true);
}

// Two lakes and a ball in the water pass's list: each lake's compose follows
// its own stage and draws that lake alone (a lake drawn again in the other
// lake's compose would show the other's mirrored scene); the ball is
// composed once.
TEST_F(WaterTest, EachSurfaceIsComposedAloneRightAfterItsOwnStage) {
  WaterQuad pond(L"Pond", D3DXVECTOR3(0, 0, 2), &device);
  pond.setEffect(&effect);
  pond.setInPass(true);
  graph.addObject(&pond, true);
  manager->setWaterQuality(LOW);
  IDirect3DSurface9* reflection = level0(pass->getReflectionTexture());
  d3d9::clearNullDrawLog(device.getDevice());
  manager->render(*camera);
  IDirect3DSurface9* fwd = forwardTarget();
  // The draws as runs of one target: (target, count).
  std::vector<std::pair<IDirect3DSurface9*, int>> runs;
  for (const d3d9::DrawRecord& d : *d3d9::nullDrawLog(device.getDevice())) {
    if (runs.empty() || runs.back().first != d.renderTargets[0]) runs.emplace_back(d.renderTargets[0], 0);
    ++runs.back().second;
  }
  const std::vector<std::pair<IDirect3DSurface9*, int>> expected = {
      {reflection, 3}, {fwd, 1}, {reflection, 3}, {fwd, 2}};
  EXPECT_EQ(runs, expected);
  graph.removeObject(&pond, true);
}

}  // namespace
