/*
 * Lets a computer-driven car wander in steering and throttle, and puts it back on its street.
 * updateDeviations advances two walks that glide between random targets; getTargetPoint and
 * getThrottle then combine the walk values with street and player figures held in the record's
 * public fields. canReset and mustReset only read the timers, which this code restarts but does
 * not run. resetToStreet places the scene object first and then, for a race car with a physics
 * vehicle, its actor. The walks share one generator, so the order in which cars are updated
 * decides which car gets which number.
 */
#include "engine/objects/RennwagenData.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/core/XMLNode.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/RaceCar.h"
#include "engine/physics/NxVehicle.h"
#include "engine/spline/Spline.h"

namespace Trov {

namespace {

// Seeded with a constant, so a run that never calls seedRandom still draws the same sequence each
// time.
std::minstd_rand& randomSource() {
  static std::minstd_rand source(1);
  return source;
}

// A null node or a missing key leaves out as it was, which is how the member defaults survive an
// incomplete section.
void readFloat(const XMLNode* node, const wchar_t* key, float& out) {
  if (node == nullptr) return;
  if (const XMLAttribute* a = node->getAttribute(key)) out = a->getFloat();
}

// A walk section: "CHANGESPEED" and the child "EXTREMA" with "MIN" and "MAX".
void readWalk(const XMLNode* node, float& changeTime, float& minimum, float& maximum) {
  if (node == nullptr) return;
  readFloat(node, L"CHANGESPEED", changeTime);
  const XMLNode* extrema = node->getChild(L"EXTREMA");
  readFloat(extrema, L"MIN", minimum);
  readFloat(extrema, L"MAX", maximum);
}

void walk(double dt, float& phase, float& previousTarget, float& target, float& current, float changeTime,
          float minimum, float maximum) {
  // The phase is the share of the glide already done. With a change time of 2, a phase of 0.9 and
  // dt 0.4, it becomes 1.1; the wrap keeps 0.1, so the time past the target counts towards the
  // next glide.
  phase += static_cast<float>(dt / changeTime);
  // A change time of 0 or below (or none at all) jumps to a new target every
  // update; the walk never leaves its bounds.
  if (!std::isfinite(phase) || !(changeTime > 0.0f)) phase = 1.0f;
  if (phase >= 1.0f) {
    phase = std::fmod(phase, 1.0f);
    // The old target becomes the new starting point, so the value has no jump at the change. A dt
    // spanning several change times still draws only one number.
    previousTarget = target;
    // Dividing by 32767, the largest draw, makes both ends reachable: with 0.7 to 1, a draw of 0
    // gives 0.7 and 32767 gives 1.
    target = minimum + (maximum - minimum) * static_cast<float>(RennwagenKIData::nextRandom()) / 32767.0f;
  }
  current = previousTarget + (target - previousTarget) * phase;
}

}  // namespace

RennwagenKIData::RennwagenKIData() = default;

RennwagenKIData::RennwagenKIData(const XMLNode& node) : NamedObject(node) {
  readFloat(&node, L"WEGPUNKT_DIST", waypointDistance);
  readFloat(&node, L"STEUERUNGS_SPEED", steeringSpeed);
  readWalk(node.getChild(L"SEITLICHE_ABWEICHUNG"), lateralChangeTime, lateralMin, lateralMax);
  readWalk(node.getChild(L"GASPEDAL_ABWEICHUNG"), throttleChangeTime, throttleMin, throttleMax);
  if (const XMLNode* slow = node.getChild(L"ZURUECK_SETZEN_SPEED")) {
    readFloat(slow, L"MAX_SPEED", slowSpeed);
    readFloat(slow, L"TIME", slowTime);
    // The same key also fills the running timer, so the car starts with the full time and not with
    // the default 2 seconds.
    readFloat(slow, L"TIME", slowTimer);
  }
  if (const XMLNode* off = node.getChild(L"ZURUECK_SETZEN_OFFSTREET")) {
    readFloat(off, L"MIN_TIME", offStreetMinTime);
    readFloat(off, L"MAX_TIME", offStreetMaxTime);
  }
  if (const XMLNode* player = node.getChild(L"DIST_TO_PLAYER")) {
    readFloat(player, L"VORSPRUNG", leadDistance);
    readFloat(player, L"RUECKSPRUNG", lagDistance);
    readFloat(player, L"VORSPRUNG_SPEED_MULTI", leadThrottleFactor);
    readFloat(player, L"RUECKSPRUNG_SPEED_MULTI", lagThrottleFactor);
  }
}

RennwagenKIData::RennwagenKIData(const RennwagenKIData& other) : NamedObject(other) { copyValues(other); }

RennwagenKIData& RennwagenKIData::operator=(const RennwagenKIData& other) {
  copyFrom(other);
  return *this;
}

RennwagenKIData::~RennwagenKIData() = default;

void RennwagenKIData::copyFrom(const RennwagenKIData& other) {
  if (&other == this) return;
  NamedObject::operator=(other);
  copyValues(other);
}

// Copies the running state (phases, targets, timers) along with the settings. Both the copy
// constructor and copyFrom rely on this list, so a new field must be added here or copies will
// silently keep its default or old value.
void RennwagenKIData::copyValues(const RennwagenKIData& o) {
  waypointDistance = o.waypointDistance;
  lateralDeviation = o.lateralDeviation;
  lateralPhase = o.lateralPhase;
  lateralPreviousTarget = o.lateralPreviousTarget;
  lateralTarget = o.lateralTarget;
  lateralChangeTime = o.lateralChangeTime;
  lateralMin = o.lateralMin;
  lateralMax = o.lateralMax;
  throttle = o.throttle;
  throttlePhase = o.throttlePhase;
  throttlePreviousTarget = o.throttlePreviousTarget;
  throttleTarget = o.throttleTarget;
  throttleChangeTime = o.throttleChangeTime;
  throttleMin = o.throttleMin;
  throttleMax = o.throttleMax;
  steeringSpeed = o.steeringSpeed;
  slowSpeed = o.slowSpeed;
  slowTime = o.slowTime;
  slowTimer = o.slowTimer;
  offStreetTime = o.offStreetTime;
  offStreetMinTime = o.offStreetMinTime;
  offStreetMaxTime = o.offStreetMaxTime;
  lagDistance = o.lagDistance;
  leadDistance = o.leadDistance;
  lagThrottleFactor = o.lagThrottleFactor;
  leadThrottleFactor = o.leadThrottleFactor;
}

// Seed 0 is replaced by 1, so both give the same sequence.
void RennwagenKIData::seedRandom(std::uint32_t seed) { randomSource().seed(seed == 0 ? 1u : seed); }

int RennwagenKIData::nextRandom() { return static_cast<int>(randomSource()() % 32768u); }

// The sideways walk draws before the throttle walk; swapping them would change what a given seed
// produces.
void RennwagenKIData::updateDeviations(double dt) {
  walk(dt, lateralPhase, lateralPreviousTarget, lateralTarget, lateralDeviation, lateralChangeTime, lateralMin,
       lateralMax);
  walk(dt, throttlePhase, throttlePreviousTarget, throttleTarget, throttle, throttleChangeTime, throttleMin,
       throttleMax);
}

RennwagenData::RennwagenData(BaseObjekt* car_, const RennwagenKIData* kiData_, Street* street_, const Spline* spline_)
    : car(car_), street(street_), spline(spline_) {
  setKIData(kiData_);
}

// The copy includes walk phases and timers, so handing over a set in mid-race also replaces the
// car's current ones.
void RennwagenData::setKIData(const RennwagenKIData* set) {
  if (set != nullptr) kiData.copyFrom(*set);
}

// Either enough time off the street or a used-up slow timer allows a reset, while mustReset looks
// at the off-street time alone. With the defaults, 2 seconds off the street permit it and 4 demand
// it.
bool RennwagenData::canReset() const {
  return !finished && (kiData.offStreetTime >= kiData.offStreetMinTime || kiData.slowTimer <= 0.0f);
}

bool RennwagenData::mustReset() const { return !finished && kiData.offStreetTime >= kiData.offStreetMaxTime; }

D3DXVECTOR3 RennwagenData::getTargetPoint() const {
  return targetPoint + lateralDirection * (kiData.lateralDeviation * streetHalfWidth);
}

// The factor moves linearly from 1 at the player's position to the configured factor at the lead
// or lag distance, and stays there beyond it. With a lead distance of 50 and a factor of 0.8,
// being 25 ahead gives 0.9. The lag distance has to be negative like d: a positive one makes t
// clamp to 0 and the factor stay 1. A distance of 0 switches that side off.
float RennwagenData::getThrottle() const {
  const float d = distanceToPlayer;
  float factor = 1.0f;
  if (d > 0.0f && kiData.leadDistance != 0.0f) {
    const float t = std::clamp(d / kiData.leadDistance, 0.0f, 1.0f);
    factor = (kiData.leadThrottleFactor - 1.0f) * t + 1.0f;
  } else if (d < 0.0f && kiData.lagDistance != 0.0f) {
    const float t = std::clamp(d / kiData.lagDistance, 0.0f, 1.0f);
    factor = (kiData.lagThrottleFactor - 1.0f) * t + 1.0f;
  }
  return kiData.throttle * factor;
}

bool RennwagenData::resetToStreet(const D3DXVECTOR3& offset, const D3DXVECTOR3& startVelocity, bool force) {
  if (!force && !canReset() && !mustReset()) return false;
  // The timers restart before the car and spline are checked, so a call that then returns false
  // has still used up the reset condition.
  kiData.slowTimer = kiData.slowTime;
  kiData.offStreetTime = 0.0f;
  if (car == nullptr || spline == nullptr) return false;
  const SplinePoint P = spline->getPointAtParam(spline->getParamAtDistance(streetContactDistance));
  const D3DXVECTOR3 position = P.position + D3DXVECTOR3(0.0f, 2.0f, 0.0f);
  // The heading of the street's direction in the plane.
  D3DXVECTOR2 flat(P.dir.x, P.dir.z);
  D3DXVec2Normalize(&flat, &flat);
  float h;
  // atan covers only half a circle, so directions with negative x get half a turn added: (-1, 0)
  // becomes 180 degrees. With x at 0 the division is avoided, and the sign of the other part picks
  // 270 or 90 degrees.
  if (flat.x > 0.0f) h = std::atan(flat.y / flat.x);
  else if (flat.x < 0.0f) h = std::atan(flat.y / flat.x) + 3.1415927f;
  else h = flat.y < 0.0f ? 4.712389f : 1.5707964f;
  const float degrees = h * 57.2957763671875f;

  auto* raceCar = dynamic_cast<RaceCar*>(car);
  if (raceCar != nullptr) raceCar->switchAllPartsOff();
  car->setPosition(position, false);
  // The yaw is negated because D3DX then turns the local x axis onto (cos h, 0, sin h), the
  // street's direction.
  car->setRotationYawPitchRoll(D3DXVECTOR3(-degrees, -0.0f, -0.0f), false);
  NxVehicle* vehicle = raceCar != nullptr ? raceCar->getVehicle() : nullptr;
  // An object without a vehicle or actor is finished once it has been moved, and this counts as a
  // successful reset.
  if (vehicle == nullptr || vehicle->getActor() == nullptr) return true;

  NxActor* body = vehicle->getActor();
  body->setGlobalPosition(NxVec3(position.x, position.y, position.z));
  D3DXQUATERNION turn;
  // The quaternion function takes radians, so the degrees are converted back; the actor gets the
  // same yaw as the scene object.
  D3DXQuaternionRotationYawPitchRoll(&turn, -degrees * 0.01745329238474369f, 0.0f, 0.0f);
  body->setGlobalOrientationQuat(NxQuat(turn.x, turn.y, turn.z, turn.w));
  vehicle->resetOnGround(NxVec3(offset.x, offset.y, offset.z), 100.0f, nullptr, 0xffff, NxVec3(0.0f, -1.0f, 0.0f),
                         NxVec3(0.0f, 0.1f, 0.0f));
  D3DXMATRIX rotation;
  D3DXMatrixRotationQuaternion(&rotation, &turn);
  D3DXVECTOR3 velocity;
  // The matrix holds only a rotation, so transforming the velocity as a point adds no offset. A
  // start velocity along x ends up pointing along the street.
  D3DXVec3TransformCoord(&velocity, &startVelocity, &rotation);
  body->setLinearVelocity(NxVec3(velocity.x, velocity.y, velocity.z));
  return true;
}

}  // namespace Trov
