// The layer settings a terrain sets on its effect (TerrainLayers), read back
// from an effect compiled on the null device: which textures each kind of
// pass gets, the bump factor and maps, the scales, the blend distances, the
// shadow and the object's mask colour and far distances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/Texture2D.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/terrain/TerrainLayers.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "tests/engine/terrain/TerrainDevice.h"
#include "tests/platform/d3dx9/effect_test_util.h"

using namespace Trov;

namespace {

// The shader adds up the numeric settings so that each of them is used. The textures are only
// declared, because the tests read parameters back and draw nothing. A texture added here also
// belongs in textureNames().
const char* const kTerrainSettings = R"(
float g_Shadow;
float g_Bump;
float4 g_texscale03;
float4 g_texscale47;
float4 g_texscale03_far;
float4 g_texscale47_far;
float4 g_nearfarblend;
float4 g_MaskColor;
float4 g_fardist;
texture g_Textur0;
texture g_Textur1;
texture g_Textur2;
texture g_Textur3;
texture g_Textur4;
texture g_Textur5;
texture g_Textur6;
texture g_Textur7;
texture g_TexturBlend03;
texture g_TexturBlend47;
texture g_BumpTextur0;
texture g_BumpTextur1;
texture g_BumpTextur2;
texture g_BumpTextur3;
float4 settingsPS() : COLOR {
  return g_Shadow + g_Bump + g_texscale03 + g_texscale47 + g_texscale03_far + g_texscale47_far + g_nearfarblend +
         g_MaskColor + g_fardist;
}
technique Render { pass P0 { PixelShader = compile ps_3_0 settingsPS(); } }
)";

// An object with nothing but the common settings.
class LayersObjekt : public BaseObjekt {
 public:
  LayersObjekt() : BaseObjekt(L"Gelaende") {}

 protected:
  // Left empty because the tests use only the object's mask colour and far distances.
  void calcBoundingBox() override {}
};

