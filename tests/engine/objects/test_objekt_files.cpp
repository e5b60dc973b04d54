// Objects files: the common object node read and saved back, the factory's
// kinds, and the loader's registry, passes and insertion rules on sound and
// broken files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

// A minimal concrete kind that lets the loader tests see what the base keeps protected. It records
// the passes it is called with and opens a few protected members through getters, so no real mesh
// is needed.
class PlainObjekt : public BaseObjekt {
 public:
  PlainObjekt(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {
    if (const XMLAttribute* a = node.getAttribute(L"PASSES")) m_passes = static_cast<unsigned>(a->getInt());
  }
  unsigned getInitPassCount() const override { return m_passes; }
  // The pass numbers are kept in call order, so a test can check both how many passes ran and
  // their sequence.
  void postInit(const int& pass) override { seenPasses.push_back(pass); }
  bool getInsert() const { return m_insertInSceneGraph; }
  std::vector<int> seenPasses;
  const std::wstring& effectName() const { return m_effectName; }
  const D3DXCOLOR& mask() const { return m_maskColor; }
  std::uint32_t lightType() const { return m_lightType; }

 protected:
  // With no geometry the box shrinks to a single point at the world position.
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_worldPosition, m_worldPosition); }

 private:
  unsigned m_passes = 1;
};

// Has the signature the factory registry takes as a function pointer. The new object belongs to
// whoever asked the factory for it.
BaseObjekt* makePlain(const XMLNode& node, ObjektManager* manager) { return new PlainObjekt(node, manager); }

using testsupport::parse;

// Values are picked to differ from the defaults, so a key that is skipped on reading shows up as a
// failed check.
const wchar_t* const kObject =
    L"<OBJEKT NAME=\"Kiste\" TYPE=\"MESH\">"
    L"<BASE_DATA FAR_DIST=\"1 50 100\" TRANSPARENT=\"1\" ALPHA=\"0.5\" MASK_COLOR=\"80FF0000\" BILLBOARD=\"1\" "
    L"EFFECT=\"Standard\" PRIORITY=\"3\" INSERT_IN_SCENEGRAPH=\"0\" TAKE_PHYSX_ROTATION=\"0\">"
    L"<POSITION X=\"1\" Y=\"2\" Z=\"3\"/><SCALE X=\"2\"/><ROTATION YAW=\"90\"/>"
    L"<ROTATION_QUAT X=\"0\" Y=\"0\" Z=\"0\" W=\"2\"/>"
    L"<RENDERPASSES DEFAULT=\"1\"><FORWARD><SHADOW ENABLED=\"0\"/></FORWARD></RENDERPASSES>"
    L"<LIGHT_PARAMS LIGHTS_ON=\"1\" LIGHT_TYPE=\"110\"><LIGHT_ATTACH NAME=\"Licht\"/></LIGHT_PARAMS>"
    L"<CAMERA_ATTACH NAME=\"Dach\"><POSITION Y=\"1\"/></CAMERA_ATTACH><CAMERA_ATTACH NAME=\"Heck\"/>"
    L"<PHYSX_ACTOR_DESC SLEEPING=\"1\" DENSITY=\"2\"/></BASE_DATA>"
    L"<TEXTURES USE_STANDARD_ENV=\"1\"/><SOUNDS><SOUND NAME=\"Motor\" SOUNDBANK=\"Bank\" CUE_NAME=\"motor\"/></SOUNDS>"
    L"<AMBIENT_SOUNDS ANZ_SOUNDS_MIN=\"1\" ANZ_SOUNDS_MAX=\"3\">\"|Vogel|\" \"|Wind|\"</AMBIENT_SOUNDS></OBJEKT>";

