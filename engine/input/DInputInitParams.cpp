// The input settings block.
#include "engine/input/DInputInitParams.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/input/DirectInputInterface.h"

namespace Trov {

namespace {

// The blank-separated items of a value.
std::vector<std::wstring> blankSeparated(const std::wstring& text) {
  // An item ends at a blank or tab, and empty ones are dropped: "500", two blanks and "200" give
  // two items. The last has no blank after it and is added after the loop.
  std::vector<std::wstring> items;
  std::wstring item;
  for (wchar_t c : text) {
    if (c == L' ' || c == L'\t') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

}  // namespace

bool DInputInitParams::getWindowSize(unsigned& width, unsigned& height) const {
  if (!m_windowSize) return false;
  // The window is asked on each call, so a changed size is seen at once; nothing is stored here.
  m_windowSize(width, height);
  return true;
}

bool DInputInitParams::load(const XMLNode& node) {
  if (const XMLAttribute* a = node.getAttribute(L"MOUSE_SENSITIVITY")) {
    float value = a->getFloat();
    if (std::isfinite(value)) {
      sensitivity = value;
    } else {
      TROV_LOG(MyLogger::getInstance(), 80, LOG_TYPE_WARNING,
               L"DINPUTINITPARAMS: MOUSE_SENSITIVITY \"" << a->getValue() << L"\" is not a number; keeping "
                                                         << sensitivity << std::endl);
    }
  }
  if (const XMLAttribute* a = node.getAttribute(L"SWAP_MOUSE")) swapMouse = a->getInt();
  if (const XMLAttribute* a = node.getAttribute(L"BUFFERED_KEYBOARD")) bufferedKeyboard = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"MAX_POLL_RATE_KEYBOARD")) keyboardPollRate = a->getInt();
  if (const XMLAttribute* a = node.getAttribute(L"BUFFERED_MOUSE")) bufferedMouse = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"MAX_POLL_RATE_MOUSE")) mousePollRate = a->getInt();
  if (const XMLAttribute* a = node.getAttribute(L"KEY_REPEAT_RATE")) {
    std::vector<std::wstring> items = blankSeparated(a->getValue());
    if (!items.empty()) {
      repeatDelay = XMLProperty(items[0]).getUnsigned(10);
      // One number serves for both: "300" gives a delay and an interval of 300, while "500 200"
      // has its interval replaced by the next step. A value of blanks alone changes neither.
      repeatInterval = repeatDelay;
    }
    if (items.size() > 1) repeatInterval = XMLProperty(items[1]).getUnsigned(10);
  }
  return true;
}

bool DInputInitParams::save(XMLNode& node) {
  // Local copies let the live values be written without changing these four fields of the block,
  // so after a save they may differ from what the node received.
  float savedSensitivity = sensitivity;
  std::int32_t savedSwap = swapMouse;
  std::int32_t savedKeyboardRate = keyboardPollRate;
  std::int32_t savedMouseRate = mousePollRate;
  // Without an owner the block's own values are written, so a loaded block can be saved before any
  // input interface has taken it.
  if (m_owner != nullptr) {
    const DeviceStates& states = m_owner->getDeviceStates();
    repeatDelay = states.repeatDelay;
    repeatInterval = states.repeatInterval;
    savedSensitivity = states.sensitivity;
    savedSwap = states.swapMouse;
    savedKeyboardRate = static_cast<std::int32_t>(states.keyboardPollRate);
    savedMouseRate = static_cast<std::int32_t>(states.mousePollRate);
  }
  node.addAttribute(new XMLAttribute(L"MOUSE_SENSITIVITY", savedSensitivity));
  node.addAttribute(new XMLAttribute(L"SWAP_MOUSE", static_cast<int>(savedSwap)));
  // The two buffering switches come from this block even when there is an owner.
  node.addAttribute(new XMLAttribute(L"BUFFERED_KEYBOARD", bufferedKeyboard));
  node.addAttribute(new XMLAttribute(L"BUFFERED_MOUSE", bufferedMouse));
  node.addAttribute(new XMLAttribute(L"MAX_POLL_RATE_KEYBOARD", static_cast<int>(savedKeyboardRate)));
  node.addAttribute(new XMLAttribute(L"MAX_POLL_RATE_MOUSE", static_cast<int>(savedMouseRate)));
  // One blank between the numbers is the form load splits again: 500 and 200 are written as "500
  // 200".
  node.addAttribute(
      new XMLAttribute(L"KEY_REPEAT_RATE", std::to_wstring(repeatDelay) + L" " + std::to_wstring(repeatInterval)));
  return true;
}

}  // namespace Trov
