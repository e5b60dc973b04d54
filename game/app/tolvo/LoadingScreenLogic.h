// The loading screens' own logic, apart from the game class: which screen
// and bar a load shows, the text key of each loading stage, how a scene's
// load progress maps onto the bar, and drawing a screen straight onto the
// device while a load blocks the main loop.
//
// The window "LoadingScreens" holds both screens: "L_SplashScreen" with its
// bar "LS_SplashProgress" for the first load (while the program starts) and
// "L_LoadingScreen" with "LS_LoadProgress" for every later load. Both
// screens stay invisible in the GUI's own frames; presentLoadingScreen
// shows one for the one frame it draws.
//
// Plain functions on the caller's objects; nothing is retained or released
// here. Main thread only (the GUI and the device are).
#pragma once

#include <cstdint>
#include <string>

namespace Trov {
class GUIProgressBar;
class GUISystem;
class GUIWindow;
class TextManager;
}  // namespace Trov

namespace loadingscreen {

// The screen drawn and its progress bar, by the splash flag.
const wchar_t* screenName(bool splash);
const wchar_t* barName(bool splash);

// The key of the stage's text in the loading texts; null for the particle
// stage (11) and for any number outside 0..15: the label then shows nothing.
const wchar_t* stageTextKey(int stage);
// The stage's text from the table (empty without a key, a table or the
// text).
std::wstring stageText(int stage, Trov::TextManager* texts);

// The bar's fraction for a scene's load progress p: offset + factor x p,
// with p held to 0..1 (a progress that is no number counts as 0) and the
// result held to 0..1.
float barFraction(float offset, float factor, float progress);

// What the bar shows when a fraction is asked for while it shows `shown`:
// the larger of the two (the bar never runs back during a load), held to
// 0..1; a fraction that is no number changes nothing.
float grownFraction(float shown, float fraction);

// A load reports every file and every stage, a hundred times for a level,
// and a drawn screen costs tens of milliseconds on a software driver: the
// reports redraw the screen at most this often, in milliseconds. The bar
// and the text follow every report; the next drawn frame shows them.
constexpr std::uint32_t kReportRedrawInterval = 100;
// Whether a report at `now` (a millisecond clock that may wrap) redraws
// the screen: when nothing was drawn before (`drawnBefore` false) or the
// last frame (drawn at `drawnAt`) is at least the interval old.
bool reportRedraws(std::uint32_t now, std::uint32_t drawnAt, bool drawnBefore);

// Both screens' bars empty, their labels without text (a new level start).
void resetBars(Trov::GUIWindow* screens);

// The screen's progress bar below the loading-screens window (depth first),
// or null when the window is null or the bar is missing or no progress bar.
Trov::GUIProgressBar* findBar(Trov::GUIWindow* screens, bool splash);

// Draws the screen of the splash flag alone and presents it: the screen is
// made visible, the whole back buffer cleared to opaque grey (with the depth
// buffer when the device has one), the screen and its children drawn inside
// a scene and an alpha-blended sprite batch over the full screen, the frame
// presented, and the screen made invisible again. Uses the GUI system's
// device object and sprite. False (nothing drawn) without the window, the
// screen or a device; a failed present is not reported.
bool present(Trov::GUIWindow* screens, bool splash, Trov::GUISystem& gui);

}  // namespace loadingscreen
