// The in-game console: keys from the keyboard's console signal through the
// current keyboard layout, editing, completion, history and execution.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/input/DirectInputInterface.h"
#include "engine/input/TastaturLayout.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/TrovEngine.h"
#include "platform/dinput8/dinput.h"
#include "tests/engine/trov/EngineTestSupport.h"

namespace {

using Trov::TrovEngine;
using Trov::TypedConsoleCommand;

// Letters, digits, blank and "_" (on the minus key) on their US keys.
std::map<wchar_t, BYTE> keyTable() {
  // DirectInput numbers the keys of one letter row consecutively from left to right, so a row
  // needs just its first code: "e" is at index 2 of the first row, and DIK_Q + 2 is DIK_E.
  const wchar_t* rows[] = {L"qwertyuiop", L"asdfghjkl", L"zxcvbnm"};
  const BYTE starts[] = {DIK_Q, DIK_A, DIK_Z};
  std::map<wchar_t, BYTE> table;
  for (int row = 0; row < 3; ++row)
    for (int i = 0; rows[row][i] != 0; ++i) table[rows[row][i]] = static_cast<BYTE>(starts[row] + i);
  // Zero stands last because its key follows the 9 on the keyboard: index 9 gives DIK_1 + 9, which
  // is DIK_0.
  const wchar_t* digits = L"1234567890";
  for (int i = 0; i < 10; ++i) table[digits[i]] = static_cast<BYTE>(DIK_1 + i);
  table[L' '] = DIK_SPACE;
  table[L'_'] = DIK_MINUS;
  return table;
}

Trov::TastaturLayout* testLayout() {
  auto* layout = new Trov::TastaturLayout;
  for (const auto& [character, key] : keyTable()) {
    layout->setCharacters(key, static_cast<std::uint16_t>(character), static_cast<std::uint16_t>(character), 0);
    layout->setKeyType(key, character >= L'a' && character <= L'z'   ? Trov::KT_LETTER
                            : character >= L'0' && character <= L'9' ? Trov::KT_NUMBER
                                                                     : Trov::KT_SONDER);
  }
  // Replaces the pair the loop stored for this key, where both columns hold "a"; EditingKeys needs
  // a key whose Shift column differs to tell the two apart.
  layout->setCharacters(DIK_A, L'a', L'A', 0);
  layout->setKeyType(DIK_BACK, Trov::KT_BACKSPACE);
  layout->setKeyType(DIK_DELETE, Trov::KT_DEL);
  for (BYTE key : {DIK_TAB, DIK_RETURN, DIK_NUMPADENTER, DIK_UP, DIK_DOWN, DIK_LEFT, DIK_RIGHT})
    layout->setKeyType(key, Trov::KT_STEUER);
  return layout;
}

// The engine, its history and the key state live in singletons and carry over from test to test,
// so sizes are compared with a value taken earlier or the limit is set first. has_slots cuts the
// connections when the fixture dies, so the engine's signals do not call a destroyed test.
class ConsoleTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  void SetUp() override {
    Trov::TastaturLayoutManager* layouts = Trov::TastaturLayoutManager::getInstance();
    if (layouts->getCurrentLayout() == nullptr) layouts->addLayout(testLayout());
    engine.setIngameConsoleEnabled(true);
    engine.consoleToggledSignal.connect(this, &ConsoleTest::onToggled);
    engine.consoleLineChangedSignal.connect(this, &ConsoleTest::onLineChanged);
    engine.historyDroppedSignal.connect(this, &ConsoleTest::onDropped);
    // The key toggles, so pressing it with the console already open would close it. The console
    // must be enabled by now, as it takes no keys otherwise.
    if (!engine.isConsoleOpen()) press(DIK_GRAVE);
    toggles.clear();
    ASSERT_NE(engine.getCurrentConsoleLine(), nullptr);
    setLine(L"", 0);
  }
  void TearDown() override {
    // A Ctrl left down would turn Backspace and Delete in the next test into word deletion.
    keys().keys[DIK_LCONTROL] = 0;
    if (engine.isConsoleOpen()) press(DIK_GRAVE);
    engine.setIngameConsoleEnabled(false);
  }

