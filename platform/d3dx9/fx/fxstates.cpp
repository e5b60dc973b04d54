// Names of the render and sampler states a pass or sampler_state block sets,
// and of their values.
#include <cctype>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/fx/fxparse.h"

namespace d3dx9::fx {

namespace {

// Ties a state to the value names it accepts: every row of the state tables carries a kind, and
// every row of kValues belongs to one. The kind is needed because one name stands for different
// numbers in different enumerations: ZERO is 1 as a D3DBLEND but 2 as a D3DSTENCILOP, and LINEAR
// is 3 as a fog mode but 2 as a texture filter. Number marks a state without an enumeration here;
// the only names it takes are TRUE and FALSE.
enum class ValueKind { Number, Bool, ZBuffer, Fill, Shade, Blend, Cmp, Cull, Fog, StencilOp, BlendOp, Address, Filter };

// One row of a state table. The names must be stored in upper case, because find() raises only the
// name being looked up and then compares exactly.
struct StateName {
  const char* name;
  uint32_t state;
  // Selects the rows of kValues that lookupStateValue may match for this state.
  ValueKind kind;
  // Passed out by the lookup functions. It is set for states such as FOGSTART or DEPTHBIAS, whose
  // DWORD Direct3D 9 reads as the bit pattern of a float: 1.0 has to arrive there as 0x3F800000,
  // not as 1.
  bool isFloat;
};

// Render states by their D3DRS_ name without the prefix. Each state number appears once, which
// lookupStateValue relies on when it goes back from a number to a kind. ZENABLE has a kind of its
// own rather than Bool because it also accepts USEW.
const StateName kRenderStates[] = {
    {"ZENABLE", D3DRS_ZENABLE, ValueKind::ZBuffer, false},
    {"FILLMODE", D3DRS_FILLMODE, ValueKind::Fill, false},
    {"SHADEMODE", D3DRS_SHADEMODE, ValueKind::Shade, false},
    {"ZWRITEENABLE", D3DRS_ZWRITEENABLE, ValueKind::Bool, false},
    {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, ValueKind::Bool, false},
    {"LASTPIXEL", D3DRS_LASTPIXEL, ValueKind::Bool, false},
    {"SRCBLEND", D3DRS_SRCBLEND, ValueKind::Blend, false},
    {"DESTBLEND", D3DRS_DESTBLEND, ValueKind::Blend, false},
    {"CULLMODE", D3DRS_CULLMODE, ValueKind::Cull, false},
    {"ZFUNC", D3DRS_ZFUNC, ValueKind::Cmp, false},
    {"ALPHAREF", D3DRS_ALPHAREF, ValueKind::Number, false},
    {"ALPHAFUNC", D3DRS_ALPHAFUNC, ValueKind::Cmp, false},
    {"DITHERENABLE", D3DRS_DITHERENABLE, ValueKind::Bool, false},
    {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, ValueKind::Bool, false},
    {"FOGENABLE", D3DRS_FOGENABLE, ValueKind::Bool, false},
    {"SPECULARENABLE", D3DRS_SPECULARENABLE, ValueKind::Bool, false},
    {"FOGCOLOR", D3DRS_FOGCOLOR, ValueKind::Number, false},
    {"FOGTABLEMODE", D3DRS_FOGTABLEMODE, ValueKind::Fog, false},
    {"FOGSTART", D3DRS_FOGSTART, ValueKind::Number, true},
    {"FOGEND", D3DRS_FOGEND, ValueKind::Number, true},
    {"FOGDENSITY", D3DRS_FOGDENSITY, ValueKind::Number, true},
    {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE, ValueKind::Bool, false},
    {"STENCILENABLE", D3DRS_STENCILENABLE, ValueKind::Bool, false},
    {"STENCILFAIL", D3DRS_STENCILFAIL, ValueKind::StencilOp, false},
    {"STENCILZFAIL", D3DRS_STENCILZFAIL, ValueKind::StencilOp, false},
    {"STENCILPASS", D3DRS_STENCILPASS, ValueKind::StencilOp, false},
    {"STENCILFUNC", D3DRS_STENCILFUNC, ValueKind::Cmp, false},
    {"STENCILREF", D3DRS_STENCILREF, ValueKind::Number, false},
    {"STENCILMASK", D3DRS_STENCILMASK, ValueKind::Number, false},
    {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, ValueKind::Number, false},
    {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR, ValueKind::Number, false},
    {"WRAP0", D3DRS_WRAP0, ValueKind::Number, false},
    {"WRAP1", D3DRS_WRAP1, ValueKind::Number, false},
    {"WRAP2", D3DRS_WRAP2, ValueKind::Number, false},
    {"WRAP3", D3DRS_WRAP3, ValueKind::Number, false},
    {"CLIPPING", D3DRS_CLIPPING, ValueKind::Bool, false},
    {"LIGHTING", D3DRS_LIGHTING, ValueKind::Bool, false},
    {"AMBIENT", D3DRS_AMBIENT, ValueKind::Number, false},
    {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE, ValueKind::Fog, false},
    {"COLORVERTEX", D3DRS_COLORVERTEX, ValueKind::Bool, false},
    {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS, ValueKind::Bool, false},
    {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE, ValueKind::Number, false},
    {"POINTSIZE", D3DRS_POINTSIZE, ValueKind::Number, true},
    {"POINTSIZE_MIN", D3DRS_POINTSIZE_MIN, ValueKind::Number, true},
    {"POINTSIZE_MAX", D3DRS_POINTSIZE_MAX, ValueKind::Number, true},
    {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE, ValueKind::Bool, false},
    {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE, ValueKind::Bool, false},
    {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS, ValueKind::Bool, false},
    {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK, ValueKind::Number, false},
    {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, ValueKind::Number, false},
    {"COLORWRITEENABLE1", D3DRS_COLORWRITEENABLE1, ValueKind::Number, false},
    {"COLORWRITEENABLE2", D3DRS_COLORWRITEENABLE2, ValueKind::Number, false},
    {"COLORWRITEENABLE3", D3DRS_COLORWRITEENABLE3, ValueKind::Number, false},
    {"BLENDOP", D3DRS_BLENDOP, ValueKind::BlendOp, false},
    {"SCISSORTESTENABLE", D3DRS_SCISSORTESTENABLE, ValueKind::Bool, false},
    {"SLOPESCALEDEPTHBIAS", D3DRS_SLOPESCALEDEPTHBIAS, ValueKind::Number, true},
    {"DEPTHBIAS", D3DRS_DEPTHBIAS, ValueKind::Number, true},
    {"ANTIALIASEDLINEENABLE", D3DRS_ANTIALIASEDLINEENABLE, ValueKind::Bool, false},
    {"TWOSIDEDSTENCILMODE", D3DRS_TWOSIDEDSTENCILMODE, ValueKind::Bool, false},
    {"CCW_STENCILFAIL", D3DRS_CCW_STENCILFAIL, ValueKind::StencilOp, false},
    {"CCW_STENCILZFAIL", D3DRS_CCW_STENCILZFAIL, ValueKind::StencilOp, false},
    {"CCW_STENCILPASS", D3DRS_CCW_STENCILPASS, ValueKind::StencilOp, false},
    {"CCW_STENCILFUNC", D3DRS_CCW_STENCILFUNC, ValueKind::Cmp, false},
    {"BLENDFACTOR", D3DRS_BLENDFACTOR, ValueKind::Number, false},
    {"SRGBWRITEENABLE", D3DRS_SRGBWRITEENABLE, ValueKind::Bool, false},
    {"SEPARATEALPHABLENDENABLE", D3DRS_SEPARATEALPHABLENDENABLE, ValueKind::Bool, false},
    {"SRCBLENDALPHA", D3DRS_SRCBLENDALPHA, ValueKind::Blend, false},
    {"DESTBLENDALPHA", D3DRS_DESTBLENDALPHA, ValueKind::Blend, false},
    {"BLENDOPALPHA", D3DRS_BLENDOPALPHA, ValueKind::BlendOp, false},
};

// Sampler state numbers overlap those of the render states: 7 is D3DSAMP_MIPFILTER here and
// D3DRS_ZENABLE above. A state number therefore means something only together with the table it
// came from.
const StateName kSamplerStates[] = {
    {"ADDRESSU", D3DSAMP_ADDRESSU, ValueKind::Address, false},
    {"ADDRESSV", D3DSAMP_ADDRESSV, ValueKind::Address, false},
    {"ADDRESSW", D3DSAMP_ADDRESSW, ValueKind::Address, false},
    {"BORDERCOLOR", D3DSAMP_BORDERCOLOR, ValueKind::Number, false},
    {"MAGFILTER", D3DSAMP_MAGFILTER, ValueKind::Filter, false},
    {"MINFILTER", D3DSAMP_MINFILTER, ValueKind::Filter, false},
    {"MIPFILTER", D3DSAMP_MIPFILTER, ValueKind::Filter, false},
    {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS, ValueKind::Number, true},
    {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL, ValueKind::Number, false},
    {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY, ValueKind::Number, false},
    {"SRGBTEXTURE", D3DSAMP_SRGBTEXTURE, ValueKind::Bool, false},
};

// One value name within one kind. The pair of kind and name is unique in kValues, the name alone
// is not.
struct ValueName {
  ValueKind kind;
  const char* name;
  uint32_t value;
};

// A further enumeration needs its rows here, a ValueKind for its states, and an entry in the
// prefix list of lookupStateValue if its full names are to be accepted too.
const ValueName kValues[] = {
    {ValueKind::Bool, "TRUE", 1},
    {ValueKind::Bool, "FALSE", 0},
    {ValueKind::ZBuffer, "TRUE", D3DZB_TRUE},
    {ValueKind::ZBuffer, "FALSE", D3DZB_FALSE},
    {ValueKind::ZBuffer, "USEW", D3DZB_USEW},
    {ValueKind::Fill, "POINT", D3DFILL_POINT},
    {ValueKind::Fill, "WIREFRAME", D3DFILL_WIREFRAME},
    {ValueKind::Fill, "SOLID", D3DFILL_SOLID},
    {ValueKind::Shade, "FLAT", D3DSHADE_FLAT},
    {ValueKind::Shade, "GOURAUD", D3DSHADE_GOURAUD},
    {ValueKind::Shade, "PHONG", D3DSHADE_PHONG},
    {ValueKind::Blend, "ZERO", D3DBLEND_ZERO},
    {ValueKind::Blend, "ONE", D3DBLEND_ONE},
    {ValueKind::Blend, "SRCCOLOR", D3DBLEND_SRCCOLOR},
    {ValueKind::Blend, "INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
    {ValueKind::Blend, "SRCALPHA", D3DBLEND_SRCALPHA},
    {ValueKind::Blend, "INVSRCALPHA", D3DBLEND_INVSRCALPHA},
    {ValueKind::Blend, "DESTALPHA", D3DBLEND_DESTALPHA},
    {ValueKind::Blend, "INVDESTALPHA", D3DBLEND_INVDESTALPHA},
    {ValueKind::Blend, "DESTCOLOR", D3DBLEND_DESTCOLOR},
    {ValueKind::Blend, "INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
    {ValueKind::Blend, "SRCALPHASAT", D3DBLEND_SRCALPHASAT},
    {ValueKind::Blend, "BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA},
    {ValueKind::Blend, "BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA},
    {ValueKind::Blend, "BLENDFACTOR", D3DBLEND_BLENDFACTOR},
    {ValueKind::Blend, "INVBLENDFACTOR", D3DBLEND_INVBLENDFACTOR},
    {ValueKind::Cmp, "NEVER", D3DCMP_NEVER},
    {ValueKind::Cmp, "LESS", D3DCMP_LESS},
    {ValueKind::Cmp, "EQUAL", D3DCMP_EQUAL},
    {ValueKind::Cmp, "LESSEQUAL", D3DCMP_LESSEQUAL},
    {ValueKind::Cmp, "GREATER", D3DCMP_GREATER},
    {ValueKind::Cmp, "NOTEQUAL", D3DCMP_NOTEQUAL},
    {ValueKind::Cmp, "GREATEREQUAL", D3DCMP_GREATEREQUAL},
    {ValueKind::Cmp, "ALWAYS", D3DCMP_ALWAYS},
    {ValueKind::Cull, "NONE", D3DCULL_NONE},
    {ValueKind::Cull, "CW", D3DCULL_CW},
    {ValueKind::Cull, "CCW", D3DCULL_CCW},
    {ValueKind::Fog, "NONE", D3DFOG_NONE},
    {ValueKind::Fog, "EXP", D3DFOG_EXP},
    {ValueKind::Fog, "EXP2", D3DFOG_EXP2},
    {ValueKind::Fog, "LINEAR", D3DFOG_LINEAR},
    {ValueKind::StencilOp, "KEEP", D3DSTENCILOP_KEEP},
    {ValueKind::StencilOp, "ZERO", D3DSTENCILOP_ZERO},
    {ValueKind::StencilOp, "REPLACE", D3DSTENCILOP_REPLACE},
    {ValueKind::StencilOp, "INCRSAT", D3DSTENCILOP_INCRSAT},
    {ValueKind::StencilOp, "DECRSAT", D3DSTENCILOP_DECRSAT},
    {ValueKind::StencilOp, "INVERT", D3DSTENCILOP_INVERT},
    {ValueKind::StencilOp, "INCR", D3DSTENCILOP_INCR},
    {ValueKind::StencilOp, "DECR", D3DSTENCILOP_DECR},
    {ValueKind::BlendOp, "ADD", D3DBLENDOP_ADD},
    {ValueKind::BlendOp, "SUBTRACT", D3DBLENDOP_SUBTRACT},
    {ValueKind::BlendOp, "REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
    {ValueKind::BlendOp, "MIN", D3DBLENDOP_MIN},
    {ValueKind::BlendOp, "MAX", D3DBLENDOP_MAX},
    {ValueKind::Address, "WRAP", D3DTADDRESS_WRAP},
    {ValueKind::Address, "MIRROR", D3DTADDRESS_MIRROR},
    {ValueKind::Address, "CLAMP", D3DTADDRESS_CLAMP},
    {ValueKind::Address, "BORDER", D3DTADDRESS_BORDER},
    {ValueKind::Address, "MIRRORONCE", D3DTADDRESS_MIRRORONCE},
    {ValueKind::Filter, "NONE", D3DTEXF_NONE},
    {ValueKind::Filter, "POINT", D3DTEXF_POINT},
    {ValueKind::Filter, "LINEAR", D3DTEXF_LINEAR},
    {ValueKind::Filter, "ANISOTROPIC", D3DTEXF_ANISOTROPIC},
    {ValueKind::Filter, "PYRAMIDALQUAD", D3DTEXF_PYRAMIDALQUAD},
    {ValueKind::Filter, "GAUSSIANQUAD", D3DTEXF_GAUSSIANQUAD},
};

// Makes the lookups independent of case: state names and value names both pass through here, so
// "ZEnable" and "zenable" meet the table entry ZENABLE.
std::string upperStateName(const std::string& s) {
  std::string u = s;
  // toupper is defined only for EOF and for values an unsigned char can hold, so a char that may
  // be negative has to be converted first.
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Linear search for the whole name, ignoring case. No prefix is removed, so "D3DRS_ZENABLE" finds
// nothing while "ZEnable" does. The result points into a constant table and stays valid for the
// life of the program; null means the name is unknown.
const StateName* find(const StateName* table, std::size_t n, const std::string& name) {
  std::string u = upperStateName(name);
  for (std::size_t i = 0; i < n; ++i)
    if (u == table[i].name) return &table[i];
  return nullptr;
}

}  // namespace

// Returns false for an unknown name and then leaves state and isFloat as they were, so a caller
// must test the result before using them.
bool lookupRenderState(const std::string& name, uint32_t& state, bool& isFloat) {
  const StateName* s = find(kRenderStates, std::size(kRenderStates), name);
  if (!s) return false;
  state = s->state;
  isFloat = s->isFloat;
  return true;
}

// Works like lookupRenderState, with the same rule for the outputs on failure, but over the
// sampler names. The state number it gives must go to lookupStateValue with sampler set to true.
bool lookupSamplerState(const std::string& name, uint32_t& state, bool& isFloat) {
  const StateName* s = find(kSamplerStates, std::size(kSamplerStates), name);
  if (!s) return false;
  state = s->state;
  isFloat = s->isFloat;
  return true;
}

// Turns a symbolic value into its number in three steps: the state number gives the kind, the name
// is raised and stripped of its prefix, and kValues is searched within that kind. The sampler flag
// must say which lookup produced the state, since the two number ranges overlap. On false, value
// is untouched.
bool lookupStateValue(bool sampler, uint32_t state, const std::string& name, uint32_t& value) {
  const StateName* table = sampler ? kSamplerStates : kRenderStates;
  std::size_t n = sampler ? std::size(kSamplerStates) : std::size(kRenderStates);
  // A state that is in neither row of the chosen table keeps this kind, so TRUE and FALSE still
  // work for it.
  ValueKind kind = ValueKind::Number;
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].state == state) kind = table[i].kind;
  // Raising the case has to come before the prefix test, because the prefixes are in upper case as
  // well. For SRCBLEND, "d3dblend_srcalpha" becomes "D3DBLEND_SRCALPHA", then "SRCALPHA", and
  // yields D3DBLEND_SRCALPHA. "D3DBLENDOP_MAX" is not caught by the shorter "D3DBLEND_", since
  // that one ends in an underscore where the name has an O.
  std::string u = upperStateName(name);
  // Names may carry their enumeration's prefix (D3DBLEND_SRCALPHA).
  for (const char* prefix : {"D3DBLEND_", "D3DCMP_", "D3DCULL_", "D3DFILL_", "D3DSHADE_", "D3DFOG_", "D3DSTENCILOP_",
                             "D3DBLENDOP_", "D3DTADDRESS_", "D3DTEXF_", "D3DZB_"})
    if (u.rfind(prefix, 0) == 0) u = u.substr(std::strlen(prefix));
  // A Number state borrows the Bool rows, so ALPHAREF = TRUE gives 1. Other kinds see only their
  // own rows, which keeps ZERO for STENCILFAIL from returning the blend factor of that name.
  for (const auto& v : kValues)
    if ((v.kind == kind || (kind == ValueKind::Number && v.kind == ValueKind::Bool)) && u == v.name) {
      value = v.value;
      return true;
    }
  // Reached when the kind has no such row. It lets TRUE and FALSE stand for 1 and 0 on enumerated
  // states too: MIPFILTER = FALSE gives 0, which is D3DTEXF_NONE. ZENABLE never needs it, because
  // its own rows already hold both names.
  if (kind != ValueKind::Bool && (u == "TRUE" || u == "FALSE")) {
    value = u == "TRUE" ? 1 : 0;
    return true;
  }
  return false;
}

}  // namespace d3dx9::fx
