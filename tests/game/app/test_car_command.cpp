// One car command for every driver: the player's inputs, the computer
// driver and a peer's car control packet each give a Trov::CarCommand, and
// the car drives by it the same way whichever source gave it. The demo car
// on a flat road of the demo's physics scene, with a stand-in driver figure
// that records its steering looks.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/input/Input.h"
#include "engine/net/PaketDecoder.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarCommand.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/CarParts.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/CarCommandPackets.h"
#include "game/app/race/PlayerCarCommand.h"
#include "game/net/GamePakets.h"
#include "tests/support/CarTestKit.h"
#include "tests/support/PhysicsStep.h"
#include "tests/support/RoadPlane.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testsupport::kDt;
using testsupport::parse;

const std::filesystem::path kData = std::filesystem::path(TOLVO_SOURCE_DIR) / "data" / "data";

// The driver figure as the animated mesh kind will be: records its blends.
class RecordingDriver : public MeshObjekt, public CarDriverFigure {
 public:
  RecordingDriver(const XMLNode& node, ObjektManager* manager) : MeshObjekt(node, manager) {}
  BaseObjekt* clone() const override { return new RecordingDriver(*this); }
  bool blendToAnimation(const std::wstring& name, const double&, int, const bool&) override {
    blends.push_back(name);
    return true;
  }
  ID3DXAnimationController* getAnimationController() const override { return nullptr; }
  std::vector<std::wstring> blends;
};

BaseObjekt* makeRecordingDriver(const XMLNode& node, ObjektManager* manager) {
  return new RecordingDriver(node, manager);
}

using testsupport::CarPtr;
using testsupport::StillCamera;

// What a car ends in: pose, velocities, gear, steering wheel, pedals and the
// driver's steering look.
struct CarState {
  std::vector<float> numbers;
  int gear = 0;
  bool steerLeft = false, steerRight = false;
  std::vector<std::wstring> blends;
  bool operator==(const CarState& other) const {
    return numbers == other.numbers && gear == other.gear && steerLeft == other.steerLeft &&
           steerRight == other.steerRight && blends == other.blends;
  }
};

void PrintTo(const CarState& state, std::ostream* out) {
  *out << "gear " << state.gear << " left " << state.steerLeft << " right " << state.steerRight << " blends "
       << state.blends.size() << " numbers";
  for (float n : state.numbers) *out << ' ' << n;
}

// The player's inputs for one command, as keys (digital) or a controller's
// axes (analog) give them.
struct PlayerInputs {
  InputValue left, right, throttle, brake, handbrake, boost;

  explicit PlayerInputs(const CarCommand& command) {
    hold(command.steering >= 0.0f ? left : right, std::fabs(command.steering), command.analogSteering);
    hold(command.throttle >= 0.0f ? throttle : brake, std::fabs(command.throttle), command.analogThrottle);
    if (command.handbrake) hold(handbrake, 1.0, false);
    if (command.boost) hold(boost, 1.0, false);
  }
  PlayerCarCommand::Inputs inputs() const {
    PlayerCarCommand::Inputs in;
    in.left = &left, in.right = &right, in.throttle = &throttle, in.brake = &brake;
    in.handbrake = &handbrake, in.boost = &boost;
    return in;
  }

 private:
  static void hold(InputValue& value, double amount, bool analog) {
    value.sources = 1;
    value.value = amount;
    value.analog = analog;
  }
};

class CarCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(registerGamePakets()); }

  void SetUp() override {
    MeshObjekt::registerKind();
    CarObjekt::registerKind();
    registerObjektKind(L"ANI_MESH", &makeRecordingDriver);
    carNode = parse(testsupport::readFileText(kData / "objekte" / "demo_auto.cfg"));
    std::filesystem::create_directories(tuning);
    for (const auto& entry : std::filesystem::directory_iterator(kData / "tuning"))
      std::filesystem::copy_file(entry.path(), std::filesystem::path(tuning) / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    XMLNode* data = carNode.getChild(L"OBJEKT")->getChild(L"VEHICLE_DATA");
    const std::wstring folder(tuning.begin(), tuning.end());
    for (const wchar_t* key : {L"WHEEL_MATERIAL_FOLDER", L"MOTOR_DESC_FOLDER", L"GEAR_DESC_FOLDER"})
      data->getAttribute(key)->setValue(folder);
  }
  void TearDown() override {
    engine->releaseScenes();
    unregisterObjektKind(L"ANI_MESH");
    std::filesystem::remove_all(tuning);
  }

  // A fresh physics scene with a flat road and the demo car on it, so that
  // every run starts from the same world.
  CarPtr carOnFreshRoad() {
    engine = PhysXEngine::getInstance();
    engine->releaseScenes();
    engine->loadScenes(parse(testsupport::readFileText(kData / "physik" / "demo_physx.cfg")));
    EXPECT_NE(engine->getActiveScene(), nullptr);
    EXPECT_NE(testsupport::addRoadPlane(*engine->getActiveScene()), nullptr);
    auto* car = dynamic_cast<CarObjekt*>(createObjekt(*carNode.getChild(L"OBJEKT"), nullptr));
    EXPECT_NE(car, nullptr);
    CaptureStdout();
    EXPECT_NE(car->createVehicle(nullptr), nullptr);
    GetCapturedStdout();
    return CarPtr(car);
  }

  NxScene& nx() { return *engine->getActiveScene()->getNxScene(); }

  // One tick of the world: the car follows its body, its driver gives it
  // the tick's command, the vehicles tick and the physics steps.
  void runTicks(CarObjekt& car, int ticks, const std::function<void(int)>& driver) {
    CarObjekt::setFrameStep(kDt);
    CaptureStdout();  // gear changes are printed
    for (int i = 0; i < ticks; ++i) {
      car.update(camera, true);
      driver(i);
      VehicleRegistry::updateAll(kDt);
      nx().simulate(kDt);
      nx().fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    GetCapturedStdout();
  }

  static CarState stateOf(const CarObjekt& car) {
    CarState state;
    const NxVehicle& vehicle = *car.getVehicle();
    const NxMat34 pose = vehicle.getGlobalPose();
    const NxVec3 linear = vehicle.getActor()->getLinearVelocity();
    const NxVec3 angular = vehicle.getActor()->getAngularVelocity();
    state.numbers = {pose.t.x,
                     pose.t.y,
                     pose.t.z,
                     pose.M.m[0][0],
                     pose.M.m[0][2],
                     pose.M.m[1][1],
                     linear.x,
                     linear.y,
                     linear.z,
                     angular.x,
                     angular.y,
                     angular.z,
                     vehicle.getSteeringState(),
                     vehicle.getAcceleratePedal(),
                     vehicle.getBrakePedal(),
                     vehicle.getHandbrake() ? 1.0f : 0.0f,
                     car.getSteeringInput()};
    state.gear = vehicle.getGear();
    state.steerLeft = car.getSteerLeft();
    state.steerRight = car.getSteerRight();
    if (auto* driver = dynamic_cast<const RecordingDriver*>(car.getShownDriver())) state.blends = driver->blends;
    return state;
  }

  // The three ways a command reaches a car, as the game takes them.
  // The player's: the inputs held read into a command, the gear step
  // requested added to it as the race's drive does, which the car drives by.
  static void asThePlayer(PlayerCarCommand& player, CarObjekt& car, const CarCommand& command) {
    if (command.gearStep != 0) player.requestGear(command.gearStep);
    const PlayerInputs held(command);
    CarCommand taken = player.take(held.inputs(), false, command.reverseMode);
    player.handOverSteps(taken);
    car.drive(taken);
  }
  // A peer's: the player's command in a packet over the wire (the gear
  // steps its car took, the one of this tick with them), stored on the other
  // side as the remote car's command, which the car drives by.
  static void asAPeer(PlayerCarCommand& owner, lan::RemoteCarCommand& remote, CarObjekt& car,
                      const CarCommand& command) {
    if (command.gearStep != 0) owner.requestGear(command.gearStep);
    CarCommand taken = command.held();
    owner.handOverSteps(taken);
    PlayerCarCommand::PeerSteps steps;
    owner.take(PlayerCarCommand::Inputs(), false, command.reverseMode, &steps);
    const std::vector<std::uint8_t> bytes = lan::carControlOf(command, steps, car.getName(), 0.0).encode();
    std::unique_ptr<BaseDatenpaket> received(decodePaket(bytes.data(), bytes.size()));
    auto* control = dynamic_cast<CarSteuerDatenpaket*>(received.get());
    ASSERT_NE(control, nullptr);
    remote.store(*control);
    car.drive(remote.take());
  }

  PhysXEngine* engine = nullptr;
  XMLNode carNode;
  const std::string tuning = "car_command_tuning_" + std::to_string(getpid());
  StillCamera camera;
};

// The computer driver steers at a point beside the road; the commands it
// gave, given again as the player's inputs and through a peer's packet,
// drive two more cars the same way, bit for bit, the driver leaning alike.
TEST_F(CarCommandTest, TheComputersCommandsDriveTheSameAsThePlayersAndAPeers) {
  constexpr int kTicks = 240;
  RennwagenKIData ki;
  std::vector<CarCommand> given;
  CarState byComputer;
  {
    CarPtr car = carOnFreshRoad();
    RennwagenData race(car.get(), &ki, nullptr, nullptr);
    race.kiData.throttle = 0.8f;
    race.kiData.steeringSpeed = 1.0f;
    race.targetPoint = car->getWorldPosition() + D3DXVECTOR3(15.0f, 0.0f, 8.0f);
    car->setRennwagenData(&race);
    runTicks(*car, kTicks, [&](int) {
      CarCommand command;
      ASSERT_TRUE(car->aiCommand(command));
      given.push_back(command);
      testsupport::driveByAI(*car);
    });
    car->setRennwagenData(nullptr);
    byComputer = stateOf(*car);
  }
  ASSERT_EQ(given.size(), static_cast<std::size_t>(kTicks));
  bool left = false, right = false;
  for (const CarCommand& c : given) left = left || c.steering > 0.1f, right = right || c.steering < -0.1f;
  EXPECT_TRUE(left || right) << "the computer steered";
  EXPECT_FALSE(byComputer.blends.empty()) << "its driver leant into the curve";
  {
    CarPtr car = carOnFreshRoad();
    CarCommand none;
    EXPECT_FALSE(car->aiCommand(none)) << "no race state, no computer driver";
  }

  CarState byPlayer, byPeer;
  {
    CarPtr car = carOnFreshRoad();
    PlayerCarCommand player;
    runTicks(*car, kTicks, [&](int i) { asThePlayer(player, *car, given[static_cast<std::size_t>(i)]); });
    byPlayer = stateOf(*car);
  }
  {
    CarPtr car = carOnFreshRoad();
    PlayerCarCommand owner;
    lan::RemoteCarCommand remote;
    runTicks(*car, kTicks, [&](int i) { asAPeer(owner, remote, *car, given[static_cast<std::size_t>(i)]); });
    byPeer = stateOf(*car);
  }
  EXPECT_GT(std::hypot(byComputer.numbers[0], byComputer.numbers[2]), 1.0f) << "it went somewhere";
  EXPECT_EQ(byPlayer, byComputer);
  EXPECT_EQ(byPeer, byComputer);
}

// Keys: digital steering and throttle, the hand brake, gear steps up and
// down and the boost flag. The player's inputs and a peer's packet give the
// same car as the command given straight to the car; a remote car leans
// into the curves as the local one does.
TEST_F(CarCommandTest, KeysGearStepsAndHandBrakeDriveTheSameFromThePlayerAndAPeer) {
  struct Phase {
    int ticks;
    float steering, throttle;
    bool handbrake;
    int gearStep;  // on the phase's first tick
  };
  const Phase phases[] = {{40, 0.0f, 1.0f, false, 0},  {30, 1.0f, 1.0f, false, 1},  {20, 0.0f, 1.0f, false, 0},
                          {30, -1.0f, 1.0f, false, 0}, {20, 0.0f, 0.0f, false, 0},  {20, -1.0f, -1.0f, true, -1},
                          {30, 1.0f, 0.0f, false, 0},  {20, 0.0f, -1.0f, false, -1}};
  std::vector<CarCommand> script;
  for (const Phase& p : phases) {
    for (int i = 0; i < p.ticks; ++i) {
      CarCommand c;
      c.steering = p.steering, c.throttle = p.throttle, c.handbrake = p.handbrake;
      c.analogSteering = c.analogThrottle = false;
      c.boost = p.throttle > 0.0f;
      c.gearStep = i == 0 ? p.gearStep : 0;
      script.push_back(c);
    }
  }
  const int ticks = static_cast<int>(script.size());
  auto run = [&](const std::function<void(CarObjekt&, const CarCommand&)>& give) {
    CarPtr car = carOnFreshRoad();
    runTicks(*car, ticks, [&](int i) { give(*car, script[static_cast<std::size_t>(i)]); });
    return stateOf(*car);
  };
  const CarState straight = run([](CarObjekt& car, const CarCommand& c) { car.drive(c); });
  PlayerCarCommand player;
  const CarState byPlayer = run([&](CarObjekt& car, const CarCommand& c) { asThePlayer(player, car, c); });
  PlayerCarCommand owner;
  lan::RemoteCarCommand remote;
  const CarState byPeer = run([&](CarObjekt& car, const CarCommand& c) { asAPeer(owner, remote, car, c); });
  // Braked to a stop by the hand brake, the car no longer leans at the
  // last left turn.
  EXPECT_EQ(straight.blends,
            (std::vector<std::wstring>{L"links", L"normal", L"rechts", L"normal", L"rechts", L"normal"}))
      << "the driver leans with the keys";
  EXPECT_EQ(byPlayer, straight);
  EXPECT_EQ(byPeer, straight);
}

// A packet's steering and throttle that are no numbers count as none; the
// car stays where a car without controls stays, its numbers finite.
TEST_F(CarCommandTest, NonFiniteValuesInAPacketAreHarmless) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float steering, throttle;
  } cases[] = {{nan, nan}, {inf, -inf}, {-inf, nan}};
  CarSteuerDatenpaket idle;
  idle.m_gasAnalog = idle.m_lenkungAnalog = 1;
  CarState still;
  {
    CarPtr car = carOnFreshRoad();
    runTicks(*car, 60, [&](int) { car->drive(lan::carCommandOf(idle)); });
    still = stateOf(*car);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.steering << " " << c.throttle);
    CarSteuerDatenpaket broken = idle;
    broken.m_lenkung = c.steering;
    broken.m_gas = c.throttle;
    broken.m_boostValue = std::numeric_limits<double>::quiet_NaN();
    const CarCommand command = lan::carCommandOf(broken);
    EXPECT_EQ(command.steering, 0.0f);
    EXPECT_EQ(command.throttle, 0.0f);
    CarPtr car = carOnFreshRoad();
    runTicks(*car, 60, [&](int) { car->drive(command); });
    const CarState state = stateOf(*car);
    for (float n : state.numbers) EXPECT_TRUE(std::isfinite(n));
    EXPECT_EQ(state, still);
  }
}

