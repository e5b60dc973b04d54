// The clipmap terrain: configuration and its rounding rules, the shared
// meshes, level textures that scroll toroidally with the viewer (only the
// texels that enter a window are written, and every window always holds the
// heights of the grid points it stands for), the HeightMap queries against
// the height map of the same source, dents, the pick ray, the physics and
// the factory's choice of kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/terrain/ClipmapLevels.h"
#include "engine/terrain/ClipmapObjekt.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "engine/terrain/Parameter.h"
#include "tests/engine/terrain/TerrainDevice.h"

using namespace Trov;

namespace {

// Smooth hills over the unit square with a closed form.
class Hills : public Parameter {
 public:
  // Inside the unit square the result lies between 0.2 and 0.9, so it cannot be mistaken for the
  // poison value. It changes along both axes, which lets a swapped or shifted coordinate show up
  // as a wrong height. The formula also accepts points outside the square, so clamping, mirroring
  // or fading there has to come from ClipmapLevels.
  float value(const float* uv) const override {
    return 0.5f + 0.3f * std::sin(uv[0] * 7.0f) * std::cos(uv[1] * 5.0f) + 0.1f * uv[0];
  }
  // The class has no members, so a copy gives the same heights as the original.
  std::unique_ptr<Parameter> clone() const override { return std::make_unique<Hills>(*this); }
};

using ClipmapPtr = std::unique_ptr<ClipmapObjekt, void (*)(ClipmapObjekt*)>;

// Fixture for the clipmap tests on the scripted device. The helpers read the level textures back
// through locks and compare them with what ClipmapLevels samples directly, so texture filling and
// height sampling are checked against each other.
class ClipmapTest : public terraintest::TerrainDevice {
 protected:
  // Builds a terrain whose position is its corner: with position (-32, 2, -16) and scale (64, 8,
  // 32) it spans x from -32 to 32 and z from -16 to 16. A source height h becomes h * 8 + 2 in the
  // world, and the expected heights further down rest on that. The name matters too, because it
  // selects the side file that the object looks for in the working folder.
  ClipmapPtr make(const std::wstring& inner, const std::wstring& name = L"Clip") {
    XMLNode node;
    // The check is an EXPECT because gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one. The last argument of load is 1 where XML text is passed and
    // 0 where a file path is passed.
    EXPECT_TRUE(node.load(L"<OBJEKT NAME=\"" + name +
                              L"\" TYPE=\"CLIPMAP\"><BASE_DATA><POSITION X=\"-32\" Y=\"2\" Z=\"-16\"/>"
                              L"<SCALE X=\"64\" Y=\"8\" Z=\"32\"/></BASE_DATA>" +
                              inner + L"</OBJEKT>",
                          1))
        << "bad test text";
    // The object is given back through release() and not through delete. The lambda captures
    // nothing, so it converts to the plain function pointer that ClipmapPtr stores.
    return {new ClipmapObjekt(node, nullptr), [](ClipmapObjekt* o) { o->release(); }};
  }

  // Every texel of level k's texture (red, green).
  std::vector<float> readLevel(const ClipmapLevels& levels, unsigned k) {
    const unsigned S = levels.getTextureSize();
    // Two floats per texel in storage order, not in window order: texel (x, z) starts at 2 * (x +
    // S * z). With S = 64, texel (3, 2) starts at 2 * 131 = 262. Callers wrap their window
    // coordinates before they index.
    std::vector<float> out(static_cast<std::size_t>(S) * S * 2);
    IDirect3DTexture9* t = levels.getLevel(k).texture;
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (unsigned z = 0; z < S; ++z)
      for (unsigned x = 0; x < S; ++x) {
        // Pitch counts bytes, so the row step is taken on a byte pointer before the cast to float.
        // A texel is four floats wide, hence 4 * x, and only the first two are copied out.
        const float* texel = reinterpret_cast<const float*>(static_cast<const BYTE*>(lr.pBits) + z * lr.Pitch) + 4 * x;
        out[2 * (x + S * z)] = texel[0];
        out[2 * (x + S * z) + 1] = texel[1];
      }
    t->UnlockRect(0);
    return out;
  }

  // Marks every texel of every level with a value no height has.
  void poison(ClipmapLevels& levels) {
    // Used between two updates, so that a later read tells the texels an update wrote from those
    // it left alone. Afterwards the windows are invalid until refreshTextures or a full refill.
    const unsigned S = levels.getTextureSize();
    for (unsigned k = 0; k < levels.getLevelCount(); ++k) {
      IDirect3DTexture9* t = levels.getLevel(k).texture;
      D3DLOCKED_RECT lr{};
      ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
      for (unsigned z = 0; z < S; ++z) {
        float* row = reinterpret_cast<float*>(static_cast<BYTE*>(lr.pBits) + z * lr.Pitch);
        // Fills all four channels of the row, thus 4 * S floats. The pitch may be larger than
        // that, and bytes beyond the texels stay untouched.
        for (unsigned i = 0; i < 4 * S; ++i) row[i] = kPoison;
      }
      t->UnlockRect(0);
    }
  }

