// Small helpers that the composite widgets share: placing a sub-window by
// its eight placement values and reading the numbers and switches of their
// parameter nodes.
//
// Bad input: a number that is not finite is reported (GUILoadReport.h) and
// the value stays as it was. Main thread only (reports go through the GUI
// system).
#pragma once

#include <cmath>
#include <string>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUILoadReport.h"
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIWindow.h"

namespace Trov {

// Position (x rel, y rel, x off, y off) and size (the same) relative to the
// parent's rectangle.
inline void guiPlace(GUIWindow& window, float posRelX, float posRelY, float posOffX, float posOffY, float sizeRelX,
                     float sizeRelY, float sizeOffX, float sizeOffY) {
  GUIPositionParams& p = window.getPositionParams();
  p.posRelX = posRelX;
  p.posRelY = posRelY;
  p.posOffX = posOffX;
  p.posOffY = posOffY;
  p.sizeRelX = sizeRelX;
  p.sizeRelY = sizeRelY;
  p.sizeOffX = sizeOffX;
  p.sizeOffY = sizeOffY;
}

// A float key; absent keeps the value, not finite is reported and keeps it.
inline bool guiReadFloat(const XMLNode& node, const wchar_t* key, float& value) {
  const XMLAttribute* a = node.getAttribute(key);
  if (!a) return false;
  const double v = a->getDouble();
  if (!(std::fabs(v) <= 3.0e38)) {
    guiReportProblem(key, L"\"" + a->getValue() + L"\" is not a finite number; the value stays");
    return false;
  }
  value = static_cast<float>(v);
  return true;
}

inline bool guiReadDouble(const XMLNode& node, const wchar_t* key, double& value) {
  float f = static_cast<float>(guiToFloat(value));
  if (!guiReadFloat(node, key, f)) return false;
  value = f;
  return true;
}

// An integer switch: true when not 0.
inline void guiReadFlag(const XMLNode& node, const wchar_t* key, bool& value) {
  if (const XMLAttribute* a = node.getAttribute(key)) value = a->getInt() != 0;
}

inline void guiReadInt(const XMLNode& node, const wchar_t* key, int& value) {
  if (const XMLAttribute* a = node.getAttribute(key)) value = a->getInt();
}

// Applies the template that the window's VORLAGE_PRE names once more, now
// through the widget's own applyTemplate (its sub-windows exist).
inline void guiApplyPreTemplateAgain(GUIWindow& window) {
  if (!window.getPreTemplate().name.empty()) window.applyTemplateByName(window.getPreTemplate());
}

}  // namespace Trov
