// The sun's light handed to the effects of a render list: every effect that
// draws gets it once per lighting change, objects without an effect yet are
// not marked as lit, a rebuilt effect gets it again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Effect.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/Released.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

const char* kLit = R"(float3 g_LightDir;
float4 g_LightDiffuse;
float4 g_LightAmbient;
float4 PS() : COLOR { return g_LightDiffuse + g_LightAmbient + float4(g_LightDir, 0); }
technique T { pass { PixelShader = compile ps_2_0 PS(); } }
)";

// A scene object whose current effect the test chooses; the light goes
// through BaseObjekt's own hand-over.
class LitObjekt : public BaseObjekt {
 public:
  explicit LitObjekt(const std::wstring& name) : BaseObjekt(name) {}
  void use(Effect* effect) { m_effect = effect; }
  void setLightParams(const D3DXVECTOR3* direction, const D3DXCOLOR* diffuse, const D3DXCOLOR* ambient) override {
    ++lightCalls;
    BaseObjekt::setLightParams(direction, diffuse, ambient);
  }
  int lightCalls = 0;

 protected:
  void calcBoundingBox() override {}
};

using testsupport::Released;

class SceneLight : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    dir.write("data/fx/lit.fx", kLit);
    win32::takeMessageBoxes();
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
    d3d = std::make_unique<devicetest::TestD3D>([](UINT) { return d3d9::createNullDirect3D(); });
    ASSERT_TRUE(d3d->init(params));
    Effect::setDeviceInterface(d3d.get());
    for (Effect* e : {&first, &second, &third}) {
      XMLNode node;
      ASSERT_TRUE(node.load(L"<EFFECT NAME=\"Lit\"><FILE FILENAME=\"data\\fx\\lit.fx\"/></EFFECT>", 1));
      ASSERT_TRUE(e->createFromNode(node));
    }
  }
  void TearDown() override {
    graph.reset();
    first.unload();
    second.unload();
    third.unload();
    Effect::setDeviceInterface(nullptr);
    d3d.reset();
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
    std::filesystem::current_path(previous);
  }
  LitObjekt* make(const std::wstring& name, Effect* effect) {
    objects.emplace_back(new LitObjekt(name));
    objects.back()->use(effect);
    return objects.back().get();
  }
  // Marks the effect's light diffuse so that a later hand-over shows.
  static void mark(Effect& e) {
    const D3DXVECTOR4 marker(-7, -7, -7, -7);
    e.getD3DXEffect()->SetVector("g_LightDiffuse", &marker);
  }
  static bool lit(Effect& e) {
    D3DXVECTOR4 v;
    e.getD3DXEffect()->GetVector("g_LightDiffuse", &v);
    return v.x != -7.0f;
  }

  testsupport::TempDir dir;
  std::filesystem::path previous;
  Window window;
  D3DInitParams params{&window};
  std::unique_ptr<devicetest::TestD3D> d3d;
  Effect first{false}, second{false}, third{false};
  std::vector<std::unique_ptr<LitObjekt, Released>> objects;
  std::unique_ptr<SceneGraph> graph = std::make_unique<SceneGraph>();
};

TEST_F(SceneLight, EveryEffectOfTheListGetsTheLightOncePerChange) {
  LitObjekt* none = make(L"none", nullptr);  // its effect is chosen later
  LitObjekt* a = make(L"a", &first);
  LitObjekt* b = make(L"b", &second);
  LitObjekt* c = make(L"c", &first);
  RenderList list{none, a, b, c};
  for (Effect* e : {&first, &second, &third}) mark(*e);

  graph->setLightParams(list);
  EXPECT_TRUE(lit(first));
  EXPECT_TRUE(lit(second));
  EXPECT_EQ(none->lightCalls, 0);
  EXPECT_NE(none->getLightStamp(), graph->getLightStamp()) << "nothing was set: not done";
  EXPECT_EQ(a->lightCalls + b->lightCalls + c->lightCalls, 2) << "once per effect";
  for (LitObjekt* o : {a, b, c}) EXPECT_EQ(o->getLightStamp(), graph->getLightStamp()) << o->getName();

  // Until the lighting changes nothing is handed over again ...
  mark(first);
  graph->setLightParams(list);
  EXPECT_FALSE(lit(first));
  // ... except to an effect that was not lit yet: the object that had none.
  none->use(&third);
  graph->setLightParams(list);
  EXPECT_TRUE(lit(third));
  EXPECT_EQ(none->getLightStamp(), graph->getLightStamp());

  // A rebuilt effect lost its values and gets them at once.
  ASSERT_TRUE(second.reload());
  mark(second);
  graph->setLightParams(list);
  EXPECT_TRUE(lit(second));

  // A lighting change reaches every effect again.
  for (Effect* e : {&first, &second, &third}) mark(*e);
  graph->getSunLightSystem().advanceTime(1.0);
  graph->setLightParams(list);
  for (Effect* e : {&first, &second, &third}) EXPECT_TRUE(lit(*e));
}

}  // namespace
