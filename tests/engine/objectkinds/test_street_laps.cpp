// Lap counting on a street: cars moved by hand along a square ring of 400
// units (start at the origin, first side along +x, half width 5): each lap
// counts once, backing over the line or cutting across the infield counts
// nothing, the ranking follows the distance driven; the street configuration
// and the driving data sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/Street.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RaceCar.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/NxVehicleDesc.h"
#include "engine/terrain/HeightMap.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// A car without a body: tests move it by setting its position and read what the street writes into
// its record. The vehicle is null unless a test supplies one, and partsOff counts how often a
// reset switches the parts off.
class TestCar : public BaseObjekt, public RaceCar {
 public:
  explicit TestCar(const std::wstring& name) : BaseObjekt(name) {}
  NxVehicle* getVehicle() const override { return vehicle; }
  void switchAllPartsOff() override { ++partsOff; }
  // The street hands over the record when the car is added, and null when the record goes away
  // with the street.
  void setRennwagenData(RennwagenData* data) override { record = data; }
  void at(float x, float z) { setPosition(D3DXVECTOR3(x, 0.0f, z)); }

  NxVehicle* vehicle = nullptr;
  int partsOff = 0;
  RennwagenData* record = nullptr;

 protected:
  // The base class needs a box; a single point at the position will do, as nothing here tests for
  // contact.
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_worldPosition, m_worldPosition); }
};

// The point at distance d along the ring (d in 0 .. 400).
D3DXVECTOR3 ring(float d) {
  // Adding 400 first brings small negative distances into range: -5 becomes 395, and 405 becomes
  // 5. Distance 250 lies on the third side at (50, 0, 100).
  d = std::fmod(d + 400.0f, 400.0f);
  if (d < 100.0f) return {d, 0.0f, 0.0f};
  if (d < 200.0f) return {100.0f, 0.0f, d - 100.0f};
  if (d < 300.0f) return {300.0f - d, 0.0f, 100.0f};
  return {0.0f, 0.0f, 400.0f - d};
}

// Positions are linear, which keeps the sides straight and the length exactly 400. Directions use
// the frame function with a small look-ahead of 0.01, and USERDATA X is the half width of 5.
const wchar_t* kRing =
    L"<SPLINES><SPLINE NAME=\"Ring\" LOOP=\"1\"><DEFAULT><USERDATA X=\"5\"/>"
    L"<INTERPOL_TYPE TYPE=\"LINEAR\">\"|POS|\" \"|USERDATA|\"</INTERPOL_TYPE>"
    L"<INTERPOL_TYPE TYPE=\"CATMULL+\" PARAM=\"0.01\">\"|DIR|\" \"|NORM|\" \"|BINORM|\"</INTERPOL_TYPE></DEFAULT>"
    L"<CONTROLPOINT><POSITION X=\"0\" Y=\"0\" Z=\"0\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"100\" Y=\"0\" Z=\"0\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"100\" Y=\"0\" Z=\"100\"/></CONTROLPOINT>"
    L"<CONTROLPOINT><POSITION X=\"0\" Y=\"0\" Z=\"100\"/></CONTROLPOINT>"
    L"</SPLINE></SPLINES>";

// Holds one loaded street and records its lap signals. Tests add cars with addCar(), move them
// with drive() or at(), and compare the records with distances worked out from ring().
class StreetLaps : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  void SetUp() override {
    // The street names its spline, so the splines are loaded and both managers set before the
    // streets are read.
    splines.load(parse(kRing));
    manager.setSplineManager(&splines);
    manager.setObjektManager(&objects);
    manager.load(
        parse(L"<STREET_CONFIG><STREET NAME=\"Bahn\" SPLINE=\"Ring\"/>"
              L"<KIDATA NAME=\"\" WEGPUNKT_DIST=\"10\"/></STREET_CONFIG>"));
    street = manager.getActiveStreet();
    ASSERT_NE(street, nullptr);
    // The distances in the tests match the street's progress only if the length is exactly that of
    // ring().
    ASSERT_FLOAT_EQ(street->getSpline().getLength(), 400.0f);
    street->lapSignal.connect(this, &StreetLaps::onLap);
  }
  void TearDown() override {
    // The street goes first, while the cars still live, because it tells each remaining car that
    // its record is gone. A car released earlier has to be out of the list by now, or it would be
    // released twice.
    manager.releaseAll();
    for (TestCar* car : cars) car->release();
  }
  void onLap(int& lap, RennwagenData& record) {
    // The name is copied at once, since the car may be gone before this function returns.
    signals.push_back({record.car->getName(), lap});
    signalTimes.push_back(record.raceTime);
    if (record.car == deleteOnLap) {
      // Taken off the list before the release, so that TearDown() does not release it again.
      cars.erase(std::find(cars.begin(), cars.end(), deleteOnLap));
      deleteOnLap = nullptr;
      // Has to stay the last use of the record, which leaves the street together with its car.
      record.car->release();
    }
  }

  TestCar* addCar(const std::wstring& name, float distance, bool player = false) {
    auto* car = new TestCar(name);
    cars.push_back(car);
    const D3DXVECTOR3 p = ring(distance);
    // The position is set before the car is added, because the record takes its first progress
    // from where the car stands.
    car->at(p.x, p.z);
    street->addCar(car, player);
    return car;
  }
  // Drives the car forwards (or backwards) in steps of 5 from distance a to
  // b, one update of 0.1 s per step.
  void drive(TestCar* car, float a, float b) {
    const float step = b >= a ? 5.0f : -5.0f;
    // Both ends are included: from 395 to 405 there are three updates. Steps of 5 are exact in
    // float, so the last comparison does not miss. Distances beyond 400 wrap round in ring().
    for (float d = a; (step > 0 ? d <= b : d >= b); d += step) {
      const D3DXVECTOR3 p = ring(d);
      car->at(p.x, p.z);
      street->updateLaps(0.1);
    }
  }

  LogSilence quiet;
  SplineManager splines;
  ObjektManager objects;
  // Declared after the two managers it points to, so it is destroyed before them.
  StreetManager manager;
  Street* street = nullptr;
  // Raw pointers that the fixture releases at the end.
  std::vector<TestCar*> cars;
  std::vector<std::pair<std::wstring, int>> signals;
  std::vector<double> signalTimes;  // the race time of each signal
  TestCar* deleteOnLap = nullptr;   // a car the lap slot deletes
};

