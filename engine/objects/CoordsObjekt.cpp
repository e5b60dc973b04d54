/*
 * Builds, saves and draws an axis-and-tool gizmo made of up to ten child objects, one per slot,
 * which it owns by one reference each. The children come from the "COORDS_DATA" section, and an
 * empty slot is null, so the loops over the slots test for that. followObjekt lays the gizmo and
 * its children onto a target object, while setActiveAxes dims single axes. Drawing depends on
 * state set beforehand: the pass kind stored by setRenderTechnique, the axis mode and the edit
 * mode.
 */
#include "engine/objects/CoordsObjekt.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/MeshServices.h"
#include "engine/objects/ObjektFactory.h"

namespace Trov {

// Indexed by slot for both loading and saving, so the order must match the Slot values. SCALE
// stands before ROTATE here, unlike in kPassOrder.
const wchar_t* const CoordsObjekt::kSlotNames[SLOT_COUNT] = {
    L"WORLD_X", L"WORLD_Y", L"WORLD_Z", L"LOKAL_X", L"LOKAL_Y", L"LOKAL_Z", L"MOVE", L"SCALE", L"ROTATE", L"VELOCITY"};

namespace {

BaseObjekt* makeCoords(const XMLNode& node, ObjektManager* manager) { return new CoordsObjekt(node, manager); }

// The slots in the order most operations pass things on: world axes, local
// axes, then the move, rotate, scale and velocity tools.
constexpr CoordsObjekt::Slot kPassOrder[] = {
    CoordsObjekt::WORLD_X, CoordsObjekt::WORLD_Y, CoordsObjekt::WORLD_Z, CoordsObjekt::LOKAL_X, CoordsObjekt::LOKAL_Y,
    CoordsObjekt::LOKAL_Z, CoordsObjekt::MOVE,    CoordsObjekt::ROTATE,  CoordsObjekt::SCALE,   CoordsObjekt::VELOCITY};

}  // namespace

void CoordsObjekt::registerKind() { registerObjektKind(L"COORDS", &makeCoords); }

CoordsObjekt::CoordsObjekt(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {
  const XMLNode* data = node.getChild(L"COORDS_DATA");
  if (data == nullptr) return;
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    const XMLNode* child = data->getChild(kSlotNames[slot]);
    if (child == nullptr) continue;
    const XMLAttribute* type = child->getAttribute(L"TYPE");
    // The type is tested before the factory runs, so a gizmo nested in a gizmo is never built; its
    // slot stays empty and loading goes on with the next one.
    if (type != nullptr && resolveObjektType(type->getValue()) == L"COORDS") {
      MyLogger::getInstance().write(25, LOG_TYPE_WARNING,
                                    L"Trov::CoordsObjekt: \"" + std::wstring(kSlotNames[slot]) + L"\" of \"" +
                                        getName() + L"\" is a gizmo itself, left empty\n",
                                    true);
      continue;
    }
    m_parts[slot] = createObjekt(*child, manager);
    if (m_parts[slot] == nullptr) {
      MyLogger::getInstance().write(25, LOG_TYPE_WARNING,
                                    L"Trov::CoordsObjekt: \"" + std::wstring(kSlotNames[slot]) + L"\" of \"" +
                                        getName() + L"\" makes no object\n",
                                    true);
    }
  }
}

CoordsObjekt::CoordsObjekt(const CoordsObjekt& other) : BaseObjekt(other) {
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    // Cloning gives the copy parts of its own, so moving or releasing one gizmo leaves the other's
    // parts alone.
    m_parts[slot] = other.m_parts[slot] != nullptr ? other.m_parts[slot]->clone() : nullptr;
  }
}

CoordsObjekt::~CoordsObjekt() {
  for (BaseObjekt*& part : m_parts) {
    if (part != nullptr) part->release();
    part = nullptr;
  }
}

