// The layout rules of BaseSprite, in this order (srcW/srcH the source's,
// dstW/dstH the destination's extent):
// 1. Clamp on either axis: one unscaled piece, centred on each axis (or at
//    its end with ALIGN_BACK).
// 2. Stretch on either axis: one piece scaled by the smaller of the two
//    factors |dstW / srcW| and |dstH / srcH|, placed on the other axis by
//    its alignment flags; a mirrored destination flips that axis.
// 3. Scale on both axes: one piece scaled to the destination.
// 4. Repeat on both axes: whole tiles, then the cut column, the cut row and
//    the cut corner.
// 5. / 6. Scale on one axis and repeat on the other.
// 7. Anything else: nothing.
#include "engine/graphics/BaseSprite.h"

#include "engine/graphics/Texture2D.h"

#include <cmath>

namespace Trov {

namespace {
// The rules divide by the source's extent: an empty source draws nothing.
bool hasArea(const RECT& r) { return r.right != r.left && r.bottom != r.top; }
}  // namespace

// Accepts one name, in either case and with or without the "SDP_" prefix. Only ASCII letters are
// raised, and nothing is trimmed or split, so a text that joins two names matches no entry.
SpriteDrawMode parseSpriteDrawMode(const std::wstring& text) {
  std::wstring upper = text;
  for (wchar_t& c : upper)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  struct Entry {
    const wchar_t* name;
    SpriteDrawMode mode;
  };
  static const Entry kModes[] = {{L"SCALE", SDP_SCALE},           {L"REPEAT", SDP_REPEAT},
                                 {L"STRETCH", SDP_STRETCH},       {L"ALIGN_FRONT", SDP_ALIGN_FRONT},
                                 {L"ALIGN_BACK", SDP_ALIGN_BACK}, {L"CLAMP", SDP_CLAMP}};
  // "sdp_repeat" becomes "SDP_REPEAT" and matches the second entry through the prefixed
  // comparison.
  for (const Entry& e : kModes)
    if (upper == e.name || upper == std::wstring(L"SDP_") + e.name) return e.mode;
  // With 0 on both axes layoutPieces returns no pieces; beside a stretched axis, 0 means centred.
  return 0;
}

// Works out pieces relative to the destination's corner and draws nothing itself. The source must
// have a non-zero width and height, which the callers check with hasArea. rectRules selects
// whole-pixel clamping and an early return after a clamp or stretch piece; pieceResult tells the
// caller that such a single piece was returned.
std::vector<BaseSprite::Piece> BaseSprite::layoutPieces(const RECT& source, float dstW, float dstH,
                                                        SpriteDrawMode modeX, SpriteDrawMode modeY, bool rectRules,
                                                        bool* pieceResult) {
  std::vector<Piece> pieces;
  if (pieceResult) *pieceResult = false;
  const int srcW = source.right - source.left;
  const int srcH = source.bottom - source.top;
  const float fsrcW = static_cast<float>(srcW);
  const float fsrcH = static_cast<float>(srcH);

  // 1. Clamp.
  if ((modeX & SDP_CLAMP) || (modeY & SDP_CLAMP)) {
    float ox, oy;
    if (rectRules) {
      // Whole-pixel arithmetic: a width of 101 and a source of 50 give 51 / 2 = 25, where the
      // other branch gives 25.5. A source larger than the destination gets a negative offset and
      // sticks out on both sides.
      const int w = static_cast<int>(dstW), h = static_cast<int>(dstH);
      ox = static_cast<float>((modeX & SDP_ALIGN_BACK) ? w - srcW : (w - srcW) / 2);
      oy = static_cast<float>((modeY & SDP_ALIGN_BACK) ? h - srcH : (h - srcH) / 2);
    } else {
      ox = (modeX & SDP_ALIGN_BACK) ? dstW - fsrcW : (dstW - fsrcW) * 0.5f;
      oy = (modeY & SDP_ALIGN_BACK) ? dstH - fsrcH : (dstH - fsrcH) * 0.5f;
    }
    pieces.push_back({source, 1.0f, 1.0f, ox, oy});
    // Without rectRules the code runs on, so clamp on one axis and stretch on the other add one
    // piece each.
    if (rectRules) {
      if (pieceResult) *pieceResult = true;
      return pieces;
    }
  }

  // 2. Stretch.
  if ((modeX & SDP_STRETCH) || (modeY & SDP_STRETCH)) {
    // Magnitudes only, so that a mirrored destination does not upset the comparison of the two
    // factors; the sign returns with mirrorX and mirrorY.
    const float fx = std::fabs(dstW / fsrcW);
    const float fy = std::fabs(dstH / fsrcH);
    const bool mirrorX = dstW < 0, mirrorY = dstH < 0;
    Piece p{source, 0, 0, 0, 0};
    // The free axis: centred, at the back, or at the front.
    auto place = [](SpriteDrawMode mode, bool mirrored, float dst, float src, float s) {
      // Front and back are meant on screen, not along the mirrored axis. With dst -100, src 50 and
      // s -1, front gives -50 and the piece covers -50 to -100, the left end; back gives 0 and it
      // covers 0 to -50.
      const bool front = (mode & SDP_ALIGN_FRONT) != 0, back = (mode & SDP_ALIGN_BACK) != 0;
      if (!front && !back) return (dst - src * s) * 0.5f;
      if (back && !front && !mirrored) return dst - src * s;
      if (front && mirrored) return dst - src * s;
      return 0.0f;
    };
    // The smaller factor fits both axes. A 100x50 source in 200x200 has fx 2 and fy 4, so it is
    // drawn at 200x100 with offsetY (200 - 100) / 2 = 50.
    if (fy >= fx) {
      p.scaleX = mirrorX ? -fx : fx;
      p.scaleY = mirrorY ? -fx : fx;
      p.offsetY = place(modeY, mirrorY, dstH, fsrcH, p.scaleY);
    } else {
      p.scaleX = mirrorX ? -fy : fy;
      p.scaleY = mirrorY ? -fy : fy;
      p.offsetX = place(modeX, mirrorX, dstW, fsrcW, p.scaleX);
    }
    pieces.push_back(p);
    if (rectRules) {
      if (pieceResult) *pieceResult = true;
      return pieces;
    }
  }

  const bool scaleX = (modeX & SDP_SCALE) != 0, scaleY = (modeY & SDP_SCALE) != 0;
  const bool repeatX = (modeX & SDP_REPEAT) != 0, repeatY = (modeY & SDP_REPEAT) != 0;
  const float qx = dstW / fsrcW, qy = dstH / fsrcH;
  // The casts cut towards zero, leaving the number of whole tiles. For dstW 250 and srcW 100, qx
  // is 2.5 and nx is 2, and the remaining 0.5 makes cutRight 50 pixels wide.
  const int nx = static_cast<int>(qx), ny = static_cast<int>(qy);
  RECT cutRight = source;
  cutRight.right = source.left + static_cast<int>((qx - static_cast<float>(nx)) * fsrcW);
  RECT cutBottom = source;
  cutBottom.bottom = source.top + static_cast<int>((qy - static_cast<float>(ny)) * fsrcH);

  // The order of the tests decides when an axis carries both flags: scale on both axes wins over
  // repeat on both.
  if (scaleX && scaleY) {  // 3.
    pieces.push_back({source, qx, qy, 0, 0});
  } else if (repeatX && repeatY) {  // 4.
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j)
        pieces.push_back({source, 1, 1, static_cast<float>(i * srcW), static_cast<float>(j * srcH)});
    // The cut pieces are added even when the tiles fit exactly, in which case their source has no
    // width or no height.
    for (int j = 0; j < ny; ++j)
      pieces.push_back({cutRight, 1, 1, static_cast<float>(nx * srcW), static_cast<float>(j * srcH)});
    for (int i = 0; i < nx; ++i)
      pieces.push_back({cutBottom, 1, 1, static_cast<float>(i * srcW), static_cast<float>(ny * srcH)});
    RECT corner = source;
    corner.right = cutRight.right;
    corner.bottom = cutBottom.bottom;
    pieces.push_back({corner, 1, 1, static_cast<float>(nx * srcW), static_cast<float>(ny * srcH)});
  } else if (scaleX && repeatY) {  // 5.
    // A 100x40 source in 200x100 has qx 2 and ny 2: tiles at y 0 and 40, then a strip of 20 source
    // rows at y 80, all drawn at double width.
    for (int j = 0; j < ny; ++j) pieces.push_back({source, qx, 1, 0, static_cast<float>(j * srcH)});
    pieces.push_back({cutBottom, qx, 1, 0, static_cast<float>(ny * srcH)});
  } else if (repeatX && scaleY) {  // 6.
    for (int i = 0; i < nx; ++i) pieces.push_back({source, 1, qy, static_cast<float>(i * srcW), 0});
    pieces.push_back({cutRight, 1, qy, static_cast<float>(nx * srcW), 0});
  }
  return pieces;
}

