// SDL events as window messages: the packing of wParam / lParam, text input,
// translation, the key state, close requests and the pump's extension points.
#include <cstring>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/win32/window.h"
#include "tests/platform/win32/test_window_fixture.h"

namespace {

using window_test::recorded;
using window_test::recordedOf;

// Widens the unsigned bits without extending the sign: with a 64-bit LPARAM, 0xC01E0001 keeps its
// upper half zero. It also makes the conversion explicit inside the braces of the case table.
LPARAM lparamOf(DWORD bits) { return static_cast<LPARAM>(bits); }

// Takes and dispatches messages until WM_QUIT; false when none came.
bool runUntilQuit() {
  MSG m{};
  // PeekMessageW does not wait, so a missing WM_QUIT ends in false and not in a hang; the limit
  // covers a queue that never runs dry.
  for (int i = 0; i < 100 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (m.message == WM_QUIT) return true;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return false;
}

// Gives each test one window with a client size of 320 x 200 at (30, 40) and builders for SDL
// events aimed at it. The position matters: wheel messages carry screen coordinates, and the
// expected values are worked out from it.
class WindowEvents : public window_test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    hwnd_ = create(WS_OVERLAPPEDWINDOW, 30, 40, 320, 200);
    ASSERT_NE(hwnd_, nullptr);
    id_ = SDL_GetWindowID(win32::getSDLWindow(hwnd_));
    // Takes what creation left in the queue before clearing the list, so a test starts with
    // neither old messages nor old records.
    drain();
    recorded().clear();
  }

