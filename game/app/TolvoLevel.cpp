#include "game/app/Tolvo.h"

// Not built yet.
void Tolvo::startLevel(int) {}
void Tolvo::updateLoading() {}
void Tolvo::readLevelConfig(Trov::XMLNode&, bool&) {}
