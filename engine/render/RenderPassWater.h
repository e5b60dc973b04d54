// RenderPassWater ("WATER") and RenderPassReflection ("REFLECTION"):
// planar reflecting surfaces.
//
// For every water surface the camera sees, the water pass renders, by
// quality, the scene mirrored at the water plane (LOW and up), the water
// depth and the refraction of what lies below the plane (MEDIUM and up), and
// then composes its list with the three textures ("g_ReflectionMap",
// "g_RefractionMap", "g_DepthMap") and the projective texture matrix
// "g_TexProj". The reflection pass does the same for mirrors with the
// mirrored scene only. Texture edges follow the display and the quality
// (a quarter, half or all of the larger display side, as a power of two),
// divided by the pass's "SIZE_DIVISOR" (1, 2, 4 or 8; 1 without it or for
// any other value, which is logged); a failed creation lowers the quality
// step by step.
//
// Each surface's compose draws that surface alone, right after its own
// stages, so several surfaces in view each show their own mirrored scene;
// the list's objects of other kinds are composed once, with the last
// surface.
//
// The maps are read where the surface appears on the screen, moved a little
// by the waves: a surface composed alone has its stages drawn only into
// that part of the maps (its rectangle on the screen widened by an eighth
// of the map on every side; all of them when it reaches behind the camera),
// and the rest keeps the cleared value. A surface composed with objects of
// other kinds gets whole maps. A stage draws only the objects its clip plane
// leaves a part of: one whose box lies wholly on the clipped side (the
// ground below the water in the mirrored scene, what stands above it in the
// refraction, what stands behind a mirror) is left out of the stage's list.
#pragma once

#include "engine/render/RenderTargetPass.h"

namespace Trov {

class WaterSurface;

class RenderPassWater : public RenderTargetPass {
 public:
  RenderPassWater(const XMLNode& node, RenderManager* owner, D3DInterface* d3d = nullptr);
  ~RenderPassWater() override;

  void setScenegraph(SceneGraph* sceneGraph) override;
  void render(Camera& camera) override;
  void onEffectChanged(RenderPass& pass, Effect* newEffect, Effect* oldEffect);

  IDirect3DTexture9* getReflectionTexture() const { return m_reflectionTexture; }
  IDirect3DTexture9* getRefractionTexture() const { return m_refractionTexture; }
  IDirect3DTexture9* getDepthTexture() const { return m_depthTexture; }
  RenderPass& getReflectionPass() { return *m_reflectionPass; }
  RenderPass& getRefractionPass() { return *m_refractionPass; }
  RenderPass& getDepthPass() { return *m_depthPass; }
  const D3DXMATRIX& getTextureProjection() const { return m_texProj; }

 protected:
  std::vector<RenderPass*> userSubPasses() const override { return {m_reflectionPass, m_refractionPass, m_depthPass}; }
  UINT qualityTargetSize() const override;
  bool makeTargets(IDirect3DDevice9* dev, UINT size) override;
  void releaseKindTargets() override;

 private:
  IDirect3DTexture9* m_reflectionTexture = nullptr;
  IDirect3DTexture9* m_refractionTexture = nullptr;
  IDirect3DTexture9* m_depthTexture = nullptr;
  IDirect3DSurface9* m_reflectionSurface = nullptr;
  IDirect3DSurface9* m_refractionSurface = nullptr;
  IDirect3DSurface9* m_depthSurface = nullptr;
  RenderPass* m_reflectionPass = nullptr;  // owned
  RenderPass* m_refractionPass = nullptr;  // owned
  RenderPass* m_depthPass = nullptr;       // owned
  D3DXMATRIX m_bias;
  BaseObjekt* m_currentWater = nullptr;
  Camera* m_currentCamera = nullptr;
  D3DXMATRIX m_texProj;
};

class RenderPassReflection : public RenderTargetPass {
 public:
  RenderPassReflection(const XMLNode& node, RenderManager* owner, D3DInterface* d3d = nullptr);
  ~RenderPassReflection() override;

  void setScenegraph(SceneGraph* sceneGraph) override;
  void render(Camera& camera) override;
  void onEffectChanged(RenderPass& pass, Effect* newEffect, Effect* oldEffect);

  IDirect3DTexture9* getReflectionTexture() const { return m_reflectionTexture; }
  RenderPass& getReflectionPass() { return *m_reflectionPass; }

 protected:
  std::vector<RenderPass*> userSubPasses() const override { return {m_reflectionPass}; }
  UINT qualityTargetSize() const override;
  bool makeTargets(IDirect3DDevice9* dev, UINT size) override;
  void releaseKindTargets() override;

 private:
  IDirect3DTexture9* m_reflectionTexture = nullptr;
  IDirect3DSurface9* m_reflectionSurface = nullptr;
  RenderPass* m_reflectionPass = nullptr;  // owned
  D3DXMATRIX m_bias;
  D3DXMATRIX m_texProj;
};

}  // namespace Trov
