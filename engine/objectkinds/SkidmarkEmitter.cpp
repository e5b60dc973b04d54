/*
 * Turns the movement of one point into evenly spaced particles. Every update measures the straight
 * way from m_lastMark to the current point, walks it in steps of m_spacing and calls spawn for
 * each step, passing the place through m_position, which it borrows and restores. spawn turns the
 * particle along the way from m_lastMark, lays it on the ground and moves m_lastMark on, so marks
 * must be laid in the order of travel.
 */
#include "engine/objectkinds/SkidmarkEmitter.h"

#include <cmath>

#include "engine/core/XMLNode.h"
#include "engine/objectkinds/Partikel.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objects/AttachPoint.h"
#include "engine/physics/PhysXScene.h"
#include "platform/physx/NxPhysics.h"

namespace Trov {

namespace {

constexpr float kNoMark = 3.4028235e38f;

}  // namespace

SkidmarkEmitter::SkidmarkEmitter(const XMLNode& node, PartikelManager& manager) : PartikelEmitter(node, manager) {
  if (const XMLNode* dist = node.getChild(L"DIST_SKIDMARKS")) {
    if (const XMLAttribute* a = dist->getAttribute(L"MIN")) m_spacingMin = static_cast<float>(a->getDouble());
    if (const XMLAttribute* a = dist->getAttribute(L"MAX")) m_spacingMax = static_cast<float>(a->getDouble());
  }
  if (const XMLNode* offset = node.getChild(L"ROTATION_OFFSET")) {
    if (const XMLAttribute* a = offset->getAttribute(L"VALUE")) {
      m_rotationOffset = static_cast<float>(a->getDouble()) * 0.017453292f;
    }
  }
}

SkidmarkEmitter::SkidmarkEmitter(const SkidmarkEmitter& source)
    : PartikelEmitter(source),
      m_lastMark(source.m_lastMark),
      m_spacingMin(source.m_spacingMin),
      m_spacingMax(source.m_spacingMax),
      m_rotationOffset(source.m_rotationOffset) {
  // Each copy draws its own spacing once, so the marks of its trail keep the same distance from
  // each other.
  m_spacing = drawBetween(m_spacingMin, m_spacingMax);
}

D3DXVECTOR3 SkidmarkEmitter::currentPoint() {
  if (m_attachPoint == nullptr) return m_position;
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, &m_position, &m_attachPoint->getWorldMatrix());
  return p;
}

void SkidmarkEmitter::setEmitting(bool on) {
  if (on && !m_emitting) m_lastMark = currentPoint();
  m_emitting = on;
}

void SkidmarkEmitter::setActivePartikel(const std::wstring& name) {
  // Read before the base class changes the list: comparing the front afterwards tells a new
  // surface from a repeated call, which must not break the trail.
  const Partikel* first = m_active.empty() ? nullptr : m_active.front();
  PartikelEmitter::setActivePartikel(name);
  if (!m_active.empty() && m_active.front() != first) m_lastMark = currentPoint();
}

void SkidmarkEmitter::setActivePartikelList(const std::vector<std::wstring>& names) {
  if (names.empty()) {
    m_active.clear();
    return;
  }
  setActivePartikel(names.front());
}

void SkidmarkEmitter::update(double dt) {
  if (isDead()) return;
  m_age += static_cast<float>(dt);
  m_accumulator += static_cast<float>(dt);
  if (m_lifetime >= 0.0f && m_age >= m_lifetime) {
    setDead(true);
    return;
  }
  const D3DXVECTOR3 p = currentPoint();
  // A copy, because spawn moves m_lastMark while the loop still measures from the old start.
  const D3DXVECTOR3 last = m_lastMark;
  const D3DXVECTOR3 way = p - last;
  const float l = D3DXVec3Length(&way);
  if (m_emitting && !m_active.empty()) {
    if (!std::isfinite(l) || std::fabs(last.x) >= kNoMark) {
      // No mark laid yet and no start point: the trail starts here.
      m_lastMark = p;
    } else if (m_spacing > 0.0f && std::isfinite(m_spacing)) {
      if (l > m_spacing * static_cast<float>(kMaxMarksPerUpdate)) {
        // A jump (a reset of the car): no marks across it.
        m_lastMark = p;
      } else {
        const D3DXVECTOR3 keptPosition = m_position;
        AttachPoint* keptPoint = m_attachPoint;
        // The points set below are already in world space, so the attach point, whose matrix
        // currentPoint applies to m_position, is taken out during the loop.
        m_attachPoint = nullptr;
        // With spacing 1, a way of 2.5 and no start offset, marks go to 1 and 2; the remaining 0.5
        // counts towards the next update.
        for (float s = m_spacing; l > s; s += m_spacing) {
          m_position = last + way * (s / l);
          spawn();
        }
        m_position = keptPosition;
        m_attachPoint = keptPoint;
      }
    }
  }
  updateParticles(dt);
}

