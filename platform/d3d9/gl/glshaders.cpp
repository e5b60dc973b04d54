// GLSL for the fixed-function stages, and the layer's additions to the
// application's shaders.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/d3d9/core/log.h"
#include "platform/d3d9/gl/glcommon.h"

namespace d3d9::detail {

// Builds GLSL text for fixed-function drawing and adds the layer's own code to application
// shaders, then compiles or inspects the result. Vertex attributes follow one numbering, which the
// generated vertex shader repeats: position 0, colours 4 and 5, texture coordinates from 8, so
// TEXCOORD 3 is at 11, and -1 means no place. Fixed-function state arrives as a key whose string
// form tells one generated shader from another. Application source is split after its version
// line, has its main renamed, and gets a new main that calls it and then does the Direct3D work.
int conventionalLocation(BYTE usage, BYTE index) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
      return index == 0 ? 0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT:
      return index == 0 ? 1 : -1;
    case D3DDECLUSAGE_BLENDINDICES:
      return index == 0 ? 2 : -1;
    case D3DDECLUSAGE_NORMAL:
      return index == 0 ? 3 : -1;
    case D3DDECLUSAGE_COLOR:
      return index < 2 ? 4 + index : -1;
    case D3DDECLUSAGE_TANGENT:
      return index == 0 ? 6 : -1;
    case D3DDECLUSAGE_BINORMAL:
      return index == 0 ? 7 : -1;
    case D3DDECLUSAGE_TEXCOORD:
      return index < 8 ? 8 + index : -1;
    default:
      return -1;
  }
}

// Searches the program's own list of usage and index pairs; -1 means that the program has no
// attribute for the pair.
GLint GLProgram::attributeFor(BYTE usage, BYTE index) const {
  for (const auto& a : attributes)
    if (a.first.first == usage && a.first.second == index) return a.second;
  return -1;
}

// Null marks a type outside the float scalar and vectors; generateFFPixelShader relies on that to
// leave out inputs it cannot declare.
const char* glslTypeName(GLenum type) {
  switch (type) {
    case GL_FLOAT:
      return "float";
    case GL_FLOAT_VEC2:
      return "vec2";
    case GL_FLOAT_VEC3:
      return "vec3";
    case GL_FLOAT_VEC4:
      return "vec4";
    default:
      return nullptr;
  }
}

// Covers the same four types as glslTypeName, with 0 where that gives null.
UINT glslTypeComponents(GLenum type) {
  switch (type) {
    case GL_FLOAT:
      return 1;
    case GL_FLOAT_VEC2:
      return 2;
    case GL_FLOAT_VEC3:
      return 3;
    case GL_FLOAT_VEC4:
      return 4;
    default:
      return 0;
  }
}

namespace {

// Cuts a vec4 expression down to the width of `type`. A vec4 needs no suffix, so it falls to the
// default.
const char* swizzleFor(GLenum type) {
  switch (type) {
    case GL_FLOAT:
      return ".x";
    case GL_FLOAT_VEC2:
      return ".xy";
    case GL_FLOAT_VEC3:
      return ".xyz";
    default:
      return "";
  }
}

// A value of `type` widened to vec4 (missing components as Direct3D fills
// them: 0, 0, 1).
std::string widen(const std::string& expr, GLenum type) {
  switch (type) {
    case GL_FLOAT:
      return "vec4(" + expr + ", 0.0, 0.0, 1.0)";
    case GL_FLOAT_VEC2:
      return "vec4(" + expr + ", 0.0, 1.0)";
    case GL_FLOAT_VEC3:
      return "vec4(" + expr + ", 1.0)";
    default:
      return expr;
  }
}

// Alpha is rounded to a whole number from 0 to 255, so the reference must be on that scale and the
// equality tests are exact: alpha 0.5 gives floor(127.5 + 0.5) = 128. The case numbers are the
// D3DCMPFUNC values, with D3DCMP_ALWAYS falling to the default.
const char* kAlphaTest = R"(
uniform int d3d_AlphaFunc;
uniform float d3d_AlphaRef;
bool d3d_alphaPasses(float alpha) {
  float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
  switch (d3d_AlphaFunc) {
    case 1: return false;
    case 2: return a < d3d_AlphaRef;
    case 3: return a == d3d_AlphaRef;
    case 4: return a <= d3d_AlphaRef;
    case 5: return a > d3d_AlphaRef;
    case 6: return a != d3d_AlphaRef;
    case 7: return a >= d3d_AlphaRef;
    default: return true;
  }
}
)";

