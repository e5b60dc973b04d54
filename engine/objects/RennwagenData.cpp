#include "engine/objects/RennwagenData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/XMLNode.h"
#include "engine/objectkinds/spline/Spline.h"
#include "engine/objects/CarObjekt.h"
#include "engine/physics/NxVehicle.h"
#include "platform/win32/crt.h"

namespace Trov {

namespace {

void readFloat(const XMLNode* node, const wchar_t* name, float& value) {
  if (!node) return;
  if (const XMLAttribute* a = node->getAttribute(name)) value = a->getFloat();
}

// One leg of a random walk between minimum and maximum taking changeTime.
void walk(float& current, float& phase, float& previous, float& target, float changeTime, float minimum, float maximum,
          double dt) {
  phase += static_cast<float>(dt / changeTime);
  if (phase >= 1.0f) {
    phase = std::fmod(phase, 1.0f);
    previous = target;
    target = minimum + (maximum - minimum) * static_cast<float>(win32::rand()) / 32767.0f;
  }
  current = previous + (target - previous) * phase;
}

}  // namespace

RennwagenKIData::RennwagenKIData() = default;

RennwagenKIData::RennwagenKIData(const XMLNode& node) : NamedObject(node) { load(node); }

RennwagenKIData::RennwagenKIData(const RennwagenKIData& other) : NamedObject(other) { copyFrom(other); }

RennwagenKIData& RennwagenKIData::operator=(const RennwagenKIData& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

RennwagenKIData::~RennwagenKIData() = default;

void RennwagenKIData::load(const XMLNode& node) {
  readFloat(&node, L"WEGPUNKT_DIST", m_waypointDistance);
  readFloat(&node, L"STEUERUNGS_SPEED", m_steeringSpeed);
  if (const XMLNode* lateral = node.getChild(L"SEITLICHE_ABWEICHUNG")) {
    readFloat(lateral, L"CHANGESPEED", m_lateralChangeTime);
    readFloat(lateral->getChild(L"EXTREMA"), L"MIN", m_lateralMin);
    readFloat(lateral->getChild(L"EXTREMA"), L"MAX", m_lateralMax);
  }
  if (const XMLNode* throttle = node.getChild(L"GASPEDAL_ABWEICHUNG")) {
    readFloat(throttle, L"CHANGESPEED", m_throttleChangeTime);
    readFloat(throttle->getChild(L"EXTREMA"), L"MIN", m_throttleMin);
    readFloat(throttle->getChild(L"EXTREMA"), L"MAX", m_throttleMax);
  }
  if (const XMLNode* slow = node.getChild(L"ZURUECK_SETZEN_SPEED")) {
    readFloat(slow, L"MAX_SPEED", m_slowSpeed);
    readFloat(slow, L"TIME", m_slowTime);
    readFloat(slow, L"TIME", m_slowTimer);
  }
  if (const XMLNode* off = node.getChild(L"ZURUECK_SETZEN_OFFSTREET")) {
    readFloat(off, L"MIN_TIME", m_offStreetMinTime);
    readFloat(off, L"MAX_TIME", m_offStreetMaxTime);
  }
  if (const XMLNode* player = node.getChild(L"DIST_TO_PLAYER")) {
    readFloat(player, L"VORSPRUNG", m_leadDistance);
    readFloat(player, L"RUECKSPRUNG", m_lagDistance);
    readFloat(player, L"VORSPRUNG_SPEED_MULTI", m_leadThrottleFactor);
    readFloat(player, L"RUECKSPRUNG_SPEED_MULTI", m_lagThrottleFactor);
  }
}

void RennwagenKIData::copyFrom(const RennwagenKIData& other) {
  setName(other.getName());
  m_waypointDistance = other.m_waypointDistance;
  m_lateral = other.m_lateral;
  m_lateralPhase = other.m_lateralPhase;
  m_lateralPrevious = other.m_lateralPrevious;
  m_lateralTarget = other.m_lateralTarget;
  m_lateralChangeTime = other.m_lateralChangeTime;
  m_lateralMin = other.m_lateralMin;
  m_lateralMax = other.m_lateralMax;
  m_throttle = other.m_throttle;
  m_throttlePhase = other.m_throttlePhase;
  m_throttlePrevious = other.m_throttlePrevious;
  m_throttleTarget = other.m_throttleTarget;
  m_throttleChangeTime = other.m_throttleChangeTime;
  m_throttleMin = other.m_throttleMin;
  m_throttleMax = other.m_throttleMax;
  m_steeringSpeed = other.m_steeringSpeed;
  m_slowSpeed = other.m_slowSpeed;
  m_slowTime = other.m_slowTime;
  m_slowTimer = other.m_slowTimer;
  m_offStreetTime = other.m_offStreetTime;
  m_offStreetMinTime = other.m_offStreetMinTime;
  m_offStreetMaxTime = other.m_offStreetMaxTime;
  m_lagDistance = other.m_lagDistance;
  m_leadDistance = other.m_leadDistance;
  m_lagThrottleFactor = other.m_lagThrottleFactor;
  m_leadThrottleFactor = other.m_leadThrottleFactor;
}

void RennwagenKIData::updateDeviations(const double& dt) {
  walk(m_lateral, m_lateralPhase, m_lateralPrevious, m_lateralTarget, m_lateralChangeTime, m_lateralMin, m_lateralMax,
       dt);
  walk(m_throttle, m_throttlePhase, m_throttlePrevious, m_throttleTarget, m_throttleChangeTime, m_throttleMin,
       m_throttleMax, dt);
}

RennwagenData::RennwagenData(CarObjekt* car, const RennwagenKIData* data, Street* street, const Spline* spline)
    : m_car(car), m_street(street), m_spline(spline) {
  setKIData(data);
}

void RennwagenData::setKIData(const RennwagenKIData* data) {
  if (data) m_kiData.copyFrom(*data);
}

bool RennwagenData::canReset() const {
  return !m_finished && (m_kiData.m_offStreetTime >= m_kiData.m_offStreetMinTime || m_kiData.m_slowTimer <= 0.0f);
}

bool RennwagenData::mustReset() const { return !m_finished && m_kiData.m_offStreetTime >= m_kiData.m_offStreetMaxTime; }

D3DXVECTOR3 RennwagenData::getTargetPoint() const {
  return m_targetPoint + m_lateralDirection * (m_kiData.m_lateral * m_halfWidth);
}

float RennwagenData::getThrottle() const {
  float factor = 1.0f;
  const float d = m_distanceToPlayer;
  if (d > 0.0f) {
    const float t = std::clamp(d / m_kiData.m_leadDistance, 0.0f, 1.0f);
    factor = (m_kiData.m_leadThrottleFactor - 1.0f) * t + 1.0f;
  } else if (d < 0.0f) {
    const float t = std::clamp(d / m_kiData.m_lagDistance, 0.0f, 1.0f);
    factor = (m_kiData.m_lagThrottleFactor - 1.0f) * t + 1.0f;
  }
  return m_kiData.m_throttle * factor;
}

bool RennwagenData::resetToStreet(const D3DXVECTOR3& offset, const D3DXVECTOR3& velocity, bool force) {
  if (!m_car || !m_spline) return false;
  if (!force && !canReset() && !mustReset()) return false;
  m_kiData.m_slowTimer = m_kiData.m_slowTime;
  m_kiData.m_offStreetTime = 0.0f;
  const SplinePoint p = m_spline->getPointAtParam(m_spline->getParamAtDistance(m_streetContactDistance));
  const D3DXVECTOR3 position = p.position + D3DXVECTOR3(0.0f, 2.0f, 0.0f);
  float x = p.dir.x, z = p.dir.z;
  const float length = std::sqrt(x * x + z * z);
  if (length > 0.0f) x /= length, z /= length;
  float h;
  if (x > 0.0f) {
    h = std::atan(z / x);
  } else if (x < 0.0f) {
    h = std::atan(z / x) + 3.1415927f;
  } else {
    h = z < 0.0f ? 4.712389f : 1.5707964f;
  }
  const float degrees = h * 57.2957763671875f;
  m_car->switchAllPartsOff();
  m_car->setPosition(position, false);
  m_car->setRotationYawPitchRoll(D3DXVECTOR3(-degrees, -0.0f, -0.0f), false);
  NxVehicle* vehicle = m_car->getVehicle();
  if (!vehicle) return true;
  NxActor* body = vehicle->getActor();
  body->setGlobalPosition(NxVec3(position.x, position.y, position.z));
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, -degrees * 0.01745329238474369f, 0.0f, 0.0f);
  body->setGlobalOrientationQuat(NxQuat(q.x, q.y, q.z, q.w));
  vehicle->resetOnGround(NxVec3(offset.x, offset.y, offset.z), 100.0f, nullptr, 0xffffu, NxVec3(0.0f, -1.0f, 0.0f),
                         NxVec3(0.0f, 0.1f, 0.0f));
  D3DXMATRIX r;
  D3DXMatrixRotationQuaternion(&r, &q);
  D3DXVECTOR3 v;
  D3DXVec3TransformCoord(&v, &velocity, &r);
  body->setLinearVelocity(NxVec3(v.x, v.y, v.z));
  return true;
}

}  // namespace Trov
