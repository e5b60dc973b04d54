// Effects, the compiled-effect cache, pools, bundles and the effect manager
// on the null device, with effect files in a temporary data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextConvert.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/core/test_gob_support.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

// The include has to stay the very first text, because the archive test swaps it for another by
// replacing exactly that many characters from position 0. g_World and g_Color carry a semantic
// while g_Textur0 and s0 have none. Textured samples the texture and Plain returns g_Color alone,
// so the tests can tell the techniques apart by the parameters they use.
const char* kBasic = R"(#include "light.fxh"
float4x4 g_World : WORLD;
float4 g_Color : DIFFUSE = {1, 1, 1, 1};
texture g_Textur0;
sampler2D s0 = sampler_state { Texture = <g_Textur0>; };
struct VSOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VSOut VS(float4 p : POSITION, float2 uv : TEXCOORD0) { VSOut o; o.pos = mul(p, g_World); o.uv = uv; return o; }
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * g_Color * LIGHT_GAIN; }
float4 PSPlain(float2 uv : TEXCOORD0) : COLOR { return g_Color; }
technique Textured { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
technique Plain { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSPlain(); } }
)";

// Adds only a public default constructor, so that each test can own a manager and destroy it at a
// chosen moment in TearDown.
class TestManager : public EffectManager {
 public:
  TestManager() = default;
};

// The pool lookup is a free function with no fixture at hand, so it finds the running test's
// manager here. SetUp fills it, and TearDown clears it once the manager is gone.
TestManager* gManager = nullptr;
// Gives null both when no manager is set and when the manager knows no pool of that name.
ID3DXEffectPool* lookupPool(const std::wstring& name) {
  EffectPool* p = gManager ? gManager->getEffectPool(name) : nullptr;
  return p ? p->getPool() : nullptr;
}

// Gives each test a fresh working folder, a null device and a manager of its own. Relative paths
// such as data\fx and FXCache resolve inside dir_, so no cache file from one test reaches another.
// The device interface and the pool lookup are static in Effect, however, and have to be set and
// cleared around every test.
class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembered so that TearDown can leave the temporary folder before dir_ is destroyed.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    dir_.write("data/fx/basic.fx", kBasic);
    dir_.write("data/fx/light.fxh", "#define LIGHT_GAIN 1.0\n");
    // Takes away boxes left by earlier code, so that tests which count boxes or expect none see
    // only their own.
    win32::takeMessageBoxes();
    params_.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
    // The factory ignores the requested SDK version and hands out the null device, so no graphics
    // driver is needed.
    d3d_ = std::make_unique<devicetest::TestD3D>([](UINT) { return d3d9::createNullDirect3D(); });
    ASSERT_TRUE(d3d_->init(params_));
    // Only set after init has succeeded, since effects are built on the device this interface
    // holds.
    Effect::setDeviceInterface(d3d_.get());
    manager_ = std::make_unique<TestManager>();
    gManager = manager_.get();
    Effect::setPoolLookup(&lookupPool);
  }
  // The order matters: the manager and its effects go while the device still exists, then the
  // static pointers are cleared, and only then is the device destroyed. The old working folder
  // comes back last.
  void TearDown() override {
    manager_.reset();
    gManager = nullptr;
    Effect::setPoolLookup(nullptr);
    Effect::setDeviceInterface(nullptr);
    d3d_.reset();
    std::filesystem::current_path(previous_);
  }
  // The cache file "Basic" compiles to from the node; the cache folder is
  // emptied after, so that only what the test puts back is found.
  std::string cacheOfOneCompile(XMLNode& n) {
    {
      // The inner block ends this effect before its cache file is read and the folder deleted. The
      // name read below fits only a node called Basic that uses basic.fx and has no macros.
      Effect first(false);
      EXPECT_TRUE(first.createFromNode(n));
    }
    std::string bytes = dir_.read("FXCache/Basic_basic.fxo");
    std::filesystem::remove_all(dir_.path() / "FXCache");
    return bytes;
  }
  // The second argument makes load take the text itself as XML; the demo tests leave it out and
  // pass a file path. EXPECT is used because gtest's ASSERT macros cannot stand in a function that
  // returns a value.
  static XMLNode node(const std::wstring& text) {
    XMLNode n;
    EXPECT_TRUE(n.load(text, 1));
    return n;
  }
  // Places extra before the FILE element. The strings go in unescaped, so a name containing a
  // quote or an angle bracket would break the XML.
  static std::wstring effectNode(const std::wstring& name, const std::wstring& file, const std::wstring& extra = L"") {
    return L"<EFFECT NAME=\"" + name + L"\">" + extra + L"<FILE FILENAME=\"" + file + L"\"/></EFFECT>";
  }
  bool cacheExists(const std::string& rel) { return std::filesystem::exists(dir_.path() / rel); }

  // Declared first and therefore destroyed last, after the window, the device and the manager.
  testsupport::TempDir dir_;
  std::filesystem::path previous_;
  Window window_;
  // Holds the address of window_, which for that reason has to be declared above it.
  D3DInitParams params_{&window_};
  std::unique_ptr<devicetest::TestD3D> d3d_;
  std::unique_ptr<TestManager> manager_;
};

