// GUISlider: edits a float value between a minimum and a maximum (GUI file
// TYPE "SLIDER").
//
// A knob (SLIDER_INNEN) moves inside an outer track (SLIDER_AUSSEN) along x
// (HORIZONTAL, the default) or y. Dragging the knob sets the value from its
// place; two optional arrow buttons (BUTTON_LEFT, BUTTON_RIGHT, shown with
// SHOW_BUTTONS) step it by VALUE_CHANGE. The value is held to the range and
// rounded to a multiple of GRANULARITAET when that is above 0 (a rounded
// value beyond the range steps back into it); every change emits
// valueChanged and puts the knob at its place. A label (LABEL, or one made
// with SHOW_LABEL) sits on the track or, with SHOW_LABEL_ON_SLIDER_INNEN, on
// the knob. With the slider's own LAYOUTMANAGER "DEFAULT" the arrows dock
// at the ends and the track fills the rest. An empty range (minimum equal to
// maximum) keeps the knob at the start.
//   <WINDOW NAME="SoundSlider" TYPE="SLIDER">
//     <WINDOW_PARAMS> ... <OPTIONS LAYOUTMANAGER="DEFAULT"/> </WINDOW_PARAMS>
//     <SLIDER_PARAMS SHOW_BUTTONS="1" HORIZONTAL="1" SHOW_LABEL="1" VALUE_RANGE="0 100" VALUE="50"
//                    VALUE_CHANGE="10" GRANULARITAET="1">
//       <BUTTON_LEFT ...window.../> <BUTTON_RIGHT .../> <SLIDER_INNEN .../> <SLIDER_AUSSEN .../>
//     </SLIDER_PARAMS>
//   </WINDOW>
// Defaults: range 0 .. 10, value 5, step 3, no rounding. A knob or track
// that no node gives is made by name ("_INNEN", "_AUSSEN").
//
// Ownership: the slider holds one reference on each of its sub-windows
// besides the one of the list they sit in; addChild refuses and
// removeAllChildren does nothing. Copies have fresh signals and work like
// their source. Bad input: a number that is not finite is reported and left
// out. Main thread only.
#pragma once

#include <string>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIWindow.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class GUISlider : public GUIWindow {
 public:
  explicit GUISlider(const XMLNode& node);
  GUISlider(const GUISlider& other);
  ~GUISlider() override;

  sigslot::signal2<GUISlider&, const float&> valueChanged;

  GUIWindow* clone() const override;
  // The id goes to the arrows, the label, the track and the knob.
  void setUserId(const std::wstring& id) override;
  // The base update, then the arrows and the track back at the start of the
  // child list when an arrow was brought to the front.
  void update(double dt) override;
  // Its update does more than count the time: it never sleeps.
  bool restsWhenSettled() const override { return false; }
  bool addChild(GUIWindow* child, bool alreadyRetained = false, bool append = true) override;
  void removeAllChildren() override;
  void applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) override;

  float getValue() const { return m_value; }
  void setValue(float value);
  void setValueRange(float minimum, float maximum);
  float getMinimum() const { return m_minimum; }
  float getMaximum() const { return m_maximum; }
  float getStep() const { return m_step; }
  bool isHorizontal() const { return m_horizontal; }
  // Puts the knob at the value's place on the track.
  void placeKnob();

  GUILabel* getLabel() const { return m_label; }
  GUIButton* getLeftArrow() const { return m_left; }
  GUIButton* getRightArrow() const { return m_right; }
  GUIWindow* getKnob() const { return m_knob; }
  GUIWindow* getTrack() const { return m_track; }

 private:
  void onKnobMoved(GUIWindow& window);
  void onArrowClicked(GUIWindow& window);
  void onTrackRectChanged(GUIWindow& window);
  // Knob into the track, the label onto the knob or the track, the shown
  // arrows and then the track into the slider (construction steps).
  void attachParts();
  void connectArrow(GUIButton* arrow);
  void connectKnob();
  void connectTrack();

  GUIButton* m_left = nullptr;   // held
  GUIButton* m_right = nullptr;  // held
  GUIWindow* m_track = nullptr;  // held
  GUIWindow* m_knob = nullptr;   // held
  GUILabel* m_label = nullptr;   // held, may be null
  bool m_showButtons = false;
  bool m_showLabel = false;
  bool m_labelOnKnob = false;
  float m_minimum = 0.0f;
  float m_maximum = 10.0f;
  float m_value = 5.0f;
  float m_step = 3.0f;
  GUIPositionParams m_knobRest;
  bool m_horizontal = true;
  float m_granularity = -1.0f;
};

}  // namespace Trov
