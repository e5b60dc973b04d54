// The profile screens: the list of profiles, a new profile named by the
// player, deleting a profile after a question.
#include "game/app/menus/ProfilesScreen.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/base/GameIds.h"
#include "game/app/base/MenuChangeOrder.h"
#include "game/app/base/TypedKeyOrder.h"
#include "game/app/menus/ProfileRows.h"
#include "game/app/menus/TextEntryLogic.h"
#include "game/rules/GameLog.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"

ProfilesScreen::ProfilesScreen(std::unique_ptr<ProfilesHost> host, const EngineLinks& links)
    : m_host(std::move(host)), m_links(links) {
  m_links.profiles->listChangedSignal.connect(this, &ProfilesScreen::rebuildList);
  m_links.profiles->activeChangedSignal.connect(this, &ProfilesScreen::onActiveProfileChanged);
  // A row whose own connection gave way to the game's (windows that exist
  // when a level connects its GUI all go to the game).
  m_buttons.addClaim(L"ProfilesScreen's rows", [this](Trov::GUIWindow& window) {
    if (!isRow(&window)) return false;
    onRowClicked(window);
    return true;
  });
  m_buttons.add(L"ProfilesScreen",
                {
                    {GameIds::kProfileNewButton, [this](Trov::GUIWindow&) { startNewProfile(); }},
                    {GameIds::kProfileDeleteButton, [this](Trov::GUIWindow&) { askDelete(); }},
                    {GameIds::kDeleteProfileYesButton, [this](Trov::GUIWindow&) { deleteActive(); }},
                    {GameIds::kProfileOkButton,
                     [this](Trov::GUIWindow&) {
                       if (m_links.profiles->getActiveProfil() != nullptr) m_host->switchToMenu(GameIds::kMainMenu);
                     }},
                    {GameIds::kNewProfileCancelButton, [this](Trov::GUIWindow&) { cancelNewProfile(); }},
                    {GameIds::kNewProfileOkButton, [this](Trov::GUIWindow&) { finishNewProfile(); }},
                });
  if (m_links.typedKeys != nullptr)
    m_typedKeys =
        m_links.typedKeys->add(TypedKeyOrder::Entry::kProfileName,
                               [this](Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout) {
                                 return keyTyped(keys, key, layout);
                               });
  if (m_links.menuChanges != nullptr)
    m_menuChanges =
        m_links.menuChanges->add(MenuChangeOrder::Listener::kProfiles, [this](Trov::GUIMenu*, Trov::GUIMenu* newMenu) {
          if (newMenu != nullptr && newMenu->getName() == GameIds::kProfilesMenu) rebuildList();
        });
}

ProfilesScreen::~ProfilesScreen() { releaseAll(); }

void ProfilesScreen::releaseAll() {
  for (Trov::GUIWindow* row : m_rows) row->release();
  m_rows.clear();
  releaseNewProfile();
}

// ------------------------------------------------------------ the profile list

void ProfilesScreen::rebuildList() {
  Trov::GUISystem* gui = m_links.gui;
  // The rows are copies of the template under its name: it is looked up
  // among the windows that are no rows.
  profilerows::rebuild(gui->findWindow(GameIds::kProfilePanel), profilerows::findRowTemplate(*gui, m_rows),
                       *m_links.profiles, m_rows);
  for (Trov::GUIWindow* row : m_rows) row->clickedLeftSignal.connect(this, &ProfilesScreen::onRowClicked);
  styleRows();
}

void ProfilesScreen::styleRows() { profilerows::style(m_rows, m_links.profiles->getActiveProfil()); }

bool ProfilesScreen::isRow(const Trov::GUIWindow* window) const {
  return std::find(m_rows.begin(), m_rows.end(), window) != m_rows.end();
}

void ProfilesScreen::onActiveProfileChanged(Profil* oldProfile, Profil* newProfile) {
  (void)oldProfile;
  if (newProfile != nullptr) styleRows();
  // The choice screens start from their first entry for the new player.
  m_host->restartChoices();
}

void ProfilesScreen::onRowClicked(Trov::GUIWindow& row) {
  auto* profile = static_cast<Profil*>(row.getUserData());
  if (profile == nullptr) return;
  // A row always stands for a listed profile (the list is rebuilt with
  // every change); the manager refuses any other.
  const ProfilManager::Result result = m_links.profiles->setActiveProfil(profile);
  reportSaved(result != ProfilManager::Result::NotSaved);
}

Trov::GUILabel* ProfilesScreen::findLabel(const std::wstring& id) const {
  Trov::GUIWindow* window = m_links.gui->findWindow(id);
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label;
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel();
  return nullptr;
}

// ------------------------------------------------------------ new and deleted profiles

void ProfilesScreen::releaseNewProfile() {
  if (m_newProfile != nullptr) m_newProfile->release();
  m_newProfile = nullptr;
}

