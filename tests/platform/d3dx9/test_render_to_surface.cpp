// Rendering into texture surfaces through ID3DXRenderToSurface.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3dx9/d3dx9rendertosurface.h"
#include "tests/platform/d3d9/d3d9_test_util.h"

using d3d9test::Ref;

namespace {

using d3d9test::texel32;

// Runs whole scenes through an ID3DXRenderToSurface helper and checks the pixels that arrive in a
// texture. The fixture adds nothing to DeviceTest but a suite name of its own. In each test the
// path is BeginScene on a texture's surface, a Clear through the device, then EndScene, after
// which the texture is read. The first test uses a render-target texture with mip levels and also
// checks that the device's own target and viewport return, and the second uses a managed texture.
class RenderToSurfaceTest : public d3d9test::DeviceTest {};

TEST_P(RenderToSurfaceTest, ScenesGoToTheSurfaceAndTheDeviceStateComesBack) {
  Ref<ID3DXRenderToSurface> rts;
  ASSERT_EQ(D3D_OK, D3DXCreateRenderToSurface(dev_.get(), 32, 32, D3DFMT_A8R8G8B8, TRUE, D3DFMT_D24X8, rts.put()));
  D3DXRTS_DESC desc{};
  rts->GetDesc(&desc);
  EXPECT_EQ(32u, desc.Width);
  EXPECT_EQ(D3DFMT_D24X8, desc.DepthStencilFormat);

  Ref<IDirect3DTexture9> tex;
  // A level count of 0 asks for the full mip chain: 32, 16, 8, 4, 2, 1, so level 5 checked below
  // is a single texel.
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 32, 32, 0, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                      tex.put()));
  Ref<IDirect3DSurface9> surface;
  tex->GetSurfaceLevel(0, surface.put());
  IDirect3DSurface9* before = backBuffer();
  D3DVIEWPORT9 oldViewport{};
  dev_->GetViewport(&oldViewport);

  // The whole surface, then a viewport over its left half.
  ASSERT_EQ(D3D_OK, rts->BeginScene(surface.get(), nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, rts->BeginScene(surface.get(), nullptr));  // already in a scene
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff0000ff, 1.0f, 0);
  ASSERT_EQ(D3D_OK, rts->EndScene(D3DX_FILTER_NONE));
  // Clear without rectangles is limited to the viewport, so the red reaches columns 0 to 15 and
  // the blue of the first scene stays in 16 to 31.
  const D3DVIEWPORT9 half{0, 0, 16, 32, 0.0f, 1.0f};
  ASSERT_EQ(D3D_OK, rts->BeginScene(surface.get(), &half));
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffff0000, 1.0f, 0);
  ASSERT_EQ(D3D_OK, rts->EndScene(D3DX_DEFAULT));
  EXPECT_EQ(D3DERR_INVALIDCALL, rts->EndScene(D3DX_DEFAULT));

  Ref<IDirect3DSurface9> after;
  dev_->GetRenderTarget(0, after.put());
  EXPECT_EQ(before, after.get());
  D3DVIEWPORT9 viewport{};
  dev_->GetViewport(&viewport);
  EXPECT_EQ(oldViewport.Width, viewport.Width);

  // Read back through a system-memory copy of each level.
  auto level = [&](UINT l, UINT x, UINT y) {
    Ref<IDirect3DSurface9> src;
    tex->GetSurfaceLevel(l, src.put());
    D3DSURFACE_DESC d{};
    src->GetDesc(&d);
    // GetRenderTargetData needs a system-memory destination of the same size and format as the
    // source, so each level gets its own single-level texture.
    Ref<IDirect3DTexture9> sys;
    EXPECT_EQ(D3D_OK,
              D3DXCreateTexture(dev_.get(), d.Width, d.Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys.put()));
    Ref<IDirect3DSurface9> dst;
    sys->GetSurfaceLevel(0, dst.put());
    EXPECT_EQ(D3D_OK, dev_->GetRenderTargetData(src.get(), dst.get()));
    return texel32(sys.get(), 0, x, y);
  };
  EXPECT_EQ(0xffff0000u, level(0, 3, 3));
  EXPECT_EQ(0xff0000ffu, level(0, 20, 3));
  // The mip levels were rebuilt from level 0: half red, half blue.
  EXPECT_EQ(0xffff0000u, level(1, 2, 2));
  // Level 1 is 16 texels wide with the colour edge at x = 8, so x = 2 lies in the red half and x =
  // 12 in the blue.
  EXPECT_EQ(0xff0000ffu, level(1, 12, 2));
  // The 1 x 1 level averages 255 and 0 to 127.5 in both channels; the tolerance of 1 accepts
  // either rounding.
  const DWORD mixed = level(5, 0, 0);
  EXPECT_NEAR(0x80, static_cast<int>((mixed >> 16) & 0xff), 1);
  EXPECT_NEAR(0x80, static_cast<int>(mixed & 0xff), 1);

  // The depth buffer follows device resets.
  EXPECT_EQ(D3D_OK, rts->OnLostDevice());
  EXPECT_EQ(D3D_OK, rts->OnResetDevice());
  ASSERT_EQ(D3D_OK, rts->BeginScene(surface.get(), nullptr));
  ASSERT_EQ(D3D_OK, rts->EndScene(D3DX_FILTER_NONE));
}

TEST_P(RenderToSurfaceTest, PlainSurfacesReceiveACopy) {
  Ref<ID3DXRenderToSurface> rts;
  ASSERT_EQ(D3D_OK, D3DXCreateRenderToSurface(dev_.get(), 8, 8, D3DFMT_A8R8G8B8, FALSE, D3DFMT_UNKNOWN, rts.put()));
  Ref<IDirect3DTexture9> tex;
  // A managed texture without render-target usage cannot be bound as a target, so the helper has
  // to draw elsewhere and deliver the pixels by the end of EndScene.
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put()));
  Ref<IDirect3DSurface9> surface;
  tex->GetSurfaceLevel(0, surface.put());
  ASSERT_EQ(D3D_OK, rts->BeginScene(surface.get(), nullptr));
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff00ff00, 1.0f, 0);
  ASSERT_EQ(D3D_OK, rts->EndScene(D3DX_FILTER_NONE));
  EXPECT_EQ(0xff00ff00u, texel32(tex.get(), 0, 7, 7));

  Ref<ID3DXRenderToSurface> bad;
  EXPECT_EQ(D3DERR_INVALIDCALL,
            D3DXCreateRenderToSurface(dev_.get(), 8, 8, D3DFMT_A8R8G8B8, TRUE, D3DFMT_A8R8G8B8, bad.put()));
  EXPECT_EQ(D3DERR_INVALIDCALL,
            D3DXCreateRenderToSurface(dev_.get(), 0, 8, D3DFMT_A8R8G8B8, FALSE, D3DFMT_UNKNOWN, bad.put()));
  // Both refused creations, a colour format given as depth format and a zero width, must leave the
  // output pointer null.
  EXPECT_FALSE(bad);
}

D3D9_BOTH_BACKENDS(RenderToSurfaceTest);

}  // namespace
