// The splash and loading screens with the part alone: a LoadingScreens on
// the demo's screens on the null device (no program entry), its scene
// loads the demo's scene list through loaders of the test's GUI, fonts and
// texts, and the clock a manual one. A start shows every stage on the
// splash screen with its text and a growing bar; the bar follows offset +
// factor x progress and the text every report, while a burst of reports
// redraws at most once per interval of the clock; after the first frame the
// loading screen shows; a level start empties the bars, the held screens
// outlive the GUI's release and a missing window shows nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/Font.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIProgressBar.h"
#include "game/app/base/GameIds.h"
#include "game/app/tolvo/LoadingScreenLogic.h"
#include "game/app/tolvo/LoadingScreens.h"
#include "game/rules/GameLog.h"
#include "game/rules/Scene.h"
#include "game/rules/SceneManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/clock.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string loadingNarrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A font system that records every text it draws (not the measuring): which
// screen a presented frame showed.
class LoadingFonts : public Trov::D3DXFontInterface {
 public:
  explicit LoadingFonts(Trov::D3DInterface* d3d) : D3DXFontInterface(d3d) {}
  void renderText(Trov::Font* font, const std::wstring& text, RECT& rect, unsigned format,
                  const Trov::FontStyle& style) override {
    if ((format & DT_CALCRECT) == 0) drawn.push_back(text);
    D3DXFontInterface::renderText(font, text, rect, format, style);
  }
  bool drew(const std::wstring& text) const {
    for (const std::wstring& d : drawn)
      if (d == text) return true;
    return false;
  }
  std::vector<std::wstring> drawn;
};

// The titles of the two screens in the demo.
const std::wstring kSplashTitle = L"TOLVO";
const std::wstring kLoadingTitle = L"Einen Moment bitte";

// One line of the game's log per loading stage.
struct LoadingStageLine {
  int stage;
  std::string text;
  std::string screen;
  int percent;
};

class LoadingPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    // The game's log in the test's folder (made there when it is first
    // used).
    fs::current_path(dir.path());
    gameLog().open(dir.winPath() + L"logs\\Tolvo.log");
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    fontsDrawn = std::make_unique<LoadingFonts>(d3d.get());
    gui().setFontInterface(fontsDrawn.get());
    Trov::XMLNode loadTexts;
    ASSERT_TRUE(loadTexts.load(GameIds::kLoadTextsFile));
    links.gui = &gui();
    links.parts = &parts;
    links.scenes = &scenes;
    links.loaders = loaders();
    part = std::make_unique<LoadingScreens>(links);
    part->loadTexts(loadTexts);
    ASSERT_TRUE(stageTexts.loadFile(GameIds::kLoadTextsFile));
  }
  void TearDown() override {
    part->releaseScreens();
    part.reset();
    guitest::GUITest::TearDown();
    fontsDrawn.reset();
  }

  // The scene stages load the GUI, the fonts and the texts into the test's
  // own; a load that unloads first lets go of the GUI, as a level does.
  SceneLoaders loaders() {
    SceneLoaders l;
    l.load[SCENELOAD_FONTS] = [this](Trov::XMLNode& node) { fontsDrawn->load(node); };
    l.afterStage[SCENELOAD_FONTS] = [this] { fontsDrawn->createAllFonts(); };
    l.load[SCENELOAD_TEXTS] = [this](Trov::XMLNode& node) { texts.load(node); };
    l.load[SCENELOAD_GUI] = [](Trov::XMLNode& node) { gui().load(node); };
    l.unloadAll = [] { gui().releaseAll(); };
    return l;
  }
  // The demo's scene list and its parts.
  void loadDemoScenes() {
    ASSERT_TRUE(scenes.loadFile(GameIds::kScenesFile));
    Trov::XMLNode list;
    ASSERT_TRUE(list.load(GameIds::kScenePartsFile));
    parts.load(list);
    ASSERT_NE(parts.find(GameIds::kCommonPartType, GameIds::kCommonPart), nullptr);
  }
  // The demo's screens alone with their fonts, as their part's stages load
  // them.
  void loadScreens() {
    if (!screenFontsLoaded) {
      screenFontsLoaded = true;
      for (const wchar_t* name : {L"data\\fonts\\fonts.fnt", L"data\\fonts\\rennen.fnt"})
        ASSERT_TRUE(fontsDrawn->loadFile(name)) << loadingNarrow(name);
      fontsDrawn->createAllFonts();
    }
    ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Ladebildschirme.gui"));
  }
  static Trov::GUIProgressBar* barOf(bool splash) {
    Trov::GUIWindow* screens = nullptr;
    const std::vector<Trov::GUIWindow*>& tops = gui().getTopWindows();
    for (auto it = tops.rbegin(); it != tops.rend() && screens == nullptr; ++it)
      screens = (*it)->findChild(GameIds::kLoadingScreens);
    return loadingscreen::findBar(screens, splash);
  }
  UINT presents() const { return d3d9::nullPresentCount(device); }
  std::wstring stageText(int stage) { return loadingscreen::stageText(stage, &stageTexts); }
  std::string gameLogText() {
    Trov::flushPendingLogs();
    gameLog().flushFile();
    return dir.read("logs/Tolvo.log");
  }
  std::vector<LoadingStageLine> stageLines() {
    std::vector<LoadingStageLine> lines;
    std::istringstream in(gameLogText());
    const std::regex shown(R"re(LoadingScreens::onSceneLoadType: stage (\d+) "([^"]*)", (\w+) at (\d+)%)re");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, shown)) lines.push_back({std::stoi(m[1]), m[2], m[3], std::stoi(m[4])});
    }
    return lines;
  }

  testsupport::CwdGuard cwd;
  win32::ManualClock clock{1000 * win32::kTicksPerMillisecond};
  std::unique_ptr<LoadingFonts> fontsDrawn;
  bool screenFontsLoaded = false;
  SceneManager scenes;
  ScenePartManager parts;
  Trov::TextManager stageTexts;
  // The engine objects the screens work with (the part keeps a reference).
  EngineLinks links;
  std::unique_ptr<LoadingScreens> part;
};

