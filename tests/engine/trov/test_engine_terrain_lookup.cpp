// The engine hands its object registry to the parameter trees, so height
// bands find terrain objects the engine holds.
#include <gtest/gtest.h>

#include "engine/core/MyLogger.h"
#include "engine/objects/ObjektManager.h"
#include "engine/terrain/HeightMap.h"
#include "engine/terrain/Parameter.h"
#include "engine/trov/TrovEngine.h"

namespace {

class Plateau : public Trov::BaseObjekt, public Trov::HeightMap {
 public:
  Plateau() : BaseObjekt(std::wstring(L"EngineLookupPlateau")) {}
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  void flattenToPoint(const D3DXVECTOR3&, double, float) override {}
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  float getHeight(const D3DXVECTOR2&) override { return 15.0f; }
  float getHeightAtWorld(const D3DXVECTOR3&) override { return 15.0f; }
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override { return D3DXVECTOR3(uv.x, 15.0f, uv.y); }
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return D3DXVECTOR2(p.x, p.z); }
  D3DXVECTOR3 getNormal(const D3DXVECTOR2&, bool) override { return D3DXVECTOR3(0.0f, 1.0f, 0.0f); }
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3&, bool) override { return D3DXVECTOR3(0.0f, 1.0f, 0.0f); }
  void beginEdit() override {}
  void endEdit() override {}

 protected:
  void calcBoundingBox() override {}
};

TEST(EngineTerrainLookup, HeightBandsFindTerrainInTheEnginesRegistry) {
  Trov::LogSilence quiet;
  Trov::ObjektManager* registry = Trov::TrovEngine::getInstance().getObjektManager();
  ASSERT_NE(registry, nullptr);
  auto* plateau = new Plateau;
  ASSERT_TRUE(registry->add(plateau, true));
  // The lookup yields the HeightMap side of an object registered as a BaseObjekt; the comparison
  // converts plateau to that base as well.
  EXPECT_EQ(Trov::Parameter::findHeightMap(L"EngineLookupPlateau"), plateau);
  const Trov::ParameterHeight band(L"EngineLookupPlateau", 10.0f, 20.0f, 0.0f);
  const float uv[2] = {0.5f, 0.5f};
  // 15 lies between the band's limits 10 and 20, so the value is full.
  EXPECT_EQ(band.value(uv), 1.0f);
  registry->remove(plateau);
  // The band was built while the terrain existed, yet it gives 0 now: a name that finds nothing
  // counts as outside the band, not as an error.
  EXPECT_EQ(band.value(uv), 0.0f);
}

}  // namespace
