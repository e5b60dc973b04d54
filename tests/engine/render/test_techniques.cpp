// Objects choose the permutation of their effect bundle for each pass kind,
// and a pass draws the demo mesh effect with the technique of its kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/render/RenderPass.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

class TestManager : public EffectManager {
 public:
  TestManager() = default;
};

TestManager* g_manager = nullptr;
ID3DXEffectPool* lookupPool(const std::wstring& name) {
  EffectPool* p = g_manager ? g_manager->getEffectPool(name) : nullptr;
  return p ? p->getPool() : nullptr;
}

class TechniqueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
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
  Effect* getEffect() const override { return BaseObjekt::getEffect(); }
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
  for (const auto& c : cases) {
    object.setRenderTechnique(c.kind, c.quality);
    EXPECT_EQ(object.getEffect(), bundle->getPermutationEffect(c.permutation)) << c.kind;
  }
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
  EXPECT_EQ(object.getEffect(), bundle->getPermutationEffect(L"RenderShadowHIGH"));
}

}  // namespace
