// Who reaches whom: the clients' reports, the pairs the host's lobby
// names, and the line-up the host settles at a race's start.
#include "game/app/lan/LobbyMesh.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/gui/GUILabel.h"
#include "engine/net/FoundSocket.h"
#include "engine/net/SendTarget.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketPlayer.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/LanHost.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/lan/LobbyConnection.h"
#include "game/app/lan/LobbyLists.h"
#include "game/app/race/Notice.h"
#include "game/net/GamePakets.h"
#include "game/rules/GameLog.h"

// The empty notice goes through showUnreached so the waiting room's label gets its saved text
// back. Clearing m_unreachedShown directly would leave the old names on the screen.
void LobbyMesh::forget() {
  m_reports.clear();
  m_unreached.clear();
  showUnreached(std::wstring());
  m_waiting = false;
  m_notice.clear();
  m_reportedTo = 0;
  m_reported.clear();
}

// Keeps one entry per client ID: a newer report replaces the whole older list, so a link missing
// from it counts as gone.
void LobbyMesh::takeReport(std::uint32_t clientId, const std::vector<std::uint32_t>& reached) {
  for (auto& [id, ids] : m_reports) {
    if (id != clientId) continue;
    ids = reached;
    return;
  }
  m_reports.emplace_back(clientId, reached);
}

// Accepted clients that have not joined yet are left out, so the result can be shorter than
// m_lists.players.
std::vector<std::pair<std::uint32_t, std::wstring>> LobbyMesh::joinedClients() const {
  std::vector<std::pair<std::uint32_t, std::wstring>> clients;
  for (const LobbyEntry* entry : m_lists.players)
    if (m_conn.hasJoined(*entry)) clients.emplace_back(entry->found->getPlayer()->getPlayerID(), m_lists.nameOf(entry));
  return clients;
}

// The returned pairs are indices into clients, not player IDs, so mesh must keep the same order
// and length.
std::vector<std::pair<std::size_t, std::size_t>> LobbyMesh::unreached(
    const std::vector<std::pair<std::uint32_t, std::wstring>>& clients) const {
  std::vector<lan::MeshClient> mesh;
  for (const auto& [clientId, name] : clients) {
    lan::MeshClient client;
    client.id = clientId;
    for (const auto& [id, reached] : m_reports) {
      // ID 0 stands for a client without a player yet; it takes no report and stays unreported.
      if (id != client.id || client.id == 0) continue;
      client.reported = true;
      client.reaches = reached;
    }
    mesh.push_back(client);
  }
  return lan::unreachedPairs(mesh);
}

// Rebuilds the pair list on each call. A pair still broken keeps its first time, while one that
// recovered drops out and gets the full grace time if it breaks again.
void LobbyMesh::watchLobby(std::uint32_t now, bool startWaits) {
  const std::vector<std::pair<std::uint32_t, std::wstring>> clients = joinedClients();
  std::vector<Pair> pairs;
  std::vector<std::pair<std::wstring, std::wstring>> named;
  for (const auto& [a, b] : unreached(clients)) {
    Pair pair{clients[a].first, clients[b].first, now};
    for (const Pair& known : m_unreached)
      if (known.first == pair.first && known.second == pair.second) pair.since = known.since;
    pairs.push_back(pair);
    // Unsigned difference: the tick count may wrap.
    if (startWaits || now - pair.since >= lan::kMeshGraceMs) named.emplace_back(clients[a].second, clients[b].second);
  }
  m_unreached = std::move(pairs);
  showUnreached(lan::unreachedNotice(named));
}

bool LobbyMesh::everyoneReaches() const {
  const std::vector<std::pair<std::uint32_t, std::wstring>> clients = joinedClients();
  // unreached sees only joined clients, so the sizes are compared too: with three accepted and two
  // joined the answer is false. An empty lobby passes the size test as 0 and 0, so NetLobby checks
  // for players itself.
  return clients.size() == m_lists.players.size() && unreached(clients).empty();
}

