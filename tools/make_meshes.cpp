// make_meshes: writes the demo's meshes and their mesh configuration.
//
//   make_meshes <output folder>
//
// Writes into the folder (the demo's "data\meshes"):
//   kiste.x        a crate: a frame with a box mesh of three materials, the
//                  wood and the lid naming texture files, a glass pane that
//                  is half transparent;
//   fahrer.x       a driver: a frame hierarchy (Fahrer, Becken, Ruecken,
//                  Kopf) with a skinned column mesh, its skin weights and
//                  three animation sets ("normal", "links", "rechts");
//   kiste.tga, kiste_bump.tga, kiste_deckel.tga, fahrer.tga
//                  small uncompressed textures the materials name;
//   kugel.x        the light volume of the deferred point and spot lights: a
//                  sphere of 16 slices and 12 stacks around the origin whose
//                  faces lie just outside the unit sphere, wound inwards (its
//                  faces are seen from inside), one white material;
//   partikel.x     a unit square in the x-y plane facing -z (a dust puff
//                  turned to the camera), one dusty untextured material;
//   bremsspur.x    a unit square in the x-z plane facing up (a skid mark
//                  lying on the ground), one dark rubber material;
//   himmel.x       a sky dome: a sphere of radius 1 seen from inside
//                  (normals pointing in), 24 slices by 12 stacks;
//   wasser.x       a water surface: one square of side 1 in the XZ plane at
//                  y = 0, facing up, split into 8 x 8 cells (texture
//                  corners 0..1), one white material;
//   karosserie.x   the demo car's body: a box of one material;
//   rad.x          the car's wheel: a twelve-sided cylinder about x;
//   meshes.msh     the mesh configuration ("MESH" Kiste, Kugel, Partikel,
//                  Bremsspur, Himmel, Wasser, Karosserie, Rad,
//                  "ANIMATED_MESH" Fahrer).
// Everything is computed, so the output is the same on every run.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct V3 {
  double x, y, z;
};

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", std::fabs(v) < 5e-7 ? 0.0 : v);
  return buf;
}

std::string vec(const V3& v) { return num(v.x) + ";" + num(v.y) + ";" + num(v.z) + ";"; }

std::string matrix(const double m[16]) {
  std::string s;
  for (int i = 0; i < 16; ++i) s += num(m[i]) + (i < 15 ? "," : ";;");
  return s;
}

std::string translation(double x, double y, double z) {
  const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  return matrix(m);
}

const char* kHeader = "xof 0303txt 0032\n";

