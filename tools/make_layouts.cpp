// make_layouts: writes the demo's keyboard layouts, "tastaturlayout.lay".
//
//   make_layouts <output file>
//
// Two layouts: German (QWERTZ) first, which makes it the current one, then
// English (QWERTY, US). Each gives every key of a 105-key keyboard (and the
// usual media keys) a display name and a key type, the typing keys their
// plain, Shift and AltGr characters, and the mouse buttons, mouse axes and
// controller buttons and axes their names. The file is configuration text,
// UTF-16LE with the byte-order mark, written in one step. Before writing,
// the text is read back through the layout loader and compared entry by
// entry; any difference (or a display name used twice in one layout, which
// would break the name-to-key lookup) is an error and nothing is written.
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "platform/dinput8/diknames.h"
#include "platform/win32/files.h"
#include "platform/win32/textcodec.h"

namespace {

using Trov::XMLAttribute;
using Trov::XMLNode;
using Trov::XMLProperty;

// One row of a typing table. The pointers refer to string literals, so copying a row into a
// Language is cheap and they stay valid for the whole run. A character of 0 means the key types
// nothing at that level: layoutNode writes no entry for it and verify expects none back.
struct Key {
  // Key name as dinput8::dikFromName knows it. verify looks it up there, so a misspelt name stops
  // the run before anything is written.
  const wchar_t* dik;
  // Has to be unique within its layout, across the typing keys and the common keys together.
  const wchar_t* name;  // display string
  wchar_t plain;
  wchar_t shift;
  wchar_t altGr;
  // Must be spelled exactly like one of the strings in kKeyTypes, because verify compares the two
  // as text.
  const wchar_t* type;
};

// Keys that type characters, German (QWERTZ) layout.
const std::vector<Key> kGermanTyping = {
    {L"DIK_GRAVE", L"^", L'^', L'\u00b0', 0, L"KT_SONDER"},
    {L"DIK_1", L"1", L'1', L'!', 0, L"KT_NUMBER"},
    {L"DIK_2", L"2", L'2', L'"', L'\u00b2', L"KT_NUMBER"},
    {L"DIK_3", L"3", L'3', L'\u00a7', L'\u00b3', L"KT_NUMBER"},
    {L"DIK_4", L"4", L'4', L'$', 0, L"KT_NUMBER"},
    {L"DIK_5", L"5", L'5', L'%', 0, L"KT_NUMBER"},
    {L"DIK_6", L"6", L'6', L'&', 0, L"KT_NUMBER"},
    {L"DIK_7", L"7", L'7', L'/', L'{', L"KT_NUMBER"},
    {L"DIK_8", L"8", L'8', L'(', L'[', L"KT_NUMBER"},
    {L"DIK_9", L"9", L'9', L')', L']', L"KT_NUMBER"},
    {L"DIK_0", L"0", L'0', L'=', L'}', L"KT_NUMBER"},
    {L"DIK_MINUS", L"\u00df", L'\u00df', L'?', L'\\', L"KT_LETTER"},
    {L"DIK_EQUALS", L"\u00b4", L'\u00b4', L'`', 0, L"KT_SONDER"},
    {L"DIK_Q", L"Q", L'q', L'Q', L'@', L"KT_LETTER"},
    {L"DIK_W", L"W", L'w', L'W', 0, L"KT_LETTER"},
    {L"DIK_E", L"E", L'e', L'E', L'\u20ac', L"KT_LETTER"},
    {L"DIK_R", L"R", L'r', L'R', 0, L"KT_LETTER"},
    {L"DIK_T", L"T", L't', L'T', 0, L"KT_LETTER"},
    {L"DIK_Y", L"Z", L'z', L'Z', 0, L"KT_LETTER"},
    {L"DIK_U", L"U", L'u', L'U', 0, L"KT_LETTER"},
    {L"DIK_I", L"I", L'i', L'I', 0, L"KT_LETTER"},
    {L"DIK_O", L"O", L'o', L'O', 0, L"KT_LETTER"},
    {L"DIK_P", L"P", L'p', L'P', 0, L"KT_LETTER"},
    {L"DIK_LBRACKET", L"\u00dc", L'\u00fc', L'\u00dc', 0, L"KT_LETTER"},
    {L"DIK_RBRACKET", L"+", L'+', L'*', L'~', L"KT_SONDER"},
    {L"DIK_A", L"A", L'a', L'A', 0, L"KT_LETTER"},
    {L"DIK_S", L"S", L's', L'S', 0, L"KT_LETTER"},
    {L"DIK_D", L"D", L'd', L'D', 0, L"KT_LETTER"},
    {L"DIK_F", L"F", L'f', L'F', 0, L"KT_LETTER"},
    {L"DIK_G", L"G", L'g', L'G', 0, L"KT_LETTER"},
    {L"DIK_H", L"H", L'h', L'H', 0, L"KT_LETTER"},
    {L"DIK_J", L"J", L'j', L'J', 0, L"KT_LETTER"},
    {L"DIK_K", L"K", L'k', L'K', 0, L"KT_LETTER"},
    {L"DIK_L", L"L", L'l', L'L', 0, L"KT_LETTER"},
    {L"DIK_SEMICOLON", L"\u00d6", L'\u00f6', L'\u00d6', 0, L"KT_LETTER"},
    {L"DIK_APOSTROPHE", L"\u00c4", L'\u00e4', L'\u00c4', 0, L"KT_LETTER"},
    {L"DIK_BACKSLASH", L"#", L'#', L'\'', 0, L"KT_SONDER"},
    {L"DIK_OEM_102", L"<", L'<', L'>', L'|', L"KT_SONDER"},
    {L"DIK_Z", L"Y", L'y', L'Y', 0, L"KT_LETTER"},
    {L"DIK_X", L"X", L'x', L'X', 0, L"KT_LETTER"},
    {L"DIK_C", L"C", L'c', L'C', 0, L"KT_LETTER"},
    {L"DIK_V", L"V", L'v', L'V', 0, L"KT_LETTER"},
    {L"DIK_B", L"B", L'b', L'B', 0, L"KT_LETTER"},
    {L"DIK_N", L"N", L'n', L'N', 0, L"KT_LETTER"},
    {L"DIK_M", L"M", L'm', L'M', L'\u00b5', L"KT_LETTER"},
    {L"DIK_COMMA", L",", L',', L';', 0, L"KT_SONDER"},
    {L"DIK_PERIOD", L".", L'.', L':', 0, L"KT_SONDER"},
    {L"DIK_SLASH", L"-", L'-', L'_', 0, L"KT_SONDER"},
    {L"DIK_SPACE", L"Leertaste", L' ', L' ', L' ', L"KT_SONDER"},
    {L"DIK_DECIMAL", L"Num ,", L',', 0, 0, L"KT_SONDER"},
};

// Keys that type characters, English (QWERTY, US) layout; no AltGr level.
const std::vector<Key> kEnglishTyping = {
    {L"DIK_GRAVE", L"`", L'`', L'~', 0, L"KT_SONDER"},
    {L"DIK_1", L"1", L'1', L'!', 0, L"KT_NUMBER"},
    {L"DIK_2", L"2", L'2', L'@', 0, L"KT_NUMBER"},
    {L"DIK_3", L"3", L'3', L'#', 0, L"KT_NUMBER"},
    {L"DIK_4", L"4", L'4', L'$', 0, L"KT_NUMBER"},
    {L"DIK_5", L"5", L'5', L'%', 0, L"KT_NUMBER"},
    {L"DIK_6", L"6", L'6', L'^', 0, L"KT_NUMBER"},
    {L"DIK_7", L"7", L'7', L'&', 0, L"KT_NUMBER"},
    {L"DIK_8", L"8", L'8', L'*', 0, L"KT_NUMBER"},
    {L"DIK_9", L"9", L'9', L'(', 0, L"KT_NUMBER"},
    {L"DIK_0", L"0", L'0', L')', 0, L"KT_NUMBER"},
    {L"DIK_MINUS", L"-", L'-', L'_', 0, L"KT_SONDER"},
    {L"DIK_EQUALS", L"=", L'=', L'+', 0, L"KT_SONDER"},
    {L"DIK_Q", L"Q", L'q', L'Q', 0, L"KT_LETTER"},
    {L"DIK_W", L"W", L'w', L'W', 0, L"KT_LETTER"},
    {L"DIK_E", L"E", L'e', L'E', 0, L"KT_LETTER"},
    {L"DIK_R", L"R", L'r', L'R', 0, L"KT_LETTER"},
    {L"DIK_T", L"T", L't', L'T', 0, L"KT_LETTER"},
    {L"DIK_Y", L"Y", L'y', L'Y', 0, L"KT_LETTER"},
    {L"DIK_U", L"U", L'u', L'U', 0, L"KT_LETTER"},
    {L"DIK_I", L"I", L'i', L'I', 0, L"KT_LETTER"},
    {L"DIK_O", L"O", L'o', L'O', 0, L"KT_LETTER"},
    {L"DIK_P", L"P", L'p', L'P', 0, L"KT_LETTER"},
    {L"DIK_LBRACKET", L"[", L'[', L'{', 0, L"KT_SONDER"},
    {L"DIK_RBRACKET", L"]", L']', L'}', 0, L"KT_SONDER"},
    {L"DIK_A", L"A", L'a', L'A', 0, L"KT_LETTER"},
    {L"DIK_S", L"S", L's', L'S', 0, L"KT_LETTER"},
    {L"DIK_D", L"D", L'd', L'D', 0, L"KT_LETTER"},
    {L"DIK_F", L"F", L'f', L'F', 0, L"KT_LETTER"},
    {L"DIK_G", L"G", L'g', L'G', 0, L"KT_LETTER"},
    {L"DIK_H", L"H", L'h', L'H', 0, L"KT_LETTER"},
    {L"DIK_J", L"J", L'j', L'J', 0, L"KT_LETTER"},
    {L"DIK_K", L"K", L'k', L'K', 0, L"KT_LETTER"},
    {L"DIK_L", L"L", L'l', L'L', 0, L"KT_LETTER"},
    {L"DIK_SEMICOLON", L";", L';', L':', 0, L"KT_SONDER"},
    {L"DIK_APOSTROPHE", L"'", L'\'', L'"', 0, L"KT_SONDER"},
    {L"DIK_BACKSLASH", L"\\", L'\\', L'|', 0, L"KT_SONDER"},
    {L"DIK_OEM_102", L"OEM 102", L'\\', L'|', 0, L"KT_SONDER"},
    {L"DIK_Z", L"Z", L'z', L'Z', 0, L"KT_LETTER"},
    {L"DIK_X", L"X", L'x', L'X', 0, L"KT_LETTER"},
    {L"DIK_C", L"C", L'c', L'C', 0, L"KT_LETTER"},
    {L"DIK_V", L"V", L'v', L'V', 0, L"KT_LETTER"},
    {L"DIK_B", L"B", L'b', L'B', 0, L"KT_LETTER"},
    {L"DIK_N", L"N", L'n', L'N', 0, L"KT_LETTER"},
    {L"DIK_M", L"M", L'm', L'M', 0, L"KT_LETTER"},
    {L"DIK_COMMA", L",", L',', L'<', 0, L"KT_SONDER"},
    {L"DIK_PERIOD", L".", L'.', L'>', 0, L"KT_SONDER"},
    {L"DIK_SLASH", L"/", L'/', L'?', 0, L"KT_SONDER"},
    {L"DIK_SPACE", L"Space", L' ', L' ', L' ', L"KT_SONDER"},
    {L"DIK_DECIMAL", L"Num .", L'.', 0, 0, L"KT_SONDER"},
};

// Keys whose characters are the same in both layouts: German and English
// display names.
struct CommonKey {
  // There is no AltGr member: german() and english() fill in 0 for that level when they turn a row
  // into a Key. A key that needs an AltGr character, or whose characters differ between the
  // languages as with DIK_DECIMAL, therefore belongs in the typing tables.
  const wchar_t* dik;
  const wchar_t* german;
  const wchar_t* english;
  // For the keypad digits only this level is set: Num 7 types 7 alone and nothing with Shift. The
  // keypad operators repeat their character in the Shift column, so they type it either way.
  wchar_t plain;
  wchar_t shift;
  const wchar_t* type;
};

// A key goes either here or in the two typing tables, not in both, since each row becomes its own
// KEY node. A new row needs a name in both languages that the typing tables do not already use, or
// verify rejects the layout.
const std::vector<CommonKey> kCommon = {
    {L"DIK_ESCAPE", L"Esc", L"Esc", 0, 0, L"KT_STEUER"},
    {L"DIK_BACK", L"R\u00fccktaste", L"Backspace", 0, 0, L"KT_BACKSPACE"},
    {L"DIK_TAB", L"Tab", L"Tab", 0, 0, L"KT_STEUER"},
    {L"DIK_RETURN", L"Eingabe", L"Enter", 0, 0, L"KT_STEUER"},
    {L"DIK_LCONTROL", L"Strg links", L"Left Ctrl", 0, 0, L"KT_STEUER"},
    {L"DIK_LSHIFT", L"Umschalt links", L"Left Shift", 0, 0, L"KT_STEUER"},
    {L"DIK_RSHIFT", L"Umschalt rechts", L"Right Shift", 0, 0, L"KT_STEUER"},
    {L"DIK_MULTIPLY", L"Num *", L"Num *", L'*', L'*', L"KT_SONDER"},
    {L"DIK_LMENU", L"Alt", L"Left Alt", 0, 0, L"KT_STEUER"},
    {L"DIK_CAPITAL", L"Feststelltaste", L"Caps Lock", 0, 0, L"KT_STEUER"},
    {L"DIK_F1", L"F1", L"F1", 0, 0, L"KT_REST"},
    {L"DIK_F2", L"F2", L"F2", 0, 0, L"KT_REST"},
    {L"DIK_F3", L"F3", L"F3", 0, 0, L"KT_REST"},
    {L"DIK_F4", L"F4", L"F4", 0, 0, L"KT_REST"},
    {L"DIK_F5", L"F5", L"F5", 0, 0, L"KT_REST"},
    {L"DIK_F6", L"F6", L"F6", 0, 0, L"KT_REST"},
    {L"DIK_F7", L"F7", L"F7", 0, 0, L"KT_REST"},
    {L"DIK_F8", L"F8", L"F8", 0, 0, L"KT_REST"},
    {L"DIK_F9", L"F9", L"F9", 0, 0, L"KT_REST"},
    {L"DIK_F10", L"F10", L"F10", 0, 0, L"KT_REST"},
    {L"DIK_F11", L"F11", L"F11", 0, 0, L"KT_REST"},
    {L"DIK_F12", L"F12", L"F12", 0, 0, L"KT_REST"},
    {L"DIK_F13", L"F13", L"F13", 0, 0, L"KT_REST"},
    {L"DIK_F14", L"F14", L"F14", 0, 0, L"KT_REST"},
    {L"DIK_F15", L"F15", L"F15", 0, 0, L"KT_REST"},
    {L"DIK_NUMLOCK", L"Num", L"Num Lock", 0, 0, L"KT_REST"},
    {L"DIK_SCROLL", L"Rollen", L"Scroll Lock", 0, 0, L"KT_REST"},
    {L"DIK_NUMPAD7", L"Num 7", L"Num 7", L'7', 0, L"KT_NUMBER"},
    {L"DIK_NUMPAD8", L"Num 8", L"Num 8", L'8', 0, L"KT_NUMBER"},
    {L"DIK_NUMPAD9", L"Num 9", L"Num 9", L'9', 0, L"KT_NUMBER"},
    {L"DIK_SUBTRACT", L"Num -", L"Num -", L'-', L'-', L"KT_SONDER"},
    {L"DIK_NUMPAD4", L"Num 4", L"Num 4", L'4', 0, L"KT_NUMBER"},
    {L"DIK_NUMPAD5", L"Num 5", L"Num 5", L'5', 0, L"KT_NUMBER"},
    {L"DIK_NUMPAD6", L"Num 6", L"Num 6", L'6', 0, L"KT_NUMBER"},
    {L"DIK_ADD", L"Num +", L"Num +", L'+', L'+', L"KT_SONDER"},
    {L"DIK_NUMPAD1", L"Num 1", L"Num 1", L'1', 0, L"KT_NUMBER"},
    {L"DIK_NUMPAD2", L"Num 2", L"Num 2", L'2', 0, L"KT_NUMBER"},
    {L"DIK_NUMPAD3", L"Num 3", L"Num 3", L'3', 0, L"KT_NUMBER"},
    {L"DIK_NUMPAD0", L"Num 0", L"Num 0", L'0', 0, L"KT_NUMBER"},
    {L"DIK_KANA", L"Kana", L"Kana", 0, 0, L"KT_REST"},
    {L"DIK_ABNT_C1", L"ABNT C1", L"ABNT C1", 0, 0, L"KT_REST"},
    {L"DIK_CONVERT", L"Umwandeln", L"Convert", 0, 0, L"KT_REST"},
    {L"DIK_NOCONVERT", L"Nicht umwandeln", L"No Convert", 0, 0, L"KT_REST"},
    {L"DIK_YEN", L"Yen", L"Yen", 0, 0, L"KT_REST"},
    {L"DIK_ABNT_C2", L"ABNT C2", L"ABNT C2", 0, 0, L"KT_REST"},
    {L"DIK_NUMPADEQUALS", L"Num =", L"Num =", L'=', L'=', L"KT_SONDER"},
    {L"DIK_PREVTRACK", L"Vorheriger Titel", L"Previous Track", 0, 0, L"KT_REST"},
    {L"DIK_NEXTTRACK", L"N\u00e4chster Titel", L"Next Track", 0, 0, L"KT_REST"},
    {L"DIK_NUMPADENTER", L"Num Eingabe", L"Num Enter", 0, 0, L"KT_STEUER"},
    {L"DIK_RCONTROL", L"Strg rechts", L"Right Ctrl", 0, 0, L"KT_STEUER"},
    {L"DIK_MUTE", L"Stumm", L"Mute", 0, 0, L"KT_REST"},
    {L"DIK_CALCULATOR", L"Rechner", L"Calculator", 0, 0, L"KT_REST"},
    {L"DIK_PLAYPAUSE", L"Wiedergabe/Pause", L"Play/Pause", 0, 0, L"KT_REST"},
    {L"DIK_MEDIASTOP", L"Wiedergabe stoppen", L"Media Stop", 0, 0, L"KT_REST"},
    {L"DIK_VOLUMEDOWN", L"Leiser", L"Volume Down", 0, 0, L"KT_REST"},
    {L"DIK_VOLUMEUP", L"Lauter", L"Volume Up", 0, 0, L"KT_REST"},
    {L"DIK_WEBHOME", L"Startseite", L"Web Home", 0, 0, L"KT_REST"},
    {L"DIK_NUMPADCOMMA", L"Num Komma", L"Num Comma", L',', L',', L"KT_SONDER"},
    {L"DIK_DIVIDE", L"Num /", L"Num /", L'/', L'/', L"KT_SONDER"},
    {L"DIK_SYSRQ", L"Druck", L"Print Screen", 0, 0, L"KT_REST"},
    {L"DIK_RMENU", L"Alt Gr", L"Right Alt", 0, 0, L"KT_STEUER"},
    {L"DIK_PAUSE", L"Pause", L"Pause", 0, 0, L"KT_REST"},
    {L"DIK_HOME", L"Pos 1", L"Home", 0, 0, L"KT_STEUER"},
    {L"DIK_UP", L"Pfeil hoch", L"Up", 0, 0, L"KT_STEUER"},
    {L"DIK_PRIOR", L"Bild auf", L"Page Up", 0, 0, L"KT_STEUER"},
    {L"DIK_LEFT", L"Pfeil links", L"Left", 0, 0, L"KT_STEUER"},
    {L"DIK_RIGHT", L"Pfeil rechts", L"Right", 0, 0, L"KT_STEUER"},
    {L"DIK_END", L"Ende", L"End", 0, 0, L"KT_STEUER"},
    {L"DIK_DOWN", L"Pfeil runter", L"Down", 0, 0, L"KT_STEUER"},
    {L"DIK_NEXT", L"Bild ab", L"Page Down", 0, 0, L"KT_STEUER"},
    {L"DIK_INSERT", L"Einfg", L"Insert", 0, 0, L"KT_STEUER"},
    {L"DIK_DELETE", L"Entf", L"Delete", 0, 0, L"KT_DEL"},
    {L"DIK_LWIN", L"Windows links", L"Left Windows", 0, 0, L"KT_REST"},
    {L"DIK_RWIN", L"Windows rechts", L"Right Windows", 0, 0, L"KT_REST"},
    {L"DIK_APPS", L"Men\u00fc", L"Menu", 0, 0, L"KT_REST"},
    {L"DIK_POWER", L"Ein/Aus", L"Power", 0, 0, L"KT_REST"},
    {L"DIK_SLEEP", L"Ruhezustand", L"Sleep", 0, 0, L"KT_REST"},
    {L"DIK_WAKE", L"Aufwecken", L"Wake", 0, 0, L"KT_REST"},
    {L"DIK_WEBSEARCH", L"Suche", L"Web Search", 0, 0, L"KT_REST"},
    {L"DIK_WEBFAVORITES", L"Favoriten", L"Favorites", 0, 0, L"KT_REST"},
    {L"DIK_WEBREFRESH", L"Aktualisieren", L"Web Refresh", 0, 0, L"KT_REST"},
    {L"DIK_WEBSTOP", L"Web stoppen", L"Web Stop", 0, 0, L"KT_REST"},
    {L"DIK_WEBFORWARD", L"Vorw\u00e4rts", L"Web Forward", 0, 0, L"KT_REST"},
    {L"DIK_WEBBACK", L"Zur\u00fcck", L"Web Back", 0, 0, L"KT_REST"},
    {L"DIK_MYCOMPUTER", L"Arbeitsplatz", L"My Computer", 0, 0, L"KT_REST"},
    {L"DIK_MAIL", L"E-Mail", L"Mail", 0, 0, L"KT_REST"},
    {L"DIK_MEDIASELECT", L"Medien", L"Media Select", 0, 0, L"KT_REST"},
};

// The position is the axis index that the layout's getters take, so the order matters. The names
// come in groups of three, negative direction, positive direction and whole axis: index 0 is X-, 1
// is X+, 2 is X, and the X2 group starts at 9. The same strings serve as AXIS_NAME in the file and
// as the tail of the generated display names.
const wchar_t* const kAxisNames[Trov::TastaturLayout::kAxes] = {L"X-", L"X+",  L"X",   L"Y-",  L"Y+", L"Y",   L"Z-",
                                                                L"Z+", L"Z",   L"X2-", L"X2+", L"X2", L"Y2-", L"Y2+",
                                                                L"Y2", L"Z2-", L"Z2+", L"Z2",  L"W-", L"W+",  L"W"};

// In the order plain, Shift, AltGr. layoutNode's characters array and the modifiers and expected
// arrays in verify use the same index, so all of them must change together.
const wchar_t* const kColumns[3] = {L"CHAR_NORMAL", L"CHAR_SHIFT", L"CHAR_ALTGR"};

// Indexed by the number that getKeyType returns, so the order here has to follow the loader's
// numbering. If it does not, verify reports a wrong type for a key even though the text itself is
// right.
const wchar_t* const kKeyTypes[] = {L"KT_LETTER", L"KT_NUMBER",    L"KT_SONDER", L"KT_STEUER",
                                    L"KT_REST",   L"KT_BACKSPACE", L"KT_DEL"};

// Everything that differs between two layouts, already merged: keys holds the typing rows first
// and then the common rows in this language. layoutNode writes the file from it and verify checks
// the loaded result against it, so both work from the same data.
struct Language {
  std::vector<Key> keys;
  // Indexed from 0, while the numbers in the generated names count from 1.
  std::vector<std::wstring> mouseButtons;  // 8
  std::vector<std::wstring> mouseAxes;     // 21
  // Ends in a space, because the number or axis name is appended directly. Button index 0 becomes
  // "Knopf 1" in German and "Button 1" in English.
  std::wstring joystickButton;             // followed by the number from 1
  std::wstring joystickAxis;               // followed by the axis name
};

Language german() {
  Language l;
  l.keys = kGermanTyping;
  // The 0 is the AltGr character, which common keys do not have.
  for (const CommonKey& k : kCommon) l.keys.push_back({k.dik, k.german, k.plain, k.shift, 0, k.type});
  l.mouseButtons = {L"Linke Maustaste", L"Rechte Maustaste", L"Mittlere Maustaste"};
  // Three names are already in the list, so this adds five more to make eight. Number 4 lands at
  // index 3 and is written to the file as MB_3.
  for (int b = 4; b <= 8; ++b) l.mouseButtons.push_back(L"Maustaste " + std::to_wstring(b));
  // These nine names cover axis indices 0 to 8 in the order of kAxisNames. Negative Y is therefore
  // up, positive Y is down, and the Z group is the wheel, with negative Z as backwards.
  l.mouseAxes = {L"Maus links", L"Maus rechts",         L"Maus X",      L"Maus hoch", L"Maus runter",
                 L"Maus Y",     L"Mausrad zur\u00fcck", L"Mausrad vor", L"Mausrad"};
  // Starts at 9, right after the nine names above, and takes the rest from kAxisNames: index 9
  // becomes "Maus X2-". Adding or removing a name above means changing this start as well,
  // otherwise the names shift against their axes.
  for (int a = 9; a < Trov::TastaturLayout::kAxes; ++a) l.mouseAxes.push_back(std::wstring(L"Maus ") + kAxisNames[a]);
  l.joystickButton = L"Knopf ";
  l.joystickAxis = L"Achse ";
  return l;
}

// Same build as german(), with the same list lengths and order. Only the typing table, the chosen
// name column and the wording differ.
Language english() {
  Language l;
  l.keys = kEnglishTyping;
  for (const CommonKey& k : kCommon) l.keys.push_back({k.dik, k.english, k.plain, k.shift, 0, k.type});
  l.mouseButtons = {L"Left Mouse Button", L"Right Mouse Button", L"Middle Mouse Button"};
  for (int b = 4; b <= 8; ++b) l.mouseButtons.push_back(L"Mouse Button " + std::to_wstring(b));
  l.mouseAxes = {L"Mouse Left", L"Mouse Right", L"Mouse X",       L"Mouse Up", L"Mouse Down",
                 L"Mouse Y",    L"Wheel Back",  L"Wheel Forward", L"Wheel"};
  // As in german(), the start of 9 has to match the number of names listed above.
  for (int a = 9; a < Trov::TastaturLayout::kAxes; ++a) l.mouseAxes.push_back(std::wstring(L"Mouse ") + kAxisNames[a]);
  l.joystickButton = L"Button ";
  l.joystickAxis = L"Axis ";
  return l;
}

// Sets a value as an attribute, or, when an attribute cannot hold it, as a
// child node with one unnamed value (which the loader prefers).
void putValue(XMLNode& node, const wchar_t* name, const std::wstring& value) {
  // The encoder is called only for its verdict. Its returned text is dropped, and the attribute
  // below is given the original value.
  bool lossy = false;
  XMLAttribute::encodeAttributeValue(value, &lossy);
  if (!lossy) {
    node.addAttribute(new XMLAttribute(name, value));
    return;
  }
  // The value goes in as a property of a child that carries the attribute's name, so the loader
  // can still find it by that name.
  auto* child = new XMLNode(name);
  child->addProperty(new XMLProperty(value));
  node.addChild(child);
}

// Builds the nodes for mouse and controller names. It writes plain attributes without putValue's
// fallback, so a new name here must be one an attribute can hold; verify would report a name that
// came back changed.
XMLNode* entry(const wchar_t* kind, const wchar_t* nameKey, const std::wstring& name, const std::wstring& text) {
  auto* node = new XMLNode(kind);
  node->addAttribute(new XMLAttribute(nameKey, name));
  node->addAttribute(new XMLAttribute(L"STRING", text));
  return node;
}

// Turns one Language into the node tree of one layout. The mouse lists are indexed without a
// bounds check, so they must hold at least kMouseButtons and kAxes entries, which german() and
// english() have to provide. The nodes are created with new and handed to their parents; nothing
// here deletes them afterwards.
XMLNode* layoutNode(const Language& l) {
  auto* layout = new XMLNode(L"TASTATUR_LAYOUT");
  for (int b = 0; b < Trov::TastaturLayout::kMouseButtons; ++b)
    layout->addChild(entry(L"MOUSE_BUTTON", L"BUTTON_NAME", L"MB_" + std::to_wstring(b), l.mouseButtons[b]));
  for (int a = 0; a < Trov::TastaturLayout::kAxes; ++a)
    layout->addChild(entry(L"MOUSE_AXIS", L"AXIS_NAME", kAxisNames[a], l.mouseAxes[a]));
  // The identifier counts from 0 and the display name from 1: JOY_0 is shown as "Button 1" in the
  // English layout.
  for (int b = 0; b < Trov::TastaturLayout::kJoystickButtons; ++b)
    layout->addChild(
        entry(L"JOY_BUTTON", L"BUTTON_NAME", L"JOY_" + std::to_wstring(b), l.joystickButton + std::to_wstring(b + 1)));
  for (int a = 0; a < Trov::TastaturLayout::kAxes; ++a)
    layout->addChild(entry(L"JOY_AXIS", L"AXIS_NAME", kAxisNames[a], l.joystickAxis + kAxisNames[a]));
  for (const Key& k : l.keys) {
    auto* key = new XMLNode(L"KEY");
    key->addAttribute(new XMLAttribute(L"KEY_NAME", k.dik));
    // Names go through putValue because some are punctuation, such as the German "<" key or the
    // English backslash key.
    putValue(*key, L"STRING", k.name);
    const wchar_t characters[3] = {k.plain, k.shift, k.altGr};
    // German DIK_7 gives three values, 7, / and {, while German DIK_1 gives only 1 and !, because
    // its AltGr character is 0 and its column is left out.
    for (int c = 0; c < 3; ++c) {
      // The parentheses pick the constructor that repeats a character once, giving a string of
      // length one.
      if (characters[c] != 0) putValue(*key, kColumns[c], std::wstring(1, characters[c]));
    }
    key->addAttribute(new XMLAttribute(L"KEY_TYPE", k.type));
    layout->addChild(key);
  }
  return layout;
}

// Reads the text back through the loader and compares; false (reported)
// on the first difference.
bool verify(const std::wstring& text, const std::vector<Language>& languages) {
  // The whole check works on a fresh tree and a fresh manager, so it sees only what the text
  // carries and nothing from the tree that main built.
  XMLNode root;
  Trov::TastaturLayoutManager manager;
  // The order counts: the text is parsed first, then loaded as layouts, and only then is the
  // number of layouts compared. That last test is what allows the loop below to index getLayouts()
  // by language.
  if (!root.load(text, 1) || !manager.load(root) || manager.getLayouts().size() != languages.size()) {
    std::cerr << "make_layouts: the text does not load\n";
    return false;
  }
  // Returns false each time, so a failed comparison can report and leave in one statement. The
  // message is converted to UTF-8 because std::cerr takes narrow text, and key names contain
  // umlauts and symbols.
  auto fail = [](const std::wstring& what) {
    std::cerr << "make_layouts: " << win32::wideToUtf8(what) << "\n";
    return false;
  };
  // Languages are matched by position, not by name, so this also confirms that the layouts came
  // back in the order they were written.
  for (std::size_t i = 0; i < languages.size(); ++i) {
    const Language& l = languages[i];
    const Trov::TastaturLayout& layout = *manager.getLayouts()[i];
    // Created anew for each language: "F1" may appear in both layouts, but not twice in one.
    std::map<std::wstring, std::wstring> names;
    for (const Key& k : l.keys) {
      BYTE code = 0;
      if (!dinput8::dikFromName(k.dik, code)) return fail(std::wstring(L"unknown key ") + k.dik);
      // emplace does not replace an existing entry and reports false for a repeat. This is why the
      // English DIK_OEM_102 is called "OEM 102": it types the same characters as the backslash key
      // but cannot share its name.
      if (!names.emplace(k.name, k.dik).second)
        return fail(std::wstring(L"display name \"") + k.name + L"\" used twice (" + k.dik + L")");
      if (layout.getKeyName(code) != k.name) return fail(std::wstring(L"name of ") + k.dik);
      // Turning the expected type into a std::wstring makes this a comparison of text; two plain
      // pointers would be compared by address.
      if (kKeyTypes[layout.getKeyType(code)] != std::wstring(k.type)) return fail(std::wstring(L"type of ") + k.dik);
      Trov::KeyState keys;
      // The key held down for each column. 0 stands for no modifier and is skipped below, so that
      // entry 0 of the state array is not marked as pressed. AltGr is tested with the right Alt
      // key alone.
      const unsigned char modifiers[3] = {0, DIK_LSHIFT, DIK_RMENU};
      const wchar_t expected[3] = {k.plain, k.shift, k.altGr};
      for (int c = 0; c < 3; ++c) {
        // The same state object serves all three columns, so it is cleared each time; otherwise
        // Shift would still be held when the AltGr column is tested.
        for (unsigned char& state : keys.keys) state = 0;
        // DirectInput marks a pressed key by the high bit of its state byte, which is 0x80.
        if (modifiers[c] != 0) keys.keys[modifiers[c]] = 0x80;
        // Starts at 0 so that a level without a character matches the 0 in the table when the call
        // stores nothing. The return value is not looked at; the character alone decides.
        wchar_t got = 0;
        layout.getCharacter(code, got, &keys);
        if (got != expected[c]) return fail(std::wstring(L"character of ") + k.dik + L" column " + kColumns[c]);
      }
    }
    // From here on the names are compared by index, which also catches a list in german() or
    // english() that is in the wrong order against the identifiers written by layoutNode.
    for (int b = 0; b < Trov::TastaturLayout::kMouseButtons; ++b)
      if (layout.getMouseButtonName(b) != l.mouseButtons[b]) return fail(L"mouse button " + std::to_wstring(b));
    for (int a = 0; a < Trov::TastaturLayout::kAxes; ++a) {
      if (layout.getMouseAxisName(a) != l.mouseAxes[a]) return fail(L"mouse axis " + std::to_wstring(a));
      if (layout.getJoystickAxisName(a) != l.joystickAxis + kAxisNames[a])
        return fail(L"controller axis " + std::to_wstring(a));
    }
    // Rebuilds the expected name with the same + 1 as layoutNode, so the two must be changed
    // together.
    for (int b = 0; b < Trov::TastaturLayout::kJoystickButtons; ++b)
      if (layout.getJoystickButtonName(b) != l.joystickButton + std::to_wstring(b + 1))
        return fail(L"controller button " + std::to_wstring(b));
  }
  // The comparison runs from the tables to the loaded layouts. It proves that each listed entry
  // arrived, but does not search the layouts for entries beyond those.
  return true;
}

}  // namespace

