/*
 * Draws a list of render passes into a screen-sized texture of its own and hands that texture on
 * through getResult. The device's lost and reset signals drive deleteTarget and createTarget. list
 * maps an index to one of two pass vectors, and adding, removing and switching keep one balance: a
 * pass in the list in use holds one reference from here, a pass that is only in the other list
 * holds none.
 */
#include "engine/render/ForwardRenderer.h"

#include <algorithm>
#include <typeinfo>

#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPass.h"
#include "engine/scene/SceneGraph.h"

namespace Trov {

ForwardRenderer::ForwardRenderer(RenderManager* owner, D3DInterface* d3d)
    : m_d3d(d3d != nullptr ? d3d : D3DInterface::getInstance()), m_owner(owner) {
  m_d3d->lostAt(D3DInterface::ResetStage::kTargets).connect(this, &ForwardRenderer::deleteTarget);
  m_d3d->resetAt(D3DInterface::ResetStage::kTargets).connect(this, &ForwardRenderer::createTarget);
  if (m_d3d->isInitialized()) {
    createTarget();
  } else {
    m_d3d->deviceCreated.connect(this, &ForwardRenderer::createTarget);
  }
}

ForwardRenderer::~ForwardRenderer() { deleteTarget(); }

std::vector<RenderPass*>& ForwardRenderer::list(int index) {
  if (index == 0) return m_forwardList;
  if (index > 0) return m_deferredList;
  return m_deferredInUse ? m_deferredList : m_forwardList;
}

// list only picks a vector and changes no member, which is what lets this const method share it.
const std::vector<RenderPass*>& ForwardRenderer::getList(int index) const {
  return const_cast<ForwardRenderer*>(this)->list(index);
}

void ForwardRenderer::render(Camera& camera) {
  ++m_frameCount;
  ProfileScope scope(L"ForwardRenderer");
  IDirect3DDevice9* dev = m_d3d->getDevice();
  {
    ProfileScope s(L"ForwardRenderer.Begin");
    D3DPERF_BeginEvent(0xff00ff00, L"render Forward");
    if (dev != nullptr && m_surface != nullptr && !m_intoCurrentTarget) dev->SetRenderTarget(0, m_surface);
    beginSignal.emit(*this);
    if (dev != nullptr) {
      dev->BeginScene();
      // The clear follows beginSignal, so anything a listener draws into this target there is
      // wiped.
      dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xff808080, 1.0f, 0);
      if (g_wireframe) dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    }
  }
  {
    ProfileScope s(L"ForwardRenderer.Passes");
    // A copy: a pass may change the lists while it renders.
    const std::vector<RenderPass*> passes = list(-1);
    for (RenderPass* pass : passes) {
      if (!pass->shouldRender(m_frameCount)) continue;
      D3DPERF_BeginEvent(0xff00ff00, pass->getName().c_str());
      // Only the frame's own plain passes: another pass may draw one of
      // them for a picture of its own (a cube face), which the deferred
      // lights never shade.
      const bool depthOnly = m_deferredShades && typeid(*pass) == typeid(RenderPass);
      // The typeid test is exact: a class derived from RenderPass gets false and is not limited to
      // depth.
      pass->setDepthOnlyWhereDeferredShades(depthOnly);
      pass->render(camera);
      if (depthOnly) pass->setDepthOnlyWhereDeferredShades(false);
      D3DPERF_EndEvent();
    }
  }
  {
    ProfileScope s(L"ForwardRenderer.End");
    if (dev != nullptr && g_wireframe) dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    if (g_drawOctree && m_scenegraph != nullptr) m_scenegraph->renderOctree(camera);
    if (g_drawBoundingBoxes && m_scenegraph != nullptr) m_scenegraph->renderObjectBoxes(camera);
    endSignal.emit(*this);
    if (dev != nullptr) dev->EndScene();
    D3DPERF_EndEvent();
  }
}

void ForwardRenderer::addRenderPass(RenderPass* pass, int index) {
  if (pass == nullptr) return;
  std::vector<RenderPass*>& chosen = list(index);
  if (std::find(chosen.begin(), chosen.end(), pass) != chosen.end()) return;
  // With deferred off, a pass added at index 1 is stored without a reference; useDeferredPassList
  // adds it when that list comes into use.
  if (&chosen == &list(-1)) pass->addRef();
  chosen.push_back(pass);
}