// A quad per face of the box, four vertices each (so every face has its own
// normal and texture corners), wound clockwise seen from outside.
std::string crate() {
  std::ostringstream o;
  o << kHeader;
  o << "Frame Kiste {\n  FrameTransformMatrix { " << translation(0, 0.5, 0) << " }\n";
  struct Face {
    V3 n, u, v;
    int material;
  };
  const Face faces[6] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, 0}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, 0},
                         {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}, 2},
                         {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 1},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, 0}};
  std::vector<V3> pos, nor;
  std::vector<std::pair<double, double>> uv;
  for (const Face& f : faces) {
    const double cu[4] = {-1, -1, 1, 1}, cv[4] = {-1, 1, 1, -1};
    for (int k = 0; k < 4; ++k) {
      pos.push_back({0.5 * (f.n.x + cu[k] * f.u.x + cv[k] * f.v.x), 0.5 * (f.n.y + cu[k] * f.u.y + cv[k] * f.v.y),
                     0.5 * (f.n.z + cu[k] * f.u.z + cv[k] * f.v.z)});
      nor.push_back(f.n);
      uv.push_back({(cu[k] + 1) / 2, (1 - cv[k]) / 2});
    }
  }
  o << "  Mesh KisteMesh {\n    " << pos.size() << ";\n";
  for (std::size_t i = 0; i < pos.size(); ++i) o << "    " << vec(pos[i]) << (i + 1 < pos.size() ? "," : ";") << "\n";
  o << "    6;\n";
  for (int f = 0; f < 6; ++f)
    o << "    4;" << f * 4 << "," << f * 4 + 1 << "," << f * 4 + 2 << "," << f * 4 + 3 << ";" << (f < 5 ? "," : ";")
      << "\n";
  o << "    MeshNormals {\n      6;\n";
  for (int f = 0; f < 6; ++f) o << "      " << vec(faces[f].n) << (f < 5 ? "," : ";") << "\n";
  o << "      6;\n";
  for (int f = 0; f < 6; ++f)
    o << "      4;" << f << "," << f << "," << f << "," << f << ";" << (f < 5 ? "," : ";") << "\n";
  o << "    }\n    MeshTextureCoords {\n      " << uv.size() << ";\n";
  for (std::size_t i = 0; i < uv.size(); ++i)
    o << "      " << num(uv[i].first) << ";" << num(uv[i].second) << ";" << (i + 1 < uv.size() ? "," : ";") << "\n";
  o << "    }\n    MeshMaterialList {\n      3;\n      6;\n";
  for (int f = 0; f < 6; ++f) o << "      " << faces[f].material << (f < 5 ? "," : ";") << "\n";
  o << "      Material Holz {\n        0.800000;0.600000;0.400000;1.000000;;\n        10.000000;\n"
       "        0.200000;0.200000;0.200000;;\n        0.000000;0.000000;0.000000;;\n"
       "        TextureFilename { \"kiste.tga\"; }\n      }\n";
  o << "      Material Deckel {\n        1.000000;1.000000;1.000000;1.000000;;\n        20.000000;\n"
       "        0.500000;0.500000;0.500000;;\n        0.000000;0.000000;0.000000;;\n"
       "        TextureFilename { \"kiste_deckel.tga\"; }\n      }\n";
  o << "      Material Glas {\n        0.600000;0.800000;1.000000;0.500000;;\n        40.000000;\n"
       "        1.000000;1.000000;1.000000;;\n        0.000000;0.000000;0.000000;;\n      }\n";
  o << "    }\n  }\n}\n";
  return o.str();
}

// A unit square spanned by u and v around the origin with one untextured
// material of the colour (r, g, b, a); texture corners 0..1.
std::string square(const char* name, const V3& u, const V3& v, const V3& n, const double colour[4]) {
  std::ostringstream o;
  o << kHeader;
  o << "Frame " << name << " {\n  FrameTransformMatrix { " << translation(0, 0, 0) << " }\n";
  o << "  Mesh " << name << "Mesh {\n    4;\n";
  const double cu[4] = {-0.5, -0.5, 0.5, 0.5}, cv[4] = {-0.5, 0.5, 0.5, -0.5};
  for (int k = 0; k < 4; ++k)
    o << "    " << vec({cu[k] * u.x + cv[k] * v.x, cu[k] * u.y + cv[k] * v.y, cu[k] * u.z + cv[k] * v.z})
      << (k < 3 ? "," : ";") << "\n";
  o << "    1;\n    4;0,1,2,3;;\n";
  o << "    MeshNormals {\n      1;\n      " << vec(n) << ";\n      1;\n      4;0,0,0,0;;\n    }\n";
  o << "    MeshTextureCoords {\n      4;\n";
  for (int k = 0; k < 4; ++k)
    o << "      " << num(cu[k] + 0.5) << ";" << num(0.5 - cv[k]) << ";" << (k < 3 ? "," : ";") << "\n";
  o << "    }\n    MeshMaterialList {\n      1;\n      1;\n      0;\n";
  o << "      Material " << name << "Farbe {\n        " << num(colour[0]) << ";" << num(colour[1]) << ";"
    << num(colour[2]) << ";" << num(colour[3]) << ";;\n        1.000000;\n"
    << "        0.000000;0.000000;0.000000;;\n        0.000000;0.000000;0.000000;;\n      }\n";
  o << "    }\n  }\n}\n";
  return o.str();
}

