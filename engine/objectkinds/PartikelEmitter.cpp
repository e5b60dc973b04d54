/*
 * Turns elapsed time into particles. The node constructor fills a template with ranges and
 * borrowed particle templates; the copy constructor draws one lifetime, particle limit and spawn
 * interval from them, and that copy is what runs. update ages the emitter, trades accumulated time
 * for calls of spawn, updates the live particles and decides when the emitter is dead. m_finishing
 * marks the time between the end of emission and the death of the last particle.
 */
#include "engine/objectkinds/PartikelEmitter.h"

#include <cmath>

#include "engine/core/XMLNode.h"
#include "engine/objectkinds/Partikel.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objectkinds/SkidmarkEmitter.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/NodeVectors.h"
#include "platform/win32/crt.h"

namespace Trov {

namespace {

// The interval of a spawn rate: a rate that is not positive never spawns.
float intervalOf(float rate) { return rate > 0.0f && std::isfinite(rate) ? 1.0f / rate : INFINITY; }

}  // namespace

PartikelEmitter::PartikelEmitter(const XMLNode& node, PartikelManager& manager) : NamedObject(node) {
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"PARTIKEL") continue;
    Partikel* partikel = createPartikel(*child, &manager.getWorld());
    m_templates.push_back(partikel);
    manager.addPartikelTemplate(partikel);
  }
  // The manager's list holds what has been loaded so far, the children above included, so a name
  // finds only templates read before this point; unknown names are skipped.
  if (const XMLNode* names = node.getChild(L"PARTIKEL_NAMEN")) {
    for (const XMLProperty* value : names->getProperties()) {
      if (Partikel* found = findNamedObject(manager.getPartikelTemplates(), value->getValue())) {
        m_templates.push_back(found);
      }
    }
  }
  if (const XMLAttribute* active = node.getAttribute(L"AKTIVER_PARTIKEL")) {
    PartikelEmitter::setActivePartikel(active->getValue());
  } else {
    m_active = m_templates;
  }
  if (const XMLAttribute* a = node.getAttribute(L"DEAD_ON_PRATIKEL")) m_dieWithLastParticle = a->getBool();
  if (const XMLNode* rate = node.getChild(L"PARTIKELSPAWNSPEED")) {
    // Rates become time per slot, so the smaller rate gives the longer interval: MIN 2 and MAX 4
    // give 0.5 and 0.25.
    if (const XMLAttribute* a = rate->getAttribute(L"MIN")) m_intervalFromMinRate = intervalOf(a->getDouble());
    if (const XMLAttribute* a = rate->getAttribute(L"MAX")) m_intervalFromMaxRate = intervalOf(a->getDouble());
  }
  readFloatPairChild(node, L"LIFETIME", L"MIN", L"MAX", m_lifetimeMin, m_lifetimeMax);
  if (const XMLNode* count = node.getChild(L"ANZPARTIKEL")) {
    if (const XMLAttribute* a = count->getAttribute(L"MIN")) m_particleLimitMin = a->getInt();
    if (const XMLAttribute* a = count->getAttribute(L"MAX")) m_particleLimitMax = a->getInt();
  }
  for (const wchar_t* key : {L"MIN_START_SCALE", L"MAX_START_SCALE"}) {
    if (const XMLNode* c = node.getChild(key)) {
      if (const XMLAttribute* a = c->getAttribute(L"SYMETRIC")) m_symmetric = a->getBool();
    }
  }
  m_startScaleMin = readVectorChild(node, L"MIN_START_SCALE", m_startScaleMin);
  m_startScaleMax = readVectorChild(node, L"MAX_START_SCALE", m_startScaleMax);
  m_startOffsetMin = readVectorChild(node, L"MIN_START_POS_OFFSET", m_startOffsetMin);
  m_startOffsetMax = readVectorChild(node, L"MAX_START_POS_OFFSET", m_startOffsetMax);
  m_startDirMin = readVectorChild(node, L"MIN_START_DIR", m_startDirMin);
  m_startDirMax = readVectorChild(node, L"MAX_START_DIR", m_startDirMax);
  readFloatPairChild(node, L"START_SPEED", L"MIN", L"MAX", m_startSpeedMin, m_startSpeedMax);
  m_startRotMin = readVectorChild(node, L"MIN_START_ROT", m_startRotMin);
  m_startRotMax = readVectorChild(node, L"MAX_START_ROT", m_startRotMax);
  m_startRotSpeedMin = readVectorChild(node, L"MIN_START_ROT_SPEED", m_startRotSpeedMin);
  m_startRotSpeedMax = readVectorChild(node, L"MAX_START_ROT_SPEED", m_startRotSpeedMax);
}

