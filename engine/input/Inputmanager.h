// Inputmanager: the owner of the named inputs.
//
// A process-wide singleton holding one reference to each Input, loading
// them from the input files, writing them back, evaluating every Input once
// per update tick and re-emitting their activated / held / released signals.
//
// Wiring by the engine (before anything is loaded):
//   manager->connectDevices(&dinput->getDeviceStates(), &perfTimer,
//                           &consoleToggledSignal, consoleOpen);
//   updateSignal.connect(manager, &Inputmanager::update);
// The game then loads "input_default.put" and "input.put" (loadFile); the
// controls screen writes "input.put" (saveFile).
//
// Input files ("INPUTS" root, attribute JOY_DEAD_ZONE, one INPUT child per
// named input; see Input::load):
//   <INPUTS JOY_DEAD_ZONE="0.25">
//     <INPUT NAME="GAS"><KEYS>|200| |17|</KEYS><MOUSE_BUTTONS/><MOUSE_AXIS/>
//       <JOY_BUTTONS/><JOY_AXIS>|16| |Pad|</JOY_AXIS>
//       <DISJUNKT_INPUTS ONERROR="0">|BREMSE|</DISJUNKT_INPUTS></INPUT>
//   </INPUTS>
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/input/Input.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class PerfTimer;
struct DeviceStates;

class Inputmanager;

// An input name whose value is read on every update (the driving keys): the
// manager finds the Input once and again only after its list changed (an
// Input added or replaced). Bound to no manager; main thread only.
class InputRef {
 public:
  explicit InputRef(std::wstring name) : m_name(std::move(name)) {}
  const std::wstring& getName() const { return m_name; }

 private:
  friend class Inputmanager;
  std::wstring m_name;
  const Inputmanager* m_manager = nullptr;  // where it was found
  std::uint64_t m_stamp = 0;                // the list it was found in
  Input* m_input = nullptr;
};

class Inputmanager : public sigslot::has_slots<> {
 public:
  using ConsoleSignal = sigslot::signal1<const bool&>;

  // What loadFile found.
  enum class FileResult { Loaded, Missing, Broken };

  static constexpr double kDefaultDeadZone = 0.25;

  // Constructed on the first call, destroyed at exit.
  static Inputmanager* getInstance();

  Inputmanager() = default;
  // Releases every Input.
  ~Inputmanager() override;
  Inputmanager(const Inputmanager&) = delete;
  Inputmanager& operator=(const Inputmanager&) = delete;

  // The device records the Inputs read and connect to, the clock whose real
  // step counts as active time, and the in-game console's signal and state.
  // Inputs made afterwards use them.
  void connectDevices(DeviceStates* devices, PerfTimer* clock, ConsoleSignal* consoleSignal, bool consoleOpen);
  DeviceStates* getDevices() const { return m_devices; }
  PerfTimer* getClock() const { return m_clock; }
  ConsoleSignal* getConsoleSignal() const { return m_consoleSignal; }
  bool isConsoleOpen() const { return m_consoleOpen; }

  // Reads the INPUT children of an INPUTS node: each replaces the Input of
  // the same name (appended at the end); then JOY_DEAD_ZONE.
  void load(XMLNode& node);
  // Writes JOY_DEAD_ZONE and one INPUT child per Input, in list order.
  void save(XMLNode& node);

  // A data file (through the search order, archives first): Missing when no
  // source has it, Broken (logged, nothing changed) when it is not a complete
  // INPUTS tree, else loaded with load().
  FileResult loadFile(const std::wstring& fileName);
  // Writes the INPUTS tree to that disk path, whole or not at all.
  bool saveFile(const std::wstring& fileName);

  // The first Input whose name equals the text exactly; null when none.
  Input* findInput(const std::wstring& name) const;
  // That Input's current record (valid until it is evaluated again); null
  // when no Input has the name.
  const InputValue* getInputValue(const std::wstring& name) const;
  // The same through a reference: no search while the list stands.
  const InputValue* getInputValue(InputRef& ref) const;
  // A copy of the list of Inputs.
  std::vector<Input*> getInputs() const { return m_inputs; }
  // Takes one reference to the Input (replacing one of the same name) and
  // forwards its signals.
  void addInput(Input* input);

  // Controller axes below the dead zone are inactive; it must lie in
  // [0, 1) (other values are refused and logged).
  double getDeadZone() const { return m_deadZone; }
  bool setDeadZone(double deadZone);

  // Slot of the engine's update signal: every Input evaluates all sources.
  void update();

  sigslot::signal1<Input&> activatedSignal;
  sigslot::signal1<Input&> heldSignal;
  sigslot::signal1<Input&> releasedSignal;

 private:
  void onActivated(Input& input) { activatedSignal.emit(input); }
  void onHeld(Input& input) { heldSignal.emit(input); }
  void onReleased(Input& input) { releasedSignal.emit(input); }

  std::vector<Input*> m_inputs;  // one reference each
  // Changes with the list (unique across managers): references search anew.
  std::uint64_t m_listStamp = 0;
  void listChanged();
  // The list update() walks (kept between updates, so an update allocates
  // nothing); a nested update walks a copy of its own.
  std::vector<Input*> m_evaluating;
  bool m_updating = false;
  DeviceStates* m_devices = nullptr;
  PerfTimer* m_clock = nullptr;
  ConsoleSignal* m_consoleSignal = nullptr;
  bool m_consoleOpen = false;
  double m_deadZone = kDefaultDeadZone;
};

}  // namespace Trov
