// The LAN race's network: eight players (the host and seven clients) joined
// on loopback as a full mesh, each sending what a player sends in a race:
// its car's control every tick it changes (here every tick of 60 a second,
// the worst case of a player who steers all the time), its car's physics
// state ten times a second; the host also four queued object states and
// the time of day once a second. Every received packet is judged as the
// game judges it (sender, moment, values).
//
// BM_LanRaceSecond: one second of that race (60 ticks) through the mesh.
//   Counters: bytes a player sends per second (in all, and to each other
//   player) and bytes the host receives per second.
// BM_LanHostTick8Players: one tick of the host with 8 players: the packets
//   of one tick of the seven clients received, decoded and judged, the
//   host's own sent, the sockets updated.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "game/app/lan/LanLogic.h"
#include "game/net/GamePakets.h"
#include "platform/win32/messages.h"

namespace {

using namespace Trov;

constexpr int kPlayers = 8;
constexpr int kTicksPerSecond = 60;
// A car's state goes out every sixth tick (ten a second).
constexpr int kStateEveryTicks = 6;
// The host's queued objects: four a second; the time of day: one.
constexpr int kQueueEveryTicks = 15;

struct Mesh : public sigslot::has_slots<> {
  Mesh() {
    registerGamePakets();
    manager = SocketManager::getInstance();
    manager->startup();
    manager->connectEngine(&messages, nullptr);
    for (int i = 0; i < kPlayers; ++i) {
      Socket* s = manager->createSocket(i == 0 ? std::wstring(L"Host") : L"Player" + std::to_wstring(i));
      s->setBroadcastAddress(0x7FFFFFFF);
      s->setOwnAddress(0x7F000001);
      s->setSendInterval(0);
      s->setTcpPort(0);
      players.push_back(s);
    }
    host()->setUdpPort(0);
    host()->open();
    host()->createServer(-1, false, L"");
    for (int i = 1; i < kPlayers; ++i) {
      Socket* client = players[static_cast<std::size_t>(i)];
      client->setUdpPort(host()->getUdpPort());
      client->open();
      client->searchServers(false);
      ok = ok && pumpUntil([&] { return !client->getFoundSockets().empty(); });
      if (!ok) return;
      client->sendConnectRequest(*client->getFoundSockets().front(), L"");
      ok = ok && pumpUntil([&] {
             return client->getOwnPlayer()->getState() == SocketPlayer::STATE_LISTENING &&
                    host()->getPlayers().size() == static_cast<std::size_t>(i);
           });
    }
    // Everyone knows everyone.
    ok = ok && pumpUntil([&] {
           for (Socket* s : players)
             if (s->getPlayers().size() != kPlayers - 1) return false;
           return true;
         });
    host()->userPaketReceived.connect(this, &Mesh::onHost);
  }
  ~Mesh() {
    for (auto it = players.rbegin(); it != players.rend(); ++it) {
      manager->destroySocket(*it);
      (*it)->release();
    }
    manager->connectEngine(nullptr, nullptr);
  }
  Socket* host() { return players.front(); }