// Drives one full lap and a little more, and follows the record from the grid over the first and
// the second pass of the line.
TEST_F(StreetLaps, EachForwardPassOverTheStartCountsOneLap) {
  TestCar* car = addCar(L"A", 390.0f);  // on the grid just behind the line
  RennwagenData* r = car->record;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(street->addCar(car, false), r) << "a car has one record per street";
  EXPECT_EQ(street->addCar(nullptr, false), nullptr);
  EXPECT_NEAR(r->progress, 390.0f, 1e-3f);
  // A lap of -1 means that the start line has not been passed yet; the first pass makes it 0.
  EXPECT_EQ(r->lap, -1);
  EXPECT_EQ(r->kiData.waypointDistance, 10.0f) << "the set of the empty name";

  drive(car, 390.0f, 395.0f);
  // Over the line: lap 0, announced, no lap time.
  drive(car, 400.0f, 400.0f + 200.0f);
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0], std::make_pair(std::wstring(L"A"), 0));
  EXPECT_EQ(r->lap, 0);
  EXPECT_EQ(r->maxLap, 0);
  EXPECT_TRUE(r->lapTimes.empty());
  // A negative mark stands for being on the street.
  EXPECT_LT(r->offStreetMark, 0.0f);
  EXPECT_NEAR(r->progress, 200.0f, 1e-3f);
  // The target lies the waypoint distance ahead of the best progress.
  const D3DXVECTOR3 target = ring(210.0f);
  EXPECT_NEAR(r->targetPoint.x, target.x, 1e-3f);
  EXPECT_NEAR(r->targetPoint.z, target.z, 1e-3f);
  EXPECT_FLOAT_EQ(r->streetHalfWidth, 5.0f);

  // Round to the line and over it: lap 1 with the first lap's time.
  drive(car, 205.0f, 405.0f);
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(signals[1].second, 1);
  EXPECT_EQ(r->lap, 1);
  ASSERT_EQ(r->lapTimes.size(), 1u);
  EXPECT_NEAR(r->lapTimes[0], signalTimes[1] - signalTimes[0], 1e-9) << "from the first pass to the second";
  EXPECT_NEAR(r->lapTimes[0], 8.2, 0.11);
  // The three drives make 2 + 41 + 41 = 84 updates of 0.1 s, those before the line included.
  EXPECT_NEAR(r->raceTime, 84 * 0.1, 1e-9);
}

// The distances run on over the laps, so the line lies at 400, 800 and 1200. The car passes it at
// 800, backs to 780 and passes it again; only the pass at 1200 brings the next lap.
TEST_F(StreetLaps, BackingOverTheLineAndCrossingAgainCountsNothing) {
  TestCar* car = addCar(L"A", 395.0f);
  RennwagenData* r = car->record;
  drive(car, 395.0f, 405.0f);  // lap 0
  drive(car, 410.0f, 795.0f);
  drive(car, 800.0f, 820.0f);  // lap 1
  ASSERT_EQ(signals.size(), 2u);
  ASSERT_EQ(r->lap, 1);
  // Backwards over the line and on behind it, then forwards again.
  drive(car, 815.0f, 780.0f);
  EXPECT_EQ(r->maxLap, 1);
  EXPECT_LT(r->progress, 0.0f) << "behind the line: progress counts below 0";
  // Lap 1 and 20 units behind the line: 1 * 400 - 20 = 380. Without the negative progress the
  // value would jump by a whole lap at the line.
  EXPECT_NEAR(r->getRaceDistance(400.0f), 380.0f, 1e-3f) << "the race distance stays continuous";
  drive(car, 785.0f, 830.0f);
  EXPECT_EQ(signals.size(), 2u) << "the line crossed again forwards: no new lap";
  EXPECT_EQ(r->lap, 1);
  EXPECT_EQ(r->maxLap, 1);
  EXPECT_EQ(r->lapTimes.size(), 1u);
  // The next full lap counts once.
  drive(car, 835.0f, 1205.0f);
  ASSERT_EQ(signals.size(), 3u);
  EXPECT_EQ(signals[2].second, 2);
  EXPECT_EQ(r->lapTimes.size(), 2u);
}

