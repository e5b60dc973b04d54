// The start of a LAN race: the start parameters, the car choices and the
// start slots they claim.
#include "game/app/lan/LobbyCarChoices.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/net/FoundSocket.h"
#include "engine/net/PaketWire.h"
#include "engine/net/SendTarget.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketPlayer.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/LanHost.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/lan/LobbyConnection.h"
#include "game/app/lan/LobbyLists.h"
#include "game/rules/GameLog.h"

// Car choices and a line-up held for the next start parameters survive this, as they may belong to
// the race now loading; only forgetPeers drops them. m_startParams keeps its old values too, so
// the received flag alone tells whether they count.
void LobbyCarChoices::reset() {
  m_startParamsReceived = false;
  m_racePlayers = 1;
  m_ownSlot = 0;
  m_carChoices.clear();
  m_peerSlots.clear();
  m_lineUpKnown = false;
  m_emptySlots.clear();
  m_racers.clear();
}

// With no accepted client the list is empty and the answer is true.
bool LobbyCarChoices::allClientsChose() const {
  return std::all_of(m_lists.players.begin(), m_lists.players.end(),
                     [](const LobbyEntry* e) { return e->choiceFinished; });
}

void LobbyCarChoices::sendStartParams(int levelKind, std::uint32_t seed, const std::wstring& modeName,
                                      const std::wstring& trackName) {
  // The host counts as one player beside the list. With three clients, players is 4 and the
  // clients get slots 1, 2 and 3 by their place in the list.
  const int players = static_cast<int>(m_lists.players.size()) + 1;
  for (std::size_t i = 0; i < m_lists.players.size(); ++i) {
    LobbyEntry& entry = *m_lists.players[i];
    // The slot the client's car choice and its car's packets must name.
    entry.slot = static_cast<int>(i) + 1;
    StartParamsDatenpaket params;
    params.m_levelKind = levelKind;
    params.m_randomSeed = static_cast<std::int32_t>(seed);
    params.m_startSlot = static_cast<std::int32_t>(i) + 1;
    params.m_playerCount = players;
    params.m_modusName.set(modeName);
    params.m_streckeName.set(trackName);
    Trov::SocketPlayer* player = entry.found != nullptr ? entry.found->getPlayer() : nullptr;
    // A client that cannot be reached here gets no packet, yet it keeps its slot and stays in the
    // player count.
    if (m_conn.socket() != nullptr && player != nullptr)
      m_conn.socket()->sendPaket(params, Trov::SendTarget::forPlayer(player), true);
  }
  m_racePlayers = players;
}

// Needs receiveStartParams first. Until this runs, the slot and the player count are those reset
// left, 0 and 1.
void LobbyCarChoices::takeStartParams() {
  m_racePlayers = m_startParams.m_playerCount;
  m_ownSlot = m_startParams.m_startSlot;
}

// Replaces where take() refuses: this serves the own choice, so choosing again still leaves one
// choice for the slot.
void LobbyCarChoices::store(const CarAuswahlDatenpaket& choice) {
  for (CarAuswahlDatenpaket& stored : m_carChoices) {
    if (stored.m_startSlot == choice.m_startSlot) {
      stored = choice;
      return;
    }
  }
  m_carChoices.push_back(choice);
}

void LobbyCarChoices::sendOwn(const std::wstring& carName) {
  CarAuswahlDatenpaket choice;
  if (!carName.empty()) {
    choice.m_carName.set(carName);
    const Trov::SocketPlayer* own = m_conn.socket() != nullptr ? m_conn.socket()->getOwnPlayer() : nullptr;
    choice.m_playerName.set(own != nullptr ? own->getName() : std::wstring());
    choice.m_thirdText.set(std::wstring());
  } else {
    // Without a car name all three texts carry the same marker, and the driver's real name reaches
    // the others only through their sockets.
    choice.m_carName.set(GameIds::kLastUsed);
    choice.m_playerName.set(GameIds::kLastUsed);
    choice.m_thirdText.set(GameIds::kLastUsed);
  }
  // On a client takeStartParams must have set the slot by now, or the choice would claim slot 0.
  choice.m_startSlot = m_ownSlot;
  // Stored before sending and whatever the send returns, so the own choice counts even without a
  // socket.
  store(choice);
  if (const Trov::SocketPlayer* own = m_conn.socket() != nullptr ? m_conn.socket()->getOwnPlayer() : nullptr)
    setRacer(m_ownSlot, own->getPlayerID(), own->getName());
  m_conn.sendToPlayers(choice, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline);
}

const std::vector<int>& LobbyCarChoices::findEmptySlots() {
  // A LAN player who left before choosing its car leaves its start slot
  // empty; every player still in the game finds the same slots.
  std::vector<int> present{m_ownSlot};
  for (const CarAuswahlDatenpaket& choice : m_carChoices) present.push_back(choice.m_startSlot);
  // The own slot is listed whether or not its choice is stored yet. With 4 players, own slot 1 and
  // choices for 0 and 3, only slot 2 has nobody. The result replaces the previous one, and the
  // returned reference shows the new list after a later call.
  m_emptySlots = lan::emptySlots(m_racePlayers, present);
  for (int slot : m_emptySlots)
    gameLogLine(75, Trov::LOG_TYPE_INFO,
                L"NetLobby: start slot " + std::to_wstring(slot) + L" stays empty: its player left");
  return m_emptySlots;
}

