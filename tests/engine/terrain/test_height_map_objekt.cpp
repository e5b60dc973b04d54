// The height-map terrain object: grid sizes and height sources of the build,
// the HeightMap queries and edits, smoothing, blend-texture painting and the
// configuration of the object node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/MySingleObjektManager.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/spline/Spline.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "engine/terrain/LayerParameter.h"
#include "engine/terrain/Parameter.h"
#include "engine/terrain/PerlinNoise.h"
#include "tests/engine/terrain/TerrainDevice.h"
#include "tests/support/XmlText.h"

using namespace Trov;

namespace {

class Recorder : public sigslot::has_slots<> {
 public:
  void onVertex(HeightMapObjekt&, const D3DXVECTOR3& p) { vertices.push_back(p); }
  void onEnded(HeightMapObjekt&) { ++ended; }
  std::vector<D3DXVECTOR3> vertices;
  int ended = 0;
};

class HeightMapTest : public terraintest::TerrainDevice {
 protected:
  // A terrain object of the given "HEIGHTMAP_DATA" attributes and children;
  // centred at (10, 2, -4), 64 x 8 x 32 units.
  std::unique_ptr<HeightMapObjekt, void (*)(HeightMapObjekt*)> make(const std::wstring& data,
                                                                    const std::wstring& extra = L"") {
    XMLNode node;
    EXPECT_TRUE(
        node.load(L"<OBJEKT NAME=\"Gelaende\" TYPE=\"HEIGHTMAP\"><BASE_DATA>"
                  L"<POSITION X=\"10\" Y=\"2\" Z=\"-4\"/><SCALE X=\"64\" Y=\"8\" Z=\"32\"/></BASE_DATA>" +
                      (data.empty() ? L"" : L"<HEIGHTMAP_DATA " + data + L"</HEIGHTMAP_DATA>") + extra + L"</OBJEKT>",
                  1))
        << "bad test text";
    return {new HeightMapObjekt(node, nullptr), [](HeightMapObjekt* o) { o->release(); }};
  }

