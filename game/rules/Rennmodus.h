// Race modes: the rules of one kind of race and the state of the race being
// driven.
//
// - Rennmodus ("NORMAL"): free driving; no finish rule, a round ends only
//   through the game.
// - Einzelrennen ("EINZELRENNEN"): one race of RUNDEN_ANZAHL laps on the
//   track the player chose.
// - Meisterschaft ("MEISTERSCHAFT"): one round of RUNDEN_ANZAHL laps per
//   track of its list ("SPEEDWAYS", else every SPEEDWAY part); the
//   standings sum up the rounds and the prizes follow them.
//
// A "RENNMODUS" node of "data\rennmodi.rm" holds NAME, TYPE, ANZAHL_WAGEN
// (computer cars, 6; kept within 0..kMaxCars), MULTIPLAYER (0/1),
// END_ROUND_AFTER (seconds from the first finisher to the close of the
// round, 20; -1 never closes by time), PRICE ("100 66 33", the prizes for
// places 1 to 3), ROUND_END_TEXT_ID, MODUS_END_TEXT_ID, any number of
// KI_DATA_PROP children (NR, PROP: weighted numbers of the computer drivers'
// driving data "KI_<n>"), RUNDEN_ANZAHL (laps, 1; 0 is taken as 1) and, for
// a championship, SPEEDWAYS (unnamed values: track part names). The shares
// of KI_DATA_PROP are made cumulative; a negative or non-finite PROP counts
// 0, and when they sum to 0 every share counts the same.
//
// States (mode, round), each 0 running, 1 ended (round only), 2 idle:
//   (idle, idle)       startModus          -> (running, idle)
//   (running, idle)    startRound          -> (running, running)
//   (running, running) last car finished, or END_ROUND_AFTER seconds after
//                      the first finisher  -> (running, ended)
//   (running, running) the same, for a round closed by the host: the
//                      round-awaited signal (once), the round runs on
//   (running, running) takeRoundResults or closeRoundHere -> (running, ended)
//   any                nextRound of a championship with tracks left
//                                          -> (running, idle)
//   any                nextRound otherwise, endModus -> (idle, idle)
//   any                reset               -> (idle, idle), no signal
// Lap reports count only while a round is running, and not for a car that
// dropped out of the round (its player left the race): it never finishes.
//
// A LAN client's round is closed by the host (setRoundClosedByHost): the
// host's results close it (takeRoundResults), not this machine's view of
// its cars. Its own end rules then only say that the round is over as this
// machine sees it (roundAwaitedSignal); closeRoundHere closes it by this
// machine's own measure when the host's results cannot come any more.
//
// All random draws (driver names, driving data, computer cars, the grid)
// take values of the process-wide 15-bit generator (win32::rand), so the
// same seed gives the same race on every machine.
//
// Participants, their car parts and the tracks are plain pointers: the
// parts must outlive the modes (the part manager is loaded once), and the
// game sets and clears the car objects with its levels.
//
// Main thread only: the lap signals come from the street's lap counting in
// the game update.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"

namespace Trov {
class CarObjekt;
class RennwagenData;
class TextManager;
class XMLNode;
}  // namespace Trov

class CarScenePart;
class SpeedwayScenePart;

// One car of a race: a computer driver or a human player.
struct Participant {
  // A random first and last name (NamenManager); everything else empty.
  Participant();

  Trov::CarObjekt* car = nullptr;  // the car in the running level, not owned
  bool local = false;              // the human who plays on this machine
  bool human = false;
  CarScenePart* carPart = nullptr;  // not owned
  std::vector<int> places;          // 0-based place per closed round; negative: none
  double averagePlace = 0.0;
  int startPosition = 0;    // index in the starting grid of the current round
  int kiDataNumber = 0;     // computer drivers: driving data "KI_<n>"
  bool droppedOut = false;  // its player left the round's race: it does not finish
  std::wstring firstName;
  std::wstring lastName;

  // "first last", only the wanted non-empty one, or empty.
  std::wstring getName(bool withFirst, bool withLast) const;
};

// One weighted choice of driving data: its number and the cumulative share.
struct KIDataProp {
  int number = 0;
  double share = 0.0;
};

class Rennmodus : public Trov::NamedObject {
 public:
  static constexpr int kMaxCars = 16;
  enum State { STATE_RUNNING = 0, STATE_ENDED = 1, STATE_IDLE = 2 };

