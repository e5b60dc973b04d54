// The physics SDK's foundation: number types, vectors, quaternions and the
// 3x3 / 3x4 matrices, the output stream that receives the SDK's errors, the
// allocator and the byte stream that cooked data travels through.
//
// Matrices follow the SDK's convention: column vectors, so a point p maps to
// M * p + t. A D3DX matrix (row vectors) holds the transposed 3x3.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

using NxReal = float;
using NxF32 = float;
using NxF64 = double;
using NxU8 = std::uint8_t;
using NxU16 = std::uint16_t;
using NxU32 = std::uint32_t;
using NxU64 = std::uint64_t;
using NxI16 = std::int16_t;
using NxI32 = std::int32_t;

constexpr NxU32 NX_PHYSICS_SDK_VERSION = 0x02080300;
constexpr NxReal NX_MAX_REAL = FLT_MAX;
constexpr NxF32 NX_MAX_F32 = FLT_MAX;
constexpr NxU32 NX_MAX_U32 = 0xFFFFFFFFu;

inline bool NxIsFinite(NxReal v) { return std::isfinite(v); }

// The SDK's growable array, used by the descriptors' lists (an actor's shape
// descriptors, a force field's include shapes): pushBack, popBack, isEmpty,
// size, operator[], clear, begin and end, front and back. Code written with
// the standard names (push_back, empty, ...) works as well.
template <class T>
class NxArray : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  using std::vector<T>::operator=;
  void pushBack(const T& value) { this->push_back(value); }
  void popBack() { this->pop_back(); }
  bool isEmpty() const { return this->empty(); }
};

class NxVec3 {
 public:
  NxVec3() = default;
  NxVec3(NxReal ax, NxReal ay, NxReal az) : x(ax), y(ay), z(az) {}
  explicit NxVec3(NxReal v) : x(v), y(v), z(v) {}

