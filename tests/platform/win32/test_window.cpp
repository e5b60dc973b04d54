// Windows and the message queue on SDL's offscreen video driver.
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/win32/errors.h"
#include "platform/win32/window.h"
#include "tests/platform/win32/test_window_fixture.h"

namespace {

using window_test::behaviour;
using window_test::recorded;
using window_test::recordedAmong;
using window_test::recordedOf;
using window_test::WindowTest;

// Follows one window from creation to destruction without pumping. WM_SIZE and WM_MOVE are sent
// during creation, so a window procedure knows its size and place before the first message is
// taken from the queue.
TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInOrder) {
  int marker = 0;
  HWND h = create(WS_OVERLAPPEDWINDOW, 30, 40, 320, 200, nullptr, &marker);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(behaviour().createParam, &marker);
  SDL_Window* sdl = win32::getSDLWindow(h);
  ASSERT_NE(sdl, nullptr);
  const Uint32 flags = SDL_GetWindowFlags(sdl);
  EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN) << "hidden until ShowWindow";
  EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE) << "WS_THICKFRAME";
  EXPECT_FALSE(IsWindowVisible(h));
  int w = 0, hh = 0;
  SDL_GetWindowSize(sdl, &w, &hh);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(hh, 200);
  const auto sizes = recordedOf(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, SIZE_RESTORED);
  EXPECT_EQ(sizes[0].lParam, MAKELPARAM(320, 200));

  // A class cannot be removed while one of its windows still exists.
  EXPECT_FALSE(UnregisterClassW(window_test::kClassName, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);

  behaviour().quitOnDestroy = false;
  // The id is taken now because the SDL_Window pointer must not be used once the window is
  // destroyed, while an id can still be looked up and then gives null.
  const Uint32 sdlId = SDL_GetWindowID(sdl);
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(win32::getSDLWindow(h), nullptr);
  EXPECT_EQ(SDL_GetWindowFromID(sdlId), nullptr) << "the SDL window is gone too";
  // The filter drops other messages, so this checks the relative order of these six and that each
  // came exactly once.
  EXPECT_EQ(recordedAmong({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_DESTROY, WM_NCDESTROY}),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(DestroyWindow(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// A refusal still brings WM_DESTROY and WM_NCDESTROY, so a procedure can release there what it set
// up in WM_NCCREATE or WM_CREATE.
TEST_F(WindowTest, AProcedureThatRefusesCreationLeavesNoWindow) {
  behaviour().refuseCreate = true;
  behaviour().quitOnDestroy = false;
  EXPECT_EQ(create(), nullptr);
  EXPECT_EQ(recordedAmong({WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  // The handle was never returned to the caller, so it is read from the first recorded message;
  // front() needs a non-empty list.
  ASSERT_FALSE(recorded().empty());
  EXPECT_FALSE(IsWindow(recorded().front().hwnd));
}

// Each failed call is followed at once by GetLastError, because a later call may overwrite the
// error.
TEST_F(WindowTest, ClassAndCreationErrors) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &window_test::recordingProc;
  wc.lpszClassName = L"testwindowclass";  // names ignore letter case
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  // The name is new here, so the null procedure is what makes the registration fail.
  wc.lpszClassName = L"NoProcedure";
  wc.lpfnWndProc = nullptr;
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(
      CreateWindowExW(0, L"NOSUCHCLASS", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  EXPECT_EQ(create(WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
  EXPECT_FALSE(UnregisterClassW(L"NOSUCHCLASS", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

  // A class can go once its windows are gone, and come back.
  wc.lpfnWndProc = &window_test::recordingProc;
  wc.lpszClassName = L"ShortLived";
  const ATOM atom = RegisterClassExW(&wc);
  ASSERT_NE(atom, 0);
  // The atom returned by RegisterClassExW is accepted in place of the class name.
  HWND h = CreateWindowExW(0, MAKEINTATOM(atom), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(win32::getSDLWindow(h)) & SDL_WINDOW_BORDERLESS);
  behaviour().quitOnDestroy = false;
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClassW(L"shortlived", nullptr));
  // Registering again shows that the name was really freed. The class is then removed so that it
  // does not outlive the test.
  EXPECT_NE(RegisterClassExW(&wc), 0);
  EXPECT_TRUE(UnregisterClassW(L"ShortLived", nullptr));
}

// Posts +1, +2, quit and +3, then takes them as +3 (by range), +2 (by the thread filter), +1 and
// finally WM_QUIT. Each step depends on what the earlier ones left in the queue.
TEST_F(WindowTest, QueueOrderFiltersAndQuit) {
  HWND h = create();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(PostMessageW(h, WM_USER + 1, 11, 12));
  EXPECT_TRUE(PostMessageW(nullptr, WM_USER + 2, 21, 22));  // a thread message
  // Asked for before +3 is posted, yet delivered after it: quitting is not an ordinary entry in
  // the posting order.
  PostQuitMessage(5);
  EXPECT_TRUE(PostMessageW(h, WM_USER + 3, 31, 32));

  MSG m{};
  // Not removed: the same message twice.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.wParam, 11u);
  EXPECT_EQ(m.lParam, 12);
  // A range, and the thread's own messages, pick past the first.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 3);
  // The handle value -1 selects messages without a window, so +1, which is older but belongs to h,
  // is passed over.
  ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2);
  EXPECT_EQ(m.hwnd, nullptr);

  // GetMessageW has three results: positive for a message, 0 for WM_QUIT and -1 for an error. A
  // loop that tests only for non-zero would run on after an error.
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, WM_USER + 1);
  // Drops the creation messages, so the count below covers the dispatch alone.
  recorded().clear();
  EXPECT_EQ(DispatchMessageW(&m), 0);
  ASSERT_EQ(recorded().size(), 1u);
  EXPECT_EQ(recorded()[0].message, WM_USER + 1);
  EXPECT_EQ(recorded()[0].lParam, 12);

  // WM_QUIT comes once nothing posted is left, whatever the filters.
  ASSERT_EQ(GetMessageW(&m, h, WM_USER, WM_USER), 0);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 5u);
  // WM_QUIT is delivered once; taking it leaves the queue empty.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));

  // A made-up value that belongs to no window. Posting fails with an error, GetMessageW gives -1
  // and SendMessageW gives 0.
  HWND bogus = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x4242));
  EXPECT_FALSE(PostMessageW(bogus, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(GetMessageW(&m, bogus, 0, 0), -1);
  EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(SendMessageW(bogus, WM_USER, 0, 0), 0);
}

// The post may arrive before GetMessageW starts or while it is waiting; the test passes in both
// cases, so it needs no timing between the threads.
TEST_F(WindowTest, GetMessageWaitsForAPostFromAnotherThread) {
  HWND h = create();
  ASSERT_NE(h, nullptr);
  std::thread poster([h] { PostMessageW(h, WM_USER + 5, 1, 2); });
  MSG m{};
  // EXPECT and not ASSERT, because returning before join() would destroy a joinable std::thread
  // and end the process.
  EXPECT_EQ(GetMessageW(&m, h, WM_USER + 5, WM_USER + 5), 1);
  poster.join();
  EXPECT_EQ(m.message, WM_USER + 5);
  EXPECT_EQ(m.lParam, 2);
}

// WM_CLOSE reaches the default procedure, which destroys the window; WM_DESTROY then leads to
// WM_QUIT, and that ends the loop below.
TEST_F(WindowTest, CloseDestroysAndQuitsThroughTheDefaultProcedure) {
  HWND h = create();
  ASSERT_NE(h, nullptr);
  recorded().clear();
  EXPECT_TRUE(PostMessageW(h, WM_CLOSE, 0, 0));
  EXPECT_TRUE(PostMessageW(h, WM_USER + 7, 0, 0));  // dropped with the window

  MSG m{};
  int result;
  int loops = 0;
  // The limit of 100 stops a queue that keeps producing messages. In that case result is still
  // positive and the check after the loop fails.
  while ((result = GetMessageW(&m, nullptr, 0, 0)) > 0 && ++loops < 100) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(m.wParam, 0u);
  EXPECT_FALSE(IsWindow(h));
  // WM_USER + 7 is in the filter but not in the expected list, which proves that it was never
  // dispatched.
  EXPECT_EQ(recordedAmong({WM_CLOSE, WM_DESTROY, WM_NCDESTROY, WM_USER + 7}),
            (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
}

// The signal is only noted when it arrives; the pump later turns it into WM_CLOSE for top-level
// windows, or into WM_QUIT if there are none. The message-only window exists to show that it is
// neither closed nor counted.
TEST_F(WindowTest, TerminationSignalsCloseTheWindowsOrQuit) {
  win32::installTerminationHandlers();
  HWND h = create();
  HWND messageOnly = create(0, 0, 0, 1, 1, HWND_MESSAGE);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(messageOnly, nullptr);

  ::testing::internal::CaptureStderr();
  // The checks compare with this starting value, so signals delivered earlier in the process do
  // not matter.
  const int delivered = win32::terminationsDelivered();
  // std::raise returns after the handler has run, so the unchanged counter below shows that
  // delivery is left to the pump.
  std::raise(SIGTERM);
  EXPECT_EQ(win32::terminationsDelivered(), delivered) << "counted when the pump delivers it";
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(win32::terminationsDelivered(), delivered + 1);
  EXPECT_EQ(m.message, WM_CLOSE);
  EXPECT_EQ(m.hwnd, h) << "only top-level windows are closed";
  // A second WM_CLOSE here would be one for the message-only window.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  DispatchMessageW(&m);  // DefWindowProcW: DestroyWindow; WM_DESTROY posts WM_QUIT
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);

  // With no window left (a message-only one does not count) WM_QUIT comes at once.
  std::raise(SIGINT);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 0u);
  EXPECT_EQ(win32::terminationsDelivered(), delivered + 2);
  // Read after both signals, so one capture holds both notices. Capturing must end before stderr
  // is of use to later tests.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("SIGTERM received"), std::string::npos) << err;
  EXPECT_NE(err.find("SIGINT received"), std::string::npos) << err;
  // Signal handlers belong to the whole process and would otherwise stay installed for later
  // tests.
  win32::removeTerminationHandlers();
}

// Takes one window through showing, painting, resizing and hiding, and compares the Win32 view
// with SDL's after the changes. The recorded list is cleared between the steps so that each check
// sees its own messages.
TEST_F(WindowTest, ShowPlaceAndHide) {
  HWND h = create();
  ASSERT_NE(h, nullptr);
  SDL_Window* sdl = win32::getSDLWindow(h);
  recorded().clear();

  // ShowWindow returns the earlier visibility and not success, so FALSE is the expected result for
  // a hidden window.
  EXPECT_FALSE(ShowWindow(h, SW_SHOWDEFAULT)) << "was hidden";
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
  // On showing, WM_ACTIVATEAPP comes before WM_ACTIVATE; on hiding, further down, the two are the
  // other way round.
  EXPECT_EQ(recordedAmong({WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
  EXPECT_EQ(recordedOf(WM_ACTIVATE)[0].wParam, WA_ACTIVE);
  EXPECT_EQ(GetForegroundWindow(), h);
  EXPECT_EQ(GetFocus(), h);
  EXPECT_TRUE(GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE);

  // A shown window wants painting once.
  recorded().clear();
  EXPECT_TRUE(UpdateWindow(h));
  // The first call sent WM_PAINT and the area became valid, so this one has nothing to paint and
  // sends nothing.
  EXPECT_TRUE(UpdateWindow(h));
  EXPECT_EQ(recordedOf(WM_PAINT).size(), 1u);

  // The engine's resize: position (0, 0)-like placement, not topmost, shown.
  recorded().clear();
  RECT r{0, 0, 300, 150};
  EXPECT_TRUE(AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE));
  EXPECT_EQ(r.right - r.left, 300) << "no frame on this platform";
  EXPECT_EQ(r.bottom - r.top, 150);
  EXPECT_TRUE(
      SetWindowPos(h, HWND_NOTOPMOST, 10, 20, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW | SWP_FRAMECHANGED));
  // Both messages are sent inside SetWindowPos; nothing has been pumped yet.
  const auto sizes = recordedOf(WM_SIZE);
  const auto moves = recordedOf(WM_MOVE);
  ASSERT_EQ(sizes.size(), 1u);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(sizes[0].lParam, MAKELPARAM(300, 150));
  EXPECT_EQ(moves[0].lParam, MAKELPARAM(10, 20));
  RECT client{}, window{};
  EXPECT_TRUE(GetClientRect(h, &client));
  EXPECT_TRUE(GetWindowRect(h, &window));
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 150);
  EXPECT_EQ(window.left, 10);
  EXPECT_EQ(window.top, 20);
  // Without a frame the window is as wide as its client area: 10 + 300 = 310.
  EXPECT_EQ(window.right, 310);
  int w = 0, hh = 0, x = 0, y = 0;
  SDL_GetWindowSize(sdl, &w, &hh);
  SDL_GetWindowPosition(sdl, &x, &y);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(hh, 150);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  POINT p{5, 6};
  EXPECT_TRUE(ClientToScreen(h, &p));
  // The client origin is at (10, 20), so (5, 6) becomes (15, 26); ScreenToClient subtracts the
  // same offset.
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 26);
  EXPECT_TRUE(ScreenToClient(h, &p));
  EXPECT_EQ(p.x, 5);

  // SDL's own report of that change brings no second WM_SIZE.
  WindowTest::drain();
  // The list was last cleared before SetWindowPos, so the one entry is the message sent by that
  // call.
  EXPECT_EQ(recordedOf(WM_SIZE).size(), 1u);

  recorded().clear();
  EXPECT_TRUE(ShowWindow(h, SW_HIDE)) << "was visible";
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
  EXPECT_EQ(recordedAmong({WM_SHOWWINDOW, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
  // The hidden window was the active one, so foreground and focus are empty rather than still
  // naming it.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_FALSE(ShowWindow(h, SW_HIDE));
}

// WM_PAINT is no stored message: it is reported as long as a part of the window is invalid and
// nothing else is waiting. Only validating ends it, which is why a loop that never validates would
// get it again and again.
TEST_F(WindowTest, PaintComesLastAndStaysUntilValidated) {
  HWND h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsWindowVisible(h));
  // Posted when the visible window already wants painting, yet it is taken first.
  EXPECT_TRUE(PostMessageW(h, WM_USER, 0, 0));
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "removing does not validate";
  EXPECT_EQ(m.message, WM_PAINT);
  // WM_PAINT belongs to a window, so the filter for messages without one does not find it.
  EXPECT_FALSE(PeekMessageW(&m, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), 0, 0, PM_REMOVE));
  // Validating 10 x 10 of the client area leaves the rest invalid, so the paint request stays.
  RECT part{0, 0, 10, 10};
  EXPECT_TRUE(ValidateRect(h, &part));
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "part of the area is still invalid";
  EXPECT_TRUE(ValidateRect(h, nullptr));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(InvalidateRect(h, nullptr, FALSE));
  // PM_NOREMOVE serves as well as PM_REMOVE here, since removal does not retire a paint request.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  recorded().clear();
  DispatchMessageW(&m);  // the default procedure validates
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
}

// Answers one message with a value of its own and passes the others on, so recording and the
// fixture's behaviour go on after the procedure is swapped.
LRESULT CALLBACK replacementProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 50) return 77;
  return window_test::recordingProc(hWnd, message, wParam, lParam);
}

TEST_F(WindowTest, TitleAndWindowData) {
  HWND h = create();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(SetWindowTextW(h, L"Tolvo \u00fc"));
  wchar_t buffer[16];
  // The result counts the characters copied without the terminator: five letters, a space and ü
  // make 7.
  EXPECT_EQ(GetWindowTextW(h, buffer, 16), 7);
  EXPECT_STREQ(buffer, L"Tolvo \u00fc");
  // The size includes the terminator, so a buffer of 4 holds "Tol" and the result is 3.
  EXPECT_EQ(GetWindowTextW(h, buffer, 4), 3);
  EXPECT_STREQ(buffer, L"Tol");
  EXPECT_EQ(GetWindowTextLengthW(h), 7);
  // SDL takes titles as UTF-8, where ü is the two bytes C3 BC.
  EXPECT_STREQ(SDL_GetWindowTitle(win32::getSDLWindow(h)), "Tolvo \xc3\xbc");

  // The setter returns the previous value, which is 0 for a new window.
  EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 1234);
  const LONG_PTR old = SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&replacementProc));
  EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(&window_test::recordingProc));
  EXPECT_EQ(SendMessageW(h, WM_USER + 50, 0, 0), 77);
  // Calls the old procedure directly, past the replacement; WM_GETTEXTLENGTH still sees the same
  // window and its title.
  EXPECT_EQ(CallWindowProcW(reinterpret_cast<WNDPROC>(old), h, WM_GETTEXTLENGTH, 0, 0), 7);
  // 0 can also be a stored value, so the last error is what tells a bad index from an empty slot.
  EXPECT_EQ(GetWindowLongPtrW(h, 12345), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  // WS_OVERLAPPEDWINDOW is several bits, so the masked value is compared with the whole mask; a
  // test for non-zero would accept just one of them.
  EXPECT_EQ(GetWindowLongPtrW(h, GWL_STYLE) & WS_OVERLAPPEDWINDOW, static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
}

// ShowCursor keeps a counter that starts at 0, and the cursor shows while it is at least 0. Two
// hides give -1 and -2, so the first show reaches only -1 and the cursor stays hidden until the
// second. Each hide needs its own show, and the test ends at 0 again.
TEST_F(WindowTest, CursorCounterAndDisplay) {
  HWND h = create();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

  EXPECT_TRUE(SetCursorPos(100, 120));
  POINT p{};
  EXPECT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 120);

  // The screen size is compared with what SDL reports, so the test does not depend on a fixed
  // resolution.
  SDL_DisplayMode mode;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), mode.w);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), mode.h);
  HMONITOR monitor = MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST);
  ASSERT_NE(monitor, nullptr);
  MONITORINFO info{};
  // GetMonitorInfoW uses cbSize to recognise the structure, so it must be set before the call.
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
  EXPECT_EQ(info.rcMonitor.right - info.rcMonitor.left, mode.w);
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
}

