// The in-game console and the "E_" commands of the engine.
#include <algorithm>

#include "engine/core/MyLogger.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "engine/trov/TrovEngine.h"
#include "platform/dinput8/dinput.h"
#include "platform/win32/window.h"

namespace Trov {

namespace {

const wchar_t* const kNotFound = L"Befehl nicht gefunden!";

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

int clampCursor(int cursor, std::size_t length) { return std::clamp(cursor, 0, static_cast<int>(length)); }

// The longest start that every candidate shares with the first, from the
// typed length on.
std::wstring completeFromCandidates(const std::wstring& typed, const std::vector<std::wstring>& candidates) {
  const std::wstring& first = candidates.front();
  std::wstring text = first.substr(0, std::min(typed.size(), first.size()));
  std::size_t shortest = first.size();
  for (const std::wstring& candidate : candidates) shortest = std::min(shortest, candidate.size());
  for (std::size_t position = text.size(); position < shortest; ++position) {
    const wchar_t c = first[position];
    const bool shared = std::all_of(candidates.begin(), candidates.end(),
                                    [&](const std::wstring& candidate) { return candidate[position] == c; });
    if (!shared) break;
    text += c;
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------- commands

void TrovEngine::registerCommands() {
  // The log's thresholds, one command per kind of line.
  const auto threshold = [](int kind) -> ConsoleCommand::Handler {
    // The kind is captured by value because the handler outlives this call.
    return [kind](TypedConsoleCommand& typed) {
      MyLogger::getInstance().setThreshold(typed.getInt(0), kind);
      // Enter stores the not-found text as the reply before it executes a line, so a handler has
      // to overwrite it even when it has nothing to say.
      typed.setReply(L"");
    };
  };
  addCommands({
      {L"E_Exit", 1, L"E_Exit 1; um Anwendung zu beenden",
       [this](TypedConsoleCommand& typed) {
         if (typed.getBool(0)) {
           m_exitCode = 0;
           m_running = false;
           typed.setReply(L"");
         } else {
           typed.setReply(L" still running!");
         }
       }},
      {L"E_MaxConsoleHistory", 1, L"E_MaxConsoleHistory anz; um L\u00e4nge der Consolenhistory zu setzen",
       [this](TypedConsoleCommand& typed) {
         // The number is stored as typed; updateConsoleHistory() raises anything below 2. The line
         // being executed is the newest, so the trimming that follows, which deletes from the
         // front, cannot free it.
         m_maxConsoleHistory = typed.getInt(0);
         updateConsoleHistory();
         typed.setReply(L"");
       }},
      {L"E_Debug", 1, L"E_Debug 0/1; um Debugeinstellungen zu aktivieren",
       [this](TypedConsoleCommand& typed) {
         m_debug = typed.getBool(0);
         typed.setReply(L"");
       }},
      {L"E_ShowOutputWindow", 1, L"E_ShowOutputWindow 0/1; um Ausgabefenster zu zeigen/verstecken",
       [this](TypedConsoleCommand& typed) {
         const bool show = typed.getBool(0);
         MyLogger::getInstance().showConsole(show);
         if (show && m_window.getHWND() != nullptr) ShowWindow(m_window.getHWND(), SW_SHOW);
         typed.setReply(L"");
       }},
      {L"E_SetErrorOutputPriority", 1,
       L"E_SetErrorOutputPriority 0 - 100; zum Fehlermeldungen filtern 0- viele 100 wenige", threshold(LOG_BIT_ERROR)},
      {L"E_SetWarningOutputPriority", 1,
       L"E_SetWarningOutputPriority 0 - 100; zum Warnmeldungen filtern 0- viele 100 wenige",
       threshold(LOG_BIT_WARNING)},
      {L"E_SetInfoOutputPriority", 1, L"E_SetInfoOutputPriority 0 - 100; zum Infomeldungen filtern 0- viele 100 wenige",
       threshold(LOG_BIT_INFO)},
  });
}

// ----------------------------------------------------------------- history

TypedConsoleCommand* TrovEngine::addConsoleLine(const int& position) {
  auto* line = new TypedConsoleCommand(L"");
  m_history.push_back(line);
  historyAddedSignal.emit(line, position);
  updateConsoleHistory();
  return line;
}

void TrovEngine::updateConsoleHistory() {
  // Two is the least that works: after Enter, the executed line and the fresh input line both have
  // to survive the trimming.
  m_maxConsoleHistory = std::max(m_maxConsoleHistory, 2);
  while (static_cast<int>(m_history.size()) > m_maxConsoleHistory) {
    TypedConsoleCommand* oldest = m_history.front();
    // Emitted while the line still exists, so listeners can let go of their pointer before the
    // delete below.
    historyDroppedSignal.emit(oldest);
    m_history.erase(m_history.begin());
    // Cleared so that the comparison with the newest line further down never uses a freed line.
    if (m_currentLine == oldest) m_currentLine = nullptr;
    delete oldest;
  }
  if (m_history.empty()) {
    // addConsoleLine() calls back into this method, but the history then holds one line, so the
    // recursion ends there and that inner call sets the current line.
    addConsoleLine(0);
    return;
  }
  TypedConsoleCommand* newest = m_history.back();
  if (m_currentLine != newest) {
    m_currentLine = newest;
    m_currentLine->setCursor(static_cast<int>(m_currentLine->getLine().size()));
    consoleLineChangedSignal.emit(m_currentLine);
  }
}

void TrovEngine::emitLineChanged() { consoleLineChangedSignal.emit(m_currentLine); }

void TrovEngine::insertConsoleText(const std::wstring& text) {
  if (m_currentLine == nullptr) return;
  std::wstring line = m_currentLine->getLine();
  const int cursor = m_currentLine->getCursor();
  // A cursor equal to the length still counts as inside the text. The -1 that Enter leaves on an
  // executed line does not, so the text goes to the end.
  if (cursor >= 0 && cursor <= static_cast<int>(line.size())) {
    line.insert(static_cast<std::size_t>(cursor), text);
    m_currentLine->setCursor(cursor + static_cast<int>(text.size()));
  } else {
    line += text;
  }
  m_currentLine->parse(line);
  emitLineChanged();
}

// -------------------------------------------------------------------- keys

void TrovEngine::onKey(KeyState& state, const unsigned char& key) {
  if (!m_ingameConsoleEnabled) return;
  TastaturLayout* layout = nullptr;
  // The layout is fetched only when a key will be edited; toggling the console works without one.
  if (m_consoleOpen && key != DIK_GRAVE) layout = TastaturLayoutManager::getInstance()->getCurrentLayout();
  handleConsoleKey(key, layout, &state);
}

void TrovEngine::handleConsoleKey(const unsigned char& key, TastaturLayout* layout, KeyState* state) {
  if (!m_ingameConsoleEnabled) return;

  // Handled before the open check, since this key must also work while the console is closed. The
  // history update guarantees a current line as soon as the console opens.
  if (key == DIK_GRAVE) {
    m_consoleOpen = !m_consoleOpen;
    consoleToggledSignal.emit(m_consoleOpen);
    m_historyIndex = 0;
    updateConsoleHistory();
    return;
  }
  if (!m_consoleOpen || layout == nullptr) return;

  const int type = layout->getKeyType(key);
  const bool ctrl = state != nullptr && (state->isKeyDown(DIK_LCONTROL, true) || state->isKeyDown(DIK_RCONTROL, true));

  // Keys are sorted by their layout type first; Tab, Enter and the arrows are compared by key code
  // only when the type is none of these. The edit runs on a copy of the text, which is parsed back
  // once at the end.
  if (m_currentLine != nullptr &&
      (type == KT_LETTER || type == KT_NUMBER || type == KT_SONDER || type == KT_BACKSPACE || type == KT_DEL)) {
    std::wstring text = m_currentLine->getLine();
    int cursor = clampCursor(m_currentLine->getCursor(), text.size());
    if (type == KT_BACKSPACE) {
      if (ctrl) {
        // Ctrl+Backspace deletes one word together with the blanks before it, stopping at the
        // first non-blank after a blank. "E_Debug 1" with the cursor at 9 loses "1" and the space
        // and becomes "E_Debug".
        bool blankSeen = false;
        while (cursor > 0) {
          const wchar_t c = text[static_cast<std::size_t>(cursor - 1)];
          if (!isBlank(c) && blankSeen) break;
          if (isBlank(c)) blankSeen = true;
          text.erase(static_cast<std::size_t>(cursor - 1), 1);
          --cursor;
        }
      } else if (!text.empty() && cursor > 0) {
        text.erase(static_cast<std::size_t>(cursor - 1), 1);
        --cursor;
      }
    } else if (type == KT_DEL) {
      if (ctrl) {
        // The mirror image to the right: the cursor stays while the text moves up to it. From
        // cursor 0, "E_Debug 1" becomes "1".
        bool blankSeen = false;
        while (cursor < static_cast<int>(text.size())) {
          const wchar_t c = text[static_cast<std::size_t>(cursor)];
          if (!isBlank(c) && blankSeen) break;
          if (isBlank(c)) blankSeen = true;
          text.erase(static_cast<std::size_t>(cursor), 1);
        }
      } else if (!text.empty() && cursor < static_cast<int>(text.size())) {
        text.erase(static_cast<std::size_t>(cursor), 1);
      }
    } else {
      wchar_t character = 0;
      // A key for which the layout yields no character leaves text and cursor as they were.
      if (layout->getCharacter(key, character, state)) {
        text.insert(static_cast<std::size_t>(cursor), 1, character);
        ++cursor;
      }
    }
    m_currentLine->parse(text);
    m_currentLine->setCursor(cursor);
    emitLineChanged();
  } else if (key == DIK_TAB) {
    if (m_currentLine != nullptr) {
      std::vector<std::wstring> candidates;
      ConsoleCommandHub::getInstance().complete(*m_currentLine, candidates);
      std::wstring suggestion;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0) suggestion += L"\n";
        suggestion += candidates[i];
      }
      m_currentLine->setSuggestion(suggestion);
      if (!candidates.empty()) m_currentLine->parse(completeFromCandidates(m_currentLine->getLine(), candidates));
      m_currentLine->setCursor(static_cast<int>(m_currentLine->getLine().size()));
      emitLineChanged();
    }
  } else if (key == DIK_RETURN || key == DIK_NUMPADENTER) {
    if (m_currentLine != nullptr && !m_currentLine->getLine().empty()) {
      // Kept in a local because addConsoleLine() below moves m_currentLine on to the new line.
      TypedConsoleCommand* line = m_currentLine;
      line->parse(std::wstring(line->getLine()));
      // Stands as the reply unless a command handler replaces it during execute().
      line->setReply(kNotFound);
      line->setSuggestion(L"");
      line->setCursor(-1);
      ConsoleCommandHub::getInstance().execute(*line);
      // The console is not always on the screen: the engine's log keeps
      // each line with its reply.
      TROV_LOG(moduleLog(LogModule::Engine), 50, LOG_TYPE_INFO,
               L"Console: " << line->getLine() << L" -> " << line->getReply() << std::endl);
      consoleLineChangedSignal.emit(line);
      addConsoleLine(0);
      m_historyIndex = 0;
    }
  } else if (key == DIK_UP || key == DIK_DOWN) {
    if (m_currentLine != nullptr) {
      const int last = static_cast<int>(m_history.size()) - 1;
      // Index 0 is the empty input line, and higher numbers go back in time. With 4 lines last is
      // 3, so the first Up shows m_history[2] and the third m_history[0]; further presses stay
      // there. The old text is copied into the current line, so editing it leaves the history
      // entry unchanged.
      m_historyIndex = std::clamp(m_historyIndex + (key == DIK_UP ? 1 : -1), 0, std::max(last, 0));
      if (m_historyIndex == 0) {
        m_currentLine->parse(L"");
      } else {
        m_currentLine->parse(std::wstring(m_history[static_cast<std::size_t>(last - m_historyIndex)]->getLine()));
      }
      m_currentLine->setCursor(static_cast<int>(m_currentLine->getLine().size()));
      emitLineChanged();
    }
  } else if (key == DIK_LEFT || key == DIK_RIGHT) {
    if (m_currentLine != nullptr) {
      const int cursor = m_currentLine->getCursor() + (key == DIK_LEFT ? -1 : 1);
      m_currentLine->setCursor(clampCursor(cursor, m_currentLine->getLine().size()));
      emitLineChanged();
    }
  }

  updateConsoleHistory();
}

}  // namespace Trov
