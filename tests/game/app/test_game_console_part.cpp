// The in-game console's window with the part alone: a ConsoleWindow on the
// engine's console (no program entry) and the demo's console window on the
// null device. The window slides in over every menu when the console opens
// and out when it closes; from the first opening on the panel shows one
// line per entry of the history, follows the entries added, changed and
// dropped, and a new level's panel takes the whole history again.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIScrollPanel.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/dev/ConsoleWindow.h"
#include "platform/dinput8/dinput.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class ConsolePart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\fonts.fnt"));
    ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Vorlagen.gui"));
    loadConsoleGUI();
    if (HasFatalFailure()) return;
    engine.setIngameConsoleEnabled(true);
    if (engine.isConsoleOpen()) toggle();
    EngineLinks links;
    links.engine = &engine;
    links.gui = &gui();
    part = std::make_unique<ConsoleWindow>(links);
    // It listens to the engine's toggle itself.
  }
  void TearDown() override {
    if (engine.isConsoleOpen()) toggle();
    engine.setIngameConsoleEnabled(false);
    part.reset();
    guitest::GUITest::TearDown();
  }

  void loadConsoleGUI() {
    ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Konsole.gui"));
    window = gui().findWindow(GameIds::kConsoleWindow);
    panel = dynamic_cast<Trov::GUIScrollPanel*>(gui().findWindow(GameIds::kConsolePanel));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(panel, nullptr);
  }
  // The key left of 1.
  void toggle() { engine.handleConsoleKey(DIK_GRAVE, nullptr, nullptr); }
  void settle() {
    for (int i = 0; i < 5; ++i) gui().update(0.2);
  }
  // The entries the panel's lines show, in the panel's order.
  std::vector<Trov::TypedConsoleCommand*> shownEntries() const {
    std::vector<Trov::TypedConsoleCommand*> shown;
    for (Trov::GUIWindow* line : panel->getContent()->getChildren())
      shown.push_back(static_cast<Trov::TypedConsoleCommand*>(line->getUserData()));
    return shown;
  }
  const std::vector<Trov::TypedConsoleCommand*>& history() const { return engine.getConsoleHistory(); }

  testsupport::CwdGuard consoleCwd;
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  std::unique_ptr<ConsoleWindow> part;
  Trov::GUIWindow* window = nullptr;
  Trov::GUIScrollPanel* panel = nullptr;
};

TEST_F(ConsolePart, TheWindowSlidesInOverEveryMenuAndOutWithTheConsole) {
  ASSERT_TRUE(loadGUI(L"<GUI><WINDOW NAME=\"Hauptmenu_Test\"/></GUI>"));
  ASSERT_NE(gui().getTopWindows().back(), window) << "a menu shown after the console's window";
  EXPECT_FALSE(window->getOptions().visible);
  toggle();
  ASSERT_TRUE(engine.isConsoleOpen());
  EXPECT_EQ(gui().getTopWindows().back(), window) << "over every menu";
  EXPECT_EQ(window->getAnimationSpeed(), 2.0);
  settle();
  EXPECT_TRUE(window->getOptions().visible);
  EXPECT_DOUBLE_EQ(window->getAnimationProgress(), 1.0);
  toggle();
  settle();
  EXPECT_FALSE(window->getOptions().visible);
}

TEST_F(ConsolePart, ThePanelFollowsTheHistoryFromTheFirstOpeningOn) {
  // Before the console was first opened nothing listens: the history's
  // lines are not on the screen.
  engine.addConsoleLine(0);
  EXPECT_TRUE(part->panel().getLabels().empty());
  EXPECT_EQ(part->panel().getPanel(), nullptr);

  // The first opening shows every entry so far, in the history's order.
  toggle();
  ASSERT_FALSE(history().empty());
  EXPECT_EQ(shownEntries(), history());

  // Added, changed, dropped.
  Trov::TypedConsoleCommand* added = engine.addConsoleLine(0);
  EXPECT_EQ(shownEntries(), history());
  EXPECT_EQ(shownEntries().back(), added);
  engine.insertConsoleText(L"E_Debug");
  EXPECT_EQ(part->panel().getLabels().back()->getText(), L">    E_Debug|\n");
  const int most = engine.getMaxConsoleHistory();
  for (int i = 0; i <= most; ++i) engine.addConsoleLine(0);
  EXPECT_EQ(static_cast<int>(history().size()), most);
  EXPECT_EQ(shownEntries(), history()) << "the dropped entries' lines are gone";

  // Closed, the lines stay.
  toggle();
  settle();
  EXPECT_EQ(shownEntries(), history());
}

TEST_F(ConsolePart, ANewLevelsPanelTakesTheWholeHistoryAndSlidesInWhenTheConsoleIsOpen) {
  toggle();
  engine.addConsoleLine(0);
  engine.addConsoleLine(0);
  ASSERT_EQ(shownEntries(), history());
  // The level's GUI goes and comes again.
  gui().releaseAll();
  ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Vorlagen.gui"));
  loadConsoleGUI();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(loadGUI(L"<GUI><WINDOW NAME=\"Rennanzeige_Test\"/></GUI>"));
  EXPECT_TRUE(shownEntries().empty());
  // The next change of the history finds the new panel.
  engine.insertConsoleText(L"x");
  EXPECT_EQ(shownEntries(), history());
  EXPECT_EQ(part->panel().getPanel(), panel);
  EXPECT_EQ(gui().getTopWindows().back(), window) << "the open console over the level's windows";
  settle();
  EXPECT_TRUE(window->getOptions().visible);
}

}  // namespace
