// The GUI system: GUI files with their texture files, templates and
// windows; the widget factory; one report line per broken piece; the
// nesting limit; lookups; releaseAll; relayout after a display change; and
// what a frame draws on the null device, stencil clipping included.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/graphics/D3DXSprite.h"
#include "engine/graphics/SpritePair.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIStencilKey.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::box;
using guitest::GUITest;
using guitest::Quad;
using Trov::GUIWindow;

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// A 2 x 2 image as an uncompressed 32-bit TGA.
void writeTGA(const std::filesystem::path& path) {
  const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28};
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  for (int i = 0; i < 4; ++i) out.write("\x40\x80\xc0\xff", 4);
}

TEST_F(GUITest, AGUIFileBringsItsTexturesTemplatesAndWindows) {
  writeTGA(dir / "fliese.tga");
  const std::string folder = narrow(dir.winPath());
  std::ofstream(dir / "gui.tex") << "<TEXTUREN><TEXTUR2D NAME=\"Fliese\"><FILE FILENAME=\"" << folder
                                 << "fliese.tga\"/></TEXTUR2D></TEXTUREN>";
  std::ofstream(dir / "mehr.tex") << "<TEXTUREN><TEXTUR2D NAME=\"Mehr\"><FILE FILENAME=\"" << folder
                                  << "fliese.tga\"/></TEXTUR2D></TEXTUREN>";
  const std::string file =
      "<GUI><TEXTURE_2DFILES><TEXTURE_2D_FILE FILENAME=\"" + folder + "gui.tex\"/><TEXTURE_2D_FILE FILENAME=\"" +
      folder + "fehlt.tex\"/></TEXTURE_2DFILES><TEXTURES FILE=\"" + folder + "mehr.tex\"/>" + "<VORLAGEN>" +
      narrow(box(L"Rahmen", 0, 0, 10, 10, L"<DRAWOPTIONS TEX_NORMAL=\"Fliese\"/>", box(L"RahmenTeil", 5, 6, 7, 8))) +
      "</VORLAGEN>" +
      narrow(box(L"Haupt", 0, 0, 400, 300, L"",
                 box(L"Knopf", 10, 10, 100, 20, L"", L"", L"USER_ID=\"Taste\"") +
                     box(L"Knopf2", 10, 40, 100, 20, L"", L"", L"USER_ID=\"Taste\""),
                 L"USER_ID=\"H_Menu\" VORLAGE_POST=\"Rahmen TEXTURES\"")) +
      narrow(L"<WINDOW NAME=\"Teilkopie\" VORLAGE_PRE=\"RahmenTeil ALL\"/>") + "</GUI>";
  ASSERT_TRUE(loadGUIFile("menu.gui", file));

  Trov::TextureManager& textures = *d3d->getTextureManager();
  EXPECT_NE(textures.getTexture2D(L"Fliese"), nullptr);
  EXPECT_NE(textures.getTexture2D(L"Mehr"), nullptr);
  ASSERT_EQ(gui().getTemplates().size(), 1u);
  EXPECT_EQ(gui().findWindow(L"Rahmen"), nullptr) << "templates are no windows";
  EXPECT_EQ(gui().getTopWindows().size(), 2u);
  EXPECT_EQ(window(L"Haupt")->getUserId(), L"H_Menu");
  EXPECT_EQ(window(L"Knopf")->getUserId(), L"Taste");
  EXPECT_EQ(window(L"Haupt")->getDrawOptions().texNormal, textures.getTexture2D(L"Fliese"));
  // A part of a template serves as a template too.
  EXPECT_FLOAT_EQ(window(L"Teilkopie")->getRect().left, 5);
  EXPECT_FLOAT_EQ(window(L"Teilkopie")->getRect().bottom, 14);

  std::vector<GUIWindow*> found;
  gui().findWindowsByUserId(L"Taste", found);
  EXPECT_EQ(found, (std::vector<GUIWindow*>{window(L"Knopf"), window(L"Knopf2")}));
  std::vector<GUIWindow*> all;
  gui().getAllWindows(all);
  EXPECT_EQ(all,
            (std::vector<GUIWindow*>{window(L"Haupt"), window(L"Knopf"), window(L"Knopf2"), window(L"Teilkopie")}));

  // The one texture file that is missing is the one report line.
  const std::string lines = reports();
  EXPECT_EQ(count(lines, "Trov::GUISystem:"), 1u) << lines;
  EXPECT_EQ(count(lines, "menu.gui\", window \"(none)\", key FILENAME: texture file"), 1u) << lines;
  EXPECT_EQ(count(lines, "fehlt.tex"), 1u) << lines;
}