  // The modifiers are given by the caller, since a hand-made event has no real keyboard behind it.
  // For Alt+X the event must say KMOD_LALT itself.
  SDL_Event key(Uint32 type, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) const {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = id_;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
  }
  // The state follows from the type, and clicks = 2 on a button-down makes it a double click.
  SDL_Event button(Uint32 type, Uint8 which, int x, int y, Uint8 clicks = 1) const {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = id_;
    e.button.button = which;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  // Here state is a mask of the buttons held during the move, unlike the pressed or released state
  // of a button event.
  SDL_Event motion(int x, int y, Uint32 state) const {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id_;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = state;
    return e;
  }
  // The mouse position is relative to the window, as in the other mouse events.
  SDL_Event wheel(int y, Uint32 direction, int mouseX, int mouseY) const {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id_;
    e.wheel.y = y;
    e.wheel.direction = direction;
    e.wheel.mouseX = mouseX;
    e.wheel.mouseY = mouseY;
    return e;
  }
  SDL_Event window(SDL_WindowEventID what, int data1 = 0, int data2 = 0) const {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id_;
    e.window.event = what;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
  }

  // Pushes the event, then takes and dispatches everything.
  void deliver(SDL_Event e) {
    // Clearing first means that the records afterwards come from this delivery alone.
    recorded().clear();
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    drain();
  }

  HWND hwnd_ = nullptr;
  Uint32 id_ = 0;
};

// The cases run in order on the same window and build on each other: "A repeat" follows "A down",
// and maximize and restore report the 640 x 360 set by the resize case. Moving a case can change
// what later ones should expect.
TEST_F(WindowEvents, SdlEventsBecomeMessagesWithWindowsPacking) {
  struct Case {
    const char* what;
    SDL_Event event;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  // Bits 30 and 31 together: the key was down before, and it is now going up.
  const DWORD keyUp = 0xC0000000u;
  // Examples for the table: A has scan code 1E, so down is 0x001E0001 with a repeat count of 1,
  // and held it gains bit 30, 0x401E0001. Alt+X is 2D with bit 29, 0x202D0001. A wheel event at
  // (7, 8) becomes (30 + 7, 40 + 8) = (37, 48), and a flipped wheel of 2 turns into -2 * 120 =
  // -240. The scan code follows the key's place and the virtual key its meaning, so German Z has
  // Y's code 15 but 'Z'.
  const Case cases[] = {
      // Mouse (the window is at (30, 40)).
      {"left down", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20), WM_LBUTTONDOWN, MK_LBUTTON,
       MAKELPARAM(10, 20)},
      {"left up", button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 21), WM_LBUTTONUP, 0, MAKELPARAM(11, 21)},
      {"double click", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 11, 21, 2), WM_LBUTTONDBLCLK, MK_LBUTTON,
       MAKELPARAM(11, 21)},
      {"left up again", button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 21), WM_LBUTTONUP, 0, MAKELPARAM(11, 21)},
      {"x button", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X2, 1, 2), WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON2, XBUTTON2),
       MAKELPARAM(1, 2)},
      {"x button up", button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2, 1, 2), WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2),
       MAKELPARAM(1, 2)},
      {"move with right held, above the window", motion(5, -3, SDL_BUTTON_RMASK), WM_MOUSEMOVE, MK_RBUTTON,
       MAKELPARAM(5, -3)},
      {"move", motion(7, 8, 0), WM_MOUSEMOVE, 0, MAKELPARAM(7, 8)},
      {"wheel toward the user", wheel(-1, SDL_MOUSEWHEEL_NORMAL, 7, 8), WM_MOUSEWHEEL,
       MAKEWPARAM(0, static_cast<WORD>(-120)), MAKELPARAM(37, 48)},
      {"flipped wheel", wheel(2, SDL_MOUSEWHEEL_FLIPPED, 0, 0), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)),
       MAKELPARAM(30, 40)},
      // Keys: scan code in bits 16-23, extended 24, Alt 29, previous state 30, up 31.
      {"A down", key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a), WM_KEYDOWN, 'A', 0x001E0001},
      {"A repeat", key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, 1), WM_KEYDOWN, 'A', 0x401E0001},
      {"A up", key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a), WM_KEYUP, 'A', lparamOf(keyUp | 0x001E0001)},
      {"German Z on the Y key", key(SDL_KEYDOWN, SDL_SCANCODE_Y, SDLK_z), WM_KEYDOWN, 'Z', 0x00150001},
      {"Escape", key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), WM_KEYDOWN, VK_ESCAPE, 0x00010001},
      {"right Ctrl", key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL), WM_KEYDOWN, VK_CONTROL, 0x011D0001},
      {"right Ctrl up", key(SDL_KEYUP, SDL_SCANCODE_RCTRL, SDLK_RCTRL), WM_KEYUP, VK_CONTROL,
       lparamOf(keyUp | 0x011D0001)},
      {"arrow up", key(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UP), WM_KEYDOWN, VK_UP, 0x01480001},
      {"keypad 1, Num Lock on", key(SDL_KEYDOWN, SDL_SCANCODE_KP_1, SDLK_KP_1, KMOD_NUM), WM_KEYDOWN, VK_NUMPAD1,
       0x004F0001},
      {"keypad 1, Num Lock off", key(SDL_KEYDOWN, SDL_SCANCODE_KP_1, SDLK_KP_1), WM_KEYDOWN, VK_END, 0x004F0001},
      {"Alt+X", key(SDL_KEYDOWN, SDL_SCANCODE_X, SDLK_x, KMOD_LALT), WM_SYSKEYDOWN, 'X', 0x202D0001},
      {"Alt itself", key(SDL_KEYDOWN, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), WM_SYSKEYDOWN, VK_MENU, 0x20380001},
      {"Alt up", key(SDL_KEYUP, SDL_SCANCODE_LALT, SDLK_LALT), WM_SYSKEYUP, VK_MENU, lparamOf(keyUp | 0x00380001)},
      {"F10", key(SDL_KEYDOWN, SDL_SCANCODE_F10, SDLK_F10), WM_SYSKEYDOWN, VK_F10, 0x00440001},
      // Window changes (sent, not posted).
      {"resize", window(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 360), WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 360)},
      {"maximize", window(SDL_WINDOWEVENT_MAXIMIZED), WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(640, 360)},
      {"minimize", window(SDL_WINDOWEVENT_MINIMIZED), WM_SIZE, SIZE_MINIMIZED, 0},
      {"restore", window(SDL_WINDOWEVENT_RESTORED), WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 360)},
      {"move", window(SDL_WINDOWEVENT_MOVED, 50, 60), WM_MOVE, 0, MAKELPARAM(50, 60)},
      {"focus", window(SDL_WINDOWEVENT_FOCUS_GAINED), WM_ACTIVATE, WA_ACTIVE, 0},
      {"focus lost", window(SDL_WINDOWEVENT_FOCUS_LOST), WM_ACTIVATE, WA_INACTIVE, 0},
  };
  for (const auto& c : cases) {
    deliver(c.event);
    const auto got = recordedOf(c.message);
    // An event may bring other messages too, as focus does, so just the expected kind is counted.
    // ASSERT keeps got[0] from being read when there is none.
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].hwnd, hwnd_) << c.what;
    EXPECT_EQ(got[0].wParam, c.wParam) << c.what;
    EXPECT_EQ(got[0].lParam, c.lParam) << c.what << std::hex << " got 0x" << got[0].lParam;
  }
  RECT client{};
  GetClientRect(hwnd_, &client);
  // The client size is still that of the resize case: minimizing, restoring and moving have not
  // changed it.
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 360);
  // The same size again is no change.
  deliver(window(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 360));
  EXPECT_TRUE(recordedOf(WM_SIZE).empty());
}

