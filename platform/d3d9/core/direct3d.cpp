// The Direct3D object.
#include "platform/d3d9/core/direct3d.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/d3d9/core/device.h"
#include "platform/d3d9/core/log.h"
#include "platform/d3d9/core/objects.h"

namespace d3d9::detail {
namespace {

// Presents one display adapter to callers: it answers questions about modes, formats and limits,
// then hands device creation to the null or the OpenGL back end. The back end is fixed when the
// object is built, and it also decides where the display modes come from. Modes are read on the
// first request and kept in the object, so the mode queries share one list and one desktop entry.
// The checks answer from fixed rules and the format table without creating anything.
// Direct3DCreate9 is the usual way in and picks the back end from an environment variable.
bool isDisplayFormat(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A2R10G10B10;
}

// Formats whose display modes are listed: the 32-bit modes as X8R8G8B8 and
// the same sizes in R5G6B5 (OpenGL shows either). A8R8G8B8 is a back-buffer
// format, no display format, so it lists none: a caller that asks every
// format (the engine's mode list does) would otherwise get each 32-bit mode
// twice.
bool listsModes(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5; }

}  // namespace

// The largest size stands last and matches the desktop that modes() sets when it falls back to
// this list, so the two have to be changed together.
std::vector<D3DDISPLAYMODE> fixedDisplayModes() {
  const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}};
  std::vector<D3DDISPLAYMODE> modes;
  for (const auto& s : sizes) modes.push_back(D3DDISPLAYMODE{s[0], s[1], 60, D3DFMT_X8R8G8B8});
  return modes;
}

// The given modes keep their place and new sizes go behind them, so the last entry of the result
// need not be the largest. For a 1366x768 desktop the candidates are 640x480, 800x600, 1024x768,
// 1280x720 and 1366x768; 1280x1024 is passed over because 1024 exceeds 768.
std::vector<D3DDISPLAYMODE> withWindowSizes(std::vector<D3DDISPLAYMODE> modes, const D3DDISPLAYMODE& desktop) {
  // A display often lists its own size alone (a virtual screen, many flat
  // panels); a Windows driver offers the usual smaller sizes as well, scaled
  // to the panel. Those that fit the desktop are added at its refresh rate.
  static constexpr UINT kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 720},
                                       {1280, 1024}, {1366, 768},  {1600, 900},  {1600, 1200},
                                       {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160}};
  if (desktop.Width == 0 || desktop.Height == 0) return modes;
  // A refresh rate of 0 means unknown here and is replaced by 60, so that no added mode carries a
  // zero rate.
  const UINT rate = desktop.RefreshRate != 0 ? desktop.RefreshRate : 60;
  for (const auto& size : kSizes) {
    if (size[0] > desktop.Width || size[1] > desktop.Height) continue;
    // Only width and height are compared. A size the display already lists at another refresh rate
    // is therefore not added a second time at the desktop's rate.
    const bool listed = std::any_of(modes.begin(), modes.end(), [&size](const D3DDISPLAYMODE& m) {
      return m.Width == size[0] && m.Height == size[1];
    });
    if (!listed) modes.push_back(D3DDISPLAYMODE{size[0], size[1], rate, D3DFMT_X8R8G8B8});
  }
  return modes;
}

Direct3DImpl::Direct3DImpl(Backend backend) : backend_(backend) {}

// Takes a mode list from the caller instead of asking SDL. Entries with a zero side are dropped,
// the format is forced to the one the list is stored in, and a missing rate becomes 60.
Direct3DImpl::Direct3DImpl(Backend backend, std::vector<D3DDISPLAYMODE> modes) : backend_(backend) {
  for (D3DDISPLAYMODE& m : modes) {
    if (m.Width == 0 || m.Height == 0) continue;
    m.Format = D3DFMT_X8R8G8B8;
    if (m.RefreshRate == 0) m.RefreshRate = 60;
    modes_.push_back(m);
  }
  // With at least one usable mode the list counts as read, and its last entry becomes the desktop.
  // If none is left, modesRead_ stays false and modes() fills the list in the usual way at the
  // first query.
  if (!modes_.empty()) {
    modesRead_ = true;
    desktop_ = modes_.back();
  }
}

HRESULT Direct3DImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(this, riid, out, {&IID_IUnknown, &IID_IDirect3D9});
}

