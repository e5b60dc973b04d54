#include "game/app/Tolvo.h"

// Not built yet.
void Tolvo::onRoundEnded(Rennmodus&) {}
void Tolvo::onModusEnded(Rennmodus&) {}
void Tolvo::onRoundFinished(Trov::RennwagenData&) {}
void Tolvo::onStreckeSelected(SelectMenu&, const int&) {}
void Tolvo::recordBestLap() {}
void Tolvo::saveStatistics() {}
