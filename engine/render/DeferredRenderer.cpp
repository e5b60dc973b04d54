/*
 * Draws a camera's view in deferred steps: a scene pass fills four G-buffer targets, the lights
 * are added one after another into a light buffer, post effects may rework that buffer, and a last
 * quad composes everything into a result texture. The steps depend on their order: createGBuffer
 * sets the camera, the prepared bits and the additive blend states which the light stage reads,
 * and compose drops the camera again. Each kind of shadow map has one shared target, drawn just
 * before the light that reads it. Screen-sized targets come and go with m_buffersCreated,
 * following device loss and reset.
 */
#include "engine/render/DeferredRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

#include "engine/core/ComRelease.h"
#include "engine/core/MainLog.h"
#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureCube.h"
#include "engine/objects/Camera.h"
#include "engine/render/PerfEvent.h"
#include "engine/render/PostEffect.h"
#include "engine/render/PostEffectKinds.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/render/RenderPassShadow.h"
#include "engine/render/StreamGuard.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/files.h"

namespace Trov {

namespace {

// A light drawn only where its depth test passes against the scene's depth
// (which the G-buffer pass left bound): the test on with the comparison,
// no depth written; the states before come back at the end of the scope.
class LightDepthTest {
 public:
  // With on false m_dev stays null, and that null is also what tells the destructor to leave the
  // device alone. Callers can therefore declare the object unconditionally and pass their
  // condition in.
  LightDepthTest(IDirect3DDevice9* dev, bool on, D3DCMPFUNC comparison) : m_dev(on ? dev : nullptr) {
    if (m_dev == nullptr) return;
    // All three states are read before the first one is set; read later, the destructor would
    // write back this object's own values instead of the caller's.
    m_dev->GetRenderState(D3DRS_ZENABLE, &m_zEnable);
    m_dev->GetRenderState(D3DRS_ZFUNC, &m_zFunc);
    m_dev->GetRenderState(D3DRS_ZWRITEENABLE, &m_zWrite);
    m_dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_dev->SetRenderState(D3DRS_ZFUNC, comparison);
    // The lights only compare against the scene's depth. If a light volume or quad wrote its own
    // depth, the next light would be tested against that instead of the surfaces.
    m_dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  }
  ~LightDepthTest() {
    if (m_dev == nullptr) return;
    m_dev->SetRenderState(D3DRS_ZENABLE, m_zEnable);
    m_dev->SetRenderState(D3DRS_ZFUNC, m_zFunc);
    m_dev->SetRenderState(D3DRS_ZWRITEENABLE, m_zWrite);
  }
  // A copy would restore the states a second time, at the end of its own scope, over whatever had
  // been set since.
  LightDepthTest(const LightDepthTest&) = delete;
  LightDepthTest& operator=(const LightDepthTest&) = delete;

