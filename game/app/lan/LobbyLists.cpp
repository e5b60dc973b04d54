// The lists of a network game's lobby and their rows on the screen.
#include "game/app/lan/LobbyLists.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/net/FoundSocket.h"
#include "engine/net/PaketWire.h"
#include "engine/net/SocketPlayer.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/LanLogic.h"
#include "game/net/GamePakets.h"

// Ties remote endpoints to clickable rows: each entry is allocated in add, and each row carries
// its entry's pointer as user data, so a click leads straight back to it. News from a found socket
// arrives at onFoundChanged, which remembers the game's name and refreshes the server rows.
// Restyling falls back on a rebuild when row and entry counts differ. Deletion goes through
// remove, which clears every pointer to the entry first. On destruction the entries go before the
// row references, because remove still walks the rows to blank their user data.
LobbyLists::~LobbyLists() {
  clear();
  releaseRows();
}

// The signal connection made here is undone in remove, so an entry deleted any other way would
// leave it in place.
LobbyEntry* LobbyLists::add(std::vector<LobbyEntry*>& list, Trov::FoundSocket& found) {
  found.infoChanged.connect(this, &LobbyLists::onFoundChanged);
  auto* entry = new LobbyEntry;
  entry->found = &found;
  list.push_back(entry);
  return entry;
}

void LobbyLists::onFoundChanged(Trov::FoundSocket& found) {
  if (const Trov::SocketInfoDatenPaket* info = found.getInfo()) {
    const std::wstring name = Trov::printableLine(info->getName());
    // The old name goes before the limit is checked, so a known game at 64 names drops to 63 and
    // pushes nobody out, while a new one at 64 evicts the oldest. Re-adding at the end keeps the
    // vector ordered by latest news.
    m_knownGames.erase(std::remove_if(m_knownGames.begin(), m_knownGames.end(),
                                      [&](const auto& known) { return known.first == found.getGUID(); }),
                       m_knownGames.end());
    if (m_knownGames.size() >= kKnownGameLimit) m_knownGames.erase(m_knownGames.begin());
    if (!name.empty()) m_knownGames.emplace_back(found.getGUID(), name);
  }
  styleServerRows();
  updateClientNameButton();
}

// Each remove shortens the list it came from, which is what ends the loop.
void LobbyLists::clear() {
  for (std::vector<LobbyEntry*>* list : {&pending, &servers, &players}) {
    while (!list->empty()) remove(list->back());
  }
}

// Searches each list from its end, so of two entries for one found socket in a list the later one
// wins.
LobbyEntry* LobbyLists::find(const Trov::FoundSocket* found) const {
  for (const std::vector<LobbyEntry*>* list : {&pending, &servers, &players}) {
    for (auto it = list->rbegin(); it != list->rend(); ++it)
      if ((*it)->found == found) return *it;
  }
  return nullptr;
}

LobbyEntry* LobbyLists::findByPlayer(const Trov::SocketPlayer* player) const {
  // An endpoint without a player yet also yields null, so a null argument would otherwise match
  // it.
  if (player == nullptr) return nullptr;
  for (const std::vector<LobbyEntry*>* list : {&pending, &servers, &players}) {
    for (auto it = list->rbegin(); it != list->rend(); ++it)
      if ((*it)->found != nullptr && (*it)->found->getPlayer() == player) return *it;
  }
  return nullptr;
}

void LobbyLists::remove(LobbyEntry* entry) {
  if (entry == nullptr) return;
  for (std::vector<LobbyEntry*>* list : {&pending, &servers, &players})
    list->erase(std::remove(list->begin(), list->end(), entry), list->end());
  // Nothing points to it afterwards.
  for (LobbyEntry** chosen : {&chosenServer, &connectedServer, &chosenClient})
    if (*chosen == entry) *chosen = nullptr;
  // The rows stay on screen until the next rebuild; with null user data a click on one is ignored
  // instead of reaching a deleted entry.
  for (std::vector<Trov::GUIWindow*>* rows : {&m_serverRows, &m_clientRows})
    for (Trov::GUIWindow* row : *rows)
      if (row->getUserData() == entry) row->setUserData(nullptr);
  // Reads the found socket, which therefore must still exist when its entry is removed.
  if (entry->found != nullptr) entry->found->infoChanged.disconnect(this);
  delete entry;
}

std::wstring LobbyLists::nameOf(const LobbyEntry* entry) const {
  if (entry == nullptr || entry->found == nullptr) return GameIds::kEntryNameError;
  if (const Trov::SocketPlayer* player = entry->found->getPlayer()) return player->getName();
  if (std::wstring game = gameNameOf(entry); !game.empty()) return game;
  return Trov::addressToString(entry->found->getAddress());
}

std::wstring LobbyLists::gameNameOf(const LobbyEntry* entry) const {
  if (entry == nullptr || entry->found == nullptr) return std::wstring();
  // A present info settles the answer even when its name is empty; nameOf then shows the address,
  // not the remembered name.
  if (const Trov::SocketInfoDatenPaket* info = entry->found->getInfo()) return info->getName();
  for (const auto& [guid, name] : m_knownGames)
    if (guid == entry->found->getGUID()) return name;
  return std::wstring();
}

// Pushes one item for every entry, even a null one, since callers pick names by the entry's index.
// The tag is the player's number, such as "ID 3", or the address while there is no player.
std::vector<std::wstring> LobbyLists::entryNames(const std::vector<LobbyEntry*>& entries) const {
  std::vector<lan::ListedName> listed;
  for (const LobbyEntry* entry : entries) {
    const Trov::SocketPlayer* player =
        entry != nullptr && entry->found != nullptr ? entry->found->getPlayer() : nullptr;
    std::wstring tag;
    if (player != nullptr) {
      tag = L"ID " + std::to_wstring(player->getPlayerID());
    } else if (entry != nullptr && entry->found != nullptr) {
      tag = Trov::addressToString(entry->found->getAddress());
    }
    listed.push_back({nameOf(entry), tag});
  }
  return lan::distinctNames(listed);
}

