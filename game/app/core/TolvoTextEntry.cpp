/*
 * Routes a typed key to one text entry: the new profile's name is asked first, then the host's
 * server name, then the LAN chat.
 */
#include <string>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUISystem.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/core/GameIds.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/menus/ProfilesScreen.h"
#include "game/app/menus/TextEntryLogic.h"
#include "game/app/core/Tolvo.h"

void Tolvo::onKeyTyped(Trov::KeyState& keys, const unsigned char& key) {
  const Trov::TastaturLayout* layout = m_links.layouts->getCurrentLayout();
  if (layout == nullptr) return;
  Trov::GUISystem* gui = m_links.gui;
  // The name of a new profile.
  if (m_profileScreen->keyTyped(keys, key, *layout)) return;
  // The host's server name.
  if (m_serverNameEntry) {
    // While the server name is being entered the key ends here, even if the button is missing or
    // the text stays as it was; the chat does not get it.
    auto* nameButton = dynamic_cast<Trov::GUIButton*>(gui->findWindow(GameIds::kServerNameButton));
    if (nameButton == nullptr) return;
    std::wstring text = nameButton->getLabel()->getText();
    // applyKey edits a copy, so the label is set only when it returns true.
    if (textentry::applyKey(text, *layout, key, &keys, lan::kServerNameLimit)) nameButton->getLabel()->setText(text);
    return;
  }
  // The chat line of a LAN game; Enter sends it.
  m_lanLobby->onKeyTyped(keys, key, *layout);
}
