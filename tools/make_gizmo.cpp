// make_gizmo: writes the meshes of the object editor's axis gizmo, their
// mesh configuration and the gizmo's objects file.
//
//   make_gizmo <meshes folder> <objects folder>
//
// Into the meshes folder (the demo's "data\meshes"):
//   gizmo_pfeil_x.x, gizmo_pfeil_y.x, gizmo_pfeil_z.x
//                  an arrow of length 1 from the origin along +x (red), +y
//                  (green), +z (blue): a square shaft and a pyramid head;
//   gizmo_move.x   a small yellow cube at the origin (the move tool);
//   gizmo_scale.x  three small cyan cubes at the arrow tips (the scale
//                  tool);
//   gizmo_rotate.x a magenta ring of radius 1 around the y axis (the rotate
//                  tool);
//   gizmo_velocity.x  a long orange arrow along +z (the velocity tool);
//   gizmo.msh      the mesh configuration of these ("MESH" Gizmo...).
// Into the objects folder (the demo's "data\objekte"):
//   editor_gizmo.cfg  the object "COORDS" with its world and local axes and
//                  its four tools, drawn with the mesh effect.
// Every face has its own vertices and normal, wound clockwise seen from
// outside. Everything is computed, so the output is the same on every run.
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

V3 operator+(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(const V3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", std::fabs(v) < 5e-7 ? 0.0 : v);
  return buf;
}

std::string vec(const V3& v) { return num(v.x) + ";" + num(v.y) + ";" + num(v.z) + ";"; }

// Flat-shaded triangles.
struct Shape {
  std::vector<V3> pos, nor;

  // A triangle facing away from the inside point.
  void tri(V3 a, V3 b, V3 c, const V3& inside) {
    V3 n = cross(b - a, c - a);
    const double len = std::sqrt(dot(n, n));
    if (len < 1e-12) return;
    const V3 centre = (a + b + c) * (1.0 / 3.0);
    if (dot(n, centre - inside) < 0) {
      std::swap(b, c);
      n = n * -1.0;
    }
    n = n * (1.0 / len);
    for (const V3& p : {a, b, c}) {
      pos.push_back(p);
      nor.push_back(n);
    }
  }
  void quad(const V3& a, const V3& b, const V3& c, const V3& d, const V3& inside) {
    tri(a, b, c, inside);
    tri(a, c, d, inside);
  }
  // An axis-aligned box.
  void box(const V3& lo, const V3& hi) {
    const V3 mid = (lo + hi) * 0.5;
    V3 c[8];
    for (int i = 0; i < 8; ++i) c[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces) quad(c[f[0]], c[f[1]], c[f[2]], c[f[3]], mid);
  }
};

// Maps the x axis onto the axis 0 (x), 1 (y) or 2 (z), keeping the
// handedness (x -> y -> z -> x).
V3 turn(const V3& v, int axis) {
  if (axis == 1) return {v.z, v.x, v.y};
  if (axis == 2) return {v.y, v.z, v.x};
  return v;
}

// An arrow along the axis: a shaft of half width w up to the head, a
// pyramid head of half width h and the given length.
Shape arrow(int axis, double length, double w, double h, double head) {
  Shape s;
  const double neck = length - head;
  V3 c[8];
  for (int i = 0; i < 8; ++i) c[i] = turn({(i & 1) ? neck : 0.0, (i & 2) ? w : -w, (i & 4) ? w : -w}, axis);
  const V3 mid = turn({neck * 0.5, 0, 0}, axis);
  const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  for (const auto& f : faces) s.quad(c[f[0]], c[f[1]], c[f[2]], c[f[3]], mid);
  const V3 tip = turn({length, 0, 0}, axis);
  const V3 base[4] = {turn({neck, -h, -h}, axis), turn({neck, h, -h}, axis), turn({neck, h, h}, axis),
                      turn({neck, -h, h}, axis)};
  const V3 inside = turn({neck + head * 0.25, 0, 0}, axis);
  for (int i = 0; i < 4; ++i) s.tri(base[i], base[(i + 1) % 4], tip, inside);
  s.quad(base[0], base[1], base[2], base[3], inside);
  return s;
}

Shape ring(double radius, double tube, int segments, int sides) {
  Shape s;
  const double pi = 3.14159265358979323846;
  auto at = [&](int i, int j) {
    const double a = 2.0 * pi * i / segments, b = 2.0 * pi * j / sides;
    const double r = radius + tube * std::cos(b);
    return V3{r * std::cos(a), tube * std::sin(b), r * std::sin(a)};
  };
  for (int i = 0; i < segments; ++i) {
    const double a = 2.0 * pi * (i + 0.5) / segments;
    const V3 centre{radius * std::cos(a), 0, radius * std::sin(a)};
    for (int j = 0; j < sides; ++j) s.quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), centre);
  }
  return s;
}