  // Every texel of every level's current window holds the height of the
  // grid point it stands for.
  void expectWindowsHoldTheirPoints(const ClipmapLevels& levels) {
    // Window coordinates go below zero, so the size is kept as a signed int; with an unsigned S
    // the loop bounds and the index arithmetic would wrap.
    const int S = static_cast<int>(levels.getTextureSize());
    for (unsigned k = 0; k < levels.getLevelCount(); ++k) {
      const std::vector<float> texels = readLevel(levels, k);
      const ClipmapLevels::Level& level = levels.getLevel(k);
      // The shift turns grid units into texels of level k and rounds down for negative positions
      // as well: -13 >> 1 is -7, not -6. Subtracting the clip origin gives the window's first
      // column. With S = 64, an origin of 24 and the viewer's level at 0, the window runs from -24
      // to 39.
      const int x0 = (level.currentX >> k) - levels.getClipOrigin();
      const int z0 = (level.currentZ >> k) - levels.getClipOrigin();
      int wrong = 0;
      for (int z = z0; z < z0 + S; ++z)
        for (int x = x0; x < x0 + S; ++x) {
          // The grid position is divided by S at each level, since S grid units span the source's
          // unit square. The level's coarseness is already dealt with in texelToGridX.
          const float u = static_cast<float>(levels.texelToGridX(k, x)) / static_cast<float>(S);
          const float v = static_cast<float>(levels.texelToGridZ(k, z)) / static_cast<float>(S);
          const float expected = levels.sampleAddressed(u, v);
          // Toroidal address: the mask works as a modulo because S is a power of two, and it is
          // right for negative coordinates too. For S = 64, column -24 is stored at 40 and column
          // 39 at 39, so the 64 columns of a window fill the texture without a collision.
          const std::size_t at = static_cast<std::size_t>((x & (S - 1)) + S * (z & (S - 1)));
          // Misses are counted and reported once per level; an expectation per texel would flood
          // the log with thousands of lines when a window is off by one.
          if (std::fabs(texels[2 * at] - expected) > 1e-5f) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << "level " << k;
    }
  }

  // A whole number that a float holds exactly, so texels can be compared with it by == and !=.
  static constexpr float kPoison = -12345.0f;
  LogSilence quiet;
};

TEST_F(ClipmapTest, SizesFollowTheRoundingRules) {
  struct Case {
    int value;
    unsigned texture;
  };
  // Values between two powers of two go down to the lower one: 1000 gives 512 and 3 gives 2. The
  // ends do not follow that pattern: 4096 is kept, but 5000 gives 2048 and not 4096, and 0 gives
  // 2.
  for (const Case& c : {Case{1000, 512}, Case{5000, 2048}, Case{4096, 4096}, Case{1, 1}, Case{3, 2}, Case{0, 2}}) {
    EXPECT_EQ(ClipmapObjekt::roundTextureSize(c.value), c.texture) << c.value;
  }
  // The result has the form 2^j - 1. 100 goes up to 128 and gives 127, while 8 is already a power
  // of two and gives 7. The second argument is the texture size S, which limits j: for S = 128,
  // log2 is 7, so j is at most 6 and 100 ends at 63.
  EXPECT_EQ(ClipmapObjekt::roundCenterSize(100, 256), 127u);
  EXPECT_EQ(ClipmapObjekt::roundCenterSize(100, 128), 63u);  // at most log2(S) - 1
  EXPECT_EQ(ClipmapObjekt::roundCenterSize(8, 1024), 7u);
  EXPECT_EQ(ClipmapObjekt::roundCenterSize(0, 1024), 1u);
  EXPECT_EQ(ClipmapObjekt::roundPhysicsSize(300), 256u);
  EXPECT_EQ(ClipmapObjekt::roundPhysicsSize(128), 128u);
  EXPECT_EQ(ClipmapObjekt::addressModeOf(L"WRAP"), 2);
  EXPECT_EQ(ClipmapObjekt::addressModeOf(L"CLAMP"), 1);
  // The mode names are case-sensitive; a name that does not match falls back to mode 0, the same
  // mode that a node without RAND_TYP gets.
  EXPECT_EQ(ClipmapObjekt::addressModeOf(L"clamp"), 0);
  EXPECT_EQ(ClipmapObjekt::addressModeOf(L"LINEAR_NULL"), 3);
}

TEST_F(ClipmapTest, TheNodeConfiguresTheTerrain) {
  // A node without clipmap data must still give a complete configuration. Level textures are not
  // built by the constructor, so until postInit has run the height query can only return the
  // position's y.
  auto defaults = make(L"");
  EXPECT_EQ(defaults->getTextureSize(), 1024u);
  EXPECT_EQ(defaults->getCenterSize(), 127u);
  EXPECT_EQ(defaults->getLevelCount(), 5u);
  EXPECT_EQ(defaults->getAddressMode(), 0);
  EXPECT_EQ(defaults->getBlendSize(), 256u);
  EXPECT_EQ(defaults->getLayerMaterialNames(), std::vector<std::wstring>(8, L"DEFAULT"));
  EXPECT_FLOAT_EQ(defaults->getNearTexScale(3), 48.0f);
  EXPECT_FLOAT_EQ(defaults->getFarTexScale(3), 4.8f);
  EXPECT_EQ(defaults->getLevels(), nullptr);
  EXPECT_EQ(defaults->getHeight(D3DXVECTOR2(0.5f, 0.5f)), 2.0f) << "no levels, no source: the position's height";

  // Most values here are chosen so that the stored value differs from the written one: sizes get
  // rounded, the shadow is inverted, a force lacks its third number and the normal is not of unit
  // length. LAYER_ID 9 lies past the eight layer names a terrain has by default, and the
  // constructor has to get through it.
  auto t = make(
      L"<CLIPMAP_DATA SIZE_TEX=\"1000\" SIZE_CENTER=\"100\" ANZ_LAYERS=\"3\" RAND_TYP=\"WRAP\">"
      L"<HEIGHTMAP TYPE=\"STATIC\" VALUE=\"0.25\"/><NORMALS TYPE=\"STATIC\" VECTOR=\"0 2 0\"/></CLIPMAP_DATA>"
      L"<HEIGHTMAP_DATA SIZE=\"300\" PHYSXSIZE=\"65\" SHADOW_RECEIVE=\"0.75\" BUMP=\"0.5\" CREATE_PHYSX_GRENZEN=\"1\">"
      L"<FORCE_FIELD CREATE=\"1\" COLL_GROUP=\"G\" CONST_FORCE=\"1 2\" TARGET_VELOCITY_FORCE=\"0 5 0\"/>"
      L"<TEX_PARAMETER><NEAR_FAR_BLENDING START_BLEND=\"7\" END_BLEND=\"70\"/>"
      L"<SCALE LAYER_ID=\"2\" NEAR=\"0.5\" FAR=\"0.25\" PHYSX_MATERIAL=\"SAND_MAT\"/>"
      L"<SCALE LAYER_ID=\"9\" PHYSX_MATERIAL=\"NIRGENDS\"/></TEX_PARAMETER></HEIGHTMAP_DATA>");
  EXPECT_EQ(t->getTextureSize(), 512u);
  EXPECT_EQ(t->getCenterSize(), 127u);
  EXPECT_EQ(t->getLevelCount(), 3u);
  EXPECT_EQ(t->getAddressMode(), 2);
  EXPECT_EQ(t->getGridSize(), 256u);
  // PHYSXSIZE counts points, so a tile of 65 points has 64 quads. The 256 grid points have 255
  // quads between them, and the integer division gives 3.
  EXPECT_EQ(t->getPhysXTiles(), 3u);  // 255 / 64
  // The stored shadow is the complement of SHADOW_RECEIVE: 1 - 0.75 = 0.25.
  EXPECT_FLOAT_EQ(t->getShadow(), 0.25f);
  EXPECT_FLOAT_EQ(t->getBump(), 0.5f);
  EXPECT_TRUE(t->getCreateBoundary());
  EXPECT_TRUE(t->getForceFieldSettings().create);
  EXPECT_EQ(t->getForceFieldSettings().collGroup, L"G");
  // CONST_FORCE names only two numbers; the missing third component reads as 0.
  EXPECT_EQ(t->getForceFieldSettings().constForce, D3DXVECTOR3(1.0f, 2.0f, 0.0f));
  EXPECT_EQ(t->getForceFieldSettings().targetVelocityForce, D3DXVECTOR3(0.0f, 5.0f, 0.0f));
  EXPECT_FLOAT_EQ(t->getStartBlend(), 7.0f);
  EXPECT_FLOAT_EQ(t->getEndBlend(), 70.0f);
  // The written scales are multiplied by 48, the near scale of the default terrain: 0.5 * 48 = 24
  // and 0.25 * 48 = 12.
  EXPECT_FLOAT_EQ(t->getNearTexScale(2), 24.0f);
  EXPECT_FLOAT_EQ(t->getFarTexScale(2), 12.0f);
  EXPECT_EQ(t->getLayerMaterialNames()[2], L"SAND_MAT");
  ASSERT_NE(t->getNormalParameter(), nullptr);
  // The normal source gives the normal, normalised.
  const D3DXVECTOR3 n = t->getNormal(D3DXVECTOR2(0.3f, 0.3f), false);
  EXPECT_NEAR(n.y, 1.0f, 1e-6f);
  // Levels come with post-initialisation; then the source gives the height.
  t->postInit(0);
  ASSERT_NE(t->getLevels(), nullptr);
  EXPECT_FLOAT_EQ(t->getHeight(D3DXVECTOR2(0.5f, 0.5f)), 0.25f * 8.0f + 2.0f);
}

TEST_F(ClipmapTest, HostileSizesBuildNoHugeLevels) {
  // Negative and huge values get through the constructor as usable sizes. The centre size follows
  // from the texture size: 2048 is 2^11, so the largest form allowed is 2^10 - 1 = 1023. The level
  // count is not cut down in the same way; it is turned away when postInit builds the levels, and
  // the object lives on without them.
  auto t = make(
      L"<CLIPMAP_DATA SIZE_TEX=\"-5\" SIZE_CENTER=\"-1\" ANZ_LAYERS=\"100000\"><HEIGHTMAP TYPE=\"STATIC\"/>"
      L"</CLIPMAP_DATA><HEIGHTMAP_DATA SIZE=\"2000000000\" PHYSXSIZE=\"-3\"/>");
  EXPECT_EQ(t->getTextureSize(), 2048u);
  EXPECT_EQ(t->getCenterSize(), 1023u);
  EXPECT_EQ(t->getGridSize(), 4096u);
  EXPECT_EQ(t->getPhysXTiles(), 1u);
  t->postInit(0);
  EXPECT_EQ(t->getLevels(), nullptr) << "100000 levels are refused";
}

TEST_F(ClipmapTest, TheSharedMeshesHaveTheirSizesAndTurnClockwise) {
  // n is the number of points along a level's side and m the points along a block's side, m = (n +
  // 1) / 4. The four blocks of a side and the two quads of the fix-up between them give 4 * 31 + 2
  // = 126 quads, which is n - 1.
  const unsigned n = 127, m = 32;
  struct Mesh {
    const char* name;
    ClipmapLevels::MeshData data;
    unsigned points, triangles;
  };
  // Block and fix-up as drawn: reordered for the vertex cache.
  ClipmapLevels::MeshData block = ClipmapLevels::buildBlock(m), fixUp = ClipmapLevels::buildFixUp(n, m);
  // The row order is copied before the optimiser changes the block in place, so that the test can
  // tell a real reordering from a call that merely reports success.
  const std::vector<std::uint16_t> rowOrder = block.indices;
  ASSERT_TRUE(ClipmapLevels::optimiseForVertexCache(block, d3d->getDevice()));
  ASSERT_TRUE(ClipmapLevels::optimiseForVertexCache(fixUp, d3d->getDevice()));
  EXPECT_NE(block.indices, rowOrder);
  // For m = 32 a block has 1024 points and 2 * 31 * 31 = 1922 triangles. The fix-up has four arms,
  // each three points wide and m long: 4 * 3 * 32 = 384 points and 4 * 2 * 31 quads, or 496
  // triangles. Reordering must leave these counts as they are.
  std::vector<Mesh> meshes = {{"block", block, m * m, 2 * (m - 1) * (m - 1)},
                              {"fix-up", fixUp, 12 * m, 16 * (m - 1)},
                              {"degenerate ring", ClipmapLevels::buildDegenerateRing(n), 504, 250}};
  // A trim is an L of one quad's width along two sides of the 64-quad hole that the ring leaves:
  // 64 + 63 = 127 quads make 254 triangles, and 65 * 2 + 64 * 2 = 258 points border them.
  for (unsigned v = 0; v < 4; ++v) meshes.push_back({"trim", ClipmapLevels::buildTrim(n, m, v), 258, 254});
  for (const Mesh& mesh : meshes) {
    EXPECT_EQ(mesh.data.pointCount(), mesh.points) << mesh.name;
    EXPECT_EQ(mesh.data.triangleCount(), mesh.triangles) << mesh.name;
    int counterClockwise = 0, outside = 0;
    for (std::size_t t = 0; t + 2 < mesh.data.indices.size(); t += 3) {
      int p[3][2];
      for (int c = 0; c < 3; ++c) {
        const unsigned index = mesh.data.indices[t + c];
        // The index is checked first because the next lines use it to read the point array, where
        // each point takes two entries, x and then z.
        ASSERT_LT(index, mesh.data.pointCount()) << mesh.name;
        p[c][0] = mesh.data.points[2 * index];
        p[c][1] = mesh.data.points[2 * index + 1];
        if (p[c][0] < 0 || p[c][0] >= static_cast<int>(n) || p[c][1] < 0 || p[c][1] >= static_cast<int>(n)) ++outside;
      }
      // Seen from above (x right, z up) clockwise means a negative area.
      const int area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
      // The value is twice the signed area. The corners (0, 0), (0, 1), (1, 0) give 0 * 0 - 1 * 1
      // = -1, which is clockwise. Zero must pass, since the degenerate ring consists of triangles
      // without an area.
      if (area > 0) ++counterClockwise;
    }
    EXPECT_EQ(counterClockwise, 0) << mesh.name;
    EXPECT_EQ(outside, 0) << mesh.name;
  }
  // The ring blocks, fix-up cross and a trim pair cover the ring of a level
  // around a finer level exactly once per quad; the centre blocks and both
  // finest trims fill the middle.
  std::vector<int> cover((n - 1) * (n - 1), 0);
  // Adds a mesh, moved by (ox, oz), to the cover counts. Each triangle is half of a unit quad, so
  // the smallest x and the smallest z of its corners name that quad, whichever diagonal splits it.
  auto stamp = [&](const ClipmapLevels::MeshData& mesh, int ox, int oz) {
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
      int minX = 1 << 20, minZ = 1 << 20, area2 = 0;
      int p[3][2];
      for (int c = 0; c < 3; ++c) {
        p[c][0] = mesh.points[2 * mesh.indices[t + c]] + ox;
        p[c][1] = mesh.points[2 * mesh.indices[t + c] + 1] + oz;
        minX = std::min(minX, p[c][0]);
        minZ = std::min(minZ, p[c][1]);
      }
      area2 = std::abs((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]));
      // A triangle without an area covers no quad. Counting it would hide a gap, and its lowest
      // corner could even lie on the last row or column, where no quad starts.
      if (area2 == 0) continue;
      ++cover[minX + (n - 1) * minZ];  // two triangles per quad
    }
  };
  // All sixteen blocks are one mesh drawn at different origins, so the block is stamped sixteen
  // times. The fix-up and the trims already hold level coordinates and are stamped at (0, 0).
  for (unsigned b = 0; b < 16; ++b) {
    int bx = 0, bz = 0;
    ClipmapLevels::blockOrigin(m, b, bx, bz);
    stamp(block, bx, bz);
  }
  stamp(fixUp, 0, 0);
  // Variants 1 and 3 are two opposite Ls that close the frame around the centre blocks. The sum
  // comes out even: 16 * 961 block quads, 248 of the fix-up and 254 - 2 of the trims make 15876 =
  // 126 * 126.
  stamp(ClipmapLevels::buildTrim(n, m, 1), 0, 0);
  stamp(ClipmapLevels::buildTrim(n, m, 3), 0, 0);
  // No quad is left open; the finest level's two trims overlap in the two
  // corners where they meet (the same heights, drawn twice).
  int open = 0, twice = 0;
  // More than two triangles means a quad is drawn by more than one piece. The two places allowed
  // are named below: with m = 32 they are the quads (31, 94) and (94, 31), each with two triangles
  // from either trim.
  for (int c : cover) open += c == 0, twice += c > 2;
  EXPECT_EQ(open, 0);
  EXPECT_EQ(twice, 2);
  EXPECT_EQ(cover[(m - 1) + (n - 1) * (3 * m - 2)], 4);
  EXPECT_EQ(cover[(3 * m - 2) + (n - 1) * (m - 1)], 4);
}

