// ObjektManager: the engine's registry of scene objects.
//
// Created and owned by the engine object; it is the name registry of every
// scene object of the running level (MySingleObjektManager with BaseObjekt
// pointers) and a console command receiver. The "OBJ_" console commands, the
// in-game object editor and the object loader come with the object model.
//
// The debug box buffers live in the device's default pool: the engine asks
// for them once the device exists, and again after every device reset.
#pragma once

#include <cstdint>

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
};

}  // namespace Trov
