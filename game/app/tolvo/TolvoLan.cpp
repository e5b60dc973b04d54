// The LAN game as a part of this game: what the part asks of the game
// (LanSteps), opening it from the lobby and letting go of it once left, and
// hosting and searching in a LAN game opened for the click.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/PerfTimer.h"
#include "engine/core/TextManager.h"
#include "engine/gui/GUIMenu.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/lan/NetRace.h"
#include "game/app/menus/MenuWorld.h"
#include "game/app/menus/ShopScreens.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/GameLog.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectMenu.h"
#include "game/rules/SelectableScenePart.h"

class Tolvo::LanSteps final : public LanHost {
 public:
  explicit LanSteps(Tolvo& game) : m_game(game) {}

  menuflow::GameState gameState() const override { return m_game.m_gameState; }
  bool isLoading() const override { return m_game.m_level.loading; }
  int loadStatus() const override { return m_game.m_level.loadStatus; }
  bool isMenuLevel() const override { return m_game.m_level.menuLevel; }
  void startLevel(LevelKind kind) override { m_game.startLevel(kind); }
  void setGameState(menuflow::GameState state) override { m_game.setGameState(state); }
  void switchToMenu(const std::wstring& name) override { m_game.switchToMenu(name); }
  void selectItemSilently(const std::wstring& menuName) override { m_game.selectItemSilently(menuName); }
  bool maySelectedBeUsed(const std::wstring& selection) const override {
    return m_game.m_shop->maySelectedBeUsed(selection);
  }
  // Without an active profile the name is empty, so callers need no null check.
  std::wstring playerName() const override {
    const Profil* profile = m_game.m_links.profiles->getActiveProfil();
    return profile != nullptr ? profile->getName() : std::wstring();
  }
  std::wstring text(const wchar_t* id) const override { return m_game.m_links.texts->getText(id); }
  void showNotice(const std::wstring& text) override { m_game.showNotice(text); }
  void showNoticeFor(const std::wstring& text, double seconds) override { m_game.showNotice(text, seconds, false); }
  // This can only set a pause slot; the hold ends when releaseLevel unpauses all slots at the end
  // of the load.
  void holdClock(unsigned char slot) override { m_game.m_links.clock->setPauseSlot(slot, true); }
  const std::vector<Trov::CarObjekt*>& humanCars() const override { return m_game.m_race.humanCars(); }
  Trov::CarObjekt* playerCar() const override { return m_game.m_race.playerCar(); }
  Trov::BaseObjekt* findObject(const std::wstring& name) const override { return m_game.m_links.objects->find(name); }
  double dayTime() const override { return m_game.m_links.sceneGraph->getSunLightSystem().getTime(); }
  void setDayTime(double time) override { m_game.m_links.sceneGraph->getSunLightSystem().setTime(time); }
  LanRaceStart raceToStart() const override {
    // startLevel has already written the new kind, but menuLevel describes the previous level
    // until releaseLevel runs. Both being true therefore means a race entered from the menu. When
    // a race follows a race, menuLevel is false and both names go out as kLastUsed.
    const bool raceFromMenu = m_game.m_level.menuLevel && m_game.m_level.kind == kRaceLevel;
    Rennmodus* mode = m_game.m_links.modes->getActiveModus();
    SelectableScenePart* track = m_game.selectedPart(GameIds::kTrackSelectMenu);
    LanRaceStart race;
    race.levelKind = m_game.m_level.kind;
    race.seed = m_game.m_level.randomSeed;
    race.modeName = raceFromMenu && mode != nullptr ? mode->getName() : GameIds::kLastUsed;
    race.trackName = raceFromMenu && track != nullptr ? track->getName() : GameIds::kLastUsed;
    return race;
  }
  bool takeHostsRace(const StartParamsDatenpaket& params) override;
  std::wstring ownCarChoice() const override {
    // The car chosen in the menu level; a race that follows another keeps
    // the last one.
    SelectableScenePart* car = m_game.selectedPart(GameIds::kCarSelectMenu);
    return m_game.m_level.menuLevel && m_game.m_level.kind == kRaceLevel && car != nullptr ? car->getName()
                                                                                           : std::wstring();
  }
  void lanGameLeft() override { m_game.onLanGameLeft(); }

 private:
  Tolvo& m_game;
};

