// The options screen: its rules without the game (quality names, the
// display mode the game stands in, the sliders' values, the day-time
// group), the settings handing themselves to a render manager, and the
// screen in the running program as a player uses it:
// the sliders show their values, a check box switches what it names, a
// display mode of another size resizes the window and everything drawn in
// it, and the sound volume and the display mode chosen on the screen are in
// "config.cfg" after the game ended; with the menu world behind it, the
// screen's OK leaves the world lit as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/gui/GUICheckbox.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISlider.h"
#include "engine/gui/GUISystem.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/objects/Camera.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SunLightSystem.h"
#include "engine/sound/SoundInitParams.h"
#include "engine/sound/SoundInterface.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/menus/OptionsLogic.h"
#include "game/rules/MyGlobals.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "platform/win32/window.h"
#include "platform/xact3/bankformat.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/PresentedFrame.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ rules

TEST(OptionsLogic, QualityNamesAndSliderValues) {
  const std::pair<int, std::wstring> names[] = {{0, L"QA_NONE"}, {1, L"QA_LOW"},  {2, L"QA_MEDIUM"},
                                                {3, L"QA_HIGH"}, {4, L"QA_NONE"}, {-1, L"QA_NONE"}};
  for (const auto& [level, key] : names) EXPECT_EQ(options::qualityTextKey(level), key) << level;
  // The post-effects slider runs opposite to the setting.
  EXPECT_EQ(options::postEffectsFor(4.0f), 0);
  EXPECT_EQ(options::postEffectsFor(0.0f), 4);
  EXPECT_EQ(options::postEffectsFor(2.7f), 2) << "truncated toward zero";
  EXPECT_FLOAT_EQ(options::postEffectsSliderValue(1), 3.0f);
  EXPECT_EQ(options::wholeValue(std::nanf("")), 0);
  for (const auto& [given, mode] : {std::pair{0, 1}, {1, 1}, {2, 2}, {3, 2}, {-7, 1}}) {
    EXPECT_EQ(options::arrowModeFor(given), mode) << given;
  }
}

D3DDISPLAYMODE mode(UINT w, UINT h, UINT hz, D3DFORMAT format = D3DFMT_X8R8G8B8) {
  D3DDISPLAYMODE m{};
  m.Width = w;
  m.Height = h;
  m.RefreshRate = hz;
  m.Format = format;
  return m;
}

// The resolution slider and the mode the game starts in never index out of
// the list: an empty list, one entry, values beyond it, a mode not in it.
TEST(OptionsLogic, DisplayModeIndicesStayInTheList) {
  const std::vector<D3DDISPLAYMODE> modes = {mode(640, 480, 60), mode(800, 600, 60), mode(1024, 768, 60),
                                             mode(1024, 768, 75)};
  EXPECT_EQ(options::displayModeIndex(modes, mode(1024, 768, 75)), 3);
  EXPECT_EQ(options::displayModeIndex(modes, mode(1000, 750, 60)), 2) << "not listed: the nearest";
  EXPECT_EQ(options::displayModeIndex(modes, mode(800, 600, 60, D3DFMT_R5G6B5)), 1);
  EXPECT_EQ(options::displayModeIndex({}, mode(800, 600, 60)), -1);

  struct Case {
    float value;
    std::size_t count;
    unsigned index;
  };
  const Case cases[] = {{2.0f, 4, 2}, {2.9f, 4, 2}, {9.0f, 4, 3},         {-1.0f, 4, 0},
                        {0.0f, 1, 0}, {3.0f, 0, 0}, {std::nanf(""), 4, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(options::resolutionIndexFor(c.value, c.count), c.index) << c.value << " of " << c.count;
}

TEST(OptionsLogic, DayTimeChoiceFollowsTheBoxCheckedLast) {
  int choice = 0;
  choice = options::dayTimeChoiceAfter(choice, 2, true);
  EXPECT_EQ(choice, 2) << "checking the morning box";
  choice = options::dayTimeChoiceAfter(choice, 2, false);
  EXPECT_EQ(choice, 2) << "unchecking it leaves the choice";
  choice = options::dayTimeChoiceAfter(choice, 4, false);
  EXPECT_EQ(choice, 2) << "another box unchecked as a side effect";
}

// ------------------------------------------------------------ the settings and a render manager

class OptionsRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Trov::XMLNode config;
    ASSERT_TRUE(
        config.load(L"<RENDERPASS_CONFIG><POSTEFFECT NAME=\"MotionBlur\" EFFECT=\"PostBlur\" ENABLE=\"0\"/>"
                    L"</RENDERPASS_CONFIG>",
                    1));
    render.load(config);
    globals.setTargets(MyGlobals::Targets{&render, nullptr, nullptr, nullptr, nullptr});
  }
  void TearDown() override {
    render.unload();
    Trov::g_hdrMode = 0;
    Trov::g_deferredRendering = false;
  }
  Trov::RenderManager render;
  MyGlobals globals;
};

