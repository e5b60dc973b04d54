// The day cycle: phases and blends at the documented times, the clock
// setters, configuration, cloud binding and the console commands.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/XMLNode.h"
#include "engine/objects/CloudLayer.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/SunLightSystem.h"
#include "tests/engine/scene/SceneTestSupport.h"

namespace {

using Trov::SunLightSystem;
using Trov::TypedConsoleCommand;

std::wstring timeOf(SunLightSystem& sun) { return sun.getTimeString(); }

// A new sun has a day of 60 seconds, so the times here are seconds out of 60. Each phase lasts a
// quarter of the day and blends into the next one.
TEST(DayCycle, PhasesAndBlendsAtTheDocumentedTimes) {
  SunLightSystem sun;
  sun.setTime(15.0);  // fraction 0.25 still belongs to the night, fully blended
  EXPECT_EQ(sun.getCurrentPhase(), 0);
  EXPECT_DOUBLE_EQ(sun.getCurvedBlend(), 1.0);
  // At blend 1 the colour has fully reached that of the following phase, although the current
  // phase is still 0.
  EXPECT_FLOAT_EQ(sun.getDiffuseColor().g, 213.0f / 255.0f);
  sun.setTime(16.0);
  EXPECT_EQ(sun.getCurrentPhase(), 1);
  // One second into the phase's 15 gives a linear share t of 1/15, and the curve is 1 - (1 - t)^4,
  // which rises fast at first and flattens toward the end.
  EXPECT_NEAR(sun.getCurvedBlend(), 1.0 - std::pow(14.0 / 15.0, 4), 1e-12);
  sun.setTime(54.0);  // fraction 0.9: evening toward night
  EXPECT_EQ(sun.getCurrentPhase(), 3);
  EXPECT_EQ(sun.getNextPhase(), 0);
  // Evening starts at fraction 0.75, so (0.9 - 0.75) / 0.25 = 0.6. The phase after 3 wraps round
  // to 0.
  EXPECT_NEAR(sun.getLinearBlend(), 0.6, 1e-12);
  // Checked in the middle of a blend, where a plain mix of two directions would come out shorter
  // than 1.
  EXPECT_NEAR(D3DXVec3Length(&sun.getLightDirection()), 1.0f, 1e-6f);
  sun.setTime(52.5);  // fraction 0.875
  EXPECT_NEAR(sun.getDayPhasePosition(), 0.0f, 1e-6f);
  sun.setTime(0.0);
  EXPECT_NEAR(sun.getDayPhasePosition(), 0.5f, 1e-6f);
}

TEST(DayCycle, ClockSetters) {
  SunLightSystem sun;
  sun.setTime(45.0);
  EXPECT_EQ(timeOf(sun), L"18:00:00");
  // Times outside the day wrap round: -10 + 60 = 50.
  sun.setTime(-10.0);
  EXPECT_DOUBLE_EQ(sun.getTime(), 50.0);
  sun.setTimeOfDay(-1, 0, 0);
  EXPECT_EQ(timeOf(sun), L"23:00:00");
  // Each field wraps by itself without carrying into the next; with a carry this would read
  // 02:02:01.
  sun.setTimeOfDay(25, 61, 61);
  EXPECT_EQ(timeOf(sun), L"01:01:01");
  sun.setTime(30.0);
  // Changing the length keeps the time of day, not the seconds: 30 of 60 becomes 60 of 120.
  EXPECT_TRUE(sun.setDayLength(120.0));
  EXPECT_DOUBLE_EQ(sun.getTime(), 60.0);
  EXPECT_FALSE(sun.setDayLength(-5.0));
  EXPECT_FALSE(sun.setDayLength(NAN));
  EXPECT_DOUBLE_EQ(sun.getDayLength(), 120.0);
  // A day length of zero freezes the clock.
  EXPECT_TRUE(sun.setDayLength(0.0));
  // The time of day can still be set and read at length zero; only advancing has no effect.
  sun.setTimeOfDay(6, 0, 0);
  sun.advanceTime(10.0);
  EXPECT_EQ(timeOf(sun), L"06:00:00");
}

TEST(DayCycle, ConsoleRefusesInvalidValues) {
  SunLightSystem sun;
  bool handled = false;
  TypedConsoleCommand set(L"sun_settime 7 5 9");
  sun.execute(set, handled);
  // The reply repeats the numbers unpadded, while the clock pads them to two digits.
  EXPECT_EQ(set.getReply(), L"Tageszeit geändert auf:7:5:9");
  EXPECT_EQ(timeOf(sun), L"07:05:09");
  // One field per command lies just outside its range. Unlike setTimeOfDay, the console refuses
  // such values instead of wrapping them.
  for (const wchar_t* bad : {L"SUN_SetTime 24 0 0", L"SUN_SetTime 1 -1 0", L"SUN_SetTime 1 0 60"}) {
    TypedConsoleCommand typed(bad);
    sun.execute(typed, handled);
    EXPECT_NE(typed.getReply().find(L"ungültig"), std::wstring::npos) << bad;
  }
  EXPECT_EQ(timeOf(sun), L"07:05:09");
  TypedConsoleCommand length(L"SUN_SetDayDuration 120");
  sun.execute(length, handled);
  EXPECT_EQ(length.getReply(), L"Tagesdauer geändert auf:120 sek");
  // Zero is refused here although setDayLength accepts it.
  for (const wchar_t* bad : {L"SUN_SetDayDuration 0", L"SUN_SetDayDuration -3", L"SUN_SetDayDuration abc"}) {
    TypedConsoleCommand typed(bad);
    sun.execute(typed, handled);
    EXPECT_NE(typed.getReply().find(L"ungültig"), std::wstring::npos) << bad;
  }
  EXPECT_DOUBLE_EQ(sun.getDayLength(), 120.0);
}

// Keeps the last values the sun handed over, so that the test can compare them with the
// configuration.
class Cloud : public scenetest::BoxObjekt, public Trov::CloudLayer {
 public:
  explicit Cloud(const std::wstring& name) : BoxObjekt(name, D3DXVECTOR3(0, 0, 0)) {}
  bool isCloud() const override { return true; }
  void setCloudColor(float r, float g, float b, float a) override { color = D3DXVECTOR4(r, g, b, a); }
  void setCloudDensityOffset(float first, float second) override { density = D3DXVECTOR2(first, second); }
  void setCloudRotationSpeed(float s) override { speed = s; }
  D3DXVECTOR4 color{0, 0, 0, 0};
  D3DXVECTOR2 density{0, 0};
  float speed = 0;
};

TEST(DayCycle, ConfigurationAndClouds) {
  SunLightSystem sun;
  Trov::XMLNode node;
  ASSERT_TRUE(
      node.load(L"<SUNLIGHT_CONFIG TAGES_DAUER=\"100\"><UHRZEIT STUNDE=\"12\"/>"
                L"<MITTAG TAG_PARAM=\"0.5\" INTENSITY=\"2\"><COLORS DIFFUSE=\"ff102030\"/><LIGHTDIR X=\"0\" Y=\"1\" "
                L"Z=\"1\"/></MITTAG>"
                L"<CLOUD_PARAM><MITTAG COLOR=\"80ff0000\" SPEED=\"2\" DENSITY=\"0.5 0.25\"/></CLOUD_PARAM>"
                L"<CLOUD_PARAM/><CLOUD_PARAM/></SUNLIGHT_CONFIG>",
                1));
  sun.loadFromNode(node);
  EXPECT_DOUBLE_EQ(sun.getDayLength(), 100.0);
  // Hour 12 is half of the 100 second day.
  EXPECT_DOUBLE_EQ(sun.getTime(), 50.0);
  // The colour text is ARGB in hex, so red is the 10 after the alpha ff.
  EXPECT_FLOAT_EQ(sun.getPhase(2).diffuse.x, 0x10 / 255.0f);
  EXPECT_FLOAT_EQ(sun.getPhase(2).intensity, 2.0f);
  // Empty CLOUD_PARAM nodes count as records too.
  ASSERT_EQ(sun.getCloudParams().size(), 3u);

  Trov::ObjektManager objects;
  auto* plain = new scenetest::BoxObjekt(L"ground", D3DXVECTOR3(0, 0, 0));
  auto* c1 = new Cloud(L"c1");
  auto* c2 = new Cloud(L"c2");
  objects.add(plain, true);
  objects.add(c1, true);
  objects.add(c2, true);
  sun.findSunObjekte(objects);
  int bound = 0;
  for (const auto& c : sun.getCloudParams()) bound += c.object != nullptr;
  EXPECT_EQ(bound, 2);  // the third record stays unbound
  sun.setTime(50.0);    // midday, blend 0
  // Which cloud the first record gets is left open, so the test looks it up; only that record
  // carries the midday values.
  const Cloud* first = sun.getCloudParams()[0].object == c1 ? c1 : c2;
  EXPECT_FLOAT_EQ(first->color.x, 1.0f);
  EXPECT_FLOAT_EQ(first->density.y, 0.25f);
  EXPECT_FLOAT_EQ(first->speed, 2.0f);
}

}  // namespace
