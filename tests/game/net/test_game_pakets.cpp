// The game's packets on the wire: layouts against hand-written bytes, read
// back through the packet table, and the control comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/PaketDecoder.h"
#include "game/net/GamePakets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compares game packets with byte images written out by hand. cases() pairs filled packets with
// the image they must encode to; the first test encodes the packet, compares, then decodes the
// hand-written image and encodes it again, so both directions are held against the same
// independent bytes. The other tests cover texts and lists cut to their field sizes, counts from
// the wire that are out of range, and differsFrom(). The fixture registers the packet kinds once
// before the tests, since decoding depends on that table.
Bytes image(std::size_t size, std::int32_t userType, const std::vector<std::pair<std::size_t, Bytes>>& runs) {
  // Bytes no run names stay 0, so an expected image also demands that padding and unused field
  // space go out as zeros.
  Bytes out(size, 0);
  out[20] = 3;
  out[24] = static_cast<std::uint8_t>(userType);
  // at() throws when a run leaves the image, so a mistyped offset ends the test instead of writing
  // past the vector.
  for (const auto& [offset, bytes] : runs)
    for (std::size_t i = 0; i < bytes.size(); ++i) out.at(offset + i) = bytes[i];
  return out;
}

// Little-endian float and double constants written out by hand.
const Bytes kOneF = {0x00, 0x00, 0x80, 0x3F};
const Bytes kMinusOneF = {0x00, 0x00, 0x80, 0xBF};
const Bytes kHalfF = {0x00, 0x00, 0x00, 0x3F};
const Bytes kTwoF = {0x00, 0x00, 0x00, 0x40};
const Bytes kOneAndHalfD = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
const Bytes kTwoD = {0, 0, 0, 0, 0, 0, 0x00, 0x40};
// 12.5 is 1.5625 x 2^3: the exponent 1023 + 3 is 0x402 and the fraction 9/16 gives the next hex
// digit 9, so the top bytes 0x40 0x29 come last.
const Bytes kTwelveAndHalfD = {0, 0, 0, 0, 0, 0, 0x29, 0x40};

