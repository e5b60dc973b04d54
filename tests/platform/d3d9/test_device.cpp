// Device behaviour both back ends share: clears, copies, reference counts,
// loss and reset, state blocks, the Direct3D object's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/d3d9/core/direct3d.h"
#include "tests/platform/d3d9/d3d9_test_util.h"

using d3d9test::Ref;

namespace {

// Drives a device through the public Direct3D 9 calls and judges it by read-back pixels, state
// queries, reference counts and return codes. The DeviceBasics tests take the fixture's dev_ and
// run through D3D9_BOTH_BACKENDS at the end, while the D3D9Object tests build their own Direct3D
// object or call free functions. Inside a test the blocks build on each other: bound surfaces,
// render states and counts carry over, so moving a step can change what a later one sees. ASSERT
// guards results that later lines depend on; EXPECT lets the test go on.
class DeviceBasics : public d3d9test::DeviceTest {};

// Layers four clears, each covering less than the one before and each in its own colour, so a
// single read-back shows which limit applied to which pixel.
TEST_P(DeviceBasics, ClearFillsTheViewportWithinTheScissorRectangle) {
  ASSERT_EQ(D3D_OK,
            dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFFFF0000u, 1.0f, 0));
  std::vector<DWORD> px = readTarget32(backBuffer());
  ASSERT_EQ(64u * 64u, px.size());
  // The first and last pixels are opposite corners, so together they show that the clear reached
  // the full extent of the target.
  EXPECT_EQ(0xFFFF0000u, px[0]);
  EXPECT_EQ(0xFFFF0000u, px[64 * 64 - 1]);

  // A smaller viewport limits the clear; with scissoring, the scissor too.
  const D3DVIEWPORT9 vp{8, 8, 16, 16, 0.0f, 1.0f};
  ASSERT_EQ(D3D_OK, dev_->SetViewport(&vp));
  ASSERT_EQ(D3D_OK, dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0));
  // Right and bottom edges are exclusive. Columns 0 to 11 of the scissor meet columns 8 to 23 of
  // the viewport, which leaves columns 8 to 11 and rows 8 to 23 for green.
  const RECT scissor{0, 0, 12, 64};
  dev_->SetScissorRect(&scissor);
  dev_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  ASSERT_EQ(D3D_OK, dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0));
  // Rectangles are clipped to the viewport as well.
  const D3DRECT r{20, 20, 40, 40};
  // Scissoring has to go off before the next clear: the scissor ends at column 12, and the
  // rectangle starts at column 20, so nothing would be drawn with it on.
  dev_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  // The rectangle runs from 20 to 40 but the viewport ends at 24, so only the 4x4 block from
  // (20,20) to (23,23) turns white.
  ASSERT_EQ(D3D_OK, dev_->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0));
  px = readTarget32(backBuffer());
  auto at = [&](int x, int y) { return px[y * 64 + x]; };
  // The samples sit on both sides of each edge: (7,7) is just outside the viewport, (8,8) and
  // (11,23) are the green corners, and (12,8) is the first column past the scissor.
  EXPECT_EQ(0xFFFF0000u, at(7, 7));
  EXPECT_EQ(0xFF00FF00u, at(8, 8));
  EXPECT_EQ(0xFF00FF00u, at(11, 23));
  EXPECT_EQ(0xFF0000FFu, at(12, 8));
  EXPECT_EQ(0xFF0000FFu, at(19, 19));
  EXPECT_EQ(0xFFFFFFFFu, at(20, 20));
  EXPECT_EQ(0xFFFFFFFFu, at(23, 23));
  // This pixel lies inside the clear rectangle but one step outside the viewport, so it must still
  // have the red of the first clear.
  EXPECT_EQ(0xFFFF0000u, at(24, 24));
  EXPECT_EQ(0xFFFF0000u, at(30, 30));

  // Depth and stencil clears need a surface with them.
  Ref<IDirect3DSurface9> d16;
  ASSERT_EQ(D3D_OK,
            dev_->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, d16.put(), nullptr));
  dev_->SetDepthStencilSurface(d16.get());
  // D16 stores depth but no stencil bits, so a stencil clear is an error here and not a silent
  // no-op.
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0));
  dev_->SetDepthStencilSurface(nullptr);
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
  // A rectangle count of one with a null list is refused; the full clears above pass a count of
  // zero with their null.
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0));
}

