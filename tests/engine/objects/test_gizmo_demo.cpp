// The demo gizmo: its meshes load, the objects file makes the "COORDS"
// gizmo with all ten parts, the editor makes it follow the edited object,
// and it draws its axes and tool on the null device without depth testing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshManager.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CoordsObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LookAtCamera.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

TEST(GizmoDemo, LoadsFollowsAndDrawsOnTop) {
  testsupport::CwdGuard cwd;
  win32::takeMessageBoxes();
  D3DInterface::getInstance();
  Window window;
  D3DInitParams params{&window};
  devicetest::AdapterScript script;
  script.add(D3DFMT_X8R8G8B8, {{1024, 768, 60}});
  params.m_displayMode = devicetest::mode(1024, 768, 60, D3DFMT_X8R8G8B8);
  auto d3d = std::make_unique<devicetest::TestD3D>(&script);
  ASSERT_TRUE(d3d->init(params));
  Effect::setDeviceInterface(d3d.get());
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  Effect::useEffectCache = false;
  Effect::writeEffectCache = false;
  {
    XMLNode effects;
    ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
    EffectManager::getInstance()->load(effects);
    XMLNode meshes;
    ASSERT_TRUE(meshes.load(L"data\\meshes\\gizmo.msh"));
    D3DInterface::getInstance()->getMeshManager()->load(meshes);
    ObjektManager manager;
    std::vector<std::wstring> inserted;
    manager.setSceneInserter([&](BaseObjekt* o) { inserted.push_back(o->getName()); });
    XMLNode file;
    ASSERT_TRUE(file.load(L"data\\objekte\\editor_gizmo.cfg"));
    ASSERT_EQ(manager.loadObjects(file).size(), 1u);
    EXPECT_TRUE(inserted.empty());  // only mouse editing shows it
    CoordsObjekt* coords = dynamic_cast<CoordsObjekt*>(manager.find(L"COORDS"));
    ASSERT_NE(coords, nullptr);
    for (int slot = 0; slot < CoordsObjekt::SLOT_COUNT; ++slot) {
      auto* part = dynamic_cast<MeshObjekt*>(coords->getPart(static_cast<CoordsObjekt::Slot>(slot)));
      ASSERT_NE(part, nullptr) << slot;
      ASSERT_NE(part->getMesh(), nullptr) << slot;
      ASSERT_NE(part->getEffect(), nullptr) << slot;
    }
    // The arrows point along their axes.
    const BoundingBox x = coords->getPart(CoordsObjekt::WORLD_X)->getBoundingBox();
    EXPECT_NEAR(x.max.x, 1.0f, 1e-4f);
    EXPECT_NEAR(x.max.y, 0.05f, 1e-4f);

    // Edit an object chosen by command and let the editor step.
    TypedConsoleCommand mouseOn(L"OBJ_SetEditMouseMode 1");
    bool handled = false;
    manager.execute(mouseOn, handled);
    EXPECT_EQ(inserted, std::vector<std::wstring>{L"COORDS"});
    BaseObjekt* target = coords->getPart(CoordsObjekt::VELOCITY)->clone();
    target->setName(L"ZIEL");
    ASSERT_TRUE(manager.add(target, true));
    target->setPosition(D3DXVECTOR3(1, 0, 2));
    TypedConsoleCommand select(L"OBJ_SetEditObject ZIEL");
    manager.execute(select, handled);
    TypedConsoleCommand move(L"OBJ_SetEditMode move");
    manager.execute(move, handled);
    manager.update(0.0);
    EXPECT_EQ(coords->getPart(CoordsObjekt::MOVE)->getPosition(), D3DXVECTOR3(1, 0, 2));
    EXPECT_EQ(coords->getPart(CoordsObjekt::LOKAL_Z)->getPosition(), D3DXVECTOR3(1, 0, 2));

    // Drawn in the normal technique: six axes and the move tool, one draw
    // per subset each, with the depth test off; the test is on again after.
    testsupport::LookAtCamera camera(L"cam", D3DXVECTOR3(0, 2, -6), D3DXVECTOR3(0, 0, 0));
    coords->setRenderTechnique(6, 0);
    IDirect3DDevice9* device = d3d->getDevice();
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    d3d9::clearNullDrawLog(device);
    ID3DXEffect* effect = coords->getPart(CoordsObjekt::WORLD_X)->getEffect()->getD3DXEffect();
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(0), D3D_OK);
    coords->render(camera);
    effect->EndPass();
    effect->End();
    const auto& log = *d3d9::nullDrawLog(device);
    EXPECT_EQ(log.size(), 7u);
    for (const d3d9::DrawRecord& r : log) EXPECT_EQ(r.renderStates[D3DRS_ZENABLE], static_cast<DWORD>(FALSE));
    DWORD z = 0;
    device->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, static_cast<DWORD>(TRUE));
    manager.releaseAll();
  }
  D3DInterface::getInstance()->getMeshManager()->releaseAll();
  Effect::setDeviceInterface(nullptr);
  Effect::useEffectCache = true;
  Effect::writeEffectCache = true;
}

}  // namespace