// The boost drains the bar by the step's time while its key is held and,
// while the bar holds some, scales the throttle by the multiplier; the bar
// fills by the step's time above the boost's least speed. A car that waits
// stands with its hand brake on and uses no boost; a step of no time moves
// no bar.
TEST_F(CarCommandTest, TheBoostBarGoesByTheStepsTimeAndAWaitingCarUsesNone) {
  CarPtr car = carOnFreshRoad();
  float max = 0.0f, multiplier = 0.0f, minSpeed = 0.0f, upSpeed = 0.0f, downSpeed = 0.0f, unused = 0.0f;
  car->getBoostParams(max, multiplier, minSpeed, upSpeed, downSpeed, unused, unused);
  ASSERT_GT(multiplier, 1.0f);
  ASSERT_GT(downSpeed, upSpeed) << "a held boost empties the bar";
  CarCommand boosted = testsupport::analogCommand(0.0f, 1.0f);
  boosted.boost = true;
  const DriveStep step{kDt, false};

  car->setBoost(1.0f);
  runTicks(*car, 30, [&](int) {
    car->drive(boosted, step);
    EXPECT_FLOAT_EQ(car->getVehicle()->getAcceleratePedal(), multiplier) << "the bar still holds some";
  });
  const float drained = car->getBoost();
  EXPECT_LT(drained, 1.0f - 30 * kDt * (downSpeed - upSpeed) + 1e-4f);
  EXPECT_GE(drained, 1.0f - 30 * kDt * downSpeed - 1e-4f);

  runTicks(*car, 30, [&](int) { car->drive(boosted, {kDt, true}); });
  EXPECT_GE(car->getBoost(), drained) << "waiting, the car uses no boost (it fills while it rolls)";
  EXPECT_EQ(car->getVehicle()->getAcceleratePedal(), 0.0f);
  EXPECT_TRUE(car->getVehicle()->getHandbrake());

  const float waited = car->getBoost();
  car->drive(boosted, DriveStep());
  EXPECT_EQ(car->getBoost(), waited) << "a step of no time";

  runTicks(*car, 120, [&](int) { car->drive(boosted, step); });
  EXPECT_EQ(car->getBoost(), 0.0f) << "held on, the boost runs dry";
  EXPECT_FLOAT_EQ(car->getVehicle()->getAcceleratePedal(), 1.0f) << "and the throttle is the driver's";
  ASSERT_GT(std::fabs(car->getVehicle()->getLocalVelocity().x) * 3.6f, minSpeed);
  runTicks(*car, 30, [&](int) { car->drive(testsupport::analogCommand(0.0f, 1.0f), step); });
  EXPECT_NEAR(car->getBoost(), 30 * kDt * upSpeed, 1e-4f) << "let go at speed, the bar fills";
}