std::string dustPuff() {
  const double colour[4] = {0.72, 0.62, 0.48, 0.8};
  return square("Partikel", {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, colour);
}

std::string skidMark() {
  const double colour[4] = {0.06, 0.06, 0.06, 0.9};
  return square("Bremsspur", {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, colour);
}

std::string skyDome() {
  const int slices = 24, stacks = 12;
  const double pi = 3.14159265358979;
  std::vector<V3> pos;
  std::vector<std::pair<double, double>> uv;
  for (int j = 0; j <= stacks; ++j)
    for (int i = 0; i <= slices; ++i) {
      const double theta = pi * j / stacks, phi = 2.0 * pi * i / slices;
      pos.push_back({std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)});
      uv.push_back({double(i) / slices, double(j) / stacks});
    }
  std::ostringstream o;
  o << kHeader << "Frame Himmel {\n  FrameTransformMatrix { " << translation(0, 0, 0) << " }\n";
  o << "  Mesh HimmelMesh {\n    " << pos.size() << ";\n";
  for (std::size_t k = 0; k < pos.size(); ++k) o << "    " << vec(pos[k]) << (k + 1 < pos.size() ? "," : ";") << "\n";
  const int quads = slices * stacks;
  o << "    " << quads << ";\n";
  int written = 0;
  for (int j = 0; j < stacks; ++j)
    for (int i = 0; i < slices; ++i) {
      const int a = j * (slices + 1) + i, b = a + 1, c = a + slices + 1, d = c + 1;
      o << "    4;" << a << "," << b << "," << d << "," << c << ";" << (++written < quads ? "," : ";") << "\n";
    }
  o << "    MeshNormals {\n      " << pos.size() << ";\n";
  for (std::size_t k = 0; k < pos.size(); ++k)
    o << "      " << vec({-pos[k].x, -pos[k].y, -pos[k].z}) << (k + 1 < pos.size() ? "," : ";") << "\n";
  o << "      " << quads << ";\n";
  written = 0;
  for (int j = 0; j < stacks; ++j)
    for (int i = 0; i < slices; ++i) {
      const int a = j * (slices + 1) + i, b = a + 1, c = a + slices + 1, d = c + 1;
      o << "      4;" << a << "," << b << "," << d << "," << c << ";" << (++written < quads ? "," : ";") << "\n";
    }
  o << "    }\n    MeshTextureCoords {\n      " << uv.size() << ";\n";
  for (std::size_t k = 0; k < uv.size(); ++k)
    o << "      " << num(uv[k].first) << ";" << num(uv[k].second) << ";" << (k + 1 < uv.size() ? "," : ";") << "\n";
  o << "    }\n    MeshMaterialList {\n      1;\n      " << quads << ";\n";
  for (int k = 0; k < quads; ++k) o << "      0" << (k + 1 < quads ? "," : ";") << "\n";
  o << "      Material HimmelFarbe {\n        1.000000;1.000000;1.000000;1.000000;;\n        1.000000;\n"
       "        0.000000;0.000000;0.000000;;\n        0.000000;0.000000;0.000000;;\n      }\n";
  o << "    }\n  }\n}\n";
  return o.str();
}

// A mesh of polygons with one normal per vertex and one plain material.
std::string plainMesh(const std::string& name, const std::vector<V3>& pos, const std::vector<V3>& nor,
                      const std::vector<std::vector<int>>& faces, const char* material, const V3& colour) {
  std::ostringstream o;
  o << kHeader;
  o << "Frame " << name << " {\n  FrameTransformMatrix { " << translation(0, 0, 0) << " }\n";
  o << "  Mesh " << name << "Mesh {\n    " << pos.size() << ";\n";
  for (std::size_t i = 0; i < pos.size(); ++i) o << "    " << vec(pos[i]) << (i + 1 < pos.size() ? "," : ";") << "\n";
  auto faceList = [&](const char* indent) {
    o << indent << faces.size() << ";\n";
    for (std::size_t f = 0; f < faces.size(); ++f) {
      o << indent << faces[f].size() << ";";
      for (std::size_t k = 0; k < faces[f].size(); ++k) o << faces[f][k] << (k + 1 < faces[f].size() ? "," : ";");
      o << (f + 1 < faces.size() ? "," : ";") << "\n";
    }
  };
  faceList("    ");
  o << "    MeshNormals {\n      " << nor.size() << ";\n";
  for (std::size_t i = 0; i < nor.size(); ++i) o << "      " << vec(nor[i]) << (i + 1 < nor.size() ? "," : ";") << "\n";
  faceList("      ");
  o << "    }\n    MeshMaterialList {\n      1;\n      " << faces.size() << ";\n";
  for (std::size_t f = 0; f < faces.size(); ++f) o << "      0" << (f + 1 < faces.size() ? "," : ";") << "\n";
  o << "      Material " << material << " {\n        " << num(colour.x) << ";" << num(colour.y) << ";" << num(colour.z)
    << ";1.000000;;\n        30.000000;\n        0.400000;0.400000;0.400000;;\n"
       "        0.000000;0.000000;0.000000;;\n      }\n    }\n  }\n}\n";
  return o.str();
}

// The car body: a box 0.8 long (x), 0.1 high and 0.4 wide, centred on the
// origin like the car's physics box.
std::string carBody() {
  const V3 half{0.4, 0.05, 0.2};
  const V3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<V3> pos, nor;
  std::vector<std::vector<int>> faces;
  for (const V3& f : n) {
    // Two axes across the face, so that u x v = n (clockwise seen from outside).
    const V3 u = f.x != 0 ? V3{0, 0, f.x} : f.y != 0 ? V3{f.y, 0, 0} : V3{-f.z, 0, 0};
    const V3 v = f.x != 0 ? V3{0, 1, 0} : f.y != 0 ? V3{0, 0, 1} : V3{0, 1, 0};
    const double cu[4] = {-1, -1, 1, 1}, cv[4] = {-1, 1, 1, -1};
    const int first = static_cast<int>(pos.size());
    for (int k = 0; k < 4; ++k) {
      pos.push_back({half.x * (f.x + cu[k] * u.x + cv[k] * v.x), half.y * (f.y + cu[k] * u.y + cv[k] * v.y),
                     half.z * (f.z + cu[k] * u.z + cv[k] * v.z)});
      nor.push_back(f);
    }
    faces.push_back({first, first + 1, first + 2, first + 3});
  }
  return plainMesh("Karosserie", pos, nor, faces, "Lack", {0.8, 0.1, 0.1});
}

// A wheel: a cylinder of radius 0.06 and width 0.04 about the x axis (the
// wheel shape's axle), twelve sides, with its two caps.
std::string wheel() {
  const int sides = 12;
  const double r = 0.06, w = 0.02, pi = 3.14159265358979;
  std::vector<V3> pos, nor;
  std::vector<std::vector<int>> faces;
  for (int i = 0; i < sides; ++i) {
    const double a0 = 2 * pi * i / sides, a1 = 2 * pi * (i + 1) / sides, am = (a0 + a1) / 2;
    const int first = static_cast<int>(pos.size());
    pos.push_back({-w, r * std::cos(a0), r * std::sin(a0)});
    pos.push_back({-w, r * std::cos(a1), r * std::sin(a1)});
    pos.push_back({w, r * std::cos(a1), r * std::sin(a1)});
    pos.push_back({w, r * std::cos(a0), r * std::sin(a0)});
    for (int k = 0; k < 4; ++k) nor.push_back({0, std::cos(am), std::sin(am)});
    faces.push_back({first, first + 1, first + 2, first + 3});
  }
  for (int side = -1; side <= 1; side += 2) {
    std::vector<int> cap;
    const int first = static_cast<int>(pos.size());
    for (int i = 0; i < sides; ++i) {
      const double a = 2 * pi * (side < 0 ? i : sides - i) / sides;
      pos.push_back({side * w, r * std::cos(a), r * std::sin(a)});
      nor.push_back({static_cast<double>(side), 0, 0});
      cap.push_back(first + i);
    }
    faces.push_back(cap);
  }
  return plainMesh("Rad", pos, nor, faces, "Gummi", {0.1, 0.1, 0.1});
}

// A square column from y 0 to 3 in three segments; bone Becken holds ring 0
// and most of ring 1, Ruecken rings 1 and 2, Kopf ring 3 and part of ring 2.
std::string driver() {
  std::ostringstream o;
  o << kHeader << "AnimTicksPerSecond { 4800; }\n";
  o << "Frame Fahrer {\n  FrameTransformMatrix { " << translation(0, 0, 0) << " }\n";
  o << "  Frame Becken {\n    FrameTransformMatrix { " << translation(0, 0, 0) << " }\n";
  o << "    Frame Ruecken {\n      FrameTransformMatrix { " << translation(0, 1, 0) << " }\n";
  o << "      Frame Kopf {\n        FrameTransformMatrix { " << translation(0, 1, 0) << " }\n      }\n";
  o << "    }\n  }\n";
  const double cx[4] = {-0.25, -0.25, 0.25, 0.25}, cz[4] = {-0.25, 0.25, 0.25, -0.25};
  std::vector<V3> pos;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) pos.push_back({cx[k], double(r), cz[k]});
  std::vector<std::vector<int>> faces;
  for (int s = 0; s < 3; ++s)
    for (int k = 0; k < 4; ++k) {
      const int a = s * 4 + k, b = s * 4 + (k + 1) % 4;
      faces.push_back({a, a + 4, b + 4, b});
    }
  faces.push_back({12, 13, 14, 15});
  faces.push_back({3, 2, 1, 0});
  o << "  Mesh FahrerMesh {\n    " << pos.size() << ";\n";
  for (std::size_t i = 0; i < pos.size(); ++i) o << "    " << vec(pos[i]) << (i + 1 < pos.size() ? "," : ";") << "\n";
  o << "    " << faces.size() << ";\n";
  for (std::size_t f = 0; f < faces.size(); ++f)
    o << "    4;" << faces[f][0] << "," << faces[f][1] << "," << faces[f][2] << "," << faces[f][3] << ";"
      << (f + 1 < faces.size() ? "," : ";") << "\n";
  o << "    MeshTextureCoords {\n      " << pos.size() << ";\n";
  for (std::size_t i = 0; i < pos.size(); ++i)
    o << "      " << num((i % 4) / 3.0) << ";" << num(1.0 - pos[i].y / 3.0) << ";" << (i + 1 < pos.size() ? "," : ";")
      << "\n";
  o << "    }\n    MeshMaterialList {\n      1;\n      1;\n      0;\n"
       "      Material Anzug {\n        0.200000;0.300000;0.900000;1.000000;;\n        15.000000;\n"
       "        0.300000;0.300000;0.300000;;\n        0.000000;0.000000;0.000000;;\n"
       "        TextureFilename { \"fahrer.tga\"; }\n      }\n    }\n";
  o << "    XSkinMeshHeader { 2; 4; 3; }\n";
  struct Bone {
    const char* name;
    double y;     // bind position
    double w[4];  // weight of each ring
  };
  const Bone bones[3] = {
      {"Becken", 0, {1, 0.5, 0, 0}}, {"Ruecken", 1, {0, 0.5, 0.75, 0}}, {"Kopf", 2, {0, 0, 0.25, 1}}};
  for (const Bone& b : bones) {
    std::vector<int> idx;
    std::vector<double> w;
    for (int r = 0; r < 4; ++r)
      if (b.w[r] > 0)
        for (int k = 0; k < 4; ++k) {
          idx.push_back(r * 4 + k);
          w.push_back(b.w[r]);
        }
    o << "    SkinWeights {\n      \"" << b.name << "\";\n      " << idx.size() << ";\n      ";
    for (std::size_t i = 0; i < idx.size(); ++i) o << idx[i] << (i + 1 < idx.size() ? "," : ";\n      ");
    for (std::size_t i = 0; i < w.size(); ++i) o << num(w[i]) << (i + 1 < w.size() ? "," : ";\n      ");
    o << translation(0, -b.y, 0) << "\n    }\n";
  }
  o << "  }\n}\n";
  // Animation sets: the spine bends sideways; "normal" stands still.
  auto set = [&](const char* name, double degrees) {
    o << "AnimationSet " << name << " {\n";
    const double half = degrees * 3.14159265358979 / 360.0;
    // Rotation keys are written as w, x, y, z of the inverse turn.
    o << "  Animation {\n    { Ruecken }\n    AnimationKey {\n      0;\n      3;\n";
    o << "      0;4;1.000000,0.000000,0.000000,0.000000;;,\n";
    o << "      2400;4;" << num(std::cos(half)) << ",0.000000,0.000000," << num(-std::sin(half)) << ";;,\n";
    o << "      4800;4;1.000000,0.000000,0.000000,0.000000;;;\n    }\n";
    o << "    AnimationKey {\n      2;\n      2;\n      0;3;0.000000,1.000000,0.000000;;,\n"
         "      4800;3;0.000000,1.000000,0.000000;;;\n    }\n  }\n";
    o << "  Animation {\n    { Kopf }\n    AnimationKey {\n      0;\n      2;\n"
         "      0;4;1.000000,0.000000,0.000000,0.000000;;,\n      4800;4;1.000000,0.000000,0.000000,0.000000;;;\n"
         "    }\n  }\n}\n";
  };
  set("normal", 0);
  set("links", 30);
  set("rechts", -30);
  return o.str();
}

