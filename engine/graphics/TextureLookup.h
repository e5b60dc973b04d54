// Finding the textures that objects name.
#pragma once

#include <string>

#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"

namespace Trov {

// A 2D texture of the render interface's texture manager by name; null
// without an interface or such a texture.
inline Texture2D* lookupTexture(const std::wstring& name) {
  D3DInterface* d3d = D3DInterface::getInstance();
  TextureManager* textures = d3d != nullptr ? d3d->getTextureManager() : nullptr;
  return textures != nullptr ? textures->getTexture2D(name) : nullptr;
}

// The same through the interface the textures were made with.
inline Texture2D* lookupDeviceTexture(const std::wstring& name) {
  TextureManager* textures = BaseTexture::deviceInterface().getTextureManager();
  return textures != nullptr ? textures->getTexture2D(name) : nullptr;
}

// The device texture of a texture; null for none.
inline IDirect3DBaseTexture9* d3dTexture(BaseTexture* texture) {
  return texture != nullptr ? texture->getBaseTexture() : nullptr;
}

}  // namespace Trov
