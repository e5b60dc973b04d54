// Button tables: what a click on a GUI button does, one row per button.
//
// A part of the game that answers buttons lists them as one table
// (ButtonTable): each row names a button's window id (GameIds::k...) once,
// with the handler that runs on its click. The part registers its table
// into a ButtonRouter when it is made; the game's router takes the routers
// of its parts in a fixed order (Tolvo::makeButtons), and the game's one
// click slot (Tolvo::onButtonClicked) hands every click to it. So what a
// button does is found by searching its id: one row, in its part. Where a
// click does two parts' things (leaving the race also leaves the LAN game),
// that one row says both, calling the other part.
//
// Windows whose ids are not fixed (rows made at run time, such as the
// profile list's) are answered by a claim: a function asked with the
// window that says whether the click was its. A part that is made and
// dropped while the game runs (the LAN lobby) has a place in the game's
// router (addPlace): its own router stands there from its making to its end
// (the constructor that names the outer router and the place), and the game
// routes to it there. Claims, tables and places are asked in the order in
// which they were registered.
//
// An id has one row: a second row with an id that is taken, in the same
// table, another one or the router of a part standing in a place (either
// way round: the part's rows are checked against the game's when the part
// registers them, and the game's against the part's), is refused with a
// log line and the first row stays. Main thread only.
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
};

// A part's buttons, in the order in which they are registered.
using ButtonTable = std::vector<ButtonRow>;

class ButtonRouter {
 public:
  // Asked with a clicked window; true when the click was the claim's.
  using Claim = std::function<bool(Trov::GUIWindow& window)>;

  // A router of its own (a part's, or the game's).
  ButtonRouter() = default;
  // The router of a part made and dropped while the game runs: it stands in
  // outer's place of that name (addPlace) until it ends, and a router made
  // later for the same place takes it over. Outer null: a router of its own
  // (a part alone in its test); outer without that place: the same, with a
  // log line. Outer must outlive it or end first (then it stands alone).
  ButtonRouter(ButtonRouter* outer, const std::wstring& place);
  ~ButtonRouter();
  ButtonRouter(const ButtonRouter&) = delete;
  ButtonRouter& operator=(const ButtonRouter&) = delete;

  // Appends owner's table. A row whose id is taken (by an earlier row of
  // this or another table, here or in the outer router and its places) is
  // refused with a log line naming both owners; a row without a handler is
  // refused too. Returns the number of rows taken.
  std::size_t add(const std::wstring& owner, const ButtonTable& table);
  // Appends owner's claim; an empty claim is ignored.
  void addClaim(const std::wstring& owner, Claim claim);
  // Appends a part's router: its claims and tables in their order, each
  // row checked as by add (its places are not taken over). Returns the
  // number of rows taken.
  std::size_t add(const ButtonRouter& part);
  // Appends the place of that name for a part's router made later; the
  // router standing there is asked while `open` holds (empty: always).
  void addPlace(const std::wstring& place, std::function<bool()> open = {});

  // The click: claims, tables and places in their order until one takes
  // it. Returns false when none did (an unknown id changes nothing).
  bool route(Trov::GUIWindow& window) const;

  // The owner of the row of that id, in this router or a part's router
  // standing in one of its places; empty when there is none.
  std::wstring ownerOf(const std::wstring& id) const;

 private:
  struct Entry {
    std::wstring owner;
    Claim claim;                                       // a claim, or
    std::unordered_map<std::wstring, ButtonRow> rows;  // a table, or
    bool place = false;                                // a place:
    std::function<bool()> open;                        //   asked while this holds
    ButtonRouter* part = nullptr;                      //   the part's router there
  };
  bool takeRow(Entry& entry, const ButtonRow& row);
  Entry* findPlace(const std::wstring& place);

  std::vector<Entry> m_entries;
  // The outer router whose place this one stands in (null: none).
  ButtonRouter* m_outer = nullptr;
  std::wstring m_place;
};
