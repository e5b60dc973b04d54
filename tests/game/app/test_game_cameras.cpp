// The game's cameras without the game: the menu camera's poses read from
// "Menupos.pos" (scale forms, eye on the look-at point, missing menus,
// numbers that are none), the menu camera gliding towards a pose, swinging
// with the pointer and zooming with the wheel, the race cameras' attach
// configuration with its stepping, and the race camera switch (the camera
// left behind lets go of the car, stepping ends after one pass).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/CameraManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/menus/MenuCameraPresets.h"
#include "game/app/race/CameraAttachConfig.h"
#include "platform/win32/textcodec.h"
#include "tests/support/TempDir.h"

namespace {

Trov::XMLNode parseCam(const std::wstring& text) {
  Trov::XMLNode node;
  EXPECT_TRUE(node.load(text, 1)) << "bad test text";
  return node;
}

bool nearVec(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-4f) {
  return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

std::string show(const D3DXVECTOR3& v) {
  return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
}

float lengthOf(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }

// ------------------------------------------------------------ presets

TEST(MenuCameraPresets, ScaleWithOneTwoOrThreeValuesScalesEyeAndLookAt) {
  struct Case {
    std::wstring scale;
    D3DXVECTOR3 factors;
  };
  const Case cases[] = {{L"2", {2, 2, 2}}, {L"2 3", {2, 3, 3}}, {L"2 3 4", {2, 3, 4}}, {L"", {1, 1, 1}}};
  for (const Case& c : cases) {
    const std::wstring scale = c.scale.empty() ? L"" : L" SCALE=\"" + c.scale + L"\"";
    MenuCameraPresets presets;
    presets.load(parseCam(L"<MENUPOS" + scale + L"><HAUPTMENU EYE=\"1 2 3\" LOOKAT=\"1 1 1\"/></MENUPOS>"));
    const MenuCameraPreset& p = presets.get(0);
    const D3DXVECTOR3 f = c.factors;
    EXPECT_TRUE(nearVec(presets.getScale(), f)) << show(presets.getScale());
    EXPECT_TRUE(nearVec(p.lookAt, {f.x, f.y, f.z})) << show(p.lookAt);
    const D3DXVECTOR3 toEye(0.0f, f.y, 2.0f * f.z);
    EXPECT_NEAR(p.distance, lengthOf(toEye), 1e-5f);
    EXPECT_TRUE(nearVec(p.direction, toEye / lengthOf(toEye))) << show(p.direction);
  }
}

TEST(MenuCameraPresets, AnEyeOnTheLookAtPointGivesDistanceZeroAndTheScaledEyeAsDirection) {
  MenuCameraPresets presets;
  presets.load(parseCam(L"<MENUPOS SCALE=\"2\"><AUTOMENU EYE=\"1 0.5 -3\" LOOKAT=\"1 0.5 -3\"/></MENUPOS>"));
  const MenuCameraPreset& p = presets.get(7);
  EXPECT_EQ(p.distance, 0.0f);
  EXPECT_TRUE(nearVec(p.direction, {2.0f, 1.0f, -6.0f})) << show(p.direction);
  EXPECT_TRUE(nearVec(p.lookAt, {2.0f, 1.0f, -6.0f}));
}

TEST(MenuCameraPresets, MissingMenusKeepTheirDefaultsAndPresentOnesTheirKeys) {
  MenuCameraPresets presets;
  presets.load(
      parseCam(L"<MENUPOS OFFSET=\"5 5 5\"><OPTIONSMENU EYE=\"0 0 -4\"/>"
               L"<STARTMENU EYE=\"0 0 2\" FOV=\"40\" DIST=\"0.5 2\" DELTAWINKEL=\"12 0.25\"/>"
               L"<STARTMENU EYE=\"9 9 9\" FOV=\"99\"/></MENUPOS>"));
  // Missing: all zero but FOV 60 and the swing pair (0, 1).
  const MenuCameraPreset& missing = presets.get(1);
  EXPECT_TRUE(nearVec(missing.lookAt, {0, 0, 0}) && nearVec(missing.direction, {0, 0, 0}));
  EXPECT_EQ(missing.distance, 0.0f);
  EXPECT_EQ(missing.zoomMin, 0.0f);
  EXPECT_EQ(missing.zoomMax, 0.0f);
  EXPECT_EQ(missing.fov, 60.0f);
  EXPECT_EQ(missing.swingAngle, 0.0f);
  EXPECT_EQ(missing.swingBlend, 1.0f);
  // Present without the optional keys: DIST 1 1.
  const MenuCameraPreset& options = presets.get(3);
  EXPECT_EQ(options.zoomMin, 1.0f);
  EXPECT_EQ(options.zoomMax, 1.0f);
  EXPECT_EQ(options.distance, 4.0f);
  EXPECT_TRUE(nearVec(options.direction, {0, 0, -1}));
  // The first child of a name counts; OFFSET moves nothing.
  const MenuCameraPreset& start = presets.get(9);
  EXPECT_EQ(start.fov, 40.0f);
  EXPECT_EQ(start.zoomMin, 0.5f);
  EXPECT_EQ(start.zoomMax, 2.0f);
  EXPECT_EQ(start.swingAngle, 12.0f);
  EXPECT_EQ(start.swingBlend, 0.25f);
  EXPECT_TRUE(nearVec(start.lookAt, {0, 0, 0}));
  EXPECT_TRUE(nearVec(presets.getOffset(), {5, 5, 5}));
  // A state outside 0..9 takes the main menu's preset.
  EXPECT_EQ(&presets.get(-1), &presets.get(0));
  EXPECT_EQ(&presets.get(10), &presets.get(0));
}

TEST(MenuCameraPresets, NumbersThatAreNoNumbersKeepTheirDefaultsAndAMissingFileGivesDefaults) {
  MenuCameraPresets presets;
  presets.load(
      parseCam(L"<MENUPOS SCALE=\"nan\"><HAUPTMENU EYE=\"inf 0 -2\" FOV=\"nan\" DIST=\"0.5 inf\"/></MENUPOS>"));
  const MenuCameraPreset& p = presets.get(0);
  EXPECT_TRUE(nearVec(presets.getScale(), {1, 1, 1}));
  EXPECT_TRUE(nearVec(p.direction, {0, 0, -1})) << show(p.direction);
  EXPECT_EQ(p.distance, 2.0f);
  EXPECT_EQ(p.fov, 60.0f);
  EXPECT_EQ(p.zoomMin, 0.5f);
  EXPECT_EQ(p.zoomMax, 1.0f);

  // Numbers whose product with SCALE is none: the pose stays at 0.
  presets.load(parseCam(L"<MENUPOS SCALE=\"1e30\"><HAUPTMENU EYE=\"1e30 0 0\" LOOKAT=\"0 0 1\"/></MENUPOS>"));
  EXPECT_TRUE(nearVec(presets.get(0).lookAt, {0, 0, 0}));
  EXPECT_TRUE(nearVec(presets.get(0).direction, {0, 0, 0}));
  EXPECT_EQ(presets.get(0).distance, 0.0f);

  EXPECT_FALSE(presets.loadFile(L"data\\GUI\\Common\\NichtDa.pos"));
  EXPECT_EQ(presets.get(0).fov, 60.0f);
  EXPECT_EQ(presets.get(0).distance, 0.0f);
}

// The demo's poses: every menu has one, none looks straight down or up (the
// swing's first rotation would have no axis) and every zoom range is sound.
TEST(MenuCameraPresets, TheDemoFileHasAPoseForEveryMenu) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  Trov::XMLNode root;
  ASSERT_TRUE(root.load(GameIds::kMenuCameraPresetFile));
  MenuCameraPresets presets;
  presets.load(root);
  for (int state = 0; state < MenuCameraPresets::kCount; ++state) {
    ASSERT_NE(root.getChild(MenuCameraPresets::kNodeNames[state]), nullptr) << state;
    const MenuCameraPreset& p = presets.get(state);
    EXPECT_GT(p.distance, 1.0f) << state;
    EXPECT_GT(std::hypot(p.direction.x, p.direction.z), 0.1f) << state;
    EXPECT_GT(p.zoomMin, 0.0f) << state;
    EXPECT_LE(p.zoomMin, p.zoomMax) << state;
    EXPECT_GT(p.fov, 20.0f) << state;
    EXPECT_LT(p.fov, 90.0f) << state;
  }
}

// ------------------------------------------------------------ the menu camera

MenuCameraPreset presetOf(const D3DXVECTOR3& lookAt, const D3DXVECTOR3& eye, float zoomMin, float zoomMax,
                          float swingAngle, float swingBlend, float fov = 60.0f) {
  MenuCameraPreset p;
  p.lookAt = lookAt;
  const D3DXVECTOR3 toEye = eye - lookAt;
  p.distance = lengthOf(toEye);
  p.direction = toEye / p.distance;
  p.zoomMin = zoomMin;
  p.zoomMax = zoomMax;
  p.swingAngle = swingAngle;
  p.swingBlend = swingBlend;
  p.fov = fov;
  return p;
}

TEST(MenuCameraState, APresetTakenAtOnceStandsOnItsAxisAtTheFarthestZoom) {
  const MenuCameraPreset p = presetOf({1, 1, 0}, {1, 4, -4}, 0.5f, 2.0f, 30.0f, 1.0f, 45.0f);
  MenuCameraState state;
  state.apply(p);
  EXPECT_EQ(state.getZoom(), 2.0f);
  EXPECT_EQ(state.getWantedZoom(), 2.0f);
  const MenuCameraPose pose = state.pose();
  EXPECT_TRUE(nearVec(pose.lookAt, {1, 1, 0}));
  EXPECT_TRUE(nearVec(pose.eye, D3DXVECTOR3(1, 1, 0) + p.direction * (5.0f * 2.0f))) << show(pose.eye);
  EXPECT_EQ(pose.fov, 45.0f);
}

TEST(MenuCameraState, GlidingConvergesOnTheNewPresetAndALongTickDoesNotOvershoot) {
  const MenuCameraPreset from = presetOf({0, 1, 0}, {0, 5, -10}, 0.5f, 1.0f, 10.0f, 1.0f, 60.0f);
  const MenuCameraPreset to = presetOf({-5, 1, -6}, {-3, 2, -9}, 0.7f, 1.0f, 20.0f, 0.5f, 50.0f);
  MenuCameraState state;
  state.apply(from);
  float previous = 1e9f;
  // Ten seconds of ticks at 60 per second: each tick closes 1/60 of the gap.
  for (int tick = 0; tick < 600; ++tick) {
    state.glide(to, 1.0f / 60.0f, 0.5f, 0.5f);
    const D3DXVECTOR3 gap = state.getLookAt() - to.lookAt;
    EXPECT_LE(lengthOf(gap), previous + 1e-6f) << "the look-at point only comes closer";
    previous = lengthOf(gap);
  }
  EXPECT_TRUE(nearVec(state.getLookAt(), to.lookAt, 1e-2f)) << show(state.getLookAt());
  EXPECT_TRUE(nearVec(state.getDirection(), to.direction, 1e-2f));
  EXPECT_NEAR(state.getDistance(), to.distance, 1e-2f);
  EXPECT_NEAR(state.getFov(), 50.0f, 1e-2f);
  EXPECT_NEAR(state.getSwingBlend(), 0.5f, 1e-2f);
  const MenuCameraPose pose = state.pose();
  EXPECT_TRUE(nearVec(pose.eye, to.lookAt + to.direction * to.distance * state.getZoom(), 5e-2f)) << show(pose.eye);

  // A tick longer than a second (a stall) lands on the preset, never beyond.
  MenuCameraState stalled;
  stalled.apply(from);
  stalled.glide(to, 3.0f, 0.5f, 0.5f);
  EXPECT_TRUE(nearVec(stalled.getLookAt(), to.lookAt)) << show(stalled.getLookAt());
  EXPECT_EQ(stalled.getFov(), 50.0f);
}

TEST(MenuCameraState, TheWheelZoomsWithinThePresetsRange) {
  const MenuCameraPreset p = presetOf({0, 0, 0}, {0, 0, -10}, 0.6f, 1.0f, 0.0f, 1.0f);
  MenuCameraState state;
  state.apply(p);
  // One notch up (120 counts) over a real step of 0.02 s.
  state.zoomByWheel(0.02f, 120.0f);
  EXPECT_NEAR(state.getWantedZoom(), 0.98f, 1e-6f);
  for (int i = 0; i < 100; ++i) state.zoomByWheel(0.02f, 120.0f);
  state.glide(p, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(state.getWantedZoom(), 0.6f) << "never below the nearest";
  for (int i = 0; i < 200; ++i) state.zoomByWheel(0.02f, -120.0f);
  for (int i = 0; i < 60; ++i) state.glide(p, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(state.getWantedZoom(), 1.0f) << "never beyond the farthest";
  EXPECT_NEAR(state.getZoom(), 1.0f, 1e-5f);

  // DIST 1 1: the wheel changes nothing that lasts.
  const MenuCameraPreset fixed = presetOf({0, 0, 0}, {0, 0, -10}, 1.0f, 1.0f, 0.0f, 1.0f);
  state.apply(fixed);
  state.zoomByWheel(0.02f, 360.0f);
  state.glide(fixed, 0.02f, 0.5f, 0.5f);
  EXPECT_EQ(state.getWantedZoom(), 1.0f);
  EXPECT_EQ(state.getZoom(), 1.0f);
}

TEST(MenuCameraState, ThePointerSwingsTheViewByTheSwingAngleAndBlend) {
  const D3DXVECTOR3 lookAt(0, 1, 0);
  const D3DXVECTOR3 axisEye(0, 1, -10);
  // Pointer in a corner, long enough for the smoothed pointer to arrive.
  auto swung = [&](float angle, float blend) {
    const MenuCameraPreset p = presetOf(lookAt, axisEye, 1.0f, 1.0f, angle, blend);
    MenuCameraState state;
    state.apply(p);
    for (int i = 0; i < 200; ++i) state.glide(p, 0.1f, 1.0f, 0.0f);
    return state.pose();
  };
  // Angle 0: the mouse changes nothing.
  MenuCameraPose pose = swung(0.0f, 1.0f);
  EXPECT_TRUE(nearVec(pose.eye, axisEye, 1e-3f)) << show(pose.eye);
  EXPECT_TRUE(nearVec(pose.lookAt, lookAt, 1e-3f));
  // Blend 1 orbits: the look-at point stays, the eye keeps its distance and
  // leaves the axis by the angle times the pointer's offset (limited to 1).
  pose = swung(20.0f, 1.0f);
  EXPECT_TRUE(nearVec(pose.lookAt, lookAt, 1e-3f));
  const D3DXVECTOR3 arm = pose.eye - lookAt;
  EXPECT_NEAR(lengthOf(arm), 10.0f, 1e-3f);
  const float offset = std::sqrt(0.5f);
  const D3DXVECTOR3 axisArm = axisEye - lookAt;
  const float turned = std::acos(D3DXVec3Dot(&arm, &axisArm) / 100.0f);
  EXPECT_NEAR(turned, offset * 20.0f * 0.017453292f, 1e-3f);
  // Blend 0 turns the view from the fixed eye.
  pose = swung(20.0f, 0.0f);
  EXPECT_TRUE(nearVec(pose.eye, axisEye, 1e-3f)) << show(pose.eye);
  EXPECT_FALSE(nearVec(pose.lookAt, lookAt, 1e-2f));
  // The pointer in the centre: no swing whatever the angle.
  const MenuCameraPreset p = presetOf(lookAt, axisEye, 1.0f, 1.0f, 45.0f, 1.0f);
  MenuCameraState centred;
  centred.apply(p);
  for (int i = 0; i < 10; ++i) centred.glide(p, 0.1f, 0.5f, 0.5f);
  EXPECT_TRUE(nearVec(centred.pose().eye, axisEye, 1e-3f));
}

TEST(MenuCameraState, AVerticalOrZeroDirectionLeavesOutTheRotationWithoutAnAxis) {
  // Straight down onto the look-at point: the first rotation has no axis and
  // is left out, so the eye stays above the point (no scaled or broken pose).
  MenuCameraPreset down = presetOf({2, 0, 3}, {2, 8, 3}, 1.0f, 1.0f, 30.0f, 1.0f);
  MenuCameraState state;
  state.apply(down);
  for (int i = 0; i < 100; ++i) state.glide(down, 0.1f, 0.9f, 0.2f);
  MenuCameraPose pose = state.pose();
  EXPECT_TRUE(nearVec(pose.eye, {2, 8, 3}, 1e-3f)) << show(pose.eye);
  EXPECT_TRUE(nearVec(pose.lookAt, {2, 0, 3}, 1e-3f));
  // A preset of a missing menu: direction and distance 0; the pose stays a
  // number.
  MenuCameraPresets none;
  state.apply(none.get(4));
  state.glide(none.get(4), 0.1f, 0.0f, 1.0f);
  pose = state.pose();
  for (float v : {pose.eye.x, pose.eye.y, pose.eye.z, pose.lookAt.x, pose.lookAt.y, pose.lookAt.z})
    EXPECT_TRUE(std::isfinite(v));
}

// ------------------------------------------------------------ attach configuration

const wchar_t* kAttachText =
    L"<CAMERA_ATTACH_CONFIG DEFAULT=\"0\" INVERT=\"1\">"
    L"<EINTRAG CAMERA_NAME=\"A\" INVERT=\"1\" LOCAL_ATTACH_POINTS=\"L2 L3\" GLOBAL_ATTACH_POINTS=\"G1 G2\">\"|L1|\""
    L"</EINTRAG>"
    L"<EINTRAG CAMERA_NAME=\"B\" GLOBAL_ATTACH_POINTS=\"G1\"/>"
    L"<EINTRAG CAMERA_NAME=\"C\"/>"
    L"</CAMERA_ATTACH_CONFIG>";

TEST(CameraAttachConfig, ReadsEntriesWithTheirListsAndFlags) {
  CameraAttachConfig config;
  EXPECT_TRUE(config.isDefault());
  config.load(parseCam(kAttachText));
  ASSERT_EQ(config.getEntries().size(), 3u);
  EXPECT_FALSE(config.isDefault());
  EXPECT_TRUE(config.isInverted());
  const CameraAttachEntry& a = config.getEntries()[0];
  EXPECT_TRUE(a.isInverted());
  using Names = std::vector<std::wstring>;
  EXPECT_EQ(a.getLocalAttachPoints(), (Names{L"L1", L"L2", L"L3"}));
  EXPECT_EQ(a.getGlobalAttachPoints(), (Names{L"G1", L"G2"}));
  EXPECT_EQ(a.getAllAttachPoints(), (Names{L"L1", L"L2", L"L3", L"G1", L"G2"}));
  EXPECT_TRUE(config.hasAttachPoints(L"A", CameraAttachEntry::kLocal));
  EXPECT_TRUE(config.hasAttachPoints(L"B", CameraAttachEntry::kAll));
  EXPECT_FALSE(config.hasAttachPoints(L"B", CameraAttachEntry::kLocal));
  EXPECT_FALSE(config.hasAttachPoints(L"C", CameraAttachEntry::kAll));
  EXPECT_FALSE(config.hasAttachPoints(L"A", 4));
  EXPECT_FALSE(config.hasAttachPoints(L"X", CameraAttachEntry::kAll));
  // A second load appends; clear empties.
  config.load(parseCam(L"<CAMERA_ATTACH_CONFIG><EINTRAG CAMERA_NAME=\"D\"/></CAMERA_ATTACH_CONFIG>"));
  EXPECT_EQ(config.getEntries().size(), 4u);
  config.clear();
  EXPECT_TRUE(config.getEntries().empty());
  EXPECT_EQ(config.getFirstCamera(), L"");
  EXPECT_EQ(config.getNextCamera(L"A"), L"A") << "without entries the name itself";
}

TEST(CameraAttachConfig, CamerasAndAttachPointsStepWrappingBothWays) {
  CameraAttachConfig config;
  config.load(parseCam(kAttachText));
  struct Step {
    std::wstring from, next, previous;
  };
  for (const Step& s :
       {Step{L"A", L"B", L"C"}, Step{L"B", L"C", L"A"}, Step{L"C", L"A", L"B"}, Step{L"unbekannt", L"A", L"A"}}) {
    EXPECT_EQ(config.getNextCamera(s.from), s.next);
    EXPECT_EQ(config.getPreviousCamera(s.from), s.previous);
  }
  EXPECT_EQ(config.getFirstCamera(), L"A");

  const CameraAttachEntry& a = *config.findEntry(L"A");
  EXPECT_EQ(a.getFirstAttachPoint(CameraAttachEntry::kLocal), L"L1");
  EXPECT_EQ(a.getFirstAttachPoint(CameraAttachEntry::kGlobal), L"G1");
  EXPECT_EQ(a.getNextAttachPoint(L"L3", CameraAttachEntry::kLocal), L"L1");
  EXPECT_EQ(a.getPreviousAttachPoint(L"L1", CameraAttachEntry::kLocal), L"L3");
  EXPECT_EQ(a.getNextAttachPoint(L"L3", CameraAttachEntry::kAll), L"G1");
  EXPECT_EQ(a.getNextAttachPoint(L"X", CameraAttachEntry::kGlobal), L"G1") << "not listed: the first";
  EXPECT_EQ(a.getNextAttachPoint(L"L1", 0), L"") << "a mode without a list";
  EXPECT_EQ(a.getFirstAttachPoint(7), L"");
  const CameraAttachEntry& c = *config.findEntry(L"C");
  EXPECT_EQ(c.getNextAttachPoint(L"X", CameraAttachEntry::kLocal), L"X") << "an empty list: the name itself";
  EXPECT_EQ(c.getFirstAttachPoint(CameraAttachEntry::kLocal), L"");

  // Of two entries of one name the later counts, so stepping goes on after it.
  CameraAttachConfig twice;
  twice.load(
      parseCam(L"<C><EINTRAG CAMERA_NAME=\"A\" LOCAL_ATTACH_POINTS=\"erst\"/><EINTRAG CAMERA_NAME=\"B\"/>"
               L"<EINTRAG CAMERA_NAME=\"A\" LOCAL_ATTACH_POINTS=\"spaet\"/><EINTRAG CAMERA_NAME=\"D\"/></C>"));
  EXPECT_EQ(twice.findEntry(L"A")->getFirstAttachPoint(CameraAttachEntry::kLocal), L"spaet");
  EXPECT_EQ(twice.getNextCamera(L"A"), L"D");
  EXPECT_EQ(twice.getPreviousCamera(L"A"), L"B");
}

// ------------------------------------------------------------ the race camera

// A scene object with camera places.
class Carrier : public Trov::BaseObjekt {
 public:
  explicit Carrier(const std::wstring& points) : BaseObjekt(node(points), nullptr) {}

 protected:
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_position, m_position); }

 private:
  static Trov::XMLNode node(const std::wstring& points) {
    std::wstring text = L"<OBJEKT NAME=\"Traeger\"><BASE_DATA>";
    for (std::size_t start = 0; start < points.size();) {
      std::size_t end = points.find(L' ', start);
      if (end == std::wstring::npos) end = points.size();
      text += L"<CAMERA_ATTACH NAME=\"" + points.substr(start, end - start) + L"\"/>";
      start = end + 1;
    }
    return parseCam(text + L"</BASE_DATA></OBJEKT>");
  }
};

class RaceCamera : public ::testing::Test {
 protected:
  ~RaceCamera() override {
    m_cameras.releaseAllCameras();
    m_cameras.setActiveCamera(nullptr);
    for (Trov::BaseObjekt* object : m_objects) object->release();
  }
  Trov::Camera* camera(const std::wstring& name) {
    auto* c = new Trov::LookAtCamera(name);
    m_cameras.addCamera(c, false);
    return c;
  }
  Carrier* carrier(const std::wstring& points) {
    m_objects.push_back(new Carrier(points));
    return static_cast<Carrier*>(m_objects.back());
  }
  CameraAttachConfig config(const std::wstring& entries) {
    CameraAttachConfig c;
    c.load(parseCam(L"<CAMERA_ATTACH_CONFIG>" + entries + L"</CAMERA_ATTACH_CONFIG>"));
    return c;
  }
  static std::wstring nameOf(const Trov::NamedObject* object) { return object ? object->getName() : L"(keine)"; }

