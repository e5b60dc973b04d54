/*
 * Turns the selected part of the mode, car or track choice into what the player sees: glowing
 * previews, buy button, balance, price, name and the details of a car or race mode. step() works
 * everything out afresh from the host's state, the active profile and the part, and keeps nothing
 * between calls, so the effect of buy() appears with the next step(). The rules of paying and of
 * using a part are not decided here: buy() asks menuflow::buyPart and maySelectedBeUsed() asks
 * menuflow::mayUsePart.
 */
#include "game/app/menus/ShopScreens.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIProgressBar.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "game/app/base/GameIds.h"
#include "game/rules/GameLog.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SelectMenu.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/d3dx9/d3dx9math.h"

namespace {

// The selected part's mask colours: the player may use it, may buy it, or
// cannot pay for it.
const D3DXCOLOR kShopAvailableColour(0.0f, 1.0f, 0.0f, 1.0f);
const D3DXCOLOR kShopAffordableColour(0.0f, 0.0f, 1.0f, 1.0f);
const D3DXCOLOR kShopTooExpensiveColour(1.0f, 0.0f, 0.0f, 1.0f);
// A buy button that bought fades out this fast.
constexpr double kShopBoughtFadeSpeed = 2.0;

// The text of the key in the current language, or null (also without texts).
const Trov::Text* shopText(Trov::TextManager* texts, const wchar_t* key) {
  // The callers test for null: the balance, price and name windows then keep the text they had.
  return texts != nullptr ? texts->getTextObject(key) : nullptr;
}

// Sets the text of a label, of a button's or a bar's label.
void setShopWindowText(Trov::GUIWindow* window, const std::wstring& text) {
  // A dynamic_cast of null gives null, so a null window or one of another kind passes through all
  // three branches and nothing is set.
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) {
    label->setText(text);
  } else if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) {
    if (button->getLabel() != nullptr) button->getLabel()->setText(text);
  } else if (auto* bar = dynamic_cast<Trov::GUIProgressBar*>(window)) {
    if (bar->getLabel() != nullptr) bar->getLabel()->setText(text);
  }
}

}  // namespace

// Only a reference to the links is kept, so they must outlive this object. The button handlers
// capture this and must not be called after its destruction.
ShopScreens::ShopScreens(std::unique_ptr<ShopScreensHost> host, const EngineLinks& links)
    : m_host(std::move(host)), m_links(links) {
  m_buttons.add(
      L"ShopScreens",
      {
          {GameIds::kModeBuyButton, [this](Trov::GUIWindow& button) { buy(GameIds::kModeSelectMenu, button); }},
          {GameIds::kCarBuyButton, [this](Trov::GUIWindow& button) { buy(GameIds::kCarSelectMenu, button); }},
          {GameIds::kTrackBuyButton, [this](Trov::GUIWindow& button) { buy(GameIds::kTrackSelectMenu, button); }},
      });
}

ShopScreens::~ShopScreens() = default;

