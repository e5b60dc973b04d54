/*
 * Passes a menu change to the registered listeners, lowest row first.
 */
#include "game/app/base/MenuChangeOrder.h"

#include <utility>

ListenerRegistration MenuChangeOrder::add(Listener row, Changed changed) {
  return m_listeners.add(row, std::move(changed));
}

void MenuChangeOrder::menuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu) {
  m_listeners.forEach(false, [&](const Changed& changed) {
    // Calling an empty std::function throws, so one is skipped.
    if (changed) changed(oldMenu, newMenu);
    return true;
  });
}
