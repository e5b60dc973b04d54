// The configuration text format: reading, writing, round trips, bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

// A compact picture of a tree: NAME[attr=value;...]{property;...}(child,...).
std::wstring dump(const XMLNode& node) {
  // Attributes, properties and children are grouped by kind, so the picture does not show how
  // values and child nodes were mixed in the text. The function calls itself once per level and
  // suits shallow trees only; the deep nesting test walks its tree in a loop instead.
  std::wstring s = node.getName();
  if (!node.getAttributes().empty()) {
    s += L'[';
    for (std::size_t i = 0; i < node.getAttributes().size(); ++i) {
      if (i) s += L';';
      s += node.getAttributes()[i]->getName() + L"=" + node.getAttributes()[i]->getValue();
    }
    s += L']';
  }
  // The braces depend on the number of properties, not on their text: one empty property gives
  // R{}, none gives R.
  if (!node.getProperties().empty()) {
    s += L'{';
    for (std::size_t i = 0; i < node.getProperties().size(); ++i) {
      if (i) s += L';';
      s += node.getProperties()[i]->getValue();
    }
    s += L'}';
  }
  if (!node.getChildren().empty()) {
    s += L'(';
    for (std::size_t i = 0; i < node.getChildren().size(); ++i) {
      if (i) s += L',';
      s += dump(*node.getChildren()[i]);
    }
    s += L')';
  }
  return s;
}

// Comparisons go through UTF-8 so that a failure prints readable text.
std::string utf8(const std::wstring& w) { return win32::wideToUtf8(w); }

// Collects what the main log writes to its console (stderr) meanwhile.
using testsupport::LogCapture;

// A literal with embedded NUL characters, all of it.
template <std::size_t N>
std::wstring withNuls(const wchar_t (&text)[N]) {
  // The length is passed explicitly because construction from a plain pointer would stop at the
  // first NUL; N counts the literal's terminator, which is left out.
  return std::wstring(text, N - 1);
}

// Both members are strings with their own length, since one case holds embedded NUL characters.
struct ReadCase {
  std::wstring text;
  std::wstring tree;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << utf8(c.text); }

class XMLReadTest : public ::testing::TestWithParam<ReadCase> {};

// A result of true only means that a leading tag was found; several cases are unclosed or
// malformed and still load.
TEST_P(XMLReadTest, BuildsTheExpectedTree) {
  XMLNode node;
  EXPECT_TRUE(node.load(GetParam().text, 1));
  EXPECT_EQ(utf8(dump(node)), utf8(GetParam().tree));
}

