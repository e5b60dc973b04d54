// Cameras: field of view, frustum tests against the matrices, every kind
// through the factory, save and load back, movement under scripted keys and
// mouse, attachment, and the camera manager with its commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "engine/core/XMLNode.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/objects/AttachPoint.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/CameraManager.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/support/Released.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::Ref;
using testsupport::Released;

using testsupport::parse;

void expectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = 1e-4f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

void expectSameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), 1e-4f) << r << "," << c;
  }
}

TEST(Camera, FieldOfViewScalesWithTheAspectRatio) {
  Ref<LookAtCamera> camera(new LookAtCamera(L"c"));
  EXPECT_DOUBLE_EQ(camera->getFov(), 90.0);  // fixed by default
  camera->setAspectRatio(1280.0f / 720.0f);
  EXPECT_DOUBLE_EQ(camera->getFov(), 90.0);
  camera->setFov(60.0);
  camera->setAspectRatio(1024.0f / 768.0f);
  EXPECT_NEAR(camera->getFov(), 45.0, 1e-4);

  // "FOV_RAD" wins over "FOV"; one extrema item sets only the minimum.
  XMLNode node = parse(L"<CAMERA FOV=\"30\" FOV_RAD=\"1.0471976\" FOV_EXTREMA=\"50\"/>");
  Ref<Camera> fromFile(createCamera(node));
  fromFile->setAspectRatio(4.0f / 3.0f);
  EXPECT_NEAR(fromFile->getFov(), 60.0, 1e-4);
  double lo = 0, hi = 0;
  fromFile->getFovExtrema(lo, hi);
  EXPECT_NEAR(lo, 50.0, 1e-4);
  EXPECT_NEAR(hi, 60.0, 1e-4);
  fromFile->setAspectRatio(16.0f / 9.0f);
  EXPECT_NEAR(fromFile->getFov(), 80.0, 1e-3);

  // A fixed 70 saves as 70 and reads back as 70 at 4:3 that scales.
  Ref<LookAtCamera> fixed(new LookAtCamera(L"f"));
  fixed->setFovWithAspect(70.0, 0.0);
  XMLNode saved(L"CAMERA");
  fixed->save(saved);
  EXPECT_DOUBLE_EQ(saved.getAttribute(L"FOV")->getDouble(), 70.0);
}

