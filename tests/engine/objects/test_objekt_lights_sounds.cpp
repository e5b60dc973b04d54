// Lights on attach points and the sounds of scene objects: switching by
// hand, by scene-graph membership and by the time of day, the console
// switch, saving and copying; sounds played by name on the silent output,
// their emitters following the object, ambient picks, pause and stop.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/LightAttachPoint.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/PlayableSound.h"
#include "engine/physics/ActorUserData.h"
#include "engine/sound/PlayingSoundCue.h"
#include "engine/sound/Soundbank.h"
#include "tests/engine/sound/sound_fixture.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// Lights are plain named objects; the host counts what reaches the
// "renderer" (a set: adding a present light keeps it once).
class FakeLightHost : public AttachedLightHost {
 public:
  // Returns null for an unknown name and also while the templates are not loaded, so both ways of
  // having no light can be tested. Each success makes a new object, and lastPoint records the
  // attach point it was made for.
  NamedObject* createLightFromTemplate(const std::wstring& name, AttachPoint* point) override {
    if (name != L"Lampe" || !templatesLoaded) return nullptr;
    lastPoint = point;
    return new NamedObject(L"LampeKopie");
  }
  // Counts calls, not entries, so adding a light that is already active still raises the number
  // and a needless second add is noticed.
  void addLight(NamedObject* light) override {
    ++adds;
    active[light] = true;
  }
  void removeLight(NamedObject* light) override {
    if (active.erase(light) != 0) ++removes;
  }
  // Holds plain pointers and takes no reference; an object that goes away while lit has to remove
  // its light itself.
  std::map<NamedObject*, bool> active;
  int adds = 0;
  int removes = 0;
  AttachPoint* lastPoint = nullptr;
  bool templatesLoaded = true;  // a scene loads its lights' templates after its objects
};

// The graph is only remembered by the objects.
SceneGraph* someGraph() {
  // Only the address matters: it is non-null and the same at each call. Nothing may read through
  // it, as there is no SceneGraph behind it.
  static int place;
  return reinterpret_cast<SceneGraph*>(&place);
}

// Connects the fake host to the objects. The host is set on the class, not on one object, so it
// has to be taken off again after each test.
class LightsTest : public ::testing::Test {
 protected:
  void SetUp() override { BaseObjekt::setAttachedLightHost(&host); }
  void TearDown() override {
    // The objects must go while the host is still set, because a lit object removes its light
    // through it when destroyed.
    manager.releaseAll();
    BaseObjekt::setAttachedLightHost(nullptr);
  }
  // Puts lightParams unchanged between the BASE_DATA tags, so a caller may close the section, add
  // others and open it again. The manager gets the object; tests that need several lamps in turn
  // remove one before making the next with the same name.
  BaseObjekt* lamp(const std::wstring& lightParams, const std::wstring& name = L"Laterne") {
    BaseObjekt* o = createObjekt(
        parse(L"<OBJEKT NAME=\"" + name + L"\" TYPE=\"MESH\"><BASE_DATA>" + lightParams + L"</BASE_DATA></OBJEKT>"),
        &manager);
    manager.add(o, true);
    return o;
  }
  FakeLightHost host;
  ObjektManager manager;
};

// Gives no LIGHT_ON or LIGHT_OFF, so the default times 3.5 and 1.5 apply. The height of 2 serves
// the check that the point follows its object.
const wchar_t* const kDefaultLamp =
    L"<LIGHT_PARAMS><LIGHT_ATTACH NAME=\"L1\" LIGHT_NAME=\"Lampe\"><POSITION X=\"0\" Y=\"2\" "
    L"Z=\"0\"/></LIGHT_ATTACH></LIGHT_PARAMS>";

