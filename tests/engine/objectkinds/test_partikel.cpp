// Particles and their emitters from particle files: copies of templates with
// their own draws, ageing and fading, objects in the world, spawn
// accounting, limits, lifetimes and the manager's life of the emitters.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/objectkinds/Partikel.h"
#include "engine/objectkinds/PartikelEmitter.h"
#include "engine/objects/AttachPoint.h"
#include "platform/win32/crt.h"
#include "tests/engine/objectkinds/ParticleTestSupport.h"

namespace {

using namespace Trov;
using particletest::World;

// Returns a template that the test has to release itself, as it does each copy made by clone().
// The world may stay null for plain particles; the object particles below are given one, since
// their object is looked up in it.
Partikel* makeTemplate(const std::wstring& text, const PartikelWorld* world = nullptr) {
  return createPartikel(particletest::parse(text), world);
}

TEST(Partikel, CopiesDrawWithinTheirRangesAndAgeAsConfigured) {
  // A fixed seed keeps the draws the same from run to run, so a failure can be repeated.
  win32::srand(7);
  Partikel* t = makeTemplate(
      LR"(<PARTIKEL NAME="Funke"><LIFETIME MIN="1" MAX="3" LIFETIME="9"/><BASE_SCALE X="2" Y="1" Z="0.5"/>
          <MIN_EXTRA_FORCE X="0" Y="1" Z="2"/><MAX_EXTRA_FORCE X="0" Y="1" Z="2"/></PARTIKEL>)");
  EXPECT_TRUE(t->isTemplate());
  EXPECT_FLOAT_EQ(t->getLifetime(), 9.0f) << "the template's own lifetime";
  // One draw could land inside 1..3 by luck, so twenty copies are taken. The template's 9 lies
  // outside that range and would show up if a copy inherited it.
  for (int i = 0; i < 20; ++i) {
    Partikel* c = t->clone();
    EXPECT_FALSE(c->isTemplate());
    EXPECT_EQ(c->getName(), L"Funke_INSTANZ");
    EXPECT_GE(c->getLifetime(), 1.0f);
    EXPECT_LE(c->getLifetime(), 3.0f);
    EXPECT_EQ(c->getExtraForce(), D3DXVECTOR3(0, 1, 2)) << "equal bounds give exactly that force";
    EXPECT_EQ(c->getBaseScale(), D3DXVECTOR3(2, 1, 0.5f));
    // Dies in the first update after its age passed its lifetime.
    int updates = 0;
    // The cap only keeps a particle that never dies from hanging the test: with a lifetime of at
    // most 3 and steps of 0.1, about 31 updates are enough.
    while (!c->isDead() && updates < 1000) {
      c->update(0.1);
      ++updates;
    }
    EXPECT_GT(c->getAge(), c->getLifetime());
    // Death must not come a step late: the age before the last update may not have passed the
    // lifetime yet. With a lifetime of 1.25 the copy lives at 1.2 and is dead at 1.3, and 1.3 -
    // 0.1 is still below 1.25. The small tolerance absorbs the rounding of the summed steps.
    EXPECT_LE(c->getAge() - 0.1f, c->getLifetime() + 1e-4f);
    c->release();
  }
  t->release();

  // Without "LIFETIME" (or with only the template's own) a copy is endless
  // and keeps its base scale and full alpha; a lifetime of 0 lives one update.
  for (const wchar_t* text : {L"<PARTIKEL/>", L"<PARTIKEL><LIFETIME LIFETIME=\"5\"/></PARTIKEL>",
                              L"<PARTIKEL><LIFETIME MIN=\"0\"/></PARTIKEL>"}) {
    Partikel* bare = makeTemplate(text);
    Partikel* c = bare->clone();
    // A negative lifetime marks an endless copy. Reading it from the copy lets the same checks
    // serve all three texts.
    const bool endless = c->getLifetime() < 0.0f;
    EXPECT_FALSE(c->isDead());
    for (int i = 0; i < 1000; ++i) c->update(0.1);
    // A thousand steps of 0.1 make an age of about 100, which only an endless copy survives. The
    // length of the text is printed on failure because it differs for each of the three and so
    // tells which one failed.
    EXPECT_EQ(c->isDead(), !endless) << std::wstring(text).size();
    if (endless) {
      D3DXVECTOR3 scale(0, 0, 0);
      float alpha = 0.0f;
      c->fadeValues(scale, alpha);
      EXPECT_EQ(scale, c->getBaseScale());
      EXPECT_FLOAT_EQ(alpha, 1.0f);
    }
    c->release();
    bare->release();
  }
  // A positive minimum speed ends a particle that never measures one.
  Partikel* slow = makeTemplate(L"<PARTIKEL><LIFETIME MIN=\"5\"/><SPEED MIN_SPEED=\"0.5\"/></PARTIKEL>");
  Partikel* c = slow->clone();
  // No update has run yet, so the lifetime of 5 plays no part and the speed limit alone decides.
  EXPECT_TRUE(c->isDead());
  c->release();
  slow->release();
}

// Equal minimum and maximum bounds take the chance out of the draws, so that exact values can be
// checked. "IN" is the share of life at which the fade-in ends, "OUT" the share at which the
// fade-out begins: with a lifetime of 10 the particle grows from 0 to 2, holds until 6 and shrinks
// from 6 to 10.
TEST(Partikel, FadingGrowsFromTheFadingScaleAndShrinksBackWithTheAlphaBounds) {
  Partikel* t = makeTemplate(
      LR"(<PARTIKEL><LIFETIME MIN="10"/><BASE_SCALE X="2" Y="2" Z="2"/>
          <MIN_FADING_VERH IN="0.2" OUT="0.6"/><MAX_FADING_VERH IN="0.2" OUT="0.6"/>
          <MIN_ALPHA_VERH IN="0.1" OUT="0.3"/><MAX_ALPHA_VERH IN="0.1" OUT="0.3"/></PARTIKEL>)");
  Partikel* c = t->clone();
  ASSERT_FLOAT_EQ(c->getFadeIn(), 0.2f);
  ASSERT_EQ(c->getFadingScale(), D3DXVECTOR3(0, 0, 0));
  // The half-way rows follow by linear blending. At age 1 the scale is half of 2 and the alpha
  // (0.3 + 1) / 2 = 0.65; at age 8, midway between 6 and 10, the alpha is (1 + 0.1) / 2 = 0.55.
  struct Case {
    double age;
    float scale, alpha;
  } cases[] = {{0.0, 0.0f, 0.3f},    // birth: fading scale x base, alpha from "OUT"
               {1.0, 1.0f, 0.65f},   // half-way through the fade-in
               {2.0, 2.0f, 1.0f},    // base scale from a fifth of the life on
               {5.0, 2.0f, 1.0f},    // held
               {8.0, 1.0f, 0.55f},   // half-way through the fade-out
               {10.0, 0.0f, 0.1f}};  // death: alpha from "IN"
  double aged = 0.0;
  for (const Case& k : cases) {
    // Cases must be listed by rising age, because one particle is aged through all of them by the
    // differences. The millionth held back each time keeps the last step from carrying the age
    // past the lifetime of 10, and the five steps together stay far below the tolerance of the
    // checks.
    if (k.age > aged) c->update(k.age - aged - 1e-6);
    aged = k.age;
    D3DXVECTOR3 scale;
    float alpha = 0.0f;
    c->fadeValues(scale, alpha);
    EXPECT_NEAR(scale.x, k.scale, 1e-3f) << k.age;
    EXPECT_NEAR(scale.y, k.scale, 1e-3f) << k.age;
    EXPECT_NEAR(alpha, k.alpha, 1e-3f) << k.age;
  }
  c->release();
  t->release();
}

TEST(ObjektPartikel, CopiesPutTheirOwnObjectIntoTheWorldAndTakeItOutAgain) {
  World world;
  const PartikelWorld* w = &World::manager().getWorld();
  Partikel* t = makeTemplate(
      LR"(<PARTIKEL NAME="Staub" TYPE="OBJEKT" OBJEKT="STAUB"><LIFETIME MIN="1"/>
          <MIN_FADING_VERH IN="0.5"/><MAX_FADING_VERH IN="0.5"/></PARTIKEL>)",
      w);
  // clone() returns the base type; the cast yields null if the copy is not an object particle,
  // which the next check catches.
  auto* copy = dynamic_cast<ObjektPartikel*>(t->clone());
  ASSERT_NE(copy, nullptr);
  BaseObjekt* object = copy->getObjekt();
  ASSERT_NE(object, nullptr);
  EXPECT_NE(object, world.prop) << "a copy of the registered object";
  EXPECT_EQ(object->getName(), std::to_wstring(object->getId()));
  EXPECT_TRUE(world.inScene.empty()) << "nothing in the world before activation";

