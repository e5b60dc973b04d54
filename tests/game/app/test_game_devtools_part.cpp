// The developer tools with the part alone: a DevTools on a fake game (no
// program entry), the screenshots read from the null device's back buffer,
// the tuned car the demo's car with its vehicle in the demo's physics
// scene. Shift with a function key flips its debug switch and says so in a
// notice (the log steps go round their six thresholds); the tuning keys and
// the held keypad change the tuned values only while their tuning mode is on
// and the debug switch is set; the tuning files are written whole, and a
// name that could leave the working folder or a file that cannot be written
// is refused with a log line; a screenshot takes the next free number; the
// overlays show the data of the tuning mode that is on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/Font.h"
#include "engine/graphics/FontStyle.h"
#include "engine/input/DeviceStates.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/physics/CarTuningFiles.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/render/RenderPass.h"
#include "game/app/dev/DevTools.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/dinput8/dinput.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDevDemoData = fs::path(TOLVO_SOURCE_DIR) / "data" / "data";

std::string devReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The working folder of the whole program: the game's log ("logs\Tolvo.log")
// stays where it was first made, so every case works in this one folder.
testsupport::TempDir& devWorkFolder() {
  static testsupport::TempDir dir;
  static const bool made = fs::create_directories(dir / "logs");
  (void)made;
  return dir;
}

// The game as the developer tools see it.
class FakeDevHost : public DevToolsHost {
 public:
  bool isDebug() const override { return debug; }
  bool toggleInstancing() override {
    instancing = !instancing;
    return instancing;
  }
  void showGameWindow() override { ++windowShown; }
  void showNotice(const std::wstring& text) override { notices.push_back(text); }
  Trov::CarObjekt* playerCar() const override { return car; }
  const Trov::KeyState* keyState() const override { return &held; }
  float realDt() const override { return dt; }
  bool isMenuLevel() const override { return false; }

  bool debug = true;
  bool instancing = false;
  int windowShown = 0;
  std::vector<std::wstring> notices;
  Trov::CarObjekt* car = nullptr;
  Trov::KeyState held;
  float dt = 0.5f;
};

class DevToolsPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    m_before = fs::current_path();
    fs::current_path(devWorkFolder().path());
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
      if (entry.path().filename() != "logs") fs::remove_all(entry.path());
    auto fake = std::make_unique<FakeDevHost>();
    host = fake.get();
    links.globals = &settings;
    links.d3d = d3d.get();
    links.gui = &gui();
    links.log = &Trov::MyLogger::getInstance();
    tools = std::make_unique<DevTools>(std::move(fake), links);
    m_logAtStart = gameLogText().size();
  }
  void TearDown() override {
    tools.reset();
    fs::current_path(m_before);
    guitest::GUITest::TearDown();
  }

  // A key pressed with left Shift held or not; true when the part took it.
  bool pressKey(unsigned char key, bool shift = false) {
    Trov::KeyState keys;
    if (shift) keys.keys[DIK_LSHIFT] = 0x80;
    return tools->onKeyPressed(keys, key);
  }
  static std::string gameLogText() {
    gameLog().flushFile();
    return devReadBytes(devWorkFolder() / "logs" / "Tolvo.log");
  }
  // The game's log lines of this case.
  std::string newLogLines() const { return gameLogText().substr(m_logAtStart); }
  static bool exists(const std::string& name) { return fs::exists(devWorkFolder() / name); }

  MyGlobals settings;
  FakeDevHost* host = nullptr;
  // The engine objects the tools work on (they keep a reference).
  EngineLinks links;
  std::unique_ptr<DevTools> tools;

 private:
  fs::path m_before;
  std::size_t m_logAtStart = 0;
};

// ---------------------------------------------------------------- debug switches

