/*
 * Follows cars along a private copy of a spline and turns their positions into progress, laps,
 * targets and ranks. updateLaps does this in three stages: each car in turn, then removal of
 * records whose cars were deleted meanwhile, then the ranking. Three vectors, m_cars, m_carObjects
 * and m_raceCars, share one index per car and must grow and shrink together. The manager owns the
 * streets and the KI data sets by reference and gives a street access to splines and terrains, so
 * both managers must be set before load builds the streets.
 */
#include "engine/objectkinds/Street.h"

#include <algorithm>
#include <cmath>

#include "engine/core/MyLogger.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/StreetLog.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RaceCar.h"
#include "engine/physics/NxVehicle.h"
#include "engine/terrain/HeightMap.h"

namespace Trov {

namespace {

// Brings a distance into one lap: with length 100, 250 becomes 50 and -30 becomes 70. A length
// that is zero, negative or not a number gives 0.
float wrap(float distance, float length) {
  if (!(length > 0.0f)) return 0.0f;
  float d = std::fmod(distance, length);
  if (d < 0.0f) d += length;
  return d;
}

}  // namespace

// ---------------------------------------------------------------- street

Street::Street(const XMLNode& node, StreetManager* manager) : NamedObject(node), m_manager(manager), m_config(node) {
  if (const XMLAttribute* a = node.getAttribute(L"MAX_DIST_FAKTOR")) m_onStreetFactor = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"MAX_DIST_LAST_STREET_CONTACT")) m_contactWindow = a->getDouble();
  if (const XMLAttribute* a = node.getAttribute(L"SPLINE")) {
    SplineManager* splines = m_manager != nullptr ? m_manager->getSplineManager() : nullptr;
    if (Spline* source = splines != nullptr ? splines->getSpline(a->getValue()) : nullptr) {
      // Connected once here, not in applySplineConfig, which runs again on every change of the
      // spline.
      source->changed.connect(this, &Street::onSplineChanged);
    }
  }
  applySplineConfig(m_config);
}

Street::~Street() {
  for (std::size_t k = 0; k < m_cars.size(); ++k) {
    // The car lives on: it must not keep a pointer to the record.
    if (auto* car = dynamic_cast<RaceCar*>(m_cars[k]->car)) car->setRennwagenData(nullptr);
    delete m_cars[k];
  }
  m_cars.clear();
  m_carObjects.clear();
  m_raceCars.clear();
}

void Street::applySplineConfig(const XMLNode& node) {
  const XMLAttribute* name = node.getAttribute(L"SPLINE");
  SplineManager* splines = m_manager != nullptr ? m_manager->getSplineManager() : nullptr;
  const Spline* source = name != nullptr && splines != nullptr ? splines->getSpline(name->getValue()) : nullptr;
  if (source == nullptr) {
    TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
             L"Trov::Street \"" << getName() << L"\": Spline \"" << (name != nullptr ? name->getValue() : L"")
                                << L"\" nicht gefunden, die Strasse bleibt leer" << std::endl);
    m_spline = Spline();
    return;
  }
  // Works on a copy, so CHANGE_SPLINE leaves the shared spline alone and a second call starts
  // again from unscaled points.
  m_spline = *source;
  if (const XMLNode* change = node.getChild(L"CHANGE_SPLINE")) {
    float scaleX = 1.0f, scaleY = 1.0f, minY = -3.4028235e38f;
    if (const XMLAttribute* a = change->getAttribute(L"PARAM_S_X")) scaleX = a->getFloat();
    if (const XMLAttribute* a = change->getAttribute(L"PARAM_S_Y")) scaleY = a->getFloat();
    if (const XMLAttribute* a = change->getAttribute(L"MIN_Y")) minY = a->getFloat();
    HeightMap* terrain = nullptr;
    if (const XMLAttribute* a = change->getAttribute(L"HEIGHTMAP")) {
      const ObjektManager* objects = m_manager != nullptr ? m_manager->getObjektManager() : nullptr;
      terrain = findHeightMap(objects, a->getValue());
    }
    for (SplinePoint& point : m_spline.getControlPoints()) {
      // The factors divide: PARAM_S_X of 2 moves x from 100 to 50. PARAM_S_Y acts on z. The
      // terrain is then asked at the scaled place.
      point.position.x /= scaleX;
      point.position.z /= scaleY;
      if (terrain != nullptr)
        point.position = terrain->getWorldPosition(D3DXVECTOR2(point.position.x, point.position.z));
      // Written as a negated comparison so that a height that is not a number also becomes minY.
      if (!(point.position.y > minY)) point.position.y = minY;
    }
  }
  m_spline.rebuild();
}

