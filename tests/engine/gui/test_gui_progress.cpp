// Progress bars: the fraction and its signals, the value held to the range,
// the progress part in the four directions, an empty range, the texture
// slice of CUT_TEXTURE, the default label, and copies.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/gui/GUIProgressBar.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::GUITest;
using Trov::GUIProgressBar;

// The params text continues the opening PROGRESSBAR_PARAMS tag, so the caller must close it with
// ">" and may put child elements after that.
std::wstring bar(const std::wstring& name, int x, int y, int w, int h, const std::wstring& params) {
  return L"<WINDOW NAME=\"" + name + L"\" TYPE=\"PROGRESSBAR\"><WINDOW_PARAMS><GUIRECT><POS_TL X_OFF=\"" +
         std::to_wstring(x) + L"\" Y_OFF=\"" + std::to_wstring(y) + L"\"/><SIZE X_OFF=\"" + std::to_wstring(w) +
         L"\" Y_OFF=\"" + std::to_wstring(h) + L"\"/></GUIRECT></WINDOW_PARAMS><PROGRESSBAR_PARAMS " + params +
         L"</PROGRESSBAR_PARAMS></WINDOW>";
}

// Deriving from has_slots is what lets the bar's signals connect to the log.
struct BarLog : sigslot::has_slots<> {
  void onValue(GUIProgressBar&, const float& f) { fractions.push_back(f); }
  void onFilled(GUIProgressBar&) { ++filled; }
  std::vector<float> fractions;
  int filled = 0;
};

// The cases run in order on the same three bars, so each starts from the value the previous one
// left.
TEST_F(GUITest, AProgressBarReportsTheFractionAndHoldsItsValueToTheRange) {
  ASSERT_TRUE(loadGUI(L"<GUI>" + bar(L"B", 0, 0, 200, 20, L"MAX_WERT=\"10\">") +
                      bar(L"G", 0, 100, 200, 20, L"GRANULARITAET=\"0.25\">") +
                      bar(L"Null", 0, 200, 200, 20, L"MAX_WERT=\"0\">") + L"</GUI>"));
  struct Case {
    const wchar_t* bar;
    float set;
    float fraction;  // emitted
    bool filled;
    float value;      // afterwards
    float partWidth;  // of the progress part
  };
  // The signal carries the fraction of the value as set, before it is held to the range: 15 of 10
  // reports 1.5 while the value becomes 10. Setting 10 again still emits both signals. With a
  // granularity of 0.25 the fraction snaps to the nearest step, 0.38 to 0.5, and the part is 0.5 x
  // 200 = 100 wide, but the value stays 0.38. A maximum of 0 reports 0 instead of dividing, and 5
  // still counts as filled while -1 does not.
  const Case cases[] = {
      {L"B", 15, 1.5f, true, 10, 200},      {L"B", 10, 1.0f, true, 10, 200},
      {L"B", -2, -0.2f, false, 0, 0},       {L"B", 2.5f, 0.25f, false, 2.5f, 50},
      {L"G", 0.3f, 0.25f, false, 0.3f, 50}, {L"G", 0.38f, 0.5f, false, 0.38f, 100},
      {L"Null", 5, 0.0f, true, 0, 0},       {L"Null", -1, 0.0f, false, 0, 0},
  };
  for (const Case& c : cases) {
    auto* b = dynamic_cast<GUIProgressBar*>(window(c.bar));
    ASSERT_NE(b, nullptr);
    BarLog log;
    b->valueChanged.connect(&log, &BarLog::onValue);
    b->filled.connect(&log, &BarLog::onFilled);
    b->setValue(c.set);
    const std::string what = std::string(c.bar, c.bar + wcslen(c.bar)) + " " + std::to_string(c.set);
    // This has to stop the test on a mismatch, because the next line reads the first element.
    ASSERT_EQ(log.fractions.size(), 1u) << what;
    EXPECT_FLOAT_EQ(log.fractions[0], c.fraction) << what;
    EXPECT_EQ(log.filled, c.filled ? 1 : 0) << what;
    EXPECT_FLOAT_EQ(b->getValue(), c.value) << what;
    EXPECT_FLOAT_EQ(b->getProgressPart()->getRect().width(), c.partWidth) << what;
    // The log lives for one round, and a later case may use the same bar, so the bar must not keep
    // reporting to it.
    b->valueChanged.disconnect(&log);
    b->filled.disconnect(&log);
  }
  // A maximum below the value fills the bar without a signal; the relative
  // set scales by the maximum.
  auto* b = dynamic_cast<GUIProgressBar*>(window(L"B"));
  // Set before the log is connected, so that its signal is not recorded.
  b->setValue(5);
  BarLog log;
  b->valueChanged.connect(&log, &BarLog::onValue);
  b->setMaxValue(4);
  EXPECT_TRUE(log.fractions.empty());
  EXPECT_FLOAT_EQ(b->getProgressPart()->getRect().width(), 200);
  // Half of the new maximum of 4 gives the value 2.
  b->setValueRelative(0.5f);
  EXPECT_FLOAT_EQ(b->getValue(), 2);
  EXPECT_EQ(b->getLabel()->getText(), L"TEST");
}

