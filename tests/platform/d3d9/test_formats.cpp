// Texel formats, vertex layouts and locking of every format on both devices.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3d9/core/half.h"
#include "tests/platform/d3d9/d3d9_test_util.h"

using d3d9test::Ref;

namespace {

// Checks the format tables, the texel and block conversions and the vertex layout helpers as plain
// functions, then uses the same helpers to predict what device locks must return. The first tests
// need no device; LockEveryFormat runs on both back ends. It takes pitch, row count and block size
// from formatInfo, formatRowPitch and formatRowCount, so an error in those tables can make the
// lock tests fail as well, and the direct tests are the place to look first.
TEST(D3D9Formats, SizesAndPitches) {
  // The rows field counts stored rows, which for DXT are rows of 4x4 blocks. DXT1 at 5x5 needs two
  // blocks each way: a pitch of 2 * 8 = 16 bytes and 2 rows. A width of 1 in DXT3 still takes a
  // whole 16-byte block.
  struct Case {
    D3DFORMAT format;
    UINT width, pitch, height, rows;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 5, 20, 3, 3},      {D3DFMT_R5G6B5, 5, 10, 3, 3}, {D3DFMT_A16B16G16R16F, 3, 24, 2, 2},
      {D3DFMT_A32B32G32R32F, 2, 32, 1, 1}, {D3DFMT_L8, 7, 7, 1, 1},      {D3DFMT_DXT1, 5, 16, 5, 2},
      {D3DFMT_DXT5, 4, 16, 4, 1},          {D3DFMT_DXT3, 1, 16, 1, 1},   {D3DFMT_D24S8, 3, 12, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.pitch, d3d9::formatRowPitch(c.format, c.width)) << d3d9::formatInfo(c.format)->name;
    EXPECT_EQ(c.rows, d3d9::formatRowCount(c.format, c.height)) << d3d9::formatInfo(c.format)->name;
  }
  // An unknown format gives a null entry, so callers must check before reading it, while the pitch
  // helper answers 0 by itself.
  EXPECT_EQ(nullptr, d3d9::formatInfo(static_cast<D3DFORMAT>(12345)));
  EXPECT_EQ(0u, d3d9::formatRowPitch(static_cast<D3DFORMAT>(12345), 4));
}

