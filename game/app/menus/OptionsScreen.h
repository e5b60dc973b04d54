// OptionsScreen: the options screen, a part of the game (Tolvo).
//
// One object exists as long as the game does: the game makes it in its
// constructor before the menu level loads and lets go of it in its
// destructor. It owns what the settings screens show and choose: the check
// boxes and sliders of the options screen (set from the settings and
// connected anew whenever a level's GUI has been connected), the display
// modes with the one applied and the one chosen (full screen included), the
// day-time boxes of the track choice with the time of day they chose, and
// the direction arrow of a race (an object of the level it holds a
// reference to). The slots of the boxes and sliders are its own; each one
// changes the setting it names (MyGlobals), a slider also its label.
//
// It draws nothing itself: it finds its windows in the GUI, its texts in
// the text table and the arrow objects in the level through the engine
// objects handed in at construction. What it needs of the game (the
// settings object, the player's car, the notice) it asks of its
// OptionsHost. The rules it follows are OptionsLogic.h's.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/app/base/ButtonTable.h"
#include "game/app/base/EngineLinks.h"
#include "game/app/base/ListenerOrder.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class BaseObjekt;
class Camera;
class CarObjekt;
class D3DInitParams;
class D3DInterface;
class GUICheckboxButton;
class GUIMenu;
class GUISlider;
class GUIWindow;
}  // namespace Trov

class MyGlobals;

// What the options screen asks of the game that holds it.
class OptionsHost {
 public:
  virtual ~OptionsHost() = default;
  // This player's car in the race (null without one).
  virtual Trov::CarObjekt* playerCar() const = 0;
  // The frame's notice, for its usual time.
  virtual void showNotice(const std::wstring& text) = 0;
};

class OptionsScreen : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Takes the game's side of it (owned from now on) and the device's
  // display modes, and stands on the one in use.
  // Works with the links' device and its start parameters (no device: no
  // display mode to choose), settings (null: the controls change nothing),
  // texts, GUI, objects and scene graph (the arrow).
  OptionsScreen(std::unique_ptr<OptionsHost> game, const EngineLinks& links);
  OptionsScreen(std::unique_ptr<OptionsHost> game, const EngineLinks&& links) = delete;
  // Lets go of an arrow still held.
  ~OptionsScreen() override;
  OptionsScreen(const OptionsScreen&) = delete;
  OptionsScreen& operator=(const OptionsScreen&) = delete;

  // ---- The screen ------------------------------------------------------------
  // The controls set from the settings and connected (once however often
  // it is called); the qualities the renderer uses become the stored ones.
  // Called whenever a level's GUI has been connected.
  void setupControls();
  // "O_OKButton" (its one row): applies the chosen display mode and full
  // screen; a change the device refuses is logged and shown, and the mode
  // before stays. The game registers it into its router.
  const ButtonRouter& buttons() const { return m_buttons; }
  // A menu became the active one (the part hears the menu changes itself,
  // in its row of the links' MenuChangeOrder): entering the options screen,
  // the resolution slider shows the applied mode again.
  void onMenuShown(Trov::GUIMenu* menu);

  // ---- Levels ------------------------------------------------------------------
  // A level's configuration arrived: the resolution label, the renderer's
  // capabilities, all settings and the volumes.
  void applyLevelSettings();
  // A level has loaded (race: not the menu level): the arrow of a race, the
  // detailed trees.
  void applyLoadedLevelSettings(bool race);

  // ---- The direction arrow -------------------------------------------------------
  // The arrow object of the mode (1 or 2, others held to them) above the
  // player's car; the mode is stored either way.
  void setupArrow(int mode);
  // The arrow hangs in front of the camera, pointing at the car's next
  // waypoint (nothing without an arrow).
  void pointArrow(const Trov::Camera& camera, const Trov::CarObjekt& car);
  // Lets go of the arrow: it is an object of the level, released while its
  // physics scene is still there.
  void releaseArrow();

  // ---- What the screen chose -------------------------------------------------------
  // The day-time boxes' choice: 0 none, 1..4 night, morning, noon, evening.
  int timeOfDay() const { return m_timeOfDay; }
  unsigned appliedMode() const { return m_appliedMode; }
  unsigned chosenMode() const { return m_chosenMode; }
  bool chosenFullscreen() const { return m_chosenFullscreen; }

 private:
  // The OK button's click.
  void applyDisplayMode();
  void setupBoxes();
  void setupDayTimeBoxes();
  void setupSliders();
  // The check boxes' slots.
  void onFullscreenChanged(Trov::GUICheckboxButton& box);
  void onHighresTreesChanged(Trov::GUICheckboxButton& box);
  void onDeferredChanged(Trov::GUICheckboxButton& box);
  void onBlurLightsChanged(Trov::GUICheckboxButton& box);
  void onHdrChanged(Trov::GUICheckboxButton& box);
  void onMotionBlurChanged(Trov::GUICheckboxButton& box);
  void onArrowOption1(Trov::GUICheckboxButton& box);
  void onArrowOption2(Trov::GUICheckboxButton& box);
  void onDayTimeChanged(Trov::GUICheckboxButton& box);
  // The sliders' slots.
  void onResolutionChanged(Trov::GUISlider& slider, const float& value);
  void onShadowQualityChanged(Trov::GUISlider& slider, const float& value);
  void onWaterQualityChanged(Trov::GUISlider& slider, const float& value);
  void onTextureQualityChanged(Trov::GUISlider& slider, const float& value);
  void onPostEffectsChanged(Trov::GUISlider& slider, const float& value);
  void onViewDistanceChanged(Trov::GUISlider& slider, const float& value);
  void onSoundVolumeChanged(Trov::GUISlider& slider, const float& value);
  void onMusicVolumeChanged(Trov::GUISlider& slider, const float& value);
  // The language's name of a quality level ("QA_..."); empty without it.
  std::wstring qualityName(int level) const;
  // The display-mode label shows the chosen mode on two lines.
  void updateResolutionLabel();
  // The check box of that id, when the GUI has one.
  Trov::GUICheckboxButton* findBox(const wchar_t* id) const;
  // The slider's label takes the text (nothing without a label).
  static void setSliderText(Trov::GUISlider& slider, const std::wstring& text);

  std::unique_ptr<OptionsHost> m_game;
  const EngineLinks& m_links;
  ButtonRouter m_buttons;
  ListenerRegistration m_menuChanges;
  // The device's display modes, taken once; the one applied (in use) and
  // the one chosen on the screen, each with full screen.
  std::vector<D3DDISPLAYMODE> m_displayModes;
  unsigned m_appliedMode = 0;
  unsigned m_chosenMode = 0;
  bool m_appliedFullscreen = false;
  bool m_chosenFullscreen = false;
  // The day-time boxes of the track choice in their order (null for a
  // missing one); the position is the choice's value.
  std::vector<Trov::GUICheckboxButton*> m_dayTimeBoxes;
  int m_timeOfDay = 0;
  // The arrow object shown, with a reference held (null none).
  Trov::BaseObjekt* m_arrow = nullptr;
};
