/*
 * Decides, without blocking, whether a level load may pass a stage, by asking four borrowed
 * interfaces afresh on each call. The gate itself remembers only when the start signal last went
 * out, so a stage answered with Wait can simply be asked again.
 */
#include "game/app/lan/LanStartGate.h"

#include <utility>

#include "platform/win32/clock.h"

LanStartGate::LanStartGate(LanStartPlayers& players, LanStartChoices& choices, LanStartSignal& signal,
                           LanStartGame& game, Clock clock)
    : m_players(players), m_choices(choices), m_signal(signal), m_game(game), m_clock(std::move(clock)) {
  // Calling an empty std::function throws, so the fallback must be in place before restart() or
  // answer() reads the clock.
  if (!m_clock) m_clock = [] { return static_cast<std::uint32_t>(GetTickCount()); };
}

GateAnswer LanStartGate::answer(LoadStage stage) {
  const auto goOnIf = [](bool done) { return done ? GateAnswer::GoOn : GateAnswer::Wait; };
  if (!m_players.isOpen()) return GateAnswer::GoOn;
  switch (stage) {
    case LoadStage::Begin:
      return goOnIf(!m_players.isHost() || m_players.racePlayersSettled());
    case LoadStage::Agree:
      if (m_players.isHost()) {
        const LanRaceStart race = m_game.raceToStart();
        m_choices.sendStartParams(race.levelKind, race.seed, race.modeName, race.trackName);
      } else if (const GateAnswer taken = takeHostsRace(); taken != GateAnswer::GoOn) {
        return taken;
      }
      // A client gets here only after takeHostsRace() returned GoOn, so no choice goes out while
      // it still waits.
      m_choices.sendOwn(m_game.ownCarChoice());
      return GateAnswer::GoOn;
    case LoadStage::CarChoices:
      return goOnIf(m_choices.complete());
    case LoadStage::Go:
      if (!m_players.isHost()) return goOnIf(m_signal.startReceived());
      return sendStartWhenDue();
  }
  return GateAnswer::GoOn;
}

GateAnswer LanStartGate::takeHostsRace() {
  if (!m_choices.startParamsReceived()) return GateAnswer::Wait;
  if (!m_game.takeHostsRace(m_choices.startParams())) {
    // Without the LAN game, or the menu level would wait for the host.
    m_players.leave();
    m_game.showNotice(L"Das Rennen des Hosts ist hier unbekannt");
    return GateAnswer::EndLoad;
  }
  // Follows the game's acceptance, so a refused race never applies the host's slot and player
  // count.
  m_choices.takeStartParams();
  return GateAnswer::GoOn;
}

GateAnswer LanStartGate::sendStartWhenDue() {
  if (!m_signal.allClientsLoaded()) return GateAnswer::Wait;
  if (m_signal.allClientsStarted()) return GateAnswer::GoOn;
  // Unsigned difference: the tick count may wrap.
  if (m_clock() - m_lastStartSend > kStartResendMs) {
    // Reached from 101 ms on: last send 0xFFFFFFF0 and now 0x60 differ by 0x70, 112 ms.
    m_signal.sendStart();
    m_lastStartSend = m_clock();
  }
  return GateAnswer::Wait;
}

void LanStartGate::onLevelLoaded() {
  // The host's Go stage waits for this report through allClientsLoaded().
  if (m_players.isOpen() && !m_players.isHost()) m_signal.sendLoadFinished();
}
