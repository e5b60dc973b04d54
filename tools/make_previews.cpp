// make_previews: writes the meshes that stand for the choosable race modes,
// cars and tracks in the selection menus, and their mesh configuration.
//
//   make_previews <output folder>
//
// Writes into the folder (the demo's "data\meshes"), each mesh standing on
// the ground plane (y = 0) around the origin:
//   vorschau_auto.x           the red car as a model: red body, dark cabin,
//                             rear wing, four wheels, head lights (0.8 long,
//                             facing +x like the car);
//   vorschau_auto_blau.x      the small blue car (no wing);
//   vorschau_auto_gelb.x      the long yellow car (high wing, air scoop);
//   karosserie_rot.x, karosserie_blau.x, karosserie_gelb.x
//                             the three cars' bodies in a race: the models
//                             without wheels, the body's middle on the origin;
//   pfeil1.x, pfeil2.x        the direction arrows (a yellow arrow, two green
//                             chevrons), pointing along +x;
//   autos.msh                 their mesh configuration (KarosserieRot,
//                             KarosserieBlau, KarosserieGelb, Pfeil1, Pfeil2);
//   vorschau_seestrecke.x     the lake track as a table model: the road loop
//                             round the lake, hills with trees (1.6 x 1.12);
//   vorschau_strecke.x        the test track as a table model: a grass plate
//                             with the oval road, its white edges, the
//                             chequered start line and three trees (2 x 1);
//   vorschau_einzelrennen.x   a chequered flag on a pole (single race);
//   vorschau_meisterschaft.x  a golden cup on a three-step podium
//                             (championship);
//   vorschau_freiesfahren.x   traffic cones around a small ramp (free drive);
//   vorschau_lan.x            two screens on stands linked by a cable (LAN
//                             race);
//   vorschau.msh              the mesh configuration ("MESH" VorschauAuto,
//                             VorschauAutoBlau, VorschauAutoGelb,
//                             VorschauStrecke, VorschauSeestrecke, VorschauEinzelrennen,
//                             VorschauMeisterschaft, VorschauFreiesFahren,
//                             VorschauLAN).
// Every mesh is one frame with one mesh of several plain materials. Faces
// are wound clockwise seen from outside. Everything is computed, so the
// output is the same on every run.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 unit(V3 a) {
  const double l = std::sqrt(dot(a, a));
  return l > 0 ? a * (1.0 / l) : a;
}

struct Material {
  std::string name;
  V3 colour;
  double power, specular;
};

// One mesh under construction: polygons of plain materials.
class Builder {
 public:
  explicit Builder(std::vector<Material> materials) : m_materials(std::move(materials)) {}

  // A flat polygon facing n; its corners are put into the clockwise order
  // seen from the side n points to.
  void polygon(std::vector<V3> corners, V3 n, int material) {
    n = unit(n);
    if (dot(cross(corners[1] - corners[0], corners[2] - corners[0]), n) < 0)
      corners = std::vector<V3>(corners.rbegin(), corners.rend());
    std::vector<int> face;
    for (const V3& c : corners) {
      face.push_back(static_cast<int>(m_pos.size()));
      m_pos.push_back(c);
      m_nor.push_back(n);
    }
    m_faces.push_back(face);
    m_faceMaterials.push_back(material);
  }

  // A quad with the centre c, half axes a and b, facing n.
  void quad(V3 c, V3 a, V3 b, V3 n, int material) {
    polygon({c - a - b, c - a + b, c + a + b, c + a - b}, n, material);
  }

  // The same quad facing both ways (a thin sheet such as a flag).
  void sheet(V3 c, V3 a, V3 b, int material) {
    const V3 n = unit(cross(a, b));
    quad(c + n * 0.001, a, b, n, material);
    quad(c - n * 0.001, a, b, n * -1.0, material);
  }

  // An axis-aligned box around c with the half sizes h.
  void box(V3 c, V3 h, int material) {
    quad(c + V3{h.x, 0, 0}, {0, h.y, 0}, {0, 0, h.z}, {1, 0, 0}, material);
    quad(c - V3{h.x, 0, 0}, {0, h.y, 0}, {0, 0, h.z}, {-1, 0, 0}, material);
    quad(c + V3{0, h.y, 0}, {h.x, 0, 0}, {0, 0, h.z}, {0, 1, 0}, material);
    quad(c - V3{0, h.y, 0}, {h.x, 0, 0}, {0, 0, h.z}, {0, -1, 0}, material);
    quad(c + V3{0, 0, h.z}, {h.x, 0, 0}, {0, h.y, 0}, {0, 0, 1}, material);
    quad(c - V3{0, 0, h.z}, {h.x, 0, 0}, {0, h.y, 0}, {0, 0, -1}, material);
  }

