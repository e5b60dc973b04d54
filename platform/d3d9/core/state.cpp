// State masks and state blocks.
#include "platform/d3d9/core/state.h"

#include "platform/d3d9/core/device.h"

namespace d3d9::detail {
namespace {

// Builds the masks that say which device state a block covers, and copies, holds and hands back
// that state. A mask is filled by setAll, setPixel or setVertex, captureFrom then copies the
// marked parts of a DeviceState into the block, and Apply passes mask and values to the device.
// The block holds a bind reference on the marked textures, buffers, declaration and shaders, taken
// by retainObjects and dropped by releaseObjects. Both walk the current mask, so the mask must not
// change while references are held, or the counts stop matching. The table here lists the render
// states that setPixel marks.
constexpr D3DRENDERSTATETYPE kPixelRenderStates[] = {D3DRS_ZENABLE,
                                                     D3DRS_FILLMODE,
                                                     D3DRS_SHADEMODE,
                                                     D3DRS_ZWRITEENABLE,
                                                     D3DRS_ALPHATESTENABLE,
                                                     D3DRS_LASTPIXEL,
                                                     D3DRS_SRCBLEND,
                                                     D3DRS_DESTBLEND,
                                                     D3DRS_ZFUNC,
                                                     D3DRS_ALPHAREF,
                                                     D3DRS_ALPHAFUNC,
                                                     D3DRS_DITHERENABLE,
                                                     D3DRS_FOGSTART,
                                                     D3DRS_FOGEND,
                                                     D3DRS_FOGDENSITY,
                                                     D3DRS_ALPHABLENDENABLE,
                                                     D3DRS_DEPTHBIAS,
                                                     D3DRS_STENCILENABLE,
                                                     D3DRS_STENCILFAIL,
                                                     D3DRS_STENCILZFAIL,
                                                     D3DRS_STENCILPASS,
                                                     D3DRS_STENCILFUNC,
                                                     D3DRS_STENCILREF,
                                                     D3DRS_STENCILMASK,
                                                     D3DRS_STENCILWRITEMASK,
                                                     D3DRS_TEXTUREFACTOR,
                                                     D3DRS_WRAP0,
                                                     D3DRS_WRAP1,
                                                     D3DRS_WRAP2,
                                                     D3DRS_WRAP3,
                                                     D3DRS_WRAP4,
                                                     D3DRS_WRAP5,
                                                     D3DRS_WRAP6,
                                                     D3DRS_WRAP7,
                                                     D3DRS_WRAP8,
                                                     D3DRS_WRAP9,
                                                     D3DRS_WRAP10,
                                                     D3DRS_WRAP11,
                                                     D3DRS_WRAP12,
                                                     D3DRS_WRAP13,
                                                     D3DRS_WRAP14,
                                                     D3DRS_WRAP15,
                                                     D3DRS_COLORWRITEENABLE,
                                                     D3DRS_COLORWRITEENABLE1,
                                                     D3DRS_COLORWRITEENABLE2,
                                                     D3DRS_COLORWRITEENABLE3,
                                                     D3DRS_BLENDOP,
                                                     D3DRS_SCISSORTESTENABLE,
                                                     D3DRS_SLOPESCALEDEPTHBIAS,
                                                     D3DRS_ANTIALIASEDLINEENABLE,
                                                     D3DRS_TWOSIDEDSTENCILMODE,
                                                     D3DRS_CCW_STENCILFAIL,
                                                     D3DRS_CCW_STENCILZFAIL,
                                                     D3DRS_CCW_STENCILPASS,
                                                     D3DRS_CCW_STENCILFUNC,
                                                     D3DRS_BLENDFACTOR,
                                                     D3DRS_SRGBWRITEENABLE,
                                                     D3DRS_SEPARATEALPHABLENDENABLE,
                                                     D3DRS_SRCBLENDALPHA,
                                                     D3DRS_DESTBLENDALPHA,
                                                     D3DRS_BLENDOPALPHA};

// Render states that setVertex marks. The three fog range values and D3DRS_SHADEMODE are in the
// pixel table too, so a block of either kind saves and restores them. The values index a bitset of
// kRenderStates bits, so an entry added here must be below 256 or set() throws.
constexpr D3DRENDERSTATETYPE kVertexRenderStates[] = {D3DRS_CULLMODE,
                                                      D3DRS_FOGENABLE,
                                                      D3DRS_FOGCOLOR,
                                                      D3DRS_FOGTABLEMODE,
                                                      D3DRS_FOGSTART,
                                                      D3DRS_FOGEND,
                                                      D3DRS_FOGDENSITY,
                                                      D3DRS_RANGEFOGENABLE,
                                                      D3DRS_AMBIENT,
                                                      D3DRS_COLORVERTEX,
                                                      D3DRS_FOGVERTEXMODE,
                                                      D3DRS_CLIPPING,
                                                      D3DRS_LIGHTING,
                                                      D3DRS_LOCALVIEWER,
                                                      D3DRS_EMISSIVEMATERIALSOURCE,
                                                      D3DRS_AMBIENTMATERIALSOURCE,
                                                      D3DRS_DIFFUSEMATERIALSOURCE,
                                                      D3DRS_SPECULARMATERIALSOURCE,
                                                      D3DRS_VERTEXBLEND,
                                                      D3DRS_CLIPPLANEENABLE,
                                                      D3DRS_POINTSIZE,
                                                      D3DRS_POINTSIZE_MIN,
                                                      D3DRS_POINTSPRITEENABLE,
                                                      D3DRS_POINTSCALEENABLE,
                                                      D3DRS_POINTSCALE_A,
                                                      D3DRS_POINTSCALE_B,
                                                      D3DRS_POINTSCALE_C,
                                                      D3DRS_MULTISAMPLEANTIALIAS,
                                                      D3DRS_MULTISAMPLEMASK,
                                                      D3DRS_PATCHEDGESTYLE,
                                                      D3DRS_POINTSIZE_MAX,
                                                      D3DRS_INDEXEDVERTEXBLENDENABLE,
                                                      D3DRS_TWEENFACTOR,
                                                      D3DRS_POSITIONDEGREE,
                                                      D3DRS_NORMALDEGREE,
                                                      D3DRS_MINTESSELLATIONLEVEL,
                                                      D3DRS_MAXTESSELLATIONLEVEL,
                                                      D3DRS_ADAPTIVETESS_X,
                                                      D3DRS_ADAPTIVETESS_Y,
                                                      D3DRS_ADAPTIVETESS_Z,
                                                      D3DRS_ADAPTIVETESS_W,
                                                      D3DRS_ENABLEADAPTIVETESSELLATION,
                                                      D3DRS_NORMALIZENORMALS,
                                                      D3DRS_SPECULARENABLE,
                                                      D3DRS_SHADEMODE};

}  // namespace

// Marks the whole DeviceState. Textures, transforms, viewport, scissor rectangle, material, clip
// planes, stream sources and indices are marked here and by neither setPixel nor setVertex.
void StateMask::setAll() {
  renderStates.set();
  for (auto& s : samplerStates) s.set();
  for (auto& s : stageStates) s.set();
  textures.set();
  transforms.set();
  viewport = scissorRect = material = true;
  clipPlanes.set();
  // The per-index light map is left alone, because captureFrom does not look at it once allLights
  // is set.
  allLights = true;
  fvf = declaration = indices = vertexShader = pixelShader = true;
  streams.set();
  streamFrequencies.set();
  vsConstantsF.set();
  vsConstantsI.set();
  vsConstantsB.set();
  psConstantsF.set();
  psConstantsI.set();
  psConstantsB.set();
}

// Adds the pixel half of the state to the mask. It also clears the bits that belong to the vertex
// half, so order matters on a shared mask: setPixel after setVertex loses the texture coordinate
// and displacement map bits, while setVertex after setPixel gives the union. Of the objects a
// block can hold, it marks just the pixel shader; bound textures are not part of it.
void StateMask::setPixel() {
  for (D3DRENDERSTATETYPE rs : kPixelRenderStates) renderStates.set(rs);
  for (auto& stage : stageStates) {
    stage.set();
    // Coordinate index and transform flags act on vertex output, so they are taken back out of the
    // fully set stage and left to setVertex.
    stage.reset(D3DTSS_TEXCOORDINDEX);
    stage.reset(D3DTSS_TEXTURETRANSFORMFLAGS);
  }
  for (auto& s : samplerStates) {
    s.set();
    // The displacement map offset is read during vertex work, so this one sampler state goes to
    // setVertex and the other 13 of the 14 stay here.
    s.reset(D3DSAMP_DMAPOFFSET);
  }
  pixelShader = true;
  psConstantsF.set();
  psConstantsI.set();
  psConstantsB.set();
}

// Adds the vertex half of the state and clears nothing. Stream sources and the index buffer stay
// unmarked, so such a block restores the vertex layout but not the buffers that feed it.
void StateMask::setVertex() {
  for (D3DRENDERSTATETYPE rs : kVertexRenderStates) renderStates.set(rs);
  for (auto& stage : stageStates) {
    stage.set(D3DTSS_TEXCOORDINDEX);
    stage.set(D3DTSS_TEXTURETRANSFORMFLAGS);
  }
  for (auto& s : samplerStates) s.set(D3DSAMP_DMAPOFFSET);
  // Marks whichever lights the device has when the capture runs, not those present when the mask
  // is built.
  allLights = true;
  vertexShader = true;
  // The vertex format code and the declaration are two ways to describe the same layout, so they
  // are saved as a pair.
  fvf = declaration = true;
  // Frequencies have a mask of their own, which lets captureFrom take a stream's frequency without
  // touching its buffer, offset or stride.
  streamFrequencies.set();
  vsConstantsF.set();
  vsConstantsI.set();
  vsConstantsB.set();
}

// The mask starts out empty and the object pointers null, so a block destroyed before any capture
// has nothing to release.
StateBlockImpl::StateBlockImpl(DeviceBase* device) : ObjectImpl(device) {}

// Drops what the last capture took. This relies on the mask and pointers still being those that
// retainObjects saw.
StateBlockImpl::~StateBlockImpl() { releaseObjects(); }

// Answers for IUnknown and the state block interface; the list holds no other identifiers.
HRESULT StateBlockImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(this, riid, out, {&IID_IUnknown, &IID_IDirect3DStateBlock9});
}

