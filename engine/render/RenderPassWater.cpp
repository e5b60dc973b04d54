#include "engine/render/RenderPassWater.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "engine/core/ComRelease.h"
#include "engine/core/MainLog.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/objects/Camera.h"
#include "engine/objects/WaterSurface.h"
#include "engine/render/PerfEvent.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

namespace {

constexpr float kBiasOffset = 0.50048828125f;

D3DXMATRIX biasMatrix() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  m._11 = 0.5f;
  m._22 = 0.5f;
  m._33 = 0.5f;
  m._41 = 0.5f;
  m._42 = 0.5f;
  m._43 = 0.5f;
  return m;
}

// A render-target texture of the pass and its level 0.
bool createTarget(IDirect3DDevice9* dev, UINT texSize, IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) {
  if (FAILED(TROV_D3D_CALL(mainLog(),
                           dev->CreateTexture(texSize, texSize, 0, D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET,
                                              D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr)))) {
    texture = nullptr;
    return false;
  }
  if (FAILED(texture->GetSurfaceLevel(0, &surface))) {
    surface = nullptr;
    return false;
  }
  return true;
}

// The helper drawing into the maps (their depth buffer with it).
bool createRenderToSurface(IDirect3DDevice9* dev, UINT texSize, ID3DXRenderToSurface*& render2surface) {
  return SUCCEEDED(TROV_D3D_CALL(mainLog(), D3DXCreateRenderToSurface(dev, texSize, texSize, D3DFMT_X8R8G8B8, TRUE,
                                                                      D3DFMT_D24X8, &render2surface)));
}

void clearTarget(IDirect3DDevice9* dev) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xffffffff, 1.0f, 0);
}

// Plane (world) as user clip plane 0 for camera k.
void setClipPlane(IDirect3DDevice9* dev, const D3DXPLANE& plane, Camera& k) {
  D3DXMATRIX inverse, transposed;
  D3DXMatrixInverse(&inverse, nullptr, &k.getViewProjectionMatrix());
  D3DXMatrixTranspose(&transposed, &inverse);
  D3DXPLANE clip;
  D3DXPlaneTransform(&clip, &plane, &transposed);
  dev->SetClipPlane(0, &clip.a);
  dev->SetRenderState(D3DRS_CLIPPING, TRUE);
  dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
}

void clipOff(IDirect3DDevice9* dev) { dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 0); }

// The part of a map (size texels square, read where the surface appears on
// the screen) that the surface's pixels can read: the surface's rectangle on
// the screen widened by kReadMargin of the map on every side for the waves'
// displacement of the reads; the whole map when the surface reaches behind
// the camera.
constexpr float kReadMargin = 0.125f;

RECT readRect(BaseObjekt& surface, const Camera& camera, UINT size) {
  const LONG edge = static_cast<LONG>(size);
  const RECT whole{0, 0, edge, edge};
  D3DXVECTOR3 corners[8];
  surface.getBoundingBox().getCorners(corners);
  float minX = 3.4028235e38f, minY = 3.4028235e38f, maxX = -3.4028235e38f, maxY = -3.4028235e38f;
  for (const D3DXVECTOR3& c : corners) {
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &c, &camera.getViewProjectionMatrix());
    if (!(clip.w > 1e-4f)) return whole;
    const float x = clip.x / clip.w * 0.5f + 0.5f, y = 0.5f - clip.y / clip.w * 0.5f;
    if (!std::isfinite(x) || !std::isfinite(y)) return whole;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  const float texels = static_cast<float>(size);
  auto at = [texels](float v) { return static_cast<LONG>(std::clamp(v, 0.0f, 1.0f) * texels); };
  RECT r{at(minX - kReadMargin), at(minY - kReadMargin), at(maxX + kReadMargin), at(maxY + kReadMargin)};
  r.right = std::min<LONG>(edge, r.right + 1);
  r.bottom = std::min<LONG>(edge, r.bottom + 1);
  if (r.right <= r.left || r.bottom <= r.top) return RECT{0, 0, 1, 1};
  return r;
}

