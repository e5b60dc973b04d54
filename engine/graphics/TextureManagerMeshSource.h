// The textures that mesh materials name, served by the device's texture
// manager. The device object installs one after it created its texture
// manager and removes it before the manager goes.
#pragma once

#include <memory>
#include <string>

#include "engine/graphics/MeshServices.h"

namespace Trov {

class TextureManager;

class TextureManagerMeshSource : public MeshTextureSource {
 public:
  explicit TextureManagerMeshSource(TextureManager* manager) : m_manager(manager) {}

  BaseTexture* getTexture(const std::wstring& name) override;
  BaseTexture* getTexture2D(const std::wstring& name) override;
  // Loads the file as a 2D texture with the size limits switched off and
  // adds it to the manager under the file's name.
  BaseTexture* loadTexture2D(const std::wstring& fileName) override;
  std::unique_ptr<PrivateTextures> createPrivateTextures() override;
  void retain(BaseTexture* texture) override;
  void release(BaseTexture* texture) override;

 private:
  TextureManager* m_manager;
};

}  // namespace Trov
