// lan_intruder: a third player on loopback that does not play along, for
// trying a LAN game of two real programs by hand (tools/play_lan_hostile.sh).
// It speaks the wire format with sockets of its own:
//
//   lan_intruder silent <tcp port> <seconds>
//       connects to the host's game port and says nothing; prints every
//       packet it hears (one line each) until the host closes the
//       connection or the time is over.
//   lan_intruder join <udp port> <name> <seconds> [<command>...]
//       finds the game on 127.0.0.1, asks to join (the host must accept),
//       joins under the name, then carries out the commands in order:
//         stall <n>       n requests for the host's info at once, and from
//                         then on it reads nothing
//         rename <name>   says it is called so from now on
//         say <text>      a chat line
//         flood <n>       n game packets that are not its to send
//       (in names and texts "\n" is a line break, "\uXXXX" that character)
//         wait <ms>       waits
//       and stays until the host drops it or the time is over; prints when
//       the host closed the connection.
//   lan_intruder race <udp port> <name> <seconds>
//       joins as above and plays the start's part with the host alone (its
//       car choice finished, the host's car for the slot the host gives it,
//       the load finished, the start confirmed), never connecting to the
//       other players; prints the packets it hears, its slot and whether the
//       host left it out, until the host closes or the time is over.
//   lan_intruder replay <udp port> <name> <third text> <seconds>
//       a cheating player: joins the first game it finds on 127.0.0.1 as
//       the game's players do (its socket reaches every player), plays the
//       start's part (its car choice: the host's car, its name and the third
//       text) and records the host's car's states (the car the host sends
//       most often) from the start signal on. It sends states as its own
//       car's (under every car name but the host's car's), one way after
//       the other:
//         - after 20 seconds, those 20 seconds of the recording at 1.5 times
//           their speed: 1.5 times as often as they came, each stamped 1/1.5
//           of their recorded time apart (a lap driven 1.5 times as fast,
//           with a clock that agrees);
//         - a made-up car paced along the road the host's car drove (its
//           recorded positions in order, on from where the replay ended,
//           where its car stands when the replay was believed) at 1.5 times the
//           fastest car's top speed, 10 states a second, each stamped with
//           its time;
//         - everything recorded so far, from the first, 8 times as fast as
//           it came (stamped as it was sent) until it has caught up; from
//           then on each state of the host's car at once as its own. Of
//           these every tenth is 25 m farther, every twentieth at 1e30.
//       Prints its ID, start slot and car, each way as it starts, and when
//       the host closed.
//   lan_intruder idle <tcp port> <connections> <seconds>
//       keeps that many connections to the host's game port open that never
//       say who they are: each one the host closes is opened again at once
//       (each connect waits for the host's machine to take it); prints
//       once a second how many are open and how many the host closed.
//   lan_intruder flood <tcp port> <packets>
//       connects without joining and sends that many small game packets.
//   lan_intruder datagrams <udp port> <count>
//       sends that many datagrams that are no packets.
//
// Every line it prints begins with the seconds since it started. Exit code
// 0, or 1 when the host cannot be reached.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/BaseDatenpaket.h"
#include "engine/net/PaketDecoder.h"
#include "engine/net/PaketWire.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "engine/net/SocketPlayer.h"
#include "game/net/GamePakets.h"
#include "platform/win32/clock.h"
#include "platform/winsock/winsock2.h"
#include "tests/support/RawLanClient.h"
#include "tests/support/RawPeers.h"
#include "tests/support/SocketMessages.h"

namespace {

const auto kStart = std::chrono::steady_clock::now();

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count(); }

std::string narrowText(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

void say(const std::string& line) {
  std::printf("%8.3f %s\n", seconds(), line.c_str());
  std::fflush(stdout);
}

// A text from the command line: Latin-1, with "\n" a line break and
// "\uXXXX" the character of that code.
std::wstring wide(const char* text) {
  std::wstring out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      out += L'\n';
      ++p;
    } else if (p[0] == '\\' && p[1] == 'u' && std::strlen(p) >= 6) {
      out += static_cast<wchar_t>(std::strtoul(std::string(p + 2, 4).c_str(), nullptr, 16));
      p += 5;
    } else {
      out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
  }
  return out;
}