 private:
  IDirect3DDevice9* m_dev;
  // These initial values are what the destructor writes back for a state whose GetRenderState call
  // delivered nothing.
  DWORD m_zEnable = D3DZB_FALSE, m_zFunc = D3DCMP_LESSEQUAL, m_zWrite = FALSE;
};

// XYZRHW vertices are already in pixels and skip the vertex transform. With two 2D texture
// coordinate sets a vertex is 4 + 2 + 2 floats, 32 bytes, which must stay the layout of QuadVertex
// because drawQuad uses its size as the stride.
constexpr DWORD kQuadFVF = D3DFVF_XYZRHW | D3DFVF_TEX2;  // 0x204
constexpr float kDegreesToRadians = 0.017453292f;
// How near to the eye, as a share of its radius, a light counts as the
// camera's own lamp.
constexpr float kSameSpotAsEye = 1e-3f;
// Into how many bands of rows a spot light's bounds on the screen are cut.
constexpr int kSpotScissorBands = 8;

// A missing attribute counts as false, and any integer other than 0 as true.
bool attributeBool(const XMLAttribute* a) { return a != nullptr && a->getInt() != 0; }

// A texture of the screen size and its level-0 surface.
bool createTarget(IDirect3DDevice9* dev, UINT w, UINT h, D3DFORMAT format, IDirect3DTexture9*& texture,
                  IDirect3DSurface9*& surface) {
  // All or nothing: if the surface cannot be had, the texture is released too, so a caller never
  // keeps a texture without its surface. Default-pool targets do not survive a device reset and
  // have to be released before it, which is what the lost signal connected in the constructor is
  // for.
  if (FAILED(dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture, nullptr))) {
    texture = nullptr;
    return false;
  }
  if (FAILED(texture->GetSurfaceLevel(0, &surface))) {
    surface = nullptr;
    releaseCom(texture);
    return false;
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ construction

DeferredRenderer::DeferredRenderer(RenderManager* owner, D3DInterface* d3d)
    : m_owner(owner), m_d3d(d3d != nullptr ? d3d : D3DInterface::getInstance()), m_lightPostRenderer(owner, m_d3d) {
  // This pointer is static in DeferredLight, shared by all lights, so it is set before load() can
  // create any. The destructor sets it back to null as its last step, after the lights have been
  // released.
  DeferredLight::setDeviceInterface(m_d3d);
  // The light post effects read the G-buffer of this renderer.
  m_lightPostRenderer.setGBufferSource([this](IDirect3DTexture9* textures[4]) {
    // The order colour, normal, depth, misc is fixed by getGBuffer. The textures are lent without
    // an added reference and are good only until the next releaseTargets; false means at least one
    // of them does not exist.
    return getGBuffer(textures[0], textures[1], textures[2], textures[3]);
  });
  m_d3d->lostAt(D3DInterface::ResetStage::kTargets).connect(this, &DeferredRenderer::deleteBuffers);
  m_d3d->resetAt(D3DInterface::ResetStage::kTargets).connect(this, &DeferredRenderer::onDeviceReset);
  // Without a device no target can be made, so creation then waits for deviceCreated, which leads
  // to the same createBuffers(m_enabled) call.
  if (m_d3d->isInitialized()) {
    createBuffers(m_enabled);
  } else {
    m_d3d->deviceCreated.connect(this, &DeferredRenderer::onDeviceReset);
  }
}

DeferredRenderer::~DeferredRenderer() {
  // The buffers go first because releaseTargets still needs the effects and the shadow passes: it
  // takes the textures out of the former and the map targets out of the latter. Releasing those
  // objects earlier would leave it nothing to clear.
  deleteBuffers();
  clearLights();
  for (Effect*& effect : m_effects) {
    if (effect != nullptr) effect->release();
    effect = nullptr;
  }
  releasePass(m_gbufferPass);
  releasePass(m_spotShadowPass);
  // releasePass takes a RenderPass*& and a pointer to a derived pass cannot bind to that. The
  // member is copied to a base pointer for the call and set to null by hand; the directional pass
  // needs the same.
  RenderPass* point = m_pointShadowPass;
  releasePass(point);
  m_pointShadowPass = nullptr;
  RenderPass* dir = m_dirShadowPass;
  releasePass(dir);
  m_dirShadowPass = nullptr;
  if (m_sphere != nullptr) m_sphere->release();
  m_sphere = nullptr;
  DeferredLight::setDeviceInterface(nullptr);
}

IDirect3DDevice9* DeferredRenderer::device() const { return m_d3d != nullptr ? m_d3d->getDevice() : nullptr; }

void DeferredRenderer::releasePass(RenderPass*& pass) {
  if (pass == nullptr) return;
  // A pass carries two separate counts, and takePass raises both. Both are lowered here; dropping
  // just one would leave the pass held.
  pass->release();
  pass->releaseObject();
  pass = nullptr;
}

// Does not release what the slot held before, so callers run releasePass on it first. A null pass
// simply empties the slot.
void DeferredRenderer::takePass(RenderPass*& slot, RenderPass* pass) {
  slot = pass;
  if (pass == nullptr) return;
  pass->setScenegraph(m_scenegraph);
  pass->addObjectRef();
  pass->addRef();
}

// ------------------------------------------------------------ configuration

void DeferredRenderer::load(const XMLNode& node) {
  // The loop index is the index into m_effects, which the rest of the code addresses through the
  // FX_ constants. A key moved here without its constant would put an effect file into another
  // stage's slot.
  static const wchar_t* const kEffectKeys[kEffectCount] = {
      L"CLEAR_EFFECT",          L"POINT_LIGHT_EFFECT", L"DIRECTIONAL_LIGHT_EFFECT",
      L"EMISSIVE_LIGHT_EFFECT", L"SPOT_LIGHT_EFFECT",  L"COMPOSE_EFFECT"};
  for (int i = 0; i < kEffectCount; ++i) {
    // An absent key keeps the effect already loaded, so a second node can change single entries. A
    // key that names no effect leaves its slot null, and the drawing methods then skip their step.
    const XMLAttribute* a = node.getAttribute(kEffectKeys[i]);
    if (a == nullptr) continue;
    if (m_effects[i] != nullptr) m_effects[i]->release();
    m_effects[i] = nullptr;
    EffectManager* manager = EffectManager::getInstance();
    Effect* effect = manager != nullptr ? manager->getEffect(a->getValue()) : nullptr;
    if (effect != nullptr) {
      effect->addRef();
      m_effects[i] = effect;
    } else {
      mainLog().write(100, LOG_TYPE_WARNING,
                      L"DeferredRenderer::load: " + std::wstring(kEffectKeys[i]) + L" \"" + a->getValue() +
                          L"\" names no effect\n");
    }
  }
  if (const XMLAttribute* a = node.getAttribute(L"KUGEL_MESH")) {
    if (m_sphere != nullptr) m_sphere->release();
    m_sphere = nullptr;
    // The meshes live in the engine's device object, as for the scene's
    // mesh objects.
    D3DInterface* engine = D3DInterface::getInstance();
    MeshManager* meshes = engine != nullptr ? engine->getMeshManager() : nullptr;
    Mesh* mesh = meshes != nullptr ? meshes->getMesh(a->getValue()) : nullptr;
    if (mesh != nullptr) {
      mesh->addRef();
      m_sphere = mesh;
      // A negative value means not measured yet. renderVolumeLight measures the mesh at its first
      // use, so a new mesh has to reset this or the old flatness would be used to grow the new
      // volume.
      m_sphereInradius = -1.0f;
    } else {
      mainLog().write(100, LOG_TYPE_WARNING,
                      L"DeferredRenderer::load: KUGEL_MESH \"" + a->getValue() + L"\" names no mesh\n");
    }
  }
  // Tells two cases apart through present: without the attribute the held pass stays and the
  // caller does nothing; with an attribute naming no pass the result is null, so the caller
  // releases the old pass and leaves the slot empty.
  auto passNamed = [&](const wchar_t* key, RenderPass* held, bool& present) -> RenderPass* {
    const XMLAttribute* a = node.getAttribute(key);
    present = a != nullptr;
    if (!present) return held;
    RenderPass* found = m_owner != nullptr ? m_owner->getRenderPass(a->getValue()) : nullptr;
    if (found == nullptr) {
      mainLog().write(
          100, LOG_TYPE_WARNING,
          L"DeferredRenderer::load: " + std::wstring(key) + L" \"" + a->getValue() + L"\" names no render pass\n");
    }
    return found;
  };
  bool present = false;
  RenderPass* pass = passNamed(L"GBUFFER_PASS", m_gbufferPass, present);
  if (present) {
    releasePass(m_gbufferPass);
    takePass(m_gbufferPass, pass);
  }
  pass = passNamed(L"SHADOWPASS_SPOT", m_spotShadowPass, present);
  if (present) {
    releasePass(m_spotShadowPass);
    takePass(m_spotShadowPass, pass);
  }
  pass = passNamed(L"SHADOWPASS_DIRECTION", m_dirShadowPass, present);
  if (present) {
    RenderPass* old = m_dirShadowPass;
    releasePass(old);
    // A pass of another kind gives null here. Directional lights then find no shadow pass,
    // createShadowMapDir returns false and they draw unshadowed.
    m_dirShadowPass = dynamic_cast<RenderPassPSSMShadowMap*>(pass);
    if (pass != nullptr && m_dirShadowPass == nullptr) {
      mainLog().write(
          100, LOG_TYPE_WARNING,
          L"DeferredRenderer::load: SHADOWPASS_DIRECTION \"" + pass->getName() + L"\" is no split shadow-map pass\n");
    }
    // The member is set already, so taken is a throwaway slot. The call is made for its side
    // effects: it hands over the scene graph and takes the two references that releasePass will
    // give back.
    RenderPass* taken = nullptr;
    takePass(taken, m_dirShadowPass);
  }
  pass = passNamed(L"SHADOWPASS_POINT", m_pointShadowPass, present);
  if (present) {
    RenderPass* old = m_pointShadowPass;
    releasePass(old);
    m_pointShadowPass = dynamic_cast<RenderPassCubeMap*>(pass);
    if (pass != nullptr && m_pointShadowPass == nullptr) {
      mainLog().write(100, LOG_TYPE_WARNING,
                      L"DeferredRenderer::load: SHADOWPASS_POINT \"" + pass->getName() + L"\" is no cube-map pass\n");
    }
    RenderPass* taken = nullptr;
    takePass(taken, m_pointShadowPass);
  }
  if (const XMLNode* active = node.getChild(L"ACTIVE_LIGHTS")) {
    for (const XMLNode* child : active->getChildren()) {
      if (child->getName() != L"LIGHT") continue;
      // The new light starts with this function's reference, addLight takes one for the list, and
      // the release below leaves the list as the owner. The templates further down follow the same
      // pattern.
      auto* light = new DeferredLight(*child);
      // An active light of the same name is replaced. Kept next to the new one, both would be
      // summed in the light buffer, and loading the same node twice would double the brightness.
      if (DeferredLight* same = getLight(light->getName())) removeLight(same);
      addLight(light);
      light->release();
    }
  }
  if (const XMLNode* templates = node.getChild(L"VORLAGE_LIGHTS")) {
    for (const XMLNode* child : templates->getChildren()) {
      if (child->getName() != L"LIGHT") continue;
      auto* light = new DeferredLight(*child);
      addLightTemplate(light, true);
      light->release();
    }
  }
  if (const XMLNode* post = node.getChild(L"LIGHT_POSTEFFECTS")) {
    if (const XMLAttribute* a = post->getAttribute(L"ENABLE")) m_blurLights = attributeBool(a);
    if (const XMLAttribute* a = post->getAttribute(L"ENABLE_ONLY_WITH_SOFT_SHADOWS")) {
      m_onlyWithSoftShadows = attributeBool(a);
    }
    for (const XMLNode* child : post->getChildren()) {
      if (child->getName() != L"POSTEFFECT") continue;
      PostEffect* effect = createPostEffect(*child, &m_lightPostRenderer, this);
      if (effect == nullptr) continue;
      // The chain owns the reference of the creation. The effect binds its
      // effect file now (a scene graph set later binds it again) and its
      // extra passes get their targets.
      addLightPostEffect(effect);
    }
  }
  // Handled last, because setEnabled may emit deferredChangedSignal, and by then the effects,
  // passes, lights and post effects of this node are in place.
  if (const XMLAttribute* a = node.getAttribute(L"ENABLE")) setEnabled(attributeBool(a));
}

void DeferredRenderer::setScenegraph(SceneGraph* sceneGraph) {
  m_scenegraph = sceneGraph;
  if (m_gbufferPass != nullptr) m_gbufferPass->setScenegraph(sceneGraph);
  for (PostEffect* effect : m_lightPostRenderer.getChain()) effect->loadEffect();
}

// Takes over the caller's reference in every non-null case: it either goes into the chain, where
// clearLights releases it, or is released at once for a duplicate.
void DeferredRenderer::addLightPostEffect(PostEffect* effect) {
  if (effect == nullptr) return;
  std::vector<PostEffect*>& chain = m_lightPostRenderer.getChain();
  if (std::find(chain.begin(), chain.end(), effect) != chain.end()) {
    effect->release();  // already in the chain: the caller's reference goes
    return;
  }
  // The light post effects run only inside the deferred frame: they take
  // the deferred technique and see the G-buffer.
  effect->setDeferred(true);
  effect->loadEffect();
  if (effect->registerExtraPasses()) m_lightPostRenderer.initAllPasses();
  chain.push_back(effect);
}

// ------------------------------------------------------------ switching

bool DeferredRenderer::setEnabled(const bool& on) {
  const bool before = m_enabled;
  m_enabled = on;
  if (m_enabled != before) {
    createBuffers(m_enabled);
    m_enabled = m_buffersCreated;
  }
  if (m_enabled != before) deferredChangedSignal.emit(m_enabled);
  if (!m_enabled && m_buffersCreated) deleteBuffers();
  return m_enabled;
}

// True means the wanted state is reached, which includes buffers that were already there or have
// just been deleted. When they must be made, m_enabled is false from the start and turns true
// after the last target exists, so every failing exit leaves deferred rendering off.
bool DeferredRenderer::createBuffers(bool wanted) {
  if (!wanted) {
    m_enabled = false;
    if (m_buffersCreated) deleteBuffers();
    return true;
  }
  if (m_buffersCreated) return true;
  m_enabled = false;
  if (!g_deferredRendering) return false;
  IDirect3DDevice9* dev = device();
  if (dev == nullptr) return false;
  D3DCAPS9 caps{};
  if (FAILED(dev->GetDeviceCaps(&caps))) return false;
  // The G-buffer pass writes colour, normal, depth and misc at once, which takes four simultaneous
  // targets. There is no path with fewer, so a lesser device is refused.
  m_mrt = caps.NumSimultaneousRTs >= 4;
  if (!m_mrt) return false;

  m_lightPostRenderer.setDeferred(true);

  const UINT w = m_d3d->getScreenWidth();
  const UINT h = m_d3d->getScreenHeight();
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // Direct3D 9 has pixel centres at whole coordinates but texel centres at halves, hence the shift
  // by -0.5. On a width of 1024 the quad runs from -0.5 to 1023.5, pixel 0 gets u = 0.5 / 1024,
  // the centre of texel 0, and texels map to pixels one to one.
  const float xs[4] = {-0.5f, fw - 0.5f, -0.5f, fw - 0.5f};
  const float ys[4] = {-0.5f, -0.5f, fh - 0.5f, fh - 0.5f};
  const float us[4] = {0, 1, 0, 1};
  const float vs[4] = {0, 0, 1, 1};
  // The depth of 1.0 puts the quad on the far plane. drawQuad relies on that: its greater-than
  // test passes just where a surface has left a smaller depth.
  for (int i = 0; i < 4; ++i) m_quad[i] = QuadVertex{xs[i], ys[i], 1.0f, 1.0f, us[i], vs[i], us[i], vs[i]};
  // The same half texel for the light volumes, which are transformed geometry and cannot have the
  // shift built into their vertices. prepareShaders hands it to the point and spot effects.
  m_halfPixel = D3DXVECTOR2(0.5f / fw, 0.5f / fh);

  bool ok = SUCCEEDED(dev->CreateVertexBuffer(sizeof(m_quad), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                              &m_quadBuffer, nullptr));
  if (ok) {
    void* data = nullptr;
    // The discard flag is allowed because the buffer was created with D3DUSAGE_DYNAMIC. The
    // contents are lost with the device and are written anew each time the buffers are created.
    ok = SUCCEEDED(m_quadBuffer->Lock(0, sizeof(m_quad), &data, D3DLOCK_DISCARD));
    if (ok) {
      std::copy_n(reinterpret_cast<const BYTE*>(m_quad), sizeof(m_quad), static_cast<BYTE*>(data));
      m_quadBuffer->Unlock();
    }
  } else {
    m_quadBuffer = nullptr;
  }
  // Lights are summed in this buffer. Eight-bit channels stop at 1.0, while the float format keeps
  // larger sums for the compose step; the result target follows the same choice.
  const D3DFORMAT lightFormat = (m_hdrMode & HDR_DEFERRED) != 0 ? D3DFMT_A16B16G16R16F : D3DFMT_A8R8G8B8;
  // Each step runs only if the ones before succeeded. The four G-buffer targets are all 32 bits
  // per pixel, which lets them be bound together on devices that cannot mix bit depths; a change
  // of format has to keep that in mind.
  ok = ok && createTarget(dev, w, h, D3DFMT_A8R8G8B8, m_colorTex, m_colorSurface);
  ok = ok && createTarget(dev, w, h, D3DFMT_A8R8G8B8, m_normalTex, m_normalSurface);
  ok = ok && createTarget(dev, w, h, D3DFMT_A8R8G8B8, m_miscTex, m_miscSurface);
  ok = ok && createTarget(dev, w, h, D3DFMT_R32F, m_depthTex, m_depthSurface);
  ok = ok && createTarget(dev, w, h, lightFormat, m_lightTex, m_lightSurface);
  ok = ok && createTarget(dev, w, h, lightFormat, m_resultTex, m_resultSurface);
  if (!ok) {
    // Whatever was made before the failure goes at once.
    releaseTargets();
    return false;
  }
  mainLog().write(50, LOG_TYPE_INFO, std::wstring(L"Deferred Rendering Buffer erstellt!\n"));
  m_buffersCreated = true;
  m_enabled = true;
  return true;
}

// Leaves m_enabled as it is. That is how a device reset works: the lost signal deletes the
// buffers, and onDeviceReset then passes the unchanged m_enabled to createBuffers and gets them
// back.
void DeferredRenderer::deleteBuffers() {
  if (!m_buffersCreated) return;
  releaseTargets();
  m_buffersCreated = false;
  mainLog().write(50, LOG_TYPE_INFO, std::wstring(L"Deferred Rendering Buffer gelöscht!\n"));
}

void DeferredRenderer::releaseTargets() {
  // The effects and the device's stages hold references to the textures
  // last bound: let go of them first, so the targets really go.
  static const char* const kTextureParameters[] = {"colorMap",      "normalMap",       "depthMap",
                                                   "miscMap",       "lightMap",        "forwardMap",
                                                   "shadowMapCube", "shadowMapPlanar", "shadowMapDir"};
  for (Effect* effect : m_effects) {
    ID3DXEffect* fx = effect != nullptr ? effect->getD3DXEffect() : nullptr;
    if (fx == nullptr) continue;
    for (const char* name : kTextureParameters) fx->SetTexture(name, nullptr);
  }
  if (IDirect3DDevice9* dev = device()) {
    for (DWORD stage = 0; stage < 16; ++stage) dev->SetTexture(stage, nullptr);
  }
  releaseCom(m_colorSurface);
  releaseCom(m_colorTex);
  releaseCom(m_normalSurface);
  releaseCom(m_normalTex);
  releaseCom(m_depthSurface);
  releaseCom(m_depthTex);
  releaseCom(m_miscSurface);
  releaseCom(m_miscTex);
  releaseCom(m_lightSurface);
  releaseCom(m_lightTex);
  releaseCom(m_resultSurface);
  releaseCom(m_resultTex);
  releaseCom(m_spotSurface);
  releaseCom(m_spotTex);
  releaseCom(m_pssmAtlasSurface);
  releaseCom(m_pssmAtlas);
  // No splits and, further down, sizes of -1 describe the now empty shadow targets. The ensure
  // functions compare against them together with the pointers, so the next shadowed light makes
  // its target again.
  m_pssmSplits = 0;
  releaseCom(m_spotRender);
  releaseCom(m_quadBuffer);
  // The cube target goes with its object, so that a device reset does not
  // bring it back while deferred rendering is off.
  if (m_cubeTarget != nullptr) {
    m_cubeTarget->release();
    m_cubeTarget->dropReference();
  }
  m_cubeTarget = nullptr;
  releaseCom(m_lightBlendState);
  m_spotSize = m_cubeSize = m_pssmSize = -1;
  // The shadow passes give up the targets they made for our maps.
  if (m_pointShadowPass != nullptr) m_pointShadowPass->setCubeMap(nullptr);
  if (m_dirShadowPass != nullptr) m_dirShadowPass->setTarget(nullptr, 0);
}

// Serves both the reset and the first creation of the device. With buffers already there
// createBuffers returns at once, and with deferred rendering off it makes none.
void DeferredRenderer::onDeviceReset() { createBuffers(m_enabled); }

void DeferredRenderer::setHDRMode(const DWORD& bits) {
  // Only the HDR_DEFERRED bit decides the format of the light and result targets, so a change in
  // other bits does not rebuild anything. The new bits are stored before createBuffers runs,
  // because it reads m_hdrMode to pick that format.
  const bool changed = ((bits ^ m_hdrMode) & HDR_DEFERRED) != 0;
  m_hdrMode = bits;
  if (changed && m_buffersCreated) {
    deleteBuffers();
    createBuffers(m_enabled);
  }
  // The light post effects work on the light buffer: float targets exactly
  // when it is float.
  DWORD lightBits = bits & ~HDR_POSTEFFECTS;
  // HDR_POSTEFFECTS is recomputed for this chain and the caller's value is ignored: with
  // HDR_POSTEFFECTS set but HDR_DEFERRED clear, the chain gets the bit cleared, matching the 8-bit
  // light buffer.
  if ((bits & HDR_DEFERRED) != 0) lightBits |= HDR_POSTEFFECTS;
  m_lightPostRenderer.setHDRMode(lightBits);
}

// All four outputs are written even when the result is false, so some may be null. No reference is
// added; the caller must not release them.
bool DeferredRenderer::getGBuffer(IDirect3DTexture9*& colour, IDirect3DTexture9*& normal, IDirect3DTexture9*& depth,
                                  IDirect3DTexture9*& misc) const {
  colour = m_colorTex;
  normal = m_normalTex;
  depth = m_depthTex;
  misc = m_miscTex;
  return colour != nullptr && normal != nullptr && depth != nullptr && misc != nullptr;
}

// On false the outputs are left untouched, unlike in getGBuffer. The pointers are lent and become
// invalid when the buffers are deleted.
bool DeferredRenderer::getResult(IDirect3DTexture9*& texture, IDirect3DSurface9*& surface) const {
  if (!m_buffersCreated || m_resultTex == nullptr || m_resultSurface == nullptr) return false;
  texture = m_resultTex;
  surface = m_resultSurface;
  return true;
}

// The indices 0, 1 and 2 stand for point, spot and directional, and must match the counters raised
// in the createShadowMap functions. A static light that reuses its stored copy does not count as a
// draw.
unsigned DeferredRenderer::getShadowDraws(int kind) const {
  switch (kind) {
    case DeferredLight::POINT:
      return m_shadowDraws[0];
    case DeferredLight::SPOT:
      return m_shadowDraws[1];
    case DeferredLight::DIR:
      return m_shadowDraws[2];
    default:
      return 0;
  }
}

// ------------------------------------------------------------ lights

bool DeferredRenderer::addLight(DeferredLight* light) {
  // A light already in the list is refused, because a second entry would add its light twice per
  // frame. True means that the list took a reference of its own.
  if (light == nullptr || std::find(m_lights.begin(), m_lights.end(), light) != m_lights.end()) return false;
  light->addRef();
  m_lights.push_back(light);
  return true;
}

bool DeferredRenderer::removeLight(DeferredLight* light) {
  if (light == nullptr) return false;
  bool removed = false;
  for (std::size_t i = m_lights.size(); i-- > 0;) {
    if (m_lights[i] != light) continue;
    m_lights.erase(m_lights.begin() + static_cast<std::ptrdiff_t>(i));
    // The copies are given up before the release, which may destroy the light. If someone else
    // still holds it, the light lives on without keeping shadow maps in video memory for a
    // renderer that no longer draws it.
    light->releaseShadowCopies();
    light->release();
    removed = true;
  }
  return removed;
}

DeferredLight* DeferredRenderer::getLight(const std::wstring& name) const { return findNamedObject(m_lights, name); }

bool DeferredRenderer::addLightTemplate(DeferredLight* light, bool replace) {
  if (light == nullptr) return false;
  // The clashing templates are collected first, since removeLightTemplate erases from m_templates
  // and would invalidate the iteration over it.
  std::vector<DeferredLight*> clashing;
  for (DeferredLight* t : m_templates) {
    if (t == light || t->getName() == light->getName()) clashing.push_back(t);
  }
  if (!clashing.empty()) {
    if (!replace) return false;
    // The light itself may be among them: keep it alive while it is
    // taken out and put back.
    light->addRef();
    // With the extra reference the counts work out in both cases. A light that is itself a
    // template with count 1 goes to 2, back to 1 on removal, and the new entry owns that one; a
    // light new to the list simply gains one.
    for (DeferredLight* t : clashing) removeLightTemplate(t);
    m_templates.push_back(light);
    return true;
  }
  light->addRef();
  m_templates.push_back(light);
  return true;
}

bool DeferredRenderer::removeLightTemplate(DeferredLight* light) {
  bool removed = false;
  for (std::size_t i = m_templates.size(); i-- > 0;) {
    if (m_templates[i] != light) continue;
    m_templates.erase(m_templates.begin() + static_cast<std::ptrdiff_t>(i));
    light->release();
    removed = true;
  }
  return removed;
}

DeferredLight* DeferredRenderer::getLightTemplate(const std::wstring& name) const {
  return findNamedObject(m_templates, name);
}

void DeferredRenderer::clearLights() {
  // The lists are emptied by the swap before anything is released, so code reached from a release
  // finds no entry that is about to go.
  std::vector<DeferredLight*> lights;
  lights.swap(m_lights);
  for (DeferredLight* light : lights) light->release();
  std::vector<DeferredLight*> templates;
  templates.swap(m_templates);
  for (DeferredLight* light : templates) light->release();
  std::vector<PostEffect*> effects;
  effects.swap(m_lightPostRenderer.getChain());
  m_lightPostRenderer.setLastExtraPassTarget(nullptr);
  for (PostEffect* effect : effects) effect->release();
}

// ------------------------------------------------------------ saving

void DeferredRenderer::saveBuffers(const std::wstring& directory) {
  // CreateDirectoryW also fails for a directory that exists, so a named dump goes into a new
  // directory or is not written. An empty name writes into the current directory.
  if (!directory.empty() && !CreateDirectoryW(directory.c_str(), nullptr)) return;
  const std::wstring prefix = directory.empty() ? std::wstring() : directory + L"\\";
  // Depth is R32F and the light buffer may be A16B16G16R16F. DDS stores such formats as they are,
  // which PNG cannot do.
  const struct {
    IDirect3DTexture9* texture;
    const wchar_t* name;
    D3DXIMAGE_FILEFORMAT format;
  } files[] = {{m_lightTex, L"m_light_tex.dds", D3DXIFF_DDS},
               {m_colorTex, L"m_color_tex.png", D3DXIFF_PNG},
               {m_normalTex, L"m_normal_tex.png", D3DXIFF_PNG},
               {m_depthTex, L"m_depth_tex.dds", D3DXIFF_DDS},
               {m_miscTex, L"m_misc_tex.dds", D3DXIFF_DDS}};
  for (const auto& f : files) {
    if (f.texture == nullptr) continue;
    const std::wstring path = prefix + f.name;
    D3DXSaveTextureToFileW(path.c_str(), f.format, f.texture, nullptr);
  }
}

// ------------------------------------------------------------ the frame

void DeferredRenderer::render(Camera& camera) {
  ProfileScope scope(L"DeferredRenderer");
  {
    ProfileScope s(L"DeferredRenderer.ClearGBuffer");
    clearGBuffer();
  }
  {
    ProfileScope s(L"DeferredRenderer.CreateGBuffer");
    createGBuffer(camera);
  }
  {
    ProfileScope s(L"DeferredRenderer.RenderLights");
    // A copy: a light may be removed while the frame runs.
    const std::vector<DeferredLight*> lights = m_lights;
    for (DeferredLight* light : lights) renderLight(*light);
    renderEmissive();
  }
  {
    ProfileScope s(L"DeferredRenderer.Post");
    // The post effects must not draw with the additive blending of the light stage. compose calls
    // this again, for which a state block already released is simply skipped.
    restoreRenderStates();
    postProcessLightTex();
  }
  {
    ProfileScope s(L"DeferredRenderer.Compose");
    compose();
  }
}

// Answers ahead of the frame whether a directional light from the list will put light on the
// surfaces. The first test gathers what createGBuffer, renderDirectionalLight and compose each
// need, so a change to their early exits belongs here as well.
bool DeferredRenderer::willShadeLitSurfaces(Camera& camera) {
  Effect* effect = m_effects[FX_DIRECTIONAL];
  if (!m_enabled || !m_buffersCreated || !m_mrt || m_gbufferPass == nullptr || m_quadBuffer == nullptr ||
      effect == nullptr || effect->getD3DXEffect() == nullptr || m_effects[FX_COMPOSE] == nullptr ||
      m_effects[FX_COMPOSE]->getD3DXEffect() == nullptr) {
    return false;
  }
  for (DeferredLight* light : m_lights) {
    if (light == nullptr || light->getType() != DeferredLight::DIR) continue;
    // The distance is updated before the faded intensity is read, in the same order as in the
    // light drawing. Otherwise the answer would come from the camera position of an earlier
    // update.
    if (light->usesDistance()) light->updateDistance(camera.getEyePosition());
    if (light->getFadedIntensity() != 0.0f) return true;
  }
  return false;
}

// The caller has chosen the technique, set the parameters and render target, and opened the scene.
// An effect that fails to begin draws nothing.
void DeferredRenderer::drawQuad(ID3DXEffect* fx, bool onlyWhereDrawn) {
  IDirect3DDevice9* dev = device();
  if (dev == nullptr || fx == nullptr || m_quadBuffer == nullptr) return;
  StreamGuard guard(dev);
  UINT passes = 0;
  if (FAILED(fx->Begin(&passes, 0))) return;
  for (UINT p = 0; p < passes; ++p) {
    // BeginPass applies the render states written in the effect's pass. The depth test is set
    // after it, so that the pass cannot overwrite it, and is undone before EndPass.
    fx->BeginPass(p);
    {
      // The quad lies at the far end of the depth range: the depth test
      // passes only where the G-buffer pass left a surface nearer than
      // that, and the pixels of the empty background are never shaded.
      LightDepthTest depthTest(dev, onlyWhereDrawn, D3DCMP_GREATER);
      dev->SetStreamSource(0, m_quadBuffer, 0, sizeof(QuadVertex));
      dev->SetFVF(kQuadFVF);
      dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    fx->EndPass();
  }
  fx->End();
}

void DeferredRenderer::setTechnique(ID3DXEffect* fx, const char* name) {
  if (fx != nullptr) fx->SetTechnique(name);
}

void DeferredRenderer::clearGBuffer() {
  PerfEvent event(L"clear deferred");
  Effect* clear = m_effects[FX_CLEAR];
  IDirect3DDevice9* dev = device();
  if (clear == nullptr || clear->getD3DXEffect() == nullptr || dev == nullptr || !m_buffersCreated) return;
  // GetRenderTarget adds a reference to the surface it returns, so previous must be released after
  // it is bound again. The other drawing methods here save and restore target 0 in the same way.
  IDirect3DSurface9* previous = nullptr;
  if (FAILED(dev->GetRenderTarget(0, &previous))) previous = nullptr;
  // The depth buffer is cleared once, with the first targets, unless it
  // holds the scene's depth already (setSceneDepthDrawn).
  bool depthCleared = false;
  if (m_mrt) {
    // Colour and misc are "nothing here" at zero: cleared together (with
    // the depth buffer). The normal (0.5, 0.5, 0.5, 0) and the far depth (1)
    // are filled as the clear effect would write them, which costs a
    // fraction of shading every pixel of four targets, and are left out of
    // the clear, which the fill overwrites. The effect draws when a fill
    // fails.
    dev->SetRenderTarget(0, m_colorSurface);
    dev->SetRenderTarget(1, m_miscSurface);
    // Clear reaches every bound render target, so this one call empties colour and misc together.
    // Both are bound for that reason, and nothing else may be bound here.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | (m_sceneDepthDrawn ? 0 : D3DCLEAR_ZBUFFER), 0x00000000, 1.0f, 0);
    depthCleared = true;
    dev->SetRenderTarget(1, nullptr);
    // ARGB 0x80 is 128 / 255, about 0.5, the encoded zero of a normal. If the first fill fails the
    // second is skipped, and the effect below then writes both targets.
    const bool filled = SUCCEEDED(dev->ColorFill(m_normalSurface, nullptr, D3DCOLOR_ARGB(0, 0x80, 0x80, 0x80))) &&
                        SUCCEEDED(dev->ColorFill(m_depthSurface, nullptr, D3DCOLOR_ARGB(0xff, 0xff, 0xff, 0xff)));
    if (!filled) {
      // Colour is still bound as target 0, so this restores the order colour, normal, depth, misc
      // in which createGBuffer binds them too.
      dev->SetRenderTarget(1, m_normalSurface);
      dev->SetRenderTarget(2, m_depthSurface);
      dev->SetRenderTarget(3, m_miscSurface);
      dev->BeginScene();
      ID3DXEffect* fx = clear->getD3DXEffect();
      setTechnique(fx, "Technique_3Rts");
      drawQuad(fx);
      dev->EndScene();
    }
    // Targets 1 to 3 have to go before the light buffer is cleared. Since Clear covers all bound
    // targets, it would otherwise wipe the normal and depth just filled to 0.
    for (DWORD i = 1; i < 4; ++i) dev->SetRenderTarget(i, nullptr);
  }
  dev->SetRenderTarget(0, m_lightSurface);
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | (depthCleared ? 0 : D3DCLEAR_ZBUFFER), 0x00000000, 1.0f, 0);
  dev->EndScene();
  if (previous != nullptr) {
    dev->SetRenderTarget(0, previous);
    previous->Release();
  }
}

void DeferredRenderer::createGBuffer(Camera& camera) {
  PerfEvent event(L"create deferred");
  IDirect3DDevice9* dev = device();
  // A G-buffer not drawn holds the clear's "no glow".
  m_glowCover = ScreenCover::kNone;
  if (m_gbufferPass != nullptr && m_mrt && dev != nullptr && m_buffersCreated) {
    IDirect3DSurface9* previous = nullptr;
    if (FAILED(dev->GetRenderTarget(0, &previous))) previous = nullptr;
    dev->SetRenderTarget(0, m_colorSurface);
    dev->SetRenderTarget(1, m_normalSurface);
    dev->SetRenderTarget(2, m_depthSurface);
    dev->SetRenderTarget(3, m_miscSurface);
    dev->BeginScene();
    if (g_wireframe) dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    m_gbufferPass->setRenderParams(RenderParams(nullptr, nullptr, true, false, !m_emissive));
    m_gbufferPass->watchGlow();
    m_gbufferPass->render(camera);
    // Asked after the pass has rendered, as the area comes from what it drew. m_glowRect matters
    // only when the answer is kPart; renderEmissive ignores it otherwise.
    m_glowCover = m_gbufferPass->glowArea(m_glowRect);
    // The debug drawings below write the targets with effects of their own.
    if (g_drawOctree || g_drawBoundingBoxes) m_glowCover = ScreenCover::kWhole;
    if (g_wireframe) dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    if (g_drawOctree && m_scenegraph != nullptr) m_scenegraph->renderOctree(camera);
    if (g_drawBoundingBoxes && m_scenegraph != nullptr) m_scenegraph->renderObjectBoxes(camera);
    dev->EndScene();
    // As long as these stay bound the light draws would go to them as well, and the light shaders
    // have to read them as textures.
    for (DWORD i = 1; i < 4; ++i) dev->SetRenderTarget(i, nullptr);
    if (previous != nullptr) {
      dev->SetRenderTarget(0, previous);
      previous->Release();
    }
  }
  // Sets up the light stage, whether or not the pass above drew. The camera is borrowed until
  // compose drops it, and clearing m_prepared makes prepareShaders send this frame's matrices and
  // eye position instead of trusting last frame's.
  m_camera = &camera;
  m_prepared = 0;
  createLightBlendState();
}

void DeferredRenderer::createLightBlendState() {
  IDirect3DDevice9* dev = device();
  if (dev == nullptr) return;
  releaseCom(m_lightBlendState);
  // Captures the device's current states before they are changed below, so this must come first.
  // State blocks do not hold render targets, which is why the drawing methods put those back
  // themselves.
  if (FAILED(dev->CreateStateBlock(D3DSBT_ALL, &m_lightBlendState))) m_lightBlendState = nullptr;
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // Source and destination both count in full: a pixel lit by 0.3 and then by 0.5 ends at 0.8. The
  // order of the lights does not matter as long as the buffer does not saturate.
  dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
  // The light volumes are wound inwards: with counter-clockwise culling the
  // far half of the sphere draws from outside, all of it from inside.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// The counterpart of createLightBlendState. The shadow map functions call the pair around their
// drawing, so that casters are not blended additively and the next light gets its blending back.
void DeferredRenderer::restoreRenderStates() {
  if (m_lightBlendState == nullptr) return;
  m_lightBlendState->Apply();
  releaseCom(m_lightBlendState);
}

void DeferredRenderer::postProcessLightTex() {
  m_lightPostRan = false;
  if (!m_lightPostRenderer.canRender() || m_camera == nullptr) return;
  // With this option the chain runs only while m_blurLights is on, the same switch that lets
  // shadowTechnique choose the soft variants.
  if (m_onlyWithSoftShadows && !m_blurLights) return;
  IDirect3DDevice9* dev = device();
  if (dev == nullptr || !m_buffersCreated || m_lightSurface == nullptr) return;
  PerfEvent event(L"PostProcessLightTex");
  IDirect3DSurface9* previous = nullptr;
  if (FAILED(dev->GetRenderTarget(0, &previous))) previous = nullptr;
  // The chain starts from the light buffer and ends in a target of its own. The result is copied
  // back into m_lightSurface, so compose can read m_lightTex whether or not the chain ran.
  m_lightPostRenderer.setLastResult(m_lightSurface);
  m_lightPostRenderer.renderExtraPasses(*m_camera);
  m_lightPostRenderer.render(*m_camera);
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;
  if (m_lightPostRenderer.getResult(texture, surface)) {
    m_lightPostRan = SUCCEEDED(dev->StretchRect(surface, nullptr, m_lightSurface, nullptr, D3DTEXF_NONE));
  }
  if (previous != nullptr) {
    dev->SetRenderTarget(0, previous);
    previous->Release();
  }
}

void DeferredRenderer::compose() {
  PerfEvent event(L"compose deferred");
  restoreRenderStates();
  Effect* effect = m_effects[FX_COMPOSE];
  IDirect3DDevice9* dev = device();
  if (effect != nullptr && effect->getD3DXEffect() != nullptr && dev != nullptr && m_buffersCreated) {
    IDirect3DSurface9* previous = nullptr;
    if (FAILED(dev->GetRenderTarget(0, &previous))) previous = nullptr;
    dev->SetRenderTarget(0, m_resultSurface);
    dev->BeginScene();
    ID3DXEffect* fx = effect->getD3DXEffect();
    setTechnique(fx, "Compose");
    fx->SetTexture("colorMap", m_colorTex);
    fx->SetTexture("normalMap", m_normalTex);
    fx->SetTexture("depthMap", m_depthTex);
    fx->SetTexture("miscMap", m_miscTex);
    fx->SetTexture("lightMap", m_lightTex);
    fx->SetTexture("forwardMap", m_forwardTexture);
    drawQuad(fx);
    dev->EndScene();
    if (previous != nullptr) {
      dev->SetRenderTarget(0, previous);
      previous->Release();
    }
  }
  // The camera belongs to whoever called render. Set to null even when nothing was composed, it
  // makes the light methods do nothing outside a frame.
  m_camera = nullptr;
}

// ------------------------------------------------------------ light stage

namespace {

// The corners of a hull around a spot light's cone cut off at its reach, on
// the screen in pixels (x to the right, y down): the apex (left out for a
// lamp at the eye, whose cone the far end's outline bounds) and a polygon
// around the cut's circle. False when the cone cannot be bounded so (it opens
// too wide, or a corner lies behind the camera's near plane).
bool spotLightHull(const Camera& camera, const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float radius,
                   float thetaDegrees, UINT width, UINT height, std::vector<D3DXVECTOR2>& corners) {
  corners.clear();
  D3DXVECTOR3 axis = direction;
  // Written as negated comparisons so that NaN is rejected along with zero length, zero radius and
  // wide angles. thetaDegrees is the half angle of the cone; towards 90 its tangent, and with it
  // the polygon, would grow without limit.
  if (!(D3DXVec3Length(&axis) > 0.0f) || !(radius > 0.0f) || !(thetaDegrees < 80.0f)) return false;
  D3DXVec3Normalize(&axis, &axis);
  double nearClip = 0.0, farClip = 0.0;
  camera.getNearFar(nearClip, farClip);
  // In a perspective projection clip.w is the depth in front of the eye. Points close to 0 would
  // be thrown far off by the division and points behind the eye mirrored, so a corner nearer than
  // half the near distance makes the hull fail.
  const float minDepth = static_cast<float>(nearClip) * 0.5f;
  const D3DXMATRIX& viewProjection = camera.getViewProjectionMatrix();
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  auto add = [&](const D3DXVECTOR3& point) {
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &point, &viewProjection);
    if (!(clip.w > minDepth)) return false;
    const float x = clip.x / clip.w, y = clip.y / clip.w;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    // Clip space runs from -1 to 1 with y up, the screen from 0 with y down. On 800 x 600, x = 0.5
    // becomes 600 and y = 0.5 becomes 150.
    corners.emplace_back((x * 0.5f + 0.5f) * w, (0.5f - y * 0.5f) * h);
    return true;
  };
  const D3DXVECTOR3 fromEye = position - camera.getEyePosition();
  // The limit is a thousandth of the radius but at least 0.001: 0.02 for a radius of 20.
  // renderVolumeLight uses the same test to skip the shadow map.
  const bool atEye = D3DXVec3Length(&fromEye) <= kSameSpotAsEye * std::max(radius, 1.0f);
  if (!atEye && !add(position)) return false;
  constexpr int kSides = 16;
  const float pi = 3.14159265f;
  // Dividing by cos(pi / 16) makes the polygon enclose the circle: its edges touch it and its
  // corners stand outside. For 30 degrees and radius 10 the circle is 5.77 wide and the corners
  // lie at 5.89. Without it the cone would stick out between two corners.
  const float ring = radius * std::tan(thetaDegrees * kDegreesToRadians) / std::cos(pi / kSides);
  D3DXVECTOR3 side;
  // The helper axis must not be parallel to the cone's axis, or the cross product below would be
  // close to zero and give no usable side vector.
  const D3DXVECTOR3 up = std::fabs(axis.y) > 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
  D3DXVec3Cross(&side, &axis, &up);
  D3DXVec3Normalize(&side, &side);
  D3DXVECTOR3 other;
  D3DXVec3Cross(&other, &axis, &side);
  const D3DXVECTOR3 centre = position + axis * radius;
  for (int i = 0; i < kSides; ++i) {
    const float angle = 2.0f * pi * static_cast<float>(i) / kSides;
    if (!add(centre + (side * std::cos(angle) + other * std::sin(angle)) * ring)) return false;
  }
  return true;
}

// Pixels from..to (a pixel wider on each side) as whole pixels on a screen
// of size pixels.
std::pair<LONG, LONG> pixelSpan(float from, float to, float size) {
  // The first value is included, the second is not, as in a RECT. 10.4 to 20.2 gives 9 to 22. A
  // span wholly past the edge of an 800 pixel screen gives 800 to 800, which emptyRect recognises.
  return {static_cast<LONG>(std::floor(std::clamp(from - 1.0f, 0.0f, size))),
          static_cast<LONG>(std::ceil(std::clamp(to + 1.0f, 0.0f, size)))};
}

// The bounds of the hull's corners on a screen of width x height pixels, a
// pixel wider all round.
RECT cornerBounds(const std::vector<D3DXVECTOR2>& corners, UINT width, UINT height) {
  float minX = 3.4028235e38f, minY = 3.4028235e38f, maxX = -3.4028235e38f, maxY = -3.4028235e38f;
  for (const D3DXVECTOR2& c : corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  RECT r;
  std::tie(r.left, r.right) = pixelSpan(minX, maxX, static_cast<float>(width));
  std::tie(r.top, r.bottom) = pixelSpan(minY, maxY, static_cast<float>(height));
  return r;
}

bool emptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

RECT spotLightScreenRect(const Camera& camera, const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float radius,
                         float thetaDegrees, UINT width, UINT height) {
  std::vector<D3DXVECTOR2> corners;
  // A cone that cannot be bounded gets the whole screen. That costs pixels but never cuts off
  // light.
  if (!spotLightHull(camera, position, direction, radius, thetaDegrees, width, height, corners))
    return RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  return cornerBounds(corners, width, height);
}

std::vector<RECT> spotLightScreenBands(const Camera& camera, const D3DXVECTOR3& position, const D3DXVECTOR3& direction,
                                       float radius, float thetaDegrees, UINT width, UINT height, int bands) {
  std::vector<D3DXVECTOR2> corners;
  // Three kinds of result: the whole screen as one band when there is no hull, no band at all when
  // the cone misses the screen, and otherwise up to the wanted number of bands from top to bottom.
  if (!spotLightHull(camera, position, direction, radius, thetaDegrees, width, height, corners)) {
    const RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    if (emptyRect(whole)) return {};
    return {whole};
  }
  const RECT bounds = cornerBounds(corners, width, height);
  if (emptyRect(bounds)) return {};
  if (bands < 2) return {bounds};
  const LONG rows = bounds.bottom - bounds.top;
  // No more bands than rows, so that each has at least one. The division below would otherwise
  // yield bands without height.
  bands = static_cast<int>(std::min<LONG>(bands, rows));
  std::vector<RECT> result;
  result.reserve(static_cast<std::size_t>(bands));
  for (int b = 0; b < bands; ++b) {
    // A band's bottom comes from the same formula as the next one's top, so there are no gaps and
    // no overlaps: 10 rows in 4 bands split at 0, 2, 5, 7 and 10. Overlapping rows would be lit
    // twice by the additive blending.
    RECT band{bounds.left, bounds.top + rows * b / bands, bounds.right, bounds.top + rows * (b + 1) / bands};
    // The hull's width over the band's rows, a pixel more above and below:
    // its corners within those rows and where its edges cross their ends.
    // Every segment between two corners lies in the hull and its edges are
    // among them, so the extremes are the hull's own.
    const float top = static_cast<float>(band.top) - 1.0f, bottom = static_cast<float>(band.bottom) + 1.0f;
    float minX = 3.4028235e38f, maxX = -3.4028235e38f;
    auto take = [&](float x) {
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
    };
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const D3DXVECTOR2& a = corners[i];
      if (a.y >= top && a.y <= bottom) take(a.x);
      for (std::size_t j = i + 1; j < corners.size(); ++j) {
        const D3DXVECTOR2& c = corners[j];
        for (const float y : {top, bottom}) {
          // Goes on only when the two corners lie on different sides of y, which also keeps the
          // divisor from being zero. From (10, 0) to (30, 40) the line y = 10 is crossed at 10 +
          // 20 * 0.25 = 15.
          if ((a.y < y) == (c.y < y) || a.y == c.y) continue;
          take(a.x + (c.x - a.x) * ((y - a.y) / (c.y - a.y)));
        }
      }
    }
    if (minX > maxX) continue;  // the hull misses these rows
    const auto [left, right] = pixelSpan(minX, maxX, static_cast<float>(width));
    band.left = std::max(band.left, left);
    band.right = std::min(band.right, right);
    if (band.right > band.left) result.push_back(band);
  }
  return result;
}

float DeferredRenderer::lightIntensity(float intensity) const {
  // An 8-bit light buffer cannot hold more than 1, so 2.5 becomes 1 there; with HDR_DEFERRED the
  // value passes unchanged.
  if ((m_hdrMode & HDR_DEFERRED) == 0) intensity = std::clamp(intensity, 0.0f, 1.0f);
  return intensity;
}

const char* DeferredRenderer::shadowTechnique(DeferredLight& light, const char* plain, const char* shadows,
                                              const char* soft) {
  // Soft shadows need both the renderer's switch and a light that can use them; with either
  // missing, the hard shadow technique is taken.
  if (light.getShadowType() == DeferredLight::SHADOW_NONE) return plain;
  return m_blurLights && light.canUseSoftShadows() ? soft : shadows;
}

void DeferredRenderer::renderLight(DeferredLight& light) {
  const std::wstring eventName = L"renderLight " + light.getName();
  PerfEvent event(eventName.c_str());
  switch (light.getType()) {
    case DeferredLight::POINT:
      renderPointLight(light);
      break;
    case DeferredLight::DIR:
      renderDirectionalLight(light);
      break;
    case DeferredLight::SPOT:
      renderSpotLight(light);
      break;
    case DeferredLight::COMBINATION:
      // A combination adds no light of its own, it just draws its children, which may be
      // combinations again. It must not contain itself, directly or through a child, or this would
      // not end.
      for (std::size_t i = 0; i < light.getChildCount(); ++i) renderLight(*light.getChild(i));
      break;
    default:
      break;
  }
}

void DeferredRenderer::prepareShaders(DWORD bits) {
  // Effect parameters keep their values between draws, so what all lights of a kind share is sent
  // once per frame. A bit in m_prepared records that; it is set only when the effect was there to
  // receive the values.
  if ((m_prepared & bits) == bits || m_camera == nullptr) return;
  const D3DXVECTOR3 eye = m_camera->getEyePosition();
  const D3DXMATRIX& view = m_camera->getViewMatrix();
  const D3DXMATRIX& projection = m_camera->getProjectionMatrix();
  const D3DXMATRIX& inverse = m_camera->getInverseViewProjectionMatrix();
  auto volumeLight = [&](DWORD bit, int index, const wchar_t* eventName) {
    if ((bits & bit) == 0 || (m_prepared & bit) != 0 || m_effects[index] == nullptr) return;
    ID3DXEffect* fx = m_effects[index]->getD3DXEffect();
    if (fx == nullptr) return;
    PerfEvent e(eventName);
    fx->SetMatrix("View", &view);
    fx->SetMatrix("Projection", &projection);
    fx->SetFloatArray("cameraPosition", &eye.x, 3);
    fx->SetMatrix("InvertViewProjection", &inverse);
    fx->SetTexture("colorMap", m_colorTex);
    fx->SetTexture("normalMap", m_normalTex);
    fx->SetTexture("depthMap", m_depthTex);
    fx->SetFloatArray("halfPixel", &m_halfPixel.x, 2);
    m_prepared |= bit;
  };
  volumeLight(PREPARED_POINT, FX_POINT, L"prepareShaders POINTLIGHT");
  volumeLight(PREPARED_SPOT, FX_SPOT, L"prepareShaders SPOTLIGHT");
  if ((bits & PREPARED_DIR) != 0 && (m_prepared & PREPARED_DIR) == 0 && m_effects[FX_DIRECTIONAL] != nullptr) {
    if (ID3DXEffect* fx = m_effects[FX_DIRECTIONAL]->getD3DXEffect()) {
      PerfEvent e(L"prepareShaders DIRECTIONAL");
      // No view or projection matrix here: the directional light draws the quad, whose vertices
      // are in pixels already. It does get the misc map, which the volume lights are not given.
      fx->SetFloatArray("cameraPosition", &eye.x, 3);
      fx->SetMatrix("InvertViewProjection", &inverse);
      fx->SetTexture("colorMap", m_colorTex);
      fx->SetTexture("normalMap", m_normalTex);
      fx->SetTexture("depthMap", m_depthTex);
      fx->SetTexture("miscMap", m_miscTex);
      m_prepared |= PREPARED_DIR;
    }
  }
}

namespace {

// The radius of the largest sphere about the origin inside the light
// volume's mesh: the smallest distance of a face's plane from the centre
// (the mesh is a sphere of radius one made of flat faces). 0 when the mesh
// cannot be read.
float volumeInradius(ID3DXMesh* mesh) {
  if (mesh == nullptr || mesh->GetNumFaces() == 0 || mesh->GetNumBytesPerVertex() < sizeof(D3DXVECTOR3)) return 0.0f;
  const DWORD stride = mesh->GetNumBytesPerVertex();
  const DWORD vertices = mesh->GetNumVertices();
  // Meshes use 16-bit indices unless created with the 32-bit option. Reading them at the wrong
  // width would pick the wrong corners for every face.
  const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
  void* vertexData = nullptr;
  void* indexData = nullptr;
  if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertexData))) return 0.0f;
  if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &indexData))) {
    mesh->UnlockVertexBuffer();
    return 0.0f;
  }
  auto position = [&](DWORD i) {
    D3DXVECTOR3 v;
    // Reads the first three floats of the vertex as its position, so it expects the position at
    // the start of the layout. memcpy avoids any assumption about alignment.
    std::memcpy(&v, static_cast<const BYTE*>(vertexData) + static_cast<std::size_t>(i) * stride, sizeof(v));
    return v;
  };
  float inradius = 3.4028235e38f;
  for (DWORD f = 0; f < mesh->GetNumFaces() && inradius > 0.0f; ++f) {
    DWORD index[3];
    for (DWORD k = 0; k < 3; ++k)
      index[k] =
          wide ? static_cast<const DWORD*>(indexData)[f * 3 + k] : static_cast<const WORD*>(indexData)[f * 3 + k];
    // An index beyond the vertices means that the data is not understood. The result becomes 0,
    // which also ends the measuring, and the caller then does without the depth test.
    if (index[0] >= vertices || index[1] >= vertices || index[2] >= vertices) {
      inradius = 0.0f;
      break;
    }
    const D3DXVECTOR3 a = position(index[0]), b = position(index[1]), c = position(index[2]);
    D3DXVECTOR3 normal;
    const D3DXVECTOR3 ab = b - a, ac = c - a;
    D3DXVec3Cross(&normal, &ab, &ac);
    const float length = D3DXVec3Length(&normal);
    if (!(length > 1e-12f)) continue;  // a degenerate face bounds nothing
    // The cross product's length cancels out of the dot product, leaving the plane's distance from
    // the origin. A face whose plane lies at z = 0.98 gives 0.98, whatever its size.
    inradius = std::min(inradius, std::fabs(D3DXVec3Dot(&normal, &a)) / length);
  }
  mesh->UnlockIndexBuffer();
  mesh->UnlockVertexBuffer();
  // If no face counted, the starting value is still there and must not pass for a huge radius, so
  // it becomes 0 as well.
  return inradius < 3.4028235e38f && std::isfinite(inradius) ? inradius : 0.0f;
}

}  // namespace

