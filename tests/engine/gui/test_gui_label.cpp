// Labels: literal text and text ids, the FLAGS words, the style by state
// and alpha, measuring, missing fonts and texts, and label templates.
#include <gtest/gtest.h>

#include "engine/graphics/Font.h"
#include "engine/gui/GUILabel.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::Quad;
using Trov::GUILabel;

// Adds to the GUI fixture one font, three styles of distinct opaque colours and two texts, so that
// a glyph's colour tells which style drew it.
class LabelTest : public guitest::GUITest {
 protected:
  void SetUp() override {
    GUITest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // checked for here.
    if (HasFatalFailure()) return;
    Trov::XMLNode fontConfig;
    ASSERT_TRUE(fontConfig.load(
        L"<FONTS><FONTSTYLE NAME=\"default\" COLOR_VG=\"ffffffff\"/>"
        L"<FONTSTYLE NAME=\"Hell\" COLOR_VG=\"ff00ff00\"/><FONTSTYLE NAME=\"Grau\" COLOR_VG=\"ff808080\"/>"
        L"<D3DXFONT NAME=\"default\" FONT_NAME=\"DejaVu Sans\" HEIGHT=\"20\" SCALE_WITH_SCREEN=\"0\"/></FONTS>",
        1));
    fonts->load(fontConfig);
    fonts->createAllFonts();
    Trov::XMLNode textConfig;
    // The texts carry the default language, so their ids resolve without a language being chosen.
    ASSERT_TRUE(
        textConfig.load(L"<TEXTE DEF_LANGUAGE=\"Deutsch\">"
                        L"<TEXT NAME=\"DREI\" LANG=\"Deutsch\">\"|xyz|\"</TEXT>"
                        L"<TEXT NAME=\"LANG\" LANG=\"Deutsch\">\"|eins zwei drei vier fuenf sechs|\"</TEXT>"
                        L"</TEXTE>",
                        1));
    texts.load(textConfig);
  }

  // Returns null when the window is absent or is no label. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value.
  GUILabel* label(const std::wstring& name) {
    auto* l = dynamic_cast<GUILabel*>(window(name));
    EXPECT_NE(l, nullptr) << "no label";
    return l;
  }

  // A label with the keys of LABEL_PARAMS in a window of the given options.
  static std::wstring labelIn(const std::wstring& params, const std::wstring& parentOptions = L"",
                              const std::wstring& labelKeys = L"") {
    // The parent covers 100..300 by 100..200 on the screen and the label fills it. The measuring
    // and mouse tests rely on these numbers.
    return L"<GUI><WINDOW NAME=\"Knopf\"><WINDOW_PARAMS><GUIRECT><POS_TL X_OFF=\"100\" Y_OFF=\"100\"/>"
           L"<SIZE X_OFF=\"200\" Y_OFF=\"100\"/></GUIRECT>" +
           parentOptions + L"</WINDOW_PARAMS><WINDOW NAME=\"L\" TYPE=\"LABEL\" " + labelKeys +
           L"><WINDOW_PARAMS><GUIRECT><POS_TL/><SIZE X_REL=\"1\" Y_REL=\"1\"/></GUIRECT></WINDOW_PARAMS>"
           L"<LABEL_PARAMS " +
           params + L"/></WINDOW></WINDOW></GUI>";
  }
};

TEST_F(LabelTest, TheTextIdWinsOverTheLiteralTextUntilSetTextIsCalled) {
  ASSERT_TRUE(loadGUI(labelIn(L"TEXT=\"ab\" TEXT_ID=\"DREI\"")));
  GUILabel* l = label(L"L");
  EXPECT_EQ(l->getText(), L"xyz");
  EXPECT_EQ(drawFrame().size(), 3u);  // one glyph each
  // The literal text now wins, but the id stays stored. A later setTextId puts the id's text back
  // in charge.
  l->setText(L"abcd");
  EXPECT_EQ(l->getText(), L"abcd");
  EXPECT_EQ(l->getTextId(), L"DREI");
  EXPECT_EQ(drawFrame().size(), 4u);
  l->setTextId(L"LANG");
  EXPECT_EQ(l->getText(), L"eins zwei drei vier fuenf sechs");
  // A copy draws the same and holds the font once more.
  GUILabel* copy = dynamic_cast<GUILabel*>(l->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getText(), l->getText());
  EXPECT_EQ(copy->getFont(), l->getFont());
  copy->release();
  // No font or style was named in the label's keys, and still nothing is reported: the entries
  // called "default" serve.
  EXPECT_TRUE(reports().empty()) << reports();
}

