#include "engine/render/RenderManager.h"

#include <algorithm>
#include <sstream>

#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/render/PerfEvent.h"
#include "engine/render/PostEffectKinds.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/render/RenderPassShadow.h"
#include "engine/render/RenderPassWater.h"
#include "engine/render/RenderTargetPass.h"
#include "engine/scene/SceneGraph.h"

namespace Trov {

bool g_renderOverlayPasses = true;
bool g_deferredRendering = false;
DWORD g_hdrMode = 0;

namespace {

// A console quality word (lower-cased): "off", "low", "med", "high"; any
// other word NONE.
MyQuality consoleQuality(const std::wstring& word) {
  if (word == L"low") return LOW;
  if (word == L"med") return MEDIUM;
  if (word == L"high") return HIGH;
  return NONE;
}

}  // namespace

RenderManager::RenderManager(D3DInterface* d3d)
    : m_d3d(d3d != nullptr ? d3d : D3DInterface::getInstance()),
      m_hdrRenderer(m_d3d),
      m_postEffectRenderer(this, m_d3d),
      m_deferredRenderer(this, m_d3d),
      m_forwardRenderer(this, m_d3d) {
  registerCommands();
  m_hdrRenderer.modeChangedSignal.connect(this, &RenderManager::onHDRModeChanged);
  m_deferredRenderer.deferredChangedSignal.connect(this, &RenderManager::onDeferredChanged);
  // Post effects that read the G-buffer take it from the deferred renderer.
  m_postEffectRenderer.setGBufferSource([this](IDirect3DTexture9* textures[4]) {
    return m_deferredRenderer.getGBuffer(textures[0], textures[1], textures[2], textures[3]);
  });
  m_depthReader = std::make_unique<DepthReader>(*this);
  Camera::setDepthReader(m_depthReader.get());
}

RenderManager::~RenderManager() {
  Camera::setDepthReader(nullptr);
  m_forwardRenderer.clearRenderPasses(0);
  m_forwardRenderer.clearRenderPasses(1);
  for (RenderPass* pass : m_overlayPasses) pass->release();
  m_overlayPasses.clear();
  // The post effects go before the passes, so that their extra passes hand
  // back the activations they hold on passes that still exist.
  m_postEffectRenderer.getChain().clear();
  m_stringMappings.clear();
  m_handleWrites.clear();
  mappingsChanged();
  for (PostEffect* effect : m_postEffects) effect->release();
  m_postEffects.clear();
  for (RenderPass* pass : m_renderPasses) pass->releaseObject();
  m_renderPasses.clear();
  if (m_zBufferPass != nullptr) {
    m_zBufferPass->release();
    m_zBufferPass->releaseObject();
  }
  m_zBufferPass = nullptr;
}

// ------------------------------------------------------------ the frame

void RenderManager::render(Camera& camera) {
  D3DPERF_BeginEvent(kEventColour, L"RenderManager::render");
  ProfileScope frameScope(L"RenderManager");
  ++m_frameCount;
  {
    ProfileScope scope(L"RenderManager.ZBuffer");
    if (m_zBufferPass != nullptr && m_zBufferPass->shouldRender(m_frameCount)) m_zBufferPass->render(camera);
  }
  IDirect3DDevice9* dev = m_d3d->getDevice();
  IDirect3DSurface9* backBuffer = nullptr;
  if (dev != nullptr && FAILED(dev->GetRenderTarget(0, &backBuffer))) backBuffer = nullptr;
  IDirect3DTexture9* currentTexture = nullptr;
  IDirect3DSurface9* currentSurface = backBuffer;
  // Without deferred lighting, HDR and a post effect that draws, nothing
  // reads the forward stage's picture: it draws straight into the back
  // buffer (no copy into it afterwards), and the post-effect chain makes no
  // copies of an image it would hand on unchanged.
  const bool postEffectsDraw = m_postEffectRenderer.willDraw();
  const bool forwardIntoBackBuffer =
      backBuffer != nullptr && !m_deferredRenderer.isEnabled() && m_hdrRenderer.getMode() == 0 && !postEffectsDraw;
  m_forwardRenderer.setDrawIntoCurrentTarget(forwardIntoBackBuffer);
  // Where an HDR chain of the deferred stage draws its picture: straight
  // into the back buffer when no post effect reads it (no copy afterwards).
  IDirect3DSurface9* deferredOutput = postEffectsDraw ? nullptr : backBuffer;
  {
    ProfileScope scope(L"RenderManager.ForwardRenderer");
    m_hdrRenderer.preForward(m_forwardRenderer);
    m_forwardRenderer.setDeferredShades(m_deferredRenderer.isEnabled() &&
                                        m_deferredRenderer.willShadeLitSurfaces(camera));
    m_forwardRenderer.render(camera);
    m_hdrRenderer.postForward(m_forwardRenderer);
    m_hdrRenderer.getResult(currentTexture, currentSurface);
    if (forwardIntoBackBuffer) {
      currentTexture = nullptr;
      currentSurface = backBuffer;
    }
  }
  {
    ProfileScope scope(L"RenderManager.DeferredRenderer");
    if (m_deferredRenderer.isEnabled()) {
      D3DPERF_BeginEvent(kEventColour, L"render Deferred");
      m_deferredRenderer.setForwardTexture(currentTexture);
      // The forward stage has just drawn the scene's depth.
      m_deferredRenderer.setSceneDepthDrawn(true);
      m_deferredRenderer.render(camera);
      m_deferredRenderer.setSceneDepthDrawn(false);
      D3DPERF_EndEvent();
      IDirect3DTexture9* texture = nullptr;
      IDirect3DSurface9* surface = nullptr;
      if (m_deferredRenderer.getResult(texture, surface)) {
        currentTexture = texture;
        currentSurface = surface;
      }
      m_hdrRenderer.afterStage(HDRRenderer::HDR_DEFERRED, currentTexture, currentSurface,
                               currentTexture != nullptr && currentSurface != nullptr, deferredOutput);
      m_hdrRenderer.getResult(currentTexture, currentSurface);
    } else if (m_hdrRenderer.runsAt(HDRRenderer::HDR_DEFERRED)) {
      // The HDR chain of the deferred stage runs on the forward result in
      // its place: without deferred lighting it would never tone-map.
      m_hdrRenderer.afterStage(HDRRenderer::HDR_DEFERRED, currentTexture, currentSurface,
                               currentTexture != nullptr && currentSurface != nullptr, deferredOutput);
      m_hdrRenderer.getResult(currentTexture, currentSurface);
    }
  }
  {
    // The post-effect chain over the result so far, then the HDR hook of
    // the stage with the chain's result (or, without effects, the input).
    ProfileScope scope(L"RenderManager.PostEffects");
    if (postEffectsDraw) {
      m_postEffectRenderer.setLastResult(currentSurface);
      m_postEffectRenderer.renderExtraPasses(camera);
      // Without an HDR chain after it the chain's picture is copied into
      // the back buffer below: its last effect copies it there itself.
      m_postEffectRenderer.setFinalTarget(m_hdrRenderer.runsAt(HDRRenderer::HDR_POSTEFFECTS) ? nullptr : backBuffer);
      m_postEffectRenderer.render(camera);
      IDirect3DTexture9* texture = nullptr;
      IDirect3DSurface9* surface = nullptr;
      if (m_postEffectRenderer.getResult(texture, surface)) {
        currentTexture = texture;
        currentSurface = surface;
      }
      m_postEffectRenderer.setFinalTarget(nullptr);
    }
    // The last stage: a chain run here draws its picture straight into the
    // back buffer where it can (no copy into it afterwards). A picture in
    // the back buffer already (drawn there by the forward stage or an
    // earlier chain) is the frame's and stays.
    if (backBuffer == nullptr || currentSurface != backBuffer) {
      m_hdrRenderer.afterStage(HDRRenderer::HDR_POSTEFFECTS, currentTexture, currentSurface,
                               currentTexture != nullptr && currentSurface != nullptr, backBuffer);
      m_hdrRenderer.getResult(currentTexture, currentSurface);
    }
  }
  if (dev != nullptr) {
    if (backBuffer != nullptr) dev->SetRenderTarget(0, backBuffer);
    if (currentSurface != nullptr && backBuffer != nullptr && currentSurface != backBuffer) {
      dev->StretchRect(currentSurface, nullptr, backBuffer, nullptr, D3DTEXF_NONE);
    }
    if (backBuffer != nullptr) backBuffer->Release();
    dev->BeginScene();
  }
  {
    ProfileScope scope(L"RenderManager.Overlay");
    if (g_renderOverlayPasses) {
      D3DPERF_BeginEvent(kEventColour, L"render Overlay Passes");
      // The overlay draws on a depth and stencil of its own, cleared before
      // its first pass. Without one nothing after the stage reads them (the
      // GUI's sprites leave the depth test off and clear the stencil they
      // clip with), and clearing the whole of both costs a software driver
      // a pass over the screen.
      bool cleared = false;
      for (RenderPass* pass : m_overlayPasses) {
        if (!pass->shouldRender(m_frameCount)) continue;
        if (!cleared && dev != nullptr)
          dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xff808080, 1.0f, 0);
        cleared = true;
        D3DPERF_BeginEvent(kEventColour, pass->getName().c_str());
        pass->render(camera);
        D3DPERF_EndEvent();
      }
      D3DPERF_EndEvent();
    }
  }
  if (dev != nullptr) dev->EndScene();
  D3DPERF_EndEvent();
}

