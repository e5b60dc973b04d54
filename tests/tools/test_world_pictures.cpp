// The pictures of the game's world, drawn headless on software OpenGL at
// 160 x 120 from a copy of the demo data: one process loads the world once
// and draws every case.
//
// Reference pictures: noon, dusk and night, deferred lighting off and on,
// post effects on, from where the game's camera stands when the world
// appears; each is compared with its PNG under tests/tools/reference/ (a
// pixel differs when a channel is off by more than kPixelTolerance; at most
// kDifferingShare of the pixels may differ). A failed comparison keeps the
// picture drawn and a difference image in the folder TOLVO_PICTURE_DIFFS
// names, else in "picture_diffs" of the test's working folder.
// TOLVO_UPDATE_PICTURES=1 writes the pictures drawn as the new references
// instead (a change of the picture that is meant).
//
// Properties no reference update can hide: the depth of field keeps what
// the camera focuses on sharp and blurs the far hills; the sky has no
// column jump; the lantern's light brightens the ground within its range at
// night and not beyond; no band of the ground at dusk is darker than the
// rows around it beyond what a shadow takes; with HDR on the eye adapted to
// the night leaves its sky dark; a post effect whose shader does not compile
// leaves the frame as it is without that effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/DeferredLight.h"
#include "engine/render/PostEffectRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/TrovEngine.h"
#include "platform/d3d9/d3d9ext.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/TempDir.h"
#include "tools/worldview/WorldView.h"

namespace {

using worldview::Picture;
using worldview::Shot;

constexpr UINT kWidth = 160;
constexpr UINT kHeight = 120;
constexpr int kPixelTolerance = 16;
constexpr double kDifferingShare = 0.01;

double luminance(const Picture& p, UINT x, UINT y) {
  return 0.299 * p.channel(x, y, 0) + 0.587 * p.channel(x, y, 1) + 0.114 * p.channel(x, y, 2);
}

// The mean luminance of the square of half size r around (x, y), clipped to
// the picture.
double meanAround(const Picture& p, int x, int y, int r) {
  double sum = 0.0;
  int n = 0;
  for (int j = y - r; j <= y + r; ++j) {
    for (int i = x - r; i <= x + r; ++i) {
      if (i < 0 || j < 0 || i >= static_cast<int>(p.width) || j >= static_cast<int>(p.height)) continue;
      sum += luminance(p, static_cast<UINT>(i), static_cast<UINT>(j));
      ++n;
    }
  }
  return n > 0 ? sum / n : 0.0;
}

// How much the picture changes from pixel to pixel in a rectangle: the mean
// absolute difference of horizontal and vertical neighbours' luminance.
double detail(const Picture& p, UINT x0, UINT y0, UINT x1, UINT y1) {
  double sum = 0.0;
  int n = 0;
  for (UINT y = y0; y + 1 < y1; ++y) {
    for (UINT x = x0; x + 1 < x1; ++x) {
      sum += std::fabs(luminance(p, x + 1, y) - luminance(p, x, y)) +
             std::fabs(luminance(p, x, y + 1) - luminance(p, x, y));
      n += 2;
    }
  }
  return n > 0 ? sum / n : 0.0;
}

// The pixels whose channels differ by more than the tolerance.
std::size_t differingPixels(const Picture& a, const Picture& b, int tolerance, Picture* diff = nullptr) {
  if (a.width != b.width || a.height != b.height) return a.pixels.size() + b.pixels.size();
  if (diff != nullptr) *diff = a;
  std::size_t count = 0;
  for (UINT y = 0; y < a.height; ++y) {
    for (UINT x = 0; x < a.width; ++x) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.channel(x, y, c) - b.channel(x, y, c)));
      if (worst > tolerance) ++count;
      if (diff != nullptr) {
        const auto v = static_cast<std::uint32_t>(std::min(255, worst * 4));
        diff->pixels[static_cast<std::size_t>(y) * a.width + x] =
            0xff000000u | (worst > tolerance ? 0xff0000u : 0u) | (v << 8) | (worst > tolerance ? 0u : v);
      }
    }
  }
  return count;
}