// An uncompressed 24-bit TGA of 8 x 8 texels in two colours.
std::string tga(unsigned char r, unsigned char g, unsigned char b) {
  std::string s(18, '\0');
  s[2] = 2;
  s[12] = 8;
  s[14] = 8;
  s[16] = 24;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool dark = ((x / 2) + (y / 2)) % 2 != 0;
      s += static_cast<char>(dark ? b / 2 : b);
      s += static_cast<char>(dark ? g / 2 : g);
      s += static_cast<char>(dark ? r / 2 : r);
    }
  return s;
}

// The light sphere: the vertices sit at the radius that puts the middle of
// every face on the unit sphere or beyond, so that the sphere scaled by a
// light's radius covers all the light reaches. Triangles face the centre
// (clockwise seen from inside); the rows at the poles have one triangle per
// slice.
std::string lightSphere() {
  const int slices = 16, stacks = 12;
  const double pi = 3.14159265358979323846;
  const double r = 1.0 / (std::cos(pi / slices) * std::cos(pi / (2.0 * stacks)));
  std::vector<V3> pos, nor;
  std::vector<std::pair<double, double>> uv;
  for (int i = 0; i <= stacks; ++i) {
    const double theta = pi * i / stacks;
    for (int j = 0; j <= slices; ++j) {
      const double phi = 2.0 * pi * j / slices;
      const V3 d{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
      pos.push_back({r * d.x, r * d.y, r * d.z});
      nor.push_back({-d.x, -d.y, -d.z});
      uv.push_back({double(j) / slices, double(i) / stacks});
    }
  }
  auto at = [&](int i, int j) { return i * (slices + 1) + j; };
  std::vector<std::vector<int>> tris;
  auto add = [&](int a, int b, int c) {
    const V3 &pa = pos[a], &pb = pos[b], &pc = pos[c];
    const V3 u{pb.x - pa.x, pb.y - pa.y, pb.z - pa.z}, v{pc.x - pa.x, pc.y - pa.y, pc.z - pa.z};
    const V3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len < 1e-9) return;  // collapsed at a pole
    const V3 m{(pa.x + pb.x + pc.x) / 3, (pa.y + pb.y + pc.y) / 3, (pa.z + pb.z + pc.z) / 3};
    // Clockwise from outside points the cross product outwards: swap so
    // that it points inwards.
    if (n.x * m.x + n.y * m.y + n.z * m.z > 0) {
      tris.push_back({a, c, b});
    } else {
      tris.push_back({a, b, c});
    }
  };
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  std::ostringstream o;
  o << kHeader;
  o << "Frame Kugel {\n  FrameTransformMatrix { " << translation(0, 0, 0) << " }\n";
  o << "  Mesh KugelMesh {\n    " << pos.size() << ";\n";
  for (std::size_t i = 0; i < pos.size(); ++i) o << "    " << vec(pos[i]) << (i + 1 < pos.size() ? "," : ";") << "\n";
  o << "    " << tris.size() << ";\n";
  for (std::size_t f = 0; f < tris.size(); ++f)
    o << "    3;" << tris[f][0] << "," << tris[f][1] << "," << tris[f][2] << ";" << (f + 1 < tris.size() ? "," : ";")
      << "\n";
  o << "    MeshNormals {\n      " << nor.size() << ";\n";
  for (std::size_t i = 0; i < nor.size(); ++i) o << "      " << vec(nor[i]) << (i + 1 < nor.size() ? "," : ";") << "\n";
  o << "      " << tris.size() << ";\n";
  for (std::size_t f = 0; f < tris.size(); ++f)
    o << "      3;" << tris[f][0] << "," << tris[f][1] << "," << tris[f][2] << ";" << (f + 1 < tris.size() ? "," : ";")
      << "\n";
  o << "    }\n    MeshTextureCoords {\n      " << uv.size() << ";\n";
  for (std::size_t i = 0; i < uv.size(); ++i)
    o << "      " << num(uv[i].first) << ";" << num(uv[i].second) << ";" << (i + 1 < uv.size() ? "," : ";") << "\n";
  o << "    }\n    MeshMaterialList {\n      1;\n      " << tris.size() << ";\n";
  for (std::size_t f = 0; f < tris.size(); ++f) o << "      0" << (f + 1 < tris.size() ? "," : ";") << "\n";
  o << "      Material Licht {\n        1.000000;1.000000;1.000000;1.000000;;\n        1.000000;\n"
       "        0.000000;0.000000;0.000000;;\n        0.000000;0.000000;0.000000;;\n      }\n";
  o << "    }\n  }\n}\n";
  return o.str();
}