void RenderManager::update(const double& dt) {
  ProfileScope scope(L"RenderManager.update");
  // A copy (kept between updates, so an update allocates nothing): an
  // effect may leave the chain while its clock runs.
  std::vector<PostEffect*> nested;
  std::vector<PostEffect*>& chain = m_advancing ? nested : m_advanceList;
  const bool outer = !m_advancing;
  m_advancing = true;
  chain.assign(m_postEffectRenderer.getChain().begin(), m_postEffectRenderer.getChain().end());
  for (PostEffect* effect : chain) effect->advanceTime(dt);
  chain.clear();
  if (outer) m_advancing = false;
}

void RenderManager::setScenegraph(SceneGraph* sceneGraph) {
  m_scenegraph = sceneGraph;
  for (RenderPass* pass : m_renderPasses) pass->setScenegraph(sceneGraph);
  for (PostEffect* effect : m_postEffectRenderer.getChain()) effect->loadEffect();
  m_forwardRenderer.setScenegraph(sceneGraph);
  m_hdrRenderer.resetAdaptationTime();
  m_deferredRenderer.setScenegraph(sceneGraph);
  m_deferredRenderer.setHDRMode(m_hdrRenderer.getMode());
  m_postEffectRenderer.setHDRMode(m_hdrRenderer.getMode());
  m_forwardRenderer.setHDRMode(m_hdrRenderer.getMode());
  // The z-buffer pass follows the graph too, also when it was asked for
  // before the first graph was set.
  if (m_zBufferPass != nullptr) m_zBufferPass->setScenegraph(sceneGraph);
}

