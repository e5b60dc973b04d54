/*
 * Turns the picture of a render stage into a tone-mapped one by a chain of full-screen draws.
 * afterStage stores the stage's texture as the input and makeHDR runs the steps: shrink the scene,
 * reduce it to one luminance, adapt to that over time, filter out the bright parts, spread them
 * into star and bloom, and combine everything. Each step reads what earlier ones wrote, and a step
 * that reports failure ends the chain with a plain copy. The targets live from createTargets to
 * releaseTargets; a lost device frees them while the mode is kept for the reset.
 */
#include "engine/render/HDRRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "engine/core/MainLog.h"
#include "engine/core/MathConstants.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/render/ForwardRenderer.h"
#include "engine/render/PerfEvent.h"
#include "engine/render/RenderManager.h"
#include "engine/render/StreamGuard.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/files.h"

namespace Trov {

namespace {

// The adapted luminance takes a new time step at most 30 times per second.
constexpr float kAdaptationInterval = 1.0f / 30.0f;
// A time step long enough that the adaptation closes the whole gap to the
// measured luminance in one step (exp(-t / 0.5) is 0 in float precision).
constexpr float kAdaptAtOnce = 1.0e4f;

// Takes a border of one pixel off a rectangle that covers a texture. A width of 322 gives left 1
// and right 321, which are columns 1 to 320, as right is exclusive.
RECT shrunk(RECT r) {
  r.left += 1;
  r.top += 1;
  r.right -= 1;
  r.bottom -= 1;
  return r;
}

// Floats separated by blanks.
std::vector<float> floats(const std::wstring& text) {
  // Reading stops at the first word that is not a number, so "0.5 x 2" yields 0.5 alone. The
  // callers test the size before they take a value.
  std::wistringstream in(text);
  std::vector<float> out;
  float v = 0.0f;
  while (in >> v) out.push_back(v);
  return out;
}

}  // namespace

// ------------------------------------------------------------ life cycle

HDRRenderer::HDRRenderer(D3DInterface* d3d) : m_d3d(d3d != nullptr ? d3d : D3DInterface::getInstance()) {
  // Direct3D 9 refuses to reset a device while textures of the default pool live, so the targets
  // go at the loss and are made again at the reset.
  m_d3d->lostAt(D3DInterface::ResetStage::kTargets).connect(this, &HDRRenderer::releaseTargets);
  m_d3d->resetAt(D3DInterface::ResetStage::kTargets).connect(this, &HDRRenderer::onDeviceReset);
  if (m_d3d->isInitialized()) {
    createTargets(m_initHDR);
  } else {
    m_d3d->deviceCreated.connect(this, &HDRRenderer::onDeviceReset);
  }
}

HDRRenderer::~HDRRenderer() {
  releaseTargets();
  // releaseTargets does nothing while m_created is false, so this catches whatever is left. After
  // a full release it finds null pointers only.
  freeTargets();
  if (m_effect != nullptr) m_effect->release();
  m_effect = nullptr;
}

void HDRRenderer::load(const XMLNode& node) {
  if (const XMLAttribute* a = node.getAttribute(L"HDR_EFFECT")) {
    if (m_effect != nullptr) m_effect->release();
    m_effect = EffectManager::getInstance()->getEffect(a->getValue());
    if (m_effect != nullptr) {
      m_effect->addRef();
    } else {
      mainLog().write(100, LOG_TYPE_WARNING,
                      L"HDRRenderer: kein Effekt \"" + a->getValue() + L"\"; HDR zeigt das Bild unverändert\n");
    }
  }
  if (const XMLAttribute* a = node.getAttribute(L"TONEMAPPING")) m_toneMapType = a->getInt();
  if (const XMLAttribute* a = node.getAttribute(L"HDR_MODE")) {
    // The words are or-ed together: "F DEFERRED" sets two bits, and an unknown word is passed
    // over. Without a known word the mode stays 0 and no targets are asked for here.
    m_mode = 0;
    std::wistringstream in(a->getValue());
    std::wstring token;
    while (in >> token) {
      if (token == L"1" || token == L"F" || token == L"FORWARD") m_mode |= HDR_FORWARD;
      if (token == L"2" || token == L"D" || token == L"DEFERRED") m_mode |= HDR_DEFERRED;
      if (token == L"3" || token == L"P" || token == L"POST") m_mode |= HDR_POSTEFFECTS;
      if (token == L"ALL") m_mode |= HDR_ALL;
    }
    if (m_mode != 0) {
      m_initHDR = true;
      createTargets(m_initHDR);
    }
  }
  if (const XMLAttribute* a = node.getAttribute(L"INIT_HDR")) {
    // Read after HDR_MODE and therefore stronger: a false value frees the targets just made and
    // sets the mode to 0.
    m_initHDR = a->getBool();
    createTargets(m_initHDR);
  }
  if (const XMLAttribute* a = node.getAttribute(L"BLUESHIFT")) m_blueShift = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"BLOOM_SCALE")) m_bloomScale = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"STAR_SCALE")) m_starScale = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"MIDDLE_GRAY")) m_middleGray = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"LUMINANCE")) {
    const std::vector<float> v = floats(a->getValue());
    // A missing second number leaves its member as it was, so "0.2" changes the minimum alone.
    // BRIGHT_PASS works the same way.
    if (v.size() > 0) m_minLuminance = v[0];
    if (v.size() > 1) m_maxLuminance = v[1];
  }
  if (const XMLAttribute* a = node.getAttribute(L"BRIGHT_PASS")) {
    const std::vector<float> v = floats(a->getValue());
    if (v.size() > 0) m_brightThreshold = v[0];
    if (v.size() > 1) m_brightOffset = v[1];
  }
  if (const XMLAttribute* a = node.getAttribute(L"GLARE_TYPE")) m_glareType = a->getInt();
}

void HDRRenderer::setEffect(Effect* effect) {
  // The new effect gains its reference before the old one loses its own, so setting the current
  // effect again cannot drop the last reference to it.
  if (effect != nullptr) effect->addRef();
  if (m_effect != nullptr) m_effect->release();
  m_effect = effect;
}

bool HDRRenderer::setMode(const DWORD& mode) {
  // Copied first, because the reference may be to m_mode itself, which changes below.
  const DWORD asked = mode;
  const DWORD old = m_mode;
  m_mode = asked;
  if (asked != old) modeChangedSignal.emit(asked);
  if (asked == 0) {
    releaseTargets();
    return true;
  }
  if (!m_created) {
    createTargets(true);
    // Creation refused (g_hdrMode 0, no device, a target failed): the mode
    // fell back to 0; tell the listeners, who were told the asked one.
    if (m_mode != asked) {
      modeChangedSignal.emit(m_mode);
      return false;
    }
  }
  return true;
}

bool HDRRenderer::createTarget(Target& target, UINT width, UINT height, D3DFORMAT format) {
  IDirect3DDevice9* dev = m_d3d->getDevice();
  // A very small screen ends here: at a width under 4 pixels, w / 4 is 0.
  if (dev == nullptr || width == 0 || height == 0) return false;
  if (FAILED(
          dev->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &target.tex, nullptr))) {
    target.tex = nullptr;
    return false;
  }
  // When this fails the texture stays in target.tex, so the caller has to run freeTargets, as
  // createTargets does.
  if (FAILED(target.tex->GetSurfaceLevel(0, &target.surf))) {
    target.surf = nullptr;
    return false;
  }
  return true;
}

