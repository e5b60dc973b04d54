// Lines: segments as quads, projected points, and pixels on OpenGL.
#include <gtest/gtest.h>

#include "tests/platform/d3dx9/d2d_test_util.h"

using d2dtest::Ref;

namespace {

// Draws polylines through an ID3DXLine and checks what reaches the device. The fixture makes the
// line object on its own device for each test. The Null backend logs draws, so its tests count
// primitives and read back vertices, clearing the log first to leave out earlier draws. The OpenGL
// backend gives real pixels, read from the back buffer after EndScene.
class LineTest : public d3d9test::DeviceTest {
 protected:
  void SetUp() override {
    d3d9test::DeviceTest::SetUp();
    // A skip in the base SetUp only leaves that function, so without this test the code would go
    // on to use a device that may not exist.
    if (IsSkipped()) return;
    ASSERT_EQ(D3D_OK, D3DXCreateLine(dev_.get(), line_.put()));
  }
  Ref<ID3DXLine> line_;
};

class NullLine : public LineTest {};

TEST_P(NullLine, SegmentsBecomeQuadsAndStatesComeBack) {
  EXPECT_FLOAT_EQ(1.0f, line_->GetWidth());
  EXPECT_EQ(D3DERR_INVALIDCALL, line_->SetWidth(0.0f));
  EXPECT_EQ(D3D_OK, line_->SetWidth(2.0f));
  const D3DXVECTOR2 pts[3] = {{0, 0}, {10, 0}, {10, 10}};
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d3d9::clearNullDrawLog(dev_.get());
  ASSERT_EQ(D3D_OK, line_->Begin());
  EXPECT_EQ(D3DERR_INVALIDCALL, line_->Begin());
  // Three points make two segments, each a quad of two triangles, hence the 4 primitives in a
  // single draw.
  EXPECT_EQ(D3D_OK, line_->Draw(pts, 3, 0xFF404040u));
  EXPECT_EQ(D3DERR_INVALIDCALL, line_->Draw(pts, 1, 0xFF404040u));
  ASSERT_EQ(D3D_OK, line_->End());
  ASSERT_EQ(1u, d2dtest::draws(dev_.get()).size());
  EXPECT_EQ(4u, d2dtest::draws(dev_.get())[0].primitiveCount);
  // Starts at a value other than FALSE, so a query that writes nothing cannot pass for a restored
  // state.
  DWORD v = 1;
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(FALSE, v);
  // Antialiasing adds a fading fringe on both sides; a draw without Begin
  // begins and ends by itself.
  line_->SetAntialias(TRUE);
  EXPECT_TRUE(line_->GetAntialias());
  d3d9::clearNullDrawLog(dev_.get());
  EXPECT_EQ(D3D_OK, line_->Draw(pts, 3, 0xFF404040u));
  ASSERT_EQ(1u, d2dtest::draws(dev_.get()).size());
  // Each segment now takes three quads, the core and two fringes: 2 segments * 3 quads * 2
  // triangles = 12.
  EXPECT_EQ(12u, d2dtest::draws(dev_.get())[0].primitiveCount);
  line_->OnLostDevice();
  EXPECT_EQ(D3DERR_INVALIDCALL, line_->Begin());
  line_->OnResetDevice();
  EXPECT_EQ(D3D_OK, line_->Begin());
  line_->End();
}

TEST_P(NullLine, DrawTransformMapsClipSpaceToTheViewportAndDropsPointsBehind) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const D3DXVECTOR3 pts[3] = {{-1, 1, 0.5f}, {1, -1, 0.5f}, {0, 0, 0.5f}};
  d3d9::clearNullDrawLog(dev_.get());
  ASSERT_EQ(D3D_OK, line_->DrawTransform(pts, 2, &identity, 0xFFFFFFFFu));
  ASSERT_EQ(1u, d2dtest::draws(dev_.get()).size());
  struct V {
    float x, y, z, rhw;
    DWORD c;
  };
  const V* v = reinterpret_cast<const V*>(d2dtest::draws(dev_.get())[0].upVertexData.data());
  // The segment runs from the viewport's top left (0, 0) to (64, 64).
  EXPECT_NEAR(0.0f, (v[0].x + v[2].x) * 0.5f + 0.5f, 1e-4f);
  EXPECT_NEAR(64.0f, (v[1].x + v[4].x) * 0.5f + 0.5f, 1e-4f);
  D3DXMATRIX behind = identity;
  behind._44 = -1.0f;  // every w negative
  d3d9::clearNullDrawLog(dev_.get());
  EXPECT_EQ(D3D_OK, line_->DrawTransform(pts, 3, &behind, 0xFFFFFFFFu));
  EXPECT_TRUE(d2dtest::draws(dev_.get()).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, NullLine, ::testing::Values(d3d9::Backend::Null), d3d9test::paramName);

class GLLine : public LineTest {};

TEST_P(GLLine, ATwoPixelLineCoversTwoRows) {
  line_->SetWidth(2.0f);
  const D3DXVECTOR2 pts[2] = {{4, 20}, {40, 20}};
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  dev_->BeginScene();
  line_->Begin();
  line_->Draw(pts, 2, 0xFF80FF80u);
  line_->End();
  dev_->EndScene();
  const std::vector<DWORD> px = readTarget32(backBuffer());
  const d2dtest::Ink ink = d2dtest::findInk(px, 64, 64, 0);
  EXPECT_EQ(4, ink.left);
  EXPECT_EQ(39, ink.right);
  // Width 2 about y = 20 spans 19 to 21, which fills rows 19 and 20. In x the end is exclusive: 4
  // to 40 fills columns 4 to 39.
  EXPECT_EQ(19, ink.top);
  EXPECT_EQ(20, ink.bottom);
  EXPECT_EQ(0x80FF80u, px[20 * 64 + 10] & 0xFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Backends, GLLine, ::testing::Values(d3d9::Backend::OpenGL), d3d9test::paramName);

}  // namespace