TEST_F(OptionsRenderTest, SettersReachTheRenderManager) {
  globals.setMotionBlur(true);
  EXPECT_TRUE(render.getPostEffect(L"MotionBlur")->isEnabled());
  globals.setMotionBlur(false);
  EXPECT_FALSE(render.getPostEffect(L"MotionBlur")->isEnabled());

  // Qualities as the renderer takes them; post effects never below 0.
  globals.setShadowQuality(9);
  EXPECT_EQ(render.getShadowQuality(), Trov::HIGH);
  EXPECT_EQ(globals.getShadowQualityApplied(), 3);
  globals.setWaterQuality(0);
  EXPECT_EQ(render.getWaterQuality(), Trov::NONE);
  globals.setPostEffects(-2);
  EXPECT_EQ(render.getSkipPostEffects(), 0u);
  globals.setPostEffects(3);
  EXPECT_EQ(render.getSkipPostEffects(), 3u);

  // HDR sends the renderer's mode bits while on, 0 while off.
  globals.detectRendererCaps();
  globals.setHdr(true);
  EXPECT_EQ(Trov::g_hdrMode, 3u);
  globals.setHdr(false);
  EXPECT_FALSE(globals.isHdr());
  EXPECT_EQ(Trov::g_hdrMode, 0u);

  // The light bloom only where the renderer has it.
  render.getDeferredRenderer()->setBlurLights(false);
  globals.detectRendererCaps();
  globals.setBloomLights(true);
  EXPECT_FALSE(render.getDeferredRenderer()->getBlurLights());
  EXPECT_TRUE(globals.getBloomLights()) << "the wish stays for a renderer that can";
}

TEST_F(OptionsRenderTest, ApplySettingsPushesTheStoredSettingsAgain) {
  globals.setMotionBlur(true);
  globals.setPostEffects(1);
  globals.setShadowQuality(1);
  // A new level's configuration: its own qualities and a fresh chain.
  render.setShadowQuality(Trov::MEDIUM);
  render.setSkipPostEffects(4);
  render.getPostEffect(L"MotionBlur")->setEnabled(false);
  globals.detectRendererCaps();
  globals.applySettings();
  EXPECT_EQ(render.getShadowQuality(), Trov::LOW);
  EXPECT_EQ(render.getSkipPostEffects(), 1u);
  EXPECT_TRUE(render.getPostEffect(L"MotionBlur")->isEnabled());
  EXPECT_TRUE(Trov::g_deferredRendering) << "deferred lighting is on by default";
  EXPECT_EQ(Trov::g_hdrMode, 3u) << "HDR starts on, with the renderer's mode bits";
}

// ------------------------------------------------------------ the sound's global settings

// What the sound engine starts with, as the start-up hands it over: the
// pre-init hook reads "data\Sounds\Common\Audiotest.xgs" from the disk, the
// sound starts with the engine's parameters. NaN: the engine has no such
// global variable. The start goes on in every case.
float soundStartWith(const std::vector<std::uint8_t>* settingsFile, const char* variable) {
  testsupport::TempDir dir;
  testsupport::CwdGuard cwd;
  if (settingsFile != nullptr) {
    fs::create_directories(dir / "data/Sounds/Common");
    std::ofstream(dir / "data/Sounds/Common/Audiotest.xgs", std::ios::binary)
        .write(reinterpret_cast<const char*>(settingsFile->data()), static_cast<std::streamsize>(settingsFile->size()));
  }
  fs::current_path(dir.path());
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  MyGlobals globals;
  EXPECT_TRUE(globals.preInit(engine.getD3DInitParams())) << "the start goes on";
  Trov::SoundInitParams& params = engine.getSoundInitParams();
  EXPECT_EQ(params.m_runtime_params.pGlobalSettingsBuffer != nullptr, settingsFile != nullptr);
  Trov::SoundInterface* sound = Trov::SoundInterface::getInstance();
  const bool started = sound->init(params);
  EXPECT_TRUE(started) << "the sound starts";
  EXPECT_EQ(params.m_runtime_params.pGlobalSettingsBuffer, nullptr) << "the sound engine took the buffer";
  float value = std::nanf("");
  if (started) {
    IXACT3Engine* xact = sound->getXACT3Engine();
    const XACTVARIABLEINDEX index = xact->GetGlobalVariableIndex(variable);
    if (index != XACTVARIABLEINDEX_INVALID) xact->GetGlobalVariable(index, &value);
  }
  sound->shutdown();
  return value;
}