  static Trov::KeyState& keys() { return Trov::DirectInputInterface::getInstance()->getKeyState(); }
  // A key as the keyboard reports it to the console.
  static void press(BYTE key) { keys().typedSignal.emit(keys(), key); }
  // Throws std::out_of_range for a character missing from the key table, so texts are limited to
  // small letters, digits, blank and "_"; capitals have no entry.
  static void type(const std::wstring& text) {
    static const std::map<wchar_t, BYTE> table = keyTable();
    for (wchar_t c : text) press(table.at(c));
  }
  void enter(const std::wstring& text) {
    type(text);
    press(DIK_RETURN);
  }
  // Asks the engine anew on each call, because Enter puts another line in place; a test that wants
  // the executed line has to keep its pointer beforehand.
  TypedConsoleCommand& line() { return *engine.getCurrentConsoleLine(); }
  void setLine(const std::wstring& text, int cursor) {
    line().parse(text);
    line().setCursor(cursor);
  }

  void onToggled(const bool& open) { toggles.push_back(open); }
  void onLineChanged(TypedConsoleCommand*) { ++lineChanges; }
  // Copies the text, since the line is gone after it has been announced as dropped.
  void onDropped(TypedConsoleCommand* dropped) { droppedTexts.push_back(dropped->getLine()); }

  TrovEngine& engine = TrovEngine::getInstance();
  std::vector<bool> toggles;
  int lineChanges = 0;
  std::vector<std::wstring> droppedTexts;
};

// Goes without the fixture, whose SetUp would enable and open the console.
TEST(ConsoleDisabled, NoKeyReachesIt) {
  TrovEngine& engine = TrovEngine::getInstance();
  engine.setIngameConsoleEnabled(false);
  const std::size_t lines = engine.getConsoleHistory().size();
  Trov::KeyState& keys = Trov::DirectInputInterface::getInstance()->getKeyState();
  keys.typedSignal.emit(keys, DIK_GRAVE);
  EXPECT_FALSE(engine.isConsoleOpen());
  EXPECT_EQ(engine.getConsoleHistory().size(), lines);
}

TEST_F(ConsoleTest, ToggleKeepsTheLinesAndClosedConsoleIgnoresKeys) {
  const std::size_t lines = engine.getConsoleHistory().size();
  EXPECT_GE(lines, 1u);
  // The line being typed is itself the newest history entry; the line counts in the tests below
  // include it.
  EXPECT_EQ(engine.getCurrentConsoleLine(), engine.getConsoleHistory().back());
  press(DIK_GRAVE);
  EXPECT_FALSE(engine.isConsoleOpen());
  type(L"abc");
  EXPECT_EQ(line().getLine(), L"");
  press(DIK_GRAVE);
  EXPECT_TRUE(engine.isConsoleOpen());
  EXPECT_EQ(toggles, (std::vector<bool>{false, true}));
  EXPECT_EQ(engine.getConsoleHistory().size(), lines);
}

