// Car configuration data: torque curves, the vehicle, wheel, motor, gear and
// ground-tyre readers and writers, and the tuning files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/core/XMLNode.h"
#include "engine/physics/CarTuningFiles.h"
#include "engine/physics/GroundTireData.h"
#include "engine/physics/NxVehicleDesc.h"
#include "engine/physics/TorqueCurve.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// Compares a whole tyre function in the order extremum slip and value, asymptote slip and value,
// stiffness. The checks are EXPECTs, so one run reports every field that differs.
void expectFunction(const NxTireFunctionDesc& f, float es, float ev, float as, float av, float st) {
  EXPECT_FLOAT_EQ(f.extremumSlip, es);
  EXPECT_FLOAT_EQ(f.extremumValue, ev);
  EXPECT_FLOAT_EQ(f.asymptoteSlip, as);
  EXPECT_FLOAT_EQ(f.asymptoteValue, av);
  EXPECT_FLOAT_EQ(f.stiffnessFactor, st);
}

TEST(TorqueCurve, InterpolatesBetweenPointsAndHoldsTheEndsOutside) {
  TorqueCurve c;
  EXPECT_EQ(c.getValue(2000.0f), 0.0f) << "an empty curve gives nothing, safely";
  // The points go in out of rpm order on purpose. The curve must sort them by rpm, because the
  // index checks further down count from the lowest rpm.
  c.insert(3000.0f, 19600.0f);
  c.insert(1000.0f, 16000.0f);
  c.insert(5000.0f, 12000.0f);
  EXPECT_EQ(c.getMinKey(), 1000.0f);
  EXPECT_EQ(c.getMaxKey(), 5000.0f);
  // Between points the torque is linear: 2000 lies halfway from 1000 to 3000, so (16000 + 19600) /
  // 2 = 17800, and 4000 gives (19600 + 12000) / 2 = 15800. Outside the range the nearest end's
  // torque holds, and a NaN rpm gets the first point's.
  struct Case {
    float rpm, torque;
  } cases[] = {{2000.0f, 17800.0f}, {1000.0f, 16000.0f}, {3000.0f, 19600.0f},      {500.0f, 16000.0f},
               {9000.0f, 12000.0f}, {4000.0f, 15800.0f}, {std::nanf(""), 16000.0f}};
  for (const Case& k : cases) EXPECT_FLOAT_EQ(c.getValue(k.rpm), k.torque) << k.rpm;

  c.insert(3000.0f, 20000.0f);
  EXPECT_EQ(c.size(), 3u) << "same rpm replaces";
  EXPECT_EQ(c.getRpmAt(1), 3000.0f);
  EXPECT_EQ(c.getTorqueAt(1), 20000.0f);
  c.setTorqueAt(0, 15000.0f);
  // pointAt hands out a reference into the curve, so writing through it changes the stored torque
  // just as setTorqueAt does.
  c.pointAt(2).second = 11000.0f;
  EXPECT_EQ(c.getTorqueAt(0), 15000.0f);
  EXPECT_EQ(c.getTorqueAt(2), 11000.0f);
  EXPECT_EQ(c.getTorqueAt(7), 0.0f) << "past the end: logged, nothing read out of bounds";
  // A write past the end must neither add a point nor fail; the size is still 3 at the end of the
  // test.
  c.setTorqueAt(7, 1.0f);

  TorqueCurve copy;
  copy.assign(c);
  EXPECT_EQ(copy.points(), c.points());
  EXPECT_EQ(copy.getMaxKey(), 5000.0f);
  // NaN compares false with every number, so as a key it would break the ordering by rpm that
  // lookup depends on.
  c.insert(std::nanf(""), 1.0f);
  EXPECT_EQ(c.size(), 3u) << "no point without a finite rpm";
}

