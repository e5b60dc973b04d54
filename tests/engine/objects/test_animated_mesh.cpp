// Animated mesh objects with the demo driver on the null device: the
// cross-fade between the two tracks, the loop signal, the clamped game step,
// the pose at known times (bone frames and skinned vertices) and two objects
// sharing one mesh each drawing their own pose.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/AnimatedMesh.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/objects/AnimatedMeshObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LookAtCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

class AnimatedMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::takeMessageBoxes();
    D3DInterface::getInstance();
    script.add(D3DFMT_X8R8G8B8, {{1024, 768, 60}});
    params.m_displayMode = devicetest::mode(1024, 768, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    ASSERT_TRUE(d3d->init(params));
    Effect::setDeviceInterface(d3d.get());
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    XMLNode effects, meshes;
    ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
    EffectManager::getInstance()->load(effects);
    ASSERT_TRUE(meshes.load(L"data\\meshes\\meshes.msh"));
    D3DInterface::getInstance()->getMeshManager()->load(meshes);
    ASSERT_NE(D3DInterface::getInstance()->getMeshManager()->getAnimatedMesh(L"Fahrer"), nullptr);
    AnimatedMeshObjekt::setGameStep(&step);
  }
  void TearDown() override {
    AnimatedMeshObjekt::setGameStep(nullptr);
    manager.releaseAll();
    D3DInterface::getInstance()->getMeshManager()->releaseAll();
    Effect::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
    d3d.reset();
  }

  AnimatedMeshObjekt* driver(const std::wstring& name, const std::wstring& x = L"0",
                             const std::wstring& mesh = L"Fahrer") {
    BaseObjekt* o = createObjekt(
        parse(L"<OBJEKT NAME=\"" + name + L"\" TYPE=\"ANI_MESH\"><BASE_DATA EFFECT=\"Mesh\"><POSITION X=\"" + x +
              L"\" Y=\"0\" Z=\"0\"/></BASE_DATA><ANIMESH_DATA NAME=\"" + mesh +
              L"\" SPECULAR_POWER=\"20\" SHADOW_RECEIVE=\"0.25\"/></OBJEKT>"),
        &manager);
    EXPECT_NE(o, nullptr);
    manager.add(o, true);
    return dynamic_cast<AnimatedMeshObjekt*>(o);
  }
  void advance(AnimatedMeshObjekt* o, double seconds) {
    step = seconds;
    o->update(camera, false);
  }
  // Draws with the "Render" permutation inside one pass.
  void draw(AnimatedMeshObjekt* o) {
    ID3DXEffect* effect = o->getEffect()->getD3DXEffect();
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    o->render(camera);
    effect->EndPass();
    effect->End();
  }
  // The centre of the top ring of the driver's skinned column (vertices 12
  // to 15, bound wholly to the head bone), from the working mesh.
  D3DXVECTOR3 skinnedTop(AnimatedMeshObjekt* o) {
    auto* c = static_cast<AniMeshContainer*>(o->getMesh()->m_rootFrame->pMeshContainer);
    ID3DXMesh* mesh = c->MeshData.pMesh;
    const DWORD stride = mesh->GetNumBytesPerVertex();
    void* data = nullptr;
    D3DXVECTOR3 sum(0, 0, 0);
    if (mesh->LockVertexBuffer(D3DLOCK_READONLY, &data) != D3D_OK) return sum;
    for (DWORD v = 12; v < 16; ++v) sum += *reinterpret_cast<const D3DXVECTOR3*>(static_cast<BYTE*>(data) + v * stride);
    mesh->UnlockVertexBuffer();
    return sum * 0.25f;
  }
  D3DXVECTOR3 headPosition(AnimatedMeshObjekt* o) {
    auto* head = static_cast<AniMeshFrame*>(D3DXFrameFind(o->getMesh()->m_rootFrame, "Kopf"));
    if (head == nullptr) return D3DXVECTOR3(0, 0, 0);
    return D3DXVECTOR3(head->CombinedTransformationMatrix._41, head->CombinedTransformationMatrix._42,
                       head->CombinedTransformationMatrix._43);
  }
  D3DXTRACK_DESC track(AnimatedMeshObjekt* o, UINT t) {
    D3DXTRACK_DESC d{};
    o->getAnimController()->GetTrackDesc(t, &d);
    return d;
  }

  testsupport::CwdGuard cwd;
  Window window;
  D3DInitParams params{&window};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  ObjektManager manager;
  testsupport::LookAtCamera camera{L"cam", D3DXVECTOR3(0, 2, -6), D3DXVECTOR3(0, 1, 0)};
  double step = 0.0;
};

