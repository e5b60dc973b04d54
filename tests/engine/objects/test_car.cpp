// The car object built from the demo car's data: its configuration and
// tuning folders, its vehicle and life cycle, driving checked against its
// own data (top speed from torque curve and gearing, braking, turning
// radius, handbrake, reset), refusal of broken data, and what it does each
// frame (wheel poses, tyre data by ground, steering narrowed at speed).
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/CarTuningFiles.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/NxVehicleDesc.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/sound/PlayingSoundCue.h"
#include "engine/sound/SoundVariable.h"
#include "engine/spline/Spline.h"
#include "platform/win32/crt.h"
#include "platform/win32/system.h"
#include "tests/engine/sound/sound_fixture.h"
#include "tests/support/CarTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsStep.h"
#include "tests/support/RoadPlane.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

using testsupport::kDt;
const std::filesystem::path kData = std::filesystem::path(TOLVO_SOURCE_DIR) / "data" / "data";

// Takes the first child of that name out of the node and deletes it.
void dropChild(XMLNode& node, const wchar_t* name) {
  // The node is taken out of its parent before it is deleted, so the parent keeps no pointer to
  // freed memory. A missing child ends this helper alone: ASSERT_NE returns from the function it
  // stands in, and the calling test goes on with a recorded failure.
  XMLNode* child = node.getChild(name);
  ASSERT_NE(child, nullptr) << "no such child";
  node.removeChild(child);
  delete child;
}

using testsupport::parse;

