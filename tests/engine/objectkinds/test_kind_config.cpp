// The configuration of the object kinds from their objects-file nodes: the
// type each "TYPE" makes and the physics it asks for, every key of each
// kind's data section with its default, the reading order (later keys
// overwrite earlier ones), short and long lists, hexadecimal colours, 2D and
// cube texture look-ups, and hostile values (logged, the value kept).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/AnimatedMesh.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/BaumObjekt.h"
#include "engine/objectkinds/ClothMeshObjekt.h"
#include "engine/objectkinds/StreetObjekt.h"
#include "engine/objectkinds/StreetSplineObject.h"
#include "engine/objectkinds/SunObjekt.h"
#include "engine/objectkinds/WaterObjekt.h"
#include "engine/objects/AnimatedMeshObjekt.h"
#include "engine/objects/CameraPhysXObjekt.h"
#include "engine/objects/CoordsObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/SectionReader.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Narrow.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// What the log received between construction and finish().
using testsupport::LogCapture;

// The length comes from want, so got must point to at least that many floats. The index in the
// message tells which component differs.
void expectFloats(const float* got, std::initializer_list<float> want, const std::string& what) {
  int i = 0;
  for (float w : want) {
    EXPECT_NEAR(got[i], w, 1e-6f) << what << " [" << i << "]";
    ++i;
  }
}

using testsupport::narrow;

// Creates objects through the factory, as an objects file would, with textures, meshes and all
// kinds registered. The fixture keeps each object from make() in one list and releases them
// together, so the tests may use the returned pointers freely until that list is cleared.
class KindConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::takeMessageBoxes();
    // The singleton is created before the test's device, so that setDeviceInterface() below has
    // the last word on which device the textures use.
    D3DInterface::getInstance();
    script.add(D3DFMT_X8R8G8B8, {{640, 480, 60}});
    params.m_displayMode = devicetest::mode(640, 480, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    ASSERT_TRUE(d3d->init(params));
    BaseTexture::setDeviceInterface(d3d.get());
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    XMLNode textures;
    // The name is relative to the data folder set just above.
    ASSERT_TRUE(textures.load(L"Texturen\\ObjektTexturen.txt", 0));
    TextureLoadOptions options;
    textureManager()->load(textures, options);
    // The street kinds look their textures up through the textures' device
    // object (the singleton in the program, the test's device here).
    BaseTexture::deviceInterface().getTextureManager()->load(textures, options);
    // Later tests use these two without checking, for example to read a reference count. A missing
    // texture has to stop the test here.
    ASSERT_NE(textureManager()->getTexture2D(L"DemoBaum"), nullptr);
    ASSERT_NE(textureManager()->getTextureCube(L"DemoWolken"), nullptr);
    // Set once more, so that the relative mesh names below resolve whatever the loading of the
    // textures did to the working directory.
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    MeshManager* meshes = D3DInterface::getInstance()->getMeshManager();
    meshes->load(
        parse(L"<M><MESH NAME=\"Kiste\"><FILE FILENAME=\"data\\meshes\\kiste.x\"/></MESH>"
              L"<ANIMATED_MESH NAME=\"Fahrer\"><FILE FILENAME=\"data\\meshes\\fahrer.x\"/></ANIMATED_MESH>"
              L"</M>"));
    // The crate is loaded as a static mesh and the driver as an animated one. Tests rely on this
    // difference when they ask for one under the other kind.
    ASSERT_NE(meshes->getMesh(L"Kiste"), nullptr);
    ASSERT_NE(meshes->getAnimatedMesh(L"Fahrer"), nullptr);
    MeshObjekt::registerKind();
    WaterObjekt::registerKinds();
    SunObjekt::registerKind();
    AnimatedMeshObjekt::registerKind();
    SoftBodyMeshObjekt::registerKind();
    ClothMeshObjekt::registerKind();
    CameraPhysXObjekt::registerKind();
    BaumObjekt::registerKind();
    StreetObjekt::registerKind(nullptr);
    StreetSplineObject::registerKind();
    CoordsObjekt::registerKind();
  }
  // The objects go first, because they hold pointers to meshes and textures. The managers empty
  // themselves while the device still exists, and the device pointer is cleared before the device
  // is destroyed.
  void TearDown() override {
    made.clear();
    manager.releaseAll();
    D3DInterface::getInstance()->getMeshManager()->releaseAll();
    textureManager()->releaseAll();
    BaseTexture::setDeviceInterface(nullptr);
    d3d.reset();
  }
  // The singleton's textures, not those of the test's device. The two managers load the same list
  // but hold separate objects, so a pointer comparison must use the manager that the kind under
  // test asks.
  static TextureManager* textureManager() { return D3DInterface::getInstance()->getTextureManager(); }

  // The factory's object for an "OBJEKT" node of that type with the inner
  // text; the log lines its construction wrote go to *log when given.
  template <class T>
  T* make(const std::wstring& type, const std::wstring& inner, std::string* log = nullptr) {
    // The size of the list makes the names K0, K1 and so on, which stay distinct as long as
    // objects are added. The inner text goes in unescaped and must be well-formed XML.
    const XMLNode node = parse(L"<OBJEKT NAME=\"K" + std::to_wstring(made.size()) + L"\" TYPE=\"" + type + L"\">" +
                               inner + L"</OBJEKT>");
    // The capture spans the creation alone, so lines from parsing the node or from earlier objects
    // do not count.
    std::unique_ptr<LogCapture> capture;
    if (log != nullptr) capture = std::make_unique<LogCapture>();
    BaseObjekt* object = createObjekt(node, &manager);
    // Taken before the null check, so that a failed creation still hands over its log.
    if (log != nullptr) *log = capture->finish();
    if (object == nullptr) return nullptr;
    // From here on the list owns the object and ends it with release(). This comes before the
    // cast, so an object of an unexpected kind is released too although the caller gets null.
    made.emplace_back(object, [](BaseObjekt* o) { o->release(); });
    return dynamic_cast<T*>(object);
  }
  // Checks that a case wrote a warning naming the key, or none at all.
  static void expectLog(const std::string& log, const char* key, const std::string& label) {
    // Without a key the log must not contain "is not", the wording by which a refused value is
    // recognised. With a key it is enough that the key appears, so cases with several bad values
    // check the others themselves.
    if (key == nullptr) {
      EXPECT_EQ(log.find("is not"), std::string::npos) << label << ": " << log;
    } else {
      EXPECT_NE(log.find(key), std::string::npos) << label << ": " << log;
    }
  }

  testsupport::CwdGuard cwd;
  Window window;
  // Takes the address of window, which must therefore be declared before it; in the same way d3d
  // depends on script.
  D3DInitParams params{&window};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  ObjektManager manager;
  // Declared after the manager and the device, so that objects still in it would be destroyed
  // before either of them.
  std::vector<std::unique_ptr<BaseObjekt, void (*)(BaseObjekt*)>> made;
};

