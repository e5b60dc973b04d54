#include "game/app/Tolvo.h"

// Not built yet.
void Tolvo::onContactNotify(NxContactPair&, NxU32) {}