// Opened in binary mode so that line ends are compared as they were written. A file that cannot be
// opened gives an empty string, which is why the callers assert that the saving worked before they
// read.
std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder below the working directory (the car names its tuning folders
// relative to it, as the game does).
class WorkFolder {
 public:
  // The process id keeps test programs running side by side apart, and the counter keeps the
  // folders of one process apart. A test may thus hold a second folder besides the fixture's, for
  // example car_tuning_4711_0 and car_tuning_4711_1.
  WorkFolder() : name_("car_tuning_" + std::to_string(getpid()) + "_" + std::to_string(counter()++)) {
    std::filesystem::create_directories(name_);
  }
  ~WorkFolder() { std::filesystem::remove_all(name_); }
  const std::string& name() const { return name_; }
  // Widens character by character, which is right because the name is made of ASCII letters,
  // digits and underscores.
  std::wstring wname() const { return std::wstring(name_.begin(), name_.end()); }

 private:
  // A static inside a function gives all folders one count without a definition outside the class.
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::string name_;
};

using testsupport::LogCapture;

using testsupport::CarPtr;
using testsupport::StillCamera;

class DemoCar : public ::testing::Test {
 protected:
  // The kinds are registered first because createObjekt builds an object by its kind, and the
  // scene must stand before a car puts a body into it. The node and the tuning folder are made
  // fresh for each test, so a test may change both freely.
  void SetUp() override {
    MeshObjekt::registerKind();
    CarObjekt::registerKind();
    makeScene();
    carNode = parse(testsupport::readFileText(kData / "objekte" / "demo_auto.cfg"));
    // The demo's tuning folder, copied below the working directory.
    for (const auto& entry : std::filesystem::directory_iterator(kData / "tuning"))
      std::filesystem::copy_file(entry.path(), std::filesystem::path(tuning.name()) / entry.path().filename());
    // The three folder attributes are pointed at the copy. Tests that write tuning files or change
    // these attributes therefore leave the demo's own data folder as it is.
    XMLNode* data = objekt().getChild(L"VEHICLE_DATA");
    for (const wchar_t* key : {L"WHEEL_MATERIAL_FOLDER", L"MOTOR_DESC_FOLDER", L"GEAR_DESC_FOLDER"})
      data->getAttribute(key)->setValue(tuning.wname());
  }
  // The engine is a single shared instance and outlives the fixture, so the scene has to be
  // released here. The cars a test body held as locals are already gone by then.
  void TearDown() override { engine->releaseScenes(); }

  // The demo's physics scene with a flat road: a plane of the static objects'
  // group and the road's material.
  void makeScene() {
    // The release comes before the load so that a test can call this again in its middle and get a
    // new, empty scene. The comparisons of two runs rely on that. The older scene and ground
    // pointers are dead afterwards; `ground` is set anew below.
    engine = PhysXEngine::getInstance();
    engine->releaseScenes();
    engine->loadScenes(parse(testsupport::readFileText(kData / "physik" / "demo_physx.cfg")));
    ASSERT_NE(engine->getActiveScene(), nullptr);
    ground = testsupport::addRoadPlane(*engine->getActiveScene());
    ASSERT_NE(ground, nullptr);
  }

  // Returns the node inside carNode, not a copy. What a test changes through it shows in the cars
  // built afterwards, so the changes come before makeCar or drivingCar.
  XMLNode& objekt() { return *carNode.getChild(L"OBJEKT"); }
  NxScene& nx() { return *engine->getActiveScene()->getNxScene(); }

  CarPtr makeCar() {
    BaseObjekt* object = createObjekt(objekt(), nullptr);
    auto* car = dynamic_cast<CarObjekt*>(object);
    EXPECT_NE(car, nullptr);
    return CarPtr(car);
  }
  // Building a vehicle prints to stdout, which is caught here and thrown away. Google Test allows
  // one stdout capture at a time, so a caller must not have its own running when it calls this;
  // the tests start theirs after the car is built.
  CarPtr drivingCar() {
    CarPtr car = makeCar();
    CaptureStdout();
    EXPECT_NE(car->createVehicle(nullptr), nullptr);
    GetCapturedStdout();
    return car;
  }

  // One update of the game: the car follows its body, takes its controls,
  // the vehicles tick and the physics steps.
  void run(CarObjekt& car, float seconds, float steer, float accel, bool handbrake = false) {
    CarObjekt::setFrameStep(kDt);
    // Rounded, not cut off: a float quotient just below a whole number would lose a step. run(car,
    // kDt, ...) thus does exactly one step, which the tests use to look at the car between steps.
    const int steps = int(std::lround(seconds / kDt));
    for (int i = 0; i < steps; ++i) {
      // The order matters. The update takes over the pose of the last finished step, drive then
      // sets the controls, the vehicles turn them into forces, and the physics moves the bodies.
      // When run returns, the object is therefore one step behind its body, which shows while the
      // car moves and vanishes at rest.
      car.update(camera, true);
      car.drive(testsupport::analogCommand(steer, accel, handbrake));
      VehicleRegistry::updateAll(kDt);
      nx().simulate(kDt);
      // The `true` makes the call wait for the step's end, so the next update reads a finished
      // pose.
      nx().fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
  }

  PhysXEngine* engine = nullptr;
  NxActor* ground = nullptr;
  XMLNode carNode;
  WorkFolder tuning;
  StillCamera camera;
};

TEST_F(DemoCar, ReadsItsSectionTuningFolderAndParts) {
  LogCapture log;
  CarPtr car = makeCar();
  const std::string text = log.finish();
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->getMotorSound(), L"Car_Engine");
  EXPECT_EQ(car->getRpmVariable(), L"CarRPM");
  EXPECT_EQ(car->getSkidVariable(), L"CarSkid");
  EXPECT_TRUE(car->getSteeringSound().empty());
  // The four values are the steering angle at low speed, the angle at high speed, and the two
  // speeds between which it narrows. For the demo car that is 30 degrees up to speed 2 and 12
  // degrees from speed 8 on.
  const float* angle = car->getSteeringAngleParams();
  EXPECT_EQ(angle[0], 30.0f);
  EXPECT_EQ(angle[1], 12.0f);
  EXPECT_EQ(angle[3], 8.0f);
  float p[7];
  car->getBoostParams(p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
  EXPECT_EQ(p[1], 1.5f);
  EXPECT_EQ(p[2], 2.0f);
  ASSERT_NE(car->getVehicleDesc(), nullptr);
  EXPECT_EQ(car->getVehicleDesc()->carWheels.size(), 4u);
  ASSERT_NE(car->getGearDesc(), nullptr);
  EXPECT_EQ(car->getGearDesc()->nbForwardGears, 4);
  EXPECT_EQ(car->getMotorDesc()->torqueCurve.size(), 4u);
  EXPECT_EQ(car->getSubObjects().size(), 4u) << "the wheel meshes";
  EXPECT_TRUE(car->getDrivers().empty()) << "no animated figure kind in this program";
  // The fixture registers no kind for the driver's figure, so this part is left out and the log
  // names the kind. The car itself is built all the same.
  EXPECT_NE(text.find("ANI_MESH"), std::string::npos) << text;
  ASSERT_NE(car->findWheelMaterial(L"DEFAULT"), nullptr);
  ASSERT_NE(car->findWheelMaterial(L"GRAS_MAT"), nullptr) << "from the tuning folder";
  EXPECT_FLOAT_EQ(car->findWheelMaterial(L"GRAS_MAT")->getDefault().grip, 0.7f);
  ASSERT_EQ(car->getEmitterSets().size(), 2u);
  EXPECT_EQ(car->getEmitterSets()[1].wheelNumber, 3);
  EXPECT_EQ(car->getEmitterSets()[1].emitterNames, std::vector<std::wstring>{L"Staub"});
  EXPECT_FALSE(car->isDynamic());
  car->setRaceLink(3);
  // With an empty list of drivers a race link of 3 has to give null and must not index the list.
  EXPECT_EQ(car->getShownDriver(), nullptr) << "no driver to show";

  // Short value lists keep the remaining defaults.
  XMLNode& data = *objekt().getChild(L"VEHICLE_DATA");
  data.getAttribute(L"STEERING_ANGLE")->setValue(L"20 8");
  data.getAttribute(L"EXTRA_FORCE")->setValue(L"0 -20");
  CarPtr other = makeCar();
  // The text "20 8" replaces the first two values. The 10 and 40 are the car's built-in defaults,
  // not the 2 and 8 of the demo data, which this text replaced.
  const float expected[4] = {20, 8, 10, 40};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(other->getSteeringAngleParams()[i], expected[i]);
  EXPECT_EQ(other->getExtraForce(), D3DXVECTOR3(0, -20, 0));

  // A part that is a car itself is dropped.
  XMLNode nested = objekt();
  // The first part, a wheel mesh, is turned into a car in a copy of the node. Four parts less the
  // dropped one leave three, and the fixture's own node keeps its wheels.
  nested.getChild(L"VEHICLE_DATA")->getChild(L"OBJEKT")->getAttribute(L"TYPE")->setValue(L"CAR");
  CarPtr withCarPart(dynamic_cast<CarObjekt*>(createObjekt(nested, nullptr)));
  EXPECT_EQ(withCarPart->getSubObjects().size(), 3u);

  // Values that are no numbers keep their defaults (logged).
  data.getAttribute(L"STEERING_ANGLE")->setValue(L"nan 8 inf");
  data.getAttribute(L"EXTRA_FORCE")->setValue(L"0 nan");
  LogCapture refusal;
  CarPtr broken = makeCar();
  EXPECT_NE(refusal.finish().find("no numbers in VEHICLE_DATA"), std::string::npos);
  // Neither the "nan" at the first place nor the "inf" at the third may get into the car: these
  // stay at 30 and 10. A NaN let in here would spread through each angle computed from it.
  const float kept[4] = {30, 8, 10, 40};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(broken->getSteeringAngleParams()[i], kept[i]);
  EXPECT_EQ(broken->getExtraForce(), D3DXVECTOR3(0, 0, 0));
}

TEST_F(DemoCar, TheObjectsLoaderBuildsTheDemoCarByItsKind) {
  ObjektManager manager;
  const std::vector<BaseObjekt*> loaded = manager.loadObjects(carNode);
  ASSERT_EQ(loaded.size(), 1u) << "the car; its wheels and driver are its own";
  // The manager holds this car, so the test keeps a plain pointer and lets releaseAll take it
  // away. A CarPtr would be a second owner.
  auto* car = dynamic_cast<CarObjekt*>(manager.find(L"AUTO_1"));
  ASSERT_NE(car, nullptr);
  // The wheels are reached through the car alone. If the manager listed them too, they would be
  // updated and released from two sides.
  EXPECT_EQ(manager.find(L"AUTO_1_RAD_0"), nullptr);
  EXPECT_EQ(car->getSubObjects().size(), 4u);
  CaptureStdout();
  std::vector<NxActor*> actors;
  EXPECT_EQ(car->createPhysXActors(actors, nullptr), 1);
  GetCapturedStdout();
  manager.releaseAll();
}

TEST_F(DemoCar, ASavedCarLoadsAsTheSameCar) {
  objekt().addChild(new XMLNode(parse(L"<TEXTURES TEX_DAMAGE=\"delle.dds\"/>")));
  CarPtr car = makeCar();
  XMLNode saved(L"OBJEKT");
  car->save(saved);
  EXPECT_EQ(saved.getAttribute(L"TYPE")->getValue(), L"CAR");
  // Comparing two saves, as at the end of this test, cannot notice a value that both leave out.
  // The important parts are therefore checked one by one first.
  EXPECT_EQ(saved.getChild(L"TEXTURES")->getAttribute(L"TEX_DAMAGE")->getValue(), L"delle.dds");
  CarPtr again(dynamic_cast<CarObjekt*>(createObjekt(saved, nullptr)));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getVehicleDesc()->carWheels.size(), 4u);
  EXPECT_EQ(again->getGearDesc()->nbForwardGears, 4);
  EXPECT_EQ(again->getSubObjects().size(), 4u);
  EXPECT_EQ(again->getMotorSound(), car->getMotorSound());
  EXPECT_EQ(again->getShapeParams().size(), 1u);
  XMLNode twice(L"OBJEKT");
  again->save(twice);
  // The second save comes from the car that was loaded from the first, so equal texts show that
  // loading and saving again loses nothing the first save wrote.
  EXPECT_EQ(twice.toText(), saved.toText());
}

TEST_F(DemoCar, TuningSetsOfTheFolderWinAndOnlyTheFirstMotorFileCounts) {
  // A set of the same name in the node is dropped for the file's.
  XMLNode& data = *objekt().getChild(L"VEHICLE_DATA");
  // The grip of 5 here is far from the 0.7 in the folder's file, so the value found later tells
  // which of the two sets won.
  data.addChild(
      new XMLNode(parse(L"<WHEEL_MATERIAL_TYPE NAME=\"GRAS_MAT\"><DEFAULT GRIP=\"5\"/></WHEEL_MATERIAL_TYPE>")));
  NxVehicleMotorDesc motor;
  // A single point is enough to tell the curves apart: the node's motor has four points, so a size
  // of 1 can only come from this file.
  motor.torqueCurve.insert(2000.0f, 0.5f);
  ASSERT_TRUE(saveMotorTuning(std::wstring(tuning.wname()) + L"\\" + motorTuningFileName(L"AUTO_1"), motor));
  CarPtr car = makeCar();
  EXPECT_FLOAT_EQ(car->findWheelMaterial(L"GRAS_MAT")->getDefault().grip, 0.7f);
  ASSERT_EQ(car->getMotorDesc()->torqueCurve.size(), 1u) << "the file replaces the node's motor";
  EXPECT_EQ(car->getMotorDesc()->torqueCurve.getRpmAt(0), 2000.0f);
}

TEST_F(DemoCar, CarDataFilesSaveBackUnchanged) {
  CarPtr car = makeCar();
  WorkFolder out;
  const std::wstring dir = out.wname() + L"\\";
  ASSERT_TRUE(saveMotorTuning(dir + motorTuningFileName(L"AUTO_1"), *car->getMotorDesc()));
  ASSERT_TRUE(saveGearTuning(dir + gearTuningFileName(L"AUTO_1"), *car->getGearDesc()));
  ASSERT_TRUE(saveWheelTuning(dir + wheelTuningFileName(L"AUTO_1", L"GRAS_MAT"), L"GRAS_MAT",
                              car->findWheelMaterial(L"GRAS_MAT")->getDefault()));
  const std::string motorFile = out.name() + "/AUTO_1_MOTOR.mdata";
  const std::string gearFile = out.name() + "/AUTO_1_GEARS.gdata";
  const std::string wheelFile = out.name() + "/AUTO_1_GRAS_MAT.wdata";
  // The bytes are read now because the files are written over further down, under the same names.
  const std::string first[3] = {readBytes(motorFile), readBytes(gearFile), readBytes(wheelFile)};

  // A car reading those files saves exactly the same files again.
  XMLNode& data = *objekt().getChild(L"VEHICLE_DATA");
  for (const wchar_t* key : {L"WHEEL_MATERIAL_FOLDER", L"MOTOR_DESC_FOLDER", L"GEAR_DESC_FOLDER"})
    data.getAttribute(key)->setValue(out.wname());
  // Without the node's motor and gears, what the second car has of them must have come from the
  // files just written.
  dropChild(data, L"MOTOR_DESC");
  dropChild(data, L"GEAR_DESC");
  CarPtr again = makeCar();
  ASSERT_NE(again->getMotorDesc(), nullptr);
  const TorqueCurve& a = car->getMotorDesc()->torqueCurve;
  const TorqueCurve& b = again->getMotorDesc()->torqueCurve;
  EXPECT_EQ(a.points(), b.points());
  EXPECT_EQ(again->getMotorDesc()->maxRpmToGearUp, car->getMotorDesc()->maxRpmToGearUp);
  EXPECT_EQ(again->getGearDesc()->nbForwardGears, 4);
  EXPECT_EQ(again->getGearDesc()->forwardGearRatios[1], car->getGearDesc()->forwardGearRatios[1]);
  const GroundTireData& grass = again->findWheelMaterial(L"GRAS_MAT")->getDefault();
  // Read back from the file: one value of the force curve and one of the stiffness, so both groups
  // of the wheel data are known to survive the way through the text.
  EXPECT_EQ(grass.longitudalTireForceFunction.asymptoteSlip, 0.9f);
  EXPECT_EQ(grass.stiffnessLatHigh, 0.5f);
  ASSERT_TRUE(saveMotorTuning(dir + motorTuningFileName(L"AUTO_1"), *again->getMotorDesc()));
  ASSERT_TRUE(saveGearTuning(dir + gearTuningFileName(L"AUTO_1"), *again->getGearDesc()));
  ASSERT_TRUE(saveWheelTuning(dir + wheelTuningFileName(L"AUTO_1", L"GRAS_MAT"), L"GRAS_MAT", grass));
  // Byte for byte, since a number printed with too few digits would come back slightly changed and
  // could drift further with each save.
  EXPECT_EQ(readBytes(motorFile), first[0]);
  EXPECT_EQ(readBytes(gearFile), first[1]);
  EXPECT_EQ(readBytes(wheelFile), first[2]);
}

TEST_F(DemoCar, BrokenDataIsRefusedWithItsTextAndNoCarIsBuilt) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing. Each one damages
    // the car section it is given; `err` is then looked for somewhere in the log, while `out` must
    // be the whole of stdout.
    void (*spoil)(XMLNode& data);
    const char* err;
    const char* out;
  } cases[] = {
      {"zero gear ratio",
       [](XMLNode& d) { d.getChild(L"GEAR_DESC")->getChild(L"GEAR_RATIO", 2)->getAttribute(L"VALUE")->setValue(L"0"); },
       "NxVehilceGearDesc::isValid(): forwardGearRatios[2] (0.000) has value smaller 0\nVehicle gear-creation failed\n",
       ""},
      {"negative mass", [](XMLNode& d) { d.getChild(L"VEHICLE_DESC")->getAttribute(L"MASS")->setValue(L"-2"); }, "",
       "Vehicle Desc not valid!!\n"},
      {"empty torque curve",
       [](XMLNode& d) {
         XMLNode* motor = d.getChild(L"MOTOR_DESC");
         // Each round asks for the first point again instead of walking a list, because removing a
         // point changes that list. The loop ends when getChild finds no more.
         while (XMLNode* point = motor->getChild(L"TORQUE_CURVE_PT")) {
           motor->removeChild(point);
           delete point;
         }
       },
       "NxVehicleMotorDesc::isValid(): Empty TorqueCurve\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own copy, so the zero gear ratio of the first case does not reach the
    // negative mass of the second.
    XMLNode node = objekt();
    XMLNode* data = node.getChild(L"VEHICLE_DATA");
    data->getAttribute(L"MOTOR_DESC_FOLDER")->setValue(L"");
    data->getAttribute(L"GEAR_DESC_FOLDER")->setValue(L"");
    c.spoil(*data);
    CarPtr car(dynamic_cast<CarObjekt*>(createObjekt(node, nullptr)));
    // Broken data does not stop the object itself from being built. The refusal comes when its
    // vehicle is to be created, so the car remains as an object without a body.
    ASSERT_NE(car, nullptr);
    const NxU32 actors = nx().getNbActors();
    LogCapture log;
    CaptureStdout();
    std::vector<NxActor*> list;
    EXPECT_EQ(car->createPhysXActors(list, nullptr), 0);
    const std::string out = GetCapturedStdout();
    const std::string err = log.finish();
    EXPECT_EQ(car->getVehicle(), nullptr);
    EXPECT_FALSE(car->isDynamic());
    EXPECT_TRUE(list.empty());
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    EXPECT_EQ(out, c.out);
    EXPECT_NE(err.find("Trov::CarObjekt::createVehicle AUTO_1 Vehicle could not created!"), std::string::npos) << err;
    EXPECT_EQ(nx().getNbActors(), actors) << "nothing left in the scene";
    // The description stays with the car after the failed attempt, and no body shape may remain
    // listed in it.
    EXPECT_TRUE(car->getVehicleDesc()->carShapes.empty());
  }

  // No car section: a mesh without vehicle.
  XMLNode bare = objekt();
  // Without the car section there is no vehicle description at all. The object is still made;
  // asking it for actors gives 0 and a line in the log.
  dropChild(bare, L"VEHICLE_DATA");
  CarPtr mesh(dynamic_cast<CarObjekt*>(createObjekt(bare, nullptr)));
  LogCapture log;
  std::vector<NxActor*> list;
  EXPECT_EQ(mesh->createPhysXActors(list, nullptr), 0);
  EXPECT_NE(log.finish().find("Trov::CarObjekt::createVehicle AUTO_1 has no Vehicledesc!"), std::string::npos);
}

