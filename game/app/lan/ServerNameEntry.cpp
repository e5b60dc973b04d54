/*
 * Edits a server name that this class stores nowhere but in a button's label. Two callbacks share
 * the flag m_on: the menu change sets it and puts a proposed name into the label, and the typed
 * key then reads the label, edits a copy and writes it back. Both look the button up by its name
 * each time, so no pointer to it has to stay valid between calls.
 */
#include "game/app/lan/ServerNameEntry.h"

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/base/GameIds.h"
#include "game/app/base/MenuChangeOrder.h"
#include "game/app/base/TypedKeyOrder.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/menus/TextEntryLogic.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"

// Both callbacks capture this, so the object has to stay at its address while they are registered.
// The links are kept by reference and must outlive it.
ServerNameEntry::ServerNameEntry(const EngineLinks& links) : m_links(links) {
  if (m_links.menuChanges != nullptr)
    m_menuChanges = m_links.menuChanges->add(
        MenuChangeOrder::Listener::kServerName,
        [this](Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu) { onMenuChanged(oldMenu, newMenu); });
  if (m_links.typedKeys != nullptr)
    m_typedKeys =
        m_links.typedKeys->add(TypedKeyOrder::Entry::kServerName,
                               [this](Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout) {
                                 return keyTyped(keys, key, layout);
                               });
}

void ServerNameEntry::proposeServerName(Trov::GUISystem& gui, const std::wstring& playerName) {
  auto* button = dynamic_cast<Trov::GUIButton*>(gui.findWindow(GameIds::kServerNameButton));
  if (button != nullptr && !playerName.empty()) button->getLabel()->setText(playerName + GameIds::kServerNameSuffix);
}

void ServerNameEntry::onMenuChanged(Trov::GUIMenu* /*oldMenu*/, Trov::GUIMenu* newMenu) {
  m_on = newMenu != nullptr && newMenu->getName() == GameIds::kHostCreateMenu;
  if (!m_on || m_links.gui == nullptr) return;
  // The host names its game before the LAN game opens.
  const Profil* profile = m_links.profiles != nullptr ? m_links.profiles->getActiveProfil() : nullptr;
  // The label is replaced whole, so a name typed on an earlier visit gives way to the proposal;
  // without a profile name the label stays as it is.
  proposeServerName(*m_links.gui, profile != nullptr ? profile->getName() : std::wstring());
}

bool ServerNameEntry::keyTyped(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout) {
  if (!m_on) return false;
  auto* nameButton = m_links.gui != nullptr
                         ? dynamic_cast<Trov::GUIButton*>(m_links.gui->findWindow(GameIds::kServerNameButton))
                         : nullptr;
  // The key counts as taken even though there is nothing to edit.
  if (nameButton == nullptr) return true;
  std::wstring text = nameButton->getLabel()->getText();
  if (textentry::applyKey(text, layout, key, &keys, lan::kServerNameLimit, textentry::Typed::Name))
    nameButton->getLabel()->setText(text);
  return true;
}
