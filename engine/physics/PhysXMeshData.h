// PhysXMeshData: what the physics needs of a loaded mesh to size shapes and
// cook collision meshes from it: its name, bounds and geometry. The graphics
// library's meshes provide it; tests and tools can provide their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/physx/NxFoundation.h"

namespace Trov {

class PhysXMeshData {
 public:
  virtual ~PhysXMeshData() = default;
  virtual const std::wstring& getMeshName() const = 0;
  // Size of the bounding box (maximum minus minimum).
  virtual NxVec3 getBoundingBoxSize() const = 0;
  virtual float getBoundingSphereRadius() const = 0;
  // The first three floats of every vertex.
  virtual std::vector<NxVec3> getPositions() const = 0;
  // Three indices per face, widened to 32 bits.
  virtual std::vector<std::uint32_t> getIndices() const = 0;
};

}  // namespace Trov
