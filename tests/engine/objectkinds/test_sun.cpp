// Sky objects from objects files: the three kinds and their settings, the
// clouds turning with the game clock, copies, pick rays, and the day cycle
// binding the cloud layers and driving them through the day.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objectkinds/GameStep.h"
#include "engine/objectkinds/SunObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SunLightSystem.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// The node dies when this returns, so the settings the tests read afterwards must have been taken
// over in the constructor. The null argument means the object is built without a manager.
std::unique_ptr<SunObjekt> makeSun(const std::wstring& sunData) {
  const XMLNode node = parse(L"<OBJEKT NAME=\"S\" TYPE=\"SUN\">" + sunData + L"</OBJEKT>");
  return std::unique_ptr<SunObjekt>(new SunObjekt(node, nullptr));
}

TEST(SunObjekt, SunDataPicksTheKindAndItsSettings) {
  // The mere presence of IS_CLOUD makes a cloud, even with "0" or an empty value, and it wins over
  // IS_SUN. Without it, IS_SUN="0" gives the background and other numbers such as 7 still give a
  // sun.
  struct Case {
    const wchar_t* data;
    int type;
    float strength;
  } cases[] = {
      {L"", SunObjekt::kSun, 100.0f},
      {L"<SUN_DATA SUN_STRENGTH=\"40\"/>", SunObjekt::kSun, 40.0f},
      {L"<SUN_DATA IS_SUN=\"0\"/>", SunObjekt::kBackground, 100.0f},
      {L"<SUN_DATA IS_SUN=\"7\"/>", SunObjekt::kSun, 100.0f},
      {L"<SUN_DATA IS_CLOUD=\"0\"/>", SunObjekt::kCloud, 100.0f},
      {L"<SUN_DATA IS_SUN=\"1\" IS_CLOUD=\"\"/>", SunObjekt::kCloud, 100.0f},
  };
  for (const Case& c : cases) {
    auto sun = makeSun(c.data);
    EXPECT_EQ(sun->getSkyType(), c.type) << c.data;
    EXPECT_EQ(sun->isCloud(), c.type == SunObjekt::kCloud) << c.data;
    EXPECT_FLOAT_EQ(sun->getSunStrength(), c.strength) << c.data;
  }
  // With no SUN_DATA at all, the cloud values still have to hold usable defaults.
  auto defaults = makeSun(L"");
  EXPECT_FLOAT_EQ(defaults->getCloudRotationSpeed(), 0.1f);
  EXPECT_FLOAT_EQ(defaults->getCloudDensityOffset()[0], 1.0f);
  EXPECT_FLOAT_EQ(defaults->getCloudDensityOffset()[1], 0.0f);
  EXPECT_FLOAT_EQ(defaults->getCloudColor()[3], 1.0f);

  // CLOUD_COLOR is hexadecimal in the order alpha, red, green, blue, while getCloudColor returns
  // red first and alpha last. So 80ff4000 reads back as 255, 64, 0 and 128, each divided by 255.
  auto cloud = makeSun(
      L"<SUN_DATA IS_CLOUD=\"1\" CLOUD_SPEED=\"0.5\" CLOUD_COLOR=\"80ff4000\" CLOUD_DENSITY_OFFSET=\"2\" "
      L"CLOUD_TEXTURE=\"GibtEsNicht\"/>");
  EXPECT_FLOAT_EQ(cloud->getCloudRotationSpeed(), 0.5f);
  EXPECT_FLOAT_EQ(cloud->getCloudColor()[0], 1.0f);
  EXPECT_FLOAT_EQ(cloud->getCloudColor()[1], 64.0f / 255.0f);
  EXPECT_FLOAT_EQ(cloud->getCloudColor()[2], 0.0f);
  EXPECT_FLOAT_EQ(cloud->getCloudColor()[3], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(cloud->getCloudDensityOffset()[0], 2.0f);
  EXPECT_FLOAT_EQ(cloud->getCloudDensityOffset()[1], 0.0f) << "a missing second value keeps its default";
  EXPECT_EQ(cloud->getCloudTexture(), nullptr) << "an unknown texture name gives none";

  EXPECT_FALSE(cloud->createPhysX()) << "the sky asks for no physics";
  float distance = 0.0f;
  // The ray starts at z = -5 and runs straight through the origin, yet the sky must never be
  // picked.
  EXPECT_FALSE(cloud->getIntersectionDist(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 1), distance));
}

