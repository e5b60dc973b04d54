// The device: all of Direct3D's state handling, resource creation and
// argument checking, shared by the back ends. A back end supplies the
// drawing, clearing, copying and presentation.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/d3d9/core/objects.h"
#include "platform/d3d9/core/state.h"

namespace d3d9::detail {

// Declared only by name, because this header stores and passes nothing but a pointer to it.
class Direct3DImpl;

// One draw as the back end sees it, arguments checked.
struct DrawCall {
  // Says which group of the fields below applies: the indexed draws add an index range, and the
  // draws from user memory fill the up fields in place of bound buffers.
  DrawKind kind;
  D3DPRIMITIVETYPE type;
  // Counts primitives, not vertices: 2 triangles are 6 vertices as a list but 4 as a strip.
  UINT primitiveCount;
  UINT vertexCount;  // non-indexed: vertices drawn
  UINT indexCount;   // indexed: indices drawn
  UINT startVertex;
  // Added to every index before the vertex is fetched, and signed for that reason: index 5 with a
  // base of -2 reads vertex 3.
  INT baseVertex;
  // With numVertices this bounds the vertices the indices may refer to, counted before baseVertex
  // is added: minIndex 10 and numVertices 4 cover indices 10 to 13.
  UINT minIndex;
  UINT numVertices;
  // Counted in indices, not bytes: a start of 6 is byte 12 of a buffer of 16-bit indices.
  UINT startIndex;
  // The Direct3D draw methods have no such argument. The number comes from state, through the
  // stream frequencies set by SetStreamSourceFreq.
  UINT instanceCount;
  VertexDeclImpl* declaration;  // the effective declaration
  // Draws from user memory: stream 0 and the indices.
  const BYTE* upVertices;
  UINT upStride;
  UINT upVertexBytes;
  // Like upVertices, this is the application's own memory, which it may free or overwrite as soon
  // as the draw method returns. A back end has to use it up or copy it within draw().
  const BYTE* upIndices;
  UINT upIndexSize;
  UINT upIndexBytes;
};

// Vertices of `count` primitives of a type.
UINT verticesForPrimitives(D3DPRIMITIVETYPE type, UINT count);

// An abstract COM device built in two steps: the constructor takes the identity, then initialize()
// sets up the swap chain once the derived class exists. The interface methods are the
// application's side, the pure virtuals below the back end's. Teardown mirrors construction: the
// derived destructor calls shutdown() before its own parts go away.
class DeviceBase : public IDirect3DDevice9 {
 public:
  // Virtual calls made from a base constructor don't reach the derived class, so nothing here can
  // rely on the back end's hooks. Work that needs them belongs in initialize().
  DeviceBase(Direct3DImpl* d3d, Backend backend, const D3DDEVICE_CREATION_PARAMETERS& creation);
  // Not copyable: the object has its own reference count and holds raw pointers to bound surfaces,
  // which a copy would duplicate without taking references.
  DeviceBase(const DeviceBase&) = delete;
  DeviceBase& operator=(const DeviceBase&) = delete;

  // Second construction step, by the back end's factory: the swap chain's
  // surfaces for the parameters (which may be completed: sizes, formats).
  HRESULT initialize(D3DPRESENT_PARAMETERS& pp);

  Backend backend() const { return backend_; }
  const D3DCAPS9& caps() const { return caps_; }
  const D3DPRESENT_PARAMETERS& presentParameters() const { return pp_; }
  // Read-only on purpose: changes go through the setters, so that the generation counters and
  // state block recording stay in step with the values.
  const DeviceState& state() const { return state_; }
  // Hands out the plain pointer without adding a reference, unlike GetRenderTarget. The index
  // isn't checked and must be below kRenderTargets; an empty slot gives null.
  SurfaceImpl* renderTarget(UINT i) const { return renderTargets_[i]; }
  SurfaceImpl* depthStencil() const { return depthStencil_; }
  SurfaceImpl* backBuffer() const { return backBuffer_; }

  // Bookkeeping of objects (see Object).
  void objectRevived(bool defaultPool);
  // Must balance objectRevived with the same defaultPool value, otherwise the unsigned count of
  // live default-pool objects drifts or wraps below zero.
  void objectDropped(bool defaultPool);
  // Direct3D 9 wants the application's default-pool resources released before Reset, which is why
  // these objects are counted apart from the others.
  UINT liveDefaultPool() const { return liveDefault_; }

