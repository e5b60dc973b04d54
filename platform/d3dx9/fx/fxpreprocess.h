// The effect preprocessor: tokens, macros (object- and function-like, from
// the source and from D3DXMACRO lists), conditionals and includes through
// ID3DXInclude. Its output is a token stream that remembers where every token
// came from, so errors point into the right file and line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9shader.h"

namespace d3dx9::fx {

struct Token {
  enum Kind : uint8_t { Ident, Number, String, Punct };
  Kind kind = Punct;
  bool bol = false;  // first token of its line (directives)
  uint32_t file = 0;
  uint32_t line = 0, col = 0;
  std::string text;  // strings keep their quotes
};

// Collects "file(line,col): error: message" lines.
class Diagnostics {
 public:
  std::vector<std::string> files{"memory"};
  std::string text;
  int errors = 0;
  void error(const Token& at, const std::string& message) { add(at.file, at.line, at.col, "error", message); }
  void warning(const Token& at, const std::string& message) { add(at.file, at.line, at.col, "warning", message); }
  void add(uint32_t file, uint32_t line, uint32_t col, const char* kind, const std::string& message);
};

class Preprocessor {
 public:
  Preprocessor(Diagnostics& diag, ID3DXInclude* include) : diag_(diag), include_(include) {}
  // Macros of a D3DXMACRO list (null allowed); later ones replace earlier.
  void define(const D3DXMACRO* defines);
  // False when an error was reported.
  bool run(const char* source, std::size_t size, std::vector<Token>& out);

 private:
  struct Macro {
    bool function = false;
    std::vector<std::string> params;
    std::vector<Token> body;
  };
  bool runFile(uint32_t file, const char* data, std::size_t size, const void* parentData, int depth,
               std::vector<Token>& out);
  bool directive(const std::vector<Token>& line, uint32_t file, const void* parentData, int depth,
                 std::vector<Token>& out);
  void expand(const std::vector<Token>& in, std::vector<Token>& out, std::vector<std::string>& active, int depth);
  bool evaluate(const std::vector<Token>& line, std::size_t from, long long& result);

  struct Cond {
    bool active;    // this branch's text is kept
    bool taken;     // some branch was taken
    bool parentOn;  // the enclosing region is active
    bool sawElse;
  };
  Diagnostics& diag_;
  ID3DXInclude* include_;
  std::map<std::string, Macro> macros_;
  std::vector<Cond> conds_;
  std::size_t budget_ = 1u << 20;  // tokens the expansion may produce
  bool failed_ = false;
};

// Splits text into tokens (comments removed, continuation lines joined).
void tokenize(const char* data, std::size_t size, uint32_t file, std::vector<Token>& out, Diagnostics& diag);

// The tokens as text (one blank between tokens, a line break where a line
// began), for hashing and for diagnostics.
std::string tokensToText(const std::vector<Token>& tokens);

}  // namespace d3dx9::fx