TEST(D3D9Formats, TexelEncodingsFollowDirect3DLayouts) {
  // X8R8G8B8 with alpha 00, red FF, green 80, blue 00 reads as (1, 0.50196, 0, 1).
  const DWORD x8 = 0x00FF8000u;
  float c[4];
  ASSERT_TRUE(d3d9::decodeTexel(D3DFMT_X8R8G8B8, &x8, c));
  EXPECT_FLOAT_EQ(1.0f, c[0]);
  EXPECT_NEAR(0.50196f, c[1], 1e-5f);
  EXPECT_FLOAT_EQ(0.0f, c[2]);
  // The stored top byte is 0, yet alpha reads as 1 because that byte is unused in an X8 format.
  EXPECT_FLOAT_EQ(1.0f, c[3]);
  // A8R8G8B8 is blue, green, red, alpha in memory.
  const float bgra[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  BYTE bytes[16] = {};
  ASSERT_TRUE(d3d9::encodeTexel(D3DFMT_A8R8G8B8, bgra, bytes));
  EXPECT_EQ(0x00, bytes[0]);
  // 0.5 * 255 is 127.5 and rounds up to 0x80; 0.25 * 255 is 63.75 and becomes 0x40. Truncating
  // would give 0x7F and 0x3F.
  EXPECT_EQ(0x80, bytes[1]);
  EXPECT_EQ(0xFF, bytes[2]);
  EXPECT_EQ(0x40, bytes[3]);
  // Out-of-range values are held to the range, never wrapped.
  const float wild[4] = {1.5f, -0.5f, NAN, 2.0f};
  DWORD packed = 0;
  ASSERT_TRUE(d3d9::encodeTexel(D3DFMT_A8R8G8B8, wild, &packed));
  // Red 1.5 and alpha 2.0 are held to FF, green -0.5 to 00, and the NaN in blue also becomes 00.
  // NaN fails every ordinary comparison, so a clamp must be written with that in mind.
  EXPECT_EQ(0xFFFF0000u, packed);
  // R5G6B5: red in the top five bits.
  WORD w = 0;
  const float red[4] = {1, 0, 0, 1};
  d3d9::encodeTexel(D3DFMT_R5G6B5, red, &w);
  // Full red is 31 in five bits, and 31 shifted left by 11 is 0xF800.
  EXPECT_EQ(0xF800, w);
  // A16B16G16R16 and the float formats keep red in the first word.
  WORD words[4];
  d3d9::encodeTexel(D3DFMT_A16B16G16R16, bgra, words);
  EXPECT_EQ(65535, words[0]);
  EXPECT_EQ(0, words[2]);
  d3d9::encodeTexel(D3DFMT_A16B16G16R16F, bgra, words);
  // As half floats, 0x3C00 is 1.0 and 0x3800 is 0.5.
  EXPECT_EQ(0x3C00, words[0]);
  EXPECT_EQ(0x3800, words[1]);
  // Channels a format lacks read as Direct3D fills them.
  const WORD half = 0x3800;
  d3d9::decodeTexel(D3DFMT_R16F, &half, c);
  EXPECT_FLOAT_EQ(0.5f, c[0]);
  EXPECT_FLOAT_EQ(1.0f, c[1]);
  const BYTE a8 = 0x80;
  d3d9::decodeTexel(D3DFMT_A8, &a8, c);
  // The fill differs by format: A8 reads its missing colour as 0, whereas R16F above reads its
  // missing green as 1.
  EXPECT_FLOAT_EQ(0.0f, c[0]);
  EXPECT_NEAR(0.502f, c[3], 1e-3f);
  // D24S8: depth in the top 24 bits, stencil in the low byte.
  const float ds[4] = {1.0f, 7.0f, 0, 0};
  DWORD d24 = 0;
  d3d9::encodeTexel(D3DFMT_D24S8, ds, &d24);
  // Depth travels in the first float as a fraction and stencil in the second as a plain number:
  // 1.0 fills the upper 24 bits and 7 becomes the low byte 07.
  EXPECT_EQ(0xFFFFFF07u, d24);
  // Texels of a DXT format have no bytes of their own, so the single-texel decoder refuses them;
  // decodeDXTBlock handles whole blocks.
  EXPECT_FALSE(d3d9::decodeTexel(D3DFMT_DXT1, bytes, c));
}

TEST(D3D9Formats, HalfFloatsRoundTrip) {
  using d3d9::detail::floatToHalf;
  using d3d9::detail::halfToFloat;
  // The list includes the limits of the half format: 65504 is its largest finite value,
  // 6.1035156e-05 its smallest normal one, and 5.96e-08 is close to its smallest subnormal.
  for (float v : {0.0f, -0.0f, 1.0f, -2.5f, 0.333f, 65504.0f, 6.1035156e-05f, 5.96e-08f, 1e-3f}) {
    const float back = halfToFloat(floatToHalf(v));
    // The relative part allows for the 11 significant bits of a half. The absolute part is needed
    // near zero, where subnormals have far fewer bits.
    EXPECT_NEAR(v, back, std::fabs(v) * 1e-3f + 1e-7f) << v;
  }
  // Values beyond the finite range become infinity rather than stopping at 65504.
  EXPECT_EQ(0x7C00, floatToHalf(1e6f));
  EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
  EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(NAN))));
}

