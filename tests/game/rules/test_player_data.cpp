// Player data: driver names, profiles and track statistics, and the files
// they live in: what a save wrote comes back (also in a new process), typed
// names survive whatever they hold, a damaged file is kept aside, a save cut
// off before its rename leaves the old file, a failed write is reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/GOBWriter.h"
#include "engine/core/MyLogger.h"
#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "game/rules/NamenManager.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/SpeedwayStatistik.h"
#include "game/rules/StatistikManager.h"
#include "platform/win32/crt.h"
#include "tests/game/rules/RulesTestSupport.h"
#include "tests/support/ChildEnd.h"

// Tests the driver names, the profiles and the track statistics together with the files that hold
// the last two. Most tests write through one manager and read through a second one, so that what
// is compared comes from the disk and not from memory. Two tests need another process: runChild()
// starts this program again for a single PlayerDataChild test, passes the file in an environment
// variable, and the parent judges the wait status. Profiles and statistics are reference counted,
// and the tests also pin down who holds a reference after an add, a refusal or a removal.
extern char** environ;

namespace {

using rulestest::narrow;
using rulestest::parse;
using rulestest::writeText;
using testsupport::TempDir;

// What a player may type, and more: quotes, angle brackets, umlauts, a
// percent sign, the start of a comment, a bar before a quote.
const std::wstring kTypedName = L"J\u00f6rg \"Blitz\" <\u00dc> & 100% \u00df";
// %3E is the percent form of an angle bracket: a reader that decodes once too often, or a writer
// that does not escape the percent sign, changes this name.
const std::wstring kNastyName = L"<!-- |\" %3E -->";

// Runs this test program again with only the named test and the variable
// set; the child's output goes nowhere. Returns the wait status.
int runChild(const std::string& test, const std::string& variable, const std::string& value) {
  const std::string filter = "--gtest_filter=" + test;
  // posix_spawn wants pointers to non-const characters but does not write to them. The first entry
  // is a mere label, as the program itself is found through /proc/self/exe.
  char* argv[] = {const_cast<char*>("test_game_rules"), const_cast<char*>(filter.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child receives a copy of the environment at the spawn, so the variable is needed just
  // around that call. Removing it afterwards keeps the child tests skipped in this process.
  setenv(variable.c_str(), value.c_str(), 1);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  unsetenv(variable.c_str());
  posix_spawn_file_actions_destroy(&actions);
  // On Linux -1 reads neither as a normal exit nor as a death by signal, so the asserts of both
  // callers fail when no child could be started.
  if (spawned != 0) return -1;
  int status = 0;
  testsupport::awaitChildEnd(pid, status, "the child run of " + test);
  return status;
}

std::wstring wide(const std::string& text) { return win32::utf8ToWide(text); }

// Collects what the main log writes to its console (stderr) meanwhile.
class LogCapture {
 public:
  // Starts the capture at once. gtest allows one capture of stderr at a time, so a second
  // LogCapture may not begin before text() has ended this one.
  LogCapture() {
    Trov::MyLogger::getInstance().createConsole();
    testing::internal::CaptureStderr();
  }
  // Ends the capture and may be called once per object. The flush comes first, so that lines the
  // log still buffers land in the captured text.
  std::string text() {
    Trov::MyLogger::getInstance().flush();
    return testing::internal::GetCapturedStderr();
  }
};

class PlayerData : public rulestest::RulesTest {};

// ------------------------------------------------------------------- names

TEST_F(PlayerData, DriverNamesAreDrawnFromTheListsByTheSharedGenerator) {
  NamenManager& names = *NamenManager::getInstance();
  // Empty lists: every driver is "Noname".
  EXPECT_EQ(names.getRandomVorname(), L"Noname");
  EXPECT_EQ(names.getRandomNachname(), L"Noname");

  names.load(parse(L"<N><VORNAMEN>\"|Anna|\" \"|Bert|\"</VORNAMEN><NACHNAMEN>\"|Maier|\"</NACHNAMEN></N>"));
  // A second load appends to the lists, and a missing NACHNAMEN element leaves the surnames as
  // they were.
  names.load(parse(L"<N><VORNAMEN>\"|Carla|\"</VORNAMEN></N>"));
  EXPECT_EQ(names.getVornamen(), (std::vector<std::wstring>{L"Anna", L"Bert", L"Carla"}));
  // Draws the first number of seed 7, then seeds again: the name must be at that number modulo 3.
  // This also fixes that the shared generator is used and that its first number makes the choice.
  win32::srand(7);
  const int first = win32::rand();
  win32::srand(7);
  EXPECT_EQ(names.getRandomVorname(), names.getVornamen()[static_cast<std::size_t>(first) % 3]);
  EXPECT_EQ(names.getRandomNachname(), L"Maier");
}

// ---------------------------------------------------------------- profiles

TEST_F(PlayerData, AProfileComesBackWholeInANewProcess) {
  TempDir dir;
  const std::wstring file = dir.winPath() + L"profile.prf";
  {
    ProfilManager manager;
    // Loading returns false for a missing file but still sets where later saves go; the additions
    // below are written there.
    EXPECT_FALSE(manager.load(file));  // nothing there yet
    // The manager takes over the new profile once the addition is accepted, so the test does not
    // release it.
    auto* typed = new Profil(kTypedName);
    ASSERT_EQ(manager.addProfil(typed), ProfilManager::Result::Done);
    const Trov::NamedObject car(L"Flitzer");
    const Trov::NamedObject track(L"Teststrecke");
    typed->setMoney(250);
    typed->unlock(&car);
    typed->unlock(&track);
    // This value and 0.1 have no exact binary form, so they come back equal only if the file holds
    // enough digits.
    typed->setTime(1234.5678901234);
    typed->setDistance(0.1);
    EXPECT_TRUE(manager.hasUnsavedChanges());
    ASSERT_TRUE(manager.save());
    EXPECT_FALSE(manager.hasUnsavedChanges());
    // An addition writes the file at once, which is why no unsaved change is left although save()
    // is not called again.
    ASSERT_EQ(manager.addProfil(new Profil(kNastyName)), ProfilManager::Result::Done);
    EXPECT_FALSE(manager.hasUnsavedChanges());
  }
  // The stored form keeps the attributes the file always had.
  const Trov::XMLNode written = [&] {
    Trov::XMLNode node;
    EXPECT_TRUE(node.load(file, 0));
    return node;
  }();
  const Trov::XMLNode* first = written.getChild(L"PROFIL");
  ASSERT_NE(first, nullptr);
  std::vector<std::wstring> keys;
  for (const Trov::XMLAttribute* attribute : first->getAttributes()) keys.push_back(attribute->getName());
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"NAME", L"MONEY", L"TIME", L"DISTANCE"}));
  EXPECT_EQ(first->getAttribute(L"MONEY")->getValue(), L"250");

