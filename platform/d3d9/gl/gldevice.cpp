// The OpenGL 4.5 device: Direct3D's pipeline on a core context through
// libepoxy, on the SDL window of the device (or a hidden one of its own).
//
// Conventions: the texels of every surface keep Direct3D's row order (row 0
// is the top), and glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) makes
// OpenGL's window space match Direct3D's, so viewports, scissor rectangles
// and copies use Direct3D's numbers unchanged. The back buffer is a texture
// like any render target; Present copies it to the window flipped.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/core/direct3d.h"
#include "platform/d3d9/core/log.h"
#include "platform/d3d9/core/perf.h"
#include "platform/d3d9/gl/glcommon.h"
#include "platform/win32/window.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace d3d9::detail {
namespace {

// The window layer knows the SDL window of each window handle.
WindowLookup gWindowLookup = &win32::getSDLWindow;
std::string gRenderer;
constexpr GLsizeiptr kRingSize = 4 * 1024 * 1024;
constexpr UINT kVertexSamplerUnit = 16;
// Storage let go beyond this (a screen's targets of a renderer, a level's
// textures) has the heap's free pages handed back (GLDevice::returnFreedMemory)
// at the Present kPresentsBeforeReturn Presents after the one that saw it.
constexpr size_t kReturnFreedMemoryAfter = 8u * 1024u * 1024u;
constexpr int kPresentsBeforeReturn = 2;

float asFloat(DWORD v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

void colorToFloats(D3DCOLOR c, float out[4]) {
  out[0] = ((c >> 16) & 255) / 255.0f;
  out[1] = ((c >> 8) & 255) / 255.0f;
  out[2] = (c & 255) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

GLenum glCompare(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER:
      return GL_NEVER;
    case D3DCMP_LESS:
      return GL_LESS;
    case D3DCMP_EQUAL:
      return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
      return GL_LEQUAL;
    case D3DCMP_GREATER:
      return GL_GREATER;
    case D3DCMP_NOTEQUAL:
      return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
      return GL_GEQUAL;
    default:
      return GL_ALWAYS;
  }
}

GLenum glStencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO:
      return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
      return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
      return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
      return GL_DECR;
    case D3DSTENCILOP_INVERT:
      return GL_INVERT;
    case D3DSTENCILOP_INCR:
      return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
      return GL_DECR_WRAP;
    default:
      return GL_KEEP;
  }
}

GLenum glBlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO:
      return GL_ZERO;
    case D3DBLEND_ONE:
      return GL_ONE;
    case D3DBLEND_SRCCOLOR:
      return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
      return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
      return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
      return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
      return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
      return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
      return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
      return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
      return GL_ONE;
  }
}

// Texels of 8-bit blue, green, red and an unused byte, read back as the
// surface's memory copy holds them: the unused byte 255, as a format
// without alpha reads.
void fillUnusedAlpha(BYTE* data, size_t bytes) {
  for (size_t i = 3; i < bytes; i += 4) data[i] = 0xFF;
}

// A blend factor of a target whose alpha is unused: its alpha counts as 1.
DWORD withOpaqueDestination(DWORD factor) {
  switch (factor) {
    case D3DBLEND_DESTALPHA:
      return D3DBLEND_ONE;
    case D3DBLEND_INVDESTALPHA:
    case D3DBLEND_SRCALPHASAT:
      return D3DBLEND_ZERO;
    default:
      return factor;
  }
}

void blendPair(DWORD src, DWORD dst, GLenum* s, GLenum* d) {
  if (src == D3DBLEND_BOTHSRCALPHA) {
    *s = GL_SRC_ALPHA;
    *d = GL_ONE_MINUS_SRC_ALPHA;
  } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
    *s = GL_ONE_MINUS_SRC_ALPHA;
    *d = GL_SRC_ALPHA;
  } else {
    *s = glBlendFactor(src);
    *d = glBlendFactor(dst);
  }
}

GLenum glBlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT:
      return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
      return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
      return GL_MIN;
    case D3DBLENDOP_MAX:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}

GLenum glPrimitive(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}

GLint glAddress(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR:
      return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
      return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
      return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
      return GL_MIRROR_CLAMP_TO_EDGE;
    default:
      return GL_REPEAT;
  }
}

struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
};

