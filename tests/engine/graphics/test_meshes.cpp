// Meshes, skinned meshes and the mesh manager on the null device: the demo
// meshes from the archive, tangent frames, draw order, attribute maps, the
// texture search and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "engine/core/File.h"
#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/GOBWriter.h"
#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/AnimatedMesh.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/MeshServices.h"
#include "engine/graphics/MeshTangents.h"
#include "engine/graphics/MeshTextureMapping.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/graphics/TextureManagerMeshSource.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ModuleLogCapture.h"
#include "tests/support/SampleFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

using namespace Trov;

namespace {

// Stands in for the texture managers: "loads" every file that the file
// layer finds, and counts references.
class FakeTextures : public MeshTextureSource {
 public:
  // Textures that belong to one mapping. It keeps just the names it was given and asks the owner
  // for the pointers, so it must not outlive the owner.
  class Private : public PrivateTextures {
   public:
    explicit Private(FakeTextures& o) : owner(o) {}
    void load(const XMLNode& node) override {
      for (int i = 0; i < node.getChildCount(L"TEXTUR2D"); ++i)
        names.insert(node.getChild(L"TEXTUR2D", i)->getAttribute(L"NAME")->getValue());
    }
    BaseTexture* getTexture(const std::wstring& name) override {
      // The prefix gives a private texture another identity than a global one of the same name, so
      // a test can see which of the two was used.
      return names.count(name) ? owner.texture(L"private:" + name) : nullptr;
    }
    FakeTextures& owner;
    std::set<std::wstring> names;
  };

  // The lookups never create an entry. Only loadTexture2D does, and tests that want a texture
  // registered call texture() themselves.
  BaseTexture* getTexture(const std::wstring& name) override { return find(name); }
  BaseTexture* getTexture2D(const std::wstring& name) override { return find(name); }
  BaseTexture* loadTexture2D(const std::wstring& fileName) override {
    // The file is not checked here. The mapping test relies on the mesh code asking the file layer
    // first, so an empty list means that no file was found.
    loaded.push_back(fileName);
    return texture(fileName);
  }
  std::unique_ptr<PrivateTextures> createPrivateTextures() override { return std::make_unique<Private>(*this); }
  // Counted per pointer, so a test can ask how many holders one texture has. TearDown uses the
  // sum.
  void retain(BaseTexture* t) override { ++refs[t]; }
  void release(BaseTexture* t) override { --refs[t]; }

  // Returns the same pointer for the same name. A new name takes the next free slot, the first
  // slots[0] and the second slots[1], so the size must be read before the name is entered in the
  // map.
  BaseTexture* texture(const std::wstring& name) {
    auto it = byName.find(name);
    if (it != byName.end()) return it->second;
    BaseTexture* t = reinterpret_cast<BaseTexture*>(&slots[byName.size()]);
    byName[name] = t;
    names[t] = name;
    return t;
  }
  BaseTexture* find(const std::wstring& name) {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
  }
  // A null texture reads as "-", so a failed comparison prints something useful.
  std::wstring nameOf(BaseTexture* t) { return t ? names[t] : L"-"; }
  int liveRefs() const {
    int n = 0;
    for (const auto& [t, c] : refs) n += c;
    return n;
  }

