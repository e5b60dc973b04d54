// The frame's race texts and the loading screens, apart from the running
// game: the countdown's text per second, the texts a frame plans in their
// order with fonts, styles and places (statistics, LAN wait, countdowns,
// notice), the pointer rule; the loading stages' text keys and the demo's
// texts for them, the bar's mapping of a load's progress. On the null
// device, with the demo's data and a font system that records what it
// draws: the race display and the frame's texts in their order, the pause
// menu's note (the race held, or going on in a LAN race), the display
// hidden without the HUD, and the loading screens drawn and presented one
// at a time with their bars. One OpenGL case reads the presented splash
// screen back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/D3DXSprite.h"
#include "engine/graphics/Font.h"
#include "engine/graphics/FontStyle.h"
#include "engine/graphics/SpritePair.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUIProgressBar.h"
#include "game/app/base/GameIds.h"
#include "game/app/base/LevelLoader.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/menus/MenuFlowLogic.h"
#include "game/app/tolvo/LoadingScreenLogic.h"
#include "game/app/tolvo/RenderLogic.h"
#include "platform/d3dx9/d3dx9core.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/PresentedFrame.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using raceoverlay::OverlayPlan;
using raceoverlay::OverlayState;
using raceoverlay::OverlayText;

std::string narrowText(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
  return s;
}

// The texts of a made-up language table: "<key>:" followed by its format.
raceoverlay::TextLookup fakeTexts() {
  return [](const wchar_t* key) {
    const std::wstring k = key;
    if (k == GameIds::kTextHurry) return std::wstring(L"Beeil dich! %d");
    if (k == GameIds::kTextFinished) return std::wstring(L"Platz %d, noch %d");
    return k + L":";
  };
}

std::vector<std::wstring> textsOf(const OverlayPlan& plan) {
  std::vector<std::wstring> out;
  for (const OverlayText& t : plan.texts) out.push_back(t.text);
  return out;
}

// ---------------------------------------------------------------- race texts

TEST(RaceTexts, TheCountdownShowsTheRunningSecondAndNothingFromZeroOn) {
  struct Case {
    double countdown;
    const wchar_t* text;
  };
  const Case cases[] = {{3.0, L"3"},
                        {2.5, L"3"},
                        {2.0, L"2"},
                        {1.2, L"2"},
                        {1.0, L"1"},
                        {0.01, L"1"},
                        {0.0, L""},
                        {-0.5, L""},
                        {std::numeric_limits<double>::quiet_NaN(), L""},
                        {std::numeric_limits<double>::infinity(), L""}};
  for (const Case& c : cases) EXPECT_EQ(raceoverlay::countdownText(c.countdown), c.text) << c.countdown;
}

