#include "tools/worldview/WorldView.h"

#include <cstring>

#include "engine/core/Window.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/DeferredLight.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/PostEffectKinds.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPass.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SunLightSystem.h"
#include "engine/trov/SceneFiles.h"
#include "engine/trov/TrovEngine.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/crt.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"

namespace worldview {

using namespace Trov;

namespace {

// The seed of the process-wide generator before the world loads: the trees
// and the arranged copies stand where they stood the last time.
constexpr unsigned kWorldSeed = 1;

// Frames drawn before the one that is read: the environment cube is drawn
// every fourth frame, from the first on; the second frame sees the light
// and shadow maps the first one made.
constexpr int kFramesPerShot = 2;

// The clock the render passes throttle by (a pass drawn every so many
// milliseconds, the environment cube, the depth read-back, a timed shadow):
// the world's own. Each shot starts a minute after the last, so every
// throttled pass draws in its first frame, and each frame goes on by the
// 1/60 s it updates the world by. On the real clock what the passes of a
// shot drew hung on how long its frames took, that is on how busy the
// machine was.
DWORD g_worldClock = 0;
constexpr DWORD kShotMilliseconds = 60000;
constexpr DWORD kFrameMilliseconds = 1000 / 60;
DWORD worldClock() { return g_worldClock; }

MyQuality quality(int level) {
  switch (level) {
    case 0:
      return NONE;
    case 1:
      return LOW;
    case 2:
      return MEDIUM;
    default:
      return HIGH;
  }
}

// The post effects of a chain entry that cannot draw: the entry itself, or
// the members of a group.
void collectUnusable(PostEffect* effect, std::vector<std::string>& out) {
  if (auto* group = dynamic_cast<PE_Combiniation*>(effect)) {
    for (PostEffect* member : group->getMembers()) collectUnusable(member, out);
    return;
  }
  if (!effect->isReady()) out.push_back(win32::wideToUtf8(effect->getName()));
}

}  // namespace

struct WorldView::State {
  Window window;
  std::unique_ptr<D3DInitParams> params;
  D3DInterface* d3d = nullptr;
  TrovEngine* engine = nullptr;
  std::vector<BaseObjekt*> loaded;
  std::unique_ptr<LookAtCamera> camera;
  bool opened = false;
};

WorldView::WorldView() : m_state(std::make_unique<State>()) {}

WorldView::~WorldView() {
  // The engine object and its device live until the process ends; the
  // window and the parameters they were made with stay with them.
  if (m_state != nullptr && m_state->engine != nullptr) {
    static std::vector<State*> kept;
    kept.push_back(m_state.release());
  }
}

bool WorldView::open(const std::filesystem::path& root, UINT width, UINT height, std::string& why) {
  State& s = *m_state;
  if (s.opened || s.engine != nullptr) {
    why = "a world is open already";
    return false;
  }
  std::error_code ec;
  std::filesystem::current_path(root, ec);
  if (ec) {
    why = "cannot enter the game root " + root.string();
    return false;
  }
  if (!d3d9::openGLAvailable(&why)) {
    why = "no OpenGL here: " + why;
    return false;
  }
  // The engine object registers the object kinds and joins the objects to
  // its terrain, splines, particles and deferred lights; its device starts
  // here on OpenGL with the one display mode asked for.
  s.engine = &TrovEngine::getInstance();
  s.d3d = D3DInterface::getInstance();
  RenderPass::setTickSource(&worldClock);
  s.d3d->setDirect3DFactory([width, height](UINT version) -> IDirect3D9* {
    if (version != D3D_SDK_VERSION) return nullptr;
    return d3d9::createGLDirect3D({D3DDISPLAYMODE{width, height, 60, D3DFMT_X8R8G8B8}});
  });
  win32::takeMessageBoxes();
  s.params = std::make_unique<D3DInitParams>(&s.window);
  s.params->m_displayMode = D3DDISPLAYMODE{width, height, 60, D3DFMT_X8R8G8B8};
  if (!s.d3d->init(*s.params)) {
    why = "no OpenGL device (see the render log)";
    return false;
  }
  if (s.d3d->getScreenWidth() != width || s.d3d->getScreenHeight() != height) {
    why = "the device did not start at " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  Effect::useEffectCache = false;
  Effect::writeEffectCache = false;
  s.engine->getObjektManager()->createBoxBuffers();

  win32::srand(kWorldSeed);
  SceneParts parts;
  parts.textures = s.d3d->getTextureManager();
  parts.effects = EffectManager::getInstance();
  parts.meshes = s.d3d->getMeshManager();
  parts.splines = s.engine->getSplineManager();
  parts.objects = s.engine->getObjektManager();
  parts.particles = PartikelManager::getInstance();
  parts.graph = s.engine->getSceneGraph();
  parts.render = s.engine->getRenderManager();
  std::wstring missing;
  if (!loadSceneFiles(SceneFiles::demoWorld(), parts, s.loaded, missing)) {
    why = "the world's files did not all load:" + win32::wideToUtf8(L" " + missing);
    return false;
  }
  if (s.loaded.empty()) {
    why = "no objects in the world";
    return false;
  }
  s.camera = std::make_unique<LookAtCamera>(L"WorldView");
  s.opened = true;
  return true;
}

std::vector<std::string> WorldView::problems() const {
  std::vector<std::string> out;
  const State& s = *m_state;
  if (!s.opened) return out;
  for (BaseObjekt* o : s.loaded) {
    // Objects kept out of the scene (the editor's gizmo, the particles'
    // models) are not drawn.
    if (o->getSceneGraphNode() == nullptr) continue;
    auto* mesh = dynamic_cast<MeshObjekt*>(o);
    if (o->getEffect() == nullptr || (mesh != nullptr && mesh->getMesh() == nullptr)) {
      out.push_back("object " + win32::wideToUtf8(o->getName()));
    }
  }
  std::vector<std::string> effects;
  for (PostEffect* effect : s.engine->getRenderManager()->getActivePostEffects()) collectUnusable(effect, effects);
  for (const std::string& name : effects) out.push_back("post effect " + name);
  return out;
}

bool WorldView::draw(const Shot& shot, Picture& out, std::string& why) {
  State& s = *m_state;
  if (!s.opened) {
    why = "no world open";
    return false;
  }
  RenderManager& render = *s.engine->getRenderManager();
  SceneGraph& graph = *s.engine->getSceneGraph();
  render.setShadowQuality(quality(shot.quality));
  render.setWaterQuality(quality(shot.quality));
  render.setSkipPostEffects(shot.skipPostEffects);
  render.setHDRMode(shot.hdrMode);
  if (render.setDeferredRendering(shot.deferred) != shot.deferred) {
    why = shot.deferred ? "deferred lighting does not start here (see the render log)" : "deferred lighting stays on";
    return false;
  }

  SunLightSystem& sun = graph.getSunLightSystem();
  sun.setTimeOfDay(shot.hour, shot.minute, 0);
  sun.updateLighting();

  g_worldClock += kShotMilliseconds;
  LookAtCamera& camera = *s.camera;
  camera.setAspectRatio(static_cast<float>(s.d3d->getScreenWidth()) / static_cast<float>(s.d3d->getScreenHeight()));
  camera.setFov(shot.fov);
  camera.setNearFar(shot.nearClip, shot.farClip);
  camera.setEyePosition(shot.eye);
  camera.setLookAtPosition(shot.lookAt);
  camera.setKeysDisabled(true);
  // The depth of field focuses where the camera looks.
  camera.setFocalParams(OTHER, true, false);
  camera.updateMatrices();

  for (int frame = 0; frame < std::max(shot.frames, kFramesPerShot); ++frame) {
    // The game's update: the objects (lights follow the day cycle), the
    // deferred sun with the day cycle, the render stages; then its frame.
    // A step long enough that the focus settles at once.
    camera.update(1.0);
    graph.update(camera, false);
    if (DeferredLight* light = render.getDeferredRenderer()->getLight(L"sunlight")) {
      const D3DXCOLOR& diffuse = sun.getDiffuseColor();
      const D3DXCOLOR& ambient = sun.getAmbientColor();
      light->setDirection(-sun.getLightDirection());
      light->setColor(D3DXVECTOR4(diffuse.r, diffuse.g, diffuse.b, diffuse.a));
      light->setAmbientColor(D3DXVECTOR4(ambient.r, ambient.g, ambient.b, ambient.a));
      light->setIntensity(sun.getIntensity());
    }
    render.update(1.0 / 60.0);
    camera.setDeviceTransforms();
    render.render(camera);
    g_worldClock += kFrameMilliseconds;
  }

  IDirect3DDevice9* dev = s.d3d->getDevice();
  IDirect3DSurface9* back = nullptr;
  if (dev == nullptr || dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) {
    why = "the back buffer cannot be read";
    return false;
  }
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  bool ok = false;
  D3DLOCKED_RECT locked{};
  if (dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
      D3D_OK) {
    why = "no system-memory surface for the back buffer";
  } else if (dev->GetRenderTargetData(back, copy) != D3D_OK) {
    why = "the back buffer cannot be copied";
  } else if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
    why = "the back buffer's copy cannot be read";
  } else {
    out.width = desc.Width;
    out.height = desc.Height;
    out.pixels.resize(static_cast<std::size_t>(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) +
                                                               static_cast<std::size_t>(y) * locked.Pitch);
      for (UINT x = 0; x < desc.Width; ++x)
        out.pixels[static_cast<std::size_t>(y) * desc.Width + x] = row[x] | 0xff000000u;
    }
    copy->UnlockRect();
    ok = true;
  }
  if (copy != nullptr) copy->Release();
  back->Release();
  return ok;
}

