/*
 * Keeps the screen-sized images and the quad that a chain of post effects works with, plus the
 * targets of the extra render passes those effects use. In a frame, setLastResult copies the scene
 * into the original and source images before render walks the chain, and getResult then hands out
 * the finished image; renderExtraPasses draws active extra passes into targets of their own. The
 * device objects come and go with the device through onResetDevice and onLostDevice, and m_ready
 * gates the per-frame methods in between. Extra passes are counted separately for forward and
 * deferred mode, and m_deferred picks which count applies.
 */
#include "engine/render/PostEffectRenderer.h"

#include <algorithm>
#include <cstring>

#include "engine/core/MainLog.h"
#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/render/PerfEvent.h"
#include "engine/render/PostEffect.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPass.h"

namespace Trov {

namespace {

// Takes the pointer by reference so that the caller's own variable becomes null; a second release
// of the same member then does nothing.
template <class T>
void releaseAndNull(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

PostEffectRenderer::PostEffectRenderer(RenderManager* owner, D3DInterface* d3d)
    : m_d3d(d3d != nullptr ? d3d : D3DInterface::getInstance()), m_owner(owner) {
  m_d3d->lostAt(D3DInterface::ResetStage::kTargets).connect(this, &PostEffectRenderer::onLostDevice);
  m_d3d->resetAt(D3DInterface::ResetStage::kTargets).connect(this, &PostEffectRenderer::onResetDevice);
  // With a device already present the objects are made at once; otherwise deviceCreated runs the
  // same method later.
  if (m_d3d->isInitialized()) {
    onResetDevice();
  } else {
    m_d3d->deviceCreated.connect(this, &PostEffectRenderer::onResetDevice);
  }
}

PostEffectRenderer::~PostEffectRenderer() {
  onLostDevice();
  // Entries that outlived the device objects (registered effects while
  // the renderer was not ready) still hold pass references.
  for (auto& [name, entry] : m_extraPasses) releaseEntryTarget(entry);
  m_extraPasses.clear();
  m_chain.clear();
}

ExtraPassTarget* PostEffectRenderer::findExtraPass(const std::wstring& name) {
  auto it = m_extraPasses.find(name);
  return it == m_extraPasses.end() ? nullptr : &it->second;
}

// Gives back both the target and the entry's single reference on its pass. The pass is looked up
// by name, so the flag is cleared even when no pass of that name is registered any more.
void PostEffectRenderer::releaseEntryTarget(ExtraPassTarget& entry) {
  releaseAndNull(entry.m_rendertarget_sur);
  releaseAndNull(entry.m_rendertarget_tex);
  RenderPass* pass = m_owner != nullptr ? m_owner->getRenderPass(entry.name) : nullptr;
  if (pass != nullptr && entry.passReferenced) pass->release();
  entry.passReferenced = false;
}

// passReferenced records whether this entry holds its one reference, so a repeated call cannot
// release the pass twice.
void PostEffectRenderer::dropPassReference(RenderPass& pass) {
  ExtraPassTarget* entry = findExtraPass(pass.getName());
  if (entry == nullptr || !entry->passReferenced) return;
  entry->passReferenced = false;
  pass.release();
}

// The counterpart of dropPassReference: a reference is taken only if none is held and the current
// mode has users, the same condition initAllPasses applies.
void PostEffectRenderer::takePassReference(RenderPass& pass) {
  ExtraPassTarget* entry = findExtraPass(pass.getName());
  if (entry == nullptr || entry->passReferenced) return;
  if ((m_deferred ? entry->deferredUsers : entry->forwardUsers) == 0) return;
  entry->passReferenced = true;
  pass.addRef();
}

void PostEffectRenderer::eraseExtraPass(const std::wstring& name) {
  auto it = m_extraPasses.find(name);
  if (it == m_extraPasses.end()) return;
  // m_lastExtraPass points into the map, so it must be cleared before the erase destroys the
  // entry.
  if (m_lastExtraPass == &it->second) m_lastExtraPass = nullptr;
  releaseEntryTarget(it->second);
  m_extraPasses.erase(it);
}

// ------------------------------------------------------------ the quad

void PostEffectRenderer::uploadQuad() {
  if (m_VB == nullptr) return;
  void* data = nullptr;
  // Discarding the old contents lets the driver hand out fresh memory instead of waiting for the
  // GPU. It requires a dynamic buffer and a rewrite of all four vertices, which the copy below
  // does.
  if (FAILED(m_VB->Lock(0, 0, &data, D3DLOCK_DISCARD)) || data == nullptr) return;
  std::memcpy(data, m_quad, sizeof(m_quad));
  m_VB->Unlock();
}

void PostEffectRenderer::buildQuad() {
  const float w = static_cast<float>(m_d3d->getScreenWidth());
  const float h = static_cast<float>(m_d3d->getScreenHeight());
  m_quadScaleX = 1.0f;
  m_quadScaleY = 1.0f;
  // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines texels up
  // with pixels. At 1920 x 1080, x runs from -0.5 to 1919.5 and y from -0.5 to 1079.5. The corners
  // go top left, top right, bottom left, bottom right, the order of a triangle strip.
  m_quad[0] = {-0.5f, -0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  m_quad[1] = {w - 0.5f, -0.5f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  m_quad[2] = {-0.5f, h - 0.5f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  m_quad[3] = {w - 0.5f, h - 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  uploadQuad();
}

// ------------------------------------------------------------ device objects

bool PostEffectRenderer::createTarget(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface, D3DFORMAT format) {
  IDirect3DDevice9* dev = m_d3d->getDevice();
  const UINT width = m_d3d->getScreenWidth();
  const UINT height = m_d3d->getScreenHeight();
  if (FAILED(TROV_D3D_CALL(mainLog(), dev->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                                         D3DPOOL_DEFAULT, &texture, nullptr)))) {
    texture = nullptr;
    return false;
  }
  // If this fails the texture stays in the caller's member; the next onLostDevice or onResetDevice
  // releases it.
  if (FAILED(TROV_D3D_CALL(mainLog(), texture->GetSurfaceLevel(0, &surface)))) {
    surface = nullptr;
    return false;
  }
  return true;
}

void PostEffectRenderer::onResetDevice() {
  // Guards against a second run, which would otherwise rebuild live objects.
  if (m_ready) return;
  IDirect3DDevice9* dev = m_d3d->getDevice();
  if (dev == nullptr) return;
  // Leftovers of an earlier failed reset go first.
  releaseAndNull(m_srctarget_sur);
  releaseAndNull(m_srctarget_tex);
  releaseAndNull(m_dsttarget_sur);
  releaseAndNull(m_dsttarget_tex);
  releaseAndNull(m_original_sur);
  releaseAndNull(m_original_tex);
  releaseAndNull(m_VB);
  if (FAILED(TROV_D3D_CALL(
          mainLog(), dev->CreateVertexBuffer(sizeof(PostEffectVertex) * 4, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                             D3DPOOL_DEFAULT, &m_VB, nullptr)))) {
    m_VB = nullptr;
    // Any early return leaves m_ready false, so the per-frame methods do nothing until a later
    // reset succeeds.
    return;
  }
  buildQuad();
  const D3DFORMAT format = (m_usehdr & HDR_POSTEFFECTS) != 0 ? D3DFMT_A16B16G16R16F : D3DFMT_A8R8G8B8;
  if (!createTarget(m_original_tex, m_original_sur, format)) return;
  if (!createTarget(m_srctarget_tex, m_srctarget_sur, format)) return;
  if (!createTarget(m_dsttarget_tex, m_dsttarget_sur, format)) return;
  // m_ready is still false here; this flag is what allows initAllPasses to create targets during
  // the reset.
  m_resetting = true;
  initAllPasses();
  m_resetting = false;
  m_lastExtraPass = nullptr;
  m_ready = true;
  mainLog().write(50, LOG_TYPE_INFO, std::wstring(L"PostEffect Buffer erstellt!\n"));
}

void PostEffectRenderer::onLostDevice() {
  // Also after a creation that failed half-way: what was made goes too (it
  // would keep a reset of the device from succeeding).
  const bool wasReady = m_ready;
  releaseAndNull(m_srctarget_tex);
  releaseAndNull(m_srctarget_sur);
  releaseAndNull(m_dsttarget_tex);
  releaseAndNull(m_dsttarget_sur);
  releaseAndNull(m_original_tex);
  releaseAndNull(m_original_sur);
  releaseAndNull(m_VB);
  m_lastExtraPass = nullptr;
  m_finalCopied = false;
  // The entries themselves and their user counts survive, so initAllPasses can restore targets and
  // pass references after the reset.
  for (auto& [name, entry] : m_extraPasses) releaseEntryTarget(entry);
  m_ready = false;
  if (wasReady) mainLog().write(50, LOG_TYPE_INFO, std::wstring(L"PostEffect Buffer gelöscht!\n"));
}

void PostEffectRenderer::initAllPasses() {
  IDirect3DDevice9* dev = m_d3d->getDevice();
  const UINT width = m_d3d->getScreenWidth();
  const UINT height = m_d3d->getScreenHeight();
  for (auto& [name, entry] : m_extraPasses) {
    ExtraPassTarget* rpe = &entry;
    // Everything is released first, so an entry without users in the current mode ends up with
    // neither target nor pass reference.
    releaseEntryTarget(entry);
    const int users = m_deferred ? entry.deferredUsers : entry.forwardUsers;
    if (users == 0) continue;
    RenderPass* pass = m_owner != nullptr ? m_owner->getRenderPass(entry.name) : nullptr;
    if (pass != nullptr && !entry.passReferenced) {
      entry.passReferenced = true;
      pass->addRef();
    }
    // Targets only while the device objects may exist: one made between a
    // device loss and the reset would keep the reset from succeeding.
    if (dev == nullptr || !(m_ready || m_resetting)) continue;
    if (rpe->m_rendertarget_tex == nullptr &&
        FAILED(TROV_D3D_CALL(mainLog(), dev->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, rpe->m_format,
                                                           D3DPOOL_DEFAULT, &rpe->m_rendertarget_tex, nullptr)))) {
      rpe->m_rendertarget_tex = nullptr;
      continue;
    }
    if (rpe->m_rendertarget_sur == nullptr &&
        FAILED(TROV_D3D_CALL(mainLog(), rpe->m_rendertarget_tex->GetSurfaceLevel(0, &rpe->m_rendertarget_sur)))) {
      rpe->m_rendertarget_sur = nullptr;
    }
  }
}

// ------------------------------------------------------------ per frame

void PostEffectRenderer::setLastResult(IDirect3DSurface9* surface) {
  if (!m_ready) return;
  // From here getResult returns the original image again, not the final target of the previous
  // frame.
  m_finalCopied = false;
  IDirect3DDevice9* dev = m_d3d->getDevice();
  IDirect3DSurface9* p_sur = surface;
  if (p_sur == nullptr) {
    mainLog().write(100, LOG_TYPE_ERROR,
                    std::wstring(L"PostEffectRenderer::setLastResult: no image to work on; the chain keeps its "
                                 L"old contents\n"));
    return;
  }
  // The original is copied first; if that fails, the source image is left alone too, so both keep
  // their old contents.
  if (FAILED(TROV_D3D_CALL(mainLog(), dev->StretchRect(p_sur, nullptr, m_original_sur, nullptr, D3DTEXF_NONE)))) {
    return;
  }
  TROV_D3D_CALL(mainLog(), dev->StretchRect(p_sur, nullptr, m_srctarget_sur, nullptr, D3DTEXF_NONE));
}

void PostEffectRenderer::renderExtraPasses(Camera& camera) {
  if (!m_ready) return;
  ProfileScope scope(L"RenderLoop.PostEffects.ExtraPasses");
  D3DPERF_BeginEvent(kEventColour, L"render Posteffect Extrapasses");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  for (auto& [name, entry] : m_extraPasses) {
    // Users decide whether a target exists, the active count whether it is drawn this frame.
    const int active = m_deferred ? entry.deferredActive : entry.forwardActive;
    if (active == 0) continue;
    RenderPass* pass = m_owner != nullptr ? m_owner->getRenderPass(entry.name) : nullptr;
    if (pass == nullptr || entry.m_rendertarget_sur == nullptr) continue;
    D3DPERF_BeginEvent(kEventColour, pass->getName().c_str());
    // The earlier render target 0 is not restored afterwards, so code that draws next must set its
    // own.
    dev->SetRenderTarget(0, entry.m_rendertarget_sur);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, entry.clearColor, 1.0f, 0);
    pass->render(camera);
    dev->EndScene();
    D3DPERF_EndEvent();
  }
  D3DPERF_EndEvent();
}

void PostEffectRenderer::render(Camera& camera) {
  if (!m_ready) return;
  ProfileScope scope(L"PostEffects");
  {
    ProfileScope reset(L"PostEffects.Reset");
    if (m_quadScaleX != 1.0f || m_quadScaleY != 1.0f) buildQuad();
  }
  ProfileScope passes(L"PostEffects.Passes");
  D3DPERF_BeginEvent(kEventColour, L"render Posteffect Passes");
  // A copy: an effect may be taken out of the chain while it draws.
  const std::vector<PostEffect*> chain = m_chain;
  m_finalCopied = false;
  m_finalEffect = nullptr;
  // Searches from the end of the chain for the last effect that will draw, and only when a final
  // target is set. With A, B, C where C returns null and B returns itself, the result is B. A
  // group can return one of its members.
  for (auto it = chain.rbegin(); m_finalTarget != nullptr && it != chain.rend() && m_finalEffect == nullptr; ++it) {
    if (*it != nullptr) m_finalEffect = (*it)->lastDrawing();
  }
  for (PostEffect* effect : chain) {
    D3DPERF_BeginEvent(kEventColour, effect->getName().c_str());
    effect->render(camera);
    D3DPERF_EndEvent();
  }
  // The choice holds for this walk only, since the chain and what can draw may differ next frame.
  m_finalEffect = nullptr;
  D3DPERF_EndEvent();
}

bool PostEffectRenderer::willDraw() const {
  if (!m_ready) return false;
  return std::any_of(m_chain.begin(), m_chain.end(), [](const PostEffect* e) { return e != nullptr && e->willDraw(); });
}

// On false the outputs are untouched. A null texture with true means the image exists only as the
// final target's surface. No reference is added, so the caller must not release what it gets.
bool PostEffectRenderer::getResult(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) const {
  if (!m_ready) return false;
  if (m_finalCopied) {
    if (m_finalTarget == nullptr) return false;
    texture = nullptr;
    surface = m_finalTarget;
    return true;
  }
  if (m_original_tex == nullptr || m_original_sur == nullptr) return false;
  texture = m_original_tex;
  surface = m_original_sur;
  return true;
}

void PostEffectRenderer::setHDRMode(const DWORD& bits) {
  // XOR keeps the bits that differ, so only a switch of the HDR_POSTEFFECTS bits changes the image
  // format and forces a rebuild; other bits are just stored.
  const bool changed = ((bits ^ m_usehdr) & HDR_POSTEFFECTS) != 0;
  m_usehdr = bits;
  if (changed && m_ready) {
    onLostDevice();
    onResetDevice();
  }
}

void PostEffectRenderer::setDeferred(const bool& deferred) {
  m_deferred = deferred;
  // Swaps pass references and targets over to the users of the new mode. While the device objects
  // are missing only the references are taken, and the targets follow with the next reset.
  initAllPasses();
}

bool PostEffectRenderer::getGBufferTextures(IDirect3DTexture9* textures[4]) const {
  if (!m_gBufferSource) return false;
  if (!m_gBufferSource(textures)) return false;
  // All four textures or failure: on false the array may be partly filled and must not be used.
  for (int i = 0; i < 4; ++i) {
    if (textures[i] == nullptr) return false;
  }
  return true;
}

}  // namespace Trov
