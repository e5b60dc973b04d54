// The "OBJ_" console commands: transforms, copies, removal, the editor's
// state, rows and arrays of copies, the save commands and their files
// loading back, and the argument completion.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// Stands in for a cloneable object with a real extent. clone() copies the whole object through the
// defaulted copy constructor, so the copy and array commands have something they can duplicate.
class Crate : public BaseObjekt {
 public:
  Crate(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {}
  Crate(const Crate& other) = default;
  BaseObjekt* clone() const override { return new Crate(*this); }

 protected:
  // A box two units wide, one high, four deep around the position, turned
  // with the object.
  void calcBoundingBox() override {
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &m_rotation);
    // The box starts inside out, so the first turned corner replaces both limits and no default
    // point gets mixed into the result.
    BoundingBox box(D3DXVECTOR3(1e9f, 1e9f, 1e9f), D3DXVECTOR3(-1e9f, -1e9f, -1e9f));
    for (int i = 0; i < 8; ++i) {
      // The three low bits of i choose the sign on x, y and z, which visits all eight corners. For
      // example i = 5 is binary 101 and gives (1, -0.5, 2).
      const D3DXVECTOR3 corner((i & 1) ? 1.0f : -1.0f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 2.0f : -2.0f);
      D3DXVECTOR3 turned;
      D3DXVec3TransformCoord(&turned, &corner, &r);
      D3DXVec3Minimize(&box.min, &box.min, &turned);
      D3DXVec3Maximize(&box.max, &box.max, &turned);
    }
    // Position is added after turning, so the object turns about its own origin. Scale plays no
    // part in this box.
    m_boundingBox = BoundingBox(box.min + m_position, box.max + m_position);
  }
};

// Unlike Crate this kind does not override clone(), and its box is a single point. Object S is
// built from it so that the refusal of OBJ_clone can be tested.
class Fixed : public BaseObjekt {
 public:
  Fixed(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {}

 protected:
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_position, m_position); }
};

BaseObjekt* makeCrate(const XMLNode& n, ObjektManager* m) { return new Crate(n, m); }
BaseObjekt* makeFixed(const XMLNode& n, ObjektManager* m) { return new Fixed(n, m); }

// Gives each test a new manager holding A at (1, 2, 3), B at (2, 2, 3) and S. A and B are one unit
// apart on x and otherwise alike, and the row tests take their step from that.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The kinds must be registered before loadObjects, which needs a factory for the objects it
    // reads. The manager is a member and so already exists here, which lets these registrations
    // come after those made while it was built.
    registerObjektKind(L"MESH", &makeCrate);
    registerObjektKind(L"STREET", &makeFixed);
    // Records names instead of building a scene, so a test can tell a copy that was put into the
    // scene from one that merely exists in the manager.
    manager.setSceneInserter([this](BaseObjekt* o) { inserted.push_back(o->getName()); });
    manager.loadObjects(
        parse(L"<OBJEKTE><OBJEKT NAME=\"A\"><BASE_DATA><POSITION X=\"1\" Y=\"2\" Z=\"3\"/>"
              L"</BASE_DATA></OBJEKT><OBJEKT NAME=\"B\"><BASE_DATA><POSITION X=\"2\" Y=\"2\" Z=\"3\"/>"
              L"</BASE_DATA></OBJEKT><OBJEKT NAME=\"S\" TYPE=\"STREET\"/></OBJEKTE>"));
    // Drops whatever loading may have reported, so the list holds just what the test's own
    // commands insert.
    inserted.clear();
  }
  // The registrations are made through free functions, not through the manager, so they have to be
  // taken back by hand or they could reach later tests.
  void TearDown() override {
    unregisterObjektKind(L"STREET");
    unregisterObjektKind(L"MESH");
  }
  // Sends one line through the same execute path as the console and returns the reply. An
  // unhandled line fails the test without stopping it, so calls whose reply is ignored still check
  // that the command was recognised.
  std::wstring run(const std::wstring& line) {
    TypedConsoleCommand typed(line);
    bool handled = false;
    manager.execute(typed, handled);
    EXPECT_TRUE(handled) << std::string(line.begin(), line.end());
    return typed.getReply();
  }
  BaseObjekt* object(const std::wstring& name) { return manager.find(name); }
  // Finds the numbered copies of an object by the infix in their names; the source has no infix
  // and is left out. Sorting by id puts them in order of creation, which the tests rely on when
  // they index the result.
  std::vector<BaseObjekt*> copiesOf(const std::wstring& base) {
    std::vector<BaseObjekt*> out;
    manager.findObjectsContaining(base + L"_INSTANZ_", out);
    std::sort(out.begin(), out.end(), [](BaseObjekt* a, BaseObjekt* b) { return a->getId() < b->getId(); });
    return out;
  }
  ObjektManager manager;
  std::vector<std::wstring> inserted;
};

