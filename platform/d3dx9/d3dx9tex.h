// D3DX texture services: the image information the texture loaders return,
// the image file formats, the "default" size and the image filter values.
//
// Types and constants only; the loaders themselves live with the texture
// code of this library.
#pragma once

#include <vector>

#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9common.h"
#include "platform/win32/win32.h"

// "Take it from the file" / "the library decides": sizes, depth and mip
// levels given as D3DX_DEFAULT come from the image (rounded up to powers of
// two), D3DX_DEFAULT_NONPOW2 keeps the image's own size.
#ifndef D3DFMT_FROM_FILE
#define D3DFMT_FROM_FILE (static_cast<D3DFORMAT>(-3))
#endif

// Image filters (the low byte is the kind, the higher bits are modifiers).
constexpr DWORD D3DX_FILTER_NONE = 1u << 0;
constexpr DWORD D3DX_FILTER_POINT = 2u << 0;
constexpr DWORD D3DX_FILTER_LINEAR = 3u << 0;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4u << 0;
constexpr DWORD D3DX_FILTER_BOX = 5u << 0;
constexpr DWORD D3DX_FILTER_MIRROR_U = 1u << 16;
constexpr DWORD D3DX_FILTER_MIRROR_V = 2u << 16;
constexpr DWORD D3DX_FILTER_MIRROR_W = 4u << 16;
constexpr DWORD D3DX_FILTER_MIRROR = 7u << 16;
constexpr DWORD D3DX_FILTER_DITHER = 1u << 19;
constexpr DWORD D3DX_FILTER_DITHER_DIFFUSION = 2u << 19;
constexpr DWORD D3DX_FILTER_SRGB_IN = 1u << 21;
constexpr DWORD D3DX_FILTER_SRGB_OUT = 2u << 21;
constexpr DWORD D3DX_FILTER_SRGB = 3u << 21;

// The file format an image was read from.
enum D3DXIMAGE_FILEFORMAT : int {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
  D3DXIFF_PPM = 5,
  D3DXIFF_DIB = 6,
  D3DXIFF_HDR = 7,
  D3DXIFF_PFM = 8,
  D3DXIFF_FORCE_DWORD = 0x7fffffff
};

// What a loader found in the file: the image's own size, depth (1 for 2D
// images and cube maps), mip levels, format, the kind of resource it
// describes and the file format.
struct D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct IDirect3DDevice9;
struct IDirect3DBaseTexture9;
struct IDirect3DTexture9;
struct IDirect3DCubeTexture9;
struct IDirect3DVolumeTexture9;
struct IDirect3DSurface9;
struct IDirect3DVolume9;

// ---------------------------------------------------------------------------
// Image information. Files: DDS (uncompressed masks, DXT1..DXT5, float and
// 16-bit formats by number, cube maps, volumes, mip chains; no DX10
// extension), PNG, JPG, TGA, BMP. The size and format are the file's own:
// 24-bit BMP and TGA report D3DFMT_R8G8B8, PNG and JPG without alpha
// D3DFMT_X8R8G8B8, with alpha D3DFMT_A8R8G8B8, grey images D3DFMT_L8 (16-bit
// PNG: D3DFMT_L16), grey with alpha D3DFMT_A8L8, 16-bit colour PNG
// D3DFMT_A16B16G16R16. D3DXERR_INVALIDDATA (logged) for anything else.
HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo);
HRESULT D3DXGetImageInfoFromFileW(LPCWSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo);
HRESULT D3DXGetImageInfoFromFileA(LPCSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo);

// ---------------------------------------------------------------------------
// Creation rules. Sizes of 0 or D3DX_DEFAULT become 256 (when both are
// default) or the other size; sizes are clamped to the device's maximum and
// rounded up to powers of two only where the device needs it. Levels 0 or
// D3DX_DEFAULT give the full chain, more than the full chain is cut to it;
// with D3DUSAGE_AUTOGENMIPMAP the device makes the chain. D3DFMT_UNKNOWN
// becomes D3DFMT_A8R8G8B8; a format the device cannot use becomes the
// nearest one it can (D3DFMT_R8G8B8 becomes D3DFMT_X8R8G8B8). Automatic mip
// maps of a format that cannot have them are dropped from the usage.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight, UINT* pNumMipLevels,
                                     DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool);
