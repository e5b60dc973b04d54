// The device's state handling, resource creation and argument checks.
#include "platform/d3d9/core/device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/core/direct3d.h"
#include "platform/d3d9/core/log.h"

namespace d3d9::detail {
namespace {

// Float render states travel in a DWORD, so setDefaultState stores their bit pattern; converting
// the number would give the integer 1 instead.
constexpr DWORD kOne = 0x3F800000u;  // 1.0f
// Upper limit for one texture, with its levels and faces added up, or for one buffer: 1 << 30 is
// 1,073,741,824 bytes. The surface creators check width and height against the caps instead.
constexpr size_t kMaxResourceBytes = size_t{1} << 30;

D3DMATRIX identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Formats that validatePresentParameters accepts for a back buffer. renderTargetFormat further
// down is a wider list, for surfaces and textures that are drawn into.
bool isBackBufferFormat(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_R5G6B5:
      return true;
    default:
      return false;
  }
}

RECT intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet would otherwise give a negative size. Example: x 0 to 10 and x 20
  // to 30 give left 20 and right 10; right is raised to 20, so the result is empty and emptyRect
  // recognises it.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

bool emptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT surfaceRect(SurfaceImpl& s) {
  return RECT{0, 0, static_cast<LONG>(s.sub().width), static_cast<LONG>(s.sub().height)};
}

// Besides lying within the surface, the rectangle must be at least one texel in size. left and top
// are tested first, so right and bottom are positive by the time they are cast to UINT and
// compared with the size.
bool rectInside(const RECT& r, SurfaceImpl& s) {
  return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top &&
         static_cast<UINT>(r.right) <= s.sub().width && static_cast<UINT>(r.bottom) <= s.sub().height;
}

// One texel of any format, compressed ones included, as floats.
void fetchTexel(SubResource& sub, UINT x, UINT y, float out[4]) {
  const D3DFORMAT fmt = sub.image->format;
  const FormatInfo* info = formatInfo(fmt);
  const BYTE* base = sub.data();
  // Compressed formats are stored as 4x4 blocks, so the whole block around the texel is decoded
  // and one entry taken from it. Texel (6, 9) lies in block column 1 and block row 2, at entry (9
  // % 4) * 4 + 6 % 4 = 6.
  if (info->compressed) {
    BYTE block[16][4];
    decodeDXTBlock(
        fmt, base + static_cast<size_t>(y / 4) * sub.rowPitch + static_cast<size_t>(x / 4) * info->blockBytes, block);
    const BYTE* t = block[(y % 4) * 4 + (x % 4)];
    for (int i = 0; i < 4; ++i) out[i] = t[i] / 255.0f;
    return;
  }
  decodeTexel(fmt, base + static_cast<size_t>(y) * sub.rowPitch + static_cast<size_t>(x) * info->blockBytes, out);
}

}  // namespace

// Number of vertices, or of indices for an indexed draw, that count primitives read. Ten triangles
// need 30 as a list but 12 as a strip or fan, where each one after the first adds a single vertex.
// An unknown type gives 0.
UINT verticesForPrimitives(D3DPRIMITIVETYPE type, UINT count) {
  switch (type) {
    case D3DPT_POINTLIST:
      return count;
    case D3DPT_LINELIST:
      return count * 2;
    case D3DPT_LINESTRIP:
      return count + 1;
    case D3DPT_TRIANGLELIST:
      return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return count + 2;
    default:
      return 0;
  }
}

// Null for a null pointer and also for a device of another implementation, since the dynamic_cast
// then fails.
DeviceBase* deviceOf(IDirect3DDevice9* device) { return device ? dynamic_cast<DeviceBase*>(device) : nullptr; }

DeviceBase::DeviceBase(Direct3DImpl* d3d, Backend backend, const D3DDEVICE_CREATION_PARAMETERS& creation)
    : d3d_(d3d), backend_(backend), creation_(creation) {
  // The device keeps its parent alive until the Release in the destructor. The caps are read once
  // here, and the argument checks below use this copy.
  d3d_->AddRef();
  d3d_->GetDeviceCaps(creation.AdapterOrdinal, creation.DeviceType, &caps_);
  for (UINT i = 0; i < 256; ++i) {
    // Identity ramp: multiplying by 257 spreads 0 to 255 over the full 16-bit range, so 128
    // becomes 32896 and 255 becomes 65535.
    const WORD v = static_cast<WORD>(i * 257);
    gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = v;
  }
}

DeviceBase::~DeviceBase() {
  // shutdown does nothing if it has already run, so it may also be called earlier. The parent is
  // released last, after the device's own objects have been let go.
  shutdown();
  d3d_->Release();
}

// Lets go of what the device holds: an unfinished recording, the bound state, the targets, the
// swap chain surfaces and the cached FVF declarations. The targets are unbound before the swap
// chain surfaces lose the device's own bind, and the declaration cache goes after releaseState,
// because one of its declarations may still be bound there.
void DeviceBase::shutdown() {
  if (shutDown_) return;
  // Set before the work starts, so that a nested call returns at once.
  shutDown_ = true;
  if (recording_) {
    recording_->destroyUnattached();
    recording_ = nullptr;
  }
  releaseState();
  for (int i = 0; i < static_cast<int>(kRenderTargets); ++i) rebindSurface(renderTargets_[i], nullptr);
  rebindSurface(depthStencil_, nullptr);
  dropSwapChainSurfaces();
  for (auto& [fvf, decl] : fvfDeclarations_) decl->releaseBind();
  fvfDeclarations_.clear();
}

HRESULT DeviceBase::QueryInterface(REFIID riid, void** out) {
  return answerQuery(this, riid, out, {&IID_IUnknown, &IID_IDirect3DDevice9});
}

ULONG DeviceBase::AddRef() { return ++refs_; }

ULONG DeviceBase::Release() {
  // Should an object that is let go during destruction come here through objectDropped, the count
  // is already zero. Returning keeps it from wrapping around and the device from being deleted a
  // second time.
  if (refs_ == 0) return 0;
  if (--refs_ == 0) {
    delete this;
    return 0;
  }
  return refs_;
}

// A live object holds a reference on the device, taken here and given back in objectDropped, so
// the device outlasts the objects its user still holds. Those of the default pool are counted as
// well, because Reset refuses to run while liveDefault_ is above zero.
void DeviceBase::objectRevived(bool defaultPool) {
  if (defaultPool) ++liveDefault_;
  AddRef();
}

void DeviceBase::objectDropped(bool defaultPool) {
  if (defaultPool && liveDefault_ > 0) --liveDefault_;
  // This may delete the device, so no member may be touched after it.
  Release();
}

template <class T>
void DeviceBase::rebind(T*& slot, T* value) {
  // Binding the same object again moves no counts. Otherwise the new object is bound first, the
  // slot is updated and the old one is released last: the release may end the old object's life,
  // and by then the slot no longer points to it.
  if (slot == value) return;
  if (value) value->addBind();
  T* old = slot;
  slot = value;
  if (old) old->releaseBind();
}

// Same order as in rebind, but the bind is counted on bindObject() and not on the surface itself.
void DeviceBase::rebindSurface(SurfaceImpl*& slot, SurfaceImpl* value) {
  if (slot == value) return;
  if (value) value->bindObject().addBind();
  SurfaceImpl* old = slot;
  slot = value;
  if (old) old->bindObject().releaseBind();
}

// As rebindSurface, with the bind counted on the texture's object().
void DeviceBase::rebindTexture(TextureBase*& slot, TextureBase* value) {
  if (slot == value) return;
  if (value) value->object().addBind();
  TextureBase* old = slot;
  slot = value;
  if (old) old->object().releaseBind();
}

// Common path for the images of textures, surfaces and the swap chain: the image is built, passed
// through initImage, and then owned by the caller through the unique_ptr.
std::unique_ptr<Image> DeviceBase::makeImage(ImageKind kind, D3DFORMAT format, DWORD usage, D3DPOOL pool, UINT w,
                                             UINT h, UINT d, UINT levels, bool lockable) {
  auto image = std::make_unique<Image>(this, kind, format, usage, pool, w, h, d, levels, lockable);
  initImage(*image);
  return image;
}

// ---------------------------------------------------------------------------
// Swap chain, reset, loss

