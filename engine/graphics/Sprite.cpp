/*
 * Turns sprite draws into finished vertices on the CPU and sends them to the device only when end
 * is called. The draw calls transform the corners, compute texture coordinates and append a
 * record; end picks techniques, sorts if asked and hands each list to drawList, which cuts it into
 * batches that drawBatch copies into the vertex ring and draws. Both lists share the ring
 * position, which carries over from one end to the next. The buffers live in the default pool, so
 * they must be gone before a device reset, and begin refuses to record while there is no vertex
 * buffer.
 */
#include "engine/graphics/Sprite.h"

#include <algorithm>
#include <cstring>

#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/RenderLog.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

namespace {

constexpr UINT kVertexBufferBytes = Sprite::RING_QUADS * Sprite::QUAD_BYTES;  // 0x300000
constexpr UINT kIndexCount = Sprite::RING_QUADS * 6;
// 65,536 vertices, so the highest index is 65,535, the largest a WORD holds. A larger ring would
// need 32-bit indices.
constexpr UINT kRingVertices = Sprite::RING_QUADS * 4;

// The position in this array is the slot number written into the vertices.
const char* const kTextureParameters[4] = {"g_Textur0", "g_Textur1", "g_Textur2", "g_Textur3"};

}  // namespace

Sprite::Sprite(D3DInterface* d3d) : m_d3d(d3d) {}

Sprite::~Sprite() { releaseBuffers(); }

bool Sprite::create() {
  releaseBuffers();
  // The flag keeps a repeated create from connecting the handlers twice, which would run them
  // twice per signal.
  if (m_d3d && !m_connected) {
    m_d3d->lostAt(D3DInterface::ResetStage::kResources).connect(this, &Sprite::onDeviceLost);
    m_d3d->resetAt(D3DInterface::ResetStage::kResources).connect(this, &Sprite::onDeviceReset);
    m_connected = true;
  }
  m_beginCount = 0;
  if (m_d3d && m_d3d->isInitialized()) {
    createBuffers();
  } else if (m_d3d && !m_waitingForDevice) {
    // Without a device yet, the reset handler doubles as the creation handler, since both only
    // have to build the buffers.
    m_d3d->deviceCreated.connect(this, &Sprite::onDeviceReset);
    m_waitingForDevice = true;
  }
  return true;
}

void Sprite::onDeviceLost() { releaseBuffers(); }

void Sprite::onDeviceReset() { createBuffers(); }

// Setting the pointers to null makes a repeated call harmless and lets begin and end tell from
// m_vertexBuffer whether they can work.
void Sprite::releaseBuffers() {
  if (m_vertexBuffer) m_vertexBuffer->Release();
  if (m_indexBuffer) m_indexBuffer->Release();
  m_vertexBuffer = nullptr;
  m_indexBuffer = nullptr;
}

void Sprite::createBuffers() {
  // A second creation (deviceCreated after create, or a reset without a
  // loss before it) replaces the buffers instead of leaking them.
  releaseBuffers();
  m_ringPosition = 0;
  IDirect3DDevice9* device = m_d3d ? m_d3d->getDevice() : nullptr;
  if (!device) return;
  // The no-overwrite locks in drawBatch need a dynamic buffer. The FVF is 0 because both layouts
  // share this buffer; end sets the right one before each list.
  if (FAILED(device->CreateVertexBuffer(kVertexBufferBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                        &m_vertexBuffer, nullptr))) {
    m_vertexBuffer = nullptr;
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"Trov::Sprite: CreateVertexBuffer failed" << std::endl);
    return;
  }
  if (FAILED(device->CreateIndexBuffer(kIndexCount * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                       &m_indexBuffer, nullptr))) {
    m_indexBuffer = nullptr;
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"Trov::Sprite: CreateIndexBuffer failed" << std::endl);
    return;
  }
  void* data = nullptr;
  if (FAILED(m_indexBuffer->Lock(0, 0, &data, 0)) || !data) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"Trov::Sprite: index buffer lock failed" << std::endl);
    return;
  }
  // Two triangles per quad sharing the diagonal from top-right to
  // bottom-left.
  WORD* index = static_cast<WORD*>(data);
  // Quad 1 has base 4 and gets the indices 4, 5, 6, 5, 7, 6. The numbers are absolute positions in
  // the ring, so this buffer never changes after this loop.
  for (UINT q = 0; q < RING_QUADS; ++q) {
    const WORD base = static_cast<WORD>(4 * q);
    *index++ = base;
    *index++ = static_cast<WORD>(base + 1);
    *index++ = static_cast<WORD>(base + 2);
    *index++ = static_cast<WORD>(base + 1);
    *index++ = static_cast<WORD>(base + 3);
    *index++ = static_cast<WORD>(base + 2);
  }
  m_indexBuffer->Unlock();
}