// ------------------------------------------------------------ settings

void RenderManager::setShadowQuality(MyQuality quality) {
  for (RenderPass* pass : m_renderPasses) {
    if (auto* shadow = dynamic_cast<RenderPassShadow*>(pass)) shadow->setQuality(quality);
  }
  DeferredLight::setShadowQuality(quality);
  const MyQuality old = m_shadowQuality;
  m_shadowQuality = quality;
  if (quality != old) shadowQualityChangedSignal.emit(quality);
}

void RenderManager::setWaterQuality(MyQuality quality) {
  for (RenderPass* pass : m_renderPasses) {
    if (auto* water = dynamic_cast<RenderPassWater*>(pass)) water->setQuality(quality);
    if (auto* mirror = dynamic_cast<RenderPassReflection*>(pass)) mirror->setQuality(quality);
  }
  const MyQuality old = m_waterQuality;
  m_waterQuality = quality;
  if (quality != old) waterQualityChangedSignal.emit(quality);
}

MyQuality RenderManager::getShadowQuality() const { return m_shadowQuality == QUALITY_UNSET ? HIGH : m_shadowQuality; }

void RenderManager::setSkipPostEffects(DWORD level) {
  const DWORD old = m_skipPostEffects;
  m_skipPostEffects = level;
  for (PostEffect* effect : m_postEffectRenderer.getChain()) effect->setSkipLevel(level);
  if (level != old) skipPostEffectsChangedSignal.emit(level);
}

