#include "engine/render/RenderManager.h"

namespace Trov {

RenderManager::RenderManager() = default;

RenderManager::~RenderManager() = default;

void RenderManager::setScenegraph(SceneGraph* sceneGraph) { m_sceneGraph = sceneGraph; }

}  // namespace Trov