// The count starts at 1 for the creator, so one Release without any AddRef destroys the object.
// The literal 0 is returned after the delete because refs_ no longer exists by then.
ULONG Direct3DImpl::Release() {
  if (refs_ == 0) return 0;
  if (--refs_ == 0) {
    delete this;
    return 0;
  }
  return refs_;
}

// Fills modes_ and desktop_ on the first call and returns the same list afterwards. Code that
// reads desktop_ has to call this first. The result refers to the member, so it is valid only as
// long as this object.
const std::vector<D3DDISPLAYMODE>& Direct3DImpl::modes() {
  if (!modesRead_) {
    modesRead_ = true;
    if (backend_ == Backend::OpenGL) {
      modes_ = sdlDisplayModes(&desktop_);
      if (!modes_.empty()) {
        // The desktop is copied into a local because the next line moves modes_ away, and a
        // reference to its last element would not survive that.
        const D3DDISPLAYMODE desktop = desktop_.Width != 0 ? desktop_ : modes_.back();
        modes_ = withWindowSizes(std::move(modes_), desktop);
      }
    }
    // Reached with an empty list by the null back end, and by OpenGL when SDL gave no modes. The
    // desktop is overwritten as well, so that it agrees with the fixed list.
    if (modes_.empty()) {
      modes_ = fixedDisplayModes();
      desktop_ = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    }
    if (desktop_.Width == 0) desktop_ = modes_.back();
  }
  return modes_;
}

HRESULT Direct3DImpl::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) {
  if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
  // Clearing the whole structure first also supplies the terminating zeros: each strncpy below
  // copies at most one byte less than its field holds, so a long renderer name is cut but still
  // ends properly.
  std::memset(id, 0, sizeof(*id));
  const bool gl = backend_ == Backend::OpenGL;
  std::strncpy(id->Driver, gl ? "tolvo-d3d9-opengl" : "tolvo-d3d9-null", sizeof(id->Driver) - 1);
  // The renderer name is empty until a context was made, so the description can change between
  // calls: first "Direct3D 9 on OpenGL 4.5" alone, later the same text with the name in brackets.
  const char* renderer = gl ? glRendererName() : "";
  std::string description = gl ? std::string("Direct3D 9 on OpenGL 4.5") : std::string("Direct3D 9 null device");
  if (*renderer) description += std::string(" (") + renderer + ")";
  std::strncpy(id->Description, description.c_str(), sizeof(id->Description) - 1);
  std::strncpy(id->DeviceName, "\\\\.\\DISPLAY1", sizeof(id->DeviceName) - 1);
  id->DriverVersion.QuadPart = 0x0009000000000000LL;
  id->WHQLLevel = 1;
  return D3D_OK;
}

// The count is the same for both listed formats, since they share one list. Another adapter or
// format gives 0 and does not cause the modes to be read.
UINT Direct3DImpl::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  if (adapter != 0 || !listsModes(format)) return 0;
  return static_cast<UINT>(modes().size());
}

HRESULT Direct3DImpl::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
  if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
  // The format is tested before the index, so an unlisted format gives D3DERR_NOTAVAILABLE
  // whatever the index, while an index past the end gives D3DERR_INVALIDCALL. Callers can count
  // upwards until that error.
  if (!listsModes(format)) return D3DERR_NOTAVAILABLE;
  const auto& list = modes();
  if (mode >= list.size()) return D3DERR_INVALIDCALL;
  *out = list[mode];
  // The stored entries are all X8R8G8B8. Only the caller's copy gets the requested format, so
  // index 3 names the same size in either format.
  out->Format = format;
  return D3D_OK;
}

HRESULT Direct3DImpl::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  // Called for its side effect: it fills desktop_, which would otherwise still be all zeros if no
  // mode had been asked for yet.
  modes();
  *mode = desktop_;
  return D3D_OK;
}

// A back buffer has to match the display format in its colour bits, with or without alpha, and
// this holds in a window too. X8R8G8B8 with A8R8G8B8 is accepted, while R5G6B5 with X8R8G8B8 is
// refused because no conversion is offered here.
HRESULT Direct3DImpl::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                      D3DFORMAT backBufferFormat, BOOL windowed) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  if (!isDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  // In a window an unknown back-buffer format stands for the current display format. Full screen
  // has no such default and ends in the refusal at the bottom of the switch.
  if (backBufferFormat == D3DFMT_UNKNOWN && windowed) return D3D_OK;
  switch (backBufferFormat) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
      return adapterFormat == D3DFMT_X8R8G8B8 ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DFMT_R5G6B5:
      return adapterFormat == D3DFMT_R5G6B5 ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return adapterFormat == D3DFMT_X1R5G5B5 ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DFMT_A2R10G10B10:
      // The 10-bit format is the one case that also depends on the window mode: it is accepted in
      // full screen only.
      return adapterFormat == D3DFMT_A2R10G10B10 && !windowed ? D3D_OK : D3DERR_NOTAVAILABLE;
    default:
      return D3DERR_NOTAVAILABLE;
  }
}

