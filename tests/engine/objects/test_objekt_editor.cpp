// The in-game object editor: picking along the cursor ray, keypad and mouse
// editing, Ctrl+V clones, the axis gizmo following the edited object, a
// scene edited with keys and "OBJ_" commands saved and loaded back, and the
// debug boxes drawn on the null device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/input/DeviceStates.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CameraPhysXObjekt.h"
#include "engine/objects/CoordsObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LookAtCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// Draw counts of the gizmo's parts, by name.
std::map<std::wstring, int> g_renders;

// A box two units wide, one high, four deep around the position (turned
// with the object, scaled).
class Crate : public BaseObjekt {
 public:
  Crate(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {}
  Crate(const Crate& other) = default;
  BaseObjekt* clone() const override { return new Crate(*this); }
  void render(Camera&) override { ++g_renders[getName()]; }

 protected:
  void calcBoundingBox() override {
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &m_rotation);
    BoundingBox box(D3DXVECTOR3(1e9f, 1e9f, 1e9f), D3DXVECTOR3(-1e9f, -1e9f, -1e9f));
    for (int i = 0; i < 8; ++i) {
      const D3DXVECTOR3 corner((i & 1) ? m_scale.x : -m_scale.x, (i & 2) ? 0.5f * m_scale.y : -0.5f * m_scale.y,
                               (i & 4) ? 2.0f * m_scale.z : -2.0f * m_scale.z);
      D3DXVECTOR3 turned;
      D3DXVec3TransformCoord(&turned, &corner, &r);
      D3DXVec3Minimize(&box.min, &box.min, &turned);
      D3DXVec3Maximize(&box.max, &box.max, &turned);
    }
    m_boundingBox = BoundingBox(box.min + m_position, box.max + m_position);
  }
};

BaseObjekt* makeCrate(const XMLNode& n, ObjektManager* m) { return new Crate(n, m); }

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::takeMessageBoxes();
    D3DInterface::getInstance();
    script.add(D3DFMT_X8R8G8B8, {{1024, 768, 60}});
    params.m_displayMode = devicetest::mode(1024, 768, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    ASSERT_TRUE(d3d->init(params));
    registerObjektKind(L"MESH", &makeCrate);
    g_renders.clear();
    wire(manager);
    manager.loadObjects(parse(
        L"<OBJEKTE><OBJEKT NAME=\"A\"/><OBJEKT NAME=\"Hinten\"><BASE_DATA><POSITION Z=\"8\"/></BASE_DATA></OBJEKT>"
        L"<OBJEKT NAME=\"Rechts\"><BASE_DATA><POSITION X=\"6\"/></BASE_DATA></OBJEKT></OBJEKTE>"));
    inserted.clear();
  }
  void TearDown() override {
    manager.releaseAll();
    unregisterObjektKind(L"MESH");
    d3d.reset();
  }
  void wire(ObjektManager& m) {
    m.setActiveCameraSource([this]() { return &camera; });
    m.setVisibleObjectsSource([&m](Camera&, std::vector<BaseObjekt*>& out) {
      m.findObjectsContaining(L"", out);
      // The scene's order: by id, the order of loading.
      std::sort(out.begin(), out.end(), [](BaseObjekt* a, BaseObjekt* b) { return a->getId() < b->getId(); });
    });
    m.setSceneInserter([this](BaseObjekt* o) { inserted.push_back(o->getName()); });
    m.setSceneRemover([this](BaseObjekt* o) { removed.push_back(o->getName()); });
    m.setConsoleTextInserter([this](const std::wstring& text) { consoleText += text; });
  }
  std::wstring run(const std::wstring& line) {
    TypedConsoleCommand typed(line);
    bool handled = false;
    manager.execute(typed, handled);
    EXPECT_TRUE(handled);
    return typed.getReply();
  }
  void hold(unsigned char key, bool down = true) { keys.keys[key] = down ? 0x80 : 0; }
  void press(unsigned char key) {
    hold(key);
    keys.pressedSignal(keys, key);
  }
  void cursor(float x, float y) {
    mouse.x = x;
    mouse.y = y;
  }
  void button(TrovMouseButton b, bool down) {
    mouse.raw.rgbButtons[b] = down ? 0x80 : 0;
    if (down) mouse.pressedSignal(mouse, b);
    else mouse.releasedSignal(mouse, b);
  }
  void click(TrovMouseButton b = MOUSE_BUTTON_LEFT) {
    button(b, true);
    button(b, false);
  }
  // Moves the cursor by dx pixels (one X axis event).
  void moveX(float dx) {
    mouse.x += dx;
    mouse.deltaX = dx;
    mouse.deltaY = mouse.deltaWheel = 0.0f;
    mouse.axisSignal(mouse, dx < 0 ? ACHSE_X_NEG : ACHSE_X_POS);
    mouse.axisSignal(mouse, ACHSE_X);
  }
  // Where the cursor ray meets the horizontal plane at height y.
  D3DXVECTOR3 floorUnderCursor(float y) {
    D3DXVECTOR3 o, d;
    manager.getPickRay(mouse.x, mouse.y, camera, o, d);
    return o + d * ((y - o.y) / d.y);
  }
  BaseObjekt* object(const std::wstring& name) { return manager.find(name); }

  testsupport::CwdGuard cwd;
  Window window;
  D3DInitParams params{&window};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  ObjektManager manager;
  testsupport::LookAtCamera camera{L"cam", D3DXVECTOR3(0, 2, -10), D3DXVECTOR3(0, 0, 0)};
  KeyState keys;
  MouseState mouse;
  std::vector<std::wstring> inserted, removed;
  std::wstring consoleText;
};

