// Tree objects from objects files on a terrain: tree types and their
// shares, placement on a grid, at random and through a parameter, the cell
// grid, the camera box, the slice geometry with the device, and batches of
// 64 trees per draw.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/BaumObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/terrain/HeightMap.h"
#include "platform/win32/crt.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

// A terrain of 100 x 100 units whose height rises along x.
class Slope : public BaseObjekt, public HeightMap {
 public:
  explicit Slope(const std::wstring& name) : BaseObjekt(name) {}
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  void flattenToPoint(const D3DXVECTOR3&, double, float) override {}
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  // Agrees with getHeightAtWorld through worldToUV: world x 50 is u 0.5, which gives height 5 here
  // and 50 * 0.1 = 5 there. Keep the formulas in step, since the placement test checks trees
  // against the world one.
  float getHeight(const D3DXVECTOR2& uv) override { return uv.x * 10.0f; }
  float getHeightAtWorld(const D3DXVECTOR3& p) override { return p.x * 0.1f; }
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override {
    return D3DXVECTOR3(uv.x * 100.0f, uv.x * 10.0f, uv.y * 100.0f);
  }
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return D3DXVECTOR2(p.x / 100.0f, p.z / 100.0f); }
  D3DXVECTOR3 getNormal(const D3DXVECTOR2&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  void beginEdit() override {}
  void endEdit() override {}

 protected:
  void calcBoundingBox() override {}
};

// A copyable prop standing for a tree mesh.
class TreeProp : public BaseObjekt {
 public:
  explicit TreeProp(const std::wstring& name) : BaseObjekt(name) {}
  TreeProp(const TreeProp& other) = default;
  BaseObjekt* clone() const override { return new TreeProp(*this); }

 protected:
  // The box is a single point at the prop's position, as the prop has no mesh to measure.
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_position, m_position); }
};

// Gives each test a fresh 64 x 64 device, the demo textures and a registry holding the terrain.
// Effects are not loaded here; the test that draws loads them itself and clears them again.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed before each test keeps the random draws the same from run to run.
    win32::srand(3);
    MeshObjekt::resetDeclarationCache();
    // Called only to have the singleton made before the test device, so that the test device is
    // the one set last.
    D3DInterface::getInstance();
    device = std::make_unique<rendertest::TestDevice>(false);
    ASSERT_TRUE(device->start(64, 64));
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    XMLNode textures;
    ASSERT_TRUE(textures.load(L"Texturen\\DemoTexturen.txt", 0));
    TextureLoadOptions options;
    D3DInterface::getInstance()->getTextureManager()->load(textures, options);
    // A tree type whose texture is missing is dropped, so without this check a failed texture load
    // would show up later as puzzling type counts.
    ASSERT_NE(D3DInterface::getInstance()->getTextureManager()->getTexture2D(L"DemoChecker"), nullptr);
    objects = std::make_unique<ObjektManager>();
    // Goes in before any tree is loaded, because the tree data names its terrain as "Hang" and the
    // tree is given this registry.
    objects->add(new Slope(L"Hang"), true);
  }
  void TearDown() override {
    // The trees go before the textures they use. The device is a member of the fixture and
    // outlives both.
    objects.reset();
    D3DInterface::getInstance()->getTextureManager()->releaseAll();
  }
  // Wraps the tree data in an object node, then builds, registers and initialises the tree. The
  // registry keeps the tree, so callers must not delete it. The checks are EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  BaumObjekt* load(const std::wstring& treeData) {
    XMLNode node;
    // Counts up from Wald1, so several trees can be in the registry at once under different names.
    const std::wstring name = L"Wald" + std::to_wstring(++loaded);
    EXPECT_TRUE(node.load(
        L"<OBJEKT NAME=\"" + name + L"\" TYPE=\"TREE\"><BASE_DATA EFFECT=\"Baum\"/>" + treeData + L"</OBJEKT>", 1));
    auto* tree = new BaumObjekt(node, objects.get());
    EXPECT_TRUE(objects->add(tree, true));
    tree->postInit(0);
    return tree;
  }
  std::unique_ptr<rendertest::TestDevice> device;
  std::unique_ptr<ObjektManager> objects;
  int loaded = 0;
};

