/*
 * Answers texture requests of mesh materials from one texture manager, which this code uses but
 * does not create or free. Lookups are forwarded as they are, while a file load builds the texture
 * first and then registers it. Private textures get a manager of their own, apart from the shared
 * one.
 */
#include "engine/graphics/TextureManagerMeshSource.h"

#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureFileInfo.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"

namespace Trov {

namespace {

// Full size whatever the texture-quality setting says.
TextureLoadOptions unlimited() { return TextureLoadOptions(0, 0xFFFFFFFFu, true, true); }

class PrivateManager : public MeshTextureSource::PrivateTextures {
 public:
  void load(const XMLNode& textures) override {
    TextureLoadOptions options = unlimited();
    // The manager works on a copy, so the caller's const node stays as it was.
    XMLNode copy(textures);
    m_manager.load(copy, options);
  }
  BaseTexture* getTexture(const std::wstring& name) override { return m_manager.getTexture(name); }

 private:
  TextureManager m_manager;
};

}  // namespace

BaseTexture* TextureManagerMeshSource::getTexture(const std::wstring& name) { return m_manager->getTexture(name); }

BaseTexture* TextureManagerMeshSource::getTexture2D(const std::wstring& name) { return m_manager->getTexture2D(name); }

BaseTexture* TextureManagerMeshSource::loadTexture2D(const std::wstring& fileName) {
  auto* texture = new Texture2D;
  TextureLoadOptions options = unlimited();
  TextureFileInfo info;
  if (!texture->createFromFileName(fileName, options, info)) {
    // Nobody else holds the new texture yet, so dropping its one reference keeps a failed load
    // from leaking it.
    texture->dropReference();
    return nullptr;
  }
  // The manager takes over the one reference.
  if (!m_manager->add(texture, true)) {
    texture->dropReference();
    return nullptr;
  }
  // The caller gets no reference of its own and must call retain to keep the texture beyond the
  // manager's hold.
  return texture;
}

std::unique_ptr<MeshTextureSource::PrivateTextures> TextureManagerMeshSource::createPrivateTextures() {
  return std::make_unique<PrivateManager>();
}

void TextureManagerMeshSource::retain(BaseTexture* texture) {
  if (texture != nullptr) texture->addRef();
}

void TextureManagerMeshSource::release(BaseTexture* texture) {
  if (texture != nullptr) texture->dropReference();
}

}  // namespace Trov
