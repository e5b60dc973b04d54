// Helpers of the GUI tests: a fixture that gives the GUI system a null device
// of 800 x 600 with its own font system and text table, captures the GUI's
// report lines, makes small textures, loads GUI text and reads back the
// quads that reached the null device; the text of GUI files and windows;
// checks of rectangles. The test files share one program (and its unity
// batches): helpers they share live here, and their own file-scope names
// differ.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/gui/GUILayoutManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/Narrow.h"
#include "tests/support/TempDir.h"

namespace guitest {

class TestFontSystem : public Trov::D3DXFontInterface {
 public:
  explicit TestFontSystem(Trov::D3DInterface* d3d) : D3DXFontInterface(d3d) {}
};

// One textured quad as the null device drew it.
struct Quad {
  float left, top, right, bottom;
  D3DCOLOR colour;
  IDirect3DBaseTexture9* texture;
  DWORD stencilEnable, stencilFunc, stencilRef, stencilPass, colourWrite;
};

// The quads of every sprite draw in the log, in drawing order.
inline std::vector<Quad> drawnQuads(IDirect3DDevice9* device) {
  std::vector<Quad> quads;
  for (const d3d9::DrawRecord& r : *d3d9::nullDrawLog(device)) {
    if (r.kind != d3d9::DrawKind::IndexedPrimitiveUP || r.numVertices == 0) continue;
    const std::size_t stride = r.upVertexData.size() / r.numVertices;
    for (UINT q = 0; q < r.numVertices / 4; ++q) {
      auto vertex = [&](UINT k) { return r.upVertexData.data() + (q * 4 + k) * stride; };
      float a[2], b[2], slot;
      std::memcpy(a, vertex(0), sizeof a);
      std::memcpy(b, vertex(3), sizeof b);
      std::memcpy(&slot, vertex(0) + 28, sizeof slot);
      Quad quad{};
      quad.left = a[0] + 0.5f;
      quad.top = a[1] + 0.5f;
      quad.right = b[0] + 0.5f;
      quad.bottom = b[1] + 0.5f;
      std::memcpy(&quad.colour, vertex(0) + 16, sizeof quad.colour);
      const int s = static_cast<int>(slot);
      quad.texture = r.textures[s >= 0 && s < 16 ? s : 0];
      quad.stencilEnable = r.renderStates[D3DRS_STENCILENABLE];
      quad.stencilFunc = r.renderStates[D3DRS_STENCILFUNC];
      quad.stencilRef = r.renderStates[D3DRS_STENCILREF];
      quad.stencilPass = r.renderStates[D3DRS_STENCILPASS];
      quad.colourWrite = r.renderStates[D3DRS_COLORWRITEENABLE];
      quads.push_back(quad);
    }
  }
  return quads;
}

class GUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::takeMessageBoxes();
    Trov::layoutScrollOffsetX = Trov::layoutScrollOffsetY = 0.0f;
    std::filesystem::create_directories(dir / "logs");
    log = std::make_unique<Trov::MyLogger>(dir.winPath() + L"logs\\gui.log", false);
    Trov::GUISystem::setLogTarget(log.get());
    script.add(D3DFMT_X8R8G8B8, {{800, 600, 60}, {1024, 768, 60}});
    params.m_displayMode = devicetest::mode(800, 600, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    ASSERT_TRUE(d3d->init(params));
    device = d3d->getDevice();
    Trov::BaseTexture::setDeviceInterface(d3d.get());
    fonts = std::make_unique<TestFontSystem>(d3d.get());
    gui().setD3DInterface(d3d.get());
    gui().setFontInterface(fonts.get());
    gui().setTextManager(&texts);
  }

  void TearDown() override {
    gui().releaseAll();
    gui().setTextManager(nullptr);
    gui().setFontInterface(nullptr);
    gui().setD3DInterface(nullptr);
    fonts.reset();
    d3d->getTextureManager()->releaseAll();
    Trov::BaseTexture::setDeviceInterface(nullptr);
    Trov::GUISystem::setLogTarget(nullptr);
    Trov::layoutScrollOffsetX = Trov::layoutScrollOffsetY = 0.0f;
  }

  static Trov::GUISystem& gui() { return *Trov::GUISystem::getInstance(); }

