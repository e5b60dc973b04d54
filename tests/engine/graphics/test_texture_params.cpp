// Texture load parameters: the "FILE_INFO" record in its three forms, the
// "QUALTIY" options and their size limits, and format names that every
// stored format survives.
#include <gtest/gtest.h>

#include <cwchar>
#include <limits>
#include <memory>
#include <string>

#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DFormatNames.h"
#include "engine/graphics/TextureFileInfo.h"
#include "engine/graphics/TextureLimits.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "tests/support/XmlText.h"

namespace {

using Trov::TextureFileInfo;
using Trov::TextureLimits;
using Trov::TextureLoadOptions;
using Trov::XMLNode;

// Saves through the node text, as a file would.
std::unique_ptr<XMLNode> throughText(const XMLNode& node) { return testsupport::parseOwned(node.toText()); }

// ---------------------------------------------------------------- FILE_INFO

TEST(TextureFileInfo, DefaultsOfTheConstructorAndOfTheReader) {
  // A fresh record differs from a loaded one in Format alone: the constructor gives
  // D3DFMT_UNKNOWN, while the reader falls back to D3DFMT_A8R8G8B8. The two sets of defaults must
  // not be merged.
  const TextureFileInfo fresh;
  EXPECT_EQ(fresh.MipLevels, 1u);
  EXPECT_EQ(fresh.Usage, 0u);
  EXPECT_EQ(fresh.Format, D3DFMT_UNKNOWN);
  EXPECT_EQ(fresh.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(fresh.Filter, D3DX_FILTER_NONE);
  EXPECT_EQ(fresh.MipFilter, D3DX_FILTER_NONE);
  EXPECT_EQ(fresh.ColorKey, 0u);
  EXPECT_EQ(fresh.pPalette, nullptr);
  // 4294967295 is D3DX_DEFAULT, that is -1 as an unsigned value, which leaves the choice of size
  // to D3DX.
  EXPECT_EQ(fresh.Width, 4294967295u);
  EXPECT_EQ(fresh.Height, 4294967295u);
  EXPECT_EQ(fresh.Depth, 4294967295u);

  // Only Pool: everything else replaced by the reader's defaults (Format
  // A8R8G8B8, unlike the constructor).
  TextureFileInfo info;
  // The record is filled with values unlike the defaults first. If load kept a field whose
  // attribute is absent, the 7 mip levels or the 64 x 32 size would still be there afterwards.
  info.MipLevels = 7;
  info.Usage = D3DUSAGE_DYNAMIC;
  info.Filter = D3DX_FILTER_BOX;
  info.ColorKey = 5;
  info.Width = 64;
  info.Height = 32;
  info.load(*testsupport::parseOwned(L"<FILE_INFO Pool=\"DEFAULT\"/>"));
  EXPECT_EQ(info.MipLevels, 1u);
  EXPECT_EQ(info.Usage, 0u);
  EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(info.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(info.Filter, D3DX_FILTER_NONE);
  EXPECT_EQ(info.MipFilter, D3DX_FILTER_NONE);
  EXPECT_EQ(info.ColorKey, 0u);
  EXPECT_EQ(info.Width, 4294967295u);
  EXPECT_EQ(info.Height, 4294967295u);
}

TEST(TextureFileInfo, KeysAndWords) {
  struct Case {
    const wchar_t* node;
    DWORD usage;
    D3DPOOL pool;
    DWORD filter;
    DWORD mipFilter;
    D3DCOLOR colorKey;
    D3DFORMAT format;
    UINT mipLevels;
  };
  // Usage words are OR-ed together: DYNAMIC 0x200 and RENDERTARGET 0x1 give 0x201. In the third
  // row only DEPTHSTENCIL 0x2 and AUTOGENMIPMAP 0x400 count, giving 0x402, because "dynamic" is in
  // lower case and WRITEONLY is no known word. A missing MipLevels gives 1, but an unreadable one
  // gives 0, which means a full chain to D3DX. In the same way a missing Format gives A8R8G8B8 and
  // an unknown name gives D3DFMT_UNKNOWN, while "25" is taken as the format's number.
  const Case cases[] = {
      {L"<FILE_INFO><Usage>\"|DYNAMIC|\" \"|RENDERTARGET|\"</Usage></FILE_INFO>", 0x201, D3DPOOL_MANAGED, 1, 1, 0,
       D3DFMT_A8R8G8B8, 1},
      {L"<FILE_INFO><Usage/></FILE_INFO>", 0, D3DPOOL_MANAGED, 1, 1, 0, D3DFMT_A8R8G8B8, 1},
      {L"<FILE_INFO><Usage>\"|DEPTHSTENCIL|\" \"|dynamic|\" \"|AUTOGENMIPMAP|\" \"|WRITEONLY|\"</Usage></FILE_INFO>",
       0x402, D3DPOOL_MANAGED, 1, 1, 0, D3DFMT_A8R8G8B8, 1},
      // Lower case is not a word: the defaults stay.
      {L"<FILE_INFO Pool=\"default\" Filter=\"linear\" MipFilter=\"Box\"/>", 0, D3DPOOL_MANAGED, 1, 1, 0,
       D3DFMT_A8R8G8B8, 1},
      {L"<FILE_INFO Pool=\"SCRATCH\" Filter=\"TRIANGLE\" MipFilter=\"POINT\" ColorKey=\"FF00FF00\" "
       L"Format=\"D3DFMT_DXT1\" MipLevels=\"0\"/>",
       0, D3DPOOL_SCRATCH, 4, 2, 0xFF00FF00u, D3DFMT_DXT1, 0},
      {L"<FILE_INFO Pool=\"SYSTEMMEM\" Filter=\"BOX\" MipFilter=\"LINEAR\" ColorKey=\"zz\" Format=\"25\" "
       L"MipLevels=\"x\"/>",
       0, D3DPOOL_SYSTEMMEM, 5, 3, 0, D3DFMT_A1R5G5B5, 0},
      {L"<FILE_INFO Format=\"a8r8g8b8\"/>", 0, D3DPOOL_MANAGED, 1, 1, 0, D3DFMT_UNKNOWN, 1},
  };
  for (const Case& c : cases) {
    // Narrowing character by character is enough here because the nodes are plain ASCII. The trace
    // names the failing row.
    SCOPED_TRACE(std::string(c.node, c.node + std::wcslen(c.node)));
    TextureFileInfo info;
    info.load(*testsupport::parseOwned(c.node));
    EXPECT_EQ(info.Usage, c.usage);
    EXPECT_EQ(info.Pool, c.pool);
    EXPECT_EQ(info.Filter, c.filter);
    EXPECT_EQ(info.MipFilter, c.mipFilter);
    EXPECT_EQ(info.ColorKey, c.colorKey);
    EXPECT_EQ(info.Format, c.format);
    EXPECT_EQ(info.MipLevels, c.mipLevels);
  }
}

TEST(TextureFileInfo, SizesOfTheThreeForms) {
  // One node carries the keys of all three forms, so each reader must pick its own and ignore the
  // rest. The two depth spellings hold different numbers, 16 and 99, to show which one was read.
  const auto node =
      testsupport::parseOwned(L"<FILE_INFO Width=\"256\" Height=\"128\" DEpth=\"16\" Depth=\"99\" Size=\"64\"/>");
  TextureFileInfo flat;
  flat.load(*node);
  EXPECT_EQ(flat.Width, 256u);
  EXPECT_EQ(flat.Height, 128u);
  EXPECT_EQ(flat.Depth, 4294967295u);

  TextureFileInfo volume;
  volume.loadVolume(*node);
  EXPECT_EQ(volume.Width, 256u);
  EXPECT_EQ(volume.Height, 128u);
  EXPECT_EQ(volume.Depth, 16u);
  // "Depth" with a small e is not the key.
  volume.loadVolume(*testsupport::parseOwned(L"<FILE_INFO Depth=\"16\"/>"));
  // The same record held 16 from the load before, so this also shows that an absent key resets the
  // depth.
  EXPECT_EQ(volume.Depth, 4294967295u);

  // A cube has one edge length. It comes from Size and is kept in Width, so the node's Width of
  // 256 loses to 64 and its Height of 128 is not taken over.
  TextureFileInfo cube;
  cube.loadCube(*node);
  EXPECT_EQ(cube.Width, 64u);
  EXPECT_EQ(cube.Height, 4294967295u);
}

TEST(TextureFileInfo, SaveThenLoadGivesTheRecordBack) {
  TextureFileInfo info;
  // Zero is a real setting here and differs from the reader's default of 1, so a writer that
  // skipped zeros would be caught.
  info.MipLevels = 0;
  info.Usage = D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP;
  info.Format = D3DFMT_X1R5G5B5;  // a format without a name
  info.Pool = D3DPOOL_DEFAULT;
  info.Filter = D3DX_FILTER_TRIANGLE;
  info.MipFilter = D3DX_FILTER_BOX;
  info.ColorKey = 0xFF00FF00u;
  info.Width = 512;
  info.Height = 256;
  info.Depth = 8;

  XMLNode flat(TextureFileInfo::kNodeName);
  info.save(flat);
  TextureFileInfo loaded;
  // The node is turned into text and parsed again, so quoting and number formatting are tested
  // along with the keys.
  loaded.load(*throughText(flat));
  EXPECT_EQ(loaded.MipLevels, 0u);
  EXPECT_EQ(loaded.Usage, info.Usage);
  EXPECT_EQ(loaded.Format, D3DFMT_X1R5G5B5);
  EXPECT_EQ(loaded.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(loaded.Filter, D3DX_FILTER_TRIANGLE);
  EXPECT_EQ(loaded.MipFilter, D3DX_FILTER_BOX);
  EXPECT_EQ(loaded.ColorKey, 0xFF00FF00u);
  EXPECT_EQ(loaded.Width, 512u);
  EXPECT_EQ(loaded.Height, 256u);

  XMLNode volume(TextureFileInfo::kNodeName);
  info.saveVolume(volume);
  // The text itself is checked because loadVolume reads this odd spelling. Changing it on the
  // saving side alone would lose the depth.
  EXPECT_NE(volume.toText().find(L"DEpth=\"8\""), std::wstring::npos);
  loaded.loadVolume(*throughText(volume));
  EXPECT_EQ(loaded.Depth, 8u);

  XMLNode cube(TextureFileInfo::kNodeName);
  info.saveCube(cube);
  // Width goes out under the key loadCube reads, so 512 has to arrive in Width again. Height has
  // no place in the cube form and is not compared.
  loaded.loadCube(*throughText(cube));
  EXPECT_EQ(loaded.Width, 512u);

  // Defaults: the sizes are left out and read back as D3DX_DEFAULT; values
  // without a word cannot be stored and read back as the reader's defaults.
  TextureFileInfo odd;
  odd.Usage = D3DUSAGE_DYNAMIC | 0x8;  // WRITEONLY has no word
  // D3DPOOL has no member with the value 7, so there is no word to write for it.
  odd.Pool = static_cast<D3DPOOL>(7);
  // LINEAR combined with DITHER equals no single filter word. The whole value is dropped rather
  // than cut down to LINEAR, and so it reads back as D3DX_FILTER_NONE. Usage behaves differently:
  // its bits are stored one by one, and DYNAMIC survives the loss of 0x8.
  odd.Filter = D3DX_FILTER_LINEAR | D3DX_FILTER_DITHER;
  XMLNode partial(TextureFileInfo::kNodeName);
  odd.save(partial);
  EXPECT_EQ(partial.getAttribute(L"Width"), nullptr);
  loaded.load(*throughText(partial));
  EXPECT_EQ(loaded.Usage, D3DUSAGE_DYNAMIC);
  EXPECT_EQ(loaded.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(loaded.Filter, D3DX_FILTER_NONE);
  // An unknown format must be written out. Were the attribute left out like the sizes, the reader
  // would answer A8R8G8B8 here.
  EXPECT_EQ(loaded.Format, D3DFMT_UNKNOWN);
  EXPECT_EQ(loaded.Width, 4294967295u);
}

// ------------------------------------------------------------------ QUALTIY

TEST(TextureLoadOptions, LoadAndSave) {
  struct Case {
    const wchar_t* node;
    UINT minSize;
    UINT maxSize;
    bool minOn;
    bool maxOn;
  };
  // Each attribute is a size followed by an optional switch, with any run of spaces between them.
  // The switch is on when missing or non-zero, so "64   7" is 64 and on, while "0 0" is off. An
  // absent MAX_SIZE means no limit, but an unreadable one gives a maximum of 0 that is switched
  // on.
  const Case cases[] = {
      {L"<QUALTIY/>", 0, 4294967295u, true, true},
      {L"<QUALTIY MIN_SIZE=\"256\"/>", 256, 4294967295u, true, true},
      {L"<QUALTIY MIN_SIZE=\"0 0\"/>", 0, 4294967295u, false, true},
      {L"<QUALTIY MAX_SIZE=\"1024 0\"/>", 0, 1024, true, false},
      {L"<QUALTIY MIN_SIZE=\"  64   7 \" MAX_SIZE=\"512 1\"/>", 64, 512, true, true},
      {L"<QUALTIY MIN_SIZE=\"\" MAX_SIZE=\"x\"/>", 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node, c.node + std::wcslen(c.node)));
    const auto node = testsupport::parseOwned(c.node);
    // The text is kept to catch a reader that splits the attribute in place and so damages a node
    // that may be read again.
    const std::wstring before = node->toText();
    const TextureLoadOptions options = TextureLoadOptions::load(*node);
    EXPECT_EQ(options.minimumSize, c.minSize);
    EXPECT_EQ(options.maximumSize, c.maxSize);
    EXPECT_EQ(options.minimumOn, c.minOn);
    EXPECT_EQ(options.maximumOn, c.maxOn);
    EXPECT_EQ(node->toText(), before);  // reading leaves the node alone

    XMLNode saved(TextureLoadOptions::kNodeName);
    options.save(saved);
    const TextureLoadOptions again = TextureLoadOptions::load(*throughText(saved));
    EXPECT_EQ(again.minimumSize, c.minSize);
    EXPECT_EQ(again.maximumSize, c.maxSize);
    EXPECT_EQ(again.minimumOn, c.minOn);
    EXPECT_EQ(again.maximumOn, c.maxOn);
  }
}

// The global limits as the texture-quality levels set them.
TextureLimits quality(int level) {
  TextureLimits limits;
  switch (level) {
    // The scale works together with a floor: 1024 becomes 256, while 300 would become 75 and is
    // raised to 128.
    case 0:
      limits.scale = 0.25f;
      limits.scaleOn = true;
      limits.minimumSize = 128;
      limits.minimumOn = true;
      break;
    case 1:
      limits.scale = 0.5f;
      limits.scaleOn = true;
      limits.minimumSize = 128;
      limits.minimumOn = true;
      break;
    case 2:
      limits.maximumSize = 256;
      limits.maximumOn = true;
      break;
    case 3:
      limits.maximumSize = 512;
      limits.maximumOn = true;
      break;
    default:
      break;
  }
  return limits;
}

TEST(TextureLoadOptions, LimitSize) {
  struct Case {
    const char* what;
    int level;
    TextureLoadOptions options;
    UINT width, height;
    UINT newWidth, newHeight;
  };
  const TextureLoadOptions ordinary;
  // The arguments are minimum size, maximum size, minimum switch and maximum switch. Switching the
  // minimum off also turns the global scale off, which is why 1024 x 512 survives level 0.
  const TextureLoadOptions fullSize(0, 4294967295u, false, false);
  // Width and height are limited separately, so the proportions may change. With an own minimum of
  // 512 at level 1, 1024 is halved to 512, while 300 would fall to 150 and is raised again, but no
  // further than its original 300. An own minimum or maximum replaces the global one: 128 is used
  // in place of level 3's 512.
  const Case cases[] = {
      {"no quality limits", 9, ordinary, 1024, 300, 1024, 300},
      {"level 0: a quarter, not below 128", 0, ordinary, 1024, 300, 256, 128},
      {"level 0: the minimum never enlarges", 0, ordinary, 100, 64, 100, 64},
      {"level 1 with an own minimum of 512", 1, TextureLoadOptions(512), 1024, 300, 512, 300},
      {"level 2: at most 256", 2, ordinary, 1024, 200, 256, 200},
      {"level 3 with an own maximum of 128", 3, TextureLoadOptions(0, 128), 1024, 64, 128, 64},
      {"own maximum switched off: no maximum at all", 3, TextureLoadOptions(0, 128, true, false), 1024, 64, 1024, 64},
      {"data textures keep their size", 0, fullSize, 1024, 512, 1024, 512},
      {"an empty image stays empty", 0, ordinary, 0, 16, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UINT width = c.width;
    UINT height = c.height;
    // limitSize changes both sizes in place and returns new size divided by old, which callers
    // need to convert file coordinates into texture coordinates.
    const TextureLoadOptions::Factors factors = c.options.limitSize(width, height, quality(c.level));
    EXPECT_EQ(width, c.newWidth);
    EXPECT_EQ(height, c.newHeight);
    // An empty width has no ratio, so its factor is defined as 1 instead of 0 / 0.
    EXPECT_FLOAT_EQ(factors.x, c.width == 0 ? 1.0f : static_cast<float>(c.newWidth) / static_cast<float>(c.width));
    EXPECT_FLOAT_EQ(factors.y, static_cast<float>(c.newHeight) / static_cast<float>(c.height));
  }

  // A broken scale cannot make a size out of nothing.
  TextureLimits broken;
  // Only the scale is switched on, so no minimum hides the result. Converting a negative, NaN or
  // huge float to an unsigned integer is undefined in C++, so the value has to be bounded before
  // the cast.
  broken.scaleOn = true;
  for (const float scale : {-2.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
    broken.scale = scale;
    UINT width = 300;
    UINT height = 300;
    ordinary.limitSize(width, height, broken);
    // NaN compares false with everything and so falls on the 0 side together with -2, while 1e30
    // is held at the original 300.
    EXPECT_EQ(width, scale > 1.0f ? 300u : 0u) << scale;
  }

  // The global record is what a load without limits given reads.
  const TextureLimits saved = TextureLimits::global();
  TextureLimits::global() = quality(2);
  UINT width = 1024;
  UINT height = 1024;
  ordinary.limitSize(width, height);
  EXPECT_EQ(width, 256u);
  TextureLimits::global() = saved;
}

// ------------------------------------------------------------ format names

TEST(D3DFormatNames, EveryStoredFormatReadsBackAsItself) {
  const D3DFORMAT formats[] = {D3DFMT_UNKNOWN, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,
                               D3DFMT_A8, D3DFMT_L8, D3DFMT_A16B16G16R16, D3DFMT_A8L8, D3DFMT_DXT1, D3DFMT_DXT2,
                               D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5, D3DFMT_D16_LOCKABLE, D3DFMT_D32, D3DFMT_D24S8,
                               D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32F_LOCKABLE, D3DFMT_L16, D3DFMT_R16F,
                               D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_A32B32G32R32F, D3DFMT_INDEX16, D3DFMT_INDEX32,
                               // The display formats the table does not name: stored as numbers.
                               D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_A2R10G10B10, D3DFMT_X4R4G4B4};
  for (const D3DFORMAT format : formats) {
    // The same text would go into a configuration file, so a format that fails here would change
    // on saving and loading.
    const std::wstring text = Trov::d3dFormatToConfigString(format);
    EXPECT_EQ(Trov::stringToD3DFormat(text), format) << std::string(text.begin(), text.end());
  }
  EXPECT_EQ(Trov::d3dFormatToConfigString(D3DFMT_A2R10G10B10), L"35");
  EXPECT_EQ(Trov::d3dFormatToConfigString(D3DFMT_D24S8), L"D3DFMT_D24S8");
  // The name table itself, with its values.
  EXPECT_EQ(Trov::stringToD3DFormat(L"L16"), static_cast<D3DFORMAT>(81));
  // Names are accepted with and without the D3DFMT_ prefix. The compressed formats are
  // four-character codes: the bytes of "DXT5" read as a little-endian number give 894720068.
  EXPECT_EQ(Trov::stringToD3DFormat(L"D3DFMT_D32F_LOCKABLE"), static_cast<D3DFORMAT>(82));
  EXPECT_EQ(Trov::stringToD3DFormat(L"DXT5"), static_cast<D3DFORMAT>(894720068));
  // Text that is no name is read as a number: leading spaces are skipped, the sign counts, and
  // reading stops at the first character that is not a digit.
  EXPECT_EQ(Trov::stringToD3DFormat(L"  -7xyz"), static_cast<D3DFORMAT>(-7));
}

}  // namespace
