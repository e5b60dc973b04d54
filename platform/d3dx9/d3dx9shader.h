// D3DX shader services used by the effect system: preprocessor macros, the
// include handler, compile flags, handles and the descriptions of shader
// parameters (types and classes).
#pragma once

#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/win32/win32.h"

// Compile flags. Flags this layer has no use for (optimisation levels,
// validation) are accepted and only take part in the compiled form's
// identity.
constexpr DWORD D3DXSHADER_DEBUG = 1u << 0;
constexpr DWORD D3DXSHADER_SKIPVALIDATION = 1u << 1;
constexpr DWORD D3DXSHADER_SKIPOPTIMIZATION = 1u << 2;
constexpr DWORD D3DXSHADER_PACKMATRIX_ROWMAJOR = 1u << 3;
constexpr DWORD D3DXSHADER_PACKMATRIX_COLUMNMAJOR = 1u << 4;
constexpr DWORD D3DXSHADER_PARTIALPRECISION = 1u << 5;
constexpr DWORD D3DXSHADER_NO_PRESHADER = 1u << 8;
constexpr DWORD D3DXSHADER_AVOID_FLOW_CONTROL = 1u << 9;
constexpr DWORD D3DXSHADER_PREFER_FLOW_CONTROL = 1u << 10;
constexpr DWORD D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY = 1u << 12;
constexpr DWORD D3DXSHADER_IEEE_STRICTNESS = 1u << 13;
constexpr DWORD D3DXSHADER_OPTIMIZATION_LEVEL0 = 1u << 14;
constexpr DWORD D3DXSHADER_OPTIMIZATION_LEVEL1 = 0;
constexpr DWORD D3DXSHADER_OPTIMIZATION_LEVEL2 = (1u << 14) | (1u << 15);
constexpr DWORD D3DXSHADER_OPTIMIZATION_LEVEL3 = 1u << 15;

// A handle names a parameter, technique, pass or annotation. Functions that
// take one also take the object's name (or a path: "s.member", "a[2]").
using D3DXHANDLE = LPCSTR;
using LPD3DXHANDLE = D3DXHANDLE*;

// One preprocessor definition; arrays of them end with {nullptr, nullptr}.
struct D3DXMACRO {
  LPCSTR Name;
  LPCSTR Definition;
};
using LPD3DXMACRO = D3DXMACRO*;

// Where an #include came from: "name" is local, <name> is a system include.
enum D3DXINCLUDE_TYPE : int { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1, D3DXINC_FORCE_DWORD = 0x7fffffff };

// The application's include handler. Open hands back the file's bytes (kept
// until Close); pParentData is the data of the including file, or null for
// the main source.
struct ID3DXInclude {
  virtual HRESULT Open(D3DXINCLUDE_TYPE IncludeType, LPCSTR pFileName, LPCVOID pParentData, LPCVOID* ppData,
                       UINT* pBytes) = 0;
  virtual HRESULT Close(LPCVOID pData) = 0;

 protected:
  ~ID3DXInclude() = default;
};
using LPD3DXINCLUDE = ID3DXInclude*;

enum D3DXPARAMETER_CLASS : int {
  D3DXPC_SCALAR = 0,
  D3DXPC_VECTOR = 1,
  D3DXPC_MATRIX_ROWS = 2,
  D3DXPC_MATRIX_COLUMNS = 3,
  D3DXPC_OBJECT = 4,
  D3DXPC_STRUCT = 5,
  D3DXPC_FORCE_DWORD = 0x7fffffff
};

enum D3DXPARAMETER_TYPE : int {
  D3DXPT_VOID = 0,
  D3DXPT_BOOL = 1,
  D3DXPT_INT = 2,
  D3DXPT_FLOAT = 3,
  D3DXPT_STRING = 4,
  D3DXPT_TEXTURE = 5,
  D3DXPT_TEXTURE1D = 6,
  D3DXPT_TEXTURE2D = 7,
  D3DXPT_TEXTURE3D = 8,
  D3DXPT_TEXTURECUBE = 9,
  D3DXPT_SAMPLER = 10,
  D3DXPT_SAMPLER1D = 11,
  D3DXPT_SAMPLER2D = 12,
  D3DXPT_SAMPLER3D = 13,
  D3DXPT_SAMPLERCUBE = 14,
  D3DXPT_PIXELSHADER = 15,
  D3DXPT_VERTEXSHADER = 16,
  D3DXPT_PIXELFRAGMENT = 17,
  D3DXPT_VERTEXFRAGMENT = 18,
  D3DXPT_UNSUPPORTED = 19,
  D3DXPT_FORCE_DWORD = 0x7fffffff
};

// The helper library's HRESULTs are in d3dx9common.h (through d3dx9core.h).