std::string xfile(const std::string& name, const Shape& s, double r, double g, double b) {
  std::ostringstream o;
  o << "xof 0303txt 0032\n";
  o << "Frame " << name << " {\n  FrameTransformMatrix { 1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,"
    << "0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000;; }\n";
  const std::size_t n = s.pos.size(), faces = n / 3;
  o << "  Mesh " << name << "Mesh {\n    " << n << ";\n";
  for (std::size_t i = 0; i < n; ++i) o << "    " << vec(s.pos[i]) << (i + 1 < n ? "," : ";") << "\n";
  o << "    " << faces << ";\n";
  for (std::size_t f = 0; f < faces; ++f)
    o << "    3;" << 3 * f << "," << 3 * f + 1 << "," << 3 * f + 2 << ";" << (f + 1 < faces ? "," : ";") << "\n";
  o << "    MeshNormals {\n      " << n << ";\n";
  for (std::size_t i = 0; i < n; ++i) o << "      " << vec(s.nor[i]) << (i + 1 < n ? "," : ";") << "\n";
  o << "      " << faces << ";\n";
  for (std::size_t f = 0; f < faces; ++f)
    o << "      3;" << 3 * f << "," << 3 * f + 1 << "," << 3 * f + 2 << ";" << (f + 1 < faces ? "," : ";") << "\n";
  o << "    }\n    MeshTextureCoords {\n      " << n << ";\n";
  for (std::size_t i = 0; i < n; ++i) o << "      0.000000;0.000000;" << (i + 1 < n ? "," : ";") << "\n";
  o << "    }\n    MeshMaterialList {\n      1;\n      " << faces << ";\n";
  for (std::size_t f = 0; f < faces; ++f) o << "      0" << (f + 1 < faces ? "," : ";") << "\n";
  o << "      Material " << name << "Farbe {\n        " << num(r) << ";" << num(g) << ";" << num(b)
    << ";1.000000;;\n        8.000000;\n        0.200000;0.200000;0.200000;;\n        " << num(r * 0.5) << ";"
    << num(g * 0.5) << ";" << num(b * 0.5) << ";;\n      }\n";
  o << "    }\n  }\n}\n";
  return o.str();
}

struct MeshFile {
  const char* file;
  const char* name;
};
const MeshFile kMeshes[] = {{"gizmo_pfeil_x.x", "GizmoPfeilX"},   {"gizmo_pfeil_y.x", "GizmoPfeilY"},
                            {"gizmo_pfeil_z.x", "GizmoPfeilZ"},   {"gizmo_move.x", "GizmoMove"},
                            {"gizmo_scale.x", "GizmoScale"},      {"gizmo_rotate.x", "GizmoRotate"},
                            {"gizmo_velocity.x", "GizmoVelocity"}};

std::string config() {
  std::ostringstream o;
  o << "<!-- The object editor's gizmo meshes. Written by tools/make_gizmo. -->\n<MESH_CONFIG>\n";
  for (const MeshFile& m : kMeshes) {
    o << "  <MESH NAME=\"" << m.name << "\">\n    <FILE FILENAME=\"data\\meshes\\" << m.file << "\"/>\n  </MESH>\n";
  }
  o << "</MESH_CONFIG>\n";
  return o.str();
}

