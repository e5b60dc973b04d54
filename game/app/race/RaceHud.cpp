#include "game/app/race/RaceHud.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/TextManager.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIProgressBar.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/objects/RennwagenData.h"

namespace {

// The previous lap's time blinks this long after the line.
constexpr double kHudLapTimeShown = 5.0;

// The label that shows a window's text: the label itself, a button's or a bar's label.
Trov::GUILabel* hudLabelOf(Trov::GUIWindow* window) {
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label;
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel();
  if (auto* bar = dynamic_cast<Trov::GUIProgressBar*>(window)) return bar->getLabel();
  return nullptr;
}

}  // namespace

RaceHud::RaceHud(const EngineLinks& links) : m_gui(*links.gui), m_texts(*links.texts) {}

// The windows may be gone by now (the GUI is released before the game's
// parts): the connections end on both sides without asking them.
RaceHud::~RaceHud() = default;

void RaceHud::findWindows() {
  forgetWindows();
  // The windows are looked up by name once; the names are made once.
  static const std::wstring kBoostBar = GameIds::kHudBoostBar, kSpeedBar = GameIds::kHudSpeedBar,
                            kLap = GameIds::kHudLapLabel, kPlace = GameIds::kHudPlaceLabel,
                            kGear = GameIds::kHudGearLabel, kTime = GameIds::kHudTimeLabel;
  Trov::GUIWindow* boostBar = m_gui.findWindow(kBoostBar);
  Trov::GUIWindow* speedBar = m_gui.findWindow(kSpeedBar);
  Trov::GUIWindow* lap = m_gui.findWindow(kLap);
  Trov::GUIWindow* place = m_gui.findWindow(kPlace);
  Trov::GUIWindow* gear = m_gui.findWindow(kGear);
  Trov::GUIWindow* time = m_gui.findWindow(kTime);
  m_windows.boostBar = dynamic_cast<Trov::GUIProgressBar*>(boostBar);
  m_windows.speedBar = dynamic_cast<Trov::GUIProgressBar*>(speedBar);
  m_windows.lap = hudLabelOf(lap);
  m_windows.place = hudLabelOf(place);
  m_windows.gear = hudLabelOf(gear);
  m_windows.time = hudLabelOf(time);
  m_windows.windows = {boostBar, speedBar, lap, place, gear, time};
  for (Trov::GUIWindow* window : m_windows.windows) {
    if (window == nullptr) continue;
    window->deletedSignal.connect(this, &RaceHud::onWindowDeleted);
    window->renamedSignal.connect(this, &RaceHud::onWindowRenamed);
  }
  m_windows.found = true;
}

void RaceHud::forgetWindows() {
  for (Trov::GUIWindow* window : m_windows.windows) {
    if (window == nullptr) continue;
    window->deletedSignal.disconnect(this);
    window->renamedSignal.disconnect(this);
  }
  m_windows = HudWindows();
}

void RaceHud::onWindowDeleted(Trov::NamedObject*) { forgetWindows(); }

void RaceHud::onWindowRenamed(Trov::NamedObject*, const std::wstring&, const std::wstring&) { forgetWindows(); }

void RaceHud::show(const Shown& shown, bool loading) {
  // While a level loads its windows come and go: they are looked up anew
  // once it runs.
  if (loading && m_windows.found) forgetWindows();
  if (!m_windows.found) findWindows();
  const float boost = shown.boost;
  if (Trov::GUIProgressBar* bar = m_windows.boostBar) {
    bar->setMaxValue(shown.boostMax);
    bar->setValue(boost);
    if (const Trov::Text* text = m_texts.getTextObject(m_boostText)) {
      m_windows.boostText.show(bar->getLabel(), *text, {boost},
                               [&] { return Trov::formatText(text->getText(), 1, static_cast<double>(boost)); });
    }
  }
  const double shownSpeed = std::fabs(shown.speed) * 0.5;
  if (Trov::GUIProgressBar* bar = m_windows.speedBar) {
    bar->setValue(static_cast<float>(shownSpeed));
    if (const Trov::Text* text = m_texts.getTextObject(m_speedText)) {
      m_windows.speedText.show(bar->getLabel(), *text, {shownSpeed},
                               [&] { return Trov::formatText(text->getText(), 1, shownSpeed); });
    }
  }
  const Trov::RennwagenData* race = shown.race;
  if (race == nullptr) return;
  const int laps = shown.laps;
  if (m_windows.lap != nullptr) {
    // The highest lap reached: a pass back over the line or a lap count
    // taken from the host does not take the label back; past the last lap
    // it stays on the last.
    int lap = std::max(race->lap, race->maxLap) + 1;
    if (laps > 0) lap = std::min(lap, laps);
    if (const Trov::Text* text = m_texts.getTextObject(laps <= 0 ? m_openLapText : m_lapText)) {
      m_windows.lapText.show(m_windows.lap, *text, {static_cast<double>(lap), static_cast<double>(laps)},
                             [&] { return Trov::formatText(text->getText(), 2, lap, laps); });
    }
  }
  if (m_windows.place != nullptr) {
    const int cars = shown.cars;
    if (const Trov::Text* text = m_texts.getTextObject(m_placeText)) {
      m_windows.placeText.show(m_windows.place, *text, {static_cast<double>(race->rank), static_cast<double>(cars)},
                               [&] { return Trov::formatText(text->getText(), 2, race->rank + 1, cars); });
    }
  }
  if (m_windows.gear != nullptr) {
    const int gear = shown.gear;
    if (const Trov::Text* text = m_texts.getTextObject(m_gearText)) {
      m_windows.gearText.show(m_windows.gear, *text, {static_cast<double>(gear)}, [&] {
        const std::wstring gearShown = gear < 0 ? L"R" : gear == 0 ? L"N" : std::to_wstring(gear);
        return Trov::formatText(text->getText(), 1, gearShown.c_str());
      });
    }
  }
  if (m_windows.time != nullptr) {
    if (const Trov::Text* text = m_texts.getTextObject(m_timeText)) {
      // Minutes, seconds and hundredths of the time shown; none while the
      // time blinks off.
      bool blank = false;
      double seconds = 0.0;
      if (race->lapTime < kHudLapTimeShown && !race->lapTimes.empty()) {
        // The lap just completed blinks for a while.
        blank = !(std::fmod(race->lapTime, 0.2) < 0.1);
        seconds = race->lapTimes.back();
      } else {
        seconds = race->finished ? race->raceTime : race->lapTime;
      }
      const int whole = static_cast<int>(seconds);
      const int hundredths = static_cast<int>((seconds - whole) * 100.0);
      m_windows.timeText.show(
          m_windows.time, *text,
          {blank ? 1.0 : 0.0, blank ? 0.0 : static_cast<double>(whole), blank ? 0.0 : static_cast<double>(hundredths)},
          [&] {
            if (blank) return std::wstring();
            return Trov::formatText(text->getText(), 3, whole / 60, whole % 60, hundredths);
          });
    }
  }
}