void Street::onSplineChanged(Spline& spline) {
  (void)spline;
  applySplineConfig(m_config);
}

float Street::nearestProgress(const D3DXVECTOR3& position) const {
  float along = 0.0f, from = 0.0f;
  m_spline.getNearestDistance(position, along, from, kSearchStep);
  return along;
}

D3DXVECTOR3 Street::positionAt(float distance) const {
  return m_spline.getPositionAtParam(m_spline.getParamAtDistance(wrap(distance, m_spline.getLength())));
}

RennwagenData* Street::addCar(BaseObjekt* car, bool isPlayer) {
  if (car == nullptr) return nullptr;
  // Adding a car twice gives back its first record unchanged; isPlayer of the second call is
  // ignored.
  for (RennwagenData* record : m_cars)
    if (record->car == car) return record;
  RennwagenKIData* defaults = m_manager != nullptr ? m_manager->findKIData(L"") : nullptr;
  auto* record = new RennwagenData(car, defaults, this, &m_spline);
  // Converted while the car is still whole, because onCarDeleted gets a NamedObject pointer and
  // compares it with this one.
  auto* named = static_cast<NamedObject*>(car);
  named->deletedSignal.connect(this, &Street::onCarDeleted);
  record->progress = nearestProgress(car->getWorldPosition());
  record->isPlayer = isPlayer;
  m_cars.push_back(record);
  m_carObjects.push_back(named);
  auto* raceCar = dynamic_cast<RaceCar*>(car);
  // Pushed even when null, to keep the three vectors at the same index.
  m_raceCars.push_back(raceCar);
  if (raceCar != nullptr) raceCar->setRennwagenData(record);
  return record;
}

void Street::updateTargets() {
  // This search is not limited to the contact window, and laps and best progress stay as they are.
  for (RennwagenData* record : m_cars) record->progress = nearestProgress(record->car->getWorldPosition());
}

void Street::logLap(const RennwagenData& record, const wchar_t* text, int number) const {
  if (record.car == nullptr) return;  // deleted by a slot of this update
  MyLogger::getInstance().write(75, LOG_TYPE_INFO, record.car->getName() + text + std::to_wstring(number) + L"\n",
                                true);
}

