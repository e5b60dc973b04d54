// BaseTexture: what 2D, volume and cube textures share.
//
// A texture is a named, reference-counted object (NamedObject) that wraps
// one Direct3D texture. It remembers how it was made (the creation kind and,
// for textures from configuration entries, a copy of the entry), so that a
// texture in the default pool can give its Direct3D object up when the
// device is lost (release) and build it again when the device is reset
// (recreate). The filter settings of an entry (FILTER_DEFAULT, APPLY_FILTER,
// DONT_APPLY_FILTER) are stored and copied for the texture's users; nothing
// here evaluates them.
//
// The textures reach the device through one device object: the engine's
// (D3DInterface::getInstance) unless another one is set (tests, tools).
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "platform/d3d9/d3d9.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class MyLogFile;
struct TextureFileBytes;

class D3DInterface;

class BaseTexture : public NamedObject {
 public:
  // How recreate rebuilds a texture.
  enum CreationKind : unsigned {
    kNotRegistered = 0,
    kFromNode = 1,
    kPart = 3,
    kEmpty = 4,
    kFromFileName = 8,
  };

  BaseTexture();
  ~BaseTexture() override;
  BaseTexture& operator=(const BaseTexture&) = delete;

  // A new texture of the same class holding the same Direct3D texture (a
  // reference taken), or the replacement when it fits the class. The copy
  // is not connected to the device signals.
  virtual BaseTexture* clone(IDirect3DBaseTexture9* replacement) = 0;
  // Gives the Direct3D object up (device lost). Not the reference count:
  // that is dropReference (NamedObject::release).
  virtual void release() {}
  void dropReference() { NamedObject::release(); }
  // Rebuilds a released texture the way it was made (device reset).
  virtual void recreate() {}
  virtual IDirect3DBaseTexture9* getBaseTexture() = 0;
  virtual IDirect3DCubeTexture9* getCubeTexture() = 0;
  virtual IDirect3DVolumeTexture9* getVolumeTexture() = 0;
  virtual IDirect3DTexture9* getTexture() = 0;

  // Reads FILTER_DEFAULT (true when not 0) and appends the properties of
  // the children APPLY_FILTER and DONT_APPLY_FILTER to the two name lists.
  void loadFilters(const XMLNode& node);
  void clearFilters();

  const std::wstring& getFileName() const { return m_fileName; }
  bool isCreated() const { return m_created; }
  bool isReleased() const { return m_released; }
  bool isRecreating() const { return m_recreating; }
  unsigned getCreationKind() const { return m_creationKind; }
  const XMLNode& getCreationNode() const { return m_creationNode; }
  const std::vector<std::wstring>& getApplyFilterNames() const { return m_applyFilter; }
  const std::vector<std::wstring>& getNoFilterNames() const { return m_noFilter; }
  bool getFilterDefault() const { return m_filterDefault; }

  // The device object of all textures; null restores the engine's.
  static void setDeviceInterface(D3DInterface* d3d);
  static D3DInterface& deviceInterface();
  // The device of that object (null before it has one).
  static IDirect3DDevice9* device();

  sigslot::signal1<BaseTexture*> releasedSignal;
  sigslot::signal1<BaseTexture*> recreatedSignal;

 protected:
  BaseTexture(const BaseTexture& other);

  // Records the kind and connects release and recreate to the device's loss
  // and reset of its resources' stage (at most once each). Only outside
  // recreate.
  void registerForDeviceLoss(unsigned kind);
  // Reads the texture's file (by name: also names the texture after the
  // file) and keeps the name it was found under; a file not found or not
  // readable is logged after the prefix and gives false.
  bool readFileBytes(const std::wstring& fileName, TextureFileBytes& bytes, MyLogFile& log,
                     const std::wstring& logPrefix);
  bool readFileBytes(XMLNode& fileNode, TextureFileBytes& bytes, MyLogFile& log, const std::wstring& logPrefix);
  // The common part of release and recreate.
  void markReleased();
  void beginRecreate();
  void endRecreate();

  std::wstring m_fileName;
  bool m_created = false;
  bool m_recreating = false;
  unsigned m_creationKind = kNotRegistered;
  XMLNode m_creationNode;
  std::vector<std::wstring> m_applyFilter;
  std::vector<std::wstring> m_noFilter;
  bool m_filterDefault = true;
  bool m_released = false;

 private:
  void onDeviceLost() { release(); }
  void onDeviceReset() { recreate(); }
};

// Reads a file's bytes through the file layer's search order "DEFAULT"
// (or the order a FILE node names). False when the file is not found
// (found false) or cannot be read.
struct TextureFileBytes {
  ~TextureFileBytes() { delete[] data; }
  BYTE* data = nullptr;
  UINT count = 0;
  std::wstring name;  // the name the file was found under
};
bool readTextureFile(const std::wstring& fileName, TextureFileBytes& out, bool& found);
bool readTextureFile(XMLNode& fileNode, TextureFileBytes& out, bool& found);

// The next power of two of a size (itself when it is one).
UINT textureNextPow2(UINT size);

}  // namespace Trov
