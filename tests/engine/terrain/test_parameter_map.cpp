// Texture-sample parameters over a fake texture source: channel selection,
// vector decoding, interpolation modes, missing textures and shared
// textures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/terrain/Parameter.h"
#include "engine/terrain/TextureSampler.h"
#include "tests/support/ParameterText.h"

namespace {

using Trov::Parameter;
using Trov::ParameterMap;

// A texture of one colour that remembers how it was sampled.
class FakeTexture : public Trov::TextureSampler {
 public:
  // With works set to false, sample() reports failure but still fills in the colour. A parameter
  // that ignored the result would then yield 0.5 for the mean of the four channels instead of the
  // 0 the tests expect.
  FakeTexture(float r, float g, float b, float a, bool works = true) : m_rgba{r, g, b, a}, m_works(works) {}
  bool sample(float rgba[4], const float* uv, int interpolation) const override {
    lastInterpolation = interpolation;
    lastUV[0] = uv[0];
    lastUV[1] = uv[1];
    for (int i = 0; i < 4; ++i) rgba[i] = m_rgba[i];
    return m_works;
  }
  // Mutable because sample() is const. The start value -1 lies outside the modes 0 to 2 used
  // below, so a texture that was never sampled cannot pass for one sampled in mode 0.
  mutable int lastInterpolation = -1;
  mutable float lastUV[2] = {-1.0f, -1.0f};

 private:
  float m_rgba[4];
  bool m_works;
};

// Lists hold the textures named by the "NAME" of their "TEXTUR2D" entries;
// files are found by name.
class FakeSource : public Trov::TextureSamplerSource {
 public:
  // Notes the list's name before searching, so even a failed lookup shows which node was handed
  // over. An entry counts only if both its node name and its "NAME" match, and no match gives
  // null. The "FILE" attribute is not looked at.
  std::shared_ptr<Trov::TextureSampler> openFromList(const Trov::XMLNode& list, const std::wstring& name) override {
    listsSeen.push_back(list.getName());
    for (const Trov::XMLNode* entry : list.getChildren()) {
      const Trov::XMLAttribute* entryName = entry->getAttribute(L"NAME");
      if (entry->getName() == L"TEXTUR2D" && entryName && entryName->getValue() == name) return textureFor(name);
    }
    return nullptr;
  }
  std::shared_ptr<Trov::TextureSampler> openFromFile(const std::wstring& fileName) override {
    filesSeen.push_back(fileName);
    return textureFor(fileName);
  }
  // Makes a new object on each call, so two maps of the same name never share a texture by
  // accident. The "broken" texture is returned without being noted in opened, and "missing.dds"
  // gives null.
  std::shared_ptr<FakeTexture> textureFor(const std::wstring& name) {
    if (name == L"broken") return std::make_shared<FakeTexture>(0.2f, 0.4f, 0.6f, 0.8f, false);
    if (name == L"missing.dds") return nullptr;
    auto texture = std::make_shared<FakeTexture>(0.2f, 0.4f, 0.6f, 0.8f);
    opened.push_back(texture);
    return texture;
  }
  std::vector<std::wstring> listsSeen;
  std::vector<std::wstring> filesSeen;
  // Weak pointers, because a strong one here would keep the textures alive and expired() could
  // then never become true in the sharing test.
  std::vector<std::weak_ptr<FakeTexture>> opened;
};

using testsupport::parseParameter;

// Pastes the attributes and children in as raw XML text. The list holds only "ground" and
// "broken", so another texture name, such as "elsewhere", stands for one the list lacks.
std::wstring mapNode(const std::wstring& attributes, const std::wstring& texture = L"ground",
                     const std::wstring& children = L"") {
  return L"<P TYPE=\"MAP\" TEXTUR=\"" + texture + L"\" " + attributes +
         L"><TEXTUREN><TEXTUR2D NAME=\"ground\" FILE=\"g.dds\"/><TEXTUR2D NAME=\"broken\"/></TEXTUREN>" + children +
         L"</P>";
}

class ParameterMapTest : public ::testing::Test {
 protected:
  void SetUp() override { ParameterMap::setTextureSource(&source); }
  // The source is set through a static call and belongs to this fixture, so the pointer has to be
  // cleared before the fixture and its source are destroyed.
  void TearDown() override { ParameterMap::setTextureSource(nullptr); }