// Exit codes: 2 for a wrong number of arguments, 1 when the check or the write fails, 0 when the
// file has been written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_layouts <output file>\n";
    return 2;
  }
  // The loader writes a line per key; the tool's own output is enough.
  Trov::LogSilence quiet;

  // The order in this list is the order in the file and in the check. Another language is added
  // here, with a function that fills a Language as the two existing ones do.
  const std::vector<Language> languages = {german(), english()};
  XMLNode root(L"TASTATUR_LAYOUTS");
  for (const Language& l : languages) root.addChild(layoutNode(l));

  // The leading XML comment is part of the string given to verify, so the check covers exactly the
  // text that is written and also shows that the loader accepts the comment.
  const std::wstring text =
      L"<!-- Keyboard layouts of the demo: German (QWERTZ) first, the current one, then English (QWERTY).\n"
      L"     Written by tools/make_layouts: change the generator and run it again, not this file. -->\n" +
      root.toText() + L"\n";
  // Comes before the output path is touched, so a failed check leaves an existing layout file as
  // it was.
  if (!verify(text, languages)) return 1;

  // FF FE is the byte-order mark for little-endian UTF-16. It has to be in the buffer first,
  // because appendUtf16le adds the text behind what is already there.
  std::string bytes("\xFF\xFE", 2);
  win32::appendUtf16le(bytes, text);
  const std::wstring output = win32::utf8ToWide(argv[1]);
  // The size is in bytes, mark included, not in characters: the buffer is a byte string by this
  // point.
  if (!win32::writeWholeFileAtomic(output, bytes.data(), bytes.size())) {
    std::cerr << "make_layouts: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
