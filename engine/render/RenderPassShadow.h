// RenderPassShadow ("SHADOW"): shadows from the sun with parallel-split
// shadow maps.
//
// The camera's view range is cut into depth slices (practical split scheme:
// a blend of logarithmic and even slices, weighted by "LAMBDA"); for each
// slice, farthest first, a light camera fitted to the slice renders the
// casters (the depth sub-pass, path name + "CAST") into one R32F map, and
// the receivers (path name + "RECEIVE") are drawn clipped to the slice with
// their shadow permutation, which reads "g_ViewToLightProj" and
// "g_ShadowTexture". The map is 1024, 2048 or 4096 texels square by quality;
// at NONE (or when no map can be made at any quality) the receivers are
// drawn without shadows, except those a plain diffuse pass of the same
// forward list draws anyway (the same picture, drawn once).
#pragma once

#include <memory>
#include <vector>

#include "engine/render/RenderTargetPass.h"

namespace Trov {

class Camera;
class LookAtCamera;

// n + 1 split distances from nearClip to farClip; lambda is held to [0, 1]
// (0 even slices, 1 logarithmic ones).
std::vector<float> computeSplitDistances(int count, float lambda, float nearClip, float farClip);

// The depth range of a light camera for one slice of a camera's view: from
// the slice's corner nearest to the light, pulled towards the light by the
// near offset (so casters between the light and the slice are kept), to its
// farthest corner. The light camera's eye and look-at point are set first.
struct LightDepthRange {
  float nearClip = 1.0f;
  float farClip = 2.0f;
};
constexpr float kMinLightNear = 0.5f;
LightDepthRange lightDepthRange(const Camera& slice, const LookAtCamera& light, float nearOffset);

// The shadow-map edge for a quality: LOW 1024, MEDIUM 2048, HIGH 4096, NONE
// 0, anything else 1024.
UINT shadowMapSize(int quality);

// The texels of a size x size map that a box (its eight corners) covers
// when drawn with the view-projection matrix, widened by a texel for the
// rasterizer's rounding and held to the map. A box reaching behind the
// viewer covers the whole map (its projection is unbounded).
RECT boxTexelRect(const D3DXVECTOR3 corners[8], const D3DXMATRIX& viewProjection, UINT size);
// The smallest rectangle holding both (an empty one adds nothing).
RECT unionRect(const RECT& a, const RECT& b);

// What both split shadow passes share: the settings of their "PSSM" child
// ("LIGHTDIST", "ZMIN_OFFSET", "LIGHT_FOV", "SPLITS" (1 .. 16, otherwise a
// logged line and 2), "LAMBDA", "TOGGLE_CULL"), the light camera and the
// depth sub-pass that draws the casters (path name + "CAST"), which has a
// user while the pass has users. The technique is T_SHADOW.
class SplitShadowPass : public RenderTargetPass {
 public:
  // kind names the pass in the log ("RenderPassShadow").
  SplitShadowPass(const XMLNode& node, RenderManager* owner, D3DInterface* d3d, const wchar_t* kind);
  ~SplitShadowPass() override;

  RenderPass& getDepthPass() { return *m_depthPass; }
  LookAtCamera& getLightCamera() { return *m_lightCamera; }
  int getSplitCount() const { return m_splits; }
  float getLambda() const { return m_lambda; }

 protected:
  std::vector<RenderPass*> userSubPasses() const override { return {m_depthPass}; }
  // The camera narrowed to one slice of the split distances (the caller
  // puts its range back), the light camera fitted to that slice.
  void fitLightToSlice(Camera& camera, const std::vector<float>& distances, int slice);

  LookAtCamera* m_lightCamera = nullptr;  // owned (one reference)
  RenderPass* m_depthPass = nullptr;      // owned (one reference)
  float m_lightDistance = 10000.0f;
  float m_nearOffset = 1000.0f;
  float m_lightFov = 45.0f;
  int m_splits = 2;
  float m_lambda = 0.5f;
  bool m_toggleCull = true;
};

class RenderPassShadow : public SplitShadowPass {
 public:
  RenderPassShadow(const XMLNode& node, RenderManager* owner, D3DInterface* d3d = nullptr);
  ~RenderPassShadow() override;

  void setScenegraph(SceneGraph* sceneGraph) override;
  void render(Camera& camera) override;
  void onEffectChanged(RenderPass& pass, Effect* newEffect, Effect* oldEffect);

  IDirect3DTexture9* getShadowTexture() const { return m_shadowTexture; }
  const D3DXMATRIX& getViewToLight() const { return m_viewToLight; }

 protected:
  UINT qualityTargetSize() const override { return shadowMapSize(m_quality); }
  bool makeTargets(IDirect3DDevice9* dev, UINT size) override;
  void releaseKindTargets() override;

 private:
  // Collects the texels the casters cover (the depth sub-pass's list).
  void onCasterList(RenderPass& pass, std::vector<BaseObjekt*>& list);
  // The plain diffuse passes of the owner's forward list in use, this one
  // left out.
  std::vector<const RenderPass*> framePlainPasses() const;