TEST(VehicleData, MotorReaderFollowsItsRulesAndSavesBackUnchanged) {
  // Four point elements give three points: (800, 7), (3000, 1000) and (6500, 9.5). A point without
  // RPM falls back to MIN_RPM, and the second such point replaces the first, as inserting an rpm
  // twice does.
  auto motor = loadMotorDesc(
      parse(L"<MOTOR_DESC MIN_RPM=\"800\" MAX_RPM=\"7000\" MAX_RPM_UP=\"6000\">"
            L"<TORQUE_CURVE_PT TORQUE=\"5\"/><TORQUE_CURVE_PT TORQUE=\"7\"/>"
            L"<TORQUE_CURVE_PT RPM=\"3000\"/><TORQUE_CURVE_PT RPM=\"6500\" TORQUE=\"9.5\"/></MOTOR_DESC>"));
  EXPECT_EQ(motor->minRpm, 800.0f);
  EXPECT_EQ(motor->maxRpm, 7000.0f);
  EXPECT_EQ(motor->maxRpmToGearUp, 6000.0f);
  EXPECT_EQ(motor->minRpmToGearDown, 1500.0f) << "default";
  ASSERT_EQ(motor->torqueCurve.size(), 3u) << "two points without RPM collapse at the minimum rpm";
  EXPECT_EQ(motor->torqueCurve.getRpmAt(0), 800.0f);
  EXPECT_EQ(motor->torqueCurve.getTorqueAt(0), 7.0f) << "the later torque";
  EXPECT_EQ(motor->torqueCurve.getTorqueAt(1), 1000.0f) << "default torque";

  XMLNode saved(L"MOTOR_DESC");
  saveMotorDesc(saved, *motor);
  // Attributes are fetched by position here, so the order in which the writer adds them is part of
  // what is checked.
  EXPECT_EQ(saved.getAttributes()[0]->getName(), L"MIN_RPM");
  EXPECT_EQ(saved.getAttributes()[3]->getName(), L"MAX_RPM_UP");
  // The round trip goes through text, not through the node, so the formatting and parsing of the
  // numbers are covered too.
  auto again = loadMotorDesc(parse(saved.toText()));
  EXPECT_EQ(again->torqueCurve.points(), motor->torqueCurve.points());
  EXPECT_EQ(again->minRpm, motor->minRpm);
  EXPECT_EQ(again->maxRpm, motor->maxRpm);
  EXPECT_EQ(again->minRpmToGearDown, motor->minRpmToGearDown);
  EXPECT_EQ(again->maxRpmToGearUp, motor->maxRpmToGearUp);
  // Comparing the text of two successive saves also covers attributes that the field checks above
  // do not name.
  XMLNode savedAgain(L"MOTOR_DESC");
  saveMotorDesc(savedAgain, *again);
  EXPECT_EQ(savedAgain.toText(), saved.toText()) << "saved back unchanged";

  // Without point elements the curve stays empty; the reader puts in no default points.
  EXPECT_TRUE(loadMotorDesc(parse(L"<MOTOR_DESC/>"))->torqueCurve.empty());
}