TEST_F(EditorTest, PickRayGoesThroughTheCursor) {
  manager.connectEditor(d3d.get(), nullptr, nullptr);
  D3DXVECTOR3 o, d;
  manager.getPickRay(512, 384, camera, o, d);
  EXPECT_NEAR(o.y, 2.0f, 1e-4f);
  EXPECT_NEAR(o.z, -10.0f, 1e-4f);
  const D3DXVECTOR3 ahead = D3DXVECTOR3(0, -2, 10) / std::sqrt(104.0f);
  EXPECT_NEAR(D3DXVec3Dot(&d, &ahead), 1.0f, 1e-5f);
  // Right of the centre the ray turns right, above the centre up.
  D3DXVECTOR3 o2, right, up;
  manager.getPickRay(1024, 384, camera, o2, right);
  manager.getPickRay(512, 0, camera, o2, up);
  EXPECT_GT(right.x, 0.1f);
  EXPECT_GT(up.y, d.y);
}

TEST_F(EditorTest, ClicksPickTheNearestObjectAndReleaseOnNothing) {
  manager.connectEditor(d3d.get(), &keys, &mouse);
  cursor(512, 384);
  EXPECT_EQ(manager.pickObjectAtCursor(), object(L"A"));  // "Hinten" lies behind A on the same ray
  const D3DXVECTOR3 front = manager.pickPointAtCursor();
  EXPECT_NEAR(front.y, 0.4f, 1e-4f);  // the front face of A
  EXPECT_NEAR(front.z, -2.0f, 1e-4f);

  // Without mouse mode clicks do nothing.
  click();
  EXPECT_EQ(manager.getEditObjekt(), nullptr);
  EXPECT_EQ(run(L"OBJ_SetEditMouseMode 1"), L"gesetzt!");
  click();
  EXPECT_EQ(manager.getEditObjekt(), object(L"A"));

  // A drag of 10 pixels or more changes no selection.
  cursor(1000, 20);
  button(MOUSE_BUTTON_LEFT, true);
  moveX(6);
  moveX(-6);
  button(MOUSE_BUTTON_LEFT, false);
  EXPECT_EQ(manager.getEditObjekt(), object(L"A"));

  // A click on nothing lets go and resets mode and operation.
  run(L"OBJ_SetEditMode move");
  click();
  EXPECT_EQ(manager.getEditObjekt(), nullptr);
  EXPECT_EQ(manager.getEditMode(), 0);
  EXPECT_EQ(manager.getEditOperation(), 0);

  // With Space held a click writes the name into the console line instead.
  cursor(512, 384);
  hold(DIK_SPACE);
  click();
  EXPECT_EQ(consoleText, L" A");
  EXPECT_EQ(manager.getEditObjekt(), nullptr);

  // Without a camera nothing is picked.
  manager.setActiveCameraSource(nullptr);
  EXPECT_EQ(manager.pickObjectAtCursor(), nullptr);
}

TEST_F(EditorTest, EqualDistancesPickTheFirstListed) {
  run(L"OBJ_clone A Zwilling");
  cursor(512, 384);
  EXPECT_EQ(manager.pickObjectAtCursor(), object(L"A"));
}