TEST(RaceTexts, AFramePlansItsTextsInOrderWithTheirFontsStylesAndPlaces) {
  OverlayState s;
  s.screenWidth = 800;
  s.screenHeight = 600;
  s.drawStats = true;
  s.hasCamera = true;
  s.frame.renderFps = 50.0;
  s.frame.updateFps = 0.0;  // no rate yet: 0 ms, not a division by zero
  s.frame.eye = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
  s.frame.lookAt = D3DXVECTOR3(4.0f, 5.0f, 6.5f);
  s.frame.fov = 0.8;
  s.frame.timeOfDay = L"12:30:00";
  s.frame.gameTime = 42.25;
  s.hasCarStatistics = true;
  s.car = {-1.0f, 12.5f, 14.0f, 13.25f, 1, 3};
  s.countdown = 1.5;
  s.roundRunning = true;
  s.finishedCars = 1;
  s.finishTimeLeft = 9.2;
  s.notice = L"Kamera: Verfolger";
  s.noticeTimer = 0.5;
  s.noticeDuration = 2.0;

  const OverlayPlan plan = raceoverlay::planOverlay(s, fakeTexts());
  EXPECT_FALSE(plan.clearForWait);
  ASSERT_EQ(plan.texts.size(), 5u);
  EXPECT_EQ(plan.texts[0].text,
            L"Render 50.0fps  20.0ms\nUpdate 0.0fps 0.0ms\nKamera Pos: 1.0 2.0 3.0\nKamera LookAt: 4.0 5.0 6.5\n"
            L"Kamera FOV: 0.8\n\nZeit: 12:30:00\nl\u00e4uft seit: 42.2 sek");
  EXPECT_EQ(plan.texts[1].text,
            L"DistToStreet: -1.0\nLastOnStreetPos: 12.5\nMaxStreetPos: 14.0\nPosOnStreetNow: 13.2\nRunde: 1\n"
            L"RundePos: 3");
  EXPECT_EQ(plan.texts[2].text, L"2");
  EXPECT_EQ(plan.texts[3].text, L"Beeil dich! 10");
  EXPECT_EQ(plan.texts[4].text, L"Kamera: Verfolger");

  struct Expected {
    const wchar_t* font;
    const wchar_t* style;
    RECT rect;
    unsigned format;
  };
  const Expected expected[] = {{L"default", L"default", {0, 0, 800, 600}, 8},
                               {L"default", L"default", {0, 0, 800, 600}, 10},
                               {L"StartCountDown", L"StartCountDownStyle", {0, 0, 800, 600}, 5},
                               {L"FinishCountDown", L"FinishCountDownStyle", {0, 0, 800, 240}, 9},
                               {L"ShowDataFont", L"ShowDataStyle_Off", {0, 100, 800, 160}, 261}};
  for (std::size_t i = 0; i < plan.texts.size(); ++i) {
    const OverlayText& t = plan.texts[i];
    EXPECT_EQ(t.font, expected[i].font) << i;
    EXPECT_EQ(t.style, expected[i].style) << i;
    EXPECT_EQ(t.rect.left, expected[i].rect.left) << i;
    EXPECT_EQ(t.rect.top, expected[i].rect.top) << i;
    EXPECT_EQ(t.rect.right, expected[i].rect.right) << i;
    EXPECT_EQ(t.rect.bottom, expected[i].rect.bottom) << i;
    EXPECT_EQ(t.format, expected[i].format) << i;
  }
  // The notice fades from "On" to "Off" over its lifetime.
  EXPECT_EQ(plan.texts[4].fadeStyle, L"ShowDataStyle_On");
  EXPECT_FLOAT_EQ(plan.texts[4].fade, 0.25f);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(plan.texts[i].fadeStyle.empty()) << i;

  // The player in the finish list: place (1-based) and the seconds left.
  s.playerFinishPosition = 1;
  EXPECT_EQ(raceoverlay::planOverlay(s, fakeTexts()).texts[3].text, L"Platz 2, noch 10");

  // Statistics need the setting, the HUD and a camera; the car's only its
  // race data. No finish text before the first finisher, after the round or
  // without time left; no countdown in the menu level.
  for (int variant = 0; variant < 6; ++variant) {
    OverlayState v = s;
    v.noticeTimer = 0.0;
    std::vector<std::wstring> want;
    switch (variant) {
      case 0:
        v.drawStats = false;
        want = {L"2", L"Platz 2, noch 10"};
        break;
      case 1:
        v.hudVisible = false;
        want = {L"2", L"Platz 2, noch 10"};
        break;
      case 2:
        v.hasCamera = false;
        v.finishedCars = 0;
        want = {L"2"};
        break;
      case 3:
        v.hasCarStatistics = false;
        v.roundRunning = false;
        want = {plan.texts[0].text, L"2"};
        break;
      case 4:
        v.drawStats = false;
        v.finishTimeLeft = -1.0;  // no limit
        v.menuLevel = true;
        want = {};
        break;
      default:
        v.drawStats = false;
        v.countdown = 0.0;
        v.finishTimeLeft = 0.0;
        want = {};
        break;
    }
    EXPECT_EQ(textsOf(raceoverlay::planOverlay(v, fakeTexts())), want) << variant;
  }
}