// Rules behind the odd results: an attribute runs from the first blank before its equals sign to
// the second double quote after it. So X=1 Y="2" is one attribute, and a line break with a tab but
// no blank stays in the name. In a value, a bar followed by another character is dropped, and of a
// run of bars the first is dropped: a||b reads as a|b, while a|b reads as ab.
const ReadCase kReadCases[] = {
    {L"<A X=\"1\" Y=\"two words\">\"|p1|\" <B/> \"|p2|\"<C Z=\"3\">\"|c|\"</C></A>",
     L"A[X=1;Y=two words]{p1;p2}(B,C[Z=3]{c})"},
    // Comments go first, wherever they stand, and do not nest.
    {L"<R><!-- a > b --></R>", L"R"},
    {L"<A>\"|x|\"<!-- <B></B></A>", L"A{x}"},         // unterminated: the rest goes
    {L"<A><!-->\"|x|\"</A>", L"A{x}"},                // "-->" may share the opening's dashes
    {L"<A>\"|x|\"<!<!---->-- \"|y|\"</A>", L"A{x}"},  // a removal joins a new opening
    {L"<A>\"|a<!-- c -->b|\"</A>", L"A{ab}"},
    {L"<A <!-- c -->X=\"1\"></A>", L"A[X=1]"},
    // Values.
    {L"<R>\"|a||b|\"</R>", L"R{a|b}"},
    {L"<R>\"|a|b|\"</R>", L"R{ab}"},
    {L"<R>\"||\"</R>", L"R{}"},
    {L"<R>\"|<B>\"x\"\n|\"</R>", L"R{<B>\"x\"\n}"},
    {L"<R>\"\"|x|\" \"|y|\"</R>", L"R{y}"},  // a quote not followed by a bar starts nothing
    {L"<A>\"|/A|\"<B/></A>", L"A{/A}(B)"},   // only a tag closes a node
    // Tags and attributes.
    {L"<R A=\"1\" B=\"2\"/>", L"R[A=1;B=2]"},  // self-closing root: not closed, still read
    {L"<R A= \"x\"></R>", L"R[A= \"x]"},
    {L"<R A=\"1\"\n\tB=\"2\"></R>", L"R[A=1;\n\tB=2]"},
    {L"<R A=\"1\"\n\t B=\"2\"></R>", L"R[A=1;B=2]"},
    {L"<A junk X=\"1\"></A>", L"A[junk X=1]"},
    {L"<A X=1 Y=\"2\"></A>", L"A[X=1 Y=\"2]"},
    {L"<A X=\"1\" trailing/></A>", L"A[X=1]"},
    {L"<A/\t></A>", L"A/"},  // no blank: only the last character is cut
    {L"<A></B>\"|x|\"</A>", L"A{x}"},
    {L"<A></A><B></B>", L"A"},
    {L"<A><B>\"|x|\"", L"A(B{x})"},
    {L"<A/><B/>", L"A"},
    {L"<A><B/>\"|v|\"</A>", L"A{v}(B)"},
    {L"<A><B X=\"1\"/><C/></A>", L"A(B[X=1],C)"},
    {L"<A><B X=\"1\"\t/\t>\"|v|\"</A>", L"A{v}(B[X=1])"},
    {L" hello \"x\" w <A> hello \"x\" w </A>", L"A"},
    {L"<A>< \"|x|\"</A>", L"A"},
    {L"<A><>\"|x|\"</A>", L"A{x}"},
    {L"<A>\"\"|x|\"</A>", L"A"},
    {withNuls(L"<A\0B X=\"\0\">\"|\0|\"</A\0B>"), withNuls(L"A\0B[X=\0]{\0}")},
};

// Test names may hold only letters, digits and underscores, so the index is used rather than the
// text.
INSTANTIATE_TEST_SUITE_P(Cases, XMLReadTest, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::to_string(info.index); });

// The first token has to be a tag. A leading value, a tag without its closing bracket, or a text
// emptied by comment removal gives no such token, and load must return false before it touches the
// node.
TEST(XMLRead, TextsWithoutALeadingTagFailAndLeaveTheNodeAlone) {
  const std::wstring texts[] = {
      L"",   L"<!-- only a comment -->", L"plain words",  L"\"|v|\"<A></A>",      L"<",
      L"<A", L"\"|unterminated",         L"<!-- <A></A>", std::wstring(3, L'\0'),
  };
  for (const std::wstring& text : texts) {
    XMLNode node(L"Keep");
    node.addChild(new XMLNode(L"Child"));
    EXPECT_FALSE(node.load(text, 1)) << utf8(text);
    EXPECT_EQ(dump(node), L"Keep(Child)") << utf8(text);
  }
  // Modes other than 0 and 1 are not accepted: even a well-formed text fails with 2.
  XMLNode node;
  EXPECT_FALSE(node.load(L"<A></A>", 2));
}

// Only the name is replaced. The old attribute and child stay and come before the loaded ones.
TEST(XMLRead, LoadAddsToTheNodeItIsGiven) {
  XMLNode node(L"Old");
  node.addChild(new XMLNode(L"X"));
  node.addAttribute(new XMLAttribute(L"K", 1));
  EXPECT_TRUE(node.load(L"<A V=\"2\"><B/></A>", 1));
  EXPECT_EQ(dump(node), L"A[K=1;V=2](X,B)");
}

TEST(XMLRead, BuildStopsWhereTheNodeEnded) {
  // The five tokens are A, its attribute, the value v, B and the end tag of B. A tag's token comes
  // before those of its attributes.
  const XMLTokenList tokens = XMLNode::tokenize(L"<A X=\"1\"/>\"|v|\"<B></B>");
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].kind, XML_TOKEN_SELF_CLOSING);
  EXPECT_EQ(tokens[1].kind, XML_TOKEN_ATTRIBUTE);
  EXPECT_EQ(tokens[1].text, L"X=\"1\"");
  std::size_t index = 0;
  XMLNode a;
  EXPECT_TRUE(a.build(tokens, index));
  EXPECT_EQ(index, 1u);  // one before the value that ended it
  // build starts at whatever token the index names, so a caller can read a node from the middle of
  // a list.
  index = 3;
  XMLNode b;
  EXPECT_TRUE(b.build(tokens, index));
  EXPECT_EQ(index, 4u);  // at its end tag
  index = 2;
  EXPECT_FALSE(b.build(tokens, index));  // a value is no node
}

