// The in-game console on the screen: the window "Console" slides in and out
// with the console, and its scroll panel shows one line label per entry of
// the engine's console history.
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIScrollPanel.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/GameIds.h"
#include "game/app/Tolvo.h"

namespace {

// The window slides at this speed (progress per second).
constexpr double kConsoleSlideSpeed = 2.0;

const Trov::GUILabel* consoleLineTemplate() {
  return dynamic_cast<const Trov::GUILabel*>(
      Trov::GUISystem::getInstance()->findTemplate(GameIds::kConsoleLineTemplate));
}

}  // namespace

void Tolvo::onConsoleShown(const bool& shown) {
  if (!m_consoleConnected) {
    m_engine->historyAddedSignal.connect(this, &Tolvo::onConsoleCommandAdded);
    m_engine->consoleLineChangedSignal.connect(this, &Tolvo::onConsoleCommandChanged);
    m_engine->historyDroppedSignal.connect(this, &Tolvo::onConsoleCommandRemoved);
    m_consoleConnected = true;
  }
  if (Trov::GUIWindow* window = Trov::GUISystem::getInstance()->findWindow(GameIds::kConsoleWindow)) {
    window->startAnimation(shown ? L"AN" : L"AUS", kConsoleSlideSpeed);
    // Over every menu, which come to the front as they are shown.
    if (shown) window->bringToFront();
  }
  syncConsolePanel();
}

bool Tolvo::syncConsolePanel() {
  Trov::GUISystem* gui = Trov::GUISystem::getInstance();
  auto* panel = dynamic_cast<Trov::GUIScrollPanel*>(gui->findWindow(GameIds::kConsolePanel));
  if (!m_consolePanel.attach(panel) || panel == nullptr) return false;
  // A new level's GUI: the history so far, and the window in when the
  // console is open.
  const Trov::GUILabel* lineTemplate = consoleLineTemplate();
  for (Trov::TypedConsoleCommand* entry : m_engine->getConsoleHistory()) m_consolePanel.add(lineTemplate, entry, 0);
  if (m_engine->isConsoleOpen()) {
    if (Trov::GUIWindow* window = gui->findWindow(GameIds::kConsoleWindow)) {
      window->startAnimation(L"AN", kConsoleSlideSpeed);
      window->bringToFront();
    }
  }
  return true;
}

void Tolvo::onConsoleCommandAdded(Trov::TypedConsoleCommand* entry, const int& position) {
  syncConsolePanel();
  m_consolePanel.add(consoleLineTemplate(), entry, position);
}

void Tolvo::onConsoleCommandChanged(Trov::TypedConsoleCommand* entry) {
  syncConsolePanel();
  m_consolePanel.change(entry);
}

void Tolvo::onConsoleCommandRemoved(Trov::TypedConsoleCommand* entry) {
  syncConsolePanel();
  m_consolePanel.remove(entry);
}