// The clip distances written with constant indices (the built-in array is
// sized by its use).
std::string clipDistances(const char* position) {
  // The position must be in the space of the planes: fixed-function code passes the world
  // position, wrapVertexShader passes gl_Position in clip space.
  std::string out;
  for (int i = 0; i < 6; ++i)
    out += "  gl_ClipDistance[" + std::to_string(i) + "] = dot(" + position + ", d3d_ClipPlanes[" + std::to_string(i) +
           "]);\n";
  return out;
}

}  // namespace

// Every field that shapes the generated text has to be in this string, or two different shaders
// would share a key. The count of texture sets comes before their sizes, so the reader knows where
// the sizes end. With only diffuse on, one set of size 2 and a vec2 output at location 0, the key
// is "01012;0:35664".
std::string FFVertexKey::key() const {
  std::ostringstream s;
  s << rhw << hasDiffuse << hasSpecular << texSets;
  for (UINT i = 0; i < texSets; ++i) s << int(texSize[i]);
  for (const auto& o : outputs) s << ';' << o.first << ':' << o.second;
  return s.str();
}

// The separators matter because the values vary in length: without them 1 then 12 would read the
// same as 11 then 2. The sampler type is included since it changes both the sampler declaration
// and the way a stage without a texture is written.
std::string FFPixelKey::key() const {
  std::ostringstream s;
  s << specularAdd << alphaTest;
  for (const FFStage& st : stages)
    s << '|' << st.colorOp << ',' << st.colorArg0 << ',' << st.colorArg1 << ',' << st.colorArg2 << ',' << st.alphaOp
      << ',' << st.alphaArg0 << ',' << st.alphaArg1 << ',' << st.alphaArg2 << ',' << st.resultArg << ','
      << st.texCoordSet << ',' << st.samplerType;
  for (const auto& i : inputs) s << ';' << i.first << ':' << i.second;
  return s.str();
}

// The outputs come from the key by location and type, so they can be made to fit the inputs of the
// pixel shader they feed. Each type must be one that glslTypeName knows. Texture coordinates and
// colours are passed straight through, with no lighting and no texture transform.
std::string generateFFVertexShader(const FFVertexKey& k) {
  std::ostringstream s;
  s << "#version 450 core\n";
  s << "layout(location = 0) in vec4 d3d_Position;\n";
  if (k.hasDiffuse) s << "layout(location = 4) in vec4 d3d_Color0;\n";
  if (k.hasSpecular) s << "layout(location = 5) in vec4 d3d_Color1;\n";
  for (UINT i = 0; i < k.texSets; ++i) s << "layout(location = " << 8 + i << ") in vec4 d3d_TexCoord" << i << ";\n";
  s << "uniform mat4 d3d_WorldViewProj;\nuniform mat4 d3d_World;\nuniform vec4 d3d_Viewport;\n"
       "uniform vec4 d3d_PosFixup;\nuniform vec4 d3d_ClipPlanes[6];\n";
  for (const auto& o : k.outputs)
    s << "layout(location = " << o.first << ") out " << glslTypeName(o.second) << " d3d_Out" << o.first << ";\n";
  s << "void main() {\n";
  // Missing colours get neutral values: white leaves a modulate unchanged and zero adds nothing as
  // specular.
  s << "  vec4 color0 = " << (k.hasDiffuse ? "d3d_Color0" : "vec4(1.0)") << ";\n";
  s << "  vec4 color1 = " << (k.hasSpecular ? "d3d_Color1" : "vec4(0.0)") << ";\n";
  // The position's w holds 1/w, so it is inverted and multiplied back in; the hardware divide then
  // cancels it while interpolation stays perspective correct. The scale needs d3d_Viewport.zw to
  // be 2/width and 2/height: at width 640 and origin 0, x = 320 gives 320.49609375 * 2 / 640 - 1,
  // about 0.0016. Clip distances are set to 1.0 so that the user planes cut nothing from vertices
  // already in screen space.
  if (k.rhw) {
    // Screen positions: Direct3D's pixel centres are at whole numbers, half
    // a pixel before OpenGL's; 1/256 less than that makes an edge through a
    // pixel centre keep the pixel on the top and left edges only, as
    // Direct3D's rule does.
    s << "  vec4 p = d3d_Position;\n"
         "  float w = p.w > 0.0 ? 1.0 / p.w : 1.0;\n"
         "  vec2 ndc = vec2((p.x + 0.49609375 - d3d_Viewport.x) * d3d_Viewport.z - 1.0,\n"
         "                  1.0 - (p.y + 0.49609375 - d3d_Viewport.y) * d3d_Viewport.w);\n"
         "  gl_Position = vec4(ndc * w, p.z * w, w);\n"
         "  gl_ClipDistance[0] = gl_ClipDistance[1] = gl_ClipDistance[2] = 1.0;\n"
         "  gl_ClipDistance[3] = gl_ClipDistance[4] = gl_ClipDistance[5] = 1.0;\n";
  } else {
    // The world position serves only the clip planes. The position shift is multiplied by w so
    // that it is still the same distance on screen after the divide by w.
    s << "  vec4 p = d3d_Position;\n"
         "  gl_Position = d3d_WorldViewProj * p;\n"
         "  vec4 worldPos = d3d_World * p;\n"
      << clipDistances("worldPos") << "  gl_Position.xy += d3d_PosFixup.xy * gl_Position.w;\n";
  }
  // Every declared output is written, whatever the key asks for. Locations 0 to 7 are texture
  // coordinates, 8 and 9 the two colours; with two texture sets, location 3 gets (0, 0, 0, 1) and
  // location 12 gets zeros. The swizzle then trims the vec4 to the declared type.
  for (const auto& o : k.outputs) {
    std::string value;
    if (o.first >= 0 && o.first < 8) {
      value = static_cast<UINT>(o.first) < k.texSets ? "d3d_TexCoord" + std::to_string(o.first)
                                                     : std::string("vec4(0.0, 0.0, 0.0, 1.0)");
    } else if (o.first == 8) {
      value = "color0";
    } else if (o.first == 9) {
      value = "color1";
    } else {
      value = "vec4(0.0)";
    }
    s << "  d3d_Out" << o.first << " = (" << value << ")" << swizzleFor(o.second) << ";\n";
  }
  s << "}\n";
  return s.str();
}