// Such a window has no SDL window and cannot become visible, but posting to it and filtering by
// its handle work as usual.
TEST_F(WindowTest, MessageOnlyWindowsNeedNoDisplay) {
  HWND h = create(WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, HWND_MESSAGE);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(win32::getSDLWindow(h), nullptr);
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_TRUE(PostMessageW(h, WM_USER + 9, 1, 2));
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, h, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 9);
}

// Runs in a child process, because the driver is chosen when SDL's video system starts and a
// failed start must not affect the other tests. The child exits with 0 only if creation failed
// with the expected error and the quit code 3 came back through the queue.
TEST(WindowVideo, WithoutAVideoSystemCreationFailsCleanly) {
  // This style runs the test binary anew for the child instead of continuing after a fork, so the
  // child does not inherit a video system that is already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two things must match: the exit code and a text in the child's stderr.
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "nosuchdriver", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = L"NoVideo";
        RegisterClassExW(&wc);
        HWND h =
            CreateWindowExW(0, L"NoVideo", L"", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        const bool failed = h == nullptr && GetLastError() == ERROR_DEVICE_NOT_AVAILABLE;
        // The queue still works without SDL.
        PostQuitMessage(3);
        MSG m;
        std::exit(failed && GetMessageW(&m, nullptr, 0, 0) == 0 && m.wParam == 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "video system did not start");
}

// The dummy driver has windows but no OpenGL. Creation and showing must still succeed, with the
// lack reported on stderr; ShowWindow gives FALSE since the window was hidden before.
TEST(WindowVideo, TheDummyDriverGivesWindowsWithoutOpenGL) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = L"Dummy";
        RegisterClassExW(&wc);
        HWND h =
            CreateWindowExW(0, L"Dummy", L"", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        std::exit(h && win32::getSDLWindow(h) && ShowWindow(h, SW_SHOW) == FALSE && IsWindowVisible(h) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "no OpenGL");
}

}  // namespace
