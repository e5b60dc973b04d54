// The button router alone: a click runs the one row of its window id, an
// unknown id changes nothing, a second row for a taken id is refused, and
// claims and tables are asked in the order in which they were registered
// (the LAN lobby's shape: a claim that leaves a game and lets the click go
// on, or takes it only in a LAN game).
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

TEST(ButtonRouter, AsksClaimsAndTablesInTheirOrder) {
  Clicks clicks;
  bool inLanGame = false;
  // A part made and dropped while the game runs (the LAN lobby's shape):
  // its "OK" leaves its game and lets the click go on; its "Next" is its
  // own only in a LAN game.
  ButtonRouter lobby;
  lobby.add(L"lobby", {
                          {L"OK", clicks.note("lobby leaves"), {}, true},
                          {L"Next", clicks.note("lobby next"), [&inLanGame] { return inLanGame; }},
                      });
  ButtonRouter router;
  router.addClaim(L"rows", [&clicks](Trov::GUIWindow& window) {
    if (window.getUserId().rfind(L"row", 0) != 0) return false;
    clicks.seen.push_back("row");
    return true;
  });
  router.addClaim(L"lobby", [&lobby](Trov::GUIWindow& window) { return lobby.route(window); });
  router.add(L"flow", {{L"OK", clicks.note("flow ok")}, {L"Next", clicks.note("flow next")}});
  // A claim after the tables sees only what they left.
  router.addClaim(L"last", [&clicks](Trov::GUIWindow&) {
    clicks.seen.push_back("last");
    return false;
  });

  Window ok(L"OK"), next(L"Next"), row(L"row 3"), other(L"X");
  EXPECT_TRUE(router.route(*ok));
  EXPECT_TRUE(router.route(*next));
  inLanGame = true;
  EXPECT_TRUE(router.route(*next));
  EXPECT_TRUE(router.route(*row));
  EXPECT_FALSE(router.route(*other));
  EXPECT_EQ(clicks.seen,
            (std::vector<std::string>{"lobby leaves", "flow ok", "flow next", "lobby next", "row", "last"}));
}

}  // namespace
