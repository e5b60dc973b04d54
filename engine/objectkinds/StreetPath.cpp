/*
 * Reads a street's control points from XML and samples them into positions, headings and running
 * distances, editing the terrain on the way. load has to run first: it layers defaults, point
 * nodes and groups onto the points, moves parameter points onto the terrain, then pads the list
 * and fixes a sample count per segment. interpolate walks that padded list and makes no samples
 * while m_padded is false. Both look the terrain up by name through the registry, so
 * setObjektManager has to come before load when points are given as terrain parameters.
 */
#include "engine/objectkinds/StreetPath.h"

#include <cmath>

#include "engine/core/MathConstants.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/StreetLog.h"
#include "engine/objects/ObjektManager.h"
#include "engine/spline/Spline.h"
#include "engine/terrain/HeightMap.h"

namespace Trov {

namespace {

float attributeFloat(const XMLNode& node, const wchar_t* name, float fallback) {
  const XMLAttribute* a = node.getAttribute(name);
  return a ? a->getFloat() : fallback;
}

// Gives the angle in the ground plane that turns +Z onto d. atan alone cannot tell opposite
// directions apart, so a negative x adds pi, and x = 0 is handled separately to avoid the
// division. (1,0,0) gives a = 0 and a heading of pi/2, (-1,0,0) gives a = pi and -pi/2, and
// (0,0,1) gives 0.
float headingOf(D3DXVECTOR3 d) {
  d.y = 0.0f;
  D3DXVec3Normalize(&d, &d);
  float a;
  if (d.x > 0.0f) a = std::atan(d.z / d.x);
  else if (d.x < 0.0f) a = std::atan(d.z / d.x) + kPi;
  else a = d.z >= 0.0f ? kPi / 2.0f : 3.0f * kPi / 2.0f;
  return kPi / 2.0f - a;
}

}  // namespace

// May run more than once on the same record: for DEFAULT, for the point's own node and for a
// PARAM_GROUP that lists it. What a node leaves out keeps its earlier value, so later nodes
// override earlier ones.
void StreetControlPoint::read(const XMLNode& node) {
  // Must come before X and Z, because bit 0 decides whether they land in u and v or in the
  // position. A node without IS_PARAM goes by the mode already in the record.
  if (const XMLAttribute* a = node.getAttribute(L"IS_PARAM")) paramMode = a->getInt();
  const bool param = (paramMode & 1) != 0;
  if (const XMLAttribute* a = node.getAttribute(L"X")) (param ? u : position.x) = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"Z")) (param ? v : position.z) = a->getFloat();
  position.y = attributeFloat(node, L"Y", position.y);
  samplingDistance = attributeFloat(node, L"INTERPOL_DISTANCE", samplingDistance);
  scale = attributeFloat(node, L"SCALE", scale);
  // Words set or clear flags in the order they stand, so TERRAIN followed by NO_TERRAIN_PLACING
  // leaves TERRAIN_CREATION set. Unknown words are ignored.
  for (const XMLProperty* property : node.getProperties()) {
    const std::wstring& word = property->getValue();
    if (word == L"CATMULL") flags |= CATMULL_XZ | CATMULL_Y;
    else if (word == L"CATMULL_XZ") flags |= CATMULL_XZ;
    else if (word == L"CATMULL_Y") flags |= CATMULL_Y;
    else if (word == L"TERRAIN_PLACING") flags |= TERRAIN_PLACING;
    else if (word == L"TERRAIN_CREATION") flags |= TERRAIN_CREATION;
    else if (word == L"TERRAIN") flags |= TERRAIN_CREATION | TERRAIN_PLACING;
    else if (word == L"CHANGE") flags |= CHANGE;
    else if (word == L"SMOOTH") flags |= SMOOTH;
    else if (word == L"DONT_CHANGE") flags &= ~CHANGE;
    else if (word == L"NO_TERRAIN") flags &= ~(TERRAIN_CREATION | TERRAIN_PLACING);
    else if (word == L"NO_TERRAIN_PLACING") flags &= ~TERRAIN_PLACING;
    else if (word == L"NO_TERRAIN_CREATION") flags &= ~TERRAIN_CREATION;
  }
}

StreetPath::StreetPath() = default;
StreetPath::~StreetPath() = default;

