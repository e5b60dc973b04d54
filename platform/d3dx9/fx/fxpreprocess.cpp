// The effect preprocessor.
#include "platform/d3dx9/fx/fxpreprocess.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace d3dx9::fx {

// Errors are counted before the size check, so a run still fails once the text is full. The check
// comes before the append, so the text can pass 65536 bytes by the one message that crosses the
// limit.
void Diagnostics::add(uint32_t file, uint32_t line, uint32_t col, const char* kind, const std::string& message) {
  if (std::strcmp(kind, "error") == 0) ++errors;
  if (text.size() > (1u << 16)) return;  // enough to find the fault
  const std::string& name = file < files.size() ? files[file] : files[0];
  text += name + "(" + std::to_string(line) + "," + std::to_string(col) + "): " + kind + ": " + message + "\n";
}

namespace {

// The cast matters because isalpha and isalnum are undefined for negative values, and a plain char
// holding a byte of 0x80 or more may be negative.
bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

const char* const kPuncts3[] = {"<<=", ">>=", "..."};
const char* const kPuncts2[] = {"##", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||",
                                "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "->", "::"};

}  // namespace

// Splits the source into tokens that own a copy of their text, so the input buffer may be released
// afterwards. Errors are reported and scanning goes on; the caller learns of them from the error
// count in diag.
void tokenize(const char* data, std::size_t size, uint32_t file, std::vector<Token>& out, Diagnostics& diag) {
  std::size_t i = 0;
  uint32_t line = 1, col = 1;
  bool bol = true;
  // Moves the cursor and keeps line and col in step with it. Code that changes i directly must
  // correct the position itself, as the exponent rollback below does.
  auto advance = [&](std::size_t n) {
    for (std::size_t k = 0; k < n && i < size; ++k, ++i) {
      if (data[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
  };
  // A UTF-8 byte-order mark is skipped.
  if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
      static_cast<unsigned char>(data[2]) == 0xBF)
    i = 3;
  while (i < size) {
    char c = data[i];
    if (c == '\n') {
      advance(1);
      bol = true;
      continue;
    }
    // A backslash before a line end joins two lines: bol is left alone, so the next token does not
    // start a line and a #define body can continue there. The line counter still moves on, and
    // both \n and \r\n endings are accepted.
    if (c == '\\' && i + 1 < size &&
        (data[i + 1] == '\n' || (data[i + 1] == '\r' && i + 2 < size && data[i + 2] == '\n'))) {
      advance(data[i + 1] == '\r' ? 3 : 2);
      continue;
    }
    // NUL has to be skipped here: the strchr test for punctuation further down would match it
    // against the terminator of its character list.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\0') {
      advance(1);
      continue;
    }
    if (c == '/' && i + 1 < size && data[i + 1] == '/') {
      while (i < size && data[i] != '\n') {
        // Stepping over the backslash and then the newline carries the comment onto the next line.
        // Otherwise the newline is left for the main loop, which needs to see it to set bol.
        if (data[i] == '\\' && i + 1 < size && data[i + 1] == '\n') advance(1);
        advance(1);
      }
      continue;
    }
    if (c == '/' && i + 1 < size && data[i + 1] == '*') {
      Token at;
      at.file = file;
      at.line = line;
      at.col = col;
      advance(2);
      while (i < size && !(data[i] == '*' && i + 1 < size && data[i + 1] == '/')) advance(1);
      if (i >= size) diag.error(at, "unterminated comment");
      else advance(2);
      // bol is not touched by a block comment. A '#' after a comment that leads its line still
      // starts a directive, and a directive continues past a comment that spans several lines.
      continue;
    }
    Token t;
    t.file = file;
    t.line = line;
    t.col = col;
    t.bol = bol;
    bol = false;
    std::size_t start = i;
    if (identStart(c)) {
      while (i < size && identChar(data[i])) advance(1);
      t.kind = Token::Ident;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < size && std::isdigit(static_cast<unsigned char>(data[i + 1])))) {
      t.kind = Token::Number;
      if (c == '0' && i + 1 < size && (data[i + 1] == 'x' || data[i + 1] == 'X')) {
        advance(2);
        while (i < size && std::isxdigit(static_cast<unsigned char>(data[i]))) advance(1);
      } else {
        while (i < size && (std::isdigit(static_cast<unsigned char>(data[i])) || data[i] == '.')) advance(1);
        // An 'e' belongs to the number only if digits follow, with or without a sign. For "1em"
        // the scan steps over 'e', finds 'm', and goes back one character, leaving "1" and then
        // the identifier "em". Only col needs restoring, because no newline can have been crossed.
        if (i < size && (data[i] == 'e' || data[i] == 'E')) {
          std::size_t save = i;
          advance(1);
          if (i < size && (data[i] == '+' || data[i] == '-')) advance(1);
          if (i < size && std::isdigit(static_cast<unsigned char>(data[i]))) {
            while (i < size && std::isdigit(static_cast<unsigned char>(data[i]))) advance(1);
          } else {
            col -= static_cast<uint32_t>(i - save);
            i = save;
          }
        }
      }
      while (i < size && (data[i] == 'f' || data[i] == 'F' || data[i] == 'h' || data[i] == 'H' || data[i] == 'u' ||
                          data[i] == 'U' || data[i] == 'l' || data[i] == 'L'))
        advance(1);
    } else if (c == '"') {
      t.kind = Token::String;
      advance(1);
      while (i < size && data[i] != '"' && data[i] != '\n') {
        // A backslash takes the following character with it, so \" does not end the string. The
        // escape is kept undecoded, and the token text includes its quotes, which #include later
        // strips.
        if (data[i] == '\\' && i + 1 < size && data[i + 1] != '\n') advance(1);
        advance(1);
      }
      if (i < size && data[i] == '"') advance(1);
      else diag.error(t, "unterminated string");
    } else if (!std::strchr("!#%&()*+,-./:;<=>?[]^{|}~\\@$'`", c)) {
      // Bytes outside the language (control characters, non-ASCII) never
      // reach the shader compiler.
      diag.error(t, "invalid character (code " + std::to_string(static_cast<unsigned char>(c)) + ")");
      advance(1);
      continue;
    } else {
      t.kind = Token::Punct;
      std::size_t n = 1;
      // Longer operators are tried first and two-character ones only if none matched, so "<<="
      // becomes one token and not "<<" followed by "=".
      for (const char* p : kPuncts3)
        if (i + 3 <= size && std::memcmp(data + i, p, 3) == 0) n = 3;
      if (n == 1)
        for (const char* p : kPuncts2)
          if (i + 2 <= size && std::memcmp(data + i, p, 2) == 0) n = 2;
      advance(n);
    }
    t.text.assign(data + start, i - start);
    // Continuation lines inside a token are not supported; they only join lines.
    out.push_back(std::move(t));
  }
}

// There is whitespace between neighbouring tokens so that they cannot merge when the text is
// scanned again: two separate '+' tokens come out as "+ +", not "++". Line breaks come from bol,
// so the original line structure survives only roughly.
std::string tokensToText(const std::vector<Token>& tokens) {
  std::string s;
  for (const auto& t : tokens) {
    if (!s.empty()) s += t.bol ? '\n' : ' ';
    s += t.text;
  }
  return s;
}

// Adds the caller's macros, from an array that ends at a null Name. A null list is accepted, a
// null Definition gives an empty body, and a name that does not begin with an identifier is
// skipped. Tokenizer messages go to a scratch object and are dropped.
void Preprocessor::define(const D3DXMACRO* defines) {
  if (!defines) return;
  for (const D3DXMACRO* m = defines; m->Name; ++m) {
    Diagnostics scratch;
    std::vector<Token> name;
    tokenize(m->Name, std::strlen(m->Name), 0, name, scratch);
    if (name.empty() || name[0].kind != Token::Ident) continue;
    Macro macro;
    std::size_t k = 1;
    // A name such as "F(a,b)" defines a function-like macro with parameters a and b. Unlike in
    // #define, a blank before the parenthesis makes no difference here.
    if (name.size() > 1 && name[1].text == "(") {
      macro.function = true;
      for (k = 2; k < name.size() && name[k].text != ")"; ++k)
        if (name[k].kind == Token::Ident) macro.params.push_back(name[k].text);
    }
    if (m->Definition) tokenize(m->Definition, std::strlen(m->Definition), 0, macro.body, scratch);
    for (auto& t : macro.body) t.bol = false;
    macros_[name[0].text] = std::move(macro);
  }
}

// Macros are not cleared, so those added through define() beforehand are in effect. The error
// count is tested as well as failed_, because tokenizer errors do not set failed_; errors already
// in diag_ before the call make it fail too.
bool Preprocessor::run(const char* source, std::size_t size, std::vector<Token>& out) {
  failed_ = false;
  conds_.clear();
  bool ok = runFile(0, source, size, nullptr, 0, out);
  return ok && !failed_ && diag_.errors == 0;
}

bool Preprocessor::runFile(uint32_t file, const char* data, std::size_t size, const void* parentData, int depth,
                           std::vector<Token>& out) {
  std::vector<Token> tokens;
  tokenize(data, size, file, tokens, diag_);
  // The conditional stack is shared with the including file, so its height on entry tells which
  // conditionals were opened here and must be closed before this file ends.
  std::size_t condBase = conds_.size();
  std::vector<Token> chunk;
  // Ordinary tokens are gathered into a chunk and expanded together, so the arguments of a macro
  // call may span several lines. A call cannot run across a directive, because the chunk ends
  // there.
  auto flush = [&] {
    if (chunk.empty()) return;
    std::vector<std::string> active;
    expand(chunk, out, active, 0);
    chunk.clear();
  };
  std::size_t i = 0;
  while (i < tokens.size() && !failed_) {
    // Directives are recognised before expansion, so a '#' produced by a macro does not start one.
    if (tokens[i].bol && tokens[i].text == "#") {
      std::size_t j = i + 1;
      while (j < tokens.size() && !tokens[j].bol) ++j;
      std::vector<Token> line(tokens.begin() + static_cast<long>(i), tokens.begin() + static_cast<long>(j));
      // The text before a directive must be expanded with the macros as they stood there. For X,
      // then #define X 1, then X, the output is X followed by 1; flushing later would replace
      // both.
      flush();
      if (!directive(line, file, data, depth, out)) failed_ = true;
      i = j;
      continue;
    }
    bool on = conds_.empty() || conds_.back().active;
    if (on) chunk.push_back(tokens[i]);
    ++i;
  }
  flush();
  (void)parentData;
  if (conds_.size() > condBase && !failed_) {
    Token at;
    at.file = file;
    at.line = tokens.empty() ? 1 : tokens.back().line;
    diag_.error(at, "#if without #endif");
    conds_.resize(condBase);
    return false;
  }
  return !failed_;
}

// Carries out one directive line, where line[0] is '#' and line[1] its name. Returning false makes
// runFile set failed_, which stops the whole run, including the files that include this one.
// parentData is the buffer of the file holding the directive, handed to the include handler.
bool Preprocessor::directive(const std::vector<Token>& line, uint32_t file, const void* parentData, int depth,
                             std::vector<Token>& out) {
  if (line.size() < 2) return true;  // a lone '#'
  Token d = line[1];
  d.col = line[0].col;  // messages point at the '#'
  const std::string name = d.text;
  bool on = conds_.empty() || conds_.back().active;
  if (name == "if" || name == "ifdef" || name == "ifndef") {
    // Inside a skipped region the condition is not evaluated, but an entry is still pushed so that
    // the matching #endif pops the right one. With parentOn false, none of its branches can become
    // active.
    Cond c{false, false, on, false};
    if (on) {
      bool value = false;
      if (name == "if") {
        long long v = 0;
        if (!evaluate(line, 2, v)) return false;
        value = v != 0;
      } else {
        if (line.size() < 3 || line[2].kind != Token::Ident) {
          diag_.error(d, "#" + name + " needs a macro name");
          return false;
        }
        bool defined = macros_.count(line[2].text) != 0;
        value = name == "ifdef" ? defined : !defined;
      }
      c.active = value;
      c.taken = value;
    }
    if (conds_.size() >= 256) {
      diag_.error(d, "conditionals nested too deeply");
      return false;
    }
    conds_.push_back(c);
    return true;
  }
  if (name == "elif" || name == "else" || name == "endif") {
    if (conds_.empty()) {
      diag_.error(d, "#" + name + " without #if");
      return false;
    }
    Cond& c = conds_.back();
    if (name == "endif") {
      conds_.pop_back();
      return true;
    }
    if (c.sawElse) {
      diag_.error(d, "#" + name + " after #else");
      return false;
    }
    if (name == "else") {
      c.sawElse = true;
      // taken remembers that an earlier branch was chosen. In #if 0, #elif 1, #else, the #elif
      // sets active and taken to true, so the #else becomes inactive.
      c.active = c.parentOn && !c.taken;
      c.taken = c.taken || c.active;
      return true;
    }
    // Once a branch was taken, or if the surrounding text is off, the #elif expression is not
    // evaluated, so mistakes in it go unreported.
    if (!c.parentOn || c.taken) {
      c.active = false;
      return true;
    }
    long long v = 0;
    if (!evaluate(line, 2, v)) return false;
    c.active = v != 0;
    c.taken = c.active;
    return true;
  }
  // Conditionals are handled above this test because nesting has to be followed in skipped text.
  // Everything else there, unknown directives included, is ignored.
  if (!on) return true;
  if (name == "define") {
    if (line.size() < 3 || line[2].kind != Token::Ident) {
      diag_.error(d, "#define needs a macro name");
      return false;
    }
    Macro m;
    // Tokens 0 to 2 are '#', "define" and the name. In "#define F(x) x" the parenthesis sits one
    // column after F and opens a parameter list; in "#define F (x)" it is part of the body. Lines
    // are compared too, since a joined line could put a parenthesis at a matching column.
    std::size_t k = 3;
    // Function-like only when '(' follows the name without a blank.
    if (k < line.size() && line[k].text == "(" && line[k].line == line[2].line &&
        line[k].col == line[2].col + line[2].text.size()) {
      m.function = true;
      ++k;
      while (k < line.size() && line[k].text != ")") {
        if (line[k].kind == Token::Ident) m.params.push_back(line[k].text);
        else if (line[k].text != ",") {
          diag_.error(line[k], "bad macro parameter list");
          return false;
        }
        ++k;
      }
      if (k >= line.size()) {
        diag_.error(d, "unterminated macro parameter list");
        return false;
      }
      ++k;
    }
    m.body.assign(line.begin() + static_cast<long>(k), line.end());
    for (auto& t : m.body) t.bol = false;
    macros_[line[2].text] = std::move(m);
    return true;
  }
  if (name == "undef") {
    if (line.size() >= 3) macros_.erase(line[2].text);
    return true;
  }
  if (name == "include") {
    if (line.size() < 3) {
      diag_.error(d, "#include needs a file name");
      return false;
    }
    std::string fileName;
    D3DXINCLUDE_TYPE type = D3DXINC_LOCAL;
    if (line[2].kind == Token::String) {
      fileName = line[2].text.substr(1, line[2].text.size() - 2);
    } else if (line[2].text == "<") {
      type = D3DXINC_SYSTEM;
      // The name is rebuilt from its tokens, so a, /, b, ., fxh give "a/b.fxh" and blanks inside
      // the brackets are lost.
      for (std::size_t k = 3; k < line.size() && line[k].text != ">"; ++k) fileName += line[k].text;
    } else {
      diag_.error(line[2], "#include needs \"file\" or <file>");
      return false;
    }
    // The main source has depth 0, so a chain of up to 32 nested includes is accepted. This limit
    // is also what ends a file that includes itself without a guard.
    if (depth >= 32) {
      diag_.error(d, "#include nested too deeply: " + fileName);
      return false;
    }
    LPCVOID data = nullptr;
    UINT bytes = 0;
    // Having no include handler is reported like a failed open. A null buffer is accepted only
    // with a size of zero, as an empty file.
    if (!include_ || include_->Open(type, fileName.c_str(), parentData, &data, &bytes) < 0 || (!data && bytes)) {
      diag_.error(d, "cannot open include file '" + fileName + "'");
      return false;
    }
    // The name must be listed before the file is read, because its tokens and messages refer to it
    // by this index. A file included twice gets two entries.
    diag_.files.push_back(fileName);
    uint32_t index = static_cast<uint32_t>(diag_.files.size() - 1);
    bool ok = runFile(index, static_cast<const char*>(data), bytes, data, depth + 1, out);
    // The buffer can be closed here because the tokens hold their own text. The result is stored
    // first so that Close also runs after a failure.
    include_->Close(data);
    return ok;
  }
  if (name == "error") {
    std::string msg;
    for (std::size_t k = 2; k < line.size(); ++k) msg += (k > 2 ? " " : "") + line[k].text;
    diag_.error(d, "#error " + msg);
    return false;
  }
  if (name == "pragma" && line.size() > 2 && line[2].text == "pack_matrix") {
    // Ignoring it would silently change how matrices are laid out.
    diag_.error(d, "#pragma pack_matrix is not supported; mark matrices row_major or column_major");
    return false;
  }
  if (name == "pragma" || name == "line") return true;
  diag_.error(d, "unknown directive #" + name);
  (void)file;
  return false;
}

// Appends the expansion of in to out. active lists the macros now being expanded, and failure is
// signalled through failed_, not a return value. Both argument expansion and rescanning recurse
// with depth + 1.
void Preprocessor::expand(const std::vector<Token>& in, std::vector<Token>& out, std::vector<std::string>& active,
                          int depth) {
  if (depth > 64) {
    if (!failed_ && !in.empty()) diag_.error(in[0], "macro expansion nested too deeply");
    failed_ = true;
    return;
  }
  std::size_t i = 0;
  while (i < in.size() && !failed_) {
    const Token& t = in[i];
    auto it = t.kind == Token::Ident ? macros_.find(t.text) : macros_.end();
    // A name already being expanded is copied as it is, which ends self-reference: with #define A
    // A + 1, A becomes A + 1 and stops there.
    if (it == macros_.end() || std::find(active.begin(), active.end(), t.text) != active.end()) {
      if (out.size() >= budget_) {
        diag_.error(t, "preprocessed source too large");
        failed_ = true;
        return;
      }
      out.push_back(t);
      ++i;
      continue;
    }
    const Macro& m = it->second;
    std::vector<std::vector<Token>> args;
    std::size_t next = i + 1;
    if (m.function) {
      if (next >= in.size() || in[next].text != "(") {
        out.push_back(t);
        ++i;
        continue;
      }
      // Only commas at level 1 separate arguments, and the outer parentheses are not stored.
      // F(a,(b,c)) gives two arguments: the inner parenthesis raises level to 2, so its comma is
      // kept within the second one.
      int level = 0;
      args.emplace_back();
      std::size_t k = next;
      for (; k < in.size(); ++k) {
        const std::string& s = in[k].text;
        if (s == "(") {
          if (level++ == 0) continue;
        } else if (s == ")") {
          if (--level == 0) break;
        } else if (s == "," && level == 1) {
          args.emplace_back();
          continue;
        }
        args.back().push_back(in[k]);
      }
      if (k >= in.size()) {
        diag_.error(t, "unterminated call of macro '" + t.text + "'");
        failed_ = true;
        return;
      }
      next = k + 1;
      // "F()" is collected as one empty argument. For a macro without parameters that must count
      // as none, while a macro with one parameter receives the empty argument.
      if (args.size() == 1 && args[0].empty() && m.params.empty()) args.clear();
      if (args.size() != m.params.size()) {
        diag_.error(t, "macro '" + t.text + "' takes " + std::to_string(m.params.size()) + " arguments");
        failed_ = true;
        return;
      }
    }
    // Substitute the parameters, then rescan with this macro disabled.
    std::vector<Token> body;
    for (std::size_t b = 0; b < m.body.size(); ++b) {
      const Token& bt = m.body[b];
      auto param = bt.kind == Token::Ident ? std::find(m.params.begin(), m.params.end(), bt.text) : m.params.end();
      // Stringizing uses the argument as written, before expansion, with one space between tokens:
      // #x with the argument a+b gives "a + b".
      if (bt.text == "#" && b + 1 < m.body.size() && m.function) {
        auto p = std::find(m.params.begin(), m.params.end(), m.body[b + 1].text);
        if (p != m.params.end()) {
          Token s = bt;
          s.kind = Token::String;
          std::string text;
          for (const auto& a : args[static_cast<std::size_t>(p - m.params.begin())])
            text += (text.empty() ? "" : " ") + a.text;
          s.text = "\"" + text + "\"";
          body.push_back(s);
          ++b;
          continue;
        }
      }
      // The right operand is joined unexpanded onto the last token in body, so chains such as
      // a##b##c build up from the left. For tex##n with n given as 0, the result is tex0, marked
      // as an identifier so that the rescan can find a macro of that name.
      if (bt.text == "##" && !body.empty() && b + 1 < m.body.size()) {
        const Token& rhs = m.body[b + 1];
        auto p = std::find(m.params.begin(), m.params.end(), rhs.text);
        std::string right = rhs.text;
        if (p != m.params.end()) {
          right.clear();
          for (const auto& a : args[static_cast<std::size_t>(p - m.params.begin())]) right += a.text;
        }
        body.back().text += right;
        if (!body.back().text.empty() && identStart(body.back().text[0])) body.back().kind = Token::Ident;
        ++b;
        continue;
      }
      if (param != m.params.end()) {
        std::vector<Token> expanded;
        // Arguments are expanded before this macro is added to active, which is why a nested call
        // such as F(F(1)) expands the inner F as well.
        expand(args[static_cast<std::size_t>(param - m.params.begin())], expanded, active, depth + 1);
        body.insert(body.end(), expanded.begin(), expanded.end());
      } else {
        body.push_back(bt);
      }
    }
    // Tokens from a macro take the position of its call, so later messages point at the place of
    // use. Only the first one inherits bol, which keeps the line structure of the calling text.
    for (auto& bt : body) {
      bt.file = t.file;
      bt.line = t.line;
      bt.col = t.col;
      bt.bol = false;
    }
    if (!body.empty()) body[0].bol = t.bol;
    active.push_back(t.text);
    expand(body, out, active, depth + 1);
    active.pop_back();
    i = next;
  }
}

namespace {

// Evaluates an #if expression by recursive descent over tokens that are already macro-expanded. It
// keeps a reference to them, so the vector must outlive the parser. After an error the functions
// return dummy values, and ok_ decides whether the result counts.
class ExprParser {
 public:
  ExprParser(const std::vector<Token>& t, Diagnostics& diag) : t_(t), diag_(diag) {}
  bool parse(long long& v) {
    v = ternary();
    if (!ok_) return false;
    if (pos_ < t_.size()) return fail(t_[pos_], "unexpected '" + t_[pos_].text + "' in #if");
    return true;
  }

