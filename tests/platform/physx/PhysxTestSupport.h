// Helpers of the physics layer's tests: an SDK per test, a memory stream and
// quick actor builders.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/physx/NxCooking.h"
#include "platform/physx/NxPhysics.h"

namespace physx_test {

// Collects what the SDK reports.
class RecordingOutput : public NxUserOutputStream {
 public:
  void reportError(NxErrorCode code, const char* message, const char*, int) override {
    codes.push_back(code);
    messages.emplace_back(message);
  }
  NxAssertResponse reportAssertViolation(const char*, const char*, int) override { return NX_AR_CONTINUE; }
  void print(const char* message) override { messages.emplace_back(message); }
  std::vector<NxErrorCode> codes;
  std::vector<std::string> messages;
};

// A growing byte buffer that reads from the front and knows its end.
class ByteStream : public NxStream {
 public:
  ByteStream() = default;
  explicit ByteStream(std::vector<NxU8> bytes) : data(std::move(bytes)) {}
  NxU8 readByte() const override { return read<NxU8>(); }
  NxU16 readWord() const override { return read<NxU16>(); }
  NxU32 readDword() const override { return read<NxU32>(); }
  NxF32 readFloat() const override { return read<NxF32>(); }
  NxF64 readDouble() const override { return read<NxF64>(); }
  void readBuffer(void* buffer, NxU32 size) const override {
    if (data.size() - pos < size) {
      failed = true;
      std::memset(buffer, 0, size);
      pos = data.size();
      return;
    }
    std::memcpy(buffer, data.data() + pos, size);
    pos += size;
  }
  NxStream& storeByte(NxU8 b) override { return store(b); }
  NxStream& storeWord(NxU16 w) override { return store(w); }
  NxStream& storeDword(NxU32 d) override { return store(d); }
  NxStream& storeFloat(NxF32 f) override { return store(f); }
  NxStream& storeDouble(NxF64 f) override { return store(f); }
  NxStream& storeBuffer(const void* buffer, NxU32 size) override {
    const auto* p = static_cast<const NxU8*>(buffer);
    data.insert(data.end(), p, p + size);
    return *this;
  }
  NxU64 getBytesLeft() const override { return data.size() - pos; }
  bool hasFailed() const override { return failed; }

  std::vector<NxU8> data;
  mutable std::size_t pos = 0;
  mutable bool failed = false;

 private:
  template <typename T>
  T read() const {
    T v{};
    readBuffer(&v, sizeof v);
    return v;
  }
  template <typename T>
  NxStream& store(T v) {
    return storeBuffer(&v, sizeof v);
  }
};

// The cooked bytes of a flat square grid of n x n cells (2 n^2 triangles)
// of the size, at the height y, centred on the origin; empty when cooking
// fails.
inline std::vector<NxU8> cookGround(int n, float size, float y, std::vector<NxMaterialIndex>* materials = nullptr) {
  std::vector<NxVec3> points;
  std::vector<NxU32> tris;
  const float step = size / n;
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x) points.emplace_back(-size / 2 + x * step, y, -size / 2 + z * step);
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      const NxU32 i = z * (n + 1) + x;
      tris.insert(tris.end(), {i, i + NxU32(n) + 1, i + 1, i + 1, i + NxU32(n) + 1, i + NxU32(n) + 2});
    }
  NxTriangleMeshDesc desc;
  desc.numVertices = NxU32(points.size());
  desc.numTriangles = NxU32(tris.size() / 3);
  desc.pointStrideBytes = 12;
  desc.triangleStrideBytes = 12;
  desc.points = points.data();
  desc.triangles = tris.data();
  if (materials) {
    desc.materialIndices = materials->data();
    desc.materialIndexStride = sizeof(NxMaterialIndex);
  }
  ByteStream stream;
  if (!NxCookTriangleMesh(desc, stream)) return {};
  return stream.data;
}

// That grid as a triangle mesh of the SDK (null when it cannot be made).
inline NxTriangleMesh* makeGround(NxPhysicsSDK& sdk, int n, float size, float y,
                                  std::vector<NxMaterialIndex>* materials = nullptr) {
  ByteStream stream(cookGround(n, size, y, materials));
  if (stream.data.empty()) return nullptr;
  return sdk.createTriangleMesh(stream);
}

}  // namespace physx_test
