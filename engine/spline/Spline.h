// Spline: a named 3D curve through a list of control points.
//
// A parameter addresses the curve: parameter k is control point k, k + f
// (0 <= f < 1) lies f of the way from point k to point k + 1. Each point
// carries up to fifteen interpolation channels; a channel computes a whole
// point with its rule and contributes the fields of its mask. Phantom
// points extend the curve at both ends (two on each side of an open curve,
// three on each side of a closed one), so every segment has the neighbours
// the Catmull-Rom rule needs; indices beyond the phantoms clamp to the
// outermost one.
//
// Queries (points, parameter/distance conversions, nearest points) only read
// the spline and may run on several threads at once. Edits of the control
// points, LOOP and AVERAGE are followed by rebuild(), on the main thread.
//
// Configuration (a "SPLINE" node of a spline file):
//   <SPLINE NAME="Strecke" LOOP="1" AVERAGE="1">
//     <DEFAULT> control point keys applied to every point first </DEFAULT>
//     <CONTROLPOINT><POSITION X="0" Y="0" Z="0"/><USERDATA X="4"/>
//       <FLAG><SET>"|1|"</SET><UNSET>"|3|"</UNSET></FLAG>
//       <INTERPOL_TYPE TYPE="CATMULL" PARAM="0.1">"|POS|" "|DIR|"</INTERPOL_TYPE>
//     </CONTROLPOINT>
//     <PARAM_GROUP CONTROL_POINTS="0 2"> control point keys </PARAM_GROUP>
//   </SPLINE>
// "CREATE_FROM_ASE" (with "ASE_FAKTOR" and "ASE_DISPLACE") takes points from
// the "*SHAPE_VERTEX_KNOT" lines of an ASCII scene export; a child "AVERAGE"
// with "SPLINE1" and "SPLINE2" builds the centre line of two splines
// ("NUMPTS", "TAKE_FIRST_AS_DEFAULT", "DIST_SCALE", "SAVE_DIST").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/BitFlags.h"
#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class Spline;
struct SplinePoint;

// One interpolation rule: the whole point at parameter t of the spline; the
// channel's parameter is handed in (the frame variants use it as the look-
// ahead).
using SplineInterpolator = SplinePoint (*)(const Spline& spline, float t, float channelParam);

// Kind codes of the interpolation channels.
enum SplineInterpolationKind : int {
  SPLINE_INTERPOL_NONE = 0,
  SPLINE_INTERPOL_LINEAR = 1,
  SPLINE_INTERPOL_LINEAR_FRAME = 2,
  SPLINE_INTERPOL_CATMULL = 3,
  SPLINE_INTERPOL_CATMULL_FRAME = 4,
};

// Mask bits of the fifteen interpolated floats.
enum SplineFieldMask : std::uint32_t {
  SPLINE_MASK_POS = 0x7,
  SPLINE_MASK_DIR = 0x38,
  SPLINE_MASK_NORM = 0x1C0,
  SPLINE_MASK_BINORM = 0xE00,
  SPLINE_MASK_USERDATA = 0x7000,
  SPLINE_MASK_ALL = 0x7FFF,
};

// A control point or an interpolated point: a flat value record.
struct SplinePoint {
  static constexpr int kChannelCount = 15;
  static constexpr int kFieldCount = 15;

  SplinePoint();

  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 dir{0.0f, 0.0f, 1.0f};
  D3DXVECTOR3 norm{0.0f, 1.0f, 0.0f};
  D3DXVECTOR3 binorm{1.0f, 0.0f, 0.0f};
  D3DXVECTOR3 userData{1.0f, 1.0f, 1.0f};
  BitFlags flag;
  SplineInterpolator functions[kChannelCount];
  int kinds[kChannelCount];
  std::uint32_t masks[kChannelCount];
  float params[kChannelCount];

  // Interpolated float b (0..14): position x, y, z, DIR, NORM, BINORM,
  // USERDATA.
  float field(int b) const;
  void setField(int b, float value);
};

class Spline : public NamedObject {
 public:
  // Empty: no points, length 0, not looped, directions averaged.
  Spline();
  // Built from a "SPLINE" node (see the file comment); keeps a copy of the
  // node for reload().
  explicit Spline(const XMLNode& node);
  // Same name, a new id; the changed signal starts without connections.
  Spline(const Spline& other);
  // Takes the points and settings; the name and the connections stay.
  Spline& operator=(const Spline& other);
  ~Spline() override;

  Spline copy() const { return Spline(*this); }

  // Emitted at the end of every rebuild that had at least two points.
  sigslot::signal1<Spline&> changed;

  // Callers that change the points call rebuild() afterwards.
  std::vector<SplinePoint>& getControlPoints() { return m_controlPoints; }
  const std::vector<SplinePoint>& getControlPoints() const { return m_controlPoints; }
  const std::vector<SplinePoint>& getPhantomsBefore() const { return m_before; }
  const std::vector<SplinePoint>& getPhantomsAfter() const { return m_after; }
  float getLength() const { return m_length; }
  bool isLoop() const { return m_loop; }
  void setLoop(bool loop) { m_loop = loop; }
  bool isAverage() const { return m_average; }
  void setAverage(bool average) { m_average = average; }
  bool isBuiltFromNode() const { return m_builtFromNode; }

