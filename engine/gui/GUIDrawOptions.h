// GUIDrawOptions: how a GUI window draws itself: alpha, modulate colour,
// the fade times of the mark texture, the per-axis draw modes of its
// textures and up to seven 2D textures (normal, pressed, marked, pressed and
// marked, disabled, shape, background).
//
// A DRAWOPTIONS node (of WINDOW_PARAMS or an ANIMATION_GOAL):
//   <DRAWOPTIONS ALPHA="1" ACTIVE_BLEND="0.2" INACTIVE_BLEND="0.4"
//                MODULATE_COLOR="ffffffff" TEX_NORMAL="Knopf" TEX_MARK="KnopfHell">
//     <DRAW_TYPE X="SCALE" Y="SCALE"/>
//     <BACK_DRAW_TYPE X="STRETCH ALIGN_FRONT" Y="STRETCH"/>
//     <TEXTURE_2D_NODE> ...a texture configuration... </TEXTURE_2D_NODE>
//   </DRAWOPTIONS>
// Absent keys keep the record's values.
//
// Ownership: the record holds one reference on every texture it names;
// copying retains them again, replacing or destroying releases them. Textures
// are looked up in the GUI system's texture manager; a name that is not
// found leaves the slot empty (the previous texture released) and is
// reported (GUILoadReport.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/win32.h"

namespace Trov {

class Texture2D;
class XMLNode;

struct GUIDrawOptions {
  double alpha = 1.0;                                   // ALPHA
  float modulate[4] = {1.0f, 1.0f, 1.0f, 1.0f};         // MODULATE_COLOR: r, g, b, a
  double markFadeIn = 0.0;                              // ACTIVE_BLEND, seconds
  double markFadeOut = 0.0;                             // INACTIVE_BLEND, seconds
  std::int32_t drawTypeX = 1, drawTypeY = 1;            // DRAW_TYPE (SpriteDrawMode)
  std::int32_t shapeDrawTypeX = 1, shapeDrawTypeY = 1;  // SHAPE_DRAW_TYPE
  RECT backgroundSourceRect{0, 0, 0, 0};                // part of the background texture
  bool useBackgroundSourceRect = false;
  std::int32_t backDrawTypeX = 4, backDrawTypeY = 4;  // BACK_DRAW_TYPE
  Texture2D* texNormal = nullptr;
  Texture2D* texPress = nullptr;
  Texture2D* texMark = nullptr;
  Texture2D* texPressMark = nullptr;
  Texture2D* texDisable = nullptr;
  Texture2D* texShape = nullptr;
  Texture2D* texBackground = nullptr;

  GUIDrawOptions() = default;
  GUIDrawOptions(const GUIDrawOptions& other);
  GUIDrawOptions& operator=(const GUIDrawOptions& other);
  ~GUIDrawOptions();

  // Retains texture (may be null) into the slot and releases what it held.
  static void setTexture(Texture2D*& slot, Texture2D* texture);
  // Releases every texture.
  void releaseTextures();

  // Reads a DRAWOPTIONS node: the numbers, the draw types, then the
  // textures (loadTextures).
  void load(const XMLNode& node);
  // The child TEXTURE_2D_NODE goes to the texture manager; then each TEX_
  // attribute names a texture that replaces the slot's.
  void loadTextures(const XMLNode& node);

  // The texture slots in the order normal, press, mark, press mark,
  // disable, shape, background.
  static constexpr int kTextureCount = 7;
  Texture2D* const* textureSlot(int index) const;
  Texture2D** textureSlot(int index);
};

// MODULATE_COLOR: 0xAARRGGBB to r, g, b, a in 0 .. 1.
void guiColourFromHex(std::uint32_t argb, float rgba[4]);
// r, g, b, a to a 32-bit ARGB colour: each component 255 when >= 1, 0 when
// <= 0 (or not a number), else the integer part of component x 255 + 0.5.
std::uint32_t guiColourToARGB(const float rgba[4]);

}  // namespace Trov
