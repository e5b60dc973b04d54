// The mesh manager.
#include "engine/graphics/MeshManager.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/AnimatedMesh.h"
#include "engine/graphics/Mesh.h"

namespace Trov {

// Keeps two lists of loaded meshes, plain and skinned, and holds one reference on each entry until
// releaseAll or the destructor gives it back. load appends to the lists and can run several times
// with different configurations. The lookups walk a list from the front and hand out plain
// pointers, which the manager's reference covers only until releaseAll.
MeshManager::~MeshManager() { releaseAll(); }

void MeshManager::load(const XMLNode& config) {
  MyLogFile& log = moduleLog(LogModule::MeshManager);
  TROV_LOG(log, 25, LOG_TYPE_INFO, L"Trov::MeshManager::load" << L" Start!" << std::endl);
  {
    LogBlock<MyLogFile> block(log);
    // A mesh of a name already loaded stays as it is: the entry's file is
    // not read again.
    auto loadedBefore = [&log](const XMLNode& entry, auto find, const wchar_t* kind) {
      // An entry without a name cannot be matched beforehand, so it counts as not loaded and goes
      // on to loadMesh.
      const XMLAttribute* name = entry.getAttribute(L"NAME");
      if (name == nullptr || !find(name->getValue())) return false;
      TROV_LOG(log, 25, LOG_TYPE_INFO,
               kind << L" " << name->getValue() << L" already exists! SKIP loading" << std::endl);
      return true;
    };
    for (int i = 0; i < config.getChildCount(L"MESH"); ++i) {
      const XMLNode& entry = *config.getChild(L"MESH", i);
      Mesh* existing = nullptr;
      if (loadedBefore(
              entry, [&](const std::wstring& name) { return findMesh(name, existing); }, L"Mesh"))
        continue;
      Mesh* mesh = new Mesh();
      // The name is checked again because an entry without "NAME" leaves the new object with its
      // own default name. The search runs before push_back, so the mesh cannot find itself;
      // release drops the reference that came with new.
      if (!mesh->loadMesh(entry) || findMesh(mesh->getName(), existing)) mesh->release();
      else m_meshes.push_back(mesh);
    }
    for (int i = 0; i < config.getChildCount(L"ANIMATED_MESH"); ++i) {
      const XMLNode& entry = *config.getChild(L"ANIMATED_MESH", i);
      AnimatedMesh* existing = nullptr;
      if (loadedBefore(
              entry, [&](const std::wstring& name) { return findAnimatedMesh(name, existing); }, L"AnimatedMesh"))
        continue;
      AnimatedMesh* mesh = new AnimatedMesh();
      // The qualified call picks NamedObject's release explicitly, as releaseAll does.
      if (!mesh->loadMesh(entry) || findAnimatedMesh(mesh->getName(), existing)) mesh->NamedObject::release();
      else m_animatedMeshes.push_back(mesh);
    }
  }
  TROV_LOG(log, 25, LOG_TYPE_INFO, L"Trov::MeshManager::load" << L" End!" << std::endl);
}

bool MeshManager::findMesh(const std::wstring& name, Mesh*& mesh) const {
  // Cleared first, so that a miss leaves null, which getMesh passes on.
  mesh = nullptr;
  for (Mesh* m : m_meshes)
    if (m && m->getName() == name) {
      mesh = m;
      return true;
    }
  return false;
}

bool MeshManager::findAnimatedMesh(const std::wstring& name, AnimatedMesh*& mesh) const {
  mesh = nullptr;
  for (AnimatedMesh* m : m_animatedMeshes)
    if (m && m->getName() == name) {
      mesh = m;
      return true;
    }
  return false;
}

Mesh* MeshManager::getMesh(const std::wstring& name) const {
  Mesh* m = nullptr;
  findMesh(name, m);
  return m;
}

AnimatedMesh* MeshManager::getAnimatedMesh(const std::wstring& name) const {
  AnimatedMesh* m = nullptr;
  findAnimatedMesh(name, m);
  return m;
}

void MeshManager::releaseAll() {
  for (Mesh*& m : m_meshes) {
    if (m) m->release();
    m = nullptr;
  }
  for (AnimatedMesh*& m : m_animatedMeshes) {
    if (m) m->NamedObject::release();
    m = nullptr;
  }
  m_meshes.clear();
  m_animatedMeshes.clear();
}

}  // namespace Trov
