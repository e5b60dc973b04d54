/*
 * Translates SDL scancodes and keycodes into PC scan codes and Win32 virtual keys, and answers
 * GetAsyncKeyState and GetKeyState from two tables of key state. Constant key lists are expanded
 * once into arrays indexed by SDL scancode, which the lookups read. The pump records SDL key and
 * button events in one table, and noteRetrievedMessage updates the other when a message is taken
 * off the queue. The first therefore follows the input as it arrives, the second what the program
 * has already retrieved. One mutex guards both.
 */
#include "platform/win32/keyboard.h"

#include <array>
#include <mutex>

#include <SDL.h>

#include "platform/win32/windowinternal.h"

namespace {

// The extended flag separates keys that share a scan code: 0x1C is the main Return key without it
// and keypad Enter with it, and both give VK_RETURN.
struct ScanEntry {
  SDL_Scancode sdl;
  BYTE code;
  bool extended;
  int vk;
};

// Keys other than letters, digits and the keypad digits, by position.
constexpr ScanEntry kKeys[] = {
    {SDL_SCANCODE_RETURN, 0x1C, false, VK_RETURN},
    {SDL_SCANCODE_ESCAPE, 0x01, false, VK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, 0x0E, false, VK_BACK},
    {SDL_SCANCODE_TAB, 0x0F, false, VK_TAB},
    {SDL_SCANCODE_SPACE, 0x39, false, VK_SPACE},
    {SDL_SCANCODE_MINUS, 0x0C, false, VK_OEM_MINUS},
    {SDL_SCANCODE_EQUALS, 0x0D, false, VK_OEM_PLUS},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, false, VK_OEM_4},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false, VK_OEM_6},
    {SDL_SCANCODE_BACKSLASH, 0x2B, false, VK_OEM_5},
    {SDL_SCANCODE_NONUSHASH, 0x2B, false, VK_OEM_5},
    {SDL_SCANCODE_SEMICOLON, 0x27, false, VK_OEM_1},
    {SDL_SCANCODE_APOSTROPHE, 0x28, false, VK_OEM_7},
    {SDL_SCANCODE_GRAVE, 0x29, false, VK_OEM_3},
    {SDL_SCANCODE_COMMA, 0x33, false, VK_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, 0x34, false, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, 0x35, false, VK_OEM_2},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false, VK_CAPITAL},
    {SDL_SCANCODE_F1, 0x3B, false, VK_F1},
    {SDL_SCANCODE_F2, 0x3C, false, VK_F2},
    {SDL_SCANCODE_F3, 0x3D, false, VK_F3},
    {SDL_SCANCODE_F4, 0x3E, false, VK_F4},
    {SDL_SCANCODE_F5, 0x3F, false, VK_F5},
    {SDL_SCANCODE_F6, 0x40, false, VK_F6},
    {SDL_SCANCODE_F7, 0x41, false, VK_F7},
    {SDL_SCANCODE_F8, 0x42, false, VK_F8},
    {SDL_SCANCODE_F9, 0x43, false, VK_F9},
    {SDL_SCANCODE_F10, 0x44, false, VK_F10},
    {SDL_SCANCODE_F11, 0x57, false, VK_F11},
    {SDL_SCANCODE_F12, 0x58, false, VK_F12},
    {SDL_SCANCODE_PRINTSCREEN, 0x37, true, VK_SNAPSHOT},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false, VK_SCROLL},
    {SDL_SCANCODE_PAUSE, 0x45, false, VK_PAUSE},
    {SDL_SCANCODE_INSERT, 0x52, true, VK_INSERT},
    {SDL_SCANCODE_HOME, 0x47, true, VK_HOME},
    {SDL_SCANCODE_PAGEUP, 0x49, true, VK_PRIOR},
    {SDL_SCANCODE_DELETE, 0x53, true, VK_DELETE},
    {SDL_SCANCODE_END, 0x4F, true, VK_END},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true, VK_NEXT},
    {SDL_SCANCODE_RIGHT, 0x4D, true, VK_RIGHT},
    {SDL_SCANCODE_LEFT, 0x4B, true, VK_LEFT},
    {SDL_SCANCODE_DOWN, 0x50, true, VK_DOWN},
    {SDL_SCANCODE_UP, 0x48, true, VK_UP},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, true, VK_NUMLOCK},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true, VK_DIVIDE},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false, VK_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false, VK_SUBTRACT},
    {SDL_SCANCODE_KP_PLUS, 0x4E, false, VK_ADD},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true, VK_RETURN},
    {SDL_SCANCODE_KP_COMMA, 0x7E, false, VK_SEPARATOR},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false, VK_OEM_102},
    {SDL_SCANCODE_APPLICATION, 0x5D, true, VK_APPS},
    {SDL_SCANCODE_F13, 0x64, false, VK_F13},
    {SDL_SCANCODE_F14, 0x65, false, VK_F14},
    {SDL_SCANCODE_F15, 0x66, false, VK_F15},
    {SDL_SCANCODE_F16, 0x67, false, VK_F16},
    {SDL_SCANCODE_F17, 0x68, false, VK_F17},
    {SDL_SCANCODE_F18, 0x69, false, VK_F18},
    {SDL_SCANCODE_F19, 0x6A, false, VK_F19},
    {SDL_SCANCODE_F20, 0x6B, false, VK_F20},
    {SDL_SCANCODE_F21, 0x6C, false, VK_F21},
    {SDL_SCANCODE_F22, 0x6D, false, VK_F22},
    {SDL_SCANCODE_F23, 0x6E, false, VK_F23},
    {SDL_SCANCODE_F24, 0x76, false, VK_F24},
    {SDL_SCANCODE_HELP, 0x63, false, VK_HELP},
    {SDL_SCANCODE_MUTE, 0x20, true, VK_VOLUME_MUTE},
    {SDL_SCANCODE_VOLUMEUP, 0x30, true, VK_VOLUME_UP},
    {SDL_SCANCODE_VOLUMEDOWN, 0x2E, true, VK_VOLUME_DOWN},
    {SDL_SCANCODE_LCTRL, 0x1D, false, VK_CONTROL},
    {SDL_SCANCODE_LSHIFT, 0x2A, false, VK_SHIFT},
    {SDL_SCANCODE_LALT, 0x38, false, VK_MENU},
    {SDL_SCANCODE_LGUI, 0x5B, true, VK_LWIN},
    {SDL_SCANCODE_RCTRL, 0x1D, true, VK_CONTROL},
    {SDL_SCANCODE_RSHIFT, 0x36, false, VK_SHIFT},
    {SDL_SCANCODE_RALT, 0x38, true, VK_MENU},
    {SDL_SCANCODE_RGUI, 0x5C, true, VK_RWIN},
    {SDL_SCANCODE_AUDIONEXT, 0x19, true, VK_MEDIA_NEXT_TRACK},
    {SDL_SCANCODE_AUDIOPREV, 0x10, true, VK_MEDIA_PREV_TRACK},
    {SDL_SCANCODE_AUDIOSTOP, 0x24, true, VK_MEDIA_STOP},
    {SDL_SCANCODE_AUDIOPLAY, 0x22, true, VK_MEDIA_PLAY_PAUSE},
    {SDL_SCANCODE_SLEEP, 0x5F, true, VK_SLEEP},
};

