#include "engine/render/RenderPass.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/MeasureManager.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/objects/Camera.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/render/PerfEvent.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/win32/clock.h"

namespace Trov {

bool g_wireframe = false;
bool g_drawOctree = false;
bool g_drawBoundingBoxes = false;

Effect* RenderPass::s_currentEffect = nullptr;

namespace {

RenderPass::TickSource g_tickSource = nullptr;

}  // namespace

int parseRenderTechnique(const std::wstring& text) {
  static const wchar_t* const kNames[] = {L"T_DIFFUSE", L"T_DEPTH",        L"T_DEPTH_LINEAR", L"T_DEPTH_WATER",
                                          L"T_SHADOW",  L"T_SPECIAL",      L"T_NORMAL",       L"T_MASK",
                                          L"T_SSOA",    L"T_DEFERRED_3RT", L"T_DEFERRED_1RT", L"T_DISTANCE"};
  for (int i = 0; i < 12; ++i) {
    if (text == kNames[i]) return i;
  }
  return 0;
}

MyQuality toMyQuality(const int& value) {
  switch (value) {
    case 0:
      return NONE;
    case 1:
      return LOW;
    case 2:
      return MEDIUM;
    case 4:
      return QUALITY_UNSET;
    default:
      return HIGH;
  }
}

RenderParams::RenderParams(const std::vector<BaseObjekt*>* objectList, const D3DXVECTOR3* eye, bool sortList,
                           bool boxes, bool transparencySwitching)
    : sort(sortList), transparency(transparencySwitching), drawBoxes(boxes) {
  if (objectList != nullptr) {
    objects = *objectList;
    useObjects = true;
  }
  if (eye != nullptr) {
    eyePosition = *eye;
    useEyePosition = true;
  }
}

RenderPass::RenderPass(const XMLNode& node, RenderManager* owner, D3DInterface* d3d)
    : NamedObject(node), m_d3d(d3d != nullptr ? d3d : D3DInterface::getInstance()), m_owner(owner) {
  m_passPath.push_back(getName());
  if (const XMLAttribute* a = node.getAttribute(L"EVERY_FRAME")) m_frameInterval = static_cast<unsigned>(a->getInt());
  if (const XMLAttribute* a = node.getAttribute(L"EVERY_TICK")) m_tickInterval = static_cast<unsigned>(a->getInt());
  if (const XMLAttribute* a = node.getAttribute(L"TECHNIQUE")) m_technique = parseRenderTechnique(a->getValue());
}

RenderPass::RenderPass(const std::wstring& name, int technique, int quality, RenderManager* owner, D3DInterface* d3d)
    : NamedObject(name),
      m_d3d(d3d != nullptr ? d3d : D3DInterface::getInstance()),
      m_owner(owner),
      m_technique(technique),
      m_quality(quality) {
  m_passPath.push_back(name);
}

RenderPass::~RenderPass() {
  if (m_stateBlock != nullptr) m_stateBlock->Release();
}

void RenderPass::setScenegraph(SceneGraph* sceneGraph) { m_scenegraph = sceneGraph; }

void RenderPass::setRenderParams(const RenderParams& params) { m_params = params; }

void RenderPass::setTickSource(TickSource source) { g_tickSource = source; }

DWORD RenderPass::tickCount() { return g_tickSource != nullptr ? g_tickSource() : GetTickCount(); }

bool RenderPass::shouldRender(const unsigned& frame) {
  const DWORD now = tickCount();
  if (static_cast<DWORD>(now - m_lastRenderTick) < m_tickInterval && m_frameInterval != 0 &&
      frame % m_frameInterval != 0) {
    return false;
  }
  m_lastRenderTick = now;
  return true;
}

void RenderPass::addRef() {
  ++m_users;
  if (m_users == 1) onActivate(true);
}

void RenderPass::release() {
  if (m_users > 0) --m_users;
  if (m_users == 0) onActivate(false);
}

IDirect3DDevice9* RenderPass::device() const { return m_d3d != nullptr ? m_d3d->getDevice() : nullptr; }

void RenderPass::render(Camera& camera) { drawList(camera); }

void RenderPass::setCameraGlobals(ID3DXEffect* fx, Camera& camera) const {
  const D3DXVECTOR3 eye = m_params.useEyePosition ? m_params.eyePosition : camera.calcEyePosition();
  if (D3DXHANDLE h = fx->GetParameterByName(nullptr, "g_CameraPosWorld")) fx->SetValue(h, &eye, sizeof(eye));
  double nearClip = 0.0, farClip = 0.0;
  camera.getNearFar(nearClip, farClip);
  const D3DXVECTOR4 range(static_cast<float>(nearClip), static_cast<float>(farClip), 0.0f, 0.0f);
  if (D3DXHANDLE h = fx->GetParameterByName(nullptr, "g_CameraNearFar")) fx->SetVector(h, &range);
}

std::vector<BaseObjekt*> RenderPass::gatherList(Camera& camera) {
  std::vector<BaseObjekt*> list;
  if (m_params.useObjects) {
    list = m_params.objects;
  } else {
    PerfEvent e(L"m_scenegraph->getRenderList");
    const bool unsorted = false;
    m_scenegraph->getRenderList(camera, list, &m_passPath, unsorted);
  }
  return list;
}

void RenderPass::prepareList(Camera& camera, std::vector<BaseObjekt*>& list) {
  {
    ProfileScope s(L"RenderPass.calcCameraParams");
    PerfEvent e(L"m_scenegraph->calcCameraParams");
    m_scenegraph->calcCameraParams(camera, list, m_params.useEyePosition ? &m_params.eyePosition : nullptr);
  }
  renderListSignal.emit(*this, list);
  {
    ProfileScope s(L"RenderPass.eraseNotDraw");
    PerfEvent e(L"Nicht zeichenbare Objekte rausnehmen");
    for (std::size_t i = list.size(); i-- > 0;) {
      if (list[i] == nullptr || !list[i]->isDistanceVisible())
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  {
    ProfileScope s(L"RenderPass.createInstanceList");
    PerfEvent e(L"m_scenegraph->createInstanceList");
    m_scenegraph->createInstanceList(list);
  }
  if (m_params.sort) {
    ProfileScope s(L"RenderPass.sort_objekte");
    PerfEvent e(L"m_scenegraph->sort");
    m_scenegraph->sort(list);
  }
  {
    ProfileScope s(L"RenderPass.setLightParams");
    PerfEvent e(L"m_scenegraph->setLightParams");
    m_scenegraph->setLightParams(list);
  }
}

void RenderPass::restoreState() {
  if (m_stateBlock == nullptr) return;
  m_stateBlock->Apply();
  m_stateBlock->Release();
  m_stateBlock = nullptr;
  // The state block put back the declaration from before the pass.
  MeshObjekt::resetDeclarationCache();
}

// Draws a gathered list in its order, each object with its effect begun for
// the pass's technique (an effect stays begun while the objects after it
// share it) and the pass's blending.
//
// The backdrop: the leading objects of a sorted list that move with the
// camera (sky domes drawn first by their priority). They are drawn after the
// opaque objects that follow them instead, at the far end of the depth
// range, so that they fill only the pixels no opaque object covered: the
// same picture for a fraction of the shading, as the backdrop writes no
// depth (one that does is drawn in its place). An object that might read
// what lies behind it (transparent, blending, no depth written) gets the
// backdrop drawn before it, as does the end of the list.
//
// Surfaces the deferred lights shade get only their depth (see
// setDepthOnlyWhereDeferredShades); which effects those are is asked once a
// pass.
class RenderPass::ListDrawer {
 public:
  ListDrawer(RenderPass& pass, Camera& camera, std::vector<BaseObjekt*>& list, IDirect3DDevice9* dev)
      : m_pass(pass),
        m_camera(camera),
        m_list(list),
        m_dev(dev),
        m_switchTransparency(pass.m_params.transparency && pass.m_technique != T_DEPTH &&
                             pass.m_technique != T_DEPTH_LINEAR && pass.m_technique != T_SSOA),
        m_depthOnlyShaded(pass.m_depthOnlyWhereDeferred && pass.m_technique == T_DIFFUSE && dev != nullptr) {}

  void run() {
    if (m_dev != nullptr) m_dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Whatever was drawn since the last pass (post effects, the GUI, another
    // pass's state block) may have set another vertex declaration: the mesh
    // objects' cache of the last one set starts empty.
    MeshObjekt::resetDeclarationCache();
    s_currentEffect = nullptr;
    findBackdrop();
    for (std::size_t i = m_backdrop; i < m_list.size(); ++i) {
      BaseObjekt* object = m_list[i];
      if (object == nullptr || !object->isDistanceVisible()) continue;
      if (!drawObject(object, false)) {
        drawBackdrop();
        drawObject(object, false);
      }
    }
    if (m_backdropPending) drawBackdrop();
    if (m_depthOnly) m_dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xfu);
    if (!m_list.empty()) endEffect();
  }

 private:
  // The leading objects that move with the camera; a backdrop that writes
  // depth hides what lies beyond it, so it is drawn in its place (none then).
  void findBackdrop() {
    const std::size_t count = m_list.size();
    if (m_pass.m_params.sort && m_dev != nullptr) {
      while (m_backdrop < count && m_list[m_backdrop] != nullptr && m_list[m_backdrop]->getPriority() != 0 &&
             m_list[m_backdrop]->getMoveWithCameraMode() != 0)
        ++m_backdrop;
      if (m_backdrop == count) m_backdrop = 0;  // nothing to draw behind
    }
    for (std::size_t i = 0; i < m_backdrop; ++i) {
      DWORD zWrite = FALSE;
      if (prepare(m_list[i]) && SUCCEEDED(m_dev->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite)) && zWrite) m_backdrop = 0;
    }
    m_backdropPending = m_backdrop > 0;
  }

  bool deferredShades(Effect* effect) {
    for (const auto& [known, shaded] : m_shadedEffects)
      if (known == effect) return shaded;
    bool shaded = false;
    ID3DXEffect* fx = effect->getD3DXEffect();
    D3DXHANDLE technique = fx != nullptr ? effect->getTechnique(static_cast<unsigned>(m_pass.m_technique)) : nullptr;
    if (D3DXHANDLE note = technique != nullptr ? fx->GetAnnotationByName(technique, "DeferredShaded") : nullptr) {
      BOOL value = FALSE;
      shaded = SUCCEEDED(fx->GetBool(note, &value)) && value;
    }
    m_shadedEffects.emplace_back(effect, shaded);
    return shaded;
  }

  // The object's effect for this pass (its depth technique where the
  // deferred lights shade it); null without one.
  Effect* effectFor(BaseObjekt* object) {
    object->setRenderTechnique(static_cast<unsigned>(m_pass.m_technique), m_pass.m_quality);
    Effect* effect = object->getEffect();
    if (effect == nullptr || !m_depthOnlyShaded) return effect;
    const bool wanted = deferredShades(effect);
    if (wanted) {
      object->setRenderTechnique(static_cast<unsigned>(T_DEPTH), m_pass.m_quality);
      effect = object->getEffect();
      if (effect == nullptr) return nullptr;
    }
    if (wanted != m_depthOnly) {
      m_depthOnly = wanted;
      m_dev->SetRenderState(D3DRS_COLORWRITEENABLE, wanted ? 0u : 0xfu);
    }
    return effect;
  }

  // Ends the effect begun last and begins this one with the pass's
  // technique.
  void beginEffect(Effect* effect) {
    Effect* previous = s_currentEffect;
    if (previous != nullptr && previous->getD3DXEffect() != nullptr) {
      previous->getD3DXEffect()->EndPass();
      previous->getD3DXEffect()->End();
    }
    D3DPERF_SetMarker(kEventColour, L"Effect Changed");
    m_pass.effectChangedSignal.emit(m_pass, effect, previous);
    s_currentEffect = effect;
    if (ID3DXEffect* fx = effect->getD3DXEffect()) {
      m_pass.setCameraGlobals(fx, m_camera);
      // Effects that carry one technique per pass kind are drawn with the
      // pass's own; single-technique effects with their only one.
      const int kind = m_depthOnly ? T_DEPTH : m_pass.m_technique;
      D3DXHANDLE technique = effect->getTechnique(static_cast<unsigned>(kind));
      if (technique == nullptr) technique = effect->getTechnique(0);
      fx->SetTechnique(technique);
      UINT passes = 0;
      fx->Begin(&passes, 0);
      fx->BeginPass(0);
    }
  }

  void endEffect() {
    if (s_currentEffect == nullptr) return;
    Effect* last = s_currentEffect;
    if (last->getD3DXEffect() != nullptr) {
      last->getD3DXEffect()->EndPass();
      last->getD3DXEffect()->End();
    }
    s_currentEffect = nullptr;
    m_pass.effectChangedSignal.emit(m_pass, nullptr, last);
  }

  void setBlending(bool transparent) {
    D3DPERF_SetMarker(kEventColour, L"Transparent Changed");
    m_lastTransparent = transparent;
    if (m_dev == nullptr) return;
    if (transparent) {
      m_dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      m_dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      m_dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    } else {
      m_dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
  }

  // Begins the object's effect and sets the pass's blending for it; false
  // without an effect.
  bool prepare(BaseObjekt* object) {
    Effect* effect = effectFor(object);
    if (effect == nullptr) return false;
    const bool changed = effect != s_currentEffect;
    if (changed) beginEffect(effect);
    const bool transparent = object->isTransparent();
    if (m_switchTransparency && (transparent != m_lastTransparent || changed)) setBlending(transparent);
    return true;
  }

  // An opaque object that writes its depth and does not blend covers what
  // lies behind it: the backdrop can wait for it.
  bool coversBackdrop(BaseObjekt* object) const {
    DWORD zEnable = 0, zWrite = 0, blend = 0;
    m_dev->GetRenderState(D3DRS_ZENABLE, &zEnable);
    m_dev->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
    m_dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    return !object->isTransparent() && zEnable != D3DZB_FALSE && zWrite && !blend;
  }

  // The backdrop's object with the depth forced to the far end and tested
  // less-equal.
  void drawAtFarEnd(BaseObjekt* object) {
    D3DVIEWPORT9 viewport{};
    DWORD zFunc = D3DCMP_LESSEQUAL;
    m_dev->GetViewport(&viewport);
    m_dev->GetRenderState(D3DRS_ZFUNC, &zFunc);
    D3DVIEWPORT9 farEnd = viewport;
    farEnd.MinZ = farEnd.MaxZ = 1.0f;
    m_dev->SetViewport(&farEnd);
    m_dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    object->render(m_camera);
    m_dev->SetRenderState(D3DRS_ZFUNC, zFunc);
    m_dev->SetViewport(&viewport);
  }

  // Draws one object with its effect begun and the pass's blending. False,
  // with nothing drawn, when the backdrop must come first.
  bool drawObject(BaseObjekt* object, bool backdropObject) {
    if (!prepare(object)) return true;
    if (m_backdropPending && !backdropObject && !coversBackdrop(object)) return false;
    if (m_pass.m_glowWatched && m_pass.m_glowCover != ScreenCover::kWhole && !m_depthOnly && object->mayGlow())
      noteGlow(object);
    ProfileScope s(L"RenderPass.renderObjekt");
    PerfEvent e(object->getName().c_str());
    if (backdropObject) {
      drawAtFarEnd(object);
    } else {
      object->render(m_camera);
    }
    return true;
  }

  // Adds where the glowing object shows to the pass's glow area.
  void noteGlow(BaseObjekt* object) {
    ScreenCover& cover = m_pass.m_glowCover;
    ScreenRect& area = m_pass.m_glowRect;
    const BoundingBox box = object->glowBounds();
    D3DVIEWPORT9 viewport{};
    const D3DXVECTOR3 &low = box.getMin(), &high = box.getMax();
    const bool bounded = !object->isInstanced() && object->getMoveWithCameraMode() == 0 && low.x <= high.x &&
                         low.y <= high.y && low.z <= high.z && low != high && SUCCEEDED(m_dev->GetViewport(&viewport));
    ScreenRect rect;
    const ScreenCover own =
        bounded ? boundOnScreen(boxCorners(low, high).data(), 8, m_camera.getViewProjectionMatrix(),
                                ScreenViewport{static_cast<int>(viewport.X), static_cast<int>(viewport.Y),
                                               static_cast<int>(viewport.Width), static_cast<int>(viewport.Height)},
                                rect)
                : ScreenCover::kWhole;
    if (own == ScreenCover::kNone) return;
    if (own == ScreenCover::kWhole) {
      cover = ScreenCover::kWhole;
      return;
    }
    if (cover == ScreenCover::kNone) {
      area = rect;
    } else {
      area = ScreenRect{std::min(area.left, rect.left), std::min(area.top, rect.top), std::max(area.right, rect.right),
                        std::max(area.bottom, rect.bottom)};
    }
    cover = ScreenCover::kPart;
  }

  void drawBackdrop() {
    m_backdropPending = false;
    for (std::size_t i = 0; i < m_backdrop; ++i)
      if (m_list[i]->isDistanceVisible()) drawObject(m_list[i], true);
  }

  RenderPass& m_pass;
  Camera& m_camera;
  std::vector<BaseObjekt*>& m_list;
  IDirect3DDevice9* m_dev;
  const bool m_switchTransparency;
  const bool m_depthOnlyShaded;
  bool m_lastTransparent = false;
  bool m_depthOnly = false;
  std::size_t m_backdrop = 0;
  bool m_backdropPending = false;
  std::vector<std::pair<Effect*, bool>> m_shadedEffects;
};

void RenderPass::drawList(Camera& camera) {
  ProfileScope scope(L"RenderPass.render");
  PerfEvent event(L"RenderPass::render");
  if (m_users <= 0 || m_scenegraph == nullptr) return;
  IDirect3DDevice9* dev = device();
  if (dev != nullptr && m_stateBlock == nullptr) {
    if (FAILED(dev->CreateStateBlock(D3DSBT_ALL, &m_stateBlock))) m_stateBlock = nullptr;
  }
  std::vector<BaseObjekt*> list = gatherList(camera);
  prepareList(camera, list);
  if (m_glowWatched) m_glowUnknown = false;
  ListDrawer(*this, camera, list, dev).run();
  restoreState();
}

}  // namespace Trov