namespace {

// Returns a vec4 expression that needs no further brackets, so operation can put ".a" or ".rgb"
// straight after it.
std::string argument(DWORD sel, UINT stage) {
  std::string base;
  switch (sel & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      base = "diffuse";
      break;
    case D3DTA_CURRENT:
      base = "current";
      break;
    case D3DTA_TEXTURE:
      base = "tex";
      break;
    case D3DTA_TFACTOR:
      base = "d3d_TFactor";
      break;
    case D3DTA_SPECULAR:
      base = "specular";
      break;
    case D3DTA_TEMP:
      base = "temp";
      break;
    case D3DTA_CONSTANT:
      base = "d3d_StageConstant[" + std::to_string(stage) + "]";
      break;
    default:
      base = "current";
      break;
  }
  // Alpha is replicated before the complement is taken. A texture argument with both flags becomes
  // (vec4(1.0) - vec4(tex.a)).
  if (sel & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
  if (sel & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
  return base;
}

// The mask drops the modifier flags, so a complemented or alpha-replicated texture still counts.
bool usesTexture(DWORD sel) { return (sel & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

// Yields a vec4 expression without outer brackets or clamping: the caller must bracket it before
// taking a component, and clamps when it stores the result. Both colour and alpha stages use it,
// the alpha stage keeping only ".a".
std::string operation(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2) {
  switch (op) {
    case D3DTOP_SELECTARG1:
      return a1;
    case D3DTOP_SELECTARG2:
      return a2;
    case D3DTOP_MODULATE:
      return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
      return "(" + a1 + " * " + a2 + ") * 2.0";
    case D3DTOP_MODULATE4X:
      return "(" + a1 + " * " + a2 + ") * 4.0";
    case D3DTOP_ADD:
      return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED:
      return a1 + " + " + a2 + " - vec4(0.5)";
    case D3DTOP_ADDSIGNED2X:
      return "(" + a1 + " + " + a2 + " - vec4(0.5)) * 2.0";
    case D3DTOP_SUBTRACT:
      return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH:
      return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA:
      // In mix the last argument is the weight of the second, so Arg2 goes first: a diffuse alpha
      // of 0.25 gives a quarter of Arg1 and three quarters of Arg2.
      return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
      return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA:
      return "mix(" + a2 + ", " + a1 + ", d3d_TFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM:
      return a1 + " + " + a2 + " * (1.0 - tex.a)";
    case D3DTOP_BLENDCURRENTALPHA:
      return "mix(" + a2 + ", " + a1 + ", current.a)";
    case D3DTOP_PREMODULATE:
      return a1 + " * " + a2;
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
      return a1 + " + " + a1 + ".a * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
      return a1 + " * " + a2 + " + vec4(" + a1 + ".a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
      return "(1.0 - " + a1 + ".a) * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
      return "(vec4(1.0) - " + a1 + ") * " + a2 + " + vec4(" + a1 + ".a)";
    case D3DTOP_DOTPRODUCT3:
      // Each colour holds a signed vector with 0.5 as zero. Taking 0.5 off both sides halves each
      // vector's range, and the factor 4 restores it: two colours of (1.0, 0.5, 0.5) give 4 * 0.25
      // = 1. The result fills all four channels, which the pixel shader generator uses for alpha.
      return "vec4(clamp(4.0 * dot(" + a1 + ".rgb - vec3(0.5), " + a2 + ".rgb - vec3(0.5)), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD:
      return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP:
      return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default:
      return a1;  // bump mapping is not offered (ValidateDevice says so)
  }
}

}  // namespace

// Writes the stages in order as arithmetic on two registers, `current` and `temp`, then adds
// specular, tests alpha and outputs `current`. The constant array allows for eight stages. A
// colour operation of D3DTOP_DISABLE does not end the sequence here, so the key should list only
// stages that are in use.
std::string generateFFPixelShader(const FFPixelKey& k) {
  std::ostringstream s;
  s << "#version 450 core\n";
  // Zero means that no such input was declared. The range test below keeps locations within these
  // ten entries.
  GLenum inType[10] = {};
  for (const auto& in : k.inputs) {
    if (in.first < 0 || in.first > 9 || !glslTypeName(in.second)) continue;
    inType[in.first] = in.second;
    s << "layout(location = " << in.first << ") in " << glslTypeName(in.second) << " d3d_In" << in.first << ";\n";
  }
  for (size_t i = 0; i < k.stages.size(); ++i) {
    // A stage with no sampler type declares no sampler, and the sampling code below must not name
    // one for it.
    const GLenum t = k.stages[i].samplerType;
    if (t == GL_SAMPLER_2D) s << "uniform sampler2D d3d_Sampler" << i << ";\n";
    if (t == GL_SAMPLER_CUBE) s << "uniform samplerCube d3d_Sampler" << i << ";\n";
    if (t == GL_SAMPLER_3D) s << "uniform sampler3D d3d_Sampler" << i << ";\n";
  }
  s << "uniform vec4 d3d_TFactor;\nuniform vec4 d3d_StageConstant[8];\n";
  if (k.alphaTest) s << kAlphaTest;
  s << "layout(location = 0) out vec4 d3d_FragColor;\n";
  // Lets the stage code treat each input as a vec4, whether it was declared narrower or not at
  // all.
  auto input = [&](int loc, const char* fallback) -> std::string {
    if (!inType[loc]) return fallback;
    return widen("d3d_In" + std::to_string(loc), inType[loc]);
  };
  s << "void main() {\n";
  s << "  vec4 diffuse = " << input(8, "vec4(1.0)") << ";\n";
  s << "  vec4 specular = " << input(9, "vec4(0.0)") << ";\n";
  // `current` starts as the diffuse colour, which is what the first stage reads for D3DTA_CURRENT.
  // `tex` has no starting value, so needTex must cover each argument and operation that names it.
  s << "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n  vec4 tex;\n";
  for (size_t i = 0; i < k.stages.size(); ++i) {
    const FFStage& st = k.stages[i];
    const UINT stage = static_cast<UINT>(i);
    const bool needTex = usesTexture(st.colorArg0) || usesTexture(st.colorArg1) || usesTexture(st.colorArg2) ||
                         usesTexture(st.alphaArg0) || usesTexture(st.alphaArg1) || usesTexture(st.alphaArg2) ||
                         st.colorOp == D3DTOP_BLENDTEXTUREALPHA || st.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
                         st.alphaOp == D3DTOP_BLENDTEXTUREALPHA || st.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
    if (needTex) {
      if (st.samplerType) {
        // The mask keeps the set within the eight coordinate inputs: 10 & 7 is 2. A set that the
        // vertex stage does not supply reads as (0, 0, 0, 1).
        const std::string coord = input(static_cast<int>(st.texCoordSet & 7), "vec4(0.0, 0.0, 0.0, 1.0)");
        const char* swz = st.samplerType == GL_SAMPLER_2D ? ".xy" : ".xyz";
        s << "  tex = texture(d3d_Sampler" << i << ", (" << coord << ")" << swz << ");\n";
      } else {
        s << "  tex = vec4(1.0);\n";
      }
    }
    // A stage without a texture leaves the colour or alpha that would read
    // it as it was: untextured geometry shows its vertex colour and alpha
    // under the default stage settings.
    const bool colorReadsTexture = usesTexture(st.colorArg0) || usesTexture(st.colorArg1) ||
                                   usesTexture(st.colorArg2) || st.colorOp == D3DTOP_BLENDTEXTUREALPHA ||
                                   st.colorOp == D3DTOP_BLENDTEXTUREALPHAPM;
    // Colour and alpha are decided apart: without a texture, a stage may keep its old alpha and
    // still combine colours that do not need the texture.
    const bool alphaReadsTexture = usesTexture(st.alphaArg0) || usesTexture(st.alphaArg1) ||
                                   usesTexture(st.alphaArg2) || st.alphaOp == D3DTOP_BLENDTEXTUREALPHA ||
                                   st.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
    const bool noTexture = st.samplerType == 0;
    const std::string c = noTexture && colorReadsTexture
                              ? std::string("current")
                              : operation(st.colorOp, argument(st.colorArg0, stage), argument(st.colorArg1, stage),
                                          argument(st.colorArg2, stage));
    // The order of these cases matters. A missing texture keeps the old alpha first of all. The
    // dot product then supplies alpha itself, even when the alpha operation is disabled, but only
    // if the colour was really computed and not replaced by `current`.
    std::string a;
    if (noTexture && alphaReadsTexture) {
      a = "current.a";
    } else if (st.colorOp == D3DTOP_DOTPRODUCT3 && !(noTexture && colorReadsTexture)) {
      a = "(" + c + ").a";
    } else if (st.alphaOp == D3DTOP_DISABLE) {
      a = "current.a";
    } else {
      a = "(" +
          operation(st.alphaOp, argument(st.alphaArg0, stage), argument(st.alphaArg1, stage),
                    argument(st.alphaArg2, stage)) +
          ").a";
    }
    // Later stages see a `temp` result only if they select D3DTA_TEMP; `current` keeps its value
    // meanwhile.
    const char* target = (st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? "temp" : "current";
    // Colour and alpha are written in one assignment so that both read the registers as they were
    // before the stage. Clamping at each stage changes what follows: 0.5 * 0.8 under MODULATE4X is
    // 1.6 and goes on as 1.0.
    s << "  " << target << " = clamp(vec4((" << c << ").rgb, " << a << "), 0.0, 1.0);\n";
  }
  // Specular is added after the last stage and leaves alpha alone, so it has no effect on the
  // alpha test.
  if (k.specularAdd) s << "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  if (k.alphaTest) s << "  if (!d3d_alphaPasses(current.a)) discard;\n";
  s << "  d3d_FragColor = current;\n}\n";
  return s.str();
}

// Guarantees a "#version" line for splitAfterVersion, which searches for one without checking that
// it is there.
std::string withVersion(const std::string& source) {
  const size_t v = source.find("#version");
  if (v != std::string::npos) return source;
  return "#version 450 core\n" + source;
}

namespace {

// Splits after the "#version" line; returns the line number that follows it.
int splitAfterVersion(const std::string& source, std::string* head, std::string* rest) {
  const size_t v = source.find("#version");
  const size_t eol = source.find('\n', v);
  *head = source.substr(0, eol == std::string::npos ? source.size() : eol + 1);
  *rest = eol == std::string::npos ? std::string() : source.substr(eol + 1);
  // Counts the newlines in the head, so a source that opens with its version line gives 2. The
  // count is taken before a missing final newline is added below; that newline lets the next
  // directive start on its own line.
  int line = 1;
  for (char c : *head)
    if (c == '\n') ++line;
  if (!head->empty() && head->back() != '\n') *head += '\n';
  return line;
}

}  // namespace

// The application's main becomes an ordinary function through a macro, so even an early return in
// it comes back to the added code. On failure the result is empty and *error, if given, says why.
std::string wrapVertexShader(const std::string& original, std::string* error) {
  if (original.find("d3d9_user_main") != std::string::npos) {
    if (error) *error = "the name d3d9_user_main is reserved";
    return {};
  }
  std::string head, rest;
  const int line = splitAfterVersion(withVersion(original), &head, &rest);
  // A shader that redeclares gl_PerVertex may use only the members it lists, and gl_ClipDistance
  // may not be among them, so no clip distances are added to it.
  const bool perVertex = original.find("gl_PerVertex") != std::string::npos;
  std::ostringstream s;
  // The #line directive keeps compile errors in the application's own line numbers. The newline
  // before #undef covers source that ends without one, and the macro must be gone before the real
  // main is written.
  s << head << "#define main d3d9_user_main\n#line " << line << "\n" << rest << "\n#undef main\n";
  s << "uniform vec4 d3d_PosFixup;\nuniform vec4 d3d_ClipPlanes[6];\n";
  s << "void main() {\n  d3d9_user_main();\n";
  // Clip distances are taken before the position shift, so the planes see the position as the
  // application computed it.
  if (!perVertex) s << clipDistances("gl_Position");
  s << "  gl_Position.xy += d3d_PosFixup.xy * gl_Position.w;\n}\n";
  return s.str();
}

// Renames main in the same way as wrapVertexShader and has the same failure result. colorOutput
// names the shader variable whose alpha is tested, so it must have an ".a" component.
std::string wrapPixelShader(const std::string& original, const std::string& colorOutput, bool alphaTest,
                            std::string* error) {
  if (original.find("d3d9_user_main") != std::string::npos) {
    if (error) *error = "the name d3d9_user_main is reserved";
    return {};
  }
  std::string head, rest;
  const int line = splitAfterVersion(withVersion(original), &head, &rest);
  std::ostringstream s;
  s << head << "#define main d3d9_user_main\n#line " << line << "\n" << rest << "\n#undef main\n";
  // Without a named colour output there is nothing to test, so the test is left out even when
  // asked for.
  const bool test = alphaTest && !colorOutput.empty();
  if (test) s << kAlphaTest;
  s << "void main() {\n  d3d9_user_main();\n";
  // The test has to follow the application's main, since the output has no value before it.
  if (test) s << "  if (!d3d_alphaPasses((" << colorOutput << ").a)) discard;\n";
  s << "}\n";
  return s.str();
}

// Returns a shader object that the caller must delete, or 0 with the message in *log. On success
// *log is not touched.
GLuint compileStage(GLenum stage, const std::string& source, std::string* log) {
  const GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one character is reserved, so an empty log still gives a valid string. GL's length
    // counts the terminating null, and copying through c_str() drops it.
    std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text.data());
    if (log) *log = text.c_str();
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

namespace {
// Appends to the list without clearing it; a null list skips the query.
void listInterface(GLuint program, GLenum iface, std::vector<GLVariable>* out) {
  if (!out) return;
  GLint count = 0;
  glGetProgramInterfaceiv(program, iface, GL_ACTIVE_RESOURCES, &count);
  for (GLint i = 0; i < count; ++i) {
    // The values come back in the order of these properties: type, location, name length.
    const GLenum props[] = {GL_TYPE, GL_LOCATION, GL_NAME_LENGTH};
    GLint values[3] = {};
    glGetProgramResourceiv(program, iface, static_cast<GLuint>(i), 3, props, 3, nullptr, values);
    std::string name(static_cast<size_t>(std::max(values[2], 1)), '\0');
    glGetProgramResourceName(program, iface, static_cast<GLuint>(i), values[2], nullptr, name.data());
    // The reported length includes the terminating null, so "d3d_In0" comes back as 8 characters
    // and is cut to 7.
    name.resize(std::strlen(name.c_str()));
    // Built-in variables such as gl_Position are not part of the interface that the caller has to
    // match.
    if (name.rfind("gl_", 0) == 0) continue;
    out->push_back(GLVariable{name, static_cast<GLenum>(values[0]), values[1]});
  }
}
}  // namespace

// Links the one stage as a program of its own, so that its inputs and outputs can be listed
// without a partner stage. The program is deleted on success and failure alike; only the lists or
// the message remain.
bool reflectStage(GLenum stage, const std::string& source, std::vector<GLVariable>* inputs,
                  std::vector<GLVariable>* outputs, std::string* log) {
  const char* text = source.c_str();
  const GLuint program = glCreateShaderProgramv(stage, 1, &text);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string message(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, message.data());
    if (log) *log = message.c_str();
    glDeleteProgram(program);
    return false;
  }
  listInterface(program, GL_PROGRAM_INPUT, inputs);
  listInterface(program, GL_PROGRAM_OUTPUT, outputs);
  glDeleteProgram(program);
  return true;
}

}  // namespace d3d9::detail