// Draws the stage into the read part only (the rest keeps the cleared
// value); puts the scissor state back when it goes.
class StageScissor {
 public:
  StageScissor(IDirect3DDevice9* dev, const RECT* rect) : m_dev(dev) {
    if (rect == nullptr) return;
    m_dev->GetRenderState(D3DRS_SCISSORTESTENABLE, &m_enabled);
    m_dev->GetScissorRect(&m_rect);
    m_dev->SetScissorRect(rect);
    m_dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    m_set = true;
  }
  ~StageScissor() {
    if (!m_set) return;
    m_dev->SetScissorRect(&m_rect);
    m_dev->SetRenderState(D3DRS_SCISSORTESTENABLE, m_enabled);
  }
  StageScissor(const StageScissor&) = delete;
  StageScissor& operator=(const StageScissor&) = delete;

 private:
  IDirect3DDevice9* m_dev;
  DWORD m_enabled = FALSE;
  RECT m_rect{};
  bool m_set = false;
};

// A copy of the camera mirrored at the plane (one reference).
Camera* mirroredCamera(Camera& camera, const D3DXPLANE& plane) {
  Camera* mirror = camera.clone();
  if (mirror == nullptr) return nullptr;
  mirror->reflectView(plane);
  mirror->updateMatrices();
  return mirror;
}

void setMatrixParam(Effect* effect, const wchar_t* name, const D3DXMATRIX& m) {
  if (effect == nullptr || effect->getD3DXEffect() == nullptr) return;
  if (D3DXHANDLE h = effect->getParameterHandle(name)) effect->getD3DXEffect()->SetMatrix(h, &m);
}

void setValueParam(Effect* effect, const wchar_t* name, const void* data, UINT bytes) {
  if (effect == nullptr || effect->getD3DXEffect() == nullptr) return;
  if (D3DXHANDLE h = effect->getParameterHandle(name)) effect->getD3DXEffect()->SetValue(h, data, bytes);
}

// The surfaces of a pass's list (objects of the surface kind) and the other
// objects. Each surface is composed alone, with its own maps and texture
// projection; the other objects are composed once, with the last surface.
template <class Surface>
struct ComposeLists {
  explicit ComposeLists(const std::vector<BaseObjekt*>& list) {
    for (BaseObjekt* object : list) {
      if (dynamic_cast<Surface*>(object) != nullptr) {
        lastSurface = object;
      } else if (object != nullptr) {
        others.push_back(object);
      }
    }
  }
  std::vector<BaseObjekt*> forSurface(BaseObjekt* surface) const {
    std::vector<BaseObjekt*> compose{surface};
    if (surface == lastSurface) compose.insert(compose.end(), others.begin(), others.end());
    return compose;
  }
  BaseObjekt* lastSurface = nullptr;
  std::vector<BaseObjekt*> others;
};

// One stage of a surface: a sub pass draws what a camera sees into a
// target (cleared first; only the stage rectangle of it when there is one),
// clipped at a plane. A mirrored stage draws with the cull mode flipped and
// turns the clip plane off before it ends.
struct MapStage {
  IDirect3DSurface9* target = nullptr;
  RenderPass* pass = nullptr;
  Camera* camera = nullptr;
  D3DXPLANE clip;
  D3DXVECTOR3 eye;
  bool sort = true;
  bool mirrored = false;
};

// Whether an object lies wholly on the side of a stage's plane that is
// clipped away (its box beyond the plane by a margin): it leaves no pixel in
// the stage's map. Objects that move with the camera (the sky) have no box
// of their place and always stay.
constexpr float kClipMargin = 0.01f;  // world units beyond the plane

bool clippedAway(BaseObjekt& object, const D3DXPLANE& clip) {
  if (object.getMoveWithCameraMode() != 0) return false;
  D3DXVECTOR3 corners[8];
  object.getBoundingBox().getCorners(corners);
  return std::all_of(std::begin(corners), std::end(corners),
                     [&clip](const D3DXVECTOR3& c) { return D3DXPlaneDotCoord(&clip, &c) < -kClipMargin; });
}

