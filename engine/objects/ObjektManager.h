// ObjektManager: the engine's registry of scene objects.
//
// Created and owned by the engine object; it is the name registry of every
// scene object of the running level (MySingleObjektManager with BaseObjekt
// pointers) and a console command receiver. It loads objects files: every
// "OBJEKT" node goes through the factory and into the registry, the objects
// run their post-load passes, the insertion rule ("INSERT_IN_SCENEGRAPH",
// "ADD_2_SCENEGRAPH", "DONTADD_2_SCENEGRAPH") puts them into the scene
// through the inserter the engine object hands in. The "OBJ_" console
// commands, the in-game object editor, arranged copies ("OBJEKT_ANORDNUNG")
// and physics creation ("CREATE_PHYSX") come with their parts; until then a
// file that asks for them gets a log line and the rest loads.
//
// The debug box buffers live in the device's default pool: the engine asks
// for them once the device exists, and again after every device reset.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/MySingleObjektManager.h"

namespace Trov {

class ObjektManager : public MySingleObjektManager<BaseObjekt*> {
 public:
  ObjektManager();
  ~ObjektManager() override;

  // Creates (again) the shared debug-box vertex and index buffers. There is
  // no Direct3D device to create them on yet: the call logs that and leaves
  // the buffers absent, which every box drawing treats as "draw nothing".
  void createBoxBuffers();
  bool hasBoxBuffers() const { return false; }
  // Draws the box in the colour (filled or as wireframe) with the debug
  // buffers; nothing while they do not exist.
  void drawBox(const BoundingBox& box, std::uint32_t colour, bool filled);

  // Loads the objects of an objects file's root node; returns the objects
  // it registered, in order (the registry holds their references).
  std::vector<BaseObjekt*> loadObjects(const XMLNode& root);

  // Puts a loaded object into the scene (the engine object hands in its
  // scene graph's insertion); without one nothing is inserted.
  using SceneInserter = std::function<void(BaseObjekt*)>;
  void setSceneInserter(SceneInserter inserter) { m_sceneInserter = std::move(inserter); }

 private:
  SceneInserter m_sceneInserter;
};

}  // namespace Trov