  // Only the addresses are used, as pointers that differ from each other. They are never followed
  // as textures, and there is room for 256 names.
  long slots[256] = {};
  std::map<std::wstring, BaseTexture*> byName;
  std::map<BaseTexture*, std::wstring> names;
  std::map<BaseTexture*, int> refs;
  std::vector<std::wstring> loaded;
};

using testsupport::LogCapture;

using testsupport::parse;

// One triangle per material; the alphas of six materials.
std::string orderFile() {
  // The materials 3 and 5 are below 1. 0.999 checks that even a trace of transparency counts as
  // translucent.
  const float alpha[6] = {1, 1, 1, 0.999f, 1, 0.5f};
  std::string s = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 0;1;0;, 1;0;0;; 6;";
  // Six times the same triangle. In the text format a comma stands between list items and a
  // semicolon closes the list.
  for (int i = 0; i < 6; ++i) s += std::string(" 3;0,1,2;") + (i < 5 ? "," : ";");
  s += " MeshMaterialList { 6; 6; 0,1,2,3,4,5;;";
  for (float a : alpha) s += " Material { 1;1;1;" + std::to_string(a) + ";; 1; 0;0;0;; 0;0;0;; }";
  return s + " } }\n";
}

// Three materials, the faces use only the first and the last.
std::string gapsFile() {
  // The face list names the materials 0 and 2, so material 1 is defined but has no face.
  return "xof 0303txt 0032\nMesh { 4; 0;0;0;, 0;1;0;, 1;0;0;, 1;1;0;; 2; 3;0,1,2;, 3;2,1,3;;"
         " MeshMaterialList { 3; 2; 0, 2;; Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; }"
         " Material { 0;1;0;1;; 1; 0;0;0;; 0;0;0;; } Material { 0;0;1;1;; 1; 0;0;0;; 0;0;0;; } } }\n";
}

// A skinned mesh without materials whose second bone names no frame.
std::string noBoneFile() {
  // "Root" moves the vertices 0 and 1, and "Ghost" the vertex 2. The file has no frame of the
  // second name, so its bone matrix cannot be found.
  return "xof 0303txt 0032\nFrame Root { Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;0,1,2;;"
         " SkinWeights { \"Root\"; 2; 0,1; 1,1; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }"
         " SkinWeights { \"Ghost\"; 1; 2; 1; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } } }\n";
}

class MeshesTest : public ::testing::Test {
 protected:
  // The whole demo data tree as the game's archive, mounted once.
  static void SetUpTestSuite() {
    archiveDir = new testsupport::TempDir();
    std::vector<GOBWriterEntry> entries;
    std::vector<std::wstring> skipped;
    std::wstring error;
    const std::string data = std::string(TOLVO_SOURCE_DIR) + "/data";
    ASSERT_TRUE(collectGOBEntries(std::wstring(data.begin(), data.end()), entries, skipped, error));
    // Test files beside the demo.
    entries.push_back({L"data\\test\\broken.x", {'x', 'o', 'f', ' ', '0', '3', '0', '3', 't', 'x', 't',
                                                 ' ', '0', '0', '3', '2', 'M', 'e', 's', 'h', ' ', '{'}});
    // Turns a file text into an archive entry. This has to happen before writeGOBArchive, which
    // writes the entries collected so far.
    auto add = [&](const wchar_t* name, const std::string& text) {
      entries.push_back({name, std::vector<std::uint8_t>(text.begin(), text.end())});
    };
    add(L"data\\test\\order.x", orderFile());
    add(L"data\\test\\gaps.x", gapsFile());
    add(L"data\\test\\nobone.x", noBoneFile());
    ASSERT_TRUE(writeGOBArchive(archiveDir->winPath() + L"demo.gob", entries, error));
    GOBManager::getInstance().addGOBFile(new GOBFile(L"BASEGOB", archiveDir->winPath() + L"demo.gob", 0));
    // The search order is made once the archive is registered. loadDemo then finds its file
    // through it under the name DEFAULT.
    GOBManager::getInstance().createDefaultOrder(1);
  }
  void SetUp() override {
    IDirect3D9* d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    // The device holds its own reference to the Direct3D object, so this one can go at once.
    d3d->Release();
    // The address of the pointer is handed over, not the device itself. The slot must therefore be
    // taken out again before the member goes away.
    MeshServices::setDeviceSlot(&device);
    MeshServices::setTextureSource(&textures);
  }
  void TearDown() override {
    // The meshes go first, while the device and the texture source still exist, because they give
    // their textures back to that source.
    manager.releaseAll();
    // Holds for each test of this fixture: a mesh that keeps a texture reference, or gives one
    // back twice, fails here.
    EXPECT_EQ(textures.liveRefs(), 0);
    MeshServices::setTextureSource(nullptr);
    MeshServices::removeDeviceSlot(&device);
    device->Release();
  }
  void loadDemo() {
    Trov::File file(L"meshes");
    // A failed ASSERT in a helper leaves just the helper, so the tests check the mesh pointers
    // they get themselves.
    ASSERT_TRUE(file.loadFile(L"data\\meshes\\meshes.msh", GOBManager::getInstance().getOrder(L"DEFAULT")));
    manager.load(parse(file.getFILE_DATA()));
  }

  static testsupport::TempDir* archiveDir;
  IDirect3DDevice9* device = nullptr;
  FakeTextures textures;
  MeshManager manager;
};

testsupport::TempDir* MeshesTest::archiveDir = nullptr;

TEST_F(MeshesTest, DemoCrateLoadsWithTexturesTangentsAndSubsets) {
  loadDemo();
  Mesh* crate = manager.getMesh(L"Kiste");
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(manager.getMesh(L"kiste"), nullptr);  // names are case-sensitive
  EXPECT_EQ(crate->m_fileName, L"data\\meshes\\kiste.x");
  // The materials are the wood, the lid and the glass, in this order.
  ASSERT_EQ(crate->m_numMaterials, 3u);
  EXPECT_EQ(crate->m_numAttributes, 3u);
  // Empty means that material and attribute range have the same number. A map is needed only when
  // a material has no faces, as in the gaps file.
  EXPECT_TRUE(crate->m_materialToRange.empty());
  // Textures: the file names next to the mesh, the bump by its probe.
  EXPECT_EQ(textures.nameOf(crate->m_diffuseTextures[0]), L"data\\meshes\\kiste.tga");
  // No material names the bump texture. It is found by putting _bump before the extension of the
  // diffuse file's name.
  EXPECT_EQ(textures.nameOf(crate->m_bumpTextures[0]), L"data\\meshes\\kiste_bump.tga");
  EXPECT_EQ(crate->m_reflectionTextures[0], nullptr);
  EXPECT_EQ(textures.nameOf(crate->m_diffuseTextures[1]), L"data\\meshes\\kiste_deckel.tga");
  EXPECT_EQ(crate->m_diffuseTextures[2], nullptr);
  // Opaque wood and lid first, the glass last; ambient = diffuse.
  EXPECT_EQ(crate->m_drawOrder, (std::vector<DWORD>{0, 1, 2}));
  EXPECT_FLOAT_EQ(crate->m_materials[2].Ambient.a, 0.5f);
  // Bounds of the box moved up by its frame.
  EXPECT_FLOAT_EQ(crate->m_boundingBox.min.y, 0.0f);
  EXPECT_FLOAT_EQ(crate->m_boundingBox.max.y, 1.0f);
  EXPECT_FLOAT_EQ(crate->m_boundingBox.max.x, 0.5f);
  // Layout: 32-bit indices, normal, texture coordinate, binormal, tangent.
  ID3DXMesh* m = crate->m_mesh;
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->GetOptions() & D3DXMESH_32BIT);
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  m->GetDeclaration(decl);
  EXPECT_EQ(decl[3].Usage, D3DDECLUSAGE_BINORMAL);
  EXPECT_EQ(decl[4].Usage, D3DDECLUSAGE_TANGENT);
  // Position 12, normal 12, texture coordinate 8, binormal 12 and tangent 12 bytes.
  EXPECT_EQ(crate->m_vertexStride, 56u);
  EXPECT_NE(crate->m_vertexDeclaration, nullptr);
  // Every tangent frame is orthonormal; the lid (attribute 1, the top face
  // facing +y) has u along +x.
  struct V {
    // Follows the declaration checked above, binormal before tangent, so that the locked buffer
    // can be read as an array of V.
    D3DXVECTOR3 p, n;
    float t[2];
    D3DXVECTOR3 b, tan;
  };
  V* v = nullptr;
  ASSERT_EQ(m->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v)), D3D_OK);
  for (DWORD i = 0; i < m->GetNumVertices(); ++i) {
    EXPECT_NEAR(D3DXVec3Dot(&v[i].n, &v[i].tan), 0.0f, 1e-5);
    EXPECT_NEAR(D3DXVec3Dot(&v[i].b, &v[i].tan), 0.0f, 1e-5);
    EXPECT_NEAR(D3DXVec3Length(&v[i].tan), 1.0f, 1e-5);
  }
  const D3DXATTRIBUTERANGE& lid = crate->m_attributeTable[1];
  EXPECT_EQ(lid.AttribId, 1u);
  // The first vertex of the lid's range speaks for the whole lid, as it is one flat face.
  EXPECT_NEAR(v[lid.VertexStart].n.y, 1.0f, 1e-5);
  EXPECT_NEAR(v[lid.VertexStart].tan.x, 1.0f, 1e-5);
  m->UnlockVertexBuffer();
  // Subset centres: the lid's is the middle of the top face.
  EXPECT_NEAR(crate->m_subsetCenters[1].y, 1.0f, 1e-6);
  EXPECT_NEAR(crate->m_subsetCenters[1].x, 0.0f, 1e-6);
  // Every subset draws from the mesh's own buffers.
  d3d9::clearNullDrawLog(device);
  // Draws in the order that a renderer would use, one draw call per subset.
  for (DWORD i : crate->m_drawOrder) ASSERT_EQ(m->DrawSubset(i), D3D_OK);
  const auto& draws = *d3d9::nullDrawLog(device);
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].streams[0], crate->m_vertexbuffer_mesh);
  EXPECT_EQ(draws[0].indices, crate->m_indexbuffer_mesh);
  // The six sides of the box have two triangles each, and the three subsets together must cover
  // them without a gap or a repeat.
  EXPECT_EQ(draws[0].primitiveCount + draws[1].primitiveCount + draws[2].primitiveCount, 12u);
  // A copy has its own mesh and texture references.
  Mesh* copy = Mesh::create(*crate);
  EXPECT_EQ(copy->getName(), L"Kiste");
  EXPECT_NE(copy->m_mesh, crate->m_mesh);
  EXPECT_EQ(copy->m_diffuseTextures[0], crate->m_diffuseTextures[0]);
  // Crate and copy share the texture but hold one reference each. release() must give back only
  // the copy's, or the count in TearDown would not come out at zero.
  EXPECT_EQ(textures.refs[crate->m_diffuseTextures[0]], 2);
  copy->release();
}