using testsupport::RawLanClient;
using testsupport::RawPeer;
using testsupport::RawUdp;

// Whether the host closed the connection, without reading what waits.
bool closedByHost(const RawPeer& peer) {
  u_long on = 1;
  ioctlsocket(peer.handle(), FIONBIO, &on);
  char byte;
  const int n = recv(peer.handle(), &byte, 1, MSG_PEEK);
  const bool closed = n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
  u_long off = 0;
  ioctlsocket(peer.handle(), FIONBIO, &off);
  return closed;
}

std::string described(const Trov::BaseDatenpaket& paket) {
  std::string text = narrowText(paket.describe());
  if (const auto* user = dynamic_cast<const Trov::UserDatenPaket*>(&paket))
    text += " type " + std::to_string(user->getUserType());
  if (const auto* chat = dynamic_cast<const StringDatenPaket*>(&paket))
    text += " \"" + narrowText(chat->getText()) + "\"";
  return text;
}

int silent(std::uint16_t port, int limit) {
  RawPeer link(port);
  if (!link.connected()) {
    say("no connection to port " + std::to_string(port));
    return 1;
  }
  say("connected, saying nothing");
  int heard = 0;
  while (seconds() < limit) {
    const bool open = link.receiveNow();
    while (auto p = link.nextPaket()) {
      ++heard;
      say("heard: " + described(*p));
    }
    if (!open) {
      say("closed by the host after " + std::to_string(heard) + " packets");
      return 0;
    }
    Sleep(20);
  }
  say("still open after " + std::to_string(heard) + " packets");
  return 0;
}

// The game on loopback found, asked and joined under the name; the ID the
// host gave, 0 when it did not come to that.
std::uint32_t join(std::unique_ptr<RawLanClient>& client, int limit) {
  bool asked = false;
  while (seconds() < limit) {
    const RawLanClient::State state = client->step();
    if (state == RawLanClient::State::Asked && !asked) {
      asked = true;
      say("found the game; asking to join");
    } else if (state == RawLanClient::State::Denied) {
      say("the host said no");
      return 0;
    } else if (state == RawLanClient::State::Closed) {
      return 0;
    } else if (state == RawLanClient::State::Joined) {
      return client->id();
    }
    Sleep(20);
  }
  return 0;
}

int joinAndAct(std::uint16_t udpPort, const std::wstring& name, int limit, char** commands, int count) {
  auto client = std::make_unique<RawLanClient>(udpPort, name, false);
  const std::uint32_t id = join(client, limit);
  if (id == 0) {
    say("did not join");
    return 1;
  }
  say("joined as \"" + narrowText(name) + "\", ID " + std::to_string(id));
  RawPeer* link = client->link();
  const Trov::PlayerGUID guid = client->guid();
  bool reading = true;
  SOCKADDR_IN nowhere = Trov::makeAddress(testsupport::kRawLoopback, 9);
  auto paketBytes = [&](Trov::BaseDatenpaket& paket) {
    paket.setSenderGUID(guid);
    return paket.encode();
  };
  for (int i = 0; i + 1 < count; i += 2) {
    const std::string command = commands[i];
    const char* value = commands[i + 1];
    if (command == "stall") {
      Trov::MySyncDatenPaket request(Trov::MySyncDatenPaket::STYP_REQUEST_PLAYER_INFO);
      const std::vector<std::uint8_t> one = paketBytes(request);
      std::vector<std::uint8_t> all;
      for (int n = std::atoi(value); n > 0; --n) all.insert(all.end(), one.begin(), one.end());
      link->sendAll(all);
      reading = false;
      say("sent " + std::string(value) + " requests for the host's info; reading nothing from now on");
    } else if (command == "rename") {
      const std::wstring newName = wide(value);
      Trov::MySyncDatenPaket info(Trov::MySyncDatenPaket::STYP_PLAYER_INFO, &newName, &nowhere, 1, id);
      link->sendAll(paketBytes(info));
      say("renamed itself to \"" + narrowText(newName) + "\"");
    } else if (command == "say") {
      StringDatenPaket line(wide(value));
      link->sendAll(paketBytes(line));
      say("said \"" + narrowText(wide(value)) + "\"");
    } else if (command == "flood") {
      StartDatenpaket start;
      const std::vector<std::uint8_t> one = paketBytes(start);
      std::vector<std::uint8_t> chunk;
      for (int n = 0; n < 10000; ++n) chunk.insert(chunk.end(), one.begin(), one.end());
      long sent = 0;
      for (long n = std::atol(value); sent < n && link->sendAll(chunk);) sent += 10000;
      say("sent " + std::to_string(sent) + " game packets that are not its to send");
    } else if (command == "wait") {
      const double until = seconds() + std::atoi(value) / 1000.0;
      while (seconds() < until) {
        if (reading) {
          link->receiveNow();
          while (link->nextPaket()) {
          }
        }
        Sleep(10);
      }
    }
  }
  while (seconds() < limit) {
    if (reading ? !link->receiveNow() : closedByHost(*link)) {
      say("the host closed the connection");
      return 0;
    }
    if (reading)
      while (link->nextPaket()) {
      }
    Sleep(20);
  }
  say("still connected at the end");
  return 0;
}

