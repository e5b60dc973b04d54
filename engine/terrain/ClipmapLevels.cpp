/*
 * Draws a terrain as nested square grids around a viewer, each level twice as coarse as the one
 * inside it. create() checks the sizes and builds the shared meshes, a height texture per level
 * and the instance buffer. update() then moves the levels with the viewer, rewrites the texels
 * that scrolled in and refills the instances; draw() issues the meshes with them. The order of the
 * instance array ties update() and draw() together. Textures are addressed as a torus, so a small
 * move overwrites just the rows and columns that left the window.
 */
#include "engine/terrain/ClipmapLevels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/ComRelease.h"
#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/Effect.h"
#include "engine/terrain/Parameter.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9mesh.h"

namespace Trov {

namespace {

void levelsLog(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, L"ClipmapLevels: " + text + L"\n", true);
}

// Clearing the lowest set bit of a power of two leaves 0: 8 & 7 is 0, while 12 & 11 is 8. Zero
// would pass the bit test, so it is ruled out first.
bool isPowerOfTwo(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

// Appends a grid of w x h points starting at (x0, z0), points row by row
// along x, two clockwise triangles per quad.
void appendGrid(ClipmapLevels::MeshData& mesh, int x0, int z0, int w, int h) {
  // Taken before the points are added, so a further patch in the same mesh indexes its own points.
  // Indices are 16 bits wide, hence the limit on m * m in create().
  const auto base = static_cast<std::uint16_t>(mesh.pointCount());
  for (int z = 0; z < h; ++z)
    for (int x = 0; x < w; ++x) {
      mesh.points.push_back(static_cast<std::int16_t>(x0 + x));
      mesh.points.push_back(static_cast<std::int16_t>(z0 + z));
    }
  auto at = [&](int x, int z) { return static_cast<std::uint16_t>(base + x + w * z); };
  for (int z = 0; z + 1 < h; ++z)
    for (int x = 0; x + 1 < w; ++x) {
      // Both triangles share the diagonal from (x, z) to (x + 1, z + 1). fillBlock() averages
      // along the same diagonal for its coarse heights, so turning the split here would make the
      // two disagree.
      const std::uint16_t a = at(x, z), b = at(x, z + 1), c = at(x + 1, z + 1), d = at(x + 1, z);
      mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, d});
    }
}

void addPoint(ClipmapLevels::MeshData& mesh, int x, int z) {
  mesh.points.push_back(static_cast<std::int16_t>(x));
  mesh.points.push_back(static_cast<std::int16_t>(z));
}

}  // namespace

ClipmapLevels::~ClipmapLevels() { release(); }

// ------------------------------------------------------------ sampling

namespace {

// The source at (u, v) folded into 0..1: raised by 1 while below 0, the
// fractional part when above 1 (1 itself stays).
float sampleFolded(const Parameter* source, float u, float v) {
  if (source == nullptr || !std::isfinite(u) || !std::isfinite(v)) return 0.0f;
  auto fold = [](float c) {
    // 1.25 becomes 0.25 and -0.25 becomes 0.75. Leaving 1 alone lets the far border read its own
    // height instead of the one at 0.
    if (c < 0.0f || c > 1.0f) c -= std::floor(c);
    return c;
  };
  const float uv[2] = {fold(u), fold(v)};
  return source->value(uv);
}

}  // namespace

float ClipmapLevels::sampleSource(float u, float v) const { return sampleFolded(m_heightSource, u, v); }

float ClipmapLevels::sampleAddressed(float u, float v) const {
  return sampleAddressed(m_heightSource, m_addressMode, u, v);
}

// Maps the coordinates by the mode and leaves the lookup to sampleFolded(). A mode without a case
// of its own ends in the default branch: height 0 outside the unit square, with both borders still
// inside.
float ClipmapLevels::sampleAddressed(const Parameter* source, int addressMode, float u, float v) {
  if (source == nullptr || !std::isfinite(u) || !std::isfinite(v)) return 0.0f;
  switch (addressMode) {
    case ADDRESS_CLAMP:
      return sampleFolded(source, std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f));
    case ADDRESS_MIRROR: {
      // Every other copy of the unit square is mirrored.
      auto mirror = [](float c) {
        const double whole = std::trunc(static_cast<double>(c));
        const bool odd = std::fmod(std::fabs(whole), 2.0) == 1.0;
        // The result may lie outside 0..1 and relies on the folding that follows: 1.25 becomes
        // -0.25 and folds to 0.75, -0.25 becomes 1.25 and folds to 0.25, 2.25 stays and folds to
        // 0.25. trunc() rounds toward zero, hence the opposite parity test for negative values.
        if ((c > 0.0f && odd) || (c < 0.0f && !odd)) c = 1.0f - c;
        return c;
      };
      return sampleFolded(source, mirror(u), mirror(v));
    }
    case ADDRESS_LINEAR_NULL: {
      // Below 0 the heights fade to nothing over 8 terrain widths; above 1
      // the border repeats.
      float fu = 1.0f, fv = 1.0f;
      if (u < 0.0f) {
        // At u = -2 the factor is 1 - 2 / 8 = 0.75, from -8 outward it is 0. It scales the height
        // at the border, since u is then set to 0; beyond a corner both factors multiply.
        fu = 1.0f - std::min(std::max(-u / 8.0f, 0.0f), 1.0f);
        u = 0.0f;
      }
      if (v < 0.0f) {
        fv = 1.0f - std::min(std::max(-v / 8.0f, 0.0f), 1.0f);
        v = 0.0f;
      }
      return sampleFolded(source, std::min(u, 1.0f), std::min(v, 1.0f)) * fu * fv;
    }
    default:
      if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) return 0.0f;
      return sampleFolded(source, u, v);
  }
}

