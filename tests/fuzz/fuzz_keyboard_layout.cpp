// Fuzz target of the keyboard layout reader: any text is read as a layout
// file ("tastaturlayout.lay") into a manager of its own; every layout then
// answers for every key, mouse button, axis and controller input, and looks
// its own key names up again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/input/TastaturLayout.h"
#include "platform/win32/textcodec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::TastaturLayoutManager manager;
  const bool loaded = manager.load(root);
  check(loaded == !manager.getLayouts().empty());
  check(manager.getLayouts().empty() || manager.getCurrentLayout() != nullptr);
  for (Trov::TastaturLayout* layout : manager.getLayouts()) {
    for (int code = 0; code < Trov::TastaturLayout::kKeys; ++code) {
      const unsigned char key = static_cast<unsigned char>(code);
      wchar_t c = 0;
      (void)layout->getCharacter(key, c, nullptr);
      const std::int32_t type = layout->getKeyType(key);
      (void)type;
      const std::wstring name = layout->getKeyName(key);
      unsigned char found = 0;
      // The lowest code with that name, so never one above this key.
      if (!name.empty()) check(layout->findKey(name, found) && found <= key);
    }
    for (int i = -1; i <= Trov::TastaturLayout::kJoystickButtons; ++i) {
      (void)layout->getMouseButtonName(i);
      (void)layout->getMouseAxisName(i);
      (void)layout->getJoystickButtonName(i);
      (void)layout->getJoystickAxisName(i);
      (void)layout->formatJoystickButton(i, i, true);
      (void)layout->formatJoystickAxis(i, i, true);
    }
    check(manager.findLayout(layout->getName()) != nullptr);
  }
  manager.clear();
  check(manager.getCurrentLayout() == nullptr);
  return 0;
}