TEST_F(ConsoleTest, EditingKeys) {
  struct Case {
    const wchar_t* text;
    int cursor;
    bool ctrl;
    BYTE key;
    const wchar_t* result;
    int resultCursor;
  };
  // In the Ctrl+Delete case the cursor stands before "abc"; the word and two blanks go, five
  // characters in all, and "x " joins "def" with the cursor still at 2.
  const Case cases[] = {
      {L"abc def", 7, true, DIK_BACK, L"abc", 3},  // the word and the blank before it
      {L"abc   ", 6, true, DIK_BACK, L"abc", 3},   // only the blanks
      {L"abc", 0, false, DIK_BACK, L"abc", 0},     // at the start: nothing
      {L"abc", 2, false, DIK_BACK, L"ac", 1},
      {L"abc", 3, false, DIK_DELETE, L"abc", 3},  // at the end: nothing
      {L"abc", 1, false, DIK_DELETE, L"ac", 1},
      {L"x abc  def", 2, true, DIK_DELETE, L"x def", 2},  // the word and the blanks after it
      {L"abc", 3, false, DIK_LEFT, L"abc", 2},
      {L"abc", 0, false, DIK_LEFT, L"abc", 0},
      {L"abc", 3, false, DIK_RIGHT, L"abc", 3},
      {L"ac", 1, false, DIK_B, L"abc", 2},  // typed at the cursor
      {L"ac", 1, false, DIK_F1, L"ac", 1},  // a key the layout has no use for
  };
  for (const Case& c : cases) {
    setLine(c.text, c.cursor);
    // Ctrl comes from the state array, where 0x80 marks a key as down, and is written for each
    // case so that none inherits it from the one before.
    keys().keys[DIK_LCONTROL] = c.ctrl ? 0x80 : 0;
    // Read after setLine, so a change signalled by that call does not count. The check below wants
    // exactly one signal even where the text stays the same, as with Backspace at the start.
    const int changesBefore = lineChanges;
    press(c.key);
    SCOPED_TRACE(std::to_string(&c - cases));
    EXPECT_EQ(line().getLine(), c.result);
    EXPECT_EQ(line().getCursor(), c.resultCursor);
    if (c.key != DIK_F1) {
      EXPECT_EQ(lineChanges, changesBefore + 1);
    }
  }
  keys().keys[DIK_LCONTROL] = 0;

  // Typing with Shift held takes the layout's Shift column.
  setLine(L"", 0);
  keys().keys[DIK_LSHIFT] = 0x80;
  press(DIK_A);
  keys().keys[DIK_LSHIFT] = 0;
  EXPECT_EQ(line().getLine(), L"A");

  setLine(L"ab", 1);
  engine.insertConsoleText(L" XY");
  EXPECT_EQ(line().getLine(), L"a XYb");
  EXPECT_EQ(line().getCursor(), 4);
}

TEST_F(ConsoleTest, EnterExecutesAndStartsANewLine) {
  engine.beginLoop();
  const std::size_t lines = engine.getConsoleHistory().size();
  press(DIK_RETURN);  // an empty line is not executed
  EXPECT_EQ(engine.getConsoleHistory().size(), lines);

  // Kept because the reply is written to the executed line, which Enter then leaves in the history
  // with cursor -1.
  TypedConsoleCommand* first = engine.getCurrentConsoleLine();
  enter(L"e_exit 0");
  EXPECT_EQ(first->getReply(), L" still running!");
  EXPECT_EQ(first->getCursor(), -1);
  EXPECT_NE(engine.getCurrentConsoleLine(), first);
  EXPECT_EQ(line().getLine(), L"");
  EXPECT_TRUE(engine.isRunning());

  TypedConsoleCommand* unknown = engine.getCurrentConsoleLine();
  enter(L"no_such_command 1");
  EXPECT_EQ(unknown->getReply(), L"Befehl nicht gefunden!");

  enter(L"e_exit 1");
  EXPECT_FALSE(engine.isRunning());
  EXPECT_EQ(engine.endLoop(), 0);
}

// The history keeps at most the maximum number of lines; the oldest goes
// first, announced while it still exists.
TEST_F(ConsoleTest, HistoryIsTrimmedOldestFirst) {
  enter(L"e_maxconsolehistory 10");
  for (int i = 0; i < 12; ++i) enter(L"l" + std::to_wstring(i));
  // Twelve lines and the empty current one make 13, so l0 to l2 go, and l3 to l11 plus the empty
  // line remain.
  EXPECT_EQ(engine.getConsoleHistory().size(), 10u);
  EXPECT_EQ(engine.getConsoleHistory().front()->getLine(), L"l3");
  ASSERT_GE(droppedTexts.size(), 3u);
  // Counted from the end, because lines older than l0 were dropped before it, in numbers that
  // depend on the tests run earlier.
  EXPECT_EQ(droppedTexts[droppedTexts.size() - 3], L"l0");
  EXPECT_EQ(droppedTexts.back(), L"l2");

  enter(L"e_maxconsolehistory 1");  // at least two lines
  EXPECT_EQ(engine.getMaxConsoleHistory(), 2);
  EXPECT_EQ(engine.getConsoleHistory().size(), 2u);
  enter(L"e_maxconsolehistory 10");
}