// The world, loaded once for every test of the program from a copy of the
// demo data (the broken-effect case writes into it).
class WorldPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    s_startFolder = std::filesystem::current_path();
    s_data = std::make_unique<testsupport::TempDir>();
    testsupport::copyDemoData(s_data->path());
    s_world = std::make_unique<worldview::WorldView>();
    s_opened = s_world->open(s_data->path(), kWidth, kHeight, why);
    s_why = why;
    if (s_opened) {
      // The objects take their effects with their first frame.
      Picture first;
      s_opened = s_world->draw(Shot(), first, why);
      s_why = why;
      for (const std::string& p : s_world->problems()) {
        s_why += " " + p;
        s_opened = false;
      }
    }
  }
  static void TearDownTestSuite() {
    // The engine object stays until the process ends; the device's files
    // are closed, the copy of the data may go.
    std::error_code ec;
    std::filesystem::current_path(s_startFolder, ec);
  }
  void SetUp() override {
    if (!d3d9::openGLAvailable()) GTEST_SKIP() << "no OpenGL context here";
    ASSERT_TRUE(s_opened) << s_why;
  }

  Picture draw(const Shot& shot) {
    Picture picture;
    std::string why;
    EXPECT_TRUE(s_world->draw(shot, picture, why)) << why;
    return picture;
  }

  // The pixel a world point is drawn at (false behind the camera or off
  // the picture).
  bool pixelOf(const D3DXVECTOR3& world, int& x, int& y) const {
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &world, &s_world->camera().getViewProjectionMatrix());
    if (clip.w <= 0.0f) return false;
    x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kWidth);
    y = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * kHeight);
    return x >= 0 && y >= 0 && x < static_cast<int>(kWidth) && y < static_cast<int>(kHeight);
  }

  static std::filesystem::path referenceFolder() {
    return std::filesystem::path(TOLVO_SOURCE_DIR) / "tests" / "tools" / "reference";
  }
  static std::filesystem::path diffFolder() {
    if (const char* chosen = std::getenv("TOLVO_PICTURE_DIFFS"); chosen != nullptr && *chosen != '\0') return chosen;
    return s_startFolder / "picture_diffs";
  }

  // Compares the picture with its reference (or, asked to, writes it as the
  // reference); a failure keeps the picture and a difference image.
  void compareWithReference(const Picture& picture, const std::string& name) {
    const std::filesystem::path reference = referenceFolder() / (name + ".png");
    std::string why;
    const char* update = std::getenv("TOLVO_UPDATE_PICTURES");
    if (update != nullptr && std::string(update) == "1") {
      std::error_code ec;
      std::filesystem::create_directories(referenceFolder(), ec);
      ASSERT_TRUE(worldview::savePng(s_world->device(), picture, reference, why)) << why;
      std::printf("wrote %s\n", reference.string().c_str());
      return;
    }
    Picture expected;
    ASSERT_TRUE(worldview::loadPng(s_world->device(), reference, expected, why))
        << why << " (TOLVO_UPDATE_PICTURES=1 writes the references)";
    Picture diff;
    const std::size_t differing = differingPixels(picture, expected, kPixelTolerance, &diff);
    const double share = static_cast<double>(differing) / static_cast<double>(picture.pixels.size());
    if (share > kDifferingShare) {
      std::error_code ec;
      std::filesystem::create_directories(diffFolder(), ec);
      std::string ignored;
      worldview::savePng(s_world->device(), picture, diffFolder() / (name + ".png"), ignored);
      worldview::savePng(s_world->device(), diff, diffFolder() / (name + "_diff.png"), ignored);
      ADD_FAILURE() << name << ": " << differing << " of " << picture.pixels.size()
                    << " pixels differ from the reference; see " << diffFolder().string();
    }
  }

  static std::unique_ptr<testsupport::TempDir> s_data;
  static std::unique_ptr<worldview::WorldView> s_world;
  static std::filesystem::path s_startFolder;
  static bool s_opened;
  static std::string s_why;
};

std::unique_ptr<testsupport::TempDir> WorldPictures::s_data;
std::unique_ptr<worldview::WorldView> WorldPictures::s_world;
std::filesystem::path WorldPictures::s_startFolder;
bool WorldPictures::s_opened = false;
std::string WorldPictures::s_why;

Shot at(int hour, int minute, bool deferred) {
  Shot shot;
  shot.hour = hour;
  shot.minute = minute;
  shot.deferred = deferred;
  return shot;
}

