// Tolvo: the game.
//
// Constructed on the program entry's stack after the engine initialised and
// destroyed before "config.cfg" is written. The constructor connects the
// game's update and render slots to the engine's signals, sets the frame
// rate to 60 and switches profiling off; the destructor disconnects every
// slot.
//
// The constructor also loads the keyboard layouts ("tastaturlayout.lay") and
// the input bindings ("input_default.put", then "input.put"), the demo
// sounds, the demo world (its textures, effects, meshes, splines, objects,
// particle emitters and render configurations) behind the menu, and over it
// the objects files the in-game editor saved ("editor_*.cfg" in the working
// directory); then the scene's objects start their ambient sounds. The
// mouse starts centred.
//
// Then the menus: the font configuration, the GUI files of the main menu,
// the quit question and the options screen, and their GUIMENU file
// (loadMenus); every window's left click reaches onButtonClicked. The mouse's
// presses, releases, movements and wheel reach the GUI system.
//
// The update slot polls the input devices, advances the GUI and commits the
// menus, moves the scene, puts the listener of 3D sound at the active camera
// and turns the deferred sun with the day cycle; the render slot draws the
// scene's frame through the render manager with the active camera (a
// cleared frame without a scene), the GUI over it and the mouse pointer
// ("Mousetex", 50 x 50 pixels at the cursor) over everything, and presents
// it. The game's other work in those slots (the level loader, the race), its
// other connections (device, console, clock) and its other data files come
// with the game application.
#pragma once

#include "engine/input/DeviceStates.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class Camera;
class GUIMenu;
class GUIWindow;
class MouseState;
class Texture2D;
class TrovEngine;
}  // namespace Trov

class Tolvo : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  Tolvo();
  ~Tolvo() override;
  Tolvo(const Tolvo&) = delete;
  Tolvo& operator=(const Tolvo&) = delete;

  // Slot of the engine's update signal.
  void update();
  // Slot of the engine's render signal.
  void render();

  // Slots of the mouse: presses and releases go to the GUI; every axis
  // event (movement and wheel) moves the GUI's cursor.
  void onMouseButtonPressed(Trov::MouseState& mouse, const Trov::TrovMouseButton& button);
  void onMouseButtonReleased(Trov::MouseState& mouse, const Trov::TrovMouseButton& button);
  void onMouseAxis(Trov::MouseState& mouse, const Trov::TrovAchse& axis);
  // Slot of every GUI window's left click: the game's reactions by USER_ID
  // ("E_BeendenButton" ends the program with exit code 0).
  void onButtonClicked(Trov::GUIWindow& window);

 private:
  // The menu background's cameras and day cycle.
  void loadMenuScene();
  // The demo's sound banks and variables.
  void loadSounds();
  // The demo world behind the menu.
  void loadDemoScene();
  // The objects files the in-game editor saved ("editor_*.cfg" in the
  // working directory), in name order, each replacing the scene's objects of
  // the same names.
  void loadEditedObjects();
  // Advances the day cycle and moves the active camera by the game step;
  // with a scene, updates its objects and the render stages. The listener
  // of 3D sound follows the camera.
  void updateScene();
  // The deferred light "sunlight" takes the day cycle's direction (towards
  // the scene), colours and intensity.
  void followSunWithDeferredLight();
  // The listener at the camera's eye, turned with it, moving at the eye's
  // speed since the last tick.
  void updateListener(const Trov::Camera& camera, double realStep);
  // The default bindings, then the player's own.
  void loadInputs();
  // The menus until the level loader loads them with a level: the font
  // configuration, the menu GUI files and their GUIMENU file (which shows
  // the main menu), the links resolved, every window's click connected to
  // onButtonClicked, and the mouse pointer texture.
  void loadMenus();
  // The mouse pointer over the frame, inside a sprite batch.
  void drawMousePointer();

  Trov::TrovEngine* m_engine;
  // The mouse pointer ("Mousetex", retained), or null.
  Trov::Texture2D* m_mouseTexture = nullptr;
  // The tick count of the last mouse-button press.
  unsigned long m_pressTime = 0;
  bool m_sceneLoaded = false;
  // The camera's eye at the last tick (the listener's velocity).
  D3DXVECTOR3 m_lastListenerPos{0.0f, 0.0f, 0.0f};
  bool m_listenerPlaced = false;
};