TEST(XMLRead, ReaderStepsAreLogged) {
  LogCapture capture;
  XMLNode node;
  // The last tag lacks its closing bracket and yields no token. That leaves three, namely R, C and
  // v, and R is reported as not closed.
  node.load(L"<R><!-- a > b --><C/>\"|v|\"</R", 1);
  XMLNode empty;
  empty.load(L"no tags", 1);
  // finish ends the capture and returns the text, so both loads have to come before it.
  const std::string log = capture.finish();
  // Each line only has to occur somewhere; their order is not checked.
  for (const char* line : {
           "Trov::XMLNode::load Try parsing XML String: ",
           "Trov::XMLNode::loadComment removed: <!-- a > b -->\n",
           "Trov::XMLNode::load Tokens found: 3\n",
           "Trov::XMLNode::loadNode: C Items found N,P,A: 0 0 0\n",
           "ERROR Trov::XMLNode::loadNode: R not closed\n",
           "ERROR Trov::XMLNode::load Tokens found: 0\n",
       })
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n--- log:\n" << log;
}

// The reader removes comments in one pass; it must agree with removing the
// first "<!--" ... "-->" from the start again and again.
std::wstring removeCommentsSlowly(std::wstring text) {
  // Starts again from the beginning after each removal, because the text on both sides can join
  // into a new comment opening. The cost grows with the square of the length, which is fine for
  // these short texts.
  for (;;) {
    const std::size_t open = text.find(L"<!--");
    if (open == std::wstring::npos) return text;
    // The search starts at the opening itself, not behind it, so the closing mark may share the
    // opening's two dashes.
    const std::size_t close = text.find(L"-->", open);
    // Without a closing mark the rest of the text goes. Otherwise the length runs from the opening
    // to the end of the three closing characters.
    text.erase(open, close == std::wstring::npos ? std::wstring::npos : close + 3 - open);
  }
}

TEST(XMLRead, CommentRemovalMatchesTheRepeatedSearch) {
  LogSilence quiet;
  const std::wstring fixed[] = {L"<!-->",
                                L"<!--->",
                                L"<!---->x",
                                L"<<!--!---->-->y",
                                L"a<!<!---->--b",
                                L"<!--x--><!--",
                                L"<!<!--<!---->-->-->--c"};
  for (const std::wstring& t : fixed) EXPECT_EQ(utf8(XMLNode::removeComments(t)), utf8(removeCommentsSlowly(t)));

  // A fixed seed repeats the same texts on every run, so a failure can be reproduced.
  std::mt19937 random(12345);
  // Only characters that form comment marks, plus one plain letter, so that short random texts
  // often contain whole, nested or broken marks. The modulus 5 leaves out the terminator.
  const wchar_t alphabet[] = L"<!->a";
  for (int round = 0; round < 20000; ++round) {
    std::wstring t(random() % 40, L' ');
    for (wchar_t& c : t) c = alphabet[random() % 5];
    ASSERT_EQ(utf8(XMLNode::removeComments(t)), utf8(removeCommentsSlowly(t))) << utf8(t);
  }
}

