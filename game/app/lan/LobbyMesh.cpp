// Who reaches whom at a race's start: the clients' reports, the host's
// bounded wait and the line-up it settles.
#include "game/app/lan/LobbyMesh.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/net/FoundSocket.h"
#include "engine/net/SendTarget.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketPlayer.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/lan/LobbyConnection.h"
#include "game/app/lan/LobbyLists.h"
#include "game/app/lan/LanHost.h"
#include "game/app/race/Notice.h"
#include "game/net/GamePakets.h"
#include "game/rules/GameLog.h"

void LobbyMesh::forget() {
  m_reports.clear();
  m_waiting = false;
  m_notice.clear();
  m_reportedTo = 0;
  m_reported.clear();
}

void LobbyMesh::takeReport(std::uint32_t clientId, const std::vector<std::uint32_t>& reached) {
  for (auto& [id, ids] : m_reports) {
    if (id != clientId) continue;
    ids = reached;
    return;
  }
  m_reports.emplace_back(clientId, reached);
}

bool LobbyMesh::settle(std::uint32_t now) {
  Trov::Socket* socket = m_conn.socket();
  if (!m_waiting) {
    m_waiting = true;
    m_waitStart = now;
  }
  auto idOf = [](const LobbyEntry* entry) -> std::uint32_t {
    const Trov::SocketPlayer* player = entry->found != nullptr ? entry->found->getPlayer() : nullptr;
    return player != nullptr ? player->getPlayerID() : 0;
  };
  std::vector<lan::MeshClient> clients;
  for (const LobbyEntry* entry : m_lists.players) {
    lan::MeshClient client;
    client.id = idOf(entry);
    for (const auto& [id, reached] : m_reports) {
      if (id != client.id || client.id == 0) continue;
      client.reported = true;
      client.reaches = reached;
    }
    clients.push_back(client);
  }
  const std::vector<std::size_t> racing = lan::racingClients(clients);
  // Unsigned difference: the tick count may wrap.
  if (racing.size() < clients.size() && now - m_waitStart < lan::kMeshWaitMs) return false;
  m_waiting = false;

  std::vector<StartAufstellungDatenpaket::Entry> lineUp;
  const Trov::SocketPlayer* own = socket != nullptr ? socket->getOwnPlayer() : nullptr;
  lineUp.push_back({own != nullptr ? own->getPlayerID() : 0, lan::kHostSlot, own != nullptr ? own->getName() : L""});
  std::vector<LobbyEntry*> leftOut;
  std::vector<std::wstring> leftOutNames;
  std::int32_t slot = lan::kHostSlot;
  for (std::size_t i = 0; i < m_lists.players.size(); ++i) {
    LobbyEntry* entry = m_lists.players[i];
    const bool races = std::find(racing.begin(), racing.end(), i) != racing.end();
    lineUp.push_back({idOf(entry), races ? ++slot : StartAufstellungDatenpaket::kLeftOut, m_lists.nameOf(entry)});
    if (races) continue;
    leftOut.push_back(entry);
    leftOutNames.push_back(m_lists.nameOf(entry));
  }
  std::wstring line = L"NetLobby: start line-up:";
  for (const StartAufstellungDatenpaket::Entry& entry : lineUp)
    line += L" " + entry.name + (entry.slot >= 0 ? L" (slot " + std::to_wstring(entry.slot) + L")" : L" (left out)");
  gameLogLine(75, Trov::LOG_TYPE_INFO, line);
  // Those left out are no longer the lobby's clients: the start waits for
  // them no more and takes nothing from them.
  for (LobbyEntry* entry : leftOut) {
    gameLogLine(75, Trov::LOG_TYPE_INFO,
                L"NetLobby: " + m_lists.nameOf(entry) + L" does not reach every other player: left out of the race");
    m_lists.remove(entry);
  }
  if (!leftOut.empty()) m_lists.styleClientRows();
  StartAufstellungDatenpaket paket(lineUp);
  m_conn.sendToPlayers(paket, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline);
  if (!leftOutNames.empty()) noticeAtTheStart(lan::leftOutNotice(leftOutNames));
  return true;
}

void LobbyMesh::tick() {
  if (m_notice.empty() || m_game.isLoading() || m_game.isMenuLevel()) return;
  m_game.showNoticeFor(m_notice, Notice::kConnectionLostLength);
  gameLogLine(75, Trov::LOG_TYPE_INFO, L"NetLobby: notice: " + m_notice);
  m_notice.clear();
}

void LobbyMesh::reportConnections() {
  Trov::Socket* socket = m_conn.socket();
  if (socket == nullptr || m_conn.isHost()) return;
  Trov::SocketPlayer* host = nullptr;
  std::vector<std::uint32_t> reached;
  for (Trov::SocketPlayer* player : socket->getPlayers()) {
    if (player->isLost() || !player->isIdentified() || player->getState() != Trov::SocketPlayer::STATE_CONNECTED)
      continue;
    if (player->isInGroup(Trov::SocketPlayer::HOST_GROUP)) host = player;
    reached.push_back(player->getPlayerID());
  }
  if (host == nullptr) {
    m_reportedTo = 0;
    return;
  }
  std::sort(reached.begin(), reached.end());
  if (host->getPlayerID() == m_reportedTo && reached == m_reported) return;
  VerbindungenDatenpaket report(reached);
  socket->sendPaket(report, Trov::SendTarget::forPlayer(host), true);
  m_reportedTo = host->getPlayerID();
  m_reported = reached;
}