TEST_F(GUITest, TheProgressPartGrowsInTheBarsDirection) {
  struct Case {
    const wchar_t* typ;
    float fraction;
    // The order here is left, top, right, bottom, unlike the left, right, top, bottom of the
    // placement tests.
    float left, top, right, bottom;
  };
  // The bar is 200 by 100, so 0.4 covers 80 across and 0.25 covers 25 down. The reversed
  // directions keep the far edge fixed: 200 - 80 = 120 and 100 - 25 = 75.
  const Case cases[] = {
      {L"LEFT_RIGHT", 0.4f, 0, 0, 80, 100},
      {L"RIGHT_LEFT", 0.4f, 120, 0, 200, 100},
      {L"TOP_BOTTOM", 0.25f, 0, 0, 200, 25},
      {L"BOTTOM_TOP", 0.25f, 0, 75, 200, 100},
  };
  for (const Case& c : cases) {
    gui().releaseAll();
    ASSERT_TRUE(loadGUI(L"<GUI>" + bar(L"B", 0, 0, 200, 100, L"TYP=\"" + std::wstring(c.typ) + L"\">") + L"</GUI>"));
    auto* b = dynamic_cast<GUIProgressBar*>(window(L"B"));
    b->setValueRelative(c.fraction);
    const Trov::GUIRect r = b->getProgressPart()->getRect();
    const std::string what(c.typ, c.typ + wcslen(c.typ));
    EXPECT_FLOAT_EQ(r.left, c.left) << what;
    EXPECT_FLOAT_EQ(r.top, c.top) << what;
    EXPECT_FLOAT_EQ(r.right, c.right) << what;
    EXPECT_FLOAT_EQ(r.bottom, c.bottom) << what;
  }
}

TEST_F(GUITest, ACutProgressBarDrawsTheSliceOfItsTextureAndCopiesStandAlone) {
  auto* wide = new Trov::Texture2D;
  ASSERT_TRUE(wide->create(256, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  wide->setName(L"Balken");
  // The texture is registered under its name before the load, since TEX_NORMAL refers to it by
  // that name.
  d3d->getTextureManager()->add(wide, true);
  addTexture(L"Grund");
  ASSERT_TRUE(loadGUI(
      L"<GUI>" +
      bar(L"B", 0, 0, 200, 20, L"CUT_TEXTURE=\"1\" AKT_WERT=\"0.5\"><TEXTURES_2D_PROGRESS TEX_NORMAL=\"Balken\"/>") +
      L"</GUI>"));
  auto* b = dynamic_cast<GUIProgressBar*>(window(L"B"));
  b->setValue(0.5f);
  const std::vector<guitest::Quad> quads = drawFrame();
  const guitest::Quad* slice = nullptr;
  for (const guitest::Quad& q : quads)
    if (q.texture == wide->getTexture()) slice = &q;
  ASSERT_NE(slice, nullptr);
  EXPECT_EQ(slice->left, 0.0f);
  EXPECT_EQ(slice->right, 100.0f);
  // The slice's right texture coordinate: the texture's left 128 columns.
  const d3d9::DrawRecord* record = nullptr;
  // The loop keeps the last match, so the check below relies on the slice being the final indexed
  // draw with four vertices.
  for (const d3d9::DrawRecord& r : *d3d9::nullDrawLog(device))
    if (r.kind == d3d9::DrawKind::IndexedPrimitiveUP && r.numVertices == 4) record = &r;
  ASSERT_NE(record, nullptr);
  // The vertex size is worked out from the recorded bytes, so the read below depends on just the
  // offset of u within a vertex.
  const std::size_t stride = record->upVertexData.size() / record->numVertices;
  float u = 0;
  // Reads u at byte 20 of the fourth vertex, which lies on the slice's right side. Copying the
  // bytes avoids reading a float through an unaligned pointer.
  std::memcpy(&u, record->upVertexData.data() + 3 * stride + 20, sizeof u);
  EXPECT_FLOAT_EQ(u, 0.5f);

  // A copy has its own parts and no connections.
  BarLog log;
  b->valueChanged.connect(&log, &BarLog::onValue);
  Trov::GUIWindow* copy = b->clone();
  auto* c = dynamic_cast<GUIProgressBar*>(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->getProgressPart(), b->getProgressPart());
  EXPECT_NE(c->getLabel(), b->getLabel());
  // A copy that held a second set of parts beside its own would show more than two children.
  EXPECT_EQ(c->getChildren().size(), 2u);
  c->setValue(0.2f);
  EXPECT_TRUE(log.fractions.empty());
  auto* extra = new Trov::GUIWindow(std::wstring(L"X"));
  // The refused window stays with the test, which therefore releases it itself, as it does the
  // copy.
  EXPECT_FALSE(c->addChild(extra));
  extra->release();
  copy->release();
}

}  // namespace