  const int status = runChild("PlayerDataChild.ReadsTheSavedProfiles", "TOLVO_RULES_PROFILE", dir.path("profile.prf"));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the new process read something else";
}

// The second half of the test above, in its own process.
TEST(PlayerDataChild, ReadsTheSavedProfiles) {
  const char* file = std::getenv("TOLVO_RULES_PROFILE");
  if (file == nullptr) GTEST_SKIP() << "runs only as the child of AProfileComesBackWholeInANewProcess";
  ProfilManager manager;
  ASSERT_TRUE(manager.load(wide(file)));
  ASSERT_EQ(manager.getProfilCount(), 2);
  Profil* typed = manager.getProfil(0);
  EXPECT_EQ(narrow(typed->getName()), narrow(kTypedName));
  // The active profile is stored in the file too: the first one added became active and must be so
  // again here.
  EXPECT_EQ(manager.getActiveProfil(), typed);
  EXPECT_EQ(typed->getMoney(), 250);
  EXPECT_EQ(typed->getUnlocked(), (std::vector<std::wstring>{L"Flitzer", L"Teststrecke"}));
  EXPECT_EQ(typed->getTime(), 1234.5678901234);
  EXPECT_EQ(typed->getDistance(), 0.1);
  EXPECT_EQ(narrow(manager.getProfil(1)->getName()), narrow(kNastyName));
  EXPECT_FALSE(manager.hasUnsavedChanges());
}

