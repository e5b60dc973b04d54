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

namespace {

// The colour of a frame with nothing drawn on it.
constexpr D3DCOLOR kClearColour = 0xFF203040u;
// The mouse pointer's size on the screen.
constexpr LONG kMousePointerSize = 50;
// The sprite batch of the texts and the pointer blends by alpha.
constexpr DWORD kSpriteAlphaBlend = 16;

}  // namespace

void Tolvo::render() {
  // The frame: with a scene and a camera, the camera's transforms and the
  // render manager's frame (whose stages begin and end their own scenes);
  // without, a cleared frame. Then the scene for the GUI and the texts, and
  // present.
  Trov::D3DInterface* d3d = m_engine->getD3DInterface();
  IDirect3DDevice9* device = d3d != nullptr ? d3d->getDevice() : nullptr;
  if (device == nullptr) return;
  Trov::Camera* camera = m_engine->getCameraManager()->getActiveCamera();
  const bool scene = m_sceneLoaded && camera != nullptr;
  if (scene) {
    camera->setDeviceTransforms();
    m_engine->getRenderManager()->render(*camera);
  }
  if (FAILED(device->BeginScene())) return;
  if (!scene) {
    DWORD clear = D3DCLEAR_TARGET;
    if (m_engine->getD3DInitParams().m_presentParams.EnableAutoDepthStencil) clear |= D3DCLEAR_ZBUFFER;
    device->Clear(0, nullptr, clear, kClearColour, 1.0f, 0);
  }
  Trov::GUISystem::getInstance()->draw();
  drawMousePointer();
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
}

void Tolvo::drawMousePointer() {
  Trov::D3DInterface* d3d = m_engine->getD3DInterface();
  Trov::DirectInputInterface* input = m_engine->getDirectInputInterface();
  Trov::SpritePair* sprites = d3d->getSprites();
  if (m_mouseTexture == nullptr || input == nullptr || sprites == nullptr) return;
  const Trov::MouseState& mouse = input->getMouseState();
  const LONG x = std::lround(mouse.x), y = std::lround(mouse.y);
  const RECT where{x, y, x + kMousePointerSize, y + kMousePointerSize};
  Trov::D3DXSprite& sprite = sprites->getD3DXSprite();
  sprite.begin(kSpriteAlphaBlend);
  sprite.drawTexture(&m_mouseTexture, nullptr, where, Trov::SDP_SCALE, Trov::SDP_SCALE, 0xFFFFFFFFu);
  sprite.end();
}