HRESULT D3DXCheckCubeTextureRequirements(IDirect3DDevice9* pDevice, UINT* pSize, UINT* pNumMipLevels, DWORD Usage,
                                         D3DFORMAT* pFormat, D3DPOOL Pool);
HRESULT D3DXCheckVolumeTextureRequirements(IDirect3DDevice9* pDevice, UINT* pWidth, UINT* pHeight, UINT* pDepth,
                                           UINT* pNumMipLevels, DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool);

HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* pDevice, UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture);
HRESULT D3DXCreateVolumeTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT Depth, UINT MipLevels,
                                DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture);

// ---------------------------------------------------------------------------
// Loading image files into new textures. Sizes: D3DX_DEFAULT or 0 take the
// file's size rounded up to powers of two, D3DX_DEFAULT_NONPOW2 and
// D3DX_FROM_FILE the file's size as it is, other values are used as given;
// the image is scaled with Filter (D3DX_DEFAULT: TRIANGLE; NONE copies
// without scaling, texels outside the image are transparent black; filters
// reaching past an edge wrap around unless D3DX_FILTER_MIRROR_U/V/W mirror
// them; dithering and the sRGB flags are not applied). Levels:
// 0 or D3DX_DEFAULT the full chain, D3DX_FROM_FILE the file's count; levels
// the file holds at the right size are taken from it, the others made from
// the level above with MipFilter (D3DX_DEFAULT and NONE: BOX). Format:
// D3DFMT_UNKNOWN or D3DFMT_FROM_FILE keep the file's format (with a colour
// key, a format without alpha becomes its form with alpha), any other is
// converted to (block compression included). A non-zero ColorKey turns
// texels of exactly that colour (compared as A8R8G8B8) transparent black.
// Texels of the file's format at the texture's size are copied bit for bit.
// A 2D texture loaded from a cube map or volume takes the first face or
// slice. pSrcInfo (optional) receives the file's own information; palettes
// are not used. D3DXERR_INVALIDDATA for an unreadable file (logged).
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize, UINT Width,
                                            UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                          IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, IDirect3DTexture9** ppTexture);
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* pDevice, LPCSTR pSrcFile, IDirect3DTexture9** ppTexture);

// Cube maps come from cube DDS files only (a 2D image is refused).
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                UINT Size, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                                DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                                D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                                IDirect3DCubeTexture9** ppCubeTexture);
HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                              IDirect3DCubeTexture9** ppCubeTexture);
HRESULT D3DXCreateCubeTextureFromFileExW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, UINT Size, UINT MipLevels,
                                         DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                         D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                         IDirect3DCubeTexture9** ppCubeTexture);
HRESULT D3DXCreateCubeTextureFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile,
                                       IDirect3DCubeTexture9** ppCubeTexture);

// Volumes from volume DDS files; a 2D image gives a volume of depth 1.
HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                  UINT Width, UINT Height, UINT Depth, UINT MipLevels, DWORD Usage,
                                                  D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                                  D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                                  IDirect3DVolumeTexture9** ppVolumeTexture);
HRESULT D3DXCreateVolumeTextureFromFileInMemory(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize,
                                                IDirect3DVolumeTexture9** ppVolumeTexture);
HRESULT D3DXCreateVolumeTextureFromFileExW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, UINT Width, UINT Height,
                                           UINT Depth, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                           DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                           PALETTEENTRY* pPalette, IDirect3DVolumeTexture9** ppVolumeTexture);
HRESULT D3DXCreateVolumeTextureFromFileW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile,
                                         IDirect3DVolumeTexture9** ppVolumeTexture);

