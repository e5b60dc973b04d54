// Number text the way the Windows C run time writes and reads it, so that
// configuration files look and parse alike on every platform and independent
// of the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win32 {

// printf-style floating-point conversion with the run time's three-digit
// exponent: conv is one of 'e', 'E', 'f', 'F', 'g', 'G'. precision < 0 means
// the default 6. alt is the '#' flag (keep the decimal point and, for %g, the
// trailing zeros). Infinity and not-a-number are written "inf" and "nan"
// (with a sign for negative values), upper-case for 'E', 'F', 'G'.
std::wstring formatDouble(double value, wchar_t conv = L'g', int precision = -1, bool alt = false);

// %g with six significant digits: 0.5 -> "0.5", 1e6 -> "1e+006".
inline std::wstring formatG(double value) { return formatDouble(value, L'g', 6); }

// wcstol with a 32-bit long: leading white space, optional sign, an optional
// "0x" for base 16 (and base 0 picks the base from the prefix), digits up to
// the first other character. No digits gives 0 and end == text. Values
// beyond the 32-bit range saturate to INT32_MIN / INT32_MAX.
std::int32_t wcstol32(std::wstring_view text, std::size_t* end = nullptr, int base = 10);

// wcstoul with a 32-bit unsigned long: as above; a leading '-' negates the
// result modulo 2^32; values beyond 32 bits saturate to UINT32_MAX.
std::uint32_t wcstoul32(std::wstring_view text, std::size_t* end = nullptr, int base = 10);

// wcstod: leading white space, optional sign, digits with an optional
// fraction and exponent, or "inf"/"infinity"/"nan". Hexadecimal floats are
// not read. No number gives 0.0 and end == 0. Out-of-range values give
// +-HUGE_VAL (overflow) or 0 (underflow) as the run time does.
double wcstodC(std::wstring_view text, std::size_t* end = nullptr);

// atoi on narrow text: wcstol semantics with base 10.
std::int32_t atoi32(std::string_view text);

}  // namespace win32
