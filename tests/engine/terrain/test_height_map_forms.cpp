// The form of the terrain effect a height map draws with: the cheapest of
// the "Terrain" bundle's smaller forms that reads every layer texture and
// bump map it uses, in every pass kind, or the general one where the bundle
// has none that covers it; on the null device with the demo's effects. Each
// pass sets its camera's matrices and the layers on the form it draws with.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/Camera.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "tests/engine/terrain/TerrainDevice.h"
#include "tests/support/LookAtCamera.h"
#include "tests/support/TempDir.h"

using namespace Trov;

namespace {

class HeightMapFormsTest : public terraintest::TerrainDevice {
 protected:
  void SetUp() override {
    TerrainDevice::SetUp();
    Effect::setDeviceInterface(d3d.get());
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    // The demo's pool and terrain bundle, and the terrain bundle as it was
    // before it listed smaller forms ("Render" only).
    XMLNode config;
    ASSERT_TRUE(config.load(L"data\\fx\\fx_config.cfg"));
    XMLNode effects(L"FX_CONFIG");
    for (const XMLNode* child : config.getChildren()) {
      const XMLAttribute* name = child->getAttribute(L"NAME");
      if (child->getName() == L"EFFECT_POOL") effects.addChild(new XMLNode(*child));
      if (child->getName() != L"EFFECT_BUNDLE" || name == nullptr || name->getValue() != L"Terrain") continue;
      effects.addChild(new XMLNode(*child));
      auto* general = new XMLNode(*child);
      general->getAttribute(L"NAME")->setValue(L"TerrainAllgemein");
      for (int k = general->getChildCount(L"PERMUTATION") - 1; k >= 0; --k) {
        XMLNode* permutation = general->getChild(L"PERMUTATION", k);
        if (permutation->getAttribute(L"NAME")->getValue() != L"Render") general->removeChild(permutation);
      }
      effects.addChild(general);
    }
    EffectManager::getInstance()->load(effects);
    bundle = EffectManager::getInstance()->getEffectBundle(L"Terrain");
    generalOnly = EffectManager::getInstance()->getEffectBundle(L"TerrainAllgemein");
    ASSERT_NE(bundle, nullptr);
    ASSERT_NE(generalOnly, nullptr);
    ASSERT_EQ(generalOnly->getPermutations().size(), 1u);

    auto* texture = new Texture2D;
    ASSERT_TRUE(texture->create(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
    texture->setName(L"gras");
    ASSERT_TRUE(d3d->getTextureManager()->add(texture, true));
  }
  void TearDown() override {
    EffectManager::getInstance()->clear();
    Effect::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
    TerrainDevice::TearDown();
  }

  // A small terrain drawn with the effect bundle, its "TEXTURES" attributes
  // and "HEIGHTMAP_DATA" attributes.
  std::unique_ptr<HeightMapObjekt, void (*)(HeightMapObjekt*)> make(const std::wstring& effect,
                                                                    const std::wstring& textures,
                                                                    const std::wstring& data) {
    XMLNode node;
    EXPECT_TRUE(node.load(L"<OBJEKT NAME=\"Gelaende\" TYPE=\"HEIGHTMAP\"><BASE_DATA EFFECT=\"" + effect +
                              L"\"/><TEXTURES " + textures + L"/><HEIGHTMAP_DATA SIZE=\"8\" " + data + L"/></OBJEKT>",
                          1))
        << "bad test text";
    return {new HeightMapObjekt(node, nullptr), [](HeightMapObjekt* o) { o->release(); }};
  }

  // The pass kinds the terrain's effect serves (0 plain, 1 depth, 4 sun
  // shadow, 9 deferred, 2 linear depth) each give the effect of the
  // permutation named.
  void expectDrawnWith(HeightMapObjekt& terrain, const EffectBundle& from, const std::wstring& permutation) {
    const Effect* expected = from.getPermutationEffect(permutation);
    ASSERT_NE(expected, nullptr) << "no permutation " << std::string(permutation.begin(), permutation.end());
    for (const unsigned kind : {0u, 1u, 4u, 9u, 2u, 0u}) {
      terrain.setRenderTechnique(kind, 2);
      EXPECT_EQ(terrain.getEffect(), expected)
          << "pass kind " << kind << ": "
          << (terrain.getEffect()
                  ? std::string(terrain.getEffect()->getName().begin(), terrain.getEffect()->getName().end())
                  : std::string("none"));
    }
  }

  testsupport::CwdGuard cwd;
  LogSilence quiet;
  EffectBundle* bundle = nullptr;
  EffectBundle* generalOnly = nullptr;
};

TEST_F(HeightMapFormsTest, TheTerrainDrawsWithTheCheapestFormThatReadsWhatItUses) {
  const struct {
    const wchar_t* textures;
    const wchar_t* data;
    unsigned layers, bumpMaps;
    const wchar_t* permutation;
  } cases[] = {
      // The race track's ground: one layer, no bump.
      {L"TEX_TERRAIN0=\"gras\"", L"", 1, 0, L"RenderLayers1"},
      // A layer named but not found is unset (it reads black): none in use.
      {L"TEX_TERRAIN2=\"fehlt\"", L"", 0, 0, L"RenderLayers1"},
      // The menu world's ground: four layers and the first bump map.
      {L"TEX_TERRAIN0=\"gras\" TEX_TERRAIN3=\"gras\" TEX_BUMP0=\"gras\"", L"BUMP=\"0.5\"", 4, 1, L"RenderLayers4Bump1"},
      // Without a bump factor the bump maps are not read; the bundle has no
      // four-layer form without them, the one with them draws the same.
      {L"TEX_TERRAIN0=\"gras\" TEX_TERRAIN3=\"gras\" TEX_BUMP0=\"gras\"", L"", 4, 0, L"RenderLayers4Bump1"},
      // A bump factor without a bump map still tilts the normals (unset
      // maps read black).
      {L"TEX_TERRAIN0=\"gras\"", L"BUMP=\"0.5\"", 1, 1, L"RenderLayers4Bump1"},
      // More than the smaller forms read: the general one.
      {L"TEX_TERRAIN0=\"gras\" TEX_BUMP2=\"gras\"", L"BUMP=\"0.5\"", 1, 3, L"Render"},
      {L"TEX_TERRAIN4=\"gras\"", L"", 5, 0, L"Render"},
      {L"TEX_TERRAIN0=\"gras\" TEX_TERRAIN7=\"gras\"", L"BUMP=\"0.5\"", 8, 1, L"Render"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::wstring(c.textures) << L" " << c.data);
    auto terrain = make(L"Terrain", c.textures, c.data);
    EXPECT_EQ(terrain->getLayersInUse(), c.layers);
    EXPECT_EQ(terrain->getBumpMapsInUse(), c.bumpMaps);
    expectDrawnWith(*terrain, *bundle, c.permutation);
  }
  // The forms are chosen by the object: the bundle's own choice, which
  // other objects of it draw with, stays with the pass permutations.
  EXPECT_EQ(bundle->getEffect(), bundle->getPermutationEffect(L"Render"));
}

TEST_F(HeightMapFormsTest, ABundleWithoutSmallerFormsDrawsWithTheGeneralOne) {
  auto terrain = make(L"TerrainAllgemein", L"TEX_TERRAIN0=\"gras\"", L"");
  expectDrawnWith(*terrain, *generalOnly, L"Render");
  // Handed another bundle, the terrain chooses again.
  terrain->setEffectBundle(bundle);
  expectDrawnWith(*terrain, *bundle, L"RenderLayers1");
  terrain->setEffectBundle(generalOnly);
  expectDrawnWith(*terrain, *generalOnly, L"Render");
}

// Whatever was drawn before it in the pool's effects (the sun's shadow map
// leaves the sun's view in the shared "g_View"), each pass of the terrain
// draws with its own camera's view, which its shadow lookup reads, and with
// its layers.
TEST_F(HeightMapFormsTest, EachPassDrawsWithItsCamerasViewAndItsLayers) {
  auto terrain = make(L"Terrain", L"TEX_TERRAIN0=\"gras\" TEX_BUMP0=\"gras\"", L"BUMP=\"0.5\"");
  terrain->postInit(0);
  Texture2D* grass = d3d->getTextureManager()->getTexture2D(L"gras");
  ASSERT_NE(grass, nullptr);
  // Looks down at the terrain from the side.
  testsupport::LookAtCamera camera(L"seitlich", D3DXVECTOR3(40, 30, -60), D3DXVECTOR3(0, 0, 0));
  camera.setNearFar(1.0, 1000.0);
  D3DXMATRIX sunView, viewProjection;
  D3DXMatrixRotationX(&sunView, 1.2f);
  D3DXMatrixMultiply(&viewProjection, &camera.getViewMatrix(), &camera.getProjectionMatrix());
  for (const unsigned kind : {0u, 4u, 1u, 9u}) {
    SCOPED_TRACE(testing::Message() << "pass kind " << kind);
    terrain->setRenderTechnique(kind, 2);
    ASSERT_NE(terrain->getEffect(), nullptr);
    ID3DXEffect* fx = terrain->getEffect()->getD3DXEffect();
    ASSERT_EQ(fx->SetMatrix("g_View", &sunView), D3D_OK);
    terrain->calcCameraParams(camera, nullptr);
    terrain->render(camera);
    D3DXMATRIX view, wvp;
    ASSERT_EQ(fx->GetMatrix("g_View", &view), D3D_OK);
    ASSERT_EQ(fx->GetMatrix("g_WorldViewProjection", &wvp), D3D_OK);
    EXPECT_EQ(std::memcmp(&view, &camera.getViewMatrix(), sizeof view), 0);
    EXPECT_EQ(std::memcmp(&wvp, &viewProjection, sizeof wvp), 0);
    IDirect3DBaseTexture9* layer = nullptr;
    ASSERT_EQ(fx->GetTexture("g_Textur0", &layer), D3D_OK);
    EXPECT_EQ(layer, grass->getBaseTexture());
    if (layer != nullptr) layer->Release();
    float bump = 0.0f;
    ASSERT_EQ(fx->GetFloat("g_Bump", &bump), D3D_OK);
    EXPECT_FLOAT_EQ(bump, 0.5f);
  }
}

}  // namespace