const LookAtCamera& WorldView::camera() const { return *m_state->camera; }

RenderManager& WorldView::renderManager() { return *m_state->engine->getRenderManager(); }

SceneGraph& WorldView::sceneGraph() { return *m_state->engine->getSceneGraph(); }

IDirect3DDevice9* WorldView::device() const { return m_state->d3d != nullptr ? m_state->d3d->getDevice() : nullptr; }

bool savePng(IDirect3DDevice9* device, const Picture& picture, const std::filesystem::path& file, std::string& why) {
  if (device == nullptr || picture.width == 0 || picture.height == 0) {
    why = "no picture to write";
    return false;
  }
  IDirect3DSurface9* surface = nullptr;
  if (device->CreateOffscreenPlainSurface(picture.width, picture.height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                          nullptr) != D3D_OK) {
    why = "no surface for the picture";
    return false;
  }
  bool ok = false;
  D3DLOCKED_RECT locked{};
  if (surface->LockRect(&locked, nullptr, 0) == D3D_OK) {
    for (UINT y = 0; y < picture.height; ++y) {
      std::memcpy(static_cast<BYTE*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
                  &picture.pixels[static_cast<std::size_t>(y) * picture.width], picture.width * 4u);
    }
    surface->UnlockRect();
    ok = SUCCEEDED(D3DXSaveSurfaceToFileW(file.wstring().c_str(), D3DXIFF_PNG, surface, nullptr, nullptr));
    if (!ok) why = "cannot write " + file.string();
  } else {
    why = "the picture's surface cannot be written";
  }
  surface->Release();
  return ok;
}

bool loadPng(IDirect3DDevice9* device, const std::filesystem::path& file, Picture& picture, std::string& why) {
  if (device == nullptr) {
    why = "no device";
    return false;
  }
  IDirect3DTexture9* texture = nullptr;
  D3DXIMAGE_INFO info{};
  if (FAILED(D3DXCreateTextureFromFileExW(device, file.wstring().c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1,
                                          0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                          &info, nullptr, &texture))) {
    why = "cannot read " + file.string();
    return false;
  }
  bool ok = false;
  D3DLOCKED_RECT locked{};
  if (texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    picture.width = info.Width;
    picture.height = info.Height;
    picture.pixels.resize(static_cast<std::size_t>(info.Width) * info.Height);
    for (UINT y = 0; y < info.Height; ++y) {
      std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * info.Width],
                  static_cast<const BYTE*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch, info.Width * 4u);
    }
    texture->UnlockRect(0);
    ok = true;
  } else {
    why = "cannot read the pixels of " + file.string();
  }
  texture->Release();
  return ok;
}

}  // namespace worldview