// The device owns the live state, so the block passes itself over to be filled. The mask decides
// what is refreshed. No failure is reported to the caller.
HRESULT StateBlockImpl::Capture() {
  device_->captureInto(*this);
  return D3D_OK;
}

// Hands over both mask and values, because values outside the mask are just defaults or leftovers
// and must not reach the device.
HRESULT StateBlockImpl::Apply() {
  device_->applyState(mask, state);
  return D3D_OK;
}

// Takes one bind reference for each marked, non-null object slot. A texture bound to two marked
// samplers is counted twice, which is right because releaseObjects walks the same slots and drops
// two. Any object pointer added to DeviceState needs a line in both methods.
void StateBlockImpl::retainObjects() {
  // Textures are stored as TextureBase pointers and reach their count through object(); the other
  // kinds are counted directly.
  for (UINT i = 0; i < kSamplers; ++i)
    if (mask.textures[i] && state.textures[i]) state.textures[i]->object().addBind();
  for (UINT i = 0; i < kStreams; ++i)
    if (mask.streams[i] && state.streams[i].buffer) state.streams[i].buffer->addBind();
  if (mask.indices && state.indices) state.indices->addBind();
  if (mask.declaration && state.declaration) state.declaration->addBind();
  if (mask.vertexShader && state.vertexShader) state.vertexShader->addBind();
  if (mask.pixelShader && state.pixelShader) state.pixelShader->addBind();
}

