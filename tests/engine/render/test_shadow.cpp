// The shadow pass on the null device: split distances, the unshadowed
// fallback, quality levels and the per-slice map and compose draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objects/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassShadow.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace {

using namespace Trov;
using rendertest::QuadObjekt;
using rendertest::TestDevice;

TEST(ShadowSplits, PracticalSplitScheme) {
  const struct {
    int n;
    float lambda;
    std::vector<float> expected;
  } cases[] = {
      {2, 0.5f, {1.0f, 0.5f * std::sqrt(101.0f) + 0.5f * 51.0f, 101.0f}},
      {1, 0.5f, {1.0f, 101.0f}},
      {4, 0.0f, {1.0f, 26.0f, 51.0f, 76.0f, 101.0f}},
      {2, 1.0f, {1.0f, std::sqrt(101.0f), 101.0f}},
      {2, 2.0f, {1.0f, std::sqrt(101.0f), 101.0f}},  // held to 1
  };
  for (const auto& c : cases) {
    const std::vector<float> d = computeSplitDistances(c.n, c.lambda, 1.0f, 101.0f);
    ASSERT_EQ(d.size(), c.expected.size());
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], c.expected[i], 1e-3f) << c.n << " " << c.lambda;
  }
  EXPECT_EQ(shadowMapSize(LOW), 1024u);
  EXPECT_EQ(shadowMapSize(HIGH), 4096u);
  EXPECT_EQ(shadowMapSize(7), 1024u);
}

// A light camera's depth range covers its slice: from the corner nearest to
// the light, pulled towards it by the near offset (never nearer than the
// least near distance), to the farthest corner.
TEST(ShadowSplits, LightDepthRangeCoversTheSlice) {
  LookAtCamera view(L"View");
  view.setAspectRatio(1.0f);
  view.setNearFar(1.0, 11.0);
  view.setEyePosition(D3DXVECTOR3(0, 0, 0));
  view.setLookAtPosition(D3DXVECTOR3(0, 0, 1));
  view.updateMatrices();
  LookAtCamera light(L"");
  light.setEyePosition(D3DXVECTOR3(0, 100, 0));
  light.setLookAtPosition(D3DXVECTOR3(0, 0, 0));
  D3DXVECTOR3 corners[8];
  getFrustumCorners(corners, view.getEyePosition(), view.getLookAtPosition(), view.getUpVector(), 1.0f, 11.0f,
                    static_cast<float>(view.getFov()), 1.0f, 1.1f);
  float highest = -1e9f, lowest = 1e9f;
  for (const D3DXVECTOR3& c : corners) highest = std::max(highest, c.y), lowest = std::min(lowest, c.y);
  const LightDepthRange range = lightDepthRange(view, light, 10.0f);
  EXPECT_NEAR(range.nearClip, 100.0f - highest - 10.0f, 1e-3f);
  EXPECT_NEAR(range.farClip, 100.0f - lowest + 1.0f, 1e-3f);
  EXPECT_LT(range.nearClip, range.farClip);
  // An offset beyond the light's distance keeps a positive near distance.
  EXPECT_FLOAT_EQ(lightDepthRange(view, light, 1000.0f).nearClip, kMinLightNear);
}

