// Keyboard layouts: what keys, mouse buttons and controller inputs are called
// and which characters the keys type.
//
// A TastaturLayout holds, per DIK_ code, three characters (plain, Shift,
// AltGr; 0 for none), a display string and a key type, and display strings
// for the mouse buttons and axes and the controller buttons and axes. The
// TastaturLayoutManager singleton reads every layout of "tastaturlayout.lay"
// and keeps the current one (null until a layout is loaded).
//
// File format (configuration text; the root's name is not checked):
//   <LAYOUTS ACTIVE_LAYOUT="id">              optional: the current layout
//     <TASTATUR_LAYOUT>                        one per layout, in file order
//       <KEY KEY_NAME="DIK_Q" STRING="Q" CHAR_NORMAL="q" CHAR_SHIFT="Q"
//            CHAR_ALTGR="@" KEY_TYPE="KT_LETTER"/>
//       <KEY KEY_NAME="DIK_2" ...><CHAR_SHIFT>"|"|"</CHAR_SHIFT></KEY>
//       <MOUSE_BUTTON BUTTON_NAME="MB_0" STRING="..."/>     MB_0 .. MB_7
//       <MOUSE_AXIS AXIS_NAME="X-" STRING="..."/>           X- X+ X Y- ... W
//       <JOY_BUTTON BUTTON_NAME="JOY_0" STRING="..."/>      JOY_0 .. JOY_63
//       <JOY_AXIS AXIS_NAME="Z+" STRING="..."/>
//     </TASTATUR_LAYOUT>
//   </LAYOUTS>
// KEY children CHAR_NORMAL, CHAR_SHIFT, CHAR_ALTGR and STRING (each with one
// unnamed value) win over the attributes of the same name; they carry
// characters an attribute cannot hold (a double quote, ">"). A layout is
// named by its object id, so ACTIVE_LAYOUT only matches that number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class KeyState;
class XMLNode;

// What a key does in text fields: the first three insert their character,
// the last two edit.
enum KEY_TYPE : std::int32_t {
  KT_LETTER = 0,
  KT_NUMBER = 1,
  KT_SONDER = 2,
  KT_STEUER = 3,
  KT_REST = 4,
  KT_BACKSPACE = 5,
  KT_DEL = 6,
};

class TastaturLayout : public NamedObject {
 public:
  static constexpr int kKeys = 256;
  static constexpr int kMouseButtons = 8;
  static constexpr int kAxes = 21;
  static constexpr int kJoystickButtons = 64;

  // Character columns.
  static constexpr int kPlain = 0;
  static constexpr int kShift = 1;
  static constexpr int kAltGr = 2;

  // Named by its id in decimal; no characters, empty strings, every key
  // KT_REST.
  TastaturLayout();

  // Fills the layout from a TASTATUR_LAYOUT node: first the MOUSE_AXIS, then
  // the JOY_AXIS, JOY_BUTTON, MOUSE_BUTTON and last the KEY entries, each
  // kind in file order; a later entry for the same code overwrites an
  // earlier one. Attributes that are missing leave what is there. A name
  // that is missing or unknown (KEY_NAME, BUTTON_NAME, AXIS_NAME) gives code
  // 0, and an unknown KEY_TYPE leaves the type; both are logged. A character
  // is the first one of its text (none for an empty text, or, logged, for
  // one that needs more than 16 bits). Each KEY entry writes
  // "<KEY_NAME> <code>" to the main log (priority 75, info).
  void load(const XMLNode& node);

