// PartikelManager: the particle system of the running level.
//
// Holds the emitter templates of the loaded particle files, the live
// emitters users handed over (the only ones updated) and every particle
// template of the emitters. loadEmitters reads one particle file's root
// ("EMITTER" children); clear lets go of everything before the next level
// loads. update advances the live emitters from the last added to the
// first and destroys those that report dead in the same update.
//
// It is the ParticleEffects of the scene objects: startEmitter clones a
// template by name and runs the copy. The engine object hands in the
// PartikelWorld (object registry, scene graph, physics scene). Main thread
// only.
#pragma once

#include <string>
#include <vector>

#include "engine/objectkinds/Partikel.h"
#include "engine/objects/ParticleEffects.h"

namespace Trov {

class PartikelEmitter;
class XMLNode;

class PartikelManager : public ParticleEffects {
 public:
  static PartikelManager* getInstance();
  ~PartikelManager() override;
  PartikelManager(const PartikelManager&) = delete;
  PartikelManager& operator=(const PartikelManager&) = delete;

  void setWorld(const PartikelWorld& world) { m_world = world; }
  const PartikelWorld& getWorld() const { return m_world; }

  // Appends an emitter template for every "EMITTER" child of the root.
  void loadEmitters(const XMLNode& root);
  // Takes over the caller's reference.
  void addEmitter(PartikelEmitter* emitter);
  void update(double dt);
  // Releases the templates, the live emitters and the particle templates.
  void clear();

  ParticleEmitterControl* startEmitter(const std::wstring& templateName) override;

  const std::vector<PartikelEmitter*>& getEmitterTemplates() const { return m_emitterTemplates; }
  const std::vector<PartikelEmitter*>& getLiveEmitters() const { return m_liveEmitters; }
  const std::vector<Partikel*>& getPartikelTemplates() const { return m_partikelTemplates; }
  // Appends a particle template (the manager takes the reference).
  void addPartikelTemplate(Partikel* partikel) { m_partikelTemplates.push_back(partikel); }
  // The number of live particles of every live emitter.
  std::size_t countLiveParticles() const;

 private:
  PartikelManager() = default;

  PartikelWorld m_world;
  std::vector<PartikelEmitter*> m_emitterTemplates;
  std::vector<PartikelEmitter*> m_liveEmitters;
  std::vector<Partikel*> m_partikelTemplates;
};

}  // namespace Trov