TEST(VehicleData, GearReaderCountsChildrenAndFillsMissingRatios) {
  auto gears =
      loadGearDesc(parse(L"<GEAR_DESC BACKWARD_GEAR_RATIO=\"-2.5\"><GEAR_RATIO/><GEAR_RATIO VALUE=\"1.8\"/>"
                         L"<GEAR_RATIO VALUE=\"1.2\"/></GEAR_DESC>"));
  EXPECT_EQ(gears->nbForwardGears, 3);
  // The first GEAR_RATIO has no VALUE: it still counts as a gear and takes the ratio 3.0. Array
  // slots count from 0 but getRatio counts forward gears from 1, so getRatio(2) reads slot 1.
  EXPECT_EQ(gears->forwardGearRatios[0], 3.0f);
  EXPECT_EQ(gears->getRatio(2), 1.8f);
  EXPECT_EQ(gears->backwardGearRatio, -2.5f);
  XMLNode saved(L"GEAR_DESC");
  saveGearDesc(saved, *gears);
  XMLNode savedAgain(L"GEAR_DESC");
  saveGearDesc(savedAgain, *loadGearDesc(parse(saved.toText())));
  EXPECT_EQ(savedAgain.toText(), saved.toText());

  auto none = loadGearDesc(parse(L"<GEAR_DESC/>"));
  EXPECT_EQ(none->nbForwardGears, 0);
  EXPECT_EQ(none->backwardGearRatio, -1.0f);

  std::wstring many = L"<GEAR_DESC>";
  // Forty elements exceed the 32 ratio slots. The count stays at 40 while the ratios stop at 32,
  // so nbForwardGears must not be used unchecked as a bound for the array.
  for (int i = 0; i < 40; ++i) many += L"<GEAR_RATIO VALUE=\"1\"/>";
  auto big = loadGearDesc(parse(many + L"</GEAR_DESC>"));
  EXPECT_EQ(big->nbForwardGears, 40) << "kept so the vehicle can refuse it";
  EXPECT_EQ(big->getRatio(33), 0.0f) << "nothing stored past 32";
  XMLNode out(L"GEAR_DESC");
  saveGearDesc(out, *big);
  EXPECT_EQ(out.getChildCount(L"GEAR_RATIO"), 32) << "only stored ratios are written";
}

TEST(VehicleData, WheelReaderAppliesItsKeysInOrder) {
  auto plain = loadWheelDesc(parse(L"<WHEEL/>"));
  // These are the values of a wheel with no tyre function element at all. An element that is
  // present but lacks attributes fills them with other defaults, as the next wheel shows.
  expectFunction(plain->lateralTireForceFunction, 0.01f, 0.8f, 0.04f, 0.6f, 5000.0f);
  EXPECT_EQ(plain->inverseWheelMass, 0.1f);
  EXPECT_EQ(plain->wheelRadius, 1.0f);

  auto w = loadWheelDesc(
      parse(L"<WHEEL FLAGS=\"9\" HANDBRAKE=\"1\" RADIUS=\"0.3\" SUSPENSION=\"0.2\" SPRING_REST=\"50\" "
            L"SPRING_DAMPING=\"2\" SPRING_BIAS=\"0.5\" BRAKE_FORCE=\"10\" WIDTH=\"0.15\" GROUP_ID=\"65537\" "
            L"GROUP=\"Raeder\" MATERIAL=\"Gummi\" MASS=\"4\">"
            L"<TIRE_FUNC_LATERAL EXTREMA_SLIP=\"3\" ASYMPTODE_SLIP=\"2\"/>"
            L"<TIRE_FUNC_LONGITUDAL STIFFNESS=\"20\"/><POSITION X=\"1\" Z=\"-0.5\"/></WHEEL>"));
  // HANDBRAKE adds its bit to the number in FLAGS: 9 | 4 = 13.
  EXPECT_EQ(w->wheelFlags, 13u);
  // The asymptote slip was given as 2, below the extremum slip of 3, and is raised to 3 so that
  // the asymptote never lies before the extremum.
  expectFunction(w->lateralTireForceFunction, 3.0f, 0.02f, 3.0f, 0.01f, 1000000.0f);
  expectFunction(w->longitudalTireForceFunction, 1.0f, 0.02f, 2.0f, 0.01f, 20.0f);
  // 65537 is 0x10001, and its low 16 bits are 1.
  EXPECT_EQ(w->group, 1) << "kept as 16 bits";
  EXPECT_EQ(w->groupName, L"Raeder");
  EXPECT_EQ(w->materialName, L"Gummi");
  // The file gives the mass and the descriptor keeps its inverse: 1 / 4 = 0.25.
  EXPECT_FLOAT_EQ(w->inverseWheelMass, 0.25f);
  EXPECT_FLOAT_EQ(w->wheelRadius, 0.3f);
  EXPECT_FLOAT_EQ(w->wheelSuspension, 0.2f);
  EXPECT_FLOAT_EQ(w->springRestitution, 50.0f);
  EXPECT_FLOAT_EQ(w->springDamping, 2.0f);
  EXPECT_FLOAT_EQ(w->springBias, 0.5f);
  EXPECT_FLOAT_EQ(w->maxBrakeForce, 10.0f);
  EXPECT_FLOAT_EQ(w->wheelWidth, 0.15f);
  EXPECT_EQ(w->position.x, 1.0f);
  EXPECT_EQ(w->position.y, 0.0f);
  EXPECT_EQ(w->position.z, -0.5f);

  // Flags may also be given by name: 8 | 4 = 12. TIRE_FUNC sets both directions and stands first
  // in the text, yet its 2 beats the lateral 5, so the reader's own order decides and not the
  // document's.
  auto named = loadWheelDesc(
      parse(L"<WHEEL FLAGS=\"NX_WF_ACCELERATED NX_WF_AFFECTED_BY_HANDBRAKE\"><TIRE_FUNC EXTREMA_VALUE=\"2\"/>"
            L"<TIRE_FUNC_LATERAL EXTREMA_VALUE=\"5\"/></WHEEL>"));
  EXPECT_EQ(named->wheelFlags, 12u);
  EXPECT_EQ(named->lateralTireForceFunction.extremumValue, 2.0f) << "TIRE_FUNC comes last and wins";
  EXPECT_EQ(named->longitudalTireForceFunction.extremumValue, 2.0f);

  NxWheelDesc copy(*w);
  EXPECT_EQ(copy.groupName, L"Raeder");
  EXPECT_EQ(copy.wheelFlags, 13u);
}