TEST(SectionReader, TakesWholeValuesOnly) {
  // Each text goes through all three parsers, because the same characters can be valid for one and
  // not for another: "1e3" is the float 1000, no integer, and the hexadecimal number 0x1e3.
  // "2147483648" is one more than an int can hold, and as ten hexadecimal digits it does not fit
  // 32 bits either.
  struct Case {
    const wchar_t* text;
    bool isFloat, isInt, isHex;
    float f;
    // The smallest int is written as -2147483647 - 1 below, since 2147483648 without its sign is
    // no int literal.
    int i;
    unsigned h;
  } cases[] = {
      {L"1.5", true, false, false, 1.5f, 0, 0},
      {L" -2 ", true, true, false, -2.0f, -2, 0},  // no hex colour has a sign
      {L"1e3", true, false, true, 1000.0f, 0, 0x1e3},
      {L"10", true, true, true, 10.0f, 10, 0x10},
      {L"2147483647", true, true, false, 2147483647.0f, 2147483647, 0},
      {L"-2147483648", true, true, false, -2147483648.0f, -2147483647 - 1, 0},
      {L"2147483648", true, false, false, 2147483648.0f, 0, 0},
      {L"abc", false, false, true, 0, 0, 0xabc},
      {L"0xFF00FF00", false, false, true, 0, 0, 0xFF00FF00u},
      {L"FFFFFFFF", false, false, true, 0, 0, 0xFFFFFFFFu},
      {L"1FFFFFFFF", false, false, false, 0, 0, 0},
      {L"1.5x", false, false, false, 0, 0, 0},
      {L"nan", false, false, false, 0, 0, 0},
      {L"-inf", false, false, false, 0, 0, 0},
      {L"1e39", false, false, true, 0, 0, 0x1e39},  // beyond float range
      {L"", false, false, false, 0, 0, 0},
      {L"0x", false, false, false, 0, 0, 0},
      {L"1 2", false, false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string label = narrow(c.text);
    // The 7s are marks: a parser that refuses its text must leave the variable as it was. The
    // readers depend on this to keep a default when a value is bad.
    float f = 7.0f;
    int i = 7;
    unsigned h = 7;
    EXPECT_EQ(SectionReader::parseFloat(c.text, f), c.isFloat) << label;
    EXPECT_EQ(SectionReader::parseInt(c.text, i), c.isInt) << label;
    EXPECT_EQ(SectionReader::parseHex(c.text, h), c.isHex) << label;
    EXPECT_EQ(f, c.isFloat ? c.f : 7.0f) << label;
    EXPECT_EQ(i, c.isInt ? c.i : 7) << label;
    EXPECT_EQ(h, c.isHex ? c.h : 7u) << label;
  }
}

TEST_F(KindConfig, EveryTypeMakesItsKindWithItsPhysicsFlags) {
  struct Case {
    const wchar_t* type;
    const wchar_t* inner;
    // For water the exact type is compared, because mirror and ice objects are water objects as
    // well and would pass a dynamic_cast. For the other types the cast is enough.
    std::function<bool(BaseObjekt*)> isKind;
    // No row asks for more than one sort of body. A soft body or a cloth turns the rigid actors
    // off, although it is a mesh object like the first row.
    bool actors, cloths, softBodies;
  } cases[] = {
      {L"MESH", L"<MESH_DATA NAME=\"Kiste\"/>", [](BaseObjekt* o) { return dynamic_cast<MeshObjekt*>(o); }, true, false,
       false},
      {L"WATER", L"<MESH_DATA NAME=\"Kiste\"/>", [](BaseObjekt* o) { return typeid(*o) == typeid(WaterObjekt); }, true,
       false, false},
      {L"REFLECTION", L"", [](BaseObjekt* o) { return dynamic_cast<ReflektionObjekt*>(o); }, true, false, false},
      {L"ICE", L"", [](BaseObjekt* o) { return dynamic_cast<IceObjekt*>(o); }, true, false, false},
      {L"SUN", L"", [](BaseObjekt* o) { return dynamic_cast<SunObjekt*>(o); }, false, false, false},
      {L"ANI_MESH", L"<ANIMESH_DATA NAME=\"Fahrer\"/>",
       [](BaseObjekt* o) { return dynamic_cast<AnimatedMeshObjekt*>(o); }, false, false, false},
      {L"SOFT_MESH", L"<MESH_DATA NAME=\"Kiste\"/>", [](BaseObjekt* o) { return dynamic_cast<SoftBodyMeshObjekt*>(o); },
       false, false, true},
      {L"CLOTH_MESH", L"<MESH_DATA NAME=\"Kiste\"/>", [](BaseObjekt* o) { return dynamic_cast<ClothMeshObjekt*>(o); },
       false, true, false},
      {L"CAMERA_PHYSX", L"", [](BaseObjekt* o) { return dynamic_cast<CameraPhysXObjekt*>(o); }, true, false, false},
      {L"TREE", L"", [](BaseObjekt* o) { return dynamic_cast<BaumObjekt*>(o); }, true, false, false},
      {L"STREET", L"", [](BaseObjekt* o) { return dynamic_cast<StreetObjekt*>(o); }, true, false, false},
      {L"STREETSPLINE", L"", [](BaseObjekt* o) { return dynamic_cast<StreetSplineObject*>(o); }, false, false, false},
      {L"COORDS", L"", [](BaseObjekt* o) { return dynamic_cast<CoordsObjekt*>(o); }, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string label = narrow(c.type);
    // The cast to the base class cannot fail for an existing object, so null here means that the
    // factory made nothing.
    BaseObjekt* o = make<BaseObjekt>(c.type, c.inner);
    ASSERT_NE(o, nullptr) << label;
    EXPECT_TRUE(c.isKind(o)) << label;
    EXPECT_EQ(o->getCreatePhysXActors(), c.actors) << label;
    EXPECT_EQ(o->getCreatePhysXCloths(), c.cloths) << label;
    EXPECT_EQ(o->getCreatePhysXSoftBodys(), c.softBodies) << label;
  }
  // The tree and the street cannot be copied; the others can.
  EXPECT_EQ(make<BaseObjekt>(L"TREE", L"")->clone(), nullptr);
  // A kind that cannot be copied answers clone() with null, so callers have to check the result.
  EXPECT_EQ(make<BaseObjekt>(L"STREET", L"")->clone(), nullptr);
}

// Water, mirror and ice: "WATER_DATA" and "ICE_DATA".
TEST_F(KindConfig, WaterMirrorAndIceSections) {
  // The initial values are what an object without its own section must report. Each case changes
  // just the fields its text sets, so an overwritten neighbour shows up as a difference.
  struct Water {
    float fresnel = 1.33f, colour[4] = {0.6f, 0.72f, 1.0f, 1.0f}, fog[4] = {0.71f, 0.75f, 0.85f, 0.25f};
    float speed[2] = {0, 0}, tiling[2] = {1, 1}, waveTiling[2] = {10, 10}, waveHeight[2] = {0, 0};
    float depth = 200.0f, lerps[3] = {0.8f, 0.8f, 0.25f};
    const wchar_t* texture = nullptr;
  };
  // Two values fill the pair and 100000 more follow. The reader must take the first two and report
  // the number of the rest, without running past its two floats.
  std::wstring longList = L"7 8";
  for (int i = 0; i < 100000; ++i) longList += L" 9";
  struct Case {
    const wchar_t* type;
    std::wstring inner;
    std::function<void(Water&)> change;
    // Part of the expected warning, or null when the text must be read without one.
    const char* loggedKey;
  } cases[] = {
      {L"WATER", L"", [](Water&) {}, nullptr},
      {L"WATER",
       L"<WATER_DATA WATER_COLOR=\"80FF4000\" FRESNEL_FAKTOR=\"2\" FOG_COLOR=\"40102030\" MAX_REFRACT_DEPTH=\"7\" "
       L"WATER_SPEED=\"0.5 0.25\" WATER_TILING=\"3 4\" WAVE_TILING=\"5 6\" WAVE_HEIGHT=\"0.1 0.2\"/>",
       [](Water& w) {
         // Hexadecimal colours are written alpha first, while the arrays hold red, green, blue,
         // alpha. 80FF4000 is alpha 128, red 255, green 64, blue 0, and 40102030 is alpha 64 with
         // 16, 32 and 48.
         w = Water{2.0f,
                   {1.0f, 64 / 255.0f, 0.0f, 128 / 255.0f},
                   {16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 64 / 255.0f},
                   {0.5f, 0.25f},
                   {3, 4},
                   {5, 6},
                   {0.1f, 0.2f},
                   7.0f};
       },
       nullptr},
      // The float lists are read after the hex colours whatever the text's
      // order, and fill only the components they give.
      {L"WATER",
       L"<WATER_DATA WATER_COLOR_FLOAT=\"0.5 0.5\" WATER_COLOR=\"80FF4000\" FOG_COLOR_FLOAT=\"0.1\" "
       L"WAVE_HEIGHT=\"3\"/>",
       [](Water& w) {
         // Red and green come from the float list; blue 0 and alpha 128/255 remain from the
         // hexadecimal 80FF4000.
         w.colour[0] = w.colour[1] = 0.5f, w.colour[2] = 0.0f, w.colour[3] = 128 / 255.0f;
         // One value reaches the red component alone, and the other three keep the default fog.
         w.fog[0] = 0.1f;
         w.waveHeight[0] = 3.0f;
       },
       nullptr},
      {L"REFLECTION", L"<WATER_DATA FRESNEL_FAKTOR=\"3\" WATER_TILING=\"2\"/>",
       [](Water& w) { w.fresnel = 3.0f, w.tiling[0] = 2.0f; }, nullptr},
      // The ice's depth wins over the water's.
      {L"ICE",
       L"<WATER_DATA MAX_REFRACT_DEPTH=\"7\"/><ICE_DATA LERPS=\"0.1 0.2\" MAX_REFRACT_DEPTH=\"3\" "
       L"SURFACE_TEXTURE=\"DemoBaum\"/>",
       [](Water& w) { w.depth = 3.0f, w.lerps[0] = 0.1f, w.lerps[1] = 0.2f, w.texture = L"DemoBaum"; }, nullptr},
      {L"ICE", L"<ICE_DATA SURFACE_TEXTURE=\"DemoWolken\"/>", [](Water&) {}, nullptr},  // a cube is no 2D texture
      // Hostile values: logged, the value stays.
      {L"WATER", L"<WATER_DATA FRESNEL_FAKTOR=\"abc\"/>", [](Water&) {}, "FRESNEL_FAKTOR"},
      {L"WATER", L"<WATER_DATA FRESNEL_FAKTOR=\"2.5x\"/>", [](Water&) {}, "FRESNEL_FAKTOR"},
      {L"WATER", L"<WATER_DATA MAX_REFRACT_DEPTH=\"nan\"/>", [](Water&) {}, "MAX_REFRACT_DEPTH"},
      {L"WATER", L"<WATER_DATA WATER_SPEED=\"1 x\"/>", [](Water&) {}, "WATER_SPEED"},
      {L"WATER", L"<WATER_DATA WATER_COLOR=\"GG00FF00\"/>", [](Water&) {}, "WATER_COLOR"},
      {L"WATER", L"<WATER_DATA WATER_COLOR=\"1FF000000\"/>", [](Water&) {}, "WATER_COLOR"},
      {L"WATER", L"<WATER_DATA FOG_COLOR_FLOAT=\"1e40\"/>", [](Water&) {}, "FOG_COLOR_FLOAT"},
      {L"WATER", L"<WATER_DATA WAVE_TILING=\"" + longList + L"\"/>",
       [](Water& w) { w.waveTiling[0] = 7.0f, w.waveTiling[1] = 8.0f; }, "WAVE_TILING has 100000 values more"},
      {L"ICE", L"<ICE_DATA LERPS=\"inf 0 0\" MAX_REFRACT_DEPTH=\"\"/>", [](Water&) {}, "LERPS"},
  };
  // A list with an unreadable entry is refused as a whole: "1 x" leaves both speeds at 0 although
  // the 1 is readable. A list that is merely too long still gives its first values.
  for (const Case& c : cases) {
    // The label is cut to 120 characters of the text, as one case is some 200000 long.
    const std::string label = narrow(c.type) + " " + narrow(c.inner.substr(0, 120));
    std::string log;
    // Mirror and ice are fetched as water objects too, so the shared checks below run for all
    // three types.
    WaterObjekt* o = make<WaterObjekt>(c.type, L"<MESH_DATA NAME=\"Kiste\"/>" + c.inner, &log);
    ASSERT_NE(o, nullptr) << label;
    Water want;
    c.change(want);
    EXPECT_FLOAT_EQ(o->getFresnelFactor(), want.fresnel) << label;
    const D3DXCOLOR& colour = o->getWaterColor();
    const D3DXCOLOR& fog = o->getFogColor();
    // The colour object offers named components, so the two sides are swapped here: the expected
    // array stands in the place of the measured one. The comparison is symmetric; just the wording
    // of a failure is reversed.
    expectFloats(want.colour, {colour.r, colour.g, colour.b, colour.a}, label + " water colour");
    expectFloats(want.fog, {fog.r, fog.g, fog.b, fog.a}, label + " fog colour");
    expectFloats(o->getWaterSpeed(), {want.speed[0], want.speed[1]}, label + " speed");
    expectFloats(o->getWaterTiling(), {want.tiling[0], want.tiling[1]}, label + " tiling");
    expectFloats(o->getWaveTiling(), {want.waveTiling[0], want.waveTiling[1]}, label + " wave tiling");
    expectFloats(o->getWaveHeight(), {want.waveHeight[0], want.waveHeight[1]}, label + " wave height");
    EXPECT_FLOAT_EQ(o->getMaxRefractDepth(), want.depth) << label;
    // Null for water and mirror, which have no lerps and no surface texture to check.
    if (auto* ice = dynamic_cast<IceObjekt*>(o)) {
      expectFloats(ice->getLerps(), {want.lerps[0], want.lerps[1], want.lerps[2]}, label + " lerps");
      // The name is resolved to the manager's own object, so the comparison proves identity. For
      // the case that names a cube texture the expectation stays null.
      Texture2D* texture = want.texture != nullptr ? textureManager()->getTexture2D(want.texture) : nullptr;
      EXPECT_EQ(ice->getSurfaceTexture(), texture) << label;
    }
    expectLog(log, c.loggedKey, label);
  }
  // The clip planes are set up at construction: a water surface placed at
  // y = 3 with waves of 0.5 cuts at 3.51 before anything moves it.
  WaterObjekt* raised = make<WaterObjekt>(
      L"WATER", L"<BASE_DATA><POSITION X=\"0\" Y=\"3\" Z=\"0\"/></BASE_DATA><WATER_DATA WAVE_HEIGHT=\"0.5\"/>");
  ASSERT_NE(raised, nullptr);
  // The plane is y - 3.51 = 0: height 3, plus the wave height 0.5, plus a margin of 0.01. The clip
  // plane has the opposite sign in d.
  EXPECT_NEAR(raised->getPlane().b, 1.0f, 1e-5f);
  EXPECT_NEAR(raised->getPlane().d, -3.51f, 1e-4f);
  EXPECT_NEAR(raised->getClipPlane().d, 3.51f, 1e-4f);
}

// Sky layers: "SUN_DATA".
TEST_F(KindConfig, SkySection) {
  TextureCube* clouds = textureManager()->getTextureCube(L"DemoWolken");
  // Remembered before any layer exists, so that the references the layers take can be told from
  // those the manager holds.
  const int cloudRefs = clouds->getRefCount();
  struct Sky {
    float strength = 100.0f;
    // IS_CLOUD works by its presence: with "0" or an empty value it still makes a cloud, and it
    // wins over IS_SUN. IS_SUN is read as a number, where 0 means background; an unreadable one is
    // logged and leaves a sun.
    int type = SunObjekt::kSun;
    float speed = 0.1f, densityOffset[2] = {1.0f, 0.0f}, colour[4] = {1, 1, 1, 1};
    TextureCube* texture = nullptr;
  };
  struct Case {
    const wchar_t* inner;
    std::function<void(Sky&)> change;
    const char* loggedKey;
  } cases[] = {
      {L"", [](Sky&) {}, nullptr},
      {L"<SUN_DATA SUN_STRENGTH=\"40\" IS_SUN=\"1\" CLOUD_SPEED=\"0.5\" CLOUD_TEXTURE=\"DemoWolken\" "
       L"CLOUD_COLOR=\"80FF4000\" CLOUD_DENSITY_OFFSET=\"2 -0.5\"/>",
       [clouds](Sky& s) {
         // The colour 80FF4000 becomes red 1, green 64/255, blue 0 and alpha 128/255. The texture
         // is the very object found above, captured by the lambda.
         s = Sky{40.0f, SunObjekt::kSun, 0.5f, {2.0f, -0.5f}, {1.0f, 64 / 255.0f, 0.0f, 128 / 255.0f}, clouds};
       },
       nullptr},
      {L"<SUN_DATA IS_SUN=\"0\"/>", [](Sky& s) { s.type = SunObjekt::kBackground; }, nullptr},
      {L"<SUN_DATA IS_CLOUD=\"0\"/>", [](Sky& s) { s.type = SunObjekt::kCloud; }, nullptr},
      {L"<SUN_DATA IS_CLOUD=\"\" IS_SUN=\"1\"/>", [](Sky& s) { s.type = SunObjekt::kCloud; }, nullptr},
      {L"<SUN_DATA CLOUD_DENSITY_OFFSET=\"3\"/>", [](Sky& s) { s.densityOffset[0] = 3.0f; }, nullptr},
      {L"<SUN_DATA CLOUD_TEXTURE=\"DemoBaum\"/>", [](Sky&) {}, nullptr},  // a 2D texture is no cube
      {L"<SUN_DATA SUN_STRENGTH=\"1e300\"/>", [](Sky&) {}, "SUN_STRENGTH"},
      {L"<SUN_DATA IS_SUN=\"ja\"/>", [](Sky&) {}, "IS_SUN"},
      {L"<SUN_DATA CLOUD_SPEED=\"-nan\"/>", [](Sky&) {}, "CLOUD_SPEED"},
      {L"<SUN_DATA CLOUD_COLOR=\"#FFFFFF\"/>", [](Sky&) {}, "CLOUD_COLOR"},
      {L"<SUN_DATA CLOUD_DENSITY_OFFSET=\"2 zwei\"/>", [](Sky&) {}, "CLOUD_DENSITY_OFFSET"},
  };
  for (const Case& c : cases) {
    const std::string label = narrow(c.inner);
    std::string log;
    SunObjekt* o = make<SunObjekt>(L"SUN", c.inner, &log);
    ASSERT_NE(o, nullptr) << label;
    Sky want;
    c.change(want);
    EXPECT_FLOAT_EQ(o->getSunStrength(), want.strength) << label;
    EXPECT_EQ(o->getSkyType(), want.type) << label;
    EXPECT_FLOAT_EQ(o->getCloudRotationSpeed(), want.speed) << label;
    // No case sets the angle: it starts at zero whatever the rotation speed is.
    EXPECT_FLOAT_EQ(o->getCloudRotation(), 0.0f) << label;
    expectFloats(o->getCloudDensityOffset(), {want.densityOffset[0], want.densityOffset[1]}, label);
    expectFloats(o->getCloudColor(), {want.colour[0], want.colour[1], want.colour[2], want.colour[3]}, label);
    EXPECT_EQ(o->getCloudTexture(), want.texture) << label;
    expectLog(log, c.loggedKey, label);
  }
  // The cloud texture is held once per layer that names it.
  EXPECT_EQ(clouds->getRefCount(), cloudRefs + 1);
  // Releases every layer made in this test. The count must then be back at its starting value,
  // which shows that the one layer with the texture gave its reference back.
  made.clear();
  EXPECT_EQ(clouds->getRefCount(), cloudRefs);
}

// Skinned meshes: "ANIMESH_DATA" and the "TEXTURES" overrides.
TEST_F(KindConfig, AnimatedMeshSection) {
  Texture2D* tree = textureManager()->getTexture2D(L"DemoBaum");
  // Compared again after all cases, while the objects that name the texture are still alive.
  const int treeRefs = tree->getRefCount();
  struct Case {
    const wchar_t* inner;
    // The shadow value is 1 minus SHADOW_RECEIVE: 0.25 gives 0.75 and 1 gives 0. Without the key,
    // or with an unreadable one, it is 0 as well, and the specular power is 55.
    float reflection, bump, specular, power, shadow;
    Texture2D *reflectionTexture, *bumpTexture;
    // The override is set by the key, not by finding the texture: TEX_BUMP="Nix" names nothing, so
    // the texture is null and the override still true. Code that uses the texture must check both.
    bool reflectionOverride, bumpOverride;
    const char* loggedKey;
  } cases[] = {
      {L"<ANIMESH_DATA NAME=\"Fahrer\"/>", 0, 0, 0, 55, 0, nullptr, nullptr, false, false, nullptr},
      {L"<ANIMESH_DATA NAME=\"Fahrer\" REFLECTION_AMOUNT=\"0.3\" BUMP_AMOUNT=\"0.4\" SPECULAR_AMOUNT=\"0.5\" "
       L"SPECULAR_POWER=\"20\" SHADOW_RECEIVE=\"0.25\"/><TEXTURES TEX_REFLECTION=\"DemoBaum\" TEX_BUMP=\"Nix\"/>",
       0.3f, 0.4f, 0.5f, 20, 0.75f, tree, nullptr, true, true, nullptr},
      {L"<ANIMESH_DATA NAME=\"Fahrer\" SHADOW_RECEIVE=\"1\"/><TEXTURES TEX_BUMP=\"DemoBaum\"/>", 0, 0, 0, 55, 0,
       nullptr, tree, false, true, nullptr},
      {L"<ANIMESH_DATA NAME=\"Fahrer\" SPECULAR_POWER=\"inf\" SHADOW_RECEIVE=\"viel\"/>", 0, 0, 0, 55, 0, nullptr,
       nullptr, false, false, "SPECULAR_POWER"},
  };
  for (const Case& c : cases) {
    const std::string label = narrow(c.inner);
    std::string log;
    AnimatedMeshObjekt* o = make<AnimatedMeshObjekt>(L"ANI_MESH", c.inner, &log);
    ASSERT_NE(o, nullptr) << label;
    EXPECT_FLOAT_EQ(o->getReflectionAmount(), c.reflection) << label;
    EXPECT_FLOAT_EQ(o->getBumpAmount(), c.bump) << label;
    EXPECT_FLOAT_EQ(o->getSpecularAmount(), c.specular) << label;
    EXPECT_FLOAT_EQ(o->getSpecularPower(), c.power) << label;
    EXPECT_FLOAT_EQ(o->getShadow(), c.shadow) << label;
    EXPECT_EQ(o->getReflectionTexture(), c.reflectionTexture) << label;
    EXPECT_EQ(o->getBumpTexture(), c.bumpTexture) << label;
    EXPECT_EQ(o->hasReflectionOverride(), c.reflectionOverride) << label;
    EXPECT_EQ(o->hasBumpOverride(), c.bumpOverride) << label;
    expectLog(log, c.loggedKey, label);
    // The last case holds two unreadable values. expectLog() has found the first; the second must
    // be reported too, so reading goes on after a bad value.
    if (c.loggedKey != nullptr) {
      EXPECT_NE(log.find("SHADOW_RECEIVE"), std::string::npos) << log;
    }
    // Each object animates through a controller of its own.
    ASSERT_NE(o->getMesh(), nullptr);
    EXPECT_NE(o->getAnimController(), nullptr) << label;
    // The mesh is shared by the objects that name it. Using its controller directly would make
    // them all play the same animation at the same time.
    EXPECT_NE(o->getAnimController(), o->getMesh()->m_animcontroller) << label;
  }
  EXPECT_EQ(tree->getRefCount(), treeRefs) << "named textures are not held";
  // The name exists, but as a static mesh. The object is created all the same, and code that draws
  // or animates it has to cope with a null mesh and controller.
  AnimatedMeshObjekt* none = make<AnimatedMeshObjekt>(L"ANI_MESH", L"<ANIMESH_DATA NAME=\"Kiste\"/>");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->getMesh(), nullptr) << "a static mesh is no skinned mesh";
  EXPECT_EQ(none->getAnimController(), nullptr);
}

// Cloth and soft bodies: the private mesh and the descriptions.
TEST_F(KindConfig, ClothAndSoftBodySections) {
  // The shared mesh, kept to tell apart the pointer to the original and the private copy in the
  // checks below.
  Mesh* crate = D3DInterface::getInstance()->getMeshManager()->getMesh(L"Kiste");
  struct Case {
    const wchar_t* type;
    const wchar_t* inner;
    // Whether the named mesh exists. An object whose mesh is missing is still created and reads
    // its description; it just has nothing to draw.
    bool mesh;
    float value;  // thickness of the cloth, particle radius of the soft body
    // Without a description the SDK's default is expected, taken from a fresh NxClothDesc or
    // NxSoftBodyDesc. As soon as the element is there, an unreadable value falls back to 0.2
    // instead. "0,3" is refused for its decimal comma and "5e9" because it is no integer.
    const char* loggedKey;
  } cases[] = {
      {L"CLOTH_MESH", L"<MESH_DATA NAME=\"Kiste\"/>", true, NxClothDesc().thickness, nullptr},
      {L"CLOTH_MESH", L"<MESH_DATA NAME=\"Kiste\"/><CLOTH_DATA><CLOTH_DESC THICKNESS=\"0.05\"/></CLOTH_DATA>", true,
       0.05f, nullptr},
      {L"CLOTH_MESH", L"<CLOTH_DATA><CLOTH_DESC THICKNESS=\"nan\"/></CLOTH_DATA>", false, 0.2f, "THICKNESS"},
      {L"SOFT_MESH", L"<MESH_DATA NAME=\"Kiste\"/>", true, NxSoftBodyDesc().particleRadius, nullptr},
      {L"SOFT_MESH",
       L"<MESH_DATA NAME=\"Kiste\"/><SOFTBODY_DATA><SOFTBODY_DESC PARTIKEL_RADIUS=\"0.3\"/></SOFTBODY_DATA>", true,
       0.3f, nullptr},
      {L"SOFT_MESH",
       L"<MESH_DATA NAME=\"Keins\"/><SOFTBODY_DATA><SOFTBODY_DESC PARTIKEL_RADIUS=\"0,3\" SOLVER_ITERATIONS=\"5e9\"/>"
       L"</SOFTBODY_DATA>",
       false, 0.2f, "PARTIKEL_RADIUS"},
  };
  for (const Case& c : cases) {
    const std::string label = narrow(c.type) + " " + narrow(c.inner);
    std::string log;
    // Both kinds are mesh objects, so one type fetches them; the casts below pick the accessors
    // that differ.
    MeshObjekt* o = make<MeshObjekt>(c.type, c.inner, &log);
    ASSERT_NE(o, nullptr) << label;
    Mesh* shared = nullptr;
    if (auto* cloth = dynamic_cast<ClothMeshObjekt*>(o)) {
      shared = cloth->getOrgMesh();
      EXPECT_FLOAT_EQ(cloth->getClothDesc().thickness, c.value) << label;
    } else {
      auto* soft = dynamic_cast<SoftBodyMeshObjekt*>(o);
      ASSERT_NE(soft, nullptr) << label;
      shared = soft->getOrgMesh();
      EXPECT_FLOAT_EQ(soft->getSoftBodyDesc().particleRadius, c.value) << label;
      // The failing soft body case has a second bad key, which must be reported as well.
      if (c.loggedKey != nullptr) {
        EXPECT_NE(log.find("SOLVER_ITERATIONS"), std::string::npos) << log;
      }
    }
    // The shared mesh stays; the object draws a copy of its own.
    EXPECT_EQ(shared, c.mesh ? crate : nullptr) << label;
    if (c.mesh) {
      ASSERT_NE(o->getMesh(), nullptr) << label;
      // Simulation writes into the drawn vertices, so a shared pointer here would deform every
      // other object that uses the crate. Equal vertex counts show that the copy is complete.
      EXPECT_NE(o->getMesh(), crate) << label;
      EXPECT_EQ(o->getMesh()->m_mesh->GetNumVertices(), crate->m_mesh->GetNumVertices()) << label;
    } else {
      EXPECT_EQ(o->getMesh(), nullptr) << label;
    }
    expectLog(log, c.loggedKey, label);
  }
}

// The kinds that keep their sections for later: trees and streets.
TEST_F(KindConfig, TreeAndStreetSections) {
  {
    XMLNode node =
        parse(L"<OBJEKT NAME=\"Wald\" TYPE=\"TREE\"><TREE_DATA MAXANZAHL=\"5\"><BAUM/></TREE_DATA></OBJEKT>");
    // Created by hand and not through make(), because the test needs the node itself in order to
    // overwrite it afterwards.
    auto* tree = dynamic_cast<BaumObjekt*>(createObjekt(node, &manager));
    ASSERT_NE(tree, nullptr);
    // Added to the list straight away, so that TearDown releases this object like the others.
    made.emplace_back(tree, [](BaseObjekt* o) { o->release(); });
    // A deep copy: the file's node may go.
    node = XMLNode();
    EXPECT_EQ(tree->getTreeData().getName(), L"TREE_DATA");
    ASSERT_NE(tree->getTreeData().getAttribute(L"MAXANZAHL"), nullptr);
    EXPECT_EQ(tree->getTreeData().getChildCount(L"BAUM"), 1);
    // Reading the section builds nothing yet: the tree has its slice count but no instances until
    // it is initialised.
    EXPECT_FALSE(tree->isInitialised());
    EXPECT_EQ(tree->getSliceCount(), 2u);
    EXPECT_EQ(tree->getInstanceCount(), 0u);
    BaumObjekt* bare = make<BaumObjekt>(L"TREE", L"");
    ASSERT_NE(bare, nullptr);
    // Without a section the stored node is empty, not missing, so it can be queried without a
    // check.
    EXPECT_EQ(bare->getTreeData().getChildren().size(), 0u);
    EXPECT_EQ(bare->getTreeData().getAttributes().size(), 0u);
  }
  struct Case {
    const wchar_t* inner;
    // The defaults are 10 chunks and every segment used for physics. Words such as "zehn" and a
    // number beyond the int range leave them as they are.
    unsigned chunks, physXStep;
    bool drawLast;
    std::size_t segments;
    // Whether the path node carries CREATE_FROM_SPLINE. It stands for the STREET_SPLINE element
    // having been kept for the later build.
    bool path;
    const char* loggedKey;
  } cases[] = {
      {L"", 10, 1, true, 0, false, nullptr},
      {L"<STREET_DATA/>", 10, 1, true, 0, false, nullptr},
      {L"<STREET_DATA ANZ_SEGMENTE=\"16\" DRAW_LAST_SEGMENT=\"0\" USE_EVERY_SEGMENT_PHYSX=\"3\"><STREET_PROFIL>"
       L"<SEGMENT X=\"-4\"/><SEGMENT X=\"4\"/></STREET_PROFIL><STREET_SPLINE CREATE_FROM_SPLINE=\"Strecke\"/>"
       L"</STREET_DATA>",
       16, 3, false, 2, true, nullptr},
      {L"<STREET_DATA ANZ_SEGMENTE=\"zehn\" DRAW_LAST_SEGMENT=\"nein\" USE_EVERY_SEGMENT_PHYSX=\"99999999999\"/>", 10,
       1, true, 0, false, "ANZ_SEGMENTE"},
  };
  for (const Case& c : cases) {
    const std::string label = narrow(c.inner);
    std::string log;
    StreetObjekt* street = make<StreetObjekt>(L"STREET", c.inner, &log);
    ASSERT_NE(street, nullptr) << label;
    EXPECT_EQ(street->getChunkCount(), c.chunks) << label;
    EXPECT_EQ(street->getPhysXSampleStep(), c.physXStep) << label;
    EXPECT_EQ(street->getDrawLastSegment(), c.drawLast) << label;
    EXPECT_EQ(street->getSegments().size(), c.segments) << label;
    // The path node can be asked even when the file has no such section; the missing attribute is
    // what shows it.
    EXPECT_EQ(street->getPathNode().getAttribute(L"CREATE_FROM_SPLINE") != nullptr, c.path) << label;
    expectLog(log, c.loggedKey, label);
    // All three attributes of that case are bad. One refused value must not keep the reader from
    // the next.
    if (c.loggedKey != nullptr) {
      EXPECT_NE(log.find("DRAW_LAST_SEGMENT"), std::string::npos) << log;
      EXPECT_NE(log.find("USE_EVERY_SEGMENT_PHYSX"), std::string::npos) << log;
    }
  }
}

// Tubes along splines: "STREETSPLINE_DATA" and the "TEXTURES" of the node.
TEST_F(KindConfig, StreetSplineSection) {
  // Fetched from the manager of the textures' device object, because this kind looks its textures
  // up there. The singleton's texture of the same name is a different object, and the comparisons
  // would fail with it.
  Texture2D* tree = BaseTexture::deviceInterface().getTextureManager()->getTexture2D(L"DemoBaum");
  ASSERT_NE(tree, nullptr);
  // Holds the defaults of a tube without a section; a case overwrites what its text changes.
  struct Tube {
    // A negative point count ends as 0 and does not wrap around to a huge unsigned number: -3
    // gives 0, while a missing key gives 4.
    unsigned shape = 4;
    bool raycast = false;
    float radius[2] = {1, 1};
    int minPath = 96;
    float angle = 0, tiling[2] = {1, 100}, bump = 0, parallax[2] = {0, 0};
    int samples[2] = {5, 50}, lod = 1;
    float reflection = 0, specular = 0, power = 55, emissive = 0, colour[4] = {1, 1, 1, 1};
    Texture2D *bumpTexture = nullptr, *reflectionTexture = nullptr, *diffuseTexture = nullptr;
  };
  struct Case {
    const wchar_t* inner;
    std::function<void(Tube&)> change;
    const char* loggedKey;
  } cases[] = {
      {L"", [](Tube&) {}, nullptr},
      {L"<STREETSPLINE_DATA RADIUS=\"0.4 0.2\" UV_TILING=\"2 50\" WINKEL=\"45\" MIN_PTS_PATH=\"160\" RAYCAST=\"1\" "
       L"COLOR=\"80FF4000\" ANZ_PTS_SHAPE=\"6\" REFLECTION_AMOUNT=\"0.1\" BUMP_AMOUNT=\"0.2\" "
       L"PARALLAX_AMOUNT=\"0.3 0.4\" PARALLAX_SAMPLES=\"8 16\" PARALLAX_LOD=\"3\" SPECULAR_AMOUNT=\"0.5\" "
       L"SPECULAR_POWER=\"30\" EMISSIVE_AMOUNT=\"0.6\"/>"
       L"<TEXTURES TEX_REFLECTION=\"DemoBaum\" TEX_BUMP=\"DemoBaum\" TEX_DIFFUSE=\"DemoBaum\"/>",
       [tree](Tube& t) {
         // The values follow the order of the fields in Tube, not the order of the keys in the
         // text, so a field added there must be added here at the same place.
         t = Tube{6,       true, {0.4f, 0.2f}, 160,     45.0f,
                  {2, 50}, 0.2f, {0.3f, 0.4f}, {8, 16}, 3,
                  0.1f,    0.5f, 30,           0.6f,    {1.0f, 64 / 255.0f, 0.0f, 128 / 255.0f},
                  tree,    tree, tree};
       },
       nullptr},
      // One value of a pair sets both; one value of a list fills its first field.
      {L"<STREETSPLINE_DATA RADIUS=\"3\" UV_TILING=\"4\" PARALLAX_AMOUNT=\"0.7\" PARALLAX_SAMPLES=\"9\"/>",
       [](Tube& t) {
         // RADIUS="3" gives 3 and 3, and UV_TILING="4" gives 4 and 4.
         t.radius[0] = t.radius[1] = 3.0f, t.tiling[0] = t.tiling[1] = 4.0f;
         // These are lists: the second parallax amount stays 0 and the second sample count stays
         // 50.
         t.parallax[0] = 0.7f, t.samples[0] = 9;
       },
       nullptr},
      {L"<STREETSPLINE_DATA ANZ_PTS_SHAPE=\"-3\"/><STREETSPLINE_DATA ANZ_PTS_SHAPE=\"8\"/>",
       [](Tube& t) { t.shape = 0; }, nullptr},  // the first section counts
      {L"<TEXTURES TEX_DIFFUSE=\"DemoWolken\"/>", [](Tube&) {}, nullptr},
      {L"<STREETSPLINE_DATA RADIUS=\"1 nan\" MIN_PTS_PATH=\"1.5\" PARALLAX_SAMPLES=\"8 x\" COLOR=\"-1\"/>",
       [](Tube&) {}, "RADIUS"},
  };
  // In the last case "1 nan" is refused whole, "1.5" is no integer, and "-1" is no colour because
  // of its sign. The defaults must survive all of them.
  for (const Case& c : cases) {
    const std::string label = narrow(c.inner);
    std::string log;
    StreetSplineObject* o = make<StreetSplineObject>(L"STREETSPLINE", c.inner, &log);
    ASSERT_NE(o, nullptr) << label;
    Tube want;
    c.change(want);
    EXPECT_EQ(o->getShapePoints(), want.shape) << label;
    EXPECT_EQ(o->getRaycast(), want.raycast) << label;
    EXPECT_FLOAT_EQ(o->getRadius1(), want.radius[0]) << label;
    EXPECT_FLOAT_EQ(o->getRadius2(), want.radius[1]) << label;
    EXPECT_EQ(o->getMinPathPoints(), want.minPath) << label;
    EXPECT_FLOAT_EQ(o->getStartAngle(), want.angle) << label;
    EXPECT_FLOAT_EQ(o->getUTiling(), want.tiling[0]) << label;
    EXPECT_FLOAT_EQ(o->getVTiling(), want.tiling[1]) << label;
    EXPECT_FLOAT_EQ(o->getBumpAmount(), want.bump) << label;
    expectFloats(o->getParallaxAmount(), {want.parallax[0], want.parallax[1]}, label);
    EXPECT_EQ(o->getParallaxSamples()[0], want.samples[0]) << label;
    EXPECT_EQ(o->getParallaxSamples()[1], want.samples[1]) << label;
    EXPECT_EQ(o->getParallaxLOD(), want.lod) << label;
    EXPECT_FLOAT_EQ(o->getReflectionAmount(), want.reflection) << label;
    EXPECT_FLOAT_EQ(o->getSpecularAmount(), want.specular) << label;
    EXPECT_FLOAT_EQ(o->getSpecularPower(), want.power) << label;
    EXPECT_FLOAT_EQ(o->getEmissiveAmount(), want.emissive) << label;
    expectFloats(o->getColour(), {want.colour[0], want.colour[1], want.colour[2], want.colour[3]}, label);
    EXPECT_EQ(o->getBumpTexture(), want.bumpTexture) << label;
    EXPECT_EQ(o->getReflectionTexture(), want.reflectionTexture) << label;
    EXPECT_EQ(o->getDiffuseTexture(), want.diffuseTexture) << label;
    expectLog(log, c.loggedKey, label);
    if (c.loggedKey != nullptr) {
      // RADIUS is covered by expectLog(); these are the other refused keys of the same case.
      for (const char* key : {"MIN_PTS_PATH", "PARALLAX_SAMPLES", "COLOR"})
        EXPECT_NE(log.find(key), std::string::npos) << key << ": " << log;
    }
  }
  // The texture keys are kept in the order they are read.
  StreetSplineObject* textured =
      make<StreetSplineObject>(L"STREETSPLINE", L"<TEXTURES TEX_DIFFUSE=\"C\" TEX_BUMP=\"B\" TEX_REFLECTION=\"A\"/>");
  ASSERT_NE(textured, nullptr);
  // An empty node for save() to write into, so whatever is found in it comes from the object and
  // not from the parsed text.
  XMLNode saved(L"OBJEKT");
  textured->save(saved);
  const XMLNode* textures = saved.getChild(L"TEXTURES");
  ASSERT_NE(textures, nullptr);
  std::vector<std::wstring> keys;
  // USE_STANDARD_ENV is left out, as it names no texture. The text gave diffuse, bump, reflection,
  // while the saved order must be reflection, bump, diffuse, so the order of reading decides and
  // not that of the file.
  for (const XMLAttribute* a : textures->getAttributes())
    if (a->getName() != L"USE_STANDARD_ENV") keys.push_back(a->getName());
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"TEX_REFLECTION", L"TEX_BUMP", L"TEX_DIFFUSE"}));
}