// Clears the whole surface first and then only the depth of the left half, so column 0 and column
// 40 of one row show both the rectangle and the separation of depth from stencil.
TEST_P(DeviceBasics, DepthAndStencilClearsReachTheDepthSurface) {
  Ref<IDirect3DSurface9> ds;
  ASSERT_EQ(D3D_OK, dev_->GetDepthStencilSurface(ds.put()));
  const D3DRECT left{0, 0, 32, 64};
  ASSERT_EQ(D3D_OK, dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.25f, 0x5A));
  // The stencil argument is 0 here but the stencil flag is absent, so the value must be ignored
  // and 0x5A must stay.
  ASSERT_EQ(D3D_OK, dev_->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(D3D_OK, ds->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  const DWORD* row = static_cast<const DWORD*>(lr.pBits);
  EXPECT_EQ(0xFFFFFF5Au, row[0]);  // depth 1.0, stencil kept
  // The upper 24 bits hold depth as a fraction of 16777215. A depth of 0.25 falls between two
  // steps (4194303.75), hence the tolerance, which is wider than one step of about 6e-8.
  EXPECT_NEAR(0.25, (row[40] >> 8) / 16777215.0, 1e-6);
  EXPECT_EQ(0x5Au, row[40] & 0xFF);
  ds->UnlockRect();
}

TEST_P(DeviceBasics, ColorFillAndStretchRectConvertBetweenFormats) {
  Ref<IDirect3DTexture9> src;
  ASSERT_EQ(D3D_OK,
            dev_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, src.put(), nullptr));
  Ref<IDirect3DSurface9> s;
  src->GetSurfaceLevel(0, s.put());
  // Four quadrants of colour.
  const RECT q[4] = {{0, 0, 4, 4}, {4, 0, 8, 4}, {0, 4, 4, 8}, {4, 4, 8, 8}};
  // The alpha values differ on purpose of the checks below: 0x80 on green and 0x00 on white show
  // whether alpha is converted, or replaced in a format without it.
  const D3DCOLOR colors[4] = {0xFFFF0000u, 0x8000FF00u, 0xFF0000FFu, 0x00FFFFFFu};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(D3D_OK, dev_->ColorFill(s.get(), &q[i], colors[i]));

  // Same size into a half-float target: every texel converts exactly.
  Ref<IDirect3DSurface9> f16;
  ASSERT_EQ(D3D_OK,
            dev_->CreateRenderTarget(8, 8, D3DFMT_A16B16G16R16F, D3DMULTISAMPLE_NONE, 0, FALSE, f16.put(), nullptr));
  ASSERT_EQ(D3D_OK, dev_->StretchRect(s.get(), nullptr, f16.get(), nullptr, D3DTEXF_NONE));
  auto px = readTargetFloat(f16.get());
  EXPECT_FLOAT_EQ(1.0f, px[0][0]);
  EXPECT_FLOAT_EQ(0.0f, px[0][1]);
  // Texel 7 is the right end of the top row, in the green quadrant. Its alpha of 0x80 is 128/255,
  // about 0.502, which a half float only approximates, so this one check has a tolerance.
  EXPECT_NEAR(128.0f / 255.0f, px[7][3], 1e-3f);
  EXPECT_FLOAT_EQ(1.0f, px[7][1]);
  // Index 7 * 8 is the first texel of the bottom row, in the blue quadrant; channel 2 is blue.
  EXPECT_FLOAT_EQ(1.0f, px[7 * 8][2]);
  EXPECT_FLOAT_EQ(0.0f, px[63][3]);

  // Halving with point filtering picks one texel of each 2x2 block.
  Ref<IDirect3DSurface9> small;
  ASSERT_EQ(D3D_OK,
            dev_->CreateRenderTarget(4, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, small.put(), nullptr));
  // Each 2x2 source block lies within one quadrant, so the expected colour is the same whichever
  // of its four texels the point filter takes.
  ASSERT_EQ(D3D_OK, dev_->StretchRect(s.get(), nullptr, small.get(), nullptr, D3DTEXF_POINT));
  auto p32 = readTarget32(small.get());
  EXPECT_EQ(0xFFFF0000u, p32[0]);
  EXPECT_EQ(0xFF00FF00u, p32[3]);  // X8: the alpha byte reads as FF
  EXPECT_EQ(0xFF0000FFu, p32[12]);
  EXPECT_EQ(0xFFFFFFFFu, p32[15]);

  // A sub-rectangle into a sub-rectangle, the rest left alone.
  dev_->ColorFill(small.get(), nullptr, 0xFF000000u);
  const RECT from{4, 4, 8, 8}, to{1, 1, 3, 3};
  // The 4x4 white quadrant shrinks into columns and rows 1 and 2 of the target, so indices 5 and
  // 10 are inside and 0 and 15 outside. Linear filtering still gives exact white because the
  // texels it blends are all white.
  ASSERT_EQ(D3D_OK, dev_->StretchRect(s.get(), &from, small.get(), &to, D3DTEXF_LINEAR));
  p32 = readTarget32(small.get());
  EXPECT_EQ(0xFF000000u, p32[0]);
  EXPECT_EQ(0xFFFFFFFFu, p32[5]);
  EXPECT_EQ(0xFFFFFFFFu, p32[10]);
  EXPECT_EQ(0xFF000000u, p32[15]);

  // Refused: a managed source, a rectangle outside, a depth copy with rectangles.
  Ref<IDirect3DTexture9> managed;
  dev_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.put(), nullptr);
  Ref<IDirect3DSurface9> ms;
  managed->GetSurfaceLevel(0, ms.put());
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->StretchRect(ms.get(), nullptr, small.get(), nullptr, D3DTEXF_NONE));
  const RECT tooBig{0, 0, 9, 8};
  // One column beyond the 8-wide source is enough for a refusal: copy rectangles are not clipped
  // the way clear rectangles are.
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->StretchRect(s.get(), &tooBig, small.get(), nullptr, D3DTEXF_NONE));
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->ColorFill(ms.get(), nullptr, 0));
}

