// PartikelEmitter: spawns copies of particle templates.
//
// Emitters are loaded once per level as templates from the "EMITTER" nodes
// of the particle files; a user takes a copy (clone), attaches it to a
// moving point, switches it on and hands it to the particle manager, which
// advances it every update tick and destroys it once it reports dead.
//
// Spawning by time: every spawn interval of accumulated time is one spawn
// slot; each slot counts towards the particle limit (a limit of N spawns N
// particles; the next slot ends the emission) and spawns a copy of a
// randomly picked active template while emitting is on. A new particle starts at the attach point
// (or the emitter's position) plus a random offset, with a random scale
// (symmetric: one draw keeps the proportions of the particle's base scale)
// and a random direction times a random speed. When the lifetime or the
// particle limit is over the emitter dies at once, or, with "die with the
// last particle", once its last particle died.
//
// The start rotation and rotation speed ranges are read and copied but not
// applied. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/objects/ParticleEffects.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class AttachPoint;
class Partikel;
class PartikelManager;
class XMLNode;

class PartikelEmitter : public NamedObject, public ParticleEmitterControl {
 public:
  // A template from an "EMITTER" node; its "PARTIKEL" children become
  // particle templates added to the manager's list, "PARTIKEL_NAMEN" takes
  // templates of that list by name.
  PartikelEmitter(const XMLNode& node, PartikelManager& manager);
  // Releases the live particles; the templates belong to the manager.
  ~PartikelEmitter() override;

  // A live copy named after its own id, not emitting, not attached.
  virtual PartikelEmitter* clone() const { return new PartikelEmitter(*this); }
  virtual void setActivePartikelList(const std::vector<std::wstring>& names);
  void setActivePartikel(const std::wstring& name) override;
  virtual void update(double dt);
  bool isDead() const override;
  void setDead(bool dead) override;
  void setEmitting(bool on) override;
  void attachTo(AttachPoint* point) override;
  void releaseControl() override { release(); }
  virtual void spawn();

  // Emitted with the emitter when it is set dead.
  sigslot::signal1<PartikelEmitter*> deadSignal;

  // The templates are gone (the manager cleared them): the emitter keeps
  // running without them and spawns nothing.
  void forgetTemplates();

  const std::vector<Partikel*>& getTemplates() const { return m_templates; }
  const std::vector<Partikel*>& getActiveTemplates() const { return m_active; }
  const std::vector<Partikel*>& getLiveParticles() const { return m_live; }
  void setPosition(const D3DXVECTOR3& position) { m_position = position; }
  const D3DXVECTOR3& getPosition() const { return m_position; }
  AttachPoint* getAttachPoint() const { return m_attachPoint; }
  float getAge() const { return m_age; }
  float getLifetime() const { return m_lifetime; }
  int getSpawnCount() const { return m_spawnCount; }
  int getParticleLimit() const { return m_particleLimit; }
  float getSpawnInterval() const { return m_spawnInterval; }
  float getAccumulator() const { return m_accumulator; }
  bool isEmitting() const { return m_emitting; }
  bool isFinishing() const { return m_finishing; }
  bool getDieWithLastParticle() const { return m_dieWithLastParticle; }

  // The most spawn slots one update runs; time beyond them is dropped.
  static constexpr int kMaxSlotsPerUpdate = 10000;

 protected:
  PartikelEmitter(const PartikelEmitter& source);
  // The start position of a particle: the attach point's transform of the
  // offset, or the position plus the offset.
  D3DXVECTOR3 startPosition(const D3DXVECTOR3& offset);
  // The drawn start scale of a particle of that base scale.
  D3DXVECTOR3 startScale(const D3DXVECTOR3& baseScale) const;
  // Direction times speed, both drawn.
  D3DXVECTOR3 startVelocity() const;
  // Every live particle updated, the dead ones released.
  void updateParticles(double dt);
  void onAttachPointDeleted(NamedObject* point);
  // A copy of the template, named after the template and its own id.
  Partikel* makeParticle(const Partikel& source) const;

  std::vector<Partikel*> m_templates;  // the manager's
  std::vector<Partikel*> m_active;
  D3DXVECTOR3 m_startDirMin{0, 0, 0}, m_startDirMax{0, 0, 0};
  D3DXVECTOR3 m_startRotMin{0, 0, 0}, m_startRotMax{0, 0, 0};
  D3DXVECTOR3 m_startScaleMin{1, 1, 1}, m_startScaleMax{1, 1, 1};
  bool m_symmetric = true;
  float m_startSpeedMin = 0.0f, m_startSpeedMax = 0.0f;
  D3DXVECTOR3 m_startRotSpeedMin{0, 0, 0}, m_startRotSpeedMax{0, 0, 0};
  D3DXVECTOR3 m_position{0, 0, 0};
  D3DXVECTOR3 m_startOffsetMin{0, 0, 0}, m_startOffsetMax{0, 0, 0};
  float m_age = 0.0f;
  float m_lifetime = -1.0f, m_lifetimeMin = -1.0f, m_lifetimeMax = -1.0f;
  int m_spawnCount = 0;
  int m_particleLimit = -1, m_particleLimitMin = -1, m_particleLimitMax = -1;
  float m_spawnInterval = 1.0f, m_intervalFromMinRate = 1.0f, m_intervalFromMaxRate = 1.0f;
  std::vector<Partikel*> m_live;  // one reference each
  float m_accumulator = 0.0f;
  AttachPoint* m_attachPoint = nullptr;  // not owned
  bool m_deadSet = false, m_dead = false, m_emitting = true, m_finishing = false, m_dieWithLastParticle = true;
};

// An emitter from an "EMITTER" node: "TYPE" "SKIDMARK" lays skid marks,
// anything else spawns by time.
PartikelEmitter* createEmitter(const XMLNode& node, PartikelManager& manager);

}  // namespace Trov