  // Device loss (d3d9::forceDeviceLost).
  void forceLost(UINT lostAnswers);
  // The largest texture edge the device answers and accepts
  // (d3d9::setMaxTextureSize).
  void setMaxTextureSize(UINT edge) { caps_.MaxTextureWidth = caps_.MaxTextureHeight = edge; }
  // A display that cannot switch to full screen (d3d9::refuseFullScreen).
  void refuseFullScreen(bool refuse) { refuseFullScreen_ = refuse; }
  // True for NotReset as well as Lost: a device that is ready to be reset still counts as lost
  // until its state is Ok again.
  bool isLost() const { return lost_ != LostState::Ok; }
  ULONGLONG drawCount() const { return drawCount_; }

  // Back-end hooks used by resources.
  virtual void initImage(Image&) {}
  // The image and buffer hooks do nothing by default, so a back end that needs no storage of its
  // own can leave them out.
  virtual void initBuffer(BufferBase&) {}
  // Makes the memory copy of a subresource current (reads the card's copy
  // back when it is newer).
  virtual void syncToCpu(SubResource&) {}
  // Rebuilds the mip chain of an AUTOGENMIPMAP texture's card copy.
  virtual void generateMips(Image&) {}
  // Textures whose card storage exists (d3d9::texturesWithStorage).
  virtual UINT texturesWithStorage() const { return 0; }
  // Shaders.
  virtual HRESULT compileShader(bool vertex, ShaderCode& code, std::unique_ptr<BackendData>& backend,
                                std::string* errors) = 0;

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  // The count starts at 1, so the creator already owns a reference and ends the device's life with
  // a Release that has no matching AddRef.
  ULONG Release() override;