TEST_F(DemoCar, BuildsItsVehicleOnceAndReleasesItCleanly) {
  const NxU32 actors = nx().getNbActors();
  CarPtr car = makeCar();
  std::vector<NxActor*> list;
  CaptureStdout();
  LogCapture log;
  ASSERT_EQ(car->createPhysXActors(list, nullptr), 1);
  const std::string text = log.finish();
  GetCapturedStdout();
  EXPECT_NE(text.find("no particle system"), std::string::npos) << "the dust says it is missing: " << text;
  NxVehicle* v = car->getVehicle();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(list, std::vector<NxActor*>{v->getActor()});
  EXPECT_TRUE(VehicleRegistry::isVehicle(v));
  // One actor more for the whole car: the wheels are shapes of the body and not bodies of their
  // own.
  EXPECT_EQ(nx().getNbActors(), actors + 1);
  // A second call hands back the vehicle that exists. Otherwise the car would have two bodies
  // standing in each other.
  EXPECT_EQ(car->createVehicle(nullptr), v) << "the existing vehicle";
  EXPECT_EQ(v->getActor()->getGlobalPosition().y, 0.2f) << "placed where the object stands";
  // Four wheel shapes and one body shape.
  EXPECT_EQ(v->getActor()->getNbShapes(), 5u);
  // Every shape carries its record; the group of the first body shape holds for all.
  const NxU16 group = v->getActor()->getShapes()[0]->getGroup();
  for (NxU32 i = 0; i < 5; ++i) {
    auto* d = static_cast<WheelShapeData*>(v->getActor()->getShapes()[i]->userData);
    ASSERT_NE(d, nullptr);
    // The ids run against the order of the shapes: shape 0 has id 4 and shape 4 has id 0. Code
    // that goes from a shape to its wheel has to use the id, not the shape's place in the actor.
    EXPECT_EQ(d->id, static_cast<int>(4 - i));
    EXPECT_EQ(v->getActor()->getShapes()[i]->getGroup(), group);
  }
  // No physics step has run yet, so wheel 0 has touched no ground and has no tyre table. Wheel 4
  // does not exist; the answer is null as well, not a read past the end.
  EXPECT_EQ(car->getWheelMaterialTable(0), nullptr);
  EXPECT_EQ(car->getWheelMaterialTable(4), nullptr);

  car->releasePhysX();
  EXPECT_EQ(car->getVehicle(), nullptr);
  // After the release `v` serves as a bare address to look up. It must not be dereferenced any
  // more.
  EXPECT_FALSE(VehicleRegistry::isVehicle(v));
  EXPECT_EQ(nx().getNbActors(), actors);
  EXPECT_TRUE(car->getEmitterSets().empty());
  CaptureStdout();
  ASSERT_NE(car->createVehicle(nullptr), nullptr) << "built again from its descriptions";
  GetCapturedStdout();

  // A copy builds its own vehicle; the scene's release takes both away.
  CarPtr copy(static_cast<CarObjekt*>(car->clone()));
  // The copy has its vehicle as soon as it is cloned, without a call of createVehicle, because the
  // car it was copied from had one.
  ASSERT_NE(copy->getVehicle(), nullptr);
  EXPECT_NE(copy->getVehicle(), car->getVehicle());
  EXPECT_EQ(copy->getSubObjects().size(), 4u);
  EXPECT_EQ(nx().getNbActors(), actors + 2);
  engine->releaseScenes();
  // Both cars outlive the scene here. Their pointers have to be cleared with it, or the cars would
  // later release vehicles that no longer exist.
  EXPECT_EQ(car->getVehicle(), nullptr);
  EXPECT_EQ(copy->getVehicle(), nullptr);
}

TEST_F(DemoCar, PlacingTheCarPlacesItsBody) {
  CarPtr car = drivingCar();
  NxActor* body = car->getVehicle()->getActor();
  D3DXMATRIX world, scale, turn;
  D3DXMatrixRotationYawPitchRoll(&turn, 0.7f, 0.0f, 0.0f);
  D3DXMatrixScaling(&scale, 2.0f, 2.0f, 2.0f);
  // With row vectors the left factor acts first: scaled, then turned. The body takes the turn and
  // the place; a rigid body has no scale, so the factor 2 must not show up in its pose.
  world = scale * turn;
  world._41 = 4.0f, world._42 = 0.5f, world._43 = -1.0f;
  car->setWorldMatrix(world, true);
  const NxMat34 pose = body->getGlobalPose();
  const NxMat34 expected = car->getPhysXPose();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(pose.M.m[i][j], expected.M.m[i][j], 1e-5f) << i << j;
  EXPECT_NEAR(pose.t.x, 4.0f, 1e-5f);
  // The body's x axis is the object's turned x axis.
  D3DXVECTOR3 x;
  const D3DXVECTOR3 unitX(1, 0, 0);
  D3DXVec3TransformNormal(&x, &unitX, &turn);
  // D3DX keeps the turned x axis in a row, PhysX in a column. The z part catches a mix-up of the
  // two: a yaw of 0.7 gives -sin(0.7), about -0.644, and a transposed matrix would give +0.644.
  EXPECT_NEAR(pose.M.getColumn(0).z, x.z, 1e-5f);

  car->setPosition(D3DXVECTOR3(1, 0.3f, 2), true);
  EXPECT_NEAR(body->getGlobalPosition().z, 2.0f, 1e-5f);
  car->setLinearVelocity(D3DXVECTOR3(0, 0, 3));
  EXPECT_EQ(body->getLinearVelocity().z, 3.0f);
}