// Makes the complete set of targets or none; false switches HDR off. While the work goes on the
// mode is 0, and only the setMode at the end puts the saved one back, so each return in between
// that answers false leaves HDR off.
bool HDRRenderer::createTargets(const bool& create) {
  if (!create) {
    releaseTargets();
    setMode(0);
    return true;
  }
  // Existing targets are kept without a look at the screen size. A new size takes effect only
  // after releaseTargets has run, as it does on a device loss.
  if (m_created && g_hdrMode != 0) return true;
  const DWORD saved = m_mode;
  setModeSilently(0);
  releaseTargets();
  freeTargets();  // what a failed creation left behind
  if (g_hdrMode == 0) return false;
  if (m_d3d->getDevice() == nullptr) return false;
  const UINT w = m_d3d->getScreenWidth();
  const UINT h = m_d3d->getScreenHeight();
  // Cut down to a multiple of 8 so that a quarter and an eighth of it are whole numbers: 1366 x
  // 768 becomes 1360 x 768, which gives 340 and 170 columns.
  m_cropWidth = w - w % 8;
  m_cropHeight = h - h % 8;
  const UINT cw = m_cropWidth, ch = m_cropHeight;
  D3DFORMAT display = D3DFMT_X8R8G8B8;
  // The final target takes the display's format. drawsInto compares an output surface with it
  // before the chain may draw there directly.
  if (m_d3d->getInitParams() != nullptr && m_d3d->getInitParams()->m_displayMode.Format != D3DFMT_UNKNOWN) {
    display = m_d3d->getInitParams()->m_displayMode.Format;
  }
  // The + 2 adds a border of one pixel on each side. It is cleared below and the scissor
  // rectangles of the later steps leave it out, so blur samples that reach past the inner picture
  // find black there instead of a repeated edge column. The && stops at the first target that
  // cannot be made.
  bool ok = createTarget(m_hdr_final_tex, w, h, display) &&
            createTarget(m_hdr_scaled_tex, w / 4, h / 4, D3DFMT_A16B16G16R16F) &&
            createTarget(m_hdr_brightpass_tex, cw / 4 + 2, ch / 4 + 2, D3DFMT_A8R8G8B8) &&
            createTarget(m_hdr_starsource_tex, cw / 4 + 2, ch / 4 + 2, D3DFMT_A8R8G8B8) &&
            createTarget(m_hdr_bloomsource_tex, cw / 8 + 2, ch / 8 + 2, D3DFMT_A8R8G8B8) &&
            createTarget(m_hdr_AdaptedLum_Cur_tex, 1, 1, D3DFMT_G16R16F) &&
            createTarget(m_hdr_AdaptedLum_Last_tex, 1, 1, D3DFMT_G16R16F);
  for (int i = 0; ok && i < 4; ++i) {
    const UINT side = 1u << (2 * i);  // 1, 4, 16, 64
    ok = createTarget(m_hdr_tonemap_tex[i], side, side, D3DFMT_G16R16F);
  }
  // bloom_tex[0] has no border, because finalizeHDR stretches it over the entire screen.
  ok = ok && createTarget(m_hdr_bloom_tex[1], cw / 8 + 2, ch / 8 + 2, D3DFMT_A8R8G8B8) &&
       createTarget(m_hdr_bloom_tex[2], cw / 8 + 2, ch / 8 + 2, D3DFMT_A8R8G8B8) &&
       createTarget(m_hdr_bloom_tex[0], cw / 8, ch / 8, D3DFMT_A8R8G8B8);
  // The star's streaks are soft: drawn at an eighth of the screen's size
  // from the quarter-size source (filtered), they look the same after the
  // filtered enlargement of the final pass, for a quarter of the pixels.
  for (int i = 0; ok && i < 12; ++i) ok = createTarget(m_hdr_star_tex[i], cw / 8, ch / 8, D3DFMT_A16B16G16R16F);
  if (!ok) {
    freeTargets();
    return false;
  }
  // A new render target has undefined content, and the draws into the bordered ones do not reach
  // their borders, so the 0 must come from here.
  for (const Target* t :
       {&m_hdr_AdaptedLum_Cur_tex, &m_hdr_AdaptedLum_Last_tex, &m_hdr_bloomsource_tex, &m_hdr_brightpass_tex,
        &m_hdr_starsource_tex, &m_hdr_bloom_tex[0], &m_hdr_bloom_tex[1], &m_hdr_bloom_tex[2]}) {
    clearTexture(*t);
  }
  // The adapted luminance just cleared is no value the eye had: the first
  // run takes the scene's measured luminance.
  m_adaptedFromScene = false;
  if (m_glareType >= 0 && m_glareType < kGlareTypeCount) m_glareDef = glareLibrary(m_glareType);
  // Must be true before setMode, which would otherwise call createTargets again.
  m_created = true;
  mainLog().write(50, LOG_TYPE_INFO, std::wstring(L"HDR Buffer erstellt!\n"));
  setMode(saved);
  return true;
}

void HDRRenderer::freeTargets() {
  auto free = [](Target& t) {
    if (t.surf != nullptr) t.surf->Release();
    if (t.tex != nullptr) t.tex->Release();
    t.surf = nullptr;
    t.tex = nullptr;
  };
  // m_hdr_src_tex is not in this list: it borrows the stage's texture without a reference, and a
  // Release would take one away from the owner.
  free(m_hdr_final_tex);
  free(m_hdr_scaled_tex);
  free(m_hdr_brightpass_tex);
  free(m_hdr_starsource_tex);
  free(m_hdr_bloomsource_tex);
  free(m_hdr_AdaptedLum_Cur_tex);
  free(m_hdr_AdaptedLum_Last_tex);
  for (Target& t : m_hdr_tonemap_tex) free(t);
  for (Target& t : m_hdr_bloom_tex) free(t);
  for (Target& t : m_hdr_star_tex) free(t);
  if (m_brightPassCopy != nullptr) m_brightPassCopy->Release();
  m_brightPassCopy = nullptr;
  // The frame's result may have been the final target.
  m_frameResultTexture = nullptr;
  m_frameResultSurface = nullptr;
}

void HDRRenderer::releaseTargets() {
  // The mode is left alone, which is what lets onDeviceReset see that HDR was on before the loss.
  if (!m_created) return;
  freeTargets();
  m_created = false;
  mainLog().write(50, LOG_TYPE_INFO, std::wstring(L"HDR Buffer gelöscht!\n"));
}

void HDRRenderer::onDeviceReset() {
  // A mode that was on before the loss stays on, also when only the
  // settings (not the configuration) switched it on.
  createTargets(m_initHDR || m_mode != 0);
}

void HDRRenderer::setGlareType(unsigned type) {
  // The limit keeps a large unsigned value from turning negative as an int. A type outside the
  // library, such as 50, is stored here, but the glare drawn stays the one set before.
  m_glareType = static_cast<int>(std::min<unsigned>(type, 0x7fffffffu));
  if (type < static_cast<unsigned>(kGlareTypeCount)) m_glareDef = glareLibrary(static_cast<int>(type));
}

// ------------------------------------------------------------ hooks

