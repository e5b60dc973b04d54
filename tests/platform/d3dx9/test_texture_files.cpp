// The D3DX texture functions: image files in and out, creation rules,
// conversion, filters, colour keys, mip maps, refused files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/d3dx9/d3dx9tex.h"
#include "tests/platform/d3d9/d3d9_test_util.h"
#include "tests/support/SampleFiles.h"
#include "tests/support/TempDir.h"

using d3d9test::Ref;

namespace {

// Resolved once at program start, whether or not the folder exists. Tests that read from it first
// ask missingSampleFolder and skip themselves when it answers with a message.
const std::filesystem::path kFixtures = testsupport::sampleFolder("dds");

// A file that can't be opened gives an empty vector, not an error, so callers notice it through a
// size check or a failing load. Binary mode matters: text mode on Windows would translate line
// endings and shift the byte offsets compared below.
std::vector<BYTE> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects the layer's log lines.
std::vector<std::string>& logLines() {
  // A function-level static, because the log handler is a plain function pointer and has no other
  // place to reach its list.
  static std::vector<std::string> lines;
  return lines;
}
// Copies the text into a std::string, so the layer's pointer need only be valid during the call.
void collect(const char* line) { logLines().push_back(line); }

// Starts a capture with an empty list and removes the handler at the end of the scope. Captures
// can't be nested: the inner destructor sets the handler to null, and the outer one would then
// collect nothing more.
struct LogCapture {
  LogCapture() {
    logLines().clear();
    d3dx9::setTextureLogHandler(collect);
  }
  ~LogCapture() { d3dx9::setTextureLogHandler(nullptr); }
  // Matches a fragment anywhere in a line, so tests depend on the key words of a message and not
  // on its full wording.
  bool has(const std::string& part) const {
    for (const auto& l : logLines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

// Bytes of one level, rows packed.
std::vector<BYTE> levelBytes(IDirect3DBaseTexture9* base, UINT face, UINT level) {
  std::vector<BYTE> out;
  // The resource type picks the cast and the lock call. The face argument counts for cube textures
  // alone, and a failed lock gives an empty vector, which then fails the caller's size or content
  // comparison.
  const D3DRESOURCETYPE type = base->GetType();
  if (type == D3DRTYPE_VOLUMETEXTURE) {
    auto* v = static_cast<IDirect3DVolumeTexture9*>(base);
    D3DVOLUME_DESC d{};
    v->GetLevelDesc(level, &d);
    D3DLOCKED_BOX lb{};
    if (FAILED(v->LockBox(level, &lb, nullptr, D3DLOCK_READONLY))) return out;
    // Row size and row count come from the format, since block-compressed formats store rows of
    // 4x4 blocks. A 64x64 DXT1 level has 16 rows of 128 bytes, 2048 bytes in all.
    const UINT row = d3d9::formatRowPitch(d.Format, d.Width), rows = d3d9::formatRowCount(d.Format, d.Height);
    for (UINT z = 0; z < d.Depth; ++z)
      for (UINT y = 0; y < rows; ++y) {
        // Slice and row pitch may be larger than the packed row, so every row's start is computed
        // from the pitches and just the row's own bytes are copied.
        const BYTE* p = static_cast<BYTE*>(lb.pBits) + z * lb.SlicePitch + y * lb.RowPitch;
        out.insert(out.end(), p, p + row);
      }
    v->UnlockBox(level);
    return out;
  }
  D3DSURFACE_DESC d{};
  D3DLOCKED_RECT lr{};
  if (type == D3DRTYPE_CUBETEXTURE) {
    auto* c = static_cast<IDirect3DCubeTexture9*>(base);
    c->GetLevelDesc(level, &d);
    if (FAILED(c->LockRect(static_cast<D3DCUBEMAP_FACES>(face), level, &lr, nullptr, D3DLOCK_READONLY))) return out;
  } else {
    auto* t = static_cast<IDirect3DTexture9*>(base);
    t->GetLevelDesc(level, &d);
    if (FAILED(t->LockRect(level, &lr, nullptr, D3DLOCK_READONLY))) return out;
  }
  // The same packing as for volumes, without slices. Leaving out the pitch padding makes the
  // result comparable both with file contents and between two textures whose pitches differ.
  const UINT row = d3d9::formatRowPitch(d.Format, d.Width), rows = d3d9::formatRowCount(d.Format, d.Height);
  for (UINT y = 0; y < rows; ++y) {
    const BYTE* p = static_cast<BYTE*>(lr.pBits) + y * lr.Pitch;
    out.insert(out.end(), p, p + row);
  }
  if (type == D3DRTYPE_CUBETEXTURE)
    static_cast<IDirect3DCubeTexture9*>(base)->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), level);
  else static_cast<IDirect3DTexture9*>(base)->UnlockRect(level);
  return out;
}

// Fills a 2D level with 32-bit texels from a function of (x, y).
template <class F>
void fill32(IDirect3DTexture9* t, UINT level, F texel) {
  // The format isn't checked: each texel is written as 4 bytes at x * 4, so a level with smaller
  // texels would be overrun.
  D3DSURFACE_DESC d{};
  t->GetLevelDesc(level, &d);
  D3DLOCKED_RECT lr{};
  // A fatal assertion leaves just this helper; the calling test goes on with the level unfilled.
  // Such assertions need a function returning void, which this is.
  ASSERT_EQ(D3D_OK, t->LockRect(level, &lr, nullptr, 0));
  for (UINT y = 0; y < d.Height; ++y)
    for (UINT x = 0; x < d.Width; ++x) {
      const DWORD v = texel(x, y);
      std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &v, 4);
    }
  t->UnlockRect(level);
}

using d3d9test::texel32;

// Gives the tests the device dev_. The test suite runs once for each backend named by the
// instantiation at the end.
class TextureFiles : public d3d9test::DeviceTest {};

// ---------------------------------------------------------------------------
// Sample files written by other programs.

struct Fixture {
  const char* file;
  // These are compared with the Width, Height, Depth and MipLevels the library reports. Depth is 1
  // for flat and cube textures, and for cubes the sizes are those of one face.
  UINT w, h, d, mips;
  D3DFORMAT format;
  D3DRESOURCETYPE type;
};
// A full chain is counted from the larger side down to 1: 64 gives 7 levels, 128x64 gives 8, 256
// gives 9. argb_nomip.dds and the volume hold a single level, which shows that the count is read
// from the file and not computed from the size.
const Fixture kFixtureFiles[] = {
    {"dxt1.dds", 64, 64, 1, 7, D3DFMT_DXT1, D3DRTYPE_TEXTURE},
    {"dxt3.dds", 128, 64, 1, 8, D3DFMT_DXT3, D3DRTYPE_TEXTURE},
    {"dxt5.dds", 64, 64, 1, 7, D3DFMT_DXT5, D3DRTYPE_TEXTURE},
    {"argb.dds", 64, 64, 1, 7, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE},
    {"argb_nomip.dds", 64, 64, 1, 1, D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE},
    {"cube_dxt1.dds", 256, 256, 1, 9, D3DFMT_DXT1, D3DRTYPE_CUBETEXTURE},
    {"volume_argb.dds", 16, 16, 128, 1, D3DFMT_A8R8G8B8, D3DRTYPE_VOLUMETEXTURE},
    {"rgb24.dds", 128, 128, 1, 8, D3DFMT_R8G8B8, D3DRTYPE_TEXTURE},
};

TEST_P(TextureFiles, SampleDDSFilesLoadWithTheirOwnFormatSizeAndMipChain) {
  // The samples may be absent on a machine; the test then counts as skipped, with the reason, and
  // not as failed.
  if (const std::string missing = testsupport::missingSampleFolder("dds"); !missing.empty()) GTEST_SKIP() << missing;
  for (const Fixture& f : kFixtureFiles) {
    SCOPED_TRACE(f.file);
    const std::vector<BYTE> bytes = readBytes(kFixtures / f.file);
    ASSERT_FALSE(bytes.empty());
    D3DXIMAGE_INFO info{};
    // Reads the header without a device. The result is kept to be compared with what the loader
    // reports about the same bytes.
    ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &info));
    EXPECT_EQ(f.w, info.Width);
    EXPECT_EQ(f.h, info.Height);
    EXPECT_EQ(f.d, info.Depth);
    EXPECT_EQ(f.mips, info.MipLevels);
    EXPECT_EQ(f.format, info.Format);
    EXPECT_EQ(f.type, info.ResourceType);
    EXPECT_EQ(D3DXIFF_DDS, info.ImageFileFormat);

