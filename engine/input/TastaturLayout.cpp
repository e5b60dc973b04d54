// Keyboard layouts and their manager.
#include "engine/input/TastaturLayout.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/MainLog.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/DirectInputInterface.h"
#include "platform/dinput8/diknames.h"

namespace Trov {

namespace {

// The modifier keys getCharacter looks at: either Shift selects the second character column, right
// Alt (AltGr) the third.
constexpr unsigned char kLeftShift = DIK_LSHIFT;
constexpr unsigned char kRightShift = DIK_RSHIFT;
constexpr unsigned char kRightAlt = DIK_RMENU;

// The bound comes from the table's own type, so each table is checked against its real size. An
// index outside it, such as -1, gives an empty text.
template <std::size_t N>
std::wstring entry(const std::wstring (&table)[N], int index) {
  if (index < 0 || index >= static_cast<int>(N)) return std::wstring();
  return table[index];
}

// The counterpart of entry: an index outside the table is dropped silently.
template <std::size_t N>
void setEntry(std::wstring (&table)[N], int index, const std::wstring& text) {
  if (index >= 0 && index < static_cast<int>(N)) table[index] = text;
}

// Axis names by TrovAchse code, for mouse and controller axes alike.
constexpr const wchar_t* kAxisNames[TastaturLayout::kAxes] = {L"X-", L"X+",  L"X",   L"Y-",  L"Y+", L"Y",   L"Z-",
                                                              L"Z+", L"Z",   L"X2-", L"X2+", L"X2", L"Y2-", L"Y2+",
                                                              L"Y2", L"Z2-", L"Z2+", L"Z2",  L"W-", L"W+",  L"W"};

// KEY_TYPE names by value.
constexpr const wchar_t* kKeyTypeNames[] = {L"KT_LETTER", L"KT_NUMBER",    L"KT_SONDER", L"KT_STEUER",
                                            L"KT_REST",   L"KT_BACKSPACE", L"KT_DEL"};

// Attribute names of the character columns, by column.
constexpr const wchar_t* kColumnNames[3] = {L"CHAR_NORMAL", L"CHAR_SHIFT", L"CHAR_ALTGR"};

void warn(const std::wstring& text) {
  TROV_LOG(mainLog(), 80, LOG_TYPE_WARNING, L"TastaturLayout: " << text << std::endl);
}

// The text of an attribute; null when the node has none of that name.
const std::wstring* attributeText(const XMLNode& node, const wchar_t* name) {
  // The pointer leads into the node and is good only while the node keeps the attribute. Null (no
  // attribute) and an empty text are different answers: load leaves a value alone on null, but
  // overwrites it on an empty text.
  const XMLAttribute* attribute = node.getAttribute(name);
  return attribute != nullptr ? &attribute->getValue() : nullptr;
}

// The first unnamed value of the first child of that name; null when there
// is no such child or it has no value.
const std::wstring* childText(const XMLNode& node, const wchar_t* name) {
  const XMLNode* child = node.getChild(name);
  if (child == nullptr || child->getPropertyCount() < 1) return nullptr;
  return &child->getProperty(0)->getValue();
}

// An entry's name attribute in the words of the log: the text, or a note
// that it is missing.
std::wstring quoted(const std::wstring* text) { return text != nullptr ? L"\"" + *text + L"\"" : L"(missing)"; }

// The code of an axis name; 0, logged, for a missing or unknown one.
int axisCode(const XMLNode& entry) {
  const std::wstring* name = attributeText(entry, L"AXIS_NAME");
  if (name != nullptr) {
    // The position in kAxisNames is the code, so "Y-" gives 3. Whole names are compared because
    // some begin with another one, as "X2" does with "X".
    for (int code = 0; code < TastaturLayout::kAxes; ++code) {
      if (*name == kAxisNames[code]) return code;
    }
  }
  warn(entry.getName() + L" with AXIS_NAME " + quoted(name) + L" is no axis; it sets axis 0");
  return 0;
}

// The button of "<prefix><number>" with the number 0 .. count-1 in plain
// decimal ("JOY_7"; not "JOY_07", "JOY_+7" or "JOY_ 7"); 0, logged, for
// anything else.
int buttonNumber(const XMLNode& entry, const std::wstring& prefix, int count) {
  const std::wstring* name = attributeText(entry, L"BUTTON_NAME");
  // At least one digit must follow the prefix, which makes digits[0] valid below. At most nine may
  // follow: 999999999 still fits a 32-bit int, so std::stoi cannot throw.
  if (name != nullptr && name->size() > prefix.size() && name->size() <= prefix.size() + 9 &&
      name->compare(0, prefix.size(), prefix) == 0) {
    const std::wstring digits = name->substr(prefix.size());
    const bool plain = std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }) &&
                       (digits.size() == 1 || digits[0] != L'0');
    if (plain) {
      const int button = std::stoi(digits);
      // The digits can still name a button the table does not have; such a number takes the same
      // path as a malformed name.
      if (button < count) return button;
    }
  }
  warn(entry.getName() + L" with BUTTON_NAME " + quoted(name) + L" is no button; it sets button 0");
  return 0;
}