  // The point of the sequence phantoms-before, control points,
  // phantoms-after at index i (0 = control point 0, -1 = the last phantom
  // before); indices beyond either end give the outermost point. One control
  // point answers every index; none gives null.
  const SplinePoint* getControlPoint(int index) const;
  // The interpolated point at the parameter, by the channels of the
  // segment's start point; a default point when there are no points.
  SplinePoint getPointAtParam(float t) const;
  // getPointAtParam(t).position, computing only the position (what the
  // nearest-point searches and the lap counting need; like the distance
  // conversion it reads what rebuild() kept of the points).
  D3DXVECTOR3 getPositionAtParam(float t) const;
  // The position, the binormal and the user data of getPointAtParam(t)
  // (what the lap counting reads), without the rest of the point.
  void getLapFieldsAtParam(float t, D3DXVECTOR3& position, D3DXVECTOR3& binorm, D3DXVECTOR3& userData) const;
  // Distance along the chords -> parameter. Looped: wrapped into the curve;
  // open: clamped to it. A search among the chords' running sums that
  // rebuild() keeps (so edits of the points count once rebuild() ran).
  float getParamAtDistance(float distance) const;
  // Parameter -> distance along the control points' chords; from the last
  // control point on the length (also when looped); negative parameters give
  // negative distances.
  float getDistanceAtParam(float t) const;

  // The most samples one nearest search takes: a step finer than the
  // searched span / this count is coarsened to it.
  static constexpr float kMaxNearestSamples = 1.0e6f;

  // The curve point nearest to a position: the curve is sampled every step
  // units of distance (and at its end) and the position projected onto each
  // chord between samples. False only when there are no points. A step that
  // is not positive samples nothing (0 along, about 46341 away).
  bool getNearestDistance(const D3DXVECTOR3& position, float& along, float& from, float step) const;
  // The same over the distances from..to only; the result is in that
  // (unwrapped) range; to < from finds nothing (0 along, about 46341 away).
  bool getNearestDistanceInRange(const D3DXVECTOR3& position, float fromDistance, float toDistance, float& along,
                                 float& from, float step) const;
  // The nearest point in the horizontal plane (xz = world x and world z),
  // sampled in parameter steps up to the control point count; the result is
  // a parameter and the horizontal distance.
  bool getNearestDistanceXZ(const D3DXVECTOR2& xz, float& param, float& from, float step) const;

  // Phantoms, length, directions and frames; emits changed. Fewer than two
  // points: only the phantom lists are emptied.
  void rebuild();
  // Builds the spline again from its node (a spline not built from a node
  // is left alone).
  void reload();

  // Applies a control point node ("POSITION", "USERDATA", "FLAG",
  // "INTERPOL_TYPE") on top of what the point holds.
  static void readControlPoint(SplinePoint& point, const XMLNode& node);

  static SplinePoint interpolateNone(const Spline& spline, float t, float channelParam);
  static SplinePoint interpolateLinear(const Spline& spline, float t, float channelParam);
  static SplinePoint interpolateLinearFrame(const Spline& spline, float t, float channelParam);
  static SplinePoint interpolateCatmullRom(const Spline& spline, float t, float channelParam);
  static SplinePoint interpolateCatmullRomFrame(const Spline& spline, float t, float channelParam);

 private:
  // Sources of an average nest no deeper than this; deeper ones are read
  // as missing.
  static constexpr int kMaxAverageDepth = 16;
  // The most points an average makes ("NUMPTS" above it is cut, logged).
  static constexpr int kMaxAveragePoints = 100000;
  Spline(const XMLNode& node, int depth);
  void buildFromNode(const XMLNode& node, int depth);
  // False when the node has no complete "AVERAGE" (the node is then read as
  // an ordinary spline node).
  bool buildAverage(const XMLNode& average, int depth);
  void importAse(const XMLNode& node, const SplinePoint& defaults);

  // The chords' lengths as getParamAtDistance walks them (chord k from
  // control point k - 1 to k, the closing one last when looped; entry 0
  // unused) and their running sums, made by rebuild(); empty with fewer
  // than two points or when a chord is not a number (the walk itself then
  // answers).
  void buildChordSums();
  // Applies a Catmull-Rom channel's masked fields to result (false for
  // other rules).
  bool applyKnownChannel(SplinePoint& result, SplineInterpolator function, std::uint32_t mask, float t,
                         float channelParam) const;
  float walkParamAtDistance(float d) const;
  std::vector<float> m_chords;
  std::vector<float> m_chordSums;
  // The positions of the whole sequence side by side, and per control point
  // whether its position comes from one Catmull-Rom channel alone (the
  // nearest searches then read only these): made by rebuild() like the sums.
  void buildPositionCache();
  std::vector<D3DXVECTOR3> m_positions;
  std::vector<unsigned char> m_catmullPosition;

  std::vector<SplinePoint> m_controlPoints;
  std::vector<SplinePoint> m_before;
  std::vector<SplinePoint> m_after;
  float m_length = 0.0f;
  bool m_loop = false;
  bool m_average = true;
  bool m_builtFromNode = false;
  XMLNode m_node;
};

}  // namespace Trov