    // Held by the base interface so that the checks after the branches serve all three kinds. Each
    // creation function wants a pointer to its own interface type, so the result goes into a raw
    // pointer first and is then stored through put().
    Ref<IDirect3DBaseTexture9> tex;
    D3DXIMAGE_INFO loaded{};
    const UINT size = static_cast<UINT>(bytes.size());
    if (f.type == D3DRTYPE_TEXTURE) {
      IDirect3DTexture9* t = nullptr;
      // D3DX_DEFAULT would round sizes up to powers of two, but the samples have such sizes
      // already, so no scaling takes place. D3DX_FROM_FILE takes the mip count from the file and
      // D3DFMT_UNKNOWN its format.
      ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(dev_.get(), bytes.data(), size, D3DX_DEFAULT, D3DX_DEFAULT,
                                                            D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                            D3DX_DEFAULT, D3DX_DEFAULT, 0, &loaded, nullptr, &t));
      *tex.put() = t;
    } else if (f.type == D3DRTYPE_CUBETEXTURE) {
      IDirect3DCubeTexture9* t = nullptr;
      ASSERT_EQ(D3D_OK, D3DXCreateCubeTextureFromFileInMemoryEx(dev_.get(), bytes.data(), size, D3DX_DEFAULT,
                                                                D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                                D3DX_DEFAULT, D3DX_DEFAULT, 0, &loaded, nullptr, &t));
      *tex.put() = t;
    } else {
      IDirect3DVolumeTexture9* t = nullptr;
      ASSERT_EQ(D3D_OK, D3DXCreateVolumeTextureFromFileInMemoryEx(
                            dev_.get(), bytes.data(), size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE, 0,
                            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &loaded, nullptr, &t));
      *tex.put() = t;
    }
    // A byte comparison works here because both structures start zeroed and consist of 32-bit
    // fields without padding.
    EXPECT_EQ(0, std::memcmp(&info, &loaded, sizeof info));
    EXPECT_EQ(f.mips, tex->GetLevelCount());
    // Texels in the file's format are the file's bytes (24-bit texels become
    // X8R8G8B8, which no card lacks).
    const std::vector<BYTE> top = levelBytes(tex.get(), 0, 0);
    if (f.format != D3DFMT_R8G8B8) {
      // Pixel data begins at byte 128, after the 4-byte signature and the 124-byte header. The
      // size is asserted first because std::equal would otherwise read past the end of the file's
      // bytes.
      ASSERT_GE(bytes.size(), 128 + top.size());
      EXPECT_TRUE(std::equal(top.begin(), top.end(), bytes.begin() + 128)) << "top level differs from the file";
    } else {
      // Compares the first 64 texels, which lie within the first row of 128, so row padding plays
      // no part. Texel 5 is at byte 15 of the file's pixels and at byte 20 of the texture's; the
      // fourth byte is filled with 0xff.
      for (UINT i = 0; i < 64; ++i) {
        EXPECT_EQ(bytes[128 + i * 3], top[i * 4]);
        EXPECT_EQ(bytes[128 + i * 3 + 2], top[i * 4 + 2]);
        EXPECT_EQ(0xff, top[i * 4 + 3]);
      }
    }
  }
}

TEST_P(TextureFiles, CubeFacesKeepTheirOrderAndDecodeAsDirect3DDoes) {
  if (const std::string missing = testsupport::missingSampleFolder("dds"); !missing.empty()) GTEST_SKIP() << missing;
  const std::vector<BYTE> bytes = readBytes(kFixtures / "cube_dxt1.dds");
  Ref<IDirect3DCubeTexture9> cube;
  ASSERT_EQ(D3D_OK, D3DXCreateCubeTextureFromFileInMemory(dev_.get(), bytes.data(), static_cast<UINT>(bytes.size()),
                                                          cube.put()));
  // Converting to A8R8G8B8 decodes the blocks; each face is one colour and
  // the six colours differ.
  const size_t faceBytes = 0;
  (void)faceBytes;
  std::vector<DWORD> colours;
  // Start of the current face in the file; the first one follows the 128-byte header.
  size_t offset = 128;
  for (UINT face = 0; face < 6; ++face) {
    const std::vector<BYTE> top = levelBytes(cube.get(), face, 0);
    // The same bytes as the file's face (faces are stored one after another
    // with their mip chains).
    EXPECT_TRUE(std::equal(top.begin(), top.end(), bytes.begin() + offset)) << "face " << face;
    BYTE rgba[16][4];
    // Half of the level's 32768 bytes is the first block of block row 32 out of 64, so the sample
    // is taken from the middle of the face's height and not from its edge.
    ASSERT_TRUE(d3d9::decodeDXTBlock(D3DFMT_DXT1, top.data() + top.size() / 2, rgba));
    // Texel 5 of the block is (1, 1). Its channels come out as red, green, blue and are packed as
    // 0xRRGGBB to make one comparable number.
    colours.push_back(DWORD(rgba[5][0]) << 16 | DWORD(rgba[5][1]) << 8 | rgba[5][2]);
    // Steps over all nine levels of this face. A DXT1 block takes 8 bytes, and levels smaller than
    // a block still take a whole one: 32768 bytes for side 256, 32 for side 8, and 8 each for
    // sides 4, 2 and 1, 43704 bytes per face.
    for (UINT l = 0; l < 9; ++l)
      offset += std::max<size_t>(1, (256u >> l) / 4) * std::max<size_t>(1, (256u >> l) / 4) * 8;
  }
  // std::unique finds equal neighbours only, so the colours must be sorted before it can prove
  // that no two faces are alike.
  std::sort(colours.begin(), colours.end());
  EXPECT_EQ(colours.end(), std::unique(colours.begin(), colours.end()));

  // Loading into A8R8G8B8 decodes the blocks on the CPU.
  Ref<IDirect3DCubeTexture9> plain;
  // One level and no filter: nothing but the decoding can change the texels.
  ASSERT_EQ(D3D_OK, D3DXCreateCubeTextureFromFileInMemoryEx(
                        dev_.get(), bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8,
                        D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, plain.put()));
  // Face 2 is enough for the decoding check, as the order of the faces was checked above.
  const std::vector<BYTE> compressed = levelBytes(cube.get(), 2, 0);
  const std::vector<BYTE> decoded = levelBytes(plain.get(), 2, 0);
  BYTE rgba[16][4];
  d3d9::decodeDXTBlock(D3DFMT_DXT1, compressed.data(), rgba);
  for (int i = 0; i < 4; ++i) {  // texel (i, 0) of the first block
    // The decoder gives red, green, blue, alpha, while A8R8G8B8 lies in memory as blue, green,
    // red, alpha; hence indices 0 and 2 are exchanged.
    EXPECT_EQ(rgba[i][2], decoded[i * 4 + 0]);
    EXPECT_EQ(rgba[i][1], decoded[i * 4 + 1]);
    EXPECT_EQ(rgba[i][0], decoded[i * 4 + 2]);
    EXPECT_EQ(rgba[i][3], decoded[i * 4 + 3]);
  }
}