TEST_F(EditorTest, KeypadMovesScalesAndRotatesAtTheirSpeeds) {
  manager.connectEditor(nullptr, &keys, &mouse);
  run(L"OBJ_SetEditObject A");
  run(L"OBJ_SetEditMode move");
  hold(DIK_NUMPAD8);
  manager.update(0.5);
  EXPECT_NEAR(object(L"A")->getPosition().z, 5.0f, 1e-4f);
  hold(DIK_RSHIFT);
  manager.update(1.0);
  EXPECT_NEAR(object(L"A")->getPosition().z, 6.0f, 1e-4f);
  hold(DIK_RSHIFT, false);
  hold(DIK_RCONTROL);
  manager.update(0.1);
  EXPECT_NEAR(object(L"A")->getPosition().z, 16.0f, 1e-3f);
  hold(DIK_RCONTROL, false);
  hold(DIK_NUMPAD8, false);

  // The console being open reads every key as released.
  bool consoleOpen = true;
  keys.setConsoleFlag(&consoleOpen);
  hold(DIK_NUMPAD6);
  manager.update(1.0);
  EXPECT_NEAR(object(L"A")->getPosition().x, 0.0f, 1e-4f);
  consoleOpen = false;

  run(L"OBJ_SetEditMode rotate");
  manager.update(1.0);  // NUMPAD6: yaw
  EXPECT_NEAR(object(L"A")->getRotationYawPitchRoll().x, 20.0f, 1e-2f);
  hold(DIK_NUMPAD6, false);

  run(L"OBJ_SetEditMode scale");
  hold(DIK_NUMPAD7);
  manager.update(0.5);
  EXPECT_NEAR(object(L"A")->getScale().y, 1.5f, 1e-4f);
  hold(DIK_NUMPAD7, false);

  // Local space: forward is the object's forward (yaw 90 turns +z to +x);
  // camera space: forward is the camera's, which looks down.
  run(L"OBJ_setRotationYawPitchRoll A 90 0 0");
  run(L"OBJ_setPosition A 0 0 0");
  run(L"OBJ_SetEditMode mouse_local_space");
  hold(DIK_NUMPAD8);
  manager.update(1.0);
  EXPECT_NEAR(object(L"A")->getPosition().x, 10.0f, 1e-3f);
  EXPECT_NEAR(object(L"A")->getPosition().z, 0.0f, 1e-3f);
  run(L"OBJ_setPosition A 0 0 0");
  run(L"OBJ_SetEditMode move_cam_space");
  manager.update(1.0);
  EXPECT_NEAR(object(L"A")->getPosition().y, -10.0f * 2.0f / std::sqrt(104.0f), 1e-3f);
  EXPECT_NEAR(object(L"A")->getPosition().z, 100.0f / std::sqrt(104.0f), 1e-3f);
}

TEST_F(EditorTest, MouseModeKeysBothMoveAndScaleInOneUpdate) {
  manager.connectEditor(nullptr, &keys, &mouse);
  run(L"OBJ_SetEditObject A");
  run(L"OBJ_SetEditMouseMode 1");
  hold(DIK_M);
  hold(DIK_V);
  hold(DIK_NUMPAD9);
  manager.update(1.0);
  EXPECT_NEAR(object(L"A")->getPosition().y, 10.0f, 1e-4f);
  EXPECT_NEAR(object(L"A")->getScale().y, 2.0f, 1e-4f);
}

TEST_F(EditorTest, AxisKeysAndTheMiddleButtonCycle) {
  manager.connectEditor(nullptr, &keys, &mouse);
  run(L"OBJ_SetEditObject A");
  press(DIK_Y);  // without mouse mode: no axis change
  EXPECT_EQ(manager.getAxisMask(), 7);
  run(L"OBJ_SetEditMouseMode 1");
  press(DIK_Y);  // z on a German keyboard
  EXPECT_EQ(manager.getAxisMask(), 3);
  hold(DIK_Y, false);
  press(DIK_X);
  EXPECT_EQ(manager.getAxisMask(), 2);
  hold(DIK_X, false);

  const int operations[] = {1, 2, 3, 4, 0};
  const int planes[] = {0, 2, 0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    click(MOUSE_BUTTON_2);
    EXPECT_EQ(manager.getEditOperation(), operations[i]);
    EXPECT_EQ(manager.getPlaneMode(), planes[i]) << i;
  }
  EXPECT_EQ(manager.getAxisMask(), 7);

  // Shift with an axis key chooses the plane of the move.
  click(MOUSE_BUTTON_2);
  hold(DIK_LSHIFT);
  press(DIK_Z);
  EXPECT_EQ(manager.getPlaneMode(), 1);
  press(DIK_Y);
  EXPECT_EQ(manager.getPlaneMode(), 0);
  EXPECT_EQ(manager.getAxisMask(), 7);
}