  // A frustum along the axis u (unit) from base b: radius r0 at the base, r1
  // at the top, length len, sides faces round, caps where the radius is
  // not 0.
  void frustum(V3 base, V3 u, double r0, double r1, double len, int sides, int material, bool caps = true) {
    const V3 side1 = unit(std::fabs(u.y) > 0.9 ? cross(u, V3{1, 0, 0}) : cross(u, V3{0, 1, 0}));
    const V3 side2 = cross(u, side1);
    const V3 top = base + u * len;
    auto ring = [&](double a) { return side1 * std::cos(a) + side2 * std::sin(a); };
    const double slope = (r0 - r1) / len;
    for (int i = 0; i < sides; ++i) {
      const double a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides, am = (a0 + a1) / 2;
      const V3 n = unit(ring(am) + u * slope);
      polygon({base + ring(a0) * r0, base + ring(a1) * r0, top + ring(a1) * r1, top + ring(a0) * r1}, n, material);
    }
    if (!caps) return;
    for (int end = 0; end < 2; ++end) {
      const double r = end == 0 ? r0 : r1;
      if (r <= 0) continue;
      std::vector<V3> cap;
      for (int i = 0; i < sides; ++i) cap.push_back((end == 0 ? base : top) + ring(2 * kPi * i / sides) * r);
      polygon(cap, end == 0 ? u * -1.0 : u, material);
    }
  }

  // Every corner scaled by k about the origin (the faces keep their normals).
  void scale(double k) {
    for (V3& p : m_pos) p = p * k;
  }

  std::string write(const std::string& name) const {
    std::ostringstream o;
    o << "xof 0303txt 0032\n";
    o << "Frame " << name << " {\n  FrameTransformMatrix { 1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,"
      << "0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000;; }\n";
    o << "  Mesh " << name << "Mesh {\n    " << m_pos.size() << ";\n";
    for (std::size_t i = 0; i < m_pos.size(); ++i)
      o << "    " << vec(m_pos[i]) << (i + 1 < m_pos.size() ? "," : ";") << "\n";
    auto faceList = [&](const char* indent) {
      o << indent << m_faces.size() << ";\n";
      for (std::size_t f = 0; f < m_faces.size(); ++f) {
        o << indent << m_faces[f].size() << ";";
        for (std::size_t k = 0; k < m_faces[f].size(); ++k)
          o << m_faces[f][k] << (k + 1 < m_faces[f].size() ? "," : ";");
        o << (f + 1 < m_faces.size() ? "," : ";") << "\n";
      }
    };
    faceList("    ");
    o << "    MeshNormals {\n      " << m_nor.size() << ";\n";
    for (std::size_t i = 0; i < m_nor.size(); ++i)
      o << "      " << vec(m_nor[i]) << (i + 1 < m_nor.size() ? "," : ";") << "\n";
    faceList("      ");
    o << "    }\n    MeshMaterialList {\n      " << m_materials.size() << ";\n      " << m_faces.size() << ";\n";
    for (std::size_t f = 0; f < m_faceMaterials.size(); ++f)
      o << "      " << m_faceMaterials[f] << (f + 1 < m_faceMaterials.size() ? "," : ";") << "\n";
    for (const Material& m : m_materials) {
      o << "      Material " << m.name << " {\n        " << num(m.colour.x) << ";" << num(m.colour.y) << ";"
        << num(m.colour.z) << ";1.000000;;\n        " << num(m.power) << ";\n        " << num(m.specular) << ";"
        << num(m.specular) << ";" << num(m.specular) << ";;\n        0.000000;0.000000;0.000000;;\n      }\n";
    }
    o << "    }\n  }\n}\n";
    return o.str();
  }

 private:
  static std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", std::fabs(v) < 5e-7 ? 0.0 : v);
    return buf;
  }
  static std::string vec(const V3& v) { return num(v.x) + ";" + num(v.y) + ";" + num(v.z) + ";"; }

  std::vector<Material> m_materials;
  std::vector<V3> m_pos, m_nor;
  std::vector<std::vector<int>> m_faces;
  std::vector<int> m_faceMaterials;
};

// A chequered rectangle of cols x rows squares in the plane of a and b
// around c (a and b the half sizes), seen from both sides.
void chequer(Builder& b, V3 c, V3 a, V3 bAxis, int cols, int rows, int light, int dark) {
  const V3 da = a * (2.0 / cols), db = bAxis * (2.0 / rows);
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < rows; ++j) {
      const V3 centre = c - a - bAxis + da * (i + 0.5) + db * (j + 0.5);
      b.sheet(centre, da * 0.5, db * 0.5, (i + j) % 2 == 0 ? light : dark);
    }
}

// A fir: a trunk and two green cones.
void tree(Builder& b, V3 foot, double height, int trunk, int leaves) {
  b.frustum(foot, {0, 1, 0}, 0.02 * height, 0.02 * height, 0.25 * height, 6, trunk);
  b.frustum(foot + V3{0, 0.2 * height, 0}, {0, 1, 0}, 0.3 * height, 0.0, 0.5 * height, 8, leaves);
  b.frustum(foot + V3{0, 0.5 * height, 0}, {0, 1, 0}, 0.22 * height, 0.0, 0.5 * height, 8, leaves);
}

