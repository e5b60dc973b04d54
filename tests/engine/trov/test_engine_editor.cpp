// The engine object hands the object editor the keyboard of its input
// interface and its scene graph: Ctrl+V on the edited object puts a copy
// into the scene, mouse editing shows the gizmo and hides it again.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/trov/TrovEngine.h"
#include "tests/support/ConsoleRun.h"

namespace {

using Trov::BaseObjekt;
using Trov::TrovEngine;
using Trov::XMLNode;

class Stone : public BaseObjekt {
 public:
  Stone(const XMLNode& node, Trov::ObjektManager* manager) : BaseObjekt(node, manager) {}
  Stone(const Stone& other) = default;
  BaseObjekt* clone() const override { return new Stone(*this); }

 protected:
  void calcBoundingBox() override {
    // A cube with edge length 2 around the position: at x = 5 it reaches from 4 to 6.
    m_boundingBox = Trov::BoundingBox(m_position - D3DXVECTOR3(1, 1, 1), m_position + D3DXVECTOR3(1, 1, 1));
  }
};

BaseObjekt* makeStone(const XMLNode& node, Trov::ObjektManager* manager) { return new Stone(node, manager); }

using testsupport::run;

TEST(EngineEditor, KeysOfTheInputInterfaceReachTheEditor) {
  TrovEngine& engine = TrovEngine::getInstance();
  Trov::ObjektManager* objects = engine.getObjektManager();
  // The kind has to be known before loadObjects builds objects from the XML; the registration
  // outlives the test, hence the removal at its end.
  Trov::registerObjektKind(L"MESH", &makeStone);
  XMLNode file;
  ASSERT_TRUE(
      file.load(L"<OBJEKTE><OBJEKT NAME=\"Stein\"/><OBJEKT NAME=\"COORDS\" TYPE=\"COORDS\">"
                L"<BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT></OBJEKTE>",
                1));
  ASSERT_EQ(objects->loadObjects(file).size(), 2u);
  BaseObjekt* stone = objects->find(L"Stein");
  BaseObjekt* coords = objects->find(L"COORDS");
  ASSERT_NE(stone->getSceneGraph(), nullptr);
  // COORDS is kept out of the scene by its INSERT_IN_SCENEGRAPH value, so its later appearance
  // there is the work of the mouse mode.
  EXPECT_EQ(coords->getSceneGraph(), nullptr);

  EXPECT_EQ(run(L"OBJ_SetEditObject Stein"), L"Objekt wird bearbeitet!");
  Trov::KeyState& keys = engine.getDirectInputInterface()->getKeyState();
  // The state is filled in by hand before the signal, because the signal names just V as the
  // pressed key and Ctrl has to be found down in the state.
  keys.keys[DIK_LCONTROL] = 0x80;
  keys.keys[DIK_V] = 0x80;
  const unsigned char v = DIK_V;
  keys.pressedSignal(keys, v);
  keys.keys[DIK_LCONTROL] = keys.keys[DIK_V] = 0;
  // Pasting makes the copy the edited object; its name is built from the source's name and its own
  // id, so id 7 would give Stein_INSTANZ_7.
  BaseObjekt* copy = objects->getEditObjekt();
  ASSERT_NE(copy, stone);
  EXPECT_EQ(copy->getName(), L"Stein_INSTANZ_" + std::to_wstring(copy->getId()));
  EXPECT_NE(copy->getSceneGraph(), nullptr);

  EXPECT_EQ(run(L"OBJ_SetEditMouseMode 1"), L"gesetzt!");
  EXPECT_NE(coords->getSceneGraph(), nullptr);
  EXPECT_EQ(run(L"OBJ_SetEditMouseMode 0"), L"gesetzt!");
  EXPECT_EQ(coords->getSceneGraph(), nullptr);

  // Held as a string of its own, since the object it comes from is removed by the command being
  // checked.
  const std::wstring copyName = copy->getName();
  EXPECT_EQ(run(L"OBJ_Remove Stein COORDS " + copyName),
            L"Stein Objekt entfernt!\nCOORDS Objekt entfernt!\n" + copyName + L" Objekt entfernt!");
  // Removing the edited object also ends its editing, so no pointer to it stays behind.
  EXPECT_EQ(objects->getEditObjekt(), nullptr);
  Trov::unregisterObjektKind(L"MESH");
}

}  // namespace