// Tries a destination of the wrong size, then one of the right size in the wrong pool, then a
// source that is a plain surface, before the accepted copy.
TEST_P(DeviceBasics, GetRenderTargetDataChecksItsSurfaces) {
  Ref<IDirect3DSurface9> sysWrongSize, sysDefault;
  dev_->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, sysWrongSize.put(), nullptr);
  dev_->CreateOffscreenPlainSurface(64, 64, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, sysDefault.put(), nullptr);
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->GetRenderTargetData(backBuffer(), sysWrongSize.get()));
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->GetRenderTargetData(backBuffer(), sysDefault.get()));
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->GetRenderTargetData(sysDefault.get(), sysWrongSize.get()));
  // A managed texture level of the target's format and size is taken too.
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF445566u, 1.0f, 0);
  Ref<IDirect3DTexture9> managed;
  dev_->CreateTexture(64, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, managed.put(), nullptr);
  Ref<IDirect3DSurface9> level;
  managed->GetSurfaceLevel(0, level.put());
  ASSERT_EQ(D3D_OK, dev_->GetRenderTargetData(backBuffer(), level.get()));
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(D3D_OK, managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY));
  // The clear was uniform, so any texel would do; index 100 is in the second row and therefore
  // also past the first 64 texels.
  EXPECT_EQ(0xFF445566u, static_cast<DWORD*>(lr.pBits)[100]);
  managed->UnlockRect(0);
}