TEST(VehicleData, VehicleReaderTakesWheelsVectorsAndFlags) {
  // Wheels and vectors are mixed on purpose: the wheels must be collected in document order,
  // whatever stands between them.
  auto v = loadVehicleDesc(
      parse(L"<VEHICLE_DESC MASS=\"1.5\" MOTOR_FORCE=\"30\" STEERING_ANGLE=\"25\" DIGITAL_STEERING=\"0.05\" "
            L"DIFFERENTIAL_RATIO=\"3.2\" TRANSMISSION_EFFICIENCY=\"0.9\" MAX_SPEED=\"40\">"
            L"<WHEEL RADIUS=\"0.1\"/><POSITION X=\"1\" Y=\"2\" Z=\"3\"/><WHEEL RADIUS=\"0.2\"/>"
            L"<MASS_CENTER Y=\"-0.1\"/><STEER_POINT X=\"0.4\"/><TURN_POINT X=\"-0.4\"/>"
            L"<FLAGS>\"|FROZE_ROT_X|\" \"|FROZE_ROT_Z|\" \"|FROZE_POS_Y|\" \"|NONSENSE|\"</FLAGS></VEHICLE_DESC>"));
  ASSERT_EQ(v->carWheels.size(), 2u);
  EXPECT_FLOAT_EQ(v->carWheels[1]->wheelRadius, 0.2f);
  EXPECT_FLOAT_EQ(v->mass, 1.5f);
  EXPECT_FLOAT_EQ(v->motorForce, 30.0f);
  EXPECT_FLOAT_EQ(v->maxSteeringAngle, 25.0f);
  EXPECT_FLOAT_EQ(v->digitalSteeringDelta, 0.05f);
  EXPECT_FLOAT_EQ(v->differentialRatio, 3.2f);
  EXPECT_FLOAT_EQ(v->transmissionEfficiency, 0.9f);
  EXPECT_FLOAT_EQ(v->maxVelocity, 40.0f);
  EXPECT_EQ(v->position.z, 3.0f);
  EXPECT_FLOAT_EQ(v->centerOfMass.y, -0.1f);
  EXPECT_FLOAT_EQ(v->steerPoint.x, 0.4f);
  EXPECT_FLOAT_EQ(v->turnPoint.x, -0.4f);
  // Each known name between the bars adds its bit: 16 for the X rotation, 64 for the Z rotation
  // and 4 for the Y position. The unknown name adds nothing and does not spoil the others.
  EXPECT_EQ(v->bodyFlags, 16u | 64u | 4u);

  auto empty = loadVehicleDesc(parse(L"<VEHICLE_DESC MASS=\"abc\"/>"));
  EXPECT_EQ(empty->mass, 0.0f) << "a malformed number reads as 0";
  // A missing attribute takes its default, here 80, unlike the malformed mass above, which becomes
  // 0.
  EXPECT_EQ(empty->maxVelocity, 80.0f);
  EXPECT_TRUE(empty->carWheels.empty());
}

