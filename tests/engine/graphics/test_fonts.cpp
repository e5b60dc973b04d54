// The font system: styles and their passes, loading rules, D3DX fonts on a
// null device (creation, fall-back face, scaling with the screen, styled
// drawing), bitmap glyph sets and text layout, and the demo font data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BitmapFontData.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/Font.h"
#include "engine/graphics/FontStyle.h"
#include "engine/graphics/FontText.h"
#include "engine/graphics/SpritePair.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/XmlText.h"

namespace {

using Trov::FontStyle;

using testsupport::parse;

// -------------------------------------------------------------------- styles

TEST(FontStyles, ReadColoursShadowAndPasses) {
  // The attribute sets both shadow offsets, to 2 and 3. The child element names only X, so X
  // becomes 5 while Y must keep its 3.
  Trov::XMLNode node = parse(
      L"<FONTSTYLE NAME=\"S\" COLOR_VG=\"80ff4000\" COLOR_HG=\"ff000000\" DRAW_HG=\"1\" SHADOW=\"2 3\">"
      L"<SHADOW X=\"5\"/></FONTSTYLE>");
  FontStyle s(node);
  EXPECT_EQ(L"S", s.getName());
  // The hex text is alpha, red, green, blue. The style holds the colour as floats, so this checks
  // that 80ff4000 survives the way to floats and back unchanged.
  EXPECT_EQ(0x80FF4000u, FontStyle::toD3DColor(s.m_textColour));
  EXPECT_FLOAT_EQ(5, s.m_shadowX);  // the child overrides the attribute
  EXPECT_FLOAT_EQ(3, s.m_shadowY);
  // A single number in SHADOW counts for both axes.
  FontStyle one(parse(L"<FONTSTYLE SHADOW=\"2\"/>"));
  EXPECT_FLOAT_EQ(2, one.m_shadowX);
  EXPECT_FLOAT_EQ(2, one.m_shadowY);

  // Colour bytes: clamped, rounded half up.
  const float c[4] = {1.5f, -0.2f, 0.5f, 0.999f};
  // The array runs red, green, blue, alpha, while the result has alpha on top. 1.5 is cut to FF,
  // -0.2 to 00, 0.5 * 255 = 127.5 rounds up to 80 hex, and 0.999 * 255 = 254.7 rounds to FF.
  EXPECT_EQ(0xFFFF0080u, FontStyle::toD3DColor(c));

  // Lists the background copies alone. The pass for the text itself follows them, which is why the
  // size check below adds one.
  struct Case {
    const wchar_t* node;
    std::vector<std::pair<int, int>> offsets;  // background passes
  };
  // With DRAW_HG at 0 the samples and rings count for nothing. With the background on, SAMPLES 0
  // gives one copy at the shadow offset, and 4 samples on one ring of radius 2 give a copy every
  // quarter turn, starting at (2, 0).
  const Case cases[] = {
      {L"<FONTSTYLE DRAW_HG=\"0\" SAMPLES=\"8\" RINGS=\"2\" RADIUS=\"3\"/>", {}},
      {L"<FONTSTYLE DRAW_HG=\"1\" SAMPLES=\"0\" SHADOW=\"2 2\"/>", {{2, 2}}},
      {L"<FONTSTYLE DRAW_HG=\"1\" SAMPLES=\"4\" RINGS=\"1\" RADIUS=\"2\"/>", {{2, 0}, {0, 2}, {-2, 0}, {0, -2}}},
  };
  for (const Case& cs : cases) {
    const std::vector<FontStyle::Pass> p = FontStyle(parse(cs.node)).passes();
    // A fatal check, because the loop below indexes p by the expected offsets and would run past
    // the end of a shorter list.
    ASSERT_EQ(cs.offsets.size() + 1, p.size());
    for (size_t i = 0; i < cs.offsets.size(); ++i) {
      EXPECT_EQ(cs.offsets[i].first, p[i].dx) << i;
      EXPECT_EQ(cs.offsets[i].second, p[i].dy) << i;
    }
    // The text's own pass has no offset and must be the last, otherwise the background copies
    // would be painted over the letters.
    EXPECT_EQ(0, p.back().dx);
  }
  // Eight directions on two rings make 16 copies, and the text itself is the 17th pass.
  EXPECT_EQ(17u,
            FontStyle(parse(L"<FONTSTYLE DRAW_HG=\"1\" SAMPLES=\"8\" RINGS=\"2\" RADIUS=\"3\"/>")).passes().size());
  // Fractions below 1 draw one direction and ring; absurd counts are bounded.
  EXPECT_EQ(3u, FontStyle(parse(L"<FONTSTYLE DRAW_HG=\"1\" SAMPLES=\"0.5\" RINGS=\"0.5\"/>")).passes().size());
  Trov::LogSilence quiet;
  // At most 64 * 16 = 1024 background copies plus the text. The check fixes the upper bound, not
  // the exact number that such counts are cut to.
  EXPECT_LE(FontStyle(parse(L"<FONTSTYLE DRAW_HG=\"1\" SAMPLES=\"1e9\" RINGS=\"1e9\"/>")).passes().size(),
            64u * 16 + 1);
}

TEST(FontStyles, BlendCopyAndAssign) {
  FontStyle a(parse(L"<FONTSTYLE NAME=\"A\" COLOR_VG=\"ff000000\" DRAW_HG=\"0\" RADIUS=\"0\"/>"));
  FontStyle b(parse(L"<FONTSTYLE NAME=\"B\" COLOR_VG=\"ffffffff\" DRAW_HG=\"1\" RADIUS=\"4\"/>"));
  FontStyle mid;
  // Halfway between the two styles the radius is (0 + 4) / 2 = 2 and the red of the text 0.5. The
  // name comes from the first style. A flag has no middle, and here the background is on although
  // only the second style asks for it.
  FontStyle::blend(mid, a, b, 0.5f);
  EXPECT_EQ(L"A", mid.getName());
  EXPECT_TRUE(mid.m_drawBackground);
  EXPECT_FLOAT_EQ(2, mid.m_radius);
  EXPECT_FLOAT_EQ(0.5f, mid.m_textColour[0]);
  FontStyle copy(b);
  EXPECT_EQ(L"B", copy.getName());
  // A copy takes over name and values but is an object with an id of its own, so ids must not be
  // used to compare styles by content.
  EXPECT_NE(b.getId(), copy.getId());
  EXPECT_FLOAT_EQ(4, copy.m_radius);
}

// ------------------------------------------------------------- font system

class TestFontSystem : public Trov::D3DXFontInterface {
 public:
  // The interface may be null: BitmapLayout passes nullptr, since laying out and measuring bitmap
  // text needs no device.
  explicit TestFontSystem(Trov::D3DInterface* d3d) : D3DXFontInterface(d3d) {}
};

// Gives each test a font system on an initialised null device whose draw calls are logged instead
// of shown. Tests load fonts from XML text, then compare the created objects or count quads in
// that log.
class FontSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::takeMessageBoxes();
    // The second mode is exactly twice as high as the first, so a font that scales with the screen
    // must double when a test switches modes.
    script.add(D3DFMT_X8R8G8B8, {{1024, 768, 60}, {2048, 1536, 60}});
    params.m_displayMode = devicetest::mode(1024, 768, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    // The device exists only after init. A fatal failure in SetUp makes gtest skip the test body,
    // so no test runs with a null device.
    ASSERT_TRUE(d3d->init(params));
    device = d3d->getDevice();
    fonts = std::make_unique<TestFontSystem>(d3d.get());
  }
  // The fonts go first, while the device that their D3DX objects were made on is still there. The
  // device object follows when the fixture is destroyed.
  void TearDown() override { fonts.reset(); }