bool Sprite::begin(DWORD flags, Effect* effect) {
  if (m_beginCount > 0 || !m_vertexBuffer) return false;
  m_effect = effect;
  if (!effect) return false;
  m_beginCount = 1;
  m_flags = flags;
  // Cleared here and not in end, so the records of the last batch stay readable until the next
  // begin.
  m_records2D.clear();
  m_records3D.clear();
  return true;
}

// Divides the source rectangle, given in texels, by the size of the top mip level: left 64 and
// right 128 on a texture 256 wide give u 0.25 and 0.5. If the size cannot be read, the divisor
// stays 1, which avoids a division by zero. The corner order must match that of the positions.
void Sprite::textureCoordinates(IDirect3DTexture9* texture, const RECT& source, SpriteRecord& record) {
  D3DSURFACE_DESC desc{};
  float tw = 1.0f, th = 1.0f;
  if (SUCCEEDED(texture->GetLevelDesc(0, &desc)) && desc.Width > 0 && desc.Height > 0) {
    tw = static_cast<float>(desc.Width);
    th = static_cast<float>(desc.Height);
  }
  const float u0 = static_cast<float>(source.left) / tw, u1 = static_cast<float>(source.right) / tw;
  const float v0 = static_cast<float>(source.top) / th, v1 = static_cast<float>(source.bottom) / th;
  const float u[4] = {u0, u1, u0, u1};
  const float v[4] = {v0, v0, v1, v1};
  for (int i = 0; i < 4; ++i) {
    record.vertices[i].u = u[i];
    record.vertices[i].v = v[i];
  }
}

bool Sprite::draw2D(IDirect3DTexture9** texture, const RECT* source, const D3DXVECTOR2* scaling,
                    const D3DXVECTOR2* rotationCentre, const float* rotation, const D3DXVECTOR2* translation,
                    D3DCOLOR colour) {
  if (!texture || !*texture || !source) return false;
  D3DXMATRIX m;
  // A null rotation counts as angle 0. There is no scaling centre, so scaling starts from the
  // quad's top-left corner.
  D3DXMatrixTransformation2D(&m, nullptr, 0.0f, scaling, rotationCentre, rotation ? *rotation : 0.0f, translation);
  const float w = static_cast<float>(source->right - source->left);
  const float h = static_cast<float>(source->bottom - source->top);
  const D3DXVECTOR2 corners[4] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
  D3DXVECTOR2 placed[4];
  D3DXVec2TransformCoordArray(placed, sizeof(D3DXVECTOR2), corners, sizeof(D3DXVECTOR2), &m, 4);

  const float screenW = m_d3d ? static_cast<float>(m_d3d->getScreenWidth()) : 0.0f;
  const float screenH = m_d3d ? static_cast<float>(m_d3d->getScreenHeight()) : 0.0f;
  // The right and bottom edges are exclusive: on a screen 800 wide, x = 799.5 is inside and x =
  // 800 is not. Without a device object the size is 0 and every quad is rejected.
  bool onScreen = false;
  for (const D3DXVECTOR2& p : placed)
    if (p.x >= 0.0f && p.x < screenW && p.y >= 0.0f && p.y < screenH) onScreen = true;
  if (!onScreen) return false;

  SpriteRecord record;
  for (int i = 0; i < 4; ++i)
    record.vertices[i] = SpriteVertex{placed[i].x, placed[i].y, 0, 1, colour, 0, 0, 0, 0, 0, 0, 0};
  textureCoordinates(*texture, *source, record);
  record.texture = *texture;
  m_records2D.push_back(record);
  return true;
}

bool Sprite::draw3D(IDirect3DTexture9** texture, const RECT* source, const D3DXVECTOR3* scaling,
                    const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation, const D3DXVECTOR3* centre,
                    D3DCOLOR colour) {
  if (!texture || !*texture || !source) return false;
  D3DXMATRIX m;
  // The same centre serves for scaling and for rotation.
  D3DXMatrixTransformation(&m, centre, nullptr, scaling, centre, rotation, translation);
  D3DXVec3TransformCoordArray(m_quad, sizeof(D3DXVECTOR3), m_unitQuad, sizeof(D3DXVECTOR3), &m, 4);
  // The mean of the four transformed corners is the quad's centre. Every vertex carries it, and
  // end takes its sort distance from it.
  D3DXVECTOR3 mid(0, 0, 0);
  for (const D3DXVECTOR3& p : m_quad) mid += p;
  mid *= 0.25f;

  SpriteRecord record;
  for (int i = 0; i < 4; ++i)
    record.vertices[i] =
        SpriteVertex{m_quad[i].x, m_quad[i].y, m_quad[i].z, 1, colour, 0, 0, 0, mid.x, mid.y, mid.z, 0};
  textureCoordinates(*texture, *source, record);
  record.texture = *texture;
  m_records3D.push_back(record);
  return true;
}

