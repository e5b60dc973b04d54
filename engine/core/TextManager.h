// Text tables: user-visible texts per language, looked up by key.
//
// A text file is a configuration file whose root holds "TEXT" children:
//   <TEXTE DEF_LANGUAGE="Deutsch">
//     <TEXT NAME="MENU_START" LANG="Deutsch">"|Rennen starten|"</TEXT>
//     <TEXT NAME="LAPS" LANG="Deutsch">"|Runde |" "| von |"</TEXT>
//   </TEXTE>
// A text is all values of its node joined; the values one by one are its
// pieces, which Text::compose interleaves with strings given at run time.
// A text without "LANG" belongs to the language with the empty name; one
// without "NAME" is keyed by its numeric object id.
//
// Main thread only.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/core/TextFormat.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class MyLogger;
class XMLNode;

// One text of one language; its key is its name. Reference counted.
class Text : public NamedObject {
 public:
  // Reads "NAME" (the key), "LANG" and the values of a "TEXT" node.
  explicit Text(const XMLNode& node);
  // A text with one piece.
  Text(const std::wstring& name, const std::wstring& text, const std::wstring& languageName = std::wstring());

  // All values joined without separator.
  const std::wstring& getText() const { return m_text; }
  // The values one by one.
  const std::vector<std::wstring>& getPieces() const { return m_pieces; }
  const std::wstring& getLanguageName() const { return m_languageName; }

  // Piece 0, string 0, piece 1, string 1 ...: string i follows piece i when
  // i is below count and below the number of strings given. Strings beyond
  // the number of pieces are not used; a count of 0 or less uses none.
  std::wstring composeList(int count, std::span<const std::wstring> strings) const;

  template <class... Strings>
  requires(std::convertible_to<const Strings&, std::wstring_view>&&...) std::wstring
      compose(int count, const Strings&... strings)
  const {
    if constexpr (sizeof...(Strings) == 0) {
      return composeList(count, {});
    } else {
      const std::wstring list[] = {std::wstring(std::wstring_view(strings))...};
      return composeList(count, list);
    }
  }

 private:
  std::wstring m_text;
  std::vector<std::wstring> m_pieces;
  std::wstring m_languageName;
};

// The texts of one language by key (case-sensitive). Holds one reference on
// every text and releases them when destroyed.
class Language : public NamedObject {
 public:
  explicit Language(const std::wstring& name);
  ~Language() override;
  Language(const Language&) = delete;
  Language& operator=(const Language&) = delete;

  // The text of that key, or null.
  Text* getText(const std::wstring& key) const;
  // Adds the text under its name and takes a reference on it; false (nothing
  // changed) when the key is present already or text is null.
  bool addText(Text* text);
  std::size_t getTextCount() const { return m_texts.size(); }

 private:
  std::unordered_map<std::wstring, Text*> m_texts;
};

class TextManager;

// A text key for a text that is asked for again and again (a display
// refreshed on every update): the manager looks it up once and again only
// after any language or text table changed (a load, a clear, another
// current language, a text added to a language). Bound to no manager; main
// thread only.
class TextRef {
 public:
  explicit TextRef(std::wstring key) : m_key(std::move(key)) {}
  const std::wstring& getKey() const { return m_key; }

 private:
  friend class TextManager;
  std::wstring m_key;
  const TextManager* m_manager = nullptr;  // where it was looked up
  std::uint64_t m_stamp = 0;               // the tables' state it was looked up in
  Text* m_text = nullptr;
};

class TextManager {
 public:
  TextManager();
  ~TextManager();
  TextManager(const TextManager&) = delete;
  TextManager& operator=(const TextManager&) = delete;

  // Adds the texts of a text file's root node. A key already present in its
  // language is logged as a warning and the first text stays. Then, when the
  // root's "DEF_LANGUAGE" names a language of the table, that language
  // becomes current (on every such load); otherwise, while no language is
  // current, the first language this load created does. Either way the
  // language-changed signal is emitted with its name.
  void load(const XMLNode& root);
  // Reads a text file through the data-file search order and loads it;
  // false (and an error line in the log) when it cannot be read.
  bool loadFile(const std::wstring& fileName);

  // The text of the key in the current language, null when it has no such
  // key; the default text "Default_Error" (empty) while no language is
  // current.
  Text* getTextObject(const std::wstring& key);
  // The same for a text reference: no look-up while the tables stand.
  Text* getTextObject(TextRef& ref);
  // A copy of that text's text, or an empty string.
  std::wstring getText(const std::wstring& key);

  // Destroys all languages and forgets the current one; the current
  // language's name and the signal's connections stay.
  void clear();

  Language* getLanguage(const std::wstring& name);
  Language* getCurrentLanguage() const { return m_current; }
  const std::wstring& getCurrentLanguageName() const { return m_currentName; }
  std::size_t getLanguageCount() const { return m_languages.size(); }

  // Emitted with the name of the language that became current.
  sigslot::signal1<const std::wstring&> languageChangedSignal;

  // Where the warnings go; nullptr (the default) means the main log.
  static void setLogTarget(MyLogger* log);

  // Counts the changes of every text table and current language (of all
  // managers): a text reference looked up at another count looks again.
  static std::uint64_t tableStamp();
  static void tablesChanged();

 private:
  Language& languageFor(const std::wstring& name, std::vector<std::wstring>& created);
  void makeCurrent(Language& language);

  std::unordered_map<std::wstring, Language> m_languages;
  Language* m_current = nullptr;
  Text m_defaultText;
  std::wstring m_currentName;
};

// The size in wide characters that a formatted text was produced into when
// the result could not grow: 128 for a format of up to 63 characters, 256 up
// to 127, 512 up to 255, 1,024 up to 511, otherwise 2,048. Results here are
// sized to their content, so this is only the capacity reserved up front.
std::size_t formatTextBufferSize(std::size_t formatLength);

// Formats the text as a wide printf format with typed arguments (see
// TextFormat.h); the count of arguments that every caller passes is not
// needed. The result is never cut.
std::wstring formatTextArgs(std::wstring_view text, std::span<const FormatArg> args);

template <class... Args>
requires(std::constructible_from<FormatArg, const Args&>&&...) std::wstring
    formatText(std::wstring_view text, int /*count*/, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatTextArgs(text, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return formatTextArgs(text, list);
  }
}

}  // namespace Trov
