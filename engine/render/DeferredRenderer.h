// DeferredRenderer: lights the frame in screen space.
//
// A frame: the G-buffer (colour, normal, depth, misc) and the light buffer
// are cleared; the G-buffer pass draws the visible objects once into the
// four targets; every active light adds its share into the light buffer
// (point and spot lights through a sphere of their radius, directional
// lights through a full-screen quad), each with a shadow map of its kind
// where it asks for one (a cube map, a planar map or split maps side by
// side in one atlas), then the emissive term; the renderer's own chain of
// light post effects (the blur of the lights) runs over the light buffer;
// the compose effect combines G-buffer, light buffer and the forward
// stage's frame into the result target.
//
// The renderer owns the active lights and the light templates (one
// reference each), reads the "DEFERRED_RENDERING" node of the render
// configuration, switches deferred rendering on and off (targets exist only
// while it is on) and drops and rebuilds its targets on device loss and
// reset. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/ScreenBounds.h"
#include "engine/render/DeferredLight.h"
#include "engine/render/PostEffectRenderer.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/d3dx9rendertosurface.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class Camera;
class D3DInterface;
class Effect;
class Mesh;
class PostEffect;
class RenderManager;
class RenderPass;
class RenderPassCubeMap;
class RenderPassPSSMShadowMap;
class SceneGraph;
class TextureCube;
class XMLNode;

// The pixels of a width x height screen that a spot light's cone can cover
// as the camera sees it (apex at position, along direction, half angle
// thetaDegrees, reaching radius), a pixel wider all round: the bounds of the
// cone cut off at its reach. The whole screen when the cone opens too wide
// or its apex lies behind the camera's near plane (but for an apex at the
// eye: a lamp of the camera covers what its far end covers).
RECT spotLightScreenRect(const Camera& camera, const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float radius,
                         float thetaDegrees, UINT width, UINT height);
// The same bounds cut into up to bands bands of rows from the top down, each
// narrowed to the cone's width over its rows (a pixel wider all round);
// bands the cone misses are left out, none at all when the bounds are
// empty, the bounds alone when they are the whole screen for a cone that
// cannot be bounded.
std::vector<RECT> spotLightScreenBands(const Camera& camera, const D3DXVECTOR3& position, const D3DXVECTOR3& direction,
                                       float radius, float thetaDegrees, UINT width, UINT height, int bands);

class DeferredRenderer : public sigslot::has_slots<> {
 public:
  // The HDR mode bit that makes the light buffer and the result float.
  static constexpr DWORD HDR_DEFERRED = 2;
  static constexpr DWORD HDR_POSTEFFECTS = 4;
  enum PreparedBits : DWORD { PREPARED_POINT = 1, PREPARED_DIR = 2, PREPARED_SPOT = 4 };

  // d3d null: the device singleton.
  explicit DeferredRenderer(RenderManager* owner, D3DInterface* d3d = nullptr);
  ~DeferredRenderer() override;
  DeferredRenderer(const DeferredRenderer&) = delete;
  DeferredRenderer& operator=(const DeferredRenderer&) = delete;

  void load(const XMLNode& node);
  void render(Camera& camera);

  bool isEnabled() const { return m_enabled; }
  // Whether this frame's lights will take over the shading of the surfaces
  // the G-buffer marks (a directional light with an intensity above 0 and
  // everything it needs): the compose then keeps none of the forward
  // frame's colour there.
  bool willShadeLitSurfaces(Camera& camera);
  bool setEnabled(const bool& on);
  void setHDRMode(const DWORD& bits);
  DWORD getHDRMode() const { return m_hdrMode; }
  void setScenegraph(SceneGraph* sceneGraph);
  void setForwardTexture(IDirect3DTexture9* texture) { m_forwardTexture = texture; }
  // Whether the device's depth buffer holds the scene's depth when render()
  // begins: the forward stage drew it just before, each surface the
  // G-buffer pass draws at the depth that pass gives it (the same vertices
  // and programs; the surfaces the deferred lights shade as their depth
  // only). The G-buffer pass then keeps that depth instead of clearing it:
  // a surface behind the nearest one fails the depth test before it is
  // shaded into the four targets, and the nearest one passes at its own
  // depth, so the targets come out as from a cleared depth buffer.
  void setSceneDepthDrawn(bool drawn) { m_sceneDepthDrawn = drawn; }
  bool getGBuffer(IDirect3DTexture9*& colour, IDirect3DTexture9*& normal, IDirect3DTexture9*& depth,
                  IDirect3DTexture9*& misc) const;
  bool getResult(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) const;
  IDirect3DTexture9* getLightTexture() const { return m_lightTex; }
  void setBlurLights(bool on) { m_blurLights = on; }
  bool getBlurLights() const { return m_blurLights; }
  bool getOnlyWithSoftShadows() const { return m_onlyWithSoftShadows; }
  // The renderer of the light post effects; its chain owns one reference
  // on each of them.
  PostEffectRenderer* getLightPostEffectRenderer() { return &m_lightPostRenderer; }
  // Appends a light post effect to the chain, which takes over the
  // caller's reference (dropped when the effect is in the chain already).
  void addLightPostEffect(PostEffect* effect);
  // Whether the last frame ran the light post effects over the light buffer.
  bool lightPostEffectsRan() const { return m_lightPostRan; }

