/*
 * Draws sun shadows by cutting the camera's depth range into slices, fitting a light camera to
 * each and drawing the casters' depth from there. RenderPassShadow has one square map that serves
 * the slices in turn: it draws a slice's casters, then at once the receivers between that slice's
 * two clip planes. RenderPassPSSMShadowMap draws no receivers; it puts the slices side by side
 * into an atlas given by setTarget, stores a matrix for each and may keep a far slice's map for a
 * few frames. Both change the camera's near and far while they work and put them back, and both
 * close the device's scene around the map drawing and open it again.
 */
#include "engine/render/RenderPassShadow.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "engine/core/ComRelease.h"
#include "engine/core/MainLog.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/render/PerfEvent.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

// Returns count + 1 borders, a mix of logarithmic spacing (lambda 1) and even spacing (lambda 0).
// With 2 slices, lambda 0.5, near 1 and far 100, the middle border has t = 0.5: 0.5 * 10 + 0.5 *
// 50.5 = 30.25, so the result is 1, 30.25, 100. nearClip must be above zero, as the logarithmic
// part divides by it.
std::vector<float> computeSplitDistances(int count, float lambda, float nearClip, float farClip) {
  const int n = std::max(count, 1);
  lambda = std::clamp(lambda, 0.0f, 1.0f);
  std::vector<float> d(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    d[static_cast<std::size_t>(i)] =
        lambda * nearClip * std::pow(farClip / nearClip, t) + (1.0f - lambda) * (nearClip + (farClip - nearClip) * t);
  }
  // The ends are set exactly, so rounding in pow cannot leave a gap at the camera's near or far
  // plane.
  d[0] = nearClip;
  d[static_cast<std::size_t>(n)] = farClip;
  return d;
}

// Measures how deep the slice's eight corners lie along the light's view direction and takes near
// and far from the extremes. Corners at depths 40 to 90 with an offset of 20 give near 20 (if
// kMinLightNear is no larger) and far 91. The light camera's eye and look-at point must be set
// before the call.
LightDepthRange lightDepthRange(const Camera& slice, const LookAtCamera& light, float nearOffset) {
  double sliceNear = 0.0, sliceFar = 0.0;
  slice.getNearFar(sliceNear, sliceFar);
  D3DXVECTOR3 corners[8];
  // The corners as the light fit takes them (enlarged by a tenth).
  getFrustumCorners(corners, slice.getEyePosition(), slice.getLookAtPosition(), slice.getUpVector(),
                    static_cast<float>(sliceNear), static_cast<float>(sliceFar), static_cast<float>(slice.getFov()),
                    slice.getAspectRatio(), 1.1f);
  const D3DXVECTOR3 eye = light.getEyePosition();
  D3DXVECTOR3 forward = light.getLookAtPosition() - eye;
  // With eye and look-at point in one place there is no direction to normalize, so straight down
  // stands in.
  if (D3DXVec3Length(&forward) <= 0.0f) forward = D3DXVECTOR3(0.0f, -1.0f, 0.0f);
  D3DXVec3Normalize(&forward, &forward);
  float nearest = 3.4028235e38f, farthest = -3.4028235e38f;
  for (const D3DXVECTOR3& c : corners) {
    const D3DXVECTOR3 offset = c - eye;
    const float depth = D3DXVec3Dot(&offset, &forward);
    nearest = std::min(nearest, depth);
    farthest = std::max(farthest, depth);
  }
  LightDepthRange range;
  // Casters up to the offset in front of the slice (towards the light) still
  // throw their shadows into it.
  range.nearClip = std::max(kMinLightNear, nearest - std::max(nearOffset, 0.0f));
  // Far stays at least one unit beyond near even when the whole slice lies behind the light's eye;
  // equal values would make the projection divide by zero.
  range.farClip = std::max(range.nearClip + 1.0f, farthest + 1.0f);
  return range;
}

// LOW has no case of its own and shares 1024 with unknown values; only NONE gives 0.
UINT shadowMapSize(int quality) {
  switch (quality) {
    case NONE:
      return 0;
    case MEDIUM:
      return 2048;
    case HIGH:
      return 4096;
    default:
      return 1024;
  }
}