// The water surface: (n + 1)^2 vertices over [-0.5, 0.5]^2, two triangles
// per cell, wound clockwise seen from above.
std::string waterPlane() {
  constexpr int n = 8;
  std::ostringstream o;
  o << kHeader;
  o << "Frame Wasser {\n  FrameTransformMatrix { " << translation(0, 0, 0) << " }\n";
  o << "  Mesh WasserMesh {\n    " << (n + 1) * (n + 1) << ";\n";
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const bool last = i == n && j == n;
      o << "    " << vec({static_cast<double>(i) / n - 0.5, 0.0, static_cast<double>(j) / n - 0.5})
        << (last ? ";" : ",") << "\n";
    }
  o << "    " << 2 * n * n << ";\n";
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      const bool last = i == n - 1 && j == n - 1;
      o << "    3;" << a << "," << c << "," << d << ";,\n";
      o << "    3;" << a << "," << d << "," << b << ";" << (last ? ";" : ",") << "\n";
    }
  o << "    MeshNormals {\n      1;\n      " << vec({0, 1, 0}) << ";\n      " << 2 * n * n << ";\n";
  for (int f = 0; f < 2 * n * n; ++f) o << "      3;0,0,0;" << (f + 1 < 2 * n * n ? "," : ";") << "\n";
  o << "    }\n    MeshTextureCoords {\n      " << (n + 1) * (n + 1) << ";\n";
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const bool last = i == n && j == n;
      o << "      " << num(static_cast<double>(i) / n) << ";" << num(1.0 - static_cast<double>(j) / n) << ";"
        << (last ? ";" : ",") << "\n";
    }
  o << "    }\n    MeshMaterialList {\n      1;\n      " << 2 * n * n << ";\n";
  for (int f = 0; f < 2 * n * n; ++f) o << "      0" << (f + 1 < 2 * n * n ? "," : ";") << "\n";
  o << "      Material Wasser {\n        1.000000;1.000000;1.000000;1.000000;;\n        60.000000;\n"
       "        1.000000;1.000000;1.000000;;\n        0.000000;0.000000;0.000000;;\n      }\n";
  o << "    }\n  }\n}\n";
  return o.str();
}