// ---------------------------------------------------------------------------
// Saving and loading back.

TEST_P(TextureFiles, SavedDDSReadsBackBitForBitInEveryFormat) {
  const D3DFORMAT formats[] = {
      D3DFMT_A8R8G8B8,      D3DFMT_X8R8G8B8,    D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5,      D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4,
      D3DFMT_X4R4G4B4,      D3DFMT_A8,          D3DFMT_L8,       D3DFMT_A8L8,          D3DFMT_L16,      D3DFMT_G16R16,
      D3DFMT_A2R10G10B10,   D3DFMT_A2B10G10R10, D3DFMT_A8B8G8R8, D3DFMT_A16B16G16R16,  D3DFMT_R16F,     D3DFMT_G16R16F,
      D3DFMT_A16B16G16R16F, D3DFMT_R32F,        D3DFMT_G32R32F,  D3DFMT_A32B32G32R32F, D3DFMT_DXT1,     D3DFMT_DXT3,
      D3DFMT_DXT5,          D3DFMT_V8U8,        D3DFMT_Q8W8V8U8, D3DFMT_V16U16,
  };
  // A fixed seed makes the bytes the same on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (D3DFORMAT format : formats) {
    SCOPED_TRACE(d3d9::formatInfo(format)->name);
    Ref<IDirect3DTexture9> tex;
    // Mip count 0 asks for the full chain: 16x8, 8x4, 4x2, 2x1 and 1x1. For the DXT formats the
    // last levels are smaller than one block, so the writer's and reader's rounding up to whole
    // blocks is exercised too.
    ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 16, 8, 0, 0, format, D3DPOOL_MANAGED, tex.put()));
    D3DSURFACE_DESC desc{};
    tex->GetLevelDesc(0, &desc);
    // The creation function may replace a format by another, as it does for R8G8B8. Without this
    // check the loop could pass while testing the replacement.
    ASSERT_EQ(format, desc.Format);
    std::vector<std::vector<BYTE>> written;
    for (UINT l = 0; l < tex->GetLevelCount(); ++l) {
      D3DLOCKED_RECT lr{};
      ASSERT_EQ(D3D_OK, tex->LockRect(l, &lr, nullptr, 0));
      D3DSURFACE_DESC ld{};
      tex->GetLevelDesc(l, &ld);
      const UINT rows = d3d9::formatRowCount(format, ld.Height), row = d3d9::formatRowPitch(format, ld.Width);
      // Filled byte by byte, whatever the bytes mean. In the float formats they can form NaN or
      // infinity, and in the X formats the unused bits are random too, so the round trip must copy
      // bits and not convert values.
      for (UINT y = 0; y < rows; ++y)
        for (UINT x = 0; x < row; ++x) static_cast<BYTE*>(lr.pBits)[y * lr.Pitch + x] = static_cast<BYTE>(rng());
      tex->UnlockRect(l);
      // Read back through levelBytes, so that both sides of the later comparison have packed rows.
      written.push_back(levelBytes(tex.get(), 0, l));
    }
    std::vector<BYTE> file;
    ASSERT_EQ(D3D_OK, d3dx9::saveTextureToMemory(D3DXIFF_DDS, tex.get(), file));
    Ref<IDirect3DTexture9> back;
    D3DXIMAGE_INFO info{};
    // D3DX_DEFAULT_NONPOW2 keeps the file's size, and the NONE filters rule out scaling and
    // rebuilt mip levels; any difference comes from saving or loading.
    ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(dev_.get(), file.data(), static_cast<UINT>(file.size()),
                                                          D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, D3DX_FROM_FILE, 0,
                                                          D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                          D3DX_FILTER_NONE, 0, &info, nullptr, back.put()));
    EXPECT_EQ(format, info.Format);
    // Fatal, because the loop below indexes the saved levels by the loaded texture's level count.
    ASSERT_EQ(tex->GetLevelCount(), back->GetLevelCount());
    for (UINT l = 0; l < back->GetLevelCount(); ++l) EXPECT_EQ(written[l], levelBytes(back.get(), 0, l)) << l;
  }
}

TEST_P(TextureFiles, SavedCubeAndVolumeDDSReadBackBitForBit) {
  std::mt19937 rng(3);
  Ref<IDirect3DCubeTexture9> cube;
  // Side 8 with the full chain gives the four levels 8, 4, 2 and 1. A texel of this format takes 8
  // bytes, which is the factor in the fill loop.
  ASSERT_EQ(D3D_OK, D3DXCreateCubeTexture(dev_.get(), 8, 0, 0, D3DFMT_A16B16G16R16F, D3DPOOL_MANAGED, cube.put()));
  for (UINT f = 0; f < 6; ++f)
    for (UINT l = 0; l < cube->GetLevelCount(); ++l) {
      D3DLOCKED_RECT lr{};
      ASSERT_EQ(D3D_OK, cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), l, &lr, nullptr, 0));
      const UINT side = 8 >> l;
      for (UINT y = 0; y < side; ++y)
        for (UINT x = 0; x < side * 8; ++x) static_cast<BYTE*>(lr.pBits)[y * lr.Pitch + x] = BYTE(rng());
      cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), l);
    }
  std::vector<BYTE> file;
  ASSERT_EQ(D3D_OK, d3dx9::saveTextureToMemory(D3DXIFF_DDS, cube.get(), file));
  Ref<IDirect3DCubeTexture9> cubeBack;
  ASSERT_EQ(D3D_OK, D3DXCreateCubeTextureFromFileInMemoryEx(dev_.get(), file.data(), static_cast<UINT>(file.size()),
                                                            D3DX_DEFAULT, D3DX_FROM_FILE, 0, D3DFMT_UNKNOWN,
                                                            D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                                            nullptr, nullptr, cubeBack.put()));
  // Faces and levels are all compared, each filled with its own random bytes, so a swapped face or
  // a wrongly placed level shows up.
  for (UINT f = 0; f < 6; ++f)
    for (UINT l = 0; l < 4; ++l) EXPECT_EQ(levelBytes(cube.get(), f, l), levelBytes(cubeBack.get(), f, l));

  Ref<IDirect3DVolumeTexture9> vol;
  // Side 4 gives three levels, and the depth halves along with width and height: 4x4x4, 2x2x2,
  // 1x1x1. A texel of R32F takes 4 bytes.
  ASSERT_EQ(D3D_OK, D3DXCreateVolumeTexture(dev_.get(), 4, 4, 4, 0, 0, D3DFMT_R32F, D3DPOOL_MANAGED, vol.put()));
  for (UINT l = 0; l < vol->GetLevelCount(); ++l) {
    D3DLOCKED_BOX lb{};
    ASSERT_EQ(D3D_OK, vol->LockBox(l, &lb, nullptr, 0));
    const UINT side = 4 >> l;
    for (UINT z = 0; z < side; ++z)
      for (UINT y = 0; y < side; ++y)
        for (UINT x = 0; x < side * 4; ++x)
          static_cast<BYTE*>(lb.pBits)[z * lb.SlicePitch + y * lb.RowPitch + x] = BYTE(rng());
    vol->UnlockBox(l);
  }
  // The vector still holds the cube's file. The load below works only if saving replaces the
  // contents and doesn't append to them.
  ASSERT_EQ(D3D_OK, d3dx9::saveTextureToMemory(D3DXIFF_DDS, vol.get(), file));
  Ref<IDirect3DVolumeTexture9> volBack;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3D_OK, D3DXCreateVolumeTextureFromFileInMemoryEx(dev_.get(), file.data(), static_cast<UINT>(file.size()),
                                                              D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE,
                                                              0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                              D3DX_FILTER_NONE, 0, &info, nullptr, volBack.put()));
  EXPECT_EQ(4u, info.Depth);
  EXPECT_EQ(D3DRTYPE_VOLUMETEXTURE, info.ResourceType);
  for (UINT l = 0; l < 3; ++l) EXPECT_EQ(levelBytes(vol.get(), 0, l), levelBytes(volBack.get(), 0, l));
}