// Works as a chain of refusals: wrong arguments first, then resource type, format and each usage
// bit. What passes them all is supported. A new restriction belongs before the mipmap test, which
// returns a success code.
HRESULT Direct3DImpl::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                        D3DRESOURCETYPE rtype, D3DFORMAT format) {
  if (adapter != 0 || !isDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // Buffers are settled here by their own formats, before the texel format table is consulted.
  // Their usage bits are not looked at.
  if (rtype == D3DRTYPE_VERTEXBUFFER) return format == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (rtype == D3DRTYPE_INDEXBUFFER)
    return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
  const FormatInfo* info = formatInfo(format);
  if (!info) return D3DERR_NOTAVAILABLE;
  // These usages are refused for every texel format, so a query for sRGB reading fails even where
  // the plain format is supported.
  if (usage & (D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE | D3DUSAGE_QUERY_LEGACYBUMPMAP | D3DUSAGE_DMAP))
    return D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_RENDERTARGET) {
    if (!isRenderTargetFormat(format) || rtype == D3DRTYPE_VOLUMETEXTURE || rtype == D3DRTYPE_VOLUME)
      return D3DERR_NOTAVAILABLE;
  }
  // A depth format and the depth-stencil usage go together: the usage needs a depth format, and
  // without the usage a depth format passes only as a plain surface. A depth texture asked for
  // with usage 0 is therefore refused.
  if (usage & D3DUSAGE_DEPTHSTENCIL) {
    if (!info->depth || rtype == D3DRTYPE_VOLUMETEXTURE || rtype == D3DRTYPE_VOLUME) return D3DERR_NOTAVAILABLE;
  } else if (info->depth && rtype != D3DRTYPE_SURFACE) {
    return D3DERR_NOTAVAILABLE;
  }
  if ((usage & D3DUSAGE_QUERY_FILTER) && info->depth) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !isRenderTargetFormat(format)) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) && (info->depth || info->compressed)) return D3DERR_NOTAVAILABLE;
  // D3DOK_NOAUTOGEN is a success code: the resource can be used, but its mip levels will not be
  // generated. It comes last so that a real refusal takes precedence over it.
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (info->compressed || info->depth)) return D3DOK_NOAUTOGEN;
  return D3D_OK;
}

HRESULT Direct3DImpl::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                                 D3DMULTISAMPLE_TYPE ms, DWORD* quality) {
  if (adapter != 0 || !formatInfo(format)) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // The quality value is the number of levels on offer: 1 without multisampling and 0 for each
  // other type. The caller may pass null for it.
  if (ms == D3DMULTISAMPLE_NONE) {
    if (quality) *quality = 1;
    return D3D_OK;
  }
  if (quality) *quality = 0;
  return D3DERR_NOTAVAILABLE;  // no multisampled surfaces on this device
}