TEST_F(MeshesTest, DemoCarBodyAndWheelLoadWithTheirSizes) {
  loadDemo();
  Mesh* body = manager.getMesh(L"Karosserie");
  Mesh* wheel = manager.getMesh(L"Rad");
  ASSERT_NE(body, nullptr);
  ASSERT_NE(wheel, nullptr);
  // The body matches the car's physics box, the wheel its wheel shape.
  EXPECT_NEAR(body->m_boundingBox.max.x, 0.4f, 1e-6f);
  EXPECT_NEAR(body->m_boundingBox.min.y, -0.05f, 1e-6f);
  EXPECT_NEAR(body->m_boundingBox.max.z, 0.2f, 1e-6f);
  EXPECT_EQ(body->m_mesh->GetNumFaces(), 12u);
  EXPECT_NEAR(wheel->m_boundingBox.max.y, 0.06f, 1e-6f);
  EXPECT_NEAR(wheel->m_boundingBox.max.x, 0.02f, 1e-6f);
  // The wheel has 12 sides of two triangles. A cap with 12 corners needs 12 - 2 = 10 triangles, so
  // 24 + 20 = 44 in total.
  EXPECT_EQ(wheel->m_mesh->GetNumFaces(), 12u * 2 + 2 * 10u) << "sides and two caps";
}

