// The effect structure reader: from the preprocessed tokens to parameters,
// techniques and passes, and the HLSL code that the shaders are compiled
// from (the effect's own syntax taken out).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/d3dx9/fx/fxdata.h"
#include "platform/d3dx9/fx/fxpreprocess.h"

namespace d3dx9::fx {

struct FuncParam {
  std::vector<Token> tokens;  // the whole declaration
  std::string name;
  std::string typeName;
  std::string semantic;
  bool uniform = false;
  bool out = false;
};

struct FuncSig {
  std::string returnType;
  std::string returnSemantic;
  std::vector<FuncParam> params;
  std::size_t codeBegin = 0, codeEnd = 0;  // the definition in ParsedEffect::code
};

// One `compile <target> <entry>(<args>)`.
struct ShaderRequest {
  bool pixel = false;
  std::string target;
  std::string entry;
  std::vector<std::vector<Token>> args;
  Token at;
};

struct ParsedEffect {
  Effect effect;
  std::vector<Token> code;                                                  // HLSL kept for the shaders
  std::vector<std::string> prelude;                                         // lines put before the code (#define)
  std::map<std::string, std::pair<std::size_t, std::size_t>> structRanges;  // [begin, end) in code
  std::map<std::string, FuncSig> functions;
  std::vector<ShaderRequest> requests;  // index = Effect::shaders index
};

// False when an error was reported.
// Compiles every requested shader (glslang, SPIRV-Cross) into the effect's
// shader list. False when an error was reported.
bool compileShaders(ParsedEffect& pe, DWORD flags, Diagnostics& diag);

bool parseEffect(const std::vector<Token>& tokens, DWORD flags, ParsedEffect& out, Diagnostics& diag);

// Render and sampler state tables (names compare without regard to case).
bool lookupRenderState(const std::string& name, uint32_t& state, bool& isFloat);
bool lookupSamplerState(const std::string& name, uint32_t& state, bool& isFloat);
// A named value of a state ("SRCALPHA", "CCW", "LINEAR"...).
bool lookupStateValue(bool sampler, uint32_t state, const std::string& name, uint32_t& value);

}  // namespace d3dx9::fx