TEST(VehicleData, GroundTireDataReadsStiffnessListsAndSavesBackUnchanged) {
  GroundTireData d;
  // A stiffness list holds low stiffness, high stiffness, low speed and high speed, in that order.
  // The two numbers of STIFFNESS_LONG therefore leave both speeds at their defaults, and the
  // fourth of STIFFNESS_LAT is the high speed 7.
  d.load(
      parse(L"<WHEEL_MATERIAL_DATA GRIP=\"0.8\" STIFFNESS_LONG=\"2 3\" STIFFNESS_LAT=\"4 5 6 7 8\">"
            L"<TIRE_FUNC_LATERAL EXTREMA_SLIP=\"0.5\"/></WHEEL_MATERIAL_DATA>"));
  EXPECT_FLOAT_EQ(d.grip, 0.8f);
  EXPECT_EQ(d.accelerate, -1.0f);
  EXPECT_EQ(d.stiffnessLongLow, 2.0f);
  EXPECT_EQ(d.stiffnessLongHigh, 3.0f);
  EXPECT_EQ(d.longLowSpeed, 0.0f) << "only given numbers are set";
  EXPECT_EQ(d.longHighSpeed, 100.0f);
  EXPECT_EQ(d.latHighSpeed, 7.0f) << "a fifth number is ignored";
  EXPECT_EQ(d.lateralTireForceFunction.extremumSlip, 0.5f);
  // With no longitudinal element the function gets the values that a wheel's incomplete element is
  // filled with, not those of a bare wheel.
  expectFunction(d.longitudalTireForceFunction, 1.0f, 0.02f, 2.0f, 0.01f, 1000000.0f);

  GroundTireData both;
  // The single number in STIFFNESS reaches only the low stiffness of both directions, so the high
  // one keeps its default of 1. The element's name plays no part in loading.
  both.load(parse(L"<D STIFFNESS_LONG=\"2\" STIFFNESS=\"9\"/>"));
  EXPECT_EQ(both.stiffnessLongLow, 9.0f) << "STIFFNESS overrides";
  EXPECT_EQ(both.stiffnessLatLow, 9.0f);
  EXPECT_EQ(both.stiffnessLongHigh, 1.0f);

  XMLNode saved(L"DEFAULT");
  d.save(saved);
  GroundTireData again;
  again.load(parse(saved.toText()));
  XMLNode savedAgain(L"DEFAULT");
  again.save(savedAgain);
  EXPECT_EQ(savedAgain.toText(), saved.toText());
  EXPECT_EQ(again.latHighSpeed, 7.0f);
  EXPECT_EQ(again.stiffnessLongHigh, 3.0f);
}

