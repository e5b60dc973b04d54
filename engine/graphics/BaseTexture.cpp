/*
 * Carries what textures share across their life: reaching the device, reading source bytes and
 * following the device through loss and reset. registerForDeviceLoss connects slots that call the
 * virtual release and recreate, and markReleased, beginRecreate and endRecreate keep the state
 * flags around that work and signal listeners. The readers tell a missing file from an unreadable
 * one, so that the log can say which it was.
 */
#include "engine/graphics/BaseTexture.h"

#include "engine/core/File.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInterface.h"

namespace Trov {

namespace {
D3DInterface* gDeviceInterface = nullptr;
}

BaseTexture::BaseTexture() = default;

// The two signals are left out of the list, so a copy starts without listeners, while the state
// flags and the creation record carry over.
BaseTexture::BaseTexture(const BaseTexture& other)
    : NamedObject(other),
      m_fileName(other.m_fileName),
      m_created(other.m_created),
      m_recreating(other.m_recreating),
      m_creationKind(other.m_creationKind),
      m_creationNode(other.m_creationNode),
      m_applyFilter(other.m_applyFilter),
      m_noFilter(other.m_noFilter),
      m_filterDefault(other.m_filterDefault),
      m_released(other.m_released) {}

BaseTexture::~BaseTexture() = default;

void BaseTexture::setDeviceInterface(D3DInterface* d3d) { gDeviceInterface = d3d; }

D3DInterface& BaseTexture::deviceInterface() {
  return gDeviceInterface ? *gDeviceInterface : *D3DInterface::getInstance();
}

IDirect3DDevice9* BaseTexture::device() { return deviceInterface().getDevice(); }

// Without FILTER_DEFAULT the current value stays. Names are appended, so a second load adds to the
// first unless clearFilters runs between.
void BaseTexture::loadFilters(const XMLNode& node) {
  if (const XMLAttribute* a = node.getAttribute(L"FILTER_DEFAULT")) m_filterDefault = a->getInt() != 0;
  if (const XMLNode* apply = node.getChild(L"APPLY_FILTER"))
    for (const XMLProperty* p : apply->getProperties()) m_applyFilter.push_back(p->getValue());
  if (const XMLNode* dont = node.getChild(L"DONT_APPLY_FILTER"))
    for (const XMLProperty* p : dont->getProperties()) m_noFilter.push_back(p->getValue());
}

void BaseTexture::clearFilters() {
  m_applyFilter.clear();
  m_noFilter.clear();
}

void BaseTexture::registerForDeviceLoss(unsigned kind) {
  m_creationKind = kind;
  D3DInterface& d3d = deviceInterface();
  // Disconnecting first keeps one connection per signal; a second would run release or recreate
  // twice per event. The connections stay with the device object current now, even if
  // setDeviceInterface later names another.
  d3d.lostAt(D3DInterface::ResetStage::kResources).disconnect(this);
  d3d.resetAt(D3DInterface::ResetStage::kResources).disconnect(this);
  d3d.lostAt(D3DInterface::ResetStage::kResources).connect(this, &BaseTexture::onDeviceLost);
  d3d.resetAt(D3DInterface::ResetStage::kResources).connect(this, &BaseTexture::onDeviceReset);
}

void BaseTexture::markReleased() {
  m_released = true;
  releasedSignal.emit(this);
}

void BaseTexture::beginRecreate() {
  m_released = false;
  m_recreating = true;
}

void BaseTexture::endRecreate() {
  m_recreating = false;
  recreatedSignal.emit(this);
}

namespace {
bool readOpenFile(File& file, TextureFileBytes& out) {
  out.name = file.getPath();
  // Frees the bytes of an earlier read; the new buffer belongs to out, whose destructor deletes
  // it.
  delete[] out.data;
  out.data = nullptr;
  out.count = 0;
  return file.getFILE_DATA(out.data, out.count) && out.data != nullptr;
}
}  // namespace

bool readTextureFile(const std::wstring& fileName, TextureFileBytes& out, bool& found) {
  File file(fileName);
  found = file.loadFile(fileName, GOBManager::getInstance().getOrder(L"DEFAULT"));
  return found && readOpenFile(file, out);
}

bool readTextureFile(XMLNode& fileNode, TextureFileBytes& out, bool& found) {
  File file(fileNode);
  found = file.isOpen();
  return found && readOpenFile(file, out);
}

namespace {

bool reportRead(bool found, bool read, MyLogFile& log, const std::wstring& logPrefix) {
  if (!found) {
    TROV_LOG(log, 100, LOG_TYPE_ERROR, logPrefix << L" File not loaded" << std::endl);
    return false;
  }
  if (!read) TROV_LOG(log, 100, LOG_TYPE_ERROR, logPrefix << L" cant get FileData" << std::endl);
  return read;
}

}  // namespace

bool BaseTexture::readFileBytes(const std::wstring& fileName, TextureFileBytes& bytes, MyLogFile& log,
                                const std::wstring& logPrefix) {
  bool found = false;
  const bool read = readTextureFile(fileName, bytes, found);
  // The name is filled in before the data is read, so a file that is found but unreadable still
  // names the texture.
  if (found) {
    m_fileName = bytes.name;
    assignName(bytes.name);
  }
  return reportRead(found, read, log, logPrefix);
}

bool BaseTexture::readFileBytes(XMLNode& fileNode, TextureFileBytes& bytes, MyLogFile& log,
                                const std::wstring& logPrefix) {
  bool found = false;
  const bool read = readTextureFile(fileNode, bytes, found);
  if (found) m_fileName = bytes.name;
  return reportRead(found, read, log, logPrefix);
}

// Doubles from 1 until the size is reached: 300 gives 512, while 256 and 0 come back unchanged.
// The 0x80000000 bound keeps the shift from wrapping to 0 and looping forever, so larger sizes
// give 0x80000000.
UINT textureNextPow2(UINT size) {
  if (size == 0 || (size & (size - 1)) == 0) return size;
  UINT p = 1;
  while (p < size && p < 0x80000000u) p <<= 1;
  return p;
}

}  // namespace Trov
