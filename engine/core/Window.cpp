/*
 * Keeps a wanted and a current copy of title, size and state, and turns the differences into Win32
 * calls. The setters and load store wanted values; createWindow copies title and size into the
 * current ones as it makes the window, and apply later pushes what differs and emits one signal
 * per kind of change. State is not copied by createWindow, so a state set beforehand is reported
 * by the first apply. The window procedure is static and reaches the outside through one
 * process-wide hook pointer rather than through a Window object.
 */
#include "engine/core/Window.h"

#include "engine/core/XMLNode.h"

namespace Trov {

namespace {

constexpr UINT kClassStyle = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
// Used both to create the window and to compute its outer size; the two must agree or the client
// area comes out at the wrong size.
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

// The outer size of a window whose client area is width x height.
RECT outerRect(int width, int height) {
  RECT rect{0, 0, width, height};
  // The rectangle grows outwards around the client area, so left and top turn negative and callers
  // must take differences. With 8-pixel side borders a client width of 800 gives left -8 and right
  // 808, an outer width of 816. FALSE means no menu bar is counted.
  AdjustWindowRect(&rect, kWindowStyle, FALSE);
  return rect;
}

bool sideAccepted(int value) { return value >= 1 && value <= Window::kMaxSide; }

// Not owned: the window procedure just calls through it, so the object must outlive its
// installation.
WindowMessageHook* g_messageHook = nullptr;

}  // namespace

Window::Window() : m_log(std::make_unique<MyLogFile>(L"logs\\window.log", true)) {
  TROV_LOG(*m_log, 0, LOG_TYPE_INFO, L"Trov::Window::Window" << std::endl);
}

Window::~Window() {
  if (m_hwnd != nullptr) {
    // WM_DESTROY is sent during this call, so windowProc and an installed hook still run here, and
    // a quit message is posted.
    DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
  }
  TROV_LOG(*m_log, 0, LOG_TYPE_INFO, L"Trov::Window::~Window" << std::endl);
}

void Window::setInstance(const HINSTANCE& instance) {
  m_instance = instance;
  if (m_instance != nullptr && m_icon == nullptr) m_icon = LoadIconW(m_instance, MAKEINTRESOURCEW(kIconResource));
}

bool Window::createWindow() {
  TROV_LOG(*m_log, 0, LOG_TYPE_INFO, L"Trov::Window::createWindow" << std::endl);
  m_log->beginBlock();

  // m_hwnd keeps its value when the user closes the window, so IsWindow tells a live window from a
  // closed one; after a close a new window is made.
  if (m_hwnd != nullptr && IsWindow(m_hwnd)) {
    // One window per object: a second call keeps the window there is.
    m_log->endBlock();
    TROV_LOG(*m_log, 50, LOG_TYPE_WARNING, L"Trov::Window::createWindow: the window exists already" << std::endl);
    return true;
  }

  m_width = m_wantedWidth;
  m_height = m_wantedHeight;
  m_title = m_wantedTitle;
  if (m_instance != nullptr && m_icon == nullptr) m_icon = LoadIconW(m_instance, MAKEINTRESOURCEW(kIconResource));

  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(WNDCLASSEXW);
  windowClass.style = kClassStyle;
  windowClass.lpfnWndProc = &Window::windowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = module;
  windowClass.hIcon = m_icon;
  windowClass.hCursor = nullptr;
  // Without a class brush the default handling erases nothing, which leaves the client area to
  // whatever draws into it.
  windowClass.hbrBackground = nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kClassName;
  windowClass.hIconSm = m_icon;
  RegisterClassExW(&windowClass);  // a class registered before stays in use

  const RECT outer = outerRect(m_width, m_height);
  m_hwnd = CreateWindowExW(0, kClassName, m_title.c_str(), kWindowStyle, 0, 0, outer.right - outer.left,
                           outer.bottom - outer.top, nullptr, nullptr, module, nullptr);
  if (m_hwnd == nullptr) {
    TROV_LOG(*m_log, 100, LOG_TYPE_ERROR, L"CreateWindow failed" << std::endl);
    m_log->endBlock();
    return false;
  }

  // Emitted after m_hwnd is stored, so listeners can already use getHWND. WM_CREATE, by contrast,
  // reaches windowProc while m_hwnd is still unset.
  createdSignal.emit(m_hwnd);
  m_log->endBlock();
  TROV_LOG(*m_log, 75, LOG_TYPE_INFO, L"Trov::Window::createWindow" << L" succeded!" << std::endl);
  return true;
}

bool Window::show() {
  if (m_hwnd == nullptr || !IsWindow(m_hwnd)) return false;
  ShowWindow(m_hwnd, SW_SHOWDEFAULT);
  UpdateWindow(m_hwnd);
  return true;
}

void Window::setTitle(const std::wstring& title, bool applyNow) {
  m_wantedTitle = title;
  if (applyNow) apply();
}

void Window::setSize(const int& width, const int& height, bool applyNow) {
  m_wantedWidth = width;
  m_wantedHeight = height;
  m_wantedSizeGiven = true;
  if (applyNow) apply();
}

void Window::setState(const bool& state, bool applyNow) {
  m_wantedState = state;
  if (applyNow) apply();
}

void Window::placeWindow() {
  const RECT outer = outerRect(m_width, m_height);
  // Besides resizing, this moves the window back to (0, 0) and shows it if it was hidden.
  SetWindowPos(m_hwnd, HWND_NOTOPMOST, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_SHOWWINDOW | SWP_FRAMECHANGED);
}

bool Window::apply() {
  if (m_hwnd == nullptr) return false;
  bool changed = false;

  if (m_wantedTitle != m_title) {
    // The current value is updated before the signal goes out, so a listener that asks the window
    // gets the new title; size and state follow the same order.
    m_title = m_wantedTitle;
    SetWindowTextW(m_hwnd, m_title.c_str());
    titleSignal.emit(m_hwnd, m_title);
    changed = true;
  }

  if (m_wantedWidth != m_width || m_wantedHeight != m_height) {
    m_width = m_wantedWidth;
    m_height = m_wantedHeight;
    placeWindow();
    sizeSignal.emit(m_hwnd, m_width, m_height);
    changed = true;
  }

  const bool oldState = m_state;
  m_state = m_wantedState;
  if (oldState != m_state) {
    stateSignal.emit(m_hwnd, m_state);
    return true;
  }
  return changed;
}

bool Window::load(XMLNode& node) {
  TROV_LOG(*m_log, 10, LOG_TYPE_INFO, L"Trov::Window::load" << std::endl);
  if (const XMLAttribute* attribute = node.getAttribute(L"SIZE_X")) {
    const int value = attribute->getInt();
    // Each side is judged alone: SIZE_X 0 with SIZE_Y 600 keeps the old width and takes the new
    // height. An absent attribute changes nothing.
    if (sideAccepted(value)) {
      m_wantedWidth = value;
      m_wantedSizeGiven = true;
    } else {
      TROV_LOG(*m_log, 100, LOG_TYPE_WARNING,
               L"Trov::Window::load: SIZE_X " << value << L" refused, width stays " << m_wantedWidth << std::endl);
    }
  }
  if (const XMLAttribute* attribute = node.getAttribute(L"SIZE_Y")) {
    const int value = attribute->getInt();
    if (sideAccepted(value)) {
      m_wantedHeight = value;
      m_wantedSizeGiven = true;
    } else {
      TROV_LOG(*m_log, 100, LOG_TYPE_WARNING,
               L"Trov::Window::load: SIZE_Y " << value << L" refused, height stays " << m_wantedHeight << std::endl);
    }
  }
  return true;
}

bool Window::save(XMLNode& node) {
  TROV_LOG(*m_log, 10, LOG_TYPE_INFO, L"Trov::Window::save" << std::endl);
  // The node takes ownership of the new attributes and deletes them with itself.
  node.addAttribute(new XMLAttribute(L"SIZE_X", m_wantedWidth));
  node.addAttribute(new XMLAttribute(L"SIZE_Y", m_wantedHeight));
  return true;
}

void Window::setMessageHook(WindowMessageHook* hook) { g_messageHook = hook; }

WindowMessageHook* Window::getMessageHook() { return g_messageHook; }

LRESULT CALLBACK Window::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_messageHook != nullptr) g_messageHook->onWindowMessage(hwnd, message, wParam, lParam);

  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      // Marks the client area as painted; otherwise Windows would keep sending WM_PAINT.
      ValidateRect(hwnd, nullptr);
      return 0;
    default:
      // Closing the window also runs through here: the default handling of WM_CLOSE destroys the
      // window, and WM_DESTROY then posts the quit message.
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace Trov
