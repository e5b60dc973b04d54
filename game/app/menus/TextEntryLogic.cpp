/*
 * Applies single keys to a text, with typeIntoField() clearing a placeholder before applyKey()
 * filters the character, and checks a finished name against the existing profiles.
 */
#include "game/app/menus/TextEntryLogic.h"

#include <algorithm>
#include <cwctype>
#include <type_traits>

#include "engine/input/TastaturLayout.h"
#include "engine/net/PaketWire.h"
#include "game/rules/ProfilManager.h"

namespace textentry {

bool isEditingKey(const Trov::TastaturLayout& layout, unsigned char key) {
  const std::int32_t type = layout.getKeyType(key);
  return type == Trov::KT_LETTER || type == Trov::KT_NUMBER || type == Trov::KT_BACKSPACE;
}

bool applyKey(std::wstring& text, const Trov::TastaturLayout& layout, unsigned char key, const Trov::KeyState* keys,
              std::size_t limit, Typed typed) {
  if (!isEditingKey(layout, key)) return false;
  if (layout.getKeyType(key) == Trov::KT_BACKSPACE) {
    if (!text.empty()) text.pop_back();
    return true;
  }
  wchar_t character = 0;
  if (!layout.getCharacter(key, character, keys) || text.size() >= limit || character == L'%') return true;
  if (typed == Typed::Name) {
    const bool spaceAfterCharacter = character == L' ' && !text.empty() && text.back() != L' ';
    // Going through the unsigned type keeps a signed wchar_t with a negative value from being
    // sign-extended into a huge code.
    const auto code = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(character));
    if (!spaceAfterCharacter && !Trov::isNameCharacter(code)) return true;
  }
  text += character;
  return true;
}

bool typeIntoField(std::wstring& text, bool& placeholderShown, const Trov::TastaturLayout& layout, unsigned char key,
                   const Trov::KeyState* keys, std::size_t limit, Typed typed) {
  // Tested before the text is cleared, or a key that edits nothing would wipe the placeholder.
  if (!isEditingKey(layout, key)) return false;
  // Backspace on a placeholder therefore leaves an empty text, not the placeholder short of one
  // character.
  if (placeholderShown) text.clear();
  placeholderShown = false;
  return applyKey(text, layout, key, keys, limit, typed);
}

NameProblem checkProfileName(const ProfilManager& profiles, const std::wstring& name) {
  // all_of is true for an empty range, so an empty name counts as Blank without a test of its own.
  if (std::all_of(name.begin(), name.end(), [](wchar_t c) { return std::iswspace(c) != 0; })) return NameProblem::Blank;
  if (profiles.findProfil(name) != nullptr) return NameProblem::Taken;
  return NameProblem::None;
}

}  // namespace textentry