// The look of one of the demo's cars.
struct CarLook {
  V3 paint;       // body colour
  double length;  // half length of the body
  double wing;    // height of the rear wing above the body (0: none)
  bool scoop;     // an air scoop on the bonnet
};

// A model car 0.8 long facing +x: body, bonnet, cabin, rear wing, head
// lights and (withWheels) four wheels standing on y = 0. Without wheels the
// whole body is lowered by `lift` (the race bodies sit round the car's
// origin, the wheels being the car's own).
std::string car(const char* name, const CarLook& look, bool withWheels, double lift = 0) {
  enum { kPaint, kGlass, kRubber, kRim, kLight, kStripe };
  Builder b({{"Lack", look.paint, 40, 0.6},
             {"Scheibe", {0.08, 0.1, 0.14}, 60, 0.8},
             {"Gummi", {0.06, 0.06, 0.06}, 5, 0.05},
             {"Felge", {0.75, 0.75, 0.78}, 40, 0.6},
             {"Licht", {1.0, 0.9, 0.5}, 10, 0.3},
             {"Streifen", {0.95, 0.95, 0.95}, 20, 0.3}});
  const V3 d{0, -lift, 0};
  const double l = look.length;
  b.box(V3{0, 0.11, 0} + d, {l, 0.045, 0.19}, kPaint);                           // body
  b.box(V3{l - 0.18, 0.165, 0} + d, {0.12, 0.012, 0.16}, kPaint);                // bonnet
  b.box(V3{l - 0.18, 0.178, 0} + d, {0.12, 0.002, 0.025}, kStripe);              // its stripe
  b.box(V3{-0.06, 0.2, 0} + d, {0.15, 0.045, 0.14}, kGlass);                     // cabin
  if (look.scoop) b.box(V3{l - 0.2, 0.19, 0} + d, {0.06, 0.015, 0.05}, kGlass);  // air scoop
  if (look.wing > 0) {
    b.box(V3{-l + 0.04, 0.155 + look.wing, 0} + d, {0.045, 0.008, 0.2}, kPaint);  // rear wing
    for (double z : {-0.15, 0.15})
      b.box(V3{-l + 0.04, 0.155 + look.wing / 2, z} + d, {0.01, look.wing / 2, 0.01}, kRim);  // its posts
  }
  if (withWheels)
    for (double x : {0.3, -0.3})
      for (double z : {0.2, -0.2}) {
        const V3 out{0, 0, z > 0 ? 1.0 : -1.0};
        const V3 hub{x, 0.065, z - out.z * 0.025};
        b.frustum(hub, out, 0.065, 0.065, 0.05, 14, kRubber);
        b.frustum(hub + out * 0.051, out, 0.035, 0.035, 0.004, 10, kRim);
      }
  for (double z : {-0.12, 0.12}) b.box(V3{l + 0.001, 0.12, z} + d, {0.004, 0.015, 0.03}, kLight);
  return b.write(name);
}

// The three cars: the red "Flitzer" (class 1), the small blue "Brummer"
// (class 0) and the long yellow "Blitz" with its high wing (class 2).
const CarLook kRed{{0.85, 0.08, 0.06}, 0.4, 0.105, false};
const CarLook kBlue{{0.1, 0.3, 0.85}, 0.37, 0.0, false};
const CarLook kYellow{{0.95, 0.75, 0.05}, 0.42, 0.15, true};

// The direction arrows shown above the road: "Pfeil1" a solid yellow arrow,
// "Pfeil2" two green chevrons; both point along +x, about 1.2 long.
std::string arrow1() {
  enum { kYellow, kEdge };
  Builder b({{"Gelb", {1.0, 0.8, 0.05}, 30, 0.5}, {"Rand", {0.2, 0.15, 0.0}, 10, 0.1}});
  b.box({-0.25, 0, 0}, {0.35, 0.06, 0.1}, kYellow);  // shaft
  const double y = 0.06;
  for (double side : {1.0, -1.0}) {
    const V3 tip{0.6, side * y, 0}, l{0.1, side * y, -0.3}, r{0.1, side * y, 0.3};
    b.polygon({tip, l, r}, {0, side, 0}, kYellow);
  }
  for (double side : {1.0, -1.0}) {
    const V3 a{0.6, 0, 0}, c{0.1, 0, side * 0.3};
    const V3 along = c - a;
    b.polygon({a + V3{0, y, 0}, a - V3{0, y, 0}, c - V3{0, y, 0}, c + V3{0, y, 0}},
              unit(cross({0, 1, 0}, along)) * -side, kEdge);
  }
  b.quad({0.1, 0, 0}, {0, y, 0}, {0, 0, 0.3}, {-1, 0, 0}, kEdge);
  return b.write("Pfeil1");
}