TEST_F(ClipmapTest, LevelsScrollTheirTexturesToroidally) {
  Hills hills;
  ClipmapLevels levels;
  // Three levels, 15 points per side and 64 texels per side. The drawn points are far fewer than
  // the texels, so the window has a margin around them. Creating the levels already fills the
  // three windows, which is why the write counter starts at 3 * 64 * 64 = 12288.
  ASSERT_TRUE(levels.create(nullptr, &hills, ClipmapLevels::ADDRESS_CLAMP, 3, 15, 64));
  EXPECT_EQ(levels.getInstanceCount(), 43u);
  EXPECT_EQ(levels.getM(), 4u);
  EXPECT_EQ(levels.getClipOrigin(), 24);
  EXPECT_EQ(levels.getTexelsWritten(), 3u * 64 * 64);
  expectWindowsHoldTheirPoints(levels);

  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  levels.update(D3DXVECTOR3(0.5f, 0.0f, 0.5f), identity);
  // The poison goes in after the first update, so whatever is no longer poison later was written
  // by the two updates that follow.
  poison(levels);
  // One grid unit along +x stays in the same even cell: nothing is written.
  levels.update(D3DXVECTOR3(1.5f, 0.0f, 0.5f), identity);
  EXPECT_EQ(levels.getTexelsWritten(), 3u * 64 * 64);
  // The next one moves level 0 by two texels: exactly two columns of it are
  // rewritten, the old window's lowest ones, with the points entering at its
  // high side; the coarser levels keep theirs.
  levels.update(D3DXVECTOR3(2.5f, 0.0f, 0.5f), identity);
  EXPECT_EQ(levels.getTexelsWritten(), 3u * 64 * 64 + 2u * 64);
  const std::vector<float> level0 = readLevel(levels, 0);
  // Stored columns are -24 & 63 = 40 and -23 & 63 = 41. The window moves from -24..39 to -22..41,
  // so the columns 40 and 41 enter exactly where -24 and -23 were stored, and the other 62 keep
  // their place.
  const int oldX = -24;  // the old window origin, texels -24 and -23
  for (unsigned z = 0; z < 64; ++z)
    for (unsigned x = 0; x < 64; ++x) {
      const bool rewritten = x == static_cast<unsigned>(oldX & 63) || x == static_cast<unsigned>((oldX + 1) & 63);
      const float red = level0[2 * (x + 64 * z)];
      // Checked in both directions: the two columns must have lost the poison and the rest must
      // still have it. The write counter alone would not notice texels written to the wrong place.
      EXPECT_EQ(red != kPoison, rewritten) << x << ", " << z;
      if (!rewritten) continue;
      // The texel now stands for the point of the new window's column.
      const int texelX = oldX + 64 + (x == static_cast<unsigned>(oldX & 63) ? 0 : 1);
      // The window has not moved along z, so it still covers -24 to 39. Stored rows 0 to 39 stand
      // for themselves, and rows 40 to 63 stand for -24 to -1.
      const int texelZ = z < 40 ? static_cast<int>(z) : static_cast<int>(z) - 64;
      const float u = static_cast<float>(levels.texelToGridX(0, texelX)) / 64.0f;
      const float v = static_cast<float>(levels.texelToGridZ(0, texelZ)) / 64.0f;
      EXPECT_EQ(red, levels.sampleAddressed(u, v)) << x << ", " << z;
    }
  for (unsigned k = 1; k < 3; ++k) {
    int written = 0;
    for (float value : readLevel(levels, k)) written += value != kPoison;
    EXPECT_EQ(written, 0) << "level " << k;
  }

  // Moves in both directions along both axes keep every window right.
  levels.refreshTextures();
  const float path[][2] = {{3.5f, 0.5f}, {7.2f, 2.1f}, {5.0f, 9.9f}, {-3.0f, 4.0f}, {-11.5f, -6.5f}, {-2.0f, -13.0f}};
  for (const auto& p : path) {
    levels.update(D3DXVECTOR3(p[0], 0.0f, p[1]), identity);
    // The accumulated position is the floor, not the truncated value: -11.5 gives -12. Truncation
    // would make the cells on both sides of zero melt into one and shift the windows there.
    EXPECT_EQ(levels.getAccumulatedX(), static_cast<int>(std::floor(p[0])));
    EXPECT_EQ(levels.getAccumulatedZ(), static_cast<int>(std::floor(p[1])));
  }
  expectWindowsHoldTheirPoints(levels);

  // A viewer that is no number moves nothing.
  levels.update(D3DXVECTOR3(std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f), identity);
  // Only x was not a number, yet z = 1 has not been taken over either: the update is dropped as a
  // whole, and the z of the last path point, -13, stays.
  EXPECT_EQ(levels.getAccumulatedZ(), -13);

  // A jump of more than S grid units refills whole windows.
  const std::uint64_t before = levels.getTexelsWritten();
  // From x = -2 to 400 is 402 units, or about 402, 201 and 100 texels in the three levels. Each is
  // more than 64, so nothing of the old windows can be reused. The move along z happens in the
  // same update and must not add a second fill, hence exactly 3 * 64 * 64.
  levels.update(D3DXVECTOR3(400.0f, 0.0f, -2.0f), identity);
  EXPECT_EQ(levels.getTexelsWritten() - before, 3u * 64 * 64);
  expectWindowsHoldTheirPoints(levels);
}

