// The transform an object sets on its effect (EffectMatrices), read back from
// effects compiled on the null device: every matrix of a placed object, the
// camera's own matrices for an object in world coordinates, the inverses left
// alone for a world without an inverse, and an effect with only some of the
// parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <list>
#include <string>

#include "engine/objects/Camera.h"
#include "engine/objects/EffectMatrices.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "tests/platform/d3d9/d3d9_test_util.h"
#include "tests/platform/d3dx9/effect_test_util.h"
#include "tests/support/LookAtCamera.h"

namespace {

using Trov::EffectMatrices;

// The sum has no geometric meaning. It is there so that the shader uses each of the seven
// matrices.
const char* const kAllMatrices = R"(
float4x4 g_World;
float4x4 g_WorldView;
float4x4 g_WorldViewInv;
float4x4 g_WorldTransposeInv;
float4x4 g_WorldViewProjection;
shared float4x4 g_View;
shared float4x4 g_ViewInv;
float4 transformVS(float4 p : POSITION) : POSITION {
  float4 v = mul(mul(p, g_World), g_View) + mul(p, g_WorldView) + mul(p, g_WorldViewInv);
  return v + mul(p, g_WorldTransposeInv) + mul(p, g_ViewInv) + mul(p, g_WorldViewProjection);
}
technique Render { pass P0 { VertexShader = compile vs_3_0 transformVS(); } }
)";

// What mesh.fx declares of them.
const char* const kMeshMatrices = R"(
float4x4 g_World;
float4x4 g_WorldViewProjection;
shared float4x4 g_View;
float4 transformVS(float4 p : POSITION) : POSITION { return mul(mul(p, g_World), g_View) + mul(p, g_WorldViewProjection); }
technique Render { pass P0 { VertexShader = compile vs_3_0 transformVS(); } }
)";

// With row vectors the leftmost factor applies first: scale, then turn, then move. The scale
// differs per axis, so the inverse transpose is not just the rotation again, and its determinant
// of 2 * 3 * 0.5 = 3 keeps the matrix invertible.
D3DXMATRIX placedWorld() {
  D3DXMATRIX scale, turn, move;
  D3DXMatrixScaling(&scale, 2.0f, 3.0f, 0.5f);
  D3DXMatrixRotationYawPitchRoll(&turn, 0.7f, 0.2f, -0.3f);
  D3DXMatrixTranslation(&move, 4.0f, -1.0f, 2.5f);
  return scale * turn * move;
}

D3DXMATRIX transposed(const D3DXMATRIX& m) {
  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &m);
  return t;
}

// D3DXMatrixInverse returns null for a singular matrix, so this helper is only for worlds that
// have an inverse.
D3DXMATRIX inverted(const D3DXMATRIX& m) {
  D3DXMATRIX inverse;
  EXPECT_NE(D3DXMatrixInverse(&inverse, nullptr, &m), nullptr);
  return inverse;
}

// Stricter than comparing floats, as 0 and -0 count as different. It suits matrices that are
// expected to be passed on unchanged; calculated ones go through expectNear.
bool sameBits(const D3DXMATRIX& a, const D3DXMATRIX& b) { return std::memcmp(&a, &b, sizeof(D3DXMATRIX)) == 0; }

// The tolerance grows with the expected element: 1e-4 around 0, but 1e-3 around 9. Products and
// inverses may be calculated in another order than here and then differ in the last digits.
void expectNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, const std::string& what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-4f * (1.0f + std::fabs(expected.m[r][c])))
          << what << " [" << r << "][" << c << "]";
}

