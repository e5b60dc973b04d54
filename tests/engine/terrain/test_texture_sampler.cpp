// Map parameters over real textures: the graphics library's sampler source
// from texture lists and files, interpolation, missing and broken textures.
#include <gtest/gtest.h>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/Texture2D.h"
#include "engine/terrain/Parameter.h"
#include "engine/terrain/Texture2DSampler.h"
#include "tests/engine/terrain/TerrainDevice.h"

using namespace Trov;

namespace {

// 4 x 4 texels: red = 64·x, green = 64·y, blue 255, alpha 128.
DWORD ramp(UINT x, UINT y) { return 0x80000000u | (64u * x) << 16 | (64u * y) << 8 | 0xFFu; }

class TextureSamplerTest : public terraintest::TerrainDevice {
 protected:
  void SetUp() override {
    TerrainDevice::SetUp();
    // Has to be set before a map is made, because maps open their textures while they are being
    // built.
    ParameterMap::setTextureSource(&Texture2DSamplerSource::instance());
    file = image("ramp.dds", 4, 4, ramp);
  }

  // The 1 makes load() take the string as XML text and not as a file name. The node dies on
  // return, so createFromNode() must have taken what the parameter needs from it by then.
  std::unique_ptr<Parameter> parse(const std::wstring& text) {
    XMLNode node;
    EXPECT_TRUE(node.load(text, 1)) << "bad test text";
    return Parameter::createFromNode(node);
  }
  // The list's only entry is "ramp". A different name refers to a texture that is not listed,
  // while the file itself stays valid.
  std::wstring listed(const std::wstring& attributes, const std::wstring& name = L"ramp") {
    return L"<P TYPE=\"MAP\" TEXTUR=\"" + name + L"\" " + attributes +
           L"><TEXTUREN><TEXTUR2D NAME=\"ramp\"><FILE_INFO Pool=\"MANAGED\"/><FILE FILENAME=\"" + file +
           L"\"/></TEXTUR2D></TEXTUREN></P>";
  }

  LogSilence quiet;
  std::wstring file;
};

// Texel n lies at n / 4, without a half-texel shift. Point sampling cuts off: 0.3 * 4 = 1.2 gives
// column 1 and 0.6 * 4 = 2.4 gives row 2. For the linear case 0.375 * 4 = 1.5, so red is (64 +
// 128) / 2 = 96. Catmull-Rom at 0.5 hits column 2 exactly, red 128.
TEST_F(TextureSamplerTest, ListedTexturesAreSampledWithTheMapsInterpolation) {
  struct Case {
    std::wstring attributes;
    float u, v;
    float expected;
  };
  const Case cases[] = {
      // Point sampling takes texel (1, 2): red 64.
      {L"CHANNEL=\"R\"", 0.3f, 0.6f, 64.0f / 255.0f},
      {L"CHANNEL=\"G\"", 0.3f, 0.6f, 128.0f / 255.0f},
      {L"CHANNEL=\"B A\"", 0.3f, 0.6f, (1.0f + 128.0f / 255.0f) / 2.0f},
      // Bilinear halfway between columns 1 and 2.
      {L"CHANNEL=\"R\" INTERPOLATION=\"LINEAR\"", 0.375f, 0.0f, 96.0f / 255.0f},
      // Catmull-Rom passes through the texels.
      {L"CHANNEL=\"R\" INTERPOLATION=\"CATMULL\"", 0.5f, 0.5f, 128.0f / 255.0f},
      {L"CHANNEL=\"R\" INVERT=\"1\"", 0.3f, 0.6f, 1.0f - 64.0f / 255.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.attributes.begin(), c.attributes.end()));
    auto map = parse(listed(c.attributes));
    ASSERT_TRUE(map);
    const float uv[2] = {c.u, c.v};
    EXPECT_NEAR(map->value(uv), c.expected, 1e-5f);
  }
}

TEST_F(TextureSamplerTest, FilesAndCopiesShareOneLockedTexture) {
  ParameterMap map(file);
  ASSERT_TRUE(map.isReady());
  const float uv[2] = {0.8f, 0.1f};  // texel (3, 0)
  const D3DXVECTOR4 v = map.value4(uv);
  // Column 3 has red 3 * 64 = 192, which the default factor 2 and offset -1 turn into about 0.506.
  // Green 0 gives -1 and blue 255 gives 1.
  EXPECT_NEAR(v.x, 2.0f * 192.0f / 255.0f - 1.0f, 1e-5f);
  EXPECT_NEAR(v.y, -1.0f, 1e-5f);
  EXPECT_NEAR(v.z, 1.0f, 1e-5f);
  // The original is still alive here. A second sampler on the same locked texture would be
  // refused, so the clone has to share the first one.
  auto copy = map.clone();
  EXPECT_NEAR(copy->value4(uv).x, v.x, 1e-6f);

  // The sampler holds its texture locked and referenced until it goes.
  auto* texture = new Texture2D;
  ASSERT_TRUE(texture->create(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  {
    auto sampler = Texture2DSampler::open(texture, L"own");
    ASSERT_TRUE(sampler);
    EXPECT_TRUE(texture->isLocked());
    // One reference is the test's own since creation, the other is the sampler's. Leaving the
    // block ends the sampler, which must undo both the lock and its reference.
    EXPECT_EQ(texture->getRefCount(), 2);
    float rgba[4];
    const float at[2] = {0.5f, 0.5f};
    EXPECT_TRUE(sampler->sample(rgba, at, 1));
  }
  EXPECT_FALSE(texture->isLocked());
  EXPECT_EQ(texture->getRefCount(), 1);
  // Gives back the test's own reference, the last one, in place of a delete.
  texture->dropReference();
}

TEST_F(TextureSamplerTest, MissingOrUnlockableTexturesLeaveTheMapAtZero) {
  const float uv[2] = {0.5f, 0.5f};
  EXPECT_EQ(parse(listed(L"", L"elsewhere"))->value(uv), 0.0f);
  EXPECT_EQ(parse(listed(L"INVERT=\"1\"", L"elsewhere"))->value(uv), 1.0f);
  ParameterMap absent(dir.winPath() + L"absent.dds");
  EXPECT_FALSE(absent.isReady());
  EXPECT_EQ(absent.value(uv), 0.0f);
  EXPECT_FALSE(Texture2DSampler::open(nullptr, L"none"));

  // A texture that is locked already cannot be held by a second sampler.
  Texture2D texture;
  // Declared before the sampler, so that the sampler is destroyed first and can still unlock the
  // texture.
  ASSERT_TRUE(texture.create(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  auto first = Texture2DSampler::open(&texture, L"first");
  ASSERT_TRUE(first);
  EXPECT_FALSE(Texture2DSampler::open(&texture, L"second"));
  EXPECT_TRUE(texture.isLocked()) << "the failed second hold leaves the first one's lock";
}

}  // namespace