TEST(D3D9Formats, DXTBlocksDecode) {
  // DXT1: colour 0 pure red, colour 1 pure blue, indices 0,1,2,3 across row 0.
  const BYTE dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
  BYTE rgba[16][4];
  // Colour 0 is the larger 16-bit value, which selects the four-colour mode: index 2 gives (2 *
  // 255 + 0) / 3 = 170 red and index 3 gives 85.
  ASSERT_TRUE(d3d9::decodeDXTBlock(D3DFMT_DXT1, dxt1, rgba));
  EXPECT_EQ(255, rgba[0][0]);
  EXPECT_EQ(0, rgba[0][2]);
  EXPECT_EQ(255, rgba[1][2]);
  EXPECT_EQ(170, rgba[2][0]);  // two thirds red
  EXPECT_EQ(85, rgba[3][0]);
  EXPECT_EQ(255, rgba[3][3]);
  // Colour 0 <= colour 1: index 3 is transparent black.
  const BYTE dxt1a[8] = {0x1F, 0x00, 0x00, 0xF8, 0xC0, 0, 0, 0};
  d3d9::decodeDXTBlock(D3DFMT_DXT1, dxt1a, rgba);
  // Swapping the endpoints selects the three-colour mode. The top two bits of the first index byte
  // belong to the fourth texel, so that is the one with index 3.
  EXPECT_EQ(0, rgba[3][3]);
  // DXT5 alpha: endpoints 255 and 0, index 1 everywhere gives 0.
  BYTE dxt5[16] = {255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
  d3d9::decodeDXTBlock(D3DFMT_DXT5, dxt5, rgba);
  EXPECT_EQ(0, rgba[0][3]);
  // The colour half starts at byte 8 of the block, with both endpoints red, so texel 5 checks that
  // colour is read from there and not from the alpha half.
  EXPECT_EQ(255, rgba[5][0]);
}

TEST(D3D9VertexLayouts, FVFCodes) {
  EXPECT_EQ(24u, d3d9::fvfVertexSize(D3DFVF_XYZRHW | D3DFVF_TEX1));
  EXPECT_EQ(16u, d3d9::fvfVertexSize(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  // The sum is 16 for the position, 4 for the colour and (2 + 1 + 4) * 4 = 28 for the texture
  // coordinates, 48 in all.
  EXPECT_EQ(48u, d3d9::fvfVertexSize(0x2C0344));  // XYZRHW, diffuse, three sets: 2, 1 and 4 floats
  EXPECT_EQ(48u, d3d9::fvfVertexSize(0x2C4342));  // XYZW instead of XYZRHW
  EXPECT_EQ(0u, d3d9::fvfVertexSize(0x2000));

  // One element beyond the maximum leaves room for the end marker.
  D3DVERTEXELEMENT9 e[MAXD3DDECLLENGTH + 1];
  ASSERT_EQ(D3D_OK, d3d9::declarationFromFVF(0x2C0344, e));
  EXPECT_EQ(D3DDECLUSAGE_POSITIONT, e[0].Usage);
  EXPECT_EQ(D3DDECLTYPE_D3DCOLOR, e[1].Type);
  // Elements are packed without gaps, so each offset is the sum of the sizes before it: 16, 20, 28
  // and 32, and the last 16 bytes end at 48.
  EXPECT_EQ(16, e[1].Offset);
  EXPECT_EQ(D3DDECLTYPE_FLOAT2, e[2].Type);  // set 0: two floats
  EXPECT_EQ(20, e[2].Offset);
  EXPECT_EQ(D3DDECLTYPE_FLOAT1, e[3].Type);  // set 1: TEXCOORDSIZE1
  EXPECT_EQ(28, e[3].Offset);
  EXPECT_EQ(D3DDECLTYPE_FLOAT4, e[4].Type);  // set 2: TEXCOORDSIZE4
  EXPECT_EQ(32, e[4].Offset);
  EXPECT_EQ(2, e[4].UsageIndex);
  EXPECT_EQ(0xFF, e[5].Stream);
  // Going back gives the identical code, so the sizes of the coordinate sets survive the trip as
  // well as the flags.
  EXPECT_EQ(0x2C0344u, d3d9::fvfFromDeclaration(e));

  // Skinning: three betas, the last one the indices.
  ASSERT_EQ(D3D_OK, d3d9::declarationFromFVF(D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL, e));
  // Position takes bytes 0 to 11. Of the three betas, two stay weights in bytes 12 to 19, and the
  // third becomes the four index bytes at 20.
  EXPECT_EQ(D3DDECLTYPE_FLOAT2, e[1].Type);
  EXPECT_EQ(D3DDECLUSAGE_BLENDINDICES, e[2].Usage);
  EXPECT_EQ(20, e[2].Offset);

  const D3DVERTEXELEMENT9 twoStreams[] = {{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
  // An FVF code describes a single stream, so a declaration that spans two has no code and gives
  // 0.
  EXPECT_EQ(0u, d3d9::fvfFromDeclaration(twoStreams));
  EXPECT_EQ(4u, d3d9::declTypeSize(D3DDECLTYPE_D3DCOLOR));
  EXPECT_EQ(0u, d3d9::declTypeSize(D3DDECLTYPE_UNUSED));
}

// ---------------------------------------------------------------------------
// Every format the engine names: lock whole levels and rectangles, write,
// read back the same bytes with the pitches of Direct3D's layout.

class LockEveryFormat : public d3d9test::DeviceTest {};

// A format added here needs an entry in the format table: the ASSERT in the loop below ends the
// whole test at the first one that is missing.
const D3DFORMAT kLockFormats[] = {
    D3DFMT_R5G6B5,        D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4,      D3DFMT_A8R8G8B8,     D3DFMT_X8R8G8B8,
    D3DFMT_A1R5G5B5,      D3DFMT_X1R5G5B5, D3DFMT_A2R10G10B10,   D3DFMT_A8,           D3DFMT_L8,
    D3DFMT_A16B16G16R16,  D3DFMT_A8L8,     D3DFMT_DXT1,          D3DFMT_DXT2,         D3DFMT_DXT3,
    D3DFMT_DXT4,          D3DFMT_DXT5,     D3DFMT_L16,           D3DFMT_R16F,         D3DFMT_G16R16F,
    D3DFMT_A16B16G16R16F, D3DFMT_R32F,     D3DFMT_A32B32G32R32F, D3DFMT_D16_LOCKABLE, D3DFMT_D32,
    D3DFMT_D24S8,         D3DFMT_D24X8,    D3DFMT_D16,           D3DFMT_D32F_LOCKABLE};

// The factor 37 is odd, so 256 consecutive positions give 256 different bytes. Data shifted by a
// few bytes or by a wrong pitch therefore does not match.
BYTE pattern(size_t i, UINT salt) { return static_cast<BYTE>((i * 37 + salt * 11 + 5) & 0xFF); }

TEST_P(LockEveryFormat, BytesSurviveLockAndUnlock) {
  for (D3DFORMAT format : kLockFormats) {
    const d3d9::FormatInfo* info = d3d9::formatInfo(format);
    ASSERT_NE(nullptr, info);
    SCOPED_TRACE(info->name);
    // Depth formats as depth surfaces, the rest as two-level textures.
    Ref<IDirect3DTexture9> tex;
    Ref<IDirect3DSurface9> depth;
    if (info->depth) {
      ASSERT_EQ(D3D_OK,
                dev_->CreateDepthStencilSurface(8, 8, format, D3DMULTISAMPLE_NONE, 0, FALSE, depth.put(), nullptr));
    } else {
      ASSERT_EQ(D3D_OK, dev_->CreateTexture(8, 8, 2, 0, format, D3DPOOL_MANAGED, tex.put(), nullptr));
    }
    // Both lambdas give the two kinds of resource one interface. A depth surface has no levels, so
    // level is ignored there.
    auto lock = [&](UINT level, D3DLOCKED_RECT* lr, const RECT* r, DWORD flags) {
      return info->depth ? depth->LockRect(lr, r, flags) : tex->LockRect(level, lr, r, flags);
    };
    auto unlock = [&](UINT level) { return info->depth ? depth->UnlockRect() : tex->UnlockRect(level); };

    const UINT pitch = d3d9::formatRowPitch(format, 8);
    const UINT rows = d3d9::formatRowCount(format, 8);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(D3D_OK, lock(0, &lr, nullptr, 0));
    EXPECT_EQ(static_cast<INT>(pitch), lr.Pitch);
    for (UINT y = 0; y < rows; ++y)
      for (UINT x = 0; x < pitch; ++x) static_cast<BYTE*>(lr.pBits)[y * lr.Pitch + x] = pattern(y * pitch + x, 0);
    // The refused call gets the same lr, so its contents must not be relied on until the next
    // successful lock fills it.
    EXPECT_EQ(D3DERR_INVALIDCALL, lock(0, &lr, nullptr, 0)) << "a second lock must fail";
    ASSERT_EQ(D3D_OK, unlock(0));
    EXPECT_EQ(D3DERR_INVALIDCALL, unlock(0));

    // A rectangle lock points into the same memory (blocks for DXT).
    const RECT sub = info->blockSize > 1 ? RECT{4, 4, 8, 8} : RECT{3, 2, 6, 5};
    ASSERT_EQ(D3D_OK, lock(0, &lr, &sub, D3DLOCK_READONLY));
    // For A8R8G8B8 this is 2 * 32 + 3 * 4 = 76. For DXT1 the coordinates become block numbers
    // first: 1 * 16 + 1 * 8 = 24.
    const size_t expectOffset = (sub.top / info->blockSize) * pitch + (sub.left / info->blockSize) * info->blockBytes;
    EXPECT_EQ(pattern(expectOffset, 0), *static_cast<BYTE*>(lr.pBits));
    unlock(0);

    if (!info->depth) {
      // Level 1 (4x4) written through a rectangle, the rest untouched.
      const UINT pitch1 = d3d9::formatRowPitch(format, 4);
      ASSERT_EQ(D3D_OK, lock(1, &lr, nullptr, 0));
      // Level 1 is zeroed first so that the bytes around the rectangle have a known value to
      // compare with.
      std::memset(lr.pBits, 0, static_cast<size_t>(pitch1) * d3d9::formatRowCount(format, 4));
      unlock(1);
      const RECT r1 = info->blockSize > 1 ? RECT{0, 0, 4, 4} : RECT{1, 1, 3, 3};
      ASSERT_EQ(D3D_OK, lock(1, &lr, &r1, 0));
      // The rectangle from 1 to 3 is two texels wide and two high; for DXT the whole 4x4 level is
      // one block in one row.
      const UINT rowBytes = info->blockSize > 1 ? info->blockBytes : 2 * info->blockBytes;
      const UINT rowCount = info->blockSize > 1 ? 1 : 2;
      for (UINT y = 0; y < rowCount; ++y) std::memset(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, 0xAB, rowBytes);
      unlock(1);
      ASSERT_EQ(D3D_OK, lock(1, &lr, nullptr, D3DLOCK_READONLY));
      const BYTE* p = static_cast<BYTE*>(lr.pBits);
      if (info->blockSize > 1) {
        EXPECT_EQ(0xAB, p[0]);
      } else {
        EXPECT_EQ(0, p[0]);
        // Texel (1,1) is the first one inside the rectangle, while (0,0) above and (3,3) below lie
        // outside it and must still be zero.
        EXPECT_EQ(0xAB, p[lr.Pitch + info->blockBytes]);
        EXPECT_EQ(0, p[3 * lr.Pitch + 3 * info->blockBytes]);
      }
      unlock(1);
      // Rectangles outside the level, or off the 4x4 grid, are refused.
      const RECT outside{0, 0, 5, 4};
      EXPECT_EQ(D3DERR_INVALIDCALL, lock(1, &lr, &outside, 0));
      if (info->blockSize > 1) {
        const RECT offGrid{1, 0, 4, 4};
        EXPECT_EQ(D3DERR_INVALIDCALL, lock(1, &lr, &offGrid, 0));
      }
    }

    // Level 0 is read again only after the writes to level 1, so overlapping storage would show up
    // here as well as lost bytes.
    ASSERT_EQ(D3D_OK, lock(0, &lr, nullptr, D3DLOCK_READONLY));
    bool same = true;
    for (UINT y = 0; y < rows; ++y)
      for (UINT x = 0; x < pitch; ++x)
        same = same && static_cast<BYTE*>(lr.pBits)[y * lr.Pitch + x] == pattern(y * pitch + x, 0);
    EXPECT_TRUE(same);
    unlock(0);
  }
}

// Writes every cube face before reading any, so faces that shared memory would all show the value
// of the last one. The read goes through the face surface instead of the texture.
TEST_P(LockEveryFormat, CubeFacesAndVolumeSlicesAreSeparate) {
  Ref<IDirect3DCubeTexture9> cube;
  ASSERT_EQ(D3D_OK, dev_->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.put(), nullptr));
  for (UINT f = 0; f < 6; ++f) {
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(D3D_OK, cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0));
    for (UINT i = 0; i < 16; ++i) static_cast<DWORD*>(lr.pBits)[i] = 0xFF000000u | f;
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
  }
  for (UINT f = 0; f < 6; ++f) {
    Ref<IDirect3DSurface9> face;
    ASSERT_EQ(D3D_OK, cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(f), 0, face.put()));
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(D3D_OK, face->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    EXPECT_EQ(0xFF000000u | f, static_cast<DWORD*>(lr.pBits)[15]);
    face->UnlockRect();
  }

  Ref<IDirect3DVolumeTexture9> vol;
  ASSERT_EQ(D3D_OK, dev_->CreateVolumeTexture(4, 4, 4, 0, 0, D3DFMT_L8, D3DPOOL_MANAGED, vol.put(), nullptr));
  // Zero levels asks for the full chain, and a 4x4x4 volume has levels of 4, 2 and 1.
  EXPECT_EQ(3u, vol->GetLevelCount());
  D3DLOCKED_BOX lb{};
  ASSERT_EQ(D3D_OK, vol->LockBox(0, &lb, nullptr, 0));
  EXPECT_EQ(4, lb.RowPitch);
  EXPECT_EQ(16, lb.SlicePitch);
  // Each byte holds its own offset, so a value read through a box lock shows directly where the
  // pointer landed.
  for (UINT i = 0; i < 64; ++i) static_cast<BYTE*>(lb.pBits)[i] = static_cast<BYTE>(i);
  vol->UnlockBox(0);
  // The members run left, top, right, bottom, front, back. The box starts at column 1, row 2,
  // slice 2, which is offset 2 * 16 + 2 * 4 + 1 = 41.
  const D3DBOX box{1, 2, 3, 4, 2, 3};
  ASSERT_EQ(D3D_OK, vol->LockBox(0, &lb, &box, D3DLOCK_READONLY));
  EXPECT_EQ(2 * 16 + 2 * 4 + 1, *static_cast<BYTE*>(lb.pBits));
  vol->UnlockBox(0);
  Ref<IDirect3DVolume9> level;
  ASSERT_EQ(D3D_OK, vol->GetVolumeLevel(1, level.put()));
  D3DVOLUME_DESC vd{};
  level->GetDesc(&vd);
  // Depth halves from level to level along with width and height, from 4 to 2 here.
  EXPECT_EQ(2u, vd.Depth);
}

D3D9_BOTH_BACKENDS(LockEveryFormat);

}  // namespace
