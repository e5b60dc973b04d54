// The demo trees drawn on the OpenGL back end (offscreen): the tree object
// of the demo objects file on a terrain, read back where each tree stands.
// Skipped where no OpenGL context can be made.
#include <gtest/gtest.h>

#include "engine/objectkinds/BaumObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/scene/CameraKinds.h"
#include "engine/terrain/HeightMap.h"
#include "tests/engine/objectkinds/DemoSceneGLSupport.h"

namespace {

using namespace Trov;

// A plain of 200 x 200 units at height 0 under the demo terrain's name.
class Plain : public BaseObjekt, public HeightMap {
 public:
  Plain() : BaseObjekt(L"DemoGelaende") {}
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  void flattenToPoint(const D3DXVECTOR3&, double, float) override {}
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  float getHeight(const D3DXVECTOR2&) override { return 0.0f; }
  float getHeightAtWorld(const D3DXVECTOR3&) override { return 0.0f; }
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override { return D3DXVECTOR3(uv.x * 200, 0, uv.y * 200); }
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return D3DXVECTOR2(p.x / 200, p.z / 200); }
  D3DXVECTOR3 getNormal(const D3DXVECTOR2&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  void beginEdit() override {}
  void endEdit() override {}

 protected:
  void calcBoundingBox() override {}
};

class TreesDrawn : public particletest::DemoGLScene {
 protected:
  void SetUp() override {
    BaumObjekt::registerKind();
    DemoGLScene::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    objects->add(new Plain, true);
    ASSERT_EQ(loadObjects(L"data\\objekte\\demo_baeume.cfg").size(), 1u);
    trees = dynamic_cast<BaumObjekt*>(objects->find(L"DemoWald"));
    ASSERT_NE(trees, nullptr);
  }
  void TearDown() override {
    DemoGLScene::TearDown();
    unregisterObjektKind(L"TREE");
  }
  BaumObjekt* trees = nullptr;
};

TEST_F(TreesDrawn, EveryTreeStandsWhereItWasPlaced) {
  if (IsSkipped()) return;
  const std::vector<BaumInstanz> placed = trees->getAllInstances();
  ASSERT_EQ(placed.size(), 361u);  // 19 x 19
  LookAtCamera look(L"Waldrand");
  look.setAspectRatio(W / H);
  look.setNearFar(1.0, 400.0);
  look.setEyePosition(D3DXVECTOR3(100, 40, -40));
  look.setLookAtPosition(D3DXVECTOR3(100, 0, 60));
  look.updateMatrices();
  renderFrame(look);
  const D3DCOLOR sky = pixelAt(look, D3DXVECTOR3(100, 120, 200));

  // The crown of every near tree in view shows a tree colour (far ones are
  // too thin at this size of picture to be hit reliably).
  int inView = 0, green = 0;
  for (const BaumInstanz& t : placed) {
    if (t.position.z > 60.0f || std::fabs(t.position.x - 100.0f) > 60.0f) continue;
    const D3DXVECTOR3 crown = t.position + D3DXVECTOR3(0, t.scale.y * 0.4f, 0);
    D3DXMATRIX vp;
    D3DXMatrixMultiply(&vp, &look.getViewMatrix(), &look.getProjectionMatrix());
    D3DXVECTOR4 c;
    D3DXVec3Transform(&c, &crown, &vp);
    if (c.w <= 0 || std::fabs(c.x / c.w) > 0.95f || std::fabs(c.y / c.w) > 0.95f) continue;
    ++inView;
    const D3DCOLOR p = pixelAt(look, crown);
    const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (p != sky && g > r && g > b) ++green;
  }
  ASSERT_GT(inView, 30);
  EXPECT_EQ(green, inView) << "trees in view: " << inView;
  EXPECT_EQ(sky, pixelAt(look, D3DXVECTOR3(100, 150, 400))) << "nothing above the trees";
  EXPECT_GE(trees->getLastBatchCount(), 2u);
}

}  // namespace
