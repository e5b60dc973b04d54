#include "engine/terrain/TerrainDrawCache.h"

#include <cstring>
#include <tuple>

#include "engine/objects/Camera.h"

namespace Trov {

TerrainDrawCache::View TerrainDrawCache::View::of(const Camera& camera, const D3DXVECTOR3& viewpoint) {
  View view{};
  for (int i = 0; i < 6; ++i) view.planes[i] = camera.getFrustumPlane(i);
  view.viewpoint = viewpoint;
  return view;
}

bool TerrainDrawCache::View::operator==(const View& other) const {
  return std::memcmp(planes, other.planes, sizeof(planes)) == 0 &&
         std::memcmp(&viewpoint, &other.viewpoint, sizeof(viewpoint)) == 0;
}

bool TerrainDrawCache::makeCopy(Copy& copy, bool ownVertices) {
  copy = Copy{};
  if (ownVertices && FAILED(m_device->CreateVertexBuffer(m_vertexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, m_fvf,
                                                         D3DPOOL_DEFAULT, &copy.vertices, nullptr))) {
    copy.vertices = nullptr;
    return false;
  }
  if (FAILED(m_device->CreateIndexBuffer(m_indexCapacity * 4u, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX32,
                                         D3DPOOL_DEFAULT, &copy.indices, nullptr))) {
    copy.indices = nullptr;
    if (ownVertices) copy.vertices->Release();
    copy.vertices = nullptr;
    return false;
  }
  if (!ownVertices) copy.vertices = m_copies[0].vertices;
  return true;
}

bool TerrainDrawCache::create(IDirect3DDevice9* device, UINT vertexBytes, DWORD fvf, UINT indexCapacity,
                              bool sharedVertices) {
  release();
  if (device == nullptr || vertexBytes == 0 || indexCapacity == 0) return false;
  m_device = device;
  m_vertexBytes = vertexBytes;
  m_fvf = fvf;
  m_indexCapacity = indexCapacity;
  m_sharedVertices = sharedVertices;
  if (!makeCopy(m_copies[0], true)) {
    m_device = nullptr;
    return false;
  }
  m_copyCount = 1;
  return true;
}

void TerrainDrawCache::release() {
  for (unsigned i = 0; i < m_copyCount; ++i) {
    Copy& copy = m_copies[i];
    if (copy.indices != nullptr) copy.indices->Release();
    // Shared vertices belong to the first copy.
    if (copy.vertices != nullptr && (i == 0 || !m_sharedVertices)) copy.vertices->Release();
    copy = Copy{};
  }
  m_copyCount = 0;
  m_device = nullptr;
}

void TerrainDrawCache::invalidate() {
  for (unsigned i = 0; i < m_copyCount; ++i) m_copies[i].filled = false;
}

TerrainDrawCache::Copy* TerrainDrawCache::acquire(const View& view) {
  if (m_copyCount == 0) return nullptr;
  ++m_clock;
  for (unsigned i = 0; i < m_copyCount; ++i) {
    Copy& copy = m_copies[i];
    if (copy.filled && copy.view == view) {
      copy.lastUse = m_clock;
      ++copy.reuses;
      return &copy;
    }
  }
  // The copy to take: an unfilled one; else a new one while there is room;
  // else the one used longest ago among those never drawn again after their
  // fill (views of one pass, such as a shadow split or a cube face, give way
  // to each other before a view that many passes share), else among all.
  auto rank = [](const Copy& c) { return std::make_tuple(c.filled, c.reuses != 0, c.lastUse); };
  Copy* chosen = &m_copies[0];
  for (unsigned i = 1; i < m_copyCount; ++i) {
    if (rank(m_copies[i]) < rank(*chosen)) chosen = &m_copies[i];
  }
  if (chosen->filled && m_copyCount < kMaxCopies && makeCopy(m_copies[m_copyCount], !m_sharedVertices)) {
    chosen = &m_copies[m_copyCount++];
  }
  chosen->filled = false;
  chosen->indexCount = 0;
  chosen->reuses = 0;
  chosen->view = view;
  chosen->lastUse = m_clock;
  ++m_fills;
  return chosen;
}

}  // namespace Trov