TEST_F(DevToolsPart, ShiftWithAFunctionKeyFlipsItsSwitchAndShowsTheNotice) {
  struct Switch {
    unsigned char key;
    std::function<bool()> read;
    std::wstring notice;
  };
  const std::vector<Switch> switches{
      {DIK_F1, [this] { return settings.getDrawStats(); }, L"Draw Stats = "},
      {DIK_F2, [this] { return settings.getBlockingPhysics(); }, L"Blocking PhysX = "},
      {DIK_F4, [this] { return host->instancing; }, L"Draw Instances = "},
      {DIK_F8, [] { return Trov::g_drawOctree; }, L"Draw Octtree = "},
      {DIK_F9, [] { return Trov::g_wireframe; }, L"Draw Wireframes = "},
      {DIK_F10, [] { return Trov::g_drawBoundingBoxes; }, L"Draw AABBs = "},
      {DIK_F11, [this] { return settings.getChangeWheelParams(); }, L"Change Wheel Params = "},
      {DIK_F12, [this] { return settings.getChangeCarParams(); }, L"Change Car Params = "},
  };
  // Shift with these keys switches each on, and again off.
  for (const Switch& s : switches) {
    SCOPED_TRACE(static_cast<int>(s.key));
    const bool before = s.read();
    host->notices.clear();
    EXPECT_TRUE(pressKey(s.key, true)) << "the game does nothing more with the key";
    EXPECT_NE(s.read(), before);
    EXPECT_TRUE(pressKey(s.key, true));
    EXPECT_EQ(s.read(), before);
    const std::wstring on = before ? L"0" : L"1";
    const std::wstring off = before ? L"1" : L"0";
    EXPECT_EQ(host->notices, (std::vector<std::wstring>{s.notice + on, s.notice + off}));
  }
  // Shift+F3 shows the log's console and the game's window again over it.
  host->notices.clear();
  EXPECT_TRUE(pressKey(DIK_F3, true));
  EXPECT_TRUE(settings.getShowConsole());
  EXPECT_EQ(host->windowShown, 1);
  EXPECT_TRUE(pressKey(DIK_F3, true));
  EXPECT_FALSE(settings.getShowConsole());
  EXPECT_EQ(host->notices, (std::vector<std::wstring>{L"Show Console = 1", L"Show Console = 0"}));
  // Right Shift counts as well.
  Trov::KeyState keys;
  keys.keys[DIK_RSHIFT] = 0x80;
  EXPECT_TRUE(tools->onKeyPressed(keys, DIK_F1));
  EXPECT_TRUE(settings.getDrawStats());
}

TEST_F(DevToolsPart, TheTwoTuningModesShutEachOtherOff) {
  EXPECT_TRUE(pressKey(DIK_F12, true));
  EXPECT_TRUE(settings.getChangeCarParams());
  EXPECT_TRUE(pressKey(DIK_F11, true));
  EXPECT_TRUE(settings.getChangeWheelParams() && !settings.getChangeCarParams())
      << "Shift+F11 with the car tuning on switches to the wheel tuning";
  EXPECT_TRUE(pressKey(DIK_F12, true));
  EXPECT_TRUE(settings.getChangeCarParams() && !settings.getChangeWheelParams());
}

TEST_F(DevToolsPart, TheLogStepKeysGoRoundTheirSixThresholds) {
  Trov::MyLogger& log = Trov::MyLogger::getInstance();
  const int start = static_cast<int>(settings.getErrorThresholdAtStart());
  std::vector<int> errorThresholds;
  for (int press = 0; press < 6; ++press) {
    EXPECT_TRUE(pressKey(DIK_F5, true));
    errorThresholds.push_back(log.getThreshold(Trov::LOG_BIT_ERROR));
  }
  EXPECT_EQ(errorThresholds, (std::vector<int>{0, 20, 40, 60, 80, start}));
  EXPECT_EQ(host->notices.front(), L"Console Error Priority = 0");
  EXPECT_EQ(host->notices.back(), L"Console Error Priority = " + std::to_wstring(start));
  // Shift+F6 and Shift+F7 step the warnings and the information.
  EXPECT_TRUE(pressKey(DIK_F6, true));
  EXPECT_EQ(host->notices.back(), L"Console Warning Priority = 0");
  EXPECT_TRUE(pressKey(DIK_F7, true));
  EXPECT_EQ(host->notices.back(), L"Console Info Priority = 0");
  for (int press = 1; press < 6; ++press) {
    pressKey(DIK_F6, true);
    pressKey(DIK_F7, true);
  }
  EXPECT_EQ(log.getThreshold(Trov::LOG_BIT_WARNING), static_cast<int>(settings.getWarningThresholdAtStart()));
  EXPECT_EQ(log.getThreshold(Trov::LOG_BIT_INFO), static_cast<int>(settings.getInfoThresholdAtStart()));
}

