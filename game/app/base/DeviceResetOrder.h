// DeviceResetOrder: the game's listeners of the device's loss and reset, in
// one written order.
//
// The game (Tolvo) owns one object, from before its parts to after them, and
// hands it to them through the engine links (EngineLinks::deviceResets). Its
// slots of the device's signals (Tolvo::onLostDevice, Tolvo::onResetDevice)
// hand each loss and reset to it; a part that holds objects on the device
// which do not outlive a reset adds itself under its stage when it is made
// (add) and keeps the registration while it lives.
//
// The order, and why:
//
//   stage          what rebuilds there                      today
//   kRenderTargets surfaces and targets the game draws into none of the game's
//   kEffects       effects and their parameters, which      none of the game's
//                  read those targets
//   kOverlay       what draws over the finished picture:    MiniMap (its line
//                  the HUD's and the map's device objects   object)
//
// A reset rebuilds stage by stage in this order: a later stage may use what
// an earlier one made (an effect binds a target, the overlay draws over the
// picture the effects finished). A loss lets go in the reverse order: what
// uses something lets go before it. Within one stage the order is the one of
// adding; listeners of one stage must not depend on each other (give a new
// one that does a stage of its own, in this table).
//
// The engine's own listeners (its textures, effects, fonts, sprites, the
// renderers' targets, the level objects' buffers, the cameras, the GUI, the
// input's display size) rebuild in the engine's own written order, by the
// device's stages (D3DInterface::ResetStage), all of them before the game's
// (the device's deviceReset follows its last stage) and let go after them.
//
// Main thread only; nothing is owned through it.
#pragma once

#include <functional>

#include "game/app/base/ListenerOrder.h"

class DeviceResetOrder {
 public:
  enum class Stage { kRenderTargets = 0, kEffects = 1, kOverlay = 2 };

  // lost and reset may be empty (nothing to do then).
  [[nodiscard]] ListenerRegistration add(Stage stage, std::function<void()> lost, std::function<void()> reset);

  // The device was lost: every listener's lost, the last stage first.
  void deviceLost();
  // The device has been reset: every listener's reset, the first stage first.
  void deviceReset();

  std::size_t size() const { return m_listeners.size(); }

 private:
  struct Listener {
    std::function<void()> lost;
    std::function<void()> reset;
  };
  ListenerOrder<Stage, Listener> m_listeners;
};