// Letters A..Z in SDL order, then 1..9, 0.
constexpr BYTE kLetterCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                   0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Keypad 1..9, 0 and the decimal point: scan code, the key with Num Lock off.
struct KeypadEntry {
  SDL_Scancode sdl;
  BYTE code;
  // One physical key has two virtual keys, so virtualKeyFromSdl chooses by Num Lock: KP_7 gives
  // VK_NUMPAD7 with it on and VK_HOME with it off.
  int numLockVk;
  int navigationVk;
};
constexpr KeypadEntry kKeypad[] = {
    {SDL_SCANCODE_KP_1, 0x4F, VK_NUMPAD1, VK_END},         {SDL_SCANCODE_KP_2, 0x50, VK_NUMPAD2, VK_DOWN},
    {SDL_SCANCODE_KP_3, 0x51, VK_NUMPAD3, VK_NEXT},        {SDL_SCANCODE_KP_4, 0x4B, VK_NUMPAD4, VK_LEFT},
    {SDL_SCANCODE_KP_5, 0x4C, VK_NUMPAD5, VK_CLEAR},       {SDL_SCANCODE_KP_6, 0x4D, VK_NUMPAD6, VK_RIGHT},
    {SDL_SCANCODE_KP_7, 0x47, VK_NUMPAD7, VK_HOME},        {SDL_SCANCODE_KP_8, 0x48, VK_NUMPAD8, VK_UP},
    {SDL_SCANCODE_KP_9, 0x49, VK_NUMPAD9, VK_PRIOR},       {SDL_SCANCODE_KP_0, 0x52, VK_NUMPAD0, VK_INSERT},
    {SDL_SCANCODE_KP_PERIOD, 0x53, VK_DECIMAL, VK_DELETE},
};

