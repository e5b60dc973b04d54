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

namespace Trov {
class BaseObjekt;
class CarObjekt;
}  // namespace Trov

namespace lan {
// The group masks of every player and of the host.
constexpr std::uint32_t kEveryPlayer = 0xFFFFFFFFu;
constexpr std::uint32_t kHostPlayer = 0x80000000u;
}  // namespace lan

class StartParamsDatenpaket;

// The race a host starts, as its start parameters name it: the level kind,
// the seed of its random numbers, its mode and track ("LAST_USED": the ones
// each player used last).
struct LanRaceStart {
  LevelKind levelKind = kMenuLevel;
  std::uint32_t seed = 0;
  std::wstring modeName;
  std::wstring trackName;
};

// What the LAN game asks of the game that holds it.
class LanHost {
 public:
  virtual ~LanHost() = default;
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
  // The frame's notice: for its usual time, or for that long.
  virtual void showNotice(const std::wstring& text) = 0;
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
  // The start of a race (LanStartGate.h): host, the race being loaded;
  // client, takes the host's race into the level being loaded (false, logged:
  // this game does not know its mode or track); the car of the own choice
  // (empty: the last one used).
  virtual LanRaceStart raceToStart() const = 0;
  virtual bool takeHostsRace(const StartParamsDatenpaket& params) = 0;
  virtual std::wstring ownCarChoice() const = 0;
  // The LAN game has been left; the caller's part must outlive this call.
  virtual void lanGameLeft() = 0;
};
