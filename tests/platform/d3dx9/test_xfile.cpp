// The ".x" reader and loaders on files written by other programs and on
// small hand-written files in every encoding.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "meshtest.h"
#include "platform/d3dx9/xfile.h"

namespace {

using meshtest::Allocator;
using meshtest::Container;

// Loads ".x" data through the D3DX entry points on a null device and compares the frames, meshes,
// materials and animation sets with fixed numbers. Many hierarchy tests go through Loaded, which
// loads in its constructor and on destruction checks that the allocator got everything back. One
// small mesh exists as text in kText, as a token stream from binarySample, and packed by compress,
// so a single set of expectations covers the encodings. g_log is the shared mutable state:
// captureLog appends to it while the Broken test has it installed as handler, and that test clears
// it first. Tests on sample files skip when their folder is missing.
std::vector<std::string> g_log;
// The handler is a plain function without a context argument, so the lines have to go to a global.
// Each line is stored as a std::string, so it does not depend on how long the caller's buffer
// lives.
void captureLog(const char* line) { g_log.push_back(line); }

// Owns everything one hierarchy load produces, together with the device and allocator it needs.
// The result code is stored rather than asserted, so tests can use it for loads that must fail
// too.
struct Loaded {
  IDirect3DDevice9* device = meshtest::createNullDevice();
  Allocator alloc;
  LPD3DXFRAME root = nullptr;
  LPD3DXANIMATIONCONTROLLER controller = nullptr;
  HRESULT hr = E_FAIL;
  std::vector<Container*> containers;

