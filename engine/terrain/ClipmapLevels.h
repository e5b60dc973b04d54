// ClipmapLevels: the geometry clipmaps of a clipmap terrain.
//
// levelCount nested square grids of n x n points (n = 2^j - 1) around the
// viewer, level k with a spacing of 2^k grid units (one grid unit is one
// texel of the finest level, 1/S of the terrain). Each level keeps its
// heights in an S x S floating-point texture addressed toroidally (texel
// coordinates modulo S): red is the height at the texel's grid point, green
// the height the next coarser level has there. When the viewer moves, only
// the rows and columns that enter a level's window are computed from the
// height source, two texels at a time.
//
// A level's ring is drawn by instancing from a few shared meshes of m x m
// blocks (m = (n + 1) / 4): twelve ring blocks, a fix-up cross in the middle
// of each side, an L-shaped trim where the finer level leaves a gap and a
// ring of degenerate triangles along the border; the finest level adds four
// centre blocks and two trims. Grid points are SHORT2 (x, z); each instance
// carries the scale and offset of its points in grid units (TEXCOORD0) and
// of its texture coordinates (TEXCOORD1).
//
// Built at the object's post-initialisation and after every device reset;
// all buffers and textures live in the default pool. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class Effect;
class Parameter;

class ClipmapLevels {
 public:
  // How samples outside the source's unit square are taken.
  enum AddressMode { ADDRESS_ZERO = 0, ADDRESS_CLAMP = 1, ADDRESS_MIRROR = 2, ADDRESS_LINEAR_NULL = 3 };

  struct Level {
    IDirect3DTexture9* texture = nullptr;
    int originX = 0, originZ = 0;
    int currentX = 0, currentZ = 0;
    int previousX = 0, previousZ = 0;
    int blockCount = 0;
  };

  // One instance: scale and offset of the points in grid units, then of the
  // texture coordinates.
  struct Instance {
    D3DXVECTOR4 grid;
    D3DXVECTOR4 texture;
  };
  static_assert(sizeof(Instance) == 32, "instances are 32 bytes");

  // A mesh as points (x, z) and 16-bit triangle-list indices.
  struct MeshData {
    std::vector<std::int16_t> points;  // x, z pairs
    std::vector<std::uint16_t> indices;
    unsigned pointCount() const { return static_cast<unsigned>(points.size() / 2); }
    unsigned triangleCount() const { return static_cast<unsigned>(indices.size() / 3); }
  };

  ClipmapLevels() = default;
  ~ClipmapLevels();
  ClipmapLevels(const ClipmapLevels&) = delete;
  ClipmapLevels& operator=(const ClipmapLevels&) = delete;

  // The most height texels of all levels together (512 MB of textures).
  static constexpr std::uint64_t kMaxTexels = 1ull << 25;

  // Builds textures, meshes and the instance buffer. False (logged, nothing
  // built) when n is 6 or less or not 2^j - 1, a block would not fit 16-bit
  // indices, there is no level or more than 16, S is not a power of two at
  // least n + 1, the textures would exceed kMaxTexels, there is no device or
  // the instance buffer cannot be made.
  bool create(Effect* effect, const Parameter* heightSource, const int& addressMode, unsigned levelCount, unsigned n,
              unsigned S);
  // After a camera change: the viewer in grid units.
  void update(const D3DXVECTOR3& viewer, const D3DXMATRIX& transform);
  // Draws every level with the current technique of the effect.
  void draw();
  // Refills every level's whole window from the height source.
  void refreshTextures();
  void release();

  void setEffect(Effect* effect) { m_effect = effect; }
  void setHeightSource(const Parameter* source) { m_heightSource = source; }
  const Parameter* getHeightSource() const { return m_heightSource; }

  // The height source at (u, v) with u and v folded into 0..1 (raised by 1
  // while below 0, the fractional part when above 1; 1 stays 1); 0 without a
  // source.
  float sampleSource(float u, float v) const;
  // A sample of the level textures: sampleSource through the address mode.
  float sampleAddressed(float u, float v) const;
  static float sampleAddressed(const Parameter* source, int addressMode, float u, float v);