// The first character of a text as a 16-bit character: 0 for an empty text.
// A character that needs more than 16 bits (or a stray surrogate half) has
// no 16-bit form; it gives 0 too and is logged.
std::uint16_t firstCharacter(const std::wstring& text, const std::wstring& where) {
  if (text.empty()) return 0;
  const auto c = static_cast<std::uint32_t>(text[0]);
  // Where wchar_t has 32 bits, a large character shows up as a value above 0xFFFF. Where it has
  // 16, the text starts with a surrogate half instead. Both forms are refused here.
  if (c > 0xFFFFu || (c >= 0xD800u && c <= 0xDFFFu)) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring hex;
    // Leading zero digits are skipped, but at least four digits remain. For 0x1F600 the shift
    // stops at 16 and the text becomes 1F600; for 0xD83D it stops at 12 and gives D83D.
    int shift = 28;
    while (shift > 12 && (c >> shift) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) hex += kDigits[(c >> shift) & 0xFu];
    warn(where + L": character U+" + hex + L" has no 16-bit form; no character");
    return 0;
  }
  return static_cast<std::uint16_t>(c);
}

}  // namespace

// Character 0 means that the key types nothing in that column, so a new layout yields no
// characters until some are set. Keys without a KEY_TYPE stay KT_REST.
TastaturLayout::TastaturLayout() {
  std::memset(m_characters, 0, sizeof(m_characters));
  std::fill(std::begin(m_keyTypes), std::end(m_keyTypes), static_cast<std::int32_t>(KT_REST));
}

void TastaturLayout::load(const XMLNode& node) {
  const std::vector<XMLNode*>& entries = node.getChildren();
  // Walks the children once per kind, so entries are applied kind by kind and not in document
  // order. Within one kind document order holds, and a later entry for the same key, axis or
  // button overwrites the earlier one.
  auto each = [&entries](const wchar_t* kind, auto&& apply) {
    for (const XMLNode* entry : entries) {
      if (entry->getName() == kind) apply(*entry);
    }
  };
  each(L"MOUSE_AXIS", [this](const XMLNode& entry) {
    // The name is resolved before STRING is looked for, so a wrong AXIS_NAME is logged even when
    // the entry has no text to set.
    const int axis = axisCode(entry);
    if (const std::wstring* text = attributeText(entry, L"STRING")) setMouseAxisName(axis, *text);
  });
  each(L"JOY_AXIS", [this](const XMLNode& entry) {
    const int axis = axisCode(entry);
    if (const std::wstring* text = attributeText(entry, L"STRING")) setJoystickAxisName(axis, *text);
  });
  each(L"JOY_BUTTON", [this](const XMLNode& entry) {
    // Controller buttons and mouse buttons share one parser; only the prefix and the count differ.
    const int button = buttonNumber(entry, L"JOY_", kJoystickButtons);
    if (const std::wstring* text = attributeText(entry, L"STRING")) setJoystickButtonName(button, *text);
  });
  each(L"MOUSE_BUTTON", [this](const XMLNode& entry) {
    const int button = buttonNumber(entry, L"MB_", kMouseButtons);
    if (const std::wstring* text = attributeText(entry, L"STRING")) setMouseButtonName(button, *text);
  });
  each(L"KEY", [this](const XMLNode& entry) {
    const std::wstring* name = attributeText(entry, L"KEY_NAME");
    BYTE code = 0;
    if (name == nullptr || !dinput8::dikFromName(*name, code)) {
      // Whatever the failed lookup left in the code is discarded. The entry is not skipped:
      // everything below is applied to code 0.
      code = 0;
      warn(L"KEY with KEY_NAME " + quoted(name) + L" names no key; it sets code 0");
    }
    const std::wstring keyName = name != nullptr ? *name : std::wstring();
    TROV_LOG(mainLog(), 75, LOG_TYPE_INFO, keyName << L' ' << static_cast<int>(code) << std::endl);
    const unsigned char key = code;
    const std::wstring where = L"KEY " + keyName;

    // Characters and the key string may be given as attributes or as child nodes. The attributes
    // are applied first and the children second, so a child wins: CHAR_SHIFT="A" together with a
    // CHAR_SHIFT child holding B gives B. A column given in neither form keeps its character,
    // while an empty attribute clears it to 0.
    for (int column = kPlain; column <= kAltGr; ++column) {
      if (const std::wstring* text = attributeText(entry, kColumnNames[column]))
        setCharacter(key, column, firstCharacter(*text, where));
    }
    if (const std::wstring* text = attributeText(entry, L"STRING")) setKeyString(key, *text);
    for (int column = kPlain; column <= kAltGr; ++column) {
      if (const std::wstring* text = childText(entry, kColumnNames[column]))
        setCharacter(key, column, firstCharacter(*text, where));
    }
    if (const std::wstring* text = childText(entry, L"STRING")) setKeyString(key, *text);

    if (const std::wstring* type = attributeText(entry, L"KEY_TYPE")) {
      const auto* found = std::find_if(std::begin(kKeyTypeNames), std::end(kKeyTypeNames),
                                       [type](const wchar_t* known) { return *type == known; });
      if (found != std::end(kKeyTypeNames)) {
        // The position in kKeyTypeNames is the stored value, KT_NUMBER being 1, so the order of
        // that table must match the KEY_TYPE values.
        setKeyType(key, static_cast<std::int32_t>(found - std::begin(kKeyTypeNames)));
      } else {
        warn(where + L": KEY_TYPE \"" + *type + L"\" is unknown; the type stays " + std::to_wstring(getKeyType(key)));
      }
    }
  });
}