// The automatic reverse refuses the gear key down in gear 0 on the player's
// machine, and the car on every other machine, driven by the player's
// packets over the wire, takes the same gear as the player's car: each
// tick's gear of the copy is the player's car's of the tick before (a
// packet tells the steps taken until then), also when the controls screen
// switches the automatic reverse on and takes the car out of reverse. A
// copy takes every step its packets count, however they come.
TEST_F(CarCommandTest, EveryCopyOfACarTakesTheGearItsPlayersCarTook) {
  struct Event {
    int tick;
    const wchar_t* key;  // held for 8 ticks from then on; null: the automatic reverse goes on
  };
  const Event events[] = {{10, GameIds::kInputGearDown}, {30, GameIds::kInputGearDown}, {50, nullptr},
                          {70, GameIds::kInputGearDown}, {90, GameIds::kInputGearUp},   {110, GameIds::kInputGearDown},
                          {130, GameIds::kInputGearDown}};
  constexpr int kTicks = 150;
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<int> ownGears;
  {
    CarPtr car = carOnFreshRoad();
    PlayerCarCommand player;
    bool autoReverse = false;
    InputValue up, down;
    runTicks(*car, kTicks, [&](int i) {
      up = InputValue(), down = InputValue();
      for (const Event& e : events) {
        if (i < e.tick || i >= e.tick + 8) continue;
        if (e.key == nullptr) {
          // As the controls screen does: on, and out of reverse.
          if (!autoReverse && car->getVehicle()->getGear() < 0) player.requestGear(1);
          autoReverse = true;
          continue;
        }
        if (i == e.tick) player.act(e.key, car->getVehicle()->getGear(), autoReverse);
        InputValue& held = e.key == GameIds::kInputGearUp ? up : down;
        held.sources = 1, held.value = 1.0;
      }
      PlayerCarCommand::Inputs in;
      in.gearUp = &up, in.gearDown = &down;
      PlayerCarCommand::PeerSteps steps;
      CarCommand command = player.take(in, false, autoReverse, &steps);
      packets.push_back(lan::carControlOf(command, steps, car->getName(), 0.0).encode());
      player.handOverSteps(command);
      car->drive(command);
      ownGears.push_back(car->getVehicle()->getGear());
    });
  }
  std::vector<int> copyGears;
  {
    CarPtr car = carOnFreshRoad();
    lan::RemoteCarCommand remote;
    runTicks(*car, kTicks, [&](int i) {
      const std::vector<std::uint8_t>& bytes = packets[static_cast<std::size_t>(i)];
      std::unique_ptr<BaseDatenpaket> received(decodePaket(bytes.data(), bytes.size()));
      auto* control = dynamic_cast<CarSteuerDatenpaket*>(received.get());
      ASSERT_NE(control, nullptr);
      remote.store(*control);
      car->drive(remote.take());
      copyGears.push_back(car->getVehicle()->getGear());
    });
  }
  ASSERT_EQ(copyGears.size(), ownGears.size());
  EXPECT_EQ(*std::min_element(ownGears.begin(), ownGears.end()), -1) << "by hand into reverse before";
  EXPECT_EQ(ownGears[60], 0) << "out of reverse with the automatic reverse";
  EXPECT_EQ(ownGears[80], 0) << "the key down in gear 0 refused";
  for (std::size_t i = 1; i < ownGears.size(); ++i) EXPECT_EQ(copyGears[i], ownGears[i - 1]) << "tick " << i;

  // Several steps between two takes: each counts, and the copy takes them
  // one a physics step until none waits; a count that jumps shifts the copy
  // no longer than the way through the gearbox.
  struct Counts {
    std::uint8_t ups, downs;
  };
  struct Row {
    const char* what;
    Counts seen;                              // the counts the copy took before, all steps done
    std::vector<std::vector<Counts>> frames;  // each frame's packets, stored before its take
    int gear;                                 // the copy's gear from gear 1, every step taken
    int steps;                                // the takes that shift
  };
  constexpr int kMax = lan::kMaxWaitingGearSteps;
  CarPtr copyCar = carOnFreshRoad();
  NxVehicleGears& gears = *copyCar->getVehicle()->getGears();
  const int top = gears.getNbForwardGears();
  ASSERT_GE(top, 4) << "room for the rows' gears";
  const Row rows[] = {
      {"two steps in one packet", {0, 0}, {{{2, 0}}}, 3, 2},
      {"two packets in one frame", {0, 0}, {{{1, 0}, {2, 0}}}, 3, 2},
      {"two packets down in one frame", {4, 4}, {{{4, 5}, {4, 6}}}, -1, 2},
      {"steps while others wait", {0, 0}, {{{2, 0}}, {{3, 0}}}, 4, 3},
      {"up and down in one packet", {0, 0}, {{{1, 1}}}, 1, 0},
      {"two up, one down in one packet", {0, 0}, {{{2, 1}}}, 2, 1},
      {"the count goes on from 0 after 255", {255, 0}, {{{1, 0}}}, 3, 2},
      {"a hostile jump up", {0, 0}, {{{255, 0}}}, top, kMax},
      {"a hostile jump down", {7, 3}, {{{7, 2}}}, -1, kMax},
  };
  auto packetOf = [](Counts counts) {
    CarSteuerDatenpaket control;
    control.m_gangHoch = counts.ups, control.m_gangRunter = counts.downs;
    return control;
  };
  CaptureStdout();  // gear changes are printed
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    lan::RemoteCarCommand copy;
    copy.store(packetOf(row.seen));
    for (int i = 0; i <= kMax && copy.take().gearStep != 0; ++i) {
    }
    gears.setGear(1);
    int steps = 0;
    auto takeOne = [&] {
      const CarCommand command = copy.take();
      EXPECT_LE(std::abs(command.gearStep), 1) << "one step a physics step";
      copyCar->drive(command);
      steps += command.gearStep != 0;
      return command.gearStep != 0;
    };
    for (const std::vector<Counts>& frame : row.frames) {
      for (Counts counts : frame) copy.store(packetOf(counts));
      takeOne();
    }
    for (int i = 0; i <= kMax && takeOne(); ++i) {
    }
    EXPECT_EQ(gears.getGear(), row.gear);
    EXPECT_EQ(steps, row.steps);
  }
  GetCapturedStdout();
}

