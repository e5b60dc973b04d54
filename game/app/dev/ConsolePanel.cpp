/*
 * Turns console entries into text and keeps one label per entry in a scroll panel. A label is
 * found again by the entry pointer in its user data, so an entry has to be removed before its
 * address can be used again, or a new entry there would count as known. The vector and the panel
 * hold the labels in the same order. A panel has to be attached first: without one, add, change
 * and remove do nothing.
 */
#include "game/app/dev/ConsolePanel.h"

#include <algorithm>

#include "engine/core/ConsoleCommand.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIScrollPanel.h"
#include "platform/win32/win32.h"

namespace consolepanel {

namespace {

// Five blanks after every line break inside the text.
std::wstring indentInnerLines(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    out += c;
    // Five blanks are as wide as the marks "-    " and ":    ", so "a\nb" lines up under its first
    // line.
    if (c == L'\n') out += L"     ";
  }
  return out;
}

}  // namespace

std::wstring entryText(const Trov::TypedConsoleCommand& entry) {
  std::wstring text;
  if (!entry.getSuggestion().empty()) text += L"-    " + indentInnerLines(entry.getSuggestion()) + L"\n";
  std::wstring line = entry.getLine();
  if (entry.getCursor() >= 0) {
    // With "abc", cursor 1 gives "a|bc" and cursor 9 gives "abc|". The cast needs the check above:
    // -1 would turn into a huge number and put the mark at the end.
    const std::size_t cursor = std::min(static_cast<std::size_t>(entry.getCursor()), line.size());
    line.insert(cursor, 1, L'|');
  }
  text += L">    " + line + L"\n";
  if (!entry.getReply().empty()) text += L":    " + indentInnerLines(entry.getReply()) + L"\n";
  return text;
}

std::size_t insertIndex(std::size_t count, int position) {
  if (position >= 0) return count;
  // Signed, because an unsigned count of 0 would wrap. Count 5 and position -2 give 2; count 1 and
  // position -1 give -1, which becomes 0.
  const long long index = static_cast<long long>(count) - 1 + position;
  return index < 0 ? 0 : static_cast<std::size_t>(index);
}

ConsolePanel::~ConsolePanel() {
  // Before the panel's release, since clear still takes the labels out of it.
  clear();
  if (m_panel != nullptr) m_panel->release();
}

bool ConsolePanel::attach(Trov::GUIScrollPanel* panel) {
  if (panel == m_panel) return false;
  clear();
  if (m_panel != nullptr) m_panel->release();
  m_panel = panel;
  if (m_panel != nullptr) m_panel->addRef();
  return true;
}

void ConsolePanel::add(const Trov::GUILabel* lineTemplate, Trov::TypedConsoleCommand* entry, int position) {
  if (entry == nullptr || lineTemplate == nullptr || m_panel == nullptr) return;
  // ConsoleWindow fills a new panel from the whole history before it adds the entry just
  // signalled, so the same entry can come twice.
  const bool known = std::any_of(m_labels.begin(), m_labels.end(),
                                 [entry](const Trov::GUILabel* l) { return l->getUserData() == entry; });
  if (known) return;
  // The clone's reference passes to m_labels; remove and clear release it.
  auto* label = dynamic_cast<Trov::GUILabel*>(lineTemplate->clone());
  if (label == nullptr) return;
  label->setFlags(kLineFlags);
  label->setUserData(entry);
  const std::size_t index = insertIndex(m_labels.size(), position);
  if (index >= m_labels.size()) {
    m_labels.push_back(label);
    m_panel->addChild(label);
    show(*label, *entry);
    return;
  }
  // The labels behind the new one leave the panel and come back after it,
  // so that the panel's order is the history's.
  for (std::size_t i = index; i < m_labels.size(); ++i) m_panel->removeChild(m_labels[i]);
  m_labels.insert(m_labels.begin() + static_cast<std::ptrdiff_t>(index), label);
  for (std::size_t i = index; i < m_labels.size(); ++i) m_panel->addChild(m_labels[i]);
}

void ConsolePanel::change(const Trov::TypedConsoleCommand* entry) {
  if (m_panel == nullptr || entry == nullptr) return;
  for (Trov::GUILabel* label : m_labels)
    if (label->getUserData() == entry) show(*label, *entry);
}

void ConsolePanel::remove(const Trov::TypedConsoleCommand* entry) {
  if (m_panel == nullptr || entry == nullptr) return;
  for (auto it = m_labels.begin(); it != m_labels.end();) {
    if ((*it)->getUserData() != entry) {
      ++it;
      continue;
    }
    // Out of the panel first: the release may be the label's last.
    m_panel->removeChild(*it);
    (*it)->release();
    it = m_labels.erase(it);
  }
}

void ConsolePanel::clear() {
  for (Trov::GUILabel* label : m_labels) {
    if (m_panel != nullptr) m_panel->removeChild(label);
    label->release();
  }
  m_labels.clear();
}

void ConsolePanel::show(Trov::GUILabel& label, const Trov::TypedConsoleCommand& entry) {
  label.setFlags(kLineFlags);
  label.setText(entryText(entry));
  // Measured after setText, so the height fits the new text: top 10 and bottom 42 give 32.
  const RECT measured = label.calcTextRect();
  Trov::GUIPositionParams& placement = label.getPositionParams();
  placement.sizeOffY = static_cast<float>(measured.bottom - measured.top);
  placement.sizeRelY = 0.0f;
  // The rectangle must have its new height before the panel scrolls to it.
  label.updateRect();
  m_panel->scrollIntoView(&label);
  m_panel->updateRect();
}

}  // namespace consolepanel
