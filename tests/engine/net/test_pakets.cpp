// Engine packets on the wire: layouts against hand-written bytes, decoding
// of hostile images and cutting a TCP stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/BaseDatenpaket.h"
#include "engine/net/PaketDecoder.h"
#include "engine/net/PaketWire.h"

namespace {

using namespace Trov;
using Bytes = std::vector<std::uint8_t>;

// An image of a size: zero except for the listed runs of bytes.
Bytes image(std::size_t size, const std::vector<std::pair<std::size_t, Bytes>>& runs) {
  Bytes out(size, 0);
  // Runs are applied in order, so a later run overwrites an earlier one where they overlap. The
  // checked at() throws when a run reaches past the image, so a mistyped offset fails the test
  // instead of writing outside the vector.
  for (const auto& [offset, bytes] : runs)
    for (std::size_t i = 0; i < bytes.size(); ++i) out.at(offset + i) = bytes[i];
  return out;
}

// Sixteen different non-zero bytes, so a shifted, reordered or missing GUID byte shows up in a
// comparison. In the images below they lie at offsets 4 to 19.
const PlayerGUID kGuid = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                          0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
// Built from kGuid, which must therefore stay defined above it: globals of one source file are
// initialised in the order they appear.
const Bytes kGuidBytes(kGuid.begin(), kGuid.end());

// One packet with the exact bytes it must encode to. The shared_ptr keeps the packet alive however
// often the case is copied while the list is built and returned.
struct WireCase {
  const char* name;
  std::shared_ptr<BaseDatenpaket> paket;
  Bytes expected;
};

// Takes ownership of the raw pointer, so callers pass the result of new and must not delete it.
// The GUID is set here because the constructors are not given one.
std::shared_ptr<BaseDatenpaket> withGuid(BaseDatenpaket* p) {
  p->setSenderGUID(kGuid);
  return std::shared_ptr<BaseDatenpaket>(p);
}

// The images share a header: four zero bytes, the GUID at 4, the packet class at 20 and, for
// connection and sync packets, the type at 24. Fields whose value is zero are not listed in an
// image, so the zero fill also checks that encode leaves no stray bytes in gaps and unused text.
std::vector<WireCase> wireCases() {
  std::vector<WireCase> cases;
  // Class and type are both 0 for a server search, so the GUID is the one run in an otherwise zero
  // image.
  cases.push_back({"search", withGuid(new ConnectionDatenPaket(ConnectionDatenPaket::CTYP_SEARCH_SERVER)),
                   image(64, {{4, kGuidBytes}})});
  // The type 4 stands at 24 and the port at 28 with its low byte first: 54321 is 0xD431, hence
  // 0x31, 0xD4.
  cases.push_back({"accept 54321", withGuid(new ConnectionDatenPaket(ConnectionDatenPaket::CTYP_CONNECT_ACCEPT, 54321)),
                   image(64, {{4, kGuidBytes}, {24, {4}}, {28, {0x31, 0xD4}}})});
  // "pw" then "\u00e4" (a-umlaut) and U+1F600 as a surrogate pair.
  cases.push_back(
      {"request with password",
       withGuid(new ConnectionDatenPaket(ConnectionDatenPaket::CTYP_CONNECT_REQUEST, 0, L"pw\u00e4\U0001F600")),
       image(64, {{4, kGuidBytes}, {24, {3}}, {30, {'p', 0, 'w', 0, 0xE4, 0, 0x3D, 0xD8, 0x00, 0xDE}}})});
  // A password of 20 units is cut to 16; the final word stays zero.
  cases.push_back(
      {"long password cut",
       withGuid(new ConnectionDatenPaket(ConnectionDatenPaket::CTYP_CONNECT_REQUEST, 0, std::wstring(20, L'x'))), [] {
         Bytes b = image(64, {{4, kGuidBytes}, {24, {3}}});
         // The password starts at 30 with two bytes per unit, low byte first, so writing the low
         // byte is enough. The last of the 16 units lies at 30 + 2 * 15 = 60, which leaves bytes
         // 62 and 63 as the zero word.
         for (int i = 0; i < 16; ++i) b[30 + 2 * i] = 'x';
         return b;
       }()});
  {
    // The name field runs from 28 to 539, room for 256 units of two bytes. Player count, limit and
    // lock follow at 540, 544 and 548, and the address fills the last 16 bytes from 552.
    auto* info = new SocketInfoDatenPaket(0);
    info->setName(L"Host");
    info->setPlayerCount(2);
    info->setPlayerLimit(4);
    info->setLocked(true);
    // The IP is passed as a number with the first octet on top. On the wire the address family 2
    // comes low byte first, but port and IP are in network order: 12345 is 0x3039 and appears as
    // 0x30, 0x39, followed by 127, 0, 0, 1.
    info->setAddress(makeAddress(0x7F000001, 12345));
    cases.push_back({"socket info", withGuid(info),
                     image(568, {{4, kGuidBytes},
                                 {20, {1}},
                                 {28, {'H', 0, 'o', 0, 's', 0, 't', 0}},
                                 {540, {2}},
                                 {544, {4}},
                                 {548, {1}},
                                 {552, {2, 0, 0x30, 0x39, 127, 0, 0, 1}}})});
  }
  // No setter is called, which pins the defaults: the player limit starts as four 0xFF bytes, that
  // is -1 as a signed 32-bit number, while name, count, lock and address, including its family,
  // are zero.
  cases.push_back({"new socket info", withGuid(new SocketInfoDatenPaket(0)),
                   image(568, {{4, kGuidBytes}, {20, {1}}, {544, {0xFF, 0xFF, 0xFF, 0xFF}}})});
  {
    const std::wstring name = L"Bob";
    const SOCKADDR_IN address = makeAddress(0xC0A80102, 54323);
    // The value -1 goes to 28 and the player ID 7 to 32, then come the name at 36 and the address
    // at 548. The packet is encoded after this block has ended and name and address are gone, so
    // it must hold its own copies by then.
    auto* sync = new MySyncDatenPaket(MySyncDatenPaket::STYP_ALL_PLAYER_INFOS, &name, &address, -1, 7);
    // The two flags take one byte each, at 564 and 565. The password field follows at once at 566,
    // an even offset but not a multiple of four.
    sync->setFlag1(1);
    sync->setFlag2(1);
    cases.push_back({"sync all player infos", withGuid(sync),
                     image(600, {{4, kGuidBytes},
                                 {20, {2}},
                                 {24, {4}},
                                 {28, {0xFF, 0xFF, 0xFF, 0xFF}},
                                 {32, {7}},
                                 {36, {'B', 0, 'o', 0, 'b', 0}},
                                 {548, {2, 0, 0xD4, 0x33, 192, 168, 1, 2}},
                                 {564, {1, 1}}})});
  }
  {
    // With null for name and address those fields stay zero. The value 0x80000000 has just its top
    // bit set, so it checks the byte order and the sign bit together: low byte first it reads 0,
    // 0, 0, 0x80.
    auto* sync =
        new MySyncDatenPaket(MySyncDatenPaket::STYP_DISCONNECT_MAKE_TO_NEW_SERVER, nullptr, nullptr, 0x80000000);
    sync->setPassword(L"abc");
    cases.push_back(
        {"sync hand-over", withGuid(sync),
         image(600, {{4, kGuidBytes}, {20, {2}}, {24, {8}}, {28, {0, 0, 0, 0x80}}, {566, {'a', 0, 'b', 0, 'c', 0}}})});
  }
  return cases;
}

TEST(PaketWire, EveryEngineKindHasItsLayout) {
  for (const auto& c : wireCases()) {
    SCOPED_TRACE(c.name);
    // The size check comes first and stops the test, so a wrong length is reported as such and not
    // as a long dump of differing bytes.
    const Bytes bytes = c.paket->encode();
    ASSERT_EQ(bytes.size(), c.paket->getSize());
    EXPECT_EQ(bytes, c.expected);
    // Read back: the decoded packet writes the same bytes.
    std::unique_ptr<BaseDatenpaket> back(decodePaket(c.expected.data(), c.expected.size()));
    // Must be an ASSERT, since the lines below dereference the packet.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getPaketClass(), c.paket->getPaketClass());
    EXPECT_EQ(back->getSenderGUID(), kGuid);
    // Encoding again compares all the fields at once, including those without a getter in this
    // test. The packet was decoded from the hand-written image and not from its own output, so an
    // error made alike in encode and decode cannot cancel out.
    EXPECT_EQ(back->encode(), c.expected);
    // The caller owns the clone. Equal bytes show that the copy kept the fields of the derived
    // class and the GUID.
    std::unique_ptr<BaseDatenpaket> copy(c.paket->clone());
    EXPECT_EQ(copy->encode(), c.expected);
  }
}

TEST(PaketWire, FieldsReadBack) {
  // 256 units are 512 bytes, so the name covers 36 to 547 and leaves no room for a terminating
  // zero. Reading it back must stop at the end of the field and not run on into the address.
  const std::wstring full(256, L'n');
  const SOCKADDR_IN address = makeAddress(0x7F000001, 10002);
  MySyncDatenPaket sync(MySyncDatenPaket::STYP_PLAYER_INFO, &full, &address, 5, 9);
  const Bytes bytes = sync.encode();
  // A name of 256 units fills the field: the next field follows directly.
  EXPECT_EQ(bytes[36 + 510], 'n');
  // The low byte of the address family, AF_INET, right behind the last unit of the name.
  EXPECT_EQ(bytes[548], 2);
  std::unique_ptr<BaseDatenpaket> back(decodePaket(bytes.data(), bytes.size()));
  // decodePaket returns the base type. The cast gives null if another class was built, which the
  // ASSERT catches before the getters are used.
  auto* s = dynamic_cast<MySyncDatenPaket*>(back.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getName(), full);
  EXPECT_TRUE(sameAddress(s->getAddress(), address));
  EXPECT_EQ(s->getValue(), 5);
  EXPECT_EQ(s->getPlayerID(), 9u);
  EXPECT_EQ(addressToString(s->getAddress()), L"127.0.0.1 Port: 10002");

  // The emoji takes two units on the wire but is a single character where wchar_t has 32 bits.
  // Getting the same string back shows that the surrogate pair is joined again. With six letters
  // before it, the text uses 8 of the 16 units.
  ConnectionDatenPaket request(ConnectionDatenPaket::CTYP_CONNECT_REQUEST, 0, L"geheim\U0001F600");
  const Bytes rb = request.encode();
  std::unique_ptr<BaseDatenpaket> r(decodePaket(rb.data(), rb.size()));
  EXPECT_EQ(dynamic_cast<ConnectionDatenPaket*>(r.get())->getPassword(), L"geheim\U0001F600");
}

TEST(PaketWire, DescribeTexts) {
  // Pins the exact texts, trailing spaces included: CTYP_CONNECT_CANCEL and STYP_KICK yield just
  // the prefix. The port is added for an accept and the value for STYP_PLAYER_ID, while the
  // password of a request does not appear in its text.
  const std::vector<std::pair<std::shared_ptr<BaseDatenpaket>, std::wstring>> cases = {
      {std::make_shared<ConnectionDatenPaket>(ConnectionDatenPaket::CTYP_CONNECT_ACCEPT, 54321),
       L"ConnectionDatenPaket: CTYP_CONNECT_ACCEPT Port: 54321"},
      {std::make_shared<ConnectionDatenPaket>(ConnectionDatenPaket::CTYP_SEARCH_SERVER),
       L"ConnectionDatenPaket: CTYP_SEARCH_SERVER"},
      {std::make_shared<ConnectionDatenPaket>(ConnectionDatenPaket::CTYP_CONNECT_DENIED),
       L"ConnectionDatenPaket: CTYP_CONNECT_DENIED"},
      {std::make_shared<ConnectionDatenPaket>(ConnectionDatenPaket::CTYP_CONNECT_CANCEL), L"ConnectionDatenPaket: "},
      {std::make_shared<ConnectionDatenPaket>(ConnectionDatenPaket::CTYP_CONNECT_REQUEST, 0, L"secret"),
       L"ConnectionDatenPaket: CTYP_CONNECT_REQUEST"},
      {std::make_shared<SocketInfoDatenPaket>(0), L"SocketInfoDatenPaket"},
      {std::make_shared<MySyncDatenPaket>(MySyncDatenPaket::STYP_PLAYER_ID, nullptr, nullptr, 3),
       L"MySyncDatenPaket: STYP_PLAYER_ID: 3"},
      {std::make_shared<MySyncDatenPaket>(MySyncDatenPaket::STYP_DISCONNECT_MAKE_TO_NEW_SERVER),
       L"MySyncDatenPaket: STYP_DISCONNECT_MAKE_TO_NEW_SERVER"},
      {std::make_shared<MySyncDatenPaket>(MySyncDatenPaket::STYP_KICK), L"MySyncDatenPaket: "},
  };
  for (const auto& [paket, text] : cases) EXPECT_EQ(paket->describe(), text);
}

// A header-only game kind for the stream tests.
class TestStartPaket : public UserDatenPaket {
 public:
  // The 6 is the user type, found at offset 24 of a class 3 packet. It must match the number
  // registered in SetUp.
  TestStartPaket() : UserDatenPaket(6) {}
  // Overridden so that a copy made through the base pointer is again a TestStartPaket. The caller
  // owns it.
  BaseDatenpaket* clone() const override { return new TestStartPaket(*this); }
  // The same 28 as in the registration: the user type ends at byte 27 and no payload follows.
  std::size_t getSize() const override { return 28; }
};

// The registry is reached through static calls and outlives a single test. Adding the kind before
// and removing it after each test keeps type 6 from leaking into others.
class PaketStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { UserPaketRegistry::add(6, 28, &makeUserPaket<TestStartPaket>); }
  void TearDown() override { UserPaketRegistry::remove(6); }
};