// The texels a caster's box covers in the map, as the map's clear before
// the next slice must reach them: widened by a texel, held to the map, the
// whole map for a box reaching behind the light, nothing for one outside.
TEST(ShadowSplits, CasterBoxesCoverTheirTexels) {
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0, 10, 0), at(0, 0, 0), up(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixOrthoLH(&projection, 20.0f, 20.0f, 1.0f, 20.0f);  // 10 world units per half map
  const D3DXMATRIX viewProjection = view * projection;
  auto box = [](D3DXVECTOR3 lo, D3DXVECTOR3 hi, D3DXVECTOR3 corners[8]) {
    for (int i = 0; i < 8; ++i) corners[i] = D3DXVECTOR3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
  };
  const struct {
    D3DXVECTOR3 lo, hi;
    RECT expected;
  } cases[] = {
      // x 0..5 -> texels 50..75; z 0..5 (up the map) -> rows 25..50.
      {{0, 0, 0}, {5, 1, 5}, {49, 24, 76, 51}},
      {{-20, 0, -20}, {-5, 1, -5}, {0, 74, 26, 100}},  // held to the map
      {{30, 0, 30}, {40, 1, 40}, {}},                  // beside the map: nothing
  };
  for (const auto& c : cases) {
    D3DXVECTOR3 corners[8];
    box(c.lo, c.hi, corners);
    const RECT r = boxTexelRect(corners, viewProjection, 100);
    if (c.expected.right == 0) {
      EXPECT_TRUE(r.right <= r.left || r.bottom <= r.top) << c.lo.x;
      continue;
    }
    EXPECT_EQ(r.left, c.expected.left) << c.lo.x;
    EXPECT_EQ(r.top, c.expected.top) << c.lo.x;
    EXPECT_EQ(r.right, c.expected.right) << c.lo.x;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.lo.x;
  }
  // A box reaching past the light's eye (seen in perspective).
  D3DXMATRIX perspective;
  D3DXMatrixPerspectiveFovLH(&perspective, D3DX_PI / 4, 1.0f, 1.0f, 20.0f);
  D3DXVECTOR3 corners[8];
  box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 20, 1), corners);
  const RECT behind = boxTexelRect(corners, view * perspective, 100);
  EXPECT_EQ(behind.left, 0);
  EXPECT_EQ(behind.top, 0);
  EXPECT_EQ(behind.right, 100);
  EXPECT_EQ(behind.bottom, 100);
  const RECT u = unionRect(RECT{10, 10, 20, 20}, RECT{15, 5, 30, 12});
  EXPECT_TRUE(u.left == 10 && u.top == 5 && u.right == 30 && u.bottom == 20);
  const RECT keep = unionRect(RECT{}, RECT{1, 2, 3, 4});
  EXPECT_TRUE(keep.left == 1 && keep.top == 2 && keep.right == 3 && keep.bottom == 4);
}

class ShadowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.start(320, 240));
    camera = rendertest::makeCamera();
    quad = std::make_unique<QuadObjekt>(L"Ground", D3DXVECTOR3(0, 0, 0), &device);
    quad->setEffect(&effect);
    quad->setInPass(true);
    graph.addObject(quad.get(), true);
    XMLNode config;
    ASSERT_TRUE(
        config.load(L"<C><RENDERPASS NAME=\"Sun\" TYPE=\"SHADOW\" TECHNIQUE=\"T_DEPTH\"><PSSM SPLITS=\"2\" "
                    L"LAMBDA=\"0.5\" LIGHTDIST=\"50\" ZMIN_OFFSET=\"0\"/></RENDERPASS>"
                    L"<ACTIVE_RENDERPASSES>\"|Sun|\"</ACTIVE_RENDERPASSES></C>",
                    1));
    manager = std::make_unique<RenderManager>(&device);
    manager->load(config);
    manager->setScenegraph(&graph);
    shadow = dynamic_cast<RenderPassShadow*>(manager->getRenderPass(L"Sun"));
    ASSERT_NE(shadow, nullptr);
  }
  void TearDown() override {
    manager.reset();
    graph.removeObject(quad.get(), true);
  }

  TestDevice device{false};
  SceneGraph graph;
  Effect effect{false};
  std::unique_ptr<QuadObjekt> quad;
  std::unique_ptr<LookAtCamera> camera;
  std::unique_ptr<RenderManager> manager;
  RenderPassShadow* shadow = nullptr;
};