// -------------------------------------------------------------- meshes

void ClipmapLevels::blockOrigin(unsigned m, unsigned block, int& x, int& z) {
  // Blocks 0 to 11 form the ring, 12 to 15 the centre. With n = 15 and m = 4 the slots are 0, 3, 8
  // and 11: blocks meet at 3 and 11, and the two quads between 6 and 8 are left to the fix-up
  // strips. The centre blocks start at 4 and 7, which leaves a frame one quad wide around them for
  // the trims.
  const int M = static_cast<int>(m);
  static const int kRing[12][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2},
                                   {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 2}, {0, 1}};
  // Slot 0 sits at 0, 1 at m - 1, 2 at 2m, 3 at 3m - 1.
  auto ringAt = [M](int slot) {
    switch (slot) {
      case 0:
        return 0;
      case 1:
        return M - 1;
      case 2:
        return 2 * M;
      default:
        return 3 * M - 1;
    }
  };
  if (block < 12) {
    x = ringAt(kRing[block][0]);
    z = ringAt(kRing[block][1]);
    return;
  }
  const unsigned c = block - 12;
  x = (c & 1u) != 0 ? 2 * M - 1 : M;
  z = (c & 2u) != 0 ? 2 * M - 1 : M;
}

ClipmapLevels::MeshData ClipmapLevels::buildBlock(unsigned m) {
  MeshData mesh;
  appendGrid(mesh, 0, 0, static_cast<int>(m), static_cast<int>(m));
  return mesh;
}

// Four strips, two quads wide, in one mesh; they close the cross that the slots of blockOrigin()
// leave open. With m = 4 they run from 6 to 8, where the second block ends and the third begins.
ClipmapLevels::MeshData ClipmapLevels::buildFixUp(unsigned n, unsigned m) {
  MeshData mesh;
  const int N = static_cast<int>(n), M = static_cast<int>(m);
  appendGrid(mesh, 0, 2 * M - 2, M, 3);
  appendGrid(mesh, 2 * M - 2, 0, 3, M);
  appendGrid(mesh, N - M, 2 * M - 2, M, 3);
  appendGrid(mesh, 2 * M - 2, N - M, 3, M);
  return mesh;
}

// An L of two bands, each one quad wide, for two sides of the gap around the finer level. Variant
// 0 lies west and north, 1 east and north, 2 east and south, 3 west and south, north being the
// larger z. The four variants emit their points in the same order and number, because they are
// drawn with a single index buffer.
ClipmapLevels::MeshData ClipmapLevels::buildTrim(unsigned n, unsigned m, unsigned variant) {
  MeshData mesh;
  const int N = static_cast<int>(n), M = static_cast<int>(m);
  const bool west = variant == 0 || variant == 3;
  const bool north = variant == 0 || variant == 1;
  // The band along z, one quad wide, pairs across it (east point first).
  const int xb = west ? M - 1 : N - M - 1;
  for (int z = M - 1; z <= N - M; ++z) {
    addPoint(mesh, xb + 1, z);
    addPoint(mesh, xb, z);
  }
  // The band along x next to it, 2m points long, pairs across it (south
  // point first).
  const int zb = north ? N - M - 1 : M - 1;
  const int xs = west ? M : M - 1;
  for (int x = xs; x < xs + 2 * M; ++x) {
    addPoint(mesh, x, zb);
    addPoint(mesh, x, zb + 1);
  }
  // The first band has 2m + 1 pairs, points 0 to 4m + 1, and gives 2m quads. The second starts at
  // point 4m + 2 with 2m pairs and gives 2m - 1. For m = 4 that makes 34 points and 16 + 14 = 30
  // triangles.
  for (int k = 1; k <= 4 * M - 1; k += 2) {
    const auto K = static_cast<std::uint16_t>(k);
    mesh.indices.insert(mesh.indices.end(), {static_cast<std::uint16_t>(K - 1), K, static_cast<std::uint16_t>(K + 1), K,
                                             static_cast<std::uint16_t>(K + 2), static_cast<std::uint16_t>(K + 1)});
  }
  // The pairs of this band lie the other way across the strip, so the corners are listed in
  // another order to keep the same winding.
  for (int c = 4 * M + 2; c <= 8 * M - 2; c += 2) {
    const auto C = static_cast<std::uint16_t>(c);
    mesh.indices.insert(mesh.indices.end(), {C, static_cast<std::uint16_t>(C + 1), static_cast<std::uint16_t>(C + 3), C,
                                             static_cast<std::uint16_t>(C + 3), static_cast<std::uint16_t>(C + 2)});
  }
  return mesh;
}

