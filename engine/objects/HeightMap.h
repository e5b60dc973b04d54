// HeightMap: what a terrain object offers the objects around it.
//
// A terrain kind derives from BaseObjekt and from this interface; other
// objects (streets, trees, arranged copies) find the terrain by name in the
// object registry and reach it through dynamic_cast<HeightMap*>. Grid
// coordinates (u, v) run over 0..1, u along the terrain's x axis and v along
// its z axis; heights and positions are world values. Edits are bracketed by
// beginEdit and endEdit (the terrain brings its derived data up to date at
// the end).
#pragma once

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class HeightMap {
 public:
  virtual ~HeightMap() = default;

  // Sets the height below a world position to the position's y.
  virtual void setHeightAtWorld(const D3DXVECTOR3& position) = 0;
  virtual void setHeight(const D3DXVECTOR2& uv, const double& height) = 0;
  // Pulls the terrain within a horizontal radius toward the point's height.
  virtual void flattenToPoint(const D3DXVECTOR3& point, double radius, float centreWeight) = 0;
  // A radial bump or dent of a procedural height source.
  virtual void addDent(const D3DXVECTOR2& centre, const D3DXVECTOR2& values, double radius) = 0;
  virtual void addHeight(const D3DXVECTOR2& uv, const double& delta) = 0;
  virtual float getHeight(const D3DXVECTOR2& uv) = 0;
  // The height below a world position.
  virtual float getHeightAtWorld(const D3DXVECTOR3& position) = 0;
  virtual float getHeightAtXZ(const D3DXVECTOR2& xz) { return getHeightAtWorld(D3DXVECTOR3(xz.x, 0.0f, xz.y)); }
  // The surface point at grid coordinates.
  virtual D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) = 0;
  virtual D3DXVECTOR2 worldToUV(const D3DXVECTOR3& position) = 0;
  virtual D3DXVECTOR3 getNormal(const D3DXVECTOR2& uv, bool smooth) = 0;
  virtual D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3& position, bool smooth) {
    return getNormal(worldToUV(position), smooth);
  }
  virtual D3DXVECTOR3 getNormalAtXZ(const D3DXVECTOR2& xz, bool smooth) {
    return getNormalAtWorld(D3DXVECTOR3(xz.x, 0.0f, xz.y), smooth);
  }
  virtual void beginEdit() = 0;
  virtual void endEdit() = 0;
};

}  // namespace Trov
