// Fuzz target of particle files: any configuration text is read as a
// particle file (every "EMITTER" child); every template is started, switched
// on, moved and advanced through a few ticks of different lengths, its
// particles switched by name, and everything is cleared again. Objects of
// particles are looked up in an empty registry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/PartikelEmitter.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objects/ObjektManager.h"
#include "platform/win32/textcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::ObjektManager objects;
  Trov::PartikelManager& manager = *Trov::PartikelManager::getInstance();
  Trov::PartikelWorld world;
  world.objects = &objects;
  manager.setWorld(world);
  manager.loadEmitters(root);
  const std::size_t templates = manager.getEmitterTemplates().size();
  for (std::size_t i = 0; i < templates && i < 16; ++i) {
    Trov::ParticleEmitterControl* control = manager.startEmitter(manager.getEmitterTemplates()[i]->getName());
    if (control == nullptr) std::abort();
    control->setEmitting(true);
    control->releaseControl();
  }
  float x = 0.0f;
  for (double dt : {0.0, 0.016, 0.35, 1.0, 0.016, 7.5}) {
    for (Trov::PartikelEmitter* e : manager.getLiveEmitters()) {
      e->setPosition(D3DXVECTOR3(x, 0.0f, x * 0.5f));
      if (x > 2.0f) e->setActivePartikel(L"P");
    }
    x += 1.3f;
    manager.update(dt);
    // A bounded number of particles per update, whatever the file says.
    if (manager.countLiveParticles() > 16u * 6u * 20000u) std::abort();
  }
  manager.clear();
  manager.setWorld(Trov::PartikelWorld());
  return 0;
}
