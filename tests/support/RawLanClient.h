// A LAN client of raw sockets on loopback for tests and tools: it joins a
// game as the game's clients do, up to saying its name, and then plays the
// start's part with the host alone (the car choice finished, a car choice
// for the slot the host gave it, the load finished, the start confirmed).
// It never asks for the other players and never listens for them, so it
// reaches nobody but the host: a player that never connects to the others,
// and says so (its report of the players it reaches names the host alone).
// Non-blocking: step() does what is due and returns; main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/BaseDatenpaket.h"
#include "engine/net/PaketDecoder.h"
#include "engine/net/PaketWire.h"
#include "game/net/GamePakets.h"
#include "platform/win32/clock.h"
#include "tests/support/RawPeers.h"

namespace testsupport {

class RawLanClient {
 public:
  enum class State { Searching, Asked, Connecting, Joined, Denied, Closed };

  // The game's UDP port on loopback; the name it joins under; whether it
  // plays the start's part once joined (else it leaves the connection to its
  // owner: link()).
  RawLanClient(std::uint16_t udpPort, const std::wstring& name, bool playsTheStart = true)
      : m_udpPort(udpPort), m_name(name), m_plays(playsTheStart) {}

  // One step: the join's next move, or what the host sent answered.
  // Searches and asks again every 1.5 s until the host answers.
  State step() {
    if (m_state == State::Searching || m_state == State::Asked) ask();
    if (m_state == State::Connecting) connectToHost();
    if (m_state == State::Joined && m_plays) play();
    return m_state;
  }
  State state() const { return m_state; }
  std::uint32_t id() const { return m_id; }
  // The user types of the game packets heard, in order.
  const std::vector<int>& heard() const { return m_heard; }
  // The start slot the host gave it (-1 none yet, or left out by the
  // host's line-up).
  int slot() const { return m_slot; }
  bool leftOut() const { return m_leftOut; }
  // The connection to the host once asked in (null before) and the GUID it
  // speaks under.
  RawPeer* link() const { return m_tcp.get(); }
  const Trov::PlayerGUID& guid() const { return m_guid; }
  const RawUdp& udp() const { return m_udp; }

 private:
  void datagram(std::uint32_t type) {
    Trov::ConnectionDatenPaket paket(type);
    paket.setSenderGUID(m_guid);
    m_udp.sendTo(paket.encode(), m_udpPort);
  }
  void ask() {
    const DWORD now = GetTickCount();
    if (now - m_lastAsk > 1500 || m_lastAsk == 0) {
      datagram(m_state == State::Asked ? Trov::ConnectionDatenPaket::CTYP_CONNECT_REQUEST
                                       : Trov::ConnectionDatenPaket::CTYP_SEARCH_SERVER);
      m_lastAsk = now;
    }
    for (const std::vector<std::uint8_t>& bytes : m_udp.receiveAll()) {
      std::unique_ptr<Trov::BaseDatenpaket> p(Trov::decodePaket(bytes.data(), bytes.size()));
      const auto* c = dynamic_cast<Trov::ConnectionDatenPaket*>(p.get());
      if (c == nullptr) continue;
      if (c->getConnectionType() == Trov::ConnectionDatenPaket::CTYP_SERVER_FOUND && m_state == State::Searching) {
        m_state = State::Asked;
        m_lastAsk = 0;
      } else if (c->getConnectionType() == Trov::ConnectionDatenPaket::CTYP_CONNECT_ACCEPT) {
        m_tcp = std::make_unique<RawPeer>(static_cast<std::uint16_t>(c->getTcpPort()));
        m_state = m_tcp->connected() ? State::Connecting : State::Closed;
        return;
      } else if (c->getConnectionType() == Trov::ConnectionDatenPaket::CTYP_CONNECT_DENIED) {
        m_state = State::Denied;
        return;
      }
    }
  }
  void connectToHost() {
    if (!m_tcp->receiveNow()) {
      m_state = State::Closed;
      return;
    }
    while (auto p = m_tcp->nextPaket()) {
      const auto* sync = dynamic_cast<Trov::MySyncDatenPaket*>(p.get());
      if (sync == nullptr || sync->getSyncType() != Trov::MySyncDatenPaket::STYP_PLAYER_ID) continue;
      m_id = sync->getPlayerID();
      Trov::MySyncDatenPaket hello(Trov::MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT, &m_name, &m_udp.address(), 1,
                                   m_id);
      send(hello);
      m_state = State::Joined;
      return;
    }
  }
  void send(Trov::BaseDatenpaket& paket) {
    paket.setSenderGUID(m_guid);
    m_tcp->sendAll(paket.encode());
  }
  void play() {
    const bool open = m_tcp->receiveNow();
    while (auto p = m_tcp->nextPaket()) {
      if (const auto* sync = dynamic_cast<Trov::MySyncDatenPaket*>(p.get());
          sync != nullptr && sync->getSyncType() == Trov::MySyncDatenPaket::STYP_PLAYER_INFO_SERVER) {
        VerbindungenDatenpaket report(std::vector<std::uint32_t>{sync->getPlayerID()});
        send(report);
      }
      const auto* user = dynamic_cast<Trov::UserDatenPaket*>(p.get());
      if (user == nullptr) continue;
      m_heard.push_back(user->getUserType());
      if (dynamic_cast<StartAuswahlDatenpaket*>(p.get()) != nullptr) {
        StartAuswahlFinishedDatenpaket finished;
        send(finished);
      } else if (const auto* choice = dynamic_cast<CarAuswahlDatenpaket*>(p.get())) {
        // The host's car: a car every player has.
        if (m_car.empty()) m_car = choice->m_carName.get();
        chooseCar();
      } else if (const auto* lineUp = dynamic_cast<StartAufstellungDatenpaket*>(p.get())) {
        for (const StartAufstellungDatenpaket::Entry& entry : lineUp->getEntries())
          if (entry.id == m_id) m_leftOut = entry.slot < 0;
      } else if (const auto* params = dynamic_cast<StartParamsDatenpaket*>(p.get())) {
        m_slot = params->m_startSlot;
        m_chosen = false;
        chooseCar();
      } else if (dynamic_cast<StartDatenpaket*>(p.get()) != nullptr) {
        StartRecievedDatenpaket received;
        send(received);
      }
    }
    if (!open) m_state = State::Closed;
  }
  // Its car choice and the load's end, once it has its slot and a car.
  void chooseCar() {
    if (m_chosen || m_slot < 0 || m_car.empty()) return;
    m_chosen = true;
    CarAuswahlDatenpaket choice;
    choice.m_carName.set(m_car);
    choice.m_playerName.set(m_name);
    choice.m_startSlot = m_slot;
    send(choice);
    LoadFinishedDatenpaket loaded;
    send(loaded);
  }

  std::uint16_t m_udpPort;
  std::wstring m_name;
  bool m_plays;
  Trov::PlayerGUID m_guid = Trov::newPlayerGUID();
  RawUdp m_udp;
  std::unique_ptr<RawPeer> m_tcp;
  State m_state = State::Searching;
  DWORD m_lastAsk = 0;
  std::uint32_t m_id = 0;
  std::vector<int> m_heard;
  std::wstring m_car;
  int m_slot = -1;
  bool m_chosen = false;
  bool m_leftOut = false;
};

}  // namespace testsupport