TEST(RaceTexts, WhilePausedNoWaitCountdownOrFinishTextShowsButTheNoticeDoes) {
  OverlayState s;
  s.screenWidth = 640;
  s.screenHeight = 480;
  s.paused = true;
  s.countdown = 2.0;
  s.roundRunning = true;
  s.finishedCars = 2;
  s.finishTimeLeft = 5.0;
  s.loading = true;
  s.multiplayer = true;
  s.loadStatus = 3;
  s.notice = L"Pause";
  s.noticeTimer = 2.0;
  s.noticeDuration = 2.0;
  const OverlayPlan plan = raceoverlay::planOverlay(s, fakeTexts());
  EXPECT_FALSE(plan.clearForWait);
  EXPECT_EQ(textsOf(plan), std::vector<std::wstring>{L"Pause"});
  EXPECT_FLOAT_EQ(plan.texts[0].fade, 1.0f);
  // A notice whose duration is not above 0 shows in its "On" style.
  EXPECT_FLOAT_EQ(raceoverlay::noticeFade(1.0, 0.0), 1.0f);
  EXPECT_FLOAT_EQ(raceoverlay::noticeFade(3.0, 2.0), 1.0f);
  EXPECT_FLOAT_EQ(raceoverlay::noticeFade(-1.0, 2.0), 0.0f);
}

TEST(RaceTexts, TheLanWaitWipesTheFrameAndListsTheClientsStillAwaited) {
  const std::vector<lan::WaitingClient> clients = {
      {L"Anna", true, true}, {L"Bert", false, false}, {L"Cem", true, false}};
  EXPECT_EQ(lan::waitingClients(clients, 0), std::vector<std::wstring>{L"Bert"});
  EXPECT_EQ(lan::waitingClients(clients, 3), std::vector<std::wstring>{L"Bert"});
  EXPECT_EQ(lan::waitingClients(clients, 4), (std::vector<std::wstring>{L"Bert", L"Cem"}));

  OverlayState s;
  s.screenWidth = 640;
  s.screenHeight = 480;
  s.loading = true;
  s.multiplayer = true;
  s.host = true;
  s.loadStatus = 4;
  s.waitingClients = lan::waitingClients(clients, 4);
  s.countdown = 3.0;
  s.roundRunning = true;
  s.finishedCars = 1;
  s.finishTimeLeft = 4.0;
  OverlayPlan plan = raceoverlay::planOverlay(s, fakeTexts());
  EXPECT_TRUE(plan.clearForWait);
  ASSERT_EQ(textsOf(plan), std::vector<std::wstring>{L"WAIT_CLIENTS:\nBert\nCem"});
  EXPECT_EQ(plan.texts[0].font, L"WaitForFont");
  EXPECT_EQ(plan.texts[0].style, L"WaitForFontStyle");
  EXPECT_EQ(plan.texts[0].format, 5u);

  s.host = false;
  EXPECT_EQ(textsOf(raceoverlay::planOverlay(s, fakeTexts())), std::vector<std::wstring>{L"WAIT_SERVER:"});
  // Loaded and running, or alone: no wait.
  s.loadStatus = LOAD_RUNNING;
  s.loading = false;
  s.countdown = 0.0;
  s.roundRunning = false;
  EXPECT_FALSE(raceoverlay::planOverlay(s, fakeTexts()).clearForWait);
  EXPECT_TRUE(raceoverlay::planOverlay(s, fakeTexts()).texts.empty());

  // A client in the menu level waits for the host's start in its own menu,
  // without a wiped frame.
  s.menuLevel = true;
  s.gameState = menuflow::GameState::RaceStart;
  s.clientWaitMenuActive = true;
  plan = raceoverlay::planOverlay(s, fakeTexts());
  EXPECT_FALSE(plan.clearForWait);
  EXPECT_EQ(textsOf(plan), std::vector<std::wstring>{L"WAIT_SERVER:"});
  for (int variant = 0; variant < 3; ++variant) {
    OverlayState v = s;
    if (variant == 0) v.clientWaitMenuActive = false;
    if (variant == 1) v.gameState = menuflow::GameState::TrackChoice;
    if (variant == 2) v.host = true;
    EXPECT_TRUE(raceoverlay::planOverlay(v, fakeTexts()).texts.empty()) << variant;
  }
}

TEST(RaceTexts, ThePointerHidesOnlyBehindTheInRaceDisplayOfAGameAlone) {
  // ingame menu active, LAN game, debug switch -> drawn
  const bool cases[][4] = {{false, false, false, true},
                           {true, false, false, false},
                           {true, true, false, true},
                           {true, false, true, true},
                           {false, true, true, true}};
  for (const auto& c : cases) EXPECT_EQ(raceoverlay::drawsMousePointer(c[0], c[1], c[2]), c[3]) << c[0] << c[1] << c[2];
}

