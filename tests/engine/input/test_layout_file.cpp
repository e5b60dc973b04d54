// Keyboard layouts read from configuration text: the entries of a layout,
// broken and hostile entries, the manager's current layout, and the demo's
// "tastaturlayout.lay".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "platform/dinput8/diknames.h"
#include "platform/win32/system.h"
#include "tests/support/LogCapture.h"
#include "tests/support/XmlText.h"

namespace {

using Trov::TastaturLayout;
using Trov::TastaturLayoutManager;
using Trov::XMLNode;

// The combined value lets a test hold both keys at once and see which one decides.
enum Modifier { kNone, kShift, kAltGr, kShiftAltGr };

// The character the key types with the modifiers held; 0 for none.
wchar_t typed(const TastaturLayout& layout, unsigned char key, Modifier modifier = kNone) {
  // A fresh key state for each call, so no modifier carries over from an earlier one. 0x80 is the
  // bit DirectInput sets for a key that is down.
  Trov::KeyState keys;
  if (modifier == kShift || modifier == kShiftAltGr) keys.keys[DIK_LSHIFT] = 0x80;
  if (modifier == kAltGr || modifier == kShiftAltGr) keys.keys[DIK_RMENU] = 0x80;
  wchar_t out = 0;
  // getCharacter reports failure through its result, so that case is turned into 0 here and out is
  // not used.
  return layout.getCharacter(key, out, &keys) ? out : 0;
}

using testsupport::parse;

// A layout built from the entries of one TASTATUR_LAYOUT.
TastaturLayout layoutFrom(const std::wstring& entries) {
  // Wraps the entries in a root element and loads them into an empty layout, so whatever a test
  // finds in the tables comes from its own entries.
  TastaturLayout layout;
  layout.load(parse(L"<TASTATUR_LAYOUT>" + entries + L"</TASTATUR_LAYOUT>"));
  return layout;
}

// Collects what the main log writes while it lives.
using testsupport::LogCapture;

class LayoutFileListener : public sigslot::has_slots<> {
 public:
  // Stores the pointers just for comparison. They are not followed, so an entry may outlive the
  // layouts it names.
  void changed(TastaturLayout* before, TastaturLayout* after) { log.emplace_back(before, after); }
  std::vector<std::pair<TastaturLayout*, TastaturLayout*>> log;
};

// ---------------------------------------------------------------- entries

TEST(TastaturLayoutFile, EntriesFillTheirTables) {
  // Has to exist before the layout is loaded, since the entries are logged during the load.
  LogCapture capture;
  const TastaturLayout layout = layoutFrom(
      L"<KEY KEY_NAME=\"DIK_0\" STRING=\"Null\" CHAR_NORMAL=\"0\" CHAR_SHIFT=\"=\" CHAR_ALTGR=\"}\""
      L" KEY_TYPE=\"KT_NUMBER\"/>"
      // Children win over the attributes; a child without a value is no entry.
      L"<KEY KEY_NAME=\"DIK_2\" STRING=\"attr\" CHAR_NORMAL=\"x\" CHAR_SHIFT=\"y\" CHAR_ALTGR=\"z\">"
      L"  <CHAR_NORMAL>\"|2|\"</CHAR_NORMAL><CHAR_SHIFT>\"|\"|\"</CHAR_SHIFT><CHAR_ALTGR/>"
      L"  <STRING>\"|Zwei <2>|\"</STRING></KEY>"
      // Aliases name one code; the later entry overwrites what it sets.
      L"<KEY KEY_NAME=\"DIK_RALT\" STRING=\"first\" CHAR_NORMAL=\"r\" KEY_TYPE=\"KT_STEUER\"/>"
      L"<KEY KEY_NAME=\"DIK_RMENU\" STRING=\"Alt Gr\"/>"
      L"<KEY KEY_NAME=\"DIK_BACKSPACE\" KEY_TYPE=\"KT_BACKSPACE\"/>"
      L"<KEY KEY_NAME=\"DIK_DELETE\" KEY_TYPE=\"KT_DEL\"/>"
      L"<KEY KEY_NAME=\"DIK_A\" CHAR_NORMAL=\"abc\" CHAR_SHIFT=\"\"/>"
      L"<MOUSE_BUTTON BUTTON_NAME=\"MB_7\" STRING=\"Taste 8\"/>"
      L"<MOUSE_AXIS AXIS_NAME=\"Z+\" STRING=\"Rad vor\"/>"
      L"<JOY_BUTTON BUTTON_NAME=\"JOY_63\" STRING=\"Knopf 64\"/>"
      L"<JOY_BUTTON BUTTON_NAME=\"JOY_10\"/>"
      L"<JOY_AXIS AXIS_NAME=\"W\" STRING=\"Regler\"/>");
  const std::string log = capture.finish();

  struct Case {
    unsigned char key;
    Modifier modifier;
    wchar_t expected;
  };
  // The quoted child texts lose their "| and |\" marks, so \"|\"|\" leaves a single quotation mark
  // for Shift on DIK_2. AltGr there keeps the attribute's z because the child is empty. The second
  // entry for the right Alt key leaves the character r alone, \"abc\" gives its first character,
  // and a key without an entry types nothing.
  const Case cases[] = {{DIK_0, kNone, L'0'},       {DIK_0, kShift, L'='}, {DIK_0, kAltGr, L'}'},
                        {DIK_0, kShiftAltGr, L'='},  // Shift comes first
                        {DIK_2, kNone, L'2'},       {DIK_2, kShift, L'"'}, {DIK_2, kAltGr, L'z'},
                        {DIK_RALT, kNone, L'r'},    {DIK_A, kNone, L'a'},  {DIK_A, kShift, 0},
                        {DIK_B, kNone, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(typed(layout, c.key, c.modifier), c.expected) << int(c.key) << " modifier " << c.modifier;

  EXPECT_EQ(layout.getKeyName(DIK_0), L"Null");
  EXPECT_EQ(layout.getKeyName(DIK_2), L"Zwei <2>");
  // 184 is the code behind both names of the key. The text comes from the later entry, while the
  // type below is still that of the first, since the second entry names none.
  EXPECT_EQ(layout.getKeyName(184), L"Alt Gr");
  EXPECT_EQ(layout.getKeyType(184), Trov::KT_STEUER);
  EXPECT_EQ(layout.getKeyType(DIK_0), Trov::KT_NUMBER);
  EXPECT_EQ(layout.getKeyType(DIK_BACK), Trov::KT_BACKSPACE);
  EXPECT_EQ(layout.getKeyType(DIK_DELETE), Trov::KT_DEL);
  // An entry without KEY_TYPE leaves the type every key starts with here, KT_REST.
  EXPECT_EQ(layout.getKeyType(DIK_A), Trov::KT_REST);
  EXPECT_EQ(layout.getMouseButtonName(7), L"Taste 8");
  EXPECT_EQ(layout.getMouseAxisName(Trov::ACHSE_Z_POS), L"Rad vor");
  EXPECT_EQ(layout.getJoystickButtonName(63), L"Knopf 64");
  EXPECT_EQ(layout.getJoystickButtonName(10), L"");
  EXPECT_EQ(layout.getJoystickAxisName(Trov::ACHSE_W), L"Regler");
  // Mouse and joystick axes have separate tables: the name given to the joystick's W must not
  // appear for the mouse.
  EXPECT_EQ(layout.getMouseAxisName(Trov::ACHSE_W), L"");

  // Every KEY entry is logged with its code; correct entries warn of nothing.
  EXPECT_NE(log.find("DIK_RALT 184\n"), std::string::npos) << log;
  EXPECT_NE(log.find("DIK_RMENU 184\n"), std::string::npos) << log;
  EXPECT_NE(log.find("DIK_A 30\n"), std::string::npos) << log;
  // The layout's warnings carry this prefix, so its absence means that none of the entries was
  // objected to.
  EXPECT_EQ(log.find("TastaturLayout:"), std::string::npos) << log;
}

// Tells apart the five tables a display text can end up in, as the same index exists in several of
// them.
enum class Table { Key, MouseButton, MouseAxis, JoyButton, JoyAxis };

// Every place of the layout whose display string is "hit".
std::vector<std::pair<Table, int>> hits(const TastaturLayout& layout) {
  // Searches all five tables instead of just the expected place, so a text written to a wrong
  // table or stored twice is noticed too.
  std::vector<std::pair<Table, int>> out;
  for (int i = 0; i < TastaturLayout::kKeys; ++i)
    if (layout.getKeyName(static_cast<unsigned char>(i)) == L"hit") out.emplace_back(Table::Key, i);
  for (int i = 0; i < TastaturLayout::kMouseButtons; ++i)
    if (layout.getMouseButtonName(i) == L"hit") out.emplace_back(Table::MouseButton, i);
  for (int i = 0; i < TastaturLayout::kJoystickButtons; ++i)
    if (layout.getJoystickButtonName(i) == L"hit") out.emplace_back(Table::JoyButton, i);
  for (int i = 0; i < TastaturLayout::kAxes; ++i) {
    // Both axis tables share one loop because they use the same codes.
    if (layout.getMouseAxisName(i) == L"hit") out.emplace_back(Table::MouseAxis, i);
    if (layout.getJoystickAxisName(i) == L"hit") out.emplace_back(Table::JoyAxis, i);
  }
  return out;
}

// An entry with an unknown name is still stored, but under code 0 of its own table, and a warning
// names the text that was not understood.
TEST(TastaturLayoutFile, UnknownNamesFallBackToCodeZeroAndAreLogged) {
  struct Case {
    const wchar_t* entry;
    Table table;
    int index;
    const char* warning;  // null: the entry is correct
  };
  // The correct entries sit at the upper limits: MB_7 and JOY_63 are accepted, MB_8 and JOY_64 are
  // not. Button numbers must be written plainly, without leading zero, sign or trailing space.
  // JOY_4294967297 is 2^32 + 1 and would turn into button 1 if the number wrapped at 32 bits; the
  // expected index 0 shows that it does not. Key and axis names are compared with case.
  const Case cases[] = {
      {L"<KEY KEY_NAME=\"DIK_UPARROW\" STRING=\"hit\"/>", Table::Key, 200, nullptr},
      {L"<KEY KEY_NAME=\"DIK_NOPE\" STRING=\"hit\"/>", Table::Key, 0, "KEY_NAME \"DIK_NOPE\" names no key"},
      {L"<KEY KEY_NAME=\"dik_a\" STRING=\"hit\"/>", Table::Key, 0, "KEY_NAME \"dik_a\" names no key"},
      {L"<KEY STRING=\"hit\"/>", Table::Key, 0, "KEY_NAME (missing) names no key"},
      {L"<MOUSE_BUTTON BUTTON_NAME=\"MB_7\" STRING=\"hit\"/>", Table::MouseButton, 7, nullptr},
      {L"<MOUSE_BUTTON BUTTON_NAME=\"MB_8\" STRING=\"hit\"/>", Table::MouseButton, 0, "\"MB_8\" is no button"},
      {L"<JOY_BUTTON BUTTON_NAME=\"JOY_63\" STRING=\"hit\"/>", Table::JoyButton, 63, nullptr},
      {L"<JOY_BUTTON BUTTON_NAME=\"JOY_64\" STRING=\"hit\"/>", Table::JoyButton, 0, "\"JOY_64\" is no button"},
      {L"<JOY_BUTTON BUTTON_NAME=\"JOY_07\" STRING=\"hit\"/>", Table::JoyButton, 0, "\"JOY_07\" is no button"},
      {L"<JOY_BUTTON BUTTON_NAME=\"JOY_-1\" STRING=\"hit\"/>", Table::JoyButton, 0, "\"JOY_-1\" is no button"},
      {L"<JOY_BUTTON BUTTON_NAME=\"JOY_+5\" STRING=\"hit\"/>", Table::JoyButton, 0, "\"JOY_+5\" is no button"},
      {L"<JOY_BUTTON BUTTON_NAME=\"JOY_\" STRING=\"hit\"/>", Table::JoyButton, 0, "\"JOY_\" is no button"},
      {L"<JOY_BUTTON BUTTON_NAME=\"JOY_4294967297\" STRING=\"hit\"/>", Table::JoyButton, 0, "is no button"},
      {L"<JOY_BUTTON BUTTON_NAME=\"JOY_5 \" STRING=\"hit\"/>", Table::JoyButton, 0, "\"JOY_5 \" is no button"},
      {L"<MOUSE_AXIS AXIS_NAME=\"Y2+\" STRING=\"hit\"/>", Table::MouseAxis, 13, nullptr},
      {L"<MOUSE_AXIS AXIS_NAME=\"x+\" STRING=\"hit\"/>", Table::MouseAxis, 0, "AXIS_NAME \"x+\" is no axis"},
      {L"<JOY_AXIS AXIS_NAME=\"W+\" STRING=\"hit\"/>", Table::JoyAxis, 19, nullptr},
      {L"<JOY_AXIS STRING=\"hit\"/>", Table::JoyAxis, 0, "AXIS_NAME (missing) is no axis"},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    const TastaturLayout layout = layoutFrom(c.entry);
    const std::string log = capture.finish();
    // Exactly one place may hold the text. A second hit fails the comparison just as a wrong one
    // does.
    const std::vector<std::pair<Table, int>> expected = {{c.table, c.index}};
    // The wide text cannot go to the narrow message stream directly, so googletest's printer
    // converts it first.
    EXPECT_EQ(hits(layout), expected) << testing::PrintToString(std::wstring(c.entry));
    // Correct entries are checked as well: for them the log must hold no layout warning at all.
    if (c.warning != nullptr) {
      EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("TastaturLayout:"), std::string::npos) << log;
    }
  }
}

// A value that cannot be used spoils only its own field. The other fields of the same entry are
// still taken over.
TEST(TastaturLayoutFile, BrokenValuesLeaveSafeDefaults) {
  LogCapture capture;
  const TastaturLayout layout = layoutFrom(
      // Beyond 16 bits (read from the text as one character): no character.
      L"<KEY KEY_NAME=\"DIK_C\" CHAR_NORMAL=\"\U0001F600\" CHAR_SHIFT=\"C\"/>"
      L"<KEY KEY_NAME=\"DIK_D\" CHAR_NORMAL=\"d\"><CHAR_SHIFT>\"|\U0001F697|\"</CHAR_SHIFT></KEY>"
      // Unknown key types leave the type.
      L"<KEY KEY_NAME=\"DIK_E\" CHAR_NORMAL=\"e\" KEY_TYPE=\"KT_LETTERS\"/>"
      L"<KEY KEY_NAME=\"DIK_F\" KEY_TYPE=\"KT_LETTER\"/>"
      L"<KEY KEY_NAME=\"DIK_F\" KEY_TYPE=\"kt_number\"/>"
      // Empty texts clear.
      L"<KEY KEY_NAME=\"DIK_G\" CHAR_NORMAL=\"g\" STRING=\"G\"/>"
      L"<KEY KEY_NAME=\"DIK_G\" CHAR_NORMAL=\"\" STRING=\"\"/>");
  const std::string log = capture.finish();

  // U+1F600 needs more than 16 bits, so the key gets no character at all and not a cut-off one.
  // Shift in the same entry still types C.
  EXPECT_EQ(typed(layout, DIK_C), 0);
  EXPECT_EQ(typed(layout, DIK_C, kShift), L'C');
  EXPECT_EQ(typed(layout, DIK_D), L'd');
  // The same rule holds for a character given as a child element and not as an attribute.
  EXPECT_EQ(typed(layout, DIK_D, kShift), 0);
  EXPECT_EQ(layout.getKeyType(DIK_E), Trov::KT_REST);
  EXPECT_EQ(typed(layout, DIK_E), L'e');
  // The second entry for DIK_F spells the type in small letters. It is rejected, and the KT_LETTER
  // set by the first entry survives.
  EXPECT_EQ(layout.getKeyType(DIK_F), Trov::KT_LETTER);
  // An empty attribute differs from a missing one: it wipes the g and the name set by the entry
  // before, while a missing attribute would leave them.
  EXPECT_EQ(typed(layout, DIK_G), 0);
  EXPECT_EQ(layout.getKeyName(DIK_G), L"");
  // The warnings print the type as a number: 4 is the KT_REST that DIK_E keeps, 0 the KT_LETTER
  // that DIK_F keeps.
  for (const char* warning : {"KEY DIK_C: character U+1F600 has no 16-bit form", "KEY DIK_D: character U+1F697",
                              "KEY DIK_E: KEY_TYPE \"KT_LETTERS\" is unknown; the type stays 4",
                              "KEY DIK_F: KEY_TYPE \"kt_number\" is unknown; the type stays 0"})
    EXPECT_NE(log.find(warning), std::string::npos) << warning << "\n" << log;
}

// ---------------------------------------------------------------- manager

TEST(TastaturLayoutManagerFile, FirstLayoutOrActiveLayoutBecomesCurrent) {
  // Layouts are named by their ids; the two loaded next get these.
  const std::wstring firstId = std::to_wstring(Trov::NamedObject::getIdCounter());
  // The ids count upwards, so the second layout gets the next one. Nothing else that draws an id
  // may be created between here and the load, or both names would be off.
  const std::wstring secondId = std::to_wstring(Trov::NamedObject::getIdCounter() + 1);
  // The element between the two layouts has another name and must be skipped, which is why two
  // layouts are expected and not three.
  const std::wstring layouts =
      L"<TASTATUR_LAYOUT><KEY KEY_NAME=\"DIK_Y\" CHAR_NORMAL=\"z\"/></TASTATUR_LAYOUT>"
      L"<OTHER/>"
      L"<TASTATUR_LAYOUT><KEY KEY_NAME=\"DIK_Y\" CHAR_NORMAL=\"y\"/></TASTATUR_LAYOUT>";

  TastaturLayoutManager manager;
  LayoutFileListener listener;
  manager.layoutChangedSignal.connect(&listener, &LayoutFileListener::changed);
  // Names the second layout as active, so that the result differs from the rule that the first one
  // becomes current.
  ASSERT_TRUE(manager.load(parse(L"<L ACTIVE_LAYOUT=\"" + secondId + L"\">" + layouts + L"</L>")));
  ASSERT_EQ(manager.getLayouts().size(), 2u);
  TastaturLayout* first = manager.getLayouts()[0];
  TastaturLayout* second = manager.getLayouts()[1];
  EXPECT_EQ(first->getName(), firstId);
  EXPECT_EQ(typed(*first, DIK_Y), L'z');
  EXPECT_EQ(manager.getCurrentLayout(), second);
  // The load announces two changes: the first layout becomes current as soon as it is there, then
  // ACTIVE_LAYOUT moves on to the second. Listeners have to expect the step in between.
  const std::vector<std::pair<TastaturLayout*, TastaturLayout*>> expected = {{nullptr, first}, {first, second}};
  EXPECT_EQ(listener.log, expected);

  // Without ACTIVE_LAYOUT, or with one that names no layout, the first one of
  // the load is current.
  for (const wchar_t* root : {L"<L>", L"<L ACTIVE_LAYOUT=\"Deutsch\">"}) {
    listener.log.clear();
    LogCapture capture;
    ASSERT_TRUE(manager.load(parse(root + layouts + L"</L>")));
    const std::string log = capture.finish();
    // A load adds to the layouts already there: two old ones plus two new ones make four, and
    // index 2 is the first of the new load.
    ASSERT_EQ(manager.getLayouts().size(), 4u);
    EXPECT_EQ(manager.getCurrentLayout(), manager.getLayouts()[2]);
    // Only one change this time, because there is no valid ACTIVE_LAYOUT to cause a second one.
    ASSERT_EQ(listener.log.size(), 1u);
    EXPECT_EQ(listener.log[0].second, manager.getLayouts()[2]);
    // The warning must appear exactly when an ACTIVE_LAYOUT was given that matches no layout.
    // Leaving the attribute out is correct and stays silent.
    EXPECT_EQ(log.find("names no layout") != std::string::npos, std::wstring(root) != L"<L>") << log;
    // Brings the manager back to two layouts for the next round, so the expected count of 4 and
    // the index 2 hold there too. The layout pointers taken earlier are not used after this.
    manager.clear();
    ASSERT_TRUE(manager.load(parse(L"<L>" + layouts + L"</L>")));
  }
}

// When there is nothing to load, the call returns false, logs the reason, and leaves the manager
// empty without telling its listeners of a change.
TEST(TastaturLayoutManagerFile, NothingToReadGivesNoLayout) {
  struct Case {
    const wchar_t* text;  // null: a file that does not exist
    const char* error;
  };
  // The last case has a layout element as root. Only the elements below the root are searched, so
  // it does not count as a layout itself.
  const Case cases[] = {
      {nullptr, "\"no_such_layouts.lay\" cannot be read; no keyboard layout"},
      {L"<LAYOUTS ACTIVE_LAYOUT=\"0\"><KEY KEY_NAME=\"DIK_A\"/></LAYOUTS>", "LAYOUTS holds no TASTATUR_LAYOUT"},
      {L"<TASTATUR_LAYOUT/>", "TASTATUR_LAYOUT holds no TASTATUR_LAYOUT"},
  };
  for (const Case& c : cases) {
    TastaturLayoutManager manager;
    LayoutFileListener listener;
    manager.layoutChangedSignal.connect(&listener, &LayoutFileListener::changed);
    LogCapture capture;
    // A null text stands for the missing file and goes through loadFile; the others are parsed
    // here and given to load directly.
    const bool loaded = c.text == nullptr ? manager.loadFile(L"no_such_layouts.lay") : manager.load(parse(c.text));
    const std::string log = capture.finish();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(manager.getCurrentLayout(), nullptr);
    EXPECT_TRUE(manager.getLayouts().empty());
    // A failed load must not announce a change from null to null.
    EXPECT_TRUE(listener.log.empty());
    EXPECT_NE(log.find(c.error), std::string::npos) << log;
  }
}

// ---------------------------------------------------------------- the demo file

// Loads "tastaturlayout.lay" the way the game does, from the demo data tree.
class DemoLayouts : public ::testing::Test {
 protected:
  static std::filesystem::path dataFolder() { return std::filesystem::path(TOLVO_SOURCE_DIR) / "data"; }

  void SetUp() override {
    // The working directory belongs to the whole process, so it is saved before it is changed.
    // googletest calls TearDown even when an ASSERT in SetUp fails, so it is restored in that case
    // too.
    oldDirectory = std::filesystem::current_path();
    std::filesystem::current_path(dataFolder());
    // Keeps the log quiet until SetUp ends; every KEY entry writes a line, which would otherwise
    // be repeated for each test.
    Trov::LogSilence quiet;
    ASSERT_TRUE(manager.loadFile(L"tastaturlayout.lay"));
    // A fatal check, because the two lines below index the list and would read past its end if a
    // layout were missing.
    ASSERT_EQ(manager.getLayouts().size(), 2u);
    german = manager.getLayouts()[0];
    english = manager.getLayouts()[1];
  }
  void TearDown() override { std::filesystem::current_path(oldDirectory); }

  std::filesystem::path oldDirectory;
  // Owns the layouts; german and english only point into it and are valid as long as the manager
  // keeps them.
  TastaturLayoutManager manager;
  TastaturLayout* german = nullptr;
  TastaturLayout* english = nullptr;
};

TEST_F(DemoLayouts, GermanIsCurrentAndTypesAsOnTheKeyboard) {
  std::ifstream file(dataFolder() / "tastaturlayout.lay", std::ios::binary);
  // Filled with zeros, so a file that cannot be opened leads to a failed comparison and not to a
  // reading of undefined bytes.
  char mark[2] = {};
  file.read(mark, 2);
  EXPECT_EQ(std::string(mark, 2), "\xFF\xFE");  // the game's own files are UTF-16LE
  EXPECT_EQ(manager.getCurrentLayout(), german);

  struct Case {
    bool isGerman;
    unsigned char key;
    Modifier modifier;
    wchar_t expected;
  };
  const Case cases[] = {
      {true, DIK_7, kShift, L'/'},
      {true, DIK_Q, kAltGr, L'@'},
      {true, DIK_Y, kNone, L'z'},
      {true, DIK_Z, kShift, L'Y'},
      {true, DIK_2, kShift, L'"'},
      {true, DIK_OEM_102, kShift, L'>'},
      {true, DIK_OEM_102, kAltGr, L'|'},
      {true, DIK_E, kAltGr, L'\u20ac'},
      {true, DIK_MINUS, kNone, L'\u00df'},
      {true, DIK_MINUS, kAltGr, L'\\'},
      {true, DIK_SEMICOLON, kShift, L'\u00d6'},
      {true, DIK_0, kAltGr, L'}'},
      {true, DIK_SPACE, kNone, L' '},
      {true, DIK_DECIMAL, kNone, L','},
      {true, DIK_A, kAltGr, 0},
      {false, DIK_Y, kNone, L'y'},
      {false, DIK_Z, kShift, L'Z'},
      {false, DIK_2, kShift, L'@'},
      {false, DIK_7, kShift, L'&'},
      {false, DIK_APOSTROPHE, kShift, L'"'},
      {false, DIK_PERIOD, kShift, L'>'},
      {false, DIK_BACKSLASH, kShift, L'|'},
      {false, DIK_Q, kAltGr, 0},
      {false, DIK_DECIMAL, kNone, L'.'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed(c.isGerman ? *german : *english, c.key, c.modifier), c.expected)
        << (c.isGerman ? "German " : "English ") << int(c.key) << " modifier " << c.modifier;
  }
  // The display names follow the layout as well, so the same code is called Z in one and Y in the
  // other.
  EXPECT_EQ(german->getKeyName(DIK_Y), L"Z");
  EXPECT_EQ(english->getKeyName(DIK_Y), L"Y");
  EXPECT_EQ(german->getKeyName(DIK_BACK), L"R\u00fccktaste");
  EXPECT_EQ(english->getKeyName(DIK_RMENU), L"Right Alt");
}

TEST_F(DemoLayouts, EveryKeyOfTheKeyboardHasANameThatLeadsBackToIt) {
  for (const TastaturLayout* layout : {german, english}) {
    // Counts in int and converts inside the loop; an unsigned char would wrap after 255 and might
    // not reach the limit.
    for (int code = 0; code < TastaturLayout::kKeys; ++code) {
      const auto key = static_cast<unsigned char>(code);
      const std::wstring name = layout->getKeyName(key);
      // Codes without a name are passed over here. Whether a name is missing for a key that can
      // really occur is checked by the scancode loop below.
      if (name.empty()) continue;
      unsigned char found = 0;
      // Looks the name up again. If two keys shared a name, the search would return one code for
      // both, and the comparison would fail for the other.
      EXPECT_TRUE(layout->findKey(name, found));
      EXPECT_EQ(found, key) << "code " << code << " shares its name with " << int(found);
      // The console inserts a character for these types: the key must have one.
      const std::int32_t type = layout->getKeyType(key);
      // The other key types need no character, so they are left out of this check.
      if (type == Trov::KT_LETTER || type == Trov::KT_NUMBER || type == Trov::KT_SONDER) {
        EXPECT_NE(typed(*layout, key), 0) << "code " << code;
      }
    }
    // Every key the keyboard back end can deliver is named.
    for (int scancode = 0; scancode < 512; ++scancode) {
      const BYTE code = dinput8::dikFromSdlScancode(scancode);
      if (code != 0) {
        EXPECT_FALSE(layout->getKeyName(code).empty()) << "code " << int(code);
      }
    }
    // Return, Tab and the arrows count as control keys in both layouts, and the Enter key of the
    // number pad is treated like Return.
    for (unsigned char key : {DIK_RETURN, DIK_NUMPADENTER, DIK_TAB, DIK_UP, DIK_DOWN, DIK_LEFT, DIK_RIGHT})
      EXPECT_EQ(layout->getKeyType(key), Trov::KT_STEUER) << int(key);
    EXPECT_EQ(layout->getKeyType(DIK_BACK), Trov::KT_BACKSPACE);
    EXPECT_EQ(layout->getKeyType(DIK_DELETE), Trov::KT_DEL);
    EXPECT_EQ(layout->getKeyType(DIK_F1), Trov::KT_REST);
    // Buttons and axes must be named without gaps, so every index the tables accept has a text to
    // show.
    for (int button = 0; button < TastaturLayout::kMouseButtons; ++button)
      EXPECT_FALSE(layout->getMouseButtonName(button).empty()) << button;
    for (int button = 0; button < TastaturLayout::kJoystickButtons; ++button)
      EXPECT_FALSE(layout->getJoystickButtonName(button).empty()) << button;
    for (int axis = 0; axis < TastaturLayout::kAxes; ++axis) {
      EXPECT_FALSE(layout->getMouseAxisName(axis).empty()) << axis;
      EXPECT_FALSE(layout->getJoystickAxisName(axis).empty()) << axis;
    }
  }
  unsigned char key = 0;
  // The search needs the name in the language of the layout it is made on; here the German word
  // leads to the space bar.
  EXPECT_TRUE(german->findKey(L"Leertaste", key));
  EXPECT_EQ(key, DIK_SPACE);
  EXPECT_EQ(german->getMouseButtonName(0), L"Linke Maustaste");
  EXPECT_EQ(english->getMouseAxisName(Trov::ACHSE_Z), L"Wheel");
  // The controller number is printed as passed, even when it is -1, while the button is shown
  // counted from one: index 0 becomes \"Knopf 1\". The words between come from the language of the
  // layout.
  EXPECT_EQ(german->formatJoystickButton(-1, 0, false), L"Joy -1 Knopf 1");
  EXPECT_EQ(english->formatJoystickAxis(3, Trov::ACHSE_Z_POS, true), L"Joy 3 Axis Z+");
}

}  // namespace