HRESULT DeviceBase::validatePresentParameters(D3DPRESENT_PARAMETERS& pp) {
  // Two parameters are filled in besides being checked: a back buffer count of 0 becomes 1, and an
  // unknown format in windowed mode becomes X8R8G8B8. The struct passed in is changed even if a
  // later check fails, which is why Reset hands over a copy.
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  if (pp.BackBufferCount > 3) {
    logLine("present parameters: %u back buffers (at most 3)", pp.BackBufferCount);
    return D3DERR_INVALIDCALL;
  }
  // The copy effect is limited to a single back buffer; the other effects may have up to three.
  if (pp.SwapEffect < D3DSWAPEFFECT_DISCARD || pp.SwapEffect > D3DSWAPEFFECT_COPY ||
      (pp.SwapEffect == D3DSWAPEFFECT_COPY && pp.BackBufferCount != 1)) {
    logLine("present parameters: invalid swap effect %d", static_cast<int>(pp.SwapEffect));
    return D3DERR_INVALIDCALL;
  }
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN && pp.Windowed) pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (!isBackBufferFormat(pp.BackBufferFormat)) {
    logLine("present parameters: back buffer format %d is not a display format", static_cast<int>(pp.BackBufferFormat));
    return D3DERR_INVALIDCALL;
  }
  if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) {
    logLine("present parameters: multisampling is not supported");
    return D3DERR_INVALIDCALL;
  }
  // The depth format matters only when the device is to make the depth surface itself; otherwise
  // the field is not looked at.
  if (pp.EnableAutoDepthStencil) {
    const FormatInfo* f = formatInfo(pp.AutoDepthStencilFormat);
    if (!f || !f->depth) {
      logLine("present parameters: %d is not a depth format", static_cast<int>(pp.AutoDepthStencilFormat));
      return D3DERR_INVALIDCALL;
    }
  }
  if (pp.Windowed && pp.FullScreen_RefreshRateInHz != 0) {
    logLine("present parameters: a refresh rate is given for windowed mode");
    return D3DERR_INVALIDCALL;
  }
  // A zero size is let through in windowed mode, where Direct3D allows it.
  if (!pp.Windowed && (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0)) {
    logLine("present parameters: full screen needs a back buffer size");
    return D3DERR_INVALIDCALL;
  }
  if (pp.BackBufferWidth > caps_.MaxTextureWidth || pp.BackBufferHeight > caps_.MaxTextureHeight) {
    logLine("present parameters: back buffer %ux%u too large", pp.BackBufferWidth, pp.BackBufferHeight);
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

// Builds the surfaces from pp_ and not from an argument, so pp_ must hold the wanted parameters
// beforehand. Reset relies on this to rebuild the old chain when the backend refuses the new one.
// One surface stands for the whole chain, whatever BackBufferCount says.
HRESULT DeviceBase::createSwapChainSurfaces() {
  auto bb =
      makeImage(ImageKind::Surface, pp_.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, pp_.BackBufferWidth,
                pp_.BackBufferHeight, 1, 1, (pp_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
  backBuffer_ = new SurfaceImpl(this, std::move(bb), ImplicitTag{});
  // makeInternal and not attach, because no caller receives this surface: the device owns it
  // through one bind, which dropSwapChainSurfaces gives back.
  backBuffer_->makeInternal();
  if (pp_.EnableAutoDepthStencil) {
    auto ds = makeImage(ImageKind::Surface, pp_.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                        pp_.BackBufferWidth, pp_.BackBufferHeight, 1, 1, false);
    autoDepth_ = new SurfaceImpl(this, std::move(ds), ImplicitTag{});
    autoDepth_->makeInternal();
  }
  return D3D_OK;
}

// The pointers are nulled after the binds are given back, so a second call finds nothing to
// release. renderTargets_ and depthStencil_ hold binds of their own, which shutdown and Reset
// clear first.
void DeviceBase::dropSwapChainSurfaces() {
  if (backBuffer_) backBuffer_->releaseBind();
  if (autoDepth_) autoDepth_->releaseBind();
  backBuffer_ = autoDepth_ = nullptr;
}

// The order matters: the parameters are checked and completed, the backend is set up, and then
// they are stored in pp_, from which the surfaces are made. setDefaultState comes last because it
// binds those surfaces and takes the viewport size from pp_. A failure returns before pp_ or the
// state is touched.
HRESULT DeviceBase::initialize(D3DPRESENT_PARAMETERS& pp) {
  HRESULT hr = validatePresentParameters(pp);
  if (FAILED(hr)) return hr;
  hr = backendReset(pp);
  if (FAILED(hr)) return hr;
  pp_ = pp;
  createSwapChainSurfaces();
  setDefaultState();
  return D3D_OK;
}

// Gives back the binds held in state_ (textures, vertex buffers, index buffer, declaration,
// shaders) and nulls the pointers. The render targets and the depth surface are not part of state_
// and stay bound.
void DeviceBase::releaseState() {
  for (auto& t : state_.textures) rebindTexture(t, nullptr);
  for (auto& s : state_.streams) rebind(s.buffer, static_cast<VertexBufferImpl*>(nullptr));
  rebind(state_.indices, static_cast<IndexBufferImpl*>(nullptr));
  rebind(state_.declaration, static_cast<VertexDeclImpl*>(nullptr));
  rebind(state_.vertexShader, static_cast<VertexShaderImpl*>(nullptr));
  rebind(state_.pixelShader, static_cast<PixelShaderImpl*>(nullptr));
}

void DeviceBase::setDefaultState() {
  // Must come before the assignment below, which overwrites the pointers in state_ without giving
  // their binds back.
  releaseState();
  DeviceState& s = state_;
  s = DeviceState{};
  auto& rs = s.renderStates;
  rs.fill(0);
  // Depth testing starts enabled only if the device has made a depth surface of its own.
  rs[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGEND] = kOne;
  rs[D3DRS_FOGDENSITY] = kOne;
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = kOne;
  rs[D3DRS_POINTSIZE_MIN] = kOne;
  rs[D3DRS_POINTSCALE_A] = kOne;
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_DEBUGMONITORTOKEN] = 0xbaadcafeu;
  rs[D3DRS_POINTSIZE_MAX] = 0x42800000u;  // 64.0f
  // The bits stand for red, green, blue and alpha, so 0xF lets the four channels through on each
  // of the four targets.
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] = rs[D3DRS_COLORWRITEENABLE3] =
      0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONDEGREE] = 3;
  rs[D3DRS_NORMALDEGREE] = 1;
  rs[D3DRS_MINTESSELLATIONLEVEL] = kOne;
  rs[D3DRS_MAXTESSELLATIONLEVEL] = kOne;
  rs[D3DRS_ADAPTIVETESS_Z] = kOne;
  rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  for (auto& samp : s.samplerStates) {
    samp.fill(0);
    samp[D3DSAMP_ADDRESSU] = samp[D3DSAMP_ADDRESSV] = samp[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    samp[D3DSAMP_MAGFILTER] = samp[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    samp[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    samp[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (UINT i = 0; i < kStages; ++i) {
    auto& st = s.stageStates[i];
    st.fill(0);
    // Stage 0 multiplies the texture with the current colour and takes alpha from the texture. The
    // later stages are off, which ends the fixed-function chain after one texture.
    st[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    st[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage reads the texture coordinate set of its own number until told otherwise.
    st[D3DTSS_TEXCOORDINDEX] = i;
    st[D3DTSS_COLORARG0] = st[D3DTSS_ALPHAARG0] = st[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  for (auto& m : s.transforms) m = identity();
  for (auto& st : s.streams) st = StreamSource{};
  // Targets: the back buffer and the automatic depth surface.
  rebindSurface(renderTargets_[0], backBuffer_);
  for (UINT i = 1; i < kRenderTargets; ++i) rebindSurface(renderTargets_[i], nullptr);
  rebindSurface(depthStencil_, autoDepth_);
  s.viewport = D3DVIEWPORT9{0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.0f, 1.0f};
  s.scissorRect = RECT{0, 0, static_cast<LONG>(pp_.BackBufferWidth), static_cast<LONG>(pp_.BackBufferHeight)};
  // The generation counters belong to the device and not to DeviceState, so the assignment above
  // did not reset them. They go up because transforms, shader constants and clip planes have just
  // changed, and a value derived under an older number must not be taken for current.
  ++transformGen_;
  ++vsConstGen_;
  ++psConstGen_;
  ++clipPlaneGen_;
}

// Counts down a loss started by forceLost. With lostAnswers 2, the first two calls return
// D3DERR_DEVICELOST; the second of them already moves the state to NotReset, so the third returns
// D3DERR_DEVICENOTRESET. This method does not lead back to Ok; a successful Reset does.
HRESULT DeviceBase::TestCooperativeLevel() {
  switch (lost_) {
    case LostState::Ok:
      return D3D_OK;
    case LostState::Lost:
      if (lostAnswers_ > 0) --lostAnswers_;
      if (lostAnswers_ == 0) lost_ = LostState::NotReset;
      return D3DERR_DEVICELOST;
    case LostState::NotReset:
      return D3DERR_DEVICENOTRESET;
  }
  return D3D_OK;
}

void DeviceBase::forceLost(UINT lostAnswers) {
  lost_ = LostState::Lost;
  // At least one answer, so the loss is reported once even when 0 is passed.
  lostAnswers_ = std::max(1u, lostAnswers);
}

// Rebuilds the swap chain for new parameters. While the state is Lost the call is refused without
// changes; TestCooperativeLevel has to move it on to NotReset first. Refused parameters, living
// default-pool resources or a failing backend put the device into NotReset even if it was working
// before, and draws then have no effect until a later Reset succeeds.
HRESULT DeviceBase::Reset(D3DPRESENT_PARAMETERS* pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  if (lost_ == LostState::Lost) return D3DERR_DEVICELOST;
  // An open recording is refused without touching lost_, so the device goes on as before.
  if (recording_) {
    logLine("Reset while a state block is being recorded");
    return D3DERR_INVALIDCALL;
  }
  // The count is kept by objectRevived and objectDropped, so the caller has to release its
  // default-pool resources before the call can succeed.
  if (liveDefault_ > 0) {
    logLine("Reset refused: %u default-pool resources are still alive", liveDefault_);
    lost_ = LostState::NotReset;
    return D3DERR_INVALIDCALL;
  }
  // A copy is worked on: the caller's struct receives the completed values only after success.
  D3DPRESENT_PARAMETERS next = *pp;
  HRESULT hr = validatePresentParameters(next);
  if (FAILED(hr)) {
    lost_ = LostState::NotReset;
    return hr;
  }
  if (refuseFullScreen_ && !next.Windowed) {
    logLine("Reset refused: the display cannot switch to full screen");
    lost_ = LostState::NotReset;
    return D3DERR_NOTAVAILABLE;
  }
  if (inScene_) inScene_ = false;
  // Everything set on the device returns to its defaults; the swap chain is
  // made anew for the new parameters.
  for (UINT i = 0; i < kRenderTargets; ++i) rebindSurface(renderTargets_[i], nullptr);
  rebindSurface(depthStencil_, nullptr);
  releaseState();
  // By now the targets and the bound state have given up their binds, so the device's own bind on
  // the old surfaces is the last it holds when the backend is reset.
  dropSwapChainSurfaces();
  hr = backendReset(next);
  if (FAILED(hr)) {
    // Keep a usable swap chain of the old parameters; the device stays
    // not reset until a Reset succeeds.
    createSwapChainSurfaces();
    setDefaultState();
    lost_ = LostState::NotReset;
    return hr;
  }
  // Stored only after the backend has accepted them: createSwapChainSurfaces and setDefaultState
  // read pp_, and the failure path above needs the old values still in it.
  pp_ = next;
  *pp = next;
  createSwapChainSurfaces();
  setDefaultState();
  lost_ = LostState::Ok;
  return D3D_OK;
}

HRESULT DeviceBase::Present(const RECT* src, const RECT* dst, HWND, const RGNDATA*) {
  // Lost and NotReset both answer D3DERR_DEVICELOST here; TestCooperativeLevel tells the two
  // apart.
  if (lost_ != LostState::Ok) return D3DERR_DEVICELOST;
  return present(src, dst);
}

// A fixed figure, 512 MiB or 536,870,912 bytes. It is not measured and does not shrink as
// resources are created.
UINT DeviceBase::GetAvailableTextureMem() { return 512u * 1024u * 1024u; }

HRESULT DeviceBase::GetDirect3D(IDirect3D9** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  *d3d = d3d_;
  // The caller receives a reference of its own and must release it.
  d3d_->AddRef();
  return D3D_OK;
}

HRESULT DeviceBase::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = caps_;
  return D3D_OK;
}

HRESULT DeviceBase::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
  // In full screen the display runs the mode this device was given, so the answer comes from the
  // present parameters. In windowed mode the adapter is asked for the desktop's mode.
  if (!pp_.Windowed) {
    *mode =
        D3DDISPLAYMODE{pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.FullScreen_RefreshRateInHz, pp_.BackBufferFormat};
    return D3D_OK;
  }
  return d3d_->GetAdapterDisplayMode(creation_.AdapterOrdinal, mode);
}

HRESULT DeviceBase::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  *params = creation_;
  return D3D_OK;
}

HRESULT DeviceBase::SetCursorProperties(UINT, UINT, IDirect3DSurface9* bitmap) {
  auto* s = bitmap ? dynamic_cast<SurfaceImpl*>(bitmap) : nullptr;
  // A null or foreign surface is refused in the same way as one of another format or with a side
  // above 256 texels. !s is tested first, so the image is not read through a null pointer.
  if (!s || s->image().format != D3DFMT_A8R8G8B8 || s->sub().width > 256 || s->sub().height > 256)
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

void DeviceBase::SetCursorPosition(int, int, DWORD) {}

BOOL DeviceBase::ShowCursor(BOOL show) {
  // The answer is the state before the call, so it has to be read before cursorVisible_ changes.
  const BOOL old = cursorVisible_;
  cursorVisible_ = show != FALSE;
  applyCursor();
  return old;
}

HRESULT DeviceBase::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // There is a single swap chain, number 0. The index is still checked against BackBufferCount, so
  // asking for buffer 1 of a chain with one buffer fails, as a caller used to Direct3D expects.
  if (swapChain != 0 || index >= pp_.BackBufferCount || !backBuffer_) return D3DERR_INVALIDCALL;
  // Every back buffer of the chain is the same surface here: a flip copies
  // the one surface to the window.
  *out = backBuffer_;
  backBuffer_->AddRef();
  return D3D_OK;
}

HRESULT DeviceBase::GetRasterStatus(UINT, D3DRASTER_STATUS*) {
  // No scan-line information (D3DCAPS_READ_SCANLINE is not offered).
  return D3DERR_INVALIDCALL;
}

void DeviceBase::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP* ramp) {
  // Kept for GetGammaRamp to return; a null ramp leaves the held one in place.
  if (ramp) gamma_ = *ramp;
}

void DeviceBase::GetGammaRamp(UINT, D3DGAMMARAMP* ramp) {
  if (ramp) *ramp = gamma_;
}

// ---------------------------------------------------------------------------
// Resource creation

namespace {

bool renderTargetFormat(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_L8:
    case D3DFMT_L16:
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F:
      return true;
    default:
      return false;
  }
}

// Number of levels down to a single texel, driven by the largest side. 256x64 gives 9 (256, 128
// and so on down to 1); a side of 100 gives 7 (100, 50, 25, 12, 6, 3, 1), the halves being rounded
// down.
UINT fullChain(UINT w, UINT h, UINT d) {
  UINT n = 1;
  for (UINT s = std::max({w, h, d}); s > 1; s >>= 1) ++n;
  return n;
}

}  // namespace

bool isRenderTargetFormat(D3DFORMAT f) { return renderTargetFormat(f); }

namespace {

// Checks the arguments common to the three texture kinds and settles the level count: levels comes
// in as asked for and goes out as the number to create. Size, pool, usage and format are tested
// before the levels, because the full chain and the byte count are worked out from size and
// format.
HRESULT checkTextureArgs(const D3DCAPS9& caps, ImageKind kind, UINT w, UINT h, UINT d, UINT& levels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool) {
  const FormatInfo* info = formatInfo(format);
  const char* what = kind == ImageKind::CubeTexture     ? "cube texture"
                     : kind == ImageKind::VolumeTexture ? "volume texture"
                                                        : "texture";
  if (!info) {
    logLine("%s: unknown format %d", what, static_cast<int>(format));
    return D3DERR_INVALIDCALL;
  }
  if (w == 0 || h == 0 || d == 0) {
    logLine("%s: zero size", what);
    return D3DERR_INVALIDCALL;
  }
  // A volume has a limit of its own, which applies to its depth as well; the other kinds pass 1
  // for d.
  const UINT maxSize = kind == ImageKind::VolumeTexture ? caps.MaxVolumeExtent : caps.MaxTextureWidth;
  if (w > maxSize || h > maxSize || d > maxSize) {
    logLine("%s: size %ux%ux%u above %u", what, w, h, d, maxSize);
    return D3DERR_INVALIDCALL;
  }
  if (pool < D3DPOOL_DEFAULT || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) {
    logLine("%s: render targets and depth surfaces live in the default pool", what);
    return D3DERR_INVALIDCALL;
  }
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (!renderTargetFormat(format) || kind == ImageKind::VolumeTexture)) {
    logLine("%s: %s cannot be a render target", what, info->name);
    return D3DERR_INVALIDCALL;
  }
  // Outside the scratch pool, a depth format needs depth-stencil usage and the other way round.
  // Scratch is exempt so that depth values can be held in plain memory there; the usage itself was
  // already refused above for pools other than the default one.
  if (((usage & D3DUSAGE_DEPTHSTENCIL) != 0) != info->depth && pool != D3DPOOL_SCRATCH) {
    logLine("%s: depth format and depth-stencil usage must go together (%s)", what, info->name);
    return D3DERR_INVALIDCALL;
  }
  if (info->depth && kind == ImageKind::VolumeTexture) return D3DERR_INVALIDCALL;
  const UINT full = fullChain(w, h, d);
  // With automatic mip maps the application works with one level, so 0 and 1 both end as 1.
  // Otherwise 0 asks for the full chain, and a count above the full chain is refused: a 256x64
  // texture may have at most 9 levels.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    if (levels > 1 || pool == D3DPOOL_SYSTEMMEM || info->compressed) {
      logLine("%s: automatic mip maps need 0 or 1 levels in a card pool, not compressed", what);
      return D3DERR_INVALIDCALL;
    }
    levels = 1;
  } else if (levels == 0) {
    levels = full;
  } else if (levels > full) {
    logLine("%s: %u levels for %ux%u", what, levels, w, h);
    return D3DERR_INVALIDCALL;
  }
  size_t total = 0;
  for (UINT l = 0; l < levels; ++l) {
    // The sides are halved separately and stop at 1. Level 7 of 256x64 is 2x1, since 64 >> 7 is 0
    // and is raised to 1; without that the level would count as no bytes.
    const UINT lw = std::max(1u, w >> l), lh = std::max(1u, h >> l), ld = std::max(1u, d >> l);
    total += static_cast<size_t>(formatRowPitch(format, lw)) * formatRowCount(format, lh) * ld;
  }
  // A cube has six faces, each with the same chain of levels.
  if (kind == ImageKind::CubeTexture) total *= 6;
  if (total > kMaxResourceBytes) {
    logLine("%s: %zu bytes is more than this device gives one resource", what, total);
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  return D3D_OK;
}

}  // namespace

HRESULT DeviceBase::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** out, HANDLE* shared) {
  // Shared handles are not offered, so a non-null shared is refused. *out is nulled right after
  // this test, so that a failure further on leaves the caller with null and not with an old
  // pointer. The resource creators below follow the same pattern.
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  HRESULT hr = checkTextureArgs(caps_, ImageKind::Texture, w, h, 1, levels, usage, format, pool);
  if (FAILED(hr)) return hr;
  // checkTextureArgs has settled levels, so it is at least 1 here even if the caller passed 0. The
  // texture takes over the image, and attach runs before the pointer is handed out.
  auto* tex = new TextureImpl(this, makeImage(ImageKind::Texture, format, usage, pool, w, h, 1, levels, true));
  tex->attach();
  *out = tex;
  return D3D_OK;
}

HRESULT DeviceBase::CreateVolumeTexture(UINT w, UINT h, UINT d, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DVolumeTexture9** out, HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The depth counts for the level chain like the other sides: a 16x16x64 volume asked for with 0
  // levels gets 7, because 64 is the largest side.
  HRESULT hr = checkTextureArgs(caps_, ImageKind::VolumeTexture, w, h, d, levels, usage, format, pool);
  if (FAILED(hr)) return hr;
  auto* tex =
      new VolumeTextureImpl(this, makeImage(ImageKind::VolumeTexture, format, usage, pool, w, h, d, levels, true));
  tex->attach();
  *out = tex;
  return D3D_OK;
}

HRESULT DeviceBase::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** out, HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The edge serves as both width and height, with a depth of 1. The six faces come in through the
  // kind, which also multiplies the byte count.
  HRESULT hr = checkTextureArgs(caps_, ImageKind::CubeTexture, edge, edge, 1, levels, usage, format, pool);
  if (FAILED(hr)) return hr;
  auto* tex =
      new CubeTextureImpl(this, makeImage(ImageKind::CubeTexture, format, usage, pool, edge, edge, 1, levels, true));
  tex->attach();
  *out = tex;
  return D3D_OK;
}

