#include "engine/render/RenderTargetPass.h"

#include "engine/core/ComRelease.h"
#include "engine/graphics/D3DInterface.h"

namespace Trov {

int readQualityWord(const std::wstring& text) {
  if (text == L"HIGH") return HIGH;
  if (text == L"MEDIUM") return MEDIUM;
  if (text == L"NONE") return NONE;
  return LOW;
}

RenderTargetPass::RenderTargetPass(const XMLNode& node, RenderManager* owner, D3DInterface* d3d)
    : RenderPass(node, owner, d3d) {}

RenderTargetPass::RenderTargetPass(const std::wstring& name, int technique, int quality, RenderManager* owner,
                                   D3DInterface* d3d)
    : RenderPass(name, technique, quality, owner, d3d) {}

void RenderTargetPass::listenToDevice() {
  m_d3d->deviceLost.connect(this, &RenderTargetPass::onLost);
  m_d3d->deviceReset.connect(this, &RenderTargetPass::onReset);
}

void RenderTargetPass::onActivate(const bool& active) {
  for (RenderPass* pass : userSubPasses()) {
    if (active) {
      pass->addRef();
    } else {
      pass->release();
    }
  }
  if (active) {
    createRenderToTexture();
  } else {
    releaseTargets();
  }
}

void RenderTargetPass::setQuality(int quality) {
  if (quality == m_quality) return;
  m_quality = quality;
  releaseTargets();
  createRenderToTexture();
}

void RenderTargetPass::releaseTargets() {
  m_textureBindings.unbindAll();
  m_created = false;
  releaseKindTargets();
  releaseCom(m_render2surface);
}

void RenderTargetPass::createRenderToTexture() {
  if (m_created || m_users <= 0) return;
  if (m_quality == NONE) {
    m_created = true;
    return;
  }
  IDirect3DDevice9* dev = device();
  if (dev == nullptr) return;
  const UINT size = qualityTargetSize();
  if (makeTargets(dev, size)) {
    useWholeTarget(dev, size);
    m_created = true;
    return;
  }
  releaseTargets();
  if (m_quality >= LOW && m_quality <= HIGH) setQuality(m_quality - 1);
}

void RenderTargetPass::useWholeTarget(IDirect3DDevice9* dev, UINT size) {
  dev->GetViewport(&m_viewport);
  m_viewport.X = 0;
  m_viewport.Y = 0;
  m_viewport.Width = size;
  m_viewport.Height = size;
}

}  // namespace Trov
