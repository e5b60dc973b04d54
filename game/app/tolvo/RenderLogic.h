// What the game draws over a frame besides its GUI, worked out apart from
// the game class: the race texts of one frame (debug statistics, the LAN
// wait, the start and the finish countdown, the on-screen notice), each with
// its font, style, rectangle and DrawText format, in drawing order; whether
// the frame is wiped for the LAN wait; whether the mouse pointer shows; and
// drawing the planned texts with a font system.
//
// The caller fills an OverlayState from the game's members and hands in a
// lookup of the current language's texts; planOverlay decides, drawTexts
// draws. Formats from the language files are outside input: they go through
// the engine's typed formatter, which never reads past its arguments.
//
// Plain values; any thread may plan, drawing runs on the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/app/base/GameState.h"
#include "game/app/base/LevelLoader.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/win32.h"

namespace Trov {
class D3DXFontInterface;
class GUIMenuManager;
}  // namespace Trov

namespace raceoverlay {

// The colour the LAN wait wipes the frame to: opaque grey.
constexpr unsigned kWaitClearColour = 0xFF808080u;
// DrawText formats of the texts.
constexpr unsigned kStatsFormat = 8;      // left, bottom
constexpr unsigned kCarStatsFormat = 10;  // right, bottom
constexpr unsigned kCentredFormat = 5;    // centred both ways
constexpr unsigned kFinishFormat = 9;     // centred, bottom
constexpr unsigned kNoticeFormat = 261;   // centred both ways, not clipped
constexpr float kFinishBottom = 0.4f;     // of the screen's height
constexpr LONG kNoticeTop = 100;          // pixels below the top
constexpr float kNoticeHeight = 0.1f;     // of the screen's height

// One text to draw: font and style by name; with a fade style the style is
// blended from style towards fadeStyle by fade (0 = style, 1 = fadeStyle).
struct OverlayText {
  std::wstring font;
  std::wstring style;
  std::wstring fadeStyle;
  float fade = 0.0f;
  std::wstring text;
  RECT rect{0, 0, 0, 0};
  unsigned format = 0;
};

// The numbers of the statistics text.
struct FrameStatistics {
  double renderFps = 0.0;
  double updateFps = 0.0;
  D3DXVECTOR3 eye{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 lookAt{0.0f, 0.0f, 0.0f};
  double fov = 0.0;
  std::wstring timeOfDay;
  double gameTime = 0.0;
};

// The player's car on its street, for the second statistics text.
struct CarStatistics {
  float distanceToStreet = 0.0f;
  float lastOnStreet = 0.0f;
  float maxOnStreet = 0.0f;
  float onStreetNow = 0.0f;
  int lap = 0;
  int lapPosition = 0;
};

// Everything the texts of a frame depend on.
struct OverlayState {
  LONG screenWidth = 0;
  LONG screenHeight = 0;
  // The game clock is paused: no wait, countdown or finish text.
  bool paused = false;

  // Statistics: drawn with the setting on, the HUD shown and a camera.
  bool drawStats = false;
  bool hudVisible = true;
  bool hasCamera = false;
  FrameStatistics frame;
  bool hasCarStatistics = false;
  CarStatistics car;

  // The level loader and the LAN game.
  bool loading = false;
  int loadStatus = LOAD_RUNNING;
  bool multiplayer = false;
  bool host = false;
  // Host: the names of the clients the wait screen lists (LanLogic.h, waitingClients).
  std::vector<std::wstring> waitingClients;
  bool menuLevel = false;
  menuflow::GameState gameState = menuflow::GameState::MainMenu;
  // The active menu is the client's wait for the race start.
  bool clientWaitMenuActive = false;

  // The start countdown in seconds (nothing at 0 or below).
  double countdown = 0.0;

  // The finish countdown: the active race mode's round runs, the cars in
  // its finish list, the time left of the round (-1 without a limit) and the
  // player's index in the finish list (-1: not there).
  bool roundRunning = false;
  int finishedCars = 0;
  double finishTimeLeft = -1.0;
  int playerFinishPosition = -1;

  // The on-screen notice, shown while its timer runs.
  std::wstring notice;
  double noticeTimer = 0.0;
  double noticeDuration = 2.0;
};

// One frame's overlay: wipe the frame for the LAN wait first, then the
// texts in order.
struct OverlayPlan {
  bool clearForWait = false;
  std::vector<OverlayText> texts;
};

// The current language's text of a key (empty when it has none).
using TextLookup = std::function<std::wstring(const wchar_t* key)>;

OverlayPlan planOverlay(const OverlayState& state, const TextLookup& texts);

// "3", "2", "1" while the countdown runs (the running second, see
// wholeSecondsLeft); empty at 0, below it or for a value that is no number.
std::wstring countdownText(double countdown);
// The second that is running of a time left, as the countdowns show it:
// the time rounded up (2.5 and 3.0 give 3, 0.2 gives 1).
int wholeSecondsLeft(double seconds);
// The two statistics texts.
std::wstring statisticsText(const FrameStatistics& frame);
std::wstring carStatisticsText(const CarStatistics& car);
// The notice's blend from "Off" towards "On": timer / duration within 0..1;
// 1 when the duration is not above 0.
float noticeFade(double timer, double duration);
// The pointer is hidden while the in-race display is the active menu,
// except in a LAN game or with the engine's debug switch.
bool drawsMousePointer(bool ingameMenuActive, bool multiplayer, bool debug);

// With the HUD switched off, the in-race display ("INGAME_MENU"), when it
// is the active menu, hides (speed 1) without giving up its wanted-active
// flag, so the race still takes the player's input. True when it was hidden.
bool hideIngameMenuWithoutHud(bool hudVisible, Trov::GUIMenuManager& menus);

// Draws the texts with the font system, in order. A text whose font the
// system lacks, or none of whose styles it has, is left out; a fade with
// one of its two styles draws in that one. Returns the number of texts
// drawn. Call inside a scene and sprite batch.
int drawTexts(const std::vector<OverlayText>& texts, Trov::D3DXFontInterface& fonts);

}  // namespace raceoverlay
