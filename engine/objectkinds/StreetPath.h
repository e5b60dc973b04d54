// StreetPath: the path a street sweeps its cross-section along.
//
// Read from the street's "STREET_SPLINE" node: its own control points
// ("CONTROLLPOINT", each with its interpolation, sampling distance, width
// scale and terrain options), or the control points of a named spline
// ("CREATE_FROM_SPLINE"). The points are padded with neighbours at both ends
// and sampled into path samples (position, heading, distance along, width
// scale); while sampling, the path can pull the terrain to the street and
// lift the samples onto it. The path blends its points itself (Catmull-Rom
// or linear, separately across and up) and does not use the spline's
// channels.
//
//   <STREET_SPLINE TERRAIN="Gelaende" DIST_INTERPOL="2" CHANGE_RADIUS="5"
//                  CHANGE_FALLOFF="0" PARAM_S_X="1024" PARAM_S_Y="1024">
//     "|LOOP|"
//     <DEFAULT>"|CATMULL|" "|TERRAIN|"</DEFAULT>
//     <CONTROLLPOINT X="0" Y="1" Z="0" SCALE="1.5" INTERPOL_DISTANCE="1"/>
//     <CONTROLLPOINT IS_PARAM="3" X="512" Z="256">"|CHANGE|"</CONTROLLPOINT>
//     <PARAM_GROUP CONTROL_POINTS="0 1">"|NO_TERRAIN_PLACING|"</PARAM_GROUP>
//   </STREET_SPLINE>
//
// The registry and the spline manager are handed in; the terrain is the
// object of the "TERRAIN" name when it is a HeightMap. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class HeightMap;
class ObjektManager;
class SplineManager;
class XMLNode;

struct StreetControlPoint {
  // Flags of a control point.
  static constexpr std::uint32_t CATMULL_XZ = 0x1;
  static constexpr std::uint32_t CATMULL_Y = 0x2;
  static constexpr std::uint32_t TERRAIN_CREATION = 0x4;
  static constexpr std::uint32_t TERRAIN_PLACING = 0x8;
  static constexpr std::uint32_t SMOOTH = 0x10;
  static constexpr std::uint32_t CHANGE = 0x20;

  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  float u = 0.0f;  // x as terrain parameter ("IS_PARAM" bit 0)
  float v = 0.0f;  // z as terrain parameter
  std::uint32_t flags = 0;
  float samplingDistance = 1.0f;
  int sampleCount = 0;
  float scale = 1.0f;
  int paramMode = 0;  // bit 0: x/z are terrain parameters; bit 1: the height too

  // Applies a control point node on top of what the record holds.
  void read(const XMLNode& node);
};

struct StreetPathSample {
  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  std::size_t controlPoint = 0;  // index of the padded control point whose segment made it
  float heading = 0.0f;          // radians about the vertical: +Z turned onto the path direction
  float distance = 0.0f;         // along the samples from the first
  float scale = 1.0f;
};

class StreetPath {
 public:
  // Path flags.
  static constexpr std::uint32_t LOOP = 0x1;
  static constexpr std::uint32_t CAP_START = 0x2;
  static constexpr std::uint32_t CAP_END = 0x4;
  // The most samples one segment makes (a tiny sampling distance on a long
  // segment is cut there, logged).
  static constexpr int kMaxSegmentSamples = 100000;
  // The most samples of a whole path (sampling stops there, logged).
  static constexpr std::size_t kMaxSamples = 1000000;

  StreetPath();
  ~StreetPath();

  // Where load finds "CREATE_FROM_SPLINE" and both find the terrain.
  void setSplineManager(const SplineManager* splines) { m_splines = splines; }
  void setObjektManager(const ObjektManager* objects) { m_objects = objects; }

  // Fills the control points from a "STREET_SPLINE" node, places the
  // terrain-parameter points on the terrain and pads the list. An open path
  // needs two points and a looped one one: with fewer the list stays
  // unpadded and sampling makes nothing (logged).
  void load(const XMLNode& node);
  // Rebuilds the samples and changes the terrain where the points ask.
  void interpolate();

  const std::vector<StreetControlPoint>& getControlPoints() const { return m_controlPoints; }
  const std::vector<StreetPathSample>& getSamples() const { return m_samples; }
  const StreetControlPoint& getControlPoint(const StreetPathSample& sample) const {
    return m_controlPoints[sample.controlPoint];
  }
  std::uint32_t getFlags() const { return m_flags; }
  const std::wstring& getTerrainName() const { return m_terrainName; }
  float getDistInterpol() const { return m_distInterpol; }
  float getChangeRadius() const { return m_changeRadius; }
  float getChangeFalloff() const { return m_changeFalloff; }

 private:
  HeightMap* findTerrain() const;

  std::vector<StreetControlPoint> m_controlPoints;
  std::vector<StreetPathSample> m_samples;
  std::uint32_t m_flags = 0;
  std::wstring m_terrainName;
  float m_distInterpol = 1.0f;
  float m_changeRadius = 5.0f;
  float m_changeFalloff = 0.0f;
  bool m_padded = false;
  const SplineManager* m_splines = nullptr;
  const ObjektManager* m_objects = nullptr;
};

}  // namespace Trov