void DeferredRenderer::renderPointLight(DeferredLight& light) { renderVolumeLight(light, false); }

void DeferredRenderer::renderSpotLight(DeferredLight& light) { renderVolumeLight(light, true); }

// Point and spot lights draw the light sphere scaled to their radius into
// the light buffer (from inside the sphere with the culling turned round);
// a spot adds its direction and cone.
void DeferredRenderer::renderVolumeLight(DeferredLight& light, bool spot) {
  Effect* effect = m_effects[spot ? FX_SPOT : FX_POINT];
  IDirect3DDevice9* dev = device();
  // A missing mesh, effect, camera or target means that the light is left out of the frame;
  // nothing has been changed on the device up to this point.
  if (effect == nullptr || effect->getD3DXEffect() == nullptr || m_sphere == nullptr || m_sphere->m_mesh == nullptr ||
      m_camera == nullptr || dev == nullptr || !m_buffersCreated) {
    return;
  }
  ID3DXEffect* fx = effect->getD3DXEffect();
  const D3DXVECTOR3 p = light.getWorldPosition();
  const float radius = light.getRadius();
  if (!m_camera->isSphereInFrustum(p, radius)) return;
  const D3DXVECTOR3 eye = m_camera->getEyePosition();
  if (light.usesDistance()) light.updateDistance(eye);
  float intensity = light.getFadedIntensity();
  // A light faded to nothing leaves before its shadow map would be drawn, which saves the scene
  // pass too.
  if (intensity == 0.0f) return;
  const char* technique = spot ? "Spotlight" : "Pointlight";
  // A light at the camera's eye (the camera's own lamp) throws every shadow
  // behind its caster, where the camera cannot see it: no map is drawn.
  const D3DXVECTOR3 fromEye = p - eye;
  const bool atEye = D3DXVec3Length(&fromEye) <= kSameSpotAsEye * std::max(radius, 1.0f);
  if (light.getShadowType() != DeferredLight::SHADOW_NONE && !atEye) {
    // Without a map to read (no target or no shadow pass) the light draws
    // unshadowed rather than dark.
    if (spot ? createShadowMapSpot(light, fx) : createShadowMapPoint(light, fx)) {
      // The map is drawn before BeginScene and the change of target below, because the shadow
      // functions open scenes and set targets of their own and scenes cannot be nested.
      technique = spot ? shadowTechnique(light, "Spotlight", "Spotlight_Shadows", "Spotlight_SoftShadows")
                       : shadowTechnique(light, "Pointlight", "Pointlight_Shadows", "Pointlight_SoftShadows");
    }
  }
  setTechnique(fx, technique);
  prepareShaders(spot ? PREPARED_SPOT : PREPARED_POINT);
  IDirect3DSurface9* previous = nullptr;
  if (FAILED(dev->GetRenderTarget(0, &previous))) previous = nullptr;
  dev->SetRenderTarget(0, m_lightSurface);
  dev->BeginScene();
  const D3DXVECTOR3 toEye = eye - p;
  // Decides the culling. From outside, the near and the far half of the sphere cover the same
  // pixels, and only one of them may draw or the light would be added twice.
  const bool outside = D3DXVec3Length(&toEye) > radius;
  // From inside the volume every pixel lies behind one of its far faces:
  // a surface beyond them (or the empty background) is out of the light's
  // reach and is left out by the depth test. The volume is grown by the
  // mesh's flatness so that its faces lie outside the true sphere, unless
  // that would take them past the far plane.
  if (m_sphereInradius < 0.0f) m_sphereInradius = volumeInradius(m_sphere->m_mesh);
  float volumeRadius = radius;
  bool depthTested = false;
  // A measured value of 0.5 or less, which includes the 0 of an unreadable mesh, is not used for
  // growing. The volume then keeps its plain radius and draws without the depth test.
  if (!outside && m_sphereInradius > 0.5f) {
    double nearClip = 0.0, farClip = 0.0;
    m_camera->getNearFar(nearClip, farClip);
    const float grown = radius / std::min(m_sphereInradius, 1.0f);
    // The left side is the farthest the grown sphere can reach from the eye. With radius 10 and an
    // inradius of 0.98 it grows to 10.2; seen from 3 away that is 13.2, fine for a far plane at
    // 1000 but not at 13, where faces would be clipped and their pixels lost.
    if (D3DXVec3Length(&toEye) + grown < static_cast<float>(farClip) * 0.99f) {
      volumeRadius = grown;
      depthTested = true;
    }
  }
  UINT passes = 0;
  // The parameters are set between Begin and BeginPass, which sends them to the device. Set after
  // BeginPass they would need a CommitChanges to take effect.
  fx->Begin(&passes, 0);
  D3DXMATRIX scale, move, world;
  D3DXMatrixScaling(&scale, volumeRadius, volumeRadius, volumeRadius);
  D3DXMatrixTranslation(&move, p.x, p.y, p.z);
  world = scale * move;
  fx->SetMatrix("World", &world);
  intensity = lightIntensity(intensity);
  m_lastIntensity = intensity;
  fx->SetFloat("lightIntensity", intensity);
  fx->SetVector("lightColor", &light.getColor());
  fx->SetVector("lightAmbientColor", &light.getAmbientColor());
  fx->SetFloatArray("lightPosition", &p.x, 3);
  // The shader gets the light's true radius, not volumeRadius. Growing the mesh changes which
  // pixels are visited, not how far the light reaches.
  fx->SetFloat("lightRadius", radius);
  fx->SetFloat("lightFalloffRadius", light.getFalloffRadius());
  if (spot) {
    D3DXVECTOR3 direction = light.getWorldDirection();
    D3DXVec3Normalize(&direction, &direction);
    fx->SetFloatArray("lightDirection", &direction.x, 3);
    // Passed as a cosine, 0.5 for 60 degrees, so it can be compared with a dot product directly. A
    // wider cone has a smaller value.
    fx->SetFloat("lightTheta", std::cos(light.getTheta() * kDegreesToRadians));
    fx->SetFloat("lightFalloffTheta", light.getFalloffTheta());
  }
  fx->SetFloatArray("shadowDenisty", &light.getShadowDensity().x, 3);
  fx->SetFloatArray("lightSpecularMulti", &light.getSpecularMultiplier().x, 2);
  // Paired with the flip after the draw under the same condition. If one of them were missed, the
  // next lights would start with the culling turned round.
  if (outside) m_d3d->flipCullMode();
  // A spot lights only what its cone reaches: the pixels beyond its bounds
  // on the screen are left out (a lamp at the camera covers the whole
  // screen with its sphere), in bands of rows each as wide as the cone is
  // there, so that the corners beside the cone's round outline are left
  // out too (the shader gives them nothing, at the full price of a pixel).
  std::vector<RECT> bands;
  bool scissor = false;
  if (spot) {
    D3DVIEWPORT9 viewport{};
    // Read after the light surface was bound, since setting target 0 resets the viewport to that
    // target's full size. The bands are thus in pixels of the light buffer.
    dev->GetViewport(&viewport);
    bands = spotLightScreenBands(*m_camera, p, light.getWorldDirection(), radius, light.getTheta(), viewport.Width,
                                 viewport.Height, kSpotScissorBands);
    // No band means that the cone misses the screen. Begin has run already, so the passes are set
    // to 0 and control still goes through End and the restoring below.
    if (bands.empty()) passes = 0;
    for (const RECT& band : bands) {
      scissor = scissor || band.left > 0 || band.top > 0 || band.right < static_cast<LONG>(viewport.Width) ||
                band.bottom < static_cast<LONG>(viewport.Height);
    }
    // Needed only when some band is smaller than the viewport. A single full-screen band takes the
    // plain path, and the loop below then runs once without a scissor rectangle.
    if (scissor) dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  }
  StreamGuard guard(dev);
  for (UINT pass = 0; pass < passes; ++pass) {
    fx->BeginPass(pass);
    {
      LightDepthTest depthTest(dev, depthTested, D3DCMP_GREATEREQUAL);
      // Each band draws the complete sphere and lets the scissor cut it. As the bands do not
      // overlap, no pixel gets the light twice.
      for (std::size_t band = 0; band < (scissor ? bands.size() : 1); ++band) {
        if (scissor) dev->SetScissorRect(&bands[band]);
        // A mesh without attribute entries still has to draw, so at least subset 0 is tried.
        for (DWORD subset = 0; subset < std::max<DWORD>(m_sphere->m_numAttributes, 1); ++subset) {
          m_sphere->m_mesh->DrawSubset(subset);
        }
      }
    }
    fx->EndPass();
  }
  fx->End();
  if (scissor) dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  if (outside) m_d3d->flipCullMode();
  dev->EndScene();
  if (previous != nullptr) {
    dev->SetRenderTarget(0, previous);
    previous->Release();
  }
}