TEST_F(LabelTest, FlagWordsGiveDrawTextBits) {
  struct Case {
    const wchar_t* params;
    std::uint32_t flags;
  };
  // The values are the Win32 DT_ bits. RIGHT 2 and BOTTOM 8 give 0xA; CENTER 1, VCENTER 4,
  // WORDBREAK 0x10 and NOCLIP 0x100 give 0x115, and the unknown word adds nothing. LEFT and TOP
  // are 0. A missing attribute keeps the defaults, whereas an empty one clears them.
  const Case cases[] = {
      {L"", GUILabel::kDefaultFlags},
      {L"FLAGS=\"RIGHT BOTTOM\"", 0xA},
      {L"FLAGS=\"\"", 0},
      {L"FLAGS=\"LEFT TOP\"", 0},
      {L"FLAGS=\"CENTER VCENTER WORDBREAK NOCLIP UNKNOWN\"", 0x115},
  };
  for (const Case& c : cases) {
    // Every case loads windows of the same names, so the previous ones have to go first.
    gui().releaseAll();
    ASSERT_TRUE(loadGUI(labelIn(c.params)));
    EXPECT_EQ(label(L"L")->getFlags(), c.flags) << std::string(c.params, c.params + wcslen(c.params));
  }
  // A FLAGS child wins over the attribute.
  gui().releaseAll();
  ASSERT_TRUE(
      loadGUI(L"<GUI><WINDOW NAME=\"L\" TYPE=\"LABEL\"><LABEL_PARAMS FLAGS=\"RIGHT\">"
              L"<FLAGS>\"|CENTER|\" \"|BOTTOM|\"</FLAGS></LABEL_PARAMS></WINDOW></GUI>"));
  // CENTER 1 and BOTTOM 8 give 9. The attribute's RIGHT, 2, is absent, so the child replaces the
  // attribute and is not merged with it.
  EXPECT_EQ(label(L"L")->getFlags(), 0x9u);
}

TEST_F(LabelTest, TheStyleFollowsTheParentsStateAndAlpha) {
  struct Case {
    const char* what;
    const wchar_t* parentOptions;
    bool marked;
    D3DCOLOR colour;
  };
  // Mark and disabled state are taken from the parent, not set on the label. Half alpha scales
  // only the top byte: 255 * 0.5 = 127.5, rounded to 0x80.
  const Case cases[] = {
      {"normal", L"", false, 0xFFFFFFFFu},
      {"marked parent", L"", true, 0xFF00FF00u},
      {"disabled parent", L"<OPTIONS ENABLED=\"0\"/>", false, 0xFF808080u},
      {"half alpha", L"<DRAWOPTIONS ALPHA=\"0.5\"/>", false, 0x80FFFFFFu},
  };
  for (const Case& c : cases) {
    gui().releaseAll();
    ASSERT_TRUE(
        loadGUI(labelIn(L"TEXT=\"ab\" FONT_STYLENAME=\"default\" FONT_STYLENAME_MARK=\"Hell\" "
                        L"FONT_STYLENAME_DISABLED=\"Grau\"",
                        c.parentOptions)));
    if (c.marked) {
      // The point (150, 150) lies in both the parent and the label that fills it.
      move(150, 150, false);  // the label hands the mark to its parent
      EXPECT_EQ(gui().getMarkedWindow(), window(L"Knopf")) << c.what;
      gui().update(0.0);
    }
    const std::vector<Quad> quads = drawFrame();
    // One quad per letter of "ab"; the parent has no texture and adds none.
    ASSERT_EQ(quads.size(), 2u) << c.what;
    EXPECT_EQ(quads[0].colour, c.colour) << c.what;
  }
  // A style state outside 0 .. 2 changes nothing.
  GUILabel* l = label(L"L");
  // Valid states are 0 normal, 1 marked and 2 disabled. The label is the one left from the last
  // case.
  l->setFontStyle(L"Hell", 3);
  EXPECT_EQ(l->getFontStyleName(0), L"default");
  EXPECT_EQ(l->getFontStyleName(2), L"Grau");
}

