// TextureFileInfo: the Direct3D creation parameters of a texture and the
// image information the D3DX loaders return.
//
// The record is filled with defaults in code and, for textures declared in
// configuration files, read from the "FILE_INFO" child of a texture entry:
//
//   <FILE_INFO MipLevels="0" Pool="DEFAULT" Filter="LINEAR" MipFilter="BOX"
//              ColorKey="ff00ff00" Format="D3DFMT_DXT5" Width="256" Height="128">
//     <Usage>"|RENDERTARGET|" "|AUTOGENMIPMAP|"</Usage>
//   </FILE_INFO>
//
// One record serves the three kinds of texture: 2D textures use Width and
// Height, volume textures Width, Height and Depth, cube maps Width as the
// edge length ("Size" in the file). Keys are case-sensitive; the depth key
// is spelled "DEpth". Words of Usage, Pool and the filters are exact and
// case-sensitive; a word that is not known is ignored, an unreadable number
// reads as 0. Plain data; main thread.
#pragma once

#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9tex.h"

namespace Trov {

class XMLNode;

struct TextureFileInfo {
  // The name of the node a texture entry keeps the record in.
  static constexpr const wchar_t* kNodeName = L"FILE_INFO";

  // MipLevels 1, Usage 0, Format D3DFMT_UNKNOWN, Pool D3DPOOL_MANAGED, both
  // filters D3DX_FILTER_NONE, no colour key, no palette, image information
  // all 0, every size D3DX_DEFAULT.
  TextureFileInfo();

  // Sets the common fields to MipLevels 1, Usage 0, Format D3DFMT_A8R8G8B8,
  // Pool D3DPOOL_MANAGED, both filters D3DX_FILTER_NONE, ColorKey 0, no
  // palette, then reads "MipLevels", the "Usage" child (one word per
  // value: RENDERTARGET, DEPTHSTENCIL, DYNAMIC, AUTOGENMIPMAP), "Pool"
  // (DEFAULT, MANAGED, SYSTEMMEM, SCRATCH), "MipFilter" and "Filter" (NONE,
  // POINT, LINEAR, TRIANGLE, BOX), "ColorKey" (hexadecimal) and "Format" (a
  // format name or number). Sizes are left alone.
  TextureFileInfo& loadCommon(const XMLNode& node);
  // The common keys, then "Width" and "Height" (D3DX_DEFAULT when absent);
  // Depth becomes D3DX_DEFAULT.
  TextureFileInfo& load(const XMLNode& node);
  // The common keys, then "Width", "Height" and "DEpth".
  TextureFileInfo& loadVolume(const XMLNode& node);
  // The common keys, then "Size" into Width; Height and Depth become
  // D3DX_DEFAULT.
  TextureFileInfo& loadCube(const XMLNode& node);

  // Write the keys the matching reader reads back into the node (which the
  // caller names kNodeName). Sizes of D3DX_DEFAULT are left out; usage
  // bits, pools and filters that have no word cannot be stored and are left
  // out with a warning in the main log (they read back as the defaults).
  void saveCommon(XMLNode& node) const;
  void save(XMLNode& node) const;
  void saveVolume(XMLNode& node) const;
  void saveCube(XMLNode& node) const;

  UINT MipLevels;  // 0 = the full chain
  DWORD Usage;     // D3DUSAGE_ flags
  D3DFORMAT Format;
  D3DPOOL Pool;
  DWORD Filter;              // D3DX_FILTER_ value
  DWORD MipFilter;           // D3DX_FILTER_ value
  D3DCOLOR ColorKey;         // ARGB made transparent on load; 0 = none
  PALETTEENTRY* pPalette;    // handed to D3DX; never set here
  D3DXIMAGE_INFO ImageInfo;  // filled by the loaders
  UINT Width;                // cube maps: the edge length
  UINT Height;
  UINT Depth;  // volume textures only
};

}  // namespace Trov
