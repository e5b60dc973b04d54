#include "game/app/base/ButtonTable.h"

#include <utility>

#include "engine/core/MyLogger.h"
#include "engine/gui/GUIWindow.h"
#include "game/rules/GameLog.h"

bool ButtonRouter::takeRow(Entry& entry, const ButtonRow& row) {
  if (!row.handler) {
    gameLogLine(100, Trov::LOG_TYPE_ERROR,
                L"ButtonRouter: the button \"" + row.id + L"\" of " + entry.owner + L" has no handler; refused");
    return false;
  }
  const std::wstring taken = ownerOf(row.id);
  if (!taken.empty() || entry.rows.count(row.id) != 0) {
    gameLogLine(100, Trov::LOG_TYPE_ERROR,
                L"ButtonRouter: the button \"" + row.id + L"\" of " + entry.owner + L" is already a row of " +
                    (taken.empty() ? entry.owner : taken) + L"; the first row stays");
    return false;
  }
  entry.rows.emplace(row.id, row);
  return true;
}

std::size_t ButtonRouter::add(const std::wstring& owner, const ButtonTable& table) {
  Entry entry;
  entry.owner = owner;
  std::size_t taken = 0;
  for (const ButtonRow& row : table)
    if (takeRow(entry, row)) ++taken;
  m_entries.push_back(std::move(entry));
  return taken;
}

void ButtonRouter::addClaim(const std::wstring& owner, Claim claim) {
  if (!claim) return;
  Entry entry;
  entry.owner = owner;
  entry.claim = std::move(claim);
  m_entries.push_back(std::move(entry));
}

std::size_t ButtonRouter::add(const ButtonRouter& part) {
  std::size_t taken = 0;
  for (const Entry& other : part.m_entries) {
    if (other.claim) {
      addClaim(other.owner, other.claim);
      continue;
    }
    Entry entry;
    entry.owner = other.owner;
    for (const auto& [id, row] : other.rows)
      if (takeRow(entry, row)) ++taken;
    m_entries.push_back(std::move(entry));
  }
  return taken;
}

bool ButtonRouter::route(Trov::GUIWindow& window) const {
  // A copy: a handler may change or drop the window.
  const std::wstring id = window.getUserId();
  // By index and with copies of what runs: a handler may register more.
  for (std::size_t index = 0; index < m_entries.size(); ++index) {
    if (m_entries[index].claim) {
      const Claim claim = m_entries[index].claim;
      if (claim(window)) return true;
      continue;
    }
    const auto found = m_entries[index].rows.find(id);
    if (found == m_entries[index].rows.end()) continue;
    const ButtonRow row = found->second;
    if (row.when && !row.when()) continue;
    row.handler(window);
    if (!row.passOn) return true;
  }
  return false;
}

std::wstring ButtonRouter::ownerOf(const std::wstring& id) const {
  for (const Entry& entry : m_entries)
    if (entry.rows.count(id) != 0) return entry.owner;
  return std::wstring();
}
