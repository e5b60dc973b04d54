// Profiles without the game: a name typed with the demo's German keyboard
// layout (placeholder, Backspace, limit, a quote), names that cannot be
// taken, a typed name kept through the profile file, and the rows of the
// profile screen built from the demo's GUI.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/menus/BindingsFile.h"
#include "game/app/menus/ProfileRows.h"
#include "game/app/menus/TextEntryLogic.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The umlaut is an escape so that the encoding of the source file does not matter. This name holds
// a blank, so it is used where a name is given directly, not typed key by key.
const std::wstring kQuotedName = L"J\u00f6rg \"Blitz\"";
// Names are typed with letter and digit keys (the blank is no such key).
const std::wstring kTypedName = L"J\u00f6rg\"Blitz\"";

// The demo's keyboard layouts, the German one current.
class FlowNameEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    Trov::LogSilence quiet;
    ASSERT_TRUE(m_layouts.loadFile(L"tastaturlayout.lay"));
    // layout() reads through this pointer without a check, so a missing current layout has to stop
    // the test here.
    ASSERT_NE(m_layouts.getCurrentLayout(), nullptr);
  }

  const Trov::TastaturLayout& layout() const { return *m_layouts.getCurrentLayout(); }

  // The key and whether Shift is down for a character of the layout.
  std::pair<unsigned char, bool> keyOf(wchar_t c) const {
    // The layout maps keys to characters, so the way back is a search: first all keys without
    // Shift, then all keys with it. A character that both passes offer is therefore typed without
    // Shift. 0x80 is the bit DirectInput sets for a key that is down.
    Trov::KeyState plain, shifted;
    shifted.keys[DIK_LSHIFT] = 0x80;
    for (int shift = 0; shift < 2; ++shift) {
      for (int k = 1; k < 256; ++k) {
        // The character is reset for each key, so one left by an earlier key cannot pass for a
        // match.
        wchar_t typed = 0;
        if (layout().getCharacter(static_cast<unsigned char>(k), typed, shift != 0 ? &shifted : &plain) && typed == c)
          return {static_cast<unsigned char>(k), shift != 0};
      }
    }
    ADD_FAILURE() << "no key types " << static_cast<int>(c);
    // Key 0 lies outside the searched range of 1 to 255, so it cannot be mistaken for a found key.
    // The failure is already recorded.
    return {0, false};
  }

  // Types the text into the field key by key.
  void type(std::wstring& field, bool& placeholder, const std::wstring& text) const {
    // Field and placeholder flag are references and carry over between calls, so a name may be
    // typed in several pieces. The expected true means that the key was handled, not that the text
    // grew: a percent sign or a character past the limit returns true as well and leaves the field
    // as it is.
    for (wchar_t c : text) {
      const auto [key, shift] = keyOf(c);
      Trov::KeyState keys;
      if (shift) keys.keys[DIK_LSHIFT] = 0x80;
      EXPECT_TRUE(textentry::typeIntoField(field, placeholder, layout(), key, &keys, textentry::kProfileNameLimit));
    }
  }

  testsupport::CwdGuard m_cwd;
  Trov::TastaturLayoutManager m_layouts;
};

TEST_F(FlowNameEntry, TheFirstKeyReplacesThePlaceholderAndBackspaceTakesBack) {
  std::wstring field = L"Neues Profil";
  bool placeholder = true;
  // The first key replaces the whole placeholder and clears the flag. If the flag stayed set, each
  // further key would replace the text again and leave one letter.
  type(field, placeholder, L"J");
  EXPECT_EQ(field, L"J");
  EXPECT_FALSE(placeholder);
  type(field, placeholder, L"\u00f6rg\"Blitz\"");
  EXPECT_EQ(field, kTypedName) << "umlauts and quotes are typed as they are";
  Trov::KeyState none;
  // Backspace takes the last character, here the closing quote, and needs the flag to be false by
  // now.
  EXPECT_TRUE(textentry::typeIntoField(field, placeholder, layout(), DIK_BACK, &none, textentry::kProfileNameLimit));
  EXPECT_EQ(field, L"J\u00f6rg\"Blitz");
  std::wstring empty;
  bool shown = false;
  // The key still counts as handled although there is nothing to take back, so an empty field must
  // be caught before its last character is removed.
  EXPECT_TRUE(textentry::typeIntoField(empty, shown, layout(), DIK_BACK, &none, textentry::kProfileNameLimit));
  EXPECT_EQ(empty, L"") << "Backspace on an empty name changes nothing";

  // Backspace as the first key clears the placeholder too.
  std::wstring placeheld = L"Neues Profil";
  bool held = true;
  // With the placeholder shown, Backspace removes all of it and not just its last letter, which
  // would leave "Neues Profi" as if it had been typed.
  EXPECT_TRUE(textentry::typeIntoField(placeheld, held, layout(), DIK_BACK, &none, textentry::kProfileNameLimit));
  EXPECT_EQ(placeheld, L"");
}