  // The members are initialised before this body runs, so the device and allocator are ready for
  // the load. The containers are collected after failed loads too, where root is null.
  explicit Loaded(const std::vector<char>& data) {
    hr = D3DXLoadMeshHierarchyFromXInMemory(data.data(), static_cast<DWORD>(data.size()), D3DXMESH_MANAGED, device,
                                            &alloc, nullptr, &root, &controller);
    meshtest::collectContainers(root, containers);
  }
  // The order matters. The controller goes first because it writes into the frames' matrices, then
  // the frames go back through the allocator that made them, and only then can its counts be
  // expected to be zero. The device is released last, since the meshes were created on it.
  ~Loaded() {
    if (controller) controller->Release();
    if (root) D3DXFrameDestroy(root, &alloc);
    EXPECT_EQ(alloc.frames, 0);
    EXPECT_EQ(alloc.containers, 0);
    if (device) device->Release();
  }
};

// Copies by length, not up to a terminator, so zero bytes inside the broken binary cases survive.
std::vector<char> bytes(const std::string& s) { return std::vector<char>(s.begin(), s.end()); }

// ---------------------------------------------------------------------------
// Files written by other programs.
struct SampleCase {
  const char* file;
  int frames;
  // One entry per mesh container, in the order in which collectContainers finds them.
  std::vector<std::array<DWORD, 4>> meshes;  // file vertices, triangles, materials, bones
  const char* texture;                       // of the first material, "" for none
  std::vector<const char*> sets;             // controller order (the file's last set first)
  // Compared with the period of set 0 only, and not looked at when sets is empty.
  double firstPeriod;
};

class Samples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(Samples, LoadWithTheCountsTheFileHolds) {
  const SampleCase& c = GetParam();
  std::vector<char> data;
  // A missing sample folder skips the test, whereas a single file missing from an existing folder
  // fails it in the next check.
  if (const std::string missing = testsupport::missingSampleFolder("x"); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(meshtest::readFile(meshtest::fixtureDir() + c.file, data)) << c.file;
  Loaded l(data);
  ASSERT_EQ(l.hr, D3D_OK);
  EXPECT_EQ(meshtest::countFrames(l.root), c.frames);
  // This has to stop the test on a mismatch, because the loop indexes l.containers by the expected
  // count.
  ASSERT_EQ(l.containers.size(), c.meshes.size());
  for (std::size_t i = 0; i < c.meshes.size(); ++i) {
    ID3DXMesh* m = l.containers[i]->MeshData.pMesh;
    EXPECT_EQ(m->GetNumVertices(), c.meshes[i][0]) << i;
    EXPECT_EQ(m->GetNumFaces(), c.meshes[i][1]) << i;
    EXPECT_EQ(l.containers[i]->NumMaterials, c.meshes[i][2]) << i;
    ID3DXSkinInfo* skin = l.containers[i]->pSkinInfo;
    // A mesh without skinning has no skin object, which counts as 0 bones in the table of cases.
    EXPECT_EQ(skin ? skin->GetNumBones() : 0u, c.meshes[i][3]) << i;
    // Its attribute table covers every face, so drawing by the table draws
    // the whole mesh.
    DWORD groups = 0;
    // The first call passes null to get the number of ranges; the second fills the array that was
    // sized from it.
    m->GetAttributeTable(nullptr, &groups);
    std::vector<D3DXATTRIBUTERANGE> table(groups);
    m->GetAttributeTable(table.data(), &groups);
    DWORD covered = 0;
    for (const D3DXATTRIBUTERANGE& r : table) covered += r.FaceCount;
    EXPECT_EQ(covered, m->GetNumFaces()) << i;
  }
  if (!l.containers.empty() && l.containers[0]->NumMaterials > 0) {
    EXPECT_EQ(l.containers[0]->textures[0], c.texture);
  }
  // A file without animation must give no controller at all, not an empty one, and nothing further
  // can be checked then.
  if (c.sets.empty()) {
    EXPECT_EQ(l.controller, nullptr);
    return;
  }
  ASSERT_NE(l.controller, nullptr);
  ASSERT_EQ(l.controller->GetNumAnimationSets(), c.sets.size());
  for (UINT i = 0; i < c.sets.size(); ++i) {
    LPD3DXANIMATIONSET s = nullptr;
    ASSERT_EQ(l.controller->GetAnimationSet(i, &s), D3D_OK);
    EXPECT_STREQ(s->GetName(), c.sets[i]);
    if (i == 0) {
      EXPECT_NEAR(s->GetPeriod(), c.firstPeriod, 1e-6);
    }
    // GetAnimationSet hands out a reference of its own, which has to be given back for each set.
    s->Release();
  }
}

INSTANTIATE_TEST_SUITE_P(
    XFile, Samples,
    ::testing::Values(
        SampleCase{"cube_text.x", 2, {{24, 12, 1, 1}}, "", {}, 0},
        SampleCase{"cube_bin.x", 2, {{24, 12, 1, 1}}, "", {}, 0},
        SampleCase{"cube_bzip.x", 2, {{24, 12, 1, 1}}, "", {}, 0},
        SampleCase{"cube_kw.x",
                   1,
                   {{24, 12, 3, 0}},
                   "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\bottom.tga",
                   {},
                   0},
        SampleCase{"wuson.x", 39, {{3205, 3732, 0, 37}}, "", {"Wuson_Bind", "Wuson_Walk", "Wuson_Run"}, 0.0},
        SampleCase{
            "bcn.x", 57, {{1170, 1966, 0, 24}, {1196, 2036, 0, 20}, {648, 1124, 0, 10}}, "", {"Epileptisch"}, 3.3}),
    [](const auto& info) {
      // Turns "cube_text.x" into "cube_text", because test names may hold only letters, digits and
      // underscores.
      std::string n = info.param.file;
      return n.substr(0, n.find('.'));
    });

// Walks the tree with each frame before its children, siblings by the loop and children by
// recursion. Two walks over an unchanged tree give the same order, so their results can be
// compared by index. A null frame adds nothing.
void collectMatrices(D3DXFRAME* f, std::vector<D3DXMATRIX>& out) {
  for (; f; f = f->pFrameSibling) {
    out.push_back(f->TransformationMatrix);
    collectMatrices(f->pFrameFirstChild, out);
  }
}

// The bind set of the sample holds the frames' own matrices as keys: played
// back, it must give them again (this pins the file's quaternion order).
TEST(XFile, BindAnimationReproducesTheFrameMatrices) {
  std::vector<char> data;
  if (const std::string missing = testsupport::missingSampleFolder("x"); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(meshtest::readFile(meshtest::fixtureDir() + "wuson.x", data));
  Loaded l(data);
  ASSERT_EQ(l.hr, D3D_OK);
  std::vector<D3DXMATRIX> before, after;
  // The matrices are copied before time advances, because playing the animation overwrites them in
  // the frames themselves.
  collectMatrices(l.root, before);
  LPD3DXANIMATIONSET s = nullptr;
  ASSERT_EQ(l.controller->GetAnimationSetByName("Wuson_Bind", &s), D3D_OK);
  // The track keeps its own reference to the set, so the test can release its one straight away.
  l.controller->SetTrackAnimationSet(0, s);
  s->Release();
  // Advancing by zero seconds is enough: it evaluates the pose at the start and writes it into the
  // frame matrices.
  l.controller->AdvanceTime(0.0, nullptr);
  collectMatrices(l.root, after);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    for (int k = 0; k < 16; ++k) EXPECT_NEAR((&before[i]._11)[k], (&after[i]._11)[k], 1e-4) << i << " " << k;
}

// The compressed sample inflates to the binary sample's bytes.
TEST(XFile, CompressedSampleInflatesToTheBinarySample) {
  std::vector<char> packed, plain;
  if (const std::string missing = testsupport::missingSampleFolder("x"); !missing.empty()) GTEST_SKIP() << missing;
  ASSERT_TRUE(meshtest::readFile(meshtest::fixtureDir() + "cube_bzip.x", packed));
  ASSERT_TRUE(meshtest::readFile(meshtest::fixtureDir() + "cube_bin.x", plain));
  std::vector<unsigned char> out;
  std::string error;
  // Both files start with a 16-byte header that is not compressed, so the packed data is passed
  // from byte 16 on and the result is compared with the binary file from byte 16 on.
  ASSERT_TRUE(d3dx::xfile::inflateMSZIP(reinterpret_cast<const unsigned char*>(packed.data()) + 16, packed.size() - 16,
                                        out, &error))
      << error;
  // The sizes must agree before the comparison below, which would otherwise read past the shorter
  // buffer.
  ASSERT_EQ(out.size(), plain.size() - 16);
  EXPECT_EQ(0, std::memcmp(out.data(), plain.data() + 16, out.size()));
}

// ---------------------------------------------------------------------------
// One small mesh in all encodings: a square and a triangle of a frame with a
// matrix, a quad with two normals on one corner, two materials, one texture.
const char* kText = R"(xof 0303txt 0032
template Unknown { <11111111-2222-3333-4444-555555555555> DWORD a; }
// a comment
Unknown { 7; 8; Unknown { "x"; } }
Material Red { 1.0;0.0;0.0;0.5;; 8.0; 0.1;0.2;0.3;; 0.0;0.0;0.0;; TextureFilename { "red.tga"; } }
Frame Body {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }
  Mesh Quad {
    5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;2;2;;
    2; 4; 0,3,2,1;, 3; 0,1,4;;
    MeshNormals { 2; 0;0;-1;, 0;1;0;; 2; 4; 0,0,0,0;, 3; 1,1,1;; }
    MeshTextureCoords { 5; 0;0;, 1;0;, 1;1;, 0;1;, 0.5;0.5;; }
    MeshMaterialList { 2; 2; 1, 0;; { Red } Material { 0;1;0;1;; 1; 0;0;0;; 0;0;0;; } }
  }
}
)";

// A minimal binary writer of the token stream.
struct BinaryWriter {
  // Holds the whole file so far, starting with the 16-byte header that the constructor writes.
  std::vector<char> out;
  bool doubles;
  // The format must be exactly four characters: 8 for "xof 0303", 4 for the format and 4 for the
  // float size make the 16 bytes compress relies on. The same flag selects the size in the header
  // and the width used by floats, so the two cannot disagree.
  explicit BinaryWriter(bool d, const char* format = "bin ") : doubles(d) {
    const std::string header = std::string("xof 0303") + format + (d ? "0064" : "0032");
    out.assign(header.begin(), header.end());
  }
  // Copies the value's bytes as they lie in memory, so the stream comes out in the right byte
  // order only on a little-endian host.
  void word(WORD w) { out.insert(out.end(), reinterpret_cast<char*>(&w), reinterpret_cast<char*>(&w) + 2); }
  void dword(DWORD d) { out.insert(out.end(), reinterpret_cast<char*>(&d), reinterpret_cast<char*>(&d) + 4); }
  // A name is its token, a length and the characters, with no terminating zero.
  void name(const std::string& s) {
    word(1);
    dword(static_cast<DWORD>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  void str(const std::string& s) {
    word(2);
    dword(static_cast<DWORD>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    word(20);
  }
  void open() { word(10); }
  void close() { word(11); }
  // The count is the number of values, not bytes: ints({5}) writes 2 + 4 + 4 = 10 bytes.
  void ints(std::initializer_list<DWORD> v) {
    word(6);
    dword(static_cast<DWORD>(v.size()));
    for (DWORD d : v) dword(d);
  }
  // Values arrive as double and are narrowed only for 32-bit files. Three values take 2 + 4 + 12 =
  // 18 bytes there and 2 + 4 + 24 = 30 bytes in a 64-bit file.
  void floats(std::initializer_list<double> v) {
    word(7);
    dword(static_cast<DWORD>(v.size()));
    for (double d : v) {
      if (doubles) {
        out.insert(out.end(), reinterpret_cast<char*>(&d), reinterpret_cast<char*>(&d) + 8);
      } else {
        float f = static_cast<float>(d);
        out.insert(out.end(), reinterpret_cast<char*>(&f), reinterpret_cast<char*>(&f) + 4);
      }
    }
  }
};

// Writes the same frame, mesh and materials as kText, so both must satisfy the same test; a change
// to one has to be made in the other. Every open needs its close, as nothing here checks the
// nesting.
std::vector<char> binarySample(bool doubles) {
  BinaryWriter w(doubles);
  w.word(31);  // a template, skipped
  w.name("Unknown");
  w.open();
  w.word(5);
  for (int i = 0; i < 16; ++i) w.out.push_back(0);
  w.word(41);
  w.name("a");
  w.word(20);
  w.close();
  w.name("Material");
  w.name("Red");
  w.open();
  // One list covers the whole material: four diffuse values with alpha 0.5, the power 8, then
  // three specular and three emissive values. The reader has to take the fields out of a single
  // run of 11 numbers.
  w.floats({1, 0, 0, 0.5, 8, 0.1, 0.2, 0.3, 0, 0, 0});
  w.name("TextureFilename");
  w.open();
  w.str("red.tga");
  w.close();
  w.close();
  w.name("Frame");
  w.name("Body");
  w.open();
  w.name("FrameTransformMatrix");
  w.open();
  // The 10 is the first value of the fourth row and ends up in _41, the x translation the test
  // looks for.
  w.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1});
  w.close();
  w.name("Mesh");
  w.name("Quad");
  w.open();
  // The vertex count stands in an integer list of its own, because the 15 coordinates that follow
  // are floats and need another list.
  w.ints({5});
  w.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 2, 2});
  // Two faces: 4 corners 0, 3, 2, 1, then 3 corners 0, 1, 4. The corner counts are mixed in with
  // the indices.
  w.ints({2, 4, 0, 3, 2, 1, 3, 0, 1, 4});
  w.name("MeshNormals");
  w.open();
  w.ints({2});
  w.floats({0, 0, -1, 0, 1, 0});
  // The quad uses normal 0 at each corner and the triangle normal 1. Vertices 0 and 1 belong to
  // both faces and so need two normals each, while vertex 4 belongs to the triangle alone.
  w.ints({2, 4, 0, 0, 0, 0, 3, 1, 1, 1});
  w.close();
  w.name("MeshTextureCoords");
  w.open();
  w.ints({5});
  w.floats({0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5});
  w.close();
  w.name("MeshMaterialList");
  w.open();
  // Two materials for two faces: the quad takes material 1 and the triangle material 0, so the
  // file order of the faces is not the order of their materials.
  w.ints({2, 2, 1, 0});
  // A name alone in braces refers to an object written earlier, here the material at the top of
  // the file.
  w.open();
  w.name("Red");
  w.close();
  w.name("Material");
  w.open();
  w.floats({0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0});
  w.close();
  w.close();
  w.close();
  w.close();
  return w.out;
}

