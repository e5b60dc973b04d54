// The effect structure reader.
#include "platform/d3dx9/fx/fxparse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace d3dx9::fx {

// Words taken by one array element. A struct adds up its members through totalWords, so nested
// structs recurse; a float4x3 gives 4 * 3 = 12.
uint32_t Param::elementWords() const {
  if (cls == D3DXPC_STRUCT) {
    uint32_t n = 0;
    for (const auto& m : members) n += m.totalWords();
    return n;
  }
  // makeParam gives objects one row and one column, so without this test a texture or string would
  // count as one word of constant data.
  if (cls == D3DXPC_OBJECT) return 0;
  return rows * columns;
}

// Objects have no words, so their size is 4 bytes per element instead. An elements value of 0
// means "not an array" and counts as one: a plain texture gives 4, a float4 gives 16.
uint32_t Param::bytes() const {
  if (cls == D3DXPC_OBJECT) return 4 * (elements ? elements : 1);
  return totalWords() * 4;
}

namespace {

std::string lower(const std::string& s) {
  std::string u = s;
  for (auto& c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return u;
}

// Returns false if no digits could be read; trailing characters such as the f in 1.5f are ignored.
// The sign is not handled here: the initializer and state readers see '-' as a token of its own
// and negate the result.
bool parseNumber(const std::string& s, double& v, bool& isInt) {
  if (s.empty()) return false;
  // The hex test is needed because 'e' is also a hex digit: 0x1E must be read as the integer 30,
  // not as a number with an exponent.
  isInt = s.find_first_of(".eE") == std::string::npos || (s.size() > 1 && (s[1] == 'x' || s[1] == 'X'));
  const char* p = s.c_str();
  char* end = nullptr;
  if (isInt) {
    // Base 0 lets the prefix choose the base, so 0x10 gives 16 and 010 gives 8. A double holds any
    // 32-bit integer exactly, so the detour through v loses nothing in that range.
    unsigned long long u = std::strtoull(p, &end, 0);
    v = static_cast<double>(u);
  } else {
    v = std::strtod(p, &end);
  }
  return end != p;
}

// Copies the bit pattern, since a pointer cast would break the aliasing rules. 1.0f becomes
// 0x3F800000.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The word kinds of a parameter, word by word (for initializers).
void wordTypes(const Param& p, std::vector<D3DXPARAMETER_TYPE>& out) {
  // Appends one type per 32-bit word, in the order the values are stored: array elements
  // outermost, then struct members, then the components. Objects add nothing. The initializer uses
  // the length of the list as its limit on values.
  uint32_t n = p.elements ? p.elements : 1;
  for (uint32_t e = 0; e < n; ++e) {
    if (p.cls == D3DXPC_STRUCT) {
      for (const auto& m : p.members) wordTypes(m, out);
    } else if (p.cls != D3DXPC_OBJECT) {
      for (uint32_t w = 0; w < p.rows * p.columns; ++w) out.push_back(p.type);
    }
  }
}

// Turns a parsed number into the stored word for its type: 2.0 is 1 as a bool, 2 as an int and
// 0x40000000 as a float.
uint32_t convertWord(double v, D3DXPARAMETER_TYPE type) {
  if (type == D3DXPT_BOOL) return v != 0.0 ? 1u : 0u;
  if (type == D3DXPT_INT) {
    // Casting a double outside the int range is undefined, so such values become 0. Writing the
    // test as a negated range also catches NaN, for which both comparisons are false.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(v));
  }
  return floatBits(static_cast<float>(v));
}

// Recursive descent over the token list, with pos_ as the cursor. topLevel picks a reader for each
// construct; the readers fill out_.effect with parameters, techniques and shaders, and copy the
// tokens the shader compiler needs to out_.code, with macros in out_.prelude. Compile requests and
// techniques look up names in what has been read so far, so functions and parameters must come
// before their use there. The first error clears ok_ and ends the parse.
class Parser {
 public:
  Parser(const std::vector<Token>& t, DWORD flags, ParsedEffect& out, Diagnostics& diag)
      : t_(t), flags_(flags), out_(out), diag_(diag) {}

  bool run() {
    while (ok_ && pos_ < t_.size()) topLevel();
    // The error count is tested too, so errors already in diag before the parse make the result
    // false as well.
    return ok_ && diag_.errors == 0;
  }

 private:
  // ---- token helpers
  const Token& peek(std::size_t ahead = 0) {
    // Used only when the token list is empty; otherwise the end marker is built from the last
    // token, so that messages keep a position in the source.
    static const Token kEnd = [] {
      Token t;
      t.text = "<end of file>";
      return t;
    }();
    if (pos_ + ahead < t_.size()) return t_[pos_ + ahead];
    if (!t_.empty()) {
      end_ = t_.back();
      end_.text = "<end of file>";
      // Marked as punctuation so that a caller testing the kind does not take the end for an
      // identifier, number or string, even if the last token was one.
      end_.kind = Token::Punct;
      return end_;
    }
    return kEnd;
  }
  // Compares the text only, not the token kind, and is false past the end, so loops of the form
  // !is(...) need an ok_ or atEnd test as well.
  bool is(const char* s, std::size_t ahead = 0) { return pos_ + ahead < t_.size() && t_[pos_ + ahead].text == s; }
  bool atEnd() const { return pos_ >= t_.size(); }
  bool fail(const std::string& msg) {
    // Must run before pos_ moves, because peek supplies the position of the message. Later
    // failures are silent, so one mistake does not set off a chain of messages.
    if (ok_) diag_.error(peek(), msg);
    ok_ = false;
    // Jumping to the end makes the following is and expect calls fail, so callers may carry on for
    // a few steps without testing ok_. The false result allows "return fail(...)".
    pos_ = t_.size();
    return false;
  }
  bool expect(const char* s) {
    if (is(s)) {
      ++pos_;
      return true;
    }
    // '>=' and '>>' close an annotation or reference and begin the next token.
    if (std::strcmp(s, ">") == 0 && pos_ < t_.size() && (t_[pos_].text == ">=" || t_[pos_].text == ">>")) {
      // For "float a < float b = 1; >= 2;" the token ">=" turns into "=", which declaration then
      // reads as the start of the initializer. pos_ stays put because the rest is still unread.
      splitBuf_ = t_[pos_];
      splitBuf_.text = splitBuf_.text.substr(1);
      splitBuf_.col += 1;
      // Replace the current token by its rest; the caller saw '>'.
      const_cast<Token&>(t_[pos_]) = splitBuf_;
      return true;
    }
    return fail("'" + std::string(s) + "' expected, found '" + peek().text + "'");
  }
  // Returns an empty string on failure. Callers that use the name as a key or in a message test
  // ok_ first.
  std::string ident(const char* what) {
    if (pos_ < t_.size() && t_[pos_].kind == Token::Ident) return t_[pos_++].text;
    fail(std::string(what) + " expected, found '" + peek().text + "'");
    return {};
  }
  // Copies the half-open token range [from, to) to the shader code; an empty range adds nothing.
  void keep(std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < t_.size(); ++k) out_.code.push_back(t_[k]);
  }
  // Skips a balanced block starting at an opening bracket; returns the index after it.
  std::size_t skipBalanced(std::size_t k, const char* open, const char* close) {
    // k must stand on the opening bracket. Only this bracket pair is counted, so in "{ { } }" the
    // second closing brace brings level back to 0 and ends the block.
    int level = 0;
    for (; k < t_.size(); ++k) {
      if (t_[k].text == open) ++level;
      else if (t_[k].text == close && --level == 0) return k + 1;
    }
    fail(std::string("unbalanced '") + open + "'");
    return t_.size();
  }

  // ---- types
  struct TypeInfo {
    // Stays false when no type was recognised. The other defaults describe a single float.
    bool ok = false;
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    uint32_t rows = 1, columns = 1;
    std::string structName;
    bool hlslCode = true;  // declared in the shader code too
  };

  TypeInfo scalarType(const std::string& base) {
    TypeInfo ti;
    // half and double are stored as float, and uint and dword as int, so a parameter's type is one
    // of three numeric kinds.
    if (base == "float" || base == "half" || base == "double") ti.type = D3DXPT_FLOAT;
    else if (base == "int" || base == "uint" || base == "dword") ti.type = D3DXPT_INT;
    else if (base == "bool") ti.type = D3DXPT_BOOL;
    else return ti;
    ti.ok = true;
    return ti;
  }

  // Reads a type at pos_ (consuming it).
  TypeInfo type() {
    // An unknown name comes back with ok false and pos_ unmoved, so the caller's message can quote
    // the offending token. A matrix layout modifier must be in rowMajor_ or colMajor_ before this
    // call.
    TypeInfo ti;
    if (atEnd() || peek().kind != Token::Ident) return ti;
    std::string name = peek().text;
    std::string l = lower(name);
    if (name == "vector" || name == "matrix") {
      ++pos_;
      ti.ok = true;
      ti.cls = name == "vector" ? D3DXPC_VECTOR : matrixClass();
      // Without arguments, vector is 1x4 and matrix is 4x4. vector<float, 3> becomes 1x3, and
      // matrix<float, 4, 3> becomes 4 rows by 3 columns.
      ti.rows = name == "vector" ? 1 : 4;
      ti.columns = 4;
      if (is("<")) {
        ++pos_;
        TypeInfo s = scalarType(ident("type"));
        ti.type = s.type;
        if (!expect(",")) return ti;
        uint32_t a = number(), b = 1;
        if (name == "matrix") {
          expect(",");
          b = number();
          ti.rows = a;
          ti.columns = b;
        } else {
          ti.columns = a;
        }
        expect(">");
        if (ti.rows < 1 || ti.rows > 4 || ti.columns < 1 || ti.columns > 4) fail("bad vector or matrix size");
      }
      return ti;
    }
    // floatN, floatNxM
    for (const char* base : {"float", "half", "double", "int", "uint", "dword", "bool"}) {
      std::size_t bl = std::strlen(base);
      // A prefix match alone proves nothing: a struct called "interval" starts with "int" too. Its
      // rest "erval" fits none of the forms below, so the loop goes on and the name is looked up
      // as a struct later.
      if (name.compare(0, bl, base) != 0) continue;
      std::string rest = name.substr(bl);
      TypeInfo s = scalarType(base);
      if (rest.empty()) {
        ++pos_;
        return s;
      }
      if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
        ++pos_;
        s.cls = D3DXPC_VECTOR;
        // A vector is one row: float3 gives rows 1 and columns 3, hence 3 words.
        s.columns = static_cast<uint32_t>(rest[0] - '0');
        return s;
      }
      if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4') {
        ++pos_;
        s.cls = matrixClass();
        // The first digit is the row count: float4x3 gives 4 rows and 3 columns, whatever the
        // packing order.
        s.rows = static_cast<uint32_t>(rest[0] - '0');
        s.columns = static_cast<uint32_t>(rest[2] - '0');
        return s;
      }
    }
    // Assumes an object type and takes it back below if the name matches nothing. Object names are
    // compared in lower case, so Texture2D and texture2D are equal, while struct names and void
    // must match exactly.
    ti.ok = true;
    ti.cls = D3DXPC_OBJECT;
    ti.hlslCode = false;
    if (l == "string") ti.type = D3DXPT_STRING;
    else if (l == "texture") ti.type = D3DXPT_TEXTURE;
    else if (l == "texture1d") ti.type = D3DXPT_TEXTURE1D;
    else if (l == "texture2d") ti.type = D3DXPT_TEXTURE2D;
    else if (l == "texture3d") ti.type = D3DXPT_TEXTURE3D;
    else if (l == "texturecube") ti.type = D3DXPT_TEXTURECUBE;
    else if (l == "pixelshader") ti.type = D3DXPT_PIXELSHADER;
    else if (l == "vertexshader") ti.type = D3DXPT_VERTEXSHADER;
    else {
      // Samplers, structs and void are known to the shader language, so their declarations are
      // passed on. The strings, textures and shader variables above live only in the effect.
      ti.hlslCode = true;
      if (l == "sampler") ti.type = D3DXPT_SAMPLER;
      else if (l == "sampler1d") ti.type = D3DXPT_SAMPLER1D;
      else if (l == "sampler2d") ti.type = D3DXPT_SAMPLER2D;
      else if (l == "sampler3d") ti.type = D3DXPT_SAMPLER3D;
      else if (l == "samplercube") ti.type = D3DXPT_SAMPLERCUBE;
      else if (out_.structRanges.count(name) && structs_.count(name)) {
        ti.cls = D3DXPC_STRUCT;
        ti.type = D3DXPT_VOID;
        ti.structName = name;
      } else if (name == "void") {
        ti.cls = D3DXPC_SCALAR;
        ti.type = D3DXPT_VOID;
      } else {
        ti.ok = false;
        return ti;
      }
    }
    ++pos_;
    return ti;
  }
  D3DXPARAMETER_CLASS matrixClass() {
    // An explicit modifier beats the compile flag. With neither, matrices are stored by columns.
    if (rowMajor_) return D3DXPC_MATRIX_ROWS;
    if (colMajor_) return D3DXPC_MATRIX_COLUMNS;
    return (flags_ & D3DXSHADER_PACKMATRIX_ROWMAJOR) ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS;
  }
  // Reads an array size, matrix dimension or state index. A fraction is cut off, and anything
  // above 65536 is refused. Returns 0 on failure, which the range checks of the callers also
  // reject or find silenced by fail.
  uint32_t number() {
    if (atEnd() || peek().kind != Token::Number) {
      fail("number expected, found '" + peek().text + "'");
      return 0;
    }
    double v = 0;
    bool isInt = false;
    parseNumber(t_[pos_++].text, v, isInt);
    if (!(v >= 0 && v <= 65536)) {
      fail("number out of range");
      return 0;
    }
    return static_cast<uint32_t>(v);
  }

  Param makeParam(const TypeInfo& ti, const std::string& name) {
    Param p;
    p.name = name;
    p.cls = ti.cls;
    p.type = ti.type;
    p.rows = ti.cls == D3DXPC_STRUCT || ti.cls == D3DXPC_OBJECT ? 0 : ti.rows;
    p.columns = ti.cls == D3DXPC_STRUCT || ti.cls == D3DXPC_OBJECT ? 0 : ti.columns;
    // Objects are 1x1 and structs 0x0; a struct's size comes from its members instead.
    if (ti.cls == D3DXPC_OBJECT) p.rows = p.columns = 1;
    // Copies the member list, so each parameter of this struct type owns its members.
    if (ti.cls == D3DXPC_STRUCT) p.members = structs_[ti.structName];
    return p;
  }

  // ---- annotations and values
  // `< type name = value; ... >`
  bool annotations(std::vector<Param>& out) {
    // Annotations are optional, so their absence is a success with nothing consumed.
    if (!is("<")) return true;
    ++pos_;
    // The block may end in a merged token, as in "; >= 2", so all three spellings stop the loop
    // and expect takes the first '>' off.
    while (ok_ && !is(">") && !is(">=") && !is(">>")) {
      TypeInfo ti = type();
      if (!ti.ok) return fail("annotation type expected, found '" + peek().text + "'");
      Param a = makeParam(ti, ident("annotation name"));
      // Strings and numeric values pass from here; textures, samplers and shaders are turned away
      // by initializer because they hold no constant data.
      a.flags |= D3DX_PARAMETER_ANNOTATION;
      if (is("[")) return fail("array annotations are not supported");
      if (!expect("=")) return false;
      if (!initializer(a)) return false;
      if (!expect(";")) return false;
      if (out.size() >= 4096) return fail("too many annotations");
      out.push_back(std::move(a));
    }
    return expect(">");
  }

  // A constant initializer: numbers (with sign), true/false, braces and
  // constructor calls; strings for string parameters.
  bool initializer(Param& p) {
    if (p.type == D3DXPT_STRING) {
      if (atEnd() || peek().kind != Token::String) return fail("string expected");
      const std::string& s = t_[pos_++].text;
      // The token still has its quotes, and this removes the first and last character: "abc" with
      // quotes is 5 characters and leaves 3.
      p.text = s.substr(1, s.size() - 2);
      return true;
    }
    if (p.cls == D3DXPC_OBJECT) return fail("objects take no initializer here");
    std::vector<D3DXPARAMETER_TYPE> types;
    // Lists the expected type of each word up front, so every value can be converted as it is read
    // and extra values can be detected.
    wordTypes(p, types);
    std::vector<uint32_t> words;
    int level = 0;
    bool negate = false;
    while (ok_ && !atEnd()) {
      const Token& t = peek();
      // A terminator ends the value only outside brackets and is left for the caller. Inside them
      // a comma merely separates values, as in { 1, 2 }.
      if (level == 0 && (t.text == ";" || t.text == "," || t.text == ">" || t.text == ">=")) break;
      if (t.text == "{" || t.text == "(") {
        // Braces and parentheses share one counter, since nesting does not affect where a value
        // goes: {{1, 2}, {3, 4}} fills the same words as {1, 2, 3, 4}.
        ++level;
      } else if (t.text == "}" || t.text == ")") {
        if (--level < 0) return fail("unbalanced initializer");
      } else if (t.text == ",") {
      } else if (t.text == "-") {
        // The sign is remembered until the next value and then cleared, so "-1, 2" gives -1 and 2.
        negate = !negate;
      } else if (t.text == "+") {
      } else if (t.kind == Token::Number || t.text == "true" || t.text == "false") {
        double v = 0;
        bool isInt = false;
        if (t.kind == Token::Number) parseNumber(t.text, v, isInt);
        else v = t.text == "true" ? 1 : 0;
        if (negate) v = -v;
        negate = false;
        // words.size() is the index of the word about to be written; this test keeps
        // types[words.size()] in range.
        if (words.size() >= types.size()) return fail("too many values in the initializer of '" + p.name + "'");
        words.push_back(convertWord(v, types[words.size()]));
      } else if (t.kind == Token::Ident && (pos_ + 1 < t_.size() && t_[pos_ + 1].text == "(")) {
        // a constructor such as float4(...)
      } else {
        return fail("only constant values can initialize '" + p.name + "'");
      }
      ++pos_;
    }
    if (level != 0) return fail("unbalanced initializer");
    // One value fills the whole parameter: "float4 c = 1" stores four ones. The word is already
    // converted to the first type, so it is decoded back to a number before being converted for
    // the others.
    if (words.size() == 1 && types.size() > 1) {
      double v = 0;
      // replicate a single value, converting it per word
      uint32_t w = words[0];
      if (types[0] == D3DXPT_FLOAT) {
        float f;
        std::memcpy(&f, &w, 4);
        v = f;
      } else {
        v = static_cast<int32_t>(w);
      }
      words.clear();
      for (auto ty : types) words.push_back(convertWord(v, ty));
    }
    // Missing values are zero: "float4 c = { 1, 2 }" stores 1, 2, 0, 0. This keeps value.size()
    // equal to the number of words.
    words.resize(types.size(), 0);
    p.value = std::move(words);
    return true;
  }

  // ---- top level
  void topLevel() {
    const std::string& s = peek().text;
    // A stray semicolon, for instance after a function body, is skipped.
    if (s == ";") {
      ++pos_;
      return;
    }
    if (s == "technique" || s == "Technique" || s == "technique9") {
      technique();
      return;
    }
    if (s == "struct") {
      structDef();
      return;
    }
    if (s == "typedef" || s == "cbuffer" || s == "tbuffer" || s == "namespace") {
      fail("'" + s + "' is not supported in effects");
      return;
    }
    // Whatever starts with no known keyword is taken as a variable or function, including an
    // unknown word, which then fails as an unknown type.
    declaration();
  }

  void structDef() {
    std::size_t begin = pos_;
    ++pos_;
    std::string name = ident("struct name");
    if (!ok_) return;
    if (!expect("{")) return;
    std::vector<Param> members;
    while (ok_ && !is("}")) {
      // member: [modifiers] type name [array] [: semantic] ;
      while (!atEnd() &&
             (peek().text == "row_major" || peek().text == "column_major" || peek().text == "linear" ||
              peek().text == "centroid" || peek().text == "nointerpolation" || peek().text == "noperspective")) {
        rowMajor_ = peek().text == "row_major";
        colMajor_ = peek().text == "column_major";
        ++pos_;
      }
      TypeInfo ti = type();
      // The layout modifiers apply to a single type, so they are cleared as soon as it is read;
      // otherwise the next member would inherit them.
      rowMajor_ = colMajor_ = false;
      // Members may be numeric or structs defined earlier. Textures, samplers, strings and shaders
      // cannot be members.
      if (!ti.ok || ti.cls == D3DXPC_OBJECT) {
        fail("member type expected, found '" + peek().text + "'");
        return;
      }
      Param m = makeParam(ti, ident("member name"));
      if (is("[")) {
        ++pos_;
        m.elements = number();
        if (!expect("]")) return;
        // elements 0 stands for "not an array", so an explicit [0] has to be refused rather than
        // stored.
        if (m.elements == 0) {
          fail("array size must not be 0");
          return;
        }
      }
      if (is(":")) {
        ++pos_;
        m.semantic = ident("semantic");
      }
      if (!expect(";")) return;
      members.push_back(std::move(m));
    }
    if (!expect("}")) return;
    if (!expect(";")) return;
    // Taken before keep, so structRanges holds the half-open range of this definition inside
    // out_.code.
    std::size_t cb = out_.code.size();
    keep(begin, pos_);
    out_.structRanges[name] = {cb, out_.code.size()};
    // Registered only after the closing brace and semicolon. A struct therefore cannot name itself
    // as a member type, and type finds it only once the tokens are in the shader code.
    structs_[name] = std::move(members);
  }

  void declaration() {
    // Start of the modifiers. Functions and static variables are copied from here as a whole,
    // while parameters are rebuilt token by token.
    std::size_t begin = pos_;
    bool isStatic = false, isShared = false;
    std::vector<std::size_t> dropped;  // modifier tokens not passed to the shader code
    for (;;) {
      if (atEnd()) return;
      const std::string& s = peek().text;
      if (s == "static") isStatic = true;
      else if (s == "shared") {
        isShared = true;
        dropped.push_back(pos_);
      } else if (s == "row_major") rowMajor_ = true;
      else if (s == "column_major") colMajor_ = true;
      else if (!(s == "uniform" || s == "const" || s == "extern" || s == "volatile" || s == "inline" || s == "precise"))
        break;
      ++pos_;
    }
    TypeInfo ti = type();
    rowMajor_ = colMajor_ = false;
    if (!ti.ok) {
      fail("unknown type '" + peek().text + "'");
      return;
    }
    std::size_t nameAt = pos_;
    std::string name = ident("name");
    if (!ok_) return;
    // An opening parenthesis after the name is what tells a function from a variable.
    if (is("(")) {
      function(begin, name, ti);
      return;
    }
    if (isStatic) {
      // static variables are no parameters; they stay in the shader code whole
      while (!atEnd() && !is(";")) {
        // Bracketed blocks are jumped over in one go, so the loop stops at the semicolon that ends
        // the declaration.
        if (is("{")) pos_ = skipBalanced(pos_, "{", "}");
        else if (is("(")) pos_ = skipBalanced(pos_, "(", ")");
        else ++pos_;
      }
      if (!expect(";")) return;
      keep(begin, pos_);
      return;
    }
    // Variables: name [array] [: semantic] [<annotations>] [= init] {, ...} ;
    const std::size_t typeEnd = nameAt;
    for (;;) {
      Param p = makeParam(ti, name);
      // The name is the token just before this index, for the first declarator and for those after
      // a comma. The code below relies on that when it reads t_[declBegin - 1].
      std::size_t declBegin = pos_;  // after the name
      if (is("[")) {
        ++pos_;
        p.elements = number();
        if (!expect("]")) return;
        if (p.elements == 0) {
          fail("array size must not be 0");
          return;
        }
      }
      // Marks where the array size ends, and semanticEnd where the semantic ends; what follows,
      // annotations and initializer, is not copied to the shader code.
      std::size_t arrayEnd = pos_;
      if (is(":")) {
        ++pos_;
        p.semantic = ident("semantic");
        if (lower(p.semantic) == "register") {
          fail("register bindings are not supported");
          return;
        }
      }
      std::size_t semanticEnd = pos_;
      if (!annotations(p.annotations)) return;
      if (is("=")) {
        ++pos_;
        // The range test relies on the D3DX enumeration listing the sampler types one after
        // another, from D3DXPT_SAMPLER to D3DXPT_SAMPLERCUBE.
        if (ti.type >= D3DXPT_SAMPLER && ti.type <= D3DXPT_SAMPLERCUBE && ti.cls == D3DXPC_OBJECT) {
          if (!samplerState(p)) return;
        } else if (ti.type == D3DXPT_PIXELSHADER || ti.type == D3DXPT_VERTEXSHADER) {
          if (is("compile")) {
            int32_t idx = compileRequest(ti.type == D3DXPT_PIXELSHADER);
            if (idx < 0) return;
            p.shader = idx;
          } else if (is("NULL") || is("null")) {
            // NULL leaves p.shader at its default, the same as a shader variable without an
            // initializer.
            ++pos_;
          } else {
            fail("shader variables take 'compile <target> <entry>(...)'");
            return;
          }
        } else {
          if (!initializer(p)) return;
        }
      }
      if (!ok_) return;
      // Struct bodies are copied to the shader unchanged, so the float rewriting below cannot
      // reach their int and bool members.
      if (ti.cls == D3DXPC_STRUCT && hasIntOrBool(p)) {
        fail("int and bool members of struct parameters are not supported");
        return;
      }
      if (ti.hlslCode) {
        // type and name, array size, semantic; annotations and initializers stay out.
        // int and bool parameters reach the shader as floats (the constant
        // registers hold floats) and are turned back by a macro.
        bool asFloat = (ti.type == D3DXPT_INT || ti.type == D3DXPT_BOOL) && ti.cls != D3DXPC_STRUCT;
        if (asFloat && typeEnd - begin < 1) {
          fail("bad declaration");
          return;
        }
        for (std::size_t k = begin; k < typeEnd; ++k) {
          if (std::find(dropped.begin(), dropped.end(), k) != dropped.end()) continue;
          // A const parameter is still a parameter: its value comes from the
          // constant registers, so the shader sees a plain uniform.
          if (t_[k].text == "const") continue;
          Token tk = t_[k];
          // The last token before the name is the type itself; earlier ones are modifiers. For
          // vector<int, 3> that token is '>', which no base name matches, so the form is refused
          // below.
          if (asFloat && k == typeEnd - 1) {
            std::string base = tk.text;
            std::size_t cut = 0;
            for (const char* b : {"bool", "int", "uint", "dword"})
              if (base.rfind(b, 0) == 0 && std::strlen(b) > cut) cut = std::strlen(b);
            if (cut == 0) {
              fail("int and bool parameters must use the types intN, boolN or intNxM");
              return;
            }
            // Keeps the size suffix: "int3 n" is declared as "float3 __fx_n", and the macro n
            // expands to ((int3)__fx_n), so shader code goes on using n.
            tk.text = "float" + base.substr(cut);
            std::string castType = base == "uint" || base == "dword" ? "int" : base;
            // For an array the macro only renames, because an index follows the name: n[2] becomes
            // __fx_n[2]. A cast placed before it would apply to the whole array.
            if (p.elements) out_.prelude.push_back("#define " + p.name + " __fx_" + p.name);
            else if (ti.type == D3DXPT_BOOL)
              out_.prelude.push_back("#define " + p.name + " (__fx_" + p.name + " != 0)");
            else out_.prelude.push_back("#define " + p.name + " ((" + castType + ")__fx_" + p.name + ")");
          }
          out_.code.push_back(tk);
        }
        Token nameTok = t_[declBegin - 1];
        if (asFloat) nameTok.text = "__fx_" + nameTok.text;
        out_.code.push_back(nameTok);
        keep(declBegin, arrayEnd);
        keep(arrayEnd, semanticEnd);
        // Built from the name token, so the added semicolon carries a position in the source.
        Token semi = t_[declBegin - 1];
        semi.text = ";";
        semi.kind = Token::Punct;
        semi.bol = false;
        out_.code.push_back(semi);
      }
      if (isShared) p.flags |= D3DX_PARAMETER_SHARED;
      if (findParam(p.name)) {
        fail("redefinition of '" + p.name + "'");
        return;
      }
      // Without an initializer the value is all zeros. Objects have no words and keep an empty
      // value.
      if (p.value.empty() && p.totalWords()) p.value.assign(p.totalWords(), 0);
      if (ti.type >= D3DXPT_SAMPLER && ti.type <= D3DXPT_SAMPLERCUBE && p.elements) {
        fail("sampler arrays are not supported");
        return;
      }
      if (p.totalWords() > (1u << 20) || out_.effect.params.size() >= 65536) {
        fail("too many parameters");
        return;
      }
      // p is empty after the move, so checks that need it must stay above this line.
      out_.effect.params.push_back(std::move(p));
      if (is(",")) {
        ++pos_;
        name = ident("name");
        if (!ok_) return;
        // ti stays valid for the next name; only the array size, semantic, annotations and value
        // are read afresh.
        continue;
      }
      expect(";");
      return;
    }
  }

  bool samplerState(Param& p) {
    if (!is("sampler_state")) return fail("'sampler_state' expected");
    ++pos_;
    if (!expect("{")) return false;
    while (ok_ && !is("}")) {
      std::string state = ident("sampler state");
      if (!ok_) return false;
      if (!expect("=")) return false;
      StateAssign a;
      // Only the name is stored. parseEffect checks it after the whole parse, so a sampler may
      // name a texture declared further down.
      if (lower(state) == "texture") {
        a.kind = StateKind::Texture;
        if (!paramRef(a.param)) return false;
      } else {
        uint32_t s = 0;
        bool isFloat = false;
        if (!lookupSamplerState(state, s, isFloat)) return fail("unknown sampler state '" + state + "'");
        a.kind = StateKind::Sampler;
        a.index = s;
        // The state number goes along because the meaning of a named value depends on the state it
        // is assigned to.
        if (!stateValue(true, s, isFloat, a)) return false;
      }
      if (!expect(";")) return false;
      p.samplerStates.push_back(std::move(a));
    }
    return expect("}");
  }

  // <name> or (name) or name
  bool paramRef(std::string& name) {
    if (is("<")) {
      ++pos_;
      name = ident("parameter name");
      return expect(">");
    }
    if (is("(")) {
      ++pos_;
      name = ident("parameter name");
      return expect(")");
    }
    name = ident("parameter name");
    // ident has already reported a failure, so ok_ alone tells whether a name was read.
    return ok_;
  }

  bool stateValue(bool sampler, uint32_t state, bool isFloat, StateAssign& a) {
    // A bracketed name is a reference resolved later: a.param is filled and a.value is left alone.
    if (is("<") || is("(")) return paramRef(a.param);
    bool negate = false;
    if (is("-")) {
      negate = true;
      ++pos_;
    }
    const Token& t = peek();
    if (t.kind == Token::Number) {
      double v = 0;
      bool isInt = false;
      parseNumber(t.text, v, isInt);
      if (negate) v = -v;
      ++pos_;
      // Float states keep the bit pattern of the number in the same 32-bit field that holds
      // integers.
      if (isFloat) a.value = floatBits(static_cast<float>(v));
      else a.value = static_cast<uint32_t>(static_cast<int64_t>(v));
      return true;
    }
    if (t.kind == Token::Ident) {
      uint32_t v = 0;
      // Named constants are tried first, so a parameter with the same name as a constant can be
      // reached only in brackets.
      if (lookupStateValue(sampler, state, t.text, v)) {
        ++pos_;
        a.value = v;
        return true;
      }
      // a parameter named without brackets
      for (const auto& q : out_.effect.params)
        if (q.name == t.text) {
          a.param = t.text;
          ++pos_;
          return true;
        }
      return fail("unknown state value '" + t.text + "'");
    }
    return fail("state value expected, found '" + t.text + "'");
  }

  // Reads "compile target entry(args)" and returns the index of the shader, or -1 after an error.
  // The token "compile" is kept in the request as its source position.
  int32_t compileRequest(bool pixel) {
    Token at = peek();
    ++pos_;  // compile
    ShaderRequest r;
    r.pixel = pixel;
    r.at = at;
    r.target = ident("shader target");
    if (!ok_) return -1;
    std::string lt = lower(r.target);
    // The prefix must fit the kind of shader asked for: ps_2_0 for a pixel shader, vs_2_0 for a
    // vertex shader. Case does not matter.
    if (lt.size() < 3 || lt[0] != (pixel ? 'p' : 'v') || lt[1] != 's' || lt[2] != '_') {
      fail("'" + r.target + "' is not a " + (pixel ? "pixel" : "vertex") + " shader target");
      return -1;
    }
    r.entry = ident("entry function");
    if (!ok_) return -1;
    if (!expect("(")) return -1;
    if (!is(")")) {
      // One token list per argument. Only commas outside inner parentheses split, so f(float2(1,
      // 2), 3) has two arguments, while f() has none.
      r.args.emplace_back();
      int level = 0;
      while (!atEnd()) {
        if (is("(")) ++level;
        if (is(")")) {
          if (level == 0) break;
          --level;
        }
        if (is(",") && level == 0) {
          r.args.emplace_back();
          ++pos_;
          continue;
        }
        r.args.back().push_back(t_[pos_++]);
      }
    }
    if (!expect(")")) return -1;
    // Only functions with a body read so far are known here, so an entry function must be defined
    // above its compile statement.
    if (!out_.functions.count(r.entry)) {
      // Reported directly rather than through fail, so that the message points at "compile" and
      // not at the token after the closing parenthesis.
      diag_.error(at, "entry function '" + r.entry + "' not found");
      ok_ = false;
      return -1;
    }
    // The same shader compiled twice is kept once.
    for (std::size_t i = 0; i < out_.requests.size(); ++i) {
      const auto& q = out_.requests[i];
      // Two requests are equal if kind, target, entry and the text of all argument tokens agree.
      // Different arguments to one entry function give separate shaders.
      if (q.pixel != r.pixel || q.target != r.target || q.entry != r.entry || q.args.size() != r.args.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < r.args.size() && same; ++k) {
        if (q.args[k].size() != r.args[k].size()) same = false;
        for (std::size_t j = 0; same && j < r.args[k].size(); ++j) same = q.args[k][j].text == r.args[k][j].text;
      }
      if (same) return static_cast<int32_t>(i);
    }
    if (out_.requests.size() >= 1024) {
      fail("too many shaders");
      return -1;
    }
    out_.requests.push_back(std::move(r));
    Shader s;
    s.pixel = pixel;
    s.entry = out_.requests.back().entry;
    s.target = out_.requests.back().target;
    // requests and effect.shaders grow together here, so one index serves both lists. Adding to
    // only one of them would make the stored shader indices wrong.
    out_.effect.shaders.push_back(std::move(s));
    return static_cast<int32_t>(out_.requests.size() - 1);
  }

  void function(std::size_t begin, const std::string& name, const TypeInfo& ret) {
    FuncSig sig;
    // pos_ is on '(', so pos_ - 1 is the name and pos_ - 2 the last token of the return type.
    sig.returnType = t_[pos_ - 2].text;
    (void)ret;
    ++pos_;  // (
    while (ok_ && !is(")")) {
      FuncParam fp;
      std::size_t pb = pos_;
      // Counts inner parentheses so that commas in a default value such as float2(0, 1) do not end
      // the parameter.
      int level = 0;
      while (!atEnd()) {
        if (is("(")) ++level;
        if (is(")")) {
          if (level == 0) break;
          --level;
        }
        if (is(",") && level == 0) break;
        const Token& t = peek();
        if (t.text == "uniform") fp.uniform = true;
        if (t.text == "out" || t.text == "inout") fp.out = true;
        ++pos_;
      }
      if (atEnd()) {
        fail("unterminated parameter list of '" + name + "'");
        return;
      }
      if (sig.params.size() >= 256) {
        fail("too many parameters in '" + name + "'");
        return;
      }
      fp.tokens.assign(t_.begin() + static_cast<long>(pb), t_.begin() + static_cast<long>(pos_));
      // name: the last identifier before ':' or '=' or the end; type: the identifier before it
      std::size_t stop = fp.tokens.size();
      // In "uniform float4 c : COLOR0" the ':' is at index 3, so the name is token 2, c, and the
      // type token 1, float4. An array size or a default value stops the search in the same way.
      for (std::size_t k = 0; k < fp.tokens.size(); ++k)
        if (fp.tokens[k].text == ":" || fp.tokens[k].text == "=" || fp.tokens[k].text == "[") {
          stop = k;
          break;
        }
      for (std::size_t k = 0; k + 1 < fp.tokens.size(); ++k)
        if (fp.tokens[k].text == ":") fp.semantic = fp.tokens[k + 1].text;
      if (stop >= 1) fp.name = fp.tokens[stop - 1].text;
      if (stop >= 2) fp.typeName = fp.tokens[stop - 2].text;
      sig.params.push_back(std::move(fp));
      if (is(",")) ++pos_;
    }
    if (!expect(")")) return;
    if (is(":")) {
      ++pos_;
      sig.returnSemantic = ident("semantic");
    }
    // A prototype goes into the shader code but is not entered in functions, so it does not
    // satisfy a compile request by itself.
    if (is(";")) {  // a declaration only
      ++pos_;
      keep(begin, pos_);
      return;
    }
    if (!is("{")) {
      fail("function body expected");
      return;
    }
    pos_ = skipBalanced(pos_, "{", "}");
    if (!ok_) return;
    // codeBegin and codeEnd enclose the whole definition in out_.code, modifiers included, as a
    // half-open range.
    sig.codeBegin = out_.code.size();
    keep(begin, pos_);
    sig.codeEnd = out_.code.size();
    out_.functions[name] = std::move(sig);
  }

  void technique() {
    ++pos_;
    Technique tech;
    // The name is optional for techniques and passes; an unnamed one keeps an empty name.
    if (!atEnd() && peek().kind == Token::Ident) tech.name = t_[pos_++].text;
    if (!annotations(tech.annotations)) return;
    if (!expect("{")) return;
    while (ok_ && !is("}")) {
      if (!is("pass")) {
        fail("'pass' expected, found '" + peek().text + "'");
        return;
      }
      ++pos_;
      Pass pass;
      if (!atEnd() && peek().kind == Token::Ident) pass.name = t_[pos_++].text;
      if (!annotations(pass.annotations)) return;
      if (!expect("{")) return;
      while (ok_ && !is("}")) {
        if (!assignment(pass)) return;
      }
      if (!expect("}")) return;
      if (tech.passes.size() >= 256) {
        fail("too many passes");
        return;
      }
      tech.passes.push_back(std::move(pass));
    }
    if (!expect("}")) return;
    for (const auto& t : out_.effect.techniques)
      if (!tech.name.empty() && t.name == tech.name) {
        fail("redefinition of technique '" + tech.name + "'");
        return;
      }
    out_.effect.techniques.push_back(std::move(tech));
  }

  bool assignment(Pass& pass) {
    // Copied before reading on, so an unknown state is reported at its name rather than at the
    // value.
    Token at = peek();
    std::string state = ident("state name");
    if (!ok_) return false;
    bool indexed = false;
    uint32_t index = 0;
    if (is("[")) {
      ++pos_;
      index = number();
      indexed = true;
      if (!expect("]")) return false;
    }
    if (!expect("=")) return false;
    StateAssign a;
    std::string l = lower(state);
    if (l == "vertexshader" || l == "pixelshader") {
      a.kind = l == "vertexshader" ? StateKind::VertexShader : StateKind::PixelShader;
      if (is("compile")) {
        a.shader = compileRequest(l == "pixelshader");
        if (a.shader < 0) return false;
      } else if (is("NULL") || is("null")) {
        ++pos_;
      } else if (is("asm")) {
        return fail("assembly shaders are not supported");
      } else {
        // A shader variable is resolved to its shader index at once. Clearing a.param then leaves
        // a plain index, as if the compile statement stood here.
        if (!paramRef(a.param)) return false;
        const Param* q = findParam(a.param);
        if (!q || q->type != (l == "vertexshader" ? D3DXPT_VERTEXSHADER : D3DXPT_PIXELSHADER))
          return fail("'" + a.param + "' is not a shader variable");
        a.shader = q->shader;
        a.param.clear();
      }
    } else if (l == "texture") {
      a.kind = StateKind::Texture;
      // index is 0 when no brackets were given, so "Texture = <t>" sets stage 0.
      a.stage = index;
      if (!paramRef(a.param)) return false;
    } else if (l == "sampler") {
      a.kind = StateKind::SamplerObject;
      a.stage = index;
      if (!paramRef(a.param)) return false;
    } else {
      uint32_t s = 0;
      bool isFloat = false;
      // Sampler states need an index to count as such. A name without one is looked up as a render
      // state only.
      if (indexed && lookupSamplerState(state, s, isFloat)) {
        a.kind = StateKind::Sampler;
        a.stage = index;
        a.index = s;
        if (!stateValue(true, s, isFloat, a)) return false;
      } else if (lookupRenderState(indexed && index ? state + std::to_string(index) : state, s, isFloat)) {
        // A non-zero index is appended to the name for the lookup: Name[2] is searched as "Name2",
        // and Name[0] as plain "Name".
        a.kind = StateKind::Render;
        a.index = s;
        if (!stateValue(false, s, isFloat, a)) return false;
      } else {
        diag_.error(at, "unknown or unsupported state '" + state + "'");
        ok_ = false;
        return false;
      }
    }
    // Covers references in any of the branches above. Parameters must therefore be declared before
    // the technique that uses them.
    if (!a.param.empty() && !findParam(a.param)) return fail("unknown parameter '" + a.param + "'");
    if (!expect(";")) return false;
    if (pass.states.size() >= 1024) return fail("too many states in a pass");
    pass.states.push_back(std::move(a));
    return true;
  }

  static bool hasIntOrBool(const Param& p) {
    // Recurses through nested structs and stops at the first int or bool found.
    if (p.cls != D3DXPC_STRUCT) return p.type == D3DXPT_INT || p.type == D3DXPT_BOOL;
    for (const auto& m : p.members)
      if (hasIntOrBool(m)) return true;
    return false;
  }

  // Linear search by exact name; returns null if there is none. Use the pointer before another
  // parameter is added, since growing the list may move the entries.
  const Param* findParam(const std::string& name) {
    for (const auto& q : out_.effect.params)
      if (q.name == name) return &q;
    return nullptr;
  }

  // Refers to the caller's list, which must outlive the parser. expect writes to it when it splits
  // a token, so the list itself must not be a const object.
  const std::vector<Token>& t_;
  DWORD flags_;
  ParsedEffect& out_;
  Diagnostics& diag_;
  // Index of the next unread token; equals t_.size() at the end and after fail.
  std::size_t pos_ = 0;
  bool ok_ = true;
  // Set only between a layout modifier and the type it applies to; matrixClass reads them.
  bool rowMajor_ = false, colMajor_ = false;
  // Backing store for the end marker that peek returns by reference; it is rewritten on later
  // calls past the end.
  Token end_;
  Token splitBuf_;
  // Member lists by struct name, copied into a parameter by makeParam.
  std::map<std::string, std::vector<Param>> structs_;
};

}  // namespace

bool parseEffect(const std::vector<Token>& tokens, DWORD flags, ParsedEffect& out, Diagnostics& diag) {
  std::vector<Token> copy = tokens;  // the parser may split '>=' in place
  Parser p(copy, flags, out, diag);
  bool ok = p.run();
  // Sampler and texture references must name parameters of the right kind.
  if (ok) {
    // Runs after the parse because the texture may be declared after the sampler. The type test
    // relies on the texture types being consecutive in the D3DX enumeration.
    for (const auto& prm : out.effect.params)
      for (const auto& s : prm.samplerStates)
        if (s.kind == StateKind::Texture) {
          bool found = false;
          for (const auto& q : out.effect.params)
            if (q.name == s.param && q.type >= D3DXPT_TEXTURE && q.type <= D3DXPT_TEXTURECUBE) found = true;
          if (!found) {
            // The parameter keeps no source position, so the message carries a default token and
            // names the sampler instead.
            Token at;
            diag.error(at, "sampler '" + prm.name + "' names '" + s.param + "', which is no texture");
            ok = false;
          }
        }
  }
  return ok;
}

}  // namespace d3dx9::fx
