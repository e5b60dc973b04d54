// The in-game console on the screen: the window "Console" slides in and out
// with the console, and its scroll panel shows one line label per entry of
// the engine's console history.
#include "game/app/dev/ConsoleWindow.h"

#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIScrollPanel.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"

namespace {

// The window slides at this speed (progress per second).
constexpr double kConsoleSlideSpeed = 2.0;

const Trov::GUILabel* consoleLineTemplate(Trov::GUISystem& gui) {
  return dynamic_cast<const Trov::GUILabel*>(gui.findTemplate(GameIds::kConsoleLineTemplate));
}

}  // namespace

ConsoleWindow::ConsoleWindow(const EngineLinks& links) : m_engine(*links.engine), m_gui(*links.gui) {
  m_engine.consoleToggledSignal.connect(this, &ConsoleWindow::onConsoleShown);
}

void ConsoleWindow::onConsoleShown(const bool& shown) {
  if (!m_connected) {
    m_engine.historyAddedSignal.connect(this, &ConsoleWindow::onConsoleCommandAdded);
    m_engine.consoleLineChangedSignal.connect(this, &ConsoleWindow::onConsoleCommandChanged);
    m_engine.historyDroppedSignal.connect(this, &ConsoleWindow::onConsoleCommandRemoved);
    m_connected = true;
  }
  if (Trov::GUIWindow* window = m_gui.findWindow(GameIds::kConsoleWindow)) {
    window->startAnimation(shown ? L"AN" : L"AUS", kConsoleSlideSpeed);
    // Over every menu, which come to the front as they are shown.
    if (shown) window->bringToFront();
  }
  syncPanel();
}

bool ConsoleWindow::syncPanel() {
  auto* panel = dynamic_cast<Trov::GUIScrollPanel*>(m_gui.findWindow(GameIds::kConsolePanel));
  if (!m_panel.attach(panel) || panel == nullptr) return false;
  // A new level's GUI: the history so far, and the window in when the
  // console is open.
  const Trov::GUILabel* lineTemplate = consoleLineTemplate(m_gui);
  for (Trov::TypedConsoleCommand* entry : m_engine.getConsoleHistory()) m_panel.add(lineTemplate, entry, 0);
  if (m_engine.isConsoleOpen()) {
    if (Trov::GUIWindow* window = m_gui.findWindow(GameIds::kConsoleWindow)) {
      window->startAnimation(L"AN", kConsoleSlideSpeed);
      window->bringToFront();
    }
  }
  return true;
}

void ConsoleWindow::onConsoleCommandAdded(Trov::TypedConsoleCommand* entry, const int& position) {
  syncPanel();
  m_panel.add(consoleLineTemplate(m_gui), entry, position);
}

void ConsoleWindow::onConsoleCommandChanged(Trov::TypedConsoleCommand* entry) {
  syncPanel();
  m_panel.change(entry);
}

void ConsoleWindow::onConsoleCommandRemoved(Trov::TypedConsoleCommand* entry) {
  syncPanel();
  m_panel.remove(entry);
}