TEST_F(AnimatedMeshTest, CrossFadesAlternateTracksAndRampWeightsOnTheAnimationClock) {
  AnimatedMeshObjekt* o = driver(L"Fahrer1");
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->getAnimController(), nullptr);
  EXPECT_NE(o->getAnimController(), o->getMesh()->m_animcontroller) << "each object owns a clone";
  EXPECT_EQ(o->getEffect(), EffectManager::getInstance()->getEffectBundle(L"Mesh")->getPermutationEffect(L"Render"));

  advance(o, 1.0);
  ASSERT_TRUE(o->blendToAnimation(L"links", 0.5, 0, true));
  EXPECT_EQ(o->getCurrentTrack(), 1);
  EXPECT_EQ(track(o, 1).Position, 0.0) << "restart";
  advance(o, 0.25);  // half way through the fade
  EXPECT_NEAR(track(o, 0).Weight, 0.5f, 1e-5);
  EXPECT_NEAR(track(o, 0).Speed, 0.5f, 1e-5);
  EXPECT_TRUE(track(o, 0).Enable);
  advance(o, 0.5);  // past its end: the old track is off
  EXPECT_FALSE(track(o, 0).Enable);
  EXPECT_NEAR(track(o, 0).Weight, 0.0f, 1e-6);
  EXPECT_NEAR(track(o, 1).Weight, 1.0f, 1e-6);

  // Back to track 0, whose weight now rises from 0 while track 1's falls.
  ASSERT_TRUE(o->blendToAnimation(L"rechts", 0.5, 0, true));
  EXPECT_EQ(o->getCurrentTrack(), 0);
  EXPECT_TRUE(track(o, 0).Enable);
  advance(o, 0.25);
  EXPECT_NEAR(track(o, 0).Weight, 0.5f, 1e-5);
  EXPECT_NEAR(track(o, 1).Weight, 0.5f, 1e-5);
  ASSERT_TRUE(o->blendToAnimation(L"normal", 0.5, 0, false));
  EXPECT_EQ(o->getCurrentTrack(), 1);
  // An unknown set changes nothing.
  EXPECT_FALSE(o->blendToAnimation(L"kopfstand", 0.5, 0, true));
  EXPECT_EQ(o->getCurrentTrack(), 1);
  EXPECT_DOUBLE_EQ(o->getAnimationTime(), 2.0);

  // A long game step counts as two seconds.
  advance(o, 5.0);
  EXPECT_DOUBLE_EQ(o->getAnimationTime(), 4.0);
}

TEST_F(AnimatedMeshTest, LoopSignalFiresOnlyWhenAPeriodIsCrossedBetweenWholeNumbers) {
  AnimatedMeshObjekt* o = driver(L"Fahrer1");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(o->blendToAnimation(L"links", 0.0, 0, true));
  advance(o, 0.0);  // the fade's events are applied
  std::vector<int> fired;
  struct Listener : sigslot::has_slots<> {
    std::vector<int>* out;
    void on(AnimatedMeshObjekt&, const int& t, ID3DXAnimationSet*& set) {
      out->push_back(t);
      EXPECT_STREQ(set->GetName(), "links");
    }
  } listener;
  listener.out = &fired;
  o->animationLooped.connect(&listener, &Listener::on);
  // The demo sets last one second.
  struct Case {
    double from, dt;
    bool fires;
  };
  const Case cases[] = {{0.95, 0.1, true},  {0.95, 0.05, false}, {1.0, 0.1, false},
                        {0.5, 0.25, false}, {1.9, 0.2, true},    {0.2, 2.5, true}};
  for (const Case& c : cases) {
    fired.clear();
    o->getAnimController()->SetTrackPosition(1, c.from);
    advance(o, c.dt);
    EXPECT_EQ(!fired.empty(), c.fires) << c.from << " + " << c.dt;
    if (!fired.empty()) {
      EXPECT_EQ(fired.front(), 1);
    }
  }
}

