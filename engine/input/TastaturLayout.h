// Keyboard layouts: what keys, mouse buttons and controller inputs are called
// and which characters the keys type.
//
// A TastaturLayout holds, per DIK_ code, three characters (plain, Shift,
// AltGr; 0 for none), a display string and a key type, and display strings
// for the mouse buttons and axes and the controller buttons and axes. The
// TastaturLayoutManager singleton keeps the layouts and the current one
// (null until a layout is added). Reading "tastaturlayout.lay" comes with
// the layout loader; until then layouts are filled through the setters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class KeyState;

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

  // Named by its id in decimal; no characters, empty strings, every key
  // KT_REST.
  TastaturLayout();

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

  // The current layout; null until a layout is added.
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
