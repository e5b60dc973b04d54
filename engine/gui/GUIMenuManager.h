// GUIMenuManager: the process-wide owner of the menus.
//
// Constructed on first use by the game, so it is destroyed at process exit
// before the engine object. Reports every change of the active menu through
// menuChangedSignal (old menu, new menu). Loading and switching menus come
// with the GUI; until then there is no menu and the signal never fires.
#pragma once

#include "platform/sigslot/sigslot.h"

namespace Trov {

class GUIMenu;

class GUIMenuManager : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  static GUIMenuManager* getInstance();
  ~GUIMenuManager() override;
  GUIMenuManager(const GUIMenuManager&) = delete;
  GUIMenuManager& operator=(const GUIMenuManager&) = delete;

  sigslot::signal2<GUIMenu*, GUIMenu*> menuChangedSignal;

  // The active menu, or null.
  GUIMenu* getActiveMenu() const { return m_activeMenu; }

 private:
  GUIMenuManager();

  GUIMenu* m_activeMenu = nullptr;
};

}  // namespace Trov
