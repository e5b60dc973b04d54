// TerrainLayers: the eight texture layers of a terrain and the settings its
// effect draws them with, held and set alike by the height-map and the
// clipmap terrain.
//
// Each layer has a texture ("TEX_TERRAIN0" .. "TEX_TERRAIN7" of the object's
// "TEXTURES") and a texture scale near the camera and far from it (by default
// the terrain's mean x-z scale near and a tenth of it far); the first four
// layers may have a bump map ("TEX_BUMP0" .. "TEX_BUMP3"). The near and far
// scales blend between startBlend and endBlend. The layers' weights are the
// channels of two blend textures, which the terrain keeps (layers 0-3 and
// 4-7).
//
// setOn hands all of it to the effect, by name:
//   "g_Shadow", "g_MaskColor", "g_fardist", "g_nearfarblend" (startBlend,
//   endBlend, 0, 0), "g_texscale03", "g_texscale47", "g_texscale03_far",
//   "g_texscale47_far" always;
//   "g_Textur0" .. "g_Textur7", "g_TexturBlend03", "g_TexturBlend47" in a
//   pass that draws the colours;
//   "g_Bump": the bump factor in a pass that reads the bump maps, else 0;
//   "g_BumpTextur0" .. "g_BumpTextur3" there while the factor is not 0.
// An effect without one of them goes without it; a layer without a texture
// sets none.
//
// The textures are the texture manager's: not owned. Main thread only.
#pragma once

#include "engine/graphics/Texture2D.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

class BaseObjekt;
class XMLNode;

struct TerrainLayers {
  static constexpr unsigned kCount = 8;
  static constexpr unsigned kBumpCount = 4;

  Texture2D* textures[kCount] = {};
  Texture2D* bumpTextures[kCount] = {};  // the first kBumpCount are read
  float nearTexScale[kCount] = {};
  float farTexScale[kCount] = {};
  float startBlend = 5.0f;
  float endBlend = 20.0f;
  float shadow = 0.0f;  // 1 - "SHADOW_RECEIVE"
  float bump = 0.0f;    // "BUMP"

  // Every layer's scales from the terrain's mean x-z scale.
  void setMeanScale(float meanScale);
  // Layer's near and far scale; a layer past the last is ignored.
  void setScale(unsigned layer, float nearScale, float farScale);
  // The textures named in a "TEXTURES" node, found in the texture manager of
  // the textures' device; a name not found there leaves the layer without.
  void readTextures(const XMLNode& node);
  // The settings on effect (not null) for object (its mask colour and far
  // distances) with the blend textures blend[0] and blend[1]; colourPass and
  // bumpPass: whether the pass draws the colours and reads the bump maps.
  void setOn(ID3DXEffect* effect, Texture2D blend[2], const BaseObjekt& object, bool colourPass, bool bumpPass) const;
};

}  // namespace Trov
