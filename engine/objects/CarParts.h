// The parts of a car that other subsystems bring: the dust emitters of the
// wheels (the particle system) and the animated driver figures (the
// animated mesh kind). The car reaches them only through these small
// interfaces; the engine installs the particle system's ParticleEffects for
// the dust, and the animated mesh kind implements CarDriverFigure.
//
// While no dust source is installed, a car logs once that it has no dust and
// its emitter entries stay empty; a "DRIVER" child that the factory cannot
// build as a driver figure is dropped.
#pragma once

#include <string>

#include "platform/d3dx9/d3dx9anim.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class ParticleEffects;

// The particle system the wheels raise their dust through (null until the
// engine installs one; see ParticleEffects.h).
void installCarDust(ParticleEffects* effects);
ParticleEffects* installedCarDust();

// A driver figure: an animated scene object whose animation sets include
// "normal", "links" and "rechts".
class CarDriverFigure {
 public:
  virtual ~CarDriverFigure() = default;
  // Cross-fades to the animation set of that name over blendTime seconds
  // (transition 0: linear); restart starts the new track at 0. False when
  // the figure has no such set.
  virtual bool blendToAnimation(const std::wstring& name, const double& blendTime, int transition,
                                const bool& restart) = 0;
  virtual ID3DXAnimationController* getAnimationController() const = 0;
  // Emitted by the figure while it animates: the figure, the track and its
  // set.
  sigslot::signal3<CarDriverFigure&, UINT, ID3DXAnimationSet*> animationEvent;
};

}  // namespace Trov
