// LanLobby: the lobby of the LAN game as the game sees it: hosting,
// searching, joining and accepting, the chat, and the line-up of the race
// being loaded (LanLineUp: its slots and car choices, which the network
// lobby's car choices answer themselves). The level loader waits for the
// other players at the race's gate (LanRace::startGate), which asks the
// network lobby itself.
//
// The game always holds one: the offline stand-in (OfflineLobby, below)
// while no network game runs, the network game's lobby (NetLobby.h) from
// the player's host or search on until it is left. So the game asks it
// without checking whether a network game runs: the stand-in answers as a
// game alone does (no partner, one player in slot 0, no empty slot, no
// choice of another player). The race's side is LanRace.h. The network
// lobby hears the menu changes and answers its buttons itself (NetLobby.h).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/net/GamePakets.h"

// The line-up of the race being loaded: its players and their slots, the
// car choices, the names the slots race under.
class LanLineUp {
 public:
  virtual ~LanLineUp() = default;
  // The start slots left empty by players who left before choosing
  // (logged); found once the choices are complete.
  virtual const std::vector<int>& findEmptySlots() = 0;
  virtual const std::vector<int>& emptySlots() const = 0;
  virtual const std::vector<CarAuswahlDatenpaket>& choices() const = 0;
  // The players of the race and this player's start slot.
  virtual int racePlayers() const = 0;
  virtual int ownSlot() const = 0;
  // The name a human start slot races under (the HUD, the map, the
  // results): the name the lobby checked of the player whose car choice
  // holds the slot, with its tag where the names of the race's players look
  // alike ("Bert ⟨ID 2⟩"), as the lobby's lists show them. Nothing else of
  // a car choice names a driver. Empty for a slot without a player, and
  // alone (the game then takes the profile's name).
  virtual std::wstring racerName(int slot) const = 0;
};

class LanLobby {
 public:
  virtual ~LanLobby() = default;

  // A network game runs (a socket was opened and the game not left), and
  // this player hosts it (it opened the game, or the host that left the
  // lobby handed it the game).
  virtual bool isOpen() const = 0;
  virtual bool isHost() const = 0;
  // The end of this player's car choice in the LAN game (a LAN client's
  // ends here: it races on the host's track).
  virtual void finishCarChoice() = 0;
  // Leaves the network game: lists, socket, chat; tells the game.
  virtual void leave() = 0;
  virtual void toggleChat(bool show) = 0;
  virtual bool chatShown() const = 0;
  // Another player is in the game (an accepted client, or the host).
  virtual bool hasPartner() const = 0;
  // The tick's step: the sockets, the lobby's lists, the chat lines' fade.
  virtual void tick(double realStep) = 0;

  // ---- The level load (LevelLoader.h) -------------------------------------
  // A level load starts (startLevel): the start of a race begins anew.
  virtual void onLevelStart() = 0;
  // The line-up of the race being loaded, as the players agreed it: the
  // lobby's car choices (LobbyCarChoices.h) in a network game.
  virtual LanLineUp& lineUp() = 0;
};

// The lobby of a game without network: nobody to wait for, one player.
class OfflineLobby final : public LanLobby {
 public:
  bool isOpen() const override { return false; }
  bool isHost() const override { return false; }
  void finishCarChoice() override {}
  void leave() override {}
  void toggleChat(bool) override {}
  bool chatShown() const override { return false; }
  bool hasPartner() const override { return false; }
  void tick(double) override {}
  void onLevelStart() override {}
  LanLineUp& lineUp() override { return m_lineUp; }

 private:
  // One player in slot 0, no empty slot, no choice of another player.
  class AloneLineUp final : public LanLineUp {
   public:
    const std::vector<int>& findEmptySlots() override { return m_none; }
    const std::vector<int>& emptySlots() const override { return m_none; }
    const std::vector<CarAuswahlDatenpaket>& choices() const override { return m_choices; }
    int racePlayers() const override { return 1; }
    int ownSlot() const override { return 0; }
    std::wstring racerName(int) const override { return std::wstring(); }

   private:
    std::vector<int> m_none;
    std::vector<CarAuswahlDatenpaket> m_choices;
  };
  AloneLineUp m_lineUp;
};