TEST_F(ClipmapTest, GreenHoldsTheCoarserLevelsHeight) {
  Hills hills;
  ClipmapLevels levels;
  // Two levels are the least that give level 0 a coarser neighbour. The textures are 32 wide, so
  // the lambdas below wrap with 31.
  ASSERT_TRUE(levels.create(nullptr, &hills, ClipmapLevels::ADDRESS_CLAMP, 2, 15, 32));
  const std::vector<float> texels = readLevel(levels, 0);
  auto red = [&](int x, int z) { return texels[2 * ((x & 31) + 32 * (z & 31))]; };
  auto green = [&](int x, int z) { return texels[2 * ((x & 31) + 32 * (z & 31)) + 1]; };
  // Texels with two even coordinates are also points of the coarser level, so both channels agree
  // there. Between them the coarser surface is interpolated from two of its points. In the middle
  // of a coarse quad the mean is taken along one diagonal, (x, z) to (x + 2, z + 2), and not over
  // four corners.
  for (int z = -8; z < 8; z += 2)
    for (int x = -8; x < 8; x += 2) {
      EXPECT_EQ(green(x, z), red(x, z));
      EXPECT_FLOAT_EQ(green(x + 1, z), (red(x, z) + red(x + 2, z)) / 2.0f);
      EXPECT_FLOAT_EQ(green(x, z + 1), (red(x, z) + red(x, z + 2)) / 2.0f);
      EXPECT_FLOAT_EQ(green(x + 1, z + 1), (red(x, z) + red(x + 2, z + 2)) / 2.0f);
    }
}

TEST_F(ClipmapTest, AddressModesOutsideTheSource) {
  Hills hills;
  const float at[2] = {0.25f, 0.5f};
  const float h = hills.value(at);
  const float top[2] = {1.0f, 0.5f};
  // Mode 0 gives a height of 0 outside the source and the plain source value inside.
  EXPECT_EQ(ClipmapLevels::sampleAddressed(&hills, 0, 1.25f, 0.5f), 0.0f);
  EXPECT_EQ(ClipmapLevels::sampleAddressed(&hills, 0, 0.25f, 0.5f), h);
  EXPECT_EQ(ClipmapLevels::sampleAddressed(&hills, 1, 3.0f, 0.5f), hills.value(top));
  const float mirrored[2] = {0.75f, 0.5f};
  // Mode 2, the one that WRAP selects, mirrors at the borders and does not repeat: 1.25 reads
  // 0.75, -0.25 reads 0.25, and 2.25 has been mirrored twice and reads 0.25 again.
  EXPECT_FLOAT_EQ(ClipmapLevels::sampleAddressed(&hills, 2, 1.25f, 0.5f), hills.value(mirrored));
  EXPECT_FLOAT_EQ(ClipmapLevels::sampleAddressed(&hills, 2, -0.25f, 0.5f), hills.value(at));
  EXPECT_FLOAT_EQ(ClipmapLevels::sampleAddressed(&hills, 2, 2.25f, 0.5f), h);
  // Linear null: the height inside, fading to nothing over 8 widths below 0.
  const float edge[2] = {0.0f, 0.5f};
  EXPECT_EQ(ClipmapLevels::sampleAddressed(&hills, 3, 0.25f, 0.5f), h);
  // Halfway down the fade: 1 - 4 / 8 = 0.5 times the height at the edge u = 0. At -9 the fade has
  // run out.
  EXPECT_FLOAT_EQ(ClipmapLevels::sampleAddressed(&hills, 3, -4.0f, 0.5f), 0.5f * hills.value(edge));
  EXPECT_EQ(ClipmapLevels::sampleAddressed(&hills, 3, -9.0f, 0.5f), 0.0f);
  // A null source and a coordinate that is no number both give 0. The second holds in clamp mode
  // too, where a clamp by comparisons alone could let the NaN through to the source.
  EXPECT_EQ(ClipmapLevels::sampleAddressed(nullptr, 1, 0.5f, 0.5f), 0.0f);
  EXPECT_EQ(ClipmapLevels::sampleAddressed(&hills, 1, std::numeric_limits<float>::quiet_NaN(), 0.5f), 0.0f);
}

TEST_F(ClipmapTest, LevelsRefuseImpossibleSizes) {
  Hills hills;
  ClipmapLevels levels;
  // One object takes all the failing calls, so the level count checked after them also shows that
  // a refused create leaves nothing behind. For the memory case: 16 levels * 4096 * 4096 texels *
  // 16 bytes is 4 GB.
  EXPECT_FALSE(levels.create(nullptr, &hills, 0, 3, 6, 64));            // n too small
  EXPECT_FALSE(levels.create(nullptr, &hills, 0, 3, 14, 64));           // not 2^j - 1
  EXPECT_FALSE(levels.create(nullptr, &hills, 0, 0, 15, 64));           // no level
  EXPECT_FALSE(levels.create(nullptr, &hills, 0, 3, 127, 64));          // window smaller than the level
  EXPECT_FALSE(levels.create(nullptr, &hills, 0, 16, 127, 4096));       // 4 GB of height textures
  EXPECT_FALSE(levels.create(nullptr, &hills, 0, 3, 2147483647u, 64));  // blocks beyond 16-bit indices
  EXPECT_EQ(levels.getLevelCount(), 0u);
  // The object then has no levels: no drawing, heights at the position.
  auto t = make(L"<CLIPMAP_DATA SIZE_TEX=\"64\" SIZE_CENTER=\"4\"><HEIGHTMAP TYPE=\"STATIC\"/></CLIPMAP_DATA>");
  t->postInit(0);
  EXPECT_EQ(t->getLevels(), nullptr);
  EXPECT_EQ(t->getHeight(D3DXVECTOR2(0.5f, 0.5f)), 2.0f);
}

