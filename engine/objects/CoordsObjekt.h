// CoordsObjekt: the axis gizmo of the in-game object editor ("TYPE"
// "COORDS").
//
// A set of scene objects built from the children of "COORDS_DATA" (each a
// complete object node): the world axes "WORLD_X/Y/Z", the local axes
// "LOKAL_X/Y/Z" and the tools "MOVE", "SCALE", "ROTATE", "VELOCITY". They
// belong to the gizmo and are not registered. The editor finds the gizmo by
// the name "COORDS" and, every update while an object is edited, makes it
// follow that object, shows the axes its keys act on at full alpha (the
// others faint) and picks the tool of its operation. The gizmo draws on top
// of the scene (no depth test), in the normal, shadow-pass and deferred
// techniques only. Missing children leave their slots empty; every
// operation skips empty slots. A part may not be a gizmo itself (refused,
// logged), so a hostile file cannot nest gizmos without end. Main thread
// only.
#pragma once

#include <array>

#include "engine/objects/BaseObjekt.h"

namespace Trov {

class CoordsObjekt : public BaseObjekt {
 public:
  // Slots in the order of the "COORDS_DATA" children.
  enum Slot { WORLD_X, WORLD_Y, WORLD_Z, LOKAL_X, LOKAL_Y, LOKAL_Z, MOVE, SCALE, ROTATE, VELOCITY, SLOT_COUNT };
  static const wchar_t* const kSlotNames[SLOT_COUNT];

  CoordsObjekt(const XMLNode& node, ObjektManager* manager);
  CoordsObjekt(const CoordsObjekt& other);
  ~CoordsObjekt() override;
  BaseObjekt* clone() const override { return new CoordsObjekt(*this); }
  // The common part with "TYPE" "COORDS", then "COORDS_DATA" with each part
  // under its slot name. The parts' rotations are left out: their pose
  // follows the edited object.
  void save(XMLNode& node) override;

  // Takes the object's position, scale and rotation and places the axes and
  // tools on it (nothing for null).
  void followObjekt(BaseObjekt* object);
  // Bits 1 x, 2 y, 4 z: the world and local axes of a set bit get alpha 1,
  // the others 0.1.
  void setActiveAxes(const unsigned char& mask);
  // 1 move, 2 scale, 3 rotate, 4 velocity: the tool drawn.
  void setEditMode(int mode) { m_editMode = mode; }
  int getEditMode() const { return m_editMode; }
  // 0 world axes upright, 1 upright and turned to the camera, 2 turned and
  // scaled with the object, 3 hidden.
  void setAxisMode(int mode) { m_axisMode = mode; }
  int getAxisMode() const { return m_axisMode; }
  BaseObjekt* getPart(Slot slot) const { return m_parts[slot]; }

  void render(Camera& camera) override;
  void calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) override;
  void setAlpha(const float& alpha) override;
  void setRenderTechnique(const unsigned& passKind, const int& shadowQuality) override;
  int createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) override;
  // Never hit: the gizmo stands on the edited object and is drawn over the
  // scene, so a click meant for the object must not pick the gizmo.
  bool getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const float& best,
                           float& distance) override;
  // The technique value last set.
  unsigned getTechnique() const { return m_technique; }

  // Registers "COORDS" with the object factory.
  static void registerKind();

 protected:
  void calcBoundingBox() override;
  void calcBoundingSphere() override;

 private:
  std::array<BaseObjekt*, SLOT_COUNT> m_parts{};
  int m_editMode = 0;
  int m_axisMode = 0;
  unsigned m_technique = 0;
};

}  // namespace Trov