// The program's start as the game runs it: the screens' own part, then the
// menu level with the level loader's marks. While it starts, the splash
// screen (never the later loading screen) is drawn for every loading stage
// with the stage's text, and its bar only grows, up to the end of the menu
// level's load.
TEST_F(LoadingPart, TheSplashScreensBarFillsWithTheStagesWhileTheProgramStarts) {
  loadDemoScenes();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(part->showsSplash());
  const UINT before = presents();
  part->load();
  // The screens' own load covers the first fifth of the bar.
  ASSERT_NE(barOf(true), nullptr);
  EXPECT_FLOAT_EQ(barOf(true)->getFraction(), 0.2f);

  SceneObjectLists lists;
  lists.append(parts.find(GameIds::kCommonPartType, GameIds::kCommonPart)->getObjectLists());
  SelectableScenePart* menu = parts.find(GameIds::kMenuLevelPartType, GameIds::kMenuLevelPart);
  ASSERT_NE(menu, nullptr);
  lists.append(menu->getObjectLists());
  Scene level = scenes.buildScene(lists.sceneParts);
  Trov::GUIProgressBar* held = barOf(true);
  part->setProgress(0.1f, true);
  part->follow(level, 0.2f, 0.7f);
  level.load(true, loaders());
  part->setProgress(0.9f, true);
  part->setProgress(0.95f, true);
  part->setProgress(1.0f, true);
  EXPECT_GT(presents(), before);
  EXPECT_TRUE(fontsDrawn->drew(kSplashTitle));
  EXPECT_FALSE(fontsDrawn->drew(kLoadingTitle));
  // The screens held through the level's release of the GUI show the end.
  EXPECT_FLOAT_EQ(held->getFraction(), 1.0f);

  const std::vector<LoadingStageLine> lines = stageLines();
  ASSERT_FALSE(lines.empty()) << "no loading stage was shown on a loading screen";
  std::map<int, int> seen;
  int last = 0;
  for (const LoadingStageLine& l : lines) {
    EXPECT_EQ(l.screen, "L_SplashScreen") << "stage " << l.stage;
    EXPECT_EQ(l.text.empty(), l.stage == 11) << "stage " << l.stage << ": " << l.text;
    EXPECT_GE(l.percent, last) << "the bar ran back at stage " << l.stage;
    last = l.percent;
    ++seen[l.stage];
  }
  for (int stage = 0; stage <= 15; ++stage) EXPECT_GE(seen[stage], 1) << "stage " << stage << " not shown";
  // The menu level's scene fills the bar to 90 percent; its last stage
  // begins near that.
  EXPECT_GE(last, 80);
}