  unsigned getLevelCount() const { return static_cast<unsigned>(m_levels.size()); }
  const Level& getLevel(unsigned k) const { return m_levels[k]; }
  unsigned getN() const { return m_n; }
  unsigned getM() const { return m_m; }
  unsigned getTextureSize() const { return m_size; }
  int getClipOrigin() const { return m_clipOrigin; }
  float getViewerX() const { return m_viewerX; }
  float getViewerZ() const { return m_viewerZ; }
  int getAccumulatedX() const { return m_accumulatedX; }
  int getAccumulatedZ() const { return m_accumulatedZ; }
  int getAddressMode() const { return m_addressMode; }
  unsigned getInstanceCount() const { return 13u * getLevelCount() + 4u; }
  unsigned getCentreBlockCount() const { return m_centreBlockCount; }
  // The instances written by the last update (what the buffer holds).
  const std::vector<Instance>& getInstances() const { return m_instances; }
  // Texels written since creation (two per row and column of a region).
  std::uint64_t getTexelsWritten() const { return m_texelsWritten; }
  // Draw calls of the last draw.
  unsigned getLastDrawCalls() const { return m_lastDrawCalls; }
  // The grid point a texel of level k holds (grid units).
  int texelToGridX(unsigned k, int texelX) const { return texelX * (1 << k) + m_levels[k].originX; }
  int texelToGridZ(unsigned k, int texelZ) const { return texelZ * (1 << k) + m_levels[k].originZ; }

  // The shared meshes for n points per side (m = (n + 1) / 4); every
  // triangle clockwise seen from above.
  static MeshData buildBlock(unsigned m);
  static MeshData buildFixUp(unsigned n, unsigned m);
  // variant 0 west and north, 1 east and north, 2 east and south, 3 west
  // and south; the indices are the same for all four.
  static MeshData buildTrim(unsigned n, unsigned m, unsigned variant);
  static MeshData buildDegenerateRing(unsigned n);
  // Reorders a mesh's points and triangles for the vertex cache (D3DX mesh
  // optimisation, compacting); the triangles and their winding stay. False
  // (the mesh unchanged) when the optimisation cannot run.
  static bool optimiseForVertexCache(MeshData& mesh, IDirect3DDevice9* device);
  // The block origins in level spacing: twelve ring blocks, four centre.
  static void blockOrigin(unsigned m, unsigned block, int& x, int& z);

 private:
  void scrollTextures(int dirX, int dirZ, bool whole);
  void updateTextureRegion(unsigned k, int x0, int z0, int x1, int z1, int dirX, int dirZ);
  void fillBlock(unsigned k, float* bits, unsigned pitchFloats, int x, int z, float shiftU, float shiftV);
  Instance makeInstance(unsigned k, int bx, int bz) const;
  bool createMesh(const MeshData& mesh, IDirect3DVertexBuffer9*& vertices, IDirect3DIndexBuffer9** indices);
  void drawMesh(IDirect3DVertexBuffer9* vertices, IDirect3DIndexBuffer9* indices, unsigned points, unsigned triangles);

  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  IDirect3DVertexBuffer9* m_blockVertices = nullptr;
  IDirect3DVertexBuffer9* m_fixUpVertices = nullptr;
  IDirect3DVertexBuffer9* m_trimVertices[4] = {};
  IDirect3DVertexBuffer9* m_ringVertices = nullptr;
  IDirect3DVertexBuffer9* m_instanceBuffer = nullptr;
  IDirect3DIndexBuffer9* m_blockIndices = nullptr;
  IDirect3DIndexBuffer9* m_fixUpIndices = nullptr;
  IDirect3DIndexBuffer9* m_trimIndices = nullptr;
  IDirect3DIndexBuffer9* m_ringIndices = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  unsigned m_blockPoints = 0, m_blockTriangles = 0;
  unsigned m_fixUpPoints = 0, m_fixUpTriangles = 0;
  unsigned m_ringPoints = 0, m_ringTriangles = 0;
  unsigned m_trimPoints = 0, m_trimTriangles = 0;
  unsigned m_centreBlockCount = 0;
  float m_viewerX = 0.0f, m_viewerZ = 0.0f;
  int m_accumulatedX = 0, m_accumulatedZ = 0;
  unsigned m_n = 0;
  unsigned m_m = 0;
  unsigned m_size = 0;
  int m_clipOrigin = 0;
  std::vector<Level> m_levels;
  float m_texelSize = 0.0f;
  float m_blockHalfHeight = 30.0f;
  Effect* m_effect = nullptr;
  const Parameter* m_heightSource = nullptr;
  int m_addressMode = 0;
  std::vector<Instance> m_instances;
  std::uint64_t m_texelsWritten = 0;
  unsigned m_lastDrawCalls = 0;
};

}  // namespace Trov
