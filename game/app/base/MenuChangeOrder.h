// MenuChangeOrder: the game's listeners of the menu manager's changed signal
// (a menu became the active one), in one written order.
//
// The menu manager's signal reaches the game's slot (Tolvo::onMenuChanged),
// which hands each change here. A part that does something when a menu
// shows adds itself under its row when it is made (add) and keeps the
// registration while it lives; it decides itself which menus concern it.
// The change goes to every listener in this order:
//
//   row          listener                      does, on which menu
//   kServerName  ServerNameEntry               on (proposes the name) on the
//                                              host's menu, off on any other
//   kOptions     OptionsScreen                 the options: the applied
//                                              display mode on the slider
//   kLanLobby    NetLobby, while its LAN game  leaves it on the main and the
//                is open                       LAN menus; the track choice
//                                              ends a LAN car choice; the
//                                              chat's placeholder
//   kMenuFlow    the game (Tolvo)              opens a LAN game on the server
//                                              search, ends a championship's
//                                              car choice; the flow's state,
//                                              the pause menu's clock, the
//                                              credits, the modes back to
//                                              idle on the main menu
//   kMiniMap     MiniMap                       the race display: the map's
//                                              frame hidden when it is off
//   kProfiles    ProfilesScreen                the profiles: the list rebuilt
//   kControls    ControlsScreen                the controls: the bound keys
//                                              on the buttons
//
// Where the order matters: the lobby leaves its LAN game before the flow asks
// whether one runs (the pause menu holds the clock only outside one), and a
// lobby that is open has taken the server search's change before the game
// would open another one. The others keep the order the game has always
// called them in; a new listener gets a row of its own here.
//
// A listener is called for every change, also one to no menu (newMenu null).
// The game owns one object, from before its parts to after them, and hands
// it to them through the engine links (EngineLinks::menuChanges). Main thread
// only.
#pragma once

#include <cstddef>
#include <functional>

#include "game/app/base/ListenerOrder.h"

namespace Trov {
class GUIMenu;
}

class MenuChangeOrder {
 public:
  enum class Listener {
    kServerName = 0,
    kOptions = 1,
    kLanLobby = 2,
    kMenuFlow = 3,
    kMiniMap = 4,
    kProfiles = 5,
    kControls = 6,
  };
  using Changed = std::function<void(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu)>;

  [[nodiscard]] ListenerRegistration add(Listener row, Changed changed);

  // Hands the change to every listener in the order.
  void menuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu);

  std::size_t size() const { return m_listeners.size(); }

 private:
  ListenerOrder<Listener, Changed> m_listeners;
};
