// The key changes (key code, down) that type a text with the game's current
// keyboard layout, Shift where a character needs it, then Return; empty
// when there is no layout or a character has no key. For tests that play
// the game through the scripted keyboard.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "platform/dinput8/scripted.h"

namespace testsupport {

inline std::vector<std::pair<BYTE, bool>> typingOf(const std::wstring& text) {
  std::vector<std::pair<BYTE, bool>> keys;
  Trov::TastaturLayout* layout = Trov::TastaturLayoutManager::getInstance()->getCurrentLayout();
  if (layout == nullptr) return keys;
  Trov::KeyState plain;
  Trov::KeyState shifted;
  shifted.keys[DIK_LSHIFT] = 0x80;
  for (wchar_t c : text) {
    bool found = false;
    for (int shift = 0; shift < 2 && !found; ++shift) {
      for (int k = 1; k < 256 && !found; ++k) {
        wchar_t typed = 0;
        const auto key = static_cast<BYTE>(k);
        if (!layout->getCharacter(key, typed, shift != 0 ? &shifted : &plain) || typed != c) continue;
        found = true;
        if (shift != 0) keys.emplace_back(DIK_LSHIFT, true);
        keys.emplace_back(key, true);
        keys.emplace_back(key, false);
        if (shift != 0) keys.emplace_back(DIK_LSHIFT, false);
      }
    }
    if (!found) return {};
  }
  keys.emplace_back(DIK_RETURN, true);
  keys.emplace_back(DIK_RETURN, false);
  return keys;
}

// Types the text, then Return, all at once: a buffered keyboard hands the
// game's next poll every key change in the order made, so a whole line
// costs one frame instead of one frame a key. False (nothing typed) when
// the layout has no keys for the text.
inline bool typeAtOnce(dinput8::ScriptedInput& keyboard, const std::wstring& text) {
  const std::vector<std::pair<BYTE, bool>> keys = typingOf(text);
  for (const auto& [key, down] : keys) keyboard.setKey(key, down);
  return !keys.empty();
}

}  // namespace testsupport