bool RenderManager::setDeferredRendering(bool on) {
  g_deferredRendering = on;
  return m_deferredRenderer.setEnabled(on);
}

void RenderManager::onDeferredChanged(const bool& on) {
  // The post-effect renderer's extra passes follow the mode first, then the
  // forward stage takes its pass list, then the post effects their technique.
  m_postEffectRenderer.setDeferred(on);
  m_forwardRenderer.useDeferredPassList(on);
  for (PostEffect* effect : m_postEffects) effect->setDeferred(on);
  for (PostEffect* effect : m_postEffectRenderer.getChain()) effect->setDeferred(on);
}

bool RenderManager::setHDRMode(DWORD mode) {
  g_hdrMode = mode;
  return m_hdrRenderer.setMode(mode);
}

void RenderManager::onHDRModeChanged(const DWORD& mode) {
  m_deferredRenderer.setHDRMode(mode);
  m_postEffectRenderer.setHDRMode(mode);
  m_forwardRenderer.setHDRMode(mode);
}

// ------------------------------------------------------------ passes

RenderPass* RenderManager::getRenderPass(const std::wstring& name) const {
  for (RenderPass* pass : m_renderPasses) {
    if (pass->getName() == name) return pass;
  }
  return nullptr;
}

RenderPassZBuffer* RenderManager::getZBufferPass() {
  if (m_zBufferPass == nullptr) {
    m_zBufferPass = new RenderPassZBuffer(L"ZBUFFER", this, m_d3d);
    m_zBufferPass->setScenegraph(m_scenegraph);
    m_zBufferPass->addRef();
  }
  return m_zBufferPass;
}

bool RenderManager::DepthReader::readDepthAt(D3DXVECTOR3& world, Camera& camera, const D3DXVECTOR2& screen,
                                             const int& renderMode) {
  return m_manager.getZBufferPass()->readDepthAt(world, camera, screen, renderMode);
}

void RenderManager::addOverlayPass(RenderPass* pass) {
  if (pass == nullptr) return;
  if (std::find(m_overlayPasses.begin(), m_overlayPasses.end(), pass) != m_overlayPasses.end()) return;
  m_overlayPasses.push_back(pass);
  pass->addRef();
}

// ------------------------------------------------------------ configuration

