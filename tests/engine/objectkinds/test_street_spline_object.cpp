// The street spline object: settings, path point counts, the two tubes'
// rings around the track edges, closing along a looped spline and not along
// an open one, copies, a spline taken away, and rays dropping the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/StreetSplineObject.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/spline/Spline.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// A circle of n control points of radius 50 at height y, USERDATA x = w.
Spline* circle(int n, bool loop, float w, float y = 0.0f) {
  // LOOP comes from the flag, and the USERDATA sits in DEFAULT, so all control points share the
  // same x. POS and USERDATA are interpolated with CATMULL, the frame vectors DIR, NORM and BINORM
  // with LINEAR.
  std::wstring text = L"<SPLINE NAME=\"Kreis\" LOOP=\"" + std::to_wstring(loop ? 1 : 0) +
                      L"\"><DEFAULT><USERDATA X=\"" + std::to_wstring(w) +
                      L"\"/><INTERPOL_TYPE TYPE=\"CATMULL\">\"|POS|\" \"|USERDATA|\"</INTERPOL_TYPE>"
                      L"<INTERPOL_TYPE TYPE=\"LINEAR\">\"|DIR|\" \"|NORM|\" \"|BINORM|\"</INTERPOL_TYPE></DEFAULT>";
  for (int k = 0; k < n; ++k) {
    // The points divide a full turn into n equal steps (45 degrees for n = 8). The start point is
    // not repeated at the end, so only LOOP closes the circle.
    const double a = 6.283185307179586 * k / n;
    text += L"<CONTROLPOINT><POSITION X=\"" + std::to_wstring(50.0 * std::cos(a)) + L"\" Y=\"" + std::to_wstring(y) +
            L"\" Z=\"" + std::to_wstring(50.0 * std::sin(a)) + L"\"/></CONTROLPOINT>";
  }
  // The caller owns the returned reference and has to release it. An object given the spline adds
  // a reference of its own.
  return new Spline(parse(text + L"</SPLINE>"));
}

// Builds the object from attribute text pasted into STREETSPLINE_DATA. The objects are reference
// counted, so the custom deleter calls release() where a plain unique_ptr would use delete.
std::unique_ptr<StreetSplineObject, void (*)(StreetSplineObject*)> make(const std::wstring& data) {
  return {
      new StreetSplineObject(
          parse(L"<OBJEKT NAME=\"Rand\" TYPE=\"STREETSPLINE\"><STREETSPLINE_DATA " + data + L"/></OBJEKT>"), nullptr),
      [](StreetSplineObject* o) { o->release(); }};
}

TEST(StreetSplineObject, SettingsAndPathPointCounts) {
  LogSilence quiet;
  auto one = make(L"RADIUS=\"0.5\"");
  // A single number in RADIUS sets both radii; two numbers set them separately.
  EXPECT_EQ(one->getRadius1(), 0.5f);
  EXPECT_EQ(one->getRadius2(), 0.5f);
  auto two = make(L"RADIUS=\"0.5 2\" RAYCAST=\"1\" ANZ_PTS_SHAPE=\"6\"");
  EXPECT_EQ(two->getRadius1(), 0.5f);
  EXPECT_EQ(two->getRadius2(), 2.0f);
  EXPECT_TRUE(two->getRaycast());
  EXPECT_EQ(two->getShapePoints(), 6u);
  EXPECT_EQ(one->getPathPoints(), 0u) << "nothing built without a spline";

  // The expected counts fit four path points per control point with a floor of 96: 10 control
  // points would give 40 and are raised to 96, 30 give 120.
  struct Case {
    int controlPoints;
    unsigned pathPoints;
  } cases[] = {{10, 96}, {30, 120}};
  for (const Case& c : cases) {
    Spline* spline = circle(c.controlPoints, true, 3.0f);
    one->setSpline(spline);
    spline->release();  // the object holds its own reference
    EXPECT_EQ(one->getPathPoints(), c.pathPoints);
    const std::size_t S = one->getShapePoints();
    // Each path point carries one ring of S vertices for each of the two tubes. With 96 path
    // points and 4 shape points that is 2 * 96 * 4 = 768.
    EXPECT_EQ(one->getVertices().size(), 2 * c.pathPoints * S);
    // Each ring side is a quad of two triangles, so 6 indices, times two tubes makes 12. On a loop
    // there are as many segments as path points, because the last ring joins the first.
    EXPECT_EQ(one->getIndices().size(), 12 * c.pathPoints * S);
    // The closing segment must wrap back to ring 0; an index into a ring P would land past the end
    // of the vertices.
    for (std::uint32_t index : one->getIndices()) ASSERT_LT(index, one->getVertices().size());
  }
  // Taking the spline away has to drop the built geometry too, not just the reference.
  one->setSpline(nullptr);
  EXPECT_EQ(one->getPathPoints(), 0u);
  EXPECT_TRUE(one->getVertices().empty());
}

