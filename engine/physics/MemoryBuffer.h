// The two in-memory streams that cooked meshes pass through on their way
// from the cooking to the SDK, and the triangle-mesh cooking that uses them.
//
// MemoryWriteBuffer collects what is stored (memory from the SDK's
// allocator); its reads give 0. MemoryReadBuffer reads a buffer it does not
// own, which it is given with its size: a read past the end gives zeros,
// marks the stream failed and reads nothing outside the buffer. Its stores
// do nothing. Numbers are in the machine's byte order.
#pragma once

#include <cstddef>

#include "platform/physx/NxCooking.h"
#include "platform/physx/NxFoundation.h"
#include "platform/physx/NxPhysics.h"

namespace Trov {

class MemoryWriteBuffer : public NxStream {
 public:
  MemoryWriteBuffer() = default;
  ~MemoryWriteBuffer() override;
  MemoryWriteBuffer(const MemoryWriteBuffer&) = delete;
  MemoryWriteBuffer& operator=(const MemoryWriteBuffer&) = delete;

  NxU8 readByte() const override { return 0; }
  NxU16 readWord() const override { return 0; }
  NxU32 readDword() const override { return 0; }
  NxF32 readFloat() const override { return 0.0f; }
  NxF64 readDouble() const override { return 0.0; }
  void readBuffer(void*, NxU32) const override {}
  NxStream& storeByte(NxU8 b) override;
  NxStream& storeWord(NxU16 w) override;
  NxStream& storeDword(NxU32 d) override;
  NxStream& storeFloat(NxF32 f) override;
  NxStream& storeDouble(NxF64 f) override;
  NxStream& storeBuffer(const void* buffer, NxU32 size) override;
  NxU64 getBytesLeft() const override { return 0; }

  NxU32 getSize() const { return m_currentSize; }
  NxU32 getCapacity() const { return m_maxSize; }
  const NxU8* getData() const { return m_data; }

 private:
  NxU32 m_currentSize = 0;
  NxU32 m_maxSize = 0;
  NxU8* m_data = nullptr;
};

class MemoryReadBuffer : public NxStream {
 public:
  MemoryReadBuffer(const NxU8* data, std::size_t size) : m_buffer(data), m_end(data + (data ? size : 0)) {}

  NxU8 readByte() const override;
  NxU16 readWord() const override;
  NxU32 readDword() const override;
  NxF32 readFloat() const override;
  NxF64 readDouble() const override;
  void readBuffer(void* buffer, NxU32 size) const override;
  NxStream& storeByte(NxU8) override { return *this; }
  NxStream& storeWord(NxU16) override { return *this; }
  NxStream& storeDword(NxU32) override { return *this; }
  NxStream& storeFloat(NxF32) override { return *this; }
  NxStream& storeDouble(NxF64) override { return *this; }
  NxStream& storeBuffer(const void*, NxU32) override { return *this; }
  NxU64 getBytesLeft() const override { return static_cast<NxU64>(m_end - m_buffer); }
  bool hasFailed() const override { return m_failed; }

 private:
  mutable const NxU8* m_buffer;
  const NxU8* m_end;
  mutable bool m_failed = false;
};

// Cooks the described triangle mesh through a memory stream and creates it
// on the SDK. Null when the cooking or the creation fails; cooked (when
// given) tells which of the two it was.
NxTriangleMesh* cookTriangleMesh(NxPhysicsSDK& sdk, const NxTriangleMeshDesc& desc, bool* cooked = nullptr);

}  // namespace Trov
