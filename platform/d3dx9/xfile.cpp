// The ".x" reader: header, MSZIP inflating, the text and binary token
// streams, a generic tree of data objects, and the standard templates.
#include "platform/d3dx9/xfile.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/d3d9/d3d9ext.h"

namespace d3dx::xfile {
namespace {

// Reads an .x file into a File of frames, meshes and animation sets. parse checks the 16-byte
// header, inflates the body if it is packed, and picks a text or binary Lexer. TreeParser turns
// the tokens into generic Obj nodes without knowing any template, and Builder then interprets the
// nodes by type name, reading their numbers and strings through Values. Builder indexes all names
// before it interprets anything, so references may point forward. Errors travel upwards as false,
// with the first message kept. This limit bounds the recursion over nested objects.
constexpr int kMaxDepth = 64;
// Upper bound on the size a packed file may declare, checked before memory is reserved for it.
constexpr std::size_t kMaxInflated = 256u << 20;

// Returns false so that callers can write return fail(...). The first message wins, which keeps
// the innermost cause when outer levels report too; for the same reason a string that is not empty
// on entry is left alone.
bool fail(std::string* error, const std::string& text) {
  if (error && error->empty()) *error = text;
  return false;
}

// Folds ASCII letters by hand, so the result does not depend on the locale.
bool equalsNoCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Tokens common to both encodings.
enum class Tok { End, Name, String, Number, OBrace, CBrace, Guid, Template, Error };

// text is meaningful for Name and String and number for Number; other token types leave the values
// of an earlier token in place.
struct Token {
  Tok type = Tok::End;
  std::string text;
  double number = 0.0;
};

// next both returns the type and stores it in the token. After Tok::Error the reason is in error;
// running out of input is Tok::End and no error.
class Lexer {
 public:
  virtual ~Lexer() = default;
  virtual Tok next(Token& t) = 0;
  std::string error;
};

// Reads the text encoding from a borrowed range, which must outlive the lexer. Commas and
// semicolons are skipped like blanks, so the parser sees a flat run of values and relies on the
// counts in the data to find where arrays end.
class TextLexer : public Lexer {
 public:
  TextLexer(const char* p, std::size_t n) : m_p(p), m_end(p + n) {}

  Tok next(Token& t) override {
    for (;;) {
      while (m_p < m_end && (isSpace(*m_p) || *m_p == ',' || *m_p == ';')) ++m_p;
      if (m_p >= m_end) return t.type = Tok::End;
      // Both comment styles run to the end of the line. The outer loop then starts over, because
      // more blanks or another comment may follow.
      if (*m_p == '#' || (*m_p == '/' && m_p + 1 < m_end && m_p[1] == '/')) {
        while (m_p < m_end && *m_p != '\n') ++m_p;
        continue;
      }
      break;
    }
    const char c = *m_p;
    if (c == '{') {
      ++m_p;
      return t.type = Tok::OBrace;
    }
    if (c == '}') {
      ++m_p;
      return t.type = Tok::CBrace;
    }
    // The GUID's text is dropped and only the token type is reported; objects are matched by type
    // name.
    if (c == '<') {
      while (m_p < m_end && *m_p != '>') ++m_p;
      if (m_p >= m_end) {
        error = "unterminated GUID";
        return t.type = Tok::Error;
      }
      ++m_p;
      return t.type = Tok::Guid;
    }
    if (c == '"') {
      // There are no escape sequences: the string ends at the next quote, and backslashes in paths
      // are kept as they are.
      const char* s = ++m_p;
      while (m_p < m_end && *m_p != '"') ++m_p;
      if (m_p >= m_end) {
        error = "unterminated string";
        return t.type = Tok::Error;
      }
      t.text.assign(s, m_p);
      ++m_p;
      return t.type = Tok::String;
    }
    if (startsNumber()) return readNumber(t);
    const char* s = m_p;
    while (m_p < m_end && !isSpace(*m_p) && !isDelimiter(*m_p)) ++m_p;
    // The braces, quote, opening bracket and separators were handled above, so a stray '>' is what
    // ends up here. Reporting it also prevents an endless run of empty names.
    if (m_p == s) {
      error = "unexpected character";
      return t.type = Tok::Error;
    }
    t.text.assign(s, m_p);
    if (t.text == "template") return t.type = Tok::Template;
    return t.type = Tok::Name;
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  // strchr also finds the terminator of its string, so a zero byte has to be excluded or it would
  // count as a delimiter.
  static bool isDelimiter(char c) { return c != '\0' && std::strchr("{}<>;,\"", c) != nullptr; }
  // A sign or point counts as a number only if a digit follows, directly or after one more point.
  // "-.5" is a number, while "-x" goes on to be read as a name.
  bool startsNumber() const {
    const char c = *m_p;
    if (isDigit(c)) return true;
    if (c == '-' || c == '+' || c == '.') {
      const char* q = m_p + 1;
      if (q < m_end && *q == '.' && c != '.') ++q;
      return q < m_end && isDigit(*q);
    }
    return false;
  }
  Tok readNumber(Token& t) {
    const char* s = m_p;
    // Takes every character that could belong to a number; from_chars then uses the longest valid
    // beginning, and what it cannot use is dropped with the token.
    while (m_p < m_end && (isDigit(*m_p) || *m_p == '.' || *m_p == '-' || *m_p == '+' || *m_p == 'e' || *m_p == 'E'))
      ++m_p;
    // from_chars accepts a leading minus but no plus.
    const char* first = (*s == '+') ? s + 1 : s;
    double v = 0.0;
    auto r = std::from_chars(first, m_p, v);
    if (r.ec != std::errc()) v = 0.0;
    // Special values some exporters write ("1.#QNAN0", "-1.#IND00") read as 0.
    if (m_p < m_end && *m_p == '#') {
      v = 0.0;
      while (m_p < m_end && !isSpace(*m_p) && !isDelimiter(*m_p)) ++m_p;
    }
    if (!std::isfinite(v)) v = 0.0;
    t.number = v;
    return t.type = Tok::Number;
  }

  const char* m_p;
  const char* m_end;
};

// Reads the binary encoding: a 16-bit token id followed by its data. Numeric lists are handed out
// one value per call, so the parser sees the same flat run of numbers as from text. The lexer does
// not own the bytes.
class BinaryLexer : public Lexer {
 public:
  BinaryLexer(const unsigned char* p, std::size_t n, bool doubles) : m_p(p), m_end(p + n), m_doubles(doubles) {}