  // Can be called more than once in a test: fonts of a later call join the ones already loaded.
  void load(const std::wstring& text) {
    Trov::XMLNode root = parse(text);
    fonts->load(root);
  }
  // Null has two meanings here: no font has the name, or the name leads to a bitmap font, for
  // which the cast fails.
  Trov::D3DXFont* d3dxFont(const std::wstring& name) { return dynamic_cast<Trov::D3DXFont*>(fonts->getFont(name)); }
  UINT quads() {
    UINT n = 0;
    // A glyph is a quad of two triangles, so half the primitives are the glyphs. Counting records
    // would not do, because one draw call of a batch can hold many glyphs.
    for (const d3d9::DrawRecord& r : *d3d9::nullDrawLog(device)) n += r.primitiveCount / 2;
    return n;
  }

  // The order of these members matters. params is given the address of window, d3d that of script,
  // and fonts the pointer to d3d. Members are destroyed in reverse order, so what is pointed to
  // outlives its user.
  Trov::Window window;
  Trov::D3DInitParams params{&window};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  IDirect3DDevice9* device = nullptr;
  std::unique_ptr<TestFontSystem> fonts;
};

TEST_F(FontSystemTest, LoadingKeepsTheFirstOfEqualNamesAndBitmapFontsShadowD3DXFonts) {
  // Three clashes in one document: two styles S, two D3DX fonts A, and the name Twin used by a
  // D3DX font and by a bitmap font.
  load(
      L"<FONTS><FONTSTYLE NAME=\"S\"/><FONTSTYLE NAME=\"S\" DRAW_HG=\"1\"/>"
      L"<D3DXFONT NAME=\"A\" FONT_NAME=\"DejaVu Sans\" HEIGHT=\"20\"/>"
      L"<D3DXFONT NAME=\"A\" FONT_NAME=\"DejaVu Serif\"/>"
      L"<D3DXFONT NAME=\"Twin\" FONT_NAME=\"DejaVu Sans\"/>"
      L"<BITMAPFONT_DATA NAME=\"G\"><LETTER TYPE=\"a\" W=\"4\"/></BITMAPFONT_DATA>"
      L"<BITMAPFONT NAME=\"Twin\" BITMAPFONT_DATA=\"G\"/></FONTS>");
  ASSERT_NE(nullptr, fonts->getFontStyle(L"S"));
  // Only the second S switches the background on, so a false flag shows that the first one was
  // kept.
  EXPECT_FALSE(fonts->getFontStyle(L"S")->m_drawBackground);
  ASSERT_NE(nullptr, d3dxFont(L"A"));
  EXPECT_EQ(L"DejaVu Sans", d3dxFont(L"A")->getFaceName());
  // The list holds A and the D3DX font Twin. The second A was dropped, and the bitmap font is kept
  // apart from this list.
  EXPECT_EQ(2u, fonts->getFonts().size());
  // For a name that both kinds share, getFont gives the bitmap font and so hides the D3DX one.
  Trov::Font* twin = fonts->getFont(L"Twin");
  ASSERT_NE(nullptr, dynamic_cast<Trov::BitmapFont*>(twin));
  EXPECT_NE(nullptr, dynamic_cast<Trov::BitmapFont*>(twin)->getFontData());
  EXPECT_TRUE(fonts->hasFont(L"Twin"));  // the D3DX one, in the system's own list
  EXPECT_FALSE(fonts->addFont(twin));    // the wrong kind for this back end
  EXPECT_FALSE(fonts->addFont(nullptr));
  fonts->unload();
  EXPECT_EQ(nullptr, fonts->getFont(L"A"));
  EXPECT_EQ(nullptr, fonts->getFontStyle(L"S"));
  EXPECT_FALSE(fonts->hasFont(L"Twin"));
}

