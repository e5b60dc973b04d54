/*
 * Checks number text in the style of Microsoft's C run-time: doubles written with three exponent
 * digits, and 32-bit integers and doubles read from wide strings. The readers report through a
 * pointer the index of the first character they did not use, and the tables check it beside the
 * value. The last check feeds formatG's output to wcstodC, tying both directions together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/win32/msvcnum.h"

namespace {

// Six significant digits, with an exponent from 1e6 upwards and below 0.0001: 123456 stays plain,
// 1234567 is rounded to 1.23457e+006, and 0.00001 becomes 1e-005.
TEST(MsvcNumbers, GeneralFormatUsesThreeExponentDigits) {
  struct Case {
    double value;
    const wchar_t* text;
  } cases[] = {
      {0.5, L"0.5"},       {100.0, L"100"},      {1e6, L"1e+006"},      {1.0 / 3.0, L"0.333333"},
      {0.0001, L"0.0001"}, {0.00001, L"1e-005"}, {123456.0, L"123456"}, {1234567.0, L"1.23457e+006"},
      {-2.5, L"-2.5"},     {0.0, L"0"},          {1e100, L"1e+100"},    {1e-300, L"1e-300"},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::formatG(c.value), c.text) << c.value;
}

TEST(MsvcNumbers, OtherConversions) {
  EXPECT_EQ(win32::formatDouble(1.5, L'f', 2), L"1.50");
  EXPECT_EQ(win32::formatDouble(1.5, L'e', 3), L"1.500e+000");
  EXPECT_EQ(win32::formatDouble(1.5, L'E', 1), L"1.5E+000");
  // The last argument keeps trailing zeros, so 2 is padded to six significant digits.
  EXPECT_EQ(win32::formatDouble(2.0, L'g', 6, true), L"2.00000");
  EXPECT_EQ(win32::formatDouble(std::numeric_limits<double>::infinity(), L'g'), L"inf");
  EXPECT_EQ(win32::formatDouble(-std::numeric_limits<double>::infinity(), L'G'), L"-INF");
}

// Out-of-range values stop at the int32 limits, yet the digits are still consumed. Without a
// digit, value and end are 0, even after a sign; of "0x" only the zero counts, so end is 1.
TEST(MsvcNumbers, Wcstol32ReadsLikeTheRunTime) {
  struct Case {
    const wchar_t* text;
    int base;
    std::int32_t value;
    std::size_t end;
  } cases[] = {
      {L"  42abc", 10, 42, 4},
      {L"-17", 10, -17, 3},
      {L"+8", 10, 8, 2},
      {L"abc", 10, 0, 0},
      {L"", 10, 0, 0},
      {L"-", 10, 0, 0},
      {L"99999999999999999999", 10, 2147483647, 20},
      {L"-99999999999", 10, -2147483647 - 1, 12},
      {L"2147483648", 10, 2147483647, 10},
      {L"-2147483648", 10, -2147483647 - 1, 11},
      {L"0x1F", 16, 31, 4},
      {L"ff", 16, 255, 2},
      {L"0x", 16, 0, 1},
      {L"010", 0, 8, 3},
  };
  for (const auto& c : cases) {
    // 99 shows that end is written even when nothing was read.
    std::size_t end = 99;
    EXPECT_EQ(win32::wcstol32(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
  }
}

TEST(MsvcNumbers, Wcstoul32SaturatesAndNegates) {
  EXPECT_EQ(win32::wcstoul32(L"ffffffff", nullptr, 16), 0xFFFFFFFFu);
  EXPECT_EQ(win32::wcstoul32(L"1ffffffff", nullptr, 16), 0xFFFFFFFFu);
  // The minus is applied modulo 2^32, so -1 becomes the largest value.
  EXPECT_EQ(win32::wcstoul32(L"-1", nullptr, 10), 0xFFFFFFFFu);
  EXPECT_EQ(win32::wcstoul32(L"0xff00ff00", nullptr, 16), 0xFF00FF00u);
  EXPECT_EQ(win32::wcstoul32(L"zz", nullptr, 16), 0u);
}

TEST(MsvcNumbers, WcstodReadsDecimalNumbersOnly) {
  std::size_t end = 0;
  EXPECT_DOUBLE_EQ(win32::wcstodC(L" 1.5e3x", &end), 1500.0);
  EXPECT_EQ(end, 6u);
  EXPECT_DOUBLE_EQ(win32::wcstodC(L"-.25", &end), -0.25);
  // An "e" without digits is not an exponent, so reading ends after the "3".
  EXPECT_DOUBLE_EQ(win32::wcstodC(L"3e", &end), 3.0);
  EXPECT_EQ(end, 1u);
  EXPECT_DOUBLE_EQ(win32::wcstodC(L"abc", &end), 0.0);
  EXPECT_EQ(end, 0u);
  EXPECT_DOUBLE_EQ(win32::wcstodC(L"1e-6", &end), 1e-6);
  EXPECT_TRUE(std::isinf(win32::wcstodC(L"1e999")));
  EXPECT_EQ(win32::wcstodC(L"1e-999"), 0.0);
  EXPECT_TRUE(std::isinf(win32::wcstodC(L"-INF")));
  // The general form written by formatG reads back to six significant digits.
  EXPECT_DOUBLE_EQ(win32::wcstodC(win32::formatG(1e6)), 1e6);
}

}  // namespace
