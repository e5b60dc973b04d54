// Shader compilation for effects: the HLSL of one pass shader goes through
// glslang's HLSL front end to SPIR-V, and SPIRV-Cross turns that into GLSL
// that follows the device's conventions (attribute and varying locations by
// semantic, the global parameters flattened into the constant registers,
// samplers named by unit).
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_glsl.hpp>

#include "platform/d3dx9/fx/fxparse.h"

namespace d3dx9::fx {

namespace {

// Turns each shader request of a parsed effect into GLSL plus the tables that say how to feed its
// constants and samplers. compileOne first rebuilds the effect's code through Emitter, rewritten
// for one entry, while Source remembers where each output line came from so that reportLog can
// point back to it. glslang makes SPIR-V from that text, and SPIRV-Cross assigns locations, names
// samplers and flattens the constant block. BlockMapper records which parameter words go to which
// constant words. Failures go to Diagnostics, and compileShaders carries on with the next request.
std::once_flag gInitOnce;
std::mutex gCompileMutex;

std::string upper(const std::string& s) {
  std::string u = s;
  // toupper is only defined for unsigned char values and EOF, so a negative char has to be cast
  // first.
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// "TEXCOORD3" -> ("TEXCOORD", 3)
void splitSemantic(const std::string& semantic, std::string& base, uint32_t& index) {
  std::string u = upper(semantic);
  std::size_t k = u.size();
  while (k > 0 && std::isdigit(static_cast<unsigned char>(u[k - 1]))) --k;
  base = u.substr(0, k);
  // A semantic without digits gets index 0, so "COLOR" and "COLOR0" end up at the same location.
  index = k < u.size() ? static_cast<uint32_t>(std::atoi(u.c_str() + k)) : 0;
}

// Maps a vertex attribute semantic to one of the locations 0 to 15: TEXCOORD3 gives 8 + 3 = 11.
// For anything else -1 makes compileOne report the semantic as unsupported.
int vertexInputLocation(const std::string& semantic) {
  std::string b;
  uint32_t i = 0;
  splitSemantic(semantic, b, i);
  if ((b == "POSITION" || b == "POSITIONT") && i == 0) return 0;
  if (b == "BLENDWEIGHT" && i == 0) return 1;
  if (b == "BLENDINDICES" && i == 0) return 2;
  if (b == "NORMAL" && i == 0) return 3;
  if (b == "COLOR" && i < 2) return 4 + static_cast<int>(i);
  if (b == "TANGENT" && i == 0) return 6;
  if (b == "BINORMAL" && i == 0) return 7;
  if (b == "TEXCOORD" && i < 8) return 8 + static_cast<int>(i);
  return -1;
}

// Serves both vertex outputs and pixel inputs, which is what makes the two stages meet at the same
// location: COLOR1 is 9 on either side. Position has no entry because compileOne has turned it
// into SV_Position by then.
int varyingLocation(const std::string& semantic) {
  std::string b;
  uint32_t i = 0;
  splitSemantic(semantic, b, i);
  if (b == "TEXCOORD" && i < 8) return static_cast<int>(i);
  if (b == "COLOR" && i < 2) return 8 + static_cast<int>(i);
  if (b == "FOG" && i == 0) return 10;
  return -1;
}

int pixelOutputLocation(const std::string& semantic) {
  std::string b;
  uint32_t i = 0;
  splitSemantic(semantic, b, i);
  if ((b == "COLOR" || b == "SV_TARGET") && i < 4) return static_cast<int>(i);
  return -1;
}

// Only index 0 counts; POSITION1 stays as written and later finds no varying location.
bool isPositionSemantic(const std::string& s) {
  std::string u = upper(s);
  return u == "POSITION" || u == "POSITION0";
}

// text and lines grow together, one entry per line of text. A line number n from glslang is
// therefore looked up as lines[n - 1].
struct Source {
  std::string text;
  std::vector<std::pair<uint32_t, uint32_t>> lines;  // output line (0-based) -> file, line
};

// Writes the line break before a new line rather than after the old one, so the text has no final
// newline until compileOne adds it. Text passed in must hold no newline itself, or the line table
// would fall out of step.
class Emitter {
 public:
  explicit Emitter(Source& s) : s_(s) {}
  // A line of its own (preprocessor lines), attributed to a source line.
  void line(uint32_t file, uint32_t srcLine, const std::string& text) {
    if (!s_.lines.empty()) s_.text += '\n';
    s_.lines.emplace_back(file, srcLine);
    s_.text += text;
    // Forces the next token onto a new line, since a preprocessor directive takes up everything to
    // the end of its line.
    lastFile_ = ~0u;
  }
  void token(const Token& t, const std::string& text) {
    // Tokens from the same source line stay together, separated by a space so that neighbours
    // cannot fuse into one word. A change of file or line starts a new output line with its own
    // origin.
    if (s_.lines.empty() || t.file != lastFile_ || t.line != lastLine_) {
      if (!s_.lines.empty()) s_.text += '\n';
      s_.lines.emplace_back(t.file, t.line);
      lastFile_ = t.file;
      lastLine_ = t.line;
    } else {
      s_.text += ' ';
    }
    s_.text += text;
  }

 private:
  Source& s_;
  uint32_t lastFile_ = ~0u, lastLine_ = ~0u;
};

// Maps glslang's "ERROR: 0:12: message" lines back into the effect's files.
void reportLog(const std::string& log, const Source& src, const Token& fallback, Diagnostics& diag, bool errorsOnly) {
  std::istringstream in(log);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    const char* kind = nullptr;
    std::size_t p = 0;
    if (line.rfind("ERROR: ", 0) == 0) {
      kind = "error";
      p = 7;
    } else if (line.rfind("WARNING: ", 0) == 0) {
      kind = "warning";
      p = 9;
    } else {
      continue;
    }
    if (errorsOnly && std::strcmp(kind, "warning") == 0) continue;
    // For "ERROR: 0:12: message" p is 7, the first colon is at 8 and the second at 11. The number
    // between them is 12, which selects lines[11].
    std::size_t colon = line.find(':', p);
    std::size_t colon2 = colon == std::string::npos ? colon : line.find(':', colon + 1);
    uint32_t file = fallback.file, srcLine = fallback.line;
    std::string message = line.substr(p);
    if (colon2 != std::string::npos) {
      int ln = std::atoi(line.c_str() + colon + 1);
      if (ln >= 1 && static_cast<std::size_t>(ln) <= src.lines.size()) {
        file = src.lines[static_cast<std::size_t>(ln - 1)].first;
        srcLine = src.lines[static_cast<std::size_t>(ln - 1)].second;
        message = line.substr(colon2 + 1);
        while (!message.empty() && message[0] == ' ') message.erase(0, 1);
      } else if (ln == 0) {
        message = line.substr(colon2 + 1);
      }
    }
    // glslang's closing summary, which only counts the errors already reported.
    if (message.find("compilation errors") != std::string::npos) continue;
    diag.add(file, srcLine, 1, kind, message);
    any = true;
  }
  // A failed compile must leave at least one error, so when no line of the log could be used, the
  // start of the raw log is reported.
  if (!any && errorsOnly) diag.error(fallback, "shader compile failed: " + log.substr(0, 400));
}

// The words of a compile argument (constant numbers and true/false).
bool argumentWords(const std::vector<Token>& arg, std::vector<double>& out) {
  bool negate = false;
  for (const auto& t : arg) {
    if (t.text == "(" || t.text == ")" || t.text == "{" || t.text == "}" || t.text == ",") continue;
    if (t.text == "-") {
      negate = !negate;
      continue;
    }
    if (t.text == "true" || t.text == "false") {
      out.push_back(t.text == "true" ? 1.0 : 0.0);
      continue;
    }
    if (t.kind == Token::Number) {
      double v = std::strtod(t.text.c_str(), nullptr);
      // Hexadecimal integers are parsed again as integers: 0x10 gives 16.
      if (t.text.size() > 1 && (t.text[1] == 'x' || t.text[1] == 'X'))
        v = static_cast<double>(std::strtoull(t.text.c_str(), nullptr, 16));
      out.push_back(negate ? -v : v);
      negate = false;
      continue;
    }
    if (t.kind == Token::Ident) continue;  // a constructor name
    return false;
  }
  return true;
}

// Gives the 32 bits to store for a value of the block member's type: 1.0 as a float is 0x3F800000,
// as a bool it is 1. For an unsigned member, negative values and those from 2^32 up become 0.
uint32_t wordOf(double v, spirv_cross::SPIRType::BaseType base) {
  using B = spirv_cross::SPIRType;
  if (base == B::Boolean) return v != 0.0 ? 1u : 0u;
  if (base == B::UInt) return v > 0.0 && v < 4294967296.0 ? static_cast<uint32_t>(v) : 0u;
  if (base == B::Int) return static_cast<uint32_t>(static_cast<int32_t>(v));
  float f = static_cast<float>(v);
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Walks a parameter and its place in the constant block side by side and appends the word copies
// between them. convert_ must be set before member() is called, because add() stamps it on each
// copy.
class BlockMapper {
 public:
  BlockMapper(spirv_cross::CompilerGLSL& c, std::vector<ConstantCopy>& copies) : c_(c), copies_(copies) {}

  // Copies of a parameter of the block (member `index` of struct type `parent`).
  void member(const spirv_cross::SPIRType& parent, uint32_t index, const Param& p, uint32_t paramIndex,
              uint32_t baseOffset, uint32_t srcBase) {
    const auto& t = c_.get_type(parent.member_types[index]);
    uint32_t offset = baseOffset + c_.type_struct_member_offset(parent, index);
    uint32_t elements = p.elements ? p.elements : 1;
    uint32_t arrayStride = t.array.empty() ? 0 : c_.type_struct_member_array_stride(parent, index);
    // A type with one column has no matrix stride to ask for, so it gets 16, the size of one
    // register.
    uint32_t matrixStride = t.columns > 1 ? c_.type_struct_member_matrix_stride(parent, index) : 16;
    // HLSL packing: a column-major matrix keeps one column per register, a
    // row-major one one row per register.
    bool rowMajor = p.cls == D3DXPC_MATRIX_ROWS;
    for (uint32_t e = 0; e < elements; ++e) {
      // Block offsets are in bytes, parameter offsets in words. A float array with a stride of 16
      // thus reads words 0, 1, 2 and writes constant words 0, 4, 8.
      uint32_t off = offset + e * arrayStride;
      uint32_t src = srcBase + e * p.elementWords();
      if (p.cls == D3DXPC_STRUCT) {
        uint32_t msrc = src;
        for (uint32_t m = 0; m < p.members.size() && m < t.member_types.size(); ++m) {
          member(t, m, p.members[m], paramIndex, off, msrc);
          msrc += p.members[m].totalWords();
        }
      } else if (p.cls == D3DXPC_MATRIX_ROWS || p.cls == D3DXPC_MATRIX_COLUMNS) {
        // The parameter's value holds a matrix row by row in either class, and only the
        // destination differs. In a 4x4 matrix with stride 16, row 0 column 1 is source word 1; it
        // goes to word 1 when row-major and to word 4 when column-major.
        for (uint32_t r = 0; r < p.rows; ++r)
          for (uint32_t col = 0; col < p.columns; ++col) {
            uint32_t dst = rowMajor ? off + r * matrixStride + col * 4 : off + col * matrixStride + r * 4;
            add(paramIndex, src + r * p.columns + col, dst / 4);
          }
      } else if (p.elements && (p.type == D3DXPT_INT || p.type == D3DXPT_BOOL) && arrayStride == 16) {
        for (uint32_t k = 0; k < p.rows * p.columns; ++k) add(paramIndex, src + k, off / 4 + k);
      } else {
        for (uint32_t k = 0; k < p.rows * p.columns; ++k) add(paramIndex, src + k, off / 4 + k);
      }
    }
  }

 private:
  void add(uint32_t param, uint32_t src, uint32_t dst) {
    if (!copies_.empty()) {
      auto& last = copies_.back();
      // Extends the last copy when both sides continue without a gap. A row-major 4x4 matrix
      // becomes one copy of 16 words, while a column-major one stays 16 copies of one word.
      if (last.param == param && last.srcWord + last.count == src && last.dstWord + last.count == dst &&
          last.convert == convert_) {
        ++last.count;
        return;
      }
    }
    copies_.push_back({param, src, dst, 1, convert_});
  }

 public:
  uint32_t convert_ = 0;

 private:
  spirv_cross::CompilerGLSL& c_;
  std::vector<ConstantCopy>& copies_;
};

// Fills the shader slot with the request's own index. The copy, sampler and argument lists are
// appended to, so the slot must start out empty, and after a failure it may be partly filled.
bool compileOne(ParsedEffect& pe, std::size_t index, DWORD flags, Diagnostics& diag) {
  const ShaderRequest& req = pe.requests[index];
  Shader& out = pe.effect.shaders[index];
  // The entry must be a known function: at() throws for a missing key, and the try block below
  // begins only later.
  const FuncSig& sig = pe.functions.at(req.entry);

  // Which struct definitions carry the position that must become SV_Position:
  // the vertex shader's outputs, the pixel shader's inputs.
  std::set<std::string> rewriteStructs;
  if (!req.pixel) rewriteStructs.insert(sig.returnType);
  // Picks out parameters for a vertex shader and in parameters for a pixel shader. A vertex
  // input's POSITION has to stay as it is, since it is mapped to attribute location 0.
  for (const auto& fp : sig.params)
    if (fp.out != req.pixel) rewriteStructs.insert(fp.typeName);

  Source src;
  Emitter em(src);
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const auto& name : rewriteStructs) {
    auto it = pe.structRanges.find(name);
    if (it != pe.structRanges.end()) ranges.push_back(it->second);
  }
  // The entry's header: out parameters (vertex) or in parameters (pixel).
  std::size_t headerEnd = sig.codeBegin;
  while (headerEnd < sig.codeEnd && pe.code[headerEnd].text != "{") ++headerEnd;
  int level = 0;
  bool paramOut = false;
  bool afterParams = false;
  for (const auto& l : pe.prelude) em.line(0, 1, l);
  // Uniform int and bool parameters of the entry become floats as well.
  std::vector<std::string> undefs;
  // Token indexes into pe.code. The parsed tokens stay unchanged because other requests compile
  // the same code with other entries.
  std::set<std::size_t> renamedType, renamedName;
  {
    int lv = 0;
    std::size_t paramStart = 0;
    // Splits the entry's parameter list at commas of bracket level 1. In each piece the last two
    // identifiers before ':' or '=' are the type and the name.
    for (std::size_t k = sig.codeBegin; k < headerEnd; ++k) {
      const std::string& s = pe.code[k].text;
      if (s == "(" && ++lv == 1) {
        paramStart = k + 1;
        continue;
      }
      if ((s == ")" && lv-- == 1) || (s == "," && lv == 1)) {
        bool uniform = false;
        std::size_t nameAt = 0, typeAt = 0;
        for (std::size_t j = paramStart; j < k; ++j) {
          if (pe.code[j].text == "uniform") uniform = true;
          if (pe.code[j].text == ":" || pe.code[j].text == "=") break;
          if (pe.code[j].kind == Token::Ident) {
            typeAt = nameAt;
            nameAt = j;
          }
        }
        if (uniform && typeAt) {
          const std::string& ty = pe.code[typeAt].text;
          for (const char* b : {"bool", "int", "uint", "dword"}) {
            if (ty.rfind(b, 0) != 0) continue;
            std::string rest = ty.substr(std::strlen(b));
            // Accepts bool, int3 or int4x4 but not a longer type name that merely starts with one
            // of these words.
            if (!rest.empty() && !std::isdigit(static_cast<unsigned char>(rest[0]))) continue;
            const std::string& name = pe.code[nameAt].text;
            std::string def =
                std::strcmp(b, "bool") == 0
                    ? "(__fx_" + name + " != 0)"
                    : "((" + std::string(std::strcmp(b, "bool") == 0 ? "bool" : "int") + rest + ")__fx_" + name + ")";
            // For "uniform int n" the parameter is declared as float __fx_n and the macro makes n
            // read as ((int)__fx_n), so the body needs no change. A bool reads as (__fx_n != 0).
            em.line(pe.code[sig.codeBegin].file, pe.code[sig.codeBegin].line, "#define " + name + " " + def);
            undefs.push_back("#undef " + name);
            renamedType.insert(typeAt);
            renamedName.insert(nameAt);
            break;
          }
        }
        paramStart = k + 1;
      }
    }
  }
  for (std::size_t k = 0; k < pe.code.size(); ++k) {
    const Token& t = pe.code[k];
    std::string text = t.text;
    if (t.kind == Token::String) {
      diag.error(t, "strings are not allowed in shader code");
      return false;
    }
    if (renamedType.count(k)) {
      std::size_t cut = 0;
      for (const char* b : {"bool", "int", "uint", "dword"})
        if (text.rfind(b, 0) == 0 && std::strlen(b) > cut) cut = std::strlen(b);
      text = "float" + text.substr(cut);
    }
    if (renamedName.count(k)) text = "__fx_" + text;
    // Ends the macros at the first token after the entry, so that later code using the same names
    // is not touched.
    if (k == sig.codeEnd && !undefs.empty())
      for (const auto& u : undefs) em.line(t.file, t.line, u);
    if (text == "sampler" || text == "Sampler") text = "sampler2D";
    bool rewrite = false;
    for (const auto& r : ranges)
      if (k >= r.first && k < r.second) rewrite = true;
    if (k >= sig.codeBegin && k < headerEnd) {
      if (t.text == "(") {
        if (++level == 1) paramOut = false;
      } else if (t.text == ")") {
        if (--level == 0) afterParams = true;
      } else if (t.text == "," && level == 1) {
        paramOut = false;
      } else if ((t.text == "out" || t.text == "inout") && level == 1) {
        paramOut = true;
      }
      // paramOut differs from req.pixel for an out parameter of a vertex shader and an in
      // parameter of a pixel shader, the two places where position passes between the stages. The
      // line after it covers a semantic on the vertex shader's return value.
      if (level == 1 && paramOut != req.pixel) rewrite = true;
      if (afterParams && !req.pixel) rewrite = true;
    }
    // Requires a ':' in front so that a variable named position is left alone.
    if (rewrite && k > 0 && pe.code[k - 1].text == ":" && isPositionSemantic(text)) text = "SV_Position";
    em.token(t, text);
  }
  if (sig.codeEnd >= pe.code.size())
    for (const auto& u : undefs) em.line(0, 1, u);
  src.text += '\n';

  // glslang needs its process-wide setup once before first use; call_once guarantees that even
  // when several threads compile their first shader together.
  std::call_once(gInitOnce, [] { glslang::InitializeProcess(); });
  // Held until compileOne returns, so parsing, linking and the SPIRV-Cross step run for one shader
  // at a time. Building the source text above needs no lock.
  std::lock_guard<std::mutex> lock(gCompileMutex);
  EShLanguage lang = req.pixel ? EShLangFragment : EShLangVertex;
  glslang::TShader shader(lang);
  const char* text = src.text.c_str();
  int length = static_cast<int>(src.text.size());
  shader.setStringsWithLengths(&text, &length, 1);
  shader.setEntryPoint(req.entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientOpenGL, 100);
  shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setHlslIoMapping(true);
  // Makes the SPIR-V carry each HLSL semantic as a decoration, which semanticOf reads below.
  // Without it the semantics would be empty and the inputs and outputs refused.
  shader.setEnvTargetHlslFunctionality1();
  shader.setAutoMapLocations(true);
  shader.setAutoMapBindings(true);
  auto messages =
      static_cast<EShMessages>(EShMsgSpvRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgHlslLegalization);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    reportLog(shader.getInfoLog(), src, req.at, diag, true);
    return false;
  }
  // Declared after shader so that it is destroyed first, as glslang requires of a linked program.
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    reportLog(program.getInfoLog(), src, req.at, diag, true);
    return false;
  }
  std::vector<uint32_t> spirv;
  glslang::SpvOptions options;
  options.disableOptimizer = (flags & D3DXSHADER_SKIPOPTIMIZATION) != 0;
  options.generateDebugInfo = (flags & D3DXSHADER_DEBUG) != 0;
  glslang::GlslangToSpv(*program.getIntermediate(lang), spirv, &options);