// The bar shows offset + factor x progress (never running back), the label
// the stage's text, at every report, on the splash screen until the game's
// first frame and on the loading screen after it.
TEST_F(LoadingPart, TheBarAndTheTextFollowEveryReportOnTheScreenOfTheMoment) {
  loadScreens();
  if (HasFatalFailure()) return;
  struct Report {
    float offset, factor, progress;
    int stage;
    float shown;
  };
  const Report reports[] = {
      {0.0f, 0.2f, 0.5f, 3, 0.1f},     // the screens' own load
      {0.0f, 0.2f, 1.0f, 15, 0.2f},    // its end
      {0.2f, 0.7f, 0.0f, 0, 0.2f},     // the level's start: not below what shows
      {0.2f, 0.7f, 0.5f, 10, 0.55f},   // the level on its way
      {0.2f, 0.7f, 0.25f, 11, 0.55f},  // a smaller report: the bar stays
      {0.2f, 0.7f, 2.0f, 14, 0.9f},    // held to the whole load
      {0.2f, 0.7f, 1.0f, 15, 0.9f},
  };
  for (bool splash : {true, false}) {
    if (!splash) part->endSplash();
    EXPECT_EQ(part->showsSplash(), splash);
    Trov::GUIProgressBar* shown = barOf(splash);
    Trov::GUIProgressBar* other = barOf(!splash);
    ASSERT_NE(shown, nullptr);
    const float otherBefore = other->getFraction();
    const std::wstring otherText = other->getLabel()->getText();
    for (const Report& r : reports) {
      part->setProgressMapping(r.offset, r.factor);
      part->onSceneLoadProgress(r.progress);
      part->onSceneLoadType(static_cast<SceneLoadType>(r.stage));
      EXPECT_NEAR(shown->getFraction(), r.shown, 1e-6f)
          << "splash " << splash << ": " << r.offset << " + " << r.factor << " x " << r.progress;
      EXPECT_EQ(shown->getLabel()->getText(), stageText(r.stage)) << "stage " << r.stage;
    }
    EXPECT_EQ(shown->getLabel()->getText(), stageText(15));
    EXPECT_FALSE(stageText(15).empty());
    EXPECT_EQ(other->getFraction(), otherBefore) << "the other screen's bar stays";
    EXPECT_EQ(other->getLabel()->getText(), otherText);
    // The level loader's own marks, and a new level start from an empty bar.
    part->setProgress(0.95f, false);
    EXPECT_FLOAT_EQ(shown->getFraction(), 0.95f);
    part->load();
    EXPECT_EQ(shown->getFraction(), 0.0f);
    EXPECT_EQ(shown->getLabel()->getText(), L"");
    // A scene followed reports through the part's slots.
    Scene scene;
    part->follow(scene, 0.2f, 0.7f);
    scene.load(false, SceneLoaders());
    EXPECT_FLOAT_EQ(shown->getFraction(), 0.9f);
    EXPECT_EQ(shown->getLabel()->getText(), stageText(15));
    part->load();
  }
  // Each draw showed the screen of its moment.
  fontsDrawn->drawn.clear();
  part->draw();
  EXPECT_TRUE(fontsDrawn->drew(kLoadingTitle));
  EXPECT_FALSE(fontsDrawn->drew(kSplashTitle));
}

TEST_F(LoadingPart, TheSplashScreenShowsFirstAndTheLoadingScreenAfterTheFirstFrame) {
  loadScreens();
  if (HasFatalFailure()) return;
  const UINT before = presents();
  part->draw();
  EXPECT_EQ(presents(), before + 1);
  EXPECT_TRUE(fontsDrawn->drew(kSplashTitle));
  EXPECT_FALSE(fontsDrawn->drew(kLoadingTitle));
  fontsDrawn->drawn.clear();
  part->endSplash();
  part->draw();
  EXPECT_EQ(presents(), before + 2);
  EXPECT_TRUE(fontsDrawn->drew(kLoadingTitle));
  EXPECT_FALSE(fontsDrawn->drew(kSplashTitle));
  // Neither screen shows in the GUI's own frames.
  for (const wchar_t* screen : {GameIds::kSplashScreen, GameIds::kLoadingScreen})
    EXPECT_FALSE(gui().findWindow(GameIds::kLoadingScreens)->findChild(screen)->getOptions().visible);
}