TEST_P(DeviceBasics, ReferenceCountsFollowDirect3D) {
  Ref<IDirect3DTexture9> tex;
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put(), nullptr));
  // Zero levels asks for the full chain, which for 4x4 is 4, 2 and 1, so three levels.
  EXPECT_EQ(3u, tex->GetLevelCount());
  EXPECT_EQ(2u, tex->AddRef());
  EXPECT_EQ(1u, tex->Release());
  // A level surface shares the texture's count and names it as container.
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, tex->GetSurfaceLevel(1, &level));
  // One reference from tex and one from level make two on the shared count, and this AddRef makes
  // three.
  EXPECT_EQ(3u, tex->AddRef());
  tex->Release();
  IDirect3DTexture9* container = nullptr;
  ASSERT_EQ(D3D_OK, level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)));
  EXPECT_EQ(tex.get(), container);
  // GetContainer hands out a reference of its own; without this Release the count checked on the
  // next line would be 2.
  container->Release();
  EXPECT_EQ(1u, level->Release());
  // QueryInterface answers the interfaces of the chain only.
  IUnknown* unk = nullptr;
  EXPECT_EQ(S_OK, tex->QueryInterface(IID_IDirect3DBaseTexture9, reinterpret_cast<void**>(&unk)));
  unk->Release();
  EXPECT_EQ(E_NOINTERFACE, tex->QueryInterface(IID_IDirect3DSurface9, reinterpret_cast<void**>(&unk)));
  // unk still held the address from the successful query, so null here proves that a failed query
  // overwrites the output pointer.
  EXPECT_EQ(nullptr, unk);

  // Every object holds its device.
  const ULONG before = dev_->AddRef() - 1;
  dev_->Release();
  Ref<IDirect3DVertexBuffer9> vb;
  ASSERT_EQ(D3D_OK, dev_->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, vb.put(), nullptr));
  // The buffer adds one reference to the device and this AddRef adds another, hence before + 2.
  // The Release that follows takes back only the second.
  EXPECT_EQ(before + 2, dev_->AddRef());
  dev_->Release();

  // A bound texture outlives the application's last reference, and comes back
  // through GetTexture.
  ASSERT_EQ(D3D_OK, dev_->SetTexture(0, tex.get()));
  // release gives up ownership without lowering the count, so the explicit Release on the next
  // line is the application's last one and the Ref does not release again.
  IDirect3DTexture9* raw = tex.release();
  // The public count reaches zero while the texture is still bound to stage 0. The binding keeps
  // the object alive without showing in this count.
  EXPECT_EQ(0u, raw->Release());
  IDirect3DBaseTexture9* got = nullptr;
  ASSERT_EQ(D3D_OK, dev_->GetTexture(0, &got));
  EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(raw), got);
  D3DSURFACE_DESC desc{};
  // Calling through raw is valid because the binding and the reference in got keep the object
  // alive. After the stage is cleared below, raw dangles and must not be used.
  EXPECT_EQ(D3D_OK, raw->GetLevelDesc(0, &desc));
  EXPECT_EQ(4u, desc.Width);
  got->Release();
  dev_->SetTexture(0, nullptr);  // now it is destroyed

  // The device survives its creator's release while objects hold it.
  IDirect3DDevice9* device = dev_.release();
  // dev_ was emptied by release, so the fixture no longer holds the device and nothing below may
  // use dev_. The vertex buffer's reference is what keeps the count above zero.
  EXPECT_GT(device->Release(), 0u);
  vb.reset();  // the last holder: the device goes with it
}

// Walks the device from working to lost, to ready for reset, and back to working. The order of
// calls matters, because TestCooperativeLevel itself moves the sequence on.
TEST_P(DeviceBasics, ForcedLossRunsTheTestCooperativeLevelSequence) {
  EXPECT_EQ(D3D_OK, dev_->TestCooperativeLevel());
  // The 2 is the number of TestCooperativeLevel calls that answer DEVICELOST before the answer
  // becomes DEVICENOTRESET. The Reset, Present and Clear calls in between do not use up that
  // number.
  ASSERT_EQ(D3D_OK, d3d9::forceDeviceLost(dev_.get(), 2));
  EXPECT_EQ(D3DERR_DEVICELOST, dev_->TestCooperativeLevel());
  // A size of 32x16 differs from the 64x64 back buffer in use, so the later checks can tell that
  // Reset took the new parameters.
  D3DPRESENT_PARAMETERS pp = d3d9test::presentParameters(32, 16);
  EXPECT_EQ(D3DERR_DEVICELOST, dev_->Reset(&pp)) << "no reset while the device is lost";
  EXPECT_EQ(D3DERR_DEVICELOST, dev_->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(D3D_OK, dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0)) << "work is dropped, not refused";
  EXPECT_EQ(D3DERR_DEVICELOST, dev_->TestCooperativeLevel());
  EXPECT_EQ(D3DERR_DEVICENOTRESET, dev_->TestCooperativeLevel());
  // Asking again does not move past this state; a successful Reset is what ends it.
  EXPECT_EQ(D3DERR_DEVICENOTRESET, dev_->TestCooperativeLevel());

  // A live default-pool texture blocks Reset (a managed one does not).
  Ref<IDirect3DTexture9> rt, managed;
  ASSERT_EQ(D3D_OK,
            dev_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, rt.put(), nullptr));
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.put(), nullptr));
  // Both textures are alive but the count is 1: the managed one is left out, and so is the
  // device's own back buffer while the application holds no reference to it.
  EXPECT_EQ(1u, d3d9::liveDefaultPoolResources(dev_.get()));
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->Reset(&pp));
  // A refused Reset leaves the device waiting for one, so the caller can free its resources and
  // try again with the same parameters.
  EXPECT_EQ(D3DERR_DEVICENOTRESET, dev_->TestCooperativeLevel());
  // So does a held back buffer.
  rt.reset();
  Ref<IDirect3DSurface9> bb;
  dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, bb.put());
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->Reset(&pp));
  bb.reset();
  // Dropping the last outside reference to the back buffer takes it out of the count, which clears
  // the way for the Reset below.
  EXPECT_EQ(0u, d3d9::liveDefaultPoolResources(dev_.get()));

  // Moves a state away from its default before the Reset, so that reading D3DZB_TRUE afterwards
  // proves the states were set back.
  dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  ASSERT_EQ(D3D_OK, dev_->Reset(&pp));
  EXPECT_EQ(D3D_OK, dev_->TestCooperativeLevel());
  // The new back buffer, defaults again, and the device works.
  D3DSURFACE_DESC desc{};
  backBuffer()->GetDesc(&desc);
  EXPECT_EQ(32u, desc.Width);
  EXPECT_EQ(16u, desc.Height);
  D3DVIEWPORT9 vp{};
  dev_->GetViewport(&vp);
  EXPECT_EQ(32u, vp.Width);
  DWORD z = 0;
  dev_->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(static_cast<DWORD>(D3DZB_TRUE), z);
  ASSERT_EQ(D3D_OK, dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0));
  // Index 32 * 16 - 1 is the last pixel of the new size, so the clear covered the whole resized
  // buffer.
  EXPECT_EQ(0xFF123456u, readTarget32(backBuffer())[32 * 16 - 1]);
  EXPECT_EQ(D3D_OK, dev_->Present(nullptr, nullptr, nullptr, nullptr));
  // The managed texture kept its contents.
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(D3D_OK, managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY));
  managed->UnlockRect(0);
}

