// Particles: the short-lived things emitters spawn.
//
// Three kinds. A plain Partikel only ages and dies and shows nothing. An
// ObjektPartikel carries its own copy of a registered scene object: once
// activated the copy is an ordinary registered object in the scene graph
// (the render passes draw it like any other), and every update the particle
// fades the copy's scale and alpha in and out. A PhysXPartikel does the same
// with an object that has a physics actor: the actor is created at
// activation, an extra force pushes it every update, the particle dies when
// the actor gets slower than its minimum speed, and writes to the actor wait
// until the physics scene accepts them.
//
// Templates are read from "PARTIKEL" nodes ("NAME", "TYPE" "PHYSX" or
// "OBJEKT", "OBJEKT" naming a registered object; children "LIFETIME",
// "BASE_SCALE", "MIN_/MAX_EXTRA_FORCE", "MIN_/MAX_FADING_SCALE",
// "MIN_/MAX_FADING_VERH", "MIN_/MAX_ALPHA_VERH", "SPEED"); every particle in
// the world is a clone of a template with its own random draws (the
// process-wide generator: a value between min and max is
// max + r x (min - max), r in [0, 1]).
//
// Lifetimes: a copy dies in the first update after its age exceeds its
// lifetime (a lifetime of 0 lives one update); a lifetime below 0 (the
// default, no "LIFETIME") is endless, as for emitters: such a particle lives
// until its emitter goes or it gets slower than its minimum speed, and does
// not fade.
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/core/NamedObject.h"
#include "platform/d3dx9/d3dx9math.h"

class NxActor;

namespace Trov {

class BaseObjekt;
class ObjektManager;
class PhysXScene;
class XMLNode;

// What particles need of the running level; the engine object fills it.
// Without a registry objects are neither found nor registered; without the
// scene hooks copies are registered but not put into a scene graph; without
// a physics scene skid marks are not laid onto the ground.
struct PartikelWorld {
  ObjektManager* objects = nullptr;
  std::function<void(BaseObjekt*)> insertIntoScene;
  std::function<void(BaseObjekt*)> removeFromScene;
  std::function<PhysXScene*()> activePhysXScene;
};

// A draw between min and max with a fresh r: max + r x (min - max).
float drawBetween(float minimum, float maximum);

class Partikel : public NamedObject {
 public:
  // A template from a "PARTIKEL" node.
  Partikel(const XMLNode& node, const PartikelWorld* world);
  ~Partikel() override = default;

  // A copy with its own draws; the caller owns its reference.
  virtual Partikel* clone() const { return new Partikel(*this); }
  virtual void update(double dt);
  virtual bool isDead() const;
  // Puts the particle into the world (nothing for a plain particle).
  virtual void activate() {}
  virtual void setScale(const D3DXVECTOR3& scale) { m_baseScale = scale; }
  virtual void setPosition(const D3DXVECTOR3& position) { (void)position; }
  virtual void setLinearVelocity(const D3DXVECTOR3& velocity) { (void)velocity; }
  virtual void setRotation(const D3DXQUATERNION& rotation) { (void)rotation; }
  virtual void setAngularVelocity(const D3DXVECTOR3& velocity) { (void)velocity; }

  void setDead(bool dead) {
    m_deadSet = true;
    m_dead = dead;
  }
  bool isTemplate() const { return m_template; }
  float getAge() const { return m_age; }
  float getLifetime() const { return m_lifetime; }
  float getSpeed() const { return m_speed; }
  const D3DXVECTOR3& getBaseScale() const { return m_baseScale; }
  const D3DXVECTOR3& getExtraForce() const { return m_extraForce; }
  const D3DXVECTOR3& getFadingScale() const { return m_fadingScale; }
  float getFadeIn() const { return m_fadeIn; }
  float getFadeOut() const { return m_fadeOut; }
  float getAlphaIn() const { return m_alphaIn; }
  float getAlphaOut() const { return m_alphaOut; }
  // The scale and alpha the fading gives at the current age.
  void fadeValues(D3DXVECTOR3& scale, float& alpha) const;

 protected:
  // The copy: template name + "_INSTANZ", the ranges copied, the draws made.
  Partikel(const Partikel& source);
  // Ages the particle; true when it is still alive afterwards.
  bool age(double dt);

  const PartikelWorld* m_world = nullptr;
  float m_age = 0.0f;
  float m_lifetime = -1.0f;
  float m_lifetimeMin = -1.0f;
  float m_lifetimeMax = -1.0f;
  float m_speed = 0.0f;
  float m_minSpeed = -1.0f;
  bool m_template = true;
  D3DXVECTOR3 m_extraForceMin{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_extraForceMax{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_extraForce{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_fadingScale{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_fadingScaleMin{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_fadingScaleMax{0.0f, 0.0f, 0.0f};
  float m_alphaIn = 1.0f, m_alphaInMin = 1.0f, m_alphaInMax = 1.0f;
  float m_alphaOut = 1.0f, m_alphaOutMin = 1.0f, m_alphaOutMax = 1.0f;
  float m_fadeIn = 0.0f, m_fadeInMin = 0.0f, m_fadeInMax = 0.0f;
  float m_fadeOut = 1.0f, m_fadeOutMin = 1.0f, m_fadeOutMax = 1.0f;
  bool m_deadSet = false;
  bool m_dead = false;
  D3DXVECTOR3 m_baseScale{1.0f, 1.0f, 1.0f};
};

// A particle that shows a copy of a registered scene object.
class ObjektPartikel : public Partikel {
 public:
  ObjektPartikel(const XMLNode& node, const PartikelWorld* world);
  // A copy removes its object from the scene and the registry.
  ~ObjektPartikel() override;

  Partikel* clone() const override { return new ObjektPartikel(*this); }
  void update(double dt) override;
  void activate() override;
  void setScale(const D3DXVECTOR3& scale) override;
  void setPosition(const D3DXVECTOR3& position) override;
  void setRotation(const D3DXQUATERNION& rotation) override;

  BaseObjekt* getObjekt() const { return m_objekt; }

 protected:
  ObjektPartikel(const ObjektPartikel& source);
  // Forgets the object (and its actor) and dies.
  virtual void onObjektDeleted(NamedObject* object);
  // Registers the object and puts it into the scene.
  void addToWorld();

  BaseObjekt* m_objekt = nullptr;  // a copy owns one reference; a template borrows
  bool m_inWorld = false;
};

// A particle whose object moves as a physics actor.
class PhysXPartikel : public ObjektPartikel {
 public:
  PhysXPartikel(const XMLNode& node, const PartikelWorld* world);
  ~PhysXPartikel() override = default;

  Partikel* clone() const override { return new PhysXPartikel(*this); }
  void update(double dt) override;
  void activate() override;
  void setPosition(const D3DXVECTOR3& position) override;
  void setLinearVelocity(const D3DXVECTOR3& velocity) override;
  void setRotation(const D3DXQUATERNION& rotation) override;
  void setAngularVelocity(const D3DXVECTOR3& velocity) override;

  NxActor* getActor() const { return m_actor; }

 protected:
  PhysXPartikel(const PhysXPartikel& source) = default;
  void onObjektDeleted(NamedObject* object) override;

  NxActor* m_actor = nullptr;  // the object's, not owned
};

// A template from a "PARTIKEL" node: "TYPE" "PHYSX", "OBJEKT" or a plain one.
Partikel* createPartikel(const XMLNode& node, const PartikelWorld* world);

}  // namespace Trov
