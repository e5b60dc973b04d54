// The configuration tree and its tagged text format.
//
// Every configuration and data file of the system is a tree of XMLNode
// objects: a tag name, named values (XMLAttribute), unnamed values
// (XMLProperty, written "|like this|") and child nodes. A node owns
// everything it points to.
//
// Text format (read by XMLNode::load, written by XMLNode::save):
//   <NAME A="1" B="text">"|unnamed value|" <CHILD X="2"/></NAME>
//   <!-- comments are removed textually before anything else -->
// Inside an unnamed value a vertical bar followed by any character other than
// a double quote stands for that character, so "||" is one bar. An attribute
// value that holds a double quote, ">" or "<!--" is written in the escaped
// form B=%"..." (a "%" between "=" and the opening quote), in which "%", the
// double quote, "<" and ">" stand as %25, %22, %3C and %3E; every other
// attribute value is written as it is, so files without such values read and
// write exactly as before. There are no other escapes. Files are read as
// UTF-16LE with the FF FE mark or one byte per character, and always written
// as UTF-16LE with the mark.
//
// Letter case matters in every name lookup. Numbers are written in the run
// time's forms (decimal; %g with six digits and a three-digit exponent;
// lower-case hexadecimal without prefix; 1 / 0 for truth values) and read
// like wcstol / wcstoul / wcstod, independent of the C locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Trov {

class XMLValueList;

// Kinds of the tokens the reader produces.
enum XMLTokenKind : std::int32_t {
  XML_TOKEN_TAG = 0,           // a start or end tag ("NAME" or "/NAME")
  XML_TOKEN_VALUE = 1,         // an unnamed value's characters
  XML_TOKEN_ATTRIBUTE = 2,     // NAME="VALUE" as written inside a tag
  XML_TOKEN_SELF_CLOSING = 5,  // a tag ending in "/" (the name without it)
};

struct XMLToken {
  std::wstring text;
  std::int32_t kind = XML_TOKEN_TAG;
};
using XMLTokenList = std::vector<XMLToken>;

// One unnamed value of a node.
class XMLProperty {
 public:
  XMLProperty() = default;
  explicit XMLProperty(const std::wstring& value);
  explicit XMLProperty(const wchar_t* value);  // keeps L"..." from turning into a bool
  explicit XMLProperty(int value);
  explicit XMLProperty(bool value);
  explicit XMLProperty(double value);
  explicit XMLProperty(float value);
  explicit XMLProperty(unsigned int value);
  XMLProperty(const XMLProperty&) = default;
  XMLProperty& operator=(const XMLProperty&) = default;
  virtual ~XMLProperty();

  // Takes the value from tokens[index]; false (nothing changed) unless that
  // token exists and is a value token.
  virtual bool parse(const XMLTokenList& tokens, const std::size_t& index);
  // Writes "|value|" (the value in the file's form, see encodeValue).
  virtual void write(std::wostream& out) const;
  // The same text as UTF-16LE code units.
  virtual void writeUnicode(std::ostream& out) const;

  const std::wstring& getValue() const { return m_value; }
  std::wstring getValueCopy() const { return m_value; }
  void setValue(const std::wstring& value) { m_value = value; }

  void setInt(int value);
  // Lower-case hexadecimal of the 32 bits, no prefix (-1 gives ffffffff).
  void setHex(int value);
  void setUnsigned(unsigned int value);
  void setBool(bool value);
  void setDouble(double value);
  void setFloat(float value);

  int getInt() const;                               // wcstol, base 10
  unsigned int getHex() const;                      // wcstoul, base 16 ("0x" allowed)
  unsigned int getUnsigned(const int& base) const;  // wcstoul in that base
  bool getBool() const;                             // a non-zero decimal number
  double getDouble() const;                         // wcstod
  float getFloat() const;

  // Cuts the value at every separator; empty stretches give no item. The list
  // writes its items back into this value when it dies, so this property
  // must outlive it.
  XMLValueList split(const wchar_t& separator);

