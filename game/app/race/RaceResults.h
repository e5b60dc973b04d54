// RaceResults: the end of a race, a part of the game (Tolvo).
//
// One object exists for the game's whole run: the game makes it when it is
// constructed and lets go of it when it is destroyed, after it wrote the
// track statistics one last time (saveStatistics).
//
// The part listens to the race mode of the running race (listenTo): the
// mode's round-ended, round-awaited, mode-ended and car-finished signals
// are its slots. At the end of a round it shows the round's results menu
// with the mode's texts and records the player's best completed lap with
// the run in the track's statistics; at the end of the mode it shows the
// mode's results menu and pays the mode's prize into the active profile.
// A LAN client shows only the race's results as its host decides them: a
// round over as the client sees it shows the results menu saying that the
// host's list is awaited (round-awaited), the host's list ends the round;
// a client whose host went shows its own measure, marked so (whose measure
// the results are, the game's LAN race says: RaceResultsHost::resultsFrom,
// ResultsLogic.h). It owns whether the statistics changed since they were
// last written: they are written when a race was recorded and again at
// exit while a write failed.
//
// What it needs of the game (the race stopping, the picture turning grey,
// the menus and labels, the player's car, the LAN results, the notice) it
// asks of its RaceResultsHost, which it owns (the game's side is
// Tolvo::ResultsSteps in TolvoResults.cpp); which lap counts as a record is
// ResultsLogic.h's.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "game/app/base/EngineLinks.h"
#include "game/app/race/ResultsLogic.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class CarObjekt;
class GUILabel;
class RennwagenData;
}  // namespace Trov

class Rennmodus;

// What the results ask of the game that holds them.
class RaceResultsHost {
 public:
  virtual ~RaceResultsHost() = default;
  // The race has ended: its clock no longer runs.
  virtual void endRace() = 0;
  // The picture turns grey while the results show.
  virtual void fadeToGrey() = 0;
  // Shows the menu as the only one; false when no menu has that name.
  virtual bool switchToMenu(const std::wstring& name) = 0;
  // The label of the window of that id (a label, or a button's label); null
  // otherwise.
  virtual Trov::GUILabel* findLabel(const std::wstring& id) const = 0;
  // This player's car in the running race (null none).
  virtual Trov::CarObjekt* playerCar() const = 0;
  // The host of a LAN game tells every player how each car did (nothing
  // otherwise).
  virtual void sendRaceResults() = 0;
  // The profiles were written (false: the write failed, which is shown).
  virtual void profilesSaved(bool saved) = 0;
  // The frame's notice.
  virtual void showNotice(const std::wstring& text) = 0;
  // The current language's text of the id.
  virtual std::wstring text(const wchar_t* id) const = 0;
  // Whose measure the results shown now are (a LAN client's may be the
  // host's awaited, or its own).
  virtual results::ResultsFrom resultsFrom() const = 0;
};

class RaceResults : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Works with the links' profile, race mode and statistics managers.
  RaceResults(std::unique_ptr<RaceResultsHost> host, const EngineLinks& links);
  RaceResults(std::unique_ptr<RaceResultsHost> host, const EngineLinks&& links) = delete;
  ~RaceResults() override;
  RaceResults(const RaceResults&) = delete;
  RaceResults& operator=(const RaceResults&) = delete;

  // The race mode whose ends the results show from now on (the one before
  // is no longer heard); stopListening hears none.
  void listenTo(Rennmodus& mode);
  void stopListening();

  // ---- Slots of the race mode ------------------------------------------------
  // The round's results: the race stops, the picture turns grey, the round's
  // results menu shows the mode's texts; with the player's car in the race
  // a LAN host sends the results and the lap is recorded.
  void onRoundEnded(Rennmodus& mode);
  // A LAN client's round is over as it sees it: the race stops, the picture
  // turns grey, the round's results menu says that the host's results are
  // awaited (nothing of this machine's own list), and the log a line
  // "RaceResults: the screen says: " with that text (no round results).
  void onRoundAwaited(Rennmodus& mode);
  // The mode's results: as the round's, then the mode's prize for the
  // player's car is added to the active profile's money, which is saved.
  void onModusEnded(Rennmodus& mode);
  void onRoundFinished(Trov::RennwagenData& car);

  // Records the player's race in the active mode's track statistics: its
  // best completed lap as a record of the active profile (none without a
  // completed lap), the time driven and one run; then writes them.
  void recordBestLap();
  // Writes the track statistics when they changed since the last write; a
  // failed write is logged and shown, and tried again with the next call.
  void saveStatistics();

  // Writes the round's results as their screen shows them into the game's
  // log: a line "RaceResults: round results:", then each line of the text
  // after "RaceResults:   ".
  static void logRoundResults(const std::wstring& text);

 private:
  // Switches to the results menu and fills its two labels with the race
  // mode's texts for the round (round) or the whole mode, as the results'
  // measure shows them (ResultsLogic.h); round results are logged, and
  // while the host's are awaited "RaceResults: the screen says: " and the
  // text.
  void showResults(const std::wstring& menu, const wchar_t* resultsLabel, const wchar_t* titleLabel, Rennmodus& mode,
                   bool round);

  std::unique_ptr<RaceResultsHost> m_host;
  const EngineLinks& m_links;
  // The mode whose signals reach the slots (null none).
  Rennmodus* m_mode = nullptr;
  // The track statistics changed since they were last written.
  bool m_statisticsChanged = false;
};
