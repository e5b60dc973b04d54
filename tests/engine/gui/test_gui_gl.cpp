// Stencil clipping on the OpenGL device (SDL's offscreen driver, software
// rendering): a red window inside two nested clipping windows shows only
// where both clipping windows lie, and the outer window's own texture shows
// only inside its own shape. The GUI draws into a 128 x 128 target with a
// stencil, read back. Skipped where no
// OpenGL context can be made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"

namespace {

// A 4 x 4 texture of one colour, registered under the name.
void addTexture(Trov::D3DInterface& d3d, const std::wstring& name, D3DCOLOR colour) {
  auto* t = new Trov::Texture2D;
  // ASSERT_* returns from the function it stands in, so this helper has to return void.
  ASSERT_TRUE(t->create(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(t->getTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Rows are stepped by Pitch, in bytes, because the driver may pad a row beyond its 4 texels of 4
  // bytes each.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colour;
  t->getTexture()->UnlockRect(0);
  t->setName(name);
  d3d.getTextureManager()->add(t, true);
}

// The texels of a render target (alpha forced to 255).
std::vector<D3DCOLOR> readBack(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT& width) {
  // The result is row by row, so texel (x, y) sits at y * width + x. If any step fails, the vector
  // comes back empty and width keeps the caller's value.
  std::vector<D3DCOLOR> texels;
  D3DSURFACE_DESC desc{};
  target->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  // GetRenderTargetData copies only into a system-memory surface of the same size and format, so
  // the copy takes all three from the target's description.
  if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
          D3D_OK &&
      device->GetRenderTargetData(target, copy) == D3D_OK) {
    D3DLOCKED_RECT locked{};
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      width = desc.Width;
      for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
          texels.push_back(
              reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x] |
              0xFF000000u);
      copy->UnlockRect();
    }
  }
  // Reached also when the copy was created but could not be filled or locked, so the surface is
  // released on each path.
  if (copy != nullptr) copy->Release();
  return texels;
}

// Positions count from the parent's corner: a child at 32 in a parent at 16 lands at 48 on the
// screen, and one at -48 inside that child lands at 0.
std::wstring box(const std::wstring& name, int x, int y, int size, const std::wstring& options,
                 const std::wstring& textures, const std::wstring& children = L"") {
  return L"<WINDOW NAME=\"" + name +
         L"\"><WINDOW_PARAMS><MAX_SIZE X_OFF=\"1000\" Y_OFF=\"1000\"/><GUIRECT>"
         L"<POS_TL X_OFF=\"" +
         std::to_wstring(x) + L"\" Y_OFF=\"" + std::to_wstring(y) + L"\"/><SIZE X_OFF=\"" + std::to_wstring(size) +
         L"\" Y_OFF=\"" + std::to_wstring(size) + L"\"/></GUIRECT><OPTIONS " + options + L"/><DRAWOPTIONS " + textures +
         L"/></WINDOW_PARAMS>" + children + L"</WINDOW>";
}

TEST(GUIOpenGL, NestedClippingWindowsShowTheirChildrenOnlyInsideAllOfThem) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  win32::takeMessageBoxes();
  Trov::Window window;
  Trov::D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
  devicetest::TestD3D d3d([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  ASSERT_TRUE(d3d.init(params));
  IDirect3DDevice9* device = d3d.getDevice();
  ASSERT_NE(device, nullptr);
  // This static and the GUI singleton outlive the test, while d3d is a local. Both pointers are
  // therefore set back to null at the end.
  Trov::BaseTexture::setDeviceInterface(&d3d);
  Trov::GUISystem& gui = *Trov::GUISystem::getInstance();
  gui.setD3DInterface(&d3d);

  addTexture(d3d, L"Form", 0xFFFFFFFFu);
  addTexture(d3d, L"Blau", 0xFF0000FFu);
  addTexture(d3d, L"Gruen", 0xFF00FF00u);
  addTexture(d3d, L"Rot", 0xFFFF0000u);
  const std::wstring clip = L"DRAW_IN_CLIENT_ONLY=\"1\"";
  // Rahmen 16..80 (blue), inside it Fenster 48..112 on the screen (green),
  // inside that Rot over the whole screen.
  const std::wstring file = L"<GUI>" +
                            box(L"Rahmen", 16, 16, 64, clip, L"TEX_SHAPE=\"Form\" TEX_NORMAL=\"Blau\"",
                                box(L"Fenster", 32, 32, 64, clip, L"TEX_SHAPE=\"Form\" TEX_NORMAL=\"Gruen\"",
                                    box(L"Rot", -48, -48, 128, L"", L"TEX_NORMAL=\"Rot\""))) +
                            L"</GUI>";
  Trov::XMLNode node;
  ASSERT_TRUE(node.load(file, 1));
  ASSERT_TRUE(gui.load(node));

  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  IDirect3DSurface9* oldTarget = nullptr;
  IDirect3DSurface9* oldDepth = nullptr;
  // The target is not multisampled, because GetRenderTargetData cannot read from a multisampled
  // surface.
  ASSERT_EQ(device->CreateRenderTarget(128, 128, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
            D3D_OK);
  // D24S8 brings the 8 stencil bits that the clipping draws into. The surface must be at least as
  // large as the render target.
  ASSERT_EQ(device->CreateDepthStencilSurface(128, 128, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
            D3D_OK);
  // Both getters add a reference to the surface they return, which is why the old surfaces are
  // released below along with the new ones.
  device->GetRenderTarget(0, &oldTarget);
  device->GetDepthStencilSurface(&oldDepth);
  device->SetRenderTarget(0, target);
  device->SetDepthStencilSurface(depth);
  // The stencil starts at 0, and the opaque black set here is the colour expected wherever no
  // window may show.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0),
            D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  gui.draw();
  ASSERT_EQ(device->EndScene(), D3D_OK);
  UINT width = 0;
  // Read while the target is still held, as the loop below gives up its reference.
  const std::vector<D3DCOLOR> frame = readBack(device, target, width);
  device->SetRenderTarget(0, oldTarget);
  device->SetDepthStencilSurface(oldDepth);
  for (IDirect3DSurface9* s : {target, depth, oldTarget, oldDepth})
    if (s) s->Release();
  // Catches a failed read-back, which gives an empty vector, before at() indexes into it.
  ASSERT_EQ(frame.size(), 128u * 128u);
  auto at = [&](int x, int y) { return frame[static_cast<std::size_t>(y) * width + x]; };
  // The two clipping windows overlap in 48..80 on both axes, so only there may red appear.
  EXPECT_EQ(at(64, 64), 0xFFFF0000u) << "inside both clipping windows";
  EXPECT_EQ(at(50, 78), 0xFFFF0000u) << "inside both, near the outer edge";
  EXPECT_EQ(at(30, 30), 0xFF0000FFu) << "inside the outer window only";
  EXPECT_EQ(at(100, 100), 0xFF000000u) << "inside the inner window, outside the outer one";
  // x = 84 is past Rahmen's edge at 80 but still within Fenster's 48..112, so an inner window that
  // ignored the outer clip would show here.
  EXPECT_EQ(at(84, 64), 0xFF000000u) << "just outside the outer window";
  // Only Rot reaches this point, so it would turn red if the clipping did nothing.
  EXPECT_EQ(at(4, 4), 0xFF000000u) << "outside everything";

  // Windows go first, then the textures they draw with, and the device pointer last.
  gui.releaseAll();
  gui.setD3DInterface(nullptr);
  d3d.getTextureManager()->releaseAll();
  Trov::BaseTexture::setDeviceInterface(nullptr);
}

}  // namespace
