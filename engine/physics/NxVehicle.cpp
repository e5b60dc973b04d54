/*
 * Builds cars as a physics body with wheel shapes and turns the driver's input into steering,
 * motor and brake torques. Descriptions are validated first, then createVehicle makes the body,
 * motor, gears and wheels. control stores the steering and pedal state, and updateVehicle later
 * reads it to steer each wheel, shift gears and share out the torque. A process-wide registry
 * holds the top-level cars and their children, updates them together and tracks which car is
 * active.
 */
#include "engine/physics/NxVehicle.h"
#include "engine/core/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace Trov {

namespace {

constexpr float kTwoPi = 6.2831854820251465f;

// The list gives top-level cars an index, while the two sets answer membership and drive the
// updates. activeIndex points into list, with -1 for none, and active caches the entry it selects.
// Children are kept out of list, so no index selects them.
struct Registry {
  std::set<NxVehicle*> vehicles;
  std::set<NxVehicle*> children;
  std::vector<NxVehicle*> list;
  int activeIndex = -1;
  NxVehicle* active = nullptr;
};

// Never destroyed: cars that static owners (the engine) release at process
// exit still find it, whatever order the statics go in.
Registry& registry() {
  static Registry* const r = new Registry;
  return *r;
}

// fromAngleAxis takes degrees, hence the conversion back from radians.
NxQuat yawQuat(float radians) {
  NxQuat q;
  q.fromAngleAxis(radians / kDegToRad, NxVec3(0, 1, 0));
  return q;
}

}  // namespace

// ---------------------------------------------------------------- validation

bool isValid(const NxVehicleDesc& desc) {
  // A wheel may steer by input or by itself, not both: updateVehicle tests the input flag first,
  // so the automatic one would have no effect. Null entries pass here and are refused in
  // createVehicle.
  for (const auto& w : desc.carWheels)
    if (w && (w->wheelFlags & NX_WF_STEERABLE_INPUT) && (w->wheelFlags & NX_WF_STEERABLE_AUTO)) return false;
  return !(desc.mass < 0.0f);
}

bool isValid(const NxVehicleMotorDesc& desc) {
  if (desc.torqueCurve.empty()) {
    std::fprintf(stderr, "NxVehicleMotorDesc::isValid(): Empty TorqueCurve\n");
    return false;
  }
  if (desc.maxRpmToGearUp < desc.minRpmToGearDown) {
    std::fprintf(stderr,
                 "NxVehicleMotorDesc::isValid(): maxRpmToGearUp (%2.3f) is smaller than minRpmToGearDown (%2.3f)\n",
                 desc.maxRpmToGearUp, desc.minRpmToGearDown);
    return false;
  }
  return true;
}