// Walks the border up the west side, along the north, down the east and back along the south, so
// consecutive indices are neighbours. As n is odd, the corners have even indices and each
// triangle's three points lie on one edge. Flat, the triangles have no area; they gain some where
// heights move the middle point off the line between the outer two.
ClipmapLevels::MeshData ClipmapLevels::buildDegenerateRing(unsigned n) {
  MeshData mesh;
  const int N = static_cast<int>(n);
  for (int z = 0; z < N; ++z) addPoint(mesh, 0, z);
  for (int x = 1; x <= N - 2; ++x) addPoint(mesh, x, N - 1);
  for (int z = N - 1; z >= 0; --z) addPoint(mesh, N - 1, z);
  for (int x = N - 2; x >= 1; --x) addPoint(mesh, x, 0);
  for (int k = 0; k <= 4 * N - 10; k += 2) {
    const auto K = static_cast<std::uint16_t>(k);
    mesh.indices.insert(mesh.indices.end(), {K, static_cast<std::uint16_t>(K + 2), static_cast<std::uint16_t>(K + 1)});
  }
  return mesh;
}

// Reorders the triangles through a temporary D3DX mesh in system memory. The caller's data is
// replaced after both buffers were read back, so on false the mesh is unchanged and can still be
// used in row order.
bool ClipmapLevels::optimiseForVertexCache(MeshData& mesh, IDirect3DDevice9* device) {
  const DWORD faces = mesh.triangleCount(), points = mesh.pointCount();
  if (device == nullptr || faces == 0 || points == 0) return false;
  const D3DVERTEXELEMENT9 declaration[] = {{0, 0, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                           D3DDECL_END()};
  ID3DXMesh* d3dxMesh = nullptr;
  if (FAILED(D3DXCreateMesh(faces, points, D3DXMESH_SYSTEMMEM, declaration, device, &d3dxMesh)) || d3dxMesh == nullptr)
    return false;
  bool done = false;
  void* data = nullptr;
  DWORD* attributes = nullptr;
  if (SUCCEEDED(d3dxMesh->LockVertexBuffer(0, &data)) && data != nullptr) {
    std::memcpy(data, mesh.points.data(), mesh.points.size() * sizeof(std::int16_t));
    d3dxMesh->UnlockVertexBuffer();
    if (SUCCEEDED(d3dxMesh->LockIndexBuffer(0, &data)) && data != nullptr) {
      std::memcpy(data, mesh.indices.data(), mesh.indices.size() * sizeof(std::uint16_t));
      d3dxMesh->UnlockIndexBuffer();
      if (SUCCEEDED(d3dxMesh->LockAttributeBuffer(0, &attributes)) && attributes != nullptr) {
        // One attribute group for all faces, so the optimiser may reorder across the whole mesh
        // and the result remains one triangle list.
        std::memset(attributes, 0, faces * sizeof(DWORD));
        d3dxMesh->UnlockAttributeBuffer();
        std::vector<DWORD> adjacency(3u * faces);
        done = SUCCEEDED(d3dxMesh->GenerateAdjacency(0.0f, adjacency.data())) &&
               SUCCEEDED(d3dxMesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_COMPACT, adjacency.data(),
                                                   nullptr, nullptr, nullptr));
      }
    }
  }
  // Compacting may drop points that no triangle uses, so the point count is read anew. The face
  // count has to match, because the index copy is sized by it.
  if (done && d3dxMesh->GetNumFaces() == faces) {
    MeshData out;
    out.points.resize(2u * d3dxMesh->GetNumVertices());
    out.indices.resize(3u * faces);
    done = false;
    if (SUCCEEDED(d3dxMesh->LockVertexBuffer(D3DLOCK_READONLY, &data)) && data != nullptr) {
      std::memcpy(out.points.data(), data, out.points.size() * sizeof(std::int16_t));
      d3dxMesh->UnlockVertexBuffer();
      if (SUCCEEDED(d3dxMesh->LockIndexBuffer(D3DLOCK_READONLY, &data)) && data != nullptr) {
        std::memcpy(out.indices.data(), data, out.indices.size() * sizeof(std::uint16_t));
        d3dxMesh->UnlockIndexBuffer();
        mesh = std::move(out);
        done = true;
      }
    }
  } else {
    done = false;
  }
  d3dxMesh->Release();
  return done;
}

