/*
 * Expands a wide printf-style format against a list of typed arguments. formatPrintfArgs scans the
 * format once, gathers each percent sequence into a Directive and hands it with the next argument
 * to emitConversion, which branches on the conversion letter and then reads the argument by its
 * stored type. Helpers turn the value into plain digits or text, and emitField finally joins
 * prefix, body and padding for every conversion. The functions share no state: output and
 * Directive travel by reference, and the position in the argument list lives in formatPrintfArgs
 * alone.
 */
#include "engine/core/TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

#include "platform/win32/msvcnum.h"
#include "platform/win32/textcodec.h"

namespace Trov {

// The null test has to come before the view is built, because constructing a string view from a
// null pointer is undefined.
FormatArg::FormatArg(const wchar_t* s)
    : m_value(std::wstring(s ? std::wstring_view(s) : std::wstring_view(L"(null)"))) {}

// Without a zero character find gives npos and substr keeps the whole view; a five-character view
// of "ab", a zero and "cd" is stored as "ab".
FormatArg::FormatArg(std::wstring_view s) : m_value(std::wstring(s.substr(0, s.find(L'\0')))) {}

FormatArg::FormatArg(const char* s) : m_value(std::string(s ? std::string_view(s) : std::string_view("(null)"))) {}

FormatArg::FormatArg(std::string_view s) : m_value(std::string(s.substr(0, s.find('\0')))) {}

namespace {

// Length modifiers that change how an argument is read.
enum class Length { None, Char, Short, Long, Wide64 };

// One parsed percent sequence. The defaults stand for "not given", so numberText can use a fresh
// one as a plain %d or %u.
struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;       // 0: none
  // Zero is not the same as none: %.0d of 0 prints no digits and %.0s prints no text.
  int precision = -1;  // -1: none
  Length length = Length::None;
  // Read only by %c and %C, for integers not given as characters; for a string the argument's own
  // type decides.
  bool narrowChar = false;  // h, hh: %c / %s take a narrow character
  wchar_t conv = 0;
};

// Bounds from above only, so callers must bring a value that is not negative.
int capField(long long v) { return static_cast<int>(std::min<long long>(v, kMaxFormatField)); }

// Reads a run of decimal digits, saturating far above the cap.
int readNumber(std::wstring_view f, std::size_t& i) {
  long long v = 0;
  while (i < f.size() && f[i] >= L'0' && f[i] <= L'9') {
    // Digits beyond the cap are consumed but no longer added, so v cannot overflow: for 99999 it
    // stops at 9999, the last 9 is skipped and the result is 4096.
    if (v <= kMaxFormatField) v = v * 10 + (f[i] - L'0');
    ++i;
  }
  // No digits give 0, which is no width, but for a lone point as in "%.f" it is a precision of 0.
  return capField(v);
}

// The value of an argument that gives a width or precision ('*'); strings
// and pointers give none.
bool starValue(const FormatArg* arg, long long& out) {
  // False leaves the field as if it had not been given, though an unusable argument has still been
  // used up by the caller's take().
  if (!arg) return false;
  if (const auto* n = arg->integer()) {
    if (n->isSigned) {
      out = static_cast<long long>(n->bits);
    } else {
      // Limited before the cast, since a larger unsigned value would turn negative and be taken
      // for left alignment or a missing precision.
      out = static_cast<long long>(std::min<std::uint64_t>(n->bits, std::numeric_limits<long long>::max()));
    }
    // A star takes an int: an int-sized argument keeps its sign.
    return true;
  }
  if (const double* d = arg->real()) {
    if (std::isnan(*d)) return false;
    // Clamped first because converting a double outside the target's range is undefined. 1e9 still
    // lies far above the cap, so the field comes out the same.
    out = static_cast<long long>(std::clamp(*d, -1e9, 1e9));
    return true;
  }
  return false;
}

// Signed and unsigned readings of an integer for a conversion.
struct IntValue {
  // Unsigned and apart from the sign, so that the lowest 64-bit integer, whose magnitude of 2^63
  // has no signed form, can be held.
  std::uint64_t magnitude = 0;
  bool negative = false;
};

// 64 bits are handled apart because shifting a 64-bit value by 64 is undefined.
std::uint64_t maskTo(std::uint64_t v, int bits) { return bits >= 64 ? v : (v & ((std::uint64_t{1} << bits) - 1)); }

// Flips the sign bit and subtracts it again. With 8 bits, 0xFF becomes 0x7F, minus 0x80 gives -1,
// while 0x7F becomes 0xFF and returns to 0x7F. Masking first drops whatever stood above the sign
// bit.
std::int64_t signExtend(std::uint64_t v, int bits) {
  if (bits >= 64) return static_cast<std::int64_t>(v);
  std::uint64_t m = maskTo(v, bits);
  std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  return static_cast<std::int64_t>((m ^ sign) - sign);
}

// Bits in which a conversion reads an integer argument: h and hh narrow,
// ll/I64/j/z/t widen, otherwise the argument's own width (at least an int).
int effectiveBits(const Directive& s, int argBits) {
  switch (s.length) {
    case Length::Char:
      return 8;
    case Length::Short:
      return 16;
    case Length::Wide64:
      return 64;
    default:
      // None and Long both arrive here, so a 64-bit argument keeps all its bits even for a bare
      // %d. A signed char of -1 is read in 32 bits, and %x prints ffffffff.
      return std::max(argBits, 32);
  }
}

// Integer reading of any argument; false for strings (printed as text).
bool integerOf(const FormatArg& arg, const Directive& s, bool asSigned, IntValue& out) {
  std::uint64_t bits = 0;
  // Doubles and pointers keep this width, so %d of 3e9 prints 3000000000 and is not cut to 32
  // bits.
  int width = 64;
  if (const auto* n = arg.integer()) {
    bits = n->bits;
    width = n->width;
  } else if (const double* d = arg.real()) {
    // Truncated toward zero, saturated to 64 bits; not-a-number gives 0.
    double v = *d;
    // Not-a-number is sorted out first: it compares false with both limits below and would reach
    // the cast, which is undefined for it.
    if (std::isnan(v)) {
      bits = 0;
    } else if (v >= 9223372036854775807.0) {
      // As a double the limit rounds to 2^63, the first value the cast cannot hold, which is why
      // the test includes equality.
      bits = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    } else if (v <= -9223372036854775808.0) {
      bits = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    } else {
      bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    }
  } else if (const auto* p = arg.pointer()) {
    bits = p->address;
  } else {
    return false;
  }
  // Unsigned values are stored zero-extended and signed ones sign-extended,
  // so reading them in more bits than they have behaves like C's promotion.
  const int eff = effectiveBits(s, width);
  // An unsigned 4294967295 read by %d becomes -1; an int of -1 read by %u becomes 4294967295, and
  // 255 by %hhu.
  if (asSigned) {
    std::int64_t v = signExtend(bits, eff);
    out.negative = v < 0;
    // Negated as unsigned, where wrapping is defined; the lowest 64-bit value would overflow in
    // signed arithmetic.
    out.magnitude = out.negative ? (0 - static_cast<std::uint64_t>(v)) : static_cast<std::uint64_t>(v);
  } else {
    out.negative = false;
    out.magnitude = maskTo(bits, eff);
  }
  return true;
}

// Clears ok for strings, which the caller then prints as text. Signed integers pass through
// int64_t first, otherwise the stored bits of -1 would read as about 1.8e19.
double doubleOf(const FormatArg& arg, bool& ok) {
  ok = true;
  if (const double* d = arg.real()) return *d;
  if (const auto* n = arg.integer()) {
    return n->isSigned ? static_cast<double>(static_cast<std::int64_t>(n->bits)) : static_cast<double>(n->bits);
  }
  if (const auto* p = arg.pointer()) return static_cast<double>(p->address);
  ok = false;
  return 0.0;
}

std::wstring digitsOf(std::uint64_t v, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::wstring out;
  // Runs once even for 0, which gives "0". Remainders come lowest digit first, hence the reversal:
  // 26 in base 16 yields "a", then "1", and becomes "1a".
  do {
    out.push_back(static_cast<wchar_t>(digits[v % base]));
    v /= base;
  } while (v != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

void pad(std::wstring& out, std::size_t n, wchar_t c) { out.append(n, c); }

// Writes prefix (sign or "0x") and body within the field width.
void emitField(std::wstring& out, const Directive& s, std::wstring_view prefix, std::wstring_view body, bool zeroPad) {
  std::size_t len = prefix.size() + body.size();
  std::size_t width = static_cast<std::size_t>(s.width);
  // The width is a minimum. The comparison also keeps the unsigned subtraction from wrapping when
  // the content is longer than the field.
  std::size_t fill = width > len ? width - len : 0;
  // Left alignment wins over zero padding. For prefix "-", body "42" and width 6 the three
  // branches give "-42" and three spaces, "-00042", and three spaces and "-42".
  if (s.left) {
    out += prefix;
    out += body;
    pad(out, fill, L' ');
  } else if (zeroPad) {
    out += prefix;
    pad(out, fill, L'0');
    out += body;
  } else {
    pad(out, fill, L' ');
    out += prefix;
    out += body;
  }
}

// Cuts before it pads, so "%5.2s" of "abcd" gives three spaces and "ab". Padding is made of spaces
// even with the 0 flag, and usePrecision is set only for real strings under %s and %S.
void emitText(std::wstring& out, const Directive& s, std::wstring_view text, bool usePrecision) {
  if (usePrecision && s.precision >= 0 && static_cast<std::size_t>(s.precision) < text.size())
    text = text.substr(0, static_cast<std::size_t>(s.precision));
  emitField(out, s, {}, text, false);
}

void emitInteger(std::wstring& out, const Directive& s, const IntValue& v) {
  const wchar_t c = s.conv;
  const bool isSignedConv = c == L'd' || c == L'i';
  const unsigned base = (c == L'x' || c == L'X') ? 16 : (c == L'o' ? 8 : 10);
  std::wstring digits;
  if (!(s.precision == 0 && v.magnitude == 0)) digits = digitsOf(v.magnitude, base, c == L'X');
  // Precision is a minimum count of digits and leaves the sign out: %.5d of -42 gives "-00042".
  if (s.precision > 0 && digits.size() < static_cast<std::size_t>(s.precision))
    digits.insert(0, static_cast<std::size_t>(s.precision) - digits.size(), L'0');
  std::wstring prefix;
  if (isSignedConv) {
    if (v.negative) prefix = L"-";
    else if (s.plus) prefix = L"+";
    else if (s.space) prefix = L" ";
  } else if (s.alt) {
    if (base == 16 && v.magnitude != 0) prefix = c == L'X' ? L"0X" : L"0x";
    // Tested after the precision zeros are in, because one of them already serves as the octal
    // mark: %#o of 8 gives "010", %#.5o gives "00010", and %#.0o of 0 gives "0".
    if (base == 8 && (digits.empty() || digits[0] != L'0')) digits.insert(0, 1, L'0');
  }
  // A precision switches the 0 flag off for integers: "%08.3d" of 5 is "005" after five spaces.
  emitField(out, s, prefix, digits, s.zero && !s.left && s.precision < 0);
}

// Floating-point conversions with the run time's three-digit exponent.
std::wstring floatingText(double value, wchar_t conv, int precision, bool alt) {
  if (precision < 0) precision = 6;
  // Infinity and not-a-number leave here at any precision, so the code below deals with finite
  // values only.
  if (precision <= 300 || std::isnan(value) || std::isinf(value))
    return win32::formatDouble(value, conv, precision, alt);
  // Very long precisions: exact digits through a buffer of their own size.
  std::chars_format fmt = std::chars_format::general;
  if (conv == L'e' || conv == L'E') fmt = std::chars_format::scientific;
  if (conv == L'f' || conv == L'F') fmt = std::chars_format::fixed;
  // A double has at most 309 digits before the point, so the extra 400 hold those along with sign,
  // point and exponent.
  std::vector<char> buf(static_cast<std::size_t>(precision) + 400);
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, fmt, precision);
  if (res.ec != std::errc()) return win32::formatDouble(value, conv, 300, alt);
  std::string s(buf.data(), res.ptr);
  auto epos = s.find_first_of("eE");
  if (fmt == std::chars_format::general && alt) {
    // Keep the point and the trailing zeros up to the significant digits.
    std::string mant = s.substr(0, epos == std::string::npos ? s.size() : epos);
    // The exponent is set aside because the added zeros belong in front of it.
    std::string rest = epos == std::string::npos ? "" : s.substr(epos);
    if (mant.find('.') == std::string::npos) mant += '.';
    int sig = 0;
    bool leading = true;
    for (char ch : mant) {
      if (ch >= '0' && ch <= '9') {
        if (ch != '0') leading = false;
        if (!leading) ++sig;
      }
    }
    // Zero has no leading nonzero digit to start the count; its single 0 counts as one significant
    // digit.
    if (sig == 0) sig = 1;
    // Zeros before the first nonzero digit were not counted, so 0.5 at precision 400 has one
    // significant digit and gets 399 zeros.
    if (sig < precision) mant.append(static_cast<std::size_t>(precision - sig), '0');
    s = mant + rest;
    epos = s.find_first_of("eE");
  }
  // The 2 skips the "e" and its sign. to_chars writes at least two exponent digits, so "1e+05"
  // becomes "1e+005".
  if (epos != std::string::npos && epos + 2 <= s.size()) {
    std::size_t digits = s.size() - (epos + 2);
    if (digits < 3) s.insert(epos + 2, 3 - digits, '0');
  }
  const bool upper = conv == L'E' || conv == L'F' || conv == L'G';
  std::wstring out;
  out.reserve(s.size());
  for (char ch : s) out.push_back(static_cast<wchar_t>(upper && ch == 'e' ? 'E' : ch));
  return out;
}

void emitFloating(std::wstring& out, const Directive& s, double value) {
  std::wstring text = floatingText(value, s.conv, s.precision, s.alt);
  std::wstring prefix;
  std::wstring_view body = text;
  // The sign moves into the prefix so that zeros land behind it: "-1.50" under "%08.2f" becomes
  // "-0001.50".
  if (!body.empty() && body[0] == L'-') {
    prefix = L"-";
    body.remove_prefix(1);
  } else if (s.plus) {
    prefix = L"+";
  } else if (s.space) {
    prefix = L" ";
  }
  const bool finite = std::isfinite(value);
  // Unlike for integers, a precision does not cancel the 0 flag here. Infinity and not-a-number
  // are padded with spaces.
  emitField(out, s, prefix, body, s.zero && !s.left && finite);
}

// A character code as one character of the result; a narrow character is a
// byte of the ANSI code page. Invalid codes become U+FFFD, a zero prints
// nothing.
std::wstring characterText(std::uint64_t code, bool narrow) {
  if (narrow) {
    char b = static_cast<char>(code & 0xFF);
    // Only the character is dropped; emitText still fills the width, so "%3c" of 0 gives three
    // spaces.
    if (b == 0) return {};
    return win32::ansiToWide(std::string_view(&b, 1));
  }
  if (code == 0) return {};
  // D800 to DFFF are the halves of surrogate pairs and form no character alone.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::wstring(1, L'\uFFFD');
  return std::wstring(1, static_cast<wchar_t>(code));
}

// The text of an argument printed where a string is expected.
std::wstring stringOf(const FormatArg& arg) {
  if (const auto* w = arg.wide()) return *w;
  if (const auto* n = arg.narrow()) return win32::ansiToWide(*n);
  // Callers come here only once the argument has proved to be a string, so this covers the
  // remaining types.
  return {};
}

// Default rendering of a number where a string or character is expected.
std::wstring numberText(const FormatArg& arg) {
  // A fresh Directive keeps the format's flags and precision away from the number; the caller
  // applies width and alignment alone. "%.1s" of 1234 therefore prints all four digits.
  Directive d;
  std::wstring out;
  if (const auto* n = arg.integer(); n && n->character) {
    // The width tells the two character types apart: 8 bits is a code-page byte, a wchar_t is
    // stored with 32.
    out = characterText(n->bits & 0xFFFFFFFFu, n->width == 8);
  } else if (const auto* n = arg.integer()) {
    IntValue v;
    d.conv = n->isSigned ? L'd' : L'u';
    integerOf(arg, d, n->isSigned, v);
    emitInteger(out, d, v);
  } else if (const double* r = arg.real()) {
    out = floatingText(*r, L'g', 6, false);
  } else if (const auto* p = arg.pointer()) {
    out = digitsOf(p->address, 16, true);
    // Filled to the full pointer width, 16 digits in a 64-bit build, as %p does. The min keeps the
    // unsigned subtraction from wrapping.
    out.insert(0, 2 * sizeof(void*) - std::min(out.size(), 2 * sizeof(void*)), L'0');
  }
  return out;
}

bool isStringArg(const FormatArg& arg) { return arg.wide() || arg.narrow(); }

void emitConversion(std::wstring& out, const Directive& s, const FormatArg& arg) {
  switch (s.conv) {
    case L'd':
    case L'i':
    case L'u':
    case L'x':
    case L'X':
    case L'o': {
      IntValue v;
      // A string here keeps width and alignment but ignores precision and the 0 flag: "%05d" of
      // "ab" gives three spaces and "ab".
      if (integerOf(arg, s, s.conv == L'd' || s.conv == L'i', v)) emitInteger(out, s, v);
      else emitText(out, s, stringOf(arg), false);
      return;
    }
    case L'f':
    case L'F':
    case L'e':
    case L'E':
    case L'g':
    case L'G': {
      bool ok = false;
      double v = doubleOf(arg, ok);
      if (ok) emitFloating(out, s, v);
      else emitText(out, s, stringOf(arg), false);
      return;
    }
    case L'c':
    case L'C': {
      std::wstring text;
      if (isStringArg(arg)) {
        // A narrow string is converted before the cut, so the result is its first wide character
        // and not its first byte. An empty string stays empty.
        text = stringOf(arg).substr(0, 1);
      } else if (const auto* n = arg.integer()) {
        // A character argument prints as itself; a plain number is a wide
        // character code, or a byte of the code page for %hc and (in a wide
        // format) %C.
        bool narrow = n->width == 8;
        // An 8-bit argument is a byte under any modifier. Otherwise l, w or a 64-bit modifier
        // overrules the narrow reading of %C: for the int 228, %C reads a code-page byte and %lC
        // the character U+00E4.
        if (!n->character && s.length != Length::Long && s.length != Length::Wide64)
          narrow = narrow || s.narrowChar || s.conv == L'C';
        text = characterText(n->bits & 0xFFFFFFFFu, narrow);
      } else if (arg.real()) {
        IntValue v;
        // Truncates, so 65.9 prints "A". The signed reading lets a negative number be recognised
        // and shown as U+FFFD.
        integerOf(arg, s, true, v);
        text = v.negative ? std::wstring(1, L'\uFFFD') : characterText(v.magnitude, false);
      } else if (const auto* p = arg.pointer()) {
        text = characterText(p->address, false);
      }
      emitText(out, s, text, false);
      return;
    }
    case L's':
    case L'S':
      if (isStringArg(arg)) emitText(out, s, stringOf(arg), true);
      else emitText(out, s, numberText(arg), false);
      return;
    case L'p': {
      if (isStringArg(arg)) {
        emitText(out, s, stringOf(arg), false);
        return;
      }
      std::uint64_t address = 0;
      if (const auto* p = arg.pointer()) {
        address = p->address;
      } else {
        // A copy with a 64-bit length, so that a modifier such as h cannot shorten the address; an
        // int of -1 prints sixteen F.
        Directive u = s;
        u.length = Length::Wide64;
        IntValue v;
        integerOf(arg, u, false, v);
        address = v.magnitude;
      }
      std::wstring digits = digitsOf(address, 16, true);
      const std::size_t full = 2 * sizeof(void*);
      if (digits.size() < full) digits.insert(0, full - digits.size(), L'0');
      emitField(out, s, {}, digits, false);
      return;
    }
    default:
      return;
  }
}

// Has to list the same letters as emitConversion: one accepted here without a case there would use
// up its argument and print nothing.
bool knownConversion(wchar_t c) {
  switch (c) {
    case L'd':
    case L'i':
    case L'u':
    case L'x':
    case L'X':
    case L'o':
    case L'f':
    case L'F':
    case L'e':
    case L'E':
    case L'g':
    case L'G':
    case L'c':
    case L'C':
    case L's':
    case L'S':
    case L'p':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::wstring formatPrintfArgs(std::wstring_view f, std::span<const FormatArg> args) {
  std::wstring out;
  out.reserve(f.size() + 16);
  std::size_t next = 0;
  // Hands out arguments in order, and null without moving on once they are used up.
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };

  std::size_t i = 0;
  while (i < f.size()) {
    wchar_t ch = f[i];
    if (ch != L'%') {
      // Copies the whole run up to the next percent sign. The current character is not one, so j
      // lies beyond i and the loop advances.
      std::size_t j = f.find(L'%', i);
      if (j == std::wstring_view::npos) j = f.size();
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    const std::size_t start = i;
    // A star may take an argument before the letter proves unknown. Restoring this position gives
    // it back: after "%*y" with 5, a following %d still prints 5.
    const std::size_t argsBefore = next;
    ++i;
    Directive s;
    // Flags.
    for (; i < f.size(); ++i) {
      // Leading zeros count as flags and the first other digit ends the loop, so "%010d" means the
      // 0 flag and width 10.
      wchar_t c = f[i];
      if (c == L'-') s.left = true;
      else if (c == L'+') s.plus = true;
      else if (c == L' ') s.space = true;
      else if (c == L'#') s.alt = true;
      else if (c == L'0') s.zero = true;
      else break;
    }
    // Width.
    if (i < f.size() && f[i] == L'*') {
      ++i;
      long long w = 0;
      // Arguments are taken in the order width, precision, value: "%*.*f" with 8, 2 and 1.5 prints
      // 1.50 in a field of 8.
      if (starValue(take(), w)) {
        if (w < 0) {
          s.left = true;
          // Bounded before the sign is turned, because the lowest long long has no positive
          // counterpart. A width of -5 becomes left alignment in 5.
          w = -std::max<long long>(w, -static_cast<long long>(kMaxFormatField));
        }
        s.width = capField(w);
      }
    } else {
      s.width = readNumber(f, i);
    }
    // Precision.
    if (i < f.size() && f[i] == L'.') {
      ++i;
      if (i < f.size() && f[i] == L'*') {
        ++i;
        long long p = -1;
        // A negative precision counts as none, which leaves the conversion's default in force.
        if (starValue(take(), p) && p >= 0) s.precision = capField(p);
      } else {
        s.precision = readNumber(f, i);
      }
    }
    // Length modifiers.
    if (i < f.size()) {
      wchar_t c = f[i];
      // Gives a zero character past the end, so look-ahead near the end of the format fails to
      // match without reading outside it.
      auto at = [&](std::size_t k) { return i + k < f.size() ? f[i + k] : L'\0'; };
      if (c == L'h') {
        if (at(1) == L'h') {
          s.length = Length::Char;
          i += 2;
        } else {
          s.length = Length::Short;
          ++i;
        }
        s.narrowChar = true;
      } else if (c == L'l') {
        if (at(1) == L'l') {
          s.length = Length::Wide64;
          i += 2;
        } else {
          s.length = Length::Long;
          ++i;
        }
      } else if (c == L'w') {
        s.length = Length::Long;
        ++i;
      } else if (c == L'L' || c == L'j' || c == L'z' || c == L't') {
        // L is skipped and leaves the length unset, so an integer is then read in its own width.
        if (c != L'L') s.length = Length::Wide64;
        ++i;
      } else if (c == L'I') {
        // The longer forms are tested before the bare I; otherwise the 6 or 3 would be taken for
        // the conversion letter.
        if (at(1) == L'6' && at(2) == L'4') {
          s.length = Length::Wide64;
          i += 3;
        } else if (at(1) == L'3' && at(2) == L'2') {
          s.length = Length::Long;
          i += 3;
        } else {
          s.length = Length::Wide64;
          ++i;
        }
      }
    }
    if (i >= f.size()) {
      // Cut off by the end of the format: printed as written.
      out.append(f.substr(start));
      next = argsBefore;
      break;
    }
    s.conv = f[i++];
    // Flags, width and precision in front are dropped: "%5%" prints a single percent sign.
    if (s.conv == L'%') {
      out.push_back(L'%');
      next = argsBefore;
      continue;
    }
    if (s.conv == L'n') {
      // Never writes through an argument; prints nothing.
      next = argsBefore;
      continue;
    }
    if (!knownConversion(s.conv)) {
      out.append(f.substr(start, i - start));
      next = argsBefore;
      continue;
    }
    // Without an argument even the padding is left out: "a%5db" gives "ab".
    if (const FormatArg* arg = take()) emitConversion(out, s, *arg);
  }
  return out;
}

}  // namespace Trov
