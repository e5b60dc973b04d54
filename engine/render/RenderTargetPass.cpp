/*
 * Runs one cycle of making and freeing a pass's render targets, set off by users coming and going,
 * quality changes, device loss and device reset. These all end in releaseTargets() or
 * createRenderToTexture(), and m_created keeps a second creation from running over live targets.
 * Creation and setQuality() call each other to step the quality down when makeTargets() fails.
 */
#include "engine/render/RenderTargetPass.h"

#include "engine/core/ComRelease.h"
#include "engine/core/MainLog.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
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
  m_d3d->lostAt(D3DInterface::ResetStage::kTargets).connect(this, &RenderTargetPass::onLost);
  m_d3d->resetAt(D3DInterface::ResetStage::kTargets).connect(this, &RenderTargetPass::onReset);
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
  // setQuality() and a device reset come here without checking for users, so this test keeps an
  // idle pass from holding targets.
  if (m_created || m_users <= 0) return;
  if (m_quality == NONE) {
    m_created = true;
    return;
  }
  IDirect3DDevice9* dev = device();
  // m_created stays false without a device, so a later call tries again.
  if (dev == nullptr) return;
  const UINT size = qualityTargetSize();
  if (makeTargets(dev, size)) {
    useWholeTarget(dev, size);
    m_created = true;
    return;
  }
  // Frees whatever makeTargets() finished before it failed. setQuality() then re-enters this
  // method one level lower, and the chain ends at NONE, which returns above without making
  // anything.
  releaseTargets();
  if (m_quality >= LOW && m_quality <= HIGH) setQuality(m_quality - 1);
}

void RenderTargetPass::readSizeDivisor(const XMLNode& node) {
  m_sizeDivisor = 1;
  const XMLAttribute* a = node.getAttribute(L"SIZE_DIVISOR");
  if (a == nullptr) return;
  const int divisor = a->getInt();
  if (divisor == 1 || divisor == 2 || divisor == 4 || divisor == 8) {
    m_sizeDivisor = static_cast<UINT>(divisor);
    return;
  }
  mainLog().write(50, LOG_TYPE_WARNING,
                  L"RenderPass " + getName() + L": SIZE_DIVISOR \"" + a->getValue() +
                      L"\" is not 1, 2, 4 or 8; the maps keep their size\n");
}

void RenderTargetPass::useWholeTarget(IDirect3DDevice9* dev, UINT size) {
  // Only the depth range of the device's viewport survives; the rectangle is replaced.
  dev->GetViewport(&m_viewport);
  m_viewport.X = 0;
  m_viewport.Y = 0;
  m_viewport.Width = size;
  m_viewport.Height = size;
}

}  // namespace Trov