  IDirect3DTexture9* m_shadowTexture = nullptr;
  IDirect3DSurface9* m_shadowSurface = nullptr;
  D3DXMATRIX m_viewToLight;
  // Texels of the map (and its depth buffer) that may hold casters' depths;
  // the rest still holds the cleared value, so only this part is cleared
  // before the next slice. The whole map after it is made.
  RECT m_dirty{};
  RECT m_casters{};  // the casters of the slice being drawn
};

// The square of split i in an atlas of split maps, each size texels square,
// laid side by side from the left: x from i * size, the whole height.
RECT splitAtlasRect(int split, UINT size);

// RenderPassPSSMShadowMap ("SHADOW_MAP"): only the split shadow maps, drawn
// side by side into one R32F surface its user hands it (the atlas, see
// splitAtlasRect), for a light direction its user sets; it keeps the split
// distances and the light matrices for its user (the deferred directional
// light). Each split is drawn through a viewport of its own square; a frame
// that draws every split clears the whole atlas first, one that keeps some
// fills only the squares it draws (ColorFill) and clears the whole depth
// buffer, so the kept splits keep what they hold.
//
// The nearest split is drawn every frame. A farther split keeps the map and
// the light matrix it was drawn with for a few frames (split i is drawn at
// least every i + 1 frames) while that light camera still holds the whole
// slice and the light direction has not turned: what stands still casts the
// same shadow through the kept matrix, and what moves there is far from the
// camera. With "FAR_SPLITS_EVERY_FRAME" set in the "PSSM" child, or a new
// size, split count, atlas or light direction, every split is drawn.
class RenderPassPSSMShadowMap : public SplitShadowPass {
 public:
  RenderPassPSSMShadowMap(const XMLNode& node, RenderManager* owner, D3DInterface* d3d = nullptr);
  ~RenderPassPSSMShadowMap() override;

  void setScenegraph(SceneGraph* sceneGraph) override;
  void render(Camera& camera) override;
  // The atlas (not owned) and the edge of one split's map in it. The splits
  // drawn are at most as many as the atlas holds side by side; the depth
  // buffer the splits are drawn with is made at the atlas's size. A null
  // atlas or a size of 0 or less: nothing to draw into (the helper is given
  // up; render fills nothing and keeps no split).
  void setTarget(IDirect3DSurface9* atlas, int size);
  void setSplitCount(int count) {
    if (count != m_splits) forgetSplits();
    m_splits = count;
  }
  void setLambda(float lambda) { m_lambda = lambda; }
  void setLightDirection(const D3DXVECTOR3& direction) { m_lightDirection = direction; }
  void getSplitDistances(std::vector<float>& out) const {
    out.insert(out.end(), m_distances.begin(), m_distances.end());
  }
  void getSplitMatrices(std::vector<D3DXMATRIX>& out) const {
    out.insert(out.end(), m_matrices.begin(), m_matrices.end());
  }
  bool getToggleCull() const { return m_toggleCull; }
  // Every split is drawn anew on the next frame (the user's maps were
  // remade or filled).
  void forgetSplits() { m_drawnAt.clear(); }
  void setFarSplitsEveryFrame(bool every) { m_farSplitsEveryFrame = every; }
  // How many splits the last frame drew (the others kept their maps).
  int getSplitsDrawn() const { return m_splitsDrawn; }
  // Whether a kept light view-projection still covers a slice of the camera
  // as a fresh one does: no corner of the slice lies farther outside the
  // kept map's square than outside the fresh one's, give or take the
  // tolerance (in clip units).
  static bool keptMapCovers(const D3DXMATRIX& kept, const D3DXMATRIX& fresh, const Camera& slice, float tolerance);
  // How far the near plane of a kept split may lie nearer to the sun than a
  // fresh one's (world units).
  static constexpr float kKeptNearSlack = 0.5f;
  // How many texels of a kept map's edge may fall short of a fresh map's.
  static constexpr float kKeptEdgeTexels = 32.0f;
  // Only the helper: the maps are its user's. Made at the size of the atlas
  // set last (none before one is set).
  void createRenderToTexture() override;

 private:
  // Collects the texels the casters cover (the depth sub-pass's list).
  void onCasterList(RenderPass& pass, std::vector<BaseObjekt*>& list);

  // Whether split i can keep the map drawn m_drawnAt[i] frames ago.
  // fresh and freshNear: the light camera just fitted to the slice.
  bool canKeepSplit(int split, Camera& slice, const D3DXMATRIX& fresh, float freshNear) const;
  // The light camera's near plane as a distance along its direction.
  float lightNearAlongDirection() const;

  IDirect3DSurface9* m_target = nullptr;  // the atlas, not owned
  std::vector<D3DXMATRIX> m_matrices;
  std::vector<float> m_distances;
  D3DXVECTOR3 m_lightDirection{0.0f, 0.0f, 0.0f};
  int m_lastSize = 0;
  UINT m_atlasWidth = 0;
  UINT m_atlasHeight = 0;
  bool m_farSplitsEveryFrame = false;
  // Per split: the frame it was last drawn in (empty: none kept), and what
  // it was drawn for.
  std::vector<long long> m_drawnAt;
  long long m_frame = 0;
  IDirect3DSurface9* m_drawnTarget = nullptr;
  std::vector<D3DXVECTOR3> m_drawnDirections;
  std::vector<float> m_drawnNears;
  int m_splitsDrawn = 0;
};

}  // namespace Trov