TEST_F(FontSystemTest, FontsAreCreatedWithTheDeviceAndFallBackToArial) {
  load(
      L"<FONTS><D3DXFONT NAME=\"Early\" FONT_NAME=\"DejaVu Sans\" HEIGHT=\"30\"/>"
      L"<D3DXFONT NAME=\"Fixed\" FONT_NAME=\"DejaVu Sans\" HEIGHT=\"30\" SCALE_WITH_SCREEN=\"0\"/></FONTS>");
  EXPECT_EQ(nullptr, d3dxFont(L"Early")->getD3DXFont());  // waits for createAllFonts
  fonts->createAllFonts();
  ASSERT_NE(nullptr, d3dxFont(L"Early")->getD3DXFont());
  TEXTMETRICW tm{};
  d3dxFont(L"Early")->getD3DXFont()->GetTextMetricsW(&tm);
  // The screen is 768 high here, which is the height at which a scaled font has exactly its
  // HEIGHT.
  EXPECT_EQ(30, tm.tmHeight);

  // Added later: created at once. A face that is nowhere falls back to
  // "Arial" (which finds a face of its metrics), with a log line.
  Trov::LogSilence quiet;
  load(L"<FONTS><D3DXFONT NAME=\"Late\" FONT_NAME=\"Keine Schrift\" HEIGHT=\"15\"/></FONTS>");
  ASSERT_NE(nullptr, d3dxFont(L"Late")->getD3DXFont());

  // A new screen height rebuilds the fonts that scale with it.
  ID3DXFont* fixedBefore = d3dxFont(L"Fixed")->getD3DXFont();
  // Early's ID3DXFont from before must not be used after this call, so the checks fetch it again.
  // fixedBefore is compared as an address and not called.
  ASSERT_NE(nullptr, d3d->setDisplayMode(devicetest::mode(2048, 1536, 60, D3DFMT_X8R8G8B8), 0, true));
  ASSERT_NE(nullptr, d3dxFont(L"Early")->getD3DXFont());
  d3dxFont(L"Early")->getD3DXFont()->GetTextMetricsW(&tm);
  // 30 * 1536 / 768 = 60.
  EXPECT_EQ(60, tm.tmHeight);
  // The same object, not just the same height: a font with SCALE_WITH_SCREEN 0 is left alone when
  // the mode changes.
  EXPECT_EQ(fixedBefore, d3dxFont(L"Fixed")->getD3DXFont());
  d3dxFont(L"Fixed")->getD3DXFont()->GetTextMetricsW(&tm);
  EXPECT_EQ(30, tm.tmHeight);
  // setHeight rebuilds a created font.
  d3dxFont(L"Fixed")->setHeight(12);
  d3dxFont(L"Fixed")->getD3DXFont()->GetTextMetricsW(&tm);
  EXPECT_EQ(12, tm.tmHeight);
}