TEST(SoundSettings, TheStartHandsTheGlobalSettingsFileToTheSoundEngine) {
  const std::vector<std::uint8_t> settings =
      xact3bank::writeGlobalSettings({{"MusicVolume", xact3bank::VariableScope::Global, 42.0f, 0.0f, 80.0f},
                                      {"Crowd", xact3bank::VariableScope::Global, 3.0f, 1.0f, 5.0f}});
  EXPECT_FLOAT_EQ(soundStartWith(&settings, "MusicVolume"), 42.0f) << "the file's variable with its value";
  EXPECT_FLOAT_EQ(soundStartWith(&settings, "Crowd"), 3.0f);
  EXPECT_TRUE(std::isnan(soundStartWith(nullptr, "MusicVolume"))) << "without the file: no global settings";
  std::vector<std::uint8_t> broken = settings;
  broken.resize(20);
  EXPECT_TRUE(std::isnan(soundStartWith(&broken, "MusicVolume"))) << "a cut file: the sound starts without it";
}

// The demo ships global settings that declare the volumes the game starts with.
TEST(SoundSettings, TheDemoShipsGlobalSettingsForTheVolumes) {
  std::ifstream in(fs::path(TOLVO_SOURCE_DIR) / "data/data/Sounds/Common/Audiotest.xgs", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<xact3bank::Variable> globals;
  std::string error;
  ASSERT_TRUE(xact3bank::readGlobalSettings(bytes.data(), bytes.size(), globals, error)) << error;
  MyGlobals defaults;
  EXPECT_FLOAT_EQ(soundStartWith(&bytes, "MusicVolume"), defaults.getMusicVolume());
  EXPECT_FLOAT_EQ(soundStartWith(&bytes, "SoundVolume"), defaults.getSoundVolume());
}

// The view distance becomes every camera's far plane; the near planes stay,
// and a camera whose near plane lies beyond the distance keeps its planes
// (a far plane before the near one would show nothing).
TEST(OptionsCameras, ViewDistanceSetsTheFarPlanes) {
  Trov::CameraManager& cameras = *Trov::CameraManager::getInstance();
  cameras.releaseAllCameras();
  auto* chase = new Trov::LookAtCamera(L"chase");
  auto* far = new Trov::LookAtCamera(L"far");
  chase->setNearFar(0.1, 300.0);
  far->setNearFar(800.0, 2000.0);
  cameras.addCamera(chase, true);
  cameras.addCamera(far, false);
  MyGlobals globals;
  globals.setTargets(MyGlobals::Targets{nullptr, &cameras, nullptr, nullptr, nullptr});
  globals.setViewDistance(700.0f);
  double nearClip = 0.0, farClip = 0.0;
  chase->getNearFar(nearClip, farClip);
  EXPECT_DOUBLE_EQ(nearClip, 0.1);
  EXPECT_DOUBLE_EQ(farClip, 700.0);
  far->getNearFar(nearClip, farClip);
  EXPECT_DOUBLE_EQ(nearClip, 800.0);
  EXPECT_DOUBLE_EQ(farClip, 2000.0);
  cameras.releaseAllCameras();
}

// ------------------------------------------------------------ the screen in the program

dinput8::ScriptedInput& input() { return dinput8::scriptedInput(); }

Trov::GUIWindow* windowNamed(const wchar_t* name) { return Trov::GUISystem::getInstance()->findWindow(name); }

template <class T>
T* widgetNamed(const wchar_t* name) {
  return dynamic_cast<T*>(windowNamed(name));
}

std::wstring sliderText(const wchar_t* name) {
  Trov::GUISlider* slider = widgetNamed<Trov::GUISlider>(name);
  return slider != nullptr && slider->getLabel() != nullptr ? slider->getLabel()->getText() : L"<none>";
}

// One step per update tick; a step returns true to go on. The walk ends at
// its limit, which only a hang reaches (HangLimit.h: a busy machine stretches
// the menu world's load by minutes), with the message of the step it stood
// on.
class OptionsScript : public sigslot::has_slots<> {
 public:
  explicit OptionsScript(Trov::TrovEngine& engine) : m_engine(engine), m_limitMs(testsupport::scriptLimitMs()) {
    engine.updateSignal.connect(this, &OptionsScript::onUpdate);
  }
  void until(std::function<bool()> holds, const std::string& what) { m_steps.push_back({std::move(holds), what}); }
  void act(std::function<void()> action) {
    m_steps.push_back({[action] { return action(), true; }, std::string()});
  }
  // The game's pointer onto the window's middle (aimed again until there),
  // then a press and release in one tick.
  void clickOn(const wchar_t* name) {
    std::wstring n = name;
    until(
        [this, n] {
          Trov::GUIWindow* w = windowNamed(n.c_str());
          if (w == nullptr) return false;
          const Trov::GUIRect r = w->getRect();
          const Trov::MouseState& mouse = m_engine.getDirectInputInterface()->getMouseState();
          // Within half a pixel of a middle that lies between two pixels is
          // there: the pointer moves by whole pixels.
          const float fx = (r.left + r.right) * 0.5f - mouse.x, fy = (r.top + r.bottom) * 0.5f - mouse.y;
          if (std::fabs(fx) <= 0.5f && std::fabs(fy) <= 0.5f) return true;
          input().moveMouse(std::fabs(fx) <= 0.5f ? 0 : std::lround(fx), std::fabs(fy) <= 0.5f ? 0 : std::lround(fy));
          return false;
        },
        "cannot reach " + std::string(n.begin(), n.end()));
    act([] {
      input().setMouseButton(0, true);
      input().setMouseButton(0, false);
    });
  }
  void key(BYTE code) {
    act([code] { input().keyDown(code); });
    act([code] { input().keyUp(code); });
  }
  void menu(const wchar_t* name) {
    std::wstring n = name;
    until(
        [n] {
          Trov::GUIMenu* m = Trov::GUIMenuManager::getInstance()->findMenu(n);
          if (m == nullptr || !m->isActive()) return false;
          for (const Trov::GUIWindow* w : m->getWindows())
            if (w->getAnimationProgress() < 1.0) return false;
          return true;
        },
        "the menu " + std::string(n.begin(), n.end()) + " does not come");
  }

  std::string failed;
  bool timedOut = false;

 private:
  struct Step {
    std::function<bool()> run;
    std::string what;
  };
  void onUpdate() {
    const DWORD now = GetTickCount();
    if (m_start == 0) m_start = now;
    if (now - m_start > m_limitMs) {
      timedOut = true;
      if (failed.empty() && m_next < m_steps.size()) failed = m_steps[m_next].what;
      m_engine.quit(99);
      return;
    }
    if (!failed.empty()) {
      m_engine.quit(98);
      return;
    }
    if (m_next >= m_steps.size()) return;
    if (m_steps[m_next].run()) ++m_next;
  }

  Trov::TrovEngine& m_engine;
  DWORD m_limitMs;
  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  DWORD m_start = 0;
};

// Where the program's picture stands: the window's client area as the
// window system has it, the back buffer, the device's viewport at the end
// of a frame, the GUI's screen and the aspect ratio of the 3D view.
struct ScreenSizes {
  long window[2] = {0, 0};
  UINT backBuffer[2] = {0, 0};
  DWORD viewport[2] = {0, 0};
  float gui[2] = {0.0f, 0.0f};
  float aspect = 0.0f;
};

ScreenSizes screenSizes(Trov::TrovEngine& engine) {
  ScreenSizes sizes;
  RECT client{};
  if (Trov::Window* window = engine.getD3DInitParams().getWindow();
      window != nullptr && GetClientRect(window->getHWND(), &client)) {
    sizes.window[0] = client.right - client.left;
    sizes.window[1] = client.bottom - client.top;
  }
  if (IDirect3DDevice9* device = engine.getD3DInterface()->getDevice()) {
    IDirect3DSurface9* back = nullptr;
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back != nullptr) {
      if (SUCCEEDED(back->GetDesc(&desc))) {
        sizes.backBuffer[0] = desc.Width;
        sizes.backBuffer[1] = desc.Height;
      }
      back->Release();
    }
    D3DVIEWPORT9 viewport{};
    if (SUCCEEDED(device->GetViewport(&viewport))) {
      sizes.viewport[0] = viewport.Width;
      sizes.viewport[1] = viewport.Height;
    }
  }
  const Trov::GUIRect screen = Trov::GUISystem::getInstance()->getScreenRect();
  sizes.gui[0] = screen.right - screen.left;
  sizes.gui[1] = screen.bottom - screen.top;
  if (const Trov::Camera* camera = Trov::CameraManager::getInstance()->getActiveCamera())
    sizes.aspect = camera->getAspectRatio();
  return sizes;
}