  // A new mode of the node's TYPE (one reference, the caller's).
  static Rennmodus* createFromXml(const Trov::XMLNode& node);

  explicit Rennmodus(const Trov::XMLNode& node);
  ~Rennmodus() override;

  sigslot::signal1<Rennmodus&> roundEndedSignal;
  sigslot::signal1<Rennmodus&> modusEndedSignal;
  sigslot::signal1<Trov::RennwagenData&> carFinishedSignal;
  // A round closed by the host is over as this machine sees it (every car
  // finished, or END_ROUND_AFTER seconds after the first finisher): its
  // results are awaited. Once per round.
  sigslot::signal1<Rennmodus&> roundAwaitedSignal;

  std::vector<Participant*> getComputerParticipants() const;
  std::vector<Participant*> getHumanParticipants() const;
  std::vector<Participant*> getAllParticipants() const { return m_all; }
  std::vector<Participant*> getStartGrid() const { return m_grid; }
  std::vector<Participant*> getStandings() const { return m_standings; }
  std::vector<Participant*> getFinishList() const { return m_finish; }

  // The index-th human participant takes the car part and is returned;
  // null (nothing changed) past the end.
  virtual Participant* setHumanCar(CarScenePart* carPart, int index);
  // The track list becomes this one track.
  virtual void setSpeedway(SpeedwayScenePart* speedway);
  // The first track, or null.
  virtual SpeedwayScenePart* getSpeedway() const;
  // Mode and round idle; participants stay.
  virtual void reset();
  // From (idle, idle): the participants of a new run (humanCount humans,
  // kept within 0..kMaxCars; computer cars only for at most one human). No
  // two computer drivers share a full name while the name lists have enough
  // pairs; beyond that a repeated name gets a number (" 2", " 3", ...).
  virtual bool startModus(int humanCount);
  virtual bool endModus();
  // From (running, idle): draws the computer cars (of the first human's
  // class) and shuffles the grid. Refused (false, logged) without a human
  // that has a car part. The round is closed here (not by the host), and
  // no car has dropped out.
  virtual bool startRound();
  // The running round is closed by the host's results (a LAN client) or
  // by its own end rules (closed false: the host's and every other race).
  void setRoundClosedByHost(bool closed) { m_closedByHost = closed; }
  bool roundClosedByHost() const { return m_closedByHost; }
  // A round closed by the host is over as this machine sees it (the
  // round-awaited signal came) and still runs.
  bool roundAwaited() const { return m_awaited && m_roundState == STATE_RUNNING; }
  // Closes a running round by this machine's own measure, as its end rules
  // would (a round closed by the host whose host is gone); false when no
  // round runs.
  bool closeRoundHere();
  // The car's player left the race: the car does not finish the running
  // round (its lap reports no longer count) and is placed at its end by
  // its running position. Nothing for a car not in the race.
  void dropOut(const Trov::CarObjekt* car);
  // Ends the mode: false.
  virtual bool nextRound();
  // The text of ROUND_END_TEXT_ID (round) or MODUS_END_TEXT_ID.
  virtual std::wstring getEndText(bool round) const;
  // The results as lines of text (see getResultText with a table).
  virtual std::wstring getResultText(bool round) const;
  // Counts down after the first finisher and closes the round at 0.
  virtual void update(const double& dt);
  virtual void computeStandings();
  // Places every car still driving by its running position and sorts the
  // finish list by place.
  virtual void finishRound();
  // The round's results of another machine (the host of a LAN race) were
  // written into the cars' race data: a running round is closed (as by its
  // end: the cars still driving placed by their running position, the
  // round-ended signal), and the finish list is ordered by those results:
  // the cars marked finished by their race time, then the others by their
  // lap (the higher first), each keeping its order among equals. The cars
  // the host has sent come before them, in the host's order (hostOrder:
  // the host sends its finish list in order), so equal times stand as they
  // do on the host. Every car's place for the round becomes its index in
  // that list.
  virtual void takeRoundResults(const std::vector<const Trov::CarObjekt*>& hostOrder = {});
  // finished: cars in the finish list; timeLeft: the time left, -1 without
  // a time limit.
  virtual void getFinishState(int& finished, double& timeLeft) const;
  // The index of the car in the finish list, -1 when it is not there.
  virtual int getFinishPosition(const Trov::CarObjekt* car) const;
  // The slot of a car's lap signal.
  virtual void onLapSignal(int& lap, Trov::RennwagenData& car);
  virtual bool hasSpeedwayChoice() const { return true; }
  // The prize of the car: PRICE of its place among the first three of the
  // finish list, else 0.
  virtual int getPrize(const Trov::RennwagenData* car) const;
  // PRICE of a 0-based place; 0 outside 0..2.
  virtual int getPriceForPlace(int place) const;
  virtual int getLapCount() const { return 0; }
  virtual int getComputerCarCount() const { return m_computerCarCount; }
  virtual void onLap(int& lap, Trov::RennwagenData& car);

