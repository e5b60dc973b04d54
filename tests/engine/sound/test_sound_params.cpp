// The "SOUNDINITPARAMS" block: its node shape, what load keeps and resets,
// and the round trip through "config.cfg" text.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/XMLNode.h"
#include "engine/sound/SoundInitParams.h"
#include "engine/sound/SoundInterface.h"
#include "tests/support/XmlText.h"

namespace {

using Trov::SoundInitParams;
using Trov::XMLAttribute;
using Trov::XMLNode;

using testsupport::parse;

// Gives the attribute's text, or "<absent>" when the node is null or lacks the key, so a table of
// expected texts can name a missing attribute and tell it from an empty one. Returning
// std::wstring makes the comparisons below go by characters, not by pointer.
std::wstring attributeOf(const XMLNode* node, const wchar_t* key) {
  const XMLAttribute* a = node ? node->getAttribute(key) : nullptr;
  return a ? a->getValue() : L"<absent>";
}

TEST(SoundInitParamsTest, DefaultsAndFullLoad) {
  SoundInitParams params;
  EXPECT_EQ(params.m_CreationFlags, 0u);
  EXPECT_EQ(params.m_runtime_params.lookAheadTime, 0u);
  EXPECT_TRUE(params.m_init3D);

  // Each value in the text differs from the default checked above, so none of the later checks can
  // pass on a field that load left alone.
  EXPECT_TRUE(
      params.load(parse(L"<SOUNDINITPARAMS INIT_3D=\"0\"><CREATION_FLAGS AUDITION_MODE=\"1\" DEBUG_MODE=\"1\"/>"
                        L"<RUNTIME_PARAMS LOOK_AHEAD_TIME=\"100\"/></SOUNDINITPARAMS>")));
  EXPECT_EQ(params.m_CreationFlags, SoundInitParams::kAuditionMode | SoundInitParams::kDebugMode);
  EXPECT_EQ(params.m_runtime_params.lookAheadTime, 100u);
  EXPECT_FALSE(params.m_init3D);
}

TEST(SoundInitParamsTest, LoadResetsTheFlagsButKeepsAbsentValues) {
  SoundInitParams params;
  // All three start away from their defaults (0, 0, true); a kept value therefore can't be
  // mistaken for one reset to its default.
  params.m_CreationFlags = 3;
  params.m_runtime_params.lookAheadTime = 100;
  params.m_init3D = false;

  params.load(parse(L"<SOUNDINITPARAMS/>"));
  EXPECT_EQ(params.m_CreationFlags, 0u) << "no CREATION_FLAGS child means no flags";
  EXPECT_EQ(params.m_runtime_params.lookAheadTime, 100u);
  EXPECT_FALSE(params.m_init3D);

  // The same object goes on with 100 from before, so the 250 below must come from the
  // RUNTIME_PARAMS element being present without its attribute.
  params.load(parse(L"<SOUNDINITPARAMS><CREATION_FLAGS DEBUG_MODE=\"1\"/><RUNTIME_PARAMS/></SOUNDINITPARAMS>"));
  EXPECT_EQ(params.m_CreationFlags, SoundInitParams::kDebugMode);
  EXPECT_EQ(params.m_runtime_params.lookAheadTime, 250u) << "an empty RUNTIME_PARAMS was written for 250";

  // Builds on the load before, which left 250. The -5 must not reach the unsigned field, where it
  // would wrap to a huge time.
  params.load(parse(L"<SOUNDINITPARAMS><RUNTIME_PARAMS LOOK_AHEAD_TIME=\"-5\"/></SOUNDINITPARAMS>"));
  EXPECT_EQ(params.m_runtime_params.lookAheadTime, 250u) << "a negative time is refused";
}

TEST(SoundInitParamsTest, SaveWritesBothChildrenAndTheLookAheadTime) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t lookAhead;
    bool init3D;
    const wchar_t* audition;
    const wchar_t* debug;
    const wchar_t* lookAheadText;
    const wchar_t* init3DText;
  };
  // Flag bit 1 is the audition mode and bit 2 the debug mode, so 3 expects both. A clear flag
  // leaves its attribute out, while a false init3D is written as "0".
  const Case cases[] = {
      {0, 0, true, L"<absent>", L"<absent>", L"0", L"1"},
      {1, 250, false, L"1", L"<absent>", L"250", L"0"},
      {2, 40, true, L"<absent>", L"1", L"40", L"1"},
      {3, 251, true, L"1", L"1", L"251", L"1"},
  };
  for (const Case& c : cases) {
    // The flags differ in every row, so they identify the failing one.
    SCOPED_TRACE(c.flags);
    SoundInitParams params;
    params.m_CreationFlags = c.flags;
    params.m_runtime_params.lookAheadTime = c.lookAhead;
    params.m_init3D = c.init3D;
    XMLNode node(L"SOUNDINITPARAMS");
    EXPECT_TRUE(params.save(node));

    ASSERT_EQ(node.getChildCount(), 2);
    const XMLNode* flags = node.getChild(L"CREATION_FLAGS");
    const XMLNode* runtime = node.getChild(L"RUNTIME_PARAMS");
    // Has to stop the test here: attributeOf also answers "<absent>" for a null node, so a missing
    // child would satisfy the rows that expect no flag.
    ASSERT_NE(flags, nullptr);
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(attributeOf(flags, L"AUDITION_MODE"), c.audition);
    EXPECT_EQ(attributeOf(flags, L"DEBUG_MODE"), c.debug);
    EXPECT_EQ(attributeOf(runtime, L"LOOK_AHEAD_TIME"), c.lookAheadText);
    EXPECT_EQ(attributeOf(&node, L"INIT_3D"), c.init3DText);

    // Through the file's text and back into fresh parameters: 250 survives.
    SoundInitParams reread;
    // The first row equals the defaults of fresh parameters; the other rows show that the text
    // carries the values.
    reread.load(parse(node.toText()));
    EXPECT_EQ(reread.m_CreationFlags, c.flags);
    EXPECT_EQ(reread.m_runtime_params.lookAheadTime, c.lookAhead);
    EXPECT_EQ(reread.m_init3D, c.init3D);
  }
}

TEST(SoundInterfaceTest, InitWithoutParametersFails) {
  EXPECT_FALSE(Trov::SoundInterface::getInstance()->init(nullptr));
}

}  // namespace
