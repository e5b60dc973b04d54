#include "game/app/Tolvo.h"

// Not built yet.
void Tolvo::rebuildProfileList() {}
void Tolvo::onActiveProfileChanged(Profil*, Profil*) {}
void Tolvo::onProfileRowClicked(Trov::GUIWindow&) {}
void Tolvo::updateControlLabels() {}
void Tolvo::setBindingText(Trov::GUIButton*, Trov::Input*) {}
void Tolvo::saveInputs() {}
