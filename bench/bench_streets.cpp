// Speed of the streets: one lap-counting update of 8 cars on the demo test
// track (about 400 units of road), and building a street object's geometry
// along a closed path of about 470 samples with a three-segment profile.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/Street.h"
#include "engine/objectkinds/StreetObjekt.h"
#include "engine/spline/Spline.h"

namespace {

// Times lap counting and street geometry on the same oval, with all configuration given as inline
// XML that parse() turns into nodes. Both benchmarks load kTrack into a local SplineManager first,
// because the street definitions refer to the spline by its name, "Teststrecke". That manager has
// to outlive whatever uses it, so each benchmark releases its streets before returning.
Trov::XMLNode parse(const std::wstring& text) {
  Trov::XMLNode node;
  node.load(text, 1);
  return node;
}

// The oval of the demo test track.
const wchar_t* kTrack =
    L"<SPLINES><SPLINE NAME=\"Teststrecke\" LOOP=\"1\"><DEFAULT><USERDATA X=\"4\"/>"
    L"<INTERPOL_TYPE TYPE=\"CATMULL\">\"|POS|\" \"|USERDATA|\"</INTERPOL_TYPE>"
    L"<INTERPOL_TYPE TYPE=\"CATMULL+\" PARAM=\"0.01\">\"|DIR|\" \"|NORM|\" \"|BINORM|\"</INTERPOL_TYPE></DEFAULT>"
    L"<CONTROLPOINT><POSITION X=\"20\" Y=\"0\" Z=\"-30\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"60\" Y=\"0\" Z=\"-30\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"85\" Y=\"0\" Z=\"0\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"60\" Y=\"0\" Z=\"30\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"20\" Y=\"0\" Z=\"30\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"-20\" Y=\"0\" Z=\"30\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"-60\" Y=\"0\" Z=\"30\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"-85\" Y=\"0\" Z=\"0\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"-60\" Y=\"0\" Z=\"-30\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"-20\" Y=\"0\" Z=\"-30\"/></CONTROLPOINT>"
    L"</SPLINE></SPLINES>";

class Car : public Trov::BaseObjekt {
 public:
  explicit Car(const std::wstring& name) : BaseObjekt(name) {}

 protected:
  // The car is a single point: both corners of the box are its world position.
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_worldPosition, m_worldPosition); }
};

// Eight cars spread over the first 40 units, each driving 0.3 units (18 m/s
// at 60 updates a second) per update, lap after lap.
void BM_LapUpdate8Cars(benchmark::State& state) {
  Trov::LogSilence quiet;
  Trov::SplineManager splines;
  splines.load(parse(kTrack));
  Trov::StreetManager manager;
  manager.setSplineManager(&splines);
  manager.load(parse(L"<STREET_CONFIG><STREET NAME=\"S\" SPLINE=\"Teststrecke\"/></STREET_CONFIG>"));
  Trov::Street* street = manager.getActiveStreet();
  const Trov::Spline& spline = street->getSpline();
  const float L = spline.getLength();
  std::vector<Car*> cars;
  std::vector<float> along;
  for (int k = 0; k < 8; ++k) {
    cars.push_back(new Car(L"Auto" + std::to_wstring(k)));
    // The cars start 5 to 40 units before the end of the loop, car 0 in front. At 0.3 units per
    // update car 0 passes the end on update 17 and car 7 on update 134.
    along.push_back(L - 5.0f * static_cast<float>(k + 1));
    cars.back()->setPosition(spline.getPointAtParam(spline.getParamAtDistance(along.back())).position);
    street->addCar(cars.back(), k == 0);
  }
  street->updateTargets();
  for (auto _ : state) {
    // Moving the cars evaluates the spline twice per car, which is kept out of the figure; only
    // updateLaps() is timed.
    state.PauseTiming();
    for (std::size_t k = 0; k < cars.size(); ++k) {
      // fmod keeps the distance below L: on a track of 400 units, 399.9 + 0.3 becomes 0.2.
      along[k] = std::fmod(along[k] + 0.3f, L);
      cars[k]->setPosition(spline.getPointAtParam(spline.getParamAtDistance(along[k])).position);
    }
    state.ResumeTiming();
    street->updateLaps(1.0 / 60.0);
  }
  // Shows that laps were really counted. At about 400 units a lap takes some 1,330 updates, so a
  // short run may show few.
  state.counters["laps"] = static_cast<double>(street->getCars()[0]->maxLap);
  // The street was given plain pointers to the cars, so it is released before they are.
  manager.releaseAll();
  for (Car* car : cars) car->release();
}
BENCHMARK(BM_LapUpdate8Cars);

void BM_StreetGeometry(benchmark::State& state) {
  Trov::LogSilence quiet;
  Trov::SplineManager splines;
  splines.load(parse(kTrack));
  // A static setting that points at a local object; it is cleared at the end so it does not dangle
  // after the function returns.
  Trov::StreetObjekt::setSplineManager(&splines);
  Trov::StreetObjekt* street = new Trov::StreetObjekt(
      parse(L"<OBJEKT NAME=\"S\" TYPE=\"STREET\"><STREET_DATA><STREET_PROFIL><SEGMENT X=\"-4\" Y=\"0.05\"/>"
            L"<SEGMENT X=\"4\" Y=\"0.05\"/><SEGMENT X=\"0\" Y=\"-0.3\" SEGMENT=\"2\"/></STREET_PROFIL>"
            L"<STREET_SPLINE CREATE_FROM_SPLINE=\"Teststrecke\" DIST_INTERPOL=\"1\">\"|LOOP|\"</STREET_SPLINE>"
            L"</STREET_DATA></OBJEKT>"),
      nullptr);
  // Phases 0 and 1 run once, untimed, as preparation; phase 2 is repeated on the same object and
  // is the step being measured.
  street->postInit(0);
  street->postInit(1);
  for (auto _ : state) {
    street->postInit(2);
    benchmark::DoNotOptimize(street->getVertices().data());
  }
  // Lets the time be related to the path length, as time per sample.
  state.counters["samples"] = static_cast<double>(street->getSampleCount());
  street->release();
  Trov::StreetObjekt::setSplineManager(nullptr);
}
BENCHMARK(BM_StreetGeometry);

}  // namespace
