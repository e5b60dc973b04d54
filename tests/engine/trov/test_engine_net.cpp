// Socket events travel the way the game sees them: the asynchronous select
// posts message 1025 to the engine's window, the main loop dispatches it, the
// window hands it to the engine's window-message signal, and the sockets of
// the engine's socket manager act on it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "engine/trov/TrovEngine.h"
#include "tests/engine/trov/EngineTestSupport.h"

namespace {

using namespace Trov;

TEST(EngineNetwork, SocketEventsArriveThroughTheEngineWindow) {
  TrovEngine& engine = TrovEngine::getInstance();
  ASSERT_TRUE(engine.getWindow().createWindow());
  SocketManager* manager = engine.getSocketList();
  ASSERT_EQ(manager, SocketManager::getInstance());

  Socket* host = manager->createSocket(L"Host");
  Socket* client = manager->createSocket(L"Client");
  ASSERT_NE(host, nullptr);
  for (Socket* s : {host, client}) {
    s->setOwnAddress(0x7F000001);
    s->setBroadcastAddress(0x7FFFFFFF);
    s->setSendInterval(0);
  }
  host->setUdpPort(0);
  host->setTcpPort(0);
  ASSERT_TRUE(host->open());
  ASSERT_TRUE(host->createServer(-1, false, L""));
  client->setUdpPort(host->getUdpPort());
  ASSERT_TRUE(client->open());

  engine.beginLoop();
  auto runUntil = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done() && std::chrono::steady_clock::now() < end) {
      engine.runPass();
      manager->update();
    }
    return done();
  };
  ASSERT_TRUE(client->searchServers(false));
  ASSERT_TRUE(runUntil([&] { return !client->getFoundSockets().empty(); }));
  client->sendConnectRequest(*client->getFoundSockets().front(), L"");
  ASSERT_TRUE(runUntil([&] {
    return host->getPlayers().size() == 1 && client->getOwnPlayer()->getState() == SocketPlayer::STATE_LISTENING;
  }));
  EXPECT_EQ(host->getPlayers().front()->getName(), L"Client");
  EXPECT_EQ(client->getPlayers().front()->getName(), L"Host");

  engine.quit(0);
  engine.runPass();
  engine.endLoop();
  for (Socket* s : {client, host}) {
    manager->destroySocket(s);
    s->release();
  }
}

}  // namespace