void HDRRenderer::preForward(ForwardRenderer& renderer) {
  (void)renderer;
  // Last frame's input must not linger: afterStage hands it on when a stage has no result, and its
  // owner may have freed the texture by then.
  m_hdr_src_tex = Target{};
}

void HDRRenderer::postForward(ForwardRenderer& renderer) {
  ProfileScope scope(L"HDRRenderer.postForward");
  IDirect3DTexture9* t = nullptr;
  IDirect3DSurface9* s = nullptr;
  const bool has = renderer.getResult(t, s);
  // When the renderer has no result, both pointers are still null. If the chain runs here all the
  // same, makeHDR finds no input and fills the output with black.
  afterStage(HDR_FORWARD, t, s, has);
}

// A stage gives way when the bit of the stage after it is set: FORWARD and DEFERRED together run
// the chain after the deferred stage only.
bool HDRRenderer::runsAt(DWORD stage) const {
  switch (stage) {
    case HDR_FORWARD:
      return (m_mode & HDR_FORWARD) != 0 && (m_mode & HDR_DEFERRED) == 0;
    case HDR_DEFERRED:
      return (m_mode & HDR_DEFERRED) != 0 && (m_mode & HDR_POSTEFFECTS) == 0;
    case HDR_POSTEFFECTS:
      return (m_mode & HDR_POSTEFFECTS) != 0;
    default:
      return false;
  }
}

void HDRRenderer::afterStage(DWORD stage, IDirect3DTexture9* texture, IDirect3DSurface9* surface, bool hasResult,
                             IDirect3DSurface9* output) {
  if (runsAt(stage)) {
    // A stage that handed on an earlier chain's output unchanged: that is
    // tone-mapped already and stays the result; the input stays the earlier one.
    const bool alreadyMapped = texture != nullptr && texture == m_hdr_final_tex.tex;
    if (!alreadyMapped) {
      m_hdr_src_tex.tex = texture;
      m_hdr_src_tex.surf = surface;
      // The output must not be the input's own surface, since one pass cannot read and write the
      // same picture.
      const bool direct = drawsInto(output) && output != surface;
      m_directOutput = direct ? output : nullptr;
      makeHDR();
      // Held without a reference and only for this one run, since the surface belongs to the
      // caller.
      m_directOutput = nullptr;
      if (direct) {
        // There is no texture behind a direct output: getResult fills in the surface but answers
        // false.
        m_frameResultTexture = nullptr;
        m_frameResultSurface = output;
        return;
      }
    }
    // Also reached without a new run when the input was the final target already, and after a run
    // that ended in the plain copy.
    m_frameResultTexture = m_hdr_final_tex.tex;
    m_frameResultSurface = m_hdr_final_tex.surf;
  } else if (hasResult) {
    m_frameResultTexture = texture;
    m_frameResultSurface = surface;
  } else {
    m_frameResultTexture = m_hdr_src_tex.tex;
    m_frameResultSurface = m_hdr_src_tex.surf;
  }
}

// Tells whether the last draw may skip the final target. The surface must match it closely enough
// to receive the same quad or the fallback copy: with a final target of 1280 x 720 in X8R8G8B8, an
// output of that size in A8R8G8B8 is refused, and the picture then stays in the final target.
bool HDRRenderer::drawsInto(IDirect3DSurface9* output) const {
  if (output == nullptr || m_hdr_final_tex.surf == nullptr || output == m_hdr_final_tex.surf) return false;
  D3DSURFACE_DESC out{}, final{};
  if (FAILED(output->GetDesc(&out)) || FAILED(m_hdr_final_tex.surf->GetDesc(&final))) return false;
  return out.Width == final.Width && out.Height == final.Height && out.Format == final.Format &&
         out.MultiSampleType == D3DMULTISAMPLE_NONE && (out.Usage & D3DUSAGE_RENDERTARGET) != 0;
}

bool HDRRenderer::getResult(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) const {
  texture = m_frameResultTexture;
  surface = m_frameResultSurface;
  return texture != nullptr && surface != nullptr;
}

// ------------------------------------------------------------ the chain

bool HDRRenderer::makeHDR() {
  // Without targets nothing is drawn, and afterStage hands on null pointers, which getResult
  // answers with false.
  if (m_hdr_final_tex.surf == nullptr) return false;
  // The chain's own output as its input (a later stage that handed on the
  // result of an earlier chain unchanged): it is tone-mapped already, and
  // the target cannot be read and written in one pass. It stays as it is.
  if (m_hdr_src_tex.surf == m_hdr_final_tex.surf || m_hdr_src_tex.tex == m_hdr_final_tex.tex) return false;
  ProfileScope scope(L"HDRRenderer.makeHDR");
  PerfEvent event(L"makeHDR");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  if (dev == nullptr) return false;
  dev->BeginScene();
  bool ok = false;
  if (m_effect != nullptr && m_effect->getD3DXEffect() != nullptr && m_hdr_src_tex.tex != nullptr &&
      m_hdr_src_tex.surf != nullptr) {
    // The order matters beyond the picture itself: brightPass reads the luminance that
    // calculateNewLuminance has just written, and glare sets m_glareDrawn, from which finalizeHDR
    // picks its technique.
    ok = scaleHDRScene() && measureLuminace() && calculateNewLuminance() && brightPass() && glare() && finalizeHDR();
  }
  if (!ok) {
    if (m_hdr_src_tex.surf != nullptr) {
      // Replaces all the steps when one has failed or the effect is missing, so the frame shows
      // the scene without tone mapping, star or bloom.
      dev->StretchRect(m_hdr_src_tex.surf, nullptr, finalSurface(), nullptr, D3DTEXF_NONE);
    } else {
      dev->ColorFill(finalSurface(), nullptr, 0);  // no input: black rather than an old frame
    }
    // A complete chain ends with this surface as the render target. Setting it here gives whatever
    // is drawn next the same starting point.
    dev->SetRenderTarget(0, finalSurface());
  }
  dev->EndScene();
  return ok;
}

// Nearest texel, for steps whose offsets aim at single texels and for sources of one pixel. The
// mip filter is left alone, as the targets made here have one level.
void HDRRenderer::setPoint(DWORD stage) {
  IDirect3DDevice9* dev = m_d3d->getDevice();
  dev->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
}

void HDRRenderer::setLinear(DWORD stage) {
  IDirect3DDevice9* dev = m_d3d->getDevice();
  dev->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
}

// Sends 16 entries whatever the technique reads, so the array must be that long; where a helper
// fills fewer, its caller has zeroed the rest.
void HDRRenderer::setOffsets(const D3DXVECTOR2 offsets[16]) {
  m_effect->getD3DXEffect()->SetValue("g_avSampleOffsets", offsets, sizeof(D3DXVECTOR2) * 16);
}

// Returns one of its two arguments and no copy, so a name built in a std::string must outlive the
// draw that uses it.
const char* HDRRenderer::techniqueOr(const char* preferred, const char* fallback) {
  return m_effect->getD3DXEffect()->GetTechniqueByName(preferred) != nullptr ? preferred : fallback;
}

