// The car's tyre data sets: entries per wheel, the "DEFAULT" entry and its
// two sources, copies that own their entries.
#include <gtest/gtest.h>

#include "engine/core/XMLNode.h"
#include "engine/objects/CarObjekt.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// setText fills the two marks: '%' becomes the index in the DEFAULT attribute and '#' an optional
// child after the three entries. Each mark may occur only once in the template, since only the
// first one found is replaced.
const wchar_t* kSet =
    L"<WHEEL_MATERIAL_TYPE NAME=\"ASPHALT\" DEFAULT=\"%\"><WHEEL_MATERIAL_DATA GRIP=\"1\"/>"
    L"<WHEEL_MATERIAL_DATA GRIP=\"2\"/><WHEEL_MATERIAL_DATA GRIP=\"3\"/>#</WHEEL_MATERIAL_TYPE>";

// The index goes in before the child, so an index text containing '#' would receive the child in
// the wrong place. A template without one of the marks makes find return npos, and replace then
// throws std::out_of_range.
std::wstring setText(const std::wstring& defaultIndex, const std::wstring& defaultChild) {
  std::wstring s = kSet;
  s.replace(s.find(L'%'), 1, defaultIndex);
  s.replace(s.find(L'#'), 1, defaultChild);
  return s;
}

TEST(CarMaterialData, TakesItsDefaultEntryFromTheIndexOrTheChild) {
  // The entries have grips 1, 2 and 3. Index 1 counts from zero and so picks grip 2, while 5 and
  // -1 name no entry and the default's grip reads -1. In the last case index 1 is valid too, but
  // the child's 9 wins over the entry's 2.
  struct Case {
    std::wstring index, child;
    float grip;
  } cases[] = {{L"1", L"", 2.0f}, {L"5", L"", -1.0f}, {L"-1", L"", -1.0f}, {L"1", L"<DEFAULT GRIP=\"9\"/>", 9.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index + c.child);
    auto* set = new CarObjekt::MaterialData(parse(setText(c.index, c.child)));
    EXPECT_EQ(set->getName(), L"ASPHALT");
    EXPECT_EQ(set->getNumEntries(), 3);
    EXPECT_EQ(set->getDefault().grip, c.grip);
    EXPECT_EQ(set->getEntry(2).grip, 3.0f);
    EXPECT_EQ(set->getEntry(7).grip, c.grip) << "a wheel beyond the list uses the default";
    EXPECT_EQ(set->getEntry(-1).grip, c.grip);
    set->release();
  }
}

TEST(CarMaterialData, CopiesOwnTheirEntriesAndClearKeepsTheDefault) {
  // Index 0 gives the default grip 1, while entry 1 has grip 2. After clear(), reading 1 from
  // getEntry(1) therefore shows that the value comes from the default and not from a leftover
  // entry.
  auto* set = new CarObjekt::MaterialData(parse(setText(L"0", L"")));
  auto* copy = new CarObjekt::MaterialData(*set);
  EXPECT_EQ(copy->getName(), L"ASPHALT");
  EXPECT_NE(copy->getId(), set->getId());
  set->clear();
  EXPECT_EQ(set->getNumEntries(), 0);
  EXPECT_EQ(set->getEntry(1).grip, 1.0f) << "default stays";
  // The source is cleared and released before the copy is read, so entries shared between the two
  // would show up in the checks below.
  set->release();
  ASSERT_EQ(copy->getNumEntries(), 3) << "the copy is untouched";
  EXPECT_EQ(copy->getEntry(1).grip, 2.0f);
  copy->release();
}

}  // namespace