bool Sprite::end() {
  if (m_beginCount == 0) return false;
  // Counted down before the checks below, so an end that fails still closes the recording and the
  // next begin can succeed.
  --m_beginCount;
  // Catches a device lost between begin and end; the recorded quads are then not drawn.
  if (!m_vertexBuffer) return false;
  if (m_records2D.empty() && m_records3D.empty()) return true;
  IDirect3DDevice9* device = m_d3d ? m_d3d->getDevice() : nullptr;
  ID3DXEffect* fx = m_effect ? m_effect->getD3DXEffect() : nullptr;
  if (!device || !fx) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR,
             L"Trov::Sprite::end: the effect " << (m_effect ? m_effect->getName() : std::wstring(L"(none)"))
                                               << L" is not loaded, sprites not drawn" << std::endl);
    return false;
  }
  device->SetStreamSource(0, m_vertexBuffer, 0, sizeof(SpriteVertex));
  device->SetIndices(m_indexBuffer);
  bool drawn = true;

  const bool alpha = (m_flags & D3DXSPRITE_ALPHABLEND) != 0;
  // The 3D list goes first so that the 2D quads are drawn over it.
  if (!m_records3D.empty()) {
    device->SetFVF(FVF_3D);
    // The alpha test flag selects a technique only together with alpha blending; alone it leaves
    // "Render3D".
    const char* technique =
        alpha ? ((m_flags & D3DXSPRITE_ALPHATEST) ? "Render3DAlphaTest" : "Render3DAlpha") : "Render3D";
    D3DXMATRIX view, projection, viewInverse, identity;
    D3DXMatrixIdentity(&identity);
    // The matrices come from the device's transform state, so the caller must have set view and
    // projection there before end.
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    // A view matrix that cannot be inverted counts as identity, which puts the camera at the
    // origin.
    if (!D3DXMatrixInverse(&viewInverse, nullptr, &view)) viewInverse = identity;
    // With the billboard flag this is the camera's rotation alone. The translation is removed
    // because it would also move the quads to the camera. Without the flag it stays identity and
    // turns nothing.
    D3DXMATRIX turn = identity;
    if (m_flags & D3DXSPRITE_BILLBOARD) {
      turn = viewInverse;
      turn._41 = turn._42 = turn._43 = 0.0f;
    }
    // Back-to-front wins when both sort flags are set. With alpha testing added, that combination
    // is not sorted at all, since front-to-back applies only without back-to-front. Unsorted quads
    // keep the order they were drawn in.
    const bool backToFront = (m_flags & D3DXSPRITE_SORT_DEPTH_BACKTOFRONT) != 0;
    const bool sort = (backToFront && !(m_flags & D3DXSPRITE_ALPHATEST)) ||
                      ((m_flags & D3DXSPRITE_SORT_DEPTH_FRONTTOBACK) && !backToFront);
    if (sort) {
      const float camX = viewInverse._41, camY = viewInverse._42, camZ = viewInverse._43;
      // The squared distance orders quads just as the distance does, so no root is taken: a centre
      // at (3, 4, 0) seen from the origin gives 25. One vertex is enough because all four hold the
      // same centre; cw is 0 and adds nothing.
      for (SpriteRecord& r : m_records3D) {
        const SpriteVertex& v = r.vertices[0];
        r.depth =
            (v.cx - camX) * (v.cx - camX) + (v.cy - camY) * (v.cy - camY) + (v.cz - camZ) * (v.cz - camZ) + v.cw * v.cw;
      }
      if (backToFront)
        std::sort(m_records3D.begin(), m_records3D.end(),
                  [](const SpriteRecord& a, const SpriteRecord& b) { return a.depth > b.depth; });
      else
        std::sort(m_records3D.begin(), m_records3D.end(),
                  [](const SpriteRecord& a, const SpriteRecord& b) { return a.depth < b.depth; });
    }
    // A missing technique skips only this list; the 2D list is still tried, but end returns false.
    if (FAILED(fx->SetTechnique(technique))) {
      TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR,
               L"Trov::Sprite::end: the effect has no technique " << technique << std::endl);
      drawn = false;
    } else {
      fx->SetMatrix("g_ViewInv", &turn);
      fx->SetMatrix("g_View", &view);
      fx->SetMatrix("g_Projection", &projection);
      drawn = drawList(fx, m_records3D) && drawn;
    }
  }
  if (!m_records2D.empty()) {
    device->SetFVF(FVF_2D);
    const char* technique = alpha ? "Render2DAlpha" : "Render2D";
    if (FAILED(fx->SetTechnique(technique))) {
      TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR,
               L"Trov::Sprite::end: the effect has no technique " << technique << std::endl);
      drawn = false;
    } else {
      // drawList stands before the && so that it runs even when the 3D list has already failed.
      drawn = drawList(fx, m_records2D) && drawn;
    }
  }
  return drawn;
}

