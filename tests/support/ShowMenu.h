// showMenuAlone: the menu becomes the only one shown, at once, as a link of
// the game switches to it. False (nothing changes) when no menu has the
// name. For tests that stand in for the game's switchToMenu.
#pragma once

#include <string>

#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"

namespace testsupport {

inline bool showMenuAlone(const std::wstring& name) {
  Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
  Trov::GUIMenu* menu = menus->findMenu(name);
  if (menu == nullptr) return false;
  for (Trov::GUIMenu* other : menus->getMenus())
    if (other != menu) other->hide(1.0, true);
  menu->show(1.0, true);
  return true;
}

}  // namespace testsupport
