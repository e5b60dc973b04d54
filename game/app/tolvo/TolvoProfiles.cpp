// The profile screens as a part of this game: what the part asks of the
// game (ProfilesSteps) and making it with the objects it works on.
#include <memory>
#include <string>

#include "engine/core/TextManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/menus/MenuWorld.h"
#include "game/app/menus/ProfilesScreen.h"
#include "game/app/tolvo/Tolvo.h"

class Tolvo::ProfilesSteps final : public ProfilesHost {
 public:
  explicit ProfilesSteps(Tolvo& game) : m_game(game) {}

  void switchToMenu(const std::wstring& name) override { m_game.switchToMenu(name); }
  void showNotice(const std::wstring& text) override { m_game.showNotice(text); }
  void restartChoices() override {
    for (const wchar_t* selection : {GameIds::kModeSelectMenu, GameIds::kCarSelectMenu, GameIds::kTrackSelectMenu}) {
      if (m_game.m_menuWorld->findSelection(selection) != nullptr) m_game.selectItemSilently(selection);
    }
  }

 private:
  Tolvo& m_game;
};

std::unique_ptr<ProfilesScreen> Tolvo::makeProfilesScreen() {
  return std::make_unique<ProfilesScreen>(std::make_unique<ProfilesSteps>(*this), m_links);
}
