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
// composes it with the forward result), the post-effect chain over the
// result, a copy of the result onto the back buffer, then the overlay passes
// between BeginScene and EndScene. After each stage the HDR renderer's hook
// hands the result on, running the HDR chain at the stage its mode bits
// select; a chain meant for the deferred stage runs after the forward stage
// while deferred rendering is off. The deferred renderer's switch changes the forward renderer's pass
// list and the post effects' techniques.
//
// The render configuration (load/unload) and the "RP_" console commands live
// here too. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/objects/Camera.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/ForwardRenderer.h"
#include "engine/render/HDRRenderer.h"
#include "engine/render/PostEffect.h"
#include "engine/render/PostEffectRenderer.h"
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

// One entry of a post-effect mapping: the effect (no reference of its own),
// the parameter's name inside it and that parameter's mapping in the effect
// (null when the effect maps no such name).
struct PostEffectMappingEntry {
  PostEffect* effect = nullptr;
  std::wstring parameter;
  const StringMapping* resolved = nullptr;
};

// A post-effect mapping name for a parameter that is set again and again
// (a fade on every update): the render manager finds the mapping's entries
// once (again after the render configuration changed) and sets them
// without a look-up by name. A set of the value the handle set last is
// skipped while nothing was set by name (code, console, initial values) and
// no handle of the same mapping set it since; a value written into an
// effect directly, or through a handle of another mapping of the same
// parameter, is not seen. Bound to no manager; main thread only.
class PostEffectParam {
 public:
  explicit PostEffectParam(std::wstring mapping) : m_mapping(std::move(mapping)) {}
  const std::wstring& getMapping() const { return m_mapping; }

 private:
  friend class RenderManager;
  std::wstring m_mapping;
  std::uint64_t m_layout = 0;                                      // the configuration it was found in; 0: not yet
  const std::vector<PostEffectMappingEntry>* m_entries = nullptr;  // null: no such mapping
  std::uint64_t* m_mappingWrites = nullptr;                        // the sets through handles of the mapping
  std::uint64_t m_ownWrites = 0;                                   // that count after its own last set
  std::uint64_t m_namedWrites = 0;                                 // the manager's sets by name then
  bool m_hasValue = false;
  float m_value = 0.0f;
  bool m_result = false;
};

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
  // rendering is on now.
  bool setDeferredRendering(bool on);
  // g_hdrMode = mode, then the HDR renderer's mode; true when it is in effect.
  bool setHDRMode(DWORD mode);
  // Hands the mode bits on to the renderers that choose float targets.
  void onHDRModeChanged(const DWORD& mode);
  HDRRenderer* getHDRRenderer() { return &m_hdrRenderer; }
  // Where the game clock's step of the frame is read (the HDR adaptation).
  void setGameStep(const double* step) { m_hdrRenderer.setGameStep(step); }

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

  // Post effects: the configured ones (one reference each), the active
  // chain (the post-effect renderer's, sorted by ascending priority) and
  // their parameters by mapping name.
  PostEffect* getPostEffect(const std::wstring& name) const;
  void addActivePostEffect(PostEffect* effect);
  void removeActivePostEffect(PostEffect* effect);
  void removeActivePostEffect(const std::wstring& name);
  void sortActivePostEffects();
  const std::vector<PostEffect*>& getPostEffects() const { return m_postEffects; }
  const std::vector<PostEffect*>& getActivePostEffects() const { return m_postEffectRenderer.getChain(); }
  PostEffectRenderer* getPostEffectRenderer() { return &m_postEffectRenderer; }
  bool setPostEffectParamFloat(const std::wstring& mapping, const float& value);
  // The same through a handle (see PostEffectParam); false when the
  // mapping is missing or one of its parameters took no float.
  bool setPostEffectParamFloat(PostEffectParam& param, float value);
  bool setPostEffectParamVector(const std::wstring& mapping, const D3DXVECTOR4& value);
  bool setPostEffectParamMatrix(const std::wstring& mapping, const D3DXMATRIX& value);
  bool getPostEffectParamFloat(const std::wstring& mapping, float& value);
  bool getPostEffectParamVector(const std::wstring& mapping, D3DXVECTOR4& value);
  std::vector<MappingInfo> getPostEffectParamList() const;
  // Whether a post effect of the frame's chain or of the deferred lights'
  // chain (a group with its members) binds the texture.
  bool postEffectsRead(const BaseTexture& texture);
  // The post effects' share of a switch between forward and deferred
  // rendering: the post-effect renderer's extra passes follow the mode,
  // every configured effect and then every effect of the chain learns it.
  void setPostEffectsDeferred(bool deferred);

  // The render configuration of a scene (several files may follow one
  // another); unload clears what they configured.
  void load(const XMLNode& node);
  void unload();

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

  // The "RP_" commands.
  void registerCommands();
  // "RP_DEF_add...Light" of the kind (point, directional or spot).
  void addLightCommand(DeferredLight::LightType type, TypedConsoleCommand& typed);

  using StringMappingEntry = PostEffectMappingEntry;
  void loadPostEffects(const XMLNode& node);
  // The "RP_POST_" commands.
  ConsoleCommandTable postEffectCommands();
  void loadPostEffectMappings(const XMLNode& node);
  void applyInitialValues(const std::wstring& mapping, const XMLNode& node);

  std::vector<RenderPass*> m_renderPasses;
  std::vector<RenderPass*> m_overlayPasses;
  std::vector<PostEffect*> m_postEffects;
  std::unordered_map<std::wstring, std::vector<StringMappingEntry>> m_stringMappings;
  // Changes whenever the mappings change (handles find them again); counts
  // the parameter sets by name and, per mapping, through handles (handles
  // skip a value only while they stand).
  std::uint64_t m_mappingLayout = 0;
  std::uint64_t m_namedWrites = 0;
  std::unordered_map<std::wstring, std::uint64_t> m_handleWrites;
  // The chain update() walks; a nested update walks a copy of its own.
  std::vector<PostEffect*> m_advanceList;
  bool m_advancing = false;
  void mappingsChanged();
  RenderPassZBuffer* m_zBufferPass = nullptr;
  D3DInterface* m_d3d = nullptr;
  HDRRenderer m_hdrRenderer;
  PostEffectRenderer m_postEffectRenderer;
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
