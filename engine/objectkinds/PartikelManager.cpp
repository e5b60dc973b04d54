/*
 * Keeps the emitters of the level running and owns what they are made from. loadEmitters builds
 * emitter templates, whose particle templates land in the same manager; startEmitter clones one
 * into the live list, which update advances until each emitter reports dead.
 */
#include "engine/objectkinds/PartikelManager.h"

#include "engine/core/XMLNode.h"
#include "engine/objectkinds/PartikelEmitter.h"

namespace Trov {

PartikelManager* PartikelManager::getInstance() {
  static PartikelManager instance;
  return &instance;
}

PartikelManager::~PartikelManager() { clear(); }

void PartikelManager::loadEmitters(const XMLNode& root) {
  for (const XMLNode* child : root.getChildren()) {
    if (child->getName() == L"EMITTER") m_emitterTemplates.push_back(createEmitter(*child, *this));
  }
}

void PartikelManager::addEmitter(PartikelEmitter* emitter) {
  if (emitter != nullptr) m_liveEmitters.push_back(emitter);
}

void PartikelManager::update(double dt) {
  // Backwards, so erasing entry i does not shift those still to visit; an emitter added during the
  // pass gets its first update in the next one.
  for (std::size_t i = m_liveEmitters.size(); i-- > 0;) {
    if (i >= m_liveEmitters.size()) continue;
    PartikelEmitter* emitter = m_liveEmitters[i];
    emitter->update(dt);
    if (emitter->isDead()) {
      m_liveEmitters.erase(m_liveEmitters.begin() + static_cast<std::ptrdiff_t>(i));
      emitter->release();
    }
  }
}

void PartikelManager::clear() {
  for (PartikelEmitter* emitter : m_emitterTemplates) emitter->release();
  m_emitterTemplates.clear();
  // A user may still hold a running emitter: it goes on without templates.
  for (PartikelEmitter* emitter : m_liveEmitters) {
    // Has to happen before the particle templates are released below, or an emitter still held by
    // a user would clone from deleted ones.
    emitter->forgetTemplates();
    emitter->release();
  }
  m_liveEmitters.clear();
  for (Partikel* partikel : m_partikelTemplates) partikel->release();
  m_partikelTemplates.clear();
}

ParticleEmitterControl* PartikelManager::startEmitter(const std::wstring& templateName) {
  PartikelEmitter* source = findNamedObject(m_emitterTemplates, templateName);
  if (source == nullptr) return nullptr;
  PartikelEmitter* copy = source->clone();
  addEmitter(copy);
  // The live list already took over the clone's first reference and drops it at death; this second
  // one keeps the copy valid until the caller calls releaseControl.
  copy->addRef();  // the caller's
  return copy;
}

std::size_t PartikelManager::countLiveParticles() const {
  std::size_t count = 0;
  for (const PartikelEmitter* emitter : m_liveEmitters) count += emitter->getLiveParticles().size();
  return count;
}

}  // namespace Trov
