// The physics description of a scene object, read from and written to its
// "BASE_DATA" node: one PhysXShapeParam per "PHYSX_SHAPE_PARAM" child, the
// actor template from "PHYSX_ACTOR_DESC" and the body template from
// "PHYSX_BODY_DESC". Names of materials and groups stay names here; they are
// resolved against the object's scene when its actor is built.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/physx/NxPhysics.h"

namespace Trov {

class PhysXMeshData;
class XMLNode;

// Finds a loaded mesh by name (null when there is none).
using PhysXMeshLookup = std::function<PhysXMeshData*(const std::wstring&)>;

class PhysXShapeParam {
 public:
  enum Type { BOX = 0, CAPSULE = 1, SPHERE = 2, CONVEX = 3, TRI = 4 };

  // Fills the record from its defaults and the node. "MESH" is looked up
  // through meshes; without a lookup, or for an unknown name, there is no mesh.
  void load(const XMLNode& node, const PhysXMeshLookup& meshes = {});
  // Writes the record into an empty "PHYSX_SHAPE_PARAM" node.
  void save(XMLNode& node) const;

  int m_type = BOX;
  float m_sizeRel[3] = {1.0f, 1.0f, 1.0f};
  float m_sizeOff[3] = {0.0f, 0.0f, 0.0f};
  PhysXMeshData* m_mesh = nullptr;  // not owned
  float m_posRel[3] = {0.0f, 0.0f, 0.0f};
  float m_posOff[3] = {0.0f, 0.0f, 0.0f};
  std::wstring m_materialName = L"DEFAULT";
  std::wstring m_groupName = L"DEFAULT";
  std::wstring m_dominanceGroupName = L"DEFAULT";
  std::wstring m_actorGroupName = L"DEFAULT";
  std::uint32_t m_flags = 0;
};

// "PHYSX_ACTOR_DESC": density, actor flags and group; the rest the SDK's
// defaults. ("SLEEPING" is the object's own.)
NxActorDesc loadActorDesc(const XMLNode& node);
void saveActorDesc(const NxActorDesc& desc, XMLNode& node);
// "PHYSX_BODY_DESC": mass, sleep settings, centre of mass and body flags.
NxBodyDesc loadBodyDesc(const XMLNode& node);
void saveBodyDesc(const NxBodyDesc& desc, XMLNode& node);

}  // namespace Trov