// The reader's rules written plainly, one character and one token at a
// time: the tokens and trees of the reader must be these.
XMLTokenList tokenizePlainly(const std::wstring& text) {
  // A state machine over single characters. acc gathers the text of the current tag or value and
  // is emptied whenever a token is emitted, so the two never mix.
  XMLTokenList tokens;
  // Splits the text between the angle brackets: first one token for the name, then one for each
  // complete attribute.
  auto endTag = [&tokens](const std::wstring& t) {
    const std::size_t blank = t.find(L' ');
    std::size_t last = t.size();
    while (last > 0 && (t[last - 1] == L' ' || t[last - 1] == L'\t')) --last;
    // Blanks and tabs after the slash are skipped, so a slash followed by a tab still marks the
    // tag as self-closing.
    const bool selfClosing = last > 0 && t[last - 1] == L'/';
    std::wstring name = blank == std::wstring::npos ? t : t.substr(0, blank);
    // Needed only without a blank, as otherwise the name was already cut before the slash. It
    // removes the last character whatever that is: for A, slash, tab the tab goes and the name
    // stays "A/".
    if (selfClosing && blank == std::wstring::npos) name.pop_back();
    tokens.push_back({name, selfClosing ? XML_TOKEN_SELF_CLOSING : XML_TOKEN_TAG});
    if (blank == std::wstring::npos) return;
    for (std::size_t pos = blank;;) {
      const std::size_t eq = t.find(L'=', pos);
      if (eq == std::wstring::npos) return;
      // Looks for the first blank between the previous attribute and the equals sign; the name
      // starts behind it. For " junk X" that blank is at 0, so the name is "junk X".
      const std::size_t firstBlank = t.substr(pos, eq - pos).find(L' ');
      const std::size_t start = firstBlank == std::wstring::npos ? pos : pos + firstBlank + 1;
      const std::size_t open = t.find(L'"', eq + 1);
      // An attribute without both quotes ends the scan, and the rest of the tag is ignored.
      if (open == std::wstring::npos) return;
      const std::size_t close = t.find(L'"', open + 1);
      if (close == std::wstring::npos) return;
      tokens.push_back({t.substr(start, close + 1 - start), XML_TOKEN_ATTRIBUTE});
      pos = close + 1;
    }
  };
  enum { Outside, InTag, AfterQuote, InValue, AfterBar } state = Outside;
  std::wstring acc;
  for (const wchar_t c : text) {
    if (state == Outside) {
      state = c == L'<' ? InTag : c == L'"' ? AfterQuote : Outside;
    } else if (state == InTag) {
      // Quotes have no meaning here: a closing bracket inside an attribute value ends the tag too,
      // which is why the writer has to escape it.
      if (c != L'>') {
        acc += c;
        continue;
      }
      endTag(acc);
      acc.clear();
      state = Outside;
    } else if (state == AfterQuote) {
      // The character after a lone quote is consumed either way. Even a second quote or an opening
      // bracket in this place starts nothing.
      state = c == L'|' ? InValue : Outside;
    } else if (state == InValue) {
      if (c == L'|') {
        state = AfterBar;
      } else {
        acc += c;
      }
    } else if (c == L'"') {
      tokens.push_back({acc, XML_TOKEN_VALUE});
      acc.clear();
      state = Outside;
    } else {
      acc += c;
      // Staying in AfterBar lets a run of bars lose just its first one: of three bars the second
      // and third are added.
      state = c == L'|' ? AfterBar : InValue;
    }
  }
  // A tag or value still open at the end of the text is dropped with acc.
  return tokens;
}

// Builds the tree with an explicit stack of open nodes. On return, index stands where the reader's
// build must leave it, which the random test compares.
bool buildPlainly(XMLNode& root, const XMLTokenList& tokens, std::size_t& index) {
  auto isTag = [&](std::size_t i) {
    return tokens[i].kind == XML_TOKEN_TAG || tokens[i].kind == XML_TOKEN_SELF_CLOSING;
  };
  // The range check comes first because isTag reads the token without checking.
  if (index >= tokens.size() || !isTag(index)) return false;
  struct Frame {
    XMLNode* node;
    bool selfClosing;
  };
  std::vector<Frame> stack;
  auto begin = [&](XMLNode* node) {
    node->setName(tokens[index].text);
    stack.push_back({node, tokens[index].kind == XML_TOKEN_SELF_CLOSING});
    ++index;
  };
  // Only a nested node steps past its last token. The root leaves index on it, so the caller sees
  // where the node ended.
  auto finish = [&] {
    stack.pop_back();
    if (!stack.empty()) ++index;
  };
  begin(&root);
  while (!stack.empty()) {
    // A copy, because begin and finish change the stack and would invalidate a reference into it.
    const Frame f = stack.back();
    // The tokens ran out: each open node is finished in turn. Every nested one still advances
    // index, which can therefore end up beyond the size of the list.
    if (index >= tokens.size()) {
      finish();
      continue;
    }
    const XMLToken& t = tokens[index];
    // A node ends at its own end tag; a self-closing one ends at the first token that is not an
    // attribute.
    if ((isTag(index) && t.text == L"/" + f.node->getName()) || (f.selfClosing && t.kind != XML_TOKEN_ATTRIBUTE)) {
      // That token belongs to the parent, so the step in finish is cancelled. With tokens A, B/,
      // v, /A the value at 2 ends B: index goes to 1, finish makes it 2, and A then reads v.
      if (f.selfClosing) --index;
      finish();
      continue;
    }
    // End tags of other nodes and empty tags match no branch here and are skipped by the increment
    // at the bottom.
    if (isTag(index) && !t.text.empty() && t.text[0] != L'/') {
      auto* child = new XMLNode();
      f.node->addChild(child);
      begin(child);
      continue;
    }
    if (t.kind == XML_TOKEN_VALUE) {
      auto* p = new XMLProperty();
      p->parse(tokens, index);
      f.node->addProperty(p);
    } else if (t.kind == XML_TOKEN_ATTRIBUTE) {
      auto* a = new XMLAttribute();
      a->parse(tokens, index);
      f.node->addAttribute(a);
    }
    ++index;
  }
  return true;
}

