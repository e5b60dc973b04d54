// The application window: stored title and size, apply, the signals, its
// node, and the window procedure's hand-over to the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/trov/TrovEngine.h"
#include "platform/win32/window.h"
#include "tests/engine/trov/EngineTestSupport.h"

namespace {

using Trov::Window;

// Checks the window through its signals and through what the Win32 calls report for its handle.
// This recorder stores each signal's arguments in a list of its own, so a test can tell which
// signals fired, how often and with what values. Settings are first stored as wanted and reach the
// real window at creation or on apply. The last test sends messages straight to the window
// procedure and follows them into the engine's signal and its main loop.
struct WindowEvents : sigslot::has_slots<> {
  explicit WindowEvents(Window& window) {
    window.createdSignal.connect(this, &WindowEvents::onCreated);
    window.titleSignal.connect(this, &WindowEvents::onTitle);
    window.sizeSignal.connect(this, &WindowEvents::onSize);
    window.stateSignal.connect(this, &WindowEvents::onState);
  }
  void onCreated(HWND hwnd) { created.push_back(hwnd); }
  void onTitle(HWND, const std::wstring& title) { titles.push_back(title); }
  void onSize(HWND, const int& width, const int& height) { sizes.push_back({width, height}); }
  void onState(HWND, const bool& state) { states.push_back(state); }
  std::size_t count() const { return created.size() + titles.size() + sizes.size() + states.size(); }

  std::vector<HWND> created;
  std::vector<std::wstring> titles;
  std::vector<std::pair<int, int>> sizes;
  std::vector<bool> states;
};

std::wstring windowText(HWND hwnd) {
  wchar_t buffer[256] = {};
  // The buffer starts zeroed, so a call that fails yields an empty string.
  GetWindowTextW(hwnd, buffer, 256);
  return buffer;
}

TEST(Window, ChangesBeforeCreationTakeEffectAtCreation) {
  Window window;
  WindowEvents events(window);
  EXPECT_FALSE(window.show());
  EXPECT_FALSE(window.apply());
  window.setTitle(L"Tolvo", true);
  window.setSize(320, 240, true);
  EXPECT_EQ(window.getHWND(), nullptr);
  // 320 is only wanted so far; the current width stays at the initial 100 until the window exists.
  EXPECT_EQ(window.getWidth(), 100);
  EXPECT_EQ(events.count(), 0u);

  ASSERT_TRUE(window.createWindow());
  ASSERT_NE(window.getHWND(), nullptr);
  ASSERT_EQ(events.created.size(), 1u);
  EXPECT_EQ(events.created[0], window.getHWND());
  EXPECT_EQ(windowText(window.getHWND()), L"Tolvo");
  RECT client{};
  GetClientRect(window.getHWND(), &client);
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 240);
  EXPECT_FALSE(IsWindowVisible(window.getHWND()));  // the device set-up shows it
  EXPECT_TRUE(window.show());
  EXPECT_TRUE(IsWindowVisible(window.getHWND()));
}

TEST(Window, ApplyReportsAndSignalsOnlyWhatChanged) {
  Window window;
  ASSERT_TRUE(window.createWindow());
  // Connected after creation, so count() starts without the created signal.
  WindowEvents events(window);
  EXPECT_FALSE(window.apply());
  // Both calls ask to apply at once, but the values equal the current ones, so no signal may fire.
  window.setTitle(L"", true);
  window.setSize(100, 100, true);
  EXPECT_EQ(events.count(), 0u);

  // With false the new values are only stored; the single apply() below carries out both.
  window.setSize(640, 480, false);
  window.setTitle(L"Neu", false);
  EXPECT_TRUE(window.apply());
  ASSERT_EQ(events.sizes.size(), 1u);
  EXPECT_EQ(events.sizes[0], std::make_pair(640, 480));
  ASSERT_EQ(events.titles.size(), 1u);
  EXPECT_EQ(events.titles[0], L"Neu");
  EXPECT_EQ(windowText(window.getHWND()), L"Neu");
  RECT rect{};
  GetWindowRect(window.getHWND(), &rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right - rect.left, 640);
  EXPECT_TRUE(IsWindowVisible(window.getHWND()));

  window.setState(true, true);
  ASSERT_EQ(events.states.size(), 1u);
  EXPECT_TRUE(events.states[0]);
  // setState() above already applied its change, which leaves nothing to report.
  EXPECT_FALSE(window.apply());
}