bool HDRRenderer::drawTechnique(const char* technique, const float coords[4]) {
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  fx->SetTechnique(technique);
  UINT passes = 0;
  // With flag 0 the effect saves the device states at Begin and restores them at End, so what its
  // passes set does not leak into the next step.
  if (FAILED(fx->Begin(&passes, 0))) return false;
  for (UINT p = 0; p < passes; ++p) {
    fx->BeginPass(p);
    DrawFullScreenQuad(coords);
    fx->EndPass();
  }
  fx->End();
  return true;
}

void HDRRenderer::DrawFullScreenQuad(float left, float top, float right, float bottom) {
  PerfEvent event(L"DrawFullScreenQuad");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  IDirect3DSurface9* target = nullptr;
  D3DSURFACE_DESC desc{};
  if (FAILED(dev->GetRenderTarget(0, &target)) || target == nullptr) return;
  target->GetDesc(&desc);
  // GetRenderTarget added a reference, which has to go back or the target would outlive
  // freeTargets. desc is a copy and stays usable.
  target->Release();
  const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
  // Corners in screen pixels, with no vertex transform. They are moved by half a pixel because
  // Direct3D 9 puts pixel centres on whole numbers but texel centres on halves: a 64 x 64 target
  // is covered from -0.5 to 63.5. Without the shift, samples meant for a texel centre would fall
  // between texels.
  struct Vertex {
    float x, y, z, rhw;
    float u, v;
  } quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, left, top},
               {w - 0.5f, -0.5f, 0.5f, 1.0f, right, top},
               {-0.5f, h - 0.5f, 0.5f, 1.0f, left, bottom},
               {w - 0.5f, h - 0.5f, 0.5f, 1.0f, right, bottom}};
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  // DrawPrimitiveUP leaves the device's vertex stream 0 unset, hence the guard around it.
  StreamGuard guard(dev);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  // Depth testing is on after each quad, whatever it was before.
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
}

HRESULT HDRRenderer::getTextureRect(IDirect3DTexture9* texture, RECT* rect) {
  if (texture == nullptr || rect == nullptr) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{};
  if (FAILED(texture->GetLevelDesc(0, &desc))) return D3DERR_INVALIDCALL;
  *rect = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  return D3D_OK;
}

// The quad covers the entire target, so rectangles are expressed through the texture coordinates.
// A source rectangle narrows the range, and a destination rectangle widens it by its own margins.
// With no source rectangle and a destination 322 wide cut to 1 and 321, u runs from -1/322 to
// 323/322, which puts the left edge of the inner part at almost exactly 0. The scissor rectangle
// has to keep the margin itself undrawn.
HRESULT HDRRenderer::getTextureCoords(IDirect3DTexture9* source, const RECT* sourceRect, IDirect3DTexture9* dest,
                                      const RECT* destRect, float coords[4]) {
  if (source == nullptr || dest == nullptr || coords == nullptr) return D3DERR_INVALIDCALL;
  coords[0] = 0.0f;
  coords[1] = 0.0f;
  coords[2] = 1.0f;
  coords[3] = 1.0f;
  D3DSURFACE_DESC desc{};
  if (sourceRect != nullptr) {
    if (FAILED(source->GetLevelDesc(0, &desc))) return D3DERR_INVALIDCALL;
    const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
    coords[0] += static_cast<float>(sourceRect->left) / w;
    coords[1] += static_cast<float>(sourceRect->top) / h;
    // Starting from 1 this comes to right / w: for right 319 of 320 it is 1 - 1/320. Written as a
    // change, it can be followed by the destination's share on the same coordinate.
    coords[2] -= (w - static_cast<float>(sourceRect->right)) / w;
    coords[3] -= (h - static_cast<float>(sourceRect->bottom)) / h;
  }
  if (destRect != nullptr) {
    if (FAILED(dest->GetLevelDesc(0, &desc))) return D3DERR_INVALIDCALL;
    const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
    coords[0] -= static_cast<float>(destRect->left) / w;
    coords[1] -= static_cast<float>(destRect->top) / h;
    coords[2] += (w - static_cast<float>(destRect->right)) / w;
    coords[3] += (h - static_cast<float>(destRect->bottom)) / h;
  }
  return D3D_OK;
}

void HDRRenderer::getSampleOffsetsDownScale4x4(UINT width, UINT height, D3DXVECTOR2 offsets[16]) {
  const float tu = 1.0f / static_cast<float>(width), tv = 1.0f / static_cast<float>(height);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      offsets[4 * y + x] = D3DXVECTOR2((static_cast<float>(x) - 1.5f) * tu, (static_cast<float>(y) - 1.5f) * tv);
    }
  }
}

// Fills the first four entries only, half a texel to each side of the middle of a 2 x 2 block.
// bloomSource zeroes the other twelve beforehand.
void HDRRenderer::getSampleOffsetsDownScale2x2(UINT width, UINT height, D3DXVECTOR2 offsets[16]) {
  const float tu = 1.0f / static_cast<float>(width), tv = 1.0f / static_cast<float>(height);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      offsets[2 * y + x] = D3DXVECTOR2((static_cast<float>(x) - 0.5f) * tu, (static_cast<float>(y) - 0.5f) * tv);
    }
  }
}

float HDRRenderer::gaussianDistribution(float x, float y, float rho) {
  // The factor is that of a Gaussian along one axis, also when y is not 0. The 5x5 blur divides by
  // its total, so the factor cancels there; the bloom does not divide, and passes y = 0. rho must
  // not be 0.
  float g = 1.0f / std::sqrt(2.0f * kPi * rho * rho);
  g *= std::exp(-(x * x + y * y) / (2.0f * rho * rho));
  return g;
}

void HDRRenderer::getSampleOffsetsGaussBlur5x5(UINT width, UINT height, D3DXVECTOR2 offsets[16],
                                               D3DXVECTOR4 weights[16], float multiplier) {
  const float tu = 1.0f / static_cast<float>(width), tv = 1.0f / static_cast<float>(height);
  float total = 0.0f;
  int index = 0;
  for (int x = -2; x <= 2; ++x) {
    for (int y = -2; y <= 2; ++y) {
      // Leaves a diamond of 13 samples (1, 3, 5, 3 and 1 per column), which fits the arrays of 16
      // where the full 25 would overrun them.
      if (std::abs(x) + std::abs(y) > 2) continue;
      offsets[index] = D3DXVECTOR2(static_cast<float>(x) * tu, static_cast<float>(y) * tv);
      const float g = gaussianDistribution(static_cast<float>(x), static_cast<float>(y), 1.0f);
      weights[index] = D3DXVECTOR4(g, g, g, g);
      total += g;
      ++index;
    }
  }
  for (int i = 0; i < index; ++i) {
    // Makes the weights add up to multiplier. With rho 1 the raw total is about 2.17, so the
    // centre goes from 0.399 to 0.184 at multiplier 1.
    weights[i] /= total;
    weights[i] *= multiplier;
  }
}

