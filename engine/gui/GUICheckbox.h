// Check boxes: GUICheckboxButton (GUI file TYPE "CHECKBOX_BUTTON"), a toggle
// whose look cross-fades between unchecked and checked, and GUICheckbox
// (TYPE "CHECKBOX"), such a button and a label side by side.
//
// A left press on a check-box button flips its state (ONE_WAY_CLICK 0), only
// clears it (negative) or only sets it (positive) and emits checkedChanged
// when the state changed; the release is a click as for any window. The
// look: TEX_PRESS (checked) under TEX_NORMAL (unchecked) faded out over
// ENABLE_TIMER seconds after a check and back in after an uncheck, with
// TEX_PRESS_MARK and TEX_MARK as the marked overlays. A fade time of 0 or
// less shows the state at once. The checked look under the unchecked one
// takes the alpha that makes the pair a true cross-fade at the window's
// opacity: the full opacity while any of it shows on an opaque window, and
// nothing of it through an unchecked box on a window that fades out.
//   <WINDOW NAME="O_HDR" TYPE="CHECKBOX">
//     <CHECKBOX_PARAMS CHECKBOX_LOC="RIGHT" CHECKBOX_SIZE="0.2">
//       <CHECKBOX_BUTTON_PARAMS ENABLED="1" ENABLE_TIMER="0.3" ONE_WAY_CLICK="0">
//         <CHECKBOX_SIZE REL="0.2" OFF="0"/> <MIN_SIZE .../> <MAX_SIZE .../>
//         <TEXTURES_2D TEX_NORMAL="Aus" TEX_PRESS="An"/>
//       </CHECKBOX_BUTTON_PARAMS>
//       <LABEL_PARAMS TEXT_ID="O_HDR"> <TEXTURES_2D .../> </LABEL_PARAMS>
//     </CHECKBOX_PARAMS>
//   </WINDOW>
// CHECKBOX_LOC: LEFT (default and any other word), RIGHT, TOP, BOTTOM; the
// button takes CHECKBOX_SIZE of the width (or height) plus the OFF pixels,
// the label the rest. A button or label whose node part is missing has no
// size.
//
// Ownership: a box holds its label ("_LABEL") and button ("_BUTTON") as
// children from construction to destruction; addChild and removeChild
// refuse, removeAllChildren keeps them. Copies have fresh signals. Bad
// input: a number that is not finite is reported and left out. Main thread
// only.
#pragma once

#include <string>

#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIWindow.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class GUICheckboxButton : public GUIWindow {
 public:
  explicit GUICheckboxButton(const XMLNode& node);
  explicit GUICheckboxButton(const std::wstring& name);
  GUICheckboxButton(const GUICheckboxButton& other);

  // Emitted after the checked state changed.
  sigslot::signal1<GUICheckboxButton&> checkedChanged;

  GUIWindow* clone() const override;
  void onLeftButtonDown(MouseState& mouse) override;
  // The base update, then the fade moves towards the state.
  void update(double dt) override;
  // Its update moves the fade: it rests once the fade is at its end (a
  // change of the state wakes it).
  bool restsWhenSettled() const override;
  void drawShape() override;
  void drawSelf() override;
  bool addChild(GUIWindow* child, bool alreadyRetained = false, bool append = true) override;
  bool removeChild(GUIWindow* child) override;
  // The base parts, then for a check-box button template: TIMES the fade,
  // OPTIONS the state (without a signal).
  void applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) override;

  bool isChecked() const { return m_checked; }
  // Emits checkedChanged only when the state differs; the look fades over.
  void setChecked(bool checked);
  // Reads ENABLED (through setChecked when withSignal), ENABLE_TIMER and
  // ONE_WAY_CLICK.
  void loadButtonParams(const XMLNode& node, bool withSignal);

  int getOneWayClick() const { return m_oneWayClick; }
  double getCheckFade() const { return m_checkFade; }
  double getFadeTime() const { return m_fadeTime; }
  // 0 (unchecked look) .. 1 (checked look).
  double getCheckedLook() const;

 private:
  int m_oneWayClick = 0;
  bool m_checked = false;
  double m_checkFade = 1.0;  // seconds towards checked, 0 .. fade time
  double m_fadeTime = 1.0;   // ENABLE_TIMER
};

class GUICheckbox : public GUIWindow {
 public:
  explicit GUICheckbox(const XMLNode& node);
  GUICheckbox(const GUICheckbox& other);

  GUIWindow* clone() const override;
  // Its own id, then the label's and the button's.
  void setUserId(const std::wstring& id) override;
  bool addChild(GUIWindow* child, bool alreadyRetained = false, bool append = true) override;
  bool removeChild(GUIWindow* child) override;
  void removeAllChildren() override;
  // The base parts, then for a box template its label and button onto
  // these (the same mask).
  void applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) override;

  GUICheckboxButton* getCheckboxButton() const { return m_button; }
  GUILabel* getLabel() const { return m_label; }

 private:
  void attach();

  GUILabel* m_label = nullptr;            // a child
  GUICheckboxButton* m_button = nullptr;  // a child
};

}  // namespace Trov