TEST_P(TextureFiles, RenderTargetsSaveToFiles) {
  testsupport::TempDir dir;
  Ref<IDirect3DTexture9> rt;
  // A render target texture in the default pool can't be locked, so saving it has to fetch the
  // texels in another way than for the managed textures elsewhere.
  ASSERT_EQ(D3D_OK,
            D3DXCreateTexture(dev_.get(), 8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, rt.put()));
  Ref<IDirect3DSurface9> surface;
  ASSERT_EQ(D3D_OK, rt->GetSurfaceLevel(0, surface.put()));
  ASSERT_EQ(D3D_OK, dev_->ColorFill(surface.get(), nullptr, 0xff2040c0));
  // The name is appended directly, so winPath() has to end with a separator. The same files are
  // read below through the directory's native path.
  const std::wstring png = dir.winPath() + L"shot.png", dds = dir.winPath() + L"shot.dds";
  ASSERT_EQ(D3D_OK, D3DXSaveTextureToFileW(png.c_str(), D3DXIFF_PNG, rt.get(), nullptr));
  ASSERT_EQ(D3D_OK, D3DXSaveTextureToFileW(dds.c_str(), D3DXIFF_DDS, rt.get(), nullptr));
  for (const char* name : {"shot.png", "shot.dds"}) {
    const std::vector<BYTE> bytes = readBytes(dir / name);
    Ref<IDirect3DTexture9> back;
    ASSERT_EQ(D3D_OK,
              D3DXCreateTextureFromFileInMemoryEx(dev_.get(), bytes.data(), static_cast<UINT>(bytes.size()),
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                  D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, back.put()))
        << name;
    // The fill is uniform, so one inner texel stands for the image. Its three colour channels
    // differ, and exchanged red and blue would be noticed.
    EXPECT_EQ(0xff2040c0u, texel32(back.get(), 0, 5, 3)) << name;
  }
  const std::vector<BYTE> png8 = readBytes(dir / "shot.png");
  ASSERT_GE(png8.size(), 8u);
  // The PNG signature, byte for byte; its length was asserted first so that the comparison stays
  // inside the file.
  EXPECT_EQ(0, std::memcmp(png8.data(), "\x89PNG\r\n\x1a\n", 8));
}

TEST_P(TextureFiles, ImageFilesOfEveryKindReportTheirOwnSizeAndFormat) {
  Ref<IDirect3DTexture9> tex;
  // Neither side is a power of two and the two differ, so exchanged sides or a rounded size would
  // show in the reported information.
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 6, 5, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put()));
  // Each texel encodes its position: (2, 3) becomes 0x80509611, since 2 * 40 is 0x50 and 3 * 50 is
  // 0x96. The largest products are 200, so no channel spills into the next. The half alpha shows
  // whether a format keeps it.
  fill32(tex.get(), 0, [](UINT x, UINT y) { return 0x80000000u | (x * 40) << 16 | (y * 50) << 8 | 0x11; });
  struct Case {
    D3DXIMAGE_FILEFORMAT file;
    D3DFORMAT format;
    // True for formats that must return each texel unchanged. JPG is lossy and stores no alpha, so
    // its size and format are checked but not its texels.
    bool exact;
  };
  const Case cases[] = {{D3DXIFF_PNG, D3DFMT_A8R8G8B8, true},
                        {D3DXIFF_BMP, D3DFMT_A8R8G8B8, true},
                        {D3DXIFF_TGA, D3DFMT_A8R8G8B8, true},
                        {D3DXIFF_JPG, D3DFMT_X8R8G8B8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.file));
    std::vector<BYTE> file;
    ASSERT_EQ(D3D_OK, d3dx9::saveTextureToMemory(c.file, tex.get(), file));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileInMemory(file.data(), static_cast<UINT>(file.size()), &info));
    EXPECT_EQ(6u, info.Width);
    EXPECT_EQ(5u, info.Height);
    EXPECT_EQ(1u, info.Depth);
    EXPECT_EQ(1u, info.MipLevels);
    EXPECT_EQ(c.file, info.ImageFileFormat);
    EXPECT_EQ(c.format, info.Format);
    // D3DX_DEFAULT rounds the texture up to powers of two; the information
    // keeps the file's size.
    Ref<IDirect3DTexture9> back;
    D3DXIMAGE_INFO loaded{};
    ASSERT_EQ(D3D_OK,
              D3DXCreateTextureFromFileInMemoryEx(dev_.get(), file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, &loaded, nullptr, back.put()));
    D3DSURFACE_DESC d{};
    back->GetLevelDesc(0, &d);
    // 6 and 5 both round up to 8, and side 8 has the four levels 8, 4, 2 and 1.
    EXPECT_EQ(8u, d.Width);
    EXPECT_EQ(8u, d.Height);
    EXPECT_EQ(4u, back->GetLevelCount());
    EXPECT_EQ(6u, loaded.Width);
    if (c.exact) {
      Ref<IDirect3DTexture9> same;
      // Loads once more at the file's own 6x5 size, since the texture above was scaled to 8x8 and
      // its texels can't be compared.
      ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(dev_.get(), file.data(), static_cast<UINT>(file.size()),
                                                            D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                                            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                            D3DX_FILTER_NONE, 0, nullptr, nullptr, same.put()));
      for (UINT y = 0; y < 5; ++y)
        for (UINT x = 0; x < 6; ++x) EXPECT_EQ(texel32(tex.get(), 0, x, y), texel32(same.get(), 0, x, y));
    }
  }
}

// ---------------------------------------------------------------------------
// Creation rules, conversion, filters, colour key, mip maps.