TEST_F(DemoCar, WithoutMotorAndGearsItDrivesWithTheBuiltInOnes) {
  XMLNode& data = *objekt().getChild(L"VEHICLE_DATA");
  dropChild(data, L"MOTOR_DESC");
  dropChild(data, L"GEAR_DESC");
  data.getAttribute(L"MOTOR_DESC_FOLDER")->setValue(L"");
  data.getAttribute(L"GEAR_DESC_FOLDER")->setValue(L"");
  objekt().getChild(L"BASE_DATA")->getChild(L"POSITION")->getAttribute(L"X")->setValue(L"3");
  CarPtr car = drivingCar();
  ASSERT_NE(car->getVehicle(), nullptr);
  const NxVehicleGearDesc& g = *car->getGearDesc();
  EXPECT_EQ(g.nbForwardGears, 5);
  // The third of five built-in gears. Counting from zero, index 2 is gear 3.
  EXPECT_FLOAT_EQ(g.forwardGearRatios[2], 5.0f / 3.0f);
  EXPECT_EQ(g.backwardGearRatio, -7.0f);
  EXPECT_EQ(car->getMotorDesc()->torqueCurve.getValue(2000.0f), 17800.0f);
  EXPECT_EQ(car->getVehicle()->getGears()->getNbForwardGears(), 5);
  const NxVehicleMotorDesc* motor = car->getMotorDesc();
  car->releasePhysX();
  CaptureStdout();
  car->createVehicle(nullptr);
  GetCapturedStdout();
  // The same address, not just equal values: the built-in motor stays with the car when the
  // vehicle is released, so pointers to it remain good over a rebuild.
  EXPECT_EQ(car->getMotorDesc(), motor) << "kept across a rebuild";
}

TEST_F(DemoCar, ScaledCarBuildsAScaledVehicleAndKeepsItsDescription) {
  CarPtr car = makeCar();
  car->setScale(D3DXVECTOR3(2, 2, 2));
  EXPECT_EQ(car->getSubObjects()[0]->getScale(), D3DXVECTOR3(2, 2, 2)) << "the wheels scale along";
  CaptureStdout();
  ASSERT_NE(car->createVehicle(nullptr), nullptr);
  GetCapturedStdout();
  NxWheelShape* shape = car->getVehicle()->getWheel(0)->getWheelShape();
  EXPECT_FLOAT_EQ(shape->getRadius(), 0.12f);
  EXPECT_FLOAT_EQ(shape->getLocalPosition().x, 0.6f);
  // The vehicle is twice as large (radius 0.06 to 0.12, x 0.3 to 0.6), but the description keeps
  // its unscaled numbers. If the scale were written into it, the next build would scale again and
  // give a radius of 0.24.
  EXPECT_FLOAT_EQ(car->getVehicleDesc()->carWheels[0]->wheelRadius, 0.06f);
  EXPECT_FLOAT_EQ(car->getVehicleDesc()->carWheels[0]->position.x, 0.3f);
}

// The speed at which the motor gives no more torque in top gear: the
// torque curve's first zero, through gearing and wheel radius.
float topSpeedFromData(const CarObjekt& car) {
  const NxVehicleMotorDesc& motor = *car.getMotorDesc();
  const NxVehicleGearDesc& gears = *car.getGearDesc();
  const NxVehicleDesc& desc = *car.getVehicleDesc();
  float zeroRpm = 0.0f;
  float lastRpm = 0.0f, lastTorque = 0.0f;
  for (const auto& [rpm, torque] : motor.torqueCurve.points()) {
    if (torque <= 0.0f) {
      // The zero lies on the straight line between the last point with torque and this one. From
      // 100 at 6000 rpm to -100 at 7000 rpm it is 6000 + 1000 * 100 / 200 = 6500. If the very
      // first point gives no torque, there is no line to follow and its own rpm is taken.
      zeroRpm = lastTorque > 0.0f ? lastRpm + (rpm - lastRpm) * lastTorque / (lastTorque - torque) : rpm;
      break;
    }
    lastRpm = rpm, lastTorque = torque;
  }
  // How often the motor turns for one turn of the wheel in top gear: the gear's ratio times that
  // of the differential.
  const float ratio = gears.forwardGearRatios[gears.nbForwardGears - 1] * desc.differentialRatio;
  const float wheelRpm = zeroRpm / ratio;
  // Turns per minute become turns per second, then radians per second, then speed at the tyre's
  // rim. With a radius of 0.06, 600 rpm at the wheel are 10 turns or 62.8 radians a second, a
  // speed of about 3.77. Wheel 2 is one of the driven rear wheels.
  return wheelRpm / 60.0f * 6.2831855f * desc.carWheels[2]->wheelRadius;
}

TEST_F(DemoCar, DrivesToTheTopSpeedItsDataGivesBrakesTurnsAndResets) {
  CarPtr car = drivingCar();
  NxVehicle* v = car->getVehicle();
  // Half a second without throttle lets the car settle on its wheels, so that the contact and tyre
  // table checked next exist.
  run(*car, 0.5f, 0.0f, 0.0f);
  ASSERT_TRUE(v->getWheel(2)->hasGroundContact());
  EXPECT_EQ(car->getWheelMaterialTable(2), car->findWheelMaterial(L"DEFAULT")) << "the road has no set of its own";

  // Full throttle from rest: up through every gear to the top speed.
  const float expected = topSpeedFromData(*car);
  CaptureStdout();
  run(*car, 12.0f, 0.0f, 1.0f);
  // The vehicle reports its gear changes on stdout, and the test reads from there that no gear was
  // left out. The last gear it ends in would not show that.
  const std::string shifts = GetCapturedStdout();
  for (int g = 1; g < 4; ++g) {
    const std::string shift = "Changing gear from " + std::to_string(g) + " to " + std::to_string(g + 1) + "\n";
    EXPECT_NE(shifts.find(shift), std::string::npos) << shifts;
  }
  EXPECT_EQ(v->getGear(), 4);
  const float top = v->getLocalVelocity().x;
  EXPECT_NEAR(top, expected, expected * 0.03f) << "expected " << expected;
  // One more second at full throttle may change the speed by at most one percent. Without this the
  // value above could be a moment on the way up.
  run(*car, 1.0f, 0.0f, 1.0f);
  EXPECT_NEAR(v->getLocalVelocity().x, top, expected * 0.01f) << "it settled";
  // Narrowed at speed: 30 degrees up to 2, 12 from 8 on.
  const float narrowed = 30.0f - 18.0f * (v->getLocalVelocity().x - 2.0f) / 6.0f;
  EXPECT_NEAR(v->getMaxSteeringAngle(), narrowed * 0.01745329238474369f, 0.5f * 0.01745329238474369f);
  // The wheel meshes ride on the wheel shapes.
  const NxMat34 wheelPose = v->getWheel(0)->getWheelPose();
  // The mesh was placed by the last update and the shape has moved one step since, so the two
  // differ by the way driven in that step.
  EXPECT_NEAR(car->getSubObjects()[0]->getWorldPosition().x, wheelPose.t.x, 0.2f);
  // A wheel's centre stands one radius, 0.06, above the flat road.
  EXPECT_LT(std::abs(car->getSubObjects()[0]->getWorldPosition().y - 0.06f), 0.02f) << "on the ground";

  // Full brake stops it.
  CaptureStdout();
  run(*car, 3.0f, 0.0f, -1.0f);
  GetCapturedStdout();
  EXPECT_LT(std::abs(v->getLocalVelocity().x), 0.05f);

  // The handbrake locks the rear wheels.
  car->drive(CarCommand::released());
  // The released command by itself pulls the handbrake, so a car nobody steers does not roll away.
  EXPECT_TRUE(v->getHandbrake());
  // The handbrake has to be passed to run as well, because run gives a new command at each step
  // and would otherwise let it go at once.
  run(*car, 0.2f, 0.0f, 0.0f, true);
  EXPECT_EQ(v->getWheel(2)->getWheelShape()->getAxleSpeed(), 0.0f);
  EXPECT_EQ(v->getWheel(3)->getWheelShape()->getAxleSpeed(), 0.0f);

  // At low speed it turns on the radius of its wheelbase and steer angle:
  // the path's length over its change of heading, after it settled.
  auto heading = [&] {
    // The body's x axis points forward. Its direction in the ground plane gives the heading as an
    // angle between -pi and pi, which jumps when the car turns past the end of that range.
    const NxVec3 x = v->getGlobalPose().M.getColumn(0);
    return std::atan2(-x.z, x.x);
  };
  CaptureStdout();
  // Two seconds at very little throttle bring the car onto a steady circle before anything is
  // measured.
  run(*car, 2.0f, 1.0f, 0.03f);
  float path = 0.0f, turned = 0.0f, before = heading();
  NxVec3 at = v->getGlobalPose().t;
  for (int i = 0; i < 120; ++i) {
    run(*car, kDt, 1.0f, 0.03f);
    const NxVec3 now = v->getGlobalPose().t;
    path += (now - at).magnitude();
    at = now;
    float h = heading(), d = h - before;
    // Takes out the jump of the heading. From 3.1 to -3.1 the plain difference is -6.2; adding a
    // full turn gives the true 0.083. This works because the car turns far less than half a circle
    // in one step.
    if (d > 3.14159265f) d -= 6.2831853f;
    if (d < -3.14159265f) d += 6.2831853f;
    turned += d;
    before = h;
  }
  GetCapturedStdout();
  // The front wheel's mesh turns its axle (which rolling leaves alone) with
  // the steered wheel.
  NxWheelShape* front = v->getWheel(0)->getWheelShape();
  NxWheelContactData contact;
  ASSERT_NE(front->getContact(contact), nullptr);
  const NxVec3 axle = static_cast<WheelShapeData*>(front->userData)->orientation.getColumn(0);
  // The absolute value, since the axle and the contact's lateral direction may point to opposite
  // sides. A value near 1 means the two are parallel.
  EXPECT_NEAR(std::abs(axle.dot(contact.lateralDirection)), 1.0f, 0.02f);
  EXPECT_GT(std::abs(front->getSteerAngle()), 0.3f) << "well turned";
  // The 120 steps measured make up two seconds.
  const float speed = path / 2.0f;
  ASSERT_GT(speed, 0.2f);
  ASSERT_LT(speed, car->getSteeringAngleParams()[2]) << "slow enough for the full angle";
  const NxVehicleDesc& d = *car->getVehicleDesc();
  // The radius of a car with steered front wheels is the wheelbase over the tangent of the steer
  // angle. With a wheelbase of 0.6 it would be 0.6 / 0.577, about 1.04. The full 30 degrees apply
  // because the speed was just checked to be below the narrowing.
  const float radius = (d.steerPoint.x - d.turnPoint.x) / std::tan(30.0f * 0.01745329238474369f);
  // On a circle the path's length over the angle turned is the radius. Slipping tyres widen or
  // tighten the real curve, so 30 percent either way is allowed.
  EXPECT_NEAR(path / std::abs(turned), radius, radius * 0.3f) << "speed " << speed;

  // On its roof: the reset stands it back on the ground.
  PhysXState state;
  // The present state is read first and then changed in part, so whatever is not set below keeps
  // its value.
  ASSERT_TRUE(car->getPhysXState(state));
  NxQuat roll;
  // PhysX takes this angle in degrees. Half a turn about the forward axis puts the car on its
  // roof.
  roll.fromAngleAxis(180.0f, NxVec3(1, 0, 0));
  state.pose.M.fromQuat(roll);
  // Lifted a little, so that the turned body falls onto the road and does not start inside it.
  state.pose.t.y = 0.3f;
  state.linearVelocity.zero();
  ASSERT_TRUE(car->setPhysXState(state));
  run(*car, 1.0f, 0.0f, 0.0f);
  // Column 1 is the car's own up axis in the world. Its y is 1 when the car stands upright and -1
  // on its roof.
  EXPECT_LT(v->getGlobalPose().M.getColumn(1).y, -0.9f) << "lies on its roof";
  v->resetOnGround(NxVec3(0, 0.15f, 0), 10.0f, nullptr, 0xFFFFFFFFu, NxVec3(0, -1, 0), NxVec3(0, 1, 0));
  run(*car, 1.0f, 0.0f, 0.0f);
  EXPECT_GT(v->getGlobalPose().M.getColumn(1).y, 0.99f);
  for (NxU32 i = 0; i < 4; ++i) EXPECT_TRUE(v->getWheel(i)->hasGroundContact()) << i;
  // This can be so exact because the car rests: the step by which the object is behind its body
  // covers no distance here.
  EXPECT_NEAR(car->getWorldPosition().y, v->getGlobalPose().t.y, 1e-5f) << "the object follows its body";
}