 private:
  // Only the first error is reported; the ones that follow from it while the recursion unwinds are
  // dropped.
  bool fail(const Token& at, const std::string& msg) {
    if (ok_) diag_.error(at, msg);
    ok_ = false;
    return false;
  }
  bool is(const char* s) { return pos_ < t_.size() && t_[pos_].text == s; }
  long long ternary() {
    long long c = binary(0);
    if (is("?")) {
      ++pos_;
      long long a = ternary();
      if (!is(":")) {
        fail(pos_ < t_.size() ? t_[pos_] : t_.back(), "':' expected in #if");
        return 0;
      }
      ++pos_;
      long long b = ternary();
      return c ? a : b;
    }
    return c;
  }
  // The row index is the binding strength, from 0 for || to 9 for * / %. Unused slots in a row are
  // null, hence the test of o, and the loop bound must match the number of rows. Other tokens give
  // -1, which ends the operand loop in binary().
  static int precedence(const std::string& op) {
    static const char* const levels[][4] = {
        {"||"},       {"&&"},     {"|"},          {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="},
        {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    for (int l = 0; l < 10; ++l)
      for (const char* o : levels[l])
        if (o && op == o) return l;
    return -1;
  }
  long long binary(int minLevel) {
    long long lhs = unary();
    while (ok_ && pos_ < t_.size()) {
      std::string op = t_[pos_].text;
      int level = precedence(op);
      if (level < 0 || level < minLevel) break;
      const Token& at = t_[pos_];
      ++pos_;
      // Asking for level + 1 makes operators of equal strength group to the left. In 10 - 4 - 3
      // the right side stops at the second '-', giving 6 and then 3. In 1 + 2 * 3 the stronger '*'
      // is taken into the right side, giving 7.
      long long rhs = binary(level + 1);
      if (!ok_) return 0;
      if ((op == "/" || op == "%") && rhs == 0) {
        fail(at, "division by zero in #if");
        return 0;
      }
      // Going through unsigned makes overflow wrap, where signed overflow would be undefined.
      // Shift counts are masked to 0..63, and >> fills with zeros, so -1 >> 1 is the largest
      // positive value. Division and remainder by -1 are handled apart because INT64_MIN / -1 does
      // not fit.
      auto u = [](long long x) { return static_cast<unsigned long long>(x); };
      if (op == "||") lhs = lhs || rhs;
      else if (op == "&&") lhs = lhs && rhs;
      else if (op == "|") lhs = lhs | rhs;
      else if (op == "^") lhs = lhs ^ rhs;
      else if (op == "&") lhs = lhs & rhs;
      else if (op == "==") lhs = lhs == rhs;
      else if (op == "!=") lhs = lhs != rhs;
      else if (op == "<") lhs = lhs < rhs;
      else if (op == ">") lhs = lhs > rhs;
      else if (op == "<=") lhs = lhs <= rhs;
      else if (op == ">=") lhs = lhs >= rhs;
      else if (op == "<<") lhs = static_cast<long long>(u(lhs) << (u(rhs) & 63));
      else if (op == ">>") lhs = static_cast<long long>(u(lhs) >> (u(rhs) & 63));
      else if (op == "+") lhs = static_cast<long long>(u(lhs) + u(rhs));
      else if (op == "-") lhs = static_cast<long long>(u(lhs) - u(rhs));
      else if (op == "*") lhs = static_cast<long long>(u(lhs) * u(rhs));
      else if (op == "/") lhs = (lhs == INT64_MIN && rhs == -1) ? lhs : lhs / rhs;
      else if (op == "%") lhs = (rhs == -1) ? 0 : lhs % rhs;
    }
    return lhs;
  }
  long long unary() {
    if (pos_ >= t_.size()) {
      fail(t_.empty() ? Token{} : t_.back(), "#if expression ends early");
      return 0;
    }
    const Token& t = t_[pos_];
    if (t.text == "!" || t.text == "-" || t.text == "+" || t.text == "~") {
      ++pos_;
      // Prefix operators and parentheses share this counter, so a long run of either cannot
      // exhaust the stack. It is not lowered on failure, since parsing is over by then.
      if (++nest_ > 200) {
        fail(t, "#if expression too deep");
        return 0;
      }
      long long v = unary();
      --nest_;
      if (t.text == "!") return !v;
      if (t.text == "-") return static_cast<long long>(0ull - static_cast<unsigned long long>(v));
      if (t.text == "~") return ~v;
      return v;
    }
    if (t.text == "(") {
      ++pos_;
      if (++nest_ > 200) {
        fail(t, "#if expression too deep");
        return 0;
      }
      long long v = ternary();
      --nest_;
      if (!is(")")) {
        fail(t, "')' expected in #if");
        return 0;
      }
      ++pos_;
      return v;
    }
    if (t.kind == Token::Number) {
      ++pos_;
      const std::string& s = t.text;
      // An 'e' marks an exponent only without an 'x': 1e5 is refused, while 0x1E is a valid
      // hexadecimal number.
      if (s.find('.') != std::string::npos ||
          (s.find_first_of("eE") != std::string::npos && s.find_first_of("xX") == std::string::npos)) {
        fail(t, "floating-point number in #if");
        return 0;
      }
      unsigned long long v = 0;
      std::size_t k = 0;
      int base = 10;
      if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        k = 2;
      } else if (s.size() > 1 && s[0] == '0') {
        base = 8;
        k = 1;
      }
      for (; k < s.size(); ++k) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
        // Stops at a suffix, so 10u gives 10. A leading zero selects octal: 010 goes through 1 and
        // then 1 * 8 + 0 = 8. Values too large for 64 bits wrap.
        if (d < 0 || d >= base) break;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      }
      return static_cast<long long>(v);
    }
    if (t.kind == Token::Ident) {  // an undefined name counts as 0
      ++pos_;
      return t.text == "true" ? 1 : 0;
    }
    fail(t, "unexpected '" + t.text + "' in #if");
    return 0;
  }
  const std::vector<Token>& t_;
  Diagnostics& diag_;
  std::size_t pos_ = 0;
  int nest_ = 0;
  bool ok_ = true;
};

}  // namespace

// Works on the tokens from index from on, after '#' and the directive name. The operand of
// 'defined' must be read before expansion: with #define A 0, expanding first would turn defined(A)
// into defined(0), whereas here it becomes 1.
bool Preprocessor::evaluate(const std::vector<Token>& line, std::size_t from, long long& result) {
  // 'defined X' and 'defined(X)' first, then macro expansion.
  std::vector<Token> pre;
  for (std::size_t k = from; k < line.size(); ++k) {
    if (line[k].text == "defined") {
      std::size_t n = k + 1;
      bool paren = n < line.size() && line[n].text == "(";
      if (paren) ++n;
      if (n >= line.size() || line[n].kind != Token::Ident) {
        diag_.error(line[k], "'defined' needs a macro name");
        return false;
      }
      Token v = line[n];
      v.kind = Token::Number;
      v.text = macros_.count(line[n].text) ? "1" : "0";
      pre.push_back(v);
      k = n;
      if (paren) {
        if (k + 1 >= line.size() || line[k + 1].text != ")") {
          diag_.error(line[k], "')' expected after defined(");
          return false;
        }
        ++k;
      }
      continue;
    }
    pre.push_back(line[k]);
  }
  std::vector<Token> expanded;
  std::vector<std::string> active;
  expand(pre, expanded, active, 0);
  if (failed_) return false;
  // Reached when nothing follows the directive name or when its macros expand to nothing, as with
  // #if A after an empty #define A.
  if (expanded.empty()) {
    diag_.error(line[1], "#" + line[1].text + " without an expression");
    return false;
  }
  ExprParser p(expanded, diag_);
  return p.parse(result);
}

}  // namespace d3dx9::fx
