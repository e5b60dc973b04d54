// Wheel shapes: suspension rays and the tyre model.
#include <algorithm>
#include <cmath>

#include "platform/physx/internal.h"

namespace {

// Below this ground speed the slips are taken against it, so a car at rest
// has finite slips and its tyres hold it like static friction.
constexpr NxReal kMinSlipSpeed = 0.1f;

NxVec3 cross(const NxVec3& a, const NxVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

NxVec3 pointVelocity(const btRigidBody* body, const NxVec3& p) {
  return toNx(body->getVelocityInLocalPoint(toBt(p) - body->getCenterOfMassPosition()));
}

// How much a unit impulse along dir at point p changes the point's speed
// along dir (inverse effective mass); zero for a static actor.
NxReal inverseMassAt(const btRigidBody* body, const NxVec3& p, const NxVec3& dir) {
  if (!body || body->getInvMass() <= 0.0f) return 0.0f;
  const btVector3 r = toBt(p) - body->getCenterOfMassPosition();
  const btVector3 d = toBt(dir);
  const btVector3 rd = r.cross(d);
  return body->getInvMass() + (body->getInvInertiaTensorWorld() * rd).cross(r).dot(d);
}

btRigidBody* dynamicBody(const NxActor& actor) {
  NxActorImpl& impl = *actor.getImpl();
  if (!impl.body || (impl.bodyFlags & NX_BF_KINEMATIC)) return nullptr;
  return impl.body;
}

}  // namespace

NxReal NxEvaluateTireFunction(const NxTireFunctionDesc& f, NxReal slip) {
  if (!NxIsFinite(slip)) return 0.0f;
  const NxReal s = std::abs(slip);
  NxReal v;
  if (s <= f.extremumSlip) {
    // Rising from the origin to a flat top at the extremum.
    const NxReal t = s / f.extremumSlip;
    v = f.extremumValue * t * (2.0f - t);
  } else if (s < f.asymptoteSlip) {
    // From the extremum to the asymptote, flat at both ends.
    const NxReal t = (s - f.extremumSlip) / (f.asymptoteSlip - f.extremumSlip);
    v = f.extremumValue + (f.asymptoteValue - f.extremumValue) * t * t * (3.0f - 2.0f * t);
  } else {
    v = f.asymptoteValue;
  }
  return (slip < 0.0f ? -v : v) * f.stiffnessFactor;
}

// ---------------------------------------------------------------- the shape

NxWheelShape::NxWheelShape(NxActor* a, const NxWheelShapeDesc& d)
    : NxShape(a, d),
      m_radius(d.radius),
      m_travel(d.suspensionTravel),
      m_suspension(d.suspension),
      m_longitudal(d.longitudalTireForceFunction),
      m_lateral(d.lateralTireForceFunction),
      m_inverseWheelMass(d.inverseWheelMass),
      m_wheelFlags(d.wheelFlags),
      m_motorTorque(d.motorTorque),
      m_brakeTorque(d.brakeTorque),
      m_steerAngle(d.steerAngle) {}

void NxWheelShape::wake() {
  if (btRigidBody* body = dynamicBody(*m_actor)) body->activate(true);
}

static NxPhysicsSDK& sdkOf(const NxActor& actor) { return actor.getScene().getPhysicsSDK(); }

void NxWheelShape::setRadius(NxReal r) {
  m_actor->getScene().waitForStep();
  if (!(r > 0.0f && NxIsFinite(r))) {
    sdkOf(*m_actor).report(NXE_INVALID_PARAMETER, "NxWheelShape::setRadius: the radius must be positive");
    return;
  }
  m_radius = r;
}

void NxWheelShape::setSuspensionTravel(NxReal t) {
  m_actor->getScene().waitForStep();
  if (!(t >= 0.0f && NxIsFinite(t))) {
    sdkOf(*m_actor).report(NXE_INVALID_PARAMETER, "NxWheelShape::setSuspensionTravel: the travel must not be negative");
    return;
  }
  m_travel = t;
}

void NxWheelShape::setSuspension(const NxSpringDesc& s) {
  m_actor->getScene().waitForStep();
  if (!s.isValid()) {
    sdkOf(*m_actor).report(NXE_INVALID_PARAMETER, "NxWheelShape::setSuspension: invalid spring");
    return;
  }
  m_suspension = s;
}

void NxWheelShape::setLongitudalTireForceFunction(const NxTireFunctionDesc& f) {
  m_actor->getScene().waitForStep();
  if (!f.isValid()) {
    sdkOf(*m_actor).report(NXE_INVALID_PARAMETER, "NxWheelShape::setLongitudalTireForceFunction: invalid function");
    return;
  }
  m_longitudal = f;
}

void NxWheelShape::setLateralTireForceFunction(const NxTireFunctionDesc& f) {
  m_actor->getScene().waitForStep();
  if (!f.isValid()) {
    sdkOf(*m_actor).report(NXE_INVALID_PARAMETER, "NxWheelShape::setLateralTireForceFunction: invalid function");
    return;
  }
  m_lateral = f;
}

void NxWheelShape::setInverseWheelMass(NxReal m) {
  m_actor->getScene().waitForStep();
  if (!(m > 0.0f && NxIsFinite(m))) {
    sdkOf(*m_actor).report(NXE_INVALID_PARAMETER, "NxWheelShape::setInverseWheelMass: must be positive");
    return;
  }
  m_inverseWheelMass = m;
}

void NxWheelShape::setMotorTorque(NxReal t) {
  m_actor->getScene().waitForStep();
  if (!NxIsFinite(t)) return;
  if (t != m_motorTorque) wake();
  m_motorTorque = t;
}

void NxWheelShape::setBrakeTorque(NxReal t) {
  m_actor->getScene().waitForStep();
  if (!(t >= 0.0f && NxIsFinite(t))) return;
  if (t != m_brakeTorque) wake();
  m_brakeTorque = t;
}

void NxWheelShape::setSteerAngle(NxReal a) {
  m_actor->getScene().waitForStep();
  if (!NxIsFinite(a)) return;
  if (a != m_steerAngle) wake();
  m_steerAngle = a;
}

void NxWheelShape::setAxleSpeed(NxReal s) {
  m_actor->getScene().waitForStep();
  if (!NxIsFinite(s)) return;
  if (s != m_axleSpeed) wake();
  m_axleSpeed = s;
}

NxReal NxWheelShape::getAxleSpeed() const {
  m_actor->getScene().waitForStep();
  return m_axleSpeed;
}

NxShape* NxWheelShape::getContact(NxWheelContactData& data) const {
  m_actor->getScene().waitForStep();
  data = m_contact;
  return m_contactShape;
}

// ---------------------------------------------------------------- the step

struct NxWheelStepper {
  struct Ground {
    NxWheelShape* wheel;
    NxRaycastHit hit;
    bool touching = false;
    NxVec3 up, forward, axle;
    NxRay ray;          // the suspension's ray, down from the wheel
    bool cast = false;  // whether the ray is cast this step
  };