void SkidmarkEmitter::spawn() {
  if (m_active.empty()) return;
  Partikel* mark = makeParticle(*m_active.front());
  const D3DXVECTOR3 offset(drawBetween(m_startOffsetMin.x, m_startOffsetMax.x),
                           drawBetween(m_startOffsetMin.y, m_startOffsetMax.y),
                           drawBetween(m_startOffsetMin.z, m_startOffsetMax.z));
  const D3DXVECTOR3 p = startPosition(offset);
  mark->setScale(startScale(mark->getBaseScale()));
  mark->setPosition(p);

  // Heading in the horizontal plane.
  D3DXVECTOR2 heading(p.x - m_lastMark.x, p.z - m_lastMark.z);
  const float length = D3DXVec2Length(&heading);
  if (length > 0.0f) heading /= length;
  float a;
  // The arc tangent covers just the right half plane, so half a turn is added for negative x:
  // heading (-1, 0) gives pi. With x at zero the division is avoided and the sign of z picks the
  // angle.
  if (heading.x > 0.0f) {
    a = std::atan(heading.y / heading.x);
  } else if (heading.x < 0.0f) {
    a = std::atan(heading.y / heading.x) + 3.1415927f;
  } else {
    a = heading.y >= 0.0f ? 1.5707964f : 4.712389f;
  }
  D3DXQUATERNION yaw;
  // With no offset, the minus sign turns the mark's local x axis onto the heading.
  D3DXQuaternionRotationYawPitchRoll(&yaw, m_rotationOffset - a, 0.0f, 0.0f);
  D3DXQUATERNION rotation = yaw;

  // Onto the ground below.
  PhysXScene* scene = nullptr;
  const PartikelWorld& world = PartikelManager::getInstance()->getWorld();
  if (world.activePhysXScene) scene = world.activePhysXScene();
  if (scene != nullptr) {
    NxRaycastHit hit;
    // Starting 0.1 higher lets a point lying on the ground still hit it. Without a hit within 10
    // units the mark stays at p with its yaw alone.
    if (scene->raycastClosest(hit, NxVec3(p.x, p.y + 0.1f, p.z), NxVec3(0.0f, -1.0f, 0.0f), 10.0f, nullptr, 0xffff,
                              NxVec3(0.0f, 0.0f, 0.0f)) > 0) {
      mark->setPosition(D3DXVECTOR3(hit.worldImpact.x, hit.worldImpact.y + 0.02f, hit.worldImpact.z));
      const NxVec3& n = hit.worldNormal;
      D3DXQUATERNION tilt(0.0f, 0.0f, 0.0f, 1.0f);
      // Up crossed with the normal: a turn around this axis by the angle between the two brings up
      // onto the normal.
      const D3DXVECTOR3 axis(n.z, 0.0f, -n.x);
      // On flat ground the axis vanishes and the tilt is none.
      if (D3DXVec3Length(&axis) > 1e-6f) {
        D3DXMATRIX m;
        D3DXMatrixRotationAxis(&m, &axis, std::acos(std::fmax(-1.0f, std::fmin(1.0f, n.y))));
        D3DXQuaternionRotationMatrix(&tilt, &m);
      }
      D3DXQuaternionMultiply(&rotation, &yaw, &tilt);
    }
  }
  mark->setRotation(rotation);
  mark->activate();
  mark->setLinearVelocity(startVelocity());
  m_live.push_back(mark);
  // Keeps the travelled point rather than the ground hit, since update measures along the
  // emitter's way.
  m_lastMark = p;
}

}  // namespace Trov