TEST_F(ClipmapTest, HeightsAgreeWithTheHeightMapOfTheSameSource) {
  // The same source text goes into both terrains, so differences can only come from how each one
  // samples and places it. The height map's position is its centre and the clipmap's is its
  // corner, so (0, 2, 0) and (-32, 2, -16) describe the same ground.
  const std::wstring tree = L"<PARAMETER TYPE=\"PERLIN\" PERSISTANCE=\"0.5\" SCALE=\"3 3\" ANZAHL=\"3\" SEED=\"5\"/>";
  XMLNode hmNode, cmNode;
  ASSERT_TRUE(
      hmNode.load(L"<OBJEKT NAME=\"H\"><BASE_DATA><POSITION X=\"0\" Y=\"2\" Z=\"0\"/>"
                  L"<SCALE X=\"64\" Y=\"8\" Z=\"32\"/></BASE_DATA><HEIGHTMAP_DATA SIZE=\"33\">"
                  L"<HEIGHT_PARAMETER ENABLE=\"1\">" +
                      tree + L"</HEIGHT_PARAMETER></HEIGHTMAP_DATA></OBJEKT>",
                  1));
  std::wstring clipTree = tree;
  // Swaps the nine letters of PARAMETER after the opening bracket for the element name a clipmap
  // expects. That is enough because the element closes itself and has no end tag.
  clipTree.replace(1, 9, L"HEIGHTMAP");
  ASSERT_TRUE(
      cmNode.load(L"<OBJEKT NAME=\"C\"><BASE_DATA><POSITION X=\"-32\" Y=\"2\" Z=\"-16\"/>"
                  L"<SCALE X=\"64\" Y=\"8\" Z=\"32\"/></BASE_DATA><CLIPMAP_DATA SIZE_TEX=\"64\" "
                  L"SIZE_CENTER=\"16\" ANZ_LAYERS=\"2\">" +
                      clipTree + L"</CLIPMAP_DATA></OBJEKT>",
                  1));
  auto* heightMap = new HeightMapObjekt(hmNode, nullptr);
  auto* clipmap = new ClipmapObjekt(cmNode, nullptr);
  // The clipmap needs its levels before its heights mean anything; without them the query would
  // return 2 at each point.
  clipmap->postInit(0);
  ASSERT_NE(clipmap->getLevels(), nullptr);
  const unsigned n = heightMap->getGridSize();
  ASSERT_EQ(n, 33u);
  // At every inner grid point of the height map the clipmap's surface has
  // the same height and lies at the same place.
  for (unsigned j = 1; j + 1 < n; ++j)
    for (unsigned i = 1; i + 1 < n; ++i) {
      const D3DXVECTOR3& p = heightMap->getVertices()[i + n * j].position;
      ASSERT_FLOAT_EQ(clipmap->getHeightAtWorld(p), p.y) << i << ", " << j;
      // A round trip from the world to source coordinates and back, which shows that both
      // conversions use the same corner and scale.
      const D3DXVECTOR2 uv = clipmap->worldToUV(p);
      const D3DXVECTOR3 q = clipmap->getWorldPosition(uv);
      ASSERT_NEAR(q.x, p.x, 1e-4f);
      ASSERT_NEAR(q.y, p.y, 1e-4f);
      ASSERT_NEAR(q.z, p.z, 1e-4f);
    }
  // The level textures hold the same source: the finest level's texel at a
  // grid point is the clipmap's height there.
  const ClipmapLevels& levels = *clipmap->getLevels();
  const std::vector<float> texels = readLevel(levels, 0);
  for (int x : {-10, -3, 0, 7, 20})
    for (int z : {-12, 0, 5, 18}) {
      const float u = static_cast<float>(levels.texelToGridX(0, x)) / 64.0f;
      const float v = static_cast<float>(levels.texelToGridZ(0, z)) / 64.0f;
      // Points before the source's edge are left out, since the two sides differ there on purpose:
      // the level texture follows address mode 0 and holds 0, while getHeight repeats the source.
      if (u < 0.0f || v < 0.0f) continue;
      const float world = texels[2 * ((x & 63) + 64 * (z & 63))] * 8.0f + 2.0f;
      EXPECT_FLOAT_EQ(world, clipmap->getHeight(D3DXVECTOR2(u, v))) << x << ", " << z;
    }
  heightMap->release();
  clipmap->release();
}

TEST_F(ClipmapTest, QueriesRepeatTheSourceAndDentsComeWithTheEdit) {
  auto t = make(
      L"<CLIPMAP_DATA SIZE_TEX=\"64\" SIZE_CENTER=\"16\" ANZ_LAYERS=\"2\">"
      L"<HEIGHTMAP TYPE=\"PERLIN\" SCALE=\"4 4\" SEED=\"2\"/></CLIPMAP_DATA>");
  t->postInit(0);
  // Height queries repeat the source whatever the address mode is. 1.0 itself is not folded back
  // to 0, so the far edge keeps its own height. getWorldPosition, in contrast, does not repeat:
  // outside the source it answers with the object's position.
  EXPECT_EQ(t->getHeight(D3DXVECTOR2(1.25f, 0.5f)), t->getHeight(D3DXVECTOR2(0.25f, 0.5f)));
  EXPECT_NE(t->getHeight(D3DXVECTOR2(1.0f, 0.5f)), t->getHeight(D3DXVECTOR2(0.0f, 0.5f)));
  EXPECT_EQ(t->getWorldPosition(D3DXVECTOR2(1.25f, 0.5f)), D3DXVECTOR3(-32.0f, 2.0f, -16.0f));
  // The normal from the neighbouring positions faces up.
  EXPECT_GT(t->getNormal(D3DXVECTOR2(0.4f, 0.6f), true).y, 0.5f);

  // A dent of depth 0.5 (in source units) with a radius of 16 world units
  // around the middle: nothing changes until the edit ends.
  const float before = t->getHeight(D3DXVECTOR2(0.5f, 0.5f));
  // The second probe must lie outside the dent: (0.9, 0.9) is 25.6 units along x and 12.8 along z
  // from the middle, about 28.6 in all, against a radius of 16.
  const float outside = t->getHeight(D3DXVECTOR2(0.9f, 0.9f));
  t->beginEdit();
  t->addDent(D3DXVECTOR2(0.5f, 0.5f), D3DXVECTOR2(0.0f, -0.5f), 16.0);
  EXPECT_TRUE(t->getHeightsChanged());
  EXPECT_EQ(t->getHeight(D3DXVECTOR2(0.5f, 0.5f)), before);
  // Read before endEdit, because the refill that the next check looks for happens inside that
  // call.
  const std::uint64_t written = t->getLevels()->getTexelsWritten();
  t->endEdit();
  EXPECT_FALSE(t->getHeightsChanged());
  // A dent changes the heights but not the normal source, so the object has to remember that the
  // two no longer match.
  EXPECT_TRUE(t->isNormalSourceStale());
  EXPECT_GT(t->getLevels()->getTexelsWritten(), written) << "the textures are refilled";
  // The depth is given in source units and grows with the height scale: 0.5 * 8 = 4 world units.
  EXPECT_NEAR(t->getHeight(D3DXVECTOR2(0.5f, 0.5f)), before - 0.5f * 8.0f, 1e-4f);
  EXPECT_EQ(t->getHeight(D3DXVECTOR2(0.9f, 0.9f)), outside);
}

