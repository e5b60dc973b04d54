// SendTarget: where a packet goes: an address, the players of a group mask
// (-1 every player, HOST_GROUP the host), players by name, one player, or
// the broadcast address; with an optional deadline (tick count in ms after
// which a queued send is dropped; -1 never).
#pragma once

#include <cstdint>
#include <string>

#include "engine/net/PaketWire.h"

namespace Trov {

class SocketPlayer;

struct SendTarget {
  static constexpr std::uint32_t kNoDeadline = 0xFFFFFFFFu;

  bool byAddress = false;
  SOCKADDR_IN address{};
  bool byGroups = false;
  std::uint32_t groups = 0xFFFFFFFFu;
  bool byName = false;
  std::wstring name;
  bool byPlayer = false;
  SocketPlayer* player = nullptr;
  bool broadcast = false;
  std::uint32_t deadline = kNoDeadline;

  static SendTarget forAddress(const SOCKADDR_IN& address, std::uint32_t deadline = kNoDeadline) {
    SendTarget t;
    t.byAddress = true;
    t.address = address;
    t.deadline = deadline;
    return t;
  }
  static SendTarget forGroups(std::uint32_t groups, std::uint32_t deadline = kNoDeadline) {
    SendTarget t;
    t.byGroups = true;
    t.groups = groups;
    t.deadline = deadline;
    return t;
  }
  static SendTarget forPlayer(SocketPlayer* player, std::uint32_t deadline = kNoDeadline) {
    SendTarget t;
    t.byPlayer = true;
    t.player = player;
    t.deadline = deadline;
    return t;
  }
  static SendTarget forName(const std::wstring& name, std::uint32_t deadline = kNoDeadline) {
    SendTarget t;
    t.byName = true;
    t.name = name;
    t.deadline = deadline;
    return t;
  }
  static SendTarget forBroadcast() {
    SendTarget t;
    t.broadcast = true;
    return t;
  }
};

}  // namespace Trov