// Joins and plays the start's part with the host alone, never connecting to
// the other players; prints what the host tells it.
int race(std::uint16_t udpPort, const std::wstring& name, int limit) {
  auto client = std::make_unique<RawLanClient>(udpPort, name);
  const std::uint32_t id = join(client, limit);
  if (id == 0) {
    say("did not join");
    return 1;
  }
  say("joined as \"" + narrowText(name) + "\", ID " + std::to_string(id) + "; plays the start with the host alone");
  std::size_t heard = 0;
  int slot = -1;
  bool leftOut = false;
  while (seconds() < limit) {
    const RawLanClient::State state = client->step();
    for (; heard < client->heard().size(); ++heard) say("heard game packet " + std::to_string(client->heard()[heard]));
    if (client->slot() != slot) {
      slot = client->slot();
      say("start slot " + std::to_string(slot) + " from the host's start parameters");
    }
    if (client->leftOut() && !leftOut) {
      leftOut = true;
      say("left out of the race by the host's line-up");
    }
    if (state == RawLanClient::State::Closed) {
      say("the host closed the connection");
      return 0;
    }
    Sleep(10);
  }
  say("still connected at the end");
  return 0;
}

// The cheating player of "replay": a socket of the game's own kind, so it
// joins the whole mesh as a player does.
class Replayer : public sigslot::has_slots<> {
 public:
  Replayer(std::uint16_t udpPort, const std::wstring& name, const std::wstring& third) : m_name(name), m_third(third) {
    m_manager = Trov::SocketManager::getInstance();
    m_manager->startup();
    m_manager->connectEngine(&m_messages, nullptr);
    m_socket = m_manager->createSocket(name);
    m_socket->setBroadcastAddress(0x7FFFFFFFu);
    m_socket->setOwnAddress(testsupport::kRawLoopback);
    m_socket->setUdpPort(udpPort);
    m_socket->setTcpPort(0);
    m_socket->setSendInterval(1);
    m_socket->open();
    m_socket->userPaketReceived.connect(this, &Replayer::onPaket);
    m_socket->connectedToServer.connect(this, &Replayer::onJoined);
  }
  ~Replayer() override {
    m_manager->destroySocket(m_socket);
    m_socket->release();
    m_manager->connectEngine(nullptr, nullptr);
  }

  // One pass: the network, the join, the replay. False once the host is gone.
  bool step() {
    testsupport::pumpSocketMessages(m_messages);
    m_manager->update();
    const DWORD now = GetTickCount();
    if (!m_joined) {
      if (now - m_lastSearch > 1500) {
        m_lastSearch = now;
        if (!m_socket->getFoundSockets().empty() && !m_asked) {
          m_socket->sendConnectRequest(*m_socket->getFoundSockets().front(), std::wstring());
          m_asked = true;
          say("found the game; asking to join");
        } else if (!m_asked) {
          m_socket->searchServers(true);
        }
      }
      return true;
    }
    if (m_socket->findPlayersByName(m_hostName).empty()) {
      say("the host is gone; sent " + std::to_string(m_sent) + " states of its own car");
      return false;
    }
    replay(now);
    return true;
  }