TEST(XMLRead, TokensAndTreesFollowThePlainRules) {
  LogSilence quiet;
  std::mt19937 random(4242);
  // The delimiters and the two letters appear more than once to make complete tags, values and
  // matching end tags more likely. Without exclamation marks and dashes no comment can arise, so
  // load's comment removal does not disturb the comparison.
  const wchar_t alphabet[] = L"<>\"|/ =\tABAB<>\"|";
  const std::size_t letters = std::size(alphabet) - 1;
  for (int round = 0; round < 20000; ++round) {
    std::wstring t(random() % 48, L' ');
    for (wchar_t& c : t) c = alphabet[random() % letters];
    if (round % 3 == 0) t = L"<R " + t;  // more texts that open a tag
    const XMLTokenList fast = XMLNode::tokenize(t);
    const XMLTokenList plain = tokenizePlainly(t);
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(fast.size(), plain.size()) << utf8(t);
    for (std::size_t i = 0; i < fast.size(); ++i) {
      ASSERT_EQ(fast[i].kind, plain[i].kind) << utf8(t);
      ASSERT_EQ(utf8(fast[i].text), utf8(plain[i].text)) << utf8(t);
    }
    // Both start with the same name, so a failed load that changed its node would show in the
    // comparison.
    XMLNode loaded(L"Keep"), expected(L"Keep");
    std::size_t index = 0;
    const bool built = buildPlainly(expected, plain, index);
    ASSERT_EQ(loaded.load(t, 1), built) << utf8(t);
    ASSERT_EQ(utf8(dump(loaded)), utf8(dump(expected))) << utf8(t);
    XMLNode viaTokens(L"Keep");
    std::size_t at = 0;
    // Feeds the plain tokens to the real build, which checks the result and the final index apart
    // from the tokenizer.
    ASSERT_EQ(viaTokens.build(plain, at), built) << utf8(t);
    ASSERT_EQ(at, index) << utf8(t);
  }
}

// ------------------------------------------------------------------ writing

TEST(XMLWrite, LayoutOfNodes) {
  XMLNode a(L"A");
  a.addAttribute(new XMLAttribute(L"X", 1));
  a.addProperty(new XMLProperty(L"p"));
  auto* b = new XMLNode(L"B");
  b->addAttribute(new XMLAttribute(L"Y", 2));
  a.addChild(b);
  // With a child, the content goes on lines of its own and the child is indented by one tab. B has
  // attributes but no content, so it is self-closing.
  EXPECT_EQ(a.toText(), L"<A X=\"1\">\n\"|p|\"\n\t<B Y=\"2\"/>\n</A>");

  // A node with nothing in it gets a blank and an end tag, not the self-closing form.
  EXPECT_EQ(XMLNode(L"E").toText(), L"<E> </E>");

  XMLNode props(L"P");
  props.addProperty(new XMLProperty(L"p"));
  props.addProperty(new XMLProperty(L"q"));
  // Without children all properties stay on the line of the tag.
  EXPECT_EQ(props.toText(), L"<P> \"|p|\" \"|q|\" </P>");

  XMLNode r(L"R");
  auto* c = new XMLNode(L"C");
  c->addProperty(new XMLProperty(L"p"));
  c->addChild(new XMLNode(L"D"));
  r.addChild(c);
  EXPECT_EQ(r.toText(), L"<R>\n\t<C>\n\t\"|p|\"\n\t\t<D> </D>\n\t</C>\n</R>");

  const std::string bytes = XMLNode(L"E").toUnicodeBytes();
  // Eighteen bytes: two for the mark and two for each of the eight characters. The length is given
  // because the literal contains zero bytes.
  EXPECT_EQ(bytes, std::string("\xFF\xFE<\0E\0>\0 \0<\0/\0E\0>\0", 18));
}