// A peer's packets as the command its car drives by: the held controls of
// the last packet on every step until the next, a gear step once for each
// step the peer's car took (its count goes on), however many packets come
// between; a step up and one down in one packet shift nothing; a reset once
// per press of its key; a peer gone lets the car go.
TEST(CarCommandPackets, APeersStepsActOnceEach) {
  struct Packet {
    std::uint8_t ups, downs, reset;
    float gas;
  };
  struct Case {
    std::vector<Packet> packets;  // stored before the take
    int gearStep;
    bool reset;
    float throttle;
  };
  const Case cases[] = {
      {{{1, 0, 0, 1.0f}}, 1, false, 1.0f},                     // its car took a step up
      {{}, 0, false, 1.0f},                                    // no packet: the same controls, no step
      {{{1, 0, 0, 0.5f}, {1, 0, 0, 0.25f}}, 0, false, 0.25f},  // no step more
      {{{2, 0, 0, 0.0f}}, 1, false, 0.0f},                     // the next step up
      {{{2, 1, 0, 0.0f}, {2, 1, 0, 0.5f}}, -1, false, 0.5f},   // a step between two takes still counts
      {{{3, 2, 0, 0.0f}}, 0, false, 0.0f},                     // up and down in one packet
      {{{3, 2, 1, 0.0f}}, 0, true, 0.0f},                      // reset pressed
      {{{3, 2, 1, 1.0f}}, 0, false, 1.0f},                     // reset still held
      {{{3, 2, 0, 1.0f}, {3, 2, 1, 1.0f}}, 0, true, 1.0f},     // reset pressed again
      {{{3, 3, 0, 1.0f}}, -1, false, 1.0f},                    // whatever the reset byte did
  };
  lan::RemoteCarCommand remote;
  int n = 0;
  for (const Case& c : cases) {
    for (const Packet& p : c.packets) {
      CarSteuerDatenpaket control;
      control.m_gangHoch = p.ups, control.m_gangRunter = p.downs, control.m_aufstellen = p.reset, control.m_gas = p.gas;
      remote.store(control);
    }
    const CarCommand taken = remote.take();
    EXPECT_EQ(taken.gearStep, c.gearStep) << "case " << n;
    EXPECT_EQ(taken.reset, c.reset) << "case " << n;
    EXPECT_EQ(taken.throttle, c.throttle) << "case " << n;
    ++n;
  }
  remote.letGo();
  const CarCommand gone = remote.take();
  EXPECT_EQ(gone.throttle, 0.0f);
  EXPECT_EQ(gone.gearStep, 0);
  EXPECT_FALSE(gone.reset || gone.handbrake);

  // The counts go on from 0 after 255.
  lan::RemoteCarCommand counting;
  CarSteuerDatenpaket control;
  control.m_gangHoch = 255;
  counting.store(control);
  EXPECT_EQ(counting.take().gearStep, 1);
  control.m_gangHoch = 0;
  counting.store(control);
  EXPECT_EQ(counting.take().gearStep, 1);
}

