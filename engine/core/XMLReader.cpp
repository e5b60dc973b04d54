// The reader of the configuration text: comment removal, tokens, tree.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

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

bool isTagKind(std::int32_t kind) { return kind == XML_TOKEN_TAG || kind == XML_TOKEN_SELF_CLOSING; }

// The tokens of one text, each a stretch of that text or, for a value whose
// bars stood for other characters, of the list's own buffer. Nothing is
// copied for the common case.
class TokenStretches {
 public:
  explicit TokenStretches(std::wstring_view text) : m_text(text) {}

  std::size_t size() const { return m_tokens.size(); }
  std::int32_t kind(std::size_t i) const { return m_tokens[i].kind; }
  std::wstring_view text(std::size_t i) const {
    const Stretch& t = m_tokens[i];
    return (t.inBuffer ? std::wstring_view(m_buffer) : m_text).substr(t.begin, t.length);
  }

  void addFromText(std::size_t begin, std::size_t length, std::int32_t kind) {
    m_tokens.push_back({begin, length, kind, false});
  }
  std::wstring& buffer() { return m_buffer; }
  void addFromBuffer(std::size_t begin, std::int32_t kind) {
    m_tokens.push_back({begin, m_buffer.size() - begin, kind, true});
  }

 private:
  struct Stretch {
    std::size_t begin;
    std::size_t length;
    std::int32_t kind;
    bool inBuffer;
  };
  std::wstring_view m_text;
  std::wstring m_buffer;
  std::vector<Stretch> m_tokens;
};

// The token list as it is handed in by callers of build.
class TokenListView {
 public:
  explicit TokenListView(const XMLTokenList& tokens) : m_tokens(tokens) {}
  std::size_t size() const { return m_tokens.size(); }
  std::int32_t kind(std::size_t i) const { return m_tokens[i].kind; }
  std::wstring_view text(std::size_t i) const { return m_tokens[i].text; }

 private:
  const XMLTokenList& m_tokens;
};

// Ends a tag whose text (between "<" and ">") is text[begin, end): adds the
// tag token and then its attribute tokens.
void endTag(std::wstring_view whole, std::size_t begin, std::size_t end, TokenStretches& tokens) {
  const std::wstring_view text = whole.substr(begin, end - begin);
  const std::size_t blank = text.find(L' ');
  std::size_t last = text.size();
  while (last > 0 && (text[last - 1] == L' ' || text[last - 1] == L'\t')) --last;
  const bool selfClosing = last > 0 && text[last - 1] == L'/';

  std::size_t nameLength = blank == std::wstring_view::npos ? text.size() : blank;
  // Without a blank the "/" is taken as the last character, whatever it is.
  if (selfClosing && blank == std::wstring_view::npos) --nameLength;
  tokens.addFromText(begin, nameLength, selfClosing ? XML_TOKEN_SELF_CLOSING : XML_TOKEN_TAG);
  if (blank == std::wstring_view::npos) return;

  // Attribute pairs, from the first blank on. Stray text before a pair
  // becomes part of its name; text after the last pair is dropped.
  std::size_t pos = blank;
  for (;;) {
    const std::size_t eq = text.find(L'=', pos);
    if (eq == std::wstring_view::npos) break;
    const std::size_t firstBlank = text.substr(pos, eq - pos).find(L' ');
    const std::size_t start = firstBlank == std::wstring_view::npos ? pos : pos + firstBlank + 1;
    const std::size_t open = text.find(L'"', eq + 1);
    if (open == std::wstring_view::npos) break;
    const std::size_t close = text.find(L'"', open + 1);
    if (close == std::wstring_view::npos) break;
    tokens.addFromText(begin + start, close + 1 - start, XML_TOKEN_ATTRIBUTE);
    pos = close + 1;
  }
}

// Reads an unnamed value whose characters start at text[begin] (just past
// "|). Inside it a bar followed by any character other than a double quote
// stands for that character; a bar followed by a double quote ends it.
// Returns the position past the closing double quote, or npos when the text
// ends first (the value is then dropped).
std::size_t readValue(std::wstring_view text, std::size_t begin, TokenStretches& tokens) {
  const std::size_t n = text.size();
  std::wstring& buffer = tokens.buffer();
  const std::size_t bufferStart = buffer.size();
  bool direct = true;  // the value so far is text[begin, position)
  std::size_t k = begin;
  for (;;) {
    const std::size_t bar = text.find(L'|', k);
    if (bar == std::wstring_view::npos) break;
    if (!direct) buffer.append(text.substr(k, bar - k));
    std::size_t m = bar + 1;
    for (;;) {
      if (m >= n) {
        buffer.resize(bufferStart);
        return std::wstring_view::npos;
      }
      const wchar_t c = text[m];
      if (c == L'"') {
        if (direct) {
          tokens.addFromText(begin, bar - begin, XML_TOKEN_VALUE);
        } else {
          tokens.addFromBuffer(bufferStart, XML_TOKEN_VALUE);
        }
        return m + 1;
      }
      if (direct) {
        direct = false;
        buffer.append(text.substr(begin, bar - begin));
      }
      buffer.push_back(c);
      ++m;
      if (c != L'|') break;  // back inside the value; a further bar stands for itself and waits again
    }
    k = m;
  }
  buffer.resize(bufferStart);
  return std::wstring_view::npos;
}