TEST(Camera, FrustumTestsAgreeWithTheMatrices) {
  Ref<LookAtCamera> camera(new LookAtCamera(L"c"));
  camera->setAspectRatio(1.0f);
  camera->setNearFar(1.0, 100.0);
  camera->setEyePosition(D3DXVECTOR3(0, 0, 0));
  camera->setLookAtPosition(D3DXVECTOR3(0, 0, 1));
  // 90 degrees, aspect 1: the left plane is x = -z. A box touching it from
  // inside is wholly inside; one straddling the near plane intersects; one
  // behind the camera is outside.
  EXPECT_EQ(camera->isAABBInFrustum(D3DXVECTOR3(-10, -1, 10), D3DXVECTOR3(-9, 1, 11)), 2);
  EXPECT_EQ(camera->isAABBInFrustum(D3DXVECTOR3(-1, -1, 0.5f), D3DXVECTOR3(1, 1, 2)), 1);
  EXPECT_EQ(camera->isAABBInFrustum(D3DXVECTOR3(-1, -1, -5), D3DXVECTOR3(1, 1, -2)), 0);
  // A sphere at signed distance exactly -r from the near plane is outside.
  EXPECT_FALSE(camera->isSphereInFrustum(D3DXVECTOR3(0, 0, 0.5f), 0.5));
  EXPECT_TRUE(camera->isSphereInFrustum(D3DXVECTOR3(0, 0, 0.5f), 0.6));

  // Every plane test matches projecting points with the camera's matrix.
  for (float x : {-30.0f, -5.0f, 0.0f, 7.0f, 40.0f}) {
    for (float z : {-3.0f, 0.5f, 2.0f, 50.0f, 120.0f}) {
      const D3DXVECTOR3 p(x, 0.5f * x, z);
      D3DXVECTOR4 clip;
      D3DXVec3Transform(&clip, &p, &camera->getViewProjectionMatrix());
      const bool inside =
          clip.w > 0 && std::fabs(clip.x) <= clip.w && std::fabs(clip.y) <= clip.w && clip.z >= 0 && clip.z <= clip.w;
      const bool tested = camera->isAABBInFrustum(p, p) != 0;
      EXPECT_EQ(tested, inside) << x << " " << z;
    }
  }

  // The test on a subset of the planes: with all of them it is the full
  // test; it reports the planes a box straddles, and a box inside it that
  // leaves out the planes the outer box lies wholly in front of comes out
  // as the full test says.
  const D3DXVECTOR3 boxes[][2] = {{{-10, -1, 10}, {-9, 1, 11}}, {{-1, -1, 0.5f}, {1, 1, 2}},
                                  {{-1, -1, -5}, {1, 1, -2}},   {{-20, -2, 5}, {0, 2, 30}},
                                  {{-5, -5, 90}, {5, 5, 110}},  {{-200, -200, -200}, {200, 200, 200}}};
  for (const auto& b : boxes) {
    unsigned crossed = 0;
    EXPECT_EQ(camera->isAABBInFrustumPlanes(b[0], b[1], Trov::Camera::kAllFrustumPlanes, &crossed),
              camera->isAABBInFrustum(b[0], b[1]));
    unsigned expected = 0;
    for (int i = 0; i < 6; ++i) {
      const D3DXPLANE pl = camera->getFrustumPlane(i);
      const D3DXVECTOR3 nearest(pl.a >= 0 ? b[0].x : b[1].x, pl.b >= 0 ? b[0].y : b[1].y, pl.c >= 0 ? b[0].z : b[1].z);
      if (pl.a * nearest.x + pl.b * nearest.y + pl.c * nearest.z + pl.d < 0) expected |= 1u << i;
    }
    if (camera->isAABBInFrustum(b[0], b[1]) != 0) {
      EXPECT_EQ(crossed, expected);
    }
  }
  // The box along the left edge straddles the left plane only: a small box
  // within it needs that plane alone.
  unsigned crossed = 0;
  ASSERT_EQ(camera->isAABBInFrustumPlanes(D3DXVECTOR3(-20, -2, 5), D3DXVECTOR3(0, 2, 30),
                                          Trov::Camera::kAllFrustumPlanes, &crossed),
            1);
  EXPECT_EQ(crossed, 1u);
  for (float x : {-19.0f, -12.0f, -8.0f, -1.0f}) {
    const D3DXVECTOR3 lo(x, -1, 10), hi(x + 0.5f, 1, 10.5f);
    EXPECT_EQ(camera->isAABBInFrustumPlanes(lo, hi, crossed, nullptr) != 0, camera->isAABBInFrustum(lo, hi) != 0) << x;
  }

  // The eye is the inverse view's translation.
  camera->setEyePosition(D3DXVECTOR3(3, 4, 5));
  expectVec(camera->calcEyePosition(), 3, 4, 5);
}

struct KindCase {
  const wchar_t* node;
  const wchar_t* type;
};

class CameraKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(CameraKinds, LoadSaveLoadKeepsTheView) {
  // Files keep the field of view for 4:3 (a fixed one then scales).
  Ref<Camera> first(createCamera(parse(GetParam().node)));
  first->setAspectRatio(4.0f / 3.0f);
  XMLNode saved(L"CAMERA");
  first->save(saved);
  EXPECT_EQ(saved.getAttribute(L"TYPE")->getValue(), GetParam().type);
  Ref<Camera> second(createCamera(saved));
  second->setAspectRatio(4.0f / 3.0f);
  expectSameMatrix(second->getViewMatrix(), first->getViewMatrix());
  expectSameMatrix(second->getProjectionMatrix(), first->getProjectionMatrix());
  EXPECT_EQ(second->getName(), first->getName());
  Ref<Camera> copy(first->clone());
  expectSameMatrix(copy->getViewMatrix(), first->getViewMatrix());
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, CameraKinds,
    ::testing::Values(
        KindCase{L"<CAMERA NAME=\"look\" TYPE=\"LOOKAT\" ZNEAR=\"0.5\" ZFAR=\"300\"><POSITION_EYE X=\"1\" Y=\"2\" "
                 L"Z=\"-8\"/><POSITION_LOOKAT X=\"0\" Y=\"1\" Z=\"0\"/></CAMERA>",
                 L"LOOKAT"},
        KindCase{L"<CAMERA NAME=\"free\" TYPE=\"FREE\"><POSITION_EYE X=\"4\" Y=\"5\" Z=\"6\"/></CAMERA>", L"FREE"},
        KindCase{L"<CAMERA NAME=\"dir\" TYPE=\"DIRECT\" DIST=\"40\" ZOOM=\"0.2\"><POSITION_EYE X=\"0\" Y=\"50\" "
                 L"Z=\"0\"/><LOOKDIR X=\"0\" Y=\"-2\" Z=\"0.5\"/><UP X=\"0\" Y=\"0\" Z=\"1\"/></CAMERA>",
                 L"DIRECT"},
        KindCase{L"<CAMERA NAME=\"ego\" TYPE=\"EGO\"><POSITION_EYE X=\"1\" Y=\"1\" Z=\"1\"/></CAMERA>", L"EGO"},
        KindCase{L"<CAMERA NAME=\"third\" TYPE=\"THIRDPERSON\" DIST=\"12\" ROT_X=\"-20\" ROT_Y=\"30\" "
                 L"DIST_CHANGE_SPEED=\"3 0.5\" ONLY_Y_ROTATION=\"1\"/>",
                 L"THIRDPERSON"},
        KindCase{L"<CAMERA NAME=\"rot\" TYPE=\"ROTATION\"><POSITION_LOOKAT X=\"1\" Y=\"0\" Z=\"2\"/><POSITION_EYE "
                 L"WINKEL_X=\"30\" WINKEL_Y=\"10\" DIST=\"10\"/></CAMERA>",
                 L"ROTATION"},
        KindCase{L"<CAMERA NAME=\"unknown\" TYPE=\"lookat\"/>", L"LOOKAT"}));

TEST(CameraKinds, KindRules) {
  // Unknown type: a look-at camera at (0, 0, -1) looking at the origin.
  Ref<Camera> unknown(createCamera(parse(L"<CAMERA/>")));
  expectVec(unknown->getEyePosition(), 0, 0, -1);
  expectVec(unknown->getLookAtPosition(), 0, 0, 0);

  // Directional: the direction is normalised and the camera looks away
  // from it; the projection turns orthographic on the first rebuild.
  Ref<Camera> dir(createCamera(
      parse(L"<CAMERA TYPE=\"DIRECT\"><POSITION_EYE X=\"0\" Y=\"50\" Z=\"0\"/><LOOKDIR X=\"0\" Y=\"-2\" Z=\"0\"/>"
            L"<UP X=\"0\" Y=\"0\" Z=\"1\"/></CAMERA>")));
  auto* d = static_cast<DirectionalCamera*>(dir.get());
  expectVec(d->getLookDirection(), 0, -1, 0);
  d->setNearFar(0.1, 100.0);
  EXPECT_NEAR(d->getProjectionMatrix()._11, 2.0f / 20.0f, 1e-6f);  // width 2 * 0.1 * 100
  EXPECT_NEAR(d->getProjectionMatrix()._44, 1.0f, 1e-6f);

  // Third person: one speed item sets both, two set outward and inward.
  Ref<Camera> one(createCamera(parse(L"<CAMERA TYPE=\"THIRDPERSON\" DIST_CHANGE_SPEED=\"3\"/>")));
  EXPECT_DOUBLE_EQ(static_cast<ThirdPersonCamera*>(one.get())->getDistSpeedIn(), 3.0);
  Ref<Camera> two(createCamera(parse(L"<CAMERA TYPE=\"THIRDPERSON\" DIST_CHANGE_SPEED=\"3 0.5\"/>")));
  EXPECT_DOUBLE_EQ(static_cast<ThirdPersonCamera*>(two.get())->getDistSpeedOut(), 3.0);
  EXPECT_DOUBLE_EQ(static_cast<ThirdPersonCamera*>(two.get())->getDistSpeedIn(), 0.5);
  // An obstacle pulls the distance in at once; nearer than the minimum it
  // is ignored; without it the distance grows back slowly.
  auto* third = static_cast<ThirdPersonCamera*>(two.get());
  third->onHit(7.0f);
  third->onHit(3.0f);
  EXPECT_DOUBLE_EQ(third->getTargetDistance(), 7.0);
  third->update(0.1);
  EXPECT_DOUBLE_EQ(third->getCurrentDistance(), 9.85);  // inward speed 0.5 over 0.1 s from 10

  // Rotation: a positive angle X puts the eye below the point.
  Ref<Camera> rot(createCamera(
      parse(L"<CAMERA TYPE=\"ROTATION\"><POSITION_EYE WINKEL_X=\"30\" WINKEL_Y=\"0\" DIST=\"10\"/></CAMERA>")));
  expectVec(rot->getEyePosition(), 0, -5, -10 * std::cos(30 * 3.14159265f / 180), 1e-3f);

  // Ego: saving drops yaw and pitch but keeps the eye.
  Ref<Camera> ego(createCamera(parse(L"<CAMERA TYPE=\"EGO\"><POSITION_EYE X=\"2\" Y=\"3\" Z=\"4\"/></CAMERA>")));
  expectVec(ego->getEyePosition(), 2, 3, 4);
}