HRESULT DeviceBase::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                       HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // D3DPOOL_SCRATCH lies above D3DPOOL_SYSTEMMEM and is thereby refused, as Direct3D has no
  // scratch buffers. A dynamic buffer cannot be managed, the same rule as for textures.
  if (length == 0 || length > kMaxResourceBytes || pool > D3DPOOL_SYSTEMMEM || pool < D3DPOOL_DEFAULT ||
      ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)) {
    logLine("CreateVertexBuffer: invalid arguments (length %u, pool %d)", length, static_cast<int>(pool));
    return D3DERR_INVALIDCALL;
  }
  // A code of 0 means that the buffer has no fixed layout of its own. With a code, at least one
  // whole vertex must fit: a position with a diffuse colour takes 16 bytes, so a length of 12
  // fails.
  if (fvf != 0) {
    const UINT vsize = fvfVertexSize(fvf);
    if (vsize == 0 || length < vsize) {
      logLine("CreateVertexBuffer: FVF 0x%x invalid or longer than the buffer", fvf);
      return D3DERR_INVALIDCALL;
    }
  }
  auto* vb = new VertexBufferImpl(this, length, usage, fvf, pool);
  // Runs before attach and before *out is set, so the caller does not see a buffer that has not
  // been through it.
  initBuffer(*vb);
  vb->attach();
  *out = vb;
  return D3D_OK;
}

HRESULT DeviceBase::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** out, HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (length == 0 || length > kMaxResourceBytes || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
      pool > D3DPOOL_SYSTEMMEM || pool < D3DPOOL_DEFAULT || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)) {
    logLine("CreateIndexBuffer: invalid arguments (length %u, format %d)", length, static_cast<int>(format));
    return D3DERR_INVALIDCALL;
  }
  auto* ib = new IndexBufferImpl(this, length, usage, format, pool);
  initBuffer(*ib);
  ib->attach();
  *out = ib;
  return D3D_OK;
}

HRESULT DeviceBase::CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD, BOOL lockable,
                                       IDirect3DSurface9** out, HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Multisampling is refused here just as in validatePresentParameters, so the quality argument,
  // which has no meaning without it, is not looked at.
  if (w == 0 || h == 0 || w > caps_.MaxTextureWidth || h > caps_.MaxTextureHeight || !renderTargetFormat(format) ||
      ms != D3DMULTISAMPLE_NONE) {
    logLine("CreateRenderTarget: invalid arguments (%ux%u, format %d)", w, h, static_cast<int>(format));
    return D3DERR_INVALIDCALL;
  }
  auto* s = new SurfaceImpl(this, makeImage(ImageKind::Surface, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, w, h, 1,
                                            1, lockable != FALSE));
  s->attach();
  *out = s;
  return D3D_OK;
}

HRESULT DeviceBase::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD, BOOL,
                                              IDirect3DSurface9** out, HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const FormatInfo* info = formatInfo(format);
  // The order within the test matters: info is tested before info->depth is read, so an unknown
  // format is refused and the null pointer is not followed.
  if (w == 0 || h == 0 || w > caps_.MaxTextureWidth || h > caps_.MaxTextureHeight || !info || !info->depth ||
      ms != D3DMULTISAMPLE_NONE) {
    logLine("CreateDepthStencilSurface: invalid arguments (%ux%u, format %d)", w, h, static_cast<int>(format));
    return D3DERR_INVALIDCALL;
  }
  auto* s = new SurfaceImpl(
      this, makeImage(ImageKind::Surface, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, w, h, 1, 1, true));
  s->attach();
  *out = s;
  return D3D_OK;
}

