// PostEffectRenderer: runs a chain of full-screen post effects over a copy of
// a rendered image.
//
// It owns three screen-size targets through which the chain passes its
// image (the original image, the source of the next effect and the
// destination the current effect draws into), the full-screen quad every
// effect pass draws, and the shared table of extra-pass targets: render
// passes a post effect wants rendered into a texture of their own (a mask, a
// depth image) before the chain runs. Several effects naming the same pass
// share one entry and one target; the entry counts its users per mode
// (forward, deferred) and how many of them are active.
//
// Per frame the owner calls setLastResult with the image, renderExtraPasses
// and render with the camera, then takes the result with getResult. The
// renderer never creates or destroys post effects; the chain holds pointers
// the owner fills (the render manager: its active effects, sorted by
// priority).
//
// Device objects live in the default pool: made on device reset (or at once
// when the device exists), released on device loss; a change of the HDR
// post-effect bit makes them again in the other format. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class Camera;
class D3DInterface;
class PostEffect;
class RenderManager;
class RenderPass;

// One vertex of the full-screen quad (D3DFVF_XYZRHW | D3DFVF_TEX2, 32 bytes).
struct PostEffectVertex {
  float x, y, z, rhw;
  float tu0, tv0;  // scaled per pass
  float tu1, tv1;  // always the whole image
};
static_assert(sizeof(PostEffectVertex) == 32, "the quad's stride is 32 bytes");

// An entry of the extra-pass table: the target a named render pass renders
// into and the counts of the extra passes that use it.
struct ExtraPassTarget {
  std::wstring name;
  D3DFORMAT m_format = D3DFMT_A8R8G8B8;
  D3DCOLOR clearColor = 0;
  IDirect3DTexture9* m_rendertarget_tex = nullptr;
  IDirect3DSurface9* m_rendertarget_sur = nullptr;
  int forwardUsers = 0;
  int deferredUsers = 0;
  int forwardActive = 0;
  int deferredActive = 0;
  bool passReferenced = false;
};

class PostEffectRenderer : public sigslot::has_slots<> {
 public:
  // The HDR mode bit that makes the chain's targets float targets.
  static constexpr DWORD HDR_POSTEFFECTS = 4;
  static constexpr DWORD kQuadFVF = D3DFVF_XYZRHW | D3DFVF_TEX2;

  // owner: finds render passes by name (may be null: no extra pass then
  // finds its pass). d3d null: the device singleton.
  explicit PostEffectRenderer(RenderManager* owner, D3DInterface* d3d = nullptr);
  ~PostEffectRenderer() override;
  PostEffectRenderer(const PostEffectRenderer&) = delete;
  PostEffectRenderer& operator=(const PostEffectRenderer&) = delete;

  void onResetDevice();
  void onLostDevice();
  // Rebuilds every extra-pass target and pass reference for the current
  // mode.
  void initAllPasses();

  void setLastResult(IDirect3DSurface9* surface);
  void renderExtraPasses(Camera& camera);
  void render(Camera& camera);
  // The original target (the chain's result), or the final target with no
  // texture when the last render() put its picture there; false unless
  // ready, and once that final target is taken back (the picture is then
  // nowhere the chain holds).
  bool getResult(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) const;
  // Where the owner copies the chain's result in the end (the frame's back
  // buffer; null, the default: nowhere the chain knows). The last effect
  // that draws, at full size and as the new original, then copies its
  // picture there itself instead of into the source and original targets,
  // which only later effects would read: two copies of the picture fewer,
  // and the owner's none. The owner sets it for a render() and takes it
  // back (null) once it has the result.
  void setFinalTarget(IDirect3DSurface9* surface) { m_finalTarget = surface; }
  // For the effects: the final target when effect is the chain's last
  // drawing one in this render(), else null; noteFinalCopied says the
  // picture went there.
  IDirect3DSurface9* finalTargetFor(const PostEffect* effect) const {
    return effect != nullptr && effect == m_finalEffect ? m_finalTarget : nullptr;
  }
  void noteFinalCopied() { m_finalCopied = true; }