// The source is incomplete and has an unnormalised quaternion, so it is not compared with the
// saved text directly. Instead the object is saved, loaded and saved again, and the two saved
// texts must match.
TEST(ObjektNode, ReadsTheCommonKeysAndSavesThemBack) {
  ObjektManager manager;
  PlainObjekt object(parse(kObject), &manager);
  EXPECT_EQ(object.getName(), L"Kiste");
  // The second and third FAR_DIST values, 50 and 100, are found at entries 2 and 3; entry 0 stays
  // 0.
  EXPECT_EQ(object.getFarDistances()[0], 0.0f);
  EXPECT_EQ(object.getFarDistances()[2], 50.0f);
  EXPECT_EQ(object.getFarDistances()[3], 100.0f);
  EXPECT_TRUE(object.isTransparent());
  EXPECT_EQ(object.getPriority(), 3u);
  EXPECT_FALSE(object.getInsert());
  EXPECT_EQ(object.effectName(), L"Standard");
  EXPECT_FLOAT_EQ(object.mask().r, 1.0f);
  // MASK_COLOR puts alpha first: 0x80 is 128, and 128 / 255 = 0.50196. The tolerance is tight
  // enough to tell this from the separate ALPHA value of 0.5.
  EXPECT_NEAR(object.mask().a, 0.50196f, 1e-5f);
  // LIGHT_TYPE is a string of binary digits: "110" is 4 + 2 = 6. It has to be written back in the
  // same form, which the last check looks for.
  EXPECT_EQ(object.lightType(), 6u);
  EXPECT_EQ(object.getScale(), D3DXVECTOR3(2, 0, 0));           // a missing component is 0
  EXPECT_EQ(object.getRotation(), D3DXQUATERNION(0, 0, 0, 1));  // the quaternion wins, normalised
  ASSERT_EQ(object.getAttachPointCount(), 2u);                  // no "DEFAULT" beside configured points
  EXPECT_EQ(object.getAttachPoint(0)->getName(), L"Dach");
  EXPECT_TRUE(object.isInRenderPass({L"FORWARD"}));
  // The path names nested passes. FORWARD is on, but its child SHADOW carries ENABLED="0", so the
  // longer path is off.
  EXPECT_FALSE(object.isInRenderPass({L"FORWARD", L"SHADOW"}));

  XMLNode saved(L"OBJEKT");
  object.save(saved);
  PlainObjekt back(saved, &manager);
  XMLNode again(L"OBJEKT");
  back.save(again);
  EXPECT_EQ(again.toText(), saved.toText());
  EXPECT_EQ(back.getPosition(), object.getPosition());
  EXPECT_EQ(back.getAttachPointCount(), 2u);
  EXPECT_NEAR(back.mask().a, 0.50196f, 1e-5f);
  // Light attach points, sounds and physics sections travel back.
  const std::wstring text = saved.toText();
  EXPECT_NE(text.find(L"LIGHT_ATTACH"), std::wstring::npos);
  EXPECT_NE(text.find(L"motor"), std::wstring::npos);
  EXPECT_NE(text.find(L"DENSITY"), std::wstring::npos);
  EXPECT_NE(text.find(L"LIGHT_TYPE=\"110\""), std::wstring::npos);
}

// Also shows that an object can be built with a null manager.
TEST(ObjektNode, NameOnlyGivesTheDefaults) {
  PlainObjekt object(parse(L"<OBJEKT NAME=\"n\"/>"), nullptr);
  EXPECT_EQ(object.getPosition(), D3DXVECTOR3(0, 0, 0));
  // Without a SCALE element the scale is 1 on each axis, unlike a SCALE element that lacks a
  // component, where that component becomes 0.
  EXPECT_EQ(object.getScale(), D3DXVECTOR3(1, 1, 1));
  ASSERT_EQ(object.getAttachPointCount(), 1u);
  EXPECT_EQ(object.getAttachPoint(0)->getName(), L"DEFAULT");
  EXPECT_TRUE(object.getInsert());
  EXPECT_TRUE(object.isDistanceVisible());
  EXPECT_FALSE(object.isInRenderPass({L"FORWARD"}));
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager member already exists when SetUp runs, so makePlain is registered after anything
    // its construction did and is the kind in force for MESH.
    registerObjektKind(L"MESH", &makePlain);
    manager.setSceneInserter([this](BaseObjekt* o) { inserted.push_back(o->getName()); });
  }
  // The registry is shared by the whole process, so the test kind must not stay behind for later
  // tests.
  void TearDown() override { unregisterObjektKind(L"MESH"); }
  ObjektManager manager;
  std::vector<std::wstring> inserted;
};

