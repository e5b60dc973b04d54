// The screen effects the pause, the countdown and the results drive: the
// fades hand their values to the post effects' parameters.
#include <array>
#include <cassert>
#include <cstddef>

#include "engine/render/RenderManager.h"
#include "game/app/OptionsLogic.h"
#include "game/app/TickCache.h"
#include "game/app/Tolvo.h"

// The fades tell their value on every update, also while it stands at an
// end: the parameters are set through handles found once, which set nothing
// while the value stands.
namespace {

template <std::size_t N>
void setEffectParameters(Trov::RenderManager& render, std::array<Trov::PostEffectParam, N>& handles,
                         const std::array<options::EffectParameter, N>& parameters) {
  for (std::size_t i = 0; i < N; ++i) {
    assert(handles[i].getMapping() == parameters[i].name);
    render.setPostEffectParamFloat(handles[i], parameters[i].value);
  }
}

}  // namespace

void Tolvo::onBlurFadeChanged(Trov::Interpolation<float>& blur) {
  if (m_renderManager == nullptr) return;
  setEffectParameters(*m_renderManager, tickCache().blur, options::blurParameters(blur.current));
}

void Tolvo::onTilingChanged(Trov::Interpolation<D3DXVECTOR3>& tiling) {
  if (m_renderManager == nullptr) return;
  setEffectParameters(*m_renderManager, tickCache().tiling, options::tilingParameters(tiling.current));
}

void Tolvo::onSaturationChanged(Trov::Interpolation<float>& saturation) {
  if (m_renderManager == nullptr) return;
  setEffectParameters(*m_renderManager, tickCache().saturation, options::saturationParameters(saturation.current));
}
