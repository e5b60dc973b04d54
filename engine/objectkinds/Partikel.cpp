/*
 * Reads a particle's description from XML as ranges and turns every copy of it into an instance
 * with its own values drawn from them. Activating an instance puts its cloned object into the
 * world; each update then ages it, fades its scale and alpha and marks it dead when its lifetime
 * is over or it is too slow. The physics kind also takes the object's actor at activation and
 * sends pose and velocity there, so a velocity set earlier is dropped. Copies share the
 * PartikelWorld pointer, so the world must outlive them all.
 */
#include "engine/objectkinds/Partikel.h"

#include <algorithm>
#include <cmath>

#include "engine/core/XMLNode.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/NodeVectors.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/PhysXScene.h"
#include "platform/physx/NxPhysics.h"
#include "platform/win32/crt.h"

namespace Trov {

namespace {

D3DXVECTOR3 drawVector(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) {
  D3DXVECTOR3 v;
  v.x = drawBetween(minimum.x, maximum.x);
  v.y = drawBetween(minimum.y, maximum.y);
  v.z = drawBetween(minimum.z, maximum.z);
  return v;
}

NxVec3 nx(const D3DXVECTOR3& v) { return NxVec3(v.x, v.y, v.z); }

// Waits until the actor's scene accepts writes.
void waitForScene(NxActor& actor) { PhysXScene::waitUntilWritable(actor.getScene()); }

}  // namespace

// Draws from the maximum downwards: r = 0 gives the maximum, r = 1 the minimum. With 2, 6 and r =
// 0.25 the result is 6 + 0.25 * (2 - 6) = 5. Equal bounds give that value back, and swapped bounds
// still draw between the two.
float drawBetween(float minimum, float maximum) {
  const float r = static_cast<float>(win32::rand()) / static_cast<float>(win32::kRandMax);
  return maximum + r * (minimum - maximum);
}

// ---------------------------------------------------------------- Partikel

Partikel::Partikel(const XMLNode& node, const PartikelWorld* world) : NamedObject(node), m_world(world) {
  if (const XMLNode* life = node.getChild(L"LIFETIME")) {
    if (const XMLAttribute* a = life->getAttribute(L"MIN")) {
      // MIN alone fixes the lifetime, since it also becomes the default for MAX: MIN 2 without MAX
      // draws from 2 to 2.
      m_lifetimeMin = m_lifetimeMax = static_cast<float>(a->getDouble());
    }
    m_lifetimeMax = readFloatAttribute(*life, L"MAX", m_lifetimeMax);
    m_lifetime = readFloatAttribute(*life, L"LIFETIME", m_lifetime);
  }
  m_baseScale = readVectorChild(node, L"BASE_SCALE", m_baseScale);
  m_extraForceMin = readVectorChild(node, L"MIN_EXTRA_FORCE", m_extraForceMin);
  m_extraForceMax = readVectorChild(node, L"MAX_EXTRA_FORCE", m_extraForceMax);
  m_fadingScaleMin = readVectorChild(node, L"MIN_FADING_SCALE", m_fadingScaleMin);
  m_fadingScaleMax = readVectorChild(node, L"MAX_FADING_SCALE", m_fadingScaleMax);
  readFloatPairChild(node, L"MIN_FADING_VERH", L"IN", L"OUT", m_fadeInMin, m_fadeOutMin);
  readFloatPairChild(node, L"MAX_FADING_VERH", L"IN", L"OUT", m_fadeInMax, m_fadeOutMax);
  readFloatPairChild(node, L"MIN_ALPHA_VERH", L"IN", L"OUT", m_alphaInMin, m_alphaOutMin);
  readFloatPairChild(node, L"MAX_ALPHA_VERH", L"IN", L"OUT", m_alphaInMax, m_alphaOutMax);
  if (const XMLNode* speed = node.getChild(L"SPEED")) m_minSpeed = readFloatAttribute(*speed, L"MIN_SPEED", m_minSpeed);
}

Partikel::Partikel(const Partikel& source)
    : NamedObject(source),
      m_world(source.m_world),
      m_lifetimeMin(source.m_lifetimeMin),
      m_lifetimeMax(source.m_lifetimeMax),
      m_speed(source.m_speed),
      m_minSpeed(source.m_minSpeed),
      m_template(false),
      m_extraForceMin(source.m_extraForceMin),
      m_extraForceMax(source.m_extraForceMax),
      m_fadingScaleMin(source.m_fadingScaleMin),
      m_fadingScaleMax(source.m_fadingScaleMax),
      m_alphaInMin(source.m_alphaInMin),
      m_alphaInMax(source.m_alphaInMax),
      m_alphaOutMin(source.m_alphaOutMin),
      m_alphaOutMax(source.m_alphaOutMax),
      m_fadeInMin(source.m_fadeInMin),
      m_fadeInMax(source.m_fadeInMax),
      m_fadeOutMin(source.m_fadeOutMin),
      m_fadeOutMax(source.m_fadeOutMax),
      m_deadSet(source.m_deadSet),
      m_dead(source.m_dead),
      m_baseScale(source.m_baseScale) {
  assignName(source.getName() + L"_INSTANZ");
  // The instance's own values replace whatever the source held, so a lifetime read from the
  // LIFETIME attribute does not reach a copy. The ranges are copied as well, so an instance can
  // itself be copied and drawn again.
  m_lifetime = drawBetween(m_lifetimeMin, m_lifetimeMax);
  m_extraForce = drawVector(m_extraForceMin, m_extraForceMax);
  m_fadingScale = drawVector(m_fadingScaleMin, m_fadingScaleMax);
  m_fadeIn = drawBetween(m_fadeInMin, m_fadeInMax);
  m_fadeOut = drawBetween(m_fadeOutMin, m_fadeOutMax);
  m_alphaIn = drawBetween(m_alphaInMin, m_alphaInMax);
  m_alphaOut = drawBetween(m_alphaOutMin, m_alphaOutMax);
  m_age = 0.0f;
}

// Once m_deadSet is set, m_dead alone decides; until then lifetime and speed do. The copy
// constructor takes over both flags, so a copy of a particle already marked dead starts out dead.
bool Partikel::isDead() const {
  if (m_deadSet) return m_dead;
  return (m_lifetime > 0.0f && m_age > m_lifetime) || m_minSpeed > m_speed;
}

// Returns whether the particle is still alive after the step; the update methods stop when it is
// not. A dead particle no longer ages.
bool Partikel::age(double dt) {
  if (!isDead()) {
    m_age += static_cast<float>(dt);
    // A lifetime below 0 (none configured) is endless, as for the emitters.
    if (m_lifetime >= 0.0f && m_age > m_lifetime) setDead(true);
  }
  return !isDead();
}

void Partikel::update(double dt) { age(dt); }

// Scale and alpha over the life's fraction t. With lifetime 10, m_fadeIn 0.2, base scale 2, fading
// scale 0.5 and m_alphaOut 0, age 1 gives t = 0.1 and k = 0.5: the scale is halfway from target 1
// to base 2, so 1.5, and alpha is 0.5. An m_fadeIn of 0 never reaches the division, because t is
// not below 0.
void Partikel::fadeValues(D3DXVECTOR3& scale, float& alpha) const {
  // Without a lifetime there is nothing to fade over.
  if (m_lifetime <= 0.0f) {
    scale = m_baseScale;
    alpha = 1.0f;
    return;
  }
  const float t = m_age / m_lifetime;
  const D3DXVECTOR3 target(m_baseScale.x * m_fadingScale.x, m_baseScale.y * m_fadingScale.y,
                           m_baseScale.z * m_fadingScale.z);
  if (t < m_fadeIn) {
    const float k = 1.0f - t / m_fadeIn;
    scale = m_baseScale + (target - m_baseScale) * k;
    alpha = 1.0f + (m_alphaOut - 1.0f) * k;
  } else if (t > m_fadeOut) {
    // A fade-out from 1 on never starts while the particle lives.
    const float k = m_fadeOut < 1.0f ? (1.0f - t) / (1.0f - m_fadeOut) : 0.0f;
    // Here k falls from 1 at m_fadeOut to 0 at the end of the life, so the scale moves from the
    // base to the target and alpha from 1 to m_alphaIn.
    scale = target + (m_baseScale - target) * k;
    alpha = m_alphaIn + (1.0f - m_alphaIn) * k;
  } else {
    scale = m_baseScale;
    alpha = 1.0f;
  }
}

// ---------------------------------------------------------- ObjektPartikel

ObjektPartikel::ObjektPartikel(const XMLNode& node, const PartikelWorld* world) : Partikel(node, world) {
  const XMLAttribute* name = node.getAttribute(L"OBJEKT");
  if (name != nullptr && world != nullptr && world->objects != nullptr) {
    m_objekt = world->objects->find(name->getValue());
    // The template only points at the registered object; it forgets it
    // when the object goes.
    if (m_objekt != nullptr) m_objekt->deletedSignal.connect(this, &ObjektPartikel::onObjektDeleted);
  }
}

ObjektPartikel::ObjektPartikel(const ObjektPartikel& source) : Partikel(source) {
  // Each instance owns a clone and leaves the registered object alone. If the source has no
  // object, the copy has none either and dies when activated.
  if (source.m_objekt != nullptr) m_objekt = source.m_objekt->clone();
  if (m_objekt != nullptr) {
    m_objekt->deletedSignal.connect(this, &ObjektPartikel::onObjektDeleted);
    m_objekt->setName(std::to_wstring(m_objekt->getId()));
  }
}

ObjektPartikel::~ObjektPartikel() {
  if (m_objekt == nullptr) return;
  BaseObjekt* object = m_objekt;
  // Forgetting the object and disconnecting come before the removal, so that deleting the object
  // cannot call back into a particle that is being destroyed.
  m_objekt = nullptr;
  object->deletedSignal.disconnect(this);
  // A template does not own its object, so it must neither remove nor release it.
  if (m_template) return;
  setDead(true);
  // Only an object that addToWorld put in is taken out again; the final release happens either
  // way.
  if (m_inWorld && m_world != nullptr) {
    if (m_world->removeFromScene) m_world->removeFromScene(object);
    if (m_world->objects != nullptr) m_world->objects->remove(object);
  }
  object->release();
}

void ObjektPartikel::onObjektDeleted(NamedObject* object) {
  (void)object;
  m_objekt = nullptr;
  setDead(true);
}

// Callers check m_objekt first. Without a world m_inWorld stays as it was, and the destructor
// skips the removal.
void ObjektPartikel::addToWorld() {
  if (m_world == nullptr) return;
  if (m_world->objects != nullptr) m_world->objects->add(m_objekt, false);
  if (m_world->insertIntoScene) m_world->insertIntoScene(m_objekt);
  m_inWorld = true;
}

void ObjektPartikel::activate() {
  if (m_objekt == nullptr) {
    setDead(true);
    return;
  }
  addToWorld();
}

void ObjektPartikel::update(double dt) {
  if (!age(dt)) return;
  if (m_objekt == nullptr) {
    setDead(true);
    return;
  }
  D3DXVECTOR3 scale;
  float alpha = 1.0f;
  fadeValues(scale, alpha);
  m_objekt->setScale(scale);
  m_objekt->setAlpha(alpha);
}

void ObjektPartikel::setScale(const D3DXVECTOR3& scale) {
  if (m_objekt == nullptr) return;
  m_objekt->setScale(scale);
  // The new scale becomes the base of the fading; otherwise the next update would overwrite it
  // with one computed from the old base.
  m_baseScale = scale;
}

void ObjektPartikel::setPosition(const D3DXVECTOR3& position) {
  if (m_objekt != nullptr) m_objekt->setPosition(position, false);
}

void ObjektPartikel::setRotation(const D3DXQUATERNION& rotation) {
  if (m_objekt != nullptr) m_objekt->setRotationQuaternion(rotation, false);
}

// ----------------------------------------------------------- PhysXPartikel

PhysXPartikel::PhysXPartikel(const XMLNode& node, const PartikelWorld* world) : ObjektPartikel(node, world) {}

void PhysXPartikel::onObjektDeleted(NamedObject* object) {
  // The actor was obtained from the object, so its pointer must not be used once the object is
  // gone.
  m_actor = nullptr;
  ObjektPartikel::onObjektDeleted(object);
}

void PhysXPartikel::activate() {
  if (m_objekt == nullptr) {
    setDead(true);
    return;
  }
  std::vector<NxActor*> actors;
  m_objekt->createPhysXActors(actors, nullptr);
  // The actor is taken from the object's own list, and only the first one is driven. If there is
  // none, m_actor stays null and the next update marks the particle dead.
  const std::vector<NxActor*> own = m_objekt->getPhysXActors();
  m_actor = own.empty() ? nullptr : own.front();
  addToWorld();
}

void PhysXPartikel::update(double dt) {
  // The actor's own speed, measured before the particle asks whether it is
  // too slow: a new particle has not measured one yet and would die at once.
  if (!m_deadSet && m_actor != nullptr) m_speed = m_actor->getLinearVelocity().magnitude();
  if (!age(dt)) return;
  if (m_objekt == nullptr || m_actor == nullptr) {
    setDead(true);
    return;
  }
  // isDead leaves out the speed test once m_deadSet is set, so it is made here as well.
  if (m_minSpeed > m_speed) {
    setDead(true);
    return;
  }
  D3DXVECTOR3 scale;
  float alpha = 1.0f;
  fadeValues(scale, alpha);
  m_objekt->setScale(scale);
  m_objekt->setAlpha(alpha);
  // Unlike the setters, the update does not wait for the scene: force and radius are skipped for
  // this frame, while scale and alpha are already applied.
  if (!m_actor->getScene().isWritable()) return;
  // Multiplying by the mass makes m_extraForce an acceleration, equal for light and heavy actors:
  // 2 with mass 3 gives force 6 and still accelerates by 2. The last argument wakes a sleeping
  // actor.
  m_actor->addForce(nx(m_extraForce) * m_actor->getMass(), NX_FORCE, true);
  if (m_actor->getNbShapes() > 0) {
    if (NxSphereShape* sphere = m_actor->getShapes()[0]->isSphere()) {
      // A sphere has one radius, so the largest component of the faded scale is used: (1, 2, 0.5)
      // gives 2. Other shapes keep their size.
      sphere->setRadius(std::max(scale.x, std::max(scale.y, scale.z)));
    }
  }
}

// With an actor the pose goes to the physics, after waiting for the scene; before activation there
// is none, and the object is moved directly.
void PhysXPartikel::setPosition(const D3DXVECTOR3& position) {
  if (m_actor != nullptr) {
    waitForScene(*m_actor);
    m_actor->setGlobalPosition(nx(position));
  } else {
    ObjektPartikel::setPosition(position);
  }
}

void PhysXPartikel::setLinearVelocity(const D3DXVECTOR3& velocity) {
  if (m_actor == nullptr) return;
  // Like every other write, only while the scene accepts it.
  waitForScene(*m_actor);
  m_actor->setLinearVelocity(nx(velocity));
}

void PhysXPartikel::setRotation(const D3DXQUATERNION& rotation) {
  if (m_actor != nullptr) {
    waitForScene(*m_actor);
    NxQuat q;
    q.setXYZW(rotation.x, rotation.y, rotation.z, rotation.w);
    m_actor->setGlobalOrientationQuat(q);
  } else {
    ObjektPartikel::setRotation(rotation);
  }
}

void PhysXPartikel::setAngularVelocity(const D3DXVECTOR3& velocity) {
  if (m_actor == nullptr) return;
  waitForScene(*m_actor);
  m_actor->setAngularVelocity(nx(velocity));
}

// The caller owns the result. TYPE is compared exactly, and a missing or unknown one gives a plain
// Partikel, which has no object.
Partikel* createPartikel(const XMLNode& node, const PartikelWorld* world) {
  const XMLAttribute* type = node.getAttribute(L"TYPE");
  const std::wstring kind = type != nullptr ? type->getValue() : std::wstring();
  if (kind == L"PHYSX") return new PhysXPartikel(node, world);
  if (kind == L"OBJEKT") return new ObjektPartikel(node, world);
  return new Partikel(node, world);
}

}  // namespace Trov
