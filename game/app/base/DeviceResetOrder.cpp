/*
 * Keeps a part's two callbacks as one listener, so its loss and reset share a stage; the flag
 * given to forEach is true for the backward walk of a loss, and empty callbacks are skipped.
 */
#include "game/app/base/DeviceResetOrder.h"

#include <utility>

ListenerRegistration DeviceResetOrder::add(Stage stage, std::function<void()> lost, std::function<void()> reset) {
  return m_listeners.add(stage, Listener{std::move(lost), std::move(reset)});
}

void DeviceResetOrder::deviceLost() {
  m_listeners.forEach(true, [](const Listener& listener) {
    if (listener.lost) listener.lost();
    return true;
  });
}

void DeviceResetOrder::deviceReset() {
  m_listeners.forEach(false, [](const Listener& listener) {
    if (listener.reset) listener.reset();
    return true;
  });
}
