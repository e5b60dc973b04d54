/*
 * Keeps the blur, tiling and saturation fades and passes their values to the post effects. A
 * fade's change signal reaches the slot connected in the constructor, which gets the parameter
 * values from screeneffects and sets them through the stored handles. Blur and tiling run on real
 * time once pause() has given them a new target, while the saturation waits for a caller to move
 * it. Without a render manager the slots return early.
 */
#include "game/app/race/ScreenEffects.h"

#include <array>
#include <cassert>
#include <cstddef>

#include "game/app/base/GameIds.h"
#include "game/app/race/ScreenEffectsLogic.h"

namespace {

// The blur fade and the tiling run at this many fractions per second.
constexpr float kEffectFadeSpeed = 2.0f;

// Handles and values are paired by index, and the shared N makes arrays of different lengths fail
// to compile. The assert catches a wrong order, but only in builds that keep asserts.
template <std::size_t N>
void setEffectParameters(Trov::RenderManager& render, std::array<Trov::PostEffectParam, N>& handles,
                         const std::array<screeneffects::EffectParameter, N>& parameters) {
  for (std::size_t i = 0; i < N; ++i) {
    assert(handles[i].getMapping() == parameters[i].name);
    render.setPostEffectParamFloat(handles[i], parameters[i].value);
  }
}

}  // namespace

ScreenEffects::ScreenEffects(const EngineLinks& links, float screenWidth)
    : m_renderManager(links.renderManager),
      m_blurParams{Trov::PostEffectParam(GameIds::kBlurFadingParameter),
                   Trov::PostEffectParam(GameIds::kBlurEnableParameter)},
      m_tilingParams{Trov::PostEffectParam(GameIds::kTilingTilesParameter),
                     Trov::PostEffectParam(GameIds::kTilingBlendParameter),
                     Trov::PostEffectParam(GameIds::kTilingEdgeWidthParameter),
                     Trov::PostEffectParam(GameIds::kTilingEnableParameter)},
      m_saturationParams{Trov::PostEffectParam(GameIds::kSaturationParameter),
                         Trov::PostEffectParam(GameIds::kSaturationEnableParameter)} {
  m_blurFade.autoAdvance = true;
  m_blurFade.speed = kEffectFadeSpeed;
  // With from, to and current all equal the tiling stands still until the first pause() sets a
  // target.
  m_tiling.from = m_tiling.to = m_tiling.current = D3DXVECTOR3(screenWidth, 0.0f, 0.0f);
  m_tiling.autoAdvance = true;
  m_tiling.speed = kEffectFadeSpeed;
  m_blurFade.changedSignal.connect(this, &ScreenEffects::onBlurFadeChanged);
  m_tiling.changedSignal.connect(this, &ScreenEffects::onTilingChanged);
  m_saturation.changedSignal.connect(this, &ScreenEffects::onSaturationChanged);
}

void ScreenEffects::advance(float realStep) {
  m_blurFade.update(realStep);
  m_tiling.update(realStep);
}

void ScreenEffects::pause(bool blurred, float screenWidth) {
  // Starting from the current value lets a pause that is ended halfway through the fade turn round
  // without a jump.
  m_blurFade.from = m_blurFade.current;
  m_blurFade.to = blurred ? 1.0f : 0.0f;
  m_blurFade.setFraction(0.0f);
  m_tiling.from = m_tiling.current;
  // For a width of 1600 the target is (100, 1, 0.15) when blurred and (400, 0, -1.15) otherwise;
  // the blend of 0 at the end switches the tiling off.
  m_tiling.to = blurred ? D3DXVECTOR3(screenWidth / 16.0f, 1.0f, 0.15f) : D3DXVECTOR3(screenWidth / 4.0f, 0.0f, -1.15f);
  m_tiling.exponent = blurred ? 0.25f : 4.0f;
  m_tiling.advance(-m_tiling.getFraction());
  // The parameters follow at once.
  m_tiling.changedSignal.emit(m_tiling);
}

void ScreenEffects::startGrey() { m_saturation.setRange(-1.0f, 0.0f, -1.0f); }

void ScreenEffects::setColourFraction(float fraction) { m_saturation.setFraction(fraction); }

void ScreenEffects::fadeInColour(float share) { m_saturation.advance(share); }

// This only sets the fade up, starting from the colour now shown; advance() does not move the
// saturation. With -1 as the target, later fadeInColour() calls lead towards grey, until
// startGrey() sets the range again.
void ScreenEffects::fadeToGrey() {
  m_saturation.from = m_saturation.current;
  m_saturation.setFraction(0.0f);
  m_saturation.to = -1.0f;
}

void ScreenEffects::onBlurFadeChanged(Trov::Interpolation<float>& blur) {
  if (m_renderManager == nullptr) return;
  setEffectParameters(*m_renderManager, m_blurParams, screeneffects::blurParameters(blur.current));
}

void ScreenEffects::onTilingChanged(Trov::Interpolation<D3DXVECTOR3>& tiling) {
  if (m_renderManager == nullptr) return;
  setEffectParameters(*m_renderManager, m_tilingParams, screeneffects::tilingParameters(tiling.current));
}

void ScreenEffects::onSaturationChanged(Trov::Interpolation<float>& saturation) {
  if (m_renderManager == nullptr) return;
  setEffectParameters(*m_renderManager, m_saturationParams, screeneffects::saturationParameters(saturation.current));
}