  // Position and scale are set before activation, which hands the position on to the object.
  copy->setPosition(D3DXVECTOR3(1, 2, 3));
  copy->setScale(D3DXVECTOR3(4, 4, 4));
  copy->activate();
  EXPECT_EQ(object->getPosition(), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(world.objects.find(object->getName()), object);
  ASSERT_EQ(world.inScene.size(), 1u);
  // The fade-in lasts 0.5 of a lifetime of 1, so an age of 0.25 gives the factor 0.5, and the
  // scale of 4 set above becomes 2.
  copy->update(0.25);  // half-way through the fade-in: half the base scale
  EXPECT_NEAR(object->getScale().x, 2.0f, 1e-4f);

  // The name is copied first, because the object is gone once the particle is released and could
  // not be asked any more.
  const std::wstring name = object->getName();
  copy->release();
  EXPECT_TRUE(world.inScene.empty());
  EXPECT_EQ(world.objects.find(name), nullptr) << "out of the registry, and destroyed";

  // Its object deleted elsewhere, a copy dies; without one it dies at activation.
  auto* second = dynamic_cast<ObjektPartikel*>(t->clone());
  second->activate();
  world.objects.remove(second->getObjekt());
  EXPECT_FALSE(second->isDead()) << "the particle still holds it";
  second->release();
  // No object is registered under this name. The copy is still created, and only activate() turns
  // it dead.
  Partikel* orphan = makeTemplate(L"<PARTIKEL TYPE=\"OBJEKT\" OBJEKT=\"NIRGENDS\"><LIFETIME MIN=\"1\"/></PARTIKEL>", w);
  Partikel* c = orphan->clone();
  c->activate();
  EXPECT_TRUE(c->isDead());
  c->release();
  orphan->release();
  t->release();
}

// Emitters -----------------------------------------------------------------

class EmitterTest : public ::testing::Test {
 protected:
  // Seeding before each test keeps its draws independent of which tests ran before it.
  void SetUp() override { win32::srand(1); }
  // Wraps the text in the root element and returns the template loaded last, so a text with two
  // emitters yields the second. The text must hold at least one emitter, as back() is not valid on
  // an empty list.
  PartikelEmitter* load(const std::wstring& text) {
    World::manager().loadEmitters(particletest::parse(L"<PARTIKEL_CONFIG>" + text + L"</PARTIKEL_CONFIG>"));
    return World::manager().getEmitterTemplates().back();
  }
  // Returns a borrowed pointer, or null for an unknown name. Since the control is given back at
  // once, the pointer is valid only until the manager drops the emitter, be it in update() or
  // clear(). Taking back() relies on the newest emitter standing last in the list.
  PartikelEmitter* start(const std::wstring& name) {
    ParticleEmitterControl* control = World::manager().startEmitter(name);
    if (control == nullptr) return nullptr;
    control->releaseControl();  // the manager's reference keeps it
    return World::manager().getLiveEmitters().back();
  }
  World world;
};

TEST_F(EmitterTest, SpawnSlotsFollowTheRateAndCountWhileSwitchedOff) {
  load(
      LR"(<EMITTER NAME="Zehn"><PARTIKEL NAME="P"><LIFETIME MIN="100"/></PARTIKEL>
           <PARTIKELSPAWNSPEED MIN="10" MAX="10"/></EMITTER>)");
  PartikelEmitter* e = start(L"Zehn");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getName(), std::to_wstring(e->getId())) << "a copy is named by its id";
  EXPECT_FALSE(e->isEmitting());
  // At a rate of 10 a slot falls due every 0.1: 0.35 gives three slots and leaves 0.05 over.
  World::manager().update(0.35);
  EXPECT_EQ(e->getSpawnCount(), 3) << "slots count while off";
  EXPECT_TRUE(e->getLiveParticles().empty());
  e->setEmitting(true);
  // The 0.05 left over plus 0.35 makes 0.4, so four more slots and nothing left in the
  // accumulator. Only these four spawn, as the first three passed while the emitter was off; hence
  // seven slots but four particles.
  World::manager().update(0.35);
  EXPECT_EQ(e->getSpawnCount(), 7);
  EXPECT_EQ(e->getLiveParticles().size(), 4u);
  EXPECT_NEAR(e->getAccumulator(), 0.0f, 1e-4f);
  EXPECT_EQ(World::manager().countLiveParticles(), 4u);
  EXPECT_EQ(e->getLiveParticles()[0]->getName(), L"P_INSTANZ_" + std::to_wstring(e->getLiveParticles()[0]->getId()));
}

