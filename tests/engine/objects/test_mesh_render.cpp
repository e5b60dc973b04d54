// Mesh objects drawn with the demo effects and the demo crate on the null
// device: one indexed draw per subset with the object's matrices set, every
// instance of a group drawn by its source, the light reaching the effect.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/MeshServices.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LookAtCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

class MeshRender : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::takeMessageBoxes();
    D3DInterface::getInstance();  // the singleton's device slot first; ours wins
    script.add(D3DFMT_X8R8G8B8, {{1024, 768, 60}});
    params.m_displayMode = devicetest::mode(1024, 768, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    ASSERT_TRUE(d3d->init(params));
    Effect::setDeviceInterface(d3d.get());
    // The demo data tree is the game's working directory; the test compiles
    // the effects and writes no cache there.
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    XMLNode effects;
    ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
    EffectManager::getInstance()->load(effects);
    ASSERT_NE(EffectManager::getInstance()->getEffectBundle(L"Mesh"), nullptr);
    D3DInterface::getInstance()->getMeshManager()->load(
        parse(L"<M><MESH NAME=\"Kiste\"><FILE FILENAME=\"data\\meshes\\kiste.x\"/></MESH></M>"));
    ASSERT_NE(D3DInterface::getInstance()->getMeshManager()->getMesh(L"Kiste"), nullptr);
  }
  void TearDown() override {
    MeshObjekt::instancingSwitch() = false;
    manager.releaseAll();
    D3DInterface::getInstance()->getMeshManager()->releaseAll();
    Effect::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
    d3d.reset();
  }
  // Draws the objects with the "Render" permutation inside one pass.
  void draw(std::initializer_list<BaseObjekt*> objects) {
    IDirect3DDevice9* device = d3d->getDevice();
    d3d9::clearNullDrawLog(device);
    ID3DXEffect* effect = (*objects.begin())->getEffect()->getD3DXEffect();
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    for (BaseObjekt* o : objects) o->render(camera);
    effect->EndPass();
    effect->End();
  }
  std::size_t indexedDraws() const {
    std::size_t n = 0;
    for (const auto& r : *d3d9::nullDrawLog(d3d->getDevice())) n += r.kind == d3d9::DrawKind::IndexedPrimitive;
    return n;
  }

  testsupport::CwdGuard cwd;
  Window window;
  D3DInitParams params{&window};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  ObjektManager manager;
  testsupport::LookAtCamera camera{L"cam", D3DXVECTOR3(0, 2, -6), D3DXVECTOR3(0, 0, 0)};
};

const wchar_t* const kCrate =
    L"<OBJEKT NAME=\"%s\" TYPE=\"MESH\"><BASE_DATA EFFECT=\"Mesh\"><POSITION X=\"%s\" Y=\"0\" Z=\"0\"/></BASE_DATA>"
    L"<MESH_DATA NAME=\"Kiste\" SPECULAR_AMOUNT=\"0.5\"/></OBJEKT>";

BaseObjekt* crate(ObjektManager& manager, const std::wstring& name, const std::wstring& x) {
  std::wstring text = kCrate;
  text.replace(text.find(L"%s"), 2, name);
  text.replace(text.find(L"%s"), 2, x);
  BaseObjekt* o = createObjekt(parse(text), &manager);
  manager.add(o, true);
  return o;
}

TEST_F(MeshRender, EachSubsetIsDrawnWithTheObjectsMatrices) {
  BaseObjekt* a = crate(manager, L"a", L"1");
  ASSERT_NE(a->getEffect(), nullptr) << "the bundle's Render permutation was chosen";
  // (Its form without the texture read while the crate's textures are not
  // loaded.)
  EXPECT_EQ(a->getEffect(), EffectManager::getInstance()->getEffectBundle(L"Mesh")->getPermutationEffect(
                                a->readsDiffuseTexture() ? L"Render" : BaseObjekt::kUntexturedPermutation));
  a->setRenderTechnique(1, 0);
  EXPECT_EQ(a->getEffect(),
            EffectManager::getInstance()->getEffectBundle(L"Mesh")->getPermutationEffect(L"RenderDepth"));
  a->setRenderTechnique(0, 0);
  const Mesh* mesh = static_cast<MeshObjekt*>(a)->getMesh();
  ASSERT_NE(mesh, nullptr);

  draw({a});
  EXPECT_EQ(indexedDraws(), mesh->m_drawOrder.size());
  ID3DXEffect* effect = a->getEffect()->getD3DXEffect();
  D3DXMATRIX world;
  ASSERT_EQ(effect->GetMatrix(effect->GetParameterByName(nullptr, "g_World"), &world), D3D_OK);
  EXPECT_FLOAT_EQ(world._41, 1.0f);

  // The sun's light reaches the object's effect by name.
  const D3DXVECTOR3 direction(0, -1, 0);
  const D3DXCOLOR diffuse(1, 0.5f, 0.25f, 1), ambient(0.1f, 0.1f, 0.1f, 1);
  a->setLightParams(&direction, &diffuse, &ambient);
  D3DXVECTOR4 read;
  if (D3DXHANDLE h = effect->GetParameterByName(nullptr, "g_LightDiffuse")) {
    ASSERT_EQ(effect->GetVector(h, &read), D3D_OK);
    EXPECT_FLOAT_EQ(read.y, 0.5f);
  }
}

