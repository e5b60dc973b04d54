/*
 * Lets the player step through the selectable parts of one type and shows the chosen part's
 * preview objects in the scene, fading the old ones out and the new ones in. Selecting only
 * changes the index, starts a fade and emits a signal; the per-frame update does the swap in the
 * scene graph once the old objects have faded. The selected part can therefore be ahead of the one
 * on display. The entries point into the ScenePartManager's parts, so a menu needs a rebuild
 * whenever those parts or the preview objects are loaded anew.
 */
#include "game/rules/SelectMenu.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/GameLog.h"
#include "game/rules/RulesSupport.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"

namespace {

// The numbers of the key (rules::readNumbers), warned about as this menu's.
int readMenuItemNumbers(const Trov::XMLNode& node, const wchar_t* key, float* out, int count,
                        const std::wstring& menu) {
  return rules::readNumbers(node, key, out, count, L"SelectMenu " + menu);
}

Trov::ObjektManager* menuObjects() { return Trov::TrovEngine::getInstance().getObjektManager(); }

// Whether the object manager holds an object of one of the names.
bool anyObjectExists(const std::vector<std::wstring>& names) {
  // One existing object is enough; a part with no preview names at all counts as having none.
  Trov::ObjektManager* objects = menuObjects();
  return std::any_of(names.begin(), names.end(),
                     [objects](const std::wstring& name) { return objects->find(name) != nullptr; });
}

}  // namespace

SelectMenu::SelectMenu(const Trov::XMLNode& node) : NamedObject(node) {
  float timer = static_cast<float>(m_fadeTime);
  readMenuItemNumbers(node, L"TIMER", &timer, 1, getName());
  m_fadeTime = timer;
  float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  readMenuItemNumbers(node, L"POSITION", position, 4, getName());
  // The fourth number scales the other three: "2 0 4 0.5" places the previews at 1 0 2. The
  // product is checked because finite factors can still overflow.
  const D3DXVECTOR3 placed(position[0] * position[3], position[1] * position[3], position[2] * position[3]);
  if (std::isfinite(placed.x) && std::isfinite(placed.y) && std::isfinite(placed.z)) {
    m_position = placed;
  } else {
    rules::warn(L"SelectMenu " + getName() + L": POSITION times its factor is no number; 0 0 0 is taken");
  }
  float scale[3] = {1.0f, 1.0f, 1.0f};
  // Remembers whether a scale was given, so that without one the objects keep the scale they
  // already have instead of being set to 1 1 1.
  m_hasScale = readMenuItemNumbers(node, L"SCALE", scale, 3, getName()) >= 0;
  m_scale = D3DXVECTOR3(scale[0], scale[1], scale[2]);
  float rotation[3] = {0.0f, 0.0f, 0.0f};
  readMenuItemNumbers(node, L"ROTATION", rotation, 3, getName());
  m_rotation = D3DXVECTOR3(rotation[0], rotation[1], rotation[2]);
  if (const Trov::XMLAttribute* type = node.getAttribute(L"TYP")) m_type = type->getValue();
  // Fills the entries at once, so the parts and their preview objects have to be loaded before the
  // menu is built; otherwise it stays empty until a later rebuild.
  rebuild();
}

SelectMenu::~SelectMenu() = default;

void SelectMenu::rebuild() {
  // The entries are dropped without being read, so this also works when the parts they pointed to
  // are already gone.
  m_previews.clear();
  m_parts.clear();
  for (Trov::BaseObjekt* object : m_shown) object->deletedSignal.disconnect(this);
  m_shown.clear();
  m_shownLists = nullptr;
  m_shownPart = nullptr;
  for (SelectableScenePart* part : ScenePartManager::getInstance()->findByType(m_type)) {
    if (!anyObjectExists(part->getPreviewLists().objectNames)) continue;
    // Both lists grow together: index i means the same part in each, and the selection indexes
    // both.
    m_previews.push_back(&part->getPreviewLists());
    m_parts.push_back(part);
    m_selected = 0;
    m_fadingOut = true;
    // Emitted once for each part kept, while the lists are still growing; a listener sees index 0
    // each time.
    selectionChangedSignal.emit(*this, m_selected);
  }
}

