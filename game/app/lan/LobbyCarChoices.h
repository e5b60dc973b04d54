// LobbyCarChoices: the start of a LAN race as the players agree on it, a
// piece of the network lobby (NetLobby.h), which owns one while it runs.
//
// It holds the start parameters (host: sent to each accepted client with its
// start slot; client: the host's as they came), the number of players and
// this player's slot, the car choices by the slots they claim, the slots
// left empty by players who left before choosing, and (client) which peer
// holds which slot: by the host's line-up of the start (LobbyMesh.h), which
// comes before the start parameters and names every player's slot, or, from
// a host that sends none, by the slots the peers claim with their car
// choices. A client keeps the car choices of other clients that come before
// the host's start parameters and takes them when those come. Each slot's
// driver is the player whose choice holds it, under the name the lobby
// checked (its socket's name for the sender), never a text of the choice.
// Whether a choice may claim its slot is decided by the rules of LanLogic.h;
// the lobby judges the packet first and logs what it takes. It sends
// through the lobby's connection (LobbyConnection.h) and reads the accepted
// clients from the lobby's lists (LobbyLists.h). The race's start gate asks
// it for the start parameters and the choices itself (LanStartChoices,
// LanStartGate.h), and the game for the race's line-up (LanLineUp,
// LanLobby.h).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/app/lan/LanLobby.h"
#include "game/app/lan/LanStartGate.h"
#include "game/net/GamePakets.h"

class LobbyConnection;
class LobbyLists;
namespace Trov {
class SocketPlayer;
}  // namespace Trov

class LobbyCarChoices final : public LanStartChoices, public LanLineUp {
 public:
  // Keeps the connection and the lists: they outlive the choices.
  LobbyCarChoices(LobbyConnection& connection, LobbyLists& lists) : m_conn(connection), m_lists(lists) {}
  LobbyCarChoices(const LobbyCarChoices&) = delete;
  LobbyCarChoices& operator=(const LobbyCarChoices&) = delete;

  // A level load starts: the start of a race begins anew.
  void reset();
  // The game is left: nothing of the peers is kept.
  void forgetPeers();
  // Host: every accepted client has finished its car choice.
  bool allClientsChose() const;
  // Host: each accepted client gets its start slot with the race's values.
  void sendStartParams(int levelKind, std::uint32_t seed, const std::wstring& modeName,
                       const std::wstring& trackName) override;
  // Client: the host's line-up of the next start: each racing player's ID
  // with its slot. Taken with the start parameters that follow it.
  void holdLineUp(const std::vector<std::pair<std::uint32_t, int>>& racers);
  // Client: the host's start parameters came (printable already); the
  // line-up before them and held choices that fit them are taken.
  void receiveStartParams(const StartParamsDatenpaket& params);
  bool startParamsReceived() const override { return m_startParamsReceived; }
  const StartParamsDatenpaket& startParams() const override { return m_startParams; }
  // Client: the slot and number of players of the start parameters are used.
  void takeStartParams() override;
  // The own car choice, stored and sent to every player.
  void sendOwn(const std::wstring& carName) override;
  // Client: a choice of another client before the host's start parameters.
  void hold(std::uint32_t senderId, const CarAuswahlDatenpaket& choice);
  // The sender may claim the choice's slot (entrySlot: host, the sender's
  // slot as an accepted client, -1 none).
  bool mayClaim(const CarAuswahlDatenpaket& choice, bool fromHost, std::uint32_t senderId, int entrySlot) const;
  // A choice claimed: the first one of a slot counts.
  void take(const CarAuswahlDatenpaket& choice, const Trov::SocketPlayer& sender, bool fromHost);
  bool hasChoiceFor(int slot) const;
  bool complete() const override;
  const std::vector<int>& findEmptySlots() override;
  const std::vector<int>& emptySlots() const override { return m_emptySlots; }
  const std::vector<CarAuswahlDatenpaket>& choices() const override { return m_carChoices; }
  int racePlayers() const override { return m_racePlayers; }
  int ownSlot() const override { return m_ownSlot; }
  // The sender's start slot in this race (-1 none).
  int senderSlot(const Trov::SocketPlayer& sender) const;
  // The name the slot's player races under, tagged where the race's names
  // look alike (lan::distinctNames); empty for a slot without a choice.
  std::wstring racerName(int slot) const override;

 private:
  // The player of a start slot: its ID and the name the lobby checked.
  struct SlotRacer {
    int slot = -1;
    std::uint32_t id = 0;
    std::wstring name;
  };
  // Stores a car choice, replacing the one of its slot.
  void store(const CarAuswahlDatenpaket& choice);
  // The slot's player is the one with this ID and name.
  void setRacer(int slot, std::uint32_t id, const std::wstring& name);
  void takeHeldChoices();
  // Client: the line-up held for these start parameters becomes the peers'
  // slots when it fits them (logged otherwise).
  void takeLineUp();

  LobbyConnection& m_conn;
  LobbyLists& m_lists;
  StartParamsDatenpaket m_startParams;
  bool m_startParamsReceived = false;
  int m_racePlayers = 1;
  int m_ownSlot = 0;
  std::vector<CarAuswahlDatenpaket> m_carChoices;
  // Client: the player ID of each peer that holds a start slot in the race
  // being loaded or run (by the line-up, or by its car choice's claim).
  std::vector<std::pair<std::uint32_t, int>> m_peerSlots;
  // Client: the host's line-up came for this race (every peer's slot is
  // known); the one that came for the next start parameters.
  bool m_lineUpKnown = false;
  bool m_nextLineUpHeld = false;
  std::vector<std::pair<std::uint32_t, int>> m_nextLineUp;
  // Client: car choices of other clients that came before the host's start
  // parameters, with their senders' player IDs; taken when those come.
  std::vector<std::pair<std::uint32_t, CarAuswahlDatenpaket>> m_earlyCarChoices;
  std::vector<int> m_emptySlots;
  // The players of the slots with a choice, in the order the choices came.
  std::vector<SlotRacer> m_racers;
};