TEST_F(FontSystemTest, StyledDrawingDrawsEveryPassAndMeasuringDrawsNothing) {
  load(
      L"<FONTS><FONTSTYLE NAME=\"Outline\" DRAW_HG=\"1\" SAMPLES=\"8\" RINGS=\"2\" RADIUS=\"2\"/>"
      L"<FONTSTYLE NAME=\"Plain\"/>"
      L"<D3DXFONT NAME=\"F\" FONT_NAME=\"DejaVu Sans\" HEIGHT=\"20\" SCALE_WITH_SCREEN=\"0\"/></FONTS>");
  fonts->createAllFonts();
  Trov::Font* font = fonts->getFont(L"F");
  const FontStyle& outline = *fonts->getFontStyle(L"Outline");
  // Clearing the log after the fonts are created leaves only the drawing to be counted.
  d3d9::clearNullDrawLog(device);
  RECT r{0, 0, 300, 100};
  // No batch is open, so drawText has to begin and end one itself. That is why the quads are in
  // the log as soon as it returns.
  fonts->drawText(font, L"ab", r, 0, outline);
  EXPECT_EQ(2u * 17u, quads());  // 16 outline copies and the text

  // A batch the caller opened stays open and holds the glyphs.
  Trov::D3DXSprite& sprite = d3d->getSprites()->getD3DXSprite();
  d3d9::clearNullDrawLog(device);
  ASSERT_TRUE(sprite.begin(D3DXSPRITE_ALPHABLEND));
  // The style Plain has no background, so three letters make three quads. The two calls after it
  // name a style and a font that do not exist and must add nothing to the batch.
  fonts->renderTextByNames(L"F", L"xyz", r, 0, L"Plain");
  fonts->renderTextByNames(L"F", L"xyz", r, 0, L"Missing");  // no style: nothing
  fonts->renderTextByFontName(L"Missing", L"xyz", r, 0, outline);
  EXPECT_TRUE(sprite.isBegun());
  // Nothing has reached the device yet. The glyphs wait in the caller's batch and are drawn by its
  // end().
  EXPECT_EQ(0u, quads());
  sprite.end();
  EXPECT_EQ(3u, quads());

  // Measuring: the box comes back, nothing is drawn.
  d3d9::clearNullDrawLog(device);
  RECT m{10, 10, 300, 100};
  fonts->drawText(font, L"Maß", m, DT_CALCRECT, outline);
  // The top of 10 plus one line of 20. The outline reaches 2 pixels further, but the box covers
  // the text alone.
  EXPECT_EQ(30, m.bottom);
  EXPECT_GT(m.right, 20);
  EXPECT_TRUE(d3d9::nullDrawLog(device)->empty());
}

// ------------------------------------------------------- bitmap glyph sets

TEST(BitmapGlyphSets, LettersRectanglesAndTheTable) {
  // The letters cover a width given by W, an edge given by R, a repeated character, a character
  // given as a child element between quotes and bars, and a letter without a character.
  Trov::XMLNode node = parse(
      L"<BITMAPFONT_DATA NAME=\"G\" ZERO_SIZE=\"32\">"
      L"<LETTER TYPE=\"x\" L=\"10\" W=\"8\"/>"
      L"<LETTER TYPE=\"y\" L=\"0\" R=\"7\" T=\"2\" H=\"5\" ABC=\"1 6\"/>"
      L"<LETTER TYPE=\"x\" L=\"40\" W=\"3\"/>"
      L"<LETTER><TYPE> \"|q|\" </TYPE></LETTER>"
      L"<LETTER W=\"3\"/></BITMAPFONT_DATA>");
  Trov::BitmapFontData g(node);
  ASSERT_EQ(4u, g.getLetters().size());  // the letter without a character is skipped
  // Left plus width: 10 + 8 = 18. Without an ABC attribute the advance b is that width as well.
  EXPECT_EQ(18, g.getLetters()[0].source.right);
  EXPECT_FLOAT_EQ(8, g.getLetters()[0].b);
  const Trov::BitmapLetter* y = g.letterFor(L'y');
  // ABC names just two numbers here, so c stays 0.
  EXPECT_FLOAT_EQ(1, y->a);
  EXPECT_FLOAT_EQ(6, y->b);
  EXPECT_FLOAT_EQ(0, y->c);
  // Top plus height: 2 + 5 = 7.
  EXPECT_EQ(7, y->source.bottom);
  EXPECT_EQ(40, g.letterFor(L'x')->source.left);  // the later one
  EXPECT_EQ(&g.getLetters()[3], g.letterFor(L'q'));
  EXPECT_EQ(&g.getLetters()[0], g.letterFor(L'Z'));  // no letter of its own: the first
  EXPECT_FLOAT_EQ(1.0f / 32, g.getInverseZeroSize());
  Trov::XMLNode none = parse(L"<BITMAPFONT_DATA NAME=\"E\"/>");
  // An empty set has no first letter to fall back to, so callers must be ready for null.
  EXPECT_EQ(nullptr, Trov::BitmapFontData(none).letterFor(L'a'));
  // Sizes that reach past the int range end there.
  Trov::XMLNode far = parse(
      L"<BITMAPFONT_DATA NAME=\"F\"><LETTER TYPE=\"f\" L=\"2147483647\" W=\"12\" T=\"-2147483648\" H=\"-1\"/>"
      L"</BITMAPFONT_DATA>");
  Trov::BitmapFontData f(far);
  ASSERT_NE(nullptr, f.letterFor(L'f'));
  EXPECT_EQ(2147483647, f.letterFor(L'f')->source.right);
  // Written as a difference because 2147483648 does not fit an int, so its negation would not be
  // an int constant.
  EXPECT_EQ(-2147483647 - 1, f.letterFor(L'f')->source.bottom);
  // The width is taken from the cut rectangle, whose left and right edges are now equal, and not
  // from W, which says 12.
  EXPECT_FLOAT_EQ(0, f.letterFor(L'f')->b);
}

