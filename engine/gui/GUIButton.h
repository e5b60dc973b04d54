// GUIButton: a window with a text label that fills it (GUI file TYPE
// "BUTTON").
//
// The button draws as a plain window (TEX_NORMAL, TEX_MARK faded in by the
// mark, TEX_DISABLE, TEX_BACKGROUND) and clicks through the window signals;
// its label (named after the button with "_LABEL", the last child) draws the
// text with the button's alpha and colours and hands presses, marking and
// drags to the button, so a click on the text is a click on the button.
//   <WINDOW NAME="H_Start" TYPE="BUTTON">
//     <WINDOW_PARAMS> ... </WINDOW_PARAMS>
//     <BUTTON_PARAMS>
//       <RAND_SIZE REL="0.1" OFF="5 2"/>   (label margin: fraction of the
//                                           size, pixels; x then y, one value
//                                           serves both)
//       <LABEL_PARAMS TEXT_ID="MENU_START"/>
//     </BUTTON_PARAMS>
//   </WINDOW>
//
// Ownership: the button holds the label as a child (one reference) from
// construction to destruction; getLabel never returns null. addChild and
// removeChild refuse (children of the node are still added while the base
// window is built); removeAllChildren keeps the label.
//
// Bad input: missing nodes keep the defaults; a number that is not finite is
// reported and left out. Main thread only.
#pragma once

#include <string>

#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIWindow.h"

namespace Trov {

class GUIButton : public GUIWindow {
 public:
  explicit GUIButton(const XMLNode& node);
  // A button of that name whose label only forwards its input (the scroll
  // panel's and the slider's arrows).
  explicit GUIButton(const std::wstring& name);
  // The base copy with a clone of the label.
  GUIButton(const GUIButton& other);

  GUIWindow* clone() const override;
  // Its own id, then the label's.
  void setUserId(const std::wstring& id) override;
  bool addChild(GUIWindow* child, bool alreadyRetained = false, bool append = true) override;
  bool removeChild(GUIWindow* child) override;
  void removeAllChildren() override;
  // The base parts, then for a button template its label's parts (with
  // POSITION and SIZE added) onto this label.
  void applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) override;

  GUILabel* getLabel() const { return m_label; }

 private:
  // The label's draw options: the button's without textures; it fills the
  // button; appended as the last child.
  void attachLabel();

  GUILabel* m_label = nullptr;  // a child
};

}  // namespace Trov
