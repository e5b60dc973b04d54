// Named inputs on the scripted devices: activation, holding and release with
// their values and times, dead zone, history, the console, conflicts between
// disjoint inputs, and the input files.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/PerfTimer.h"
#include "engine/core/XMLNode.h"
#include "engine/input/Inputmanager.h"
#include "platform/win32/system.h"
#include "tests/engine/input/input_fixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Narrow.h"
#include "tests/support/TempDir.h"

namespace {

using Trov::Input;
using Trov::InputValue;

// Counts an Input's signals.
class SignalCount : public sigslot::has_slots<> {
 public:
  void listen(Input& input) {
    input.activatedSignal.connect(this, &SignalCount::activated);
    input.heldSignal.connect(this, &SignalCount::held);
    input.releasedSignal.connect(this, &SignalCount::released);
  }
  void listen(Trov::Inputmanager& manager) {
    manager.activatedSignal.connect(this, &SignalCount::activated);
    manager.heldSignal.connect(this, &SignalCount::held);
    manager.releasedSignal.connect(this, &SignalCount::released);
  }
  int activations = 0;
  int holds = 0;
  int releases = 0;

 private:
  void activated(Input&) { ++activations; }
  void held(Input&) { ++holds; }
  void released(Input&) { ++releases; }
};

// Collects what the main log writes while it lives.
using testsupport::LogCapture;

class NamedInputs : public inputtest::InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    params.bufferedKeyboard = true;
    params.bufferedMouse = true;
  }
  void TearDown() override {
    manager.reset();
    InputFixture::TearDown();
  }

  // Devices (with the given controllers) and a manager reading them.
  void startAll(const std::vector<std::wstring>& pads = {}) {
    for (const std::wstring& pad : pads) scripted().addController(pad);
    ASSERT_TRUE(start());
    input->connectEngineSignals(windowSignal, consoleSignal, false);
    manager = std::make_unique<Trov::Inputmanager>();
    manager->connectDevices(&input->getDeviceStates(), &timer, &consoleSignal, false);
  }
  // One update tick of the program: the clock, the device poll (whose
  // signals evaluate the bound inputs), then every input once more.
  void tick(int milliseconds = 20) {
    clock.advanceMilliseconds(milliseconds);
    timer.update();
    input->update();
    manager->update();
  }
  Input* make(const std::wstring& name) {
    auto* made = new Input(name, manager.get());
    manager->addInput(made);
    made->release();
    return made;
  }
  void load(const std::wstring& text) {
    Trov::XMLNode node;
    ASSERT_TRUE(node.load(text, 1));
    manager->load(node);
  }
  void setConsole(bool open) {
    const bool value = open;
    consoleSignal.emit(value);
  }

  Trov::PerfTimer timer{true};
  sigslot::signal4<HWND&, unsigned int&, unsigned int&, long&> windowSignal;
  sigslot::signal1<const bool&> consoleSignal;
  std::unique_ptr<Trov::Inputmanager> manager;
};

// A key held for a second: activated once, held on every evaluation, then
// released, with the times and values of the record.
TEST_F(NamedInputs, KeyHeldForASecondActivatesHoldsAndReleases) {
  startAll();
  Input* gas = make(L"GAS");
  manager->addInput(gas);  // already held: no second reference or forwarding
  EXPECT_EQ(gas->getRefCount(), 1);
  gas->addKey(DIK_UP);
  SignalCount count;
  count.listen(*gas);
  SignalCount forwarded;
  forwarded.listen(*manager);
  tick();

  scripted().keyDown(DIK_UP);
  tick();
  const DWORD pressedAt = GetTickCount();
  const InputValue* value = manager->getInputValue(L"GAS");
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->isActive());
  EXPECT_EQ(value->sources, Trov::INPUT_SOURCE_KEYS);
  EXPECT_EQ(value->initialSources, Trov::INPUT_SOURCE_KEYS);
  EXPECT_EQ(value->value, 1.0);
  EXPECT_EQ(value->pressTime, pressedAt);
  EXPECT_EQ(value->activeTime, 0.0);
  EXPECT_FALSE(value->analog);
  EXPECT_EQ(value->owner, gas);
  EXPECT_EQ(count.activations, 1);
  EXPECT_EQ(forwarded.activations, 1);

  for (int i = 0; i < 49; ++i) tick();  // 49 ticks of 20 ms
  value = manager->getInputValue(L"GAS");
  EXPECT_TRUE(value->isActive());
  // Each tick evaluates twice (the key's held signal, the manager), but
  // every clock step counts once; the step of the activation does not.
  EXPECT_NEAR(value->activeTime, 0.98, 1e-9);
  EXPECT_EQ(count.activations, 1);
  EXPECT_EQ(count.holds, 2 + 49 * 2);  // the activating poll holds too
  EXPECT_EQ(forwarded.holds, count.holds);
  EXPECT_EQ(value->lowest, 1.0);
  EXPECT_EQ(value->highest, 1.0);

  scripted().keyUp(DIK_UP);
  tick();
  value = manager->getInputValue(L"GAS");
  EXPECT_FALSE(value->isActive());
  EXPECT_EQ(value->value, 0.0);
  EXPECT_EQ(value->pressTime, pressedAt);
  EXPECT_EQ(value->releaseTime - value->pressTime, 1000u);
  EXPECT_EQ(value->initialSources, Trov::INPUT_SOURCE_KEYS);
  EXPECT_EQ(count.releases, 1);
  EXPECT_EQ(gas->getHistory().size(), 2u);
}