// A row of 15 samples: the centre, then 1 to 7 texels to one side, then their mirror images; entry
// 15 is not written. The weights are not normalised: with deviation 3 and multiplier 2 they add up
// to about 1.98. size must be the texture's side along the direction of the blur.
void HDRRenderer::getSampleOffsetsBloom(UINT size, float offsets[16], D3DXVECTOR4 weights[16], float deviation,
                                        float multiplier) {
  const float tu = 1.0f / static_cast<float>(size);
  float g = multiplier * gaussianDistribution(0.0f, 0.0f, deviation);
  weights[0] = D3DXVECTOR4(g, g, g, 1.0f);
  offsets[0] = 0.0f;
  for (int i = 1; i < 8; ++i) {
    g = multiplier * gaussianDistribution(static_cast<float>(i), 0.0f, deviation);
    offsets[i] = static_cast<float>(i) * tu;
    weights[i] = D3DXVECTOR4(g, g, g, 1.0f);
  }
  for (int i = 8; i < 15; ++i) {
    // Entry 8 mirrors entry 1 and entry 14 mirrors entry 7.
    weights[i] = weights[i - 7];
    offsets[i] = -offsets[i - 7];
  }
}

void HDRRenderer::clearTexture(const Target& target) {
  IDirect3DDevice9* dev = m_d3d->getDevice();
  // ColorFill leaves the current render target as it is, so a clear can stand between any two
  // steps.
  if (dev != nullptr && target.surf != nullptr) dev->ColorFill(target.surf, nullptr, 0);
}

bool HDRRenderer::scaleHDRScene() {
  PerfEvent event(L"scaleHDRScene");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  const UINT w = m_d3d->getScreenWidth(), h = m_d3d->getScreenHeight();
  RECT source;
  // Centres the cropped area in the picture. For a screen 1366 wide and a crop of 1360, left is 3
  // and right 1363, so three columns are dropped on each side.
  source.left = static_cast<LONG>((w - m_cropWidth) / 2);
  source.top = static_cast<LONG>((h - m_cropHeight) / 2);
  source.right = source.left + static_cast<LONG>(m_cropWidth);
  source.bottom = source.top + static_cast<LONG>(m_cropHeight);
  float coords[4];
  if (FAILED(getTextureCoords(m_hdr_src_tex.tex, &source, m_hdr_scaled_tex.tex, nullptr, coords))) return false;
  D3DXVECTOR2 offsets[16];
  getSampleOffsetsDownScale4x4(w, h, offsets);
  setOffsets(offsets);
  dev->SetRenderTarget(0, m_hdr_scaled_tex.surf);
  dev->SetTexture(0, m_hdr_src_tex.tex);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  // Clamped, so that a sample past the edge repeats the last texel instead of wrapping round to
  // the opposite side.
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  return drawTechnique("DownScale4x4", coords);
}

bool HDRRenderer::measureLuminace() {
  PerfEvent event(L"measureLuminace");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  D3DSURFACE_DESC desc{};
  if (FAILED(m_hdr_tonemap_tex[3].tex->GetLevelDesc(0, &desc))) return false;
  // A third of a target pixel, 1/192 for a width of 64, so the nine samples spread over the area
  // each pixel stands for. On a screen 1280 wide that area is 5 source texels across: linear
  // filtering takes in some texels between the samples.
  const float tu = 1.0f / (3.0f * static_cast<float>(desc.Width));
  const float tv = 1.0f / (3.0f * static_cast<float>(desc.Height));
  D3DXVECTOR2 offsets[16] = {};
  int index = 0;
  for (int x = -1; x <= 1; ++x) {
    for (int y = -1; y <= 1; ++y) {
      offsets[index++] = D3DXVECTOR2(static_cast<float>(x) * tu, static_cast<float>(y) * tv);
    }
  }
  setOffsets(offsets);
  dev->SetRenderTarget(0, m_hdr_tonemap_tex[3].surf);
  dev->SetTexture(0, m_hdr_scaled_tex.tex);
  setLinear(0);
  setLinear(1);
  if (!drawTechnique("SampleAvgLum", whole)) return false;
  // k = 2, 1, 0 reads the targets of side 64, 16 and 4 and writes those of side 16, 4 and 1. Each
  // target pixel stands for exactly 4 x 4 source texels, so the sixteen offsets meet every texel
  // once.
  for (int k = 2; k >= 0; --k) {
    if (FAILED(m_hdr_tonemap_tex[k + 1].tex->GetLevelDesc(0, &desc))) return false;
    getSampleOffsetsDownScale4x4(desc.Width, desc.Height, offsets);
    setOffsets(offsets);
    dev->SetRenderTarget(0, m_hdr_tonemap_tex[k].surf);
    dev->SetTexture(0, m_hdr_tonemap_tex[k + 1].tex);
    setPoint(0);
    // The last step has a technique of its own and leaves one pixel, which calculateNewLuminance
    // takes as the measured value.
    if (!drawTechnique(k > 0 ? "ResampleAvgLum" : "ResampleAvgLumExp", whole)) return false;
  }
  return true;
}

bool HDRRenderer::calculateNewLuminance() {
  PerfEvent event(L"calculateNewLuminance");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  // The value written last time becomes the one to read, and the older target is free to be
  // overwritten. One texture could not be both source and target of the draw.
  std::swap(m_hdr_AdaptedLum_Cur_tex, m_hdr_AdaptedLum_Last_tex);
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  // The game time of the frames since the last step is handed over in one
  // step once it passes the interval (small steps would vanish in the
  // precision of the half floats); the frames in between keep the adapted
  // value, so the rate does not depend on the frame rate. The first run on
  // new targets or in a new scene starts from the scene itself, not from the
  // cleared 0 or the scene before (which would show the first frames washed
  // out until the eye had adapted), also while the game is paused.
  const float step = m_gameStep != nullptr ? static_cast<float>(*m_gameStep) : 0.0f;
  // At 0.01 seconds a frame the sum goes 0.01, 0.02, 0.03, 0.04; only the fourth passes 1/30, and
  // the effect then gets 0.04 at once. Without a m_gameStep the sum does not grow, so after the
  // first run the adapted value stands still.
  const float t = step + m_adaptationTime;
  m_adaptationTime = t;
  if (!m_adaptedFromScene) {
    fx->SetFloat("g_fElapsedTime", kAdaptAtOnce);
    m_adaptationTime = 0.0f;
    m_adaptedFromScene = true;
  } else if (t > kAdaptationInterval) {
    fx->SetFloat("g_fElapsedTime", t);
    m_adaptationTime = 0.0f;
  } else {
    fx->SetFloat("g_fElapsedTime", 0.0f);
  }
  dev->SetRenderTarget(0, m_hdr_AdaptedLum_Cur_tex.surf);
  dev->SetTexture(0, m_hdr_AdaptedLum_Last_tex.tex);
  dev->SetTexture(1, m_hdr_tonemap_tex[0].tex);
  setPoint(0);
  setPoint(1);
  const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  drawTechnique("CalculateAdaptedLum", whole);
  return true;
}

bool HDRRenderer::brightPass() {
  PerfEvent event(L"brightPass");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  fx->SetFloat("g_fBrightThreshold", m_brightThreshold);
  fx->SetFloat("g_fBrightOffset", m_brightOffset);
  fx->SetFloat("g_fMiddleGray", m_middleGray);
  RECT source, dest;
  if (FAILED(getTextureRect(m_hdr_scaled_tex.tex, &source)) ||
      FAILED(getTextureRect(m_hdr_brightpass_tex.tex, &dest))) {
    return false;
  }
  source = shrunk(source);
  dest = shrunk(dest);
  float coords[4];
  if (FAILED(getTextureCoords(m_hdr_scaled_tex.tex, &source, m_hdr_brightpass_tex.tex, &dest, coords))) return false;
  dev->SetRenderTarget(0, m_hdr_brightpass_tex.surf);
  dev->SetTexture(0, m_hdr_scaled_tex.tex);
  dev->SetTexture(1, m_hdr_AdaptedLum_Cur_tex.tex);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  // Must follow SetRenderTarget, which resets the scissor rectangle to the entire target. It keeps
  // the draw off the border, which stays at the 0 of createTargets.
  dev->SetScissorRect(&dest);
  setPoint(0);
  setPoint(1);
  const bool ok = drawTechnique("BrightPassFilter", coords);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  return ok;
}