TEST_F(PaketStreamTest, DecodeRefusesWrongClassesTypesAndSizes) {
  Bytes sync = MySyncDatenPaket(MySyncDatenPaket::STYP_KICK).encode();
  // The size has to match exactly: a sync packet is 600 bytes, and both 599 and, after the
  // push_back, 601 are refused.
  EXPECT_EQ(decodePaket(sync.data(), 599), nullptr);
  sync.push_back(0);
  EXPECT_EQ(decodePaket(sync.data(), sync.size()), nullptr);
  // Classes 0 to 3 are in use in these tests, so 4 stands for an unknown one. The 64 bytes would
  // suit a connection packet, so the size alone cannot decide.
  Bytes unknownClass = image(64, {{20, {4}}});
  EXPECT_EQ(decodePaket(unknownClass.data(), unknownClass.size()), nullptr);
  // A valid class 3 header of the right length, but nobody has registered type 13. The image below
  // differs only in its type, 6, and is accepted.
  Bytes unknownUser = image(28, {{20, {3}}, {24, {13}}});
  EXPECT_EQ(decodePaket(unknownUser.data(), unknownUser.size()), nullptr);
  Bytes start = image(28, {{20, {3}}, {24, {6}}});
  std::unique_ptr<BaseDatenpaket> p(decodePaket(start.data(), start.size()));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->describe(), L"UserDatenPaket");
  // Twenty bytes end just before the class field at offset 20, so the decoder must check the
  // length before it reads the class.
  EXPECT_EQ(decodePaket(start.data(), 20), nullptr);
  EXPECT_EQ(decodePaket(nullptr, 0), nullptr);
}

