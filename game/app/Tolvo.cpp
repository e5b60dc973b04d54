#include "game/app/Tolvo.h"

#include "engine/core/MeasureManager.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/input/TastaturLayout.h"
#include "engine/net/SocketManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/net/GamePakets.h"

namespace {

constexpr double kMaxFps = 60.0;
// The colour of a frame with nothing drawn on it.
constexpr D3DCOLOR kClearColour = 0xFF203040u;

}  // namespace

Tolvo::Tolvo() : m_engine(&Trov::TrovEngine::getInstance()) {
  m_engine->updateSignal.connect(this, &Tolvo::update);
  m_engine->renderSignal.connect(this, &Tolvo::render);
  m_engine->setMaxFps(kMaxFps);
  Trov::Measures::setProfilingEnabled(false);
  Trov::TastaturLayoutManager::getInstance()->loadFile(L"tastaturlayout.lay");
  // The game's packet kinds, before any socket opens.
  registerGamePakets();
}

Tolvo::~Tolvo() { disconnect_all(); }

void Tolvo::update() {
  // Sends what the sockets held back.
  m_engine->getSocketList()->update();
}

void Tolvo::render() {
  // The frame: begin the scene, clear, end the scene, present. (The render
  // passes, the GUI and the texts are drawn between clear and end.)
  Trov::D3DInterface* d3d = m_engine->getD3DInterface();
  IDirect3DDevice9* device = d3d != nullptr ? d3d->getDevice() : nullptr;
  if (device == nullptr) return;
  if (FAILED(device->BeginScene())) return;
  DWORD clear = D3DCLEAR_TARGET;
  if (m_engine->getD3DInitParams().m_presentParams.EnableAutoDepthStencil) clear |= D3DCLEAR_ZBUFFER;
  device->Clear(0, nullptr, clear, kClearColour, 1.0f, 0);
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
}