  // The engine's camera manager, emptied after each test.
  Trov::CameraManager& m_cameras = *Trov::TrovEngine::getInstance().getCameraManager();
  std::vector<Trov::BaseObjekt*> m_objects;
};

TEST_F(RaceCamera, SteppingFindsTheNextCameraThatExistsAndEndsAfterOnePass) {
  Trov::Camera* a = camera(L"A");
  Trov::Camera* c = camera(L"C");
  const CameraAttachConfig listed =
      config(L"<EINTRAG CAMERA_NAME=\"A\"/><EINTRAG CAMERA_NAME=\"B\"/><EINTRAG CAMERA_NAME=\"C\"/>");
  EXPECT_EQ(stepRaceCamera(listed, m_cameras, a, 1), c) << "B does not exist: on to C";
  EXPECT_EQ(stepRaceCamera(listed, m_cameras, c, 1), a);
  EXPECT_EQ(stepRaceCamera(listed, m_cameras, a, -1), c);
  EXPECT_EQ(stepRaceCamera(listed, m_cameras, c, 0), a) << "direction 0: the first";
  EXPECT_EQ(stepRaceCamera(listed, m_cameras, nullptr, 1), a) << "no camera yet: the first";

  // A camera not listed steps to the first listed one that exists.
  Trov::Camera* other = camera(L"Frei");
  EXPECT_EQ(stepRaceCamera(listed, m_cameras, other, 1), a);
  // The only existing listed camera steps back to itself.
  const CameraAttachConfig lonely = config(L"<EINTRAG CAMERA_NAME=\"A\"/><EINTRAG CAMERA_NAME=\"X\"/>");
  EXPECT_EQ(stepRaceCamera(lonely, m_cameras, a, 1), a);
  // Nothing listed exists and the current camera is not listed: one pass,
  // then no camera (it would step for ever otherwise).
  const CameraAttachConfig ghosts = config(L"<EINTRAG CAMERA_NAME=\"X\"/><EINTRAG CAMERA_NAME=\"Y\"/>");
  EXPECT_EQ(stepRaceCamera(ghosts, m_cameras, other, 1), nullptr);
  EXPECT_EQ(stepRaceCamera(ghosts, m_cameras, other, -1), nullptr);
  EXPECT_EQ(stepRaceCamera(config(L""), m_cameras, other, 1), other) << "no entries: the camera itself";
}

TEST_F(RaceCamera, AttachPointsStepWithinTheModesListOverThePointsTheObjectHas) {
  Trov::Camera* cam = camera(L"game_cam");
  Carrier* car = carrier(L"P1 P3 P4");
  const CameraAttachConfig attach =
      config(L"<EINTRAG CAMERA_NAME=\"game_cam\" LOCAL_ATTACH_POINTS=\"P1 P2 P3\" GLOBAL_ATTACH_POINTS=\"Q1 Q2\"/>");
  // Without an attached object nothing happens.
  EXPECT_EQ(stepCameraAttachPoint(attach, cam, 1, CameraAttachEntry::kLocal), nullptr);
  cam->attachToObjekt(car);
  Trov::AttachPoint* point = stepCameraAttachPoint(attach, cam, 0, CameraAttachEntry::kLocal);
  EXPECT_EQ(nameOf(point), L"P1");
  EXPECT_EQ(cam->getAttachPoint(), point);
  EXPECT_EQ(nameOf(stepCameraAttachPoint(attach, cam, 1, CameraAttachEntry::kLocal)), L"P3") << "P2 is missing";
  EXPECT_EQ(nameOf(stepCameraAttachPoint(attach, cam, 1, CameraAttachEntry::kLocal)), L"P1") << "wraps";
  EXPECT_EQ(nameOf(stepCameraAttachPoint(attach, cam, -1, CameraAttachEntry::kLocal)), L"P3");
  // A list naming nothing the object has: one pass, then the camera is free.
  EXPECT_EQ(stepCameraAttachPoint(attach, cam, 1, CameraAttachEntry::kGlobal), nullptr);
  EXPECT_EQ(cam->getAttachPoint(), nullptr);
  // A camera without an entry keeps what it has.
  Trov::Camera* free = camera(L"frei");
  free->attachToObjekt(car);
  Trov::AttachPoint* before = free->getAttachPoint();
  EXPECT_EQ(stepCameraAttachPoint(attach, free, 1, CameraAttachEntry::kLocal), nullptr);
  EXPECT_EQ(free->getAttachPoint(), before);
}

TEST_F(RaceCamera, SwitchingReleasesTheOldCameraAndBindsTheNewOneByItsEntry) {
  Trov::Camera* chase = camera(L"game_cam");
  Trov::Camera* roadside = camera(L"spectator_cam");
  Trov::Camera* inside = camera(L"ego_cam_1");
  Carrier* car = carrier(L"HINTEN FAHRER");
  Carrier* terrain = carrier(L"MAST");
  const CameraAttachConfig attach = config(
      L"<EINTRAG CAMERA_NAME=\"game_cam\" LOCAL_ATTACH_POINTS=\"HINTEN\"/>"
      L"<EINTRAG CAMERA_NAME=\"spectator_cam\" GLOBAL_ATTACH_POINTS=\"MAST\"/>"
      L"<EINTRAG CAMERA_NAME=\"ego_cam_1\"/>");
  RaceCameraState state;
  EXPECT_EQ(switchRaceCamera(state, chase, attach, m_cameras, car, terrain), chase);
  EXPECT_EQ(m_cameras.getActiveCamera(), chase);
  EXPECT_TRUE(chase->isPhysXEnabled());
  EXPECT_EQ(chase->getAttachedObjekt(), car);
  EXPECT_EQ(nameOf(chase->getAttachPoint()), L"HINTEN");
  EXPECT_EQ(state.attachMode, 2);
  EXPECT_EQ(state.cameraMode, 0);

  // The chase camera left behind lets go of the car's place.
  switchRaceCamera(state, roadside, attach, m_cameras, car, terrain);
  EXPECT_EQ(chase->getAttachPoint(), nullptr);
  EXPECT_FALSE(chase->isPhysXEnabled());
  EXPECT_EQ(roadside->getAttachedObjekt(), terrain);
  EXPECT_EQ(nameOf(roadside->getAttachPoint()), L"MAST");
  EXPECT_EQ(state.attachMode, 1);
  EXPECT_EQ(state.cameraMode, 1);

  switchRaceCamera(state, inside, attach, m_cameras, car, terrain);
  EXPECT_EQ(roadside->getAttachPoint(), nullptr);
  EXPECT_EQ(inside->getAttachPoint(), nullptr);
  EXPECT_EQ(state.attachMode, 0);
  EXPECT_EQ(state.cameraMode, 2);

  // Without a player car the attach mode stays; without a camera the frame
  // has none.
  state.attachMode = 2;
  switchRaceCamera(state, chase, attach, m_cameras, nullptr, terrain);
  EXPECT_EQ(state.attachMode, 2);
  EXPECT_EQ(chase->getAttachPoint(), nullptr);
  switchRaceCamera(state, nullptr, attach, m_cameras, car, terrain);
  EXPECT_EQ(state.gameCamera, nullptr);
  EXPECT_EQ(state.cameraMode, 3);
  EXPECT_FALSE(chase->isPhysXEnabled());
}

TEST_F(RaceCamera, TheKindOfACameraFollowsItsName) {
  struct Case {
    std::wstring name;
    int mode;
  };
  for (const Case& c : {Case{GameIds::kChaseCameraName, 0}, Case{L"xx_spectator_cam", 1}, Case{L"ego_cam_1", 2},
                        Case{L"Verfolger", 3}, Case{L"game_cam_spectator_cam", 0}}) {
    EXPECT_EQ(raceCameraModeOf(camera(c.name)), c.mode) << win32::wideToUtf8(c.name);
  }
  EXPECT_EQ(raceCameraModeOf(nullptr), 3);
}

}  // namespace
