#include "engine/render/RenderPass.h"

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

void RenderPass::drawList(Camera& camera) {
  ProfileScope scope(L"RenderPass.render");
  PerfEvent event(L"RenderPass::render");
  if (m_users <= 0 || m_scenegraph == nullptr) return;
  IDirect3DDevice9* dev = device();
  if (dev != nullptr && m_stateBlock == nullptr) {
    if (FAILED(dev->CreateStateBlock(D3DSBT_ALL, &m_stateBlock))) m_stateBlock = nullptr;
  }

  std::vector<BaseObjekt*> list;
  if (m_params.useObjects) {
    list = m_params.objects;
  } else {
    PerfEvent e(L"m_scenegraph->getRenderList");
    const bool unsorted = false;
    m_scenegraph->getRenderList(camera, list, &m_passPath, unsorted);
  }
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

  if (dev != nullptr) dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Whatever was drawn since the last pass (post effects, the GUI, another
  // pass's state block) may have set another vertex declaration: the mesh
  // objects' cache of the last one set starts empty.
  MeshObjekt::resetDeclarationCache();
  s_currentEffect = nullptr;
  const bool switchTransparency =
      m_params.transparency && m_technique != T_DEPTH && m_technique != T_DEPTH_LINEAR && m_technique != T_SSOA;
  bool lastTransparent = false;
  const std::size_t count = list.size();

  // The backdrop: the leading objects of a sorted list that move with the
  // camera (sky domes drawn first by their priority). They are drawn after
  // the opaque objects that follow them instead, at the far end of the depth
  // range, so that they fill only the pixels no opaque object covered: the
  // same picture for a fraction of the shading, as the backdrop writes no
  // depth (one that does is drawn in its place). An object that might read
  // what lies behind it (transparent, blending, no depth written) gets the
  // backdrop drawn before it, as does the end of the list.
  std::size_t backdrop = 0;
  if (m_params.sort && dev != nullptr) {
    while (backdrop < count && list[backdrop] != nullptr && list[backdrop]->getPriority() != 0 &&
           list[backdrop]->getMoveWithCameraMode() != 0)
      ++backdrop;
    if (backdrop == count) backdrop = 0;  // nothing to draw behind
  }

  // Surfaces the deferred lights shade get only their depth here (see
  // setDepthOnlyWhereDeferredShades); which effects those are is asked once
  // a pass.
  const bool depthOnlyShaded = m_depthOnlyWhereDeferred && m_technique == T_DIFFUSE && dev != nullptr;
  std::vector<std::pair<Effect*, bool>> shadedEffects;
  auto deferredShades = [&](Effect* effect) {
    for (const auto& [known, shaded] : shadedEffects)
      if (known == effect) return shaded;
    bool shaded = false;
    ID3DXEffect* fx = effect->getD3DXEffect();
    D3DXHANDLE technique = fx != nullptr ? effect->getTechnique(static_cast<unsigned>(m_technique)) : nullptr;
    if (D3DXHANDLE note = technique != nullptr ? fx->GetAnnotationByName(technique, "DeferredShaded") : nullptr) {
      BOOL value = FALSE;
      shaded = SUCCEEDED(fx->GetBool(note, &value)) && value;
    }
    shadedEffects.emplace_back(effect, shaded);
    return shaded;
  };
  bool depthOnly = false;

  // Begins the object's effect and sets the pass's blending for it; false
  // without an effect.
  auto prepare = [&](BaseObjekt* object) {
    object->setRenderTechnique(static_cast<unsigned>(m_technique), m_quality);
    Effect* effect = object->getEffect();
    if (effect == nullptr) return false;
    if (depthOnlyShaded) {
      const bool wanted = deferredShades(effect);
      if (wanted) {
        object->setRenderTechnique(static_cast<unsigned>(T_DEPTH), m_quality);
        effect = object->getEffect();
        if (effect == nullptr) return false;
      }
      if (wanted != depthOnly) {
        depthOnly = wanted;
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, wanted ? 0u : 0xfu);
      }
    }
    bool changed = false;
    if (effect != s_currentEffect) {
      Effect* previous = s_currentEffect;
      if (previous != nullptr && previous->getD3DXEffect() != nullptr) {
        previous->getD3DXEffect()->EndPass();
        previous->getD3DXEffect()->End();
      }
      D3DPERF_SetMarker(kEventColour, L"Effect Changed");
      effectChangedSignal.emit(*this, effect, previous);
      s_currentEffect = effect;
      if (ID3DXEffect* fx = effect->getD3DXEffect()) {
        setCameraGlobals(fx, camera);
        // Effects that carry one technique per pass kind are drawn with the
        // pass's own; single-technique effects with their only one.
        const int kind = depthOnly ? T_DEPTH : m_technique;
        D3DXHANDLE technique = effect->getTechnique(static_cast<unsigned>(kind));
        if (technique == nullptr) technique = effect->getTechnique(0);
        fx->SetTechnique(technique);
        UINT passes = 0;
        fx->Begin(&passes, 0);
        fx->BeginPass(0);
      }
      changed = true;
    }
    const bool transparent = object->isTransparent();
    if (switchTransparency && (transparent != lastTransparent || changed)) {
      D3DPERF_SetMarker(kEventColour, L"Transparent Changed");
      lastTransparent = transparent;
      if (dev != nullptr) {
        if (transparent) {
          dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
          dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
          dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        } else {
          dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        }
      }
    }
    return true;
  };
  // A backdrop that writes depth hides what lies beyond it: it is drawn in
  // its place.
  for (std::size_t i = 0; i < backdrop; ++i) {
    DWORD zWrite = FALSE;
    if (prepare(list[i]) && SUCCEEDED(dev->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite)) && zWrite) backdrop = 0;
  }
  bool backdropPending = backdrop > 0;

  // Draws one object with its effect begun and the pass's blending; for the
  // backdrop, with the depth forced to the far end and tested less-equal.
  // False, with nothing drawn, when the backdrop must come first.
  auto drawObject = [&](BaseObjekt* object, bool backdropObject) {
    if (!prepare(object)) return true;
    const bool transparent = object->isTransparent();
    if (backdropPending && !backdropObject) {
      // An opaque object that writes its depth and does not blend covers
      // what lies behind it: the backdrop can wait.
      DWORD zEnable = 0, zWrite = 0, blend = 0;
      dev->GetRenderState(D3DRS_ZENABLE, &zEnable);
      dev->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
      dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
      if (transparent || zEnable == D3DZB_FALSE || !zWrite || blend) return false;
    }
    ProfileScope s(L"RenderPass.renderObjekt");
    PerfEvent e(object->getName().c_str());
    if (backdropObject) {
      D3DVIEWPORT9 viewport{};
      DWORD zFunc = D3DCMP_LESSEQUAL;
      dev->GetViewport(&viewport);
      dev->GetRenderState(D3DRS_ZFUNC, &zFunc);
      D3DVIEWPORT9 farEnd = viewport;
      farEnd.MinZ = farEnd.MaxZ = 1.0f;
      dev->SetViewport(&farEnd);
      dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
      object->render(camera);
      dev->SetRenderState(D3DRS_ZFUNC, zFunc);
      dev->SetViewport(&viewport);
    } else {
      object->render(camera);
    }
    return true;
  };
  auto drawBackdrop = [&]() {
    backdropPending = false;
    for (std::size_t i = 0; i < backdrop; ++i)
      if (list[i]->isDistanceVisible()) drawObject(list[i], true);
  };

  for (std::size_t i = backdrop; i < count; ++i) {
    BaseObjekt* object = list[i];
    if (object == nullptr || !object->isDistanceVisible()) continue;
    if (!drawObject(object, false)) {
      drawBackdrop();
      drawObject(object, false);
    }
  }
  if (backdropPending) drawBackdrop();
  if (depthOnly) dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xfu);
  if (count > 0 && s_currentEffect != nullptr) {
    Effect* last = s_currentEffect;
    if (last->getD3DXEffect() != nullptr) {
      last->getD3DXEffect()->EndPass();
      last->getD3DXEffect()->End();
    }
    s_currentEffect = nullptr;
    effectChangedSignal.emit(*this, nullptr, last);
  }
  if (m_stateBlock != nullptr) {
    m_stateBlock->Apply();
    m_stateBlock->Release();
    m_stateBlock = nullptr;
    // The state block put back the declaration from before the pass.
    MeshObjekt::resetDeclarationCache();
  }
}

}  // namespace Trov
