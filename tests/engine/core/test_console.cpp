/*
 * Checks how a typed console line is split into a name and arguments, how receivers run or
 * complete it, and how the hub passes it on to them. Text becomes a TypedConsoleCommand, which
 * goes to execute or complete, either on one receiver directly or through the hub. A receiver that
 * knows the name answers with its help text when arguments are missing and otherwise calls its
 * handler; the outcome comes back in the reply and the handled flag. Handlers write into a Journal
 * shared by the receivers of a test, so its events show which ran and in what order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"

namespace {

using namespace Trov;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// ------------------------------------------------------------------ parsing

struct ParseCase {
  std::wstring line;
  std::wstring command;
  std::wstring commandLower;
  std::vector<std::wstring> arguments;
  std::vector<std::wstring> argumentsLower;
};

// Test names show the line with every character outside printable ASCII escaped.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << '"';
  // Characters 32 to 126 are written as they are. Others become an escape with at least four hex
  // digits, so a tab ends in 0009. std::dec puts the stream back afterwards, because std::hex
  // stays in force until it is changed.
  for (wchar_t ch : c.line) {
    if (ch >= 32 && ch < 127) *os << static_cast<char>(ch);
    else *os << "\\u" << std::hex << std::setw(4) << std::setfill('0') << static_cast<unsigned>(ch) << std::dec;
  }
  *os << '"';
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Runs of blanks count as one separator, and blanks at either end produce no empty arguments: "
// E_exit   1  " gives the name E_exit and the single argument 1. The typed spelling and the
// lower-case form are kept side by side.
TEST_P(ParseTest, SplitsAtBlanksOnly) {
  const ParseCase& c = GetParam();
  TypedConsoleCommand typed(c.line);
  EXPECT_EQ(typed.getLine(), c.line);
  EXPECT_EQ(typed.getCommandName(), c.command);
  EXPECT_EQ(typed.getCommandNameLower(), c.commandLower);
  EXPECT_EQ(typed.getArguments(), c.arguments);
  EXPECT_EQ(typed.getArgumentsLower(), c.argumentsLower);
  EXPECT_EQ(typed.getArgumentCount(), static_cast<int>(c.arguments.size()));
}

// The last two lines have no token, so their names are the empty text and three blanks. The
// completion tests depend on that difference: an empty line offers all names of the receiver, a
// blank one offers none.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTest,
    ::testing::Values(
        ParseCase{L"  E_exit   1  ", L"E_exit", L"e_exit", {L"1"}, {L"1"}},
        ParseCase{L"E_Exit", L"E_Exit", L"e_exit", {}, {}},
        // A tab is an ordinary character.
        ParseCase{L"a\tB C", L"a\tB", L"a\tb", {L"C"}, {L"c"}},
        // No quoting.
        ParseCase{L"Cmd \"Two Words\"", L"Cmd", L"cmd", {L"\"Two", L"Words\""}, {L"\"two", L"words\""}},
        // Only A..Z are folded.
        ParseCase{L"\u00C4ND\u00C9 X\u00D6Y", L"\u00C4ND\u00C9", L"\u00C4nd\u00C9", {L"X\u00D6Y"}, {L"x\u00D6y"}},
        // Lines without a token keep the whole line as their name.
        ParseCase{L"", L"", L"", {}, {}}, ParseCase{L"   ", L"   ", L"   ", {}, {}}));

// Parsing replaces the line, name and arguments, while reply, suggestion and cursor belong to the
// console and must survive it. A new object starts with empty texts and cursor -1.
TEST(TypedConsoleCommandTest, ConstructionAndReparse) {
  TypedConsoleCommand typed(L"FX_Reload Water");
  EXPECT_EQ(typed.getLineLower(), L"fx_reload water");
  EXPECT_EQ(typed.getReply(), L"");
  EXPECT_EQ(typed.getSuggestion(), L"");
  EXPECT_EQ(typed.getCursor(), -1);
  EXPECT_TRUE(typed.isCommand(L"fx_RELOAD"));
  // isCommand compares with the name alone, so the whole line with its argument does not match.
  EXPECT_FALSE(typed.isCommand(L"fx_reload water"));

  typed.setReply(L"answer");
  typed.setSuggestion(L"list");
  typed.setCursor(3);
  // Re-parsing from the object's own text must work and keep the console's fields.
  typed.parse(typed.getLine() + L" Extra");
  EXPECT_EQ(typed.getLine(), L"FX_Reload Water Extra");
  EXPECT_THAT(typed.getArguments(), ElementsAre(L"Water", L"Extra"));
  EXPECT_EQ(typed.getReply(), L"answer");
  EXPECT_EQ(typed.getSuggestion(), L"list");
  EXPECT_EQ(typed.getCursor(), 3);

  // An empty line must also clear what the previous parse left, here the name FX_Reload and the
  // arguments Water and Extra.
  typed.parse(L"");
  EXPECT_EQ(typed.getCommandName(), L"");
  EXPECT_THAT(typed.getArguments(), IsEmpty());

  const TypedConsoleCommand copy(typed);
  EXPECT_EQ(copy.getReply(), L"answer");
  EXPECT_EQ(copy.getCursor(), 3);
}

TEST(TypedConsoleCommandTest, ArgumentReaders) {
  // The arguments have the indices 0 (42) to 13 (12abc), so -1 and 14 lie just outside. The
  // readers answer those with zero, false or empty text instead of failing.
  const TypedConsoleCommand typed(
      L"CMD 42 -7 FF 0x1F 2.5E3 true 2 99999999999 abc 1e39 -1e39 3.4028235e38 MiXeD 12abc");
  struct IntCase {
    int index;
    std::int32_t value;
  };
  // Reading stops at the first character that is no digit, so 12abc gives 12 and abc gives 0.
  // 99999999999 does not fit into 32 bits and is held at the largest value instead of wrapping
  // round.
  for (const IntCase& c : {IntCase{0, 42}, IntCase{1, -7}, IntCase{5, 0}, IntCase{6, 2},
                           IntCase{7, std::numeric_limits<std::int32_t>::max()}, IntCase{8, 0}, IntCase{13, 12},
                           IntCase{-1, 0}, IntCase{14, 0}}) {
    EXPECT_EQ(typed.getInt(c.index), c.value) << "index " << c.index;
  }
  EXPECT_FALSE(typed.getBool(5));  // the word true is not a number
  // Any nonzero number counts as true, not just 1.
  EXPECT_TRUE(typed.getBool(6));
  EXPECT_FALSE(typed.getBool(-1));
  EXPECT_FALSE(typed.getBool(99));

  // The 0x prefix is optional. A minus sign wraps round in 32 bits, so -7 reads as FFFFFFF9.
  EXPECT_EQ(typed.getHex(2), 0xFFu);
  EXPECT_EQ(typed.getHex(3), 0x1Fu);
  EXPECT_EQ(typed.getHex(1), static_cast<std::uint32_t>(-7));
  EXPECT_EQ(typed.getHex(14), 0u);

  EXPECT_DOUBLE_EQ(typed.getDouble(4), 2500.0);
  EXPECT_DOUBLE_EQ(typed.getDouble(8), 0.0);
  EXPECT_DOUBLE_EQ(typed.getDouble(-1), 0.0);
  EXPECT_FLOAT_EQ(typed.getFloat(4), 2500.0f);
  // 1e39 fits a double but not a float, so narrowing must give an infinity of the right sign.
  EXPECT_EQ(typed.getFloat(9), std::numeric_limits<float>::infinity());
  EXPECT_EQ(typed.getFloat(10), -std::numeric_limits<float>::infinity());
  // 3.4028235e38 read as a double is slightly above FLT_MAX but rounds to it as a float. A plain
  // "greater than FLT_MAX" test before narrowing would wrongly turn it into infinity.
  EXPECT_EQ(typed.getFloat(11), FLT_MAX);

  EXPECT_EQ(typed.getArgument(12), L"MiXeD");
  EXPECT_EQ(typed.getArgumentLower(12), L"mixed");
  EXPECT_EQ(typed.getArgument(-1), L"");
  EXPECT_EQ(typed.getArgumentLower(14), L"");
}

// U+00C4 and U+00E4 are the capital and small form of one letter, yet they must stay different
// here. The name must also match over its full length: time_paus is no match for TIME_Pause.
TEST(ConsoleCommandTest, NamesMatchIgnoringOnlyAsciiCase) {
  const ConsoleCommand command(L"TIME_Pause\u00C4", 2, L"help");
  EXPECT_EQ(command.getLowerName(), L"time_pause\u00C4");
  EXPECT_TRUE(command.isCommand(L"time_PAUSE\u00C4"));
  EXPECT_FALSE(command.isCommand(L"time_pause\u00E4"));
  EXPECT_FALSE(command.isCommand(L"time_paus"));
  EXPECT_EQ(command.getArgumentCount(), 2);
  EXPECT_EQ(command.getHelpText(), L"help");
}

// -------------------------------------------------------------- receivers

// Records what happened, in order, across receivers and listeners.
struct Journal {
  std::vector<std::wstring> events;
};

// A line executed directly by one receiver, its reply preset to "preset".
struct ExecuteCase {
  std::wstring line;
  bool handled;
  std::wstring reply;
  std::vector<std::wstring> events;
};

// Runs each line on the receiver itself, past the hub, so no other receiver can add events or
// change the reply. A reply that is still "preset" afterwards shows that nobody answered.
void expectExecutes(ConsoleCommandReceiver& receiver, Journal& journal, const std::vector<ExecuteCase>& cases) {
  for (const ExecuteCase& c : cases) {
    // The journal is shared by all cases, so events of the previous line would otherwise be
    // compared with this one.
    journal.events.clear();
    TypedConsoleCommand typed(c.line);
    typed.setReply(L"preset");
    bool handled = false;
    receiver.execute(typed, handled);
    EXPECT_EQ(handled, c.handled) << c.line;
    EXPECT_EQ(typed.getReply(), c.reply) << c.line;
    EXPECT_EQ(journal.events, c.events) << c.line;
  }
}

class TestReceiver : public ConsoleCommandReceiver {
 public:
  // The journal is held by reference and must outlive the receiver.
  TestReceiver(Journal& journal, std::wstring tag) : m_journal(journal), m_tag(std::move(tag)) {}

  void onCommand(ConsoleCommand& command, TypedConsoleCommand& typed) override {
    // Without arguments getArgument(0) is empty, so the event ends in a blank, as in "A onCommand
    // ZTEX_Reload ". The expected texts contain that blank.
    m_journal.events.push_back(m_tag + L" onCommand " + command.getName() + L" " + typed.getArgument(0));
    typed.setReply(L"done by " + m_tag);
  }

  // Suggestions are bare argument values. complete puts the registered command name in front, so
  // "0" reaches the caller as "ZTIME_Pause 0".
  void suggestArguments(const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) override {
    m_journal.events.push_back(m_tag + L" suggest " + typed.getCommandName());
    if (typed.isCommand(L"ZTIME_Pause")) {
      suggestions.push_back(L"0");
      suggestions.push_back(L"1");
    }
  }

 private:
  Journal& m_journal;
  std::wstring m_tag;
};

// Connected after the receivers, so it sees the final handled flag.
class HandledSpy : public sigslot::has_slots<> {
 public:
  // Slots are called in the order they were connected, so a spy has to be created after the
  // receivers it watches. The has_slots base disconnects it on destruction.
  HandledSpy() { ConsoleCommandHub::getInstance().executeSignal.connect(this, &HandledSpy::onExecute); }
  void onExecute(TypedConsoleCommand&, bool& handled) { lastHandled = handled; }
  bool lastHandled = false;
};

class ReceiverTest : public ::testing::Test {
 protected:
  ReceiverTest() {
    receiver.addCommand(new ConsoleCommand(L"ZTIME_Pause", 2, L"ZTIME_Pause 0/1 Pauseslot; pausiert"));
    receiver.addCommand(new ConsoleCommand(L"ZTIME_UserTimeFaktor", 1, L"ZTIME_UserTimeFaktor f; Faktor"));
    receiver.addCommand(new ConsoleCommand(L"ZTEX_Reload", 0, L"ZTEX_Reload; alles neu"));
  }

  // Asks this receiver alone, so completions of other receivers cannot mix in.
  std::vector<std::wstring> completeDirect(const std::wstring& line) {
    std::vector<std::wstring> out;
    receiver.complete(TypedConsoleCommand(line), out);
    return out;
  }

  Journal journal;
  // Declared after the journal it refers to, so it is built later and destroyed earlier.
  TestReceiver receiver{journal, L"A"};
};

TEST_F(ReceiverTest, ExecutesWithEnoughArgumentsAndAnswersHelpOtherwise) {
  const std::vector<ExecuteCase> cases = {
      // Too few arguments: handled, help text, no handler.
      {L"ztime_pause 1", true, L"ZTIME_Pause 0/1 Pauseslot; pausiert", {}},
      {L"ZTIME_PAUSE 3 1", true, L"done by A", {L"A onCommand ZTIME_Pause 3"}},
      // More arguments than needed are fine.
      {L"ztime_pause 4 1 x y", true, L"done by A", {L"A onCommand ZTIME_Pause 4"}},
      {L"ZTEX_Reload", true, L"done by A", {L"A onCommand ZTEX_Reload "}},
      // Unknown, a prefix only, or no token: nothing happens.
      {L"ztime_pau 1 2", false, L"preset", {}},
      {L"   ", false, L"preset", {}},
  };
  expectExecutes(receiver, journal, cases);
}

// A line is not used up by the first receiver that handles it. A and B both run ztex_reload, and
// since each one sets the reply, the later one, B, has the last word.
TEST_F(ReceiverTest, HubReachesEveryReceiverInConstructionOrder) {
  TestReceiver second(journal, L"B");
  // Same lower-cased name twice in one receiver: the first one stays.
  second.addCommand(new ConsoleCommand(L"ZTEX_Reload", 0, L"first"));
  second.addCommand(new ConsoleCommand(L"ztex_RELOAD", 5, L"second"));
  ConsoleCommand* kept = second.getCommand(L"ZTEX_RELOAD");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->getHelpText(), L"first");
  // Registering the same object again must neither delete nor duplicate it.
  second.addCommand(kept);
  // A null command is ignored, so the count below stays at one.
  second.addCommand(nullptr);
  EXPECT_EQ(second.getCommandCount(), 1u);
  EXPECT_EQ(second.getCommand(L"ztex_reload"), kept);

  HandledSpy spy;
  TypedConsoleCommand typed(L"ztex_reload");
  ConsoleCommandHub::getInstance().execute(typed);
  EXPECT_TRUE(spy.lastHandled);
  EXPECT_THAT(journal.events, ElementsAre(L"A onCommand ZTEX_Reload ", L"B onCommand ZTEX_Reload "));
  EXPECT_EQ(typed.getReply(), L"done by B");

  // A name nobody knows leaves the reply alone. The caller can therefore set its "not found" text
  // before executing and need not look at the result.
  TypedConsoleCommand unknown(L"zzz_no_such_command 1");
  unknown.setReply(L"Befehl nicht gefunden!");
  ConsoleCommandHub::getInstance().execute(unknown);
  EXPECT_FALSE(spy.lastHandled);
  EXPECT_EQ(unknown.getReply(), L"Befehl nicht gefunden!");
}

TEST_F(ReceiverTest, DestroyedReceiverLeavesTheHub) {
  auto gone = std::make_unique<TestReceiver>(journal, L"G");
  gone->addCommand(new ConsoleCommand(L"ZGONE_Cmd", 0, L""));
  // From here on the hub must no longer call this object, neither for execute nor for complete; a
  // connection left behind would lead into freed memory.
  gone.reset();
  TypedConsoleCommand typed(L"zgone_cmd");
  ConsoleCommandHub::getInstance().execute(typed);
  std::vector<std::wstring> completions;
  ConsoleCommandHub::getInstance().complete(TypedConsoleCommand(L"zgone_"), completions);
  EXPECT_THAT(completions, IsEmpty());
  EXPECT_THAT(journal.events, IsEmpty());
}

TEST_F(ReceiverTest, CompletesNamesOrArguments) {
  EXPECT_THAT(completeDirect(L"ztime_"), UnorderedElementsAre(L"ZTIME_Pause", L"ZTIME_UserTimeFaktor"));
  EXPECT_THAT(completeDirect(L"Z"), UnorderedElementsAre(L"ZTIME_Pause", L"ZTIME_UserTimeFaktor", L"ZTEX_Reload"));
  // The empty text is a prefix of every name, so an empty line lists them all.
  EXPECT_THAT(completeDirect(L""), UnorderedElementsAre(L"ZTIME_Pause", L"ZTIME_UserTimeFaktor", L"ZTEX_Reload"));
  EXPECT_THAT(journal.events, IsEmpty());

  // A complete name offers its arguments, with or without typed arguments.
  EXPECT_THAT(completeDirect(L"ztime_pause"), ElementsAre(L"ZTIME_Pause 0", L"ZTIME_Pause 1"));
  // The typed 1 does not narrow the list: complete passes on whatever suggestArguments returns,
  // and filtering is left to the suggester. The results carry the registered spelling, while the
  // suggester sees the typed one.
  EXPECT_THAT(completeDirect(L"ZTIME_Pause 1"), ElementsAre(L"ZTIME_Pause 0", L"ZTIME_Pause 1"));
  EXPECT_THAT(journal.events, ElementsAre(L"A suggest ztime_pause", L"A suggest ZTIME_Pause"));

  // A complete name without suggestions, a prefix with arguments, blanks only,
  // and a name longer than every key contribute nothing.
  EXPECT_THAT(completeDirect(L"ZTEX_Reload"), IsEmpty());
  EXPECT_THAT(completeDirect(L"ztime_ 1"), IsEmpty());
  EXPECT_THAT(completeDirect(L"  "), IsEmpty());
  EXPECT_THAT(completeDirect(L"ztime_pausex"), IsEmpty());
}

TEST_F(ReceiverTest, HubCollectsCompletionsOfAllReceivers) {
  TestReceiver second(journal, L"B");
  second.addCommand(new ConsoleCommand(L"ZTIME_Other", 0, L""));
  // Completions are added to the list, so an entry that was there before the call must remain.
  std::vector<std::wstring> completions{L"kept"};
  ConsoleCommandHub::getInstance().complete(TypedConsoleCommand(L"ZTime_"), completions);
  EXPECT_THAT(completions, UnorderedElementsAre(L"kept", L"ZTIME_Pause", L"ZTIME_UserTimeFaktor", L"ZTIME_Other"));
}

// A handler may destroy its own receiver or register commands while the
// receiver is working; neither may touch freed memory.
// Ends itself, through its owner, when its command runs.
class SelfDestroyingReceiver : public ConsoleCommandReceiver {
 public:
  // Refers to the caller's pointer variable, not to its content. It can therefore be passed while
  // still empty and be filled with this very object afterwards.
  explicit SelfDestroyingReceiver(std::unique_ptr<SelfDestroyingReceiver>& owner) : m_owner(owner) {}
  void onCommand(ConsoleCommand&, TypedConsoleCommand& typed) override {
    typed.setReply(L"gone");
    // Deletes this object, so no member may be used after it and it has to stay the last
    // statement. The reply survives because typed belongs to the caller.
    m_owner.reset();
  }

 private:
  std::unique_ptr<SelfDestroyingReceiver>& m_owner;
};

class GrowingReceiver : public ConsoleCommandReceiver {
 public:
  void suggestArguments(const TypedConsoleCommand&, std::vector<std::wstring>& suggestions) override {
    // The 200 new names also begin with zgrow_a and arrive while complete is still working through
    // its matches. Adding that many is likely to move the storage of a growing container, which
    // would break references or iterators kept across this call.
    for (int i = 0; i < 200; ++i) addCommand(new ConsoleCommand(L"ZGROW_Added" + std::to_wstring(i), 0, L""));
    suggestions.push_back(L"x");
  }
};

TEST_F(ReceiverTest, HandlersMayDestroyOrGrowTheirReceiver) {
  std::unique_ptr<SelfDestroyingReceiver> owner;
  owner = std::make_unique<SelfDestroyingReceiver>(owner);
  owner->addCommand(new ConsoleCommand(L"ZSELF_Destroy", 0, L""));
  TypedConsoleCommand typed(L"zself_destroy");
  ConsoleCommandHub::getInstance().execute(typed);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(typed.getReply(), L"gone");

  GrowingReceiver growing;
  growing.addCommand(new ConsoleCommand(L"ZGROW_A", 0, L""));
  growing.addCommand(new ConsoleCommand(L"ZGROW_Ab", 0, L""));
  std::vector<std::wstring> out;
  growing.complete(TypedConsoleCommand(L"zgrow_a"), out);
  // ZGROW_A matches in full and offers its argument, ZGROW_Ab matches as a prefix and offers its
  // name. Commands added during the call are not offered, although the count of 202 (2 + 200)
  // shows they were registered.
  EXPECT_THAT(out, UnorderedElementsAre(L"ZGROW_A x", L"ZGROW_Ab"));
  EXPECT_EQ(growing.getCommandCount(), 202u);
}

// ------------------------------------------------------------------ tables

// Registers its commands as one table; the handlers write into the journal.
class TableReceiver : public ConsoleCommandReceiver {
 public:
  // The handlers capture this, so the receiver must stay at its address for as long as its
  // commands exist.
  explicit TableReceiver(Journal& journal) : m_journal(journal) {
    addCommands({
        {L"ZTAB_Set", 2, L"ZTAB_Set slot value; setzt",
         [this](TypedConsoleCommand& typed) {
           // Both arguments are present here, because a line with fewer than the two the row asks
           // for is answered with the help text.
           m_journal.events.push_back(L"set " + typed.getArgument(0) + L"=" + std::to_wstring(typed.getInt(1)));
           typed.setReply(L"gesetzt");
         },
         [this](const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) {
           // The first argument typed so far serves as the prefix, and an empty one lets all three
           // names through.
           suggestNames(m_slots, typed.getArgument(0), suggestions);
         }},
        {L"ZTAB_Reset", 0, L"ZTAB_Reset; alles",
         [this](TypedConsoleCommand&) { m_journal.events.push_back(L"reset"); }},
        // A name taken twice keeps its first row.
        {L"ztab_SET", 0, L"second", [this](TypedConsoleCommand&) { m_journal.events.push_back(L"second"); }},
    });
  }

 private:
  struct Slot {
    std::wstring name;
    const std::wstring& getName() const { return name; }
  };
  Journal& m_journal;
  const Slot m_alpha{L"Alpha"}, m_alpine{L"alpine"}, m_beta{L"Beta"};
  // Points at the slots above, which must be declared first so that they exist when their
  // addresses are taken and outlive this list.
  const std::vector<const Slot*> m_slots{&m_alpha, &m_alpine, &m_beta};
};

TEST(ConsoleCommandTableTest, RowsBecomeCommandsFoundInAnyCaseWithTheirHelpAndHandler) {
  Journal journal;
  TableReceiver receiver(journal);
  // Three rows give two commands, since ztab_SET and ZTAB_Set are the same name in lower case.
  ASSERT_EQ(receiver.getCommandCount(), 2u);
  const ConsoleCommand* set = receiver.getCommand(L"ztab_set");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->getName(), L"ZTAB_Set");
  EXPECT_EQ(set->getArgumentCount(), 2);
  EXPECT_EQ(set->getHelpText(), L"ZTAB_Set slot value; setzt");

  const std::vector<ExecuteCase> cases = {
      {L"zTaB_sEt a 5", true, L"gesetzt", {L"set a=5"}},
      // Too few arguments: the help text, and the handler does not run.
      {L"ZTAB_Set a", true, L"ZTAB_Set slot value; setzt", {}},
      {L"ZTAB_RESET extra", true, L"preset", {L"reset"}},
      {L"ztab_se a 5", false, L"preset", {}},
  };
  // The reset handler sets no reply, so "preset" stays although the line was handled. Had the
  // ztab_SET row won, the two set lines would have logged "second", as that row needs no
  // arguments.
  expectExecutes(receiver, journal, cases);

  // Through the hub as the console sends it.
  journal.events.clear();
  TypedConsoleCommand typed(L"ZTAB_Set b 7");
  ConsoleCommandHub::getInstance().execute(typed);
  EXPECT_THAT(journal.events, ElementsAre(L"set b=7"));
}

TEST(ConsoleCommandTableTest, TabOffersTheRowsSuggestions) {
  Journal journal;
  TableReceiver receiver(journal);
  const auto complete = [&](const std::wstring& line) {
    std::vector<std::wstring> out;
    receiver.complete(TypedConsoleCommand(line), out);
    return out;
  };
  EXPECT_THAT(complete(L"ztab_"), UnorderedElementsAre(L"ZTAB_Set", L"ZTAB_Reset"));
  // Names match case and all.
  EXPECT_THAT(complete(L"ztab_set Al"), ElementsAre(L"ZTAB_Set Alpha"));
  EXPECT_THAT(complete(L"ZTAB_Set"), ElementsAre(L"ZTAB_Set Alpha", L"ZTAB_Set alpine", L"ZTAB_Set Beta"));
  // A row without a suggester offers nothing; nor does a name of no row.
  EXPECT_THAT(complete(L"ZTAB_Reset "), IsEmpty());
  std::vector<std::wstring> none;
  // Called directly, because complete would not get this far with an unknown name.
  receiver.suggestArguments(TypedConsoleCommand(L"ZTAB_Other x"), none);
  EXPECT_THAT(none, IsEmpty());
  // Completing a line must not run its handler.
  EXPECT_THAT(journal.events, IsEmpty());
}

}  // namespace