bool LobbyCarChoices::complete() const {
  lan::ChoiceWait wait;
  for (const CarAuswahlDatenpaket& choice : m_carChoices) wait.present.push_back(choice.m_startSlot);
  // The own choice is awaited like the others, so sendOwn has to come before the race can be
  // complete.
  wait.awaited.push_back(m_ownSlot);
  if (m_conn.isHost()) {
    // Only clients still in the list are awaited; one that is lost loses its entry and holds
    // nobody up.
    for (const LobbyEntry* entry : m_lists.players) wait.awaited.push_back(entry->slot);
  } else {
    wait.awaited.push_back(lan::kHostSlot);
    // The other clients still in the game: by the slot they claimed, or
    // still to claim one. A connection the host has not announced is no
    // player yet.
    if (m_conn.socket() != nullptr) {
      for (const Trov::SocketPlayer* player : m_conn.socket()->getPlayers()) {
        // The host is skipped because its slot is already awaited above.
        if (player == m_conn.socket()->getOwnPlayer() || player->isLost() || !player->isIdentified() ||
            player->isInGroup(Trov::SocketPlayer::HOST_GROUP))
          continue;
        // With the host's line-up a peer without a slot is not in the race.
        const int slot = lan::claimedSlot(player->getPlayerID(), m_peerSlots);
        if (slot >= 0) {
          wait.awaited.push_back(slot);
        } else if (!m_lineUpKnown) {
          // Example without a line-up: of two peers one has claimed slot 2 and one nothing. The
          // awaited slots are the own one, the host's and 2, and unclaimedPeers is 1.
          ++wait.unclaimedPeers;
        }
      }
    }
  }
  return lan::carChoicesComplete(wait);
}

void LobbyCarChoices::takeHeldChoices() {
  // Empties the store in one go: a held choice that is not taken below is dropped, not kept for a
  // later start.
  const std::vector<std::pair<std::uint32_t, CarAuswahlDatenpaket>> early = std::move(m_earlyCarChoices);
  m_earlyCarChoices.clear();
  std::vector<std::size_t> taken;
  if (m_lineUpKnown) {
    // Each peer's choice of the slot the line-up gave it.
    for (std::size_t i = 0; i < early.size(); ++i)
      if (lan::claimedSlot(early[i].first, m_peerSlots) == early[i].second.m_startSlot) taken.push_back(i);
  } else {
    std::vector<std::pair<std::uint32_t, int>> held;
    for (const auto& [senderId, choice] : early) held.emplace_back(senderId, choice.m_startSlot);
    // The result holds indexes into early, which works because held was filled in the same order.
    taken = lan::takeHeldClaims(held, m_startParams.m_startSlot, m_startParams.m_playerCount, m_peerSlots);
  }
  for (std::size_t i : taken) {
    if (hasChoiceFor(early[i].second.m_startSlot)) continue;
    m_carChoices.push_back(early[i].second);
    // The lobby named the held choice's driver as its socket knows the sender.
    setRacer(early[i].second.m_startSlot, early[i].first, early[i].second.m_playerName.get());
  }
}

void LobbyCarChoices::holdLineUp(const std::vector<std::pair<std::uint32_t, int>>& racers) {
  m_nextLineUp = racers;
  m_nextLineUpHeld = true;
}

void LobbyCarChoices::takeLineUp() {
  if (!m_nextLineUpHeld) return;
  // Cleared before the check, so a line-up that does not fit is not tried again with later start
  // parameters.
  m_nextLineUpHeld = false;
  const Trov::SocketPlayer* own = m_conn.socket() != nullptr ? m_conn.socket()->getOwnPlayer() : nullptr;
  const std::uint32_t ownId = own != nullptr ? own->getPlayerID() : 0;
  // It fits: one slot each for the start parameters' number of players, this
  // player's the one they give.
  std::vector<int> slots;
  bool fits = static_cast<int>(m_nextLineUp.size()) == m_startParams.m_playerCount;
  for (const auto& [id, slot] : m_nextLineUp) {
    // Example with 3 players and own slot 1: own ID at 1, A at 0 and B at 2 fits. B at 1 fails,
    // since that slot belongs to the own ID. One misfit rejects the whole line-up.
    fits = fits && slot >= 0 && slot < m_startParams.m_playerCount &&
           std::find(slots.begin(), slots.end(), slot) == slots.end() &&
           (id == ownId) == (slot == m_startParams.m_startSlot);
    slots.push_back(slot);
  }
  if (!fits) {
    gameLogLine(50, Trov::LOG_TYPE_WARNING,
                L"NetLobby: the host's line-up does not fit its start parameters; the slots come from the car choices");
    // m_lineUpKnown and m_peerSlots are still untouched, so takeHeldChoices goes by the peers'
    // claims.
    return;
  }
  m_lineUpKnown = true;
  // The host and this player are left out: senderSlot and complete find the host by its group and
  // kHostSlot, and the own slot comes from the start parameters.
  for (const auto& [id, slot] : m_nextLineUp)
    if (slot != lan::kHostSlot && slot != m_startParams.m_startSlot) m_peerSlots.emplace_back(id, slot);
}