  Tok next(Token& t) override {
    // Inside a list no further bounds check is needed, because the whole list was measured against
    // the file when its header was read.
    if (m_listLeft > 0) {
      --m_listLeft;
      if (m_listFloat) {
        if (m_doubles) {
          double d;
          // Values follow one another without alignment, so they are copied out rather than read
          // through a cast pointer.
          std::memcpy(&d, m_p, 8);
          m_p += 8;
          // Infinities and NaN become 0, as in the text reader, so later range checks and casts
          // see finite numbers.
          t.number = std::isfinite(d) ? d : 0.0;
        } else {
          float f;
          std::memcpy(&f, m_p, 4);
          m_p += 4;
          t.number = std::isfinite(f) ? f : 0.0;
        }
      } else {
        t.number = readDword();
      }
      return t.type = Tok::Number;
    }
    for (;;) {
      if (m_p >= m_end) return t.type = Tok::End;
      if (m_end - m_p < 2) return err(t, "truncated token");
      WORD id;
      std::memcpy(&id, m_p, 2);
      m_p += 2;
      switch (id) {
        case 1:    // name
        case 2: {  // string (its terminator token follows and is skipped as a separator)
          DWORD count;
          // The length comes from the file and is compared with the bytes left before any text is
          // copied.
          if (!dword(count) || count > static_cast<std::size_t>(m_end - m_p)) return err(t, "truncated name");
          t.text.assign(reinterpret_cast<const char*>(m_p), count);
          m_p += count;
          if (id == 1) return t.type = Tok::Name;
          return t.type = Tok::String;
        }
        case 3: {
          DWORD v;
          if (!dword(v)) return err(t, "truncated integer");
          t.number = v;
          return t.type = Tok::Number;
        }
        case 5:
          if (m_end - m_p < 16) return err(t, "truncated GUID");
          m_p += 16;
          return t.type = Tok::Guid;
        case 6:
        case 7: {
          DWORD count;
          if (!dword(count)) return err(t, "truncated list");
          // The file's float size affects float lists alone; integers stay at 4 bytes in both
          // kinds of file.
          const std::size_t each = (id == 7 && m_doubles) ? 8 : 4;
          // Dividing the bytes left avoids an overflow in count * each. With 4000 bytes left, a
          // list may hold 1000 floats or 500 doubles.
          if (count > static_cast<std::size_t>(m_end - m_p) / each) return err(t, "list longer than the file");
          m_listFloat = (id == 7);
          m_listLeft = count;
          // An empty list yields no token, so reading goes on with the next id.
          if (count == 0) continue;
          // Recurses just one level, since m_listLeft is now above 0 and the call returns the
          // first value.
          return next(t);
        }
        case 10:
          return t.type = Tok::OBrace;
        case 11:
          return t.type = Tok::CBrace;
        case 31:
          return t.type = Tok::Template;
        default:
          // Separators are skipped just as the text lexer skips commas and semicolons. Type
          // keywords occur in template bodies, which the parser throws away.
          if (id >= 12 && id <= 53) continue;  // punctuation and type keywords
          return err(t, "unknown binary token " + std::to_string(id));
      }
    }
  }

 private:
  Tok err(Token& t, const std::string& text) {
    error = text;
    return t.type = Tok::Error;
  }
  bool dword(DWORD& v) {
    if (m_end - m_p < 4) return false;
    v = readDword();
    return true;
  }
  DWORD readDword() {
    DWORD v;
    std::memcpy(&v, m_p, 4);
    m_p += 4;
    return v;
  }