void CoordsObjekt::save(XMLNode& node) {
  BaseObjekt::save(node);
  // The base class may already have written a "TYPE"; it is overwritten rather than added twice,
  // so that the node loads as a gizmo again.
  if (XMLAttribute* type = node.getAttribute(L"TYPE")) type->setValue(L"COORDS");
  else node.addAttribute(new XMLAttribute(L"TYPE", L"COORDS"));
  auto* data = new XMLNode(L"COORDS_DATA");
  node.addChild(data);
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    if (m_parts[slot] == nullptr) continue;
    auto* child = new XMLNode(kSlotNames[slot]);
    data->addChild(child);
    m_parts[slot]->save(*child);
    // A part's rotation is dropped from its saved node. The node is deleted only once removeChild
    // has detached it, since until then the parent still holds it.
    XMLNode* base = child->getChild(L"BASE_DATA");
    XMLNode* rotation = base != nullptr ? base->getChild(L"ROTATION_QUAT") : nullptr;
    if (rotation != nullptr && base->removeChild(rotation)) delete rotation;
  }
}

void CoordsObjekt::followObjekt(BaseObjekt* object) {
  if (object == nullptr) return;
  const D3DXVECTOR3 position = object->getPosition();
  const D3DXVECTOR3 scale = object->getScale();
  const D3DXQUATERNION rotation = object->getRotation();
  setPosition(position, true);
  setScale(scale);
  setRotationQuaternion(rotation, true);
  const D3DXVECTOR3 one(1.0f, 1.0f, 1.0f);
  const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
  // Each axis part stretches along its own axis only: a target scale of (2, 3, 4) gives (2, 1, 1),
  // (1, 3, 1) and (1, 1, 4).
  const D3DXVECTOR3 axisScale[3] = {D3DXVECTOR3(scale.x, 1.0f, 1.0f), D3DXVECTOR3(1.0f, scale.y, 1.0f),
                                    D3DXVECTOR3(1.0f, 1.0f, scale.z)};
  for (int axis = 0; axis < 3; ++axis) {
    // The slot arithmetic here and for LOKAL_X needs the X, Y and Z slots to be consecutive.
    BaseObjekt* world = m_parts[WORLD_X + axis];
    if (world == nullptr) continue;
    world->setPosition(position);
    // Modes 0 and 1 keep the world axes unscaled and unrotated, differing only in billboard mode.
    // Mode 2 makes them take the target's rotation and scale as the local axes do. In other modes
    // they just move along.
    if (m_axisMode == 0 || m_axisMode == 1) {
      world->setBillboardMode(m_axisMode == 0 ? 0 : 2);
      world->setScale(one);
      world->setRotationYawPitchRoll(zero);
    } else if (m_axisMode == 2) {
      world->setBillboardMode(0);
      world->setScale(axisScale[axis]);
      world->setRotationQuaternion(rotation);
    }
  }
  // The tools take over the position only and keep their own scale and rotation.
  for (Slot tool : {MOVE, ROTATE, SCALE, VELOCITY}) {
    if (m_parts[tool] != nullptr) m_parts[tool]->setPosition(position);
  }
  for (int axis = 0; axis < 3; ++axis) {
    BaseObjekt* local = m_parts[LOKAL_X + axis];
    if (local == nullptr) continue;
    local->setPosition(position);
    local->setRotationQuaternion(rotation);
    local->setScale(axisScale[axis]);
  }
}

void CoordsObjekt::setActiveAxes(const unsigned char& mask) {
  for (int axis = 0; axis < 3; ++axis) {
    // Bit 0 is X, bit 1 is Y, bit 2 is Z, for world and local axis alike. Mask 5 leaves X and Z at
    // 1.0 and dims Y to 0.1. A later setAlpha overwrites this dimming.
    const float alpha = (mask & (1u << axis)) != 0 ? 1.0f : 0.1f;
    for (BaseObjekt* part : {m_parts[WORLD_X + axis], m_parts[LOKAL_X + axis]}) {
      if (part != nullptr) part->setAlpha(alpha);
    }
  }
}