  Trov::LogSilence quiet;
  FakeSource source;
  const float uv[2] = {0.25f, 0.75f};
};

// The fake colour is 0.2, 0.4, 0.6, 0.8. INVERT takes the finished mean from 1, which also holds
// for the fallback 0: an unlisted texture gives 0, and 1 with INVERT. Unknown or lower-case
// letters are skipped and do not enter the divisor, so "G x B" is (0.4 + 0.6) / 2 = 0.5.
TEST_F(ParameterMapTest, ValueAveragesTheSelectedChannels) {
  struct Case {
    std::wstring text;
    float expected;
  };
  const Case cases[] = {
      {mapNode(L""), (0.2f + 0.4f + 0.6f + 0.8f) / 4.0f},
      {mapNode(L"CHANNEL=\"R G B\""), (0.2f + 0.4f + 0.6f) / 3.0f},
      {mapNode(L"CHANNEL=\"A\""), 0.8f},
      {mapNode(L"CHANNEL=\"R R B\""), (0.2f + 0.6f) / 2.0f},  // a repeated letter counts once
      {mapNode(L"CHANNEL=\"G x B\""), 0.5f},
      {mapNode(L"CHANNEL=\"A\" INVERT=\"1\""), 0.2f},
      // No known letter selects nothing: 0.
      {mapNode(L"CHANNEL=\"X r\""), 0.0f},
      {mapNode(L"CHANNEL=\"X\" INVERT=\"1\""), 1.0f},
      // A child "CHANNEL" replaces the attribute.
      {mapNode(L"CHANNEL=\"A\"", L"ground", L"<CHANNEL>\"|R|\" \"|B|\"</CHANNEL>"), 0.4f},
      // A texture that is not in the list, or that cannot be sampled: 0.
      {mapNode(L"", L"elsewhere"), 0.0f},
      {mapNode(L"INVERT=\"1\"", L"elsewhere"), 1.0f},
      {mapNode(L"", L"broken"), 0.0f},
      {L"<P TYPE=\"MAP\" TEXTUR=\"ground\"/>", 0.0f},  // no list at all
  };
  for (const Case& c : cases) {
    auto tree = parseParameter(c.text);
    EXPECT_NEAR(tree->value(uv), c.expected, 1e-6f) << c.text;
  }
  // The source must be handed the "TEXTUREN" child, not the parameter's own "P" node.
  EXPECT_EQ(source.listsSeen.front(), L"TEXTUREN");
}

// Each channel becomes channel * factor + offset, with 2 and -1 as defaults: 0.2 gives 2 * 0.2 - 1
// = -0.6, and factor 10 with offset 1 gives 3. INVERT turns -0.6 into 0.6. The fallback skips
// factor and offset, as otherwise the failed sample's 0 would come out as -1.
TEST_F(ParameterMapTest, VectorDecodesAllFourChannels) {
  struct Case {
    std::wstring text;
    D3DXVECTOR4 expected;
  };
  const Case cases[] = {
      {mapNode(L""), D3DXVECTOR4(-0.6f, -0.2f, 0.2f, 0.6f)},
      {mapNode(L"CHANNEL=\"A\""), D3DXVECTOR4(-0.6f, -0.2f, 0.2f, 0.6f)},  // the mask plays no part
      {mapNode(L"INVERT=\"1\""), D3DXVECTOR4(0.6f, 0.2f, -0.2f, -0.6f)},
      {mapNode(L"VEC_FAKTOR=\"1\" VEC_OFFSET=\"0\""), D3DXVECTOR4(0.2f, 0.4f, 0.6f, 0.8f)},
      {mapNode(L"VEC_FAKTOR=\"10\" VEC_OFFSET=\"1\""), D3DXVECTOR4(3, 5, 7, 9)},
      // A failed sample gives the value in all four.
      {mapNode(L"", L"broken"), D3DXVECTOR4(0, 0, 0, 0)},
      {mapNode(L"INVERT=\"1\"", L"elsewhere"), D3DXVECTOR4(1, 1, 1, 1)},
  };
  for (const Case& c : cases) {
    const D3DXVECTOR4 v = parseParameter(c.text)->value4(uv);
    EXPECT_NEAR(v.x, c.expected.x, 1e-6f) << c.text;
    EXPECT_NEAR(v.y, c.expected.y, 1e-6f) << c.text;
    EXPECT_NEAR(v.z, c.expected.z, 1e-6f) << c.text;
    EXPECT_NEAR(v.w, c.expected.w, 1e-6f) << c.text;
  }
}

// Mode names are matched by exact case, and an unknown one such as "linear" falls back to point
// sampling, mode 0.
TEST_F(ParameterMapTest, InterpolationModeAndPointReachTheSampler) {
  struct Case {
    const wchar_t* attribute;
    int mode;
  };
  const Case cases[] = {{L"", 0},
                        {L"INTERPOLATION=\"POINT\"", 0},
                        {L"INTERPOLATION=\"LINEAR\"", 1},
                        {L"INTERPOLATION=\"CATMULL\"", 2},
                        {L"INTERPOLATION=\"linear\"", 0}};
  for (const Case& c : cases) {
    auto tree = parseParameter(mapNode(c.attribute));
    tree->value(uv);
    // The texture opened last belongs to the map just parsed. The tree has to be alive here, since
    // opened alone would not keep the texture for lock().
    auto texture = source.opened.back().lock();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->lastInterpolation, c.mode) << c.attribute;
    EXPECT_EQ(texture->lastUV[0], 0.25f);
    EXPECT_EQ(texture->lastUV[1], 0.75f);
  }
}

