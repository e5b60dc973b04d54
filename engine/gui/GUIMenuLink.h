// GUIMenuLink: where a menu leads on a click, a key or an input.
//
// A link belongs to a menu (its owner) and names a destination menu. It
// answers whether an event is its trigger: a key (KEY_PRESSED, a DirectInput
// key code), a named input (INPUT_NAME) or a left click on a window, found
// by name (CLICK_WINDOW) or by USER_ID (CLICK_WINDOW_USER_ID). Following it
// hides the owner and shows the destination; without a resolved destination
// nothing happens.
//
// GUIMenuLinkClick (TYPE="CLICK") switches no menu: following it clicks the
// window CLICK_ON_MENU names, exactly as the mouse would, so a key can press
// a button. It never answers to clicks itself, so it cannot click in a loop.
//
// LINK attributes, read in this order (a USE_ flag wins over the presence of
// its value): NAME, DST_MENU, CLICK_WINDOW, CLICK_WINDOW_USER_ID, USE_CLICK,
// KEY_PRESSED, USE_KEY_PRESSED, INPUT_NAME, USE_INPUT, and for click links
// CLICK_ON_MENU.
//
// Main thread only. The owner holds one reference on the link; the link
// points back to the owner and to the destination without references.
#pragma once

#include <string>

#include "engine/core/NamedObject.h"

namespace Trov {

class GUIMenu;
class GUIWindow;
class Input;
class XMLNode;

class GUIMenuLink : public NamedObject {
 public:
  GUIMenuLink(GUIMenu* owner, const XMLNode& node);
  ~GUIMenuLink() override;
  GUIMenuLink(const GUIMenuLink&) = delete;
  GUIMenuLink& operator=(const GUIMenuLink&) = delete;

  // The link of a LINK node: TYPE "CLICK" gives a GUIMenuLinkClick, anything
  // else an ordinary link. One reference for the caller.
  static GUIMenuLink* create(GUIMenu* owner, const XMLNode& node);

  // destination := the manager's menu of the destination name (null if none).
  virtual void resolveDestination();
  // Use input and the input's name equals the input name.
  virtual bool matchesInput(const Input& input) const;
  // Use key and the code equals the key.
  virtual bool matchesKey(unsigned char key) const;
  // Use click and the window's name equals the click window or its USER_ID
  // equals the click window user id.
  virtual bool matchesClick(const GUIWindow& window) const;
  // Hides the owner and shows the destination (both at speed 1, wanted);
  // nothing without a destination.
  virtual void follow();

  GUIMenu* getOwner() const { return m_owner; }
  GUIMenu* getDestination() const { return m_destination; }
  bool usesKey() const { return m_useKey; }
  unsigned char getKey() const { return m_key; }
  bool usesClick() const { return m_useClick; }
  bool usesInput() const { return m_useInput; }
  const std::wstring& getInputName() const { return m_inputName; }
  const std::wstring& getDestinationName() const { return m_destinationName; }
  const std::wstring& getClickWindow() const { return m_clickWindow; }
  const std::wstring& getClickWindowUserId() const { return m_clickWindowUserId; }

 private:
  GUIMenu* m_owner;
  GUIMenu* m_destination = nullptr;
  bool m_useKey = false;
  unsigned char m_key = 0;
  bool m_useClick = false;
  bool m_useInput = false;
  std::wstring m_inputName;
  std::wstring m_destinationName;
  std::wstring m_clickWindow;
  std::wstring m_clickWindowUserId;
};

class GUIMenuLinkClick : public GUIMenuLink {
 public:
  GUIMenuLinkClick(GUIMenu* owner, const XMLNode& node);

  // Always false: a click link is triggered by keys and inputs only.
  bool matchesClick(const GUIWindow& window) const override;
  // Emits the left click of the GUI system's window named by the click
  // target, as a mouse click would; nothing when there is none.
  void follow() override;

  const std::wstring& getClickTarget() const { return m_clickTarget; }

 private:
  std::wstring m_clickTarget;
};

}  // namespace Trov