TEST_F(EditorTest, DraggingMovesOverTheEditPlaneAndRotates) {
  manager.connectEditor(d3d.get(), &keys, &mouse);
  run(L"OBJ_SetEditMouseMode 1");
  cursor(512, 384);
  click();
  ASSERT_EQ(manager.getEditObjekt(), object(L"A"));
  click(MOUSE_BUTTON_2);  // move
  // The grab lies on the horizontal plane through the object.
  button(MOUSE_BUTTON_LEFT, true);
  const D3DXVECTOR3 grab = floorUnderCursor(0.0f);
  const D3DXVECTOR3 grabError = manager.getGrabPoint() - grab;
  EXPECT_NEAR(D3DXVec3Length(&grabError), 0.0f, 1e-3f);
  moveX(100);
  const D3DXVECTOR3 expected = floorUnderCursor(0.0f) - grab;
  button(MOUSE_BUTTON_LEFT, false);
  EXPECT_GT(expected.x, 0.5f);
  const D3DXVECTOR3 p = object(L"A")->getPosition();
  EXPECT_NEAR(p.x, expected.x, 1e-3f);
  EXPECT_NEAR(p.y, 0.0f, 1e-4f);
  EXPECT_NEAR(p.z, expected.z, 1e-3f);
  EXPECT_EQ(manager.getEditObjekt(), object(L"A"));  // a drag, not a click

  // Only the axes of the mask move.
  run(L"OBJ_SetAxisMode z");
  button(MOUSE_BUTTON_LEFT, true);
  moveX(100);
  button(MOUSE_BUTTON_LEFT, false);
  EXPECT_NEAR(object(L"A")->getPosition().x, p.x, 1e-4f);

  // Rotate: the x movement turns the yaw by 1/8 degree per pixel.
  click(MOUSE_BUTTON_2);
  click(MOUSE_BUTTON_2);
  ASSERT_EQ(manager.getEditOperation(), 3);
  run(L"OBJ_setRotationYawPitchRoll A 0 0 0");
  button(MOUSE_BUTTON_LEFT, true);
  moveX(80);
  button(MOUSE_BUTTON_LEFT, false);
  EXPECT_NEAR(object(L"A")->getRotationYawPitchRoll().x, 10.0f, 1e-2f);
}

TEST_F(EditorTest, ControlVClonesAfterTheSource) {
  manager.connectEditor(nullptr, &keys, &mouse);
  press(DIK_V);
  EXPECT_EQ(manager.getObjectCount(), 3u);  // nothing edited: nothing cloned
  run(L"OBJ_SetEditObject A");
  hold(DIK_LCONTROL);
  press(DIK_V);
  BaseObjekt* first = manager.getEditObjekt();
  ASSERT_NE(first, object(L"A"));
  EXPECT_EQ(first->getName(), L"A_INSTANZ_" + std::to_wstring(first->getId()));
  EXPECT_EQ(inserted, std::vector<std::wstring>{first->getName()});
  EXPECT_EQ(manager.getEditMode(), 1);
  // A clone of the clone is named after the source.
  press(DIK_V);
  BaseObjekt* second = manager.getEditObjekt();
  ASSERT_NE(second, first);
  EXPECT_EQ(second->getName(), L"A_INSTANZ_" + std::to_wstring(second->getId()));
  EXPECT_EQ(manager.getObjectCount(), 5u);
  // Removing the edited object lets the editor go of it.
  EXPECT_TRUE(manager.removeByName(second->getName()));
  EXPECT_EQ(manager.getEditObjekt(), nullptr);
}

