// The reader of the configuration text: comment removal, tokens, tree.
#include <string_view>
#include <utility>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace Trov {

namespace {

MyLogFile& xmlLog() { return moduleLog(LogModule::XML); }

// Lines are only composed while logging is on: the reader logs every node.
#define XML_LOG(log, priority, type, expr)                         \
  do {                                                             \
    if (loggingCounter() > 0) TROV_LOG(log, priority, type, expr); \
  } while (0)

// Nodes deeper than this are still read, but no longer indent the log: a
// hostile nesting would otherwise make every log line as long as the nesting
// is deep.
constexpr std::size_t kMaxLogIndentDepth = 64;

bool isTag(const XMLToken& t) { return t.kind == XML_TOKEN_TAG || t.kind == XML_TOKEN_SELF_CLOSING; }

// Ends a tag: pushes the tag token and then its attribute tokens.
void endTag(const std::wstring& text, XMLTokenList& tokens) {
  const std::size_t blank = text.find(L' ');
  std::size_t last = text.size();
  while (last > 0 && (text[last - 1] == L' ' || text[last - 1] == L'\t')) --last;
  const bool selfClosing = last > 0 && text[last - 1] == L'/';

  XMLToken tag;
  tag.kind = selfClosing ? XML_TOKEN_SELF_CLOSING : XML_TOKEN_TAG;
  tag.text = blank == std::wstring::npos ? text : text.substr(0, blank);
  if (selfClosing && blank == std::wstring::npos) tag.text.pop_back();
  tokens.push_back(std::move(tag));
  if (blank == std::wstring::npos) return;

  // Attribute pairs, from the first blank on. Stray text before a pair
  // becomes part of its name; text after the last pair is dropped.
  std::size_t pos = blank;
  for (;;) {
    const std::size_t eq = text.find(L'=', pos);
    if (eq == std::wstring::npos) break;
    const std::size_t firstBlank = std::wstring_view(text).substr(pos, eq - pos).find(L' ');
    const std::size_t start = firstBlank == std::wstring_view::npos ? pos : pos + firstBlank + 1;
    const std::size_t open = text.find(L'"', eq + 1);
    if (open == std::wstring::npos) break;
    const std::size_t close = text.find(L'"', open + 1);
    if (close == std::wstring::npos) break;
    tokens.push_back({text.substr(start, close + 1 - start), XML_TOKEN_ATTRIBUTE});
    pos = close + 1;
  }
}

}  // namespace

std::wstring XMLNode::removeComments(const std::wstring& text) {
  // One pass that gives the same result as removing the first "<!--" ...
  // "-->" again and again from the start: the text before the last removal
  // holds no "<!--" except one that the removal itself joined together, and
  // such a one ends at the character just appended.
  static constexpr std::wstring_view kOpen = L"<!--";
  static constexpr std::wstring_view kClose = L"-->";
  const std::wstring_view in(text);
  if (in.find(kOpen) == std::wstring_view::npos) return text;

  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const wchar_t c = in[i++];
    out += c;
    if (c != L'-' || out.size() < 4 || std::wstring_view(out).substr(out.size() - 4) != kOpen) continue;
    // A comment starts at s; "-->" is searched from s, so it may share the
    // opening's dashes ("<!-->" is a whole comment).
    const std::size_t s = out.size() - 4;
    std::size_t end = std::wstring_view::npos;  // index into in just past "-->"
    if (i < in.size() && in[i] == L'>') {
      end = i + 1;  // "--" of the opening and ">"
    } else if (in.substr(i, 2) == L"->") {
      end = i + 2;  // last "-" of the opening and "->"
    } else {
      const std::size_t found = in.find(kClose, i);
      if (found != std::wstring_view::npos) end = found + kClose.size();
    }
    const std::size_t stop = end == std::wstring_view::npos ? in.size() : end;
    XML_LOG(xmlLog(), 10, LOG_TYPE_INFO,
            L"Trov::XMLNode::loadComment removed: " << kOpen << in.substr(i, stop - i) << std::endl);
    out.resize(s);
    i = stop;
  }
  return out;
}

XMLTokenList XMLNode::tokenize(const std::wstring& text) {
  enum class State { Outside, InTag, AfterQuote, InValue, AfterBar };
  XMLTokenList tokens;
  std::wstring acc;
  State state = State::Outside;
  for (const wchar_t c : text) {
    switch (state) {
      case State::Outside:
        if (c == L'<') {
          state = State::InTag;
        } else if (c == L'"') {
          state = State::AfterQuote;
        }
        break;
      case State::InTag:
        if (c == L'>') {
          endTag(acc, tokens);
          acc.clear();
          state = State::Outside;
        } else {
          acc += c;
        }
        break;
      case State::AfterQuote:
        state = c == L'|' ? State::InValue : State::Outside;
        break;
      case State::InValue:
        if (c == L'|') {
          state = State::AfterBar;
        } else {
          acc += c;
        }
        break;
      case State::AfterBar:
        if (c == L'"') {
          tokens.push_back({std::move(acc), XML_TOKEN_VALUE});
          acc.clear();
          state = State::Outside;
        } else {
          acc += c;
          state = c == L'|' ? State::AfterBar : State::InValue;
        }
        break;
    }
  }
  return tokens;
}