// MSZIP: the 16-byte header, the total size, then blocks of "CK" + deflate.
std::vector<char> compress(const std::vector<char>& plain, const char* format) {
  // The header stays uncompressed; only its four format characters change, for example from "xof
  // 0303bin 0032" to "xof 0303bzip0032". The input must therefore be at least 16 bytes long.
  std::vector<char> out(plain.begin(), plain.begin() + 16);
  std::memcpy(out.data() + 8, format, 4);
  // The stored total includes the 16 header bytes, not just the data that gets compressed.
  const DWORD total = static_cast<DWORD>(plain.size());
  out.insert(out.end(), reinterpret_cast<const char*>(&total), reinterpret_cast<const char*>(&total) + 4);
  // Two blocks, the second referring back into the first.
  const std::size_t body = plain.size() - 16, half = body / 2;
  z_stream zs{};
  // Negative window bits make zlib write raw deflate data without its own header and checksum,
  // leaving the "CK" mark as the only prefix of a block.
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  for (int b = 0; b < 2; ++b) {
    // The second block takes the rest, so an odd byte is not lost: 101 bytes split into 50 and 51.
    // The sizes are stored in 16 bits, so each half must stay below 65536.
    const std::size_t from = 16 + (b ? half : 0), n = b ? body - half : half;
    // The spare 1024 bytes leave room for data that does not shrink, so a single deflate call is
    // enough for these small inputs.
    std::vector<unsigned char> buf(n + 1024);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data() + from));
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = buf.data();
    zs.avail_out = static_cast<uInt>(buf.size());
    // The flush forces out everything passed in so far and ends on a byte boundary, so the block's
    // length can be read from avail_out right afterwards.
    deflate(&zs, Z_FULL_FLUSH);
    // The packed size counts the two letters "CK" as well: 300 compressed bytes are stored as 302,
    // and the copy below takes packed - 2 of them.
    const WORD raw = static_cast<WORD>(n), packed = static_cast<WORD>(buf.size() - zs.avail_out + 2);
    out.insert(out.end(), reinterpret_cast<const char*>(&raw), reinterpret_cast<const char*>(&raw) + 2);
    out.insert(out.end(), reinterpret_cast<const char*>(&packed), reinterpret_cast<const char*>(&packed) + 2);
    out.push_back('C');
    out.push_back('K');
    out.insert(out.end(), buf.begin(), buf.begin() + (packed - 2));
    // Each block is a complete deflate stream of its own, sharing the window.
    deflateReset(&zs);
    // The reset forgets the first block, so its plain bytes are supplied again as a dictionary.
    // The second block may then refer back to them, and a reader that starts each block with an
    // empty window cannot unpack it.
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(plain.data() + 16), static_cast<uInt>(half));
  }
  deflateEnd(&zs);
  return out;
}

