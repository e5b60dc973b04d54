/*
 * Builds cube textures through D3DX, empty or from a file's bytes, and rebuilds them after a
 * device loss. create and createFromNode first clear the old texture, then fill m_fileInfo, call
 * D3DX and read back the size and format really made. Default-pool textures are registered with
 * the way they were made, and recreate repeats that call. The object owns one COM reference to
 * m_texture.
 */
#include "engine/graphics/TextureCube.h"

#include "engine/core/MyLogger.h"
#include "platform/d3dx9/d3dx9tex.h"

namespace Trov {

namespace {
MyLogFile& logCube() { return moduleLog(LogModule::TextureCube); }
}  // namespace

TextureCube::TextureCube() = default;

TextureCube::TextureCube(const TextureCube& other)
    : BaseTexture(other),
      m_texture(other.m_texture),
      m_fileInfo(other.m_fileInfo),
      m_size(other.m_size),
      m_format(other.m_format) {
  // The copy shares the device texture, and both destructors release it, so the copy needs its own
  // reference.
  if (m_texture) m_texture->AddRef();
}

TextureCube::~TextureCube() {
  if (m_texture) m_texture->Release();
}

BaseTexture* TextureCube::clone(IDirect3DBaseTexture9* replacement) {
  auto* copy = new TextureCube(*this);
  // A replacement of another resource type is ignored; the copy then goes on sharing the
  // original's texture.
  if (replacement && replacement->GetType() == D3DRTYPE_CUBETEXTURE) {
    if (copy->m_texture) copy->m_texture->Release();
    copy->m_texture = static_cast<IDirect3DCubeTexture9*>(replacement);
    copy->m_texture->AddRef();
    copy->readCreatedSize();
  }
  return copy;
}

void TextureCube::readCreatedSize() {
  D3DSURFACE_DESC desc{};
  // On failure the last known size and format stay in place.
  if (m_texture == nullptr || FAILED(m_texture->GetLevelDesc(0, &desc))) return;
  m_size = desc.Width;
  m_format = desc.Format;
}

void TextureCube::clear() {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_created = false;
  clearFilters();
}

void TextureCube::release() {
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  markReleased();
}

void TextureCube::recreate() {
  if (!m_released) return;
  beginRecreate();
  if (m_creationKind == kFromNode) {
    // createFromNode takes a node it may change, so it works on a copy and the stored one stays
    // fit for the next loss.
    XMLNode node(m_creationNode);
    createFromNode(node);
  } else if (m_creationKind == kEmpty) {
    create(m_fileInfo.Width, m_fileInfo.MipLevels, m_fileInfo.Usage, m_fileInfo.Format, m_fileInfo.Pool);
  }
  endRecreate();
}

bool TextureCube::create(UINT size, UINT levels, UINT usage, D3DFORMAT format, D3DPOOL pool) {
  clear();
  m_fileInfo.Width = size;
  m_fileInfo.MipLevels = levels;
  m_fileInfo.Usage = usage;
  m_fileInfo.Format = format;
  m_fileInfo.Pool = pool;
  // Only the local size is rounded. With this flag and a size of 100, m_fileInfo.Width keeps 100
  // while ImageInfo.Width gets 128; recreate passes the 100 and rounds again.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) size = textureNextPow2(size);
  IDirect3DDevice9* dev = device();
  if (dev && SUCCEEDED(D3DXCreateCubeTexture(dev, size, levels, usage, format, pool, &m_texture))) {
    m_created = true;
    // Direct3D 9 requires default-pool resources to be released before a device reset; managed
    // ones survive it. A rebuild doesn't register a second time.
    if (pool == D3DPOOL_DEFAULT && !m_recreating) registerForDeviceLoss(kEmpty);
    m_fileInfo.ImageInfo.Width = m_fileInfo.ImageInfo.Height = m_fileInfo.ImageInfo.Depth = size;
    m_fileInfo.ImageInfo.MipLevels = levels;
    m_fileInfo.ImageInfo.Format = format;
    m_fileInfo.ImageInfo.ResourceType = D3DRTYPE_CUBETEXTURE;
    readCreatedSize();
  }
  return m_created;
}

bool TextureCube::createFromNode(XMLNode& node) {
  static const wchar_t* kOp = L"Trov::TextureCube::createFromNode";
  TROV_LOG(logCube(), 0, LOG_TYPE_INFO, kOp << std::endl);
  LogBlock block(logCube());
  clear();
  loadFilters(node);
  if (const XMLAttribute* name = node.getAttribute(L"NAME")) setName(name->getValue());
  // Without this child a new object keeps D3DFMT_UNKNOWN, which makes D3DX use the file's format.
  // With the child but no Format key, loadCube sets D3DFMT_A8R8G8B8 instead.
  if (const XMLNode* info = node.getChild(TextureFileInfo::kNodeName)) m_fileInfo.loadCube(*info);
  XMLNode* fileNode = node.getChild(L"FILE");
  if (!fileNode) return false;
  TextureFileBytes bytes;
  if (!readFileBytes(*fileNode, bytes, logCube(), kOp)) return false;
  IDirect3DDevice9* dev = device();
  const HRESULT hr = dev ? D3DXCreateCubeTextureFromFileInMemoryEx(
                               dev, bytes.data, bytes.count, m_fileInfo.Width, m_fileInfo.MipLevels, m_fileInfo.Usage,
                               m_fileInfo.Format, m_fileInfo.Pool, m_fileInfo.Filter, m_fileInfo.MipFilter,
                               m_fileInfo.ColorKey, &m_fileInfo.ImageInfo, m_fileInfo.pPalette, &m_texture)
                         : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    m_texture = nullptr;
    TROV_LOG(logCube(), 100, LOG_TYPE_ERROR,
             kOp << L" couldn't create CubeTexture: " << getName() << L"!" << std::endl);
    return false;
  }
  m_created = true;
  readCreatedSize();
  TROV_LOG(logCube(), 25, LOG_TYPE_INFO, kOp << L" " << getName() << L" is OK" << std::endl);
  if (m_fileInfo.Pool == D3DPOOL_DEFAULT && !m_recreating) {
    m_creationNode = node;
    registerForDeviceLoss(kFromNode);
  }
  return m_created;
}

}  // namespace Trov