void DeferredRenderer::renderDirectionalLight(DeferredLight& light) {
  // A directional light has no reach on the screen to cut by, so it draws the full quad and needs
  // neither a frustum test nor a volume. Apart from that the order is that of the volume lights:
  // intensity, shadow map, technique, then target and scene.
  Effect* effect = m_effects[FX_DIRECTIONAL];
  IDirect3DDevice9* dev = device();
  if (effect == nullptr || effect->getD3DXEffect() == nullptr || m_camera == nullptr || dev == nullptr ||
      !m_buffersCreated) {
    return;
  }
  ID3DXEffect* fx = effect->getD3DXEffect();
  if (light.usesDistance()) light.updateDistance(m_camera->getEyePosition());
  float intensity = light.getFadedIntensity();
  if (intensity == 0.0f) return;
  const char* technique = "Directionallight";
  if (light.getShadowType() != DeferredLight::SHADOW_NONE) {
    // Without a map to read (no target or no shadow pass) the light draws
    // unshadowed rather than dark.
    if (createShadowMapDir(light, fx)) {
      technique =
          shadowTechnique(light, "Directionallight", "Directionallight_Shadows", "Directionallight_SoftShadows");
    }
  }
  setTechnique(fx, technique);
  prepareShaders(PREPARED_DIR);
  IDirect3DSurface9* previous = nullptr;
  if (FAILED(dev->GetRenderTarget(0, &previous))) previous = nullptr;
  dev->SetRenderTarget(0, m_lightSurface);
  dev->BeginScene();
  intensity = lightIntensity(intensity);
  m_lastIntensity = intensity;
  D3DXVECTOR3 direction = light.getWorldDirection();
  D3DXVec3Normalize(&direction, &direction);
  fx->SetFloat("lightIntensity", intensity);
  fx->SetVector("lightColor", &light.getColor());
  fx->SetVector("lightAmbientColor", &light.getAmbientColor());
  fx->SetFloatArray("lightDirection", &direction.x, 3);
  fx->SetFloatArray("shadowDenisty", &light.getShadowDensity().x, 3);
  fx->SetFloatArray("lightSpecularMulti", &light.getSpecularMultiplier().x, 2);
  fx->SetBool("isSkyLight", light.isSkyLight() ? TRUE : FALSE);
  // An empty pixel gets no light: only the surfaces are shaded.
  drawQuad(fx, true);
  dev->EndScene();
  if (previous != nullptr) {
    dev->SetRenderTarget(0, previous);
    previous->Release();
  }
}