  const unsigned char* m_p;
  const unsigned char* m_end;
  bool m_doubles;
  std::size_t m_listLeft = 0;
  bool m_listFloat = false;
};

// ---------------------------------------------------------------------------
// Generic data objects.
struct Obj {
  std::string type;
  std::string name;
  // Such a node has no type or values of its own and must go through Builder::resolve before it is
  // interpreted.
  bool isReference = false;  // "{ name }": name is the referenced object
  // Numbers and strings are kept apart and order remembers how they were mixed. The values "arm",
  // 2, 0.5 give numbers {2, 0.5}, strings {arm} and order {0, -1, -1}.
  std::vector<double> numbers;
  std::vector<std::string> strings;
  // Per value: index into strings, or -1 for the next number.
  std::vector<int> order;
  std::vector<std::unique_ptr<Obj>> children;
};

// Builds the object tree from either lexer. It accepts any type name and any values; whether they
// make sense is left to Builder.
class TreeParser {
 public:
  explicit TreeParser(Lexer& lexer) : m_lex(lexer) {}

  // Objects parsed before an error stay in top, so the caller must go by the return value.
  bool parseTop(std::vector<std::unique_ptr<Obj>>& top, std::string* error) {
    Token t;
    for (;;) {
      const Tok k = m_lex.next(t);
      if (k == Tok::End) return true;
      if (k == Tok::Error) return fail(error, m_lex.error);
      if (k == Tok::Template) {
        if (!skipTemplate(error)) return false;
        continue;
      }
      if (k == Tok::Name) {
        auto obj = std::make_unique<Obj>();
        obj->type = t.text;
        if (!parseObject(*obj, 0, error)) return false;
        top.push_back(std::move(obj));
        continue;
      }
      // A GUID between top-level objects carries nothing the tree keeps.
      if (k == Tok::Guid) continue;
      return fail(error, "unexpected value outside a data object");
    }
  }

 private:
  // Called after the template keyword has been read. Everything up to the matching closing brace
  // is discarded, as the layouts of the supported templates are built into Builder.
  bool skipTemplate(std::string* error) {
    Token t;
    int depth = 0;
    for (;;) {
      const Tok k = m_lex.next(t);
      if (k == Tok::End) return fail(error, "unterminated template");
      if (k == Tok::Error) return fail(error, m_lex.error);
      if (k == Tok::OBrace) ++depth;
      if (k == Tok::CBrace && --depth <= 0) return true;
    }
  }

  // Called with the type already read and set. Consumes the optional name, the opening brace and
  // everything up to the matching closing brace.
  bool parseObject(Obj& obj, int depth, std::string* error) {
    if (depth > kMaxDepth) return fail(error, "data objects nested too deeply");
    Token t;
    Tok k = m_lex.next(t);
    // The object's name is optional: "Frame Root {" sets it, while "Mesh {" leaves it empty.
    if (k == Tok::Name) {
      obj.name = t.text;
      k = m_lex.next(t);
    }
    if (k == Tok::Error) return fail(error, m_lex.error);
    if (k != Tok::OBrace) return fail(error, "missing '{' after " + obj.type);
    for (;;) {
      k = m_lex.next(t);
      switch (k) {
        case Tok::End:
          return fail(error, "unexpected end of file inside " + obj.type);
        case Tok::Error:
          return fail(error, m_lex.error);
        case Tok::CBrace:
          return true;
        case Tok::Guid:
          break;
        case Tok::Number:
          obj.numbers.push_back(t.number);
          obj.order.push_back(-1);
          break;
        case Tok::String:
          // Must be taken before the push, so that the size is the index the new string will get.
          obj.order.push_back(static_cast<int>(obj.strings.size()));
          obj.strings.push_back(t.text);
          break;
        case Tok::Template:
          return fail(error, "template inside a data object");
        // Inside an object a bare name can only start a nested object, since references stand in
        // braces of their own.
        case Tok::Name: {
          auto child = std::make_unique<Obj>();
          child->type = t.text;
          if (!parseObject(*child, depth + 1, error)) return false;
          obj.children.push_back(std::move(child));
          break;
        }
        // A brace without a type in front is a reference. It may hold one name and any number of
        // GUIDs; a second name or a value is an error. With a GUID alone the name stays empty, and
        // resolve will not find it.
        case Tok::OBrace: {
          auto ref = std::make_unique<Obj>();
          ref->isReference = true;
          for (;;) {
            k = m_lex.next(t);
            if (k == Tok::Name && ref->name.empty()) {
              ref->name = t.text;
              continue;
            }
            if (k == Tok::Guid) continue;
            if (k == Tok::CBrace) break;
            if (k == Tok::Error) return fail(error, m_lex.error);
            return fail(error, "broken reference inside " + obj.type);
          }
          obj.children.push_back(std::move(ref));
          break;
        }
      }
    }
  }

