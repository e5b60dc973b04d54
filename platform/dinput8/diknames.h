// Key names and the keyboard scan-code table.
//
// The 160 DIK_ names (aliases included, so DIK_BACK and DIK_BACKSPACE both
// name 14) in code order, as keyboard-layout files name keys, and the table
// that turns SDL scan codes into DIK_ codes for the SDL back end.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/dinput8/dinput.h"

namespace dinput8 {

struct DikName {
  const wchar_t* name;
  BYTE code;
};

// Every named key code, by code; aliases follow their first name.
inline constexpr std::size_t kDikNameCount = 160;
const DikName* dikNames();

// The code of an exact, case-sensitive DIK_ name; false (code untouched) for
// any other text.
bool dikFromName(std::wstring_view name, BYTE& code);
// The first name of a code in the table; null for codes without a name.
const wchar_t* dikName(BYTE code);

// The DIK_ code of an SDL scan code (SDL_Scancode value); 0 for keys that
// have none.
BYTE dikFromSdlScancode(int sdlScancode);

}  // namespace dinput8
