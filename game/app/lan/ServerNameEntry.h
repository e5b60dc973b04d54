// ServerNameEntry: the host's server name typed on the host's menu, a part
// of the game (Tolvo).
//
// One object exists from the game's construction to its teardown. It is on
// while the host's menu ("MULTIPLAYER_HOST_CREATE_MENU") is the last menu shown: its
// listener of the menu changes (the first row of the MenuChangeOrder) turns it on there (and proposes
// the player's profile name with the server suffix as the name) and off on
// every other menu. While on it takes every typed key (TypedKeyOrder.h, the
// row after a new profile's name and before the chat): an editing key edits
// the label of the button "MPH_ServerNameButton" (at most 32 characters),
// any other key does nothing; with the button missing the key does nothing.
// The lobby reads the name from that button when the host opens the game.
//
// Uses the links' GUI, profiles, menu changes and typed keys (null menu
// changes: never on; null typed keys: takes no keys). Main thread only.
#pragma once

#include <string>

#include "game/app/base/EngineLinks.h"
#include "game/app/base/ListenerOrder.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class GUIMenu;
class GUISystem;
class KeyState;
class TastaturLayout;
}  // namespace Trov

class ServerNameEntry {
 public:
  explicit ServerNameEntry(const EngineLinks& links);
  explicit ServerNameEntry(const EngineLinks&& links) = delete;
  ServerNameEntry(const ServerNameEntry&) = delete;
  ServerNameEntry& operator=(const ServerNameEntry&) = delete;

  // The host's screen: the server name proposed from the player's name
  // (nothing without one).
  static void proposeServerName(Trov::GUISystem& gui, const std::wstring& playerName);

  // A menu became the active one (its listener of the menu changes).
  void onMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu);
  // A typed key: true when the entry is on (it took the key).
  bool keyTyped(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout);
  bool isOn() const { return m_on; }

 private:
  const EngineLinks& m_links;
  bool m_on = false;
  ListenerRegistration m_typedKeys;
  ListenerRegistration m_menuChanges;
};
