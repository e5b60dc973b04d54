// Attach points: node form, lazy world values, save and read back.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/XMLNode.h"
#include "engine/objects/AttachPoint.h"
#include "tests/support/XmlText.h"

namespace {

using Trov::AttachPoint;
using Trov::XMLNode;

using testsupport::parse;

// Compares by component within 1e-5, since the world values come out of float matrix products and
// need not be exact.
void expectVec(const D3DXVECTOR3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(AttachPoint, WorldValuesFollowTheParentLazily) {
  AttachPoint point(L"p");
  expectVec(point.getWorldPosition(), 0, 0, 0);
  D3DXMATRIX parent;
  D3DXMatrixTranslation(&parent, 1, 2, 3);
  point.setParentMatrix(parent);
  EXPECT_FALSE(point.isUpToDate());
  expectVec(point.getWorldPosition(), 1, 2, 3);
  point.getWorldMatrix();
  // Reading the position already computed the world matrix for this parent, so the matrix read
  // after it adds nothing to the count. The read before a parent was set did not count either.
  EXPECT_EQ(point.getUpdateCount(), 1u);  // computed once per parent matrix

  // A new local position shows only with the next parent matrix.
  point.setPosition(D3DXVECTOR3(5, 0, 0));
  expectVec(point.getWorldPosition(), 1, 2, 3);
  point.setParentMatrix(parent);
  // The local x of 5 is added to the parent's 1, giving 6; y and z stay the parent's 2 and 3.
  expectVec(point.getWorldPosition(), 6, 2, 3);
  point.update();
  const D3DXMATRIX& inverse = point.getInverseWorldMatrix();
  // The inverse undoes the translation, so its x is -(1 + 5) = -6.
  EXPECT_NEAR(inverse._41, -6.0f, 1e-5f);
}

TEST(AttachPoint, NodeFormAndRoundTrip) {
  XMLNode node = parse(L"<AP NAME=\"Cam\"><POSITION X=\"5\"/><SCALE Y=\"2\"/><ROTATION YAW=\"90\"/></AP>");
  AttachPoint point(node);
  EXPECT_EQ(point.getName(), L"Cam");
  expectVec(point.getPosition(), 5, 0, 0);
  expectVec(point.getScale(), 1, 2, 1);
  D3DXQUATERNION yaw;
  D3DXQuaternionRotationYawPitchRoll(&yaw, 0.01745329238474369f * 90.0f, 0, 0);
  // The node gives degrees: 90 times 0.01745 is half pi, so y and w are both about 0.7071.
  EXPECT_NEAR(point.getRotation().y, yaw.y, 1e-6f);
  EXPECT_NEAR(point.getRotation().w, yaw.w, 1e-6f);
  // Identity until a parent is handed over.
  expectVec(point.getWorldPosition(), 0, 0, 0);

  // The quaternion wins and is normalised.
  XMLNode both = parse(L"<AP><ROTATION YAW=\"90\"/><ROTATION_QUAT W=\"2\"/></AP>");
  AttachPoint q(both);
  // (0, 0, 0, 2) divided by its length 2 gives w = 1. Had the yaw of 90 been used, y would be
  // about 0.7071.
  EXPECT_FLOAT_EQ(q.getRotation().w, 1.0f);
  EXPECT_FLOAT_EQ(q.getRotation().y, 0.0f);

  XMLNode saved(L"AP");
  point.save(saved);
  EXPECT_EQ(saved.getChild(L"ROTATION"), nullptr);
  AttachPoint back(saved);
  expectVec(back.getPosition(), 5, 0, 0);
  expectVec(back.getScale(), 1, 2, 1);
  EXPECT_NEAR(back.getRotation().y, point.getRotation().y, 1e-6f);
}

}  // namespace