std::string arrow2() {
  enum { kGreen };
  Builder b({{"Gruen", {0.1, 0.85, 0.25}, 30, 0.5}});
  for (double x : {-0.35, 0.15}) {
    for (double side : {1.0, -1.0}) {
      // One arm of the chevron: a flat bar from the tip back to the side.
      const V3 tip{x + 0.4, 0, 0}, end{x, 0, side * 0.35};
      const V3 mid = (tip + end) * 0.5, along = (tip - end) * 0.5;
      const V3 across = unit(cross({0, 1, 0}, along)) * 0.06;
      b.quad(mid + V3{0, 0.04, 0}, along, across, {0, 1, 0}, kGreen);
      b.quad(mid - V3{0, 0.04, 0}, along, across, {0, -1, 0}, kGreen);
      b.quad(mid + across, along, {0, 0.04, 0}, unit(across), kGreen);
      b.quad(mid - across, along, {0, 0.04, 0}, unit(across) * -1.0, kGreen);
    }
  }
  return b.write("Pfeil2");
}

std::string track() {
  enum { kGrass, kRoad, kEdge, kWhite, kBlack, kTrunk, kLeaves, kWood };
  Builder b({{"Gras", {0.25, 0.55, 0.2}, 5, 0.05},
             {"Asphalt", {0.3, 0.3, 0.32}, 10, 0.1},
             {"Rand", {0.92, 0.92, 0.92}, 10, 0.2},
             {"Weiss", {0.95, 0.95, 0.95}, 10, 0.2},
             {"Schwarz", {0.05, 0.05, 0.05}, 10, 0.2},
             {"Stamm", {0.4, 0.26, 0.12}, 5, 0.05},
             {"Nadeln", {0.1, 0.4, 0.15}, 5, 0.05},
             {"Holz", {0.55, 0.38, 0.2}, 10, 0.1}});
  // The plate: grass on top, wood round the sides and below.
  b.quad({0, 0.06, 0}, {1.0, 0, 0}, {0, 0, 0.5}, {0, 1, 0}, kGrass);
  b.quad({1.0, 0.03, 0}, {0, 0.03, 0}, {0, 0, 0.5}, {1, 0, 0}, kWood);
  b.quad({-1.0, 0.03, 0}, {0, 0.03, 0}, {0, 0, 0.5}, {-1, 0, 0}, kWood);
  b.quad({0, 0.03, 0.5}, {1.0, 0, 0}, {0, 0.03, 0}, {0, 0, 1}, kWood);
  b.quad({0, 0.03, -0.5}, {1.0, 0, 0}, {0, 0.03, 0}, {0, 0, -1}, kWood);
  b.quad({0, 0.0, 0}, {1.0, 0, 0}, {0, 0, 0.5}, {0, -1, 0}, kWood);
  // The oval: straights from x -0.5 to 0.5 at z +-0.3, round ends of radius
  // 0.3 about x +-0.5; the road 0.12 wide with white edges.
  const double y = 0.062, radius = 0.3, half = 0.06, edge = 0.012;
  auto centre = [&](double s, V3& p, V3& d) {  // s in 0..1 round the oval
    const double straight = 1.0, arc = kPi * radius, total = 2 * straight + 2 * arc;
    double t = s * total;
    if (t < straight) {
      p = {-0.5 + t, y, -radius}, d = {1, 0, 0};
      return;
    }
    t -= straight;
    if (t < arc) {
      const double a = -kPi / 2 + t / radius;
      p = {0.5 + radius * std::cos(a), y, radius * std::sin(a)}, d = {-std::sin(a), 0, std::cos(a)};
      return;
    }
    t -= arc;
    if (t < straight) {
      p = {0.5 - t, y, radius}, d = {-1, 0, 0};
      return;
    }
    t -= straight;
    const double a = kPi / 2 + t / radius;
    p = {-0.5 + radius * std::cos(a), y, radius * std::sin(a)}, d = {-std::sin(a), 0, std::cos(a)};
  };
  const int steps = 96;
  for (int i = 0; i < steps; ++i) {
    V3 p0, d0, p1, d1;
    centre(static_cast<double>(i) / steps, p0, d0);
    centre(static_cast<double>(i + 1) / steps, p1, d1);
    const V3 s0 = cross({0, 1, 0}, d0), s1 = cross({0, 1, 0}, d1);
    auto band = [&](double from, double to, double lift, int material) {
      b.polygon({p0 + s0 * from + V3{0, lift, 0}, p1 + s1 * from + V3{0, lift, 0}, p1 + s1 * to + V3{0, lift, 0},
                 p0 + s0 * to + V3{0, lift, 0}},
                {0, 1, 0}, material);
    };
    band(-half, half, 0, kRoad);
    band(half, half + edge, 0.001, kEdge);
    band(-half - edge, -half, 0.001, kEdge);
  }
  // The start line across the lower straight.
  chequer(b, {0.15, y + 0.003, -radius}, {0.02, 0, 0}, {0, 0, half}, 2, 6, kWhite, kBlack);
  tree(b, {0.0, 0.06, 0.0}, 0.3, kTrunk, kLeaves);
  tree(b, {-0.25, 0.06, 0.05}, 0.22, kTrunk, kLeaves);
  tree(b, {0.85, 0.06, -0.42}, 0.2, kTrunk, kLeaves);
  return b.write("VorschauStrecke");
}