  void pumpOnce() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      HWND w = msg.hwnd;
      unsigned int m = msg.message;
      unsigned int wp = static_cast<unsigned int>(msg.wParam);
      long lp = static_cast<long>(msg.lParam);
      messages.emit(w, m, wp, lp);
    }
    manager->update();
  }
  bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pumpOnce();
    }
    return true;
  }

  // The host's side of a received packet: judged as the game judges it.
  void onHost(Socket&, UserDatenPaket& p, SocketPlayer& from) {
    ++hostReceived;
    hostBytesIn += static_cast<long>(p.getSize());
    lan::Sender sender;
    sender.acceptedClient = true;
    sender.host = from.isInGroup(SocketPlayer::HOST_GROUP);
    lan::Receiver receiver;
    receiver.host = true;
    receiver.menuLevel = false;
    taken += lan::judge(p.getUserType(), sender, receiver) == lan::Verdict::Act ? 1 : 0;
    if (auto* state = dynamic_cast<PhysXDatenPaket*>(&p)) taken += lan::isFinite(state->getState()) ? 1 : 0;
    if (auto* control = dynamic_cast<CarSteuerDatenpaket*>(&p)) checksum += lan::controlValue(control->m_gas);
  }

  // One tick of every player (or only the clients: hostToo off); returns
  // the bytes sent, counting a packet once per receiver.
  long tick(int number, bool hostToo) {
    long bytes = 0;
    auto toAll = [&](Socket* s, BaseDatenpaket& p) {
      s->sendPaket(p, SendTarget::forGroups(0xFFFFFFFFu), true);
      bytes += static_cast<long>(p.getSize()) * (kPlayers - 1);
    };
    for (int i = hostToo ? 0 : 1; i < kPlayers; ++i) {
      Socket* s = players[static_cast<std::size_t>(i)];
      const std::wstring car = L"CAR_" + std::to_wstring(i);
      CarSteuerDatenpaket control;
      control.m_carName.set(car);
      control.m_gas = 1.0f;
      control.m_lenkung = static_cast<float>((number % 21) - 10) / 10.0f;
      toAll(s, control);
      if (number % kStateEveryTicks == i % kStateEveryTicks) {
        PhysXState at;
        at.position = {static_cast<float>(number), 0.5f, static_cast<float>(i)};
        PhysXDatenPaket state(car, &at);
        toAll(s, state);
      }
      if (i == 0 && number % kQueueEveryTicks == 0) {
        PhysXDatenPaket object(L"Kiste_" + std::to_wstring(number / kQueueEveryTicks % 12), nullptr);
        toAll(s, object);
      }
      if (i == 0 && number % kTicksPerSecond == 0) {
        TimeDatenPaket time(12.0 * 3600.0);
        toAll(s, time);
      }
    }
    return bytes;
  }

  SocketManager* manager = nullptr;
  Socket::WindowMessageSignal messages;
  std::vector<Socket*> players;
  bool ok = true;
  long hostReceived = 0;
  long hostBytesIn = 0;
  long taken = 0;
  float checksum = 0.0f;
};

void BM_LanRaceSecond(benchmark::State& state) {
  Mesh mesh;
  if (!mesh.ok) {
    state.SkipWithError("the eight players did not join");
    return;
  }
  long sent = 0;
  const long hostBefore = mesh.hostBytesIn;
  for (auto _ : state) {
    for (int t = 0; t < kTicksPerSecond; ++t) {
      sent += mesh.tick(t, true);
      mesh.pumpOnce();
    }
  }
  // What is still on its way.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  mesh.pumpUntil([&] { return std::chrono::steady_clock::now() > settle; });
  const double seconds = static_cast<double>(state.iterations());
  // sent counts a packet once per receiver.
  state.counters["player_sent_bytes_per_s"] = static_cast<double>(sent) / kPlayers / seconds;
  state.counters["player_to_each_peer_bytes_per_s"] = static_cast<double>(sent) / kPlayers / (kPlayers - 1) / seconds;
  state.counters["host_received_bytes_per_s"] = static_cast<double>(mesh.hostBytesIn - hostBefore) / seconds;
  benchmark::DoNotOptimize(mesh.checksum);
}
BENCHMARK(BM_LanRaceSecond)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LanHostTick8Players(benchmark::State& state) {
  Mesh mesh;
  if (!mesh.ok) {
    state.SkipWithError("the eight players did not join");
    return;
  }
  int number = 0;
  for (auto _ : state) {
    // The clients' packets of this tick are on their way (not counted) ...
    state.PauseTiming();
    mesh.tick(number, false);
    for (std::size_t i = 1; i < mesh.players.size(); ++i) mesh.players[i]->update();
    state.ResumeTiming();
    // ... and the host's tick takes them in and sends its own.
    const long before = mesh.hostReceived;
    if (!mesh.pumpUntil([&] { return mesh.hostReceived - before >= kPlayers - 1; })) {
      state.SkipWithError("packets lost");
      break;
    }
    CarSteuerDatenpaket control;
    control.m_carName.set(L"CAR_0");
    control.m_lenkung = static_cast<float>(number % 3) - 1.0f;
    mesh.host()->sendPaket(control, SendTarget::forGroups(0xFFFFFFFFu), true);
    mesh.host()->update();
    ++number;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LanHostTick8Players)->Unit(benchmark::kMicrosecond);

}  // namespace
