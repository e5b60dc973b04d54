// The shop screens with the part alone: a ShopScreens on a fake game (no
// program entry), the demo's choice screens on the null device, the car
// selection menu of two parts whose previews are in the engine's objects,
// and a profile of the test's folder.
//
// A locked part the profile can pay for shows its price and the buy button
// and its preview glows blue; buying it takes the money, unlocks it, saves
// the profiles (a new manager reads the money and the part back) and it may
// then be used. Too little money or a debt buys nothing: the buy button
// stays hidden, the preview glows red and a click changes nothing. An
// unlocked part hides the buy button and the price and glows green. Outside
// the choice screens a step changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/TextManager.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/menus/ShopScreens.h"
#include "game/rules/GameLog.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectMenu.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/textcodec.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/game/rules/RulesTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using menuflow::GameState;

constexpr int kPrice = 150;
const D3DXCOLOR kShownGreen(0.0f, 1.0f, 0.0f, 1.0f);
const D3DXCOLOR kShownBlue(0.0f, 0.0f, 1.0f, 1.0f);
const D3DXCOLOR kShownRed(1.0f, 0.0f, 0.0f, 1.0f);

std::string shopNarrow(const std::wstring& text) { return win32::wideToUtf8(text); }

// The game as the shop screens see it: the selection menus are the test's.
class FakeShopGame : public ShopScreensHost {
 public:
  GameState gameState() const override { return state; }
  SelectMenu* selection(const std::wstring& name) const override { return findSelectMenu(menus, name); }
  SelectableScenePart* selectedPart(const std::wstring& name) const override {
    SelectMenu* menu = selection(name);
    return menu != nullptr ? menu->getSelectedPart() : nullptr;
  }
  void profilesSaved(bool saved) override { saves.push_back(saved); }

  GameState state = GameState::CarChoice;
  std::vector<SelectMenu*> menus;
  std::vector<bool> saves;
};

// A preview object of a selectable part: a plain object of a name.
class ShopPreview : public Trov::BaseObjekt {
 public:
  ShopPreview(const Trov::XMLNode& node, Trov::ObjektManager* manager) : BaseObjekt(node, manager) {}

 protected:
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_position, m_position); }
};

class ShopPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    rulestest::resetRules();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Spielablauf.lng"));
    // The shop's texts come from the engine's table, as in the game.
    ASSERT_TRUE(engineTexts().loadFile(L"data\\Texte\\Common\\Spielablauf.lng"));
    ASSERT_NO_FATAL_FAILURE(loadDemoScreens({L"data\\GUI\\Common\\Auswahl.gui"}));
    ASSERT_NE(gui().findWindow(GameIds::kCarBuyButton), nullptr);

    // The player's files are written in the test's folder.
    fs::current_path(dir.path());
    gameLog().open(dir.winPath() + L"logs\\Tolvo.log");
    ProfilManager* profiles = ProfilManager::getInstance();
    profiles->load(ProfilManager::kFileName);
    m_profile = new Profil(L"Kunde");
    ASSERT_EQ(profiles->addProfil(m_profile), ProfilManager::Result::Done);
    ASSERT_EQ(profiles->setActiveProfil(m_profile), ProfilManager::Result::Done);

    // Two cars: "Rakete" locked for a price, "Flitzer" free; each with a
    // preview in the engine's objects, where the selection menu looks.
    Trov::ObjektManager* objects = Trov::TrovEngine::getInstance().getObjektManager();
    for (const wchar_t* name : {L"V_Rakete", L"V_Flitzer", L"V_Anderes"}) {
      ASSERT_TRUE(objects->add(new ShopPreview(rulestest::parse(std::wstring(L"<OBJEKT NAME=\"") + name +
                                                                L"\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"),
                                               objects),
                               true));
    }
    rulestest::loadParts(m_parts,
                         {L"<CAR TYPE=\"CAR\" NAME=\"Rakete\" UNLOCKED=\"0\" PRICE=\"" + std::to_wstring(kPrice) +
                              L"\"><PREVIEW><OBJECT_NAMES>\"|V_Rakete|\"</OBJECT_NAMES></PREVIEW>"
                              L"<CAR_PARAMS SPEED_INDEX=\"0.5\"/></CAR>",
                          L"<CAR TYPE=\"CAR\" NAME=\"Flitzer\" UNLOCKED=\"1\" PRICE=\"500\">"
                          L"<PREVIEW><OBJECT_NAMES>\"|V_Flitzer|\"</OBJECT_NAMES></PREVIEW></CAR>"});
    auto host = std::make_unique<FakeShopGame>();
    game = host.get();
    loadSelectMenus(rulestest::parse(L"<MENUITEMS><MENU NAME=\"AUTO\" TYP=\"CAR\"/></MENUITEMS>"), game->menus);
    cars = findSelectMenu(game->menus, GameIds::kCarSelectMenu);
    ASSERT_NE(cars, nullptr);
    ASSERT_EQ(cars->getPartCount(), 2);
    links.objects = objects;
    links.gui = &gui();
    links.profiles = profiles;
    links.modes = RennmodusManager::getInstance();
    links.texts = &engineTexts();
    shop = std::make_unique<ShopScreens>(std::move(host), links);
  }
  void TearDown() override {
    if (game != nullptr) releaseSelectMenus(game->menus);
    shop.reset();
    Trov::TrovEngine::getInstance().getObjektManager()->releaseAll();
    rulestest::resetRules();
    engineTexts().clear();
    fs::current_path(m_before);
    guitest::GUITest::TearDown();
  }

  static Trov::TextManager& engineTexts() { return Trov::TrovEngine::getInstance().getTextManager(); }
  // Selects the car of that name in the menu.
  void selectCar(const std::wstring& name) {
    for (int i = 0; i < cars->getPartCount(); ++i) {
      cars->select(i);
      if (cars->getSelectedPart() != nullptr && cars->getSelectedPart()->getName() == name) return;
    }
    ADD_FAILURE() << "no car " << shopNarrow(name);
  }
  SelectableScenePart* car(const wchar_t* name) const { return ScenePartManager::getInstance()->find(L"CAR", name); }
  // The goal a window of the choice screen was last sent to ("AN" shown,
  // "AUS" hidden).
  static std::wstring goalOf(const wchar_t* id) {
    Trov::GUIWindow* window = gui().findWindow(id);
    return window != nullptr ? window->getTargetState().name : L"(none)";
  }
  static std::wstring textOfWindow(const wchar_t* id) {
    Trov::GUIWindow* window = gui().findWindow(id);
    if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label->getText();
    if (auto* button = dynamic_cast<Trov::GUIButton*>(window))
      return button->getLabel() != nullptr ? button->getLabel()->getText() : L"(no label)";
    return L"(none)";
  }
  static Trov::BaseObjekt* preview(const wchar_t* name) {
    return Trov::TrovEngine::getInstance().getObjektManager()->find(name);
  }
  static bool glows(const wchar_t* name) {
    Trov::BaseObjekt* object = preview(name);
    return object != nullptr && object->getRenderPassFlags().isInRenderPass({GameIds::kGlowPass});
  }
  static bool sameColour(const D3DXCOLOR& a, const D3DXCOLOR& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
  }
  Trov::GUIWindow& buyButton() const { return *gui().findWindow(GameIds::kCarBuyButton); }

  FakeShopGame* game = nullptr;
  SelectMenu* cars = nullptr;
  // The engine objects the part works on (it keeps a reference).
  EngineLinks links;
  std::unique_ptr<ShopScreens> shop;
  Profil* m_profile = nullptr;  // the manager's

 private:
  testsupport::TempDir m_parts;
  fs::path m_before = fs::current_path();
};