// A packet's values as a car takes them: clamped, the bytes as flags, no
// gear step of its own; the player's command makes the packet, its gear
// bytes the steps its car took, its reset byte the key held.
TEST(CarCommandPackets, APacketGivesItsCommandAndThePlayersCommandItsPacket) {
  CarSteuerDatenpaket p;
  p.m_gas = 3.0f;
  p.m_lenkung = -0.25f;
  p.m_gasAnalog = 1;
  p.m_handbremse = 1;
  p.m_boost = 1;
  p.m_aufstellen = 1;
  p.m_gangRunter = 1;
  p.m_rueckwaertsAutomatik = 1;
  const CarCommand c = lan::carCommandOf(p);
  EXPECT_EQ(c.throttle, 1.0f);
  EXPECT_EQ(c.steering, -0.25f);
  EXPECT_TRUE(c.analogThrottle);
  EXPECT_FALSE(c.analogSteering);
  EXPECT_TRUE(c.handbrake && c.boost && c.reset && c.reverseMode);
  EXPECT_EQ(c.gearStep, 0) << "the steps are the count's (RemoteCarCommand)";

  CarCommand own;
  own.steering = 0.5f, own.throttle = 0.75f;
  own.analogSteering = true, own.analogThrottle = false;
  own.boost = true, own.gearStep = 1, own.reset = true, own.reverseMode = true;
  PlayerCarCommand::PeerSteps steps;
  steps.gearUps = 7, steps.gearDowns = 4;
  const CarSteuerDatenpaket sent = lan::carControlOf(own, steps, L"AUTO", 1.5);
  EXPECT_EQ(sent.m_lenkung, 0.5f);
  EXPECT_EQ(sent.m_gas, 0.75f) << "as the player gives it: the receiver boosts it";
  EXPECT_EQ(sent.m_lenkungAnalog, 1);
  EXPECT_EQ(sent.m_gasAnalog, 0);
  EXPECT_EQ(sent.m_boost, 1);
  EXPECT_EQ(sent.m_handbremse, 0);
  EXPECT_EQ(sent.m_gangHoch, 7) << "the steps the car took, not the command's";
  EXPECT_EQ(sent.m_gangRunter, 4);
  EXPECT_EQ(sent.m_aufstellen, 0) << "the reset key is not held";
  EXPECT_EQ(sent.m_rueckwaertsAutomatik, 1);
  EXPECT_EQ(sent.m_carName.get(), L"AUTO");
  EXPECT_EQ(sent.m_boostValue, 1.5);
}