HeightMap* StreetPath::findTerrain() const {
  if (m_terrainName.empty()) return nullptr;
  return findHeightMap(m_objects, m_terrainName);
}

void StreetPath::load(const XMLNode& node) {
  // Cleared up front so that an early return leaves a path interpolate will not sample. The
  // terrain name, radii and sampling distance keep their previous values when the node lacks them.
  m_controlPoints.clear();
  m_samples.clear();
  m_padded = false;
  if (const XMLAttribute* a = node.getAttribute(L"TERRAIN")) m_terrainName = a->getValue();
  m_changeRadius = attributeFloat(node, L"CHANGE_RADIUS", m_changeRadius);
  m_changeFalloff = attributeFloat(node, L"CHANGE_FALLOFF", m_changeFalloff);
  m_distInterpol = attributeFloat(node, L"DIST_INTERPOL", m_distInterpol);
  const float paramScaleX = attributeFloat(node, L"PARAM_S_X", 1.0f);
  const float paramScaleY = attributeFloat(node, L"PARAM_S_Y", 1.0f);
  const XMLNode* defaults = node.getChild(L"DEFAULT");

  // Starts a point from DEFAULT. The sampling distance is set after that read, so DIST_INTERPOL
  // replaces an INTERPOL_DISTANCE given in DEFAULT; the point's own node or a group can still
  // change it.
  const auto fresh = [&]() {
    StreetControlPoint point;
    if (defaults != nullptr) point.read(*defaults);
    point.samplingDistance = m_distInterpol;
    return point;
  };

  // Own point nodes win: CREATE_FROM_SPLINE is looked at only when there are none.
  if (node.getChildCount(L"CONTROLLPOINT") > 0) {
    for (const XMLNode* child : node.getChildren()) {
      if (child->getName() != L"CONTROLLPOINT") continue;
      StreetControlPoint point = fresh();
      point.read(*child);
      m_controlPoints.push_back(point);
    }
  } else if (const XMLAttribute* name = node.getAttribute(L"CREATE_FROM_SPLINE")) {
    const Spline* spline = m_splines ? m_splines->getSpline(name->getValue()) : nullptr;
    if (spline == nullptr) {
      TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
               L"Trov::StreetPath::load: Spline \"" << name->getValue() << L"\" nicht gefunden!" << std::endl);
    } else {
      for (const SplinePoint& source : spline->getControlPoints()) {
        StreetControlPoint point = fresh();
        point.position = source.position;
        // Also kept in u and v, so that a DEFAULT with IS_PARAM bit 0 makes the terrain step below
        // treat the spline's x and z as parameters.
        point.u = source.position.x;
        point.v = source.position.z;
        bool catmullXZ = true;
        bool catmullY = true;
        for (int c = 0; c < SplinePoint::kChannelCount; ++c) {
          const bool catmull =
              source.kinds[c] != SPLINE_INTERPOL_LINEAR && source.kinds[c] != SPLINE_INTERPOL_LINEAR_FRAME;
          // The mask picks the axes a channel decides: 0x5 for across, 0x2 for up. If several
          // channels cover the same axes the last one counts, and axes without a channel stay
          // Catmull-Rom.
          if ((source.masks[c] & 0x5u) != 0) catmullXZ = catmull;
          if ((source.masks[c] & 0x2u) != 0) catmullY = catmull;
        }
        // Clears what DEFAULT may have set, since read only ever adds these bits and a linear
        // spline would otherwise stay curved.
        point.flags &= ~(StreetControlPoint::CATMULL_XZ | StreetControlPoint::CATMULL_Y);
        if (catmullXZ) point.flags |= StreetControlPoint::CATMULL_XZ;
        if (catmullY) point.flags |= StreetControlPoint::CATMULL_Y;
        m_controlPoints.push_back(point);
      }
    }
  }

  // The indices count from 0 in the unpadded list, so groups must be applied before the padding
  // moves the points up by one. Indices out of range are skipped, and a later group overrides an
  // earlier one.
  for (const XMLNode* group : node.getChildren()) {
    if (group->getName() != L"PARAM_GROUP") continue;
    const XMLAttribute* list = group->getAttribute(L"CONTROL_POINTS");
    if (list == nullptr) continue;
    XMLProperty copy(list->getValue());
    const XMLValueList items = copy.split(L' ');
    for (unsigned i = 0; i < items.size(); ++i) {
      const int index = items.at(i)->getInt();
      if (index >= 0 && index < static_cast<int>(m_controlPoints.size())) {
        m_controlPoints[static_cast<std::size_t>(index)].read(*group);
      }
    }
  }

  m_flags = 0;
  for (const XMLProperty* property : node.getProperties()) {
    const std::wstring& word = property->getValue();
    if (word == L"LOOP") m_flags |= LOOP;
    else if (word == L"CAP_START") m_flags |= CAP_START;
    else if (word == L"CAP_END") m_flags |= CAP_END;
    else if (word == L"CAP_START_END") m_flags |= CAP_START | CAP_END;
  }

  // Has to precede the padding, which computes its end points from final positions. With X = 512
  // and PARAM_S_X = 1024 the terrain is asked at 0.5. Without mode bit 1 the point keeps its own
  // height.
  if (HeightMap* terrain = findTerrain()) {
    for (StreetControlPoint& point : m_controlPoints) {
      if ((point.paramMode & 1) == 0) continue;
      const D3DXVECTOR3 world = terrain->getWorldPosition(D3DXVECTOR2(point.u / paramScaleX, point.v / paramScaleY));
      if ((point.paramMode & 2) != 0) {
        point.position = world;
      } else {
        point.position.x = world.x;
        point.position.z = world.z;
      }
    }
  }

  // Padding: neighbours for the first and last segments.
  const std::size_t n = m_controlPoints.size();
  const bool loop = (m_flags & LOOP) != 0;
  if (n == 0 || (!loop && n < 2)) {
    TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
             L"Trov::StreetPath::load: zu wenige Kontrollpunkte (" << n << L"), keine Strasse" << std::endl);
    return;
  }
  std::vector<StreetControlPoint> padded;
  padded.reserve(n + 3);
  // A ring of n points becomes n + 3, so four points give seven entries and four segments, the
  // last leading back to the start. The 1 % n keeps a ring of one point inside the list.
  if (loop) {
    padded.push_back(m_controlPoints[n - 1]);
    padded.insert(padded.end(), m_controlPoints.begin(), m_controlPoints.end());
    padded.push_back(m_controlPoints[0]);
    padded.push_back(m_controlPoints[1 % n]);
  } else {
    StreetControlPoint front = m_controlPoints[0];
    // Mirrors the neighbour through the end point, so the curve has a fourth point to work with
    // there: ends at x = 0 and x = 10 get a front point at x = -10.
    front.position = 2.0f * m_controlPoints[0].position - m_controlPoints[1].position;
    StreetControlPoint back = m_controlPoints[n - 1];
    back.position = 2.0f * m_controlPoints[n - 1].position - m_controlPoints[n - 2].position;
    padded.push_back(front);
    padded.insert(padded.end(), m_controlPoints.begin(), m_controlPoints.end());
    padded.push_back(back);
  }
  m_controlPoints.swap(padded);
  m_padded = true;

  for (std::size_t i = 0; i + 1 < m_controlPoints.size(); ++i) {
    StreetControlPoint& point = m_controlPoints[i];
    const D3DXVECTOR3 chord = m_controlPoints[i + 1].position - point.position;
    // Measured along the straight chord, not the curve, and cut to a whole number below: 10 units
    // at a distance of 3 give 3.33, so 3 samples.
    const float count = D3DXVec3Length(&chord) / point.samplingDistance;
    // Zero or negative distances and empty segments give one sample.
    if (!(count >= 0.0f) || !std::isfinite(count)) {
      point.sampleCount = 0;
    } else if (count > static_cast<float>(kMaxSegmentSamples)) {
      TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
               L"Trov::StreetPath::load: Segment " << i << L" zu fein unterteilt, " << kMaxSegmentSamples
                                                   << L" Stützpunkte" << std::endl);
      point.sampleCount = kMaxSegmentSamples;
    } else {
      point.sampleCount = static_cast<int>(count);
    }
  }
}

