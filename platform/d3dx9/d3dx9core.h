// D3DX core services: the byte buffer that compilers, mesh loaders and
// effects hand back, and the 2D services: the sprite batcher (ID3DXSprite), text drawing with
// outline fonts (ID3DXFont), screen-space lines (ID3DXLine), and private
// fonts installed from memory (AddFontMemResourceEx).
//
// Sprites are collected between Begin and End (or Flush) and drawn in as few
// draws as the sort order allows: up to four textures per draw (a pixel
// stage picks each quad's texture by its slot; runs of one texture use the
// fixed-function stage), screen-space sprites as pre-transformed vertices,
// object-space sprites through the device's world, view and projection.
//
// Fonts are rasterised with FreeType; fontconfig finds the installed face of
// a family name, after the faces installed from memory. Glyphs are cached in
// textures of the device (managed pool, so they survive a device reset) and
// drawn as sprites, through the caller's sprite or a sprite of the font's
// own.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9common.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/com.h"
#include "platform/win32/win32.h"

extern const IID IID_ID3DXBuffer;

// A block of bytes owned by the buffer (reference counted).
struct ID3DXBuffer : IUnknown {
  virtual LPVOID GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};
using LPD3DXBUFFER = ID3DXBuffer*;

// A new zero-filled buffer of NumBytes bytes (0 allowed; reference count 1).
// E_OUTOFMEMORY when it cannot be allocated, D3DERR_INVALIDCALL for a null
// out-pointer.
HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);

struct ID3DXSprite;
struct ID3DXFont;
struct ID3DXLine;
using LPD3DXSPRITE = ID3DXSprite*;
using LPD3DXFONT = ID3DXFont*;
using LPD3DXLINE = ID3DXLine*;

extern const IID IID_ID3DXSprite;
extern const IID IID_ID3DXFont;
extern const IID IID_ID3DXLine;

// ---------------------------------------------------------------------------
// Sprite flags of ID3DXSprite::Begin.
constexpr DWORD D3DXSPRITE_DONOTSAVESTATE = 0x0001;           // states are not saved and restored
constexpr DWORD D3DXSPRITE_DONOTMODIFY_RENDERSTATE = 0x0002;  // states are left as the caller set them
constexpr DWORD D3DXSPRITE_OBJECTSPACE = 0x0004;              // the device's transforms place the sprites
constexpr DWORD D3DXSPRITE_BILLBOARD = 0x0008;                // sprites turn to face the viewer
constexpr DWORD D3DXSPRITE_ALPHABLEND = 0x0010;               // blend by alpha, drop alpha 0
constexpr DWORD D3DXSPRITE_SORT_TEXTURE = 0x0020;             // group by texture
constexpr DWORD D3DXSPRITE_SORT_DEPTH_FRONTTOBACK = 0x0040;   // nearest first
constexpr DWORD D3DXSPRITE_SORT_DEPTH_BACKTOFRONT = 0x0080;   // farthest first (wins over FRONTTOBACK)
constexpr DWORD D3DXSPRITE_DO_NOT_ADDREF_TEXTURE = 0x0100;    // queued textures are not retained
// Our addition: alpha test with the reference 0x80 (texels of alpha 0x80 or
// less are dropped), with or without blending.
constexpr DWORD D3DXSPRITE_ALPHATEST = 0x0200;