// Does not check the claim itself; mayClaim has to be asked first. A repeated choice changes
// neither the stored choice nor the driver or the peer's slot.
void LobbyCarChoices::take(const CarAuswahlDatenpaket& choice, const Trov::SocketPlayer& sender, bool fromHost) {
  for (const CarAuswahlDatenpaket& stored : m_carChoices)
    if (stored.m_startSlot == choice.m_startSlot) return;
  m_carChoices.push_back(choice);
  setRacer(choice.m_startSlot, sender.getPlayerID(), sender.getName());
  if (!m_conn.isHost() && !fromHost) m_peerSlots.emplace_back(sender.getPlayerID(), choice.m_startSlot);
}

// Keeps one entry per slot; a replaced driver keeps its place in the order.
void LobbyCarChoices::setRacer(int slot, std::uint32_t id, const std::wstring& name) {
  for (SlotRacer& racer : m_racers) {
    if (racer.slot == slot) {
      racer.id = id;
      racer.name = name;
      return;
    }
  }
  m_racers.push_back({slot, id, name});
}

std::wstring LobbyCarChoices::racerName(int slot) const {
  std::vector<lan::ListedName> listed;
  // The list's size stands for "not found". Every racer is added to listed, so an index is the
  // same in both, and all names are needed because a tag depends on the others.
  std::size_t at = m_racers.size();
  for (const SlotRacer& racer : m_racers) {
    if (racer.slot == slot) at = listed.size();
    listed.push_back({Trov::printableLine(racer.name), L"ID " + std::to_wstring(racer.id)});
  }
  if (at == m_racers.size()) return std::wstring();
  return lan::distinctNames(listed)[at];
}

int LobbyCarChoices::senderSlot(const Trov::SocketPlayer& sender) const {
  // The host knows a sender by its accepted entry, as m_peerSlots is filled only on clients.
  if (m_conn.isHost()) {
    for (const LobbyEntry* entry : m_lists.players)
      if (entry->found != nullptr && entry->found->getPlayer() == &sender) return entry->slot;
    return -1;
  }
  if (sender.isInGroup(Trov::SocketPlayer::HOST_GROUP)) return lan::kHostSlot;
  return lan::claimedSlot(sender.getPlayerID(), m_peerSlots);
}

void LobbyCarChoices::hold(std::uint32_t senderId, const CarAuswahlDatenpaket& choice) {
  // Kept in arrival order: the first the sender may claim counts once the
  // start parameters came, as it would after them.
  std::vector<std::pair<std::uint32_t, int>> held;
  for (const auto& [id, early] : m_earlyCarChoices) held.emplace_back(id, early.m_startSlot);
  // A choice that may not be held is dropped without a log line.
  if (lan::mayHoldChoice(senderId, held)) m_earlyCarChoices.emplace_back(senderId, choice);
}

bool LobbyCarChoices::mayClaim(const CarAuswahlDatenpaket& choice, bool fromHost, std::uint32_t senderId,
                               int entrySlot) const {
  // A client checks against the host's start parameters as they came, the
  // loader may not have taken them yet.
  const bool host = m_conn.isHost();
  const int players = host ? m_racePlayers : m_startParams.m_playerCount;
  const int ownSlot = host ? lan::kHostSlot : m_startParams.m_startSlot;
  return lan::mayClaimSlot(choice.m_startSlot, fromHost, senderId, entrySlot, host, ownSlot, players, m_peerSlots);
}

void LobbyCarChoices::receiveStartParams(const StartParamsDatenpaket& params) {
  m_startParams = params;
  m_startParamsReceived = true;
  // The order matters. Both steps read m_startParams, so it is stored first, and the line-up must
  // be taken before the held choices, which are matched against its slots when it is known.
  takeLineUp();
  takeHeldChoices();
}

bool LobbyCarChoices::hasChoiceFor(int slot) const {
  return std::any_of(m_carChoices.begin(), m_carChoices.end(),
                     [slot](const CarAuswahlDatenpaket& c) { return c.m_startSlot == slot; });
}

// Goes further than reset with what was held for a coming start, but leaves the stored choices,
// drivers and start parameters to it.
void LobbyCarChoices::forgetPeers() {
  m_peerSlots.clear();
  m_earlyCarChoices.clear();
  m_lineUpKnown = false;
  m_nextLineUpHeld = false;
  m_nextLineUp.clear();
}
