// GUIWindowOptions: the switches of a GUI window (visibility, input routing,
// dragging, clipping of its children, layout) read from an OPTIONS node:
//   <OPTIONS VISIBLE="1" ENABLED="1" MOUSE_MOVE="1" LAYOUTMANAGER="DEFAULT" LAYOUT_PARAM="TOP"/>
// Switches are integers, true when not 0; absent keys keep the record's
// values. Plain value; any thread.
#pragma once

#include <string>

namespace Trov {

class XMLNode;

struct GUIWindowOptions {
  bool visible = true;                   // VISIBLE
  bool enabled = true;                   // ENABLED
  bool drawSubwindows = true;            // DRAW_SUBWINDOWS
  bool activateParent = false;           // ACTIVATE_PARENT: activation and marking go to the parent
  bool bringParentToFront = false;       // CAN_BRING_PARENT_TO_FRONT
  bool canBringToFront = true;           // CAN_BRING_TO_FRONT
  bool mouseMove = false;                // MOUSE_MOVE: the window can be dragged
  bool moveParent = false;               // MOVE_PARENT: a drag moves the parent
  bool drawInClientOnly = false;         // DRAW_IN_CLIENT_ONLY: children clipped to this window
  bool usableForLayoutManager = true;    // USABLE_FOR_LAYOUTMANAGER
  std::wstring layoutManager = L"NULL";  // LAYOUTMANAGER
  std::wstring layoutParam = L"NULL";    // LAYOUT_PARAM
  bool inputToParent = false;            // INPUT_TO_PARENT: presses and releases go to the parent
  bool inputIgnore = false;              // INPUT_IGNORE

  void load(const XMLNode& node);
};

}  // namespace Trov
