// GUIMenu: a named set of GUI windows shown and hidden together.
//
// A menu plays the animation goal "AN" on its windows to show itself and
// "AUS" to hide itself, and holds links (GUIMenuLink) that switch to another
// menu, or click a window, when one of its windows is clicked, a key is
// pressed or a named input fires. Which window leads where is data: the
// GUIMENU files that GUIMenuManager loads.
//
// A GUIMENU node:
//   <GUIMENU NAME="HAUPTMENU" BRING_TO_FRONT="1" SPEED_MODIFIER="2">
//     <GUI_WINDOWS> "|Hauptmenu|" "|HauptmenuTitel|" </GUI_WINDOWS>
//     <LINK NAME="Optionen" CLICK_WINDOW="H_OptionenButton" DST_MENU="OPTIONSMENU"/>
//     <LINK TYPE="CLICK" KEY_PRESSED="28" CLICK_ON_MENU="H_StartButton"/>
//   </GUIMENU>
// docs/gui.md describes every key.
//
// Two flags: wanted active (set by show, cleared by hide) and active (what
// the menu acts on). Only GUIMenuManager::update copies the first into the
// second, once per game tick, so a menu just shown ignores the key, input
// or click that showed it, and a menu just hidden still finishes the links
// of that event.
//
// Every menu hears every key press of the keyboard and every activated
// input of the input manager, and the left clicks of its windows and of all
// windows below them; it acts on them only while active. The windows must
// be in the GUI system before the menu is built; names it does not know are
// skipped.
//
// Ownership: the manager holds one reference on each menu; a menu holds one
// reference on each link and on each of its windows, so a menu that outlives
// the GUI system's windows never points at a freed one. The connections end
// with the menu. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"

namespace Trov {

class GUIMenuLink;
class GUIWindow;
class Input;
class KeyState;
class XMLNode;

class GUIMenu : public NamedObject {
 public:
  // Built from a GUIMENU node; starts hidden (its windows at "AUS").
  explicit GUIMenu(const XMLNode& node);
  ~GUIMenu() override;
  GUIMenu(const GUIMenu&) = delete;
  GUIMenu& operator=(const GUIMenu&) = delete;

  // The committed flag: the menu reacts to events only while it is set.
  bool isActive() const { return m_active; }
  bool isWantedActive() const { return m_wantedActive; }
  // Written by GUIMenuManager::update only.
  void commitActive() { m_active = m_wantedActive; }

  // Starts "AN" on every window at speed modifier x speed (at once when that
  // is 0 or less), brings the windows to the front when the menu says so,
  // makes the menu the manager's active menu and announces the change (also
  // when it already was the active one). setWanted: wanted active := true.
  void show(double speed, bool setWanted);
  // The same with "AUS" and sending to the back; the active menu of the
  // manager stays. setWanted: wanted active := false.
  void hide(double speed, bool setWanted);

  // Every link looks up its destination menu by name.
  void resolveLinks();

  const std::vector<GUIWindow*>& getWindows() const { return m_windows; }
  const std::vector<GUIMenuLink*>& getLinks() const { return m_links; }
  bool getBringToFront() const { return m_bringToFront; }
  bool getBringToBack() const { return m_bringToBack; }
  double getSpeedModifier() const { return m_speedModifier; }

  // Slots: the keyboard's pressed signal, the input manager's activated
  // signal and the left clicks of the menu's windows and their descendants.
  void onKeyPressed(KeyState& keys, const unsigned char& key);
  void onInput(Input& input);
  void onWindowClicked(GUIWindow& window);

 private:
  // Follows, in list order, every link the predicate accepts; only while
  // active.
  template <class Matches>
  void followMatching(Matches matches);

  bool m_active = false;
  bool m_wantedActive = false;
  std::vector<GUIWindow*> m_windows;  // one reference each
  std::vector<GUIMenuLink*> m_links;  // one reference each
  bool m_bringToFront = false;
  bool m_bringToBack = false;
  double m_speedModifier = 1.0;
};

}  // namespace Trov