TEST_F(ShadowTest, WithoutAQualityReceiversDrawPlain) {
  EXPECT_EQ(shadow->getTechnique(), T_SHADOW);  // whatever "TECHNIQUE" said
  EXPECT_EQ(shadow->getPassPath(), std::vector<std::wstring>({L"Sun", L"RECEIVE"}));
  EXPECT_EQ(shadow->getDepthPass().getPassPath(), std::vector<std::wstring>({L"Sun", L"CAST"}));
  EXPECT_EQ(shadow->getQualityLevel(), NONE);
  EXPECT_EQ(shadow->getShadowTexture(), nullptr);
  d3d9::clearNullDrawLog(device.getDevice());
  manager->render(*camera);
  EXPECT_EQ(quad->techniques, std::vector<int>({T_DIFFUSE}));
  EXPECT_EQ(d3d9::nullDrawLog(device.getDevice())->size(), 1u);
  EXPECT_EQ(shadow->getTechnique(), T_SHADOW);
}

// Without a map a receiver that a plain diffuse pass of the frame draws is
// left to it; one that only the shadow pass draws still comes out plain.
TEST_F(ShadowTest, WithoutAQualityReceiversOfAPlainPassDrawOnce) {
  XMLNode config;
  ASSERT_TRUE(
      config.load(L"<C><RENDERPASS NAME=\"Main\" TECHNIQUE=\"T_DIFFUSE\"/>"
                  L"<ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>",
                  1));
  manager->load(config);
  manager->setScenegraph(&graph);
  ASSERT_EQ(shadow, manager->getRenderPass(L"Sun"));
  ASSERT_EQ(shadow->getQualityLevel(), NONE);
  struct Case {
    bool inMain;
    std::vector<int> techniques;
  } cases[] = {{true, {T_DIFFUSE}}, {false, {T_DIFFUSE}}};
  for (const Case& c : cases) {
    quad->getRenderPassFlags().setEnabled({L"Main"}, c.inMain);
    quad->techniques.clear();
    d3d9::clearNullDrawLog(device.getDevice());
    manager->render(*camera);
    EXPECT_EQ(quad->techniques, c.techniques) << c.inMain;
    EXPECT_EQ(d3d9::nullDrawLog(device.getDevice())->size(), 1u) << c.inMain;
  }
}

TEST_F(ShadowTest, QualityMakesTheMapAndEachSliceRendersCastersThenClippedReceivers) {
  manager->setShadowQuality(LOW);
  ASSERT_TRUE(shadow->targetsCreated());
  ASSERT_NE(shadow->getShadowTexture(), nullptr);
  D3DSURFACE_DESC desc{};
  shadow->getShadowTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 1024u);
  EXPECT_EQ(desc.Format, D3DFMT_R32F);
  manager->setShadowQuality(MEDIUM);
  shadow->getShadowTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 2048u);

  IDirect3DSurface9* map = nullptr;
  ASSERT_EQ(shadow->getShadowTexture()->GetSurfaceLevel(0, &map), D3D_OK);
  d3d9::clearNullDrawLog(device.getDevice());
  quad->techniques.clear();
  manager->render(*camera);
  const std::vector<d3d9::DrawRecord> draws = *d3d9::nullDrawLog(device.getDevice());
  int casts = 0, receives = 0;
  for (const d3d9::DrawRecord& d : draws) {
    if (d.renderTargets[0] == map) {
      ++casts;
    } else {
      ++receives;
      EXPECT_EQ(d.renderStates[D3DRS_CLIPPLANEENABLE], 3u);
    }
  }
  map->Release();
  EXPECT_GE(casts, 1);
  EXPECT_EQ(receives, 2);  // once per slice
  EXPECT_NE(std::find(quad->techniques.begin(), quad->techniques.end(), T_DEPTH), quad->techniques.end());
  EXPECT_EQ(quad->techniques.back(), T_SHADOW);
  double n = 0, f = 0;
  camera->getNearFar(n, f);  // the camera's range is given back
  EXPECT_DOUBLE_EQ(n, 1.0);
  EXPECT_DOUBLE_EQ(f, 101.0);

  // The device cycle and the quality NONE.
  device.emitDeviceLost();
  EXPECT_FALSE(shadow->targetsCreated());
  device.emitDeviceReset();
  EXPECT_TRUE(shadow->targetsCreated());
  manager->setShadowQuality(NONE);
  EXPECT_EQ(shadow->getShadowTexture(), nullptr);
}

