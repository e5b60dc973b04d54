// RenderManager: the single object that draws a frame.
//
// Owned by the engine object, which hands it the scene graph once the
// device exists and again after every scene load. It owns the render passes
// a scene's render configuration creates (one object reference each), the
// overlay passes (drawn on the back buffer after the frame; one activation
// each), the z-buffer pass (created on first request) and the forward
// renderer. Per render tick the game calls render with its camera, per
// update tick update with the real time step.
//
// The frame: z-buffer pass, forward renderer into its own target, the
// deferred renderer while deferred rendering is on (it lights the frame and
// composes it with the forward result), the post-effect stage (not part of
// this build: its scope opens and closes, the result goes straight on), a
// copy of the result onto the back buffer, then the overlay passes between
// BeginScene and EndScene. The deferred renderer's switch changes the
// forward renderer's pass list.
//
// The render configuration (load/unload) and the "RP_" console commands live
// here too. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/objects/Camera.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/ForwardRenderer.h"
#include "engine/render/RenderPass.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class D3DInterface;
class RenderPassZBuffer;
class SceneGraph;
class XMLNode;

// Whether the overlay stage draws (the game sets it per level and flips it
// with its menu key).
extern bool g_renderOverlayPasses;
// The last deferred switch asked for (the deferred renderer reads it).
extern bool g_deferredRendering;
// The last HDR mode bits asked for.
extern DWORD g_hdrMode;

// The pass of a "RENDERPASS" node by its "TYPE" (a plain pass for unknown
// types); one object reference goes to the caller.
RenderPass* createRenderPass(const XMLNode& node, RenderManager* owner, D3DInterface* d3d = nullptr);

class RenderManager : public ConsoleCommandReceiver {
 public:
  // d3d null: the device singleton.
  explicit RenderManager(D3DInterface* d3d = nullptr);
  ~RenderManager() override;

  void render(Camera& camera);
  void update(const double& dt);

  void setScenegraph(SceneGraph* sceneGraph);
  SceneGraph* getScenegraph() const { return m_scenegraph; }

  void setShadowQuality(MyQuality quality);
  void setWaterQuality(MyQuality quality);
  void setSkipPostEffects(DWORD level);
  MyQuality getShadowQuality() const;
  MyQuality getWaterQuality() const { return m_waterQuality; }
  DWORD getSkipPostEffects() const { return m_skipPostEffects; }
  // Stores the switch in g_deferredRendering and answers whether deferred
  // rendering is on now. HDR is not part of this build: it logs and answers
  // false (the mode is remembered in the global).
  bool setDeferredRendering(bool on);
  bool setHDRMode(DWORD mode);

  ForwardRenderer* getForwardRenderer() { return &m_forwardRenderer; }
  DeferredRenderer* getDeferredRenderer() { return &m_deferredRenderer; }
  // The deferred renderer switched on or off: the forward stage takes the
  // pass list for that mode.
  void onDeferredChanged(const bool& on);
  RenderPass* getRenderPass(const std::wstring& name) const;
  RenderPassZBuffer* getZBufferPass();
  void addOverlayPass(RenderPass* pass);
  const std::vector<RenderPass*>& getRenderPasses() const { return m_renderPasses; }
  const std::vector<RenderPass*>& getOverlayPasses() const { return m_overlayPasses; }
  unsigned getFrameCount() const { return m_frameCount; }

  // The render configuration of a scene (several files may follow one
  // another); unload clears what they configured.
  void load(const XMLNode& node);
  void unload();

  void onCommand(ConsoleCommand& command, TypedConsoleCommand& typed) override;
  void suggestArguments(const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) override;
  void completeArguments(const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) {
    suggestArguments(typed, suggestions);
  }

  sigslot::signal1<const DWORD&> skipPostEffectsChangedSignal;
  sigslot::signal1<const MyQuality&> shadowQualityChangedSignal;
  sigslot::signal1<const MyQuality&> waterQualityChangedSignal;

 private:
  // Lets the camera's z-buffer focal measurement reach the z-buffer pass.
  class DepthReader : public Camera::DepthReader {
   public:
    explicit DepthReader(RenderManager& manager) : m_manager(manager) {}
    bool readDepthAt(D3DXVECTOR3& world, Camera& camera, const D3DXVECTOR2& screen, const int& renderMode) override;

   private:
    RenderManager& m_manager;
  };

  void registerCommands();
  void unavailable(TypedConsoleCommand& typed, const wchar_t* what);
  void addLightCommand(const std::wstring& name, TypedConsoleCommand& typed);

  std::vector<RenderPass*> m_renderPasses;
  std::vector<RenderPass*> m_overlayPasses;
  RenderPassZBuffer* m_zBufferPass = nullptr;
  D3DInterface* m_d3d = nullptr;
  DeferredRenderer m_deferredRenderer;
  ForwardRenderer m_forwardRenderer;
  SceneGraph* m_scenegraph = nullptr;
  unsigned m_frameCount = 0;
  DWORD m_skipPostEffects = 0;
  MyQuality m_shadowQuality = QUALITY_UNSET;
  MyQuality m_waterQuality = QUALITY_UNSET;
  std::unique_ptr<DepthReader> m_depthReader;
};

}  // namespace Trov