// Controller axes against the dead zone: at the zone exactly inactive, just
// above it near 0, full deflection 1.0; the direction parts of the axis.
TEST_F(NamedInputs, DeadZoneTable) {
  startAll({L"Pad"});
  Input* left = make(L"LINKS");
  left->addJoystickAxis(Trov::ACHSE_X_NEG, 0);
  Input* right = make(L"RECHTS");
  right->addJoystickAxis(Trov::ACHSE_X_POS, 0);
  struct Case {
    double deadZone;
    double position;
    bool leftActive;
    double leftValue;
    bool rightActive;
    double rightValue;
  };
  const Case cases[] = {
      {0.25, 0.0, false, 0.0, false, 0.0},           {0.25, 0.25, false, 0.0, false, 0.0},
      {0.25, 0.251, false, 0.0, true, 0.001 / 0.75}, {0.25, 1.0, false, 0.0, true, 1.0},
      {0.25, -0.625, true, 0.5, false, 0.0},         {0.0, 0.001, false, 0.0, true, 0.001},
      {0.5, -0.5, false, 0.0, false, 0.0},           {0.5, -0.75, true, 0.5, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dead zone " << c.deadZone << " position " << c.position);
    ASSERT_TRUE(manager->setDeadZone(c.deadZone));
    scripted().setControllerAxis(0, 0, c.position);
    tick();
    EXPECT_EQ(left->current().isActive(), c.leftActive);
    EXPECT_EQ(right->current().isActive(), c.rightActive);
    EXPECT_NEAR(left->current().value, c.leftValue, 1e-9);
    EXPECT_NEAR(right->current().value, c.rightValue, 1e-9);
    if (c.rightActive) {
      EXPECT_TRUE(right->current().analog);
    }
    scripted().setControllerAxis(0, 0, 0.0);
    tick();
  }
  // A dead zone of 1 or more would divide by zero; it is refused.
  EXPECT_FALSE(manager->setDeadZone(1.0));
  EXPECT_FALSE(manager->setDeadZone(-0.1));
  EXPECT_FALSE(manager->setDeadZone(std::nan("")));
  EXPECT_EQ(manager->getDeadZone(), 0.5);
}

// A key and a controller axis both active: the axis gives the value; when
// the axis drops the input stays active and the next key evaluation gives
// 1.0. Releasing one of two held sources neither releases nor re-activates.
TEST_F(NamedInputs, SeveralSourcesOfOneInput) {
  startAll({L"Pad"});
  Input* gas = make(L"GAS");
  gas->addKey(DIK_W);
  gas->addJoystickAxis(Trov::ACHSE_Z2_POS, 0);
  gas->addJoystickButton(5, 0);
  SignalCount count;
  count.listen(*gas);

  scripted().keyDown(DIK_W);
  scripted().setControllerAxis(0, 5, 0.625);
  tick();
  EXPECT_NEAR(gas->current().value, 0.5, 1e-9);
  EXPECT_TRUE(gas->current().analog);
  EXPECT_EQ(gas->current().sources, Trov::INPUT_SOURCE_KEYS | Trov::INPUT_SOURCE_JOY_AXES);
  EXPECT_NEAR(gas->current().lowest, 0.5, 1e-9);
  EXPECT_EQ(gas->current().highest, 1.0);

  // Below the dead zone but not centred: the axis signal evaluates only the
  // axes; the value stays until the keys are looked at again.
  scripted().setControllerAxis(0, 5, 0.1);
  clock.advanceMilliseconds(20);
  timer.update();
  input->updateJoysticks();
  EXPECT_TRUE(gas->current().isActive());
  EXPECT_NEAR(gas->current().value, 0.5, 1e-9);
  EXPECT_EQ(gas->current().sources, Trov::INPUT_SOURCE_KEYS);
  manager->update();
  EXPECT_EQ(gas->current().value, 1.0);
  EXPECT_FALSE(gas->current().analog);

  // Button held too, then the key let go: still the same activation.
  scripted().setControllerButton(0, 5, true);
  tick();
  scripted().keyUp(DIK_W);
  tick();
  EXPECT_TRUE(gas->current().isActive());
  EXPECT_EQ(gas->current().sources, Trov::INPUT_SOURCE_JOY_BUTTONS);
  // The key's signal came first in the poll that activated the input.
  EXPECT_EQ(gas->current().initialSources, Trov::INPUT_SOURCE_KEYS);
  EXPECT_EQ(count.activations, 1);
  EXPECT_EQ(count.releases, 0);
  scripted().setControllerButton(0, 5, false);
  tick();
  EXPECT_EQ(count.releases, 1);
}

// While the console is open keys never activate an input; opening it while
// a key is held releases the input at once. Mouse and pad still work.
TEST_F(NamedInputs, ConsoleHidesKeysOnly) {
  startAll();
  Input* gas = make(L"GAS");
  gas->addKey(DIK_UP);
  gas->addMouseButton(Trov::MOUSE_BUTTON_LEFT);
  scripted().keyDown(DIK_UP);
  tick();
  ASSERT_TRUE(gas->current().isActive());
  setConsole(true);
  EXPECT_FALSE(gas->current().isActive());
  tick();
  EXPECT_FALSE(gas->current().isActive());
  scripted().setMouseButton(0, true);
  tick();
  EXPECT_TRUE(gas->current().isActive());
  EXPECT_EQ(gas->current().sources, Trov::INPUT_SOURCE_MOUSE_BUTTONS);
  scripted().setMouseButton(0, false);
  tick();
  EXPECT_FALSE(gas->current().isActive());
  setConsole(false);
  EXPECT_TRUE(gas->current().isActive());
}

// Ten records at most: the initial one and nine activations fill the
// history; later activations push out the oldest.
TEST_F(NamedInputs, HistoryKeepsTheLastTenRecords) {
  startAll();
  Input* boost = make(L"BOOST");
  boost->addKey(DIK_SPACE);
  const DWORD created = boost->getHistory().front().pressTime;
  for (int activation = 1; activation <= 12; ++activation) {
    scripted().keyDown(DIK_SPACE);
    tick();
    scripted().keyUp(DIK_SPACE);
    tick();
    const std::size_t expected = activation <= 9 ? activation + 1u : 10u;
    ASSERT_EQ(boost->getHistory().size(), expected) << activation;
    EXPECT_EQ(&boost->getHistory().back(), &boost->current());
  }
  EXPECT_NE(boost->getHistory().front().pressTime, created);
  EXPECT_EQ(boost->getHistory().front().initialSources, Trov::INPUT_SOURCE_KEYS);
}

// Bindings: an add that repeats a binding keeps one copy at the end; the
// last mouse axis leaves the axis signal even with buttons bound; pad
// bindings need a present controller.
TEST_F(NamedInputs, BindingListsAndConnections) {
  startAll({L"Pad"});
  Input* steer = make(L"LINKS");
  steer->addKey(DIK_LEFT);
  steer->addKey(DIK_A);
  steer->addKey(DIK_LEFT);
  EXPECT_EQ(steer->getKeys(), (std::vector<unsigned char>{DIK_A, DIK_LEFT}));
  steer->addMouseButton(Trov::MOUSE_BUTTON_RIGHT);
  steer->addMouseAxis(Trov::ACHSE_X_NEG);
  Trov::MouseState& m = mouse();
  EXPECT_TRUE(m.axisSignal.connected(steer));
  steer->removeMouseAxis(Trov::ACHSE_X_NEG);
  EXPECT_FALSE(m.axisSignal.connected(steer));
  EXPECT_TRUE(m.pressedSignal.connected(steer));
  steer->addJoystickButton(3, 7);  // no controller 7: refused
  EXPECT_TRUE(steer->getJoystickButtons().empty());
  steer->addJoystickButton(3, 0);
  steer->addJoystickButton(3, 0);
  ASSERT_EQ(steer->getJoystickButtons().size(), 1u);
  EXPECT_EQ(steer->getJoystickButtons()[0].name, L"Pad");
  Trov::JoystickState& pad = input->getJoysticks()[0];
  EXPECT_TRUE(pad.pressedSignal.connected(steer));
  steer->removeJoystickButton(3, 0);
  EXPECT_FALSE(pad.pressedSignal.connected(steer));

  // A key pressed once gives one activation, not one per duplicate
  // connection.
  SignalCount count;
  count.listen(*steer);
  scripted().keyDown(DIK_A);
  clock.advanceMilliseconds(20);
  input->update();
  EXPECT_EQ(count.activations, 1);
  EXPECT_EQ(count.holds, 1);  // pressed activates, held holds
  steer->clearBindings();
  EXPECT_FALSE(keys().heldSignal.connected(steer));
  EXPECT_FALSE(m.pressedSignal.connected(steer));
}

// The conflict rule of disjoint inputs, as loaded from a file.
TEST_F(NamedInputs, ConflictRuleTable) {
  struct Case {
    int rule;
    std::vector<unsigned char> gasKeys;
    std::vector<unsigned char> brakeKeys;
  };
  const Case cases[] = {
      {0, {DIK_UP, DIK_S}, {DIK_DOWN, DIK_S}},
      {1, {DIK_UP}, {DIK_DOWN, DIK_S}},
      {2, {DIK_UP, DIK_S}, {DIK_DOWN}},
  };
  startAll({L"Pad"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    manager = std::make_unique<Trov::Inputmanager>();
    manager->connectDevices(&input->getDeviceStates(), &timer, &consoleSignal, false);
    load(
        L"<INPUTS><INPUT NAME=\"BREMSE\"><KEYS>\"|208|\" \"|31|\"</KEYS>"
        L"<JOY_BUTTONS>\"|1|\" \"|Pad|\"</JOY_BUTTONS></INPUT>"
        L"<INPUT NAME=\"GAS\"><KEYS>\"|200|\" \"|31|\"</KEYS><JOY_BUTTONS>\"|1|\" \"|Pad|\"</JOY_BUTTONS>"
        L"<DISJUNKT_INPUTS ONERROR=\"" +
        std::to_wstring(c.rule) + L"\">\"|BREMSE|\" \"|GAS|\" \"|NOBODY|\"</DISJUNKT_INPUTS></INPUT></INPUTS>");
    Input* gas = manager->findInput(L"GAS");
    Input* brake = manager->findInput(L"BREMSE");
    ASSERT_NE(gas, nullptr);
    ASSERT_NE(brake, nullptr);
    EXPECT_EQ(gas->getKeys(), c.gasKeys);
    EXPECT_EQ(brake->getKeys(), c.brakeKeys);
    EXPECT_EQ(gas->getJoystickButtons().size(), c.rule == 1 ? 0u : 1u);
    EXPECT_EQ(brake->getJoystickButtons().size(), c.rule == 2 ? 0u : 1u);
  }
  // A binding added later is settled the same way; a receiver of the
  // conflict signal may change the rule.
  Input* gas = manager->findInput(L"GAS");
  Input* brake = manager->findInput(L"BREMSE");
  brake->addKey(DIK_SPACE);
  gas->addKey(DIK_SPACE);  // rule 2: the brake loses it
  EXPECT_EQ(brake->getKeys(), (std::vector<unsigned char>{DIK_DOWN}));
  struct Keeper : sigslot::has_slots<> {
    void keep(Input&, Input&, Input::OnSameInput& rule) { rule = Input::KEEP_BOTH; }
  } keeper;
  gas->conflictSignal.connect(&keeper, &Keeper::keep);
  brake->addKey(DIK_LSHIFT);
  gas->addKey(DIK_LSHIFT);
  EXPECT_EQ(brake->getKeys(), (std::vector<unsigned char>{DIK_DOWN, DIK_LSHIFT}));
}

// ------------------------------------------------------------------ files

const wchar_t* const kDefaults =
    L"<INPUTS JOY_DEAD_ZONE=\"0.3\">"
    L"<INPUT NAME=\"GAS\"><KEYS>\"|200|\"</KEYS><JOY_AXIS>\"|16|\" \"|Pad|\" \"|7|\"</JOY_AXIS></INPUT>"
    L"<INPUT NAME=\"BREMSE\"><KEYS>\"|208|\"</KEYS><MOUSE_BUTTONS>\"|1|\"</MOUSE_BUTTONS>"
    L"<JOY_BUTTONS>\"|2|\" \"|Wheel 9000|\"</JOY_BUTTONS></INPUT>"
    L"</INPUTS>";

using testsupport::narrow;

// The file names in the folder, as the file layer takes them.
std::wstring fileIn(const testsupport::TempDir& dir, const std::string& name) {
  return dir.winPath() + std::wstring(name.begin(), name.end());
}

// A user file naming one input replaces that default only; odd pad pairs
// lose their last item; an absent controller's binding is kept and written
// back; the saved file reads back the same.
TEST_F(NamedInputs, UserFileOverridesDefaultsInputByInput) {
  startAll({L"Pad"});
  testsupport::TempDir dir;
  dir.write("input_default.put", narrow(kDefaults));
  dir.write("input.put", "<INPUTS><INPUT NAME=\"GAS\"><KEYS>\"|17|\"</KEYS></INPUT></INPUTS>");
  using Result = Trov::Inputmanager::FileResult;
  EXPECT_EQ(manager->loadFile(fileIn(dir, "input_default.put")), Result::Loaded);
  Input* defaultGas = manager->findInput(L"GAS");
  ASSERT_NE(defaultGas, nullptr);
  EXPECT_EQ(defaultGas->getJoystickAxes().size(), 1u);
  EXPECT_EQ(manager->getDeadZone(), 0.3);
  ASSERT_EQ(manager->findInput(L"BREMSE")->getAbsentJoystickButtons().size(), 1u);
  EXPECT_EQ(manager->findInput(L"BREMSE")->getAbsentJoystickButtons()[0].controller, -1);
  // A reference finds the Input once, and the one that replaced it after a
  // load.
  Trov::InputRef gasRef(L"GAS"), nobodyRef(L"NOBODY");
  EXPECT_EQ(manager->getInputValue(gasRef), &defaultGas->current());
  EXPECT_EQ(manager->getInputValue(nobodyRef), nullptr);

  EXPECT_EQ(manager->loadFile(fileIn(dir, "input.put")), Result::Loaded);
  ASSERT_NE(manager->findInput(L"GAS"), defaultGas);
  EXPECT_EQ(manager->getInputValue(gasRef), &manager->findInput(L"GAS")->current());
  EXPECT_EQ(manager->getInputValue(nobodyRef), nullptr);
  ASSERT_EQ(manager->getInputs().size(), 2u);
  EXPECT_EQ(manager->getInputs()[0]->getName(), L"BREMSE");
  EXPECT_EQ(manager->getInputs()[1]->getName(), L"GAS");
  EXPECT_EQ(manager->findInput(L"GAS")->getKeys(), (std::vector<unsigned char>{DIK_W}));
  EXPECT_TRUE(manager->findInput(L"GAS")->getJoystickAxes().empty());
  EXPECT_EQ(manager->getDeadZone(), 0.3);  // the user file has none
  EXPECT_EQ(manager->getInputValue(L"NOBODY"), nullptr);

  ASSERT_TRUE(manager->saveFile(fileIn(dir, "saved.put")));
  Trov::Inputmanager reread;
  reread.connectDevices(&input->getDeviceStates(), &timer, &consoleSignal, false);
  EXPECT_EQ(reread.loadFile(fileIn(dir, "saved.put")), Result::Loaded);
  Input* brake = reread.findInput(L"BREMSE");
  ASSERT_NE(brake, nullptr);
  EXPECT_EQ(brake->getMouseButtons(), (std::vector<Trov::TrovMouseButton>{Trov::MOUSE_BUTTON_RIGHT}));
  ASSERT_EQ(brake->getAbsentJoystickButtons().size(), 1u);
  EXPECT_EQ(brake->getAbsentJoystickButtons()[0].name, L"Wheel 9000");
  EXPECT_EQ(reread.getDeadZone(), 0.3);
  Trov::XMLNode first(L"INPUTS");
  Trov::XMLNode second(L"INPUTS");
  manager->save(first);
  reread.save(second);
  EXPECT_EQ(first.toText(), second.toText());
}

// Broken and hostile files: a clear result, nothing changed or a value
// skipped, and the file on the disk left as it is.
TEST_F(NamedInputs, BrokenFilesChangeNothing) {
  startAll();
  testsupport::TempDir dir;
  using Result = Trov::Inputmanager::FileResult;
  dir.write("input_default.put", narrow(kDefaults));
  ASSERT_EQ(manager->loadFile(fileIn(dir, "input_default.put")), Result::Loaded);
  const struct {
    std::string text;
    Result result;
  } cases[] = {
      {"<INPUTS><INPUT NAME=\"GAS\"><KEYS>\"|17|\"</KEYS></INPUT>", Result::Broken},  // cut off
      {"<SOMETHING><INPUT NAME=\"GAS\"/></SOMETHING>", Result::Broken},
      {"", Result::Broken},
      {std::string("\xff\xfe\x00\xd8", 4), Result::Broken},
      {"garbage without tags", Result::Broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dir.write("input.put", c.text);
    LogCapture capture;
    EXPECT_EQ(manager->loadFile(fileIn(dir, "input.put")), c.result);
    EXPECT_NE(capture.finish().find("input.put is broken (no complete INPUTS tree); its bindings are ignored"),
              std::string::npos);
    EXPECT_EQ(manager->findInput(L"GAS")->getKeys(), (std::vector<unsigned char>{DIK_UP}));
    EXPECT_EQ(dir.read("input.put"), c.text);
  }
  EXPECT_EQ(manager->loadFile(fileIn(dir, "nothing.put")), Result::Missing);

  // Values that are no codes are skipped one by one; a nameless input and an
  // unusable dead zone are refused.
  dir.write("input.put",
            "<INPUTS JOY_DEAD_ZONE=\"1.5\"><INPUT><KEYS>\"|30|\"</KEYS></INPUT>"
            "<INPUT NAME=\"GAS\"><KEYS>\"|abc|\" \"|300|\" \"|-1|\" \"|17|\" \"||\"</KEYS>"
            "<MOUSE_BUTTONS>\"|8|\" \"|2|\"</MOUSE_BUTTONS><MOUSE_AXIS>\"|21|\" \"|19|\"</MOUSE_AXIS>"
            "<JOY_AXIS>\"|18|\" \"|Pad|\" \"|3|\" \"|Pad|\"</JOY_AXIS>"
            "<DISJUNKT_INPUTS ONERROR=\"x\"/></INPUT></INPUTS>");
  LogCapture capture;
  EXPECT_EQ(manager->loadFile(fileIn(dir, "input.put")), Result::Loaded);
  const std::string log = capture.finish();
  EXPECT_NE(log.find("GAS KEYS: \"300\" is no valid code; skipped"), std::string::npos) << log;
  EXPECT_NE(log.find("an INPUT without NAME; skipped"), std::string::npos);
  EXPECT_NE(log.find("dead zone 1.5 refused"), std::string::npos);
  Input* gas = manager->findInput(L"GAS");
  EXPECT_EQ(gas->getKeys(), (std::vector<unsigned char>{DIK_W}));
  EXPECT_EQ(gas->getMouseButtons(), (std::vector<Trov::TrovMouseButton>{Trov::MOUSE_BUTTON_2}));
  EXPECT_EQ(gas->getMouseAxes(), (std::vector<Trov::TrovAchse>{Trov::ACHSE_W_POS}));
  ASSERT_EQ(gas->getAbsentJoystickAxes().size(), 1u);
  EXPECT_EQ(gas->getAbsentJoystickAxes()[0].code, 3);
  EXPECT_EQ(gas->getOnSameInput(), 0);
  EXPECT_EQ(manager->getInputs().size(), 2u);
  EXPECT_EQ(manager->getDeadZone(), 0.3);

  // Saving where the file cannot be written fails and leaves nothing.
  EXPECT_FALSE(manager->saveFile(fileIn(dir, "no/such/folder/input.put")));
}

}  // namespace