bool isValid(const NxVehicleGearDesc& desc) {
  // This bound has to be checked before the loop below, which indexes the fixed ratio array up to
  // nbForwardGears.
  if (desc.nbForwardGears > NxVehicleGearDesc::kMaxForwardGears) {
    std::fprintf(stderr, "NxVehicleGearDesc::isValid(): nbForwardGears(%d) is bigger than max (%d)\n",
                 desc.nbForwardGears, NxVehicleGearDesc::kMaxForwardGears);
    return false;
  }
  if (desc.nbForwardGears <= 0) {
    std::fprintf(stderr, "NxVehicleGearDesc::isValid(): nbForwardGears(%d) smaller or equal 0\n", desc.nbForwardGears);
    return false;
  }
  // The sign of this ratio carries through to the axle torque, so a negative one is what makes the
  // reverse gear push backwards.
  if (desc.backwardGearRatio > 0.0f) {
    std::fprintf(stderr, "NxVehilceGearDesc::isValid(): backwardGearRatio(%2.3f) is bigger than 0, make it negative\n",
                 desc.backwardGearRatio);
    return false;
  }
  for (int i = 0; i < desc.nbForwardGears; ++i) {
    // A zero (or unreadable) ratio would leave the car without drive in
    // that gear: refused like a negative one.
    if (!(desc.forwardGearRatios[i] > 0.0f) || !std::isfinite(desc.forwardGearRatios[i])) {
      std::fprintf(stderr, "NxVehilceGearDesc::isValid(): forwardGearRatios[%d] (%2.3f) has value smaller 0\n", i,
                   desc.forwardGearRatios[i]);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- motor and gears

NxVehicleMotor::NxVehicleMotor(const NxVehicleMotorDesc& desc)
    : m_maxRpmToGearUp(desc.maxRpmToGearUp),
      m_minRpmToGearDown(desc.minRpmToGearDown),
      m_maxRpm(desc.maxRpm),
      m_minRpm(desc.minRpm) {
  setTorqueCurve(desc.torqueCurve);
}

// Also finds the largest torque and the index of its point, which updateMotorRpm uses to look up
// an rpm. The first of equal peaks wins: torques 100, 300, 300 give position 1. If no point has a
// torque above zero, the position stays -1.
void NxVehicleMotor::setTorqueCurve(const TorqueCurve& curve) {
  m_torqueCurve.assign(curve);
  m_maxTorque = 0.0f;
  int position = -1, i = 0;
  for (const auto& point : m_torqueCurve.points()) {
    if (point.second > m_maxTorque) m_maxTorque = point.second, position = i;
    ++i;
  }
  m_maxTorquePos = static_cast<float>(position);
}

NxVehicleMotorDesc NxVehicleMotor::toDesc() const {
  NxVehicleMotorDesc d;
  d.torqueCurve.assign(m_torqueCurve);
  d.maxRpmToGearUp = m_maxRpmToGearUp;
  d.minRpmToGearDown = m_minRpmToGearDown;
  d.maxRpm = m_maxRpm;
  d.minRpm = m_minRpm;
  return d;
}

// Replaces the limits and the curve, with the peak torque worked out again; the motor's current
// rpm is left as it is.
void NxVehicleMotor::applyDesc(const NxVehicleMotorDesc& desc) {
  m_maxRpmToGearUp = desc.maxRpmToGearUp;
  m_minRpmToGearDown = desc.minRpmToGearDown;
  m_maxRpm = desc.maxRpm;
  m_minRpm = desc.minRpm;
  setTorqueCurve(desc.torqueCurve);
}

NxVehicleGears::NxVehicleGears(const NxVehicleGearDesc& desc)
    : m_nbForwardGears(desc.nbForwardGears), m_backwardGearRatio(desc.backwardGearRatio) {
  std::copy(std::begin(desc.forwardGearRatios), std::end(desc.forwardGearRatios), m_forwardGearRatios);
}

// Gears count from 1 and the array from 0, so gear 2 reads entry 1. Gear -1 is reverse, and
// neutral or a gear out of range gives 0, which lets no torque through.
float NxVehicleGears::getCurrentRatio() const {
  if (m_curGear >= 1 && m_curGear <= std::min(m_nbForwardGears, NxVehicleGearDesc::kMaxForwardGears))
    return m_forwardGearRatios[m_curGear - 1];
  if (m_curGear == -1) return m_backwardGearRatio;
  return 0.0f;
}

void NxVehicleGears::applyDesc(const NxVehicleGearDesc& desc) {
  m_nbForwardGears = desc.nbForwardGears;
  std::copy(std::begin(desc.forwardGearRatios), std::end(desc.forwardGearRatios), m_forwardGearRatios);
  m_backwardGearRatio = desc.backwardGearRatio;
  // Keeps the engaged gear inside the new range: a car in gear 6 that gets a four-gear box drops
  // to 4. Neutral and reverse stay engaged.
  const int highest = std::min(m_nbForwardGears, NxVehicleGearDesc::kMaxForwardGears);
  if (m_curGear > highest) m_curGear = std::max(highest, 1);
}

NxVehicleGearDesc NxVehicleGears::toDesc() const {
  NxVehicleGearDesc d;
  d.nbForwardGears = m_nbForwardGears;
  std::copy(std::begin(m_forwardGearRatios), std::end(m_forwardGearRatios), d.forwardGearRatios);
  d.backwardGearRatio = m_backwardGearRatio;
  return d;
}

// ---------------------------------------------------------------- wheels

NxWheel* NxWheel::createWheel(NxActor* actor, const NxWheelDesc& desc, NxMaterial** createdMaterial) {
  // createdMaterial reports only a material made here, which the caller then has to release. It is
  // cleared first so that an early return leaves no stale pointer.
  if (createdMaterial) *createdMaterial = nullptr;
  if (!actor) return nullptr;
  NxScene& scene = actor->getScene();
  NxMaterial* material = desc.materialGiven ? scene.getMaterialFromIndex(desc.materialIndex) : nullptr;
  // A missing or unknown material is replaced by one with friction switched off, leaving the grip
  // to the tyre functions set on the shape below.
  if (!material) {
    NxMaterialDesc m;
    m.dirOfAnisotropy = NxVec3(1, 0, 0);
    m.flags = NX_MF_DISABLE_FRICTION;
    material = scene.createMaterial(m);
    if (createdMaterial) *createdMaterial = material;
  }
  NxWheelShapeDesc shape;
  shape.localPose.t = desc.position;
  // A wheel shape rolls along its own z axis; the quarter turn lines that up with the body's x
  // axis, which is the car's forward direction throughout.
  shape.localPose.M.rotY(90.0f * kDegToRad);
  shape.group = desc.group;
  shape.groupsMask = desc.groupsMask;
  shape.materialIndex = material ? material->getMaterialIndex() : 0;
  shape.radius = desc.wheelRadius;
  shape.suspensionTravel = desc.wheelSuspension;
  // The spring values are scaled by (radius + travel) / travel: a radius of 0.3 with a travel of
  // 0.2 gives 2.5 times the described restitution, damping and bias.
  const float h = (desc.wheelRadius + desc.wheelSuspension) / desc.wheelSuspension;
  shape.suspension = NxSpringDesc(desc.springRestitution * h, desc.springDamping * h, desc.springBias * h);
  shape.longitudalTireForceFunction = desc.longitudalTireForceFunction;
  shape.lateralTireForceFunction = desc.lateralTireForceFunction;
  shape.inverseWheelMass = desc.inverseWheelMass;
  auto* wheel = new NxWheel();
  wheel->m_actor = actor;
  wheel->m_wheelFlags = desc.wheelFlags;
  wheel->m_brakeFactor = desc.maxBrakeForce;
  NxShape* made = actor->createShape(shape);
  // The wheel is returned even when its shape could not be made. createVehicle checks
  // hasWheelShape for this, and the methods below test the pointer before using it.
  wheel->m_wheelShape = made ? made->isWheel() : nullptr;
  return wheel;
}

// The handbrake replaces the pedal's brake torque rather than adding to it: with a brake factor of
// 2, half pedal gives 500 and the handbrake 2000. The brake torque is written on each call, so a
// value set earlier by someone else is lost.
void NxWheel::tick(bool handbrake, float motorTorque, float brakePedal, float) {
  if (!m_wheelShape) return;
  float brake = m_brakeFactor * 500.0f * brakePedal;
  if (handbrake && (m_wheelFlags & NX_WF_AFFECTED_BY_HANDBRAKE)) brake = m_brakeFactor * 1000.0f;
  if (m_wheelFlags & NX_WF_ACCELERATED) m_wheelShape->setMotorTorque(motorTorque);
  m_wheelShape->setBrakeTorque(brake);
}

NxActor* NxWheel::getTouchedActor() const {
  if (!m_wheelShape) return nullptr;
  NxWheelContactData data;
  NxShape* shape = m_wheelShape->getContact(data);
  return shape ? &shape->getActor() : nullptr;
}

NxVec3 NxWheel::getWheelPos() const { return m_wheelShape ? m_wheelShape->getLocalPosition() : NxVec3(); }

NxMat34 NxWheel::getWheelPose() const {
  if (m_wheelShape) return m_wheelShape->getGlobalPose();
  NxMat34 m;
  m.id();
  return m;
}

void NxWheel::setAngle(float angle) {
  if (m_wheelShape) m_wheelShape->setSteerAngle(-angle);
}

// Turns radians per second into turns per minute, so 62.8 gives about 600. The sign is dropped
// here; updateMotorRpm reads the axle speed from the shape because it needs the direction.
float NxWheel::getRpm() const { return m_wheelShape ? std::abs(m_wheelShape->getAxleSpeed()) / kTwoPi * 60.0f : 0.0f; }

// ---------------------------------------------------------------- vehicle

NxVehicle* NxVehicle::createVehicle(NxScene* scene, const NxVehicleDesc* desc) {
  if (!desc || !scene) return nullptr;
  if (!isValid(*desc)) {
    std::printf("Vehicle Desc not valid!!\n");
    return nullptr;
  }
  // Held by a unique_ptr so that each early return below runs the destructor, which gives the body
  // and the materials made so far back to the scene.
  std::unique_ptr<NxVehicle> v(new NxVehicle());
  v->m_nxScene = scene;
  NxMaterialDesc carMaterial;
  carMaterial.dynamicFriction = carMaterial.staticFriction = 0.4f;
  carMaterial.restitution = 0.0f;
  carMaterial.frictionCombineMode = NX_CM_MULTIPLY;
  v->m_carMaterial = scene->createMaterial(carMaterial);

  // The body from copies of the car's shapes (the car keeps its own).
  std::vector<std::unique_ptr<NxShapeDesc>> shapes;
  NxActorDesc actorDesc;
  for (const NxShapeDesc* s : desc->carShapes) {
    if (!s) continue;
    shapes.emplace_back(s->clone());
    // Index 0 is the scene's default material, so it counts as not chosen and gets the car's own.
    // Other indices are kept.
    if (shapes.back()->materialIndex == 0 && v->m_carMaterial)
      shapes.back()->materialIndex = v->m_carMaterial->getMaterialIndex();
    // The actor description holds bare pointers to the copies, so shapes has to live until
    // createActor has returned.
    actorDesc.shapes.push_back(shapes.back().get());
  }
  NxBodyDesc body;
  body.mass = desc->mass;
  body.flags = desc->bodyFlags;
  actorDesc.body = &body;
  actorDesc.globalPose.t = desc->position;
  v->m_bodyActor = scene->createActor(actorDesc);
  if (!v->m_bodyActor) return nullptr;

  if (desc->motorDesc) {
    if (!isValid(*desc->motorDesc)) return nullptr;
    v->m_motor = std::make_unique<NxVehicleMotor>(*desc->motorDesc);
  } else {
    // Without a motor description the car drives with a flat force, and computeAxleTorque then
    // uses no rpm or gear ratio.
    v->m_motorForce = desc->motorForce;
  }
  if (desc->gearDesc) {
    if (!isValid(*desc->gearDesc)) {
      std::fprintf(stderr, "Vehicle gear-creation failed\n");
      return nullptr;
    }
    v->m_gears = std::make_unique<NxVehicleGears>(*desc->gearDesc);
  }
  for (const auto& w : desc->carWheels) {
    if (!w) return nullptr;
    NxMaterial* made = nullptr;
    std::unique_ptr<NxWheel> wheel(NxWheel::createWheel(v->m_bodyActor, *w, &made));
    // Recorded before the wheel is checked, so the material is released even if the wheel turns
    // out unusable.
    if (made) v->m_wheelMaterials.push_back(made);
    if (!wheel || !wheel->hasWheelShape()) {
      std::printf("Vehicle wheel-creation failed\n");
      return nullptr;
    }
    v->m_wheels.push_back(std::move(wheel));
  }
  v->m_digitalSteeringDelta = desc->digitalSteeringDelta;
  v->m_steerPoint = desc->steerPoint;
  v->m_turnPoint = desc->turnPoint;
  v->m_maxSteeringAngle = desc->maxSteeringAngle * kDegToRad;
  v->m_transmissionEfficiency = desc->transmissionEfficiency;
  v->m_differentialRatio = desc->differentialRatio;
  v->m_maxVelocity = desc->maxVelocity;
  v->m_bodyActor->setCMassOffsetLocalPosition(desc->centerOfMass);
  v->computeLocalVelocity();
  return v.release();
}

// Creates a car, registers it and then creates its children. Failure of the car itself gives null,
// while a failed child is only reported and skipped. createVehicle does not look at
// desc->children, so children of children are not made.
NxVehicle* NxVehicle::createVehicleWithChildren(NxScene* scene, const NxVehicleDesc* desc) {
  NxVehicle* v = createVehicle(scene, desc);
  if (!v) return nullptr;
  VehicleRegistry::add(v);
  Registry& r = registry();
  // The first car registered becomes active, and a later one takes over as long as some car is
  // active. If the active index was set to -1 while other cars exist, a new car leaves it there.
  if (r.activeIndex != -1 || r.list.size() == 1) {
    r.activeIndex = static_cast<int>(r.list.size()) - 1;
    VehicleRegistry::updateActivePointer();
  }
  for (std::size_t i = 0; i < desc->children.size(); ++i) {
    NxVehicle* child = createVehicle(scene, desc->children[i]);
    if (!child) {
      std::fprintf(stderr, "Warning, child %d could not be created\n", static_cast<int>(i));
      continue;
    }
    v->m_children.push_back(child);
    VehicleRegistry::addChild(child);
  }
  return v;
}

NxVehicle::~NxVehicle() {
  if (m_nxScene) {
    if (m_bodyActor) m_nxScene->releaseActor(*m_bodyActor);
    if (m_carMaterial) m_nxScene->releaseMaterial(*m_carMaterial);
    for (NxMaterial* m : m_wheelMaterials) m_nxScene->releaseMaterial(*m);
  }
}

bool NxVehicle::onHit(const NxRaycastHit& hit) {
  // The car's own body is no ground to stand on.
  if (hit.shape && &hit.shape->getActor() == m_bodyActor) return true;
  // Hits can arrive in any order, so the nearest is kept and the true returned asks for the next
  // one. resetOnGround sets the starting distance before it casts.
  if (hit.distance < m_nearestHit.distance) m_nearestHit = hit;
  return true;
}

void NxVehicle::control(float steering, bool analogSteering, float acceleration, bool /*analogAcceleration*/,
                        bool handbrake, bool reverseMode) {
  // The pedals take the acceleration alike for keys and axes (see the header).
  if (!std::isfinite(steering)) steering = 0.0f;
  // std::clamp lets a NaN through, and one in the steering state would survive each later
  // addition, so both inputs are cleaned before use.
  if (!std::isfinite(acceleration)) acceleration = 0.0f;
  if (steering != 0.0f || acceleration != 0.0f || handbrake) m_bodyActor->wakeUp(0.05f);
  // An analog axis sets the wheel position directly. Keys move it by one delta per call, whatever
  // the time passed, and it steps back towards the centre when no key is held. With a delta of
  // 0.25, full lock takes four calls from the centre.
  if (analogSteering) {
    m_steeringWheelState = steering;
  } else if (std::abs(steering) > 0.0001f) {
    m_steeringWheelState += steering > 0.0f ? m_digitalSteeringDelta : -m_digitalSteeringDelta;
  } else if (std::abs(m_steeringWheelState) > 0.0001f) {
    m_steeringWheelState += m_steeringWheelState > 0.0f ? -m_digitalSteeringDelta : m_digitalSteeringDelta;
  }
  m_steeringWheelState = std::clamp(m_steeringWheelState, -1.0f, 1.0f);
  // The braking decision below reads the forward speed, so it has to be refreshed first.
  computeLocalVelocity();
  // In reverse mode a pedal against the motion brakes, and the choice holds until the pedal has
  // been let go. At a forward speed of 5 with acceleration -1 the product is -5, so the car
  // brakes. It goes on braking after it stops, since m_releaseBraking is still false. Once a call
  // has seen the pedal under 0.1, the next one decides afresh, and -1 then drives the car
  // backwards.
  if (reverseMode && (!m_braking || m_releaseBraking)) {
    m_braking = m_localVelocity.x * acceleration < -0.1f;
    m_releaseBraking = false;
  }
  m_handBrake = handbrake;
  applyPedals(acceleration, reverseMode);
}

// Outside reverse mode the sign picks the pedal: -0.5 gives brake 0.5 and no throttle. In reverse
// mode -0.5 becomes throttle -0.5, or brake 0.5 while m_braking is set. A negative throttle is
// what updateMotorRpm takes as driving backwards.
void NxVehicle::applyPedals(float a, bool reverseMode) {
  if (std::abs(a) < 0.1f) m_releaseBraking = true;
  m_accelerationPedal = std::clamp(a, 0.0f, 20.0f);
  m_brakePedal = std::clamp(-a, 0.0f, 20.0f);
  if (reverseMode) {
    if (!m_braking) {
      m_accelerationPedal = std::clamp(a, -1.0f, 1.0f);
      m_brakePedal = 0.0f;
    } else {
      m_accelerationPedal = 0.0f;
      m_brakePedal = std::clamp(std::abs(a), 0.0f, 1.0f);
    }
  }
}

void NxVehicle::computeMostTouchedActor() {
  // The actor under most wheels (null for wheels in the air); address
  // order settles ties. Counted in place: this runs for every car on every
  // update.
  constexpr std::size_t kInPlace = 16;
  NxActor* inPlace[kInPlace];
  std::vector<NxActor*> more;
  NxActor** touched = inPlace;
  const std::size_t n = m_wheels.size();
  if (n > kInPlace) {
    more.resize(n);
    touched = more.data();
  }
  for (std::size_t i = 0; i < n; ++i) touched[i] = m_wheels[i]->getTouchedActor();
  m_mostTouchedActor = nullptr;
  int best = 0;
  for (std::size_t i = 0; i < n; ++i) {
    NxActor* actor = touched[i];
    // An actor met earlier in the array has its total already, so counting from i onwards covers
    // all its wheels. Wheels on X, Y, X and nothing count X twice, then Y and null once each.
    if (std::find(touched, touched + i, actor) != touched + i) continue;  // counted already
    const int count = static_cast<int>(std::count(touched + i, touched + n, actor));
    if (count > best || (count == best && std::less<NxActor*>()(actor, m_mostTouchedActor))) {
      best = count;
      m_mostTouchedActor = actor;
    }
  }
}

void NxVehicle::computeLocalVelocity() {
  // Has to run first, as the ground actor found here decides which velocity is subtracted below.
  computeMostTouchedActor();
  NxVec3 v = m_bodyActor->getLinearVelocity();
  // Speed is measured against a moving ground: a car doing 10 on a deck that moves at 8 the same
  // way has a local speed of 2.
  if (m_mostTouchedActor && m_mostTouchedActor->isDynamic()) v -= m_mostTouchedActor->getLinearVelocity();
  const NxQuat q = m_bodyActor->getGlobalOrientationQuat();
  // For a unit quaternion the conjugate is the inverse, so this turns the world velocity into the
  // body's frame, where x is forward.
  const NxQuat inverse(-q.x, -q.y, -q.z, q.w);
  m_localVelocity = inverse.rot(v);
}

// Speed at the motor's maximum rpm in the gear with the smallest positive ratio, using the mean
// radius of the driven wheels. With 6000 rpm, ratio 0.8, differential 4 and radius 0.3, the wheels
// turn 1875 times a minute, which gives about 58.9 units per second.
float NxVehicle::topSpeed() const {
  if (!m_motor || !m_gears) return 0.0f;
  const NxVehicleGearDesc gears = m_gears->toDesc();
  float topRatio = 0.0f;
  for (int gear = 0; gear < std::min(gears.nbForwardGears, NxVehicleGearDesc::kMaxForwardGears); ++gear)
    if (gears.forwardGearRatios[gear] > 0.0f && (topRatio == 0.0f || gears.forwardGearRatios[gear] < topRatio))
      topRatio = gears.forwardGearRatios[gear];
  float radius = 0.0f;
  int driven = 0;
  for (const auto& w : m_wheels)
    if ((w->getWheelFlags() & NX_WF_ACCELERATED) && w->getWheelShape())
      radius += w->getWheelShape()->getRadius(), ++driven;
  const float turnsPerMinute = m_motor->getMaxRpm() / (topRatio * m_differentialRatio);
  const float speed = driven > 0 ? 2.0f * kPi * (radius / static_cast<float>(driven)) * turnsPerMinute / 60.0f : 0.0f;
  // A zero ratio or differential divides to infinity or NaN above; this turns such results into 0.
  return std::isfinite(speed) && speed > 0.0f && topRatio > 0.0f ? speed : 0.0f;
}

float NxVehicle::getAverageDrivenWheelRpm() const {
  float sum = 0.0f;
  int n = 0;
  for (const auto& w : m_wheels)
    if (w->getWheelFlags() & NX_WF_ACCELERATED) sum += w->getRpm(), ++n;
  return n ? sum / static_cast<float>(n) : 0.0f;
}

// Gives the new motor rpm and may change gear on the way. The branch for wheels turning against
// the drive uses m_motor unchecked, so a motor must exist; computeAxleTorque and updateVehicle
// test that before they call.
float NxVehicle::updateMotorRpm() {
  if (m_gears && m_gears->getGear() >= 1) {
    // The way the motor drives: forwards, or backwards with a negative
    // pedal (the automatic reverse drives backwards in first gear).
    const float drive = m_accelerationPedal < -0.01f ? -1.0f : 1.0f;
    float axle = 0.0f;
    for (const auto& w : m_wheels)
      if ((w->getWheelFlags() & NX_WF_ACCELERATED) && w->getWheelShape()) axle += w->getWheelShape()->getAxleSpeed();
    // The wheels turn against the drive, as when a car rolls back on a slope under throttle. Their
    // rpm has lost its sign and would look like normal driving, so the motor is put at its
    // peak-torque rpm instead, one gear lower if possible.
    if (axle * drive < 0.0f) {
      if (m_gears->getGear() > 1) gearDown();
      // Without throttle the motor idles.
      const float best = m_motor->getMaxTorquePos();
      if (!(std::abs(m_accelerationPedal) > 0.01f) || best < 0.0f) return m_motor->getMinRpm();
      return std::max(m_motor->getMinRpm(), m_motor->getTorqueCurve().getRpmAt(static_cast<std::size_t>(best)));
    }
  }
  return computeMotorRpm(getAverageDrivenWheelRpm());
}

// The shift is decided on the rpm stored by the previous update, and the new rpm then uses the
// ratio of the gear just chosen. At 600 wheel rpm with a differential of 3.5, going from ratio 2
// to 1.5 takes the result from 4200 to 3150. At most one gear changes per call.
float NxVehicle::computeMotorRpm(float wheelRpm) {
  if (!m_motor) return gearRatio() * m_differentialRatio * wheelRpm;
  if (m_gears) {
    const float rpm = m_motor->getRpm();
    if (rpm > m_motor->getMaxRpmToGearUp() && m_gears->getGear() < m_gears->getNbForwardGears()) gearUp();
    else if (rpm < m_motor->getMinRpmToGearDown() && m_gears->getGear() > 1) gearDown();
  }
  return std::max(m_motor->getMinRpm(), gearRatio() * m_differentialRatio * wheelRpm);
}

float NxVehicle::computeAxleTorque() {
  if (!m_motor) return m_motorForce * m_accelerationPedal;
  // This may shift, so it must come before the torque lookup and before gearRatio() is read below.
  m_motor->setRpm(updateMotorRpm());
  const float torque = m_motor->getTorqueCurve().getValue(m_motor->getRpm());
  // With torque 300, half throttle, ratio 2, differential 3.5 and efficiency 0.9 this gives 945. A
  // negative pedal turns the sign and drives backwards.
  return gearRatio() * (m_accelerationPedal * torque) * m_differentialRatio * m_transmissionEfficiency;
}

// Steers the wheels and sorts the driven ones by contact, then works out one torque for all, and
// only then applies it. The second loop is needed because that torque depends on the counts over
// all wheels.
void NxVehicle::updateVehicle(float dt) {
  float distance = 0.0f;
  if (std::abs(m_steeringWheelState) > 0.01f)
    distance = (m_steerPoint.x - m_turnPoint.x) / std::tan(m_steeringWheelState * m_maxSteeringAngle);
  if (!std::isfinite(distance)) distance = 0.0f;
  int held = 0, touching = 0, inAir = 0;
  for (const auto& w : m_wheels) {
    const std::uint32_t flags = w->getWheelFlags();
    if (flags & NX_WF_STEERABLE_INPUT) {
      float angle = 0.0f;
      if (distance != 0.0f) {
        const NxVec3 p = w->getWheelPos();
        // Points each wheel along its own circle around that centre. For a distance of 5.49 and
        // wheels 3 ahead of the turn point, the wheel at z = 1 gets about 0.59 radians and the one
        // at z = -1 about 0.43, so the inner wheel turns more.
        angle = std::atan((p.x - m_turnPoint.x) / (distance - p.z));
        if (!std::isfinite(angle)) angle = 0.0f;
      }
      w->setAngle(angle);
    } else if (flags & NX_WF_STEERABLE_AUTO) {
      // A self-steering wheel follows the direction in which its own mounting point moves, taken
      // into the body's frame and flattened to the ground plane.
      NxVec3 v = m_bodyActor->getLocalPointVelocity(w->getWheelPos());
      v = m_bodyActor->getGlobalOrientation().multiplyByTranspose(v);
      v.y = 0.0f;
      float angle = 0.0f;
      // Below a speed of 0.1 the direction means little, so the wheel stays straight.
      if (v.magnitudeSquared() >= 0.01f) {
        v.normalize();
        if (v.x < 0.0f) v = -v;
        angle = std::clamp(std::atan(v.z / v.x), -0.3f, 0.3f);
        if (!std::isfinite(angle)) angle = 0.0f;
      }
      w->setAngle(angle);
    }
    if (flags & NX_WF_ACCELERATED) {
      if (m_handBrake && (flags & NX_WF_AFFECTED_BY_HANDBRAKE)) ++held;
      else if (w->hasGroundContact()) ++touching;
      else ++inAir;
    }
  }
  float torque = 0.0f;
  if (touching > 0 && std::abs(m_accelerationPedal) > 0.01f) {
    const float axle = computeAxleTorque();
    // The divisor is at least 1 here, because a wheel counted as touching is not counted as held.
    const float perWheel = axle / static_cast<float>(static_cast<int>(m_wheels.size()) - held);
    const float lost = inAir > 0 ? perWheel * std::pow(0.5f, static_cast<float>(inAir)) : 0.0f;
    torque = (perWheel - lost) / static_cast<float>(touching);
  } else if (m_motor) {
    // Off the throttle, or with no driven wheel touching, the rpm still follows the wheels, so
    // automatic shifts go on while the car coasts.
    m_motor->setRpm(updateMotorRpm());
  }
  // Read after the rpm update, which may have changed the gear ratio the drag is worked out with.
  const float drag = engineDragPerDrivenWheel();
  for (const auto& w : m_wheels) {
    w->tick(m_handBrake, torque, m_brakePedal, dt);
    NxWheelShape* shape = w->getWheelShape();
    // tick has just written the brake torque, so a zero means neither pedal nor handbrake acts on
    // this wheel. The drag therefore stands in for a missing brake and does not weaken or add to a
    // real one.
    if (drag > 0.0f && shape && (w->getWheelFlags() & NX_WF_ACCELERATED) && shape->getBrakeTorque() == 0.0f)
      shape->setBrakeTorque(drag);
  }
}

float NxVehicle::engineDragPerDrivenWheel() const {
  if (std::abs(m_accelerationPedal) > 0.01f) return 0.0f;
  int driven = 0;
  for (const auto& w : m_wheels) driven += (w->getWheelFlags() & NX_WF_ACCELERATED) != 0;
  if (driven == 0) return 0.0f;
  // The motor's drag, as a share of its largest torque, through the gear in
  // (none in neutral) and the differential; a car without a motor drags by
  // the same share of its motor force.
  const float axle =
      m_motor ? m_motor->getMaxTorque() * std::abs(gearRatio()) * m_differentialRatio * m_transmissionEfficiency
              : m_motorForce;
  const float drag = kEngineDrag * axle / static_cast<float>(driven);
  // Zero, negative and non-finite results all become 0, which the caller takes as no drag.
  return std::isfinite(drag) && drag > 0.0f ? drag : 0.0f;
}

void NxVehicle::gearUp() {
  if (!m_gears) {
    std::printf("gearUp not supported if no gears available\n");
    return;
  }
  std::printf("Changing gear from %d to", m_gears->getGear());
  // Steps through neutral: from reverse the car goes to 0, then to 1. At the top gear the number
  // stays the same.
  m_gears->setGear(std::min(m_gears->getGear() + 1, m_gears->getNbForwardGears()));
  std::printf(" %d\n", m_gears->getGear());
}

void NxVehicle::gearDown() {
  if (!m_gears) {
    std::printf("gearDown not supported if no gears available\n");
    return;
  }
  std::printf("Changing gear from %d to", m_gears->getGear());
  // Can go on below first gear to neutral and reverse. The automatic shifts call this only above
  // first gear, so they stop at 1.
  m_gears->setGear(std::max(m_gears->getGear() - 1, -1));
  std::printf(" %d\n", m_gears->getGear());
}

// Stops the car, sets it level with its old heading, casts a ray for the ground and moves the body
// to the nearest hit plus offset, tilted to the surface. Without a hit the car is still moved by
// offset from where it was and stays level.
void NxVehicle::resetOnGround(const NxVec3& offset, float rayLength, const NxGroupsMask* groupsMask, NxU32 groups,
                              const NxVec3& rayDirection, const NxVec3& rayStartOffset) {
  // Keep only the heading.
  const NxVec3 xAxis = m_bodyActor->getGlobalOrientation().getColumn(0);
  NxVec3 flat(xAxis.x, 0.0f, xAxis.z);
  float yaw = 0.0f;
  // A car standing on its nose or tail has a vertical x axis that flattens to zero length; its yaw
  // then stays 0.
  if (flat.normalize() > 0.0f) {
    yaw = std::acos(std::clamp(flat.x, -1.0f, 1.0f));
    // acos covers only half a turn, so the side comes from z: an x axis pointing to -z gives +90
    // degrees, one pointing to +z gives -90.
    if (-flat.z < 0.0f) yaw = -yaw;
  }
  const NxQuat heading = yawQuat(yaw);
  m_bodyActor->setGlobalOrientationQuat(heading);
  m_bodyActor->setLinearVelocity(NxVec3(0, 0, 0));
  m_bodyActor->setAngularVelocity(NxVec3(0, 0, 0));
  // A car put back moves on at once, even one that had come to rest.
  m_bodyActor->wakeUp();

  m_nearestHit = NxRaycastHit();
  // Clears the result of an earlier cast. The starting distance also limits the search: hits at
  // 1000 or beyond are ignored, even with a longer ray.
  m_nearestHit.distance = 1000.0f;
  m_nearestHit.shape = nullptr;
  const NxVec3 position = m_bodyActor->getGlobalPosition();
  // The car is its own hit report, so the cast fills m_nearestHit through onHit.
  m_nxScene->raycastAllShapes(NxRay(position + rayStartOffset, rayDirection), *this, NX_ALL_SHAPES, groups, rayLength,
                              0xFFFFFFFFu, groupsMask);
  if (!m_nearestHit.shape) {
    m_bodyActor->setGlobalPosition(position + offset);
    return;
  }
  m_bodyActor->setGlobalPosition(m_nearestHit.worldImpact + offset);
  // Tilt the body so its up follows the ground under it.
  NxVec3 up = -rayDirection;
  up.normalize();
  NxVec3 axis = up.cross(m_nearestHit.worldNormal);
  const float s = axis.normalize();
  // The length of the cross product is the sine of the angle between the two directions. When it
  // is close to zero the axis has no usable direction, and the level pose set above is kept.
  if (s > 1e-4f) {
    const float angle = std::acos(std::clamp(up.dot(m_nearestHit.worldNormal), -1.0f, 1.0f));
    NxQuat tilt;
    tilt.fromAngleAxis(angle / kDegToRad, axis);
    // The right-hand factor acts first: the body turns to its heading, then tilts about a world
    // axis.
    m_bodyActor->setGlobalOrientationQuat(tilt * heading);
  }
}

// ---------------------------------------------------------------- registry

void VehicleRegistry::add(NxVehicle* vehicle) {
  Registry& r = registry();
  // A car already registered is ignored, so list holds each car once and removing one entry is
  // enough.
  if (!vehicle || r.vehicles.count(vehicle)) return;
  r.vehicles.insert(vehicle);
  r.list.push_back(vehicle);
}

void VehicleRegistry::addChild(NxVehicle* vehicle) {
  if (vehicle) registry().children.insert(vehicle);
}

void VehicleRegistry::remove(NxVehicle* vehicle) {
  Registry& r = registry();
  // updateAll calls through the stored pointers and the destructor does not touch the registry, so
  // a registered car has to be removed here before it is deleted and updated again.
  if (!isVehicle(vehicle)) {
    std::printf("Vehicle not in List\n");
    return;
  }
  r.vehicles.erase(vehicle);
  r.children.erase(vehicle);
  auto it = std::find(r.list.begin(), r.list.end(), vehicle);
  if (it != r.list.end()) {
    *it = r.list.back();
    // The last car fills the gap, so indices are not stable: removing the first of three puts the
    // third at index 0. If index 0 was active, that car is now the active one.
    r.list.pop_back();
  }
  // The active entry may have moved or gone.
  if (r.activeIndex >= static_cast<int>(r.list.size())) r.activeIndex = static_cast<int>(r.list.size()) - 1;
  // Needed even when the index is unchanged, since another car may now stand at it. An emptied
  // list has taken the index to -1, which gives null.
  updateActivePointer();
}

bool VehicleRegistry::isVehicle(NxVehicle* vehicle) {
  const Registry& r = registry();
  return r.vehicles.count(vehicle) || r.children.count(vehicle);
}

// Walks the sets directly, so updateVehicle must not add or remove cars. Top-level cars are
// updated before children.
void VehicleRegistry::updateAll(float dt) {
  Registry& r = registry();
  for (NxVehicle* v : r.vehicles) v->updateVehicle(dt);
  for (NxVehicle* v : r.children) v->updateVehicle(dt);
}

// Has to follow each change of list or activeIndex, or getActiveVehicle would return an outdated
// pointer. An index outside the list gives null.
void VehicleRegistry::updateActivePointer() {
  Registry& r = registry();
  r.active = (r.activeIndex >= 0 && r.activeIndex < static_cast<int>(r.list.size())) ? r.list[r.activeIndex] : nullptr;
}

int VehicleRegistry::getNumberOfVehicles() { return static_cast<int>(registry().list.size()); }
int VehicleRegistry::getActiveIndex() { return registry().activeIndex; }
// The index is stored unchecked. One out of range leaves no car active but is still returned by
// getActiveIndex; -1 also stops new cars from becoming active while others are registered.
void VehicleRegistry::setActiveIndex(int index) {
  registry().activeIndex = index;
  updateActivePointer();
}
NxVehicle* VehicleRegistry::getActiveVehicle() { return registry().active; }

}  // namespace Trov
