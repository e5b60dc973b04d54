// Water, ice and mirror objects on the null device with the demo effects:
// their keys, their planes, the permutations they pick, their clock and
// their drawing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/PerfTimer.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshManager.h"
#include "engine/objectkinds/WaterObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LookAtCamera.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

// Gives each test a null device, the Water and Ice effects and the mesh "Wasser". Tests build
// their objects with make(), which records them in a list; TearDown releases that list before the
// meshes, effects and device the objects use.
class WaterObjektTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WaterObjekt::registerKinds();
    win32::takeMessageBoxes();
    D3DInterface::getInstance();
    // The scripted adapter offers just this one mode, and the parameters below ask for exactly the
    // same one.
    script.add(D3DFMT_X8R8G8B8, {{1024, 768, 60}});
    params.m_displayMode = devicetest::mode(1024, 768, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    ASSERT_TRUE(d3d->init(params));
    // The device pointer is shared by all effects and must be set before any effect is loaded.
    Effect::setDeviceInterface(d3d.get());
    // The config and mesh paths below are relative, so they resolve only from the data directory
    // of the source tree.
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    // Both cache switches are static and outlive the test; TearDown turns them on again.
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    // The demo's effect pool and its water and ice bundles only.
    XMLNode config;
    ASSERT_TRUE(config.load(L"data\\fx\\fx_config.cfg"));
    XMLNode effects(L"FX_CONFIG");
    for (const XMLNode* child : config.getChildren()) {
      const XMLAttribute* name = child->getAttribute(L"NAME");
      // The null check comes first because a child without NAME has no value to compare.
      const bool surface = name != nullptr && (name->getValue() == L"Water" || name->getValue() == L"Ice");
      // Each chosen child is copied to the heap, because the original belongs to config. The pool
      // is kept whatever its name.
      if (child->getName() == L"EFFECT_POOL" || (child->getName() == L"EFFECT_BUNDLE" && surface))
        effects.addChild(new XMLNode(*child));
    }
    EffectManager::getInstance()->load(effects);
    ASSERT_NE(EffectManager::getInstance()->getEffectBundle(L"Water"), nullptr);
    XMLNode meshes;
    // With 1 as second argument, load parses the given text itself; the call above without it
    // reads a file.
    ASSERT_TRUE(meshes.load(L"<M><MESH NAME=\"Wasser\"><FILE FILENAME=\"data\\meshes\\wasser.x\"/></MESH></M>", 1));
    D3DInterface::getInstance()->getMeshManager()->load(meshes);
    ASSERT_NE(D3DInterface::getInstance()->getMeshManager()->getMesh(L"Wasser"), nullptr);
  }
  void TearDown() override {
    // The clock is static and a test installs a local one, so it is cleared before the next test
    // can update a water object.
    WaterObjekt::setClock(nullptr);
    // The objects go first, while the meshes and effects they use still exist.
    for (BaseObjekt* o : made) o->release();
    D3DInterface::getInstance()->getMeshManager()->releaseAll();
    EffectManager::getInstance()->clear();
    Effect::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
    // The device goes last, after the static pointer to it has been cleared.
    d3d.reset();
  }
  // An object of the factory from an "OBJEKT" node's inner text.
  template <class T>
  T* make(const std::wstring& type, const std::wstring& inner, const std::wstring& effect = L"Water") {
    // The running count gives each object its own name: W0, W1 and so on. All of them use the mesh
    // "Wasser", while the effect bundle can be chosen.
    XMLNode node;
    EXPECT_TRUE(node.load(L"<OBJEKT NAME=\"W" + std::to_wstring(made.size()) + L"\" TYPE=\"" + type +
                              L"\"><BASE_DATA EFFECT=\"" + effect + L"\"/><MESH_DATA NAME=\"Wasser\"/>" + inner +
                              L"</OBJEKT>",
                          1));
    BaseObjekt* object = createObjekt(node, &manager);
    // Recorded before the cast, so an object of an unexpected type is still released although the
    // caller gets null.
    if (object != nullptr) made.push_back(object);
    return dynamic_cast<T*>(object);
  }
  // Compares the four coefficients of ax + by + cz + d = 0. A surface at y = 0.01 facing up is
  // therefore (0, 1, 0, -0.01).
  static void expectPlane(const D3DXPLANE& p, float a, float b, float c, float d) {
    EXPECT_NEAR(p.a, a, 1e-4f);
    EXPECT_NEAR(p.b, b, 1e-4f);
    EXPECT_NEAR(p.c, c, 1e-4f);
    EXPECT_NEAR(p.d, d, 1e-4f);
  }

  testsupport::CwdGuard cwd;
  Window window;
  // Holds the address of window, so window has to be declared before it.
  D3DInitParams params{&window};
  // Declared before d3d, which is built with a pointer to it; members are destroyed in reverse, so
  // the script outlives the device.
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  ObjektManager manager;
  testsupport::LookAtCamera camera{L"cam", D3DXVECTOR3(0, 2, -6), D3DXVECTOR3(0, 0, 0)};
  // Owns one reference to each object, clones included, until TearDown.
  std::vector<BaseObjekt*> made;
};