void CoordsObjekt::render(Camera& camera) {
  // Draws only when the last pass kind set was 4, 6 or 9.
  if (m_technique != 4 && m_technique != 6 && m_technique != 9) return;
  IDirect3DDevice9* device = MeshServices::device();
  // With the depth test off, scene geometry does not hide the gizmo, and draw order decides what
  // covers what: the tool comes last and lands on top of the axes.
  if (device != nullptr) device->SetRenderState(D3DRS_ZENABLE, FALSE);
  for (Slot slot : {LOKAL_X, LOKAL_Y, LOKAL_Z}) {
    if (m_parts[slot] != nullptr) m_parts[slot]->render(camera);
  }
  if (m_axisMode != 3) {
    for (Slot slot : {WORLD_X, WORLD_Y, WORLD_Z}) {
      if (m_parts[slot] != nullptr) m_parts[slot]->render(camera);
    }
  }
  // At most one tool is drawn; an edit mode outside 1 to 4 shows none.
  BaseObjekt* tool = nullptr;
  if (m_editMode == 1) tool = m_parts[MOVE];
  else if (m_editMode == 3) tool = m_parts[ROTATE];
  else if (m_editMode == 4) tool = m_parts[VELOCITY];
  else if (m_editMode == 2) tool = m_parts[SCALE];
  if (tool != nullptr) tool->render(camera);
  // Switched on whatever the state was on entry.
  if (device != nullptr) device->SetRenderState(D3DRS_ZENABLE, TRUE);
}

bool CoordsObjekt::getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const float& best,
                                       float& distance) {
  (void)origin;
  (void)direction;
  (void)best;
  (void)distance;
  // The gizmo as a whole is never hit by a ray, and distance stays unwritten, so a caller must
  // check the result first.
  return false;
}

void CoordsObjekt::calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) {
  for (Slot slot : kPassOrder) {
    if (m_parts[slot] != nullptr) m_parts[slot]->calcCameraParams(camera, overridePosition);
  }
}

void CoordsObjekt::setAlpha(const float& alpha) {
  for (Slot slot : {WORLD_X, WORLD_Y, WORLD_Z, LOKAL_X, LOKAL_Y, LOKAL_Z, MOVE, ROTATE, VELOCITY, SCALE}) {
    if (m_parts[slot] != nullptr) m_parts[slot]->setAlpha(alpha);
  }
}

void CoordsObjekt::setRenderTechnique(const unsigned& passKind, const int& shadowQuality) {
  BaseObjekt::setRenderTechnique(passKind, shadowQuality);
  for (Slot slot : kPassOrder) {
    // Parts that are currently not drawn get the pass kind too, so a change of axis or edit mode
    // needs no further call.
    if (m_parts[slot] != nullptr) m_parts[slot]->setRenderTechnique(passKind, shadowQuality);
  }
  m_technique = passKind;
}

int CoordsObjekt::createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) {
  (void)actors;
  (void)scene;
  return 0;
}

void CoordsObjekt::calcBoundingBox() {
  // Starting from a point at the gizmo's position keeps the box defined even when every slot is
  // empty. The tools are left out, so the edit mode has no effect on the bounds.
  m_boundingBox = BoundingBox(m_position, m_position);
  for (Slot slot : {WORLD_X, WORLD_Y, WORLD_Z, LOKAL_X, LOKAL_Y, LOKAL_Z}) {
    if (m_parts[slot] != nullptr) m_boundingBox.merge(m_parts[slot]->getBoundingBox());
  }
}

void CoordsObjekt::calcBoundingSphere() {
  // Merges the same six axis parts as the box, starting from radius 0.
  m_boundingSphere = BoundingSphere(m_position, 0.0f);
  for (Slot slot : {WORLD_X, WORLD_Y, WORLD_Z, LOKAL_X, LOKAL_Y, LOKAL_Z}) {
    if (m_parts[slot] != nullptr) m_boundingSphere.merge(m_parts[slot]->getUpdatedBoundingSphere());
  }
}

}  // namespace Trov
