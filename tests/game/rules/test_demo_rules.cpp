// The demo's rules data read as the game reads it: every file a scene part
// names exists, every selectable part is read and names known scene parts,
// the race modes fit the parts, and each mode a player can choose starts a
// round with the demo car.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/NamenManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SceneManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "tests/game/rules/RulesTestSupport.h"

namespace {

using rulestest::narrow;

class DemoRules : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  }
  testsupport::CwdGuard m_cwd;
  Trov::LogSilence m_quiet;
};

TEST_F(DemoRules, TheDemosRulesDataIsWholeAndFitsTogether) {
  Trov::XMLNode names;
  ASSERT_TRUE(names.load(L"data\\Namen.nam"));
  NamenManager::getInstance()->load(names);
  EXPECT_GE(NamenManager::getInstance()->getVornamen().size(), 10u);
  EXPECT_GE(NamenManager::getInstance()->getNachnamen().size(), 10u);

  // Scene parts: every file reference names a file of the demo, under a key
  // the loader or the level knows.
  SceneManager& scenes = *SceneManager::getInstance();
  ASSERT_TRUE(scenes.loadFile(L"data\\scenes.scn"));
  std::set<std::wstring> keys{L"STREET_CONFIG", L"SUNLIGHT_CONFIG", L"CAMERA_ATTACH_CONFIG", L"GUI_MENUHELPER_CONFIG"};
  for (int stage = SCENELOAD_SOUNDS; stage <= SCENELOAD_GUI; ++stage)
    keys.insert(getSceneLoadKey(static_cast<SceneLoadType>(stage)));
  Trov::GOBOrder& order = Trov::GOBManager::getInstance().getOrder(L"DEFAULT");
  for (const Scene* part : scenes.getSceneParts()) {
    for (const Trov::XMLNode* child : part->getConfig().getChildren()) {
      EXPECT_TRUE(keys.count(child->getName())) << narrow(part->getName() + L": " + child->getName());
      const Trov::XMLAttribute* file = child->getAttribute(L"FILENAME");
      ASSERT_NE(file, nullptr) << narrow(part->getName() + L": " + child->getName());
      EXPECT_TRUE(Trov::fileExists(file->getValue(), order)) << narrow(file->getValue());
    }
  }

  // Selectable parts: every file read; the common part and the menu world,
  // a track, a car and the modes; their scene parts exist.
  Trov::XMLNode items;
  ASSERT_TRUE(items.load(L"data\\gameobjekte.itm"));
  ScenePartManager& parts = *ScenePartManager::getInstance();
  parts.load(items);
  ASSERT_EQ(static_cast<int>(parts.getParts().size()), items.getChildCount(L"ITEM"));
  EXPECT_NE(parts.find(L"COMMON", L"COMMON"), nullptr);
  EXPECT_NE(parts.find(L"MENU", L"SPEEDWAY_MENU"), nullptr);
  EXPECT_FALSE(parts.findByType(L"SPEEDWAY").empty());
  EXPECT_FALSE(parts.findByType(L"CAR").empty());
  for (const SelectableScenePart* part : parts.getParts()) {
    for (const std::wstring& name : part->getObjectLists().sceneParts)
      EXPECT_NE(scenes.findScenePart(name), nullptr) << narrow(part->getName() + L" names " + name);
  }
  for (const SelectableScenePart* part : parts.findByType(L"CAR")) {
    const auto* car = dynamic_cast<const CarScenePart*>(part);
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->getMinIndex() <= car->getIndex() && car->getIndex() <= car->getMaxIndex())
        << narrow(car->getName()) << ": computer drivers must be able to take the player's car";
    EXPECT_FALSE(car->getObjectLists().objectNames.empty()) << narrow(car->getName());
  }

  // Race modes: one of each kind, every mode part names one, a LAN mode.
  Trov::XMLNode modes;
  ASSERT_TRUE(modes.load(L"data\\rennmodi.rm"));
  RennmodusManager& manager = *RennmodusManager::getInstance();
  manager.load(modes);
  ASSERT_NE(manager.getActiveModus(), nullptr);
  bool single = false, championship = false, free = false, network = false;
  for (int i = 0; i < manager.getModusCount(); ++i) {
    Rennmodus* modus = manager.getModus(i);
    championship = championship || dynamic_cast<Meisterschaft*>(modus) != nullptr;
    single =
        single || (dynamic_cast<Einzelrennen*>(modus) != nullptr && dynamic_cast<Meisterschaft*>(modus) == nullptr);
    free = free || dynamic_cast<Einzelrennen*>(modus) == nullptr;
    network = network || modus->isMultiplayer();
    if (auto* cup = dynamic_cast<Meisterschaft*>(modus)) {
      EXPECT_FALSE(cup->getSpeedways().empty());
    }
  }
  EXPECT_TRUE(single && championship && free && network);
  ASSERT_FALSE(parts.findByType(L"MODUS").empty());
  for (const SelectableScenePart* part : parts.findByType(L"MODUS")) {
    const auto* entry = dynamic_cast<const ModusScenePart*>(part);
    ASSERT_NE(entry, nullptr);
    Rennmodus* modus = manager.findModus(entry->getRennmodusName());
    ASSERT_NE(modus, nullptr) << narrow(entry->getName());

    // A round with the demo car on the demo track: the computer drivers
    // find cars of its class.
    auto* car = dynamic_cast<CarScenePart*>(parts.findByType(L"CAR").front());
    ASSERT_TRUE(modus->startModus(modus->isMultiplayer() ? 2 : 1)) << narrow(modus->getName());
    modus->setHumanCar(car, 0);
    modus->setSpeedway(dynamic_cast<SpeedwayScenePart*>(parts.findByType(L"SPEEDWAY").front()));
    ASSERT_NE(modus->getSpeedway(), nullptr);
    EXPECT_TRUE(modus->startRound()) << narrow(modus->getName());
    for (const Participant* p : modus->getAllParticipants()) EXPECT_NE(p->carPart, nullptr);
    modus->reset();
  }
}

}  // namespace