// A buffer that cannot be created is left null, and drawMesh() then skips the mesh. With indices
// null only the points are stored, for a mesh that borrows another's index buffer.
bool ClipmapLevels::createMesh(const MeshData& mesh, IDirect3DVertexBuffer9*& vertices,
                               IDirect3DIndexBuffer9** indices) {
  const UINT pointBytes = static_cast<UINT>(mesh.points.size() * sizeof(std::int16_t));
  void* data = nullptr;
  if (FAILED(m_device->CreateVertexBuffer(pointBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr)) ||
      vertices == nullptr) {
    vertices = nullptr;
    return false;
  }
  if (SUCCEEDED(vertices->Lock(0, pointBytes, &data, 0)) && data != nullptr) {
    std::memcpy(data, mesh.points.data(), pointBytes);
    vertices->Unlock();
  }
  if (indices == nullptr) return true;
  const UINT indexBytes = static_cast<UINT>(mesh.indices.size() * sizeof(std::uint16_t));
  if (FAILED(m_device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, indices,
                                         nullptr)) ||
      *indices == nullptr) {
    *indices = nullptr;
    return false;
  }
  if (SUCCEEDED((*indices)->Lock(0, indexBytes, &data, 0)) && data != nullptr) {
    std::memcpy(data, mesh.indices.data(), indexBytes);
    (*indices)->Unlock();
  }
  return true;
}

// ------------------------------------------------------------ creation