void DeferredRenderer::renderEmissive() {
  // Reset before the checks, so the flag tells about this frame even when the method leaves early.
  m_emissiveDrawn = false;
  Effect* effect = m_effects[FX_EMISSIVE];
  IDirect3DDevice9* dev = device();
  if (!m_emissive || effect == nullptr || effect->getD3DXEffect() == nullptr || m_camera == nullptr || dev == nullptr ||
      !m_buffersCreated) {
    return;
  }
  // Where nothing drawn can have left a glow the term adds 0: it is drawn
  // within the bounds of what can glow, and not at all without such a thing.
  if (m_glowCover == ScreenCover::kNone) return;
  ID3DXEffect* fx = effect->getD3DXEffect();
  setTechnique(fx, "EmissiveLight");
  {
    PerfEvent e(L"prepareShaders EMISSIVE");
    fx->SetTexture("colorMap", m_colorTex);
    fx->SetTexture("miscMap", m_miscTex);
  }
  IDirect3DSurface9* previous = nullptr;
  if (FAILED(dev->GetRenderTarget(0, &previous))) previous = nullptr;
  dev->SetRenderTarget(0, m_lightSurface);
  dev->BeginScene();
  // Three cases: nothing was left out above already, kPart cuts the quad to m_glowRect, and any
  // other cover draws the full quad without a scissor.
  const bool scissor = m_glowCover == ScreenCover::kPart;
  if (scissor) {
    const RECT area{m_glowRect.left, m_glowRect.top, m_glowRect.right, m_glowRect.bottom};
    dev->SetScissorRect(&area);
    dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  }
  // An empty pixel has no colour to light.
  drawQuad(fx, true);
  if (scissor) dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  m_emissiveDrawn = true;
  dev->EndScene();
  if (previous != nullptr) {
    dev->SetRenderTarget(0, previous);
    previous->Release();
  }
}