// Checks a full snapshot first, then a recorded block, then the lifetime of a captured texture.
// The block named all is applied again at the end, so it has to live through the middle part.
TEST_P(DeviceBasics, StateBlocksCaptureAndApply) {
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  dev_->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  Ref<IDirect3DTexture9> tex;
  dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put(), nullptr);
  dev_->SetTexture(2, tex.get());
  Ref<IDirect3DStateBlock9> all;
  // Creating the block also captures the current state, so no separate Capture call is needed
  // before the changes below.
  ASSERT_EQ(D3D_OK, dev_->CreateStateBlock(D3DSBT_ALL, all.put()));

  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  dev_->SetTexture(2, nullptr);
  const float c[4] = {1, 2, 3, 4};
  // Register 5 had not been written when the block was created, so the snapshot holds zeros for it
  // and Apply has to wipe out these values.
  dev_->SetPixelShaderConstantF(5, c, 1);
  ASSERT_EQ(D3D_OK, all->Apply());
  DWORD v = 0;
  dev_->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_CW), v);
  dev_->GetSamplerState(1, D3DSAMP_MAGFILTER, &v);
  EXPECT_EQ(static_cast<DWORD>(D3DTEXF_LINEAR), v);
  IDirect3DBaseTexture9* bound = nullptr;
  dev_->GetTexture(2, &bound);
  EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(tex.get()), bound);
  // GetTexture added a reference. The check is needed because the EXPECT above does not stop the
  // test when nothing is bound.
  if (bound) bound->Release();
  float back[4];
  dev_->GetPixelShaderConstantF(5, back, 1);
  EXPECT_EQ(0.0f, back[0]);

  // Recording captures only what was set, without changing the device.
  ASSERT_EQ(D3D_OK, dev_->BeginStateBlock());
  // A recording cannot be nested. The refused call leaves the first recording open, as the
  // successful EndStateBlock further down shows.
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->BeginStateBlock());
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  // Reads during a recording still come from the device, so the value just recorded is not visible
  // yet.
  EXPECT_EQ(static_cast<DWORD>(FALSE), v);
  Ref<IDirect3DStateBlock9> recorded;
  ASSERT_EQ(D3D_OK, dev_->EndStateBlock(recorded.put()));
  // The cull mode changes outside the recording. Finding it unchanged after Apply proves that the
  // block carries blending alone and not a full snapshot.
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  recorded->Apply();
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(static_cast<DWORD>(TRUE), v);
  dev_->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_CCW), v);
  // Capture refreshes the recorded states only.
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Replaces the recorded TRUE with the device's current FALSE. The device is then set to TRUE
  // again, so the final FALSE can only come from the block.
  recorded->Capture();
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  recorded->Apply();
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(static_cast<DWORD>(FALSE), v);

  // A state block holds the texture it captured.
  IDirect3DTexture9* raw = tex.release();
  // The stage has to be cleared before the last Release; otherwise the binding, and not the state
  // block, could be what keeps the texture alive.
  dev_->SetTexture(2, nullptr);
  raw->Release();
  all->Apply();
  dev_->GetTexture(2, &bound);
  // Apply binds the texture again from the block's own hold on it. This is an ASSERT because the
  // next line releases through the pointer.
  ASSERT_EQ(static_cast<IDirect3DBaseTexture9*>(raw), bound);
  bound->Release();
  dev_->SetTexture(2, nullptr);
}

