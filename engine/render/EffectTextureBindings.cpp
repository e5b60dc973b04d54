/*
 * Keeps one record for each pair of effect and parameter that was given a non-null texture, and
 * stays connected to an effect's deletedSignal while at least one record names that effect. bind
 * adds or drops single records, unbind and unbindAll null the parameters before they drop theirs,
 * and the deletion slot drops records without touching the effect.
 */
#include "engine/render/EffectTextureBindings.h"

#include <algorithm>

#include "engine/graphics/Effect.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

EffectTextureBindings::~EffectTextureBindings() { unbindAll(); }

bool EffectTextureBindings::holds(const Effect* effect) const {
  return std::any_of(m_bindings.begin(), m_bindings.end(), [effect](const Binding& b) { return b.effect == effect; });
}

// Leaves the record itself to the caller, which may still be walking the vector.
void EffectTextureBindings::clearParameter(const Binding& binding) {
  ID3DXEffect* fx = binding.effect->getD3DXEffect();
  if (fx == nullptr) return;
  if (D3DXHANDLE h = binding.effect->getParameterHandle(binding.parameter)) fx->SetTexture(h, nullptr);
}

void EffectTextureBindings::bind(Effect* effect, const std::wstring& parameter, IDirect3DBaseTexture9* texture) {
  if (effect == nullptr) return;
  ID3DXEffect* fx = effect->getD3DXEffect();
  const D3DXHANDLE h = fx != nullptr ? effect->getParameterHandle(parameter) : nullptr;
  // Set even when the pair is already recorded, so a second bind swaps the texture while size()
  // stays the same.
  if (h != nullptr) fx->SetTexture(h, texture);
  auto same = [&](const Binding& b) { return b.effect == effect && b.parameter == parameter; };
  const bool recorded = std::any_of(m_bindings.begin(), m_bindings.end(), same);
  if (texture != nullptr && h != nullptr) {
    if (recorded) return;
    // Must come before the push_back: holds is still false for an effect's first record, which
    // gives one connection however many parameters follow.
    if (!holds(effect)) effect->deletedSignal.connect(this, &EffectTextureBindings::onEffectDeleted);
    m_bindings.push_back({effect, effect, parameter});
    return;
  }
  // Reached with a null texture, or when the effect no longer has the parameter.
  if (!recorded) return;
  m_bindings.erase(std::remove_if(m_bindings.begin(), m_bindings.end(), same), m_bindings.end());
  if (!holds(effect)) effect->deletedSignal.disconnect(this);
}

void EffectTextureBindings::unbind(Effect* effect) {
  if (effect == nullptr || !holds(effect)) return;
  for (const Binding& b : m_bindings) {
    if (b.effect == effect) clearParameter(b);
  }
  forgetEffect(effect);
  effect->deletedSignal.disconnect(this);
}

// Each round removes all records of the front effect, so the loop ends.
void EffectTextureBindings::unbindAll() {
  while (!m_bindings.empty()) unbind(m_bindings.front().effect);
}

void EffectTextureBindings::forgetEffect(Effect* effect) {
  m_bindings.erase(
      std::remove_if(m_bindings.begin(), m_bindings.end(), [effect](const Binding& b) { return b.effect == effect; }),
      m_bindings.end());
}

void EffectTextureBindings::onEffectDeleted(NamedObject* object) {
  // Only the pointer is compared: the effect part is gone already, and its
  // compiled effect with every texture it held.
  m_bindings.erase(
      std::remove_if(m_bindings.begin(), m_bindings.end(), [object](const Binding& b) { return b.object == object; }),
      m_bindings.end());
}

}  // namespace Trov
