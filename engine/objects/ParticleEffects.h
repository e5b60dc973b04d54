// ParticleEffects: what scene objects (the car's wheels) ask of the particle
// system, without depending on it.
//
// The engine object hands an implementation (the particle manager) to the
// objects that make effects. startEmitter clones a loaded emitter template,
// adds the copy to the running emitters and hands the caller a control with
// a reference of its own; the caller attaches it to a point, switches it on
// and off, picks the particles of the ground it drives on, and lets go with
// releaseControl (after setDead(true) when the effect should end now).
// Main thread only.
#pragma once

#include <string>

namespace Trov {

class AttachPoint;

class ParticleEmitterControl {
 public:
  // While off the emitter counts and ages but spawns nothing.
  virtual void setEmitting(bool on) = 0;
  // Spawns only copies of the templates of that name (none: spawns nothing).
  virtual void setActivePartikel(const std::wstring& name) = 0;
  // The point it spawns at (null: its own position).
  virtual void attachTo(AttachPoint* point) = 0;
  virtual void setDead(bool dead) = 0;
  virtual bool isDead() const = 0;
  // Gives back the reference startEmitter handed out.
  virtual void releaseControl() = 0;

 protected:
  ~ParticleEmitterControl() = default;
};

class ParticleEffects {
 public:
  virtual ~ParticleEffects() = default;
  // A running copy of the template of that name, or null when no template
  // has it (the caller does without the effect).
  virtual ParticleEmitterControl* startEmitter(const std::wstring& templateName) = 0;
};

}  // namespace Trov