TEST_F(MeshesTest, DemoDriverIsSkinnedAndAnimated) {
  loadDemo();
  AnimatedMesh* driver = manager.getAnimatedMesh(L"Fahrer");
  ASSERT_NE(driver, nullptr);
  ASSERT_NE(driver->m_rootFrame, nullptr);
  ASSERT_NE(driver->m_animcontroller, nullptr);
  EXPECT_EQ(driver->m_animcontroller->GetNumAnimationSets(), 3u);
  for (const char* name : {"normal", "links", "rechts"}) {
    LPD3DXANIMATIONSET set = nullptr;
    // The call adds a reference to the set, so each pass of the loop must release it.
    ASSERT_EQ(driver->m_animcontroller->GetAnimationSetByName(name, &set), D3D_OK) << name;
    EXPECT_DOUBLE_EQ(set->GetPeriod(), 1.0);
    set->Release();
  }
  // One matrix for each of the three bones of the only skinned container.
  EXPECT_EQ(driver->m_boneMatrixCapacity, 3u);
  auto* body = static_cast<AniMeshFrame*>(D3DXFrameFind(driver->m_rootFrame, "Becken"));
  ASSERT_NE(body, nullptr);
  AniMeshContainer* c = static_cast<AniMeshContainer*>(driver->m_rootFrame->pMeshContainer);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->pSkinInfo, nullptr);
  ASSERT_NE(c->pOrigMesh, nullptr);
  EXPECT_NE(c->MeshData.pMesh, c->pOrigMesh);  // a working copy
  EXPECT_EQ(c->NumAttributeGroups, 1u);
  ASSERT_EQ(c->ppBoneMatrixPtrs.size(), 3u);
  EXPECT_EQ(textures.nameOf(c->diffuseTextures[0]), L"data\\meshes\\fahrer.tga");
  EXPECT_EQ(c->pMaterials[0].pTextureFilename, nullptr);
  // The distance from the middle of the figure to a corner: half the height is 1.5, and 0.125 is
  // twice the square of the half-width 0.25.
  EXPECT_NEAR(driver->m_boundingSphere.radius, std::sqrt(1.5f * 1.5f + 0.125f), 1e-4);

  // At the bind pose the skinned vertices are the source vertices.
  auto skin = [&](std::vector<BYTE>& out) {
    // The combined matrices must be current before the bones are read, because ppBoneMatrixPtrs
    // points at the matrices of the frames.
    driver->updateFrameMatrices(nullptr, nullptr);
    const DWORD bones = c->pSkinInfo->GetNumBones();
    // The offset matrix takes a vertex from the mesh into the space of its bone, and the frame's
    // matrix takes it to the current pose. With row vectors the offset has to stand on the left.
    for (DWORD b = 0; b < bones; ++b)
      D3DXMatrixMultiply(&driver->m_boneMatrices[b], &c->pBoneOffsetMatrices[b], c->ppBoneMatrixPtrs[b]);
    void* src = nullptr;
    void* dst = nullptr;
    ASSERT_EQ(c->pOrigMesh->LockVertexBuffer(D3DLOCK_READONLY, &src), D3D_OK);
    ASSERT_EQ(c->MeshData.pMesh->LockVertexBuffer(0, &dst), D3D_OK);
    // Reads from the untouched mesh and writes to the working copy, so a second pose starts from
    // the source and not from the first pose.
    ASSERT_EQ(c->pSkinInfo->UpdateSkinnedMesh(driver->m_boneMatrices.data(), nullptr, src, dst), D3D_OK);
    const std::size_t n = c->pOrigMesh->GetNumVertices() * c->pOrigMesh->GetNumBytesPerVertex();
    out.assign(static_cast<BYTE*>(dst), static_cast<BYTE*>(dst) + n);
    std::vector<BYTE> source(static_cast<BYTE*>(src), static_cast<BYTE*>(src) + n);
    c->MeshData.pMesh->UnlockVertexBuffer();
    c->pOrigMesh->UnlockVertexBuffer();
    // out held the skinned vertices up to here. After the swap and the insert it holds the source
    // vertices first and the skinned ones behind them.
    out.swap(source);
    out.insert(out.end(), source.begin(), source.end());
  };
  std::vector<BYTE> both;
  skin(both);
  const std::size_t half = both.size() / 2;
  const DWORD stride = c->pOrigMesh->GetNumBytesPerVertex();
  for (std::size_t v = 0; v < half / stride; ++v) {
    // The position is the first element of a vertex, so the first three floats are x, y and z. The
    // second pointer reads the same vertex from the skinned half.
    const float* s = reinterpret_cast<const float*>(both.data() + v * stride);
    const float* d = reinterpret_cast<const float*>(both.data() + half + v * stride);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[k], d[k], 1e-5) << v;
  }
  // Bent to the left the head moves sideways.
  LPD3DXANIMATIONSET left = nullptr;
  driver->m_animcontroller->GetAnimationSetByName("links", &left);
  driver->m_animcontroller->SetTrackAnimationSet(0, left);
  // The track holds its own reference to the set by now.
  left->Release();
  driver->m_animcontroller->SetTrackPosition(0, 0.5);
  // Advancing by nothing writes the pose at the set position into the frames. Without it skin()
  // would still combine the old matrices.
  driver->m_animcontroller->AdvanceTime(0.0, nullptr);
  // skin() assigns the vector anew, so its size is the same as before and the half worked out
  // above still divides it.
  skin(both);
  float maxX = 0.0f;
  for (std::size_t v = 0; v < half / stride; ++v)
    maxX = std::max(maxX, std::fabs(reinterpret_cast<const float*>(both.data() + half + v * stride)[0]));
  EXPECT_GT(maxX, 0.6f);  // the top ring of half-width 0.25 turned 30 degrees about a point 2 below
}

TEST_F(MeshesTest, FailuresAreLoggedAndNotKept) {
  // Must begin before the load, since the failures are reported to the log and not through a
  // return value.
  LogCapture capture;
  manager.load(
      parse(L"<MESH_CONFIG>"
            L"<MESH NAME=\"NoFile\"/>"
            L"<MESH NAME=\"Missing\"><FILE FILENAME=\"data\\meshes\\nothing.x\"/></MESH>"
            L"<MESH NAME=\"Broken\"><FILE FILENAME=\"data\\test\\broken.x\"/></MESH>"
            L"<MESH NAME=\"Twice\"><FILE FILENAME=\"data\\meshes\\kiste.x\"/></MESH>"
            L"<MESH NAME=\"Twice\"><FILE FILENAME=\"data\\meshes\\fahrer.x\"/></MESH>"
            L"<MESH NAME=\"Twice\"><FILE FILENAME=\"data\\meshes\\nothing.x\"/></MESH>"
            L"<ANIMATED_MESH NAME=\"AniMissing\"><FILE FILENAME=\"data\\meshes\\nothing.x\"/></ANIMATED_MESH>"
            L"<ANIMATED_MESH NAME=\"AniBroken\"><FILE FILENAME=\"data\\test\\broken.x\"/></ANIMATED_MESH>"
            L"</MESH_CONFIG>"));
  const std::string log = capture.finish();
  EXPECT_NE(log.find("Trov::Mesh::loadMesh No Filedesc found!"), std::string::npos) << log;
  EXPECT_NE(log.find("Trov::Mesh::loadMesh Name: Missing File not loaded"), std::string::npos);
  EXPECT_NE(log.find("Trov::Mesh::loadMesh couldn't load Mesh! Broken"), std::string::npos);
  EXPECT_NE(log.find("Trov::AnimatedMesh::loadMesh Name: AniMissing File not loaded"), std::string::npos);
  EXPECT_NE(log.find("Trov::AnimatedMesh::loadMesh couldn't load AnimatedMesh! AniBroken"), std::string::npos);
  // Of the nine entries only the first "Twice" gives a mesh. The ones that failed leave no empty
  // mesh behind under their names.
  ASSERT_EQ(manager.getMeshes().size(), 1u);
  EXPECT_EQ(manager.getMesh(L"Twice")->m_fileName, L"data\\meshes\\kiste.x");  // the first wins
  // A name loaded before is not read again: its later entries' files are
  // never opened.
  EXPECT_EQ(log.find("Name: Twice File not loaded"), std::string::npos) << log;
  EXPECT_TRUE(manager.getAnimatedMeshes().empty());
}