TEST(SunObjekt, CloudsTurnWithTheGameClockAndCopiesKeepTheirTurn) {
  double step = 10.0;
  // The lambda captures step by reference, so each later assignment changes what the next update
  // sees.
  setGameStepSource([&step] { return step; });
  auto cloud = makeSun(L"<SUN_DATA IS_CLOUD=\"1\" CLOUD_SPEED=\"0.1\"/>");
  LookAtCamera camera(L"C");
  cloud->update(camera, false);
  EXPECT_FLOAT_EQ(cloud->getCloudRotation(), 1.0f) << "0.1 per second for 10 seconds";
  step = 0.0;  // paused
  cloud->update(camera, false);
  // A step of zero adds nothing, and the turn already made is kept rather than reset.
  EXPECT_FLOAT_EQ(cloud->getCloudRotation(), 1.0f);
  std::unique_ptr<BaseObjekt> copy(cloud->clone());
  auto* sky = dynamic_cast<SunObjekt*>(copy.get());
  ASSERT_NE(sky, nullptr);
  EXPECT_TRUE(sky->isCloud());
  // The copy takes over the running rotation as well as the settings, so it continues from the
  // same angle.
  EXPECT_FLOAT_EQ(sky->getCloudRotation(), 1.0f);
  // The source refers to a local variable and has to be removed before that variable goes out of
  // scope.
  setGameStepSource({});
  // The first release() takes the pointer out of the unique_ptr, the second drops the object's
  // reference, so delete is not called on it.
  copy.release()->release();
}

TEST(SunObjekt, TheDayCycleDrivesItsCloudLayersAndLeavesTheRestAlone) {
  // loadObjects can create the SUN nodes only while their kind is registered; the end of the test
  // removes it again.
  SunObjekt::registerKind();
  ObjektManager objects;
  // The sun comes first by name and in the file, so binding simply the first object would be
  // caught. Both clouds start with equal values, which makes any change by the day cycle visible.
  const XMLNode file = parse(
      LR"(<OBJEKTE>
      <OBJEKT NAME="A_SONNE" TYPE="SUN"/>
      <OBJEKT NAME="B_WOLKEN" TYPE="SUN"><SUN_DATA IS_CLOUD="1" CLOUD_COLOR="ff102030" CLOUD_SPEED="0.3"/></OBJEKT>
      <OBJEKT NAME="C_WOLKEN" TYPE="SUN"><SUN_DATA IS_CLOUD="1" CLOUD_COLOR="ff102030" CLOUD_SPEED="0.3"/></OBJEKT>
    </OBJEKTE>)");
  ASSERT_EQ(objects.loadObjects(file).size(), 3u);
  SunLightSystem sun;
  // TAG_PARAM is the fraction of the day: 0 is midnight and 0.5 noon. There is a single
  // CLOUD_PARAM record for two cloud layers.
  sun.loadFromNode(
      parse(LR"(<SUNLIGHT_CONFIG TAGES_DAUER="100">
      <NACHT TAG_PARAM="0"/><MORGEN TAG_PARAM="0.25"/><MITTAG TAG_PARAM="0.5"/><ABEND TAG_PARAM="0.75"/>
      <CLOUD_PARAM>
        <NACHT COLOR="ff000000" DENSITY="1 0" SPEED="0"/><MORGEN COLOR="ffff0000" DENSITY="2 -1" SPEED="1"/>
        <MITTAG COLOR="ffffffff" DENSITY="3 -2" SPEED="2"/><ABEND COLOR="ff0000ff" DENSITY="2 -1" SPEED="1"/>
      </CLOUD_PARAM></SUNLIGHT_CONFIG>)"));
  // Binding searches the loaded objects and pairs them with the loaded records, so it has to
  // follow both loads. One record means one binding, although two clouds exist.
  sun.findSunObjekte(objects);
  ASSERT_EQ(sun.getCloudParams().size(), 1u);
  // The first cloud layer in the registry's order; the sun is never bound.
  auto* bound = dynamic_cast<SunObjekt*>(sun.getCloudParams()[0].object);
  ASSERT_NE(bound, nullptr);
  ASSERT_TRUE(bound->isCloud());
  // Whichever cloud was not bound is fetched by the other name, so the test does not depend on the
  // registry's order.
  auto* extra = dynamic_cast<SunObjekt*>(objects.find(bound->getName() == L"B_WOLKEN" ? L"C_WOLKEN" : L"B_WOLKEN"));

  // Noon: the noon record exactly.
  sun.setTimeOfDay(12, 0, 0);
  // updateLighting carries the new time into the bound layer, so it is called after each
  // setTimeOfDay.
  sun.updateLighting();
  EXPECT_NEAR(bound->getCloudColor()[0], 1.0f, 1e-3f);
  EXPECT_NEAR(bound->getCloudColor()[2], 1.0f, 1e-3f);
  EXPECT_NEAR(bound->getCloudDensityOffset()[0], 3.0f, 1e-3f);
  EXPECT_NEAR(bound->getCloudRotationSpeed(), 2.0f, 1e-3f);
  // Midnight: dark clouds that stand still.
  sun.setTimeOfDay(0, 0, 0);
  sun.updateLighting();
  EXPECT_NEAR(bound->getCloudColor()[0], 0.0f, 1e-3f);
  EXPECT_NEAR(bound->getCloudRotationSpeed(), 0.0f, 1e-3f);
  // The layer beyond the records keeps its own values.
  EXPECT_NEAR(extra->getCloudColor()[0], 16.0f / 255.0f, 1e-4f);
  // Still the file's values after two updates: hex 10 is 16, hence 16/255, and the speed is 0.3.
  EXPECT_FLOAT_EQ(extra->getCloudRotationSpeed(), 0.3f);
  unregisterObjektKind(L"SUN");
}

}  // namespace