TEST_F(PlayerData, ProfileListAndActiveProfileFollowTheChangesAndAreWrittenAtOnce) {
  TempDir dir;
  const std::wstring file = dir.winPath() + L"profile.prf";
  ProfilManager manager;
  manager.load(file);
  // Records the signals. It is declared after the manager and so destroyed first; has_slots
  // disconnects itself then, and the manager is left with no dangling slot.
  struct Listener : sigslot::has_slots<> {
    int lists = 0;
    std::vector<std::pair<Profil*, Profil*>> actives;
    void onList() { ++lists; }
    // Receives the previous and the new active profile; null stands for none.
    void onActive(Profil* a, Profil* b) { actives.emplace_back(a, b); }
  } listener;
  manager.listChangedSignal.connect(&listener, &Listener::onList);
  manager.activeChangedSignal.connect(&listener, &Listener::onActive);

  auto* anna = new Profil(L"Anna");
  auto* bert = new Profil(L"Bert");
  ASSERT_EQ(manager.addProfil(anna), ProfilManager::Result::Done);
  EXPECT_EQ(listener.lists, 1);
  EXPECT_EQ(listener.actives, (std::vector<std::pair<Profil*, Profil*>>{{nullptr, anna}}));
  EXPECT_TRUE(dir.exists("profile.prf")) << "adding writes the file";
  ASSERT_EQ(manager.addProfil(bert), ProfilManager::Result::Done);
  EXPECT_EQ(manager.getActiveProfil(), anna) << "only the first profile becomes active by itself";

  // Refused additions leave everything as it was and say why.
  struct Refusal {
    std::wstring name;
    const char* why;
  };
  for (const Refusal& r : {Refusal{L"", "empty"}, Refusal{L" \t ", "blank"}, Refusal{L"Anna", "taken"}}) {
    auto* candidate = new Profil(r.name);
    // Starts empty for each candidate, so text found in it afterwards comes from this refusal.
    std::wstring reason;
    EXPECT_EQ(manager.addProfil(candidate, &reason), ProfilManager::Result::Refused) << r.why;
    EXPECT_FALSE(reason.empty()) << r.why;
    EXPECT_FALSE(manager.checkNewName(r.name).empty()) << r.why;
    candidate->release();  // a refused profile stays the caller's
  }
  EXPECT_EQ(manager.addProfil(anna), ProfilManager::Result::Refused) << "listed already";
  EXPECT_EQ(manager.getProfilCount(), 2);
  EXPECT_TRUE(manager.checkNewName(L"anna").empty()) << "names differ by letter case";

  // Activating and removing are written too; removing the active profile
  // leaves none active although another remains.
  ASSERT_EQ(manager.setActiveProfil(bert), ProfilManager::Result::Done);
  // A second manager on the same file shows what is on the disk, with no save() call in between.
  ProfilManager reread;
  reread.load(file);
  ASSERT_NE(reread.getActiveProfil(), nullptr);
  EXPECT_EQ(reread.getActiveProfil()->getName(), L"Bert");
  listener.actives.clear();
  ASSERT_EQ(manager.removeProfil(bert), ProfilManager::Result::Done);
  EXPECT_EQ(manager.getActiveProfil(), nullptr);
  EXPECT_EQ(listener.actives, (std::vector<std::pair<Profil*, Profil*>>{{bert, nullptr}}));
  EXPECT_EQ(manager.removeProfil(bert), ProfilManager::Result::Refused);
  // Loading again replaces the list: one profile remains, not the earlier two plus one.
  reread.load(file);
  EXPECT_EQ(reread.getProfilCount(), 1);
  EXPECT_EQ(reread.getActiveProfil(), nullptr);

  Profil outsider(L"Nobody");
  EXPECT_EQ(manager.setActiveProfil(&outsider), ProfilManager::Result::Refused);
}

TEST_F(PlayerData, MoneyChangesAreLoggedAndMarkTheFileUntilSaved) {
  ProfilManager manager;
  auto* anna = new Profil(L"Anna");
  manager.addProfil(anna);
  // load() was not called, so there is no file name to write to.
  ASSERT_FALSE(manager.save()) << "a manager without a file writes nothing";
  LogCapture log;
  anna->setMoney(250);
  // A new profile starts with no money, hence the 0 in front of the arrow.
  EXPECT_NE(log.text().find("Anna setMoney: 0 -> 250"), std::string::npos);
  EXPECT_TRUE(manager.hasUnsavedChanges());

  const Trov::NamedObject lower(L"flitzer");
  const Trov::NamedObject car(L"Flitzer");
  anna->unlock(&car);
  // Unlocking the same name again or passing null adds nothing, so the list stays at one entry.
  // Names are compared with their letter case, as the check with "flitzer" below shows.
  anna->unlock(&car);
  anna->unlock(nullptr);
  EXPECT_EQ(anna->getUnlocked().size(), 1u);
  EXPECT_TRUE(anna->isUnlocked(&car));
  EXPECT_FALSE(anna->isUnlocked(&lower));
  EXPECT_FALSE(anna->isUnlocked(nullptr));
}

