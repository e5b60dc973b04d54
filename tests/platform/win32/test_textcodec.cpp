/*
 * Tests the text conversions between wide strings, UTF-16, UTF-8 and the ANSI code page, together
 * with the two Win32 conversion calls. The cases pair round trips with input that is cut short or
 * cannot be represented, and pin what then comes out: a kept lone surrogate, U+FFFD or a blank.
 * The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/win32/textcodec.h"

namespace {

TEST(TextCodec, Utf16RoundTripIncludingSurrogatePairs) {
  const std::wstring text = L"A\u00e4\u20ac\U0001F600z";
  const std::string bytes = win32::wideToUtf16le(text);
  // 'A', 'ä', '€', the surrogate pair, 'z' = 6 code units.
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[6]), 0x3D);  // D83D low byte
  EXPECT_EQ(static_cast<unsigned char>(bytes[7]), 0xD8);
  EXPECT_EQ(win32::utf16leToWide(bytes.data(), bytes.size()), text);
  EXPECT_EQ(win32::utf16ToWide(win32::wideToUtf16(text)), text);
}

TEST(TextCodec, BrokenUtf16KeepsGoing) {
  // A lone high surrogate followed by a letter, and an odd trailing byte.
  const unsigned char bytes[] = {0x00, 0xD8, 0x41, 0x00, 0x42};
  // Bytes 00 D8 become D800, 41 00 become 'A', and the single 42 is dropped. The literal is split
  // because A is a hex digit and would otherwise join the escape.
  EXPECT_EQ(win32::utf16leToWide(bytes, sizeof bytes), std::wstring(L"\xD800"
                                                                    L"A"));
}

TEST(TextCodec, TextFileDecodingPicksEncodingFromTheMark) {
  const unsigned char utf16[] = {0xFF, 0xFE, 'h', 0, 'i', 0};
  EXPECT_EQ(win32::decodeTextFile(utf16, sizeof utf16), L"hi");
  const unsigned char bytes[] = {'h', 0xE4, 0x80};
  // One byte per character: the byte value is the character code (no code page).
  EXPECT_EQ(win32::decodeTextFile(bytes, sizeof bytes), std::wstring(L"h\u00e4\u0080"));
  // Half a mark is not a mark: a single FF falls back to one byte per character.
  const unsigned char onlyFF[] = {0xFF};
  EXPECT_EQ(win32::decodeTextFile(onlyFF, 1), std::wstring(L"\u00ff"));
}

TEST(TextCodec, AnsiCodePageIsWindows1252) {
  EXPECT_EQ(win32::ansiToWide("\x80\xE4\x9F"), std::wstring(L"\u20ac\u00e4\u0178"));
  EXPECT_EQ(win32::wideToAnsi(L"\u20ac\u00e4\u0178"), std::string("\x80\xE4\x9F"));
  // Characters outside the code page become blanks.
  EXPECT_EQ(win32::wideToAnsi(L"a\u4e2d\U0001F600b"), std::string("a  b"));
}

TEST(TextCodec, Win32ConversionCalls) {
  wchar_t wide[8] = {};
  // With length -1 the terminator counts, so "ab" needs 3; a null buffer of size 0 only asks for
  // the size.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, wide, 8), 3);
  EXPECT_STREQ(wide, L"ab");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, 2), 0);  // too small

  char narrow[8] = {};
  BOOL usedDefault = FALSE;
  // x, a blank, y and the terminator make 4.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"x\u4e2dy", -1, narrow, 8, nullptr, &usedDefault), 4);
  EXPECT_STREQ(narrow, "x y");
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e4", 1, narrow, 8, nullptr, nullptr), 2);
}

TEST(TextCodec, AsciiOnlyCaseFolding) {
  EXPECT_TRUE(win32::equalsAsciiNoCase(std::wstring_view(L"Data\\GUI"), std::wstring_view(L"data\\gui")));
  EXPECT_FALSE(win32::equalsAsciiNoCase(std::wstring_view(L"\u00c4"), std::wstring_view(L"\u00e4")));
  EXPECT_EQ(win32::toAsciiLower(L"E_Exit \u00c4"), L"e_exit \u00c4");
}

TEST(TextCodec, Utf8BoundaryRoundTripAndBadBytes) {
  const std::wstring text = L"tr\u00e4ck\U0001F697";
  EXPECT_EQ(win32::utf8ToWide(win32::wideToUtf8(text)), text);
  // C3 announces a second byte that never comes, which gives one U+FFFD.
  EXPECT_EQ(win32::utf8ToWide("a\xC3"), std::wstring(L"a\xFFFD"));
  EXPECT_EQ(win32::utf8ToWide("\xFF"
                              "b"),
            std::wstring(L"\xFFFD"
                         L"b"));
}

}  // namespace