HRESULT Direct3DImpl::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT rtFormat,
                                             D3DFORMAT dsFormat) {
  if (adapter != 0 || !isDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  const FormatInfo* ds = formatInfo(dsFormat);
  // The sizes of the colour and depth formats are not compared. Any renderable colour format goes
  // with any depth format in the table, so a 16-bit target may be paired with a 32-bit depth
  // buffer if both are known.
  if (!ds || !ds->depth || !isRenderTargetFormat(rtFormat)) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3DImpl::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT src, D3DFORMAT dst) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // The destinations are the display formats and their variants with alpha. Source and destination
  // are judged separately, so each renderable source converts to each of these six.
  const bool dstDisplay = dst == D3DFMT_X8R8G8B8 || dst == D3DFMT_A8R8G8B8 || dst == D3DFMT_R5G6B5 ||
                          dst == D3DFMT_X1R5G5B5 || dst == D3DFMT_A1R5G5B5 || dst == D3DFMT_A2R10G10B10;
  return dstDisplay && isRenderTargetFormat(src) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3DImpl::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* c) {
  if (adapter != 0 || !c) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // Fields not assigned below stay 0, which callers read as not supported. CursorCaps is one of
  // them. A new feature has to be announced here explicitly.
  std::memset(c, 0, sizeof(*c));
  c->DeviceType = D3DDEVTYPE_HAL;
  c->AdapterOrdinal = 0;
  // Generated mip levels are announced for the device as a whole; CheckDeviceFormat still answers
  // D3DOK_NOAUTOGEN for compressed and depth formats.
  c->Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES;
  c->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
  // Only presenting at once or at every refresh is offered, not the intervals of two to four
  // refreshes.
  c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
               D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
               D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
               D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
  c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                         D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_BLENDOP |
                         D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_SEPARATEALPHABLEND |
                         D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
  c->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ANISOTROPY |
                  D3DPRASTERCAPS_COLORPERSPECTIVE | D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS |
                  D3DPRASTERCAPS_DEPTHBIAS;
  const DWORD cmp = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                    D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL | D3DPCMPCAPS_ALWAYS;
  c->ZCmpCaps = c->AlphaCmpCaps = cmp;
  const DWORD blend = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
                      D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA |
                      D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR |
                      D3DPBLENDCAPS_SRCALPHASAT | D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA |
                      D3DPBLENDCAPS_BLENDFACTOR;
  c->SrcBlendCaps = c->DestBlendCaps = blend;
  c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  // None of the power-of-two or square-only bits is set, which tells callers that textures of
  // other sizes, such as 640x480, are allowed up to the limits below.
  c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                   D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                   D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  const DWORD filter = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                       D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                       D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  c->TextureFilterCaps = c->CubeTextureFilterCaps = c->VolumeTextureFilterCaps = filter;
  c->VertexTextureFilterCaps = filter;
  c->StretchRectFilterCaps =
      D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  const DWORD address = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                        D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  c->TextureAddressCaps = c->VolumeTextureAddressCaps = address;
  c->LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP;
  c->MaxTextureWidth = c->MaxTextureHeight = 8192;
  c->MaxVolumeExtent = 2048;
  c->MaxTextureRepeat = 8192;
  // Equal to the largest width, so the ratio never limits a texture further: 8192x1 is within it.
  c->MaxTextureAspectRatio = 8192;
  c->MaxAnisotropy = 16;
  c->MaxVertexW = 1e10f;
  c->GuardBandLeft = c->GuardBandTop = -32768.0f;
  c->GuardBandRight = c->GuardBandBottom = 32768.0f;
  c->StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                   D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR |
                   D3DSTENCILCAPS_TWOSIDED;
  // The low 16 bits hold a number, not flags: eight texture coordinate sets, combined with the
  // flag for a point size per vertex.
  c->FVFCaps = 8 | D3DFVFCAPS_PSIZE;
  c->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE |
                     D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED |
                     D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH |
                     D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA |
                     D3DTEXOPCAPS_BLENDCURRENTALPHA | D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD |
                     D3DTEXOPCAPS_LERP;
  c->MaxTextureBlendStages = 8;
  c->MaxSimultaneousTextures = 8;
  c->VertexProcessingCaps = 0;  // no fixed-function lighting or texture coordinate generation
  c->MaxActiveLights = 0;
  c->MaxUserClipPlanes = 6;
  c->MaxVertexBlendMatrices = 0;
  c->MaxPointSize = 64.0f;
  c->MaxPrimitiveCount = 0xFFFFFF;
  // A value above 0xFFFF also tells callers that 32-bit indices can be used, in agreement with
  // CheckDeviceFormat accepting D3DFMT_INDEX32.
  c->MaxVertexIndex = 0xFFFFFF;
  c->MaxStreams = 16;
  c->MaxStreamStride = 255;
  c->VertexShaderVersion = D3DVS_VERSION(3, 0);
  c->MaxVertexShaderConst = 256;
  c->PixelShaderVersion = D3DPS_VERSION(3, 0);
  // 65504 is the largest finite half-precision value.
  c->PixelShader1xMaxValue = 65504.0f;
  c->DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES |
                D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET;
  c->MasterAdapterOrdinal = 0;
  c->AdapterOrdinalInGroup = 0;
  c->NumberOfAdaptersInGroup = 1;
  // Lists the optional vertex element types, leaving out the two packed 10-bit ones, UDEC3 and
  // DEC3N.
  c->DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_USHORT2N |
                 D3DDTCAPS_USHORT4N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
  c->NumSimultaneousRTs = 4;
  // The numbers are, in order, the dynamic flow control depth, the temporary registers and the
  // static flow control depth. The pixel shader entry below adds the instruction slots as a
  // fourth, 512.
  c->VS20Caps = D3DVSHADERCAPS2_0{D3DVS20CAPS_PREDICATION, 24, 32, 4};
  c->PS20Caps =
      D3DPSHADERCAPS2_0{D3DPS20CAPS_ARBITRARYSWIZZLE | D3DPS20CAPS_GRADIENTINSTRUCTIONS | D3DPS20CAPS_PREDICATION |
                            D3DPS20CAPS_NODEPENDENTREADLIMIT | D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT,
                        24, 32, 4, 512};
  c->MaxVShaderInstructionsExecuted = 65535;
  c->MaxPShaderInstructionsExecuted = 65535;
  c->MaxVertexShader30InstructionSlots = 32768;
  c->MaxPixelShader30InstructionSlots = 32768;
  return D3D_OK;
}