// The distance comes back in world units even though the first direction has length 2: from y = 20
// down to 6 is 14, not 7. The ray from y = 300 fails although 1000 units were asked for, as the
// surface is 294 below it and twice the length of (64, 8, 32) is 2 * 72 = 144.
TEST_F(ClipmapTest, ThePickRayMarchesToTheSurface) {
  auto t = make(
      L"<CLIPMAP_DATA SIZE_TEX=\"64\" SIZE_CENTER=\"16\" ANZ_LAYERS=\"2\">"
      L"<HEIGHTMAP TYPE=\"STATIC\" VALUE=\"0.5\"/></CLIPMAP_DATA>");
  t->postInit(0);
  // Flat at 2 + 0.5 * 8 = 6.
  float distance = 0.0f;
  ASSERT_TRUE(
      t->getIntersectionDist(D3DXVECTOR3(0.0f, 20.0f, 0.0f), D3DXVECTOR3(0.0f, -2.0f, 0.0f), 1000.0f, distance));
  EXPECT_NEAR(distance, 14.0f, 0.01f);
  // From below the ray finds where it comes out above.
  ASSERT_TRUE(t->getIntersectionDist(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f), 100.0f, distance));
  EXPECT_NEAR(distance, 6.0f, 0.01f);
  // The range is cut to twice the scale's length (about 146 units).
  EXPECT_FALSE(
      t->getIntersectionDist(D3DXVECTOR3(0.0f, 300.0f, 0.0f), D3DXVECTOR3(0.0f, -1.0f, 0.0f), 1000.0f, distance));
  // A level ray at y = 20 runs above the flat surface at 6 and does not change sides, so there is
  // no hit to report.
  EXPECT_FALSE(t->getIntersectionDist(D3DXVECTOR3(0.0f, 20.0f, 0.0f), D3DXVECTOR3(1.0f, 0.0f, 0.0f), 100.0f, distance));
}

TEST_F(ClipmapTest, BoundsCopiesAndDeviceLoss) {
  auto t = make(
      L"<CLIPMAP_DATA SIZE_TEX=\"64\" SIZE_CENTER=\"16\" ANZ_LAYERS=\"2\">"
      L"<HEIGHTMAP TYPE=\"STATIC\" VALUE=\"0.5\"/></CLIPMAP_DATA>");
  // The box is available before postInit and accepts a null camera. It has twice the terrain's
  // extent about the same centre: the terrain reaches from y = 2 to 10 with its middle at 6, and
  // the box from 6 - 8 = -2 to 6 + 8 = 14.
  const BoundingBox& box = t->getBoundingBoxForCamera(nullptr);
  EXPECT_EQ(box.getMin(), D3DXVECTOR3(-64.0f, -2.0f, -32.0f));
  EXPECT_EQ(box.getMax(), D3DXVECTOR3(64.0f, 14.0f, 32.0f));
  t->postInit(0);
  // A clone takes over the configuration but not the level textures, so it needs a postInit of its
  // own before it answers with the source's heights.
  ClipmapPtr copy(static_cast<ClipmapObjekt*>(t->clone()), [](ClipmapObjekt* o) { o->release(); });
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getLevels(), nullptr);
  copy->postInit(0);
  ASSERT_NE(copy->getLevels(), nullptr);
  EXPECT_EQ(copy->getHeight(D3DXVECTOR2(0.3f, 0.3f)), t->getHeight(D3DXVECTOR2(0.3f, 0.3f)));
  // Losing the device drops the levels, and the height falls back to the position's 2. The reset
  // builds them again without another postInit, and the height is 0.5 * 8 + 2 = 6 once more.
  t->onDeviceLost();
  EXPECT_EQ(t->getLevels(), nullptr);
  EXPECT_EQ(t->getHeight(D3DXVECTOR2(0.3f, 0.3f)), 2.0f);
  t->onDeviceReset();
  ASSERT_NE(t->getLevels(), nullptr);
  EXPECT_EQ(t->getHeight(D3DXVECTOR2(0.3f, 0.3f)), 6.0f);
}

TEST_F(ClipmapTest, TheDemoClipmapIsTheDemoGround) {
  // Both demo terrains from the data folder (the game root while loading).
  const std::filesystem::path data = std::filesystem::path(TOLVO_SOURCE_DIR) / "data";
  auto readText = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Each byte becomes one wide character without any decoding, which is enough for plain ASCII
    // configuration text.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::wstring(bytes.begin(), bytes.end());
  };
  XMLNode textures, heightMapFile, clipmapFile;
  ASSERT_TRUE(heightMapFile.load(readText(data / "data" / "objekte" / "demo_terrain.cfg"), 1));
  ASSERT_TRUE(clipmapFile.load(readText(data / "data" / "objekte" / "demo_clipmap.cfg"), 1));
  const std::filesystem::path oldDirectory = std::filesystem::current_path();
  // The paths inside the configuration files are relative to the data folder, so it must stay the
  // working folder while the textures are loaded and both objects are constructed.
  std::filesystem::current_path(data);
  ASSERT_TRUE(textures.load(L"Texturen\\TerrainTexturen.txt", 0));
  TextureLoadOptions options;
  d3d->getTextureManager()->load(textures, options);
  auto* heightMap = new HeightMapObjekt(*heightMapFile.getChild(L"OBJEKT"), nullptr);
  auto* clipmap = new ClipmapObjekt(*clipmapFile.getChild(L"OBJEKT"), nullptr);
  std::filesystem::current_path(oldDirectory);

  EXPECT_EQ(clipmap->getTextureSize(), 256u);
  EXPECT_EQ(clipmap->getCenterSize(), 63u);
  EXPECT_EQ(clipmap->getLevelCount(), 4u);
  EXPECT_EQ(clipmap->getGridSize(), 256u);
  EXPECT_EQ(clipmap->getPhysXTiles(), 4u);
  EXPECT_EQ(clipmap->getLayerMaterialNames()[3], L"FELS_MAT");
  EXPECT_NE(clipmap->getTerrainTexture(0), nullptr);
  clipmap->postInit(0);
  ASSERT_NE(clipmap->getLevels(), nullptr);
  // The same ground within the smoothing the height map adds: mean
  // difference below a tenth of a unit, none above one unit (of 30).
  const unsigned n = heightMap->getGridSize();
  double sum = 0.0;
  float worst = 0.0f;
  int count = 0;
  // Samples every seventh point and keeps four points away from the border, so the comparison is
  // made on inner ground and still runs over the whole map.
  for (unsigned j = 4; j + 4 < n; j += 7)
    for (unsigned i = 4; i + 4 < n; i += 7) {
      const D3DXVECTOR3& p = heightMap->getVertices()[i + n * j].position;
      const float d = std::fabs(clipmap->getHeightAtWorld(p) - p.y);
      sum += d;
      worst = std::max(worst, d);
      ++count;
    }
  EXPECT_LT(sum / count, 0.1);
  EXPECT_LT(worst, 1.0f);
  heightMap->release();
  clipmap->release();
  // The textures go last, after both terrains that use them have been released.
  d3d->getTextureManager()->releaseAll();
}