// Scripted input for the flyable kinds.
class CameraInput : public ::testing::Test {
 protected:
  void SetUp() override { setCameraInput(&input()); }
  void TearDown() override {
    std::fill(std::begin(input().getKeyState().keys), std::end(input().getKeyState().keys), 0);
    input().getMouseState().raw.rgbButtons[1] = 0;
    input().getMouseState().deltaX = 0;
    setCameraInput(DirectInputInterface::getInstance());
  }
  static DirectInputInterface& input() { return *DirectInputInterface::getInstance(); }
  static void hold(unsigned char key, bool down = true) { input().getKeyState().keys[key] = down ? 0x80 : 0; }
};

TEST_F(CameraInput, FlyableKindsMoveUnderKeysAndMouse) {
  Ref<LookAtCamera> look(new LookAtCamera(L"look"));
  hold(0x11);  // W: forward along the view
  look->update(0.5);
  expectVec(look->getEyePosition(), 0, 0, 4);  // speed 10 for half a second
  expectVec(look->getLookAtPosition(), 0, 0, 0);
  hold(0x11, false);
  hold(0x1D);  // left Control with A pans eye and target together
  hold(0x1E);
  look->update(0.1);
  expectVec(look->getLookAtPosition(), 1, 0, 0);  // looking along -z now, so left is +x
  hold(0x1D, false);
  hold(0x1E, false);

  Ref<FreeCamera> free(new FreeCamera(L"free"));
  hold(0x13);  // R: up
  free->update(1.0);
  expectVec(free->getEyePosition(), 0, 10, 0);
  hold(0x13, false);
  free->setKeysDisabled(true);
  hold(0x13);
  free->update(1.0);
  expectVec(free->getEyePosition(), 0, 10, 0);
  hold(0x13, false);

  Ref<EgoCamera> ego(new EgoCamera(L"ego"));
  input().getMouseState().raw.rgbButtons[1] = 0x80;
  input().getMouseState().deltaX = 2.0f;
  ego->update(0.5);
  EXPECT_FLOAT_EQ(ego->getYaw(), -45.0f);

  // Saved and loaded back, it looks where it looked.
  input().getMouseState().raw.rgbButtons[1] = 0;
  ego->setEyePosition(D3DXVECTOR3(1, 2, 3));
  Trov::XMLNode saved(L"CAMERA");
  ego->save(saved);
  Ref<Camera> loaded(Trov::createCamera(saved));
  auto* back = dynamic_cast<EgoCamera*>(loaded.get());
  ASSERT_NE(back, nullptr);
  EXPECT_FLOAT_EQ(back->getYaw(), -45.0f);
  EXPECT_FLOAT_EQ(back->getPitch(), ego->getPitch());
  expectVec(back->getEyePosition(), 1, 2, 3);
  const D3DXMATRIX& a = ego->getViewMatrix();
  const D3DXMATRIX& b = back->getViewMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i / 4][i % 4], b.m[i / 4][i % 4], 1e-5f) << i;
}