void LobbyMesh::showUnreached(const std::wstring& notice) {
  // watchLobby calls this at every step; without this return the notice and its log line would
  // repeat each time.
  if (notice == m_unreachedShown) return;
  m_unreachedShown = notice;
  if (Trov::GUILabel* hint = lobbyLabel(m_gui, GameIds::kHostHintLabel)) {
    // The label's own text is saved only once, before the first overwrite; saving it later could
    // keep a notice as the original.
    if (!m_hintSaved) {
      m_hintText = hint->getText();
      m_hintSaved = true;
    }
    hint->setText(notice.empty() ? m_hintText : notice);
  }
  if (notice.empty()) {
    if (m_hintSaved) gameLogLine(75, Trov::LOG_TYPE_INFO, L"NetLobby: every player reaches every other");
    return;
  }
  m_game.showNoticeFor(notice, Notice::kConnectionLostLength);
  gameLogLine(75, Trov::LOG_TYPE_INFO, L"NetLobby: notice: " + notice);
}

// Polled until it returns true. The clock starts at the first call, which racePlayersSettled makes
// only once all clients have chosen. A call after true would begin a new wait and send another
// line-up.
bool LobbyMesh::settle(std::uint32_t now) {
  Trov::Socket* socket = m_conn.socket();
  if (!m_waiting) {
    m_waiting = true;
    m_waitStart = now;
  }
  std::vector<std::pair<std::uint32_t, std::wstring>> clients;
  // Unlike joinedClients this takes every accepted entry, with ID 0 where there is no player, so
  // each one gets a slot.
  for (const LobbyEntry* entry : m_lists.players) {
    const Trov::SocketPlayer* player = entry->found != nullptr ? entry->found->getPlayer() : nullptr;
    clients.emplace_back(player != nullptr ? player->getPlayerID() : 0, m_lists.nameOf(entry));
  }
  const std::vector<std::pair<std::size_t, std::size_t>> pairs = unreached(clients);
  // Unsigned difference: the tick count may wrap.
  if (!pairs.empty() && now - m_waitStart < lan::kMeshWaitMs) return false;
  m_waiting = false;
  // The lobby's start waited for every client to reach every other: a link
  // lost since leaves no one out.
  for (const auto& [a, b] : pairs)
    gameLogLine(50, Trov::LOG_TYPE_WARNING,
                L"NetLobby: " + clients[a].second + L" and " + clients[b].second +
                    L" do not reach each other since the start; both race");

  std::vector<StartAufstellungDatenpaket::Entry> lineUp;
  const Trov::SocketPlayer* own = socket != nullptr ? socket->getOwnPlayer() : nullptr;
  lineUp.push_back({own != nullptr ? own->getPlayerID() : 0, lan::kHostSlot, own != nullptr ? own->getName() : L""});
  std::int32_t slot = lan::kHostSlot;
  // Slots follow the order of m_lists.players: with two clients they are kHostSlot + 1 and
  // kHostSlot + 2.
  for (const auto& [id, name] : clients) lineUp.push_back({id, ++slot, name});
  std::wstring line = L"NetLobby: start line-up:";
  for (const StartAufstellungDatenpaket::Entry& entry : lineUp)
    line += L" " + entry.name + L" (slot " + std::to_wstring(entry.slot) + L")";
  gameLogLine(75, Trov::LOG_TYPE_INFO, line);
  StartAufstellungDatenpaket paket(lineUp);
  m_conn.sendToPlayers(paket, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline);
  return true;
}

void LobbyMesh::tick() {
  // The notice stays stored while the race loads, and is cleared once shown so that it appears a
  // single time.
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
    // Forgetting the host makes the next one found get a report even if the reached IDs are
    // unchanged.
    m_reportedTo = 0;
    return;
  }
  // Sorted so that a mere change in the socket's player order does not look like a new set of
  // connections.
  std::sort(reached.begin(), reached.end());
  if (host->getPlayerID() == m_reportedTo && reached == m_reported) return;
  VerbindungenDatenpaket report(reached);
  socket->sendPaket(report, Trov::SendTarget::forPlayer(host), true);
  m_reportedTo = host->getPlayerID();
  m_reported = reached;
}