  bool isMultiplayer() const { return m_multiplayer; }
  const int* getRoundStatePtr() const { return &m_roundState; }
  int getModeState() const { return m_modeState; }
  int getRoundState() const { return m_roundState; }
  const std::vector<KIDataProp>& getKIDataShares() const { return m_kiShares; }
  const std::vector<SpeedwayScenePart*>& getSpeedways() const { return m_speedways; }

  // The results from this text table: round results, one line per finish
  // list entry whose car has race data: "ROUNDAUSWERTUNG" (place, name,
  // minutes, seconds, hundredths) for a finished car, "ROUNDAUSWERTUNG_DNF"
  // (place, name) for one that is not; mode results, one line per standing
  // with a car: "MODUSAUSWERTUNG" (place, name). Without those texts (or
  // without a current language) a line is "<place>. <name> Time:<mm:ss:hh
  // or DNF>" or "<place>. <name>". Every line ends with a line break.
  std::wstring getResultText(bool round, Trov::TextManager& texts) const;

 protected:
  // A car part of the class of the first human's part: drawn among all car
  // parts until one of the class that names objects comes up (after
  // a thousand draws among those of the class only); the human's own part
  // when there is none of the class.
  CarScenePart* drawCarPart(CarScenePart* humanPart) const;
  // Closes the round: finishRound, round ended, round-ended signal.
  void closeRound();
  // The end rules say the round is over: it closes, or, closed by the
  // host, is awaited.
  void roundOverHere();
  // The finish check of a lap report against a race of that many laps: a
  // car that has completed them is placed (once); when every car is, the
  // round closes. Nothing for a negative lap count or outside a round.
  void placeFinisher(int lap, Trov::RennwagenData& car, int laps);
  void setRoundState(int state) { m_roundState = state; }

  std::vector<SpeedwayScenePart*> m_speedways;  // not owned
  int m_speedwayIndex = 0;

 private:
  Participant* findParticipant(const Trov::RennwagenData& car) const;
  bool isFinished(const Participant* participant) const;

  int m_computerCarCount = 6;
  std::vector<std::unique_ptr<Participant>> m_computer;
  std::vector<std::unique_ptr<Participant>> m_humans;
  std::vector<Participant*> m_all;
  std::vector<Participant*> m_grid;
  std::vector<Participant*> m_standings;
  std::vector<Participant*> m_finish;
  double m_timeLeft = 0.0;
  double m_endRoundAfter = 20.0;
  int m_modeState = STATE_IDLE;
  int m_roundState = STATE_IDLE;
  int m_prices[3] = {100, 66, 33};
  std::vector<KIDataProp> m_kiShares;
  std::wstring m_modusEndTextId;
  std::wstring m_roundEndTextId;
  bool m_multiplayer = false;
  bool m_closedByHost = false;
  bool m_awaited = false;
};

class Einzelrennen : public Rennmodus {
 public:
  explicit Einzelrennen(const Trov::XMLNode& node);

  int getLapCount() const override { return m_laps; }
  // A car that completes RUNDEN_ANZAHL laps is placed; the round closes
  // when every car is.
  void onLap(int& lap, Trov::RennwagenData& car) override;

 private:
  int m_laps = 1;
};

class Meisterschaft : public Einzelrennen {
 public:
  explicit Meisterschaft(const Trov::XMLNode& node);

  // The track list is fixed.
  void setSpeedway(SpeedwayScenePart*) override {}
  // The track of the current round, or null.
  SpeedwayScenePart* getSpeedway() const override;
  // The next track (true), or the end of the mode (false).
  bool nextRound() override;
  bool hasSpeedwayChoice() const override { return false; }
  // PRICE of the car's place in the standings over all rounds among the
  // first three, else 0.
  int getPrize(const Trov::RennwagenData* car) const override;
};
