/*
 * Passes mouse axis signals on to the GUI and holds the camera functions that the key handling
 * calls. A signal goes to the GUI system first as a pointer move and then, for the wheel axis
 * alone, as a scroll. The camera functions here keep no state and change none, so the view stays
 * as other code set it.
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

// Runs for whichever axis is signalled; the axis only decides whether the wheel step follows.
void Tolvo::onMouseAxis(Trov::MouseState& mouse, const Trov::TrovAchse& axis) {
  Trov::GUISystem* gui = Trov::GUISystem::getInstance();
  // Comes before the wheel call, so the GUI has handled this mouse state as a move before it
  // scrolls.
  gui->onMouseMoved(mouse);
  // The wheel's whole-axis signal comes once per wheel event: it scrolls the
  // scroll panel under the pointer.
  if (axis == Trov::ACHSE_W) gui->onMouseWheel(mouse);
}

// Not built yet.
void Tolvo::setActiveCamera(Trov::Camera*) {}
// Null makes handlePlayerKey skip setActiveCamera, so F2 (step -1) and F3 (step 1) keep the
// current camera.
Trov::Camera* Tolvo::cycleCamera(Trov::Camera*, int) { return nullptr; }
// handlePlayerKey passes step -1 for F1 and 1 for F4, and ignores the result.
Trov::BaseObjekt* Tolvo::cycleAttachPoint(Trov::Camera*, int, int) { return nullptr; }
void Tolvo::applyCameraPreset() {}
void Tolvo::updateCamera() {}
