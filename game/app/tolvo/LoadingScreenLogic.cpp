/*
 * Supplies the names, texts and bar values of the loading screens and draws one of them directly
 * to the device. The splash flag selects the screen and its bar throughout. Progress passes
 * through barFraction, which maps a scene's share onto the bar, and then grownFraction, which
 * stops it running back. reportRedraws limits how often present is worth calling.
 */
#include "game/app/tolvo/LoadingScreenLogic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/TextManager.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXSprite.h"
#include "engine/gui/GUIProgressBar.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "game/app/base/GameIds.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9core.h"

namespace loadingscreen {

namespace {

// The colour a loading screen is drawn on: opaque grey.
constexpr D3DCOLOR kLoadingClearColour = 0xFF808080u;
// Taken from the table's size, so the range check in stageTextKey follows when the table changes.
constexpr int kStageCount = static_cast<int>(std::size(GameIds::kLoadStageTexts));

}  // namespace

const wchar_t* screenName(bool splash) { return splash ? GameIds::kSplashScreen : GameIds::kLoadingScreen; }

const wchar_t* barName(bool splash) { return splash ? GameIds::kSplashProgress : GameIds::kLoadProgress; }

const wchar_t* stageTextKey(int stage) {
  if (stage < 0 || stage >= kStageCount) return nullptr;
  return GameIds::kLoadStageTexts[stage];
}

std::wstring stageText(int stage, Trov::TextManager* texts) {
  const wchar_t* key = stageTextKey(stage);
  if (key == nullptr || texts == nullptr) return std::wstring();
  return texts->getText(key);
}

// With offset 0 and factor 0.2, a progress of 0.5 gives 0.1, so one load can fill just its part of
// the bar.
float barFraction(float offset, float factor, float progress) {
  const float p = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
  const float fraction = offset + factor * p;
  // A NaN from the offset or factor would pass through std::clamp unchanged, so it is caught here.
  if (!std::isfinite(fraction)) return 0.0f;
  return std::clamp(fraction, 0.0f, 1.0f);
}

// A bar at 0.2 asked for 0.05 stays at 0.2; asked for 0.5 it moves to 0.5.
float grownFraction(float shown, float fraction) {
  const float from = std::isfinite(shown) ? std::clamp(shown, 0.0f, 1.0f) : 0.0f;
  if (!std::isfinite(fraction)) return from;
  return std::max(from, std::clamp(fraction, 0.0f, 1.0f));
}

// For example, drawn at 0xFFFFFFF0 and asked at 0x00000060, the difference is 112 ms, so the
// screen is redrawn.
bool reportRedraws(std::uint32_t now, std::uint32_t drawnAt, bool drawnBefore) {
  // Unsigned difference: right across the clock's wrap.
  return !drawnBefore || static_cast<std::uint32_t>(now - drawnAt) >= kReportRedrawInterval;
}

// Sets the bars directly, since grownFraction would never take them back to 0.
void resetBars(Trov::GUIWindow* screens) {
  for (bool splash : {true, false}) {
    Trov::GUIProgressBar* bar = findBar(screens, splash);
    if (bar == nullptr) continue;
    bar->setValueRelative(0.0f);
    if (Trov::GUILabel* label = bar->getLabel()) label->setText(std::wstring());
  }
}

Trov::GUIProgressBar* findBar(Trov::GUIWindow* screens, bool splash) {
  if (screens == nullptr) return nullptr;
  return dynamic_cast<Trov::GUIProgressBar*>(screens->findChild(barName(splash)));
}

bool present(Trov::GUIWindow* screens, bool splash, Trov::GUISystem& gui) {
  if (screens == nullptr) return false;
  Trov::GUIWindow* screen = screens->findChild(screenName(splash));
  Trov::D3DInterface* d3d = gui.getD3DInterface();
  IDirect3DDevice9* device = d3d != nullptr ? d3d->getDevice() : nullptr;
  if (screen == nullptr || device == nullptr) return false;
  // The reference keeps the screen alive until its visible flag has been put back below.
  screen->addRef();
  screen->getOptions().visible = true;
  DWORD clear = D3DCLEAR_TARGET;
  const D3DPRESENT_PARAMETERS* params = d3d->getPresentParams();
  // Direct3D 9 fails the whole clear when a depth buffer is named but none is attached, so the
  // flag depends on the device's parameters.
  if (params != nullptr && params->EnableAutoDepthStencil) clear |= D3DCLEAR_ZBUFFER;
  device->Clear(0, nullptr, clear, kLoadingClearColour, 1.0f, 0);
  if (SUCCEEDED(device->BeginScene())) {
    Trov::D3DXSprite* sprite = gui.getSprite();
    if (sprite != nullptr) sprite->begin(D3DXSPRITE_ALPHABLEND);
    gui.setStencilInUse(false);
    gui.getCachedStencilKey().clear();
    screen->draw(gui.getScreenRect());
    // Ending the sprite draws what it has batched, so it must come before the stencil test is
    // turned off and the scene ends.
    if (sprite != nullptr) sprite->end();
    if (gui.isStencilInUse()) device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    gui.setStencilInUse(false);
    device->EndScene();
  }
  // Runs even when BeginScene failed; the cleared buffer is then presented and the result is still
  // true.
  device->Present(nullptr, nullptr, nullptr, nullptr);
  screen->getOptions().visible = false;
  screen->release();
  return true;
}

}  // namespace loadingscreen