// The editor's gizmo: "COORDS_DATA" children become its own parts.
TEST_F(KindConfig, GizmoParts) {
  // Four children, one for each outcome: a known type, an unknown type, a kind other than a mesh,
  // and a gizmo inside the gizmo.
  CoordsObjekt* gizmo =
      make<CoordsObjekt>(L"COORDS",
                         L"<COORDS_DATA><WORLD_X NAME=\"wx\" TYPE=\"MESH\"><MESH_DATA NAME=\"Kiste\"/></WORLD_X>"
                         L"<LOKAL_Z NAME=\"lz\" TYPE=\"GIBTS_NICHT\"/><MOVE NAME=\"mv\" TYPE=\"SUN\"/>"
                         L"<VELOCITY NAME=\"v\" TYPE=\"COORDS\"/></COORDS_DATA>");
  ASSERT_NE(gizmo, nullptr);
  // Runs over all slots and not just the four named ones, so a child that landed in a wrong slot
  // would be noticed as well.
  for (int slot = 0; slot < CoordsObjekt::SLOT_COUNT; ++slot) {
    BaseObjekt* part = gizmo->getPart(static_cast<CoordsObjekt::Slot>(slot));
    const std::string label = narrow(CoordsObjekt::kSlotNames[slot]);
    switch (slot) {
      case CoordsObjekt::WORLD_X:
        // Stops the test when the part is missing or of another kind, since the next line uses it.
        ASSERT_NE(dynamic_cast<MeshObjekt*>(part), nullptr) << label;
        EXPECT_EQ(part->getName(), L"wx");
        break;
      case CoordsObjekt::LOKAL_Z:  // an unknown type is a plain mesh object
        ASSERT_NE(part, nullptr) << label;
        // The exact type matters here: a derived kind would pass a cast but would not be the plain
        // fallback.
        EXPECT_EQ(typeid(*part), typeid(MeshObjekt)) << label;
        break;
      case CoordsObjekt::MOVE:
        EXPECT_NE(dynamic_cast<SunObjekt*>(part), nullptr) << label;
        break;
      default:  // missing, or a gizmo inside the gizmo
        EXPECT_EQ(part, nullptr) << label;
    }
  }
  // The parts belong to the gizmo, not to the registry.
  for (const wchar_t* name : {L"wx", L"lz", L"mv", L"v"}) EXPECT_EQ(manager.find(name), nullptr);
  // The gizmo must not get bodies of its own, or it would take part in the collisions of the
  // scene.
  EXPECT_FALSE(gizmo->getCreatePhysXActors());
}