bool ClipmapLevels::create(Effect* effect, const Parameter* heightSource, const int& addressMode, unsigned levelCount,
                           unsigned n, unsigned S) {
  ProfileScope profile(L"ClipmapLevels::create");
  // False means bad sizes, no device or no instance buffer. Other failures are logged and leave a
  // null pointer that the later calls check before use.
  release();
  const unsigned m = (n + 1) / 4;
  // The height textures of all levels stay within kMaxTexels texels.
  const std::uint64_t texels = static_cast<std::uint64_t>(S) * S * levelCount;
  // S must be a power of two because fillBlock() wraps texels with S - 1 as a bit mask, and n + 1
  // because the layout is built from quarters of it. Keeping m * m within 65536 fits block indices
  // into 16 bits and caps n at 1023; the smallest n accepted is 7.
  if (n <= 6 || n >= 65535u || !isPowerOfTwo(n + 1) || static_cast<std::uint64_t>(m) * m > 65536u || levelCount == 0 ||
      levelCount > 16 || !isPowerOfTwo(S) || S < n + 1 || texels > kMaxTexels) {
    levelsLog(25, LOG_TYPE_ERROR,
              L"ungueltige Groessen (n " + std::to_wstring(n) + L", Ebenen " + std::to_wstring(levelCount) +
                  L", Texturgroesse " + std::to_wstring(S) + L"), keine Clipmap-Ebenen");
    return false;
  }
  m_device = BaseTexture::device();
  if (m_device == nullptr) {
    levelsLog(25, LOG_TYPE_ERROR, L"kein Geraet, keine Clipmap-Ebenen");
    return false;
  }
  m_effect = effect;
  m_heightSource = heightSource;
  m_addressMode = addressMode;
  m_n = n;
  m_m = m;
  m_size = S;
  // Margin in texels before the grid: 0 for n = 255 and S = 256, 128 for S = 512. S and n + 1 are
  // powers of two of at least 8, so the margin is even, as the 2 x 2 writes of fillBlock()
  // require.
  m_clipOrigin = static_cast<int>(S - n - 1) / 2;
  m_texelSize = 1.0f / static_cast<float>(S);
  m_blockHalfHeight = 30.0f;
  m_viewerX = m_viewerZ = 0.0f;
  m_accumulatedX = m_accumulatedZ = 0;
  m_texelsWritten = 0;
  m_levels.assign(levelCount, Level{});

  // The instance buffer first: without it nothing can be drawn.
  const UINT instanceBytes = getInstanceCount() * sizeof(Instance);
  void* data = nullptr;
  if (FAILED(m_device->CreateVertexBuffer(instanceBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                          &m_instanceBuffer, nullptr)) ||
      m_instanceBuffer == nullptr || FAILED(m_instanceBuffer->Lock(0, instanceBytes, &data, 0)) || data == nullptr) {
    levelsLog(25, LOG_TYPE_ERROR, L"der Instanzpuffer kann nicht angelegt werden, keine Clipmap-Ebenen");
    release();
    return false;
  }
  std::memset(data, 0, instanceBytes);
  m_instanceBuffer->Unlock();
  m_instances.assign(getInstanceCount(), Instance{D3DXVECTOR4(0, 0, 0, 0), D3DXVECTOR4(0, 0, 0, 0)});

  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                        {1, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
                                        D3DDECL_END()};
  if (FAILED(m_device->CreateVertexDeclaration(elements, &m_declaration))) {
    m_declaration = nullptr;
    levelsLog(25, LOG_TYPE_ERROR, L"die Vertexdeklaration kann nicht angelegt werden");
  }

  const int half = static_cast<int>(n / 2);
  for (unsigned k = 0; k < levelCount; ++k) {
    Level& level = m_levels[k];
    const int s = 1 << k;
    // With n = 15 the levels start at -7, -13 and -25. A finer grid thus begins at the near edge
    // of the hole in the next coarser one: level 1 has spacing 2 and its hole starts m - 1 = 3
    // steps in, at -13 + 6 = -7.
    level.originX = level.originZ = s - 1 - half * s;
  }
  for (unsigned k = levelCount; k-- > 0;) {
    Level& level = m_levels[k];
    if (FAILED(m_device->CreateTexture(S, S, 1, D3DUSAGE_DYNAMIC, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &level.texture,
                                       nullptr))) {
      level.texture = nullptr;
      levelsLog(25, LOG_TYPE_ERROR, L"die Hoehentextur der Ebene " + std::to_wstring(k) + L" fehlt");
      continue;
    }
    const int o = -m_clipOrigin;
    const int Si = static_cast<int>(S);
    // The row range spans the full height, so the first loop in updateTextureRegion() writes the
    // whole texture.
    updateTextureRegion(k, o, o, o + Si, o + Si, 0, 0);
  }

  MeshData block = buildBlock(m), fixUp = buildFixUp(n, m);
  const MeshData ring = buildDegenerateRing(n);
  if (!optimiseForVertexCache(block, m_device) || !optimiseForVertexCache(fixUp, m_device))
    levelsLog(25, LOG_TYPE_ERROR, L"die Netze bleiben in Zeilenfolge (keine Optimierung fuer den Vertex-Cache)");
  m_blockPoints = block.pointCount();
  m_blockTriangles = block.triangleCount();
  m_fixUpPoints = fixUp.pointCount();
  m_fixUpTriangles = fixUp.triangleCount();
  m_ringPoints = ring.pointCount();
  m_ringTriangles = ring.triangleCount();
  bool meshes = createMesh(block, m_blockVertices, &m_blockIndices);
  meshes = createMesh(fixUp, m_fixUpVertices, &m_fixUpIndices) && meshes;
  meshes = createMesh(ring, m_ringVertices, &m_ringIndices) && meshes;
  for (unsigned v = 0; v < 4; ++v) {
    const MeshData trim = buildTrim(n, m, v);
    m_trimPoints = trim.pointCount();
    m_trimTriangles = trim.triangleCount();
    meshes = createMesh(trim, m_trimVertices[v], v == 0 ? &m_trimIndices : nullptr) && meshes;
  }
  if (!meshes) levelsLog(25, LOG_TYPE_ERROR, L"nicht alle Clipmap-Netze konnten angelegt werden");
  // Counts stay 0 until update() has written real instances, so an earlier draw() issues no
  // blocks.
  for (Level& level : m_levels) level.blockCount = 0;
  m_centreBlockCount = 0;
  return true;
}

// With the level list empty, update() and draw() return at once. The buffers and textures live in
// D3DPOOL_DEFAULT, which Direct3D 9 requires to be freed before a device reset.
void ClipmapLevels::release() {
  for (Level& level : m_levels) releaseCom(level.texture);
  releaseCom(m_declaration);
  releaseCom(m_blockVertices);
  releaseCom(m_fixUpVertices);
  for (IDirect3DVertexBuffer9*& trim : m_trimVertices) releaseCom(trim);
  releaseCom(m_ringVertices);
  releaseCom(m_instanceBuffer);
  releaseCom(m_blockIndices);
  releaseCom(m_fixUpIndices);
  releaseCom(m_trimIndices);
  releaseCom(m_ringIndices);
  m_levels.clear();
  m_instances.clear();
  m_centreBlockCount = 0;
}

// ----------------------------------------------------------- following

