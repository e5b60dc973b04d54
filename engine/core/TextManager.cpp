/*
 * Keeps texts in one table per language and hands out those of the current language by key.
 * Loading makes a Text from each TEXT node, files it under the language it names, then settles the
 * current language and emits the change signal. A stamp shared by all managers counts changes, and
 * a TextRef searches again only when its stamp or manager differs, so code that alters a table has
 * to call tablesChanged. The formatting functions at the end use none of this and pass their
 * arguments on to the printf-style formatter.
 */
#include "engine/core/TextManager.h"

#include <sstream>
#include <tuple>
#include <utility>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace Trov {

namespace {

// Not owned: a log set here must outlive its use or be replaced by null, which brings back
// MyLogger's own instance.
MyLogger* g_textLogTarget = nullptr;

MyLogger& textLog() { return g_textLogTarget ? *g_textLogTarget : MyLogger::getInstance(); }

}  // namespace

// ---------------------------------------------------------------- Text

Text::Text(const XMLNode& node) : NamedObject(node) {
  if (const XMLAttribute* lang = node.getAttribute(L"LANG")) m_languageName = lang->getValue();
  for (const XMLProperty* value : node.getProperties()) {
    if (!value) continue;
    m_pieces.push_back(value->getValue());
    m_text += value->getValue();
  }
}

Text::Text(const std::wstring& name, const std::wstring& text, const std::wstring& languageName)
    : NamedObject(name), m_text(text), m_pieces{text}, m_languageName(languageName) {}

std::wstring Text::composeList(int count, std::span<const std::wstring> strings) const {
  std::wostringstream out;
  // The sign is tested before the cast, which would make -1 a huge count. Pieces "Lap " and " of "
  // with strings "1" and "3" give "Lap 1 of 3" for count 2 and "Lap 1 of " for count 1.
  const std::size_t used = count > 0 ? std::min(static_cast<std::size_t>(count), strings.size()) : 0;
  for (std::size_t i = 0; i < m_pieces.size(); ++i) {
    out << m_pieces[i];
    if (i < used) out << strings[i];
  }
  return out.str();
}

// ---------------------------------------------------------------- Language

Language::Language(const std::wstring& name) : NamedObject(name) {}

Language::~Language() {
  for (auto& entry : m_texts) entry.second->release();
  m_texts.clear();
  // Makes every TextRef search again, so none goes on using a pointer to a text released here.
  TextManager::tablesChanged();
}

Text* Language::getText(const std::wstring& key) const {
  auto it = m_texts.find(key);
  return it == m_texts.end() ? nullptr : it->second;
}

bool Language::addText(Text* text) {
  if (!text) return false;
  auto [it, added] = m_texts.try_emplace(text->getName(), text);
  if (!added) return false;
  // Taken only after the insertion succeeded, so a rejected text gains no reference.
  text->addRef();
  TextManager::tablesChanged();
  return true;
}

// ---------------------------------------------------------------- TextManager

TextManager::TextManager() : m_defaultText(L"Default_Error", std::wstring()) {}

TextManager::~TextManager() { clear(); }

void TextManager::setLogTarget(MyLogger* log) { g_textLogTarget = log; }

Language& TextManager::languageFor(const std::wstring& name, std::vector<std::wstring>& created) {
  // Adding to an unordered_map leaves the addresses of its elements unchanged, so m_current stays
  // valid while languages are added.
  auto [it, added] = m_languages.try_emplace(name, name);
  if (added) created.push_back(name);
  return it->second;
}

namespace {
// Starts above the 0 of a new TextRef, which therefore never looks up to date.
std::uint64_t g_tableStamp = 1;
}  // namespace

std::uint64_t TextManager::tableStamp() { return g_tableStamp; }

void TextManager::tablesChanged() { ++g_tableStamp; }

void TextManager::makeCurrent(Language& language) {
  m_current = &language;
  tablesChanged();
  m_currentName = language.getName();
  // A copy: a listener may clear or reload the manager.
  const std::wstring name = m_currentName;
  // Emitted last, when pointer, stamp and name already agree, so a listener asking for texts gets
  // the new language.
  languageChangedSignal.emit(name);
}

void TextManager::load(const XMLNode& root) {
  std::vector<std::wstring> created;
  const int count = root.getChildCount(L"TEXT");
  for (int i = 0; i < count; ++i) {
    const XMLNode* node = root.getChild(L"TEXT", i);
    if (!node) continue;
    Text* text = new Text(*node);
    Language& language = languageFor(text->getLanguageName(), created);
    if (!language.addText(text)) {
      TROV_LOG(
          textLog(), 75, LOG_TYPE_WARNING,
          L"Text \"" << text->getName() << L"\" ist bereits in der Liste -> wird nicht hinzugef\u00FCgt" << std::endl);
    }
    // Comes after the warning, which still reads the name: no reference from the language keeps a
    // rejected text.
    text->release();
  }

  if (const XMLAttribute* def = root.getAttribute(L"DEF_LANGUAGE")) {
    auto it = m_languages.find(def->getValue());
    if (it != m_languages.end()) {
      makeCurrent(it->second);
      return;
    }
  }
  // Also reached when DEF_LANGUAGE names an unknown language; a current language then stays and no
  // signal goes out. The created list supplies the load order, which the unordered map does not
  // keep.
  if (!m_current && !m_languages.empty()) {
    // The first language of this file (the table held none before).
    auto it = created.empty() ? m_languages.begin() : m_languages.find(created.front());
    makeCurrent(it->second);
  }
}

bool TextManager::loadFile(const std::wstring& fileName) {
  XMLNode root;
  if (!root.load(fileName, 0)) {
    TROV_LOG(textLog(), 100, LOG_TYPE_ERROR,
             L"Trov::TextManager::loadFile: text file \"" << fileName << L"\" could not be read" << std::endl);
    return false;
  }
  load(root);
  return true;
}

Text* TextManager::getTextObject(const std::wstring& key) {
  if (!m_current) return &m_defaultText;
  return m_current->getText(key);
}

Text* TextManager::getTextObject(TextRef& ref) {
  // The manager is compared too, because the stamp is common to all of them. A missing key is
  // remembered as null and not searched again until a table changes.
  if (ref.m_manager != this || ref.m_stamp != g_tableStamp) {
    ref.m_text = getTextObject(ref.m_key);
    ref.m_manager = this;
    ref.m_stamp = g_tableStamp;
  }
  return ref.m_text;
}

std::wstring TextManager::getText(const std::wstring& key) {
  const Text* text = getTextObject(key);
  return text ? text->getText() : std::wstring();
}

void TextManager::clear() {
  // Points into the map, so it is reset before the languages are destroyed.
  m_current = nullptr;
  m_languages.clear();
  tablesChanged();
}

Language* TextManager::getLanguage(const std::wstring& name) {
  auto it = m_languages.find(name);
  return it == m_languages.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- formatting

std::size_t formatTextBufferSize(std::size_t formatLength) {
  if (formatLength <= 63) return 128;
  if (formatLength <= 127) return 256;
  if (formatLength <= 255) return 512;
  if (formatLength <= 511) return 1024;
  return 2048;
}

std::wstring formatTextArgs(std::wstring_view text, std::span<const FormatArg> args) {
  std::wstring result;
  result.reserve(formatTextBufferSize(text.size()));
  result += formatPrintfArgs(text, args);
  return result;
}

}  // namespace Trov