  // The text written between the two "|" marks for a value: each run of bars
  // is doubled as the reader expects (one more bar; a run at the end stays as
  // it is because the closing mark supplies the extra one), "<!--" becomes
  // "<|!--" so that comment removal leaves it alone. Bars directly before a
  // double quote cannot be stored (the reader would end the value there):
  // they are dropped and lossy is set.
  static std::wstring encodeValue(const std::wstring& value, bool* lossy = nullptr);

 protected:
  friend class XMLNode;  // the reader fills values straight from the text
  std::wstring m_value;
};

// A named value of a node.
class XMLAttribute : public XMLProperty {
 public:
  XMLAttribute() = default;
  explicit XMLAttribute(const std::wstring& name);
  XMLAttribute(const std::wstring& name, const std::wstring& value);
  XMLAttribute(const std::wstring& name, const wchar_t* value);
  XMLAttribute(const std::wstring& name, int value);
  XMLAttribute(const std::wstring& name, bool value);
  XMLAttribute(const std::wstring& name, double value);
  XMLAttribute(const std::wstring& name, float value);
  XMLAttribute(const std::wstring& name, unsigned int value);
  XMLAttribute(const XMLAttribute&) = default;
  XMLAttribute& operator=(const XMLAttribute&) = default;
  ~XMLAttribute() override;

  // Takes name and value from an attribute token: the name is the text
  // before the first "=" without blanks at either end; the value is the rest
  // without one leading and then one trailing double quote. A rest that
  // starts with %" is the escaped form: after the marks, %XX (two hex
  // digits) stands for that character; a "%" not followed by two hex digits
  // stands for itself.
  bool parse(const XMLTokenList& tokens, const std::size_t& index) override;
  // Writes NAME="VALUE" or NAME=%"VALUE" (see encodeAttributeValue).
  void write(std::wostream& out) const override;
  void writeUnicode(std::ostream& out) const override;

  const std::wstring& getName() const { return m_name; }
  void setName(const std::wstring& name) { m_name = name; }

  // The text written after NAME= for a value: the value in double quotes,
  // or, when it holds a double quote, ">" or "<!--" (which would end the tag
  // or start a comment), the escaped form %"..." with %25, %22, %3C and %3E
  // for "%", the double quote, "<" and ">"; escaped is set then. Every value
  // reads back exactly.
  static std::wstring encodeAttributeValue(const std::wstring& value, bool* escaped = nullptr);
  // The value of an escaped form's text between its quotes.
  static std::wstring decodeEscapedValue(std::wstring_view text);

 private:
  friend class XMLNode;
  // parse on the text of an attribute token.
  void assignToken(std::wstring_view text);

  std::wstring m_name;
};

// The items of one value cut at a separator. Destroying the list writes the
// items back into the value (joined by single separators) and deletes them.
class XMLValueList {
 public:
  XMLValueList(std::wstring* owner, wchar_t separator);
  XMLValueList(XMLValueList&& other) noexcept;
  XMLValueList(const XMLValueList&) = delete;
  XMLValueList& operator=(const XMLValueList&) = delete;
  XMLValueList& operator=(XMLValueList&&) = delete;
  ~XMLValueList();

  std::size_t size() const { return m_items.size(); }
  // The item at that position; null past the end.
  XMLProperty* at(const unsigned& index) const;
  // Puts the item before the one at index, or appends it when index is at or
  // past the end. The list takes ownership.
  void insert(XMLProperty* item, const unsigned& index);

 private:
  friend class XMLProperty;
  std::vector<XMLProperty*> m_items;
  wchar_t m_separator;
  std::wstring* m_owner;  // null after a move
};

class XMLNode {
 public:
  // Nodes are made with new and deleted with delete like any object; the
  // reader makes its nodes through the private form below.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  XMLNode() = default;
  explicit XMLNode(const std::wstring& name);
  // Deep copy of name, children, properties and attributes.
  XMLNode(const XMLNode& other);
  XMLNode& operator=(const XMLNode& other);
  XMLNode(XMLNode&& other) noexcept;
  XMLNode& operator=(XMLNode&& other) noexcept;
  // Deletes the whole subtree (without recursion, so any depth is safe).
  ~XMLNode();