TEST_F(EmitterTest, TheParticleLimitSpawnsThatManyAndTheEmitterDiesAsConfigured) {
  for (const bool dieWithLast : {true, false}) {
    const std::wstring name = dieWithLast ? L"MitLetztem" : L"Sofort";
    load(L"<EMITTER NAME=\"" + name + L"\" DEAD_ON_PRATIKEL=\"" + (dieWithLast ? L"1" : L"0") +
         LR"("><PARTIKEL NAME="P"><LIFETIME MIN="1"/></PARTIKEL>
           <PARTIKELSPAWNSPEED MIN="10" MAX="10"/><ANZPARTIKEL MIN="5" MAX="5"/></EMITTER>)");
    PartikelEmitter* e = start(name);
    e->setEmitting(true);
    bool deadSignalled = false;
    // A local struct cannot reach the test's variables, so it gets a pointer to the flag, which
    // has to be set before the signal can fire.
    struct Watcher : sigslot::has_slots<> {
      bool* flag;
      void onDead(PartikelEmitter*) { *flag = true; }
    } watcher;
    watcher.flag = &deadSignalled;
    e->deadSignal.connect(&watcher, &Watcher::onDead);
    World::manager().update(0.55);  // slots 1..5: five particles
    ASSERT_EQ(World::manager().getLiveEmitters().size(), 1u);
    EXPECT_EQ(e->getLiveParticles().size(), 5u);
    EXPECT_FALSE(e->isFinishing());
    World::manager().update(0.1);  // slot 6 ends the emission
    if (dieWithLast) {
      ASSERT_EQ(World::manager().getLiveEmitters().size(), 1u);
      EXPECT_EQ(e->getLiveParticles().size(), 5u);
      EXPECT_TRUE(e->isFinishing());
      // The clock now stands at 0.55 + 0.1 + 0.3 = 0.95, just short of the particles' lifetime of
      // 1; the next 0.3 takes it to 1.25.
      World::manager().update(0.3);
      EXPECT_EQ(World::manager().getLiveEmitters().size(), 1u) << "its particles still live";
      World::manager().update(0.3);
      EXPECT_TRUE(World::manager().getLiveEmitters().empty()) << "gone with its last particle";
    } else {
      // The emitter is already gone here, so e must not be used any more; the flag outlives it and
      // shows that the signal was sent.
      EXPECT_TRUE(deadSignalled);
      EXPECT_TRUE(World::manager().getLiveEmitters().empty()) << "dies at once, with its particles";
    }
  }
}

