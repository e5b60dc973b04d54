#include "engine/sound/KollisionsSoundMatrix.h"
#include "game/app/ContactHandler.h"
#include "game/app/Tolvo.h"

void Tolvo::onContactNotify(NxContactPair& pair, NxU32 events) {
  // The game step of the tick whose physics results are being fetched.
  handleContact(pair, events, m_level.contactGroups, m_times.dt, m_links.collisionSounds);
}