// Walks through a day in steps and checks both the attach point's state and what the host holds.
// Both limits are exclusive: at exactly 3.5 the default lamp is still dark and at exactly 1.5 it
// is still lit.
TEST_F(LightsTest, DayPhaseSwitchesEachLightOncePerCrossing) {
  // One time of day and the state expected after updating to it; the steps run in order, as each
  // starts from the state the last one left.
  struct Step {
    float t;
    bool lit;
  };
  struct Case {
    const wchar_t* params;
    std::vector<Step> steps;
    // Expected addLight calls over all steps. The default lamp is lit in four steps (3.7, 3.9,
    // 0.5, 1.5) but added once; the second lamp is lit in two separate periods and added twice.
    int adds;
  };
  const Case cases[] = {
      // Default: on at 3.5, off at 1.5, lit across the end of the cycle.
      {kDefaultLamp,
       {{2.0f, false}, {3.5f, false}, {3.7f, true}, {3.9f, true}, {0.5f, true}, {1.5f, true}, {1.6f, false}},
       1},
      {L"<LIGHT_PARAMS><LIGHT_ATTACH LIGHT_NAME=\"Lampe\" LIGHT_ON=\"1\" LIGHT_OFF=\"3 0.5\"/></LIGHT_PARAMS>",
       {{0.5f, false}, {1.5f, true}, {2.9f, true}, {3.1f, false}, {0.2f, false}, {2.0f, true}},
       2},
  };
  for (const Case& c : cases) {
    // Starts the counts afresh; the lamp of the previous case is already removed, so no object
    // still has a light in the old map.
    host = FakeLightHost();
    BaseObjekt* o = lamp(c.params);
    o->setSceneGraph(someGraph());
    for (const Step& s : c.steps) {
      o->updateLightsByTime(s.t);
      // Checked apart from the host's map, because a point can be on without having a light.
      EXPECT_EQ(o->getLightAttachPoints()[0]->isOn(), s.lit) << "t = " << s.t;
      EXPECT_EQ(host.active.size(), s.lit ? 1u : 0u) << "t = " << s.t;
    }
    EXPECT_EQ(host.adds, c.adds);
    o->setSceneGraph(nullptr);
    manager.remove(o);
  }
  // Without automatic switching the time does nothing.
  host = FakeLightHost();
  BaseObjekt* manual =
      lamp(L"<LIGHT_PARAMS AUTO_SWITCH_LIGHTS=\"0\"><LIGHT_ATTACH LIGHT_NAME=\"Lampe\"/></LIGHT_PARAMS>");
  manual->setSceneGraph(someGraph());
  // At 3.8 a lamp with the default times would be lit, so staying dark shows that
  // AUTO_SWITCH_LIGHTS="0" is respected.
  manual->updateLightsByTime(3.8f);
  EXPECT_FALSE(manual->getLightAttachPoints()[0]->isOn());
  manual->setLightsOn(true, 0);
  EXPECT_TRUE(manual->getLightAttachPoints()[0]->isOn());
  EXPECT_EQ(host.active.size(), 1u);
}

// A scene loads its render configuration, and with it the lights'
// templates, after its objects: a lamp that is lit at once gets its light
// with the next time-of-day update that finds the template.
TEST_F(LightsTest, ALightSwitchedOnBeforeItsTemplateLightsOnceTheTemplateIsThere) {
  host.templatesLoaded = false;
  BaseObjekt* o = lamp(kDefaultLamp);
  o->setSceneGraph(someGraph());
  o->updateLightsByTime(3.8f);
  ASSERT_TRUE(o->getLightAttachPoints()[0]->isOn());
  // The point counts as on although no light could be made. That lets a later update see that the
  // light is still owed.
  EXPECT_EQ(o->getLightAttachPoints()[0]->getLight(), nullptr);
  EXPECT_TRUE(host.active.empty());
  host.templatesLoaded = true;
  // The point is already on, so no switching time is crossed here; the update tries the template
  // again because the light is missing.
  o->updateLightsByTime(3.9f);
  EXPECT_NE(o->getLightAttachPoints()[0]->getLight(), nullptr);
  EXPECT_EQ(host.active.size(), 1u);
  // One more update in the lit period must neither make nor add the light a second time.
  o->updateLightsByTime(3.95f);
  EXPECT_EQ(host.adds, 1) << "made and added once";
  o->setSceneGraph(nullptr);
}

