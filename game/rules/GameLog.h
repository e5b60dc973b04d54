// The game's own log: "logs\Tolvo.log", a module log like the engine's
// ("logs\TrovEngine.log" and the others). It takes every line the game
// writes (its loading stages with their progress, its "Tolvo: ..." notes,
// the files it finds missing), whatever the main log's thresholds, and
// forwards each line to the main log, which filters it by its thresholds as
// before. So a player's logs show the game's progress while the main log
// stays as quiet as the command line asks (by default it takes nothing).
//
// Made on first use in the working directory of that moment (the folder
// "logs" must exist there, as for every log); lives until the process ends,
// after everything that logs to it. Window thread only.
#pragma once

#include <string>

#include "engine/core/MyLogger.h"

Trov::MyLogFile& gameLog();

// One line of the game's log (the line end is added).
void gameLogLine(int priority, unsigned type, const std::wstring& text);