bool BaseSprite::drawInRect(IDirect3DTexture9** texture, const RECT* source, const RECT& destination,
                            SpriteDrawMode modeX, SpriteDrawMode modeY, D3DCOLOR colour) {
  // A null source is refused here; drawTexture is the entry that replaces it with the whole
  // texture.
  if (!texture || !*texture || !source || !hasArea(*source)) return false;
  const float dstW = static_cast<float>(destination.right - destination.left);
  const float dstH = static_cast<float>(destination.bottom - destination.top);
  // Decides what the return value means. For a single clamp or stretch piece it is the result of
  // draw2D; for the other modes it stays true, even if a tile was not drawn or the modes gave no
  // piece.
  bool pieceResult = false;
  const std::vector<Piece> pieces = layoutPieces(*source, dstW, dstH, modeX, modeY, true, &pieceResult);
  const float rotation = 0.0f;
  bool result = true;
  for (const Piece& p : pieces) {
    const D3DXVECTOR2 scaling(p.scaleX, p.scaleY);
    const D3DXVECTOR2 translation(static_cast<float>(destination.left) + p.offsetX,
                                  static_cast<float>(destination.top) + p.offsetY);
    const bool drawn = draw2D(texture, &p.source, &scaling, nullptr, &rotation, &translation, colour);
    if (pieceResult) result = drawn;
  }
  return result;
}

