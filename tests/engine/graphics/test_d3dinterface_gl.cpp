// The Direct3D device object on the OpenGL back end (SDL's offscreen driver
// in the test environment): the device is made, a cleared frame reads back,
// and a reset through the console keeps it working. Skipped where no OpenGL
// context can be made.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/Window.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"

namespace {

using devicetest::SignalLog;
using devicetest::TestD3D;

// Clears the back buffer, presents, and reads its centre texel back.
D3DCOLOR clearAndRead(IDirect3DDevice9* device, D3DCOLOR colour) {
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return 0;
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  D3DCOLOR texel = 0;
  if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
          D3D_OK &&
      device->GetRenderTargetData(back, copy) == D3D_OK) {
    D3DLOCKED_RECT locked{};
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      const BYTE* row = static_cast<const BYTE*>(locked.pBits) + (desc.Height / 2) * locked.Pitch;
      texel = reinterpret_cast<const D3DCOLOR*>(row)[desc.Width / 2] | 0xFF000000u;
      copy->UnlockRect();
    }
  }
  if (copy != nullptr) copy->Release();
  back->Release();
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  return texel;
}

TEST(D3DInterfaceOpenGL, DeviceDrawsAndSurvivesAConsoleReset) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  win32::takeMessageBoxes();

  Trov::Window window;
  Trov::D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
  TestD3D d3d([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  SignalLog signals(d3d);

  ASSERT_TRUE(d3d.init(params)) << "message boxes: " << win32::takeMessageBoxes().size();
  ASSERT_NE(d3d.getDevice(), nullptr);
  EXPECT_EQ(d3d9::backendOf(d3d.getDevice()), d3d9::Backend::OpenGL);
  EXPECT_EQ(signals.take(), std::vector<std::string>{"created"});
  EXPECT_TRUE(d3d.TestCooperative());
  EXPECT_EQ(clearAndRead(d3d.getDevice(), 0xFFFF0000u), 0xFFFF0000u);

  Trov::TypedConsoleCommand typed(L"D3D_setFullscreen 0");
  Trov::ConsoleCommandHub::getInstance().execute(typed);
  EXPECT_EQ(typed.getReply(), L"Vollbildmodus wurde angepasst");
  EXPECT_EQ(signals.take(), (std::vector<std::string>{"lost", "reset"}));
  EXPECT_TRUE(d3d.TestCooperative());
  EXPECT_EQ(clearAndRead(d3d.getDevice(), 0xFF00FF00u), 0xFF00FF00u);
  EXPECT_TRUE(win32::takeMessageBoxes().empty());

  // Full screen: whether the driver grants it or not, the reply, the kept
  // parameters and the device agree, and the device keeps drawing.
  Trov::TypedConsoleCommand full(L"D3D_setFullscreen 1");
  Trov::ConsoleCommandHub::getInstance().execute(full);
  const bool granted = full.getReply() == L"Vollbildmodus wurde angepasst";
  EXPECT_EQ(granted, d3d.lastResetSucceeded());
  EXPECT_EQ(granted, !d3d.getPresentParams()->Windowed) << std::string(full.getReply().begin(), full.getReply().end());
  EXPECT_TRUE(d3d.TestCooperative());
  EXPECT_EQ(clearAndRead(d3d.getDevice(), 0xFF0000FFu), 0xFF0000FFu);
  Trov::TypedConsoleCommand back(L"D3D_setFullscreen 0");
  Trov::ConsoleCommandHub::getInstance().execute(back);
  EXPECT_TRUE(d3d.getPresentParams()->Windowed);
}

}  // namespace
