// The program entry of the game and its intro player.
//
// main (main.cpp) turns its arguments into the narrow command line that
// WinMain takes (without the program name) and returns WinMain's result as
// the exit code.
#pragma once

#include <string>

#include "platform/win32/window.h"

// Puts the engine, the game settings and the game together, runs the main
// loop and writes "config.cfg" on the way out (also after a failed start).
// When the program was asked to end before the game is made (during the intro
// or the engine's start: win32::quitAsked) the game is not made, and the main
// loop ends at once.
// The exit code: WM_QUIT's wParam, the engine's quit code, or -1 when the
// engine cannot initialise. When the display goes away under the game the
// process ends at once with exit code 1, the game's log ending with "WinMain:
// the display is gone; ..." (win32::setDisplayLostHandler).
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

// Plays one video file full-screen through DirectShow until it ends or
// Escape is held. Returns the first failing call's result (the video is then
// not played), else the result of the last event release. Its lines (the
// file refused with the reason, opened, skipped, ended) go to the game's log
// ("logs\Tolvo.log", gameLog) one per event, and are on the disk when it
// returns. The program's end asked for meanwhile (WM_QUIT, or a termination
// signal that closed only the video window) stops the video and is posted
// again as WM_QUIT for the main loop. Window thread only.
HRESULT playVideo(const std::wstring& fileName);