struct Case {
  const char* name;
  std::shared_ptr<Trov::UserDatenPaket> paket;
  Bytes expected;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  // A character takes two bytes, low byte first, so the text field holds 1024 characters: 28 +
  // 2048 = 2076.
  c.push_back(
      {"chat", std::make_shared<StringDatenPaket>(L"Hi\u00fc"), image(2076, 1, {{28, {'H', 0, 'i', 0, 0xFC, 0}}})});
  // With no state given, the rotation must be the identity: of the nine floats from 540 on,
  // elements 0, 4 and 8 lie at 540, 556 and 572.
  c.push_back({"physics without actor", std::make_shared<PhysXDatenPaket>(L"Ball", nullptr),
               image(636, 2, {{28, {'B', 0, 'a', 0, 'l', 0, 'l', 0}}, {540, kOneF}, {556, kOneF}, {572, kOneF}})});
  {
    // Unsymmetrical values show a transposed matrix or swapped vectors. Rotation starts at 540,
    // position at 576, linear velocity at 588 and angular velocity at 600; the -1 in the last
    // place of the angular velocity therefore lands at 608.
    PhysXState s;
    s.rotation = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    s.position = {2, 0, 0.5f};
    s.linearVelocity = {0, 1, 0};
    s.angularVelocity = {0, 0, -1};
    auto stamped = std::make_shared<PhysXDatenPaket>(L"C", &s);
    stamped->setSentAt(0x01020304u);
    c.push_back({"physics with the sender's clock", stamped,
                 image(636, 2,
                       {{28, {'C', 0}},
                        {544, kOneF},
                        {552, kMinusOneF},
                        {572, kOneF},
                        {576, kTwoF},
                        {584, kHalfF},
                        {592, kOneF},
                        {608, kMinusOneF},
                        {612, {4, 3, 2, 1}}})});
  }
  // The double lies on a multiple of eight, so bytes 28 to 31 are padding and must be 0.
  c.push_back({"time", std::make_shared<TimeDatenPaket>(12.5), image(40, 3, {{32, kTwelveAndHalfD}})});
  {
    auto p = std::make_shared<StartParamsDatenpaket>();
    p->m_levelKind = 1;
    p->m_modusName.set(L"M");
    p->m_randomSeed = 0x01020304;
    p->m_streckeName.set(L"LAST_USED");
    p->m_startSlot = 2;
    p->m_playerCount = 3;
    Bytes track;
    // Widens plain ASCII to the two-byte characters of the wire.
    for (char ch : std::string("LAST_USED")) track.insert(track.end(), {static_cast<std::uint8_t>(ch), 0});
    c.push_back(
        {"start params", p,
         image(1068, 4, {{28, {1}}, {32, {'M', 0}}, {544, {4, 3, 2, 1}}, {548, track}, {1060, {2}}, {1064, {3}}})});
  }
  // Kinds without content of their own are just the 28 header bytes and differ by the user type at
  // 24.
  c.push_back({"load finished", std::make_shared<LoadFinishedDatenpaket>(), image(28, 5, {})});
  c.push_back({"start", std::make_shared<StartDatenpaket>(), image(28, 6, {})});
  c.push_back({"start received", std::make_shared<StartRecievedDatenpaket>(), image(28, 7, {})});
  {
    auto p = std::make_shared<CarSteuerDatenpaket>();
    // Set and unset flags alternate, so a flag written one place off changes the image.
    p->m_gangHoch = 1;
    p->m_boost = 1;
    p->m_handbremse = 1;
    p->m_gas = -1.0f;
    p->m_lenkung = 0.5f;
    p->m_lenkungAnalog = 1;
    p->m_carName.set(L"Auto");
    p->m_boostValue = 1.5;
    c.push_back({"car control", p,
                 image(568, 8,
                       {{28, {1, 0, 1, 0, 1}},
                        {36, kMinusOneF},
                        {40, kHalfF},
                        {45, {1}},
                        {46, {'A', 0, 'u', 0, 't', 0, 'o', 0}},
                        {560, kOneAndHalfD}})});
  }
  {
    auto p = std::make_shared<CarAuswahlDatenpaket>();
    p->m_carName.set(L"X");
    p->m_playerName.set(L"Y");
    p->m_thirdText.set(L"Z");
    // A negative slot goes out in two's complement, four bytes of 0xFF.
    p->m_startSlot = -1;
    c.push_back(
        {"car choice", p,
         image(1568, 9, {{28, {'X', 0}}, {540, {'Y', 0}}, {1052, {'Z', 0}}, {1564, {0xFF, 0xFF, 0xFF, 0xFF}}})});
  }
  c.push_back({"start choice", std::make_shared<StartAuswahlDatenpaket>(), image(28, 10, {})});
  c.push_back({"start choice finished", std::make_shared<StartAuswahlFinishedDatenpaket>(), image(28, 11, {})});
  // The 64 lap times fill 544 to 1056. The count 3 is passed on its own and goes out as given,
  // although two laps are listed.
  c.push_back(
      {"race result", std::make_shared<RennwagenDataDatenPaket>(L"R", std::vector<double>{1.5, 2.0}, 12.5, 3, true),
       image(1072, 12,
             {{28, {'R', 0}}, {544, kOneAndHalfD}, {552, kTwoD}, {1056, kTwelveAndHalfD}, {1064, {3}}, {1068, {1}}})});
  // The count stands at 28, then 16 places of four bytes: 32 + 64 = 96.
  c.push_back({"connections", std::make_shared<VerbindungenDatenpaket>(std::vector<std::uint32_t>{1, 0x0203}),
               image(96, 13, {{28, {2}}, {32, {1}}, {36, {3, 2}}})});
  // An entry takes 136 bytes, with the name 8 bytes in: the second starts at 32 + 136 = 168, and
  // 16 of them end at 2208.
  c.push_back({"line-up",
               std::make_shared<StartAufstellungDatenpaket>(std::vector<StartAufstellungDatenpaket::Entry>{
                   {1, 0, L"A"}, {7, StartAufstellungDatenpaket::kLeftOut, L"Rudi"}}),
               image(2208, 14,
                     {{28, {2}},
                      {32, {1}},
                      {40, {'A', 0}},
                      {168, {7}},
                      {172, {0xFF, 0xFF, 0xFF, 0xFF}},
                      {176, {'R', 0, 'u', 0, 'd', 0, 'i', 0}}})});
  return c;
}

class GamePaketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(registerGamePakets()); }
};

TEST_F(GamePaketTest, EveryKindHasItsLayoutAndReadsBack) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.paket->encode();
    EXPECT_EQ(bytes.size(), c.paket->getSize());
    EXPECT_EQ(bytes, c.expected);
    // Decodes the hand-written image rather than the encoder's output, so a mistake shared by
    // writer and reader cannot cancel out.
    std::unique_ptr<Trov::BaseDatenpaket> back(Trov::decodePaket(c.expected.data(), c.expected.size()));
    ASSERT_NE(back, nullptr);
    auto* user = dynamic_cast<Trov::UserDatenPaket*>(back.get());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->getUserType(), c.paket->getUserType());
    EXPECT_EQ(back->encode(), c.expected);
    EXPECT_EQ(back->describe(), L"UserDatenPaket");
    std::unique_ptr<Trov::BaseDatenpaket> copy(c.paket->clone());
    EXPECT_EQ(copy->encode(), c.expected);
    // One byte short or long is no packet.
    EXPECT_EQ(Trov::decodePaket(c.expected.data(), c.expected.size() - 1), nullptr);
  }
}

