// The results and records without the game: which time of a race is a lap
// record, how times split into minutes and seconds, the track choice's
// records panel, the demo's result texts with their argument order, and the
// prize paid to a profile.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "game/app/race/ResultsLogic.h"
#include "game/rules/Profil.h"
#include "game/rules/SpeedwayStatistik.h"
#include "tests/support/TempDir.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FlowRecords, OnlyACompletedLapIsALapRecord) {
  double best = -1.0;
  EXPECT_FALSE(results::bestCompletedLap({}, best)) << "left before the first lap";
  EXPECT_EQ(best, -1.0);
  EXPECT_FALSE(results::bestCompletedLap({0.0, -3.0, kNaN, kInf}, best)) << "no usable lap time";
  EXPECT_EQ(best, -1.0);
  ASSERT_TRUE(results::bestCompletedLap({61.2, 59.8, 0.0}, best));
  EXPECT_DOUBLE_EQ(best, 59.8);
  ASSERT_TRUE(results::bestCompletedLap({kNaN, 70.5, 64.25, kInf}, best));
  EXPECT_DOUBLE_EQ(best, 64.25);
}

TEST(FlowRecords, TimesSplitIntoWholeMinutesAndSeconds) {
  struct Row {
    double time;
    int minutes, seconds;
  };
  for (const Row& row : {Row{125.9, 2, 5}, Row{59.999, 0, 59}, Row{60.0, 1, 0}, Row{0.0, 0, 0}, Row{-4.0, 0, 0},
                         Row{kNaN, 0, 0}, Row{kInf, 0, 0}, Row{1e300, INT_MAX / 60, INT_MAX % 60}}) {
    int minutes = -1, seconds = -1;
    results::minutesAndSeconds(row.time, minutes, seconds);
    EXPECT_EQ(minutes, row.minutes) << row.time;
    EXPECT_EQ(seconds, row.seconds) << row.time;
  }
}

// The demo's texts of the way to a race, read as the game reads them.
class FlowTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Spielablauf.lng"));
  }
  testsupport::CwdGuard m_cwd;
  Trov::TextManager texts;
};

TEST_F(FlowTexts, TheResultLinesTakeTheirValuesInTheGamesOrder) {
  const std::wstring name = L"J\u00f6rg \"Blitz\"";
  EXPECT_EQ(Trov::formatText(texts.getText(L"ROUNDAUSWERTUNG"), 5, 1, name, 1, 5, 7),
            L"1.  J\u00f6rg \"Blitz\"   1:05,07");
  EXPECT_EQ(Trov::formatText(texts.getText(L"ROUNDAUSWERTUNG_DNF"), 2, 4, name),
            L"4.  J\u00f6rg \"Blitz\"   nicht im Ziel");
  EXPECT_EQ(Trov::formatText(texts.getText(L"MODUSAUSWERTUNG"), 2, 2, name), L"2.  J\u00f6rg \"Blitz\"");
  EXPECT_EQ(Trov::formatText(texts.getText(L"MODUS_INFO"), 2, 6, 2), L"6 Autos, 2 Runden");
  EXPECT_EQ(Trov::formatText(texts.getText(L"MODUS_GEWINN"), 3, 100, 66, 33),
            L"Preisgeld: 100 \u20ac / 66 \u20ac / 33 \u20ac");
  EXPECT_EQ(Trov::formatText(texts.getText(L"GUTHABEN"), 1, 250), L"Guthaben: 250 \u20ac");
  EXPECT_EQ(Trov::formatText(texts.getText(L"PREIS"), 1, 150), L"Preis: 150 \u20ac");
}