// Mirror of retainObjects, slot for slot. The pointers are not cleared, so a second call without a
// retain or a new state in between would drop references the block no longer owns.
void StateBlockImpl::releaseObjects() {
  for (UINT i = 0; i < kSamplers; ++i)
    if (mask.textures[i] && state.textures[i]) state.textures[i]->object().releaseBind();
  for (UINT i = 0; i < kStreams; ++i)
    if (mask.streams[i] && state.streams[i].buffer) state.streams[i].buffer->releaseBind();
  if (mask.indices && state.indices) state.indices->releaseBind();
  if (mask.declaration && state.declaration) state.declaration->releaseBind();
  if (mask.vertexShader && state.vertexShader) state.vertexShader->releaseBind();
  if (mask.pixelShader && state.pixelShader) state.pixelShader->releaseBind();
}

// Copies the marked parts in place, takes references on the result, then briefly puts the former
// values back so that releaseObjects can find the former pointers. Unmarked parts keep what they
// had. The former state is copied to the stack, and again as `fresh`; the 512 transforms of 64
// bytes alone make 32768 bytes per copy.
void StateBlockImpl::captureFrom(const DeviceState& from) {
  // Take the new references before dropping the old ones, so an object that
  // stays captured is never released in between.
  DeviceState old = state;
  const StateMask& m = mask;
  for (UINT i = 0; i < kRenderStates; ++i)
    if (m.renderStates[i]) state.renderStates[i] = from.renderStates[i];
  for (UINT s = 0; s < kSamplers; ++s)
    for (UINT t = 0; t < kSamplerStates; ++t)
      if (m.samplerStates[s][t]) state.samplerStates[s][t] = from.samplerStates[s][t];
  for (UINT s = 0; s < kStages; ++s)
    for (UINT t = 0; t < kStageStates; ++t)
      if (m.stageStates[s][t]) state.stageStates[s][t] = from.stageStates[s][t];
  for (UINT i = 0; i < kSamplers; ++i)
    if (m.textures[i]) state.textures[i] = from.textures[i];
  for (UINT i = 0; i < kTransforms; ++i)
    if (m.transforms[i]) state.transforms[i] = from.transforms[i];
  if (m.viewport) state.viewport = from.viewport;
  if (m.scissorRect) state.scissorRect = from.scissorRect;
  for (UINT i = 0; i < kClipPlanes; ++i)
    if (m.clipPlanes[i]) state.clipPlanes[i] = from.clipPlanes[i];
  if (m.material) state.material = from.material;
  // Replaces the whole map, so a light the block held earlier but the device no longer has
  // disappears from the block.
  if (m.allLights) {
    state.lights = from.lights;
  } else {
    // Just the index matters here; the flag stored with it is not used. The slot is copied whole,
    // so light data and enable state travel together.
    for (const auto& [index, data] : m.lights) {
      (void)data;
      auto it = from.lights.find(index);
      // An index the device does not have is skipped: the block keeps its earlier entry for it, or
      // stays without one.
      if (it != from.lights.end()) state.lights[index] = it->second;
    }
  }
  if (m.fvf) state.fvf = from.fvf;
  if (m.declaration) state.declaration = from.declaration;
  for (UINT i = 0; i < kStreams; ++i) {
    // Buffer, offset and stride move together, since an offset or stride is meaningless with
    // another buffer.
    if (m.streams[i]) {
      state.streams[i].buffer = from.streams[i].buffer;
      state.streams[i].offset = from.streams[i].offset;
      state.streams[i].stride = from.streams[i].stride;
    }
    if (m.streamFrequencies[i]) state.streams[i].frequency = from.streams[i].frequency;
  }
  if (m.indices) state.indices = from.indices;
  if (m.vertexShader) state.vertexShader = from.vertexShader;
  if (m.pixelShader) state.pixelShader = from.pixelShader;
  for (UINT i = 0; i < kVSConstantsF; ++i)
    if (m.vsConstantsF[i]) state.vsConstantsF[i] = from.vsConstantsF[i];
  // Vertex and pixel shaders have the same number of integer registers, so one loop serves both,
  // as it does for the booleans below. The float counts differ, 256 against 224, and need separate
  // loops.
  for (UINT i = 0; i < kConstantsI; ++i) {
    if (m.vsConstantsI[i]) state.vsConstantsI[i] = from.vsConstantsI[i];
    if (m.psConstantsI[i]) state.psConstantsI[i] = from.psConstantsI[i];
  }
  for (UINT i = 0; i < kConstantsB; ++i) {
    if (m.vsConstantsB[i]) state.vsConstantsB[i] = from.vsConstantsB[i];
    if (m.psConstantsB[i]) state.psConstantsB[i] = from.psConstantsB[i];
  }
  for (UINT i = 0; i < kPSConstantsF; ++i)
    if (m.psConstantsF[i]) state.psConstantsF[i] = from.psConstantsF[i];
  // From here until releaseObjects returns, both old and new objects are held. A buffer in both
  // states with one reference from this block goes from 1 to 2 and back to 1.
  retainObjects();
  DeviceState fresh = std::move(state);
  // releaseObjects reads the member `state`, so the former values must be back in place before it
  // runs.
  state = std::move(old);
  releaseObjects();
  // The new values go in last; their references were already taken above, so no further retain is
  // needed.
  state = std::move(fresh);
}

}  // namespace d3d9::detail
