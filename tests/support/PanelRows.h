// What a screen shows, read as a player reads it: the text of a window (a
// label's, or a button's label's) and the texts of the visible rows of a
// panel.
#pragma once

#include <string>
#include <vector>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIWindow.h"

namespace testsupport {

// "(none)" for a window that shows no text (or none at all).
inline std::wstring shownText(Trov::GUIWindow* window) {
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label->getText();
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel()->getText();
  return L"(none)";
}

inline std::vector<std::wstring> panelRows(Trov::GUIWindow* panel) {
  std::vector<std::wstring> out;
  if (panel != nullptr)
    for (Trov::GUIWindow* row : panel->getChildren())
      if (row->getOptions().visible) out.push_back(shownText(row));
  return out;
}

inline bool panelShows(Trov::GUIWindow* panel, const std::wstring& text) {
  for (const std::wstring& row : panelRows(panel))
    if (row == text) return true;
  return false;
}

}  // namespace testsupport