  // The key's KEY_TYPE value.
  std::int32_t getKeyType(const unsigned char& key) const { return m_keyTypes[key]; }
  // Without key states the plain character; with them the Shift character
  // while left or right Shift is down, else the AltGr character while the
  // right Alt key is down, else the plain one (keys read even while the
  // in-game console is open). False, output untouched, when that character
  // is 0.
  bool getCharacter(const unsigned char& key, wchar_t& character, const KeyState* keyStates) const;
  // The lowest code whose display string equals the text exactly; false
  // (code untouched) when none does.
  bool findKey(const std::wstring& name, unsigned char& key) const;
  std::wstring getKeyName(const unsigned char& key) const { return m_keyStrings[key]; }
  // Display strings; empty outside the tables.
  std::wstring getMouseButtonName(int button) const;
  std::wstring getMouseAxisName(int axis) const;
  std::wstring getJoystickButtonName(int button) const;
  std::wstring getJoystickAxisName(int axis) const;
  // The controller's product name (when names are wanted and the index is a
  // position in the input interface's controller list) or "Joy " and the
  // index, then a blank and the button's / axis's string.
  std::wstring formatJoystickButton(int controller, int button, bool number) const;
  std::wstring formatJoystickAxis(int controller, int axis, bool number) const;

  // Filling a layout (the loader's work). Out-of-range indices are ignored.
  void setCharacters(const unsigned char& key, std::uint16_t plain, std::uint16_t shift, std::uint16_t altGr);
  // One column (kPlain, kShift, kAltGr); other columns are ignored.
  void setCharacter(const unsigned char& key, int column, std::uint16_t character);
  void setKeyString(const unsigned char& key, const std::wstring& text) { m_keyStrings[key] = text; }
  void setKeyType(const unsigned char& key, std::int32_t type) { m_keyTypes[key] = type; }
  void setMouseButtonName(int button, const std::wstring& text);
  void setMouseAxisName(int axis, const std::wstring& text);
  void setJoystickButtonName(int button, const std::wstring& text);
  void setJoystickAxisName(int axis, const std::wstring& text);

 private:
  std::wstring controllerPrefix(int controller, bool number) const;

  std::uint16_t m_characters[kKeys][3];  // plain, Shift, AltGr
  std::wstring m_keyStrings[kKeys];
  std::int32_t m_keyTypes[kKeys];
  std::wstring m_mouseButtonStrings[kMouseButtons];
  std::wstring m_mouseAxisStrings[kAxes];
  std::wstring m_joystickButtonStrings[kJoystickButtons];
  std::wstring m_joystickAxisStrings[kAxes];
};

class TastaturLayoutManager : public sigslot::has_slots<> {
 public:
  // Constructed on the first call, destroyed at exit.
  static TastaturLayoutManager* getInstance();

  TastaturLayoutManager() = default;
  // Releases every layout and clears the current one.
  ~TastaturLayoutManager() override;
  TastaturLayoutManager(const TastaturLayoutManager&) = delete;
  TastaturLayoutManager& operator=(const TastaturLayoutManager&) = delete;

  // Reads "tastaturlayout.lay" (or another data file) through the search
  // order "DEFAULT" and hands the tree to load. A file that cannot be read
  // is logged and gives no layouts; false then and when load gives none.
  bool loadFile(const std::wstring& fileName);
  // Appends a layout for every TASTATUR_LAYOUT child, in order; the first of
  // them becomes current right after it is appended (layoutChangedSignal with
  // old and new). Then a root attribute ACTIVE_LAYOUT that names a layout
  // makes that one current (the signal again). False, logged, when the node
  // has no TASTATUR_LAYOUT child: nothing changes then.
  bool load(const XMLNode& node);

  // The current layout; null until a layout is loaded.
  TastaturLayout* getCurrentLayout() const { return m_current; }
  // The last layout whose name equals the text; null when none.
  TastaturLayout* findLayout(const std::wstring& name) const;
  const std::vector<TastaturLayout*>& getLayouts() const { return m_layouts; }

  // Appends a layout, taking over the caller's reference. The first layout
  // becomes the current one (layoutChangedSignal with old and new).
  void addLayout(TastaturLayout* layout);
  // Makes a layout of the list current and emits layoutChangedSignal; false
  // (nothing changes) for a layout that is not in the list.
  bool setCurrentLayout(TastaturLayout* layout);
  // Releases every layout; the current one becomes null.
  void clear();

  sigslot::signal2<TastaturLayout*, TastaturLayout*> layoutChangedSignal;  // old, new

 private:
  std::vector<TastaturLayout*> m_layouts;  // one reference each
  TastaturLayout* m_current = nullptr;
};

}  // namespace Trov