TEST_F(MeshesTest, DrawOrderPutsTranslucentMaterialsLastInReverse) {
  manager.load(parse(L"<M><MESH NAME=\"Order\"><FILE FILENAME=\"data\\test\\order.x\"/></MESH></M>"));
  Mesh* m = manager.getMesh(L"Order");
  ASSERT_NE(m, nullptr);
  // The opaque materials 0, 1, 2 and 4 keep the order of the file. The translucent ones, 3 and 5,
  // follow from the last to the first.
  EXPECT_EQ(m->m_drawOrder, (std::vector<DWORD>{0, 1, 2, 4, 5, 3}));
  EXPECT_TRUE(m->m_materialToRange.empty());
}

TEST_F(MeshesTest, UnusedMaterialsGetNoRange) {
  LogCapture capture;
  manager.load(parse(L"<M><MESH NAME=\"Gaps\"><FILE FILENAME=\"data\\test\\gaps.x\"/></MESH></M>"));
  // Three materials but two ranges of faces: this is reported, and the mesh is kept all the same.
  EXPECT_NE(capture.finish().find("Mesh: \"Gaps\" subsets: 3 != attribsize: 2"), std::string::npos);
  Mesh* m = manager.getMesh(L"Gaps");
  ASSERT_NE(m, nullptr);
  // 0xFFFFFFFF marks a material without faces, and material 2 draws range 1. Code that goes from a
  // material to its range has to test for the mark before it indexes the table.
  EXPECT_EQ(m->m_materialToRange, (std::vector<DWORD>{0, 0xFFFFFFFFu, 1}));
  EXPECT_EQ(m->m_numAttributes, 2u);
}

TEST_F(MeshesTest, SkinnedMeshWithAMissingBoneStillLoads) {
  LogCapture capture;
  manager.load(
      parse(L"<M><ANIMATED_MESH NAME=\"Ghost\"><FILE FILENAME=\"data\\test\\nobone.x\"/></ANIMATED_MESH></M>"));
  // The missing bone is reported as a failure of this step, but the mesh still comes into the
  // manager.
  EXPECT_NE(capture.finish().find("Trov::AnimatedMesh::loadMesh SetupBoneMatrixPointers() failed! "),
            std::string::npos);
  AnimatedMesh* m = manager.getAnimatedMesh(L"Ghost");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_animcontroller, nullptr);  // no animation sets
  auto* c = static_cast<AniMeshContainer*>(m->m_rootFrame->pMeshContainer);
  ASSERT_EQ(c->NumMaterials, 1u);  // the grey default
  EXPECT_FLOAT_EQ(c->pMaterials[0].MatD3D.Diffuse.r, 0.5f);
  EXPECT_FLOAT_EQ(c->pMaterials[0].MatD3D.Diffuse.a, 0.0f);
  EXPECT_FLOAT_EQ(c->pMaterials[0].MatD3D.Specular.g, 0.5f);
  // updateFrameMatrices without a parent gives the root its own matrix.
  D3DXMatrixTranslation(&m->m_rootFrame->TransformationMatrix, 1, 2, 3);
  m->updateFrameMatrices(nullptr, nullptr);
  // _42 is the y part of the translation. With no parent the combined matrix equals the frame's
  // own, so the 2 arrives unchanged.
  EXPECT_FLOAT_EQ(m->m_rootFrame->CombinedTransformationMatrix._42, 2.0f);
}