TEST_F(PlayerData, AFailedWriteIsReportedAndTriedAgainLater) {
  TempDir dir;
  // The folder does not exist yet: nothing can be written.
  const std::wstring file = dir.winPath() + L"spieler\\profile.prf";
  {
    ProfilManager manager;
    manager.load(file);
    std::wstring reason;
    // NotSaved differs from Refused: the profile is in the list and belongs to the manager, just
    // the writing failed. The caller must not release it or add it again.
    EXPECT_EQ(manager.addProfil(new Profil(L"Anna"), &reason), ProfilManager::Result::NotSaved);
    EXPECT_NE(reason.find(L"could not be saved"), std::wstring::npos);
    EXPECT_EQ(manager.getProfilCount(), 1) << "the change itself stays";
    EXPECT_TRUE(manager.hasUnsavedChanges());
    EXPECT_FALSE(manager.save());
    // From here on the file can be written; the manager still has its unsaved changes and gets its
    // next chance when it is destroyed.
    dir.dir("spieler");
    manager.getProfil(0)->setMoney(5);
  }  // the manager goes with unsaved changes: it writes them
  ProfilManager reread;
  ASSERT_TRUE(reread.load(file));
  ASSERT_EQ(reread.getProfilCount(), 1);
  EXPECT_EQ(reread.getProfil(0)->getMoney(), 5);
}

TEST_F(PlayerData, OddValuesInAnEditedProfileFileAreTakenSafely) {
  TempDir dir;
  // One odd value per rule: text, nan, inf and negative numbers become 0, a number too large for
  // an int becomes 2147483647, a repeated name gets a number, a blank name becomes "Profil", and a
  // missing one still ends up with some name. An active profile that is not in the list means none
  // is active.
  const std::wstring file = writeText(dir, "profile.prf",
                                      L"<PROFILE ACTIVE_PROFIL=\"Gibt es nicht\">"
                                      L"<PROFIL NAME=\"Anna\" MONEY=\"viel\" TIME=\"nan\" DISTANCE=\"-5\"/>"
                                      L"<PROFIL NAME=\"Anna\" MONEY=\"99999999999\" TIME=\"12.5\" DISTANCE=\"inf\"/>"
                                      L"<PROFIL NAME=\"  \"/><PROFIL/></PROFILE>");
  ProfilManager manager;
  ASSERT_TRUE(manager.load(file));
  ASSERT_EQ(manager.getProfilCount(), 4);
  EXPECT_EQ(manager.getActiveProfil(), nullptr);
  const Profil& first = *manager.getProfil(0);
  EXPECT_EQ(first.getMoney(), 0);
  EXPECT_EQ(first.getTime(), 0.0);
  EXPECT_EQ(first.getDistance(), 0.0);
  const Profil& second = *manager.getProfil(1);
  EXPECT_EQ(second.getName(), L"Anna (2)") << "names stay unique";
  EXPECT_EQ(second.getMoney(), 2147483647);
  EXPECT_EQ(second.getTime(), 12.5);
  EXPECT_EQ(second.getDistance(), 0.0);
  EXPECT_EQ(manager.getProfil(2)->getName(), L"Profil");
  EXPECT_FALSE(manager.getProfil(3)->getName().empty());
  EXPECT_TRUE(manager.hasUnsavedChanges()) << "the renamed profiles are to be written";
}