// The first listed display mode of that size (-1 when none is).
int modeOfSize(const std::vector<D3DDISPLAYMODE>& modes, UINT width, UINT height) {
  for (std::size_t i = 0; i < modes.size(); ++i)
    if (modes[i].Width == width && modes[i].Height == height && modes[i].Format == D3DFMT_X8R8G8B8)
      return static_cast<int>(i);
  return -1;
}

float middleY(const wchar_t* name) {
  Trov::GUIWindow* window = windowNamed(name);
  if (window == nullptr) return -1.0f;
  const Trov::GUIRect r = window->getRect();
  return (r.top + r.bottom) * 0.5f;
}

std::wstring readUtf16(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::wstring text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text +=
        static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

// A step of the walk that sets the options screen's resolution slider to the
// display mode of that size (the first the display lists).
void chooseDisplayMode(OptionsScript& s, Trov::TrovEngine& engine, UINT width, UINT height) {
  s.until(
      [&engine, width, height] {
        const int index = modeOfSize(engine.getD3DInterface()->getDisplayModes(), width, height);
        Trov::GUISlider* slider = widgetNamed<Trov::GUISlider>(L"AufloesungSlider");
        if (index < 0 || slider == nullptr) return false;
        slider->setValue(static_cast<float>(index));
        return true;
      },
      "the display modes do not list " + std::to_string(width) + "x" + std::to_string(height));
}

// The demo in the folder for a player who has a profile, at 800 x 600 (the
// options screen and its help window fit side by side), with the world behind the menus or
// without it (a frame then costs little); the folder becomes the working
// folder and the input the scripted one. Returns the working folder before.
fs::path prepareOptionsGame(const fs::path& folder, bool world) {
  testsupport::copyDemoData(folder, 800, 600);
  if (!world) fs::remove_all(folder / "data" / "objekte");
  {
    std::ofstream profiles(folder / "profile.prf");
    profiles << "<PROFILE ACTIVE_PROFIL=\"Tester\"><PROFIL NAME=\"Tester\"></PROFIL></PROFILE>\n";
  }
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  dinput8::useScriptedInput(true);
  input().reset();
  return before;
}

// The program entry run under the script, and the working folder put back;
// the script ran to the end and the program ended with 0.
void runOptionsGame(const OptionsScript& s, const fs::path& before) {
  const bool ran = testsupport::runScriptedGame(s, "-SHOW_VIDEO 0", "the options screen's program");
  fs::current_path(before);
  EXPECT_TRUE(ran) << "the script: " << (s.failed.empty() ? "ran" : s.failed) << (s.timedOut ? ", timed out" : "");
}

// ------------------------------------------------------------ the world behind the options

// Of the frames the main menu shows at 800 x 600, the columns from here on
// show only the world.
constexpr UINT kWorldLeft = 400;
// What two pictures of the world may differ by, as the world pictures'
// references do: a pixel differs when a colour channel is off by more than
// the tolerance, and the share of differing pixels is held.
constexpr int kWorldPixelTolerance = 16;
constexpr double kWorldDifferingShare = 0.01;
// The game clock's pause slot the test holds the world still with.
constexpr unsigned char kOptionsHeldClockSlot = 31;

// The share of the world's pixels that differ between the frames (1 when
// they differ in size or are empty).
double worldDifference(const testsupport::PresentedFrame& a, const testsupport::PresentedFrame& b) {
  if (a.pixels.empty() || a.width != b.width || a.height != b.height || a.width <= kWorldLeft) return 1.0;
  const auto channel = [](D3DCOLOR colour, int shift) { return static_cast<int>((colour >> shift) & 0xFFu); };
  std::size_t differing = 0, counted = 0;
  for (UINT y = 0; y < a.height; ++y) {
    for (UINT x = kWorldLeft; x < a.width; ++x, ++counted) {
      const D3DCOLOR p = a.at(x, y), q = b.at(x, y);
      int worst = 0;
      for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(channel(p, shift) - channel(q, shift)));
      if (worst > kWorldPixelTolerance) ++differing;
    }
  }
  return static_cast<double>(differing) / static_cast<double>(counted);
}