  bool addLight(DeferredLight* light);
  bool removeLight(DeferredLight* light);
  DeferredLight* getLight(const std::wstring& name) const;
  bool addLightTemplate(DeferredLight* light, bool replace);
  bool removeLightTemplate(DeferredLight* light);
  DeferredLight* getLightTemplate(const std::wstring& name) const;
  void clearLights();
  const std::vector<DeferredLight*>& getLights() const { return m_lights; }
  const std::vector<DeferredLight*>& getLightTemplates() const { return m_templates; }

  // Writes the light buffer and the G-buffer as files into the directory
  // (created first; nothing is written when it cannot be created).
  void saveBuffers(const std::wstring& directory);

  bool createBuffers(bool wanted);
  void deleteBuffers();
  void onDeviceReset();
  bool buffersCreated() const { return m_buffersCreated; }
  bool hasMRT() const { return m_mrt; }

  // What the configuration gave (null when a name named nothing).
  Effect* getEffect(int index) const { return index >= 0 && index < kEffectCount ? m_effects[index] : nullptr; }
  Mesh* getLightVolume() const { return m_sphere; }
  RenderPass* getGBufferPass() const { return m_gbufferPass; }
  RenderPass* getSpotShadowPass() const { return m_spotShadowPass; }
  RenderPassCubeMap* getPointShadowPass() const { return m_pointShadowPass; }
  RenderPassPSSMShadowMap* getDirShadowPass() const { return m_dirShadowPass; }
  // The sizes the shadow targets have now (-1: none).
  int getSpotShadowSize() const { return m_spotSize; }
  int getCubeShadowSize() const { return m_cubeSize; }
  int getDirShadowSize() const { return m_pssmSize; }
  // How many split maps the sun's atlas holds (side by side, each
  // getDirShadowSize() square; see splitAtlasRect).
  std::size_t getDirShadowCount() const { return m_pssmSplits; }
  IDirect3DTexture9* getSpotShadowTexture() const { return m_spotTex; }
  TextureCube* getCubeShadowTarget() const { return m_cubeTarget; }
  IDirect3DTexture9* getDirShadowAtlas() const { return m_pssmAtlas; }
  // How often each kind of shadow map was drawn (tests, profiling).
  unsigned getShadowDraws(int kind) const;
  // Whether the last frame drew the emissive term: only where an object
  // drawn into the G-buffer can glow (BaseObjekt::mayGlow), and only within
  // the bounds of those objects on the screen (kPart: rect).
  bool drewEmissiveTerm() const { return m_emissiveDrawn; }
  ScreenCover glowArea(ScreenRect& rect) const {
    rect = m_glowRect;
    return m_glowCover;
  }
  // The value last handed to a light effect as "lightIntensity".
  float getLastIntensity() const { return m_lastIntensity; }

  enum EffectIndex : int {
    FX_CLEAR = 0,
    FX_POINT = 1,
    FX_DIRECTIONAL = 2,
    FX_EMISSIVE = 3,
    FX_SPOT = 4,
    FX_COMPOSE = 5,
    kEffectCount = 6
  };

  sigslot::signal1<const bool&> deferredChangedSignal;

 private:
  // Stages.
  void clearGBuffer();
  void createGBuffer(Camera& camera);
  void postProcessLightTex();
  void compose();
  void createLightBlendState();
  void restoreRenderStates();
  // A full-screen quad with the effect's passes; onlyWhereDrawn leaves out
  // the pixels where the G-buffer pass drew nothing (depth test against the
  // scene's depth, which must still be bound).
  void drawQuad(ID3DXEffect* fx, bool onlyWhereDrawn = false);

