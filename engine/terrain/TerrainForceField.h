// The force field over a terrain: a box of the physics SDK, centred on the
// terrain's configured position with the terrain's scale as half extents,
// whose linear kernel pushes with a constant force, random noise and a pull
// towards a target velocity on each axis where that velocity is not zero.
// Both terrain kinds read its settings from "FORCE_FIELD" ("CREATE",
// "COLL_GROUP", "CONST_FORCE", "NOISE_FORCE", "TARGET_VELOCITY_FORCE") and
// create it with their actors.
#pragma once

#include <string>

#include "platform/d3dx9/d3dx9math.h"
#include "platform/physx/NxPhysics.h"

namespace Trov {

class PhysXScene;
class XMLNode;

struct TerrainForceFieldSettings {
  bool create = false;
  D3DXVECTOR3 constForce{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 noiseForce{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 targetVelocityForce{0.0f, 0.0f, 0.0f};
  std::wstring collGroup;

  // Reads a "FORCE_FIELD" node; missing keys and components keep theirs.
  void read(const XMLNode& node);
};

class TerrainForceField {
 public:
  TerrainForceField() = default;
  TerrainForceField(const TerrainForceField&) = delete;
  TerrainForceField& operator=(const TerrainForceField&) = delete;
  ~TerrainForceField() { release(); }

  // Creates kernel and field in the scene unless a field exists; false
  // (logged) when the SDK refuses one of them.
  bool create(PhysXScene& scene, const TerrainForceFieldSettings& settings, const D3DXVECTOR3& position,
              const D3DXVECTOR3& scale);
  // Releases field and kernel in the scenes they were made in.
  void release();

  NxForceField* getField() const { return m_field; }
  NxForceFieldLinearKernel* getKernel() const { return m_kernel; }

 private:
  NxForceField* m_field = nullptr;
  NxForceFieldLinearKernel* m_kernel = nullptr;
};

}  // namespace Trov
