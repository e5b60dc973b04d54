// The OpenGL 4.5 device: internal declarations shared by its files.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/core/device.h"

struct SDL_Window;

namespace d3d9::detail {

// How a Direct3D format lives in OpenGL. `convert` formats have no OpenGL
// twin: their texels are decoded on the processor and uploaded as RGBA.
struct GLFormat {
  GLenum internalFormat = 0;
  GLenum format = 0;
  GLenum type = 0;
  std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  bool compressed = false;
  bool convert = false;
  bool renderable = false;  // can be an FBO colour or depth attachment
  GLenum attachment = GL_COLOR_ATTACHMENT0;
  int depthBits = 0;
};

// Null for formats with no OpenGL form. `s3tc` tells whether compressed
// uploads are available.
const GLFormat* glFormat(D3DFORMAT format, bool s3tc);

class GLDevice;

struct GLImage final : BackendData {
  GLImage(GLDevice* device, GLuint texture, GLenum target, const GLFormat* format)
      : device(device), texture(texture), target(target), format(format) {}
  ~GLImage() override;
  // The texture with its storage: the storage is made when the texture is
  // first used, not when it is created. The driver clears new storage on the
  // processor, which for the screen-sized and shadow targets a renderer
  // makes (and often remakes when its settings change) costs more than
  // anything else while a level loads.
  GLuint storage();
  GLDevice* device;
  GLuint texture;
  GLenum target;
  const GLFormat* format;
  GLint baseLevel = 0;
  // A render target of one level of 8-bit blue, green, red (and alpha or an
  // unused byte) kept in that byte order, the order of the window's own
  // buffer: the driver presents the back buffer, and copies between such
  // targets, by copying the bytes instead of drawing them. The OpenGL
  // formats of that order have an alpha channel, so an
  // X8R8G8B8 surface stored so keeps whatever the draws write there
  // (unusedAlpha): what reads the surface sees 1 as before (sampling
  // through the format's swizzle, copies out of it, read-backs, blending
  // with the destination's alpha). Mesa's software rasterizer has a path of
  // its own for such a target without depth or stencil, which misreads
  // shader constants; the device keeps it off (keepConstantsExact).
  bool windowOrder = false;
  bool unusedAlpha = false;
  // The one value every stencil texel holds, while that is known (-1 once
  // a draw, copy or upload may have written other values).
  int uniformStencil = -1;
  // The value the stencil holds outside stencilDrawn (-1: not known), and
  // the bounds of the draws that may have written other values since it
  // held that value everywhere (empty: it still does).
  int stencilOutside = -1;
  RECT stencilDrawn{0, 0, 0, 0};
  // Forgets every stencil value (a copy or upload wrote the surface).
  void forgetStencil() {
    uniformStencil = stencilOutside = -1;
    stencilDrawn = RECT{0, 0, 0, 0};
  }
  // The stencil holds value everywhere.
  void stencilIs(int value) {
    uniformStencil = stencilOutside = value;
    stencilDrawn = RECT{0, 0, 0, 0};
  }
  // Values other than the one outside may now be within area.
  void stencilWritten(const RECT& area);
  // Level and face (level * faces + face) whose texels the card has not
  // been given yet: they read as zero, and are zeroed only when something
  // reads them or writes a part of them first.
  std::vector<bool> unwritten;
  UINT faces = 1;
  UINT unwrittenCount = 0;
  // The storage to make on first use (levels 0 once it is made).
  GLsizei pendingLevels = 0;
  GLsizei width = 0, height = 0, depth = 0;
  // What the storage takes, every level and face (the memory copies' sizes).
  size_t storageBytes = 0;
};

struct GLBuffer final : BackendData {
  GLBuffer(GLDevice* device, GLuint buffer, size_t bytes) : device(device), buffer(buffer), bytes(bytes) {}
  ~GLBuffer() override;
  GLDevice* device;
  GLuint buffer;
  size_t bytes;
};

// One variable of a shader's interface, from reflection.
struct GLVariable {
  std::string name;
  GLenum type = 0;
  GLint location = -1;
};

// A compiled, wrapped stage with its reflected interface and its identity
// for the programs it is linked into. The shaders of a device made from the
// same source and the same names (attributes, samplers, constants) share one:
// effects that carry the same code compile it once and link their programs
// once. The OpenGL shader and its programs go with the last of them.
//
// A pixel stage comes in two forms: `shader` without the alpha test, and the
// alpha-tested one, compiled from `alphaTestedSource` when a draw first uses
// it. A stage that may discard a pixel keeps most drivers from rejecting
// hidden pixels before they are shaded, so only draws with the alpha test on
// pay for it. Empty `alphaTestedSource`: the stage has no colour to test.
struct GLCompiledStage {
  GLCompiledStage(GLDevice* device, GLuint shader, unsigned id) : device(device), shader(shader), id(id) {}
  ~GLCompiledStage();
  GLCompiledStage(const GLCompiledStage&) = delete;
  GLCompiledStage& operator=(const GLCompiledStage&) = delete;
  GLDevice* device;
  GLuint shader;
  unsigned id;
  std::vector<GLVariable> inputs, outputs;
  std::string alphaTestedSource;
  mutable GLuint alphaTested = 0;        // compiled on first use
  mutable bool alphaTestFailed = false;  // its compilation failed (logged once)
};

struct GLShader final : BackendData {
  explicit GLShader(std::shared_ptr<const GLCompiledStage> stage)
      : stage(std::move(stage)),
        shader(this->stage->shader),
        id(this->stage->id),
        inputs(this->stage->inputs),
        outputs(this->stage->outputs) {}
  std::shared_ptr<const GLCompiledStage> stage;
  GLuint shader;  // the compiled, wrapped stage
  unsigned id;    // programs are linked per id
  std::vector<GLVariable> inputs, outputs;
};

// Where vertex data of a usage goes when the shader follows the convention.
int conventionalLocation(BYTE usage, BYTE usageIndex);

// Fixed-function shader generation.
struct FFVertexKey {
  bool rhw = false;
  bool hasDiffuse = false;
  bool hasSpecular = false;
  UINT texSets = 0;
  std::array<BYTE, 8> texSize{};  // components per texture coordinate set
  // The pixel stage's inputs (location, type) the vertex stage must feed.
  std::vector<std::pair<GLint, GLenum>> outputs;
  std::string key() const;
};

struct FFStage {
  DWORD colorOp, colorArg0, colorArg1, colorArg2;
  DWORD alphaOp, alphaArg0, alphaArg1, alphaArg2;
  DWORD resultArg;
  DWORD texCoordSet;
  GLenum samplerType;  // 0 without a texture
};

struct FFPixelKey {
  std::vector<FFStage> stages;
  bool specularAdd = false;
  bool alphaTest = false;  // discards what fails the device's alpha test
  // The vertex stage's outputs (location, type) the pixel stage may read.
  std::vector<std::pair<GLint, GLenum>> inputs;
  std::string key() const;
};

std::string generateFFVertexShader(const FFVertexKey& key);
std::string generateFFPixelShader(const FFPixelKey& key);
// Adds the layer's epilogue to an application shader (see d3d9ext.h):
// pixel-centre offset and clip planes for vertex shaders; for pixel shaders
// with `alphaTest`, the alpha test on `colorOutput` (none when it is empty).
// Empty on a source it cannot wrap.
std::string wrapVertexShader(const std::string& source, std::string* error);
std::string wrapPixelShader(const std::string& source, const std::string& colorOutput, bool alphaTest,
                            std::string* error);
// Ensures a "#version" line.
std::string withVersion(const std::string& source);
// Compiles one stage; 0 and the log on failure.
GLuint compileStage(GLenum stage, const std::string& source, std::string* log);
// Interface of a separable program made from one stage.
bool reflectStage(GLenum stage, const std::string& source, std::vector<GLVariable>* inputs,
                  std::vector<GLVariable>* outputs, std::string* log);
const char* glslTypeName(GLenum type);
UINT glslTypeComponents(GLenum type);

// A linked program and where its uniforms are.
struct GLProgram {
  GLuint program = 0;
  bool valid = false;
  bool ffVertex = false, ffPixel = false, rhw = false;
  GLint wvp = -1, world = -1, viewport = -1, posFixup = -1, clipPlanes = -1;
  GLint alphaFunc = -1, alphaRef = -1, tfactor = -1, stageConstants = -1;
  GLint vsF = -1, vsI = -1, vsB = -1, psF = -1, psI = -1, psB = -1;
  GLint vsFCount = 0, psFCount = 0;
  // Vertex inputs: (usage, usage index) -> attribute location.
  std::vector<std::pair<std::pair<BYTE, BYTE>, GLint>> attributes;
  unsigned vsId = 0, psId = 0;
  // What was last uploaded, to skip repeats.
  ULONGLONG transformGen = 0, vsConstGen = 0, psConstGen = 0, clipGen = 0;
  std::array<float, 4> lastFixup{};
  std::array<float, 4> lastViewport{};
  DWORD lastAlphaFunc = ~0u, lastAlphaRef = ~0u, lastTFactor = ~0u;
  DWORD lastClipMask = ~0u;  // the enabled user clip planes last uploaded
  bool stageConstantsSet = false;
  std::array<DWORD, 8> lastStageConstants{};
  GLint attributeFor(BYTE usage, BYTE index) const;
};

}  // namespace d3d9::detail