std::string lakeTrack() {
  enum { kGrass, kRoad, kEdge, kWhite, kBlack, kTrunk, kLeaves, kWood, kWater, kHill };
  Builder b({{"Gras", {0.25, 0.55, 0.2}, 5, 0.05},
             {"Asphalt", {0.3, 0.3, 0.32}, 10, 0.1},
             {"Rand", {0.85, 0.15, 0.12}, 10, 0.2},
             {"Weiss", {0.95, 0.95, 0.95}, 10, 0.2},
             {"Schwarz", {0.05, 0.05, 0.05}, 10, 0.2},
             {"Stamm", {0.4, 0.26, 0.12}, 5, 0.05},
             {"Nadeln", {0.1, 0.4, 0.15}, 5, 0.05},
             {"Holz", {0.55, 0.38, 0.2}, 10, 0.1},
             {"Wasser", {0.2, 0.45, 0.8}, 80, 0.9},
             {"Huegel", {0.3, 0.45, 0.2}, 5, 0.05}});
  b.quad({0, 0.06, 0}, {1.0, 0, 0}, {0, 0, 0.7}, {0, 1, 0}, kGrass);
  b.quad({1.0, 0.03, 0}, {0, 0.03, 0}, {0, 0, 0.7}, {1, 0, 0}, kWood);
  b.quad({-1.0, 0.03, 0}, {0, 0.03, 0}, {0, 0, 0.7}, {-1, 0, 0}, kWood);
  b.quad({0, 0.03, 0.7}, {1.0, 0, 0}, {0, 0.03, 0}, {0, 0, 1}, kWood);
  b.quad({0, 0.03, -0.7}, {1.0, 0, 0}, {0, 0.03, 0}, {0, 0, -1}, kWood);
  b.quad({0, 0.0, 0}, {1.0, 0, 0}, {0, 0, 0.7}, {0, -1, 0}, kWood);
  const double y = 0.062;
  // The lake: an ellipse in the middle.
  std::vector<V3> lake;
  for (int i = 0; i < 32; ++i) {
    const double a = 2 * kPi * i / 32;
    lake.push_back({0.44 * std::cos(a), y + 0.001, 0.27 * std::sin(a)});
  }
  b.polygon(lake, {0, 1, 0}, kWater);
  // The road: the track's loop scaled down (1 unit of the model = 100 of the
  // track), a closed Catmull-Rom curve through its points.
  const V3 pts[] = {{20, 0, -55}, {50, 0, -55}, {78, 0, -38}, {90, 0, -5}, {78, 0, 30},   {50, 0, 50},   {20, 0, 45},
                    {-10, 0, 58}, {-45, 0, 55}, {-75, 0, 38}, {-90, 0, 5}, {-72, 0, -40}, {-40, 0, -55}, {-10, 0, -55}};
  const int n = sizeof pts / sizeof pts[0];
  auto at = [&](double s) {
    const double t = s * n;
    const int i = static_cast<int>(std::floor(t)) % n;
    const double u = t - std::floor(t);
    const V3 p0 = pts[(i + n - 1) % n], p1 = pts[i], p2 = pts[(i + 1) % n], p3 = pts[(i + 2) % n];
    const double u2 = u * u, u3 = u2 * u;
    const V3 p =
        (p1 * 2.0 + (p2 - p0) * u + (p0 * 2.0 - p1 * 5.0 + p2 * 4.0 - p3) * u2 + (p1 * 3.0 - p0 - p2 * 3.0 + p3) * u3) *
        0.5;
    return V3{p.x / 100.0, y, p.z / 100.0};
  };
  const int steps = 140;
  const double half = 0.045, edge = 0.01;
  for (int i = 0; i < steps; ++i) {
    const V3 p0 = at(static_cast<double>(i) / steps), p1 = at(static_cast<double>(i + 1) / steps);
    const V3 p2 = at(static_cast<double>(i + 2) / steps), pm = at(static_cast<double>(i + steps - 1) / steps);
    const V3 s0 = unit(cross({0, 1, 0}, p1 - pm)), s1 = unit(cross({0, 1, 0}, p2 - p0));
    auto band = [&](double from, double to, double lift, int material) {
      b.polygon({p0 + s0 * from + V3{0, lift, 0}, p1 + s1 * from + V3{0, lift, 0}, p1 + s1 * to + V3{0, lift, 0},
                 p0 + s0 * to + V3{0, lift, 0}},
                {0, 1, 0}, material);
    };
    band(-half, half, 0.001, kRoad);
    band(half, half + edge, 0.002, kEdge);
    band(-half - edge, -half, 0.002, kEdge);
  }
  chequer(b, {0.2, y + 0.004, -0.55}, {0.015, 0, 0}, {0, 0, half}, 2, 6, kWhite, kBlack);
  // Hills in the corners and trees on them.
  for (const V3& c : {V3{-0.85, 0.06, 0.55}, V3{0.85, 0.06, -0.55}, V3{0.85, 0.06, 0.6}}) {
    b.frustum(c, {0, 1, 0}, 0.18, 0.02, 0.12, 10, kHill);
    tree(b, c + V3{0, 0.1, 0}, 0.22, kTrunk, kLeaves);
  }
  tree(b, {-0.9, 0.06, -0.6}, 0.25, kTrunk, kLeaves);
  tree(b, {-0.75, 0.06, -0.62}, 0.18, kTrunk, kLeaves);
  // As long as the test track's model, so both fit the choice screen.
  b.scale(0.8);
  return b.write("VorschauSeestrecke");
}

