// Helpers of the graphics layer's tests: devices of either back end,
// references, read-back of render targets.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"

namespace d3d9test {

// Owns one reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over the reference the caller already has and does not add one.
  explicit Ref(T* p) : p_(p) {}
  // Copying is forbidden because two owners of one reference would release it twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // The source is left empty, so its destructor releases nothing.
  Ref(Ref&& o) noexcept : p_(o.release()) {}
  ~Ref() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Made for calls that return an object through a pointer argument. The old reference is released
  // first, since the call overwrites the pointer and would leak it. Use get() to read the pointer,
  // because put() empties the holder.
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller without calling Release on the object; from then on the
  // caller has to do that.
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

inline const char* backendName(d3d9::Backend b) { return b == d3d9::Backend::Null ? "Null" : "OpenGL"; }

inline IDirect3D9* createDirect3D(d3d9::Backend b) {
  return b == d3d9::Backend::Null ? d3d9::createNullDirect3D() : d3d9::createGLDirect3D();
}

inline D3DPRESENT_PARAMETERS presentParameters(UINT w, UINT h, D3DFORMAT depth = D3DFMT_D24S8) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = w;
  pp.BackBufferHeight = h;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  // Passing D3DFMT_UNKNOWN as the depth format gives a device without an automatic depth buffer.
  pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
  pp.AutoDepthStencilFormat = depth;
  // Present does not wait for the screen's refresh, so tests are not slowed down to its rate.
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return pp;
}

// A device of the fixture's back end; OpenGL tests are skipped with the
// reason when no OpenGL 4.5 context can be made here.
class DeviceTest : public ::testing::TestWithParam<d3d9::Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == d3d9::Backend::OpenGL) {
      std::string why;
      // GTEST_SKIP returns from SetUp, and the test body is then not run, so no test meets a
      // missing device.
      if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "OpenGL 4.5 is not available here: " << why;
    }
    d3d_.reset();
    *d3d_.put() = createDirect3D(GetParam());
    ASSERT_TRUE(d3d_);
    createDevice(64, 64);
  }

  void createDevice(UINT w, UINT h, D3DFORMAT depth = D3DFMT_D24S8) {
    // The old device is released before the new one is created, so a test can call this again for
    // another size or depth format.
    dev_.reset();
    D3DPRESENT_PARAMETERS pp = presentParameters(w, h, depth);
    ASSERT_EQ(D3D_OK, d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, dev_.put()));
  }

  bool gl() const { return GetParam() == d3d9::Backend::OpenGL; }

  // Gives a borrowed pointer to render target 0, which is the back buffer until a test sets
  // another target. It must not be released, and it holds only as long as the device keeps that
  // surface.
  IDirect3DSurface9* backBuffer() {
    IDirect3DSurface9* s = nullptr;
    dev_->GetRenderTarget(0, &s);
    s->Release();  // the device keeps it
    return s;
  }

  // The bytes of a render target, row by row without padding.
  std::vector<BYTE> readTarget(IDirect3DSurface9* rt) {
    D3DSURFACE_DESC desc{};
    rt->GetDesc(&desc);
    // Render target data can be read back only into a system memory surface of the same size and
    // format.
    Ref<IDirect3DSurface9> sys;
    EXPECT_EQ(D3D_OK, dev_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                        sys.put(), nullptr));
    EXPECT_EQ(D3D_OK, dev_->GetRenderTargetData(rt, sys.get()));
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(D3D_OK, sys->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    // The locked surface's pitch may be larger than the bytes of a row, so each row is copied by
    // itself and the padding is left behind.
    const UINT rowBytes = d3d9::formatRowPitch(desc.Format, desc.Width);
    // The widening to size_t comes before the multiplication, so the product is not computed in 32
    // bits.
    std::vector<BYTE> out(static_cast<size_t>(rowBytes) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(out.data() + static_cast<size_t>(y) * rowBytes, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch,
                  rowBytes);
    sys->UnlockRect();
    return out;
  }

  // 32-bit texels of a render target.
  std::vector<DWORD> readTarget32(IDirect3DSurface9* rt) {
    std::vector<BYTE> bytes = readTarget(rt);
    // The target's format must have four bytes per texel, otherwise the values do not line up with
    // texels.
    std::vector<DWORD> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  }

  // Decoded texels (red, green, blue, alpha) of a render target.
  std::vector<std::array<float, 4>> readTargetFloat(IDirect3DSurface9* rt) {
    D3DSURFACE_DESC desc{};
    rt->GetDesc(&desc);
    std::vector<BYTE> bytes = readTarget(rt);
    const UINT bpp = d3d9::formatInfo(desc.Format)->blockBytes;
    std::vector<std::array<float, 4>> out(desc.Width * desc.Height);
    // The plain index works because readTarget leaves no padding: in a target 8 wide with 4 bytes
    // per texel, texel 1 of row 1 is number 9 and starts at byte 36.
    for (size_t i = 0; i < out.size(); ++i) d3d9::decodeTexel(desc.Format, bytes.data() + i * bpp, out[i].data());
    return out;
  }

  // Declared before the device so that it is destroyed after it.
  Ref<IDirect3D9> d3d_;
  Ref<IDirect3DDevice9> dev_;
};

// The back end's name becomes the end of the test's name, where GoogleTest expects letters and
// digits, so backendName must not return spaces.
inline std::string paramName(const ::testing::TestParamInfo<d3d9::Backend>& info) { return backendName(info.param); }

// Used once for each fixture, at namespace scope. It runs each test of the fixture twice, once per
// back end.
#define D3D9_BOTH_BACKENDS(Fixture)                                                                          \
  INSTANTIATE_TEST_SUITE_P(Backends, Fixture, ::testing::Values(d3d9::Backend::Null, d3d9::Backend::OpenGL), \
                           d3d9test::paramName)

// A pre-transformed vertex with one texture coordinate.
struct TLVertex {
  // Position and rhw come before the texture coordinates, the order Direct3D expects for
  // D3DFVF_XYZRHW with D3DFVF_TEX1. The six floats make a stride of 24 bytes.
  float x, y, z, rhw;
  float u, v;
};

// One 32-bit texel of a lockable texture; 0xdeadbeef when it cannot be locked.
inline DWORD texel32(IDirect3DTexture9* t, UINT level, UINT x, UINT y) {
  D3DLOCKED_RECT lr{};
  if (FAILED(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY))) return 0xdeadbeef;
  DWORD v;
  // The row is found through the pitch and not the width. The factor 4 makes this valid for 32-bit
  // formats only, and x and y are not checked against the size of the level.
  std::memcpy(&v, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
  t->UnlockRect(level);
  return v;
}

}  // namespace d3d9test