// ------------------------------------------------------------- loading screens

TEST(LoadingScreens, EachStageHasItsTextAndTheBarFollowsTheLoadsProgress) {
  const wchar_t* keys[] = {L"SLT_PRE",    L"SLT_SOUND",       L"SLT_SPLINE", L"SLT_TEXTUR",
                           L"SLT_FONT",   L"SLT_TEXT",        L"SLT_FX",     L"SLT_MESH",
                           L"SLT_PHYSX",  L"SLT_COLL_SOUNDS", L"SLT_OBJEKT", nullptr,
                           L"SLT_CAMERA", L"SLT_RENDERPASS",  L"SLT_GUI",    L"SLT_POST"};
  for (int stage = 0; stage < 16; ++stage) {
    const wchar_t* key = loadingscreen::stageTextKey(stage);
    if (keys[stage] == nullptr) {
      EXPECT_EQ(key, nullptr) << stage;
    } else {
      ASSERT_NE(key, nullptr) << stage;
      EXPECT_EQ(std::wstring(key), keys[stage]) << stage;
    }
  }
  EXPECT_EQ(loadingscreen::stageTextKey(-1), nullptr);
  EXPECT_EQ(loadingscreen::stageTextKey(16), nullptr);

  // The demo's table has a text for every stage but the particles'.
  Trov::XMLNode file;
  ASSERT_TRUE(file.load((fs::path(TOLVO_SOURCE_DIR) / "data/data/Texte/Common/LoadTexte.lng").wstring()));
  Trov::TextManager texts;
  texts.load(file);
  EXPECT_EQ(texts.getCurrentLanguageName(), L"Deutsch");
  for (int stage = -1; stage <= 16; ++stage) {
    const std::wstring text = loadingscreen::stageText(stage, &texts);
    EXPECT_EQ(text.empty(), stage < 0 || stage == 11 || stage > 15) << stage << " " << narrowText(text);
    EXPECT_TRUE(loadingscreen::stageText(stage, nullptr).empty());
  }
  EXPECT_EQ(texts.getCurrentLanguage()->getTextCount(), 15u) << "one text per stage, no others";

  // The screens' own load fills the first fifth, a level's scene 0.2 to 0.9.
  struct Case {
    float offset, factor, progress, fraction;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{0.0f, 0.2f, 0.5f, 0.1f},  {0.0f, 0.2f, 1.0f, 0.2f}, {0.2f, 0.7f, 0.0f, 0.2f},
                        {0.2f, 0.7f, 0.5f, 0.55f}, {0.2f, 0.7f, 1.0f, 0.9f}, {0.2f, 0.7f, 1.5f, 0.9f},
                        {0.2f, 0.7f, -0.5f, 0.2f}, {0.2f, 0.7f, nan, 0.2f},  {0.9f, 0.7f, 1.0f, 1.0f},
                        {nan, 0.7f, 0.5f, 0.0f}};
  for (const Case& c : cases)
    EXPECT_NEAR(loadingscreen::barFraction(c.offset, c.factor, c.progress), c.fraction, 1e-6f)
        << c.offset << " " << c.factor << " " << c.progress;

  // During a load the bar never runs back: the level loader's first mark
  // (0.1) comes after the screens' own load showed 0.2.
  struct Grow {
    float shown, asked, result;
  };
  const Grow grows[] = {{0.2f, 0.1f, 0.2f}, {0.2f, 0.55f, 0.55f}, {0.9f, 0.95f, 0.95f}, {0.5f, 2.0f, 1.0f},
                        {0.5f, nan, 0.5f},  {nan, 0.3f, 0.3f},    {0.0f, -1.0f, 0.0f}};
  for (const Grow& g : grows)
    EXPECT_FLOAT_EQ(loadingscreen::grownFraction(g.shown, g.asked), g.result) << g.shown << " " << g.asked;
}