// Returned by reference, so a caller can write to it. When it is false, glare does not read the
// bright pass back and draws star and bloom even from a black one.
bool& HDRRenderer::skipEmptyGlareSwitch() {
  static bool on = true;
  return on;
}

// Copies the bright pass into system memory and looks for a pixel with colour. Any failure, or a
// format the mask below does not fit, answers false: the glare is then drawn, perhaps for nothing,
// but it is not lost.
bool HDRRenderer::brightPassEmpty() {
  IDirect3DDevice9* dev = m_d3d->getDevice();
  D3DSURFACE_DESC desc{};
  if (dev == nullptr || m_hdr_brightpass_tex.surf == nullptr || FAILED(m_hdr_brightpass_tex.surf->GetDesc(&desc)) ||
      desc.Format != D3DFMT_A8R8G8B8) {
    return false;
  }
  D3DSURFACE_DESC copyDesc{};
  // Kept from frame to frame and replaced when the size differs, because GetRenderTargetData
  // demands a copy of the same size and format.
  if (m_brightPassCopy != nullptr && (FAILED(m_brightPassCopy->GetDesc(&copyDesc)) || copyDesc.Width != desc.Width ||
                                      copyDesc.Height != desc.Height)) {
    m_brightPassCopy->Release();
    m_brightPassCopy = nullptr;
  }
  if (m_brightPassCopy == nullptr &&
      FAILED(dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                              &m_brightPassCopy, nullptr))) {
    m_brightPassCopy = nullptr;
    return false;
  }
  D3DLOCKED_RECT locked{};
  // This waits until the GPU has finished the bright pass, which is the price of leaving out the
  // star and bloom draws.
  if (FAILED(dev->GetRenderTargetData(m_hdr_brightpass_tex.surf, m_brightPassCopy)) ||
      FAILED(m_brightPassCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY)) || locked.pBits == nullptr) {
    return false;
  }
  bool empty = true;
  for (UINT y = 0; empty && y < desc.Height; ++y) {
    // Pitch counts bytes and can be more than four times the width, so the row is found in bytes
    // before the cast to pixels.
    const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
    for (UINT x = 0; x < desc.Width; ++x) {
      // Alpha is masked out: 0xff000000 still counts as empty, while 0x00000100 does not.
      if ((row[x] & 0x00ffffffu) != 0) {
        empty = false;
        break;
      }
    }
  }
  m_brightPassCopy->UnlockRect();
  return empty;
}

bool HDRRenderer::glare() {
  // Every step of the bloom and the star sums weighted samples of the step
  // before, channel by channel: from a bright pass whose colour is 0
  // everywhere each step's colour is 0 everywhere, as the clears leave it.
  // The final pass reads only their colour.
  // A glare type without glare ("Disable") draws none either: the bright
  // pass is not even read back.
  const bool glareType = m_glareDef.glareLuminance > 0.0f &&
                         (m_glareDef.starLuminance > 0.0f || m_glareDef.bloomLuminance > 0.0f);
  // The && keeps the read-back last: it is reached only by a glare type that draws something and
  // with the switch on.
  m_glareDrawn = glareType && !(skipEmptyGlareSwitch() && brightPassEmpty());
  // starSource runs even for a type without a star, such as Natural Bloom, because bloomSource
  // reads its output.
  if (m_glareDrawn) return starSource() && bloomSource() && star() && bloom();
  // An effect without a NoGlare technique still reads both textures in finalizeHDR, so the
  // previous frame's glare must not remain in them.
  clearTexture(m_hdr_star_tex[0]);
  clearTexture(m_hdr_bloom_tex[0]);
  return true;
}

bool HDRRenderer::starSource() {
  PerfEvent event(L"starSource");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  RECT dest;
  if (FAILED(getTextureRect(m_hdr_starsource_tex.tex, &dest))) return false;
  dest = shrunk(dest);
  float coords[4];
  if (FAILED(getTextureCoords(m_hdr_brightpass_tex.tex, nullptr, m_hdr_starsource_tex.tex, &dest, coords))) {
    return false;
  }
  D3DSURFACE_DESC desc{};
  if (FAILED(m_hdr_brightpass_tex.tex->GetLevelDesc(0, &desc))) return false;
  D3DXVECTOR2 offsets[16] = {};
  D3DXVECTOR4 weights[16] = {};
  getSampleOffsetsGaussBlur5x5(desc.Width, desc.Height, offsets, weights, 1.0f);
  setOffsets(offsets);
  m_effect->getD3DXEffect()->SetValue("g_avSampleWeights", weights, sizeof(weights));
  dev->SetRenderTarget(0, m_hdr_starsource_tex.surf);
  dev->SetTexture(0, m_hdr_brightpass_tex.tex);
  dev->SetScissorRect(&dest);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  const bool ok = drawTechnique("GaussBlur5x5", coords);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  return ok;
}

bool HDRRenderer::bloomSource() {
  PerfEvent event(L"bloomSource");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  RECT source, dest;
  if (FAILED(getTextureRect(m_hdr_starsource_tex.tex, &source)) ||
      FAILED(getTextureRect(m_hdr_bloomsource_tex.tex, &dest))) {
    return false;
  }
  source = shrunk(source);
  dest = shrunk(dest);
  float coords[4];
  if (FAILED(getTextureCoords(m_hdr_starsource_tex.tex, &source, m_hdr_bloomsource_tex.tex, &dest, coords))) {
    return false;
  }
  D3DSURFACE_DESC desc{};
  // The size comes from the bright pass although the star source is read. createTargets gives both
  // the same size, and the offsets hold only as long as that stays so.
  if (FAILED(m_hdr_brightpass_tex.tex->GetLevelDesc(0, &desc))) return false;
  D3DXVECTOR2 offsets[16] = {};
  getSampleOffsetsDownScale2x2(desc.Width, desc.Height, offsets);
  setOffsets(offsets);
  dev->SetRenderTarget(0, m_hdr_bloomsource_tex.surf);
  dev->SetTexture(0, m_hdr_starsource_tex.tex);
  dev->SetScissorRect(&dest);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  const bool ok = drawTechnique("DownScale2x2", coords);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  return ok;
}