  // The game's fonts, the demo's window templates ("Vorlagen.gui") and the
  // given screens, read from the current folder (the demo's data folder).
  // Callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void loadDemoScreens(std::initializer_list<const wchar_t*> screens) {
    ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\fonts.fnt"));
    ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Vorlagen.gui"));
    for (const wchar_t* file : screens) ASSERT_TRUE(gui().loadFile(file)) << testsupport::narrow(file);
  }

  // Loads GUI file text into the GUI system.
  bool loadGUI(const std::wstring& text) {
    Trov::XMLNode node;
    EXPECT_TRUE(node.load(text, 1)) << "GUI text does not parse";
    return gui().load(node);
  }
  // Writes GUI file text into the temporary folder and loads it by path.
  bool loadGUIFile(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return gui().loadFile(dir.winPath() + std::wstring(name.begin(), name.end()));
  }

  Trov::GUIWindow* window(const std::wstring& name) {
    Trov::GUIWindow* w = gui().findWindow(name);
    EXPECT_NE(w, nullptr) << "no window " << std::string(name.begin(), name.end());
    return w;
  }

  // A 4 x 4 texture of one colour registered under the name.
  Trov::Texture2D* addTexture(const std::wstring& name, D3DCOLOR colour = 0xFFFFFFFFu) {
    auto* t = new Trov::Texture2D;
    EXPECT_TRUE(t->create(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
    D3DLOCKED_RECT locked{};
    if (t->getTexture() && t->getTexture()->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colour;
      t->getTexture()->UnlockRect(0);
    }
    t->setName(name);
    d3d->getTextureManager()->add(t, true);
    return t;
  }

  // The GUI's report lines written so far.
  std::string reports() {
    log->flush();
    return dir.read("logs/gui.log");
  }
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // A mouse state at a position, left button held or not.
  static Trov::MouseState mouseAt(float x, float y, bool leftHeld = false) {
    Trov::MouseState m;
    m.x = x;
    m.y = y;
    m.raw.rgbButtons[0] = leftHeld ? 0x80 : 0;
    return m;
  }
  void press(float x, float y, int button = 0) {
    Trov::MouseState m = mouseAt(x, y, button == 0);
    gui().onMouseButtonPressed(m, button);
  }
  void release(float x, float y, int button = 0) {
    Trov::MouseState m = mouseAt(x, y);
    gui().onMouseButtonReleased(m, button);
  }
  void move(float x, float y, bool leftHeld) {
    Trov::MouseState m = mouseAt(x, y, leftHeld);
    gui().onMouseMoved(m);
  }

  std::vector<Quad> drawFrame() {
    d3d9::clearNullDrawLog(device);
    device->BeginScene();
    gui().draw();
    device->EndScene();
    return drawnQuads(device);
  }

  testsupport::TempDir dir;
  std::unique_ptr<Trov::MyLogger> log;
  Trov::Window appWindow;
  Trov::D3DInitParams params{&appWindow};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  IDirect3DDevice9* device = nullptr;
  std::unique_ptr<TestFontSystem> fonts;
  Trov::TextManager texts;
};

// Records the signals of windows by name.
struct SignalLog : sigslot::has_slots<> {
  void watch(Trov::GUIWindow& w) {
    w.clickedLeftSignal.connect(this, &SignalLog::onClickLeft);
    w.clickedRightSignal.connect(this, &SignalLog::onClickRight);
    w.leftPressedSignal.connect(this, &SignalLog::onLeftPressed);
    w.leftReleasedSignal.connect(this, &SignalLog::onLeftReleased);
    w.activatedSignal.connect(this, &SignalLog::onActivated);
    w.markedSignal.connect(this, &SignalLog::onMarked);
    w.unmarkedSignal.connect(this, &SignalLog::onUnmarked);
    w.movedSignal.connect(this, &SignalLog::onMoved);
    w.rectChangedSignal.connect(this, &SignalLog::onRectChanged);
    w.goalStartedSignal.connect(this, &SignalLog::onGoalStarted);
    w.goalReachedSignal.connect(this, &SignalLog::onGoalReached);
    w.drawnSignal.connect(this, &SignalLog::onDrawn);
  }
  void add(const std::string& what, Trov::GUIWindow& w) {
    const std::wstring& n = w.getName();
    events.push_back(what + " " + std::string(n.begin(), n.end()));
  }
  void onClickLeft(Trov::GUIWindow& w) { add("clickLeft", w); }
  void onClickRight(Trov::GUIWindow& w) { add("clickRight", w); }
  void onLeftPressed(Trov::GUIWindow& w, const bool& real) { add(real ? "pressed" : "pressedIgnored", w); }
  void onLeftReleased(Trov::GUIWindow& w, const bool& real) { add(real ? "released" : "releasedIgnored", w); }
  void onActivated(Trov::GUIWindow& w) { add("activated", w); }
  void onMarked(Trov::GUIWindow& w) { add("marked", w); }
  void onUnmarked(Trov::GUIWindow& w) { add("unmarked", w); }
  void onMoved(Trov::GUIWindow& w) { add("moved", w); }
  void onRectChanged(Trov::GUIWindow& w) { add("rect", w); }
  void onGoalStarted(Trov::GUIWindow& w, Trov::GUIAnimationsGoal&) { add("goalStarted", w); }
  void onGoalReached(Trov::GUIWindow& w, Trov::GUIAnimationsGoal&) { add("goalReached", w); }
  void onDrawn(Trov::GUIWindow& w, const bool& drawn) { add(drawn ? "drawn" : "notDrawn", w); }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
  std::vector<std::string> events;
};

// A GUIRect as text for failure messages.
inline std::string describe(const Trov::GUIRect& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.right) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.bottom) + ")";
}