std::string singleRace() {
  enum { kPole, kWhite, kBlack, kBase };
  Builder b({{"Mast", {0.7, 0.7, 0.72}, 40, 0.6},
             {"Weiss", {0.95, 0.95, 0.95}, 10, 0.1},
             {"Schwarz", {0.04, 0.04, 0.04}, 10, 0.1},
             {"Sockel", {0.3, 0.3, 0.32}, 20, 0.3}});
  b.frustum({0, 0, 0}, {0, 1, 0}, 0.18, 0.15, 0.05, 16, kBase);
  b.frustum({0, 0.05, 0}, {0, 1, 0}, 0.02, 0.015, 1.15, 10, kPole);
  b.frustum({0, 1.2, 0}, {0, 1, 0}, 0.03, 0.0, 0.04, 10, kPole);
  // The flag, slightly waving: four strips, each turned a little.
  const int strips = 4;
  for (int i = 0; i < strips; ++i) {
    const double x0 = 0.02 + 0.14 * i, wave0 = 0.03 * std::sin(i * 1.4), wave1 = 0.03 * std::sin((i + 1) * 1.4);
    const V3 c{x0 + 0.07, 0.98, (wave0 + wave1) / 2};
    chequer(b, c, V3{0.07, 0, (wave1 - wave0) / 2}, {0, 0.2, 0}, 2, 6, (i % 2 == 0) ? kWhite : kBlack,
            (i % 2 == 0) ? kBlack : kWhite);
  }
  return b.write("VorschauEinzelrennen");
}

std::string championship() {
  enum { kGold, kFirst, kSecond, kThird, kNumber };
  Builder b({{"Gold", {0.95, 0.72, 0.15}, 80, 0.9},
             {"Erster", {0.85, 0.85, 0.88}, 20, 0.3},
             {"Zweiter", {0.7, 0.72, 0.78}, 20, 0.3},
             {"Dritter", {0.62, 0.6, 0.62}, 20, 0.3},
             {"Zahl", {0.1, 0.2, 0.6}, 10, 0.1}});
  b.box({0, 0.2, 0}, {0.2, 0.2, 0.2}, kFirst);
  b.box({-0.4, 0.13, 0}, {0.2, 0.13, 0.2}, kSecond);
  b.box({0.4, 0.09, 0}, {0.2, 0.09, 0.2}, kThird);
  // The numbers on the front faces (-z): 1, 2, 3 as bars.
  b.quad({0, 0.22, -0.201}, {0.012, 0, 0}, {0, 0.08, 0}, {0, 0, -1}, kNumber);
  for (double x : {-0.42, -0.38}) b.quad({x, 0.13, -0.201}, {0.01, 0, 0}, {0, 0.06, 0}, {0, 0, -1}, kNumber);
  for (double x : {0.36, 0.4, 0.44}) b.quad({x, 0.09, -0.201}, {0.008, 0, 0}, {0, 0.045, 0}, {0, 0, -1}, kNumber);
  // The cup on the top step: foot, stem, bowl, two handles.
  const V3 up{0, 1, 0};
  b.frustum({0, 0.4, 0}, up, 0.09, 0.07, 0.03, 18, kGold);
  b.frustum({0, 0.43, 0}, up, 0.03, 0.02, 0.12, 12, kGold);
  b.frustum({0, 0.55, 0}, up, 0.02, 0.1, 0.06, 18, kGold, false);
  b.frustum({0, 0.61, 0}, up, 0.1, 0.12, 0.14, 18, kGold);
  for (double side : {-1.0, 1.0}) {
    b.box({side * 0.14, 0.68, 0}, {0.015, 0.05, 0.012}, kGold);
    b.box({side * 0.125, 0.72, 0}, {0.02, 0.01, 0.012}, kGold);
    b.box({side * 0.125, 0.64, 0}, {0.02, 0.01, 0.012}, kGold);
  }
  return b.write("VorschauMeisterschaft");
}