// Outside tags and values only "<" (a tag) and a double quote followed by a
// bar (a value) mean anything; a double quote followed by anything else takes
// that character with it. A tag or value that the text does not close gives
// no token.
void tokenizeInto(std::wstring_view text, TokenStretches& tokens) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const wchar_t c = text[i];
    if (c == L'<') {
      const std::size_t close = text.find(L'>', i + 1);
      if (close == std::wstring_view::npos) return;
      endTag(text, i + 1, close, tokens);
      i = close + 1;
    } else if (c == L'"') {
      if (i + 1 >= n) return;
      if (text[i + 1] != L'|') {
        i += 2;
        continue;
      }
      i = readValue(text, i + 2, tokens);
      if (i == std::wstring_view::npos) return;
    } else {
      ++i;
    }
  }
}

}  // namespace

std::wstring XMLNode::removeComments(const std::wstring& text) {
  // One pass that gives the same result as removing the first "<!--" ...
  // "-->" again and again from the start: the text before the last removal
  // holds no "<!--" except one that the removal itself joined together, and
  // such a one ends at the character just appended. Only an appended "-" can
  // complete an opening, so the text is copied in stretches up to each "-".
  static constexpr std::wstring_view kOpen = L"<!--";
  static constexpr std::wstring_view kClose = L"-->";
  const std::wstring_view in(text);
  if (in.find(kOpen) == std::wstring_view::npos) return text;

  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t dash = in.find(L'-', i);
    if (dash == std::wstring_view::npos) {
      out.append(in.substr(i));
      break;
    }
    out.append(in.substr(i, dash + 1 - i));
    i = dash + 1;
    if (out.size() < 4 || std::wstring_view(out).substr(out.size() - 4) != kOpen) continue;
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
  TokenStretches stretches(text);
  tokenizeInto(text, stretches);
  XMLTokenList tokens;
  tokens.reserve(stretches.size());
  for (std::size_t i = 0; i < stretches.size(); ++i)
    tokens.push_back({std::wstring(stretches.text(i)), stretches.kind(i)});
  return tokens;
}

// Walks the nodes that tokens[index] on describe, as build reads them: a
// tag opens a node, which takes the values and attributes that follow and
// the nodes opened inside it until its end tag ("/" and its name); a
// self-closing tag's node ends at the first token that is not one of its
// attributes; a node the tokens do not close ends with them. The visitor
// is told of each node's beginning (the index of its tag) and end (whether
// its end was found), and of each value and attribute for the innermost open
// node. index ends at the token that completed the outermost node (one
// before it for a self-closing node). No recursion, so any nesting depth is
// safe.
template <class Tokens, class Visitor>
void walkNodes(const Tokens& tokens, std::size_t& index, Visitor& visitor) {
  struct Frame {
    std::size_t tag;
    bool selfClosing;
  };
  std::vector<Frame> stack;
  auto begin = [&]() {
    stack.push_back({index, tokens.kind(index) == XML_TOKEN_SELF_CLOSING});
    visitor.beginNode(index, stack.size());
    ++index;
  };
  // Ends the top frame; the parent moves past the token that ended it.
  auto finish = [&](bool closed) {
    visitor.endNode(closed, stack.size());
    stack.pop_back();
    if (!stack.empty()) ++index;
  };

  begin();
  while (!stack.empty()) {
    const Frame& f = stack.back();
    if (index >= tokens.size()) {
      finish(false);
      continue;
    }
    const std::int32_t kind = tokens.kind(index);
    const std::wstring_view text = tokens.text(index);
    // Only a tag closes a node: a value that happens to read "/NAME" is a
    // value like any other.
    const std::wstring_view name = tokens.text(f.tag);
    const bool endTag = isTagKind(kind) && text.size() == name.size() + 1 && text[0] == L'/' && text.substr(1) == name;
    if (endTag || (f.selfClosing && kind != XML_TOKEN_ATTRIBUTE)) {
      if (f.selfClosing) --index;
      finish(true);
      continue;
    }
    if (isTagKind(kind)) {
      if (!text.empty() && text[0] != L'/') {
        visitor.child();
        begin();
        continue;
      }
      // An end tag of another name, or an empty tag: skipped.
    } else if (kind == XML_TOKEN_VALUE) {
      visitor.value(text);
    } else if (kind == XML_TOKEN_ATTRIBUTE) {
      visitor.attribute(text);
    }
    ++index;
  }
}

// The first walk: how many children, values and attributes each node gets,
// in the order the nodes begin.
struct NodeSizes {
  std::uint32_t children = 0;
  std::uint32_t values = 0;
  std::uint32_t attributes = 0;
};

class SizeCounter {
 public:
  std::vector<NodeSizes> sizes;

