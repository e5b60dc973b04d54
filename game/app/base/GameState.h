// The menu-flow states: where the player stands between the main menu and
// the race's start. The game holds its state (Tolvo::m_gameState); the menu
// flow sets it as menus become active, the LAN lobby moves it through the
// choices of a network game, the menu camera's presets follow its order
// (MenuCameraPresets.h) and the frame's texts read it (RenderLogic.h).
//
// A plain enum and a plain function; any thread.
#pragma once

namespace menuflow {

// The menu-flow states; the menu camera's presets follow this order.
enum class GameState : int {
  MainMenu = 0,
  Help = 1,
  Credits = 2,
  Options = 3,
  QuitQuestion = 4,
  Profiles = 5,
  ModeChoice = 6,
  CarChoice = 7,
  TrackChoice = 8,
  RaceStart = 9,
};

// The race's start is under way: the choice of mode, car and track, or the
// wait for the host's start.
constexpr bool startsRace(GameState state) { return state >= GameState::ModeChoice && state <= GameState::RaceStart; }

}  // namespace menuflow