class TerrainLayersTest : public terraintest::TerrainDevice {
 protected:
  // The base set-up comes first because the effect and the textures are created on its device. The
  // textures' contents do not matter, since the tests compare only pointers.
  void SetUp() override {
    TerrainDevice::SetUp();
    std::string why;
    ASSERT_EQ(fxtest::createEffectFromText(d3d->getDevice(), kTerrainSettings, &effect, &why), D3D_OK) << why;
    for (Texture2D* texture : {&stale, &grass, &rock, &bumpy, &blend[0], &blend[1]}) {
      ASSERT_TRUE(texture->create(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
    }
    // Layers 0 and 7 with textures, the others without; bump map 0 only.
    layers.textures[0] = &grass;
    // Layers 0 and 7 are the two ends of the range, so a loop that starts late or stops early
    // shows up. Layer 3 stays empty for the check that a missing texture is set as null.
    layers.textures[7] = &rock;
    layers.bumpTextures[0] = &bumpy;
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed half-way, so the effect may still be null. It is
    // released before the base class takes down its own set-up.
    if (effect != nullptr) effect->Release();
    TerrainDevice::TearDown();
  }

  // Every texture parameter holds the stale texture.
  void setStale() {
    // The stale texture is a marker. If a parameter still holds it after setOn(), the pass left
    // that parameter alone, while null means that the pass set it to no texture.
    for (const std::string& name : textureNames()) effect->SetTexture(name.c_str(), stale.getBaseTexture());
  }
  IDirect3DBaseTexture9* texture(const std::string& name) {
    IDirect3DBaseTexture9* t = nullptr;
    EXPECT_EQ(effect->GetTexture(name.c_str(), &t), D3D_OK) << name;
    // GetTexture adds a reference for the caller, which is given back at once. The returned
    // pointer serves only for comparison, and the fixture's own textures outlive it.
    if (t != nullptr) t->Release();
    return t;
  }
  float value(const char* name) {
    // Starts at -1, a value no test expects, so a failed read cannot look like a setting of 0.
    float f = -1.0f;
    EXPECT_EQ(effect->GetFloat(name, &f), D3D_OK) << name;
    return f;
  }
  D3DXVECTOR4 vector(const char* name) {
    D3DXVECTOR4 v(-1, -1, -1, -1);
    EXPECT_EQ(effect->GetVector(name, &v), D3D_OK) << name;
    return v;
  }
  // Names the 2 + 8 + 4 = 14 texture parameters of kTerrainSettings. One left out would keep its
  // value from the case before and blur the stale check.
  static std::vector<std::string> textureNames() {
    std::vector<std::string> names = {"g_TexturBlend03", "g_TexturBlend47"};
    for (int i = 0; i < 8; ++i) names.push_back("g_Textur" + std::to_string(i));
    for (int i = 0; i < 4; ++i) names.push_back("g_BumpTextur" + std::to_string(i));
    return names;
  }

  ID3DXEffect* effect = nullptr;
  Texture2D stale, grass, rock, bumpy;
  Texture2D blend[2];
  TerrainLayers layers;
  LayersObjekt object;
};

TEST_F(TerrainLayersTest, EachKindOfPassGetsTheTexturesAndBumpItReads) {
  // The fields colour, bumpPass and bump go into setOn() and the layers, and the last three say
  // what must follow. Layer textures depend on colour alone. Bump maps need a bump pass and a
  // factor other than 0. Outside a bump pass g_Bump is set to 0 even though the layers hold 0.5,
  // as the depth case shows.
  const struct {
    const char* pass;
    bool colour, bumpPass;
    float bump;
    bool layerTextures, bumpMaps;
    float bumpSet;
  } cases[] = {
      {"colour", true, true, 0.5f, true, true, 0.5f},
      {"colour, no bump factor", true, true, 0.0f, true, false, 0.0f},
      {"normals", false, true, 0.5f, false, true, 0.5f},
      {"depth", false, false, 0.5f, false, false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass);
    // The effect keeps its parameters between cases. Without this reset the textures set by the
    // colour cases would still be there in the normals and depth cases.
    setStale();
    layers.bump = c.bump;
    layers.setOn(effect, blend, object, c.colour, c.bumpPass);
    EXPECT_FLOAT_EQ(value("g_Bump"), c.bumpSet);
    if (c.layerTextures) {
      EXPECT_EQ(texture("g_Textur0"), grass.getBaseTexture());
      EXPECT_EQ(texture("g_Textur7"), rock.getBaseTexture());
      EXPECT_EQ(texture("g_Textur3"), nullptr) << "a layer without a texture sets none";
      EXPECT_EQ(texture("g_TexturBlend03"), blend[0].getBaseTexture());
      EXPECT_EQ(texture("g_TexturBlend47"), blend[1].getBaseTexture());
    } else {
      for (const char* name : {"g_Textur0", "g_Textur3", "g_Textur7", "g_TexturBlend03", "g_TexturBlend47"})
        EXPECT_EQ(texture(name), stale.getBaseTexture()) << name;
    }
    if (c.bumpMaps) {
      EXPECT_EQ(texture("g_BumpTextur0"), bumpy.getBaseTexture());
      // In a bump pass an empty map slot is set to null, not skipped, so no map of an earlier
      // terrain stays bound.
      EXPECT_EQ(texture("g_BumpTextur3"), nullptr);
    } else {
      EXPECT_EQ(texture("g_BumpTextur0"), stale.getBaseTexture());
      EXPECT_EQ(texture("g_BumpTextur3"), stale.getBaseTexture());
    }
  }
}

TEST_F(TerrainLayersTest, ScalesBlendShadowAndTheObjectsMaskAndFarDistances) {
  // Sets the near scale of the eight layers to 40 and their far scale to a tenth of it, 4.
  layers.setMeanScale(40.0f);
  // Called after the mean scale, so that layer 2 alone departs from it. Its values land in the
  // third component of g_texscale03 and g_texscale03_far.
  layers.setScale(2, 3.0f, 0.5f);
  layers.setScale(8, 99.0f, 99.0f);  // past the last layer: ignored
  layers.startBlend = 7.0f;
  layers.endBlend = 70.0f;
  layers.shadow = 0.25f;
  object.setMaskColor(D3DXCOLOR(0.1f, 0.2f, 0.3f, 0.4f));

  // Both flags are false, which is the pass with the fewest settings. The scales, blend distances,
  // shadow, mask colour and far distances must reach the effect even there.
  layers.setOn(effect, blend, object, false, false);
  EXPECT_EQ(vector("g_texscale03"), D3DXVECTOR4(40.0f, 40.0f, 3.0f, 40.0f));
  EXPECT_EQ(vector("g_texscale47"), D3DXVECTOR4(40.0f, 40.0f, 40.0f, 40.0f));
  EXPECT_EQ(vector("g_texscale03_far"), D3DXVECTOR4(4.0f, 4.0f, 0.5f, 4.0f));
  EXPECT_EQ(vector("g_texscale47_far"), D3DXVECTOR4(4.0f, 4.0f, 4.0f, 4.0f));
  // Start and end of the blend go into x and y, and the other two components are set to 0.
  EXPECT_EQ(vector("g_nearfarblend"), D3DXVECTOR4(7.0f, 70.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(value("g_Shadow"), 0.25f);
  EXPECT_EQ(vector("g_MaskColor"), D3DXVECTOR4(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(vector("g_fardist"), D3DXVECTOR4(0.0f, 0.0f, BaseObjekt::kNoFarDistance, BaseObjekt::kNoFarDistance))
      << "no fading: nothing is far";

  const float distances[4] = {10.0f, 20.0f, 30.0f, 40.0f};
  object.setFarDistances(true, distances);
  // The effect holds the values of the last setOn(), so a change to the object shows only after
  // another call.
  layers.setOn(effect, blend, object, false, false);
  EXPECT_EQ(vector("g_fardist"), D3DXVECTOR4(10.0f, 20.0f, 30.0f, 40.0f));
}

}  // namespace