// The mesh section that the mesh kinds read before their own.
TEST_F(KindConfig, MeshSectionOfTheMeshKinds) {
  struct Case {
    const wchar_t* type;
    const wchar_t* inner;
    // The shadow is stored as 1 minus SHADOW_RECEIVE, so 0.25 becomes 0.75, and a missing key
    // gives 0. The emissive amount is not limited to 1. The impulse threshold comes from a child
    // element and is 1 by default.
    float shadow, emissive, impulse;
    const char* loggedKey;
  } cases[] = {
      {L"MESH", L"<MESH_DATA NAME=\"Kiste\"/>", 0.0f, 0.0f, 1.0f, nullptr},
      {L"WATER",
       L"<MESH_DATA NAME=\"Kiste\" SHADOW_RECEIVE=\"0.25\" EMISSIVE_AMOUNT=\"2\">"
       L"<DAMAGE_PARAMS IMPULSE_THRESHOLD=\"3\"/></MESH_DATA>",
       0.75f, 2.0f, 3.0f, nullptr},
      {L"SUN",
       L"<MESH_DATA NAME=\"Kiste\" SHADOW_RECEIVE=\"nan\" EMISSIVE_AMOUNT=\"hell\">"
       L"<DAMAGE_PARAMS IMPULSE_THRESHOLD=\"inf\"/></MESH_DATA>",
       0.0f, 0.0f, 1.0f, "SHADOW_RECEIVE"},
  };
  for (const Case& c : cases) {
    const std::string label = narrow(c.type) + " " + narrow(c.inner);
    std::string log;
    // Water and sun are fetched as mesh objects, which shows that they pass through the common
    // mesh section before their own.
    MeshObjekt* o = make<MeshObjekt>(c.type, c.inner, &log);
    ASSERT_NE(o, nullptr) << label;
    EXPECT_FLOAT_EQ(o->getShadow(), c.shadow) << label;
    EXPECT_FLOAT_EQ(o->getEmissive(), c.emissive) << label;
    EXPECT_FLOAT_EQ(o->getDamageParams().impulseThreshold, c.impulse) << label;
    expectLog(log, c.loggedKey, label);
    // The last case has three bad values at two levels of the section, and each must be reported.
    if (c.loggedKey != nullptr) {
      EXPECT_NE(log.find("EMISSIVE_AMOUNT"), std::string::npos) << log;
      EXPECT_NE(log.find("IMPULSE_THRESHOLD"), std::string::npos) << log;
    }
  }
}