HRESULT DeviceBase::CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out,
                                                HANDLE* shared) {
  if (!out || shared) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const FormatInfo* info = formatInfo(format);
  // The managed pool is refused, and depth formats are taken in the scratch pool only, as plain
  // memory for depth values. A depth surface that can be bound comes from
  // CreateDepthStencilSurface.
  if (w == 0 || h == 0 || w > caps_.MaxTextureWidth || h > caps_.MaxTextureHeight || !info || pool == D3DPOOL_MANAGED ||
      pool < D3DPOOL_DEFAULT || pool > D3DPOOL_SCRATCH || (info->depth && pool != D3DPOOL_SCRATCH)) {
    logLine("CreateOffscreenPlainSurface: invalid arguments (%ux%u, format %d, pool %d)", w, h,
            static_cast<int>(format), static_cast<int>(pool));
    return D3DERR_INVALIDCALL;
  }
  auto* s = new SurfaceImpl(this, makeImage(ImageKind::Surface, format, 0, pool, w, h, 1, 1, true));
  s->attach();
  *out = s;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Copies between surfaces

void DeviceBase::cpuCopyRect(SubResource& src, const RECT& r, SubResource& dst, POINT p) {
  // The copy works in blocks, so that compressed and plain formats share the code. Nothing is
  // checked here: the callers see to it that both levels have one format, that the rectangles fit,
  // and that dst is current in memory when it is only partly covered.
  const FormatInfo* info = formatInfo(src.image->format);
  const UINT bs = info->blockSize;
  // Rounded up, so a partial block at the edge is copied whole: 10 texels of a format with 4x4
  // blocks are (10 + 3) / 4 = 3 blocks. For plain formats the block side is 1, and the result is
  // simply the number of texels.
  const UINT rows = (static_cast<UINT>(r.bottom - r.top) + bs - 1) / bs;
  const size_t rowBytes = static_cast<size_t>((static_cast<UINT>(r.right - r.left) + bs - 1) / bs) * info->blockBytes;
  const BYTE* s = src.data();
  BYTE* d = dst.data();
  for (UINT y = 0; y < rows; ++y) {
    // Texel positions are turned into block positions. With 4x4 blocks of 8 bytes, a target point
    // of (4, 8) starts 2 * rowPitch + 8 bytes into the level: block row 2, block column 1.
    std::memcpy(
        d + (static_cast<size_t>(p.y) / bs + y) * dst.rowPitch + (static_cast<size_t>(p.x) / bs) * info->blockBytes,
        s + (static_cast<size_t>(r.top) / bs + y) * src.rowPitch +
            (static_cast<size_t>(r.left) / bs) * info->blockBytes,
        rowBytes);
  }
  // Tells the level that its memory copy has changed within this box. The box is given in texels,
  // not blocks, and its right and bottom edges are exclusive.
  dst.markCpuDirty(D3DBOX{static_cast<UINT>(p.x), static_cast<UINT>(p.y), static_cast<UINT>(p.x + (r.right - r.left)),
                          static_cast<UINT>(p.y + (r.bottom - r.top)), 0, 1});
}

// Fills a rectangle in the memory copy of a surface. The rectangle must already lie within the
// surface, as nothing is clipped here. Compressed surfaces are left alone, since a single texel of
// theirs cannot be written by itself.
void DeviceBase::cpuClear(SurfaceImpl& surface, const RECT& rect, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  SubResource& sub = surface.sub();
  const FormatInfo* info = formatInfo(surface.image().format);
  if (!info || info->compressed) return;
  // The rectangle may cover just a part of the level, so the rest must be current in memory before
  // the level is changed and marked.
  syncToCpu(sub);
  BYTE* base = sub.data();
  const UINT bpp = info->blockBytes;
  // 16 bytes hold the largest plain texel, four 32-bit floats.
  BYTE texel[16];
  if (!info->depth) {
    if (!(flags & D3DCLEAR_TARGET)) return;
    // D3DCOLOR has alpha in its top byte, then red, green and blue: 0x80FF0000 gives red 1.0,
    // green and blue 0, and alpha 128 / 255, about 0.5. The texel is encoded once and then copied
    // to each place.
    const float c[4] = {((color >> 16) & 255) / 255.0f, ((color >> 8) & 255) / 255.0f, (color & 255) / 255.0f,
                        (color >> 24) / 255.0f};
    encodeTexel(surface.image().format, c, texel);
    for (LONG y = rect.top; y < rect.bottom; ++y)
      for (LONG x = rect.left; x < rect.right; ++x)
        std::memcpy(base + static_cast<size_t>(y) * sub.rowPitch + static_cast<size_t>(x) * bpp, texel, bpp);
  } else {
    const bool depth = flags & D3DCLEAR_ZBUFFER;
    // The stencil flag is ignored for a format without stencil bits. If nothing else was asked
    // for, the method returns before any texel is touched or the level is marked.
    const bool sten = (flags & D3DCLEAR_STENCIL) && info->stencil;
    if (!depth && !sten) return;
    for (LONG y = rect.top; y < rect.bottom; ++y)
      for (LONG x = rect.left; x < rect.right; ++x) {
        BYTE* p = base + static_cast<size_t>(y) * sub.rowPitch + static_cast<size_t>(x) * bpp;
        float v[4];
        // Depth and stencil share one texel, so it is decoded, one or both parts are replaced, and
        // it is encoded again; clearing the depth alone thus keeps the stencil. The stencil value
        // is cut to 8 bits, so 0x1FF goes to the encoder as 255.
        decodeTexel(surface.image().format, p, v);
        if (depth) v[0] = z;
        if (sten) v[1] = static_cast<float>(stencil & 255);
        encodeTexel(surface.image().format, v, p);
      }
  }
  sub.markCpuDirty(D3DBOX{static_cast<UINT>(rect.left), static_cast<UINT>(rect.top), static_cast<UINT>(rect.right),
                          static_cast<UINT>(rect.bottom), 0, 1});
}

void DeviceBase::cpuFill(SurfaceImpl& surface, const RECT& rect, D3DCOLOR color) {
  // A fill is a clear with the target flag alone, so the depth and stencil values passed along
  // play no part.
  cpuClear(surface, rect, D3DCLEAR_TARGET, color, 0.0f, 0);
}

// Copies between two rectangles in memory: block by block when format and size agree, otherwise
// texel by texel through floats, which converts the format and scales on the way. The caller must
// have checked both rectangles. src and dst may be the same surface as long as the rectangles do
// not overlap.
HRESULT DeviceBase::cpuStretch(SurfaceImpl& src, const RECT& sr, SurfaceImpl& dst, const RECT& dr,
                               D3DTEXTUREFILTERTYPE filter) {
  SubResource& s = src.sub();
  SubResource& d = dst.sub();
  syncToCpu(s);
  const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  const D3DFORMAT sf = src.image().format, df = dst.image().format;
  if (sf == df && sw == dw && sh == dh) {
    // If the target rectangle covers the whole level, the old contents are replaced completely and
    // need not be fetched first. Otherwise the texels around the rectangle would be stale in
    // memory.
    if (!(dr.left == 0 && dr.top == 0 && static_cast<UINT>(dw) == d.width && static_cast<UINT>(dh) == d.height))
      syncToCpu(d);
    cpuCopyRect(s, sr, d, POINT{dr.left, dr.top});
    return D3D_OK;
  }
  const FormatInfo* dinfo = formatInfo(df);
  // The loop below writes single texels, which a compressed target does not allow, and depth
  // values are not colours to be converted. A compressed source is fine, because fetchTexel
  // decodes its blocks.
  if (dinfo->compressed || dinfo->depth || formatInfo(sf)->depth) return D3DERR_INVALIDCALL;
  if (!(dr.left == 0 && dr.top == 0 && static_cast<UINT>(dw) == d.width && static_cast<UINT>(dh) == d.height))
    syncToCpu(d);
  BYTE* dbase = d.data();
  // Without scaling the sample points fall exactly on texel centres, so blending would give back
  // the same texels. The nearest path is taken then, even if linear filtering was asked for.
  const bool linear = filter == D3DTEXF_LINEAR && (sw != dw || sh != dh);
  for (LONG y = 0; y < dh; ++y) {
    for (LONG x = 0; x < dw; ++x) {
      float c[4];
      // The centre of a target texel is mapped to source coordinates. Shrinking 4 texels to 2 puts
      // the samples at 1.0 and 3.0, so the nearest path picks texels 1 and 3. The limit of sw - 1
      // below guards against rounding past the last texel.
      const float fx = (static_cast<float>(x) + 0.5f) * static_cast<float>(sw) / static_cast<float>(dw);
      const float fy = (static_cast<float>(y) + 0.5f) * static_cast<float>(sh) / static_cast<float>(dh);
      if (!linear) {
        const UINT px = static_cast<UINT>(sr.left + std::min<LONG>(static_cast<LONG>(fx), sw - 1));
        const UINT py = static_cast<UINT>(sr.top + std::min<LONG>(static_cast<LONG>(fy), sh - 1));
        fetchTexel(s, px, py, c);
      } else {
        // Half a texel is taken off to count from texel centres, and the clamp keeps an edge texel
        // from blending with one outside the rectangle. Enlarging 2 texels to 4, x = 0 gives 0.25
        // - 0.5, clamped to 0, while x = 1 gives 0.25: three quarters of texel 0 and one quarter
        // of texel 1.
        const float gx = std::clamp(fx - 0.5f, 0.0f, static_cast<float>(sw - 1));
        const float gy = std::clamp(fy - 0.5f, 0.0f, static_cast<float>(sh - 1));
        const LONG x0 = static_cast<LONG>(gx), y0 = static_cast<LONG>(gy);
        const LONG x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
        const float tx = gx - static_cast<float>(x0), ty = gy - static_cast<float>(y0);
        float a[4], b[4], e[4], f[4];
        fetchTexel(s, static_cast<UINT>(sr.left + x0), static_cast<UINT>(sr.top + y0), a);
        fetchTexel(s, static_cast<UINT>(sr.left + x1), static_cast<UINT>(sr.top + y0), b);
        fetchTexel(s, static_cast<UINT>(sr.left + x0), static_cast<UINT>(sr.top + y1), e);
        fetchTexel(s, static_cast<UINT>(sr.left + x1), static_cast<UINT>(sr.top + y1), f);
        for (int i = 0; i < 4; ++i) {
          // Two blends along x, one in each source row, then one along y between their results.
          // With tx and ty both 0 the outcome is texel a unchanged.
          const float top = a[i] + (b[i] - a[i]) * tx;
          const float bottom = e[i] + (f[i] - e[i]) * tx;
          c[i] = top + (bottom - top) * ty;
        }
      }
      encodeTexel(
          df, c,
          dbase + static_cast<size_t>(dr.top + y) * d.rowPitch + static_cast<size_t>(dr.left + x) * dinfo->blockBytes);
    }
  }
  d.markCpuDirty(D3DBOX{static_cast<UINT>(dr.left), static_cast<UINT>(dr.top), static_cast<UINT>(dr.right),
                        static_cast<UINT>(dr.bottom), 0, 1});
  return D3D_OK;
}

HRESULT DeviceBase::UpdateSurface(IDirect3DSurface9* srcIface, const RECT* srcRect, IDirect3DSurface9* dstIface,
                                  const POINT* dstPoint) {
  auto* src = dynamic_cast<SurfaceImpl*>(srcIface);
  auto* dst = dynamic_cast<SurfaceImpl*>(dstIface);
  // The casts give null for a null or foreign pointer, and that is tested before the images are
  // read. A locked surface is refused, because its holder may be reading or writing the memory
  // that the copy uses.
  if (!src || !dst || src->image().pool != D3DPOOL_SYSTEMMEM || dst->image().pool != D3DPOOL_DEFAULT ||
      src->image().format != dst->image().format || src->sub().locked || dst->sub().locked) {
    logLine("UpdateSurface: needs a system-memory source and a default-pool target of one format");
    return D3DERR_INVALIDCALL;
  }
  const RECT sr = srcRect ? *srcRect : surfaceRect(*src);
  const POINT p = dstPoint ? *dstPoint : POINT{0, 0};
  // The target rectangle takes the source's size, as this call does not scale. Both are then
  // tested against their surfaces, so an offset that pushes the copy over the edge fails instead
  // of being clipped.
  const RECT dr{p.x, p.y, p.x + (sr.right - sr.left), p.y + (sr.bottom - sr.top)};
  if (!rectInside(sr, *src) || !rectInside(dr, *dst)) return D3DERR_INVALIDCALL;
  const FormatInfo* info = formatInfo(src->image().format);
  // Compressed surfaces are copied in whole blocks with a side of 4, so the source and the target
  // must start on a block border; a left edge of 2 would cut through a block.
  if (info->blockSize > 1 && (sr.left % 4 || sr.top % 4 || p.x % 4 || p.y % 4)) return D3DERR_INVALIDCALL;
  // As in cpuStretch, the target is made current in memory first when the copy replaces only a
  // part of it.
  if (!(dr.left == 0 && dr.top == 0 && static_cast<UINT>(dr.right) == dst->sub().width &&
        static_cast<UINT>(dr.bottom) == dst->sub().height))
    syncToCpu(dst->sub());
  cpuCopyRect(src->sub(), sr, dst->sub(), p);
  return D3D_OK;
}

HRESULT DeviceBase::UpdateTexture(IDirect3DBaseTexture9* srcIface, IDirect3DBaseTexture9* dstIface) {
  auto* src = srcIface ? dynamic_cast<TextureBase*>(srcIface) : nullptr;
  auto* dst = dstIface ? dynamic_cast<TextureBase*>(dstIface) : nullptr;
  if (!src || !dst) return D3DERR_INVALIDCALL;
  Image& s = src->image();
  Image& d = dst->image();
  if (s.kind != d.kind || s.format != d.format || s.pool != D3DPOOL_SYSTEMMEM || d.pool != D3DPOOL_DEFAULT ||
      s.levels < d.levels) {
    logLine("UpdateTexture: needs a system-memory source of the same kind and format with enough levels");
    return D3DERR_INVALIDCALL;
  }
  // The source's level whose size is the target's top level.
  UINT first = 0;
  while (first < s.levels && s.sub(0, first).width > d.width) ++first;
  // A source 256 wide with 9 levels and a target 64 wide with 7 match from level 2 on, and 2 + 7
  // <= 9 holds. The sum must be tested first: if no source level is narrow enough, first equals
  // s.levels, and the sum ends the test before s.sub(0, first) is asked for a level that does not
  // exist.
  if (first + d.levels > s.levels || s.sub(0, first).width != d.width || s.sub(0, first).height != d.height ||
      s.sub(0, first).depth != d.depth)
    return D3DERR_INVALIDCALL;
  for (UINT f = 0; f < d.faces; ++f)
    for (UINT l = 0; l < d.levels; ++l) {
      SubResource& ss = s.sub(f, first + l);
      SubResource& ds = d.sub(f, l);
      // Both levels have the same format and size at this point, so the source's byte count fits
      // the target.
      std::memcpy(ds.data(), ss.data(), ss.size);
      // The level has been replaced as a whole, so what the card holds for it is out of date and
      // must not be read back over the new data.
      ds.gpuDirty = false;
      ds.markAllCpuDirty();
    }
  return D3D_OK;
}

HRESULT DeviceBase::GetRenderTargetData(IDirect3DSurface9* rtIface, IDirect3DSurface9* dstIface) {
  auto* rt = dynamic_cast<SurfaceImpl*>(rtIface);
  auto* dst = dynamic_cast<SurfaceImpl*>(dstIface);
  // Direct3D takes a system-memory target only; a managed one is taken as
  // well (the engine reads its depth copy back that way), its card copy
  // refreshed from the memory copy.
  const D3DPOOL pool = dst ? dst->image().pool : D3DPOOL_DEFAULT;
  if (!rt || !dst || !rt->image().isRenderTarget() || (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_MANAGED) ||
      rt->image().format != dst->image().format || rt->sub().width != dst->sub().width ||
      rt->sub().height != dst->sub().height || dst->sub().locked) {
    logLine("GetRenderTargetData: needs a render target and a system-memory or managed surface of its format and size");
    return D3DERR_INVALIDCALL;
  }
  // The arguments are checked before the loss, so a wrong call is reported as such on a lost
  // device too.
  if (lost_ != LostState::Ok) return D3DERR_DEVICELOST;
  return readRenderTarget(*rt, *dst);
}

HRESULT DeviceBase::GetFrontBufferData(UINT, IDirect3DSurface9*) {
  logLine("GetFrontBufferData is not available; read the back buffer with GetRenderTargetData");
  return D3DERR_INVALIDCALL;
}

HRESULT DeviceBase::StretchRect(IDirect3DSurface9* srcIface, const RECT* srcRect, IDirect3DSurface9* dstIface,
                                const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) {
  auto* src = dynamic_cast<SurfaceImpl*>(srcIface);
  auto* dst = dynamic_cast<SurfaceImpl*>(dstIface);
  if (!src || !dst) return D3DERR_INVALIDCALL;
  const Image& si = src->image();
  const Image& di = dst->image();
  const RECT sr = srcRect ? *srcRect : surfaceRect(*src);
  const RECT dr = dstRect ? *dstRect : surfaceRect(*dst);
  const FormatInfo* sinfo = formatInfo(si.format);
  const FormatInfo* dinfo = formatInfo(di.format);
  // ok gathers the conditions step by step. The later blocks run only while it still holds, so
  // they can rely on the pools, rectangles and filter being right.
  bool ok = si.pool == D3DPOOL_DEFAULT && di.pool == D3DPOOL_DEFAULT && rectInside(sr, *src) && rectInside(dr, *dst) &&
            filter >= D3DTEXF_NONE && filter <= D3DTEXF_LINEAR && !src->sub().locked && !dst->sub().locked;
  // The target is a render target or a plain surface, never a texture level
  // that cannot be drawn into.
  ok = ok && (di.isRenderTarget() || di.isDepthStencil() || di.kind == ImageKind::Surface);
  // Depth surfaces are copied whole, without scaling, filtering or conversion. The rectangles must
  // be null, so even one that names the full surface is refused.
  if (ok && (sinfo->depth || dinfo->depth)) {
    ok = si.format == di.format && srcRect == nullptr && dstRect == nullptr && src->sub().width == dst->sub().width &&
         src->sub().height == dst->sub().height && filter == D3DTEXF_NONE;
  }
  // The texel path of cpuStretch cannot produce compressed blocks, so a compressed target needs a
  // source of the same format and a rectangle of the same size.
  if (ok && dinfo->compressed) {
    ok = si.format == di.format && sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
  }
  if (ok && src == dst) {
    // Within one surface the rectangles must not overlap, because texels already written would be
    // read again as source. Two that merely share an edge are fine: their intersection has no
    // width or no height.
    ok = emptyRect(intersect(sr, dr));
  }
  if (!ok) {
    logLine("StretchRect: invalid surfaces or rectangles (%s to %s)", sinfo ? sinfo->name : "?",
            dinfo ? dinfo->name : "?");
    return D3DERR_INVALIDCALL;
  }
  // On a lost device a correct call succeeds without effect, so drawing code need not handle the
  // loss at this point; Present and TestCooperativeLevel report it. ColorFill, Clear and the draw
  // calls behave alike.
  if (lost_ != LostState::Ok) return D3D_OK;
  return stretchRect(*src, sr, *dst, dr, filter);
}

HRESULT DeviceBase::ColorFill(IDirect3DSurface9* iface, const RECT* rect, D3DCOLOR color) {
  auto* s = dynamic_cast<SurfaceImpl*>(iface);
  if (!s) return D3DERR_INVALIDCALL;
  const Image& im = s->image();
  const FormatInfo* info = formatInfo(im.format);
  // Clipped to the surface and not refused: a rectangle that reaches over the edge fills the part
  // inside, and one wholly outside succeeds without filling anything.
  const RECT r = rect ? intersect(*rect, surfaceRect(*s)) : surfaceRect(*s);
  if (im.pool != D3DPOOL_DEFAULT || info->depth || info->compressed || s->sub().locked ||
      !(im.isRenderTarget() || im.kind == ImageKind::Surface)) {
    logLine("ColorFill: needs a default-pool render target or plain surface");
    return D3DERR_INVALIDCALL;
  }
  if (emptyRect(r) || lost_ != LostState::Ok) return D3D_OK;
  return colorFill(*s, r, color);
}

// ---------------------------------------------------------------------------
// Targets, scene, clear

HRESULT DeviceBase::SetRenderTarget(DWORD index, IDirect3DSurface9* iface) {
  // Takes effect at once even while a state block is being recorded, as the targets are not part
  // of a block. Target 0 cannot be unset; the others accept null.
  if (index >= caps_.NumSimultaneousRTs) return D3DERR_INVALIDCALL;
  SurfaceImpl* s = iface ? dynamic_cast<SurfaceImpl*>(iface) : nullptr;
  if ((iface && !s) || (index == 0 && !s) || (s && !s->image().isRenderTarget())) {
    logLine("SetRenderTarget(%u): not a render target", index);
    return D3DERR_INVALIDCALL;
  }
  rebindSurface(renderTargets_[index], s);
  if (index == 0) {
    // A new target 0 sets the viewport and the scissor rectangle to its full size, as in Direct3D.
    // Code that wants a smaller viewport must therefore set it after the target.
    state_.viewport = D3DVIEWPORT9{0, 0, s->sub().width, s->sub().height, 0.0f, 1.0f};
    state_.scissorRect = surfaceRect(*s);
  }
  return D3D_OK;
}

HRESULT DeviceBase::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
  if (!out || index >= kRenderTargets) return D3DERR_INVALIDCALL;
  *out = renderTargets_[index];
  // An unset target has an error code of its own, and *out is already null then. A target that is
  // found is handed out with a reference for the caller.
  if (!*out) return D3DERR_NOTFOUND;
  (*out)->AddRef();
  return D3D_OK;
}