TEST_F(DevToolsPart, WithoutTheDebugSwitchOrWithoutShiftTheKeysAreThePlayers) {
  host->debug = false;
  for (unsigned char key : {DIK_F1, DIK_F5, DIK_F8, DIK_F12}) {
    EXPECT_FALSE(pressKey(key, true)) << static_cast<int>(key);
    EXPECT_FALSE(pressKey(key)) << static_cast<int>(key);
  }
  EXPECT_FALSE(settings.getDrawStats());
  EXPECT_FALSE(settings.getChangeCarParams());
  EXPECT_TRUE(host->notices.empty());
  // With it: the function keys without Shift go on to the player's keys,
  // but F8 (the street edges; none in this level) stays the developer's.
  host->debug = true;
  for (unsigned char key : {DIK_F1, DIK_F5, DIK_F7, DIK_F12}) EXPECT_FALSE(pressKey(key)) << static_cast<int>(key);
  EXPECT_TRUE(pressKey(DIK_F8));
  EXPECT_TRUE(host->notices.empty());
  // Without the settings the switches they hold do nothing.
  links.globals = nullptr;
  EXPECT_TRUE(pressKey(DIK_F1, true));
  EXPECT_TRUE(host->notices.empty());
}

// ---------------------------------------------------------------- tuning keys

TEST_F(DevToolsPart, TheTuningKeysChangeTheTunedValuesOnlyWhenTheirModeIsOn) {
  const auto state = [this] { return tools->tuningState(); };
  const tuning::TuningState start = state();
  const unsigned char keys[] = {DIK_NUMPAD6, DIK_NUMPAD3, DIK_2};
  // No tuning mode: nothing changes.
  for (unsigned char key : keys) EXPECT_FALSE(pressKey(key));
  EXPECT_EQ(state().wheelParameter, start.wheelParameter);
  EXPECT_EQ(state().selector, start.selector);
  EXPECT_EQ(state().wheelNumber, start.wheelNumber);
  EXPECT_EQ(state().motorGearIndex, start.motorGearIndex);
  EXPECT_EQ(state().gearList, start.gearList);

  // The wheel tuning: parameter, selector and wheel; not the motor list.
  settings.setChangeWheelParams(true);
  pressKey(DIK_NUMPAD6);
  EXPECT_EQ(state().wheelParameter, tuning::nextWheelParameter(start.wheelParameter, 1));
  pressKey(DIK_NUMPAD9);
  pressKey(DIK_NUMPAD9);
  EXPECT_EQ(state().wheelParameter, tuning::kStiffnessMax);
  pressKey(DIK_NUMPAD3);
  EXPECT_EQ(state().selector, tuning::nextSelector(start.selector));
  pressKey(DIK_3);
  EXPECT_EQ(state().wheelNumber, 2);
  pressKey(DIK_5);
  EXPECT_EQ(state().wheelNumber, 2) << "four wheels";
  EXPECT_EQ(state().motorGearIndex, start.motorGearIndex);
  EXPECT_EQ(state().gearList, start.gearList);

  // The car tuning: the index in the list and the list; not the wheel's.
  settings.setChangeWheelParams(false);
  settings.setChangeCarParams(true);
  pressKey(DIK_NUMPAD6);
  pressKey(DIK_NUMPAD6);
  pressKey(DIK_NUMPAD9);
  EXPECT_EQ(state().motorGearIndex, 1);
  pressKey(DIK_NUMPAD3);
  EXPECT_TRUE(state().gearList);
  EXPECT_EQ(state().motorGearIndex, 0) << "a new list starts at its first entry";
  pressKey(DIK_1);
  EXPECT_EQ(state().wheelNumber, 2);
  EXPECT_EQ(state().wheelParameter, tuning::kStiffnessMax);

  // Without the debug switch the modes' keys do nothing.
  host->debug = false;
  pressKey(DIK_NUMPAD6);
  pressKey(DIK_NUMPAD3);
  EXPECT_EQ(state().motorGearIndex, 0);
  EXPECT_TRUE(state().gearList);
}