ClipmapLevels::Instance ClipmapLevels::makeInstance(unsigned k, int bx, int bz) const {
  const Level& level = m_levels[k];
  const float s = static_cast<float>(1 << k);
  const float S = static_cast<float>(m_size);
  Instance out;
  // Scale in the first two components, offset in the last two. Grid position and texture offset
  // must name the same place: texel x of level k holds the height at x * s + origin. The texture
  // offset can leave 0..1 and has to be wrapped when read. The shift by k is exact, since the
  // position is a multiple of 2^(k + 1).
  out.grid = D3DXVECTOR4(s, s, static_cast<float>(level.currentX + level.originX) + s * static_cast<float>(bx),
                         static_cast<float>(level.currentZ + level.originZ) + s * static_cast<float>(bz));
  out.texture = D3DXVECTOR4(1.0f / S, 1.0f / S, static_cast<float>((level.currentX >> k) + bx) / S,
                            static_cast<float>((level.currentZ >> k) + bz) / S);
  return out;
}

void ClipmapLevels::update(const D3DXVECTOR3& viewer, const D3DXMATRIX& transform) {
  (void)transform;
  // A viewer that is no number (a terrain of scale 0) moves nothing.
  if (m_levels.empty() || !std::isfinite(viewer.x) || !std::isfinite(viewer.z)) return;
  // Whole grid units, kept well inside the int range.
  constexpr float kLimit = 1.0e8f;
  // Floor keeps the steps one unit wide across 0: 0.5 gives 0 and -0.5 gives -1, where truncation
  // would give 0 for both.
  const float fx = std::floor(std::clamp(viewer.x, -kLimit, kLimit));
  const float fz = std::floor(std::clamp(viewer.z, -kLimit, kLimit));
  const int dx = static_cast<int>(fx - m_viewerX);
  const int dz = static_cast<int>(fz - m_viewerZ);
  m_viewerX = fx;
  m_viewerZ = fz;
  if (dx != 0 || dz != 0) {
    m_accumulatedX += dx;
    m_accumulatedZ += dz;
    // Only the signs are passed on. How far a level moves follows from the accumulated position;
    // the sign tells at which side the new texels enter.
    scrollTextures((dx > 0) - (dx < 0), (dz > 0) - (dz < 0), false);
  }
  const unsigned L = getLevelCount();
  for (unsigned k = 0; k < L; ++k) {
    for (unsigned b = 0; b < 12; ++b) {
      int bx = 0, bz = 0;
      blockOrigin(m_m, b, bx, bz);
      // draw() reads this layout by offset: with two levels, entries 0 to 23 are ring blocks, 24
      // to 27 the centre blocks, and 28 and 29 the entries each level uses for its trims, fix-up
      // and ring.
      m_instances[12 * k + b] = makeInstance(k, bx, bz);
    }
    m_levels[k].blockCount = 12;
  }
  for (unsigned c = 0; c < 4; ++c) {
    int bx = 0, bz = 0;
    blockOrigin(m_m, 12 + c, bx, bz);
    m_instances[12 * L + c] = makeInstance(0, bx, bz);
  }
  m_centreBlockCount = 4;
  for (unsigned k = 0; k < L; ++k) m_instances[12 * L + 4 + k] = makeInstance(k, 0, 0);
  void* data = nullptr;
  const UINT bytes = static_cast<UINT>(m_instances.size() * sizeof(Instance));
  // The whole buffer is rewritten each time, so its old contents can be discarded and the driver
  // need not wait for draws still reading them.
  if (m_instanceBuffer != nullptr && SUCCEEDED(m_instanceBuffer->Lock(0, bytes, &data, D3DLOCK_DISCARD)) &&
      data != nullptr) {
    std::memcpy(data, m_instances.data(), bytes);
    m_instanceBuffer->Unlock();
  }
}

// Needed when the heights of the source change while the viewer stands still, as scrolling
// rewrites only what enters the window.
void ClipmapLevels::refreshTextures() { scrollTextures(0, 0, true); }