TEST_F(ConsoleTest, TransformsReportWhatTheObjectHolds) {
  // With a name and no numbers the command reports the current position and changes nothing.
  EXPECT_EQ(run(L"OBJ_setPosition A"), L"Objekt auf Position 1 2 3");
  // Command names match in any letter case. A missing component counts as zero and does not keep
  // its old value: z was 3 and becomes 0.
  EXPECT_EQ(run(L"obj_setposition A 1.5 2"), L"Objekt auf Position 1.5 2 0");
  EXPECT_EQ(object(L"A")->getPosition(), D3DXVECTOR3(1.5f, 2, 0));
  EXPECT_EQ(run(L"OBJ_setPosition Nobody 1 2 3"), L"Objekt nicht gefunden!");
  // Without the required name the reply is the help text, not an error.
  EXPECT_EQ(run(L"OBJ_setPosition"), L"OBJ_setPosition Objektname x y z; setzt das Objekt auf die angegebene Position");
  EXPECT_EQ(run(L"OBJ_setScale A 2 3 4"), L"Objekt skaliert auf 2 3 4");
  EXPECT_EQ(run(L"OBJ_setRotationYawPitchRoll A 90 0 0"), L"Objekt rotiert auf Yaw: 90 Pitch: 0 Roll: 0");
  // The quaternion is normalised before it is stored: (0, 0, 0, 2) has length 2 and becomes (0, 0,
  // 0, 1). It also replaces the yaw of 90 degrees set just before.
  EXPECT_EQ(run(L"obj_setRotationQuaternion A 0 0 0 2"), L"Objekt rotiert auf x: 0 y: 0 z: 0 w: 1");
  EXPECT_EQ(object(L"A")->getRotation(), D3DXQUATERNION(0, 0, 0, 1));
  EXPECT_EQ(run(L"OBJ_setRotationEuler B"), L"Objekt rotiert auf Heading: 0 Attitude: 0 Bank: 0");
}