TEST_F(WindowEvents, TextInputBecomesUtf16Characters) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = id_;
  // Two bytes for é, four for U+1F600 and the terminator; they fit in SDL's fixed text buffer.
  std::strcpy(e.text.text, "\xc3\xa9\xf0\x9f\x98\x80");  // é, U+1F600
  deliver(e);
  const auto chars = recordedOf(WM_CHAR);
  // é gives one WM_CHAR, but U+1F600 needs two, the high surrogate D83D before the low one DE00. A
  // receiver has to join the pair itself.
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[0].wParam, 0xE9u);
  EXPECT_EQ(chars[1].wParam, 0xD83Du);
  EXPECT_EQ(chars[2].wParam, 0xDE00u);
}

// Printable characters arrive through SDL's text input, so TranslateMessage must not add them as
// well, or each letter would be typed twice. It supplies the control characters that text input
// does not bring.
TEST_F(WindowEvents, TranslateMessageAddsControlCharactersOnly) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    int translated;  // which key-down (from 1) is translated
    std::vector<WPARAM> chars;
  };
  const Case cases[] = {
      {"Return", {key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN)}, 1, {L'\r'}},
      {"Backspace", {key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, 1, {8}},
      {"Tab", {key(SDL_KEYDOWN, SDL_SCANCODE_TAB, SDLK_TAB)}, 1, {L'\t'}},
      {"Escape", {key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, 1, {0x1B}},
      // Ctrl is already up again when the pump has run, but not yet when C's
      // key-down is taken: the character follows the message's state.
      {"Ctrl+C",
       {key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL),
        key(SDL_KEYDOWN, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), key(SDL_KEYUP, SDL_SCANCODE_LCTRL, SDLK_LCTRL)},
       2,
       {3}},
      {"a letter comes from text input", {key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a)}, 1, {}},
  };
  for (const auto& c : cases) {
    // A copy per event, because SDL_PushEvent takes a pointer to non-const and the cases are
    // const.
    for (SDL_Event e : c.events) SDL_PushEvent(&e);
    // Pumping first turns all pushed events into queued messages, so the WM_USER posted next lies
    // behind them and marks the end of the case.
    win32::pumpMessages();
    PostMessageW(hwnd_, WM_USER, 0, 0);  // queued after the keys
    MSG m{};
    std::vector<WPARAM> chars;
    int keyDowns = 0;
    for (int i = 0; i < 20 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_USER; ++i) {
      // For Ctrl+C the first key-down is Ctrl itself and the second is C, which is why that case
      // translates number 2. The character is 3, C's place in the alphabet.
      if (m.message == WM_KEYDOWN && ++keyDowns == c.translated) {
        EXPECT_TRUE(TranslateMessage(&m)) << c.what;
        // Looks at the next message without taking it. WM_CHAR must come ahead of what was already
        // queued, such as the release of Ctrl; without a character the next message is the marker.
        MSG next{};
        PeekMessageW(&next, nullptr, 0, 0, PM_NOREMOVE);
        EXPECT_EQ(next.message, c.chars.empty() ? WM_USER : WM_CHAR) << c.what << ": the character comes next";
      }
      if (m.message == WM_CHAR) chars.push_back(m.wParam);
    }
    // Also fails if the loop ran out of messages or turns before it reached the marker.
    EXPECT_EQ(m.message, WM_USER) << c.what;
    EXPECT_EQ(chars, c.chars) << c.what;
  }
  MSG notAKey{};
  notAKey.message = WM_USER;
  EXPECT_FALSE(TranslateMessage(&notAKey));
}

