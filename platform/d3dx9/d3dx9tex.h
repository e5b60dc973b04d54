// D3DX texture services: the image information the texture loaders return,
// the image file formats, the "default" size and the image filter values.
//
// Types and constants only; the loaders themselves live with the texture
// code of this library.
#pragma once

#include "platform/d3d9/d3d9types.h"
#include "platform/win32/win32.h"

// "Take it from the file" / "the library decides": sizes, depth and mip
// levels given as D3DX_DEFAULT come from the image (rounded up to powers of
// two), D3DX_DEFAULT_NONPOW2 keeps the image's own size.
#ifndef D3DX_DEFAULT
#define D3DX_DEFAULT (static_cast<UINT>(-1))
#endif
#ifndef D3DX_DEFAULT_NONPOW2
#define D3DX_DEFAULT_NONPOW2 (static_cast<UINT>(-2))
#endif
#ifndef D3DX_FROM_FILE
#define D3DX_FROM_FILE (static_cast<UINT>(-3))
#endif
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