struct EncodingCase {
  const char* name;
  // A plain function pointer, so the lambdas in the list cannot capture anything. The data is
  // built when the test runs.
  std::vector<char> (*make)();
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

// Holds each encoding to one set of expectations. If a single case fails, the fault lies in
// reading that encoding; if they all fail, it lies in the mesh building they share.
TEST_P(Encodings, GiveTheSameMesh) {
  Loaded l(GetParam().make());
  ASSERT_EQ(l.hr, D3D_OK);
  ASSERT_EQ(l.containers.size(), 1u);
  Container* c = l.containers[0];
  EXPECT_STREQ(l.root->Name, "Body");
  EXPECT_FLOAT_EQ(l.root->TransformationMatrix._41, 10.0f);
  ID3DXMesh* m = c->MeshData.pMesh;
  // The quad is a fan of two triangles, the triangle one more; vertex 0 and
  // 1 carry two normals each and are split once.
  EXPECT_EQ(m->GetNumFaces(), 3u);
  // Five vertices in the file plus one copy each of vertices 0 and 1.
  EXPECT_EQ(m->GetNumVertices(), 7u);
  ASSERT_EQ(c->NumMaterials, 2u);
  // The referenced material first, then the one written in place.
  EXPECT_FLOAT_EQ(c->materials[0].MatD3D.Diffuse.a, 0.5f);
  EXPECT_FLOAT_EQ(c->materials[0].MatD3D.Power, 8.0f);
  EXPECT_FLOAT_EQ(c->materials[0].MatD3D.Specular.b, 0.3f);
  EXPECT_FLOAT_EQ(c->materials[1].MatD3D.Diffuse.g, 1.0f);
  EXPECT_EQ(c->textures[0], "red.tga");
  EXPECT_EQ(c->textures[1], "");
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  m->GetDeclaration(decl);
  EXPECT_EQ(m->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  DWORD* attr = nullptr;
  m->LockAttributeBuffer(D3DLOCK_READONLY, &attr);
  // The faces grouped by attribute: the triangle (material 0) moves ahead
  // of the fan (material 1); the vertices stay where they were.
  EXPECT_EQ(attr[0], 0u);
  EXPECT_EQ(attr[1], 1u);
  EXPECT_EQ(attr[2], 1u);
  m->UnlockAttributeBuffer();
  struct V {
    // Matches the vertex format checked above: position, normal and one texture pair, 8 floats or
    // 32 bytes without gaps. A change of format would make the reads below meaningless.
    float p[3], n[3], t[2];
  };
  V* v = nullptr;
  // The load did not ask for 32-bit indices, so they are read as 16-bit values.
  WORD* idx = nullptr;
  ASSERT_EQ(m->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v)), D3D_OK);
  ASSERT_EQ(m->LockIndexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&idx)), D3D_OK);
  // The triangle (0',1',4) on split copies, then the fan (0,3,2), (0,2,1).
  const WORD expected[9] = {5, 6, 4, 0, 3, 2, 0, 2, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(idx[i], expected[i]) << i;
  // The quad comes first in the file, so the original vertices keep its normal (0, 0, -1). The
  // copies 5 and 6 are appended with the triangle's normal (0, 1, 0) and take over the position
  // and texture coordinates of vertices 0 and 1.
  EXPECT_FLOAT_EQ(v[0].n[2], -1.0f);
  EXPECT_FLOAT_EQ(v[5].n[1], 1.0f);
  EXPECT_FLOAT_EQ(v[5].p[0], 0.0f);
  EXPECT_FLOAT_EQ(v[6].p[0], 1.0f);
  EXPECT_FLOAT_EQ(v[6].t[0], 1.0f);
  EXPECT_FLOAT_EQ(v[4].t[1], 0.5f);
  m->UnlockIndexBuffer();
  m->UnlockVertexBuffer();
}