void LobbyLists::rebuildServerRows() {
  rebuildRows({GameIds::kServerPanel, GameIds::kServerRowTemplate, GameIds::kServerRowPrefix}, servers, m_serverRows,
              &LobbyLists::onServerRowClicked);
  // Calls styleRows directly: styleServerRows would rebuild again whenever the counts still
  // differ, for example 2 servers and no rows because the template is missing, and never return.
  styleRows(servers, m_serverRows, chosenServer);
}

void LobbyLists::rebuildClientRows() {
  rebuildRows({GameIds::kClientPanel, GameIds::kClientRowTemplate, GameIds::kClientRowPrefix}, players, m_clientRows,
              &LobbyLists::onClientRowClicked);
  styleRows(players, m_clientRows, chosenClient);
}

void LobbyLists::rebuildRows(const LobbyRowIds& ids, const std::vector<LobbyEntry*>& entries,
                             std::vector<Trov::GUIWindow*>& rows, void (LobbyLists::*clicked)(Trov::GUIWindow&)) {
  // Gives up only the list's references; the panel's own go with removeAllChildren below.
  for (Trov::GUIWindow* row : rows) row->release();
  rows.clear();
  Trov::GUIWindow* panel = m_gui.findWindow(ids.panel);
  // Leaves the row list empty, so with entries present the next restyle sees unequal counts and
  // tries the rebuild again.
  if (panel == nullptr) return;
  panel->removeAllChildren();
  panel->getOptions().layoutManager = L"DEFAULT";
  const auto* rowTemplate = dynamic_cast<const Trov::GUIButton*>(m_gui.findWindow(ids.rowTemplate));
  if (rowTemplate == nullptr) return;
  const std::vector<std::wstring> names = entryNames(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto* row = dynamic_cast<Trov::GUIButton*>(rowTemplate->clone());
    if (row == nullptr) continue;
    row->setName(ids.prefix + std::to_wstring(i));
    row->getLabel()->setText(names[i]);
    row->setUserData(entries[i]);
    Trov::GUIWindowOptions& options = row->getOptions();
    options.visible = true;
    options.layoutParam = L"TOP";
    options.usableForLayoutManager = true;
    row->clickedLeftSignal.connect(this, clicked);
    // The list holds the clone's first reference, the panel its own.
    rows.push_back(row);
    panel->addChild(row);
  }
  // Runs once, after all rows are in and their layout options set.
  panel->updateRect();
}

void LobbyLists::releaseRows() {
  for (std::vector<Trov::GUIWindow*>* rows : {&m_serverRows, &m_clientRows}) {
    for (Trov::GUIWindow* row : *rows) row->release();
    rows->clear();
  }
}

void LobbyLists::styleRows(const std::vector<LobbyEntry*>& entries, std::vector<Trov::GUIWindow*>& rows,
                           const LobbyEntry* chosen) {
  const std::vector<std::wstring> names = entryNames(entries);
  for (std::size_t i = 0; i < rows.size() && i < entries.size(); ++i) {
    auto* button = dynamic_cast<Trov::GUIButton*>(rows[i]);
    if (button == nullptr) continue;
    Trov::GUILabel* label = button->getLabel();
    label->setText(names[i]);
    // A row whose entry was removed has null user data and would pass for chosen when nothing is
    // chosen, hence the null check.
    const bool isChosen = chosen != nullptr && rows[i]->getUserData() == chosen;
    // Both outcomes are written on every pass, so the row chosen before returns to the plain look.
    label->setFontStyle(isChosen ? GameIds::kActiveServerStyle : GameIds::kServerStyle, 0);
    label->setFontStyle(isChosen ? GameIds::kActiveServerMarkedStyle : GameIds::kServerMarkedStyle, 1);
    label->setFont(isChosen ? GameIds::kActiveServerFont : GameIds::kServerFont);
  }
}

void LobbyLists::styleServerRows() {
  // Compares counts only: 3 rows against 4 servers rebuilds, equal counts just renew texts and
  // styles.
  if (m_serverRows.size() != servers.size()) {
    rebuildServerRows();
    return;
  }
  styleRows(servers, m_serverRows, chosenServer);
}

void LobbyLists::styleClientRows() {
  if (m_clientRows.size() != players.size()) {
    rebuildClientRows();
    return;
  }
  styleRows(players, m_clientRows, chosenClient);
}

void LobbyLists::updateClientNameButton() {
  auto* button = dynamic_cast<Trov::GUIButton*>(m_gui.findWindow(GameIds::kClientNameButton));
  // With nobody asking, the button keeps its last text.
  if (button == nullptr || pending.empty()) return;
  button->getLabel()->setText(nameOf(pending.front()));
}

void LobbyLists::onServerRowClicked(Trov::GUIWindow& row) {
  auto* entry = static_cast<LobbyEntry*>(row.getUserData());
  // The pointer is only compared with the list's members, not followed, before it becomes the
  // choice.
  if (entry == nullptr || std::find(servers.begin(), servers.end(), entry) == servers.end()) return;
  chosenServer = entry;
  styleServerRows();
}

void LobbyLists::onClientRowClicked(Trov::GUIWindow& row) {
  auto* entry = static_cast<LobbyEntry*>(row.getUserData());
  if (entry == nullptr || std::find(players.begin(), players.end(), entry) == players.end()) return;
  chosenClient = entry;
  styleClientRows();
}