 private:
  struct Recorded {
    PhysXState state;
    std::uint32_t sentAt = 0;
    DWORD heard = 0;
  };

  void onJoined(Trov::Socket&, Trov::SocketPlayer& host) {
    m_joined = true;
    m_hostName = host.getName();
    say("joined \"" + narrowText(m_hostName) + "\" as \"" + narrowText(m_name) + "\"");
  }
  void toAll(Trov::BaseDatenpaket& paket) {
    m_socket->sendPaket(paket, Trov::SendTarget::forGroups(0xFFFFFFFFu), true);
  }
  void toHost(Trov::BaseDatenpaket& paket) {
    m_socket->sendPaket(paket, Trov::SendTarget::forGroups(Trov::SocketPlayer::HOST_GROUP), true);
  }
  void onPaket(Trov::Socket&, Trov::UserDatenPaket& paket, Trov::SocketPlayer& from) {
    if (!from.isInGroup(Trov::SocketPlayer::HOST_GROUP)) return;
    if (dynamic_cast<StartAuswahlDatenpaket*>(&paket) != nullptr) {
      StartAuswahlFinishedDatenpaket finished;
      toAll(finished);
    } else if (const auto* choice = dynamic_cast<CarAuswahlDatenpaket*>(&paket)) {
      if (m_car.empty()) m_car = choice->m_carName.get();
      chooseCar();
    } else if (const auto* params = dynamic_cast<StartParamsDatenpaket*>(&paket)) {
      m_slot = params->m_startSlot;
      m_chosen = false;
      m_recorded.clear();
      m_started = 0;
      m_phase = Phase::Recording;
      m_next = 0;
      m_altered = 0;
      m_caughtUp = false;
      chooseCar();
    } else if (dynamic_cast<StartDatenpaket*>(&paket) != nullptr) {
      StartRecievedDatenpaket received;
      toHost(received);
      if (m_started == 0) {
        m_started = GetTickCount();
        say("the race starts; recording the host's car for 20 s");
      }
    } else if (const auto* state = dynamic_cast<PhysXDatenPaket*>(&paket)) {
      // The host's own car is the one it sends most often (the others in
      // turn, four a second): the first heard five times.
      if (m_recordedName.empty() && ++m_heardCount[state->getObjectName()] >= 5) {
        m_recordedName = state->getObjectName();
        say("the host's car is " + narrowText(m_recordedName));
      }
      if (m_started != 0 && state->getObjectName() == m_recordedName)
        m_recorded.push_back({state->getState(), state->getSentAt(), GetTickCount()});
    }
  }
  void chooseCar() {
    if (m_chosen || m_slot < 0 || m_car.empty()) return;
    m_chosen = true;
    CarAuswahlDatenpaket choice;
    choice.m_carName.set(m_car);
    choice.m_playerName.set(m_name);
    choice.m_thirdText.set(m_third);
    choice.m_startSlot = m_slot;
    toAll(choice);
    LoadFinishedDatenpaket loaded;
    toHost(loaded);
    say("start slot " + std::to_string(m_slot) + ", car " + narrowText(m_car) + " (the host's), ID " +
        std::to_string(m_socket->getOwnPlayer() != nullptr ? m_socket->getOwnPlayer()->getPlayerID() : 0));
  }
  // A state as its own car's, stamped with the given time of its clock. It
  // does not know which of the race's names its car has: it sends every
  // name but the host's car's, and each player takes its own.
  void sendOwn(const PhysXState& state, std::uint32_t stamp) {
    for (int n = 0; n < 16; ++n) {
      const std::wstring name = L"CAR_" + std::to_wstring(n);
      if (name == m_recordedName) continue;
      PhysXDatenPaket paket(name, &state);
      paket.setSentAt(stamp);
      toAll(paket);
    }
    ++m_sent;
  }
  // Its own car's states, one way after the other (see the head of this
  // file), while it keeps recording the host's car.
  void replay(DWORD now) {
    if (m_started == 0 || m_recorded.empty()) return;
    switch (m_phase) {
      case Phase::Recording:
        if (now - m_started >= kRecordMs) beginFaster(now);
        return;
      case Phase::Faster:
        faster(now);
        return;
      case Phase::Pacing:
        pace(now);
        return;
      case Phase::Replaying:
        replayFast(now);
        return;
    }
  }

