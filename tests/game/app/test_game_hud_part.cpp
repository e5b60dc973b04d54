// The race display with the part alone: a RaceHud (no program entry) on the
// demo's race display on the null device, with a text table of its own.
// Each tick's values show in the bars and the lap, place, gear, time and
// speed texts; a text that shows the same is not set again; the windows are
// let go of while a level loads, when a level starts and when one of them
// is deleted or renamed, and looked up by name again on the next tick.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIProgressBar.h"
#include "engine/gui/GUIWindow.h"
#include "engine/objects/RennwagenData.h"
#include "game/app/base/GameIds.h"
#include "game/app/race/RaceHud.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace GameIds;

const wchar_t* const kHudTexts =
    L"<TEXTE DEF_LANGUAGE=\"Deutsch\">"
    L"<TEXT NAME=\"RUNDE\" LANG=\"Deutsch\">\"|Runde %d/%d|\"</TEXT>"
    L"<TEXT NAME=\"RUNDE2\" LANG=\"Deutsch\">\"|Runde %d|\"</TEXT>"
    L"<TEXT NAME=\"PLATZ\" LANG=\"Deutsch\">\"|Platz %d/%d|\"</TEXT>"
    L"<TEXT NAME=\"GANG\" LANG=\"Deutsch\">\"|Gang %s|\"</TEXT>"
    L"<TEXT NAME=\"ZEIT\" LANG=\"Deutsch\">\"|%02d:%02d,%02d|\"</TEXT>"
    L"<TEXT NAME=\"BOOST\" LANG=\"Deutsch\">\"|Boost %.1f|\"</TEXT>"
    L"<TEXT NAME=\"SPEED\" LANG=\"Deutsch\">\"|Tempo %.1f|\"</TEXT>"
    L"</TEXTE>";

class HudPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_NO_FATAL_FAILURE(loadDemoScreens({L"data\\GUI\\Common\\Rennanzeige.gui"}));
    Trov::XMLNode table;
    ASSERT_TRUE(table.load(kHudTexts, 1));
    texts.load(table);
    EngineLinks links;
    links.gui = &gui();
    links.texts = &texts;
    hud = std::make_unique<RaceHud>(links);

    race.lap = 0;
    race.rank = 2;
    race.lapTime = 12.5;
    shown.boost = 3.5f;
    shown.boostMax = 10.0f;
    shown.speed = -10.0f;
    shown.race = &race;
    shown.laps = 3;
    shown.cars = 6;
    shown.gear = 2;
  }
  void TearDown() override {
    hud.reset();
    fs::current_path(m_before);
    guitest::GUITest::TearDown();
  }

  static Trov::GUILabel* label(const wchar_t* id) { return dynamic_cast<Trov::GUILabel*>(gui().findWindow(id)); }
  static Trov::GUIProgressBar* bar(const wchar_t* id) {
    return dynamic_cast<Trov::GUIProgressBar*>(gui().findWindow(id));
  }
  // The labels of the display's texts, by what they show.
  static std::map<std::string, Trov::GUILabel*> labels() {
    return {{"lap", label(kHudLapLabel)},
            {"place", label(kHudPlaceLabel)},
            {"gear", label(kHudGearLabel)},
            {"time", label(kHudTimeLabel)},
            {"boost", bar(kHudBoostBar)->getLabel()},
            {"speed", bar(kHudSpeedBar)->getLabel()}};
  }
  // Each label's text stamp: a stamp that moved was set again.
  static std::map<std::string, std::uint64_t> stamps() {
    std::map<std::string, std::uint64_t> s;
    for (const auto& [what, l] : labels()) s[what] = l->getTextStamp();
    return s;
  }
  static std::wstring text(const char* what) { return labels()[what]->getText(); }

  std::unique_ptr<RaceHud> hud;
  Trov::RennwagenData race{nullptr, nullptr, nullptr, nullptr};
  RaceHud::Shown shown;
  fs::path m_before = fs::current_path();
};