  void set(NxReal ax, NxReal ay, NxReal az) { x = ax, y = ay, z = az; }
  void zero() { x = y = z = 0.0f; }
  bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
  bool isFinite() const { return NxIsFinite(x) && NxIsFinite(y) && NxIsFinite(z); }
  NxReal dot(const NxVec3& o) const { return x * o.x + y * o.y + z * o.z; }
  NxVec3 cross(const NxVec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  NxReal magnitudeSquared() const { return dot(*this); }
  NxReal magnitude() const { return std::sqrt(magnitudeSquared()); }
  NxReal distance(const NxVec3& o) const { return (*this - o).magnitude(); }
  // Scales to unit length and returns the former length (0 leaves it as is).
  NxReal normalize() {
    const NxReal m = magnitude();
    if (m > 0.0f) x /= m, y /= m, z /= m;
    return m;
  }
  NxReal operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  NxReal& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

  NxVec3 operator+(const NxVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  NxVec3 operator-(const NxVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  NxVec3 operator-() const { return {-x, -y, -z}; }
  NxVec3 operator*(NxReal s) const { return {x * s, y * s, z * s}; }
  NxVec3 operator/(NxReal s) const { return {x / s, y / s, z / s}; }
  NxVec3& operator+=(const NxVec3& o) { return *this = *this + o; }
  NxVec3& operator-=(const NxVec3& o) { return *this = *this - o; }
  NxVec3& operator*=(NxReal s) { return *this = *this * s; }
  bool operator==(const NxVec3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const NxVec3& o) const { return !(*this == o); }

  NxReal x = 0.0f, y = 0.0f, z = 0.0f;
};

inline NxVec3 operator*(NxReal s, const NxVec3& v) { return v * s; }

// Unit quaternion (x, y, z vector part, w scalar part).
class NxQuat {
 public:
  NxQuat() = default;
  NxQuat(NxReal ax, NxReal ay, NxReal az, NxReal aw) : x(ax), y(ay), z(az), w(aw) {}
  void id() { x = y = z = 0.0f, w = 1.0f; }
  void setXYZW(NxReal ax, NxReal ay, NxReal az, NxReal aw) { x = ax, y = ay, z = az, w = aw; }
  // Rotation of angleDegrees about the axis (normalised here).
  void fromAngleAxis(NxReal angleDegrees, const NxVec3& axis);
  bool isFinite() const { return NxIsFinite(x) && NxIsFinite(y) && NxIsFinite(z) && NxIsFinite(w); }
  NxVec3 rot(const NxVec3& v) const;
  NxQuat operator*(const NxQuat& q) const;

  NxReal x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

// 3x3 matrix; m[row][column]; applied to column vectors.
class NxMat33 {
 public:
  NxMat33() { id(); }
  // Inline with the products below: a temporary's identity that is written
  // over at once costs nothing.
  void id() {
    m[0][0] = 1.0f, m[0][1] = 0.0f, m[0][2] = 0.0f;
    m[1][0] = 0.0f, m[1][1] = 1.0f, m[1][2] = 0.0f;
    m[2][0] = 0.0f, m[2][1] = 0.0f, m[2][2] = 1.0f;
  }
  void zero();
  bool isFinite() const;
  bool isIdentity() const;
  // Rows one after the other (the SDK's row-major exchange form).
  void setRowMajor(const NxF32* d);
  void getRowMajor(NxF32* d) const;
  // Columns one after the other. A D3DX matrix's upper 3x3, read row by
  // row, is this matrix's column-major form.
  void setColumnMajor(const NxF32* d);
  void getColumnMajor(NxF32* d) const;
  void fromQuat(const NxQuat& q);
  void toQuat(NxQuat& q) const;
  NxVec3 getRow(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
  NxVec3 getColumn(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
  NxMat33 getTransposed() const {
    NxMat33 t;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) t.m[r][c] = m[c][r];
    return t;
  }
  NxVec3 operator*(const NxVec3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  // Entry (i, j) is m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j],
  // summed in that order.
  NxMat33 operator*(const NxMat33& o) const {
    NxMat33 r;
    for (int i = 0; i < 3; ++i) {
      const NxReal a = m[i][0], b = m[i][1], c = m[i][2];
      r.m[i][0] = a * o.m[0][0] + b * o.m[1][0] + c * o.m[2][0];
      r.m[i][1] = a * o.m[0][1] + b * o.m[1][1] + c * o.m[2][1];
      r.m[i][2] = a * o.m[0][2] + b * o.m[1][2] + c * o.m[2][2];
    }
    return r;
  }
  // Multiplies by the transpose (the inverse of a rotation).
  NxVec3 multiplyByTranspose(const NxVec3& v) const;
  void rotX(NxReal radians);
  void rotY(NxReal radians);
  void rotZ(NxReal radians);

  NxReal m[3][3];
};

// Rigid transform: rotation M and translation t.
class NxMat34 {
 public:
  NxMat34() = default;
  NxMat34(const NxMat33& rot, const NxVec3& trans) : M(rot), t(trans) {}
  void id() { M.id(), t.zero(); }
  bool isFinite() const { return M.isFinite() && t.isFinite(); }
  NxVec3 operator*(const NxVec3& p) const { return M * p + t; }
  NxMat34 operator*(const NxMat34& o) const { return {M * o.M, M * o.t + t}; }
  // Inverse of a rigid transform (rotation transposed).
  NxMat34 getInverseRT() const;
  // Column-major 4x4 (the SDK's "OpenGL" form) and the D3DX row-vector
  // 4x4 (rotation transposed, translation in the fourth row).
  void getColumnMajor44(NxF32* d) const;
  void setColumnMajor44(const NxF32* d);

  NxMat33 M;
  NxVec3 t;
};

// Error codes the SDK reports through the output stream.
enum NxErrorCode {
  NXE_NO_ERROR = 0,
  NXE_INVALID_PARAMETER = 1,
  NXE_INVALID_OPERATION = 2,
  NXE_OUT_OF_MEMORY = 3,
  NXE_INTERNAL_ERROR = 4,
  NXE_ASSERTION = 107,
  NXE_DB_INFO = 205,
  NXE_DB_WARNING = 206,
  NXE_DB_PRINT = 208,
};

enum NxAssertResponse { NX_AR_CONTINUE = 0, NX_AR_IGNORE = 1, NX_AR_BREAKPOINT = 2 };

// Receives the SDK's errors, assertion failures and debug texts.
class NxUserOutputStream {
 public:
  virtual void reportError(NxErrorCode code, const char* message, const char* file, int line) = 0;
  virtual NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
  virtual void print(const char* message) = 0;
  virtual ~NxUserOutputStream() = default;
};

// Memory of the SDK and of the streams that hand cooked data to it.
class NxUserAllocator {
 public:
  virtual void* mallocDEBUG(std::size_t size, const char* fileName, int line) {
    (void)fileName, (void)line;
    return malloc(size);
  }
  virtual void* malloc(std::size_t size) = 0;
  virtual void* realloc(void* memory, std::size_t size) = 0;
  virtual void free(void* memory) = 0;
  virtual ~NxUserAllocator() = default;
};

// The allocator the SDK uses (the process heap unless NxCreatePhysicsSDK was
// given another one).
NxUserAllocator* NxGetPhysicsSDKAllocator();

// A byte stream: what the cooking writes and the SDK's create calls read.
// Reads are const (a reading stream keeps a mutable cursor).
//
// Beyond the SDK's operations a stream can say how many bytes it has left
// and whether a read ran past its end, so that damaged data is refused
// instead of read beyond its buffer. A stream that cannot tell answers "all"
// and "not failed"; the readers then rely on the format's own checks.
class NxStream {
 public:
  virtual ~NxStream() = default;
  virtual NxU8 readByte() const = 0;
  virtual NxU16 readWord() const = 0;
  virtual NxU32 readDword() const = 0;
  virtual NxF32 readFloat() const = 0;
  virtual NxF64 readDouble() const = 0;
  virtual void readBuffer(void* buffer, NxU32 size) const = 0;
  virtual NxStream& storeByte(NxU8 b) = 0;
  virtual NxStream& storeWord(NxU16 w) = 0;
  virtual NxStream& storeDword(NxU32 d) = 0;
  virtual NxStream& storeFloat(NxF32 f) = 0;
  virtual NxStream& storeDouble(NxF64 f) = 0;
  virtual NxStream& storeBuffer(const void* buffer, NxU32 size) = 0;

  virtual NxU64 getBytesLeft() const { return ~NxU64(0); }
  virtual bool hasFailed() const { return false; }
};
