// What this Direct3D 9 layer offers beyond Direct3D's own interface: the
// choice of back end, hooks for tests, and the GLSL shader entry used by the
// effect system.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9.h"

struct SDL_Window;

namespace d3d9 {

// ---------------------------------------------------------------------------
// Back ends.
enum class Backend { Null, OpenGL };

// Direct3D objects of one back end (Direct3DCreate9 picks by the environment
// variable TOLVO_D3D_BACKEND: "null" gives the null device, anything else
// OpenGL). Reference count 1; null only when out of memory.
IDirect3D9* createNullDirect3D();
IDirect3D9* createGLDirect3D();
// An OpenGL Direct3D object whose adapter lists exactly the given display
// modes (format X8R8G8B8, a refresh rate of 0 read as 60; modes of zero size
// are left out, and with none left the usual list applies): for offscreen
// pictures at sizes no screen offers.
IDirect3D9* createGLDirect3D(const std::vector<D3DDISPLAYMODE>& modes);

// The back end of a device (Null for a null pointer).
Backend backendOf(IDirect3DDevice9* device);

// Under SDL's "offscreen" video driver the OpenGL device asks Mesa's
// software rasterizer to work on the calling thread (LP_NUM_THREADS=0 unless
// the environment sets it), which keeps frame times steady on small targets.
//
// Whether an OpenGL 4.5 core context can be made here (SDL video, a window,
// the context, clip control). The first call probes; later calls repeat the
// answer. On false, *why (when given) says what failed.
bool openGLAvailable(std::string* why = nullptr);

// The SDL window behind a device window handle: by default the window
// layer's (win32::getSDLWindow); a test may install another (null restores
// the default). Without a handle, or when the lookup answers null, the OpenGL
// device renders into a hidden window of its own (offscreen use: tests,
// tools). The window must have been created with SDL_WINDOW_OPENGL.
using WindowLookup = SDL_Window* (*)(HWND);
void setWindowLookup(WindowLookup lookup);

// Event timing for benchmarks (OpenGL back end): with a depth above 0 every
// performance event (D3DPERF_BeginEvent) down to that depth waits for the
// driver where it begins and where it ends, and the wall time between two
// such points is charged to the events open then: their names joined with
// '/', to the depth ("" outside every event). The waits are the honest
// measure on a software driver, whose work lands wherever the program waits
// for it; they cost the overlap of the program and the driver, so the sum is
// somewhat above an untimed frame. Depth 0 (the default) switches it off.
void setEventTiming(int depth);
// The seconds charged since the last call, by event path; empties the table.
std::vector<std::pair<std::string, double>> takeEventTimes();

// Messages of the layer (failed calls, refused input) go to stderr with the
// prefix "d3d9: "; a handler takes them instead (null restores stderr).
using LogHandler = void (*)(const char* line);
void setLogHandler(LogHandler handler);

// ---------------------------------------------------------------------------
// Device loss. Direct3D loses a device when another program takes the
// screen; here that never happens by itself, so tests and the engine's
// "lost" handling force it: TestCooperativeLevel then answers
// D3DERR_DEVICELOST `lostAnswers` times (at least once), then
// D3DERR_DEVICENOTRESET until Reset succeeds. While lost, draws and clears
// are skipped and Present answers D3DERR_DEVICELOST.
HRESULT forceDeviceLost(IDirect3DDevice9* device, UINT lostAnswers = 1);

// Default-pool resources still alive (not counting the implicit back buffer
// and depth surface while nobody holds them); Reset needs 0.
UINT liveDefaultPoolResources(IDirect3DDevice9* device);

// Textures and surfaces whose storage the card holds now (OpenGL back end;
// 0 on the null device). The storage is made when one is first used: drawn
// into, cleared, filled, copied, locked or sampled. One made and released
// unused never takes the card's memory, nor the time the driver spends
// clearing it.
UINT texturesWithStorage(IDirect3DDevice9* device);

// Makes the device answer and behave as a card whose textures and surfaces
// are at most edge texels on a side (its caps, and creations above that
// fail), so tests can see how callers take a refused size. 0 is refused.
HRESULT setMaxTextureSize(IDirect3DDevice9* device, UINT edge);

// Makes the device behave as one on a display that cannot switch to full
// screen: a Reset asking for full screen answers D3DERR_NOTAVAILABLE and
// leaves the device not reset (a windowed Reset then works), so tests can
// see how callers take the refusal. false gives full screen back.
HRESULT refuseFullScreen(IDirect3DDevice9* device, bool refuse);

// ---------------------------------------------------------------------------
// The null device records every draw that reaches the pipeline.
enum class DrawKind { Primitive, IndexedPrimitive, PrimitiveUP, IndexedPrimitiveUP };

// Every render state at the time of a draw, read like the device's table
// (states[D3DRS_ZENABLE]; 0 past its end). Draws between which no render
// state changed share one copy, so recording stays cheap.
class DrawRenderStates {
 public:
  static constexpr std::size_t kCount = 256;
  using Table = std::array<DWORD, kCount>;

