/*
 * Owns the loaded menus, finds them by name and commits their wanted flags once per update.
 * Loading appends menus and may show one of them; links are connected by a separate call after the
 * last load. Changes to the list renew a stamp, which tells cached name references to search
 * again.
 */
#include "engine/gui/GUIMenuManager.h"

#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/gui/GUIMenu.h"

namespace Trov {

GUIMenuManager* GUIMenuManager::getInstance() {
  static GUIMenuManager instance;
  return &instance;
}

GUIMenuManager::GUIMenuManager() = default;

GUIMenuManager::~GUIMenuManager() { clear(); }

bool GUIMenuManager::load(const XMLNode& node) {
  bool any = false;
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"GUIMENU") continue;
    m_menus.push_back(new GUIMenu(*child));  // takes the first reference
    any = true;
  }
  listChanged();
  if (const XMLAttribute* active = node.getAttribute(L"ACTIVE_MENU")) {
    // The search covers menus of earlier loads too, and those already shown are not hidden.
    if (GUIMenu* menu = findMenu(active->getValue())) menu->show(1.0, true);
  }
  return any;
}

bool GUIMenuManager::loadFile(const std::wstring& fileName) {
  XMLNode root;
  if (!root.load(fileName, 0)) {
    TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
             L"Trov::GUIMenuManager: file \"" << fileName << L"\" could not be read or parsed" << std::endl);
    return false;
  }
  if (!load(root)) {
    TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
             L"Trov::GUIMenuManager: file \"" << fileName << L"\" holds no GUIMENU" << std::endl);
    return false;
  }
  return true;
}

void GUIMenuManager::clear() {
  std::vector<GUIMenu*> menus;
  // The list is emptied before the first release, so code reached from a menu's destruction finds
  // no half-released menus here.
  menus.swap(m_menus);
  m_activeMenu = nullptr;
  listChanged();
  for (GUIMenu* menu : menus) menu->release();
}

void GUIMenuManager::resolveLinks() {
  for (GUIMenu* menu : m_menus) menu->resolveLinks();
}

GUIMenu* GUIMenuManager::findMenu(const std::wstring& name) const { return findNamedObject(m_menus, name); }

void GUIMenuManager::listChanged() {
  // Counting starts at 1, leaving 0 to mean not yet searched. If a load gives stamp 1 and a clear
  // stamp 2, a reference found under 1 is searched again.
  static std::uint64_t s_stamps = 0;
  m_listStamp = ++s_stamps;
  // New menus start with their flags equal; a commit costs little.
  m_commitPending = true;
}

GUIMenu* GUIMenuManager::findMenu(MenuRef& ref) const {
  // A failed search is remembered as well: the null stands until the stamp changes. While the
  // manager's own stamp is 0 the two could match without any search, so it searches each time.
  if (ref.m_stamp != m_listStamp || m_listStamp == 0) {
    ref.m_menu = findMenu(ref.m_name);
    ref.m_stamp = m_listStamp;
  }
  return ref.m_menu;
}

void GUIMenuManager::setActiveMenu(GUIMenu* menu, bool hideOthers) {
  if (hideOthers) {
    for (GUIMenu* other : m_menus)
      if (other != menu) other->hide(1.0, true);
  }
  GUIMenu* old = m_activeMenu;
  m_activeMenu = menu;
  menuChangedSignal(old, menu);
}

void GUIMenuManager::update(double) {
  ProfileScope scope(L"UpdateLoop.GUIMenuManager");
  if (!m_commitPending) return;
  m_commitPending = false;
  // Only the last wanted value counts: a menu shown and then hidden between two updates is
  // committed as inactive.
  for (GUIMenu* menu : m_menus) menu->commitActive();
}

}  // namespace Trov
