// D3DX effects: effect files in the Direct3D 9 effect language (HLSL with
// parameters, techniques and passes), effect pools that share parameters, and
// the effect compiler.
//
// The effect front end is our own: it runs the preprocessor, reads the effect
// structure and compiles every shader of a pass (through glslang's HLSL front
// end to SPIR-V and SPIRV-Cross to GLSL) for the device's GLSL entry points.
// The compiled form that ID3DXEffectCompiler::CompileEffect returns is our
// own byte format; D3DXCreateEffect loads it back, and refuses it when it is
// damaged. docs/effects.md describes the accepted subset of the language.
//
// Errors and warnings come back as text "file(line,col): message" lines; the
// main source is called "memory" (the name of the data handed in).
#pragma once

#include <cstddef>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/d3dx9shader.h"

// Parameter flags of D3DXPARAMETER_DESC::Flags.
constexpr DWORD D3DX_PARAMETER_SHARED = 1u << 0;
constexpr DWORD D3DX_PARAMETER_LITERAL = 1u << 1;
constexpr DWORD D3DX_PARAMETER_ANNOTATION = 1u << 2;

// Effect flags (D3DXCreateEffect, Begin). D3DXFX_DONOTSAVESTATE: Begin does
// not remember the states the passes change, End restores nothing.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;
constexpr DWORD D3DXFX_NOT_CLONEABLE = 1u << 11;
constexpr DWORD D3DXFX_LARGEADDRESSAWARE = 1u << 17;

struct D3DXEFFECT_DESC {
  LPCSTR Creator;
  UINT Parameters;
  UINT Techniques;
  UINT Functions;
};

struct D3DXPARAMETER_DESC {
  LPCSTR Name;
  LPCSTR Semantic;
  D3DXPARAMETER_CLASS Class;
  D3DXPARAMETER_TYPE Type;
  UINT Rows;
  UINT Columns;
  UINT Elements;
  UINT Annotations;
  UINT StructMembers;
  DWORD Flags;
  UINT Bytes;
};

struct D3DXTECHNIQUE_DESC {
  LPCSTR Name;
  UINT Passes;
  UINT Annotations;
};

struct D3DXPASS_DESC {
  LPCSTR Name;
  UINT Annotations;
  const DWORD* pVertexShaderFunction;  // always null: the shaders are GLSL here
  const DWORD* pPixelShaderFunction;
};

struct D3DXFUNCTION_DESC {
  LPCSTR Name;
  UINT Annotations;
};

struct ID3DXEffectPool;
struct ID3DXBaseEffect;
struct ID3DXEffect;
struct ID3DXEffectCompiler;
using LPD3DXEFFECTPOOL = ID3DXEffectPool*;
using LPD3DXBASEEFFECT = ID3DXBaseEffect*;
using LPD3DXEFFECT = ID3DXEffect*;
using LPD3DXEFFECTCOMPILER = ID3DXEffectCompiler*;

extern const IID IID_ID3DXEffectPool;
extern const IID IID_ID3DXBaseEffect;
extern const IID IID_ID3DXEffect;
extern const IID IID_ID3DXEffectCompiler;

// Parameters marked `shared` in the effects created with one pool have one
// value: setting it through one effect sets it for all.
struct ID3DXEffectPool : IUnknown {};

// Descriptions, parameters and their values. A handle stays valid for the
// effect's life; the name and semantic pointers of a description too.
struct ID3DXBaseEffect : IUnknown {
  virtual HRESULT GetDesc(D3DXEFFECT_DESC* pDesc) = 0;
  virtual HRESULT GetParameterDesc(D3DXHANDLE hParameter, D3DXPARAMETER_DESC* pDesc) = 0;
  virtual HRESULT GetTechniqueDesc(D3DXHANDLE hTechnique, D3DXTECHNIQUE_DESC* pDesc) = 0;
  virtual HRESULT GetPassDesc(D3DXHANDLE hPass, D3DXPASS_DESC* pDesc) = 0;
  virtual HRESULT GetFunctionDesc(D3DXHANDLE hShader, D3DXFUNCTION_DESC* pDesc) = 0;

