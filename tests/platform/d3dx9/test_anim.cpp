// Animation sets and the animation controller: sampling, track mixing,
// keyed events, cloning; frame helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "meshtest.h"

namespace {

// Two outputs; set "walk" moves A from x 0 to 10 over 2 s (4800 ticks/s)
// and turns it 90 degrees about y; set "run" holds A at x 100 and B at y 5.
class AnimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(D3DXCreateAnimationController(2, 2, 2, 8, &ctl), D3D_OK);
    D3DXMatrixIdentity(&a);
    D3DXMatrixIdentity(&b);
    ASSERT_EQ(ctl->RegisterAnimationOutput("A", &a, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(ctl->RegisterAnimationOutput("B", &b, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(ctl->RegisterAnimationOutput("C", &b, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("walk", 4800, D3DXPLAY_LOOP, 1, 0, nullptr, &walk), D3D_OK);
    D3DXKEY_VECTOR3 t[2] = {{0, {0, 0, 0}}, {9600, {10, 0, 0}}};
    D3DXKEY_QUATERNION r[2];
    r[0] = {0, D3DXQUATERNION(0, 0, 0, 1)};
    r[1].Time = 9600;
    D3DXVECTOR3 up(0, 1, 0);
    D3DXQuaternionRotationAxis(&r[1].Value, &up, D3DX_PI / 2);
    ASSERT_EQ(walk->RegisterAnimationSRTKeys("A", 0, 2, 2, nullptr, r, t, nullptr), D3D_OK);
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet("run", 4800, D3DXPLAY_LOOP, 2, 0, nullptr, &run), D3D_OK);
    D3DXKEY_VECTOR3 ta = {0, {100, 0, 0}}, tb = {0, {0, 5, 0}};
    ASSERT_EQ(run->RegisterAnimationSRTKeys("A", 0, 0, 1, nullptr, nullptr, &ta, nullptr), D3D_OK);
    ASSERT_EQ(run->RegisterAnimationSRTKeys("B", 0, 0, 1, nullptr, nullptr, &tb, nullptr), D3D_OK);
    ASSERT_EQ(ctl->RegisterAnimationSet(walk), D3D_OK);
    ASSERT_EQ(ctl->RegisterAnimationSet(run), D3D_OK);
    ctl->SetTrackAnimationSet(0, walk);
    ctl->SetTrackEnable(0, TRUE);
  }
  void TearDown() override {
    walk->Release();
    run->Release();
    ctl->Release();
  }
  LPD3DXANIMATIONCONTROLLER ctl = nullptr;
  LPD3DXKEYFRAMEDANIMATIONSET walk = nullptr, run = nullptr;
  D3DXMATRIX a, b;
};

TEST_F(AnimTest, SamplesKeysAtAnyTime) {
  EXPECT_DOUBLE_EQ(walk->GetPeriod(), 2.0);
  EXPECT_DOUBLE_EQ(walk->GetPeriodicPosition(5.0), 1.0);
  EXPECT_DOUBLE_EQ(walk->GetPeriodicPosition(-0.5), 1.5);
  ASSERT_EQ(ctl->AdvanceTime(1.0, nullptr), D3D_OK);
  EXPECT_NEAR(a._41, 5.0f, 1e-5);
  // Half way between 0 and 90 degrees: 45 degrees about y (slerp, not a
  // normalised linear mix of the matrices).
  EXPECT_NEAR(a._11, std::cos(D3DX_PI / 4), 1e-5);
  EXPECT_NEAR(a._13, -std::sin(D3DX_PI / 4), 1e-5);
  EXPECT_NEAR(a._22, 1.0f, 1e-6);
  // B is not animated by walk: untouched.
  EXPECT_TRUE(D3DXMatrixIsIdentity(&b));
  // Past the end the set loops: 2.5 s is 0.5 s.
  ctl->AdvanceTime(1.5, nullptr);
  EXPECT_NEAR(a._41, 2.5f, 1e-5);
  D3DXTRACK_DESC d;
  ctl->GetTrackDesc(0, &d);
  EXPECT_DOUBLE_EQ(d.Position, 2.5);
  EXPECT_DOUBLE_EQ(ctl->GetTime(), 2.5);
}

TEST_F(AnimTest, TracksBlendByWeightAndPriority) {
  ctl->SetTrackAnimationSet(1, run);
  ctl->SetTrackEnable(1, TRUE);
  ctl->SetTrackWeight(0, 1.0f);
  ctl->SetTrackWeight(1, 3.0f);
  ctl->AdvanceTime(0.0, nullptr);
  EXPECT_NEAR(a._41, 75.0f, 1e-4);  // (0 * 1 + 100 * 3) / 4
  EXPECT_NEAR(b._42, 5.0f, 1e-6);   // only run animates B
  // A high-priority track wins fully with priority blend 1.
  ctl->SetTrackPriority(1, D3DXPRIORITY_HIGH);
  ctl->SetPriorityBlend(1.0f);
  ctl->AdvanceTime(0.0, nullptr);
  EXPECT_NEAR(a._41, 100.0f, 1e-4);
  ctl->SetPriorityBlend(0.0f);
  ctl->AdvanceTime(0.0, nullptr);
  EXPECT_NEAR(a._41, 0.0f, 1e-4);
  // Disabled tracks do not count.
  ctl->SetTrackEnable(0, FALSE);
  ctl->AdvanceTime(0.0, nullptr);
  EXPECT_NEAR(a._41, 100.0f, 1e-4);
  EXPECT_EQ(ctl->SetTrackEnable(2, TRUE), D3DERR_INVALIDCALL);
  D3DXTRACK_DESC d;
  EXPECT_EQ(ctl->GetTrackDesc(9, &d), D3DERR_INVALIDCALL);
}

// The cross-fade the animated objects use: the old track fades out and is
// switched off at the end, the new one fades in.
TEST_F(AnimTest, KeyedEventsCrossFade) {
  ctl->SetTrackAnimationSet(1, run);
  ctl->SetTrackWeight(1, 0.0f);
  ctl->SetTrackSpeed(1, 0.0f);
  ctl->AdvanceTime(1.0, nullptr);
  const double t = ctl->GetTime();
  EXPECT_NE(ctl->KeyTrackEnable(0, FALSE, t + 0.5), D3DXEVENTHANDLE_INVALID);
  EXPECT_NE(ctl->KeyTrackSpeed(0, 0.0f, t, 0.5, D3DXTRANSITION_LINEAR), D3DXEVENTHANDLE_INVALID);
  EXPECT_NE(ctl->KeyTrackWeight(0, 0.0f, t, 0.5, D3DXTRANSITION_LINEAR), D3DXEVENTHANDLE_INVALID);
  ctl->SetTrackEnable(1, TRUE);
  EXPECT_NE(ctl->KeyTrackSpeed(1, 1.0f, t, 0.5, D3DXTRANSITION_LINEAR), D3DXEVENTHANDLE_INVALID);
  EXPECT_NE(ctl->KeyTrackWeight(1, 1.0f, t, 0.5, D3DXTRANSITION_LINEAR), D3DXEVENTHANDLE_INVALID);
  ctl->AdvanceTime(0.25, nullptr);
  D3DXTRACK_DESC d0, d1;
  ctl->GetTrackDesc(0, &d0);
  ctl->GetTrackDesc(1, &d1);
  EXPECT_NEAR(d0.Weight, 0.5f, 1e-6);
  EXPECT_NEAR(d1.Weight, 0.5f, 1e-6);
  EXPECT_TRUE(d0.Enable);
  ctl->AdvanceTime(0.25, nullptr);
  ctl->GetTrackDesc(0, &d0);
  ctl->GetTrackDesc(1, &d1);
  EXPECT_FALSE(d0.Enable);
  EXPECT_FLOAT_EQ(d0.Weight, 0.0f);
  EXPECT_FLOAT_EQ(d1.Weight, 1.0f);
  EXPECT_FLOAT_EQ(d1.Speed, 1.0f);
  EXPECT_NEAR(a._41, 100.0f, 1e-4);
  // Events of a track can be dropped before they run.
  const D3DXEVENTHANDLE h = ctl->KeyTrackPosition(1, 0.0, ctl->GetTime() + 1.0);
  EXPECT_EQ(ctl->ValidateEvent(h), D3D_OK);
  ctl->UnkeyAllTrackEvents(1);
  EXPECT_EQ(ctl->ValidateEvent(h), S_FALSE);
  // The event list has room for 8.
  for (int i = 0; i < 8; ++i) ctl->KeyTrackPosition(0, 0.0, 100.0);
  EXPECT_EQ(ctl->KeyTrackPosition(0, 0.0, 100.0), D3DXEVENTHANDLE_INVALID);
}

TEST_F(AnimTest, ClonesShareSetsAndOutputsButNotState) {
  LPD3DXANIMATIONCONTROLLER clone = nullptr;
  EXPECT_EQ(ctl->CloneAnimationController(1, 2, 2, 8, &clone), D3DERR_INVALIDCALL);
  EXPECT_EQ(ctl->CloneAnimationController(2, 1, 2, 8, &clone), D3DERR_INVALIDCALL);
  ctl->AdvanceTime(1.0, nullptr);
  ASSERT_EQ(ctl->CloneAnimationController(ctl->GetMaxNumAnimationOutputs(), ctl->GetMaxNumAnimationSets(), 10,
                                          ctl->GetMaxNumEvents(), &clone),
            D3D_OK);
  EXPECT_EQ(clone->GetMaxNumTracks(), 10u);
  EXPECT_EQ(clone->GetNumAnimationSets(), 2u);
  LPD3DXANIMATIONSET s = nullptr;
  ASSERT_EQ(clone->GetAnimationSetByName("run", &s), D3D_OK);
  EXPECT_EQ(s, static_cast<LPD3DXANIMATIONSET>(run));
  s->Release();
  EXPECT_EQ(clone->GetAnimationSetByName("fly", &s), D3DERR_NOTFOUND);
  EXPECT_EQ(s, nullptr);
  // Each controller writes the shared matrix with its own state when it
  // is advanced (by 0 just to apply it).
  clone->SetTrackPosition(0, 0.0);
  clone->AdvanceTime(0.0, nullptr);
  EXPECT_NEAR(a._41, 0.0f, 1e-5);
  ctl->AdvanceTime(0.0, nullptr);
  EXPECT_NEAR(a._41, 5.0f, 1e-5);
  D3DXTRACK_DESC d;
  clone->GetTrackDesc(0, &d);
  EXPECT_TRUE(d.Enable);
  EXPECT_DOUBLE_EQ(clone->GetTime(), 0.0);
  clone->Release();
}

TEST(Frames, FindDestroyAndBound) {
  meshtest::Allocator alloc;
  LPD3DXFRAME root = nullptr, child = nullptr, leaf = nullptr;
  alloc.CreateFrame("root", &root);
  alloc.CreateFrame("child", &child);
  alloc.CreateFrame(nullptr, &leaf);
  D3DXFrameAppendChild(root, child);
  D3DXFrameAppendChild(child, leaf);
  EXPECT_EQ(D3DXFrameFind(root, "child"), child);
  EXPECT_EQ(D3DXFrameFind(root, "none"), nullptr);
  EXPECT_EQ(D3DXFrameNumNamedMatrices(root), 2u);
  // A triangle under the child, moved by both frames.
  IDirect3DDevice9* device = meshtest::createNullDevice();
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_MANAGED, D3DFVF_XYZ, device, &mesh), D3D_OK);
  D3DXVECTOR3* v = nullptr;
  mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
  v[0] = D3DXVECTOR3(-1, 0, 0);
  v[1] = D3DXVECTOR3(1, 0, 0);
  v[2] = D3DXVECTOR3(0, 0, 0);
  mesh->UnlockVertexBuffer();
  D3DXMESHDATA data;
  data.Type = D3DXMESHTYPE_MESH;
  data.pMesh = mesh;
  LPD3DXMESHCONTAINER c = nullptr;
  alloc.CreateMeshContainer("m", &data, nullptr, nullptr, 0, nullptr, nullptr, &c);
  mesh->Release();
  child->pMeshContainer = c;
  D3DXMatrixTranslation(&root->TransformationMatrix, 0, 3, 0);
  D3DXMatrixScaling(&child->TransformationMatrix, 2, 2, 2);
  D3DXVECTOR3 centre;
  float radius;
  ASSERT_EQ(D3DXFrameCalculateBoundingSphere(root, &centre, &radius), D3D_OK);
  EXPECT_NEAR(centre.y, 3.0f, 1e-6);
  EXPECT_NEAR(radius, 2.0f, 1e-6);
  EXPECT_EQ(D3DXFrameDestroy(root, &alloc), D3D_OK);
  EXPECT_EQ(alloc.frames, 0);
  EXPECT_EQ(alloc.containers, 0);
  device->Release();
}

}  // namespace
