/*
 * Builds the profile list by cloning a template button once per profile and marks the active one
 * by font and style. The caller keeps the row list and passes it to each function: findRowTemplate
 * uses it to tell template from copies, rebuild refills it, and style walks it. As rebuild leaves
 * rows unstyled, style has to follow it.
 */
#include "game/app/menus/ProfileRows.h"

#include <algorithm>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "game/app/base/GameIds.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"

namespace profilerows {

Trov::GUIButton* findRowTemplate(Trov::GUISystem& gui, const std::vector<Trov::GUIWindow*>& rows) {
  std::vector<Trov::GUIWindow*> windows;
  gui.findWindowsByUserId(GameIds::kProfileRowTemplate, windows);
  for (Trov::GUIWindow* window : windows) {
    // Copies carry the template's id, so the search finds them too; taking one would make a row
    // the pattern for the next rebuild.
    if (std::find(rows.begin(), rows.end(), window) != rows.end()) continue;
    if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button;
  }
  return nullptr;
}

void rebuild(Trov::GUIWindow* panel, const Trov::GUIButton* rowTemplate, const ProfilManager& profiles,
             std::vector<Trov::GUIWindow*>& rows) {
  // Happens even without a panel, so no old rows stay in the list.
  for (Trov::GUIWindow* row : rows) row->release();
  rows.clear();
  if (panel == nullptr) return;
  panel->removeAllChildren();
  panel->getOptions().layoutManager = L"DEFAULT";
  if (rowTemplate != nullptr) {
    for (int i = 0; i < profiles.getProfilCount(); ++i) {
      Profil* profile = profiles.getProfil(i);
      // The list's reference; the panel takes its own.
      auto* row = new Trov::GUIButton(*rowTemplate);
      row->getLabel()->setText(profile->getName());
      // style recognises the active row by this pointer, so rows must be rebuilt when profiles are
      // replaced.
      row->setUserData(profile);
      Trov::GUIWindowOptions& options = row->getOptions();
      options.visible = true;
      options.usableForLayoutManager = true;
      options.layoutParam = L"TOP";
      rows.push_back(row);
      panel->addChild(row);
    }
  }
  panel->updateRect();
}

void style(const std::vector<Trov::GUIWindow*>& rows, const Profil* active) {
  for (Trov::GUIWindow* row : rows) {
    auto* button = dynamic_cast<Trov::GUIButton*>(row);
    if (button == nullptr) continue;
    Trov::GUILabel* label = button->getLabel();
    const bool isActive = active != nullptr && row->getUserData() == active;
    label->setFont(isActive ? GameIds::kActiveProfileFont : GameIds::kProfileFont);
    label->setFontStyle(isActive ? GameIds::kActiveProfileStyle : GameIds::kProfileStyle, 0);
    label->setFontStyle(isActive ? GameIds::kActiveProfileMarkedStyle : GameIds::kProfileMarkedStyle, 1);
  }
}

}  // namespace profilerows
