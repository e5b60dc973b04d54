// EffectTextureBindings: which effects hold which of a pass's textures.
//
// A render pass hands its render targets to the effects it draws with
// (SetTexture on a parameter). An effect keeps a reference to every texture
// set on it, so a target handed out and never taken back outlives the pass's
// own release of it, and a device reset is refused while it lives. The pass
// records each hand-out here and takes its textures back (sets the
// parameters to no texture) when an effect's turn ends, when its targets go
// (device lost, quality change, deactivation) and when it is destroyed.
// Effects destroyed before the pass drop out of the record by their
// destruction signal; an effect rebuilt since the hand-out (a new compiled
// effect, which holds nothing) is simply given no texture again.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class Effect;
class NamedObject;

class EffectTextureBindings : public sigslot::has_slots<> {
 public:
  EffectTextureBindings() = default;
  ~EffectTextureBindings() override;
  EffectTextureBindings(const EffectTextureBindings&) = delete;
  EffectTextureBindings& operator=(const EffectTextureBindings&) = delete;

  // Sets the texture on the effect's parameter of that name (nothing when
  // the effect is not built or lacks the parameter) and records it; a null
  // texture takes that parameter back.
  void bind(Effect* effect, const std::wstring& parameter, IDirect3DBaseTexture9* texture);
  // Takes back every texture handed to this effect.
  void unbind(Effect* effect);
  // Takes back every texture handed to any effect.
  void unbindAll();

  // How many parameters hold a texture of the pass now.
  std::size_t size() const { return m_bindings.size(); }
  bool holds(const Effect* effect) const;

 private:
  struct Binding {
    Effect* effect;
    const NamedObject* object;  // the same object, for its destruction signal
    std::wstring parameter;
  };
  void clearParameter(const Binding& binding);
  void forgetEffect(Effect* effect);
  void onEffectDeleted(NamedObject* object);

  std::vector<Binding> m_bindings;
};

}  // namespace Trov