class EffectMatricesTest : public ::testing::Test {
 protected:
  EffectMatricesTest() {
    camera.setNearFar(0.5, 200.0);
    camera.setAspectRatio(4.0f / 3.0f);
    camera.setFov(60.0);
  }
  // The device is created here and not in the constructor because the ASSERT macros return from
  // the function on failure, which a constructor does not allow.
  void SetUp() override {
    *d3d.put() = d3d9::createNullDirect3D();
    ASSERT_TRUE(d3d);
    D3DPRESENT_PARAMETERS pp = d3d9test::presentParameters(32, 32, D3DFMT_UNKNOWN);
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                device.put()),
              D3D_OK);
  }
  // The fixture keeps the reference and the caller gets a plain pointer that it must not release.
  // A failed compilation is only recorded here, so each test asserts that the pointer is not null
  // before using it.
  ID3DXEffect* compile(const char* source) {
    std::string why;
    EXPECT_EQ(fxtest::createEffectFromText(device.get(), source, effects.emplace_back().put(), &why), D3D_OK) << why;
    return effects.back().get();
  }
  static D3DXMATRIX read(ID3DXEffect* effect, const char* name) {
    D3DXMATRIX m;
    // All bits set make each element a NaN. If GetMatrix fails and writes nothing, the result
    // cannot match an expected matrix by chance.
    std::memset(&m, 0xff, sizeof m);
    EXPECT_EQ(effect->GetMatrix(effect->GetParameterByName(nullptr, name), &m), D3D_OK) << name;
    return m;
  }

  // Members are destroyed in reverse order, so the effects go before the device they were created
  // on, and the device before the Direct3D object.
  d3d9test::Ref<IDirect3D9> d3d;
  d3d9test::Ref<IDirect3DDevice9> device;
  std::list<d3d9test::Ref<ID3DXEffect>> effects;
  testsupport::LookAtCamera camera{L"cam", D3DXVECTOR3(3, 2, -6), D3DXVECTOR3(0, 0.5f, 0)};
};

TEST_F(EffectMatricesTest, APlacedObjectGetsItsWorldAndEveryProductWithTheCamera) {
  ID3DXEffect* effect = compile(kAllMatrices);
  ASSERT_NE(effect, nullptr);
  const D3DXMATRIX world = placedWorld();
  // The temporary is gone after this line. What it set stays in the effect's parameters, which the
  // checks read back.
  EffectMatrices(effect, camera).set(&world);

  const D3DXMATRIX& view = camera.getViewMatrix();
  const D3DXMATRIX worldView = world * view;
  EXPECT_TRUE(sameBits(read(effect, "g_World"), world));
  EXPECT_TRUE(sameBits(read(effect, "g_View"), view));
  EXPECT_TRUE(sameBits(read(effect, "g_ViewInv"), camera.getInverseViewMatrix()));
  expectNear(read(effect, "g_WorldView"), worldView, "g_WorldView");
  expectNear(read(effect, "g_WorldViewInv"), inverted(worldView), "g_WorldViewInv");
  // Normals go through the inverse's transpose: stored transposed.
  expectNear(read(effect, "g_WorldTransposeInv"), transposed(inverted(world)), "g_WorldTransposeInv");
  // A point of the object lands where the camera sees its world position.
  const D3DXMATRIX wvp = read(effect, "g_WorldViewProjection");
  expectNear(wvp, world * camera.getViewProjectionMatrix(), "g_WorldViewProjection");
  // The point takes two ways to the screen: through the world and then the camera's view
  // projection, and in one step through the effect's matrix. Both must end at the same coordinates
  // after the division by w.
  const D3DXVECTOR3 local(0.5f, 1.0f, -2.0f);
  D3DXVECTOR3 placed, seen, expected;
  D3DXVec3TransformCoord(&placed, &local, &world);
  D3DXVec3TransformCoord(&expected, &placed, &camera.getViewProjectionMatrix());
  D3DXVec3TransformCoord(&seen, &local, &wvp);
  EXPECT_NEAR(seen.x, expected.x, 1e-5f);
  EXPECT_NEAR(seen.y, expected.y, 1e-5f);
  EXPECT_NEAR(seen.z, expected.z, 1e-5f);
}