TEST_F(AnimatedMeshTest, PoseAtKnownTimesBendsTheSpineAndSkinsTheHead) {
  AnimatedMeshObjekt* o = driver(L"Fahrer1");
  ASSERT_NE(o, nullptr);
  // "links" bends the back 30 degrees sideways at half its period; the
  // head ring sits two units above the back's joint at y = 1.
  ASSERT_TRUE(o->blendToAnimation(L"links", 0.0, 0, true));
  advance(o, 0.5);
  const D3DXVECTOR3 head = headPosition(o);
  EXPECT_NEAR(std::fabs(head.x), 0.5f, 1e-4);
  EXPECT_NEAR(head.y, 1.0f + std::sqrt(3.0f) / 2.0f, 1e-4);
  draw(o);
  const D3DXVECTOR3 top = skinnedTop(o);
  EXPECT_NEAR(top.x, 2.0f * head.x, 1e-4) << "twice as far out as the head joint";
  EXPECT_NEAR(top.y, 1.0f + std::sqrt(3.0f), 1e-4);
  EXPECT_NEAR(top.z, 0.0f, 1e-4);

  // "rechts" bends the other way; at the end of the period the back is
  // straight again.
  AnimatedMeshObjekt* other = driver(L"Fahrer2");
  ASSERT_TRUE(other->blendToAnimation(L"rechts", 0.0, 0, true));
  advance(other, 0.5);
  EXPECT_NEAR(headPosition(other).x, -head.x, 1e-4);
  advance(other, 0.5);
  EXPECT_NEAR(headPosition(other).x, 0.0f, 1e-4);
  EXPECT_NEAR(headPosition(other).y, 2.0f, 1e-4);
}

TEST_F(AnimatedMeshTest, ObjectsSharingAMeshEachDrawTheirOwnPose) {
  AnimatedMeshObjekt* bent = driver(L"Bent", L"0");
  AnimatedMeshObjekt* upright = driver(L"Upright", L"5");
  ASSERT_NE(bent, nullptr);
  ASSERT_NE(upright, nullptr);
  EXPECT_EQ(bent->getMesh(), upright->getMesh());
  ASSERT_TRUE(bent->blendToAnimation(L"links", 0.0, 0, true));
  ASSERT_TRUE(upright->blendToAnimation(L"normal", 0.0, 0, true));
  advance(bent, 0.5);
  advance(upright, 0.5);  // the shared frames now hold the upright pose

  d3d9::clearNullDrawLog(d3d->getDevice());
  draw(bent);
  EXPECT_NEAR(skinnedTop(bent).y, 1.0f + std::sqrt(3.0f), 1e-4) << "re-applied just before drawing";
  std::size_t draws = 0;
  for (const auto& r : *d3d9::nullDrawLog(d3d->getDevice())) draws += r.kind == d3d9::DrawKind::IndexedPrimitive;
  EXPECT_EQ(draws, 1u) << "one subset";
  draw(upright);
  const D3DXVECTOR3 top = skinnedTop(upright);
  EXPECT_NEAR(top.x, 5.0f, 1e-4) << "skinned in world space";
  EXPECT_NEAR(top.y, 3.0f, 1e-4);

  // Bounds follow the object; a copy has its own controller at track 0.
  const BoundingBox box = upright->getBoundingBox();
  EXPECT_NEAR((box.getMin().x + box.getMax().x) / 2, 5.0f, 1e-4);
  BaseObjekt* copy = bent->clone();
  auto* c = dynamic_cast<AnimatedMeshObjekt*>(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getCurrentTrack(), 0);
  EXPECT_EQ(c->getAnimationTime(), 0.0);
  EXPECT_NE(c->getAnimController(), bent->getAnimController());
  copy->release();
}

