// The scene renderer run as people run it: a picture of the game's world of
// the requested size, the same picture from two runs at once on a busy
// machine, a clear refusal when the game root holds no game or the options
// make no sense, and a failing exit (with the picture) when a post effect's
// shader does not compile.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/personality.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3dx9/d3dx9tex.h"
#include "tests/platform/d3d9/d3d9_test_util.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"

namespace {

using d3d9test::Ref;

// Runs the tool; its exit status and what it printed.
int runTool(const std::string& args, std::string& output) {
  return testsupport::runShell(std::string("'") + TOLVO_RENDER_SCENE + "' " + args, output);
}

std::string shellQuoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The size and what the picture holds, read back.
struct Read {
  UINT width = 0, height = 0;
  std::size_t colours = 0;
  std::vector<D3DCOLOR> pixels;  // row by row from the top
};

Read readPicture(const std::filesystem::path& png) {
  Read read;
  Ref<IDirect3D9> d3d(d3d9::createNullDirect3D());
  Ref<IDirect3DDevice9> device;
  D3DPRESENT_PARAMETERS pp = d3d9test::presentParameters(16, 16);
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, device.put()),
            D3D_OK);
  Ref<IDirect3DTexture9> picture;
  D3DXIMAGE_INFO info{};
  if (D3DXCreateTextureFromFileExW(device.get(), png.wstring().c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                   0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, &info,
                                   nullptr, picture.put()) != D3D_OK) {
    ADD_FAILURE() << "no picture at " << png;
    return read;
  }
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
  read.width = info.Width;
  read.height = info.Height;
  D3DLOCKED_RECT locked{};
  if (picture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return read;
  std::set<D3DCOLOR> colours;
  for (UINT y = 0; y < info.Height; ++y) {
    const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
    read.pixels.insert(read.pixels.end(), row, row + info.Width);
    if (y % 2 == 0)
      for (UINT x = 0; x < info.Width; x += 2) colours.insert(row[x]);
  }
  picture->UnlockRect(0);
  read.colours = colours.size();
  return read;
}

TEST(RenderScene, WritesAPictureOfTheWorldOfTheRequestedSize) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  const std::filesystem::path png = dir / "scene.png";
  std::string output;
  ASSERT_EQ(runTool(shellQuoted(std::filesystem::path(TOLVO_SOURCE_DIR) / "data") + " " + shellQuoted(png) +
                        " 200 150 --time 18:45 --deferred 1 --quality low",
                    output),
            0)
      << output;
  const Read read = readPicture(png);
  EXPECT_EQ(read.width, 200u);
  EXPECT_EQ(read.height, 150u);
  EXPECT_GT(read.colours, 16u) << "a shaded world, not a cleared frame";
}

// A syntax error in the blur of the depth of field: the picture is written
// (the frame without the depth of field) and the tool fails, naming the
// post effect.
TEST(RenderScene, FailsNamingAPostEffectWhoseShaderDoesNotCompile) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  std::filesystem::copy(std::filesystem::path(TOLVO_SOURCE_DIR) / "data", dir / "data",
                        std::filesystem::copy_options::recursive);
  std::string source = dir.read("data/data/fx/post_blur.fx");
  const std::string anchor = "float4 sum = tex2D(s_SRC, i.uv);";
  const std::size_t at = source.find(anchor);
  ASSERT_NE(at, std::string::npos);
  source.replace(at, anchor.size(), "float4 sum = tex2D(s_SRC, i.uv) +;");
  dir.write("data/data/fx/post_blur.fx", source);
  const std::filesystem::path png = dir / "scene.png";
  std::string output;
  EXPECT_EQ(runTool(shellQuoted(dir / "data") + " " + shellQuoted(png) + " 160 120", output), 1) << output;
  EXPECT_NE(output.find("render_scene: "), std::string::npos) << output;
  EXPECT_NE(output.find("post effect DOF_Blur"), std::string::npos) << output;
  EXPECT_EQ(readPicture(png).width, 160u);
}

// Two runs draw one picture: both at once, on a machine the test keeps busy
// (a spinning thread per core the test may run on until both ended, two
// minutes at most), one
// with the addresses of its memory laid out as in every run (no address
// randomisation), the other as usual. What the program draws must follow
// from its input alone, not from where its objects lie in memory nor from
// how long its frames take.
TEST(RenderScene, TwoRunsAtOnceUnderLoadDrawOnePicture) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  const std::string root = shellQuoted(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  const std::filesystem::path pngs[2] = {dir / "fixed.png", dir / "random.png"};

  std::atomic<bool> done{false};
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::vector<std::thread> load;
  // The cores this process may run on, not the machine's
  // (hardware_concurrency): in a CI slot of two cores on a large machine one
  // thread per core of the machine would crowd the slot, and every test
  // beside this one, by tens of times over.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const unsigned usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 2;
  for (unsigned i = 0; i < std::max(2u, usable); ++i) {
    load.emplace_back([&] {
      while (!done.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
      }
    });
  }
  // The child takes the caller's personality when it starts.
  const int own = personality(0xffffffff);
  FILE* runs[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    personality(i == 0 ? (own | ADDR_NO_RANDOMIZE) : own);
    const std::string command =
        std::string("'") + TOLVO_RENDER_SCENE + "' " + root + " " + shellQuoted(pngs[i]) + " 256 192 2>&1";
    runs[i] = popen(command.c_str(), "r");
  }
  personality(own);
  std::string outputs[2];
  int status[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    if (runs[i] == nullptr) continue;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, runs[i]) != nullptr) outputs[i] += buffer;
    const int ended = pclose(runs[i]);
    status[i] = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  }
  done = true;
  for (std::thread& t : load) t.join();

  ASSERT_EQ(status[0], 0) << outputs[0];
  ASSERT_EQ(status[1], 0) << outputs[1];
  const Read fixed = readPicture(pngs[0]);
  const Read random = readPicture(pngs[1]);
  ASSERT_EQ(fixed.pixels.size(), std::size_t{256} * 192);
  ASSERT_EQ(random.pixels.size(), fixed.pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < fixed.pixels.size(); ++i) differing += fixed.pixels[i] != random.pixels[i] ? 1 : 0;
  EXPECT_EQ(differing, 0u) << "of " << fixed.pixels.size() << " pixels";
}

TEST(RenderScene, RefusesOptionsThatMakeNoSense) {
  testsupport::TempDir dir;
  const std::filesystem::path png = dir / "scene.png";
  for (const std::string& options :
       {std::string("--time 25:00"), std::string("--quality ultra"), std::string("--deferred 2"),
        std::string("--eye 1 2"), std::string("--eye 1 1 1 --look 1 1 1"), std::string("--fov 0"),
        std::string("--skip-post 11"), std::string("--what")}) {
    std::string output;
    EXPECT_EQ(
        runTool(shellQuoted(std::filesystem::path(TOLVO_SOURCE_DIR) / "data") + " " + shellQuoted(png) + " " + options,
                output),
        2)
        << options << ": " << output;
    EXPECT_NE(output.find("usage: render_scene"), std::string::npos) << options;
    EXPECT_FALSE(std::filesystem::exists(png)) << options;
  }
}

TEST(RenderScene, RefusesAGameRootWithoutTheDemoFiles) {
  testsupport::TempDir dir;
  const std::filesystem::path png = dir / "scene.png";
  for (const std::string& root : {dir.root(), (dir / "missing").string()}) {
    std::string output;
    EXPECT_NE(runTool(shellQuoted(root) + " " + shellQuoted(png), output), 0) << root;
    EXPECT_NE(output.find("render_scene: "), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(png));
  }
}

}  // namespace
