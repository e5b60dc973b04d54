// The player's car as the race draws it, at a frame rate that runs several
// physics steps a frame: the race started at once ("TOLVO_START_RACE") on a
// copy of the demo data at the default look, driven tick by tick on a
// hand-driven clock at 10 frames a second; the player holds the throttle and
// turns left. Frames of the turn are drawn three times more: without the
// wheel meshes (shrunk to nothing), without the car, and again as the game
// draws it (the same picture: drawing changes nothing). The pixels the
// wheels change are the wheels as drawn, the pixels the rest of the car
// changes its body (with the driver and the shadows): every wheel pixel lies
// on the body or right beside it. A failure keeps the frames drawn (PPM) in
// the folder TOLVO_PICTURE_DIFFS names, else in "picture_diffs" of the
// test's working folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/graphics/D3DInterface.h"
#include "engine/input/DeviceStates.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/NxVehicle.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/tolvo/Tolvo.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/ChildEnd.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/PresentedFrame.h"
#include "tests/support/RaceAtOnce.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PresentedFrame;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// A pixel belongs to what was left out of a picture when a channel differs
// by more than this.
constexpr int kChannelTolerance = 24;
// Frames of the turn that are looked at.
constexpr int kFramesLookedAt = 8;
// A wheel's pixels lie on the body's or at most this far beside them (the
// larger of the two pixel distances).
constexpr int kMostPixelsBesideTheBody = 5;

bool differs(D3DCOLOR a, D3DCOLOR b) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu);
    if (std::abs(d) > kChannelTolerance) return true;
  }
  return false;
}

// The pixels (x, y) where two pictures of one size differ.
std::vector<std::pair<int, int>> differingPixels(const PresentedFrame& a, const PresentedFrame& b) {
  std::vector<std::pair<int, int>> out;
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return out;
  for (UINT y = 0; y < a.height; ++y)
    for (UINT x = 0; x < a.width; ++x)
      if (differs(a.at(x, y), b.at(x, y))) out.emplace_back(static_cast<int>(x), static_cast<int>(y));
  return out;
}

void writePpm(const fs::path& file, const PresentedFrame& frame) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << frame.width << ' ' << frame.height << "\n255\n";
  for (D3DCOLOR c : frame.pixels) {
    const char rgb[3] = {static_cast<char>((c >> 16) & 0xFFu), static_cast<char>((c >> 8) & 0xFFu),
                         static_cast<char>(c & 0xFFu)};
    out.write(rgb, 3);
  }
}

Trov::CarObjekt* playerCar(Trov::TrovEngine& engine) {
  std::vector<Trov::BaseObjekt*> objects;
  engine.getObjektManager()->findObjectsContaining(L"CAR_", objects);
  for (Trov::BaseObjekt* object : objects) {
    auto* car = dynamic_cast<Trov::CarObjekt*>(object);
    const Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
    if (data != nullptr && data->isPlayer && car->getVehicle() != nullptr) return car;
  }
  return nullptr;
}

// What one frame of the turn shows.
struct FrameFacts {
  std::size_t wheelPixels = 0;
  std::size_t bodyPixels = 0;
  // The farthest a wheel pixel lies from the nearest body pixel (the larger
  // of the two pixel distances), 0 without wheel pixels.
  int farthest = 0;
  // Pixels that differ when the frame is drawn again as the game draws it.
  std::size_t redrawnDiffering = 0;
};

