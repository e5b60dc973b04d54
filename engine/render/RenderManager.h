// RenderManager: the owner of the render passes and renderers.
//
// Created with new and owned by the engine object. Once the device exists the
// engine hands it the scene graph, which the manager keeps for its passes and
// renderers. The passes, the renderers, the device-signal handling and the
// "RP_" commands come with the render pipeline.
#pragma once

#include "engine/core/ConsoleCommand.h"

namespace Trov {

class SceneGraph;

class RenderManager : public ConsoleCommandReceiver {
 public:
  RenderManager();
  ~RenderManager() override;

  // Stores the scene graph (not owned; may be null).
  void setScenegraph(SceneGraph* sceneGraph);
  SceneGraph* getScenegraph() const { return m_sceneGraph; }

 private:
  SceneGraph* m_sceneGraph = nullptr;
};

}  // namespace Trov