// What a tick gives shows in the bars and texts: the lap and place counted
// from 1 (the highest lap reached, at most the race's last), the gear
// (reverse, neutral), the speed at half its size either
// way, the lap's time, the last lap's time blinking after the line, the
// race's time once finished; a race without an end counts laps alone.
TEST_F(HudPart, ShowsWhatTheTickGives) {
  ASSERT_NE(label(kHudLapLabel), nullptr);
  ASSERT_NE(bar(kHudBoostBar), nullptr);
  hud->show(shown, false);
  EXPECT_TRUE(hud->windowsFound());
  EXPECT_EQ(text("lap"), L"Runde 1/3");
  EXPECT_EQ(text("place"), L"Platz 3/6");
  EXPECT_EQ(text("gear"), L"Gang 2");
  EXPECT_EQ(text("time"), L"00:12,50");
  EXPECT_EQ(text("boost"), L"Boost 3.5");
  EXPECT_EQ(text("speed"), L"Tempo 5.0");
  EXPECT_EQ(bar(kHudBoostBar)->getMaxValue(), 10.0f);
  EXPECT_EQ(bar(kHudBoostBar)->getValue(), 3.5f);
  EXPECT_EQ(bar(kHudSpeedBar)->getValue(), 5.0f);

  struct Case {
    const char* what;
    void (*change)(RaceHud::Shown& shown, Trov::RennwagenData& race);
    const char* label;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"reverse", [](RaceHud::Shown& s, Trov::RennwagenData&) { s.gear = -1; }, "gear", L"Gang R"},
      {"neutral", [](RaceHud::Shown& s, Trov::RennwagenData&) { s.gear = 0; }, "gear", L"Gang N"},
      {"forwards", [](RaceHud::Shown& s, Trov::RennwagenData&) { s.speed = 7.0f; }, "speed", L"Tempo 3.5"},
      {"next lap", [](RaceHud::Shown&, Trov::RennwagenData& r) { r.lap = 1; }, "lap", L"Runde 2/3"},
      {"no end", [](RaceHud::Shown& s, Trov::RennwagenData&) { s.laps = 0; }, "lap", L"Runde 2"},
      {"back over the line",
       [](RaceHud::Shown& s, Trov::RennwagenData& r) {
         s.laps = 3;
         r.maxLap = 1;
         r.lap = 0;
       },
       "lap", L"Runde 2/3"},
      {"past the last lap", [](RaceHud::Shown&, Trov::RennwagenData& r) { r.lap = r.maxLap = 3; }, "lap", L"Runde 3/3"},
      {"leading", [](RaceHud::Shown&, Trov::RennwagenData& r) { r.rank = 0; }, "place", L"Platz 1/6"},
      {"the last lap's time after the line",
       [](RaceHud::Shown&, Trov::RennwagenData& r) {
         r.lapTimes = {62.5};
         r.lapTime = 0.05;
       },
       "time", L"01:02,50"},
      {"blinking off", [](RaceHud::Shown&, Trov::RennwagenData& r) { r.lapTime = 0.15; }, "time", L""},
      {"the lap's time again", [](RaceHud::Shown&, Trov::RennwagenData& r) { r.lapTime = 7.25; }, "time", L"00:07,25"},
      {"finished",
       [](RaceHud::Shown&, Trov::RennwagenData& r) {
         r.finished = true;
         r.raceTime = 125.5;
       },
       "time", L"02:05,50"},
  };
  for (const Case& c : cases) {
    c.change(shown, race);
    hud->show(shown, false);
    EXPECT_EQ(text(c.label), c.text) << c.what;
  }

  // Without the car's race only the bars show.
  const std::wstring lap = text("lap");
  shown.race = nullptr;
  shown.boost = 1.0f;
  shown.laps = 3;
  hud->show(shown, false);
  EXPECT_EQ(text("boost"), L"Boost 1.0");
  EXPECT_EQ(text("lap"), lap);
}

// A text that shows what it showed is not set again; a changed value sets
// its own text alone. While a level loads the windows are looked up anew
// each tick and every text is set again.
TEST_F(HudPart, SetsOnlyTheTextsThatChanged) {
  hud->show(shown, false);
  const auto first = stamps();
  hud->show(shown, false);
  EXPECT_EQ(stamps(), first) << "nothing changed";

  race.lap = 1;
  hud->show(shown, false);
  auto now = stamps();
  for (const auto& [what, stamp] : first) EXPECT_EQ(now[what] != stamp, what == "lap") << what;

  const auto before = stamps();
  hud->show(shown, true);
  EXPECT_TRUE(hud->windowsFound());
  now = stamps();
  for (const auto& [what, stamp] : before) EXPECT_NE(now[what], stamp) << what << " while loading";

  // A level starts: the windows are let go of and every text set again.
  const auto started = stamps();
  hud->forgetWindows();
  EXPECT_FALSE(hud->windowsFound());
  hud->show(shown, false);
  now = stamps();
  for (const auto& [what, stamp] : started) EXPECT_NE(now[what], stamp) << what << " after the start";
}

// A display window deleted or renamed is let go of with the others; the
// next tick looks them up by name again and shows on the windows found.
TEST_F(HudPart, ADeletedOrRenamedWindowIsForgottenAndFoundAgain) {
  hud->show(shown, false);
  ASSERT_TRUE(hud->windowsFound());

  // Renamed away, and back: looked up by its name again.
  Trov::GUIWindow* lapWindow = gui().findWindow(kHudLapLabel);
  ASSERT_NE(lapWindow, nullptr);
  lapWindow->setName(L"A_I_Runde_alt");
  EXPECT_FALSE(hud->windowsFound());
  race.lap = 1;
  hud->show(shown, false);
  EXPECT_TRUE(hud->windowsFound());
  EXPECT_TRUE(dynamic_cast<Trov::GUILabel*>(lapWindow)->showsText(L"Runde 1/3")) << "not the lap window by name";
  EXPECT_EQ(text("place"), L"Platz 3/6");
  lapWindow->setName(kHudLapLabel);
  EXPECT_TRUE(hud->windowsFound()) << "a window not found is not watched";
  hud->forgetWindows();
  hud->show(shown, false);
  EXPECT_EQ(text("lap"), L"Runde 2/3");

  // The gear window deleted: the others show on.
  Trov::GUIWindow* gearWindow = gui().findWindow(kHudGearLabel);
  ASSERT_NE(gearWindow, nullptr);
  ASSERT_NE(gearWindow->getParent(), nullptr);
  ASSERT_TRUE(gearWindow->getParent()->removeChild(gearWindow));
  ASSERT_EQ(gui().findWindow(kHudGearLabel), nullptr) << "the gear window is still there";
  EXPECT_FALSE(hud->windowsFound());
  race.rank = 0;
  shown.gear = -1;
  hud->show(shown, false);
  EXPECT_TRUE(hud->windowsFound());
  EXPECT_EQ(text("place"), L"Platz 1/6");
  // Another window deleted: the part watched the new finds only.
  Trov::GUIWindow* timeWindow = gui().findWindow(kHudTimeLabel);
  ASSERT_TRUE(timeWindow->getParent()->removeChild(timeWindow));
  EXPECT_FALSE(hud->windowsFound());
  hud->show(shown, false);
  EXPECT_EQ(text("lap"), L"Runde 2/3");
}

}  // namespace