// The player's command: left minus right and gas minus brake, clamped;
// each axis keeps the analog flag of its last active input; nothing held
// while blocked; the steps are no part of a tick's command.
TEST(PlayerCarCommand, ReadsTheInputsAndHandsTheStepsOver) {
  PlayerCarCommand player;
  InputValue left, right, gas, brake, handbrake, boost;
  auto hold = [](InputValue& v, double value, bool analog) { v.sources = 1, v.value = value, v.analog = analog; };
  PlayerCarCommand::Inputs in;
  in.left = &left, in.right = &right, in.throttle = &gas, in.brake = &brake;
  in.handbrake = &handbrake, in.boost = &boost;

  CarCommand c = player.take(in, false, true);
  EXPECT_EQ(c.steering, 0.0f);
  EXPECT_FALSE(c.analogSteering || c.analogThrottle) << "digital until an axis moves";
  EXPECT_TRUE(c.reverseMode);
  EXPECT_FALSE(c.handbrake || c.boost || c.reset);

  hold(left, 0.75, true), hold(right, 1.0, false), hold(gas, 0.5, true), hold(brake, 1.0, false);
  hold(handbrake, 1.0, false), hold(boost, 1.0, false);
  c = player.take(in, false, false);
  EXPECT_EQ(c.steering, -0.25f);
  EXPECT_EQ(c.throttle, -0.5f);
  EXPECT_FALSE(c.analogSteering) << "right came last";
  EXPECT_TRUE(c.analogThrottle) << "gas came last";
  EXPECT_TRUE(c.handbrake && c.boost);

  right = InputValue(), hold(gas, 1.0, false), hold(left, 1.0, false);
  in.brake = nullptr;
  c = player.take(in, false, false);
  EXPECT_EQ(c.steering, 1.0f);
  EXPECT_EQ(c.throttle, 1.0f);

  player.requestGear(1);
  player.requestReset();
  c = player.take(in, true, false);
  EXPECT_EQ(c.gearStep, 0) << "the steps wait for the drive";
  EXPECT_FALSE(c.reset);
  EXPECT_EQ(c.steering, 0.0f);
  EXPECT_EQ(c.throttle, 0.0f);
  EXPECT_FALSE(c.handbrake || c.boost) << "blocked: nothing held";
  Trov::CarCommand drive;
  player.handOverSteps(drive);
  EXPECT_EQ(drive.gearStep, 1) << "steps asked before come through a block";
  EXPECT_TRUE(drive.reset);

  player.startLevel();
  in.left = in.right = in.throttle = in.brake = nullptr;
  c = player.take(in, false, false);
  EXPECT_FALSE(c.analogSteering || c.analogThrottle);

  InputValue up, reset;
  hold(up, 1.0, false), hold(reset, 1.0, false);
  in.gearUp = &up, in.reset = &reset;
  PlayerCarCommand::PeerSteps steps;
  player.take(in, false, false, &steps);
  EXPECT_TRUE(steps.resetHeld);
  EXPECT_EQ(steps.gearUps, 0) << "the new level counts anew: the step handed over above was the last level's";
  player.requestGear(1);
  player.take(in, false, false, &steps);
  EXPECT_EQ(steps.gearUps, 0) << "a step asked for is not yet taken";
  player.handOverSteps(drive);
  player.requestGear(-1);
  player.handOverSteps(drive);
  player.handOverSteps(drive);
  player.take(in, true, false, &steps);
  EXPECT_EQ(steps.gearUps, 1);
  EXPECT_EQ(steps.gearDowns, 1) << "each step taken once";
  EXPECT_FALSE(steps.resetHeld) << "a blocked key is not told";
}