TEST_F(ConsoleTest, CloneAndRemove) {
  EXPECT_EQ(run(L"OBJ_clone A Kopie"), L"Objekt kopiert!");
  // A taken name is refused and the first copy stays, so the count below is 4: the three loaded
  // objects and one copy.
  EXPECT_EQ(run(L"OBJ_clone A Kopie"), L"Objekt existiert bereits!");
  EXPECT_EQ(object(L"Kopie")->getPosition(), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(manager.getObjectCount(), 4u);
  EXPECT_TRUE(inserted.empty());  // a plain copy stays out of the scene
  // S exists and T is free, so the refusal comes from the object's kind, not from either name.
  EXPECT_EQ(run(L"OBJ_clone S T"), L"Objekt kann nicht kopiert werden!");
  EXPECT_EQ(run(L"OBJ_clone X Y"), L"Objekt nicht gefunden!");

  // The copy is made the edit object first, so that its removal also shows that the manager lets
  // go of its pointer to it.
  EXPECT_EQ(run(L"OBJ_SetEditObject Kopie"), L"Objekt wird bearbeitet!");
  // Names are handled one by one with a reply line for each, and an unknown name does not undo the
  // removal before it.
  EXPECT_EQ(run(L"OBJ_Remove Kopie Nobody"), L"Kopie Objekt entfernt!\nNobody nicht gefunden!");
  EXPECT_EQ(manager.getEditObjekt(), nullptr);
  EXPECT_EQ(object(L"Kopie"), nullptr);
}

TEST_F(ConsoleTest, EditorModesAndAxes) {
  struct Case {
    const wchar_t* line;
    int mode;
    int operation;
    const wchar_t* reply;
  };
  // The rows run in order on one manager and build on each other. The bogus row expects an empty
  // reply and the mode and operation left by the Move row before it. The three move modes 1, 2 and
  // 3 share operation 1.
  const Case cases[] = {
      {L"OBJ_SetEditMode Move", 1, 1, L"Editormode: Move"},
      {L"OBJ_SetEditMode bogus", 1, 1, L""},
      {L"OBJ_SetEditMode scale", 4, 2, L"Editormode: Scale"},
      {L"OBJ_SetEditMode rotate", 5, 3, L"Editormode: Rotate"},
      {L"OBJ_SetEditMode velo", 6, 4, L"Editormode: Velocity"},
      {L"OBJ_SetEditMode move_cam_space", 2, 1, L"Editormode: Move in Cam Space"},
      {L"OBJ_SetEditMode mouse_local_space", 3, 1, L"Editormode Move in Local Space"},
      {L"OBJ_SetEditMode NONE", 0, 0, L"Editormode aus"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), c.reply);
    EXPECT_EQ(manager.getEditMode(), c.mode);
    EXPECT_EQ(manager.getEditOperation(), c.operation);
  }
  // All three axes are on at the start, and the mode changes above leave the mask alone.
  EXPECT_EQ(manager.getAxisMask(), 7);
  // x is bit 1 and z is bit 4, so the mask becomes 5. The command replaces the mask: adding to the
  // old 7 would have left it at 7.
  EXPECT_EQ(run(L"OBJ_SetAxisMode x Z"), L"gesetzt!");
  EXPECT_EQ(manager.getAxisMask(), 5);
  // A letter that names no axis sets no bit, and since the old mask is not kept, every axis ends
  // up off.
  run(L"OBJ_SetAxisMode w");
  EXPECT_EQ(manager.getAxisMask(), 0);
  EXPECT_EQ(run(L"OBJ_SetEditMouseMode 1"), L"gesetzt!");
  EXPECT_TRUE(manager.getMouseMode());
}

TEST_F(ConsoleTest, EditedObjectCopiesAndTransforms) {
  // These two calls must come before an edit object is chosen, because they test the reply when
  // there is none.
  EXPECT_EQ(run(L"OBJ_EditCopyTransforms B"), L"kein zu bearbeitendes Objekt!");
  EXPECT_EQ(run(L"OBJ_EditCloneOld C"), L"kein zu bearbeitendes Objekt!");
  EXPECT_EQ(run(L"OBJ_SetEditObject Nobody"), L"Objekt nicht gefunden!");
  EXPECT_EQ(run(L"OBJ_SetEditObject A"), L"Objekt wird bearbeitet!");
  // B gets a scale different from A's, otherwise the copied scale could not be told from the old
  // one.
  run(L"OBJ_setScale B 3 3 3");
  EXPECT_EQ(run(L"OBJ_EditCopyTransforms B"), L"gesetzt!");
  EXPECT_EQ(object(L"A")->getPosition(), D3DXVECTOR3(2, 2, 3));
  EXPECT_EQ(object(L"A")->getScale(), D3DXVECTOR3(3, 3, 3));

  // The clone is taken from the edit object A. It enters the scene, becomes the new edit object
  // and switches the editor to Move, so the user can drag it away from its source.
  EXPECT_EQ(run(L"OBJ_EditCloneOld C"), L"kopiert, hinzugefügt Bearbeitungmodus: Move");
  EXPECT_EQ(manager.getEditObjekt(), object(L"C"));
  EXPECT_EQ(manager.getEditMode(), 1);
  EXPECT_EQ(inserted, std::vector<std::wstring>{L"C"});
  // A failed clone leaves the selection as it was: the name A is taken, and C is still being
  // edited.
  EXPECT_EQ(run(L"OBJ_EditCloneOld A"), L"kopieren fehlgeschlagen");
  EXPECT_EQ(manager.getEditObjekt(), object(L"C"));
}