void ProfilesScreen::startNewProfile() {
  releaseNewProfile();
  auto* nameButton = dynamic_cast<Trov::GUIButton*>(m_links.gui->findWindow(GameIds::kNewProfileNameButton));
  if (nameButton == nullptr) return;
  nameButton->getLabel()->setTextId(GameIds::kNewProfileText);
  m_newProfile = new Profil(nameButton->getLabel()->getText());
  m_nameEntry = true;
  m_placeholderShown = true;
  if (Trov::GUILabel* hint = findLabel(GameIds::kNewProfileHintLabel)) hint->setText(std::wstring());
}

bool ProfilesScreen::keyTyped(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout) {
  if (!m_nameEntry) return false;
  auto* nameButton = dynamic_cast<Trov::GUIButton*>(m_links.gui->findWindow(GameIds::kNewProfileNameButton));
  if (nameButton == nullptr || !textentry::isEditingKey(layout, key)) return true;
  Trov::GUILabel* label = nameButton->getLabel();
  // The first key replaces the placeholder.
  std::wstring text = label->getText();
  textentry::typeIntoField(text, m_placeholderShown, layout, key, &keys, textentry::kProfileNameLimit,
                           textentry::Typed::Name);
  label->setText(text);
  if (m_newProfile != nullptr) m_newProfile->setName(text);
  // Why the last name could not be taken no longer applies.
  if (Trov::GUILabel* hint = findLabel(GameIds::kNewProfileHintLabel)) hint->setText(std::wstring());
  return true;
}

void ProfilesScreen::finishNewProfile() {
  if (m_newProfile == nullptr) return;
  ProfilManager* profiles = m_links.profiles;
  // Spaces typed at its end are no part of the name.
  std::wstring typed = m_newProfile->getName();
  while (!typed.empty() && typed.back() == L' ') typed.pop_back();
  if (typed != m_newProfile->getName()) m_newProfile->setName(typed);
  // A blank name or one that another profile has stays on the screen, which
  // says why: names link a player's records and the active profile.
  const textentry::NameProblem problem = textentry::checkProfileName(*profiles, m_newProfile->getName());
  if (problem != textentry::NameProblem::None) {
    const wchar_t* why = problem == textentry::NameProblem::Blank ? GameIds::kNameBlankText : GameIds::kNameTakenText;
    if (Trov::GUILabel* hint = findLabel(GameIds::kNewProfileHintLabel)) {
      hint->setTextId(why);
    } else {
      m_host->showNotice(m_links.texts->getText(why));
    }
    return;
  }
  Profil* profile = m_newProfile;
  std::wstring reason;
  const ProfilManager::Result added = profiles->addProfil(profile, &reason);
  if (added == ProfilManager::Result::Refused) {
    TROV_LOG(gameLog(), 75, Trov::LOG_TYPE_WARNING,
             L"ProfilesScreen: the new profile was not added: " << reason << std::endl);
    return;
  }
  // The manager holds it now.
  m_newProfile = nullptr;
  m_nameEntry = false;
  m_placeholderShown = false;
  const ProfilManager::Result activated = profiles->setActiveProfil(profile);
  reportSaved(added != ProfilManager::Result::NotSaved && activated != ProfilManager::Result::NotSaved);
  m_host->switchToMenu(GameIds::kProfilesMenu);
}

void ProfilesScreen::cancelNewProfile() {
  releaseNewProfile();
  m_nameEntry = false;
  m_placeholderShown = false;
  m_host->switchToMenu(GameIds::kProfilesMenu);
}

void ProfilesScreen::askDelete() {
  const Profil* active = m_links.profiles->getActiveProfil();
  if (active == nullptr) return;
  // One click would take the profile with its money and unlocked parts:
  // the player confirms first.
  if (Trov::GUILabel* question = findLabel(GameIds::kDeleteProfileQuestionLabel))
    question->setText(Trov::formatText(m_links.texts->getText(GameIds::kDeleteProfileText), 1, active->getName()));
  m_host->switchToMenu(GameIds::kDeleteProfileMenu);
}

void ProfilesScreen::deleteActive() {
  ProfilManager* profiles = m_links.profiles;
  if (Profil* active = profiles->getActiveProfil()) {
    reportSaved(profiles->removeProfil(active) != ProfilManager::Result::NotSaved);
  }
  m_host->switchToMenu(GameIds::kProfilesMenu);
}

void ProfilesScreen::reportSaved(bool saved) {
  if (saved) return;
  TROV_LOG(
      gameLog(), 100, Trov::LOG_TYPE_ERROR,
      L"ProfilesScreen: the profiles could not be saved; the change is kept and written with the next one or at exit"
          << std::endl);
  m_host->showNotice(m_links.texts->getText(GameIds::kProfilesNotSavedText));
}