TEST_F(FlowNameEntry, OtherKeysThePercentSignAndASeventeenthCharacterAreNotTyped) {
  std::wstring field = L"Neues Profil";
  bool placeholder = true;
  Trov::KeyState none;
  // These keys are not handled at all: the call returns false and the placeholder must stay, or
  // pressing Shift or an arrow would wipe it before a name is begun.
  for (unsigned char key : {DIK_RETURN, DIK_ESCAPE, DIK_LSHIFT, DIK_F1, DIK_UP, DIK_SPACE, DIK_SLASH, DIK_COMMA}) {
    EXPECT_FALSE(textentry::typeIntoField(field, placeholder, layout(), key, &none, textentry::kProfileNameLimit));
    EXPECT_TRUE(placeholder) << "key " << static_cast<int>(key);
  }
  EXPECT_EQ(field, L"Neues Profil");
  // The placeholder is still showing after the keys above, so the 1 replaces it. All four keys are
  // handled, but the percent sign adds nothing.
  type(field, placeholder, L"100%");
  EXPECT_EQ(field, L"100") << "'%' would be read as a format";
  // The field holds 3 characters and 17 more are typed. With a limit of 16 there is room for 13 of
  // them, a to m, and the last four are dropped.
  type(field, placeholder, L"abcdefghijklmnopq");
  EXPECT_EQ(field.size(), textentry::kProfileNameLimit);
  EXPECT_EQ(field, L"100abcdefghijklm");
}

// A name (a profile's, the host's game's) takes only what a player's name
// may hold: no blank that draws as nothing, no character the font lacks, a
// space only after another character; other texts take what the keys type.
TEST(FlowProfileNames, ATypedNameTakesOnlyTheCharactersOfTheFontAndSingleSpacesBetweenWords) {
  // The layout is built by hand instead of loaded, because the test needs characters that may have
  // no key on a real one.
  Trov::TastaturLayout keys;
  // Each pair is a character and whether a name takes it. The first space is refused because
  // nothing stands before it, the one after B is taken and the next is refused as a second in a
  // row. U+2800, U+3164, U+FFA0 and U+115F draw as nothing; U+E000 and U+2603 are refused as well.
  // The name ends with 4 of the 12 characters.
  const std::vector<std::pair<wchar_t, bool>> typed = {{L' ', false},      {L'B', true},       {L' ', true},
                                                       {L' ', false},      {L'\u2800', false}, {L'\u3164', false},
                                                       {L'\uFFA0', false}, {L'\u115F', false}, {L'\u04CF', true},
                                                       {L'\uE000', false}, {L'\u2603', false}, {L'\u00e4', true}};
  for (std::size_t i = 0; i < typed.size(); ++i) {
    // Key code i + 2 holds entry i, and the loop that presses the keys has to use the same offset.
    keys.setKeyType(static_cast<unsigned char>(i + 2), Trov::KT_LETTER);
    keys.setCharacter(static_cast<unsigned char>(i + 2), Trov::TastaturLayout::kPlain,
                      static_cast<std::uint16_t>(typed[i].first));
  }
  std::wstring name, text;
  std::wstring expected;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const auto key = static_cast<unsigned char>(i + 2);
    // Both calls return true for all twelve keys, so a refused character is still a handled key
    // and the texts must be compared to see a difference. The limit of 32 is well above twelve and
    // plays no part.
    EXPECT_TRUE(textentry::applyKey(name, keys, key, nullptr, 32, textentry::Typed::Name));
    // Without the last argument the text takes whatever the key types, which makes it the
    // counterpart to the name rule.
    EXPECT_TRUE(textentry::applyKey(text, keys, key, nullptr, 32));
    if (typed[i].second) expected += typed[i].first;
  }
  EXPECT_EQ(name, expected);
  EXPECT_EQ(text.size(), typed.size()) << "a chat line takes every character a key types";
}