void RenderManager::load(const XMLNode& node) {
  for (XMLNode* child : node.getChildren()) {
    if (child->getName() != L"RENDERPASS") continue;
    RenderPass* pass = createRenderPass(*child, this, m_d3d);
    if (pass == nullptr) continue;
    for (std::size_t i = m_renderPasses.size(); i-- > 0;) {
      RenderPass* old = m_renderPasses[i];
      if (old->getName() != pass->getName()) continue;
      // The older pass of this name gives way: out of both forward lists
      // and the overlay list, so no holder keeps a pass that is gone.
      m_forwardRenderer.removeRenderPass(old, 0);
      m_forwardRenderer.removeRenderPass(old, 1);
      auto overlay = std::find(m_overlayPasses.begin(), m_overlayPasses.end(), old);
      if (overlay != m_overlayPasses.end()) {
        m_overlayPasses.erase(overlay);
        old->release();
      }
      m_postEffectRenderer.dropPassReference(*old);
      m_deferredRenderer.getLightPostEffectRenderer()->dropPassReference(*old);
      m_renderPasses.erase(m_renderPasses.begin() + static_cast<std::ptrdiff_t>(i));
      old->releaseObject();
    }
    m_renderPasses.push_back(pass);
    m_postEffectRenderer.takePassReference(*pass);
    m_deferredRenderer.getLightPostEffectRenderer()->takePassReference(*pass);
  }
  if (XMLNode* deferred = node.getChild(L"DEFERRED_RENDERING")) m_deferredRenderer.load(*deferred);
  if (XMLNode* hdr = node.getChild(L"HDR_RENDERING")) m_hdrRenderer.load(*hdr);
  for (XMLNode* child : node.getChildren()) {
    if (child->getName() != L"POSTEFFECT") continue;
    if (PostEffect* effect = createPostEffect(*child, &m_postEffectRenderer, &m_deferredRenderer)) {
      m_postEffects.push_back(effect);
    }
  }
  auto names = [&](const wchar_t* key) {
    std::vector<std::wstring> out;
    if (XMLNode* list = node.getChild(key)) {
      for (const XMLProperty* p : list->getProperties()) out.push_back(p->getValue());
    }
    return out;
  };
  for (const std::wstring& name : names(L"ACTIVE_RENDERPASSES")) {
    m_forwardRenderer.addRenderPass(name, 0);
    m_forwardRenderer.addRenderPass(name, 1);
  }
  for (const std::wstring& name : names(L"ACTIVE_RENDERPASSES_DEFERRED")) m_forwardRenderer.addRenderPass(name, 1);
  for (const std::wstring& name : names(L"ACTIVE_RENDERPASSES_FORWARD")) m_forwardRenderer.addRenderPass(name, 0);
  for (const std::wstring& name : names(L"ACTIVE_OVERLAYPASSES")) addOverlayPass(getRenderPass(name));
  loadPostEffects(node);
  if (const XMLAttribute* a = node.getAttribute(L"WATER_QUALITY"))
    setWaterQuality(static_cast<MyQuality>(readQualityWord(a->getValue())));
  if (const XMLAttribute* a = node.getAttribute(L"SHADOW_QUALITY"))
    setShadowQuality(static_cast<MyQuality>(readQualityWord(a->getValue())));
  if (const XMLAttribute* a = node.getAttribute(L"SKIP_POSTEFFECTS")) {
    setSkipPostEffects(static_cast<DWORD>(a->getInt()));
  }
}

void RenderManager::unload() {
  m_forwardRenderer.clearRenderPasses(0);
  m_forwardRenderer.clearRenderPasses(1);
  m_postEffectRenderer.getChain().clear();
  for (RenderPass* pass : m_overlayPasses) pass->release();
  m_overlayPasses.clear();
  m_stringMappings.clear();
  m_handleWrites.clear();
  mappingsChanged();
  m_postEffectRenderer.setLastExtraPassTarget(nullptr);
  // The post effects before the passes: their extra passes hand back the
  // activations they hold on the passes.
  for (PostEffect* effect : m_postEffects) effect->release();
  m_postEffects.clear();
  m_deferredRenderer.clearLights();
  for (RenderPass* pass : m_renderPasses) pass->releaseObject();
  m_renderPasses.clear();
}

// ------------------------------------------------------------ console

