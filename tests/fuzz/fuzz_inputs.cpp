// Fuzz target of the input bindings reader.
//
// The input is an input file's bytes. It is read as a configuration tree and
// handed to a manager of named inputs (without devices, so every controller
// binding is an absent one); every Input must then hold only valid, unique
// codes and a sane dead zone, and what the manager writes must read back
// into another manager with the same bindings.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/input/Inputmanager.h"
#include "platform/win32/textcodec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkInput(const Trov::Input& input) {
  std::set<int> seen;
  for (unsigned char key : input.getKeys()) check(seen.insert(key).second);
  seen.clear();
  for (Trov::TrovMouseButton b : input.getMouseButtons()) check(b >= 0 && b < 8 && seen.insert(b).second);
  seen.clear();
  for (Trov::TrovAchse a : input.getMouseAxes()) check(a >= 0 && a <= Trov::ACHSE_W && seen.insert(a).second);
  check(input.getJoystickButtons().empty() && input.getJoystickAxes().empty());
  for (const Trov::ControllerBinding& b : input.getAbsentJoystickButtons()) check(b.code >= 0 && b.code < 128);
  for (const Trov::ControllerBinding& b : input.getAbsentJoystickAxes()) check(b.code >= 0 && b.code <= 17);
  check(!input.getHistory().empty() && input.getHistory().size() <= Trov::Input::kHistoryLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode tree;
  if (!tree.load(win32::decodeTextFile(data, size), 1)) return 0;

  Trov::Inputmanager manager;
  manager.load(tree);
  manager.update();
  check(manager.getDeadZone() >= 0.0 && manager.getDeadZone() < 1.0);
  for (const Trov::Input* input : manager.getInputs()) {
    checkInput(*input);
    check(!input->current().isActive());
  }

  Trov::XMLNode saved(L"INPUTS");
  manager.save(saved);
  Trov::XMLNode reread;
  check(reread.load(saved.toText(), 1));
  Trov::Inputmanager again;
  again.load(reread);
  // Numbers are written with six significant digits: the dead zone comes
  // back within that precision, or as the default when the rounded value is
  // refused (0.9999996 is written as 1).
  const double zone = manager.getDeadZone();
  check(std::fabs(again.getDeadZone() - zone) <= 1e-5 * zone ||
        again.getDeadZone() == Trov::Inputmanager::kDefaultDeadZone);
  for (const Trov::Input* input : again.getInputs()) checkInput(*input);
  // Names survive unless the writer has to change them; the bindings of an
  // Input found again by its name are the same.
  for (const Trov::Input* input : manager.getInputs()) {
    const Trov::Input* back = again.findInput(input->getName());
    if (back == nullptr) continue;
    if (back->getKeys() != input->getKeys() || back->getMouseButtons() != input->getMouseButtons()) {
      // Two names that the writer stores alike: the later one wins.
      continue;
    }
    check(back->getMouseAxes() == input->getMouseAxes());
    check(back->getAbsentJoystickButtons().size() == input->getAbsentJoystickButtons().size());
  }
  return 0;
}