void StreetPath::interpolate() {
  m_samples.clear();
  if (!m_padded) return;
  HeightMap* terrain = findTerrain();
  bool terrainChanged = false;
  const std::size_t count = m_controlPoints.size();
  // Segment b runs from p1 to p2, while p0 and p3 only shape the curve. This is why b starts at 1
  // and stops two short of the end.
  for (std::size_t b = 1; b + 2 < count; ++b) {
    const StreetControlPoint& p0 = m_controlPoints[b - 1];
    const StreetControlPoint& p1 = m_controlPoints[b];
    const StreetControlPoint& p2 = m_controlPoints[b + 1];
    const StreetControlPoint& p3 = m_controlPoints[b + 2];
    const int k = p1.sampleCount > 1 ? p1.sampleCount : 1;
    // Checked before the segment is sampled, so a path over the limit ends after a whole segment.
    if (m_samples.size() + static_cast<std::size_t>(k) > kMaxSamples) {
      TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
               L"Trov::StreetPath::interpolate: mehr als " << kMaxSamples << L" Stützpunkte, Rest fehlt" << std::endl);
      break;
    }
    for (int i = 0; i < k; ++i) {
      // t stays below 1 (k = 4 gives 0, 0.25, 0.5, 0.75), so a point shared by two segments is
      // sampled once, by the one starting there.
      const float t = static_cast<float>(i) / static_cast<float>(k);
      D3DXVECTOR3 c;
      D3DXVec3CatmullRom(&c, &p0.position, &p1.position, &p2.position, &p3.position, t);
      const D3DXVECTOR3 l = p1.position + (p2.position - p1.position) * t;
      const bool xz = (p1.flags & StreetControlPoint::CATMULL_XZ) != 0;
      const bool y = (p1.flags & StreetControlPoint::CATMULL_Y) != 0;
      StreetPathSample sample;
      sample.position = D3DXVECTOR3(xz ? c.x : l.x, y ? c.y : l.y, xz ? c.z : l.z);
      if (terrain != nullptr) {
        if ((p1.flags & StreetControlPoint::CHANGE) != 0) {
          // Gets the blended path height, so it must run before the next step overwrites that
          // height with the terrain's.
          terrain->flattenToPoint(sample.position, m_changeRadius, m_changeFalloff);
          terrainChanged = true;
        }
        if ((p1.flags & StreetControlPoint::TERRAIN_CREATION) != 0) {
          sample.position.y = terrain->getHeightAtWorld(sample.position);
        }
      }
      sample.scale = p1.scale + (p2.scale - p1.scale) * t;
      // Padded index, one higher than the point's place in the XML; getControlPoint relies on
      // this.
      sample.controlPoint = b;
      m_samples.push_back(sample);
    }
  }
  const bool loop = (m_flags & LOOP) != 0;
  // Appended before the distances are computed, so the closing copy carries the full length of the
  // ring while the first sample has 0.
  if (loop && !m_samples.empty()) m_samples.push_back(m_samples.front());

  const std::size_t m = m_samples.size();
  float distance = 0.0f;
  for (std::size_t i = 0; i < m; ++i) {
    D3DXVECTOR3 d(0.0f, 0.0f, 0.0f);
    if (m > 1) {
      // Inner samples take the direction between their two neighbours, which smooths the heading
      // at corners; the ends of an open path have one neighbour and use that step alone.
      if (i > 0 && i + 1 < m) d = m_samples[i + 1].position - m_samples[i - 1].position;
      // The ring's seam: the first sample and its closing copy look past
      // each other to their true neighbours, so both rows are the same and
      // the street closes without a crack.
      else if (loop && m > 2) d = m_samples[1].position - m_samples[m - 2].position;
      else if (loop) d = m_samples[(i + 1) % m].position - m_samples[(i + m - 1) % m].position;
      else if (i == 0) d = m_samples[1].position - m_samples[0].position;
      else d = m_samples[i].position - m_samples[i - 1].position;
    }
    if (i > 0) {
      const D3DXVECTOR3 step = m_samples[i].position - m_samples[i - 1].position;
      distance += D3DXVec3Length(&step);
    }
    m_samples[i].distance = distance;
    m_samples[i].heading = headingOf(d);
  }
  // Called once after the last sample instead of after each flattening.
  if (terrainChanged) terrain->endEdit();
}

}  // namespace Trov