// Lays out text with a glyph set of round sizes, so that positions can be worked out by hand. Font
// height and zero size are both 20, so the scale is 1 and an ordinary letter moves the pen on by
// 10.
class BitmapLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every letter (the blank too) 10 wide; the height is the zero size.
    std::wstring text = L"<FONTS><BITMAPFONT_DATA NAME=\"G\" ZERO_SIZE=\"20\">";
    // The blank comes first on purpose: the first letter of a set is the one that stands in for
    // unknown characters.
    for (const wchar_t* c : {L" ", L"A", L"B", L"C", L"D", L"a", L"b"})
      text += std::wstring(L"<LETTER TYPE=\"") + c + L"\" W=\"10\"/>";
    // After this letter the pen moves 0 + 10 - 4 = 6, though the glyph itself stays 10 wide.
    text += L"<LETTER TYPE=\"n\" W=\"10\" ABC=\"0 10 -4\"/>";
    text += L"</BITMAPFONT_DATA><BITMAPFONT NAME=\"B\" HEIGHT=\"20\" SCALE_WITH_SCREEN=\"0\" BITMAPFONT_DATA=\"G\"/>";
    text += L"</FONTS>";
    Trov::XMLNode root = parse(text);
    fonts.load(root);
    font = fonts.getFont(L"B");
    ASSERT_NE(nullptr, font);
  }
  // Lays the text out as drawText would, without drawing it. The result points to the fixture's
  // font and style. The screen height of 768 has no effect, since the font does not scale.
  Trov::BitmapFontText lay(const std::wstring& text, RECT rect, unsigned format) {
    Trov::BitmapFontText t(font, &style);
    t.m_text = text;
    t.m_rect = rect;
    t.m_format = format;
    t.layout(768);
    return t;
  }
  TestFontSystem fonts{nullptr};
  FontStyle style;
  Trov::Font* font = nullptr;
};

TEST_F(BitmapLayout, WordsLinesAndAlignment) {
  Trov::BitmapFontText t = lay(L"AB CD", RECT{5, 0, 200, 100}, 0);
  ASSERT_EQ(1u, t.m_lines.size());
  // Four letters and the blank, 10 each. The first glyph starts at the rectangle's left edge, 5.
  EXPECT_FLOAT_EQ(50, t.m_lines[0].width);
  ASSERT_EQ(5u, t.m_lines[0].glyphs.size());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(5 + 10 * i, t.m_lines[0].glyphs[i].rect.left);
  EXPECT_EQ(20, t.m_lines[0].glyphs[0].rect.bottom);

  // "AB" and the blank would need 30 of the 25 available, so the line breaks at the blank. The
  // blank counts for neither line: the first is 20 wide and the second has two glyphs.
  t = lay(L"AB CD", RECT{0, 0, 25, 100}, DT_WORDBREAK);
  ASSERT_EQ(2u, t.m_lines.size());
  EXPECT_FLOAT_EQ(20, t.m_lines[0].width);
  EXPECT_EQ(2u, t.m_lines[1].glyphs.size());

  t = lay(L"\n\nA\n\nB  ", RECT{0, 0, 100, 100}, 0);
  // The two breaks at the start give no lines, but the empty line between A and B is kept.
  ASSERT_EQ(3u, t.m_lines.size());
  EXPECT_TRUE(t.m_lines[1].glyphs.empty());

  t = lay(L"A\nB", RECT{0, 0, 100, 100}, DT_VCENTER);
  // Two lines of 20 in a height of 100 leave 60, half of it above: the lines start at 30 and 50.
  // Unlike the DrawText of Windows, centring here works without DT_SINGLELINE.
  EXPECT_EQ(30, t.m_lines[0].glyphs[0].rect.top);
  EXPECT_EQ(50, t.m_lines[1].glyphs[0].rect.top);
  t = lay(L"AB", RECT{0, 0, 100, 100}, DT_RIGHT | DT_CENTER | DT_BOTTOM | DT_VCENTER);
  // When both are set, right wins over centre and bottom over vertical centre: 100 - 20 = 80 on
  // both axes.
  EXPECT_EQ(80, t.m_lines[0].glyphs[0].rect.left);
  EXPECT_EQ(80, t.m_lines[0].glyphs[0].rect.top);
  t = lay(L"AB", RECT{0, 0, 100, 100}, DT_CENTER);
  EXPECT_EQ(40, t.m_lines[0].glyphs[0].rect.left);

  // A negative C pulls the next glyph closer without shortening its own.
  t = lay(L"na", RECT{0, 0, 100, 100}, 0);
  EXPECT_EQ(10, t.m_lines[0].glyphs[0].rect.right);
  EXPECT_EQ(6, t.m_lines[0].glyphs[1].rect.left);
  // Measuring gives the box of the lines and draws nothing.
  RECT m{0, 0, 25, 100};
  fonts.drawText(font, L"AB CD", m, DT_WORDBREAK | DT_CALCRECT, style);
  EXPECT_EQ(0, m.left);
  // The box shrinks from the 25 offered to the widest line, 20, and is two lines of 20 high.
  EXPECT_EQ(20, m.right);
  EXPECT_EQ(40, m.bottom);
  m = RECT{0, 0, 100, 100};
  fonts.drawText(font, L"AB", m, DT_RIGHT | DT_BOTTOM | DT_CALCRECT, style);
  // The measured box lies where the text would be drawn, so with right and bottom alignment its
  // left and top edges move.
  EXPECT_EQ(80, m.left);
  EXPECT_EQ(80, m.top);
  EXPECT_EQ(100, m.right);
  EXPECT_EQ(100, m.bottom);
  // A character without a letter of its own takes the first letter.
  t = lay(L"z", RECT{0, 0, 100, 100}, 0);
  // Compared by address: a laid-out glyph points into the letters of the font data, so that data
  // must outlive the layout.
  EXPECT_EQ(t.m_lines[0].glyphs[0].letter, &dynamic_cast<Trov::BitmapFont*>(font)->getFontData()->getLetters()[0]);
}