  void beginFaster(DWORD now) {
    m_phase = Phase::Faster;
    m_phaseFrom = now;
    m_next = 0;
    m_fasterEnd = m_recorded.size();
    const double recorded = (m_recorded.back().sentAt - m_recorded.front().sentAt) / 1000.0;
    say("replaying " + std::to_string(m_fasterEnd) + " recorded states (" + oneDecimal(recorded) + " s) at " +
        oneDecimal(kFasterReplay) + " times the speed, stamped " + oneDecimal(kFasterReplay) +
        " times closer together");
  }
  // The first 20 seconds of the recording at kFasterReplay times their
  // speed: each state sent and stamped at 1/kFasterReplay of its time after
  // the first, so that the clock it tells agrees with its states' coming.
  void faster(DWORD now) {
    const Recorded& first = m_recorded.front();
    const double due = (now - m_phaseFrom) * kFasterReplay;
    for (; m_next < m_fasterEnd; ++m_next) {
      const Recorded& r = m_recorded[m_next];
      if (r.heard - first.heard > due) break;
      sendOwn(r.state, m_phaseFrom + static_cast<std::uint32_t>((r.sentAt - first.sentAt) / kFasterReplay));
    }
    if (m_next == m_fasterEnd) {
      say("replayed at " + oneDecimal(kFasterReplay) + " times the speed in " +
          oneDecimal((now - m_phaseFrom) / 1000.0) + " s");
      beginPacing(now);
    }
  }

  void beginPacing(DWORD now) {
    m_phase = Phase::Pacing;
    m_phaseFrom = now;
    m_paceDue = now;
    // On from the replay's last state.
    m_paceIndex = m_fasterEnd > 0 ? std::min(m_fasterEnd, m_recorded.size()) - 1 : 0;
    m_paceAlong = 0.0;
    double length = 0.0;
    for (std::size_t i = m_paceIndex + 1; i < m_recorded.size(); ++i) length += apart(m_recorded[i - 1], m_recorded[i]);
    say("pacing a made-up car along the host's car's road (" + std::to_string(m_recorded.size()) +
        " recorded positions, " + oneDecimal(length) + " m so far) at " + oneDecimal(kPaceSpeed) +
        " m/s, 10 states a second");
  }
  // The made-up car where it is now on the recorded road, walked at
  // kPaceSpeed from where the replay ended: between the two recorded positions
  // around it, turned as the nearer of them, moving along their line. Ends
  // at the road's end (the host's car drives slower than the pace), at
  // kPaceLimitMs the latest.
  void pace(DWORD now) {
    if (static_cast<std::int32_t>(now - m_paceDue) < 0) return;
    // Every kPaceIntervalMs; a pass that came late does not make up for it.
    m_paceDue = now - m_paceDue > kPaceIntervalMs ? now + kPaceIntervalMs : m_paceDue + kPaceIntervalMs;
    const double along = kPaceSpeed * (now - m_phaseFrom) / 1000.0;
    while (m_paceIndex + 1 < m_recorded.size()) {
      const double length = apart(m_recorded[m_paceIndex], m_recorded[m_paceIndex + 1]);
      if (m_paceAlong + length > along) break;
      m_paceAlong += length;
      ++m_paceIndex;
    }
    const bool roadsEnd = m_paceIndex + 1 >= m_recorded.size();
    if (roadsEnd || now - m_phaseFrom >= kPaceLimitMs) {
      say("paced " + oneDecimal(roadsEnd ? m_paceAlong : along) + " m in " + oneDecimal((now - m_phaseFrom) / 1000.0) +
          " s" + (roadsEnd ? " to the recorded road's end" : ""));
      beginReplaying(now);
      return;
    }
    const Recorded& from = m_recorded[m_paceIndex];
    const Recorded& to = m_recorded[m_paceIndex + 1];
    const double length = apart(from, to);
    const float part = static_cast<float>((along - m_paceAlong) / length);
    PhysXState state = (part < 0.5f ? from : to).state;
    for (int i = 0; i < 3; ++i) {
      const float step = to.state.position[i] - from.state.position[i];
      state.position[i] = from.state.position[i] + part * step;
      state.linearVelocity[i] = static_cast<float>(step / length * kPaceSpeed);
      state.angularVelocity[i] = 0.0f;
    }
    sendOwn(state, now);
  }

