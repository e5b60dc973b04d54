// The effect cache tool run as the build runs it, on a small data tree: it
// writes, under the engine's names, the very files the game's own effect
// cache writes for the configuration's effects; shipped in an archive they
// spare the game every compile; an effect that does not build fails the tool
// and leaves the cache it had.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/GOBWriter.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace Trov;

const char* kInclude = "#define GAIN 0.5\n";
const char* kSurface = R"(#include "gain.fxh"
#ifndef QUALITY
#define QUALITY 0
#endif
shared float4x4 g_ViewProj;
float4 g_Color = {1, 1, 1, 1};
float4 VS(float4 p : POSITION) : POSITION { return mul(p, g_ViewProj); }
float4 PS() : COLOR { return g_Color * GAIN * (QUALITY + 1); }
technique Render { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";
const char* kPlain = R"(float4 g_Tint;
float4 PS() : COLOR { return g_Tint; }
technique T { pass { PixelShader = compile ps_2_0 PS(); } }
)";
// A pool, a bundle whose permutations share one compiled form or differ by a
// macro, a plain effect and one the game never caches.
const char* kConfig = R"(<FX_CONFIG>
  <EFFECT_POOL NAME="Scene"/>
  <EFFECT_BUNDLE NAME="Surface">
    <EFFECT NAME="Surface" EFFECT_POOL="Scene"><FILE FILENAME="data\fx\surface.fx"/></EFFECT>
    <PERMUTATION NAME="Render"/>
    <PERMUTATION NAME="RenderDepth"/>
    <PERMUTATION NAME="RenderHigh"><MACROS><MACRO NAME="QUALITY" DEFINITION="3"/></MACROS></PERMUTATION>
  </EFFECT_BUNDLE>
  <EFFECT NAME="Plain"><FILE FILENAME="data\fx\plain.fx"/></EFFECT>
  <EFFECT NAME="Uncached" PRE_COMPILE="0"><FILE FILENAME="data\fx\plain.fx"/></EFFECT>
</FX_CONFIG>
)";

class Manager : public EffectManager {};

// Runs the tool in the folder; its exit status and what it printed.
int runTool(const fs::path& folder, const std::string& args, std::string& output) {
  return testsupport::runShell("cd '" + folder.string() + "' && '" + TOLVO_MAKE_EFFECT_CACHE + "' " + args, output);
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::FILE* f = std::fopen(entry.path().c_str(), "rb");
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; f != nullptr && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    if (f != nullptr) std::fclose(f);
    files[entry.path().filename().string()] = bytes;
  }
  return files;
}

class MakeEffectCache : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("data/data/fx/gain.fxh", kInclude);
    dir_.write("data/data/fx/surface.fx", kSurface);
    dir_.write("data/data/fx/plain.fx", kPlain);
    dir_.write("data/data/fx/fx_config.cfg", kConfig);
  }

  // The configuration loaded as the game loads it, in the game's folder
  // "data" (the tree the archive is packed from), on the null device; the
  // compiles the load ran.
  int loadAsTheGame(const std::vector<GOBFile*>& sources) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_.path() / "data");
    GOBOrder& order = GOBManager::getInstance().getOrder(L"DEFAULT");
    const std::vector<GOBFile*> before = order.getSources();
    order.setSources(sources);
    Window window;
    D3DInitParams params(&window);
    params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
    devicetest::TestD3D d3d([](UINT) { return d3d9::createNullDirect3D(); });
    EXPECT_TRUE(d3d.init(params));
    Effect::setDeviceInterface(&d3d);
    const int compiles = Effect::compileCount();
    {
      Manager manager;
      XMLNode config;
      EXPECT_TRUE(config.load(L"data\\fx\\fx_config.cfg"));
      manager.load(config);
      EXPECT_EQ(manager.getEffects().size(), 5u);
      for (Effect* e : manager.getEffects()) EXPECT_TRUE(e->isLoaded()) << win32::wideToUtf8(e->getName());
    }
    Effect::setDeviceInterface(nullptr);
    order.setSources(before);
    fs::current_path(previous);
    return Effect::compileCount() - compiles;
  }

  testsupport::TempDir dir_;
};

