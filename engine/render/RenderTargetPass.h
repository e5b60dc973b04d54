// RenderTargetPass: what every pass that draws into targets of its own
// shares (the shadow maps, the water and mirror maps, the z-buffer image, a
// texture or cube map drawn by a pass).
//
// Lifetime of the targets: the first user of the pass (onActivate(true))
// gives each sub pass the kind names a user and then makes the targets; the
// last one takes the sub passes' users away and frees them. Once the kind
// called listenToDevice() (in its constructor, where it wants its place
// among the device's listeners), a lost device frees the targets and a reset
// makes them again. A new quality frees the targets and makes them at that
// quality.
//
// Freeing (releaseTargets) gives back every effect binding of the targets
// first, so no effect keeps a freed texture, then frees the kind's own
// targets and the render-to-surface helper; the pass has no targets after.
//
// The default creation serves the kinds whose target size follows the
// quality: nothing while the pass has no users; at NONE there is nothing to
// make (the kind draws without its maps); otherwise makeTargets at
// qualityTargetSize, and when that fails the quality steps down one level
// (HIGH to MEDIUM to LOW to NONE) and it tries again. Kinds with other rules
// override createRenderToTexture.
//
// A kind's destructor calls releaseTargets (the base cannot reach the kind's
// targets any more when its own destructor runs). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/render/EffectTextureBindings.h"
#include "engine/render/RenderPass.h"
#include "platform/d3dx9/d3dx9rendertosurface.h"

namespace Trov {

// The quality words of the passes and the render manager: "HIGH",
// "MEDIUM", "NONE" exactly, any other text LOW.
int readQualityWord(const std::wstring& text);

class RenderTargetPass : public RenderPass {
 public:
  RenderTargetPass(const XMLNode& node, RenderManager* owner, D3DInterface* d3d = nullptr);
  RenderTargetPass(const std::wstring& name, int technique, int quality, RenderManager* owner,
                   D3DInterface* d3d = nullptr);

  void onActivate(const bool& active) override;
  // The same quality changes nothing.
  void setQuality(int quality);
  virtual void createRenderToTexture();
  void releaseTargets();

  bool targetsCreated() const { return m_created; }
  // Where the pass draws in its targets.
  const D3DVIEWPORT9& getViewport() const { return m_viewport; }
  // The effects holding the pass's targets now (none outside its drawing).
  const EffectTextureBindings& getTextureBindings() const { return m_textureBindings; }

 protected:
  // Frees the targets when the device is lost, makes them after a reset.
  void listenToDevice();
  // The sub passes that have a user while this pass has users.
  virtual std::vector<RenderPass*> userSubPasses() const { return {}; }
  // The edge of the square targets at the pass's quality (not NONE).
  virtual UINT qualityTargetSize() const { return 0; }
  // Makes the kind's targets and the render-to-surface helper, size texels
  // square; false when any of them cannot be made.
  virtual bool makeTargets(IDirect3DDevice9* dev, UINT size) {
    (void)dev;
    (void)size;
    return false;
  }
  // Frees what makeTargets made besides the helper (null-safe).
  virtual void releaseKindTargets() {}
  // The device's viewport moved to the target's corner, size texels square.
  void useWholeTarget(IDirect3DDevice9* dev, UINT size);
  // "SIZE_DIVISOR" of the pass's node (1, 2, 4 or 8; anything else is
  // logged and counts as 1): the maps' edge at every quality is divided by
  // it, for maps that are read soft enough to look the same smaller.
  void readSizeDivisor(const XMLNode& node);
  // size divided by the pass's divisor, at least 1.
  UINT dividedSize(UINT size) const { return size / m_sizeDivisor > 0 ? size / m_sizeDivisor : 1; }

  bool m_created = false;
  ID3DXRenderToSurface* m_render2surface = nullptr;
  D3DVIEWPORT9 m_viewport{};
  EffectTextureBindings m_textureBindings;
  UINT m_sizeDivisor = 1;

 private:
  void onLost() { releaseTargets(); }
  void onReset() { createRenderToTexture(); }
};

}  // namespace Trov
