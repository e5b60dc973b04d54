// The parts of the results screens and the track records that need no
// running game: which time of a race counts as a lap record, how a time
// splits into minutes and seconds, the text of the track choice's records
// panel, how a prize is paid, and what a results screen shows of whose
// measure.
//
// Plain functions; the game class (TolvoResults.cpp) carries them out.
// Main thread only (text tables).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Trov {
class TextManager;
}

class SpeedwayStatistik;

namespace results {

// The records panel shows this many of a track's records, the fastest first.
inline constexpr int kShownRecords = 3;

// The best completed lap of a race: the smallest lap time that is a finite
// number above 0. False (best untouched) when no lap was completed: a race
// left before its first lap sets no record.
bool bestCompletedLap(const std::vector<double>& lapTimes, double& best);

// Whole minutes and the remaining whole seconds of a time in seconds, the
// time truncated to whole seconds (125.9 s: 2 and 5). A time that is no
// finite number or is below 0 counts as 0; one beyond the integer range is
// held there.
void minutesAndSeconds(double seconds, int& minutes, int& remainder);

// The records panel of a track: "STATISTIKEN_ALLG" (runs, minutes, seconds
// of the time driven) and a line break; then for each of the fastest
// kShownRecords records a line break and "RUNDENREKORDE" (minutes, seconds,
// driver) for the first, "RUNDENREKORDE2" (place, minutes, seconds, driver)
// for the others. A text the language lacks leaves its line empty.
std::wstring recordsPanelText(const SpeedwayStatistik& track, Trov::TextManager& texts);

// Whose measure the results a machine shows are.
enum class ResultsFrom {
  // The race's own: this machine's alone or as a LAN host, or the host's
  // list a LAN client took.
  Race,
  // A LAN client whose round is over as it sees it: the host's list has not
  // come yet.
  AwaitingHost,
  // A LAN client whose host went before its list came: what the client
  // measured itself.
  OwnMeasure,
};

// The text of a results screen: the list (the race mode's result text) as
// it stands for the race's own; for a client awaiting the host only
// "WARTE_AUF_ERGEBNIS" (nothing of its own list); for its own measure the
// line "EIGENE_MESSUNG" above the list. The texts come from the lookup (the
// current language's text of an id); one the language lacks (empty) stands
// as its key.
std::wstring resultsScreenText(ResultsFrom from, const std::wstring& list,
                               const std::function<std::wstring(const wchar_t*)>& text);

// The balance after a prize: a prize below 0 pays nothing, and the sum stops
// at the largest balance instead of wrapping around.
int moneyAfterPrize(int money, int prize);

}  // namespace results