  Lexer& m_lex;
};

// Reads the values of one object in order, with bounds checks.
class Values {
 public:
  // Keeps a reference to the object, which must outlive the reader. Each reader starts at the
  // first value.
  explicit Values(const Obj& o) : m_o(o) {}
  // Fails without moving if the next value is a string. m_n counts numbers alone while m_i counts
  // all values, so both stay in step across strings.
  bool number(double& v) {
    if (m_i >= m_o.order.size() || m_o.order[m_i] != -1) return false;
    ++m_i;
    v = m_o.numbers[m_n++];
    return true;
  }
  bool f(float& v) {
    double d;
    if (!number(d)) return false;
    v = static_cast<float>(d);
    return true;
  }
  bool dw(DWORD& v) {
    double d;
    // The range is tested before the cast, because converting a double outside DWORD's range is
    // undefined. Fractions are cut off, so 2.7 reads as 2.
    if (!number(d) || d < 0.0 || d > 4294967295.0) return false;
    v = static_cast<DWORD>(d);
    return true;
  }
  // A count that cannot exceed the values left (each item takes at least
  // `each` values).
  bool count(DWORD& v, std::size_t each = 1) {
    if (!dw(v)) return false;
    // Stops a false count before memory is sized by it: with 30 values left, a mesh may claim at
    // most 10 positions of 3 values each.
    return static_cast<std::size_t>(v) * each <= left();
  }
  bool str(std::string& s) {
    if (m_i >= m_o.order.size() || m_o.order[m_i] < 0) return false;
    s = m_o.strings[m_o.order[m_i++]];
    return true;
  }
  bool vec3(D3DXVECTOR3& v) { return f(v.x) && f(v.y) && f(v.z); }
  // Writes 16 consecutive floats starting at _11, which relies on D3DXMATRIX storing its elements
  // row by row without gaps.
  bool matrix(D3DXMATRIX& m) {
    for (int i = 0; i < 16; ++i)
      if (!f((&m._11)[i])) return false;
    return true;
  }
  std::size_t left() const { return m_o.order.size() - m_i; }

 private:
  const Obj& m_o;
  std::size_t m_i = 0;
  std::size_t m_n = 0;
};

// ---------------------------------------------------------------------------
// Templates.
class Builder {
 public:
  Builder(File& out, std::string* error) : m_out(out), m_error(error) {}

  // Indexing is a separate first pass so that an object may refer to one that comes later in the
  // file. Top-level types not handled here are passed over, though they can still be reached by
  // reference, as shared materials are.
  bool build(const std::vector<std::unique_ptr<Obj>>& top) {
    for (const auto& o : top) index(*o);
    for (const auto& o : top) {
      if (equalsNoCase(o->type, "Frame")) {
        Frame f;
        if (!frame(*o, f, 0)) return false;
        m_out.frames.push_back(std::move(f));
      } else if (equalsNoCase(o->type, "Mesh")) {
        // A mesh outside any frame gets an unnamed frame with an identity matrix, so users of File
        // find all meshes under frames.
        Frame f;
        D3DXMatrixIdentity(&f.matrix);
        Mesh m;
        if (!mesh(*o, m)) return false;
        f.meshes.push_back(std::move(m));
        m_out.frames.push_back(std::move(f));
      } else if (equalsNoCase(o->type, "AnimationSet")) {
        AnimationSet s;
        if (!animationSet(*o, s)) return false;
        m_out.animationSets.push_back(std::move(s));
      } else if (equalsNoCase(o->type, "AnimTicksPerSecond")) {
        Values v(*o);
        DWORD tps;
        // A rate of 0 is rejected along with missing or out-of-range values.
        if (!v.dw(tps) || tps == 0) return bad("AnimTicksPerSecond");
        m_out.ticksPerSecond = tps;
        m_out.hasTicksPerSecond = true;
      }
    }
    return true;
  }

 private:
  bool bad(const std::string& what) { return fail(m_error, "broken " + what + " data"); }

  void index(const Obj& o) {
    // emplace keeps the first object when a name occurs twice, and all types share one set of
    // names. The pointers lead into the tree held by parse, which must stay alive and unchanged
    // while Builder works.
    if (!o.isReference && !o.name.empty()) m_named.emplace(o.name, &o);
    for (const auto& c : o.children) index(*c);
  }

  // Returns the object itself if it is no reference, and null if the name is unknown. One step is
  // enough, because references are not indexed and so cannot be the target of another.
  const Obj* resolve(const Obj& o) const {
    if (!o.isReference) return &o;
    auto it = m_named.find(o.name);
    return it == m_named.end() ? nullptr : it->second;
  }

  bool frame(const Obj& o, Frame& f, int depth) {
    if (depth > kMaxDepth) return fail(m_error, "frames nested too deeply");
    f.name = o.name;
    // Stays in force when the frame has no FrameTransformMatrix.
    D3DXMatrixIdentity(&f.matrix);
    for (const auto& c : o.children) {
      // References are not followed here, so the recursion follows real nesting alone and cannot
      // run in a circle.
      if (c->isReference) continue;
      if (equalsNoCase(c->type, "FrameTransformMatrix")) {
        Values v(*c);
        if (!v.matrix(f.matrix)) return bad("FrameTransformMatrix");
      } else if (equalsNoCase(c->type, "Frame")) {
        Frame child;
        if (!frame(*c, child, depth + 1)) return false;
        f.children.push_back(std::move(child));
      } else if (equalsNoCase(c->type, "Mesh")) {
        Mesh m;
        if (!mesh(*c, m)) return false;
        f.meshes.push_back(std::move(m));
      }
    }
    return true;
  }