TEST(FlowProfileNames, BlankAndTakenNamesAreRefusedWithTheirReason) {
  ProfilManager profiles;
  auto* anna = new Profil(L"Anna");
  ASSERT_EQ(profiles.addProfil(anna), ProfilManager::Result::Done);
  EXPECT_EQ(textentry::checkProfileName(profiles, L""), textentry::NameProblem::Blank);
  // A tab counts as blank too, so a test for an empty string or for spaces alone would not be
  // enough.
  EXPECT_EQ(textentry::checkProfileName(profiles, L"  \t"), textentry::NameProblem::Blank);
  EXPECT_EQ(textentry::checkProfileName(profiles, L"Anna"), textentry::NameProblem::Taken);
  EXPECT_EQ(textentry::checkProfileName(profiles, L"anna"), textentry::NameProblem::None) << "names are exact";
  // A blank between words and quotes are no problem for the check, although the typing tests never
  // produce that blank.
  EXPECT_EQ(textentry::checkProfileName(profiles, kQuotedName), textentry::NameProblem::None);
}

// The inner block ends the first manager before the second one reads the file, as a restart would,
// so nothing but the file can carry the values over.
TEST(FlowProfileNames, ATypedNameWithQuotesComesBackWithItsMoneyAfterARestart) {
  testsupport::TempDir dir;
  const std::wstring file = dir.winPath() + L"profile.prf";
  {
    ProfilManager profiles;
    // There is no file yet, so the result is not checked. The call is still needed: save() takes
    // no path, and this is where the manager learns it.
    profiles.load(file);
    auto* first = new Profil(L"Anna");
    auto* typed = new Profil(kQuotedName);
    ASSERT_EQ(profiles.addProfil(first), ProfilManager::Result::Done);
    ASSERT_EQ(profiles.addProfil(typed), ProfilManager::Result::Done);
    // The second profile is made active, so a reader that simply fell back to the first one would
    // be noticed.
    ASSERT_EQ(profiles.setActiveProfil(typed), ProfilManager::Result::Done);
    typed->setMoney(250);
    EXPECT_TRUE(profiles.save());
  }
  ProfilManager again;
  ASSERT_TRUE(again.load(file));
  ASSERT_EQ(again.getProfilCount(), 2);
  ASSERT_NE(again.getActiveProfil(), nullptr);
  EXPECT_EQ(again.getActiveProfil()->getName(), kQuotedName);
  EXPECT_EQ(again.getActiveProfil()->getMoney(), 250);
  // The name read back must equal the typed one exactly, quotes and umlaut included, or it could
  // be taken a second time.
  EXPECT_EQ(textentry::checkProfileName(again, kQuotedName), textentry::NameProblem::Taken);
}

