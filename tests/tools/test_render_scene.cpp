// The scene renderer run as people run it: a picture of the demo props of the
// requested size, and a clear refusal when the game root holds no game.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "platform/d3dx9/d3dx9tex.h"
#include "tests/platform/d3d9/d3d9_test_util.h"
#include "tests/support/TempDir.h"

namespace {

using d3d9test::Ref;

// Runs the tool; its exit status and what it printed.
int runTool(const std::string& args, std::string& output) {
  const std::string command = std::string("'") + TOLVO_RENDER_SCENE + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellQuoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

TEST(RenderScene, WritesAPictureOfTheDemoPropsOfTheRequestedSize) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  const std::filesystem::path png = dir / "scene.png";
  std::string output;
  ASSERT_EQ(runTool(shellQuoted(std::filesystem::path(TOLVO_SOURCE_DIR) / "data") + " " + shellQuoted(png) + " 640 480",
                    output),
            0)
      << output;

  Ref<IDirect3D9> d3d(d3d9::createNullDirect3D());
  Ref<IDirect3DDevice9> device;
  D3DPRESENT_PARAMETERS pp = d3d9test::presentParameters(16, 16);
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, device.put()),
            D3D_OK);
  Ref<IDirect3DTexture9> picture;
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXCreateTextureFromFileExW(device.get(), png.wstring().c_str(), D3DX_DEFAULT_NONPOW2,
                                         D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                         D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, &info, nullptr, picture.put()),
            D3D_OK);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
  EXPECT_EQ(info.Width, 640u);
  EXPECT_EQ(info.Height, 480u);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(picture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::set<D3DCOLOR> colours;
  for (UINT y = 0; y < info.Height; y += 4)
    for (UINT x = 0; x < info.Width; x += 4)
      colours.insert(reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x]);
  picture->UnlockRect(0);
  EXPECT_GT(colours.size(), 16u) << "a shaded scene, not a cleared frame";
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