// ---------------------------------------------------------------- screenshots

TEST_F(DevToolsPart, AScreenshotTakesTheNextFreeNumber) {
  // A picture of an earlier run is never written over.
  std::ofstream(devWorkFolder() / "Screenshot_0.png") << "an older picture";
  std::ofstream(devWorkFolder() / "Screenshot_2.png") << "another one";
  EXPECT_TRUE(tools->takeScreenshot());
  EXPECT_TRUE(tools->takeScreenshot());
  EXPECT_EQ(devReadBytes(devWorkFolder() / "Screenshot_0.png"), "an older picture");
  EXPECT_EQ(devReadBytes(devWorkFolder() / "Screenshot_2.png"), "another one");
  for (const char* name : {"Screenshot_1.png", "Screenshot_3.png"})
    EXPECT_EQ(devReadBytes(devWorkFolder() / name).rfind("\x89PNG\r\n\x1a\n", 0), 0u) << name;
  EXPECT_FALSE(exists("Screenshot_4.png"));
  EXPECT_EQ(tools->tuningState().screenshotCounter, 4u);
  EXPECT_NE(newLogLines().find("DevTools: screenshot Screenshot_3.png"), std::string::npos);

  // Without a device: logged, nothing written.
  links.d3d = nullptr;
  EXPECT_FALSE(tools->takeScreenshot());
  EXPECT_FALSE(exists("Screenshot_4.png"));
  EXPECT_NE(newLogLines().find("DevTools: no screenshot without a device"), std::string::npos);
}

// ---------------------------------------------------------------- the tuned car

struct DevCarDeleter {
  void operator()(Trov::CarObjekt* car) const { car->release(); }
};

// The demo's car with its vehicle in the demo's physics scene, its tuning
// folder a copy of the demo's below the working folder.
class DevToolsCar : public DevToolsPart {
 protected:
  void SetUp() override {
    DevToolsPart::SetUp();
    if (HasFatalFailure()) return;
    Trov::MeshObjekt::registerKind();
    Trov::CarObjekt::registerKind();
    m_physics = Trov::PhysXEngine::getInstance();
    m_physics->releaseScenes();
    m_physics->loadScenes(testsupport::parse(devWideText(kDevDemoData / "physik" / "demo_physx.cfg")));
    ASSERT_NE(m_physics->getActiveScene(), nullptr);
    fs::create_directories("car_tuning");
    for (const auto& entry : fs::directory_iterator(kDevDemoData / "tuning"))
      fs::copy_file(entry.path(), fs::path("car_tuning") / entry.path().filename());
    Trov::XMLNode carNode = testsupport::parse(devWideText(kDevDemoData / "objekte" / "demo_auto.cfg"));
    Trov::XMLNode* data = carNode.getChild(L"OBJEKT")->getChild(L"VEHICLE_DATA");
    for (const wchar_t* key : {L"WHEEL_MATERIAL_FOLDER", L"MOTOR_DESC_FOLDER", L"GEAR_DESC_FOLDER"})
      data->getAttribute(key)->setValue(L"car_tuning");
    m_car.reset(dynamic_cast<Trov::CarObjekt*>(Trov::createObjekt(*carNode.getChild(L"OBJEKT"), nullptr)));
    ASSERT_NE(m_car, nullptr);
    testing::internal::CaptureStdout();
    ASSERT_NE(m_car->createVehicle(nullptr), nullptr);
    testing::internal::GetCapturedStdout();
    // Every wheel on grass, as the car's update sets it by the ground.
    m_car->setWheelMaterialType(L"GRAS_MAT", -1);
    ASSERT_NE(m_car->getWheelMaterialTable(0), nullptr);
    host->car = m_car.get();
  }
  void TearDown() override {
    host->car = nullptr;
    m_car.reset();
    if (m_physics != nullptr) m_physics->releaseScenes();
    DevToolsPart::TearDown();
  }