TEST(FlowBindingsFile, WrittenWholeOnlyWhenChangedAndNeverOverADamagedFile) {
  testsupport::TempDir dir;
  // The guard is declared after the directory and so is destroyed before it, the order needed to
  // leave the directory before it goes.
  testsupport::CwdGuard cwd;
  fs::current_path(dir.path());
  Trov::LogSilence quiet;
  Trov::Inputmanager inputs;
  Trov::XMLNode bindings;
  // The bindings start with one action, GAS, bound to key 200, which gives the later counts a
  // known base.
  ASSERT_TRUE(bindings.load(L"<INPUTS><INPUT NAME=\"GAS\"><KEYS>\"|200|\"</KEYS></INPUT></INPUTS>", 1));
  inputs.load(bindings);
  using bindingsfile::SaveResult;
  EXPECT_EQ(bindingsfile::save(inputs, L"input.put"), SaveResult::Written) << "no file yet";
  const std::string written = dir.read("input.put");
  // FF FE is the mark of little-endian UTF-16. It is read as raw bytes because the mark itself is
  // being tested.
  EXPECT_EQ(written.substr(0, 2), "\xFF\xFE") << "UTF-16 with its mark";
  // Nothing was changed since the last save, so the file is compared and left alone.
  EXPECT_EQ(bindingsfile::save(inputs, L"input.put"), SaveResult::Unchanged);

  // A bound key more: written again, and the next start reads it back.
  inputs.findInput(L"GAS")->addKey(17);
  EXPECT_EQ(bindingsfile::save(inputs, L"input.put"), SaveResult::Written);
  Trov::Inputmanager again;
  ASSERT_EQ(again.loadFile(dir.winPath() + L"input.put"), Trov::Inputmanager::FileResult::Loaded);
  ASSERT_NE(again.findInput(L"GAS"), nullptr);
  // Key 200 from the start and key 17 added above: both must have reached the file.
  EXPECT_EQ(again.findInput(L"GAS")->getKeys().size(), 2u);

  // A damaged file is kept aside before the bindings are written.
  dir.write("input.put", "<INPUTS><INPUT NAME=\"GAS\">");
  // The text breaks off before its closing tags, so it cannot be read as bindings. The save keeps
  // it under a second name and then writes a whole file, so what the player had is not lost.
  EXPECT_EQ(bindingsfile::save(inputs, L"input.put"), SaveResult::Written);
  // The copy must match byte for byte; it is the old text itself and not a rewritten form of it.
  EXPECT_EQ(dir.read("input.put.broken"), "<INPUTS><INPUT NAME=\"GAS\">");
  EXPECT_EQ(bindingsfile::save(inputs, L"input.put"), SaveResult::Unchanged) << "the new file is whole";

  // A file that cannot be written is reported.
  EXPECT_EQ(bindingsfile::save(inputs, dir.winPath() + L"gibt_es_nicht\\input.put"), SaveResult::NotWritten);
}

// The demo's profile screen on the null device.
class FlowProfileRows : public guitest::GUITest {
 protected:
  // The templates are loaded before the profile screen, in the same order as for FlowDemoScreens.
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\fonts.fnt"));
    ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Vorlagen.gui"));
    ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Profile.gui"));
    panel = gui().findWindow(L"P_ProfilePanel");
    // The list of rows is still empty here. It is passed because rows are copies under the
    // template's name, and the search needs the list to tell them apart later.
    rowTemplate = profilerows::findRowTemplate(gui(), rows);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(rowTemplate, nullptr);
  }
  void TearDown() override {
    // The list holds references of its own, so the rows are released here, before the base takes
    // the GUI down.
    for (Trov::GUIWindow* row : rows) row->release();
    rows.clear();
    guitest::GUITest::TearDown();
  }

  // This works for rows because they are copies of a button; a window of another kind has no label
  // to ask.
  static std::wstring fontOf(Trov::GUIWindow* row) {
    return dynamic_cast<Trov::GUIButton*>(row)->getLabel()->getFontName();
  }

  testsupport::CwdGuard m_cwd;
  Trov::GUIWindow* panel = nullptr;
  Trov::GUIButton* rowTemplate = nullptr;
  // The same list goes through rebuild, style and findRowTemplate, which is what keeps the three
  // in step.
  std::vector<Trov::GUIWindow*> rows;
};