// The samples of other programs as skinned meshes: containers of 24, 20 and
// 10 bones share one buffer of 24 matrices, and every bone finds its frame.
TEST_F(MeshesTest, SampleSkinnedMeshesLoad) {
  if (const std::string missing = testsupport::missingSampleFolder("x"); !missing.empty()) GTEST_SKIP() << missing;
  // The folder in the game's path form, which the file layer maps back.
  std::wstring folder = win32::utf8ToWide(testsupport::sampleFolder("x").string());
  std::replace(folder.begin(), folder.end(), L'/', L'\\');
  manager.load(parse(L"<M><ANIMATED_MESH NAME=\"bcn\"><FILE FILENAME=\"" + folder + L"\\bcn.x\"/>" +
                     L"</ANIMATED_MESH><ANIMATED_MESH NAME=\"wuson\">" + L"<FILE FILENAME=\"" + folder +
                     L"\\wuson.x\"/></ANIMATED_MESH></M>"));
  AnimatedMesh* bcn = manager.getAnimatedMesh(L"bcn");
  ASSERT_NE(bcn, nullptr);
  // The containers are skinned one after the other, so the buffer needs the largest bone count,
  // 24, and not the sum of 54.
  EXPECT_EQ(bcn->m_boneMatrixCapacity, 24u);
  EXPECT_EQ(bcn->m_boneMatrices.size(), 24u);
  AnimatedMesh* wuson = manager.getAnimatedMesh(L"wuson");
  ASSERT_NE(wuson, nullptr);
  EXPECT_EQ(wuson->m_boneMatrixCapacity, 37u);
  EXPECT_GT(wuson->m_boundingSphere.radius, 0.0f);
  int containers = 0;
  // Goes along the siblings in a loop and down to the children by recursion, so each frame is met
  // once. Containers can be chained too, hence the inner loop.
  std::function<void(D3DXFRAME*)> walk = [&](D3DXFRAME* f) {
    for (; f; f = f->pFrameSibling) {
      for (D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer) {
        ++containers;
        for (D3DXMATRIX* p : static_cast<AniMeshContainer*>(c)->ppBoneMatrixPtrs) EXPECT_NE(p, nullptr);
      }
      walk(f->pFrameFirstChild);
    }
  };
  walk(bcn->m_rootFrame);
  EXPECT_EQ(containers, 3);
  // Posed by its own frames, the skinned sample gives its source vertices.
  wuson->updateFrameMatrices(nullptr, nullptr);
  auto* c = static_cast<AniMeshContainer*>(wuson->m_rootFrame->pMeshContainer);
  // The first frame need not carry the mesh. Its siblings are tried first, and after them the
  // whole tree.
  for (D3DXFRAME* f = wuson->m_rootFrame; !c && f; f = f->pFrameSibling)
    c = static_cast<AniMeshContainer*>(f->pMeshContainer);
  if (!c) {
    // A std::function, because a lambda without a name cannot call itself. It returns the first
    // container found, going down into a frame's children before moving to its next sibling.
    std::function<AniMeshContainer*(D3DXFRAME*)> find = [&](D3DXFRAME* f) -> AniMeshContainer* {
      for (; f; f = f->pFrameSibling) {
        if (f->pMeshContainer) return static_cast<AniMeshContainer*>(f->pMeshContainer);
        if (AniMeshContainer* r = find(f->pFrameFirstChild)) return r;
      }
      return nullptr;
    };
    c = find(wuson->m_rootFrame);
  }
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->pSkinInfo, nullptr);
  for (DWORD b = 0; b < c->pSkinInfo->GetNumBones(); ++b)
    D3DXMatrixMultiply(&wuson->m_boneMatrices[b], &c->pBoneOffsetMatrices[b], c->ppBoneMatrixPtrs[b]);
  void* src = nullptr;
  void* dst = nullptr;
  ASSERT_EQ(c->pOrigMesh->LockVertexBuffer(D3DLOCK_READONLY, &src), D3D_OK);
  ASSERT_EQ(c->MeshData.pMesh->LockVertexBuffer(0, &dst), D3D_OK);
  // No animation has been applied, so the frames stand as the file gives them and the bone
  // matrices should cancel out.
  ASSERT_EQ(c->pSkinInfo->UpdateSkinnedMesh(wuson->m_boneMatrices.data(), nullptr, src, dst), D3D_OK);
  const DWORD stride = c->pOrigMesh->GetNumBytesPerVertex();
  // Keeps the largest difference of a coordinate, so one check covers the whole mesh instead of a
  // report for each vertex.
  float worst = 0.0f;
  for (DWORD v = 0; v < c->pOrigMesh->GetNumVertices(); ++v)
    for (int k = 0; k < 3; ++k)
      worst = std::max(worst, std::fabs(reinterpret_cast<const float*>(static_cast<BYTE*>(src) + v * stride)[k] -
                                        reinterpret_cast<const float*>(static_cast<BYTE*>(dst) + v * stride)[k]));
  c->MeshData.pMesh->UnlockVertexBuffer();
  c->pOrigMesh->UnlockVertexBuffer();
  EXPECT_LT(worst, 1e-4f);
}

// The texture search of a material's texture file name.
TEST_F(MeshesTest, TextureMappingAndProbes) {
  // Registered before the mapping is loaded, because the mapping looks its textures up while
  // loading.
  textures.texture(L"global_holz");
  MeshTextureMapping mapping;
  mapping.load(
      parse(L"<TEXTUR_MAPPING>"
            L"<TEXTUREN><TEXTUR2D NAME=\"eigen\"/></TEXTUREN>"
            L"<TEX_EINTRAG NAME_IN_MESH=\"kiste.tga\"><DIFFUSE TEX_NAME=\"global_holz\"/></TEX_EINTRAG>"
            L"<TEX_EINTRAG NAME_IN_MESH=\"deckel\"><DIFFUSE TEX_NAME=\"eigen\" USE_GLOBAL_TEX_MANAGER=\"0\"/>"
            L"<REFLEKTION/></TEX_EINTRAG>"
            L"</TEXTUR_MAPPING>"));
  // One entry for each slot element, not for each TEX_EINTRAG: two diffuse textures and one
  // reflection.
  ASSERT_EQ(mapping.getEntries().size(), 3u);
  // USE_GLOBAL_TEX_MANAGER 0 sends the search to the textures declared inside the mapping itself.
  EXPECT_EQ(textures.nameOf(mapping.getEntries()[1]->texture), L"private:eigen");
  EXPECT_EQ(mapping.getEntries()[2]->texture, nullptr);  // "deckel" is nowhere
  BaseTexture *d, *b, *r;
  // A mapped diffuse still probes bump and reflection next to the mesh.
  mapping.findTextures(L"kiste.tga", d, b, r, L"data\\meshes");
  // The mapping decides the diffuse texture, so the kiste.tga beside the mesh is not used for it.
  EXPECT_EQ(textures.nameOf(d), L"global_holz");
  EXPECT_EQ(textures.nameOf(b), L"data\\meshes\\kiste_bump.tga");
  EXPECT_EQ(r, nullptr);
  // A name without a dot gets the suffixes appended; nothing found, nothing
  // loaded.
  textures.loaded.clear();
  mapping.findTextures(L"holz", d, b, r, L"data\\meshes");
  EXPECT_EQ(d, nullptr);
  EXPECT_TRUE(textures.loaded.empty());
  // A registered texture of the file's name fills every slot.
  textures.texture(L"fahrer.tga");
  mapping.findTextures(L"fahrer.tga", d, b, r, L"data\\meshes");
  // The demo also has this file next to the mesh. Getting the registered texture shows that a name
  // known to the source comes before the search for files.
  EXPECT_EQ(d, textures.find(L"fahrer.tga"));
  EXPECT_EQ(r, d);
}

