// Sprite: the effect-driven batch renderer behind the sprite interface.
//
// Every draw between begin and end is recorded as a quad of four vertices:
// screen-space (2D) quads and world-space (3D) quads in two lists. end draws
// the 3D list (optionally sorted by distance from the camera and turned
// towards it) and then the 2D list, in batches of up to four textures, from
// one dynamic vertex ring of 16,384 quads and one index buffer written once
// per device. The effect handed to begin shades the quads; it offers the
// techniques "Render2D", "Render2DAlpha", "Render3D", "Render3DAlpha" and
// "Render3DAlphaTest", the textures "g_Textur0".."g_Textur3" (the slot index
// of a vertex picks one) and the matrices "g_View", "g_ViewInv" and
// "g_Projection".
//
// Textures are not reference-counted: a texture must live until the end of
// the batch it was drawn in. Begins do not nest. Of the begin flags it reads
// D3DXSPRITE_ALPHABLEND, D3DXSPRITE_BILLBOARD, the two depth sorts and
// D3DXSPRITE_ALPHATEST (alpha testing of blended 3D quads, which also keeps
// back-to-front quads unsorted). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics/BaseSprite.h"
#include "platform/d3dx9/d3dx9core.h"

struct ID3DXEffect;

namespace Trov {

class D3DInterface;

// One vertex of both lists (48 bytes).
struct SpriteVertex {
  float x, y, z, w;      // 2D: pixels, z 0, rhw 1; 3D: world units, w 1
  D3DCOLOR colour;       // modulates the texture
  float u, v;            // texture coordinates
  float slot;            // texture slot 0..3, written when the batch is built
  float cx, cy, cz, cw;  // 3D: the quad's centre (0 in 2D)
};
static_assert(sizeof(SpriteVertex) == 48);

// One recorded quad: top-left, top-right, bottom-left, bottom-right.
struct SpriteRecord {
  SpriteVertex vertices[4];
  IDirect3DTexture9* texture = nullptr;  // not reference-counted
  std::uint8_t slot = 0;                 // assigned when the batch is built
  float depth = 0.0f;                    // 3D sort key
};

class Sprite : public BaseSprite {
 public:
  static constexpr DWORD FVF_2D = 0x2C0344;  // XYZRHW | DIFFUSE | TEX3, set 1 one float, set 2 four
  static constexpr DWORD FVF_3D = 0x2C4342;  // the same with XYZW
  static constexpr UINT RING_QUADS = 16384;
  static constexpr UINT QUAD_BYTES = 4 * sizeof(SpriteVertex);
  // Quads left free behind every batch in the ring.
  static constexpr UINT BATCH_GAP = 4;

  // The device object whose device the sprite draws on, whose screen size
  // culls 2D quads and whose signals it follows.
  explicit Sprite(D3DInterface* d3d);
  ~Sprite() override;
  using BaseSprite::draw2D;
  using BaseSprite::draw3D;

  // Connects to the device signals and makes the buffers now when the
  // device exists, otherwise once it is created. True.
  bool create() override;
  // Starts recording: both lists are emptied. False when already begun,
  // without buffers (none made yet, or the device is lost) or without an
  // effect.
  bool begin(DWORD flags, Effect* effect = nullptr) override;
  // Draws the 3D list, then the 2D list, and ends the recording. True when
  // a begun recording was drawn (or held nothing); false when not begun,
  // without buffers or when the effect cannot draw (logged).
  bool end() override;
  void resume() override {}
  void suspend() override {}
  // Releases the buffers; the reset makes them anew and rewinds the ring.
  void onDeviceLost() override;
  void onDeviceReset() override;

  // Records a screen-space quad of the source rectangle's size, transformed
  // like the D3DX sprite's draw. False without a texture or source, or when
  // no corner lands on the screen.
  bool draw2D(IDirect3DTexture9** texture, const RECT* source, const D3DXVECTOR2* scaling,
              const D3DXVECTOR2* rotationCentre, const float* rotation, const D3DXVECTOR2* translation,
              D3DCOLOR colour) override;
  // Records a world-space quad: the unit square scaled, turned about the
  // centre and moved; the source only selects texture coordinates. False
  // without a texture or source.
  bool draw3D(IDirect3DTexture9** texture, const RECT* source, const D3DXVECTOR3* scaling,
              const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation, const D3DXVECTOR3* centre,
              D3DCOLOR colour) override;

  bool isBegun() const { return m_beginCount > 0; }
  DWORD getFlags() const { return m_flags; }
  Effect* getEffect() const { return m_effect; }
  // The index of the next free quad in the vertex ring.
  UINT getRingPosition() const { return m_ringPosition; }
  IDirect3DVertexBuffer9* getVertexBuffer() const { return m_vertexBuffer; }
  IDirect3DIndexBuffer9* getIndexBuffer() const { return m_indexBuffer; }
  const std::vector<SpriteRecord>& get2DRecords() const { return m_records2D; }
  const std::vector<SpriteRecord>& get3DRecords() const { return m_records3D; }

 private:
  void createBuffers();
  void releaseBuffers();
  // Draws the records in batches of up to four textures with the technique
  // set; false when the effect refused to begin.
  bool drawList(ID3DXEffect* fx, std::vector<SpriteRecord>& records);
  void drawBatch(ID3DXEffect* fx, std::vector<SpriteRecord>& records, std::size_t first, UINT count,
                 IDirect3DTexture9* const slots[4], UINT slotsInUse, UINT passes);
  static void textureCoordinates(IDirect3DTexture9* texture, const RECT& source, SpriteRecord& record);

  D3DInterface* m_d3d;
  int m_beginCount = 0;
  Effect* m_effect = nullptr;
  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
  DWORD m_flags = 0;
  std::vector<SpriteRecord> m_records2D;
  std::vector<SpriteRecord> m_records3D;
  UINT m_ringPosition = 0;
  D3DXVECTOR3 m_unitQuad[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  D3DXVECTOR3 m_quad[4];
  bool m_connected = false;
  bool m_waitingForDevice = false;
};

}  // namespace Trov