// Follows one lamp through its states in order: outside the graph, inside, outside again, switched
// from the console and finally destroyed while lit. Each part starts from the state left by the
// one before.
TEST_F(LightsTest, SceneGraphMembershipAndTheConsoleSwitchLights) {
  BaseObjekt* o = lamp(kDefaultLamp);
  ASSERT_EQ(o->getLightAttachPoints().size(), 1u);
  // Automatic and outside a graph: asking for light keeps it dark.
  o->setLightsOn(true, 0);
  EXPECT_FALSE(o->getLightAttachPoints()[0]->isOn());
  EXPECT_EQ(host.adds, 0);
  o->setSceneGraph(someGraph());
  // Entering the graph lights the lamp that stayed dark when asked outside it.
  EXPECT_TRUE(o->getLightAttachPoints()[0]->isOn());
  ASSERT_EQ(host.active.size(), 1u);
  EXPECT_EQ(host.lastPoint, o->getLightAttachPoints()[0]) << "the light follows its attach point";
  // The attach point follows the object.
  o->setPosition(D3DXVECTOR3(5, 0, 0));
  // The world position is the object's position plus the local offset: (5, 0, 0) + (0, 2, 0) = (5,
  // 2, 0).
  EXPECT_FLOAT_EQ(o->getLightAttachPoints()[0]->getWorldPosition().x, 5.0f);
  EXPECT_FLOAT_EQ(o->getLightAttachPoints()[0]->getWorldPosition().y, 2.0f);
  NamedObject* light = o->getLightAttachPoints()[0]->getLight();
  o->setSceneGraph(nullptr);
  EXPECT_TRUE(host.active.empty());
  EXPECT_EQ(o->getLightAttachPoints()[0]->getLight(), light) << "kept for the next switch-on";

  // "OBJ_ToggleLicht name 0/1" switches by hand.
  auto run = [this](const std::wstring& line) {
    TypedConsoleCommand typed(line);
    // Starts as false, so the check proves that the manager recognised the command and set it.
    bool handled = false;
    manager.execute(typed, handled);
    EXPECT_TRUE(handled);
    return typed.getReply();
  };
  EXPECT_EQ(run(L"OBJ_ToggleLicht Laterne 1"), L"");
  // The lamp left the graph above, yet the console switches it on: switching by hand does not
  // depend on membership.
  EXPECT_TRUE(o->getLightAttachPoints()[0]->isOn());
  EXPECT_EQ(host.active.size(), 1u);
  run(L"OBJ_ToggleLicht Laterne 0");
  EXPECT_FALSE(o->getLightAttachPoints()[0]->isOn());
  EXPECT_TRUE(host.active.empty());
  // No object has this name, but the command still counts as handled, which run checks itself.
  run(L"OBJ_ToggleLicht Niemand 1");

  // A name without a template counts as on and lights nothing.
  BaseObjekt* dark = lamp(L"<LIGHT_PARAMS><LIGHT_ATTACH LIGHT_NAME=\"Fehlt\"/></LIGHT_PARAMS>", L"Dunkel");
  dark->switchLightsOn();
  EXPECT_TRUE(dark->getLightAttachPoints()[0]->isOn());
  EXPECT_EQ(dark->getLightAttachPoints()[0]->getLight(), nullptr);
  EXPECT_TRUE(host.active.empty());

  // Destroying a lit object takes its light out.
  o->switchLightsOn();
  EXPECT_EQ(host.active.size(), 1u);
  manager.remove(o);
  EXPECT_TRUE(host.active.empty());
}

