// LanChat: the chat of a network game on the screen, a piece of the network
// lobby (NetLobby.h), which owns one while it runs.
//
// It owns the chat window's state (shown or not), the entry line's
// placeholder state and the lines on the chat panel: each line one entry of
// rows (a line too long for a row is cut into rows, each after the first
// marked as its continuation), shown for lan::kChatLineLifetime seconds and
// faded during the last half second; the oldest give way when the panel is
// full. The lines are printable text already (the lobby makes them so). It
// sends nothing: the lobby takes a typed line (takeTyped) and sends it.
// Main thread only.
#pragma once

#include <string>
#include <vector>

namespace Trov {
class GUILabel;
class GUISystem;
class GUIWindow;
class KeyState;
class TastaturLayout;
}  // namespace Trov

class LanChat {
 public:
  explicit LanChat(Trov::GUISystem& gui) : m_gui(gui) {}
  // The lines go from the panel.
  ~LanChat() { clear(); }
  LanChat(const LanChat&) = delete;
  LanChat& operator=(const LanChat&) = delete;

  // The chat window slides in or out and its button says what it does.
  static void showWindow(Trov::GUISystem& gui, bool show);
  void toggle(bool show);
  bool shown() const { return m_shown; }
  // The entry lines of those ids show the placeholder, which the first key
  // typed replaces.
  void showPlaceholder(const std::vector<const wchar_t*>& entryIds);
  bool placeholder() const { return m_placeholder; }
  // A line on the panel (the chat window comes).
  void showLine(const std::wstring& text);
  // A key typed into the shown entry line; true for Enter (a line to send).
  bool type(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout);
  // The line typed into the entry (false while the placeholder shows or
  // without an entry); the entry shows the placeholder again.
  bool takeTyped(std::wstring& text);
  // The lines fade and go; the last one gone during a race while nobody
  // types hides the chat.
  void fade(double realStep, bool menuLevel);
  // Every line goes from the panel.
  void clear();

 private:
  // A line on the panel (its rows) with its remaining lifetime.
  struct TimedMessage {
    std::vector<Trov::GUIWindow*> rows;  // one reference each
    double lifetime = 0.0;
    Trov::GUIWindow* parent = nullptr;  // one reference
  };
  // Takes a line's rows off its panel and lets go of them.
  static void remove(TimedMessage& message);
  Trov::GUILabel* entry() const;

  Trov::GUISystem& m_gui;
  bool m_shown = false;
  bool m_placeholder = false;
  std::vector<TimedMessage> m_messages;
  int m_rowNumber = 0;
};
