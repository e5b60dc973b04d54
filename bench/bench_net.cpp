// Network: packets cut and decoded per second from a TCP stream, packets
// handled per second through a loopback session, and the loopback round trip
// of a car-control packet (client to host and back, with the message pump
// and the socket update in between as the main loop runs them).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "engine/net/PaketDecoder.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "game/net/GamePakets.h"
#include "platform/win32/messages.h"

namespace {

using namespace Trov;

// Times three uses of one control packet: cutting a prepared byte stream into packets, one-way
// delivery over loopback in batches, and single packets echoed back to their sender. The last two
// share Session, whose constructor takes a host and a client socket through opening, search and
// join. From then on the benchmarks send and then wait in pumpUntil, which alternates window
// messages with the socket manager's update until a counter raised by the receive handlers reaches
// its target.
void BM_CutControlPakets(benchmark::State& state) {
  registerGamePakets();
  CarSteuerDatenpaket control;
  control.m_gas = 0.5f;
  control.m_carName.set(L"Auto_1");
  const std::vector<std::uint8_t> one = control.encode();
  std::vector<std::uint8_t> stream;
  for (int i = 0; i < 100; ++i) stream.insert(stream.end(), one.begin(), one.end());
  // The stream holds whole packets only, so one cutter can serve every iteration: each pass ends
  // on a packet border and the next starts on one.
  PaketStream cutter;
  for (auto _ : state) {
    // Reads of 1400 bytes, as a network delivers them.
    for (std::size_t at = 0; at < stream.size(); at += 1400) {
      cutter.append(stream.data() + at, std::min<std::size_t>(1400, stream.size() - at));
      for (;;) {
        BaseDatenpaket* p = nullptr;
        // Any other result ends the inner loop and the next read is appended. A packet split by a
        // read border is therefore picked up one read later.
        if (cutter.next(p) != PaketStream::Result::Paket) break;
        benchmark::DoNotOptimize(p);
        // The caller owns each packet that next hands out.
        delete p;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_CutControlPakets);

// A host and one joined client on loopback.
struct Session : public sigslot::has_slots<> {
  // The order matters: the manager must run before it creates sockets, the host must serve before
  // the client searches, and the search must have found it before the client asks to join.
  Session() {
    registerGamePakets();
    manager = SocketManager::getInstance();
    manager->startup();
    // Ties the manager to the signal that pumpOnce emits, which is how window messages reach the
    // socket code.
    manager->connectEngine(&messages, nullptr);
    host = manager->createSocket(L"Host");
    client = manager->createSocket(L"Client");
    for (Socket* s : {host, client}) {
      // Both addresses lie in the loopback network, which keeps the search on this machine.
      s->setBroadcastAddress(0x7FFFFFFF);
      s->setOwnAddress(0x7F000001);
      s->setSendInterval(0);
    }
    // Port 0 leaves the choice of a free port to the system, so the client below asks the opened
    // host for its UDP port.
    host->setUdpPort(0);
    host->setTcpPort(0);
    host->open();
    host->createServer(-1, false, L"");
    client->setUdpPort(host->getUdpPort());
    client->open();
    client->searchServers(false);
    pumpUntil([&] { return !client->getFoundSockets().empty(); });
    client->sendConnectRequest(*client->getFoundSockets().front(), L"");
    // The two ends finish the join separately, so both are checked: the client must be listening
    // and the host must list exactly one connected player.
    pumpUntil([&] {
      return client->getOwnPlayer()->getState() == SocketPlayer::STATE_LISTENING && host->getPlayers().size() == 1 &&
             host->getPlayers().front()->getState() == SocketPlayer::STATE_CONNECTED;
    });
    host->userPaketReceived.connect(this, &Session::onHost);
    client->userPaketReceived.connect(this, &Session::onClient);
  }
  ~Session() {
    for (Socket* s : {client, host}) {
      manager->destroySocket(s);
      s->release();
    }
    manager->connectEngine(nullptr, nullptr);
  }
  // Drains this thread's message queue without blocking, then updates the sockets once. Messages
  // go to the signal only and are not dispatched to a window procedure.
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
  // Tests the condition before the clock, so a condition that already holds returns true without
  // pumping. After five seconds without success it returns false.
  bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pumpOnce();
    }
    return true;
  }
  void onHost(Socket& s, UserDatenPaket& p, SocketPlayer& from) {
    ++hostReceived;
    if (echo) s.sendPaket(p, SendTarget::forPlayer(&from), true);
  }
  void onClient(Socket&, UserDatenPaket&, SocketPlayer&) { ++clientReceived; }

  SocketManager* manager;
  Socket::WindowMessageSignal messages;
  Socket* host;
  Socket* client;
  bool echo = false;
  long hostReceived = 0;
  long clientReceived = 0;
};

void BM_LoopbackPaketsHandled(benchmark::State& state) {
  Session session;
  CarSteuerDatenpaket control;
  control.m_carName.set(L"Auto_1");
  SocketPlayer* toHost = session.client->getPlayers().front();
  const int batch = 200;
  for (auto _ : state) {
    // The target counts from the present total, so each iteration waits for its own 200 packets.
    const long target = session.hostReceived + batch;
    for (int i = 0; i < batch; ++i) session.client->sendPaket(control, SendTarget::forPlayer(toHost), true);
    if (!session.pumpUntil([&] { return session.hostReceived >= target; })) {
      state.SkipWithError("packets lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_LoopbackPaketsHandled)->Unit(benchmark::kMillisecond);

void BM_LoopbackControlRoundTrip(benchmark::State& state) {
  Session session;
  session.echo = true;
  CarSteuerDatenpaket control;
  control.m_carName.set(L"Auto_1");
  SocketPlayer* toHost = session.client->getPlayers().front();
  for (auto _ : state) {
    // Only one packet is under way per iteration, so the time is latency and not throughput.
    const long target = session.clientReceived + 1;
    session.client->sendPaket(control, SendTarget::forPlayer(toHost), true);
    if (!session.pumpUntil([&] { return session.clientReceived >= target; })) {
      state.SkipWithError("no answer");
      break;
    }
  }
}
BENCHMARK(BM_LoopbackControlRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
