// The effect in memory, as the front end builds it and the compiled form
// stores it: parameters (a tree with annotations and default values),
// techniques, passes with their state assignments, and the compiled shaders
// with the map from parameters to shader constants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9effect.h"

namespace d3dx9::fx {

struct StateAssign;

// A parameter, struct member or annotation. Values are kept as 32-bit words
// in the parameter's logical order (matrices row by row): float bits for
// floats, 0/1 for BOOL, integers for int. Objects (textures, samplers,
// shaders) have no words; strings keep their text.
struct Param {
  std::string name;
  std::string semantic;
  D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
  D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
  uint32_t rows = 1, columns = 1;
  uint32_t elements = 0;  // 0: not an array
  uint32_t flags = 0;
  std::vector<Param> members;              // struct members (one element's worth)
  std::vector<Param> annotations;          // on top-level parameters only
  std::vector<uint32_t> value;             // words of all elements
  std::string text;                        // strings
  std::vector<StateAssign> samplerStates;  // sampler_state block of a sampler
  int32_t shader = -1;                     // shader objects: index into Effect::shaders

  // Words of one element (0 for objects and strings).
  uint32_t elementWords() const;
  uint32_t totalWords() const { return elementWords() * (elements ? elements : 1); }
  // D3DX's Bytes: words * 4, or 4 per object/string element.
  uint32_t bytes() const;
};

enum class StateKind : uint32_t {
  Render,        // index: D3DRENDERSTATETYPE
  Sampler,       // stage, index: D3DSAMPLERSTATETYPE
  Texture,       // stage (pass) or -; param names a texture
  VertexShader,  // shader index or -1 (none)
  PixelShader,
  SamplerObject,  // in a pass: Sampler[stage] = <s>
};

struct StateAssign {
  StateKind kind = StateKind::Render;
  uint32_t stage = 0;
  uint32_t index = 0;
  uint32_t value = 0;  // constant value (DWORD, or float bits)
  std::string param;   // non-empty: the value comes from this parameter
  int32_t shader = -1;
};

struct Pass {
  std::string name;
  std::vector<Param> annotations;
  std::vector<StateAssign> states;
};

struct Technique {
  std::string name;
  std::vector<Param> annotations;
  std::vector<Pass> passes;
};

// One copy from a parameter's words into the shader's constant registers.
struct ConstantCopy {
  uint32_t param;  // top-level parameter index
  uint32_t srcWord;
  uint32_t dstWord;  // register * 4 + component
  uint32_t count;
  uint32_t convert = 0;  // 0: words as they are; 1: int to float; 2: BOOL to float
};

struct ShaderSampler {
  uint32_t param;  // top-level sampler parameter index
  uint32_t unit;   // 0..15 (pixel) or 0..3 (vertex texture samplers)
};

struct Shader {
  bool pixel = false;
  std::string entry;
  std::string target;  // "vs_2_0" ...
  std::string glsl;
  uint32_t registers = 0;  // vec4 registers the shader reads
  std::vector<ConstantCopy> copies;
  std::vector<uint32_t> argWords;  // constant words of uniform entry arguments
  std::vector<uint32_t> argDst;    // where each goes (register * 4 + component)
  std::vector<ShaderSampler> samplers;
  std::vector<uint32_t> usedParams;  // top-level parameters the shader reads
};

struct Effect {
  std::vector<Param> params;  // top-level, in declaration order
  std::vector<Technique> techniques;
  std::vector<Shader> shaders;
  uint64_t sourceHash = 0;  // preprocessed text and flags the form was made from
  uint32_t flags = 0;
};

// The preprocessed text's identity together with the flags.
uint64_t hashSource(const std::string& preprocessed, uint32_t flags);

// Our compiled form. serialize never fails; deserialize refuses damaged or
// foreign bytes (false, with the reason).
std::vector<uint8_t> serialize(const Effect& effect);
bool deserialize(const void* data, std::size_t size, Effect& out, std::string* why);
bool looksCompiled(const void* data, std::size_t size);

}  // namespace d3dx9::fx