void drawStage(D3DInterface& d3d, IDirect3DDevice9* dev, ID3DXRenderToSurface* render2surface,
               const D3DVIEWPORT9& viewport, const RECT* stageRect, const MapStage& stage) {
  if (FAILED(render2surface->BeginScene(stage.target, &viewport))) return;
  clearTarget(dev);
  StageScissor scissor(dev, stageRect);
  setClipPlane(dev, stage.clip, *stage.camera);
  if (stage.mirrored) d3d.flipCullMode();
  // The stage's list as the pass gathers it, less what the plane clips away
  // whole (it would cost its draw and its vertices for no pixel).
  std::vector<BaseObjekt*> list;
  if (SceneGraph* graph = stage.pass->getScenegraph()) {
    const bool unsorted = false;
    graph->getRenderList(*stage.camera, list, &stage.pass->getPassPath(), unsorted);
    std::erase_if(list, [&stage](BaseObjekt* object) { return object != nullptr && clippedAway(*object, stage.clip); });
  }
  stage.pass->setRenderParams(RenderParams(&list, &stage.eye, stage.sort, false, true));
  stage.pass->render(*stage.camera);
  if (stage.mirrored) {
    d3d.flipCullMode();
    clipOff(dev);
  }
  render2surface->EndScene(D3DX_FILTER_NONE);
}

// The mirrored stage: the scene mirrored at the surface's plane.
MapStage mirroredStage(IDirect3DSurface9* target, RenderPass* pass, Camera& mirror, const D3DXPLANE& plane) {
  MapStage stage;
  stage.target = target;
  stage.pass = pass;
  stage.camera = &mirror;
  stage.clip = plane;
  stage.eye = mirror.calcEyePosition();
  stage.mirrored = true;
  return stage;
}

// One surface of a pass's list and what its stages and its compose need.
template <class Surface>
struct SurfaceTurn {
  BaseObjekt* object = nullptr;
  Surface* surface = nullptr;
  // The surface alone, or with the list's objects of other kinds (the last
  // surface).
  std::vector<BaseObjekt*> compose;
  // The part of the maps the surface's stages draw: only what it reads when
  // it is composed alone, otherwise (null) the whole maps.
  const RECT* stageRect = nullptr;
  D3DXVECTOR3 eye;  // the camera's
};

// Each surface of the pass's list (unsorted) in turn, after its texture
// projection is set (the bias matrix moved to the map's texel centres).
template <class Surface, class Turn>
void forEachSurface(RenderTargetPass& pass, Camera& camera, D3DXMATRIX& bias, D3DXMATRIX& texProj, Turn turn) {
  std::vector<BaseObjekt*> list;
  const bool unsorted = false;
  pass.getScenegraph()->getRenderList(camera, list, &pass.getPassPath(), unsorted);
  const D3DXVECTOR3 eye = camera.calcEyePosition();
  const ComposeLists<Surface> lists(list);
  for (BaseObjekt* object : list) {
    auto* surface = dynamic_cast<Surface*>(object);
    if (surface == nullptr) continue;
    bias._41 = kBiasOffset;
    bias._42 = kBiasOffset;
    texProj = object->getWorldMatrix() * camera.getViewProjectionMatrix() * bias;
    SurfaceTurn<Surface> next;
    next.object = object;
    next.surface = surface;
    next.compose = lists.forSurface(object);
    next.eye = eye;
    const RECT read = readRect(*object, camera, pass.getViewport().Width);
    if (next.compose.size() == 1) next.stageRect = &read;
    turn(next);
  }
}

RenderPass* makeSubPass(const std::wstring& name, int technique, const wchar_t* stage, RenderManager* owner,
                        D3DInterface* d3d) {
  auto* pass = new RenderPass(name, technique, 0, owner, d3d);
  pass->setPassPath({name, stage});
  return pass;
}

}  // namespace

// ------------------------------------------------------------ water

RenderPassWater::RenderPassWater(const XMLNode& node, RenderManager* owner, D3DInterface* d3d)
    : RenderTargetPass(node, owner, d3d), m_bias(biasMatrix()) {
  D3DXMatrixIdentity(&m_texProj);
  m_technique = T_DIFFUSE;
  m_quality = NONE;
  readSizeDivisor(node);
  if (const XMLAttribute* a = node.getAttribute(L"QUALITY")) m_quality = readQualityWord(a->getValue());
  m_passPath = {getName(), L"WATER"};
  m_reflectionPass = makeSubPass(getName(), T_DIFFUSE, L"REFLECTION", owner, m_d3d);
  m_refractionPass = makeSubPass(getName(), T_DIFFUSE, L"REFRACTION", owner, m_d3d);
  m_depthPass = makeSubPass(getName(), T_DEPTH_WATER, L"DEPTH", owner, m_d3d);
  listenToDevice();
  effectChangedSignal.connect(this, &RenderPassWater::onEffectChanged);
  m_depthPass->effectChangedSignal.connect(this, &RenderPassWater::onEffectChanged);
}