struct KeyTables {
  std::array<win32::PcScanCode, SDL_NUM_SCANCODES> scan{};
  std::array<int, SDL_NUM_SCANCODES> vk{};  // by position; 0 for letters and the keypad digits
  KeyTables() {
    for (int i = 0; i < 26; ++i) {
      scan[SDL_SCANCODE_A + i] = {kLetterCodes[i], false};
      // Used when the keycode is not a Latin letter, as on a Cyrillic layout; otherwise
      // virtualKeyFromSdl answers from the keycode first.
      vk[SDL_SCANCODE_A + i] = 'A' + i;
    }
    // The codes of the digit row run upward from 0x02, so key 5 has i = 4 and gets code 0x06.
    for (int i = 0; i < 9; ++i) {
      scan[SDL_SCANCODE_1 + i] = {static_cast<BYTE>(0x02 + i), false};
      vk[SDL_SCANCODE_1 + i] = '1' + i;
    }
    // SDL places 0 after 9, while the virtual key '0' comes before '1', so this key cannot be part
    // of the loop.
    scan[SDL_SCANCODE_0] = {0x0B, false};
    vk[SDL_SCANCODE_0] = '0';
    for (const auto& k : kKeys) {
      scan[k.sdl] = {k.code, k.extended};
      vk[k.sdl] = k.vk;
    }
    for (const auto& k : kKeypad) scan[k.sdl] = {k.code, false};
  }
};

const KeyTables& tables() {
  static const KeyTables t;
  return t;
}

// The left / right variant of a modifier key, 0 for other keys.
int sidedVirtualKey(int sdlScancode) {
  switch (sdlScancode) {
    case SDL_SCANCODE_LSHIFT:
      return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT:
      return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL:
      return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL:
      return VK_RCONTROL;
    case SDL_SCANCODE_LALT:
      return VK_LMENU;
    case SDL_SCANCODE_RALT:
      return VK_RMENU;
    default:
      return 0;
  }
}

// Guards g_async and g_queueKeys. It is not recursive, so a holder must not call a function that
// locks it again.
std::mutex g_keyMutex;

// Which keys are down and which are toggled on.
struct KeyTable {
  std::array<bool, 256> down{};
  std::array<bool, 256> toggled{};
  // Stays set after the release, so GetAsyncKeyState still notices a key that went down and up
  // between two calls.
  std::array<bool, 256> pressedSinceAsked{};