// The menu world with deferred lighting on, the day held at ten in the
// morning and the game clock stopped (the world stands still; the menus run
// on the real clock): what the main menu shows of it after the options
// screen's OK is the picture it showed before the options screen was first
// opened, whether the player just pressed OK, switched deferred lighting off
// and on, moved the view distance or the textures and back, or went to
// another display mode and back (the menus laid out anew under the pointer
// that pressed OK: its release is no throw into the world).
//
// The device the first program run of a process makes stays for the later
// runs, at the display mode it ended with: this run comes before the one
// that ends at 640 x 480.
TEST(GameOptions, TheOptionsOkLeavesTheMenuWorldLitAsBefore) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  const fs::path before = prepareOptionsGame(dir.path(), true);
  if (HasFatalFailure()) return;

  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  OptionsScript s(engine);
  s.menu(L"HAUPTMENU");
  s.act([&engine] {
    Trov::SunLightSystem& sun = engine.getSceneGraph()->getSunLightSystem();
    sun.setDayLength(0.0);
    sun.setTimeOfDay(10, 0, 0);
    engine.getPerfTimer().setPauseSlot(kOptionsHeldClockSlot, true);
  });
  // The world as the main menu shows it once it has settled (the pointer in
  // the top left corner, away from the world): two frames in a row alike.
  auto settledFrame = [&s, &engine](testsupport::PresentedFrame& into, const std::string& what) {
    s.menu(L"HAUPTMENU");
    s.act([] { input().moveMouse(-5000, -5000); });
    auto last = std::make_shared<testsupport::PresentedFrame>();
    s.until(
        [&engine, &into, last] {
          testsupport::PresentedFrame now = testsupport::presentedFrame(engine.getD3DInterface()->getDevice());
          const bool settled = !now.pixels.empty() && worldDifference(now, *last) == 0.0;
          *last = std::move(now);
          if (settled) into = *last;
          return settled;
        },
        "the world " + what + " does not settle");
  };

  struct Case {
    const char* name;
    std::function<void()> changes;  // on the options screen, before OK
  };
  const Case cases[] = {
      {"OK alone", [] {}},
      {"deferred lighting off and on",
       [&s] {
         s.clickOn(L"O_DEFERRED_BUTTON");
         s.clickOn(L"O_DEFERRED_BUTTON");
       }},
      {"the view distance up and down",
       [&s] {
         s.clickOn(L"SichtweiteSlider_BUTTON_RIGHT");
         s.clickOn(L"SichtweiteSlider_BUTTON_LEFT");
       }},
      {"the textures up and down",
       [&s] {
         s.clickOn(L"TexturqualiSlider_BUTTON_RIGHT");
         s.clickOn(L"TexturqualiSlider_BUTTON_LEFT");
       }},
      {"the display mode to 640 x 480 and back",
       [&s, &engine] {
         chooseDisplayMode(s, engine, 640, 480);
         s.clickOn(L"O_OKButton");
         s.menu(L"HAUPTMENU");
         s.clickOn(L"H_OptionenButton");
         s.menu(L"OPTIONSMENU");
         chooseDisplayMode(s, engine, 800, 600);
       }},
  };
  testsupport::PresentedFrame first;
  settledFrame(first, "before the options");
  std::vector<testsupport::PresentedFrame> afterOk(std::size(cases));
  std::vector<bool> deferredOn(std::size(cases), false);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    s.clickOn(L"H_OptionenButton");
    s.menu(L"OPTIONSMENU");
    cases[i].changes();
    s.clickOn(L"O_OKButton");
    settledFrame(afterOk[i], std::string("after ") + cases[i].name);
    s.act([&engine, &deferredOn, i] { deferredOn[i] = engine.getRenderManager()->getDeferredRenderer()->isEnabled(); });
  }
  s.act([&engine] { engine.getPerfTimer().setPauseSlot(kOptionsHeldClockSlot, false); });
  s.clickOn(L"H_BeendenButton");
  s.menu(L"BEENDENMENU");
  s.clickOn(L"E_BeendenButton");
  s.until([] { return false; }, "Ja did not end the program");

  runOptionsGame(s, before);
  EXPECT_GT(first.meanBrightness(kWorldLeft), 0.15) << "the morning's world is lit";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(deferredOn[i]) << "deferred lighting is on again";
    EXPECT_LE(worldDifference(afterOk[i], first), kWorldDifferingShare)
        << "brightness before " << first.meanBrightness(kWorldLeft) << ", after "
        << afterOk[i].meanBrightness(kWorldLeft);
  }
}