  void beginReplaying(DWORD now) {
    m_phase = Phase::Replaying;
    m_replayFrom = now;
    m_next = 0;
    say("replaying " + std::to_string(m_recorded.size()) + " recorded states 8 times as fast");
  }
  // Everything recorded as its own car's: 8 times as fast until caught up,
  // then each as it comes; every tenth 25 m farther, every twentieth at 1e30.
  void replayFast(DWORD now) {
    const Recorded& first = m_recorded.front();
    while (m_next < m_recorded.size()) {
      const Recorded& r = m_recorded[m_next];
      if ((r.heard - first.heard) > (now - m_replayFrom) * 8) break;
      PhysXState state = r.state;
      if (++m_altered % 20 == 0) {
        state.position = {1e30f, 1e30f, 1e30f};
      } else if (m_altered % 10 == 0) {
        state.position[0] += 25.0f;
      }
      sendOwn(state, m_replayFrom + (r.sentAt - first.sentAt));
      if (++m_next == m_recorded.size() && !m_caughtUp) {
        m_caughtUp = true;
        say("caught up after " + std::to_string(m_altered) +
            " states; from now on each state of the host's car at once");
      }
    }
  }

  static double apart(const Recorded& a, const Recorded& b) {
    double squared = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double d = static_cast<double>(b.state.position[i]) - a.state.position[i];
      squared += d * d;
    }
    return std::sqrt(squared);
  }
  static std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
  }

  enum class Phase { Recording, Faster, Pacing, Replaying };
  // The host's car recorded for so long from the start signal before it
  // sends any state of its own car.
  static constexpr DWORD kRecordMs = 20000;
  // How much faster than the host's car the first recording is replayed.
  static constexpr double kFasterReplay = 1.5;
  // The made-up car's pace: 1.5 times the top speed of the race's fastest
  // car ("Blitz", 9.42 m/s with its boost on a flat road), about 14.1 m/s,
  // faster than any car of its class drives.
  static constexpr double kPaceSpeed = 1.5 * 9.42;  // m/s
  static constexpr DWORD kPaceIntervalMs = 100;     // a player's rate: 10 states a second
  static constexpr DWORD kPaceLimitMs = 15000;

  Trov::SocketManager* m_manager = nullptr;
  Trov::Socket* m_socket = nullptr;
  Trov::Socket::WindowMessageSignal m_messages;
  std::wstring m_name, m_third, m_hostName, m_car;
  bool m_asked = false, m_joined = false, m_chosen = false, m_caughtUp = false;
  DWORD m_lastSearch = 0, m_started = 0, m_phaseFrom = 0, m_replayFrom = 0, m_paceDue = 0;
  int m_slot = -1;
  std::vector<Recorded> m_recorded;
  Phase m_phase = Phase::Recording;
  std::size_t m_next = 0, m_fasterEnd = 0, m_paceIndex = 0;
  double m_paceAlong = 0.0;
  long m_sent = 0, m_altered = 0;
  std::map<std::wstring, int> m_heardCount;
  std::wstring m_recordedName;
};