// Covers the reading of types, weights and fading flags. Of the weights 1, 50 and 3, the 50 goes
// with its missing texture, which leaves a total of 4.
TEST_F(TreeTest, TypesWithoutTextureAreLeftOutAndTheRestShareTheDraws) {
  BaumObjekt* tree = load(
      LR"(<TREE_DATA TERRAINNAME="Hang" MAXANZAHL="400" FADING="1 0" SLICES="3">
      <BAUM_TYP TEXTUR="DemoChecker" PROP="1"><MIN_SIZE X="2" Y="4" Z="2"/><MAX_SIZE X="2" Y="4" Z="2"/></BAUM_TYP>
      <BAUM_TYP TEXTUR="GibtEsNicht" PROP="50"/>
      <BAUM_TYP TEXTUR="DemoRed" PROP="3"/>
    </TREE_DATA>)");
  ASSERT_EQ(tree->getTypes().size(), 2u);
  // The probabilities are running sums, not single shares: 1 / 4 = 0.25, then (1 + 3) / 4 = 1. The
  // last one is therefore 1.
  EXPECT_FLOAT_EQ(tree->getTypes()[0].probability, 0.25f);
  EXPECT_FLOAT_EQ(tree->getTypes()[1].probability, 1.0f);
  // The index counts the types that were kept: DemoRed is third in the data but second here.
  EXPECT_EQ(tree->getTypes()[1].index, 1);
  EXPECT_TRUE(tree->getBlend());
  EXPECT_FALSE(tree->getScaleFading());
  EXPECT_EQ(tree->getSliceCount(), 3u);
  int first = 0, second = 0;
  for (const BaumInstanz& t : tree->getAllInstances()) (t.treeType == 0.0f ? first : second)++;
  EXPECT_EQ(first + second, 400);
  // The tolerance allows 72 to 128 trees out of 400, a little over three standard deviations
  // around the expected 100.
  EXPECT_NEAR(first / 400.0, 0.25, 0.07) << "a quarter of the trees of the first kind";
  for (const BaumInstanz& t : tree->getAllInstances()) {
    if (t.treeType == 0.0f) {
      // The smallest and largest size are equal for this type, so the random size can only be 2,
      // 4, 2. The other type gives no size and is not checked.
      EXPECT_EQ(t.scale, D3DXVECTOR3(2, 4, 2));
    }
    EXPECT_GE(t.yaw, 0.0f);
    EXPECT_LE(t.yaw, 360.0f);
  }

  // Weights that add up to nothing count alike.
  XMLNode zero;
  ASSERT_TRUE(
      zero.load(L"<TREE_DATA><BAUM_TYP TEXTUR=\"DemoChecker\" PROP=\"0\"/>"
                L"<BAUM_TYP TEXTUR=\"DemoRed\" PROP=\"-2\"/></TREE_DATA>",
                1));
  tree->loadTreeData(zero);
  // Still two types and not four: loading tree data again replaces the earlier types. The weights
  // 0 and -2 have no positive total, so each type gets one half, as running sums 0.5 and 1.
  ASSERT_EQ(tree->getTypes().size(), 2u);
  EXPECT_FLOAT_EQ(tree->getTypes()[0].probability, 0.5f);
  EXPECT_FLOAT_EQ(tree->getTypes()[1].probability, 1.0f);

  // The first number switches blending, the second scaling. A single number sets both, as "1" and
  // "0" show.
  struct Case {
    const wchar_t* fading;
    bool blend, scale;
  } cases[] = {{L"1", true, true}, {L"1 0", true, false}, {L"0", false, false}, {L"0 1", false, true}};
  for (const Case& c : cases) {
    XMLNode data;
    ASSERT_TRUE(data.load(std::wstring(L"<TREE_DATA FADING=\"") + c.fading + L"\"/>", 1));
    tree->loadTreeData(data);
    EXPECT_EQ(tree->getBlend(), c.blend) << c.fading;
    EXPECT_EQ(tree->getScaleFading(), c.scale) << c.fading;
    EXPECT_EQ(tree->getInstanceCount(), 0u) << "no terrain named: no trees";
  }
}