// Let go of at its top speed on level ground, the car rolls on, slowed by its
// drive train as a car in gear is, shifting down as it goes, and comes to
// rest about 29 units on (some six and a half seconds); there it stays.
TEST_F(DemoCar, LeftToRollItStopsWithinThirtyFiveUnits) {
  CarPtr car = drivingCar();
  NxVehicle* v = car->getVehicle();
  CaptureStdout();
  run(*car, 0.5f, 0.0f, 0.0f);
  run(*car, 12.0f, 0.0f, 1.0f);
  ASSERT_GT(v->getLocalVelocity().x, 0.95f * topSpeedFromData(*car));
  const NxVec3 start = v->getGlobalPose().t;
  float stoppedAfter = -1.0f;
  // The negative value stands for "not stopped yet" and ends the loop once it is replaced. The
  // count is i + 1 because the step has been done when the speed is read. At 60 steps a second, a
  // stop in round 389 is 6.5 seconds.
  for (int i = 0; i < int(std::lround(10.0f / kDt)) && stoppedAfter < 0.0f; ++i) {
    run(*car, kDt, 0.0f, 0.0f);
    if (std::abs(v->getLocalVelocity().x) < 0.01f) stoppedAfter = float(i + 1) * kDt;
  }
  const float rolled = (v->getGlobalPose().t - start).magnitude();
  run(*car, 2.0f, 0.0f, 0.0f);
  GetCapturedStdout();
  ASSERT_GT(stoppedAfter, 0.0f) << "still at " << v->getLocalVelocity().x << " after 10 s, " << rolled << " on";
  EXPECT_LT(rolled, 35.0f);
  // The lower bound matters as much as the upper one: a drive train that slowed the car too hard
  // would pass the check for stopping.
  EXPECT_GT(rolled, 15.0f) << "lifting off is no brake";
  EXPECT_LT(stoppedAfter, 8.0f);
  EXPECT_EQ(v->getGear(), 1) << "shifted down on the way";
  // Two more seconds have gone by since `rolled` was taken, so a car still creeping would show up
  // as added distance.
  EXPECT_LT((v->getGlobalPose().t - start).magnitude() - rolled, 0.05f) << "it stays where it stopped";
}

TEST_F(DemoCar, PicksTyreDataByTheGroundUnderEachWheel) {
  CarPtr car = drivingCar();
  NxVehicle* v = car->getVehicle();
  run(*car, 0.3f, 0.0f, 0.0f);
  CarObjekt::MaterialData* road = car->findWheelMaterial(L"DEFAULT");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(car->getWheelMaterialTable(i), road);
  // The grass set applied to wheel 1 alone, with its own inverse mass and
  // functions; an unknown name falls back to "DEFAULT".
  car->setWheelMaterialType(L"GRAS_MAT", 1);
  EXPECT_EQ(car->getWheelMaterialTable(1), car->findWheelMaterial(L"GRAS_MAT"));
  EXPECT_EQ(car->getWheelMaterialTable(0), road);
  EXPECT_EQ(v->getWheel(1)->getWheelShape()->getLongitudalTireForceFunction().extremumSlip, 0.3f);
  // As a wheel number, -1 stands for the whole car: wheel 1 goes from grass back to the road's set
  // together with the others. In the query below, -1 is simply no wheel and gives null.
  car->setWheelMaterialType(L"EIS_MAT", -1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(car->getWheelMaterialTable(i), road);
  EXPECT_EQ(car->getWheelMaterialTable(-1), nullptr);

  // The stiffness follows the speed: 1 at rest, 0.8 from speed 8 on.
  const GroundTireData& e = road->getDefault();
  EXPECT_EQ(e.getStiffness(0, -1.0f), 1.0f);
  // Halfway between speed 0 and 8 lies halfway between the factors: 1 - 0.2 * 4 / 8 = 0.9. Outside
  // that range the nearer end holds, so -1 gives 1 and 100 gives 0.8.
  EXPECT_FLOAT_EQ(e.getStiffness(1, 4.0f), 0.9f);
  EXPECT_EQ(e.getStiffness(0, 100.0f), 0.8f);
  GroundTireData same;
  // With equal speeds the usual interpolation would divide by zero. The factor becomes a step
  // instead: from 5 on it is the high one, just below it the low one.
  same.longLowSpeed = same.longHighSpeed = 5.0f;
  same.stiffnessLongLow = 1.0f, same.stiffnessLongHigh = 3.0f;
  EXPECT_EQ(same.getStiffness(0, 5.0f), 3.0f);
  EXPECT_EQ(same.getStiffness(0, 4.9f), 1.0f);
  run(*car, 0.1f, 0.0f, 0.0f);
  EXPECT_NEAR(v->getWheel(0)->getWheelShape()->getLateralTireForceFunction().stiffnessFactor, 20.0f, 0.1f)
      << "near rest the full stiffness of the set";
  // The wheel receives the set's 20 times the speed's factor, while the set keeps its 20. Written
  // back into the set, a factor of 0.8 would pile up from frame to frame: 16, then 12.8, and so
  // on.
  EXPECT_EQ(road->getDefault().lateralTireForceFunction.stiffnessFactor, 20.0f) << "the set is not changed";
}

TEST_F(DemoCar, FeedsItsCueValuesAndSaysWhenNoSoundPlays) {
  CarPtr car = drivingCar();
  car->startAmbientSounds();
  LogCapture log;
  CaptureStdout();
  run(*car, 2.0f, 0.0f, 1.0f);
  GetCapturedStdout();
  const std::string text = log.finish();
  // Without a sound system the missing cue is reported once the car should play it, but the values
  // meant for it are still worked out, as the checks below show.
  EXPECT_NE(text.find("plays no cue \"Car_Engine\""), std::string::npos) << text;
  const NxVehicleMotor* motor = car->getVehicle()->getMotor();
  // The values are those of the update before the last step.
  EXPECT_GT(car->getCueValue(0), 0.0f);
  // The first value is the place of the motor's speed between its lowest and highest rpm, as a
  // fraction. One step lies between the value and the rpm read here, hence the wide tolerance.
  EXPECT_LT(std::abs(car->getCueValue(0) -
                     (motor->getRpm() - motor->getMinRpm()) / (motor->getMaxRpm() - motor->getMinRpm())),
            0.1f);
  EXPECT_EQ(car->getCueValue(1), 0.0f) << "analog steering never lags";
  // Digital steering lags behind the input while it moves.
  CarCommand digital = testsupport::analogCommand(1.0f, 0.0f);
  digital.analogSteering = false;
  // No physics step follows this command, so the wheels have not yet moved towards the full lock
  // asked for. That is the moment at which the lag is greatest.
  car->drive(digital);
  car->updateSounds();
  EXPECT_EQ(car->getCueValue(1), 1.0f);
}

// The particle system's side of the dust, as the tests see it.
class FakeEmitter : public ParticleEmitterControl {
 public:
  void attachTo(AttachPoint* p) override { point = p; }
  void setEmitting(bool on) override {
    emitting = on;
    // Counts the calls, not the changes, so that a repeated switch to the same state is noticed
    // too.
    ++switches;
  }
  void setDead(bool d) override { dead = d; }
  bool isDead() const override { return dead; }
  void setActivePartikel(const std::wstring& name) override { surface = name; }
  // Marks the release and deletes nothing. FakeDust owns the emitters, and the test still looks at
  // them after the car has given them back.
  void releaseControl() override { released = true; }
  AttachPoint* point = nullptr;
  bool emitting = false, dead = false, released = false;
  int switches = 0;
  std::wstring surface;
};

class FakeDust : public ParticleEffects {
 public:
  ParticleEmitterControl* startEmitter(const std::wstring& name) override {
    // Like a particle system without a template of that name: the car must cope with a null here.
    if (name != L"Staub") return nullptr;
    made.push_back(std::make_unique<FakeEmitter>());
    return made.back().get();
  }
  // The emitters are held by pointer because the car keeps the addresses it was given, and these
  // must not change when the vector grows.
  std::vector<std::unique_ptr<FakeEmitter>> made;
};

TEST_F(DemoCar, SlippingWheelsRaiseDustOfTheirGround) {
  FakeDust dust;
  // Installed before the car is built, because the emitters are asked for while the vehicle is
  // created.
  installCarDust(&dust);
  XMLNode& data = *objekt().getChild(L"VEHICLE_DATA");
  data.addChild(
      new XMLNode(parse(L"<STAUB_EMITTER WHEEL_NUMBER=\"1\">\"|Staub|\" \"|Nichts|\" \"|Staub|\"</STAUB_EMITTER>")));
  CarPtr car = drivingCar();
  // In the order made: 0 for wheel 2, 1 for wheel 3, and 2 and 3 for the set added here, which
  // comes after the two of the demo data.
  ASSERT_EQ(dust.made.size(), 4u) << "wheels 2 and 3 one each, wheel 1 two (no template for the second name)";
  const auto& points = car->getWheelAttachPoints();
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[2]->getName(), L"RAD_1_STAUB_EMITTER_0");
  // The number in the name is the place in the set's list. The second name gave no emitter, so the
  // points are numbered 0 and 2, and the empty place stays in the set as a null.
  EXPECT_EQ(points[3]->getName(), L"RAD_1_STAUB_EMITTER_2");
  // Three quarters of the wheel's radius below its centre: -0.75 * 0.06 = -0.045.
  EXPECT_FLOAT_EQ(points[3]->getPosition().y, -0.75f * 0.06f);
  EXPECT_FLOAT_EQ(points[3]->getPosition().z, -0.2f);
  EXPECT_EQ(dust.made[3]->point, points[3]);
  EXPECT_EQ(car->getEmitterSets()[2].emitters[1], nullptr);

  // A set already on is not switched again.
  car->switchPartGroup(true, 1);
  car->switchPartGroup(true, 1);
  EXPECT_EQ(dust.made[2]->switches, 1);
  car->switchAllPartsOff();

  // Full throttle from rest: the driven rear wheels spin and raise the
  // dust of the road; the front wheels roll and stay clean.
  run(*car, 0.3f, 0.0f, 0.0f);
  EXPECT_EQ(dust.made[0]->surface, L"STRASSE_MAT") << "the particles of the road's material";
  CaptureStdout();
  run(*car, 0.3f, 0.0f, 1.0f);
  GetCapturedStdout();
  EXPECT_TRUE(dust.made[0]->emitting);
  EXPECT_TRUE(dust.made[1]->emitting);
  EXPECT_FALSE(dust.made[2]->emitting);
  EXPECT_GT(car->getSkid(), 0.3f);
  const float skid = car->getSkid();
  // The `false` says that no new physics pose is there. The slip must then stay as it was, since
  // nothing has been measured anew.
  car->update(camera, false);
  EXPECT_EQ(car->getSkid(), skid) << "an update without the physics' pose changes nothing";
  car->releasePhysX();
  for (const auto& e : dust.made) {
    EXPECT_TRUE(e->dead);
    EXPECT_TRUE(e->released) << "the car gives back the control it was handed";
  }
  // The pointer handed in belongs to this test's local object, so it is taken back before that
  // object goes.
  installCarDust(nullptr);
}