std::string part(const char* slot, const char* mesh) {
  std::ostringstream o;
  o << "      <" << slot << " NAME=\"COORDS_" << slot << "\" TYPE=\"MESH\">\n"
    << "        <BASE_DATA EFFECT=\"Mesh\"><RENDERPASSES DEFAULT=\"1\"/></BASE_DATA>\n"
    << "        <MESH_DATA NAME=\"" << mesh << "\"/>\n      </" << slot << ">\n";
  return o.str();
}

std::string objects() {
  std::ostringstream o;
  o << "<!-- The object editor's axis gizmo: world and local axes, the move, scale,\n"
       "     rotate and velocity tools. The editor finds it by its name. It enters\n"
       "     the scene when mouse editing is switched on. It names its parts' effect\n"
       "     (render passes draw only objects with an effect), casts no shadow, stays\n"
       "     out of the reflections and is drawn with the transparent objects, after\n"
       "     the opaque ones, so it stays on top. Written by tools/make_gizmo. -->\n"
       "<OBJEKTE>\n"
       "  <OBJEKT NAME=\"COORDS\" TYPE=\"COORDS\">\n"
       "    <BASE_DATA EFFECT=\"Mesh\" TRANSPARENT=\"1\" INSERT_IN_SCENEGRAPH=\"0\">\n"
       "      <RENDERPASSES DEFAULT=\"1\"><EnvCube ENABLED=\"0\"/><Lake ENABLED=\"0\"/><Mirror ENABLED=\"0\"/>"
       "<SunShadow><CAST ENABLED=\"0\"/></SunShadow></RENDERPASSES>\n"
       "    </BASE_DATA>\n"
       "    <COORDS_DATA>\n";
  o << part("WORLD_X", "GizmoPfeilX") << part("WORLD_Y", "GizmoPfeilY") << part("WORLD_Z", "GizmoPfeilZ")
    << part("LOKAL_X", "GizmoPfeilX") << part("LOKAL_Y", "GizmoPfeilY") << part("LOKAL_Z", "GizmoPfeilZ")
    << part("MOVE", "GizmoMove") << part("SCALE", "GizmoScale") << part("ROTATE", "GizmoRotate")
    << part("VELOCITY", "GizmoVelocity");
  o << "    </COORDS_DATA>\n  </OBJEKT>\n</OBJEKTE>\n";
  return o.str();
}

bool write(const std::string& dir, const char* name, const std::string& data) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << data;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_gizmo <meshes folder> <objects folder>\n";
    return 2;
  }
  const std::string meshes = argv[1], objectsDir = argv[2];
  Shape scale;
  for (int axis = 0; axis < 3; ++axis) {
    const V3 tip = turn({1.1, 0, 0}, axis);
    scale.box(tip - V3{0.06, 0.06, 0.06}, tip + V3{0.06, 0.06, 0.06});
  }
  Shape move;
  move.box({-0.08, -0.08, -0.08}, {0.08, 0.08, 0.08});
  const bool ok = write(meshes, kMeshes[0].file, xfile(kMeshes[0].name, arrow(0, 1.0, 0.015, 0.05, 0.2), 1, 0, 0)) &&
                  write(meshes, kMeshes[1].file, xfile(kMeshes[1].name, arrow(1, 1.0, 0.015, 0.05, 0.2), 0, 1, 0)) &&
                  write(meshes, kMeshes[2].file, xfile(kMeshes[2].name, arrow(2, 1.0, 0.015, 0.05, 0.2), 0, 0, 1)) &&
                  write(meshes, kMeshes[3].file, xfile(kMeshes[3].name, move, 1, 1, 0)) &&
                  write(meshes, kMeshes[4].file, xfile(kMeshes[4].name, scale, 0, 1, 1)) &&
                  write(meshes, kMeshes[5].file, xfile(kMeshes[5].name, ring(1.0, 0.02, 32, 4), 1, 0, 1)) &&
                  write(meshes, kMeshes[6].file, xfile(kMeshes[6].name, arrow(2, 2.0, 0.02, 0.07, 0.3), 1, 0.5, 0)) &&
                  write(meshes, "gizmo.msh", config()) && write(objectsDir, "editor_gizmo.cfg", objects());
  if (!ok) {
    std::cerr << "make_gizmo: cannot write into " << meshes << " or " << objectsDir << "\n";
    return 1;
  }
  return 0;
}
