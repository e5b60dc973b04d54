// Button tables: what a click on a GUI button does, one row per button.
//
// A part of the game that answers buttons lists them as one table
// (ButtonTable): each row names a button's window id (GameIds::k...) once,
// with the handler that runs on its click. The part registers its table
// into a ButtonRouter when it is made; the game's router takes the routers
// of its parts in a fixed order (Tolvo::makeButtons), and the game's one
// click slot (Tolvo::onButtonClicked) hands every click to it. So what a
// button does is found by searching its id: one row, in its part.
//
// Windows whose ids are not fixed (rows made at run time, such as the
// profile list's) are answered by a claim: a function asked with the
// window that says whether the click was its. Claims and tables are asked
// in the order in which they were registered; a part that is made and
// dropped while the game runs (the LAN lobby) is one claim of the game's
// router that asks the part's own router.
//
// An id has one row in a router: a second row with an id that is taken,
// in the same table or another one, is refused with a log line and the
// first row stays. Two rows for one button in two routers are meant only
// where a click does two parts' things in turn; such a row is marked
// (passOn, when) and says why.
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Trov {
class GUIWindow;
}

// One button of a part.
struct ButtonRow {
  using Handler = std::function<void(Trov::GUIWindow& window)>;

  // The window's user id.
  std::wstring id;
  // Runs on the click; may change or drop the window.
  Handler handler;
  // Empty: the row always takes the click. Otherwise the row takes it only
  // while this holds; else the click goes on as if there were no row.
  std::function<bool()> when = {};
  // The click goes on after the handler to what comes after this table (a
  // part's step before the next part's: the LAN lobby leaves the LAN game
  // before the menu flow leaves the race).
  bool passOn = false;
};

// A part's buttons, in the order in which they are registered.
using ButtonTable = std::vector<ButtonRow>;

class ButtonRouter {
 public:
  // Asked with a clicked window; true when the click was the claim's.
  using Claim = std::function<bool(Trov::GUIWindow& window)>;

  // Appends owner's table. A row whose id is taken (by an earlier row of
  // this or another table) is refused with a log line naming both owners;
  // a row without a handler is refused too. Returns the number of rows
  // taken.
  std::size_t add(const std::wstring& owner, const ButtonTable& table);
  // Appends owner's claim; an empty claim is ignored.
  void addClaim(const std::wstring& owner, Claim claim);
  // Appends a part's router: its claims and tables in their order, each
  // row checked as by add. Returns the number of rows taken.
  std::size_t add(const ButtonRouter& part);

  // The click: claims and tables in their order until one takes it.
  // Returns false when none did (an unknown id changes nothing).
  bool route(Trov::GUIWindow& window) const;

  // The owner of the row of that id; empty when there is none.
  std::wstring ownerOf(const std::wstring& id) const;

 private:
  struct Entry {
    std::wstring owner;
    Claim claim;                                       // a claim, or
    std::unordered_map<std::wstring, ButtonRow> rows;  // a table
  };
  bool takeRow(Entry& entry, const ButtonRow& row);

  std::vector<Entry> m_entries;
};
