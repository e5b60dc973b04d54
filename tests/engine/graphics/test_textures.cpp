// Texture objects: loading with the size limits, parts, empty textures,
// device loss, texel access, volume and cube textures, the texture manager.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/GOBWriter.h"
#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/Texture3D.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLimits.h"
#include "engine/graphics/TextureManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

using namespace Trov;

namespace {

// Collects what the main log writes while it lives.
using testsupport::LogCapture;

// The game's texture-quality levels, as its settings write them.
void setQuality(int level) {
  // All three switches are cleared first because tests call this repeatedly on the same shared
  // record. Otherwise the scale of level 0 would still act at level 2. Old sizes may stay behind,
  // as they do nothing while their switch is off. A level outside 0 to 3 therefore means no
  // limits.
  TextureLimits& l = TextureLimits::global();
  l.minimumOn = l.maximumOn = l.scaleOn = false;
  if (level == 0 || level == 1) {
    l.scale = level == 0 ? 0.25f : 0.5f;
    l.scaleOn = true;
    l.minimumSize = 128;
    l.minimumOn = true;
  } else if (level == 2 || level == 3) {
    l.maximumSize = level == 2 ? 256 : 512;
    l.maximumOn = true;
  }
}

using testsupport::parse;

// Follows a texture through device resets.
class TextureEvents : public sigslot::has_slots<> {
 public:
  // Connecting happens on construction, so signals sent earlier are not counted. The has_slots
  // base disconnects in its destructor, and no explicit cleanup is needed.
  explicit TextureEvents(BaseTexture& t) {
    t.releasedSignal.connect(this, &TextureEvents::onReleased);
    t.recreatedSignal.connect(this, &TextureEvents::onRecreated);
  }
  void onReleased(BaseTexture*) { ++released; }
  void onRecreated(BaseTexture*) { ++recreated; }
  int released = 0;
  int recreated = 0;
};

// Gives each test a fresh device on a scripted adapter and registers it as the device textures are
// created on. The global limits are set to their defaults for the test and restored afterwards, so
// a test may call setQuality without cleaning up.
class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripted adapter offers the same mode that the parameters ask for on the next line, and
    // it has to be in place before init runs.
    script.add(D3DFMT_X8R8G8B8, {{800, 600, 60}});
    params.m_displayMode = devicetest::mode(800, 600, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a device
    // that was not created.
    ASSERT_TRUE(d3d->init(params));
    BaseTexture::setDeviceInterface(d3d.get());
    savedLimits = TextureLimits::global();
    TextureLimits::global() = TextureLimits();
  }
  void TearDown() override {
    // The static pointer is cleared while the device still exists. The fixture's members, the
    // device among them, are destroyed only after TearDown.
    BaseTexture::setDeviceInterface(nullptr);
    TextureLimits::global() = savedLimits;
    win32::takeMessageBoxes();
  }

  IDirect3DDevice9* dev() { return d3d->getDevice(); }

  // Writes an image of w x h 32-bit texels (texel(x, y) as ARGB) in a file
  // of the temporary folder and returns its path.
  std::wstring image(const std::string& name, UINT w, UINT h, D3DXIMAGE_FILEFORMAT file,
                     std::function<DWORD(UINT, UINT)> texel = nullptr, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    // The scratch pool is lockable and not bound by the device's size limits, so an image of 100 x
    // 60 can be written without being rounded up.
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3D_OK, D3DXCreateTexture(dev(), w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &t));
    D3DLOCKED_RECT lr{};
    t->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        // Without a texel function the image is opaque, with the column in red and the row in
        // green, both modulo 256.
        const DWORD v = texel ? texel(x, y) : 0xff000000u | (x & 0xff) << 16 | (y & 0xff) << 8;
        // Rows are found through Pitch because a locked row may be longer than w * 4 bytes.
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &v, 4);
      }
    t->UnlockRect(0);
    IDirect3DTexture9* saved = t;
    if (format != D3DFMT_A8R8G8B8) {
      // For another format the texels are converted into a second texture. Both have the same
      // size, so D3DX_FILTER_NONE is enough. This is how a DXT1 file is made from 32-bit texels.
      EXPECT_EQ(D3D_OK, D3DXCreateTexture(dev(), w, h, 1, 0, format, D3DPOOL_SCRATCH, &saved));
      IDirect3DSurface9 *d = nullptr, *s = nullptr;
      saved->GetSurfaceLevel(0, &d);
      t->GetSurfaceLevel(0, &s);
      EXPECT_EQ(D3D_OK, D3DXLoadSurfaceFromSurface(d, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_NONE, 0));
      // GetSurfaceLevel adds a reference to the surface it returns, so both are given back here or
      // the textures would not be freed.
      d->Release();
      s->Release();
    }
    const std::wstring path = dir.winPath() + std::wstring(name.begin(), name.end());
    EXPECT_EQ(D3D_OK, D3DXSaveTextureToFileW(path.c_str(), file, saved, nullptr));
    // Without a conversion both pointers name the same texture, and releasing it twice would free
    // it too early.
    if (saved != t) saved->Release();
    t->Release();
    return path;
  }

  D3DSURFACE_DESC desc(IDirect3DTexture9* t) {
    D3DSURFACE_DESC d{};
    // A null texture leaves the description zeroed, so the caller's comparison fails with readable
    // numbers instead of crashing.
    if (t) t->GetLevelDesc(0, &d);
    return d;
  }

  // A TEXTUR2D entry for a file.
  std::wstring entry(const std::wstring& name, const std::wstring& file, const std::wstring& inner = L"",
                     const std::wstring& fileInfo = L"<FILE_INFO Pool=\"MANAGED\"/>") {
    return L"<TEXTUR2D NAME=\"" + name + L"\">" + fileInfo + L"<FILE FILENAME=\"" + file + L"\"/>" + inner +
           L"</TEXTUR2D>";
  }

  // The order of these members matters. They are destroyed from the bottom up, so the device goes
  // before the script, the parameters and the window it was set up with.
  Window window;
  D3DInitParams params{&window};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  testsupport::TempDir dir;
  TextureLimits savedLimits;
};

// ---------------------------------------------------------------------------
// Loading and the size limits.