void RenderManager::registerCommands() {
  // The post-effect commands come first (RenderManagerPostEffects.cpp).
  addCommands(postEffectCommands());
  // A command that sets a value and answers "gesetzt".
  const auto setter = [](ConsoleCommand::Handler set) -> ConsoleCommand::Handler {
    return [set = std::move(set)](TypedConsoleCommand& typed) {
      set(typed);
      typed.setReply(L"gesetzt");
    };
  };
  const ConsoleCommand::Suggester qualityWords = [](const TypedConsoleCommand& typed,
                                                    std::vector<std::wstring>& suggestions) {
    const std::wstring t = typed.getArgumentLower(0);
    for (const wchar_t* word : {L"off", L"low", L"med", L"high"}) {
      if (std::wstring(word).rfind(t, 0) == 0) suggestions.push_back(word);
    }
  };
  addCommands({
      {L"RP_setShadowQuality", 1, L"RP_setShadowQuality OFF/LOW/MED/HIGH; setzt die Schattenqualität",
       setter([this](TypedConsoleCommand& t) { setShadowQuality(consoleQuality(t.getArgumentLower(0))); }),
       qualityWords},
      {L"RP_setWaterQuality", 1, L"RP_setWaterQuality OFF/LOW/MED/HIGH; setzt die Wasserqualität",
       setter([this](TypedConsoleCommand& t) { setWaterQuality(consoleQuality(t.getArgumentLower(0))); }),
       qualityWords},
      {L"RP_skipPosteffects", 1, L"RP_skipPosteffects 0 - 10; setzt die Posteffektqualität (kleiner ist besser)",
       setter([this](TypedConsoleCommand& t) { setSkipPostEffects(static_cast<DWORD>(t.getInt(0))); })},
      {L"RP_printActiveRefCnts", 0, L"RP_printActiveRefCnts; zeigt wie oft auf einen Renderpass verwiesen wird",
       [this](TypedConsoleCommand& typed) {
         std::wostringstream out;
         for (RenderPass* pass : m_renderPasses) out << pass->getName() << L" " << pass->getRefCount() << L"\n";
         typed.setReply(out.str());
       }},
      {L"RP_HDR", 1, L"RP_HDR 0-7; HDR aktivieren",
       setter([this](TypedConsoleCommand& t) { setHDRMode(static_cast<DWORD>(t.getInt(0))); })},
      {L"RP_HDR_MiddleGray", 1, L"RP_HDR_MiddleGray 0 - 1; Referenzwert für Tonemapping",
       setter([this](TypedConsoleCommand& t) { m_hdrRenderer.setMiddleGray(t.getFloat(0)); })},
      {L"RP_HDR_Tonemapping", 1, L"RP_HDR_Tonemapping 0 - 2; Tonemappingoperator 0 = aus",
       setter([this](TypedConsoleCommand& t) { m_hdrRenderer.setToneMapping(t.getInt(0)); })},
      {L"RP_HDR_Blueshift", 1, L"RP_HDR_Blueshift 0 / 1; Blueshift an / aus",
       setter([this](TypedConsoleCommand& t) { m_hdrRenderer.setBlueShift(t.getBool(0)); })},
      {L"RP_HDR_BloomStarScale", 2, L"RP_HDR_BloomStarScale bloom star; Bloom- und StarScale setzen",
       setter([this](TypedConsoleCommand& t) { m_hdrRenderer.setBloomStarScale(t.getFloat(0), t.getFloat(1)); })},
      {L"RP_HDR_GlareType", 1, L"RP_HDR_GlareType type; Glaretype setzen",
       setter([this](TypedConsoleCommand& t) { m_hdrRenderer.setGlareType(static_cast<unsigned>(t.getInt(0))); })},
      {L"RP_HDR_MinMaxLuminace", 2, L"RP_HDR_MinMaxLuminace min max; setze die maximal adaptierte Lichtstärke",
       setter([this](TypedConsoleCommand& t) { m_hdrRenderer.setMinMaxLuminance(t.getFloat(0), t.getFloat(1)); })},
      {L"RP_HDR_BrightPassParams", 2,
       L"RP_HDR_BrightPassParams threshold offset; setze die Parameter für den Brightpass",
       setter([this](TypedConsoleCommand& t) { m_hdrRenderer.setBrightPassParams(t.getFloat(0), t.getFloat(1)); })},
      {L"RP_HDR_SaveAll", 0, L"RP_HDR_SaveAll; speichert alle Deferred/HDR TexturBuffer",
       [this](TypedConsoleCommand& typed) {
         m_hdrRenderer.saveBuffers(typed.getArgument(0));
         typed.setReply(L"gespeichert!");
       }},
      {L"RP_DEF", 1, L"RP_DEF 0/1; aktiviert Deferred Rendering", setter([this](TypedConsoleCommand& t) {
         const bool on = t.getBool(0);
         g_deferredRendering = on;
         m_deferredRenderer.setEnabled(on);
       })},
      {L"RP_DEF_SaveAll", 0, L"RP_DEF_SaveAll; speichert alle Deferred TexturBuffer",
       [this](TypedConsoleCommand& typed) {
         m_deferredRenderer.saveBuffers(typed.getArgument(0));
         typed.setReply(L"gespeichert!");
       }},
      {L"RP_DEF_addPointLight", 7, L"RP_DEF_addPointLight Name color_hex x y z radius i; fügt ein Punktlicht hinzu",
       [this](TypedConsoleCommand& typed) { addLightCommand(DeferredLight::POINT, typed); }},
      {L"RP_DEF_addDirectionalLight", 6,
       L"RP_DEF_addDirectionalLight Name color_hex dx dy dz i; fügt ein Richtungslicht hinzu",
       [this](TypedConsoleCommand& typed) { addLightCommand(DeferredLight::DIR, typed); }},
      {L"RP_DEF_addSpotLight", 11,
       L"RP_DEF_addSpotLight Name color_hex x y z dx dy dz radius theta i; fügt ein Spotlicht hinzu",
       [this](TypedConsoleCommand& typed) { addLightCommand(DeferredLight::SPOT, typed); }},
      {L"RP_DEF_removeLight", 1, L"RP_DEF_removeLight Name; löscht ein vorhandenes Licht",
       [this](TypedConsoleCommand& typed) {
         DeferredLight* light = m_deferredRenderer.getLight(typed.getArgument(0));
         if (light != nullptr) {
           m_deferredRenderer.removeLight(light);
           typed.setReply(L"gelöscht!");
         } else {
           typed.setReply(L"es gibt kein Licht mit diesen Namen!");
         }
       }},
      {L"RP_DEF_BlurLights", 1, L"RP_DEF_BlurLights 0/1; zeichnet die Lightmap weich an/aus",
       setter([this](TypedConsoleCommand& t) { m_deferredRenderer.setBlurLights(t.getBool(0)); })},
  });
}

