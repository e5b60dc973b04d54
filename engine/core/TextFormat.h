// printf-style formatting of texts from data files, with typed arguments.
//
// Format strings in the game's text tables follow the conversions of the
// Windows C run time's wide printf family: %d %i %u %x %X %o %c %C %s %S
// %f %F %e %E %g %G %p %%, the flags - + space # 0, a width and a precision
// (either may be '*', taken from the next argument) and the length
// modifiers hh h l ll L w j z t I I32 I64. In a wide format %s means a wide
// string and %S a narrow one; since every argument here carries its own
// type, both print whatever string they are given.
//
// The format is outside input, so formatting is safe whatever it holds:
// - it never reads past the arguments: a conversion without an argument
//   prints nothing at all;
// - an argument of another type is converted: a number for %s prints the
//   number, a string for %d prints the string, a double for %d is truncated,
//   an integer for %f is widened;
// - an unknown conversion (and a conversion cut off by the end of the
//   format) prints as written and takes no argument;
// - %n writes nothing, prints nothing and takes no argument;
// - widths and precisions are capped at kMaxFormatField, so a hostile format
//   cannot make the result grow beyond the arguments' own lengths plus
//   kMaxFormatField characters per argument;
// - the result is a string sized to what was produced; nothing is cut.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace Trov {

// The largest width or precision the formatter honours.
constexpr int kMaxFormatField = 4096;

// One argument of a formatted text: a number, a string or a pointer,
// remembered with its type. Strings are copied, so an argument never refers
// to storage that may be gone when it is used.
class FormatArg {
 public:
  enum class Kind { Integer, Double, Wide, Narrow, Pointer };

  // Integers remember their width in bits and signedness, so that %x of -1
  // gives "ffffffff" for an int and %c of a char reads a code-page byte.
  FormatArg(bool v) : FormatArg(static_cast<std::uint64_t>(v), 32, false) {}
  // A char is a byte of the ANSI code page, a wchar_t a character code;
  // both print as their character for %s and %c and as numbers for %d.
  FormatArg(char v) : FormatArg(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 8, true, true) {}
  FormatArg(signed char v) : FormatArg(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 8, true) {}
  FormatArg(unsigned char v) : FormatArg(static_cast<std::uint64_t>(v), 8, false) {}
  FormatArg(short v) : FormatArg(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 16, true) {}
  FormatArg(unsigned short v) : FormatArg(static_cast<std::uint64_t>(v), 16, false) {}
  FormatArg(int v) : FormatArg(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), 32, true) {}
  FormatArg(unsigned v) : FormatArg(static_cast<std::uint64_t>(v), 32, false) {}
  FormatArg(long v)
      : FormatArg(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), static_cast<int>(8 * sizeof v), true) {}
  FormatArg(unsigned long v) : FormatArg(static_cast<std::uint64_t>(v), static_cast<int>(8 * sizeof v), false) {}
  FormatArg(long long v) : FormatArg(static_cast<std::uint64_t>(v), 64, true) {}
  FormatArg(unsigned long long v) : FormatArg(static_cast<std::uint64_t>(v), 64, false) {}
  FormatArg(wchar_t v) : FormatArg(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)), 32, false, true) {}

  FormatArg(float v) : m_value(static_cast<double>(v)) {}
  FormatArg(double v) : m_value(v) {}
  FormatArg(long double v) : m_value(static_cast<double>(v)) {}

  // Strings end at their first zero character, as C strings do. A null
  // string pointer prints "(null)".
  FormatArg(const wchar_t* s);
  FormatArg(std::wstring_view s);
  FormatArg(const std::wstring& s) : FormatArg(std::wstring_view(s)) {}
  FormatArg(const char* s);
  FormatArg(std::string_view s);
  FormatArg(const std::string& s) : FormatArg(std::string_view(s)) {}

  FormatArg(const void* p) : m_value(Pointer{reinterpret_cast<std::uintptr_t>(p)}) {}
  FormatArg(std::nullptr_t) : m_value(Pointer{0}) {}

  Kind kind() const { return static_cast<Kind>(m_value.index()); }

  // Raw readers (for the formatter and tests).
  struct Integer {
    std::uint64_t bits;  // the value, sign-extended to 64 bits when signed
    int width;           // 8, 16, 32 or 64
    bool isSigned;
    bool character;  // given as char or wchar_t
  };
  struct Pointer {
    std::uintptr_t address;
  };
  const Integer* integer() const { return std::get_if<Integer>(&m_value); }
  const double* real() const { return std::get_if<double>(&m_value); }
  const std::wstring* wide() const { return std::get_if<std::wstring>(&m_value); }
  const std::string* narrow() const { return std::get_if<std::string>(&m_value); }
  const Pointer* pointer() const { return std::get_if<Pointer>(&m_value); }

 private:
  FormatArg(std::uint64_t bits, int width, bool isSigned, bool character = false)
      : m_value(Integer{bits, width, isSigned, character}) {}

  // Order matches Kind.
  std::variant<Integer, double, std::wstring, std::string, Pointer> m_value;
};

// Formats with a wide printf format and the given arguments (see the top of
// this file for the rules).
std::wstring formatPrintfArgs(std::wstring_view format, std::span<const FormatArg> args);

// The same with the arguments written out: formatPrintf(L"%s: %d", name, 5).
template <class... Args>
requires(std::constructible_from<FormatArg, const Args&>&&...) std::wstring
    formatPrintf(std::wstring_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatPrintfArgs(format, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return formatPrintfArgs(format, list);
  }
}

}  // namespace Trov