struct ValueCase {
  std::wstring value;
  std::wstring written;  // between the marks
  std::wstring readBack;
  // The attribute test reuses this field for whether the value was escaped; nothing is lost there.
  bool lossy;
};

TEST(XMLWrite, PropertyValuesWithDelimitersReadBack) {
  // The writer adds one bar to a run inside a value, since the reader drops one: a||b becomes
  // a|||b. A run at the end needs none, because the closing bar makes up for it. A comment opening
  // is split by a single bar, which hides it from comment removal and is then dropped by the
  // reader.
  const ValueCase cases[] = {
      {L"plain", L"plain", L"plain", false},
      {L"", L"", L"", false},
      {L"a|b", L"a||b", L"a|b", false},
      {L"a||b", L"a|||b", L"a||b", false},
      {L"|a", L"||a", L"|a", false},
      {L"x|", L"x|", L"x|", false},
      {L"|", L"|", L"|", false},
      {L"||", L"||", L"||", false},
      {L"a\"b", L"a\"b", L"a\"b", false},
      {L"a\"|b", L"a\"||b", L"a\"|b", false},
      {L"<!--x-->", L"<|!--x-->", L"<!--x-->", false},
      {L"|<!--", L"||<|!--", L"|<!--", false},
      {L"<B>\n\t</B>", L"<B>\n\t</B>", L"<B>\n\t</B>", false},
      // A bar before a double quote always ends a value: those bars are lost.
      {L"a|\"b", L"a\"b", L"a\"b", true},
      {L"||\"", L"\"", L"\"", true},
  };
  for (const ValueCase& c : cases) {
    bool lossy = false;
    EXPECT_EQ(utf8(XMLProperty::encodeValue(c.value, &lossy)), utf8(c.written)) << utf8(c.value);
    EXPECT_EQ(lossy, c.lossy) << utf8(c.value);

    XMLNode node(L"N");
    node.addProperty(new XMLProperty(c.value));
    // The second property and the child show that the first value ended where it should; a value
    // running on would swallow them.
    node.addProperty(new XMLProperty(L"next"));
    node.addChild(new XMLNode(L"C"));
    XMLNode back;
    ASSERT_TRUE(back.load(node.toText(), 1)) << utf8(c.value);
    ASSERT_EQ(back.getPropertyCount(), 2) << utf8(c.value);
    EXPECT_EQ(utf8(back.getProperty(0)->getValue()), utf8(c.readBack));
    EXPECT_EQ(dump(back), L"N{" + c.readBack + L";next}(C)");
  }
}

TEST(XMLWrite, AttributeValuesNeverBreakTheTagAndReadBackExactly) {
  // written: what follows "NAME=" in the file.
  const ValueCase cases[] = {
      {L"a b<c|d'%", L"\"a b<c|d'%\"", L"a b<c|d'%", false},
      {L"", L"\"\"", L"", false},
      {L"say \"hi\"", L"%\"say %22hi%22\"", L"say \"hi\"", true},
      {L"a>b", L"%\"a%3Eb\"", L"a>b", true},
      {L"x<!--y", L"%\"x%3C!--y\"", L"x<!--y", true},
      {L"J\u00f6rg \"Blitz\" <\u00dc> & 100% \u00df", L"%\"J\u00f6rg %22Blitz%22 %3C\u00dc%3E & 100%25 \u00df\"",
       L"J\u00f6rg \"Blitz\" <\u00dc> & 100% \u00df", true},
      {L"|\"%22", L"%\"|%22%2522\"", L"|\"%22", true},
  };
  // Escaping applies to the whole value. Once a quote, a closing bracket or a comment opening
  // calls for it, percent signs and all angle brackets are encoded as well, so that decoding gives
  // the exact text back.
  for (const ValueCase& c : cases) {
    bool escaped = false;
    EXPECT_EQ(utf8(XMLAttribute::encodeAttributeValue(c.value, &escaped)), utf8(c.written));
    EXPECT_EQ(escaped, c.lossy) << utf8(c.value);
    XMLNode node(L"N");
    node.addAttribute(new XMLAttribute(L"V", c.value));
    // A second attribute behind the tested one would be lost or changed if the value broke the
    // tag.
    node.addAttribute(new XMLAttribute(L"W", L"after"));
    node.addChild(new XMLNode(L"C"));
    XMLNode back;
    ASSERT_TRUE(back.load(node.toText(), 1));
    EXPECT_EQ(dump(back), L"N[V=" + c.readBack + L";W=after](C)");
  }
}