TEST_F(FontSystemTest, BitmapTextDrawsEveryGlyphPerPass) {
  load(
      L"<FONTS><FONTSTYLE NAME=\"Shadow\" DRAW_HG=\"1\" SAMPLES=\"0\" SHADOW=\"2 2\"/>"
      L"<BITMAPFONT_DATA NAME=\"G\" ZERO_SIZE=\"32\" TEXTUR=\"T\"><LETTER TYPE=\"a\" W=\"8\" H=\"32\"/>"
      L"<LETTER TYPE=\"b\" W=\"8\" H=\"32\"/></BITMAPFONT_DATA>"
      L"<BITMAPFONT NAME=\"B\" HEIGHT=\"16\" BITMAPFONT_DATA=\"G\"/></FONTS>");
  Trov::BitmapFontData* data = fonts->getBitmapFonts().findFontData(L"G");
  ASSERT_NE(nullptr, data);
  RECT r{0, 0, 100, 100};
  d3d9::clearNullDrawLog(device);
  fonts->drawText(fonts->getFont(L"B"), L"ab", r, 0, *fonts->getFontStyle(L"Shadow"));
  EXPECT_EQ(0u, quads());  // no glyph texture: the letters take room but draw nothing
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(16, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  data->addTexture(L"T", tex);
  // The glyph set holds its own reference, so the test can give up its one before drawing.
  tex->Release();
  fonts->drawText(fonts->getFont(L"B"), L"ab", r, 0, *fonts->getFontStyle(L"Shadow"));
  // Two glyphs in two passes. The log was not cleared in between, which is fine because the first
  // call added nothing.
  EXPECT_EQ(4u, quads());  // shadow and text of both glyphs
}

// The demo's font configuration: its private face is found by its family
// name only after the font resource is loaded.
TEST_F(FontSystemTest, DemoFontDataLoads) {
  const std::filesystem::path tree = std::filesystem::path(TOLVO_SOURCE_DIR) / "data";
  // Skips before the current directory is changed, so nothing has to be put back.
  if (!std::filesystem::exists(tree / "data" / "fonts" / "fonts.fnt")) GTEST_SKIP() << "no demo fonts";
  const std::filesystem::path old = std::filesystem::current_path();
  // The font file is opened by a relative path, so the tree must be the current directory while
  // loading.
  std::filesystem::current_path(tree);
  Trov::LogSilence quiet;
  ID3DXFont* probe = nullptr;
  // Shows that the family is unknown so far. Otherwise an installed copy could make the checks
  // below pass without the font resource.
  EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXCreateFontW(device, 15, 0, 400, 1, FALSE, 1, 0, 0, 0, L"Tolvo Sans", &probe));
  ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\fonts.fnt"));
  std::filesystem::current_path(old);
  fonts->createAllFonts();
  for (const wchar_t* name : {L"Standard", L"Titel", L"Konsole", L"Arial"}) {
    ASSERT_NE(nullptr, d3dxFont(name)) << name;
    EXPECT_NE(nullptr, d3dxFont(name)->getD3DXFont()) << name;
  }
  EXPECT_NE(nullptr, d3dxFont(L"Standard")->getFontResource());
  D3DXFONT_DESCW desc{};
  d3dxFont(L"Standard")->getD3DXFont()->GetDescW(&desc);
  EXPECT_EQ(std::wstring(L"Tolvo Sans"), desc.FaceName);
  for (const wchar_t* style : {L"Standard", L"Schatten", L"Umriss", L"Markiert"})
    EXPECT_NE(nullptr, fonts->getFontStyle(style)) << style;
  Trov::BitmapFontData* glyphs = fonts->getBitmapFonts().findFontData(L"TolvoBitmapGlyphs");
  ASSERT_NE(nullptr, glyphs);
  for (wchar_t c : std::wstring(L"\"&<>AZaz09äöüßÄÖÜ")) {
    ASSERT_NE(nullptr, glyphs->letterFor(c)) << static_cast<int>(c);
    // letterFor gives the first letter for an unknown character, so a result that is not null
    // proves little. Only a letter other than the first shows that the character has its own.
    EXPECT_NE(glyphs->letterFor(c), &glyphs->getLetters()[0]) << static_cast<int>(c);
  }
  // A missing font file: logged, nothing installed.
  Trov::XMLNode node = parse(L"<FONT_RESOURCE NAME=\"X\" FILENAME=\"data\\fonts\\fehlt.ttf\"/>");
  Trov::FontResourceHandle missing(node);
  EXPECT_EQ(nullptr, missing.getHandle());
}

}  // namespace

