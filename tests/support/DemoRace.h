// A race of demo cars driven by computer drivers on the demo test track,
// headless: the demo physics scene with a flat road plane, the track's
// street and driving data, the demo car (data\objekte\demo_auto.cfg) built
// once per start place of data\scene\teststrecke_start.cfg. Every tick runs
// what the game runs for one physics step: the cars follow their bodies, the
// street counts laps, the computer drivers advance their walks (resetting
// cars that are off the road or stuck) and steer, the vehicles take their
// controls and the physics steps.
//
// The working directory must be the demo's data root (the folder holding
// "data"), as it is for the game. Used by tests and benchmarks; needs no
// test framework.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/Street.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "platform/sigslot/sigslot.h"
#include "tests/support/CarTestKit.h"
#include "tests/support/RoadPlane.h"

namespace testsupport {

class DemoRace : public sigslot::has_slots<> {
 public:
  static constexpr double kStep = 1.0 / 60.0;

  // One lap signal as the street sent it.
  struct LapEvent {
    int car;
    int lap;
    double raceTime;
  };

  // cars: how many start places are taken: the grid's eight first, then
  // as many more as asked for, continuing the grid backwards along the road
  // (every car 3 further back, on alternating sides 1.5 from the middle,
  // facing along the road, in touch with the street where it stands), so a
  // larger field is as dense as the grid;
  // laps: the race length (a car that reaches it is finished); seed: the
  // computer drivers' random walks. The drivers take the sets "KI_0" and
  // "KI_1" in turn. ok() says whether everything loaded.
  DemoRace(int cars, int laps, std::uint32_t seed) : m_laps(laps) {
    using namespace Trov;
    MeshObjekt::registerKind();
    CarObjekt::registerKind();
    m_engine = PhysXEngine::getInstance();
    m_engine->releaseScenes();
    XMLNode physics, splines, streets, start, carFile;
    if (!physics.load(L"data\\physik\\demo_physx.cfg") || !splines.load(L"data\\scene\\teststrecke_splines.cfg") ||
        !streets.load(L"data\\scene\\teststrecke_strassen.cfg") || !start.load(L"data\\scene\\teststrecke_start.cfg") ||
        !carFile.load(L"data\\objekte\\demo_auto.cfg")) {
      fail("a demo file does not load");
      return;
    }
    m_engine->loadScenes(physics);
    PhysXScene* scene = m_engine->getActiveScene();
    if (scene == nullptr) {
      fail("no demo physics scene");
      return;
    }
    m_nx = scene->getNxScene();
    if (addRoadPlane(*scene) == nullptr) {
      fail("no road");
      return;
    }

    m_splines.load(splines);
    m_streets.setSplineManager(&m_splines);
    m_streets.load(streets);
    m_street = m_streets.getActiveStreet();
    if (m_street == nullptr || m_street->getSpline().getLength() <= 0.0f) {
      fail("no street");
      return;
    }
    m_street->lapSignal.connect(this, &DemoRace::onLap);

    RennwagenKIData::seedRandom(seed);
    XMLNode* car = carFile.getChild(L"OBJEKT");
    const XMLNode* grid = start.getChild(L"SPEEDWAY_START_PARAMS");
    if (car == nullptr || grid == nullptr) {
      fail("no car or no start grid");
      return;
    }
    // (position, yaw in degrees)
    std::vector<std::pair<D3DXVECTOR3, float>> places;
    for (const XMLNode* place : grid->getChildren()) {
      if (place->getName() != L"START_POSITION") continue;
      std::wistringstream at(place->getAttribute(L"POSITION")->getValue());
      D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
      at >> p.x >> p.y >> p.z;
      places.emplace_back(p, 0.0f);
    }
    if (places.empty()) {
      fail("no start places");
      return;
    }
    // The start line lies at the beginning of the spline.
    const Spline& road = m_street->getSpline();
    const std::size_t gridPlaces = places.size();
    for (int i = static_cast<int>(places.size()); i < cars; ++i) {
      float along = road.getLength() - 3.0f * static_cast<float>(i + 1);
      while (along < 0.0f) along += road.getLength();
      const D3DXVECTOR3 at = road.getPositionAtParam(road.getParamAtDistance(along));
      D3DXVECTOR3 ahead = road.getPositionAtParam(road.getParamAtDistance(std::fmod(along + 0.5f, road.getLength())));
      D3DXVECTOR3 dir = ahead - at;
      dir.y = 0.0f;
      D3DXVec3Normalize(&dir, &dir);
      const D3DXVECTOR3 side(dir.z, 0.0f, -dir.x);
      const float offset = i % 2 == 0 ? 1.5f : -1.5f;
      places.emplace_back(D3DXVECTOR3(at.x + side.x * offset, places.front().first.y, at.z + side.z * offset),
                          std::atan2(-dir.z, dir.x) * 57.29578f);
    }
    const wchar_t* sets[2] = {L"KI_0", L"KI_1"};
    for (const auto& [place, yaw] : places) {
      if (static_cast<int>(m_cars.size()) >= cars) break;
      const float x = place.x, y = place.y, z = place.z;
      XMLNode* base = car->getChild(L"BASE_DATA");
      if (yaw != 0.0f) {
        XMLNode* rotation = base->getChild(L"ROTATION");
        if (rotation == nullptr) {
          rotation = new XMLNode(L"ROTATION");
          base->addChild(rotation);
        }
        if (XMLAttribute* a = rotation->getAttribute(L"YAW")) {
          a->setValue(std::to_wstring(yaw));
        } else {
          rotation->addAttribute(new XMLAttribute(L"YAW", yaw));
        }
      }
      car->getAttribute(L"NAME")->setValue(L"CAR_" + std::to_wstring(m_cars.size() + 1));
      base->getChild(L"POSITION")->getAttribute(L"X")->setValue(std::to_wstring(x));
      base->getChild(L"POSITION")->getAttribute(L"Y")->setValue(std::to_wstring(y));
      base->getChild(L"POSITION")->getAttribute(L"Z")->setValue(std::to_wstring(z));
      auto* object = dynamic_cast<CarObjekt*>(createObjekt(*car, nullptr));
      if (object == nullptr) {
        fail("the demo car cannot be built");
        return;
      }
      m_cars.push_back(object);
      if (object->createVehicle(scene) == nullptr) {
        fail("the demo car has no vehicle");
        return;
      }
      RennwagenData* record = m_street->addCar(object, false);
      record->setKIData(m_streets.findKIData(sets[(m_cars.size() - 1) % 2]));
      // A car beyond the grid stands further back than the street looks for
      // a car at the start: it is given its street contact where it stands.
      if (m_cars.size() > gridPlaces) record->bestProgress = record->streetContactDistance = record->progress;
    }
    if (static_cast<int>(m_cars.size()) != cars) {
      fail("too few start places");
      return;
    }
    m_street->updateTargets();
    m_ok = true;
  }