void SelectMenu::select(int index) {
  // Also keeps the remainder below from dividing by zero.
  if (m_parts.empty()) return;
  const int count = static_cast<int>(m_parts.size());
  const int previous = m_selected;
  // The remainder of a negative index is negative: bring it into range.
  m_selected = ((index % count) + count) % count;
  if (m_selected == previous) return;
  // Turns a running fade-in around at its current timer: at 0.3 of 1.0 seconds the objects fade
  // out from 30 percent instead of jumping to full. Only a timer at 0 or below starts from the
  // whole fade time. A further selection during the fade-out just changes what the swap will show.
  m_fadingOut = true;
  m_fadingIn = false;
  if (m_timer <= 0.0) m_timer = m_fadeTime;
  selectionChangedSignal.emit(*this, m_selected);
}

void SelectMenu::selectSkipping(int start, int direction) {
  const int count = static_cast<int>(m_parts.size());
  // Tries each entry once, wrapping at both ends: with 4 parts and 3 selected, the next start is
  // 4, which becomes 0. The last step comes back to the current entry, so if no other is
  // selectable nothing changes.
  for (int step = 0; step < count; ++step) {
    const int candidate = (((start + direction * step) % count) + count) % count;
    if (m_parts[static_cast<std::size_t>(candidate)]->isSelectable()) {
      select(candidate);
      return;
    }
  }
}

void SelectMenu::selectFirst(bool skip) {
  if (!skip) {
    // With no valid previous index, select sees a change and emits its signal even if entry 0 was
    // already selected.
    m_selected = -1;
    select(0);
    return;
  }
  const int count = static_cast<int>(m_parts.size());
  for (int candidate = 0; candidate < count; ++candidate) {
    if (m_parts[static_cast<std::size_t>(candidate)]->isSelectable()) {
      // Reset only once a candidate is found, so a menu with nothing selectable keeps its
      // selection.
      m_selected = -1;
      select(candidate);
      return;
    }
  }
}

void SelectMenu::selectNext(bool skip) {
  if (skip) {
    selectSkipping(m_selected + 1, 1);
  } else {
    select(m_selected + 1);
  }
}

void SelectMenu::selectPrevious(bool skip) {
  if (skip) {
    selectSkipping(m_selected - 1, -1);
  } else {
    select(m_selected - 1);
  }
}

void SelectMenu::update(double dt) {
  // The index can be -1 after selectFirst on an empty menu, so the range is checked as well.
  if (m_parts.empty() || m_selected < 0 || m_selected >= static_cast<int>(m_parts.size())) return;
  if (m_fadingOut) {
    m_timer -= dt;
    // A fade time of 0 or less swaps at once.
    m_alpha = m_fadeTime > 0.0 ? static_cast<float>(m_timer / m_fadeTime) * m_fullAlpha : 0.0f;
    // Keeps fading only while there is something to fade. If nothing is shown, as after a rebuild,
    // the swap happens in this same call whatever the timer says.
    if (m_alpha > 0.0f && !m_shown.empty()) {
      setShownAlpha(m_alpha);
      return;
    }
    m_fadingOut = false;
    m_alpha = 0.0f;
    hideShown();
    m_shownPart = m_parts[static_cast<std::size_t>(m_selected)];
    m_shownLists = m_previews[static_cast<std::size_t>(m_selected)];
    m_fadingIn = true;
    m_timer = 0.0;
    showSelected();
    // None of the part's objects exists any more. Rebuilding drops such parts and starts over with
    // the first one left.
    if (m_shown.empty()) {
      rebuild();
      return;
    }
  }
  // Reached in the same call as a swap, so the new objects already get their first step. With a
  // fade time of 2 and dt 0.5 the alpha goes to a quarter of full.
  if (m_fadingIn) {
    m_timer += dt;
    m_alpha = m_fadeTime > 0.0 ? static_cast<float>(m_timer / m_fadeTime) * m_fullAlpha : m_fullAlpha;
    if (m_timer >= m_fadeTime) {
      m_fadingIn = false;
      m_alpha = m_fullAlpha;
    }
    setShownAlpha(m_alpha);
  }
}

