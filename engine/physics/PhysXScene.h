// PhysXScene: one named physics world with the named tables that describe
// physics by name: materials, collision groups (with their 128-bit masks),
// dominance groups and actor groups. Built from a "SCENE" node of a physics
// configuration file by PhysXEngine::loadScenes.
//
// Every lookup by name falls back to the table's "DEFAULT" entry ("DEFAULT"
// groups always exist; "DEFAULT_MATERIAL" only when a "MATERIALIEN" section
// was read). The scene offers a nearest-hit ray cast and a released signal
// that objects with actors in the scene listen to: it is emitted first in
// the destructor, while the NxScene is still alive. The SDK scene steps in
// fixed steps of kStepLength.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/physx/NxPhysics.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class PhysXEngine;
class PhysXScene;
class XMLNode;

class PhysXMaterial : public NamedObject {
 public:
  PhysXMaterial(const std::wstring& name, NxMaterial* material, PhysXScene* scene)
      : NamedObject(name), m_material(material), m_scene(scene) {}
  // Named by the node's "NAME" (its id without one).
  PhysXMaterial(const XMLNode& node, NxMaterial* material, PhysXScene* scene)
      : NamedObject(node), m_material(material), m_scene(scene) {}
  NxMaterial* getNxMaterial() const { return m_material; }
  PhysXScene* getScene() const { return m_scene; }
  // The SDK's material index; 0 without a material.
  NxMaterialIndex getMaterialIndex() const { return m_material ? m_material->getMaterialIndex() : 0; }

 private:
  NxMaterial* m_material;
  PhysXScene* m_scene;
};

class PhysXCollsionGroup : public NamedObject {
 public:
  PhysXCollsionGroup(const std::wstring& name, std::uint16_t id, const NxGroupsMask& mask)
      : NamedObject(name), m_id(id), m_mask(mask) {}
  std::uint16_t getGroupNumber() const { return m_id; }
  NxGroupsMask getGroupsMask() const { return m_mask; }

 private:
  std::uint16_t m_id;
  NxGroupsMask m_mask;
};

class PhysXDominanceGroup : public NamedObject {
 public:
  PhysXDominanceGroup(const std::wstring& name, std::uint16_t id) : NamedObject(name), m_id(id) {}
  std::uint16_t getGroupNumber() const { return m_id; }

 private:
  std::uint16_t m_id;
};

class PhysXActorGroup : public NamedObject {
 public:
  PhysXActorGroup(const std::wstring& name, std::uint16_t id) : NamedObject(name), m_id(id) {}
  std::uint16_t getGroupNumber() const { return m_id; }

 private:
  std::uint16_t m_id;
};

// The group of that exact name, else entry 0 ("DEFAULT"); null for an empty table.
template <class Group>
Group* findGroupByName(const std::vector<Group*>& table, const std::wstring& name) {
  for (Group* g : table)
    if (g && g->getName() == name) return g;
  return table.empty() ? nullptr : table[0];
}

// The first group with that number, else entry 0; null for an empty table.
template <class Group>
Group* findGroupById(const std::vector<Group*>& table, std::uint16_t id) {
  for (Group* g : table)
    if (g && g->getGroupNumber() == id) return g;
  return table.empty() ? nullptr : table[0];
}

template <class Group>
std::uint16_t getGroupId(const Group& group) {
  return group.getGroupNumber();
}

inline NxGroupsMask getGroupsMask(const PhysXCollsionGroup& group) { return group.getGroupsMask(); }

// Material of that exact name, else entry 0; null when the table is empty.
PhysXMaterial* findMaterialByName(const std::vector<PhysXMaterial*>& table, const std::wstring& name);
// First material with that SDK index, else entry 0; null when the table is empty.
PhysXMaterial* findMaterialByIndex(const std::vector<PhysXMaterial*>& table, NxMaterialIndex index);

// A 128-bit mask from text of "0" and "1": the last character is bit 0;
// characters other than "1" set nothing; bits from 128 on are ignored.
NxGroupsMask parseGroupsMask(const std::wstring& text);

// Releases every non-null entry and empties the vector.
template <class T>
void releaseNamedObjects(std::vector<T*>& objects) {
  for (T*& object : objects) {
    if (object) object->release();
    object = nullptr;
  }
  std::vector<T*>().swap(objects);
}

class PhysXScene : public NamedObject {
 public:
  // The game time of one step of the SDK scene (its fixed step).
  static constexpr float kStepLength = 1.0f / 60.0f;

  PhysXScene(PhysXEngine* engine, const XMLNode& node);
  ~PhysXScene() override;

  // Emitted first in the destructor, while the NxScene still exists.
  sigslot::signal1<PhysXScene&> releasedSignal;

  // Null only when creating the scene failed.
  NxScene* getNxScene() const { return m_scene; }
  PhysXEngine* getEngine() const { return m_engine; }
  const std::vector<PhysXCollsionGroup*>& getCollisionGroups() const { return m_collisionGroups; }
  const std::vector<PhysXMaterial*>& getMaterials() const { return m_materials; }
  const std::vector<PhysXDominanceGroup*>& getDominanceGroups() const { return m_dominanceGroups; }
  const std::vector<PhysXActorGroup*>& getActorGroups() const { return m_actorGroups; }

  // Nearest hit of the ray from origin + offset along direction; returns the
  // number of shapes hit (0 without NxScene). The nearest record lands in
  // hit in every case (distance 3.4028235e38 when nothing was hit).
  NxU32 raycastClosest(NxRaycastHit& hit, const NxVec3& origin, const NxVec3& direction, float maxDistance,
                       const NxGroupsMask* groupsMask, std::uint16_t groupBits, const NxVec3& offset) const;

  // Keeps the nearest hit so far; a later hit at the same distance wins.
  class HitHelper : public NxUserRaycastReport {
   public:
    HitHelper() { best.distance = 3.4028235e38f; }
    bool onHit(const NxRaycastHit& hit) override;
    NxRaycastHit best;
  };

  // Waits until the scene accepts writes: until its running step is done.
  static void waitUntilWritable(NxScene& scene);

 private:
  void loadCollisionGroups(const XMLNode& node);
  void loadDominanceGroups(const XMLNode& node);
  void loadMaterials(const XMLNode& node);
  void loadActorGroups(const XMLNode& node);

  NxScene* m_scene = nullptr;
  PhysXEngine* m_engine;
  std::vector<PhysXCollsionGroup*> m_collisionGroups;
  std::vector<PhysXMaterial*> m_materials;
  std::vector<PhysXDominanceGroup*> m_dominanceGroups;
  std::vector<PhysXActorGroup*> m_actorGroups;
};

}  // namespace Trov