TEST(StreetSplineObject, RingsSitAroundBothEdges) {
  LogSilence quiet;
  // Both cases share this spline. It lies flat at y = 2 with edges 3 to either side of the centre
  // line.
  Spline* spline = circle(8, true, 3.0f, 2.0f);
  struct Case {
    float angle;  // "WINKEL"
    // The cross-section is an ellipse: radius1 stretches it along the binormal and radius2 along
    // the normal.
    float radius1, radius2;
  } cases[] = {{0.0f, 0.5f, 2.0f}, {45.0f, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    auto tubes = make(L"WINKEL=\"" + std::to_wstring(c.angle) + L"\" RADIUS=\"" + std::to_wstring(c.radius1) + L" " +
                      std::to_wstring(c.radius2) + L"\"");
    tubes->setSpline(spline);
    // S repeats the default number of shape points, since the settings above give no
    // ANZ_PTS_SHAPE. The vertex indices below depend on it.
    const unsigned P = tubes->getPathPoints(), S = 4;
    for (unsigned i = 0; i < P; i += 7) {
      // The parameter runs from 0 to 8, one unit per control point, spread evenly over P rings.
      // Parameter 8 would be the start again, so no ring is made for it.
      const SplinePoint pt = spline->getPointAtParam(8.0f * static_cast<float>(i) / static_cast<float>(P));
      const D3DXVECTOR3 left = pt.position - pt.binorm * 3.0f, right = pt.position + pt.binorm * 3.0f;
      for (unsigned o = 0; o < S; ++o) {
        // Four shape points stand 90 degrees apart, with WINKEL added as a turn of the whole ring;
        // the factor converts degrees to radians. For o = 1 and WINKEL 0 the offset is radius1
        // straight along the binormal.
        const float a = (90.0f * static_cast<float>(o) + c.angle) * 0.017453292f;
        const D3DXVECTOR3 offset = pt.norm * (std::cos(a) * c.radius2) + pt.binorm * (std::sin(a) * c.radius1);
        // Vertices of the two tubes alternate, left on even indices and right on odd ones. Ring 7,
        // shape point 1 gives 2 * (7 * 4 + 1) = 58 for the left and 59 for the right.
        const StreetVertex& l = tubes->getVertices()[2 * (i * S + o)];
        const StreetVertex& r = tubes->getVertices()[2 * (i * S + o) + 1];
        const D3DXVECTOR3 dl = l.position - (left + offset), dr = r.position - (right + offset);
        EXPECT_LT(D3DXVec3Length(&dl), 1e-4f) << i << " " << o;
        EXPECT_LT(D3DXVec3Length(&dr), 1e-4f) << i << " " << o;
        EXPECT_NEAR(D3DXVec3Length(&l.normal), 1.0f, 1e-5f);
        // The v coordinate grows evenly along the path from 0 towards 100, so a ring halfway round
        // has 50.
        EXPECT_NEAR(l.v, static_cast<float>(i) / static_cast<float>(P) * 100.0f, 1e-3f);
      }
    }
    // With "WINKEL" 0 the first ring point lies straight along the normal.
    if (c.angle == 0.0f) {
      // At angle 0 the cosine is 1 and the sine 0, which leaves radius2 = 2 along the normal and
      // nothing along the binormal.
      const SplinePoint pt = spline->getPointAtParam(0.0f);
      const D3DXVECTOR3 up = tubes->getVertices()[0].position - (pt.position - pt.binorm * 3.0f);
      EXPECT_NEAR(D3DXVec3Dot(&up, &pt.norm), 2.0f, 1e-4f);
    }
    // The local box holds every vertex; the world box follows the object.
    const BoundingBox& box = tubes->getLocalBox();
    for (const StreetVertex& v : tubes->getVertices()) ASSERT_TRUE(box.contains(v.position));
    // The vertices and the local box stay in object space, so moving the object shifts the world
    // box alone.
    tubes->setPosition(D3DXVECTOR3(0, 10, 0));
    EXPECT_NEAR(tubes->getBoundingBox().min.y, box.min.y + 10.0f, 1e-4f);
  }
  spline->release();
}

TEST(StreetSplineObject, OpenSplinesEndTheirTubesAndNarrowOnesMeet) {
  LogSilence quiet;
  Spline* open = circle(8, false, 0.0f);
  auto tubes = make(L"MIN_PTS_PATH=\"40\"");
  tubes->setSpline(open);
  const std::size_t P = tubes->getPathPoints(), S = 4;
  ASSERT_EQ(P, 40u);
  // An open path has one segment fewer than it has points: 12 * 39 * 4 = 1872 indices, against
  // 1920 if it were closed.
  EXPECT_EQ(tubes->getIndices().size(), 12 * (P - 1) * S) << "no tube from the end back to the start";
  // USERDATA x 0: both tubes lie on the centre line.
  for (std::size_t k = 0; k < tubes->getVertices().size(); k += 2)
    ASSERT_EQ(tubes->getVertices()[k].position, tubes->getVertices()[k + 1].position);
  // A copy takes the settings and the spline, but builds nothing.
  BaseObjekt* copy = tubes->clone();
  auto* tubesCopy = dynamic_cast<StreetSplineObject*>(copy);
  ASSERT_NE(tubesCopy, nullptr);
  EXPECT_EQ(tubesCopy->getSpline(), open);
  // The three references belong to this test, the first object and its copy.
  EXPECT_EQ(open->getRefCount(), 3);
  EXPECT_EQ(tubesCopy->getPathPoints(), 0u);
  // postInit builds the geometry from the spline the copy already holds.
  tubesCopy->postInit(0);
  EXPECT_EQ(tubesCopy->getVertices().size(), tubes->getVertices().size());
  copy->release();
  // Saved and read back: the same settings.
  XMLNode saved(L"OBJEKT");
  tubes->save(saved);
  EXPECT_EQ(saved.getAttribute(L"TYPE")->getValue(), L"STREETSPLINE");
  // The factory finds the kind by the saved TYPE. It is registered just for this one call and
  // removed straight after, so the registry does not carry it into other tests.
  StreetSplineObject::registerKind();
  BaseObjekt* back = createObjekt(saved, nullptr);
  unregisterObjektKind(L"STREETSPLINE");
  auto* tubesBack = dynamic_cast<StreetSplineObject*>(back);
  ASSERT_NE(tubesBack, nullptr);
  tubesBack->setSpline(open);
  EXPECT_EQ(tubesBack->getPathPoints(), 40u) << "MIN_PTS_PATH came back";
  EXPECT_EQ(tubesBack->getName(), L"Rand");
  back->release();
  tubes.reset();
  // With both copies and the original gone, only the test's own reference is left; a higher count
  // would mean one of them leaked its spline.
  EXPECT_EQ(open->getRefCount(), 1);
  open->release();
}

TEST(StreetSplineObject, RaysDropTheEdgesOntoTheGround) {
  LogSilence quiet;
  PhysXEngine* engine = PhysXEngine::getInstance();
  // Scenes left by an earlier test are dropped first, so the active scene is the one loaded here.
  engine->releaseScenes();
  engine->loadScenes(parse(L"<PHYSX ACTIVE_SCENE=\"S\"><SCENE NAME=\"S\"/></PHYSX>"));
  PhysXScene* scene = engine->getActiveScene();
  ASSERT_NE(scene, nullptr);
  // A ground slab with its top at y = 1.
  NxBoxShapeDesc box;
  // Box dimensions are half extents: a half height of 1 centred on y = 0 puts the top at y = 1.
  // The descriptor has no body, which makes the actor static.
  box.dimensions = NxVec3(200.0f, 1.0f, 200.0f);
  NxActorDesc ground;
  ground.shapes.push_back(&box);
  ground.globalPose.t = NxVec3(0.0f, 0.0f, 0.0f);
  ASSERT_NE(scene->getNxScene()->createActor(ground), nullptr);
  Spline* spline = circle(8, true, 3.0f, 5.0f);  // five above the ground
  auto tubes = make(L"RAYCAST=\"1\" RADIUS=\"0.25\"");
  tubes->setSpline(spline);
  // A ring takes 8 vertices, so a step of 36 moves on four and a half rings. It stays on the left
  // tube and alternates between shape points 0 and 2, the top and bottom of the ring.
  for (std::size_t k = 0; k < tubes->getVertices().size(); k += 4 * 9) {
    const float y = tubes->getVertices()[k].position.y;
    // The edge itself should land on y = 1, and a ring point is at most the radius of 0.25 above
    // or below it.
    EXPECT_NEAR(y, 1.0f, 0.25f + 1e-3f) << k;
  }
  auto flying = make(L"RADIUS=\"0.25\"");
  flying->setSpline(spline);
  // Shape point 0 sits one radius along the upward normal: 5 + 0.25.
  EXPECT_NEAR(flying->getVertices()[0].position.y, 5.25f, 1e-3f) << "without RAYCAST the edges stay";
  spline->release();
  tubes.reset();
  flying.reset();
  engine->releaseScenes();
}

}  // namespace