// ------------------------------------------------------------ shadow maps

bool DeferredRenderer::ensureSpotShadowTarget(DeferredLight& light) {
  const int size = light.getShadowMapSize();
  // One target serves all spot lights with the same map size. A light with another size makes it
  // anew, so mixing sizes in one frame recreates the target at each change.
  if (size == m_spotSize && m_spotTex != nullptr) return true;
  releaseCom(m_spotSurface);
  releaseCom(m_spotTex);
  releaseCom(m_spotRender);
  // Stays at -1 until everything below has succeeded. After a failure the next call therefore
  // tries again instead of trusting half a target.
  m_spotSize = -1;
  IDirect3DDevice9* dev = device();
  if (dev == nullptr || size <= 0) return false;
  const UINT s = static_cast<UINT>(size);
  if (!createTarget(dev, s, s, D3DFMT_R32F, m_spotTex, m_spotSurface)) return false;
  // The render-to-surface object brings a depth buffer of the map's own size, so the map may be
  // larger than the screen's depth buffer.
  if (FAILED(D3DXCreateRenderToSurface(dev, s, s, D3DFMT_R32F, TRUE, D3DFMT_D24X8, &m_spotRender))) {
    m_spotRender = nullptr;
    releaseCom(m_spotSurface);
    releaseCom(m_spotTex);
    return false;
  }
  // Called for the depth range; position and size are overwritten with the map's.
  dev->GetViewport(&m_spotViewport);
  m_spotViewport.X = 0;
  m_spotViewport.Y = 0;
  m_spotViewport.Width = s;
  m_spotViewport.Height = s;
  m_spotSize = size;
  return true;
}