  // Expects 11 numbers in file order: four for diffuse, the power, three for specular and three
  // for emissive.
  bool material(const Obj& o, Material& m) {
    Values v(o);
    if (!(v.f(m.diffuse.r) && v.f(m.diffuse.g) && v.f(m.diffuse.b) && v.f(m.diffuse.a) && v.f(m.power) &&
          v.f(m.specular.r) && v.f(m.specular.g) && v.f(m.specular.b) && v.f(m.emissive.r) && v.f(m.emissive.g) &&
          v.f(m.emissive.b)))
      return bad("Material");
    // The file holds no alpha for these two colours, so they are set to opaque.
    m.specular.a = 1.0f;
    m.emissive.a = 1.0f;
    for (const auto& c : o.children) {
      const Obj* t = resolve(*c);
      if (t && equalsNoCase(t->type, "TextureFilename")) {
        Values tv(*t);
        // If several file names are present, the last one read stays.
        if (!tv.str(m.textureFile)) return bad("TextureFilename");
      }
    }
    return true;
  }

  // Reads positions and faces first and the child objects afterwards, because the children are
  // checked against the vertex and face counts.
  bool mesh(const Obj& o, Mesh& m) {
    m.name = o.name;
    Values v(o);
    DWORD nv, nf;
    if (!v.count(nv, 3)) return bad("Mesh vertex");
    m.positions.resize(nv);
    for (auto& p : m.positions)
      if (!v.vec3(p)) return bad("Mesh vertex");
    if (!v.count(nf, 1)) return bad("Mesh face");
    // Faces may have any number of corners, so faceStart holds running offsets into faceIndices
    // plus a final end mark. A triangle followed by a quad gives {0, 3, 7}, and face i has
    // faceStart[i + 1] - faceStart[i] corners.
    m.faceStart.reserve(nf + 1);
    m.faceStart.push_back(0);
    for (DWORD i = 0; i < nf; ++i) {
      DWORD n;
      if (!v.count(n)) return bad("Mesh face");
      for (DWORD k = 0; k < n; ++k) {
        DWORD idx;
        if (!v.dw(idx)) return bad("Mesh face");
        // Checked here so that later users can index positions with these values directly.
        if (idx >= nv) return fail(m_error, "face index out of range in mesh '" + m.name + "'");
        m.faceIndices.push_back(idx);
      }
      m.faceStart.push_back(static_cast<DWORD>(m.faceIndices.size()));
    }
    for (const auto& cp : o.children) {
      const Obj* c = resolve(*cp);
      // A reference with an unknown name is passed over here, whereas materialList treats it as an
      // error.
      if (!c) continue;
      bool ok = true;
      if (equalsNoCase(c->type, "MeshNormals")) ok = normals(*c, m);
      else if (equalsNoCase(c->type, "MeshTextureCoords")) ok = texcoords(*c, m);
      else if (equalsNoCase(c->type, "MeshVertexColors")) ok = colors(*c, m);
      else if (equalsNoCase(c->type, "MeshMaterialList")) ok = materialList(*c, m);
      else if (equalsNoCase(c->type, "VertexDuplicationIndices")) ok = duplication(*c, m);
      else if (equalsNoCase(c->type, "XSkinMeshHeader")) ok = skinHeader(*c, m);
      else if (equalsNoCase(c->type, "SkinWeights")) ok = skinWeights(*c, m);
      else if (equalsNoCase(c->type, "DeclData")) ok = declData(*c, m);
      if (!ok) return false;
    }
    return true;
  }

  // Normals have their own index list, which must mirror the mesh face by face and corner by
  // corner. normalFaceIndices can then share the offsets in faceStart and needs none of its own.
  bool normals(const Obj& o, Mesh& m) {
    Values v(o);
    DWORD n, nf;
    if (!v.count(n, 3)) return bad("MeshNormals");
    m.normals.resize(n);
    for (auto& p : m.normals)
      if (!v.vec3(p)) return bad("MeshNormals");
    if (!v.count(nf)) return bad("MeshNormals");
    if (nf != m.faceCount())
      return fail(m_error, "normal face count differs from the face count in mesh '" + m.name + "'");
    m.normalFaceIndices.reserve(m.faceIndices.size());
    for (DWORD i = 0; i < nf; ++i) {
      DWORD c;
      if (!v.count(c)) return bad("MeshNormals");
      if (c != m.faceStart[i + 1] - m.faceStart[i])
        return fail(m_error, "normal face size differs from the face in mesh '" + m.name + "'");
      for (DWORD k = 0; k < c; ++k) {
        DWORD idx;
        // The limit is the number of normals, which may differ from the number of vertices.
        if (!v.dw(idx) || idx >= n) return bad("MeshNormals");
        m.normalFaceIndices.push_back(idx);
      }
    }
    return true;
  }