const char* kConfig =
    "<!-- Demo meshes: a crate, the light sphere, a dust puff, a skid mark, the sky dome, a water surface, the "
    "driver, the car body and its wheel. Written by tools/make_meshes. -->\n"
    "<MESH_CONFIG>\n"
    "  <MESH NAME=\"Kiste\">\n"
    "    <FILE FILENAME=\"data\\meshes\\kiste.x\"/>\n"
    "  </MESH>\n"
    "  <MESH NAME=\"Kugel\">\n"
    "    <FILE FILENAME=\"data\\meshes\\kugel.x\"/>\n"
    "  </MESH>\n"
    "  <MESH NAME=\"Partikel\">\n"
    "    <FILE FILENAME=\"data\\meshes\\partikel.x\"/>\n"
    "  </MESH>\n"
    "  <MESH NAME=\"Bremsspur\">\n"
    "    <FILE FILENAME=\"data\\meshes\\bremsspur.x\"/>\n"
    "  </MESH>\n"
    "  <MESH NAME=\"Himmel\">\n"
    "    <FILE FILENAME=\"data\\meshes\\himmel.x\"/>\n"
    "  </MESH>\n"
    "  <MESH NAME=\"Wasser\">\n"
    "    <FILE FILENAME=\"data\\meshes\\wasser.x\"/>\n"
    "  </MESH>\n"
    "  <ANIMATED_MESH NAME=\"Fahrer\">\n"
    "    <FILE FILENAME=\"data\\meshes\\fahrer.x\"/>\n"
    "  </ANIMATED_MESH>\n"
    "  <MESH NAME=\"Karosserie\">\n"
    "    <FILE FILENAME=\"data\\meshes\\karosserie.x\"/>\n"
    "  </MESH>\n"
    "  <MESH NAME=\"Rad\">\n"
    "    <FILE FILENAME=\"data\\meshes\\rad.x\"/>\n"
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
    std::cerr << "usage: make_meshes <output folder>\n";
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = write(dir, "kiste.x", crate()) && write(dir, "fahrer.x", driver()) &&
                  write(dir, "kugel.x", lightSphere()) && write(dir, "wasser.x", waterPlane()) &&
                  write(dir, "kiste.tga", tga(200, 150, 90)) && write(dir, "kiste_bump.tga", tga(128, 128, 255)) &&
                  write(dir, "kiste_deckel.tga", tga(230, 220, 200)) && write(dir, "fahrer.tga", tga(50, 80, 230)) &&
                  write(dir, "partikel.x", dustPuff()) && write(dir, "bremsspur.x", skidMark()) &&
                  write(dir, "himmel.x", skyDome()) && write(dir, "karosserie.x", carBody()) &&
                  write(dir, "rad.x", wheel()) && write(dir, "meshes.msh", kConfig);
  if (!ok) {
    std::cerr << "make_meshes: cannot write into " << dir << "\n";
    return 1;
  }
  return 0;
}