// An animated figure as the animated mesh kind will be: records its blends.
class FakeDriver : public MeshObjekt, public CarDriverFigure {
 public:
  // Being a mesh and a driver figure at once, it can sit among the car's parts and also be asked
  // for its animations.
  FakeDriver(const XMLNode& node, ObjektManager* manager) : MeshObjekt(node, manager) {}
  BaseObjekt* clone() const override { return new FakeDriver(*this); }
  bool blendToAnimation(const std::wstring& name, const double& blendTime, int transition,
                        const bool& restart) override {
    // The names are kept in the order of the calls, so a test can see a blend that was repeated as
    // well as one that was left out.
    blends.push_back(name);
    EXPECT_EQ(blendTime, 0.5);
    EXPECT_EQ(transition, 0);
    EXPECT_TRUE(restart);
    return true;
  }
  ID3DXAnimationController* getAnimationController() const override { return nullptr; }
  std::vector<std::wstring> blends;

 protected:
  // A figure's box as a mesh would give it.
  void calcBoundingBox() override {
    // No mesh is loaded in the tests, so a fixed box stands in for the one a mesh would give.
    setBoundsFromMesh(BoundingBox(D3DXVECTOR3(-0.1f, 0.0f, -0.1f), D3DXVECTOR3(0.1f, 0.3f, 0.1f)));
  }
};

BaseObjekt* makeFakeDriver(const XMLNode& node, ObjektManager* manager) { return new FakeDriver(node, manager); }

// A wheel with a box as its mesh would give it.
class BoxedWheel : public MeshObjekt {
 public:
  BoxedWheel(const XMLNode& node, ObjektManager* manager) : MeshObjekt(node, manager) {}
  BaseObjekt* clone() const override { return new BoxedWheel(*this); }

 protected:
  void calcBoundingBox() override {
    setBoundsFromMesh(BoundingBox(D3DXVECTOR3(-0.05f, -0.2f, -0.2f), D3DXVECTOR3(0.05f, 0.2f, 0.2f)));
  }
};

BaseObjekt* makeBoxedWheel(const XMLNode& node, ObjektManager* manager) { return new BoxedWheel(node, manager); }

TEST_F(DemoCar, ItsDriverSitsInItAndLeansIntoTheCurves) {
  registerObjektKind(L"ANI_MESH", &makeFakeDriver);
  XMLNode& data = *objekt().getChild(L"VEHICLE_DATA");
  XMLNode second = *data.getChild(L"DRIVER");
  second.getAttribute(L"NAME")->setValue(L"AUTO_1_FAHRER_2");
  data.addChild(new XMLNode(second));
  CarPtr car = drivingCar();
  // The kind is needed only while the car is built. It is taken back right away because the table
  // of kinds is shared, and the fixture's other tests expect a car without a driver.
  unregisterObjektKind(L"ANI_MESH");
  ASSERT_EQ(car->getDrivers().size(), 2u);
  car->setRaceLink(3);
  auto* shown = dynamic_cast<FakeDriver*>(car->getShownDriver());
  // With two drivers, a race link of 3 shows the second one.
  ASSERT_EQ(shown, car->getDrivers()[1]);

  run(*car, 0.3f, 0.0f, 0.0f);
  // The driver rides at its place in the car.
  const D3DXVECTOR3 seat = shown->getWorldPosition() - car->getWorldPosition();
  // The offset can be compared in world axes because the car still stands as it was placed, not
  // turned.
  EXPECT_NEAR(seat.x, -0.05f, 1e-3f);
  EXPECT_NEAR(seat.y, 0.05f, 1e-3f);

  car->drive(testsupport::analogCommand(0.5f, 0.0f));
  EXPECT_TRUE(shown->blends.empty()) << "too slow to lean";
  CaptureStdout();
  run(*car, 1.0f, 0.0f, 1.0f);
  GetCapturedStdout();
  ASSERT_GT(car->getVehicle()->getLocalVelocity().x, 1.0f);
  car->drive(testsupport::analogCommand(0.5f, 0.0f));
  car->drive(testsupport::analogCommand(0.5f, 0.0f));
  car->drive(testsupport::analogCommand(0.0f, 0.0f));
  car->drive(testsupport::analogCommand(-0.5f, 0.0f));
  // Of the four commands three cause a blend. The second 0.5 repeats the lean already shown and
  // must not start it again; 0 brings the figure back upright and -0.5 leans it to the other side.
  EXPECT_EQ(shown->blends, (std::vector<std::wstring>{L"links", L"normal", L"rechts"}));
  EXPECT_TRUE(car->getSteerRight());
  EXPECT_TRUE(static_cast<FakeDriver*>(car->getDrivers()[0])->blends.empty()) << "only the shown driver";
}

// Reads a car's world box each time it moves, as the scene graph does.
struct CarBoxRecorder : sigslot::has_slots<sigslot::single_threaded> {
  void onMoved(BaseObjekt& object) {
    const BoundingBox box = object.getBoundingBox();
    // Six numbers per move: the three of the lower corner, then the three of the upper one. The
    // tests below count on this order.
    values.insert(values.end(), {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z});
  }
  std::vector<float> values;
};