  bool texcoords(const Obj& o, Mesh& m) {
    Values v(o);
    DWORD n;
    if (!v.count(n, 2)) return bad("MeshTextureCoords");
    // Sized by the vertices and not by the list in the file: missing entries stay at (0, 0), and
    // surplus ones are read but dropped below.
    m.texcoords.assign(m.positions.size(), D3DXVECTOR2(0.0f, 0.0f));
    for (DWORD i = 0; i < n; ++i) {
      D3DXVECTOR2 t;
      if (!v.f(t.x) || !v.f(t.y)) return bad("MeshTextureCoords");
      if (i < m.texcoords.size()) m.texcoords[i] = t;
    }
    return true;
  }

  bool colors(const Obj& o, Mesh& m) {
    Values v(o);
    DWORD n;
    if (!v.count(n, 5)) return bad("MeshVertexColors");
    // Vertices the list does not mention stay opaque white. Each entry takes 5 values, the vertex
    // index and four channels, and may come in any order.
    m.colors.assign(m.positions.size(), D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f});
    for (DWORD i = 0; i < n; ++i) {
      DWORD idx;
      D3DCOLORVALUE c;
      if (!v.dw(idx) || !v.f(c.r) || !v.f(c.g) || !v.f(c.b) || !v.f(c.a)) return bad("MeshVertexColors");
      // An index past the last vertex is ignored and does not fail the file.
      if (idx < m.colors.size()) m.colors[idx] = c;
    }
    return true;
  }

  bool materialList(const Obj& o, Mesh& m) {
    Values v(o);
    DWORD nm, ni;
    // nm counts child objects and not values, so it cannot be checked against the values left; it
    // gets a fixed limit further down.
    if (!v.dw(nm) || !v.count(ni)) return bad("MeshMaterialList");
    std::vector<DWORD> ids(ni);
    for (auto& id : ids)
      if (!v.dw(id)) return bad("MeshMaterialList");
    for (const auto& cp : o.children) {
      const Obj* c = resolve(*cp);
      if (!c) return fail(m_error, "material reference '" + cp->name + "' names no material");
      if (!equalsNoCase(c->type, "Material")) continue;
      Material mat;
      if (!material(*c, mat)) return false;
      m.materials.push_back(std::move(mat));
    }
    // Keeps a false count from driving the resize below.
    if (nm > 65536) return bad("MeshMaterialList");
    if (m.materials.size() < nm) {
      // Fewer materials than announced: the rest are plain white.
      Material white;
      white.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
      m.materials.resize(nm, white);
    }
    // Also drops materials beyond the announced number, so that the index check below matches what
    // is stored.
    m.materials.resize(nm);
    const DWORD nf = m.faceCount();
    m.faceMaterials.assign(nf, 0);
    // A shorter list repeats its last entry for the remaining faces.
    for (DWORD i = 0; i < nf; ++i) {
      // With ids {0, 1} and four faces the result is 0, 1, 1, 1. An empty list gives every face
      // material 0.
      DWORD id = ids.empty() ? 0 : ids[std::min<std::size_t>(i, ids.size() - 1)];
      if (nm > 0 && id >= nm) return fail(m_error, "material index out of range in mesh '" + m.name + "'");
      m.faceMaterials[i] = id;
    }
    m.hasMaterialList = true;
    return true;
  }

  bool duplication(const Obj& o, Mesh& m) {
    Values v(o);
    DWORD n, orig;
    // The second number must be present but is not kept.
    if (!v.count(n) || !v.dw(orig)) return bad("VertexDuplicationIndices");
    m.duplicationIndices.resize(n);
    for (auto& d : m.duplicationIndices)
      if (!v.dw(d)) return bad("VertexDuplicationIndices");
    return true;
  }

  bool skinHeader(const Obj& o, Mesh& m) {
    Values v(o);
    DWORD a, b, c;
    // The values are stored as WORD, so larger ones are refused instead of being cut off.
    if (!v.dw(a) || !v.dw(b) || !v.dw(c) || a > 0xFFFF || b > 0xFFFF || c > 0xFFFF) return bad("XSkinMeshHeader");
    m.hasSkinHeader = true;
    m.maxSkinWeightsPerVertex = static_cast<WORD>(a);
    m.maxSkinWeightsPerFace = static_cast<WORD>(b);
    m.numBones = static_cast<WORD>(c);
    return true;
  }

  // The file lists all vertex indices first and all weights after them, so the two arrays are read
  // one after the other and belong together by position. The offset matrix comes last.
  bool skinWeights(const Obj& o, Mesh& m) {
    Values v(o);
    SkinWeights s;
    DWORD n;
    if (!v.str(s.boneName) || !v.count(n, 2)) return bad("SkinWeights");
    s.vertices.resize(n);
    s.weights.resize(n);
    for (auto& i : s.vertices)
      if (!v.dw(i)) return bad("SkinWeights");
    for (auto& w : s.weights)
      if (!v.f(w)) return bad("SkinWeights");
    if (!v.matrix(s.offset)) return bad("SkinWeights");
    // Relies on mesh having filled positions before it visits its children.
    for (DWORD i : s.vertices)
      if (i >= m.positions.size()) return fail(m_error, "skin weight of bone '" + s.boneName + "' names no vertex");
    m.skinWeights.push_back(std::move(s));
    return true;
  }