// The car-action keys as the player's car command takes them: the last
// gear key before the drive counts (the same key twice is one step), the
// automatic reverse shifts by hand neither into nor out of reverse, a reset
// waits with the gear step; the drive takes both once; the level's release
// drops a gear step. The race's menu blocks the keys only behind another
// menu of a single-player race.
TEST(PlayerCarCommand, CarActionsWaitForTheDriveOnce) {
  struct Case {
    std::vector<const wchar_t*> keys;
    int gear;  // the car's gear when the keys go down
    bool autoReverse;
    int gearStep;
    bool reset;
  };
  const Case cases[] = {
      {{GameIds::kInputGearUp}, 1, false, 1, false},
      {{GameIds::kInputGearUp, GameIds::kInputGearUp}, 1, false, 1, false},  // twice: one step
      {{GameIds::kInputGearUp, GameIds::kInputGearDown}, 1, false, -1, false},
      {{GameIds::kInputGearDown}, 0, false, -1, false},  // by hand into reverse
      {{GameIds::kInputGearDown}, 0, true, 0, false},    // not with the automatic reverse
      {{GameIds::kInputGearDown}, 1, true, -1, false},
      {{GameIds::kInputGearUp}, -1, true, 0, false},  // nor out of it
      {{GameIds::kInputGearUp}, 0, true, 1, false},
      {{GameIds::kInputReset, GameIds::kInputGearUp}, 2, false, 1, true},
      {{GameIds::kInputThrottle, L"NOT_AN_INPUT"}, 1, false, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    PlayerCarCommand player;
    for (const wchar_t* key : c.keys) player.act(key, c.gear, c.autoReverse);
    CarCommand command = player.take(PlayerCarCommand::Inputs(), false, false);
    player.handOverSteps(command);
    EXPECT_EQ(command.gearStep, c.gearStep) << "case " << n;
    EXPECT_EQ(command.reset, c.reset) << "case " << n;
    player.handOverSteps(command);
    EXPECT_EQ(command.gearStep, 0) << "case " << n << ": handed over once";
    EXPECT_FALSE(command.reset) << "case " << n;
    ++n;
  }
  PlayerCarCommand player;
  player.act(GameIds::kInputGearUp, 1, false);
  player.act(GameIds::kInputReset, 1, false);
  player.dropGearRequest();
  CarCommand command;
  player.handOverSteps(command);
  EXPECT_EQ(command.gearStep, 0) << "the level's release drops the gear step";
  EXPECT_TRUE(command.reset) << "not the reset";

  GUIMenu raceMenu(parse(L"<GUIMENU NAME=\"INGAME_MENU\"/>"));
  EXPECT_FALSE(PlayerCarCommand::blockedBehindMenu(nullptr, false)) << "no race menu: nothing blocks";
  raceMenu.show(0.0, true);
  raceMenu.commitActive();
  GUIMenuManager::getInstance()->setActiveMenuOnly(nullptr);
  EXPECT_FALSE(PlayerCarCommand::blockedBehindMenu(&raceMenu, false)) << "the race in front";
  raceMenu.hide(0.0, true);
  raceMenu.commitActive();
  EXPECT_TRUE(PlayerCarCommand::blockedBehindMenu(&raceMenu, false)) << "a menu in front";
  EXPECT_FALSE(PlayerCarCommand::blockedBehindMenu(&raceMenu, true)) << "a LAN race goes on";
}

}  // namespace