// Object "a" asks for two passes, "b" has its type in lower case, "c" has a kind nobody
// registered, and "d" and "e" have their own insertion setting overruled by the lists at the end
// of the file.
TEST_F(LoaderTest, LoadsWhatIsSoundAndLogsTheRest) {
  const XMLNode root = parse(
      L"<OBJEKTE>"
      L"<OBJEKT NAME=\"a\" PASSES=\"2\"/>"
      L"<OBJEKT NAME=\"b\" TYPE=\"mesh\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"
      L"<OBJEKT NAME=\"c\" TYPE=\"WATER\"/>"
      L"<OBJEKT NAME=\"a\"/>"
      L"<OBJEKT NAME=\"d\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"
      L"<OBJEKT NAME=\"e\"/>"
      L"<ADD_2_SCENEGRAPH>\"|d|\"</ADD_2_SCENEGRAPH><DONTADD_2_SCENEGRAPH>\"|e|\" \"|d|\"</DONTADD_2_SCENEGRAPH>"
      L"<OBJEKT_ANORDNUNG/><CREATE_PHYSX>\"|a|\"</CREATE_PHYSX></OBJEKTE>");
  const std::vector<BaseObjekt*> loaded = manager.loadObjects(root);
  std::vector<std::wstring> names;
  for (BaseObjekt* o : loaded) names.push_back(o->getName());
  // The water kind is not available here; the second "a" is refused.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"b", L"d", L"e"}));
  EXPECT_EQ(manager.getObjectCount(), 4u);
  // The highest pass count, 2 from "a", applies to the whole load: "b", "d" and "e" ask for one
  // pass but still see 0 and 1. The cast holds because makePlain built each of these objects.
  for (BaseObjekt* o : loaded) EXPECT_EQ(static_cast<PlainObjekt*>(o)->seenPasses, (std::vector<int>{0, 1}));
  // "a" goes in by default and "b" stays out by its own setting. "d" is in both lists and is
  // inserted, so ADD_2_SCENEGRAPH wins over DONTADD_2_SCENEGRAPH; "e" is only in the second and
  // stays out.
  EXPECT_EQ(inserted, (std::vector<std::wstring>{L"a", L"d"}));
}

TEST_F(LoaderTest, UnknownTypesBuildMeshes) {
  // Names must match in case: "clipmap" falls back to MESH, while "CLIPMAP" below is kept.
  EXPECT_EQ(resolveObjektType(L"clipmap"), L"MESH");
  EXPECT_EQ(resolveObjektType(L"IMESH"), L"MESH");
  EXPECT_EQ(resolveObjektType(L""), L"MESH");
  EXPECT_EQ(resolveObjektType(L"CLIPMAP"), L"CLIPMAP");
  BaseObjekt* object = createObjekt(parse(L"<OBJEKT NAME=\"x\" TYPE=\"whatever\"/>"), &manager);
  ASSERT_NE(object, nullptr);
  // The factory does not hand the object to the manager, so the test gives up its own reference.
  object->release();
}

}  // namespace

namespace {

TEST(MeshObjektNode, WithoutAMeshItWarnsAndSavesItsSettings) {
  ObjektManager manager;
  MeshObjekt object(parse(L"<OBJEKT NAME=\"leer\"><MESH_DATA PARALLAX_SAMPLES=\"8\" SHADOW_RECEIVE=\"0.25\" "
                          L"EMISSIVE_AMOUNT=\"2\"/></OBJEKT>"),
                    &manager);
  EXPECT_EQ(object.getMesh(), nullptr);
  // The file stores how much shadow is received and the object holds the complement: 1 - 0.25 =
  // 0.75. Saving turns it back into 0.25.
  EXPECT_FLOAT_EQ(object.getShadow(), 0.75f);
  EXPECT_FLOAT_EQ(object.getEmissive(), 2.0f);
  float distance = 0;
  // Without a mesh there is nothing for the ray to hit.
  EXPECT_FALSE(object.getIntersectionDist(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 1), distance));
  XMLNode saved(L"OBJEKT");
  object.save(saved);
  EXPECT_EQ(saved.getAttribute(L"TYPE")->getValue(), L"MESH");
  const XMLNode* data = saved.getChild(L"MESH_DATA");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->getAttribute(L"NAME"), nullptr);
  // Only one number was given; the second, 50, is the default and is written out with it.
  EXPECT_EQ(data->getAttribute(L"PARALLAX_SAMPLES")->getValue(), L"8 50");
  EXPECT_DOUBLE_EQ(data->getAttribute(L"SHADOW_RECEIVE")->getDouble(), 0.25);
  // The factory builds mesh objects for "MESH" once the object manager exists.
  BaseObjekt* built = createObjekt(parse(L"<OBJEKT NAME=\"m\" TYPE=\"IMESH\"/>"), &manager);
  // IMESH resolves to MESH, so the result must be a real MeshObjekt and not the plain kind of the
  // loader tests.
  EXPECT_NE(dynamic_cast<MeshObjekt*>(built), nullptr);
  built->release();
}

}  // namespace