TEST_P(TextureFiles, CreationFollowsTheD3DXDefaults) {
  Ref<IDirect3DTexture9> t;
  // A default width together with a height of 0 gives 256 for both, and the default mip count
  // gives the full chain of nine levels.
  ASSERT_EQ(D3D_OK,
            D3DXCreateTexture(dev_.get(), D3DX_DEFAULT, 0, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, t.put()));
  D3DSURFACE_DESC d{};
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(256u, d.Width);
  EXPECT_EQ(256u, d.Height);
  EXPECT_EQ(D3DFMT_A8R8G8B8, d.Format);
  EXPECT_EQ(9u, t->GetLevelCount());

  // A width of 0 next to a real height takes over that height, 32. The 99 levels asked for are cut
  // to the six that side 32 allows, and the 24-bit format is replaced by X8R8G8B8.
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 0, 32, 99, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, t.put()));
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(32u, d.Width);
  EXPECT_EQ(D3DFMT_X8R8G8B8, d.Format);
  EXPECT_EQ(6u, t->GetLevelCount());

  // Automatic mip maps of a compressed format are dropped: the full chain.
  ASSERT_EQ(D3D_OK,
            D3DXCreateTexture(dev_.get(), 16, 16, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_DXT1, D3DPOOL_MANAGED, t.put()));
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(0u, d.Usage & D3DUSAGE_AUTOGENMIPMAP);
  EXPECT_EQ(5u, t->GetLevelCount());

  Ref<IDirect3DCubeTexture9> c;
  ASSERT_EQ(D3D_OK, D3DXCreateCubeTexture(dev_.get(), 0, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, c.put()));
  c->GetLevelDesc(0, &d);
  EXPECT_EQ(256u, d.Width);
  Ref<IDirect3DVolumeTexture9> v;
  // The largest side sets the chain length: 8 gives four levels, although the depth of 2 reaches 1
  // after the first step.
  ASSERT_EQ(D3D_OK, D3DXCreateVolumeTexture(dev_.get(), 8, 4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, v.put()));
  EXPECT_EQ(4u, v->GetLevelCount());
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateTexture(nullptr, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t.put()));
}

// Adds a small known picture and a short way to load it. Both helpers return values, so they use
// EXPECT checks; the fatal ASSERT forms don't compile in functions that return something.
class LoadedImage : public TextureFiles {
 protected:
  // A 4x4 PNG: left half red, right half blue, texel (0,0) magenta.
  std::vector<BYTE> png() {
    Ref<IDirect3DTexture9> src;
    EXPECT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, src.put()));
    // All branches are unsigned literals, so the lambda has one return type. The single magenta
    // texel makes the corner differ from the rest of the red half, which reveals which source
    // texels a filter has read.
    fill32(src.get(), 0, [](UINT x, UINT y) {
      return x == 0 && y == 0 ? 0xffff00ffu : x < 2 ? 0xffff0000u : 0xff0000ffu;
    });
    std::vector<BYTE> file;
    EXPECT_EQ(D3D_OK, d3dx9::saveTextureToMemory(D3DXIFF_PNG, src.get(), file));
    return file;
  }
  // Leaves to the tests just the parameters they vary. A key of 0 means no colour key, and
  // D3DFMT_UNKNOWN lets the loader choose the format.
  Ref<IDirect3DTexture9> load(const std::vector<BYTE>& file, UINT w, UINT h, UINT mips, D3DFORMAT format, DWORD filter,
                              DWORD mipFilter, D3DCOLOR key) {
    Ref<IDirect3DTexture9> t;
    EXPECT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(dev_.get(), file.data(), static_cast<UINT>(file.size()), w, h,
                                                          mips, 0, format, D3DPOOL_MANAGED, filter, mipFilter, key,
                                                          nullptr, nullptr, t.put()));
    return t;
  }
};

TEST_P(LoadedImage, FiltersScaleAsNamed) {
  const std::vector<BYTE> file = png();
  auto point = load(file, 2, 2, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_POINT, D3DX_FILTER_NONE, 0);
  EXPECT_EQ(0xffff0000u, texel32(point.get(), 0, 0, 0));  // the source texel under the centre: (1, 1)
  // Target texel 1 has its centre at 1.5 * 2 = 3 in the source, which is texel 3, in the blue
  // half.
  EXPECT_EQ(0xff0000ffu, texel32(point.get(), 0, 1, 1));
  auto box = load(file, 2, 2, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_BOX, D3DX_FILTER_NONE, 0);
  // Top-left 2x2: magenta and three reds: blue 255/4 rounds to 64.
  EXPECT_EQ(0xffff0040u, texel32(box.get(), 0, 0, 0));
  EXPECT_EQ(0xff0000ffu, texel32(box.get(), 0, 1, 1));
  // Without a filter the image isn't scaled: its 4x4 texels are copied to the top left corner of
  // the 8x8 texture.
  auto none = load(file, 8, 8, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0);
  EXPECT_EQ(0xff0000ffu, texel32(none.get(), 0, 3, 3));
  EXPECT_EQ(0x00000000u, texel32(none.get(), 0, 4, 4));  // outside the image: transparent black
  auto linear = load(file, 8, 4, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_LINEAR, D3DX_FILTER_NONE, 0);
  // Texel 4 of eight has its centre at 4.5 / 2 = 2.25, a quarter of the way back from blue texel 2
  // to red texel 1. That gives about 64 red and 191 blue; the test just asks that both are clearly
  // present.
  const DWORD mid = texel32(linear.get(), 0, 4, 2);  // between red and blue
  EXPECT_GT((mid >> 16) & 0xff, 0x20u);
  EXPECT_GT(mid & 0xff, 0x20u);
}

TEST_P(LoadedImage, ColourKeyMakesMatchingTexelsTransparentBlack) {
  const std::vector<BYTE> file = png();
  // The key includes alpha, so opaque magenta is matched. The texel becomes 0 in all channels,
  // alpha too, and its red neighbour stays untouched.
  auto keyed = load(file, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_UNKNOWN, D3DX_FILTER_NONE,
                    D3DX_FILTER_NONE, 0xffff00ff);
  EXPECT_EQ(0u, texel32(keyed.get(), 0, 0, 0));
  EXPECT_EQ(0xffff0000u, texel32(keyed.get(), 0, 1, 0));
  // A PNG without alpha becomes a format with alpha when keyed.
  Ref<IDirect3DTexture9> opaque;
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, opaque.put()));
  fill32(opaque.get(), 0, [](UINT x, UINT) { return x == 1 ? 0xff00ff00u : 0xff123456u; });
  std::vector<BYTE> rgb;
  ASSERT_EQ(D3D_OK, d3dx9::saveTextureToMemory(D3DXIFF_JPG, opaque.get(), rgb));
  // The file saved here is a JPG, which by itself loads as X8R8G8B8. A key needs an alpha channel
  // to make texels transparent, so the loader picks A8R8G8B8. The key is opaque black, which was
  // not painted, and just the format is checked.
  auto k2 = load(rgb, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0xff000000);
  D3DSURFACE_DESC d{};
  k2->GetLevelDesc(0, &d);
  EXPECT_EQ(D3DFMT_A8R8G8B8, d.Format);
}