// In a process of its own (the engine starts once per process): the race
// driven and drawn; one line of FrameFacts per frame looked at, and the
// frames as drawn ("drawn_<n>.ppm") in the folder. Exit 0 when enough frames
// were looked at.
int driveAndDraw(const fs::path& dir, const fs::path& factsFile) {
  testsupport::startRaceIn(dir);
  win32::ManualClock clock;
  if (const int failed = testsupport::startEngineByHand()) return failed;
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  std::ofstream facts(factsFile);
  int looked = 0;
  {
    Tolvo game;
    constexpr double kFrame = 0.1;
    // The player holds the throttle as soon as the car is there, steers left
    // once it drives faster than 2 units a second; the frames from a second
    // of turning on are looked at.
    int turningFrames = -1;
    for (int tick = 0; tick < 600 && looked < kFramesLookedAt; ++tick) {
      clock.advanceSeconds(kFrame);
      engine.getPerfTimer().update();
      engine.updateSignal.emit();
      Trov::CarObjekt* car = playerCar(engine);
      if (car == nullptr) continue;
      dinput8::scriptedInput().keyDown(DIK_UP);
      if (turningFrames < 0 && car->getVehicle()->getLocalVelocity().x > 2.0f) {
        dinput8::scriptedInput().keyDown(DIK_LEFT);
        turningFrames = 0;
      }
      if (turningFrames < 0 || ++turningFrames <= 10) continue;

      // As the game draws it, without the wheels, without the car.
      engine.renderSignal.emit();
      const PresentedFrame drawn = testsupport::presentedFrame(engine.getD3DInterface()->getDevice());
      std::vector<D3DXVECTOR3> scales;
      for (Trov::MeshObjekt* wheel : car->getSubObjects()) {
        scales.push_back(wheel->getScale());
        wheel->setScale(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
      }
      engine.renderSignal.emit();
      const PresentedFrame noWheels = testsupport::presentedFrame(engine.getD3DInterface()->getDevice());
      Trov::SceneGraph* scene = engine.getSceneGraph();
      scene->removeObject(car, false);
      engine.renderSignal.emit();
      const PresentedFrame noCar = testsupport::presentedFrame(engine.getD3DInterface()->getDevice());
      scene->addObject(car, false);
      for (std::size_t i = 0; i < scales.size(); ++i) car->getSubObjects()[i]->setScale(scales[i]);
      engine.renderSignal.emit();
      const PresentedFrame again = testsupport::presentedFrame(engine.getD3DInterface()->getDevice());

      const auto wheels = differingPixels(drawn, noWheels);
      const auto body = differingPixels(noWheels, noCar);
      FrameFacts f;
      f.wheelPixels = wheels.size();
      f.bodyPixels = body.size();
      for (const auto& [wx, wy] : wheels) {
        int nearest = 1 << 20;
        for (const auto& [bx, by] : body) nearest = std::min(nearest, std::max(std::abs(wx - bx), std::abs(wy - by)));
        f.farthest = std::max(f.farthest, nearest);
      }
      f.redrawnDiffering = differingPixels(drawn, again).size();
      facts << f.wheelPixels << ' ' << f.bodyPixels << ' ' << f.farthest << ' ' << f.redrawnDiffering << '\n';
      writePpm(dir / ("drawn_" + std::to_string(looked) + ".ppm"), drawn);
      ++looked;
    }
  }
  facts.flush();
  return looked == kFramesLookedAt ? 0 : 4;
}

// The wheels ride on the body in every frame of the turn. At 10 frames a
// second a frame runs four or five physics steps; a wheel posed by the first
// step stands 14 to 23 pixels beside a body posed by the last.
TEST(CarPictures, TheWheelsOfATurningCarAreDrawnOnItsBodyAtTenFramesASecond) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  const fs::path startFolder = fs::current_path();
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), kWidth, kHeight);
  if (HasFatalFailure()) return;
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  setenv(GameIds::kLevelSeedVariable, "5", 1);
  const fs::path factsFile = dir.path() / "facts.txt";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int code = driveAndDraw(dir.path(), factsFile);
    // The process ends here, without the engine's teardown at exit (the
    // hand-driven clock is gone by then).
    std::fflush(nullptr);
    _exit(code);
  }
  unsetenv(GameIds::kLevelSeedVariable);
  int status = 0;
  ASSERT_EQ(testsupport::awaitChildEnd(child, status, "the picture taker"), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0) << "2/3 the engine did not start, 4 too few frames of the turn";

  std::vector<FrameFacts> frames;
  std::ifstream in(factsFile);
  FrameFacts f;
  while (in >> f.wheelPixels >> f.bodyPixels >> f.farthest >> f.redrawnDiffering) frames.push_back(f);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFramesLookedAt));
  int wheelsSeen = 0;
  std::vector<int> failed;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const FrameFacts& frame = frames[n];
    std::printf("frame %zu: %zu wheel pixels, %zu body pixels, the farthest wheel pixel %d px off the body\n", n,
                frame.wheelPixels, frame.bodyPixels, frame.farthest);
    EXPECT_EQ(frame.redrawnDiffering, 0u) << "frame " << n << " is not drawn the same twice";
    EXPECT_GT(frame.bodyPixels, 200u) << "frame " << n << " shows no car";
    if (frame.wheelPixels >= 20) ++wheelsSeen;
    EXPECT_LE(frame.farthest, kMostPixelsBesideTheBody) << "frame " << n << ": a wheel is drawn off the body";
    if (frame.farthest > kMostPixelsBesideTheBody) failed.push_back(static_cast<int>(n));
  }
  EXPECT_GE(wheelsSeen, kFramesLookedAt / 2) << "too few frames show the wheels";
  if (!failed.empty()) {
    const char* chosen = std::getenv("TOLVO_PICTURE_DIFFS");
    const fs::path keep = chosen != nullptr && *chosen != '\0' ? fs::path(chosen) : startFolder / "picture_diffs";
    fs::create_directories(keep);
    for (int n : failed) {
      const std::string name = "drawn_" + std::to_string(n) + ".ppm";
      fs::copy_file(dir.path() / name, keep / ("turning_car_" + name), fs::copy_options::overwrite_existing);
    }
    std::printf("the frames drawn with a wheel off the body are in %s\n", keep.c_str());
  }
}

}  // namespace