HMONITOR Direct3DImpl::GetAdapterMonitor(UINT adapter) {
  // One display; its handle is a fixed token.
  return adapter == 0 ? reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(1)) : nullptr;
}

// Checks the request, completes a copy of the parameters and lets the chosen back end build the
// device. The output pointer is cleared before the other checks, so a caller finds null there
// after a refusal.
HRESULT Direct3DImpl::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                                   IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (adapter != 0 || !pp) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // Masking leaves just the three vertex processing bits, so comparing for equality demands
  // exactly one. Software and hardware together match none of the three and are refused, as is a
  // call with no such flag.
  const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                            D3DCREATE_MIXED_VERTEXPROCESSING);
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING) {
    logLine("CreateDevice: exactly one vertex processing flag is needed (0x%x)", flags);
    return D3DERR_INVALIDCALL;
  }
  if (!pp->Windowed && !focus && !pp->hDeviceWindow) {
    logLine("CreateDevice: full screen needs a window");
    return D3DERR_INVALIDCALL;
  }
  const D3DDEVICE_CREATION_PARAMETERS creation{adapter, type, focus, flags};
  // The back end works on a copy and may change it. The caller's structure receives the result
  // only on success, so after a failure it can be used again as it was.
  D3DPRESENT_PARAMETERS params = *pp;
  // The focus window stands in for a missing device window. In windowed mode both may be null, and
  // the back end then gets a null window.
  if (!params.hDeviceWindow) params.hDeviceWindow = focus;
  const HRESULT hr = backend_ == Backend::OpenGL ? createGLDevice(this, creation, params, out)
                                                 : createNullDevice(this, creation, params, out);
  if (SUCCEEDED(hr)) *pp = params;
  return hr;
}

}  // namespace d3d9::detail

namespace d3d9 {

// The new object already holds one reference, which belongs to the caller and is given back with
// Release. The same goes for the functions below.
IDirect3D9* createNullDirect3D() { return new detail::Direct3DImpl(Backend::Null); }
IDirect3D9* createGLDirect3D() { return new detail::Direct3DImpl(Backend::OpenGL); }
IDirect3D9* createGLDirect3D(const std::vector<D3DDISPLAYMODE>& modes) {
  return new detail::Direct3DImpl(Backend::OpenGL, modes);
}

Backend backendOf(IDirect3DDevice9* device) {
  // A device that deviceOf does not resolve is reported as the null back end, so this answer alone
  // does not prove that a null device exists.
  detail::DeviceBase* d = detail::deviceOf(device);
  return d ? d->backend() : Backend::Null;
}

}  // namespace d3d9

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  // A caller built against another SDK version gets null rather than an object, so the result has
  // to be tested before use.
  if (sdkVersion != D3D_SDK_VERSION) {
    d3d9::detail::logLine("Direct3DCreate9: SDK version %u, expected %u", sdkVersion, D3D_SDK_VERSION);
    return nullptr;
  }
  const char* backend = std::getenv("TOLVO_D3D_BACKEND");
  // Only the exact lower-case word "null" selects the null back end. An unset variable or any
  // other text, "NULL" included, gives OpenGL.
  if (backend && std::strcmp(backend, "null") == 0) return d3d9::createNullDirect3D();
  return d3d9::createGLDirect3D();
}
