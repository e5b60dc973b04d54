// What the mesh code needs from its neighbours: the device to build meshes
// on, and the textures that materials name.
//
// The device object installs its device slot when it is constructed. The
// textures come through MeshTextureSource, which the texture library
// implements on its texture managers and installs at start-up; until one is
// installed every texture lookup finds nothing (the materials keep null
// textures) and a warning says so once.
#pragma once

#include <memory>
#include <string>

#include "platform/d3d9/d3d9.h"

namespace Trov {

class BaseTexture;
class XMLNode;

class MeshTextureSource {
 public:
  // A texture manager of the mapping's own, filled from texture
  // configurations and destroyed after the mapping was read.
  class PrivateTextures {
   public:
    virtual ~PrivateTextures() = default;
    // Loads a texture configuration node with the size limits switched off
    // (lower limit 0, upper 0xFFFFFFFF, both limit flags on).
    virtual void load(const XMLNode& textures) = 0;
    // Any kind of texture by name; null when absent. No reference added.
    virtual BaseTexture* getTexture(const std::wstring& name) = 0;
  };

  virtual ~MeshTextureSource() = default;
  // The global texture manager: any kind by name, and 2D textures by name.
  // Null when absent; no reference added.
  virtual BaseTexture* getTexture(const std::wstring& name) = 0;
  virtual BaseTexture* getTexture2D(const std::wstring& name) = 0;
  // Whether the file is found through the search order "DEFAULT" (the
  // default asks the file layer).
  virtual bool fileExists(const std::wstring& fileName);
  // Creates a 2D texture from the file (default file parameters, usage
  // D3DUSAGE_AUTOGENMIPMAP, limits switched off) and adds it to the global
  // manager under the file name. The texture, held by the manager, or null
  // when it does not load.
  virtual BaseTexture* loadTexture2D(const std::wstring& fileName) = 0;
  virtual std::unique_ptr<PrivateTextures> createPrivateTextures() = 0;
  // Reference counting of textures (textures are named objects).
  virtual void retain(BaseTexture* texture) = 0;
  virtual void release(BaseTexture* texture) = 0;
};

namespace MeshServices {
// The device slot read whenever a mesh is built (null slot: no device).
void setDeviceSlot(IDirect3DDevice9* const* slot);
// Removes the slot when it is the one installed.
void removeDeviceSlot(IDirect3DDevice9* const* slot);
IDirect3DDevice9* device();
// The texture source (not owned); null removes it. A source removes itself
// before it dies: meshes released later then release no textures.
void setTextureSource(MeshTextureSource* source);
MeshTextureSource* textureSource();
// Retain and release through the source; null textures are ignored.
void retain(BaseTexture* texture);
void release(BaseTexture* texture);
}  // namespace MeshServices

}  // namespace Trov