// A skinned quad of two triangles with two materials: the triangles' order
// in the file puts the second material first. Written without texture
// coordinates, or with normals, texture coordinates, tangents and binormals
// already in its vertices; either way the mesh needs no tangent frame
// computed on loading, and each of its two subsets must still be drawn.
std::string skinnedQuad(bool withTangents) {
  std::string s =
      "xof 0303txt 0032\nFrame Root { Mesh { 4; 0;0;0;, 0;1;0;, 1;1;0;, 1;0;0;; 2; 3;0,1,2;, 3;0,2,3;;"
      " MeshNormals { 1; 0;0;-1;; 2; 3;0,0,0;, 3;0,0,0;; }"
      " MeshMaterialList { 2; 2; 1, 0;; Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; }"
      " Material { 0;0;1;1;; 1; 0;0;0;; 0;0;0;; } }";
  if (withTangents) {
    // FLOAT2 texcoord, FLOAT3 tangent, FLOAT3 binormal: 8 words a vertex.
    s += " DeclData { 3; 1;0;5;0;, 2;0;6;0;, 2;0;7;0;; 32;";
    const char* uv[4] = {"0,0", "0,1065353216", "1065353216,1065353216", "1065353216,0"};
    for (int v = 0; v < 4; ++v) s += std::string(v ? "," : "") + uv[v] + ",1065353216,0,0,0,1065353216,0";
    s += "; }";
  }
  return s + " SkinWeights { \"Root\"; 4; 0,1,2,3; 1,1,1,1; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } } }\n";
}

TEST_F(AnimatedMeshTest, SkinnedMeshesThatNeedNoTangentFrameDrawEverySubset) {
  testsupport::TempDir dir;
  for (const bool withTangents : {false, true}) {
    SCOPED_TRACE(withTangents ? "with tangents in the file" : "without texture coordinates");
    const std::string file = dir.path(withTangents ? "tangents.x" : "plain.x");
    {
      std::ofstream out(file, std::ios::binary);
      out << skinnedQuad(withTangents);
    }
    const std::wstring name = withTangents ? L"QuadTangents" : L"QuadPlain";
    std::wstring path = std::filesystem::path(file).wstring();
    for (wchar_t& c : path)
      if (c == L'/') c = L'\\';
    D3DInterface::getInstance()->getMeshManager()->load(
        parse(L"<M><ANIMATED_MESH NAME=\"" + name + L"\"><FILE FILENAME=\"" + path + L"\"/></ANIMATED_MESH></M>"));
    AnimatedMesh* mesh = D3DInterface::getInstance()->getMeshManager()->getAnimatedMesh(name);
    ASSERT_NE(mesh, nullptr);
    auto* c = static_cast<AniMeshContainer*>(mesh->m_rootFrame->pMeshContainer);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->pSkinInfo, nullptr);
    EXPECT_EQ(c->NumAttributeGroups, 2u);

    AnimatedMeshObjekt* o = driver(name, L"0", name);
    ASSERT_NE(o, nullptr);
    advance(o, 0.0);
    d3d9::clearNullDrawLog(d3d->getDevice());
    draw(o);
    std::size_t triangles = 0, draws = 0;
    for (const auto& r : *d3d9::nullDrawLog(d3d->getDevice()))
      if (r.kind == d3d9::DrawKind::IndexedPrimitive) ++draws, triangles += r.primitiveCount;
    EXPECT_EQ(draws, 2u) << "one draw per subset";
    EXPECT_EQ(triangles, 2u);
  }
}

TEST_F(AnimatedMeshTest, UnknownMeshIsNeitherDrawnNorAnimatedAndSavesItsName) {
  AnimatedMeshObjekt* o = driver(L"Ghost", L"0", L"Gibtsnicht");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->getMesh(), nullptr);
  EXPECT_EQ(o->getAnimController(), nullptr);
  EXPECT_FALSE(o->blendToAnimation(L"links", 0.5, 0, true));
  advance(o, 1.0);
  EXPECT_EQ(o->getAnimationTime(), 0.0);
  d3d9::clearNullDrawLog(d3d->getDevice());
  o->render(camera);
  EXPECT_TRUE(d3d9::nullDrawLog(d3d->getDevice())->empty());

  XMLNode saved(L"OBJEKT");
  o->save(saved);
  EXPECT_EQ(saved.getAttribute(L"TYPE")->getValue(), L"ANI_MESH");
  const XMLNode* data = saved.getChild(L"ANIMESH_DATA");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->getAttribute(L"NAME")->getValue(), L"Gibtsnicht");
  EXPECT_NEAR(data->getAttribute(L"SHADOW_RECEIVE")->getDouble(), 0.25, 1e-6);
}

}  // namespace