// The search through the engine's texture manager: lookups that miss on the
// way leave no error; a texture found nowhere is one warning of the mesh.
TEST_F(MeshesTest, TextureSearchMissesAreQuiet) {
  TextureManager registry;
  TextureManagerMeshSource source(&registry);
  MeshServices::setTextureSource(&source);
  // One capture for each module, because the test is about which of the two reports the miss.
  testsupport::ModuleLogCapture textureLog(LogModule::TextureManager);
  testsupport::ModuleLogCapture meshLog(LogModule::Mesh);
  MeshTextureMapping mapping;
  BaseTexture *d, *b, *r;
  mapping.findTextures(L"fehlt.tga", d, b, r, L"data\\meshes");
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(textureLog.text(), "");
  EXPECT_TRUE(meshLog.contains("no texture fehlt.tga in \"data\\meshes\"")) << meshLog.text();
  EXPECT_EQ(meshLog.text().find("ERROR"), std::string::npos);
}

// Without an installed texture source meshes still load, without textures.
TEST_F(MeshesTest, NoTextureSourceMeansNoTextures) {
  MeshServices::setTextureSource(nullptr);
  // The archive does hold the crate's texture files, so the null texture below comes from the
  // missing source and not from a missing file.
  loadDemo();
  ASSERT_NE(manager.getMesh(L"Kiste"), nullptr);
  EXPECT_EQ(manager.getMesh(L"Kiste")->m_diffuseTextures[0], nullptr);
  manager.releaseAll();
  MeshServices::setTextureSource(&textures);
}

// ------------------------------------------------------------ layouts

TEST(MeshTangents, InsertTableRecordMovesTheLaterElements) {
  // The array has the full size of a declaration, because insertTableRecord shifts the later
  // elements within it and needs room behind the end mark.
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                               {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                               D3DDECL_END()};
  insertTableRecord(decl, 1, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  EXPECT_EQ(decl[1].Usage, D3DDECLUSAGE_NORMAL);
  EXPECT_EQ(decl[1].Offset, 12);
  // The three floats of the normal take 12 bytes, so the texture coordinate moves from 12 to 24.
  EXPECT_EQ(decl[2].Offset, 24);
  insertTableRecord(decl, 3, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0);
  // Inserting at the place of the end mark appends. The new element starts behind the texture
  // coordinate, at 24 + 8 = 32, and the end mark moves on to index 4.
  EXPECT_EQ(decl[3].Offset, 32);
  EXPECT_EQ(decl[4].Stream, 0xFF);
}

// Runs createTangentMesh on a small mesh built by hand. The function gets the address of the mesh
// pointer and replaces the mesh, so later checks and TearDown use what it left there.
class HomogenizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IDirect3D9* d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
    d3d->Release();
  }
  void TearDown() override {
    // The pointer is null after a call that failed, and in that case there is nothing to release.
    if (mesh) mesh->Release();
    device->Release();
  }
  // A unit square of two triangles. D3DXMESH_32BIT is not set, so the indices are WORDs, and a set
  // flag after the conversion must come from the conversion.
  void make(DWORD fvf) {
    ASSERT_EQ(D3DXCreateMeshFVF(2, 4, D3DXMESH_SYSTEMMEM, fvf, device, &mesh), D3D_OK);
    BYTE* v = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    const UINT stride = mesh->GetNumBytesPerVertex();
    const float p[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    // Writes just the position, which comes first in the vertex, and steps by the stride because
    // the layout depends on the FVF.
    for (int i = 0; i < 4; ++i) std::memcpy(v + i * stride, p[i], 12);
    mesh->UnlockVertexBuffer();
    WORD* idx = nullptr;
    mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&idx));
    const WORD ind[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(idx, ind, sizeof ind);
    mesh->UnlockIndexBuffer();
  }
  std::vector<BYTE> usages() {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    mesh->GetDeclaration(decl);
    std::vector<BYTE> u;
    for (int i = 0; decl[i].Stream != 0xFF; ++i) u.push_back(decl[i].Usage);
    return u;
  }
  IDirect3DDevice9* device = nullptr;
  ID3DXMesh* mesh = nullptr;
};

TEST_F(HomogenizeTest, PositionAndNormalGetTexcoordBinormalTangent) {
  make(D3DFVF_XYZ | D3DFVF_NORMAL);
  LogCapture capture;
  ASSERT_TRUE(createTangentMesh(&mesh, nullptr));
  EXPECT_NE(capture.finish().find("cannot create Tangent an Binormal without Texcoords"), std::string::npos);
  // The missing texture coordinate is put in between normal and binormal. The layout is completed
  // although no tangents can be computed without coordinates, so shaders get the same vertex
  // format.
  EXPECT_EQ(usages(), (std::vector<BYTE>{D3DDECLUSAGE_POSITION, D3DDECLUSAGE_NORMAL, D3DDECLUSAGE_TEXCOORD,
                                         D3DDECLUSAGE_BINORMAL, D3DDECLUSAGE_TANGENT}));
  EXPECT_TRUE(mesh->GetOptions() & D3DXMESH_32BIT);
}

