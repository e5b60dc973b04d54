// PhysXInitParams: the start-up flags of the physics engine, kept in the
// "PHYSXPARAMS" node of "config.cfg".
//
//   "INIT_PHYSX"       create the physics SDK when the engine initialises
//   "VISUAL_DEBUGGER"  connect to the remote visual debugger after creating it
//
// Both are false after construction and are read as integer text (true when
// not 0). Only "INIT_PHYSX" is written back: the visual debugger is switched
// on for one run from the command line or by editing the file.
//
// The collision cache folder is no key of the file: the engine object sets
// it ("CollisionCache", beside the effect cache); the physics SDK keeps the
// collision trees of large triangle meshes there
// (physx::setCollisionCacheFolder). Empty: none.
#pragma once

#include <string>

namespace Trov {

class XMLNode;

class PhysXInitParams {
 public:
  // Reads the attributes that are present; absent keys keep their values.
  // Always true.
  bool load(const XMLNode& node);
  // Appends the attribute "INIT_PHYSX" to the node. Always true.
  bool save(XMLNode& node) const;

  bool m_initPhysX = false;
  bool m_visualDebugger = false;
  std::wstring m_collisionCacheFolder;
};

}  // namespace Trov
