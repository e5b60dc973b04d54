// TextureManager: the registry of textures by name.
//
// Reads texture configuration nodes (children "TEXTUR2D" with their
// "TEX_PART" entries, "TEXTUR3D", "TEXTURCUBE"), creates the textures they
// declare and holds one reference to each. Names are compared exactly;
// load skips an entry whose name its kind already has, add does not check.
// A lookup returns the manager's object without a reference for the caller
// and logs a miss ("... nicht gefunden") unless a load is running (one flag
// shared by all managers). The device object owns the engine's manager;
// other classes keep their own. Logs to "TrovTextureManager.log". Main
// thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/graphics/TextureLoadOptions.h"

namespace Trov {

class BaseTexture;
class Texture2D;
class Texture3D;
class TextureCube;
class XMLNode;

class TextureManager {
 public:
  TextureManager();
  ~TextureManager();
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

  // Adds a texture to the list of its class (false for null or another
  // class); takes a reference unless noReference is set.
  bool add(BaseTexture* texture, const bool& noReference);
  // The first texture of the name among the 2D, then volume, then cube
  // textures.
  BaseTexture* getTexture(const std::wstring& name);
  bool findTexture2D(const std::wstring& name, Texture2D*& texture);
  Texture2D* getTexture2D(const std::wstring& name);
  bool findTexture3D(const std::wstring& name, Texture3D*& texture);
  bool findTextureCube(const std::wstring& name, TextureCube*& texture);
  TextureCube* getTextureCube(const std::wstring& name);
  // Drops every reference and empties the lists.
  void releaseAll();
  // Creates the textures of a configuration node; options reach the 2D
  // entries (an entry's own QUALTIY node overrides them).
  void load(XMLNode& node, TextureLoadOptions& options);

  const std::vector<Texture2D*>& textures2D() const { return m_textures2D; }
  const std::vector<TextureCube*>& texturesCube() const { return m_texturesCube; }
  const std::vector<Texture3D*>& textures3D() const { return m_textures3D; }

 private:
  std::vector<Texture2D*> m_textures2D;
  std::vector<TextureCube*> m_texturesCube;
  std::vector<Texture3D*> m_textures3D;
};

}  // namespace Trov