TEST_F(EditorTest, ASceneEditedWithKeysAndCommandsLoadsBackTheSame) {
  manager.connectEditor(d3d.get(), &keys, &mouse);
  run(L"OBJ_SetEditMouseMode 1");
  cursor(512, 384);
  click();
  hold(DIK_LCONTROL);
  press(DIK_V);
  hold(DIK_LCONTROL, false);
  hold(DIK_V, false);
  BaseObjekt* clone = manager.getEditObjekt();
  ASSERT_NE(clone, nullptr);
  run(L"OBJ_SetEditMouseMode 0");
  hold(DIK_NUMPAD6);
  manager.update(0.3);  // moved 3 along x
  hold(DIK_NUMPAD6, false);
  run(L"OBJ_SetEditMode rotate");
  hold(DIK_NUMPAD9);
  manager.update(1.5);  // pitched 30 degrees
  hold(DIK_NUMPAD9, false);
  run(L"OBJ_setRotationYawPitchRoll Rechts 45 0 0");
  run(L"OBJ_setPosition Hinten 1 2 3");
  EXPECT_NEAR(clone->getPosition().x, 3.0f, 1e-4f);

  testsupport::TempDir dir;
  const std::wstring file = dir.winPath() + L"szene.cfg";
  EXPECT_EQ(run(L"OBJ_SaveObject " + file + L" A Hinten Rechts " + clone->getName()), L"\nObjekt gespeichert!");

  ObjektManager fresh;
  registerObjektKind(L"MESH", &makeCrate);
  XMLNode root;
  ASSERT_TRUE(root.load(file));
  const std::vector<BaseObjekt*> loaded = fresh.loadObjects(root);
  ASSERT_EQ(loaded.size(), 4u);
  for (BaseObjekt* o : loaded) {
    const BaseObjekt* original = manager.find(o->getName());
    ASSERT_NE(original, nullptr) << std::string(o->getName().begin(), o->getName().end());
    const D3DXVECTOR3 error = o->getPosition() - original->getPosition();
    EXPECT_LT(D3DXVec3Length(&error), 1e-4f);
    const D3DXQUATERNION& a = o->getRotation();
    const D3DXQUATERNION& b = original->getRotation();
    EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&a, &b)), 1.0f, 1e-5f);
  }

  // Saved as the source with an arrangement of its copies, the clone comes
  // back as a copy of A at the same place, turned the same way.
  const std::wstring arranged = dir.winPath() + L"anordnung.cfg";
  EXPECT_EQ(run(L"OBJ_SaveObject_Instances " + arranged + L" A 2"), L"A 2 werden gespeichert!\nObjekte gespeichert!");
  ObjektManager third;
  registerObjektKind(L"MESH", &makeCrate);
  XMLNode arrangedRoot;
  ASSERT_TRUE(arrangedRoot.load(arranged));
  const std::vector<BaseObjekt*> again = third.loadObjects(arrangedRoot);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1]->getInstanceSource(), again[0]);
  const D3DXVECTOR3 error = again[1]->getPosition() - clone->getPosition();
  EXPECT_LT(D3DXVec3Length(&error), 1e-4f);
  EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&again[1]->getRotation(), &clone->getRotation())), 1.0f, 1e-5f);
}

// A file saved by the editor, loaded over the scene: each object it names
// takes the place of the registered one, whose copies go with it; the others
// stay.
TEST_F(EditorTest, AnEditedFileReplacesTheObjectsItNamesWithTheirCopies) {
  manager.loadObjects(
      parse(L"<OBJEKTE><OBJEKT_ANORDNUNG><SRC_OBJECT NAME=\"A\"/><INSTANZEN>"
            L"<INSTANZ><POSITION X=\"-3\"/></INSTANZ><INSTANZ><POSITION X=\"-6\"/></INSTANZ></INSTANZEN>"
            L"</OBJEKT_ANORDNUNG></OBJEKTE>"));
  ASSERT_EQ(object(L"A")->getChildren().size(), 2u);
  run(L"OBJ_SetEditObject A");
  removed.clear();
  inserted.clear();
  const std::vector<BaseObjekt*> loaded = manager.loadObjectsReplacing(
      parse(L"<OBJEKTE><OBJEKT NAME=\"A\"><BASE_DATA><POSITION X=\"5\"/></BASE_DATA></OBJEKT>"
            L"<OBJEKT_ANORDNUNG><SRC_OBJECT NAME=\"A\"/><INSTANZEN><INSTANZ><POSITION X=\"7\"/></INSTANZ>"
            L"</INSTANZEN></OBJEKT_ANORDNUNG></OBJEKTE>"));
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(removed.size(), 3u);  // A and its two copies left the scene
  EXPECT_EQ(manager.getEditObjekt(), nullptr);
  BaseObjekt* a = object(L"A");
  ASSERT_EQ(a, loaded[0]);
  EXPECT_EQ(a->getPosition(), D3DXVECTOR3(5, 0, 0));
  ASSERT_EQ(a->getChildren().size(), 1u);
  EXPECT_EQ(a->getChildren().begin()->second->getPosition(), D3DXVECTOR3(7, 0, 0));
  std::vector<BaseObjekt*> all;
  manager.findObjectsContaining(L"", all);
  EXPECT_EQ(all.size(), 4u);  // A, its copy, "Hinten", "Rechts"
  EXPECT_NE(object(L"Hinten"), nullptr);
  EXPECT_NE(object(L"Rechts"), nullptr);
}

