/*
 * Dispatches a click by walking one list of entries, where an entry is a claim, a table of rows
 * keyed by window id, or a place that another router may stand in. Registering appends to the
 * list, so the order of registering is the order of asking. Routers nest: the place's part pointer
 * and the inner router's m_outer point at each other, and the constructor, the destructor and a
 * takeover change both sides together. A new row's id is first searched for from the outermost
 * router down through the occupied places.
 */
#include "game/app/base/ButtonTable.h"

#include <utility>

#include "engine/core/MyLogger.h"
#include "engine/gui/GUIWindow.h"
#include "game/rules/GameLog.h"

ButtonRouter::ButtonRouter(ButtonRouter* outer, const std::wstring& place) : m_place(place) {
  if (outer == nullptr) return;
  Entry* entry = outer->findPlace(place);
  if (entry == nullptr) {
    gameLogLine(50, Trov::LOG_TYPE_WARNING,
                L"ButtonRouter: there is no place \"" + place + L"\" for a part's buttons; they are not routed");
    return;
  }
  // A router made later for the same place takes it over.
  if (entry->part != nullptr) entry->part->m_outer = nullptr;
  entry->part = this;
  // Set only once the place is found, so a router with a null m_outer has no entry to clear when
  // it ends.
  m_outer = outer;
}

ButtonRouter::~ButtonRouter() {
  if (m_outer != nullptr) {
    // The entry is searched by name again because m_entries moves its elements when it grows, so a
    // pointer kept from the constructor could dangle.
    if (Entry* entry = m_outer->findPlace(m_place); entry != nullptr && entry->part == this) entry->part = nullptr;
  }
  // Routers still standing in a place live on alone; without this their destructors would reach
  // into this destroyed one.
  for (Entry& entry : m_entries)
    if (entry.part != nullptr) entry.part->m_outer = nullptr;
}

ButtonRouter::Entry* ButtonRouter::findPlace(const std::wstring& place) {
  for (Entry& entry : m_entries)
    if (entry.place && entry.owner == place) return &entry;
  return nullptr;
}

bool ButtonRouter::takeRow(Entry& entry, const ButtonRow& row) {
  if (!row.handler) {
    gameLogLine(100, Trov::LOG_TYPE_ERROR,
                L"ButtonRouter: the button \"" + row.id + L"\" of " + entry.owner + L" has no handler; refused");
    return false;
  }
  // Every row of the outermost router this one stands in, with its places.
  const ButtonRouter* top = this;
  while (top->m_outer != nullptr) top = top->m_outer;
  const std::wstring taken = top->ownerOf(row.id);
  // The caller appends the entry only after its last row, so ownerOf cannot see it yet. If a table
  // lists the same id twice, taken is empty for the second row and only the count of 1 in
  // entry.rows refuses it.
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
    // The router in a place has a single m_outer, which names part, so it cannot stand here as
    // well.
    if (other.place) continue;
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

void ButtonRouter::addPlace(const std::wstring& place, std::function<bool()> open) {
  if (findPlace(place) != nullptr) {
    gameLogLine(100, Trov::LOG_TYPE_ERROR, L"ButtonRouter: the place \"" + place + L"\" is there already; refused");
    return;
  }
  Entry entry;
  entry.owner = place;
  entry.place = true;
  entry.open = std::move(open);
  m_entries.push_back(std::move(entry));
}

bool ButtonRouter::route(Trov::GUIWindow& window) const {
  // A copy: a handler may change or drop the window.
  const std::wstring id = window.getUserId();
  // By index and with copies of what runs: a handler may register more, or
  // end the part whose router stands in a place.
  for (std::size_t index = 0; index < m_entries.size(); ++index) {
    const Entry& entry = m_entries[index];
    if (entry.claim) {
      const Claim claim = entry.claim;
      if (claim(window)) return true;
      continue;
    }
    if (entry.place) {
      // A vacant or closed place does not end the search; later entries are still asked.
      if (entry.part == nullptr) continue;
      if (entry.open) {
        const std::function<bool()> open = entry.open;
        if (!open()) continue;
      }
      // Read through the index again, since open() may have grown the vector or ended the part,
      // leaving the entry reference or an earlier part pointer stale.
      if (ButtonRouter* part = m_entries[index].part; part != nullptr && part->route(window)) return true;
      continue;
    }
    const auto found = entry.rows.find(id);
    if (found == entry.rows.end()) continue;
    const ButtonRow row = found->second;
    row.handler(window);
    return true;
  }
  return false;
}

std::wstring ButtonRouter::ownerOf(const std::wstring& id) const {
  for (const Entry& entry : m_entries) {
    if (entry.rows.count(id) != 0) return entry.owner;
    // The place's open condition is not asked here, so an id in a closed place still counts as
    // taken.
    if (entry.part != nullptr) {
      std::wstring owner = entry.part->ownerOf(id);
      if (!owner.empty()) return owner;
    }
  }
  return std::wstring();
}