  static std::wstring devWideText(const fs::path& file) {
    const std::string bytes = devReadBytes(file);
    return std::wstring(bytes.begin(), bytes.end());
  }
  Trov::CarObjekt& car() { return *m_car; }
  // The default entry of the first wheel's table: every ground uses it once
  // the wheel is tuned.
  Trov::GroundTireData& wheelEntry() { return car().getWheelMaterialTable(0)->getDefault(); }
  // The files of the working folder other than the logs and the tuning folder.
  static std::vector<std::string> writtenFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(devWorkFolder().path())) {
      const std::string name = entry.path().filename().string();
      if (name != "logs" && name != "car_tuning") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  Trov::PhysXEngine* m_physics = nullptr;
  std::unique_ptr<Trov::CarObjekt, DevCarDeleter> m_car;
};

TEST_F(DevToolsCar, HeldKeypadPlusTunesTheChosenValueOnlyInItsMode) {
  host->held.keys[DIK_ADD] = 0x80;
  const float slip = wheelEntry().longitudalTireForceFunction.extremumSlip;
  const float maxRpm = car().getMotorDesc()->maxRpm;
  // No mode, or no debug switch: the held key changes nothing.
  tools->tick();
  settings.setChangeCarParams(true);
  host->debug = false;
  tools->tick();
  EXPECT_FLOAT_EQ(car().getMotorDesc()->maxRpm, maxRpm);
  host->debug = true;

  // The motor list's first entry, the maximum rpm: 50 a second, half a second.
  tools->tick();
  EXPECT_FLOAT_EQ(car().getMotorDesc()->maxRpm, maxRpm + 25.0f);
  EXPECT_FLOAT_EQ(car().getVehicle()->getMotor()->getMaxRpm(), maxRpm + 25.0f) << "the vehicle takes it";
  EXPECT_FLOAT_EQ(wheelEntry().longitudalTireForceFunction.extremumSlip, slip);

  // The wheel's extremum slip: 1 a second; left Shift the fine step.
  settings.setChangeWheelParams(true);
  settings.setChangeCarParams(false);
  host->held.keys[DIK_LSHIFT] = 0x80;
  tools->tick();
  EXPECT_FLOAT_EQ(wheelEntry().longitudalTireForceFunction.extremumSlip, slip + 0.05f);
  EXPECT_FLOAT_EQ(car().getMotorDesc()->maxRpm, maxRpm + 25.0f);
  // Both keys held: nothing.
  host->held.keys[DIK_SUBTRACT] = 0x80;
  tools->tick();
  EXPECT_FLOAT_EQ(wheelEntry().longitudalTireForceFunction.extremumSlip, slip + 0.05f);
}

TEST_F(DevToolsCar, KeypadZeroAndTheDecimalPointChangeTheGearCountInTheCarTuningOnly) {
  const int gears = car().getGearDesc()->nbForwardGears;
  pressKey(DIK_NUMPAD0);
  settings.setChangeWheelParams(true);
  pressKey(DIK_NUMPAD0);
  EXPECT_EQ(car().getGearDesc()->nbForwardGears, gears);
  settings.setChangeCarParams(true);
  settings.setChangeWheelParams(false);
  pressKey(DIK_NUMPAD0);
  EXPECT_EQ(car().getGearDesc()->nbForwardGears, gears + 1);
  EXPECT_EQ(car().getVehicle()->getGears()->getNbForwardGears(), gears + 1) << "the vehicle takes it";
  pressKey(DIK_DECIMAL);
  pressKey(DIK_DECIMAL);
  EXPECT_EQ(car().getGearDesc()->nbForwardGears, gears - 1);
}

