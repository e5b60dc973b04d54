// BaseSprite: the 2D drawing interface of the GUI, the fonts and the game's
// screens, and the layout that fits a texture rectangle into a destination
// rectangle (or a rotated placement) by per-axis draw modes.
//
// Textures are passed as the address of their IDirect3DTexture9 pointer, so
// a texture recreated behind the pointer stays valid for its users.
// Rectangles are RECTs in texels (source) and pixels (destination); colours
// modulate the texture.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class Texture2D;

class Effect;

// Per-axis draw modes (flags; one set for x and one for y).
using SpriteDrawMode = unsigned int;
constexpr SpriteDrawMode SDP_SCALE = 1;        // scale the source to the destination's extent
constexpr SpriteDrawMode SDP_REPEAT = 2;       // tile at the source's own size, cut the last tile
constexpr SpriteDrawMode SDP_STRETCH = 4;      // one uniform factor that fits inside the destination
constexpr SpriteDrawMode SDP_ALIGN_FRONT = 8;  // with stretch: at the start of the axis
constexpr SpriteDrawMode SDP_ALIGN_BACK = 16;  // with stretch or clamp: at the end of the axis
constexpr SpriteDrawMode SDP_CLAMP = 32;       // the source's own size, centred (or at the back)

// "SDP_SCALE" or "SCALE" gives SDP_SCALE and so on for the six modes, in
// any letter case; any other text gives 0.
SpriteDrawMode parseSpriteDrawMode(const std::wstring& text);

// A rotated placement: position, size, pivot and rotation in degrees.
struct SpritePlacement {
  float x = 0, y = 0, width = 0, height = 0;
  float pivotX = 0, pivotY = 0;
  float rotation = 0;  // degrees
  unsigned int flags = 0;
};
// Placement flags, applied in this order.
constexpr unsigned int SPRITE_PIVOT_RELATIVE = 1;     // pivot in fractions of the size
constexpr unsigned int SPRITE_PIVOT_ABSOLUTE = 2;     // pivot in the position's coordinates
constexpr unsigned int SPRITE_POSITION_AT_PIVOT = 4;  // the position names where the pivot lands

class BaseSprite : public sigslot::has_slots<> {
 public:
  BaseSprite() = default;
  ~BaseSprite() override = default;
  BaseSprite(const BaseSprite&) = delete;
  BaseSprite& operator=(const BaseSprite&) = delete;

  virtual bool create() = 0;
  // Sprite flags are those of ID3DXSprite::Begin; the effect is used only
  // by effect-driven sprites.
  virtual bool begin(DWORD flags, Effect* effect = nullptr) = 0;
  virtual bool end() = 0;
  virtual void resume() = 0;
  virtual void suspend() = 0;
  virtual void onDeviceLost() {}
  virtual void onDeviceReset() {}

  // Fits the source into the placement's rotated frame (see the .cpp).
  // False without a texture or source; otherwise the OR of the pieces'
  // results (false when the modes give no piece).
  virtual bool drawPlaced(IDirect3DTexture9** texture, const RECT* source, const SpritePlacement& placement,
                          SpriteDrawMode modeX, SpriteDrawMode modeY, D3DCOLOR colour);
  // Fits the source into the destination by the modes; false without a
  // texture or source. Clamp and stretch give their piece's result, the
  // other modes true (also when they draw nothing).
  virtual bool drawInRect(IDirect3DTexture9** texture, const RECT* source, const RECT& destination,
                          SpriteDrawMode modeX, SpriteDrawMode modeY, D3DCOLOR colour);
  // One textured rectangle: scaling, rotation centre and translation may
  // be null; rotation (radians) may not.
  virtual bool draw2D(IDirect3DTexture9** texture, const RECT* source, const D3DXVECTOR2* scaling,
                      const D3DXVECTOR2* rotationCentre, const float* rotation, const D3DXVECTOR2* translation,
                      D3DCOLOR colour);
  virtual bool draw3D(IDirect3DTexture9** texture, const RECT* source, const D3DXVECTOR3* scaling,
                      const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation, const D3DXVECTOR3* centre,
                      D3DCOLOR colour);

  // The texture-handle forms: a handle is the address of a Texture2D
  // pointer, so a texture reloaded behind it stays valid. A null source
  // takes the texture's own rectangle; false when the handle holds no
  // texture. They draw through the raw forms above.
  bool drawPlaced(Texture2D** texture, const RECT* source, const SpritePlacement& placement, SpriteDrawMode modeX,
                  SpriteDrawMode modeY, D3DCOLOR colour);
  bool drawInRect(Texture2D** texture, const RECT* source, const RECT& destination, SpriteDrawMode modeX,
                  SpriteDrawMode modeY, D3DCOLOR colour);
  bool draw2D(Texture2D** texture, const RECT* source, const D3DXVECTOR2* scaling, const D3DXVECTOR2* rotationCentre,
              const float* rotation, const D3DXVECTOR2* translation, D3DCOLOR colour);
  bool draw3D(Texture2D** texture, const RECT* source, const D3DXVECTOR3* scaling, const D3DXQUATERNION* rotation,
              const D3DXVECTOR3* translation, const D3DXVECTOR3* centre, D3DCOLOR colour);

  // The draw of the GUI and the game's screens: the source (null: the whole
  // texture; a raw texture then gives its level 0) into the destination by
  // the per-axis modes, as drawInRect. False without a texture.
  bool drawTexture(Texture2D** texture, const RECT* source, const RECT& destination, SpriteDrawMode modeX,
                   SpriteDrawMode modeY, D3DCOLOR colour);
  bool drawTexture(IDirect3DTexture9** texture, const RECT* source, const RECT& destination, SpriteDrawMode modeX,
                   SpriteDrawMode modeY, D3DCOLOR colour);

  // One piece of a layout: a source rectangle, a scaling and an offset from
  // the destination's origin. Public for the tests of the layout rules.
  struct Piece {
    RECT source;
    float scaleX, scaleY;
    float offsetX, offsetY;
  };
  // The pieces of the rules for a destination extent. rectRules: the first
  // rule that applies ends the layout and the clamp halving is an integer
  // division (drawInRect); otherwise clamp and stretch add their piece and
  // the later rules still run, and the halving is exact (drawPlaced).
  // *whole tells whether the result is the pieces' (clamp or stretch) or
  // always true.
  static std::vector<Piece> layoutPieces(const RECT& source, float dstW, float dstH, SpriteDrawMode modeX,
                                         SpriteDrawMode modeY, bool rectRules, bool* pieceResult = nullptr);
};

}  // namespace Trov