void Street::updateLaps(double dt) {
  const float L = m_spline.getLength();
  RennwagenData* player = nullptr;
  // While this is set, onCarDeleted keeps the record and the vector entries, so the index k and
  // the reference R stay valid when a lap slot deletes a car.
  m_updating = true;
  for (std::size_t k = 0; k < m_cars.size(); ++k) {
    RennwagenData& R = *m_cars[k];
    if (R.car == nullptr) continue;  // its car went in a slot of this update
    if (R.isPlayer) player = &R;
    if (!R.finished) {
      R.lapTime += dt;
      R.raceTime += dt;
    }
    if (L > 0.0f) {
      const D3DXVECTOR3 position = R.car->getWorldPosition();
      float d = 0.0f, e = 0.0f;
      const auto window = static_cast<float>(m_contactWindow);
      // With a best progress of 300 and a window of 50, the place is looked for between 250 and
      // 350.
      m_spline.getNearestDistanceInRange(position, R.bestProgress - window, R.bestProgress + window, d, e, kSearchStep);
      // A distance past the end comes back into the lap: 1010 on a length of 1000 becomes 10.
      d = std::fmod(d, L);
      struct {
        D3DXVECTOR3 position, binorm, userData;
      } N;
      m_spline.getLapFieldsAtParam(m_spline.getParamAtDistance(d), N.position, N.binorm, N.userData);
      const float w = N.userData.x;
      const float delta = d - R.progress;
      // On a length of 1000, going from 990 to 10 gives a delta of -980, more than 500 in size, so
      // it is a pass over the start and not 980 units driven backwards.
      const bool wrapped = std::fabs(delta) > L * 0.5f;
      const float waypoint = R.kiData.waypointDistance;

      // The lap-end rule: the highest lap follows the lap; a new one stores
      // the lap time and is announced.
      const auto lapEnd = [&](const wchar_t* grownText, const wchar_t* sameText, int grownNumber) {
        const int before = R.maxLap;
        // A car going from lap 2 back to 1 and again to 2 keeps its highest lap of 2, so nothing
        // is stored or announced a second time.
        R.maxLap = std::max(R.maxLap, R.lap);
        if (R.maxLap > before) {
          if (!R.finished) {
            if (R.lap > 0) R.lapTimes.push_back(R.lapTime);
            R.lapTime = 0.0;
          }
          logLap(R, grownText, grownNumber);
          // The signal takes a reference to int; a local keeps a slot from changing maxLap through
          // it.
          int lap = R.maxLap;
          // A slot may delete the car here. The lap code after this uses just the record, and the
          // slow timer below tests R.car again.
          lapSignal.emit(lap, R);
        } else if (sameText != nullptr) {
          logLap(R, sameText, R.lap);
        }
      };

      // A negative offStreetMark means the car was on the street after the last update; otherwise
      // it holds the distance from the line.
      if (R.offStreetMark < 0.0f) {
        R.kiData.offStreetTime = 0.0f;
        // With a factor of 1.2 and a half width of 5, the car counts as on the street up to 6
        // units from the line.
        if (e <= m_onStreetFactor * w) {
          R.progress = d;
          R.offStreetMark = -1.0f;
          if (wrapped && delta <= 0.0f) {
            ++R.lap;
            // Best progress must start afresh with the lap; taking the maximum would keep the
            // value from the end of the old lap, and the search window with it.
            R.bestProgress = R.progress;
            lapEnd(L" maxrunde++ ", L" runde++ ", R.lap);
          } else if (wrapped) {
            // Best progress is left alone, so the window and the target stay at the furthest place
            // reached rather than following a car that backs up.
            --R.lap;
            logLap(R, L" runde-- ", R.lap);
          } else if (delta >= 0.0f) {
            R.bestProgress = std::max(R.bestProgress, R.progress);
            R.streetContactDistance = R.bestProgress;
          } else {
            R.streetContactDistance = R.bestProgress;
          }
          R.targetPoint = positionAt(R.bestProgress + waypoint);
          R.lateralDirection = N.binorm;
          R.streetHalfWidth = w;
        } else {
          R.progress = d;
          R.offStreetMark = e;
          R.lateralDirection = N.binorm;
          R.streetHalfWidth = 0.0f;
          // The target is set one last time from the last contact. The off-street branch doesn't
          // move it, which makes it the place the car has to return to.
          R.targetPoint = positionAt(R.streetContactDistance + waypoint);
        }
      } else {
        R.kiData.offStreetTime += static_cast<float>(dt);
        R.progress = d;
        R.offStreetMark = e;
        const D3DXVECTOR3 toTarget = N.position - R.targetPoint;
        // Compares the car's nearest point on the line with the frozen target, so coming back to
        // the street far from where it was left is not accepted.
        const double g = D3DXVec3Length(&toTarget);
        if (wrapped && delta <= 0.0f) {
          ++R.lap;
          // The lap itself is counted either way, but near the target the highest lap may grow at
          // once; otherwise that waits for the return below.
          if (g < m_contactWindow) {
            R.bestProgress = R.progress;
            const int before = R.maxLap;
            R.maxLap = std::max(R.maxLap, R.lap);
            if (R.maxLap > before) {
              if (!R.finished) {
                if (R.lap > 0) R.lapTimes.push_back(R.lapTime);
                R.lapTime = 0.0;
              }
              logLap(R, L" maxrunde++  aber schon fast ausserhalb", R.maxLap);
              int lap = R.maxLap;
              lapSignal.emit(lap, R);
            }
          } else {
            logLap(R, L" runde++ ausserhalb ", R.lap);
          }
        } else if (wrapped) {
          --R.lap;
          logLap(R, L" runde-- ausserhalb ", R.lap);
        }
        if (g < m_contactWindow && e < m_onStreetFactor * w) {
          // The car is on the street again. The negative mark sends the next update into the first
          // branch, which clears the off-street time and sets a new target.
          R.streetContactDistance = R.progress = d;
          R.offStreetMark = -1.0f;
          R.streetHalfWidth = 0.0f;
          const int before = R.maxLap;
          R.maxLap = std::max(R.maxLap, R.lap);
          if (R.maxLap > before) {
            logLap(R, L" maxrunde++ nachträglich", R.lap);
            int lap = R.maxLap;
            lapSignal.emit(lap, R);
          }
        }
      }
    }
    // The slow timer runs only for a car with a vehicle.
    const RaceCar* raceCar = R.car != nullptr ? m_raceCars[k] : nullptr;
    // The timer runs down while the car is slower than slowSpeed along its local x axis and is
    // refilled as soon as it is not.
    if (const NxVehicle* vehicle = raceCar != nullptr ? raceCar->getVehicle() : nullptr) {
      if (std::fabs(vehicle->getLocalVelocity().x) < R.kiData.slowSpeed) R.kiData.slowTimer -= static_cast<float>(dt);
      else R.kiData.slowTimer = R.kiData.slowTime;
    }
  }

  m_updating = false;
  // Records whose cars a lap slot deleted go now.
  for (std::size_t k = m_cars.size(); k-- > 0;) {
    if (m_cars[k]->car != nullptr) continue;
    if (m_cars[k] == player) player = nullptr;
    delete m_cars[k];
    m_cars.erase(m_cars.begin() + static_cast<std::ptrdiff_t>(k));
    m_carObjects.erase(m_carObjects.begin() + static_cast<std::ptrdiff_t>(k));
    m_raceCars.erase(m_raceCars.begin() + static_cast<std::ptrdiff_t>(k));
  }
  std::vector<RennwagenData*>& order = m_order;
  // Sorts a second list, because reordering m_cars would break its shared index with the other two
  // vectors.
  order.assign(m_cars.begin(), m_cars.end());
  std::sort(order.begin(), order.end(), &Street::compareRanking);
  // Ranks start at 0 for the leader.
  for (std::size_t k = 0; k < order.size(); ++k) order[k]->rank = static_cast<std::int32_t>(k);
  if (player != nullptr) {
    const float own = player->getRaceDistance(L);
    for (RennwagenData* record : m_cars) {
      // Positive for a car whose race distance is greater than the player's.
      if (record != player) record->distanceToPlayer = record->getRaceDistance(L) - own;
    }
  }
}