TEST_F(DevToolsCar, ShiftSWritesTheTuningFilesWhole) {
  // S without Shift, or Shift+S without a mode: nothing.
  pressKey(DIK_S, true);
  settings.setChangeWheelParams(true);
  pressKey(DIK_S);
  EXPECT_TRUE(writtenFiles().empty());

  // The wheel tuning: the table of the wheel with its tuned default entry.
  host->held.keys[DIK_ADD] = 0x80;
  tools->tick();
  const float slip = wheelEntry().longitudalTireForceFunction.extremumSlip;
  const std::wstring table = car().getWheelMaterialTable(0)->getName();
  pressKey(DIK_S, true);
  const std::wstring wheelFile = Trov::wheelTuningFileName(L"AUTO_1", table);
  Trov::XMLNode wheel;
  ASSERT_TRUE(Trov::loadTuningFile(wheelFile, wheel));
  EXPECT_EQ(wheel.getName(), L"WHEEL_MATERIAL_TYPE");
  ASSERT_NE(wheel.getChild(L"DEFAULT"), nullptr);
  auto* read = new Trov::CarObjekt::MaterialData(wheel);
  EXPECT_EQ(read->getName(), table);
  EXPECT_FLOAT_EQ(read->getDefault().longitudalTireForceFunction.extremumSlip, slip) << "the tuned value";
  read->release();
  EXPECT_NE(newLogLines().find("DevTools: tuning file " + std::string(wheelFile.begin(), wheelFile.end()) + " written"),
            std::string::npos);

  // The car tuning: motor and gears, as tuned.
  settings.setChangeWheelParams(false);
  settings.setChangeCarParams(true);
  pressKey(DIK_NUMPAD0);
  tools->tick();
  pressKey(DIK_S, true);
  Trov::XMLNode motorNode, gearNode;
  ASSERT_TRUE(Trov::loadTuningFile(L"AUTO_1_MOTOR.mdata", motorNode));
  ASSERT_TRUE(Trov::loadTuningFile(L"AUTO_1_GEARS.gdata", gearNode));
  const auto motor = Trov::readMotorTuning(motorNode);
  const auto gears = Trov::readGearTuning(gearNode);
  ASSERT_NE(motor, nullptr);
  ASSERT_NE(gears, nullptr);
  EXPECT_FLOAT_EQ(motor->maxRpm, car().getMotorDesc()->maxRpm);
  EXPECT_EQ(motor->torqueCurve.points(), car().getMotorDesc()->torqueCurve.points());
  EXPECT_EQ(gears->nbForwardGears, car().getGearDesc()->nbForwardGears);
  EXPECT_EQ(writtenFiles(),
            (std::vector<std::string>{"AUTO_1_GEARS.gdata", "AUTO_1_GRAS_MAT.wdata", "AUTO_1_MOTOR.mdata"}))
      << "the files and nothing else";
}