TEST_F(TreeTest, TreesStandOnTheTerrainInGridCellsThatCoverThemAll) {
  // Without RANDOM the trees form a square grid, so the count is cut to a whole square: 99 gives 9
  // x 9 = 81. Random placement has no such limit and reaches exactly 50. The largest int must end
  // at 447 x 447 = 199809 trees.
  struct Case {
    const wchar_t* data;
    std::size_t trees;
  } cases[] = {
      {L"MAXANZAHL=\"100\"", 100u},
      {L"MAXANZAHL=\"99\"", 81u},
      {L"MAXANZAHL=\"50\" RANDOM=\"1\"", 50u},
      {L"MAXANZAHL=\"0\"", 0u},
      {L"MAXANZAHL=\"2147483647\"", 447u * 447u},  // cut to the most trees an object places
  };
  for (const Case& c : cases) {
    BaumObjekt* tree = load(std::wstring(L"<TREE_DATA TERRAINNAME=\"Hang\" ") + c.data +
                            L"><BAUM_TYP TEXTUR=\"DemoChecker\"/></TREE_DATA>");
    const std::vector<BaumInstanz> all = tree->getAllInstances();
    ASSERT_EQ(all.size(), c.trees) << c.data;
    std::size_t inCells = 0;
    // Each tree must lie in its cell's box and each cell's box in the box of the whole object.
    // Otherwise a test of the boxes against the camera could drop trees that are in view.
    for (const BaumObjekt::Zelle* cell : tree->getCells()) {
      inCells += cell->instances.size();
      for (const BaumObjekt::Instanz& t : cell->instances)
        EXPECT_TRUE(cell->box.contains(D3DXVECTOR3(t.position[0], t.position[1], t.position[2])));
      EXPECT_TRUE(tree->getBoundingBox().containsBox(cell->box));
    }
    // The sum over the cells shows that sorting the trees into cells neither loses nor doubles
    // any.
    EXPECT_EQ(inCells, c.trees);
    EXPECT_LE(tree->getCells().size(), 256u);
    for (const BaumInstanz& t : all) {
      EXPECT_NEAR(t.position.y, t.position.x * 0.1f, 1e-3f) << "on the terrain";
    }
    if (c.trees == 100u) {
      // The grid at (i / 10, j / 10).
      for (const BaumInstanz& t : all) {
        // Ten trees a side on 100 units stand 10 units apart, so x and z are multiples of 10.
        EXPECT_NEAR(std::fmod(t.position.x, 10.0f), 0.0f, 1e-3f);
        EXPECT_NEAR(std::fmod(t.position.z, 10.0f), 0.0f, 1e-3f);
      }
    }
    // The tree leaves the registry before the next case is loaded; the pointer must not be used
    // after this.
    objects->remove(tree);
  }
}

TEST_F(TreeTest, AParameterDecidesWhereTreesMayStandAndCannotHoldTheLoadingUp) {
  // The value 0 refuses every spot. Random placement tries again after a refusal, so without a
  // limit on refusals this load would never end.
  BaumObjekt* nowhere = load(
      LR"(<TREE_DATA TERRAINNAME="Hang" MAXANZAHL="100" RANDOM="1">
      <BAUM_TYP TEXTUR="DemoChecker"/><PARAMETER TYPE="STATIC" VALUE="0"/></TREE_DATA>)");
  EXPECT_EQ(nowhere->getInstanceCount(), 0u) << "gives up after 100000 rejections";
  // The value 1 accepts every spot, so the full 4 x 4 grid stands.
  BaumObjekt* everywhere = load(
      LR"(<TREE_DATA TERRAINNAME="Hang" MAXANZAHL="16">
      <BAUM_TYP TEXTUR="DemoChecker"/><PARAMETER TYPE="STATIC" VALUE="1"/></TREE_DATA>)");
  EXPECT_EQ(everywhere->getInstanceCount(), 16u);
}