void SelectMenu::showSelected() {
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  Trov::ObjektManager* objects = engine.getObjektManager();
  Trov::SceneGraph* graph = engine.getSceneGraph();
  Trov::Camera* camera = engine.getCameraManager()->getActiveCamera();
  for (const std::wstring& name : m_shownLists->objectNames) {
    Trov::BaseObjekt* object = objects->find(name);
    // A name listed twice must not add its object to the graph or connect its signal a second
    // time.
    if (object == nullptr || std::find(m_shown.begin(), m_shown.end(), object) != m_shown.end()) continue;
    m_shown.push_back(object);
    object->deletedSignal.connect(this, &SelectMenu::onShownDeleted);
    // Set before the object enters the graph, so it does not appear at its old alpha ahead of the
    // fade-in.
    object->setAlpha(0.0f);
    graph->addObject(object, true);
    object->setPosition(m_position);
    object->setRotationYawPitchRoll(m_rotation);
    if (m_hasScale) object->setScale(m_scale);
    // Comes after position, rotation and scale, so the physics side is created with the object
    // already in its menu pose.
    object->createPhysX();
    if (camera != nullptr) object->update(*camera, false);
  }
}

void SelectMenu::hideShown() {
  Trov::SceneGraph* graph = Trov::TrovEngine::getInstance().getSceneGraph();
  std::vector<Trov::BaseObjekt*> shown;
  // The list is emptied and each signal disconnected before the removal, so a deletion set off by
  // it cannot change the list being walked.
  shown.swap(m_shown);
  for (Trov::BaseObjekt* object : shown) {
    object->deletedSignal.disconnect(this);
    object->releasePhysX();
    graph->removeObject(object, true);
  }
}

void SelectMenu::setShownAlpha(float alpha) {
  for (Trov::BaseObjekt* object : m_shown) object->setAlpha(alpha);
}

void SelectMenu::onShownDeleted(Trov::NamedObject* object) {
  // Compares addresses only and reads nothing from the dying object. Without this, the next fade
  // step would set the alpha of a deleted object.
  m_shown.erase(
      std::remove_if(m_shown.begin(), m_shown.end(),
                     [object](Trov::BaseObjekt* shown) { return static_cast<Trov::NamedObject*>(shown) == object; }),
      m_shown.end());
}

SelectableScenePart* SelectMenu::getSelectedPart() const {
  if (m_selected < 0 || m_selected >= static_cast<int>(m_parts.size())) return nullptr;
  return m_parts[static_cast<std::size_t>(m_selected)];
}

const SceneObjectLists* SelectMenu::getSelectedItem() const {
  if (m_selected < 0 || m_selected >= static_cast<int>(m_previews.size())) return nullptr;
  return m_previews[static_cast<std::size_t>(m_selected)];
}

std::vector<Trov::BaseObjekt*> SelectMenu::getSelectedObjects() const {
  std::vector<Trov::BaseObjekt*> found;
  const SceneObjectLists* lists = getSelectedItem();
  if (lists == nullptr) return found;
  Trov::ObjektManager* objects = menuObjects();
  // Looks the objects up afresh by name, so the result follows the selection even while the
  // previous part is still fading out. Names without an object are left out.
  for (const std::wstring& name : lists->objectNames)
    if (Trov::BaseObjekt* object = objects->find(name)) found.push_back(object);
  return found;
}

// ------------------------------------------------------------ the game's list

void loadSelectMenus(const Trov::XMLNode& node, std::vector<SelectMenu*>& menus) {
  // Appends to the list, which then holds one reference to each menu until releaseSelectMenus.
  for (const Trov::XMLNode* child : node.getChildren())
    if (child->getName() == L"MENU") menus.push_back(new SelectMenu(*child));
}

bool loadSelectMenuFile(const std::wstring& fileName, std::vector<SelectMenu*>& menus) {
  Trov::XMLNode root;
  if (!root.load(fileName)) {
    gameLog().write(25, Trov::LOG_TYPE_ERROR,
                    L"SelectMenu: " + fileName + L" not loaded; the selection menus show nothing\n");
    return false;
  }
  loadSelectMenus(root, menus);
  return true;
}

SelectMenu* findSelectMenu(const std::vector<SelectMenu*>& menus, const std::wstring& name) {
  // Searches from the back, so of several menus with one name the last loaded is found.
  for (std::size_t i = menus.size(); i > 0; --i)
    if (menus[i - 1]->getName() == name) return menus[i - 1];
  return nullptr;
}

void updateSelectMenus(const std::vector<SelectMenu*>& menus, double dt) {
  for (std::size_t i = menus.size(); i > 0; --i) menus[i - 1]->update(dt);
}

void rebuildSelectMenus(const std::vector<SelectMenu*>& menus) {
  for (SelectMenu* menu : menus) menu->rebuild();
}

void releaseSelectMenus(std::vector<SelectMenu*>& menus) {
  std::vector<SelectMenu*> list;
  list.swap(menus);
  for (SelectMenu* menu : list) menu->release();
}