struct ID3DXSprite : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
  virtual HRESULT GetTransform(D3DXMATRIX* pTransform) = 0;
  // The transform applied to every sprite drawn after it (identity at
  // creation).
  virtual HRESULT SetTransform(const D3DXMATRIX* pTransform) = 0;
  // World and view for billboards and depth sorting of object-space
  // sprites; both may be null (identity).
  virtual HRESULT SetWorldViewRH(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView) = 0;
  virtual HRESULT SetWorldViewLH(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView) = 0;
  // D3DERR_INVALIDCALL when already begun or while the device is lost.
  virtual HRESULT Begin(DWORD Flags) = 0;
  // Queues one sprite: the source rectangle of the texture (null: all of
  // it), with its centre point at the origin (null: its top left corner),
  // moved to the position (null: the origin), then transformed by the
  // current transform; the colour modulates the texels.
  virtual HRESULT Draw(IDirect3DTexture9* pTexture, const RECT* pSrcRect, const D3DXVECTOR3* pCenter,
                       const D3DXVECTOR3* pPosition, D3DCOLOR Color) = 0;
  // Draws what is queued; only between Begin and End.
  virtual HRESULT Flush() = 0;
  // Flushes, restores the device states saved by Begin.
  virtual HRESULT End() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};

HRESULT D3DXCreateSprite(IDirect3DDevice9* pDevice, ID3DXSprite** ppSprite);

// ---------------------------------------------------------------------------
// Fonts.

// Weights of LOGFONT and D3DXFONT_DESC.
constexpr UINT FW_DONTCARE = 0;
constexpr UINT FW_THIN = 100;
constexpr UINT FW_LIGHT = 300;
constexpr UINT FW_NORMAL = 400;
constexpr UINT FW_MEDIUM = 500;
constexpr UINT FW_SEMIBOLD = 600;
constexpr UINT FW_BOLD = 700;
constexpr UINT FW_HEAVY = 900;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE NONANTIALIASED_QUALITY = 3;  // glyphs without grey levels
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FF_DONTCARE = 0;
constexpr int LF_FACESIZE = 32;

// DrawText format flags.
constexpr DWORD DT_TOP = 0x00000000;
constexpr DWORD DT_LEFT = 0x00000000;
constexpr DWORD DT_CENTER = 0x00000001;
constexpr DWORD DT_RIGHT = 0x00000002;
constexpr DWORD DT_VCENTER = 0x00000004;
constexpr DWORD DT_BOTTOM = 0x00000008;
constexpr DWORD DT_WORDBREAK = 0x00000010;
constexpr DWORD DT_SINGLELINE = 0x00000020;
constexpr DWORD DT_EXPANDTABS = 0x00000040;
constexpr DWORD DT_TABSTOP = 0x00000080;
constexpr DWORD DT_NOCLIP = 0x00000100;
constexpr DWORD DT_EXTERNALLEADING = 0x00000200;
constexpr DWORD DT_CALCRECT = 0x00000400;
constexpr DWORD DT_NOPREFIX = 0x00000800;
constexpr DWORD DT_INTERNAL = 0x00001000;
constexpr DWORD DT_RTLREADING = 0x00020000;

// A font's description: Height above 0 is the cell height (ascent plus
// descent) in pixels, below 0 the character (em) height, 0 a default of 16;
// Width 0 keeps the face's proportions, otherwise the average character
// width; Weight 600 and more is bold.
struct D3DXFONT_DESCW {
  INT Height;
  UINT Width;
  UINT Weight;
  UINT MipLevels;
  BOOL Italic;
  BYTE CharSet;
  BYTE OutputPrecision;
  BYTE Quality;
  BYTE PitchAndFamily;
  WCHAR FaceName[LF_FACESIZE];
};
using D3DXFONT_DESC = D3DXFONT_DESCW;

// Metrics of a created font in pixels (the fields D3DX callers read).
struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  BYTE tmItalic;
};

