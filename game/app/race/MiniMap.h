// MiniMap: the mini map of the race display, a part of the game (Tolvo).
//
// One object exists from the game's construction to its teardown. It owns
// whether the map is on (the map key toggles it; on at the start) and the
// line object it draws the street with. For every level the game loads it
// is set up (setup): it draws whenever the GUI draws the window
// "A_MAPANZEIGE" of the race display (drawMap, the slot of that window's
// drawn signal), and the level's render pass "Map" looks at the area of its
// objects from above, to render once.
//
// Drawn in a race while the map is on: the street's edges, its start line
// and a square per car (the player's larger), as MapLogic.h pictures them.
// While the map is off the frame "A_Map" slides out.
//
// What it needs of the game (whether a menu level runs, the race's cars,
// the overlay's boxes) it asks of its MiniMapHost, which it owns (the game's
// side is Tolvo::MapSteps in TolvoMap.cpp); the engine objects it draws and
// looks up with are handed in at construction.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "game/app/base/EngineLinks.h"
#include "game/app/base/ListenerOrder.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/sigslot/sigslot.h"
#include "platform/win32/win32.h"

struct ID3DXLine;

namespace Trov {
class CarObjekt;
class D3DInterface;
class GUIWindow;
}  // namespace Trov

// What the mini map asks of the game that holds it.
class MiniMapHost {
 public:
  virtual ~MiniMapHost() = default;
  // The menu background level runs (no race to show).
  virtual bool isMenuLevel() const = 0;
  // The running race's cars: this player's (null none), the computer cars
  // and the human players' cars.
  virtual Trov::CarObjekt* playerCar() const = 0;
  virtual const std::vector<Trov::CarObjekt*>& aiCars() const = 0;
  virtual const std::vector<Trov::CarObjekt*>& humanCars() const = 0;
  // Draws a car's square: a box of the colour on the screen's overlay.
  virtual void drawBox(const RECT& rect, D3DCOLOR colour) = 0;
};

class MiniMap : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Makes the line object on the device (logged when it cannot).
  // Draws and looks up with the links' device (null: no line object, no
  // edges), GUI, render passes, objects and streets.
  MiniMap(std::unique_ptr<MiniMapHost> host, const EngineLinks& links);
  MiniMap(std::unique_ptr<MiniMapHost> host, const EngineLinks&& links) = delete;
  ~MiniMap() override;
  MiniMap(const MiniMap&) = delete;
  MiniMap& operator=(const MiniMap&) = delete;

  // Once per level load: connects the map window and points the level's
  // render pass "Map" at the area of its objects from above, to render once.
  void setup();
  // The slot of the map window's drawn signal.
  void drawMap(Trov::GUIWindow& window, const bool& drawn);
  // The map key: switches the map off, or on again; switched on while a race
  // runs with its display in view (frameInView) the frame slides in.
  void toggle(bool frameInView);
  // The race goes on after the pause: a map that is off keeps its frame out.
  // The map hears it itself while it lives: the race display's menu
  // ("INGAME_MENU") shown, in its row of the links' MenuChangeOrder.
  void onRaceResumed();
  bool isOn() const { return m_mode == 1; }

  // The device was lost or has been reset: the line object lets go of its
  // device objects and makes them again. The map takes both through the
  // links' DeviceResetOrder, in the overlay's stage, while it lives.
  void onLostDevice();
  void onResetDevice();

 private:
  std::unique_ptr<MiniMapHost> m_host;
  const EngineLinks& m_links;
  ID3DXLine* m_line = nullptr;
  // 1 the map is on, 0 off.
  int m_mode = 1;
  ListenerRegistration m_deviceResets;
  ListenerRegistration m_menuChanges;
};