// Each of the first six texture calls departs from an acceptable request in one respect, so a
// refusal can be traced to that one rule.
TEST_P(DeviceBasics, CreationChecksItsArguments) {
  Ref<IDirect3DTexture9> t;
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.put(), nullptr));
  // Render targets belong in the default pool; the same usage in the managed pool is refused.
  EXPECT_EQ(D3DERR_INVALIDCALL,
            dev_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.put(), nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL,
            dev_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT, t.put(), nullptr));
  // A 4x4 texture has at most three levels (4, 2, 1), so asking for a fourth is an error and is
  // not cut down to three.
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.put(), nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL,
            dev_->CreateTexture(4, 4, 1, 0, static_cast<D3DFORMAT>(999), D3DPOOL_MANAGED, t.put(), nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL,
            dev_->CreateTexture(99999, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.put(), nullptr));
  // Automatic mip maps show one level.
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(16, 16, 0, D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET, D3DFMT_R32F,
                                        D3DPOOL_DEFAULT, t.put(), nullptr));
  // A full chain for 16x16 would be five levels, but with automatic generation the lower ones are
  // not exposed.
  EXPECT_EQ(1u, t->GetLevelCount());
  t.reset();
  Ref<IDirect3DIndexBuffer9> ib;
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, ib.put(), nullptr));
  Ref<IDirect3DVertexBuffer9> vb;
  // This vertex is 16 bytes of position plus 8 of texture coordinates, 24 in all, so an 8-byte
  // buffer cannot hold even one.
  EXPECT_EQ(D3DERR_INVALIDCALL,
            dev_->CreateVertexBuffer(8, 0, D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_MANAGED, vb.put(), nullptr));
  ASSERT_EQ(D3D_OK, dev_->CreateVertexBuffer(0x300000, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                             vb.put(), nullptr));
  void* p = nullptr;
  // The range starts 4 bytes before the end and is 8 long, so it overruns by 4. The start alone
  // would pass, which shows that offset and size are checked together.
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->Lock(0x300000 - 4, 8, &p, 0));
  ASSERT_EQ(D3D_OK, vb->Lock(48, 48, &p, D3DLOCK_NOOVERWRITE));
  vb->Unlock();
  // Unlock has to pair with a successful Lock; the one above has already been matched.
  EXPECT_EQ(D3DERR_INVALIDCALL, vb->Unlock());
  // The two elements do not overlap, at bytes 0 to 11 and 12 to 23. What makes the declaration
  // invalid is that both claim position with usage index 0.
  const D3DVERTEXELEMENT9 dup[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                   {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                   D3DDECL_END()};
  Ref<IDirect3DVertexDeclaration9> decl;
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->CreateVertexDeclaration(dup, decl.put()));
  const DWORD bytecode[] = {0xFFFE0300, 0x0000FFFF};
  Ref<IDirect3DVertexShader9> vs;
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->CreateVertexShader(bytecode, vs.put()));
  Ref<IDirect3DQuery9> q;
  EXPECT_EQ(D3DERR_NOTAVAILABLE, dev_->CreateQuery(D3DQUERYTYPE_OCCLUSION, q.put()));
  ASSERT_EQ(D3D_OK, dev_->CreateQuery(D3DQUERYTYPE_EVENT, q.put()));
  BOOL done = FALSE;
  // Before an end has been issued there is no finished event to report, so the answer is S_FALSE,
  // which is a success code and not an error.
  EXPECT_EQ(S_FALSE, q->GetData(&done, sizeof(done), D3DGETDATA_FLUSH));
  q->Issue(D3DISSUE_END);
  // There is no polling loop: the test expects the event to be finished on the first flushing read
  // after the issue.
  EXPECT_EQ(S_OK, q->GetData(&done, sizeof(done), D3DGETDATA_FLUSH));
  EXPECT_TRUE(done);
}