TEST(Window, NodeKeepsTheWantedSizeAndRefusesImpossibleSides) {
  struct Case {
    const wchar_t* node;
    int width, height;
  };
  // A side that is missing, zero, negative, too large for an int or not a number leaves that side
  // at 100, without affecting the other: the second case keeps 100 and still takes 300.
  const Case cases[] = {
      {L"<WINDOW SIZE_X=\"800\" SIZE_Y=\"600\"/>", 800, 600},
      {L"<WINDOW SIZE_Y=\"300\"/>", 100, 300},
      {L"<WINDOW SIZE_X=\"0\" SIZE_Y=\"-20\"/>", 100, 100},
      {L"<WINDOW SIZE_X=\"99999999999\" SIZE_Y=\"abc\"/>", 100, 100},
  };
  for (const Case& c : cases) {
    Window window;
    Trov::XMLNode node;
    ASSERT_TRUE(node.load(c.node, 1));
    // Refused sides do not make load() fail.
    EXPECT_TRUE(window.load(node));
    EXPECT_EQ(window.getWantedWidth(), c.width);
    EXPECT_EQ(window.getWantedHeight(), c.height);

    // No window was created here, so what is saved is the wanted size.
    Trov::XMLNode saved(L"WINDOW");
    EXPECT_TRUE(window.save(saved));
    EXPECT_EQ(saved.getAttribute(L"SIZE_X")->getInt(), c.width);
    EXPECT_EQ(saved.getAttribute(L"SIZE_Y")->getInt(), c.height);
  }
}

struct MessageRecorder : sigslot::has_slots<> {
  void onMessage(HWND&, unsigned int& message, unsigned int& wParam, long& lParam) {
    messages.push_back(message);
    lastWParam = wParam;
    lastLParam = lParam;
    if (message == rewriteFrom) message = rewriteTo;
  }
  std::vector<unsigned int> messages;
  unsigned int lastWParam = 0;
  long lastLParam = 0;
  // No message sent here has this value, so nothing is rewritten until a test sets it.
  unsigned int rewriteFrom = 0xFFFFFFFF;
  unsigned int rewriteTo = 0;
};

// Messages reach the engine's signal only while the main loop runs, and by
// reference: a subscriber may rewrite one before the window handles it.
TEST(Window, ProcedureHandsMessagesToTheRunningEngine) {
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  MessageRecorder recorder;
  // Connected before the window is made, so that creation messages would show up if they were
  // passed on.
  engine.windowMessageSignal.connect(&recorder, &MessageRecorder::onMessage);
  Window window;
  ASSERT_TRUE(window.createWindow());
  const HWND hwnd = window.getHWND();
  EXPECT_TRUE(recorder.messages.empty());  // creation messages came before the loop

  SendMessageW(hwnd, WM_USER + 1, 7, 9);
  EXPECT_TRUE(recorder.messages.empty());

  engine.beginLoop();
  SendMessageW(hwnd, WM_USER + 1, 7, 9);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], WM_USER + 1);
  EXPECT_EQ(recorder.lastWParam, 7u);
  EXPECT_EQ(recorder.lastLParam, 9);

  // WM_CLOSE rewritten into WM_NULL: the window stays.
  recorder.rewriteFrom = WM_CLOSE;
  recorder.rewriteTo = WM_NULL;
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd));

  // Closing for real destroys the window, which ends the loop with 0.
  recorder.rewriteFrom = 0xFFFFFFFF;
  // Leaves exit code 4 behind before the loop begins anew; if it lingered, endLoop() below would
  // return 4 instead of 0.
  engine.quit(4);
  engine.beginLoop();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  // The end of the loop is noticed during a pass, not inside SendMessageW. Ten passes are the
  // limit, so a loop that never ends fails the next check instead of hanging.
  for (int pass = 0; pass < 10 && engine.isRunning(); ++pass) engine.runPass();
  EXPECT_FALSE(engine.isRunning());
  EXPECT_EQ(engine.endLoop(), 0);
  // The engine outlives this test, while the recorder is a local object.
  engine.windowMessageSignal.disconnect(&recorder);
}

}  // namespace