namespace {

using namespace Trov;

TEST(CarSteeringAnimation, StopsAtEitherEndAndLeavesOtherSetsAlone) {
  LPD3DXANIMATIONCONTROLLER ctl = nullptr;
  ASSERT_EQ(D3DXCreateAnimationController(1, 2, 2, 4, &ctl), D3D_OK);
  D3DXMATRIX out;
  D3DXMatrixIdentity(&out);
  ASSERT_EQ(ctl->RegisterAnimationOutput("Arm", &out, nullptr, nullptr, nullptr), D3D_OK);
  LPD3DXKEYFRAMEDANIMATIONSET sets[2] = {nullptr, nullptr};
  const char* names[2] = {"rechts", "winken"};
  // Key times are in ticks. At the 4800 ticks per second given to the sets below, the keys lie at
  // 0 and 1 second, which makes the period of both sets one second.
  D3DXKEY_VECTOR3 keys[2] = {{0, {0, 0, 0}}, {4800, {1, 0, 0}}};  // one second
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(D3DXCreateKeyframedAnimationSet(names[i], 4800, D3DXPLAY_LOOP, 1, 0, nullptr, &sets[i]), D3D_OK);
    ASSERT_EQ(sets[i]->RegisterAnimationSRTKeys("Arm", 0, 0, 2, nullptr, nullptr, keys, nullptr), D3D_OK);
    ASSERT_EQ(ctl->RegisterAnimationSet(sets[i]), D3D_OK);
    ASSERT_EQ(ctl->SetTrackAnimationSet(i, sets[i]), D3D_OK);
  }
  // On track 0 a position inside the period keeps its speed. From 1.0 on, the end itself included,
  // it is held at 0.99, just short of where a looping set starts over; below zero it is held at 0.
  // Both stops set the speed to 0. Track 1 carries the other set and keeps 1.2 although that is
  // past its period.
  struct Case {
    UINT track;
    double position;
    float speed;
    double heldPosition;
    float heldSpeed;
  } cases[] = {{0, 0.5, 1.0f, 0.5, 1.0f},
               {0, 1.2, 1.0f, 0.99, 0.0f},
               {0, -0.3, -1.0f, 0.0, 0.0f},
               {0, 1.0, 2.0f, 0.99, 0.0f},
               {1, 1.2, 1.0f, 1.2, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    ctl->SetTrackPosition(c.track, c.position);
    ctl->SetTrackSpeed(c.track, c.speed);
    CarObjekt::holdSteeringTrack(ctl, c.track, c.track == 0 ? sets[0] : sets[1]);
    D3DXTRACK_DESC d{};
    ASSERT_EQ(ctl->GetTrackDesc(c.track, &d), D3D_OK);
    EXPECT_NEAR(d.Position, c.heldPosition, 1e-9);
    EXPECT_EQ(d.Speed, c.heldSpeed);
  }
  // A null controller or a null set must be accepted; these two calls pass by returning.
  CarObjekt::holdSteeringTrack(nullptr, 0, sets[0]);
  CarObjekt::holdSteeringTrack(ctl, 0, nullptr);
  // This gives up the references from creation. The controller holds its own on the registered
  // sets until it is released.
  for (auto* s : sets) s->Release();
  ctl->Release();
}

// A negative value in an entry means that it has none of its own. Entry 0 says -1 for the grip and
// nothing for accelerate, so it takes 0.6 and 0.9 from the default, while its mass of 2 wins over
// the default's 3.
TEST(CarMaterialData, LookUpFillsNegativeValuesFromTheDefaultEntry) {
  auto* set = new CarObjekt::MaterialData(
      parse(L"<WHEEL_MATERIAL_TYPE NAME=\"SAND\"><WHEEL_MATERIAL_DATA GRIP=\"-1\" MASS=\"2\"/><WHEEL_MATERIAL_DATA/>"
            L"<WHEEL_MATERIAL_DATA/><WHEEL_MATERIAL_DATA/><DEFAULT GRIP=\"0.6\" ACCELERATE=\"0.9\" MASS=\"3\"/>"
            L"</WHEEL_MATERIAL_TYPE>"));
  GroundTireData* first = set->getMaterialData(0);
  EXPECT_FLOAT_EQ(first->grip, 0.6f);
  EXPECT_FLOAT_EQ(first->accelerate, 0.9f);
  EXPECT_FLOAT_EQ(first->mass, 2.0f) << "its own value stays";
  EXPECT_FLOAT_EQ(set->getEntry(0).grip, 0.6f) << "kept in the entry";
  // The addresses are compared, not the values: an index outside the list yields the default entry
  // itself.
  EXPECT_EQ(set->getMaterialData(5), &set->getDefault()) << "a wheel beyond the four entries";
  EXPECT_EQ(set->getMaterialData(-1), &set->getDefault());
  set->release();
}

// The value runs linearly from the low one at speed 0 to the high one at 100: at 50 it is 1 + (3 -
// 1) * 0.5 = 2. Speeds outside are clamped, so -5 gives 1 and 150 gives 3.
TEST(GroundTireData, StiffnessFollowsTheSpeedBetweenItsBounds) {
  GroundTireData e;
  e.stiffnessLatLow = 1.0f, e.stiffnessLatHigh = 3.0f;  // 0 .. 100
  struct Case {
    float speed, stiffness;
  } cases[] = {{50, 2}, {-5, 1}, {0, 1}, {100, 3}, {150, 3}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(e.getStiffness(1, c.speed), c.stiffness) << c.speed;
  // Direction 1 would give 2 at this speed, so a result of 1 shows that the lateral values set
  // above were not used.
  EXPECT_EQ(e.getStiffness(0, 50), 1.0f) << "the longitudinal direction has its own values";
}

}  // namespace