TEST_F(DevToolsCar, ATuningFileThatCannotBeWrittenIsRefusedWithALogLine) {
  settings.setChangeCarParams(true);
  // A folder in the motor file's place: the motor file cannot be written;
  // the gear file is written all the same.
  fs::create_directory("AUTO_1_MOTOR.mdata");
  pressKey(DIK_S, true);
  EXPECT_TRUE(fs::is_directory("AUTO_1_MOTOR.mdata"));
  EXPECT_TRUE(fs::is_empty("AUTO_1_MOTOR.mdata"));
  Trov::XMLNode gearNode;
  EXPECT_TRUE(Trov::loadTuningFile(L"AUTO_1_GEARS.gdata", gearNode));
  EXPECT_NE(newLogLines().find("DevTools: the tuning file AUTO_1_MOTOR.mdata could not be written"), std::string::npos);
  EXPECT_EQ(writtenFiles(), (std::vector<std::string>{"AUTO_1_GEARS.gdata", "AUTO_1_MOTOR.mdata"}))
      << "no half-written file is left";

  // A car whose name would lead out of the working folder writes nothing.
  fs::remove_all("AUTO_1_MOTOR.mdata");
  fs::remove("AUTO_1_GEARS.gdata");
  car().setName(L"..\\AUTO_1");
  pressKey(DIK_S, true);
  settings.setChangeCarParams(false);
  settings.setChangeWheelParams(true);
  pressKey(DIK_S, true);
  EXPECT_TRUE(writtenFiles().empty());
  EXPECT_FALSE(fs::exists(devWorkFolder().path().parent_path() / "AUTO_1_MOTOR.mdata"));
  const std::string log = newLogLines();
  EXPECT_NE(log.find("DevTools: the tuning file name ..\\AUTO_1_MOTOR.mdata is refused"), std::string::npos);
  EXPECT_NE(log.find("DevTools: the tuning file name ..\\AUTO_1_GEARS.gdata is refused"), std::string::npos);
  EXPECT_NE(log.find("DevTools: the tuning file name ..\\AUTO_1_"), std::string::npos);
  EXPECT_NE(log.find(".wdata is refused"), std::string::npos);
}

// A font system that records every text it draws.
class DevRecordingFonts : public Trov::D3DXFontInterface {
 public:
  explicit DevRecordingFonts(Trov::D3DInterface* d3d) : D3DXFontInterface(d3d) {}
  struct Drawn {
    std::wstring font;
    std::wstring text;
    unsigned format;
  };
  void renderText(Trov::Font* font, const std::wstring& text, RECT& rect, unsigned format,
                  const Trov::FontStyle& style) override {
    if ((format & DT_CALCRECT) == 0) drawn.push_back({font->getName(), text, format});
    D3DXFontInterface::renderText(font, text, rect, format, style);
  }
  std::vector<Drawn> drawn;
};

TEST_F(DevToolsCar, TheOverlaysShowTheDataOfTheTuningModeThatIsOn) {
  // The demo's fonts, drawn on the null device.
  auto recorder = std::make_unique<DevRecordingFonts>(d3d.get());
  const fs::path work = fs::current_path();
  fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
  ASSERT_TRUE(recorder->loadFile(L"data\\fonts\\fonts.fnt"));
  recorder->createAllFonts();
  fs::current_path(work);
  gui().setFontInterface(recorder.get());
  const auto drawFrame = [&] {
    recorder->drawn.clear();
    device->BeginScene();
    tools->drawOverlays();
    device->EndScene();
    return recorder->drawn;
  };

  EXPECT_TRUE(drawFrame().empty()) << "no tuning mode";
  settings.setChangeCarParams(true);
  host->debug = false;
  EXPECT_TRUE(drawFrame().empty()) << "no debug switch";
  host->debug = true;
  std::vector<DevRecordingFonts::Drawn> drawn = drawFrame();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].font, L"default");
  EXPECT_EQ(drawn[0].text.rfind(L"MOTOR RPM: ", 0), 0u);
  EXPECT_EQ(drawn[0].format, static_cast<unsigned>(DT_BOTTOM));
  EXPECT_NE(drawn[1].text.find(L"GEAR: 1 RATIO: "), std::wstring::npos);
  EXPECT_EQ(drawn[1].format, static_cast<unsigned>(DT_BOTTOM | DT_RIGHT));

  settings.setChangeCarParams(false);
  settings.setChangeWheelParams(true);
  pressKey(DIK_2);
  drawn = drawFrame();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].text.rfind(L"Wheel Nr: 2 Name: GRAS_MAT\n", 0), 0u);
  EXPECT_NE(drawn[1].text.find(L"LATERAL:"), std::wstring::npos);
  gui().setFontInterface(fonts.get());
}

}  // namespace