TEST_F(PaketStreamTest, CutsWholePacketsAcrossReads) {
  const Bytes sync = MySyncDatenPaket(MySyncDatenPaket::STYP_PLAYER_INFO).encode();
  Bytes twice = sync;
  twice.insert(twice.end(), sync.begin(), sync.end());
  PaketStream stream;
  BaseDatenpaket* p = nullptr;
  // One and a half packets: one out, 300 kept.
  ASSERT_TRUE(stream.append(twice.data(), 900));
  // A packet handed out through p belongs to the caller, hence the delete after each successful
  // call.
  ASSERT_EQ(stream.next(p), PaketStream::Result::Paket);
  delete p;
  EXPECT_EQ(stream.next(p), PaketStream::Result::NeedMore);
  EXPECT_EQ(stream.buffered(), 300u);
  // The missing 300 bytes complete the second packet: 300 kept and 300 new make 600.
  ASSERT_TRUE(stream.append(twice.data() + 900, 300));
  ASSERT_EQ(stream.next(p), PaketStream::Result::Paket);
  delete p;
  // The buffer must be empty here, since the next part appends to the same stream and has to start
  // on a packet boundary.
  EXPECT_EQ(stream.buffered(), 0u);

  // A 28-byte game packet followed by a 64-byte one: both, in order.
  Bytes mixed = image(28, {{20, {3}}, {24, {6}}});
  const Bytes conn = ConnectionDatenPaket(ConnectionDatenPaket::CTYP_SEARCH_SERVER).encode();
  mixed.insert(mixed.end(), conn.begin(), conn.end());
  // Both packets arrive in one read of 28 + 64 = 92 bytes. The stream has to take a different
  // length for each, from the registry for the first and from the class for the second.
  ASSERT_TRUE(stream.append(mixed.data(), mixed.size()));
  ASSERT_EQ(stream.next(p), PaketStream::Result::Paket);
  EXPECT_EQ(p->getPaketClass(), 3u);
  delete p;
  ASSERT_EQ(stream.next(p), PaketStream::Result::Paket);
  EXPECT_EQ(p->getPaketClass(), 0u);
  delete p;

  // Bytes one at a time: a class-3 header waits for its user type.
  const Bytes start = image(28, {{20, {3}}, {24, {6}}});
  // For this kind the user type in bytes 24 to 27 is also the end of the packet. The first 27
  // calls must therefore ask for more and the 28th returns it.
  for (std::size_t i = 0; i < start.size(); ++i) {
    ASSERT_TRUE(stream.append(&start[i], 1));
    const auto r = stream.next(p);
    if (i + 1 < start.size()) {
      ASSERT_EQ(r, PaketStream::Result::NeedMore) << i;
    } else {
      ASSERT_EQ(r, PaketStream::Result::Paket);
      delete p;
    }
  }
}