std::string freeDrive() {
  enum { kCone, kStripe, kRamp, kArrow };
  Builder b({{"Kegel", {1.0, 0.42, 0.05}, 20, 0.3},
             {"Streifen", {0.95, 0.95, 0.95}, 20, 0.3},
             {"Rampe", {0.55, 0.38, 0.2}, 10, 0.1},
             {"Pfeil", {0.95, 0.8, 0.1}, 10, 0.1}});
  const V3 up{0, 1, 0};
  const V3 cones[] = {{-0.45, 0, -0.25}, {-0.15, 0, 0.3}, {0.2, 0, -0.3}, {0.5, 0, 0.2}, {0.05, 0, 0.0}};
  for (const V3& c : cones) {
    b.box(c + V3{0, 0.01, 0}, {0.08, 0.01, 0.08}, kCone);
    b.frustum(c + V3{0, 0.02, 0}, up, 0.06, 0.044, 0.08, 14, kCone, false);
    b.frustum(c + V3{0, 0.1, 0}, up, 0.044, 0.034, 0.05, 14, kStripe, false);
    b.frustum(c + V3{0, 0.15, 0}, up, 0.034, 0.005, 0.1, 14, kCone);
  }
  // A ramp rising towards +x behind the cones.
  const double x0 = -0.3, x1 = 0.3, h = 0.14, z = 0.15, zc = -0.65;
  b.polygon({{x0, 0, zc - z}, {x0, 0, zc + z}, {x1, h, zc + z}, {x1, h, zc - z}}, unit({-h, x1 - x0, 0}), kRamp);
  b.quad({x1, h / 2, zc}, {0, h / 2, 0}, {0, 0, z}, {1, 0, 0}, kRamp);
  b.polygon({{x0, 0, zc - z}, {x1, 0, zc - z}, {x1, h, zc - z}}, {0, 0, -1}, kRamp);
  b.polygon({{x0, 0, zc + z}, {x1, 0, zc + z}, {x1, h, zc + z}}, {0, 0, 1}, kRamp);
  // Arrows painted on the ramp.
  for (double zz : {zc - 0.07, zc + 0.07}) {
    const double t0 = 0.3, t1 = 0.75;
    const V3 a{x0 + (x1 - x0) * t0, h * t0 + 0.002, zz}, c{x0 + (x1 - x0) * t1, h * t1 + 0.002, zz};
    b.polygon({a + V3{0, 0, -0.035}, a + V3{0, 0, 0.035}, c}, unit({-h, x1 - x0, 0}), kArrow);
  }
  return b.write("VorschauFreiesFahren");
}

std::string lanRace() {
  enum { kCase, kScreen, kCable, kKey };
  Builder b({{"Gehaeuse", {0.2, 0.2, 0.22}, 30, 0.4},
             {"Bildschirm", {0.2, 0.55, 0.95}, 80, 0.9},
             {"Kabel", {0.95, 0.75, 0.1}, 20, 0.3},
             {"Tasten", {0.85, 0.85, 0.85}, 10, 0.1}});
  for (double side : {-1.0, 1.0}) {
    const double x = side * 0.32;
    // Turned a little towards each other: the screens face -z.
    b.box({x, 0.01, 0}, {0.1, 0.01, 0.07}, kCase);       // foot
    b.box({x, 0.12, 0.02}, {0.015, 0.1, 0.015}, kCase);  // stand
    b.box({x, 0.34, 0.01}, {0.2, 0.14, 0.015}, kCase);   // housing
    b.quad({x, 0.345, -0.0055}, {0.18, 0, 0}, {0, 0.12, 0}, {0, 0, -1}, kScreen);
    b.box({x, 0.015, -0.2}, {0.16, 0.012, 0.05}, kCase);  // keyboard
    for (int k = 0; k < 6; ++k) b.box({x - 0.125 + 0.05 * k, 0.03, -0.2}, {0.018, 0.004, 0.03}, kKey);
  }
  // The cable between the two stands, sagging to the ground.
  const V3 from{-0.3, 0.05, 0.035}, to{0.3, 0.05, 0.035};
  const int pieces = 10;
  for (int i = 0; i < pieces; ++i) {
    const double t0 = static_cast<double>(i) / pieces, t1 = static_cast<double>(i + 1) / pieces;
    const auto at = [&](double t) { return from + (to - from) * t + V3{0, -0.04 * std::sin(kPi * t), 0}; };
    const V3 a = at(t0), c = at(t1);
    b.frustum(a, unit(c - a), 0.008, 0.008, std::sqrt(dot(c - a, c - a)), 6, kCable, false);
  }
  return b.write("VorschauLAN");
}