// The car keeps its wheels' and driver's boxes while none of them reports a
// change; a car whose parts report elsewhere reads them every time. Both
// have the same box, move after move, bit for bit, while the wheels roll and
// steer and the body moves under them.
TEST_F(DemoCar, ItsBoxTakesItsPartsAsTheyAreWhetherTheyReportToItOrNot) {
  auto drive = [&](bool partsReportElsewhere) {
    // Each run gets a scene of its own, so both start from the same state and differ in nothing
    // but where the parts report.
    engine->releaseScenes();
    makeScene();
    registerObjektKind(L"ANI_MESH", &makeFakeDriver);
    // The boxed wheel takes the place of the plain mesh just for this build; further down the
    // normal kind is registered again for the tests to come.
    registerObjektKind(L"MESH", &makeBoxedWheel);
    CarPtr car = drivingCar();
    unregisterObjektKind(L"ANI_MESH");
    MeshObjekt::registerKind();
    EXPECT_EQ(car->getSubObjects().size(), 4u);
    EXPECT_NE(car->getShownDriver(), nullptr);
    if (partsReportElsewhere) {
      // With this link the car does not hear of its parts' changes and so may not rely on boxes it
      // kept. This run gives the values the other one has to match.
      const auto elsewhere = std::make_shared<BoundsLink>();
      for (MeshObjekt* sub : car->getSubObjects()) sub->setBoundsLink(elsewhere);
      for (BaseObjekt* driver : car->getDrivers()) driver->setBoundsLink(elsewhere);
    }
    CarBoxRecorder recorder;
    car->transformChanged.connect(&recorder, &CarBoxRecorder::onMoved);
    CaptureStdout();
    run(*car, 0.5f, 0.0f, 1.0f);
    run(*car, 0.5f, 0.6f, 1.0f);
    run(*car, 0.3f, -0.6f, -1.0f, true);
    GetCapturedStdout();
    car->transformChanged.disconnect(&recorder);
    return recorder.values;
  };
  const std::vector<float> kept = drive(false), read = drive(true);
  ASSERT_GT(kept.size(), 6u * 60u) << "it moved every update";
  // The first and the last box differ, so the comparison below is not one of two cars that stood
  // still.
  EXPECT_NE(std::vector<float>(kept.begin(), kept.begin() + 6), std::vector<float>(kept.end() - 6, kept.end()));
  EXPECT_EQ(kept, read);

  // A wheel handed to another listener after the car kept its box is read
  // again: moved by hand, it is in the car's next box.
  registerObjektKind(L"MESH", &makeBoxedWheel);
  CarPtr car = drivingCar();
  MeshObjekt::registerKind();
  CarBoxRecorder recorder;
  car->transformChanged.connect(&recorder, &CarBoxRecorder::onMoved);
  CaptureStdout();
  run(*car, 0.2f, 0.0f, 1.0f);
  MeshObjekt* wheel = car->getSubObjects().at(0);
  wheel->setBoundsLink(std::make_shared<BoundsLink>());
  // 50 units are far more than the car can drive in the one step that follows, so the wheel's edge
  // cannot get into the car's box by the car's own movement.
  wheel->setPosition(wheel->getPosition() + D3DXVECTOR3(50.0f, 0.0f, 0.0f));
  const float far = wheel->getBoundingBox().max.x;
  run(*car, kDt, 0.0f, 1.0f);
  GetCapturedStdout();
  ASSERT_GE(recorder.values.size(), 6u);
  // The upper corner's x is the fourth of the last six numbers, that is, the third from the end.
  EXPECT_GE(recorder.values[recorder.values.size() - 3], far);
  car->transformChanged.disconnect(&recorder);
}

TEST(RennwagenKIData, ReadsItsSectionAndWandersBetweenItsBounds) {
  RennwagenKIData fresh;
  RennwagenKIData::seedRandom(7);
  fresh.updateDeviations(0.1);
  EXPECT_FLOAT_EQ(fresh.lateralPhase, 0.1f);
  // A tenth of the way in time is a tenth of the way in value: the deviation moves in a straight
  // line from 0 to its target.
  EXPECT_FLOAT_EQ(fresh.lateralDeviation, fresh.lateralTarget * 0.1f) << "from 0 towards the first target";
  EXPECT_GE(fresh.lateralTarget, -1.0f);
  EXPECT_LE(fresh.lateralTarget, 1.0f);

  RennwagenKIData data(parse(
      L"<KIDATA NAME=\"SCHNELL\" WEGPUNKT_DIST=\"3\" STEUERUNGS_SPEED=\"4\">"
      L"<SEITLICHE_ABWEICHUNG CHANGESPEED=\"2\"><EXTREMA MIN=\"0.5\" MAX=\"0.5\"/></SEITLICHE_ABWEICHUNG>"
      L"<GASPEDAL_ABWEICHUNG CHANGESPEED=\"1\"><EXTREMA MIN=\"0.6\" MAX=\"1\"/></GASPEDAL_ABWEICHUNG>"
      L"<ZURUECK_SETZEN_SPEED MAX_SPEED=\"0.5\" TIME=\"3\"/><ZURUECK_SETZEN_OFFSTREET MIN_TIME=\"1\" MAX_TIME=\"5\"/>"
      L"<DIST_TO_PLAYER VORSPRUNG=\"50\" RUECKSPRUNG=\"-50\" VORSPRUNG_SPEED_MULTI=\"0.8\" "
      L"RUECKSPRUNG_SPEED_MULTI=\"1.2\"/></KIDATA>"));
  EXPECT_EQ(data.getName(), L"SCHNELL");
  EXPECT_EQ(data.waypointDistance, 3.0f);
  EXPECT_EQ(data.slowTimer, 3.0f);
  EXPECT_EQ(data.offStreetMaxTime, 5.0f);
  // Change time 2 at steps of 0.5: a new target every fourth update; equal
  // bounds settle after the first leg.
  float targets = 0;
  // Eight updates of 0.5 are four seconds, two whole legs of two seconds. Both bounds are 0.5, so
  // each target is 0.5 and the deviation stays there after the first leg.
  for (int i = 0; i < 8; ++i) {
    const float before = data.lateralTarget;
    data.updateDeviations(0.5);
    if (data.lateralTarget != before || i == 0) ++targets;
  }
  EXPECT_FLOAT_EQ(data.lateralDeviation, 0.5f);
  EXPECT_GE(data.throttle, 0.6f * 0.5f);

  RennwagenData race(nullptr, &data, nullptr, nullptr);
  // The race has driver data of its own, apart from the section it was made from. With its
  // throttle at 1, getThrottle gives the bare factor for the distance.
  race.kiData.throttle = 1.0f;
  struct Case {
    // A lead of 25 is half of 50, so the factor is halfway from 1 to 0.8, which is 0.9. Falling
    // back by 25 gives 1.1 in the same way. Beyond 50 on either side it stays at 0.8 or 1.2.
    float distance, factor;
  } cases[] = {{0, 1}, {25, 0.9f}, {100, 0.8f}, {-25, 1.1f}, {-100, 1.2f}};
  for (const Case& c : cases) {
    race.distanceToPlayer = c.distance;
    EXPECT_FLOAT_EQ(race.getThrottle(), c.factor) << c.distance;
  }
  race.kiData.slowTimer = 1.0f;
  // Exactly the least time off the street is enough to allow a reset, and further down exactly the
  // longest time forces one. Both bounds belong to their range.
  race.kiData.offStreetTime = 1.0f;
  EXPECT_TRUE(race.canReset());
  EXPECT_FALSE(race.mustReset());
  race.kiData.offStreetTime = 5.0f;
  EXPECT_TRUE(race.mustReset());
  race.finished = true;
  EXPECT_FALSE(race.canReset());
  EXPECT_FALSE(race.mustReset());
  EXPECT_FALSE(race.resetToStreet(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), true)) << "no car, no street";
}

// The street's part, as a stand-in: progress and target point from the
// nearest point of the spline, laps when the progress wraps.
struct SplineFollower {
  void update(RennwagenData& race, const Spline& spline, CarObjekt& car) {
    float along = 0.0f, from = 0.0f;
    spline.getNearestDistance(car.getWorldPosition(), along, from, 0.25f);
    // A lap is a jump from the last quarter of the spline to the first. On a length of 54, from 53
    // to 1 counts; moving back over the line does not. The old progress is needed for this, so it
    // is replaced only afterwards.
    if (along < spline.getLength() * 0.25f && race.progress > spline.getLength() * 0.75f) ++laps;
    race.progress = along;
    race.streetContactDistance = along;
    worst = std::max(worst, from);
    // The target lies a fixed distance ahead of the car along the spline. Near the end of the lap
    // that distance runs past the spline's length, which works because the spline is a loop.
    const SplinePoint ahead = spline.getPointAtParam(spline.getParamAtDistance(along + race.kiData.waypointDistance));
    race.targetPoint = ahead.position;
    race.streetHalfWidth = 0.5f;
    race.lateralDirection = ahead.binorm;
  }
  int laps = 0;
  float worst = 0.0f;
};

Spline ovalSpline() {
  std::wstring points;
  // Twelve points, 30 degrees apart, on an ellipse 20 units long and 14 wide. The first is not
  // repeated at the end, as the loop closes the line.
  for (int i = 0; i < 12; ++i) {
    const double a = 6.283185307 * i / 12;
    points += L"<CONTROLPOINT><POSITION X=\"" + std::to_wstring(10 * std::cos(a)) + L"\" Y=\"0\" Z=\"" +
              std::to_wstring(7 * std::sin(a)) + L"\"/></CONTROLPOINT>";
  }
  return Spline(
      parse(L"<SPLINE NAME=\"Oval\" LOOP=\"1\"><DEFAULT><INTERPOL_TYPE TYPE=\"CATMULL\">\"|POS|\" "
            L"\"|USERDATA|\"</INTERPOL_TYPE><INTERPOL_TYPE TYPE=\"LINEAR\">\"|DIR|\" \"|NORM|\" "
            L"\"|BINORM|\"</INTERPOL_TYPE></DEFAULT>" +
            points + L"</SPLINE>"));
}