TEST(VehicleData, TuningFilesRoundTripThroughDiskAndRefuseOtherRoots) {
  testsupport::TempDir dir;
  NxVehicleMotorDesc motor;
  motor.torqueCurve.insert(1000.0f, 16000.0f);
  motor.torqueCurve.insert(3000.0f, 19600.0f);
  motor.minRpm = 900.0f;
  NxVehicleGearDesc gears;
  gears.nbForwardGears = 2;
  gears.forwardGearRatios[0] = 2.5f, gears.forwardGearRatios[1] = 1.25f;
  GroundTireData tyre;
  tyre.grip = 0.7f;

  EXPECT_EQ(motorTuningFileName(L"Flitzer"), L"Flitzer_MOTOR.mdata");
  EXPECT_EQ(gearTuningFileName(L"Flitzer"), L"Flitzer_GEARS.gdata");
  EXPECT_EQ(wheelTuningFileName(L"Flitzer", L"ASPHALT"), L"Flitzer_ASPHALT.wdata");
  const std::wstring mpath = (dir / "Flitzer_MOTOR.mdata").wstring();
  const std::wstring gpath = (dir / "Flitzer_GEARS.gdata").wstring();
  const std::wstring wpath = (dir / "Flitzer_ASPHALT.wdata").wstring();
  ASSERT_TRUE(saveMotorTuning(mpath, motor));
  ASSERT_TRUE(saveGearTuning(gpath, gears));
  ASSERT_TRUE(saveWheelTuning(wpath, L"ASPHALT", tyre));

  XMLNode root;
  // The same root node is used for every file below, so each load must replace the tree of the one
  // before.
  ASSERT_TRUE(loadTuningFile(mpath, root));
  auto m = readMotorTuning(root);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->torqueCurve.points(), motor.torqueCurve.points());
  EXPECT_EQ(m->minRpm, 900.0f);
  EXPECT_EQ(readGearTuning(root), nullptr) << "a motor file is no gear file";

  ASSERT_TRUE(loadTuningFile(gpath, root));
  auto g = readGearTuning(root);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->nbForwardGears, 2);
  EXPECT_EQ(g->forwardGearRatios[1], 1.25f);

  ASSERT_TRUE(loadTuningFile(wpath, root));
  // A wheel file holds named material sets, and the tyre data sits in the DEFAULT child of each
  // set.
  auto sets = wheelTuningSets(root);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]->getAttribute(L"NAME")->getValue(), L"ASPHALT");
  GroundTireData back;
  back.load(*sets[0]->getChild(L"DEFAULT"));
  EXPECT_FLOAT_EQ(back.grip, 0.7f);

  // Sets are picked by element name, so OTHER is skipped and two remain.
  const XMLNode several =
      parse(L"<SETS><WHEEL_MATERIAL_TYPE NAME=\"A\"/><OTHER/><WHEEL_MATERIAL_TYPE NAME=\"B\"/></SETS>");
  EXPECT_EQ(wheelTuningSets(several).size(), 2u);
  EXPECT_TRUE(wheelTuningSets(parse(L"<MOTOR_DESC/>")).empty());
  auto wrapped = readGearTuning(parse(L"<TUNING><GEAR_DESC><GEAR_RATIO VALUE=\"2\"/></GEAR_DESC></TUNING>"));
  ASSERT_NE(wrapped, nullptr) << "the root's first GEAR_DESC child";
  EXPECT_EQ(wrapped->nbForwardGears, 1);
  // An empty MOTOR_DESC still counts as found; null means that there is no such element.
  EXPECT_NE(readMotorTuning(parse(L"<TUNING><MOTOR_DESC/></TUNING>")), nullptr);
  EXPECT_EQ(readMotorTuning(parse(L"<TUNING/>")), nullptr);

  // Broken or missing files give nothing.
  const auto broken = dir / "broken.mdata";
  // The bytes are a UTF-16 little-endian byte order mark and then half a character, so there is
  // nothing to parse. The temporary stream closes at the end of the statement, which puts the
  // bytes on disk before the load.
  std::ofstream(broken) << "\xff\xfe<";
  EXPECT_FALSE(loadTuningFile(broken.wstring(), root));
  EXPECT_FALSE(loadTuningFile((dir / "missing.gdata").wstring(), root));
  // The root still held the wheel file's tree before the two failed loads, so a failure must clear
  // it and not leave old data behind.
  EXPECT_TRUE(root.getChildren().empty());
}

}  // namespace