  // Null parent: top-level parameters; otherwise struct members.
  virtual D3DXHANDLE GetParameter(D3DXHANDLE hParameter, UINT Index) = 0;
  virtual D3DXHANDLE GetParameterByName(D3DXHANDLE hParameter, LPCSTR pName) = 0;
  virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParameter, LPCSTR pSemantic) = 0;
  virtual D3DXHANDLE GetParameterElement(D3DXHANDLE hParameter, UINT Index) = 0;
  virtual D3DXHANDLE GetTechnique(UINT Index) = 0;
  virtual D3DXHANDLE GetTechniqueByName(LPCSTR pName) = 0;
  virtual D3DXHANDLE GetPass(D3DXHANDLE hTechnique, UINT Index) = 0;
  virtual D3DXHANDLE GetPassByName(D3DXHANDLE hTechnique, LPCSTR pName) = 0;
  virtual D3DXHANDLE GetFunction(UINT Index) = 0;
  virtual D3DXHANDLE GetFunctionByName(LPCSTR pName) = 0;
  // Annotations of a parameter, technique or pass.
  virtual D3DXHANDLE GetAnnotation(D3DXHANDLE hObject, UINT Index) = 0;
  virtual D3DXHANDLE GetAnnotationByName(D3DXHANDLE hObject, LPCSTR pName) = 0;

  // Raw bytes in the parameter's own layout (matrices row by row, BOOL and
  // int as 32-bit integers, textures as pointers, strings as LPCSTR).
  virtual HRESULT SetValue(D3DXHANDLE hParameter, LPCVOID pData, UINT Bytes) = 0;
  virtual HRESULT GetValue(D3DXHANDLE hParameter, LPVOID pData, UINT Bytes) = 0;
  virtual HRESULT SetBool(D3DXHANDLE hParameter, BOOL b) = 0;
  virtual HRESULT GetBool(D3DXHANDLE hParameter, BOOL* pb) = 0;
  virtual HRESULT SetBoolArray(D3DXHANDLE hParameter, const BOOL* pb, UINT Count) = 0;
  virtual HRESULT GetBoolArray(D3DXHANDLE hParameter, BOOL* pb, UINT Count) = 0;
  virtual HRESULT SetInt(D3DXHANDLE hParameter, INT n) = 0;
  virtual HRESULT GetInt(D3DXHANDLE hParameter, INT* pn) = 0;
  virtual HRESULT SetIntArray(D3DXHANDLE hParameter, const INT* pn, UINT Count) = 0;
  virtual HRESULT GetIntArray(D3DXHANDLE hParameter, INT* pn, UINT Count) = 0;
  virtual HRESULT SetFloat(D3DXHANDLE hParameter, FLOAT f) = 0;
  virtual HRESULT GetFloat(D3DXHANDLE hParameter, FLOAT* pf) = 0;
  virtual HRESULT SetFloatArray(D3DXHANDLE hParameter, const FLOAT* pf, UINT Count) = 0;
  virtual HRESULT GetFloatArray(D3DXHANDLE hParameter, FLOAT* pf, UINT Count) = 0;
  virtual HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) = 0;
  virtual HRESULT GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector) = 0;
  virtual HRESULT SetVectorArray(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector, UINT Count) = 0;
  virtual HRESULT GetVectorArray(D3DXHANDLE hParameter, D3DXVECTOR4* pVector, UINT Count) = 0;
  virtual HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
  virtual HRESULT GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) = 0;
  virtual HRESULT SetMatrixArray(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix, UINT Count) = 0;
  virtual HRESULT GetMatrixArray(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix, UINT Count) = 0;
  virtual HRESULT SetMatrixTranspose(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
  virtual HRESULT GetMatrixTranspose(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) = 0;
  virtual HRESULT SetMatrixTransposeArray(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix, UINT Count) = 0;
  virtual HRESULT SetString(D3DXHANDLE hParameter, LPCSTR pString) = 0;
  virtual HRESULT GetString(D3DXHANDLE hParameter, LPCSTR* ppString) = 0;
  virtual HRESULT SetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9 pTexture) = 0;
  // The texture is returned with a reference added.
  virtual HRESULT GetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9* ppTexture) = 0;
};