bool DeferredRenderer::ensureCubeShadowTarget(DeferredLight& light) {
  const int size = light.getShadowMapSize();
  if (size == m_cubeSize && m_cubeTarget != nullptr && m_cubeTarget->getCubeTexture() != nullptr) return true;
  // The TextureCube object is made once and then reused for other sizes. After a failed create it
  // stays, with m_cubeSize at -1, and the next call tries again.
  if (m_cubeTarget == nullptr) m_cubeTarget = new TextureCube();
  m_cubeSize = -1;
  if (size <= 0) return false;
  if (!m_cubeTarget->create(static_cast<UINT>(size), 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT)) {
    return false;
  }
  m_cubeSize = size;
  return true;
}

bool DeferredRenderer::ensureDirShadowTargets(DeferredLight& light) {
  const int size = light.getShadowMapSize();
  // All split maps lie side by side in one texture, so both the map size and the number of splits
  // must match: three splits of 1024 need an atlas of 3072 x 1024.
  if (size == m_pssmSize && m_pssmAtlas != nullptr && static_cast<int>(m_pssmSplits) == light.getPSSMLevels()) {
    return true;
  }
  // The limit of three is written into the light itself. That way the test above matches from the
  // next call on, and the pass is later given the same count as the atlas holds.
  if (light.getPSSMLevels() > 3) light.setPSSMLevels(3);
  releaseCom(m_pssmAtlasSurface);
  releaseCom(m_pssmAtlas);
  m_pssmSplits = 0;
  m_pssmSize = -1;
  // The pass may keep a far split from an earlier frame. A new atlas holds none of them, so it has
  // to draw them all again.
  if (m_dirShadowPass != nullptr) m_dirShadowPass->forgetSplits();
  IDirect3DDevice9* dev = device();
  const int levels = light.getPSSMLevels();
  if (dev == nullptr || size <= 0 || levels <= 0) return false;
  const UINT s = static_cast<UINT>(size);
  if (!createTarget(dev, s * static_cast<UINT>(levels), s, D3DFMT_R32F, m_pssmAtlas, m_pssmAtlasSurface)) {
    mainLog().write(100, LOG_TYPE_ERROR,
                    L"DeferredRenderer: no shadow atlas of " + std::to_wstring(levels) + L" split maps of " +
                        std::to_wstring(size) + L" texels; the sun draws without shadows\n");
    return false;
  }
  m_pssmSplits = static_cast<std::size_t>(levels);
  m_pssmSize = size;
  return true;
}