TEST(XMLRead, AttributesOfOlderFilesReadAsBefore) {
  // Only a "%" directly after "=" marks the escaped form; a "%" anywhere
  // else, also inside the quotes, is a plain character, and a stray "%" in
  // an escaped value stands for itself.
  XMLNode node;
  // In C neither percent sign is followed by two hexadecimal digits, so both stay. D shows that
  // lower-case and upper-case digits are accepted.
  ASSERT_TRUE(node.load(L"<N A=\"100%22\" B=\"%\" C=%\"%zz%4\" D=%\"%3c%3E\"/>", 1));
  EXPECT_EQ(dump(node), L"N[A=100%22;B=%;C=%zz%4;D=<>]");
}

// Covers what a save has to preserve: typed attributes, characters beyond ASCII, delimiters inside
// values, a node with only attributes and a child, an empty node, and a root that has both a value
// and children. The new objects are handed to the tree, and nothing here deletes them.
XMLNode sampleTree() {
  XMLNode root(L"MyEngineParams");
  auto* api = new XMLNode(L"API_PARAMS");
  api->addAttribute(new XMLAttribute(L"WIDTH", 1024));
  api->addAttribute(new XMLAttribute(L"GAMMA", 1.25));
  api->addAttribute(new XMLAttribute(L"NAME", L"Stra\u00dfe \U0001F697 \u4e2d"));
  api->addProperty(new XMLProperty(L"500 50"));
  api->addProperty(new XMLProperty(L"with | bar and <!-- no comment -->"));
  auto* inner = new XMLNode(L"INNER");
  inner->addChild(new XMLNode(L"LEAF"));
  inner->addAttribute(new XMLAttribute(L"ONLY", true));
  api->addChild(inner);
  root.addChild(api);
  root.addChild(new XMLNode(L"ENGINE_PARAMS"));
  root.addProperty(new XMLProperty(L"root value"));
  return root;
}

TEST(XMLWrite, SaveWritesUtf16WithMarkAndReadsBackEqual) {
  testsupport::TempDir dir;
  const XMLNode tree = sampleTree();
  const std::wstring path = dir.winPath() + L"config.cfg";
  {
    // The braces end this capture before the second one below begins.
    LogCapture capture;
    ASSERT_TRUE(tree.save(path));
    const std::string warning =
        "UNICODE ist aktiviert!\"" + utf8(path) + "\" wird automatisch als UNICODE Datei gespeichert!";
    EXPECT_NE(capture.finish().find(warning), std::string::npos);
  }
  const std::string bytes = dir.read("config.cfg");
  EXPECT_EQ(bytes, tree.toUnicodeBytes());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");

  XMLNode back;
  // The decoder takes the raw bytes including the mark, and the resulting text is parsed with mode
  // 1.
  ASSERT_TRUE(back.load(win32::decodeTextFile(bytes.data(), bytes.size()), 1));
  EXPECT_EQ(utf8(dump(back)), utf8(dump(tree)));

  // Saving again replaces the file; the flag keeps the main log quiet.
  LogCapture capture;
  ASSERT_TRUE(XMLNode(L"E").save(path, true));
  EXPECT_EQ(capture.finish().find("UNICODE ist aktiviert!"), std::string::npos);
  // The new text is much shorter than the old one, so equality also shows that no old bytes remain
  // behind it.
  EXPECT_EQ(dir.read("config.cfg"), XMLNode(L"E").toUnicodeBytes());
}

