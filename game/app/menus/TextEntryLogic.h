// Typed text in the menus (the name of a new profile) and the check of a
// new profile's name, without a running game.
//
// The keyboard layout says what a key is: letters (KT_LETTER) and digits
// (KT_NUMBER) append their character, with Shift and AltGr taken from the
// key states; Backspace (KT_BACKSPACE) takes the last character back; every
// other key edits nothing. A character is appended only while the text is
// shorter than its limit, and never '%' (texts are shown through formats).
// A name (a profile's, the host's game's: the names players know each other
// by) takes only the characters a player's name may hold (Trov::usableName):
// the characters of the game's font, and a space only after another
// character that is no space.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "engine/net/PaketWire.h"

namespace Trov {
class KeyState;
class TastaturLayout;
}  // namespace Trov

class ProfilManager;

namespace textentry {

// The longest name of a new profile, in characters: the longest name a
// player joins a LAN game under.
inline constexpr std::size_t kProfileNameLimit = Trov::kPlayerNameLimit;

// Whether the key edits text in this layout.
bool isEditingKey(const Trov::TastaturLayout& layout, unsigned char key);

// One key on the text: true when it is an editing key (whether or not the
// text changed); the text is left as it is for any other key.
enum class Typed { Text, Name };
bool applyKey(std::wstring& text, const Trov::TastaturLayout& layout, unsigned char key, const Trov::KeyState* keys,
              std::size_t limit, Typed typed = Typed::Text);

// One key typed into a field that shows a placeholder until the first
// editing key: that key starts from an empty text (placeholder cleared),
// then edits as applyKey does. True for an editing key.
bool typeIntoField(std::wstring& text, bool& placeholderShown, const Trov::TastaturLayout& layout, unsigned char key,
                   const Trov::KeyState* keys, std::size_t limit, Typed typed = Typed::Text);

// Why a new profile cannot take a name.
enum class NameProblem {
  None,   // the name can be taken
  Blank,  // empty or blanks only
  Taken,  // another profile has exactly this name
};
NameProblem checkProfileName(const ProfilManager& profiles, const std::wstring& name);

}  // namespace textentry
