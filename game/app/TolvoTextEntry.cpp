/*
 * Turns typed keys into the name of a new profile while name entry is on. Each editing key changes
 * the text of the name button's label and is copied straight into the pending profile, so the two
 * stay equal.
 */
#include <string>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUISystem.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/GameIds.h"
#include "game/app/TextEntryLogic.h"
#include "game/app/Tolvo.h"
#include "game/rules/Profil.h"

void Tolvo::onKeyTyped(Trov::KeyState& keys, const unsigned char& key) {
  const Trov::TastaturLayout* layout = Trov::TastaturLayoutManager::getInstance()->getCurrentLayout();
  if (layout == nullptr) return;
  // The name of a new profile.
  if (m_profileNameEntry) {
    auto* nameButton =
        dynamic_cast<Trov::GUIButton*>(Trov::GUISystem::getInstance()->findWindow(GameIds::kNewProfileNameButton));
    // Keys that do not edit text stop here, so they leave the name, the placeholder and the hint
    // as they are.
    if (nameButton == nullptr || !textentry::isEditingKey(*layout, key)) return;
    Trov::GUILabel* label = nameButton->getLabel();
    // The first key replaces the placeholder.
    std::wstring text = label->getText();
    textentry::typeIntoField(text, m_profileNameClear, *layout, key, &keys, textentry::kProfileNameLimit);
    label->setText(text);
    // finishNewProfile checks the profile's name and not the label, so every edit has to arrive
    // here.
    if (m_newProfile != nullptr) m_newProfile->setName(text);
    // Why the last name could not be taken no longer applies.
    if (Trov::GUILabel* hint = findLabel(GameIds::kNewProfileHintLabel)) hint->setText(std::wstring());
  }
}