  DrawRenderStates() = default;
  explicit DrawRenderStates(std::shared_ptr<const Table> table) : m_table(std::move(table)) {}
  DWORD operator[](std::size_t state) const { return m_table && state < kCount ? (*m_table)[state] : 0; }
  const std::shared_ptr<const Table>& table() const { return m_table; }

 private:
  std::shared_ptr<const Table> m_table;
};

struct DrawRecord {
  DrawKind kind;
  D3DPRIMITIVETYPE primitiveType;
  UINT primitiveCount;
  UINT startVertex;     // DrawPrimitive
  INT baseVertexIndex;  // DrawIndexedPrimitive
  UINT minVertexIndex;
  UINT numVertices;
  UINT startIndex;
  UINT instanceCount;  // 1 without instancing
  // Pointers identify objects only; no reference is held.
  IDirect3DSurface9* renderTargets[4];
  IDirect3DSurface9* depthStencil;
  IDirect3DBaseTexture9* textures[16];
  IDirect3DVertexShader9* vertexShader;
  IDirect3DPixelShader9* pixelShader;
  IDirect3DVertexDeclaration9* declaration;  // the one set, or the one made for the FVF
  DWORD fvf;
  IDirect3DVertexBuffer9* streams[16];
  UINT streamOffsets[16];
  UINT streamStrides[16];
  IDirect3DIndexBuffer9* indices;
  D3DVIEWPORT9 viewport;
  RECT scissorRect;
  D3DMATRIX world, view, projection;
  DrawRenderStates renderStates;   // every render state at draw time
  std::vector<BYTE> upVertexData;  // the user-pointer vertices of UP draws
  std::vector<BYTE> upIndexData;   // and their indices
};

// The draws recorded since the device was made or the log was cleared; null
// for a device that is not a null device. The log keeps at least the last
// 4096 (at most 8192: the older half goes when it is full), so recording
// stays cheap. Sampler and texture-stage states are not recorded (read them
// from the device).
const std::vector<DrawRecord>* nullDrawLog(IDirect3DDevice9* device);
void clearNullDrawLog(IDirect3DDevice9* device);
// Presents counted by the null device.
UINT nullPresentCount(IDirect3DDevice9* device);

// ---------------------------------------------------------------------------
// GLSL shaders (GLSL 4.50 core; a missing "#version" line gets "#version 450
// core"). The OpenGL device compiles them; the null device checks them with
// glslang's GLSL front end (OpenGL 4.5 core rules) and refuses what does not
// compile, so engine code and its tests behave alike on both.
//
// Conventions a shader follows (names can be overridden in the description):
// - Vertex inputs: layout(location = L) with L from the declaration usage:
//   POSITION0/POSITIONT0 0, BLENDWEIGHT0 1, BLENDINDICES0 2, NORMAL0 3,
//   COLOR0 4, COLOR1 5, TANGENT0 6, BINORMAL0 7, TEXCOORD0..7 8..15.
//   `attributes` binds other inputs by name instead.
// - Between the stages: TEXCOORDn at location n (0..7), COLOR0 at 8,
//   COLOR1 at 9, FOG at 10. The fixed-function stages use exactly these,
//   so a pixel shader runs with pre-transformed or fixed-function vertices,
//   and a vertex shader with the fixed-function pixel stage.
// - Float constants: uniform vec4 d3d_VSConstants[N] / d3d_PSConstants[N]
//   (SetVertexShaderConstantF / SetPixelShaderConstantF registers 0..N-1);
//   integer: ivec4 d3d_VSConstantsI[16] / d3d_PSConstantsI[16]; boolean:
//   int d3d_VSConstantsB[16] / d3d_PSConstantsB[16].
// - Samplers: d3d_Sampler0..d3d_Sampler15 in the pixel shader (sampler
//   stages 0..15), d3d_VertexSampler0..3 in the vertex shader
//   (D3DVERTEXTEXTURESAMPLER0..3); `samplers` binds other names.
// - The vertex shader writes gl_Position in Direct3D's clip space; the layer
//   adds Direct3D's pixel-centre offset and the user clip planes
//   (D3DRS_CLIPPLANEENABLE, planes in clip space), and the pixel stage gets
//   the alpha test (D3DRS_ALPHATESTENABLE) on its first colour output, in
//   the draws made with the test on only (the others keep the driver's
//   early depth rejection).
//   A source must therefore not declare a function or variable named
//   "d3d9_user_main", nor redeclare gl_PerVertex.
struct GLSLAttribute {
  const char* name;
  BYTE usage;  // D3DDECLUSAGE
  BYTE usageIndex;
};

struct GLSLSampler {
  const char* name;
  DWORD sampler;  // 0..15, or D3DVERTEXTEXTURESAMPLER0..3
};

struct GLSLShaderDesc {
  const char* source = nullptr;
  const GLSLAttribute* attributes = nullptr;  // vertex shaders only
  UINT attributeCount = 0;
  const GLSLSampler* samplers = nullptr;
  UINT samplerCount = 0;
  const char* floatConstants = nullptr;  // default d3d_VSConstants / d3d_PSConstants
  const char* intConstants = nullptr;    // default d3d_VSConstantsI / d3d_PSConstantsI
  const char* boolConstants = nullptr;   // default d3d_VSConstantsB / d3d_PSConstantsB
};

// D3D_OK with the shader (reference count 1); D3DERR_INVALIDCALL for bad
// arguments or a compile error, whose text goes to *errors when given.
HRESULT createGLSLVertexShader(IDirect3DDevice9* device, const GLSLShaderDesc& desc, IDirect3DVertexShader9** shader,
                               std::string* errors = nullptr);
HRESULT createGLSLPixelShader(IDirect3DDevice9* device, const GLSLShaderDesc& desc, IDirect3DPixelShader9** shader,
                              std::string* errors = nullptr);

// ---------------------------------------------------------------------------
// Vertex layout helpers (also used by the helper library).

// Bytes of one element of a D3DDECLTYPE (0 for UNUSED or unknown types).
UINT declTypeSize(BYTE type);
// Bytes of one vertex of an FVF code (0 for an invalid code).
UINT fvfVertexSize(DWORD fvf);
// The declaration of an FVF code, end record included; D3DERR_INVALIDCALL
// for an invalid code. `elements` must hold MAXD3DDECLLENGTH + 1 entries.
HRESULT declarationFromFVF(DWORD fvf, D3DVERTEXELEMENT9* elements);
// The FVF code of a declaration, or 0 when none describes it.
DWORD fvfFromDeclaration(const D3DVERTEXELEMENT9* elements);

// ---------------------------------------------------------------------------
// Texel formats.
struct FormatInfo {
  D3DFORMAT format;
  const char* name;  // "D3DFMT_A8R8G8B8"
  UINT blockBytes;   // bytes per texel, or per 4x4 block when compressed
  UINT blockSize;    // 1, or 4 for the DXT formats
  bool compressed;
  bool depth;
  bool stencil;
  bool floatingPoint;
  bool hasAlpha;
};
// Null for a format this layer does not know.
const FormatInfo* formatInfo(D3DFORMAT format);
// Bytes of one row of texels (or of 4x4 blocks) and the number of such rows.
UINT formatRowPitch(D3DFORMAT format, UINT width);
UINT formatRowCount(D3DFORMAT format, UINT height);
// One texel to red, green, blue, alpha (depth formats: depth, stencil, 0, 1)
// and back; false for compressed and unknown formats.
bool decodeTexel(D3DFORMAT format, const void* texel, float rgba[4]);
bool encodeTexel(D3DFORMAT format, const float rgba[4], void* texel);
// One 4x4 block of DXT1..DXT5 to 16 texels of red, green, blue, alpha bytes
// (row by row).
bool decodeDXTBlock(D3DFORMAT format, const void* block, BYTE rgba[16][4]);

}  // namespace d3d9
