// The configuration tree: nodes, values, value lists and the writer.
#include "engine/core/XMLNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>

#include "engine/core/MyLogger.h"
#include "platform/win32/files.h"
#include "platform/win32/msvcnum.h"
#include "platform/win32/textcodec.h"

namespace Trov {

namespace {

std::wstring intText(int value) { return std::to_wstring(value); }
std::wstring unsignedText(unsigned int value) { return std::to_wstring(value); }
std::wstring boolText(bool value) { return value ? L"1" : L"0"; }
// Serves float as well; a float is widened to double before it is formatted.
std::wstring doubleText(double value) { return win32::formatG(value); }

std::wstring hexText(std::uint32_t value) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  // Eight places are enough because a 32-bit value has at most eight hex digits. They are
  // collected lowest first and reversed below, and the do-while makes 0 give "0" instead of an
  // empty text.
  wchar_t buffer[8];
  int n = 0;
  do {
    buffer[n++] = kDigits[value & 0xFu];
    value >>= 4;
  } while (value != 0);
  std::wstring text;
  while (n > 0) text += buffer[--n];
  return text;
}

// Characters that end or split a name when it is read back.
bool nameBreaksFormat(const std::wstring& name) {
  // A hit only leads to a warning in toText; the name is still written as it is.
  return name.empty() || name.find_first_of(L" =\"<>/") != std::wstring::npos ||
         name.find(L"<!--") != std::wstring::npos;
}

}  // namespace

// ------------------------------------------------------------------ XMLProperty

XMLProperty::XMLProperty(const std::wstring& value) : m_value(value) {}
// A null pointer becomes an empty value, since a wstring cannot be built from null.
XMLProperty::XMLProperty(const wchar_t* value) : m_value(value ? value : L"") {}
XMLProperty::XMLProperty(int value) : m_value(intText(value)) {}
XMLProperty::XMLProperty(bool value) : m_value(boolText(value)) {}
XMLProperty::XMLProperty(double value) : m_value(doubleText(value)) {}
XMLProperty::XMLProperty(float value) : m_value(doubleText(value)) {}
XMLProperty::XMLProperty(unsigned int value) : m_value(unsignedText(value)) {}
XMLProperty::~XMLProperty() = default;

bool XMLProperty::parse(const XMLTokenList& tokens, const std::size_t& index) {
  // An index past the end or a token of another kind leaves the old value untouched.
  if (index >= tokens.size() || tokens[index].kind != XML_TOKEN_VALUE) return false;
  m_value = tokens[index].text;
  return true;
}

void XMLProperty::write(std::wostream& out) const { out << L"\"|" << encodeValue(m_value) << L"|\""; }

void XMLProperty::writeUnicode(std::ostream& out) const {
  // Same text as write, but as UTF-16LE bytes for a narrow stream. The byte order mark is not
  // added here; toUnicodeBytes puts it at the start of a whole file.
  std::string bytes = win32::wideToUtf16le(L"\"|" + encodeValue(m_value) + L"|\"");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void XMLProperty::setInt(int value) { m_value = intText(value); }
// The value goes through its unsigned bit pattern, so -1 is stored as "ffffffff" and there is no
// minus sign. The text has no "0x" prefix and must be read back with getHex, not getInt.
void XMLProperty::setHex(int value) { m_value = hexText(static_cast<std::uint32_t>(value)); }
void XMLProperty::setUnsigned(unsigned int value) { m_value = unsignedText(value); }
void XMLProperty::setBool(bool value) { m_value = boolText(value); }
void XMLProperty::setDouble(double value) { m_value = doubleText(value); }
void XMLProperty::setFloat(float value) { m_value = doubleText(value); }

int XMLProperty::getInt() const { return win32::wcstol32(m_value, nullptr, 10); }
unsigned int XMLProperty::getHex() const { return win32::wcstoul32(m_value, nullptr, 16); }
unsigned int XMLProperty::getUnsigned(const int& base) const { return win32::wcstoul32(m_value, nullptr, base); }
// Any nonzero decimal number counts as true, not just the "1" that setBool stores.
bool XMLProperty::getBool() const { return win32::wcstol32(m_value, nullptr, 10) != 0; }
double XMLProperty::getDouble() const { return win32::wcstodC(m_value); }

float XMLProperty::getFloat() const {
  const double d = getDouble();
  // Beyond float's range the value is rounded as the hardware conversion
  // does it, without relying on an out-of-range cast: up to half a float step
  // above FLT_MAX still gives FLT_MAX, anything further an infinity.
  if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) {
    // The step between floats just below FLT_MAX is 2^104, so half a step is 2^103. The sum is
    // exact in a double, and a value right on the limit already becomes infinity, as round-to-even
    // would have it. NaN and infinities skip this branch and go through the plain cast.
    const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    const float magnitude = std::fabs(d) < limit ? FLT_MAX : std::numeric_limits<float>::infinity();
    return std::signbit(d) ? -magnitude : magnitude;
  }
  return static_cast<float>(d);
}