// Two computer cars on the oval, started half a lap apart.
struct OvalRace {
  OvalRace(CarPtr firstCar, const Spline& oval)
      : first(std::move(firstCar)),
        spline(oval),
        driver(parse(L"<KIDATA NAME=\"DEMO\" WEGPUNKT_DIST=\"2.5\" STEUERUNGS_SPEED=\"4\">"
                     L"<SEITLICHE_ABWEICHUNG CHANGESPEED=\"2\"><EXTREMA MIN=\"-0.5\" MAX=\"0.5\"/>"
                     L"</SEITLICHE_ABWEICHUNG><GASPEDAL_ABWEICHUNG CHANGESPEED=\"1\"><EXTREMA MIN=\"0.7\" "
                     L"MAX=\"1\"/></GASPEDAL_ABWEICHUNG></KIDATA>")) {
    CaptureStdout();
    // The second car is a clone of the first and brings its own vehicle, which it announces on
    // stdout; hence the capture around it.
    second.reset(static_cast<CarObjekt*>(first->clone()));
    GetCapturedStdout();
    cars[0] = first.get(), cars[1] = second.get();
    for (int k = 0; k < 2; ++k) {
      races.emplace_back(std::make_unique<RennwagenData>(cars[k], &driver, nullptr, &spline));
      cars[k]->setRennwagenData(races[k].get());
      // The reset puts a car at this distance along the street, so it has to be set first: 0 for
      // the first car and half the length for the second.
      races[k]->streetContactDistance = spline.getLength() * 0.5f * k;
      // The call stands left of the &&, so the second car is placed even when the first could not
      // be.
      placed = races[k]->resetToStreet(D3DXVECTOR3(0, 0.15f, 0), D3DXVECTOR3(0, 0, 0), true) && placed;
    }
  }
  ~OvalRace() {
    // The race data are destroyed before the cars, being declared after them. Without this the
    // cars would hold pointers to race data that is gone.
    for (CarObjekt* car : cars) car->setRennwagenData(nullptr);
  }
  void drive(NxScene& nx, Camera& camera, float seconds) {
    CaptureStdout();
    CarObjekt::setFrameStep(kDt);
    for (int i = 0; i < int(std::lround(seconds / kDt)); ++i) {
      // Both cars are updated and steered before the one physics step they share. The order within
      // a car matters too: the follower needs the new position, and the computer driver needs the
      // target the follower has just set.
      for (int k = 0; k < 2; ++k) {
        cars[k]->update(camera, true);
        followers[k].update(*races[k], spline, *cars[k]);
        cars[k]->updateAI(kDt, false, D3DXVECTOR3(0, 0.15f, 0), D3DXVECTOR3(0, 0, 0));
        testsupport::driveByAI(*cars[k]);
      }
      VehicleRegistry::updateAll(kDt);
      nx.simulate(kDt);
      nx.fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    GetCapturedStdout();
  }

  CarPtr first, second;
  const Spline& spline;
  RennwagenKIData driver;
  CarObjekt* cars[2];
  std::vector<std::unique_ptr<RennwagenData>> races;
  SplineFollower followers[2];
  bool placed = true;
};

TEST_F(DemoCar, ComputerDriversFollowTheSplineRoundTheTrack) {
  const Spline spline = ovalSpline();
  ASSERT_GT(spline.getLength(), 50.0f);
  // The drivers' deviations are random. The fixed seed makes this the same race at each run of the
  // test.
  RennwagenKIData::seedRandom(3);
  OvalRace race(drivingCar(), spline);
  ASSERT_TRUE(race.placed);
  const NxVec3 dir = race.first->getVehicle()->getGlobalPose().M.getColumn(0);
  const SplinePoint start = spline.getPointAtParam(0.0f);
  // The cosine of the angle between the car and the street, seen from above. It is divided by the
  // street direction's length alone, since the car's axis already has length 1 and lies almost
  // flat.
  const float along = (dir.x * start.dir.x + dir.z * start.dir.z) / std::hypot(start.dir.x, start.dir.z);
  EXPECT_NEAR(along, 1.0f, 0.02f) << "placed along the street";

  race.drive(nx(), camera, 25.0f);
  for (int k = 0; k < 2; ++k) {
    EXPECT_GE(race.followers[k].laps, 2) << "car " << k;
    EXPECT_LT(race.followers[k].worst, 1.5f) << "car " << k << " stays near the line";
  }

  // A finished car rolls out with -0.25.
  race.races[0]->finished = true;
  testsupport::driveByAI(*race.first);
  EXPECT_EQ(race.first->getVehicle()->getBrakePedal(), 0.25f);
}

TEST_F(DemoCar, TheSameRaceDrivesTheSameTwice) {
  const Spline spline = ovalSpline();
  auto once = [&] {
    engine->releaseScenes();
    makeScene();
    // Seeded again inside the run, or the second race would carry on with the random numbers where
    // the first left off.
    RennwagenKIData::seedRandom(11);
    OvalRace race(drivingCar(), spline);
    race.drive(nx(), camera, 8.0f);
    std::vector<float> result;
    for (CarObjekt* car : race.cars) {
      const NxMat34 pose = car->getVehicle()->getGlobalPose();
      result.insert(result.end(), {pose.t.x, pose.t.y, pose.t.z, pose.M.m[0][0], race.races[0]->progress});
    }
    return result;
  };
  const std::vector<float> first = once(), second = once();
  // Two cars that did not move would also give equal results, so this makes sure that there was a
  // race to compare.
  EXPECT_GT(std::abs(first[0]) + std::abs(first[2]), 1.0f) << "they went somewhere";
  // Exact equality of floats on purpose: the smallest difference in order or state would grow over
  // eight seconds of driving.
  EXPECT_EQ(first, second);
}

TEST_F(DemoCar, PlaysItsCuesAtItsPlaceAndFeedsTheirVariables) {
  // A sound system on the silent output with a looping cue "Loop" that has
  // the cue variable "RPM" (named "CarRPM" here).
  testsupport::TempDir banks;
  soundtest::writeBanks(banks);
  SoundInitParams params;
  params.m_runtime_params.lookAheadTime = 250;
  SoundInterface& sound = *SoundInterface::getInstance();
  // Shuts the sound system down even when an ASSERT leaves the test early. It is declared before
  // the car, so the car, destroyed first, can still stop its cues.
  struct Shutdown {
    ~Shutdown() { SoundInterface::getInstance()->shutdown(); }
  } shutdown;
  ASSERT_TRUE(sound.init(params));
  sound.loadSoundConfig(
      parse(L"<SOUND_CONFIG DEFAULT_SOUNDBANK=\"Bank\"><WAVE_BANK NAME=\"Waves\"><FILE FILENAME=\"" + banks.winPath() +
            L"waves.twb\"/></WAVE_BANK><SOUND_BANK NAME=\"Bank\"><FILE FILENAME=\"" + banks.winPath() +
            L"bank.tsb\"/></SOUND_BANK><CUE_VARIABLE NAME=\"CarRPM\" VAR_NAME=\"RPM\"/>"
            L"</SOUND_CONFIG>"));
  ASSERT_NE(sound.getDefaultSoundbank(), nullptr);
  XMLNode& sounds = *objekt().getChild(L"VEHICLE_DATA")->getChild(L"SOUND_PARAMS");
  sounds.getAttribute(L"MOTOR_SOUND")->setValue(L"Loop");
  sounds.getAttribute(L"SCHLITTERN_SOUND")->setValue(L"");
  CarPtr car = drivingCar();
  car->startAmbientSounds();
  Playing3DSoundCue* motor = car->getCue(0);
  ASSERT_NE(motor, nullptr);
  EXPECT_FALSE(motor->isStopped());
  LogCapture log;
  CaptureStdout();
  run(*car, 1.0f, 0.0f, 1.0f);
  GetCapturedStdout();
  EXPECT_EQ(log.finish().find("plays no cue"), std::string::npos);
  // The sounds take the car's place as the update begins (before it follows
  // its body).
  car->updateSounds();
  CueSoundVariable* rpm = sound.findCueVariable(L"CarRPM");
  ASSERT_NE(rpm, nullptr);
  EXPECT_GT(car->getCueValue(0), 0.0f);
  EXPECT_EQ(rpm->getValue(), car->getCueValue(0)) << "the variable received the motor's rpm fraction";
  float held = -1.0f;
  // Asks the cue itself and not the variable object, so the value is known to have reached the
  // sound that is playing.
  ASSERT_EQ(motor->m_cue->GetVariable(rpm->indexIn(motor->m_cue), &held), S_OK);
  EXPECT_EQ(held, car->getCueValue(0)) << "and so did the cue, update after update";
  EXPECT_EQ(motor->m_emitter.Position.x, car->getWorldPosition().x) << "the cue goes with the car";
  EXPECT_EQ(motor->m_emitter.Position.z, car->getWorldPosition().z);
  EXPECT_GT(motor->m_emitter.Velocity.x, 1.0f);
  car.reset();
  // The cue is still asked after the car is gone. It belongs to the sound system, and the car has
  // merely stopped it.
  EXPECT_TRUE(motor->isStopped()) << "the car's sounds end with it";
}

}  // namespace