  // Reads a vertex declaration followed by the packed vertex data as DWORDs. Elements are laid out
  // in file order without gaps, and each one's offset is the sum of the sizes before it.
  bool declData(const Obj& o, Mesh& m) {
    Values v(o);
    DWORD ne, nd;
    if (!v.count(ne, 4)) return bad("DeclData");
    std::vector<D3DVERTEXELEMENT9> elements;
    UINT offset = 0;
    for (DWORD i = 0; i < ne; ++i) {
      DWORD type, method, usage, usageIndex;
      if (!v.dw(type) || !v.dw(method) || !v.dw(usage) || !v.dw(usageIndex)) return bad("DeclData");
      const UINT size = d3d9::declTypeSize(static_cast<BYTE>(type));
      // Checks the full DWORD values, because the casts to BYTE would let 256 pass as 0.
      if (type > 16 || size == 0 || usage > 13 || usageIndex > 15 || method > 6) return bad("DeclData");
      elements.push_back(D3DVERTEXELEMENT9{0, static_cast<WORD>(offset), static_cast<BYTE>(type),
                                           static_cast<BYTE>(method), static_cast<BYTE>(usage),
                                           static_cast<BYTE>(usageIndex)});
      offset += size;
    }
    if (!v.count(nd)) return bad("DeclData");
    // The data must cover each vertex exactly once. Elements of 12 and 8 bytes make a stride of
    // 20, or 5 DWORDs, so 100 vertices need nd = 500.
    if (offset % 4 != 0 || static_cast<std::size_t>(nd) != static_cast<std::size_t>(offset / 4) * m.positions.size())
      return fail(m_error, "DeclData size does not match the vertex count in mesh '" + m.name + "'");
    m.declData.resize(nd);
    for (auto& d : m.declData)
      if (!v.dw(d)) return bad("DeclData");
    m.declElements = std::move(elements);
    m.declStride = offset;
    return true;
  }

  bool animationSet(const Obj& o, AnimationSet& s) {
    s.name = o.name;
    for (const auto& cp : o.children) {
      const Obj* c = resolve(*cp);
      // An animation may be nested here or referenced by name; unknown names and other types are
      // passed over.
      if (!c || !equalsNoCase(c->type, "Animation")) continue;
      Animation a;
      if (!animation(*c, a)) return false;
      s.animations.push_back(std::move(a));
    }
    return true;
  }

  bool animation(const Obj& o, Animation& a) {
    a.name = o.name;
    for (const auto& c : o.children) {
      // The reference is not resolved: just its name is kept, so an animation can name a frame
      // that this file does not contain. The first name found wins, whether it comes from a
      // reference or a nested Frame.
      if (c->isReference) {
        if (a.frameName.empty()) a.frameName = c->name;
        continue;
      }
      if (equalsNoCase(c->type, "Frame")) {
        if (a.frameName.empty()) a.frameName = c->name;
      } else if (equalsNoCase(c->type, "AnimationOptions")) {
        Values v(*c);
        DWORD oc;
        // The options are optional: if the value cannot be read, openClosed keeps its default and
        // the file does not fail.
        if (v.dw(oc)) a.openClosed = oc != 0;
      } else if (equalsNoCase(c->type, "AnimationKey")) {
        if (!animationKey(*c, a)) return false;
      }
    }
    return true;
  }

  bool animationKey(const Obj& o, Animation& a) {
    Values v(o);
    DWORD type, n;
    // Each key has at least a time and a value count, hence two values per item.
    if (!v.dw(type) || !v.count(n, 2)) return bad("AnimationKey");
    // Number of floats per key: 4 for a rotation, 3 for a scale or position, 16 for a matrix. 0
    // marks an unknown type, and the largest count is the size of f below.
    const DWORD expected = type == 0 ? 4 : (type == 1 || type == 2) ? 3 : type == 4 ? 16 : 0;
    if (expected == 0) return fail(m_error, "unknown animation key type " + std::to_string(type));
    for (DWORD i = 0; i < n; ++i) {
      DWORD time, nv;
      if (!v.dw(time) || !v.dw(nv) || nv != expected) return bad("AnimationKey");
      float f[16];
      for (DWORD k = 0; k < nv; ++k)
        if (!v.f(f[k])) return bad("AnimationKey");
      // The file stores w first while the D3DXQUATERNION constructor takes it last. Keys are
      // appended in file order and are not sorted by time.
      if (type == 0) a.rotations.push_back({time, D3DXQUATERNION(f[1], f[2], f[3], f[0])});
      else if (type == 1) a.scales.push_back({time, D3DXVECTOR3(f[0], f[1], f[2])});
      else if (type == 2) a.positions.push_back({time, D3DXVECTOR3(f[0], f[1], f[2])});
      else a.matrices.push_back({time, D3DXMATRIX(f)});
    }
    return true;
  }