XMLValueList XMLProperty::split(const wchar_t& separator) {
  // The list keeps a pointer to m_value and writes the joined items back when it is destroyed, so
  // edits to the items reach this property only then. This property must therefore outlive the
  // list.
  XMLValueList list(&m_value, separator);
  std::size_t start = 0;
  while (start <= m_value.size()) {
    std::size_t pos = m_value.find(separator, start);
    const std::size_t end = pos == std::wstring::npos ? m_value.size() : pos;
    // Empty pieces are dropped: with ';' as separator, "a;;b;" gives the items "a" and "b". As the
    // list writes itself back, the value then becomes "a;b" even if no item was touched.
    if (end > start) list.m_items.push_back(new XMLProperty(m_value.substr(start, end - start)));
    if (pos == std::wstring::npos) break;
    start = pos + 1;
  }
  return list;
}

// Makes a value fit between the marks "| and |". A run of bars inside the text gets one extra bar,
// which the reader takes away again: a||b is written as a|||b. lossy is only ever set to true
// here, so the caller must initialise it to false.
std::wstring XMLProperty::encodeValue(const std::wstring& value, bool* lossy) {
  std::wstring out;
  out.reserve(value.size() + 2);
  const std::size_t n = value.size();
  std::size_t i = 0;
  while (i < n) {
    const wchar_t c = value[i];
    if (c == L'|') {
      std::size_t run = i;
      while (run < n && value[run] == L'|') ++run;
      const std::size_t count = run - i;
      if (run == n) {
        // The closing mark adds the bar the reader takes away.
        out.append(count, L'|');
      } else if (value[run] == L'"') {
        // A bar followed by a double quote always ends the value.
        if (lossy) *lossy = true;
      } else {
        out.append(count + 1, L'|');
      }
      i = run;
      continue;
    }
    if (c == L'<' && value.compare(i, 4, L"<!--") == 0) {
      // The bar splits the comment opener, so <!-- is written as <|!--. Only the '<' is consumed
      // here; the rest is copied by the following rounds.
      out += L"<|";
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// ----------------------------------------------------------------- XMLAttribute

XMLAttribute::XMLAttribute(const std::wstring& name) : m_name(name) {}
XMLAttribute::XMLAttribute(const std::wstring& name, const std::wstring& value) : XMLProperty(value), m_name(name) {}
XMLAttribute::XMLAttribute(const std::wstring& name, const wchar_t* value) : XMLProperty(value), m_name(name) {}
XMLAttribute::XMLAttribute(const std::wstring& name, int value) : XMLProperty(value), m_name(name) {}
XMLAttribute::XMLAttribute(const std::wstring& name, bool value) : XMLProperty(value), m_name(name) {}
XMLAttribute::XMLAttribute(const std::wstring& name, double value) : XMLProperty(value), m_name(name) {}
XMLAttribute::XMLAttribute(const std::wstring& name, float value) : XMLProperty(value), m_name(name) {}
XMLAttribute::XMLAttribute(const std::wstring& name, unsigned int value) : XMLProperty(value), m_name(name) {}
XMLAttribute::~XMLAttribute() = default;

bool XMLAttribute::parse(const XMLTokenList& tokens, const std::size_t& index) {
  if (index >= tokens.size() || tokens[index].kind != XML_TOKEN_ATTRIBUTE) return false;
  assignToken(tokens[index].text);
  return true;
}

// Splits at the first '=', so later ones belong to the value. Without any '=' the whole text is
// the name and the value is empty.
void XMLAttribute::assignToken(std::wstring_view text) {
  const std::size_t eq = text.find(L'=');
  std::wstring_view name(text.data(), eq == std::wstring_view::npos ? text.size() : eq);
  while (!name.empty() && name.front() == L' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  m_name.assign(name);
  std::wstring_view value;
  if (eq != std::wstring_view::npos) value = text.substr(eq + 1);
  // The escaped form: no writer before it put anything between "=" and the
  // opening quote, so older files never start a value this way.
  const bool escaped = value.size() >= 2 && value[0] == L'%' && value[1] == L'"';
  // Only the percent sign goes here; the opening quote is then removed by the same line as in the
  // plain form.
  if (escaped) value.remove_prefix(1);
  if (!value.empty() && value.front() == L'"') value.remove_prefix(1);
  // Tested for emptiness again because a value made of a single quote is already used up by the
  // line before.
  if (!value.empty() && value.back() == L'"') value.remove_suffix(1);
  if (escaped) {
    // Percent sequences are decoded in the escaped form alone, so a plain value such as "100%25"
    // keeps its text exactly.
    m_value = decodeEscapedValue(value);
  } else {
    m_value.assign(value);
  }
}

void XMLAttribute::write(std::wostream& out) const { out << m_name << L'=' << encodeAttributeValue(m_value); }

void XMLAttribute::writeUnicode(std::ostream& out) const {
  std::string bytes = win32::wideToUtf16le(m_name + L"=" + encodeAttributeValue(m_value));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Plain values stay in simple quotes, and the escaped form is chosen only when the text holds a
// double quote, a '>' or a comment opener. So 50% is written as "50%", while a>b becomes %"a%3Eb".
// The escaped result carries its own leading percent sign, by which assignToken recognises it.
std::wstring XMLAttribute::encodeAttributeValue(const std::wstring& value, bool* escaped) {
  const bool needsEscape =
      value.find_first_of(L"\">") != std::wstring::npos || value.find(L"<!--") != std::wstring::npos;
  if (escaped) *escaped = needsEscape;
  if (!needsEscape) return L"\"" + value + L"\"";
  std::wstring out = L"%\"";
  out.reserve(value.size() + 8);
  for (const wchar_t c : value) {
    switch (c) {
      case L'%':
        // The percent sign must be escaped too, or a literal %22 in the value would turn into a
        // quote when decoded.
        out += L"%25";
        break;
      case L'"':
        out += L"%22";
        break;
      case L'<':
        out += L"%3C";
        break;
      case L'>':
        out += L"%3E";
        break;
      default:
        out += c;
    }
  }
  out += L'"';
  return out;
}

std::wstring XMLAttribute::decodeEscapedValue(std::wstring_view text) {
  auto hexDigit = [](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
  };
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow. A percent sign too near the end, or one not followed by two
    // hex digits, is kept as ordinary text instead of failing the read.
    if (text[i] == L'%' && i + 2 < text.size()) {
      const int high = hexDigit(text[i + 1]);
      const int low = hexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // For example %3E gives 3 * 16 + 14 = 62, the character '>'. Skipping two here and one in
        // the loop header passes the whole sequence, so decoded text is not decoded twice.
        out += static_cast<wchar_t>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// ----------------------------------------------------------------- XMLValueList

XMLValueList::XMLValueList(std::wstring* owner, wchar_t separator) : m_separator(separator), m_owner(owner) {}

XMLValueList::XMLValueList(XMLValueList&& other) noexcept
    : m_items(std::move(other.m_items)), m_separator(other.m_separator), m_owner(other.m_owner) {
  other.m_items.clear();
  // Gives up the write-back, so that the emptied source does not overwrite the owner's text with
  // an empty join when it is destroyed.
  other.m_owner = nullptr;
}

// Joins the items with the separator into the owner string, then deletes them. Separators inside
// an item are not escaped, so such an item would be split differently next time.
XMLValueList::~XMLValueList() {
  if (m_owner) {
    std::wstring joined;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
      if (i > 0) joined += m_separator;
      joined += m_items[i]->getValue();
    }
    *m_owner = std::move(joined);
  }
  for (XMLProperty* item : m_items) delete item;
}

// An index past the end gives null; the returned item still belongs to the list.
XMLProperty* XMLValueList::at(const unsigned& index) const { return index < m_items.size() ? m_items[index] : nullptr; }

// The list takes ownership of the item. Null is ignored, and an index at or past the end appends.
void XMLValueList::insert(XMLProperty* item, const unsigned& index) {
  if (!item) return;
  if (index >= m_items.size()) {
    m_items.push_back(item);
  } else {
    m_items.insert(m_items.begin() + index, item);
  }
}

// ---------------------------------------------------------------------- XMLNode

void* XMLNode::operator new(std::size_t size) { return ::operator new(size); }
void XMLNode::operator delete(void* p) { ::operator delete(p); }

// The slots follow the node: first the attributes, then the values.
static_assert(sizeof(XMLNode) % alignof(XMLAttribute) == 0 && sizeof(XMLAttribute) % alignof(XMLProperty) == 0);

// Reserves one block for the node and its slots, which saves separate allocations for the items.
// The slots are raw memory until newAttributeInSlot or newPropertyInSlot constructs something in
// them.
void* XMLNode::operator new(std::size_t size, InlineSlots slots) {
  return ::operator new(size + slots.attributes * sizeof(XMLAttribute) + slots.properties * sizeof(XMLProperty));
}
// Called by the language only when the constructor throws after the slot form of new. A finished
// node is freed by the ordinary operator delete, which fits because both forms allocate through
// the global operator new.
void XMLNode::operator delete(void* p, InlineSlots) { ::operator delete(p); }

XMLNode* XMLNode::newWithSlots(InlineSlots slots) {
  auto* node = new (slots) XMLNode();
  // The capacity must be recorded before items are requested; isInline depends on it as well to
  // tell slot items from heap items.
  node->m_slots = slots;
  return node;
}

// The slot number is the current length of m_attributes, so the caller must append the result
// before asking for the next one, or the same slot would be handed out twice. With two slots, the
// third attribute comes from the heap.
XMLAttribute* XMLNode::newAttributeInSlot() {
  const std::size_t slot = m_attributes.size();
  if (slot >= m_slots.attributes) return new XMLAttribute();
  char* at = reinterpret_cast<char*>(this + 1) + slot * sizeof(XMLAttribute);
  return ::new (at) XMLAttribute();
}

XMLProperty* XMLNode::newPropertyInSlot() {
  const std::size_t slot = m_properties.size();
  if (slot >= m_slots.properties) return new XMLProperty();
  // Properties start after all reserved attribute slots, used or not. With two attribute slots,
  // the third property lies two attributes and two properties past the end of the node.
  char* at = reinterpret_cast<char*>(this + 1) + m_slots.attributes * sizeof(XMLAttribute) + slot * sizeof(XMLProperty);
  return ::new (at) XMLProperty();
}

// Decides how an item must be destroyed: slot items live inside the node's own block, the others
// are separate allocations. Addresses are compared as integers because ordering unrelated pointers
// has no guaranteed meaning. Without slots the range is empty and the answer is false.
bool XMLNode::isInline(const void* item) const {
  const auto begin = reinterpret_cast<std::uintptr_t>(this + 1);
  const std::uintptr_t end =
      begin + m_slots.attributes * sizeof(XMLAttribute) + m_slots.properties * sizeof(XMLProperty);
  const auto at = reinterpret_cast<std::uintptr_t>(item);
  return at >= begin && at < end;
}

// Must run before the item pointers are handed to another node: slot memory stays with this node
// and would vanish under the new holder. Each slot item is replaced by a heap copy at the same
// position, so the order is kept.
void XMLNode::moveInlineItemsToHeap() {
  if (m_slots.attributes == 0 && m_slots.properties == 0) return;
  for (XMLAttribute*& a : m_attributes) {
    if (a == nullptr || !isInline(a)) continue;
    auto* moved = new XMLAttribute(*a);
    // The copy is made first, then the original is destroyed in place; its memory is released
    // later together with the node.
    a->~XMLAttribute();
    a = moved;
  }
  for (XMLProperty*& p : m_properties) {
    if (p == nullptr || !isInline(p)) continue;
    auto* moved = new XMLProperty(*p);
    p->~XMLProperty();
    p = moved;
  }
}

XMLNode::XMLNode(const std::wstring& name) : m_name(name) {}

XMLNode::XMLNode(const XMLNode& other) { copyFrom(other); }

XMLNode& XMLNode::operator=(const XMLNode& other) {
  if (this != &other) {
    // Copy first: other may be a node inside this tree.
    XMLNode copy(other);
    *this = std::move(copy);
  }
  return *this;
}

XMLNode::XMLNode(XMLNode&& other) noexcept {
  // m_slots is not taken over, since the reserved memory belongs to the other node's block.
  other.moveInlineItemsToHeap();
  m_name = std::move(other.m_name);
  m_attributes = std::move(other.m_attributes);
  m_properties = std::move(other.m_properties);
  m_children = std::move(other.m_children);
  other.m_name.clear();
  other.m_attributes.clear();
  other.m_properties.clear();
  other.m_children.clear();
}

XMLNode& XMLNode::operator=(XMLNode&& other) noexcept {
  if (this != &other) {
    // Emptying this node first means the swaps below leave the other one as an empty node.
    clear();
    other.moveInlineItemsToHeap();
    std::swap(m_name, other.m_name);
    std::swap(m_attributes, other.m_attributes);
    std::swap(m_properties, other.m_properties);
    std::swap(m_children, other.m_children);
  }
  return *this;
}

XMLNode::~XMLNode() { clear(); }

void XMLNode::clear() {
  for (XMLAttribute* a : m_attributes) {
    if (a != nullptr && isInline(a)) {
      // Only the destructor may run here: delete on an address inside the node's block would
      // corrupt the heap.
      a->~XMLAttribute();
    } else {
      delete a;
    }
  }
  for (XMLProperty* p : m_properties) {
    if (p != nullptr && isInline(p)) {
      p->~XMLProperty();
    } else {
      delete p;
    }
  }
  m_attributes.clear();
  m_properties.clear();
  m_name.clear();
  // Children are taken apart without recursion: each node's own children are
  // moved to the pending list before it is deleted.
  std::vector<XMLNode*> pending;
  pending.swap(m_children);
  while (!pending.empty()) {
    XMLNode* node = pending.back();
    pending.pop_back();
    if (!node) continue;
    // A chain of many thousand nested nodes is thus handled in this one loop instead of using
    // stack space for each level.
    pending.insert(pending.end(), node->m_children.begin(), node->m_children.end());
    // The pointers now belong to the pending list. If they stayed here, the destructor would run
    // clear() on them and delete the same nodes a second time.
    node->m_children.clear();
    delete node;
  }
}

// Appends to the target, which must therefore be empty, as it is in the copy constructor. A work
// list replaces recursion, so depth costs heap memory and not stack. All copied items are separate
// heap objects, even where the source kept them in slots.
void XMLNode::copyFrom(const XMLNode& other) {
  struct Pending {
    const XMLNode* source;
    XMLNode* target;
  };
  std::vector<Pending> work{{&other, this}};
  while (!work.empty()) {
    Pending p = work.back();
    work.pop_back();
    p.target->m_name = p.source->m_name;
    for (const XMLAttribute* a : p.source->m_attributes)
      p.target->m_attributes.push_back(new XMLAttribute(a->getName(), a->getValue()));
    for (const XMLProperty* q : p.source->m_properties)
      p.target->m_properties.push_back(new XMLProperty(q->getValue()));
    p.target->m_children.reserve(p.source->m_children.size());
    for (const XMLNode* child : p.source->m_children) {
      // Null children are left out, so the copy may have fewer entries than the source.
      if (!child) continue;
      auto* copy = new XMLNode();
      // The copy is attached before it is filled. Siblings are filled last first because the work
      // list is a stack, yet their order in the tree stays that of the source.
      p.target->m_children.push_back(copy);
      work.push_back({child, copy});
    }
  }
}

// Names are compared exactly, case included. With duplicate names the first one wins; null means
// there is none.
XMLAttribute* XMLNode::getAttribute(const std::wstring& name) const {
  for (XMLAttribute* a : m_attributes)
    if (a->getName() == name) return a;
  return nullptr;
}

// With an empty name the index counts all children, otherwise only those of that name: for
// children a, b, a, the call getChild("a", 1) returns the third. A negative or too large index
// gives null.
XMLNode* XMLNode::getChild(const std::wstring& name, int index) const {
  if (index < 0) return nullptr;
  if (name.empty()) return static_cast<std::size_t>(index) < m_children.size() ? m_children[index] : nullptr;
  for (XMLNode* child : m_children) {
    if (child->m_name == name) {
      if (index == 0) return child;
      --index;
    }
  }
  return nullptr;
}

// Counts by the same rule as getChild, so 0 up to the count minus one are the indexes valid there
// for the same name.
int XMLNode::getChildCount(const std::wstring& name) const {
  if (name.empty()) return static_cast<int>(m_children.size());
  return static_cast<int>(
      std::count_if(m_children.begin(), m_children.end(), [&](const XMLNode* c) { return c->m_name == name; }));
}

XMLProperty* XMLNode::getProperty(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_properties.size()) return nullptr;
  return m_properties[index];
}

// The node takes ownership of a heap object and deletes it in clear(). Null is ignored and
// duplicate names are not checked.
void XMLNode::addAttribute(XMLAttribute* attribute) {
  if (attribute) m_attributes.push_back(attribute);
}

void XMLNode::addProperty(XMLProperty* property) {
  if (property) m_properties.push_back(property);
}

void XMLNode::addChild(XMLNode* child) {
  // A child must have one parent only, since each parent deletes its children.
  if (child) m_children.push_back(child);
}

// Detaches without deleting, so the caller owns the child afterwards. Only direct children are
// searched; false means it was not among them.
bool XMLNode::removeChild(XMLNode* child) {
  const auto before = m_children.size();
  m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
  return m_children.size() != before;
}

// ------------------------------------------------------------------- writing

std::wstring XMLNode::toText() const {
  MyLogFile& log = moduleLog(LogModule::XML);
  std::wstring out;
  // Indentation is only white space between tags, which the reader skips; it
  // stops growing at a fixed depth so that a very deep tree cannot make the
  // text grow with the square of its depth.
  static constexpr std::size_t kMaxIndent = 64;
  // The depth is capped for the white space alone; nodes deeper than 64 are still written, just
  // not indented further.
  auto tabs = [&out](std::size_t depth) { out.append(std::min(depth, kMaxIndent), L'\t'); };
  auto warnName = [&log](const std::wstring& name, const wchar_t* what) {
    TROV_LOG(log, 75, LOG_TYPE_WARNING,
             L"Trov::XMLNode::save " << what << L" \"" << name << L"\" does not read back as written" << std::endl);
  };

  // Opens a node: its start tag, attributes, properties. Returns true when
  // the node has an element body (children follow and an end tag closes it).
  auto open = [&](const XMLNode& node, std::size_t depth) {
    if (nameBreaksFormat(node.m_name)) warnName(node.m_name, L"Tag name");
    tabs(depth);
    out += L'<';
    out += node.m_name;
    for (const XMLAttribute* a : node.m_attributes) {
      if (nameBreaksFormat(a->getName())) warnName(a->getName(), L"Attribute name");
      out += L' ';
      out += a->getName();
      out += L'=';
      out += XMLAttribute::encodeAttributeValue(a->getValue());
    }
    const bool hasChildren = !node.m_children.empty();
    const bool hasProperties = !node.m_properties.empty();
    // The short form is used only for a node that has attributes and nothing else, such as <a
    // x="1"/>. A node without any content is written as <a> </a>.
    if (!(hasChildren || hasProperties || node.m_attributes.empty())) {
      out += L"/>";
      return false;
    }
    out += L'>';
    out += hasChildren ? L'\n' : L' ';
    // With children the properties get a line of their own at the node's depth; without children
    // they stay on the tag's line, as in <a> "|v|" </a>.
    if (hasProperties && hasChildren) tabs(depth);
    for (std::size_t i = 0; i < node.m_properties.size(); ++i) {
      bool lossy = false;
      out += L"\"|";
      out += XMLProperty::encodeValue(node.m_properties[i]->getValue(), &lossy);
      out += L"|\"";
      // The last property ends the line when children follow; otherwise a space separates it from
      // the next value or the end tag.
      out += (i + 1 == node.m_properties.size() && hasChildren) ? L'\n' : L' ';
      if (lossy)
        TROV_LOG(log, 75, LOG_TYPE_WARNING,
                 L"Trov::XMLNode::save Node: " << node.m_name << L" a value holds \"|\" before a double quote;"
                                               << L" those bars are left out" << std::endl);
    }
    return true;
  };
  auto close = [&](const XMLNode& node, std::size_t depth) {
    // Without children the end tag follows on the same line, so it gets no indentation.
    if (!node.m_children.empty()) tabs(depth);
    out += L"</";
    out += node.m_name;
    out += L'>';
  };

  struct Frame {
    const XMLNode* node;
    std::size_t next;  // index of the next child to write
  };
  std::vector<Frame> stack;
  // If the root closes itself, the text is complete and the loop below never runs.
  if (open(*this, 0)) stack.push_back({this, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::size_t depth = stack.size() - 1;
    if (f.next < f.node->m_children.size()) {
      // The position is advanced before the push below, because growing the stack may move the
      // frames and leave f dangling; f is not used after that push.
      const XMLNode* child = f.node->m_children[f.next++];
      if (open(*child, depth + 1)) {
        stack.push_back({child, 0});
      } else {
        out += L'\n';
      }
      continue;
    }
    close(*f.node, depth);
    stack.pop_back();
    // Each nested end tag is followed by a line break; the root is not, so the text ends with its
    // last tag.
    if (!stack.empty()) out += L'\n';
  }
  return out;
}

std::string XMLNode::toUnicodeBytes() const {
  // FF FE is the byte order mark of UTF-16 little-endian, matching the bytes appended next.
  std::string bytes("\xFF\xFE", 2);
  win32::appendUtf16le(bytes, toText());
  return bytes;
}

// noWarning silences only the notice about the encoding; the file is UTF-16 either way, and a
// failed write is still logged.
bool XMLNode::save(const std::wstring& fileName, bool noWarning) const {
  if (!noWarning)
    TROV_LOG(
        MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
        L"UNICODE ist aktiviert!\"" << fileName << L"\" wird automatisch als UNICODE Datei gespeichert!" << std::endl);
  // The whole file is built in memory before anything touches the disk, so the write is a single
  // call with the finished content.
  const std::string bytes = toUnicodeBytes();
  if (!win32::writeWholeFileAtomic(fileName, bytes.data(), bytes.size())) {
    TROV_LOG(moduleLog(LogModule::XML), 100, LOG_TYPE_ERROR,
             L"Trov::XMLNode::save " << fileName << L" could not be written!" << std::endl);
    return false;
  }
  return true;
}

}  // namespace Trov