TEST_F(WaterObjektTest, KeysDefaultsAndOverrides) {
  WaterObjekt* plain = make<WaterObjekt>(L"WATER", L"");
  ASSERT_NE(plain, nullptr);
  EXPECT_FLOAT_EQ(plain->getFresnelFactor(), 1.33f);
  EXPECT_EQ(plain->getWaterColor(), D3DXCOLOR(0.6f, 0.72f, 1.0f, 1.0f));
  EXPECT_EQ(plain->getFogColor(), D3DXCOLOR(0.71f, 0.75f, 0.85f, 0.25f));
  EXPECT_FLOAT_EQ(plain->getMaxRefractDepth(), 200.0f);
  EXPECT_FLOAT_EQ(plain->getWaveTiling()[1], 10.0f);
  // The planes lie 0.01 above the local XZ plane, facing up and down.
  expectPlane(plain->getPlane(), 0, 1, 0, -0.01f);
  // The clip plane is the same plane with all four signs turned, so it keeps the opposite side.
  expectPlane(plain->getClipPlane(), 0, -1, 0, 0.01f);

  WaterObjekt* coloured =
      make<WaterObjekt>(L"WATER",
                        L"<WATER_DATA WATER_COLOR=\"80FF0000\" FOG_COLOR_FLOAT=\"0.5\" WATER_SPEED=\"1 2 3\" "
                        L"MAX_REFRACT_DEPTH=\"7\" FRESNEL_FAKTOR=\"2\"/>");
  ASSERT_NE(coloured, nullptr);
  EXPECT_NEAR(coloured->getWaterColor().r, 1.0f, 1e-6f);
  EXPECT_NEAR(coloured->getWaterColor().g, 0.0f, 1e-6f);
  // The hex colour starts with alpha: 80 is 128, and 128 / 255 is about 0.502.
  EXPECT_NEAR(coloured->getWaterColor().a, 0.502f, 1e-3f);
  EXPECT_EQ(coloured->getFogColor(), D3DXCOLOR(0.5f, 0.75f, 0.85f, 0.25f));  // only r given
  EXPECT_FLOAT_EQ(coloured->getWaterSpeed()[1], 2.0f);                       // a third value is ignored
  EXPECT_FLOAT_EQ(coloured->getMaxRefractDepth(), 7.0f);
  EXPECT_FLOAT_EQ(coloured->getFresnelFactor(), 2.0f);
  // The hex colour is applied first and the float list over it, value by value. "0 1" replaces red
  // and green, while alpha stays at the 0.502 from the hex colour.
  WaterObjekt* both = make<WaterObjekt>(L"WATER", L"<WATER_DATA WATER_COLOR=\"80FF0000\" WATER_COLOR_FLOAT=\"0 1\"/>");
  ASSERT_NE(both, nullptr);
  EXPECT_NEAR(both->getWaterColor().r, 0.0f, 1e-6f);  // the float list wins
  EXPECT_NEAR(both->getWaterColor().g, 1.0f, 1e-6f);
  EXPECT_NEAR(both->getWaterColor().a, 0.502f, 1e-3f);

  // Ice reads WATER_DATA as well as ICE_DATA. Where both give a key, ICE_DATA wins, so the depth
  // is 3 and not 7.
  IceObjekt* ice = make<IceObjekt>(L"ICE",
                                   L"<WATER_DATA MAX_REFRACT_DEPTH=\"7\"/><ICE_DATA MAX_REFRACT_DEPTH=\"3\" "
                                   L"LERPS=\"0.1 0.2\" SURFACE_TEXTURE=\"NoSuchTexture\"/>",
                                   L"Ice");
  ASSERT_NE(ice, nullptr);
  EXPECT_FLOAT_EQ(ice->getMaxRefractDepth(), 3.0f);
  EXPECT_FLOAT_EQ(ice->getLerps()[1], 0.2f);
  // Only two LERPS were given, so the third keeps its default.
  EXPECT_FLOAT_EQ(ice->getLerps()[2], 0.25f);
  EXPECT_EQ(ice->getSurfaceTexture(), nullptr);
}