TEST_F(FlowTexts, TheRecordsPanelShowsTheThreeFastestUnderTheTrackStatistics) {
  SpeedwayStatistik track;
  track.addRuns(7);
  track.addTimeDriven(725.9);
  // A track without records: the statistics line only.
  EXPECT_EQ(results::recordsPanelText(track, texts), L"7 Rennen, zusammen 12:05 Minuten\n");

  const wchar_t* names[] = {L"Anna", L"Bert", L"Carla", L"Dora", L"Emil"};
  const double times[] = {70.2, 61.9, 125.9, 59.5, 64.0};
  for (int i = 0; i < 5; ++i) {
    auto* profile = new Profil(names[i]);
    EXPECT_TRUE(track.addRecord(StatistikEintrag(profile, times[i])));
    profile->release();
  }
  // Added since the last save, the records still stand in the order they
  // came; the panel shows the fastest first all the same.
  EXPECT_EQ(results::recordsPanelText(track, texts),
            L"7 Rennen, zusammen 12:05 Minuten\n\n1.  0:59  Dora\n2.  1:01  Bert\n3.  1:04  Emil");

  // Without the texts each line stays empty, the line breaks stay.
  Trov::TextManager none;
  EXPECT_EQ(results::recordsPanelText(track, none), L"\n\n\n\n");
}

// A LAN client's results screen: the list only when it is the race's own
// (the host's); awaiting the host only the waiting line; its own measure
// under the line that says so. The demo's texts, and the keys without them.
TEST_F(FlowTexts, AClientsResultsScreenShowsOnlyTheHostsListOrSaysWhoseMeasureItIs) {
  const std::wstring list = L"1.  Anna Server   1:24,23\n2.  Bert   1:30,02\n3.  Carla   nicht im Ziel\n";
  const auto demo = [this](const wchar_t* id) { return texts.getText(id); };
  EXPECT_EQ(results::resultsScreenText(results::ResultsFrom::Race, list, demo), list);
  EXPECT_EQ(results::resultsScreenText(results::ResultsFrom::AwaitingHost, list, demo),
            L"Warte auf das Ergebnis des Spielleiters \u2026\n");
  EXPECT_EQ(results::resultsScreenText(results::ResultsFrom::OwnMeasure, list, demo),
            L"Eigene Messung \u2013 der Spielleiter ist nicht mehr da\n" + list);
  EXPECT_EQ(results::resultsScreenText(results::ResultsFrom::OwnMeasure, std::wstring(), demo),
            L"Eigene Messung \u2013 der Spielleiter ist nicht mehr da\n");
  const auto none = [](const wchar_t*) { return std::wstring(); };
  EXPECT_EQ(results::resultsScreenText(results::ResultsFrom::AwaitingHost, list, none), L"WARTE_AUF_ERGEBNIS\n");
  EXPECT_EQ(results::resultsScreenText(results::ResultsFrom::OwnMeasure, list, none), L"EIGENE_MESSUNG\n" + list);
}

TEST(FlowPrizes, APrizeAddsUpWithoutWrappingAndNeverTakesMoney) {
  EXPECT_EQ(results::moneyAfterPrize(100, 66), 166);
  EXPECT_EQ(results::moneyAfterPrize(100, 0), 100);
  EXPECT_EQ(results::moneyAfterPrize(100, -50), 100);
  EXPECT_EQ(results::moneyAfterPrize(INT_MAX - 1, 300), INT_MAX);
  EXPECT_EQ(results::moneyAfterPrize(-20, 10), 0);
}

TEST(FlowRecords, ATrackKeepsABoundedListOfItsFastestRecords) {
  Trov::LogSilence quiet;
  SpeedwayStatistik track;
  for (int i = 0; i < 120; ++i) track.addRecord(StatistikEintrag(nullptr, 200.0 - i));
  EXPECT_FALSE(track.addRecord(StatistikEintrag(nullptr, kNaN)));
  const std::vector<const StatistikEintrag*> records = track.getRecords();
  EXPECT_EQ(records.size(), SpeedwayStatistik::kMaxRecords);
  Trov::XMLNode saved(L"SPEEDWAY_STATISTIK");
  track.save(saved);
  ASSERT_EQ(saved.getChildCount(L"STATISTIK"), static_cast<int>(SpeedwayStatistik::kMaxRecords));
  EXPECT_EQ(saved.getChild(L"STATISTIK", 0)->getAttribute(L"TIME")->getDouble(), 81.0) << "the fastest first";
}

}  // namespace