// A car that leaves the street keeps its last contact, and is on the street again only near that
// place. This is what makes a short cut worthless, even when the car stands exactly on the middle
// line elsewhere.
TEST_F(StreetLaps, CuttingAcrossTheInfieldLeavesTheStreetAndGainsNothing) {
  TestCar* car = addCar(L"A", 395.0f);
  RennwagenData* r = car->record;
  // With no look-ahead the target lies at the car's own progress, so it is easy to see that it
  // stops moving at x = 80.
  r->kiData.waypointDistance = 0.0f;
  // Short enough for two updates of 0.1 s to pass it.
  r->kiData.offStreetMinTime = 0.15f;
  drive(car, 395.0f, 480.0f);  // lap 0, on the first side at x = 80
  ASSERT_EQ(r->lap, 0);
  // Across the corner to the middle of the second side.
  car->at(100.0f, 60.0f);
  street->updateLaps(0.1);
  EXPECT_GT(r->offStreetMark, 5.0f) << "no street within the contact window there";
  EXPECT_FLOAT_EQ(r->kiData.offStreetTime, 0.0f) << "the off-street clock starts with the next update";
  // Off the street there is no width to drive in, so the lateral shift of the target drops out
  // too.
  EXPECT_FLOAT_EQ(r->streetHalfWidth, 0.0f);
  EXPECT_NEAR(r->targetPoint.x, 80.0f, 1e-3f) << "the target stays where the car left the street";
  EXPECT_NEAR(r->targetPoint.z, 0.0f, 1e-3f);
  // Straight across the infield to just past the line: still off, no lap.
  car->at(50.0f, 50.0f);
  street->updateLaps(0.1);
  // Distance 2, on the road just past the line, but far along the ring from the last contact: no
  // contact and no lap.
  car->at(2.0f, 0.0f);
  street->updateLaps(0.1);
  EXPECT_GT(r->offStreetMark, 5.0f);
  // Two updates since the clock began to run.
  EXPECT_NEAR(r->kiData.offStreetTime, 0.2f, 1e-5f);
  EXPECT_EQ(r->lap, 0);
  EXPECT_EQ(signals.size(), 1u);
  EXPECT_TRUE(r->canReset()) << "off the street for the minimum time";
  EXPECT_FALSE(r->mustReset());

  // Back on the street near where it left: on again, the clock back at 0.
  car->at(90.0f, 0.0f);
  street->updateLaps(0.1);
  EXPECT_LT(r->offStreetMark, 0.0f);
  // The clock is read after a further update, matching its late start when the car went off.
  street->updateLaps(0.1);
  EXPECT_FLOAT_EQ(r->kiData.offStreetTime, 0.0f);
  // The lap counts once it is really driven.
  drive(car, 490.0f, 805.0f);
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(r->lap, 1);
}

// Moves three cars at different speeds and compares rank and signed distance to the player, first
// within one lap and then a lap apart.
TEST_F(StreetLaps, RanksFollowTheDistanceDriven) {
  TestCar* player = addCar(L"Spieler", 395.0f, true);
  TestCar* a = addCar(L"A", 390.0f);
  TestCar* b = addCar(L"B", 385.0f);
  street->updateTargets();
  street->updateLaps(0.1);  // everyone onto lap 0
  for (TestCar* car : {player, a, b}) ASSERT_EQ(car->record->maxLap, 0);
  // Only moves the car. The update follows once the cars are in place, so they are compared at the
  // same moment.
  const auto place = [&](TestCar* car, float d) {
    const D3DXVECTOR3 p = ring(d);
    car->at(p.x, p.z);
  };
  // Same lap: the car further along ranks first.
  for (float d = 0; d <= 100; d += 5) {
    place(player, d);
    place(a, d * 1.5f);
    place(b, d * 0.5f);
    street->updateLaps(0.1);
  }
  EXPECT_EQ(a->record->rank, 0);
  EXPECT_EQ(player->record->rank, 1);
  EXPECT_EQ(b->record->rank, 2);
  // At the end of the loop the player is at 100, A at 150 and B at 50. Cars ahead of the player
  // get a positive distance, those behind a negative one.
  EXPECT_NEAR(a->record->distanceToPlayer, 50.0f, 1e-3f);
  EXPECT_NEAR(b->record->distanceToPlayer, -50.0f, 1e-3f);
  // A lap ahead outranks any progress.
  for (float d = 155; d <= 405; d += 5) {
    place(a, d);
    street->updateLaps(0.1);
  }
  ASSERT_EQ(a->record->maxLap, 1);
  EXPECT_EQ(a->record->rank, 0);
  // A is a lap up with a progress near 5 while the player stands at 100: about 400 + 5 - 100 =
  // 305. The rank holds although A's progress is the smaller one.
  EXPECT_NEAR(a->record->distanceToPlayer, 400.0f + a->record->progress - 100.0f, 1e-3f);
  // The comparison answers whether the first record ranks ahead of the second.
  EXPECT_TRUE(Street::compareRanking(a->record, player->record));
  EXPECT_FALSE(Street::compareRanking(b->record, player->record));
}

// No car is added as the player, so the update has nothing to measure from and leaves the old
// value of 12 in place.
TEST_F(StreetLaps, DistancesToThePlayerStayWithoutOne) {
  TestCar* a = addCar(L"A", 395.0f);
  a->record->distanceToPlayer = 12.0f;
  drive(a, 395.0f, 420.0f);
  EXPECT_FLOAT_EQ(a->record->distanceToPlayer, 12.0f);
}