// An object whose subsets have no diffuse texture (the arrow) takes the
// colour pass's form without the texture read where its bundle has one;
// the other passes keep their own forms.
TEST_F(MeshRender, UntexturedObjectsTakeTheColourFormWithoutTheTextureRead) {
  D3DInterface::getInstance()->getMeshManager()->load(
      parse(L"<M><MESH NAME=\"Pfeil\"><FILE FILENAME=\"data\\meshes\\pfeil1.x\"/></MESH></M>"));
  BaseObjekt* arrow = createObjekt(parse(L"<OBJEKT NAME=\"arrow\" TYPE=\"MESH\"><BASE_DATA EFFECT=\"Mesh\"/>"
                                         L"<MESH_DATA NAME=\"Pfeil\"/></OBJEKT>"),
                                   &manager);
  ASSERT_NE(arrow, nullptr);
  manager.add(arrow, true);
  EffectBundle* mesh = EffectManager::getInstance()->getEffectBundle(L"Mesh");
  Effect* untextured = mesh->getPermutationEffect(BaseObjekt::kUntexturedPermutation);
  ASSERT_NE(untextured, nullptr);
  ASSERT_TRUE(untextured->isLoaded());
  EXPECT_FALSE(arrow->readsDiffuseTexture());

  struct Case {
    unsigned kind;
    int quality;
    const wchar_t* arrowForm;
  };
  // The shadow kind without a shadow quality draws with "Render" too.
  for (const Case& c : {Case{0, 0, L"RenderUntextured"}, Case{4, 0, L"RenderUntextured"}, Case{1, 0, L"RenderDepth"},
                        Case{4, 2, L"RenderShadowMED"}, Case{0, 0, L"RenderUntextured"}}) {
    SCOPED_TRACE(testing::Message() << "pass kind " << c.kind << ", quality " << c.quality);
    arrow->setRenderTechnique(c.kind, c.quality);
    EXPECT_EQ(arrow->getEffect(), mesh->getPermutationEffect(c.arrowForm));
  }
  draw({arrow});
  EXPECT_EQ(indexedDraws(), static_cast<MeshObjekt*>(arrow)->getMesh()->m_drawOrder.size());

  // A bundle without the form: the arrow keeps "Render".
  EffectBundle* other = EffectManager::getInstance()->getEffectBundle(L"Partikel");
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->getPermutationEffect(BaseObjekt::kUntexturedPermutation), nullptr);
  arrow->setEffectBundle(other);
  arrow->setRenderTechnique(0, 0);
  EXPECT_EQ(arrow->getEffect(), other->getPermutationEffect(L"Render"));
}

TEST_F(MeshRender, InstancedSourcesDrawEveryInstance) {
  BaseObjekt* source = crate(manager, L"source", L"0");
  BaseObjekt* copy = source->clone();
  copy->setName(L"copy");
  manager.add(copy, true);
  const Mesh* mesh = static_cast<MeshObjekt*>(source)->getMesh();
  MeshObjekt::instancingSwitch() = true;
  // With an empty instance list nothing is drawn.
  draw({source});
  EXPECT_EQ(indexedDraws(), 0u);
  source->clearInstanceList();
  source->addInstance(source);
  source->addInstance(copy);
  draw({source});
  EXPECT_EQ(indexedDraws(), 2 * mesh->m_drawOrder.size());
}

IDirect3DVertexDeclaration9* currentDeclaration(IDirect3DDevice9* device) {
  IDirect3DVertexDeclaration9* declaration = nullptr;
  if (FAILED(device->GetVertexDeclaration(&declaration))) return nullptr;
  if (declaration != nullptr) declaration->Release();
  return declaration;
}

// A reset device and a new device have no vertex declaration set: the next
// draw sets the mesh's again, whatever was drawn before.
TEST_F(MeshRender, ResetAndNewDevicesGetTheDeclarationAgain) {
  BaseObjekt* a = crate(manager, L"a", L"0");
  a->setRenderTechnique(0, 0);
  const Mesh* mesh = static_cast<MeshObjekt*>(a)->getMesh();
  ASSERT_NE(mesh->m_vertexDeclaration, nullptr);
  draw({a});
  EXPECT_EQ(currentDeclaration(d3d->getDevice()), mesh->m_vertexDeclaration);

  d3d->setPresenterParams(d3d->getPresentParams(), false);
  ASSERT_TRUE(d3d->lastResetSucceeded());
  ASSERT_EQ(currentDeclaration(d3d->getDevice()), nullptr);
  draw({a});
  EXPECT_EQ(currentDeclaration(d3d->getDevice()), mesh->m_vertexDeclaration) << "after a reset";

  // A second device object: its device is the one meshes draw on now.
  D3DInitParams otherParams{&window};
  otherParams.m_displayMode = params.m_displayMode;
  devicetest::TestD3D other(&script);
  ASSERT_TRUE(other.init(otherParams));
  ASSERT_EQ(MeshServices::device(), other.getDevice());
  draw({a});
  EXPECT_EQ(currentDeclaration(other.getDevice()), mesh->m_vertexDeclaration) << "on a new device";
}