TEST_F(ShadowTest, NoReceiversDrawsNothing) {
  manager->setShadowQuality(LOW);
  quad->setInPass(false);
  d3d9::clearNullDrawLog(device.getDevice());
  manager->render(*camera);
  EXPECT_TRUE(d3d9::nullDrawLog(device.getDevice())->empty());
}

// The splits are drawn side by side into the atlas it is given, each
// through the viewport of its own square; a pass asked for more splits than
// the atlas holds draws as many as it holds.
TEST_F(ShadowTest, SplitMapPassRendersIntoTheSquaresOfTheGivenAtlasAndKeepsItsMatrices) {
  XMLNode config;
  ASSERT_TRUE(
      config.load(L"<C><RENDERPASS NAME=\"Maps\" TYPE=\"SHADOW_MAP\"><PSSM SPLITS=\"4\" LIGHTDIST=\"50\" "
                  L"ZMIN_OFFSET=\"0\" TOGGLE_CULL=\"0\"/></RENDERPASS></C>",
                  1));
  manager->load(config);
  auto* maps = dynamic_cast<RenderPassPSSMShadowMap*>(manager->getRenderPass(L"Maps"));
  ASSERT_NE(maps, nullptr);
  EXPECT_FALSE(maps->getToggleCull());
  maps->setScenegraph(&graph);
  maps->addRef();
  std::vector<float> distances;
  maps->getSplitDistances(distances);
  EXPECT_TRUE(distances.empty());  // nothing before the first render
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* atlas = nullptr;
  ASSERT_EQ(device.getDevice()->CreateTexture(3 * 256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                                              &texture, nullptr),
            D3D_OK);
  texture->GetSurfaceLevel(0, &atlas);
  maps->setTarget(atlas, 256);
  ASSERT_TRUE(maps->targetsCreated());
  EXPECT_EQ(maps->getViewport().Width, 256u);
  maps->setLightDirection(D3DXVECTOR3(0, -1, 0.2f));
  device.getDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d3d9::clearNullDrawLog(device.getDevice());
  quad->cullModes.clear();
  maps->render(*camera);
  EXPECT_EQ(maps->getSplitCount(), 3);
  maps->getSplitDistances(distances);
  EXPECT_EQ(distances.size(), 4u);
  std::vector<D3DXMATRIX> matrices;
  maps->getSplitMatrices(matrices);
  EXPECT_EQ(matrices.size(), 3u);
  int onMaps = 0;
  for (const d3d9::DrawRecord& d : *d3d9::nullDrawLog(device.getDevice())) {
    if (d.renderTargets[0] != atlas) continue;
    ++onMaps;
    EXPECT_EQ(d.viewport.X % 256, 0u);
    EXPECT_LT(d.viewport.X, 3u * 256);
    EXPECT_EQ(d.viewport.Y, 0u);
    EXPECT_EQ(d.viewport.Width, 256u);
    EXPECT_EQ(d.viewport.Height, 256u);
  }
  for (DWORD cull : quad->cullModes) EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));  // no cull flip
  EXPECT_GE(onMaps, 1);
  EXPECT_EQ(quad->techniques.back(), T_DEPTH);
  const RECT third = splitAtlasRect(2, 256);
  EXPECT_EQ(third.left, 512);
  EXPECT_EQ(third.right, 768);
  EXPECT_EQ(third.bottom, 256);
  // Without an atlas the helper goes.
  maps->setTarget(nullptr, 256);
  EXPECT_FALSE(maps->targetsCreated());
  maps->release();
  atlas->Release();
  texture->Release();
}

}  // namespace