TEST_F(ParameterMapTest, CopiesShareTheTextureUntilTheLastLetsGo) {
  auto map = parseParameter(mapNode(L"CHANNEL=\"R\""));
  // Taken right after parsing, which works because the map opens its texture while it is built and
  // not at the first value().
  std::weak_ptr<FakeTexture> texture = source.opened.back();
  auto copy = map->clone();
  map.reset();
  // The original is gone, so only the clone can be holding the texture now.
  EXPECT_FALSE(texture.expired());
  EXPECT_FLOAT_EQ(copy->value(uv), 0.2f);
  copy.reset();
  EXPECT_TRUE(texture.expired());
}

TEST_F(ParameterMapTest, FileMapsUseAllChannelsAndFailClearly) {
  ParameterMap file(L"data\\terrain\\normals.dds");
  // The constructor opens the file itself, once, before any value is asked for.
  ASSERT_EQ(source.filesSeen.size(), 1u);
  EXPECT_EQ(source.filesSeen[0], L"data\\terrain\\normals.dds");
  EXPECT_TRUE(file.isReady());
  // One bit for each of the four channels: 1 + 2 + 4 + 8 = 15.
  EXPECT_EQ(file.getChannels(), 15u);
  EXPECT_EQ(file.getChannelCount(), 4);
  EXPECT_FLOAT_EQ(file.value4(uv).x, -0.6f);
  // The setters act on a map that is already open: with factor 1 and offset 0 the raw alpha 0.8
  // comes back.
  file.setVecScale(1.0f);
  file.setVecOffset(0.0f);
  EXPECT_FLOAT_EQ(file.value4(uv).w, 0.8f);
  // Bits 2 and 8 select red and blue: (0.2 + 0.6) / 2 = 0.4. Counting the bits upwards from red
  // would give green and alpha, 0.6.
  file.setChannels(2 | 8);
  EXPECT_EQ(file.getChannelCount(), 2);
  EXPECT_FLOAT_EQ(file.value(uv), 0.4f);

  ParameterMap missing(L"missing.dds");
  EXPECT_FALSE(missing.isReady());
  EXPECT_EQ(missing.value(uv), 0.0f);

  // Maps made from here on find no source. The file constructor and the node parser both have to
  // cope with that and give 0.
  ParameterMap::setTextureSource(nullptr);
  ParameterMap unsourced(L"data\\terrain\\normals.dds");
  EXPECT_FALSE(unsourced.isReady());
  EXPECT_EQ(unsourced.value(uv), 0.0f);
  EXPECT_EQ(parseParameter(mapNode(L""))->value(uv), 0.0f);
}

}  // namespace