// ------------------------------------------------------------------ OpenGL

namespace {

// Styled text on the OpenGL device, read back: the shadow lies two pixels
// right of and below the text, an outline surrounds it.
TEST(FontSystemOpenGL, ShadowsAndOutlinesAppear) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  win32::takeMessageBoxes();
  Trov::Window window;
  Trov::D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{160, 120, 60, D3DFMT_X8R8G8B8};
  // The device object gets its Direct3D from this function, which answers one SDK version only and
  // then returns the OpenGL implementation.
  devicetest::TestD3D d3d([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  ASSERT_TRUE(d3d.init(params));
  TestFontSystem fonts(&d3d);
  Trov::XMLNode root = parse(
      L"<FONTS><FONTSTYLE NAME=\"Shadow\" COLOR_VG=\"ffffffff\" COLOR_HG=\"ffff0000\" DRAW_HG=\"1\" SHADOW=\"2 2\"/>"
      L"<FONTSTYLE NAME=\"Outline\" COLOR_VG=\"ffffffff\" COLOR_HG=\"ff00ff00\" DRAW_HG=\"1\" SAMPLES=\"8\" "
      L"RINGS=\"1\" RADIUS=\"2\"/>"
      L"<D3DXFONT NAME=\"F\" FONT_NAME=\"DejaVu Sans\" HEIGHT=\"24\" SCALE_WITH_SCREEN=\"0\"/></FONTS>");
  fonts.load(root);
  fonts.createAllFonts();
  IDirect3DDevice9* dev = d3d.getDevice();

  // Draws "Hi" in the given style on black and returns the top left 160 x 120 pixels without their
  // top byte.
  auto frame = [&](const wchar_t* style) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    dev->BeginScene();
    // Starting at 20 leaves room for an outline of 2 pixels on the left and above.
    RECT r{20, 20, 140, 100};
    fonts.drawText(fonts.getFont(L"F"), L"Hi", r, DT_NOCLIP, *fonts.getFontStyle(style));
    dev->EndScene();
    IDirect3DSurface9* back = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    // The back buffer may be larger than the mode asked for, but not smaller, since the loop reads
    // a fixed 160 x 120.
    EXPECT_GE(desc.Width, 160u);
    EXPECT_GE(desc.Height, 120u);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a surface in system memory with the size and format of the render
    // target.
    dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    EXPECT_EQ(D3D_OK, dev->GetRenderTargetData(back, copy));
    std::vector<DWORD> px(160 * 120);
    D3DLOCKED_RECT lr{};
    copy->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // Rows are stepped by the pitch, which may be larger than the width in bytes. The mask drops
    // the unused byte of the format.
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x)
        px[y * 160 + x] =
            reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x] & 0xFFFFFFu;
    copy->UnlockRect();
    copy->Release();
    back->Release();
    return px;
  };
  // Bounds of the pixels of exactly one colour.
  struct Box {
    // The start values lie beyond the picture, so the first pixel found sets all four bounds. A
    // colour that does not occur leaves n at 0 and the bounds inside out.
    int l = 1000, t = 1000, r = -1, b = -1, n = 0;
  };
  auto box = [](const std::vector<DWORD>& px, DWORD colour) {
    Box bx;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x)
        if (px[y * 160 + x] == colour) {
          bx.l = std::min(bx.l, x);
          bx.r = std::max(bx.r, x);
          bx.t = std::min(bx.t, y);
          bx.b = std::max(bx.b, y);
          ++bx.n;
        }
    return bx;
  };
  std::vector<DWORD> px = frame(L"Shadow");
  const Box white = box(px, 0xFFFFFF), red = box(px, 0xFF0000);
  // The counts come first and are fatal, because the bounds of a colour that was hardly drawn
  // would mean nothing.
  ASSERT_GT(white.n, 20);
  ASSERT_GT(red.n, 5);
  EXPECT_NEAR(white.r + 2, red.r, 1);
  EXPECT_NEAR(white.b + 2, red.b, 1);
  EXPECT_GT(red.b, white.b);
  // The shadow lies to the right and below, so no red may show left of the text.
  EXPECT_GE(red.l, white.l);
  px = frame(L"Outline");
  const Box white2 = box(px, 0xFFFFFF), green = box(px, 0x00FF00);
  ASSERT_GT(green.n, 20);
  // Exact colours only: antialiased edge pixels may shift a bound by one.
  EXPECT_NEAR(white2.l - 2, green.l, 1);
  // A radius of 2 moves each side of the box out by 2 pixels.
  EXPECT_NEAR(white2.r + 2, green.r, 1);
  EXPECT_NEAR(white2.t - 2, green.t, 1);
  EXPECT_NEAR(white2.b + 2, green.b, 1);
  EXPECT_LT(green.l, white2.l);
  EXPECT_GT(green.b, white2.b);
}

