// What the fuzz targets of cooked meshes share: a stream over the fuzzer's
// bytes that fails (and reads zeros) past their end, the checksum the
// cooked headers carry, and one physics SDK for the whole run.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/physx/NxPhysics.h"

namespace fuzzsupport {

class BoundedStream : public NxStream {
 public:
  BoundedStream(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  NxU8 readByte() const override { return read<NxU8>(); }
  NxU16 readWord() const override { return read<NxU16>(); }
  NxU32 readDword() const override { return read<NxU32>(); }
  NxF32 readFloat() const override { return read<NxF32>(); }
  NxF64 readDouble() const override { return read<NxF64>(); }
  void readBuffer(void* buffer, NxU32 size) const override {
    if (m_size - m_pos < size) {
      m_failed = true;
      std::memset(buffer, 0, size);
      m_pos = m_size;
      return;
    }
    std::memcpy(buffer, m_data + m_pos, size);
    m_pos += size;
  }
  NxStream& storeByte(NxU8) override { return *this; }
  NxStream& storeWord(NxU16) override { return *this; }
  NxStream& storeDword(NxU32) override { return *this; }
  NxStream& storeFloat(NxF32) override { return *this; }
  NxStream& storeDouble(NxF64) override { return *this; }
  NxStream& storeBuffer(const void*, NxU32) override { return *this; }
  NxU64 getBytesLeft() const override { return m_size - m_pos; }
  bool hasFailed() const override { return m_failed; }

 private:
  template <typename T>
  T read() const {
    T v{};
    readBuffer(&v, sizeof v);
    return v;
  }
  const std::uint8_t* m_data;
  std::size_t m_size;
  mutable std::size_t m_pos = 0;
  mutable bool m_failed = false;
};

inline NxU32 crc32(const std::uint8_t* data, std::size_t size) {
  NxU32 c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

inline NxPhysicsSDK* sdk() {
  static NxPhysicsSDK* instance = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  return instance;
}

}  // namespace fuzzsupport