HRESULT DeviceBase::SetDepthStencilSurface(IDirect3DSurface9* iface) {
  // Null is a valid argument and leaves the device without a depth surface; Clear then refuses the
  // depth and stencil flags.
  SurfaceImpl* s = iface ? dynamic_cast<SurfaceImpl*>(iface) : nullptr;
  if ((iface && !s) || (s && !s->image().isDepthStencil())) {
    logLine("SetDepthStencilSurface: not a depth-stencil surface");
    return D3DERR_INVALIDCALL;
  }
  rebindSurface(depthStencil_, s);
  return D3D_OK;
}

HRESULT DeviceBase::GetDepthStencilSurface(IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = depthStencil_;
  if (!*out) return D3DERR_NOTFOUND;
  (*out)->AddRef();
  return D3D_OK;
}

HRESULT DeviceBase::BeginScene() {
  // The flag enforces pairs: a second BeginScene in a row or a lone EndScene fails. Reset clears
  // it as well, so a scene left open does not outlast a successful Reset. submitDraw does not ask
  // for it.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT DeviceBase::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT DeviceBase::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  // Unknown flag bits are refused, and so is a count without a list. A count of 0 stands for the
  // whole area, whether or not a list is passed.
  if ((count > 0 && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
    return D3DERR_INVALIDCALL;
  }
  if ((flags & D3DCLEAR_TARGET) && !renderTargets_[0]) return D3DERR_INVALIDCALL;
  if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
    if (!depthStencil_) {
      logLine("Clear of depth or stencil without a depth-stencil surface");
      return D3DERR_INVALIDCALL;
    }
    if ((flags & D3DCLEAR_STENCIL) && !formatInfo(depthStencil_->image().format)->stencil) {
      logLine("Clear of stencil on a depth surface without stencil");
      return D3DERR_INVALIDCALL;
    }
    // Written as a negated range test so that a NaN is refused too; asking for z < 0 or z > 1
    // would let it through.
    if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;
  }
  if (flags == 0 || lost_ != LostState::Ok) return D3D_OK;
  // Cleared is the viewport, within the scissor rectangle when scissoring.
  const D3DVIEWPORT9& vp = state_.viewport;
  RECT area{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
            static_cast<LONG>(vp.Y + vp.Height)};
  // Example: a viewport of 800x600 at the origin and a scissor from 100,100 to 300,200 leave just
  // the scissor. A rectangle from -10,-10 to 150,150 then clears 100,100 to 150,150.
  if (state_.renderStates[D3DRS_SCISSORTESTENABLE]) area = intersect(area, state_.scissorRect);
  std::vector<RECT> clipped;
  if (count == 0) {
    clipped.push_back(area);
  } else {
    for (DWORD i = 0; i < count; ++i) {
      const RECT r = intersect(RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}, area);
      if (!emptyRect(r)) clipped.push_back(r);
    }
  }
  // Without rectangles the area was added untested, and it is empty if the scissor misses the
  // viewport, so the list is filtered once more. If nothing is left, the call succeeds without
  // reaching the backend.
  std::vector<RECT> nonEmpty;
  for (const RECT& r : clipped)
    if (!emptyRect(r)) nonEmpty.push_back(r);
  if (nonEmpty.empty()) return D3D_OK;
  clear(static_cast<DWORD>(nonEmpty.size()), nonEmpty.data(), flags, color, z, stencil);
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Fixed-function and misc state

HRESULT DeviceBase::SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
  const int slot = transformSlot(t);
  if (slot < 0 || !m) return D3DERR_INVALIDCALL;
  // While recording, the value goes into the block together with its mask bit, and the device's
  // own state stays as it is. The setters below that look at recording_ work the same way. This
  // comes after the argument checks, so a recorded value has passed them too.
  if (recording_) {
    recording_->state.transforms[slot] = *m;
    recording_->mask.transforms.set(slot);
    return D3D_OK;
  }
  state_.transforms[slot] = *m;
  // Marks what was derived from the transforms as out of date. Code that writes state_.transforms
  // directly would have to do the same, as setDefaultState does.
  ++transformGen_;
  return D3D_OK;
}

HRESULT DeviceBase::GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) {
  const int slot = transformSlot(t);
  if (slot < 0 || !m) return D3DERR_INVALIDCALL;
  *m = state_.transforms[slot];
  return D3D_OK;
}

HRESULT DeviceBase::MultiplyTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
  const int slot = transformSlot(t);
  if (slot < 0 || !m) return D3DERR_INVALIDCALL;
  // The given matrix is the left operand, so with Direct3D's row vectors it applies before the one
  // already set. The product is built from the device's current matrix even while recording;
  // SetTransform then puts the result into the block.
  const D3DMATRIX product = multiply(*m, state_.transforms[slot]);
  return SetTransform(t, &product);
}

HRESULT DeviceBase::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  SurfaceImpl* rt = renderTargets_[0];
  // The sums are made in 64 bits, because UINT sums could wrap: X = 0xFFFFFFFF with a width of 2
  // would come out as 1 and seem to fit. Without a target 0 there is nothing to compare with, and
  // only a zero size is refused.
  if (vp->Width == 0 || vp->Height == 0 ||
      (rt && (static_cast<ULONGLONG>(vp->X) + vp->Width > rt->sub().width ||
              static_cast<ULONGLONG>(vp->Y) + vp->Height > rt->sub().height))) {
    logLine("SetViewport: %u,%u %ux%u outside the render target", vp->X, vp->Y, vp->Width, vp->Height);
    return D3DERR_INVALIDCALL;
  }
  // Both depths must lie within 0 to 1, and a NaN fails the test. MinZ may be greater than MaxZ,
  // which reverses the depth range.
  if (!(vp->MinZ >= 0.0f && vp->MinZ <= 1.0f && vp->MaxZ >= 0.0f && vp->MaxZ <= 1.0f)) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->state.viewport = *vp;
    recording_->mask.viewport = true;
    return D3D_OK;
  }
  state_.viewport = *vp;
  return D3D_OK;
}

HRESULT DeviceBase::GetViewport(D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = state_.viewport;
  return D3D_OK;
}

HRESULT DeviceBase::SetMaterial(const D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->state.material = *m;
    recording_->mask.material = true;
    return D3D_OK;
  }
  state_.material = *m;
  return D3D_OK;
}

HRESULT DeviceBase::GetMaterial(D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  *m = state_.material;
  return D3D_OK;
}

namespace {
// The light that LightEnable gives to an index that has not been set: white, directional and
// shining along +z.
D3DLIGHT9 defaultLight() {
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
  l.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
  return l;
}
}  // namespace

HRESULT DeviceBase::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL || light->Range < 0.0f)
    return D3DERR_INVALIDCALL;
  DeviceState& s = recording_ ? recording_->state : state_;
  // lights is a map, so an index comes into being on first use and the numbers may have gaps.
  // Setting a light leaves the enabled flag of an existing entry as it was.
  s.lights[index].light = *light;
  if (recording_) recording_->mask.lights[index] = true;
  return D3D_OK;
}

HRESULT DeviceBase::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light) return D3DERR_INVALIDCALL;
  auto it = state_.lights.find(index);
  // An index that was neither set nor enabled is an error, not a light with default values.
  // GetLightEnable treats it the same way.
  if (it == state_.lights.end()) return D3DERR_INVALIDCALL;
  *light = it->second.light;
  return D3D_OK;
}

