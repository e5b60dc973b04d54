// Selection menus: what a "MENU" entry reads, which parts a menu includes
// (those whose preview objects exist), selecting with wrapping and with the
// network game's skipping (which ends after one pass), and the cross-fade
// that swaps the preview objects in the scene graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectMenu.h"
#include "game/rules/SelectableScenePart.h"
#include "tests/game/rules/RulesTestSupport.h"

namespace {

using rulestest::loadParts;
using rulestest::parse;
using testsupport::TempDir;

// A preview object: a plain scene object of a name.
class PreviewObject : public Trov::BaseObjekt {
 public:
  // Passes the node and the manager straight to the base class, which reads the name and the base
  // data.
  PreviewObject(const Trov::XMLNode& node, Trov::ObjektManager* manager) : BaseObjekt(node, manager) {}

 protected:
  // The object has no extent, so its box shrinks to the point where it stands.
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_position, m_position); }
};

// Records the selection signal.
class SelectionListener : public sigslot::has_slots<> {
 public:
  // Stores the index by value, so the list shows how many signals came, in which order and with
  // which index.
  void onSelected(SelectMenu&, const int& index) { indices.push_back(index); }
  std::vector<int> indices;
};

// Holds one reference to each menu made through menu() and gives it back in TearDown. A test that
// releases such a menu itself must first take it out of m_menus, or it would be released twice.
class SelectMenus : public rulestest::RulesTest {
 protected:
  // The object manager and the scene graph belong to the engine and outlive a single test, so
  // objects left from earlier are cleared before the test begins.
  void SetUp() override {
    RulesTest::SetUp();
    Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
    m_objects = engine.getObjektManager();
    m_graph = engine.getSceneGraph();
    clearObjects();
  }
  // The menus go first, while the objects they show still exist. The base class cleans up last.
  void TearDown() override {
    for (SelectMenu* menu : m_menus) menu->release();
    clearObjects();
    RulesTest::TearDown();
  }
  // The objects are gathered in a separate list and taken out of the scene graph before the
  // manager releases them, so the graph is not left holding released objects.
  void clearObjects() {
    std::vector<Trov::BaseObjekt*> all;
    m_objects->findObjectsContaining(L"", all);
    for (Trov::BaseObjekt* object : all) m_graph->removeObject(object, true);
    m_objects->releaseAll();
  }

  // INSERT_IN_SCENEGRAPH is 0 so that the object starts outside the scene; otherwise a later
  // inScene check could not tell whether the menu put it there.
  Trov::BaseObjekt* object(const std::wstring& name) {
    auto* o = new PreviewObject(
        parse(L"<OBJEKT NAME=\"" + name + L"\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"), m_objects);
    // EXPECT is used because ASSERT returns without a value, which a function with a return type
    // does not allow.
    EXPECT_TRUE(m_objects->add(o, true));
    return o;
  }
  // A part of the type whose preview names the objects.
  static std::wstring part(const std::wstring& type, const std::wstring& name, const std::wstring& previews,
                           const std::wstring& extra = L"") {
    // The previews are inserted as they are, so the caller writes the "|name|" marks and the
    // spaces between names. The extra text lands in the start tag and must therefore be
    // attributes.
    return L"<P TYPE=\"" + type + L"\" NAME=\"" + name + L"\" " + extra + L"><PREVIEW><OBJECT_NAMES>" + previews +
           L"</OBJECT_NAMES></PREVIEW></P>";
  }
  // The parts and preview objects must be loaded before this call, since the menu already has its
  // parts and a selection when it returns. The listener is connected after construction, so
  // signals sent by the constructor are not recorded.
  SelectMenu* menu(const std::wstring& keys) {
    m_menus.push_back(new SelectMenu(parse(L"<MENU NAME=\"AUTO\" " + keys + L"/>")));
    m_menus.back()->selectionChangedSignal.connect(&m_listener, &SelectionListener::onSelected);
    return m_menus.back();
  }
  // The object must be known to the manager, because the result of the search is used without a
  // check. After clearObjects this cannot be called for the old names.
  bool inScene(const wchar_t* name) { return m_objects->find(name)->getSceneGraph() != nullptr; }

  Trov::ObjektManager* m_objects = nullptr;
  Trov::SceneGraph* m_graph = nullptr;
  std::vector<SelectMenu*> m_menus;
  SelectionListener m_listener;
  TempDir m_dir;
  Trov::LogSilence m_quiet;
};