RenderPassWater::~RenderPassWater() {
  releaseTargets();
  m_reflectionPass->releaseObject();
  m_refractionPass->releaseObject();
  m_depthPass->releaseObject();
}

void RenderPassWater::setScenegraph(SceneGraph* sceneGraph) {
  m_scenegraph = sceneGraph;
  createRenderToTexture();
  m_reflectionPass->setScenegraph(sceneGraph);
  m_refractionPass->setScenegraph(sceneGraph);
  m_depthPass->setScenegraph(sceneGraph);
}

UINT RenderPassWater::qualityTargetSize() const { return dividedSize(qualityTextureSize(m_d3d, m_quality)); }

void RenderPassWater::releaseKindTargets() {
  releaseCom(m_reflectionSurface);
  releaseCom(m_refractionSurface);
  releaseCom(m_depthSurface);
  releaseCom(m_reflectionTexture);
  releaseCom(m_refractionTexture);
  releaseCom(m_depthTexture);
}

bool RenderPassWater::makeTargets(IDirect3DDevice9* dev, UINT size) {
  return createTarget(dev, size, m_reflectionTexture, m_reflectionSurface) &&
         createTarget(dev, size, m_refractionTexture, m_refractionSurface) &&
         createTarget(dev, size, m_depthTexture, m_depthSurface) && createRenderToSurface(dev, size, m_render2surface);
}

void RenderPassWater::onEffectChanged(RenderPass& pass, Effect* newEffect, Effect* oldEffect) {
  if (&pass == m_depthPass) {
    if (newEffect == nullptr) return;
    auto* water = dynamic_cast<WaterSurface*>(m_currentWater);
    const float height = m_currentWater != nullptr ? m_currentWater->getPosition().y : 0.0f;
    const float depth = water != nullptr ? water->getMaxRefractDepth() : 0.0f;
    setValueParam(newEffect, L"g_fWaterHeight", &height, sizeof(height));
    setValueParam(newEffect, L"g_MaxWaterRefracDepth", &depth, sizeof(depth));
    if (m_currentCamera != nullptr) {
      const D3DXVECTOR3 eye = m_currentCamera->calcEyePosition();
      setValueParam(newEffect, L"g_CameraPos", &eye, sizeof(eye));
    }
  } else if (&pass == this) {
    // The effect whose turn ended gives the maps back (also between two
    // effects of one list, not only at its end).
    if (oldEffect != newEffect) m_textureBindings.unbind(oldEffect);
    if (newEffect != nullptr) {
      setMatrixParam(newEffect, L"g_TexProj", m_texProj);
      m_textureBindings.bind(newEffect, L"g_ReflectionMap", m_reflectionTexture);
      m_textureBindings.bind(newEffect, L"g_RefractionMap", m_refractionTexture);
      m_textureBindings.bind(newEffect, L"g_DepthMap", m_depthTexture);
    }
  }
}