TEST_F(HomogenizeTest, CompleteLayoutIsOnlyClonedAndSorted) {
  // Has the five elements already, but with the tangent before the binormal: the order does not
  // matter for a layout to count as complete.
  D3DVERTEXELEMENT9 decl[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},  {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
      {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, {0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
      {0, 44, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_BINORMAL, 0}, D3DDECL_END()};
  ASSERT_EQ(D3DXCreateMesh(2, 4, D3DXMESH_SYSTEMMEM, decl, device, &mesh), D3D_OK);
  // A marker in the tangent that a computed frame would overwrite.
  float* v = nullptr;
  mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
  std::memset(v, 0, 56 * 4);
  // Float 8 is byte 32, the x of the first vertex's tangent.
  v[8] = 7.0f;
  mesh->UnlockVertexBuffer();
  WORD* idx = nullptr;
  mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&idx));
  const WORD ind[6] = {0, 1, 2, 0, 2, 3};
  std::memcpy(idx, ind, sizeof ind);
  mesh->UnlockIndexBuffer();
  ASSERT_TRUE(createTangentMesh(&mesh, nullptr));
  EXPECT_TRUE(mesh->GetOptions() & D3DXMESH_32BIT);
  DWORD n = 0;
  mesh->GetAttributeTable(nullptr, &n);
  // The new mesh has an attribute table, which comes from sorting its faces. Both triangles have
  // attribute 0, so they form one range.
  EXPECT_EQ(n, 1u);
  mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v));
  EXPECT_EQ(v[8], 7.0f);
  mesh->UnlockVertexBuffer();
}

TEST_F(HomogenizeTest, FullDeclarationFails) {
  std::vector<D3DVERTEXELEMENT9> decl;
  decl.push_back({0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0});
  // Position and 63 single floats make 64 elements, the most a declaration can hold beside its end
  // mark. The offsets start at 8 + 4 = 12, right behind the position.
  for (int i = 1; i < 64; ++i)
    decl.push_back(
        {0, static_cast<WORD>(8 + 4 * i), D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(1 + i % 15)});
  decl.push_back(D3DDECL_END());
  ASSERT_EQ(D3DXCreateMesh(2, 4, D3DXMESH_SYSTEMMEM, decl.data(), device, &mesh), D3D_OK);
  LogCapture capture;
  EXPECT_FALSE(createTangentMesh(&mesh, nullptr));
  const std::string log = capture.finish();
  EXPECT_NE(log.find("cannot create Tangent an Binormals, not enough Space in Declaration"), std::string::npos);
  EXPECT_NE(log.find("createTangentMesh() Failed!"), std::string::npos);
  // On failure the old mesh is gone too and the pointer is cleared, so a caller must not go on
  // using the mesh it passed in.
  EXPECT_EQ(mesh, nullptr);
}

// The device object owns the mesh manager, and meshes are built on its
// device once it exists.
TEST_F(MeshesTest, DeviceObjectOwnsTheManagerAndLendsItsDevice) {
  win32::takeMessageBoxes();
  devicetest::AdapterScript script;
  script.add(D3DFMT_X8R8G8B8, {{1024, 768, 60}});
  Trov::Window window;
  Trov::D3DInitParams params{&window};
  params.m_displayMode = devicetest::mode(1024, 768, 60, D3DFMT_X8R8G8B8);
  // Takes the fixture's device out, so that the services can see no device but that of the object
  // under test. TearDown removes the same slot once more.
  MeshServices::removeDeviceSlot(&device);
  {
    // The block ends the device object's life before the last check, which wants to see its device
    // gone from the services.
    devicetest::TestD3D d3d(&script);
    Trov::BaseTexture::setDeviceInterface(&d3d);
    ASSERT_NE(d3d.getMeshManager(), nullptr);
    // The mesh manager exists from the start, but there is no device until init.
    EXPECT_EQ(MeshServices::device(), nullptr);
    ASSERT_TRUE(d3d.init(params));
    EXPECT_EQ(MeshServices::device(), d3d.getDevice());
    d3d.getMeshManager()->load(parse(L"<M><MESH NAME=\"Kiste\"><FILE FILENAME=\"data\\meshes\\kiste.x\"/></MESH></M>"));
    Mesh* crate = d3d.getMeshManager()->getMesh(L"Kiste");
    ASSERT_NE(crate, nullptr);
    // GetDevice adds a reference, which is given back below so that the device can be destroyed
    // with its owner.
    IDirect3DDevice9* meshDevice = nullptr;
    crate->m_mesh->GetDevice(&meshDevice);
    EXPECT_EQ(meshDevice, d3d.getDevice());
    meshDevice->Release();
    // The materials' textures come from the device's texture manager.
    ASSERT_NE(crate->m_diffuseTextures[0], nullptr);
    EXPECT_EQ(d3d.getTextureManager()->getTexture2D(L"data\\meshes\\kiste.tga"), crate->m_diffuseTextures[0]);
    // Meshes before textures: the meshes give their texture references back while the texture
    // manager still has the textures.
    d3d.getMeshManager()->releaseAll();
    d3d.getTextureManager()->releaseAll();
    Trov::BaseTexture::setDeviceInterface(nullptr);
  }
  EXPECT_EQ(MeshServices::device(), nullptr);
}

}  // namespace