TEST_F(WorldPictures, NoonDuskAndNightMatchTheirReferences) {
  struct Case {
    const char* name;
    int hour, minute;
    bool deferred;
  } cases[] = {
      {"noon", 12, 0, false},         {"noon_deferred", 12, 0, true}, {"dusk", 19, 0, false},
      {"dusk_deferred", 19, 0, true}, {"night", 23, 30, false},       {"night_deferred", 23, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compareWithReference(draw(at(c.hour, c.minute, c.deferred)), c.name);
  }
}

// What the camera focuses on (the point it looks at) stays as sharp as
// without the depth of field; the hills far behind it lose their detail.
TEST_F(WorldPictures, DepthOfFieldKeepsTheFocusSharpAndBlursTheDistance) {
  Shot shot = at(12, 0, false);
  Shot plain = shot;
  plain.skipPostEffects = 3;  // the depth of field's skip priority is 2
  const Picture withDof = draw(shot);
  const Picture without = draw(plain);
  int fx = 0, fy = 0;
  ASSERT_TRUE(pixelOf(shot.lookAt, fx, fy));
  const double focusChange = [&] {
    double sum = 0.0;
    int n = 0;
    for (int y = fy - 6; y <= fy + 6; ++y) {
      for (int x = fx - 8; x <= fx + 8; ++x) {
        for (int c = 0; c < 3; ++c) sum += std::abs(withDof.channel(x, y, c) - without.channel(x, y, c));
        n += 3;
      }
    }
    return sum / n;
  }();
  EXPECT_LT(focusChange, 3.0) << "the focus is blurred";
  // The far hills: the band above the valley's far side.
  const double sharpHills = detail(without, 0, 20, kWidth, 40);
  const double blurredHills = detail(withDof, 0, 20, kWidth, 40);
  EXPECT_GT(sharpHills, 2.0) << "no detail to blur in the view";
  EXPECT_LT(blurredHills, sharpHills * 0.6) << "the distance stays sharp";
}

// In a deferred frame the depth of field reads the G-buffer's depth instead
// of drawing its own depth pass, and blurs as that pass makes it: the same
// pixels but on the mirror, which the depth pass leaves out (its pixels blur
// by the distance of what stands behind it) and the G-buffer holds (they blur
// by the mirror's own distance).
TEST_F(WorldPictures, TheDeferredDepthOfFieldBlursAsItsOwnDepthPass) {
  const Shot shot = at(12, 0, true);
  const Picture fromGBuffer = draw(shot);
  Trov::PostEffectRenderer* chain = s_world->renderManager().getPostEffectRenderer();
  Trov::ExtraPassTarget* depth = chain->findExtraPass(L"PostDepth");
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth->deferredActive, 0) << "the depth pass is drawn in the deferred frame";
  EXPECT_EQ(depth->m_rendertarget_tex, nullptr);
  // The depth pass drawn in the deferred frame too, as the effect had it.
  depth->deferredUsers = depth->deferredActive = 1;
  chain->initAllPasses();
  const Picture fromPass = draw(shot);
  depth->deferredUsers = depth->deferredActive = 0;
  chain->initAllPasses();

  // The mirror's rectangle on the picture, a pixel wider.
  Trov::BaseObjekt* mirror = Trov::TrovEngine::getInstance().getObjektManager()->find(L"SPIEGEL");
  ASSERT_NE(mirror, nullptr);
  const Trov::BoundingBox box = mirror->getBoundingBox();
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  for (int corner = 0; corner < 8; ++corner) {
    const D3DXVECTOR3 p((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                        (corner & 4) ? box.max.z : box.min.z);
    int x = 0, y = 0;
    ASSERT_TRUE(pixelOf(p, x, y)) << "the mirror is out of the picture";
    left = std::min(left, x - 1), right = std::max(right, x + 1);
    top = std::min(top, y - 1), bottom = std::max(bottom, y + 1);
  }
  int worst = 0;
  for (UINT y = 0; y < kHeight; ++y) {
    for (UINT x = 0; x < kWidth; ++x) {
      if (static_cast<int>(x) >= left && static_cast<int>(x) <= right && static_cast<int>(y) >= top &&
          static_cast<int>(y) <= bottom)
        continue;
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(fromGBuffer.channel(x, y, c) - fromPass.channel(x, y, c)));
    }
  }
  EXPECT_LE(worst, 2) << "outside the mirror (" << left << ", " << top << ") - (" << right << ", " << bottom << ")";
}

