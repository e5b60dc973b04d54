// MenuWorld: the world behind the menus, a part of the game (Tolvo).
//
// One object exists for the game's whole run: the game makes it first in its
// construction and lets go of it last (Tolvo::m_menuWorld). It owns
//
// - the menu camera: the ten poses of "Menupos.pos" (MenuCameraPresets.h),
//   the camera between them (MenuCameraState) and the look-at camera of the
//   menu level it places. A menu level's load hands the part the level's
//   cameras (takeLevelCamera): the level's active camera when it is a look-at
//   camera, else a new one that starts where the active one looked from. Each
//   tick the camera glides towards the pose of the menu-flow state, swung by
//   the pointer; the wheel zooms it. A level's start forgets it (the level's
//   camera manager owns it).
// - the tennis balls: a release of the left button on the menu world (the
//   menu level running, no window of the GUI marked under the pointer, nor
//   under it when the button went down) throws a copy of the
//   level's "Tennisball" from the camera the game looks through along the
//   pointer's ray, the faster the longer the button was held; at most eleven
//   balls, after that the oldest is thrown again (MenuWorldLogic.h). The
//   balls are held (one reference each) until a level starts or the game
//   ends.
// - the selection menus of modes, cars and tracks ("data\menuitem.itm",
//   SelectMenu.h), whose previews stand in the menu world: read by the
//   game's construction (which connects its slots to their selection
//   signals), rebuilt after every level load, cross-faded each tick, stepped
//   by the choice screens' buttons (in a LAN game over the parts it cannot
//   use), released at the game's end.
//
// What it needs of the game it asks of its MenuWorldHost; the engine's
// object manager, scene graph and camera manager are handed in (any of them
// may be null: what needs it does nothing). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/input/DeviceStates.h"
#include "game/app/base/EngineLinks.h"
#include "game/app/menus/MenuCameraPresets.h"
#include "game/app/menus/MenuFlowLogic.h"

namespace Trov {
class BaseObjekt;
class Camera;
class LookAtCamera;
}  // namespace Trov

class SelectableScenePart;
class SelectMenu;

// What the menu world asks of the game that holds it.
class MenuWorldHost {
 public:
  virtual ~MenuWorldHost() = default;
  // The menu-flow state: the menu camera goes to its pose.
  virtual menuflow::GameState gameState() const = 0;
  // The pointer's place relative to the display (0.5 0.5 the centre; the
  // centre without a mouse).
  virtual void pointer(float& relX, float& relY) const = 0;
  // The menu background level runs: only there balls are thrown.
  virtual bool isMenuLevel() const = 0;
  // The camera the game looks through (null none): a ball leaves it.
  virtual Trov::Camera* viewCamera() const = 0;
  // The player takes part in a LAN game: the selections step over the
  // parts it cannot use.
  virtual bool inLanGame() const = 0;
};

class MenuWorld {
 public:
  // Takes the game's side of it, owned from now on. Works with the links'
  // objects, scene graph and cameras (no camera manager: no menu camera; no
  // objects or scene graph: no balls) and the GUI (a marked window keeps a
  // click from throwing a ball).
  MenuWorld(std::unique_ptr<MenuWorldHost> host, const EngineLinks& links);
  MenuWorld(std::unique_ptr<MenuWorldHost> host, const EngineLinks&& links) = delete;
  // Lets go of the balls and the selection menus still held.
  ~MenuWorld();
  MenuWorld(const MenuWorld&) = delete;
  MenuWorld& operator=(const MenuWorld&) = delete;

  // ---- The menu camera ------------------------------------------------------
  // Reads the poses (through the data-file search order); false (logged, the
  // poses at their defaults) when the file cannot be read.
  bool loadPresets(const std::wstring& fileName);
  // A menu level has loaded: the menu camera is the level's active camera
  // when that is a look-at camera, else a new one (added to the camera
  // manager as the active one) that starts where the active camera looked
  // from. Null without a camera manager.
  Trov::LookAtCamera* takeLevelCamera();
  // A level starts: the menu camera is the old level's and is forgotten.
  void forgetCamera() { m_camera = nullptr; }
  // Puts the menu camera at once at the pose of the current state, at the
  // farthest zoom.
  void applyPreset();
  // One tick: the camera glides by the game step towards the current
  // state's pose, swung by the pointer.
  void updateCamera(float step);
  // The mouse wheel's counts zoom the camera (within the pose's bounds from
  // the next tick on).
  void zoomByWheel(float realStep, float wheelCounts);

  Trov::LookAtCamera* camera() const { return m_camera; }
  const MenuCameraPresets& presets() const { return m_presets; }

  // ---- The tennis balls -------------------------------------------------------
  // A mouse button went down: a throw's speed counts from now. A press on a
  // window of the GUI belongs to the menus, wherever its release lands (the
  // menus may have moved away under the pointer: a display mode that OK
  // applied lays them out anew).
  void buttonPressed();
  // A mouse button was released: a left one on the menu world, pressed
  // there too, throws a ball.
  void throwBall(const Trov::MouseState& mouse, const Trov::TrovMouseButton& button);
  // Lets go of the balls (a level starts, the game ends).
  void releaseBalls();
  // The balls thrown, oldest first.
  const std::vector<Trov::BaseObjekt*>& balls() const { return m_balls; }

  // ---- The selection menus ------------------------------------------------------
  // Reads the menus of the file (through the data-file search order); false
  // (logged, none added) when it cannot be read.
  bool loadSelectMenus(const std::wstring& fileName);
  // Lets go of every menu.
  void releaseSelectMenus();
  // A level has loaded: the menus find their parts' objects anew.
  void rebuildSelectMenus();
  // One tick of their cross-fades (real seconds).
  void updateSelectMenus(double realStep);
  // The menu of that name ("MODUS", "AUTO", "STRECKE"), or null.
  SelectMenu* findSelection(const std::wstring& name) const;
  // The part the menu of that name has selected; null without the menu or a
  // choice.
  SelectableScenePart* getSelectedPart(const std::wstring& name) const;
  static SelectableScenePart* getSelectedPart(SelectMenu* menu);
  // The first name of the selected part's preview objects (empty without).
  static std::wstring getSelectedItemName(SelectMenu& menu);
  // A step of the menu of that name: -1 the previous part, +1 the next, 0
  // the first; in a LAN game over the parts it cannot use. Nothing without
  // the menu.
  void stepSelection(const std::wstring& name, int step);

 private:
  void placeCamera(const MenuCameraPose& pose);
  // A new copy of the level's ball under a name of its own, in the world
  // with its body; null without a ball to copy.
  Trov::BaseObjekt* makeBall();

  std::unique_ptr<MenuWorldHost> m_host;
  const EngineLinks& m_links;

  MenuCameraPresets m_presets;
  MenuCameraState m_cameraState;
  Trov::LookAtCamera* m_camera = nullptr;

  // When the last mouse button went down (the clock's milliseconds).
  unsigned long m_pressTime = 0;
  // The last press went to a window of the GUI.
  bool m_pressOnMenus = false;
  std::vector<Trov::BaseObjekt*> m_balls;

  // One reference each.
  std::vector<SelectMenu*> m_selectMenus;
};