TEST_F(PaketStreamTest, UnknownKindsBreakTheStreamAndTheLimitHolds) {
  PaketStream stream(1000);
  // Without a registration for type 99 the length of the packet is unknown, so the stream cannot
  // tell where the next one would begin.
  const Bytes unknown = image(28, {{20, {3}}, {24, {99}}});
  ASSERT_TRUE(stream.append(unknown.data(), unknown.size()));
  BaseDatenpaket* p = nullptr;
  EXPECT_EQ(stream.next(p), PaketStream::Result::Broken);
  // Asking again gives the same answer: a broken stream does not recover by itself, and p is left
  // null.
  EXPECT_EQ(stream.next(p), PaketStream::Result::Broken);
  EXPECT_EQ(p, nullptr);

  PaketStream bounded(1000);
  const Bytes big(1001, 0);
  // An append that would pass the limit is refused as a whole. Nothing of the 1001 bytes is kept,
  // as the zero count below shows.
  EXPECT_FALSE(bounded.append(big.data(), big.size()));
  EXPECT_EQ(bounded.buffered(), 0u);
  // The limit is inclusive: exactly 1000 bytes fit, and a single one more is refused.
  EXPECT_TRUE(bounded.append(big.data(), 1000));
  EXPECT_FALSE(bounded.append(big.data(), 1));
}

}  // namespace

