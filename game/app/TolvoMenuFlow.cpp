/*
 * Passes mouse presses and releases on to the GUI system and answers the one button click this
 * part handles itself, the confirmed quit. The GUI sees each mouse event first. The game keeps
 * only the time of the last press and its state number; neither is checked or changed in any other
 * way here.
 */
#include "game/app/Tolvo.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/D3DXSprite.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/SpritePair.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "engine/net/SocketManager.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/DeferredLight.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/sound/SoundInterface.h"
#include "engine/trov/SceneFiles.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/GameIds.h"
#include "game/net/GamePakets.h"
#include "platform/win32/clock.h"

void Tolvo::onMouseButtonPressed(Trov::MouseState& mouse, const Trov::TrovMouseButton& button) {
  Trov::GUISystem::getInstance()->onMouseButtonPressed(mouse, button);
  // Stamped after the GUI has had the press, so whatever runs inside that call still sees the time
  // of the press before. GetTickCount counts milliseconds and wraps to 0 after about 49.7 days, so
  // compare times by unsigned subtraction, not by which is larger.
  m_pressTime = GetTickCount();
}

void Tolvo::onMouseButtonReleased(Trov::MouseState& mouse, const Trov::TrovMouseButton& button) {
  Trov::GUISystem::getInstance()->onMouseButtonReleased(mouse, button);
}

// Windows are told apart by their user id, not by pointer, so the handler works for any window it
// is connected to and ignores the ids it does not know.
void Tolvo::onButtonClicked(Trov::GUIWindow& window) {
  const std::wstring& id = window.getUserId();
  if (id == GameIds::kQuitYesButton) m_engine->quit(0);
}

// Not built yet.
void Tolvo::setGameState(const int& state) { m_gameState = state; }
void Tolvo::buildOptionsMenu() {}
void Tolvo::clearControlBinding(Trov::GUIWindow&) {}
void Tolvo::onMenuChanged(Trov::GUIMenu*, Trov::GUIMenu*) {}
void Tolvo::onWindowMarked(Trov::GUIWindow*) {}
void Tolvo::onModusSelected(SelectMenu&, const int&) {}
void Tolvo::onAutoSelected(SelectMenu&, const int&) {}
void Tolvo::onCarAction(Trov::Input&) {}
void Tolvo::onPauseChanged(const bool&) {}
void Tolvo::selectItemSilently(const std::wstring&) {}