TEST_F(ConsoleTest, UpAndDownBrowseTheHistory) {
  // With a limit of two, as another test may leave it, a1 would be dropped before it could be
  // recalled.
  enter(L"e_maxconsolehistory 10");
  enter(L"a1");
  enter(L"a2");
  const std::size_t last = engine.getConsoleHistory().size() - 1;
  press(DIK_UP);
  EXPECT_EQ(line().getLine(), L"a2");
  EXPECT_EQ(line().getCursor(), 2);
  press(DIK_UP);
  EXPECT_EQ(line().getLine(), L"a1");
  for (std::size_t i = 0; i < last + 3; ++i) press(DIK_UP);  // stays at the oldest
  EXPECT_EQ(line().getLine(), engine.getConsoleHistory().front()->getLine());
  for (std::size_t i = 0; i < last + 3; ++i) press(DIK_DOWN);  // down to the newest: empty
  EXPECT_EQ(line().getLine(), L"");
}

TEST_F(ConsoleTest, TabCompletesThroughTheHub) {
  struct Case {
    const wchar_t* typed;
    const wchar_t* text;
    int candidates;
  };
  // Names are matched without regard to case, and the registered spelling replaces the typed one.
  // The counts rest on the registered commands: another one starting with E_S would change the
  // "e_s" case.
  const Case cases[] = {
      {L"e_sete", L"E_SetErrorOutputPriority", 1},  // one candidate: taken whole
      {L"e_set", L"E_Set", 3},                      // agree only in the typed part
      {L"e_s", L"E_S", 4},
      {L"e_m", L"E_MaxConsoleHistory", 1},
      {L"zzz_nothing", L"zzz_nothing", 0},  // nothing: the text stays
  };
  for (const Case& c : cases) {
    setLine(L"", 0);
    type(c.typed);
    press(DIK_TAB);
    SCOPED_TRACE(std::to_string(&c - cases));
    EXPECT_EQ(line().getLine(), c.text);
    EXPECT_EQ(line().getCursor(), static_cast<int>(std::wstring(c.text).size()));
    const std::wstring& suggestion = line().getSuggestion();
    // Candidates are separated by line breaks, so three names contain two breaks; an empty
    // suggestion is set apart because it would otherwise count as one.
    const int lines =
        suggestion.empty() ? 0 : 1 + static_cast<int>(std::count(suggestion.begin(), suggestion.end(), L'\n'));
    EXPECT_EQ(lines, c.candidates) << std::string(suggestion.begin(), suggestion.end());
  }
}

}  // namespace

namespace {

// The scene graph's, the day cycle's and the camera manager's commands are
// registered in the engine and answer through the console.
TEST_F(ConsoleTest, SceneCommandsAnswerThroughTheConsole) {
  engine.beginLoop();
  TypedConsoleCommand* sun = engine.getCurrentConsoleLine();
  enter(L"sun_settime 7 5 9");
  // The reply repeats the numbers as typed, while getTimeString pads each to two digits.
  EXPECT_EQ(sun->getReply(), L"Tageszeit geändert auf:7:5:9");
  EXPECT_EQ(engine.getSceneGraph()->getSunLightSystem().getTimeString(), L"07:05:09");

  TypedConsoleCommand* cams = engine.getCurrentConsoleLine();
  enter(L"cam_setactivecamera nobody");
  EXPECT_EQ(cams->getReply(), L"Camera nicht gefunden!");

  TypedConsoleCommand* sg = engine.getCurrentConsoleLine();
  enter(L"sg_addobject nothing");
  EXPECT_EQ(sg->getReply(), L"Objekt nicht gefunden!");
  enter(L"e_exit 1");
  engine.endLoop();
}

}  // namespace
