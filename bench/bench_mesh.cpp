// Loading ".x" meshes (text and binary, bytes per second) and skinning
// 10,000 vertices on the processor, on the null device.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9anim.h"
#include "tests/support/SampleFiles.h"

namespace {

// The static is filled by the first call and the one device then serves all load benchmarks.
// Nothing is drawn on it, so an 8 x 8 back buffer is enough.
IDirect3DDevice9* device() {
  static IDirect3DDevice9* d = [] {
    IDirect3D9* d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 8;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* dev = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev);
    d3d->Release();
    return dev;
  }();
  return d;
}

// A grid of n x n quads with normals and texture coordinates.
constexpr int kGrid = 100;

std::string textGrid() {
  std::string s = "xof 0303txt 0032\nFrame Grid {\nMesh GridMesh {\n";
  // One more vertex than quads along each side: 101 x 101 = 10201 vertices for 10000 quads.
  const int v = kGrid + 1;
  char buf[96];
  s += std::to_string(v * v) + ";\n";
  for (int y = 0; y < v; ++y)
    for (int x = 0; x < v; ++x) {
      // Each number ends with its own semicolon; entries are then parted by a comma, and the last
      // one takes a second semicolon to close the list. The parser depends on this, so the test
      // for the last entry must follow the loop bounds.
      std::snprintf(buf, sizeof buf, "%.6f;%.6f;%.6f;%s\n", x * 0.1, std::sin(x * 0.3) * std::cos(y * 0.2), y * 0.1,
                    (y == v - 1 && x == v - 1) ? ";" : ",");
      s += buf;
    }
  s += std::to_string(kGrid * kGrid) + ";\n";
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      // a is the quad's first corner and a + v the one a row further on. For x = 2, y = 1 it is
      // 103, and the face is written as 4;103,204,205,104;.
      const int a = y * v + x;
      std::snprintf(buf, sizeof buf, "4;%d,%d,%d,%d;%s\n", a, a + v, a + v + 1, a + 1,
                    (y == kGrid - 1 && x == kGrid - 1) ? ";" : ",");
      s += buf;
    }
  // Opened while the Mesh block is still open, since the coordinates belong to it. There is one
  // pair per vertex, in the order of the positions. The three braces at the end close this block,
  // the mesh and the frame.
  s += "MeshTextureCoords {\n" + std::to_string(v * v) + ";\n";
  for (int y = 0; y < v; ++y)
    for (int x = 0; x < v; ++x) {
      std::snprintf(buf, sizeof buf, "%.6f;%.6f;%s\n", x / double(kGrid), y / double(kGrid),
                    (y == v - 1 && x == v - 1) ? ";" : ",");
      s += buf;
    }
  s += "}\n}\n}\n";
  return s;
}

// Builds a binary ".x" file as a run of tokens after the 16-byte header. The 0032 in the header
// announces 32-bit floats, which is what floats() writes. Numbers are appended in the machine's
// own byte order, and the format expects little-endian.
struct Binary {
  std::string out = "xof 0303bin 0032";
  void word(WORD w) { out.append(reinterpret_cast<const char*>(&w), 2); }
  void dword(DWORD d) { out.append(reinterpret_cast<const char*>(&d), 4); }
  void name(const std::string& s) {
    word(1);
    dword(static_cast<DWORD>(s.size()));
    out += s;
  }
  // A list is the token, the number of entries and the entries themselves. ints({10201}) therefore
  // takes 2 + 4 + 4 = 10 bytes.
  void ints(const std::vector<DWORD>& v) {
    word(6);
    dword(static_cast<DWORD>(v.size()));
    for (DWORD d : v) dword(d);
  }
  void floats(const std::vector<float>& v) {
    word(7);
    dword(static_cast<DWORD>(v.size()));
    out.append(reinterpret_cast<const char*>(v.data()), v.size() * 4);
  }
};