  void set(int vk, bool isDown) {
    if (vk <= 0 || vk >= 255) return;
    // Only the change from up to down flips the toggle; auto-repeat sends more presses while the
    // key is held, and they must not flip it again.
    if (isDown && !down[vk]) {
      toggled[vk] = !toggled[vk];
      pressedSinceAsked[vk] = true;
    }
    down[vk] = isDown;
  }
  // A modifier key by side; the generic code follows its two sides.
  void setSided(int sided, int generic, bool isDown) {
    set(sided, isDown);
    // Worked out after the side is stored. With both Shift keys held, releasing the left one
    // leaves VK_RSHIFT down, so VK_SHIFT stays down until the right one is released too.
    bool any = false;
    switch (generic) {
      case VK_SHIFT:
        any = down[VK_LSHIFT] || down[VK_RSHIFT];
        break;
      case VK_CONTROL:
        any = down[VK_LCONTROL] || down[VK_RCONTROL];
        break;
      default:
        any = down[VK_LMENU] || down[VK_RMENU];
        break;
    }
    set(generic, any);
  }
};

KeyTable g_async;      // as the pump took the events from SDL
KeyTable g_queueKeys;  // as the program took the messages from the queue

bool validKey(int vk) { return vk > 0 && vk < 255; }

// Whether SDL's own state has the key or button down.
bool sdlHasDown(int vk) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  switch (vk) {
    case VK_LBUTTON:
      return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
    case VK_RBUTTON:
      return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0;
    case VK_MBUTTON:
      return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MMASK) != 0;
    case VK_XBUTTON1:
      return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_X1MASK) != 0;
    case VK_XBUTTON2:
      return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_X2MASK) != 0;
    default:
      break;
  }
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  if (!state) return false;
  const int mods = SDL_GetModState();
  // Several scancodes can give the same virtual key, as Return and keypad Enter do, so there is no
  // single slot to look up. Each key that is down is translated forward, as its events are, and
  // compared in generic and sided form.
  for (int sc = 0; sc < count && sc < SDL_NUM_SCANCODES; ++sc) {
    if (!state[sc]) continue;
    const int generic = win32::virtualKeyFromSdl(sc, SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc)), mods);
    if (generic == vk || sidedVirtualKey(sc) == vk) return true;
  }
  return false;
}

}  // namespace

namespace win32 {

PcScanCode pcScanCodeFromSdl(int sdlScancode) {
  if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return {};
  return tables().scan[static_cast<std::size_t>(sdlScancode)];
}

// Letters go by the layout and other keys by position: on a French keyboard the key in the Q
// position has keycode 'a' and gives 'A'. The keypad list must be searched before the table, which
// holds 0 for those keys. Returns 0 for an unknown key.
int virtualKeyFromSdl(int sdlScancode, int sdlKeycode, int sdlModifiers) {
  if (sdlKeycode >= 'a' && sdlKeycode <= 'z') return sdlKeycode - 'a' + 'A';
  for (const auto& k : kKeypad)
    if (k.sdl == sdlScancode) return (sdlModifiers & KMOD_NUM) ? k.numLockVk : k.navigationVk;
  if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
  return tables().vk[static_cast<std::size_t>(sdlScancode)];
}

namespace internal {

void noteKeyEvent(const SDL_KeyboardEvent& event) {
  const bool down = event.type == SDL_KEYDOWN;
  const int vk = virtualKeyFromSdl(event.keysym.scancode, event.keysym.sym, event.keysym.mod);
  const int sided = sidedVirtualKey(event.keysym.scancode);
  std::lock_guard<std::mutex> lock(g_keyMutex);
  if (sided) {
    g_async.setSided(sided, vk, down);
  } else {
    g_async.set(vk, down);
  }
  // These lines must follow the update above, which flips the toggle when a lock key is pressed.
  // SDL's modifier bits have the last word, so a missed press of a lock key is corrected by the
  // next key event.
  g_async.toggled[VK_CAPITAL] = (event.keysym.mod & KMOD_CAPS) != 0;
  g_async.toggled[VK_NUMLOCK] = (event.keysym.mod & KMOD_NUM) != 0;
  g_async.toggled[VK_SCROLL] = (event.keysym.mod & KMOD_SCROLL) != 0;
}

void noteMouseButton(int virtualKey, bool down) {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  g_async.set(virtualKey, down);
}

void noteRetrievedMessage(const MSG& message) {
  const int vk = static_cast<int>(message.wParam & 0xFF);
  // Bits 16 to 23 hold the scan code and bit 24 the extended flag, as translateKey packs them:
  // 0x01380001 gives scan 0x38 with extended set, the right Alt key.
  const DWORD bits = static_cast<DWORD>(message.lParam);
  const bool extended = (bits >> 24) & 1;
  const BYTE scan = static_cast<BYTE>((bits >> 16) & 0xFF);
  std::lock_guard<std::mutex> lock(g_keyMutex);
  switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
      switch (vk) {
        case VK_SHIFT:
          // Neither Shift key is extended, so the scan code decides: 0x36 is the right one, and
          // any other value counts as left.
          g_queueKeys.setSided(scan == 0x36 ? VK_RSHIFT : VK_LSHIFT, VK_SHIFT, down);
          break;
        case VK_CONTROL:
          // Both Ctrl keys have code 0x1D, so only the extended flag marks the right one; Alt
          // works likewise with 0x38.
          g_queueKeys.setSided(extended ? VK_RCONTROL : VK_LCONTROL, VK_CONTROL, down);
          break;
        case VK_MENU:
          g_queueKeys.setSided(extended ? VK_RMENU : VK_LMENU, VK_MENU, down);
          break;
        default:
          g_queueKeys.set(vk, down);
          break;
      }
      break;
    }
    case WM_LBUTTONDOWN:
    // A double-click message takes the place of a button-down message, so it has to count as a
    // press.
    case WM_LBUTTONDBLCLK:
      g_queueKeys.set(VK_LBUTTON, true);
      break;
    case WM_LBUTTONUP:
      g_queueKeys.set(VK_LBUTTON, false);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      g_queueKeys.set(VK_RBUTTON, true);
      break;
    case WM_RBUTTONUP:
      g_queueKeys.set(VK_RBUTTON, false);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      g_queueKeys.set(VK_MBUTTON, true);
      break;
    case WM_MBUTTONUP:
      g_queueKeys.set(VK_MBUTTON, false);
      break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_XBUTTONUP: {
      const bool down = message.message != WM_XBUTTONUP;
      g_queueKeys.set(HIWORD(message.wParam) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, down);
      break;
    }
    default:
      break;
  }
}

