#include "game/rules/GameLog.h"

Trov::MyLogFile& gameLog() {
  // The main log is made first, so it outlives the game's log that forwards to it.
  static Trov::MyLogFile* log = [] {
    Trov::MyLogger::getInstance();
    static Trov::MyLogFile file(L"logs\\Tolvo.log", true);
    return &file;
  }();
  return *log;
}

void gameLogLine(int priority, unsigned type, const std::wstring& text) {
  gameLog().write(priority, type, text + L"\n");
}