bool HDRRenderer::star() {
  PerfEvent event(L"star");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  // Cleared first, so that each early return with true leaves a black star for the final pass.
  clearTexture(m_hdr_star_tex[0]);
  if (m_glareDef.glareLuminance <= 0.0f || m_glareDef.starLuminance <= 0.0f) return true;
  const StarDefinition& starDef = m_glareDef.star;
  // Each finished streak has a target of its own, m_hdr_star_tex[4] to [11], which leaves room for
  // eight.
  const int lines = std::min(starDef.getLineCount(), 8);
  if (lines <= 0) return true;

  D3DXVECTOR4 colours[3][8];
  for (int p = 0; p < 3; ++p) {
    const float ratio = static_cast<float>(p + 1) / 3.0f;
    for (int s = 0; s < 8; ++s) {
      // Mixes the tint towards white, fully so in row 2. The next line then scales the distance
      // from white by the glare's aberration. For the red of sample 2 in row 0 at aberration 0.5:
      // 1.0 + (0.63 - 1.0) / 3 = 0.877, then 0.63 + 0.5 * 0.247 = 0.753.
      const D3DXVECTOR4 c = chromaticAberrationColors[s] + ratio * (starWhite - chromaticAberrationColors[s]);
      colours[p][s] = starWhite + m_glareDef.chromaticAberration * (c - starWhite);
    }
  }
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  D3DSURFACE_DESC desc{};
  if (FAILED(m_hdr_starsource_tex.tex->GetLevelDesc(0, &desc))) return false;
  const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
  // Makes the fading per texel weaker on larger textures, so a streak keeps about the same share
  // of the picture. A star source of 322 x 182 gives 0.474 * 280 / 504 * 1.2, about 0.316.
  const float attenuationScale = (std::atan(kPi / 8.0f) + 0.1f) * 280.0f / (w + h) * 1.2f;
  const float baseAngle = m_glareDef.starInclination + starDef.inclination;
  const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};

  for (int d = 0; d < lines; ++d) {
    const StarLine& line = starDef.lines[static_cast<std::size_t>(d)];
    IDirect3DTexture9* source = m_hdr_starsource_tex.tex;
    const float angle = baseAngle + line.inclination;
    // One texel along the line. Angle 0 goes purely along v and 90 degrees purely along u. The
    // division by w and h keeps the angle true in a picture that is not square.
    float stepU = std::sin(angle) / w * line.sampleLength;
    float stepV = std::cos(angle) / h * line.sampleLength;
    float attenuation = attenuationScale;
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    int work = 1;
    // colours has three rows, so a line gets no more than three passes.
    const int passes = std::clamp(line.passes, 0, 3);
    for (int p = 0; p < passes; ++p) {
      // Targets 1 and 2 take turns as the work texture, since a pass must not read what it writes.
      // For three passes: source to 1, 1 to 2, 2 to the line's own target.
      const Target& target = (p == passes - 1) ? m_hdr_star_tex[4 + d] : m_hdr_star_tex[work];
      D3DXVECTOR2 offsets[16] = {};
      D3DXVECTOR4 weights[16] = {};
      bool cut = false;
      int taps = 8;
      for (int i = 0; i < 8; ++i) {
        // The exponent grows with the distance from the centre. Because attenuation and step both
        // grow eightfold per pass, a texel fades by its total distance, however the passes share
        // it out.
        const float lum = std::pow(line.attenuation, attenuation * static_cast<float>(i));
        // The rows are used backwards: of three passes the first takes the white row and the last
        // the most tinted one, so colour shows in the wide steps. The factor (p + 1) * 0.5 gives
        // 0.5, 1 and 1.5.
        weights[i] = colours[passes - 1 - p][i] * lum * static_cast<float>(p + 1) * 0.5f;
        offsets[i] = D3DXVECTOR2(stepU * static_cast<float>(i), stepV * static_cast<float>(i));
        // Once a sample reaches out of the texture, it and the ones beyond
        // add nothing.
        if (cut || std::fabs(offsets[i].x) >= 0.9f || std::fabs(offsets[i].y) >= 0.9f) {
          // Sample 0 has offset 0, so taps is at least 1. In the third pass of a horizontal line
          // with sampleLength 1 on a width of 322, the step is 64/322 = 0.199: sample 4 lies at
          // 0.795, sample 5 at 0.994, and taps becomes 5.
          if (!cut) taps = i;
          cut = true;
          offsets[i] = D3DXVECTOR2(0.0f, 0.0f);
          weights[i] = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
        }
      }
      setOffsets(offsets);
      fx->SetVectorArray("g_avSampleWeights", weights, 8);
      dev->SetRenderTarget(0, target.surf);
      dev->SetTexture(0, source);
      setLinear(0);
      // The samples cut off are not read at all (their weight is 0).
      const std::string starTaps = "Star_" + std::to_string(taps);
      // For taps 5 the name is "Star_5". An effect without it falls back to "Star", where the
      // zeroed weights cancel the samples cut off.
      if (!drawTechnique(techniqueOr(starTaps.c_str(), "Star"), whole)) return false;
      // Eight samples one texel apart, then eight at 8 texels, then eight at 64 build a streak of
      // up to 512 texels from 24 reads per pixel.
      stepU *= 8.0f;
      stepV *= 8.0f;
      attenuation *= 8.0f;
      source = m_hdr_star_tex[work].tex;
      work = work == 1 ? 2 : 1;
    }
  }
  D3DXVECTOR4 weights[16] = {};
  for (int i = 0; i < lines; ++i) {
    dev->SetTexture(static_cast<DWORD>(i), m_hdr_star_tex[4 + i].tex);
    setLinear(static_cast<DWORD>(i));
    // An even average: six lines weigh 1/6 each, so a star with more lines is not brighter for
    // their number.
    const float wgt = 1.0f / static_cast<float>(lines);
    weights[i] = D3DXVECTOR4(wgt, wgt, wgt, wgt);
  }
  fx->SetVectorArray("g_avSampleWeights", weights, static_cast<UINT>(lines));
  dev->SetRenderTarget(0, m_hdr_star_tex[0].surf);
  const std::string technique = "MergeTextures_" + std::to_string(lines);
  const bool ok = drawTechnique(technique.c_str(), whole);
  // The streak targets are drawn into again next frame and must not still be bound as textures
  // then.
  for (int i = 0; i < lines; ++i) dev->SetTexture(static_cast<DWORD>(i), nullptr);
  return ok;
}

