#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/GameIds.h"
#include "game/app/ProfileRows.h"
#include "game/app/TextEntryLogic.h"
#include "game/app/Tolvo.h"
#include "game/rules/GameLog.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"

// ------------------------------------------------------------ the profile list

void Tolvo::rebuildProfileList() {
  Trov::GUISystem* gui = Trov::GUISystem::getInstance();
  // The rows are copies of the template under its name: it is looked up
  // among the windows that are no rows.
  profilerows::rebuild(gui->findWindow(GameIds::kProfilePanel), profilerows::findRowTemplate(*gui, m_profileRows),
                       *ProfilManager::getInstance(), m_profileRows);
  for (Trov::GUIWindow* row : m_profileRows) row->clickedLeftSignal.connect(this, &Tolvo::onProfileRowClicked);
  styleProfileRows();
}

void Tolvo::styleProfileRows() { profilerows::style(m_profileRows, ProfilManager::getInstance()->getActiveProfil()); }

void Tolvo::onActiveProfileChanged(Profil* oldProfile, Profil* newProfile) {
  (void)oldProfile;
  if (newProfile != nullptr) styleProfileRows();
  // The choice screens start from their first entry for the new player.
  for (const wchar_t* selection : {GameIds::kModeSelectMenu, GameIds::kCarSelectMenu, GameIds::kTrackSelectMenu}) {
    if (findSelection(selection) != nullptr) selectItemSilently(selection);
  }
}

void Tolvo::onProfileRowClicked(Trov::GUIWindow& row) {
  auto* profile = static_cast<Profil*>(row.getUserData());
  if (profile == nullptr) return;
  // A row always stands for a listed profile (the list is rebuilt with
  // every change); the manager refuses any other.
  const ProfilManager::Result result = ProfilManager::getInstance()->setActiveProfil(profile);
  reportProfilesSaved(result != ProfilManager::Result::NotSaved);
}

// ------------------------------------------------------------ new and deleted profiles

void Tolvo::releaseNewProfile() {
  if (m_newProfile != nullptr) m_newProfile->release();
  m_newProfile = nullptr;
}

void Tolvo::startNewProfile() {
  releaseNewProfile();
  auto* nameButton =
      dynamic_cast<Trov::GUIButton*>(Trov::GUISystem::getInstance()->findWindow(GameIds::kNewProfileNameButton));
  if (nameButton == nullptr) return;
  nameButton->getLabel()->setTextId(GameIds::kNewProfileText);
  m_newProfile = new Profil(nameButton->getLabel()->getText());
  m_profileNameEntry = true;
  m_profileNameClear = true;
  if (Trov::GUILabel* hint = findLabel(GameIds::kNewProfileHintLabel)) hint->setText(std::wstring());
}

void Tolvo::finishNewProfile() {
  if (m_newProfile == nullptr) return;
  ProfilManager* profiles = ProfilManager::getInstance();
  // A blank name or one that another profile has stays on the screen, which
  // says why: names link a player's records and the active profile.
  const textentry::NameProblem problem = textentry::checkProfileName(*profiles, m_newProfile->getName());
  if (problem != textentry::NameProblem::None) {
    const wchar_t* why = problem == textentry::NameProblem::Blank ? GameIds::kNameBlankText : GameIds::kNameTakenText;
    if (Trov::GUILabel* hint = findLabel(GameIds::kNewProfileHintLabel)) {
      hint->setTextId(why);
    } else {
      showNotice(m_engine->getTextManager().getText(why));
    }
    return;
  }
  Profil* profile = m_newProfile;
  std::wstring reason;
  const ProfilManager::Result added = profiles->addProfil(profile, &reason);
  if (added == ProfilManager::Result::Refused) {
    TROV_LOG(gameLog(), 75, Trov::LOG_TYPE_WARNING, L"Tolvo: the new profile was not added: " << reason << std::endl);
    return;
  }
  // The manager holds it now.
  m_newProfile = nullptr;
  m_profileNameEntry = false;
  m_profileNameClear = false;
  const ProfilManager::Result activated = profiles->setActiveProfil(profile);
  reportProfilesSaved(added != ProfilManager::Result::NotSaved && activated != ProfilManager::Result::NotSaved);
  switchToMenu(GameIds::kProfilesMenu);
}

void Tolvo::cancelNewProfile() {
  releaseNewProfile();
  m_profileNameEntry = false;
  m_profileNameClear = false;
  switchToMenu(GameIds::kProfilesMenu);
}

void Tolvo::askDeleteProfile() {
  const Profil* active = ProfilManager::getInstance()->getActiveProfil();
  if (active == nullptr) return;
  // One click would take the profile with its money and unlocked parts:
  // the player confirms first.
  if (Trov::GUILabel* question = findLabel(GameIds::kDeleteProfileQuestionLabel))
    question->setText(
        Trov::formatText(m_engine->getTextManager().getText(GameIds::kDeleteProfileText), 1, active->getName()));
  switchToMenu(GameIds::kDeleteProfileMenu);
}

void Tolvo::deleteActiveProfile() {
  ProfilManager* profiles = ProfilManager::getInstance();
  if (Profil* active = profiles->getActiveProfil()) {
    reportProfilesSaved(profiles->removeProfil(active) != ProfilManager::Result::NotSaved);
  }
  switchToMenu(GameIds::kProfilesMenu);
}

void Tolvo::reportProfilesSaved(bool saved) {
  if (saved) return;
  TROV_LOG(gameLog(), 100, Trov::LOG_TYPE_ERROR,
           L"Tolvo: the profiles could not be saved; the change is kept and written with the next one or at exit"
               << std::endl);
  showNotice(m_engine->getTextManager().getText(GameIds::kProfilesNotSavedText));
}