INSTANTIATE_TEST_SUITE_P(
    XFile, Encodings,
    ::testing::Values(EncodingCase{"text", [] { return bytes(kText); }},
                      EncodingCase{"binary32", [] { return binarySample(false); }},
                      EncodingCase{"binary64", [] { return binarySample(true); }},
                      EncodingCase{"compressedBinary", [] { return compress(binarySample(false), "bzip"); }},
                      EncodingCase{"compressedText", [] { return compress(bytes(kText), "tzip"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// D3DXLoadMeshFromX places every mesh by its frames and counts the
// materials on.
TEST(XFile, LoadMeshFromXMergesMeshesInPlace) {
  // Adds a second frame whose mesh has one triangle and no material list. With 3 faces and 7
  // vertices from the first mesh, the totals become 4 and 10.
  const std::string text = std::string(kText) +
                           "Frame Other { FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,5,0,1;; }\n"
                           "  Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; } }\n";
  IDirect3DDevice9* device = meshtest::createNullDevice();
  LPD3DXMESH mesh = nullptr;
  LPD3DXBUFFER mats = nullptr, adjacency = nullptr, effects = nullptr;
  DWORD count = 0;
  ASSERT_EQ(D3DXLoadMeshFromXInMemory(text.data(), static_cast<DWORD>(text.size()), D3DXMESH_SYSTEMMEM, device,
                                      &adjacency, &mats, &effects, &count, &mesh),
            D3D_OK);
  EXPECT_EQ(count, 3u);  // two of the first mesh, a default one for the second
  EXPECT_EQ(mesh->GetNumFaces(), 4u);
  EXPECT_EQ(mesh->GetNumVertices(), 10u);
  // One DWORD for each of the three edges of the four faces, 48 bytes.
  EXPECT_EQ(adjacency->GetBufferSize(), 4u * 3u * 4u);
  auto* m = static_cast<D3DXMATERIAL*>(mats->GetBufferPointer());
  EXPECT_STREQ(m[0].pTextureFilename, "red.tga");
  EXPECT_EQ(m[1].pTextureFilename, nullptr);
  EXPECT_EQ(m[2].pTextureFilename, nullptr);
  DWORD* attr = nullptr;
  mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attr);
  // The second mesh numbers its own materials from 0; the two materials of the first mesh shift
  // that to 2.
  EXPECT_EQ(attr[3], 2u);
  mesh->UnlockAttributeBuffer();
  float* v = nullptr;
  mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v));
  // The stride in floats instead of bytes, since v is a float pointer.
  const DWORD stride = mesh->GetNumBytesPerVertex() / 4;
  EXPECT_FLOAT_EQ(v[0], 10.0f);              // first mesh moved by its frame
  // The second mesh begins at vertex 7, so vertex 8 is its second one: (1, 0, 0) scaled by 2 and
  // moved by (0, 5, 0) is (2, 5, 0).
  EXPECT_FLOAT_EQ(v[8 * stride + 0], 2.0f);  // second mesh scaled...
  EXPECT_FLOAT_EQ(v[8 * stride + 1], 5.0f);  // ...and moved
  mesh->UnlockVertexBuffer();
  mats->Release();
  adjacency->Release();
  effects->Release();
  mesh->Release();
  device->Release();
}

// A loaded mesh comes with its faces grouped by attribute and the table of
// the groups (the vertices as they were), so subsets draw through it.
void expectSortedWithTable(ID3DXMesh* mesh, DWORD groups) {
  // An ASSERT in this helper leaves only the helper; the calling test goes on with its next line.
  DWORD count = 0;
  ASSERT_EQ(mesh->GetAttributeTable(nullptr, &count), D3D_OK);
  ASSERT_EQ(count, groups);
  std::vector<D3DXATTRIBUTERANGE> table(count);
  mesh->GetAttributeTable(table.data(), &count);
  DWORD* attr = nullptr;
  DWORD* idx = nullptr;
  ASSERT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attr), D3D_OK);
  // The index width depends on the mesh options. The buffer is locked through a DWORD pointer in
  // both cases and read as WORDs when the 32-bit flag is not set.
  const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
  ASSERT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&idx)), D3D_OK);
  // The face at which the next range has to begin. Starting from 0 and ending at the face count
  // proves that the ranges leave no gap and do not overlap.
  DWORD next = 0;
  for (const D3DXATTRIBUTERANGE& r : table) {
    EXPECT_EQ(r.FaceStart, next);
    for (DWORD f = r.FaceStart; f < r.FaceStart + r.FaceCount; ++f) {
      EXPECT_EQ(attr[f], r.AttribId) << "face " << f;
      for (int k = 0; k < 3; ++k) {
        // Each index must lie inside the vertex range of its group, because a draw call for the
        // subset announces just that range.
        const DWORD v = wide ? idx[f * 3 + k] : reinterpret_cast<const WORD*>(idx)[f * 3 + k];
        EXPECT_GE(v, r.VertexStart);
        EXPECT_LT(v, r.VertexStart + r.VertexCount);
      }
    }
    next = r.FaceStart + r.FaceCount;
    // The first range has no predecessor, and &r - 1 would point in front of the array. The ids
    // must rise strictly, so no attribute may be spread over two ranges.
    if (&r != &table.front()) {
      EXPECT_GT(r.AttribId, (&r - 1)->AttribId);
    }
  }
  EXPECT_EQ(next, mesh->GetNumFaces());
  mesh->UnlockIndexBuffer();
  mesh->UnlockAttributeBuffer();
}

