// The parts of a car that other subsystems bring: the dust emitters of the
// wheels (the particle system) and the animated driver figures (the
// animated mesh kind). The car reaches them only through these small
// interfaces; the particle system installs its CarDustSource, and the
// animated mesh kind implements CarDriverFigure.
//
// While no dust source is installed, a car logs once that it has no dust and
// its emitter entries stay empty; a "DRIVER" child that the factory cannot
// build as a driver figure is dropped.
#pragma once

#include <string>

#include "platform/d3dx9/d3dx9anim.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class AttachPoint;
class BaseObjekt;

// A live particle emitter, owned by the particle system: it follows the
// point it is attached to (and forgets it when the point goes away), spawns
// while emitting, and is deleted by its owner once it is dead. The car drops
// its pointer when it marks the emitter dead.
class CarDustEmitter {
 public:
  virtual ~CarDustEmitter() = default;
  virtual void attachTo(AttachPoint* point) = 0;
  virtual void setEmitting(bool on) = 0;
  virtual void setDead(bool dead) = 0;
  // The emitter's active particle templates become those of exactly that
  // name (none when no template matches).
  virtual void selectTemplates(const std::wstring& name) = 0;
};

// Makes live emitters from the particle system's emitter templates.
class CarDustSource {
 public:
  virtual ~CarDustSource() = default;
  // A copy of the template of exactly that name, already handed to the
  // particle system's update list; null when there is no such template.
  virtual CarDustEmitter* createEmitter(const std::wstring& templateName) = 0;

  // The process-wide source (null until the particle system installs one).
  static void install(CarDustSource* source);
  static CarDustSource* installed();
};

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