TEST_F(TreeTest, TheCameraSeesItsCellsAndTheDrawGoesInBatchesOf64) {
  BaumObjekt* tree = load(
      LR"(<TREE_DATA TERRAINNAME="Hang" MAXANZAHL="169">
      <BAUM_TYP TEXTUR="DemoChecker"/></TREE_DATA>)");
  ASSERT_EQ(tree->getInstanceCount(), 169u);
  ASSERT_TRUE(tree->hasBuffers());
  LookAtCamera look(L"Blick");
  look.setAspectRatio(1.0f);
  look.setNearFar(0.5, 1000.0);
  // High up in front of the terrain and looking down at its middle, so that all the trees are in
  // view.
  look.setEyePosition(D3DXVECTOR3(50, 300, -200));
  look.setLookAtPosition(D3DXVECTOR3(50, 0, 50));
  look.updateMatrices();
  const BoundingBox seen = tree->getBoundingBoxForCamera(&look);
  EXPECT_TRUE(tree->getBoundingBox().containsBox(seen));
  EXPECT_GT(seen.getMax().x - seen.getMin().x, 50.0f);
  LookAtCamera away(L"Weg");
  away.setAspectRatio(1.0f);
  away.setNearFar(0.5, 1000.0);
  // Stands before the terrain's edge at z = 0 and looks towards negative z, so every tree is
  // behind it.
  away.setEyePosition(D3DXVECTOR3(50, 10, -20));
  away.setLookAtPosition(D3DXVECTOR3(50, 10, -100));
  away.updateMatrices();
  const BoundingBox none = tree->getBoundingBoxForCamera(&away);
  // With no cell in view the box shrinks to a point at the camera's eye.
  EXPECT_EQ(none.getMin(), D3DXVECTOR3(50, 10, -20));
  EXPECT_EQ(none.getMax(), D3DXVECTOR3(50, 10, -20));

  // Drawing needs the tree effect.
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  Effect::useEffectCache = false;
  Effect::writeEffectCache = false;
  // The device must be set before the effects are loaded, since they are built on it.
  Effect::setDeviceInterface(device.get());
  XMLNode effects;
  ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
  EffectManager::getInstance()->load(effects);
  tree->setRenderTechnique(0, 0);
  ASSERT_NE(tree->getEffect(), nullptr) << "the \"Baum\" bundle";
  tree->calcCameraParams(look, nullptr);
  tree->render(look);
  EXPECT_EQ(tree->getVisibleCount(), 169u);
  // 169 trees at up to 64 a draw need three draws, the last one only partly filled.
  EXPECT_EQ(tree->getLastBatchCount(), 3u) << "64, 64 and 41";
  // The camera passed to render decides what is visible: calcCameraParams was last called with the
  // other camera, and still nothing is drawn.
  tree->render(away);
  EXPECT_EQ(tree->getVisibleCount(), 0u);
  EXPECT_EQ(tree->getLastBatchCount(), 0u);

  // A lost device takes the geometry; the reset brings it back, the trees stay.
  tree->onLostDevice();
  EXPECT_FALSE(tree->hasBuffers());
  // Drawing between loss and reset must be harmless: without buffers it makes no batches.
  tree->render(look);
  EXPECT_EQ(tree->getLastBatchCount(), 0u);
  tree->onResetDevice();
  EXPECT_TRUE(tree->hasBuffers());
  EXPECT_EQ(tree->getInstanceCount(), 169u);
  // The effects and these switches are shared by the whole process, so they are cleared and set
  // back while the device still exists.
  EffectManager::getInstance()->clear();
  Effect::setDeviceInterface(nullptr);
  Effect::useEffectCache = true;
  Effect::writeEffectCache = true;
}

TEST_F(TreeTest, TheArrangementPutsItsPropsWhereTheTreesStand) {
  BaumObjekt* tree = load(
      LR"(<TREE_DATA TERRAINNAME="Hang" MAXANZAHL="25">
      <BAUM_TYP TEXTUR="DemoChecker" PROP="1"/><BAUM_TYP TEXTUR="DemoRed" PROP="1"/></TREE_DATA>)");
  EXPECT_EQ(tree->clone(), nullptr) << "trees are never copied";
  objects->add(new TreeProp(L"Tanne"), true);
  objects->add(new TreeProp(L"Birke"), true);
  XMLNode arrangement;
  // The order of the sources matters: the first belongs to tree type 0 and the second to type 1.
  ASSERT_TRUE(
      arrangement.load(L"<OBJEKT_ANORDNUNG><SRC_OBJECT NAME=\"Tanne\"/><SRC_OBJECT NAME=\"Birke\"/>"
                       L"<TREE BAUMOBJEKT=\"" +
                           tree->getName() + L"\" RANDOM_TREE=\"0\"/></OBJEKT_ANORDNUNG>",
                       1));
  const std::vector<BaseObjekt*> copies = objects->loadArrangement(arrangement);
  const std::vector<BaumInstanz> trees = tree->getAllInstances();
  ASSERT_EQ(copies.size(), trees.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    // The copies come in the order of getAllInstances, so copy i belongs to tree i.
    EXPECT_EQ(copies[i]->getPosition(), trees[i].position);
    // rfind with start 0 returns 0 only if the name begins with the given text, so a copy may
    // carry a suffix after its source's name.
    EXPECT_EQ(copies[i]->getName().rfind(trees[i].treeType == 0.0f ? L"Tanne" : L"Birke", 0), 0u)
        << "the kind of tree picks the prop";
  }
}

}  // namespace