TEST_F(LabelTest, MeasuringWrapsToTheLabelsWidth) {
  ASSERT_TRUE(loadGUI(labelIn(L"TEXT_ID=\"LANG\" FLAGS=\"WORDBREAK\"")));
  GUILabel* l = label(L"L");
  // The rectangle is in screen coordinates. With WORDBREAK as the only flag the text sits at the
  // label's top left, and its lines must end by 300, the label's right edge.
  const RECT all = l->calcTextRect();
  EXPECT_EQ(all.left, 100);
  EXPECT_EQ(all.top, 100);
  EXPECT_LE(all.right, 300);
  l->setText(L"eins");
  const RECT one = l->calcTextRect();
  // "eins" measures one line, so the long text must have wrapped to at least two.
  EXPECT_GE(all.bottom - all.top, 2 * (one.bottom - one.top));
  // Four glyphs for "eins"; quads left over from either measurement would raise the count.
  EXPECT_EQ(drawFrame().size(), 4u) << "measuring drew nothing";
}

TEST_F(LabelTest, MissingFontStyleAndTextAreReportedOnceAndDrawNoText) {
  // Loaded from a file so that the reports can name it.
  ASSERT_TRUE(loadGUIFile("label.gui",
                          "<GUI><WINDOW NAME=\"L\" TYPE=\"LABEL\"><WINDOW_PARAMS><GUIRECT><POS_TL/>"
                          "<SIZE X_OFF=\"100\" Y_OFF=\"30\"/></GUIRECT></WINDOW_PARAMS>"
                          "<LABEL_PARAMS FONT_NAME=\"Fehlt\" FONT_STYLENAME=\"Weg\" TEXT_ID=\"NIX\"/>"
                          "</WINDOW></GUI>"));
  GUILabel* l = label(L"L");
  EXPECT_EQ(l->getFont(), nullptr);
  EXPECT_FALSE(l->isStyleResolved(0));
  EXPECT_EQ(l->getText(), L"");
  // Without a font there is nothing to measure, and the label's own 100 x 30 rectangle comes back.
  const RECT r = l->calcTextRect();
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 30);
  // With a text present, the empty frame below is due to the missing font and not to the missing
  // text.
  l->setText(L"abc");
  EXPECT_TRUE(drawFrame().empty());
  const std::string lines = reports();
  // Three lines in total, although the text was fetched, measured and drawn after loading: one for
  // each missing thing.
  EXPECT_EQ(count(lines, "Trov::GUISystem:"), 3u) << lines;
  EXPECT_EQ(count(lines, "label.gui\", window \"L\", key FONT_STYLENAME: font style \"Weg\" not found"), 1u) << lines;
  EXPECT_EQ(count(lines, "label.gui\", window \"L\", key FONT_NAME: font \"Fehlt\" not found"), 1u) << lines;
  EXPECT_EQ(count(lines, "label.gui\", window \"L\", key TEXT_ID: text \"NIX\" not found"), 1u) << lines;
}

TEST_F(LabelTest, ALabelTemplateGivesTextsStylesAndFlags) {
  ASSERT_TRUE(loadGUI(
      L"<GUI><VORLAGEN><WINDOW NAME=\"T\" TYPE=\"LABEL\" IS_VORLAGE_FOR=\"TEXTIDS FONTSTYLES OPTIONS\">"
      L"<LABEL_PARAMS TEXT_ID=\"DREI\" FONT_STYLENAME=\"Hell\" FLAGS=\"RIGHT\" ACTIVATE_PARENT=\"0\"/></WINDOW>"
      L"</VORLAGEN>"
      L"<WINDOW NAME=\"Alles\" TYPE=\"LABEL\" VORLAGE_PRE=\"T ALL\"/>"
      L"<WINDOW NAME=\"NurText\" TYPE=\"LABEL\" VORLAGE_PRE=\"T TEXTIDS\"><LABEL_PARAMS FONT_STYLENAME=\"Grau\"/>"
      L"</WINDOW></GUI>"));
  GUILabel* all = label(L"Alles");
  EXPECT_EQ(all->getText(), L"xyz");
  // The template names only FONT_STYLENAME, yet state 1 has it too: the normal style also stands
  // in for the marked one.
  EXPECT_EQ(all->getFontStyleName(1), L"Hell");
  EXPECT_TRUE(all->isStyleResolved(1));
  EXPECT_EQ(all->getFlags(), 0x2u);
  EXPECT_FALSE(all->getOptions().activateParent) << "the template's options";
  GUILabel* text = label(L"NurText");
  EXPECT_EQ(text->getText(), L"xyz");
  // Only TEXTIDS was asked for, so the template's "Hell" and its RIGHT flag do not reach this
  // label.
  EXPECT_EQ(text->getFontStyleName(0), L"Grau");
  EXPECT_EQ(text->getFlags(), GUILabel::kDefaultFlags);
  EXPECT_TRUE(text->getOptions().activateParent) << "every new label hands marking to its parent";
}

}  // namespace
