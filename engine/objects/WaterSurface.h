// WaterSurface / MirrorSurface: what the water and reflection render passes
// ask of the scene objects they draw.
//
// A water object (water, ice, mirror kinds) gives its plane, facing up out
// of the water, its clip plane, facing down, and how deep the refraction
// reaches. Mirror objects are water surfaces too; the reflection pass draws
// only mirrors. Object kinds inherit these beside BaseObjekt; the
// inheritance is virtual, so a mirror kind built on a water kind is one
// water surface.
#pragma once

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class WaterSurface {
 public:
  virtual ~WaterSurface() = default;
  virtual D3DXPLANE getPlane() const = 0;
  virtual D3DXPLANE getClipPlane() const = 0;
  virtual float getMaxRefractDepth() const = 0;
};

class MirrorSurface : public virtual WaterSurface {};

}  // namespace Trov