void ShopScreens::step() {
  const wchar_t* menuName = nullptr;
  const wchar_t *buyId = nullptr, *balanceId = nullptr, *priceId = nullptr, *nameId = nullptr;
  switch (m_host->gameState()) {
    case menuflow::GameState::ModeChoice:
      menuName = GameIds::kModeSelectMenu;
      buyId = GameIds::kModeBuyButton, balanceId = GameIds::kModeBalance, priceId = GameIds::kModePrice;
      nameId = GameIds::kModeName;
      break;
    case menuflow::GameState::CarChoice:
      menuName = GameIds::kCarSelectMenu;
      buyId = GameIds::kCarBuyButton, balanceId = GameIds::kCarBalance, priceId = GameIds::kCarPrice;
      nameId = GameIds::kCarName;
      break;
    case menuflow::GameState::TrackChoice:
      menuName = GameIds::kTrackSelectMenu;
      buyId = GameIds::kTrackBuyButton, balanceId = GameIds::kTrackBalance, priceId = GameIds::kTrackPrice;
      nameId = GameIds::kTrackName;
      break;
    default:
      // Leaving before the glow is reset keeps the objects' render flags untouched outside the
      // three choices.
      return;
  }
  std::vector<Trov::BaseObjekt*> all;
  m_links.objects->findObjectsContaining(L"", all);
  // The glow is cleared before the part is looked up, so the previews of an earlier selection go
  // dark even when no part is selected now. It must also come before the new previews are switched
  // on below.
  for (Trov::BaseObjekt* object : all) object->getRenderPassFlags().setEnabled({GameIds::kGlowPass}, false);

  SelectableScenePart* part = m_host->selectedPart(menuName);
  if (part == nullptr) return;
  // The objects the selection menu shows of its part; without the menu,
  // the part's preview objects by name.
  std::vector<Trov::BaseObjekt*> previews;
  SelectMenu* menu = m_host->selection(menuName);
  // The menu's objects are used only while it shows this very part. The host may name a different
  // one, and colouring the menu's objects would then mark the wrong part.
  if (menu != nullptr && menu->getShownPart() == part) {
    previews = menu->getShownObjects();
  } else {
    // Names without an object are skipped, so the list holds no null pointers.
    for (const std::wstring& name : part->getPreviewLists().objectNames)
      if (Trov::BaseObjekt* object = m_links.objects->find(name)) previews.push_back(object);
  }
  const Profil* profile = m_links.profiles->getActiveProfil();
  const long long money = profile != nullptr ? profile->getMoney() : 0;
  // Either the part itself or the active profile can report it unlocked. Together with the next
  // test this gives three exclusive cases: for a locked part priced 500, money of 500 is enough,
  // while 499 or -20 is not.
  const bool available = part->isUnlocked() || (profile != nullptr && profile->isUnlocked(part));
  // Money and prices are compared as signed numbers: a debt buys nothing.
  const bool affordable = !available && money >= static_cast<long long>(part->getPrice());
  Trov::GUIWindow* buy = m_links.gui->findWindow(buyId);
  Trov::GUIWindow* balance = m_links.gui->findWindow(balanceId);
  if (!previews.empty()) {
    for (Trov::BaseObjekt* object : previews) {
      // An available part is never affordable, so red is right only once available has been ruled
      // out.
      object->setMaskColor(available    ? kShopAvailableColour
                           : affordable ? kShopAffordableColour
                                        : kShopTooExpensiveColour);
      object->getRenderPassFlags().setEnabled({GameIds::kGlowPass}, true);
    }
    // The goal is set again in each step that has previews, so a purchase or a change of profile
    // reaches the button without a signal.
    if (buy != nullptr) buy->startAnimation(affordable ? GameIds::kGoalShown : GameIds::kGoalHidden, 1.0);
  }
  // The balance is always in view while a profile plays, so the player sees
  // what a race won (not only when the part on show is for sale and
  // affordable).
  if (balance != nullptr) balance->startAnimation(profile != nullptr ? GameIds::kGoalShown : GameIds::kGoalHidden, 1.0);
  if (balance != nullptr) {
    if (const Trov::Text* text = shopText(m_links.texts, GameIds::kTextBalance))
      setShopWindowText(balance, Trov::formatText(text->getText(), 1, static_cast<int>(money)));
  }
  Trov::GUIWindow* price = m_links.gui->findWindow(priceId);
  // The price depends on the lock alone: a part that is too expensive shows its price but no buy
  // button.
  if (price != nullptr) price->startAnimation(available ? GameIds::kGoalHidden : GameIds::kGoalShown, 1.0);
  if (price != nullptr) {
    if (const Trov::Text* text = shopText(m_links.texts, GameIds::kTextPrice))
      setShopWindowText(price, Trov::formatText(text->getText(), 1, part->getPrice()));
  }
  if (Trov::GUIWindow* name = m_links.gui->findWindow(nameId)) {
    // The part's name is a key into the texts, not the words shown.
    if (const Trov::Text* text = shopText(m_links.texts, part->getPartName().c_str()))
      setShopWindowText(name, text->getText());
  }
  // The part's own type picks the details, not the game state; a part of neither type adds none.
  if (const auto* carPart = dynamic_cast<const CarScenePart*>(part)) {
    const std::pair<const wchar_t*, float> bars[] = {{GameIds::kCarSpeedBar, carPart->getSpeedIndex()},
                                                     {GameIds::kCarAccelerationBar, carPart->getAccelerationIndex()},
                                                     {GameIds::kCarBoostBar, carPart->getBoostIndex()}};
    for (const auto& [id, fraction] : bars) {
      // An id whose window is missing or is no progress bar is passed over, and the other bars are
      // still set.
      if (auto* bar = dynamic_cast<Trov::GUIProgressBar*>(m_links.gui->findWindow(id))) bar->setValueRelative(fraction);
    }
  } else if (const auto* modePart = dynamic_cast<const ModusScenePart*>(part)) {
    Trov::GUIWindow* info = m_links.gui->findWindow(GameIds::kModeInfo);
    const Rennmodus* mode = m_links.modes->findModus(modePart->getRennmodusName());
    if (info != nullptr && mode != nullptr) {
      const int laps = mode->getLapCount();
      std::wstring shown;
      // The player is counted with the computer cars: 3 of them and 5 laps give the values 4 and
      // 5. A lap count of 0 or less selects the open text instead.
      if (const Trov::Text* text =
              shopText(m_links.texts, laps <= 0 ? GameIds::kTextModeInfoOpen : GameIds::kTextModeInfo))
        shown = Trov::formatText(text->getText(), 2, mode->getComputerCarCount() + 1, laps);
      shown += L"\n";
      const int prizes[3] = {mode->getPriceForPlace(0), mode->getPriceForPlace(1), mode->getPriceForPlace(2)};
      // Places count from 0, so these are the first three. The prize text is left out only when
      // all three are 0; prizes of 100, 0 and 0 are still listed.
      if (prizes[0] != 0 || prizes[1] != 0 || prizes[2] != 0) {
        if (const Trov::Text* text = shopText(m_links.texts, GameIds::kTextModePrizes))
          shown += Trov::formatText(text->getText(), 3, prizes[0], prizes[1], prizes[2]);
      }
      setShopWindowText(info, shown);
    }
  }
}

