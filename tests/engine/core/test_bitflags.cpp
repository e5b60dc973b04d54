/*
 * Checks a 32-bit flag word: single flags set and read by number, whole masks combined, and flags
 * loaded from XML. The XML cases go through loadText, which parses the text into a node and
 * applies it to a copy of the starting word, so each table row gives the word before, the text and
 * the word after.
 */
#include <gtest/gtest.h>

#include "engine/core/BitFlags.h"
#include "engine/core/XMLNode.h"

namespace {

using Trov::BitFlags;
using Trov::XMLNode;

TEST(BitFlags, FlagNumbersWrapAtThirtyTwo) {
  BitFlags f;
  EXPECT_EQ(f.getValue(), 0u);
  // 33 modulo 32 is 1, so bit 1 is set and the word reads 2; 65 reaches the same bit.
  f.set(33, true);
  EXPECT_EQ(f.getValue(), 2u);
  EXPECT_TRUE(f.test(1));
  EXPECT_TRUE(f.test(65));
  f.set(31, true);
  EXPECT_EQ(f.getValue(), 0x80000002u);
  f.set(-1, false);  // low five bits of -1: flag 31
  EXPECT_EQ(f.getValue(), 2u);
  f.set(1, false);
  EXPECT_FALSE(f.test(1));
}

TEST(BitFlags, CombineOrsOrMasks) {
  BitFlags f(243);
  // 243 is 0xF3 and 15 is 0x0F: false keeps the common bits, 0x03, and true joins them to 0xFF.
  f.combine(15, false);
  EXPECT_EQ(f.getValue(), 3u);
  BitFlags g(243);
  g.combine(15, true);
  EXPECT_EQ(g.getValue(), 255u);
}

BitFlags loadText(BitFlags start, const std::wstring& text) {
  XMLNode node;
  EXPECT_TRUE(node.load(text, 1)) << std::string(text.begin(), text.end());
  return start.load(node);
}

TEST(BitFlags, LoadAppliesSetThenUnset) {
  struct Case {
    std::uint32_t start;
    const wchar_t* text;
    std::uint32_t expected;
  };
  // In the first row SET raises flags 0 and 2, giving 5, and UNSET then takes flag 2 away, leaving
  // 1.
  const Case cases[] = {
      {0, L"<FLAG><SET>\"|0|\" \"|2|\"</SET><UNSET>\"|2|\"</UNSET></FLAG>", 1},
      // UNSET wins even when written first.
      {0, L"<FLAG><UNSET>\"|4|\"</UNSET><SET>\"|4|\" \"|5|\"</SET></FLAG>", 0x20},
      // Without either child the word stays; the word is never cleared first.
      {0xF0, L"<FLAG><OTHER>\"|1|\"</OTHER></FLAG>", 0xF0},
      {0xF0, L"<FLAG><SET>\"|1|\"</SET></FLAG>", 0xF2},
      // Text that is no number is flag 0; numbers wrap at 32.
      {0, L"<FLAG><SET>\"|abc|\" \"|35|\"</SET></FLAG>", 0x9},
      {0xFFFFFFFF, L"<FLAG><UNSET>\"|-1|\"</UNSET></FLAG>", 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::wcslen(c.text)));
    EXPECT_EQ(loadText(BitFlags(c.start), c.text).getValue(), c.expected);
  }
  // A null node leaves the word as it was.
  BitFlags f(7);
  EXPECT_EQ(f.load(static_cast<const XMLNode*>(nullptr)).getValue(), 7u);
}

}  // namespace