TEST_F(ShopPart, ALockedAffordablePartShowsItsPriceAndTheBuyButtonAndBuyingItUnlocksItAndSaves) {
  m_profile->setMoney(200);
  // Another object glowing from before loses its glow.
  preview(L"V_Anderes")->getRenderPassFlags().setEnabled({GameIds::kGlowPass}, true);
  selectCar(L"Rakete");
  shop->step();
  EXPECT_EQ(goalOf(GameIds::kCarBuyButton), GameIds::kGoalShown);
  EXPECT_EQ(goalOf(GameIds::kCarPrice), GameIds::kGoalShown);
  EXPECT_EQ(textOfWindow(GameIds::kCarPrice), L"Preis: 150 \u20ac");
  EXPECT_EQ(goalOf(GameIds::kCarBalance), GameIds::kGoalShown);
  EXPECT_EQ(textOfWindow(GameIds::kCarBalance), L"Guthaben: 200 \u20ac");
  EXPECT_TRUE(glows(L"V_Rakete"));
  EXPECT_TRUE(sameColour(preview(L"V_Rakete")->getMaskColor(), kShownBlue)) << "blue: for sale and affordable";
  EXPECT_FALSE(glows(L"V_Flitzer"));
  EXPECT_FALSE(glows(L"V_Anderes"));
  EXPECT_FALSE(shop->maySelectedBeUsed(GameIds::kCarSelectMenu));

  shop->buy(GameIds::kCarSelectMenu, buyButton());
  EXPECT_EQ(m_profile->getMoney(), 200 - kPrice);
  EXPECT_TRUE(m_profile->isUnlocked(car(L"Rakete")));
  EXPECT_EQ(game->saves, std::vector<bool>{true}) << "the profiles are saved once";
  EXPECT_EQ(goalOf(GameIds::kCarBuyButton), GameIds::kGoalHidden) << "the clicked button fades out";
  EXPECT_TRUE(shop->maySelectedBeUsed(GameIds::kCarSelectMenu));
  ProfilManager again;
  ASSERT_TRUE(again.load(ProfilManager::kFileName));
  ASSERT_NE(again.getActiveProfil(), nullptr);
  EXPECT_EQ(again.getActiveProfil()->getMoney(), 200 - kPrice);
  EXPECT_TRUE(again.getActiveProfil()->isUnlocked(car(L"Rakete")));

  // Bought: no price, no buy button, a green glow; a second click buys nothing.
  shop->step();
  EXPECT_EQ(goalOf(GameIds::kCarBuyButton), GameIds::kGoalHidden);
  EXPECT_EQ(goalOf(GameIds::kCarPrice), GameIds::kGoalHidden);
  EXPECT_EQ(textOfWindow(GameIds::kCarBalance), L"Guthaben: 50 \u20ac");
  EXPECT_TRUE(sameColour(preview(L"V_Rakete")->getMaskColor(), kShownGreen));
  shop->buy(GameIds::kCarSelectMenu, buyButton());
  EXPECT_EQ(m_profile->getMoney(), 200 - kPrice);
  EXPECT_EQ(game->saves.size(), 1u);
}

TEST_F(ShopPart, TooLittleMoneyOrADebtBuysNothing) {
  for (const int money : {kPrice - 1, -kPrice, -1}) {
    m_profile->setMoney(money);
    selectCar(L"Rakete");
    buyButton().startAnimation(GameIds::kGoalShown, 1.0);
    shop->step();
    EXPECT_EQ(goalOf(GameIds::kCarBuyButton), GameIds::kGoalHidden) << money;
    EXPECT_EQ(goalOf(GameIds::kCarPrice), GameIds::kGoalShown) << money;
    EXPECT_TRUE(glows(L"V_Rakete")) << money;
    EXPECT_TRUE(sameColour(preview(L"V_Rakete")->getMaskColor(), kShownRed)) << money << ": red, too expensive";
    shop->buy(GameIds::kCarSelectMenu, buyButton());
    EXPECT_EQ(m_profile->getMoney(), money);
    EXPECT_FALSE(m_profile->isUnlocked(car(L"Rakete"))) << money;
    EXPECT_FALSE(shop->maySelectedBeUsed(GameIds::kCarSelectMenu)) << money;
  }
  EXPECT_TRUE(game->saves.empty()) << "nothing bought, nothing saved";
}

TEST_F(ShopPart, AnUnlockedPartHidesTheBuyButtonAndOutsideTheChoicesNothingChanges) {
  m_profile->setMoney(1000);
  selectCar(L"Rakete");
  shop->step();
  ASSERT_EQ(goalOf(GameIds::kCarBuyButton), GameIds::kGoalShown);
  selectCar(L"Flitzer");
  shop->step();
  EXPECT_EQ(goalOf(GameIds::kCarBuyButton), GameIds::kGoalHidden);
  EXPECT_EQ(goalOf(GameIds::kCarPrice), GameIds::kGoalHidden);
  EXPECT_TRUE(glows(L"V_Flitzer"));
  EXPECT_FALSE(glows(L"V_Rakete"));
  EXPECT_TRUE(sameColour(preview(L"V_Flitzer")->getMaskColor(), kShownGreen));
  EXPECT_TRUE(shop->maySelectedBeUsed(GameIds::kCarSelectMenu));
  // A menu the game does not have: nothing to use, nothing to buy.
  EXPECT_FALSE(shop->maySelectedBeUsed(GameIds::kTrackSelectMenu));
  shop->buy(GameIds::kTrackSelectMenu, buyButton());
  EXPECT_EQ(m_profile->getMoney(), 1000);

  // Outside the choices a step leaves the glow and the windows as they are.
  game->state = GameState::MainMenu;
  selectCar(L"Rakete");
  shop->step();
  EXPECT_TRUE(glows(L"V_Flitzer"));
  EXPECT_EQ(goalOf(GameIds::kCarBuyButton), GameIds::kGoalHidden);
  EXPECT_TRUE(game->saves.empty());
}

}  // namespace
