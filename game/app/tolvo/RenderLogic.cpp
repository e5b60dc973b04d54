/*
 * Turns a snapshot of the game's state into a list of texts to draw over a frame, then draws that
 * list. planOverlay only decides: it picks the texts by the state's flags, formats them through
 * the small text helpers and appends them in drawing order. drawTexts later resolves the font and
 * style names and issues the draw calls, so planning needs no device or font system. The two
 * remaining functions settle whether the mouse pointer shows and hide the in-race display when the
 * HUD is off.
 */
#include "game/app/tolvo/RenderLogic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/TextManager.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/FontStyle.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "game/app/base/GameIds.h"

namespace raceoverlay {

namespace {

// The placeholders must match the thirteen arguments of statisticsText in number, order and type;
// a change here needs the same change there.
constexpr const wchar_t* kStatisticsFormat =
    L"Render %.1ffps  %.1fms\nUpdate %.1ffps %.1fms\nKamera Pos: %.1f %.1f %.1f\nKamera LookAt: %.1f %.1f "
    L"%.1f\nKamera FOV: %.1f\n\nZeit: %s\nl\u00e4uft seit: %.1f sek";
constexpr const wchar_t* kCarStatisticsFormat =
    L"DistToStreet: %.1f\nLastOnStreetPos: %.1f\nMaxStreetPos: %.1f\nPosOnStreetNow: %.1f\nRunde: %.1d\nRundePos: "
    L"%.1d";

// Milliseconds per frame at a rate; 0 while there is no rate yet.
double frameMilliseconds(double fps) { return fps > 0.0 && std::isfinite(fps) ? 1000.0 / fps : 0.0; }

OverlayText text(const wchar_t* font, const wchar_t* style, std::wstring content, const RECT& rect, unsigned format) {
  OverlayText t;
  t.font = font;
  t.style = style;
  t.text = std::move(content);
  t.rect = rect;
  t.format = format;
  return t;
}

}  // namespace

std::wstring countdownText(double countdown) {
  // The negated comparison also catches NaN, which fails every comparison; infinity passes it and
  // needs the second test.
  if (!(countdown > 0.0) || !std::isfinite(countdown)) return std::wstring();
  return Trov::formatText(L"%d", 1, wholeSecondsLeft(countdown));
}

int wholeSecondsLeft(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  // The second that is running: 3 from 3 down to just above 2, so a count
  // of exactly three seconds starts at "3".
  const double whole = std::ceil(seconds);
  // Clamped before the cast, because converting a double outside int's range is undefined
  // behaviour.
  return static_cast<int>(std::clamp(whole, -1.0e9, 1.0e9));
}

std::wstring statisticsText(const FrameStatistics& f) {
  return Trov::formatText(kStatisticsFormat, 13, f.renderFps, frameMilliseconds(f.renderFps), f.updateFps,
                          frameMilliseconds(f.updateFps), f.eye.x, f.eye.y, f.eye.z, f.lookAt.x, f.lookAt.y, f.lookAt.z,
                          f.fov, f.timeOfDay, f.gameTime);
}

std::wstring carStatisticsText(const CarStatistics& c) {
  return Trov::formatText(kCarStatisticsFormat, 6, c.distanceToStreet, c.lastOnStreet, c.maxOnStreet, c.onStreetNow,
                          c.lap, c.lapPosition);
}

float noticeFade(double timer, double duration) {
  // Without a usable duration there is nothing to divide by, so the notice shows fully in its "On"
  // style.
  if (!(duration > 0.0) || !std::isfinite(duration) || !std::isfinite(timer)) return 1.0f;
  // A timer of 0.5 with a duration of 2 gives 0.25; a timer of 3 is held at 1.
  return static_cast<float>(std::clamp(timer / duration, 0.0, 1.0));
}

bool drawsMousePointer(bool ingameMenuActive, bool multiplayer, bool debug) {
  return !ingameMenuActive || multiplayer || debug;
}

OverlayPlan planOverlay(const OverlayState& s, const TextLookup& lookup) {
  // Calling an empty std::function would throw, so a missing lookup yields empty texts instead.
  auto language = [&lookup](const wchar_t* key) { return lookup ? lookup(key) : std::wstring(); };
  OverlayPlan plan;
  // Negative sizes become 0, so no rectangle built from them is inverted.
  const LONG w = std::max<LONG>(0, s.screenWidth), h = std::max<LONG>(0, s.screenHeight);
  const RECT screen{0, 0, w, h};

  if (s.drawStats && s.hudVisible && s.hasCamera) {
    plan.texts.push_back(
        text(GameIds::kStatsFont, GameIds::kStatsStyle, statisticsText(s.frame), screen, kStatsFormat));
    if (s.hasCarStatistics)
      plan.texts.push_back(
          text(GameIds::kStatsFont, GameIds::kStatsStyle, carStatisticsText(s.car), screen, kCarStatsFormat));
  }

  if (!s.paused) {
    // This branch excludes the countdown and finish texts below; statistics and the notice lie
    // outside it and still appear.
    if (s.loading && s.multiplayer && s.loadStatus <= 4) {
      // The LAN wait replaces the frame and the race texts.
      plan.clearForWait = true;
      std::wstring wait;
      if (s.host) {
        wait = language(GameIds::kTextWaitClients);
        for (const std::wstring& name : s.waitingClients) wait += L"\n" + name;
      } else {
        wait = language(GameIds::kTextWaitServer);
      }
      plan.texts.push_back(text(GameIds::kWaitFont, GameIds::kWaitStyle, std::move(wait), screen, kCentredFormat));
    } else {
      if (s.menuLevel && s.multiplayer && !s.host && !s.loading && s.gameState == menuflow::GameState::RaceStart &&
          s.clientWaitMenuActive) {
        plan.texts.push_back(
            text(GameIds::kWaitFont, GameIds::kWaitStyle, language(GameIds::kTextWaitServer), screen, kCentredFormat));
      }
      if (!s.menuLevel) {
        std::wstring count = countdownText(s.countdown);
        if (!count.empty())
          plan.texts.push_back(text(GameIds::kStartCountdownFont, GameIds::kStartCountdownStyle, std::move(count),
                                    screen, kCentredFormat));
      }
      // A round without a time limit carries -1 here and so shows no finish text.
      if (s.roundRunning && s.finishedCars >= 1 && s.finishTimeLeft > 0.0) {
        const int seconds = wholeSecondsLeft(s.finishTimeLeft);
        // The finish index counts from 0, so index 0 is shown as place 1. The language text
        // receives the place first and the seconds second; the hurry text gets the seconds alone.
        std::wstring finish = s.playerFinishPosition < 0 ? Trov::formatText(language(GameIds::kTextHurry), 1, seconds)
                                                         : Trov::formatText(language(GameIds::kTextFinished), 2,
                                                                            s.playerFinishPosition + 1, seconds);
        // The text sits on the bottom edge of this rectangle: at a height of 768 that is 307.
        const RECT top{0, 0, w, static_cast<LONG>(std::lround(kFinishBottom * static_cast<float>(h)))};
        plan.texts.push_back(
            text(GameIds::kFinishCountdownFont, GameIds::kFinishCountdownStyle, std::move(finish), top, kFinishFormat));
      }
    }
  }

  // Tested outside the pause check, so a notice stays visible while the game clock is paused.
  if (s.noticeTimer > 0.0) {
    // The top is fixed in pixels and only the height scales: at 768 the band runs from 100 to 177.
    const RECT band{0, kNoticeTop, w,
                    kNoticeTop + static_cast<LONG>(std::lround(kNoticeHeight * static_cast<float>(h)))};
    OverlayText notice = text(GameIds::kNoticeFont, GameIds::kNoticeStyleOff, s.notice, band, kNoticeFormat);
    notice.fadeStyle = GameIds::kNoticeStyleOn;
    notice.fade = noticeFade(s.noticeTimer, s.noticeDuration);
    plan.texts.push_back(std::move(notice));
  }
  return plan;
}

bool hideIngameMenuWithoutHud(bool hudVisible, Trov::GUIMenuManager& menus) {
  if (hudVisible) return false;
  Trov::GUIMenu* active = menus.getActiveMenu();
  if (active == nullptr || active->getName() != GameIds::kIngameMenu) return false;
  active->hide(1.0, false);
  return true;
}

int drawTexts(const std::vector<OverlayText>& texts, Trov::D3DXFontInterface& fonts) {
  int drawn = 0;
  for (const OverlayText& t : texts) {
    Trov::Font* font = fonts.getFont(t.font);
    if (font == nullptr) continue;
    const Trov::FontStyle* from = fonts.getFontStyle(t.style);
    // An empty fade style means no blend; the text then draws in its plain style.
    const Trov::FontStyle* to = t.fadeStyle.empty() ? nullptr : fonts.getFontStyle(t.fadeStyle);
    Trov::FontStyle style;
    if (from != nullptr && to != nullptr) {
      Trov::FontStyle::blend(style, *from, *to, t.fade);
    } else if (from != nullptr || to != nullptr) {
      style = from != nullptr ? *from : *to;
    } else {
      continue;
    }
    // The list is const, so the draw call works on a copy of the rectangle and the plan stays
    // unchanged.
    RECT rect = t.rect;
    fonts.drawText(font, t.text, rect, t.format, style);
    ++drawn;
  }
  return drawn;
}

}  // namespace raceoverlay