TEST_P(LoadedImage, ConversionToOtherFormatsKeepsTheColours) {
  const std::vector<BYTE> file = png();
  struct Case {
    D3DFORMAT format;
    float tolerance;
  };
  // The tolerance follows the precision of the format: none for 32-bit floats, wider for few bits
  // per channel and for compressed blocks. L8 keeps brightness but no colour, so red and blue
  // aren't compared for it.
  for (const Case& c : {Case{D3DFMT_R5G6B5, 0.04f}, Case{D3DFMT_A4R4G4B4, 0.04f}, Case{D3DFMT_A16B16G16R16F, 0.001f},
                        Case{D3DFMT_A32B32G32R32F, 0.0f}, Case{D3DFMT_DXT1, 0.05f}, Case{D3DFMT_DXT3, 0.05f},
                        Case{D3DFMT_DXT5, 0.05f}, Case{D3DFMT_L8, 1.0f}}) {
    SCOPED_TRACE(d3d9::formatInfo(c.format)->name);
    auto t = load(file, D3DX_DEFAULT, D3DX_DEFAULT, 1, c.format, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0);
    D3DSURFACE_DESC d{};
    t->GetLevelDesc(0, &d);
    ASSERT_EQ(c.format, d.Format);
    // Back to A8R8G8B8 through a surface load, then compare texel (3, 3) (blue).
    Ref<IDirect3DTexture9> plain;
    // The target has 32-bit float channels, so reading back adds no rounding of its own and the
    // tolerance covers the tested format alone.
    ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 4, 4, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, plain.put()));
    Ref<IDirect3DSurface9> dst, src;
    plain->GetSurfaceLevel(0, dst.put());
    t->GetSurfaceLevel(0, src.put());
    ASSERT_EQ(D3D_OK, D3DXLoadSurfaceFromSurface(dst.get(), nullptr, nullptr, src.get(), nullptr, nullptr,
                                                 D3DX_FILTER_NONE, 0));
    D3DLOCKED_RECT lr{};
    plain->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
    // A texel takes 16 bytes, so (3, 3) starts 48 bytes into row 3. The floats are red, green,
    // blue, alpha: index 0 must be near 0, indices 2 and 3 near 1. Formats without alpha have to
    // read as opaque.
    const float* blue = reinterpret_cast<const float*>(static_cast<BYTE*>(lr.pBits) + 3 * lr.Pitch + 3 * 16);
    if (c.format != D3DFMT_L8) {
      EXPECT_NEAR(0.0f, blue[0], c.tolerance);
      EXPECT_NEAR(1.0f, blue[2], c.tolerance);
    }
    EXPECT_NEAR(1.0f, blue[3], c.tolerance);
    plain->UnlockRect(0);
  }
}

TEST_P(LoadedImage, MipLevelsComeFromTheLevelAbove) {
  const std::vector<BYTE> file = png();
  // The top level is copied without a filter, while the separate mip filter is left at its
  // default, which the values below show to be a box.
  auto t = load(file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_A8R8G8B8, D3DX_FILTER_NONE, D3DX_DEFAULT, 0);
  ASSERT_EQ(3u, t->GetLevelCount());
  EXPECT_EQ(0xffff0040u, texel32(t.get(), 1, 0, 0));  // box of magenta and three reds
  EXPECT_EQ(0xff0000ffu, texel32(t.get(), 1, 1, 0));
  // Each level is made from the unrounded level above.
  EXPECT_EQ(0xff80008fu, texel32(t.get(), 2, 0, 0));

  // D3DXFilterTexture rebuilds the chain after level 0 changed.
  fill32(t.get(), 0, [](UINT, UINT) { return 0xff00ff00u; });
  // Source level 0 is kept and the levels below it are written anew; they still held the red and
  // blue mixture until now.
  ASSERT_EQ(D3D_OK, D3DXFilterTexture(t.get(), nullptr, 0, D3DX_FILTER_BOX));
  EXPECT_EQ(0xff00ff00u, texel32(t.get(), 1, 1, 1));
  EXPECT_EQ(0xff00ff00u, texel32(t.get(), 2, 0, 0));
  // The texture has levels 0 to 2, so a source level of 5 is refused.
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXFilterTexture(t.get(), nullptr, 5, D3DX_DEFAULT));
}

TEST_P(LoadedImage, FiltersWrapAtTheEdgesUnlessMirrored) {
  Ref<IDirect3DTexture9> src;
  // One black and one white texel: with just two, it's easy to see which of them was taken from
  // beyond the edge.
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, src.put()));
  fill32(src.get(), 0, [](UINT x, UINT) { return x == 0 ? 0xff000000u : 0xffffffffu; });
  std::vector<BYTE> file;
  ASSERT_EQ(D3D_OK, d3dx9::saveTextureToMemory(D3DXIFF_DDS, src.get(), file));
  // Texel 0 of four lies a quarter texel left of the first source texel:
  // a quarter of its weight comes from beyond the edge.
  auto wrapped = load(file, 4, 1, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_LINEAR, D3DX_FILTER_NONE, 0);
  // The centre of texel 0 is at 0.5 / 2 - 0.5 = -0.25. Black gets the weight 0.75 and the
  // wrapped-around white texel 0.25, and 255 / 4 = 63.75 is stored as 0x40.
  EXPECT_EQ(0xff404040u, texel32(wrapped.get(), 0, 0, 0));
  // Mirrored, the texel beyond the left edge is the black one again, and beyond the right edge the
  // white one, so both ends keep their pure colours.
  auto mirrored = load(file, 4, 1, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_LINEAR | D3DX_FILTER_MIRROR_U, D3DX_FILTER_NONE, 0);
  EXPECT_EQ(0xff000000u, texel32(mirrored.get(), 0, 0, 0));
  EXPECT_EQ(0xffffffffu, texel32(mirrored.get(), 0, 3, 0));
}

// ---------------------------------------------------------------------------
// Refused files.

std::vector<BYTE> ddsHeader(UINT w, UINT h, DWORD pfFlags, DWORD fourCC, DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a,
                            DWORD caps2 = 0, UINT mips = 1, UINT depth = 0) {
  // The result is the header alone, and fields not set here stay zero. Callers append pixel data
  // by resizing the vector, or leave it out to make a short file.
  std::vector<BYTE> f(128, 0);
  // Offsets count from the start of the file, so they are 4 larger than those within the header
  // structure. memcpy avoids writing a DWORD through a byte pointer.
  auto put = [&](size_t at, DWORD v) { std::memcpy(f.data() + at, &v, 4); };
  std::memcpy(f.data(), "DDS ", 4);
  put(4, 124);
  // The flags announce size, pixel format and mip count; the depth flag is added only when a depth
  // is given.
  put(8, 0x1007 | 0x20000 | (depth ? 0x800000 : 0));
  // The DDS header stores the height before the width, the reverse of this function's parameters.
  put(12, h);
  put(16, w);
  put(24, depth);
  put(28, mips);
  put(76, 32);
  put(80, pfFlags);
  put(84, fourCC);
  put(88, bits);
  put(92, r);
  put(96, g);
  put(100, b);
  put(104, a);
  put(112, caps2);
  return f;
}