// The sky seen across the edges of its cube map, without the cloud layer
// (whose streaks have edges of their own): no column steps away from its
// neighbours (a seam is a step at one column that the rows share).
TEST_F(WorldPictures, TheSkyHasNoSeam) {
  Trov::BaseObjekt* clouds = Trov::TrovEngine::getInstance().getObjektManager()->find(L"WOLKEN");
  ASSERT_NE(clouds, nullptr);
  s_world->sceneGraph().removeObject(clouds, false);
  for (float azimuth : {0.0f, 45.0f, 90.0f, 135.0f}) {
    Shot shot = at(12, 0, false);
    shot.skipPostEffects = 10;
    const float a = azimuth * 3.14159265f / 180.0f;
    shot.eye = D3DXVECTOR3(0.0f, 30.0f, 0.0f);
    // Away from the sun, which stands high in the south-east at noon.
    shot.lookAt = shot.eye + D3DXVECTOR3(-std::sin(a), 0.35f, -std::cos(a));
    const Picture sky = draw(shot);
    double worst = 0.0;
    UINT worstX = 0;
    for (UINT x = 1; x + 2 < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        // The step from this column to the next, less the mean of the
        // steps beside it, in every row of the upper half (all sky).
        std::vector<double> jumps;
        for (UINT y = 0; y < kHeight / 2; ++y) {
          const double step = sky.channel(x + 1, y, c) - sky.channel(x, y, c);
          const double beside = 0.5 * ((sky.channel(x, y, c) - sky.channel(x - 1, y, c)) +
                                       (sky.channel(x + 2, y, c) - sky.channel(x + 1, y, c)));
          jumps.push_back(step - beside);
        }
        std::nth_element(jumps.begin(), jumps.begin() + jumps.size() / 2, jumps.end());
        const double shared = std::fabs(jumps[jumps.size() / 2]);
        if (shared > worst) worst = shared, worstX = x;
      }
    }
    EXPECT_LE(worst, 2.0) << "a step of " << worst << " at column " << worstX << ", looking to " << azimuth
                          << " degrees";
  }
  s_world->sceneGraph().addObject(clouds, false);
}

// At night, with deferred lighting, the lantern lights the ground around
// its pole and nothing beyond its radius (8).
TEST_F(WorldPictures, TheLanternLightsTheGroundWithinItsRangeAtNight) {
  Shot shot = at(23, 30, true);
  shot.skipPostEffects = 10;
  shot.eye = D3DXVECTOR3(-13.0f, 16.0f, -12.0f);
  shot.lookAt = D3DXVECTOR3(-15.0f, 0.0f, 2.0f);
  const Picture lit = draw(shot);
  Trov::DeferredLight* lantern = s_world->renderManager().getDeferredRenderer()->getLight(L"Laterne");
  ASSERT_NE(lantern, nullptr) << "the lantern's light is not among the deferred lights";
  const float intensity = lantern->getIntensity();
  lantern->setIntensity(0.0f);
  const Picture dark = draw(shot);
  lantern->setIntensity(intensity);
  const D3DXVECTOR3 foot(-13.0f, 0.0f, 1.0f);
  for (const D3DXVECTOR3& direction : {D3DXVECTOR3(-1, 0, 0), D3DXVECTOR3(0, 0, -1), D3DXVECTOR3(-0.7f, 0, 0.7f)}) {
    for (float d : {2.0f, 3.5f, 5.0f, 10.0f, 12.0f}) {
      int x = 0, y = 0;
      if (!pixelOf(foot + direction * d, x, y)) continue;
      const double gain = meanAround(lit, x, y, 1) - meanAround(dark, x, y, 1);
      if (d < 8.0f) {
        EXPECT_GT(gain, 3.0) << d << " units from the pole";
      } else {
        EXPECT_LT(std::fabs(gain), 1.0) << d << " units from the pole";
      }
    }
  }
}