TEST_F(FlowProfileRows, RowsStackFromTheTopInTheManagersOrderAndOnlyTheActiveOneStandsOut) {
  ProfilManager profiles;
  // Rebuilding with no profiles must work and leave both the list and the panel empty.
  profilerows::rebuild(panel, rowTemplate, profiles, rows);
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(panel->getChildren().empty()) << "no profiles, an empty panel";

  for (const wchar_t* name : {L"Anna", L"Bert", L"Carla"})
    ASSERT_EQ(profiles.addProfil(new Profil(name)), ProfilManager::Result::Done);
  // The middle profile is active, so there is an ordinary row on each side of it to catch a style
  // that spreads to its neighbours.
  ASSERT_EQ(profiles.setActiveProfil(profiles.getProfil(1)), ProfilManager::Result::Done);
  profilerows::rebuild(panel, rowTemplate, profiles, rows);
  // style works on rows that exist already, so it has to follow each rebuild.
  profilerows::style(rows, profiles.getActiveProfil());
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(panel->getChildren().size(), 3u);
  const Trov::GUIRect area = panel->getRect();
  // Each row must begin where the one before ended. With a panel top of 100 and rows 20 high, the
  // tops would be 100, 120 and 140.
  float top = area.top;
  for (int i = 0; i < 3; ++i) {
    Trov::GUIWindow* row = rows[static_cast<std::size_t>(i)];
    // The row carries a pointer to its profile, which lets a click on it be traced to the profile
    // without going by the name.
    EXPECT_EQ(row->getUserData(), profiles.getProfil(i));
    EXPECT_EQ(dynamic_cast<Trov::GUIButton*>(row)->getLabel()->getText(), profiles.getProfil(i)->getName());
    // The template is hidden and its copies start out like it, so rebuild has to show them.
    EXPECT_TRUE(row->getOptions().visible);
    EXPECT_FLOAT_EQ(row->getRect().top, top) << "row " << i;
    EXPECT_FLOAT_EQ(row->getRect().left, area.left);
    EXPECT_FLOAT_EQ(row->getRect().right, area.right);
    top = row->getRect().bottom;
  }
  EXPECT_EQ(fontOf(rows[0]), L"ProfilFont");
  EXPECT_EQ(fontOf(rows[1]), L"ActiveProfilFont");
  EXPECT_EQ(fontOf(rows[2]), L"ProfilFont");
  auto* active = dynamic_cast<Trov::GUIButton*>(rows[1])->getLabel();
  EXPECT_EQ(active->getFontStyleName(0), L"ACTIVE_PROFIL_NORMAL");
  EXPECT_EQ(active->getFontStyleName(1), L"ACTIVE_PROFIL_MARKED");
  EXPECT_NE(active->getFont(), nullptr) << "the demo's fonts have the active profile's font";
  // The names checked above would match even if the fonts file lacked them, so the font and both
  // styles must also be found. Style 0 is the normal look and 1 the marked one.
  EXPECT_TRUE(active->isStyleResolved(0) && active->isStyleResolved(1));
  auto* other = dynamic_cast<Trov::GUIButton*>(rows[0])->getLabel();
  EXPECT_EQ(other->getFontStyleName(1), L"INACTIVE_PROFIL_MARKED");
  EXPECT_NE(other->getFont(), nullptr);
  EXPECT_TRUE(other->isStyleResolved(0) && other->isStyleResolved(1));

  // The rows are copies under the template's name; the template is still
  // found as itself.
  EXPECT_EQ(profilerows::findRowTemplate(gui(), rows), rowTemplate);
  // The equal names are why a lookup by name alone could return a row in place of the template.
  EXPECT_EQ(rows[0]->getName(), rowTemplate->getName());

  // Deleting the active profile leaves no row standing out.
  ASSERT_EQ(profiles.removeProfil(profiles.getProfil(1)), ProfilManager::Result::Done);
  // The list still holds the three old rows, and the template is looked up again with them in it.
  // Rebuild replaces them: 2 rows are left, not 5.
  profilerows::rebuild(panel, profilerows::findRowTemplate(gui(), rows), profiles, rows);
  profilerows::style(rows, profiles.getActiveProfil());
  ASSERT_EQ(rows.size(), 2u);
  // The removed profile was the active one, and no other takes its place, so both rows that are
  // left have the ordinary font.
  EXPECT_EQ(fontOf(rows[0]), L"ProfilFont");
  EXPECT_EQ(fontOf(rows[1]), L"ProfilFont");
  EXPECT_FALSE(rowTemplate->getOptions().visible) << "the template itself stays hidden";
}

}  // namespace
