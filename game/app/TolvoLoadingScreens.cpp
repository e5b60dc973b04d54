#include "game/app/Tolvo.h"

// Not built yet.
void Tolvo::loadLoadingScreens() {}
void Tolvo::drawLoadingScreen() {}
void Tolvo::setLoadText(const std::wstring&, bool) {}
void Tolvo::setLoadProgress(const float&, bool) {}
void Tolvo::onSceneLoadProgress(float) {}
void Tolvo::onSceneLoadType(SceneLoadType) {}