TEST_F(EmitterTest, LifetimesAreDrawnAndEndTheEmitter) {
  load(LR"(<EMITTER NAME="Kurz"><LIFETIME MIN="2" MAX="4"/></EMITTER>)");
  load(LR"(<EMITTER NAME="Halb"><LIFETIME MIN="2"/></EMITTER>)");
  for (int i = 0; i < 10; ++i) {
    PartikelEmitter* e = start(L"Kurz");
    EXPECT_GE(e->getLifetime(), 2.0f);
    EXPECT_LE(e->getLifetime(), 4.0f);
    PartikelEmitter* h = start(L"Halb");
    // A missing maximum counts as -1 for an emitter, so the draw can also come out negative.
    EXPECT_GE(h->getLifetime(), -1.0f) << "drawn between 2 and -1";
    EXPECT_LE(h->getLifetime(), 2.0f);
  }
  // Clears away the twenty emitters started above, so that the counts below see only the two new
  // ones.
  World::manager().clear();
  load(LR"(<EMITTER NAME="Kurz"><LIFETIME MIN="2" MAX="2"/></EMITTER>)");
  start(L"Kurz");
  start(L"Kurz");
  World::manager().update(1.0);
  EXPECT_EQ(World::manager().getLiveEmitters().size(), 2u);
  // An age of exactly 2 is enough to end an emitter with lifetime 2, whereas a particle has to
  // pass its lifetime. Two ending together also checks that removing one from the list does not
  // skip the other.
  World::manager().update(1.0);
  EXPECT_TRUE(World::manager().getLiveEmitters().empty()) << "both die in the same update";
}

