// SelectMenu: a selection menu that shows its choice as 3D objects.
//
// In the mode, car and track menus the selected part (a
// SelectableScenePart) is shown by its preview objects standing in the menu
// level. A menu holds the included parts of one type and the selected index;
// when the selection changes, the shown objects fade out, leave the scene
// graph, and the new part's preview objects enter it at the menu's place and
// fade in.
//
// "data\menuitem.itm" holds the menus, one "MENU" child each, in order:
//
//   <MENUITEMS>
//     <MENU NAME="AUTO" TYP="CAR" POSITION="1 0.5 2 [factor]" ROTATION="yaw pitch roll"
//           SCALE="x y z" TIMER="0.4"/>
//   </MENUITEMS>
//
// NAME is the menu's name (the game looks up "MODUS", "AUTO" and
// "STRECKE"); TYP the part type (default "MODUS"); POSITION x, y, z and an
// optional factor that multiplies each of them (default 0 0 0); ROTATION in
// degrees (default 0 0 0); SCALE (only applied when present; default
// 1 1 1); TIMER the fade time in seconds (default 1). Missing items keep
// their defaults; an item that is no finite number is logged and keeps its
// default. A fade time of 0 or less swaps the objects at once.
//
// A part is included when at least one name of its preview objects names
// an object of the engine's object manager; rebuild() collects them anew
// (after a level has loaded). Each included part emits the selection signal
// once with the index 0.
//
// With skip set (the network game), next, previous and first step over
// parts that are not selectable; when none is, one pass over the parts ends
// the search and the old index stays.
//
// The parts belong to the ScenePartManager, the objects to the object
// manager: the menu holds neither. A shown object that is destroyed leaves
// the menu's shown list. Reference counted (NamedObject); main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class BaseObjekt;
class XMLNode;
}  // namespace Trov

class SelectableScenePart;
struct SceneObjectLists;

class SelectMenu : public Trov::NamedObject {
 public:
  // Reads the keys of a "MENU" node, then rebuilds.
  explicit SelectMenu(const Trov::XMLNode& node);
  ~SelectMenu() override;
  SelectMenu(const SelectMenu&) = delete;
  SelectMenu& operator=(const SelectMenu&) = delete;

  // Emitted with the menu and the new index whenever the selection changes.
  sigslot::signal2<SelectMenu&, const int&> selectionChangedSignal;

  // Collects the included parts of the menu's type anew (see above); the
  // objects on show are forgotten, not removed from the scene graph.
  void rebuild();
  // Selects the index (negative ones counted from the end, all wrapping);
  // nothing without parts or when it is already selected; otherwise the
  // shown objects start to fade out and the signal is emitted.
  void select(int index);
  void selectFirst(bool skip);
  void selectNext(bool skip);
  void selectPrevious(bool skip);
  // One tick of the cross-fade (dt in seconds).
  void update(double dt);

  // The selected part, or null when nothing is selected.
  SelectableScenePart* getSelectedPart() const;
  // The selected part's preview lists, or null likewise.
  const SceneObjectLists* getSelectedItem() const;
  // The selected part's preview objects that the object manager holds, in
  // the order of their names; empty when nothing is selected.
  std::vector<Trov::BaseObjekt*> getSelectedObjects() const;

  const std::wstring& getType() const { return m_type; }
  int getSelectedIndex() const { return m_selected; }
  int getPartCount() const { return static_cast<int>(m_parts.size()); }
  const std::vector<SelectableScenePart*>& getParts() const { return m_parts; }
  const std::vector<Trov::BaseObjekt*>& getShownObjects() const { return m_shown; }
  SelectableScenePart* getShownPart() const { return m_shownPart; }
  float getAlpha() const { return m_alpha; }
  bool isFadingOut() const { return m_fadingOut; }
  bool isFadingIn() const { return m_fadingIn; }
  const D3DXVECTOR3& getPosition() const { return m_position; }
  const D3DXVECTOR3& getRotation() const { return m_rotation; }
  bool hasScale() const { return m_hasScale; }
  const D3DXVECTOR3& getScale() const { return m_scale; }
  double getFadeTime() const { return m_fadeTime; }

 private:
  // One pass at most: steps the index by direction until the part there is
  // selectable; the old index stays when none is.
  void selectSkipping(int start, int direction);
  // Puts the selected part's preview objects into the scene graph at the
  // menu's place, fully transparent.
  void showSelected();
  // Takes the shown objects out of the scene graph.
  void hideShown();
  void setShownAlpha(float alpha);
  void onShownDeleted(Trov::NamedObject* object);

  std::wstring m_type = L"MODUS";
  std::vector<const SceneObjectLists*> m_previews;
  std::vector<SelectableScenePart*> m_parts;
  const SceneObjectLists* m_shownLists = nullptr;
  SelectableScenePart* m_shownPart = nullptr;
  std::vector<Trov::BaseObjekt*> m_shown;
  int m_selected = -1;
  float m_alpha = 1.0f;
  float m_fullAlpha = 1.0f;
  bool m_fadingOut = false;
  bool m_fadingIn = false;
  D3DXVECTOR3 m_position{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_rotation{0.0f, 0.0f, 0.0f};
  bool m_hasScale = false;
  D3DXVECTOR3 m_scale{1.0f, 1.0f, 1.0f};
  double m_timer = 0.0;
  double m_fadeTime = 1.0;
};

// The menus of a "data\menuitem.itm" root: one new menu per "MENU" child,
// appended to the list in order (the list holds one reference each).
void loadSelectMenus(const Trov::XMLNode& node, std::vector<SelectMenu*>& menus);
// Reads the file through the data-file search order and loads its menus;
// false (logged, nothing added) when it cannot be read.
bool loadSelectMenuFile(const std::wstring& fileName, std::vector<SelectMenu*>& menus);
// The menu of exactly that name, searched from the end of the list, or null.
SelectMenu* findSelectMenu(const std::vector<SelectMenu*>& menus, const std::wstring& name);
// SelectMenu::update on every menu, from the last to the first.
void updateSelectMenus(const std::vector<SelectMenu*>& menus, double dt);
// SelectMenu::rebuild on every menu, first to last.
void rebuildSelectMenus(const std::vector<SelectMenu*>& menus);
// Releases every menu and empties the list.
void releaseSelectMenus(std::vector<SelectMenu*>& menus);