TEST(LoadingScreens, TheLoadsReportsRedrawAtMostEveryIntervalAcrossTheClocksWrap) {
  // A load reports each file and stage; a drawn frame costs tens of
  // milliseconds, so reports within the interval of the last frame only
  // move the bar and the text.
  constexpr std::uint32_t kEvery = loadingscreen::kReportRedrawInterval;
  struct Report {
    std::uint32_t now, drawnAt;
    bool drawnBefore, redraws;
  };
  const Report reports[] = {
      {5, 0, false, true},                                 // nothing drawn yet
      {1000, 1000, true, false},                           // just drawn
      {1000 + kEvery - 1, 1000, true, false},              // within the interval
      {1000 + kEvery, 1000, true, true},                   // the interval is over
      {kEvery / 2, 0xFFFFFFFFu - kEvery / 2, true, true},  // the clock wrapped a whole interval ago
      {10, 0xFFFFFFF0u, true, false},                      // the clock wrapped 26 ms ago
  };
  for (const Report& r : reports)
    EXPECT_EQ(loadingscreen::reportRedraws(r.now, r.drawnAt, r.drawnBefore), r.redraws)
        << r.now << " " << r.drawnAt << " " << r.drawnBefore;
}

// ------------------------------------------------------- on the null device

// A font system that records every text it draws (not the measuring).
class RecordingFonts : public Trov::D3DXFontInterface {
 public:
  explicit RecordingFonts(Trov::D3DInterface* d3d) : D3DXFontInterface(d3d) {}
  struct Drawn {
    std::wstring font;
    std::wstring text;
    RECT rect;
    unsigned format;
    D3DCOLOR colour;
  };
  void renderText(Trov::Font* font, const std::wstring& text, RECT& rect, unsigned format,
                  const Trov::FontStyle& style) override {
    if ((format & DT_CALCRECT) == 0)
      drawn.push_back({font->getName(), text, rect, format, Trov::FontStyle::toD3DColor(style.m_textColour)});
    D3DXFontInterface::renderText(font, text, rect, format, style);
  }
  std::vector<std::wstring> texts() const {
    std::vector<std::wstring> out;
    for (const Drawn& d : drawn) out.push_back(d.text);
    return out;
  }
  std::vector<Drawn> drawn;
};

// The GUI on the null device (800 x 600) in the demo's data folder, with
// the demo's fonts in a recording font system.
class RenderScreens : public guitest::GUITest {
 protected:
  void SetUp() override {
    GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    recorder = std::make_unique<RecordingFonts>(d3d.get());
    gui().setFontInterface(recorder.get());
    for (const wchar_t* name : {L"data\\fonts\\fonts.fnt", L"data\\fonts\\rennen.fnt"})
      ASSERT_TRUE(recorder->loadFile(name)) << narrowText(name);
    recorder->createAllFonts();
  }
  void TearDown() override {
    Trov::GUIMenuManager::getInstance()->clear();
    GUITest::TearDown();
    recorder.reset();
  }
  void loadDemoGUI(const wchar_t* name) {
    ASSERT_TRUE(gui().loadFile(std::wstring(L"data\\GUI\\Common\\") + name)) << narrowText(name);
  }

  testsupport::CwdGuard cwd;
  std::unique_ptr<RecordingFonts> recorder;
};

