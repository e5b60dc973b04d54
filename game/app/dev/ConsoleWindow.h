// ConsoleWindow: the in-game console's window, a part of the game (Tolvo).
//
// One object exists as long as the game does. It owns the console's lines
// on the screen (ConsolePanel.h: one label per entry of the engine's
// console history in the scroll panel of the window "Console") and whether
// it listens to the history yet. The window slides in and out with the
// console; the history's signals reach the part from the console's first
// opening on (the lines are on the screen only from then on), and every
// change finds the level's panel first: a new level's panel gets a line for
// every entry so far, and slides in when the console is open.
//
// Its slots are the console's signals, which the part connects itself: the
// engine's toggle signal when it is made, the history's at the first
// opening. It asks nothing of the game: it takes the engine (its console and
// history) and the GUI from the links at construction. Main thread only.
#pragma once

#include "game/app/base/EngineLinks.h"
#include "game/app/dev/ConsolePanel.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class GUISystem;
class TrovEngine;
class TypedConsoleCommand;
}  // namespace Trov

class ConsoleWindow : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // The links' engine whose console shows and GUI with the window (neither
  // null; they outlive the part).
  explicit ConsoleWindow(const EngineLinks& links);
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  // ---- The console's signals ----------------------------------------------------
  // Opened or closed: the window slides in (over every menu) or out.
  void onConsoleShown(const bool& shown);
  // The history's signals (connected at the first opening).
  void onConsoleCommandAdded(Trov::TypedConsoleCommand* entry, const int& position);
  void onConsoleCommandChanged(Trov::TypedConsoleCommand* entry);
  void onConsoleCommandRemoved(Trov::TypedConsoleCommand* entry);

  // The lines shown (for the checks).
  const consolepanel::ConsolePanel& panel() const { return m_panel; }

 private:
  // Takes the level's line panel; a panel the lines were not shown in yet
  // (a new level's GUI) gets a line for every entry of the history, and
  // slides in when the console is open. True when the panel changed.
  bool syncPanel();

  Trov::TrovEngine& m_engine;
  Trov::GUISystem& m_gui;
  consolepanel::ConsolePanel m_panel;
  bool m_connected = false;
};
