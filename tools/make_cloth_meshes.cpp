// make_cloth_meshes: writes the demo's cloth flag mesh and its mesh
// configuration.
//
//   make_cloth_meshes <output folder>
//
// Writes into the folder (the demo's "data\meshes"):
//   fahne.x      a flag of 12 x 8 quads, 1.5 wide and 1 high in the x-y
//                plane, hanging from its edge at x = 0 with its top at y = 0;
//                two layers of the same grid wound opposite ways, so that it
//                shows from both sides (the cloth cooking welds the layers'
//                vertices into one sheet); one material naming fahne.tga;
//   fahne.tga    a small striped texture;
//   fahne.msh    the mesh configuration ("MESH" Fahne).
// Everything is computed, so the output is the same on every run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr int kColumns = 12, kRows = 8;
constexpr double kWidth = 1.5, kHeight = 1.0;

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", std::fabs(v) < 5e-7 ? 0.0 : v);
  return buf;
}

std::string flag() {
  std::ostringstream o;
  o << "xof 0303txt 0032\n";
  o << "Frame Fahne {\n  FrameTransformMatrix { 1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,"
       "0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000;; }\n";
  const int perLayer = (kColumns + 1) * (kRows + 1);
  o << "  Mesh FahneMesh {\n    " << 2 * perLayer << ";\n";
  for (int layer = 0; layer < 2; ++layer)
    for (int r = 0; r <= kRows; ++r)
      for (int c = 0; c <= kColumns; ++c) {
        const bool last = layer == 1 && r == kRows && c == kColumns;
        o << "    " << num(kWidth * c / kColumns) << ";" << num(-kHeight * r / kRows) << ";" << num(0.0) << ";"
          << (last ? ";" : ",") << "\n";
      }
  const int faces = 2 * 2 * kColumns * kRows;
  o << "    " << faces << ";\n";
  int written = 0;
  for (int layer = 0; layer < 2; ++layer)
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        const int base = layer * perLayer, i = base + r * (kColumns + 1) + c, below = i + kColumns + 1;
        // Clockwise seen from -z for the first layer, from +z for the second.
        const int tris[2][3] = {{i, i + 1, below}, {i + 1, below + 1, below}};
        for (const auto& t : tris) {
          ++written;
          if (layer == 0) o << "    3;" << t[0] << "," << t[1] << "," << t[2] << ";";
          else o << "    3;" << t[0] << "," << t[2] << "," << t[1] << ";";
          o << (written == faces ? ";" : ",") << "\n";
        }
      }
  o << "    MeshNormals {\n      2;\n      0.000000;0.000000;-1.000000;,\n      0.000000;0.000000;1.000000;;\n"
    << "      " << faces << ";\n";
  for (int f = 0; f < faces; ++f) {
    const int n = f < faces / 2 ? 0 : 1;
    o << "      3;" << n << "," << n << "," << n << ";" << (f + 1 == faces ? ";" : ",") << "\n";
  }
  o << "    }\n    MeshTextureCoords {\n      " << 2 * perLayer << ";\n";
  for (int layer = 0; layer < 2; ++layer)
    for (int r = 0; r <= kRows; ++r)
      for (int c = 0; c <= kColumns; ++c) {
        const bool last = layer == 1 && r == kRows && c == kColumns;
        o << "      " << num(double(c) / kColumns) << ";" << num(double(r) / kRows) << ";" << (last ? ";" : ",")
          << "\n";
      }
  o << "    }\n    MeshMaterialList {\n      1;\n      " << faces << ";\n";
  for (int f = 0; f < faces; ++f) o << "      0" << (f + 1 == faces ? ";" : ",") << "\n";
  o << "      Material Stoff {\n        1.000000;1.000000;1.000000;1.000000;;\n        10.000000;\n"
       "        0.100000;0.100000;0.100000;;\n        0.000000;0.000000;0.000000;;\n"
       "        TextureFilename { \"fahne.tga\"; }\n      }\n";
  o << "    }\n  }\n}\n";
  return o.str();
}

// An uncompressed 24-bit TGA of 8 x 8 texels: red, white and blue stripes.
std::string stripes() {
  std::string s(18, '\0');
  s[2] = 2;
  s[12] = 8;
  s[14] = 8;
  s[16] = 24;
  const unsigned char colours[3][3] = {{40, 40, 220}, {255, 255, 255}, {200, 60, 30}};  // B G R
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < 3; ++k) s += static_cast<char>(colours[std::min(y * 3 / 8, 2)][k]);
  return s;
}

const char* kConfig =
    "<!-- The demo's cloth flag. Written by tools/make_cloth_meshes. -->\n"
    "<MESH_CONFIG>\n"
    "  <MESH NAME=\"Fahne\">\n"
    "    <FILE FILENAME=\"data\\meshes\\fahne.x\"/>\n"
    "  </MESH>\n"
    "</MESH_CONFIG>\n";

bool write(const std::string& dir, const char* name, const std::string& data) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << data;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_cloth_meshes <output folder>\n";
    return 2;
  }
  const std::string dir = argv[1];
  if (!write(dir, "fahne.x", flag()) || !write(dir, "fahne.tga", stripes()) || !write(dir, "fahne.msh", kConfig)) {
    std::cerr << "make_cloth_meshes: cannot write into " << dir << "\n";
    return 1;
  }
  return 0;
}
