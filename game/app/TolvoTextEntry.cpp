#include "game/app/Tolvo.h"

// Not built yet.
void Tolvo::onKeyTyped(Trov::KeyState&, const unsigned char&) {}