// Checks what an effect lists after loading, and that a user name takes the place of the original
// one: g_Color is then found only as Farbe, while g_World, which was not renamed, keeps its name.
// The entry for the unknown handle "nothing" must not make the load fail.
TEST_F(EffectTest, IndexesTechniquesAndParametersAndTakesUserNames) {
  XMLNode n = node(effectNode(L"Basic", L"data\\fx\\basic.fx",
                              L"<HANDLE_USERNAME NAME=\"g_Color\" USER_NAME=\"Farbe\"/>"
                              L"<HANDLE_USERNAME NAME=\"nothing\" USER_NAME=\"x\"/>"
                              L"<TECHNIQUE_USERNAME NAME=\"Plain\" USER_NAME=\"Einfach\"/>"));
  Effect effect(false);
  ASSERT_TRUE(effect.createFromNode(n));
  EXPECT_EQ(L"Basic", effect.getName());
  ASSERT_EQ(2u, effect.getTechniqueList().size());
  EXPECT_NE(nullptr, effect.getTechnique(0));
  // Two techniques take the indexes 0 and 1, so 2 is the first one past the end and must give null
  // instead of reading beyond the list.
  EXPECT_EQ(nullptr, effect.getTechnique(2));
  EXPECT_EQ(L"Einfach", effect.getTechniqueList()[1]->name);
  EXPECT_NE(nullptr, effect.getParameterHandle(L"Farbe"));
  EXPECT_EQ(nullptr, effect.getParameterHandle(L"g_Color"));
  EXPECT_NE(nullptr, effect.getParameterHandle(L"g_World"));
  // WORLD on g_World and DIFFUSE on g_Color. The semantics on the shader functions' inputs and
  // outputs are not effect parameters and do not count.
  EXPECT_EQ(2u, effect.getParametersBySemantic().size());
  // The maps are keyed by the compiler's own name texts.
  const auto& byName = effect.getParametersByD3DXName();
  D3DXPARAMETER_DESC desc{};
  effect.getD3DXEffect()->GetParameterDesc(effect.getParameterHandle(L"g_World"), &desc);
  EXPECT_EQ(1u, byName.count(desc.Name));
  // usedBy: the texture only in the textured technique.
  for (auto* p : effect.getParameterList())
    if (p->name == L"g_Textur0") {
      // PS reads g_Textur0 through the sampler s0, whereas PSPlain never samples, so the flag has
      // to differ between the two techniques.
      EXPECT_TRUE(p->usedBy[effect.getTechniqueList()[0]]);
      EXPECT_FALSE(p->usedBy[effect.getTechniqueList()[1]]);
    }
}

TEST_F(EffectTest, FailuresLeaveTheEffectUnloaded) {
  Effect effect(false);
  XMLNode noFile = node(L"<EFFECT NAME=\"Other\"/>");
  // The name from the node is taken over even though loading then fails for want of a FILE
  // element, so "Kept" is replaced by "Other".
  effect.setName(L"Kept");
  EXPECT_FALSE(effect.createFromNode(noFile));
  EXPECT_EQ(L"Other", effect.getName());
  XMLNode missing = node(effectNode(L"Missing", L"data\\fx\\none.fx"));
  EXPECT_FALSE(effect.createFromNode(missing));
  EXPECT_FALSE(effect.isLoaded());
  EXPECT_FALSE(effect.reload());  // never loaded: not retried
}