TEST_F(RenderScreens, TheLoadingScreensPresentOneScreenAtATimeWithItsBar) {
  loadDemoGUI(L"Ladebildschirme.gui");
  Trov::GUIWindow* screens = gui().findWindow(GameIds::kLoadingScreens);
  ASSERT_NE(screens, nullptr);
  for (bool splash : {true, false}) {
    Trov::GUIWindow* screen = screens->findChild(loadingscreen::screenName(splash));
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->getOptions().visible) << "hidden in the GUI's own frames";
    Trov::GUIProgressBar* bar = loadingscreen::findBar(screens, splash);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isAncestor(screen));
    EXPECT_EQ(bar->getLabel()->getText(), L"");
  }
  EXPECT_EQ(loadingscreen::findBar(nullptr, true), nullptr);
  // The GUI's own frame draws nothing of them.
  EXPECT_TRUE(drawFrame().empty());
  EXPECT_TRUE(reports().empty()) << reports();

  // The splash screen at a tenth, with a stage text: one presented frame
  // with the title, the text on the bar and the bar's part at a tenth.
  Trov::GUIProgressBar* splashBar = loadingscreen::findBar(screens, true);
  splashBar->setValueRelative(loadingscreen::barFraction(0.0f, 0.2f, 0.5f));
  splashBar->getLabel()->setText(L"Texturen werden geladen ...");
  d3d9::clearNullDrawLog(device);
  const UINT presents = d3d9::nullPresentCount(device);
  ASSERT_TRUE(loadingscreen::present(screens, true, gui()));
  EXPECT_EQ(d3d9::nullPresentCount(device), presents + 1);
  EXPECT_FALSE(d3d->getSprites()->getD3DXSprite().isBegun());
  EXPECT_EQ(recorder->texts(), (std::vector<std::wstring>{L"TOLVO", L"Rennen mit ferngesteuerten Modellautos",
                                                          L"Texturen werden geladen ..."}));
  const Trov::GUIRect barRect = splashBar->getRect();
  const Trov::GUIRect part = splashBar->getProgressPart()->getRect();
  EXPECT_NEAR(part.width(), barRect.width() * 0.1f, 0.5f);
  bool partDrawn = false;
  for (const guitest::Quad& q : guitest::drawnQuads(device))
    partDrawn = partDrawn || (std::fabs(q.left - part.left) < 1.0f && std::fabs(q.right - part.right) < 1.0f &&
                              std::fabs(q.top - part.top) < 1.0f);
  EXPECT_TRUE(partDrawn) << "the bar's filled part";
  EXPECT_FALSE(screens->findChild(GameIds::kSplashScreen)->getOptions().visible);

  // A new level start empties both bars and their texts.
  loadingscreen::findBar(screens, false)->setValueRelative(1.0f);
  loadingscreen::resetBars(screens);
  for (bool splash : {true, false}) {
    EXPECT_EQ(loadingscreen::findBar(screens, splash)->getFraction(), 0.0f);
    EXPECT_EQ(loadingscreen::findBar(screens, splash)->getLabel()->getText(), L"");
  }
  loadingscreen::resetBars(nullptr);

  // A later load shows the loading screen and its own bar.
  recorder->drawn.clear();
  ASSERT_TRUE(loadingscreen::present(screens, false, gui()));
  EXPECT_EQ(d3d9::nullPresentCount(device), presents + 2);
  EXPECT_EQ(recorder->texts(), (std::vector<std::wstring>{L"Einen Moment bitte", L""}));

  // Nothing to draw: no window, or no screen in it.
  auto* lone = new Trov::GUIWindow(std::wstring(L"LoadingScreens"));
  EXPECT_FALSE(loadingscreen::present(nullptr, true, gui()));
  EXPECT_FALSE(loadingscreen::present(lone, true, gui()));
  lone->release();
  EXPECT_EQ(d3d9::nullPresentCount(device), presents + 2);
}

