// The console's lines on the screen: one label per entry of the engine's
// console history in a scroll panel, each a copy of a line template holding
// its entry as user data and showing the entry's suggestions, the typed line
// with the cursor and the reply.
//
// The panel and the labels are held (one reference each), so a level change
// that lets go of the GUI leaves nothing dangling here: the game attaches
// the new level's panel, which drops the old labels, and adds the history
// again. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Trov {
class GUILabel;
class GUIScrollPanel;
class TypedConsoleCommand;
}  // namespace Trov

namespace consolepanel {

// The text of an entry, line by line: "-    " and the suggestions, when
// there are any; ">    " and the typed line with "|" at the cursor (an entry
// that is not being edited, cursor below 0, shows none; a cursor beyond
// the end stands at the end); ":    " and the reply, when there is one.
// Each part ends with a line break; lines inside suggestions and reply are
// indented by five blanks.
std::wstring entryText(const Trov::TypedConsoleCommand& entry);

// Where an entry added at a position goes in a list of count labels: 0
// appends (count); a negative position p counts from the last label
// (count - 1 + p), never below the start; a positive one appends.
std::size_t insertIndex(std::size_t count, int position);

// The label text flags: bottom-aligned, wrapped (DT_BOTTOM | DT_WORDBREAK).
inline constexpr unsigned kLineFlags = 24;

class ConsolePanel {
 public:
  ConsolePanel() = default;
  ~ConsolePanel();
  ConsolePanel(const ConsolePanel&) = delete;
  ConsolePanel& operator=(const ConsolePanel&) = delete;

  // Takes the panel (null: none); another panel than the held one drops
  // every label first. Returns whether the panel changed.
  bool attach(Trov::GUIScrollPanel* panel);
  Trov::GUIScrollPanel* getPanel() const { return m_panel; }

  // A label for the entry, copied from the template, at the position's
  // index; nothing when the entry has one already, or without a template or
  // panel. An appended label shows its text at once, one put in between
  // waits for the entry's next change.
  void add(const Trov::GUILabel* lineTemplate, Trov::TypedConsoleCommand* entry, int position);
  // The entry's label shows its text, sized to it, and is scrolled into view.
  void change(const Trov::TypedConsoleCommand* entry);
  // The entry's label leaves the panel.
  void remove(const Trov::TypedConsoleCommand* entry);
  // Every label leaves the panel (the panel stays).
  void clear();

  const std::vector<Trov::GUILabel*>& getLabels() const { return m_labels; }

 private:
  void show(Trov::GUILabel& label, const Trov::TypedConsoleCommand& entry);

  Trov::GUIScrollPanel* m_panel = nullptr;  // one reference
  std::vector<Trov::GUILabel*> m_labels;    // one reference each, in history order
};

}  // namespace consolepanel