TEST_F(PlayerData, PlayerFilesAreNeverTakenFromAnArchive) {
  TempDir dir;
  testsupport::CwdGuard cwd;
  // The player files are opened below by bare names, so the working directory decides which folder
  // they reach.
  std::filesystem::current_path(dir.path());
  // An archive shipping copies of both player files, searched before the
  // disk.
  std::vector<Trov::GOBWriterEntry> entries;
  for (const auto& [name, text] :
       {std::pair<std::wstring, std::string>{L"profile.prf",
                                             "<PROFILE><PROFIL NAME=\"Archiv\" MONEY=\"9999\"/></PROFILE>"},
        {L"statistiken.stats", "<STATISTIKEN><SPEEDWAY_STATISTIK NAME=\"Archiv\"/></STATISTIKEN>"}})
    entries.push_back({name, std::vector<std::uint8_t>(text.begin(), text.end())});
  std::wstring error;
  ASSERT_TRUE(Trov::writeGOBArchive(dir.winPath() + L"spiel.gob", entries, error));
  Trov::GOBManager& archives = Trov::GOBManager::getInstance();
  archives.addGOBFile(new Trov::GOBFile(L"SPIEL", dir.winPath() + L"spiel.gob", 0));
  // Passing 1 puts the archives before the disk, the order in which a copy inside an archive would
  // win.
  archives.createDefaultOrder(1);
  Trov::XMLNode shipped;
  // Proves that the archive really answers for this name. Without it the failed loads below could
  // merely mean that the archive was not found.
  ASSERT_TRUE(shipped.load(L"profile.prf")) << "data files are found in the archive";

  {
    ProfilManager profiles;
    EXPECT_FALSE(profiles.load(ProfilManager::kFileName));
    EXPECT_EQ(profiles.getProfilCount(), 0);
    StatistikManager statistics;
    EXPECT_FALSE(statistics.loadFile());
    EXPECT_TRUE(statistics.getStatistiken().empty());

    // What the player saves is what the player reads back.
    ASSERT_EQ(profiles.addProfil(new Profil(L"Anna")), ProfilManager::Result::Done);
    // Written to the disk although the search order prefers the archive; the second manager must
    // then find Anna and not the shipped entry.
    ASSERT_TRUE(statistics.saveFile());
    EXPECT_TRUE(dir.exists("profile.prf"));
    EXPECT_TRUE(dir.exists("statistiken.stats"));
    ProfilManager reread;
    ASSERT_TRUE(reread.load(ProfilManager::kFileName));
    ASSERT_EQ(reread.getProfilCount(), 1);
    EXPECT_EQ(reread.getProfil(0)->getName(), L"Anna");
  }
  // The order belongs to the shared archive manager, which the fixture's reset does not touch.
  archives.createDefaultOrder(0);  // the disk first again for the tests that follow
}

// ----------------------------------------------------- damaged and cut files

TEST_F(PlayerData, ADamagedPlayerFileIsKeptAsideAndNeverOverwritten) {
  struct Damage {
    const char* what;
    std::string bytes;
  };
  // The third entry is well-formed XML with the wrong root element, so parsing alone is not enough
  // to accept a file.
  const Damage damages[] = {
      {"cut off", "<PROFILE><PROFIL NAME=\"Anna\" MONEY=\"250\"/>"},
      {"no tree", "this is not a profile file"},
      {"other root", "<STATISTIKEN> </STATISTIKEN>"},
      {"empty", ""},
  };
  for (const Damage& damage : damages) {
    TempDir dir;
    dir.write("profile.prf", damage.bytes);
    {
      ProfilManager manager;
      EXPECT_FALSE(manager.load(dir.winPath() + L"profile.prf")) << damage.what;
      EXPECT_EQ(manager.getProfilCount(), 0) << damage.what;
      // The damaged file is moved, not copied: its old name is free, and the next save creates a
      // new file there.
      EXPECT_FALSE(dir.exists("profile.prf")) << damage.what;
      EXPECT_TRUE(dir.exists("profile.prf.broken")) << damage.what;
      EXPECT_EQ(dir.read("profile.prf.broken"), damage.bytes) << damage.what;
      ASSERT_EQ(manager.addProfil(new Profil(L"Neu")), ProfilManager::Result::Done) << damage.what;
    }
    // Checked again after the manager is gone, because its destructor may write as well.
    EXPECT_EQ(dir.read("profile.prf.broken"), damage.bytes) << damage.what;
    EXPECT_TRUE(dir.exists("profile.prf")) << damage.what;
  }

  // A second damaged file does not replace the first one kept aside; the
  // statistics are kept the same way.
  TempDir dir;
  dir.write("statistiken.stats", "<STATISTIKEN>");
  // The name for the file set aside is already taken, so the new one must get a number, .broken1.
  dir.write("statistiken.stats.broken", "older");
  StatistikManager statistics;
  EXPECT_FALSE(statistics.loadFile(dir.winPath() + L"statistiken.stats"));
  EXPECT_EQ(dir.read("statistiken.stats.broken"), "older");
  EXPECT_EQ(dir.read("statistiken.stats.broken1"), "<STATISTIKEN>");
  EXPECT_TRUE(statistics.saveFile());
}