// A load reports every file and stage: the screen is drawn at the first
// report, then at most once per interval of the clock, while the bar and
// the text take every report. The loader's own marks draw at once.
TEST_F(LoadingPart, ABurstOfReportsRedrawsAtMostOncePerInterval) {
  loadScreens();
  if (HasFatalFailure()) return;
  constexpr LONGLONG kEvery = loadingscreen::kReportRedrawInterval;
  static_assert(kEvery == 100);
  part->setProgressMapping(0.2f, 0.7f);
  Trov::GUIProgressBar* bar = barOf(true);
  ASSERT_NE(bar, nullptr);
  const UINT start = presents();
  // A burst at one moment: the first report draws, the others do not, yet
  // the bar and the text follow each one.
  for (int i = 1; i <= 10; ++i) {
    part->onSceneLoadProgress(static_cast<float>(i) / 20.0f);
    EXPECT_NEAR(bar->getFraction(), 0.2f + 0.7f * static_cast<float>(i) / 20.0f, 1e-6f);
    part->onSceneLoadType(static_cast<SceneLoadType>(i));
    EXPECT_EQ(bar->getLabel()->getText(), stageText(i));
  }
  EXPECT_EQ(presents(), start + 1);
  // Reports until the interval has passed draw nothing.
  clock.advanceMilliseconds(kEvery - 1);
  part->onSceneLoadProgress(0.6f);
  part->onSceneLoadType(SCENELOAD_OBJECTS);
  EXPECT_EQ(presents(), start + 1);
  // The next report after it draws once.
  clock.advanceMilliseconds(1);
  part->onSceneLoadProgress(0.7f);
  part->onSceneLoadProgress(0.8f);
  part->onSceneLoadType(SCENELOAD_GUI);
  EXPECT_EQ(presents(), start + 2);
  EXPECT_NEAR(bar->getFraction(), 0.2f + 0.7f * 0.8f, 1e-6f);
  // A later burst a long way on draws once again.
  clock.advanceMilliseconds(10 * kEvery);
  for (int i = 0; i < 5; ++i) part->onSceneLoadType(SCENELOAD_FINISHED);
  EXPECT_EQ(presents(), start + 3);
  // The level loader's marks draw whenever they are set, and count as the
  // last drawing: a report right after draws nothing.
  part->setProgress(0.95f, true);
  part->setText(L"fertig", true);
  EXPECT_EQ(presents(), start + 5);
  clock.advanceMilliseconds(kEvery / 2);
  part->onSceneLoadProgress(1.0f);
  EXPECT_EQ(presents(), start + 5);
  part->setProgress(1.0f, false);
  EXPECT_EQ(presents(), start + 5);
}

// A level start lets go of the screens of the level being left only after
// its own part's load found the new ones; the held screens outlive the
// level's release of the GUI, a GUI without the screens shows nothing.
TEST_F(LoadingPart, TheHeldScreensOutliveTheGUIsReleaseAndAMissingWindowShowsNothing) {
  loadScreens();
  if (HasFatalFailure()) return;
  part->setProgress(0.5f, false);
  Trov::GUIProgressBar* held = barOf(true);
  ASSERT_NE(held, nullptr);
  // The level's unload: the GUI lets go of every window; the part's stays.
  gui().releaseAll();
  EXPECT_EQ(barOf(true), nullptr);
  part->setProgress(0.6f, true);
  EXPECT_FLOAT_EQ(held->getFraction(), 0.6f);
  // The level's GUI brings the screens again; the next start takes them.
  loadScreens();
  part->load();
  Trov::GUIProgressBar* fresh = barOf(true);
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(fresh, held);
  part->setProgress(0.3f, false);
  EXPECT_FLOAT_EQ(fresh->getFraction(), 0.3f);
  const std::string warnings = gameLogText();
  EXPECT_NE(warnings.find("LoadingScreens::load: no scene part \"COMMON\" of the type \"COMMON\""), std::string::npos)
      << warnings;

  // Without the screens: the start is logged, nothing is drawn.
  gui().releaseAll();
  part->load();
  const UINT before = presents();
  part->setProgress(0.5f, true);
  part->setText(L"nichts", true);
  part->onSceneLoadType(SCENELOAD_GUI);
  part->draw();
  EXPECT_EQ(presents(), before);
  const std::string log = gameLogText();
  EXPECT_NE(log.find("LoadingScreens::load: no window \"LoadingScreens\"; loads show no progress"), std::string::npos)
      << log;
  EXPECT_NE(log.find("LoadingScreens::onSceneLoadType: stage 14, no loading screen"), std::string::npos) << log;
}

}  // namespace
