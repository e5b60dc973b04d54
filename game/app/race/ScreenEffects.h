// ScreenEffects: the screen fades of the game (Tolvo), a part of the game.
//
// One object exists from the game's construction to its teardown. It owns
// three fades and hands their values to the post effects' parameters
// (ScreenEffectsLogic.h names them and their values):
//
//   the blur fade   the pause menu blurs the frame (0 clear .. 1 blurred);
//   the tiling      the pause menu breaks the frame into tiles (the tiles'
//                   size, their blend and edge width);
//   the saturation  the colour (-1 grey .. 0 full colour): a level starts
//                   grey, the countdown brings the colour, the results fade
//                   to grey again.
//
// Each fade tells its value on every update, also while it stands at an end;
// its slot sets the parameters through handles found once, which set
// nothing while the value stands. The blur fade and the tiling run by
// themselves at their speed (advance, once a tick); the saturation is moved
// by the countdown and the colour's fade-in.
//
// Needs nothing of the game but the links' render manager (null: the fades
// run and set nothing). Main thread only.
#pragma once

#include <array>

#include "engine/core/Interpolation.h"
#include "engine/render/RenderManager.h"
#include "game/app/base/EngineLinks.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

class ScreenEffects : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // The tiling starts at (screen width, 0, 0): no tiles.
  ScreenEffects(const EngineLinks& links, float screenWidth);
  ScreenEffects(const ScreenEffects&) = delete;
  ScreenEffects& operator=(const ScreenEffects&) = delete;

  // One tick of real time: the blur fade and the tiling move on.
  void advance(float realStep);
  // The pause: blurred (the pause menu) the frame blurs into large tiles,
  // else it clears into small ones; the tiling's parameters follow at once.
  void pause(bool blurred, float screenWidth);
  // A level is released: grey until the countdown brings the colour.
  void startGrey();
  // The countdown's share of the colour (0 grey .. 1 full colour).
  void setColourFraction(float fraction);
  // The colour comes back by this share (no countdown runs).
  void fadeInColour(float share);
  // The results: from the colour now to grey.
  void fadeToGrey();

  const Trov::Interpolation<float>& blurFade() const { return m_blurFade; }
  const Trov::Interpolation<D3DXVECTOR3>& tiling() const { return m_tiling; }
  const Trov::Interpolation<float>& saturation() const { return m_saturation; }

  // The fades' slots: their values to the post effects' parameters.
  void onBlurFadeChanged(Trov::Interpolation<float>& blur);
  void onTilingChanged(Trov::Interpolation<D3DXVECTOR3>& tiling);
  void onSaturationChanged(Trov::Interpolation<float>& saturation);

 private:
  Trov::RenderManager* m_renderManager = nullptr;
  Trov::Interpolation<float> m_blurFade{0.0f};
  Trov::Interpolation<D3DXVECTOR3> m_tiling{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
  Trov::Interpolation<float> m_saturation{0.0f};
  // The parameters, in the order of screeneffects::blurParameters,
  // tilingParameters and saturationParameters.
  std::array<Trov::PostEffectParam, 2> m_blurParams;
  std::array<Trov::PostEffectParam, 4> m_tilingParams;
  std::array<Trov::PostEffectParam, 2> m_saturationParams;
};
