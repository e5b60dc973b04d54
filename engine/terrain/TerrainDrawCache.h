// TerrainDrawCache: the device copies of a height-map terrain's drawn
// triangles, one copy per view, so that the passes that see the terrain
// through the same camera draw one upload of its indices (and, while it
// morphs, of its vertices) instead of each rebuilding and copying them.
//
// A view is what the level-of-detail walk depends on besides the grid: the
// six frustum planes of the camera and the viewpoint. Passes of one camera
// (the main view's colour, G-buffer and depth passes) share a view; a pass of
// another camera (a reflection, a light's shadow map, a cube face) has its
// own. acquire hands out the copy of a view: the one that holds it already,
// else an empty one (made on demand, at most kMaxCopies) or, when all are
// taken, one marked unfilled: the one used longest ago among the copies
// never handed out again after their fill (views of a single pass give way
// to each other first), else among all; the caller fills an
// unfilled copy from its walk (filled, indexCount) and draws it. Copies
// stay valid from frame to frame while the view and the grid stay the same;
// invalidate marks every copy unfilled (the grid or its walk changed).
//
// The first copy is made by create and holds the buffers the terrain hands
// out (firstVertexBuffer, firstIndexBuffer); with shared vertices every copy
// draws the first copy's vertex buffer (a terrain that does not morph keeps
// its vertices), otherwise each copy has its own. Buffers are dynamic,
// write-only, in the default pool; release lets go of every one. A copy
// that cannot be made (the device refuses) leaves acquire with the copies it
// has. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class Camera;

class TerrainDrawCache {
 public:
  static constexpr unsigned kMaxCopies = 3;

  // What a level-of-detail walk saw; two views are the same when every bit
  // is.
  struct View {
    D3DXPLANE planes[6];
    D3DXVECTOR3 viewpoint;
    static View of(const Camera& camera, const D3DXVECTOR3& viewpoint);
    bool operator==(const View& other) const;
  };

  struct Copy {
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    unsigned indexCount = 0;
    bool filled = false;
    View view{};
    std::uint64_t lastUse = 0;
    // How often acquire handed the copy out again after its fill.
    std::uint64_t reuses = 0;
  };

  TerrainDrawCache() = default;
  ~TerrainDrawCache() { release(); }
  TerrainDrawCache(const TerrainDrawCache&) = delete;
  TerrainDrawCache& operator=(const TerrainDrawCache&) = delete;

  // Lets go of the copies there were and makes the first one: vertexBytes
  // of vertices of format fvf and room for indexCapacity 32-bit indices.
  // False when the device refuses (no copy is kept).
  bool create(IDirect3DDevice9* device, UINT vertexBytes, DWORD fvf, UINT indexCapacity, bool sharedVertices);
  void release();
  void invalidate();
  // The copy of view, or null without a first copy.
  Copy* acquire(const View& view);

  IDirect3DVertexBuffer9* firstVertexBuffer() const { return m_copyCount > 0 ? m_copies[0].vertices : nullptr; }
  IDirect3DIndexBuffer9* firstIndexBuffer() const { return m_copyCount > 0 ? m_copies[0].indices : nullptr; }
  unsigned copyCount() const { return m_copyCount; }
  // How many times acquire handed out an unfilled copy (a fill).
  std::uint64_t fills() const { return m_fills; }

 private:
  bool makeCopy(Copy& copy, bool ownVertices);

  IDirect3DDevice9* m_device = nullptr;
  UINT m_vertexBytes = 0;
  DWORD m_fvf = 0;
  UINT m_indexCapacity = 0;
  bool m_sharedVertices = true;
  std::array<Copy, kMaxCopies> m_copies{};
  unsigned m_copyCount = 0;
  std::uint64_t m_clock = 0;
  std::uint64_t m_fills = 0;
};

}  // namespace Trov