struct ID3DXFont : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
  // FaceName holds the family actually used (a fall-back face may differ
  // from the one asked for only when the asked name is a known alias).
  virtual HRESULT GetDescW(D3DXFONT_DESCW* pDesc) = 0;
  virtual BOOL GetTextMetricsW(TEXTMETRICW* pTextMetrics) = 0;
  // Rasterises the glyphs of the characters First..Last (or of the text)
  // into the glyph cache ahead of drawing.
  virtual HRESULT PreloadCharacters(UINT First, UINT Last) = 0;
  virtual HRESULT PreloadTextW(LPCWSTR pString, INT Count) = 0;
  // Draws (or with DT_CALCRECT measures) the text in the rectangle with the
  // DrawText flags DT_LEFT/CENTER/RIGHT, DT_TOP/VCENTER/BOTTOM (for the
  // block of lines, single line or not), DT_WORDBREAK, DT_SINGLELINE,
  // DT_EXPANDTABS (tab stops every 8 average character widths), DT_NOCLIP
  // and DT_CALCRECT; Count -1 reads up to the terminating zero. With a
  // sprite the glyphs are queued in its batch (the caller's Begin/End and
  // transform apply); without one the font draws through its own sprite.
  // Returns the height of the text in pixels, 0 on failure. DT_CALCRECT
  // draws nothing and sets right and bottom of the rectangle to the text's
  // extent (with DT_WORDBREAK wrapped at the rectangle's width).
  virtual INT DrawTextW(ID3DXSprite* pSprite, LPCWSTR pString, INT Count, RECT* pRect, DWORD Format,
                        D3DCOLOR Color) = 0;
  // The same for one-byte (Windows-1252) text.
  virtual INT DrawTextA(ID3DXSprite* pSprite, LPCSTR pString, INT Count, RECT* pRect, DWORD Format, D3DCOLOR Color) = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};

// Creates a font of the named family. D3DXERR_INVALIDDATA when no face of
// that family (nor of a known metric alias of it, e.g. "Arial" -> "Liberation
// Sans" or "DejaVu Sans") is installed or was installed from memory; the
// caller may retry with another name.
HRESULT D3DXCreateFontW(IDirect3DDevice9* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels, BOOL Italic,
                        DWORD CharSet, DWORD OutputPrecision, DWORD Quality, DWORD PitchAndFamily, LPCWSTR pFaceName,
                        ID3DXFont** ppFont);
HRESULT D3DXCreateFontIndirectW(IDirect3DDevice9* pDevice, const D3DXFONT_DESCW* pDesc, ID3DXFont** ppFont);

// Private fonts: installs every face of a font file in memory (TrueType,
// OpenType, collections) for this process; D3DXCreateFontW then finds them
// by family name before the system's faces. The bytes are copied. Returns
// a handle (null on failure, with *pNumFonts 0) and the number of faces.
HANDLE AddFontMemResourceEx(PVOID pFileView, DWORD cjSize, PVOID pvReserved, DWORD* pNumFonts);
// Uninstalls the faces of a handle; fonts already created keep working.
BOOL RemoveFontMemResourceEx(HANDLE h);

// ---------------------------------------------------------------------------
// Lines: polylines of a width in pixels, drawn at once (no batching).
struct ID3DXLine : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
  // Saves and sets the device states for drawing lines.
  virtual HRESULT Begin() = 0;
  // A polyline through the screen points (pixels), at least two.
  virtual HRESULT Draw(const D3DXVECTOR2* pVertexList, DWORD dwVertexListCount, D3DCOLOR Color) = 0;
  // A polyline through 3D points transformed by the matrix to clip space
  // and mapped to the viewport; segments behind the eye are dropped.
  virtual HRESULT DrawTransform(const D3DXVECTOR3* pVertexList, DWORD dwVertexListCount, const D3DXMATRIX* pTransform,
                                D3DCOLOR Color) = 0;
  virtual HRESULT SetWidth(FLOAT fWidth) = 0;  // 1.0 at creation; must be above 0
  virtual FLOAT GetWidth() = 0;
  // With antialiasing the edges fade out over one pixel.
  virtual HRESULT SetAntialias(BOOL bAntialias) = 0;
  virtual BOOL GetAntialias() = 0;
  // Restores the states saved by Begin.
  virtual HRESULT End() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};

HRESULT D3DXCreateLine(IDirect3DDevice9* pDevice, ID3DXLine** ppLine);