// Draws the layout rotated about a pivot. The pieces are laid out unrotated, then each offset is
// carried along the rotated axes, so tiles stay joined at any angle. Returns true if at least one
// piece was drawn, and false when there are none.
bool BaseSprite::drawPlaced(IDirect3DTexture9** texture, const RECT* source, const SpritePlacement& placement,
                            SpriteDrawMode modeX, SpriteDrawMode modeY, D3DCOLOR colour) {
  if (!texture || !*texture || !source || !hasArea(*source)) return false;
  D3DXVECTOR2 pivot(placement.pivotX, placement.pivotY);
  D3DXVECTOR2 position(placement.x, placement.y);
  // The three flags build on each other in this order. A relative pivot of 0.5 on a width of 64
  // becomes 32, and the later steps work with that value.
  if (placement.flags & SPRITE_PIVOT_RELATIVE) {
    pivot.x *= placement.width;
    pivot.y *= placement.height;
  }
  // Turns a pivot given in the coordinates of the position into an offset from it: pivot 132 with
  // position 100 gives 32.
  if (placement.flags & SPRITE_PIVOT_ABSOLUTE) pivot -= position;
  // Makes the pivot itself land on the given position. With pivot 32 and position 100 the
  // translation is 68, and 32 + 68 is 100 again.
  if (placement.flags & SPRITE_POSITION_AT_PIVOT) position -= pivot;
  const float angle = placement.rotation * D3DX_PI / 180.0f;
  D3DXMATRIX m;
  D3DXMatrixTransformation2D(&m, nullptr, 0.0f, nullptr, &pivot, angle, &position);
  const D3DXVECTOR2 zero(0, 0);
  D3DXVECTOR2 origin;
  // origin is where the sprite's corner (0, 0) ends up after turning about the pivot and moving.
  D3DXVec2TransformCoordArray(&origin, sizeof(D3DXVECTOR2), &zero, sizeof(D3DXVECTOR2), &m, 1);
  const D3DXVECTOR2 units[2] = {{1, 0}, {0, 1}};
  D3DXVECTOR2 axes[2];
  // Transformed as normals, so the translation is left out and only the rotated directions remain.
  D3DXVec2TransformNormalArray(axes, sizeof(D3DXVECTOR2), units, sizeof(D3DXVECTOR2), &m, 2);

  const std::vector<Piece> pieces =
      layoutPieces(*source, placement.width, placement.height, modeX, modeY, false, nullptr);
  bool result = false;
  for (const Piece& p : pieces) {
    const D3DXVECTOR2 scaling(p.scaleX, p.scaleY);
    // At 90 degrees with the pivot at (0, 0) and position (10, 20), axes[0] is (0, 1), so a tile
    // with offsetX 64 is placed at (10, 84).
    const D3DXVECTOR2 translation = origin + axes[0] * p.offsetX + axes[1] * p.offsetY;
    // The pivot is already contained in translation, so each piece turns about its own corner;
    // passing the pivot again would apply it twice.
    if (draw2D(texture, &p.source, &scaling, &zero, &angle, &translation, colour)) result = true;
  }
  return result;
}