TEST(XFile, LoadedMeshesHaveTheirAttributeTable) {
  const std::string text = std::string(kText) +
                           "Frame Other { FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,5,0,1;; }\n"
                           "  Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; } }\n";
  IDirect3DDevice9* device = meshtest::createNullDevice();
  LPD3DXMESH mesh = nullptr;
  ASSERT_EQ(D3DXLoadMeshFromXInMemory(text.data(), static_cast<DWORD>(text.size()), D3DXMESH_MANAGED, device, nullptr,
                                      nullptr, nullptr, nullptr, &mesh),
            D3D_OK);
  // The file's faces carry the ids 1, 1, 0 and 2: the triangle of id 0
  // moves to the front, the vertex count stays.
  expectSortedWithTable(mesh, 3);
  EXPECT_EQ(mesh->GetNumVertices(), 10u);
  mesh->Release();

  // The meshes of a hierarchy likewise, skinned or not, whatever their
  // vertices carry: drawn through the table, as a skinned mesh is drawn,
  // every subset appears.
  {
    // Three triangles over four vertices with the materials 1, 0, 1, so the faces have to be
    // reordered into two groups. The frame itself serves as the only bone, with weight 1 on each
    // vertex.
    const std::string skinned =
        "xof 0303txt 0032\nFrame Root { Mesh { 4; 0;0;0;, 0;1;0;, 1;1;0;, 1;0;0;; 3; 3;0,1,2;, 3;0,2,3;, 3;1,2,3;;"
        " MeshMaterialList { 2; 3; 1, 0, 1;; Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; }"
        " Material { 0;0;1;1;; 1; 0;0;0;; 0;0;0;; } }"
        " SkinWeights { \"Root\"; 4; 0,1,2,3; 1,1,1,1; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } } }\n";
    Loaded l(bytes(skinned));
    ASSERT_EQ(l.hr, D3D_OK);
    ASSERT_EQ(l.containers.size(), 1u);
    ASSERT_NE(l.containers[0]->pSkinInfo, nullptr);
    ID3DXMesh* m = l.containers[0]->MeshData.pMesh;
    expectSortedWithTable(m, 2);
    EXPECT_EQ(m->GetNumVertices(), 4u);
    DWORD count = 0;
    m->GetAttributeTable(nullptr, &count);
    std::vector<D3DXATTRIBUTERANGE> table(count);
    m->GetAttributeTable(table.data(), &count);
    // Loaded has a device of its own, and its log is emptied so that only the draws below are
    // counted.
    d3d9::clearNullDrawLog(l.device);
    // Draws the ids that the table names. One face in group 0 and two in group 1 must add up to
    // the mesh's 3 triangles; a face outside the table would be missing from the sum.
    for (const D3DXATTRIBUTERANGE& r : table) ASSERT_EQ(m->DrawSubset(r.AttribId), D3D_OK);
    UINT faces = 0;
    for (const d3d9::DrawRecord& r : *d3d9::nullDrawLog(l.device)) faces += r.primitiveCount;
    EXPECT_EQ(faces, 3u);
  }

  // A file of another program: three materials over a cube.
  std::vector<char> data;
  if (const std::string missing = testsupport::missingSampleFolder("x"); !missing.empty()) {
    // Skipping returns from the test at once, so the device has to be released by hand first; the
    // failure branch below does the same.
    device->Release();
    GTEST_SKIP() << missing;
  }
  if (!meshtest::readFile(meshtest::fixtureDir() + "cube_kw.x", data)) {
    device->Release();
    FAIL() << "cube_kw.x is not in " << meshtest::fixtureDir();
  }
  ASSERT_EQ(D3DXLoadMeshFromXInMemory(data.data(), static_cast<DWORD>(data.size()), D3DXMESH_MANAGED, device, nullptr,
                                      nullptr, nullptr, nullptr, &mesh),
            D3D_OK);
  expectSortedWithTable(mesh, 3);
  EXPECT_EQ(mesh->GetNumVertices(), 24u);
  d3d9::clearNullDrawLog(device);
  UINT drawn = 0;
  // The cube's ids are known to be 0, 1 and 2, so they are drawn directly instead of through the
  // table.
  for (DWORD a = 0; a < 3; ++a) ASSERT_EQ(mesh->DrawSubset(a), D3D_OK);
  for (const d3d9::DrawRecord& r : *d3d9::nullDrawLog(device)) drawn += r.primitiveCount;
  EXPECT_EQ(drawn, 12u);
  EXPECT_EQ(d3d9::nullDrawLog(device)->size(), 3u);  // one range each
  mesh->Release();
  device->Release();
}