// Without a vehicle there is no speed to judge, so the slow timer keeps its starting value of 2.
// The race clock still runs.
TEST_F(StreetLaps, WithoutAVehicleTheSlowTimerStaysAndFinishedClocksStand) {
  TestCar* car = addCar(L"A", 395.0f);
  RennwagenData* r = car->record;
  street->updateLaps(0.5);
  street->updateLaps(0.5);
  EXPECT_FLOAT_EQ(r->kiData.slowTimer, 2.0f);
  EXPECT_DOUBLE_EQ(r->raceTime, 1.0);
  r->finished = true;
  street->updateLaps(0.5);
  EXPECT_DOUBLE_EQ(r->raceTime, 1.0);
  // The first update brings lap 0 and the second adds its 0.5 s; the third finds the car finished
  // and adds nothing.
  EXPECT_DOUBLE_EQ(r->lapTime, 0.5) << "from lap 0 on";
  EXPECT_FALSE(r->canReset()) << "a finished car is not reset";
  EXPECT_FALSE(r->resetToStreet(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), false));
  // A refused reset touches nothing, so the parts are not switched off either.
  EXPECT_EQ(car->partsOff, 0);
}

// Has one case on each side of the ring, so a swapped axis or a wrong turning sense cannot go
// unnoticed.
TEST_F(StreetLaps, AResetPutsTheCarWhereItLastWasOnTheStreetFacingAlongIt) {
  TestCar* car = addCar(L"A", 395.0f);
  RennwagenData* r = car->record;
  struct Case {
    float distance;
    D3DXVECTOR3 forward;  // where the car's +x points afterwards
  } cases[] = {{50.0f, {1, 0, 0}}, {150.0f, {0, 0, 1}}, {250.0f, {-1, 0, 0}}, {350.0f, {0, 0, -1}}};
  for (const Case& c : cases) {
    // Written straight into the record: the reset goes by the last contact and not by where the
    // car stands now, which is far outside.
    r->streetContactDistance = c.distance;
    car->at(500.0f, 500.0f);
    EXPECT_FALSE(r->resetToStreet(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), false)) << "not allowed yet";
    EXPECT_EQ(car->getPosition(), D3DXVECTOR3(500, 0, 500));
    // The last argument forces the reset past the check that refused it above.
    ASSERT_TRUE(r->resetToStreet(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), true));
    const D3DXVECTOR3 expected = ring(c.distance) + D3DXVECTOR3(0, 2, 0);
    EXPECT_NEAR(car->getPosition().x, expected.x, 1e-3f);
    EXPECT_NEAR(car->getPosition().y, 2.0f, 1e-5f);
    EXPECT_NEAR(car->getPosition().z, expected.z, 1e-3f);
    D3DXMATRIX turn;
    // Turns the rotation into a matrix to see where the car's own +x axis ends up.
    D3DXMatrixRotationQuaternion(&turn, &car->getRotation());
    D3DXVECTOR3 forward;
    const D3DXVECTOR3 x(1, 0, 0);
    D3DXVec3TransformNormal(&forward, &x, &turn);
    // (the frames look 0.01 ahead along the curve: a fraction of a degree)
    const D3DXVECTOR3 off = forward - c.forward;
    EXPECT_LT(D3DXVec3Length(&off), 0.01f) << c.distance;
  }
  // One for each forced reset; the four refused ones do not count.
  EXPECT_EQ(car->partsOff, 4);
  // Allowed once off the street for the minimum time.
  r->kiData.offStreetTime = 2.0f;
  EXPECT_TRUE(r->canReset());
  EXPECT_FALSE(r->mustReset());
  EXPECT_TRUE(r->resetToStreet(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), false));
  // Without this the car could be reset again at once.
  EXPECT_EQ(r->kiData.offStreetTime, 0.0f);
  r->kiData.offStreetTime = 4.0f;
  EXPECT_TRUE(r->mustReset());
}

// Covers both orders of going: a car that dies before its street, and a street that dies before
// its car.
TEST_F(StreetLaps, DeletedCarsLeaveTheStreetAndTheStreetLetsGoOfLivingCars) {
  TestCar* a = addCar(L"A", 395.0f);
  TestCar* b = addCar(L"B", 390.0f);
  ASSERT_EQ(street->getCars().size(), 2u);
  // Off the fixture's list first, as the release below is the car's last.
  cars.erase(cars.begin());
  a->release();
  ASSERT_EQ(street->getCars().size(), 1u);
  EXPECT_EQ(street->getCars()[0]->car, b);
  street->updateLaps(0.1);
  // TearDown() calls this again, so a second call on an empty manager has to do nothing.
  manager.releaseAll();
  EXPECT_EQ(b->record, nullptr) << "the car learns that its record went with the street";
}

// The signal is sent in the middle of the update, and the slot deletes a car there. The update has
// to go on with the remaining cars without using the deleted one's record.
TEST_F(StreetLaps, ALapSlotMayDeleteTheCar) {
  TestCar* a = addCar(L"A", 395.0f);
  TestCar* b = addCar(L"B", 390.0f);
  deleteOnLap = a;
  street->updateLaps(0.1);  // both onto lap 0; A goes in its slot
  EXPECT_EQ(signals.size(), 2u) << "the next car is still counted";
  ASSERT_EQ(street->getCars().size(), 1u);
  EXPECT_EQ(street->getCars()[0]->car, b);
  EXPECT_EQ(street->getCars()[0]->rank, 0);
  // A further update shows that nothing of the deleted car is left in the street's lists.
  street->updateLaps(0.1);
}

