// A device of the terrain tests' own on the scripted null adapter, handed to
// the textures; the texture limits are reset while it lives.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Window.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/TextureLimits.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/TempDir.h"

namespace terraintest {

class TerrainDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    script.add(D3DFMT_X8R8G8B8, {{800, 600, 60}});
    params.m_displayMode = devicetest::mode(800, 600, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    ASSERT_TRUE(d3d->init(params));
    Trov::BaseTexture::setDeviceInterface(d3d.get());
    savedLimits = Trov::TextureLimits::global();
    Trov::TextureLimits::global() = Trov::TextureLimits();
  }
  void TearDown() override {
    Trov::BaseTexture::setDeviceInterface(nullptr);
    Trov::TextureLimits::global() = savedLimits;
  }

  // Writes a w x h A8R8G8B8 image (texel(x, y) as ARGB) as a DDS file in the
  // temporary folder and returns its path.
  std::wstring image(const std::string& name, UINT w, UINT h, const std::function<DWORD(UINT, UINT)>& texel) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3D_OK, D3DXCreateTexture(d3d->getDevice(), w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &t));
    if (t == nullptr) return L"";
    D3DLOCKED_RECT lr{};
    t->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        const DWORD v = texel(x, y);
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &v, 4);
      }
    t->UnlockRect(0);
    const std::wstring path = dir.winPath() + std::wstring(name.begin(), name.end());
    EXPECT_EQ(D3D_OK, D3DXSaveTextureToFileW(path.c_str(), D3DXIFF_DDS, t, nullptr));
    t->Release();
    return path;
  }

  Trov::Window window;
  Trov::D3DInitParams params{&window};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  testsupport::TempDir dir;
  Trov::TextureLimits savedLimits;
};

}  // namespace terraintest