TEST_F(GamePaketTest, TextsAndLapTimesAreCutToTheirFields) {
  StringDatenPaket longChat(std::wstring(1500, L'a'));
  EXPECT_EQ(longChat.getText(), std::wstring(1024, L'a'));
  const Bytes bytes = longChat.encode();
  // 2046 is the offset of the 1024th character: the field is full and has no closing zero, so
  // reading must stop at the field's end.
  EXPECT_EQ(bytes[28 + 2046], 'a');
  std::unique_ptr<Trov::BaseDatenpaket> back(Trov::decodePaket(bytes.data(), bytes.size()));
  EXPECT_EQ(dynamic_cast<StringDatenPaket*>(back.get())->getText(), std::wstring(1024, L'a'));

  std::vector<double> laps(70);
  // Lap i holds i + 1, so the last place, index 63, must hold 64.0 while laps 65 to 70 are
  // dropped.
  for (std::size_t i = 0; i < laps.size(); ++i) laps[i] = static_cast<double>(i + 1);
  RennwagenDataDatenPaket many(L"car", laps, 0.0, 70, true);
  EXPECT_EQ(many.getLapTimes()[63], 64.0);
  RennwagenDataDatenPaket few(L"car", {1.0, 2.0, 3.0}, 0.0, 3, false);
  EXPECT_EQ(few.getLapTimes()[2], 3.0);
  EXPECT_EQ(few.getLapTimes()[3], 0.0);
  EXPECT_EQ(few.getLapTimes()[63], 0.0);

  // Lists are cut to their 16 places; a count from the wire beyond them
  // reads as the nearest.
  EXPECT_EQ(VerbindungenDatenpaket(std::vector<std::uint32_t>(20, 5)).getIds().size(), 16u);
  for (const auto& [count, taken] : std::vector<std::pair<std::uint8_t, std::size_t>>{{99, 16}, {0xFF, 0}}) {
    // The count is a signed 32-bit number. 99 is held to 16; the bytes FF 00 00 FF read as
    // 0xFF0000FF, which is negative, and are held to 0.
    const Bytes connections = image(96, 13, {{28, {count, 0, 0, count == 0xFF ? count : std::uint8_t{0}}}});
    std::unique_ptr<Trov::BaseDatenpaket> read(Trov::decodePaket(connections.data(), connections.size()));
    EXPECT_EQ(dynamic_cast<VerbindungenDatenpaket*>(read.get())->getIds().size(), taken);
    const Bytes lineUp = image(2208, 14, {{28, {count, 0, 0, count == 0xFF ? count : std::uint8_t{0}}}});
    read.reset(Trov::decodePaket(lineUp.data(), lineUp.size()));
    EXPECT_EQ(dynamic_cast<StartAufstellungDatenpaket*>(read.get())->getEntries().size(), taken);
  }
}

TEST_F(GamePaketTest, ControlComparisonIgnoresOnlyTheCarName) {
  CarSteuerDatenpaket a;
  CarSteuerDatenpaket b;
  b.m_carName.set(L"other");
  EXPECT_FALSE(a.differsFrom(b));
  // One change for each compared member. A member added to the packet and to differsFrom() needs
  // its own entry here.
  const std::vector<void (*)(CarSteuerDatenpaket&)> changes = {
      [](CarSteuerDatenpaket& p) { p.m_gangHoch = 1; },      [](CarSteuerDatenpaket& p) { p.m_gangRunter = 1; },
      [](CarSteuerDatenpaket& p) { p.m_boost = 1; },         [](CarSteuerDatenpaket& p) { p.m_aufstellen = 1; },
      [](CarSteuerDatenpaket& p) { p.m_handbremse = 1; },    [](CarSteuerDatenpaket& p) { p.m_gas = 0.25f; },
      [](CarSteuerDatenpaket& p) { p.m_lenkung = -0.25f; },  [](CarSteuerDatenpaket& p) { p.m_gasAnalog = 1; },
      [](CarSteuerDatenpaket& p) { p.m_lenkungAnalog = 1; }, [](CarSteuerDatenpaket& p) { p.m_boostValue = 0.1; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // A fresh packet per round, so a single member differs from a and the printed index names the
    // one that was missed.
    CarSteuerDatenpaket c;
    changes[i](c);
    EXPECT_TRUE(a.differsFrom(c)) << i;
  }
}

}  // namespace