// ---------------------------------------------------------------------------
// Broken files: a reason in the log, no mesh, no frame left behind.
struct BrokenCase {
  const char* name;
  // A std::string with its own length, since some cases contain zero bytes.
  std::string data;
  // A piece of text that must occur in the first logged line, not the whole message.
  const char* reason;
};

class Broken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Broken, IsRefusedWithItsReason) {
  // The log is global, so lines from the previous case have to go before the handler is installed.
  g_log.clear();
  d3dx::setMeshLogHandler(captureLog);
  {
    // The inner scope ends the object's life here, so its destructor checks that the failed load
    // left no frames or containers.
    Loaded l(bytes(GetParam().data));
    EXPECT_EQ(l.hr, D3DXERR_INVALIDDATA);
    EXPECT_EQ(l.root, nullptr);
  }
  IDirect3DDevice9* device = meshtest::createNullDevice();
  // Starts from a non-null value that is never dereferenced, so the null check below proves that
  // the loader itself cleared the pointer.
  LPD3DXMESH mesh = reinterpret_cast<LPD3DXMESH>(1);
  EXPECT_EQ(D3DXLoadMeshFromXInMemory(GetParam().data.data(), static_cast<DWORD>(GetParam().data.size()), 0, device,
                                      nullptr, nullptr, nullptr, nullptr, &mesh),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(mesh, nullptr);
  device->Release();
  // The handler is removed before the ASSERT below, which could otherwise end the test with it
  // still installed.
  d3dx::setMeshLogHandler(nullptr);
  ASSERT_FALSE(g_log.empty());
  EXPECT_NE(g_log[0].find(GetParam().reason), std::string::npos) << g_log[0];
}

const std::string kHead = "xof 0303txt 0032\n";
// Each case breaks one thing. Cases with zero bytes give their length explicitly, as the literal
// would otherwise end at the first one. The two count cases claim far more than the data holds,
// 99999999 vertices and a list of 0xffff = 65535 entries, and must be refused for that. The
// compressed case has "XX" where a block needs "CK".
INSTANTIATE_TEST_SUITE_P(
    XFile, Broken,
    ::testing::Values(
        BrokenCase{"short", "xof 03", "too short"},
        BrokenCase{"noMagic", "abc 0303txt 0032 Frame {}", "no 'xof ' header"},
        BrokenCase{"format", "xof 0303abc 0032 Frame {}", "unknown format"},
        BrokenCase{"floatSize", "xof 0303txt 0016 Frame {}", "unknown float size"},
        BrokenCase{"unclosed", kHead + "Frame A { Frame B {", "unexpected end of file"},
        BrokenCase{"zeroBytes", kHead + std::string("\0\0", 2), "missing '{'"},
        BrokenCase{"faceIndex", kHead + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,9;; }", "face index out of range"},
        BrokenCase{"countTooBig", kHead + "Mesh { 99999999; 0;0;0;; 1; 3; 0,0,0;; }", "broken Mesh"},
        BrokenCase{"string", kHead + "Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"a",
                   "unterminated string"},
        BrokenCase{"reference",
                   kHead + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; "
                           "MeshMaterialList { 1; 1; 0;; { Missing } } }",
                   "names no material"},
        BrokenCase{"binaryToken", std::string("xof 0303bin 0032") + std::string("\x63\x00", 2), "unknown binary token"},
        BrokenCase{"binaryList", std::string("xof 0303bin 0032") + std::string("\x06\x00\xff\xff\x00\x00", 6),
                   "list longer than the file"},
        BrokenCase{"compressed",
                   std::string("xof 0303bzip0032") + std::string("\x40\x00\x00\x00\x10\x00\x08\x00XX123456", 16),
                   "'CK'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failing callback ends the load and everything made so far is handed back.
TEST(XFile, FailingCallbackLeavesNothingBehind) {
  // The extra text brings the number of frames to three, so a failure set for frame 3 can be
  // reached after others have been made.
  std::vector<char> data = bytes(kText + std::string("Frame Second { Frame Third { } }\n"));
  IDirect3DDevice9* device = meshtest::createNullDevice();
  for (int mode = 0; mode < 2; ++mode) {
    Allocator alloc;
    // The first pass makes creating a mesh container fail, the second creating a frame. Both must
    // give the same code, a null root and zero counts.
    if (mode == 0) alloc.failContainers = true;
    else alloc.failFrameAt = 3;
    LPD3DXFRAME root = reinterpret_cast<LPD3DXFRAME>(1);
    EXPECT_EQ(D3DXLoadMeshHierarchyFromXInMemory(data.data(), static_cast<DWORD>(data.size()), 0, device, &alloc,
                                                 nullptr, &root, nullptr),
              E_FAIL);
    EXPECT_EQ(root, nullptr);
    // Checked directly, as this test uses the allocator without Loaded. With a null root the
    // caller has nothing to destroy, so the loader must have done the cleaning up.
    EXPECT_EQ(alloc.frames, 0);
    EXPECT_EQ(alloc.containers, 0);
  }
  device->Release();
}

}  // namespace

#include "tests/support/TempDir.h"

namespace {

TEST(XFile, FilesLoadByTheirSystemPath) {
  testsupport::TempDir dir;
  // Stored with capitals and a forward slash, while the path used below differs from it in both.
  dir.write("Meshes/Quad.x", kText);
  IDirect3DDevice9* device = meshtest::createNullDevice();
  LPD3DXMESH mesh = nullptr;
  // Backslashes and another letter case find the file.
  const std::wstring path = dir.winPath() + L"meshes\\quad.X";
  ASSERT_EQ(D3DXLoadMeshFromXW(path.c_str(), 0, device, nullptr, nullptr, nullptr, nullptr, &mesh), D3D_OK);
  EXPECT_EQ(mesh->GetNumFaces(), 3u);
  mesh->Release();
  Allocator alloc;
  LPD3DXFRAME root = nullptr;
  ASSERT_EQ(D3DXLoadMeshHierarchyFromXW(path.c_str(), 0, device, &alloc, nullptr, &root, nullptr), D3D_OK);
  EXPECT_STREQ(root->Name, "Body");
  // The frames go back through the allocator that created them, while it is still alive.
  D3DXFrameDestroy(root, &alloc);
  const std::wstring missing = dir.winPath() + L"none.x";
  // A missing file has an error code of its own, distinct from the one for invalid data. mesh
  // still holds the address of the mesh released above, so the null check shows that this call
  // reset it.
  EXPECT_EQ(D3DXLoadMeshFromXW(missing.c_str(), 0, device, nullptr, nullptr, nullptr, nullptr, &mesh), D3DERR_NOTFOUND);
  EXPECT_EQ(mesh, nullptr);
  device->Release();
}

}  // namespace
