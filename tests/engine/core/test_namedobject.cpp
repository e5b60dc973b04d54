/*
 * Drives NamedObject through creation, copying, assignment, renaming, reference counting and XML,
 * and judges it by the lines it logs and the signals it emits. The fixture points the class-wide
 * log target at a logger writing into a temporary directory, and tests read that file back to
 * compare text in the order it was written. Small listeners record the signals; one of them can
 * also act on the object from inside its own signal. The id counter is shared by all named objects
 * and keeps rising, so tests read it first and state ids relative to it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "tests/support/Narrow.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testsupport::narrow;
std::string idText(int id) { return std::to_string(id); }

// Captures the lines named objects write into a main log of the test's own.
class NamedObjectTest : public ::testing::Test {
 protected:
  NamedObjectTest() {
    std::filesystem::create_directories(dir / "logs");
    log = std::make_unique<MyLogger>(dir.winPath() + L"logs\\logfile.log", false);
    NamedObject::setLogTarget(log.get());
  }
  // The target is a class-wide raw pointer, so it is cleared here, while log still exists; members
  // are destroyed only after this body. Objects local to a test are already gone by then and have
  // logged their deletion.
  ~NamedObjectTest() override { NamedObject::setLogTarget(nullptr); }

  std::string logText() {
    log->flush();
    return dir.read("logs/logfile.log");
  }

  // Declared before log so that the logger is destroyed first and its directory outlives it.
  testsupport::TempDir dir;
  std::unique_ptr<MyLogger> log;
};

// Records the signals of named objects.
class Listener : public sigslot::has_slots<> {
 public:
  // The event is recorded before the extra release, which runs while the object is already being
  // destroyed and its count is 0.
  void onDeleted(NamedObject* object) {
    events.push_back(L"deleted " + object->getName() + L" " + std::to_wstring(object->getId()));
    if (releaseOnDelete) object->release();
  }
  // Stores the object's current name next to both arguments, which shows that the name has already
  // changed when the signal arrives. The nested setName enters this slot again, so renameAgainTo
  // is cleared first; otherwise the renaming would never end.
  void onRenamed(NamedObject* object, const std::wstring& newName, const std::wstring& oldName) {
    events.push_back(L"renamed " + object->getName() + L" " + newName + L" " + oldName);
    if (renameAgainTo) {
      const std::wstring again = *renameAgainTo;
      renameAgainTo = nullptr;
      object->setName(again);
    }
  }

  std::vector<std::wstring> events;
  bool releaseOnDelete = false;
  // Not owned: the string must live until the rename that uses it. Null means no nested rename.
  const std::wstring* renameAgainTo = nullptr;
};

TEST_F(NamedObjectTest, IdsComeFromTheClassWideCounter) {
  const int base = NamedObject::getIdCounter();
  {
    NamedObject first;
    NamedObject named(L"Tex");
    EXPECT_EQ(first.getId(), base);
    EXPECT_EQ(first.getName(), std::to_wstring(base));
    EXPECT_EQ(named.getId(), base + 1);
    EXPECT_EQ(named.getRefCount(), 1);

    // Raises the count to 2, so the copy's count of 1 proves that counts are not copied. The
    // matching release brings it back to 1 before the stack object goes out of scope.
    named.addRef();
    const NamedObject copy(named);
    EXPECT_EQ(copy.getId(), base + 2);
    EXPECT_EQ(copy.getName(), L"Tex");
    EXPECT_EQ(copy.getRefCount(), 1);
    EXPECT_EQ(NamedObject::getIdCounter(), base + 3);
    named.release();
  }
  // Ids are never reused.
  NamedObject later(L"Later");
  EXPECT_EQ(later.getId(), base + 3);

  const std::string n = idText(base);
  // Locals die in reverse order: the copy, then named, then first. That gives two "Tex deleted"
  // lines before the one with the number.
  EXPECT_EQ(logText(), "NamedObject: " + n +
                           " created\nNamedObject: Tex created\nNamedObject: Tex copied\n"
                           "NamedObject: Tex deleted\nNamedObject: Tex deleted\nNamedObject: " +
                           n +
                           " deleted\n"
                           "NamedObject: Later created\n");
}

TEST_F(NamedObjectTest, LinesAreIndentedAndFiltered) {
  log->beginBlock();
  { NamedObject object(L"Inner"); }
  log->endBlock();
  log->setThreshold(2, LOG_BIT_INFO);
  { NamedObject object(L"Hidden"); }
  EXPECT_EQ(logText(), "\tNamedObject: Inner created\n\tNamedObject: Inner deleted\n");
}

// A named object that listens to a signal itself.
class Pinged : public NamedObject {
 public:
  using NamedObject::NamedObject;
  void onPing() {}
};

TEST_F(NamedObjectTest, CopyAndAssignmentLeaveConnectionsBehind) {
  Listener listener;
  sigslot::signal0<> ping;
  auto original = std::make_unique<Pinged>(L"Orig");
  original->deletedSignal.connect(&listener, &Listener::onDeleted);
  ping.connect(original.get(), &Pinged::onPing);

  auto copy = std::make_unique<Pinged>(*original);
  EXPECT_TRUE(copy->deletedSignal.is_empty());
  EXPECT_FALSE(ping.connected(copy.get()));

  NamedObject target(L"Target");
  target.addRef();
  target.deletedSignal.connect(&listener, &Listener::onDeleted);
  target.renamedSignal.connect(&listener, &Listener::onRenamed);
  // Three objects exist by now, so the original has id counter - 3, the copy counter - 2 and the
  // target counter - 1.
  const int counter = NamedObject::getIdCounter();
  const std::string before = logText();
  // Assignment takes over the name only. Id, count and connections stay the target's own, and
  // although a rename listener is connected, neither a signal nor a log line results.
  target = *original;
  EXPECT_EQ(target.getName(), L"Orig");
  EXPECT_EQ(target.getRefCount(), 2);
  EXPECT_EQ(target.getId(), counter - 1);
  EXPECT_EQ(NamedObject::getIdCounter(), counter);
  EXPECT_EQ(logText(), before);
  EXPECT_THAT(listener.events, IsEmpty());
  EXPECT_EQ(target.deletedSignal.connection_count(), 1u);

  copy.reset();
  EXPECT_THAT(listener.events, IsEmpty());
  original.reset();
  EXPECT_THAT(listener.events, ElementsAre(L"deleted Orig " + std::to_wstring(counter - 3)));
  // The destroyed original no longer listens.
  EXPECT_TRUE(ping.is_empty());
  // Back from 2 to 1. One release more would try to delete an object that lives on the stack.
  target.release();
}

TEST_F(NamedObjectTest, RenameSignalsNewThenOldName) {
  Listener listener;
  NamedObject object(L"A");
  object.renamedSignal.connect(&listener, &Listener::onRenamed);
  object.setName(L"B");
  // Setting the same name again is not filtered out: it signals and logs like any other rename.
  object.setName(L"B");
  // A listener that renames again: both renames are reported and logged.
  const std::wstring again = L"D";
  listener.renameAgainTo = &again;
  object.setName(L"C");
  EXPECT_EQ(object.getName(), L"D");
  EXPECT_THAT(listener.events, ElementsAre(L"renamed B B A", L"renamed B B B", L"renamed C C B", L"renamed D D C"));
  const std::string text = logText();
  // The log line follows the signal. Renaming B to C signals first, the listener then renames C to
  // D and that inner call logs, and only afterwards does the outer call log "B renamed in C".
  EXPECT_NE(text.find("NamedObject: A renamed in B\nNamedObject: B renamed in B\n"
                      "NamedObject: C renamed in D\nNamedObject: B renamed in C\n"),
            std::string::npos)
      << text;
}

// A derived part is gone before the deleted signal fires.
class Derived : public NamedObject {
 public:
  Derived(const std::wstring& name, bool& alive) : NamedObject(name), m_alive(alive) { m_alive = true; }
  // Runs before the base destructor, so the flag is already false when NamedObject signals the
  // deletion.
  ~Derived() override { m_alive = false; }

 private:
  bool& m_alive;
};

class AliveProbe : public sigslot::has_slots<> {
 public:
  explicit AliveProbe(const bool& alive) : m_alive(alive) {}
  // Copies name and flag at the moment of the signal, since the object cannot be asked afterwards.
  void onDeleted(NamedObject* object) { seen.push_back({object->getName(), m_alive}); }
  std::vector<std::pair<std::wstring, bool>> seen;

 private:
  const bool& m_alive;
};

TEST_F(NamedObjectTest, ReleaseDeletesAtZeroOnly) {
  bool alive = false;
  AliveProbe probe(alive);
  // On the heap because the last release deletes it. The count goes from 1 to 3 and back to 1, and
  // the third release ends it.
  auto* object = new Derived(L"Mesh", alive);
  object->deletedSignal.connect(&probe, &AliveProbe::onDeleted);
  object->addRef();
  object->addRef();
  object->release();
  object->release();
  EXPECT_EQ(object->getRefCount(), 1);
  EXPECT_TRUE(probe.seen.empty());
  object->release();
  ASSERT_EQ(probe.seen.size(), 1u);
  EXPECT_EQ(probe.seen[0].first, L"Mesh");
  EXPECT_FALSE(probe.seen[0].second);
  EXPECT_FALSE(alive);
}

TEST_F(NamedObjectTest, ReleaseAtZeroOnlyWarns) {
  // The only way to meet a count of 0 is from inside the destruction the
  // last release started: a listener that lets go once more.
  Listener listener;
  listener.releaseOnDelete = true;
  auto* object = new NamedObject(L"Cue");
  object->deletedSignal.connect(&listener, &Listener::onDeleted);
  object->release();
  EXPECT_EQ(listener.events.size(), 1u);
  EXPECT_EQ(logText(),
            "NamedObject: Cue created\n\"Cue\" Release() on Objekt with Zero RefCount !\n"
            "NamedObject: Cue deleted\n");
  // Warnings are filtered with their own threshold and priority 25.
  log->setThreshold(26, LOG_BIT_WARNING);
  listener.events.clear();
  object = new NamedObject(L"Quiet");
  object->deletedSignal.connect(&listener, &Listener::onDeleted);
  object->release();
  // The quotes matter: only the warning puts the name in quotes, while the created and deleted
  // lines hold it bare.
  EXPECT_EQ(logText().find("\"Quiet\""), std::string::npos);
}

TEST_F(NamedObjectTest, ConfigurationNodes) {
  const int base = NamedObject::getIdCounter();
  XMLNode withName(L"TEXTUR2D");
  withName.addAttribute(new XMLAttribute(L"name", L"lower case does not count"));
  withName.addAttribute(new XMLAttribute(L"NAME", L"Gras"));
  XMLNode emptyName(L"X");
  emptyName.addAttribute(new XMLAttribute(L"NAME", L""));
  const XMLNode noName(L"X");

  // An empty NAME is taken as the name, while a missing one falls back to the id. The three
  // objects take base, base + 1 and base + 2 in this order.
  NamedObject fromName(withName);
  NamedObject fromEmpty(emptyName);
  NamedObject fromNothing(noName);
  EXPECT_EQ(fromName.getName(), L"Gras");
  EXPECT_EQ(fromEmpty.getName(), L"");
  EXPECT_EQ(fromNothing.getName(), std::to_wstring(base + 2));
  EXPECT_EQ(fromNothing.getId(), base + 2);
  EXPECT_EQ(logText(),
            "NamedObject: Gras created\nNamedObject:  created\nNamedObject: " + idText(base + 2) + " created\n");

  // save appends; an existing NAME is kept.
  XMLNode out(L"OUT");
  fromName.save(out);
  fromNothing.save(out);
  ASSERT_EQ(out.getAttributes().size(), 2u);
  EXPECT_EQ(out.getAttributes()[0]->getName(), L"NAME");
  EXPECT_EQ(out.getAttributes()[0]->getValue(), L"Gras");
  EXPECT_EQ(out.getAttributes()[1]->getName(), L"NAME");
  EXPECT_EQ(out.getAttributes()[1]->getValue(), std::to_wstring(base + 2));
  // With two NAME attributes in the node, the lookup by name answers with the first.
  EXPECT_EQ(narrow(out.getAttribute(L"NAME")->getValue()), "Gras");
}

}  // namespace
