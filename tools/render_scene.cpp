// render_scene <game root> <out.png> [width height]: draws the demo scene
// (the props, the lake and the mirror with the demo textures, meshes and
// effects, lit by the menu's day cycle at noon, through the demo render
// configuration: environment cube, split shadows, water and mirror) once on
// the OpenGL device, offscreen, and writes the back buffer as a PNG. For
// people to look at the demo scene without starting the game. The effect cache is
// neither read nor written, so nothing lands in the game root.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/WaterObjekt.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SunLightSystem.h"
#include "engine/trov/SceneFiles.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"

namespace {

using namespace Trov;

int fail(const std::string& why) {
  std::fprintf(stderr, "render_scene: %s\n", why.c_str());
  return 1;
}

// The engine's device object on the OpenGL back end.
class GLDevice : public D3DInterface {
 public:
  GLDevice() {
    setDirect3DFactory(
        [](UINT version) -> IDirect3D9* { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  }
  bool start(UINT width, UINT height) {
    win32::takeMessageBoxes();
    m_params = std::make_unique<D3DInitParams>(&m_window);
    m_params->m_displayMode = D3DDISPLAYMODE{width, height, 60, D3DFMT_X8R8G8B8};
    if (!init(*m_params)) return false;
    BaseTexture::setDeviceInterface(this);
    return true;
  }
  ~GLDevice() override { BaseTexture::setDeviceInterface(nullptr); }

 private:
  Window m_window;
  std::unique_ptr<D3DInitParams> m_params;
};

// Copies the back buffer into system memory and writes it as a PNG.
bool saveBackBuffer(IDirect3DDevice9* device, const std::filesystem::path& out, std::string& why) {
  IDirect3DSurface9* back = nullptr;
  if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) {
    why = "the back buffer cannot be read";
    return false;
  }
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  bool ok = false;
  if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
      D3D_OK) {
    why = "no system-memory surface for the back buffer";
  } else if (device->GetRenderTargetData(back, copy) != D3D_OK) {
    why = "the back buffer cannot be copied";
  } else if (FAILED(D3DXSaveSurfaceToFileW(out.wstring().c_str(), D3DXIFF_PNG, copy, nullptr, nullptr))) {
    why = "cannot write " + out.string();
  } else {
    ok = true;
  }
  if (copy != nullptr) copy->Release();
  back->Release();
  return ok;
}

int render(const std::filesystem::path& root, const std::filesystem::path& out, UINT width, UINT height) {
  std::error_code ec;
  std::filesystem::current_path(root, ec);
  if (ec) return fail("cannot enter the game root " + root.string());

  // The engine's own device object first (mesh objects find their meshes in
  // its manager); ours then takes the device slot.
  D3DInterface::getInstance();
  GLDevice device;
  if (!device.start(width, height)) return fail("no OpenGL device (see the render log)");
  if (device.getScreenWidth() != width || device.getScreenHeight() != height)
    return fail("the device offers no " + std::to_string(width) + "x" + std::to_string(height) +
                " display mode (nearest: " + std::to_string(device.getScreenWidth()) + "x" +
                std::to_string(device.getScreenHeight()) + ")");
  Effect::useEffectCache = false;
  Effect::writeEffectCache = false;
  Effect::setDeviceInterface(&device);
  struct EffectDevice {
    ~EffectDevice() { Effect::setDeviceInterface(nullptr); }
  } effectDevice;
  WaterObjekt::registerKinds();

  int result = 0;
  SceneGraph graph;
  MeshManager* meshManager = D3DInterface::getInstance()->getMeshManager();
  {
    ObjektManager objects;
    objects.setSceneInserter([&graph](BaseObjekt* o) { graph.addObject(o, true); });
    RenderManager manager(&device);
    SceneParts parts;
    parts.textures = device.getTextureManager();
    parts.effects = EffectManager::getInstance();
    parts.meshes = meshManager;
    parts.objects = &objects;
    parts.graph = &graph;
    parts.render = &manager;
    std::vector<BaseObjekt*> loaded;
    std::wstring problems;
    const bool complete = loadSceneFiles(SceneFiles::demo(), parts, loaded, problems);
    std::string missing;
    for (BaseObjekt* o : loaded) {
      // Objects kept out of the scene (the editor's gizmo) are not drawn.
      if (o->getSceneGraphNode() == nullptr) continue;
      auto* mesh = dynamic_cast<MeshObjekt*>(o);
      if (o->getEffect() == nullptr || (mesh != nullptr && mesh->getMesh() == nullptr))
        missing += " " + win32::wideToUtf8(o->getName());
    }
    if (!complete) {
      result = fail("the demo scene's files did not all load:" + win32::wideToUtf8(L" " + problems));
    } else if (loaded.empty()) {
      result = fail("no objects in the demo scene");
    } else if (!missing.empty()) {
      result = fail("objects without their effect or mesh (see the logs):" + missing);
    } else {
      // The demo's day cycle, held at noon.
      SunLightSystem& sun = graph.getSunLightSystem();
      sun.setTimeOfDay(12, 0, 0);
      sun.updateLighting();

      // From a raised point in front of the props: the lake on the left,
      // the mirror behind.
      LookAtCamera camera(L"RenderScene");
      camera.setAspectRatio(static_cast<float>(width) / static_cast<float>(height));
      camera.setNearFar(0.5, 200.0);
      camera.setEyePosition(D3DXVECTOR3(6, 5, -11));
      camera.setLookAtPosition(D3DXVECTOR3(-1, 1, 2));
      camera.updateMatrices();
      manager.render(camera);

      std::string why;
      if (!saveBackBuffer(device.getDevice(), out, why)) result = fail(why);
    }
    manager.unload();
    for (BaseObjekt* o : loaded) graph.removeObject(o, true);
  }
  meshManager->releaseAll();
  device.getTextureManager()->releaseAll();
  return result;
}

bool parseSize(const char* text, UINT& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 16 || v > 8192) return false;
  value = static_cast<UINT>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: render_scene <game root> <out.png> [width height]\n");
    return 2;
  }
  UINT width = 800, height = 600;
  if (argc == 5 && (!parseSize(argv[3], width) || !parseSize(argv[4], height)))
    return fail("width and height must be whole numbers from 16 to 8192");
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  std::error_code ec;
  const std::filesystem::path out = std::filesystem::absolute(argv[2], ec);
  if (ec) return fail(std::string("bad output path ") + argv[2]);
  return render(argv[1], out, width, height);
}