// Dusk over the open ground north-east of the props (nothing stands between
// it and the low sun): with the sun's shadows on, the ground keeps the light
// it has without them up to what a shadow of the sun's direct light could
// take there, where the sun only grazes it: no part of it is darkened much,
// and no row falls below the rows around it.
TEST_F(WorldPictures, NoDarkBandsCrossTheGroundAtDusk) {
  for (bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "forward");
    Shot shot = at(19, 0, deferred);
    shot.skipPostEffects = 10;
    shot.eye = D3DXVECTOR3(3.0f, 3.5f, 0.0f);
    shot.lookAt = D3DXVECTOR3(10.0f, 0.0f, 10.0f);
    Shot noShadows = shot;
    noShadows.quality = 0;
    const Picture shadowed = draw(shot);
    const Picture plain = draw(noShadows);
    // The ground: the lower half of the picture.
    std::size_t darkened = 0, pixels = 0;
    std::vector<double> rows;
    for (UINT y = kHeight / 2; y < kHeight; ++y) {
      double a = 0.0, b = 0.0;
      for (UINT x = 0; x < kWidth; ++x) {
        const double s = luminance(shadowed, x, y), p = luminance(plain, x, y);
        a += s;
        b += p;
        if (p > 4.0 && s < 0.85 * p) ++darkened;
        ++pixels;
      }
      rows.push_back(b > 0.0 ? a / b : 1.0);
    }
    EXPECT_LT(static_cast<double>(darkened) / static_cast<double>(pixels), 0.03) << "the ground is darkened in places";
    double worst = 0.0;
    std::size_t worstRow = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::vector<double> around;
      for (std::size_t j = i >= 6 ? i - 6 : 0; j < std::min(rows.size(), i + 7); ++j) around.push_back(rows[j]);
      std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
      const double dip = around[around.size() / 2] - rows[i];
      if (dip > worst) worst = dip, worstRow = i;
    }
    EXPECT_LT(worst, 0.04) << "row " << kHeight / 2 + worstRow << " is darker than the rows around it";
  }
}

// With the settings' HDR on (forward and deferred stages) and deferred
// lighting, as the game starts, the eye adapts to the dark at night only so
// far: the sky stays a night sky, dark and well below the noon sky, instead
// of the day's light blue over a dark land.
TEST_F(WorldPictures, TheNightSkyStaysDarkWithTheEyeAdapted) {
  // The mean luminance of the sky: the top rows of the picture, above the
  // hills.
  const auto skyOf = [](const Picture& p) {
    double sum = 0.0;
    for (UINT y = 0; y < kHeight / 6; ++y)
      for (UINT x = 0; x < kWidth; ++x) sum += luminance(p, x, y);
    return sum / (kWidth * (kHeight / 6));
  };
  double sky[2] = {0.0, 0.0};
  for (const int hour : {12, 0}) {
    Shot shot = at(hour, 0, true);
    shot.hdrMode = 3;
    // The eye takes each scene's luminance at once, as when a race starts
    // at that time of day.
    s_world->renderManager().getHDRRenderer()->resetAdaptationTime();
    sky[hour == 0 ? 1 : 0] = skyOf(draw(shot));
  }
  EXPECT_LT(sky[1], 64.0) << "the night sky is light (noon's: " << sky[0] << ")";
  EXPECT_LT(sky[1], 0.7 * sky[0]) << "the night sky is as light as the noon sky";
}

// A syntax error in the blur the depth of field uses: the frame is the
// frame without the depth of field, and it comes back once the file is
// mended.
TEST_F(WorldPictures, ABrokenPostEffectLeavesTheFrameAsWithoutIt) {
  Shot shot = at(12, 0, false);
  Shot withoutDof = shot;
  withoutDof.skipPostEffects = 3;
  const Picture expected = draw(withoutDof);
  const Picture withDof = draw(shot);
  Trov::Effect* blur = Trov::EffectManager::getInstance()->getEffect(L"PostBlur");
  ASSERT_NE(blur, nullptr);
  const std::filesystem::path file = s_data->path() / "data" / "fx" / "post_blur.fx";
  std::string source;
  {
    std::ifstream in(file, std::ios::binary);
    source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string anchor = "float4 sum = tex2D(s_SRC, i.uv);";
  const std::size_t at = source.find(anchor);
  ASSERT_NE(at, std::string::npos);
  std::string broken = source;
  broken.replace(at, anchor.size(), "float4 sum = tex2D(s_SRC, i.uv) +;");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << broken;
  blur->reload();
  const Picture frame = draw(shot);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << source;
  blur->reload();
  const double share =
      static_cast<double>(differingPixels(frame, expected, kPixelTolerance)) / static_cast<double>(frame.pixels.size());
  EXPECT_LT(share, 0.002) << "the broken effect changed the frame";
  const Picture mended = draw(shot);
  EXPECT_LT(differingPixels(mended, withDof, 2), frame.pixels.size() / 500) << "the mended effect does not draw again";
}

}  // namespace