TEST_F(RenderScreens, TheRaceDisplayAndTheFrameTextsDrawInOrderAndTheDisplayHidesWithoutTheHud) {
  // The race's texts before its screens, as the game loads them.
  ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Rennanzeige.lng"));
  loadDemoGUI(L"Vorlagen.gui");
  loadDemoGUI(L"Rennanzeige.gui");
  Trov::GUIMenuManager& menus = *Trov::GUIMenuManager::getInstance();
  ASSERT_TRUE(menus.loadFile(L"data\\GUI\\Common\\Rennmenus.mnu"));
  menus.resolveLinks();
  Trov::GUIMenu* ingame = menus.getActiveMenu();
  ASSERT_NE(ingame, nullptr);
  EXPECT_EQ(ingame->getName(), GameIds::kIngameMenu);
  Trov::GUIMenu* pause = menus.findMenu(GameIds::kPauseMenu);
  ASSERT_NE(pause, nullptr);
  ASSERT_EQ(pause->getWindows().size(), 1u);
  EXPECT_NE(pause->getWindows()[0]->findChild(GameIds::kPauseLeaveRaceButton), nullptr);
  // The pause menu's note: the race is held, in a LAN race it goes on.
  auto* note = dynamic_cast<Trov::GUILabel*>(pause->getWindows()[0]->findChild(GameIds::kPauseNoteLabel));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->getText(), L"Das Rennen ist angehalten.");
  for (const auto& [lan, text] :
       {std::pair{true, L"Das Rennen l\u00e4uft weiter."}, std::pair{false, L"Das Rennen ist angehalten."}}) {
    note->setTextId(menuflow::menuChangeFor(GameIds::kPauseMenu, lan).pauseNote);
    EXPECT_EQ(note->getText(), text) << (lan ? "a LAN race" : "a race alone");
  }
  for (int i = 0; i < 4; ++i) {
    gui().update(0.5);
    menus.update(0.5);
  }
  EXPECT_TRUE(ingame->isActive());
  EXPECT_TRUE(reports().empty()) << reports();

  // The tick's texts in the display's labels and bars.
  const std::pair<const wchar_t*, const wchar_t*> labels[] = {{GameIds::kHudLapLabel, L"Runde 1/2"},
                                                              {GameIds::kHudPlaceLabel, L"Platz 3/6"},
                                                              {GameIds::kHudTimeLabel, L"00:12,34"},
                                                              {GameIds::kHudGearLabel, L"Gang 2"}};
  for (const auto& [id, text] : labels) {
    auto* label = dynamic_cast<Trov::GUILabel*>(gui().findWindow(id));
    ASSERT_NE(label, nullptr) << narrowText(id);
    label->setText(text);
  }
  for (const auto& [id, text] :
       {std::pair{GameIds::kHudSpeedBar, L"Tempo 2.5"}, std::pair{GameIds::kHudBoostBar, L"Boost"}}) {
    auto* bar = dynamic_cast<Trov::GUIProgressBar*>(gui().findWindow(id));
    ASSERT_NE(bar, nullptr) << narrowText(id);
    bar->getLabel()->setText(text);
  }
  Trov::GUIWindow* map = gui().findWindow(GameIds::kHudMap);
  ASSERT_NE(map, nullptr);
  EXPECT_NE(map->findChild(GameIds::kHudMapView), nullptr);
  // The game starts with the map on: its panel shows with the display.
  EXPECT_TRUE(map->getOptions().visible) << "the map's panel does not show";

  // A frame as the game draws it: the GUI, then the race texts in one
  // sprite batch.
  OverlayState s;
  s.screenWidth = 800;
  s.screenHeight = 600;
  s.countdown = 2.4;
  s.notice = L"Kamera: Verfolger";
  s.noticeTimer = 1.0;
  s.noticeDuration = 2.0;
  const OverlayPlan plan = raceoverlay::planOverlay(s, fakeTexts());
  auto drawGameFrame = [&] {
    recorder->drawn.clear();
    device->BeginScene();
    gui().draw();
    Trov::D3DXSprite& sprite = d3d->getSprites()->getD3DXSprite();
    sprite.begin(16);
    const int drawn = raceoverlay::drawTexts(plan.texts, *recorder);
    sprite.end();
    device->EndScene();
    return drawn;
  };
  EXPECT_EQ(drawGameFrame(), 2);
  EXPECT_EQ(recorder->texts(), (std::vector<std::wstring>{L"Runde 1/2", L"Platz 3/6", L"00:12,34", L"Gang 2",
                                                          L"Tempo 2.5", L"Boost", L"3", L"Kamera: Verfolger"}));
  ASSERT_EQ(recorder->drawn.size(), 8u);
  EXPECT_EQ(recorder->drawn[6].font, L"StartCountDown");
  EXPECT_EQ(recorder->drawn[6].format, 5u);
  // Half of the notice's time is left: its text is half way from the "Off"
  // style (transparent) to the "On" style.
  EXPECT_EQ(recorder->drawn[7].font, L"ShowDataFont");
  const D3DCOLOR notice = recorder->drawn[7].colour;
  EXPECT_NEAR(static_cast<int>(notice >> 24), 128, 1);
  EXPECT_EQ(notice & 0x00FFFFFFu, 0x00FFF0C0u);

  // A text whose font or styles are missing is left out.
  std::vector<OverlayText> broken = plan.texts;
  broken[0].font = L"KeineSchrift";
  broken[1].style = L"KeinStil";
  broken[1].fadeStyle = L"AuchKeiner";
  recorder->drawn.clear();
  EXPECT_EQ(raceoverlay::drawTexts(broken, *recorder), 0);

  // The HUD switched off: the display hides and stays the wanted menu, so
  // the race still takes the player's input.
  EXPECT_FALSE(raceoverlay::hideIngameMenuWithoutHud(true, menus));
  EXPECT_TRUE(raceoverlay::hideIngameMenuWithoutHud(false, menus));
  for (int i = 0; i < 4; ++i) {
    gui().update(0.5);
    menus.update(0.5);
  }
  EXPECT_FALSE(ingame->getWindows()[0]->getOptions().visible);
  EXPECT_TRUE(ingame->isWantedActive());
  EXPECT_TRUE(ingame->isActive());
  EXPECT_EQ(drawGameFrame(), 2);
  EXPECT_EQ(recorder->texts(), (std::vector<std::wstring>{L"3", L"Kamera: Verfolger"}));
  // Another active menu is left alone.
  pause->show(1.0, true);
  EXPECT_FALSE(raceoverlay::hideIngameMenuWithoutHud(false, menus));
}

