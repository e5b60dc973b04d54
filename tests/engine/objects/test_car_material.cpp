// The car's tyre data sets: entries per wheel, the "DEFAULT" entry and its
// two sources, copies that own their entries.
#include <gtest/gtest.h>

#include "engine/core/XMLNode.h"
#include "engine/objects/CarObjekt.h"

namespace {

using namespace Trov;

XMLNode parse(const std::wstring& text) {
  XMLNode node;
  EXPECT_TRUE(node.load(text, 1)) << "bad test text";
  return node;
}

const wchar_t* kSet =
    L"<WHEEL_MATERIAL_TYPE NAME=\"ASPHALT\" DEFAULT=\"%\"><WHEEL_MATERIAL_DATA GRIP=\"1\"/>"
    L"<WHEEL_MATERIAL_DATA GRIP=\"2\"/><WHEEL_MATERIAL_DATA GRIP=\"3\"/>#</WHEEL_MATERIAL_TYPE>";

std::wstring setText(const std::wstring& defaultIndex, const std::wstring& defaultChild) {
  std::wstring s = kSet;
  s.replace(s.find(L'%'), 1, defaultIndex);
  s.replace(s.find(L'#'), 1, defaultChild);
  return s;
}

TEST(CarMaterialData, TakesItsDefaultEntryFromTheIndexOrTheChild) {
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
  auto* set = new CarObjekt::MaterialData(parse(setText(L"0", L"")));
  auto* copy = new CarObjekt::MaterialData(*set);
  EXPECT_EQ(copy->getName(), L"ASPHALT");
  EXPECT_NE(copy->getId(), set->getId());
  set->clear();
  EXPECT_EQ(set->getNumEntries(), 0);
  EXPECT_EQ(set->getEntry(1).grip, 1.0f) << "default stays";
  set->release();
  ASSERT_EQ(copy->getNumEntries(), 3) << "the copy is untouched";
  EXPECT_EQ(copy->getEntry(1).grip, 2.0f);
  copy->release();
}

}  // namespace
