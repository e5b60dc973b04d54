#include <cmath>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/gui/GUIProgressBar.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "game/app/GameIds.h"
#include "game/app/LoadingScreenLogic.h"
#include "game/app/Tolvo.h"
#include "game/rules/GameLog.h"
#include "game/rules/Scene.h"
#include "game/rules/SceneManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/clock.h"

namespace {

// The progress of the screens' own load covers the first fifth of the bar.
constexpr float kCommonLoadOffset = 0.0f;
constexpr float kCommonLoadFactor = 0.2f;

// The loading-screens window the GUI loaded last: the newest copy when a
// level load brought the screens' GUI again. Null when there is none.
Trov::GUIWindow* findNewestLoadingScreens() {
  const std::vector<Trov::GUIWindow*>& tops = Trov::GUISystem::getInstance()->getTopWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    if (Trov::GUIWindow* found = (*it)->findChild(GameIds::kLoadingScreens)) return found;
  }
  return nullptr;
}

}  // namespace

void Tolvo::loadLoadingScreens() {
  Trov::MyLogFile& log = gameLog();
  if (m_loadingScreens != nullptr) m_loadingScreens->release();
  // While the screens' own resources load, the screens of the level that
  // is being left (if any) show the progress, from an empty bar.
  m_loadingScreens = findNewestLoadingScreens();
  if (m_loadingScreens != nullptr) {
    m_loadingScreens->addRef();
    loadingscreen::resetBars(m_loadingScreens);
  }

  ScenePartManager* parts = m_parts != nullptr ? m_parts : ScenePartManager::getInstance();
  const SelectableScenePart* common = parts->find(GameIds::kCommonPartType, GameIds::kCommonPart);
  if (common != nullptr) {
    Scene scene = SceneManager::getInstance()->buildScene(common->getObjectLists().sceneParts);
    scene.progressSignal.connect(this, &Tolvo::onSceneLoadProgress);
    scene.stageSignal.connect(this, &Tolvo::onSceneLoadType);
    m_loadProgressOffset = kCommonLoadOffset;
    m_loadProgressFactor = kCommonLoadFactor;
    // Added to what is loaded: the resources stay with their managers when
    // the scene goes.
    scene.load(false);
  } else {
    TROV_LOG(log, 75, Trov::LOG_TYPE_WARNING,
             L"Tolvo::loadLoadingScreens: no scene part \"" << GameIds::kCommonPart << L"\" of the type \""
                                                            << GameIds::kCommonPartType << L"\"" << std::endl);
  }

  Trov::GUIWindow* screens = findNewestLoadingScreens();
  if (screens != m_loadingScreens) {
    if (screens != nullptr) screens->addRef();
    if (m_loadingScreens != nullptr) m_loadingScreens->release();
    m_loadingScreens = screens;
  }
  if (m_loadingScreens == nullptr) {
    TROV_LOG(log, 75, Trov::LOG_TYPE_WARNING,
             L"Tolvo::loadLoadingScreens: no window \"" << GameIds::kLoadingScreens << L"\"; loads show no progress"
                                                        << std::endl);
  }
}

Trov::GUIWindow* Tolvo::heldLoadingScreens() {
  // The first load of the program has no screens until the GUI stage of
  // the screens' own load built them: from then on they show.
  if (m_loadingScreens == nullptr) {
    m_loadingScreens = findNewestLoadingScreens();
    if (m_loadingScreens != nullptr) m_loadingScreens->addRef();
  }
  return m_loadingScreens;
}

void Tolvo::drawLoadingScreen() {
  if (loadingscreen::present(heldLoadingScreens(), m_splash, *Trov::GUISystem::getInstance())) {
    m_loadDrawnAt = GetTickCount();
    m_loadDrawn = true;
  }
}

bool Tolvo::loadReportRedraws() const {
  return loadingscreen::reportRedraws(GetTickCount(), m_loadDrawnAt, m_loadDrawn);
}

void Tolvo::setLoadText(const std::wstring& text, bool redraw) {
  Trov::GUIProgressBar* bar = loadingscreen::findBar(heldLoadingScreens(), m_splash);
  if (bar == nullptr) return;
  if (Trov::GUILabel* label = bar->getLabel()) label->setText(text);
  if (redraw) drawLoadingScreen();
}

void Tolvo::setLoadProgress(const float& fraction, bool redraw) {
  Trov::GUIProgressBar* bar = loadingscreen::findBar(heldLoadingScreens(), m_splash);
  if (bar == nullptr) return;
  // The bar only grows while a level loads (the screens' own load has
  // shown more than the level loader's first mark already).
  bar->setValueRelative(loadingscreen::grownFraction(bar->getFraction(), fraction));
  if (redraw) drawLoadingScreen();
}

void Tolvo::onSceneLoadProgress(float progress) {
  setLoadProgress(loadingscreen::barFraction(m_loadProgressOffset, m_loadProgressFactor, progress),
                  loadReportRedraws());
}

void Tolvo::onSceneLoadType(SceneLoadType stage) {
  const std::wstring text = loadingscreen::stageText(stage, m_loadTexts);
  setLoadText(text, loadReportRedraws());
  // One line per stage: how far the bar was when the stage began.
  Trov::MyLogFile& log = gameLog();
  if (const Trov::GUIProgressBar* bar = loadingscreen::findBar(heldLoadingScreens(), m_splash)) {
    TROV_LOG(log, 75, Trov::LOG_TYPE_INFO,
             L"Tolvo::onSceneLoadType: stage " << static_cast<int>(stage) << L" \"" << text << L"\", "
                                               << loadingscreen::screenName(m_splash) << L" at "
                                               << std::lround(bar->getFraction() * 100.0f) << L"%" << std::endl);
  } else {
    TROV_LOG(log, 75, Trov::LOG_TYPE_INFO,
             L"Tolvo::onSceneLoadType: stage " << static_cast<int>(stage) << L", no loading screen" << std::endl);
  }
}