TEST_F(Textures, FileLoadsKeepTheFileFormatAndReportTheFileSize) {
  const std::wstring path = image("plain.png", 100, 60, D3DXIFF_PNG);
  Texture2D t;
  TextureLoadOptions options;
  TextureFileInfo info;
  info.Format = D3DFMT_R5G6B5;  // ignored: the file's format wins
  ASSERT_TRUE(t.createFromFileName(path, options, info));
  EXPECT_EQ(path, t.getName());
  EXPECT_EQ(path, t.getFileName());
  EXPECT_EQ(100u, t.getWidth());
  EXPECT_EQ(60u, t.getHeight());
  EXPECT_EQ(0.0f + 1.0f, t.getScaleX());
  EXPECT_EQ(D3DFMT_A8R8G8B8, t.getFileInfo().Format);
  // The record passed in had no usage bits, so the load by file name added this one itself.
  // Loading from an entry does not, as a later test shows.
  EXPECT_TRUE(t.getFileInfo().Usage & D3DUSAGE_AUTOGENMIPMAP);
  const D3DSURFACE_DESC d = desc(t.getTexture());
  EXPECT_EQ(128u, d.Width);  // D3DX rounds the Direct3D texture up
  EXPECT_EQ(64u, d.Height);
  // The rectangle covers the 100 columns of the image, not the 128 of the Direct3D texture. Code
  // that computes texture coordinates must not confuse the two.
  EXPECT_EQ(100, t.getRect().right);
  EXPECT_EQ(BaseTexture::kNotRegistered, t.getCreationKind());  // managed: no device signals
}

TEST_F(Textures, QualityLevelsLimitTheLoadedSize) {
  struct Case {
    int level;
    UINT w, h, expectW, expectH;
  };
  // At level 0, 256 would become 64 and is raised to the minimum of 128, while 100 is already
  // below it and stays. At level 2 each side is cut separately, so 200 x 300 becomes 200 x 256.
  const Case cases[] = {
      {0, 1024, 512, 256, 128},  {0, 256, 256, 128, 128}, {0, 100, 100, 100, 100},
      {2, 1024, 1024, 256, 256}, {2, 200, 300, 200, 256}, {9, 300, 200, 300, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " " << c.w << "x" << c.h);
    // The limits are read when the texture is loaded, so the level must be set before that. The
    // image helper is not affected by it.
    setQuality(c.level);
    const std::wstring path = image("q.dds", c.w, c.h, D3DXIFF_DDS);
    Texture2D t;
    TextureLoadOptions options;
    TextureFileInfo info;
    // POINT is neither the default nor the filter used under a limit, so both outcomes below can
    // be told apart.
    info.Filter = D3DX_FILTER_POINT;
    ASSERT_TRUE(t.createFromFileName(path, options, info));
    EXPECT_EQ(c.expectW, t.getWidth());
    EXPECT_EQ(c.expectH, t.getHeight());
    // The scale is loaded size over file size. Parts depend on it to convert their rectangles,
    // which are given in file texels.
    EXPECT_FLOAT_EQ(static_cast<float>(c.expectW) / c.w, t.getScaleX());
    EXPECT_FLOAT_EQ(static_cast<float>(c.expectH) / c.h, t.getScaleY());
    // Limited sizes are passed as they are; without a limit D3DX rounds up.
    EXPECT_EQ(c.level == 9 ? 512u : c.expectW, desc(t.getTexture()).Width);
    // With a limit on the filter becomes linear; without, it stays.
    EXPECT_EQ(c.level == 9 ? D3DX_FILTER_POINT : D3DX_FILTER_LINEAR, t.getFileInfo().Filter);
  }
}

TEST_F(Textures, EntryOptionsOverrideTheGivenOnes) {
  const std::wstring big = image("big.dds", 1024, 300, D3DXIFF_DDS);
  struct Case {
    int level;
    const wchar_t* quality;
    UINT expectW, expectH;
  };
  // Level 1 halves 1024 to the entry's own minimum of 512, and 300 is kept because a minimum does
  // not enlarge. With an own maximum of 128, both 1024 and 300 are cut to 128. The second number
  // in the last two rows switches a limit off, which disables the global scale or the global
  // maximum as well.
  const Case cases[] = {
      {1, L"<QUALTIY MIN_SIZE=\"512\"/>", 512, 300},
      {3, L"<QUALTIY MAX_SIZE=\"128\"/>", 128, 128},
      {0, L"<QUALTIY MIN_SIZE=\"16 0\"/>", 1024, 300},  // never reduced
      {2, L"<QUALTIY MAX_SIZE=\"16 0\"/>", 1024, 300},  // no maximum at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    setQuality(c.level);
    XMLNode node = parse(entry(L"Big", big, c.quality));
    Texture2D t;
    // If these options had any influence, no side could exceed 64. The first row gives just
    // MIN_SIZE and still reaches 512, so the entry replaces the whole set and does not merely
    // override single values.
    TextureLoadOptions options(0, 64, true, true);  // overridden by the entry
    ASSERT_TRUE(t.createFromNode(node, options));
    EXPECT_EQ(L"Big", t.getName());
    EXPECT_EQ(big, t.getFileName());
    EXPECT_EQ(c.expectW, t.getWidth());
    EXPECT_EQ(c.expectH, t.getHeight());
  }
}

TEST_F(Textures, NodeLoadsPassTheConfiguredFormatAndUsage) {
  const std::wstring path = image("n.png", 32, 32, D3DXIFF_PNG);
  // MipLevels 0 asks for the full chain, which for 32 texels is 32, 16, 8, 4, 2 and 1: the six
  // levels expected below. Unlike a load by file name, an entry has its Format honoured.
  XMLNode node = parse(entry(L"N", path, L"", L"<FILE_INFO Pool=\"MANAGED\" Format=\"D3DFMT_DXT5\" MipLevels=\"0\"/>"));
  Texture2D t;
  TextureLoadOptions options;
  ASSERT_TRUE(t.createFromNode(node, options));
  const D3DSURFACE_DESC d = desc(t.getTexture());
  EXPECT_EQ(D3DFMT_DXT5, d.Format);
  EXPECT_EQ(0u, d.Usage & D3DUSAGE_AUTOGENMIPMAP);
  EXPECT_EQ(6u, t.getTexture()->GetLevelCount());
  EXPECT_EQ(D3DFMT_A8R8G8B8, t.getFileInfo().Format);  // the file's format is recorded
}