// Builds batches greedily in list order, so the sorting survives. The list must not be empty,
// because the first record opens the first batch unconditionally.
bool Sprite::drawList(ID3DXEffect* fx, std::vector<SpriteRecord>& records) {
  UINT passes = 0;
  if (FAILED(fx->Begin(&passes, 0))) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"Trov::Sprite: ID3DXEffect::Begin failed" << std::endl);
    return false;
  }
  IDirect3DTexture9* slots[4] = {records[0].texture, nullptr, nullptr, nullptr};
  UINT slotsInUse = 1;
  std::size_t first = 0;
  UINT size = 1;
  records[0].slot = 0;
  // Runs one step past the last record; that extra step draws the batch still open.
  for (std::size_t i = 1; i <= records.size(); ++i) {
    // A batch may not cross the end of the ring. From position 16,380 it grows to 4 quads and is
    // then drawn, and the next one starts at (16,380 + 4 + 4) % 16,384 = 4.
    if (i < records.size() && m_ringPosition + size < RING_QUADS) {
      SpriteRecord& r = records[i];
      int slot = -1;
      for (UINT s = 0; s < slotsInUse; ++s)
        if (slots[s] == r.texture) {
          slot = static_cast<int>(s);
          break;
        }
      // A new texture takes the next free slot, and a fifth one ends the batch. Textures A, B, A,
      // C, D, E get the slots 0, 1, 0, 2, 3, and E opens a new batch in slot 0.
      if (slot < 0 && slotsInUse < 4) {
        slot = static_cast<int>(slotsInUse++);
        slots[slot] = r.texture;
      }
      if (slot >= 0) {
        r.slot = static_cast<std::uint8_t>(slot);
        ++size;
        continue;
      }
    }
    drawBatch(fx, records, first, size, slots, slotsInUse, passes);
    m_ringPosition = (m_ringPosition + size + BATCH_GAP) % RING_QUADS;
    // The record that did not fit becomes the first of the next batch, with its texture in slot 0.
    if (i < records.size()) {
      first = i;
      size = 1;
      slots[0] = records[i].texture;
      slots[1] = slots[2] = slots[3] = nullptr;
      slotsInUse = 1;
      records[i].slot = 0;
    }
  }
  fx->End();
  return true;
}

void Sprite::drawBatch(ID3DXEffect* fx, std::vector<SpriteRecord>& records, std::size_t first, UINT count,
                       IDirect3DTexture9* const slots[4], UINT slotsInUse, UINT passes) {
  void* data = nullptr;
  // Locks just the bytes of this batch. The no-overwrite flag promises the driver that data in use
  // by earlier draws is left alone, so it need not wait for them.
  if (SUCCEEDED(m_vertexBuffer->Lock(m_ringPosition * QUAD_BYTES, count * QUAD_BYTES, &data, D3DLOCK_NOOVERWRITE)) &&
      data) {
    SpriteVertex* out = static_cast<SpriteVertex*>(data);
    for (UINT q = 0; q < count; ++q) {
      const SpriteRecord& r = records[first + q];
      for (int k = 0; k < 4; ++k) {
        *out = r.vertices[k];
        // The slot is known only now that the batch is built, so it is added during the copy. It
        // is a float because it travels as a texture coordinate.
        out->slot = static_cast<float>(r.slot);
        ++out;
      }
    }
    m_vertexBuffer->Unlock();
  } else {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"Trov::Sprite: vertex buffer lock failed" << std::endl);
  }
  // Slots beyond slotsInUse keep their old textures, which no vertex of this batch refers to.
  for (UINT s = 0; s < slotsInUse; ++s) fx->SetTexture(kTextureParameters[s], slots[s]);
  fx->CommitChanges();
  IDirect3DDevice9* device = m_d3d->getDevice();
  for (UINT p = 0; p < passes; ++p) {
    fx->BeginPass(p);
    // Six indices per quad turn the ring position into the start index: position 100 with 3 quads
    // starts at index 600 and draws 6 triangles from vertices 400 to 411.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kRingVertices, m_ringPosition * 6, count * 2);
    fx->EndPass();
  }
}

}  // namespace Trov
