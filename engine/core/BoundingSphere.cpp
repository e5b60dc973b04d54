/*
 * Grows a sphere around its fixed centre: radii 1 and 2 with centres 3 apart give radius 5.
 */
#include "engine/core/BoundingSphere.h"

#include <cmath>

namespace Trov {

void BoundingSphere::merge(const BoundingSphere& other) {
  const float dx = other.center.x - center.x;
  const float dy = other.center.y - center.y;
  const float dz = other.center.z - center.z;
  const float reach = std::sqrt(dx * dx + dy * dy + dz * dz) + other.radius;
  setRadius(reach > radius ? reach : radius);
}

}  // namespace Trov