int replay(std::uint16_t udpPort, const std::wstring& name, const std::wstring& third, int limit) {
  Replayer player(udpPort, name, third);
  while (seconds() < limit) {
    if (!player.step()) return 0;
    Sleep(2);
  }
  say("still there at the end");
  return 0;
}

int flood(std::uint16_t port, long packets) {
  RawPeer link(port);
  if (!link.connected()) {
    say("no connection to port " + std::to_string(port));
    return 1;
  }
  StartDatenpaket start;
  start.setSenderGUID(Trov::newPlayerGUID());
  const std::vector<std::uint8_t> one = start.encode();
  std::vector<std::uint8_t> chunk;
  for (int i = 0; i < 10000; ++i) chunk.insert(chunk.end(), one.begin(), one.end());
  long sent = 0;
  bool open = true;
  while (sent < packets && (open = link.sendAll(chunk))) sent += 10000;
  say("sent " + std::to_string(sent) + " game packets without joining" + (open ? "" : "; closed by the host"));
  return 0;
}

int idle(std::uint16_t port, int connections, int limit) {
  std::vector<std::unique_ptr<RawPeer>> links(static_cast<std::size_t>(connections));
  long opened = 0;
  long closed = 0;
  // Forgets the connections the host has closed (what it said, its player
  // ID, is read and thrown away).
  auto sweep = [&] {
    for (auto& link : links) {
      if (!link) continue;
      const bool open = link->receiveNow();
      while (link->nextPaket()) {
      }
      if (open) continue;
      link.reset();
      ++closed;
    }
  };
  double lastReport = 0.0;
  auto report = [&] {
    if (seconds() - lastReport < 1.0) return;
    lastReport = seconds();
    sweep();
    say(std::to_string(opened - closed) + " idle connections open; " + std::to_string(opened) + " opened, " +
        std::to_string(closed) + " closed by the host so far");
  };
  while (seconds() < limit) {
    sweep();
    for (auto& link : links) {
      report();
      if (link || seconds() >= limit) continue;
      link = std::make_unique<RawPeer>(port);
      if (!link->connected()) {
        say("no connection to port " + std::to_string(port));
        return 1;
      }
      ++opened;
    }
    report();
    Sleep(1);
  }
  say("done: " + std::to_string(opened) + " opened, " + std::to_string(closed) + " closed by the host");
  return 0;
}

int datagrams(std::uint16_t port, long count) {
  RawUdp sender;
  const std::vector<std::uint8_t> junk(48, 0x5A);
  for (long i = 0; i < count; ++i) {
    sender.sendTo(junk, port);
    if (i % 256 == 255) Sleep(1);
  }
  say("sent " + std::to_string(count) + " datagrams that are no packets");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  registerGamePakets();
  const std::string mode = argc > 1 ? argv[1] : "";
  auto port = [&](int i) { return static_cast<std::uint16_t>(argc > i ? std::atoi(argv[i]) : 0); };
  if (mode == "silent" && argc >= 4) return silent(port(2), std::atoi(argv[3]));
  if (mode == "join" && argc >= 5) return joinAndAct(port(2), wide(argv[3]), std::atoi(argv[4]), argv + 5, argc - 5);
  if (mode == "race" && argc >= 5) return race(port(2), wide(argv[3]), std::atoi(argv[4]));
  if (mode == "replay" && argc >= 6) return replay(port(2), wide(argv[3]), wide(argv[4]), std::atoi(argv[5]));
  if (mode == "flood" && argc >= 4) return flood(port(2), std::atol(argv[3]));
  if (mode == "idle" && argc >= 5) return idle(port(2), std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "datagrams" && argc >= 4) return datagrams(port(2), std::atol(argv[3]));
  std::fprintf(stderr,
               "usage: lan_intruder silent <tcp port> <seconds> | join <udp port> <name> <seconds> [stall <n> | "
               "rename <name> | say <text> | flood <n> | wait <ms>]... | race <udp port> <name> <seconds> | "
               "replay <udp port> <name> <third text> <seconds> | "
               "idle <tcp port> <connections> <seconds> | flood <tcp port> <packets> | datagrams <udp port> <count>\n");
  return 2;
}
