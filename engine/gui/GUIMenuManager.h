// GUIMenuManager: the process-wide owner of the menus.
//
// Constructed on first use by the game, so it is destroyed at process exit
// before the engine object. Holds the menus of the current level, loads
// them from GUIMENU files, keeps the active menu and reports every change of
// it through menuChangedSignal (old menu, new menu).
//
// A GUIMENU file:
//   <GUIMENUS ACTIVE_MENU="HAUPTMENU">
//     <GUIMENU NAME="HAUPTMENU"> ... </GUIMENU>
//     <GUIMENU NAME="BEENDENMENU"> ... </GUIMENU>
//   </GUIMENUS>
// (GUIMenu.h and docs/gui.md describe a GUIMENU.) The windows the menus name
// must be in the GUI system first. After the level's last menu file,
// resolveLinks connects the links to their destinations.
//
// Each game tick, after the GUI system's update, update commits every menu's
// wanted active flag: a menu shown in this tick starts reacting in the next.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sigslot/sigslot.h"

namespace Trov {

class GUIMenu;
class XMLNode;

// A menu name looked up on every update: the manager finds the menu once
// and again only after its list changed (a load, a clear). Bound to no
// manager; main thread only.
class MenuRef {
 public:
  explicit MenuRef(std::wstring name) : m_name(std::move(name)) {}
  const std::wstring& getName() const { return m_name; }

 private:
  friend class GUIMenuManager;
  std::wstring m_name;
  std::uint64_t m_stamp = 0;  // the list it was found in; 0: not yet
  GUIMenu* m_menu = nullptr;
};

class GUIMenuManager : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  static GUIMenuManager* getInstance();
  ~GUIMenuManager() override;
  GUIMenuManager(const GUIMenuManager&) = delete;
  GUIMenuManager& operator=(const GUIMenuManager&) = delete;

  sigslot::signal2<GUIMenu*, GUIMenu*> menuChangedSignal;

  // Appends a menu per GUIMENU child (menus of earlier loads stay); then
  // shows the menu ACTIVE_MENU names, when there is one. False when the node
  // has no GUIMENU child.
  bool load(const XMLNode& node);
  // Reads a GUIMENU file through the data-file search order and loads it;
  // false (and a log line) when it cannot be read or holds no menu.
  bool loadFile(const std::wstring& fileName);
  // Releases every menu; no active menu afterwards (nothing is announced).
  void clear();
  // Every menu's links look up their destinations.
  void resolveLinks();
  // The first menu of exactly that name, or null.
  GUIMenu* findMenu(const std::wstring& name) const;
  // The same through a reference: no search while the list stands.
  GUIMenu* findMenu(MenuRef& ref) const;
  // hideOthers: every other menu hides (speed 1, wanted). Then the menu
  // (null allowed) becomes the active one and the change is announced. The
  // menu itself is not shown.
  void setActiveMenu(GUIMenu* menu, bool hideOthers);
  // The active menu, or null.
  GUIMenu* getActiveMenu() const { return m_activeMenu; }
  const std::vector<GUIMenu*>& getMenus() const { return m_menus; }
  // Every menu's active flag takes its wanted value (nothing to do while no
  // menu was shown or hidden with its wanted state since).
  void update(double dt);
  // A menu's wanted state was set (GUIMenu::show and hide tell it).
  void noteWantedChange() { m_commitPending = true; }
  // The active menu becomes that one, nothing announced (GUIMenu::show
  // announces it itself).
  void setActiveMenuOnly(GUIMenu* menu) { m_activeMenu = menu; }

 private:
  GUIMenuManager();

  std::vector<GUIMenu*> m_menus;  // one reference each
  GUIMenu* m_activeMenu = nullptr;
  // Changes with the list (unique among managers): references search anew.
  std::uint64_t m_listStamp = 0;
  void listChanged();
  bool m_commitPending = true;
};

}  // namespace Trov
