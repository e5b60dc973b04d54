// The button router alone: a click runs the one row of its window id, an
// unknown id changes nothing, a second row for a taken id is refused, and
// claims, tables and places are asked in the order in which they were
// registered, and a part's router standing in a place shares the check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/GUIWindow.h"
#include "game/app/base/ButtonTable.h"

namespace {

// A window with a user id, released at the end.
class Window {
 public:
  explicit Window(const std::wstring& id) : m_window(new Trov::GUIWindow(std::wstring(L"w"))) {
    m_window->setUserId(id);
  }
  ~Window() { m_window->release(); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  Trov::GUIWindow& operator*() const { return *m_window; }

 private:
  Trov::GUIWindow* m_window;
};

struct Clicks {
  std::vector<std::string> seen;
  ButtonRow::Handler note(const std::string& what) {
    return [this, what](Trov::GUIWindow&) { seen.push_back(what); };
  }
};

TEST(ButtonRouter, RunsTheRowOfTheClickedIdAndIgnoresUnknownIds) {
  Clicks clicks;
  ButtonRouter router;
  EXPECT_EQ(router.add(L"menu", {{L"A", clicks.note("a")}, {L"B", clicks.note("b")}}), 2u);
  EXPECT_EQ(router.add(L"shop", {{L"C", clicks.note("c")}}), 1u);

  Window a(L"A"), c(L"C"), unknown(L"Z"), empty(L"");
  Trov::GUIWindow* passed = nullptr;
  router.add(L"probe", {{L"P", [&passed](Trov::GUIWindow& window) { passed = &window; }}});
  Window p(L"P");

  EXPECT_TRUE(router.route(*c));
  EXPECT_TRUE(router.route(*a));
  EXPECT_FALSE(router.route(*unknown));
  EXPECT_FALSE(router.route(*empty));
  EXPECT_EQ(clicks.seen, (std::vector<std::string>{"c", "a"}));
  // The handler gets the clicked window itself.
  EXPECT_TRUE(router.route(*p));
  EXPECT_EQ(passed, &*p);
  EXPECT_EQ(router.ownerOf(L"C"), L"shop");
  EXPECT_EQ(router.ownerOf(L"Z"), L"");
}

TEST(ButtonRouter, RefusesASecondRowForATakenIdAndKeepsTheFirst) {
  Clicks clicks;
  ButtonRouter router;
  // In the same table, in a later table and through a part's router.
  EXPECT_EQ(router.add(L"menu", {{L"A", clicks.note("menu")}, {L"A", clicks.note("menu again")}}), 1u);
  EXPECT_EQ(router.add(L"shop", {{L"A", clicks.note("shop")}, {L"B", clicks.note("shop b")}}), 1u);
  ButtonRouter part;
  part.add(L"part", {{L"B", clicks.note("part b")}, {L"C", clicks.note("part c")}});
  EXPECT_EQ(router.add(part), 1u);
  // A row without a handler is no row.
  EXPECT_EQ(router.add(L"empty", {{L"D", ButtonRow::Handler()}}), 0u);

  Window a(L"A"), b(L"B"), c(L"C"), d(L"D");
  for (Window* window : {&a, &b, &c}) EXPECT_TRUE(router.route(**window));
  EXPECT_FALSE(router.route(*d));
  EXPECT_EQ(clicks.seen, (std::vector<std::string>{"menu", "shop b", "part c"}));
  EXPECT_EQ(router.ownerOf(L"A"), L"menu");
  EXPECT_EQ(router.ownerOf(L"B"), L"shop");
}

TEST(ButtonRouter, AsksClaimsTablesAndPlacesInTheirOrder) {
  Clicks clicks;
  ButtonRouter router;
  router.addClaim(L"rows", [&clicks](Trov::GUIWindow& window) {
    if (window.getUserId().rfind(L"row", 0) != 0) return false;
    clicks.seen.push_back("row");
    return true;
  });
  router.addPlace(L"lobby");
  router.add(L"flow", {{L"OK", clicks.note("flow ok")}});
  // A claim after the tables sees only what they left.
  router.addClaim(L"last", [&clicks](Trov::GUIWindow&) {
    clicks.seen.push_back("last");
    return false;
  });
  ButtonRouter lobby(&router, L"lobby");
  lobby.add(L"lobby", {{L"Join", clicks.note("lobby join")}});

  Window ok(L"OK"), join(L"Join"), row(L"row 3"), other(L"X");
  EXPECT_TRUE(router.route(*ok));
  EXPECT_TRUE(router.route(*join));
  EXPECT_TRUE(router.route(*row));
  EXPECT_FALSE(router.route(*other));
  EXPECT_EQ(clicks.seen, (std::vector<std::string>{"flow ok", "lobby join", "row", "last"}));
}

// A part made and dropped while the game runs (the LAN lobby's shape): its
// rows are checked against the game's both ways while it stands in its
// place, routed there while the place is open, and gone with it.
TEST(ButtonRouter, APartsRouterInAPlaceSharesTheOneRowPerIdCheck) {
  Clicks clicks;
  bool open = true;
  ButtonRouter game;
  game.add(L"flow", {{L"Host", clicks.note("flow host")}});
  game.addPlace(L"lobby", [&open] { return open; });
  {
    ButtonRouter lobby(&game, L"lobby");
    // The game's id is refused through the part's router; its own is taken.
    EXPECT_EQ(lobby.add(L"NetLobby", {{L"Host", clicks.note("lobby host")}, {L"Accept", clicks.note("accept")}}), 1u);
    EXPECT_EQ(game.ownerOf(L"Accept"), L"NetLobby");
    EXPECT_EQ(game.ownerOf(L"Host"), L"flow");
    // And a later row of the game for the part's id.
    EXPECT_EQ(game.add(L"late", {{L"Accept", clicks.note("late accept")}}), 0u);

    Window host(L"Host"), accept(L"Accept");
    EXPECT_TRUE(game.route(*host));
    EXPECT_TRUE(game.route(*accept));
    open = false;
    EXPECT_FALSE(game.route(*accept));
    open = true;
    // A second part for the same place takes it over; the first stands
    // alone and no longer counts for the check.
    {
      ButtonRouter next(&game, L"lobby");
      EXPECT_EQ(next.add(L"next lobby", {{L"Accept", clicks.note("next accept")}}), 1u);
      EXPECT_TRUE(game.route(*accept));
      EXPECT_TRUE(lobby.route(*accept));
    }
    EXPECT_FALSE(game.route(*accept));
    EXPECT_EQ(clicks.seen, (std::vector<std::string>{"flow host", "accept", "next accept", "accept"}));
  }
  // Gone with the part; a place that is not there leaves a router alone.
  EXPECT_EQ(game.ownerOf(L"Accept"), L"");
  ButtonRouter stray(&game, L"nowhere");
  EXPECT_EQ(stray.add(L"stray", {{L"Host", clicks.note("stray host")}}), 1u);
  EXPECT_EQ(game.ownerOf(L"Host"), L"flow");
}

}  // namespace
