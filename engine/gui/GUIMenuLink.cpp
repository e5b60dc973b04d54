/*
 * Reads a link's triggers from its node, tests events against them and carries out the link. The
 * owning menu asks the match methods first and calls follow only on a hit. An ordinary link needs
 * its destination resolved beforehand, once the menus are loaded, and then switches menus; the
 * click variant instead looks up a window by name and emits its left-click signal.
 */
#include "engine/gui/GUIMenuLink.h"

#include <cmath>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/Input.h"

namespace Trov {

namespace {

// The attribute's text, when present.
bool readText(const XMLNode& node, const wchar_t* key, std::wstring& out) {
  // A missing attribute leaves the output as it was; one that is present but empty still counts as
  // read and switches its trigger on.
  const XMLAttribute* a = node.getAttribute(key);
  if (a == nullptr) return false;
  out = a->getValue();
  return true;
}

}  // namespace

GUIMenuLink::GUIMenuLink(GUIMenu* owner, const XMLNode& node) : NamedObject(node), m_owner(owner) {
  readText(node, L"DST_MENU", m_destinationName);
  if (readText(node, L"CLICK_WINDOW", m_clickWindow)) m_useClick = true;
  if (readText(node, L"CLICK_WINDOW_USER_ID", m_clickWindowUserId)) m_useClick = true;
  if (const XMLAttribute* a = node.getAttribute(L"USE_CLICK")) m_useClick = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"KEY_PRESSED")) {
    // A key code is one byte; anything else cannot be pressed.
    const double code = a->getDouble();
    // 28 passes, while 28.5, -1 and 256 are refused. The range must be checked before the cast,
    // because converting a floating value that does not fit the byte is undefined.
    if (std::isfinite(code) && code >= 0.0 && code <= 255.0 && code == std::floor(code)) {
      m_key = static_cast<unsigned char>(code);
      m_useKey = true;
    } else {
      TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
               L"Trov::GUIMenuLink: link \"" << getName() << L"\", key KEY_PRESSED: \"" << a->getValue()
                                             << L"\" is no key code (0 .. 255); the link takes no key" << std::endl);
    }
  }
  if (const XMLAttribute* a = node.getAttribute(L"USE_KEY_PRESSED")) m_useKey = a->getBool();
  if (readText(node, L"INPUT_NAME", m_inputName)) m_useInput = true;
  if (const XMLAttribute* a = node.getAttribute(L"USE_INPUT")) m_useInput = a->getBool();
}

GUIMenuLink::~GUIMenuLink() = default;

GUIMenuLink* GUIMenuLink::create(GUIMenu* owner, const XMLNode& node) {
  const XMLAttribute* type = node.getAttribute(L"TYPE");
  if (type != nullptr && type->getValue() == L"CLICK") return new GUIMenuLinkClick(owner, node);
  return new GUIMenuLink(owner, node);
}

// The result is kept until the next call, so a menu loaded afterwards is not picked up by itself.
void GUIMenuLink::resolveDestination() { m_destination = GUIMenuManager::getInstance()->findMenu(m_destinationName); }

bool GUIMenuLink::matchesInput(const Input& input) const { return m_useInput && input.getName() == m_inputName; }

bool GUIMenuLink::matchesKey(unsigned char key) const { return m_useKey && key == m_key; }

bool GUIMenuLink::matchesClick(const GUIWindow& window) const {
  return m_useClick && (window.getName() == m_clickWindow || window.getUserId() == m_clickWindowUserId);
}

void GUIMenuLink::follow() {
  if (m_destination == nullptr || m_owner == nullptr) return;
  // Copied first, so the link's member is not read again after hide has run. Hiding comes before
  // showing so that a window both menus share, or a link back to its own menu, ends up shown.
  GUIMenu* destination = m_destination;
  m_owner->hide(1.0, true);
  destination->show(1.0, true);
}

GUIMenuLinkClick::GUIMenuLinkClick(GUIMenu* owner, const XMLNode& node) : GUIMenuLink(owner, node) {
  if (const XMLAttribute* a = node.getAttribute(L"CLICK_ON_MENU")) m_clickTarget = a->getValue();
}

bool GUIMenuLinkClick::matchesClick(const GUIWindow&) const { return false; }

void GUIMenuLinkClick::follow() {
  // Looked up on each follow rather than stored, so the target may be created after the menu.
  GUIWindow* window = GUISystem::getInstance()->findWindow(m_clickTarget);
  if (window == nullptr) return;
  window->addRef();  // a listener may release it
  // The listeners run inside this call, so the owning menu's click slot may be entered again while
  // it is still walking its links.
  window->clickedLeftSignal(*window);
  window->release();
}

}  // namespace Trov