// m_live and m_attachPoint are not copied: the source's particles are held by one reference each,
// and a copied point would lack the deletedSignal connection. A death set by setDead carries over.
PartikelEmitter::PartikelEmitter(const PartikelEmitter& source)
    : NamedObject(),
      m_templates(source.m_templates),
      m_active(source.m_active),
      m_startDirMin(source.m_startDirMin),
      m_startDirMax(source.m_startDirMax),
      m_startRotMin(source.m_startRotMin),
      m_startRotMax(source.m_startRotMax),
      m_startScaleMin(source.m_startScaleMin),
      m_startScaleMax(source.m_startScaleMax),
      m_symmetric(source.m_symmetric),
      m_startSpeedMin(source.m_startSpeedMin),
      m_startSpeedMax(source.m_startSpeedMax),
      m_startRotSpeedMin(source.m_startRotSpeedMin),
      m_startRotSpeedMax(source.m_startRotSpeedMax),
      m_position(source.m_position),
      m_startOffsetMin(source.m_startOffsetMin),
      m_startOffsetMax(source.m_startOffsetMax),
      m_lifetimeMin(source.m_lifetimeMin),
      m_lifetimeMax(source.m_lifetimeMax),
      m_particleLimitMin(source.m_particleLimitMin),
      m_particleLimitMax(source.m_particleLimitMax),
      m_intervalFromMinRate(source.m_intervalFromMinRate),
      m_intervalFromMaxRate(source.m_intervalFromMaxRate),
      m_deadSet(source.m_deadSet),
      m_dead(source.m_dead),
      m_emitting(false),
      m_finishing(false),
      m_dieWithLastParticle(source.m_dieWithLastParticle) {
  m_lifetime = drawBetween(m_lifetimeMin, m_lifetimeMax);
  m_age = 0.0f;
  // The cast cuts the fraction off: limits 3 and 5 with r = 0.3 give 4.4, so 4. The defaults of -1
  // stay -1, which means no limit.
  m_particleLimit =
      static_cast<int>(drawBetween(static_cast<float>(m_particleLimitMin), static_cast<float>(m_particleLimitMax)));
  m_spawnCount = 0;
  m_spawnInterval = drawBetween(m_intervalFromMinRate, m_intervalFromMaxRate);
  // An infinite interval at either end can make the draw NaN (infinity minus infinity). NaN fails
  // the > test, so the negated form catches it along with zero and negative values.
  if (!(m_spawnInterval > 0.0f)) m_spawnInterval = INFINITY;  // never spawns
  m_accumulator = 0.0f;
}

PartikelEmitter::~PartikelEmitter() {
  if (m_attachPoint != nullptr) m_attachPoint->deletedSignal.disconnect(this);
  for (Partikel* partikel : m_live) partikel->release();
  m_live.clear();
}

void PartikelEmitter::forgetTemplates() {
  m_templates.clear();
  m_active.clear();
}

void PartikelEmitter::setActivePartikel(const std::wstring& name) {
  m_active.clear();
  for (Partikel* t : m_templates) {
    if (t->getName() == name) m_active.push_back(t);
  }
}

void PartikelEmitter::setActivePartikelList(const std::vector<std::wstring>& names) {
  m_active.clear();
  for (const std::wstring& name : names) {
    for (Partikel* t : m_templates) {
      // A name given twice enters its template twice: with one template per name, {A, A, B} makes
      // spawn pick A in about two of three draws.
      if (t->getName() == name) m_active.push_back(t);
    }
  }
}

// Switching off stops only the spawning: the age runs on and slots still count towards the limit,
// so particles due during a pause are lost, not made up later.
void PartikelEmitter::setEmitting(bool on) { m_emitting = on; }

// Disconnecting first leaves one connection even when the same point is attached again. Null
// detaches, and new particles then start from m_position.
void PartikelEmitter::attachTo(AttachPoint* point) {
  if (m_attachPoint != nullptr) m_attachPoint->deletedSignal.disconnect(this);
  m_attachPoint = point;
  if (m_attachPoint != nullptr) m_attachPoint->deletedSignal.connect(this, &PartikelEmitter::onAttachPointDeleted);
}

void PartikelEmitter::onAttachPointDeleted(NamedObject* point) {
  if (point == m_attachPoint) m_attachPoint = nullptr;
}

void PartikelEmitter::setDead(bool dead) {
  // Set even when the value stays the same: after setDead(false) isDead answers false, whatever
  // age and count say, until setDead(true). deadSignal fires only on the change to dead.
  m_deadSet = true;
  if (dead == m_dead) return;
  m_dead = dead;
  if (dead) deadSignal.emit(this);
}

bool PartikelEmitter::isDead() const {
  if (m_deadSet) return m_dead;
  // Without an explicit setting, live particles keep the emitter alive. Once they are gone, a
  // limit of N is reached with slot N already; no further slot is needed.
  if (!m_live.empty()) return false;
  return (m_lifetime > 0.0f && m_age >= m_lifetime) || (m_particleLimit > 0 && m_spawnCount >= m_particleLimit);
}

