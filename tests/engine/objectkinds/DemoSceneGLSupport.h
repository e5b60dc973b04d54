// Demo scenes of the object kinds on the OpenGL test device: the demo
// effects, meshes and textures, an object registry putting its objects into
// a scene graph lit by a demo day cycle, and a frame of one colour pass read
// back by world point. DemoParticleScene adds the demo particle objects and
// files, with the particle manager putting its copies into the scene. Skip
// where no OpenGL context can be made.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/PartikelEmitter.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace particletest {

class DemoGLScene : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
    Trov::D3DInterface::getInstance();
    // A new device starts without the vertex declaration meshes last set.
    Trov::MeshObjekt::resetDeclarationCache();
    device = std::make_unique<rendertest::TestDevice>(true);
    // A window now gets the size it asks for; these pictures were made at
    // 640 x 480 (the closest listed mode, which a window used to get).
    ASSERT_TRUE(device->start(640, 480));
    W = static_cast<float>(device->getScreenWidth());
    H = static_cast<float>(device->getScreenHeight());
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Trov::Effect::useEffectCache = false;
    Trov::Effect::writeEffectCache = false;
    Trov::Effect::setDeviceInterface(device.get());
    Trov::XMLNode effects, meshes, textures, skyTextures, sunlight;
    ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
    ASSERT_TRUE(meshes.load(L"data\\meshes\\meshes.msh"));
    ASSERT_TRUE(textures.load(L"Texturen\\DemoTexturen.txt", 0));
    ASSERT_TRUE(skyTextures.load(L"Texturen\\ObjektTexturen.txt", 0));
    ASSERT_TRUE(sunlight.load(sunlightFile()));
    Trov::EffectManager::getInstance()->load(effects);
    Trov::D3DInterface::getInstance()->getMeshManager()->load(meshes);
    Trov::TextureLoadOptions options;
    Trov::D3DInterface::getInstance()->getTextureManager()->load(textures, options);
    Trov::D3DInterface::getInstance()->getTextureManager()->load(skyTextures, options);
    graph.getSunLightSystem().loadFromNode(sunlight);
    graph.getSunLightSystem().setTimeOfDay(12, 0, 0);
    objects = std::make_unique<Trov::ObjektManager>();
    objects->setSceneInserter([this](Trov::BaseObjekt* o) { graph.addObject(o, true); });
    render = std::make_unique<Trov::RenderManager>(device.get());
    Trov::XMLNode config;
    ASSERT_TRUE(
        config.load(L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>", 1));
    render->load(config);
    render->setScenegraph(&graph);
  }
  void TearDown() override {
    if (render) render->unload();
    render.reset();
    if (objects) {
      std::vector<Trov::BaseObjekt*> all;
      objects->findObjectsContaining(L"", all);
      for (Trov::BaseObjekt* o : all) graph.removeObject(o, true);
    }
    objects.reset();
    if (device) {
      Trov::D3DInterface::getInstance()->getMeshManager()->releaseAll();
      Trov::D3DInterface::getInstance()->getTextureManager()->releaseAll();
      // The next scene builds its effects on its own device.
      Trov::EffectManager::getInstance()->clear();
      Trov::Effect::setDeviceInterface(nullptr);
    }
    Trov::Effect::useEffectCache = true;
    Trov::Effect::writeEffectCache = true;
  }
  // The day cycle of the scene (a file under the game root).
  virtual const wchar_t* sunlightFile() const { return L"data\\scene\\menu_sunlight.cfg"; }
  // Loads an objects file (under the game root) into the registry.
  std::vector<Trov::BaseObjekt*> loadObjects(const wchar_t* file) {
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Trov::XMLNode node;
    if (!node.load(file)) return {};
    return objects->loadObjects(node);
  }
  // The frame over the pass's cleared background.
  void renderFrame(Trov::Camera& view) { render->render(view); }
  // The back-buffer pixel where a world point appears.
  D3DCOLOR pixelAt(Trov::Camera& view, const D3DXVECTOR3& world) {
    D3DXMATRIX vp;
    D3DXMatrixMultiply(&vp, &view.getViewMatrix(), &view.getProjectionMatrix());
    D3DXVECTOR4 c;
    D3DXVec3Transform(&c, &world, &vp);
    const UINT x = static_cast<UINT>((c.x / c.w + 1.0f) * 0.5f * W);
    const UINT y = static_cast<UINT>((1.0f - c.y / c.w) * 0.5f * H);
    IDirect3DSurface9* back = nullptr;
    if (device->getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return 0;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    D3DCOLOR texel = 0;
    if (device->getDevice()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                         nullptr) == D3D_OK &&
        device->getDevice()->GetRenderTargetData(back, copy) == D3D_OK) {
      D3DLOCKED_RECT locked{};
      if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * static_cast<UINT>(locked.Pitch);
        texel = reinterpret_cast<const D3DCOLOR*>(row)[x] | 0xFF000000u;
        copy->UnlockRect();
      }
    }
    if (copy != nullptr) copy->Release();
    back->Release();
    return texel;
  }
  static int brightness(D3DCOLOR c) {
    return static_cast<int>(((c >> 16) & 0xff) + ((c >> 8) & 0xff) + (c & 0xff)) / 3;
  }

  std::unique_ptr<rendertest::TestDevice> device;
  float W = 0, H = 0;
  Trov::SceneGraph graph;
  std::unique_ptr<Trov::ObjektManager> objects;
  std::unique_ptr<Trov::RenderManager> render;
};

class DemoParticleScene : public DemoGLScene {
 protected:
  void SetUp() override {
    DemoGLScene::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(loadObjects(L"data\\objekte\\demo_partikel.cfg").size(), 2u);
    Trov::PartikelWorld world;
    world.objects = objects.get();
    world.insertIntoScene = [this](Trov::BaseObjekt* o) { graph.addObject(o, true); };
    world.removeFromScene = [this](Trov::BaseObjekt* o) { graph.removeObject(o, true); };
    manager().clear();
    manager().setWorld(world);
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Trov::XMLNode particles;
    ASSERT_TRUE(particles.load(L"data\\partikel\\demo_partikel.cfg"));
    manager().loadEmitters(particles);
  }
  void TearDown() override {
    manager().clear();
    manager().setWorld(Trov::PartikelWorld());
    DemoGLScene::TearDown();
  }
  static Trov::PartikelManager& manager() { return *Trov::PartikelManager::getInstance(); }
  // A running copy of a demo emitter (the manager holds it).
  Trov::PartikelEmitter* start(const std::wstring& name) {
    Trov::ParticleEmitterControl* control = manager().startEmitter(name);
    if (control == nullptr) return nullptr;
    control->releaseControl();
    return manager().getLiveEmitters().back();
  }
};

}  // namespace particletest
