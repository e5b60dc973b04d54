// LanHost: what the LAN game (the lobby, NetLobby.h, its pieces and the
// race that rides on it) asks of the game that holds it, and the group
// masks the lobby sends to. A header of its own, so the lobby's pieces take
// it without including the lobby.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/app/base/GameState.h"
#include "game/app/base/LevelLoader.h"
#include "game/app/lan/LanStartGate.h"

namespace Trov {
class BaseObjekt;
class CarObjekt;
}  // namespace Trov

namespace lan {
// The group masks of every player and of the host.
constexpr std::uint32_t kEveryPlayer = 0xFFFFFFFFu;
constexpr std::uint32_t kHostPlayer = 0x80000000u;
}  // namespace lan

// What the LAN game asks of the game that holds it. The start of a race
// (the race to start, the host's race, the own car choice) and the notice
// for its usual time are the part the race's start gate asks
// (LanStartGame, LanStartGate.h).
class LanHost : public LanStartGame {
 public:
  // The flow: the menu-flow state and the level loader.
  virtual menuflow::GameState gameState() const = 0;
  virtual bool isLoading() const = 0;
  virtual int loadStatus() const = 0;
  virtual bool isMenuLevel() const = 0;
  virtual void startLevel(LevelKind kind) = 0;
  virtual void setGameState(menuflow::GameState state) = 0;
  virtual void switchToMenu(const std::wstring& name) = 0;
  virtual void selectItemSilently(const std::wstring& menuName) = 0;
  virtual bool maySelectedBeUsed(const std::wstring& selection) const = 0;
  // The player's name (the active profile's; empty without one).
  virtual std::wstring playerName() const = 0;
  // The current language's text of the id.
  virtual std::wstring text(const wchar_t* id) const = 0;
  // The frame's notice for that long (for its usual time: showNotice).
  virtual void showNoticeFor(const std::wstring& text, double seconds) = 0;
  // Holds the game clock in that pause slot.
  virtual void holdClock(unsigned char slot) = 0;
  // The running race: the human players' cars by start order, this
  // player's car (null none), an object of the level by name.
  virtual const std::vector<Trov::CarObjekt*>& humanCars() const = 0;
  virtual Trov::CarObjekt* playerCar() const = 0;
  virtual Trov::BaseObjekt* findObject(const std::wstring& name) const = 0;
  // The sun's time of day.
  virtual double dayTime() const = 0;
  virtual void setDayTime(double time) = 0;
  // The LAN game has been left; the caller's part must outlive this call.
  virtual void lanGameLeft() = 0;
};