// Draws nothing and reports false. With this version drawPlaced returns false for any layout,
// while drawInRect still returns true for tiled and scaled ones.
bool BaseSprite::draw2D(IDirect3DTexture9**, const RECT*, const D3DXVECTOR2*, const D3DXVECTOR2*, const float*,
                        const D3DXVECTOR2*, D3DCOLOR) {
  return false;
}

bool BaseSprite::draw3D(IDirect3DTexture9**, const RECT*, const D3DXVECTOR3*, const D3DXQUATERNION*, const D3DXVECTOR3*,
                        const D3DXVECTOR3*, D3DCOLOR) {
  return false;
}

// ------------------------------------------------------------ texture handles

namespace {

// The raw texture and the source of a handle form; false without a texture.
bool resolveHandle(Texture2D** handle, const RECT* source, IDirect3DTexture9**& raw, RECT& own) {
  // Three things can be absent: the handle's address, the handle, and the raw texture inside it.
  // In each case the caller returns false without drawing.
  if (handle == nullptr || *handle == nullptr || (*handle)->getTexture() == nullptr) return false;
  raw = (*handle)->getTexturePtr();
  // The rectangle is copied into the caller's variable, so a null source becomes the texture's own
  // rectangle and the raw overloads get a valid pointer.
  own = source != nullptr ? *source : (*handle)->getRect();
  return true;
}

}  // namespace

bool BaseSprite::drawPlaced(Texture2D** texture, const RECT* source, const SpritePlacement& placement,
                            SpriteDrawMode modeX, SpriteDrawMode modeY, D3DCOLOR colour) {
  IDirect3DTexture9** raw = nullptr;
  RECT rect{};
  // The type of raw selects the IDirect3DTexture9** overload, so this does not call itself. The &&
  // keeps raw from being used when the handle did not resolve.
  return resolveHandle(texture, source, raw, rect) && drawPlaced(raw, &rect, placement, modeX, modeY, colour);
}

bool BaseSprite::drawInRect(Texture2D** texture, const RECT* source, const RECT& destination, SpriteDrawMode modeX,
                            SpriteDrawMode modeY, D3DCOLOR colour) {
  IDirect3DTexture9** raw = nullptr;
  RECT rect{};
  return resolveHandle(texture, source, raw, rect) && drawInRect(raw, &rect, destination, modeX, modeY, colour);
}

bool BaseSprite::drawTexture(Texture2D** texture, const RECT* source, const RECT& destination, SpriteDrawMode modeX,
                             SpriteDrawMode modeY, D3DCOLOR colour) {
  // Needs no default for a null source, because the handle form of drawInRect fills it in through
  // resolveHandle.
  return drawInRect(texture, source, destination, modeX, modeY, colour);
}

// Adds a default source to drawInRect: without one, level 0 of the texture is asked for its size,
// and a failed query draws nothing.
bool BaseSprite::drawTexture(IDirect3DTexture9** texture, const RECT* source, const RECT& destination,
                             SpriteDrawMode modeX, SpriteDrawMode modeY, D3DCOLOR colour) {
  if (!texture || !*texture) return false;
  RECT whole{};
  if (!source) {
    D3DSURFACE_DESC desc{};
    if (FAILED((*texture)->GetLevelDesc(0, &desc))) return false;
    whole = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // whole is declared outside the block because source still points to it in the call below.
    source = &whole;
  }
  return drawInRect(texture, source, destination, modeX, modeY, colour);
}

bool BaseSprite::draw2D(Texture2D** texture, const RECT* source, const D3DXVECTOR2* scaling,
                        const D3DXVECTOR2* rotationCentre, const float* rotation, const D3DXVECTOR2* translation,
                        D3DCOLOR colour) {
  IDirect3DTexture9** raw = nullptr;
  RECT rect{};
  return resolveHandle(texture, source, raw, rect) &&
         draw2D(raw, &rect, scaling, rotationCentre, rotation, translation, colour);
}

bool BaseSprite::draw3D(Texture2D** texture, const RECT* source, const D3DXVECTOR3* scaling,
                        const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation, const D3DXVECTOR3* centre,
                        D3DCOLOR colour) {
  IDirect3DTexture9** raw = nullptr;
  RECT rect{};
  return resolveHandle(texture, source, raw, rect) &&
         draw3D(raw, &rect, scaling, rotation, translation, centre, colour);
}

}  // namespace Trov