bool DeferredRenderer::createShadowMapPoint(DeferredLight& light, ID3DXEffect* fx) {
  if (light.getType() != DeferredLight::POINT || light.getShadowType() == DeferredLight::SHADOW_NONE) return false;
  PerfEvent event(L"createShadowMapPoint");
  // A dynamic light draws its map on every call. Any other kind draws only when it asks for an
  // update and otherwise reads its stored copy, for which the shared target is neither needed nor
  // touched.
  const bool dynamic = light.getShadowType() == DeferredLight::DYNAMIC;
  bool draw = true, reuse = false;
  if (!dynamic && !light.needsShadowUpdate()) {
    draw = false;
    reuse = true;
  } else if (!ensureCubeShadowTarget(light)) {
    return false;
  }
  IDirect3DDevice9* dev = device();
  bool bound = false;
  if (m_camera != nullptr && m_pointShadowPass != nullptr && dev != nullptr) {
    if (draw) {
      // Takes off the additive blending for the shadow draw; createLightBlendState after it
      // captures the states again and puts the blending back. The two flips of the culling are
      // paired in the same way.
      restoreRenderStates();
      dev->BeginScene();
      m_d3d->flipCullMode();
      // Far everywhere first: the pass may be configured to clear only
      // its depth.
      if (IDirect3DCubeTexture9* cube = m_cubeTarget->getCubeTexture()) {
        for (UINT face = 0; face < 6; ++face) {
          IDirect3DSurface9* surface = nullptr;
          if (SUCCEEDED(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface))) {
            dev->ColorFill(surface, nullptr, 0xffffffff);
            surface->Release();
          }
        }
      }
      m_pointShadowPass->setCubeMap(m_cubeTarget);
      // The depth range ends at the light's radius, since nothing beyond it is lit and so nothing
      // there can need a shadow.
      m_pointShadowPass->setDepthRange(0.1, light.getRadius());
      const D3DXVECTOR3 eye = m_camera->getEyePosition();
      m_pointShadowPass->setRenderParams(RenderParams(nullptr, &eye, false, false, true));
      m_pointShadowPass->setPosition(light.getWorldPosition(), true);
      m_pointShadowPass->render(*m_camera);
      m_d3d->flipCullMode();
      dev->EndScene();
      ++m_shadowDraws[0];
      createLightBlendState();
    }
    fx->SetInt("g_ShadowMapSize", light.getShadowMapSize());
    // Null when there is neither a stored copy nor a target. The return value then tells
    // renderVolumeLight to keep the unshadowed technique.
    IDirect3DCubeTexture9* cube =
        reuse ? light.getCubeShadowCopy() : (m_cubeTarget != nullptr ? m_cubeTarget->getCubeTexture() : nullptr);
    fx->SetTexture("shadowMapCube", cube);
    bound = cube != nullptr;
  }
  // The next point light draws over the shared cube, so a light that will not redraw each frame
  // needs its own copy now.
  if (!dynamic && draw && m_cubeTarget != nullptr) light.storeCubeShadow(m_cubeTarget->getCubeTexture());
  return bound;
}

bool DeferredRenderer::createShadowMapSpot(DeferredLight& light, ID3DXEffect* fx) {
  if (light.getType() != DeferredLight::SPOT || light.getShadowType() == DeferredLight::SHADOW_NONE) return false;
  PerfEvent event(L"createShadowMapSpot");
  const bool dynamic = light.getShadowType() == DeferredLight::DYNAMIC;
  bool draw = true, reuse = false;
  if (!dynamic && !light.needsShadowUpdate()) {
    draw = false;
    reuse = true;
  } else if (!ensureSpotShadowTarget(light)) {
    return false;
  }
  IDirect3DDevice9* dev = device();
  bool bound = false;
  if (m_camera != nullptr && m_spotShadowPass != nullptr && dev != nullptr) {
    // Built even when the stored map is reused, because the shader needs the light's matrix to
    // look up either map. It is released once the matrix has been computed into a value of its
    // own.
    LookAtCamera* spotCamera = new LookAtCamera(L"");
    const D3DXVECTOR3 p = light.getWorldPosition();
    D3DXVECTOR3 direction = light.getWorldDirection();
    D3DXVec3Normalize(&direction, &direction);
    // A light looking straight up or down needs another up vector than the
    // world's.
    spotCamera->setUpVector(std::fabs(direction.y) > 0.99f ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0));
    spotCamera->setEyePosition(p);
    spotCamera->setLookAtPosition(p + direction);
    spotCamera->setNearFar(0.1, light.getRadius());
    spotCamera->setAspectRatio(1.0f);
    // Theta is the half angle, so 30 gives a field of view of 60 degrees. With the aspect ratio of
    // 1 the square map just encloses the cone.
    spotCamera->setFovWithAspect(2.0 * light.getTheta(), -1.0);
    spotCamera->updateMatrices();
    if (draw && m_spotRender != nullptr) {
      restoreRenderStates();
      // This BeginScene binds the map with its depth buffer and opens the scene, and its EndScene
      // puts the former targets back. No device BeginScene may be added around it.
      if (SUCCEEDED(m_spotRender->BeginScene(m_spotSurface, &m_spotViewport))) {
        // White is 1.0 in the R32F map, the farthest depth, so places where no caster draws throw
        // no shadow.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xffffffff, 1.0f, 0);
        m_d3d->flipCullMode();
        const D3DXVECTOR3 eye = m_camera->getEyePosition();
        m_spotShadowPass->setRenderParams(RenderParams(nullptr, &eye, false, false, true));
        m_spotShadowPass->render(*spotCamera);
        m_d3d->flipCullMode();
        m_spotRender->EndScene(D3DX_FILTER_NONE);
        ++m_shadowDraws[1];
      }
      createLightBlendState();
    }
    const D3DXMATRIX viewProjection = spotCamera->getViewMatrix() * spotCamera->getProjectionMatrix();
    fx->SetMatrix("matLightViewProj", &viewProjection);
    fx->SetInt("g_ShadowMapSize", light.getShadowMapSize());
    IDirect3DTexture9* map = reuse ? light.getSpotShadowCopy() : m_spotTex;
    fx->SetTexture("shadowMapPlanar", map);
    bound = map != nullptr;
    spotCamera->release();
  }
  // As for the point light, the shared map is overwritten by the next spot light, so a light that
  // is not dynamic keeps a copy.
  if (!dynamic && draw) light.storeSpotShadow(m_spotSurface);
  return bound;
}

bool DeferredRenderer::createShadowMapDir(DeferredLight& light, ID3DXEffect* fx) {
  if (light.getType() != DeferredLight::DIR || light.getShadowType() == DeferredLight::SHADOW_NONE) return false;
  PerfEvent event(L"createShadowMapDir");
  const bool dynamic = light.getShadowType() == DeferredLight::DYNAMIC;
  bool draw = true, reuse = false;
  if (!dynamic && !light.needsShadowUpdate()) {
    draw = false;
    reuse = true;
  } else if (!ensureDirShadowTargets(light)) {
    return false;
  }
  IDirect3DDevice9* dev = device();
  // The matrices and split distances belong to exactly one atlas. They come from the pass when it
  // has just drawn and from the light when its stored atlas is used; mixing the two would look up
  // shadows in the wrong place.
  std::vector<D3DXMATRIX> matrices;
  std::vector<float> splits;
  bool bound = false;
  if (m_camera != nullptr && m_dirShadowPass != nullptr && dev != nullptr) {
    if (draw) {
      restoreRenderStates();
      dev->BeginScene();
      D3DXVECTOR3 direction = light.getWorldDirection();
      D3DXVec3Normalize(&direction, &direction);
      // The pass clears the maps it draws (and fills them all with far when
      // nothing casts a shadow); far splits may keep last frame's map.
      m_dirShadowPass->setSplitCount(light.getPSSMLevels());
      m_dirShadowPass->setTarget(m_pssmAtlasSurface, light.getShadowMapSize());
      m_dirShadowPass->setLambda(light.getPSSMLambda());
      m_dirShadowPass->setLightDirection(direction);
      m_dirShadowPass->render(*m_camera);
      m_dirShadowPass->getSplitMatrices(matrices);
      m_dirShadowPass->getSplitDistances(splits);
      dev->EndScene();
      ++m_shadowDraws[2];
      createLightBlendState();
    } else {
      matrices = light.getStoredSplitMatrices();
      splits = light.getStoredSplitPositions();
    }
    fx->SetInt("g_ShadowMapSize", light.getShadowMapSize());
    IDirect3DTexture9* atlas = reuse ? light.getDirShadowCopy() : m_pssmAtlas;
    // The splits the atlas holds side by side.
    int held = 0;
    D3DSURFACE_DESC desc{};
    if (atlas != nullptr && light.getShadowMapSize() > 0 && SUCCEEDED(atlas->GetLevelDesc(0, &desc))) {
      // Counted from the texture in use rather than from the light's setting, so it also fits a
      // stored copy: 3072 / 1024 = 3.
      held = static_cast<int>(desc.Width / static_cast<UINT>(light.getShadowMapSize()));
    }
    fx->SetTexture("shadowMapDir", atlas);
    // The shader arrays have fixed sizes, five distances and four matrices. Unused entries are
    // sent as 0 and identity, so no values of an earlier light remain, and surplus entries are
    // dropped.
    float positions[5] = {0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < splits.size() && i < 5; ++i) positions[i] = splits[i];
    fx->SetFloatArray("splitpositions", positions, 5);
    D3DXMATRIX lightMatrices[4];
    for (D3DXMATRIX& m : lightMatrices) D3DXMatrixIdentity(&m);
    for (std::size_t i = 0; i < matrices.size() && i < 4; ++i) lightMatrices[i] = matrices[i];
    fx->SetMatrixArray("viewToLightProj", lightMatrices, 4);
    fx->SetMatrix("invertProj", &m_camera->getInverseProjectionMatrix());
    fx->SetInt("splitCount", held);
    // Needs at least one split map and one matrix. Otherwise the light draws with the plain
    // technique.
    bound = held > 0 && !matrices.empty();
  }
  // Atlas, matrices and distances are stored together, so that later frames can reuse them as one
  // consistent set.
  if (!dynamic && draw) light.storeDirShadows(m_pssmAtlasSurface, matrices, splits);
  return bound;
}

}  // namespace Trov
