/*
 * Links a found entry and its player both ways: the entry holds a reference, and the player's link
 * back is cleared only while it still names this entry.
 */
#include "engine/net/FoundSocket.h"

#include "engine/net/SocketPlayer.h"

namespace Trov {

FoundSocket::FoundSocket(const SOCKADDR_IN& a, const PlayerGUID& g) : address(a), guid(g) {}

FoundSocket::~FoundSocket() {
  if (player) {
    if (player->getFoundSocket() == this) player->setFoundSocket(nullptr);
    player->release();
    player = nullptr;
  }
}

void FoundSocket::setInfo(const SocketInfoDatenPaket& paket) {
  info.reset(static_cast<SocketInfoDatenPaket*>(paket.clone()));
  infoChanged.emit(*this);
}

void FoundSocket::setPlayer(SocketPlayer* newPlayer) {
  // Retained before the old one is released, so setting the same player again cannot drop its last
  // reference.
  if (newPlayer) newPlayer->addRef();
  if (player) {
    if (player->getFoundSocket() == this) player->setFoundSocket(nullptr);
    player->release();
  }
  player = newPlayer;
  if (player) {
    player->setFoundSocket(this);
    player->foundSocketSet.emit(*player);
  }
  playerSet.emit(*this);
}

void FoundSocket::clearPlayer() {
  if (!player) return;
  if (player->getFoundSocket() == this) player->setFoundSocket(nullptr);
  // Detached before the release, so code run by it finds no player here.
  SocketPlayer* old = player;
  player = nullptr;
  old->release();
  playerSet.emit(*this);
}

}  // namespace Trov