void ForwardRenderer::addRenderPass(const std::wstring& name, int index) {
  if (m_owner == nullptr) return;
  addRenderPass(m_owner->getRenderPass(name), index);
}

void ForwardRenderer::removeRenderPass(RenderPass* pass, int index) {
  if (pass == nullptr) return;
  std::vector<RenderPass*>& chosen = list(index);
  bool found = false;
  // Walks backwards so that an erase does not shift the entries still to be looked at. One release
  // answers the one addRef.
  for (std::size_t i = chosen.size(); i-- > 0;) {
    if (chosen[i] == pass) {
      chosen.erase(chosen.begin() + static_cast<std::ptrdiff_t>(i));
      found = true;
    }
  }
  if (found && &chosen == &list(-1)) pass->release();
}

// Goes through removeRenderPass so that each pass of the list in use gives its reference back.
void ForwardRenderer::clearRenderPasses(int index) {
  std::vector<RenderPass*>& chosen = list(index);
  while (!chosen.empty()) removeRenderPass(chosen.front(), index);
  chosen.clear();
}

void ForwardRenderer::useDeferredPassList(const bool& on) {
  if (on == m_deferredInUse) return;
  m_deferredInUse = on;
  // list(-1) already means the new list here. Its passes gain their reference before the old
  // list's lose theirs: a pass in both goes from one to two and back to one, where the other order
  // would take it through zero.
  for (RenderPass* pass : list(-1)) pass->addRef();
  for (RenderPass* pass : (on ? m_forwardList : m_deferredList)) pass->release();
}

void ForwardRenderer::setScenegraph(SceneGraph* sceneGraph) {
  m_scenegraph = sceneGraph;
  m_frameCount = 0;
}

bool ForwardRenderer::getResult(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) const {
  // The pointers are handed out without an extra reference and hold until deleteTarget.
  if (m_intoCurrentTarget || m_texture == nullptr || m_surface == nullptr) return false;
  texture = m_texture;
  surface = m_surface;
  return true;
}

void ForwardRenderer::setHDRMode(const DWORD& bits) {
  // Only a flip of HDR_FORWARD counts. From 1 to 3 the XOR is 2 and the target stays; from 1 to 2
  // it is 3, which contains the bit, so the target is made again in the other format.
  const bool changed = ((bits ^ m_hdrMode) & HDR_FORWARD) != 0;
  m_hdrMode = bits;
  if (changed && m_targetCreated) {
    deleteTarget();
    createTarget();
  }
}

void ForwardRenderer::createTarget() {
  // Several signals lead here, and a second call must not overwrite a texture that still needs its
  // Release.
  if (m_texture != nullptr) return;
  IDirect3DDevice9* dev = m_d3d->getDevice();
  if (dev == nullptr) return;
  const UINT w = m_d3d->getScreenWidth();
  const UINT h = m_d3d->getScreenHeight();
  const D3DFORMAT format = (m_hdrMode & HDR_FORWARD) != 0 ? D3DFMT_A16B16G16R16F : D3DFMT_A8R8G8B8;
  if (FAILED(dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &m_texture, nullptr))) {
    m_texture = nullptr;
    return;
  }
  if (FAILED(m_texture->GetSurfaceLevel(0, &m_surface))) {
    m_surface = nullptr;
    // Texture and surface exist together or not at all, so the texture goes when its surface
    // cannot be had.
    m_texture->Release();
    m_texture = nullptr;
    return;
  }
  m_targetCreated = true;
  MyLogger::getInstance().write(50, LOG_TYPE_INFO, std::wstring(L"Forward Buffer erstellt!\n"));
}

void ForwardRenderer::deleteTarget() {
  if (m_texture == nullptr && m_surface == nullptr) return;
  if (m_surface != nullptr) m_surface->Release();
  if (m_texture != nullptr) m_texture->Release();
  m_surface = nullptr;
  m_texture = nullptr;
  m_targetCreated = false;
  MyLogger::getInstance().write(50, LOG_TYPE_INFO, std::wstring(L"Forward Rendering Buffer gelöscht!\n"));
}

}  // namespace Trov
