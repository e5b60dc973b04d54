// SceneGraph: the octree of the scene objects that are updated and drawn.
//
// The engine object creates exactly one, owns it and deletes it; the render
// manager receives it once the device exists. It is a console command
// receiver. The octree, its objects, the render lists, the day cycle and the
// "SG_" commands come with the scene graph proper; until then the graph is
// empty and holds nothing.
#pragma once

#include "engine/core/ConsoleCommand.h"

namespace Trov {

class SceneGraph : public ConsoleCommandReceiver {
 public:
  SceneGraph();
  ~SceneGraph() override;
};

}  // namespace Trov