TEST_F(MakeEffectCache, WritesTheGamesOwnCacheFilesAndSparesTheGameItsCompiles) {
  std::string output;
  ASSERT_EQ(runTool(dir_.path(), "out data", output), 0) << output;
  const std::map<std::string, std::string> shipped = filesIn(dir_.path() / "out" / "FXCache");
  EXPECT_FALSE(fs::exists(dir_.path() / "out" / ".make_effect_cache")) << "its working folder is gone";
  EXPECT_FALSE(fs::exists(dir_.path() / "data" / "FXCache")) << "nothing is written into the data tree";

  // The game's first start without a shipped cache writes its own.
  // Render and RenderDepth share one compiled form; "Uncached" compiles on
  // every start.
  EXPECT_EQ(loadAsTheGame({nullptr}), 4);
  const std::map<std::string, std::string> own = filesIn(dir_.path() / "data" / "FXCache");
  ASSERT_EQ(own.size(), 3u);
  EXPECT_EQ(own.count("Surface_surface.fxo"), 1u);
  EXPECT_EQ(own.count("Surface_surface_(QUALITY_3).fxo"), 1u);
  EXPECT_EQ(own.count("Plain_plain.fxo"), 1u);
  for (const auto& [name, bytes] : own) {
    ASSERT_EQ(shipped.count(name), 1u) << name;
    EXPECT_TRUE(shipped.at(name) == bytes) << name << " differs from the game's own";
  }
  EXPECT_EQ(shipped.size(), own.size());

  // Shipped in the archive behind the disk, as the game orders them: the
  // start compiles only the effect that is never cached, and writes nothing.
  fs::remove_all(dir_.path() / "data" / "FXCache");
  std::vector<GOBWriterEntry> entries;
  std::vector<std::wstring> skipped;
  std::wstring error;
  ASSERT_TRUE(collectGOBEntries((dir_.path() / "out").wstring(), entries, skipped, error));
  ASSERT_TRUE(writeGOBArchive((dir_.path() / "cache.gob").wstring(), entries, error));
  auto* archive = new GOBFile(L"CACHE", dir_.winPath() + L"cache.gob", 0);
  EXPECT_EQ(loadAsTheGame({nullptr, archive}), 1);
  archive->release();
  EXPECT_FALSE(fs::exists(dir_.path() / "data" / "FXCache"));
}

TEST_F(MakeEffectCache, AnEffectThatDoesNotBuildFailsAndTheCacheStaysAsItWas) {
  std::string output;
  ASSERT_EQ(runTool(dir_.path(), "out data", output), 0) << output;
  const std::map<std::string, std::string> before = filesIn(dir_.path() / "out" / "FXCache");
  ASSERT_EQ(before.size(), 3u);

  dir_.write("data/data/fx/plain.fx",
             "float4 PS() : COLOR { return nothing; }\n"
             "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
  output.clear();
  EXPECT_EQ(runTool(dir_.path(), "out data", output), 1);
  EXPECT_NE(output.find("data\\fx\\plain.fx"), std::string::npos) << output;
  EXPECT_NE(output.find("not built"), std::string::npos) << output;
  EXPECT_NE(output.find("Plain"), std::string::npos) << output;
  EXPECT_TRUE(filesIn(dir_.path() / "out" / "FXCache") == before);
  EXPECT_FALSE(fs::exists(dir_.path() / "out" / ".make_effect_cache"));

  // A configuration that is not there fails as clearly.
  dir_.write("data/data/fx/plain.fx", kPlain);
  output.clear();
  EXPECT_EQ(runTool(dir_.path(), "out data 'data\\fx\\none.cfg'", output), 1);
  EXPECT_NE(output.find("none.cfg"), std::string::npos) << output;
  EXPECT_TRUE(filesIn(dir_.path() / "out" / "FXCache") == before);
}

}  // namespace