  LogSilence quiet;
};

TEST_F(HeightMapTest, SizesRoundDownToAPowerOfTwoPlusOne) {
  struct Case {
    std::wstring data;
    unsigned n, blend, tiles;
  };
  const Case cases[] = {
      {L"SIZE=\"256\">", 257, 256, 1},
      {L"SIZE=\"257\" PHYSXSIZE=\"257\">", 257, 256, 1},
      {L"SIZE=\"300\">", 257, 256, 1},
      {L"SIZE=\"257\" PHYSXSIZE=\"65\">", 257, 256, 4},
      {L"SIZE=\"1\">", 2, 1, 1},
      {L"SIZE=\"33\" PHYSXSIZE=\"1\">", 33, 32, 1},   // no patch size: one patch
      {L"SIZE=\"33\" PHYSXSIZE=\"-5\">", 33, 32, 1},  //
      {L"SIZE=\"33\" PHYSXSIZE=\"2\">", 33, 32, 32},  // one cell per patch
      {L"SIZE=\"33\" BLEND_SIZE=\"8\">", 33, 8, 1},   //
      {L"SIZE=\"0\">", 0, 0, 1},                      // nothing built
      {L"SIZE=\"-7\">", 0, 0, 1},                     //
      {L"C=\"2\">", 0, 0, 1},                         // no SIZE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.data.begin(), c.data.end()));
    auto t = make(c.data);
    EXPECT_EQ(t->getGridSize(), c.n);
    EXPECT_EQ(t->getBlendSize(), c.blend);
    EXPECT_EQ(t->getPhysXTiles(), c.tiles);
    EXPECT_EQ(t->getVertices().size(), static_cast<std::size_t>(c.n) * c.n);
    if (c.n > 0) {
      EXPECT_EQ(t->getIndexCapacity(), 6u * (c.n - 1) * (c.n - 1));
      EXPECT_NE(t->getVertexBuffer(), nullptr);
      EXPECT_NE(t->getIndexBuffer(), nullptr);
      EXPECT_EQ(t->getBlendTexture(0).getWidth(), c.blend);
    } else {
      // Without a grid the queries give their out-of-range answers.
      EXPECT_EQ(t->getHeight(D3DXVECTOR2(0.5f, 0.5f)), 0.0f);
      EXPECT_EQ(t->getNormal(D3DXVECTOR2(0.5f, 0.5f), true), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
      EXPECT_EQ(t->getWorldPosition(D3DXVECTOR2(0.5f, 0.5f)), D3DXVECTOR3(10.0f, 2.0f, -4.0f));
    }
  }
}

TEST_F(HeightMapTest, HostileCountsAreCutInsteadOfHanging) {
  // A billion smoothing passes, a huge radius and a billion octaves finish
  // at once with the limits.
  auto t = make(
      L"SIZE=\"4\" BLEND_SIZE=\"99999999\"><PERLIN_NOISE ANZAHL=\"1000000000\" ENABLE=\"1\"/>"
      L"<SMOOTH_TERRAIN_PARAMETER RADIUS=\"2000000000\" FAKTOR=\"1\" ANZAHL=\"1000000000\">"
      L"<PARAMETER TYPE=\"STATIC\"/></SMOOTH_TERRAIN_PARAMETER>");
  EXPECT_EQ(t->getGridSize(), 5u);
  EXPECT_EQ(t->getBlendSize(), HeightMapObjekt::kMaxBlendSize);
  for (const TerrainVertex& v : t->getVertices()) EXPECT_TRUE(std::isfinite(v.position.y));
}

TEST_F(HeightMapTest, GridPointsSumTheEnabledSources) {
  // Height image: red = x / 4 over 4 x 4 texels.
  auto* image = new Texture2D;
  ASSERT_TRUE(image->create(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  image->setName(L"hoehe");
  D3DLOCKED_RECT lr{};
  ASSERT_TRUE(image->lockRect(0, lr, image->getRect(), 0));
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) image->setPixel(D3DXVECTOR4(x / 4.0f, 0.5f, 0.0f, 1.0f), x, y);
  image->unlockRect(0);
  ASSERT_TRUE(d3d->getTextureManager()->add(image, true));

  auto t = make(
      L"SIZE=\"16\" LOCK_TEXTUR=\"1\">"
      L"<TEXTURE TEXTURE=\"hoehe\" FAKTOR=\"2\" ENABLE=\"1\"/>"
      L"<PERLIN_NOISE PERSITANCE=\"0.7\" SCALE=\"3\" ANZAHL=\"2\" SEED=\"5\" FAKTOR=\"0.5\" ENABLE=\"1\"/>"
      L"<HEIGHT_PARAMETER FAKTOR=\"0.25\" ENABLE=\"1\"><PARAMETER TYPE=\"STATIC\" VALUE=\"3\"/>"
      L"</HEIGHT_PARAMETER>");
  ASSERT_EQ(t->getGridSize(), 17u);
  const unsigned n = 17;
  ASSERT_TRUE(image->lockRect(0, lr, image->getRect(), D3DLOCK_READONLY));
  for (unsigned i = 0; i < n; i += 3) {
    for (unsigned j = 0; j < n; j += 5) {
      SCOPED_TRACE(testing::Message() << i << ", " << j);
      const float u = static_cast<float>(i) / n, v = static_cast<float>(j) / n;
      D3DXVECTOR4 texel;
      ASSERT_TRUE(image->sampleBicubic(texel, D3DXVECTOR2(u, v), 1));
      const double h = 2.0 * texel.x + perlinNoise(u * 3.0, v * 3.0, 0.7, 2, 5) * 0.5 + 3.0f * 0.25;
      const TerrainVertex& vx = t->getVertices()[i + n * j];
      EXPECT_EQ(vx.position.y, static_cast<float>(h) * 8.0f + 2.0f);
      // Inner points lie at u·scale around the centre; the ring twice as far.
      const float ring = (i == 0 || i == n - 1) ? 2.0f : 1.0f;
      EXPECT_EQ(vx.position.x, (u - 0.5f) * 64.0f * ring + 10.0f);
      EXPECT_EQ(vx.tu, i == 0 ? -0.5f : i == n - 1 ? 1.5f : u);
      EXPECT_EQ(vx.tv, j == 0 ? -0.5f : j == n - 1 ? 1.5f : v);
      EXPECT_EQ(vx.diffuse, 0xFFFFFFFFu);
      EXPECT_EQ(t->getFinePositions()[i + n * j], vx.position);
      EXPECT_EQ(t->getMorphTargets()[i + n * j], vx.position);
    }
  }
  image->unlockRect(0);

  // Disabled sources add nothing: every point at the position's y.
  auto flat = make(L"SIZE=\"8\"><TEXTURE TEXTURE=\"hoehe\"/><PERLIN_NOISE/>");
  for (const TerrainVertex& v : flat->getVertices()) EXPECT_EQ(v.position.y, 2.0f);
}

TEST_F(HeightMapTest, QueriesInterpolateTheGridCells) {
  auto t = make(L"SIZE=\"8\"><PERLIN_NOISE SCALE=\"2\" ENABLE=\"1\"/>");
  const unsigned n = t->getGridSize();
  ASSERT_EQ(n, 9u);
  const auto& v = t->getVertices();
  auto y = [&](unsigned i, unsigned j) { return v[i + n * j].position.y; };
  // Grid point i sits at u = i / (n - 1) for the queries.
  EXPECT_EQ(t->getHeight(D3DXVECTOR2(0.25f, 0.5f)), y(2, 4));
  EXPECT_EQ(t->getHeight(D3DXVECTOR2(1.0f, 1.0f)), y(8, 8));
  EXPECT_EQ(t->getHeight(D3DXVECTOR2(1.0001f, 0.5f)), 0.0f);
  EXPECT_EQ(t->getHeight(D3DXVECTOR2(0.5f, -0.01f)), 0.0f);
  EXPECT_EQ(t->getNormal(D3DXVECTOR2(1.0001f, 0.5f), false), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
  // Bilinear: along x in both rows, then along z.
  const float u = (2.0f + 0.25f) / 8.0f, w = (5.0f + 0.5f) / 8.0f;
  const float row0 = y(2, 5) + (y(3, 5) - y(2, 5)) * 0.25f, row1 = y(2, 6) + (y(3, 6) - y(2, 6)) * 0.25f;
  EXPECT_NEAR(t->getHeight(D3DXVECTOR2(u, w)), row0 + (row1 - row0) * 0.5f, 1e-6f);
  const D3DXVECTOR3 p = t->getWorldPosition(D3DXVECTOR2(u, w));
  EXPECT_NEAR(p.y, row0 + (row1 - row0) * 0.5f, 1e-6f);
  // World to grid for an inner point: its own grid coordinates.
  const D3DXVECTOR3 inner = v[3 + n * 5].position;
  const D3DXVECTOR2 g = t->worldToUV(inner);
  EXPECT_NEAR(g.x, 3.0f / 8.0f, 1e-6f);
  EXPECT_NEAR(g.y, 5.0f / 8.0f, 1e-6f);
  EXPECT_NEAR(t->getHeightAtXZ(D3DXVECTOR2(inner.x, inner.z)), inner.y, 1e-5f);
  // The world queries follow the drawn surface everywhere, the pushed-out
  // ring and the far edge included: every grid point answers its own height,
  // the middle of a cell the mean of its corners, and beyond the ring there
  // is no ground.
  for (unsigned j = 0; j < n; ++j) {
    for (unsigned i = 0; i < n; ++i) {
      const D3DXVECTOR3& p = v[i + n * j].position;
      ASSERT_NEAR(t->getHeightAtWorld(p), p.y, 1e-4f) << i << ", " << j;
      if (i + 1 < n && j + 1 < n) {
        const D3DXVECTOR3 mid =
            (p + v[i + 1 + n * j].position + v[i + n * (j + 1)].position + v[i + 1 + n * (j + 1)].position) * 0.25f;
        ASSERT_NEAR(t->getHeightAtWorld(mid), mid.y, 1e-4f) << i << ", " << j;
      }
    }
  }
  const D3DXVECTOR3 corner = v[(n - 1) + n * (n - 1)].position;
  EXPECT_EQ(t->getHeightAtWorld(corner + D3DXVECTOR3(1.0f, 0.0f, 0.0f)), 0.0f);
  // Bounds over the fine positions.
  const BoundingBox box = t->getBoundingBox();
  EXPECT_EQ(box.getMin().x, 10.0f - 64.0f);
  EXPECT_EQ(box.getMax().z, -4.0f + (8.0f / 9.0f - 0.5f) * 32.0f * 2.0f);
  EXPECT_GT(t->getBoundingSphere().radius, 0.0f);
}

TEST_F(HeightMapTest, NormalsFollowTheSurface) {
  auto t = make(L"SIZE=\"4\">");
  const unsigned n = t->getGridSize();
  ASSERT_EQ(n, 5u);
  const D3DXVECTOR2 points[] = {{0.3f, 0.6f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.8f, 0.1f}, {0.5f, 0.5f}};
  for (const D3DXVECTOR2& p : points) {
    EXPECT_EQ(t->getNormal(p, true), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(t->getNormal(p, false), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
  }
  // The plane y = x (relative to the centre): every normal is (−1, 1, 0)/√2,
  // also at the stretched ring and at u = 1.
  for (unsigned i = 0; i < n; ++i)
    for (unsigned j = 0; j < n; ++j) {
      const D3DXVECTOR2 uv(i / 4.0f, j / 4.0f);
      t->addHeight(uv, t->getVertices()[i + n * j].position.x - 10.0f);
    }
  t->postInit(0);  // painting asks for the rebuild
  const float c = std::sqrt(0.5f);
  for (const D3DXVECTOR2& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    for (bool smooth : {true, false}) {
      const D3DXVECTOR3 normal = t->getNormal(p, smooth);
      EXPECT_NEAR(normal.x, -c, 1e-5f);
      EXPECT_NEAR(normal.y, c, 1e-5f);
      EXPECT_NEAR(normal.z, 0.0f, 1e-5f);
    }
  }
}

TEST_F(HeightMapTest, EditsChangeTheGridAndSignalIt) {
  auto t = make(L"SIZE=\"4\">");
  Recorder rec;
  t->vertexChanged.connect(&rec, &Recorder::onVertex);
  t->editEnded.connect(&rec, &Recorder::onEnded);
  const unsigned n = 5;
  const auto& v = t->getVertices();

  // The last grid point only, but four signals.
  t->setHeight(D3DXVECTOR2(1.0f, 1.0f), 7.0);
  EXPECT_EQ(v[n * n - 1].position.y, 7.0f);
  EXPECT_EQ(t->getFinePositions()[n * n - 1].y, 7.0f);
  EXPECT_EQ(v[n * n - 2].position.y, 2.0f);
  EXPECT_EQ(rec.vertices.size(), 4u);
  EXPECT_TRUE(t->getEditFlags().test(HeightMapObjekt::FLAG_HEIGHTS_CHANGED));
  EXPECT_FALSE(t->getEditFlags().test(HeightMapObjekt::FLAG_REBUILD));
  // Inside: the four corners of the cell.
  t->setHeight(D3DXVECTOR2(0.3f, 0.6f), 5.0);
  for (unsigned index : {1 + n * 2, 2 + n * 2, 1 + n * 3, 2 + n * 3}) EXPECT_EQ(v[index].position.y, 5.0f);
  t->addHeight(D3DXVECTOR2(0.3f, 0.6f), 1.5);
  EXPECT_EQ(v[1 + n * 2].position.y, 6.5f);
  EXPECT_EQ(rec.vertices.size(), 9u);
  EXPECT_EQ(rec.vertices.back().y, 6.5f);
  // Outside the grid nothing happens.
  t->setHeight(D3DXVECTOR2(1.5f, 0.5f), 9.0);
  t->addHeight(D3DXVECTOR2(-0.1f, 0.5f), 9.0);
  EXPECT_EQ(rec.vertices.size(), 9u);

  // endEdit without a rebuild request clears the flags and signals.
  t->endEdit();
  EXPECT_EQ(t->getEditFlags().getValue(), 0u);
  EXPECT_EQ(rec.ended, 1);

  // Nested edits lock the blend textures once; one endEdit unlocks them.
  t->beginEdit();
  t->beginEdit();
  EXPECT_EQ(t->getBlendLockCount(), 2u);
  EXPECT_TRUE(t->getBlendTexture(0).isLocked());
  t->endEdit();
  EXPECT_EQ(t->getBlendLockCount(), 0u);
  EXPECT_FALSE(t->getBlendTexture(1).isLocked());
}

TEST_F(HeightMapTest, FlatteningPullsPointsTowardsTheCentreHeight) {
  auto t = make(L"SIZE=\"4\">");
  const auto& v = t->getVertices();
  const D3DXVECTOR3 centre = v[2 + 5 * 2].position;  // the middle point, at (10, 2, -4)
  // Weight 1: everything within the radius at the point's height.
  t->flattenToPoint(D3DXVECTOR3(centre.x, 6.0f, centre.z), 13.0, 1.0f);
  int moved = 0;
  for (const TerrainVertex& p : v) {
    const float d = std::hypot(p.position.x - centre.x, p.position.z - centre.z);
    EXPECT_EQ(p.position.y, d < 13.0f ? 6.0f : 2.0f);
    moved += d < 13.0f;
  }
  EXPECT_EQ(moved, 5);  // the centre and its four neighbours (12.8 and 6.4 away)
  // Only the vertices change.
  EXPECT_EQ(t->getFinePositions()[2 + 5 * 2].y, 2.0f);

  // Weight 0: the centre keeps its height, a point at d moves by d / radius.
  auto u = make(L"SIZE=\"4\">");
  u->flattenToPoint(D3DXVECTOR3(centre.x, 12.0f, centre.z), 16.0, 0.0f);
  EXPECT_EQ(u->getVertices()[2 + 5 * 2].position.y, 2.0f);
  EXPECT_NEAR(u->getVertices()[2 + 5 * 1].position.y, 2.0f + 10.0f * 6.4f / 16.0f, 1e-5f);
  // Outside the terrain nothing moves.
  u->flattenToPoint(D3DXVECTOR3(500.0f, 12.0f, 0.0f), 1000.0, 1.0f);
  EXPECT_EQ(u->getVertices()[0].position.y, 2.0f);
}

TEST_F(HeightMapTest, LockedHeightsRefuseEveryEdit) {
  auto t = make(L"SIZE=\"4\" LOCK_HEIGHT=\"1\">");
  ASSERT_TRUE(t->isHeightLocked());
  t->setHeight(D3DXVECTOR2(0.5f, 0.5f), 9.0);
  t->addHeight(D3DXVECTOR2(0.5f, 0.5f), 9.0);
  t->setHeightAtWorld(D3DXVECTOR3(10.0f, 9.0f, -4.0f));
  t->flattenToPoint(D3DXVECTOR3(10.0f, 9.0f, -4.0f), 100.0, 1.0f);
  t->smoothTerrain(2, 1.0, nullptr);
  for (const TerrainVertex& v : t->getVertices()) EXPECT_EQ(v.position.y, 2.0f);
}

TEST_F(HeightMapTest, SmoothingSpreadsWithMirroredEdges) {
  // A 3 x 3 grid with a spike of 4 in the middle: weights 1 2 1 / 4 along z,
  // then along x, with the edges mirrored, leave every point at 1.
  auto t = make(L"SIZE=\"2\">");
  ASSERT_EQ(t->getGridSize(), 3u);
  t->addHeight(D3DXVECTOR2(0.5f, 0.5f), 4.0);
  auto radiusZero = make(L"SIZE=\"2\">");
  radiusZero->addHeight(D3DXVECTOR2(0.5f, 0.5f), 4.0);
  radiusZero->smoothTerrain(0, 1.0, nullptr);
  EXPECT_EQ(radiusZero->getVertices()[4].position.y, 6.0f);

  t->smoothTerrain(1, 1.0, nullptr);
  for (std::size_t k = 0; k < 9; ++k) {
    EXPECT_NEAR(t->getVertices()[k].position.y, 3.0f, 1e-6f) << k;
    EXPECT_EQ(t->getMorphTargets()[k].y, t->getVertices()[k].position.y);
  }
  // A mask of 0.5 goes half the way.
  auto half = make(L"SIZE=\"2\">");
  half->addHeight(D3DXVECTOR2(0.5f, 0.5f), 4.0);
  ParameterStatic mask(0.5f, D3DXVECTOR4(0, 0, 0, 0));
  half->smoothTerrain(1, 1.0, &mask);
  // z pass: column 1 becomes {3, 5, 3}, the others stay 2; x pass at the
  // centre: 5 + (3.5 - 5) / 2.
  EXPECT_NEAR(half->getVertices()[4].position.y, 4.25f, 1e-6f);
}

TEST_F(HeightMapTest, PaintingLayersCoversEarlierOnes) {
  auto t = make(L"SIZE=\"4\">");
  float w[8];
  t->paintLayer(1, 2, 0, 1.0f);
  t->paintLayer(1, 2, 2, 1.0f);
  ASSERT_TRUE(t->getLayerWeights(1, 2, w));
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[2], 1.0f);
  t->paintLayer(1, 2, 6, 0.25f);
  ASSERT_TRUE(t->getLayerWeights(1, 2, w));
  EXPECT_NEAR(w[2], 0.75f, 1.0f / 255.0f);
  EXPECT_NEAR(w[6], 0.25f, 1.0f / 255.0f);
  EXPECT_TRUE(t->getEditFlags().test(HeightMapObjekt::FLAG_REBUILD));
  // Out of range or layer above 7: nothing.
  t->paintLayer(4, 0, 0, 1.0f);
  t->paintLayer(0, 0, 8, 1.0f);
  EXPECT_FALSE(t->getLayerWeights(4, 0, w));

  // Clearing without trees leaves every weight 0, and normalising keeps it.
  t->applyLayerParameter(nullptr, true);
  t->normalizeLayers();
  for (unsigned x = 0; x < 4; ++x)
    for (unsigned y = 0; y < 4; ++y) {
      ASSERT_TRUE(t->getLayerWeights(x, y, w));
      for (float f : w) EXPECT_EQ(f, 0.0f);
    }

  // Trees: layer 1 at 0.8 under layer 5 at 0.5 gives 0.4 and 0.5;
  // normalised 4/9 and 5/9.
  LayerParameter layers;
  layers.setLayerParameter(std::make_unique<ParameterStatic>(0.8f, D3DXVECTOR4(0, 0, 0, 0)), 1);
  layers.setLayerParameter(std::make_unique<ParameterStatic>(0.5f, D3DXVECTOR4(0, 0, 0, 0)), 5);
  t->applyLayerParameter(&layers, true);
  ASSERT_TRUE(t->getLayerWeights(3, 1, w));
  EXPECT_NEAR(w[1], 0.4f, 1.0f / 255.0f);
  EXPECT_NEAR(w[5], 0.5f, 1.0f / 255.0f);
  t->normalizeLayers();
  ASSERT_TRUE(t->getLayerWeights(3, 1, w));
  EXPECT_NEAR(w[1], 4.0f / 9.0f, 2.0f / 255.0f);
  EXPECT_NEAR(w[5], 5.0f / 9.0f, 2.0f / 255.0f);
  float weight = 0.0f;
  EXPECT_EQ(t->getDominantLayer(2, 2, weight), 5u);
  EXPECT_NEAR(weight, 5.0f / 9.0f, 2.0f / 255.0f);
  EXPECT_EQ(t->getDominantLayer(5, 0, weight), 0u);
  EXPECT_EQ(weight, 0.0f);
  EXPECT_EQ(t->getTriangleLayer(0, 1, 5), 5u);
  EXPECT_EQ(t->getBlendLockCount(), 0u);

  // Locked blend textures are not painted.
  auto locked = make(L"SIZE=\"4\" LOCK_TEXTUR=\"1\">");
  locked->paintLayer(0, 0, 3, 1.0f);
  ASSERT_TRUE(locked->getLayerWeights(0, 0, w));
  EXPECT_EQ(w[3], 0.0f);
}

TEST_F(HeightMapTest, FlatteningAlongASplineFollowsTheStreet) {
  // A street in grid coordinates (its x given at twice the size, halved by
  // "FAKTOR"): straight along v = 0.5 from u = 0.1 to 0.6, then rising from
  // 3 to 6 units and bending to (0.9, 0.8).
  XMLNode splineNode;
  ASSERT_TRUE(
      splineNode.load(L"<SPLINE NAME=\"Strasse\"><CONTROLPOINT><POSITION X=\"0.2\" Y=\"3\" Z=\"0.5\"/></CONTROLPOINT>"
                      L"<CONTROLPOINT><POSITION X=\"1.2\" Y=\"3\" Z=\"0.5\"/></CONTROLPOINT>"
                      L"<CONTROLPOINT><POSITION X=\"1.8\" Y=\"6\" Z=\"0.8\"/></CONTROLPOINT></SPLINE>",
                      1));
  Spline street(splineNode);
  ObjektManager manager;
  manager.setSplineSource([&](const std::wstring& name) { return name == L"Strasse" ? &street : nullptr; });
  const std::wstring terrain =
      L"<OBJEKT NAME=\"Gelaende\"><BASE_DATA><POSITION X=\"10\" Y=\"2\" Z=\"-4\"/><SCALE X=\"64\" Y=\"8\" "
      L"Z=\"32\"/></BASE_DATA><HEIGHTMAP_DATA SIZE=\"65\"><PERLIN_NOISE SCALE=\"5\" ENABLE=\"1\"/>";
  auto build = [&](const std::wstring& flatten) {
    XMLNode node;
    EXPECT_TRUE(node.load(terrain + flatten + L"</HEIGHTMAP_DATA></OBJEKT>", 1));
    return std::unique_ptr<HeightMapObjekt, void (*)(HeightMapObjekt*)>(new HeightMapObjekt(node, &manager),
                                                                        [](HeightMapObjekt* o) { o->release(); });
  };
  auto plain = build(L"");
  // RADIUS 2.9 is cut to 2 units, FALLOFF 4.5 to 4: r0 = 2/64, r1 = 6/64.
  auto flat = build(
      L"<FLATTEN_AT_SPLINE SPLINE=\"Strasse\" RADIUS=\"2.9\" FALLOFF=\"4.5\" FAKTOR=\"0.5 1\" "
      L"SET_ON_TERRAIN=\"0\"/>");
  const unsigned n = flat->getGridSize();
  ASSERT_EQ(n, 65u);
  // The nearest point of the street's centre line (two straight pieces).
  const D3DXVECTOR2 a(0.1f, 0.5f), b(0.6f, 0.5f), c(0.9f, 0.8f);
  // The curve goes on beyond its end points (towards its phantom points):
  // points whose nearest point is an end are left out.
  auto nearest = [&](const D3DXVECTOR2& p, float& height, bool& atEnd) {
    float best = 1e9f;
    const D3DXVECTOR2 ends[2][2] = {{a, b}, {b, c}};
    const float heights[2][2] = {{3.0f, 3.0f}, {3.0f, 6.0f}};
    for (int s = 0; s < 2; ++s) {
      const D3DXVECTOR2 d = ends[s][1] - ends[s][0];
      const D3DXVECTOR2 e = p - ends[s][0];
      const float t = std::clamp(D3DXVec2Dot(&e, &d) / D3DXVec2Dot(&d, &d), 0.0f, 1.0f);
      const D3DXVECTOR2 q = p - (ends[s][0] + d * t);
      const float dist = D3DXVec2Length(&q);
      if (dist < best) {
        best = dist, height = heights[s][0] + (heights[s][1] - heights[s][0]) * t;
        atEnd = (s == 0 && t <= 0.0f) || (s == 1 && t >= 1.0f);
      }
    }
    return best;
  };
  int on = 0, blended = 0, untouched = 0;
  const float r0 = 2.0f / 64.0f, r1 = 6.0f / 64.0f;
  for (unsigned j = 0; j < n; ++j)
    for (unsigned i = 0; i < n; ++i) {
      const D3DXVECTOR2 p(static_cast<float>(i) / 64.0f, static_cast<float>(j) / 64.0f);
      float s = 0.0f;
      bool atEnd = false;
      const float d = nearest(p, s, atEnd);
      const float before = plain->getVertices()[i + n * j].position.y;
      const float after = flat->getVertices()[i + n * j].position.y;
      if (atEnd) continue;
      if (d < r0 - 1e-3f) {
        ++on;
        EXPECT_NEAR(after, s, 1e-3f) << i << ", " << j;
      } else if (d > r0 + 1e-3f && d < r1 - 1e-3f) {
        ++blended;
        EXPECT_NEAR(after, s + (before - s) * (d - r0) / (r1 - r0), 2e-3f) << i << ", " << j;
      } else if (d > r1 + 1e-3f) {
        ++untouched;
        ASSERT_EQ(after, before) << i << ", " << j;
      }
    }
  EXPECT_GT(on, 40);
  EXPECT_GT(blended, 80);
  EXPECT_GT(untouched, 2500);

  // Set on the terrain, the street first takes the ground's height at its
  // control points; an unknown spline or a locked grid changes nothing.
  auto onGround = build(L"<FLATTEN_AT_SPLINE SPLINE=\"Strasse\" RADIUS=\"2\" FAKTOR=\"0.5 1\"/>");
  const float ground = plain->getHeight(D3DXVECTOR2(0.1f, 0.5f));
  EXPECT_NEAR(onGround->getVertices()[static_cast<unsigned>(0.1f * 64.0f + 0.5f) + n * 32].position.y, ground, 0.3f);
  auto unknown = build(L"<FLATTEN_AT_SPLINE SPLINE=\"Nirgends\" RADIUS=\"5\"/>");
  for (unsigned k = 0; k < n * n; ++k)
    ASSERT_EQ(unknown->getVertices()[k].position.y, plain->getVertices()[k].position.y);
  const std::vector<TerrainVertex> kept = flat->getVertices();
  plain->flattenAtSpline(2.0, nullptr, 1.0f, 1.0f, true, 0.0);
  for (unsigned k = 0; k < n * n; ++k) ASSERT_EQ(flat->getVertices()[k].position.y, kept[k].position.y);
}

TEST_F(HeightMapTest, TheNodeConfiguresTheTerrain) {
  auto* grass = new Texture2D;
  ASSERT_TRUE(grass->create(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  grass->setName(L"gras");
  ASSERT_TRUE(d3d->getTextureManager()->add(grass, true));

  auto t = make(
      L"SIZE=\"8\" C=\"3\" c=\"7\" MORPHING=\"1\" SHADOW_RECEIVE=\"0.25\" BUMP=\"0.5\" RAND_FAKTOR=\"3\" "
      L"CREATE_PHYSX_GRENZEN=\"1\">"
      L"<FORCE_FIELD CREATE=\"1\" COLL_GROUP=\"WIND\" CONST_FORCE=\"1 2 3\" NOISE_FORCE=\"4\"/>"
      L"<TEX_PARAMETER><NEAR_FAR_BLENDING START_BLEND=\"7\" END_BLEND=\"30\"/>"
      L"<SCALE LAYER_ID=\"2\" NEAR=\"2\" FAR=\"0.5\" PHYSX_MATERIAL=\"GRAS_MAT\"/>"
      L"<SCALE LAYER_ID=\"9\" NEAR=\"2\" PHYSX_MATERIAL=\"NIRGENDS\"/>"
      L"<PARAMETER LAYER_ID=\"3\" TYPE=\"STATIC\" VALUE=\"1\"/></TEX_PARAMETER>",
      L"<TEXTURES TEX_TERRAIN0=\"gras\" TEX_TERRAIN7=\"fehlt\" TEX_BUMP1=\"gras\"/>");
  EXPECT_EQ(t->getLodC(), 3.0);
  EXPECT_EQ(t->getLodSmallC(), 7.0);
  EXPECT_TRUE(t->getMorphing());
  EXPECT_EQ(t->getShadow(), 0.75f);
  EXPECT_EQ(t->getBump(), 0.5f);
  EXPECT_EQ(t->getBorderFactor(), 3.0f);
  // The build still stretched the ring by the default 2.
  EXPECT_EQ(t->getVertices()[0].tu, -0.5f);
  EXPECT_TRUE(t->getCreateBoundary());
  EXPECT_TRUE(t->getForceFieldCreate());
  EXPECT_EQ(t->getForceFieldCollGroup(), L"WIND");
  EXPECT_EQ(t->getConstForce(), D3DXVECTOR3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(t->getNoiseForce(), D3DXVECTOR3(4.0f, 0.0f, 0.0f));
  EXPECT_EQ(t->getTargetVelocityForce(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(t->getStartBlend(), 7.0f);
  EXPECT_EQ(t->getEndBlend(), 30.0f);
  // E = (64 + 32) / 2 = 48.
  EXPECT_EQ(t->getNearTexScale(2), 96.0f);
  EXPECT_EQ(t->getFarTexScale(2), 24.0f);
  EXPECT_EQ(t->getNearTexScale(0), 48.0f);
  EXPECT_NEAR(t->getFarTexScale(0), 4.8f, 1e-6f);
  const std::vector<std::wstring> materials = {L"DEFAULT", L"DEFAULT", L"GRAS_MAT", L"DEFAULT",
                                               L"DEFAULT", L"DEFAULT", L"DEFAULT",  L"DEFAULT"};
  EXPECT_EQ(t->getLayerMaterialNames(), materials);
  ASSERT_NE(t->getLayerParameter(), nullptr);
  EXPECT_NE(t->getLayerParameter()->getLayerParameter(3), nullptr);
  EXPECT_EQ(t->getTerrainTexture(0), grass);
  EXPECT_EQ(t->getTerrainTexture(7), nullptr);
  EXPECT_EQ(t->getBumpTexture(1), grass);
  EXPECT_EQ(t->clone(), nullptr);

  // Post-initialisation paints the layer trees: layer 3 everywhere.
  t->postInit(0);
  float w[8];
  ASSERT_TRUE(t->getLayerWeights(5, 6, w));
  EXPECT_EQ(w[3], 1.0f);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(t->getEditFlags().getValue(), 0u);
}

TEST_F(HeightMapTest, TheFactoryBuildsHeightMaps) {
  HeightMapObjekt::registerKind();
  XMLNode node;
  ASSERT_TRUE(
      node.load(L"<OBJEKT NAME=\"Boden\" TYPE=\"HEIGHTMAP\"><BASE_DATA><SCALE X=\"10\" Y=\"1\" Z=\"10\"/>"
                L"</BASE_DATA><HEIGHTMAP_DATA SIZE=\"4\"/></OBJEKT>",
                1));
  BaseObjekt* object = createObjekt(node, nullptr);
  auto* terrain = dynamic_cast<HeightMapObjekt*>(object);
  ASSERT_NE(terrain, nullptr);
  EXPECT_EQ(terrain->getGridSize(), 5u);
  HeightMap* asHeightMap = terrain;
  EXPECT_EQ(asHeightMap->getHeight(D3DXVECTOR2(0.5f, 0.5f)), 0.0f);
  object->release();
  unregisterObjektKind(L"HEIGHTMAP");
}

TEST_F(HeightMapTest, DeviceResetsRebuildTheBuffers) {
  auto t = make(L"SIZE=\"4\">");
  Recorder rec;
  t->editEnded.connect(&rec, &Recorder::onEnded);
  t->onDeviceLost();
  EXPECT_EQ(t->getVertexBuffer(), nullptr);
  EXPECT_EQ(t->getIndexBuffer(), nullptr);
  t->onDeviceReset();
  EXPECT_NE(t->getVertexBuffer(), nullptr);
  EXPECT_NE(t->getIndexBuffer(), nullptr);
  EXPECT_EQ(rec.ended, 1);
  // The device copy holds the grid.
  void* data = nullptr;
  ASSERT_EQ(D3D_OK, t->getVertexBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY));
  EXPECT_EQ(std::memcmp(data, t->getVertices().data(), 25 * sizeof(TerrainVertex)), 0);
  t->getVertexBuffer()->Unlock();
}

}  // namespace

namespace {

// The side file beside the scene data (the object's name + ".data"), read
// from the working directory.
class HeightMapSideFileTest : public HeightMapTest {
 protected:
  void SetUp() override {
    HeightMapTest::SetUp();
    oldDirectory = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override {
    std::filesystem::current_path(oldDirectory);
    HeightMapTest::TearDown();
  }
  std::filesystem::path oldDirectory;
};

TEST_F(HeightMapSideFileTest, ASavedHeightImageReplacesTheSourcesAndLocksTheHeights) {
  // Red 0.5 everywhere.
  image("saved.dds", 4, 4, [](UINT, UINT) { return 0xFF800000u; });
  dir.write("Gelaende.data", "<HEIGHTMAP TEXTUR=\"saved.dds\" MIN=\"1\" HEIGHT=\"4\" BLENDSIZE=\"16\"/>");
  auto t = make(
      L"SIZE=\"4\"><PERLIN_NOISE ENABLE=\"1\" FAKTOR=\"9\"/>"
      L"<SMOOTH_TERRAIN_PARAMETER RADIUS=\"2\" FAKTOR=\"1\"><PARAMETER TYPE=\"STATIC\"/>"
      L"</SMOOTH_TERRAIN_PARAMETER>");
  EXPECT_TRUE(t->isHeightLocked());
  EXPECT_FALSE(t->isTextureLocked()) << "no saved blend textures";
  EXPECT_EQ(t->getPosition().y, 1.0f);
  EXPECT_EQ(t->getScale().y, 4.0f);
  EXPECT_EQ(t->getBlendSize(), 16u);
  EXPECT_EQ(t->getBlendTexture(1).getWidth(), 16u);
  for (const TerrainVertex& v : t->getVertices()) EXPECT_NEAR(v.position.y, 128.0f / 255.0f * 4.0f + 1.0f, 1e-5f);
}

TEST_F(HeightMapSideFileTest, BrokenSideFilesAreSkipped) {
  dir.write("Gelaende.data", "<HEIGHTMAP TEXTUR=\"fehlt.dds\" TBLEND_03=\"fehlt.dds\" TBLEND_47=\"auch.dds\"");
  auto t = make(L"SIZE=\"4\"><PERLIN_NOISE ENABLE=\"1\"/>");
  EXPECT_FALSE(t->isHeightLocked());
  EXPECT_FALSE(t->isTextureLocked());
  EXPECT_EQ(t->getBlendTexture(0).getWidth(), 4u);
  EXPECT_EQ(t->getVertices()[7].position.y, static_cast<float>(perlinNoise(2.0 / 5, 1.0 / 5, 0.5, 3, 0)) * 8.0f + 2.0f);
}

}  // namespace

namespace {

TEST_F(HeightMapTest, TheDemoTerrainBuildsAndPaintsItsLayers) {
  const std::filesystem::path data = std::filesystem::path(TOLVO_SOURCE_DIR) / "data";
  const std::filesystem::path oldDirectory = std::filesystem::current_path();
  std::filesystem::current_path(data);
  XMLNode textures;
  ASSERT_TRUE(textures.load(L"Texturen\\TerrainTexturen.txt", 0));
  TextureLoadOptions options;
  d3d->getTextureManager()->load(textures, options);
  std::filesystem::current_path(oldDirectory);
  Texture2D* heights = d3d->getTextureManager()->getTexture2D(L"TerrainHoehe");
  ASSERT_NE(heights, nullptr);
  EXPECT_EQ(heights->getWidth(), 256u);

  XMLNode objects;
  ASSERT_TRUE(objects.load(testsupport::readFileText(data / "data" / "objekte" / "demo_terrain.cfg"), 1));
  ASSERT_NE(objects.getChild(L"OBJEKT"), nullptr);
  auto* terrain = new HeightMapObjekt(*objects.getChild(L"OBJEKT"), nullptr);
  MySingleObjektManager<BaseObjekt*> registry;
  ASSERT_TRUE(registry.add(terrain, true));
  Parameter::setObjektRegistry(&registry);

  EXPECT_EQ(terrain->getGridSize(), 257u);
  EXPECT_EQ(terrain->getPhysXTiles(), 4u);
  EXPECT_EQ(terrain->getTerrainTexture(3), d3d->getTextureManager()->getTexture2D(L"TerrainFels"));
  EXPECT_NE(terrain->getBumpTexture(0), nullptr);
  EXPECT_EQ(terrain->getLayerMaterialNames()[3], L"FELS_MAT");
  // Heights from the image (about 0.3 to 0.9 of 30 units, 10 down).
  for (const TerrainVertex& v : terrain->getVertices()) {
    ASSERT_GT(v.position.y, -10.0f);
    ASSERT_LT(v.position.y, 21.0f);
  }

  terrain->postInit(0);
  // Every texel's weights sum to 1 after the normalising.
  float w[8];
  for (unsigned x = 0; x < 256; x += 37) {
    for (unsigned y = 0; y < 256; y += 41) {
      ASSERT_TRUE(terrain->getLayerWeights(x, y, w));
      float sum = 0.0f;
      for (float f : w) sum += f;
      EXPECT_NEAR(sum, 1.0f, 0.02f) << x << ", " << y;
    }
  }
  // The valley floor in the middle lies below 0: sand.
  float weight = 0.0f;
  EXPECT_LT(terrain->getHeight(D3DXVECTOR2(0.5f, 0.5f)), 0.0f);
  EXPECT_EQ(terrain->getDominantLayer(128, 128, weight), 1u);
  Parameter::setObjektRegistry(nullptr);
}

}  // namespace
