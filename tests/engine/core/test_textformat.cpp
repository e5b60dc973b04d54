#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/core/TextFormat.h"

namespace {

using Trov::FormatArg;
using Trov::formatPrintf;
using Trov::formatPrintfArgs;

struct Case {
  const wchar_t* format;
  std::vector<FormatArg> args;
  std::wstring expected;
};

void runTable(const std::vector<Case>& table) {
  for (const Case& c : table) {
    SCOPED_TRACE(testing::Message() << "format: " << std::string(c.format, c.format + std::wcslen(c.format)));
    EXPECT_EQ(formatPrintfArgs(c.format, c.args), c.expected);
  }
}

// The conversions as the Windows run time writes them.
TEST(TextFormat, ConversionsFollowTheWindowsRunTime) {
  runTable({
      {L"%d|%i|%5d|%-5d|%05d|%+d|% d", {42, -7, 42, 42, -42, 3, 3}, L"42|-7|   42|42   |-0042|+3| 3"},
      {L"%.3d|%8.3d|%08.3d|%.0d|", {7, -7, 7, 0}, L"007|    -007|     007||"},
      {L"%u|%x|%X|%o|%#x|%#X|%#o|%#x", {-1, 255, 255, 8, 255, 255, 0, 0}, L"4294967295|ff|FF|10|0xff|0XFF|0|0"},
      {L"%hd|%hu|%hhx|%llx|%I64d|%lld",
       {70000, -1, 0x1ff, -1, 5000000000LL, -5000000000LL},
       L"4464|65535|ff|ffffffffffffffff|5000000000|-5000000000"},
      {L"%d|%u|%x", {static_cast<short>(-2), 4294967295u, static_cast<unsigned char>(200)}, L"-2|4294967295|c8"},
      {L"%f|%.2f|%10.3f|%-10.1f|%+.1f|%010.2f",
       {3.14159, 2.5, -1.0, 0.25, 1.0, -3.5},
       L"3.141590|2.50|    -1.000|0.2       |+1.0|-000003.50"},
      {L"%e|%E|%.0e|%#.0e", {12345.678, 0.000123, 5.0, 5.0}, L"1.234568e+004|1.230000E-004|5e+000|5.e+000"},
      {L"%g|%g|%g|%G|%#g|%.3g", {0.5, 1e6, 1e-5, 1e-5, 1.5, 3.14159}, L"0.5|1e+006|1e-005|1E-005|1.50000|3.14"},
      {L"%f|%F|%5.1f|%05f", {INFINITY, -INFINITY, NAN, INFINITY}, L"inf|-INF|  nan|  inf"},
      {L"[%s]|[%S]|[%5s]|[%-5s]|[%.2s]",
       {L"wide", "narrow", L"ab", L"ab", L"abcdef"},
       L"[wide]|[narrow]|[   ab]|[ab   ]|[ab]"},
      {L"%hs|%ls|%ws", {"n", L"w", L"w"}, L"n|w|w"},
      {L"%c|%c|%3c|%C|%hc|%lc", {L'x', 65, L'y', 0x80, 0xE4, 0x20AC}, L"x|A|  y|\u20AC|\u00E4|\u20AC"},
      {L"%c%c", {'\x80', L'\u00FC'}, L"\u20AC\u00FC"},
      {L"100%%|%5%|%", {}, L"100%|%|%"},
      {L"%*d|%-*d|%*d|%.*f|%.*s", {4, 1, 4, 2, -4, 3, 2, 3.14159, 1, L"xyz"}, L"   1|2   |3   |3.14|x"},
      {L"%.*d", {-1, 5}, L"5"},
  });
}

TEST(TextFormat, PointersAndNarrowTextUseThePlatformForms) {
  int x = 0;
  std::wstring p = formatPrintf(L"%p", static_cast<const void*>(&x));
  ASSERT_EQ(p.size(), 2 * sizeof(void*));
  EXPECT_EQ(p.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
  EXPECT_EQ(formatPrintf(L"%p", nullptr), std::wstring(2 * sizeof(void*), L'0'));
  EXPECT_EQ(formatPrintf(L"%p", 255), std::wstring(2 * sizeof(void*) - 2, L'0') + L"FF");
  // Narrow text is read in the ANSI code page (0x80 is the euro sign there).
  EXPECT_EQ(formatPrintf(L"%s", std::string("\x80 \xE4")), L"\u20AC \u00E4");
  EXPECT_EQ(formatPrintf(L"%s|%S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
            L"(null)|(null)");
  // A string ends at its first zero character, as the original C strings did.
  EXPECT_EQ(formatPrintf(L"[%s]", std::wstring(L"ab\0cd", 5)), L"[ab]");
  EXPECT_EQ(formatPrintf(L"%s, %s", std::wstring(L"Max"), std::string("Moritz")), L"Max, Moritz");
}

// A format from a data file must never read beyond its arguments, write
// through one, or grow without bound.
TEST(TextFormat, HostileOrMismatchedFormatsAreSafe) {
  runTable({
      // Missing arguments print nothing (not even their padding).
      {L"a%db%sc%10fd", {}, L"abcd"},
      {L"%d-%d-%d", {1}, L"1--"},
      {L"%*d", {}, L""},
      // %n never writes, prints nothing and takes no argument.
      {L"x%ny%d", {5}, L"xy5"},
      {L"%hn%lln%5n", {}, L""},
      // Unknown conversions and cut-off conversions print as written and take no
      // argument; a star inside them gives its argument back.
      {L"%y|%5.2k|%*q|%d", {7, 8}, L"%y|%5.2k|%*q|7"},
      {L"%a%Z%d", {1}, L"%a%Z1"},
      {L"abc%", {1}, L"abc%"},
      {L"abc%-08.3l", {1}, L"abc%-08.3l"},
      {L"%I", {}, L"%I"},
      // Arguments of another type are converted.
      {L"%s|%s|%s|%5s", {42, -1.5, 7u, 3}, L"42|-1.5|7|    3"},
      {L"%s|%s", {L'Z', 'q'}, L"Z|q"},
      {L"%d|%x|%5d|%-4d|", {L"text", "n", L"ab", L"ab"}, L"text|n|   ab|ab  |"},
      {L"%d|%d|%d|%u", {3.99, -3.99, 1e300, NAN}, L"3|-3|9223372036854775807|0"},
      {L"%f|%.1e|%g", {2, -3, 4000000000u}, L"2.000000|-3.0e+000|4e+009"},
      {L"%f", {L"1.5"}, L"1.5"},
      {L"%c|%c|%c|[%c]|[%c]", {L"xyz", 66.0, -5.0, 0, L""}, L"x|B|\uFFFD|[]|[]"},
      {L"%c", {0x110000}, L"\uFFFD"},
      {L"%*d|%.*d", {L"w", 5, 2.0, 3}, L"5|03"},
      // Absurd widths and precisions are capped.
      {L"%99999999999999999999d", {}, L""},
  });
  const std::size_t cap = Trov::kMaxFormatField;
  EXPECT_EQ(formatPrintf(L"%99999999999999999999d", 1).size(), cap);
  EXPECT_EQ(formatPrintf(L"%*d", INT_MAX, 1).size(), cap);
  EXPECT_EQ(formatPrintf(L"%*d", INT_MIN, 1).size(), cap);
  EXPECT_EQ(formatPrintf(L"%.2147483648d", 1).size(), cap);
  EXPECT_EQ(formatPrintf(L"%.*s", INT_MAX, L"short"), L"short");
  EXPECT_EQ(formatPrintf(L"%.99999f", 1.0).size(), 2 + cap);
  EXPECT_EQ(formatPrintf(L"%.*e", 100000, 1.0).size(), 2 + cap + 5);
  // Every conversion in a long hostile format still takes its one argument,
  // so the result stays bounded by the arguments given.
  std::wstring hostile;
  for (int i = 0; i < 10000; ++i) hostile += L"%4096d%n%s%*.*f";
  EXPECT_EQ(formatPrintf(hostile, 1, 2).size(), cap + 1);
}

TEST(TextFormat, LongPrecisionsKeepExactDigits) {
  // 0.1 is 0.1000000000000000055511151231257827021181583404541015625 exactly.
  std::wstring s = formatPrintf(L"%.400f", 0.1);
  ASSERT_EQ(s.size(), 402u);
  EXPECT_EQ(s.substr(0, 57), L"0.1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(s.find_first_not_of(L'0', 57), std::wstring::npos);
  EXPECT_EQ(formatPrintf(L"%.305e", 1e100).substr(303), L"0000e+100");
  std::wstring g = formatPrintf(L"%#.310g", 2.0);
  EXPECT_EQ(g.size(), 311u);
  EXPECT_EQ(g.substr(0, 3), L"2.0");
  EXPECT_EQ(formatPrintf(L"%.310g", 2.0), L"2");
}

TEST(TextFormat, ResultIsSizedToItsContent) {
  std::wstring big(10000, L'x');
  std::wstring out = formatPrintf(L"<%s>", big);
  EXPECT_EQ(out.size(), big.size() + 2);
  EXPECT_EQ(out.front(), L'<');
  EXPECT_EQ(out.back(), L'>');
}

}  // namespace
