/*
 * Converts between number text and values with fixed ASCII rules, so the process locale has no
 * effect on it. Writing goes through std::to_chars, after which the exponent is widened and the
 * '#' form rebuilt by editing the string. The two integer readers share one scanner that yields a
 * sign, a magnitude and an overflow mark, and each then applies its own 32-bit limits. The
 * floating-point reader first copies the valid part of the text to a narrow string and hands that
 * to std::from_chars. No state is kept between calls.
 */
#include "platform/win32/msvcnum.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace win32 {
namespace {

bool isSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// Letters count as digits 10 to 35 in either case. The 99 for anything else lies above the largest
// base, 36, so the single test d >= base ends a scan on both foreign characters and digits too big
// for the base.
int digitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'z') return c - L'a' + 10;
  if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
  return 99;
}

// Shared scanner of wcstol / wcstoul. Returns the magnitude clamped to
// 2^33 (enough to tell overflow for both) and whether digits were found.
struct ParsedInt {
  bool negative = false;
  bool any = false;
  // Once this is set, magnitude stops being updated and is no longer the number's value, so
  // callers must test overflow as well.
  bool overflow = false;
  std::uint64_t magnitude = 0;
  // Index just past the last digit, counted from the start of the text including white space and
  // sign; 0 when no digit was read.
  std::size_t end = 0;
};

ParsedInt scanInteger(std::wstring_view s, int base) {
  ParsedInt r;
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) {
    r.negative = s[i] == L'-';
    ++i;
  }
  // An unusable base leaves any false and end 0, which callers see exactly as text without digits.
  if (base < 0 || base == 1 || base > 36) return r;
  // The prefix counts only when a hexadecimal digit follows it. "0xg" in base 16 therefore reads
  // as the number 0 and ends at index 1, before the x.
  auto hasHexPrefix = [&] {
    return i + 1 < s.size() && s[i] == L'0' && (s[i + 1] == L'x' || s[i + 1] == L'X') && i + 2 < s.size() &&
           digitValue(s[i + 2]) < 16;
  };
  if (base == 0) {
    if (hasHexPrefix()) {
      base = 16;
      i += 2;
    } else if (i < s.size() && s[i] == L'0') {
      // The leading zero is not skipped, so a lone "0" still counts as a digit. "017" is read as
      // octal and gives 15.
      base = 8;
    } else {
      base = 10;
    }
  } else if (base == 16 && hasHexPrefix()) {
    i += 2;
  }
  // Below the cap, one more step stays under 2^33 * 36 + 36, far inside 64 bits, so the
  // multiplication cannot wrap before the check sees it.
  const std::uint64_t cap = std::uint64_t{1} << 33;
  while (i < s.size()) {
    int d = digitValue(s[i]);
    if (d >= base) break;
    r.any = true;
    if (!r.overflow) {
      r.magnitude = r.magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
      if (r.magnitude >= cap) r.overflow = true;
    }
    // Digits are still consumed after an overflow, so that end lands behind the whole number and
    // not in the middle of it.
    ++i;
  }
  r.end = r.any ? i : 0;
  return r;
}

// Expects a sign after the 'e', as std::to_chars writes it, and so counts digits from pos + 2. For
// "1e+06" that is 5 - 3 = 2 digits, and one zero is inserted; exponents of three digits stay as
// they are.
void fixExponent(std::string& s) {
  // "1e+06" -> "1e+006": the run time writes at least three exponent digits.
  auto pos = s.find_first_of("eE");
  if (pos == std::string::npos || pos + 1 >= s.size()) return;
  std::size_t digits = s.size() - (pos + 2);
  if (digits < 3) s.insert(pos + 2, 3 - digits, '0');
}

}  // namespace

std::wstring formatDouble(double value, wchar_t conv, int precision, bool alt) {
  if (precision < 0) precision = 6;
  const bool upper = conv == L'E' || conv == L'F' || conv == L'G';
  // Handled before any digit formatting because precision, the '#' flag and the exponent fix do
  // not apply to these words. signbit also finds the sign of a NaN, which a comparison with zero
  // would miss.
  if (std::isnan(value) || std::isinf(value)) {
    std::wstring out = std::signbit(value) ? L"-" : L"";
    out += std::isnan(value) ? (upper ? L"NAN" : L"nan") : (upper ? L"INF" : L"inf");
    return out;
  }
  if (precision > 300) precision = 300;
  char buf[512];
  std::chars_format fmt;
  switch (conv) {
    case L'e':
    case L'E':
      fmt = std::chars_format::scientific;
      break;
    case L'f':
    case L'F':
      fmt = std::chars_format::fixed;
      break;
    default:
      fmt = std::chars_format::general;
      break;
  }
  int effPrecision = precision;
  // In %g a precision of zero means one significant digit, as in C. The padding below counts
  // against this adjusted value too.
  if (fmt == std::chars_format::general && effPrecision == 0) effPrecision = 1;
  std::string s;
  auto res = std::to_chars(buf, buf + sizeof buf, value, fmt, effPrecision);
  if (res.ec != std::errc()) {
    // Only fixed notation of a huge value can overflow the buffer.
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, effPrecision);
  }
  // std::to_chars writes no terminating null, so the text's end is res.ptr.
  s.assign(buf, res.ptr);
  if (alt) {
    // The point has to go in before the zeros are padded: 5 becomes "5." and then "5.00000",
    // whereas padding first would give "500000". With an exponent it goes in front of the 'e',
    // turning "1e+06" into "1.e+06".
    if (s.find('.') == std::string::npos) {
      auto epos = s.find_first_of("eE");
      s.insert(epos == std::string::npos ? s.size() : epos, ".");
    }
    if (fmt == std::chars_format::general) {
      // %#g keeps trailing zeros: pad the significant digits back to precision.
      auto epos = s.find_first_of("eE");
      std::string mant = s.substr(0, epos == std::string::npos ? s.size() : epos);
      std::string rest = epos == std::string::npos ? "" : s.substr(epos);
      // Counts significant digits, which start at the first nonzero one. "0.5" has one, so at
      // precision 6 five zeros are added, giving "0.500000".
      int sig = 0;
      bool leading = true;
      for (char c : mant) {
        if (c >= '0' && c <= '9') {
          if (c != '0') leading = false;
          if (!leading) ++sig;
        }
      }
      if (sig == 0) sig = 1;  // zero itself counts as one digit
      if (sig < effPrecision) mant.append(static_cast<std::size_t>(effPrecision - sig), '0');
      s = mant + rest;
    }
  }
  // Runs while the exponent letter is still lower-case; the upper-case pass follows for 'E', 'F'
  // and 'G'.
  fixExponent(s);
  if (upper)
    for (auto& c : s)
      if (c == 'e') c = 'E';
  return std::wstring(s.begin(), s.end());
}

