// The console's lines without the game: the text of an entry (suggestions,
// the typed line with its cursor, the reply, inner lines indented), where a
// new entry goes, and the demo's console window: one label per entry, an
// entry added twice keeps one, a long history
// keeps the newest line in view, and a new level's panel starts afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIScrollPanel.h"
#include "game/app/base/GameIds.h"
#include "game/app/dev/ConsolePanel.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Builds an entry through its setters and passes the cursor on unchecked, so the cases can ask for
// places outside the line: -1 shows no cursor bar at all, and 99 on the seven letters of E_Debug
// shows it after the last one.
Trov::TypedConsoleCommand consoleEntry(const std::wstring& line, int cursor, const std::wstring& reply = L"",
                                       const std::wstring& suggestion = L"") {
  Trov::TypedConsoleCommand entry(line);
  entry.setCursor(cursor);
  entry.setReply(reply);
  entry.setSuggestion(suggestion);
  return entry;
}

// The first line of each block carries the mark (- for suggestions, > for the typed line, : for
// the reply), and the lines after it are indented by five blanks to stand under it. So the reply
// "eins\nzwei" becomes ":    eins" and "     zwei". Blocks without text are left out, except the
// typed line, which shows even when empty.
TEST(ConsoleLines, AnEntryShowsSuggestionsTheLineWithItsCursorAndTheReply) {
  const struct {
    Trov::TypedConsoleCommand entry;
    std::wstring text;
  } cases[] = {
      {consoleEntry(L"", 0), L">    |\n"},
      {consoleEntry(L"E_Debug", 7), L">    E_Debug|\n"},
      {consoleEntry(L"E_Debug", 2), L">    E_|Debug\n"},
      {consoleEntry(L"E_Debug", 99), L">    E_Debug|\n"},
      {consoleEntry(L"E_Debug 1", -1, L"ok"), L">    E_Debug 1\n:    ok\n"},
      {consoleEntry(L"x", -1, L"eins\nzwei"), L">    x\n:    eins\n     zwei\n"},
      {consoleEntry(L"E_", 2, L"", L"E_Debug\nE_Exit"), L"-    E_Debug\n     E_Exit\n>    E_|\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(consolepanel::entryText(c.entry), c.text);
}

// Position 0 and above means the end, whatever the number: 3 entries and position 2 still give
// index 3. A negative position gives count + position - 1, so 3 entries and -1 give 1, and -2
// gives 0. Anything lower stops at 0, as does an empty history.
TEST(ConsoleLines, ANewEntryGoesAtTheEndOrCountsBackFromTheLast) {
  const struct {
    std::size_t count;
    int position;
    std::size_t index;
  } cases[] = {{0, 0, 0}, {3, 0, 3}, {3, 2, 3}, {3, -1, 1}, {3, -2, 0}, {3, -9, 0}, {0, -1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(consolepanel::insertIndex(c.count, c.position), c.index) << c.count << " " << c.position;
}

// The demo's console window on the null device.
class ConsoleDemoPanel : public guitest::GUITest {
 protected:
  // The paths are relative, so the working directory is set before the first load. Fonts and
  // templates come before the console's window.
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\fonts.fnt"));
    ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Vorlagen.gui"));
    // Remembers the reports so far, so that the check below sees just what loading Konsole.gui
    // adds.
    const std::string before = reports();
    ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Konsole.gui"));
    EXPECT_EQ(reports().substr(before.size()), "");
    window = gui().findWindow(GameIds::kConsoleWindow);
    // The casts give null for a missing window and for one of the wrong type, so the asserts below
    // cover both.
    panel = dynamic_cast<Trov::GUIScrollPanel*>(gui().findWindow(GameIds::kConsolePanel));
    lineTemplate = dynamic_cast<Trov::GUILabel*>(gui().findTemplate(GameIds::kConsoleLineTemplate));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(lineTemplate, nullptr);
    // The console as it shows: slid in.
    window->setAnimationGoal(L"AN");
    window->updateRect();
  }
  // The lines go before the base fixture's own teardown, and the entries they point to, being
  // members, go later still.
  void TearDown() override {
    lines.reset();
    guitest::GUITest::TearDown();
  }

  // The fixture owns the entry and hands out a plain pointer. It stays valid while the vector
  // grows, because the entries sit on the heap. Nothing is added to the panel yet.
  Trov::TypedConsoleCommand* entry(const std::wstring& line) {
    m_entries.push_back(std::make_unique<Trov::TypedConsoleCommand>(line));
    return m_entries.back().get();
  }
  std::vector<Trov::GUIWindow*> panelOrder() const { return panel->getContent()->getChildren(); }
  void settle() {
    for (int i = 0; i < 3; ++i) gui().update(0.1);
  }

  testsupport::CwdGuard m_cwd;
  std::vector<std::unique_ptr<Trov::TypedConsoleCommand>> m_entries;
  Trov::GUIWindow* window = nullptr;
  Trov::GUIScrollPanel* panel = nullptr;
  Trov::GUILabel* lineTemplate = nullptr;
  // Starts without a panel, so a test has to attach one before an added entry gets a label.
  std::unique_ptr<consolepanel::ConsolePanel> lines = std::make_unique<consolepanel::ConsolePanel>();
};

// Follows one history through add, change and remove, and compares the labels with the panel's
// children, because the order is kept in both places.
TEST_F(ConsoleDemoPanel, EachEntryHasOneLabelInTheHistorysOrder) {
  lines->add(lineTemplate, entry(L"E_Debug 1"), 0);
  EXPECT_TRUE(lines->getLabels().empty()) << "no panel yet";
  ASSERT_TRUE(lines->attach(panel));
  EXPECT_FALSE(lines->attach(panel)) << "the same panel again changes nothing";

  // The same entry that was added before there was a panel; that early call left no label behind.
  Trov::TypedConsoleCommand* first = m_entries.back().get();
  first->setReply(L"erste Zeile\nzweite Zeile");
  lines->add(lineTemplate, first, 0);
  lines->add(lineTemplate, first, 0);
  ASSERT_EQ(lines->getLabels().size(), 1u) << "an entry added twice has one label";
  Trov::GUILabel* label = lines->getLabels()[0];
  EXPECT_EQ(label->getUserData(), first);
  EXPECT_EQ(label->getText(), L">    E_Debug 1\n:    erste Zeile\n     zweite Zeile\n");
  EXPECT_EQ(label->getFlags(), 24u);
  // The null device measures no text: the label's height is seen on the
  // screen (the player check) and in the running game.

  // The newest entry last; one put back from the last goes in between.
  Trov::TypedConsoleCommand* second = entry(L"E_Exit");
  lines->add(lineTemplate, second, 0);
  Trov::TypedConsoleCommand* third = entry(L"E_Debug 0");
  lines->add(lineTemplate, third, 0);
  Trov::TypedConsoleCommand* between = entry(L"dazwischen");
  // With three labels, -1 gives index 3 - 1 - 1 = 1, so the entry lands before the second one, not
  // before the last.
  lines->add(lineTemplate, between, -1);
  ASSERT_EQ(lines->getLabels().size(), 4u);
  const std::vector<Trov::TypedConsoleCommand*> expected = {first, between, second, third};
  const std::vector<Trov::GUIWindow*> order = panelOrder();
  ASSERT_EQ(order.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines->getLabels()[i]->getUserData(), expected[i]) << i;
    EXPECT_EQ(order[i]->getUserData(), expected[i]) << "the panel in the history's order, " << i;
  }

  // Typing changes the text.
  second->setCursor(2);
  // The entry's own cursor has already moved; this call is what carries the new text to its label,
  // now at index 2 because of the line put in between.
  lines->change(second);
  EXPECT_EQ(lines->getLabels()[2]->getText(), L">    E_|Exit\n");

  lines->remove(between);
  ASSERT_EQ(lines->getLabels().size(), 3u);
  EXPECT_EQ(panelOrder().size(), 3u);
  EXPECT_EQ(panelOrder()[1]->getUserData(), second);
}

TEST_F(ConsoleDemoPanel, ALongHistoryKeepsTheNewestLineInView) {
  ASSERT_TRUE(lines->attach(panel));
  for (int i = 0; i < 40; ++i) {
    Trov::TypedConsoleCommand* line = entry(L"E_Debug " + std::to_wstring(i));
    line->setReply(L"Befehl nicht gefunden!");
    lines->add(lineTemplate, line, 0);
    // Updates run after each entry, so the rectangles compared below come from a panel that has
    // laid out and scrolled to its last line.
    settle();
  }
  const Trov::GUIRect view = panel->getContent()->getRect();
  const Trov::GUIRect newest = lines->getLabels().back()->getRect();
  const Trov::GUIRect oldest = lines->getLabels().front()->getRect();
  EXPECT_GE(newest.top, view.top - 0.5f);
  EXPECT_LE(newest.bottom, view.bottom + 0.5f) << "the newest line is in view";
  EXPECT_LT(oldest.top, view.top) << "the oldest has scrolled out at the top";
  EXPECT_TRUE(panel->isVerticalShown()) << "the bar shows there is more";
}

// Hiding the window must not touch the lines, while attaching a different panel drops them all and
// empties the old one.
TEST_F(ConsoleDemoPanel, HidingKeepsTheLinesAndANewLevelsPanelStartsAfresh) {
  ASSERT_TRUE(lines->attach(panel));
  lines->add(lineTemplate, entry(L"eins"), 0);
  lines->add(lineTemplate, entry(L"zwei"), 0);
  window->startAnimation(L"AUS", 2.0);
  settle();
  EXPECT_EQ(lines->getLabels().size(), 2u);
  EXPECT_EQ(panelOrder().size(), 2u);

  // The GUI of the level goes; the panel is held, so the lines stay valid
  // until a new panel takes over.
  panel->addRef();
  gui().releaseAll();
  // The entry's label belongs to the released GUI here, so this call works only because the old
  // panel is still held.
  lines->change(m_entries.front().get());
  Trov::GUIScrollPanel* old = panel;
  ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Konsole.gui"));
  panel = dynamic_cast<Trov::GUIScrollPanel*>(gui().findWindow(GameIds::kConsolePanel));
  // The held reference keeps the old panel's memory in use, so the new one cannot get the same
  // address, which attach would take for the same panel and ignore.
  ASSERT_NE(panel, old);
  ASSERT_TRUE(lines->attach(panel));
  EXPECT_TRUE(lines->getLabels().empty());
  EXPECT_TRUE(old->getContent()->getChildren().empty()) << "the old panel lets go of its lines";
  // Gives back the reference taken above, after the last look at the old panel's children.
  old->release();
}

}  // namespace