// Clears only what is held down. Toggles and presses not yet asked about stay, so Caps Lock keeps
// its state.
void releaseAllKeys() {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  g_async.down.fill(false);
  g_queueKeys.down.fill(false);
}

}  // namespace internal
}  // namespace win32

// The high bit means down now, the low bit pressed since the last call for this key. A key just
// pressed and still held gives 0x8001, which is -32767 as a SHORT, and the next call gives 0x8000.
// All callers share the one low bit.
SHORT GetAsyncKeyState(int vKey) {
  if (!validKey(vKey)) return 0;
  bool down, pressed;
  {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    down = g_async.down[vKey];
    pressed = g_async.pressedSinceAsked[vKey];
    g_async.pressedSinceAsked[vKey] = false;
  }
  // The table knows only events the pump has taken, so a key it shows as up is also looked up in
  // SDL's own state.
  if (!down) down = sdlHasDown(vKey);
  return static_cast<SHORT>((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

// A key already released on the keyboard still reads as down here until its key-up message has
// been removed from the queue. Unlike GetAsyncKeyState, asking changes nothing.
SHORT GetKeyState(int nVirtKey) {
  if (!validKey(nVirtKey)) return 0;
  std::lock_guard<std::mutex> lock(g_keyMutex);
  const bool lockKey = nVirtKey == VK_CAPITAL || nVirtKey == VK_NUMLOCK || nVirtKey == VK_SCROLL;
  // The lock keys take their toggle from g_async, where it is copied from SDL. The queue table
  // only counts presses and cannot know that a lock was on from the start.
  const bool toggled = lockKey ? g_async.toggled[nVirtKey] : g_queueKeys.toggled[nVirtKey];
  return static_cast<SHORT>((g_queueKeys.down[nVirtKey] ? 0x8000 : 0) | (toggled ? 1 : 0));
}