// Returns false when the race cannot be run here.
bool Tolvo::LanSteps::takeHostsRace(const StartParamsDatenpaket& params) {
  LevelState& level = m_game.m_level;
  // Replaces the seed startLevel drew for this machine. loadLevel seeds its random generators from
  // it, so it is taken before the early return for a menu level.
  level.randomSeed = static_cast<unsigned>(params.m_randomSeed);
  // The start parameters were checked for a known kind (lan::usableStartParams).
  level.kind = params.m_levelKind == kRaceLevel ? kRaceLevel : kMenuLevel;
  if (level.kind != kRaceLevel) return true;
  // Every player reads the same data files; a name this game does not know
  // means it cannot race with the host.
  const std::wstring modeName = params.m_modusName.get();
  const std::wstring trackName = params.m_streckeName.get();
  RennmodusManager& modes = *m_game.m_links.modes;
  // kLastUsed resolves to this player's own current mode and track. They match the host's after an
  // earlier race because that race's names were stored below.
  Rennmodus* mode = modeName == GameIds::kLastUsed ? modes.getActiveModus() : modes.findModus(modeName);
  SelectableScenePart* track = trackName == GameIds::kLastUsed
                                   ? m_game.selectedPart(GameIds::kTrackSelectMenu)
                                   : m_game.m_links.parts->find(GameIds::kTrackPartType, trackName);
  // Tested before anything is stored, so a refused race leaves the active mode and the track
  // selection unchanged.
  if (mode == nullptr || track == nullptr) {
    gameLogLine(25, Trov::LOG_TYPE_ERROR,
                L"Tolvo::updateLoading: the host's race (mode \"" + modeName + L"\", track \"" + trackName +
                    L"\") is not known here; back to the menu level");
    return false;
  }
  modes.setActiveModus(mode);
  // The host's track becomes this player's choice too.
  if (SelectMenu* tracks = m_game.m_menuWorld->findSelection(GameIds::kTrackSelectMenu)) {
    const std::vector<SelectableScenePart*>& parts = tracks->getParts();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i] == track) tracks->select(static_cast<int>(i));
    }
  }
  return true;
}

// Defined here because delete needs the complete LanSteps type, which exists only in this source
// file.
void Tolvo::LanStepsDeleter::operator()(LanSteps* steps) const { delete steps; }

// The caller owns the result and must free it through LanStepsDeleter.
Tolvo::LanSteps* Tolvo::makeLanSteps() { return new LanSteps(*this); }

NetLobby& Tolvo::openLanGame() {
  m_netGame.lobby = std::make_unique<NetLobby>(*m_lanSteps, m_links);
  // The race keeps working with the lobby it is given, so the lobby has to be made first.
  m_netGame.race = std::make_unique<NetRace>(*m_lanSteps, *m_netGame.lobby, m_links);
  m_lanLobby = m_netGame.lobby.get();
  m_lanRace = m_netGame.race.get();
  return *m_netGame.lobby;
}

void Tolvo::closeUnopenedLanGame() {
  if (m_lanLobby->isOpen()) return;
  // Both pointers move to the offline objects before the resets, so neither is left pointing at a
  // destroyed one. The race goes before the lobby it was built on.
  m_lanLobby = &m_offlineLobby;
  m_lanRace = &m_offlineRace;
  m_netGame.race.reset();
  m_netGame.lobby.reset();
}

void Tolvo::onLanGameLeft() {
  m_lanLobby = &m_offlineLobby;
  m_lanRace = &m_offlineRace;
  // The LAN code reports leaving through LanSteps, so one of these objects may still be running
  // further up the call stack. Keeping the pair in m_leftLanGames instead of destroying it lets
  // that call return into a live object.
  m_leftLanGames.push_back(std::move(m_netGame));
}

// The step is a NetLobby method, so it needs the concrete lobby in m_netGame, not the m_lanLobby
// pointer that may refer to the offline one.
void Tolvo::inLanLobby(void (NetLobby::*step)()) {
  if (m_lanLobby->isOpen()) {
    // The open game's lobby is the one the game made last.
    if (m_netGame.lobby != nullptr) (m_netGame.lobby.get()->*step)();
    return;
  }
  (openLanGame().*step)();
  // If the step did not open the game, the pair just made for it is dropped and the offline
  // objects return.
  closeUnopenedLanGame();
}
