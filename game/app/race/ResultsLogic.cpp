/*
 * Works out the numbers and texts that the results and the records panel show, from the arguments
 * alone and without state of its own. Times pass through minutesAndSeconds before they are
 * formatted.
 */
#include "game/app/race/ResultsLogic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/core/TextManager.h"
#include "game/app/base/GameIds.h"
#include "game/rules/SpeedwayStatistik.h"

namespace results {

// Zero, negative and non-finite times are passed over: 0, 61.2 and 58.9 give 58.9. When no lap
// counts, best keeps the caller's value.
bool bestCompletedLap(const std::vector<double>& lapTimes, double& best) {
  bool found = false;
  for (double lap : lapTimes) {
    if (!std::isfinite(lap) || lap <= 0.0) continue;
    if (!found || lap < best) best = lap;
    found = true;
  }
  return found;
}

void minutesAndSeconds(double seconds, int& minutes, int& remainder) {
  double whole = std::isfinite(seconds) && seconds > 0.0 ? std::floor(seconds) : 0.0;
  // Limited before the cast, since converting a double beyond int's range is undefined. 125.9
  // becomes 125, so 2 minutes and 5 seconds; negative or non-finite input gives 0 and 0.
  if (whole > static_cast<double>(INT_MAX)) whole = static_cast<double>(INT_MAX);
  const int total = static_cast<int>(whole);
  minutes = total / 60;
  remainder = total % 60;
}

std::wstring recordsPanelText(const SpeedwayStatistik& track, Trov::TextManager& texts) {
  int minutes = 0, seconds = 0;
  minutesAndSeconds(track.getTimeDriven(), minutes, seconds);
  std::wstring text =
      Trov::formatText(texts.getText(GameIds::kTrackStatisticsText), 3, track.getRuns(), minutes, seconds) + L"\n";
  // The fastest first, whatever order the list holds since the last save.
  std::vector<const StatistikEintrag*> records = track.getRecords();
  // Sorts a local list of pointers, so the track's own order stays; equal times keep their order.
  std::stable_sort(records.begin(), records.end(),
                   [](const StatistikEintrag* a, const StatistikEintrag* b) { return a->getTime() < b->getTime(); });
  const int shown = std::min(static_cast<int>(records.size()), kShownRecords);
  for (int i = 0; i < shown; ++i) {
    const StatistikEintrag& record = *records[static_cast<std::size_t>(i)];
    minutesAndSeconds(record.getTime(), minutes, seconds);
    text += L"\n";
    // The first record's text takes no place number; the later ones get i + 1, so the second line
    // shows 2. The count passed must match the arguments.
    if (i == 0) {
      text += Trov::formatText(texts.getText(GameIds::kFirstRecordText), 3, minutes, seconds, record.getDriverName());
    } else {
      text += Trov::formatText(texts.getText(GameIds::kRecordText), 4, i + 1, minutes, seconds, record.getDriverName());
    }
  }
  return text;
}

int moneyAfterPrize(int money, int prize) {
  // Added in 64 bits so that a full purse stays at INT_MAX instead of overflowing. 500 with a
  // prize of -200 stays 500.
  const std::int64_t sum = static_cast<std::int64_t>(money) + (prize > 0 ? prize : 0);
  if (sum < 0) return 0;
  if (sum > INT_MAX) return INT_MAX;
  return static_cast<int>(sum);
}

std::wstring resultsScreenText(ResultsFrom from, const std::wstring& list,
                               const std::function<std::wstring(const wchar_t*)>& text) {
  // An id without a text shows as the id itself, so the line is not left blank.
  const auto line = [&text](const wchar_t* id) {
    const std::wstring found = text ? text(id) : std::wstring();
    return (found.empty() ? std::wstring(id) : found) + L"\n";
  };
  switch (from) {
    case ResultsFrom::AwaitingHost:
      return line(GameIds::kAwaitHostResultsText);
    case ResultsFrom::OwnMeasure:
      return line(GameIds::kOwnMeasureText) + list;
    case ResultsFrom::Race:
      break;
  }
  return list;
}

}  // namespace results
