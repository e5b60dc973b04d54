// HudText: one text of the race display (lap, place, gear, speed, time): a
// language text formatted with a few numbers and set into a label.
//
// The display is refreshed every game tick, but most of its texts show the
// same thing for seconds. show() formats and sets the text again only when
// the format, the numbers or the label's own text changed since it last set
// it (a label that was given another text or a text key in between is set
// again), so an unchanged text costs a comparison. Given the language text
// itself, the format is known by the text while no text table changed, and
// the label's text by its stamp: no strings are compared.
//
// Holds no reference to the label: forget() before the label goes. A null
// label shows nothing. Main thread only.
//
// HudWindows: the windows of the race display as found by name once, and
// the text each of them last showed; the game forgets them when one of them
// goes or a level starts.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/core/TextManager.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIProgressBar.h"

class HudText {
 public:
  // The most numbers a text is formatted with.
  static constexpr std::size_t kMaxNumbers = 4;

  // Sets make() into the label unless the label still shows what the same
  // format and numbers gave at the last set. make formats `format` with the
  // numbers; more than kMaxNumbers numbers always format anew.
  template <class Make>
  void show(Trov::GUILabel* label, const std::wstring& format, std::initializer_list<double> numbers, Make&& make) {
    if (label == nullptr) return;
    if (label == m_label && sameNumbers(numbers) && format == m_format && label->showsText(m_shown)) return;
    setShown(label, format, numbers, std::forward<Make>(make));
    m_source = nullptr;
  }

  // The same with the language text whose text is the format.
  template <class Make>
  void show(Trov::GUILabel* label, const Trov::Text& text, std::initializer_list<double> numbers, Make&& make) {
    if (label == nullptr) return;
    const std::uint64_t tables = Trov::TextManager::tableStamp();
    const bool sameText = &text == m_source && tables == m_sourceTables;
    if (label == m_label && sameNumbers(numbers) && label->getTextStamp() == m_labelStamp &&
        (sameText || text.getText() == m_format))
      return;
    // The same text: its format is held already.
    setShown(label, sameText ? m_format : text.getText(), numbers, std::forward<Make>(make));
    m_source = &text;
    m_sourceTables = tables;
  }

  // The next show() sets its text whatever it is.
  void forget() {
    m_label = nullptr;
    m_count = 0;
    m_format.clear();
    m_shown.clear();
    m_source = nullptr;
  }

 private:
  template <class Make>
  void setShown(Trov::GUILabel* label, const std::wstring& format, std::initializer_list<double> numbers, Make&& make) {
    m_label = label;
    m_format = format;
    m_count = numbers.size() <= kMaxNumbers ? numbers.size() : kMaxNumbers + 1;
    std::size_t i = 0;
    for (double n : numbers) {
      if (i == kMaxNumbers) break;
      m_numbers[i++] = n;
    }
    m_shown = std::forward<Make>(make)();
    label->setText(m_shown);
    m_labelStamp = label->getTextStamp();
  }

  bool sameNumbers(std::initializer_list<double> numbers) const {
    if (numbers.size() != m_count || m_count > kMaxNumbers) return false;
    std::size_t i = 0;
    for (double n : numbers)
      if (!(n == m_numbers[i++])) return false;
    return true;
  }

  Trov::GUILabel* m_label = nullptr;
  std::wstring m_format;
  std::array<double, kMaxNumbers> m_numbers{};
  std::size_t m_count = 0;
  std::wstring m_shown;
  // The label's text stamp after the last set; the language text last
  // given and the text tables' stamp then (null: a format string).
  std::uint64_t m_labelStamp = 0;
  const Trov::Text* m_source = nullptr;
  std::uint64_t m_sourceTables = 0;
};

struct HudWindows {
  bool found = false;
  Trov::GUIProgressBar* boostBar = nullptr;
  Trov::GUIProgressBar* speedBar = nullptr;
  // The labels that show the lap, place, gear and time windows' texts.
  Trov::GUILabel* lap = nullptr;
  Trov::GUILabel* place = nullptr;
  Trov::GUILabel* gear = nullptr;
  Trov::GUILabel* time = nullptr;
  // The windows found, whose going the game watches.
  std::array<Trov::GUIWindow*, 6> windows{};
  HudText boostText, speedText, lapText, placeText, gearText, timeText;
};
