// SplineManager: the owner of the splines of the loaded level.
//
// Created with new and owned by the engine object. Registers the console
// command "SPL_reload Name", which reloads the spline of that name; a name
// that no spline has does nothing and gives no reply. Loading splines comes
// with the spline type; until then no spline exists, so every name is
// unknown.
#pragma once

#include "engine/core/ConsoleCommand.h"

namespace Trov {

class SplineManager : public ConsoleCommandReceiver {
 public:
  SplineManager();
  ~SplineManager() override;
};

}  // namespace Trov
