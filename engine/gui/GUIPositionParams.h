// The placement records of a GUI window: GUIRelOff (a length as a fraction
// of the parent's extent plus pixels) and GUIPositionParams (where a window
// sits in its parent: corner, size, aspect keeping), with the reader of a
// GUIRECT node and the computation of the absolute rectangle.
//
// A GUIRECT node holds up to two placement entries (POS_TL, POS_BR, SIZE ...)
// and an optional PARAMS entry for aspect keeping:
//   <GUIRECT PARAMS_X="AS_VERH">
//     <POS_CC X_REL="0.5" Y_REL="0.5"/>
//     <SIZE X_OFF="200" Y_OFF="100"/>
//     <PARAMS X_REL="2"/>
//   </GUIRECT>
// Values of X_REL, X_OFF, Y_REL, Y_OFF are one number or two numbers
// (the first divided by the second: "1 3" is one third).
//
// Bad input: a number that is not finite, a division by zero and a third
// placement entry are reported (GUILoadReport.h) and read as 0 or left out.
// Plain values; main thread (reports go through the GUI system).
#pragma once

#include <cstdint>
#include <string>

#include "engine/gui/GUIRect.h"

namespace Trov {

class XMLNode;

// A length along an axis: REL times the parent's extent plus OFF pixels.
struct GUIRelOff {
  float xRel = 0.0f;
  float yRel = 0.0f;
  float xOff = 0.0f;
  float yOff = 0.0f;

  // Reads X_OFF, X_REL, Y_OFF, Y_REL (each optional; absent counts as 0).
  void load(const XMLNode& node);
  // One value: one item as a float, two or more as the first / the second.
  static float parseValue(const std::wstring& text, const wchar_t* key);
};

// Anchor bits of GUIPositionParams::anchor and of the GUIRECT entry codes.
constexpr std::uint32_t GUI_ANCHOR_TOP = 1;
constexpr std::uint32_t GUI_ANCHOR_VCENTER = 2;
constexpr std::uint32_t GUI_ANCHOR_BOTTOM = 4;
constexpr std::uint32_t GUI_ANCHOR_LEFT = 8;
constexpr std::uint32_t GUI_ANCHOR_HCENTER = 16;
constexpr std::uint32_t GUI_ANCHOR_RIGHT = 32;
constexpr std::uint32_t GUI_ANCHOR_SIZE = 64;

struct GUIPositionParams {
  std::uint32_t keepAspectX = 0;  // width follows the height (PARAMS_X "AS_VERH")
  std::uint32_t keepAspectY = 0;  // height follows the width (PARAMS_Y "AS_VERH")
  std::uint32_t anchor = GUI_ANCHOR_TOP | GUI_ANCHOR_LEFT;
  float posRelX = 0.0f, posRelY = 0.0f, posOffX = 0.0f, posOffY = 0.0f;
  float sizeRelX = 0.0f, sizeRelY = 0.0f, sizeOffX = 0.0f, sizeOffY = 0.0f;
  float aspectRelX = 0.0f, aspectRelY = 0.0f, aspectOffX = 0.0f, aspectOffY = 0.0f;

  // Reads a GUIRECT node into these values (see the header comment): the
  // first two placement entries count, a further one is reported and left
  // out. Values that no entry sets keep what they were.
  void loadGUIRect(const XMLNode& node);

  // The rectangle of a window with these values in a parent rectangle;
  // withAspect false skips the aspect keeping.
  GUIRect computeRect(const GUIRect& parent, bool withAspect = true) const;

  // The size as (sizeRelX, sizeRelY, sizeOffX, sizeOffY) with the effect of
  // aspect keeping in the parent rectangle added to the OFF parts: what a
  // layout manager docks by.
  GUIRelOff getSizeInParent(const GUIRect& parent) const;
};

}  // namespace Trov
