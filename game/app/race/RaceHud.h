// RaceHud: the race display's bars and texts (the boost and speed bars with
// their texts, the lap, place, gear and time), a part of the game (Tolvo).
//
// One object exists from the game's construction to its teardown. The tick
// hands it what the player's car shows (show) on every tick of a race. It
// looks the display's windows up by name once (GameIds.h) and keeps them
// until one of them goes or is renamed (the slots of their deleted and
// renamed signals), while a level loads (its windows come and go) and when
// a level starts (forgetWindows); the next show looks them up anew. Each
// text is formatted and set again only when what it shows changed
// (HudText.h).
//
// It needs nothing of the game: it takes the GUI it finds the windows in and
// the texts it formats with from the links at construction. Main thread
// only.
#pragma once

#include <string>

#include "engine/core/TextManager.h"
#include "game/app/base/EngineLinks.h"
#include "game/app/base/GameIds.h"
#include "game/app/race/HudText.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class GUISystem;
class NamedObject;
class RennwagenData;
}  // namespace Trov

class RaceHud : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // What the display shows on a tick.
  struct Shown {
    // The boost left and the most there is (the boost bar and its text).
    float boost = 0.0f;
    float boostMax = 0.0f;
    // The car's speed (m/s, either way): the speed bar and its text show
    // half its size.
    float speed = 0.0f;
    // The car's race (lap, place, times); null: the bars alone.
    const Trov::RennwagenData* race = nullptr;
    // The race's laps (0 or less: no end) and the cars in it.
    int laps = 0;
    int cars = 1;
    // The gear: below 0 reverse, 0 neutral.
    int gear = 0;
  };

  // The links' GUI and texts (neither null; they outlive the part).
  explicit RaceHud(const EngineLinks& links);
  ~RaceHud() override;
  RaceHud(const RaceHud&) = delete;
  RaceHud& operator=(const RaceHud&) = delete;

  // One tick of a race: the windows found (let go of while a level loads)
  // show what is given.
  void show(const Shown& shown, bool loading);
  // Lets go of the windows (a level starts); the next show finds them.
  void forgetWindows();
  bool windowsFound() const { return m_windows.found; }

  // The slots of the found windows' deleted and renamed signals.
  void onWindowDeleted(Trov::NamedObject* window);
  void onWindowRenamed(Trov::NamedObject* window, const std::wstring& name, const std::wstring& oldName);

 private:
  void findWindows();

  Trov::GUISystem& m_gui;
  Trov::TextManager& m_texts;
  // Looked up once a level runs; each text remembers what it showed.
  HudWindows m_windows;
  // The display's language texts, found once (again after the tables changed).
  Trov::TextRef m_boostText{GameIds::kTextBoost};
  Trov::TextRef m_speedText{GameIds::kTextSpeed};
  Trov::TextRef m_lapText{GameIds::kTextLap};
  Trov::TextRef m_openLapText{GameIds::kTextLapUnlimited};
  Trov::TextRef m_placeText{GameIds::kTextPlace};
  Trov::TextRef m_gearText{GameIds::kTextGear};
  Trov::TextRef m_timeText{GameIds::kTextTime};
};