TEST_F(PlayerData, ASaveCutOffBeforeItsRenameLeavesTheOldFile) {
  TempDir dir;
  const std::wstring file = dir.winPath() + L"profile.prf";
  {
    ProfilManager manager;
    manager.load(file);
    manager.addProfil(new Profil(kTypedName));
    manager.getProfil(0)->setMoney(100);
    ASSERT_TRUE(manager.save());
  }
  // The bytes before the child runs; the file must match them exactly afterwards, which also rules
  // out a partly written one.
  const std::string before = dir.read("profile.prf");

  // The child grows the profile past a file-size limit and saves: the system
  // ends it while it writes the new file, before the rename.
  const int status = runChild("PlayerDataChild.DiesWhileSaving", "TOLVO_RULES_CUT_SAVE", dir.path("profile.prf"));
  // A normal exit would mean that the save was not cut off, and the comparisons below would prove
  // nothing.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was meant to die while saving: " << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

  EXPECT_EQ(dir.read("profile.prf"), before);
  bool leftOver = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    leftOver = leftOver || entry.path().filename().string().rfind(".tolvo-save-", 0) == 0;
  EXPECT_TRUE(leftOver) << "the cut save had begun writing";
  ProfilManager reread;
  ASSERT_TRUE(reread.load(file));
  ASSERT_EQ(reread.getProfilCount(), 1);
  EXPECT_EQ(reread.getProfil(0)->getMoney(), 100);
  EXPECT_TRUE(reread.getProfil(0)->getUnlocked().empty());
}

// The child of the test above.
TEST(PlayerDataChild, DiesWhileSaving) {
  const char* file = std::getenv("TOLVO_RULES_CUT_SAVE");
  if (file == nullptr) GTEST_SKIP() << "runs only as the child of ASaveCutOffBeforeItsRenameLeavesTheOldFile";
  // Only the profile's folder is written to from here on.
  std::filesystem::current_path(std::filesystem::path(file).parent_path());
  ProfilManager manager;
  ASSERT_TRUE(manager.load(wide(file)));
  Profil* profile = manager.getProfil(0);
  ASSERT_NE(profile, nullptr);
  // The fixed part of the name has 26 characters, so 3000 names make at least 78000 bytes, more
  // than the 65536 allowed below even without digits and markup.
  for (int i = 0; i < 3000; ++i) {
    const Trov::NamedObject part(L"Ein_recht_langer_Teilname_" + std::to_wstring(i));
    profile->unlock(&part);
  }
  const rlim_t limit = 64 * 1024;
  // Writing past the limit raises SIGXFSZ, whose default action ends the process. The limit is set
  // after loading and unlocking, so that the save is what runs into it.
  const rlimit size{limit, limit};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &size), 0);
  manager.save();
  // Ends without destructors, so the manager cannot write a second time; the parent would see exit
  // status 3 instead of a signal and fail.
  std::_Exit(3);  // not reached: the save is cut off
}

// -------------------------------------------------------------- statistics

class Statistics : public PlayerData {
 protected:
  Trov::XMLNode records(const std::wstring& body) { return parse(L"<STATISTIKEN>" + body + L"</STATISTIKEN>"); }
  // Lists the times in the order the track holds them, without sorting, so that the tests can
  // check that order.
  static std::vector<double> times(const SpeedwayStatistik& statistik) {
    std::vector<double> list;
    for (const StatistikEintrag* record : statistik.getRecords()) list.push_back(record->getTime());
    return list;
  }
};