TEST(GameOptions, APlayerChangesSettingsOnTheOptionsScreenAndTheyAreKept) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  const fs::path before = prepareOptionsGame(dir.path(), false);
  if (HasFatalFailure()) return;
  // Started with HDR off, as tools/compare_peer.sh starts the lowest look.
  setenv("TOLVO_HDR", "0", 1);

  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  OptionsScript s(engine);
  auto globals = [&engine] { return dynamic_cast<MyGlobals*>(engine.getUserGlobals()); };
  auto checked = [](const wchar_t* name) {
    Trov::GUICheckbox* box = widgetNamed<Trov::GUICheckbox>(name);
    return box != nullptr && box->getCheckboxButton()->isChecked();
  };

  s.menu(L"HAUPTMENU");
  // The screen effects' shaders (glow, grey, pause blur, tiles) are built.
  s.until(
      [] {
        for (const wchar_t* name : {L"PostGlow", L"PostSaturation", L"PostPause", L"PostTiling"}) {
          const Trov::Effect* fx = Trov::EffectManager::getInstance()->getEffect(name);
          if (fx == nullptr || fx->getD3DXEffect() == nullptr) return false;
        }
        return true;
      },
      "a screen effect does not compile");
  s.clickOn(L"H_OptionenButton");
  s.menu(L"OPTIONSMENU");
  // Every slider shows its value; the boxes show the settings.
  s.until([] { return sliderText(L"SoundSlider") == L"75 %" && sliderText(L"MusicSlider") == L"50 %"; },
          "the volume sliders do not show the volumes");
  s.until(
      [] {
        return sliderText(L"SichtweiteSlider") == L"500 m" && sliderText(L"TexturqualiSlider") == L"Stufe 2 von 4";
      },
      "the view distance or texture slider does not show its value");
  s.until([] { return sliderText(L"ShadowSlider") == L"Güte: mittel"; }, "the shadow slider does not name its quality");
  s.until(
      [&] { return checked(L"O_DEFERRED") && !checked(L"O_MBLUR") && checked(L"O_PFEIL1") && !checked(L"O_PFEIL2"); },
      "the check boxes do not show the settings");
  s.until([&] { return !globals()->isHdr() && !checked(L"O_HDR") && Trov::g_hdrMode == 0; },
          "the start with TOLVO_HDR=0 does not have HDR off");
  // The resolution slider spans the display modes and stands on the mode in use.
  s.until(
      [&engine] {
        Trov::GUISlider* slider = widgetNamed<Trov::GUISlider>(L"AufloesungSlider");
        const std::size_t modes = engine.getD3DInterface()->getDisplayModes().size();
        if (slider == nullptr) return false;
        if (modes == 0) return true;
        const int inUse = options::displayModeIndex(engine.getD3DInterface()->getDisplayModes(),
                                                    engine.getD3DInitParams().m_displayMode);
        return slider->getMaximum() == static_cast<float>(modes - 1) && slider->getValue() == static_cast<float>(inUse);
      },
      "the resolution slider does not span the display modes");

  // The sound up by one step: the setting and the label follow.
  s.clickOn(L"SoundSlider_BUTTON_RIGHT");
  s.until([&] { return globals()->getSoundVolume() == 80.0f && sliderText(L"SoundSlider") == L"80 %"; },
          "the sound slider's arrow does not raise the volume");
  // Motion blur on: the effect of the level's chain switches on; off again.
  s.clickOn(L"O_MBLUR_BUTTON");
  s.until(
      [&engine] {
        const Trov::PostEffect* blur = engine.getRenderManager()->getPostEffect(L"MotionBlur");
        return blur != nullptr && blur->isEnabled();
      },
      "the motion-blur box does not switch the effect on");
  s.clickOn(L"O_MBLUR_BUTTON");
  s.until([&engine] { return !engine.getRenderManager()->getPostEffect(L"MotionBlur")->isEnabled(); },
          "the motion-blur box does not switch the effect off");
  // Deferred lighting off: the deferred renderer stops.
  s.clickOn(L"O_DEFERRED_BUTTON");
  s.until([&engine] { return !engine.getRenderManager()->getDeferredRenderer()->isEnabled(); },
          "the deferred box does not switch deferred lighting off");
  // The second arrow mode unchecks the first.
  s.clickOn(L"O_PFEIL2_BUTTON");
  s.until([&] { return checked(L"O_PFEIL2") && !checked(L"O_PFEIL1") && globals()->getArrowMode() == 2; },
          "the second arrow box does not take over");
  // Full screen on a display that cannot have it: OK reports it, and the
  // game stays in its window with the box unchecked again.
  s.act([&engine] { d3d9::refuseFullScreen(engine.getD3DInterface()->getDevice(), true); });
  s.clickOn(L"O_VollbildCB_BUTTON");
  s.until([&] { return checked(L"O_VollbildCB"); }, "the full-screen box does not tick");
  s.clickOn(L"O_OKButton");
  s.menu(L"HAUPTMENU");
  s.until(
      [&] {
        const D3DPRESENT_PARAMETERS* present = engine.getD3DInterface()->getPresentParams();
        return present != nullptr && present->Windowed && !checked(L"O_VollbildCB");
      },
      "a refused full screen is not undone");
  // A window of another size, larger and then smaller: the window, the
  // back buffer, the viewport, the 3D view, the GUI's layout and the
  // pointer's range all follow. The main menu keeps its place at the same
  // share of the screen's height (its middle at 342 of 768), as it was at
  // the start.
  constexpr float kMenuMiddle = 342.0f / 768.0f;
  s.until([] { return std::fabs(middleY(L"Hauptmenu") - 600.0f * kMenuMiddle) < 1.0f; },
          "the main menu does not stand at its place on the first screen");
  for (const auto& [width, height] : {std::pair<UINT, UINT>{1024, 768}, {640, 480}}) {
    s.clickOn(L"H_OptionenButton");
    s.menu(L"OPTIONSMENU");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    chooseDisplayMode(s, engine, width, height);
    s.clickOn(L"O_OKButton");
    s.menu(L"HAUPTMENU");
    const long w = static_cast<long>(width), h = static_cast<long>(height);
    s.until([&engine, w, h] { return screenSizes(engine).window[0] == w && screenSizes(engine).window[1] == h; },
            "the window does not become " + size);
    s.until(
        [&engine, width, height] {
          const ScreenSizes now = screenSizes(engine);
          return now.backBuffer[0] == width && now.backBuffer[1] == height;
        },
        "the back buffer does not become " + size);
    s.until(
        [&engine, width, height] {
          const ScreenSizes now = screenSizes(engine);
          return now.viewport[0] == width && now.viewport[1] == height &&
                 std::fabs(now.aspect - static_cast<float>(width) / static_cast<float>(height)) < 1e-4f;
        },
        "the viewport or the 3D view does not follow to " + size);
    s.until(
        [&engine, width, height] {
          const ScreenSizes now = screenSizes(engine);
          return now.gui[0] == static_cast<float>(width) && now.gui[1] == static_cast<float>(height) &&
                 std::fabs(middleY(L"Hauptmenu") - static_cast<float>(height) * kMenuMiddle) < 1.0f;
        },
        "the menus are not laid out for " + size);
    // Pushed far beyond the corner, the pointer stops at the new one.
    s.act([] { input().moveMouse(5000, 5000); });
    s.until(
        [&engine, width, height] {
          const Trov::MouseState& mouse = engine.getDirectInputInterface()->getMouseState();
          return mouse.x == static_cast<float>(width) && mouse.y == static_cast<float>(height);
        },
        "the pointer does not reach the corner of " + size);
  }
  s.clickOn(L"H_BeendenButton");
  s.menu(L"BEENDENMENU");
  s.clickOn(L"E_BeendenButton");
  s.until([] { return false; }, "Ja did not end the program");

  runOptionsGame(s, before);
  unsetenv("TOLVO_HDR");
  const std::wstring config = readUtf16(dir.path() / "config.cfg");
  EXPECT_NE(config.find(L"SOUNDVOLUME=\"80\""), std::wstring::npos) << "the sound volume is not kept";
  EXPECT_NE(config.find(L"PFEIL=\"2\""), std::wstring::npos) << "the arrow mode is not kept";
  EXPECT_NE(config.find(L"FULLSCREEN=\"0\""), std::wstring::npos) << "a refused full screen is kept as the choice";
  EXPECT_NE(config.find(L"RES_X=\"640\" RES_Y=\"480\""), std::wstring::npos) << "the display mode is not kept";
  EXPECT_NE(config.find(L"SIZE_X=\"640\" SIZE_Y=\"480\""), std::wstring::npos) << "the window size is not kept";
}

}  // namespace