TEST_F(ConsoleTest, CloneSaveOldWritesTheTransformBesideTheProgram) {
  testsupport::TempDir dir;
  // Declared after dir and so destroyed before it, while the temporary directory still exists.
  testsupport::CwdGuard cwd;
  // The command takes no file name. It writes to the working directory, so the test moves there
  // first.
  std::filesystem::current_path(dir.path());
  run(L"OBJ_SetEditObject A");
  EXPECT_EQ(run(L"OBJ_EditCloneSaveOld D"), L"gespeichert, kopiert, hinzugefügt Bearbeitungmodus: Move");
  XMLNode saved;
  // The file is named after the object that was being edited, A, and holds its transform. D is the
  // name of the new copy and not of the file.
  ASSERT_TRUE(saved.load(dir.winPath() + L"A"));
  EXPECT_EQ(saved.getName(), L"TRANSFORM");
  EXPECT_EQ(saved.getAttribute(L"NAME")->getValue(), L"A");
  EXPECT_FLOAT_EQ(saved.getChild(L"POSITION")->getAttribute(L"Z")->getFloat(), 3.0f);
  EXPECT_NE(saved.getChild(L"ROTATION_QUAT"), nullptr);
  EXPECT_NE(saved.getChild(L"SCALE"), nullptr);

  // A name that would leave the working directory is not used as a path.
  run(L"OBJ_clone A ..\\evil");
  run(L"OBJ_SetEditObject ..\\evil");
  EXPECT_EQ(run(L"OBJ_EditCloneSaveOld E"), L"gespeichert, kopiert, hinzugefügt Bearbeitungmodus: Move");
  // Both readings of the backslash are checked: as a separator, which would put the file in the
  // parent directory, and as an ordinary character inside a file name.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "evil"));
  EXPECT_FALSE(dir.exists("..\\evil"));
}