TEST_F(WaterObjektTest, PlanesFollowTheWaveMarginAndEveryTransformChange) {
  // The margin is the larger of the two wave heights, in whichever order they stand: 2 plus the
  // fixed 0.01 gives 2.01.
  for (const wchar_t* heights : {L"0.5 2", L"2 0.5"}) {
    WaterObjekt* w = make<WaterObjekt>(L"WATER", std::wstring(L"<WATER_DATA WAVE_HEIGHT=\"") + heights + L"\"/>");
    ASSERT_NE(w, nullptr);
    expectPlane(w->getPlane(), 0, 1, 0, -2.01f);
    expectPlane(w->getClipPlane(), 0, -1, 0, 2.01f);
  }
  WaterObjekt* w = make<WaterObjekt>(L"WATER", L"");
  ASSERT_NE(w, nullptr);
  w->setPosition(D3DXVECTOR3(3, 5, 1));
  // The plane moves up with the object: y = 5 plus 0.01. The sideways shift does not change a
  // horizontal plane.
  expectPlane(w->getPlane(), 0, 1, 0, -5.01f);
  // Turned upright (local +Y to world -Z) at z = 9: the plane faces -Z.
  w->setPosition(D3DXVECTOR3(0, 0, 9));
  w->setRotationYawPitchRoll(D3DXVECTOR3(0, -90, 0));
  // The 0.01 lift now points to -Z, so the surface lies at z = 9 - 0.01 = 8.99, and -z + 8.99 = 0
  // describes it.
  expectPlane(w->getPlane(), 0, 0, -1, 8.99f);
  expectPlane(w->getClipPlane(), 0, 0, 1, -8.99f);
  // A copy keeps the values and follows its own transform.
  BaseObjekt* copy = w->clone();
  // Handed to the fixture at once, so the clone is released even if an assertion below ends the
  // test.
  made.push_back(copy);
  auto* water = dynamic_cast<WaterObjekt*>(copy);
  ASSERT_NE(water, nullptr);
  expectPlane(water->getPlane(), 0, 0, -1, 8.99f);
  // Turning the copy back lays its plane flat again; the original's plane must not move with it.
  copy->setRotationYawPitchRoll(D3DXVECTOR3(0, 0, 0));
  expectPlane(water->getPlane(), 0, 1, 0, -0.01f);
  expectPlane(w->getPlane(), 0, 0, -1, 8.99f);
}

TEST_F(WaterObjektTest, SurfacesPickTheirPermutationsForThePlainPassKind) {
  WaterObjekt* water = make<WaterObjekt>(L"WATER", L"");
  IceObjekt* ice = make<IceObjekt>(L"ICE", L"", L"Ice");
  ReflektionObjekt* mirror = make<ReflektionObjekt>(L"REFLECTION", L"");
  ASSERT_TRUE(water && ice && mirror);
  // For pass kind 0 the qualities 1 to 3 pick a surface permutation, while 0 and 4 fall back to
  // "Render". Water and ice have a separate HIGH version from quality 2 on; the mirror uses the
  // same one for 1 to 3. In the other kinds listed, all three surfaces expect the same name.
  const struct {
    unsigned kind;
    int quality;
    const wchar_t* water;
    const wchar_t* mirror;
  } cases[] = {
      {0, 0, L"Render", L"Render"},
      {0, 1, L"RenderWater", L"RenderReflection"},
      {0, 2, L"RenderWaterHIGH", L"RenderReflection"},
      {0, 3, L"RenderWaterHIGH", L"RenderReflection"},
      {0, 4, L"Render", L"Render"},
      {1, 2, L"RenderDepth", L"RenderDepth"},
      {3, 0, L"RenderWaterDepth", L"RenderWaterDepth"},
      {4, 2, L"RenderShadowMED", L"RenderShadowMED"},
      {7, 1, L"RenderMask", L"RenderMask"},
  };
  for (const auto& c : cases) {
    // The casts give the list one common element type, so the calls go through the base class as
    // they do for water.
    for (WaterObjekt* o : {water, static_cast<WaterObjekt*>(ice), static_cast<WaterObjekt*>(mirror)}) {
      o->setRenderTechnique(c.kind, c.quality);
      const std::wstring expected = o == mirror ? c.mirror : c.water;
      // Checked before the comparison, because a missing permutation could make both sides null
      // and let them pass as equal.
      ASSERT_NE(o->getEffect(), nullptr) << c.kind << " " << c.quality;
      // The names are looked up in the object's own bundle, so ice resolves "RenderWater" among
      // the Ice effects.
      EXPECT_EQ(o->getEffect(), o->getEffectBundle()->getPermutationEffect(expected))
          << o->getName() << " " << c.kind << " " << c.quality;
    }
  }
  // Every surface is a water surface for the passes; only the mirror is a
  // mirror.
  EXPECT_NE(dynamic_cast<WaterSurface*>(static_cast<BaseObjekt*>(mirror)), nullptr);
  EXPECT_NE(dynamic_cast<MirrorSurface*>(static_cast<BaseObjekt*>(mirror)), nullptr);
  EXPECT_EQ(dynamic_cast<MirrorSurface*>(static_cast<BaseObjekt*>(water)), nullptr);
}