TEST(CameraAttach, CyclesAndLetsGoOfDeletedObjects) {
  Ref<LookAtCamera> camera(new LookAtCamera(L"c"));
  auto* object = new scenetest::BoxObjekt(L"car", D3DXVECTOR3(0, 0, 0));
  AttachPoint* points[3];
  for (int i = 0; i < 3; ++i) {
    points[i] = new AttachPoint(L"p" + std::to_wstring(i));
    object->addAttachPoint(points[i]);
  }
  camera->attachToObjekt(object);
  EXPECT_EQ(camera->getAttachPoint(), points[0]);
  EXPECT_EQ(camera->nextAttachPoint(), points[1]);
  EXPECT_EQ(camera->nextAttachPoint(), points[2]);
  EXPECT_EQ(camera->nextAttachPoint(), points[0]);
  EXPECT_EQ(camera->previousAttachPoint(), points[2]);
  object->release();
  EXPECT_EQ(camera->getAttachedObjekt(), nullptr);
  EXPECT_EQ(camera->getAttachPoint(), nullptr);
  camera->update(0.1);  // uses its own view alone
}

TEST(CameraManager, RegistryRingLoadingAndCommands) {
  CameraManager& manager = *CameraManager::getInstance();
  manager.releaseAllCameras();
  manager.loadFromNode(
      parse(L"<CAMERA_CONFIG ACTIVE_CAMERA=\"nobody\"><CAMERA NAME=\"a\"/><CAMERA NAME=\"b\" "
            L"TYPE=\"FREE\"/><CAMERA NAME=\"a\" TYPE=\"EGO\"/></CAMERA_CONFIG>"));
  ASSERT_EQ(manager.getCameras().size(), 3u);
  EXPECT_EQ(manager.getActiveCamera(), manager.getCameras()[2]);
  EXPECT_EQ(manager.getCamera(L"a"), manager.getCameras()[0]);
  EXPECT_EQ(manager.getNextCamera(nullptr), manager.getCameras()[1]);
  EXPECT_EQ(manager.getNextCamera(manager.getCameras()[2]), manager.getCameras()[0]);

  bool handled = false;
  TypedConsoleCommand names(L"CAM_getAllCameraNames");
  manager.execute(names, handled);
  EXPECT_EQ(names.getReply(), L"a\nb\na\n");
  TypedConsoleCommand set(L"cam_seteyeposition b 1 2 3");
  manager.execute(set, handled);
  EXPECT_EQ(set.getReply(), L"Camera auf Position 1 2 3 gesetzt!");
  expectVec(manager.getCamera(L"b")->getEyePosition(), 1, 2, 3);
  TypedConsoleCommand missing(L"CAM_setActiveCamera zz");
  manager.execute(missing, handled);
  EXPECT_EQ(missing.getReply(), L"Camera nicht gefunden!");

  testsupport::TempDir dir;
  const std::wstring file = dir.wroot() + L"/cams.cfg";
  TypedConsoleCommand save(L"CAM_saveCamera " + file + L" b");
  manager.execute(save, handled);
  EXPECT_EQ(save.getReply(), L"1 Cameras saved!");
  const std::string bytes = dir.read("cams.cfg");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
  manager.releaseAllCameras();
  EXPECT_EQ(manager.getActiveCamera(), nullptr);
}

