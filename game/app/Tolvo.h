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
// The update slot polls the input devices, moves the scene, puts the
// listener of 3D sound at the active camera and turns the deferred sun with
// the day cycle; the render slot draws the scene's frame through the render
// manager with the active camera (a cleared frame without a scene) and
// presents it. The game's other
// work in those slots (menus, the level loader, the race), its other
// connections (device, input, console, menus, clock) and its other data
// files come with the game application.
#pragma once

#include "platform/sigslot/sigslot.h"

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {
class Camera;
class TrovEngine;
}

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

  Trov::TrovEngine* m_engine;
  bool m_sceneLoaded = false;
  // The camera's eye at the last tick (the listener's velocity).
  D3DXVECTOR3 m_lastListenerPos{0.0f, 0.0f, 0.0f};
  bool m_listenerPlaced = false;
};
