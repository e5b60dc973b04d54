// The race display's texts: a text is formatted and set again only when its
// format, its numbers or its label's own text changed since it was set.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/TextManager.h"
#include "engine/gui/GUILabel.h"
#include "game/app/race/HudText.h"

namespace {

// Runs HudText::show through tables of steps and counts how often its callback formats a new text.
// The first test gives the format as a plain string, the second as a Trov::Text. One HudText and
// one label live through a whole table, so each step is judged against what the step before it
// left behind, and moving or dropping a step changes what later ones mean. Each step checks both
// the count and the text on the label, so neither a needless formatting nor a stale text goes
// unnoticed.
TEST(HudText, SetsTheTextAgainOnlyWhenWhatItShowsChanged) {
  Trov::GUILabel label(L"Runde"), other(L"Platz");
  HudText text;
  int made = 0;
  auto show = [&](Trov::GUILabel& into, const std::wstring& format, double lap) {
    text.show(&into, format, {lap, 3.0}, [&] {
      ++made;
      return format + L" " + (std::isnan(lap) ? std::wstring(L"-") : std::to_wstring(static_cast<int>(lap)));
    });
  };
  struct Step {
    const char* what;
    void (*before)(Trov::GUILabel& label, HudText& text);
    Trov::GUILabel* into;  // null: the label
    const wchar_t* format;
    double lap;
    bool madeAgain;
    const wchar_t* shown;
  };
  auto nothing = [](Trov::GUILabel&, HudText&) {};
  const Step steps[] = {
      {"first", nothing, nullptr, L"Runde", 1, true, L"Runde 1"},
      {"same", nothing, nullptr, L"Runde", 1, false, L"Runde 1"},
      {"other number", nothing, nullptr, L"Runde", 2, true, L"Runde 2"},
      {"other format", nothing, nullptr, L"Lap", 2, true, L"Lap 2"},
      {"label given another text", [](Trov::GUILabel& l, HudText&) { l.setText(L"x"); }, nullptr, L"Lap", 2, true,
       L"Lap 2"},
      {"label given a text key", [](Trov::GUILabel& l, HudText&) { l.setTextId(L"KEY"); }, nullptr, L"Lap", 2, true,
       L"Lap 2"},
      {"forgotten", [](Trov::GUILabel&, HudText& t) { t.forget(); }, nullptr, L"Lap", 2, true, L"Lap 2"},
      {"other label", nothing, &other, L"Lap", 2, true, L"Lap 2"},
      {"no number", nothing, nullptr, L"Lap", std::nan(""), true, L"Lap -"},
      {"still no number", nothing, nullptr, L"Lap", std::nan(""), true, L"Lap -"},
  };
  // The count is taken after the step's own change to the label, so it covers the show() call
  // alone. The last two steps both format again although nothing differs between them: NaN is
  // unequal to itself, so a stored NaN never matches the next one.
  for (const Step& step : steps) {
    step.before(label, text);
    Trov::GUILabel& into = step.into != nullptr ? *step.into : label;
    const int before = made;
    show(into, step.format, step.lap);
    EXPECT_EQ(made - before, step.madeAgain ? 1 : 0) << step.what;
    EXPECT_TRUE(into.showsText(step.shown)) << step.what;
  }
  // A null label shows nothing.
  const int before = made;
  // The callback must not run at all here: with no label to set, even formatting the text would be
  // wasted work.
  text.show(nullptr, L"Lap", {1.0}, [&] {
    ++made;
    return std::wstring();
  });
  EXPECT_EQ(made, before);
}

// Given the language text, the format is known by the text while the text
// tables stand and the label's text by its stamp; any text or key given to
// the label, another text or changed tables are noticed as before.
TEST(HudText, KnowsALanguageTextAndItsLabelWithoutComparingStrings) {
  Trov::GUILabel label(L"Runde");
  // The first two texts differ in key but share their words, so switching between them must not
  // format again; the third differs in its words as well.
  Trov::Text lap(L"RUNDE", L"Runde %d"), sameWords(L"RUNDE2", L"Runde %d"), other(L"LAP", L"Lap %d");
  HudText text;
  int made = 0;
  auto show = [&](const Trov::Text& format, double number) {
    text.show(&label, format, {number}, [&] {
      ++made;
      return Trov::formatText(format.getText(), 1, static_cast<int>(number));
    });
  };
  struct Step {
    const char* what;
    void (*before)(Trov::GUILabel& label);
    const Trov::Text* format;
    double number;
    bool madeAgain;
    const wchar_t* shown;
  };
  auto nothing = [](Trov::GUILabel&) {};
  const Step steps[] = {
      {"first", nothing, &lap, 1, true, L"Runde 1"},
      {"same", nothing, &lap, 1, false, L"Runde 1"},
      {"tables changed, same words", [](Trov::GUILabel&) { Trov::TextManager::tablesChanged(); }, &lap, 1, false,
       L"Runde 1"},
      {"another text of the same words", nothing, &sameWords, 1, false, L"Runde 1"},
      {"other number", nothing, &sameWords, 2, true, L"Runde 2"},
      {"other text", nothing, &other, 2, true, L"Lap 2"},
      {"label given another text", [](Trov::GUILabel& l) { l.setText(L"x"); }, &other, 2, true, L"Lap 2"},
      {"label given the same text again", [](Trov::GUILabel& l) { l.setText(L"Lap 2"); }, &other, 2, true, L"Lap 2"},
      {"label given a key", [](Trov::GUILabel& l) { l.setTextId(L"KEY"); }, &other, 2, true, L"Lap 2"},
      {"still", nothing, &other, 2, false, L"Lap 2"},
  };
  // Changed tables and a text of the same words may cost a comparison but no new formatting.
  // Setting the label to the "Lap 2" it already shows does count as a change, since the label's
  // stamp is what is looked at and not its words.
  for (const Step& step : steps) {
    step.before(label);
    const int before = made;
    show(*step.format, step.number);
    EXPECT_EQ(made - before, step.madeAgain ? 1 : 0) << step.what;
    EXPECT_TRUE(label.showsText(step.shown)) << step.what;
  }
}

}  // namespace