  // IDirect3DDevice9
  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  // Accepted without effect; it reports success and evicts nothing.
  HRESULT EvictManagedResources() override { return D3D_OK; }
  HRESULT GetDirect3D(IDirect3D9** d3d) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;
  HRESULT SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* bitmap) override;
  void SetCursorPosition(int x, int y, DWORD flags) override;
  BOOL ShowCursor(BOOL show) override;
  // With a single implicit swap chain, 0 is the one valid value for the swapChain arguments of the
  // other methods.
  UINT GetNumberOfSwapChains() override { return 1; }
  HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override;
  // The third parameter is a window handle that happens to be called override, legal because the
  // word is special only after a declarator. The back end's present() takes just the two
  // rectangles, so neither the window nor the dirty region reaches it through that call.
  HRESULT Present(const RECT* src, const RECT* dst, HWND override, const RGNDATA* dirty) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) override;
  HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
  HRESULT SetDialogBoxMode(BOOL) override { return D3D_OK; }
  void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
  void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
  // A levels value of 0 asks for the full mip chain, which follows the larger edge: 256 by 64 has
  // 9 levels, from 256 down to 1.
  HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** out, HANDLE* shared) override;
  HRESULT CreateVolumeTexture(UINT w, UINT h, UINT d, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DVolumeTexture9** out, HANDLE* shared) override;
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** out, HANDLE* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                             HANDLE* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                            HANDLE* shared) override;
  HRESULT CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality, BOOL lockable,
                             IDirect3DSurface9** out, HANDLE* shared) override;
  HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                                    BOOL discard, IDirect3DSurface9** out, HANDLE* shared) override;
  HRESULT UpdateSurface(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                        const POINT* dstPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* rt, IDirect3DSurface9* dst) override;
  HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dst) override;
  HRESULT StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                      D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
  HRESULT CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out,
                                      HANDLE* shared) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* rt) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** rt) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* ds) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** ds) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override;
  HRESULT SetViewport(const D3DVIEWPORT9* vp) override;
  HRESULT GetViewport(D3DVIEWPORT9* vp) override;
  HRESULT SetMaterial(const D3DMATERIAL9* m) override;
  HRESULT GetMaterial(D3DMATERIAL9* m) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetClipPlane(DWORD index, const float* plane) override;
  HRESULT GetClipPlane(DWORD index, float* plane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** out) override;
  // Opens a span that ends at EndStateBlock, in which setters record into a block instead of
  // changing the current state. recording() tells the two modes apart.
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(IDirect3DStateBlock9** out) override;
  HRESULT SetClipStatus(const D3DCLIPSTATUS9* status) override;
  HRESULT GetClipStatus(D3DCLIPSTATUS9* status) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** out) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT ValidateDevice(DWORD* passes) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;
  HRESULT SetSoftwareVertexProcessing(BOOL software) override;
  BOOL GetSoftwareVertexProcessing() override { return softwareVP_; }
  HRESULT SetNPatchMode(float segments) override;
  float GetNPatchMode() override { return nPatchSegments_; }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices, UINT startIndex,
                               UINT count) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                 const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** out) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** out) override;
  // Start and count are in registers of four floats: start 4 with count 2 reads 8 floats and fills
  // registers 4 and 5.
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
  // Integer registers also hold four values each, so count 2 reads 8 ints.
  HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override;
  HRESULT GetVertexShaderConstantI(UINT start, int* data, UINT count) override;
  // Boolean registers hold one value each, so count 3 reads just 3 BOOLs, unlike the float and
  // integer versions.
  HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
  HRESULT GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** out, UINT* offset, UINT* stride) override;
  // The setting packs flags and a number. D3DSTREAMSOURCE_INDEXEDDATA | 10 on stream 0 with
  // D3DSTREAMSOURCE_INSTANCEDATA | 1 on stream 1 draws 10 instances and steps stream 1 once per
  // instance.
  HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override;
  HRESULT GetStreamSourceFreq(UINT stream, UINT* setting) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** out) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** out) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** out) override;
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
  HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override;
  HRESULT GetPixelShaderConstantI(UINT start, int* data, UINT count) override;
  HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override;
  HRESULT GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) override;
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** out) override;

  // The GLSL entry (d3d9::createGLSL*Shader).
  HRESULT createShader(bool vertex, const GLSLShaderDesc& desc, IUnknown** out, std::string* errors);

  // Applies a recorded or captured state block through the setters.
  void applyState(const StateMask& mask, const DeviceState& from);
  // The current state into a block (used by CreateStateBlock and Capture).
  void captureInto(StateBlockImpl& block);

  // Generation counters the back ends use to skip unchanged work.
  ULONGLONG transformGeneration() const { return transformGen_; }
  // Vertex and pixel constants are counted apart, so a change to one set doesn't make a back end
  // upload the other again.
  ULONGLONG vsConstantGeneration() const { return vsConstGen_; }
  ULONGLONG psConstantGeneration() const { return psConstGen_; }
  ULONGLONG clipPlaneGeneration() const { return clipPlaneGen_; }

 protected:
  // Protected, so outside code can't delete a device through a DeviceBase pointer and has to go
  // through Release. When this runs the derived part is already destroyed, so back-end hooks can
  // no longer be called.
  ~DeviceBase() override;
  // Unbinds everything and drops the swap chain; called by the back end's
  // destructor while the back end still works.
  void shutdown();

  // Back-end work. Rectangles are already clipped to the surfaces.
  virtual HRESULT backendReset(D3DPRESENT_PARAMETERS& pp) = 0;
  // Returns nothing, so a back end has no way to report a failed clear to the caller, unlike
  // draw().
  virtual void clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
  // The two rectangles may differ in size, in which case the filter decides how pixels are
  // sampled.
  virtual HRESULT stretchRect(SurfaceImpl& src, const RECT& srcRect, SurfaceImpl& dst, const RECT& dstRect,
                              D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT colorFill(SurfaceImpl& surface, const RECT& rect, D3DCOLOR color) = 0;
  virtual HRESULT readRenderTarget(SurfaceImpl& rt, SurfaceImpl& dst) = 0;
  // Failures (a program that does not link, a lost context) come back as
  // an error of the draw call.
  virtual HRESULT draw(const DrawCall& call) = 0;
  virtual HRESULT present(const RECT* src, const RECT* dst) = 0;
  virtual void applyCursor() {}

  // Operations on the memory copies, for the null device and as fallbacks.
  void cpuClear(SurfaceImpl& surface, const RECT& rect, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
  HRESULT cpuStretch(SurfaceImpl& src, const RECT& srcRect, SurfaceImpl& dst, const RECT& dstRect,
                     D3DTEXTUREFILTERTYPE filter);
  void cpuFill(SurfaceImpl& surface, const RECT& rect, D3DCOLOR color);
  // Copies a rectangle of equal size and format between memory copies.
  static void cpuCopyRect(SubResource& src, const RECT& srcRect, SubResource& dst, POINT dstPoint);

  // Creates a surface of the implicit swap chain.
  std::unique_ptr<Image> makeImage(ImageKind kind, D3DFORMAT format, DWORD usage, D3DPOOL pool, UINT w, UINT h, UINT d,
                                   UINT levels, bool lockable);

  Direct3DImpl* d3d_;
  Backend backend_;
  D3DDEVICE_CREATION_PARAMETERS creation_;
  // Not fixed after creation: setMaxTextureSize overwrites both edge limits, so read them from
  // here at each use instead of keeping a copy.
  D3DCAPS9 caps_{};
  D3DPRESENT_PARAMETERS pp_{};
  D3DGAMMARAMP gamma_{};
  bool cursorVisible_ = false;

 private:
  // Direct3D 9 separates a device that can't be restored yet (Lost) from one that waits for Reset
  // (NotReset). Anything other than Ok makes isLost() true.
  enum class LostState { Ok, Lost, NotReset };

  void setDefaultState();
  void releaseState();
  HRESULT createSwapChainSurfaces();
  void dropSwapChainSurfaces();
  // Takes a non-const reference because checking may also complete the values: a windowed swap
  // chain may leave its size at 0 or its format unknown.
  HRESULT validatePresentParameters(D3DPRESENT_PARAMETERS& pp);
  // The common step between the public draw methods and the back end's draw(). The call is still
  // changeable here but const from draw() onwards.
  HRESULT submitDraw(DrawCall& call);
  VertexDeclImpl* declarationForFVF(DWORD fvf);
  bool recording() const { return recording_ != nullptr; }
  // The slot is passed by reference so that the pointer itself can be replaced. The new value has
  // to be referenced before the old one is let go, or binding the same object again could destroy
  // it on its last reference.
  template <class T>
  static void rebind(T*& slot, T* value);
  static void rebindSurface(SurfaceImpl*& slot, SurfaceImpl* value);
  static void rebindTexture(TextureBase*& slot, TextureBase* value);

  ULONG refs_ = 1;
  UINT liveDefault_ = 0;
  LostState lost_ = LostState::Ok;
  UINT lostAnswers_ = 0;
  bool refuseFullScreen_ = false;
  bool inScene_ = false;
  bool softwareVP_ = false;
  // 0 means N-patch tessellation is off.
  float nPatchSegments_ = 0.0f;
  D3DCLIPSTATUS9 clipStatus_{};
  ULONGLONG drawCount_ = 0;
  // They start at 1, so a back end that remembers 0 as its last seen value finds everything
  // changed on its first draw.
  ULONGLONG transformGen_ = 1, vsConstGen_ = 1, psConstGen_ = 1, clipPlaneGen_ = 1;

  DeviceState state_;
  // Null except while a state block is being recorded; recording() is just this test.
  StateBlockImpl* recording_ = nullptr;
  // Kept outside DeviceState, as is the depth surface, so applyState, which works from a
  // DeviceState, doesn't carry these bindings. Null marks an unbound slot.
  std::array<SurfaceImpl*, kRenderTargets> renderTargets_{};
  SurfaceImpl* depthStencil_ = nullptr;
  SurfaceImpl* backBuffer_ = nullptr;
  // Separate from depthStencil_, because the application may bind another depth surface while the
  // swap chain's own one has to stay known for its release.
  SurfaceImpl* autoDepth_ = nullptr;
  // Keyed by the FVF code, so setting the same code again can reuse its declaration instead of
  // building a new one.
  std::unordered_map<DWORD, VertexDeclImpl*> fvfDeclarations_;
  // Belongs to shutdown(), which has to run from the derived destructor, before this base class is
  // destroyed.
  bool shutDown_ = false;
};

// The device behind an interface pointer of this layer, or null.
DeviceBase* deviceOf(IDirect3DDevice9* device);

}  // namespace d3d9::detail