HRESULT DeviceBase::LightEnable(DWORD index, BOOL enable) {
  DeviceState& s = recording_ ? recording_->state : state_;
  auto it = s.lights.find(index);
  // The light may be missing from the set being changed. While recording it is then copied from
  // the device if known there, because applyState plays back a light's values together with its
  // flag. Outside recording both lookups search the same map, so a missing light becomes the
  // default one.
  if (it == s.lights.end()) {
    auto cur = state_.lights.find(index);
    LightSlot slot;
    slot.light = cur != state_.lights.end() ? cur->second.light : defaultLight();
    it = s.lights.emplace(index, slot).first;
  }
  it->second.enabled = enable != FALSE;
  if (recording_) recording_->mask.lights[index] = true;
  return D3D_OK;
}

HRESULT DeviceBase::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable) return D3DERR_INVALIDCALL;
  auto it = state_.lights.find(index);
  if (it == state_.lights.end()) return D3DERR_INVALIDCALL;
  *enable = it->second.enabled ? 128 : FALSE;  // Direct3D answers 128 for an enabled light
  return D3D_OK;
}

HRESULT DeviceBase::SetClipPlane(DWORD index, const float* plane) {
  if (index >= kClipPlanes || !plane) return D3DERR_INVALIDCALL;
  if (recording_) {
    std::copy(plane, plane + 4, recording_->state.clipPlanes[index].begin());
    recording_->mask.clipPlanes.set(index);
    return D3D_OK;
  }
  // plane must point to at least four floats, the coefficients of the plane. The counter goes up
  // as for the transforms.
  std::copy(plane, plane + 4, state_.clipPlanes[index].begin());
  ++clipPlaneGen_;
  return D3D_OK;
}

HRESULT DeviceBase::GetClipPlane(DWORD index, float* plane) {
  if (index >= kClipPlanes || !plane) return D3DERR_INVALIDCALL;
  std::copy(state_.clipPlanes[index].begin(), state_.clipPlanes[index].end(), plane);
  return D3D_OK;
}

HRESULT DeviceBase::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  const UINT i = static_cast<UINT>(state);
  // Only the state's number is checked; the value is stored as given.
  if (i >= kRenderStates) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->state.renderStates[i] = value;
    recording_->mask.renderStates.set(i);
    return D3D_OK;
  }
  state_.renderStates[i] = value;
  // The enable bits decide which clip planes count, so a change to them has to raise the same
  // counter as SetClipPlane.
  if (state == D3DRS_CLIPPLANEENABLE) ++clipPlaneGen_;
  return D3D_OK;
}

HRESULT DeviceBase::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  const UINT i = static_cast<UINT>(state);
  if (i >= kRenderStates || !value) return D3DERR_INVALIDCALL;
  *value = state_.renderStates[i];
  return D3D_OK;
}

HRESULT DeviceBase::SetClipStatus(const D3DCLIPSTATUS9* status) {
  if (!status) return D3DERR_INVALIDCALL;
  clipStatus_ = *status;
  return D3D_OK;
}

HRESULT DeviceBase::GetClipStatus(D3DCLIPSTATUS9* status) {
  if (!status) return D3DERR_INVALIDCALL;
  *status = clipStatus_;
  return D3D_OK;
}

HRESULT DeviceBase::GetTexture(DWORD stage, IDirect3DBaseTexture9** out) {
  // samplerSlot turns the sampler number into an array index and gives a negative value for one
  // that is not supported. The pixel samplers and those from D3DDMAPSAMPLER on share one array, as
  // applyState shows for the way back.
  const int slot = samplerSlot(stage);
  if (slot < 0 || !out) return D3DERR_INVALIDCALL;
  TextureBase* t = state_.textures[slot];
  *out = t ? t->baseInterface() : nullptr;
  if (*out) (*out)->AddRef();
  return D3D_OK;
}

HRESULT DeviceBase::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  const int slot = samplerSlot(stage);
  if (slot < 0) return D3DERR_INVALIDCALL;
  TextureBase* t = texture ? dynamic_cast<TextureBase*>(texture) : nullptr;
  // Textures of another device or of another implementation are refused. Null is allowed and
  // unbinds the slot.
  if (texture && (!t || t->object().device() != this)) return D3DERR_INVALIDCALL;
  if (t && t->image().pool == D3DPOOL_SYSTEMMEM) {
    logLine("SetTexture: a system-memory texture cannot be sampled");
    return D3DERR_INVALIDCALL;
  }
  if (recording_) {
    // A slot not yet in the block's mask holds no bind, so it is nulled first; rebindTexture then
    // takes a bind on the new texture without releasing one that the block did not take. From the
    // second call on the mask bit is set, and the earlier texture is released as usual. The other
    // setters that record a pointer do the same.
    if (!recording_->mask.textures[slot]) recording_->state.textures[slot] = nullptr;
    rebindTexture(recording_->state.textures[slot], t);
    recording_->mask.textures.set(slot);
    return D3D_OK;
  }
  rebindTexture(state_.textures[slot], t);
  return D3D_OK;
}

HRESULT DeviceBase::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (stage >= kStages || static_cast<UINT>(type) >= kStageStates || !value) return D3DERR_INVALIDCALL;
  *value = state_.stageStates[stage][type];
  return D3D_OK;
}

HRESULT DeviceBase::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kStages || static_cast<UINT>(type) >= kStageStates) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->state.stageStates[stage][type] = value;
    recording_->mask.stageStates[stage].set(type);
    return D3D_OK;
  }
  state_.stageStates[stage][type] = value;
  return D3D_OK;
}

HRESULT DeviceBase::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  const int slot = samplerSlot(sampler);
  if (slot < 0 || static_cast<UINT>(type) >= kSamplerStates || !value) return D3DERR_INVALIDCALL;
  *value = state_.samplerStates[slot][type];
  return D3D_OK;
}

HRESULT DeviceBase::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  const int slot = samplerSlot(sampler);
  if (slot < 0 || static_cast<UINT>(type) >= kSamplerStates) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->state.samplerStates[slot][type] = value;
    recording_->mask.samplerStates[slot].set(type);
    return D3D_OK;
  }
  state_.samplerStates[slot][type] = value;
  return D3D_OK;
}

HRESULT DeviceBase::ValidateDevice(DWORD* passes) {
  if (!passes) return D3DERR_INVALIDCALL;
  // Walks the stages up to the first disabled one, where the fixed-function chain ends. The two
  // bump mapping operations are refused; other settings are reported as possible in one pass.
  for (UINT i = 0; i < kStages; ++i) {
    const DWORD op = state_.stageStates[i][D3DTSS_COLOROP];
    if (op == D3DTOP_DISABLE) break;
    if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE) return D3DERR_UNSUPPORTEDCOLOROPERATION;
  }
  *passes = 1;
  return D3D_OK;
}

HRESULT DeviceBase::SetScissorRect(const RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->state.scissorRect = *rect;
    recording_->mask.scissorRect = true;
    return D3D_OK;
  }
  // Not compared with the target's size; Clear intersects it with the viewport when scissoring is
  // on.
  state_.scissorRect = *rect;
  return D3D_OK;
}

HRESULT DeviceBase::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = state_.scissorRect;
  return D3D_OK;
}

HRESULT DeviceBase::SetSoftwareVertexProcessing(BOOL software) {
  // Software processing can be turned on only if the device was created with mixed or software
  // processing. Turning it off is accepted whatever the creation flags.
  if (software && !(creation_.BehaviorFlags & (D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING)))
    return D3DERR_INVALIDCALL;
  softwareVP_ = software != FALSE;
  return D3D_OK;
}

HRESULT DeviceBase::SetNPatchMode(float segments) {
  if (segments > 1.0f) return D3DERR_INVALIDCALL;  // no N-patches
  nPatchSegments_ = segments;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Vertex input and shaders

VertexDeclImpl* DeviceBase::declarationForFVF(DWORD fvf) {
  // Each code is translated once, and the declaration stays in fvfDeclarations_ until shutdown, so
  // setting the same code again binds the same object. makeInternal leaves ownership with the
  // cache and not with a caller. Null means that the code is invalid.
  auto it = fvfDeclarations_.find(fvf);
  if (it != fvfDeclarations_.end()) return it->second;
  D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
  if (FAILED(declarationFromFVF(fvf, elements))) return nullptr;
  std::vector<D3DVERTEXELEMENT9> list;
  // The array ends with an element whose stream is 0xFF, as D3DDECL_END writes it, and the extra
  // place in elements is meant for that. The list receives the real elements only.
  for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) list.push_back(*e);
  auto* decl = new VertexDeclImpl(this, std::move(list), fvf);
  decl->makeInternal();
  fvfDeclarations_[fvf] = decl;
  return decl;
}

HRESULT DeviceBase::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
  if (!elements || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  std::vector<D3DVERTEXELEMENT9> list;
  // The length is tested inside the loop: a list without an end marker is refused when i reaches
  // MAXD3DDECLLENGTH, so no more than that many elements plus one are read.
  for (UINT i = 0; elements[i].Stream != 0xFF; ++i) {
    const D3DVERTEXELEMENT9& e = elements[i];
    bool ok = i < MAXD3DDECLLENGTH && e.Stream < kStreams && e.Type < D3DDECLTYPE_UNUSED &&
              e.Method <= D3DDECLMETHOD_LOOKUPPRESAMPLED && e.Usage <= D3DDECLUSAGE_SAMPLE &&
              e.UsageIndex <= MAXD3DDECLUSAGEINDEX && (e.Offset % 4) == 0;
    // Two elements with the same usage and usage index would leave open which of them feeds an
    // input, so a repeated pair is refused.
    for (const D3DVERTEXELEMENT9& prev : list)
      if (prev.Usage == e.Usage && prev.UsageIndex == e.UsageIndex) ok = false;
    if (!ok) {
      logLine("CreateVertexDeclaration: element %u invalid (stream %u, type %u, usage %u/%u, offset %u)", i, e.Stream,
              e.Type, e.Usage, e.UsageIndex, e.Offset);
      return D3DERR_INVALIDCALL;
    }
    list.push_back(e);
  }
  auto* decl = new VertexDeclImpl(this, list, fvfFromDeclaration(elements));
  decl->attach();
  *out = decl;
  return D3D_OK;
}

HRESULT DeviceBase::SetVertexDeclaration(IDirect3DVertexDeclaration9* iface) {
  auto* decl = iface ? dynamic_cast<VertexDeclImpl*>(iface) : nullptr;
  if (iface && !decl) return D3DERR_INVALIDCALL;
  DeviceState& s = recording_ ? recording_->state : state_;
  if (recording_) {
    if (!recording_->mask.declaration) s.declaration = nullptr;
    recording_->mask.declaration = recording_->mask.fvf = true;
  }
  rebind(s.declaration, decl);
  // The FVF value follows the declaration, so GetFVF answers for what is bound: the code stored in
  // the declaration, or 0 when it is unset.
  s.fvf = decl ? decl->fvf : 0;
  return D3D_OK;
}

HRESULT DeviceBase::GetVertexDeclaration(IDirect3DVertexDeclaration9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = state_.declaration;
  if (*out) (*out)->AddRef();
  return D3D_OK;
}

HRESULT DeviceBase::SetFVF(DWORD fvf) {
  VertexDeclImpl* decl = nullptr;
  if (fvf != 0) {
    // Looked up before the device or the block is touched, so an invalid code changes neither.
    decl = declarationForFVF(fvf);
    if (!decl) {
      logLine("SetFVF: invalid code 0x%x", fvf);
      return D3DERR_INVALIDCALL;
    }
  }
  DeviceState& s = recording_ ? recording_->state : state_;
  if (recording_) {
    if (!recording_->mask.declaration) s.declaration = nullptr;
    recording_->mask.declaration = recording_->mask.fvf = true;
  }
  s.fvf = fvf;
  // Outside recording, code 0 leaves the bound declaration in place and sets just the FVF value to
  // 0.
  if (decl) rebind(s.declaration, decl);
  return D3D_OK;
}

HRESULT DeviceBase::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return D3D_OK;
}

HRESULT DeviceBase::CreateVertexShader(const DWORD*, IDirect3DVertexShader9** out) {
  if (out) *out = nullptr;
  logLine("CreateVertexShader: shader byte code is not supported; shaders are made from GLSL");
  return D3DERR_INVALIDCALL;
}

HRESULT DeviceBase::CreatePixelShader(const DWORD*, IDirect3DPixelShader9** out) {
  if (out) *out = nullptr;
  logLine("CreatePixelShader: shader byte code is not supported; shaders are made from GLSL");
  return D3DERR_INVALIDCALL;
}

