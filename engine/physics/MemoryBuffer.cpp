/*
 * Implements a growing memory stream for writing and a bounded one for reading, and joins them to
 * cook a triangle mesh. Each typed store or read goes through storeBuffer or readBuffer, so growth
 * and the end-of-data check sit in one place each. cookTriangleMesh fills the first stream, then
 * reads the same bytes back through the second.
 */
#include "engine/physics/MemoryBuffer.h"

#include <cstring>

namespace Trov {

MemoryWriteBuffer::~MemoryWriteBuffer() {
  if (m_data) NxGetPhysicsSDKAllocator()->free(m_data);
}

NxStream& MemoryWriteBuffer::storeBuffer(const void* buffer, NxU32 size) {
  if (!size) return *this;
  // Summed in 64 bits, since a 32-bit sum could wrap and pass the capacity check.
  const NxU64 needed = NxU64(m_currentSize) + size;
  if (needed > m_maxSize) {
    if (needed + 4096 > 0xFFFFFFFFu) return *this;  // beyond 4 GB: nothing is stored
    // The spare 4096 bytes save a reallocation for each small store: a first store of 4 bytes
    // allocates 4100.
    const NxU32 capacity = static_cast<NxU32>(needed + 4096);
    NxUserAllocator* allocator = NxGetPhysicsSDKAllocator();
    auto* grown = static_cast<NxU8*>(allocator->malloc(capacity));
    if (!grown) return *this;
    if (m_data) {
      std::memcpy(grown, m_data, m_currentSize);
      allocator->free(m_data);
    }
    m_data = grown;
    m_maxSize = capacity;
  }
  std::memcpy(m_data + m_currentSize, buffer, size);
  m_currentSize += size;
  return *this;
}

NxStream& MemoryWriteBuffer::storeByte(NxU8 b) { return storeBuffer(&b, sizeof b); }
NxStream& MemoryWriteBuffer::storeWord(NxU16 w) { return storeBuffer(&w, sizeof w); }
NxStream& MemoryWriteBuffer::storeDword(NxU32 d) { return storeBuffer(&d, sizeof d); }
NxStream& MemoryWriteBuffer::storeFloat(NxF32 f) { return storeBuffer(&f, sizeof f); }
NxStream& MemoryWriteBuffer::storeDouble(NxF64 f) { return storeBuffer(&f, sizeof f); }

void MemoryReadBuffer::readBuffer(void* buffer, NxU32 size) const {
  if (NxU64(m_end - m_buffer) < size) {
    std::memset(buffer, 0, size);
    m_failed = true;
    // Jumping to the end makes later non-empty reads fail too, instead of resuming in the middle
    // of a value.
    m_buffer = m_end;
    return;
  }
  if (size) std::memcpy(buffer, m_buffer, size);
  m_buffer += size;
}

NxU8 MemoryReadBuffer::readByte() const {
  NxU8 v;
  readBuffer(&v, sizeof v);
  return v;
}
NxU16 MemoryReadBuffer::readWord() const {
  NxU16 v;
  readBuffer(&v, sizeof v);
  return v;
}
NxU32 MemoryReadBuffer::readDword() const {
  NxU32 v;
  readBuffer(&v, sizeof v);
  return v;
}
NxF32 MemoryReadBuffer::readFloat() const {
  NxF32 v;
  readBuffer(&v, sizeof v);
  return v;
}
NxF64 MemoryReadBuffer::readDouble() const {
  NxF64 v;
  readBuffer(&v, sizeof v);
  return v;
}

NxTriangleMesh* cookTriangleMesh(NxPhysicsSDK& sdk, const NxTriangleMeshDesc& desc, bool* cooked) {
  NxInitCooking();
  MemoryWriteBuffer written;
  const bool ok = NxCookTriangleMesh(desc, written);
  NxTriangleMesh* mesh = nullptr;
  if (ok) {
    // The reader borrows the writer's memory, so written has to outlive createTriangleMesh.
    MemoryReadBuffer read(written.getData(), written.getSize());
    mesh = sdk.createTriangleMesh(read);
  }
  NxCloseCooking();
  if (cooked != nullptr) *cooked = ok;
  return mesh;
}

}  // namespace Trov
