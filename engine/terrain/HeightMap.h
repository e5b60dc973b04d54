// HeightMap: the interface of every terrain object.
//
// The terrain kinds implement it as their second base beside BaseObjekt;
// other objects find a terrain object by name in the object registry and
// reach it through this interface. Grid coordinates (u, v) run from 0 to 1
// over the terrain, u along the terrain's x axis and v along its z axis.
// Heights and positions are world values. Five edits come first, then eight
// queries, then the bracket around edits; the order is fixed.
#pragma once

#include <string>

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class BaseObjekt;
template <class T>
class MySingleObjektManager;

class HeightMap {
 public:
  virtual ~HeightMap() = default;

  // Sets the height below a world position to the position's y.
  virtual void setHeightAtWorld(const D3DXVECTOR3& position) = 0;
  virtual void setHeight(const D3DXVECTOR2& uv, const double& height) = 0;
  // Pulls the terrain within a horizontal radius towards the point's height.
  virtual void flattenToPoint(const D3DXVECTOR3& point, double radius, float centreWeight) = 0;
  // Adds a radial bump or dent to a procedural height source.
  virtual void addDent(const D3DXVECTOR2& centre, const D3DXVECTOR2& values, double radius) = 0;
  virtual void addHeight(const D3DXVECTOR2& uv, const double& delta) = 0;

  virtual float getHeight(const D3DXVECTOR2& uv) = 0;
  // The height below a world position.
  virtual float getHeightAtWorld(const D3DXVECTOR3& position) = 0;
  // getHeightAtWorld of (x, 0, z).
  virtual float getHeightAtXZ(const D3DXVECTOR2& xz);
  // The surface point at grid coordinates.
  virtual D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) = 0;
  virtual D3DXVECTOR2 worldToUV(const D3DXVECTOR3& position) = 0;
  virtual D3DXVECTOR3 getNormal(const D3DXVECTOR2& uv, bool smooth) = 0;
  virtual D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3& position, bool smooth) = 0;
  // getNormalAtWorld of (x, 0, z).
  virtual D3DXVECTOR3 getNormalAtXZ(const D3DXVECTOR2& xz, bool smooth);

  virtual void beginEdit() = 0;
  virtual void endEdit() = 0;
};

// The object registered under exactly that name, taken as a height map; null
// when the registry is absent, holds no such object or the object is no
// terrain.
HeightMap* findHeightMap(const MySingleObjektManager<BaseObjekt*>* registry, const std::wstring& name);

}  // namespace Trov