TEST_P(TextureFiles, BrokenFilesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    // A fragment the log must contain. It ties the refusal to its cause, so that a file refused
    // for some other reason fails the test.
    const char* log;
  };
  std::vector<BYTE> truncated = ddsHeader(64, 64, 0x41, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000);
  // The header asks for 64 * 64 * 4 = 16384 bytes of pixels, and 100 follow.
  truncated.resize(128 + 100);
  // The sides are so large that their product doesn't fit in 32 bits; the expected message shows
  // that they are refused by the size limit.
  std::vector<BYTE> huge = ddsHeader(0x7fffffff, 0x7fffffff, 0x41, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000);
  std::vector<BYTE> masks = ddsHeader(4, 4, 0x40, 0, 32, 0x123, 0x456, 0x789, 0);
  // 64 bytes are just what 4x4 texels of 32 bits need, so the masks remain the reason for the
  // refusal and not the length.
  masks.resize(128 + 64);
  std::vector<BYTE> dx10 = ddsHeader(4, 4, 0x4, MAKEFOURCC('D', 'X', '1', '0'), 0, 0, 0, 0, 0);
  std::vector<BYTE> faces = ddsHeader(4, 4, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0, 0x200 | 0x400);
  // The header marks a cube map with one face present. The 48 bytes would hold all six faces of
  // one 8-byte block, so the data isn't too short.
  faces.resize(128 + 48);
  // Side 4 has at most three levels, and nine are claimed. The 1000 bytes added are more than nine
  // blocks need, which again rules out the length as the cause.
  std::vector<BYTE> mips = ddsHeader(4, 4, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0, 0, 9);
  mips.resize(128 + 1000);
  std::vector<BYTE> deep = ddsHeader(4, 4, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0, 0x200000, 1, 100000);
  std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // A valid header chunk, then image data that claims 1.7 GB.
  std::vector<BYTE> hugeChunk = {0x89, 'P',  'N',  'G',  '\r', '\n', 0x1a, '\n', 0,   0,   0,   13,   'I',  'H',  'D',
                                 'R',  0,    0,    0,    3,    0,    0,    0,    2,   8,   6,   0,    0,    0,    0x9d,
                                 0x74, 0x66, 0x1a, 0x67, 0x67, 0x67, 0x67, 'I',  'D', 'A', 'T', 0x78, 0x9c, 0x63, 0x60};
  // TGA headers claiming 8192x8192 texels of 32 bits: cut inside the header,
  // and whole but with no pixels; a run-length TGA of 64x64 cut after one
  // run.
  std::vector<BYTE> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0x00, 0x20, 32};
  // The 17 bytes are one short of a full TGA header. The byte added here completes it, so this
  // file passes a header length check and fails for its missing pixels.
  std::vector<BYTE> tgaNoPixels = tga;
  tgaNoPixels.push_back(8);
  // The packet byte 0xFF stands for a run of 128 texels with the colour that follows. That fills
  // 128 of the 64 * 64 = 4096 texels before the data ends.
  std::vector<BYTE> tgaRle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 24, 0, 0xFF, 1, 2, 3};
  const Case cases[] = {
      {"empty header", {'D', 'D', 'S', ' '}, "not a DDS file"},
      {"cut TGA header", tga, "shorter than its header says"},
      {"TGA without pixels", tgaNoPixels, "shorter than its header says"},
      {"cut run-length TGA", tgaRle, "shorter than its header says"},
      {"truncated", truncated, "cut short"},
      {"huge", huge, "above 16384"},
      {"bad masks", masks, "unsupported pixel format"},
      {"DX10", dx10, "DX10"},
      {"missing faces", faces, "six faces"},
      {"too many mips", mips, "more mip levels"},
      {"deep volume", deep, "depth"},
      {"cut PNG", png, "not a readable image"},
      {"garbage", {1, 2, 3, 4, 5, 6, 7, 8}, "not a readable image"},
      {"PNG chunk longer than the file", hugeChunk, "runs past the end"},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case empties the list, so a message from an earlier file can't
    // satisfy this one's check.
    LogCapture log;
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXERR_INVALIDDATA,
              D3DXGetImageInfoFromFileInMemory(c.bytes.data(), static_cast<UINT>(c.bytes.size()), &info));
    // Checked before the second call, so the message comes from reading the information alone. On
    // a mismatch the last logged line is printed.
    EXPECT_TRUE(log.has(c.log)) << (logLines().empty() ? "" : logLines().back());
    Ref<IDirect3DTexture9> t;
    // The loader must refuse the same bytes with the same error and leave no texture behind.
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateTextureFromFileInMemoryEx(
                                       dev_.get(), c.bytes.data(), static_cast<UINT>(c.bytes.size()), D3DX_DEFAULT,
                                       D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                       D3DX_DEFAULT, 0, nullptr, nullptr, t.put()));
    EXPECT_FALSE(t);
  }
  LogCapture log;
  Ref<IDirect3DCubeTexture9> cube;
  const std::vector<BYTE> flat = ddsHeader(4, 4, 0x4, D3DFMT_DXT1, 0, 0, 0, 0, 0);
  std::vector<BYTE> flatData = flat;
  // One DXT1 block makes this a complete flat 4x4 texture. The cube loader has to refuse it for
  // its kind and not for its data.
  flatData.resize(128 + 8);
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateCubeTextureFromFileInMemory(dev_.get(), flatData.data(),
                                                                       static_cast<UINT>(flatData.size()), cube.put()));
  EXPECT_TRUE(log.has("not a cube map"));
}

TEST_P(TextureFiles, VolumesLoadFromMemoryAndSurfacesSaveTheirRectangle) {
  Ref<IDirect3DVolumeTexture9> vol;
  ASSERT_EQ(D3D_OK, D3DXCreateVolumeTexture(dev_.get(), 2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, vol.put()));
  Ref<IDirect3DVolume9> level;
  ASSERT_EQ(D3D_OK, vol->GetVolumeLevel(0, level.put()));
  float src[8][4];
  // Texels are stored x first, then y, then z, so the index is x + 2y + 4z. Red rises from 0 at
  // (0, 0, 0) to 1 at (1, 1, 1), which shows whether rows and slices were stepped correctly.
  for (int i = 0; i < 8; ++i) {
    src[i][0] = i / 7.0f;  // red
    src[i][1] = 0.0f;
    src[i][2] = 1.0f;
    src[i][3] = 1.0f;
  }
  // The order is left, top, right, bottom, front, back; the ends are exclusive, so this covers the
  // whole 2x2x2 block.
  const D3DBOX box{0, 0, 2, 2, 0, 2};
  // The source pitches are given in bytes: a row is two texels of 16 bytes, a slice is four.
  ASSERT_EQ(D3D_OK, D3DXLoadVolumeFromMemory(level.get(), nullptr, nullptr, src, D3DFMT_A32B32G32R32F, 2 * 16, 4 * 16,
                                             nullptr, &box, D3DX_FILTER_NONE, 0));
  const std::vector<BYTE> bytes = levelBytes(vol.get(), 0, 0);
  ASSERT_EQ(32u, bytes.size());
  EXPECT_EQ(255, bytes[7 * 4 + 2]);  // texel (1, 1, 1): red 1
  EXPECT_EQ(255, bytes[7 * 4 + 0]);  // blue 1
  EXPECT_EQ(0, bytes[0 * 4 + 2]);

  testsupport::TempDir dir;
  Ref<IDirect3DTexture9> tex;
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put()));
  // Red holds x and blue holds y, so a texel read back tells where it came from.
  fill32(tex.get(), 0, [](UINT x, UINT y) { return 0xff000000u | x << 16 | y; });
  Ref<IDirect3DSurface9> surface;
  tex->GetSurfaceLevel(0, surface.put());
  // Right and bottom are exclusive: columns 1 to 3 and rows 2 to 3, which gives the 3x2 image
  // expected below.
  const RECT rect{1, 2, 4, 4};
  for (const auto& [format, name] : {std::pair{D3DXIFF_DDS, "part.dds"}, std::pair{D3DXIFF_PNG, "part.png"}}) {
    // Widens the name character by character, which is correct for plain ASCII names such as
    // these.
    const std::wstring path = dir.winPath() + std::wstring(name, name + std::strlen(name));
    ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileW(path.c_str(), format, surface.get(), nullptr, &rect));
    const std::vector<BYTE> file = readBytes(dir / name);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileInMemory(file.data(), static_cast<UINT>(file.size()), &info));
    EXPECT_EQ(3u, info.Width);
    EXPECT_EQ(2u, info.Height);
    Ref<IDirect3DTexture9> back;
    ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(dev_.get(), file.data(), static_cast<UINT>(file.size()),
                                                          D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                                                          D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                          D3DX_FILTER_NONE, 0, nullptr, nullptr, back.put()));
    // The first texel of the file is (1, 2) of the surface, hence 01 in red and 02 in blue. A
    // rectangle that was ignored or shifted would give other values.
    EXPECT_EQ(0xff010002u, texel32(back.get(), 0, 0, 0)) << name;
  }
}

