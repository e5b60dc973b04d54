#include "engine/scene/SceneGraph.h"

namespace Trov {

SceneGraph::SceneGraph() = default;

SceneGraph::~SceneGraph() = default;

}  // namespace Trov