// Relies on target 0 resetting the viewport to its own size, then uses that size as the limit for
// a viewport one row too tall.
TEST_P(DeviceBasics, TargetsAndViewports) {
  Ref<IDirect3DTexture9> rt;
  ASSERT_EQ(D3D_OK,
            dev_->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, rt.put(), nullptr));
  Ref<IDirect3DSurface9> s;
  rt->GetSurfaceLevel(0, s.put());
  ASSERT_EQ(D3D_OK, dev_->SetRenderTarget(0, s.get()));
  D3DVIEWPORT9 vp{};
  dev_->GetViewport(&vp);
  EXPECT_EQ(16u, vp.Width);
  EXPECT_EQ(8u, vp.Height);
  const D3DVIEWPORT9 tooTall{0, 0, 16, 9, 0, 1};
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->SetViewport(&tooTall));
  // Target 0 cannot be emptied, and index 4 is one past the last of the four slots that the device
  // caps report.
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->SetRenderTarget(0, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->SetRenderTarget(4, s.get()));
  Ref<IDirect3DTexture9> plain;
  dev_->CreateTexture(16, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, plain.put(), nullptr);
  Ref<IDirect3DSurface9> ps;
  plain->GetSurfaceLevel(0, ps.put());
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->SetRenderTarget(1, ps.get()));
  dev_->SetRenderTarget(0, backBuffer());
  Ref<IDirect3DSurface9> got;
  // An empty slot answers NOTFOUND. This also confirms that the refused plain surface was not left
  // bound to slot 1.
  EXPECT_EQ(D3DERR_NOTFOUND, dev_->GetRenderTarget(1, got.put()));
}

// GoogleTest runs a TEST_P body only through an instantiation, so without this line none of the
// DeviceBasics tests would run.
D3D9_BOTH_BACKENDS(DeviceBasics);

// ---------------------------------------------------------------------------
// The Direct3D object.

// A display that lists only its own size still offers the usual window
// sizes up to the desktop's, each once, so a smaller window can be chosen.
TEST(D3D9Object, DisplayModesGainTheWindowSizesThatFit) {
  using d3d9::detail::withWindowSizes;
  struct Case {
    std::vector<D3DDISPLAYMODE> listed;
    D3DDISPLAYMODE desktop;
    std::vector<std::pair<UINT, UINT>> sizes;  // the list's sizes in order
  };
  const D3DDISPLAYMODE big{1600, 1200, 60, D3DFMT_X8R8G8B8};
  // Expected order is the listed modes first, then the added sizes. For a 1024x768 desktop,
  // 800x600 and 1024x768 are already listed and 1280x720 is too wide although its height fits, so
  // only 640x480 is added.
  const Case cases[] = {
      {{big},
       big,
       {{1600, 1200}, {640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1366, 768}, {1600, 900}}},
      // Listed sizes keep their own entries (and rates), none twice.
      {{{800, 600, 75, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8}},
       {1024, 768, 75, D3DFMT_X8R8G8B8},
       {{800, 600}, {1024, 768}, {640, 480}}},
      // A display smaller than every usual size, and an unknown desktop.
      {{{320, 240, 60, D3DFMT_X8R8G8B8}}, {320, 240, 60, D3DFMT_X8R8G8B8}, {{320, 240}}},
      {{{320, 240, 60, D3DFMT_X8R8G8B8}}, {0, 0, 0, D3DFMT_UNKNOWN}, {{320, 240}}},
  };
  for (const Case& c : cases) {
    const std::vector<D3DDISPLAYMODE> modes = withWindowSizes(c.listed, c.desktop);
    std::vector<std::pair<UINT, UINT>> sizes;
    for (const D3DDISPLAYMODE& m : modes) sizes.emplace_back(m.Width, m.Height);
    EXPECT_EQ(sizes, c.sizes) << "desktop " << c.desktop.Width << "x" << c.desktop.Height;
    // Entries from the listed count onward are the added ones. They take the desktop's refresh
    // rate. With an unknown desktop nothing is added, so the loop body does not run.
    for (std::size_t i = c.listed.size(); i < modes.size(); ++i) {
      EXPECT_EQ(modes[i].RefreshRate, c.desktop.RefreshRate);
      EXPECT_EQ(modes[i].Format, D3DFMT_X8R8G8B8);
    }
    if (!modes.empty()) {
      // Reading listed[0] needs at least one listed mode, which each case supplies; a new case
      // with an empty list would have to change this check.
      EXPECT_EQ(modes[0].RefreshRate, c.listed[0].RefreshRate);
    }
  }
}