AttribFormat attribFormat(BYTE t) {
  switch (t) {
    case D3DDECLTYPE_FLOAT1:
      return {1, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT2:
      return {2, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT3:
      return {3, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT4:
      return {4, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_D3DCOLOR:
      return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_UBYTE4:
      return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case D3DDECLTYPE_SHORT2:
      return {2, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_SHORT4:
      return {4, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_UBYTE4N:
      return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_SHORT2N:
      return {2, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_SHORT4N:
      return {4, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT2N:
      return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT4N:
      return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_UDEC3:
      return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case D3DDECLTYPE_DEC3N:
      return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case D3DDECLTYPE_FLOAT16_2:
      return {2, GL_HALF_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT16_4:
      return {4, GL_HALF_FLOAT, GL_FALSE};
    default:
      return {4, GL_FLOAT, GL_FALSE};
  }
}

}  // namespace

// The keys of GLDevice's caches stand outside the anonymous namespace, as the
// class does (other files of the library know it).

// One framebuffer object per combination of attachments.
struct Attachment {
  GLuint texture = 0;
  GLint level = 0;
  GLint layer = -1;
  GLenum point = GL_COLOR_ATTACHMENT0;
  bool operator<(const Attachment& o) const {
    return std::tie(texture, level, layer, point) < std::tie(o.texture, o.level, o.layer, o.point);
  }
};
using FramebufferKey = std::array<Attachment, 5>;

// Sampler objects by their settings.
struct SamplerKey {
  std::array<DWORD, 10> v{};
  bool operator==(const SamplerKey& o) const { return v == o.v; }
};
struct SamplerKeyHash {
  size_t operator()(const SamplerKey& k) const {
    size_t h = 1469598103934665603ull;
    for (DWORD x : k.v) h = (h ^ x) * 1099511628211ull;
    return h;
  }
};

class GLDevice;
GLDevice* gPerfDevice = nullptr;

class GLDevice final : public DeviceBase {
 public:
  GLDevice(Direct3DImpl* d3d, const D3DDEVICE_CREATION_PARAMETERS& creation)
      : DeviceBase(d3d, Backend::OpenGL, creation) {}
  ~GLDevice() override;

  // Makes the device's context current; false when OpenGL can no longer be
  // used (SDL's video system was shut down): the caller then skips its
  // OpenGL work.
  bool ensureCurrent();
  SDL_GLContext context() const { return context_; }

  void forgetTexture(GLuint texture);
  void forgetBuffer(GLuint buffer);
  // A texture's storage or a buffer of that many bytes was let go.
  void storageReleased(size_t bytes) { releasedBytes_ += bytes; }
  // Textures whose storage is made (GLImage::storage).
  UINT storedTextures = 0;
  UINT texturesWithStorage() const override { return storedTextures; }
  void forgetShader(unsigned id);

  void initImage(Image& image) override;
  void initBuffer(BufferBase& buffer) override;
  void syncToCpu(SubResource& sub) override;
  void generateMips(Image& image) override;
  HRESULT compileShader(bool vertex, ShaderCode& code, std::unique_ptr<BackendData>& backend,
                        std::string* errors) override;

  // Performance groups (KHR_debug).
  int debugDepth = 0;

 protected:
  HRESULT backendReset(D3DPRESENT_PARAMETERS& pp) override;
  void clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT stretchRect(SurfaceImpl& src, const RECT& sr, SurfaceImpl& dst, const RECT& dr,
                      D3DTEXTUREFILTERTYPE filter) override;
  HRESULT colorFill(SurfaceImpl& surface, const RECT& rect, D3DCOLOR color) override;
  HRESULT readRenderTarget(SurfaceImpl& rt, SurfaceImpl& dst) override;
  HRESULT draw(const DrawCall& call) override;
  HRESULT present(const RECT* src, const RECT* dst) override;
  void applyCursor() override;
  // After a Present: returns the heap's free pages to the system once
  // storage of kReturnFreedMemoryAfter bytes or more was let go, two
  // Presents after the one that saw it.
  void returnFreedMemory();

 private:
  HRESULT createContext(D3DPRESENT_PARAMETERS& pp);
  static GLImage* gpu(Image& image) { return static_cast<GLImage*>(image.backend.get()); }
  void upload(Image& image);
  // Zeroes the level and face of a new image that nothing wrote yet before
  // something reads it or writes a part of it; forgets it when a write
  // covers it whole.
  void defineLevel(GLImage& g, UINT level, UINT face);
  void defineSub(SubResource& sub) {
    if (GLImage* g = gpu(*sub.image); g && g->unwrittenCount) defineLevel(*g, sub.level, sub.face);
  }
  void defineAll(Image& image, UINT fromLevel = 0, UINT toLevel = ~0u);
  static void writtenWhole(SubResource& sub);
  void uploadSub(Image& image, SubResource& sub);
  // Uploads what changed in memory and, when the sampling uses mip levels,
  // regenerates the automatic ones that are stale.
  void prepareSampled(Image& image, bool mips = true);
  void prepareBuffer(BufferBase& buffer);
  void markRendered(SurfaceImpl& surface);
  Attachment attachmentOf(SurfaceImpl& surface);
  GLuint framebuffer(const FramebufferKey& key);
  void reloadFromBinary(GLuint prog);
  GLuint surfaceFramebuffer(SurfaceImpl& surface);
  GLuint targetFramebuffer();
  bool canRenderTo(SurfaceImpl& surface);
  // Alpha 1 in the first colour buffer of fbo, within the scissor set.
  void fillAlphaOpaque(GLuint fbo);
  GLProgram* programFor(const DrawCall& call, bool rhw);
  GLProgram* buildProgram(const DrawCall& call, bool rhw, GLShader* gvs, GLShader* gps, VertexShaderImpl* vs,
                          PixelShaderImpl* ps, bool hasDiffuse, bool hasSpecular, UINT texSets, bool alphaTest);
  GLuint ffShader(GLenum stage, const std::string& key, const std::string& source);
  // The alpha-tested form of a pixel stage; 0 when it does not compile.
  GLuint alphaTestedStage(const GLCompiledStage& stage);
  GLuint sampler(const std::array<DWORD, kSamplerStates>& states, bool mipmapped);
  void applyRenderState(bool rhw);
  void applyTextures();
  bool isRenderTarget(const Image& image);
  void applyUniforms(GLProgram& p, bool rhw);
  void applyVertexInput(const DrawCall& call, GLProgram& p, GLuint upBuffer, GLintptr upOffset);
  // The pixels a draw may write: the viewport within the scissor, or less
  // for triangles of screen positions the caller holds.
  RECT drawnArea(const DrawCall& call, bool rhw) const;
  GLintptr ringWrite(GLuint* buffer, GLsizeiptr* size, GLintptr* cursor, const void* data, GLsizeiptr bytes);

  // Cached OpenGL state.
  void setCap(GLenum cap, bool on);
  void setScissor(bool on, const RECT* r);
  void bindDrawFramebuffer(GLuint fbo);
  void setColorMask(UINT index, DWORD mask);
  void setDepthMask(bool on);
  void setStencilWriteMask(GLuint mask);

  // The device window (the application's, while it exists) and a hidden
  // window of the device's own, which the context falls back to.
  HWND hwnd_ = nullptr;
  SDL_Window* appWindow_ = nullptr;
  SDL_Window* ownWindow_ = nullptr;
  SDL_Window* window_ = nullptr;  // where the context is current
  bool contextGone_ = false;
  bool videoInit_ = false;
  SDL_GLContext context_ = nullptr;
  bool s3tc_ = false;
  // The window's buffer has alpha (a compositor may show it).
  bool windowAlpha_ = false;
  // Whether the driver hands out program binaries (programs are reloaded
  // from theirs once linked; see reloadFromBinary).
  bool programBinaries_ = false;
  float maxAnisotropy_ = 1.0f;
  GLuint vao_ = 0;
  GLuint vertexRing_ = 0, indexRing_ = 0;
  GLsizeiptr vertexRingSize_ = kRingSize, indexRingSize_ = kRingSize;
  GLintptr vertexCursor_ = 0, indexCursor_ = 0;
  unsigned nextShaderId_ = 1;
  // The stages compiled so far, by stage, names and source (stageKey).
  std::unordered_map<std::string, std::weak_ptr<const GLCompiledStage>> compiledStages_;

  std::map<FramebufferKey, GLuint> framebuffers_;
  // Storage let go since the last Present that looked, and the Presents
  // still to come before the free pages go back (-1: none pending).
  size_t releasedBytes_ = 0;
  int presentsBeforeReturn_ = -1;
  std::unordered_map<SamplerKey, GLuint, SamplerKeyHash> samplers_;
  std::unordered_map<std::string, GLuint> ffShaders_;
  std::unordered_map<std::string, std::unique_ptr<GLProgram>> programs_;
  std::unordered_map<std::string, GLProgram*> programsBySignature_;  // null: the program does not link

  // State as OpenGL has it.
  std::map<GLenum, bool> caps_;
  GLuint drawFbo_ = ~0u;
  std::array<DWORD, kRenderTargets> colorMasks_{};
  bool colorMasksKnown_ = false;
  int depthMask_ = -1;
  GLuint stencilWriteMask_ = ~0u;
  bool stencilWriteMaskKnown_ = false;
  RECT scissor_{-1, -1, -1, -1};
  std::array<GLint, 4> viewport_{-1, -1, -1, -1};
  std::array<float, 2> depthRange_{-1.0f, -1.0f};
  GLuint program_ = ~0u;
  std::array<GLuint, 20> boundTextures_{};
  std::array<GLuint, 20> boundSamplers_{};
  const VertexDeclImpl* lastDecl_ = nullptr;
  const GLProgram* lastDeclProgram_ = nullptr;
  std::array<GLuint, 16> streamBuffers_{};
  std::array<GLintptr, 16> streamOffsets_{};
  std::array<GLsizei, 16> streamStrides_{};
  std::array<GLuint, 16> streamDivisors_{};
  GLuint elementBuffer_ = ~0u;
  std::array<DWORD, 64> rsCache_{};
  bool rsKnown_ = false;
  DWORD blendOpaqueTargets_ = 0;
};

// ---------------------------------------------------------------------------
// Backend data lifetimes

GLuint GLImage::storage() {
  if (pendingLevels == 0) return texture;
  if (target == GL_TEXTURE_3D) {
    glTextureStorage3D(texture, pendingLevels, format->internalFormat, width, height, depth);
  } else if (windowOrder) {
    // An unsized format with the bytes' order as the hint: the driver keeps
    // the texels in that order (a sized format takes the driver's own).
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glTextureParameteri(texture, GL_TEXTURE_MAX_LEVEL, 0);
  } else {
    glTextureStorage2D(texture, pendingLevels, format->internalFormat, width, height);
  }
  pendingLevels = 0;
  ++device->storedTextures;
  return texture;
}

GLImage::~GLImage() {
  if (pendingLevels == 0) {
    --device->storedTextures;
    device->storageReleased(storageBytes);
  }
  if (device->ensureCurrent()) {
    device->forgetTexture(texture);
    glDeleteTextures(1, &texture);
  }
}

GLBuffer::~GLBuffer() {
  device->storageReleased(bytes);
  if (device->ensureCurrent()) {
    device->forgetBuffer(buffer);
    glDeleteBuffers(1, &buffer);
  }
}

GLCompiledStage::~GLCompiledStage() {
  if (device->ensureCurrent()) {
    device->forgetShader(id);
    glDeleteShader(shader);
    if (alphaTested) glDeleteShader(alphaTested);
  }
}

void GLDevice::forgetTexture(GLuint texture) {
  for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
    bool uses = false;
    for (const Attachment& a : it->first) uses = uses || (a.texture == texture);
    if (uses) {
      if (drawFbo_ == it->second) drawFbo_ = ~0u;
      glDeleteFramebuffers(1, &it->second);
      it = framebuffers_.erase(it);
    } else {
      ++it;
    }
  }
  for (GLuint& t : boundTextures_)
    if (t == texture) t = 0;
}

void GLDevice::forgetBuffer(GLuint buffer) {
  for (UINT i = 0; i < 16; ++i)
    if (streamBuffers_[i] == buffer) streamBuffers_[i] = ~0u;
  if (elementBuffer_ == buffer) elementBuffer_ = ~0u;
}

void GLDevice::forgetShader(unsigned id) {
  programsBySignature_.clear();
  for (auto it = programs_.begin(); it != programs_.end();) {
    if (it->second->vsId == id || it->second->psId == id) {
      if (program_ == it->second->program) program_ = ~0u;
      if (lastDeclProgram_ == it->second.get()) lastDeclProgram_ = nullptr;
      glDeleteProgram(it->second->program);
      it = programs_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---------------------------------------------------------------------------
// Context

namespace {

// The benchmarks' event timing (setEventTiming).
struct EventTiming {
  int depth = 0;
  std::vector<std::string> open;
  std::map<std::string, double> seconds;
  std::chrono::steady_clock::time_point last{};
  bool started = false;
};
EventTiming gTiming;

// Waits for the driver and charges the time since the last point to the
// events open now.
void chargeEventTime() {
  glFinish();
  const auto now = std::chrono::steady_clock::now();
  if (gTiming.started) {
    std::string path;
    const std::size_t n = std::min(gTiming.open.size(), static_cast<std::size_t>(gTiming.depth));
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) path += '/';
      path += gTiming.open[i];
    }
    gTiming.seconds[path] += std::chrono::duration<double>(now - gTiming.last).count();
  }
  gTiming.last = now;
  gTiming.started = true;
}

void timeEventBegin(GLDevice* d, const char* name) {
  if (gTiming.depth <= 0 || !d || SDL_GL_GetCurrentContext() != d->context()) return;
  if (static_cast<int>(gTiming.open.size()) < gTiming.depth) chargeEventTime();
  gTiming.open.emplace_back(name);
}

void timeEventEnd(GLDevice* d) {
  if (gTiming.depth <= 0 || !d || SDL_GL_GetCurrentContext() != d->context() || gTiming.open.empty()) return;
  if (static_cast<int>(gTiming.open.size()) <= gTiming.depth) chargeEventTime();
  gTiming.open.pop_back();
}

void pushGroup(const char* name) {
  GLDevice* d = gPerfDevice;
  timeEventBegin(d, name);
  if (!d || SDL_GL_GetCurrentContext() != d->context() || d->debugDepth >= 48) return;
  glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, name);
  ++d->debugDepth;
}
void popGroup() {
  GLDevice* d = gPerfDevice;
  timeEventEnd(d);
  if (!d || SDL_GL_GetCurrentContext() != d->context() || d->debugDepth == 0) return;
  glPopDebugGroup();
  --d->debugDepth;
}
void marker(const char* name) {
  GLDevice* d = gPerfDevice;
  if (!d || SDL_GL_GetCurrentContext() != d->context()) return;
  glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0, GL_DEBUG_SEVERITY_NOTIFICATION, -1, name);
}
const PerfSink kPerfSink{pushGroup, popGroup, marker};

void setContextAttributes(bool robust) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, robust ? SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG : 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Under SDL's offscreen driver (tests, tools, benchmarks: small targets on
// Mesa's software rasterizer) the rasterizer runs on the calling thread: its
// worker threads cost more than they give on small targets, and on a busy
// machine waiting for them made frame times jump between runs. A value the
// environment already holds wins. Must run before SDL loads OpenGL.
void steadyOffscreenRendering() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && std::strcmp(driver, "offscreen") == 0) setenv("LP_NUM_THREADS", "0", 0);
}

// Mesa's software rasterizer draws into a target of 8-bit blue, green, red
// and alpha (or an unused byte) with no depth or stencil buffer attached,
// which the render targets in the window's byte order are, through a path
// of its own for simple pixel programs whose constants all lie within 0 to
// 1. That path (Mesa 22) reads a program's later constant registers as its
// first from the program's second draw on, and rounds the constants down
// to eight bits: an effect's colour times its scale drew black. The
// rasterizer is told to leave the path out, as every target drew before
// the byte order changed (draws with a depth buffer never take it), adding
// to the settings the environment holds. It reads them when the OpenGL
// library first opens a display, which the window layer does before the
// first window, so this runs when the program starts.
void keepConstantsExact() {
  constexpr const char* kNoLinearPath = "no_rast_linear";
  const char* held = std::getenv("LP_PERF");
  std::string perf = held ? held : "";
  if (perf.find(kNoLinearPath) != std::string::npos) return;
  if (!perf.empty()) perf += ',';
  perf += kNoLinearPath;
  setenv("LP_PERF", perf.c_str(), 1);
}

[[maybe_unused]] const bool gConstantsKeptExact = (keepConstantsExact(), true);

SDL_GLContext makeContext(SDL_Window* window) {
  setContextAttributes(true);
  SDL_GLContext c = SDL_GL_CreateContext(window);
  if (!c) {
    setContextAttributes(false);
    c = SDL_GL_CreateContext(window);
  }
  return c;
}

}  // namespace

HRESULT GLDevice::createContext(D3DPRESENT_PARAMETERS& pp) {
  steadyOffscreenRendering();
  // The window layer decides which display the program runs on.
  if (!win32::ensureVideo() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    logLine("OpenGL device: SDL video does not start: %s", SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  videoInit_ = true;
  hwnd_ = pp.hDeviceWindow;
  if (gWindowLookup && hwnd_) appWindow_ = gWindowLookup(hwnd_);
  if (appWindow_ && !(SDL_GetWindowFlags(appWindow_) & SDL_WINDOW_OPENGL)) {
    logLine("OpenGL device: the device window was not made for OpenGL (SDL_WINDOW_OPENGL)");
    appWindow_ = nullptr;
    return D3DERR_NOTAVAILABLE;
  }
  setContextAttributes(false);
  const int w = appWindow_ ? 1 : static_cast<int>(std::max(1u, pp.BackBufferWidth ? pp.BackBufferWidth : 640u));
  const int h = appWindow_ ? 1 : static_cast<int>(std::max(1u, pp.BackBufferHeight ? pp.BackBufferHeight : 480u));
  ownWindow_ = SDL_CreateWindow("Tolvo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!ownWindow_) {
    logLine("OpenGL device: no window: %s", SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  window_ = appWindow_ ? appWindow_ : ownWindow_;
  context_ = makeContext(window_);
  if (!context_) {
    logLine("OpenGL device: no OpenGL 4.5 core context: %s", SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  if (SDL_GL_MakeCurrent(window_, context_) != 0) {
    logLine("OpenGL device: the context cannot be made current: %s", SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  if (epoxy_gl_version() < 45) {
    logLine("OpenGL device: OpenGL %d.%d is below 4.5", epoxy_gl_version() / 10, epoxy_gl_version() % 10);
    return D3DERR_NOTAVAILABLE;
  }
  s3tc_ = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  GLint windowAlpha = 0;
  glGetNamedFramebufferAttachmentParameteriv(0, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &windowAlpha);
  windowAlpha_ = windowAlpha > 0;
  GLint binaryFormats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
  programBinaries_ = binaryFormats > 0;
  if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
      epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAnisotropy_);
  if (const GLubyte* r = glGetString(GL_RENDERER)) gRenderer = reinterpret_cast<const char*>(r);
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Direct3D's front faces are clockwise on the screen.
  glFrontFace(GL_CW);
  glCreateVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  glCreateBuffers(1, &vertexRing_);
  glNamedBufferData(vertexRing_, vertexRingSize_, nullptr, GL_STREAM_DRAW);
  glCreateBuffers(1, &indexRing_);
  glNamedBufferData(indexRing_, indexRingSize_, nullptr, GL_STREAM_DRAW);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  gPerfDevice = this;
  setPerfSink(&kPerfSink);
  return D3D_OK;
}

GLDevice::~GLDevice() {
  ensureCurrent();
  shutdown();
  if (context_ && ensureCurrent()) {
    for (auto& [key, fbo] : framebuffers_) glDeleteFramebuffers(1, &fbo);
    for (auto& [key, s] : samplers_) glDeleteSamplers(1, &s);
    for (auto& [key, s] : ffShaders_) glDeleteShader(s);
    for (auto& [key, p] : programs_) glDeleteProgram(p->program);
    glDeleteBuffers(1, &vertexRing_);
    glDeleteBuffers(1, &indexRing_);
    glDeleteVertexArrays(1, &vao_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
  }
  const bool videoUp = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (gPerfDevice == this) {
    gPerfDevice = nullptr;
    setPerfSink(nullptr);
  }
  if (ownWindow_ && videoUp) SDL_DestroyWindow(ownWindow_);
  if (videoInit_ && videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

HRESULT GLDevice::backendReset(D3DPRESENT_PARAMETERS& pp) {
  if (!context_) {
    const HRESULT hr = createContext(pp);
    if (FAILED(hr)) return hr;
  }
  ensureCurrent();
  if (!appWindow_) {
    if (pp.BackBufferWidth && pp.BackBufferHeight)
      SDL_SetWindowSize(ownWindow_, static_cast<int>(pp.BackBufferWidth), static_cast<int>(pp.BackBufferHeight));
  } else if (!pp.Windowed) {
    // The window takes the mode's size first: where full screen is granted
    // it covers the screen anyway, and where nobody grants it (an X server
    // without a window manager) the window still shows the whole picture at
    // its size instead of keeping the size it was made with.
    if (!(SDL_GetWindowFlags(appWindow_) & SDL_WINDOW_FULLSCREEN) && pp.BackBufferWidth && pp.BackBufferHeight)
      SDL_SetWindowSize(appWindow_, static_cast<int>(pp.BackBufferWidth), static_cast<int>(pp.BackBufferHeight));
    SDL_DisplayMode mode{};
    mode.w = static_cast<int>(pp.BackBufferWidth);
    mode.h = static_cast<int>(pp.BackBufferHeight);
    mode.refresh_rate = static_cast<int>(pp.FullScreen_RefreshRateInHz);
    if (SDL_SetWindowDisplayMode(appWindow_, &mode) != 0 ||
        SDL_SetWindowFullscreen(appWindow_, SDL_WINDOW_FULLSCREEN) != 0) {
      // Reported as the failure it is: the window stays (or goes back to)
      // windowed and the caller keeps its windowed parameters.
      logLine("OpenGL device: full screen %ux%u not set: %s", pp.BackBufferWidth, pp.BackBufferHeight, SDL_GetError());
      SDL_SetWindowFullscreen(appWindow_, 0);
      return D3DERR_NOTAVAILABLE;
    }
  } else if (SDL_GetWindowFlags(appWindow_) & SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(appWindow_, 0);
  }
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = static_cast<UINT>(std::max(1, w));
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = static_cast<UINT>(std::max(1, h));
  }
  SDL_GL_SetSwapInterval(pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  return D3D_OK;
}

bool GLDevice::ensureCurrent() {
  if (!context_ || contextGone_) return false;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    contextGone_ = true;
    logLine("OpenGL device: SDL's video system is gone; OpenGL work is skipped");
    return false;
  }
  if (SDL_GL_GetCurrentContext() == context_ && SDL_GL_GetCurrentWindow() == window_) return true;
  // The application's window may have been destroyed meanwhile.
  if (appWindow_ && (!gWindowLookup || gWindowLookup(hwnd_) != appWindow_)) appWindow_ = nullptr;
  window_ = appWindow_ ? appWindow_ : ownWindow_;
  if (SDL_GL_MakeCurrent(window_, context_) != 0) {
    contextGone_ = true;
    logLine("OpenGL device: the context cannot be made current: %s", SDL_GetError());
    return false;
  }
  return true;
}

void GLDevice::applyCursor() { SDL_ShowCursor(cursorVisible_ ? SDL_ENABLE : SDL_DISABLE); }

// ---------------------------------------------------------------------------
// Textures and buffers

void GLDevice::initImage(Image& image) {
  if (image.pool == D3DPOOL_SYSTEMMEM || image.pool == D3DPOOL_SCRATCH || !ensureCurrent()) return;
  const GLFormat* f = glFormat(image.format, s3tc_);
  if (!f) {
    logLine("OpenGL device: %s has no OpenGL form; the surface stays in memory",
            formatInfo(image.format) ? formatInfo(image.format)->name : "format");
    return;
  }
  GLenum target = GL_TEXTURE_2D;
  if (image.kind == ImageKind::CubeTexture) target = GL_TEXTURE_CUBE_MAP;
  if (image.kind == ImageKind::VolumeTexture) target = GL_TEXTURE_3D;
  GLuint tex = 0;
  glCreateTextures(target, 1, &tex);
  const GLsizei levels = static_cast<GLsizei>(image.gpuLevels);
  if (!f->depthBits) glTextureParameteriv(tex, GL_TEXTURE_SWIZZLE_RGBA, f->swizzle.data());
  auto gl = std::make_unique<GLImage>(this, tex, target, f);
  gl->pendingLevels = levels;
  if (target == GL_TEXTURE_2D && (image.usage & D3DUSAGE_RENDERTARGET) && levels == 1 &&
      (image.format == D3DFMT_X8R8G8B8 || image.format == D3DFMT_A8R8G8B8)) {
    gl->windowOrder = true;
    gl->unusedAlpha = image.format == D3DFMT_X8R8G8B8;
  }
  gl->width = static_cast<GLsizei>(image.width);
  gl->height = static_cast<GLsizei>(image.height);
  gl->depth = static_cast<GLsizei>(image.depth);
  for (const SubResource& s : image.subs) gl->storageBytes += s.size;
  if (f->compressed || f->convert) {
    for (SubResource& s : image.subs) s.markAllCpuDirty();
  } else {
    // New surfaces read as zero, as their memory copies do; a level is
    // zeroed when it is first read or written in part, not when what
    // comes first writes it whole (an upload, a clear, a copy).
    gl->faces = target == GL_TEXTURE_CUBE_MAP ? 6u : 1u;
    gl->unwritten.assign(static_cast<size_t>(levels) * gl->faces, true);
    gl->unwrittenCount = static_cast<UINT>(gl->unwritten.size());
    gl->stencilIs(0);
  }
  image.backend = std::move(gl);
}

void GLDevice::initBuffer(BufferBase& buffer) {
  if (!ensureCurrent()) return;
  GLuint b = 0;
  glCreateBuffers(1, &b);
  glNamedBufferData(b, static_cast<GLsizeiptr>(buffer.size), nullptr,
                    (buffer.usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  buffer.backend = std::make_unique<GLBuffer>(this, b, buffer.size);
  buffer.dirty = true;
  buffer.dirtyBegin = 0;
  buffer.dirtyEnd = buffer.size;
}

void GLDevice::prepareBuffer(BufferBase& buffer) {
  if (!buffer.dirty) return;
  auto* b = static_cast<GLBuffer*>(buffer.backend.get());
  if (!b) return;
  if (buffer.discarded) {
    glNamedBufferData(b->buffer, static_cast<GLsizeiptr>(buffer.size), buffer.bytes.data(),
                      (buffer.usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  } else {
    glNamedBufferSubData(b->buffer, buffer.dirtyBegin, buffer.dirtyEnd - buffer.dirtyBegin,
                         buffer.bytes.data() + buffer.dirtyBegin);
  }
  buffer.dirty = buffer.discarded = false;
}

void GLDevice::uploadSub(Image& image, SubResource& sub) {
  GLImage* g = gpu(image);
  sub.cpuDirty = false;
  if (!g) return;
  g->forgetStencil();
  const GLFormat* f = g->format;
  const BYTE* data = sub.data();
  const GLint level = static_cast<GLint>(sub.level);
  const GLsizei w = static_cast<GLsizei>(sub.width), h = static_cast<GLsizei>(sub.height);
  if (f->compressed) {
    const GLsizei size = static_cast<GLsizei>(sub.size);
    if (g->target == GL_TEXTURE_2D) {
      glCompressedTextureSubImage2D(g->storage(), level, 0, 0, w, h, f->internalFormat, size, data);
    } else {
      const GLint z = g->target == GL_TEXTURE_CUBE_MAP ? static_cast<GLint>(sub.face) : 0;
      glCompressedTextureSubImage3D(g->storage(), level, 0, 0, z, w, h, static_cast<GLsizei>(sub.depth),
                                    f->internalFormat, size, data);
    }
    return;
  }
  const D3DBOX b = sub.dirty;
  if (g->unwrittenCount) {
    const bool whole = b.Left == 0 && b.Top == 0 && b.Front == 0 && b.Right >= sub.width && b.Bottom >= sub.height &&
                       b.Back >= sub.depth;
    if (whole) {
      writtenWhole(sub);
    } else {
      defineSub(sub);
    }
  }
  const GLsizei bw = static_cast<GLsizei>(b.Right - b.Left), bh = static_cast<GLsizei>(b.Bottom - b.Top);
  const GLsizei bd = static_cast<GLsizei>(b.Back - b.Front);
  const GLint z = g->target == GL_TEXTURE_CUBE_MAP ? static_cast<GLint>(sub.face) : static_cast<GLint>(b.Front);
  if (f->convert) {
    // Decode on the processor; DXT without S3TC support lands here too.
    std::vector<float> texels(static_cast<size_t>(w) * h * sub.depth * 4);
    const FormatInfo* info = formatInfo(image.format);
    for (UINT zz = 0; zz < sub.depth; ++zz)
      for (UINT y = 0; y < sub.height; ++y)
        for (UINT x = 0; x < sub.width; ++x) {
          float* out = &texels[((static_cast<size_t>(zz) * sub.height + y) * sub.width + x) * 4];
          const BYTE* slice = data + static_cast<size_t>(zz) * sub.slicePitch;
          if (info->compressed) {
            BYTE block[16][4];
            decodeDXTBlock(image.format, slice + (y / 4) * sub.rowPitch + (x / 4) * info->blockBytes, block);
            for (int i = 0; i < 4; ++i) out[i] = block[(y % 4) * 4 + (x % 4)][i] / 255.0f;
          } else {
            decodeTexel(image.format, slice + y * sub.rowPitch + x * info->blockBytes, out);
          }
        }
    if (g->target == GL_TEXTURE_2D) {
      glTextureSubImage2D(g->storage(), level, 0, 0, w, h, GL_RGBA, GL_FLOAT, texels.data());
    } else {
      glTextureSubImage3D(g->storage(), level, 0, 0,
                          g->target == GL_TEXTURE_CUBE_MAP ? static_cast<GLint>(sub.face) : 0, w, h,
                          static_cast<GLsizei>(sub.depth), GL_RGBA, GL_FLOAT, texels.data());
    }
    return;
  }
  const UINT bpp = formatInfo(image.format)->blockBytes;
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(sub.width));
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(sub.height));
  const BYTE* p = data + static_cast<size_t>(b.Front) * sub.slicePitch + static_cast<size_t>(b.Top) * sub.rowPitch +
                  static_cast<size_t>(b.Left) * bpp;
  if (g->target == GL_TEXTURE_2D) {
    glTextureSubImage2D(g->storage(), level, static_cast<GLint>(b.Left), static_cast<GLint>(b.Top), bw, bh, f->format,
                        f->type, p);
  } else {
    glTextureSubImage3D(g->storage(), level, static_cast<GLint>(b.Left), static_cast<GLint>(b.Top), z, bw, bh,
                        g->target == GL_TEXTURE_CUBE_MAP ? 1 : bd, f->format, f->type, p);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

void GLDevice::upload(Image& image) {
  if (!gpu(image)) return;
  for (SubResource& s : image.subs)
    if (s.cpuDirty && !s.locked) uploadSub(image, s);
}

void GLDevice::defineLevel(GLImage& g, UINT level, UINT face) {
  const size_t index = static_cast<size_t>(level) * g.faces + face;
  if (index >= g.unwritten.size() || !g.unwritten[index]) return;
  g.unwritten[index] = false;
  --g.unwrittenCount;
  GLint w = 0, h = 0, d = 1;
  glGetTextureLevelParameteriv(g.storage(), static_cast<GLint>(level), GL_TEXTURE_WIDTH, &w);
  glGetTextureLevelParameteriv(g.storage(), static_cast<GLint>(level), GL_TEXTURE_HEIGHT, &h);
  if (g.target == GL_TEXTURE_3D)
    glGetTextureLevelParameteriv(g.storage(), static_cast<GLint>(level), GL_TEXTURE_DEPTH, &d);
  const GLint z = g.target == GL_TEXTURE_CUBE_MAP ? static_cast<GLint>(face) : 0;
  glClearTexSubImage(g.storage(), static_cast<GLint>(level), 0, 0, z, w, h, d, g.format->format, g.format->type,
                     nullptr);
}

void GLDevice::defineAll(Image& image, UINT fromLevel, UINT toLevel) {
  GLImage* g = gpu(image);
  if (!g || !g->unwrittenCount) return;
  const UINT levels = static_cast<UINT>(g->unwritten.size()) / g->faces;
  for (UINT l = fromLevel; l < levels && l < toLevel; ++l)
    for (UINT f = 0; f < g->faces; ++f) defineLevel(*g, l, f);
}

void GLDevice::writtenWhole(SubResource& sub) {
  GLImage* g = gpu(*sub.image);
  if (!g || !g->unwrittenCount) return;
  const size_t index = static_cast<size_t>(sub.level) * g->faces + sub.face;
  if (index < g->unwritten.size() && g->unwritten[index]) {
    g->unwritten[index] = false;
    --g->unwrittenCount;
  }
}

void GLDevice::prepareSampled(Image& image, bool mips) {
  upload(image);
  GLImage* g = gpu(image);
  // The levels made from the first one below are written whole; the others
  // read as zero until something writes them.
  const bool makeMips =
      g && mips && image.mipsDirty && image.gpuLevels > image.levels && !g->format->compressed && !g->format->depthBits;
  const UINT source = g ? static_cast<UINT>(std::max(g->baseLevel, 0)) : 0u;
  if (g && g->unwrittenCount) defineAll(image, 0, makeMips ? source + 1 : ~0u);
  if (g && mips && image.mipsDirty && image.gpuLevels > image.levels) {
    if (makeMips) {
      glGenerateTextureMipmap(g->storage());
      for (size_t i = static_cast<size_t>(source + 1) * g->faces; i < g->unwritten.size(); ++i)
        if (g->unwritten[i]) {
          g->unwritten[i] = false;
          --g->unwrittenCount;
        }
    }
    image.mipsDirty = false;
  }
  if (g && g->baseLevel != static_cast<GLint>(image.lod)) {
    g->baseLevel = static_cast<GLint>(image.lod);
    glTextureParameteri(g->storage(), GL_TEXTURE_BASE_LEVEL, g->baseLevel);
  }
}

void GLDevice::generateMips(Image& image) {
  if (!ensureCurrent()) return;
  image.mipsDirty = true;
  prepareSampled(image);
}

void GLDevice::syncToCpu(SubResource& sub) {
  if (!sub.gpuDirty) return;
  sub.gpuDirty = false;
  GLImage* g = gpu(*sub.image);
  if (!g || !ensureCurrent() || g->format->compressed || g->format->convert) return;
  defineSub(sub);
  BYTE* data = sub.data();
  const GLint z = g->target == GL_TEXTURE_CUBE_MAP ? static_cast<GLint>(sub.face) : 0;
  const GLsizei d = g->target == GL_TEXTURE_3D ? static_cast<GLsizei>(sub.depth) : 1;
  glGetTextureSubImage(g->storage(), static_cast<GLint>(sub.level), 0, 0, z, static_cast<GLsizei>(sub.width),
                       static_cast<GLsizei>(sub.height), d, g->format->format, g->format->type,
                       static_cast<GLsizei>(sub.size), data);
  if (g->unusedAlpha) fillUnusedAlpha(data, sub.size);
}

void GLDevice::markRendered(SurfaceImpl& s) {
  SubResource& sub = s.sub();
  sub.gpuDirty = true;
  sub.cpuDirty = false;
  if (sub.level == 0 && (s.image().usage & D3DUSAGE_AUTOGENMIPMAP)) s.image().mipsDirty = true;
}

// ---------------------------------------------------------------------------
// Framebuffers

Attachment GLDevice::attachmentOf(SurfaceImpl& s) {
  Attachment a;
  GLImage* g = gpu(s.image());
  a.texture = g->storage();
  a.level = static_cast<GLint>(s.level());
  a.layer = g->target == GL_TEXTURE_CUBE_MAP ? static_cast<GLint>(s.face()) : -1;
  a.point = g->format->depthBits ? g->format->attachment : GL_COLOR_ATTACHMENT0;
  return a;
}

// Mesa keeps the programs it links in its shader cache, and on a later start
// links a program of the same shaders from the form stored there. Its
// software rasterizer compiles the code it runs from that form, and caches
// that code under a key taken from it, which differs from the key of the
// freshly linked program: the start after the first one compiled every
// shader's code again. A program reloaded from its own binary right after
// the link has the stored form already, so the code the first start compiles
// is the code every later start finds in the cache.
void GLDevice::reloadFromBinary(GLuint prog) {
  GLint length = 0;
  glGetProgramiv(prog, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return;
  std::vector<char> binary(static_cast<size_t>(length));
  GLsizei written = 0;
  GLenum format = 0;
  glGetProgramBinary(prog, length, &written, &format, binary.data());
  if (written <= 0) return;
  glProgramBinary(prog, format, binary.data(), written);
  GLint ok = GL_FALSE;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) glLinkProgram(prog);  // the driver refused its own binary: linked as before
}

GLuint GLDevice::framebuffer(const FramebufferKey& key) {
  auto it = framebuffers_.find(key);
  if (it != framebuffers_.end()) return it->second;
  GLuint fbo = 0;
  glCreateFramebuffers(1, &fbo);
  GLenum drawBuffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
  GLsizei count = 0;
  for (UINT i = 0; i < 5; ++i) {
    const Attachment& a = key[i];
    if (!a.texture) continue;
    const GLenum point = i < 4 ? GL_COLOR_ATTACHMENT0 + i : a.point;
    if (a.layer >= 0) {
      glNamedFramebufferTextureLayer(fbo, point, a.texture, a.level, a.layer);
    } else {
      glNamedFramebufferTexture(fbo, point, a.texture, a.level);
    }
    if (i < 4) {
      drawBuffers[i] = point;
      count = static_cast<GLsizei>(i + 1);
    }
  }
  glNamedFramebufferDrawBuffers(fbo, std::max<GLsizei>(count, 1), drawBuffers);
  glNamedFramebufferReadBuffer(fbo, key[0].texture ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  const GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) logLine("OpenGL device: framebuffer incomplete (0x%x)", status);
  framebuffers_[key] = fbo;
  return fbo;
}

bool GLDevice::canRenderTo(SurfaceImpl& s) {
  GLImage* g = gpu(s.image());
  return g && g->format->renderable;
}

GLuint GLDevice::surfaceFramebuffer(SurfaceImpl& s) {
  FramebufferKey key{};
  const Attachment a = attachmentOf(s);
  if (a.point == GL_COLOR_ATTACHMENT0) {
    key[0] = a;
  } else {
    key[4] = a;
  }
  return framebuffer(key);
}

GLuint GLDevice::targetFramebuffer() {
  FramebufferKey key{};
  for (UINT i = 0; i < kRenderTargets; ++i) {
    SurfaceImpl* rt = renderTarget(i);
    if (rt && canRenderTo(*rt)) {
      upload(rt->image());
      key[i] = attachmentOf(*rt);
    }
  }
  if (SurfaceImpl* ds = depthStencil(); ds && canRenderTo(*ds)) {
    upload(ds->image());
    key[4] = attachmentOf(*ds);
  }
  return framebuffer(key);
}

// ---------------------------------------------------------------------------
// Cached state

void GLDevice::setCap(GLenum cap, bool on) {
  auto it = caps_.find(cap);
  if (it != caps_.end() && it->second == on) return;
  caps_[cap] = on;
  if (on) {
    glEnable(cap);
  } else {
    glDisable(cap);
  }
}

void GLDevice::setScissor(bool on, const RECT* r) {
  setCap(GL_SCISSOR_TEST, on);
  if (on && r && std::memcmp(r, &scissor_, sizeof(RECT)) != 0) {
    scissor_ = *r;
    glScissor(r->left, r->top, std::max<LONG>(0, r->right - r->left), std::max<LONG>(0, r->bottom - r->top));
  }
}

void GLDevice::bindDrawFramebuffer(GLuint fbo) {
  if (drawFbo_ == fbo) return;
  drawFbo_ = fbo;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
}

void GLDevice::setColorMask(UINT i, DWORD mask) {
  if (colorMasksKnown_ && colorMasks_[i] == mask) return;
  colorMasks_[i] = mask;
  glColorMaski(i, (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
}

void GLDevice::setDepthMask(bool on) {
  if (depthMask_ == static_cast<int>(on)) return;
  depthMask_ = on;
  glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void GLDevice::setStencilWriteMask(GLuint mask) {
  if (stencilWriteMaskKnown_ && stencilWriteMask_ == mask) return;
  stencilWriteMaskKnown_ = true;
  stencilWriteMask_ = mask;
  glStencilMask(mask);
}

// ---------------------------------------------------------------------------
// Clears and copies

void GLDevice::clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (!ensureCurrent()) return;
  const GLuint fbo = targetFramebuffer();
  float rgba[4];
  colorToFloats(color, rgba);
  SurfaceImpl* ds = depthStencil();
  const bool hasDepth = ds && canRenderTo(*ds);
  const bool hasStencil = hasDepth && formatInfo(ds->image().format)->stencil;
  // A surface nothing wrote yet is zeroed first unless this clear writes all
  // of it.
  auto covers = [&](const SubResource& sub) {
    for (DWORD r = 0; r < count; ++r)
      if (rects[r].left <= 0 && rects[r].top <= 0 && rects[r].right >= static_cast<LONG>(sub.width) &&
          rects[r].bottom >= static_cast<LONG>(sub.height))
        return true;
    return false;
  };
  // A clear of the whole stencil (alone) to the value it holds outside the
  // bounds of the draws that wrote it since it last held one value clears
  // only those bounds, and nothing when no draw wrote it: a masked write of
  // the whole depth-stencil surface costs a software driver about as much
  // as drawing over the screen.
  RECT drawnOnly{};
  bool wholeStencil = false;
  if (flags == D3DCLEAR_STENCIL && hasStencil && ds->image().subs.size() == 1 && covers(ds->sub())) {
    GLImage* g = gpu(ds->image());
    if (g->stencilOutside == static_cast<int>(stencil & 0xFF)) {
      const RECT& drawn = g->stencilDrawn;
      if (drawn.right <= drawn.left || drawn.bottom <= drawn.top) return;
      drawnOnly = drawn;
      rects = &drawnOnly;
      count = 1;
      wholeStencil = true;
    }
  }
  if (flags & D3DCLEAR_TARGET)
    for (UINT i = 0; i < kRenderTargets; ++i)
      if (SurfaceImpl* rt = renderTarget(i); rt && canRenderTo(*rt) && gpu(rt->image())->unwrittenCount) {
        if (covers(rt->sub())) {
          writtenWhole(rt->sub());
        } else {
          defineSub(rt->sub());
        }
      }
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && hasDepth && gpu(ds->image())->unwrittenCount) {
    // Depth and stencil are written together unless only one of them is
    // cleared and the other holds values to keep (an unwritten stencil
    // holds zero everywhere, which a depth clear writes back).
    const bool both = (flags & D3DCLEAR_ZBUFFER) &&
                      ((flags & D3DCLEAR_STENCIL) || !hasStencil || gpu(ds->image())->uniformStencil >= 0);
    if (both && covers(ds->sub())) {
      writtenWhole(ds->sub());
    } else {
      defineSub(ds->sub());
    }
  }
  for (UINT i = 0; i < kRenderTargets; ++i) setColorMask(i, 0xF);
  colorMasksKnown_ = true;
  if (flags & D3DCLEAR_ZBUFFER) setDepthMask(true);
  if (flags & D3DCLEAR_STENCIL) setStencilWriteMask(0xFF);
  for (DWORD r = 0; r < count; ++r) {
    setScissor(true, &rects[r]);
    if (flags & D3DCLEAR_TARGET)
      for (UINT i = 0; i < kRenderTargets; ++i)
        if (SurfaceImpl* rt = renderTarget(i); rt && canRenderTo(*rt))
          glClearNamedFramebufferfv(fbo, GL_COLOR, i, rgba);
    const bool depth = (flags & D3DCLEAR_ZBUFFER) && hasDepth;
    const bool sten = (flags & D3DCLEAR_STENCIL) && hasStencil;
    const GLint s = static_cast<GLint>(stencil & 0xFF);
    // A depth format without stencil that OpenGL keeps packed with 8 unused
    // bits (D24X8, attached as depth and stencil) clears both at once: the
    // unused bits are nobody's, and a depth-only clear of a packed buffer is
    // a slow masked write.
    const bool packedUnused =
        depth && !hasStencil && gpu(ds->image())->format->attachment == GL_DEPTH_STENCIL_ATTACHMENT;
    // A depth clear of a buffer whose stencil holds one value everywhere
    // writes that value back with it: one plain write instead of a masked
    // one that keeps the stencil bits.
    const int uniformStencil = hasDepth ? gpu(ds->image())->uniformStencil : -1;
    const bool stencilKept = depth && hasStencil && !sten && uniformStencil >= 0;
    if ((depth && sten) || packedUnused) {
      glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, z, sten ? s : 0);
    } else if (stencilKept) {
      glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, z, uniformStencil);
    } else if (depth) {
      glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &z);
    } else if (sten) {
      glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
    }
  }
  if (flags & D3DCLEAR_TARGET)
    for (UINT i = 0; i < kRenderTargets; ++i)
      if (SurfaceImpl* rt = renderTarget(i); rt && canRenderTo(*rt)) markRendered(*rt);
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && hasDepth) markRendered(*ds);
  // A stencil clear of the whole surface leaves one value everywhere; a
  // clear of a part leaves it only where the value was already the same.
  if ((flags & D3DCLEAR_STENCIL) && hasStencil) {
    GLImage* g = gpu(ds->image());
    const int value = static_cast<int>(stencil & 0xFF);
    const SubResource& sub = ds->sub();
    bool whole = count == 0 || wholeStencil;
    for (DWORD r = 0; r < count && !whole; ++r)
      whole = rects[r].left <= 0 && rects[r].top <= 0 && rects[r].right >= static_cast<LONG>(sub.width) &&
              rects[r].bottom >= static_cast<LONG>(sub.height);
    if (whole) {
      g->stencilIs(value);
    } else {
      if (g->uniformStencil != value) g->uniformStencil = -1;
      if (g->stencilOutside != value)
        for (DWORD r = 0; r < count; ++r) g->stencilWritten(rects[r]);
    }
  }
  // Surfaces without an OpenGL form are cleared in memory.
  for (DWORD r = 0; r < count; ++r) {
    if (flags & D3DCLEAR_TARGET)
      for (UINT i = 0; i < kRenderTargets; ++i)
        if (SurfaceImpl* rt = renderTarget(i); rt && !canRenderTo(*rt))
          cpuClear(*rt, rects[r], flags, color, z, stencil);
  }
}

HRESULT GLDevice::colorFill(SurfaceImpl& surface, const RECT& rect, D3DCOLOR color) {
  if (!ensureCurrent()) return D3DERR_INVALIDCALL;
  if (!canRenderTo(surface)) {
    cpuFill(surface, rect, color);
    return D3D_OK;
  }
  upload(surface.image());
  const SubResource& filled = surface.sub();
  if (rect.left <= 0 && rect.top <= 0 && rect.right >= static_cast<LONG>(filled.width) &&
      rect.bottom >= static_cast<LONG>(filled.height)) {
    writtenWhole(surface.sub());
  } else {
    defineSub(surface.sub());
  }
  float rgba[4];
  colorToFloats(color, rgba);
  const Attachment a = attachmentOf(surface);
  if (a.point == GL_COLOR_ATTACHMENT0) {
    // Straight into the texture: the driver fills a rectangle of a texture
    // row by row, where it draws a scissored clear texel by texel.
    const LONG left = std::max<LONG>(rect.left, 0), top = std::max<LONG>(rect.top, 0);
    const LONG right = std::min<LONG>(rect.right, static_cast<LONG>(filled.width));
    const LONG bottom = std::min<LONG>(rect.bottom, static_cast<LONG>(filled.height));
    if (right > left && bottom > top) {
      glClearTexSubImage(a.texture, a.level, left, top, std::max(a.layer, 0), right - left, bottom - top, 1, GL_RGBA,
                         GL_FLOAT, rgba);
    }
  } else {
    setColorMask(0, 0xF);
    setScissor(true, &rect);
    glClearNamedFramebufferfv(surfaceFramebuffer(surface), GL_COLOR, 0, rgba);
  }
  markRendered(surface);
  return D3D_OK;
}

HRESULT GLDevice::stretchRect(SurfaceImpl& src, const RECT& sr, SurfaceImpl& dst, const RECT& dr,
                              D3DTEXTUREFILTERTYPE filter) {
  if (!ensureCurrent()) return D3DERR_INVALIDCALL;
  const bool gpuCopy = canRenderTo(src) && canRenderTo(dst) &&
                       (gpu(src.image())->format->depthBits != 0) == (gpu(dst.image())->format->depthBits != 0);
  if (!gpuCopy) {
    const HRESULT hr = cpuStretch(src, sr, dst, dr, filter);
    return hr;
  }
  upload(src.image());
  upload(dst.image());
  const bool depth = gpu(src.image())->format->depthBits != 0;
  defineSub(src.sub());
  const SubResource& copied = dst.sub();
  const bool wholeDst = dr.left <= 0 && dr.top <= 0 && dr.right >= static_cast<LONG>(copied.width) &&
                        dr.bottom >= static_cast<LONG>(copied.height) &&
                        (!depth || formatInfo(src.image().format)->stencil == formatInfo(dst.image().format)->stencil);
  if (wholeDst) {
    writtenWhole(dst.sub());
  } else {
    defineSub(dst.sub());
  }
  GLbitfield mask = GL_COLOR_BUFFER_BIT;
  if (depth) {
    mask = GL_DEPTH_BUFFER_BIT;
    if (formatInfo(src.image().format)->stencil) mask |= GL_STENCIL_BUFFER_BIT;
  }
  setScissor(false, nullptr);
  const GLuint from = surfaceFramebuffer(src), to = surfaceFramebuffer(dst);
  glBlitNamedFramebuffer(from, to, sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, mask,
                         filter == D3DTEXF_LINEAR && !depth ? GL_LINEAR : GL_NEAREST);
  // The copy took the source's unused alpha along: a target that keeps its
  // alpha gets 1 there, as from a surface without alpha.
  GLImage* target = gpu(dst.image());
  const auto* dstFormat = formatInfo(dst.image().format);
  if (gpu(src.image())->unusedAlpha && !depth && !target->unusedAlpha && dstFormat && dstFormat->hasAlpha) {
    const RECT area{std::min(dr.left, dr.right), std::min(dr.top, dr.bottom), std::max(dr.left, dr.right),
                    std::max(dr.top, dr.bottom)};
    setScissor(true, &area);
    fillAlphaOpaque(to);
    setScissor(false, nullptr);
  }
  markRendered(dst);
  if (depth) target->forgetStencil();
  return D3D_OK;
}

void GLDevice::fillAlphaOpaque(GLuint fbo) {
  setColorMask(0, D3DCOLORWRITEENABLE_ALPHA);
  const float opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glClearNamedFramebufferfv(fbo, GL_COLOR, 0, opaque);
}

HRESULT GLDevice::readRenderTarget(SurfaceImpl& rt, SurfaceImpl& dst) {
  if (!ensureCurrent()) return D3DERR_INVALIDCALL;
  GLImage* g = gpu(rt.image());
  SubResource& from = rt.sub();
  if (!g || g->format->convert) {
    const RECT all{0, 0, static_cast<LONG>(from.width), static_cast<LONG>(from.height)};
    cpuCopyRect(from, all, dst.sub(), POINT{0, 0});
    return D3D_OK;
  }
  upload(rt.image());
  defineSub(from);
  SubResource& to = dst.sub();
  const GLint z = g->target == GL_TEXTURE_CUBE_MAP ? static_cast<GLint>(from.face) : 0;
  glGetTextureSubImage(g->storage(), static_cast<GLint>(from.level), 0, 0, z, static_cast<GLsizei>(from.width),
                       static_cast<GLsizei>(from.height), 1, g->format->format, g->format->type,
                       static_cast<GLsizei>(to.size), to.data());
  if (g->unusedAlpha) fillUnusedAlpha(to.data(), to.size);
  to.gpuDirty = false;
  to.markAllCpuDirty();  // a managed target's card copy follows
  return D3D_OK;
}

HRESULT GLDevice::present(const RECT* src, const RECT* dst) {
  if (!ensureCurrent()) return D3DERR_INVALIDCALL;
  SurfaceImpl* bb = backBuffer();
  if (!bb || !canRenderTo(*bb)) return D3DERR_INVALIDCALL;
  upload(bb->image());
  defineSub(bb->sub());
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  const RECT s = src ? *src : RECT{0, 0, static_cast<LONG>(bb->sub().width), static_cast<LONG>(bb->sub().height)};
  const RECT d = dst ? *dst : RECT{0, 0, w, h};
  setScissor(false, nullptr);
  const bool scaled = (s.right - s.left) != (d.right - d.left) || (s.bottom - s.top) != (d.bottom - d.top);
  // The window's framebuffer has its first row at the bottom.
  glBlitNamedFramebuffer(surfaceFramebuffer(*bb), 0, s.left, s.top, s.right, s.bottom, d.left, h - d.top, d.right,
                         h - d.bottom, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
  // A window with alpha shows a back buffer without alpha opaque.
  if (windowAlpha_ && gpu(bb->image())->unusedAlpha) fillAlphaOpaque(0);
  SDL_GL_SwapWindow(window_);
  returnFreedMemory();
  return D3D_OK;
}

void GLDevice::returnFreedMemory() {
  // A driver that draws on the processor keeps textures and buffers in the
  // process's heap. The C library keeps what is freed there for later
  // allocations, and once a large block has been freed it takes the next
  // ones of that size from the heap too: the targets a renderer drops and
  // remakes for another display mode or setting stay resident after they
  // are gone, and each switch leaves more. So the heap's free pages go back
  // to the system after large storage was let go, two frames on: the driver
  // lets go of what its last frame still referred to only when the next one
  // replaces it. Handing them back costs some milliseconds; the large
  // releases come with a display mode, a setting or a level load.
  if (releasedBytes_ >= kReturnFreedMemoryAfter) {
    releasedBytes_ = 0;
    if (presentsBeforeReturn_ < 0) presentsBeforeReturn_ = kPresentsBeforeReturn;
  }
  if (presentsBeforeReturn_ < 0 || presentsBeforeReturn_-- > 0) return;
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// ---------------------------------------------------------------------------
// Shaders and programs

namespace {

// Everything a compiled stage and the programs linked from it depend on:
// the stage, the names the programs look up and the source.
std::string stageKey(bool vertex, const ShaderCode& code, const std::string& source) {
  std::string key;
  key.reserve(source.size() + 128);
  auto text = [&key](const std::string& s) {
    key += s;
    key += '\0';
  };
  key += vertex ? 'v' : 'p';
  text(code.floatConstants);
  text(code.intConstants);
  text(code.boolConstants);
  for (const auto& [name, sampler] : code.samplers) {
    text(name);
    text(std::to_string(sampler));
  }
  key += '\1';
  for (const auto& [name, usage] : code.attributes) {
    text(name);
    text(std::to_string(usage.first) + "." + std::to_string(usage.second));
  }
  key += '\1';
  key += source;
  return key;
}

}  // namespace

HRESULT GLDevice::compileShader(bool vertex, ShaderCode& code, std::unique_ptr<BackendData>& backend,
                                std::string* errors) {
  if (!ensureCurrent()) return D3DERR_INVALIDCALL;
  const GLenum stage = vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
  const std::string source = withVersion(code.source);
  const std::string key = stageKey(vertex, code, source);
  if (auto known = compiledStages_.find(key); known != compiledStages_.end()) {
    if (std::shared_ptr<const GLCompiledStage> compiled = known->second.lock()) {
      backend = std::make_unique<GLShader>(std::move(compiled));
      if (errors) errors->clear();
      return D3D_OK;
    }
  }
  std::vector<GLVariable> inputs, outputs;
  std::string log;
  if (!reflectStage(stage, source, &inputs, &outputs, &log)) {
    logLine("%s shader does not compile: %s", vertex ? "vertex" : "pixel", log.c_str());
    if (errors) *errors = log;
    return D3DERR_INVALIDCALL;
  }
  std::string wrapped, alphaTested;
  if (vertex) {
    wrapped = wrapVertexShader(source, &log);
  } else {
    std::string color;
    for (const GLVariable& v : outputs)
      if ((v.location == 0 || outputs.size() == 1) && v.type == GL_FLOAT_VEC4) color = v.name;
    wrapped = wrapPixelShader(source, color, false, &log);
    if (!wrapped.empty() && !color.empty()) alphaTested = wrapPixelShader(source, color, true, &log);
  }
  GLuint shader = wrapped.empty() ? 0 : compileStage(stage, wrapped, &log);
  if (!shader) {
    logLine("%s shader cannot be prepared: %s", vertex ? "vertex" : "pixel", log.c_str());
    if (errors) *errors = log;
    return D3DERR_INVALIDCALL;
  }
  auto compiled = std::make_shared<GLCompiledStage>(this, shader, nextShaderId_++);
  compiled->inputs = std::move(inputs);
  compiled->outputs = std::move(outputs);
  compiled->alphaTestedSource = std::move(alphaTested);
  compiledStages_[key] = compiled;
  backend = std::make_unique<GLShader>(std::move(compiled));
  if (errors) errors->clear();
  return D3D_OK;
}

GLuint GLDevice::ffShader(GLenum stage, const std::string& key, const std::string& source) {
  auto it = ffShaders_.find(key);
  if (it != ffShaders_.end()) return it->second;
  std::string log;
  const GLuint s = compileStage(stage, source, &log);
  if (!s)
    logLine("fixed-function %s stage does not compile: %s", stage == GL_VERTEX_SHADER ? "vertex" : "pixel",
            log.c_str());
  ffShaders_[key] = s;
  return s;
}

namespace {

// Whether the draws discard what fails the alpha test: the test on with a
// comparison that can fail.
bool alphaTestOn(const DeviceState& st) {
  return st.renderStates[D3DRS_ALPHATESTENABLE] != 0 && st.renderStates[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS;
}

bool eightBitsAChannel(D3DFORMAT f) {
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8B8G8R8 || f == D3DFMT_X8B8G8R8;
}

// Whether the alpha test can change nothing the draw writes. The usual test
// of sprites and texts (pass what has any alpha) with the usual blending
// (the source weighed by its alpha, the pixel by the rest) discards only
// what has alpha 0 in eight bits, under half a step: blended, such a source
// moves a target of eight bits a channel by less than half a step, which
// rounds back to the pixel as it was. So where the draw writes no depth and
// no stencil and blends into one such target only, the picture is the same
// with the test and without it; without it the pixel program has no
// discard, which a driver that shades on the processor pays for at every
// pixel of the sprites and texts.
bool alphaTestChangesNothing(const DeviceState& st, SurfaceImpl* const (&targets)[kRenderTargets]) {
  const auto& rs = st.renderStates;
  if (rs[D3DRS_ALPHAFUNC] != D3DCMP_GREATER || (rs[D3DRS_ALPHAREF] & 0xFF) != 0) return false;
  if (!rs[D3DRS_ALPHABLENDENABLE] || rs[D3DRS_SRCBLEND] != D3DBLEND_SRCALPHA ||
      rs[D3DRS_DESTBLEND] != D3DBLEND_INVSRCALPHA || rs[D3DRS_BLENDOP] != D3DBLENDOP_ADD ||
      rs[D3DRS_SEPARATEALPHABLENDENABLE] || rs[D3DRS_SRGBWRITEENABLE])
    return false;
  if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && rs[D3DRS_ZWRITEENABLE]) return false;
  const bool keep = rs[D3DRS_STENCILFAIL] == D3DSTENCILOP_KEEP && rs[D3DRS_STENCILZFAIL] == D3DSTENCILOP_KEEP &&
                    rs[D3DRS_STENCILPASS] == D3DSTENCILOP_KEEP &&
                    (!rs[D3DRS_TWOSIDEDSTENCILMODE] || (rs[D3DRS_CCW_STENCILFAIL] == D3DSTENCILOP_KEEP &&
                                                        rs[D3DRS_CCW_STENCILZFAIL] == D3DSTENCILOP_KEEP &&
                                                        rs[D3DRS_CCW_STENCILPASS] == D3DSTENCILOP_KEEP));
  if (rs[D3DRS_STENCILENABLE] && !keep && (rs[D3DRS_STENCILWRITEMASK] & 0xFF) != 0) return false;
  if (!targets[0] || !eightBitsAChannel(targets[0]->image().format)) return false;
  for (UINT i = 1; i < kRenderTargets; ++i)
    if (targets[i]) return false;
  return true;
}

}  // namespace

GLuint GLDevice::alphaTestedStage(const GLCompiledStage& stage) {
  if (stage.alphaTestedSource.empty()) return stage.shader;
  if (!stage.alphaTested && !stage.alphaTestFailed) {
    std::string log;
    stage.alphaTested = compileStage(GL_FRAGMENT_SHADER, stage.alphaTestedSource, &log);
    if (!stage.alphaTested) {
      stage.alphaTestFailed = true;
      logLine("alpha-tested pixel shader does not compile: %s", log.c_str());
    }
  }
  return stage.alphaTested;
}

GLProgram* GLDevice::programFor(const DrawCall& call, bool rhw) {
  const DeviceState& st = state();
  VertexShaderImpl* vs = st.vertexShader;
  PixelShaderImpl* ps = st.pixelShader;
  auto* gvs = vs ? static_cast<GLShader*>(vs->backend.get()) : nullptr;
  auto* gps = ps ? static_cast<GLShader*>(ps->backend.get()) : nullptr;
  if ((vs && !gvs) || (ps && !gps)) return nullptr;

  // The targets are looked at only for a draw with the test on.
  bool alphaTest = alphaTestOn(st);
  if (alphaTest) {
    SurfaceImpl* targets[kRenderTargets] = {};
    for (UINT i = 0; i < kRenderTargets; ++i) targets[i] = renderTarget(i);
    alphaTest = !alphaTestChangesNothing(st, targets);
  }

  // Fast path: the inputs that choose the program, as raw bytes.
  const VertexDeclImpl* decl = call.declaration;
  bool hasDiffuse = false, hasSpecular = false;
  UINT texSets = 0;
  for (const D3DVERTEXELEMENT9& e : decl->elements) {
    if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 0) hasDiffuse = true;
    if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex == 1) hasSpecular = true;
    if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8) texSets = std::max<UINT>(texSets, e.UsageIndex + 1u);
  }
  std::string sig;
  sig.reserve(256);
  auto put = [&sig](const auto& v) { sig.append(reinterpret_cast<const char*>(&v), sizeof(v)); };
  put(gvs ? gvs->id : 0u);
  put(gps ? gps->id : 0u);
  put(alphaTest);
  if (!gvs) {
    put(rhw);
    put(hasDiffuse);
    put(hasSpecular);
    put(texSets);
  }
  if (!gps) {
    for (UINT i = 0; i < kStages; ++i) {
      const auto& s = st.stageStates[i];
      if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
      const DWORD stageSig[10] = {s[D3DTSS_COLOROP],   s[D3DTSS_COLORARG0],
                                  s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2],
                                  s[D3DTSS_ALPHAOP],   s[D3DTSS_ALPHAARG0],
                                  s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2],
                                  s[D3DTSS_RESULTARG], s[D3DTSS_TEXCOORDINDEX] & 0xFFFF};
      put(stageSig);
      TextureBase* t = st.textures[i];
      const int kind = t && gpu(t->image()) ? static_cast<int>(t->image().kind) : -1;
      put(kind);
    }
    put(st.renderStates[D3DRS_SPECULARENABLE] != 0);
  }
  if (auto hit = programsBySignature_.find(sig); hit != programsBySignature_.end()) return hit->second;
  GLProgram* chosen = buildProgram(call, rhw, gvs, gps, vs, ps, hasDiffuse, hasSpecular, texSets, alphaTest);
  programsBySignature_[sig] = chosen;
  return chosen;
}

GLProgram* GLDevice::buildProgram(const DrawCall& call, bool rhw, GLShader* gvs, GLShader* gps, VertexShaderImpl* vs,
                                  PixelShaderImpl* ps, bool hasDiffuse, bool hasSpecular, UINT texSets,
                                  bool alphaTest) {
  (void)call;
  const DeviceState& st = state();
  static const std::vector<std::pair<GLint, GLenum>> kStandard = [] {
    std::vector<std::pair<GLint, GLenum>> v;
    for (GLint i = 0; i < 10; ++i) v.push_back({i, GL_FLOAT_VEC4});
    return v;
  }();

  std::string key;
  FFVertexKey vkey;
  FFPixelKey pkey;
  if (gvs) {
    key = "v" + std::to_string(gvs->id);
  } else {
    vkey.rhw = rhw;
    vkey.hasDiffuse = hasDiffuse;
    vkey.hasSpecular = hasSpecular;
    vkey.texSets = texSets;
    if (gps) {
      for (const GLVariable& v : gps->inputs)
        if (v.location >= 0 && glslTypeName(v.type)) vkey.outputs.push_back({v.location, v.type});
    } else {
      vkey.outputs = kStandard;
    }
    key = "V" + vkey.key();
  }
  if (gps) {
    key += "p" + std::to_string(gps->id);
    if (alphaTest && !gps->stage->alphaTestedSource.empty()) key += "a";
  } else {
    for (UINT i = 0; i < kStages; ++i) {
      const auto& s = st.stageStates[i];
      if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
      FFStage stage{};
      stage.colorOp = s[D3DTSS_COLOROP];
      stage.colorArg0 = s[D3DTSS_COLORARG0];
      stage.colorArg1 = s[D3DTSS_COLORARG1];
      stage.colorArg2 = s[D3DTSS_COLORARG2];
      stage.alphaOp = s[D3DTSS_ALPHAOP];
      stage.alphaArg0 = s[D3DTSS_ALPHAARG0];
      stage.alphaArg1 = s[D3DTSS_ALPHAARG1];
      stage.alphaArg2 = s[D3DTSS_ALPHAARG2];
      stage.resultArg = s[D3DTSS_RESULTARG];
      stage.texCoordSet = s[D3DTSS_TEXCOORDINDEX] & 0xFFFF;
      if (TextureBase* t = st.textures[i]; t && gpu(t->image())) {
        const ImageKind k = t->image().kind;
        stage.samplerType = k == ImageKind::CubeTexture     ? GL_SAMPLER_CUBE
                            : k == ImageKind::VolumeTexture ? GL_SAMPLER_3D
                                                            : GL_SAMPLER_2D;
      }
      pkey.stages.push_back(stage);
    }
    pkey.specularAdd = st.renderStates[D3DRS_SPECULARENABLE] != 0;
    pkey.alphaTest = alphaTest;
    if (gvs) {
      for (const GLVariable& v : gvs->outputs)
        if (v.location >= 0 && glslTypeName(v.type)) pkey.inputs.push_back({v.location, v.type});
    } else {
      pkey.inputs = kStandard;
    }
    key += "P" + pkey.key();
  }

  auto it = programs_.find(key);
  if (it != programs_.end()) return it->second->valid ? it->second.get() : nullptr;

  auto p = std::make_unique<GLProgram>();
  p->ffVertex = !gvs;
  p->ffPixel = !gps;
  p->rhw = rhw && !gvs;
  p->vsId = gvs ? gvs->id : 0;
  p->psId = gps ? gps->id : 0;
  const GLuint vsh = gvs ? gvs->shader : ffShader(GL_VERTEX_SHADER, "V" + vkey.key(), generateFFVertexShader(vkey));
  const GLuint psh = !gps        ? ffShader(GL_FRAGMENT_SHADER, "P" + pkey.key(), generateFFPixelShader(pkey))
                     : alphaTest ? alphaTestedStage(*gps->stage)
                                 : gps->shader;
  GLProgram* raw = p.get();
  programs_[key] = std::move(p);
  if (!vsh || !psh) return nullptr;
  const GLuint prog = glCreateProgram();
  glAttachShader(prog, vsh);
  glAttachShader(prog, psh);
  glLinkProgram(prog);
  GLint ok = GL_FALSE;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  raw->program = prog;
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &length);
    std::string message(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(prog, length, nullptr, message.data());
    logLine("shaders do not link: %s", message.c_str());
    return nullptr;
  }
  if (programBinaries_) reloadFromBinary(prog);
  raw->valid = true;
  auto uniform = [&](const char* name) { return glGetUniformLocation(prog, name); };
  raw->wvp = uniform("d3d_WorldViewProj");
  raw->world = uniform("d3d_World");
  raw->viewport = uniform("d3d_Viewport");
  raw->posFixup = uniform("d3d_PosFixup");
  raw->clipPlanes = uniform("d3d_ClipPlanes");
  raw->alphaFunc = uniform("d3d_AlphaFunc");
  raw->alphaRef = uniform("d3d_AlphaRef");
  raw->tfactor = uniform("d3d_TFactor");
  raw->stageConstants = uniform("d3d_StageConstant");
  auto arrayUniform = [&](const std::string& name, GLint* count) {
    GLint loc = glGetUniformLocation(prog, name.c_str());
    if (loc < 0) loc = glGetUniformLocation(prog, (name + "[0]").c_str());
    if (count) {
      *count = 0;
      const GLuint index = glGetProgramResourceIndex(prog, GL_UNIFORM, (name + "[0]").c_str());
      if (index != GL_INVALID_INDEX) {
        const GLenum prop = GL_ARRAY_SIZE;
        glGetProgramResourceiv(prog, GL_UNIFORM, index, 1, &prop, 1, nullptr, count);
      } else if (loc >= 0) {
        *count = 1;
      }
    }
    return loc;
  };
  if (vs) {
    raw->vsF = arrayUniform(vs->code.floatConstants, &raw->vsFCount);
    raw->vsFCount = std::min<GLint>(raw->vsFCount, kVSConstantsF);
    raw->vsI = arrayUniform(vs->code.intConstants, nullptr);
    raw->vsB = arrayUniform(vs->code.boolConstants, nullptr);
    for (UINT i = 0; i < 4; ++i) {
      const GLint loc = uniform(("d3d_VertexSampler" + std::to_string(i)).c_str());
      if (loc >= 0) glProgramUniform1i(prog, loc, static_cast<GLint>(kVertexSamplerUnit + i));
    }
    for (const auto& [name, sampler] : vs->code.samplers) {
      const GLint loc = uniform(name.c_str());
      const int slot = samplerSlot(sampler);
      if (loc >= 0)
        glProgramUniform1i(prog, loc, slot < 16 ? slot : static_cast<GLint>(kVertexSamplerUnit) + slot - 17);
    }
    for (BYTE usage = 0; usage <= D3DDECLUSAGE_SAMPLE; ++usage)
      for (BYTE index = 0; index < 8; ++index)
        if (conventionalLocation(usage, index) >= 0)
          raw->attributes.push_back({{usage, index}, conventionalLocation(usage, index)});
    for (const auto& attribute : vs->code.attributes) {
      const auto& usage = attribute.second;
      const GLint loc = glGetAttribLocation(prog, attribute.first.c_str());
      if (loc >= 0) {
        raw->attributes.erase(std::remove_if(raw->attributes.begin(), raw->attributes.end(),
                                             [&](const auto& a) { return a.first == usage || a.second == loc; }),
                              raw->attributes.end());
        raw->attributes.push_back({usage, loc});
      }
    }
  } else {
    for (BYTE usage = 0; usage <= D3DDECLUSAGE_SAMPLE; ++usage)
      for (BYTE index = 0; index < 8; ++index)
        if (conventionalLocation(usage, index) >= 0)
          raw->attributes.push_back({{usage, index}, conventionalLocation(usage, index)});
  }
  if (ps) {
    raw->psF = arrayUniform(ps->code.floatConstants, &raw->psFCount);
    raw->psFCount = std::min<GLint>(raw->psFCount, kPSConstantsF);
    raw->psI = arrayUniform(ps->code.intConstants, nullptr);
    raw->psB = arrayUniform(ps->code.boolConstants, nullptr);
    for (const auto& [name, sampler] : ps->code.samplers) {
      const GLint loc = uniform(name.c_str());
      const int slot = samplerSlot(sampler);
      if (loc >= 0)
        glProgramUniform1i(prog, loc, slot < 16 ? slot : static_cast<GLint>(kVertexSamplerUnit) + slot - 17);
    }
  }
  for (UINT i = 0; i < 16; ++i) {
    const GLint loc = uniform(("d3d_Sampler" + std::to_string(i)).c_str());
    if (loc >= 0) glProgramUniform1i(prog, loc, static_cast<GLint>(i));
  }
  return raw;
}

// ---------------------------------------------------------------------------
// Drawing

GLuint GLDevice::sampler(const std::array<DWORD, kSamplerStates>& s, bool mipmapped) {
  SamplerKey key;
  key.v = {s[D3DSAMP_ADDRESSU],
           s[D3DSAMP_ADDRESSV],
           s[D3DSAMP_ADDRESSW],
           s[D3DSAMP_BORDERCOLOR],
           s[D3DSAMP_MAGFILTER],
           s[D3DSAMP_MINFILTER],
           mipmapped ? s[D3DSAMP_MIPFILTER] : 0u,
           s[D3DSAMP_MIPMAPLODBIAS],
           s[D3DSAMP_MAXMIPLEVEL],
           s[D3DSAMP_MAXANISOTROPY]};
  auto it = samplers_.find(key);
  if (it != samplers_.end()) return it->second;
  GLuint smp = 0;
  glCreateSamplers(1, &smp);
  const DWORD mag = key.v[4], min = key.v[5], mip = key.v[6];
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, glAddress(key.v[0]));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, glAddress(key.v[1]));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, glAddress(key.v[2]));
  float border[4];
  colorToFloats(key.v[3], border);
  glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
  glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, mag == D3DTEXF_POINT || mag == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
  const bool minLinear = !(min == D3DTEXF_POINT || min == D3DTEXF_NONE);
  GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
  if (mip == D3DTEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (mip >= D3DTEXF_LINEAR) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, minFilter);
  const bool aniso = mag == D3DTEXF_ANISOTROPIC || min == D3DTEXF_ANISOTROPIC;
  const float amount = aniso ? std::clamp(static_cast<float>(key.v[9]), 1.0f, maxAnisotropy_) : 1.0f;
  if (maxAnisotropy_ > 1.0f) glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY, amount);
  glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, asFloat(key.v[7]));
  glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, static_cast<float>(key.v[8]));
  samplers_[key] = smp;
  return smp;
}

bool GLDevice::isRenderTarget(const Image& image) {
  for (UINT i = 0; i < kRenderTargets; ++i)
    if (SurfaceImpl* rt = renderTarget(i); rt && &rt->image() == &image) return true;
  SurfaceImpl* ds = depthStencil();
  return ds != nullptr && &ds->image() == &image;
}

void GLDevice::applyTextures() {
  const DeviceState& st = state();
  for (UINT slot = 0; slot < kSamplers; ++slot) {
    if (slot == kPixelSamplers) continue;  // the displacement map sampler has no unit
    const UINT unit = slot < kPixelSamplers ? slot : kVertexSamplerUnit + (slot - kPixelSamplers - 1);
    TextureBase* t = st.textures[slot];
    GLImage* g = t ? gpu(t->image()) : nullptr;
    const GLuint tex = g ? g->storage() : 0;
    // A texture that is also a render target now is not read by this draw
    // (Direct3D leaves that undefined): its mip levels are made when it is
    // sampled again, and only for sampling that uses them.
    if (g && !isRenderTarget(t->image()))
      prepareSampled(t->image(), st.samplerStates[slot][D3DSAMP_MIPFILTER] != D3DTEXF_NONE);
    if (boundTextures_[unit] != tex) {
      boundTextures_[unit] = tex;
      glBindTextureUnit(unit, tex);
    }
    if (g) {
      const GLuint smp = sampler(st.samplerStates[slot], t->image().gpuLevels > 1);
      if (boundSamplers_[unit] != smp) {
        boundSamplers_[unit] = smp;
        glBindSampler(unit, smp);
      }
    }
  }
}

void GLDevice::applyRenderState(bool rhw) {
  const DeviceState& st = state();
  const auto& rs = st.renderStates;
  const D3DVIEWPORT9& vp = st.viewport;
  const std::array<GLint, 4> v{static_cast<GLint>(vp.X), static_cast<GLint>(vp.Y), static_cast<GLint>(vp.Width),
                               static_cast<GLint>(vp.Height)};
  if (v != viewport_) {
    viewport_ = v;
    glViewport(v[0], v[1], v[2], v[3]);
  }
  const std::array<float, 2> range = rhw ? std::array<float, 2>{0.0f, 1.0f} : std::array<float, 2>{vp.MinZ, vp.MaxZ};
  if (range != depthRange_) {
    depthRange_ = range;
    glDepthRangef(range[0], range[1]);
  }
  RECT scissor = st.scissorRect;
  setScissor(rs[D3DRS_SCISSORTESTENABLE] != 0, &scissor);

  // Culling: Direct3D culls the named winding.
  const DWORD cull = rs[D3DRS_CULLMODE];
  setCap(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
  if (!rsKnown_ || rsCache_[0] != cull) {
    rsCache_[0] = cull;
    if (cull == D3DCULL_CW) glCullFace(GL_FRONT);
    if (cull == D3DCULL_CCW) glCullFace(GL_BACK);
  }

  SurfaceImpl* ds = depthStencil();
  const bool hasDepth = ds && canRenderTo(*ds);
  const bool hasStencil = hasDepth && formatInfo(ds->image().format)->stencil;
  setCap(GL_DEPTH_TEST, hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE);
  setDepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
  if (!rsKnown_ || rsCache_[1] != rs[D3DRS_ZFUNC]) {
    rsCache_[1] = rs[D3DRS_ZFUNC];
    glDepthFunc(glCompare(rs[D3DRS_ZFUNC]));
  }

  const bool stencil = hasStencil && rs[D3DRS_STENCILENABLE];
  setCap(GL_STENCIL_TEST, stencil);
  if (stencil) {
    const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    const DWORD ref = rs[D3DRS_STENCILREF], mask = rs[D3DRS_STENCILMASK];
    const std::array<DWORD, 10> s{rs[D3DRS_STENCILFUNC],
                                  rs[D3DRS_STENCILFAIL],
                                  rs[D3DRS_STENCILZFAIL],
                                  rs[D3DRS_STENCILPASS],
                                  twoSided,
                                  rs[D3DRS_CCW_STENCILFUNC],
                                  rs[D3DRS_CCW_STENCILFAIL],
                                  rs[D3DRS_CCW_STENCILZFAIL],
                                  rs[D3DRS_CCW_STENCILPASS],
                                  0u};
    bool same = rsKnown_;
    for (UINT i = 0; i < 10; ++i) same = same && rsCache_[2 + i] == s[i];
    same = same && rsCache_[12] == ref && rsCache_[13] == mask;
    if (!same) {
      for (UINT i = 0; i < 10; ++i) rsCache_[2 + i] = s[i];
      rsCache_[12] = ref;
      rsCache_[13] = mask;
      const GLint r = static_cast<GLint>(ref & 0xFF);
      glStencilFuncSeparate(GL_FRONT, glCompare(s[0]), r, mask);
      glStencilOpSeparate(GL_FRONT, glStencilOp(s[1]), glStencilOp(s[2]), glStencilOp(s[3]));
      glStencilFuncSeparate(GL_BACK, glCompare(twoSided ? s[5] : s[0]), r, mask);
      glStencilOpSeparate(GL_BACK, glStencilOp(twoSided ? s[6] : s[1]), glStencilOp(twoSided ? s[7] : s[2]),
                          glStencilOp(twoSided ? s[8] : s[3]));
    }
    setStencilWriteMask(rs[D3DRS_STENCILWRITEMASK]);
  }

  const bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  setCap(GL_BLEND, blend);
  if (blend) {
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    const std::array<DWORD, 7> b{rs[D3DRS_SRCBLEND],
                                 rs[D3DRS_DESTBLEND],
                                 separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND],
                                 separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND],
                                 rs[D3DRS_BLENDOP],
                                 separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP],
                                 rs[D3DRS_BLENDFACTOR]};
    // Targets whose alpha is unused read 1 there, as a format without alpha.
    DWORD opaque = 0;
    for (UINT i = 0; i < kRenderTargets; ++i) {
      SurfaceImpl* rt = renderTarget(i);
      const GLImage* g = rt ? gpu(rt->image()) : nullptr;
      if (g && g->unusedAlpha) opaque |= 1u << i;
    }
    bool same = rsKnown_ && blendOpaqueTargets_ == opaque;
    for (UINT i = 0; i < 7; ++i) same = same && rsCache_[20 + i] == b[i];
    if (!same) {
      for (UINT i = 0; i < 7; ++i) rsCache_[20 + i] = b[i];
      blendOpaqueTargets_ = opaque;
      GLenum cs, cd, as, ad;
      blendPair(b[0], b[1], &cs, &cd);
      blendPair(b[2], b[3], &as, &ad);
      glBlendFuncSeparate(cs, cd, as, ad);
      if (opaque != 0) {
        blendPair(withOpaqueDestination(b[0]), withOpaqueDestination(b[1]), &cs, &cd);
        blendPair(withOpaqueDestination(b[2]), withOpaqueDestination(b[3]), &as, &ad);
        for (UINT i = 0; i < kRenderTargets; ++i)
          if (opaque & (1u << i)) glBlendFuncSeparatei(i, cs, cd, as, ad);
      }
      glBlendEquationSeparate(glBlendOp(b[4]), glBlendOp(b[5]));
      float f[4];
      colorToFloats(b[6], f);
      glBlendColor(f[0], f[1], f[2], f[3]);
    }
  }

  setColorMask(0, rs[D3DRS_COLORWRITEENABLE]);
  setColorMask(1, rs[D3DRS_COLORWRITEENABLE1]);
  setColorMask(2, rs[D3DRS_COLORWRITEENABLE2]);
  setColorMask(3, rs[D3DRS_COLORWRITEENABLE3]);
  colorMasksKnown_ = true;

  const DWORD fill = rs[D3DRS_FILLMODE];
  if (!rsKnown_ || rsCache_[30] != fill) {
    rsCache_[30] = fill;
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
  }

  const DWORD bias = rs[D3DRS_DEPTHBIAS], slope = rs[D3DRS_SLOPESCALEDEPTHBIAS];
  const bool offset = (bias != 0 || slope != 0) && hasDepth;
  setCap(GL_POLYGON_OFFSET_FILL, offset);
  setCap(GL_POLYGON_OFFSET_LINE, offset);
  setCap(GL_POLYGON_OFFSET_POINT, offset);
  if (offset && (!rsKnown_ || rsCache_[31] != bias || rsCache_[32] != slope)) {
    rsCache_[31] = bias;
    rsCache_[32] = slope;
    const int bits = gpu(ds->image())->format->depthBits;
    glPolygonOffset(asFloat(slope), asFloat(bias) * static_cast<float>(1u << std::min(bits, 24)));
  }

  const DWORD planes = rs[D3DRS_CLIPPING] && !rhw ? rs[D3DRS_CLIPPLANEENABLE] : 0;
  for (UINT i = 0; i < kClipPlanes; ++i) setCap(GL_CLIP_DISTANCE0 + i, (planes >> i) & 1);

  if (!rsKnown_ || rsCache_[33] != rs[D3DRS_POINTSIZE]) {
    rsCache_[33] = rs[D3DRS_POINTSIZE];
    glPointSize(std::clamp(asFloat(rs[D3DRS_POINTSIZE]), 1.0f, 64.0f));
  }
  rsKnown_ = true;
}

void GLDevice::applyUniforms(GLProgram& p, bool rhw) {
  const DeviceState& st = state();
  const D3DVIEWPORT9& vp = st.viewport;
  if (p.ffVertex) {
    if (p.transformGen != transformGeneration()) {
      p.transformGen = transformGeneration();
      const D3DMATRIX& world = st.transforms[256];
      const D3DMATRIX wvp = multiply(multiply(world, st.transforms[D3DTS_VIEW]), st.transforms[D3DTS_PROJECTION]);
      // Direct3D's rows become GLSL's columns: the shader computes M * v.
      glProgramUniformMatrix4fv(p.program, p.wvp, 1, GL_FALSE, &wvp.m[0][0]);
      glProgramUniformMatrix4fv(p.program, p.world, 1, GL_FALSE, &world.m[0][0]);
    }
    if (rhw) {
      const std::array<float, 4> v{static_cast<float>(vp.X), static_cast<float>(vp.Y),
                                   2.0f / static_cast<float>(vp.Width), 2.0f / static_cast<float>(vp.Height)};
      if (v != p.lastViewport) {
        p.lastViewport = v;
        glProgramUniform4fv(p.program, p.viewport, 1, v.data());
      }
    }
  }
  // Half a pixel less 1/256 (see the fixed-function vertex stage).
  constexpr float kShift = 2.0f * 0.49609375f;
  const std::array<float, 4> fixup{kShift / static_cast<float>(vp.Width), -kShift / static_cast<float>(vp.Height), 0,
                                   0};
  if (p.posFixup >= 0 && fixup != p.lastFixup) {
    p.lastFixup = fixup;
    glProgramUniform4fv(p.program, p.posFixup, 1, fixup.data());
  }
  // Only enabled planes reach the shader; the others give a distance of 0.
  // Some drivers clip by every distance the vertex stage writes, enabled or
  // not, so a plane left over from an earlier clipped draw would cut away
  // the geometry of later draws that use no clip planes.
  const DWORD clipMask =
      st.renderStates[D3DRS_CLIPPING] && !rhw ? st.renderStates[D3DRS_CLIPPLANEENABLE] & ((1u << kClipPlanes) - 1) : 0;
  if (p.clipPlanes >= 0 && (p.clipGen != clipPlaneGeneration() || p.lastClipMask != clipMask)) {
    p.clipGen = clipPlaneGeneration();
    p.lastClipMask = clipMask;
    std::array<float, 4 * kClipPlanes> planes{};
    for (UINT i = 0; i < kClipPlanes; ++i)
      if ((clipMask >> i) & 1) std::copy(st.clipPlanes[i].begin(), st.clipPlanes[i].end(), planes.begin() + 4 * i);
    glProgramUniform4fv(p.program, p.clipPlanes, kClipPlanes, planes.data());
  }
  const DWORD func =
      st.renderStates[D3DRS_ALPHATESTENABLE] ? st.renderStates[D3DRS_ALPHAFUNC] : static_cast<DWORD>(D3DCMP_ALWAYS);
  if (p.alphaFunc >= 0 && func != p.lastAlphaFunc) {
    p.lastAlphaFunc = func;
    glProgramUniform1i(p.program, p.alphaFunc, static_cast<GLint>(func));
  }
  const DWORD ref = st.renderStates[D3DRS_ALPHAREF] & 0xFF;
  if (p.alphaRef >= 0 && ref != p.lastAlphaRef) {
    p.lastAlphaRef = ref;
    glProgramUniform1f(p.program, p.alphaRef, static_cast<float>(ref));
  }
  if (p.ffPixel) {
    const DWORD tf = st.renderStates[D3DRS_TEXTUREFACTOR];
    if (p.tfactor >= 0 && tf != p.lastTFactor) {
      p.lastTFactor = tf;
      float f[4];
      colorToFloats(tf, f);
      glProgramUniform4fv(p.program, p.tfactor, 1, f);
    }
    if (p.stageConstants >= 0) {
      std::array<DWORD, 8> c{};
      for (UINT i = 0; i < kStages; ++i) c[i] = st.stageStates[i][D3DTSS_CONSTANT];
      if (!p.stageConstantsSet || c != p.lastStageConstants) {
        p.stageConstantsSet = true;
        p.lastStageConstants = c;
        float f[32];
        for (UINT i = 0; i < kStages; ++i) colorToFloats(c[i], f + 4 * i);
        glProgramUniform4fv(p.program, p.stageConstants, kStages, f);
      }
    }
  }
  if (!p.ffVertex && p.vsConstGen != vsConstantGeneration()) {
    p.vsConstGen = vsConstantGeneration();
    if (p.vsF >= 0 && p.vsFCount > 0) glProgramUniform4fv(p.program, p.vsF, p.vsFCount, st.vsConstantsF[0].data());
    if (p.vsI >= 0) glProgramUniform4iv(p.program, p.vsI, kConstantsI, st.vsConstantsI[0].data());
    if (p.vsB >= 0) glProgramUniform1iv(p.program, p.vsB, kConstantsB, st.vsConstantsB.data());
  }
  if (!p.ffPixel && p.psConstGen != psConstantGeneration()) {
    p.psConstGen = psConstantGeneration();
    if (p.psF >= 0 && p.psFCount > 0) glProgramUniform4fv(p.program, p.psF, p.psFCount, st.psConstantsF[0].data());
    if (p.psI >= 0) glProgramUniform4iv(p.program, p.psI, kConstantsI, st.psConstantsI[0].data());
    if (p.psB >= 0) glProgramUniform1iv(p.program, p.psB, kConstantsB, st.psConstantsB.data());
  }
}

GLintptr GLDevice::ringWrite(GLuint* buffer, GLsizeiptr* size, GLintptr* cursor, const void* data, GLsizeiptr bytes) {
  const GLsizeiptr aligned = (bytes + 255) & ~GLsizeiptr{255};
  if (aligned > *size) {
    *size = std::max(*size * 2, aligned);
    glNamedBufferData(*buffer, *size, nullptr, GL_STREAM_DRAW);
    *cursor = 0;
  } else if (*cursor + aligned > *size) {
    glNamedBufferData(*buffer, *size, nullptr, GL_STREAM_DRAW);  // orphan and start over
    *cursor = 0;
  }
  const GLintptr at = *cursor;
  glNamedBufferSubData(*buffer, at, bytes, data);
  *cursor += aligned;
  return at;
}

void GLDevice::applyVertexInput(const DrawCall& call, GLProgram& p, GLuint upBuffer, GLintptr upOffset) {
  const DeviceState& st = state();
  const VertexDeclImpl* decl = call.declaration;
  if (decl != lastDecl_ || &p != lastDeclProgram_) {
    lastDecl_ = decl;
    lastDeclProgram_ = &p;
    std::array<bool, 16> used{};
    for (const D3DVERTEXELEMENT9& e : decl->elements) {
      BYTE usage = e.Usage;
      if (usage == D3DDECLUSAGE_POSITIONT && p.ffVertex) usage = D3DDECLUSAGE_POSITION;
      GLint loc = p.attributeFor(usage, e.UsageIndex);
      if (loc < 0 && e.Usage == D3DDECLUSAGE_POSITIONT) loc = p.attributeFor(D3DDECLUSAGE_POSITION, e.UsageIndex);
      if (loc < 0 || loc >= 16 || used[loc]) continue;
      used[loc] = true;
      const AttribFormat f = attribFormat(e.Type);
      glEnableVertexArrayAttrib(vao_, static_cast<GLuint>(loc));
      glVertexArrayAttribFormat(vao_, static_cast<GLuint>(loc), f.size, f.type, f.normalized, e.Offset);
      glVertexArrayAttribBinding(vao_, static_cast<GLuint>(loc), e.Stream);
    }
    for (GLuint i = 0; i < 16; ++i)
      if (!used[i]) glDisableVertexArrayAttrib(vao_, i);
  }
  for (const D3DVERTEXELEMENT9& e : decl->elements) {
    const UINT s = e.Stream;
    GLuint buf = 0;
    GLintptr offset = 0;
    GLsizei stride = 0;
    GLuint divisor = 0;
    if (upBuffer && s == 0) {
      buf = upBuffer;
      offset = upOffset;
      stride = static_cast<GLsizei>(call.upStride);
    } else {
      const StreamSource& src = st.streams[s];
      if (!src.buffer) continue;
      prepareBuffer(*src.buffer);
      auto* b = static_cast<GLBuffer*>(src.buffer->backend.get());
      if (!b) continue;
      buf = b->buffer;
      offset = src.offset;
      stride = static_cast<GLsizei>(src.stride);
      if (src.frequency & D3DSTREAMSOURCE_INSTANCEDATA) divisor = std::max(1u, src.frequency & 0x3fffffffu);
    }
    if (streamBuffers_[s] != buf || streamOffsets_[s] != offset || streamStrides_[s] != stride) {
      streamBuffers_[s] = buf;
      streamOffsets_[s] = offset;
      streamStrides_[s] = stride;
      glVertexArrayVertexBuffer(vao_, s, buf, offset, stride);
    }
    if (streamDivisors_[s] != divisor) {
      streamDivisors_[s] = divisor;
      glVertexArrayBindingDivisor(vao_, s, divisor);
    }
  }
}

namespace {

// Whether a draw with these states may change stencil values.
bool writesStencil(const std::array<DWORD, kRenderStates>& rs) {
  if (!rs[D3DRS_STENCILENABLE] || (rs[D3DRS_STENCILWRITEMASK] & 0xFF) == 0) return false;
  const bool ccw = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
  for (D3DRENDERSTATETYPE op : {D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS})
    if (rs[op] != D3DSTENCILOP_KEEP) return true;
  if (ccw)
    for (D3DRENDERSTATETYPE op : {D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS})
      if (rs[op] != D3DSTENCILOP_KEEP) return true;
  return false;
}

}  // namespace

HRESULT GLDevice::draw(const DrawCall& call) {
  if (!ensureCurrent()) return D3DERR_DRIVERINTERNALERROR;
  const DeviceState& st = state();
  const bool rhw = !st.vertexShader && call.declaration->hasPositionT();
  GLProgram* p = programFor(call, rhw);
  if (!p) {
    logLine("draw skipped: the shader program for this draw cannot be built");
    return D3DERR_INVALIDCALL;
  }
  const GLuint fbo = targetFramebuffer();
  // A draw may cover its targets in part: what it does not cover reads as
  // zero.
  for (UINT i = 0; i < kRenderTargets; ++i)
    if (SurfaceImpl* rt = renderTarget(i); rt && canRenderTo(*rt)) defineSub(rt->sub());
  if (SurfaceImpl* ds = depthStencil(); ds && canRenderTo(*ds)) defineSub(ds->sub());
  bindDrawFramebuffer(fbo);
  applyRenderState(rhw);
  applyTextures();
  if (program_ != p->program) {
    program_ = p->program;
    glUseProgram(p->program);
  }
  applyUniforms(*p, rhw);

  GLuint upBuffer = 0;
  GLintptr upOffset = 0;
  if (call.upVertices) {
    upOffset = ringWrite(&vertexRing_, &vertexRingSize_, &vertexCursor_, call.upVertices, call.upVertexBytes);
    upBuffer = vertexRing_;
  }
  applyVertexInput(call, *p, upBuffer, upOffset);

  const GLenum mode = glPrimitive(call.type);
  switch (call.kind) {
    case DrawKind::Primitive:
    case DrawKind::PrimitiveUP:
      glDrawArrays(mode, static_cast<GLint>(call.startVertex), static_cast<GLsizei>(call.vertexCount));
      break;
    case DrawKind::IndexedPrimitive: {
      IndexBufferImpl* ib = st.indices;
      prepareBuffer(*ib);
      auto* b = static_cast<GLBuffer*>(ib->backend.get());
      if (!b) return D3DERR_DRIVERINTERNALERROR;
      if (elementBuffer_ != b->buffer) {
        elementBuffer_ = b->buffer;
        glVertexArrayElementBuffer(vao_, b->buffer);
      }
      const GLenum type = ib->indexSize() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
      const auto offset = static_cast<uintptr_t>(call.startIndex) * ib->indexSize();
      glDrawElementsInstancedBaseVertex(mode, static_cast<GLsizei>(call.indexCount), type,
                                        reinterpret_cast<const void*>(offset), static_cast<GLsizei>(call.instanceCount),
                                        call.baseVertex);
      break;
    }
    case DrawKind::IndexedPrimitiveUP: {
      const GLintptr at = ringWrite(&indexRing_, &indexRingSize_, &indexCursor_, call.upIndices, call.upIndexBytes);
      if (elementBuffer_ != indexRing_) {
        elementBuffer_ = indexRing_;
        glVertexArrayElementBuffer(vao_, indexRing_);
      }
      glDrawElements(mode, static_cast<GLsizei>(call.indexCount),
                     call.upIndexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(at));
      break;
    }
  }
  for (UINT i = 0; i < kRenderTargets; ++i)
    if (SurfaceImpl* rt = renderTarget(i); rt && canRenderTo(*rt)) markRendered(*rt);
  if (SurfaceImpl* ds = depthStencil(); ds && canRenderTo(*ds)) {
    markRendered(*ds);
    // Only a draw with the stencil test on and an operation that changes
    // the value writes stencil values, only within what it covers.
    if (formatInfo(ds->image().format)->stencil && writesStencil(st.renderStates)) {
      GLImage* g = gpu(ds->image());
      if (ds->image().subs.size() == 1) {
        g->stencilWritten(drawnArea(call, rhw));
      } else {
        g->forgetStencil();
      }
    }
  }
  return D3D_OK;
}

void GLImage::stencilWritten(const RECT& area) {
  if (area.right <= area.left || area.bottom <= area.top) return;
  uniformStencil = -1;
  if (stencilOutside < 0) return;
  RECT& d = stencilDrawn;
  if (d.right <= d.left || d.bottom <= d.top) {
    d = area;
  } else {
    d = RECT{std::min(d.left, area.left), std::min(d.top, area.top), std::max(d.right, area.right),
             std::max(d.bottom, area.bottom)};
  }
}

RECT GLDevice::drawnArea(const DrawCall& call, bool rhw) const {
  const DeviceState& st = state();
  const D3DVIEWPORT9& vp = st.viewport;
  RECT area{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
            static_cast<LONG>(vp.Y + vp.Height)};
  if (st.renderStates[D3DRS_SCISSORTESTENABLE]) {
    const RECT& sc = st.scissorRect;
    area = RECT{std::max(area.left, sc.left), std::max(area.top, sc.top), std::min(area.right, sc.right),
                std::min(area.bottom, sc.bottom)};
  }
  const bool triangles =
      call.type == D3DPT_TRIANGLELIST || call.type == D3DPT_TRIANGLESTRIP || call.type == D3DPT_TRIANGLEFAN;
  if (!rhw || !triangles || !call.upVertices) return area;
  const D3DVERTEXELEMENT9* e = call.declaration->find(D3DDECLUSAGE_POSITIONT, 0);
  if (!e || e->Stream != 0 || e->Type != D3DDECLTYPE_FLOAT4) return area;
  // Every vertex handed over (an index cannot reach past them).
  const UINT count = static_cast<UINT>(call.upVertexBytes / call.upStride);
  if (count == 0) return area;
  constexpr float kFar = 1.0e7f;
  float minX = std::numeric_limits<float>::infinity(), minY = minX;
  float maxX = -minX, maxY = -minX;
  for (UINT i = 0; i < count; ++i) {
    float xy[2];
    std::memcpy(xy, call.upVertices + static_cast<size_t>(i) * call.upStride + e->Offset, sizeof(xy));
    // Not a number or out of range: the whole area.
    if (!(std::fabs(xy[0]) < kFar && std::fabs(xy[1]) < kFar)) return area;
    minX = std::min(minX, xy[0]);
    maxX = std::max(maxX, xy[0]);
    minY = std::min(minY, xy[1]);
    maxY = std::max(maxY, xy[1]);
  }
  // A pixel further round each side than the positions reach.
  const RECT bounds{static_cast<LONG>(std::floor(minX)) - 1, static_cast<LONG>(std::floor(minY)) - 1,
                    static_cast<LONG>(std::ceil(maxX)) + 2, static_cast<LONG>(std::ceil(maxY)) + 2};
  return RECT{std::max(area.left, bounds.left), std::max(area.top, bounds.top), std::min(area.right, bounds.right),
              std::min(area.bottom, bounds.bottom)};
}

// ---------------------------------------------------------------------------
// Entry points

HRESULT createGLDevice(Direct3DImpl* d3d, const D3DDEVICE_CREATION_PARAMETERS& creation, D3DPRESENT_PARAMETERS& pp,
                       IDirect3DDevice9** out) {
  auto* device = new GLDevice(d3d, creation);
  const HRESULT hr = device->initialize(pp);
  if (FAILED(hr)) {
    device->Release();
    return hr;
  }
  *out = device;
  return D3D_OK;
}

std::vector<D3DDISPLAYMODE> sdlDisplayModes(D3DDISPLAYMODE* desktop) {
  std::vector<D3DDISPLAYMODE> modes;
  steadyOffscreenRendering();
  if (!win32::ensureVideo() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return modes;
  const int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m{};
    if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
    const D3DDISPLAYMODE d{static_cast<UINT>(m.w), static_cast<UINT>(m.h),
                           static_cast<UINT>(m.refresh_rate > 0 ? m.refresh_rate : 60), D3DFMT_X8R8G8B8};
    const bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& o) {
      return o.Width == d.Width && o.Height == d.Height && o.RefreshRate == d.RefreshRate;
    });
    if (!seen) modes.push_back(d);
  }
  SDL_DisplayMode dm{};
  if (desktop && SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0)
    *desktop = D3DDISPLAYMODE{static_cast<UINT>(dm.w), static_cast<UINT>(dm.h),
                              static_cast<UINT>(dm.refresh_rate > 0 ? dm.refresh_rate : 60), D3DFMT_X8R8G8B8};
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return modes;
}

