// The chat of a network game on the screen: the window, the entry line and
// the lines with their rows.
#include "game/app/lan/LanChat.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/menus/TextEntryLogic.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/dinput8/dinput.h"

namespace {

constexpr double kChatWindowSpeed = 2.0;
// Ten letters that any chat row laid out is wide enough for.
constexpr const wchar_t* kChatWidthProbe = L"MMMMMMMMMM";

}  // namespace

void LanChat::showWindow(Trov::GUISystem& gui, bool show) {
  if (Trov::GUIWindow* window = gui.findWindow(GameIds::kChatWindow)) {
    window->startAnimation(show ? GameIds::kGoalShown : GameIds::kGoalHidden, kChatWindowSpeed);
    if (show) window->bringToFront();
  }
  if (auto* button = dynamic_cast<Trov::GUIButton*>(gui.findWindow(GameIds::kChatShowHideButton)))
    button->getLabel()->setTextId(show ? GameIds::kHideChatText : GameIds::kShowChatText);
}

void LanChat::toggle(bool show) {
  showWindow(m_gui, show);
  m_shown = show;
}

Trov::GUILabel* LanChat::entry() const {
  Trov::GUIWindow* window = m_gui.findWindow(GameIds::kChatEntry);
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label;
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel();
  return nullptr;
}

void LanChat::showPlaceholder(const std::vector<const wchar_t*>& entryIds) {
  for (const wchar_t* id : entryIds) {
    Trov::GUIWindow* window = m_gui.findWindow(id);
    Trov::GUILabel* label = dynamic_cast<Trov::GUILabel*>(window);
    if (auto* button = dynamic_cast<Trov::GUIButton*>(window); label == nullptr && button != nullptr)
      label = button->getLabel();
    if (label != nullptr) label->setTextId(GameIds::kChatPlaceholderText);
  }
  m_placeholder = true;
}

bool LanChat::type(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout) {
  Trov::GUILabel* line = entry();
  if (!m_shown || line == nullptr) return false;
  std::wstring text = line->getText();
  if (textentry::typeIntoField(text, m_placeholder, layout, key, &keys, lan::kChatLineLimit)) line->setText(text);
  return key == DIK_RETURN || key == DIK_NUMPADENTER;
}

bool LanChat::takeTyped(std::wstring& text) {
  Trov::GUILabel* line = entry();
  if (line == nullptr || m_placeholder) return false;
  text = line->getText();
  line->setTextId(GameIds::kChatPlaceholderText);
  m_placeholder = true;
  return true;
}

void LanChat::showLine(const std::wstring& text) {
  Trov::GUIWindow* panel = m_gui.findWindow(GameIds::kChatPanel);
  toggle(true);
  const auto* rowTemplate = dynamic_cast<const Trov::GUIButton*>(m_gui.findWindow(GameIds::kChatRowTemplate));
  if (panel == nullptr || rowTemplate == nullptr) return;
  auto* first = dynamic_cast<Trov::GUIButton*>(rowTemplate->clone());
  if (first == nullptr) return;
  Trov::GUIWindowOptions& options = first->getOptions();
  options.visible = true;
  options.enabled = false;
  options.canBringToFront = false;
  // One text line a row: the line is cut into rows here, by the width the
  // row's label has for a line in the panel. The panel takes the clone's
  // reference; the message holds one more.
  Trov::GUILabel* label = first->getLabel();
  label->setFlags(label->getFlags() & ~static_cast<std::uint32_t>(DT_WORDBREAK));
  first->setName(GameIds::kChatRowPrefix + std::to_wstring(m_rowNumber++));
  // The chat window may not have been laid out since it was last shown.
  if (Trov::GUIWindow* window = m_gui.findWindow(GameIds::kChatWindow)) window->updateRect();
  panel->addChild(first, true);
  first->addRef();
  const float width = label->getRect().width();
  const auto measured = [label](const std::wstring& row) {
    label->setText(row);
    const RECT used = label->calcTextRect();
    return static_cast<float>(used.right - used.left);
  };
  // A row narrower than a few letters is no row laid out yet: then the line
  // is not cut.
  const bool laidOut = measured(kChatWidthProbe) <= width;
  const auto fits = [&measured, width, laidOut](const std::wstring& row) { return !laidOut || measured(row) <= width; };
  const std::size_t shownRows = lan::chatLinesFitting(panel->getRect().height(), rowTemplate->getRect().height());
  const std::vector<std::wstring> rows = lan::chatRows(text, fits, std::min(shownRows, lan::kChatRowsPerLine));
  // The oldest lines give way when the panel is full: no row stands below
  // the panel, over the chat's entry.
  std::size_t used = rows.size();
  for (const TimedMessage& message : m_messages) used += message.rows.size();
  while (!m_messages.empty() && used > shownRows) {
    used -= m_messages.front().rows.size();
    remove(m_messages.front());
    m_messages.erase(m_messages.begin());
  }
  TimedMessage message{{}, lan::kChatLineLifetime, panel};
  panel->addRef();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* row = i == 0 ? first : dynamic_cast<Trov::GUIButton*>(first->clone());
    if (row == nullptr) continue;
    if (i > 0) row->setName(GameIds::kChatRowPrefix + std::to_wstring(m_rowNumber++));
    row->getLabel()->setText(rows[i]);
    if (i > 0) {
      panel->addChild(row, true);
      row->addRef();
    }
    message.rows.push_back(row);
  }
  m_messages.push_back(std::move(message));
}

void LanChat::fade(double realStep, bool menuLevel) {
  for (std::size_t i = m_messages.size(); i-- > 0;) {
    TimedMessage& message = m_messages[i];
    message.lifetime -= realStep;
    if (message.lifetime < 0.5)
      for (Trov::GUIWindow* row : message.rows) row->getDrawOptions().alpha = std::max(2.0 * message.lifetime, 0.0);
    if (message.lifetime > 0.0) continue;
    remove(message);
    m_messages.erase(m_messages.begin() + static_cast<std::ptrdiff_t>(i));
    if (m_messages.empty() && m_placeholder && !menuLevel) toggle(false);
  }
}

void LanChat::remove(TimedMessage& message) {
  for (Trov::GUIWindow* row : message.rows) {
    if (message.parent != nullptr) message.parent->removeChild(row);
    row->release();
  }
  message.rows.clear();
  if (message.parent != nullptr) message.parent->release();
  message.parent = nullptr;
}

void LanChat::clear() {
  for (TimedMessage& message : m_messages) remove(message);
  m_messages.clear();
}