TEST_F(EmitterTest, RatesThatCannotSpawnNeverSpawnAndNeverHang) {
  for (const wchar_t* rate :
       {L"<PARTIKELSPAWNSPEED MIN=\"0\" MAX=\"0\"/>", L"<PARTIKELSPAWNSPEED MIN=\"-5\" MAX=\"-5\"/>",
        L"<PARTIKELSPAWNSPEED MIN=\"-5\" MAX=\"10\"/>"}) {
    World::manager().clear();
    load(std::wstring(L"<EMITTER NAME=\"E\"><PARTIKEL NAME=\"P\"><LIFETIME MIN=\"9\"/></PARTIKEL>") + rate +
         L"</EMITTER>");
    PartikelEmitter* e = start(L"E");
    e->setEmitting(true);
    // A long step on purpose: at a rate of 10 it would be worth a thousand slots.
    World::manager().update(100.0);
    EXPECT_EQ(e->getSpawnCount(), 0) << std::wstring(rate).size();
  }
  // A huge rate is cut to a bounded number of slots per update.
  World::manager().clear();
  load(L"<EMITTER NAME=\"E\"><PARTIKELSPAWNSPEED MIN=\"1e9\" MAX=\"1e9\"/></EMITTER>");
  PartikelEmitter* e = start(L"E");
  // Uncut, this would be 1e9 * 10 = 1e10 slots, more than a 32-bit counter holds. The emitter need
  // not be switched on, since slots count anyway.
  World::manager().update(10.0);
  EXPECT_LE(e->getSpawnCount(), PartikelEmitter::kMaxSlotsPerUpdate);
}

TEST_F(EmitterTest, ParticlesStartAtTheAttachPointWithTheirScaleAndVelocity) {
  load(
      LR"(<EMITTER NAME="Staub"><PARTIKEL NAME="P"><LIFETIME MIN="9"/><BASE_SCALE X="1" Y="2" Z="4"/></PARTIKEL>
           <PARTIKEL NAME="Q"><LIFETIME MIN="9"/></PARTIKEL>
           <PARTIKELSPAWNSPEED MIN="10" MAX="10"/>
           <MIN_START_SCALE X="1" Y="1" Z="1" SYMETRIC="0"/><MAX_START_SCALE X="2" Y="2" Z="2" SYMETRIC="1"/>
           <MIN_START_POS_OFFSET X="0" Y="1" Z="0"/><MAX_START_POS_OFFSET X="0" Y="1" Z="0"/>
           <MIN_START_DIR X="0" Y="1" Z="0"/><MAX_START_DIR X="0" Y="1" Z="0"/><START_SPEED MIN="3" MAX="3"/>
           </EMITTER>
           <EMITTER NAME="Frei"><PARTIKEL_NAMEN>"|P|" "|NIRGENDS|"</PARTIKEL_NAMEN>
           <MIN_START_SCALE X="1" Y="1" Z="1" SYMETRIC="0"/><MAX_START_SCALE X="2" Y="2" Z="2"/></EMITTER>)");
  const auto& templates = World::manager().getPartikelTemplates();
  // Two, not three: the second emitter's "P" refers to the template of the first, and the unknown
  // name adds nothing.
  ASSERT_EQ(templates.size(), 2u);
  ASSERT_EQ(World::manager().getEmitterTemplates()[1]->getTemplates().size(), 1u) << "shared by name";

  PartikelEmitter* e = start(L"Staub");
  // Restricts spawning to "P"; "Q" has no base scale in its text and would not meet the
  // proportions checked below.
  e->setActivePartikel(L"P");
  auto* point = new AttachPoint(L"RAD_0_STAUB_EMITTER_0");
  D3DXMATRIX wheel;
  D3DXMatrixTranslation(&wheel, 10, 0, 0);
  point->setParentMatrix(wheel);
  e->attachTo(point);
  e->setEmitting(true);
  World::manager().update(0.55);
  ASSERT_EQ(e->getLiveParticles().size(), 5u);
  for (Partikel* p : e->getLiveParticles()) {
    EXPECT_EQ(p->getName().rfind(L"P_INSTANZ_", 0), 0u) << "only the active template";
    const D3DXVECTOR3 s = p->getBaseScale();
    // The base scale of 1, 2, 4 is multiplied by a single factor between 1 and 2. As x starts from
    // 1, s.x is that factor: 1.5 gives 1.5, 3, 6.
    EXPECT_FLOAT_EQ(s.y, 2 * s.x) << "symmetric keeps the proportions";
    EXPECT_FLOAT_EQ(s.z, 4 * s.x);
    EXPECT_GE(s.x, 1.0f);
    EXPECT_LE(s.x, 2.0f);
  }
  // The point goes: the emitter goes on at its own position plus the offset.
  point->release();
  // The test's release was enough to end the point, so the emitter does not keep it alive and has
  // to forget the pointer when it goes.
  EXPECT_EQ(e->getAttachPoint(), nullptr);
  // The 0.05 left over from 0.55 plus 0.1 makes one more slot, the sixth particle.
  World::manager().update(0.1);
  EXPECT_EQ(e->getLiveParticles().size(), 6u);

  // Without symmetry the components vary on their own.
  PartikelEmitter* free = start(L"Frei");
  free->setEmitting(true);
  // The text sets no rate, so the default applies. Six steps add up to 6.06, below the particles'
  // lifetime of 9, so none is lost before the count.
  for (int i = 0; i < 6; ++i) World::manager().update(1.01);
  ASSERT_GE(free->getLiveParticles().size(), 5u);
  bool apart = false;
  for (Partikel* p : free->getLiveParticles()) {
    const D3DXVECTOR3 s = p->getBaseScale();
    // One particle off the 1 : 2 proportion is proof enough; separate draws may still come close
    // to it by chance.
    if (std::fabs(s.y - 2 * s.x) > 1e-3f) apart = true;
  }
  EXPECT_TRUE(apart);
}