bool ShopScreens::maySelectedBeUsed(const std::wstring& selection) const {
  SelectMenu* menu = m_host->selection(selection);
  // A missing menu is passed on as a null part, so mayUsePart decides that case too.
  return menuflow::mayUsePart(menu != nullptr ? menu->getSelectedPart() : nullptr, m_links.profiles->getActiveProfil());
}

void ShopScreens::buy(const std::wstring& selection, Trov::GUIWindow& button) {
  SelectMenu* menu = m_host->selection(selection);
  if (menu == nullptr) return;
  const menuflow::Purchase result = menuflow::buyPart(m_links.profiles->getActiveProfil(), menu->getSelectedPart());
  if (result == menuflow::Purchase::BadPrice) {
    TROV_LOG(gameLog(), 75, Trov::LOG_TYPE_WARNING,
             L"ShopScreens: the part on sale in " << selection << L" has a price below 0 and is not sold" << std::endl);
  }
  // Every other result ends here, BadPrice included, so neither the fade nor the save happens
  // without a purchase.
  if (result != menuflow::Purchase::Bought) return;
  button.startAnimation(GameIds::kGoalHidden, kShopBoughtFadeSpeed);
  // The purchase is already made at this point; a failed save is passed to the host and does not
  // undo it.
  m_host->profilesSaved(m_links.profiles->save());
}
