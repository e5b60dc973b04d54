// The engine hands the particles its registry and scene graph and builds
// the sky and tree kinds: particle copies stand in the engine's scene and
// registry while they live.
#include <gtest/gtest.h>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/PartikelEmitter.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/trov/TrovEngine.h"

namespace {

// Runs one emitter against the live engine and reads the outcome from the registry's object count.
// A Pebble goes into the registry as the prototype, the XML names it as the emitter's particle,
// and update() then makes copies that count as registered objects. The engine, its registry and
// the particle manager are shared by the process, so the test clears the manager first and takes
// its own objects out at the end.
class Pebble : public Trov::BaseObjekt {
 public:
  Pebble() : BaseObjekt(std::wstring(L"EngineParticlePebble")) {}
  Pebble(const Pebble& other) = default;
  Trov::BaseObjekt* clone() const override { return new Pebble(*this); }

 protected:
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_position, m_position); }
};

TEST(EngineParticles, ParticleCopiesLiveInTheEnginesRegistryAndTheSkyAndTreeKindsExist) {
  Trov::LogSilence quiet;
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  EXPECT_TRUE(Trov::isObjektKindRegistered(L"SUN"));
  EXPECT_TRUE(Trov::isObjektKindRegistered(L"TREE"));
  Trov::ObjektManager* registry = engine.getObjektManager();
  // Registered before the emitters load, since the configuration below refers to the prototype by
  // this name.
  ASSERT_TRUE(registry->add(new Pebble, true));
  Trov::PartikelManager& particles = *Trov::PartikelManager::getInstance();
  particles.clear();
  Trov::XMLNode file;
  ASSERT_TRUE(
      file.load(LR"(<PARTIKEL_CONFIG><EMITTER NAME="Kies">
      <PARTIKEL NAME="K" TYPE="OBJEKT" OBJEKT="EngineParticlePebble"><LIFETIME MIN="1"/></PARTIKEL>
      <PARTIKELSPAWNSPEED MIN="10" MAX="10"/></EMITTER></PARTIKEL_CONFIG>)",
                1));
  particles.loadEmitters(file);
  Trov::ParticleEmitterControl* control = engine.getParticleEffects()->startEmitter(L"Kies");
  ASSERT_NE(control, nullptr);
  control->setEmitting(true);
  // Taken with the prototype already in, so the difference counts copies alone.
  const std::size_t before = registry->getObjectCount();
  // At 10 particles a second, 0.35 s is worth 3.5 particles: three whole copies.
  particles.update(0.35);
  EXPECT_EQ(registry->getObjectCount(), before + 3) << "three copies registered";
  control->setDead(true);
  control->releaseControl();
  // Only 0.45 s have passed in total, short of the lifetime of 1, so it is the dead emitter that
  // takes the copies away, not their age.
  particles.update(0.1);
  EXPECT_EQ(registry->getObjectCount(), before) << "gone with their emitter";
  particles.clear();
  registry->removeByName(L"EngineParticlePebble");
}

}  // namespace