// The demo objects file: every prop gets the crate and the mesh effect, the
// arranged copies are registered, the first crate offers its camera place,
// every object draws its subsets, a ray from above hits the first crate's
// top, and the objects saved and read back keep their transforms.
TEST_F(MeshRender, DemoObjectsFileLoadsDrawsAndReadsBack) {
  XMLNode file;
  ASSERT_TRUE(file.load(L"data\\objekte\\demo_objekte.cfg"));
  const std::vector<BaseObjekt*> loaded = manager.loadObjects(file);
  ASSERT_EQ(loaded.size(), 8u);
  EXPECT_EQ(loaded[6]->getName(), L"KISTE_1_INSTANZ_0");
  EXPECT_EQ(loaded[7]->getPosition(), D3DXVECTOR3(6, 0.25f, -2));
  const Mesh* mesh = D3DInterface::getInstance()->getMeshManager()->getMesh(L"Kiste");
  for (BaseObjekt* o : loaded) {
    ASSERT_EQ(static_cast<MeshObjekt*>(o)->getMesh(), mesh) << o->getName();
    ASSERT_NE(o->getEffect(), nullptr) << o->getName();
  }
  BaseObjekt* crate = manager.find(L"KISTE_1");
  ASSERT_NE(crate, nullptr);
  EXPECT_NE(BaseObjekt::findAttachPoint(crate->getAttachPoints(), L"OBEN"), nullptr);

  IDirect3DDevice9* device = d3d->getDevice();
  d3d9::clearNullDrawLog(device);
  for (BaseObjekt* o : loaded) {
    ID3DXEffect* effect = o->getEffect()->getD3DXEffect();
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    o->render(camera);
    effect->EndPass();
    effect->End();
  }
  EXPECT_EQ(indexedDraws(), loaded.size() * mesh->m_drawOrder.size());

  // The crate (a unit cube lifted by half its height, scaled by 0.5) at
  // y = 3 has its top at 3.5.
  float distance = 0.0f;
  ASSERT_TRUE(
      static_cast<MeshObjekt*>(crate)->getIntersectionDist(D3DXVECTOR3(2, 10, 0), D3DXVECTOR3(0, -1, 0), distance));
  EXPECT_NEAR(distance, 6.5f, 1e-3f);
  EXPECT_FALSE(
      static_cast<MeshObjekt*>(crate)->getIntersectionDist(D3DXVECTOR3(20, 10, 0), D3DXVECTOR3(0, -1, 0), distance));

  XMLNode saved(L"OBJEKTE");
  for (BaseObjekt* o : loaded) {
    auto* node = new XMLNode(L"OBJEKT");
    saved.addChild(node);
    o->save(*node);
  }
  std::vector<D3DXVECTOR3> positions;
  for (BaseObjekt* o : loaded) positions.push_back(o->getWorldPosition());
  manager.releaseAll();
  const std::vector<BaseObjekt*> again = manager.loadObjects(saved);
  ASSERT_EQ(again.size(), loaded.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i]->getWorldPosition(), positions[i]) << i;
    EXPECT_EQ(static_cast<MeshObjekt*>(again[i])->getMesh(), mesh);
  }
  EXPECT_NE(BaseObjekt::findAttachPoint(manager.find(L"KISTE_1")->getAttachPoints(), L"OBEN"), nullptr);
}

TEST_F(MeshRender, ACarDrawsItsBodyThenItsWheelsEachOnItsOwn) {
  const std::wstring wheel =
      L"<OBJEKT NAME=\"RAD\" TYPE=\"MESH\"><BASE_DATA EFFECT=\"Mesh\"/><MESH_DATA NAME=\"Kiste\"/></OBJEKT>";
  BaseObjekt* object =
      createObjekt(parse(L"<OBJEKT NAME=\"AUTO\" TYPE=\"CAR\"><BASE_DATA EFFECT=\"Mesh\"/><MESH_DATA NAME=\"Kiste\"/>"
                         L"<VEHICLE_DATA>" +
                         wheel + wheel + L"</VEHICLE_DATA></OBJEKT>"),
                   &manager);
  auto* car = dynamic_cast<CarObjekt*>(object);
  ASSERT_NE(car, nullptr);
  manager.add(car, true);
  ASSERT_EQ(car->getSubObjects().size(), 2u);
  const std::size_t subsets = car->getMesh()->m_drawOrder.size();
  draw({car});
  EXPECT_EQ(indexedDraws(), 3 * subsets) << "the body and each wheel once";
  // With instancing on, the body draws its (here empty) instance list; the
  // wheels are drawn one by one all the same.
  MeshObjekt::instancingSwitch() = true;
  draw({car});
  EXPECT_EQ(indexedDraws(), 2 * subsets);
  EXPECT_TRUE(MeshObjekt::instancingSwitch()) << "the switch is restored";
}

}  // namespace