bool HDRRenderer::bloom() {
  PerfEvent event(L"bloom");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  clearTexture(m_hdr_bloom_tex[0]);
  if (m_glareDef.glareLuminance <= 0.0f || m_glareDef.bloomLuminance <= 0.0f) return true;

  RECT source, dest;
  if (FAILED(getTextureRect(m_hdr_bloomsource_tex.tex, &source)) ||
      FAILED(getTextureRect(m_hdr_bloom_tex[2].tex, &dest))) {
    return false;
  }
  source = shrunk(source);
  dest = shrunk(dest);
  float coords[4];
  if (FAILED(getTextureCoords(m_hdr_bloomsource_tex.tex, &source, m_hdr_bloom_tex[2].tex, &dest, coords))) {
    return false;
  }
  D3DSURFACE_DESC desc{};
  if (FAILED(m_hdr_bloomsource_tex.tex->GetLevelDesc(0, &desc))) return false;
  D3DXVECTOR2 offsets[16] = {};
  D3DXVECTOR4 weights[16] = {};
  getSampleOffsetsGaussBlur5x5(desc.Width, desc.Height, offsets, weights, 1.0f);
  setOffsets(offsets);
  fx->SetValue("g_avSampleWeights", weights, sizeof(weights));
  dev->SetRenderTarget(0, m_hdr_bloom_tex[2].surf);
  dev->SetTexture(0, m_hdr_bloomsource_tex.tex);
  dev->SetScissorRect(&dest);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  setPoint(0);
  bool ok = drawTechnique("GaussBlur5x5", coords);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  if (!ok) return false;

  // Horizontal.
  if (FAILED(m_hdr_bloom_tex[2].tex->GetLevelDesc(0, &desc))) return false;
  float line[16] = {};
  getSampleOffsetsBloom(desc.Width, line, weights, 3.0f, 2.0f);
  // Entry 15 of line is still 0 from its initialiser, so all 16 offsets are defined. The matching
  // weight is 0 as well, as neither helper writes it.
  for (int i = 0; i < 16; ++i) offsets[i] = D3DXVECTOR2(line[i], 0.0f);
  setOffsets(offsets);
  fx->SetValue("g_avSampleWeights", weights, sizeof(weights));
  dev->SetRenderTarget(0, m_hdr_bloom_tex[1].surf);
  dev->SetTexture(0, m_hdr_bloom_tex[2].tex);
  // Set again although dest is the same, because the SetRenderTarget above has reset the
  // rectangle.
  dev->SetScissorRect(&dest);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  setPoint(0);
  // coords from the first blur still fit: bloomsource, bloom_tex[2] and bloom_tex[1] all have the
  // same size and border.
  drawTechnique("Bloom", coords);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);

  // Vertical, into the result.
  if (FAILED(m_hdr_bloom_tex[1].tex->GetLevelDesc(0, &desc))) return false;
  // The blur along v must use the height for its texel size; the width would stretch or squeeze
  // it.
  getSampleOffsetsBloom(desc.Height, line, weights, 3.0f, 2.0f);
  for (int i = 0; i < 16; ++i) offsets[i] = D3DXVECTOR2(0.0f, line[i]);
  setOffsets(offsets);
  fx->SetValue("g_avSampleWeights", weights, sizeof(weights));
  if (FAILED(getTextureRect(m_hdr_bloom_tex[1].tex, &source))) return false;
  source = shrunk(source);
  // The result has no border, so the destination rectangle is null and no scissor is needed. On a
  // screen 1280 wide, columns 1 to 160 of the 162 read fall one to one on the 160 columns written.
  if (FAILED(getTextureCoords(m_hdr_bloom_tex[1].tex, &source, m_hdr_bloom_tex[0].tex, nullptr, coords))) {
    return false;
  }
  dev->SetRenderTarget(0, m_hdr_bloom_tex[0].surf);
  dev->SetTexture(0, m_hdr_bloom_tex[1].tex);
  setPoint(0);
  return drawTechnique("Bloom", coords);
}

bool HDRRenderer::finalizeHDR() {
  PerfEvent event(L"finalizeHDR");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  fx->SetFloat("g_fMiddleGray", m_middleGray);
  fx->SetFloat("g_fBloomScale", m_bloomScale);
  fx->SetFloat("g_fStarScale", m_starScale);
  fx->SetFloat("g_fMinLuminance", m_minLuminance);
  fx->SetFloat("g_fMaxLuminance", m_maxLuminance);
  fx->SetInt("g_iToneMapType", m_toneMapType);
  fx->SetBool("g_bEnableBlueShift", m_blueShift ? TRUE : FALSE);
  dev->SetRenderTarget(0, finalSurface());
  const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  // The pass of the tone mapping set, where the effect has it, leaves out
  // the work of the others.
  std::string finalPass = m_toneMapType == 0   ? "FinalScenePass_Plain"
                          : m_toneMapType == 2 ? "FinalScenePass_Exponential"
                                               : "FinalScenePass_Reinhard";
  // Plain mapping has no blue-shift form. Type 2 with blue shift gives
  // "FinalScenePass_ExponentialBlueShift"; any type other than 0 and 2 takes the Reinhard name.
  if (m_toneMapType != 0 && m_blueShift) finalPass += "BlueShift";
  const char* technique = techniqueOr(finalPass.c_str(), "FinalScenePass");
  // Without glare this frame (bloom and star 0 everywhere), the pass that
  // leaves them out. It reads the scene and the adapted luminance only,
  // which take the first two samplers.
  const std::string withoutGlare = finalPass + "NoGlare";
  // True also when the effect lacks the NoGlare form of this exact name. The other pass then reads
  // the star and bloom textures that glare has cleared.
  const bool glare = m_glareDrawn || m_effect->getD3DXEffect()->GetTechniqueByName(withoutGlare.c_str()) == nullptr;
  dev->SetTexture(0, m_hdr_src_tex.tex);
  setPoint(0);
  if (glare) {
    dev->SetTexture(1, m_hdr_bloom_tex[0].tex);
    dev->SetTexture(2, m_hdr_star_tex[0].tex);
    dev->SetTexture(3, m_hdr_AdaptedLum_Cur_tex.tex);
    setLinear(1);
    setLinear(2);
    setPoint(3);
  } else {
    dev->SetTexture(1, m_hdr_AdaptedLum_Cur_tex.tex);
    setPoint(1);
    // Points into withoutGlare, which lives until the method returns and so covers the draw below.
    technique = withoutGlare.c_str();
  }
  drawTechnique(technique, whole);
  // The stage's texture and the targets become render targets again next frame and must be unbound
  // by then.
  for (DWORD i = 0; i < 4; ++i) dev->SetTexture(i, nullptr);
  return true;
}

// ------------------------------------------------------------ dumps

void HDRRenderer::saveBuffers(const std::wstring& directory) {
  // CreateDirectoryW also fails when the directory exists, so an earlier dump under the same name
  // is not written over. An empty name skips this step and saves into the current directory.
  if (!directory.empty() && !CreateDirectoryW(directory.c_str(), nullptr)) {
    mainLog().write(
        100, LOG_TYPE_WARNING,
        L"HDRRenderer::saveBuffers: Verzeichnis \"" + directory + L"\" nicht angelegt; nichts gespeichert\n");
    return;
  }
  if (!m_created) return;
  const std::wstring prefix = directory.empty() ? std::wstring() : directory + L"\\";
  auto save = [&](const wchar_t* name, D3DXIMAGE_FILEFORMAT format, IDirect3DTexture9* texture) {
    if (texture == nullptr) return;
    // The half-float targets are saved as DDS, which keeps their format; the 8-bit ones go to PNG.
    const std::wstring file = prefix + name + (format == D3DXIFF_DDS ? L".dds" : L".png");
    D3DXSaveTextureToFileW(file.c_str(), format, texture, nullptr);
  };
  if (m_hdr_src_tex.tex != nullptr) save(L"m_hdr_src_tex", D3DXIFF_DDS, m_hdr_src_tex.tex);
  save(L"m_hdr_scaled_tex", D3DXIFF_DDS, m_hdr_scaled_tex.tex);
  save(L"m_hdr_brightpass_tex", D3DXIFF_PNG, m_hdr_brightpass_tex.tex);
  save(L"m_hdr_AdaptedLum_Cur_tex", D3DXIFF_DDS, m_hdr_AdaptedLum_Cur_tex.tex);
  save(L"m_hdr_bloom_tex[0]", D3DXIFF_PNG, m_hdr_bloom_tex[0].tex);
  save(L"m_hdr_star_tex[0]", D3DXIFF_DDS, m_hdr_star_tex[0].tex);
}

}  // namespace Trov