std::int32_t wcstol32(std::wstring_view text, std::size_t* end, int base) {
  ParsedInt r = scanInteger(text, base);
  if (end) *end = r.end;
  if (!r.any) return 0;
  if (r.negative) {
    // The negative side reaches one further than the positive: a magnitude of 2147483648 is still
    // exact here. Negating in 64 bits keeps that value from overflowing.
    if (r.overflow || r.magnitude > std::uint64_t{2147483648u}) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(r.magnitude));
  }
  if (r.overflow || r.magnitude > std::uint64_t{2147483647u}) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r.magnitude);
}

std::uint32_t wcstoul32(std::wstring_view text, std::size_t* end, int base) {
  ParsedInt r = scanInteger(text, base);
  if (end) *end = r.end;
  if (!r.any) return 0;
  // Saturation comes before the sign, so an oversized negative number also gives 0xFFFFFFFF.
  // Within range the sign wraps: "-1" becomes 0 - 1 = 0xFFFFFFFF.
  if (r.overflow || r.magnitude > std::uint64_t{0xFFFFFFFFu}) return 0xFFFFFFFFu;
  auto v = static_cast<std::uint32_t>(r.magnitude);
  return r.negative ? static_cast<std::uint32_t>(0u - v) : v;
}

double wcstodC(std::wstring_view s, std::size_t* end) {
  // Set up front so that the return for text without digits needs no further work, even when white
  // space, a sign or a lone point was already passed.
  if (end) *end = 0;
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  std::size_t start = i;
  bool negative = false;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) {
    negative = s[i] == L'-';
    ++i;
  }
  auto matchWord = [&](std::wstring_view w) {
    if (s.size() - i < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
      if ((s[i + k] | 0x20) != w[k]) return false;
    return true;
  };
  if (matchWord(L"inf")) {
    // The long word is tried once the short one matched. "infinit" is thus read as "inf", with end
    // behind three characters.
    i += matchWord(L"infinity") ? 8 : 3;
    if (end) *end = i;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (matchWord(L"nan")) {
    i += 3;
    if (end) *end = i;
    return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  }
  // Collect the longest valid decimal number as narrow text.
  std::string num;
  // Only a minus is copied, because std::from_chars does not accept a leading plus.
  if (negative) num.push_back('-');
  bool digits = false;
  while (i < s.size() && s[i] >= L'0' && s[i] <= L'9') {
    num.push_back(static_cast<char>(s[i++]));
    digits = true;
  }
  if (i < s.size() && s[i] == L'.') {
    num.push_back('.');
    ++i;
    while (i < s.size() && s[i] >= L'0' && s[i] <= L'9') {
      num.push_back(static_cast<char>(s[i++]));
      digits = true;
    }
  }
  if (!digits) return 0.0;
  if (i < s.size() && (s[i] == L'e' || s[i] == L'E')) {
    // The exponent is read with its own index and buffer and taken over only if it has a digit.
    // For "1e+" the number is 1 and end stays at 1, before the 'e'.
    std::size_t j = i + 1;
    std::string exp = "e";
    if (j < s.size() && (s[j] == L'+' || s[j] == L'-')) exp.push_back(static_cast<char>(s[j++]));
    bool expDigits = false;
    while (j < s.size() && s[j] >= L'0' && s[j] <= L'9') {
      exp.push_back(static_cast<char>(s[j++]));
      expDigits = true;
    }
    if (expDigits) {
      num += exp;
      i = j;
    }
  }
  (void)start;
  double value = 0.0;
  // On a range error std::from_chars leaves value untouched, so the branch below has to supply the
  // result: "1e400" gives HUGE_VAL, "-1e-400" gives -0.0.
  auto res = std::from_chars(num.data(), num.data() + num.size(), value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the exponent's sign.
    auto epos = num.find('e');
    bool tiny = epos != std::string::npos && epos + 1 < num.size() && num[epos + 1] == '-';
    value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  if (end) *end = i;
  return value;
}

std::int32_t atoi32(std::string_view text) {
  // Widens byte by byte without decoding. That is enough here, since only ASCII spaces, signs and
  // digits matter and any other byte ends the scan.
  std::wstring w(text.begin(), text.end());
  return wcstol32(w, nullptr, 10);
}

}  // namespace win32