TEST_F(SelectMenus, AMenuEntryReadsItsPlaceTurnScaleAndFadeTime) {
  SelectMenu* placed = menu(L"TYP=\"CAR\" POSITION=\"1 2 3 10\" ROTATION=\"90 0 5\" SCALE=\"2 3 4\" TIMER=\"0.5\"");
  EXPECT_EQ(placed->getName(), L"AUTO");
  EXPECT_EQ(placed->getType(), L"CAR");
  // The fourth number of POSITION multiplies the other three: 1 2 3 with 10 gives 10, 20, 30.
  EXPECT_EQ(placed->getPosition(), D3DXVECTOR3(10.0f, 20.0f, 30.0f));
  EXPECT_EQ(placed->getRotation(), D3DXVECTOR3(90.0f, 0.0f, 5.0f));
  EXPECT_TRUE(placed->hasScale());
  EXPECT_EQ(placed->getScale(), D3DXVECTOR3(2.0f, 3.0f, 4.0f));
  EXPECT_EQ(placed->getFadeTime(), 0.5);
  EXPECT_EQ(placed->getSelectedIndex(), -1) << "no parts: nothing selected";

  // Each key is incomplete or malformed here. POSITION has two numbers, so z stays 0 and the
  // factor stays 1; ROTATION starts with a letter, which still takes up the x place, so 7 lands in
  // y.
  SelectMenu* plain = menu(L"POSITION=\"1 2\" TIMER=\"nan\" ROTATION=\"x 7\"");
  // Without a TYP key the menu is one of race modes.
  EXPECT_EQ(plain->getType(), L"MODUS");
  EXPECT_EQ(plain->getPosition(), D3DXVECTOR3(1.0f, 2.0f, 0.0f));
  EXPECT_EQ(plain->getRotation(), D3DXVECTOR3(0.0f, 7.0f, 0.0f)) << "an item that is no number keeps 0";
  // hasScale tells a menu without a SCALE key from one that asks for 1 1 1, since the value reads
  // the same in both cases.
  EXPECT_FALSE(plain->hasScale());
  EXPECT_EQ(plain->getScale(), D3DXVECTOR3(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(plain->getFadeTime(), 1.0) << "a fade time that is no number keeps 1 s";
}

TEST_F(SelectMenus, OnlyPartsWhosePreviewObjectsExistAreIncludedAndEachSignalsOnce) {
  object(L"V_A");
  object(L"V_C");
  // V_B and V_X do not exist. B has no other preview and drops out, C stays because one existing
  // object is enough, and S is of another type.
  loadParts(m_dir, {part(L"CAR", L"A", L"\"|V_A|\""), part(L"CAR", L"B", L"\"|V_B|\""),
                    part(L"CAR", L"C", L"\"|V_X|\" \"|V_C|\""), part(L"SPEEDWAY", L"S", L"\"|V_A|\"")});
  SelectMenu* cars = menu(L"TYP=\"CAR\"");
  ASSERT_EQ(cars->getPartCount(), 2);
  EXPECT_EQ(cars->getParts()[0]->getName(), L"A");
  EXPECT_EQ(cars->getParts()[1]->getName(), L"C");
  // With parts present the first one is selected without any call to select.
  EXPECT_EQ(cars->getSelectedIndex(), 0);
  EXPECT_EQ(cars->getSelectedPart()->getName(), L"A");
  // Rebuilding again signals once per included part.
  m_listener.indices.clear();
  cars->rebuild();
  // Two parts are included, so two signals come, and both carry the selected index 0 and not the
  // index of the part being added.
  EXPECT_EQ(m_listener.indices, (std::vector<int>{0, 0}));
  // The selected item and the objects of its preview that exist.
  cars->select(1);
  ASSERT_NE(cars->getSelectedItem(), nullptr);
  // C names V_X and V_C, and the one that does not exist is left out instead of appearing as a
  // null pointer.
  const std::vector<Trov::BaseObjekt*> shown = cars->getSelectedObjects();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->getName(), L"V_C");

  // A level without the previews: no part, the old index stays, nothing is
  // given out.
  clearObjects();
  object(L"V_C");
  // The menu does not notice new or vanished previews by itself; it has to be rebuilt. A is gone
  // now and C remains.
  cars->rebuild();
  EXPECT_EQ(cars->getPartCount(), 1);
  clearObjects();
  m_listener.indices.clear();
  cars->rebuild();
  EXPECT_EQ(cars->getPartCount(), 0);
  EXPECT_TRUE(m_listener.indices.empty());
  // The kept index points past the empty list, so the getters must answer null or empty instead of
  // using it.
  EXPECT_EQ(cars->getSelectedPart(), nullptr);
  EXPECT_EQ(cars->getSelectedItem(), nullptr);
  EXPECT_TRUE(cars->getSelectedObjects().empty());
  // With no parts there is no count to wrap by, so both calls have to end before any wrapping and
  // without a signal.
  cars->select(1);
  cars->selectNext(false);
  EXPECT_TRUE(m_listener.indices.empty());
}

TEST_F(SelectMenus, SelectingWrapsAndTheSelectedIndexAgainChangesNothing) {
  for (const wchar_t* name : {L"V_0", L"V_1", L"V_2"}) object(name);
  loadParts(m_dir,
            {part(L"CAR", L"0", L"\"|V_0|\""), part(L"CAR", L"1", L"\"|V_1|\""), part(L"CAR", L"2", L"\"|V_2|\"")});
  SelectMenu* cars = menu(L"TYP=\"CAR\"");
  ASSERT_EQ(cars->getPartCount(), 3);
  struct Case {
    int index, selected;
  };
  // An index wraps by the part count of 3: -1 becomes 2, 7 becomes 1, -4 becomes 2 and 3 becomes
  // 0. The % operator alone would give -1 for -1 and -4, so negative values need the count added.
  for (const Case& c : {Case{-1, 2}, Case{7, 1}, Case{-4, 2}, Case{3, 0}}) {
    cars->select(c.index);
    EXPECT_EQ(cars->getSelectedIndex(), c.selected) << c.index;
  }
  m_listener.indices.clear();
  // The fade time is the default of 1 s, so two steps of 10 s leave room for both a fade-out and a
  // fade-in.
  for (int i = 0; i < 2; ++i) cars->update(10.0);  // fades settle
  EXPECT_FALSE(cars->isFadingOut());
  EXPECT_FALSE(cars->isFadingIn());
  cars->select(3);
  EXPECT_TRUE(m_listener.indices.empty()) << "index 0 again: no signal";
  EXPECT_FALSE(cars->isFadingOut()) << "and no fade";
  // From 0 the steps lead back to 2, back to 1 and forward to 2, with one signal each.
  cars->selectPrevious(false);
  cars->selectPrevious(false);
  cars->selectNext(false);
  EXPECT_EQ(m_listener.indices, (std::vector<int>{2, 1, 2}));
  m_listener.indices.clear();
  cars->selectFirst(false);
  EXPECT_EQ(m_listener.indices, (std::vector<int>{0}));
}

TEST_F(SelectMenus, InANetworkGameStepsSkipModesWithoutMultiplayerAndStopAfterOnePass) {
  // Solo has no MULTIPLAYER key, and that counts as not playable in a network game.
  RennmodusManager::getInstance()->load(
      parse(L"<R><RENNMODUS NAME=\"Lan\" MULTIPLAYER=\"1\"/><RENNMODUS NAME=\"Solo\"/></R>"));
  for (const wchar_t* name : {L"V_0", L"V_1", L"V_2", L"V_3"}) object(name);
  // Solo and network modes alternate, so each step in a network game has to jump over one part.
  // RENNMODUS_NAME is what ties a part to its mode.
  loadParts(m_dir, {part(L"MODUS", L"Solo1", L"\"|V_0|\"", L"RENNMODUS_NAME=\"Solo\""),
                    part(L"MODUS", L"Lan1", L"\"|V_1|\"", L"RENNMODUS_NAME=\"Lan\""),
                    part(L"MODUS", L"Solo2", L"\"|V_2|\"", L"RENNMODUS_NAME=\"Solo\""),
                    part(L"MODUS", L"Lan2", L"\"|V_3|\"", L"RENNMODUS_NAME=\"Lan\"")});
  SelectMenu* modes = menu(L"TYP=\"MODUS\"");
  ASSERT_EQ(modes->getPartCount(), 4);
  // Index 0 is a solo mode, so the first playable one is at 1.
  modes->selectFirst(true);
  EXPECT_EQ(modes->getSelectedIndex(), 1);
  // From 1 the step passes over 2 and ends at 3.
  modes->selectNext(true);
  EXPECT_EQ(modes->getSelectedIndex(), 3);
  modes->selectNext(true);
  EXPECT_EQ(modes->getSelectedIndex(), 1) << "wraps over the solo modes";
  // Backwards from 1 the step passes over 0 and wraps to 3.
  modes->selectPrevious(true);
  EXPECT_EQ(modes->getSelectedIndex(), 3);
  modes->selectNext(false);
  EXPECT_EQ(modes->getSelectedIndex(), 0) << "alone every mode counts";

  // No mode can be played in a network game: one pass, the old index stays
  // and nothing is signalled.
  RennmodusManager::getInstance()->releaseAll();
  // Lan is not loaded again, so the two parts naming it refer to a mode that no longer exists and
  // do not count as playable either.
  RennmodusManager::getInstance()->load(parse(L"<R><RENNMODUS NAME=\"Solo\"/></R>"));
  modes->select(2);
  m_listener.indices.clear();
  // All four parts are refused in each call. Without the limit of one pass the search would circle
  // forever.
  modes->selectNext(true);
  modes->selectPrevious(true);
  modes->selectFirst(true);
  EXPECT_EQ(modes->getSelectedIndex(), 2);
  EXPECT_TRUE(m_listener.indices.empty());
}

TEST_F(SelectMenus, AChangeFadesTheShownObjectsOutOfTheSceneAndTheNewOnesIn) {
  object(L"V_A");
  object(L"V_B1");
  object(L"V_B2");
  loadParts(m_dir, {part(L"CAR", L"A", L"\"|V_A|\""), part(L"CAR", L"B", L"\"|V_B1|\" \"|V_B2|\"")});
  // The fade time of 0.5 s is the divisor behind the alpha values below, and fade-out and fade-in
  // each take that long.
  SelectMenu* cars = menu(L"TYP=\"CAR\" POSITION=\"1 2 3 10\" ROTATION=\"90 0 0\" SCALE=\"2 2 2\" TIMER=\"0.5\"");
  // The first update puts part A in at once (nothing was shown) and starts
  // its fade-in.
  cars->update(0.1);
  ASSERT_EQ(cars->getShownObjects().size(), 1u);
  EXPECT_TRUE(inScene(L"V_A"));
  Trov::BaseObjekt* a = m_objects->find(L"V_A");
  EXPECT_EQ(a->getPosition(), D3DXVECTOR3(10.0f, 20.0f, 30.0f));
  EXPECT_NEAR(a->getRotationYawPitchRoll().x, 90.0f, 1e-3f);
  EXPECT_EQ(a->getScale(), D3DXVECTOR3(2.0f, 2.0f, 2.0f));
  // 0.1 s of 0.5 s gives an alpha of 0.2.
  EXPECT_NEAR(a->getAlpha(), 0.2f, 1e-5f);
  // The fade-in has now had its 0.5 s. It ends at exactly 1, which is why the alpha is compared
  // without a tolerance.
  cars->update(0.4);
  EXPECT_FALSE(cars->isFadingIn());
  EXPECT_EQ(a->getAlpha(), 1.0f);

  // A change: half a fade time later A is half faded out and still there.
  cars->select(1);
  EXPECT_TRUE(cars->isFadingOut());
  cars->update(0.25);
  EXPECT_NEAR(a->getAlpha(), 0.5f, 1e-5f);
  EXPECT_TRUE(inScene(L"V_A"));
  // The new objects stay out of the scene until the old ones have left it, so the two previews are
  // not visible together.
  EXPECT_FALSE(inScene(L"V_B1"));
  // At the end of the fade-out A leaves the scene and B's objects enter it,
  // transparent, and the rest of the tick goes into their fade-in.
  cars->update(0.25);
  EXPECT_FALSE(inScene(L"V_A"));
  EXPECT_TRUE(inScene(L"V_B1"));
  EXPECT_TRUE(inScene(L"V_B2"));
  // The shown part follows the selected one only at the swap, so the two differ while the fade-out
  // runs.
  EXPECT_EQ(cars->getShownPart()->getName(), L"B");
  EXPECT_TRUE(cars->isFadingIn());
  // The step of 0.25 s that ended the fade-out counts in full for the fade-in as well: 0.25 / 0.5
  // = 0.5.
  EXPECT_NEAR(m_objects->find(L"V_B2")->getAlpha(), 0.5f, 1e-5f);
  // A change back during the fade-in fades out from the alpha reached.
  cars->select(0);
  cars->update(0.1);
  // B had reached 0.5, and 0.1 s takes away 0.2, which leaves 0.3. Starting again from 1 would
  // make the objects flash.
  EXPECT_NEAR(m_objects->find(L"V_B1")->getAlpha(), 0.3f, 1e-5f);
  // 0.2 s would take away 0.4, more than the 0.3 that is left, so the fade-out ends within this
  // step and A returns.
  cars->update(0.2);
  EXPECT_TRUE(inScene(L"V_A"));
  EXPECT_FALSE(inScene(L"V_B1"));
  EXPECT_FALSE(inScene(L"V_B2"));
}

TEST_F(SelectMenus, AFadeTimeOfZeroOrLessSwapsAtOnce) {
  object(L"V_A");
  object(L"V_B");
  loadParts(m_dir, {part(L"CAR", L"A", L"\"|V_A|\""), part(L"CAR", L"B", L"\"|V_B|\"")});
  // Zero and a negative time must both count as no fade, since dividing by them would give no
  // usable alpha.
  for (const wchar_t* timer : {L"0", L"-1"}) {
    SelectMenu* cars = menu(std::wstring(L"TYP=\"CAR\" TIMER=\"") + timer + L"\"");
    cars->update(0.016);
    EXPECT_EQ(m_objects->find(L"V_A")->getAlpha(), 1.0f);
    cars->select(1);
    // One update takes A out, brings B in and makes it opaque; with a fade time this needs two
    // fades.
    cars->update(0.016);
    EXPECT_FALSE(inScene(L"V_A"));
    EXPECT_TRUE(inScene(L"V_B"));
    EXPECT_EQ(m_objects->find(L"V_B")->getAlpha(), 1.0f);
    EXPECT_FALSE(cars->isFadingIn());
    // Switching back takes V_B out of the scene again, so the next round starts from the same
    // state.
    cars->select(0);
    cars->update(0.016);
    // The menu leaves the fixture's list before it is released here, so TearDown does not release
    // it a second time.
    m_menus.pop_back();
    cars->release();
  }
}

TEST_F(SelectMenus, AShownObjectThatIsDestroyedLeavesTheMenu) {
  object(L"V_A");
  loadParts(m_dir, {part(L"CAR", L"A", L"\"|V_A|\"")});
  SelectMenu* cars = menu(L"TYP=\"CAR\"");
  cars->update(0.1);
  ASSERT_EQ(cars->getShownObjects().size(), 1u);
  clearObjects();
  // The list is empty without an update in between: the menu drops an object when it is destroyed
  // and keeps no dangling pointer to it.
  EXPECT_TRUE(cars->getShownObjects().empty());
  // The part is still listed and selected though its object is gone, so updating and selecting
  // must cope with a preview that has nothing to show. The rebuild then drops the part.
  cars->update(0.1);
  cars->select(0);
  cars->rebuild();
  EXPECT_EQ(cars->getPartCount(), 0);
}

TEST_F(SelectMenus, TheGamesListIsReadInOrderAndSearchedFromTheEnd) {
  object(L"V_A");
  loadParts(m_dir, {part(L"CAR", L"A", L"\"|V_A|\""), part(L"MODUS", L"M", L"\"|V_A|\"")});
  std::vector<SelectMenu*> menus;
  // ANDERES is not a MENU entry and is passed over. The two entries named AUTO differ in type,
  // which shows below which one a search returns.
  loadSelectMenus(parse(L"<MENUITEMS><MENU NAME=\"AUTO\" TYP=\"CAR\"/><ANDERES/><MENU NAME=\"MODUS\"/>"
                        L"<MENU NAME=\"AUTO\" TYP=\"SPEEDWAY\"/></MENUITEMS>"),
                  menus);
  ASSERT_EQ(menus.size(), 3u);
  EXPECT_EQ(menus[0]->getName(), L"AUTO");
  EXPECT_EQ(menus[1]->getName(), L"MODUS");
  // The later of the two entries wins, here the one of type SPEEDWAY.
  EXPECT_EQ(findSelectMenu(menus, L"AUTO"), menus[2]);
  // Names are compared with regard to case, and a name that is not found gives null.
  EXPECT_EQ(findSelectMenu(menus, L"auto"), nullptr);
  updateSelectMenus(menus, 0.1);
  EXPECT_TRUE(inScene(L"V_A"));
  rebuildSelectMenus(menus);
  EXPECT_EQ(menus[0]->getPartCount(), 1);
  // No part of type SPEEDWAY was loaded. Such a menu stays in the list with no parts.
  EXPECT_EQ(menus[2]->getPartCount(), 0);
  // A file that cannot be loaded is reported by false, and the menus already in the list stay as
  // they are.
  EXPECT_FALSE(loadSelectMenuFile(L"data\\keine_menuitems.itm", menus));
  EXPECT_EQ(menus.size(), 3u);
  // These menus are not in m_menus, so the test gives them back itself; the call also empties the
  // list.
  releaseSelectMenus(menus);
  EXPECT_TRUE(menus.empty());
}

// The demo: the menus of "data\\menuitem.itm" over the demo's parts and
// preview objects. Every mode, car and track can be shown, and the menu world
// brings every preview in hidden, without physics.
TEST_F(SelectMenus, TheDemosMenusShowEveryModeCarAndTrack) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  Trov::XMLNode modes, items, previews, menuItems;
  ASSERT_TRUE(modes.load(L"data\\rennmodi.rm"));
  ASSERT_TRUE(items.load(L"data\\gameobjekte.itm"));
  ASSERT_TRUE(previews.load(L"data\\objekte\\menu_vorschau.cfg"));
  ScenePartManager::getInstance()->load(items);
  RennmodusManager::getInstance()->load(modes);
  // Parts, modes and preview objects come before the menus, because a menu takes in only parts
  // whose preview objects already exist.
  m_objects->loadObjects(previews);
  std::vector<SelectMenu*> menus;
  ASSERT_TRUE(loadSelectMenuFile(L"data\\menuitem.itm", menus));
  struct Expect {
    const wchar_t* menu;
    const wchar_t* type;
  };
  ScenePartManager* parts = ScenePartManager::getInstance();
  for (const Expect& e : {Expect{L"MODUS", L"MODUS"}, Expect{L"AUTO", L"CAR"}, Expect{L"STRECKE", L"SPEEDWAY"}}) {
    SelectMenu* m = findSelectMenu(menus, e.menu);
    ASSERT_NE(m, nullptr) << rulestest::narrow(e.menu);
    // Equal counts mean that no part of the type was dropped for lack of a preview object.
    EXPECT_EQ(m->getPartCount(), static_cast<int>(parts->findByType(e.type).size())) << rulestest::narrow(e.menu);
    // Guards the comparison above, which would also hold if both sides were zero.
    EXPECT_GT(m->getPartCount(), 0);
    EXPECT_GT(m->getFadeTime(), 0.0);
  }
  // The menu world's lists hold every preview, hidden and without physics.
  SelectableScenePart* world = parts->find(L"MENU", L"SPEEDWAY_MENU");
  ASSERT_NE(world, nullptr);
  const SceneObjectLists& lists = world->getObjectLists();
  // Looks for the whole name, so a longer name that merely contains it does not count.
  auto holds = [](const std::vector<std::wstring>& list, const std::wstring& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (const wchar_t* type : {L"MODUS", L"CAR", L"SPEEDWAY"}) {
    for (SelectableScenePart* part : parts->findByType(type)) {
      // A part without preview names would skip the inner loop and pass unchecked.
      ASSERT_FALSE(part->getPreviewLists().objectNames.empty()) << rulestest::narrow(part->getName());
      for (const std::wstring& name : part->getPreviewLists().objectNames) {
        // Each preview must be in all three lists: one brings it into the menu world, the others
        // keep it hidden and out of the physics there.
        EXPECT_TRUE(holds(lists.objectNames, name)) << rulestest::narrow(name);
        EXPECT_TRUE(holds(lists.invisibleObjects, name)) << rulestest::narrow(name);
        EXPECT_TRUE(holds(lists.nonPhysxObjects, name)) << rulestest::narrow(name);
        EXPECT_NE(m_objects->find(name), nullptr) << rulestest::narrow(name);
      }
    }
  }
  releaseSelectMenus(menus);
}

}  // namespace