// The rectangle's left, top, width and height.
inline void expectRect(const Trov::GUIRect& r, float left, float top, float width, float height,
                       const std::string& what) {
  EXPECT_FLOAT_EQ(r.left, left) << what << " " << describe(r);
  EXPECT_FLOAT_EQ(r.top, top) << what << " " << describe(r);
  EXPECT_FLOAT_EQ(r.width(), width) << what << " " << describe(r);
  EXPECT_FLOAT_EQ(r.height(), height) << what << " " << describe(r);
}

// The rectangle's edges, to a thousandth of a pixel.
inline void expectEdges(const Trov::GUIRect& r, float left, float right, float top, float bottom,
                        const std::string& what) {
  EXPECT_NEAR(r.left, left, 1e-3) << what << " " << describe(r);
  EXPECT_NEAR(r.right, right, 1e-3) << what << " " << describe(r);
  EXPECT_NEAR(r.top, top, 1e-3) << what << " " << describe(r);
  EXPECT_NEAR(r.bottom, bottom, 1e-3) << what << " " << describe(r);
}

// GUI file text: the top windows in a GUI node.
inline std::wstring guiFile(const std::wstring& windows) { return L"<GUI>" + windows + L"</GUI>"; }

// An OPTIONS node with these keys.
inline std::wstring options(const std::wstring& keys) { return L"<OPTIONS " + keys + L"/>"; }

// A plain window at (x, y) with a size: params go into WINDOW_PARAMS after
// the GUIRECT, children after WINDOW_PARAMS, attributes into the tag.
inline std::wstring box(const std::wstring& name, int x, int y, int w, int h, const std::wstring& params = L"",
                        const std::wstring& children = L"", const std::wstring& attributes = L"") {
  return L"<WINDOW NAME=\"" + name + L"\" " + attributes + L"><WINDOW_PARAMS><GUIRECT><POS_TL X_OFF=\"" +
         std::to_wstring(x) + L"\" Y_OFF=\"" + std::to_wstring(y) + L"\"/><SIZE X_OFF=\"" + std::to_wstring(w) +
         L"\" Y_OFF=\"" + std::to_wstring(h) + L"\"/></GUIRECT>" + params + L"</WINDOW_PARAMS>" + children +
         L"</WINDOW>";
}

// A window of a TYPE at (x, y) with a size, with extra nodes inside it and
// in its WINDOW_PARAMS.
inline std::wstring widget(const std::wstring& type, const std::wstring& name, int x, int y, int w, int h,
                           const std::wstring& inside = L"", const std::wstring& params = L"") {
  return box(name, x, y, w, h, params, inside, L"TYPE=\"" + type + L"\"");
}

}  // namespace guitest
