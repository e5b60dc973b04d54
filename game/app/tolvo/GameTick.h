// GameTick: the order of one game tick.
//
// The game's update runs its work in a fixed order; GameTickSteps names each
// piece of that work and runGameTick calls them in that order, deciding only
// what depends on the order itself:
//
//   1 physics results      fetchPhysicsResults() -> fetched
//   2 clock steps          3 post-effect fades     4 input poll
//   5 GUI and menus        6 particles (only when fetched)
//   7 post effects         8 day cycle             9 object editor
//  10 menu camera         11 selection menus      12 timers
//  13 level loader        runLoader() -> still loading
//  14 colour fade-in      while loading or without a running countdown
//  15 time of day         16 chat window          17 LAN traffic (fetched)
//  18 scene, camera, listener (fetched)           19 player car (fetched)
//  20 laps, race mode and computer drivers (fetched)
//  21 shop screens        22 binding capture      23 day lights
//  24 camera light        25 next physics steps (fetched)
//
// The input poll (4) emits the devices' signals: the keys to the game's
// slots (the developer tools, the player's keys, the typed keys' order) and
// the mouse's buttons to the game's slots, which hand each press and
// release to the GUI (the GUI does not listen to the mouse itself; a click
// it finds reaches the button router) before the GUI's own update (5).
//
// Each step checks its own conditions (a LAN game open, a car present, the
// menu level ...); fetched tells the steps that touch the physics whether
// the results of the step started in the previous tick were collected.
// Step 25 runs the race by the physics steps, whatever the frame rate:
// before each step it starts the countdown moves on by the step (not while
// loading) and every car drives once; when it runs more than one, each
// further step takes the results of the one before and step 20 runs again
// for it.
//
// The game implements the interface; tests record the calls. Main thread.
#pragma once

class GameTickSteps {
 public:
  virtual ~GameTickSteps() = default;

  virtual bool fetchPhysicsResults() = 0;
  virtual void takeClockSteps() = 0;
  virtual void advancePostEffectFades() = 0;
  virtual void pollInput() = 0;
  virtual void updateGuiAndMenus() = 0;
  virtual void updateParticles() = 0;
  virtual void updatePostEffects() = 0;
  virtual void advanceDayCycle() = 0;
  virtual void updateObjectEditor() = 0;
  virtual void updateMenuCamera() = 0;
  virtual void updateSelectMenus() = 0;
  virtual void advanceTimers() = 0;
  // Runs the level loader when one is armed; true while it is still loading
  // afterwards.
  virtual bool runLoader() = 0;
  virtual bool countdownRunning() const = 0;
  virtual void fadeInColour() = 0;
  virtual void applyTimeOfDay() = 0;
  virtual void updateChatWindow() = 0;
  virtual void updateNetwork(bool fetched) = 0;
  virtual void updateSceneAndCamera(bool fetched) = 0;
  virtual void updatePlayerCar(bool fetched) = 0;
  virtual void updateLapsAndCars(bool fetched) = 0;
  virtual void updateShopScreens() = 0;
  virtual void updateBindingCapture() = 0;
  virtual void updateDayLights() = 0;
  virtual void updateCameraLight() = 0;
  virtual void startPhysicsStep(bool fetched) = 0;
};

// One tick in the order above.
void runGameTick(GameTickSteps& steps);