// Removing gives back only what the manager held and leaves no active
// camera behind; a save that cannot be written says so.
TEST(CameraManager, RemovingAndSavingTellTheTruth) {
  CameraManager& manager = *CameraManager::getInstance();
  manager.releaseAllCameras();
  auto* held = new LookAtCamera(L"held");
  auto* other = new LookAtCamera(L"other");
  held->addRef();  // the test's own
  manager.addCamera(held, true);
  manager.addCamera(other, false);
  EXPECT_EQ(held->getRefCount(), 2);

  Ref<LookAtCamera> stranger(new LookAtCamera(L"stranger"));
  manager.removeCamera(stranger.get());
  EXPECT_EQ(stranger->getRefCount(), 1);
  manager.removeCamera(nullptr);
  EXPECT_EQ(manager.getCameras().size(), 2u);

  manager.removeCamera(held);
  EXPECT_EQ(held->getRefCount(), 1);
  EXPECT_EQ(manager.getActiveCamera(), nullptr);
  EXPECT_EQ(manager.getCameras(), std::vector<Camera*>{other});
  manager.removeCamera(held);  // no longer held: nothing more given back
  EXPECT_EQ(held->getRefCount(), 1);
  held->release();

  testsupport::TempDir dir;
  bool handled = false;
  TypedConsoleCommand save(L"CAM_saveCamera " + dir.wroot() + L"/no/such/folder/cams.cfg");
  manager.execute(save, handled);
  EXPECT_EQ(save.getReply(), L"Cameras konnten nicht gespeichert werden!");
  manager.releaseAllCameras();
}

}  // namespace

namespace {

class FlatWall : public Trov::Camera::DepthReader {
 public:
  bool readDepthAt(D3DXVECTOR3& world, Trov::Camera& camera, const D3DXVECTOR2& screen, const int& mode) override {
    ++reads;
    renders += mode == 0;
    if (screen.x < 0.5f) return false;  // the left half shows sky
    world = camera.calcEyePosition() + D3DXVECTOR3(0, 0, 10);
    return true;
  }
  int reads = 0;
  int renders = 0;
};

TEST(CameraFocus, MeasuresSmoothsAndDerivesTheLength) {
  Ref<Trov::LookAtCamera> camera(new Trov::LookAtCamera(L"focus"));
  camera->setNearFar(0.1, 100.0);
  // "OTHER" on a look-at camera: the eye to look-at distance.
  camera->setFocalParams(Trov::OTHER, true, true);
  camera->calcFocalDistance();
  EXPECT_FLOAT_EQ(camera->getFocalTarget(), 1.0f);
  camera->update(0.125);  // factor min(4 * 0.125, 1) = 0.5
  EXPECT_FLOAT_EQ(camera->getFocalDistance(), 0.5f);

  // "ZBUFFER": rings of samples; no successful sample means the far plane.
  camera->setFocalParams(Trov::ZBUFFER, true, true);
  camera->calcFocalDistance();
  EXPECT_FLOAT_EQ(camera->getFocalTarget(), 100.0f);
  FlatWall wall;
  Trov::Camera::setDepthReader(&wall);
  camera->calcFocalDistance();
  Trov::Camera::setDepthReader(nullptr);
  EXPECT_EQ(wall.reads, 8);    // 4 samples on each of 2 rings
  EXPECT_EQ(wall.renders, 5);  // the whole first ring, the first sample of the second
  EXPECT_GT(camera->getFocalHits(), 0u);
  EXPECT_FLOAT_EQ(camera->getFocalTarget(), 10.0f);

  // "PHYSX" needs a physics scene to count as calculated.
  camera->setFocalParams(Trov::PHYSX, true, true);
  EXPECT_FALSE(camera->isFocalDistanceCalculated());

  // A rotation camera's focus is its orbit distance.
  Ref<Trov::Camera> rot(
      Trov::createCamera(parse(L"<CAMERA TYPE=\"ROTATION\" ZNEAR=\"0.1\" ZFAR=\"100\">"
                               L"<POSITION_EYE DIST=\"50\"/></CAMERA>")));
  EXPECT_TRUE(rot->isFocalDistanceCalculated());
  EXPECT_FLOAT_EQ(rot->calcFocalDistance(), 50.0f);
  EXPECT_NEAR(rot->getFocalLength(), 50.05005f, 1e-4f);
}

}  // namespace