// Picks one column from the modifiers held and reads the key's character there. Without key states
// the plain column is used. An empty column does not fall back to the plain one: a key with only a
// plain character gives false while Shift is held. On false the caller's character is left
// untouched.
bool TastaturLayout::getCharacter(const unsigned char& key, wchar_t& character, const KeyState* keyStates) const {
  int column = 0;
  if (keyStates != nullptr) {
    const bool evenWithConsole = true;
    // Shift is tested first, so Shift and AltGr held together give the Shift column.
    if (keyStates->isKeyDown(kLeftShift, evenWithConsole) || keyStates->isKeyDown(kRightShift, evenWithConsole)) {
      column = 1;
    } else if (keyStates->isKeyDown(kRightAlt, evenWithConsole)) {
      column = 2;
    }
  }
  const std::uint16_t chosen = m_characters[key][column];
  if (chosen == 0) return false;
  character = static_cast<wchar_t>(chosen);
  return true;
}

// Searches by the key's display string, not by its KEY_NAME. If several keys carry the same
// string, the lowest code is returned; if none does, key is left unchanged.
bool TastaturLayout::findKey(const std::wstring& name, unsigned char& key) const {
  for (int k = 0; k < kKeys; ++k) {
    if (m_keyStrings[k] == name) {
      key = static_cast<unsigned char>(k);
      return true;
    }
  }
  return false;
}

std::wstring TastaturLayout::getMouseButtonName(int button) const { return entry(m_mouseButtonStrings, button); }
std::wstring TastaturLayout::getMouseAxisName(int axis) const { return entry(m_mouseAxisStrings, axis); }
std::wstring TastaturLayout::getJoystickButtonName(int button) const { return entry(m_joystickButtonStrings, button); }
std::wstring TastaturLayout::getJoystickAxisName(int axis) const { return entry(m_joystickAxisStrings, axis); }

// Gives the controller's product name, or "Joy " and its position when the number is asked for or
// the position is not in the device list. A binding with controller -1 thus reads "Joy -1". The
// test for a negative position must come before the cast to an unsigned index.
std::wstring TastaturLayout::controllerPrefix(int controller, bool number) const {
  if (!number && controller >= 0) {
    const std::vector<JoystickState>& joysticks = DirectInputInterface::getInstance()->getJoysticks();
    if (controller < static_cast<int>(joysticks.size())) return joysticks[static_cast<std::size_t>(controller)].name;
  }
  return L"Joy " + std::to_wstring(controller);
}

// With controller 0 named Pad and button 3 labelled Fire the result is "Pad Fire", or "Joy 0 Fire"
// when number is true.
std::wstring TastaturLayout::formatJoystickButton(int controller, int button, bool number) const {
  return controllerPrefix(controller, number) + L" " + getJoystickButtonName(button);
}

std::wstring TastaturLayout::formatJoystickAxis(int controller, int axis, bool number) const {
  return controllerPrefix(controller, number) + L" " + getJoystickAxisName(axis);
}

void TastaturLayout::setCharacters(const unsigned char& key, std::uint16_t plain, std::uint16_t shift,
                                   std::uint16_t altGr) {
  m_characters[key][0] = plain;
  m_characters[key][1] = shift;
  m_characters[key][2] = altGr;
}

// Other columns are ignored. A character of 0 empties the column, and getCharacter then reports no
// character for it.
void TastaturLayout::setCharacter(const unsigned char& key, int column, std::uint16_t character) {
  if (column >= kPlain && column <= kAltGr) m_characters[key][column] = character;
}

