// ForwardRenderer: the forward stage of the frame.
//
// Clears its own screen-sized target and renders the passes of one of two
// lists in order: the list for deferred rendering off (index 0) or the one
// for deferred rendering on (a positive index); a negative index means the
// list in use. A pass in the list in use holds one activation (user) from
// the renderer. The target is A8R8G8B8, or A16B16G16R16F while the HDR
// FORWARD bit is set; it is released on device loss and made again on reset.
// While the deferred lights shade the lit surfaces, the plain passes of the
// list draw those surfaces' depth only (see setDeferredShades).
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class Camera;
class D3DInterface;
class RenderManager;
class RenderPass;
class SceneGraph;

class ForwardRenderer : public sigslot::has_slots<> {
 public:
  static constexpr DWORD HDR_FORWARD = 1;

  explicit ForwardRenderer(RenderManager* owner, D3DInterface* d3d = nullptr);
  ~ForwardRenderer() override;
  ForwardRenderer(const ForwardRenderer&) = delete;
  ForwardRenderer& operator=(const ForwardRenderer&) = delete;

  void render(Camera& camera);
  void addRenderPass(RenderPass* pass, int index);
  void addRenderPass(const std::wstring& name, int index);
  void removeRenderPass(RenderPass* pass, int index);
  void clearRenderPasses(int index);
  void useDeferredPassList(const bool& on);
  bool isDeferredListInUse() const { return m_deferredInUse; }
  void setScenegraph(SceneGraph* sceneGraph);
  bool getResult(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) const;
  void setHDRMode(const DWORD& bits);
  DWORD getHDRMode() const { return m_hdrMode; }
  void createTarget();
  void deleteTarget();
  bool hasTarget() const { return m_targetCreated; }
  unsigned getFrameCount() const { return m_frameCount; }
  const std::vector<RenderPass*>& getList(int index) const;
  // Whether the deferred lights will shade the frame's lit surfaces in
  // place of this stage: its plain passes then draw only their depth there
  // (RenderPass::setDepthOnlyWhereDeferredShades). The render manager sets
  // it before every frame.
  void setDeferredShades(bool on) { m_deferredShades = on; }
  // While on, the stage draws into the render target that is current when
  // it begins (the back buffer, when no later stage reads its picture) in
  // place of its own target, and getResult answers false.
  void setDrawIntoCurrentTarget(bool on) { m_intoCurrentTarget = on; }
  bool getDrawIntoCurrentTarget() const { return m_intoCurrentTarget; }
  bool getDeferredShades() const { return m_deferredShades; }

  sigslot::signal1<ForwardRenderer&> beginSignal;
  sigslot::signal1<ForwardRenderer&> endSignal;

 private:
  std::vector<RenderPass*>& list(int index);

  DWORD m_hdrMode = 0;
  bool m_deferredInUse = false;
  bool m_deferredShades = false;
  bool m_intoCurrentTarget = false;
  D3DInterface* m_d3d = nullptr;
  IDirect3DTexture9* m_texture = nullptr;
  IDirect3DSurface9* m_surface = nullptr;
  SceneGraph* m_scenegraph = nullptr;
  unsigned m_frameCount = 0;
  bool m_targetCreated = false;
  std::vector<RenderPass*> m_forwardList;
  std::vector<RenderPass*> m_deferredList;
  RenderManager* m_owner = nullptr;
};

}  // namespace Trov