// Reads streets and driving sets with some attributes left out, so it also pins down the initial
// values and what happens to double and unknown names.
TEST(StreetManagerConfig, StreetsSetsAndTheActiveStreet) {
  LogSilence quiet;
  SplineManager splines;
  splines.load(parse(kRing));
  StreetManager manager;
  manager.setSplineManager(&splines);
  manager.load(
      parse(L"<STREET_CONFIG><STREET NAME=\"X\" SPLINE=\"Ring\" MAX_DIST_FAKTOR=\"2\"/>"
            L"<STREET NAME=\"Y\" SPLINE=\"Ring\"/>"
            L"<STREET NAME=\"X\" SPLINE=\"Ring\" MAX_DIST_LAST_STREET_CONTACT=\"20\"/>"
            L"<KIDATA NAME=\"Schnell\" WEGPUNKT_DIST=\"12\" STEUERUNGS_SPEED=\"3\">"
            L"<SEITLICHE_ABWEICHUNG CHANGESPEED=\"2\"><EXTREMA MIN=\"-0.5\" MAX=\"0.25\"/></SEITLICHE_ABWEICHUNG>"
            L"<ZURUECK_SETZEN_SPEED MAX_SPEED=\"1.5\" TIME=\"3\"/>"
            L"<DIST_TO_PLAYER VORSPRUNG=\"40\" RUECKSPRUNG_SPEED_MULTI=\"1.3\"/></KIDATA>"
            L"</STREET_CONFIG>"));
  ASSERT_EQ(manager.getStreets().size(), 2u);
  // The second X replaces the first and goes to the end, which leaves Y in front.
  EXPECT_EQ(manager.getStreets()[0]->getName(), L"Y");
  Street* x = manager.findStreet(L"X");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->getContactWindow(), 20.0);
  // The first X had a factor of 2. It is back at 1, so the new street starts afresh and does not
  // merge with the old one.
  EXPECT_EQ(x->getOnStreetFactor(), 1.0f) << "the second street of the name is kept";
  EXPECT_EQ(manager.getActiveStreet(), manager.getStreets()[0]) << "without ACTIVE_STREET the first is active";
  EXPECT_EQ(manager.findStreet(L"x"), nullptr);

  RennwagenKIData* fast = manager.findKIData(L"Schnell");
  EXPECT_EQ(fast->waypointDistance, 12.0f);
  EXPECT_EQ(fast->steeringSpeed, 3.0f);
  EXPECT_EQ(fast->lateralChangeTime, 2.0f);
  EXPECT_EQ(fast->lateralMin, -0.5f);
  EXPECT_EQ(fast->lateralMax, 0.25f);
  EXPECT_EQ(fast->slowSpeed, 1.5f);
  EXPECT_EQ(fast->slowTime, 3.0f);
  // The countdown starts full, at the slow time just read.
  EXPECT_EQ(fast->slowTimer, 3.0f);
  EXPECT_EQ(fast->leadDistance, 40.0f);
  // Not given in the node, so this is the initial value, while the throttle factor for the same
  // case is read.
  EXPECT_EQ(fast->lagDistance, -50.0f);
  EXPECT_EQ(fast->lagThrottleFactor, 1.3f);
  // An unknown name gives a usable set with initial values and not null, so callers need no check.
  RennwagenKIData* fallback = manager.findKIData(L"Unbekannt");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->waypointDistance, 0.0f);

  // A second load only chooses the active street; the streets read before stay, as the unchanged
  // pointer shows.
  manager.load(parse(L"<STREET_CONFIG ACTIVE_STREET=\"X\"/>"));
  EXPECT_EQ(manager.getActiveStreet(), x);
  manager.removeStreet(L"X");
  // Removing the active street leaves none active, although Y is still there.
  EXPECT_EQ(manager.getActiveStreet(), nullptr);
  EXPECT_EQ(manager.getStreets().size(), 1u);
}

// A terrain over 0 .. 1024 whose height is x / 100 + 7.
class SlopeTerrain : public BaseObjekt, public HeightMap {
 public:
  // The name under which the HEIGHTMAP attribute of a street finds this terrain.
  SlopeTerrain() : BaseObjekt(L"Gelaende") {}
  // The editing functions are empty because the height is a fixed formula.
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  void flattenToPoint(const D3DXVECTOR3&, double, float) override {}
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  // Takes 0 .. 1 across the terrain: 0.5 is x = 512 and gives a height of 12.12. Values outside
  // are not clamped but follow the same slope, which the scaling test below uses with 200.
  float getHeight(const D3DXVECTOR2& uv) override { return uv.x * 1024.0f / 100.0f + 7.0f; }
  float getHeightAtWorld(const D3DXVECTOR3& p) override { return p.x / 100.0f + 7.0f; }
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override {
    return D3DXVECTOR3(uv.x * 1024.0f, getHeight(uv), uv.y * 1024.0f);
  }
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return D3DXVECTOR2(p.x / 1024.0f, p.z / 1024.0f); }
  D3DXVECTOR3 getNormal(const D3DXVECTOR2&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  void beginEdit() override {}
  void endEdit() override {}

 protected:
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_worldPosition, m_worldPosition); }
};

