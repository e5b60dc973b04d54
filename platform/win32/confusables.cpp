/*
 * Runs three ICU text transforms through one shared path. Each public call picks its ICU function
 * and wraps it in a lambda; toUnits makes well-formed UTF-16 of the input, and fillUnits supplies
 * the buffer, makes the call and converts the result back to wide characters. The lambdas exist to
 * give the ICU functions one common parameter order.
 */
#include "platform/win32/confusables.h"

#include <unicode/unorm2.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <memory>

#include "platform/win32/textcodec.h"

namespace win32 {
namespace {

struct CheckerClose {
  void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// The one spoof checker of the process, made on first use; null when ICU
// could not make it.
const USpoofChecker* spoofChecker() {
  // Initialising a local static is thread-safe and happens once. A failure is kept as well: the
  // null stays for the life of the process and ICU is not asked again.
  static const std::unique_ptr<USpoofChecker, CheckerClose> checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* made = uspoof_open(&status);
    if (U_FAILURE(status)) {
      if (made != nullptr) uspoof_close(made);
      made = nullptr;
    }
    return std::unique_ptr<USpoofChecker, CheckerClose>(made);
  }();
  return checker.get();
}

std::u16string toUnits(std::wstring_view text) {
  // Lone surrogates (kept by the decoders) would make ICU read a broken
  // string: they become the replacement character.
  std::wstring clean(text);
  // A wchar_t holds a whole code point here, so a value in the surrogate range can't be half of a
  // valid pair.
  for (wchar_t& c : clean)
    if (static_cast<std::uint32_t>(c) >= 0xD800 && static_cast<std::uint32_t>(c) <= 0xDFFF) c = 0xFFFD;
  return wideToUtf16(clean);
}

// Runs an ICU call of the "preflight, then fill" kind into a UTF-16 buffer.
template <typename Call>
bool fillUnits(const std::u16string& in, std::wstring& out, Call call) {
  out.clear();
  // Room for results that grow, as when one letter becomes two: 10 units in give 36 units of
  // space.
  std::u16string result(in.size() * 2 + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reset for each attempt, because ICU functions return at once when handed a failed status.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = call(reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                                reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()), &status);
    // On overflow ICU reports the full length needed, so the second attempt gets exactly that. A
    // result that leaves no room for a terminator is only a warning, which U_FAILURE lets pass.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > 0) {
      result.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status) || length < 0) return false;
    result.resize(static_cast<std::size_t>(length));
    out = utf16ToWide(result);
    return true;
  }
  return false;
}

}  // namespace

bool confusableSkeleton(std::wstring_view text, std::wstring& skeleton) {
  const USpoofChecker* checker = spoofChecker();
  if (checker == nullptr) {
    skeleton.clear();
    return false;
  }
  return fillUnits(toUnits(text), skeleton,
                   [checker](const UChar* in, int32_t inLength, UChar* out, int32_t capacity, UErrorCode* status) {
                     return uspoof_getSkeleton(checker, 0, in, inLength, out, capacity, status);
                   });
}

bool compatibilityCaseFold(std::wstring_view text, std::wstring& folded) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance; it must not be closed.
  const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&status);
  if (U_FAILURE(status) || fold == nullptr) {
    folded.clear();
    return false;
  }
  return fillUnits(toUnits(text), folded,
                   [fold](const UChar* in, int32_t inLength, UChar* out, int32_t capacity, UErrorCode* status) {
                     return unorm2_normalize(fold, in, inLength, out, capacity, status);
                   });
}

bool upperCase(std::wstring_view text, std::wstring& upper) {
  return fillUnits(toUnits(text), upper,
                   [](const UChar* in, int32_t inLength, UChar* out, int32_t capacity, UErrorCode* status) {
                     // Unlike the two calls above, this one takes the destination first.
                     return u_strToUpper(out, capacity, in, inLength, "", status);
                   });
}

}  // namespace win32