// In these results 0x8000 means that the key is down now, and 1 that it was pressed since the last
// call for it.
TEST_F(WindowEvents, KeyStateFollowsTheEvents) {
  deliver(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  deliver(window(SDL_WINDOWEVENT_FOCUS_LOST));
  EXPECT_FALSE(GetAsyncKeyState(VK_ESCAPE) & 0x8000) << "losing the keyboard releases the keys";
  // Reading clears the pressed-since bit, so the 1 expected below can come only from the new
  // press.
  GetAsyncKeyState(VK_ESCAPE);
  deliver(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  // The SHORT result is negative when the key is down, and widening it to int would set the upper
  // bits; the mask removes them before the comparison.
  EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0xFFFF, 0x8001) << "down, and pressed since the last call";
  EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0xFFFF, 0x8000);
  // GetAsyncKeyState follows the pump, GetKeyState the messages taken.
  SDL_Event shift = key(SDL_KEYDOWN, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT);
  SDL_PushEvent(&shift);
  win32::pumpMessages();
  EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
  // The pump has seen Shift go down, but its message is still in the queue. The drain below takes
  // it, and only then does GetKeyState change.
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
  drain();
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
  // Right Shift sets the general Shift code and its own, but not the left one.
  EXPECT_TRUE(GetKeyState(VK_RSHIFT) & 0x8000);
  EXPECT_FALSE(GetKeyState(VK_LSHIFT) & 0x8000);
  deliver(key(SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_RSHIFT));
  deliver(key(SDL_KEYUP, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT));
  // Exactly 0, not just released: the read after the press already used up the pressed-since bit,
  // and a release does not set it.
  EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
  deliver(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1));
  EXPECT_TRUE(GetAsyncKeyState(VK_RBUTTON) & 0x8000);
  deliver(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 1));
  EXPECT_FALSE(GetAsyncKeyState(VK_RBUTTON) & 0x8000);
  // 0 and 300 are no valid key codes; the result is 0, as for a key that is up.
  EXPECT_EQ(GetAsyncKeyState(0), 0);
  EXPECT_EQ(GetAsyncKeyState(300), 0);
}

// Three ways to end: SDL's close request, Alt+F4 and SDL_QUIT. Each one must reach WM_QUIT, which
// runUntilQuit takes, so the next part starts without a leftover quit.
TEST_F(WindowEvents, CloseRequestsAndAltF4CloseTheWindow) {
  SDL_Event close = window(SDL_WINDOWEVENT_CLOSE);
  SDL_PushEvent(&close);
  EXPECT_TRUE(runUntilQuit());
  EXPECT_EQ(window_test::recordedAmong({WM_CLOSE, WM_DESTROY}), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(IsWindow(hwnd_)) << "the default procedure destroyed it";

  HWND second = create();
  ASSERT_NE(second, nullptr);
  SDL_Event altF4 = key(SDL_KEYDOWN, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT);
  // key() fills in the id of the fixture's window, which is already destroyed; without this line
  // the event would not go to the second window.
  altF4.key.windowID = SDL_GetWindowID(win32::getSDLWindow(second));
  recorded().clear();
  SDL_PushEvent(&altF4);
  EXPECT_TRUE(runUntilQuit());
  // Alt+F4 takes the longer way: the key message leads to WM_SYSCOMMAND, that to WM_CLOSE, and
  // from there it continues as for a close request.
  EXPECT_EQ(window_test::recordedAmong({WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
            (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(IsWindow(second));

  // SDL_QUIT with no window left: WM_QUIT at once.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_TRUE(runUntilQuit());
}

TEST_F(WindowEvents, HooksAndObserversRunInThePump) {
  int hookRuns = 0;
  std::vector<Uint32> seen;
  // The hook posts on its first run only, otherwise each pump would add another message. It and
  // the observer hold references to locals of this test, so both must be removed before the test
  // ends.
  const int hook = win32::addMessagePumpHook([&] {
    if (++hookRuns == 1) PostMessageW(hwnd_, WM_USER + 1, 0x33, 0x0001);  // as a socket event would come
  });
  const int observer = win32::addSdlEventObserver([&](const SDL_Event& e) { seen.push_back(e.type); });
  SDL_Event e = key(SDL_KEYDOWN, SDL_SCANCODE_B, SDLK_b);
  SDL_PushEvent(&e);
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  // The key event was pushed before the hook ran, yet the hook's message is first: hooks run
  // before SDL's events are turned into messages.
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_EQ(m.wParam, 0x33u);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  // One run for each of the two PeekMessageW calls, even though the second found its message
  // already queued.
  EXPECT_EQ(hookRuns, 2);
  ASSERT_FALSE(seen.empty());
  // Only the last entry is checked, since SDL may have reported other events before the key.
  EXPECT_EQ(seen.back(), static_cast<Uint32>(SDL_KEYDOWN));

  win32::removeMessagePumpHook(hook);
  win32::removeSdlEventObserver(observer);
  const std::size_t seenBefore = seen.size();
  // The same event again, and the drain pumps it: unchanged counts show that both removals took
  // effect.
  SDL_PushEvent(&e);
  drain();
  EXPECT_EQ(hookRuns, 2);
  EXPECT_EQ(seen.size(), seenBefore);
}

}  // namespace