void RenderManager::addLightCommand(DeferredLight::LightType type, TypedConsoleCommand& typed) {
  const std::wstring lightName = typed.getArgument(0);
  // A second light of a name that is taken would be unreachable by name
  // (removal and the game find the first): the command refuses it.
  if (m_deferredRenderer.getLight(lightName) != nullptr) {
    typed.setReply(L"es gibt bereits ein Licht mit diesen Namen!");
    return;
  }
  const D3DXVECTOR4 colour = DeferredLight::colourFromARGB(typed.getHex(1));
  auto vec = [&](int first) {
    return D3DXVECTOR3(typed.getFloat(first), typed.getFloat(first + 1), typed.getFloat(first + 2));
  };
  DeferredLight* light = nullptr;
  if (type == DeferredLight::POINT) {
    light = DeferredLight::createPointLight(lightName, colour, vec(2), typed.getFloat(5), typed.getFloat(6));
  } else if (type == DeferredLight::DIR) {
    light = DeferredLight::createDirectionalLight(lightName, colour, vec(2), typed.getFloat(5));
  } else {
    light = DeferredLight::createSpotLight(lightName, colour, vec(2), vec(5), typed.getFloat(8), typed.getFloat(9),
                                           typed.getFloat(10));
  }
  const bool added = m_deferredRenderer.addLight(light);
  light->release();
  typed.setReply(added ? L"erstellt" : L"es gibt bereits ein Licht mit diesen Namen!");
}

}  // namespace Trov