// The side file (the object's name + ".data") in the working folder.
class ClipmapSideFileTest : public ClipmapTest {
 protected:
  // The device comes first, then the switch into the temporary folder, because objects look for
  // their side file relative to the working folder. The old folder is remembered for TearDown.
  void SetUp() override {
    ClipmapTest::SetUp();
    oldDirectory = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override {
    // Goes back before the base class cleans up, so the process no longer stands in the temporary
    // folder when that folder is removed, and later tests find their relative paths.
    std::filesystem::current_path(oldDirectory);
    ClipmapTest::TearDown();
  }
  std::filesystem::path oldDirectory;
};

TEST_F(ClipmapSideFileTest, SavedImagesReplaceTheSourcesAndBlendTextures) {
  // Heights: red, green and blue averaged (0.5, 0.25, 0 -> 0.25); normals
  // from colours (0.5, 1, 0.5) -> (0, 1, 0).
  image("hoehe.dds", 4, 4, [](UINT, UINT) { return 0xFF804000u; });
  image("normal.dds", 4, 4, [](UINT, UINT) { return 0xFF80FF80u; });
  // Only green is set, which is the weight of layer 1 in the texture for layers 0 to 3. The
  // texture for layers 4 to 7 is empty, so no other layer can win.
  image("b03.dds", 8, 8, [](UINT, UINT) { return 0x0000FF00u; });
  image("b47.dds", 8, 8, [](UINT, UINT) { return 0x00000000u; });
  dir.write("Seite.data",
            "<CLIPMAP TEXTUR=\"hoehe.dds\" NORMAL=\"normal.dds\" MIN=\"1\" HEIGHT=\"4\" BLENDSIZE=\"16\" "
            "TBLEND_03=\"b03.dds\" TBLEND_47=\"b47.dds\"/>");
  auto t = make(
      L"<CLIPMAP_DATA SIZE_TEX=\"64\" SIZE_CENTER=\"16\" ANZ_LAYERS=\"2\">"
      L"<HEIGHTMAP TYPE=\"STATIC\" VALUE=\"0.9\"/></CLIPMAP_DATA><HEIGHTMAP_DATA SIZE=\"16\"/>",
      L"Seite");
  // MIN and HEIGHT of the side file replace the position's y and the scale's y of the node, 2 and
  // 8 in make().
  EXPECT_EQ(t->getPosition().y, 1.0f);
  EXPECT_EQ(t->getScale().y, 4.0f);
  EXPECT_EQ(t->getBlendSize(), 16u);
  // The image is 8 wide although BLENDSIZE says 16, so the width tells a loaded texture from one
  // created at the configured size.
  EXPECT_EQ(t->getBlendTexture(0).getWidth(), 8u) << "loaded, not made empty";
  t->postInit(0);
  const float grey = (128.0f / 255.0f + 64.0f / 255.0f + 0.0f) / 3.0f;
  // About 0.251 * 4 + 1 = 2.004. The configured source would give 0.9 * 4 + 1 = 4.6, so the image
  // must have replaced it.
  EXPECT_NEAR(t->getHeight(D3DXVECTOR2(0.4f, 0.6f)), grey * 4.0f + 1.0f, 1e-4f);
  const D3DXVECTOR3 n = t->getNormal(D3DXVECTOR2(0.4f, 0.6f), false);
  // The tolerance is needed because 0x80 is 128 / 255, slightly more than one half, which leaves
  // the normal with a small tilt.
  EXPECT_NEAR(n.y, 1.0f, 0.01f);
  // Layer 1 (green of the first blend texture) rules everywhere.
  float weight = 0.0f;
  EXPECT_EQ(t->getDominantLayer(5, 9, weight), 1u);
  EXPECT_NEAR(weight, 1.0f, 1e-3f);
}

TEST_F(ClipmapSideFileTest, BrokenSideFilesKeepTheConfiguredSources) {
  // Three ways to fail: images that do not exist, an element that is cut off and carries a
  // negative blend size, and bytes that are no XML. Each round overwrites the same file and builds
  // a new object from it.
  for (const char* text : {"<CLIPMAP TEXTUR=\"fehlt.dds\" TBLEND_03=\"fehlt.dds\" TBLEND_47=\"auch.dds\"/>",
                           "<CLIPMAP BLENDSIZE=\"-5\" TBLEND_03=\"nur.dds\"", "\xff\xfe\x00<<"}) {
    dir.write("Kaputt.data", text);
    auto t = make(
        L"<CLIPMAP_DATA SIZE_TEX=\"64\" SIZE_CENTER=\"16\" ANZ_LAYERS=\"2\">"
        L"<HEIGHTMAP TYPE=\"STATIC\" VALUE=\"0.5\"/></CLIPMAP_DATA>",
        L"Kaputt");
    // Even when the named images cannot be loaded, the blend texture has to exist and its size has
    // to be at least 1, since other code locks and samples it.
    EXPECT_TRUE(t->getBlendTexture(0).isCreated()) << text;
    EXPECT_GE(t->getBlendSize(), 1u) << text;
    t->postInit(0);
    // The configured 0.5 stays.
    EXPECT_EQ(t->getHeight(D3DXVECTOR2(0.5f, 0.5f)), 6.0f) << text;
  }
}

TEST_F(ClipmapTest, TheObjectsFileChoosesClipmapOrHeightMap) {
  // The factory creates only kinds that are registered, so both must be known before an objects
  // file is loaded. They are taken out again at the end, because the registry outlives the test.
  ClipmapObjekt::registerKind();
  HeightMapObjekt::registerKind();
  // The demo effects, so that both bundles exist.
  EffectManager* effects = d3d->getEffectManager();
  ASSERT_NE(effects, nullptr);
  Effect::setDeviceInterface(d3d.get());
  // With both cache switches off the effects are built from their sources and no cache files land
  // in the data folder. The switches are static, so the end of the test sets them back to true.
  Effect::useEffectCache = false;
  Effect::writeEffectCache = false;
  const std::filesystem::path oldDirectory = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  XMLNode fx;
  ASSERT_TRUE(fx.load(L"data\\fx\\fx_config.cfg", 0));
  effects->load(fx);
  std::filesystem::current_path(oldDirectory);
  ASSERT_NE(effects->getEffectBundle(L"Terrain"), nullptr);
  const std::wstring object =
      L"<OBJEKT NAME=\"T\" TYPE=\"CLIPMAP\"><BASE_DATA EFFECT=\"Clipmap\"><POSITION X=\"-32\" Y=\"0\" Z=\"-16\"/>"
      L"<SCALE X=\"64\" Y=\"8\" Z=\"32\"/></BASE_DATA><HEIGHTMAP_DATA SIZE=\"17\"/></OBJEKT>";
  {
    // The manager lives in its own block so that its objects are gone before the second load and
    // before effects->clear() below.
    ObjektManager manager;
    XMLNode root;
    ASSERT_TRUE(root.load(
        L"<OBJEKTE MAKE_CLIPMAP_2_HEIGHTMAP=\"1\" HEIGHTMAP_EFFECT=\"Terrain\">" + object + L"</OBJEKTE>", 1));
    const std::vector<BaseObjekt*> loaded = manager.loadObjects(root);
    ASSERT_EQ(loaded.size(), 1u);
    auto* heightMap = dynamic_cast<HeightMapObjekt*>(loaded[0]);
    ASSERT_NE(heightMap, nullptr);
    // A clipmap is placed by its corner and a height map by its centre, so the conversion adds
    // half the scale: -32 + 32 = 0 and -16 + 16 = 0. The y stays as it is.
    EXPECT_EQ(heightMap->getPosition(), D3DXVECTOR3(0.0f, 0.0f, 0.0f)) << "moved from its corner to its centre";
    EXPECT_EQ(heightMap->getGridSize(), 17u);
    EXPECT_EQ(heightMap->getEffectBundle(), effects->getEffectBundle(L"Terrain"))
        << "the objects file's effect, not the node's";
  }
  {
    ObjektManager manager;
    XMLNode root;
    // The same object without the conversion attribute stays a clipmap and uses the effect its own
    // node names.
    ASSERT_TRUE(root.load(L"<OBJEKTE>" + object + L"</OBJEKTE>", 1));
    const std::vector<BaseObjekt*> loaded = manager.loadObjects(root);
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_NE(dynamic_cast<ClipmapObjekt*>(loaded[0]), nullptr);
    EXPECT_EQ(loaded[0]->getEffectBundle(), effects->getEffectBundle(L"Clipmap"));
    EXPECT_EQ(getHeightMapEffectName(), L"Terrain") << "kept across loads";
  }
  unregisterObjektKind(L"CLIPMAP");
  unregisterObjektKind(L"HEIGHTMAP");
  effects->clear();
  Effect::setDeviceInterface(nullptr);
  Effect::useEffectCache = true;
  Effect::writeEffectCache = true;
}

// ---------------------------------------------------------------- physics

class ClipmapPhysics : public ClipmapTest {
 protected:
  // The engine is a singleton shared by the tests, so scenes left over from earlier are released
  // before this one is loaded. The material names are those the terrains below refer to.
  void SetUp() override {
    ClipmapTest::SetUp();
    engine = PhysXEngine::getInstance();
    engine->releaseScenes();
    XMLNode scenes;
    ASSERT_TRUE(
        scenes.load(L"<PHYSX ACTIVE_SCENE=\"S\"><SCENE NAME=\"S\"><MATERIALIEN>"
                    L"<MATERIAL NAME=\"TERRAIN_MAT\"/><MATERIAL NAME=\"GRAS_MAT\"/><MATERIAL NAME=\"SAND_MAT\"/>"
                    L"</MATERIALIEN></SCENE></PHYSX>",
                    1));
    engine->loadScenes(scenes);
    ASSERT_NE(engine->getActiveScene(), nullptr);
  }
  void TearDown() override {
    // Terrains are locals of the test body and are already destroyed here, so the scene is
    // released after its users and before the device goes.
    engine->releaseScenes();
    ClipmapTest::TearDown();
  }
  // Shoots straight down from y = 100, well above a terrain whose top is 2 + 8 = 10 for source
  // heights up to 1. The hit is meaningful only when the result is true.
  bool castDown(float x, float z, NxRaycastHit& hit) {
    NxScene& scene = *engine->getActiveScene()->getNxScene();
    return scene.raycastClosestShape(NxRay(NxVec3(x, 100.0f, z), NxVec3(0.0f, -1.0f, 0.0f)), NX_ALL_SHAPES, hit) !=
           nullptr;
  }
  // The name must be one of the materials in the scene text above, since the result of the search
  // is used without a check.
  NxMaterialIndex material(const wchar_t* name) {
    return findMaterialByName(engine->getActiveScene()->getMaterials(), name)->getMaterialIndex();
  }
  PhysXEngine* engine = nullptr;
};

TEST_F(ClipmapPhysics, RayCastsMeetTheSampledSurfaceWithTheLayerMaterial) {
  auto t = make(
      L"<CLIPMAP_DATA SIZE_TEX=\"64\" SIZE_CENTER=\"16\" ANZ_LAYERS=\"2\">"
      L"<HEIGHTMAP TYPE=\"PERLIN\" SCALE=\"3 3\" SEED=\"4\"/></CLIPMAP_DATA>"
      L"<HEIGHTMAP_DATA SIZE=\"32\" PHYSXSIZE=\"9\" CREATE_PHYSX_GRENZEN=\"1\"><TEX_PARAMETER>"
      L"<SCALE LAYER_ID=\"0\" PHYSX_MATERIAL=\"GRAS_MAT\"/><SCALE LAYER_ID=\"1\" PHYSX_MATERIAL=\"SAND_MAT\"/>"
      L"</TEX_PARAMETER></HEIGHTMAP_DATA>");
  // Without levels there is nothing to sample: no actor.
  std::vector<NxActor*> actors;
  EXPECT_EQ(t->createPhysXActors(actors, nullptr), 0);
  t->postInit(0);
  // Layer 1 (sand) on the half u > 0.5 of the blend texture, grass elsewhere.
  Texture2D& blend = t->getBlendTexture(0);
  D3DLOCKED_RECT locked{};
  // Pixels may be set only between lockRect and unlockRect. The full 256 x 256 area is locked,
  // which is the default blend size.
  ASSERT_TRUE(blend.lockRect(0, locked, RECT{0, 0, 256, 256}, 0));
  for (unsigned y = 0; y < 256; ++y)
    for (unsigned x = 0; x < 256; ++x)
      blend.setPixel(x >= 128 ? D3DXVECTOR4(0, 1, 0, 0) : D3DXVECTOR4(1, 0, 0, 0), x, y);
  blend.unlockRect(0);

  EXPECT_EQ(t->createPhysXActors(actors, nullptr), 2) << "the terrain and its border walls";
  // 32 points have 31 quads and a tile of 9 points has 8; 31 / 8 gives 3.
  EXPECT_EQ(t->getPhysXTiles(), 3u);
  const float N = 32.0f;
  for (unsigned p : {1u, 9u, 17u, 25u})
    for (unsigned q : {2u, 11u, 20u}) {
      // Point p of the physics grid lies at u = p / 32, so p = 9 is at x = -14. The rays are aimed
      // at grid points, where the collision surface holds the sampled height itself and no
      // interpolation between points can blur the comparison.
      const float x = -32.0f + 64.0f * p / N, z = -16.0f + 32.0f * q / N;
      NxRaycastHit hit;
      ASSERT_TRUE(castDown(x, z, hit)) << p << ", " << q;
      EXPECT_NEAR(hit.worldImpact.y, t->getHeightAtWorld(D3DXVECTOR3(x, 0.0f, z)), 1e-4f) << p << ", " << q;
    }
  // Where the finest level is drawn, its texel at the physics point (grid
  // unit 2p, texel 2p + 7) holds the same height.
  const std::vector<float> drawn = readLevel(*t->getLevels(), 0);
  // The points are fewer than above because the texture holds only the current window, which ends
  // at texel 39: p = 16 gives 2 * 16 + 7 = 39, the last column, while q = 20 would give 47 and
  // read a texel that stands for another point.
  for (unsigned p : {1u, 9u, 16u})
    for (unsigned q : {2u, 11u}) {
      const float x = -32.0f + 64.0f * p / N, z = -16.0f + 32.0f * q / N;
      NxRaycastHit hit;
      ASSERT_TRUE(castDown(x, z, hit));
      const float texel = drawn[2 * ((2 * p + 7) + 64 * (2 * q + 7))];
      EXPECT_NEAR(hit.worldImpact.y, texel * 8.0f + 2.0f, 1e-4f) << p << ", " << q;
    }
  NxRaycastHit hit;
  // 0.2 and 0.8 lie well inside the grass half and the sand half, away from the change at u = 0.5,
  // so the blending near the seam cannot decide the material.
  ASSERT_TRUE(castDown(-32.0f + 64.0f * 0.2f, 0.0f, hit));
  EXPECT_EQ(hit.materialIndex, material(L"GRAS_MAT"));
  ASSERT_TRUE(castDown(-32.0f + 64.0f * 0.8f, 0.0f, hit));
  EXPECT_EQ(hit.materialIndex, material(L"SAND_MAT"));
  t->releasePhysX();
  EXPECT_FALSE(castDown(0.0f, 0.0f, hit));
}

TEST_F(ClipmapPhysics, TheForceFieldPullsTowardsItsTargetVelocity) {
  auto t = make(
      L"<CLIPMAP_DATA SIZE_TEX=\"64\" SIZE_CENTER=\"16\" ANZ_LAYERS=\"2\">"
      L"<HEIGHTMAP TYPE=\"STATIC\" VALUE=\"0\"/></CLIPMAP_DATA>"
      L"<HEIGHTMAP_DATA SIZE=\"16\"><FORCE_FIELD CREATE=\"1\" CONST_FORCE=\"0 1 0\" "
      L"TARGET_VELOCITY_FORCE=\"0 5 0\"/></HEIGHTMAP_DATA>");
  t->postInit(0);
  std::vector<NxActor*> actors;
  // One actor only, as no border walls were asked for. The force field is made along with the
  // actors, so field and kernel can be read only after this call.
  ASSERT_EQ(t->createPhysXActors(actors, nullptr), 1);
  NxForceField* field = t->getForceField().getField();
  ASSERT_NE(field, nullptr);
  NxForceFieldLinearKernel* kernel = t->getForceField().getKernel();
  ASSERT_NE(kernel, nullptr);
  const NxForceFieldLinearKernelDesc& desc = kernel->getDesc();
  // The multiplier has a 1 only on the axis with a target velocity. For (0, 5, 0) that is y; on x
  // and z the field leaves the velocity alone and does not brake it towards 0.
  EXPECT_EQ(desc.velocityMultiplier.m[0][0], 0.0f);
  EXPECT_EQ(desc.velocityMultiplier.m[1][1], 1.0f);
  EXPECT_EQ(desc.velocityMultiplier.m[2][2], 0.0f);
  EXPECT_EQ(desc.velocityTarget.y, 5.0f);
  EXPECT_EQ(desc.constant.y, 1.0f);
  // A second creation keeps the one field; release takes it away.
  EXPECT_EQ(t->createPhysXActors(actors, nullptr), 1);
  EXPECT_EQ(t->getForceField().getField(), field);
  t->releasePhysX();
  EXPECT_EQ(t->getForceField().getField(), nullptr);
  EXPECT_EQ(t->getForceField().getKernel(), nullptr);
}

}  // namespace