// Each street works on its own copy of the spline: the first is laid out over the terrain, the
// second only lifted. Changes to the source have to come through to the copy.
TEST(StreetSpline, TheCopyIsScaledOntoTheTerrainAndFollowsItsSource) {
  LogSilence quiet;
  SplineManager splines;
  splines.load(parse(kRing));
  ObjektManager objects;
  // Added before the streets are loaded, because the positions read right after the load already
  // lie on it.
  objects.add(new SlopeTerrain, true);
  StreetManager manager;
  manager.setSplineManager(&splines);
  manager.setObjektManager(&objects);
  manager.load(
      parse(L"<STREET_CONFIG><STREET NAME=\"Auf\" SPLINE=\"Ring\">"
            L"<CHANGE_SPLINE PARAM_S_X=\"0.5\" PARAM_S_Y=\"0.25\" HEIGHTMAP=\"Gelaende\"/></STREET>"
            L"<STREET NAME=\"Boden\" SPLINE=\"Ring\"><CHANGE_SPLINE MIN_Y=\"3\" HEIGHTMAP=\"Niemand\"/></STREET>"
            L"</STREET_CONFIG>"));
  const std::vector<SplinePoint>& on = manager.findStreet(L"Auf")->getSpline().getControlPoints();
  ASSERT_EQ(on.size(), 4u);
  // (100, 0, 100) / (0.5, 0.25) = grid (200, 400) -> world (204800, 2055, 409600).
  EXPECT_NEAR(on[2].position.x, 200.0f * 1024.0f, 1e-1f);
  EXPECT_NEAR(on[2].position.y, 2055.0f, 1e-2f);
  EXPECT_NEAR(on[2].position.z, 400.0f * 1024.0f, 1e-1f);
  const Spline& floor = manager.findStreet(L"Boden")->getSpline();
  // The source point has y = 0, which MIN_Y raises to 3.
  EXPECT_EQ(floor.getControlPoints()[1].position, D3DXVECTOR3(100, 3, 0)) << "unknown terrain: only MIN_Y";

  // The source moves: the street follows.
  Spline* source = splines.getSpline(L"Ring");
  source->getControlPoints()[1].position.x = 200.0f;
  // Moving a point alone does not reach the street; the rebuild does, and the reference to the
  // street's spline stays good.
  source->rebuild();
  EXPECT_EQ(floor.getControlPoints()[1].position, D3DXVECTOR3(200, 3, 0));
  // The corner moved to x = 200 makes the sides 200, sqrt(100 * 100 + 100 * 100), 100 and 100
  // long.
  EXPECT_NEAR(floor.getLength(), 200.0f + std::sqrt(2.0f) * 100.0f + 200.0f, 1e-3f);
}

// Needs no street and no car: the record is filled by hand and its arithmetic checked directly.
TEST(RennwagenData, ThrottleRubberBandAndRandomWalks) {
  RennwagenKIData set;
  set.leadDistance = 50.0f;
  set.leadThrottleFactor = 0.8f;
  set.lagDistance = -50.0f;
  set.lagThrottleFactor = 1.5f;
  RennwagenData r(nullptr, &set, nullptr, nullptr);
  r.kiData.throttle = 0.5f;
  struct Case {
    float distance, throttle;
  } cases[] = {{0.0f, 0.5f}, {25.0f, 0.45f}, {80.0f, 0.4f}, {-25.0f, 0.625f}, {-100.0f, 0.75f}};
  for (const Case& c : cases) {
    r.distanceToPlayer = c.distance;
    EXPECT_NEAR(r.getThrottle(), c.throttle, 1e-6f) << c.distance;
  }
  // The first update draws targets at once and moves a tenth towards them.
  RennwagenKIData walk;
  walk.updateDeviations(0.1);
  // An update of 0.1 s moves the phase by 0.1, so one leg takes 1 s here, and the deviation starts
  // from 0.
  EXPECT_NEAR(walk.lateralPhase, 0.1f, 1e-6f);
  EXPECT_NEAR(walk.lateralDeviation, walk.lateralTarget * 0.1f, 1e-6f);
  EXPECT_GE(walk.throttleTarget, -1.0f);
  EXPECT_LE(walk.throttleTarget, 1.0f);
  // Equal extremes: the walk settles there after the first leg.
  walk.lateralMin = walk.lateralMax = 0.3f;
  for (int k = 0; k < 30; ++k) walk.updateDeviations(0.1);
  EXPECT_NEAR(walk.lateralDeviation, 0.3f, 1e-6f);
  // Change times of 0, below 0 or none: a new target every update, always
  // within the bounds.
  for (float changeTime : {0.0f, -2.0f, std::nanf("")}) {
    RennwagenKIData jumpy;
    jumpy.throttleChangeTime = changeTime;
    jumpy.throttleMin = 0.2f, jumpy.throttleMax = 0.4f;
    for (int k = 0; k < 50; ++k) {
      // The target before the update is where the walk has to stand after it, as a leg without a
      // duration ends at once.
      const float before = jumpy.throttleTarget;
      jumpy.updateDeviations(0.1);
      // The first update may still show the starting value of 0, which is below the minimum.
      EXPECT_GE(jumpy.throttle, k == 0 ? 0.0f : 0.2f) << changeTime;
      EXPECT_LE(jumpy.throttle, 0.4f) << changeTime;
      if (k > 0) {
        EXPECT_EQ(jumpy.throttle, before) << changeTime << ": the walk jumps to the last target";
      }
    }
  }
  // The target point: shifted by deviation x half width along the side.
  r.targetPoint = D3DXVECTOR3(1, 2, 3);
  r.lateralDirection = D3DXVECTOR3(0, 0, 1);
  r.streetHalfWidth = 4.0f;
  r.kiData.lateralDeviation = -0.5f;
  // The shift is -0.5 * 4 = -2 along z, so 3 becomes 1.
  EXPECT_EQ(r.getTargetPoint(), D3DXVECTOR3(1, 2, 1));
}

