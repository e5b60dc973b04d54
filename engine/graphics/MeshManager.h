// MeshManager: the meshes and skinned meshes of the loaded scenes, found by
// name. Owned by the device object (D3DInterface::getMeshManager). Messages
// go to "TrovMeshManager.log".
#pragma once

#include <string>
#include <vector>

namespace Trov {

class AnimatedMesh;
class Mesh;
class XMLNode;

class MeshManager {
 public:
  MeshManager() = default;
  // Releases every mesh and skinned mesh.
  ~MeshManager();
  MeshManager(const MeshManager&) = delete;
  MeshManager& operator=(const MeshManager&) = delete;

  // Loads the "MESH" and then the "ANIMATED_MESH" children of a mesh
  // configuration; a mesh that fails to load, or whose name is already
  // taken, is dropped.
  void load(const XMLNode& config);
  // By exact name, the first match; null when absent. No reference added.
  Mesh* getMesh(const std::wstring& name) const;
  AnimatedMesh* getAnimatedMesh(const std::wstring& name) const;
  bool findMesh(const std::wstring& name, Mesh*& mesh) const;
  bool findAnimatedMesh(const std::wstring& name, AnimatedMesh*& mesh) const;
  // Releases every mesh and skinned mesh once and empties both lists.
  void releaseAll();

  const std::vector<Mesh*>& getMeshes() const { return m_meshes; }
  const std::vector<AnimatedMesh*>& getAnimatedMeshes() const { return m_animatedMeshes; }

 private:
  std::vector<Mesh*> m_meshes;
  std::vector<AnimatedMesh*> m_animatedMeshes;
};

}  // namespace Trov