  // Deletes every child, property and attribute and empties the name.
  void clear();

  const std::wstring& getName() const { return m_name; }
  void setName(const std::wstring& name) { m_name = name; }

  // The first attribute with exactly that name, or null.
  XMLAttribute* getAttribute(const std::wstring& name) const;
  // With a name: the index-th child of that exact name; with an empty name:
  // the child at that position. Null when there are not enough.
  XMLNode* getChild(const std::wstring& name, int index = 0) const;
  // Children of that exact name; all children for an empty name.
  int getChildCount(const std::wstring& name = std::wstring()) const;
  XMLProperty* getProperty(int index) const;
  int getPropertyCount() const { return static_cast<int>(m_properties.size()); }

  // The node takes ownership; nothing is replaced or checked for duplicates.
  // A null pointer is ignored.
  void addAttribute(XMLAttribute* attribute);
  void addProperty(XMLProperty* property);
  void addChild(XMLNode* child);
  // Removes every occurrence of the pointer without deleting the child (the
  // caller takes it over); true when one was removed.
  bool removeChild(XMLNode* child);

  const std::vector<XMLAttribute*>& getAttributes() const { return m_attributes; }
  const std::vector<XMLProperty*>& getProperties() const { return m_properties; }
  const std::vector<XMLNode*>& getChildren() const { return m_children; }

  // mode 0: text is a data-file name, found through the search order
  // "DEFAULT" and read as text. mode 1: text is the configuration text.
  // Adds to this node (nothing is cleared): the node gets the name of the
  // first tag and everything up to that tag's end; what follows the first
  // top-level element is ignored. False when the file is not found, the text
  // has no tokens or does not start with a tag (the node is then unchanged).
  // A node that is not closed keeps what was read and is logged.
  bool load(const std::wstring& text, int mode = 0);

  // Writes the tree as UTF-16LE with the FF FE mark to that disk path. The
  // file is replaced as a whole or not at all; false when it cannot be
  // written. Unless noWarning is set, the main log is told that the file is
  // written as UTF-16.
  bool save(const std::wstring& fileName, bool noWarning = false) const;

  // The text save writes, without the byte-order mark.
  std::wstring toText() const;
  // The bytes save writes: FF FE and the text as UTF-16LE.
  std::string toUnicodeBytes() const;

  // The reader's stages, open for tests and tools.
  // Removes every comment ("<!--" through "-->", or to the end of the text
  // when unterminated); each removed comment is logged.
  static std::wstring removeComments(const std::wstring& text);
  static XMLTokenList tokenize(const std::wstring& text);
  // Builds this node from tokens[index] on; index ends at the token that
  // completed the node (one before it for a self-closing node).
  bool build(const XMLTokenList& tokens, std::size_t& index);

 private:
  bool loadText(const std::wstring& text);
  bool loadFile(const std::wstring& fileName);
  // build on any list of tokens that tells each token's kind and text.
  template <class Tokens>
  static bool buildTree(XMLNode& root, const Tokens& tokens, std::size_t& index);
  void copyFrom(const XMLNode& other);

  // A node the reader makes carries the attributes and values it reads in
  // the same allocation, right after itself: one allocation per node instead
  // of one per item. Such items are destroyed in place; every other item is
  // deleted. A node that hands its lists to another first moves its own
  // items out onto the heap.
  struct InlineSlots {
    std::uint32_t attributes;
    std::uint32_t properties;
  };
  static void* operator new(std::size_t size, InlineSlots slots);
  static void operator delete(void* p, InlineSlots slots);
  static XMLNode* newWithSlots(InlineSlots slots);
  // A new item in the next free slot, or on the heap when all are taken.
  XMLAttribute* newAttributeInSlot();
  XMLProperty* newPropertyInSlot();
  bool isInline(const void* item) const;
  void moveInlineItemsToHeap();

  std::wstring m_name;
  std::vector<XMLAttribute*> m_attributes;
  std::vector<XMLProperty*> m_properties;
  std::vector<XMLNode*> m_children;
  InlineSlots m_slots{0, 0};
};

}  // namespace Trov