bool Street::compareRanking(const RennwagenData* a, const RennwagenData* b) {
  // Highest lap 3 with progress 10 ranks before lap 2 with progress 900. Equal records give false
  // both ways, as std::sort requires.
  if (a->maxLap != b->maxLap) return a->maxLap > b->maxLap;
  return a->progress > b->progress;
}

void Street::onCarDeleted(NamedObject* object) {
  for (std::size_t k = m_cars.size(); k-- > 0;) {
    if (m_carObjects[k] != object) continue;
    // Called from the car's destructor: only its NamedObject part is left,
    // so the car's own pointer is not touched. During an update (a lap slot
    // deleted the car) the record only loses its car and goes afterwards.
    if (m_updating) {
      m_cars[k]->car = nullptr;
      m_carObjects[k] = nullptr;
      m_raceCars[k] = nullptr;
      continue;
    }
    delete m_cars[k];
    m_cars.erase(m_cars.begin() + static_cast<std::ptrdiff_t>(k));
    m_carObjects.erase(m_carObjects.begin() + static_cast<std::ptrdiff_t>(k));
    m_raceCars.erase(m_raceCars.begin() + static_cast<std::ptrdiff_t>(k));
  }
  object->deletedSignal.disconnect(this);
}

// ---------------------------------------------------------------- manager

StreetManager::StreetManager() = default;

StreetManager::~StreetManager() { releaseAll(); }

void StreetManager::load(const XMLNode& node) {
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"STREET") continue;
    auto* street = new Street(*child, this);
    // An older street of the same name goes before the new one joins the list, so the last
    // definition wins and the new street doesn't remove itself.
    removeStreet(street->getName());
    m_streets.push_back(street);
    m_activeStreet = m_streets.front();
  }
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"KIDATA") continue;
    auto* set = new RennwagenKIData(*child);
    removeKIData(set->getName());
    m_kiData.push_back(set);
  }
  if (const XMLAttribute* a = node.getAttribute(L"ACTIVE_STREET")) {
    // An unknown name leaves the first street active.
    if (Street* street = findStreet(a->getValue())) m_activeStreet = street;
  }
}

Street* StreetManager::findStreet(const std::wstring& name) const { return findNamedObject(m_streets, name); }

RennwagenKIData* StreetManager::findKIData(const std::wstring& name) {
  if (RennwagenKIData* set = findNamedObject(m_kiData, name)) return set;
  // The result is therefore never null, and the default set belongs to the manager, not to a
  // reference count.
  return &m_defaultKIData;
}

void StreetManager::removeStreet(const std::wstring& name) {
  for (std::size_t k = m_streets.size(); k-- > 0;) {
    if (m_streets[k]->getName() != name) continue;
    Street* street = m_streets[k];
    m_streets.erase(m_streets.begin() + static_cast<std::ptrdiff_t>(k));
    // The pointer would otherwise outlive the street; load picks a new active one after each
    // street it adds.
    if (street == m_activeStreet) m_activeStreet = nullptr;
    street->release();
  }
}

void StreetManager::removeKIData(const std::wstring& name) {
  for (std::size_t k = m_kiData.size(); k-- > 0;) {
    if (m_kiData[k]->getName() != name) continue;
    RennwagenKIData* set = m_kiData[k];
    m_kiData.erase(m_kiData.begin() + static_cast<std::ptrdiff_t>(k));
    set->release();
  }
}

void StreetManager::releaseAll() {
  for (Street* street : m_streets) street->release();
  for (RennwagenKIData* set : m_kiData) set->release();
  m_streets.clear();
  m_kiData.clear();
  m_activeStreet = nullptr;
}

}  // namespace Trov