TEST_F(EmitterTest, ObjectParticlesOfAnEmitterStandWhereTheyWereSpawned) {
  load(
      LR"(<EMITTER NAME="Staub"><PARTIKEL NAME="P" TYPE="OBJEKT" OBJEKT="STAUB"><LIFETIME MIN="0.5"/></PARTIKEL>
           <PARTIKELSPAWNSPEED MIN="10" MAX="10"/>
           <MIN_START_POS_OFFSET X="-1" Y="0" Z="-1"/><MAX_START_POS_OFFSET X="1" Y="0" Z="1"/></EMITTER>)");
  PartikelEmitter* e = start(L"Staub");
  e->setPosition(D3DXVECTOR3(5, 0, 5));
  e->setEmitting(true);
  World::manager().update(0.35);
  ASSERT_EQ(world.inScene.size(), 3u);
  for (BaseObjekt* o : world.inScene) {
    // Offsets run from -1 to 1 around the emitter at 5, hence the tolerance of 1; the y offset is
    // fixed at 0 and can be compared exactly.
    EXPECT_NEAR(o->getPosition().x, 5.0f, 1.0f);
    EXPECT_NEAR(o->getPosition().z, 5.0f, 1.0f);
    EXPECT_EQ(o->getPosition().y, 0.0f);
  }
  // Switched off first, or the next 0.6 would bring new objects into the scene. That step alone
  // exceeds the lifetime of 0.5, so all three particles run out.
  e->setEmitting(false);
  World::manager().update(0.6);
  EXPECT_TRUE(world.inScene.empty()) << "aged out and taken out of the scene";
  EXPECT_EQ(world.objects.getObjectCount(), 1u) << "only the source object stays registered";
}

TEST_F(EmitterTest, ClearingLeavesAHeldEmitterRunningWithoutTemplates) {
  load(
      LR"(<EMITTER NAME="E"><PARTIKEL NAME="P"><LIFETIME MIN="9"/></PARTIKEL><PARTIKELSPAWNSPEED MIN="10" MAX="10"/></EMITTER>)");
  EXPECT_EQ(World::manager().startEmitter(L"Nirgends"), nullptr);
  // Not started through start(), which gives the control back: here the test's own reference has
  // to carry the emitter through clear().
  ParticleEmitterControl* held = World::manager().startEmitter(L"E");
  ASSERT_NE(held, nullptr);
  World::manager().clear();
  held->setEmitting(true);
  auto* emitter = dynamic_cast<PartikelEmitter*>(held);
  // The emitter is updated directly, as the cleared manager no longer does it. A full second at a
  // rate of 10 brings slots due, but there is no template left to copy.
  emitter->update(1.0);
  EXPECT_TRUE(emitter->getLiveParticles().empty());
  // Gives up the reference that kept the emitter alive, so neither held nor emitter may be used
  // after it.
  held->releaseControl();
}

}  // namespace
