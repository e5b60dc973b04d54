// ListenerOrder: listeners of one engine signal that the game calls in an
// order written down in a table, not in the order they happened to connect.
//
// The game owns one object per signal (DeviceResetOrder.h, TypedKeyOrder.h,
// MenuChangeOrder.h) and hands it to its parts through the engine links; a
// part adds its listener under its row of the table (Rank, an enum whose
// values are the order) and keeps the Registration for as long as it listens: the
// registration's end takes the listener out. Listeners of the same row are
// called in the order they were added; the tables give each listener a row
// of its own, so that order does not matter.
//
// The order object must outlive every registration (the game holds it
// before its parts). A listener may add or end registrations while it is
// called: one that ended is not called any more, one that was added is called
// from the next signal on. Main thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// Ends a listener's place in an order when it goes (move only).
class ListenerRegistration {
 public:
  ListenerRegistration() = default;
  explicit ListenerRegistration(std::function<void()> remove) : m_remove(std::move(remove)) {}
  ~ListenerRegistration() { reset(); }
  ListenerRegistration(ListenerRegistration&& other) noexcept : m_remove(std::exchange(other.m_remove, nullptr)) {}
  ListenerRegistration& operator=(ListenerRegistration&& other) noexcept {
    if (this != &other) {
      reset();
      m_remove = std::exchange(other.m_remove, nullptr);
    }
    return *this;
  }
  ListenerRegistration(const ListenerRegistration&) = delete;
  ListenerRegistration& operator=(const ListenerRegistration&) = delete;

  // Takes the listener out now (nothing when it is out already).
  void reset() {
    if (m_remove) std::exchange(m_remove, nullptr)();
  }
  bool active() const { return static_cast<bool>(m_remove); }

 private:
  std::function<void()> m_remove;
};

// The listeners of one kind (Listener: a std::function) sorted by their rank.
template <typename Rank, typename Listener>
class ListenerOrder {
 public:
  ListenerOrder() = default;
  ListenerOrder(const ListenerOrder&) = delete;
  ListenerOrder& operator=(const ListenerOrder&) = delete;

  ListenerRegistration add(Rank rank, Listener listener) {
    const std::size_t id = ++m_lastId;
    Entry entry{rank, id, std::move(listener)};
    // After every listener of a lower or the same rank.
    const auto at =
        std::upper_bound(m_entries.begin(), m_entries.end(), rank, [](Rank r, const Entry& e) { return r < e.rank; });
    m_entries.insert(at, std::move(entry));
    return ListenerRegistration([this, id] { remove(id); });
  }

  // Calls each listener of the snapshot in rank order (backwards: the highest
  // rank first) while visit returns true; visit(listener) returns whether to
  // go on. Listeners that ended meanwhile are left out.
  template <typename Visit>
  void forEach(bool backwards, Visit&& visit) {
    std::vector<std::size_t> ids;
    ids.reserve(m_entries.size());
    for (const Entry& entry : m_entries) ids.push_back(entry.id);
    if (backwards) std::reverse(ids.begin(), ids.end());
    for (std::size_t id : ids) {
      const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
      if (it == m_entries.end()) continue;
      // A copy: the listener may end its own registration while it runs.
      Listener listener = it->listener;
      if (!visit(listener)) return;
    }
  }

  std::size_t size() const { return m_entries.size(); }

 private:
  struct Entry {
    Rank rank;
    std::size_t id;
    Listener listener;
  };
  void remove(std::size_t id) {
    std::erase_if(m_entries, [id](const Entry& e) { return e.id == id; });
  }
  std::vector<Entry> m_entries;
  std::size_t m_lastId = 0;
};