void RenderPassWater::render(Camera& camera) {
  if (m_users <= 0 || m_scenegraph == nullptr) return;
  PerfEvent event(L"RenderPassWater::render");
  m_currentCamera = &camera;
  IDirect3DDevice9* dev = device();
  const bool stages = m_created && m_render2surface != nullptr && dev != nullptr;
  forEachSurface<WaterSurface>(*this, camera, m_bias, m_texProj, [&](const SurfaceTurn<WaterSurface>& turn) {
    m_currentWater = turn.object;
    const D3DXPLANE plane = turn.surface->getPlane();
    const D3DXPLANE clipPlane = turn.surface->getClipPlane();
    if (stages && m_quality != NONE) {
      Camera* mirror = mirroredCamera(camera, plane);
      dev->EndScene();
      if (mirror != nullptr) {
        PerfEvent e(L"RenderPassWater::Reflections");
        drawStage(*m_d3d, dev, m_render2surface, m_viewport, turn.stageRect,
                  mirroredStage(m_reflectionSurface, m_reflectionPass, *mirror, plane));
        mirror->release();
      }
      if (m_quality == LOW) {
        dev->BeginScene();
      } else {
        MapStage below;
        below.camera = &camera;
        below.clip = clipPlane;
        below.eye = turn.eye;
        {
          PerfEvent e(L"RenderPassWater::Depth");
          below.target = m_depthSurface;
          below.pass = m_depthPass;
          below.sort = false;
          drawStage(*m_d3d, dev, m_render2surface, m_viewport, turn.stageRect, below);
        }
        PerfEvent e(L"RenderPassWater::Refraction");
        below.target = m_refractionSurface;
        below.pass = m_refractionPass;
        below.sort = true;
        drawStage(*m_d3d, dev, m_render2surface, m_viewport, turn.stageRect, below);
        dev->BeginScene();
        clipOff(dev);
      }
    }
    PerfEvent e(L"RenderPassWater::Compose");
    setRenderParams(RenderParams(&turn.compose, &turn.eye, false, false, true));
    drawList(camera);
  });
}

// ------------------------------------------------------------ reflection

RenderPassReflection::RenderPassReflection(const XMLNode& node, RenderManager* owner, D3DInterface* d3d)
    : RenderTargetPass(node, owner, d3d), m_bias(biasMatrix()) {
  D3DXMatrixIdentity(&m_texProj);
  m_quality = NONE;
  readSizeDivisor(node);
  if (const XMLAttribute* a = node.getAttribute(L"QUALITY")) m_quality = readQualityWord(a->getValue());
  m_passPath = {getName(), L"COMPOSE"};
  m_reflectionPass = makeSubPass(getName(), T_DIFFUSE, L"REFLECTION", owner, m_d3d);
  listenToDevice();
  effectChangedSignal.connect(this, &RenderPassReflection::onEffectChanged);
}

RenderPassReflection::~RenderPassReflection() {
  releaseTargets();
  m_reflectionPass->releaseObject();
}

void RenderPassReflection::setScenegraph(SceneGraph* sceneGraph) {
  m_scenegraph = sceneGraph;
  createRenderToTexture();
  m_reflectionPass->setScenegraph(sceneGraph);
}

UINT RenderPassReflection::qualityTargetSize() const { return dividedSize(qualityTextureSize(m_d3d, m_quality)); }

void RenderPassReflection::releaseKindTargets() {
  releaseCom(m_reflectionSurface);
  releaseCom(m_reflectionTexture);
}

bool RenderPassReflection::makeTargets(IDirect3DDevice9* dev, UINT size) {
  return createTarget(dev, size, m_reflectionTexture, m_reflectionSurface) &&
         createRenderToSurface(dev, size, m_render2surface);
}

void RenderPassReflection::onEffectChanged(RenderPass& pass, Effect* newEffect, Effect* oldEffect) {
  if (&pass != this) return;
  if (oldEffect != newEffect) m_textureBindings.unbind(oldEffect);
  if (newEffect != nullptr) {
    setMatrixParam(newEffect, L"g_TexProj", m_texProj);
    m_textureBindings.bind(newEffect, L"g_ReflectionMap", m_reflectionTexture);
  }
}

void RenderPassReflection::render(Camera& camera) {
  if (m_users <= 0 || m_scenegraph == nullptr) return;
  PerfEvent event(L"RenderPassReflection::render");
  IDirect3DDevice9* dev = device();
  const bool stages = m_created && m_render2surface != nullptr && dev != nullptr;
  forEachSurface<MirrorSurface>(*this, camera, m_bias, m_texProj, [&](const SurfaceTurn<MirrorSurface>& turn) {
    const D3DXPLANE plane = turn.surface->getPlane();
    if (stages && m_quality != NONE) {
      Camera* mirror = mirroredCamera(camera, plane);
      if (mirror != nullptr) {
        dev->EndScene();
        drawStage(*m_d3d, dev, m_render2surface, m_viewport, turn.stageRect,
                  mirroredStage(m_reflectionSurface, m_reflectionPass, *mirror, plane));
        dev->BeginScene();
        mirror->release();
      }
    }
    setRenderParams(RenderParams(&turn.compose, &turn.eye, true, true, true));
    drawList(camera);
  });
}

}  // namespace Trov
