// EffectMatrices: the transform of an object set on the effect that draws it,
// the same for every object kind.
//
// The parameters, by name:
//   "g_View", "g_ViewInv"    the camera's view matrix and its inverse (shared
//                            by the effects of one pool: each object sets
//                            them for the camera it is drawn with)
//   "g_World"                the object's world matrix
//   "g_WorldView"            world * view
//   "g_WorldViewInv"         the inverse of world * view
//   "g_WorldTransposeInv"    the inverse of the world matrix, transposed
//   "g_WorldViewProjection"  world * view * projection
// An effect without one of them goes without it; the inverses are worked out
// only for an effect that has them. A world matrix without an inverse leaves
// the two inverse parameters as they were.
//
// An object whose vertices are already in world coordinates (a height-map
// terrain, the tree instances) draws with no world matrix: the world is the
// identity and the products are the camera's own matrices.
//
// The object keeps the helper for one draw: the parameters are looked up when
// it is made, so an object that draws several copies (instancing, a skinned
// mesh's frames) sets the camera once and then only each copy's world. The
// camera's matrices are read as they are (updated by the camera). The effect
// and the camera must outlive it. Main thread, like the effect.
#pragma once

#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class Camera;

class EffectMatrices {
 public:
  // Looks up the parameters of effect (not null); sets nothing yet.
  EffectMatrices(ID3DXEffect* effect, const Camera& camera);

  // The camera's and the object's matrices; world null: the identity.
  void set(const D3DXMATRIX* world) const;
  // "g_View" and "g_ViewInv" only.
  void setView() const;
  // The parameters that depend on the world matrix (null: the identity).
  void setWorld(const D3DXMATRIX* world) const;

 private:
  ID3DXEffect* m_effect;
  const Camera& m_camera;
  D3DXHANDLE m_view;
  D3DXHANDLE m_viewInverse;
  D3DXHANDLE m_world;
  D3DXHANDLE m_worldView;
  D3DXHANDLE m_worldViewInverse;
  D3DXHANDLE m_worldTransposeInverse;
  D3DXHANDLE m_worldViewProjection;
};

}  // namespace Trov
