// Keyboard layouts and their manager.
#include "engine/input/TastaturLayout.h"

#include <algorithm>
#include <cstring>

#include "engine/input/DeviceStates.h"
#include "engine/input/DirectInputInterface.h"

namespace Trov {

namespace {

constexpr unsigned char kLeftShift = DIK_LSHIFT;
constexpr unsigned char kRightShift = DIK_RSHIFT;
constexpr unsigned char kRightAlt = DIK_RMENU;

template <std::size_t N>
std::wstring entry(const std::wstring (&table)[N], int index) {
  if (index < 0 || index >= static_cast<int>(N)) return std::wstring();
  return table[index];
}

template <std::size_t N>
void setEntry(std::wstring (&table)[N], int index, const std::wstring& text) {
  if (index >= 0 && index < static_cast<int>(N)) table[index] = text;
}

}  // namespace

TastaturLayout::TastaturLayout() {
  std::memset(m_characters, 0, sizeof(m_characters));
  std::fill(std::begin(m_keyTypes), std::end(m_keyTypes), static_cast<std::int32_t>(KT_REST));
}

bool TastaturLayout::getCharacter(const unsigned char& key, wchar_t& character, const KeyState* keyStates) const {
  int column = 0;
  if (keyStates != nullptr) {
    const bool evenWithConsole = true;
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
std::wstring TastaturLayout::getJoystickButtonName(int button) const {
  return entry(m_joystickButtonStrings, button);
}
std::wstring TastaturLayout::getJoystickAxisName(int axis) const { return entry(m_joystickAxisStrings, axis); }

std::wstring TastaturLayout::controllerPrefix(int controller, bool number) const {
  if (!number && controller >= 0) {
    const std::vector<JoystickState>& joysticks = DirectInputInterface::getInstance()->getJoysticks();
    if (controller < static_cast<int>(joysticks.size())) return joysticks[static_cast<std::size_t>(controller)].name;
  }
  return L"Joy " + std::to_wstring(controller);
}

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

TastaturLayout* TastaturLayoutManager::findLayout(const std::wstring& name) const {
  for (auto it = m_layouts.rbegin(); it != m_layouts.rend(); ++it) {
    if ((*it)->getName() == name) return *it;
  }
  return nullptr;
}

void TastaturLayoutManager::addLayout(TastaturLayout* layout) {
  if (layout == nullptr) return;
  m_layouts.push_back(layout);
  if (m_layouts.size() == 1) setCurrentLayout(layout);
}

bool TastaturLayoutManager::setCurrentLayout(TastaturLayout* layout) {
  if (layout == nullptr || std::find(m_layouts.begin(), m_layouts.end(), layout) == m_layouts.end()) return false;
  TastaturLayout* old = m_current;
  m_current = layout;
  layoutChangedSignal(old, layout);
  return true;
}

void TastaturLayoutManager::clear() {
  m_current = nullptr;
  std::vector<TastaturLayout*> layouts;
  layouts.swap(m_layouts);
  for (TastaturLayout* layout : layouts) layout->release();
}

}  // namespace Trov