  void setHDRMode(const DWORD& bits);
  DWORD getHDRMode() const { return m_usehdr; }
  void setDeferred(const bool& deferred);
  bool isDeferred() const { return m_deferred; }
  bool canRender() const { return m_ready && !m_chain.empty(); }
  bool isReady() const { return m_ready; }
  // Whether an effect of the chain would draw this frame: without one the
  // frame needs neither the chain's copies of its image nor the extra passes.
  bool willDraw() const;

  // The chain in rendering order (written by the owner).
  std::vector<PostEffect*>& getChain() { return m_chain; }
  const std::vector<PostEffect*>& getChain() const { return m_chain; }

  // ---- for the post effects ----
  std::unordered_map<std::wstring, ExtraPassTarget>& getExtraPassTable() { return m_extraPasses; }
  ExtraPassTarget* findExtraPass(const std::wstring& name);
  ExtraPassTarget* getLastExtraPassTarget() const { return m_lastExtraPass; }
  void setLastExtraPassTarget(ExtraPassTarget* entry) { m_lastExtraPass = entry; }
  // A render pass of an entry's name gives way to another of that name:
  // the entry hands the activation it holds back to the old pass and takes
  // one on the new pass when the current mode uses it.
  void dropPassReference(RenderPass& pass);
  void takePassReference(RenderPass& pass);
  // Erases an entry whose users are gone (releasing its target).
  void eraseExtraPass(const std::wstring& name);

  PostEffectVertex* getQuad() { return m_quad; }
  float& quadScaleX() { return m_quadScaleX; }
  float& quadScaleY() { return m_quadScaleY; }
  IDirect3DVertexBuffer9* getVertexBuffer() const { return m_VB; }
  // Writes the in-memory quad into the vertex buffer (a failed lock keeps
  // the old contents).
  void uploadQuad();
  // The full-size quad, scales 1, uploaded.
  void buildQuad();

  IDirect3DTexture9* getOriginalTexture() const { return m_original_tex; }
  IDirect3DSurface9* getOriginalSurface() const { return m_original_sur; }
  IDirect3DTexture9* getSourceTexture() const { return m_srctarget_tex; }
  IDirect3DSurface9* getSourceSurface() const { return m_srctarget_sur; }
  IDirect3DTexture9* getDestinationTexture() const { return m_dsttarget_tex; }
  IDirect3DSurface9* getDestinationSurface() const { return m_dsttarget_sur; }
  D3DInterface* getD3D() const { return m_d3d; }
  RenderManager* getOwner() const { return m_owner; }

  // The four G-buffer textures (colour, normal, depth, misc) of the
  // deferred renderer, for effects drawn in deferred mode; the deferred
  // renderer installs the source. False when there is none or a texture is
  // missing.
  using GBufferSource = std::function<bool(IDirect3DTexture9* textures[4])>;
  void setGBufferSource(GBufferSource source) { m_gBufferSource = std::move(source); }
  bool getGBufferTextures(IDirect3DTexture9* textures[4]) const;

 private:
  bool createTarget(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface, D3DFORMAT format);
  void releaseEntryTarget(ExtraPassTarget& entry);

  bool m_ready = false;
  bool m_resetting = false;
  PostEffectVertex m_quad[4]{};
  IDirect3DVertexBuffer9* m_VB = nullptr;
  float m_quadScaleX = 1.0f;
  float m_quadScaleY = 1.0f;
  IDirect3DTexture9* m_original_tex = nullptr;
  IDirect3DSurface9* m_original_sur = nullptr;
  IDirect3DTexture9* m_srctarget_tex = nullptr;
  IDirect3DTexture9* m_dsttarget_tex = nullptr;
  IDirect3DSurface9* m_srctarget_sur = nullptr;
  IDirect3DSurface9* m_dsttarget_sur = nullptr;
  std::vector<PostEffect*> m_chain;
  IDirect3DSurface9* m_finalTarget = nullptr;  // not owned
  const PostEffect* m_finalEffect = nullptr;
  bool m_finalCopied = false;
  std::unordered_map<std::wstring, ExtraPassTarget> m_extraPasses;
  ExtraPassTarget* m_lastExtraPass = nullptr;
  DWORD m_usehdr = 0;
  bool m_deferred = false;
  D3DInterface* m_d3d = nullptr;
  RenderManager* m_owner = nullptr;
  GBufferSource m_gBufferSource;
};

}  // namespace Trov
