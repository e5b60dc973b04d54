// The object registry: registration and references, lookup by name and by
// name part, and how it follows objects that are renamed or destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/ObjektManager.h"

namespace {

using Trov::BaseObjekt;
using Trov::ObjektManager;

// A scene object that counts how many of its kind are alive.
class TestObjekt : public BaseObjekt {
 public:
  explicit TestObjekt(const std::wstring& name) : BaseObjekt(name) { ++s_alive; }
  ~TestObjekt() override { --s_alive; }
  static int s_alive;

 protected:
  void calcBoundingBox() override {}
};
int TestObjekt::s_alive = 0;

std::vector<std::wstring> namesOf(const std::vector<BaseObjekt*>& objects) {
  std::vector<std::wstring> names;
  for (BaseObjekt* o : objects) names.push_back(o->getName());
  std::sort(names.begin(), names.end());
  return names;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { TestObjekt::s_alive = 0; }
  void TearDown() override {
    manager.reset();
    EXPECT_EQ(TestObjekt::s_alive, 0) << "the registry leaked or the test lost an object";
  }
  std::unique_ptr<ObjektManager> manager = std::make_unique<ObjektManager>();
};

TEST_F(RegistryTest, AddTakesOneReferenceAndRefusesTakenNames) {
  auto* car = new TestObjekt(L"Auto");
  ASSERT_TRUE(manager->add(car, false));
  EXPECT_EQ(car->getRefCount(), 2);
  EXPECT_EQ(manager->find(L"Auto"), car);
  EXPECT_EQ(manager->find(L"auto"), nullptr) << "lookup is case-sensitive";

  EXPECT_FALSE(manager->add(car, false)) << "the same object twice";
  EXPECT_EQ(car->getRefCount(), 2);

  // A newcomer with a taken name is refused; adopted, it dies of that.
  auto* twin = new TestObjekt(L"Auto");
  EXPECT_FALSE(manager->add(twin, true));
  EXPECT_EQ(TestObjekt::s_alive, 1);
  EXPECT_EQ(manager->find(L"Auto"), car);

  EXPECT_FALSE(manager->add(nullptr, false));
  car->release();  // the creator's reference; the registry keeps the object
  EXPECT_EQ(TestObjekt::s_alive, 1);
  EXPECT_EQ(manager->getObjectCount(), 1u);
}

TEST_F(RegistryTest, RemovalReleasesTheRegistrysReference) {
  auto* a = new TestObjekt(L"A");
  auto* b = new TestObjekt(L"B");
  manager->add(a, true);
  manager->add(b, false);

  EXPECT_FALSE(manager->removeByName(L"C"));
  EXPECT_TRUE(manager->removeByName(L"A"));
  EXPECT_EQ(TestObjekt::s_alive, 1) << "an adopted object dies with its removal";
  EXPECT_EQ(manager->find(L"A"), nullptr);

  EXPECT_TRUE(manager->remove(b));
  EXPECT_EQ(b->getRefCount(), 1);
  EXPECT_FALSE(manager->remove(b)) << "not registered any more: nothing to release";
  EXPECT_EQ(b->getRefCount(), 1);
  b->release();
}

TEST_F(RegistryTest, FindObjectsContainingAppendsMatchesOfTheNamePart) {
  for (const wchar_t* name : {L"Baum_1", L"Baum_2", L"Haus", L"baum_3"}) manager->add(new TestObjekt(name), true);

  TestObjekt outsider(L"Vorher");
  std::vector<BaseObjekt*> found{&outsider};
  EXPECT_EQ(manager->findObjectsContaining(L"Baum", found), 2u);
  ASSERT_EQ(found.size(), 3u) << "appends, keeping what the list held";
  EXPECT_EQ(found[0], &outsider);
  found.erase(found.begin());
  EXPECT_EQ(namesOf(found), (std::vector<std::wstring>{L"Baum_1", L"Baum_2"}));
  for (BaseObjekt* o : found) EXPECT_EQ(o->getRefCount(), 1) << "results are not retained";

  found.clear();
  EXPECT_EQ(manager->findObjectsContaining(L"aum_", found), 3u) << "a part anywhere in the name";
  found.clear();
  EXPECT_EQ(manager->findObjectsContaining(L"", found), 4u) << "an empty text gives every object";
  found.clear();
  EXPECT_EQ(manager->findObjectsContaining(L"HAUS", found), 0u);
  EXPECT_TRUE(found.empty());
}

TEST_F(RegistryTest, ObjectDestroyedElsewhereLeavesTheRegistry) {
  auto* victim = new TestObjekt(L"Opfer");
  manager->add(victim, false);
  victim->release();
  victim->release();  // one release too many elsewhere: the object dies
  EXPECT_EQ(TestObjekt::s_alive, 0);
  EXPECT_EQ(manager->find(L"Opfer"), nullptr);
  EXPECT_EQ(manager->getObjectCount(), 0u);
  manager->releaseAll();  // must not touch the dead object
}

TEST_F(RegistryTest, EntriesFollowRenamesUnlessTheNewNameIsTaken) {
  auto* a = new TestObjekt(L"A");
  auto* b = new TestObjekt(L"B");
  manager->add(a, true);
  manager->add(b, true);

  a->setName(L"C");
  EXPECT_EQ(manager->find(L"C"), a);
  EXPECT_EQ(manager->find(L"A"), nullptr);

  b->setName(L"C");  // taken: b stays findable under its old name
  EXPECT_EQ(manager->find(L"B"), b);
  EXPECT_EQ(manager->find(L"C"), a);
  EXPECT_EQ(manager->getObjectCount(), 2u);
}

TEST_F(RegistryTest, ObjectStuckUnderItsOldNameIsRemovedFromItsOwnEntry) {
  auto* a = new TestObjekt(L"A");
  auto* b = new TestObjekt(L"B");
  manager->add(a, false);
  manager->add(b, false);
  b->setName(L"A");  // refused: b stays registered as "B"

  // Removing or destroying b must not take a's entry.
  EXPECT_TRUE(manager->remove(b));
  EXPECT_EQ(manager->find(L"A"), a);
  EXPECT_EQ(manager->find(L"B"), nullptr);
  EXPECT_EQ(a->getRefCount(), 2);

  b->setName(L"B");
  manager->add(b, false);
  b->setName(L"A");
  b->release();
  b->release();  // destroyed elsewhere while stuck under "B"
  EXPECT_EQ(manager->find(L"A"), a);
  EXPECT_EQ(manager->find(L"B"), nullptr);
  EXPECT_EQ(manager->getObjectCount(), 1u);
  a->release();
}

TEST_F(RegistryTest, ReleaseAllEmptiesTheRegistryEvenWhenDyingObjectsRemoveOthers) {
  // An object whose destructor unregisters another one, as owners of helper
  // objects do.
  class Owner : public TestObjekt {
   public:
    Owner(ObjektManager& m, BaseObjekt* helper) : TestObjekt(L"Owner"), m_manager(m), m_helper(helper) {}
    ~Owner() override { m_manager.remove(m_helper); }
    ObjektManager& m_manager;
    BaseObjekt* m_helper;
  };
  auto* helper = new TestObjekt(L"Helper");
  manager->add(helper, false);
  manager->add(new Owner(*manager, helper), true);
  manager->releaseAll();
  EXPECT_EQ(manager->getObjectCount(), 0u);
  EXPECT_EQ(helper->getRefCount(), 1);
  helper->release();
}

}  // namespace
