// Collision sound matrices: file reading, resolving group names and the
// choice of the two names for a contact.
#include <gtest/gtest.h>

#include <map>

#include "engine/core/XMLNode.h"
#include "engine/sound/KollisionsSoundMatrix.h"
#include "tests/support/XmlText.h"

namespace {

using Trov::KollisionsSoundMatrixManager;
using Trov::XMLNode;

// A physics scene's groups: unknown names give the first group, 0.
class Groups : public Trov::ActorGroupLookup {
 public:
  std::uint16_t findGroupNumber(const std::wstring& name) const override {
    const auto it = numbers.find(name);
    return it == numbers.end() ? 0 : it->second;
  }
  // The two groups used by the entries have different numbers other than 0, so exchanged sides or
  // names that were never resolved show up in the results.
  std::map<std::wstring, std::uint16_t> numbers = {{L"DEFAULT", 0}, {L"AUTOS_AG", 3}, {L"BEGRENZUNG_AG", 5}};
};

using testsupport::parse;

class CollisionSoundTest : public ::testing::Test {
 protected:
  // The manager is a singleton: without this, the matrices of one test would still be loaded and
  // counted in the next.
  void TearDown() override { manager().releaseAll(); }
  KollisionsSoundMatrixManager& manager() { return *KollisionsSoundMatrixManager::getInstance(); }
  void loadAndResolve(const std::wstring& text) {
    manager().loadMatrices(parse(text));
    // Entries hold group names until initEntries turns them into numbers, so this has to follow
    // the load. There is no active matrix when DEFAULT_MATRIX names one that is not loaded.
    if (manager().getActiveMatrix()) manager().getActiveMatrix()->initEntries(&groups);
  }
  // Gives the chosen names as a pair, or "-" twice when no entry fits. "untouched" would come
  // through if findSounds answered true without writing a name. Both sides ask for the same
  // energy, low or high.
  std::pair<std::wstring, std::wstring> find(std::uint16_t a, std::uint16_t b, bool low = true) {
    std::wstring sa = L"untouched", sb = L"untouched";
    if (!manager().findSounds(a, sa, low, b, sb, low)) return {L"-", L"-"};
    return {sa, sb};
  }
  Groups groups;
};

TEST_F(CollisionSoundTest, EachSideGetsTheSoundOfItsOwnGroupInEitherOrder) {
  loadAndResolve(
      L"<SOUND_KOLL DEFAULT_MATRIX=\"M\"><COLL_MATRIX NAME=\"M\">"
      L"<KOLL_EINTRAG ACTOR_GROUP_A=\"AUTOS_AG\" ACTOR_GROUP_B=\"BEGRENZUNG_AG\">"
      L"<ENERGY SOUND_A=\"Car\" SOUND_B=\"Fence\"/><ENERGY_HIGH SOUND_A=\"CarHard\" SOUND_B=\"FenceHard\"/>"
      L"</KOLL_EINTRAG>"
      L"<KOLL_EINTRAG ACTOR_GROUP_A=\"AUTOS_AG\" ACTOR_GROUP_B=\"AUTOS_AG\"><ENERGY_LOW SOUND_A=\"A1\" SOUND_B=\"A2\"/>"
      L"</KOLL_EINTRAG></COLL_MATRIX></SOUND_KOLL>");
  EXPECT_EQ(find(3, 5), std::make_pair(std::wstring(L"Car"), std::wstring(L"Fence")));
  // The entry has 3 as side A and 5 as side B. Asked as (5, 3), the first result comes from
  // SOUND_B, "Fence": the names follow the groups, not the order of the arguments.
  EXPECT_EQ(find(5, 3), std::make_pair(std::wstring(L"Fence"), std::wstring(L"Car")));
  EXPECT_EQ(find(5, 3, false), std::make_pair(std::wstring(L"FenceHard"), std::wstring(L"CarHard")));
  EXPECT_EQ(find(3, 3), std::make_pair(std::wstring(L"A1"), std::wstring(L"A2"))) << "a group with itself";
  // The entry fits, so the answer is true with empty names. The pair (5, 5) below has no entry at
  // all and gives "-".
  EXPECT_EQ(find(3, 3, false), std::make_pair(std::wstring(), std::wstring())) << "no high names given";
  EXPECT_EQ(find(5, 5), std::make_pair(std::wstring(L"-"), std::wstring(L"-")));
  std::wstring a = L"keep", b = L"keep";
  EXPECT_FALSE(manager().findSounds(7, a, true, 9, b, true));
  EXPECT_EQ(a, L"keep");
}

TEST_F(CollisionSoundTest, LaterEntriesAndLaterFilesWin) {
  const std::wstring file1 =
      L"<SOUND_KOLL DEFAULT_MATRIX=\"M\"><COLL_MATRIX NAME=\"M\">"
      L"<KOLL_EINTRAG ACTOR_GROUP_A=\"AUTOS_AG\" ACTOR_GROUP_B=\"BEGRENZUNG_AG\"><ENERGY "
      L"SOUND_A=\"first\"/></KOLL_EINTRAG>"
      L"<KOLL_EINTRAG ACTOR_GROUP_A=\"BEGRENZUNG_AG\" ACTOR_GROUP_B=\"AUTOS_AG\"><ENERGY "
      L"SOUND_A=\"later\"/></KOLL_EINTRAG>"
      L"</COLL_MATRIX></SOUND_KOLL>";
  loadAndResolve(file1);
  // Both entries cover groups 3 and 5 with the sides exchanged. In the second, 5 is side A, hence
  // "later"; the first has no SOUND_B and would have given an empty name here.
  EXPECT_EQ(find(5, 3).first, L"later");
  Trov::KollisionsSoundMatrix* first = manager().getActiveMatrix();

  loadAndResolve(
      L"<SOUND_KOLL DEFAULT_MATRIX=\"M\"><COLL_MATRIX NAME=\"M\">"
      L"<KOLL_EINTRAG ACTOR_GROUP_A=\"AUTOS_AG\" ACTOR_GROUP_B=\"AUTOS_AG\"><ENERGY SOUND_A=\"x\"/></KOLL_EINTRAG>"
      L"</COLL_MATRIX></SOUND_KOLL>");
  EXPECT_EQ(manager().getMatrixCount(), 2u) << "a name loaded again is a second matrix";
  EXPECT_NE(manager().getActiveMatrix(), first) << "the matrix of the file loaded last";

  Trov::KollisionsSoundMatrix* second = manager().getActiveMatrix();
  manager().loadMatrices(parse(L"<SOUND_KOLL><COLL_MATRIX NAME=\"Other\"/></SOUND_KOLL>"));
  EXPECT_EQ(manager().getActiveMatrix(), second) << "without DEFAULT_MATRIX the active one stays";
  manager().loadMatrices(parse(L"<SOUND_KOLL DEFAULT_MATRIX=\"Nope\"/>"));
  EXPECT_EQ(manager().getActiveMatrix(), nullptr);
  std::wstring a, b;
  // The second matrix has an entry for (3, 3), so the answer false comes from the missing active
  // matrix and not from a missing entry.
  EXPECT_FALSE(manager().findSounds(3, a, true, 3, b, true));
  manager().releaseAll();
  EXPECT_EQ(manager().getMatrixCount(), 0u);
}

TEST_F(CollisionSoundTest, EnergyChildrenAndUnresolvedGroups) {
  // Only "ENERGY" and "ENERGY_HIGH": low from ENERGY, high from ENERGY_HIGH.
  Trov::KollisionSoundEintrag entry;
  entry.load(
      parse(L"<KOLL_EINTRAG ACTOR_GROUP_A=\"AUTOS_AG\" ACTOR_GROUP_B=\"UNKNOWN_AG\">"
            L"<ENERGY SOUND_A=\"la\" SOUND_B=\"lb\"/><ENERGY_HIGH SOUND_A=\"ha\" SOUND_B=\"hb\"/>"
            L"<ENERGY SOUND_A=\"ignored\"/></KOLL_EINTRAG>"));
  EXPECT_EQ(entry.lowSoundA, L"la");
  EXPECT_EQ(entry.highSoundB, L"hb");
  entry.init(nullptr);
  EXPECT_EQ(entry.groupA, 0) << "no physics scene: the numbers stay";
  std::wstring a, b;
  // Both group numbers are still 0 at this point. Each side also has its own energy flag: low for
  // the first gives "la", high for the second gives "hb".
  EXPECT_TRUE(entry.match(0, a, true, 0, b, false)) << "unresolved entries match group 0 pairs";
  EXPECT_EQ(a, L"la");
  EXPECT_EQ(b, L"hb");
  entry.init(&groups);
  EXPECT_EQ(entry.groupA, 3);
  EXPECT_EQ(entry.groupB, 0) << "an unknown name gives the first group";

  Trov::KollisionSoundEintrag bare;
  // Missing attributes and missing energy children leave the names empty; loading such an entry is
  // not an error.
  bare.load(parse(L"<KOLL_EINTRAG/>"));
  EXPECT_TRUE(bare.groupNameA.empty());
  EXPECT_TRUE(bare.lowSoundA.empty());
}

}  // namespace