  // SPIRV-Cross reports problems by throwing; the catch below turns them into a diagnostic at the
  // compile statement.
  try {
    spirv_cross::CompilerGLSL c(std::move(spirv));
    spirv_cross::CompilerGLSL::Options go;
    go.version = 450;
    go.es = false;
    c.set_common_options(go);
    auto res = c.get_shader_resources();
    auto semanticOf = [&](spirv_cross::ID id) { return c.get_decoration_string(id, spv::DecorationUserSemantic); };
    // Replaces the locations glslang assigned by itself with the fixed ones. Position is a
    // built-in after the rewrite and so is not among these resources.
    for (const auto& r : res.stage_inputs) {
      std::string sem = semanticOf(r.id);
      int loc = req.pixel ? varyingLocation(sem) : vertexInputLocation(sem);
      if (loc < 0) {
        diag.error(req.at, "input semantic '" + sem + "' of '" + req.entry + "' is not supported");
        return false;
      }
      c.set_decoration(r.id, spv::DecorationLocation, static_cast<uint32_t>(loc));
    }
    for (const auto& r : res.stage_outputs) {
      std::string sem = semanticOf(r.id);
      int loc = req.pixel ? pixelOutputLocation(sem) : varyingLocation(sem);
      if (loc < 0) {
        diag.error(req.at, "output semantic '" + sem + "' of '" + req.entry + "' is not supported");
        return false;
      }
      c.set_decoration(r.id, spv::DecorationLocation, static_cast<uint32_t>(loc));
    }
    if (!res.separate_images.empty() || !res.separate_samplers.empty() || !res.storage_buffers.empty()) {
      diag.error(req.at, "'" + req.entry + "' uses separate textures and samplers; use sampler2D and tex2D");
      return false;
    }
    std::set<uint32_t> used;
    uint32_t unit = 0;
    for (const auto& r : res.sampled_images) {
      std::string name = c.get_name(r.id);
      uint32_t paramIndex = ~0u;
      for (uint32_t i = 0; i < pe.effect.params.size(); ++i)
        if (pe.effect.params[i].name == name) paramIndex = i;
      if (paramIndex == ~0u) {
        diag.error(req.at, "sampler '" + name + "' is no effect parameter");
        return false;
      }
      // Units are handed out in the order SPIRV-Cross lists the samplers, from 0, so a pixel
      // shader may use units 0 to 15 and a vertex shader 0 to 3.
      if (unit >= (req.pixel ? 16u : 4u)) {
        diag.error(req.at, "'" + req.entry + "' uses too many samplers");
        return false;
      }
      // Without a binding the GLSL carries no binding layout, and the sampler is found by its
      // name, such as d3d_Sampler0.
      c.unset_decoration(r.id, spv::DecorationBinding);
      c.set_name(r.id, (req.pixel ? "d3d_Sampler" : "d3d_VertexSampler") + std::to_string(unit));
      out.samplers.push_back({paramIndex, unit});
      used.insert(paramIndex);
      ++unit;
    }
    std::vector<const FuncParam*> uniformParams;
    for (const auto& fp : sig.params)
      if (fp.uniform) uniformParams.push_back(&fp);
    // Only too many arguments are caught here. A missing one is reported below, when the block
    // turns out to hold its parameter.
    if (req.args.size() > uniformParams.size()) {
      diag.error(req.at, "'" + req.entry + "' has fewer uniform parameters than the compile passes");
      return false;
    }
    out.registers = 0;
    for (const auto& r : res.uniform_buffers) {
      const auto& type = c.get_type(r.base_type_id);
      std::size_t size = c.get_declared_struct_size(type);
      // Rounds up to whole registers of 16 bytes: 20 bytes need (20 + 15) / 16 = 2.
      out.registers = static_cast<uint32_t>((size + 15) / 16);
      if (out.registers > (req.pixel ? 224u : 256u)) {
        diag.error(req.at, "'" + req.entry + "' needs more constant registers than the device has");
        return false;
      }
      auto active = c.get_active_buffer_ranges(r.id);
      std::set<uint32_t> activeMembers;
      for (const auto& a : active) activeMembers.insert(a.index);
      BlockMapper mapper(c, out.copies);
      for (uint32_t m = 0; m < type.member_types.size(); ++m) {
        std::string name = c.get_member_name(r.base_type_id, m);
        // Undoes the renaming of integer uniforms, so that the member is found under the name it
        // has in the entry's signature.
        if (name.rfind("__fx_", 0) == 0) name = name.substr(5);
        uint32_t paramIndex = ~0u;
        for (uint32_t i = 0; i < pe.effect.params.size(); ++i)
          if (pe.effect.params[i].name == name) paramIndex = i;
        if (paramIndex != ~0u) {
          // Effect parameters the shader never reads get no copies and do not enter usedParams.
          if (!activeMembers.count(m)) continue;
          const Param& prm = pe.effect.params[paramIndex];
          // Integer and bool values must be converted on the way into the float registers: 1 marks
          // a copy from int, 2 one from bool, 0 a plain copy.
          mapper.convert_ = prm.type == D3DXPT_INT ? 1u : prm.type == D3DXPT_BOOL ? 2u : 0u;
          mapper.member(type, m, pe.effect.params[paramIndex], paramIndex, 0, 0);
          used.insert(paramIndex);
          continue;
        }
        // a uniform parameter of the entry, set by the compile arguments
        std::size_t u = 0;
        while (u < uniformParams.size() && uniformParams[u]->name != name) ++u;
        if (u >= uniformParams.size()) {
          diag.error(req.at, "global '" + name + "' is no effect parameter");
          return false;
        }
        if (u >= req.args.size()) {
          diag.error(req.at, "no compile argument for uniform parameter '" + name + "' of '" + req.entry + "'");
          return false;
        }
        std::vector<double> values;
        if (!argumentWords(req.args[u], values)) {
          diag.error(req.at, "compile arguments must be constants");
          return false;
        }
        const auto& mt = c.get_type(type.member_types[m]);
        uint32_t offset = c.type_struct_member_offset(type, m);
        uint32_t count = mt.vecsize * mt.columns;
        // A single value fills all components: the argument 1 for a float4 becomes 1, 1, 1, 1. Any
        // other mismatch in count is an error, and so is an array.
        if (values.size() == 1) values.resize(count, values[0]);
        if (values.size() != count || !mt.array.empty()) {
          diag.error(req.at, "compile argument for '" + name + "' has the wrong size");
          return false;
        }
        for (uint32_t k = 0; k < count; ++k) {
          out.argWords.push_back(wordOf(values[k], mt.basetype));
          // Byte offset to word index: a member at offset 16 puts its third component (k = 2) into
          // word 4 + 2 = 6, which is in register 1.
          out.argDst.push_back(offset / 4 + k);
        }
      }
      // The flattened array takes the block type's name.
      c.set_name(r.id, req.pixel ? "d3d_PSConstantsBlock" : "d3d_VSConstantsBlock");
      c.set_name(r.base_type_id, req.pixel ? "d3d_PSConstants" : "d3d_VSConstants");
      // SPIRV-Cross can flatten a block only if its members share one basic type, which is why the
      // entry's integer uniforms were declared as floats above.
      c.flatten_buffer_block(r.id);
    }
    // The set leaves the indexes sorted and free of duplicates, even where a parameter is met more
    // than once.
    out.usedParams.assign(used.begin(), used.end());
    // Has to come last: the locations, names and flattening set above take effect only when the
    // GLSL is written.
    out.glsl = c.compile();
  } catch (const std::exception& e) {
    diag.error(req.at, std::string("shader translation failed: ") + e.what());
    return false;
  }
  return true;
}

}  // namespace

// Goes on after a failure so that one run reports the errors of all requests. effect.shaders must
// already hold a slot for each request.
bool compileShaders(ParsedEffect& pe, DWORD flags, Diagnostics& diag) {
  bool ok = true;
  for (std::size_t i = 0; i < pe.requests.size(); ++i)
    if (!compileOne(pe, i, flags, diag)) ok = false;
  return ok;
}

}  // namespace d3dx9::fx
