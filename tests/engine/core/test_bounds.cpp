/*
 * Checks the box and the sphere: point lookup, containment, merging, and building from a mesh or a
 * frame. FakeMesh and FakeFrame stand in for the Direct3D objects: fromMesh reads vertices through
 * the fake's lock calls, and fromFrame takes its sphere from the D3DXFrameCalculateBoundingSphere
 * defined here. Where a source is made to fail, the tests expect a default-constructed bound, not
 * the values held before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/BoundingSphere.h"

namespace {

using Trov::BoundingBox;
using Trov::BoundingSphere;

D3DXVECTOR3 v(float x, float y, float z) { return D3DXVECTOR3(x, y, z); }

// A mesh with the members the bounds read; its vertex buffer can refuse the
// lock.
struct FakeMesh {
  std::vector<unsigned char> bytes;
  DWORD stride = 0;
  DWORD count = 0;
  bool lockFails = false;
  // Counts granted locks only, so that comparing it with unlocks shows a buffer left locked.
  int locks = 0;
  int unlocks = 0;

  HRESULT LockVertexBuffer(DWORD, void** data) {
    if (lockFails) return E_FAIL;
    ++locks;
    *data = bytes.data();
    return S_OK;
  }
  HRESULT UnlockVertexBuffer() {
    ++unlocks;
    return S_OK;
  }
  DWORD GetNumVertices() const { return count; }
  DWORD GetNumBytesPerVertex() const { return stride; }
};

// Vertices of 20 bytes: a position, then 8 bytes of other data.
FakeMesh meshOf(const std::vector<D3DXVECTOR3>& positions) {
  FakeMesh m;
  m.stride = 20;
  m.count = static_cast<DWORD>(positions.size());
  // The filler must not reach the bounds; a reader that steps by 12 bytes instead of the stride
  // would take it for coordinates.
  m.bytes.assign(positions.size() * m.stride, 0xAB);
  for (std::size_t i = 0; i < positions.size(); ++i) std::memcpy(&m.bytes[i * m.stride], &positions[i], 12);
  return m;
}

struct FakeFrame {
  D3DXVECTOR3 centre;
  float radius;
  bool fails;
};
// FakeFrame lives in this namespace, so a template that calls this name unqualified finds this
// overload through its argument.
HRESULT D3DXFrameCalculateBoundingSphere(const FakeFrame* frame, D3DXVECTOR3* centre, FLOAT* radius) {
  if (frame->fails) return E_FAIL;
  *centre = frame->centre;
  *radius = frame->radius;
  return S_OK;
}

TEST(BoundingBox, PointsSizeAndCorners) {
  const BoundingBox box(v(1, 2, 3), v(3, 6, 11));
  EXPECT_EQ(box.getPoint(v(0, 0, 0)), v(1, 2, 3));
  EXPECT_EQ(box.getPoint(v(1, 1, 1)), v(3, 6, 11));
  // Each coordinate is a fraction along its own axis: halfway on y is 2 + 0.5 * (6 - 2) = 4.
  EXPECT_EQ(box.getPoint(v(0.5f, 0.5f, 0.5f)), v(2, 4, 7));
  EXPECT_EQ(box.getSize(), v(2, 4, 8));
  D3DXVECTOR3 c[8];
  box.getCorners(c);
  // x changes slowest and z fastest: bit 2 of the index picks the x side, bit 1 the y side and bit
  // 0 the z side. Corner 5, binary 101, is therefore (3, 2, 11).
  const D3DXVECTOR3 expected[8] = {v(1, 2, 3), v(1, 2, 11), v(1, 6, 3), v(1, 6, 11),
                                   v(3, 2, 3), v(3, 2, 11), v(3, 6, 3), v(3, 6, 11)};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i], expected[i]) << "corner " << i;
  EXPECT_EQ(BoundingBox(), BoundingBox(v(0, 0, 0), v(0, 0, 0)));
}

TEST(BoundingBox, ContainmentIncludesTheFaces) {
  const BoundingBox box(v(0, 0, 0), v(1, 1, 1));
  EXPECT_TRUE(box.contains(v(1, 0.5f, 0)));
  EXPECT_TRUE(box.contains(v(0, 0, 0)));
  EXPECT_FALSE(box.contains(v(1.0001f, 0.5f, 0.5f)));
  EXPECT_FALSE(box.contains(v(0.5f, -0.0001f, 0.5f)));
  // Ordered comparisons with NaN are false, so a check written as "not below and not above" would
  // wrongly let this point in.
  EXPECT_FALSE(box.contains(v(0.5f, 0.5f, NAN)));
  EXPECT_TRUE(box.containsBox(box));
  EXPECT_TRUE(box.containsBox(BoundingBox(v(0.2f, 0.2f, 0.2f), v(0.8f, 1, 0.8f))));
  EXPECT_FALSE(box.containsBox(BoundingBox(v(0.2f, 0.2f, 0.2f), v(0.8f, 1.5f, 0.8f))));
}

TEST(BoundingBox, MergeAndAddPointGrowOnly) {
  BoundingBox box;
  box.merge(BoundingBox(v(1, 1, 1), v(2, 2, 2)));
  // A box that starts at zero keeps the origin inside.
  EXPECT_EQ(box, BoundingBox(v(0, 0, 0), v(2, 2, 2)));
  // Each axis grows on its own: the x minimum falls to -1 and the y maximum rises to 3, while z
  // stays at 0 to 2.
  box.merge(BoundingBox(v(-1, 0.5f, 0), v(1, 3, 1)));
  EXPECT_EQ(box, BoundingBox(v(-1, 0, 0), v(2, 3, 2)));
  box.addPoint(v(5, -4, 1));
  EXPECT_EQ(box, BoundingBox(v(-1, -4, 0), v(5, 3, 2)));
  // Equal values keep their own bits: -0 against +0 is no change.
  BoundingBox zero;
  zero.addPoint(v(-0.0f, -0.0f, -0.0f));
  EXPECT_FALSE(std::signbit(zero.min.x));
}

TEST(BoundingBox, FromMeshAndFrame) {
  FakeMesh mesh = meshOf({v(1, -2, 3), v(-1, 5, 0), v(4, 0, -6)});
  FakeMesh* handle = &mesh;
  // The old box lies away from the vertices, so a fromMesh that merged instead of starting afresh
  // would keep 10 as its maximum.
  BoundingBox box(v(9, 9, 9), v(10, 10, 10));
  box.fromMesh(&handle);
  EXPECT_EQ(box, BoundingBox(v(-1, -2, -6), v(4, 5, 3)));
  EXPECT_EQ(mesh.locks, 1);
  EXPECT_EQ(mesh.unlocks, 1);

  // Every way of not getting at the vertices leaves the zero box.
  FakeMesh refused = mesh;
  refused.lockFails = true;
  FakeMesh empty = meshOf({});
  FakeMesh narrow = mesh;
  narrow.stride = 8;  // no room for a position: must not read past the buffer
  FakeMesh* none = nullptr;
  // m is a copy of each pointer, so &m serves as the handle; the last one is a valid handle that
  // holds null.
  for (FakeMesh* m : {&refused, &empty, &narrow, none}) {
    BoundingBox b(v(9, 9, 9), v(10, 10, 10));
    b.fromMesh(&m);
    EXPECT_EQ(b, BoundingBox());
  }
  // Holds whether the narrow mesh is turned away before or after locking; the copy already carried
  // one lock and one unlock.
  EXPECT_EQ(narrow.locks, narrow.unlocks);

  FakeFrame frame{v(1, 2, 3), 2.0f, false};
  FakeFrame* root = &frame;
  box.fromFrame(&root);
  // The box encloses the frame's sphere: on x it runs from 1 - 2 = -1 to 1 + 2 = 3.
  EXPECT_EQ(box, BoundingBox(v(-1, 0, 1), v(3, 4, 5)));
  frame.fails = true;
  box.fromFrame(&root);
  EXPECT_EQ(box, BoundingBox());
}

TEST(BoundingSphere, MergeKeepsTheCentre) {
  BoundingSphere a(v(0, 0, 0), 1.0f);
  EXPECT_EQ(a.radiusSq, 1.0f);
  // The centre stays put, so the radius must reach the far side of the other sphere: 3 + 1 = 4.
  a.merge(BoundingSphere(v(3, 0, 0), 1.0f));
  EXPECT_EQ(a.center, v(0, 0, 0));
  EXPECT_FLOAT_EQ(a.radius, 4.0f);
  EXPECT_FLOAT_EQ(a.radiusSq, 16.0f);
  // A sphere inside keeps the radius.
  a.merge(BoundingSphere(v(1, 1, 0), 0.5f));
  // The far side of that sphere is about 1.41 + 0.5 = 1.91 from the centre, well within 4.
  EXPECT_FLOAT_EQ(a.radius, 4.0f);
  EXPECT_FLOAT_EQ(a.radiusSq, 16.0f);
}

TEST(BoundingSphere, FromMeshAndFrame) {
  FakeMesh mesh = meshOf({v(-2, 0, 0), v(2, 0, 0), v(0, 1, 0), v(0, -1, 0)});
  FakeMesh* handle = &mesh;
  BoundingSphere s;
  s.fromMesh(&handle);
  EXPECT_EQ(s.center, v(0, 0, 0));
  // The farthest vertices are 2 away from the centre; those on the y axis, 1 away, do not count.
  EXPECT_FLOAT_EQ(s.radius, 2.0f);
  EXPECT_FLOAT_EQ(s.radiusSq, 4.0f);
  mesh.lockFails = true;
  s.fromMesh(&handle);
  EXPECT_EQ(s, BoundingSphere());

  FakeFrame frame{v(1, 2, 3), 3.0f, false};
  FakeFrame* root = &frame;
  s.fromFrame(&root);
  EXPECT_EQ(s, BoundingSphere(v(1, 2, 3), 3.0f));
  EXPECT_FLOAT_EQ(s.radiusSq, 9.0f);
}

}  // namespace
