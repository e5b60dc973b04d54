// DevTools: the developer tools of the game (Tolvo), a part of the game.
//
// One object exists for the whole run: the game makes it at construction and
// lets go of it at teardown. Its keys and its tuning work only while the
// engine runs with its debug switch ("-DEBUG 1"); without it the part does
// nothing but the screenshots, which every player takes (F7).
//
// The part owns the developer keys (Shift with a function key: a debug
// switch, shown as a notice; F8: the street edges), the live tuning of the
// player's car with its overlays and its files ("Change Wheel Params" or
// "Change Car Params": the keypad's keys while one is on, keypad plus or
// minus held, Shift+S writes the tuning files into the working folder) and
// the screenshots ("Screenshot_<n>.png" with the next free number). Its state
// is the run's tuning state (TuningLogic.h), kept between levels; the rules
// it follows are TuningLogic.h's. What it needs of the game (the debug
// switch, the player's car, the keyboard, the notice) it asks of its
// DevToolsHost; the engine objects it works on (the debug settings, the
// level's objects, scene graph and streets, the device, the GUI's fonts, the
// log) are the game's links. The keyboard's press slot stays the game's,
// which hands each key to the part first.
//
// DevTools.cpp holds the keys and the screenshots, DevToolsTuning.cpp the
// tuning with its overlays and files. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "game/app/base/EngineLinks.h"
#include "game/app/dev/TuningLogic.h"

namespace Trov {
class CarObjekt;
class KeyState;
}  // namespace Trov

// What the developer tools ask of the game that holds them.
class DevToolsHost {
 public:
  virtual ~DevToolsHost() = default;
  // The engine's debug switch: the developer keys and the tuning only with it.
  virtual bool isDebug() const = 0;
  // The engine's switch of instanced drawing, flipped; its new value.
  virtual bool toggleInstancing() = 0;
  // The game's window shows again (the log's console may have covered it).
  virtual void showGameWindow() = 0;
  // The frame's notice for its usual time.
  virtual void showNotice(const std::wstring& text) = 0;
  // The player's car of the race (null none).
  virtual Trov::CarObjekt* playerCar() const = 0;
  // The keyboard's state of this tick (null without a keyboard): the held
  // keypad keys of the tuning.
  virtual const Trov::KeyState* keyState() const = 0;
  // The real time of this tick in seconds.
  virtual float realDt() const = 0;
  // The level is the menu background level.
  virtual bool isMenuLevel() const = 0;
};

class DevTools {
 public:
  // The part keeps its host and the links for its whole life. Of the links
  // it uses the game settings with the debug switches (null: none), the
  // objects and the scene graph (the street edges), the streets, the device
  // (null: no screenshot, no overlays), the GUI's fonts and the log (not
  // null).
  DevTools(std::unique_ptr<DevToolsHost> host, const EngineLinks& links);
  DevTools(std::unique_ptr<DevToolsHost> host, const EngineLinks&& links) = delete;
  ~DevTools();
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;

  // ---- The keys (DevTools.cpp) -------------------------------------------------
  // A key pressed (the game's press slot hands it here first): with the
  // debug switch the tuning keys of the tuning mode that is on, Shift with a
  // function key (a debug switch, shown as a notice) and F8 (the street
  // edges). True when the key was one of Shift+F1..F12 or F8 with the debug
  // switch: the game then does nothing more with it.
  bool onKeyPressed(const Trov::KeyState& keys, unsigned char key);
  // The back buffer as "Screenshot_<n>.png" with the next number no file
  // has yet; false (logged) when a step fails.
  bool takeScreenshot();

  // ---- The tuning (DevToolsTuning.cpp) ---------------------------------------------
  // The tick's step on ticks whose physics results were fetched: the held
  // keypad plus or minus change the value chosen (debug switch only).
  void tick();
  // The frame's overlays of the tuning mode that is on (debug switch only).
  void drawOverlays();
  // The tuning state of the run: what the keys chose, the slips recorded,
  // the next screenshot number.
  const tuning::TuningState& tuningState() const { return m_tuning; }

 private:
  void handleWheelTuningKey(const Trov::KeyState& keys, unsigned char key);
  void handleCarTuningKey(const Trov::KeyState& keys, unsigned char key);
  void toggleDebugSwitch(unsigned char key);
  void toggleStreetEdges();

  void tuneWheel();
  void tuneMotor();
  void drawWheelData();
  void drawMotorData();
  void drawOverlayTexts(const tuning::OverlayTexts& texts);
  // The tuning files of the player's car in the working folder; false
  // (logged) when there is nothing to write or the file cannot be written.
  bool saveWheelTuning();
  bool saveCarTuning();
  // The vehicle takes the tuned motor and gear descriptions.
  void applyCarTuning();

  std::unique_ptr<DevToolsHost> m_host;
  const EngineLinks& m_links;
  // The tuning state of the whole run (kept between levels).
  tuning::TuningState m_tuning;
};