void ClipmapLevels::scrollTextures(int dirX, int dirZ, bool whole) {
  const int S = static_cast<int>(m_size);
  for (unsigned k = static_cast<unsigned>(m_levels.size()); k-- > 0;) {
    Level& level = m_levels[k];
    level.previousX = level.currentX;
    level.previousZ = level.currentZ;
    // Positions snap down to multiples of 2^(k + 1), two texels of the level: for k = 1, 7 gives 4
    // and -1 gives -4. Even steps keep the 2 x 2 blocks of fillBlock() aligned with the points of
    // the next coarser level.
    const int mask = ~((1 << (k + 1)) - 1);
    level.currentX = m_accumulatedX & mask;
    level.currentZ = m_accumulatedZ & mask;
    const bool changed = level.currentX != level.previousX || level.currentZ != level.previousZ;
    if (!changed && !whole) continue;
    const int newX = (level.currentX >> k) - m_clipOrigin, newZ = (level.currentZ >> k) - m_clipOrigin;
    const int oldX = (level.previousX >> k) - m_clipOrigin, oldZ = (level.previousZ >> k) - m_clipOrigin;
    // After a shift beyond S the strip could be wider than the texture, so everything is written
    // instead. The shift is in grid units, not texels, so coarse levels come here sooner.
    const bool jump = std::abs(static_cast<long long>(level.currentX) - level.previousX) > S ||
                      std::abs(static_cast<long long>(level.currentZ) - level.previousZ) > S;
    if (whole || jump) {
      updateTextureRegion(k, newX, newZ, newX + S, newZ + S, 0, 0);
    } else {
      updateTextureRegion(k, std::min(oldX, newX), std::min(oldZ, newZ), std::max(oldX, newX), std::max(oldZ, newZ),
                          dirX, dirZ);
    }
  }
}

void ClipmapLevels::fillBlock(unsigned k, float* bits, unsigned pitchFloats, int x, int z, float shiftU, float shiftV) {
  const Level& level = m_levels[k];
  const double s = static_cast<double>(1 << k), S = static_cast<double>(m_size);
  float h[3][3];
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      // Grid units divided by S, so S units cross the source once. The third sample in each
      // direction lies outside the block and serves the averages below.
      const double u = ((x + c) * s + level.originX) / S + shiftU;
      const double v = ((z + r) * s + level.originZ) / S + shiftV;
      h[c][r] = sampleAddressed(static_cast<float>(u), static_cast<float>(v));
    }
  }
  // The height the coarser level's surface has at each texel. The even point belongs to both
  // levels and keeps its own height; points between two take their mean, the middle one the mean
  // along the quad's diagonal. Diagonal corners of 2 and 6 give 4 there, whatever the other two
  // corners are.
  const float coarse[2][2] = {{h[0][0], (h[0][0] + h[0][2]) / 2.0f},
                              {(h[0][0] + h[2][0]) / 2.0f, (h[0][0] + h[2][2]) / 2.0f}};
  const unsigned wrap = m_size - 1;
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      // With S = 16, x = -2 lands in column 14 and x = 17 in column 1.
      const unsigned tx = static_cast<unsigned>(x + a) & wrap, tz = static_cast<unsigned>(z + b) & wrap;
      float* texel = bits + static_cast<std::size_t>(tz) * pitchFloats + static_cast<std::size_t>(tx) * 4;
      texel[0] = h[a][b];
      texel[1] = coarse[a][b];
    }
  }
  m_texelsWritten += 4;
}

void ClipmapLevels::updateTextureRegion(unsigned k, int x0, int z0, int x1, int z1, int dirX, int dirZ) {
  Level& level = m_levels[k];
  if (level.texture == nullptr) return;
  D3DLOCKED_RECT locked{};
  // No discard flag here: the texels that are not rewritten must survive the lock.
  if (FAILED(level.texture->LockRect(0, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_NOSYSLOCK)) ||
      locked.pBits == nullptr) {
    levelsLog(25, LOG_TYPE_ERROR, L"die Hoehentextur der Ebene " + std::to_wstring(k) + L" ist nicht beschreibbar");
    return;
  }
  float* bits = static_cast<float*>(locked.pBits);
  const unsigned pitch = static_cast<unsigned>(locked.Pitch) / sizeof(float);
  const int S = static_cast<int>(m_size);
  // Texel x + S shares its storage with x, and S texels of level k span 2^k in source coordinates,
  // so adding this samples what enters at the far side. If level 0 moves from 0 to 2 with S = 16
  // and no margin, columns 0 and 1 receive the heights of columns 16 and 17.
  const float window = static_cast<float>(1 << k);
  // Rows that left the window take the rows entering it, across all columns.
  const int s = dirX >= 1 ? x1 : x0;
  for (int z = z0; z < z1; z += 2)
    for (int x = s; x < s + S; x += 2) fillBlock(k, bits, pitch, x, z, 0.0f, dirZ > 0 ? window : 0.0f);
  // In the rows that stayed, the columns that left take those entering.
  for (int z = z1; z < z0 + S; z += 2)
    for (int x = x0; x < x1; x += 2) fillBlock(k, bits, pitch, x, z, dirX > 0 ? window : 0.0f, 0.0f);
  level.texture->UnlockRect(0);
}

// ------------------------------------------------------------- drawing

void ClipmapLevels::drawMesh(IDirect3DVertexBuffer9* vertices, IDirect3DIndexBuffer9* indices, unsigned points,
                             unsigned triangles) {
  // The caller sets stream 1 and the instance count beforehand. The stride of 4 bytes is one point
  // of two 16-bit coordinates.
  if (vertices == nullptr || indices == nullptr || triangles == 0) return;
  m_device->SetStreamSource(0, vertices, 0, 4);
  m_device->SetIndices(indices);
  m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, points, 0, triangles);
  ++m_lastDrawCalls;
}