void TastaturLayout::setMouseButtonName(int button, const std::wstring& text) {
  setEntry(m_mouseButtonStrings, button, text);
}
void TastaturLayout::setMouseAxisName(int axis, const std::wstring& text) { setEntry(m_mouseAxisStrings, axis, text); }
void TastaturLayout::setJoystickButtonName(int button, const std::wstring& text) {
  setEntry(m_joystickButtonStrings, button, text);
}
void TastaturLayout::setJoystickAxisName(int axis, const std::wstring& text) {
  setEntry(m_joystickAxisStrings, axis, text);
}

// ---------------------------------------------------------------- manager

TastaturLayoutManager* TastaturLayoutManager::getInstance() {
  static TastaturLayoutManager instance;
  return &instance;
}

TastaturLayoutManager::~TastaturLayoutManager() { clear(); }

bool TastaturLayoutManager::loadFile(const std::wstring& fileName) {
  XMLNode node;
  // Mode 0 makes the node read from a file name; Inputmanager::loadFile passes 1 together with
  // text it has already read.
  if (!node.load(fileName, 0)) {
    TROV_LOG(mainLog(), 100, LOG_TYPE_ERROR,
             L"TastaturLayoutManager: \"" << fileName << L"\" cannot be read; no keyboard layout" << std::endl);
    return false;
  }
  return load(node);
}

// Appends to the layouts already held and replaces none of them. The first layout of this node
// becomes current at once, and ACTIVE_LAYOUT may then choose another, so receivers of
// layoutChangedSignal can be called twice during one load.
bool TastaturLayoutManager::load(const XMLNode& node) {
  int added = 0;
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"TASTATUR_LAYOUT") continue;
    auto* layout = new TastaturLayout;
    layout->load(*child);
    // The list takes over the reference from new, which clear gives back. The layout must be
    // listed before setCurrentLayout is called, since that refuses unlisted ones.
    m_layouts.push_back(layout);
    if (++added == 1) setCurrentLayout(layout);
  }
  // A node without layouts changes nothing: earlier layouts and the current one stay.
  if (added == 0) {
    TROV_LOG(
        mainLog(), 100, LOG_TYPE_ERROR,
        L"TastaturLayoutManager: " << node.getName() << L" holds no TASTATUR_LAYOUT; no layout loaded" << std::endl);
    return false;
  }
  if (const XMLAttribute* active = node.getAttribute(L"ACTIVE_LAYOUT")) {
    // Looked up only after all children are listed, so the attribute can refer to any of them, and
    // to layouts from earlier loads too.
    if (TastaturLayout* layout = findLayout(active->getValue())) {
      setCurrentLayout(layout);
    } else {
      TROV_LOG(mainLog(), 80, LOG_TYPE_WARNING,
               L"TastaturLayoutManager: ACTIVE_LAYOUT \"" << active->getValue() << L"\" names no layout; layout "
                                                          << m_current->getName() << L" stays current" << std::endl);
    }
  }
  TROV_LOG(mainLog(), 50, LOG_TYPE_INFO,
           L"TastaturLayoutManager: " << added << L" layouts loaded, current " << m_current->getName() << std::endl);
  return true;
}

TastaturLayout* TastaturLayoutManager::findLayout(const std::wstring& name) const {
  // Runs from the newest to the oldest, so when two loads bring layouts of the same name, the one
  // loaded last is found.
  for (auto it = m_layouts.rbegin(); it != m_layouts.rend(); ++it) {
    if ((*it)->getName() == name) return *it;
  }
  return nullptr;
}

// Takes over the caller's reference instead of adding one, unlike Inputmanager::addInput.
// Duplicates are not checked: clear releases once per entry, so a layout added twice needs two
// references. The first layout in an empty list becomes current.
void TastaturLayoutManager::addLayout(TastaturLayout* layout) {
  if (layout == nullptr) return;
  m_layouts.push_back(layout);
  if (m_layouts.size() == 1) setCurrentLayout(layout);
}

// Only a listed layout can become current, because the list's reference is what keeps it alive.
bool TastaturLayoutManager::setCurrentLayout(TastaturLayout* layout) {
  if (layout == nullptr || std::find(m_layouts.begin(), m_layouts.end(), layout) == m_layouts.end()) return false;
  TastaturLayout* old = m_current;
  m_current = layout;
  // Sent after the switch, so a receiver that asks the manager already sees the new layout. The
  // old one is null at the first choice, and the signal is sent even if the same layout is chosen
  // again.
  layoutChangedSignal(old, layout);
  return true;
}

void TastaturLayoutManager::clear() {
  // The current pointer and the list are reset before the first release, so neither leads to a
  // destroyed layout. layoutChangedSignal is not sent, so a receiver that kept a layout pointer
  // learns nothing of this.
  m_current = nullptr;
  std::vector<TastaturLayout*> layouts;
  layouts.swap(m_layouts);
  for (TastaturLayout* layout : layouts) layout->release();
}

}  // namespace Trov