// Finds the texels a box can touch on a map of size by size, with one texel of margin. At size
// 1024 a box from -0.5 to 0.5 in both projected axes covers 256 to 768 and gives 255 to 769. A
// result too large only costs clearing time, while one too small would leave old depths on the
// map, so doubtful cases return the whole map.
RECT boxTexelRect(const D3DXVECTOR3 corners[8], const D3DXMATRIX& viewProjection, UINT size) {
  const LONG edge = static_cast<LONG>(size);
  const RECT whole{0, 0, edge, edge};
  float minX = 3.4028235e38f, minY = 3.4028235e38f, maxX = -3.4028235e38f, maxY = -3.4028235e38f;
  for (int i = 0; i < 8; ++i) {
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &corners[i], &viewProjection);
    // A corner at or behind the eye plane has no usable projection. The negated test also catches
    // a w that is not a number.
    if (!(clip.w > 1e-6f)) return whole;
    const float x = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(size);
    // Texture rows run downwards while clip space y runs upwards, hence the changed sign: y/w =
    // 0.5 lands at a quarter of the height.
    const float y = (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(size);
    if (!std::isfinite(x) || !std::isfinite(y)) return whole;
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
  const float limit = static_cast<float>(size);
  RECT r;
  // The clamp comes before the cast, because converting a float outside the range of LONG is
  // undefined.
  r.left = static_cast<LONG>(std::floor(std::clamp(minX - 1.0f, 0.0f, limit)));
  r.top = static_cast<LONG>(std::floor(std::clamp(minY - 1.0f, 0.0f, limit)));
  r.right = static_cast<LONG>(std::ceil(std::clamp(maxX + 1.0f, 0.0f, limit)));
  r.bottom = static_cast<LONG>(std::ceil(std::clamp(maxY + 1.0f, 0.0f, limit)));
  // A box wholly beside the map is clamped to a strip without area and counts as empty.
  if (r.right <= r.left || r.bottom <= r.top) return RECT{};
  return r;
}

// An empty rectangle adds nothing, so RECT{} can start a running union; taken as a point it would
// stretch every union to the corner (0, 0).
RECT unionRect(const RECT& a, const RECT& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  if (b.right <= b.left || b.bottom <= b.top) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// ------------------------------------------------------------ split passes

SplitShadowPass::SplitShadowPass(const XMLNode& node, RenderManager* owner, D3DInterface* d3d, const wchar_t* kind)
    : RenderTargetPass(node, owner, d3d) {
  // Attributes that are missing leave the members at their defaults.
  if (const XMLNode* pssm = node.getChild(L"PSSM")) {
    if (const XMLAttribute* a = pssm->getAttribute(L"LIGHTDIST")) m_lightDistance = a->getFloat();
    if (const XMLAttribute* a = pssm->getAttribute(L"ZMIN_OFFSET")) m_nearOffset = a->getFloat();
    if (const XMLAttribute* a = pssm->getAttribute(L"LIGHT_FOV")) m_lightFov = a->getFloat();
    if (const XMLAttribute* a = pssm->getAttribute(L"SPLITS")) m_splits = a->getInt();
    if (const XMLAttribute* a = pssm->getAttribute(L"LAMBDA")) m_lambda = a->getFloat();
    if (const XMLAttribute* a = pssm->getAttribute(L"TOGGLE_CULL")) m_toggleCull = a->getBool();
  }
  if (m_splits < 1 || m_splits > 16) {
    mainLog().write(100, LOG_TYPE_ERROR,
                    std::wstring(kind) + L" \"" + getName() + L"\": SPLITS out of range, 2 used\n");
    m_splits = 2;
  }
  m_technique = T_SHADOW;
  // The casters are drawn by a pass of their own, with technique T_DEPTH and the path CAST under
  // this pass's name. What casts is therefore chosen apart from what receives.
  m_depthPass = new RenderPass(getName(), T_DEPTH, 0, owner, m_d3d);
  m_depthPass->setPassPath({getName(), L"CAST"});
  m_lightCamera = new LookAtCamera(L"");
  // The map of a slice is square, so the light's image must be too.
  m_lightCamera->setAspectRatio(1.0f);
  m_lightCamera->setFovWithAspect(m_lightFov, 1.0);
  m_lightCamera->setUpVector(D3DXVECTOR3(0, 1, 0));
}

SplitShadowPass::~SplitShadowPass() {
  if (m_depthPass != nullptr) m_depthPass->releaseObject();
  if (m_lightCamera != nullptr) m_lightCamera->release();
}

// Gives the camera the slice's depth range and fits the light camera to it. The camera is left
// with that range, so the caller must restore near and far afterwards. The light camera's eye and
// look-at point must already be set, since the depth range is measured from them. With borders 1,
// 30.25, 100, slice 0 reaches from 1 to 31.25 and slice 1 from 30.25 to 101.
void SplitShadowPass::fitLightToSlice(Camera& camera, const std::vector<float>& distances, int slice) {
  const auto i = static_cast<std::size_t>(slice);
  // A slice reaches one unit into the next one.
  camera.setNearFar(distances[i], distances[i + 1] + 1.0f);
  camera.updateMatrices();
  const LightDepthRange range = lightDepthRange(camera, *m_lightCamera, m_nearOffset);
  m_lightCamera->setNearFar(range.nearClip, range.farClip);
  m_lightCamera->fitToFrustum(camera);
}

// ------------------------------------------------------------ shadow

RenderPassShadow::RenderPassShadow(const XMLNode& node, RenderManager* owner, D3DInterface* d3d)
    : SplitShadowPass(node, owner, d3d, L"RenderPassShadow") {
  D3DXMatrixIdentity(&m_viewToLight);
  if (const XMLAttribute* a = node.getAttribute(L"SHADOW_QUALITY")) m_quality = readQualityWord(a->getValue());
  m_passPath = {getName(), L"RECEIVE"};
  listenToDevice();
  effectChangedSignal.connect(this, &RenderPassShadow::onEffectChanged);
  // The caster list is heard while the depth pass renders, which is how render learns what part of
  // the map gets drawn on.
  m_depthPass->renderListSignal.connect(this, &RenderPassShadow::onCasterList);
}

// The release belongs in this destructor: once the base class's destructor runs, a virtual call no
// longer reaches this class's releaseKindTargets.
RenderPassShadow::~RenderPassShadow() { releaseTargets(); }

void RenderPassShadow::setScenegraph(SceneGraph* sceneGraph) {
  m_scenegraph = sceneGraph;
  m_depthPass->setScenegraph(sceneGraph);
  createRenderToTexture();
}

void RenderPassShadow::releaseKindTargets() {
  releaseCom(m_shadowSurface);
  releaseCom(m_shadowTexture);
}

// Makes the map, its top level surface and the helper that draws into it, stopping at the first
// failure and returning false. Level count 0 with AUTOGENMIPMAP asks for the full mip chain, of
// which only the top level is drawn here.
bool RenderPassShadow::makeTargets(IDirect3DDevice9* dev, UINT size) {
  bool ok = SUCCEEDED(
      TROV_D3D_CALL(mainLog(), dev->CreateTexture(size, size, 0, D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET,
                                                  D3DFMT_R32F, D3DPOOL_DEFAULT, &m_shadowTexture, nullptr)));
  if (ok) ok = SUCCEEDED(m_shadowTexture->GetSurfaceLevel(0, &m_shadowSurface));
  if (ok) {
    ok = SUCCEEDED(TROV_D3D_CALL(
        mainLog(), D3DXCreateRenderToSurface(dev, size, size, D3DFMT_R32F, TRUE, D3DFMT_D24X8, &m_render2surface)));
  }
  // The whole new map may hold anything until its first clear.
  if (ok) m_dirty = RECT{0, 0, static_cast<LONG>(size), static_cast<LONG>(size)};
  return ok;
}

// Hands the current slice's matrix and the map to each effect as its turn comes in this pass's own
// drawing. The matrix changes with every slice, so it cannot be set once per frame.
void RenderPassShadow::onEffectChanged(RenderPass& pass, Effect* newEffect, Effect* oldEffect) {
  if (&pass != this) return;
  // The effect whose turn ended gives the map back.
  if (oldEffect != newEffect) m_textureBindings.unbind(oldEffect);
  if (newEffect == nullptr || newEffect->getD3DXEffect() == nullptr) return;
  ID3DXEffect* fx = newEffect->getD3DXEffect();
  if (D3DXHANDLE h = newEffect->getParameterHandle(L"g_ViewToLightProj")) fx->SetMatrix(h, &m_viewToLight);
  m_textureBindings.bind(newEffect, L"g_ShadowTexture", m_shadowTexture);
}

// Widens m_casters by the texels each caster may cover. The light camera must already be fitted to
// the slice, since the boxes are projected with its matrices.
void RenderPassShadow::onCasterList(RenderPass& pass, std::vector<BaseObjekt*>& list) {
  if (&pass != m_depthPass) return;
  const D3DXMATRIX viewProjection = m_lightCamera->getViewMatrix() * m_lightCamera->getProjectionMatrix();
  auto add = [&](BaseObjekt* object) {
    D3DXVECTOR3 corners[8];
    object->getBoundingBoxForCamera(m_lightCamera).getCorners(corners);
    m_casters = unionRect(m_casters, boxTexelRect(corners, viewProjection, m_viewport.Width));
  };
  for (BaseObjekt* object : list) {
    if (object == nullptr) continue;
    add(object);
    // An instanced object is drawn by its source, which draws itself too.
    if (BaseObjekt* source = object->getInstanceSource()) add(source);
  }
}

// Collects the frame's passes that draw objects plainly, from whichever of the two pass lists is
// in use. The typeid comparison wants exactly RenderPass: a derived kind may draw elsewhere or
// otherwise, so it does not count.
std::vector<const RenderPass*> RenderPassShadow::framePlainPasses() const {
  std::vector<const RenderPass*> plain;
  if (m_owner == nullptr) return plain;
  ForwardRenderer* forward = m_owner->getForwardRenderer();
  for (const RenderPass* pass : forward->getList(forward->isDeferredListInUse() ? 1 : 0)) {
    if (pass != nullptr && pass != this && typeid(*pass) == typeid(RenderPass) && pass->getTechnique() == T_DIFFUSE)
      plain.push_back(pass);
  }
  return plain;
}

// Draws the receivers once per slice, each time with a freshly drawn map. Since one texture serves
// all slices, a slice's receivers must be drawn before the next slice's casters replace its
// contents.
void RenderPassShadow::render(Camera& camera) {
  PerfEvent event(L"RenderPassShadow::render");
  if (m_users <= 0 || m_scenegraph == nullptr) return;
  if (!m_created || m_quality == NONE || m_render2surface == nullptr) {
    // Without a map the receivers draw plain, all but those a plain pass of
    // the frame draws anyway: drawn twice they would look the same.
    std::vector<BaseObjekt*> receivers;
    m_scenegraph->getRenderList(camera, receivers, &m_passPath, false);
    const std::vector<const RenderPass*> plainPasses = framePlainPasses();
    std::erase_if(receivers, [&](BaseObjekt* object) {
      return object == nullptr || std::any_of(plainPasses.begin(), plainPasses.end(), [&](const RenderPass* pass) {
               return object->isInRenderPass(pass->getPassPath());
             });
    });
    if (receivers.empty()) return;
    setRenderParams(RenderParams(&receivers, nullptr, true, true, true));
    // The plain technique holds for this one draw; T_SHADOW has to be back for the next frame that
    // has a map.
    m_technique = T_DIFFUSE;
    drawList(camera);
    m_technique = T_SHADOW;
    return;
  }
  std::vector<BaseObjekt*> receivers;
  {
    PerfEvent e(L"m_scenegraph->getRenderList");
    const bool sorted = true;
    m_scenegraph->getRenderList(camera, receivers, &m_passPath, sorted);
  }
  if (receivers.empty()) return;
  setRenderParams(RenderParams(&receivers, nullptr, true, true, true));

  double cameraNear = 0.0, cameraFar = 0.0;
  camera.getNearFar(cameraNear, cameraFar);
  const D3DXVECTOR3 eye = camera.getEyePosition();
  const D3DXVECTOR3 lightDir = m_scenegraph->getSunLightSystem().getLightDirection();
  // The direction is added here, so it points towards the sun, and the light camera stands
  // m_lightDistance from the viewer on the sun's side, looking at the viewer.
  m_lightCamera->setEyePosition(eye + lightDir * m_lightDistance);
  m_lightCamera->setLookAtPosition(eye);
  const std::vector<float> d =
      computeSplitDistances(m_splits, m_lambda, static_cast<float>(cameraNear), static_cast<float>(cameraFar));

  IDirect3DDevice9* dev = device();
  {
    PerfEvent splits(L"RenderPassShadow::Splits");
    for (int i = m_splits - 1; i >= 0; --i) {
      // The helper's BeginScene opens a scene on the device, and Direct3D 9 scenes cannot nest.
      // The device's own scene is closed first and opened again before the receivers are drawn.
      dev->EndScene();
      fitLightToSlice(camera, d, i);
      {
        PerfEvent e(L"RenderPassShadow::Shadowmap");
        if (SUCCEEDED(m_render2surface->BeginScene(m_shadowSurface, &m_viewport))) {
          // Only what earlier slices' casters covered differs from the
          // cleared value (colour 0xffffffff, depth 1).
          if (m_dirty.right > m_dirty.left && m_dirty.bottom > m_dirty.top) {
            const D3DRECT dirty{m_dirty.left, m_dirty.top, m_dirty.right, m_dirty.bottom};
            dev->Clear(1, &dirty, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xffffffff, 1.0f, 0);
          }
          // Casters are drawn with the opposite faces culled. The second flip after the drawing
          // must stay paired with this one, or the receivers would be drawn inside out.
          m_d3d->flipCullMode();
          const D3DXVECTOR3 lightEye = m_lightCamera->calcEyePosition();
          m_depthPass->setRenderParams(RenderParams(nullptr, &lightEye, false, false, true));
          // Emptied just before the depth pass renders, filled by onCasterList during it, then
          // kept as m_dirty for the next clear. If a slice's casters covered 255 to 769, the next
          // slice clears just that square.
          m_casters = RECT{};
          m_depthPass->render(*m_lightCamera);
          m_dirty = m_casters;
          m_d3d->flipCullMode();
          m_render2surface->EndScene(D3DX_FILTER_NONE);
        }
      }
      dev->BeginScene();
      // Read from left to right: camera view space to world, to the light's view, to the light's
      // clip space. It must be taken now, while the light camera is fitted to this slice.
      m_viewToLight =
          camera.getInverseViewMatrix() * m_lightCamera->getViewMatrix() * m_lightCamera->getProjectionMatrix();
      // The slice's planes are copied before the camera gets its full range back. The receivers
      // are drawn with the full range, so their depths agree between slices, and the clip planes
      // alone confine them to this one.
      D3DXPLANE planes[2] = {camera.getFrustumPlane(4), camera.getFrustumPlane(5)};
      camera.setNearFar(cameraNear, cameraFar);
      camera.updateMatrices();
      D3DXMATRIX toClip;
      // A plane is transformed by the inverse transpose of the matrix that transforms points. The
      // planes go to clip space because that is where Direct3D 9 expects them when vertex shaders
      // are used.
      D3DXMatrixTranspose(&toClip, &camera.getInverseViewProjectionMatrix());
      for (int p = 0; p < 2; ++p) {
        D3DXPLANE clip;
        D3DXPlaneTransform(&clip, &planes[p], &toClip);
        dev->SetClipPlane(static_cast<DWORD>(p), &clip.a);
      }
      dev->SetRenderState(D3DRS_CLIPPING, TRUE);
      // One bit per plane: 3 switches on planes 0 and 1, the two set above.
      dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 3);
      {
        PerfEvent e(L"RenderPassShadow::Compose");
        drawList(camera);
      }
      // Left on, the planes would also cut the next slice's casters and whatever is drawn after
      // this pass.
      dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
      dev->SetRenderState(D3DRS_CLIPPING, FALSE);
    }
  }
  camera.setNearFar(cameraNear, cameraFar);
  camera.updateMatrices();
}

// ------------------------------------------------------------ split maps only

RenderPassPSSMShadowMap::RenderPassPSSMShadowMap(const XMLNode& node, RenderManager* owner, D3DInterface* d3d)
    : SplitShadowPass(node, owner, d3d, L"RenderPassPSSMShadowMap") {
  if (const XMLNode* pssm = node.getChild(L"PSSM")) {
    // When set, canKeepSplit refuses every split and all maps are drawn anew in each frame.
    if (const XMLAttribute* a = pssm->getAttribute(L"FAR_SPLITS_EVERY_FRAME")) m_farSplitsEveryFrame = a->getBool();
  }
  listenToDevice();
}

RenderPassPSSMShadowMap::~RenderPassPSSMShadowMap() { releaseTargets(); }

void RenderPassPSSMShadowMap::setScenegraph(SceneGraph* sceneGraph) {
  m_scenegraph = sceneGraph;
  m_depthPass->setScenegraph(sceneGraph);
  // Kept maps show the casters of the previous scene graph and must not outlive it.
  forgetSplits();
}

// The squares stand in one row from the left: split 2 at size 1024 takes x 2048 to 3072 and y 0 to
// 1024. A negative split is taken as 0.
RECT splitAtlasRect(int split, UINT size) {
  const LONG edge = static_cast<LONG>(size);
  const LONG left = static_cast<LONG>(std::max(split, 0)) * edge;
  return RECT{left, 0, left + edge, edge};
}

void RenderPassPSSMShadowMap::setTarget(IDirect3DSurface9* atlas, int size) {
  D3DSURFACE_DESC desc{};
  // No atlas, a size of zero or less and an unreadable description all end up as the same state:
  // no target and all sizes 0.
  if (atlas == nullptr || size <= 0 || FAILED(atlas->GetDesc(&desc))) {
    atlas = nullptr;
    size = 0;
    desc = D3DSURFACE_DESC{};
  }
  m_target = atlas;
  // The helper depends on the dimensions alone, so another atlas of the same shape needs no new
  // one. That its contents are different is noticed in render, which compares m_target with
  // m_drawnTarget.
  if (size == m_lastSize && desc.Width == m_atlasWidth && desc.Height == m_atlasHeight) return;
  m_lastSize = size;
  m_atlasWidth = desc.Width;
  m_atlasHeight = desc.Height;
  forgetSplits();
  releaseTargets();
  createRenderToTexture();
}

// Makes the helper for the whole atlas, while m_viewport is set up for the size of one split.
// Without users, device or target sizes it returns with nothing made, and a later call can try
// again.
void RenderPassPSSMShadowMap::createRenderToTexture() {
  if (m_users <= 0 || (m_created && m_render2surface != nullptr)) return;
  releaseTargets();
  forgetSplits();
  IDirect3DDevice9* dev = device();
  if (dev == nullptr || m_lastSize <= 0 || m_atlasWidth == 0 || m_atlasHeight == 0) return;
  if (FAILED(TROV_D3D_CALL(mainLog(), D3DXCreateRenderToSurface(dev, m_atlasWidth, m_atlasHeight, D3DFMT_R32F, TRUE,
                                                                D3DFMT_D24X8, &m_render2surface)))) {
    m_render2surface = nullptr;
    return;
  }
  useWholeTarget(dev, static_cast<UINT>(m_lastSize));
  m_created = true;
}

// Tells whether a kept map still covers what the fresh one would show of the slice. The corners
// are taken at their true size (1.0), while the light was fitted to corners enlarged by a tenth;
// that margin lets the camera move a little before a redraw is due.
bool RenderPassPSSMShadowMap::keptMapCovers(const D3DXMATRIX& kept, const D3DXMATRIX& fresh, const Camera& slice,
                                            float tolerance) {
  double sliceNear = 0.0, sliceFar = 0.0;
  slice.getNearFar(sliceNear, sliceFar);
  D3DXVECTOR3 corners[8];
  getFrustumCorners(corners, slice.getEyePosition(), slice.getLookAtPosition(), slice.getUpVector(),
                    static_cast<float>(sliceNear), static_cast<float>(sliceFar), static_cast<float>(slice.getFov()),
                    slice.getAspectRatio(), 1.0f);
  D3DXMATRIX freshInverse;
  if (D3DXMatrixInverse(&freshInverse, nullptr, &fresh) == nullptr) return false;
  // Each corner goes through the fresh matrix, is limited to that map's square and goes back to
  // the world. For x = 6 and w = 4, x/w = 1.5 is limited to 1 and multiplied by w again, giving x
  // = 4 at the same depth.
  for (const D3DXVECTOR3& corner : corners) {
    D3DXVECTOR4 now;
    D3DXVec3Transform(&now, &corner, &fresh);
    if (!(now.w > 1e-6f)) return false;
    // The corner, or where the fresh map's square cuts off the way to it
    // (the light's field of view is limited: a far slice may reach out of
    // it), back in the world ...
    const D3DXVECTOR4 edge(std::clamp(now.x / now.w, -1.0f, 1.0f) * now.w,
                           std::clamp(now.y / now.w, -1.0f, 1.0f) * now.w, now.z, now.w);
    D3DXVECTOR4 world;
    D3DXVec4Transform(&world, &edge, &freshInverse);
    if (!(std::fabs(world.w) > 1e-12f)) return false;
    const D3DXVECTOR3 point(world.x / world.w, world.y / world.w, world.z / world.w);
    // ... must lie on the kept map too.
    D3DXVECTOR4 before;
    D3DXVec3Transform(&before, &point, &kept);
    if (!(before.w > 1e-6f)) return false;
    const float x = before.x / before.w, y = before.y / before.w;
    if (!(std::fabs(x) <= 1.0f + tolerance && std::fabs(y) <= 1.0f + tolerance)) return false;
  }
  return true;
}

// Places the light's near plane on an axis along the light direction, measured from the world's
// origin. A distance from the light's eye could not be compared between frames, because the eye
// moves with the camera.
float RenderPassPSSMShadowMap::lightNearAlongDirection() const {
  double nearClip = 0.0, farClip = 0.0;
  m_lightCamera->getNearFar(nearClip, farClip);
  D3DXVECTOR3 forward = m_lightCamera->getLookAtPosition() - m_lightCamera->getEyePosition();
  if (D3DXVec3Length(&forward) <= 0.0f) return 0.0f;
  D3DXVec3Normalize(&forward, &forward);
  const D3DXVECTOR3 eye = m_lightCamera->getEyePosition();
  return D3DXVec3Dot(&eye, &forward) + static_cast<float>(nearClip);
}

// Decides whether a split's map from an earlier frame may stand in for a new one; any doubt means
// drawing it. Split 0 is drawn each time. Split i may be up to i frames old: split 2 drawn in
// frame 10 can serve frames 11 and 12 and is due in 13.
bool RenderPassPSSMShadowMap::canKeepSplit(int split, Camera& slice, const D3DXMATRIX& fresh, float freshNear) const {
  if (m_farSplitsEveryFrame || split <= 0 || m_drawnAt.size() != static_cast<std::size_t>(m_splits)) return false;
  const auto i = static_cast<std::size_t>(split);
  if (m_drawnAt[i] < 0 || m_frame - m_drawnAt[i] > split) return false;
  // The sun turned by more than about a tenth of a degree.
  D3DXVECTOR3 now = m_lightDirection, then = m_drawnDirections[i];
  if (D3DXVec3Length(&now) <= 0.0f || D3DXVec3Length(&then) <= 0.0f) return false;
  D3DXVec3Normalize(&now, &now);
  D3DXVec3Normalize(&then, &then);
  if (D3DXVec3Dot(&now, &then) < 0.999998f) return false;
  // The kept map's near plane (towards the sun) must leave the casters in
  // front of the slice in, as the fresh one would.
  if (m_drawnNears[i] > freshNear + kKeptNearSlack) return false;
  // The border of what the map covers may lag a little behind: the kept
  // map and its matrix still agree on every shadow inside it.
  const float tolerance = 2.0f * kKeptEdgeTexels / static_cast<float>(std::max(m_lastSize, 1));
  return keptMapCovers(m_matrices[i], fresh, slice, tolerance);
}

// Works in two rounds over the splits: the first fits the light to each and decides which are due,
// the second draws those. The decision has to be complete before any drawing, because how the
// atlas is cleared depends on whether all splits are due.
void RenderPassPSSMShadowMap::render(Camera& camera) {
  PerfEvent event(L"RenderPassPSSMShadowMap::render");
  m_splitsDrawn = 0;
  IDirect3DDevice9* dev = device();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // Far everywhere: nothing casts a shadow (or nothing can be drawn).
  auto noShadows = [&] {
    if (m_target != nullptr && dev != nullptr) dev->ColorFill(m_target, nullptr, 0xffffffff);
    m_matrices.assign(static_cast<std::size_t>(std::max(m_splits, 0)), identity);
    // The fill wiped the kept maps, so none of them may be reused.
    forgetSplits();
  };
  if (m_users <= 0 || m_scenegraph == nullptr || !m_created || m_render2surface == nullptr) {
    noShadows();
    return;
  }
  const UINT size = static_cast<UINT>(m_lastSize);
  // Only splits that have a square in the atlas can be drawn: a width of 2048 holds two of size
  // 1024.
  m_splits = std::min(m_splits, m_target != nullptr && size > 0 ? static_cast<int>(m_atlasWidth / size) : 0);
  const auto splitCount = static_cast<std::size_t>(std::max(m_splits, 0));
  // A kept map exists only in the surface it was drawn into.
  if (m_target != m_drawnTarget || m_matrices.size() != splitCount) forgetSplits();
  if (m_drawnAt.size() != splitCount) m_matrices.assign(splitCount, identity);
  if (m_splits <= 0) return;
  std::vector<BaseObjekt*> list;
  {
    PerfEvent e(L"m_scenegraph->getRenderList");
    const bool sorted = true;
    // The list is not drawn here; it only tells whether the camera sees anything on this pass's
    // path.
    m_scenegraph->getRenderList(camera, list, &m_passPath, sorted);
  }
  if (list.empty()) {
    noShadows();
    return;
  }
  ++m_frame;
  m_lambda = std::clamp(m_lambda, 0.0f, 1.0f);
  double cameraNear = 0.0, cameraFar = 0.0;
  camera.getNearFar(cameraNear, cameraFar);
  const D3DXVECTOR3 eye = camera.getEyePosition();
  // The direction is subtracted here, unlike in RenderPassShadow: m_lightDirection points away
  // from the sun.
  m_lightCamera->setEyePosition(eye - m_lightDirection * m_lightDistance);
  m_lightCamera->setLookAtPosition(eye);
  m_distances =
      computeSplitDistances(m_splits, m_lambda, static_cast<float>(cameraNear), static_cast<float>(cameraFar));
  // The new draw frames are gathered in a copy while canKeepSplit still reads m_drawnAt; entries
  // added by the resize get -1, which means not drawn.
  std::vector<long long> drawnAt = m_drawnAt;
  drawnAt.resize(splitCount, -1);
  m_drawnDirections.resize(splitCount);
  m_drawnNears.resize(splitCount);
  {
    PerfEvent splits(L"RenderPassShadow::Splits");
    dev->EndScene();
    if (m_toggleCull) m_d3d->flipCullMode();
    // Which splits are drawn (a far one may keep its map), with the light
    // camera fitted to each; the drawing fits it again (the same fit).
    std::vector<D3DXMATRIX> fresh(splitCount);
    std::vector<float> freshNear(splitCount);
    std::vector<char> due(splitCount, 0);
    for (int i = m_splits - 1; i >= 0; --i) {
      const auto s = static_cast<std::size_t>(i);
      fitLightToSlice(camera, m_distances, i);
      fresh[s] = m_lightCamera->getViewMatrix() * m_lightCamera->getProjectionMatrix();
      freshNear[s] = lightNearAlongDirection();
      due[s] = canKeepSplit(i, camera, fresh[s], freshNear[s]) ? 0 : 1;
    }
    const bool everySplit = std::all_of(due.begin(), due.end(), [](char d) { return d != 0; });
    // Clear reaches only as far as the viewport, so the drawing starts with one over the whole
    // atlas.
    D3DVIEWPORT9 whole = m_viewport;
    whole.X = whole.Y = 0;
    whole.Width = m_atlasWidth;
    whole.Height = m_atlasHeight;
    // The driver clears a whole target at next to no cost, fills a part of
    // one row by row and draws a clear of a part texel by texel: the maps go
    // whole when every split is drawn anew, else each drawn split's square
    // is filled alone, so the kept splits keep theirs; the depths go whole
    // (a split drawn needs none of them after).
    if (!everySplit) {
      for (std::size_t s = 0; s < splitCount; ++s) {
        const RECT square = splitAtlasRect(static_cast<int>(s), size);
        if (due[s] != 0) dev->ColorFill(m_target, &square, 0xffffffff);
      }
    }
    if (SUCCEEDED(m_render2surface->BeginScene(m_target, &whole))) {
      dev->Clear(0, nullptr, everySplit ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_ZBUFFER, 0xffffffff, 1.0f, 0);
      for (int i = m_splits - 1; i >= 0; --i) {
        const auto s = static_cast<std::size_t>(i);
        if (due[s] == 0) continue;
        PerfEvent e(L"RenderPassShadow::Shadowmap");
        // The first round left the light camera fitted to split 0, so it is fitted again before
        // its split is drawn.
        fitLightToSlice(camera, m_distances, i);
        const RECT square = splitAtlasRect(i, size);
        D3DVIEWPORT9 viewport = m_viewport;
        viewport.X = static_cast<DWORD>(square.left);
        viewport.Y = static_cast<DWORD>(square.top);
        // The viewport confines the casters to this split's square; otherwise they would draw over
        // the neighbours.
        dev->SetViewport(&viewport);
        const D3DXVECTOR3 lightEye = m_lightCamera->calcEyePosition();
        m_depthPass->setRenderParams(RenderParams(nullptr, &lightEye, false, false, true));
        m_depthPass->render(*m_lightCamera);
        drawnAt[s] = m_frame;
        m_drawnDirections[s] = m_lightDirection;
        m_drawnNears[s] = freshNear[s];
        // The matrix is replaced only together with its map. A kept split must keep the old
        // matrix, because its texels were placed with it.
        m_matrices[s] = fresh[s];
        ++m_splitsDrawn;
      }
      m_render2surface->EndScene(D3DX_FILTER_NONE);
    } else {
      // The helper could not start: the due squares are left at far, without shadows, and marked
      // -1 so that they are due again in the next frame. If only some splits were due, their
      // squares were already filled above.
      for (std::size_t s = 0; s < splitCount; ++s) {
        if (due[s] == 0) continue;
        const RECT square = splitAtlasRect(static_cast<int>(s), size);
        if (everySplit) dev->ColorFill(m_target, &square, 0xffffffff);
        drawnAt[s] = -1;
        m_matrices[s] = fresh[s];
        ++m_splitsDrawn;
      }
    }
    if (m_toggleCull) m_d3d->flipCullMode();
  }
  m_drawnAt = std::move(drawnAt);
  m_drawnTarget = m_target;
  // The fitting left the camera with a slice's range; the full range must be back before the scene
  // goes on.
  camera.setNearFar(cameraNear, cameraFar);
  camera.updateMatrices();
  dev->BeginScene();
}

}  // namespace Trov
