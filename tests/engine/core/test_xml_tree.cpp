// The configuration tree: lookups, ownership, typed values and value lists.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "platform/win32/textcodec.h"

namespace {

using namespace Trov;

// A node with the children A, B, A, C, A (each carrying its position as an
// attribute "I").
XMLNode makeParent() {
  // The parent takes ownership of each child passed to addChild, and a child does the same with
  // its attributes, so nothing here is deleted by hand.
  XMLNode parent(L"P");
  const wchar_t* names[] = {L"A", L"B", L"A", L"C", L"A"};
  for (int i = 0; i < 5; ++i) {
    auto* child = new XMLNode(names[i]);
    child->addAttribute(new XMLAttribute(L"I", i));
    parent.addChild(child);
  }
  return parent;
}

// Turns a lookup result into a plain number, with -1 standing for a null node so that misses fit
// in the same table as hits. The attribute itself is not checked for null, so only pass nodes that
// carry an "I", such as those from makeParent.
int positionOf(const XMLNode* node) { return node ? node->getAttribute(L"I")->getInt() : -1; }

TEST(XMLTree, ChildLookupByNameAndIndex) {
  const XMLNode parent = makeParent();
  struct Case {
    const wchar_t* name;
    int index;
    int expected;  // position among all children, -1 for null
  };
  // The index counts only children whose name matches: the "A" children sit at 0, 2 and 4, so
  // index 2 gives position 4 and index 3 gives null. An empty name matches every child, which
  // makes the index the plain position. Names are case sensitive, and a negative index finds
  // nothing.
  const Case cases[] = {
      {L"A", 0, 0}, {L"A", 1, 2}, {L"A", 2, 4}, {L"A", 3, -1}, {L"A", -1, -1}, {L"B", 0, 1},
      {L"", 0, 0},  {L"", 3, 3},  {L"", 5, -1}, {L"a", 0, -1}, {L"D", 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(positionOf(parent.getChild(c.name, c.index)), c.expected) << "name " << c.name << " index " << c.index;

  EXPECT_EQ(parent.getChildCount(L""), 5);
  EXPECT_EQ(parent.getChildCount(L"A"), 3);
  EXPECT_EQ(parent.getChildCount(L"a"), 0);
}

TEST(XMLTree, AttributesAndPropertiesKeepOrderAndDuplicates) {
  XMLNode node(L"N");
  node.addAttribute(new XMLAttribute(L"X", L"first"));
  node.addAttribute(new XMLAttribute(L"X", L"second"));
  // A null attribute is ignored, not stored, so the count below stays at two. Of two attributes
  // with the same name, the lookup returns the one added first.
  node.addAttribute(nullptr);
  ASSERT_EQ(node.getAttributes().size(), 2u);
  EXPECT_EQ(node.getAttribute(L"X")->getValue(), L"first");
  EXPECT_EQ(node.getAttribute(L"x"), nullptr);

  node.addProperty(new XMLProperty(L"p0"));
  // The number is held as its decimal text, which is why the value reads back as "7".
  node.addProperty(new XMLProperty(7));
  EXPECT_EQ(node.getPropertyCount(), 2);
  EXPECT_EQ(node.getProperty(1)->getValue(), L"7");
  EXPECT_EQ(node.getProperty(2), nullptr);
  EXPECT_EQ(node.getProperty(-1), nullptr);
}

TEST(XMLTree, RemoveChildHandsItBackWithoutDeleting) {
  XMLNode parent(L"P");
  auto* child = new XMLNode(L"C");
  parent.addChild(child);
  parent.addChild(new XMLNode(L"D"));
  parent.addChild(child);  // the same pointer twice
  // One removal takes out both entries of the pointer, leaving only "D". If the second entry
  // stayed, the parent would still hold a child that is deleted below and would delete it again at
  // the end of the test.
  EXPECT_TRUE(parent.removeChild(child));
  EXPECT_EQ(parent.getChildCount(), 1);
  EXPECT_FALSE(parent.removeChild(child));
  child->setName(L"still alive");  // the caller owns it now
  delete child;
}

TEST(XMLTree, CopiesAreDeepAndIndependent) {
  auto* source = new XMLNode(makeParent());
  source->getChild(L"B", 0)->addProperty(new XMLProperty(L"v"));
  XMLNode copy(*source);
  // Deleting the source before looking at the copy makes any item still shared between the two
  // show up as a use of freed memory.
  delete source;
  ASSERT_EQ(copy.getChildCount(), 5);
  EXPECT_EQ(copy.getName(), L"P");
  EXPECT_EQ(copy.getChild(L"B", 0)->getProperty(0)->getValue(), L"v");
  EXPECT_EQ(positionOf(copy.getChild(L"A", 2)), 4);

  // Assigning a node from inside its own tree.
  XMLNode tree = makeParent();
  tree.getChild(L"C", 0)->addChild(new XMLNode(L"Deep"));
  // The right side is owned by the left side, so the assignment has to secure the content of "C"
  // before it frees the old children. Afterwards the root is "C" itself with its one child, and
  // the former siblings are gone.
  tree = *tree.getChild(L"C", 0);
  EXPECT_EQ(tree.getName(), L"C");
  EXPECT_EQ(tree.getChildCount(), 1);
  EXPECT_EQ(tree.getChild(L"", 0)->getName(), L"Deep");

  XMLNode& same = tree;
  // Assigning a node to itself must not free the children it is about to copy.
  tree = same;
  EXPECT_EQ(tree.getChildCount(), 1);

  tree.clear();
  EXPECT_EQ(tree.getName(), L"");
  EXPECT_EQ(tree.getChildCount(), 0);
  EXPECT_TRUE(tree.getAttributes().empty());
}

// Nodes the reader makes keep their items beside themselves; the items must
// outlive the node wherever its lists go, and a cleared node reads again.
TEST(XMLTree, ReadNodesHandTheirItemsOverSafely) {
  const std::wstring text = L"<R><N A=\"1\" B=\"2\">\"|v|\" \"|w|\"<K/></N><M X=\"x\"/></R>";
  XMLNode root;
  ASSERT_TRUE(root.load(text, 1));
  XMLNode* n = root.getChild(L"N");
  ASSERT_NE(n, nullptr);

  // Moved out of, then deleted: the new owner keeps every item.
  ASSERT_TRUE(root.removeChild(n));
  XMLNode moved(std::move(*n));
  delete n;
  ASSERT_EQ(moved.getAttributes().size(), 2u);
  EXPECT_EQ(moved.getAttribute(L"B")->getValue(), L"2");
  EXPECT_EQ(moved.getProperty(1)->getValue(), L"w");
  EXPECT_EQ(moved.getChildCount(L"K"), 1);

  XMLNode* m = root.getChild(L"M");
  ASSERT_TRUE(root.removeChild(m));
  XMLNode assigned;
  assigned = std::move(*m);
  // A node that was moved from can still take new items, and it frees them itself when it is
  // deleted.
  m->addAttribute(new XMLAttribute(L"Y", L"after the move"));
  delete m;
  EXPECT_EQ(assigned.getAttribute(L"X")->getValue(), L"x");

  // A read node cleared and read again, with items added around the load.
  root.load(L"<R><P A=\"a\" B=\"b\">\"|1|\" \"|2|\"</P></R>", 1);
  XMLNode* p = root.getChild(L"P");
  ASSERT_NE(p, nullptr);
  p->clear();
  // Loading adds to the attributes already present and does not replace them: H comes first, then
  // C, D and E from the text. The old A and B are missing because of the clear. Properties follow
  // the same order, with the 6 added last.
  p->addAttribute(new XMLAttribute(L"H", L"heap"));
  ASSERT_TRUE(p->load(L"<Q C=\"c\" D=\"d\" E=\"e\">\"|3|\" \"|4|\" \"|5|\"</Q>", 1));
  p->addProperty(new XMLProperty(L"6"));
  EXPECT_EQ(p->getName(), L"Q");
  std::wstring names, values;
  for (const XMLAttribute* a : p->getAttributes()) names += a->getName();
  for (const XMLProperty* v : p->getProperties()) values += v->getValue();
  EXPECT_EQ(names, L"HCDE");
  EXPECT_EQ(values, L"3456");
  XMLNode copy(*p);
  EXPECT_EQ(copy.toText(), p->toText());
}

TEST(XMLTree, NumbersAreWrittenInTheRunTimesForms) {
  struct Case {
    XMLProperty property;
    const wchar_t* text;
  };
  // Floating values keep six significant digits, so a third becomes 0.333333, and exponents have
  // at least three digits, as in 1e+006. The XMLAttribute rows are cut down to their XMLProperty
  // part when the table is filled, so only their value is compared.
  const Case cases[] = {
      {XMLProperty(-5), L"-5"},           {XMLProperty(4294967295u), L"4294967295"},
      {XMLProperty(true), L"1"},          {XMLProperty(false), L"0"},
      {XMLProperty(0.5), L"0.5"},         {XMLProperty(100.0), L"100"},
      {XMLProperty(1e6), L"1e+006"},      {XMLProperty(1.0 / 3.0), L"0.333333"},
      {XMLProperty(0.00001), L"1e-005"},  {XMLProperty(0.1f), L"0.1"},
      {XMLProperty(L"text"), L"text"},    {XMLAttribute(L"N", L"text"), L"text"},  // a literal never becomes a bool
      {XMLAttribute(L"N", 2.5f), L"2.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.property.getValue(), c.text);

  XMLProperty p;
  p.setHex(255);
  EXPECT_EQ(p.getValue(), L"ff");
  // Minus one is written as its 32-bit pattern, hence eight f digits and no sign.
  p.setHex(-1);
  EXPECT_EQ(p.getValue(), L"ffffffff");
  p.setHex(0);
  EXPECT_EQ(p.getValue(), L"0");
  p.setInt(std::numeric_limits<int>::min());
  EXPECT_EQ(p.getValue(), L"-2147483648");
  p.setDouble(-2.5e-10);
  EXPECT_EQ(p.getValue(), L"-2.5e-010");
}

TEST(XMLTree, NumbersAreReadLikeTheRunTime) {
  struct Case {
    const wchar_t* value;
    int asInt;
    unsigned asHex;
    bool asBool;
    double asDouble;
  };
  // Each reader takes the longest prefix it understands. "1e+006" is 1 as an int, 0x1e as hex
  // because e is a hex digit, and a million as a double. In all rows the bool is true just when
  // the int is not zero, so "true" reads as false. Values out of range stop at the limits, as
  // 99999999999 does at 2147483647.
  const Case cases[] = {
      {L"ff", 0, 255u, false, 0.0},
      {L"12abc", 12, 0x12abcu, true, 12.0},
      {L"1", 1, 1u, true, 1.0},
      {L"-1", -1, 0xffffffffu, true, -1.0},
      {L"0", 0, 0u, false, 0.0},
      {L"", 0, 0u, false, 0.0},
      {L"true", 0, 0u, false, 0.0},
      {L"  42 ", 42, 0x42u, true, 42.0},
      {L"0x1F", 0, 31u, false, 0.0},
      {L"99999999999", 2147483647, 0xffffffffu, true, 99999999999.0},
      {L"-99999999999", -2147483647 - 1, 0xffffffffu, true, -99999999999.0},
      {L"1e+006", 1, 0x1eu, true, 1e6},
      {L"0.333333", 0, 0u, false, 0.333333},
      {L"3,5", 3, 0x3u, true, 3.0},  // never the C locale's comma
  };
  // The loop variable has to be a reference: the messages find the row number by subtracting the
  // start of the array from its address.
  for (const Case& c : cases) {
    const XMLProperty p(c.value);
    EXPECT_EQ(p.getInt(), c.asInt) << "#" << (&c - cases);
    EXPECT_EQ(p.getHex(), c.asHex) << "#" << (&c - cases);
    EXPECT_EQ(p.getBool(), c.asBool) << "#" << (&c - cases);
    EXPECT_DOUBLE_EQ(p.getDouble(), c.asDouble) << "#" << (&c - cases);
  }
  // Octal 777 is 7*64 + 7*8 + 7 = 511. A base of 99 is not a valid one and gives 0.
  EXPECT_EQ(XMLProperty(L"777").getUnsigned(8), 511u);
  EXPECT_EQ(XMLProperty(L"z").getUnsigned(36), 35u);
  EXPECT_EQ(XMLProperty(L"12").getUnsigned(99), 0u);
  EXPECT_FLOAT_EQ(XMLProperty(L"2.5").getFloat(), 2.5f);
  EXPECT_TRUE(std::isinf(XMLProperty(L"1e300").getFloat()));
  EXPECT_TRUE(std::isinf(XMLProperty(L"-1e300").getFloat()));
  // Just above FLT_MAX the narrowing rounds to FLT_MAX, not to infinity.
  EXPECT_EQ(XMLProperty(L"3.4028235e38").getFloat(), FLT_MAX);
  EXPECT_EQ(XMLProperty(L"-3.4028235e38").getFloat(), -FLT_MAX);
  // This value lies just past the midpoint between FLT_MAX and the next step a float would have,
  // so it rounds up to infinity.
  EXPECT_TRUE(std::isinf(XMLProperty(L"3.40282357e38").getFloat()));
}

TEST(XMLTree, ParseTakesOnlyItsOwnTokenKind) {
  const XMLTokenList tokens = {{L"v", XML_TOKEN_VALUE}, {L" A = \"x\"", XML_TOKEN_ATTRIBUTE}, {L"T", XML_TOKEN_TAG}};
  XMLProperty p(L"keep");
  // Index 1 is an attribute, 2 a tag and 3 lies past the end of the list. All three are refused,
  // and a refused parse leaves the old value in place.
  EXPECT_FALSE(p.parse(tokens, 1));
  EXPECT_FALSE(p.parse(tokens, 2));
  EXPECT_FALSE(p.parse(tokens, 3));
  EXPECT_EQ(p.getValue(), L"keep");
  EXPECT_TRUE(p.parse(tokens, 0));
  EXPECT_EQ(p.getValue(), L"v");

  XMLAttribute a(L"old", L"keep");
  EXPECT_FALSE(a.parse(tokens, 0));
  EXPECT_EQ(a.getName(), L"old");
  EXPECT_TRUE(a.parse(tokens, 1));
  EXPECT_EQ(a.getName(), L"A");
  EXPECT_EQ(a.getValue(), L" \"x");  // only the closing quote goes: the value did not start with one
}

TEST(XMLTree, ValuesWriteThemselvesInTheFilesForm) {
  struct Case {
    const XMLProperty* value;
    std::wstring text;
  };
  const XMLProperty property(L"a|b");
  const XMLAttribute attribute(L"NAME", L"say \"hi\"");
  const XMLProperty* asBase = &attribute;  // the writers are virtual
  // In a property a bar is doubled, since bars delimit the value. In an attribute quotes turn into
  // %22, and a percent sign before the opening quote marks the value as escaped.
  for (const Case& c : {Case{&property, L"\"|a||b|\""}, Case{asBase, L"NAME=%\"say %22hi%22\""}}) {
    std::wostringstream wide;
    c.value->write(wide);
    EXPECT_EQ(wide.str(), c.text);
    std::ostringstream bytes;
    c.value->writeUnicode(bytes);
    EXPECT_EQ(bytes.str(), win32::wideToUtf16le(c.text));
  }
}

std::vector<std::wstring> itemsOf(const XMLValueList& list) {
  std::vector<std::wstring> items;
  for (unsigned i = 0; i < list.size(); ++i) items.push_back(list.at(i)->getValue());
  return items;
}

TEST(XMLValueList, SplitDropsEmptyStretchesAndWritesBackJoined) {
  struct Case {
    const wchar_t* value;
    wchar_t separator;
    std::vector<std::wstring> items;
    const wchar_t* writtenBack;
  };
  const Case cases[] = {
      {L"500 50", L' ', {L"500", L"50"}, L"500 50"},
      {L"500  50", L' ', {L"500", L"50"}, L"500 50"},
      {L"   ", L' ', {}, L""},
      {L"", L' ', {}, L""},
      {L",a,,b,", L',', {L"a", L"b"}, L"a,b"},
      {L"1\t2 3", L' ', {L"1\t2", L"3"}, L"1\t2 3"},
  };
  for (const Case& c : cases) {
    // The list writes its items back to the property when it is destroyed, so the inner block has
    // to end before the value is checked. Empty stretches are lost on the way: ",a,,b," comes back
    // as "a,b". Only the given separator splits, so a tab stays inside its item.
    XMLProperty p(c.value);
    {
      XMLValueList list = p.split(c.separator);
      EXPECT_EQ(itemsOf(list), c.items) << "#" << (&c - cases);
      EXPECT_EQ(list.at(static_cast<unsigned>(c.items.size())), nullptr);
    }
    EXPECT_EQ(p.getValue(), c.writtenBack);
  }
}

TEST(XMLValueList, ChangesAndInsertsReachTheValue) {
  XMLProperty p(L"1 2 3");
  {
    // The steps build up as 1 20 3, then first 1 20 3, then last at the end. An index of 100 is
    // past the end and appends, and the null is ignored, which leaves six items.
    XMLValueList list = p.split(L' ');
    list.at(1)->setInt(20);
    list.insert(new XMLProperty(L"first"), 0);
    list.insert(new XMLProperty(L"last"), static_cast<unsigned>(list.size()));
    list.insert(new XMLProperty(L"beyond"), 100);
    list.insert(nullptr, 0);
    EXPECT_EQ(list.size(), 6u);
    // Moving the list hands the write-back over; it happens once.
    XMLValueList moved(std::move(list));
    EXPECT_EQ(moved.size(), 6u);
    EXPECT_EQ(p.getValue(), L"1 2 3");
  }
  // Both lists are gone here, the moved-from one last. It must not write back, or its empty
  // content would replace the joined text.
  EXPECT_EQ(p.getValue(), L"first 1 20 3 last beyond");
}

}  // namespace
