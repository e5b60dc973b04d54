// Objects choose the permutation of their effect bundle for each pass kind,
// and a pass draws the demo mesh effect with the technique of its kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/render/EffectTextureBindings.h"
#include "engine/render/RenderPass.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

// Loads the source tree's effect files on the null device and checks how an object's effect
// follows from pass kind and quality, and how textures handed to effects are taken back. The
// fixture works in a temporary copy of the files and loads the bundles through a manager that a
// global also points to, for the pool lookup. One test switches an object through kinds and then
// draws it with passes; the other destroys the manager midway to see the texture record empty
// itself.
class TestManager : public EffectManager {
 public:
  TestManager() = default;
};

TestManager* g_manager = nullptr;
// Takes no manager argument, so it goes through g_manager, which SetUp therefore sets before
// load(); without a manager or a matching pool it answers null.
ID3DXEffectPool* lookupPool(const std::wstring& name) {
  EffectPool* p = g_manager ? g_manager->getEffectPool(name) : nullptr;
  return p ? p->getPool() : nullptr;
}

class TechniqueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    // The configuration is loaded by a relative path, so this directory has to be current first.
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directories(dir.path() / "data" / "fx");
    std::filesystem::copy(std::filesystem::path(TOLVO_SOURCE_DIR) / "data" / "data" / "fx", dir.path() / "data" / "fx",
                          std::filesystem::copy_options::recursive);
    ASSERT_TRUE(device.start(320, 240));
    Effect::setDeviceInterface(&device);
    manager = std::make_unique<TestManager>();
    g_manager = manager.get();
    Effect::setPoolLookup(&lookupPool);
    XMLNode section;
    ASSERT_TRUE(section.load(L"data\\fx\\fx_config.cfg"));
    manager->load(section);
    bundle = manager->getEffectBundle(L"Mesh");
    ASSERT_NE(bundle, nullptr);
  }
  // The manager goes while the device interface is still set; only then are the global pointers
  // cleared. The reset does nothing when a test has already dropped the manager. The working
  // directory is restored before the members, dir among them, are destroyed.
  void TearDown() override {
    manager.reset();
    g_manager = nullptr;
    Effect::setPoolLookup(nullptr);
    Effect::setDeviceInterface(nullptr);
    std::filesystem::current_path(previous);
  }

  testsupport::TempDir dir;
  std::filesystem::path previous;
  rendertest::TestDevice device{false};
  std::unique_ptr<TestManager> manager;
  EffectBundle* bundle = nullptr;
};

// Draws nothing; exposes the base class's choice of effect.
class PlainObjekt : public scenetest::BoxObjekt {
 public:
  using BoxObjekt::BoxObjekt;
  // BoxObjekt answers with the effect set by hand; the base class's answer follows
  // setRenderTechnique.
  Effect* getEffect() const override { return BaseObjekt::getEffect(); }
  // Notes the technique current at the moment the pass calls, which shows what the pass selected
  // on the effect.
  void render(Camera&) override {
    D3DXTECHNIQUE_DESC desc{};
    ID3DXEffect* fx = getEffect()->getD3DXEffect();
    fx->GetTechniqueDesc(fx->GetCurrentTechnique(), &desc);
    techniques.push_back(desc.Name);
  }
  std::vector<std::string> techniques;
};

TEST_F(TechniqueTest, ObjectsPickTheirPermutationAndPassesTheirTechnique) {
  PlainObjekt object(L"Box", D3DXVECTOR3(0, 0, 0));
  object.setRenderTechnique(0, 0);  // no bundle: nothing
  EXPECT_EQ(object.getEffect(), nullptr);
  object.setEffectBundle(bundle);
  const struct {
    unsigned kind;
    int quality;
    const wchar_t* permutation;
  } cases[] = {{0, 0, L"Render"}, {1, 0, L"RenderDepth"},     {4, 2, L"RenderShadowMED"},
               {4, 7, L"Render"}, {11, 0, L"RenderDistance"}, {9, 0, L"Render_Deferred_3Rts"}};
  // Quality matters for kind 4: 2 gives RenderShadowMED, while 7 ends at the plain Render.
  for (const auto& c : cases) {
    object.setRenderTechnique(c.kind, c.quality);
    EXPECT_EQ(object.getEffect(), bundle->getPermutationEffect(c.permutation)) << c.kind;
  }
  // The last case left Render_Deferred_3Rts chosen, so a fallback to Render would show here.
  Effect* before = object.getEffect();
  object.setRenderTechnique(12, 0);  // beyond the kinds: unchanged
  EXPECT_EQ(object.getEffect(), before);

  SceneGraph graph;
  std::vector<BaseObjekt*> list{&object};
  auto camera = rendertest::makeCamera();
  for (int technique : {T_DEPTH, T_SHADOW}) {
    RenderPass pass(L"P", technique, 3, nullptr, &device);
    pass.setScenegraph(&graph);
    pass.addRef();
    pass.setRenderParams(RenderParams(&list, nullptr, false, false, true));
    pass.render(*camera);
    pass.release();
  }
  EXPECT_EQ(object.techniques, std::vector<std::string>({"Depth", "Shadow"}));
  // The second pass leaves its choice on the object: the 3 given to the pass selects HIGH, where 2
  // gave MED in the table.
  EXPECT_EQ(object.getEffect(), bundle->getPermutationEffect(L"RenderShadowHIGH"));
}

// A pass's target handed to effects is taken back effect by effect; an
// effect destroyed while it holds the target drops out of the record, and
// the target is held by nobody afterwards.
TEST_F(TechniqueTest, TexturesHandedToEffectsAreTakenBack) {
  Effect* plain = bundle->getPermutationEffect(L"Render");
  Effect* shadow = bundle->getPermutationEffect(L"RenderShadowMED");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(shadow, nullptr);
  IDirect3DTexture9* map = nullptr;
  ASSERT_EQ(
      device.getDevice()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &map, nullptr),
      D3D_OK);
  // GetTexture adds a reference, which is given back at once so that the final count stays true;
  // the returned pointer serves only for comparison.
  auto held = [](Effect* effect) {
    IDirect3DBaseTexture9* texture = nullptr;
    effect->getD3DXEffect()->GetTexture(effect->getParameterHandle(L"g_ShadowTexture"), &texture);
    if (texture != nullptr) texture->Release();
    return texture;
  };
  {
    EffectTextureBindings bindings;
    bindings.bind(plain, L"g_ShadowTexture", map);
    bindings.bind(shadow, L"g_ShadowTexture", map);
    bindings.bind(shadow, L"g_ShadowTexture", map);  // once recorded
    bindings.bind(shadow, L"g_NoSuchTexture", map);  // nothing to hold it
    EXPECT_EQ(bindings.size(), 2u);
    EXPECT_EQ(held(plain), map);
    bindings.unbind(plain);
    EXPECT_EQ(held(plain), nullptr);
    EXPECT_EQ(held(shadow), map);
    EXPECT_TRUE(bindings.holds(shadow));
    // Done while bindings is still alive: the entry for plain went with unbind, and the one for
    // shadow has to vanish as its effect is destroyed.
    manager.reset();  // every effect goes, one of them holding the map
    g_manager = nullptr;
    EXPECT_EQ(bindings.size(), 0u);
    bindings.unbindAll();
  }
  // Release returns the references left, so 0 means the one from creation was the last.
  EXPECT_EQ(map->Release(), 0u) << "nobody else holds the map";
}

}  // namespace
