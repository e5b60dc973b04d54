/*
 * Holds the texture layers of a terrain and hands them to a D3DX effect. Scales and textures are
 * set up beforehand, and setOn then copies them into the effect's parameters together with values
 * from the drawn object. The two pass flags decide which textures are bound, while the scalar and
 * vector parameters are written on every call.
 */
#include "engine/terrain/TerrainLayers.h"

#include <string>

#include "engine/core/XMLNode.h"
#include "engine/graphics/TextureLookup.h"
#include "engine/objects/BaseObjekt.h"

namespace Trov {

namespace {

// The index is the layer number, so a larger kCount needs more names here; missing entries would
// be null.
const char* const kLayerTextureNames[TerrainLayers::kCount] = {"g_Textur0", "g_Textur1", "g_Textur2", "g_Textur3",
                                                               "g_Textur4", "g_Textur5", "g_Textur6", "g_Textur7"};
const char* const kBumpTextureNames[TerrainLayers::kBumpCount] = {"g_BumpTextur0", "g_BumpTextur1", "g_BumpTextur2",
                                                                  "g_BumpTextur3"};

}  // namespace

// The far scale is a tenth of the near one: 20 gives 2. This overwrites every layer, so individual
// setScale calls must follow it.
void TerrainLayers::setMeanScale(float meanScale) {
  for (unsigned i = 0; i < kCount; ++i) {
    nearTexScale[i] = meanScale;
    farTexScale[i] = 0.1f * meanScale;
  }
}

void TerrainLayers::setScale(unsigned layer, float nearScale, float farScale) {
  if (layer >= kCount) return;
  nearTexScale[layer] = nearScale;
  farTexScale[layer] = farScale;
}

// Keys are numbered from 0, such as TEX_TERRAIN0 and TEX_BUMP0. A layer whose key is missing keeps
// its present texture.
void TerrainLayers::readTextures(const XMLNode& node) {
  for (unsigned i = 0; i < kCount; ++i) {
    if (const XMLAttribute* a = node.getAttribute(L"TEX_TERRAIN" + std::to_wstring(i)))
      textures[i] = lookupDeviceTexture(a->getValue());
  }
  for (unsigned i = 0; i < kBumpCount; ++i) {
    if (const XMLAttribute* a = node.getAttribute(L"TEX_BUMP" + std::to_wstring(i)))
      bumpTextures[i] = lookupDeviceTexture(a->getValue());
  }
}

// Blend must point to two textures when colourPass is set. CommitChanges is not called here, so
// inside an active effect pass the caller has to do it before drawing.
void TerrainLayers::setOn(ID3DXEffect* effect, Texture2D blend[2], const BaseObjekt& object, bool colourPass,
                          bool bumpPass) const {
  effect->SetFloat("g_Shadow", shadow);
  // Eight scales travel as two vectors of four: layer 5 ends up in the y component of near47.
  const D3DXVECTOR4 near03(nearTexScale[0], nearTexScale[1], nearTexScale[2], nearTexScale[3]);
  const D3DXVECTOR4 near47(nearTexScale[4], nearTexScale[5], nearTexScale[6], nearTexScale[7]);
  const D3DXVECTOR4 far03(farTexScale[0], farTexScale[1], farTexScale[2], farTexScale[3]);
  const D3DXVECTOR4 far47(farTexScale[4], farTexScale[5], farTexScale[6], farTexScale[7]);
  effect->SetVector("g_texscale03", &near03);
  effect->SetVector("g_texscale47", &near47);
  effect->SetVector("g_texscale03_far", &far03);
  effect->SetVector("g_texscale47_far", &far47);
  const D3DXCOLOR& colour = object.getMaskColor();
  const D3DXVECTOR4 mask(colour.r, colour.g, colour.b, colour.a);
  effect->SetVector("g_MaskColor", &mask);
  const D3DXVECTOR4 farDistances = object.getFarDistanceParam();
  effect->SetVector("g_fardist", &farDistances);
  const D3DXVECTOR4 nearFarBlend(startBlend, endBlend, 0.0f, 0.0f);
  effect->SetVector("g_nearfarblend", &nearFarBlend);
  // Other passes leave these texture parameters at whatever the effect last held.
  if (colourPass) {
    for (unsigned i = 0; i < kCount; ++i) effect->SetTexture(kLayerTextureNames[i], d3dTexture(textures[i]));
    effect->SetTexture("g_TexturBlend03", blend[0].getBaseTexture());
    effect->SetTexture("g_TexturBlend47", blend[1].getBaseTexture());
  }
  // Written even without bump mapping, so that a strength from an earlier pass does not linger in
  // the effect.
  effect->SetFloat("g_Bump", bumpPass ? bump : 0.0f);
  if (bumpPass && bump != 0.0f) {
    for (unsigned i = 0; i < kBumpCount; ++i) effect->SetTexture(kBumpTextureNames[i], d3dTexture(bumpTextures[i]));
  }
}

}  // namespace Trov