  ~DemoRace() override {
    for (Trov::CarObjekt* car : m_cars) car->release();  // the street lets go of their records
    m_streets.releaseAll();
    m_engine->releaseScenes();
  }
  DemoRace(const DemoRace&) = delete;
  DemoRace& operator=(const DemoRace&) = delete;

  bool ok() const { return m_ok; }
  const std::string& error() const { return m_error; }

  // One update of the game.
  void tick() {
    using namespace Trov;
    const double dt = kStep;
    CarObjekt::setFrameStep(dt);
    for (CarObjekt* car : m_cars) car->update(m_camera, true);
    m_street->updateLaps(dt);
    for (CarObjekt* car : m_cars) {
      car->updateAI(dt, true, D3DXVECTOR3(0.0f, 0.15f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
      testsupport::driveByAI(*car);
    }
    VehicleRegistry::updateAll(static_cast<float>(dt));
    m_nx->simulate(static_cast<float>(dt));
    m_nx->fetchResults(NX_RIGID_BODY_FINISHED, true);
    m_time += dt;
  }

  // Ticks until every car has finished or the time is up; true when all
  // finished.
  bool run(double maxSeconds) {
    while (m_time < maxSeconds && !allFinished()) tick();
    return allFinished();
  }

  bool allFinished() const {
    for (const Trov::CarObjekt* car : m_cars)
      if (!car->getRennwagenData()->finished) return false;
    return true;
  }

  const std::vector<Trov::CarObjekt*>& cars() const { return m_cars; }
  Trov::RennwagenData& record(int car) const { return *m_cars[static_cast<std::size_t>(car)]->getRennwagenData(); }
  Trov::Street& street() const { return *m_street; }
  const std::vector<LapEvent>& laps() const { return m_events; }
  // The cars in the order they finished.
  const std::vector<int>& finishOrder() const { return m_finishOrder; }
  double time() const { return m_time; }

 private:
  void fail(const char* why) { m_error = why; }

  // The race rules: a car that reaches the race length has finished.
  void onLap(int& lap, Trov::RennwagenData& record) {
    const auto it = std::find(m_cars.begin(), m_cars.end(), record.car);
    const int car = static_cast<int>(it - m_cars.begin());
    m_events.push_back({car, lap, record.raceTime});
    if (lap >= m_laps && !record.finished) {
      record.finished = true;
      m_finishOrder.push_back(car);
    }
  }

  class StillCamera : public Trov::Camera {
   public:
    StillCamera() : Camera(L"RACE_CAMERA") {}
    Camera* clone() const override { return new StillCamera(*this); }
    void setEyePosition(const D3DXVECTOR3&) override {}
  };

  int m_laps;
  bool m_ok = false;
  std::string m_error;
  Trov::PhysXEngine* m_engine = nullptr;
  NxScene* m_nx = nullptr;
  Trov::SplineManager m_splines;
  Trov::StreetManager m_streets;
  Trov::Street* m_street = nullptr;
  std::vector<Trov::CarObjekt*> m_cars;
  StillCamera m_camera;
  std::vector<LapEvent> m_events;
  std::vector<int> m_finishOrder;
  double m_time = 0.0;
};

}  // namespace testsupport