// The demo test track: its eight start places stand on the street behind the
// line, the first update puts every car on lap 0, and a car driven round the
// spline (off the middle, within the road) counts its first lap once.
TEST(StreetDemo, TheTestTrackCountsLapsFromItsStartGrid) {
  LogSilence quiet;
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  XMLNode splineFile, streetFile, startFile;
  ASSERT_TRUE(splineFile.load(L"data\\scene\\teststrecke_splines.cfg"));
  ASSERT_TRUE(streetFile.load(L"data\\scene\\teststrecke_strassen.cfg"));
  ASSERT_TRUE(startFile.load(L"data\\scene\\teststrecke_start.cfg"));
  SplineManager splines;
  splines.load(splineFile);
  StreetManager manager;
  manager.setSplineManager(&splines);
  manager.load(streetFile);
  Street* street = manager.getActiveStreet();
  ASSERT_NE(street, nullptr);
  EXPECT_EQ(street->getName(), L"Teststrecke");
  const float L = street->getSpline().getLength();
  ASSERT_GT(L, 300.0f);
  // Two different sets prove that KI_0 was found and is not the fallback for unknown names.
  ASSERT_NE(manager.findKIData(L"KI_0"), manager.findKIData(L""));
  EXPECT_EQ(manager.findKIData(L"KI_1")->waypointDistance, 10.0f);

  const XMLNode* grid = startFile.getChild(L"SPEEDWAY_START_PARAMS");
  ASSERT_NE(grid, nullptr);
  std::vector<TestCar*> cars;
  int laps0 = 0;
  struct Counter : sigslot::has_slots<> {
    int* count;
    // Adds 1 if the announced lap is 0; other laps leave the counter alone.
    void onLap(int& lap, RennwagenData&) { *count += lap == 0; }
  } counter;
  counter.count = &laps0;
  street->lapSignal.connect(&counter, &Counter::onLap);
  for (const XMLNode* place : grid->getChildren()) {
    // Other elements may stand between the start places.
    if (place->getName() != L"START_POSITION") continue;
    std::wistringstream in(place->getAttribute(L"POSITION")->getValue());
    float x = 0, y = 0, z = 0;
    in >> x >> y >> z;
    auto* car = new TestCar(L"Auto" + std::to_wstring(cars.size()));
    car->setPosition(D3DXVECTOR3(x, y, z));
    // The list is empty for the first car alone, which makes it the player.
    street->addCar(car, cars.empty());
    cars.push_back(car);
  }
  ASSERT_EQ(cars.size(), 8u);
  street->updateTargets();
  street->updateLaps(0.1);
  EXPECT_EQ(laps0, 8);
  for (TestCar* car : cars) {
    EXPECT_EQ(car->record->lap, 0) << car->getName();
    EXPECT_LT(car->record->offStreetMark, 0.0f) << car->getName() << " stands on the road";
    // Lap 0 with negative progress: the cars are on the first lap before they reach the line, and
    // the lap itself begins there.
    EXPECT_LT(car->record->progress, 0.0f) << car->getName() << " stands behind the line";
  }
  // Ranks start at 0, and on the grid the car closest behind the line has the highest progress.
  EXPECT_EQ(cars[0]->record->rank, 0) << "the front place leads";
  EXPECT_EQ(cars[7]->record->rank, 7);

  // The pole car drives a lap 2 units right of the middle, in steps of 2.
  TestCar* pole = cars[0];
  int laps1 = 0;
  struct LapOne : sigslot::has_slots<> {
    int* count;
    void onLap(int& lap, RennwagenData&) { *count += lap == 1; }
  } lapOne;
  lapOne.count = &laps1;
  // Connected after the first update, next to the counter for lap 0, which stays connected.
  street->lapSignal.connect(&lapOne, &LapOne::onLap);
  const Spline& spline = street->getSpline();
  // Starts at a negative progress and ends 6 past the line, so the pass is complete. Adding L
  // before fmod brings the negative distances to the end of the spline, where the grid stands.
  for (float d = pole->record->progress + 2.0f; d <= L + 6.0f; d += 2.0f) {
    const SplinePoint p = spline.getPointAtParam(spline.getParamAtDistance(std::fmod(d + L, L)));
    pole->setPosition(p.position + p.binorm * 2.0f);
    street->updateLaps(0.05);
    // Ends at the first step off the street; otherwise the lap count below would fail without
    // showing where.
    ASSERT_LT(pole->record->offStreetMark, 0.0f) << d;
  }
  EXPECT_EQ(laps1, 1);
  EXPECT_EQ(pole->record->maxLap, 1);
  EXPECT_EQ(pole->record->lapTimes.size(), 1u);
  // The pole car is in the list as well and could not beat itself, so it is compared with -1.
  for (TestCar* car : cars)
    EXPECT_GT(pole->record->getRaceDistance(L), car == pole ? -1.0f : car->record->getRaceDistance(L));
  EXPECT_GT(cars[1]->record->distanceToPlayer, -L - 20.0f) << "a lap and the grid gap behind";
  // The other cars never moved from the grid, so each gap is a full lap plus the distance between
  // the start places.
  EXPECT_LT(cars[1]->record->distanceToPlayer, -L);
  // The street first, then the cars, as in the fixture; here the test has to do it itself.
  manager.releaseAll();
  for (TestCar* car : cars) car->release();
}