TEST_F(LightsTest, SavedLightsAndSoundsLoadBackAndCopiesDrawTheirOwnTimes) {
  // The text closes BASE_DATA early, adds SOUNDS beside it and opens a second BASE_DATA to match
  // the closing tag that lamp appends.
  BaseObjekt* o = lamp(
      L"<LIGHT_PARAMS><LIGHT_ATTACH NAME=\"Vorne\" LIGHT_NAME=\"Lampe\" LIGHT_ON=\"3 0.25\" LIGHT_OFF=\"1\">"
      L"<POSITION X=\"1\" Y=\"2\" Z=\"3\"/></LIGHT_ATTACH></LIGHT_PARAMS></BASE_DATA>"
      L"<SOUNDS><SOUND NAME=\"Hupe\" SOUNDBANK=\"Bank\" CUE_NAME=\"Blip\"/></SOUNDS><BASE_DATA>");
  XMLNode saved(L"OBJEKT");
  o->save(saved);
  // The original is still held by the manager as "Laterne", so the reloaded object gets a name of
  // its own.
  saved.getAttribute(L"NAME")->setValue(L"Wieder");
  BaseObjekt* again = createObjekt(saved, &manager);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->getLightAttachPoints().size(), 1u);
  const BaseObjekt::LightAttachPoint* p = again->getLightAttachPoints()[0];
  EXPECT_EQ(p->getName(), L"Vorne");
  EXPECT_EQ(p->getLightName(), L"Lampe");
  // Loading takes the first number as it stands; the spread of 0.25 does not move the time here,
  // only in the copies below.
  EXPECT_FLOAT_EQ(p->getOnTime(), 3.0f);
  EXPECT_FLOAT_EQ(p->getOffTime(), 1.0f);
  EXPECT_FLOAT_EQ(p->getPosition().z, 3.0f);
  ASSERT_EQ(again->getSounds().size(), 1u);
  EXPECT_EQ(again->getSounds()[0]->getName(), L"Hupe");
  EXPECT_EQ(again->getSounds()[0]->getSoundbank(), L"Bank");
  EXPECT_EQ(again->getSounds()[0]->getCueName(), L"Blip");
  again->release();

  // Copies: dark, without a light, the on time within its spread.
  o->switchLightsOn();
  // One random draw could land on exactly 3, so a single copy proves little; at least one of eight
  // has to differ.
  bool differs = false;
  for (int i = 0; i < 8; ++i) {
    BaseObjekt* copy = o->clone();
    ASSERT_EQ(copy->getLightAttachPoints().size(), 1u);
    const BaseObjekt::LightAttachPoint* c = copy->getLightAttachPoints()[0];
    EXPECT_FALSE(c->isOn());
    EXPECT_EQ(c->getLight(), nullptr);
    // The spread works both ways: 3 with 0.25 gives a time from 2.75 to 3.25, with a small margin
    // for rounding.
    EXPECT_NEAR(c->getOnTime(), 3.0f, 0.25f + 1e-5f);
    EXPECT_FLOAT_EQ(c->getOffTime(), 1.0f) << "no spread";
    differs = differs || c->getOnTime() != 3.0f;
    EXPECT_EQ(copy->getSounds().size(), 1u);
    copy->release();
  }
  EXPECT_TRUE(differs);
}

class ObjektSoundTest : public soundtest::SoundFixture {
 protected:
  void TearDown() override {
    // Objects go before the sound fixture is taken down, since their sounds may still hold playing
    // cues.
    manager.releaseAll();
    SoundFixture::TearDown();
  }
  // Builds an object with two sounds of the same name and a third whose bank does not exist. It
  // stands at (1, 2, 3), which the emitter check relies on.
  BaseObjekt* speaker(const std::wstring& extra) {
    BaseObjekt* o = createObjekt(parse(L"<OBJEKT NAME=\"Box\" TYPE=\"MESH\"><BASE_DATA><POSITION X=\"1\" Y=\"2\" "
                                       L"Z=\"3\"/></BASE_DATA><SOUNDS>"
                                       L"<SOUND NAME=\"Ton\" SOUNDBANK=\"Bank\" CUE_NAME=\"Blip\"/>"
                                       L"<SOUND NAME=\"Ton\" SOUNDBANK=\"Bank\" CUE_NAME=\"Loop\"/>"
                                       L"<SOUND NAME=\"Kaputt\" SOUNDBANK=\"Fehlt\" CUE_NAME=\"Loop\"/>"
                                       L"</SOUNDS>" +
                                       extra + L"</OBJEKT>"),
                                 &manager);
    manager.add(o, true);
    return o;
  }
  // Adds up the cues of all sounds, so a test need not know which entry is playing.
  std::size_t playing(BaseObjekt* o) {
    std::size_t n = 0;
    for (BaseObjekt::PlayableSound* s : o->getSounds()) n += s->getPlayingCues().size();
    return n;
  }
  ObjektManager manager;
};