// ---------------------------------------------------------------------------
// Surfaces. Texels of pSrcRect (required for memory) in SrcFormat are
// converted to the surface's format and scaled with Filter onto pDestRect
// (null: the whole surface); a non-zero ColorKey as above. Palettes are not
// used.
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* pDestSurface, const PALETTEENTRY* pDestPalette,
                                  const RECT* pDestRect, LPCVOID pSrcMemory, D3DFORMAT SrcFormat, UINT SrcPitch,
                                  const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                  D3DCOLOR ColorKey);
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* pDestSurface, const PALETTEENTRY* pDestPalette,
                                   const RECT* pDestRect, IDirect3DSurface9* pSrcSurface,
                                   const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                   D3DCOLOR ColorKey);
// The first face and level of an image file (pSrcRect null: all of it).
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* pDestSurface, const PALETTEENTRY* pDestPalette,
                                        const RECT* pDestRect, LPCVOID pSrcData, UINT SrcData, const RECT* pSrcRect,
                                        DWORD Filter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo);
// A box of texels into a volume (pSrcBox required).
HRESULT D3DXLoadVolumeFromMemory(IDirect3DVolume9* pDestVolume, const PALETTEENTRY* pDestPalette,
                                 const D3DBOX* pDestBox, LPCVOID pSrcMemory, D3DFORMAT SrcFormat, UINT SrcRowPitch,
                                 UINT SrcSlicePitch, const PALETTEENTRY* pSrcPalette, const D3DBOX* pSrcBox,
                                 DWORD Filter, D3DCOLOR ColorKey);

// Rebuilds the levels below SrcLevel (D3DX_DEFAULT: 0) of every face from
// the level above with Filter (D3DX_DEFAULT: BOX). A texture with automatic
// mip maps has the device regenerate them.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* pBaseTexture, const PALETTEENTRY* pPalette, UINT SrcLevel,
                          DWORD Filter);

// ---------------------------------------------------------------------------
// Saving. DDS keeps every face, level and slice in the texture's own format
// (reading the file back gives the same bytes); PNG, BMP, TGA and JPG hold
// the first face, level and slice as 8-bit RGBA. The file is replaced in one
// step (never left half-written). Render targets are read back from the
// card. D3DERR_INVALIDCALL (logged) for other file formats or formats DDS
// cannot describe, E_FAIL when the file cannot be written.
HRESULT D3DXSaveTextureToFileW(LPCWSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DBaseTexture9* pSrcTexture,
                               const PALETTEENTRY* pSrcPalette);
HRESULT D3DXSaveTextureToFileA(LPCSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DBaseTexture9* pSrcTexture,
                               const PALETTEENTRY* pSrcPalette);
HRESULT D3DXSaveSurfaceToFileW(LPCWSTR pDestFile, D3DXIMAGE_FILEFORMAT DestFormat, IDirect3DSurface9* pSrcSurface,
                               const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect);

#ifdef UNICODE
#define D3DXGetImageInfoFromFile D3DXGetImageInfoFromFileW
#define D3DXCreateTextureFromFile D3DXCreateTextureFromFileW
#define D3DXCreateTextureFromFileEx D3DXCreateTextureFromFileExW
#define D3DXSaveTextureToFile D3DXSaveTextureToFileW
#endif

// What this layer offers beyond D3DX.
namespace d3dx9 {
// The bytes D3DXSaveTextureToFileW would write.
HRESULT saveTextureToMemory(D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture, std::vector<BYTE>& out);
// The device's render target 0 (the back buffer, or the target set) read
// into system memory and written as a file of that format, in memory: the
// picture a screenshot keeps.
HRESULT saveRenderTargetToMemory(IDirect3DDevice9* device, D3DXIMAGE_FILEFORMAT format, std::vector<BYTE>& out);
// Messages of the texture functions (refused files, failed calls) go to
// stderr with the prefix "d3dx9: "; a handler takes them instead (null
// restores stderr).
using TextureLogHandler = void (*)(const char* line);
void setTextureLogHandler(TextureLogHandler handler);
}  // namespace d3dx9