TEST_F(GUITest, EveryBrokenPieceGivesOneLineAndTheRestStillLoads) {
  const std::string file =
      "<GUI>"
      "<WINDOW NAME=\"Plain\"/><WINDOW NAME=\"Empty\" TYPE=\"\"/><WINDOW NAME=\"Win\" TYPE=\"WINDOW\"/>"
      "<WINDOW NAME=\"Text\" TYPE=\"LABEL\"/>"
      "<WINDOW NAME=\"Knopf\" TYPE=\"BUTTON\"/>"
      "<WINDOW NAME=\"Fancy\" TYPE=\"FANCY\"><WINDOW NAME=\"Inside\"/></WINDOW>"
      "<WINDOW NAME=\"Bild\"><WINDOW_PARAMS><DRAWOPTIONS TEX_NORMAL=\"Fehlt\"/></WINDOW_PARAMS></WINDOW>"
      "<WINDOW NAME=\"Vor\" VORLAGE_PRE=\"Niemand ALL\"/>"
      "</GUI>";
  ASSERT_TRUE(loadGUIFile("screen.gui", file));
  for (const wchar_t* name : {L"Plain", L"Empty", L"Win", L"Fancy", L"Inside", L"Bild", L"Vor"}) {
    GUIWindow* w = window(name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(dynamic_cast<Trov::GUILabel*>(w), nullptr) << narrow(name);
  }
  EXPECT_NE(dynamic_cast<Trov::GUILabel*>(window(L"Text")), nullptr);
  EXPECT_NE(dynamic_cast<Trov::GUIButton*>(window(L"Knopf")), nullptr);
  const std::string lines = reports();
  EXPECT_EQ(count(lines, "file \""), 3u) << lines;
  EXPECT_EQ(count(lines, "screen.gui\", window \"Fancy\", key TYPE: unknown type \"FANCY\""), 1u) << lines;
  EXPECT_EQ(count(lines, "screen.gui\", window \"Bild\", key TEX_NORMAL: texture \"Fehlt\" not found"), 1u) << lines;
  EXPECT_EQ(count(lines, "screen.gui\", window \"Vor\", key VORLAGE_PRE: template \"Niemand\" not found"), 1u) << lines;

  // A file that cannot be read or parsed, and a node that is no GUI file.
  EXPECT_FALSE(gui().loadFile(dir.winPath() + L"fehlt.gui"));
  EXPECT_FALSE(loadGUIFile("kaputt.gui", "kein GUI, nur Text"));
  EXPECT_FALSE(loadGUI(L"<MENU><ITEM/></MENU>"));
  const std::string more = reports();
  EXPECT_EQ(count(more, "fehlt.gui\", window \"(none)\", key (file): the GUI file could not be read"), 1u) << more;
  EXPECT_EQ(count(more, "kaputt.gui\", window \"(none)\", key (file)"), 1u) << more;
  EXPECT_EQ(count(more, "key (root): \"MENU\" has no TEXTURE_2DFILES"), 1u) << more;
  EXPECT_EQ(gui().getTopWindows().size(), 8u);
}

TEST_F(GUITest, WindowsNestedTooDeeplyAreLeftOutWithOneLine) {
  const int depth = 40;
  std::string file = "<GUI>";
  for (int i = 1; i <= depth; ++i) file += "<WINDOW NAME=\"L" + std::to_string(i) + "\">";
  for (int i = 1; i <= depth; ++i) file += "</WINDOW>";
  file += "<WINDOW NAME=\"Danach\"/></GUI>";
  ASSERT_TRUE(loadGUIFile("tief.gui", file));
  const int limit = Trov::GUISystem::kMaxWindowDepth;
  EXPECT_NE(gui().findWindow(L"L" + std::to_wstring(limit)), nullptr);
  EXPECT_EQ(gui().findWindow(L"L" + std::to_wstring(limit + 1)), nullptr);
  EXPECT_NE(gui().findWindow(L"Danach"), nullptr);
  const std::string lines = reports();
  EXPECT_EQ(count(lines, "Trov::GUISystem:"), 1u) << lines;
  EXPECT_EQ(count(lines, "tief.gui\", window \"L33\", key WINDOW: nested deeper than 32"), 1u) << lines;
}

TEST_F(GUITest, ReleaseAllForgetsEveryWindowWithoutSignals) {
  ASSERT_TRUE(loadGUI(L"<GUI>" + box(L"A", 0, 0, 100, 100) + box(L"B", 50, 50, 100, 100) + L"</GUI>"));
  press(10, 10);
  move(120, 120, false);
  ASSERT_NE(gui().getMarkedWindow(), nullptr);
  struct Listener : sigslot::has_slots<> {
    int calls = 0;
    void on(GUIWindow*) { ++calls; }
  } listener;
  gui().markedWindowChangedSignal.connect(&listener, &Listener::on);
  gui().activeWindowChangedSignal.connect(&listener, &Listener::on);
  gui().releaseAll();
  EXPECT_EQ(gui().findWindow(L"A"), nullptr);
  EXPECT_EQ(gui().getMarkedWindow(), nullptr);
  EXPECT_EQ(gui().getActiveWindow(), nullptr);
  EXPECT_EQ(gui().getCapturedWindow(), nullptr);
  EXPECT_TRUE(gui().getTemplates().empty());
  EXPECT_EQ(listener.calls, 0);
}

TEST_F(GUITest, TopWindowsFollowADisplayModeChange) {
  ASSERT_TRUE(
      loadGUI(L"<GUI><WINDOW NAME=\"Voll\"><WINDOW_PARAMS><GUIRECT><POS_TL/><SIZE X_REL=\"1\" "
              L"Y_REL=\"1\"/></GUIRECT></WINDOW_PARAMS><WINDOW NAME=\"Mitte\"><WINDOW_PARAMS><GUIRECT>"
              L"<POS_CC X_REL=\"0.5\" Y_REL=\"0.5\"/><SIZE X_OFF=\"100\" Y_OFF=\"100\"/></GUIRECT>"
              L"</WINDOW_PARAMS></WINDOW></WINDOW></GUI>"));
  EXPECT_FLOAT_EQ(window(L"Voll")->getRect().right, 800);
  ASSERT_NE(d3d->setDisplayMode(devicetest::mode(1024, 768, 60, D3DFMT_X8R8G8B8), 0, false), nullptr);
  EXPECT_FLOAT_EQ(window(L"Voll")->getRect().right, 1024);
  EXPECT_FLOAT_EQ(window(L"Voll")->getRect().bottom, 768);
  EXPECT_FLOAT_EQ(window(L"Mitte")->getRect().left, 462);
}

// ------------------------------------------------------------- drawing

TEST_F(GUITest, AFrameDrawsEachWindowsTexturesInItsStateAndColour) {
  Trov::Texture2D* normal = addTexture(L"Normal");
  Trov::Texture2D* mark = addTexture(L"Mark");
  Trov::Texture2D* off = addTexture(L"Aus");
  Trov::Texture2D* back = addTexture(L"Grund");
  ASSERT_TRUE(loadGUI(
      L"<GUI>" +
      box(L"Halb", 10, 20, 100, 50,
          L"<DRAWOPTIONS ALPHA=\"0.5\" MODULATE_COLOR=\"ff808080\" TEX_NORMAL=\"Normal\" TEX_MARK=\"Mark\" "
          L"TEX_BACKGROUND=\"Grund\"/>",
          // No width: not drawn, but its child is.
          box(L"Schmal", 0, 0, 0, 50, L"<DRAWOPTIONS TEX_NORMAL=\"Normal\"/>",
              box(L"Kind", 5, 5, 10, 10,
                  L"<MAX_SIZE X_OFF=\"1000\" Y_OFF=\"1000\"/><DRAWOPTIONS TEX_NORMAL=\"Normal\"/>"))) +
      box(L"Gesperrt", 300, 0, 40, 40,
          L"<OPTIONS ENABLED=\"0\"/><DRAWOPTIONS TEX_NORMAL=\"Normal\" TEX_DISABLE=\"Aus\"/>") +
      box(L"Unsichtbar", 400, 0, 40, 40, L"<OPTIONS VISIBLE=\"0\"/><DRAWOPTIONS TEX_NORMAL=\"Normal\"/>") + L"</GUI>"));
  guitest::SignalLog signals;
  for (const wchar_t* name : {L"Halb", L"Schmal", L"Kind"}) signals.watch(*window(name));
  std::vector<Quad> quads = drawFrame();
  ASSERT_EQ(quads.size(), 4u);
  // Colour: the modulate colour with its alpha times ALPHA; the mark texture
  // waits for a mark value above 0.
  EXPECT_EQ(quads[0].texture, normal->getTexture());
  EXPECT_EQ(quads[0].colour, 0x80808080u);
  EXPECT_FLOAT_EQ(quads[0].left, 10);
  EXPECT_FLOAT_EQ(quads[0].bottom, 70);
  EXPECT_EQ(quads[1].texture, back->getTexture());
  EXPECT_FLOAT_EQ(quads[2].left, 15);  // the child of the window without width
  EXPECT_EQ(quads[3].texture, off->getTexture());
  EXPECT_EQ(signals.take(), (std::vector<std::string>{"drawn Halb", "notDrawn Schmal", "drawn Kind"}));

  // Marked: the mark texture fades in with the mark value.
  move(100, 60, false);
  gui().update(0.0);
  quads = drawFrame();
  ASSERT_EQ(quads.size(), 5u);
  EXPECT_EQ(quads[1].texture, mark->getTexture());
  EXPECT_EQ(quads[1].colour, 0x80808080u);
  for (const Quad& q : quads) EXPECT_EQ(q.stencilEnable, 0u) << "nothing clips here";
}

// A clipping window "Rahmen" with a shape, a clipping child "Innen" with a
// shape, and children in each; then a top window after them.
TEST_F(GUITest, ClippingWindowsBuildTheStencilOnlyWhereAChainAddsOne) {
  Trov::Texture2D* shape = addTexture(L"Form");
  Trov::Texture2D* normal = addTexture(L"Normal");
  ASSERT_TRUE(loadGUI(
      L"<GUI>" +
      box(L"Rahmen", 0, 0, 200, 200,
          L"<OPTIONS DRAW_IN_CLIENT_ONLY=\"1\"/><DRAWOPTIONS TEX_SHAPE=\"Form\" TEX_NORMAL=\"Normal\"/>",
          box(L"A", 10, 10, 50, 50, L"<DRAWOPTIONS TEX_NORMAL=\"Normal\"/>") +
              box(L"Innen", 50, 50, 100, 100,
                  L"<OPTIONS DRAW_IN_CLIENT_ONLY=\"1\"/><DRAWOPTIONS TEX_SHAPE=\"Form\" TEX_NORMAL=\"Normal\"/>",
                  box(L"B", 0, 0, 20, 20, L"<DRAWOPTIONS TEX_NORMAL=\"Normal\"/>") +
                      box(L"C", 20, 0, 20, 20, L"<DRAWOPTIONS TEX_NORMAL=\"Normal\"/>")) +
              // A clipping sibling after Innen: its own shape, not Innen's.
              box(L"Innen2", 150, 0, 40, 40,
                  L"<OPTIONS DRAW_IN_CLIENT_ONLY=\"1\"/><DRAWOPTIONS TEX_SHAPE=\"Form\" TEX_NORMAL=\"Normal\"/>") +
              // Entirely outside its clipping parent: not drawn.
              box(L"Draussen", 300, 300, 10, 10, L"<DRAWOPTIONS TEX_NORMAL=\"Normal\"/>")) +
      box(L"Danach", 400, 0, 10, 10, L"<DRAWOPTIONS TEX_NORMAL=\"Normal\"/>") + L"</GUI>"));
  const std::vector<Quad> quads = drawFrame();
  struct Expected {
    IDirect3DBaseTexture9* texture;
    float left;
    DWORD stencil, func, ref, pass, colourWrite;
  };
  const DWORD on = TRUE;
  const Expected rahmenShape{shape->getTexture(), 0, on, D3DCMP_EQUAL, 0, D3DSTENCILOP_INCR, 0};
  const Expected innenShape{shape->getTexture(), 50, on, D3DCMP_EQUAL, 1, D3DSTENCILOP_INCR, 0};
  auto inside = [&](float left, DWORD level) {
    return Expected{normal->getTexture(), left, on, D3DCMP_LESSEQUAL, level, D3DSTENCILOP_KEEP, 0xF};
  };
  // Each shape raises the stencil by one where it lies (and shows nothing);
  // a window draws where the stencil reaches the number of clipping windows
  // above it and its own. Children that do not clip share their clipping
  // parent's stencil; a clipping child builds it anew.
  const Expected expected[] = {
      rahmenShape,
      inside(0, 1),
      inside(10, 1),  // Rahmen, A
      rahmenShape,
      innenShape,
      inside(50, 2),  // Innen
      inside(50, 2),
      inside(70, 2),  // B, C
      rahmenShape,
      {shape->getTexture(), 150, on, D3DCMP_EQUAL, 1, D3DSTENCILOP_INCR, 0},
      inside(150, 2),                                    // Innen2
      {normal->getTexture(), 400, FALSE, 0, 0, 0, 0xF},  // the next top window: no stencil
  };

  ASSERT_EQ(quads.size(), std::size(expected));
  for (std::size_t i = 0; i < quads.size(); ++i) {
    const Quad& q = quads[i];
    const Expected& e = expected[i];
    EXPECT_EQ(q.texture, e.texture) << i;
    EXPECT_FLOAT_EQ(q.left, e.left) << i;
    EXPECT_EQ(q.stencilEnable, e.stencil) << i;
    if (!e.stencil) continue;
    EXPECT_EQ(q.stencilFunc, e.func) << i;
    EXPECT_EQ(q.stencilRef, e.ref) << i;
    EXPECT_EQ(q.stencilPass, e.pass) << i;
    EXPECT_EQ(q.colourWrite, e.colourWrite) << i;
  }
}

TEST(GUIStencilKeys, KeysPastTheirCapacityMatchNothing) {
  Trov::GUIStencilKey a, b;
  for (int i = 0; i < Trov::GUIStencilKey::kCapacity; ++i) {
    a.append(i % 3 == 0);
    b.append(i % 3 == 0);
  }
  EXPECT_TRUE(a == b);
  b.clear();
  for (int i = 0; i < Trov::GUIStencilKey::kCapacity - 1; ++i) b.append(i % 3 == 0);
  EXPECT_FALSE(a == b);
  b.append(false);
  EXPECT_FALSE(a == b);  // same length, the last entry differs
  a.append(true);
  EXPECT_TRUE(a.overflowed());
  EXPECT_EQ(a.length(), Trov::GUIStencilKey::kCapacity);
  EXPECT_FALSE(a == a);
}

TEST_F(GUITest, AChainLongerThanTheKeyStillClipsAtEveryLevel) {
  Trov::Texture2D* shape = addTexture(L"Form");
  ASSERT_TRUE(loadGUI(L"<GUI>" + box(L"Wurzel", 0, 0, 100, 100) + L"</GUI>"));
  // Built by hand (deeper than files may nest): the first window and the
  // last two clip and are drawn; the ones between have no size (they are
  // not drawn, their children are).
  const int depth = Trov::GUIStencilKey::kCapacity + 6;
  GUIWindow* parent = window(L"Wurzel");
  for (int i = 0; i < depth; ++i) {
    auto* w = new GUIWindow(L"Ebene" + std::to_wstring(i));
    const bool clips = i == 0 || i >= depth - 2;
    w->getPositionParams().sizeOffX = clips ? 100.0f : 0.0f;
    w->getPositionParams().sizeOffY = clips ? 100.0f : 0.0f;
    w->getMaxSize() = Trov::GUIRelOff{0, 0, 1000, 1000};
    w->getOptions().drawInClientOnly = clips;
    Trov::GUIDrawOptions::setTexture(w->getDrawOptions().texShape, shape);
    ASSERT_TRUE(parent->addChild(w, true));
    parent = w;
  }
  const std::vector<Quad> quads = drawFrame();
  ASSERT_GE(quads.size(), 3u);
  // The deepest window's shape goes onto a stencil that holds the two
  // clipping shapes above it.
  const std::size_t n = quads.size();
  EXPECT_EQ(quads[n - 3].stencilRef, 0u);
  EXPECT_EQ(quads[n - 2].stencilRef, 1u);
  EXPECT_EQ(quads.back().stencilFunc, static_cast<DWORD>(D3DCMP_EQUAL));
  EXPECT_EQ(quads.back().stencilRef, 2u);
}

}  // namespace