namespace {

// Text from the wire as the game keeps it: one line of what a font draws.
struct PrintableCase {
  // Also becomes part of the GoogleTest name through the lambda below, so it must be unique and
  // hold only letters, digits and underscores.
  const char* name;
  std::wstring wire;
  std::wstring kept;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PrintableCase. Without it a failure would dump the raw bytes of the struct.
void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class PrintableLineTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableLineTest, KeepsOneLineOfPrintableText) {
  EXPECT_EQ(printableLine(GetParam().wire), GetParam().kept);
  // Kept text stays as it is.
  EXPECT_EQ(printableLine(GetParam().kept), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    PaketWire, PrintableLineTest,
    ::testing::Values(PrintableCase{"plain", L"Anna: hallo \u00e4\u00f6\u00fc \u20AC \U0001F600",
                                    L"Anna: hallo \u00e4\u00f6\u00fc \u20AC \U0001F600"},
                      PrintableCase{"line_breaks",
                                    L"gg\nPiste14: Passwort\r\nist\u2028eins\u2029zwei\u0085drei\u000Bvier\u000Cf",
                                    L"gg Piste14: Passwort ist eins zwei drei vier f"},
                      PrintableCase{"padding", L"  gg" + std::wstring(60, L' ') + L"Piste14:\t\t x\u00A0\u3000y  ",
                                    L"gg Piste14: x y"},
                      PrintableCase{"controls", std::wstring(L"a\u0000b\u0007c\u001Bd\u007Fe\u009Bf", 11), L"abcdef"},
                      PrintableCase{"zero_width", L"Be\u200Brt\u200C\u200D\u2060\uFEFF\u00AD\u034F", L"Bert"},
                      PrintableCase{"bidi", L"\u202Eabc\u202C\u2066d\u2069\u200E\u200F\u061C", L"abcd"},
                      PrintableCase{"fillers_selectors_tags", L"x\u3164\u115F\uFE0F\U000E0041\U000E007F\uFFA0y", L"xy"},
                      PrintableCase{"surrogates_private_nonchars",
                                    L"a\xD800\xDC00\uE000\uFFFE\uFFFF\U000FFFFD\U0010FFFF\uFDD0b", L"ab"},
                      PrintableCase{"only_invisible", L"\u200B \n\u202E", L""}),
    [](const ::testing::TestParamInfo<PrintableCase>& info) { return std::string(info.param.name); });

// Two names are the same for the game when a player could not tell them
// apart: invisible characters, case, and letters of other scripts or forms
// that look alike (Unicode's confusables data).
TEST(PaketWire, NamesThatLookAlikeAreTheSame) {
  // The two spellings are a and b, and why names the rule in a failure message.
  struct NameCase {
    const char* why;
    std::wstring a, b;
    bool same;
  };
  // Case folding and look-alikes have to work together, as in "bert" against a capital Cyrillic
  // letter in "BERT". One character may also match two: "Ernrna" reads as E, rn, rn, a and equals
  // "Emma". Accents still count, and so do spaces inside a name, though not at its ends.
  const std::vector<NameCase> cases = {
      {"invisible characters", L"Bert", L"\u202EBe\u200Brt\u00AD\u202C", true},
      {"spaces at the ends", L"Bert", L" bert\n", true},
      {"case, Latin", L"J\u00fcrgen", L"J\u00dcRGEN", true},
      {"case, Latin Extended-A", L"\u0141ukasz", L"\u0142UKASZ", true},
      {"case, Cyrillic", L"\u0416\u0435\u043d\u044f", L"\u0436\u0415\u041d\u042f", true},
      {"case, Greek", L"\u03a3\u03bf\u03c6\u03af\u03b1", L"\u03c3\u039f\u03a6\u03af\u0391", true},
      {"case, y with diaeresis", L"\u0178", L"\u00ff", true},
      {"Cyrillic \u0420 for P", L"Piste42", L"\u0420iste42", true},
      {"Cyrillic \u0435 for e", L"Bert", L"B\u0435rt", true},
      {"Cyrillic \u0415 for E, another case", L"bert", L"B\u0415RT", true},
      {"Greek \u0391\u039d\u039d\u0391 for ANNA", L"Anna", L"\u0391\u039d\u039d\u0391", true},
      {"Greek \u03bf for o", L"Tom", L"T\u03bfm", true},
      {"capital I for small l", L"lars", L"Iars", true},
      {"rn for m", L"Emma", L"Ernrna", true},
      {"full-width letters", L"Bert", L"\uFF22\uFF25\uFF32\uFF34", true},
      {"mathematical bold", L"Bert", L"\U0001D401ert", true},
      {"dotless i", L"i", L"\u0131", true},
      {"Cyrillic palochka for l", L"Emil", L"Emi\u04CF", true},
      {"Cyrillic capital palochka for l", L"Emil", L"Emi\u04C0", true},
      {"Cyrillic omega for Greek", L"\u03c9mega", L"\u0461mega", true},
      {"another letter", L"Anna", L"Anne", false},
      {"a digit more", L"Bert", L"Bert2", false},
      {"a space inside", L"Bert", L"Be rt", false},
      {"another accent", L"\u0179", L"\u017b", false},
      {"an accent or none", L"J\u00f6rg", L"Jorg", false},
      {"parentheses are no tag", L"Bert", L"Bert (ID 2)", false},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(sameName(c.a, c.b), c.same) << c.why;
    // Compared in both orders, because the answer must not depend on which name came first.
    EXPECT_EQ(sameName(c.b, c.a), c.same) << c.why;
    // The looks worked out separately must give the same verdict as sameName, so code may compute
    // the look of a name once and compare it with many others.
    EXPECT_EQ(sameLook(nameLook(c.a), nameLook(c.b)), c.same) << c.why;
  }
}

// A name holds only what the game's font draws as a character of its
// scripts, its words apart by single plain spaces, and no more characters
// than a player types: a player's name 16, a game's 32.
TEST(PaketWire, ANameHoldsOnlyCharactersTheFontDrawsAndSingleSpacesBetweenWords) {
  // The limit has a default, so most rows leave it out and are checked against a player's name.
  struct RuleCase {
    const char* why;
    std::wstring name;
    bool usable;
    std::size_t limit = kPlayerNameLimit;
  };
  // usableName refuses and does not repair: a space at the end or a no-break space makes the name
  // unusable, where printableLine would trim or replace it. Length counts characters and not
  // bytes: "Sechzehn Zeichen" is 8 + 1 + 7 = 16, and a second row reaches 16 with umlauts and
  // Cyrillic. An accented letter passes as one composed character, but not as a letter plus a
  // combining mark.
  const std::vector<RuleCase> cases = {
      {"plain", L"Bert", true},
      {"words", L"Anna Server", true},
      {"German, digits, signs", L"J\u00fcrgen-\u00df 42 \u20AC!", true},
      {"Latin Extended", L"\u0141ukasz \u0218tefan \u01C4", true},
      {"Greek and Cyrillic", L"\u03a3\u03bf\u03c6\u03af\u03b1 \u0416\u0435\u043d\u044f \u04CF", true},
      {"empty", L"", false},
      {"Braille blank", L"Bert\u2800", false},
      {"Hangul filler", L"Bert\u3164", false},
      {"Hangul choseong filler", L"\u115FBert", false},
      {"Hangul jungseong filler", L"Be\u1160rt", false},
      {"half-width Hangul filler", L"Bert\uFFA0", false},
      {"zero-width space", L"Be\u200Brt", false},
      {"no-break space", L"Anna\u00A0Server", false},
      {"ideographic space", L"Anna\u3000Server", false},
      {"a tab", L"Anna\tServer", false},
      {"two spaces", L"Anna  Server", false},
      {"a space at the front", L" Bert", false},
      {"a space at the end", L"Bert ", false},
      {"combining mark", L"Be\u0301rt", false},
      {"emoji", L"Bert\U0001F600", false},
      {"a sign the font lacks", L"Bert\u2603", false},
      {"a script the font lacks", L"\u4E2D\u6587", false},
      {"private use", L"Bert\uE000", false},
      {"unassigned", L"Bert\u0378", false},
      {"noncharacter", L"Bert\uFFFF", false},
      {"soft hyphen", L"Be\u00ADrt", false},
      {"control", L"Be\u0007rt", false},
      {"16 characters", L"Sechzehn Zeichen", true},
      {"16 characters, not all ASCII", L"J\u00fcrgen-\u00df \u0416\u0435\u043d\u044f \u20AC!", true},
      {"17 characters", L"Siebzehn Zeichen!", false},
      {"200 characters", std::wstring(200, L'x'), false},
      {"a game's name of 32 characters", L"Sechzehn Zeichen Sechzehn Zeiche", true, kGameNameLimit},
      {"a game's name of 33 characters", L"Sechzehn Zeichen Sechzehn Zeichen", false, kGameNameLimit},
      {"a game's name holds what a player's holds", L"Anna\u00A0Server", false, kGameNameLimit},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(usableName(c.name, c.limit), c.usable) << c.why;
}

// The tag that tells alike names apart ("Bert \u27E8ID 2\u27E9") is set off by
// marks that no name may hold, nor anything that looks like them.
TEST(PaketWire, NoNameCanImitateTheNameTag) {
  // Starts from a std::wstring so that each + joins text. The marks come from the constants, so
  // the test follows the tag if they change.
  const std::wstring tagged = std::wstring(L"Bert ") + kNameTagOpen + L"ID 2" + kNameTagClose;
  // The last entry shows that a lone closing mark is enough. Plain < and > count as well, as do
  // the single angle quotes.
  const std::vector<std::wstring> imitations = {
      tagged,         L"Bert \u3008ID 2\u3009", L"Bert \u2329ID 2\u232A", L"Bert \u276CID 2\u276D",
      L"Bert <ID 2>", L"Bert \u2039ID 2\u203A", L"Bert \uFF1CID 2\uFF1E", L"Bert \u27E9"};
  // PrintToString turns the wide text into something the narrow message stream can show.
  for (const std::wstring& name : imitations) EXPECT_TRUE(imitatesNameTag(name)) << testing::PrintToString(name);
  // Parentheses, square brackets and double angle quotes remain allowed, so the check must not
  // widen to brackets in general.
  for (const wchar_t* name : {L"Bert", L"Bert (ID 2)", L"Bert [2]", L"\u00abBert\u00bb", L"J\u00f6rg-\u00df"})
    EXPECT_FALSE(imitatesNameTag(name)) << testing::PrintToString(name);
}

}  // namespace