HRESULT DeviceBase::createShader(bool vertex, const GLSLShaderDesc& desc, IUnknown** out, std::string* errors) {
  // Makes a shader from GLSL source. compileShader runs before the shader object is created, so a
  // failed compile leaves nothing to destroy and *out null; errors may be null, and is passed on
  // to the compiler otherwise.
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!desc.source || !*desc.source) {
    if (errors) *errors = "empty shader source";
    return D3DERR_INVALIDCALL;
  }
  ShaderCode code;
  code.source = desc.source;
  // A null attributes pointer ends the loop at once, whatever the count says, while a null name
  // within the list fails the whole call. The samplers are handled alike and must also name an
  // existing sampler.
  for (UINT i = 0; i < desc.attributeCount && desc.attributes; ++i) {
    if (!desc.attributes[i].name) return D3DERR_INVALIDCALL;
    code.attributes.push_back({desc.attributes[i].name, {desc.attributes[i].usage, desc.attributes[i].usageIndex}});
  }
  for (UINT i = 0; i < desc.samplerCount && desc.samplers; ++i) {
    if (!desc.samplers[i].name || samplerSlot(desc.samplers[i].sampler) < 0) return D3DERR_INVALIDCALL;
    code.samplers.push_back({desc.samplers[i].name, desc.samplers[i].sampler});
  }
  const char* prefix = vertex ? "d3d_VS" : "d3d_PS";
  // The constants may have names of their own in the source. Where the description leaves one
  // null, a vertex shader uses d3d_VSConstants, d3d_VSConstantsI or d3d_VSConstantsB, and a pixel
  // shader the same with d3d_PS.
  code.floatConstants = desc.floatConstants ? desc.floatConstants : std::string(prefix) + "Constants";
  code.intConstants = desc.intConstants ? desc.intConstants : std::string(prefix) + "ConstantsI";
  code.boolConstants = desc.boolConstants ? desc.boolConstants : std::string(prefix) + "ConstantsB";
  std::unique_ptr<BackendData> backend;
  const HRESULT hr = compileShader(vertex, code, backend, errors);
  if (FAILED(hr)) return hr;
  if (vertex) {
    // code is moved into the shader here, so it must not be read after this line.
    auto* vs = new VertexShaderImpl(this, std::move(code));
    vs->backend = std::move(backend);
    vs->attach();
    *out = vs;
  } else {
    auto* ps = new PixelShaderImpl(this, std::move(code));
    ps->backend = std::move(backend);
    ps->attach();
    *out = ps;
  }
  return D3D_OK;
}

HRESULT DeviceBase::SetVertexShader(IDirect3DVertexShader9* iface) {
  auto* vs = iface ? dynamic_cast<VertexShaderImpl*>(iface) : nullptr;
  if (iface && !vs) return D3DERR_INVALIDCALL;
  DeviceState& s = recording_ ? recording_->state : state_;
  if (recording_) {
    if (!recording_->mask.vertexShader) s.vertexShader = nullptr;
    recording_->mask.vertexShader = true;
  }
  rebind(s.vertexShader, vs);
  return D3D_OK;
}

HRESULT DeviceBase::GetVertexShader(IDirect3DVertexShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = state_.vertexShader;
  if (*out) (*out)->AddRef();
  return D3D_OK;
}

HRESULT DeviceBase::SetPixelShader(IDirect3DPixelShader9* iface) {
  auto* ps = iface ? dynamic_cast<PixelShaderImpl*>(iface) : nullptr;
  if (iface && !ps) return D3DERR_INVALIDCALL;
  DeviceState& s = recording_ ? recording_->state : state_;
  if (recording_) {
    if (!recording_->mask.pixelShader) s.pixelShader = nullptr;
    recording_->mask.pixelShader = true;
  }
  rebind(s.pixelShader, ps);
  return D3D_OK;
}

HRESULT DeviceBase::GetPixelShader(IDirect3DPixelShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = state_.pixelShader;
  if (*out) (*out)->AddRef();
  return D3D_OK;
}

namespace {
template <class T, size_t N, size_t M, size_t B>
HRESULT setConstants(std::array<std::array<T, M>, N>& dst, std::bitset<B>* mask, UINT start, const T* data,
                     UINT count) {
  // Compared by subtraction so that start + count cannot wrap. With 256 registers, start 250 and
  // count 10 fail because 10 > 6; start 4 with count 0xFFFFFFFF fails as well, though the 32-bit
  // sum would be 3. A count of 0 is valid and copies nothing.
  if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < count; ++i) {
    // A register has M components, so register i of the input begins at data + i * M. The mask is
    // given while recording and is null when the device's own state is written.
    std::copy(data + i * M, data + (i + 1) * M, dst[start + i].begin());
    if (mask) mask->set(start + i);
  }
  return D3D_OK;
}
template <class T, size_t N, size_t M>
HRESULT getConstants(const std::array<std::array<T, M>, N>& src, UINT start, T* data, UINT count) {
  if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < count; ++i) std::copy(src[start + i].begin(), src[start + i].end(), data + i * M);
  return D3D_OK;
}
template <size_t N, size_t B>
HRESULT setBools(std::array<BOOL, N>& dst, std::bitset<B>* mask, UINT start, const BOOL* data, UINT count) {
  if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < count; ++i) {
    // A BOOL can hold other non-zero values; they are stored as TRUE, so that a later reader finds
    // just the two values.
    dst[start + i] = data[i] ? TRUE : FALSE;
    if (mask) mask->set(start + i);
  }
  return D3D_OK;
}
template <size_t N>
HRESULT getBools(const std::array<BOOL, N>& src, UINT start, BOOL* data, UINT count) {
  if (!data || start > N || count > N - start) return D3DERR_INVALIDCALL;
  std::copy(src.begin() + start, src.begin() + start + count, data);
  return D3D_OK;
}
}  // namespace

HRESULT DeviceBase::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  if (recording_)
    return setConstants(recording_->state.vsConstantsF, &recording_->mask.vsConstantsF, start, data, count);
  // The float, integer and boolean constants of the vertex shader share this counter. The pixel
  // shader has its own, so a change on one side does not mark the other as changed.
  ++vsConstGen_;
  return setConstants(state_.vsConstantsF, static_cast<std::bitset<kVSConstantsF>*>(nullptr), start, data, count);
}
HRESULT DeviceBase::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
  return getConstants(state_.vsConstantsF, start, data, count);
}
HRESULT DeviceBase::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
  if (recording_)
    return setConstants(recording_->state.vsConstantsI, &recording_->mask.vsConstantsI, start, data, count);
  ++vsConstGen_;
  return setConstants(state_.vsConstantsI, static_cast<std::bitset<kConstantsI>*>(nullptr), start, data, count);
}
HRESULT DeviceBase::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
  return getConstants(state_.vsConstantsI, start, data, count);
}
HRESULT DeviceBase::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
  if (recording_) return setBools(recording_->state.vsConstantsB, &recording_->mask.vsConstantsB, start, data, count);
  ++vsConstGen_;
  return setBools(state_.vsConstantsB, static_cast<std::bitset<kConstantsB>*>(nullptr), start, data, count);
}
HRESULT DeviceBase::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
  return getBools(state_.vsConstantsB, start, data, count);
}
HRESULT DeviceBase::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  if (recording_)
    return setConstants(recording_->state.psConstantsF, &recording_->mask.psConstantsF, start, data, count);
  ++psConstGen_;
  return setConstants(state_.psConstantsF, static_cast<std::bitset<kPSConstantsF>*>(nullptr), start, data, count);
}
HRESULT DeviceBase::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  return getConstants(state_.psConstantsF, start, data, count);
}
HRESULT DeviceBase::SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
  if (recording_)
    return setConstants(recording_->state.psConstantsI, &recording_->mask.psConstantsI, start, data, count);
  ++psConstGen_;
  return setConstants(state_.psConstantsI, static_cast<std::bitset<kConstantsI>*>(nullptr), start, data, count);
}
HRESULT DeviceBase::GetPixelShaderConstantI(UINT start, int* data, UINT count) {
  return getConstants(state_.psConstantsI, start, data, count);
}
HRESULT DeviceBase::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
  if (recording_) return setBools(recording_->state.psConstantsB, &recording_->mask.psConstantsB, start, data, count);
  ++psConstGen_;
  return setBools(state_.psConstantsB, static_cast<std::bitset<kConstantsB>*>(nullptr), start, data, count);
}
HRESULT DeviceBase::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) {
  return getBools(state_.psConstantsB, start, data, count);
}

HRESULT DeviceBase::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* iface, UINT offset, UINT stride) {
  if (stream >= kStreams) return D3DERR_INVALIDCALL;
  auto* vb = iface ? dynamic_cast<VertexBufferImpl*>(iface) : nullptr;
  // The offset must be a multiple of 4, like the element offsets in a declaration. The stride is
  // stored as given, and submitDraw takes both into account when it compares a stream with the
  // buffer's size.
  if ((iface && !vb) || (offset % 4) != 0) return D3DERR_INVALIDCALL;
  DeviceState& s = recording_ ? recording_->state : state_;
  if (recording_) {
    if (!recording_->mask.streams[stream]) s.streams[stream].buffer = nullptr;
    // Buffer, offset and stride share this mask bit. The frequency has one of its own, so a block
    // may hold either without the other.
    recording_->mask.streams.set(stream);
  }
  rebind(s.streams[stream].buffer, vb);
  s.streams[stream].offset = offset;
  s.streams[stream].stride = stride;
  return D3D_OK;
}

HRESULT DeviceBase::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** out, UINT* offset, UINT* stride) {
  if (stream >= kStreams || !out || !offset || !stride) return D3DERR_INVALIDCALL;
  const StreamSource& s = state_.streams[stream];
  *out = s.buffer;
  if (*out) (*out)->AddRef();
  *offset = s.offset;
  *stride = s.stride;
  return D3D_OK;
}

HRESULT DeviceBase::SetStreamSourceFreq(UINT stream, UINT setting) {
  if (stream >= kStreams) return D3DERR_INVALIDCALL;
  const bool indexed = setting & D3DSTREAMSOURCE_INDEXEDDATA;
  const bool instance = setting & D3DSTREAMSOURCE_INSTANCEDATA;
  // The top two bits are flags, the lower 30 a count or divisor that must not be 0. To draw 100
  // instances, stream 0 gets INDEXEDDATA | 100 and the per-instance stream INSTANCEDATA | 1.
  // Stream 0 supplies the instance count, so it cannot be the per-instance stream itself.
  if ((indexed && instance) || (instance && stream == 0) || (setting & 0x3fffffffu) == 0) return D3DERR_INVALIDCALL;
  if (recording_) {
    recording_->state.streams[stream].frequency = setting;
    recording_->mask.streamFrequencies.set(stream);
    return D3D_OK;
  }
  state_.streams[stream].frequency = setting;
  return D3D_OK;
}

HRESULT DeviceBase::GetStreamSourceFreq(UINT stream, UINT* setting) {
  if (stream >= kStreams || !setting) return D3DERR_INVALIDCALL;
  *setting = state_.streams[stream].frequency;
  return D3D_OK;
}

HRESULT DeviceBase::SetIndices(IDirect3DIndexBuffer9* iface) {
  auto* ib = iface ? dynamic_cast<IndexBufferImpl*>(iface) : nullptr;
  if (iface && !ib) return D3DERR_INVALIDCALL;
  DeviceState& s = recording_ ? recording_->state : state_;
  if (recording_) {
    if (!recording_->mask.indices) s.indices = nullptr;
    recording_->mask.indices = true;
  }
  rebind(s.indices, ib);
  return D3D_OK;
}

HRESULT DeviceBase::GetIndices(IDirect3DIndexBuffer9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = state_.indices;
  if (*out) (*out)->AddRef();
  return D3D_OK;
}

HRESULT DeviceBase::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** out) {
  // Event queries are the one kind offered. The type is tested before out, so that a call with a
  // null out can ask whether a type is supported.
  if (type != D3DQUERYTYPE_EVENT) return D3DERR_NOTAVAILABLE;
  if (!out) return D3D_OK;  // the support check
  auto* q = new QueryImpl(this, type);
  q->attach();
  *out = q;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// State blocks

HRESULT DeviceBase::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // No block can be made while one is being recorded. Afterwards the mask chooses the part of the
  // state that the new block covers, and captureFrom takes the current values.
  if (recording_) return D3DERR_INVALIDCALL;
  auto* block = new StateBlockImpl(this);
  switch (type) {
    case D3DSBT_ALL:
      block->mask.setAll();
      break;
    case D3DSBT_PIXELSTATE:
      block->mask.setPixel();
      break;
    case D3DSBT_VERTEXSTATE:
      block->mask.setVertex();
      break;
    default:
      // The block has not been attached, so there is no reference to release, and it is destroyed
      // directly.
      block->destroyUnattached();
      return D3DERR_INVALIDCALL;
  }
  block->captureFrom(state_);
  block->attach();
  *out = block;
  return D3D_OK;
}