  void beginNode(std::size_t, std::size_t) {
    m_open.push_back(sizes.size());
    sizes.emplace_back();
  }
  void endNode(bool, std::size_t) { m_open.pop_back(); }
  void child() { ++sizes[m_open.back()].children; }
  void value(std::wstring_view) { ++sizes[m_open.back()].values; }
  void attribute(std::wstring_view) { ++sizes[m_open.back()].attributes; }

 private:
  std::vector<std::size_t> m_open;
};

template <class Tokens>
bool XMLNode::buildTree(XMLNode& root, const Tokens& tokens, std::size_t& index) {
  if (index >= tokens.size() || !isTagKind(tokens.kind(index))) return false;

  // Knowing each node's sizes first, every list is allocated once.
  SizeCounter counter;
  std::size_t countIndex = index;
  walkNodes(tokens, countIndex, counter);

  class Builder {
   public:
    Builder(XMLNode& root, const Tokens& tokens, const std::vector<NodeSizes>& sizes)
        : m_root(root), m_tokens(tokens), m_sizes(sizes), m_log(xmlLog()) {}

    void beginNode(std::size_t tag, std::size_t depth) {
      XMLNode* node = m_pendingChild != nullptr ? m_pendingChild : &m_root;
      m_pendingChild = nullptr;
      node->m_name.assign(m_tokens.text(tag));
      const NodeSizes& sizes = m_sizes[m_next++];
      node->m_children.reserve(node->m_children.size() + sizes.children);
      node->m_properties.reserve(node->m_properties.size() + sizes.values);
      node->m_attributes.reserve(node->m_attributes.size() + sizes.attributes);
      m_open.push_back(node);
      if (depth <= kMaxLogIndentDepth) m_log.beginBlock();
    }
    void endNode(bool closed, std::size_t depth) {
      XMLNode* n = m_open.back();
      if (closed) {
        XML_LOG(m_log, 10, LOG_TYPE_INFO,
                L"Trov::XMLNode::loadNode: " << n->m_name << L" Items found N,P,A: " << n->m_children.size() << L' '
                                             << n->m_properties.size() << L' ' << n->m_attributes.size() << std::endl);
      } else {
        XML_LOG(m_log, 10, LOG_TYPE_ERROR, L"Trov::XMLNode::loadNode: " << n->m_name << L" not closed" << std::endl);
      }
      if (depth <= kMaxLogIndentDepth) m_log.endBlock();
      m_open.pop_back();
    }
    void child() {
      // The child is the next node to begin: its items get slots beside it.
      const NodeSizes& sizes = m_sizes[m_next];
      m_pendingChild = XMLNode::newWithSlots({sizes.attributes, sizes.values});
      m_open.back()->m_children.push_back(m_pendingChild);
    }
    void value(std::wstring_view text) {
      XMLNode* node = m_open.back();
      XMLProperty* p = node->newPropertyInSlot();
      p->m_value.assign(text);
      node->m_properties.push_back(p);
    }
    void attribute(std::wstring_view text) {
      XMLNode* node = m_open.back();
      XMLAttribute* a = node->newAttributeInSlot();
      a->assignToken(text);
      node->m_attributes.push_back(a);
    }

   private:
    XMLNode& m_root;
    const Tokens& m_tokens;
    const std::vector<NodeSizes>& m_sizes;
    MyLogFile& m_log;
    std::vector<XMLNode*> m_open;
    XMLNode* m_pendingChild = nullptr;
    std::size_t m_next = 0;
  };
  Builder builder(root, tokens, counter.sizes);
  walkNodes(tokens, index, builder);
  // Every value and attribute token is read as such, so each node reads
  // whole.
  return true;
}

bool XMLNode::build(const XMLTokenList& tokens, std::size_t& index) {
  return buildTree(*this, TokenListView(tokens), index);
}

bool XMLNode::loadText(const std::wstring& text) {
  MyLogFile& log = xmlLog();
  XML_LOG(log, 20, LOG_TYPE_INFO, L"Trov::XMLNode::load Try parsing XML String: " << std::endl);
  // The text is copied only when it holds comments.
  std::wstring withoutComments;
  std::wstring_view clean = text;
  if (clean.find(L"<!--") != std::wstring_view::npos) {
    withoutComments = removeComments(text);
    clean = withoutComments;
  }
  TokenStretches tokens(clean);
  tokenizeInto(clean, tokens);
  if (tokens.size() == 0) {
    XML_LOG(log, 25, LOG_TYPE_ERROR, L"Trov::XMLNode::load Tokens found: 0" << std::endl);
    return false;
  }
  XML_LOG(log, 10, LOG_TYPE_INFO, L"Trov::XMLNode::load Tokens found: " << tokens.size() << std::endl);
  std::size_t index = 0;
  return buildTree(*this, tokens, index);
}

bool XMLNode::load(const std::wstring& text, int mode) {
  if (mode == 0) return loadFile(text);
  if (mode == 1) return loadText(text);
  XML_LOG(xmlLog(), 25, LOG_TYPE_ERROR, L"Trov::XMLNode::load unknown mode " << mode << std::endl);
  return false;
}

}  // namespace Trov