TEST(XMLWrite, SaveReportsFailureAndLeavesNothingHalfWritten) {
  testsupport::TempDir dir;
  const XMLNode tree = sampleTree();
  LogSilence quiet;
  // The missing folder makes the save fail, and the next check shows that it is not created on the
  // way.
  EXPECT_FALSE(tree.save(dir.winPath() + L"missing\\config.cfg", true));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  std::filesystem::create_directories(dir / "folder");
  // A directory already has the target's name; the save must fail and leave it in place.
  EXPECT_FALSE(tree.save(dir.winPath() + L"folder", true));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));

  dir.write("keep.cfg", "old");
  EXPECT_FALSE(tree.save(L"", true));
  EXPECT_EQ(dir.read("keep.cfg"), "old");
  std::size_t entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it)
    ++entries;
  // The two are folder and keep.cfg.
  EXPECT_EQ(entries, 2u);  // no temporary file left behind
}

// ---------------------------------------------------------------- bad input

TEST(XMLHostile, VeryDeepNestingIsReadCopiedWrittenAndFreed) {
  LogSilence quiet;
  // Deep enough that a function calling itself for each level would be likely to exhaust the stack
  // in reading, copying, writing or destruction.
  constexpr int kDepth = 100000;
  std::wstring text;
  for (int i = 0; i < kDepth; ++i) text += L"<N>";
  text += L"\"|leaf|\"";
  for (int i = 0; i < kDepth; ++i) text += L"</N>";

  // Walks down in a loop for the same reason and counts the root as level 1.
  auto depthAndLeaf = [](const XMLNode& root, std::wstring& leaf) {
    int depth = 1;
    const XMLNode* n = &root;
    while (n->getChildCount() == 1) {
      n = n->getChild(L"", 0);
      ++depth;
    }
    leaf = n->getPropertyCount() ? n->getProperty(0)->getValue() : L"";
    return depth;
  };

  XMLNode root;
  ASSERT_TRUE(root.load(text, 1));
  std::wstring leaf;
  EXPECT_EQ(depthAndLeaf(root, leaf), kDepth);
  EXPECT_EQ(leaf, L"leaf");

  XMLNode copy(root);
  const std::wstring written = copy.toText();
  // The text has about 700,000 characters, so the limit is about 21 million. One tab per level on
  // each opening and closing line would need some ten billion.
  EXPECT_LT(written.size(), text.size() * 30);  // indentation does not grow with the depth
  XMLNode back;
  ASSERT_TRUE(back.load(written, 1));
  EXPECT_EQ(depthAndLeaf(back, leaf), kDepth);
  EXPECT_EQ(leaf, L"leaf");

  // Unclosed all the way down.
  XMLNode open;
  // An opening tag is three characters long, so this keeps exactly the opening tags.
  EXPECT_TRUE(open.load(text.substr(0, kDepth * 3), 1));
  EXPECT_EQ(depthAndLeaf(open, leaf), kDepth);
}

TEST(XMLHostile, UnterminatedPartsAndHugeTextsEndQuietly) {
  LogSilence quiet;
  const std::wstring big(1 << 20, L'x');
  struct Case {
    std::wstring text;
    bool result;
    std::wstring tree;
  };
  // An unfinished value, tag or comment yields no token, so A stays empty. The runs of a single
  // delimiter never complete a tag and leave the node unchanged.
  const Case cases[] = {
      {L"<A>\"|" + big, true, L"A"},
      {L"<A>" + big + L"<B " + big, true, L"A"},
      {L"<A><!--" + big, true, L"A"},
      {L"<A X=\"" + big + L"\">", true, L"A[X=" + big + L"]"},
      {std::wstring(1 << 16, L'<'), false, L"Keep"},
      {std::wstring(1 << 16, L'"'), false, L"Keep"},
      {std::wstring(1 << 16, L'|'), false, L"Keep"},
      {L"<A>" + std::wstring(1 << 16, L'>') + L"</A>", true, L"A"},
  };
  for (const Case& c : cases) {
    XMLNode node(L"Keep");
    EXPECT_EQ(node.load(c.text, 1), c.result);
    // Compared as a plain condition, so that a failure prints the case number and not a million
    // characters.
    EXPECT_TRUE(dump(node) == c.tree) << "case " << (&c - cases);
  }

  // Many siblings and many comments stay linear.
  std::wstring wide = L"<R>";
  for (int i = 0; i < 100000; ++i) wide += L"<C/><!-- c -->";
  wide += L"</R>";
  XMLNode node;
  ASSERT_TRUE(node.load(wide, 1));
  EXPECT_EQ(node.getChildCount(L"C"), 100000);
}

}  // namespace
