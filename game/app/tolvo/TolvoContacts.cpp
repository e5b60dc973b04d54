#include "engine/sound/KollisionsSoundMatrix.h"
#include "game/app/tolvo/ContactHandler.h"
#include "game/app/tolvo/Tolvo.h"

void Tolvo::onContactNotify(NxContactPair& pair, NxU32 events) {
  // The game time of the physics step whose results are being fetched.
  handleContact(pair, events, m_level.contactGroups, m_times.stepsInFlight, m_links.collisionSounds);
}