const char* glRendererName() { return gRenderer.c_str(); }

}  // namespace d3d9::detail

namespace d3d9 {

void setWindowLookup(WindowLookup lookup) { detail::gWindowLookup = lookup ? lookup : &win32::getSDLWindow; }

bool openGLAvailable(std::string* why) {
  static int answer = -1;
  static std::string reason;
  if (answer < 0) {
    answer = 0;
    detail::steadyOffscreenRendering();
    if (!win32::ensureVideo() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      reason = std::string("SDL video: ") + SDL_GetError();
    } else {
      detail::setContextAttributes(false);
      SDL_Window* w = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      if (!w) {
        reason = std::string("window: ") + SDL_GetError();
      } else {
        SDL_GLContext c = detail::makeContext(w);
        if (!c) {
          reason = std::string("OpenGL 4.5 core context: ") + SDL_GetError();
        } else {
          SDL_GL_MakeCurrent(w, c);
          if (epoxy_gl_version() < 45) {
            reason = "OpenGL " + std::to_string(epoxy_gl_version() / 10) + "." +
                     std::to_string(epoxy_gl_version() % 10) + " is below 4.5";
          } else {
            answer = 1;
            if (const GLubyte* r = glGetString(GL_RENDERER)) detail::gRenderer = reinterpret_cast<const char*>(r);
          }
          SDL_GL_MakeCurrent(w, nullptr);
          SDL_GL_DeleteContext(c);
        }
        SDL_DestroyWindow(w);
      }
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }
  if (why) *why = reason;
  return answer == 1;
}

void setEventTiming(int depth) {
  detail::gTiming.depth = std::max(depth, 0);
  detail::gTiming.open.clear();
  detail::gTiming.started = false;
}

std::vector<std::pair<std::string, double>> takeEventTimes() {
  std::vector<std::pair<std::string, double>> out(detail::gTiming.seconds.begin(), detail::gTiming.seconds.end());
  detail::gTiming.seconds.clear();
  return out;
}

}  // namespace d3d9
