#include "game/app/tolvo/LoadingScreens.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/gui/GUIProgressBar.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "game/app/base/GameIds.h"
#include "game/app/tolvo/LoadingScreenLogic.h"
#include "game/rules/GameLog.h"
#include "game/rules/SceneManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/clock.h"

namespace {

// The progress of the screens' own load covers the first fifth of the bar.
constexpr float kCommonLoadOffset = 0.0f;
constexpr float kCommonLoadFactor = 0.2f;

}  // namespace

LoadingScreens::LoadingScreens(const EngineLinks& links) : m_links(links), m_texts(new Trov::TextManager) {}

LoadingScreens::~LoadingScreens() { releaseScreens(); }

void LoadingScreens::loadTexts(const Trov::XMLNode& texts) { m_texts->load(texts); }

void LoadingScreens::releaseScreens() {
  if (m_screens != nullptr) m_screens->release();
  m_screens = nullptr;
}

Trov::GUIWindow* LoadingScreens::findNewestScreens() const {
  // The newest copy when a level load brought the screens' GUI again.
  const std::vector<Trov::GUIWindow*>& tops = m_links.gui->getTopWindows();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    if (Trov::GUIWindow* found = (*it)->findChild(GameIds::kLoadingScreens)) return found;
  }
  return nullptr;
}

void LoadingScreens::load() {
  Trov::MyLogFile& log = gameLog();
  releaseScreens();
  // While the screens' own resources load, the screens of the level that
  // is being left (if any) show the progress, from an empty bar.
  m_screens = findNewestScreens();
  if (m_screens != nullptr) {
    m_screens->addRef();
    loadingscreen::resetBars(m_screens);
  }

  const SelectableScenePart* common = m_links.parts->find(GameIds::kCommonPartType, GameIds::kCommonPart);
  if (common != nullptr) {
    Scene scene = m_links.scenes->buildScene(common->getObjectLists().sceneParts);
    follow(scene, kCommonLoadOffset, kCommonLoadFactor);
    // Added to what is loaded: the resources stay with their managers when
    // the scene goes.
    scene.load(false, m_links.loaders);
    // The program is closing: the level's load stops too.
    if (scene.stopped()) return;
  } else {
    TROV_LOG(log, 75, Trov::LOG_TYPE_WARNING,
             L"LoadingScreens::load: no scene part \"" << GameIds::kCommonPart << L"\" of the type \""
                                                       << GameIds::kCommonPartType << L"\"" << std::endl);
  }

  Trov::GUIWindow* screens = findNewestScreens();
  if (screens != m_screens) {
    if (screens != nullptr) screens->addRef();
    releaseScreens();
    m_screens = screens;
  }
  if (m_screens == nullptr) {
    TROV_LOG(log, 75, Trov::LOG_TYPE_WARNING,
             L"LoadingScreens::load: no window \"" << GameIds::kLoadingScreens << L"\"; loads show no progress"
                                                   << std::endl);
  }
}

void LoadingScreens::follow(Scene& scene, float offset, float factor) {
  scene.progressSignal.connect(this, &LoadingScreens::onSceneLoadProgress);
  scene.stageSignal.connect(this, &LoadingScreens::onSceneLoadType);
  setProgressMapping(offset, factor);
}

void LoadingScreens::setProgressMapping(float offset, float factor) {
  m_progressOffset = offset;
  m_progressFactor = factor;
}

Trov::GUIWindow* LoadingScreens::heldScreens() {
  // The first load of the program has no screens until the GUI stage of
  // the screens' own load built them: from then on they show.
  if (m_screens == nullptr) {
    m_screens = findNewestScreens();
    if (m_screens != nullptr) m_screens->addRef();
  }
  return m_screens;
}

Trov::GUIProgressBar* LoadingScreens::bar() { return loadingscreen::findBar(heldScreens(), m_splash); }

void LoadingScreens::draw() {
  if (loadingscreen::present(heldScreens(), m_splash, *m_links.gui)) {
    m_drawnAt = GetTickCount();
    m_drawn = true;
  }
}

bool LoadingScreens::reportRedraws() const { return loadingscreen::reportRedraws(GetTickCount(), m_drawnAt, m_drawn); }

void LoadingScreens::setText(const std::wstring& text, bool redraw) {
  Trov::GUIProgressBar* shown = bar();
  if (shown == nullptr) return;
  if (Trov::GUILabel* label = shown->getLabel()) label->setText(text);
  if (redraw) draw();
}

void LoadingScreens::setProgress(float fraction, bool redraw) {
  Trov::GUIProgressBar* shown = bar();
  if (shown == nullptr) return;
  // The bar only grows while a level loads (the screens' own load has
  // shown more than the level loader's first mark already).
  shown->setValueRelative(loadingscreen::grownFraction(shown->getFraction(), fraction));
  if (redraw) draw();
}

void LoadingScreens::onSceneLoadProgress(float progress) {
  setProgress(loadingscreen::barFraction(m_progressOffset, m_progressFactor, progress), reportRedraws());
}

void LoadingScreens::onSceneLoadType(SceneLoadType stage) {
  const std::wstring text = loadingscreen::stageText(stage, m_texts.get());
  setText(text, reportRedraws());
  // One line per stage: how far the bar was when the stage began.
  Trov::MyLogFile& log = gameLog();
  if (const Trov::GUIProgressBar* shown = bar()) {
    TROV_LOG(log, 75, Trov::LOG_TYPE_INFO,
             L"LoadingScreens::onSceneLoadType: stage "
                 << static_cast<int>(stage) << L" \"" << text << L"\", " << loadingscreen::screenName(m_splash)
                 << L" at " << std::lround(shown->getFraction() * 100.0f) << L"%" << std::endl);
  } else {
    TROV_LOG(
        log, 75, Trov::LOG_TYPE_INFO,
        L"LoadingScreens::onSceneLoadType: stage " << static_cast<int>(stage) << L", no loading screen" << std::endl);
  }
}