  static void step(NxActor& actor, NxReal dt) {
    btRigidBody* body = dynamicBody(actor);
    NxScene& scene = actor.getScene();
    // Reused between steps: a step calls out to nobody before it is done.
    thread_local std::vector<Ground> grounds;
    thread_local std::vector<NxRaycastHit> hits;
    thread_local std::vector<btCollisionObject*> candidates;
    grounds.clear();
    int touching = 0;
    // The body's pose once for all its wheels (each wheel's pose is the
    // body's times its own, as NxShape::getGlobalPose gives it).
    const NxMat34 actorPose = actor.getGlobalPose();
    // The box around all the wheels' rays: the broadphase is asked once per
    // body, not once per wheel.
    NxVec3 lo(NX_MAX_REAL, NX_MAX_REAL, NX_MAX_REAL), hi(-NX_MAX_REAL, -NX_MAX_REAL, -NX_MAX_REAL);
    bool anyRay = false;
    for (NxU32 i = 0; i < actor.getNbShapes(); ++i) {
      NxWheelShape* wheel = actor.getShapes()[i]->isWheel();
      if (!wheel) continue;
      Ground g;
      g.wheel = wheel;
      wheel->m_contactShape = nullptr;
      wheel->m_contact = NxWheelContactData();
      const NxMat34 pose = actorPose * wheel->getLocalPose();
      g.up = pose.M.getColumn(1);
      const NxVec3 f0 = pose.M.getColumn(2), a0 = pose.M.getColumn(0);
      const NxReal c = std::cos(wheel->m_steerAngle), s = std::sin(wheel->m_steerAngle);
      g.forward = f0 * c + a0 * s;
      g.axle = a0 * c - f0 * s;
      g.ray = NxRay(pose.t, -g.up);
      g.cast = body && !(wheel->getFlags() & NX_SF_DISABLE_COLLISION);
      if (g.cast) {
        NxVec3 dir = g.ray.dir;
        if (g.ray.orig.isFinite() && dir.isFinite() && dir.normalize() > 0.0f) {
          const NxVec3 end = g.ray.orig + dir * (wheel->m_travel + wheel->m_radius);
          for (const NxVec3& p : {g.ray.orig, end}) {
            lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), lo.z = std::min(lo.z, p.z);
            hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y), hi.z = std::max(hi.z, p.z);
          }
          anyRay = true;
        }
      }
      grounds.push_back(g);
    }
    if (anyRay) nxRayCandidates(scene, lo, hi, candidates);
    for (Ground& g : grounds) {
      if (!g.cast || !anyRay) continue;
      NxWheelShape* wheel = g.wheel;
      hits.clear();
      nxCastRayAmong(scene, candidates, g.ray, NX_ALL_SHAPES, 0xFFFFFFFFu, wheel->m_travel + wheel->m_radius, nullptr,
                     hits, &actor);
      for (const NxRaycastHit& hit : hits) {
        NxShape* other = hit.shape;
        if (&other->getActor() == &actor) continue;
        if (other->getFlags() & (NX_SF_DISABLE_COLLISION | NX_TRIGGER_ENABLE)) continue;
        if (other->getActor().readActorFlag(NX_AF_DISABLE_COLLISION)) continue;
        if (scene.getActorPairFlags(actor, other->getActor()) & NX_IGNORE_PAIR) continue;
        if (!scene.shapesCollide(*wheel, *other)) continue;
        g.hit = hit;
        g.touching = true;
        ++touching;
        break;
      }
    }
    for (Ground& g : grounds) roll(g, body, touching, dt);
  }

  static void forget(NxWheelShape& w) {
    w.m_contactShape = nullptr;
    w.m_contact = NxWheelContactData();
  }

  static void roll(Ground& g, btRigidBody* body, int touching, NxReal dt) {
    NxWheelShape& w = *g.wheel;
    const NxReal r = w.m_radius;
    // The motor drives the rim, then the brake slows it towards standing,
    // never past it. A wheel the brake holds still keeps what is left of
    // the brake for the tyre's pull below.
    w.m_axleSpeed += w.m_motorTorque / r * w.m_inverseWheelMass / r * dt;
    const NxReal brake = w.m_brakeTorque / r * w.m_inverseWheelMass / r * dt;
    NxReal brakeLeft = 0.0f;
    if (std::abs(w.m_axleSpeed) <= brake) {
      brakeLeft = brake - std::abs(w.m_axleSpeed);
      w.m_axleSpeed = 0.0f;
    } else {
      w.m_axleSpeed -= std::copysign(brake, w.m_axleSpeed);
    }
    const bool locked = w.m_axleSpeed == 0.0f && brakeLeft > 0.0f;
    if (!g.touching) return;

    const NxRaycastHit& hit = g.hit;
    NxActor& otherActor = hit.shape->getActor();
    btRigidBody* other = dynamicBody(otherActor);
    const NxVec3 p = hit.worldImpact;
    const NxVec3 n = hit.worldNormal;

    // Suspension.
    const NxReal compression = std::clamp(w.m_travel + r - hit.distance, 0.0f, w.m_travel);
    NxVec3 vRel = pointVelocity(body, p);
    if (other) vRel -= pointVelocity(other, p);
    const NxReal compressionSpeed = -vRel.dot(g.up);
    const NxSpringDesc& sp = w.m_suspension;
    NxReal push = sp.spring * (compression - sp.targetValue * w.m_travel) + sp.damper * compressionSpeed;
    if (!(push > 0.0f)) push = 0.0f;

    // Tyre directions on the ground.
    NxVec3 forward = g.forward - n * g.forward.dot(n);
    if (forward.normalize() <= 0.0f) forward = g.forward;
    NxVec3 lateral = cross(n, forward);
    lateral.normalize();
    if (lateral.dot(g.axle) < 0.0f) lateral = -lateral;

    // Slips from the contact patch's speed over the ground, with the pull
    // of gravity in this step included so that tyres can hold a car on a
    // slope instead of letting it creep.
    const NxVec3 vTyre = vRel + toNx(body->getGravity()) * dt;
    const NxReal vLong = vTyre.dot(forward), vLat = vTyre.dot(lateral);
    const NxReal rim = w.m_axleSpeed * r;
    const NxReal ground = std::max(std::abs(vLong), kMinSlipSpeed);
    const NxReal longSlip = (rim - vLong) / ground;
    const NxReal latSlip = std::atan2(vLat, ground);

    // Each wheel may at most stop its share of the sliding in one step,
    // so the tyres never throw the car past standing. A held wheel does
    // not turn under the tyre's pull.
    const NxReal share = NxReal(std::max(touching, 1));
    NxReal longImpulse = NxEvaluateTireFunction(w.m_longitudal, longSlip) * dt;
    // Along the tyre the body's mass alone counts: the pitch the pull
    // causes is the springs' to carry, and a parked car does not creep.
    const NxReal longInv =
        (locked ? 0.0f : w.m_inverseWheelMass) + share * (body->getInvMass() + (other ? other->getInvMass() : 0.0f));
    const NxReal longMax = longInv > 0.0f ? std::abs(rim - vLong) / longInv : 0.0f;
    longImpulse = std::clamp(longImpulse, -longMax, longMax);
    NxReal latImpulse = -NxEvaluateTireFunction(w.m_lateral, latSlip) * dt;
    const NxReal latInv = share * (inverseMassAt(body, p, lateral) + inverseMassAt(other, p, lateral));
    const NxReal latMax = latInv > 0.0f ? std::abs(vLat) / latInv : 0.0f;
    latImpulse = std::clamp(latImpulse, -latMax, latMax);

    // The ground pulls back on the rim; a held wheel turns only with what
    // the brake cannot hold.
    NxReal spin = longImpulse * w.m_inverseWheelMass / r;
    if (locked) spin = std::abs(spin) <= brakeLeft ? 0.0f : spin - std::copysign(brakeLeft, spin);
    w.m_axleSpeed -= spin;

    const NxVec3 force = g.up * push + (forward * longImpulse + lateral * latImpulse) * (1.0f / dt);
    body->applyForce(toBt(force), toBt(p) - body->getCenterOfMassPosition());
    if (other) other->applyForce(toBt(-force), toBt(p) - other->getCenterOfMassPosition());

    NxWheelContactData& c = w.m_contact;
    c.contactPoint = p;
    c.contactNormal = n;
    c.longitudalDirection = forward;
    c.lateralDirection = lateral;
    c.contactForce = push;
    c.longitudalSlip = longSlip;
    c.lateralSlip = latSlip;
    c.longitudalImpulse = longImpulse;
    c.lateralImpulse = latImpulse;
    c.otherShapeMaterialIndex = hit.materialIndex;
    c.contactPosition = hit.distance;
    w.m_contactShape = hit.shape;
  }
};

void nxStepWheels(NxActor& actor, NxReal dt) { NxWheelStepper::step(actor, dt); }

void nxForgetWheelContacts(NxScene& scene, NxShape* gone) {
  for (NxU32 a = 0; a < scene.getNbActors(); ++a) {
    NxActor& actor = *scene.getActors()[a];
    if (!actor.getImpl()->wheels) continue;
    for (NxU32 i = 0; i < actor.getNbShapes(); ++i) {
      NxWheelShape* w = actor.getShapes()[i]->isWheel();
      if (!w) continue;
      NxWheelContactData data;
      if (w->getContact(data) == gone) NxWheelStepper::forget(*w);
    }
  }
}