// ------------------------------------------------------------------ OpenGL

TEST(RenderScreensOpenGL, TheSplashScreensBarIsPresentedOnOpenGL) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::CwdGuard cwd;
  fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
  win32::takeMessageBoxes();
  Trov::Window window;
  Trov::D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{640, 480, 60, D3DFMT_X8R8G8B8};
  devicetest::TestD3D d3d([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  ASSERT_TRUE(d3d.init(params));
  IDirect3DDevice9* device = d3d.getDevice();
  ASSERT_NE(device, nullptr);
  Trov::BaseTexture::setDeviceInterface(&d3d);
  Trov::GUISystem& gui = *Trov::GUISystem::getInstance();
  gui.setD3DInterface(&d3d);
  auto fonts = std::make_unique<RecordingFonts>(&d3d);
  gui.setFontInterface(fonts.get());
  ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\fonts.fnt"));
  ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\rennen.fnt"));
  fonts->createAllFonts();
  ASSERT_TRUE(gui.loadFile(L"data\\GUI\\Common\\Ladebildschirme.gui"));
  Trov::GUIWindow* screens = gui.findWindow(GameIds::kLoadingScreens);
  ASSERT_NE(screens, nullptr);
  Trov::GUIProgressBar* bar = loadingscreen::findBar(screens, true);
  ASSERT_NE(bar, nullptr);
  bar->setValueRelative(0.5f);
  bar->getLabel()->setText(L"Modelle werden geladen ...");
  ASSERT_TRUE(loadingscreen::present(screens, true, gui));

  // The presented frame, read back from the back buffer.
  const testsupport::PresentedFrame frame = testsupport::presentedFrame(device);
  ASSERT_EQ(frame.pixels.size(), 640u * 480u);
  auto at = [&](float x, float y) {
    return frame.at(static_cast<UINT>(std::lround(x)), static_cast<UINT>(std::lround(y)));
  };
  auto red = [](D3DCOLOR c) { return static_cast<int>((c >> 16) & 0xFF); };
  auto blue = [](D3DCOLOR c) { return static_cast<int>(c & 0xFF); };
  const Trov::GUIRect r = bar->getRect();
  const float y = (r.top + r.bottom) * 0.5f - 8.0f;  // above the label's text
  const D3DCOLOR filled = at(r.left + r.width() * 0.1f, y);
  const D3DCOLOR empty = at(r.left + r.width() * 0.9f, y);
  EXPECT_GT(red(filled), 160) << std::hex << filled;  // the orange fill
  EXPECT_LT(blue(filled), 120) << std::hex << filled;
  EXPECT_LT(red(empty), 100) << std::hex << empty;  // the dark empty part
  EXPECT_GT(blue(empty), red(empty)) << std::hex << empty;
  // The screen behind the board is the dark blue backdrop, not the grey
  // the frame was cleared to.
  const D3DCOLOR backdrop = at(8.0f, 8.0f);
  EXPECT_NE(backdrop, 0xFF808080u);
  EXPECT_GT(blue(backdrop), red(backdrop)) << std::hex << backdrop;

  gui.releaseAll();
  gui.setFontInterface(nullptr);
  gui.setD3DInterface(nullptr);
  fonts.reset();
  d3d.getTextureManager()->releaseAll();
  Trov::BaseTexture::setDeviceInterface(nullptr);
}

}  // namespace