// The calls build on one cue: it is played, moved with the object, paused, resumed and stopped.
// The reference returned by playSound keeps it valid for the checks after the stop.
TEST_F(ObjektSoundTest, SoundsPlayByNameFollowTheObjectPauseAndStop) {
  ASSERT_TRUE(start());
  sound().loadSoundConfig(description());
  BaseObjekt* o = speaker(L"");
  ASSERT_EQ(o->getSounds().size(), 3u);
  EXPECT_EQ(o->playSound(L"Nichts", nullptr), nullptr);
  EXPECT_EQ(o->playSound(L"Kaputt", nullptr), nullptr) << "no such bank";
  // Of two entries of one name the later plays: the loop.
  PlayingSoundCue* cue = o->playSound(L"Ton", nullptr);
  ASSERT_NE(cue, nullptr);
  EXPECT_TRUE(o->getSounds()[0]->getPlayingCues().empty());
  ASSERT_EQ(o->getSounds()[1]->getPlayingCues().size(), 1u);
  auto* cue3d = o->getSounds()[1]->getPlayingCues()[0];
  // The list holds the cue as its 3D type, so it is cast to the base class before the two pointers
  // are compared.
  EXPECT_EQ(static_cast<PlayingSoundCue*>(cue3d), cue);
  EXPECT_FLOAT_EQ(cue3d->m_emitter.Position.z, 3.0f);

  // A record of another object plays nothing.
  ActorUserData foreign(nullptr, nullptr);
  // The record names no owner, so it does not belong to this object and the play request is
  // refused although the name exists.
  EXPECT_EQ(o->playSound(L"Ton", &foreign), nullptr);

  // The emitter follows the object on the next update.
  o->setPosition(D3DXVECTOR3(7, 0, -1));
  // Moving the object does not count on its own here; the emitter is checked after updateSounds
  // has carried the new position over.
  o->updateSounds();
  EXPECT_FLOAT_EQ(cue3d->m_emitter.Position.x, 7.0f);
  EXPECT_FLOAT_EQ(cue3d->m_emitter.Position.z, -1.0f);

  o->pauseSounds();
  EXPECT_TRUE(cue->isPaused());
  o->resumeSounds();
  EXPECT_FALSE(cue->isPaused());
  o->stopSounds();
  EXPECT_TRUE(cue->isStopped());
  EXPECT_EQ(playing(o), 0u);
  EXPECT_EQ(cue->getRefCount(), 1 + 1) << "ours, and the bank's until its next update";
  cue->release();
}

TEST_F(ObjektSoundTest, ACueThatEndsByItselfLeavesItsSound) {
  ASSERT_TRUE(start());
  sound().loadSoundConfig(description());
  BaseObjekt* o = speaker(L"");
  // The later of two equal names would play, and that is the loop, which does not end. Renaming it
  // leaves the short cue as the only "Ton".
  o->getSounds()[1]->setName(L"Loop");  // only the short blip answers "Ton"
  PlayingSoundCue* cue = o->playSound(L"Ton", nullptr);
  ASSERT_NE(cue, nullptr);
  // The test's own reference goes at once; the cue must stay listed while it plays without help
  // from the caller.
  cue->release();
  ASSERT_EQ(playing(o), 1u);
  // Playback runs in real time, so this waits in 5 ms steps. The limit of 600 rounds, at least 3
  // seconds, ends the test if the cue never finishes.
  for (int i = 0; i < 600 && playing(o) > 0; ++i) {
    sound().update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(playing(o), 0u);
  o->updateSounds();  // nothing left to move
}

TEST_F(ObjektSoundTest, AmbientSoundsPlayARandomCountOncePerStart) {
  ASSERT_TRUE(start());
  sound().loadSoundConfig(description());
  struct Case {
    const wchar_t* ambient;
    // The number of cues that may be playing after a start, both ends included.
    std::size_t low, high;
  };
  const Case cases[] = {
      {L"<AMBIENT_SOUNDS ANZ_SOUNDS_MIN=\"2\">\"|Ton|\"</AMBIENT_SOUNDS>", 2, 2},
      {L"<AMBIENT_SOUNDS ANZ_SOUNDS_MIN=\"1\" ANZ_SOUNDS_MAX=\"3\">\"|Ton|\" \"|Ton|\"</AMBIENT_SOUNDS>", 1, 3},
      {L"<AMBIENT_SOUNDS ANZ_SOUNDS_MIN=\"2\"></AMBIENT_SOUNDS>", 0, 0},
  };
  for (const Case& c : cases) {
    BaseObjekt* o = speaker(c.ambient);
    o->startAmbientSounds();
    EXPECT_GE(playing(o), c.low);
    EXPECT_LE(playing(o), c.high);
    EXPECT_EQ(o->getSounds()[1]->getPlayingCues().size(), playing(o)) << "the one name always picks the loop";
    const std::size_t first = playing(o);
    // A second start must not draw again; the count stays the same until stopSounds clears the
    // started state.
    o->startAmbientSounds();
    EXPECT_EQ(playing(o), first) << "once until stopped";
    o->stopSounds();
    EXPECT_FALSE(o->getAmbientSoundsStarted());
    o->startAmbientSounds();
    EXPECT_GE(playing(o), c.low);
    o->stopSounds();
    manager.remove(o);
  }
}

}  // namespace