bool XMLNode::build(const XMLTokenList& tokens, std::size_t& index) {
  if (index >= tokens.size() || !isTag(tokens[index])) return false;
  MyLogFile& log = xmlLog();

  // One frame per node under construction; the tree is built without
  // recursion so that any nesting depth is safe.
  struct Frame {
    XMLNode* node;
    std::wstring endText;
    bool selfClosing;
    bool result;
  };
  std::vector<Frame> stack;
  auto begin = [&](XMLNode* node) {
    const XMLToken& t = tokens[index];
    node->m_name = t.text;
    stack.push_back({node, L"/" + t.text, t.kind == XML_TOKEN_SELF_CLOSING, true});
    ++index;
    if (stack.size() <= kMaxLogIndentDepth) log.beginBlock();
  };
  // Ends the top frame and hands its result to the frame below; returns the
  // result of the outermost node once it ends.
  auto finish = [&]() {
    const bool result = stack.back().result;
    if (stack.size() <= kMaxLogIndentDepth) log.endBlock();
    stack.pop_back();
    if (!stack.empty()) {
      stack.back().result = stack.back().result && result;
      ++index;  // the parent moves past the token that ended the child
    }
    return result;
  };

  begin(this);
  for (;;) {
    Frame& f = stack.back();
    if (index >= tokens.size()) {
      XML_LOG(log, 10, LOG_TYPE_ERROR, L"Trov::XMLNode::loadNode: " << f.node->m_name << L" not closed" << std::endl);
      const bool r = finish();
      if (stack.empty()) return r;
      continue;
    }
    const XMLToken& t = tokens[index];
    // Only a tag closes a node: a value that happens to read "/NAME" is a
    // value like any other.
    const bool complete = (isTag(t) && t.text == f.endText) || (f.selfClosing && t.kind != XML_TOKEN_ATTRIBUTE);
    if (complete) {
      XMLNode* n = f.node;
      XML_LOG(log, 10, LOG_TYPE_INFO,
              L"Trov::XMLNode::loadNode: " << n->m_name << L" Items found N,P,A: " << n->m_children.size() << L' '
                                           << n->m_properties.size() << L' ' << n->m_attributes.size() << std::endl);
      if (f.selfClosing) --index;
      const bool r = finish();
      if (stack.empty()) return r;
      continue;
    }
    if (isTag(t)) {
      if (!t.text.empty() && t.text[0] != L'/') {
        auto* child = new XMLNode();
        f.node->m_children.push_back(child);
        begin(child);
        continue;
      }
      // An end tag of another name, or an empty tag: skipped.
    } else if (t.kind == XML_TOKEN_VALUE) {
      auto* p = new XMLProperty();
      f.result = p->parse(tokens, index) && f.result;
      f.node->m_properties.push_back(p);
    } else if (t.kind == XML_TOKEN_ATTRIBUTE) {
      auto* a = new XMLAttribute();
      f.result = a->parse(tokens, index) && f.result;
      f.node->m_attributes.push_back(a);
    }
    ++index;
  }
}

bool XMLNode::loadText(const std::wstring& text) {
  MyLogFile& log = xmlLog();
  XML_LOG(log, 20, LOG_TYPE_INFO, L"Trov::XMLNode::load Try parsing XML String: " << std::endl);
  const XMLTokenList tokens = tokenize(removeComments(text));
  if (tokens.empty()) {
    XML_LOG(log, 25, LOG_TYPE_ERROR, L"Trov::XMLNode::load Tokens found: 0" << std::endl);
    return false;
  }
  XML_LOG(log, 10, LOG_TYPE_INFO, L"Trov::XMLNode::load Tokens found: " << tokens.size() << std::endl);
  std::size_t index = 0;
  return build(tokens, index);
}

bool XMLNode::load(const std::wstring& text, int mode) {
  if (mode == 0) return loadFile(text);
  if (mode == 1) return loadText(text);
  XML_LOG(xmlLog(), 25, LOG_TYPE_ERROR, L"Trov::XMLNode::load unknown mode " << mode << std::endl);
  return false;
}

}  // namespace Trov