const char* kConfig =
    "<!-- The meshes of the selection menus' previews: the three cars, the two tracks and the race modes. Written by "
    "tools/make_previews. -->\n"
    "<MESH_CONFIG>\n"
    "  <MESH NAME=\"VorschauAuto\">\n    <FILE FILENAME=\"data\\meshes\\vorschau_auto.x\"/>\n  </MESH>\n"
    "  <MESH NAME=\"VorschauAutoBlau\">\n    <FILE FILENAME=\"data\\meshes\\vorschau_auto_blau.x\"/>\n  </MESH>\n"
    "  <MESH NAME=\"VorschauAutoGelb\">\n    <FILE FILENAME=\"data\\meshes\\vorschau_auto_gelb.x\"/>\n  </MESH>\n"
    "  <MESH NAME=\"VorschauStrecke\">\n    <FILE FILENAME=\"data\\meshes\\vorschau_strecke.x\"/>\n  </MESH>\n"
    "  <MESH NAME=\"VorschauSeestrecke\">\n    <FILE FILENAME=\"data\\meshes\\vorschau_seestrecke.x\"/>\n"
    "  </MESH>\n"
    "  <MESH NAME=\"VorschauEinzelrennen\">\n    <FILE FILENAME=\"data\\meshes\\vorschau_einzelrennen.x\"/>\n"
    "  </MESH>\n"
    "  <MESH NAME=\"VorschauMeisterschaft\">\n    <FILE FILENAME=\"data\\meshes\\vorschau_meisterschaft.x\"/>\n"
    "  </MESH>\n"
    "  <MESH NAME=\"VorschauFreiesFahren\">\n    <FILE FILENAME=\"data\\meshes\\vorschau_freiesfahren.x\"/>\n"
    "  </MESH>\n"
    "  <MESH NAME=\"VorschauLAN\">\n    <FILE FILENAME=\"data\\meshes\\vorschau_lan.x\"/>\n  </MESH>\n"
    "</MESH_CONFIG>\n";

// The cars' bodies in a race and the direction arrows.
const char* kRaceConfig =
    "<!-- The bodies of the three cars (their wheels are the cars' own) and the two direction arrows. Written by "
    "tools/make_previews. -->\n"
    "<MESH_CONFIG>\n"
    "  <MESH NAME=\"KarosserieRot\">\n    <FILE FILENAME=\"data\\meshes\\karosserie_rot.x\"/>\n  </MESH>\n"
    "  <MESH NAME=\"KarosserieBlau\">\n    <FILE FILENAME=\"data\\meshes\\karosserie_blau.x\"/>\n  </MESH>\n"
    "  <MESH NAME=\"KarosserieGelb\">\n    <FILE FILENAME=\"data\\meshes\\karosserie_gelb.x\"/>\n  </MESH>\n"
    "  <MESH NAME=\"Pfeil1\">\n    <FILE FILENAME=\"data\\meshes\\pfeil1.x\"/>\n  </MESH>\n"
    "  <MESH NAME=\"Pfeil2\">\n    <FILE FILENAME=\"data\\meshes\\pfeil2.x\"/>\n  </MESH>\n"
    "</MESH_CONFIG>\n";

bool write(const std::string& dir, const char* name, const std::string& data) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << data;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_previews <output folder>\n";
    return 2;
  }
  const std::string dir = argv[1];
  // The race bodies sit 0.11 lower: the body's middle on the car's origin.
  const bool ok =
      write(dir, "vorschau_auto.x", car("VorschauAuto", kRed, true)) &&
      write(dir, "vorschau_auto_blau.x", car("VorschauAutoBlau", kBlue, true)) &&
      write(dir, "vorschau_auto_gelb.x", car("VorschauAutoGelb", kYellow, true)) &&
      write(dir, "karosserie_rot.x", car("KarosserieRot", kRed, false, 0.11)) &&
      write(dir, "karosserie_blau.x", car("KarosserieBlau", kBlue, false, 0.11)) &&
      write(dir, "karosserie_gelb.x", car("KarosserieGelb", kYellow, false, 0.11)) &&
      write(dir, "pfeil1.x", arrow1()) && write(dir, "pfeil2.x", arrow2()) && write(dir, "autos.msh", kRaceConfig) &&
      write(dir, "vorschau_strecke.x", track()) && write(dir, "vorschau_seestrecke.x", lakeTrack()) &&
      write(dir, "vorschau_einzelrennen.x", singleRace()) && write(dir, "vorschau_meisterschaft.x", championship()) &&
      write(dir, "vorschau_freiesfahren.x", freeDrive()) && write(dir, "vorschau_lan.x", lanRace()) &&
      write(dir, "vorschau.msh", kConfig);
  if (!ok) {
    std::cerr << "make_previews: cannot write into " << dir << "\n";
    return 1;
  }
  return 0;
}