HRESULT DeviceBase::BeginStateBlock() {
  if (recording_) return D3DERR_INVALIDCALL;
  // From here on the setters that look at recording_ write to this block until EndStateBlock. The
  // getters go on answering from state_, so they do not show a value that has just been recorded.
  // An unfinished block is destroyed by shutdown.
  recording_ = new StateBlockImpl(this);
  return D3D_OK;
}

HRESULT DeviceBase::EndStateBlock(IDirect3DStateBlock9** out) {
  if (!out || !recording_) return D3DERR_INVALIDCALL;
  StateBlockImpl* block = recording_;
  // Recording ends before the block is handed out, so the next setter works on the device again.
  // attach comes now because the block passes to the caller.
  recording_ = nullptr;
  block->attach();
  *out = block;
  return D3D_OK;
}

// Lets a block take its values anew without reaching into state_ itself.
void DeviceBase::captureInto(StateBlockImpl& block) { block.captureFrom(state_); }

// Plays the masked values back through the public setters instead of copying the struct, so that
// argument checks, binds and generation counters are handled as for a direct call. What the mask
// leaves out keeps its present value on the device.
void DeviceBase::applyState(const StateMask& m, const DeviceState& from) {
  for (UINT i = 0; i < kRenderStates; ++i)
    if (m.renderStates[i]) SetRenderState(static_cast<D3DRENDERSTATETYPE>(i), from.renderStates[i]);
  for (UINT s = 0; s < kSamplers; ++s) {
    // Turns the array index back into the number that the setters expect. Below kPixelSamplers it
    // is the number itself; after that the first slot is D3DDMAPSAMPLER and the next
    // D3DDMAPSAMPLER + 1, which is D3DVERTEXTEXTURESAMPLER0.
    const DWORD sampler = s < kPixelSamplers ? s : D3DDMAPSAMPLER + (s - kPixelSamplers);
    for (UINT t = 0; t < kSamplerStates; ++t)
      if (m.samplerStates[s][t])
        SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(t), from.samplerStates[s][t]);
    if (m.textures[s]) SetTexture(sampler, from.textures[s] ? from.textures[s]->baseInterface() : nullptr);
  }
  for (UINT s = 0; s < kStages; ++s)
    for (UINT t = 0; t < kStageStates; ++t)
      if (m.stageStates[s][t])
        SetTextureStageState(s, static_cast<D3DTEXTURESTAGESTATETYPE>(t), from.stageStates[s][t]);
  for (UINT i = 0; i < kTransforms; ++i)
    if (m.transforms[i]) SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(i), &from.transforms[i]);
  if (m.viewport) {
    // A captured viewport may not fit the current target; keep what fits.
    if (FAILED(SetViewport(&from.viewport))) logLine("state block: captured viewport does not fit the target");
  }
  if (m.scissorRect) SetScissorRect(&from.scissorRect);
  for (UINT i = 0; i < kClipPlanes; ++i)
    if (m.clipPlanes[i]) SetClipPlane(i, from.clipPlanes[i].data());
  if (m.material) SetMaterial(&from.material);
  for (const auto& [index, slot] : from.lights) {
    // With allLights set, every light in the block is played back, otherwise just those named in
    // the mask. SetLight comes first, so that the light exists with its values when LightEnable
    // looks it up.
    if (!m.allLights && !m.lights.count(index)) continue;
    SetLight(index, &slot.light);
    LightEnable(index, slot.enabled);
  }
  if (m.declaration) {
    // A declaration brings its FVF value with it, so SetFVF is needed only when the block holds no
    // declaration pointer.
    if (from.declaration) {
      SetVertexDeclaration(from.declaration);
    } else if (m.fvf) {
      SetFVF(from.fvf);
    }
  } else if (m.fvf) {
    SetFVF(from.fvf);
  }
  for (UINT i = 0; i < kStreams; ++i) {
    if (m.streams[i]) SetStreamSource(i, from.streams[i].buffer, from.streams[i].offset, from.streams[i].stride);
    if (m.streamFrequencies[i]) SetStreamSourceFreq(i, from.streams[i].frequency);
  }
  if (m.indices) SetIndices(from.indices);
  if (m.vertexShader) SetVertexShader(from.vertexShader);
  if (m.pixelShader) SetPixelShader(from.pixelShader);
  // The constants are set one register at a time, so registers missing from the mask stay
  // untouched on the device.
  for (UINT i = 0; i < kVSConstantsF; ++i)
    if (m.vsConstantsF[i]) SetVertexShaderConstantF(i, from.vsConstantsF[i].data(), 1);
  for (UINT i = 0; i < kPSConstantsF; ++i)
    if (m.psConstantsF[i]) SetPixelShaderConstantF(i, from.psConstantsF[i].data(), 1);
  for (UINT i = 0; i < kConstantsI; ++i) {
    if (m.vsConstantsI[i]) SetVertexShaderConstantI(i, from.vsConstantsI[i].data(), 1);
    if (m.psConstantsI[i]) SetPixelShaderConstantI(i, from.psConstantsI[i].data(), 1);
  }
  for (UINT i = 0; i < kConstantsB; ++i) {
    if (m.vsConstantsB[i]) SetVertexShaderConstantB(i, &from.vsConstantsB[i], 1);
    if (m.psConstantsB[i]) SetPixelShaderConstantB(i, &from.psConstantsB[i], 1);
  }
}

// ---------------------------------------------------------------------------
// Drawing

HRESULT DeviceBase::submitDraw(DrawCall& call) {
  // The four draw calls end here: the call is completed from the current state, checked against
  // the bound buffers and passed to the backend's draw. A call without primitives succeeds before
  // anything else is looked at.
  if (call.primitiveCount == 0) return D3D_OK;
  if (call.type < D3DPT_POINTLIST || call.type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
  // SetFVF binds a declaration too, so looking at the declaration covers both ways of describing
  // the vertices.
  VertexDeclImpl* decl = state_.declaration;
  if (!decl) {
    logLine("draw without a vertex declaration or FVF");
    return D3DERR_INVALIDCALL;
  }
  call.declaration = decl;
  const bool up = call.kind == DrawKind::PrimitiveUP || call.kind == DrawKind::IndexedPrimitiveUP;
  const bool indexed = call.kind == DrawKind::IndexedPrimitive || call.kind == DrawKind::IndexedPrimitiveUP;
  const UINT count = verticesForPrimitives(call.type, call.primitiveCount);
  if (indexed) {
    call.indexCount = count;
  } else {
    call.vertexCount = count;
  }
  call.instanceCount = 1;
  // Instancing applies to DrawIndexedPrimitive: with INDEXEDDATA set on stream 0, the low 30 bits
  // of its frequency are the instance count. The other kinds of draw keep the count of 1.
  if (call.kind == DrawKind::IndexedPrimitive && (state_.streams[0].frequency & D3DSTREAMSOURCE_INDEXEDDATA))
    call.instanceCount = state_.streams[0].frequency & 0x3fffffffu;
  if (!up) {
    // Every stream the declaration reads must be set and hold the vertices.
    for (const D3DVERTEXELEMENT9& e : decl->elements) {
      const StreamSource& s = state_.streams[e.Stream];
      if (!s.buffer) {
        logLine("draw: stream %u is not set", e.Stream);
        return D3DERR_INVALIDCALL;
      }
      // end is the first byte after this element in vertex 0, and last the highest vertex number
      // read. With a stride of 24, a 12-byte element at offset 12 and three vertices from 0, the
      // reading ends at 2 * 24 + 24 = 72, so a buffer of 72 bytes just suffices. 64-bit arithmetic
      // keeps large offsets from wrapping here.
      const ULONGLONG end = static_cast<ULONGLONG>(e.Offset) + declTypeSize(e.Type) + s.offset;
      ULONGLONG last = 0;
      if (s.frequency & D3DSTREAMSOURCE_INSTANCEDATA) {
        const UINT divisor = std::max(1u, s.frequency & 0x3fffffffu);
        // A per-instance stream moves on one element after every divisor instances. 10 instances
        // with a divisor of 4 use elements 0, 1 and 2: (10 + 3) / 4 = 3, and last becomes 2.
        last = (call.instanceCount + divisor - 1) / divisor;
        if (last) --last;
      } else if (!indexed) {
        last = static_cast<ULONGLONG>(call.startVertex) + call.vertexCount - 1;
      } else {
        continue;  // indexed reads are checked by the index range
      }
      if (last * s.stride + end > s.buffer->size) {
        logLine("draw: stream %u reads beyond its buffer", e.Stream);
        return D3DERR_INVALIDCALL;
      }
    }
    if (indexed) {
      IndexBufferImpl* ib = state_.indices;
      if (!ib) {
        logLine("indexed draw without an index buffer");
        return D3DERR_INVALIDCALL;
      }
      // Counted in indices and not in bytes: 600 bytes of 16-bit indices hold 300, so a start at
      // 297 leaves room for exactly one triangle of a list.
      if (static_cast<ULONGLONG>(call.startIndex) + call.indexCount > ib->size / ib->indexSize()) {
        logLine("indexed draw reads beyond the index buffer");
        return D3DERR_INVALIDCALL;
      }
    }
  }
  // Tested after the checks, so a wrong call is reported on a lost device too. drawCount_
  // therefore counts the calls that get as far as the backend.
  if (lost_ != LostState::Ok) return D3D_OK;
  ++drawCount_;
  return draw(call);
}

HRESULT DeviceBase::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) {
  // DrawCall{} zeroes the fields that this kind of draw does not use, so the backend finds no
  // stray pointers or counts in them.
  DrawCall call{};
  call.kind = DrawKind::Primitive;
  call.type = type;
  call.primitiveCount = count;
  call.startVertex = startVertex;
  return submitDraw(call);
}

HRESULT DeviceBase::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                         UINT startIndex, UINT count) {
  DrawCall call{};
  call.kind = DrawKind::IndexedPrimitive;
  call.type = type;
  call.primitiveCount = count;
  call.baseVertex = baseVertex;
  call.minIndex = minIndex;
  call.numVertices = numVertices;
  call.startIndex = startIndex;
  return submitDraw(call);
}

HRESULT DeviceBase::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  if (!data || stride == 0) return D3DERR_INVALIDCALL;
  DrawCall call{};
  call.kind = DrawKind::PrimitiveUP;
  call.type = type;
  call.primitiveCount = count;
  call.upVertices = static_cast<const BYTE*>(data);
  call.upStride = stride;
  // Vertices in the caller's memory have no buffer size to go by, so the number of bytes is worked
  // out here: two triangles as a list with a stride of 20 are 6 * 20 = 120 bytes.
  call.upVertexBytes = verticesForPrimitives(type, count) * stride;
  // Stream 0 is unset afterwards, as on Direct3D.
  rebind(state_.streams[0].buffer, static_cast<VertexBufferImpl*>(nullptr));
  // This happens before submitDraw, so the stream is unset even if the draw is then refused. The
  // stream's frequency is kept.
  state_.streams[0].offset = state_.streams[0].stride = 0;
  return submitDraw(call);
}

HRESULT DeviceBase::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                           const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) {
  if (!data || !indices || stride == 0 || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  DrawCall call{};
  call.kind = DrawKind::IndexedPrimitiveUP;
  call.type = type;
  call.primitiveCount = count;
  call.minIndex = minIndex;
  call.numVertices = numVertices;
  call.upVertices = static_cast<const BYTE*>(data);
  call.upStride = stride;
  // data points at vertex 0 and not at minIndex, so the vertices before minIndex count as well:
  // minIndex 10 with 4 vertices of 32 bytes makes 14 * 32 = 448 bytes.
  call.upVertexBytes = (minIndex + numVertices) * stride;
  call.upIndices = static_cast<const BYTE*>(indices);
  call.upIndexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  // Two triangles as a list with 16-bit indices take 6 * 2 = 12 bytes.
  call.upIndexBytes = verticesForPrimitives(type, count) * call.upIndexSize;
  rebind(state_.streams[0].buffer, static_cast<VertexBufferImpl*>(nullptr));
  state_.streams[0].offset = state_.streams[0].stride = 0;
  // The index buffer is unset along with stream 0, as in Direct3D, so a DrawIndexedPrimitive that
  // follows needs SetIndices again, and SetStreamSource if its declaration reads stream 0.
  rebind(state_.indices, static_cast<IndexBufferImpl*>(nullptr));
  return submitDraw(call);
}

}  // namespace d3d9::detail