TEST_F(EditorTest, TheGizmoFollowsTheEditedObject) {
  manager.loadObjects(
      parse(L"<OBJEKTE><OBJEKT NAME=\"COORDS\" TYPE=\"COORDS\"><COORDS_DATA>"
            L"<WORLD_X NAME=\"wx\"/><WORLD_Y NAME=\"wy\"/><WORLD_Z NAME=\"wz\"/>"
            L"<LOKAL_X NAME=\"lx\"/><LOKAL_Y NAME=\"ly\"/><LOKAL_Z NAME=\"lz\"/>"
            L"<MOVE NAME=\"move\"/><SCALE NAME=\"scale\"/><ROTATE NAME=\"rotate\"/>"
            L"</COORDS_DATA></OBJEKT></OBJEKTE>"));
  CoordsObjekt* coords = dynamic_cast<CoordsObjekt*>(object(L"COORDS"));
  ASSERT_NE(coords, nullptr);
  EXPECT_EQ(object(L"wx"), nullptr);  // the parts are not registered
  ASSERT_EQ(coords->getPart(CoordsObjekt::VELOCITY), nullptr);
  inserted.clear();
  run(L"OBJ_SetEditMouseMode 1");
  EXPECT_EQ(inserted, std::vector<std::wstring>{L"COORDS"});
  run(L"OBJ_setPosition A 1 2 3");
  run(L"OBJ_setScale A 2 3 4");
  run(L"OBJ_SetEditObject A");
  run(L"OBJ_SetEditMode scale");
  run(L"OBJ_SetAxisMode x z");
  manager.update(0.0);  // the gizmo takes the new axis mode after following
  manager.update(0.0);
  EXPECT_EQ(coords->getPosition(), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(coords->getPart(CoordsObjekt::WORLD_Y)->getPosition(), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(coords->getPart(CoordsObjekt::LOKAL_X)->getScale(), D3DXVECTOR3(2, 1, 1));
  EXPECT_EQ(coords->getPart(CoordsObjekt::WORLD_Z)->getScale(), D3DXVECTOR3(1, 1, 4));  // scale: axis mode 2
  EXPECT_EQ(coords->getAxisMode(), 2);
  EXPECT_EQ(coords->getEditMode(), 2);
  EXPECT_FLOAT_EQ(coords->getPart(CoordsObjekt::WORLD_X)->getAlpha(), 1.0f);
  EXPECT_FLOAT_EQ(coords->getPart(CoordsObjekt::LOKAL_Y)->getAlpha(), 0.1f);
  EXPECT_FLOAT_EQ(coords->getPart(CoordsObjekt::LOKAL_Z)->getAlpha(), 1.0f);

  // Technique 0 draws nothing; the normal technique draws the axes and the
  // tool; axis mode 3 hides the world axes; no velocity tool, no tool.
  coords->render(camera);
  EXPECT_TRUE(g_renders.empty());
  coords->setRenderTechnique(6, 0);
  coords->render(camera);
  EXPECT_EQ(g_renders, (std::map<std::wstring, int>{
                           {L"wx", 1}, {L"wy", 1}, {L"wz", 1}, {L"lx", 1}, {L"ly", 1}, {L"lz", 1}, {L"scale", 1}}));
  g_renders.clear();
  coords->setAxisMode(3);
  coords->setEditMode(4);
  coords->render(camera);
  EXPECT_EQ(g_renders, (std::map<std::wstring, int>{{L"lx", 1}, {L"ly", 1}, {L"lz", 1}}));

  // The gizmo's box holds its axes.
  const BoundingBox box = coords->getBoundingBox();
  EXPECT_TRUE(box.contains(D3DXVECTOR3(1, 2, 3)));
  // It is never picked: a click meant for the object under it.
  float distance = 0.0f;
  EXPECT_FALSE(coords->getIntersectionDist(D3DXVECTOR3(1, 2, -10), D3DXVECTOR3(0, 0, 1), 1e30f, distance));
  // A clone carries its own parts.
  BaseObjekt* copy = coords->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(static_cast<CoordsObjekt*>(copy)->getPart(CoordsObjekt::MOVE), coords->getPart(CoordsObjekt::MOVE));
  copy->release();

  run(L"OBJ_SetEditMouseMode 0");
  EXPECT_EQ(removed, std::vector<std::wstring>{L"COORDS"});
}

TEST_F(EditorTest, TheGizmoSavesItsPartsAndRefusesNestedGizmos) {
  manager.loadObjects(
      parse(L"<OBJEKTE><OBJEKT NAME=\"COORDS\" TYPE=\"COORDS\"><COORDS_DATA>"
            L"<WORLD_X NAME=\"wx\"><BASE_DATA><SCALE X=\"2\" Y=\"1\" Z=\"1\"/></BASE_DATA></WORLD_X>"
            L"<MOVE NAME=\"inner\" TYPE=\"COORDS\"><COORDS_DATA><MOVE NAME=\"deeper\"/></COORDS_DATA></MOVE>"
            L"</COORDS_DATA></OBJEKT><OBJEKT NAME=\"Kamera\" TYPE=\"CAMERA_PHYSX\"/></OBJEKTE>"));
  CoordsObjekt* coords = dynamic_cast<CoordsObjekt*>(object(L"COORDS"));
  ASSERT_NE(coords, nullptr);
  EXPECT_EQ(coords->getPart(CoordsObjekt::MOVE), nullptr);
  testsupport::TempDir dir;
  const std::wstring file = dir.winPath() + L"gizmo.cfg";
  EXPECT_EQ(run(L"OBJ_SaveObject " + file + L" COORDS Kamera"), L"\nObjekt gespeichert!");
  ObjektManager fresh;
  XMLNode root;
  ASSERT_TRUE(root.load(file));
  ASSERT_EQ(fresh.loadObjects(root).size(), 2u);
  EXPECT_NE(dynamic_cast<CameraPhysXObjekt*>(fresh.find(L"Kamera")), nullptr);  // the camera body stays one
  CoordsObjekt* back = dynamic_cast<CoordsObjekt*>(fresh.find(L"COORDS"));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->getPart(CoordsObjekt::WORLD_X), nullptr);
  EXPECT_EQ(back->getPart(CoordsObjekt::WORLD_X)->getName(), L"wx");
  EXPECT_EQ(back->getPart(CoordsObjekt::WORLD_X)->getScale(), D3DXVECTOR3(2, 1, 1));
  EXPECT_EQ(back->getPart(CoordsObjekt::WORLD_Y), nullptr);
  fresh.releaseAll();
}

TEST_F(EditorTest, DebugBoxesDrawTwelveTrianglesSolidOrWireframe) {
  IDirect3DDevice9* device = d3d->getDevice();
  const BoundingBox box(D3DXVECTOR3(-1, 0, 2), D3DXVECTOR3(3, 4, 5));
  d3d9::clearNullDrawLog(device);
  manager.drawBox(box, 0xFF00FF00u, true);  // no buffers yet
  EXPECT_TRUE(d3d9::nullDrawLog(device)->empty());
  manager.connectEditor(d3d.get(), &keys, &mouse);
  ASSERT_TRUE(manager.hasBoxBuffers());

  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  manager.drawBox(box, 0xFF00FF00u, true);
  manager.drawBox(box, 0xFFFF0000u, false);
  const auto& log = *d3d9::nullDrawLog(device);
  ASSERT_EQ(log.size(), 2u);
  for (const d3d9::DrawRecord& r : log) {
    EXPECT_EQ(r.kind, d3d9::DrawKind::IndexedPrimitive);
    EXPECT_EQ(r.primitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(r.primitiveCount, 12u);
    EXPECT_EQ(r.numVertices, 8u);
    EXPECT_EQ(r.streamStrides[0], 16u);
    EXPECT_EQ(r.fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    EXPECT_EQ(r.renderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(r.renderStates[D3DRS_LIGHTING], static_cast<DWORD>(FALSE));
  }
  EXPECT_EQ(log[0].renderStates[D3DRS_FILLMODE], static_cast<DWORD>(D3DFILL_SOLID));
  EXPECT_EQ(log[1].renderStates[D3DRS_FILLMODE], static_cast<DWORD>(D3DFILL_WIREFRAME));
  EXPECT_EQ(log[0].indices, log[1].indices);
  DWORD state = 0;
  device->GetRenderState(D3DRS_FILLMODE, &state);
  EXPECT_EQ(state, static_cast<DWORD>(D3DFILL_SOLID));
  device->GetRenderState(D3DRS_CULLMODE, &state);
  EXPECT_EQ(state, static_cast<DWORD>(D3DCULL_CCW));

  // The index buffer holds the box's twelve triangles; the vertices the
  // corners in order with the colour.
  void* data = nullptr;
  ASSERT_EQ(log[1].indices->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  std::uint32_t indices[36];
  std::memcpy(indices, data, sizeof(indices));
  log[1].indices->Unlock();
  EXPECT_EQ(indices[0], 0u);
  EXPECT_EQ(indices[5], 3u);
  EXPECT_EQ(indices[35], 5u);
  ASSERT_EQ(log[1].streams[0]->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  float corner6[3];
  std::uint32_t colour = 0;
  std::memcpy(corner6, static_cast<const char*>(data) + 6 * 16, 12);
  std::memcpy(&colour, static_cast<const char*>(data) + 6 * 16 + 12, 4);
  log[1].streams[0]->Unlock();
  EXPECT_EQ(corner6[0], 3.0f);
  EXPECT_EQ(corner6[1], 4.0f);
  EXPECT_EQ(corner6[2], 5.0f);
  EXPECT_EQ(colour, 0xFFFF0000u);

  // A lost device takes the buffers, a reset brings them back; objects draw
  // their bounds through them.
  d3d->emitDeviceLost();
  EXPECT_FALSE(manager.hasBoxBuffers());
  d3d9::clearNullDrawLog(device);
  manager.drawBox(box, 0xFF00FF00u, true);
  EXPECT_TRUE(d3d9::nullDrawLog(device)->empty());
  d3d->emitDeviceReset();
  EXPECT_TRUE(manager.hasBoxBuffers());
  object(L"A")->getBoundingBox();
  object(L"A")->renderBoundingBox(0xFFFFFFFFu, false);
  EXPECT_EQ(d3d9::nullDrawLog(device)->size(), 1u);
}

// A device object on the OpenGL back end.
class GLDevice : public D3DInterface {
 public:
  GLDevice() {
    setDirect3DFactory(
        [](UINT version) -> IDirect3D9* { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  }
};

// The texel at (x, y) of the back buffer.
D3DCOLOR backBufferTexel(IDirect3DDevice9* device, UINT x, UINT y) {
  IDirect3DSurface9* target = nullptr;
  if (device->GetRenderTarget(0, &target) != D3D_OK) return 0;
  D3DSURFACE_DESC desc{};
  target->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  D3DCOLOR texel = 0;
  if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
          D3D_OK &&
      device->GetRenderTargetData(target, copy) == D3D_OK) {
    D3DLOCKED_RECT locked{};
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * static_cast<UINT>(locked.Pitch);
      texel = reinterpret_cast<const D3DCOLOR*>(row)[x] | 0xFF000000u;
      copy->UnlockRect();
    }
  }
  if (copy != nullptr) copy->Release();
  target->Release();
  return texel;
}

// A box seen face-on through an orthographic camera: solid it fills its
// square, as wireframe only the edges and the face diagonals show.
TEST(DebugBoxesOpenGL, SolidFillsWireframeShowsEdgesAndDiagonals) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::CwdGuard cwd;
  win32::takeMessageBoxes();
  Window window;
  D3DInitParams params{&window};
  params.m_displayMode = D3DDISPLAYMODE{64, 64, 60, D3DFMT_X8R8G8B8};  // the nearest mode is taken
  GLDevice gl;
  ASSERT_TRUE(gl.init(params));
  IDirect3DDevice9* device = gl.getDevice();
  ObjektManager manager;
  manager.connectEditor(&gl, nullptr, nullptr);
  ASSERT_TRUE(manager.hasBoxBuffers());
  D3DXMATRIX view, projection;
  D3DXMatrixIdentity(&view);
  D3DXMatrixOrthoLH(&projection, 2.0f, 2.0f, 0.1f, 10.0f);
  // The front face covers the middle half of the view on both axes.
  const BoundingBox box(D3DXVECTOR3(-0.5f, -0.5f, 1.0f), D3DXVECTOR3(0.5f, 0.5f, 2.0f));
  const auto frame = [&](bool solid) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    manager.drawBox(box, 0xFFFF0000u, solid);
    device->EndScene();
  };
  D3DVIEWPORT9 vp{};
  ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
  const UINT w = vp.Width, h = vp.Height;
  const auto red = [&](UINT x, UINT y) { return backBufferTexel(device, x, y) == 0xFFFF0000u; };
  frame(true);
  EXPECT_TRUE(red(w / 2, h / 2));
  EXPECT_TRUE(red(w / 2, 3 * h / 8));
  EXPECT_EQ(backBufferTexel(device, w / 8, h / 8), 0xFF000000u);
  frame(false);
  EXPECT_EQ(backBufferTexel(device, w / 2, 3 * h / 8), 0xFF000000u);  // inside the face, off its diagonals
  EXPECT_EQ(backBufferTexel(device, w / 8, h / 8), 0xFF000000u);
  int lit = 0;
  for (UINT x = w / 4 - 2; x <= w / 4 + 2; ++x) lit += red(x, h / 2);  // the left edge
  EXPECT_GT(lit, 0);
  lit = 0;
  for (UINT y = h / 2 - 2; y <= h / 2 + 2; ++y) lit += red(w / 2, y);  // where the diagonals cross
  EXPECT_GT(lit, 0);
  manager.releaseBoxBuffers();
}

}  // namespace
