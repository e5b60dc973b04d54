// What a text looks like, as Unicode's security mechanisms see it: the
// confusable skeleton of Unicode's confusables data (two texts that a reader
// cannot tell apart have the same skeleton: a Cyrillic "Р" and a Latin "P",
// "rn" and "m", "I" and "l") and the compatibility case fold (upper and lower
// case, full-width and mathematical letters, ligatures, invisible default
// ignorables all folded). Backed by ICU's spoof checker and normalizer (on
// Windows these come with the system's ICU).
//
// Any thread (the checker is made once and then only read). Bad input: a
// lone surrogate is taken as U+FFFD. When the library fails (its data
// missing) the calls return false and leave the result empty; callers then
// compare the text as it is.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// The confusable skeleton of the text (UTS #39, section 4). Not meant to be
// shown: it is only compared with other skeletons.
bool confusableSkeleton(std::wstring_view text, std::wstring& skeleton);

// The text folded as NFKC_Casefold (case, compatibility forms and default
// ignorable characters): lower case for the letters that have one.
bool compatibilityCaseFold(std::wstring_view text, std::wstring& folded);

// The text in upper case (Unicode's full mapping, no language's rules).
bool upperCase(std::wstring_view text, std::wstring& upper);

}  // namespace win32