TEST_F(EffectTest, BrokenEffectReportsFileAndLineAndLeavesNoCacheFile) {
  // The undeclared name stands on the third line of this source, which is where the 3 in the
  // expected "memory(3," comes from.
  dir_.write("data/fx/broken.fx",
             "float4 g;\nfloat4 PS() : COLOR {\n  return nothing;\n}\n"
             "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
  XMLNode n = node(effectNode(L"Broken", L"data\\fx\\broken.fx"));
  Effect effect(false);
  EXPECT_FALSE(effect.createFromNode(n));
  auto boxes = win32::takeMessageBoxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(L"Fehler!", boxes[0].caption);
  // The compiler's own message speaks only of "memory", so the box has to name the effect file on
  // a line of its own for the reader to find it.
  EXPECT_NE(std::wstring::npos, boxes[0].text.find(L"data\\fx\\broken.fx\n")) << boxes[0].text;
  EXPECT_NE(std::wstring::npos, boxes[0].text.find(L"memory(3,")) << boxes[0].text;
  // A failed compile must write nothing, or a later start could find a cache file for an effect
  // that never compiled.
  EXPECT_FALSE(cacheExists("FXCache/Broken_broken.fxo"));
}

// Covers how macro lists merge and how the cache file name is put together from the effect name,
// the source file's stem and the macros.
TEST_F(EffectTest, MacrosMergeAndNameTheCacheFile) {
  Effect effect(false);
  EffectMacroList a, b;
  a.add("A", "1");
  a.add("B", "2");
  b.add("A", "3");
  // Starting from A=1, B=2, adding A=3 leaves B=2, A=3: the later definition wins and the
  // redefined macro moves to the end. Order counts, because the macros enter the cache file name
  // in list order.
  effect.addMacros(a);
  effect.addMacros(b);
  ASSERT_EQ(2u, effect.getMacros().size());
  EXPECT_EQ("B", effect.getMacros().macros()[0].name);
  EXPECT_EQ("3", effect.getMacros().macros()[1].definition);

  Effect water(false);
  water.setName(L"Water");
  EXPECT_EQ(L"FXCache\\Water_water.fxo", water.buildCacheFileName(L"data\\fx\\water.fx"));
  // X has no DEFINITION and does not show up in the file name, which lists HIGH_1 and REFL_0 only.
  XMLNode macros = node(
      L"<MACROS><MACRO NAME=\"HIGH\" DEFINITION=\"1\"/><MACRO NAME=\"X\"/>"
      L"<MACRO NAME=\"REFL\" DEFINITION=\"0\"/></MACROS>");
  water.getMacros().read(macros);
  EXPECT_EQ(L"FXCache\\Water_water_(HIGH_1_REFL_0).fxo", water.buildCacheFileName(L"data\\fx\\water.fx"));
  // Nothing from the data leads out of the cache folder.
  Effect evil(false);
  // Slashes, backslashes and colons each become an underscore while dots stay, so ..\..\x turns
  // into .._.._x and can no longer climb out of the folder. In the same way the macro A/B with C:D
  // becomes A_B_C_D.
  evil.setName(L"..\\..\\x");
  EffectMacroList m;
  m.add("A/B", "C:D");
  evil.addMacros(m);
  EXPECT_EQ(L"FXCache\\.._.._x_water_(A_B_C_D).fxo", evil.buildCacheFileName(L"data\\fx\\water.fx"));
  // Each wide character gives exactly one narrow one: "a", a character with no narrow form, and
  // "b" come out three long, with "b" at index 2. The next check shows that the replacement is a
  // space.
  EXPECT_EQ("a b", wideToNarrow(L"a\u4e2db").substr(0, 1) + " " + wideToNarrow(L"a\u4e2db").substr(2));
  EXPECT_EQ(" ", wideToNarrow(L"\u4e2d"));
}

// Walks through the reasons for a cache file to be refused, in sequence: each step relies on the
// cache file the step before has left behind. The compile counter tells whether the cache was
// used.
TEST_F(EffectTest, CacheIsUsedUntilSourceIncludeMacroOrFlagsChange) {
  XMLNode n = node(effectNode(L"Basic", L"data\\fx\\basic.fx"));
  // The callers drop the returned pointer at once, so every create stands for a separate start
  // with nothing kept in memory but the counter.
  auto create = [&](XMLNode& node, bool debug = false) {
    auto e = std::make_unique<Effect>(debug);
    EXPECT_TRUE(e->createFromNode(node));
    return e;
  };
  // The counter is static and runs on across tests, so only differences from this value mean
  // anything.
  int before = Effect::compileCount();
  create(n);
  EXPECT_EQ(before + 1, Effect::compileCount());
  ASSERT_TRUE(cacheExists("FXCache/Basic_basic.fxo"));
  create(n);
  EXPECT_EQ(before + 1, Effect::compileCount()) << "a second start loads the cache";

  // Only the included file changes and basic.fx stays as it was, so checking the main source alone
  // would wrongly accept the old cache.
  dir_.write("data/fx/light.fxh", "#define LIGHT_GAIN 2.0\n");
  create(n);
  EXPECT_EQ(before + 2, Effect::compileCount()) << "a changed include compiles again";
  create(n);
  EXPECT_EQ(before + 2, Effect::compileCount());

  dir_.write("data/fx/basic.fx", std::string(kBasic) + "\n// changed\nfloat g_More;\n");
  create(n);
  EXPECT_EQ(before + 3, Effect::compileCount()) << "a changed source compiles again";

  // The debug flag changes the compile flags but not the file name, so this compile replaces the
  // previous file. From here on Basic_basic.fxo holds the debug build.
  create(n, true);
  EXPECT_EQ(before + 4, Effect::compileCount()) << "other flags compile again";

  // Macros are part of the file name, so this variant gets a file of its own beside
  // Basic_basic.fxo and leaves that one untouched.
  XMLNode withMacro =
      node(effectNode(L"Basic", L"data\\fx\\basic.fx", L"<MACROS><MACRO NAME=\"Q\" DEFINITION=\"1\"/></MACROS>"));
  create(withMacro);
  EXPECT_EQ(before + 5, Effect::compileCount());
  EXPECT_TRUE(cacheExists("FXCache/Basic_basic_(Q_1).fxo"));

  // A damaged cache file is detected and replaced.
  std::string bytes = dir_.read("FXCache/Basic_basic.fxo");
  std::string damaged = bytes;
  // Flips a single bit in the middle, leaving the length unchanged, so the damage can only be
  // noticed from the contents.
  damaged[damaged.size() / 2] ^= 0x20;
  dir_.write("FXCache/Basic_basic.fxo", damaged);
  // Debug has to be on here, because the file was last written by the debug compile. Without it
  // the flags alone would force a compile and the damage would prove nothing. The same input must
  // also give the same bytes again.
  create(n, true);
  EXPECT_EQ(before + 6, Effect::compileCount());
  EXPECT_EQ(bytes, dir_.read("FXCache/Basic_basic.fxo"));
  create(n, true);
  EXPECT_EQ(before + 6, Effect::compileCount());
}

// Includes and cache files are found in an archive of the search order too.
TEST_F(EffectTest, IncludeAndCacheFileFromAnArchive) {
  XMLNode n = node(effectNode(L"Basic", L"data\\fx\\basic.fx"));
  // Taken before basic.fx is altered below, because the second half needs a cache file that
  // matches the original source.
  const std::string cached = cacheOfOneCompile(n);
  ASSERT_FALSE(cached.empty());
  // The new include name exists nowhere on the disk, so the compile can succeed only if includes
  // are looked up through the archive order.
  dir_.write("data/fx/basic.fx",
             std::string(kBasic).replace(0, std::strlen("#include \"light.fxh\""), "#include \"packed.fxh\""));
  dir_.write("pack.gob", gobtest::archive({{L"data\\fx\\packed.fxh", "#define LIGHT_GAIN 1.0\n"}}));
  auto* archive = new GOBFile(L"PACK", dir_.winPath() + L"pack.gob", 0);
  GOBOrder& order = GOBManager::getInstance().getOrder(L"DEFAULT");
  // The order belongs to the shared GOBManager instance and outlives this test, so its sources are
  // saved and put back after each half.
  const std::vector<GOBFile*> before = order.getSources();
  // The null entry stands for the disk, so here the archive is searched first and the disk after
  // it.
  order.setSources({archive, nullptr});
  int compiles = Effect::compileCount();
  {
    Effect viaInclude(false);
    EXPECT_TRUE(viaInclude.createFromNode(n));  // the include lives only in the archive
    EXPECT_EQ(compiles + 1, Effect::compileCount());
  }
  // The archive is taken out of the order before the test gives up its reference, so the order is
  // not left pointing at it.
  order.setSources(before);
  archive->release();

  // The cache file only in an archive: used, nothing compiled (the source is
  // the one it was compiled from).
  dir_.write("data/fx/basic.fx", kBasic);
  // Clears whatever the previous half wrote to the disk, so that the cache file can come from the
  // archive alone.
  std::filesystem::remove_all(dir_.path() / "FXCache");
  dir_.write("cache.gob", gobtest::archive({{L"FXCache\\Basic_basic.fxo", cached}}));
  archive = new GOBFile(L"CACHE", dir_.winPath() + L"cache.gob", 0);
  order.setSources({archive, nullptr});
  compiles = Effect::compileCount();
  {
    Effect fromArchive(false);
    EXPECT_TRUE(fromArchive.createFromNode(n));
    // An unchanged counter proves that the archived file was accepted, since a refused one would
    // have led to a compile.
    EXPECT_EQ(compiles, Effect::compileCount());
  }
  order.setSources(before);
  archive->release();
}

// A cache shipped in the archive behind the disk (the game's order when its
// archive holds one) that was compiled from an older source is not used: the
// effect is compiled from the source, the line says so, and the fresh
// compile goes to the player's cache on the disk, which the next start finds
// first.
TEST_F(EffectTest, AShippedCacheFileOutOfDateWithItsSourceIsCompiledAgain) {
  XMLNode n = node(effectNode(L"Basic", L"data\\fx\\basic.fx"));
  const std::string shipped = cacheOfOneCompile(n);
  ASSERT_FALSE(shipped.empty());
  dir_.write("ship.gob", gobtest::archive({{L"FXCache\\Basic_basic.fxo", shipped}}));
  auto* archive = new GOBFile(L"SHIP", dir_.winPath() + L"ship.gob", 0);
  GOBOrder& order = GOBManager::getInstance().getOrder(L"DEFAULT");
  const std::vector<GOBFile*> before = order.getSources();
  // Reversed from the test above: the disk comes first and the archive second, so a fresh file on
  // the disk hides the shipped one.
  order.setSources({nullptr, archive});

  // The shipped file was compiled with a gain of 1.0. Changing the include afterwards makes it
  // outdated without touching the archive.
  dir_.write("data/fx/light.fxh", "#define LIGHT_GAIN 0.5\n");
  int compiles = Effect::compileCount();
  testsupport::LogCapture log;
  {
    Effect outdated(false);
    EXPECT_TRUE(outdated.createFromNode(n));
  }
  const std::string text = log.finish();
  EXPECT_EQ(compiles + 1, Effect::compileCount());
  EXPECT_NE(text.find("FXCache\\Basic_basic.fxo (shipped in the archive) is outdated, compiling again"),
            std::string::npos)
      << text;
  ASSERT_TRUE(cacheExists("FXCache/Basic_basic.fxo"));
  // Differing bytes show that the file on the disk is the new compile and not a copy of the
  // shipped one.
  EXPECT_NE(shipped, dir_.read("FXCache/Basic_basic.fxo"));
  {
    Effect next(false);
    EXPECT_TRUE(next.createFromNode(n));
  }
  EXPECT_EQ(compiles + 1, Effect::compileCount()) << "the player's fresh cache file is used";
  // The player's own file out of date in turn: named without the archive.
  dir_.write("data/fx/light.fxh", "#define LIGHT_GAIN 0.25\n");
  // A second capture, so that the line about the shipped file from the first part cannot satisfy
  // the check below.
  testsupport::LogCapture again;
  {
    Effect edited(false);
    EXPECT_TRUE(edited.createFromNode(n));
  }
  const std::string againText = again.finish();
  EXPECT_EQ(compiles + 2, Effect::compileCount());
  // The searched text has "is outdated" directly after the file name, so the line that mentions
  // the archive in between would not match.
  EXPECT_NE(againText.find("FXCache\\Basic_basic.fxo is outdated, compiling again"), std::string::npos) << againText;
  order.setSources(before);
  archive->release();
}

// Loading and reloading each compile, which gives the two compiles expected, and no file appears.
// The cache file name is still worked out and can be asked for.
TEST_F(EffectTest, PreCompileZeroNeverTouchesTheCache) {
  XMLNode n = node(L"<EFFECT NAME=\"NoCache\" PRE_COMPILE=\"0\"><FILE FILENAME=\"data\\fx\\basic.fx\"/></EFFECT>");
  Effect effect(false);
  int before = Effect::compileCount();
  ASSERT_TRUE(effect.createFromNode(n));
  ASSERT_TRUE(effect.reload());
  EXPECT_EQ(before + 2, Effect::compileCount());
  EXPECT_FALSE(cacheExists("FXCache/NoCache_basic.fxo"));
  EXPECT_EQ(L"FXCache\\NoCache_basic.fxo", effect.getCacheFileName());
}

TEST_F(EffectTest, ReloadEmitsTheSignalAndSurvivesDeviceLoss) {
  XMLNode n = node(effectNode(L"Basic", L"data\\fx\\basic.fx"));
  Effect effect(false);
  ASSERT_TRUE(effect.createFromNode(n));
  // Counts the signals. It is declared after the effect and so destroyed first, and has_slots
  // disconnects it from the signal as it goes.
  struct Listener : sigslot::has_slots<> {
    int count = 0;
    void on(Effect&) { ++count; }
  } listener;
  effect.reloadedSignal.connect(&listener, &Listener::on);
  EXPECT_TRUE(effect.reload());
  EXPECT_EQ(1, listener.count);
  // A reload that fails tells the users too, and once the file is mended
  // the effect comes back.
  const std::string source = dir_.read("data/fx/basic.fx");
  dir_.write("data/fx/basic.fx", "float4 broken(");
  // A failed reload drops the old D3DX effect instead of keeping it and still emits the signal, so
  // users holding handles learn that these are no longer valid.
  EXPECT_FALSE(effect.reload());
  EXPECT_EQ(2, listener.count);
  EXPECT_EQ(effect.getD3DXEffect(), nullptr);
  // The failed compile raised a message box, which is removed here so that it does not reach a
  // later check.
  win32::takeMessageBoxes();
  dir_.write("data/fx/basic.fx", source);
  EXPECT_TRUE(effect.reload());
  EXPECT_EQ(3, listener.count);
  ASSERT_NE(effect.getD3DXEffect(), nullptr);
  // Lost comes before reset, as with a real device. Begin and End afterwards show that the effect
  // can be used again and not merely that it is still marked as loaded.
  d3d_->emitDeviceLost();
  d3d_->emitDeviceReset();
  EXPECT_TRUE(effect.isLoaded());
  UINT passes = 0;
  EXPECT_EQ(D3D_OK, effect.getD3DXEffect()->Begin(&passes, 0));
  EXPECT_EQ(D3D_OK, effect.getD3DXEffect()->End());
}

// GetDevice adds a reference, which is given back at once, so the result serves only for comparing
// addresses and does not keep the device alive. An effect that is not loaded gives null.
IDirect3DDevice9* deviceOf(const Effect& effect) {
  IDirect3DDevice9* device = nullptr;
  if (effect.getD3DXEffect() == nullptr || FAILED(effect.getD3DXEffect()->GetDevice(&device))) return nullptr;
  if (device != nullptr) device->Release();
  return device;
}

// The manager outlives device objects: the effects of a destroyed device are
// released with it and the next load builds them, bundle permutations with
// their macros, on the device then current.
TEST_F(EffectTest, EffectsOfADestroyedDeviceAreBuiltAgainOnTheNextOne) {
  // Without a macro QUALITY is 0 and g_Q reads 0, so the value of g_Q tells which permutation an
  // effect was compiled for.
  dir_.write("data/fx/perm.fx",
             "#ifndef QUALITY\n#define QUALITY 0\n#endif\nfloat g_Q = QUALITY;\n"
             "float4 PS() : COLOR { return g_Q; }\n"
             "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
  XMLNode section = node(
      LR"(<FX_CONFIG>
  <EFFECT NAME="Basic"><FILE FILENAME="data\fx\basic.fx"/></EFFECT>
  <EFFECT_BUNDLE NAME="Mesh">
    <EFFECT><FILE FILENAME="data\fx\perm.fx"/></EFFECT>
    <PERMUTATION NAME="High"><MACROS><MACRO NAME="QUALITY" DEFINITION="3"/></MACROS></PERMUTATION>
  </EFFECT_BUNDLE>
</FX_CONFIG>)");
  manager_->load(section);
  Effect* basic = manager_->getEffect(L"Basic");
  ASSERT_NE(basic, nullptr);
  ASSERT_NE(manager_->getEffectBundle(L"Mesh"), nullptr);
  Effect* high = manager_->getEffectBundle(L"Mesh")->getPermutationEffect(L"High");
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(deviceOf(*basic), d3d_->getDevice());

  // The static pointer is cleared before the device object goes, the same order TearDown uses.
  Effect::setDeviceInterface(nullptr);
  d3d_.reset();
  // The pointers fetched from the manager stay valid here: the Effect objects live on and only the
  // D3DX effects inside them are gone.
  for (Effect* e : {basic, high}) {
    EXPECT_EQ(e->getD3DXEffect(), nullptr) << "released with its device";
    EXPECT_FALSE(e->isLoaded());
  }

  d3d_ = std::make_unique<devicetest::TestD3D>([](UINT) { return d3d9::createNullDirect3D(); });
  ASSERT_TRUE(d3d_->init(params_));
  Effect::setDeviceInterface(d3d_.get());
  // The names are already listed, so loading the same section must rebuild the existing objects in
  // place. The checks below compare addresses, because callers may still hold these pointers.
  manager_->load(section);
  EXPECT_EQ(manager_->getEffect(L"Basic"), basic);
  EXPECT_EQ(manager_->getEffectBundle(L"Mesh")->getPermutationEffect(L"High"), high);
  for (Effect* e : {basic, high}) {
    ASSERT_TRUE(e->isLoaded()) << e->getName();
    EXPECT_EQ(deviceOf(*e), d3d_->getDevice()) << e->getName();
    UINT passes = 0;
    EXPECT_EQ(D3D_OK, e->getD3DXEffect()->Begin(&passes, 0));
    EXPECT_EQ(D3D_OK, e->getD3DXEffect()->End());
  }
  FLOAT q = 0;
  high->getD3DXEffect()->GetFloat("g_Q", &q);
  // A rebuild that lost the permutation's macros would read 0 here.
  EXPECT_FLOAT_EQ(3.0f, q);
  // The rebuilt effects follow the new device through a reset.
  d3d_->setPresenterParams(d3d_->getPresentParams(), false);
  EXPECT_TRUE(d3d_->lastResetSucceeded());
  EXPECT_TRUE(basic->isLoaded());
}

// Holds the odd cases together. Basic is listed twice, and the Lights pool comes last although
// earlier effects name it. Skipped asks for a template that does not exist and is left out, and
// Empty has no permutations and yields no bundle. In Reuse, "Mesh High" means permutation High of
// bundle Mesh, while "Mesh Nothing" does not exist and so falls back to the bundle's own template
// under the name Own.
const wchar_t* kSection =
    LR"(<FX_CONFIG>
  <EFFECT NAME="Basic"><FILE FILENAME="data\fx\basic.fx"/></EFFECT>
  <EFFECT NAME="Basic"><FILE FILENAME="data\fx\basic.fx"/></EFFECT>
  <EFFECT NAME="Shared" EFFECT_POOL="Lights"><FILE FILENAME="data\fx\shared.fx"/></EFFECT>
  <EFFECT NAME="Shared2" EFFECT_POOL="Lights"><FILE FILENAME="data\fx\shared.fx"/></EFFECT>
  <EFFECT_BUNDLE NAME="Mesh">
    <EFFECT><FILE FILENAME="data\fx\perm.fx"/></EFFECT>
    <EFFECT NAME="Alt"><FILE FILENAME="data\fx\perm.fx"/></EFFECT>
    <PERMUTATION NAME="Low"><MACROS><MACRO NAME="QUALITY" DEFINITION="1"/></MACROS></PERMUTATION>
    <PERMUTATION NAME="High"><MACROS><MACRO NAME="QUALITY" DEFINITION="3"/></MACROS></PERMUTATION>
    <PERMUTATION NAME="Skipped" USE_EFFECT="NoSuchTemplate"/>
    <PERMUTATION NAME="Other" USE_EFFECT="Alt"/>
  </EFFECT_BUNDLE>
  <EFFECT_BUNDLE NAME="Reuse">
    <EFFECT><FILE FILENAME="data\fx\perm.fx"/></EFFECT>
    <PERMUTATION EXISTING_EFFECT="Mesh High"/>
    <PERMUTATION EXISTING_EFFECT="Mesh Nothing" NAME="Own"/>
  </EFFECT_BUNDLE>
  <EFFECT_BUNDLE NAME="Empty"><EFFECT><FILE FILENAME="data\fx\perm.fx"/></EFFECT></EFFECT_BUNDLE>
  <EFFECT_POOL NAME="Lights"/>
</FX_CONFIG>)";

// Loads kSection and checks each of its cases, then loads it a second time to show that nothing is
// added twice.
TEST_F(EffectTest, ManagerLoadsPoolsBundlesAndEffects) {
  dir_.write("data/fx/shared.fx",
             "shared float4 g_LightDir;\nfloat4 PS() : COLOR { return g_LightDir; }\n"
             "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
  dir_.write("data/fx/perm.fx",
             "#ifndef QUALITY\n#define QUALITY 0\n#endif\nfloat g_Q = QUALITY;\n"
             "float4 PS() : COLOR { return g_Q; }\n"
             "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
  XMLNode section = node(kSection);
  manager_->load(section);
  ASSERT_NE(nullptr, manager_->getEffectPool(L"Lights"));
  EXPECT_NE(nullptr, manager_->getEffect(L"Basic"));
  EXPECT_EQ(nullptr, manager_->getEffectBundle(L"Empty"));
  EffectBundle* mesh = manager_->getEffectBundle(L"Mesh");
  ASSERT_NE(nullptr, mesh);
  EXPECT_EQ(3u, mesh->getPermutations().size());  // Low, High, Other
  // A bundle has no current effect until a permutation has been selected, so callers must select
  // one first.
  EXPECT_EQ(nullptr, mesh->getEffect());
  ASSERT_TRUE(mesh->selectPermutation(L"High"));
  Effect* high = mesh->getEffect();
  // An unknown name gives false and leaves the earlier selection in place, so High is still
  // current afterwards.
  EXPECT_FALSE(mesh->selectPermutation(L"Missing"));
  EXPECT_EQ(high, mesh->getEffect());
  FLOAT q = 0;
  high->getD3DXEffect()->GetFloat("g_Q", &q);
  EXPECT_FLOAT_EQ(3.0f, q);
  mesh->selectPermutation(L"Low");
  mesh->getEffect()->getD3DXEffect()->GetFloat("g_Q", &q);
  EXPECT_FLOAT_EQ(1.0f, q);
  // USE_EFFECT picks the template named Alt, and the permutation's effect carries that template's
  // name.
  EXPECT_EQ(L"Alt", mesh->getPermutationEffect(L"Other")->getName());
  EffectBundle* reuse = manager_->getEffectBundle(L"Reuse");
  ASSERT_NE(nullptr, reuse);
  // The same object and not a second compile: a reused permutation is shared between both bundles.
  // It also takes over the name High, since its node gives none.
  EXPECT_EQ(high, reuse->getPermutationEffect(L"High"));
  EXPECT_NE(nullptr, reuse->getPermutationEffect(L"Own"));

  // Shared parameters through the pool.
  Effect* a = manager_->getEffect(L"Shared");
  Effect* b = manager_->getEffect(L"Shared2");
  ASSERT_TRUE(a && b);
  D3DXVECTOR4 dir(0, 1, 0, 0), got;
  // Written through one effect and read through the other, so the value can arrive only by way of
  // the pool both were created with.
  a->getD3DXEffect()->SetVector("g_LightDir", &dir);
  b->getD3DXEffect()->GetVector("g_LightDir", &got);
  EXPECT_FLOAT_EQ(1.0f, got.y);

  // Loading again skips every name already listed.
  std::size_t count = manager_->getEffects().size();
  manager_->load(section);
  EXPECT_EQ(count, manager_->getEffects().size());
  EXPECT_EQ(1u, manager_->getPools().size());
}

TEST_F(EffectTest, ConsoleCommandsReloadAndSuggest) {
  XMLNode section = node(
      L"<FX_CONFIG><EFFECT NAME=\"Basic\"><FILE FILENAME=\"data\\fx\\basic.fx\"/></EFFECT>"
      L"<EFFECT NAME=\"Bloom\"><FILE FILENAME=\"data\\fx\\basic.fx\"/></EFFECT></FX_CONFIG>");
  manager_->load(section);
  ASSERT_EQ(2u, manager_->getEffects().size());
  // Looks the command up by the typed name and hands it straight to the manager, then returns the
  // reply the manager left in the typed command.
  auto run = [&](const std::wstring& line) {
    TypedConsoleCommand typed(line);
    ConsoleCommand* command = manager_->getCommand(typed.getCommandName());
    EXPECT_NE(nullptr, command) << std::string(line.begin(), line.end());
    if (command) manager_->onCommand(*command, typed);
    return typed.getReply();
  };
  int before = Effect::compileCount();
  // Without the trailing 1 the reload is served from the cache, so the counter stays put. With it,
  // the next call compiles although the cache file is still good.
  EXPECT_EQ(L"Effekt neu geladen!", run(L"FX_reloadEffect Basic"));
  EXPECT_EQ(before, Effect::compileCount());
  EXPECT_EQ(L"Effekt neu geladen!", run(L"FX_reloadEffect Basic 1"));
  EXPECT_EQ(before + 1, Effect::compileCount());
  EXPECT_EQ(L"Effekt nicht gefunden!", run(L"FX_reloadEffect Nope"));
  EXPECT_EQ(L"Effekt neu kompiliert!", run(L"FX_enableShaderDebugging Basic 1"));
  EXPECT_TRUE(manager_->getEffect(L"Basic")->getShaderDebugging());
  EXPECT_EQ(L"alle Effekte neu geladen", run(L"FX_reloadAllEffects"));
  // A reload that fails says so; the effect stays unloaded.
  dir_.write("data/fx/basic.fx", "float4 broken(");
  // Bloom uses the same source file as Basic, so breaking basic.fx reaches it too. The 1 forces
  // the compile that then fails.
  EXPECT_EQ(L"Effekt konnte nicht neu geladen werden!", run(L"FX_reloadEffect Bloom 1"));
  EXPECT_FALSE(manager_->getEffect(L"Bloom")->isLoaded());
  win32::takeMessageBoxes();
  std::vector<std::wstring> suggestions;
  // "Bl" fits Bloom but not Basic, so exactly one suggestion is expected.
  manager_->suggestArguments(TypedConsoleCommand(L"FX_reloadEffect Bl"), suggestions);
  ASSERT_EQ(1u, suggestions.size());
  EXPECT_EQ(L"Bloom", suggestions[0]);
}

// Loads the demo's real effect files and checks the names, counts and orders that code elsewhere
// depends on. Anyone who renames a technique or parameter in those files has to look here as well.
TEST_F(EffectTest, DemoEffectsCompileAndKeepTheirContracts) {
  // The demo files are copied over the fixture's own, so the test works on a copy and its cache
  // files do not end up in the source tree.
  std::filesystem::copy(std::filesystem::path(TOLVO_SOURCE_DIR) / "data" / "data" / "fx", dir_.path() / "data" / "fx",
                        std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
  ASSERT_TRUE(std::filesystem::exists(dir_.path() / "data" / "fx" / "fx_config.cfg"));
  XMLNode section;
  ASSERT_TRUE(section.load(L"data\\fx\\fx_config.cfg"));
  EXPECT_EQ(L"FX_CONFIG", section.getName());
  manager_->load(section);
  // A failed compile shows a message box, so an empty list means that none was reported while
  // loading.
  EXPECT_TRUE(win32::takeMessageBoxes().empty());

  Effect* sprite = manager_->getEffect(L"Sprite");
  ASSERT_NE(nullptr, sprite);
  ID3DXEffect* fx = sprite->getD3DXEffect();
  for (const char* t : {"Render2D", "Render2DAlpha", "Render3D", "Render3DAlpha", "Render3DAlphaTest"})
    EXPECT_NE(nullptr, fx->GetTechniqueByName(t)) << t;
  for (const wchar_t* p :
       {L"g_Textur0", L"g_Textur1", L"g_Textur2", L"g_Textur3", L"g_View", L"g_ViewInv", L"g_Projection"})
    EXPECT_NE(nullptr, sprite->getParameterHandle(p));

  EffectBundle* mesh = manager_->getEffectBundle(L"Mesh");
  ASSERT_NE(nullptr, mesh);
  EXPECT_EQ(14u, mesh->getPermutations().size());
  // The colour pass's form without the texture read carries the same
  // techniques in the same order.
  for (const wchar_t* form : {L"Render", L"RenderUntextured"}) {
    ASSERT_TRUE(mesh->selectPermutation(form));
    Effect* render = mesh->getEffect();
    ASSERT_TRUE(render->isLoaded());
    // Techniques are fetched by index, so their position is part of the contract: Depth must stay
    // at 1 and Distance at 11 in both forms. The names compared come from D3DX and are not
    // affected by user names.
    const char* order[] = {"Diffuse", "Depth", "DepthLinear", "DepthWater",  "Shadow",      "Special",
                           "Normal",  "Mask",  "SSOA",        "Deferred3Rt", "Deferred1Rt", "Distance"};
    ASSERT_EQ(12u, render->getTechniqueList().size());
    for (unsigned i = 0; i < 12; ++i) {
      D3DXTECHNIQUE_DESC d{};
      render->getD3DXEffect()->GetTechniqueDesc(render->getTechnique(i), &d);
      EXPECT_STREQ(order[i], d.Name);
    }
  }
  // The terrain effect takes every parameter the height-map terrain sets.
  EffectBundle* terrain = manager_->getEffectBundle(L"Terrain");
  ASSERT_NE(nullptr, terrain);
  ASSERT_TRUE(terrain->selectPermutation(L"Render"));
  for (const wchar_t* p :
       {L"g_World",          L"g_WorldView",     L"g_WorldViewInv",  L"g_WorldTransposeInv", L"g_WorldViewProjection",
        L"g_Shadow",         L"g_Bump",          L"g_texscale03",    L"g_texscale47",        L"g_texscale03_far",
        L"g_texscale47_far", L"g_MaskColor",     L"g_fardist",       L"g_nearfarblend",      L"g_Textur0",
        L"g_Textur7",        L"g_TexturBlend03", L"g_TexturBlend47", L"g_BumpTextur0",       L"g_BumpTextur3"})
    EXPECT_NE(nullptr, terrain->getEffect()->getParameterHandle(p)) << std::wstring(p).size();
  EXPECT_EQ(10u, terrain->getEffect()->getTechniqueList().size());  // up to the deferred G-buffer (9)

  // The deferred renderer's effects carry the techniques it asks for.
  const struct {
    const wchar_t* effect;
    std::vector<const char*> techniques;
  } deferred[] = {
      {L"DeferredClear", {"Technique_3Rts"}},
      {L"DeferredPointLight", {"Pointlight", "Pointlight_Shadows", "Pointlight_SoftShadows"}},
      {L"DeferredSpotLight", {"Spotlight", "Spotlight_Shadows", "Spotlight_SoftShadows"}},
      {L"DeferredDirectionalLight", {"Directionallight", "Directionallight_Shadows", "Directionallight_SoftShadows"}},
      {L"DeferredEmissive", {"EmissiveLight"}},
      {L"DeferredCompose", {"Compose"}},
  };
  for (const auto& d : deferred) {
    Effect* e = manager_->getEffect(d.effect);
    ASSERT_NE(nullptr, e) << std::wstring(d.effect).size();
    for (const char* t : d.techniques) EXPECT_NE(nullptr, e->getD3DXEffect()->GetTechniqueByName(t)) << t;
  }

  // The scene parameters are shared through the pool with every permutation.
  Effect* render = mesh->getPermutationEffect(L"Render");
  ASSERT_NE(nullptr, render);
  // Set through Render and read through another permutation, which only works if both were created
  // with the same pool.
  ASSERT_TRUE(mesh->selectPermutation(L"RenderShadowHIGH"));
  D3DXVECTOR4 dir(1, 0, 0, 0), got;
  render->getD3DXEffect()->SetVector("g_LightDir", &dir);
  mesh->getEffect()->getD3DXEffect()->GetVector("g_LightDir", &got);
  EXPECT_FLOAT_EQ(1.0f, got.x);
}

// The demo's effect section as a whole: a bundle holds only its templates and
// permutations (a bundle left open would swallow every bundle and effect
// after it), and everything the section lists at its top level loads under
// its name, each permutation of every bundle included.
TEST_F(EffectTest, DemoEffectSectionLoadsEveryBundleAndEffectItLists) {
  std::filesystem::copy(std::filesystem::path(TOLVO_SOURCE_DIR) / "data" / "data" / "fx", dir_.path() / "data" / "fx",
                        std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
  XMLNode section;
  ASSERT_TRUE(section.load(L"data\\fx\\fx_config.cfg"));
  std::vector<std::pair<std::wstring, int>> bundles;
  std::vector<std::wstring> effects;
  for (const XMLNode* child : section.getChildren()) {
    const XMLAttribute* name = child->getAttribute(L"NAME");
    ASSERT_NE(nullptr, name) << wideToNarrow(child->getName());
    if (child->getName() == L"EFFECT") effects.push_back(name->getValue());
    // Anything else at the top level, such as a pool, needs a name but is not followed further.
    if (child->getName() != L"EFFECT_BUNDLE") continue;
    bundles.emplace_back(name->getValue(), child->getChildCount(L"PERMUTATION"));
    // Only templates and permutations may stand inside a bundle. Another bundle nested here would
    // point to a missing closing tag.
    for (const XMLNode* item : child->getChildren())
      EXPECT_TRUE(item->getName() == L"EFFECT" || item->getName() == L"PERMUTATION")
          << wideToNarrow(name->getValue()) << " holds " << wideToNarrow(item->getName());
  }
  // The scene objects' bundles and the effects the renderers ask for.
  for (const wchar_t* b : {L"Mesh", L"Terrain", L"Clipmap", L"Partikel", L"Bremsspur", L"Himmel", L"Baum"})
    EXPECT_NE(bundles.end(), std::find_if(bundles.begin(), bundles.end(), [&](const auto& x) { return x.first == b; }))
        << wideToNarrow(b);
  for (const wchar_t* e : {L"Sprite", L"HDR", L"PostBlur", L"DeferredClear", L"DeferredCompose"})
    EXPECT_NE(effects.end(), std::find(effects.begin(), effects.end(), e)) << wideToNarrow(e);

  manager_->load(section);
  EXPECT_TRUE(win32::takeMessageBoxes().empty());
  for (const auto& [name, permutations] : bundles) {
    EffectBundle* bundle = manager_->getEffectBundle(name);
    ASSERT_NE(nullptr, bundle) << wideToNarrow(name);
    // A permutation that was dropped while loading makes the loaded count smaller than the number
    // of PERMUTATION elements read from the file.
    EXPECT_EQ(static_cast<std::size_t>(permutations), bundle->getPermutations().size()) << wideToNarrow(name);
  }
  for (const std::wstring& name : effects) EXPECT_NE(nullptr, manager_->getEffect(name)) << wideToNarrow(name);
}

}  // namespace

namespace {

// The graphics layer's messages reach the render log, not the terminal.
TEST(D3DInterfaceLog, DeviceMessagesGoToTheRenderLog) {
  // Builds its own device and needs none of the fixture's files, since the shader source is given
  // as text.
  devicetest::TestD3D d3d([](UINT) { return d3d9::createNullDirect3D(); });
  Trov::Window window;
  Trov::D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
  ASSERT_TRUE(d3d.init(params));
  // Starts only after the device is made, so the check covers just what the failing shader prints.
  testing::internal::CaptureStderr();
  d3d9::GLSLShaderDesc desc;
  // Calls a function that is never declared, so the compile has to fail and produce a message.
  desc.source = "void main() { broken(); }";
  IDirect3DPixelShader9* ps = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d9::createGLSLPixelShader(d3d.getDevice(), desc, &ps));
  // Reading the captured text also ends the capture. The search is for the "d3d9:" prefix only, so
  // unrelated output on stderr does not fail the test.
  EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStderr().find("d3d9:"));
}

}  // namespace