// A model car with a vehicle on a ground plane, facing +x, on the ring.
class StreetVehicle : public StreetLaps {
 protected:
  void SetUp() override {
    // The street has to exist before addCar() below.
    StreetLaps::SetUp();
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc sceneDesc;
    sceneDesc.gravity = NxVec3(0, -9.81f, 0);
    scene = sdk->createScene(sceneDesc);
    ASSERT_NE(scene, nullptr);
    // A plane with its initial values is level ground at height 0, and an actor without a body is
    // fixed in place.
    NxPlaneShapeDesc plane;
    NxActorDesc ground;
    ground.shapes.push_back(&plane);
    ASSERT_NE(scene->createActor(ground), nullptr);
    chassis.dimensions = NxVec3(0.4f, 0.05f, 0.2f);
    chassis.group = 20;  // cars collide in a group of their own, out of the ground rays' groups
    NxVehicleDesc desc;
    // The description stores a pointer, so the chassis is a member and not a local.
    desc.carShapes.push_back(&chassis);
    desc.mass = 2.0f;
    desc.position = NxVec3(0, 0.2f, 0);
    // The steering point lies between the front wheels and the turning point between the rear
    // ones, matching the wheel places below.
    desc.steerPoint = NxVec3(0.3f, 0, 0);
    desc.turnPoint = NxVec3(-0.3f, 0, 0);
    desc.maxSteeringAngle = 30.0f;
    const NxVec3 places[4] = {{0.3f, 0, 0.2f}, {0.3f, 0, -0.2f}, {-0.3f, 0, 0.2f}, {-0.3f, 0, -0.2f}};
    for (const NxVec3& place : places) {
      auto wheel = std::make_unique<NxWheelDesc>();
      wheel->position = place;
      wheel->wheelRadius = 0.06f;
      wheel->wheelSuspension = 0.05f;
      wheel->springRestitution = 200.0f;
      wheel->springDamping = 10.0f;
      wheel->inverseWheelMass = 10.0f;
      desc.carWheels.push_back(std::move(wheel));
    }
    // The fixture owns the vehicle; the car below only gets a pointer to it.
    vehicle.reset(NxVehicle::createVehicle(scene, &desc));
    ASSERT_NE(vehicle, nullptr);
    car = addCar(L"Modell", 395.0f);
    car->vehicle = vehicle.get();
  }
  void TearDown() override {
    // The cars go first because they point to the vehicle, then the vehicle, then the SDK that
    // holds its scene and actor. The check covers a set-up that stopped before the SDK existed.
    StreetLaps::TearDown();
    vehicle.reset();
    if (sdk != nullptr) sdk->release();
  }
  void speed(const NxVec3& v) {
    // The scene is not stepped in these tests, so the speed set here stays until the next call.
    vehicle->getActor()->setLinearVelocity(v);
    vehicle->control(0.0f, true, 0.0f, true, false);  // takes the local velocity
  }

  NxPhysicsSDK* sdk = nullptr;
  NxScene* scene = nullptr;
  NxBoxShapeDesc chassis;
  std::unique_ptr<NxVehicle> vehicle;
  TestCar* car = nullptr;
};

// The timer starts at 2 s and counts down at 0.5 units per second of speed, which is slow enough.
// Four updates of 0.5 s use it up.
TEST_F(StreetVehicle, TheSlowTimerRunsWhileTheVehicleCrawls) {
  RennwagenData* r = car->record;
  speed(NxVec3(0.5f, 0, 0));
  street->updateLaps(0.5);
  street->updateLaps(0.5);
  EXPECT_FLOAT_EQ(r->kiData.slowTimer, 1.0f);
  EXPECT_FALSE(r->canReset());
  street->updateLaps(0.5);
  street->updateLaps(0.5);
  EXPECT_TRUE(r->canReset()) << "crawling for the slow time";
  speed(NxVec3(-3.0f, 0, 0));  // backwards counts as fast too
  street->updateLaps(0.5);
  // One fast update fills the timer up again at once. The speed is judged by its size, so -3
  // counts as 3.
  EXPECT_FLOAT_EQ(r->kiData.slowTimer, 2.0f);
}

TEST_F(StreetVehicle, AResetSetsTheVehicleOnTheGroundFacingAlongTheStreet) {
  RennwagenData* r = car->record;
  r->streetContactDistance = 150.0f;  // the side along +z
  // The first vector is the offset from the ground, the second the start velocity seen from the
  // car: 2 along its own +x.
  ASSERT_TRUE(r->resetToStreet(D3DXVECTOR3(0, 0.3f, 0), D3DXVECTOR3(2, 0, 0), true));
  const NxActor* body = vehicle->getActor();
  const NxVec3 p = body->getGlobalPosition();
  EXPECT_NEAR(p.x, 100.0f, 1e-3f);
  EXPECT_NEAR(p.y, 0.3f, 1e-3f) << "on the ground with the offset";
  EXPECT_NEAR(p.z, 50.0f, 1e-3f);
  // The first column of the orientation is the direction of the body's +x axis in the world.
  const NxVec3 forward = body->getGlobalOrientation().getColumn(0);
  EXPECT_NEAR(forward.z, 1.0f, 1e-3f) << "the car's +x along the street";
  const NxVec3 v = body->getLinearVelocity();
  EXPECT_NEAR(v.x, 0.0f, 0.02f);
  EXPECT_NEAR(v.z, 2.0f, 1e-3f) << "the start velocity turned the car's way";
  // The two heights differ on purpose: the body stands 0.3 above the ground it found, the scene
  // object 2 above the spline.
  EXPECT_EQ(car->getPosition(), D3DXVECTOR3(100, 2, 50)) << "the scene object 2 above the street";
}

}  // namespace