// The same frame, mesh and blocks as textGrid, so the two loads differ in the encoding. Lists
// carry their own length, so no separators are needed; token 10 opens a block and token 11 closes
// it.
std::string binaryGrid() {
  Binary b;
  const int v = kGrid + 1;
  b.name("Frame");
  b.name("Grid");
  b.word(10);
  b.name("Mesh");
  b.name("GridMesh");
  b.word(10);
  b.ints({static_cast<DWORD>(v * v)});
  std::vector<float> pos, uv;
  for (int y = 0; y < v; ++y)
    for (int x = 0; x < v; ++x) {
      pos.insert(pos.end(), {x * 0.1f, std::sin(x * 0.3f) * std::cos(y * 0.2f), y * 0.1f});
      uv.insert(uv.end(), {x / float(kGrid), y / float(kGrid)});
    }
  b.floats(pos);
  // The face count heads the same integer list as the faces. With five entries per quad (the
  // corner count 4 and four indices) the list holds 1 + 5 * 10000 = 50001 numbers.
  std::vector<DWORD> faces{static_cast<DWORD>(kGrid * kGrid)};
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      const DWORD a = y * v + x;
      faces.insert(faces.end(), {4, a, a + v, a + v + 1, a + 1});
    }
  b.ints(faces);
  b.name("MeshTextureCoords");
  b.word(10);
  b.ints({static_cast<DWORD>(v * v)});
  b.floats(uv);
  b.word(11);
  b.word(11);
  b.word(11);
  return b.out;
}

// Each pass parses the whole file from memory and releases the mesh, so meshes do not pile up and
// no disk access is timed. Adjacency, materials and effects are not asked for.
void load(benchmark::State& state, const std::string& data) {
  for (auto _ : state) {
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXLoadMeshFromXInMemory(data.data(), static_cast<DWORD>(data.size()), D3DXMESH_SYSTEMMEM, device(),
                                         nullptr, nullptr, nullptr, nullptr, &mesh))) {
      state.SkipWithError("load failed");
      return;
    }
    mesh->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_LoadText(benchmark::State& state) {
  // Static because the library may call a benchmark function several times while it looks for an
  // iteration count; the text is built only once.
  static const std::string data = textGrid();
  load(state, data);
}
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond);

void BM_LoadBinary(benchmark::State& state) {
  static const std::string data = binaryGrid();
  load(state, data);
}
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond);

// A skinned sample written by another program (838 KB of text), when the
// shared sample folder is there (tests/support/SampleFiles.h); without it the
// benchmark names the folder it looked for and times nothing.
void BM_LoadSampleText(benchmark::State& state) {
  // The three statics are initialised in this order and depend on it: data reads file, and missing
  // looks at data.
  static const std::string file = (testsupport::sampleFolder("x") / "wuson.x").string();
  static const std::string data = [] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  static const std::string missing = [] {
    const std::string folder = testsupport::missingSampleFolder("x");
    if (!folder.empty()) return folder;
    // A file that cannot be opened leaves data empty, so this one test covers both an absent and
    // an empty file.
    return data.empty() ? "sample file not found or empty: " + file : std::string();
  }();
  if (!missing.empty()) {
    state.SkipWithError(missing.c_str());  // before the loop: nothing is timed
    return;
  }
  load(state, data);
}
BENCHMARK(BM_LoadSampleText)->Unit(benchmark::kMillisecond);

// 10,000 vertices (position, normal, texture coordinate, tangent,
// binormal), 20 bones, two influences per vertex.
void BM_SoftwareSkinning10k(benchmark::State& state) {
  constexpr DWORD kVertices = 10000, kBones = 20;
  // The offsets add up to 56 bytes per vertex, which is the 14 floats that size src and dst below.
  // Change an element here and that 14 must change too.
  D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                              {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                              {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                              {0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_BINORMAL, 0},
                              {0, 44, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
                              D3DDECL_END()};
  ID3DXSkinInfo* skin = nullptr;
  D3DXCreateSkinInfo(kVertices, decl, kBones, &skin);
  for (DWORD b = 0; b < kBones; ++b) {
    std::vector<DWORD> v;
    std::vector<float> w;
    for (DWORD i = 0; i < kVertices; ++i)
      if (i % kBones == b || (i + 1) % kBones == b) {
        v.push_back(i);
        w.push_back(0.5f);
      }
    skin->SetBoneInfluence(b, static_cast<DWORD>(v.size()), v.data(), w.data());
  }
  std::vector<float> src(kVertices * 14), dst(kVertices * 14);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i % 7) * 0.25f;
  std::vector<D3DXMATRIX> bones(kBones);
  // Bone 0 is the identity and the others turn further with b. They are pure rotations, whose
  // inverse transpose is the matrix itself; the timed call passes none.
  for (DWORD b = 0; b < kBones; ++b) D3DXMatrixRotationYawPitchRoll(&bones[b], 0.1f * b, 0.05f * b, 0.0f);
  for (auto _ : state) {
    // dst is separate from src, so each pass starts from the same unskinned vertices and does the
    // same work.
    skin->UpdateSkinnedMesh(bones.data(), nullptr, src.data(), dst.data());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kVertices);
  skin->Release();
}
BENCHMARK(BM_SoftwareSkinning10k)->Unit(benchmark::kMicrosecond);

}  // namespace