// Expects an effect pass that is already begun: it sets and commits parameters but starts no pass
// itself.
void ClipmapLevels::draw() {
  m_lastDrawCalls = 0;
  if (m_effect == nullptr || m_effect->getD3DXEffect() == nullptr || m_device == nullptr || m_levels.empty() ||
      m_instanceBuffer == nullptr || m_declaration == nullptr)
    return;
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  fx->SetInt("g_textyp", m_addressMode == ADDRESS_MIRROR ? 1 : 0);
  fx->SetFloat("g_texSize", static_cast<float>(m_size));
  m_device->SetVertexDeclaration(m_declaration);
  m_device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
  m_device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 1u);
  const unsigned L = getLevelCount();
  const float n = static_cast<float>(m_n);
  for (unsigned k = 0; k < L; ++k) {
    const Level& level = m_levels[k];
    const float s = static_cast<float>(1 << k);
    // For n = 255 the last two components are 127 - 25.5 - 1 = 100.5 and 25.5 at level 0, and
    // double that at level 1. Their sum is one grid step short of the level's half width.
    const D3DXVECTOR4 viewer(m_viewerX, m_viewerZ, (static_cast<float>((m_n - 1) / 2) - n / 10.0f - 1.0f) * s,
                             (n / 10.0f) * s);
    fx->SetVector("Viewer", &viewer);
    fx->SetTexture("g_heightmap", level.texture);
    // Inside a pass, changed parameters reach the device through this call, so it must follow the
    // settings above and precede the level's first draw.
    fx->CommitChanges();
    const UINT own = (12u * L + 4u + k) * sizeof(Instance);
    m_device->SetStreamSource(1, m_instanceBuffer, own, sizeof(Instance));
    if (k == 0) {
      // Level 0 has no finer grid inside it; variants 1 and 3 together form the closed frame
      // around the four centre blocks.
      drawMesh(m_trimVertices[1], m_trimIndices, m_trimPoints, m_trimTriangles);
      drawMesh(m_trimVertices[3], m_trimIndices, m_trimPoints, m_trimTriangles);
      if (m_centreBlockCount > 0) {
        m_device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | m_centreBlockCount);
        m_device->SetStreamSource(1, m_instanceBuffer, 12u * L * sizeof(Instance), sizeof(Instance));
        drawMesh(m_blockVertices, m_blockIndices, m_blockPoints, m_blockTriangles);
      }
    } else {
      // Where the finer level leaves its gap: bit k of its position.
      const Level& finer = m_levels[k - 1];
      // With n = 15 and k = 1 the hole in level 1 runs from -7 to 9, but level 0 is only 14 units
      // wide. At position 0 it covers -7 to 7 and leaves the east side open, at position 2 it
      // covers -5 to 9 and leaves the west side open. Bit 1 tells the two apart; z works alike
      // with north and south.
      const bool xBit = ((finer.currentX >> k) & 1) != 0;
      const bool zBit = ((finer.currentZ >> k) & 1) != 0;
      const unsigned variant = xBit ? (zBit ? 3u : 0u) : (zBit ? 2u : 1u);
      drawMesh(m_trimVertices[variant], m_trimIndices, m_trimPoints, m_trimTriangles);
    }
    if (level.blockCount > 0) {
      // The count in the frequency of stream 0 draws the level's blocks in one call, with stream 1
      // advancing one entry per block.
      m_device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | static_cast<UINT>(level.blockCount));
      m_device->SetStreamSource(1, m_instanceBuffer, 12u * k * sizeof(Instance), sizeof(Instance));
      drawMesh(m_blockVertices, m_blockIndices, m_blockPoints, m_blockTriangles);
    }
    // Back to one instance and the level's own entry; otherwise the fix-up and the ring would be
    // repeated at the places of the blocks.
    m_device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 1u);
    m_device->SetStreamSource(1, m_instanceBuffer, own, sizeof(Instance));
    drawMesh(m_fixUpVertices, m_fixUpIndices, m_fixUpPoints, m_fixUpTriangles);
    drawMesh(m_ringVertices, m_ringIndices, m_ringPoints, m_ringTriangles);
  }
  // Stream frequencies persist on the device, so later draws without instancing need them back at
  // 1.
  m_device->SetStreamSourceFreq(0, 1);
  m_device->SetStreamSourceFreq(1, 1);
  m_device->SetStreamSource(1, nullptr, 0, 0);
  m_device->SetVertexDeclaration(nullptr);
}

}  // namespace Trov