TEST_F(Textures, MissingAndBrokenFilesLogAndLeaveNoTexture) {
  // The stream is a temporary, so the file is closed and complete at the end of this statement,
  // before anything tries to read it.
  std::ofstream(dir.path() / "broken.png") << "not an image";
  const std::wstring broken = dir.winPath() + L"broken.png";
  LogCapture log;
  Texture2D a, b, c, d;
  TextureLoadOptions options;
  TextureFileInfo info;
  EXPECT_FALSE(a.createFromFileName(dir.winPath() + L"missing.png", options, info));
  EXPECT_FALSE(b.createFromFileName(broken, options, info));
  XMLNode missing = parse(entry(L"Gone", dir.winPath() + L"missing.png"));
  EXPECT_FALSE(c.createFromNode(missing, options));
  XMLNode noFile = parse(L"<TEXTUR2D NAME=\"NoFile\"/>");
  EXPECT_FALSE(d.createFromNode(noFile, options));
  // finish ends the capture and hands over the text, so it has to come after the last load under
  // test.
  const std::string text = log.finish();
  EXPECT_NE(std::string::npos, text.find("Trov::Texture2D::createFromFileName File not loaded")) << text;
  EXPECT_NE(std::string::npos, text.find("couldn't create Texture: ")) << text;
  EXPECT_NE(std::string::npos, text.find("Trov::Texture2D::createFromNode Textur2D Gone File not loaded")) << text;
  // An entry without a FILE node fails too, but without the message that a file could not be
  // loaded.
  EXPECT_EQ(std::string::npos, text.find("Textur2D NoFile")) << text;
  // A failed load must leave the object in the state of one that was never created, with no
  // half-made texture behind.
  for (Texture2D* t : {&a, &b, &c, &d}) {
    EXPECT_FALSE(t->isCreated());
    EXPECT_EQ(nullptr, t->getTexture());
  }
}

// ---------------------------------------------------------------------------
// Parts.

TEST_F(Textures, PartsTakeScaledRectanglesOfTheirSource) {
  // Level 1 halves the 512 x 256 atlas to 256 x 128, so unscaled rectangles would point at the
  // wrong texels.
  setQuality(1);  // half size
  const std::wstring path = image("atlas.dds", 512, 256, D3DXIFF_DDS);
  XMLNode node = parse(entry(L"Atlas", path));
  Texture2D source;
  TextureLoadOptions options;
  ASSERT_TRUE(source.createFromNode(node, options));
  ASSERT_FLOAT_EQ(0.5f, source.getScaleX());
  struct Case {
    const wchar_t* rect;
    RECT expect;
  };
  // Rectangles are written in file texels and multiplied by the source's scale of 0.5. In the
  // first row left 64 becomes 32, and right 64 + 128 = 192 becomes 96. In the second, right comes
  // from R, so 100 becomes 50 and the W of 500 has no effect.
  const Case cases[] = {
      {L"<TEX_RECT L=\"64\" T=\"0\" W=\"128\" H=\"64\"/>", {32, 0, 96, 32}},
      {L"<TEX_RECT L=\"64\" T=\"10\" R=\"100\" W=\"500\" B=\"30\"/>", {32, 5, 50, 15}},  // R wins over W
  };
  for (const Case& c : cases) {
    XMLNode part = parse(std::wstring(L"<TEX_PART NAME=\"P\">") + c.rect + L"</TEX_PART>");
    Texture2D t;
    ASSERT_TRUE(t.createPartFromTexture(part, &source));
    EXPECT_EQ(c.expect.left, t.getRect().left);
    EXPECT_EQ(c.expect.top, t.getRect().top);
    EXPECT_EQ(c.expect.right, t.getRect().right);
    EXPECT_EQ(c.expect.bottom, t.getRect().bottom);
    EXPECT_EQ(static_cast<UINT>(c.expect.right - c.expect.left), t.getWidth());
    // An ordinary part is a view: it uses the Direct3D texture of its source and differs in the
    // rectangle alone.
    EXPECT_EQ(source.getTexture(), t.getTexture());  // shared
    EXPECT_EQ(path, t.getFileName());
  }
  LogCapture log;
  XMLNode noRect = parse(L"<TEX_PART NAME=\"X\"/>");
  Texture2D t;
  EXPECT_FALSE(t.createPartFromTexture(noRect, &source));
  // A width of 4000 reaches far beyond the source. Such a part is refused, not clipped.
  XMLNode outside = parse(L"<TEX_PART NAME=\"Y\"><TEX_RECT L=\"0\" T=\"0\" W=\"4000\" H=\"4\"/></TEX_PART>");
  EXPECT_FALSE(t.createPartFromTexture(outside, &source));
  const std::string text = log.finish();
  EXPECT_NE(std::string::npos, text.find("Trov::Texture2D::createPartFromTexture no TEX_RECT Node found!")) << text;
}

TEST_F(Textures, CutPartsGetTheirOwnTextureOnlyFor32BitTexels) {
  // Green holds the column and blue the row. Both fit into a byte for 256 x 64, so every texel
  // tells where it came from.
  const std::wstring png =
      image("cut.png", 256, 64, D3DXIFF_PNG, [](UINT x, UINT y) { return 0xff000000u | x << 8 | y; });
  XMLNode node = parse(entry(L"Src", png, L"", L"<FILE_INFO Pool=\"MANAGED\" Format=\"D3DFMT_A8R8G8B8\"/>"));
  Texture2D source;
  TextureLoadOptions options;
  ASSERT_TRUE(source.createFromNode(node, options));
  // CUT asks for a copy of the rectangle in a texture of its own, in place of a view on the
  // source.
  XMLNode cut = parse(L"<TEX_PART NAME=\"Cut\" CUT=\"1\"><TEX_RECT L=\"10\" T=\"4\" W=\"100\" H=\"20\"/></TEX_PART>");
  Texture2D part;
  ASSERT_TRUE(part.createPartFromTexture(cut, &source));
  EXPECT_NE(source.getTexture(), part.getTexture());
  EXPECT_EQ(128u, desc(part.getTexture()).Width);  // POW2 by default
  EXPECT_EQ(32u, desc(part.getTexture()).Height);
  // After cutting, the rectangle starts at 0 again, since the copied texels sit in the top left
  // corner. Its size stays 100 although the texture is 128 wide.
  EXPECT_EQ(100, part.getRect().right);
  EXPECT_EQ(0, part.getRect().left);
  D3DLOCKED_RECT lr{};
  // getPixel works on the locked memory, so a lock has to be held around it.
  ASSERT_TRUE(part.lockRect(0, lr, part.getRect(), D3DLOCK_READONLY));
  D3DXVECTOR4 v;
  const UINT x = 5, y = 3;
  // Coordinates count from the part's corner: 5 + 10 gives source column 15 and 3 + 4 gives source
  // row 7.
  ASSERT_TRUE(part.getPixel(v, x, y));
  EXPECT_NEAR(15 / 255.0f, v.y, 1e-6f);  // source column 15
  EXPECT_NEAR(7 / 255.0f, v.z, 1e-6f);   // source row 7
  part.unlockRect(0);

  // DXT1 stores blocks, not 32-bit texels, so for this source the CUT request still succeeds but
  // ends in a shared texture.
  const std::wstring dxt = image("cut.dds", 64, 64, D3DXIFF_DDS, nullptr, D3DFMT_DXT1);
  XMLNode dxtNode = parse(entry(L"Dxt", dxt));
  Texture2D dxtSource;
  ASSERT_TRUE(dxtSource.createFromNode(dxtNode, options));
  XMLNode dxtCut = parse(L"<TEX_PART NAME=\"C\" CUT=\"1\"><TEX_RECT L=\"0\" T=\"0\" W=\"32\" H=\"32\"/></TEX_PART>");
  Texture2D shared;
  ASSERT_TRUE(shared.createPartFromTexture(dxtCut, &dxtSource));
  EXPECT_EQ(dxtSource.getTexture(), shared.getTexture());
}

