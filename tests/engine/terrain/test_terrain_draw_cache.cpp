// The terrain's device copies per view: a view keeps its copy from pass to
// pass until the grid changes, views of a single pass give way before views
// many passes share, and the copies share the vertices of a terrain that
// does not morph.
#include <gtest/gtest.h>

#include <set>

#include "engine/terrain/TerrainDrawCache.h"
#include "tests/engine/terrain/TerrainDevice.h"

using Trov::TerrainDrawCache;

namespace {

// A view told apart from the others by its viewpoint's x.
TerrainDrawCache::View view(float x) {
  TerrainDrawCache::View v{};
  v.viewpoint = D3DXVECTOR3(x, 2.0f, 3.0f);
  for (int i = 0; i < 6; ++i) v.planes[i] = D3DXPLANE(0.0f, 1.0f, 0.0f, static_cast<float>(i));
  return v;
}

class TerrainDrawCacheTest : public terraintest::TerrainDevice {
 protected:
  // The copy of a view, filled as the terrain fills an unfilled one.
  TerrainDrawCache::Copy* draw(float x) {
    TerrainDrawCache::Copy* copy = cache.acquire(view(x));
    if (copy != nullptr && !copy->filled) {
      copy->indexCount = 30;
      copy->filled = true;
    }
    return copy;
  }

  TerrainDrawCache cache;
};

TEST_F(TerrainDrawCacheTest, AViewKeepsItsCopyUntilTheGridChanges) {
  ASSERT_TRUE(cache.create(d3d->getDevice(), 36 * 25, D3DFVF_XYZ, 96, false));
  TerrainDrawCache::Copy* first = draw(1.0f);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.fills(), 1u);
  // Further passes of the view, and of the view again after another one.
  EXPECT_EQ(draw(1.0f), first);
  TerrainDrawCache::Copy* other = draw(2.0f);
  EXPECT_NE(other, first);
  EXPECT_EQ(draw(1.0f), first);
  EXPECT_EQ(first->indexCount, 30u);
  EXPECT_EQ(cache.fills(), 2u);
  // One bit of a plane makes another view.
  TerrainDrawCache::View tilted = view(1.0f);
  tilted.planes[3].d = 3.0000002f;
  EXPECT_FALSE(tilted == view(1.0f));
  EXPECT_TRUE(view(1.0f) == view(1.0f));

  cache.invalidate();
  TerrainDrawCache::Copy* again = cache.acquire(view(1.0f));
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->filled);
  EXPECT_EQ(again->indexCount, 0u) << "an unfilled copy draws nothing";
  EXPECT_EQ(cache.fills(), 3u);
}

TEST_F(TerrainDrawCacheTest, ViewsOfASinglePassGiveWayBeforeSharedOnes) {
  ASSERT_TRUE(cache.create(d3d->getDevice(), 36 * 25, D3DFVF_XYZ, 96, false));
  // The main view, drawn by several passes, then one view per split of a
  // shadow, more of them than there are copies.
  TerrainDrawCache::Copy* main = draw(0.0f);
  draw(0.0f);
  for (float split = 1.0f; split <= 5.0f; split += 1.0f) draw(split);
  EXPECT_EQ(cache.copyCount(), TerrainDrawCache::kMaxCopies);
  const auto fills = cache.fills();
  EXPECT_EQ(draw(0.0f), main);
  EXPECT_EQ(cache.fills(), fills) << "the main view was pushed out";
  // The split drawn last is still there; the one before it gave way.
  draw(5.0f);
  EXPECT_EQ(cache.fills(), fills);
  draw(3.0f);
  EXPECT_EQ(cache.fills(), fills + 1);
  // Once every copy is shared, the one used longest ago goes.
  draw(3.0f);
  draw(5.0f);
  draw(0.0f);
  draw(7.0f);
  EXPECT_EQ(cache.fills(), fills + 2);
  EXPECT_EQ(draw(0.0f), main);
  draw(5.0f);
  EXPECT_EQ(cache.fills(), fills + 2);
}

TEST_F(TerrainDrawCacheTest, CopiesShareTheVerticesOfATerrainThatDoesNotMorph) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "own vertices");
    ASSERT_TRUE(cache.create(d3d->getDevice(), 36 * 25, D3DFVF_XYZ, 96, shared));
    std::set<IDirect3DVertexBuffer9*> vertices;
    std::set<IDirect3DIndexBuffer9*> indices;
    for (float x = 0.0f; x < 3.0f; x += 1.0f) {
      TerrainDrawCache::Copy* copy = draw(x);
      ASSERT_NE(copy, nullptr);
      ASSERT_NE(copy->vertices, nullptr);
      ASSERT_NE(copy->indices, nullptr);
      vertices.insert(copy->vertices);
      indices.insert(copy->indices);
    }
    EXPECT_EQ(vertices.size(), shared ? 1u : 3u);
    EXPECT_EQ(indices.size(), 3u);
    if (shared) {
      EXPECT_EQ(*vertices.begin(), cache.firstVertexBuffer());
    }
    D3DINDEXBUFFER_DESC desc{};
    ASSERT_EQ(cache.firstIndexBuffer()->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 96u * 4u);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
    cache.release();
    EXPECT_EQ(cache.copyCount(), 0u);
    EXPECT_EQ(cache.firstVertexBuffer(), nullptr);
    EXPECT_EQ(cache.acquire(view(0.0f)), nullptr);
  }
  EXPECT_FALSE(cache.create(nullptr, 36 * 25, D3DFVF_XYZ, 96, true));
  EXPECT_FALSE(cache.create(d3d->getDevice(), 36 * 25, D3DFVF_XYZ, 0, true));
  EXPECT_EQ(cache.copyCount(), 0u);
}

}  // namespace