void PartikelEmitter::update(double dt) {
  if (isDead()) return;
  if (!m_finishing) {
    m_age += static_cast<float>(dt);
    m_accumulator += static_cast<float>(dt);
    // The update in which the age reaches the lifetime opens no more slots, so a lifetime of 0
    // ends before the first particle.
    if (m_lifetime < 0.0f || m_lifetime > m_age) {
      int slots = 0;
      // Left-over time stays for the next update: an interval of 0.25 with 0.6 accumulated gives
      // two slots and keeps 0.1. The test is strict, so exactly 0.25 still waits, and an infinite
      // interval never gets in.
      while (m_accumulator > m_spawnInterval) {
        if (++slots > kMaxSlotsPerUpdate) {
          m_accumulator = 0.0f;
          break;
        }
        ++m_spawnCount;
        m_accumulator -= m_spawnInterval;
        // The slot is counted before this test: a limit of 3 lets slots 1 to 3 through and the
        // fourth ends the emission. A limit of 0 ends it at the first slot.
        if ((m_particleLimit > 0 && m_spawnCount <= m_particleLimit) || m_particleLimit == -1) {
          if (m_emitting) spawn();
        } else if (m_dieWithLastParticle) {
          m_finishing = true;
          break;
        } else {
          setDead(true);
          return;
        }
      }
    }
    if (m_lifetime >= 0.0f && m_age >= m_lifetime) {
      if (!m_dieWithLastParticle) {
        setDead(true);
        return;
      }
      m_finishing = true;
    }
  }
  // Particles spawned above already get this dt. While finishing, this is all that still runs,
  // until the last one is gone.
  updateParticles(dt);
  if (m_finishing && m_live.empty()) setDead(true);
}

void PartikelEmitter::updateParticles(double dt) {
  for (std::size_t i = m_live.size(); i-- > 0;) {
    Partikel* partikel = m_live[i];
    partikel->update(dt);
    if (partikel->isDead()) {
      m_live.erase(m_live.begin() + static_cast<std::ptrdiff_t>(i));
      partikel->release();
    }
  }
}

Partikel* PartikelEmitter::makeParticle(const Partikel& source) const {
  Partikel* partikel = source.clone();
  partikel->setName(partikel->getName() + L"_" + std::to_wstring(partikel->getId()));
  return partikel;
}

D3DXVECTOR3 PartikelEmitter::startPosition(const D3DXVECTOR3& offset) {
  if (m_attachPoint != nullptr) {
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &offset, &m_attachPoint->getWorldMatrix());
    return p;
  }
  return m_position + offset;
}

D3DXVECTOR3 PartikelEmitter::startScale(const D3DXVECTOR3& base) const {
  const D3DXVECTOR3 lo(m_startScaleMin.x * base.x, m_startScaleMin.y * base.y, m_startScaleMin.z * base.z);
  const D3DXVECTOR3 hi(m_startScaleMax.x * base.x, m_startScaleMax.y * base.y, m_startScaleMax.z * base.z);
  if (m_symmetric) {
    const float r = static_cast<float>(win32::rand()) / static_cast<float>(win32::kRandMax);
    // One r for all axes: lo (0.5, 1, 0.5) and hi (1.5, 3, 1.5) with r = 0.5 give (1, 2, 1).
    return hi + (lo - hi) * r;
  }
  return D3DXVECTOR3(drawBetween(lo.x, hi.x), drawBetween(lo.y, hi.y), drawBetween(lo.z, hi.z));
}

D3DXVECTOR3 PartikelEmitter::startVelocity() const {
  D3DXVECTOR3 direction(drawBetween(m_startDirMin.x, m_startDirMax.x), drawBetween(m_startDirMin.y, m_startDirMax.y),
                        drawBetween(m_startDirMin.z, m_startDirMax.z));
  // A zero direction stays zero.
  D3DXVec3Normalize(&direction, &direction);
  const float speed = drawBetween(m_startSpeedMin, m_startSpeedMax);
  return direction * speed;
}

void PartikelEmitter::spawn() {
  if (m_active.empty()) return;
  const std::size_t index = static_cast<std::size_t>(win32::rand()) % m_active.size();
  Partikel* partikel = makeParticle(*m_active[index]);
  const D3DXVECTOR3 offset(drawBetween(m_startOffsetMin.x, m_startOffsetMax.x),
                           drawBetween(m_startOffsetMin.y, m_startOffsetMax.y),
                           drawBetween(m_startOffsetMin.z, m_startOffsetMax.z));
  partikel->setPosition(startPosition(offset));
  partikel->setScale(startScale(partikel->getBaseScale()));
  // Position and scale are set before the particle enters the world. The velocity has to follow,
  // because a PhysXPartikel gets its actor only at activation.
  partikel->activate();
  partikel->setLinearVelocity(startVelocity());
  m_live.push_back(partikel);
}

PartikelEmitter* createEmitter(const XMLNode& node, PartikelManager& manager) {
  const XMLAttribute* type = node.getAttribute(L"TYPE");
  if (type != nullptr && type->getValue() == L"SKIDMARK") return new SkidmarkEmitter(node, manager);
  return new PartikelEmitter(node, manager);
}

}  // namespace Trov