// The screenshot path: the back buffer copied into a system-memory texture
// of the back buffer's format, saved as PNG.
TEST_P(TextureFiles, BackBufferCopiesSaveAsPNG) {
  ASSERT_EQ(D3D_OK, dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff336699, 1.0f, 0));
  Ref<IDirect3DTexture9> shot;
  // GetRenderTargetData requires a system-memory target with the size and format of its source, so
  // the 64x64 and X8R8G8B8 here must follow the test device's back buffer.
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), 64, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, shot.put()));
  Ref<IDirect3DSurface9> surface;
  shot->GetSurfaceLevel(0, surface.put());
  ASSERT_EQ(D3D_OK, dev_->GetRenderTargetData(backBuffer(), surface.get()));
  std::vector<BYTE> png;
  ASSERT_EQ(D3D_OK, d3dx9::saveTextureToMemory(D3DXIFF_PNG, shot.get(), png));
  Ref<IDirect3DTexture9> back;
  ASSERT_EQ(D3D_OK, D3DXCreateTextureFromFileInMemoryEx(dev_.get(), png.data(), static_cast<UINT>(png.size()), 64, 64,
                                                        1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                        D3DX_FILTER_NONE, 0, nullptr, nullptr, back.put()));
  // The last texel shows that the copy reached the far corner. Its alpha must read as opaque,
  // although the copied format has no alpha channel.
  EXPECT_EQ(0xff336699u, texel32(back.get(), 0, 63, 63));
}

// On the OpenGL device the loaded texels reach the card as they are
// (compressed blocks as S3TC): a texture drawn texel for texel onto a target
// gives the colours the CPU decodes.
TEST_P(TextureFiles, LoadedTexturesDrawWithTheirColours) {
  if (!gl()) GTEST_SKIP() << "draws on the OpenGL device";
  if (const std::string missing = testsupport::missingSampleFolder("dds"); !missing.empty()) GTEST_SKIP() << missing;
  // The member order must match the vertex format set below: a transformed position with rhw, then
  // one pair of texture coordinates.
  struct TLVertex {
    float x, y, z, rhw, u, v;
  };
  for (const char* name : {"dxt1.dds", "dxt3.dds", "dxt5.dds", "argb.dds", "rgb24.dds"}) {
    SCOPED_TRACE(name);
    const std::vector<BYTE> bytes = readBytes(kFixtures / name);
    Ref<IDirect3DTexture9> tex;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3D_OK,
              D3DXCreateTextureFromFileInMemoryEx(dev_.get(), bytes.data(), static_cast<UINT>(bytes.size()),
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, &info, nullptr, tex.put()));
    // The CPU's decoding: the same texels converted to A8R8G8B8.
    Ref<IDirect3DTexture9> cpu;
    // The scratch pool keeps this texture away from the card, so its texels come from the CPU's
    // conversion alone.
    ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev_.get(), info.Width, info.Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                        cpu.put()));
    Ref<IDirect3DSurface9> cpuSurface, texSurface;
    cpu->GetSurfaceLevel(0, cpuSurface.put());
    tex->GetSurfaceLevel(0, texSurface.put());
    ASSERT_EQ(D3D_OK, D3DXLoadSurfaceFromSurface(cpuSurface.get(), nullptr, nullptr, texSurface.get(), nullptr, nullptr,
                                                 D3DX_FILTER_NONE, 0));
    Ref<IDirect3DTexture9> rtTex;
    // The target has the size of the texture, so that each texel covers exactly one pixel.
    ASSERT_EQ(D3D_OK, dev_->CreateTexture(info.Width, info.Height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                          D3DPOOL_DEFAULT, rtTex.put(), nullptr));
    Ref<IDirect3DSurface9> rt;
    rtTex->GetSurfaceLevel(0, rt.put());
    dev_->SetRenderTarget(0, rt.get());
    dev_->SetDepthStencilSurface(nullptr);  // the device's is smaller than some targets
    dev_->SetTexture(0, tex.get());
    dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Takes the texture's colour alone, without multiplying it by a vertex colour; the next line
    // does the same for alpha.
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Point sampling keeps neighbouring texels from being blended, which would hide or cause
    // differences.
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    const float w = static_cast<float>(info.Width), h = static_cast<float>(info.Height);
    // In Direct3D 9 pixel centres lie on whole coordinates. Moving the quad by half a pixel puts
    // the centre of pixel 0 at u = 0.5 / w, the middle of texel 0; unshifted, samples would fall
    // on the borders between texels.
    const TLVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                           {w - 0.5f, -0.5f, 0.5f, 1, 1, 0},
                           {-0.5f, h - 0.5f, 0.5f, 1, 0, 1},
                           {w - 0.5f, h - 0.5f, 0.5f, 1, 1, 1}};
    dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    dev_->BeginScene();
    ASSERT_EQ(D3D_OK, dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)));
    dev_->EndScene();
    const std::vector<BYTE> drawn = readTarget(rt.get());
    const std::vector<BYTE> expected = levelBytes(cpu.get(), 0, 0);
    ASSERT_EQ(expected.size(), drawn.size());
    int worst = 0;
    // Byte index of the largest difference so far. Divided by 4 it is a texel number, from which
    // the message works out column and row.
    size_t at = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
      if (std::abs(int(drawn[i]) - int(expected[i])) > worst)
        worst = std::abs(int(drawn[i]) - int(expected[i])), at = i;
    // A small difference is allowed because cards may round the interpolated colours of a
    // compressed block in their own way.
    EXPECT_LE(worst, 3) << "largest difference of a channel, at texel " << at / 4 % info.Width << ", "
                        << at / 4 / info.Width;
    // Unbinds the texture so that the device doesn't hold on to it after this pass ends.
    dev_->SetTexture(0, nullptr);
  }
}

// Parameterised tests run only when instantiated, and a derived fixture counts as a suite of its
// own; so each of the two needs its line.
D3D9_BOTH_BACKENDS(TextureFiles);
D3D9_BOTH_BACKENDS(LoadedImage);

}  // namespace