TEST_F(Statistics, RecordsAreHeldFastestFirstAndTracksOfOneNameMerge) {
  StatistikManager& manager = *StatistikManager::getInstance();
  manager.load(
      records(L"<SPEEDWAY_STATISTIK NAME=\"Ring\" ANZ_GEFAHREN=\"3\" TIME_GEFAHREN=\"100\">"
              L"<STATISTIK DATE=\"1 2 2009 3 4\" TIME=\"62.5\" NAME=\"A\"/><STATISTIK DATE=\"13 12 2010\" TIME=\"58\" "
              L"NAME=\"B\"/>"
              L"<STATISTIK TIME=\"70.25\" NAME=\"C\"/></SPEEDWAY_STATISTIK>"
              L"<SPEEDWAY_STATISTIK NAME=\"Wald\"/>"
              L"<SPEEDWAY_STATISTIK NAME=\"Ring\" ANZ_GEFAHREN=\"5\" TIME_GEFAHREN=\"250.5\">"
              L"<STATISTIK TIME=\"60\" NAME=\"D\"/><STATISTIK TIME=\"58\" NAME=\"E\"/></SPEEDWAY_STATISTIK>"));
  ASSERT_EQ(manager.getStatistiken().size(), 2u);
  // The two Ring blocks became one track. Runs and driven time are not added up: 3 and 5 give 5,
  // not 8, while the records of both blocks are joined.
  SpeedwayStatistik* ring = manager.find(L"Ring");
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->getRuns(), 5);
  EXPECT_EQ(ring->getTimeDriven(), 250.5);
  EXPECT_EQ(times(*ring), (std::vector<double>{58, 58, 60, 62.5, 70.25}));
  const std::vector<const StatistikEintrag*> held = ring->getRecords();
  EXPECT_EQ(held[0]->getDriverName(), L"B") << "equal times keep their order";
  EXPECT_EQ(held[1]->getDriverName(), L"E");
  // The stored date reads day, month, year, hour, minute; this record's text stops after the year,
  // so hour and minute are 0.
  EXPECT_EQ((std::vector<int>{held[0]->getDay(), held[0]->getMonth(), held[0]->getYear(), held[0]->getHour(),
                              held[0]->getMinute()}),
            (std::vector<int>{13, 12, 2010, 0, 0}));
  EXPECT_EQ(manager.find(L"Nirgends"), nullptr);

  // A record added after loading waits at the end for the next save.
  ring->addRecord(StatistikEintrag(nullptr, 30.0));
  EXPECT_EQ(times(*ring).back(), 30.0);
  Trov::XMLNode saved(L"SPEEDWAY_STATISTIK");
  // save() sorts the held list as well as writing it, so 30.0 moves from the last place to the
  // first. Code that keeps an index into the records must not rely on it across a save.
  ring->save(saved);
  EXPECT_EQ(times(*ring).front(), 30.0);
  ASSERT_EQ(saved.getChildCount(L"STATISTIK"), 6);
  EXPECT_EQ(saved.getChild(L"STATISTIK")->getAttribute(L"TIME")->getValue(), L"30");
  EXPECT_EQ(saved.getAttribute(L"ANZ_GEFAHREN")->getValue(), L"5");
}

TEST_F(Statistics, ARecordShowsItsDriversCurrentNameAndKeepsTheDriverAlive) {
  // Records find their driver by name in the shared manager, so Anna must be added there, and
  // before the track is loaded.
  ProfilManager& profiles = *ProfilManager::getInstance();
  auto* anna = new Profil(L"Anna");
  profiles.addProfil(anna);
  SpeedwayStatistik ring;
  ring.load(
      parse(L"<SPEEDWAY_STATISTIK NAME=\"Ring\"><STATISTIK TIME=\"50\" NAME=\"Anna\"/>"
            L"<STATISTIK TIME=\"51\" NAME=\"Gast\"/></SPEEDWAY_STATISTIK>"));
  ASSERT_EQ(ring.getRecords().size(), 2u);
  EXPECT_EQ(ring.getRecords()[0]->getProfil(), anna);
  // No profile has this name, so the record keeps the name as text and writes that text back.
  EXPECT_EQ(ring.getRecords()[1]->getProfil(), nullptr);
  // The record points to the profile instead of copying its name, so the new name appears when the
  // track is saved.
  anna->setName(L"Anna Neu");
  profiles.removeProfil(anna);  // the record still holds her
  Trov::XMLNode saved(L"SPEEDWAY_STATISTIK");
  ring.save(saved);
  EXPECT_EQ(saved.getChild(L"STATISTIK", 0)->getAttribute(L"NAME")->getValue(), L"Anna Neu");
  EXPECT_EQ(saved.getChild(L"STATISTIK", 1)->getAttribute(L"NAME")->getValue(), L"Gast");
}

