/*
 * Creates and loads volume textures, from a file name, a configuration node or as empty ones. The
 * create methods begin with clear(); both file paths meet in load(), which takes its parameters
 * from m_fileInfo and writes the resulting size and format back there. Default-pool textures made
 * empty or from a node are recorded, so that recreate() can build them again after release().
 */
#include "engine/graphics/Texture3D.h"

#include "engine/core/MyLogger.h"
#include "platform/d3dx9/d3dx9tex.h"

namespace Trov {

namespace {
MyLogFile& log3D() { return moduleLog(LogModule::Texture3D); }
}  // namespace

Texture3D::Texture3D() = default;

// The copy shares the volume texture and adds a reference, which its own destructor releases.
Texture3D::Texture3D(const Texture3D& other)
    : BaseTexture(other),
      m_width(other.m_width),
      m_height(other.m_height),
      m_depth(other.m_depth),
      m_texture(other.m_texture),
      m_fileInfo(other.m_fileInfo) {
  if (m_texture) m_texture->AddRef();
}

Texture3D::~Texture3D() {
  if (m_texture) m_texture->Release();
}

// The caller owns the result. Only a volume texture is accepted as replacement, and the copy takes
// its own reference to it; with null or another type the copy keeps sharing the original's
// texture.
BaseTexture* Texture3D::clone(IDirect3DBaseTexture9* replacement) {
  auto* copy = new Texture3D(*this);
  if (replacement && replacement->GetType() == D3DRTYPE_VOLUMETEXTURE) {
    if (copy->m_texture) copy->m_texture->Release();
    copy->m_texture = static_cast<IDirect3DVolumeTexture9*>(replacement);
    copy->m_texture->AddRef();
  }
  return copy;
}

// Leaves m_fileInfo alone, so createFromNode() and create() set what they need after it.
void Texture3D::clear() {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_created = false;
  clearFilters();
}

void Texture3D::release() {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  markReleased();
}

// Acts only after release(). A texture loaded by file name needs no branch, because
// createFromFileName() never registers one: its managed pool survives a device loss.
void Texture3D::recreate() {
  if (!m_released) return;
  beginRecreate();
  if (m_creationKind == kFromNode) {
    XMLNode node(m_creationNode);
    createFromNode(node);
  } else if (m_creationKind == kEmpty) {
    create(m_fileInfo.Width, m_fileInfo.Height, m_fileInfo.Depth, m_fileInfo.MipLevels, m_fileInfo.Usage,
           m_fileInfo.Format, m_fileInfo.Pool);
  }
  endRecreate();
}

bool Texture3D::create(UINT width, UINT height, UINT depth, UINT levels, UINT usage, D3DFORMAT format, D3DPOOL pool) {
  clear();
  m_fileInfo.Width = width;
  m_fileInfo.Height = height;
  m_fileInfo.Depth = depth;
  m_fileInfo.MipLevels = levels;
  m_fileInfo.Usage = usage;
  m_fileInfo.Format = format;
  m_fileInfo.Pool = pool;
  // The parameters themselves are rounded, so the reported size is the rounded one: 100 x 60 x 20
  // is stored as 128 x 64 x 32.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    width = textureNextPow2(width);
    height = textureNextPow2(height);
    depth = textureNextPow2(depth);
  }
  IDirect3DDevice9* dev = device();
  if (dev && SUCCEEDED(D3DXCreateVolumeTexture(dev, width, height, depth, levels, usage, format, pool, &m_texture))) {
    m_created = true;
    // Skipped during recreate(), when the texture is already on record.
    if (pool == D3DPOOL_DEFAULT && !m_recreating) registerForDeviceLoss(kEmpty);
    m_width = m_fileInfo.Width = m_fileInfo.ImageInfo.Width = width;
    m_height = m_fileInfo.Height = m_fileInfo.ImageInfo.Height = height;
    m_depth = m_fileInfo.Depth = m_fileInfo.ImageInfo.Depth = depth;
    m_fileInfo.ImageInfo.Format = format;
    m_fileInfo.ImageInfo.ResourceType = D3DRTYPE_VOLUMETEXTURE;
  }
  return m_created;
}

// Needs clear() to have run and m_fileInfo to be set. The format is a separate argument so that a
// caller can pass D3DFMT_UNKNOWN and leave the choice to the file.
bool Texture3D::load(const TextureFileBytes& bytes, D3DFORMAT format, const wchar_t* op) {
  IDirect3DDevice9* dev = device();
  const HRESULT hr =
      dev ? D3DXCreateVolumeTextureFromFileInMemoryEx(
                dev, bytes.data, bytes.count, m_fileInfo.Width, m_fileInfo.Height, m_fileInfo.Depth,
                m_fileInfo.MipLevels, m_fileInfo.Usage, format, m_fileInfo.Pool, m_fileInfo.Filter,
                m_fileInfo.MipFilter, m_fileInfo.ColorKey, &m_fileInfo.ImageInfo, m_fileInfo.pPalette, &m_texture)
          : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    m_texture = nullptr;
    TROV_LOG(log3D(), 100, LOG_TYPE_ERROR, op << L" couldn't create Texture: " << getName() << L"!" << std::endl);
    return false;
  }
  m_fileInfo.Format = m_fileInfo.ImageInfo.Format;
  // ImageInfo describes the image in the file, so from here on the reported size is the file's.
  m_width = m_fileInfo.Width = m_fileInfo.ImageInfo.Width;
  m_height = m_fileInfo.Height = m_fileInfo.ImageInfo.Height;
  m_depth = m_fileInfo.Depth = m_fileInfo.ImageInfo.Depth;
  m_created = true;
  TROV_LOG(log3D(), 25, LOG_TYPE_INFO, op << L" " << getName() << L" is OK" << std::endl);
  return true;
}

bool Texture3D::createFromFileName(const std::wstring& fileName) {
  static const wchar_t* kOp = L"Trov::Texture3D::createFromFileName";
  TROV_LOG(log3D(), 0, LOG_TYPE_INFO, kOp << std::endl);
  LogBlock block(log3D());
  clear();
  m_fileInfo = TextureFileInfo();  // one level, managed pool, the file's format
  TextureFileBytes bytes;
  if (!readFileBytes(fileName, bytes, log3D(), kOp)) return false;
  load(bytes, D3DFMT_UNKNOWN, kOp);
  return m_created;
}

bool Texture3D::createFromNode(XMLNode& node) {
  static const wchar_t* kOp = L"Trov::Texture3D::createFromNode";
  TROV_LOG(log3D(), 0, LOG_TYPE_INFO, kOp << std::endl);
  LogBlock block(log3D());
  clear();
  loadFilters(node);
  if (const XMLAttribute* name = node.getAttribute(L"NAME")) setName(name->getValue());
  if (const XMLNode* info = node.getChild(TextureFileInfo::kNodeName)) m_fileInfo.loadVolume(*info);
  // A node without FILE fails without a log entry, after the name and filters have already been
  // taken over.
  XMLNode* fileNode = node.getChild(L"FILE");
  if (!fileNode) return false;
  TextureFileBytes bytes;
  if (!readFileBytes(*fileNode, bytes, log3D(), kOp)) return false;
  // load() runs first in the condition, so a failed load is never recorded for recreation.
  if (load(bytes, m_fileInfo.Format, kOp) && m_fileInfo.Pool == D3DPOOL_DEFAULT && !m_recreating) {
    m_creationNode = node;
    registerForDeviceLoss(kFromNode);
  }
  return m_created;
}

}  // namespace Trov