TEST_F(EffectMatricesTest, AnObjectInWorldCoordinatesDrawsWithTheCamerasOwnMatrices) {
  ID3DXEffect* effect = compile(kAllMatrices);
  ASSERT_NE(effect, nullptr);
  // A null world stands for an object whose vertices are already in world coordinates.
  EffectMatrices(effect, camera).set(nullptr);

  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3DXMATRIX viewProjection;
  // Calculated from view and projection with the same library call, as the comparison below is bit
  // by bit and leaves no room for rounding.
  D3DXMatrixMultiply(&viewProjection, &camera.getViewMatrix(), &camera.getProjectionMatrix());
  // Exactly the camera's: no rounding of products with the identity.
  EXPECT_TRUE(sameBits(read(effect, "g_World"), identity));
  EXPECT_TRUE(sameBits(read(effect, "g_WorldTransposeInv"), identity));
  EXPECT_TRUE(sameBits(read(effect, "g_WorldView"), camera.getViewMatrix()));
  EXPECT_TRUE(sameBits(read(effect, "g_WorldViewInv"), camera.getInverseViewMatrix()));
  EXPECT_TRUE(sameBits(read(effect, "g_WorldViewProjection"), viewProjection));
  EXPECT_TRUE(sameBits(read(effect, "g_View"), camera.getViewMatrix()));
}

// A singular world has no inverse, so the two parameters that need one must keep their earlier
// values while the others are still set.
TEST_F(EffectMatricesTest, AFlatWorldLeavesTheInversesAndSetsTheRest) {
  ID3DXEffect* effect = compile(kAllMatrices);
  ASSERT_NE(effect, nullptr);
  D3DXMATRIX before;
  // A recognisable translation is stored in both inverse parameters first, so that leaving them
  // alone can be told from writing an identity or zeros.
  D3DXMatrixTranslation(&before, 7.0f, 8.0f, 9.0f);
  effect->SetMatrix(effect->GetParameterByName(nullptr, "g_WorldViewInv"), &before);
  effect->SetMatrix(effect->GetParameterByName(nullptr, "g_WorldTransposeInv"), &before);

  D3DXMATRIX flat;
  // The zero scale in y makes the determinant 1 * 0 * 1 = 0.
  D3DXMatrixScaling(&flat, 1.0f, 0.0f, 1.0f);
  EffectMatrices(effect, camera).set(&flat);
  EXPECT_TRUE(sameBits(read(effect, "g_WorldViewInv"), before));
  EXPECT_TRUE(sameBits(read(effect, "g_WorldTransposeInv"), before));
  EXPECT_TRUE(sameBits(read(effect, "g_World"), flat));
  expectNear(read(effect, "g_WorldViewProjection"), flat * camera.getViewProjectionMatrix(), "g_WorldViewProjection");
}

TEST_F(EffectMatricesTest, AnEffectWithSomeOfTheParametersGetsThoseAndTheCopiesTheirOwnWorld) {
  ID3DXEffect* effect = compile(kMeshMatrices);
  ASSERT_NE(effect, nullptr);
  // One object serves several copies: the view is the same for all of them and is set once, while
  // setWorld runs per copy and renews the matrices that depend on the world.
  const EffectMatrices matrices(effect, camera);
  matrices.setView();
  EXPECT_TRUE(sameBits(read(effect, "g_View"), camera.getViewMatrix()));
  // The copies of an instanced object, one after the other.
  const D3DXMATRIX first = placedWorld();
  // The second world differs from the first, so values left over from the first copy would fail
  // the checks in the second round.
  D3DXMATRIX second;
  D3DXMatrixTranslation(&second, -3.0f, 0.0f, 1.0f);
  const D3DXMATRIX* copies[] = {&first, &second};
  for (const D3DXMATRIX* world : copies) {
    matrices.setWorld(world);
    EXPECT_TRUE(sameBits(read(effect, "g_World"), *world));
    expectNear(read(effect, "g_WorldViewProjection"), *world * camera.getViewProjectionMatrix(),
               "g_WorldViewProjection");
  }
  // Confirms that the effect really lacks this parameter, so the calls above did run on an effect
  // with only some of them.
  EXPECT_EQ(effect->GetParameterByName(nullptr, "g_WorldViewInv"), nullptr);
}

}  // namespace