TEST_F(ConsoleTest, RowsOfCopies) {
  // The step is the way from A to B, here (1, 0, 0). B already fills the first place in the row,
  // so the copies begin one step beyond it, at x = 3, 4 and 5.
  EXPECT_EQ(run(L"OBJ_EditCloneNTimes A 3 B"), L"erstellt!");
  std::vector<BaseObjekt*> copies = copiesOf(L"A");
  ASSERT_EQ(copies.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(copies[i]->getPosition(), D3DXVECTOR3(3.0f + i, 2, 3));
  EXPECT_EQ(copies[0]->getName(), L"A_INSTANZ_" + std::to_wstring(copies[0]->getId()));
  // Row copies go into the scene, unlike those made by OBJ_clone.
  EXPECT_EQ(inserted.size(), 3u);

  // With neither a second object nor a vector the step is zero, and both copies lie on top of B.
  EXPECT_EQ(run(L"OBJ_EditCloneNTimes B 2"), L"erstellt!");
  copies = copiesOf(L"B");
  ASSERT_EQ(copies.size(), 2u);
  for (BaseObjekt* c : copies) EXPECT_EQ(c->getPosition(), D3DXVECTOR3(2, 2, 3));
  // A count of zero is accepted and creates nothing, so the total below is 2 + 0 + 2 = 4.
  EXPECT_EQ(run(L"OBJ_EditCloneNTimes B 0 1 0 0"), L"erstellt!");
  // With a vector the row begins one step from the source: z = 3 + 5 = 8 for the first copy and 3
  // + 10 = 13 for the second, which has the highest id and is therefore copies[3].
  EXPECT_EQ(run(L"OBJ_EditCloneNTimes B 2 0 0 5"), L"erstellt!");
  copies = copiesOf(L"B");
  ASSERT_EQ(copies.size(), 4u);
  EXPECT_EQ(copies[3]->getPosition(), D3DXVECTOR3(2, 2, 13));
  EXPECT_EQ(run(L"OBJ_EditCloneNTimes Nobody 2"), L"Objekt nicht gefunden!");
}

TEST_F(ConsoleTest, ArraysOfCopiesStepByTheUnturnedExtent) {
  // Turned by 90 degrees, A's box is 4 wide along world x instead of 2. The spacing of 2 expected
  // below therefore shows that the extent is taken without the rotation.
  run(L"OBJ_setRotationYawPitchRoll A 90 0 0");
  EXPECT_EQ(run(L"OBJ_EditCloneArray A 3 1 0 x world"), L"erstellt!");
  std::vector<BaseObjekt*> copies = copiesOf(L"A");
  ASSERT_EQ(copies.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // With factor 1 and offset 0 the first copy sits on the source and the rest follow at one
    // extent each: x = 1, 3, 5. The tolerance allows for rounding in the rotation.
    EXPECT_NEAR(copies[i]->getPosition().x, 1.0f + 2.0f * i, 1e-4f);
    EXPECT_NEAR(copies[i]->getPosition().z, 3.0f, 1e-4f);
  }
  // In the object's own frame the x extent turns with its yaw.
  EXPECT_EQ(run(L"OBJ_EditCloneArray B 2 1 0.5 z"), L"erstellt!");
  copies = copiesOf(L"B");
  ASSERT_EQ(copies.size(), 2u);
  // The offset factor shifts the whole array by half an extent. B is 4 deep, so the copies stand
  // at z = 3 + 2 = 5 and 3 + 2 + 4 = 9.
  EXPECT_NEAR(copies[0]->getPosition().z, 5.0f, 1e-4f);
  EXPECT_NEAR(copies[1]->getPosition().z, 9.0f, 1e-4f);
}

TEST_F(ConsoleTest, SavedFilesLoadBackToTheSameScene) {
  testsupport::TempDir dir;
  // Adds two copies to the A that is already loaded. The second has its own y scale, so the round
  // trip covers more than positions.
  manager.loadObjects(
      parse(L"<OBJEKTE><OBJEKT_ANORDNUNG><SRC_OBJECT NAME=\"A\"/><INSTANZEN>"
            L"<INSTANZ><POSITION X=\"10\"/></INSTANZ><INSTANZ><POSITION X=\"20\"/><SCALE Y=\"2\"/>"
            L"</INSTANZ></INSTANZEN></OBJEKT_ANORDNUNG></OBJEKTE>"));
  const std::wstring file = dir.winPath() + L"a.cfg";
  // The name of a copy stands for its whole family: the reply names A and counts 3, the source and
  // its two copies. The trailing 2 is the mode, not another object.
  EXPECT_EQ(run(L"OBJ_SaveObject_Instances " + file + L" A_INSTANZ_1 2"),
            L"A 3 werden gespeichert!\nObjekte gespeichert!");

  ObjektManager fresh;
  registerObjektKind(L"MESH", &makeCrate);  // a manager registers its own kinds
  XMLNode root;
  ASSERT_TRUE(root.load(file));
  const std::vector<BaseObjekt*> loaded = fresh.loadObjects(root);
  ASSERT_EQ(loaded.size(), 3u);
  for (BaseObjekt* o : loaded) {
    // Objects are matched by name, so the numbered names of the copies have to survive saving and
    // loading as well.
    const BaseObjekt* original = manager.find(o->getName());
    ASSERT_NE(original, nullptr);
    // Compared without a tolerance: the values must come through the text form unchanged.
    EXPECT_EQ(o->getPosition(), original->getPosition());
    EXPECT_EQ(o->getScale(), original->getScale());
    EXPECT_EQ(o->getRotation(), original->getRotation());
  }

  // Mode 1 lists the transforms, any other mode the copies as objects.
  EXPECT_EQ(run(L"OBJ_SaveObject_Instances " + file + L" A 1"), L"A 3 werden gespeichert!\nObjekte gespeichert!");
  ASSERT_TRUE(root.load(file));
  XMLNode one;
  ASSERT_TRUE(one.load(file));
  EXPECT_EQ(one.getChild(L"INSTANZEN")->getAttribute(L"BASENAME")->getValue(), L"A");
  // The list holds the two copies without their source, although the reply counts 3.
  EXPECT_EQ(one.getChild(L"INSTANZEN")->getChildCount(L"INSTANZ"), 2);
  run(L"OBJ_SaveObject_Instances " + file + L" A");
  XMLNode zero;
  ASSERT_TRUE(zero.load(file));
  // Without a mode the source is written too, as an object beside its copies.
  EXPECT_EQ(zero.getChildCount(L"OBJEKT"), 3);
  EXPECT_EQ(run(L"OBJ_SaveObject_Instances " + file + L" Nobody"), L"Nobody nicht gefunden!");
}

TEST_F(ConsoleTest, SaveCommandsReplyPerName) {
  testsupport::TempDir dir;
  const std::wstring file = dir.winPath() + L"t.cfg";
  // One unknown name does not stop the save: A is still written and the unknown name gets its own
  // line.
  EXPECT_EQ(run(L"OBJ_SaveObjectTransform " + file + L" A Nobody"),
            L"A  wird gespeichert!\nNobody nicht gefunden!\nDaten gespeichert!");
  XMLNode root;
  ASSERT_TRUE(root.load(file));
  EXPECT_EQ(root.getName(), L"TRANSFORMS");
  EXPECT_EQ(root.getChild(L"INSTANZ")->getAttribute(L"NAME")->getValue(), L"A");

  EXPECT_EQ(run(L"OBJ_SaveObject " + file + L" Nobody"), L"Nobody nicht gefunden!");
  XMLNode empty;
  // The file is written even when no name was found. An empty OBJEKTE root replaces the transforms
  // saved there before.
  ASSERT_TRUE(empty.load(file));
  EXPECT_EQ(empty.getName(), L"OBJEKTE");
  EXPECT_EQ(empty.getChildCount(), 0);
  EXPECT_EQ(run(L"OBJ_SaveObject " + file + L" A B"), L"\nObjekt gespeichert!");

  run(L"OBJ_EditCloneNTimes A 2 0 0 1");
  // This command counts the copies alone, so A gives 2 here, while OBJ_SaveObject_Instances also
  // counts the source.
  EXPECT_EQ(run(L"OBJ_SaveObjectTransform_Instances " + file + L" A Nobody"),
            L"A 2 werden gespeichert!\nNobody nicht gefunden!\nDaten gespeichert!");

  // Nothing stands in a scene graph here: no arrangements to write.
  EXPECT_EQ(run(L"OBJ_SaveAllVisibleObjects " + file), L"\nObjekte gespeichert!");
  XMLNode visible;
  ASSERT_TRUE(visible.load(file));
  EXPECT_EQ(visible.getChildCount(), 0);
  // Mode 1 writes the source objects themselves. The two copies of A made above are not among the
  // OBJEKT entries, so the count stays at 3 with five objects loaded.
  run(L"OBJ_SaveAllVisibleObjects " + file + L" 1");
  ASSERT_TRUE(visible.load(file));
  EXPECT_EQ(visible.getChildCount(L"OBJEKT"), 3);  // the sources A, B, S
}

TEST_F(ConsoleTest, CompletionOffersNamesAndModes) {
  // Returns the suggestions sorted, so the expectations do not depend on the order in which the
  // manager finds its objects.
  const auto complete = [this](const std::wstring& line) {
    std::vector<std::wstring> out;
    manager.suggestArguments(TypedConsoleCommand(line), out);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(complete(L"OBJ_clone "), (std::vector<std::wstring>{L"A", L"B", L"S"}));
  EXPECT_EQ(complete(L"OBJ_setPosition B"), (std::vector<std::wstring>{L"B"}));
  // A suggestion holds the full argument text, including what was typed before the word being
  // completed, so it can replace everything after the command name.
  EXPECT_EQ(complete(L"OBJ_SaveObject f.cfg A"), (std::vector<std::wstring>{L"f.cfg A"}));
  // The first argument is still being typed here and is a file name, for which no object names are
  // offered.
  EXPECT_TRUE(complete(L"OBJ_SaveObject f.cfg").empty());
  EXPECT_EQ(complete(L"OBJ_EditCloneNTimes A 3 "), (std::vector<std::wstring>{L"A 3 A", L"A 3 B", L"A 3 S"}));
  // The prefix matches in any letter case, and the modes come back in lower case.
  EXPECT_EQ(complete(L"OBJ_SetEditMode MO"),
            (std::vector<std::wstring>{L"mouse_local_space", L"move", L"move_cam_space"}));
  // SetEditMode accepts velo, but completion does not offer it.
  EXPECT_TRUE(complete(L"OBJ_SetEditMode v").empty());
  EXPECT_EQ(complete(L"OBJ_ToggleLicht B"), (std::vector<std::wstring>{L"B"}));
  // Names are offered for the first argument alone; the on/off value gets no suggestion.
  EXPECT_TRUE(complete(L"OBJ_ToggleLicht B 1").empty());
  EXPECT_TRUE(complete(L"OBJ_SaveAllVisibleObjects ").empty());
  EXPECT_TRUE(complete(L"OBJ_Nothing ").empty());
}

// The whole command surface: each command is registered with its argument
// count and help text (the answer to too few arguments) and a full line
// reaches its own handler; an unknown name is left to other receivers.
TEST_F(ConsoleTest, EveryCommandAnswersWithItsHelpAndItsHandler) {
  testsupport::TempDir dir;
  const std::wstring file = L" " + dir.winPath() + L"t.cfg";
  struct Case {
    const wchar_t* name;
    int arguments;
    const wchar_t* help;
    // Owns its text, unlike the other columns, because several lines are put together at run time
    // with the path of the temporary file.
    std::wstring line;  // after the name
    const wchar_t* reply;
  };
  // All rows share one manager, so their lines are chosen not to disturb later ones. Removal names
  // a missing object, the row copy asks for zero copies, and no row succeeds in choosing an edit
  // object, which the rows expecting none depend on.
  const Case cases[] = {
      {L"OBJ_createPhysX", 1, L"OBJ_createPhysX Objektname; erstellt PhysXobjekt für das Objekt", L" Nobody",
       L"Nobody nicht gefunden!"},
      {L"OBJ_releasePhysX", 1, L"OBJ_releasePhysX Objektname; löscht PhysXobjekt für das Objekt", L" A",
       L"A PhysxObjekt entfernt!"},
      {L"OBJ_setPosition", 1, L"OBJ_setPosition Objektname x y z; setzt das Objekt auf die angegebene Position", L" A",
       L"Objekt auf Position 1 2 3"},
      {L"OBJ_setScale", 1, L"OBJ_setScale Objektname x y z; skaliert das Objekt auf die angegebene Größe", L" A",
       L"Objekt skaliert auf 1 1 1"},
      {L"OBJ_setRotationYawPitchRoll", 1, L"OBJ_setRotationYawPitchRoll Objektname yaw pitch roll; rotiert das Objekt",
       L" Nobody", L"Objekt nicht gefunden!"},
      {L"OBJ_setRotationEuler", 1, L"OBJ_setRotationEuler Objektname heading attitude bank; rotiert das Objekt",
       L" Nobody", L"Objekt nicht gefunden!"},
      {L"obj_setRotationQuaternion", 1,
       L"obj_setRotationQuaternion Objektname x y z w; rotiert das Objekt auf den angegebenen Quaternion", L" A",
       L"Objekt rotiert auf x: 0 y: 0 z: 0 w: 1"},
      {L"OBJ_clone", 2, L"OBJ_clone Objektname KlonObjektname; erstellt eine Kopie des Objekts", L" A B",
       L"Objekt existiert bereits!"},
      {L"OBJ_Remove", 1, L"OBJ_Remove Objektname; löscht das Objekts", L" Nobody", L"Nobody nicht gefunden!"},
      {L"OBJ_SetEditMode", 1, L"OBJ_SetEditMode None/Move/Scale/Rotate/Velo; aktiviert den Editormode", L" velo",
       L"Editormode: Velocity"},
      {L"OBJ_SetEditMouseMode", 1, L"OBJ_SetMouseMode 0/1; aktiviert den MouseModus", L" 0", L"gesetzt!"},
      {L"OBJ_SetAxisMode", 1, L"OBJ_SetAxisMode x/y/z/; setzt welche Achsen verändert werden", L" x", L"gesetzt!"},
      {L"OBJ_SetEditObject", 1, L"OBJ_SetEditObject Name; setzt das zu bearbeitenden Objekt", L" Nobody",
       L"Objekt nicht gefunden!"},
      {L"OBJ_EditCloneSaveOld", 1,
       L"OBJ_EditCloneSaveOld KlonObjektname; speichert alte Objektdaten, kopiert das Objekt fügt es in den "
       L"Scenegraph und setzt es als zu bearbeitendes Objekt",
       L" C", L"kein zu bearbeitendes Objekt!"},
      {L"OBJ_EditCloneOld", 1,
       L"OBJ_EditCloneOld KlonObjektname; kopiert das Objekt fügt es in den Scenegraph und setzt es als zu "
       L"bearbeitendes Objekt",
       L" C", L"kein zu bearbeitendes Objekt!"},
      {L"OBJ_EditCloneArray", 4,
       L"OBJ_EditCloneArray O1 N FAK OFFSETFAK [X/Y/Z] world/cam/lokal; kopiert das Objekt und fügt es Nmal in "
       L"lokaler X/Y/Z Richtung ein",
       L" Nobody 1 1 0", L"Objekt nicht gefunden!"},
      {L"OBJ_EditCopyTransforms", 1,
       L"OBJ_EditCloneArray KlonObjektname; kopiert die Transformdaten von KlonObjektname auf das selektierte Objekt",
       L" A", L"kein zu bearbeitendes Objekt!"},
      {L"OBJ_EditCloneNTimes", 2,
       L"OBJ_EditCloneNTimes O1 N [dV | O2] | ; kopiert das Objekt O1 N-mal und verschiebt es jedesmal um dV oder "
       L"|O1 O2|",
       L" A 0", L"erstellt!"},
      {L"OBJ_SaveObjectTransform_Instances", 2,
       L"OBJ_SaveObjectTransform_Instances filename Objektnamen ; speichert alte Instancentransformationen",
       file + L" Nobody", L"Nobody nicht gefunden!\nDaten gespeichert!"},
      {L"OBJ_SaveObjectTransform", 2,
       L"OBJ_SaveObjectTransform filename Objektnamen ; speichert die Transformdaten des Objekts", file + L" Nobody",
       L"Nobody nicht gefunden!\nDaten gespeichert!"},
      {L"OBJ_SaveObject", 2, L"OBJ_SaveObjectTransform filename Objektnamen ; speichert das Objekt", file + L" Nobody",
       L"Nobody nicht gefunden!"},
      {L"OBJ_SaveObject_Instances", 2,
       L"OBJ_SaveObject_Instances filename Objektnamen as_instances(0/1) ; speichert alte Instancen des Objekts ",
       file + L" Nobody", L"Nobody nicht gefunden!"},
      {L"OBJ_SaveAllVisibleObjects", 1,
       L"OBJ_SaveAllVisibleObjects filename [mode]; speichert alle im Levelsichtbaren Objekte", file,
       L"\nObjekte gespeichert!"},
      {L"OBJ_ToggleLicht", 2, L"OBJ_ToggleLicht O1 [0|1]; schaltet das Licht des Objektes an/aus", L" A 1", L""},
  };
  // Fails when a command is added without a row here, so the table has to grow with the command
  // set.
  EXPECT_EQ(manager.getCommandCount(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
    const ConsoleCommand* command = manager.getCommand(c.name);
    // Ends the test at once, since the pointer is used right below.
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getName(), c.name);
    EXPECT_EQ(command->getArgumentCount(), c.arguments);
    // The bare name has no arguments and every command needs at least one, so the answer must be
    // the help text.
    EXPECT_EQ(run(c.name), c.help);
    EXPECT_EQ(run(c.name + c.line), c.reply);
  }

  TypedConsoleCommand unknown(L"OBJ_Nothing A");
  bool handled = false;
  // Calls execute directly because run() expects the line to be handled, and here it must not be.
  manager.execute(unknown, handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(unknown.getReply(), L"");
}

TEST_F(ConsoleTest, PhysicsCommandsAnswerPerNameAndLightsAreNotPretended) {
  EXPECT_EQ(run(L"OBJ_createPhysX A Nobody"), L"A PhysxObjekt erstellt!\nNobody nicht gefunden!");
  EXPECT_EQ(run(L"OBJ_releasePhysX A"), L"A PhysxObjekt entfernt!");
  // The empty reply does not mean an unknown command: run() has checked that the line was handled.
  EXPECT_EQ(run(L"OBJ_ToggleLicht A 1"), L"");
}

}  // namespace