// ---------------------------------------------------------------------------
// Empty textures and device loss.

TEST_F(Textures, EmptyTexturesReportTheAskedSize) {
  Texture2D t;
  ASSERT_TRUE(t.create(100, 60, 1, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  EXPECT_EQ(128u, desc(t.getTexture()).Width);
  EXPECT_EQ(64u, desc(t.getTexture()).Height);
  // The rounded size belongs to the Direct3D texture. The object goes on reporting the 100 x 60
  // that was asked for.
  EXPECT_EQ(100u, t.getWidth());
  EXPECT_EQ(60u, t.getHeight());
  EXPECT_EQ(D3DRTYPE_TEXTURE, t.getFileInfo().ImageInfo.ResourceType);
  // Calling create again on the same object replaces the earlier texture. With no automatic
  // mipmaps requested, this one keeps the exact width of 100.
  ASSERT_TRUE(t.create(100, 60, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED));
  EXPECT_EQ(100u, desc(t.getTexture()).Width);

  Texture3D v;
  ASSERT_TRUE(v.create(100, 60, 30, 1, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT));
  // Unlike Texture2D, a volume reports the rounded sizes, and the cube below does too. Code that
  // handles several kinds cannot assume one rule for getWidth.
  EXPECT_EQ(128u, v.getWidth());
  EXPECT_EQ(64u, v.getHeight());
  EXPECT_EQ(32u, v.getDepth());
  ASSERT_TRUE(v.create(100, 60, 30, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  EXPECT_EQ(30u, v.getDepth());
  TextureCube c;
  ASSERT_TRUE(c.create(100, 1, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT));
  EXPECT_EQ(128u, c.getSize());
  EXPECT_EQ(D3DFMT_A8R8G8B8, c.getFormat());
}

TEST_F(Textures, DefaultPoolTexturesAreRebuiltAfterADeviceReset) {
  const std::wstring png = image("reset.png", 64, 32, D3DXIFF_PNG);
  TextureLoadOptions options;
  // Kind 8: from a file name.
  Texture2D fromFile;
  TextureFileInfo info;
  info.Pool = D3DPOOL_DEFAULT;
  ASSERT_TRUE(fromFile.createFromFileName(png, options, info));
  ASSERT_TRUE(fromFile.createFromFileName(png, options, info));  // loaded twice: still one connection
  // Kind 1 with a part (kind 3), kind 4, and a managed texture.
  XMLNode node = parse(entry(L"Def", png, L"", L"<FILE_INFO Pool=\"DEFAULT\" Format=\"D3DFMT_A8R8G8B8\"/>"));
  Texture2D fromNode;
  ASSERT_TRUE(fromNode.createFromNode(node, options));
  XMLNode partNode = parse(L"<TEX_PART NAME=\"Part\"><TEX_RECT L=\"8\" T=\"0\" W=\"8\" H=\"8\"/></TEX_PART>");
  Texture2D part;
  ASSERT_TRUE(part.createPartFromTexture(partNode, &fromNode));
  Texture2D empty;
  ASSERT_TRUE(empty.create(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT));
  Texture2D managed;
  ASSERT_TRUE(managed.create(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  // The raw pointer is remembered to prove later that the managed texture was left alone, not
  // rebuilt with equal contents.
  IDirect3DTexture9* managedTexture = managed.getTexture();
  Texture3D volume;
  ASSERT_TRUE(volume.create(8, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT));
  TextureCube cube;
  ASSERT_TRUE(cube.create(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT));

  // The creation kind records which way a texture was made and so which way it has to be made
  // again. Only textures in the default pool are given one; managed ones stay at kNotRegistered.
  EXPECT_EQ(BaseTexture::kFromFileName, fromFile.getCreationKind());
  EXPECT_EQ(BaseTexture::kFromNode, fromNode.getCreationKind());
  EXPECT_EQ(BaseTexture::kPart, part.getCreationKind());
  EXPECT_EQ(&fromNode, part.getSource());
  EXPECT_EQ(BaseTexture::kEmpty, empty.getCreationKind());
  // The observer is connected after both loads, so its counters start at zero and one reset should
  // add exactly one to each.
  TextureEvents events(fromFile);

  // Not released: recreate does nothing.
  fromFile.recreate();
  EXPECT_EQ(0, events.recreated);

  // Setting the present parameters again resets the device. A Direct3D 9 reset fails while
  // default-pool resources are alive, so its success proves that all of them were released
  // beforehand. A second connection left by the repeated load would raise the counts above 1.
  ASSERT_TRUE(d3d->setPresenterParams(d3d->getPresentParams(), false));
  EXPECT_TRUE(d3d->lastResetSucceeded());
  EXPECT_EQ(1, events.released);
  EXPECT_EQ(1, events.recreated);
  for (BaseTexture* t : std::initializer_list<BaseTexture*>{&fromFile, &fromNode, &part, &empty, &volume, &cube}) {
    EXPECT_TRUE(t->isCreated()) << t->getName().size();
    EXPECT_FALSE(t->isReleased());
    EXPECT_NE(nullptr, t->getBaseTexture());
  }
  // The part must take up the new texture of its source, not keep the old one. This needs the
  // source to be rebuilt before the part can use it.
  EXPECT_EQ(fromNode.getTexture(), part.getTexture());
  EXPECT_EQ(8, part.getRect().left);
  EXPECT_EQ(64u, fromFile.getWidth());
  EXPECT_EQ(16u, desc(empty.getTexture()).Width);
  // The usage has to be restored along with the size, or the texture could no longer serve as a
  // render target.
  EXPECT_EQ(D3DUSAGE_RENDERTARGET, desc(empty.getTexture()).Usage);
  EXPECT_EQ(managedTexture, managed.getTexture());  // managed textures survive as they are
}

TEST_F(Textures, ClonesShareOrReplaceTheDirect3DTexture) {
  Texture2D t;
  ASSERT_TRUE(t.create(16, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  t.setName(L"Orig");
  // A null argument makes the clone share the texture, while another texture is put in its place
  // below. Name and size are copied in the first case.
  BaseTexture* copy = t.clone(nullptr);
  EXPECT_EQ(t.getTexture(), copy->getTexture());
  EXPECT_EQ(L"Orig", copy->getName());
  EXPECT_EQ(16u, static_cast<Texture2D*>(copy)->getWidth());
  IDirect3DTexture9* other = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateTexture(dev(), 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other));
  BaseTexture* replaced = t.clone(other);
  EXPECT_EQ(other, replaced->getTexture());
  // The test gives up the reference it got from D3DXCreateTexture, while the clone holds its own.
  // The clones are let go through dropReference, since they were created by clone and not on the
  // stack.
  other->Release();
  copy->dropReference();
  replaced->dropReference();
  // Dropping a clone that shared the texture must not take it away from the original.
  EXPECT_NE(nullptr, t.getTexture());
}

// ---------------------------------------------------------------------------
// Texel access.

TEST_F(Textures, TexelsReadAndWriteInTheirFormats) {
  Texture2D t;
  ASSERT_TRUE(t.create(4, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED));
  D3DLOCKED_RECT lr{};
  ASSERT_TRUE(t.lockRect(0, lr, t.getRect(), 0));
  // A second lock fails and leaves the first in force, and the calls below go on using it.
  EXPECT_FALSE(t.lockRect(0, lr, t.getRect(), 0));  // already locked
  // The top byte is 0 on purpose. X8R8G8B8 has no alpha, so getPixel must answer 1 for it and not
  // 0. Green 0x80 is 128 / 255 = 0.50196.
  const DWORD raw = 0x00ff8000;
  std::memcpy(lr.pBits, &raw, 4);
  D3DXVECTOR4 v;
  UINT x = 0, y = 0;
  ASSERT_TRUE(t.getPixel(v, x, y));
  EXPECT_FLOAT_EQ(1.0f, v.x);
  EXPECT_NEAR(0.50196f, v.y, 1e-5f);
  EXPECT_FLOAT_EQ(0.0f, v.z);
  EXPECT_FLOAT_EQ(1.0f, v.w);
  x = 1;
  // Values are clamped to the range 0 to 1 before storing: 1.2 becomes 0xff and -0.1 becomes 0.
  // For 8 bits the result is rounded, so 0.5 * 255 = 127.5 is stored as 0x80.
  ASSERT_TRUE(t.setPixel(D3DXVECTOR4(1.2f, 0.5f, -0.1f, 0.0f), x, y));
  DWORD written;
  std::memcpy(&written, static_cast<BYTE*>(lr.pBits) + 4, 4);
  EXPECT_EQ(0x00ff8000u, written);
  // The locked area is 4 wide, so valid columns run from 0 to 3 and the check has to refuse x
  // equal to the width.
  x = 4;
  EXPECT_FALSE(t.getPixel(v, x, y));  // x equal to the locked width
  EXPECT_TRUE(t.unlockRect(0));

  Texture2D l16;
  ASSERT_TRUE(l16.create(2, 2, 1, 0, D3DFMT_L16, D3DPOOL_MANAGED));
  ASSERT_TRUE(l16.lockRect(0, lr, l16.getRect(), 0));
  const WORD full = 65535;
  std::memcpy(lr.pBits, &full, 2);
  x = 0;
  ASSERT_TRUE(l16.getPixel(v, x, y));
  // A luminance texel is spread over red, green and blue, and alpha is filled with 1.
  EXPECT_EQ(D3DXVECTOR4(1, 1, 1, 1), v);
  x = 1;
  // L16 stores the red component as it is, not a weighted mix of the colours. For 16 bits the
  // value is cut off, not rounded: 0.5 * 65535 = 32767.5 becomes 32767.
  ASSERT_TRUE(l16.setPixel(D3DXVECTOR4(0.5f, 0, 0, 0), x, y));
  WORD half;
  std::memcpy(&half, static_cast<BYTE*>(lr.pBits) + 2, 2);
  EXPECT_EQ(32767, half);
  l16.unlockRect(0);

  // A16B16G16R16: the words in the order blue, green, red, alpha.
  Texture2D wide;
  ASSERT_TRUE(wide.create(1, 1, 1, 0, D3DFMT_A16B16G16R16, D3DPOOL_MANAGED));
  ASSERT_TRUE(wide.lockRect(0, lr, wide.getRect(), 0));
  x = 0;
  ASSERT_TRUE(wide.setPixel(D3DXVECTOR4(1.0f, 0.5f, 0.0f, 1.0f), x, y));
  WORD words[4];
  std::memcpy(words, lr.pBits, 8);
  EXPECT_EQ(0, words[0]);
  EXPECT_EQ(32767, words[1]);
  EXPECT_EQ(65535, words[2]);
  ASSERT_TRUE(wide.getPixel(v, x, y));
  EXPECT_FLOAT_EQ(1.0f, v.x);
  wide.unlockRect(0);

  Texture2D dxt;
  ASSERT_TRUE(dxt.create(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED));
  // Locking a compressed texture works, but its memory holds blocks of 4 x 4 texels. Access to
  // single texels is refused, and sampling, which needs such texels, is refused with it.
  ASSERT_TRUE(dxt.lockRect(0, lr, dxt.getRect(), 0));
  EXPECT_FALSE(dxt.getPixel(v, x, y));
  EXPECT_FALSE(dxt.setPixel(v, x, y));
  const int mode = 1;
  EXPECT_FALSE(dxt.sampleBicubic(v, D3DXVECTOR2(0.5f, 0.5f), mode));
  dxt.unlockRect(0);
}

TEST_F(Textures, SamplingFiltersInterpolateTheLockedArea) {
  Texture2D t;
  ASSERT_TRUE(t.create(4, 1, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED));
  D3DLOCKED_RECT lr{};
  ASSERT_TRUE(t.lockRect(0, lr, t.getRect(), 0));
  // A float format is used so the values can lie outside 0 to 1 and come back without 8-bit
  // rounding.
  const float values[4] = {0.0f, 10.0f, 20.0f, 40.0f};
  std::memcpy(lr.pBits, values, sizeof values);
  struct Case {
    int mode;
    float u;
    float expect;
  };
  // The position is u times the width of 4, with column i at u = i / 4. Mode 0 cuts off, so 0.3
  // gives 1.2 and column 1. Mode 1 blends, so 0.625 gives 2.5 and the mean of 20 and 40. Mode 2 at
  // 0.375 gives 1.5, halfway between 10 and 20 with neighbours 0 and 40: (-0 + 9 * 10 + 9 * 20 -
  // 40) / 16 = 14.375.
  const Case cases[] = {
      {0, 1.0f, 40.0f},    // point at the right edge holds the last column
      {0, 0.3f, 10.0f},    //
      {1, 0.625f, 30.0f},  // columns 2 and 3 half and half
      {1, 0.99f, 40.0f},   // the edge repeats
      {2, 0.25f, 10.0f},   // Catmull-Rom passes through the texels
      {2, 0.375f, 14.375f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " at " << c.u);
    D3DXVECTOR4 v;
    ASSERT_TRUE(t.sampleBicubic(v, D3DXVECTOR2(c.u, 0.0f), c.mode));
    EXPECT_NEAR(c.expect, v.x, 1e-4f);
  }
  t.unlockRect(0);
  D3DXVECTOR4 v;
  const int point = 0;
  // sampleBicubic expects the caller to hold the lock, which suits many samples in a row. Without
  // one it fails.
  EXPECT_FALSE(t.sampleBicubic(v, D3DXVECTOR2(0.5f, 0.5f), point));  // not locked

  // readPixel locks by itself: not while locked, not at u = 1.
  EXPECT_TRUE(t.readPixel(v, D3DXVECTOR2(0.5f, 0.0f)));
  EXPECT_FLOAT_EQ(20.0f, v.x);
  // At the right edge readPixel refuses the position, while sampleBicubic holds the last column.
  // The two are not interchangeable there.
  EXPECT_FALSE(t.readPixel(v, D3DXVECTOR2(1.0f, 0.0f)));
  ASSERT_TRUE(t.lockRect(0, lr, t.getRect(), 0));
  EXPECT_FALSE(t.readPixel(v, D3DXVECTOR2(0.5f, 0.0f)));
  t.unlockRect(0);

  Texture2D constant;
  ASSERT_TRUE(constant.create(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  ASSERT_TRUE(constant.lockRect(0, lr, constant.getRect(), 0));
  // The filter weights add up to 1, so a uniform texture must give its own colour at any position,
  // including near the border where texels repeat. 0.4 and 0.8 are 102 and 204 out of 255, so the
  // tolerance is below one 8-bit step.
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) constant.setPixel(D3DXVECTOR4(0.2f, 0.4f, 0.6f, 0.8f), x, y);
  const int catmull = 2;
  ASSERT_TRUE(constant.sampleBicubic(v, D3DXVECTOR2(0.4f, 0.7f), catmull));
  EXPECT_NEAR(0.4f, v.y, 0.003f);
  EXPECT_NEAR(0.8f, v.w, 0.003f);
  constant.unlockRect(0);
}

// ---------------------------------------------------------------------------
// Volume and cube textures.

TEST_F(Textures, VolumeAndCubeTexturesLoadFromFilesAndEntries) {
  IDirect3DVolumeTexture9* vol = nullptr;
  // The depth of 16 differs from width and height, so a mixed-up dimension would show. The texels
  // are not filled because the test looks at sizes and formats alone.
  ASSERT_EQ(D3D_OK, D3DXCreateVolumeTexture(dev(), 8, 8, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &vol));
  const std::wstring volPath = dir.winPath() + L"vol.dds";
  ASSERT_EQ(D3D_OK, D3DXSaveTextureToFileW(volPath.c_str(), D3DXIFF_DDS, vol, nullptr));
  vol->Release();
  IDirect3DCubeTexture9* cube = nullptr;
  // Zero levels means the full chain, so the file holds 16, 8, 4, 2 and 1: the five levels checked
  // further down.
  ASSERT_EQ(D3D_OK, D3DXCreateCubeTexture(dev(), 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &cube));
  const std::wstring cubePath = dir.winPath() + L"cube.dds";
  ASSERT_EQ(D3D_OK, D3DXSaveTextureToFileW(cubePath.c_str(), D3DXIFF_DDS, cube, nullptr));
  cube->Release();

  Texture3D fromFile;
  ASSERT_TRUE(fromFile.createFromFileName(volPath));
  EXPECT_EQ(volPath, fromFile.getName());
  EXPECT_EQ(16u, fromFile.getDepth());
  EXPECT_EQ(D3DPOOL_MANAGED, fromFile.getFileInfo().Pool);
  EXPECT_EQ(BaseTexture::kNotRegistered, fromFile.getCreationKind());

  // "DEpth" is the key; "Depth" is not read.
  XMLNode depth = parse(
      L"<TEXTUR3D NAME=\"V\"><FILE_INFO DEpth=\"4\" Pool=\"MANAGED\" Format=\"D3DFMT_UNKNOWN\"/>"
      L"<FILE FILENAME=\"" +
      volPath + L"\"/></TEXTUR3D>");
  Texture3D sized;
  ASSERT_TRUE(sized.createFromNode(depth));
  D3DVOLUME_DESC vd{};
  sized.getVolumeTexture()->GetLevelDesc(0, &vd);
  // The entry's depth shapes the Direct3D texture, while getDepth goes on reporting the file. For
  // a cube it is the other way round, as the "Env" entry shows.
  EXPECT_EQ(4u, vd.Depth);
  EXPECT_EQ(16u, sized.getDepth());  // the file's own depth
  XMLNode wrongKey = parse(
      L"<TEXTUR3D NAME=\"W\"><FILE_INFO Depth=\"4\" Pool=\"MANAGED\" Format=\"D3DFMT_UNKNOWN\"/>"
      L"<FILE FILENAME=\"" +
      volPath + L"\"/></TEXTUR3D>");
  // The same object is loaded again. With the other spelling the depth falls back to its default,
  // and D3DX takes the 16 from the file.
  ASSERT_TRUE(sized.createFromNode(wrongKey));
  sized.getVolumeTexture()->GetLevelDesc(0, &vd);
  EXPECT_EQ(16u, vd.Depth);

  XMLNode cubeNode = parse(
      L"<TEXTURCUBE NAME=\"Sky\"><FILE_INFO Size=\"16\" MipLevels=\"0\" Pool=\"DEFAULT\" "
      L"Format=\"D3DFMT_UNKNOWN\"/><FILE FILENAME=\"" +
      cubePath + L"\"/></TEXTURCUBE>");
  TextureCube sky;
  ASSERT_TRUE(sky.createFromNode(cubeNode));
  EXPECT_EQ(16u, sky.getSize());
  EXPECT_EQ(D3DFMT_A8R8G8B8, sky.getFormat());
  EXPECT_EQ(5u, sky.getCubeTexture()->GetLevelCount());
  EXPECT_EQ(BaseTexture::kFromNode, sky.getCreationKind());
  // The getters for the other texture kinds answer null, so a caller can ask a texture for its
  // kind without a cast.
  EXPECT_EQ(nullptr, sky.getTexture());
  EXPECT_EQ(nullptr, sky.getVolumeTexture());
  // An entry asking for another size and format than its file (a render
  // target over a placeholder image) answers those of the texture it made.
  XMLNode target = parse(
      L"<TEXTURCUBE NAME=\"Env\"><FILE_INFO Size=\"32\" MipLevels=\"1\" Pool=\"DEFAULT\" "
      L"Format=\"D3DFMT_X8R8G8B8\"><Usage>\"|RENDERTARGET|\"</Usage></FILE_INFO><FILE FILENAME=\"" +
      cubePath + L"\"/></TEXTURCUBE>");
  TextureCube env;
  ASSERT_TRUE(env.createFromNode(target));
  D3DSURFACE_DESC face{};
  ASSERT_EQ(D3D_OK, env.getCubeTexture()->GetLevelDesc(0, &face));
  EXPECT_EQ(32u, face.Width);
  EXPECT_EQ(32u, env.getSize());
  EXPECT_EQ(D3DFMT_X8R8G8B8, env.getFormat());
  EXPECT_EQ(16u, env.getFileInfo().ImageInfo.Width) << "the file's own size stays in the image information";
  // Releasing drops the Direct3D texture, so the size must have been stored when it was made.
  // Render targets that are sized by the cube can then be rebuilt during a reset.
  env.release();
  EXPECT_EQ(32u, env.getSize()) << "kept while the device is lost";

  LogCapture log;
  XMLNode flat = parse(L"<TEXTURCUBE NAME=\"Flat\"><FILE FILENAME=\"" + image("flat.png", 8, 8, D3DXIFF_PNG) +
                       L"\"/></TEXTURCUBE>");
  TextureCube bad;
  // The PNG is a valid image but no cube map, so the failure comes from creating the texture and
  // not from finding the file.
  EXPECT_FALSE(bad.createFromNode(flat));
  XMLNode noFile = parse(L"<TEXTURCUBE NAME=\"NoFile\"/>");
  EXPECT_FALSE(bad.createFromNode(noFile));
  const std::string text = log.finish();
  EXPECT_NE(std::string::npos, text.find("couldn't create CubeTexture: Flat!")) << text;
}

// ---------------------------------------------------------------------------
// The manager.

TEST_F(Textures, ManagerLoadsEntriesOnceAndAnswersLookups) {
  const std::wstring png = image("m.png", 64, 64, D3DXIFF_PNG);
  IDirect3DVolumeTexture9* vol = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateVolumeTexture(dev(), 4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &vol));
  const std::wstring volPath = dir.winPath() + L"m.dds";
  ASSERT_EQ(D3D_OK, D3DXSaveTextureToFileW(volPath.c_str(), D3DXIFF_DDS, vol, nullptr));
  vol->Release();
  // The second "A" is a duplicate, so it is skipped together with its part A2. "Broken" fails to
  // load, so B1 has no source and is not made. The part "A" inside "B" clashes with an existing 2D
  // name, but the volume "A" does not, because names are unique per kind. OTHER is not a texture
  // entry and is passed over.
  XMLNode config =
      parse(L"<TEXTUREN>" +
            entry(L"A", png, L"<TEX_PART NAME=\"A1\"><TEX_RECT L=\"0\" T=\"0\" W=\"8\" H=\"8\"/></TEX_PART>") +
            entry(L"A", png, L"<TEX_PART NAME=\"A2\"><TEX_RECT L=\"0\" T=\"0\" W=\"8\" H=\"8\"/></TEX_PART>") +
            entry(L"Broken", dir.winPath() + L"missing.png",
                  L"<TEX_PART NAME=\"B1\"><TEX_RECT L=\"0\" T=\"0\" W=\"8\" H=\"8\"/></TEX_PART>") +
            entry(L"B", png, L"<TEX_PART NAME=\"A\"><TEX_RECT L=\"0\" T=\"0\" W=\"8\" H=\"8\"/></TEX_PART>") +
            L"<TEXTUR3D NAME=\"A\"><FILE_INFO Pool=\"MANAGED\" Format=\"D3DFMT_UNKNOWN\"/><FILE FILENAME=\"" + volPath +
            L"\"/></TEXTUR3D><OTHER NAME=\"Z\"/></TEXTUREN>");
  TextureManager manager;
  TextureLoadOptions options;
  // Two captures are used: the load looks names up without reporting misses, while a lookup from
  // outside does report them.
  LogCapture log;
  manager.load(config, options);
  std::string text = log.finish();
  EXPECT_NE(std::string::npos, text.find("Trov::TextureManager::load Start!")) << text;
  EXPECT_EQ(std::string::npos, text.find("nicht gefunden")) << text;  // silent during the load
  ASSERT_EQ(3u, manager.textures2D().size());                         // A, A1, B (its part "A" is skipped)
  EXPECT_EQ(L"A", manager.textures2D()[0]->getName());
  EXPECT_EQ(L"A1", manager.textures2D()[1]->getName());
  EXPECT_EQ(nullptr, manager.getTexture2D(L"A2"));
  EXPECT_EQ(nullptr, manager.getTexture2D(L"B1"));
  EXPECT_EQ(1u, manager.textures3D().size());
  // getTexture searches across the kinds, and since "A" exists twice the order decides. The volume
  // is reached through findTexture3D.
  EXPECT_EQ(manager.textures2D()[0], manager.getTexture(L"A"));  // 2D before volume
  Texture3D* volume = nullptr;
  EXPECT_TRUE(manager.findTexture3D(L"A", volume));
  EXPECT_NE(nullptr, volume);
  // A count above 1 would mean that loading or a lookup had kept an extra reference, and the
  // texture would outlive releaseAll.
  EXPECT_EQ(1, manager.textures2D()[0]->getRefCount());  // the manager's only
  LogCapture missLog;
  // An address that is no real texture marks the output. It is compared but not dereferenced, and
  // shows that a failed lookup leaves the caller's pointer as it was.
  Texture2D* untouched = reinterpret_cast<Texture2D*>(0x1);
  EXPECT_FALSE(manager.findTexture2D(L"nope", untouched));
  EXPECT_EQ(reinterpret_cast<Texture2D*>(0x1), untouched);
  EXPECT_EQ(nullptr, manager.getTextureCube(L"sky"));
  text = missLog.finish();
  EXPECT_NE(std::string::npos, text.find(" 2DTexture \"nope\" nicht gefunden")) << text;
  EXPECT_NE(std::string::npos, text.find(" CubeTexture \"sky\" nicht gefunden")) << text;

  // add: another reference per call; releaseAll leaves textures others hold.
  auto* t = new Texture2D;
  const bool withReference = false;
  EXPECT_TRUE(manager.add(t, withReference));
  EXPECT_TRUE(manager.add(t, withReference));
  EXPECT_FALSE(manager.add(nullptr, withReference));
  // The creator's reference and one for each of the two successful add calls make 3. releaseAll
  // gives back the manager's two, and the creator's own is dropped at the end of the test.
  EXPECT_EQ(3, t->getRefCount());
  manager.releaseAll();
  EXPECT_EQ(1, t->getRefCount());
  EXPECT_TRUE(manager.textures2D().empty());
  t->dropReference();
}

TEST_F(Textures, TheDemoConfigurationLoadsFromTheArchive) {
  // The demo data packed as the build packs it.
  std::vector<GOBWriterEntry> entries;
  std::vector<std::wstring> skipped;
  std::wstring error;
  const std::string data = std::string(TOLVO_SOURCE_DIR) + "/data";
  ASSERT_TRUE(collectGOBEntries(std::wstring(data.begin(), data.end()), entries, skipped, error));
  const std::wstring gob = dir.winPath() + L"demo.gob";
  ASSERT_TRUE(writeGOBArchive(gob, entries, error));
  GOBManager& gobs = GOBManager::getInstance();
  // The archive is registered before the search order is built, and both happen before the
  // configuration is loaded by its path inside the archive.
  gobs.addGOBFile(new GOBFile(L"DEMO", gob, 0));
  gobs.createDefaultOrder(-1);
  XMLNode config;
  ASSERT_TRUE(config.load(L"Texturen\\DemoTexturen.txt", 0));
  // This is the device's own manager, which outlives the test body. It is emptied explicitly at
  // the end, before TearDown takes the device interface away.
  TextureManager& manager = *d3d->getTextureManager();
  TextureLoadOptions options;
  manager.load(config, options);
  Texture2D* checker = manager.getTexture2D(L"DemoChecker");
  ASSERT_NE(nullptr, checker);
  EXPECT_EQ(D3DFMT_DXT1, desc(checker->getTexture()).Format);
  // Nine levels are the full chain of a texture 256 wide, from 256 down to 1.
  EXPECT_EQ(9u, checker->getTexture()->GetLevelCount());
  for (const wchar_t* name : {L"DemoAtlas", L"DemoRed", L"DemoGreen", L"DemoBlue", L"DemoRing"})
    EXPECT_NE(nullptr, manager.getTexture2D(name)) << name;
  Texture2D* red = manager.getTexture2D(L"DemoRed");
  D3DLOCKED_RECT lr{};
  // Locking with the part's rectangle makes texel (10, 0) count from the corner of the part,
  // wherever it lies in the atlas.
  ASSERT_TRUE(red->lockRect(0, lr, red->getRect(), D3DLOCK_READONLY));
  D3DXVECTOR4 v;
  const UINT x = 10, y = 0;
  ASSERT_TRUE(red->getPixel(v, x, y));
  EXPECT_FLOAT_EQ(1.0f, v.x);
  red->unlockRect(0);
  EXPECT_EQ(64u, manager.getTextureCube(L"DemoSky")->getSize());
  // The environment cube the render passes draw into.
  TextureCube* environment = manager.getTextureCube(L"demo_envcube");
  ASSERT_NE(nullptr, environment);
  D3DSURFACE_DESC face{};
  ASSERT_EQ(D3D_OK, environment->getCubeTexture()->GetLevelDesc(0, &face));
  EXPECT_EQ(environment->getSize(), face.Width);  // what the cube pass sizes its targets by
  EXPECT_EQ(environment->getFormat(), face.Format);
  // The mask ignores other usage bits, since what matters is that the cube can be drawn into.
  EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_RENDERTARGET), face.Usage & D3DUSAGE_RENDERTARGET);
  Texture3D* volume = nullptr;
  ASSERT_TRUE(manager.findTexture3D(L"DemoVolume", volume));
  EXPECT_EQ(16u, volume->getDepth());
  manager.releaseAll();
}

// On the OpenGL device a reset needs every default-pool resource given up:
// the textures release before it and come back with their texels after.
TEST(TexturesOpenGL, DefaultPoolTexturesComeBackAfterAReset) {
  std::string why;
  // GTEST_SKIP returns from the test, so nothing below runs on a machine without a usable context,
  // and the reason appears in the report.
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  // Message boxes recorded earlier are taken away first, so the check at the end speaks for this
  // test alone.
  win32::takeMessageBoxes();
  Window window;
  D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
  // The factory answers null for any other SDK version, as Direct3DCreate9 does. This test does
  // not use the fixture because it needs a real OpenGL device in place of the scripted adapter.
  devicetest::TestD3D d3d([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  ASSERT_TRUE(d3d.init(params));
  BaseTexture::setDeviceInterface(&d3d);
  testsupport::TempDir dir;
  {
    // The textures live in an inner block so that they are destroyed before the device interface
    // is cleared below.
    IDirect3DTexture9* src = nullptr;
    ASSERT_EQ(D3D_OK, D3DXCreateTexture(d3d.getDevice(), 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &src));
    D3DLOCKED_RECT lr{};
    src->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < 16; ++y)
      for (UINT x = 0; x < 16; ++x)
        reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = 0xff102030;
    src->UnlockRect(0);
    const std::wstring path = dir.winPath() + L"gl.png";
    ASSERT_EQ(D3D_OK, D3DXSaveTextureToFileW(path.c_str(), D3DXIFF_PNG, src, nullptr));
    src->Release();

    Texture2D fromFile;
    TextureLoadOptions options;
    TextureFileInfo info;
    info.Pool = D3DPOOL_DEFAULT;
    ASSERT_TRUE(fromFile.createFromFileName(path, options, info));
    Texture2D target;
    ASSERT_TRUE(target.create(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT));
    TextureCube cube;
    ASSERT_TRUE(cube.create(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT));

    // The file texture has to be read from disk again during this call, so the PNG and its folder
    // must still exist.
    ASSERT_TRUE(d3d.setPresenterParams(d3d.getPresentParams(), false));
    EXPECT_TRUE(d3d.lastResetSucceeded());
    ASSERT_TRUE(fromFile.isCreated());
    ASSERT_NE(nullptr, fromFile.getTexture());
    EXPECT_NE(nullptr, target.getTexture());
    EXPECT_NE(nullptr, cube.getCubeTexture());
    D3DLOCKED_RECT lr2{};
    ASSERT_TRUE(fromFile.lockRect(0, lr2, fromFile.getRect(), D3DLOCK_READONLY));
    D3DXVECTOR4 v;
    const UINT x = 5, y = 5;
    ASSERT_TRUE(fromFile.getPixel(v, x, y));
    // Red 0x10 and blue 0x30 differ, so the check catches swapped channels as well as a texture
    // that came back empty.
    EXPECT_NEAR(0x10 / 255.0f, v.x, 1e-6f);
    EXPECT_NEAR(0x30 / 255.0f, v.z, 1e-6f);
    fromFile.unlockRect(0);
  }
  BaseTexture::setDeviceInterface(nullptr);
  // No message box may have been raised between creating the device and destroying the textures.
  EXPECT_TRUE(win32::takeMessageBoxes().empty());
}

}  // namespace