// Techniques, passes and drawing.
struct ID3DXEffect : ID3DXBaseEffect {
  virtual HRESULT GetPool(LPD3DXEFFECTPOOL* ppPool) = 0;
  virtual HRESULT SetTechnique(D3DXHANDLE hTechnique) = 0;
  virtual D3DXHANDLE GetCurrentTechnique() = 0;
  virtual HRESULT ValidateTechnique(D3DXHANDLE hTechnique) = 0;
  virtual HRESULT FindNextValidTechnique(D3DXHANDLE hTechnique, D3DXHANDLE* pTechnique) = 0;
  // Whether the technique's passes read the parameter (in a shader, through
  // a sampler, or in a state).
  virtual BOOL IsParameterUsed(D3DXHANDLE hParameter, D3DXHANDLE hTechnique) = 0;

  // Begin remembers the states the technique's passes set (unless
  // D3DXFX_DONOTSAVESTATE) and answers the pass count; BeginPass applies a
  // pass (shaders, render and sampler states, textures, constants);
  // CommitChanges sends parameter changes made inside a pass; End restores.
  virtual HRESULT Begin(UINT* pPasses, DWORD Flags) = 0;
  virtual HRESULT BeginPass(UINT Pass) = 0;
  virtual HRESULT CommitChanges() = 0;
  virtual HRESULT EndPass() = 0;
  virtual HRESULT End() = 0;

  virtual HRESULT GetDevice(LPDIRECT3DDEVICE9* ppDevice) = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};

// A compiled-but-not-created effect: CompileEffect returns the compiled form
// for D3DXCreateEffect.
struct ID3DXEffectCompiler : ID3DXBaseEffect {
  virtual HRESULT CompileEffect(DWORD Flags, LPD3DXBUFFER* ppEffect, LPD3DXBUFFER* ppErrorMsgs) = 0;
};

// An effect from source text or from the compiled form. Errors (and the
// warnings of a successful compile) go to *ppCompilationErrors as text.
HRESULT D3DXCreateEffect(LPDIRECT3DDEVICE9 pDevice, LPCVOID pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                         LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect,
                         LPD3DXBUFFER* ppCompilationErrors);
HRESULT D3DXCreateEffectPool(LPD3DXEFFECTPOOL* ppPool);
// Compiles the effect source now; no device is needed.
HRESULT D3DXCreateEffectCompiler(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                 DWORD Flags, LPD3DXEFFECTCOMPILER* ppCompiler, LPD3DXBUFFER* ppParseErrors);

// ---------------------------------------------------------------------------
// What this layer offers beyond D3DX.
namespace d3dx9 {

// Whether the bytes look like our compiled effect form (a cheap test of the
// header, not of the contents).
bool isCompiledEffect(const void* data, std::size_t size);

// How a compiled effect relates to the source it claims to come from.
enum class CompiledEffectCheck {
  Current,   // intact, and compiled from this source with these macros, includes and flags
  Outdated,  // intact, but the source, an include, a macro or the flags differ
  Damaged,   // not our compiled form, or its contents are broken
};
// Runs the preprocessor over the source (reading includes through the
// handler) and compares the result and the flags with those the compiled
// form was made from; a source that no longer preprocesses is Outdated.
// The answer is kept for the process: the same compiled bytes checked again
// against the same source, macros and flags (another instance of an effect
// from one cache file) only ask the handler for the includes again and
// compare their bytes; the full check runs again when one changed.
CompiledEffectCheck checkCompiledEffect(const void* compiled, std::size_t compiledSize, const char* source,
                                        std::size_t sourceSize, const D3DXMACRO* defines, ID3DXInclude* include,
                                        DWORD flags);

// The GLSL text of a pass's shaders, for tests and diagnostics ("" when the
// pass sets none). Empty when the handle is not a pass of the effect.
std::string passShaderGLSL(ID3DXEffect* effect, D3DXHANDLE pass, bool pixelShader);

// The effect compiler remembers the effects this process compiled: a source
// that preprocesses to the same tokens (from the same files, with the same
// messages and flags) is not translated again but taken from memory, a few
// megabytes at most; checks of compiled effects are kept likewise. Off,
// every compile translates its shaders and every check preprocesses its
// source (a benchmark of the compiler wants that). On by default.
void rememberCompiledEffects(bool on);
}  // namespace d3dx9