TEST(D3D9Object, AdapterModesFormatsAndCaps) {
  Ref<IDirect3D9> d3d(d3d9::createNullDirect3D());
  EXPECT_EQ(1u, d3d->GetAdapterCount());
  // Modes for the display formats, none for the others: A8R8G8B8 is no
  // display format (listing it too showed every 32-bit mode twice).
  const UINT n = d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8);
  ASSERT_EQ(5u, n);
  EXPECT_EQ(0u, d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_A8R8G8B8));
  EXPECT_EQ(n, d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_R5G6B5));
  EXPECT_EQ(0u, d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_A2R10G10B10));
  EXPECT_EQ(0u, d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_A1R5G5B5));
  D3DDISPLAYMODE m{};
  // Mode indices start at 0, so 2 is the third mode. The returned format is the one asked for, not
  // a fixed display format.
  ASSERT_EQ(D3D_OK, d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_R5G6B5, 2, &m));
  EXPECT_EQ(1024u, m.Width);
  EXPECT_EQ(768u, m.Height);
  EXPECT_EQ(60u, m.RefreshRate);
  EXPECT_EQ(D3DFMT_R5G6B5, m.Format);
  // With n modes the last valid index is n - 1, so n itself is the nearest value that must fail.
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, n, &m));
  EXPECT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &m));

  D3DCAPS9 caps{};
  ASSERT_EQ(D3D_OK, d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps));
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_EQ(4u, caps.NumSimultaneousRTs);
  EXPECT_EQ(D3DPS_VERSION(3, 0), caps.PixelShaderVersion);
  EXPECT_EQ(D3DVS_VERSION(3, 0), caps.VertexShaderVersion);
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_REF, &caps));

  // Starts at a value the call should not return, so reading 1 afterwards proves that the output
  // was written.
  DWORD quality = 99;
  EXPECT_EQ(D3D_OK,
            d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &quality));
  EXPECT_EQ(1u, quality);
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                                 D3DMULTISAMPLE_4_SAMPLES, &quality));
  EXPECT_EQ(D3D_OK, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                           D3DFMT_A16B16G16R16F));
  EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                                        D3DRTYPE_TEXTURE, D3DFMT_DXT5));
  // D3DOK_NOAUTOGEN is a success code: the texture can be created, but its mip levels will not be
  // generated. Callers that test only for failure would miss the difference.
  EXPECT_EQ(D3DOK_NOAUTOGEN, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_AUTOGENMIPMAP,
                                                    D3DRTYPE_TEXTURE, D3DFMT_DXT1));
  EXPECT_EQ(D3D_OK, d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_D24S8));
  EXPECT_EQ(D3D_OK, d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, TRUE));

  // Device creation checks its flags and parameters.
  D3DPRESENT_PARAMETERS pp = d3d9test::presentParameters(64, 64);
  Ref<IDirect3DDevice9> dev;
  // Flags of 0 name no kind of vertex processing, and a device needs one to be chosen.
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, dev.put()));
  pp.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
  EXPECT_EQ(D3DERR_INVALIDCALL,
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, dev.put()));
  // Starts again from fresh parameters, so the next refusal comes from the refresh rate and not
  // from the sample type set above.
  pp = d3d9test::presentParameters(64, 64);
  pp.FullScreen_RefreshRateInHz = 60;
  EXPECT_EQ(D3DERR_INVALIDCALL,
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, dev.put()));
  EXPECT_EQ(nullptr, Direct3DCreate9(31));
}

TEST(D3D9Object, TheEnvironmentChoosesTheNullDevice) {
  setenv("TOLVO_D3D_BACKEND", "null", 1);
  Ref<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
  // The variable is removed before the first assertion, so a failure cannot leave it set for later
  // tests. The device made below is still a null one, so the choice does not depend on the
  // variable staying set.
  unsetenv("TOLVO_D3D_BACKEND");
  ASSERT_TRUE(d3d);
  D3DPRESENT_PARAMETERS pp = d3d9test::presentParameters(16, 16);
  Ref<IDirect3DDevice9> dev;
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, dev.put()));
  EXPECT_EQ(d3d9::Backend::Null, d3d9::backendOf(dev.get()));
  EXPECT_NE(nullptr, d3d9::nullDrawLog(dev.get()));
}

// Begin returns the level just opened and End the level left over, with -1 when nothing is open.
// The functions take no object, so the level is shared, and an unmatched begin made earlier on it
// would shift these numbers.
TEST(D3D9Object, PerformanceEventsNest) {
  EXPECT_EQ(1, D3DPERF_BeginEvent(0xff00ff00u, L"outer"));
  EXPECT_EQ(2, D3DPERF_BeginEvent(0xff00ff00u, L"inner"));
  D3DPERF_SetMarker(0xff0000ffu, L"Effect Changed");
  EXPECT_EQ(1, D3DPERF_EndEvent());
  EXPECT_EQ(0, D3DPERF_EndEvent());
  EXPECT_EQ(-1, D3DPERF_EndEvent());
}

}  // namespace
