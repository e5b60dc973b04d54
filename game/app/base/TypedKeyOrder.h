// TypedKeyOrder: the text entries of the game that take typed keys, in one
// written order.
//
// The keyboard's repeat signal (a key pressed, and each of its repeats)
// reaches the game's slot (Tolvo::onKeyTyped), which finds the current
// keyboard layout and hands the key here. Each entry is a part that decides
// itself whether it is active; it adds itself under its row when it is made
// (add) and keeps the registration while it lives. The key goes to the
// entries in this order, and the first that takes it (its listener returns
// true) ends the round:
//
//   row           entry                                    active while
//   kProfileName  the new profile's name (ProfilesScreen)  a new profile is named
//   kServerName   the host's server name (ServerNameEntry) the host names its game
//   kChat         the LAN game's chat line (NetLobby)      the chat shows in an open
//                                                          LAN game
//
// The order decides where two are active at once (each part judges only its
// own entry): a profile being named takes the keys before the server name,
// the server name before the chat. A new entry gets a row of its own here.
//
// The game owns one object, from before its parts to after them, and hands it
// to them through the engine links (EngineLinks::typedKeys). Main thread only.
#pragma once

#include <functional>

#include "game/app/base/ListenerOrder.h"

namespace Trov {
class KeyState;
class TastaturLayout;
}  // namespace Trov

class TypedKeyOrder {
 public:
  enum class Entry { kProfileName = 0, kServerName = 1, kChat = 2 };
  // Returns true when the entry took the key (no later entry sees it).
  using Listener = std::function<bool(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout)>;

  [[nodiscard]] ListenerRegistration add(Entry entry, Listener listener);

  // Hands the key to the entries in their order until one takes it; returns
  // whether one did.
  bool keyTyped(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout);

  std::size_t size() const { return m_entries.size(); }

 private:
  ListenerOrder<Entry, Listener> m_entries;
};