  File& m_out;
  std::string* m_error;
  std::unordered_map<std::string, const Obj*> m_named;
};

}  // namespace

// Expects the data after the 16-byte file header: a 4-byte total size, then blocks. Each block has
// its unpacked size, its packed size and the packed bytes, which begin with 'CK'. On failure out
// may hold the blocks unpacked so far.
bool inflateMSZIP(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out, std::string* error) {
  out.clear();
  if (size < 4) return fail(error, "compressed file without its size");
  DWORD total;
  std::memcpy(&total, data, 4);
  if (total < 16 || total - 16 > kMaxInflated) return fail(error, "compressed file with an impossible size");
  // The declared total includes the 16-byte file header, which is not part of the packed data.
  const std::size_t expected = total - 16;
  out.reserve(expected);
  std::size_t pos = 4;
  while (pos < size) {
    if (size - pos < 4) return fail(error, "truncated compressed block header");
    WORD raw, packed;
    std::memcpy(&raw, data + pos, 2);
    std::memcpy(&packed, data + pos + 2, 2);
    pos += 4;
    // packed includes the two bytes of the mark, so it must be at least 2 for the reads below and
    // for the subtraction in avail_in.
    if (packed < 2 || packed > size - pos) return fail(error, "truncated compressed block");
    if (data[pos] != 'C' || data[pos + 1] != 'K') return fail(error, "compressed block without its 'CK' mark");
    if (out.size() + raw > expected) return fail(error, "compressed blocks larger than the declared size");
    z_stream zs{};
    // Negative window bits select raw deflate, since these blocks carry no zlib header or
    // checksum.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return fail(error, "inflater cannot start");
    // Each block may refer back into the output of the blocks before it.
    if (!out.empty()) {
      // Deflate cannot look back further than 32768 bytes, so just the tail of the output is
      // passed on.
      const std::size_t dict = std::min<std::size_t>(out.size(), 32768);
      inflateSetDictionary(&zs, out.data() + out.size() - dict, static_cast<uInt>(dict));
    }
    const std::size_t start = out.size();
    out.resize(start + raw);
    // Skips the mark. The cast is there for the type of next_in; inflate does not write to its
    // input.
    zs.next_in = const_cast<Bytef*>(data + pos + 2);
    zs.avail_in = packed - 2u;
    zs.next_out = out.data() + start;
    zs.avail_out = raw;
    const int rc = inflate(&zs, Z_FINISH);
    const std::size_t produced = raw - zs.avail_out;
    inflateEnd(&zs);
    // The return code alone does not decide: a block counts as good if it produced exactly raw
    // bytes. The stream was ended just before, so this return leaks nothing.
    if ((rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) || produced != raw)
      return fail(error, "compressed block does not inflate");
    pos += packed;
  }
  // Blocks that overshoot are caught inside the loop, so what remains here is a file that ends too
  // early.
  if (out.size() != expected) return fail(error, "compressed data shorter than the declared size");
  return true;
}

// Starts by emptying out, and leaves it empty on failure. error may be null, and gets a message
// only if it is empty on entry.
bool parse(const void* data, std::size_t size, File& out, std::string* error) {
  out = File();
  if (!data || size < 16) return fail(error, "too short for a .x header");
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (std::memcmp(bytes, "xof ", 4) != 0) return fail(error, "no 'xof ' header");
  // Bytes 4 to 7 of the header are passed over without a check; the encoding follows at 8 and the
  // float size at 12.
  const std::string format(reinterpret_cast<const char*>(bytes + 8), 4);
  const std::string floatSize(reinterpret_cast<const char*>(bytes + 12), 4);
  if (floatSize != "0032" && floatSize != "0064") return fail(error, "unknown float size '" + floatSize + "'");
  const bool doubles = floatSize == "0064";
  std::vector<unsigned char> inflated;
  const unsigned char* body = bytes + 16;
  std::size_t bodySize = size - 16;
  bool binary;
  if (format == "txt ") {
    binary = false;
  } else if (format == "bin ") {
    binary = true;
  } else if (format == "tzip" || format == "bzip") {
    binary = format == "bzip";
    if (!inflateMSZIP(body, bodySize, inflated, error)) return false;
    // From here body points into inflated, which must keep its buffer until the lexer is done. The
    // names and strings in the tree are copies and do not depend on it.
    body = inflated.data();
    bodySize = inflated.size();
  } else {
    return fail(error, "unknown format '" + format + "'");
  }
  std::unique_ptr<Lexer> lexer;
  if (binary) lexer = std::make_unique<BinaryLexer>(body, bodySize, doubles);
  else lexer = std::make_unique<TextLexer>(reinterpret_cast<const char*>(body), bodySize);
  std::vector<std::unique_ptr<Obj>> top;
  TreeParser parser(*lexer);
  if (!parser.parseTop(top, error)) return false;
  Builder builder(out, error);
  if (!builder.build(top)) {
    // Builder fills out as it goes, so a failure halfway would otherwise leave some frames behind.
    out = File();
    return false;
  }
  return true;
}

}  // namespace d3dx::xfile
