// Street and StreetManager: the driving line of a track with the cars that
// race on it, and the street configuration of a level.
//
// A Street keeps its own copy of a named spline (optionally scaled and
// dropped onto a terrain), the race record of every car added to it, and in
// every update finds each car's place along the spline, decides whether the
// car is on the street, counts laps at the spline's start, times laps, runs
// the off-street and slow timers, sets each car's next target point and
// ranks the cars by distance driven. When a car reaches a new highest lap
// the street emits lapSignal.
//
//   <STREET_CONFIG ACTIVE_STREET="Teststrecke">
//     <STREET NAME="Teststrecke" SPLINE="Teststrecke" MAX_DIST_FAKTOR="1.2"
//             MAX_DIST_LAST_STREET_CONTACT="50">
//       <CHANGE_SPLINE PARAM_S_X="1" PARAM_S_Y="1" MIN_Y="0" HEIGHTMAP="Gelaende"/>
//     </STREET>
//     <KIDATA NAME="Normal" ...> (see RennwagenData.h) </KIDATA>
//   </STREET_CONFIG>
//
// Lap counting: a car's place is looked for only within the contact window
// around its best progress of the lap, so a car that cuts across the infield
// finds no street there and counts nothing. A jump of more than half the
// length downwards is a forward pass over the start (lap + 1), upwards a
// backward pass (lap - 1); the highest lap only grows once the lost lap is
// made up, so each lap counts once. The first forward pass takes a car from
// lap -1 to lap 0 without a lap time.
//
// Cars are BaseObjekts; a car that also is a RaceCar hands in its vehicle
// speed and learns its record. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/RennwagenData.h"
#include "engine/spline/Spline.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class BaseObjekt;
class ObjektManager;
class RaceCar;
class SplineManager;
class StreetManager;

class Street : public NamedObject {
 public:
  // The spacing of the nearest-point searches along the spline.
  static constexpr float kSearchStep = 10.0f;

  Street(const XMLNode& node, StreetManager* manager);
  // Deletes every record; cars that still live learn that their record went.
  ~Street() override;
  Street(const Street&) = delete;
  Street& operator=(const Street&) = delete;

  // Emitted with a car's new highest lap and its record.
  sigslot::signal2<int&, RennwagenData&> lapSignal;

  // The car's record on this street (a new one, or the one it has); null for
  // a null car.
  RennwagenData* addCar(BaseObjekt* car, bool isPlayer);
  // Every car's progress from its position.
  void updateTargets();
  // Laps, timers, targets and ranks after dt seconds.
  void updateLaps(double dt);
  // Copies the named spline again and applies "CHANGE_SPLINE" of the node.
  void applySplineConfig(const XMLNode& node);
  void onSplineChanged(Spline& spline);
  void onCarDeleted(NamedObject* object);
  // True when a ranks before b: higher highest lap, then more progress.
  static bool compareRanking(const RennwagenData* a, const RennwagenData* b);

  const Spline& getSpline() const { return m_spline; }
  const std::vector<RennwagenData*>& getCars() const { return m_cars; }
  float getOnStreetFactor() const { return m_onStreetFactor; }
  double getContactWindow() const { return m_contactWindow; }

 private:
  float nearestProgress(const D3DXVECTOR3& position) const;
  D3DXVECTOR3 positionAt(float distance) const;
  void logLap(const RennwagenData& record, const wchar_t* text, int number) const;
  void disconnectCar(NamedObject* car);

  Spline m_spline;
  std::vector<RennwagenData*> m_cars;
  std::vector<NamedObject*> m_carObjects;  // the car of each record, as it was added
  std::vector<RaceCar*> m_raceCars;        // the same as a race car (null: none, or gone)
  std::vector<RennwagenData*> m_order;     // the ranking's sort, kept between updates
  StreetManager* m_manager = nullptr;
  float m_onStreetFactor = 1.0f;
  double m_contactWindow = 50.0;
  XMLNode m_config;
  bool m_updating = false;  // within updateLaps: deleted cars' records wait
};

class StreetManager {
 public:
  StreetManager();
  ~StreetManager();
  StreetManager(const StreetManager&) = delete;
  StreetManager& operator=(const StreetManager&) = delete;

  // Where streets find their splines and terrains.
  void setSplineManager(SplineManager* splines) { m_splines = splines; }
  void setObjektManager(const ObjektManager* objects) { m_objects = objects; }
  SplineManager* getSplineManager() const { return m_splines; }
  const ObjektManager* getObjektManager() const { return m_objects; }

  // Reads a "STREET_CONFIG" section.
  void load(const XMLNode& node);
  Street* findStreet(const std::wstring& name) const;
  // The set of that name, or the default set.
  RennwagenKIData* findKIData(const std::wstring& name);
  void removeStreet(const std::wstring& name);
  void removeKIData(const std::wstring& name);
  void releaseAll();
  Street* getActiveStreet() const { return m_activeStreet; }
  const std::vector<Street*>& getStreets() const { return m_streets; }
  const std::vector<RennwagenKIData*>& getKIData() const { return m_kiData; }

 private:
  std::vector<Street*> m_streets;          // one reference each
  std::vector<RennwagenKIData*> m_kiData;  // one reference each
  Street* m_activeStreet = nullptr;
  RennwagenKIData m_defaultKIData;
  SplineManager* m_splines = nullptr;
  const ObjektManager* m_objects = nullptr;
};

}  // namespace Trov
