/*
 * Loads small XML language tables into a TextManager and checks which language becomes current,
 * what a key answers, and how texts and format strings are put together. The listener is connected
 * before any load, so its list of names is the full history of language changes in a test. Lookups
 * go by key or by a reusable TextRef, and missing keys, languages and cleared tables are followed
 * to either the default text or null. Texts and manager log into one file, which some tests search
 * for warnings.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "platform/sigslot/sigslot.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

struct LanguageListener : sigslot::has_slots<> {
  std::vector<std::wstring> names;
  void onChanged(const std::wstring& name) { names.push_back(name); }
};

// Moves on by one character after each hit, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

class TextManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "logs");
    log = std::make_unique<MyLogger>(dir.winPath() + L"logs\\logfile.log", false);
    TextManager::setLogTarget(log.get());
    NamedObject::setLogTarget(log.get());
    texts.languageChangedSignal.connect(&listener, &LanguageListener::onChanged);
  }
  // Runs before the members are destroyed, so whatever texts does in its destructor no longer
  // reaches the log.
  void TearDown() override {
    TextManager::setLogTarget(nullptr);
    NamedObject::setLogTarget(nullptr);
  }
  std::string logText() {
    log->flush();
    return dir.read("logs/logfile.log");
  }

  testsupport::TempDir dir;
  std::unique_ptr<MyLogger> log;
  // Declared before texts, so the manager and its signal are destroyed while the listener still
  // exists.
  LanguageListener listener;
  TextManager texts;
};

// START exists in both languages but QUIT only in German, so a lookup of QUIT shows which tables
// have been loaded. The text proper stands between the bars.
const wchar_t* kGerman =
    L"<TEXTE DEF_LANGUAGE=\"Deutsch\">"
    L"<TEXT NAME=\"START\" LANG=\"Deutsch\">\"|Start|\"</TEXT>"
    L"<TEXT NAME=\"START\" LANG=\"English\">\"|Go|\"</TEXT>"
    L"<TEXT NAME=\"QUIT\" LANG=\"Deutsch\">\"|Beenden|\"</TEXT>"
    L"</TEXTE>";
const wchar_t* kEnglish =
    L"<TEXTE DEF_LANGUAGE=\"English\"><TEXT NAME=\"QUIT\" LANG=\"English\">\"|Quit|\"</TEXT></TEXTE>";

TEST_F(TextManagerTest, EveryLoadNamingAnExistingLanguageMakesItCurrent) {
  texts.load(*testsupport::parseOwned(kGerman));
  EXPECT_EQ(texts.getCurrentLanguageName(), L"Deutsch");
  EXPECT_EQ(texts.getText(L"START"), L"Start");
  texts.load(*testsupport::parseOwned(kEnglish));
  EXPECT_EQ(listener.names, (std::vector<std::wstring>{L"Deutsch", L"English"}));
  // Loads add up: "Go" comes from the first table and "Quit" from the second, and both belong to
  // English. German keeps its two texts although it is no longer current.
  EXPECT_EQ(texts.getText(L"START"), L"Go");
  EXPECT_EQ(texts.getText(L"QUIT"), L"Quit");
  ASSERT_NE(texts.getLanguage(L"Deutsch"), nullptr);
  EXPECT_EQ(texts.getLanguage(L"Deutsch")->getTextCount(), 2u);
  EXPECT_EQ(texts.getLanguage(L"Fran\u00E7ais"), nullptr);
  // A "DEF_LANGUAGE" that names no language of the table changes nothing.
  texts.load(*testsupport::parseOwned(
      L"<TEXTE DEF_LANGUAGE=\"Dansk\"><TEXT NAME=\"X\" LANG=\"Svenska\">\"|x|\"</TEXT></TEXTE>"));
  EXPECT_EQ(texts.getCurrentLanguageName(), L"English");
  EXPECT_EQ(listener.names.size(), 2u);
}

// A text reference answers as the key does, across language changes,
// added texts, clears and managers.
TEST_F(TextManagerTest, TextReferencesFollowEveryChangeOfTheTables) {
  TextRef start(L"START"), quit(L"QUIT"), late(L"LATE");
  // Asks once by reference and once by plain key and demands the same object. "(none)" keeps a
  // null answer apart from a text that is merely empty.
  auto shown = [&](TextManager& manager, TextRef& ref) {
    const Text* text = manager.getTextObject(ref);
    EXPECT_EQ(text, manager.getTextObject(ref.getKey())) << ref.getKey();
    return text != nullptr ? text->getText() : std::wstring(L"(none)");
  };
  EXPECT_EQ(shown(texts, start), L"") << "the default text while no language is current";
  texts.load(*testsupport::parseOwned(kGerman));
  EXPECT_EQ(shown(texts, start), L"Start");
  EXPECT_EQ(shown(texts, late), L"(none)");
  texts.load(*testsupport::parseOwned(kEnglish));
  EXPECT_EQ(shown(texts, start), L"Go");
  EXPECT_EQ(shown(texts, quit), L"Quit");
  Text* added = new Text(L"LATE", L"Spaet", L"English");
  ASSERT_TRUE(texts.getLanguage(L"English")->addText(added));
  // A new text starts with one reference, held by its creator. The language takes its own in
  // addText, so dropping this one leaves the text alive in the table.
  added->release();
  EXPECT_EQ(shown(texts, late), L"Spaet");
  TextManager other;
  other.load(*testsupport::parseOwned(kGerman));
  // The same reference is now resolved against a second manager and then against the first again;
  // the answer has to follow the manager asked, not the last lookup.
  EXPECT_EQ(shown(other, quit), L"Beenden");
  EXPECT_EQ(shown(texts, quit), L"Quit");
  texts.clear();
  EXPECT_EQ(shown(texts, quit), L"");
}

TEST_F(TextManagerTest, WithoutDefaultTheFirstLanguageOfTheFileBecomesCurrentOnce) {
  texts.load(
      *testsupport::parseOwned(L"<TEXTE><TEXT NAME=\"A\" LANG=\"Zulu\">\"|z|\"</TEXT>"
                               L"<TEXT NAME=\"A\" LANG=\"Alpha\">\"|a|\"</TEXT></TEXTE>"));
  EXPECT_EQ(texts.getCurrentLanguageName(), L"Zulu");
  // Alpha is loaded, but with a language already current and no DEF_LANGUAGE, nothing switches and
  // no second signal comes. B exists only in Alpha, so under Zulu its object is null and getText
  // turns that into an empty string.
  texts.load(*testsupport::parseOwned(L"<TEXTE><TEXT NAME=\"B\" LANG=\"Alpha\">\"|b|\"</TEXT></TEXTE>"));
  EXPECT_EQ(listener.names, std::vector<std::wstring>{L"Zulu"});
  EXPECT_EQ(texts.getTextObject(L"B"), nullptr);
  EXPECT_EQ(texts.getText(L"B"), L"");
}

TEST_F(TextManagerTest, MissingKeysLanguagesAndNames) {
  // No current language: the empty default text.
  Text* fallback = texts.getTextObject(L"ANY");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->getName(), L"Default_Error");
  EXPECT_EQ(texts.getText(L"ANY"), L"");
  EXPECT_EQ(texts.getCurrentLanguage(), nullptr);

  // Read right before the load, because the nameless text takes the next id and its digits become
  // the key.
  const int nextId = NamedObject::getIdCounter();
  texts.load(*testsupport::parseOwned(L"<TEXTE><TEXT>\"|no name, no language|\"</TEXT><TEXT NAME=\"E\"/></TEXTE>"));
  // Without "LANG": the language with the empty name; without "NAME": the id.
  EXPECT_EQ(texts.getCurrentLanguageName(), L"");
  // The name is empty here, so only the pointer proves that a language is really current.
  ASSERT_NE(texts.getCurrentLanguage(), nullptr);
  EXPECT_EQ(texts.getText(std::to_wstring(nextId)), L"no name, no language");
  ASSERT_NE(texts.getTextObject(L"E"), nullptr);
  EXPECT_EQ(texts.getText(L"E"), L"");
  EXPECT_EQ(texts.getTextObject(L"e"), nullptr);  // keys are case-sensitive
}

TEST_F(TextManagerTest, DuplicateKeysKeepTheFirstTextAndWarnOncePerText) {
  texts.load(*testsupport::parseOwned(kGerman));
  Text* first = texts.getTextObject(L"START");
  texts.load(*testsupport::parseOwned(kGerman));
  EXPECT_EQ(texts.getTextObject(L"START"), first);
  EXPECT_EQ(first->getRefCount(), 1);  // only the language holds it
  const std::string text = logText();
  // The second load offers START in German and in English and QUIT in German, hence two warnings
  // and one. The two escaped bytes are the u-umlaut in UTF-8, as the log file holds it.
  EXPECT_EQ(count(text, "Text \"START\" ist bereits in der Liste -> wird nicht hinzugef\xC3\xBCgt\n"), 2u);
  EXPECT_EQ(count(text, "Text \"QUIT\" ist bereits in der Liste -> wird nicht hinzugef\xC3\xBCgt\n"), 1u);
}

TEST_F(TextManagerTest, ClearReleasesTextsAndKeepsNameAndListeners) {
  texts.load(*testsupport::parseOwned(kGerman));
  Text* kept = texts.getTextObject(L"START");
  // A second reference keeps the text valid through clear, which gives up only the language's own.
  // The count drops from 2 to 1, and the release below ends the text.
  kept->addRef();
  texts.clear();
  EXPECT_EQ(texts.getLanguageCount(), 0u);
  EXPECT_EQ(texts.getCurrentLanguage(), nullptr);
  EXPECT_EQ(texts.getCurrentLanguageName(), L"Deutsch");
  EXPECT_EQ(kept->getRefCount(), 1);
  kept->release();
  EXPECT_EQ(texts.getTextObject(L"START")->getName(), L"Default_Error");
  texts.load(*testsupport::parseOwned(kEnglish));
  EXPECT_EQ(listener.names.back(), L"English");
}

TEST(Text, ComposeInterleavesPiecesAndStrings) {
  XMLNode node;
  ASSERT_TRUE(node.load(L"<TEXT NAME=\"LAP\">\"|Runde |\" \"| von |\"</TEXT>", 1));
  Text text(node);
  EXPECT_EQ(text.getText(), L"Runde  von ");
  EXPECT_EQ(text.getPieces().size(), 2u);
  // Each piece is followed by the next string: "Runde " + "3" + " von " + "5". The first argument
  // limits how many strings are used; the pieces are written in any case.
  EXPECT_EQ(text.compose(2, std::wstring(L"3"), L"5"), L"Runde 3 von 5");
  EXPECT_EQ(text.compose(1, L"3", L"5"), L"Runde 3 von ");
  EXPECT_EQ(text.compose(0, L"3"), L"Runde  von ");
  // The count cannot reach beyond the strings given; extra strings are unused.
  EXPECT_EQ(text.compose(5, L"3"), L"Runde 3 von ");
  // Two pieces leave room for two strings, so the third is dropped even though the count allows
  // it.
  EXPECT_EQ(text.compose(3, L"1", L"2", L"3"), L"Runde 1 von 2");
  EXPECT_EQ(text.compose(-1, L"1"), L"Runde  von ");
  const std::vector<std::wstring> list{L"7", L"9"};
  EXPECT_EQ(text.composeList(2, list), L"Runde 7 von 9");
}

TEST(FormatText, BufferSizesAndUncutResults) {
  // The pairs sit on both sides of each step: the size doubles at lengths 64, 128, 256 and 512,
  // starts at 128 and stays at 2048 from there on.
  const std::pair<std::size_t, std::size_t> sizes[] = {{0, 128},    {63, 128},     {64, 256},   {127, 256},
                                                       {128, 512},  {255, 512},    {256, 1024}, {511, 1024},
                                                       {512, 2048}, {100000, 2048}};
  for (auto [length, size] : sizes) EXPECT_EQ(formatTextBufferSize(length), size) << length;

  // 62 dots and "%s" make 64 characters, just enough for the 256 step. The result of 3062
  // characters is far longer than that buffer and still comes out whole.
  std::wstring format(62, L'.');
  format += L"%s";  // 64 characters
  const std::wstring result = formatText(format, 1, std::wstring(3000, L'x'));
  EXPECT_GE(result.capacity(), 256u);
  EXPECT_EQ(result.size(), 62u + 3000u);
  EXPECT_EQ(formatText(L"%d von %d Runden, %s: %.1f s", 4, 3, 5, L"Zeit", 61.26), L"3 von 5 Runden, Zeit: 61.3 s");
  // More conversions than arguments: the rest print nothing.
  EXPECT_EQ(formatText(L"%s %s %s %s %s %s %s %s", 2, L"a", L"b"), L"a b      ");
}

TEST_F(TextManagerTest, LoadFileReadsThroughTheSearchOrder) {
  EXPECT_FALSE(texts.loadFile(dir.winPath() + L"missing.lng"));
  EXPECT_EQ(count(logText(), "missing.lng\" could not be read"), 1u);
  EXPECT_EQ(texts.getLanguageCount(), 0u);
  // A one-byte-per-character file (0xFC is u-umlaut there).
  dir.write("texte.lng", "<TEXTE><TEXT NAME=\"OK\" LANG=\"Deutsch\">\"|Gr\xFC\xDF e|\"</TEXT></TEXTE>");
  ASSERT_TRUE(texts.loadFile(dir.winPath() + L"texte.lng"));
  // The bytes 0xFC and 0xDF arrive as the characters with the same code points. In the written
  // file text, the space before the e also ends the \xDF escape, which would otherwise take the e
  // as a further hex digit.
  EXPECT_EQ(texts.getText(L"OK"), L"Gr\u00FC\u00DF e");
}

}  // namespace