TEST_F(Statistics, BadTimesAreRefusedAndTheRecordListStaysBounded) {
  SpeedwayStatistik ring;
  // A time must be a whole, finite, non-negative number: "12x" fails for its tail, while blanks
  // around 41.5 are accepted. Bad totals of the track become 0 and do not stop the loading.
  ring.load(
      parse(L"<SPEEDWAY_STATISTIK NAME=\"Ring\" ANZ_GEFAHREN=\"-3\" TIME_GEFAHREN=\"nan\">"
            L"<STATISTIK TIME=\"schnell\"/><STATISTIK TIME=\"-1\"/><STATISTIK TIME=\"nan\"/>"
            L"<STATISTIK TIME=\"inf\"/><STATISTIK TIME=\"12x\"/><STATISTIK NAME=\"ohne Zeit\"/>"
            L"<STATISTIK TIME=\" 41.5 \"/></SPEEDWAY_STATISTIK>"));
  EXPECT_EQ(times(ring), (std::vector<double>{41.5}));
  EXPECT_EQ(ring.getRuns(), 0);
  EXPECT_EQ(ring.getTimeDriven(), 0.0);
  EXPECT_FALSE(ring.addRecord(StatistikEintrag(nullptr, -2.0)));
  EXPECT_FALSE(ring.addRecord(StatistikEintrag(nullptr, std::nan(""))));

  // More records than a track keeps: the fastest stay, in memory and file.
  std::wstring many = L"<SPEEDWAY_STATISTIK NAME=\"Ring\">";
  // Times run from 100 down to 31, slowest first. A list that kept the first ones read would hold
  // the wrong end; instead 31 leads and the times above 79 are dropped.
  for (int i = 0; i < 70; ++i) many += L"<STATISTIK TIME=\"" + std::to_wstring(100 - i) + L"\"/>";
  ring.load(parse(many + L"</SPEEDWAY_STATISTIK>"));
  ASSERT_EQ(ring.getRecords().size(), SpeedwayStatistik::kMaxRecords);
  EXPECT_EQ(times(ring).front(), 31.0);
  EXPECT_EQ(times(ring).back(), 79.0);
  // Slower than what a full list holds: the size must stay and 79 must remain the last time, so
  // these records are not kept.
  for (int i = 0; i < 10; ++i) ring.addRecord(StatistikEintrag(nullptr, 200.0));
  EXPECT_EQ(ring.getRecords().size(), SpeedwayStatistik::kMaxRecords);
  EXPECT_EQ(times(ring).back(), 79.0);
}

TEST_F(Statistics, TheFileKeepsTypedDriverNamesAndExactTimes) {
  TempDir dir;
  const std::wstring file = dir.winPath() + L"statistiken.stats";
  {
    StatistikManager manager;
    manager.loadFile(file);
    auto* ring = new SpeedwayStatistik();
    // Loading an element without records is how the track gets its name here.
    ring->load(parse(L"<SPEEDWAY_STATISTIK NAME=\"Ring\"/>"));
    auto* typed = new Profil(kTypedName);
    ring->addRecord(StatistikEintrag(typed, 61.123456789));
    // The record holds its own reference to the profile, so the test can give up the one from new.
    // The same goes for the track, released after the manager has taken it.
    typed->release();
    ring->addRuns(2);
    ring->addTimeDriven(123.456789);
    manager.add(ring);
    ring->release();
    ASSERT_TRUE(manager.saveFile());
  }
  StatistikManager reread;
  ASSERT_TRUE(reread.loadFile(file));
  SpeedwayStatistik* ring = reread.find(L"Ring");
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(ring->getRecords().size(), 1u);
  // This profile was never added to a manager, so the name can come just from the text stored with
  // the record.
  EXPECT_EQ(narrow(ring->getRecords()[0]->getDriverName()), narrow(kTypedName));
  EXPECT_EQ(ring->getRecords()[0]->getTime(), 61.123456789);
  EXPECT_GT(ring->getRecords()[0]->getYear(), 2000) << "stamped with the date";
  EXPECT_EQ(ring->getRuns(), 2);
  EXPECT_EQ(ring->getTimeDriven(), 123.456789);
}

}  // namespace