TEST_F(WaterObjektTest, TimeRunsOnTheGameClockAndStandsWhilePaused) {
  WaterObjekt* w = make<WaterObjekt>(L"WATER", L"");
  ASSERT_NE(w, nullptr);
  PerfTimer clock(false);
  // The clock is set for the whole class, not for this one object.
  WaterObjekt::setClock(&clock);
  clock.setPausedAll(true);
  // Real time has to pass during the pause, otherwise a zero result would prove nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The clock is updated before the object, which takes its step from the clock's latest game
  // delta.
  clock.update();
  w->update(camera, false);
  EXPECT_EQ(w->getElapsedTime(), 0.0);
  clock.setPausedAll(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  clock.update();
  w->update(camera, false);
  EXPECT_GT(w->getElapsedTime(), 0.0);
  // The paused update added nothing, so the total equals the single delta of the second update
  // exactly.
  EXPECT_DOUBLE_EQ(w->getElapsedTime(), clock.getGameDelta());
}

TEST_F(WaterObjektTest, DrawsEveryAttributeRangeWithItsParametersAndNothingWithoutAnEffect) {
  WaterObjekt* w = make<WaterObjekt>(L"WATER", L"<WATER_DATA WAVE_TILING=\"3 4\"/>");
  IceObjekt* ice = make<IceObjekt>(L"ICE", L"<ICE_DATA SURFACE_TEXTURE=\"NoSuchTexture\"/>", L"Ice");
  ASSERT_TRUE(w && ice);
  const Mesh* mesh = D3DInterface::getInstance()->getMeshManager()->getMesh(L"Wasser");
  IDirect3DDevice9* device = d3d->getDevice();
  for (WaterObjekt* o : {w, static_cast<WaterObjekt*>(ice)}) {
    // The technique has to be chosen before getEffect, since it decides which permutation that
    // returns.
    o->setRenderTechnique(0, 1);
    ID3DXEffect* effect = o->getEffect()->getD3DXEffect();
    ASSERT_NE(effect, nullptr);
    // Emptied for each object, so the count below holds its draws alone.
    d3d9::clearNullDrawLog(device);
    UINT passes = 0;
    // render() issues its draws inside an effect pass that the caller has opened, so Begin and
    // BeginPass come first and are closed in reverse order.
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    o->render(camera);
    effect->EndPass();
    effect->End();
    std::size_t draws = 0;
    // The comparison adds 1 for an indexed draw and 0 for other log entries.
    for (const auto& r : *d3d9::nullDrawLog(device)) draws += r.kind == d3d9::DrawKind::IndexedPrimitive;
    // The mesh is drawn one attribute range at a time, so the draws must match the entries in its
    // attribute table.
    EXPECT_EQ(draws, mesh->m_attributeTable.size()) << o->getName();
  }
  // Starts at zero, so a parameter that is missing or was never set fails the check instead of
  // passing by chance.
  float tiling[2] = {0, 0};
  ID3DXEffect* effect = w->getEffect()->getD3DXEffect();
  // Reads the value back from the effect, which shows that render() passed on WAVE_TILING. The ice
  // drawn in between uses another bundle and does not overwrite it.
  effect->GetValue(effect->GetParameterByName(nullptr, "g_tiling_wave"), tiling, sizeof(tiling));
  EXPECT_FLOAT_EQ(tiling[1], 4.0f);

  // An unknown bundle does not stop the object from being created; it merely has no effect, and
  // choosing a technique leaves it that way.
  WaterObjekt* bare = make<WaterObjekt>(L"WATER", L"", L"NoSuchBundle");
  ASSERT_NE(bare, nullptr);
  bare->setRenderTechnique(0, 1);
  EXPECT_EQ(bare->getEffect(), nullptr);
  d3d9::clearNullDrawLog(device);
  bare->render(camera);
  // The whole log must be empty, not just free of indexed draws.
  EXPECT_TRUE(d3d9::nullDrawLog(device)->empty());
}

}  // namespace