// The demo's objects files hold only values the section readers take.
TEST_F(KindConfig, DemoObjectsFilesReadWithoutComplaint) {
  // The types with a data section of their own; nodes of other types in the files are passed over.
  const std::set<std::wstring> kinds = {L"WATER",    L"REFLECTION",   L"ICE",        L"SUN",
                                        L"ANI_MESH", L"SOFT_MESH",    L"CLOTH_MESH", L"TREE",
                                        L"STREET",   L"STREETSPLINE", L"COORDS"};
  int checked = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(TOLVO_SOURCE_DIR) / "data" / "data" / "objekte")) {
    XMLNode root;
    // The folder is listed by its full path but loaded by the relative name, which leads to the
    // same place because SetUp made the data folder current.
    ASSERT_TRUE(root.load(L"data\\objekte\\" + entry.path().filename().wstring(), 0)) << entry.path();
    for (const XMLNode* node : root.getChildren()) {
      const XMLAttribute* type = node->getAttribute(L"TYPE");
      if (node->getName() != L"OBJEKT" || type == nullptr || kinds.count(type->getValue()) == 0) continue;
      // A new capture for each object, so that a complaint can be traced to the file that caused
      // it.
      LogCapture capture;
      BaseObjekt* object = createObjekt(*node, &manager);
      const std::string log = capture.finish();
      ASSERT_NE(object, nullptr) << entry.path();
      // Released at once and not kept in the list, since just the log of its construction is of
      // interest.
      object->release();
      EXPECT_EQ(log.find("the value stays as it was"), std::string::npos) << entry.path() << ": " << log;
      ++checked;
    }
  }
  // Guards against an empty run: if the files were missing or no type matched, the loop would
  // check nothing and pass.
  EXPECT_GE(checked, 8);
}

}  // namespace