  // The light stage.
  void renderLight(DeferredLight& light);
  void renderPointLight(DeferredLight& light);
  void renderSpotLight(DeferredLight& light);
  void renderVolumeLight(DeferredLight& light, bool spot);
  void renderDirectionalLight(DeferredLight& light);
  void renderEmissive();
  void prepareShaders(DWORD bits);
  // True when the effect got the light's shadow map.
  bool createShadowMapPoint(DeferredLight& light, ID3DXEffect* fx);
  bool createShadowMapSpot(DeferredLight& light, ID3DXEffect* fx);
  bool createShadowMapDir(DeferredLight& light, ID3DXEffect* fx);
  bool ensureSpotShadowTarget(DeferredLight& light);
  bool ensureCubeShadowTarget(DeferredLight& light);
  bool ensureDirShadowTargets(DeferredLight& light);
  const char* shadowTechnique(DeferredLight& light, const char* plain, const char* shadows, const char* soft);
  float lightIntensity(float intensity) const;
  void setTechnique(ID3DXEffect* fx, const char* name);

  IDirect3DDevice9* device() const;
  void releaseTargets();
  void releasePass(RenderPass*& pass);
  void takePass(RenderPass*& slot, RenderPass* pass);

  bool m_buffersCreated = false;
  struct QuadVertex {
    float x, y, z, rhw;
    float u0, v0, u1, v1;
  };
  QuadVertex m_quad[4]{};
  IDirect3DVertexBuffer9* m_quadBuffer = nullptr;
  D3DXVECTOR2 m_halfPixel{0, 0};
  IDirect3DTexture9* m_colorTex = nullptr;
  IDirect3DSurface9* m_colorSurface = nullptr;
  IDirect3DTexture9* m_normalTex = nullptr;
  IDirect3DSurface9* m_normalSurface = nullptr;
  IDirect3DTexture9* m_depthTex = nullptr;
  IDirect3DSurface9* m_depthSurface = nullptr;
  IDirect3DTexture9* m_miscTex = nullptr;
  IDirect3DSurface9* m_miscSurface = nullptr;
  ID3DXRenderToSurface* m_spotRender = nullptr;
  IDirect3DTexture9* m_spotTex = nullptr;
  IDirect3DSurface9* m_spotSurface = nullptr;
  D3DVIEWPORT9 m_spotViewport{};
  // The sun's split maps, side by side in one target.
  IDirect3DTexture9* m_pssmAtlas = nullptr;
  IDirect3DSurface9* m_pssmAtlasSurface = nullptr;
  std::size_t m_pssmSplits = 0;
  TextureCube* m_cubeTarget = nullptr;  // owned (one reference)
  IDirect3DTexture9* m_lightTex = nullptr;
  IDirect3DSurface9* m_lightSurface = nullptr;
  IDirect3DTexture9* m_forwardTexture = nullptr;  // not owned
  IDirect3DTexture9* m_resultTex = nullptr;
  IDirect3DSurface9* m_resultSurface = nullptr;
  SceneGraph* m_scenegraph = nullptr;
  Effect* m_effects[kEffectCount] = {};  // one reference each
  bool m_mrt = false;
  bool m_sceneDepthDrawn = false;
  DWORD m_hdrMode = 0;
  bool m_blurLights = false;
  bool m_onlyWithSoftShadows = true;
  bool m_enabled = false;
  bool m_emissive = true;
  // Where objects drawn into this frame's G-buffer can have left a glow.
  ScreenCover m_glowCover = ScreenCover::kWhole;
  ScreenRect m_glowRect;
  bool m_emissiveDrawn = false;
  RenderManager* m_owner = nullptr;
  RenderPass* m_gbufferPass = nullptr;
  RenderPass* m_spotShadowPass = nullptr;
  RenderPassCubeMap* m_pointShadowPass = nullptr;
  RenderPassPSSMShadowMap* m_dirShadowPass = nullptr;
  Camera* m_camera = nullptr;
  IDirect3DStateBlock9* m_lightBlendState = nullptr;
  Mesh* m_sphere = nullptr;        // one reference
  float m_sphereInradius = -1.0f;  // of m_sphere's mesh; below 0: not measured yet
  DWORD m_prepared = 0;
  int m_spotSize = -1;
  int m_cubeSize = -1;
  int m_pssmSize = -1;
  D3DInterface* m_d3d = nullptr;
  std::vector<DeferredLight*> m_lights;
  std::vector<DeferredLight*> m_templates;
  unsigned m_shadowDraws[3] = {0, 0, 0};  // point, spot, directional
  float m_lastIntensity = 0.0f;
  PostEffectRenderer m_lightPostRenderer;
  bool m_lightPostRan = false;
};

}  // namespace Trov