// The GUI's way of drawing: one sprite batch begun by the caller, a
// background drawn into a rectangle, German text over it through the same
// batch (left open for the caller). The ink lies inside the rectangle that
// measuring gave, and measuring drew nothing.
TEST(FontSystemOpenGL, TextOverSpritesInTheCallersBatch) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  win32::takeMessageBoxes();
  Trov::Window window;
  Trov::D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{160, 120, 60, D3DFMT_X8R8G8B8};
  devicetest::TestD3D d3d([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  ASSERT_TRUE(d3d.init(params));
  TestFontSystem fonts(&d3d);
  Trov::XMLNode root = parse(
      L"<FONTS><FONTSTYLE NAME=\"White\" COLOR_VG=\"ffffffff\"/>"
      L"<D3DXFONT NAME=\"F\" FONT_NAME=\"DejaVu Sans\" HEIGHT=\"24\" SCALE_WITH_SCREEN=\"0\"/></FONTS>");
  fonts.load(root);
  fonts.createAllFonts();
  IDirect3DDevice9* dev = d3d.getDevice();
  IDirect3DTexture9* blue = nullptr;
  ASSERT_EQ(D3D_OK, dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &blue, nullptr));
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(D3D_OK, blue->LockRect(0, &lr, nullptr, 0));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = 0xFF0000FFu;
  blue->UnlockRect(0);

  Trov::D3DXSprite& sprite = d3d.getSprites()->getD3DXSprite();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  dev->BeginScene();
  ASSERT_TRUE(sprite.begin(D3DXSPRITE_ALPHABLEND));
  // The 8 x 8 texture is stretched over 140 x 100 pixels, which the check loop later takes as the
  // background.
  EXPECT_TRUE(
      sprite.drawTexture(&blue, nullptr, RECT{10, 10, 150, 110}, Trov::SDP_SCALE, Trov::SDP_SCALE, 0xFFFFFFFFu));
  const std::wstring text = L"Grüße";
  RECT measured{20, 30, 140, 100};
  fonts.drawText(fonts.getFont(L"F"), text, measured, DT_CALCRECT | DT_NOCLIP, *fonts.getFontStyle(L"White"));
  EXPECT_EQ(20, measured.left);
  EXPECT_EQ(30, measured.top);
  EXPECT_GT(measured.right, 40);
  EXPECT_GT(measured.bottom, 45);
  // A second rectangle, because measuring has overwritten the first with its result.
  RECT r{20, 30, 140, 100};
  fonts.drawText(fonts.getFont(L"F"), text, r, 0, *fonts.getFontStyle(L"White"));
  EXPECT_TRUE(sprite.isBegun());
  // Puts out the background and then the text in the order of the calls, and must come before
  // EndScene.
  EXPECT_TRUE(sprite.end());
  dev->EndScene();

  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(D3D_OK, dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  ASSERT_EQ(D3D_OK, dev->GetRenderTargetData(back, copy));
  ASSERT_EQ(D3D_OK, copy->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  // ink counts pixels in the background that are not plain blue, outside the ink beyond the
  // measured box, and uncovered the coloured pixels beyond the background.
  int ink = 0, outside = 0, uncovered = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const DWORD px = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x] & 0xFFFFFFu;
      // Right and bottom edges are exclusive, as in a RECT: columns 10 to 149 and rows 10 to 109.
      const bool inBackground = x >= 10 && x < 150 && y >= 10 && y < 110;
      if (!inBackground) {
        if (px != 0) ++uncovered;
        continue;
      }
      if (px == 0x0000FFu) continue;
      ++ink;  // white or white blended over blue
      if (x < measured.left || x >= measured.right || y < measured.top || y >= measured.bottom) ++outside;
    }
  copy->UnlockRect();
  copy->Release();
  back->Release();
  blue->Release();
  // Without this lower bound the two zero checks below would also pass if no text had been drawn.
  EXPECT_GT(ink, 60);
  EXPECT_EQ(0, outside);
  EXPECT_EQ(0, uncovered);
}

}  // namespace
