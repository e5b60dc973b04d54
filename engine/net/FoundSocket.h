// FoundSocket: a host or a searcher a socket has heard from, by the GUID of
// its own player: its UDP address, its last description and, once
// connected, the player that is its TCP connection. Owned by its socket,
// which may forget an entry that was not heard from when it needs room
// (Socket::foundSocketForgotten is emitted first).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/net/BaseDatenpaket.h"
#include "engine/net/PaketWire.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class SocketPlayer;

struct FoundSocket {
  FoundSocket(const SOCKADDR_IN& address, const PlayerGUID& guid);
  // Deletes the info and releases the player.
  ~FoundSocket();
  FoundSocket(const FoundSocket&) = delete;
  FoundSocket& operator=(const FoundSocket&) = delete;

  // Stores a copy of the info and emits infoChanged.
  void setInfo(const SocketInfoDatenPaket& info);
  // Releases the previous player, retains the new one (may be null), links it
  // back, emits the player's foundSocketSet and then playerSet.
  void setPlayer(SocketPlayer* player);
  // Forgets the player (released) and emits playerSet.
  void clearPlayer();

  const SOCKADDR_IN& getAddress() const { return address; }
  const PlayerGUID& getGUID() const { return guid; }
  const SocketInfoDatenPaket* getInfo() const { return info.get(); }
  SocketPlayer* getPlayer() const { return player; }

  sigslot::signal1<FoundSocket&> infoChanged;
  sigslot::signal1<FoundSocket&> playerSet;

  SOCKADDR_IN address;
  PlayerGUID guid;
  std::unique_ptr<SocketInfoDatenPaket> info;
  SocketPlayer* player = nullptr;
  // This socket asked it to let us join and has had no answer yet; only then
  // is an accept from it taken.
  bool connectRequested = false;
  // The host accepted its connect request (at tick count acceptedAt, ms):
  // one join by TCP from its address and GUID may follow.
  bool accepted = false;
  std::uint32_t acceptedAt = 0;
  // Tick count (ms) of the last packet from it.
  std::uint32_t lastHeard = 0;
};

}  // namespace Trov
