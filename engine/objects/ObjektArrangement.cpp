// Arranged copies of registered objects ("OBJEKT_ANORDNUNG").
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/MathConstants.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/BaumInstanz.h"
#include "engine/objects/ObjektManager.h"
#include "engine/spline/Spline.h"
#include "platform/win32/crt.h"

namespace Trov {

namespace {

// Default for "MIN_Y": no finite height lies below it, so without the attribute the floor test
// leaves the position as it is.
constexpr float kLowestFloat = -3.4028235e38f;

void arrangementLogLine(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, L"Trov::ObjektManager::loadArrangement " + text + L"\n", true);
}

// A fraction from 0 to 1 with both ends possible. Callers depend on the order and number of draws:
// one draw more, less or moved changes the numbers that the later copies receive.
double draw01() { return static_cast<double>(win32::rand()) / 32767.0; }

// MAX + r x (MIN - MAX): a drawn 0 gives MAX, a drawn 32767 MIN.
float drawBetween(float minimum, float maximum) {
  // For example minimum 2, maximum 6 and r = 0.25 give 6 + 0.25 x (2 - 6) = 5. Equal limits give
  // that value whatever is drawn, but still use up a draw.
  return static_cast<float>(static_cast<double>(maximum) + draw01() * (static_cast<double>(minimum) - maximum));
}

// Accepts a null node, so the result of getChild can be passed on unchecked; a missing child and a
// missing attribute both end in the fallback.
float attrFloat(const XMLNode* node, const wchar_t* name, float fallback) {
  if (node == nullptr) return fallback;
  const XMLAttribute* a = node->getAttribute(name);
  return a ? static_cast<float>(a->getDouble()) : fallback;
}

bool attrBool(const XMLNode& node, const wchar_t* name, bool fallback) {
  const XMLAttribute* a = node.getAttribute(name);
  return a ? a->getBool() : fallback;
}

D3DXVECTOR3 childXYZ(const XMLNode& node, const wchar_t* child, const D3DXVECTOR3& fallback) {
  const XMLNode* c = node.getChild(child);
  return D3DXVECTOR3(attrFloat(c, L"X", fallback.x), attrFloat(c, L"Y", fallback.y), attrFloat(c, L"Z", fallback.z));
}

// Yaw, pitch, roll of a child (degrees).
D3DXVECTOR3 childAngles(const XMLNode& node, const wchar_t* child) {
  const XMLNode* c = node.getChild(child);
  // The vector holds yaw in x, pitch in y and roll in z; the code that uses it relies on this
  // order.
  return D3DXVECTOR3(attrFloat(c, L"YAW", 0.0f), attrFloat(c, L"PITCH", 0.0f), attrFloat(c, L"ROLL", 0.0f));
}

// "ANZAHL" as a count; a negative text makes no copies, one above the limit
// is cut (both logged).
unsigned readCount(const XMLNode& node, const wchar_t* method, int limit) {
  // Without the attribute there are no copies. The limit must not be negative, since the cast
  // below would turn it into a huge count.
  const XMLAttribute* a = node.getAttribute(L"ANZAHL");
  if (a == nullptr) return 0;
  const int value = a->getInt();
  if (value < 0) {
    arrangementLogLine(25, LOG_TYPE_ERROR,
                       std::wstring(method) + L": ANZAHL " + std::to_wstring(value) + L" < 0, keine Kopien");
    return 0;
  }
  if (value > limit) {
    arrangementLogLine(25, LOG_TYPE_ERROR,
                       std::wstring(method) + L": ANZAHL " + std::to_wstring(value) + L" zu gross, " +
                           std::to_wstring(limit) + L" Kopien");
    return static_cast<unsigned>(limit);
  }
  return static_cast<unsigned>(value);
}

// The index of the weighted random choice (one draw), with an optional
// override of the drawn index; clamped into the list.
std::size_t chooseSource(const std::vector<ArrangementSource>& sources, const int* override = nullptr) {
  // The shares must already be running sums, as loadArrangement leaves them. Weights 1 and 3
  // become 0.25 and 1.0: r = 0.25 picks source 0, r = 0.6 picks source 1. The draw is made even
  // when an override follows, so an overridden instance does not shift the later random numbers.
  const double r = draw01();
  // Starts one past the end: if rounding leaves the last running sum just below r, no share
  // matches and the clamp below picks the last source.
  long long index = static_cast<long long>(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].share >= r) {
      index = static_cast<long long>(i);
      break;
    }
  }
  if (override != nullptr) index = *override;
  // An override of -3 becomes 0, and 9 with four sources becomes 3. The list must not be empty,
  // because the result would then be 0 with nothing to index; loadArrangement returns early in
  // that case.
  const long long last = static_cast<long long>(sources.size()) - 1;
  if (index > last) index = last;
  if (index < 0) index = 0;
  return static_cast<std::size_t>(index);
}

// Scale draws: x, y, z between the limits, then with the symmetric switch
// one more fraction that replaces all three.
D3DXVECTOR3 drawScale(const XMLNode& node) {
  const D3DXVECTOR3 minimum = childXYZ(node, L"MINSCALE", D3DXVECTOR3(1, 1, 1));
  const D3DXVECTOR3 maximum = childXYZ(node, L"MAXSCALE", D3DXVECTOR3(1, 1, 1));
  D3DXVECTOR3 scale;
  for (int i = 0; i < 3; ++i) scale[i] = drawBetween(minimum[i], maximum[i]);  // x, y, z in this order
  if (attrBool(node, L"SCALE_SYMETRIC", true)) {
    // One shared fraction keeps the axes in step: limits (1, 1, 1) and (2, 3, 1) with a drawn 0.5
    // give (1.5, 2, 1). The three draws above are still used up, so a symmetric scale costs four
    // draws and a free one three.
    const float s = static_cast<float>(1.0 - draw01());
    scale = minimum + s * (maximum - minimum);
  }
  return scale;
}

// The rotation that tilts +y onto the terrain normal at p (angle sign +1 or
// -1).
D3DXQUATERNION terrainTilt(const ObjektManager::TerrainAccess& terrain, const D3DXVECTOR3& p, float sign) {
  // The terrain must be set; the callers test it first.
  D3DXVECTOR3 n = terrain.getNormalAtWorld(p);
  D3DXVec3Normalize(&n, &n);
  // The y part of a unit normal is the cosine of its angle to +y. Rounding can push it slightly
  // past 1, where acos would return NaN, hence the clamp.
  const float a = std::acos(std::clamp(n.y, -1.0f, 1.0f));
  // This is the cross product of +y and the normal, a horizontal axis at right angles to both. The
  // normal (0.6, 0.8, 0) gives an angle of about 36.9 degrees around (0, 0, -0.6). On level ground
  // the axis has no length, but the angle is 0 as well.
  const D3DXVECTOR3 axis(n.z, 0.0f, -n.x);
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, sign * a);
  return q;
}

// The order of the arguments matters: D3DX defines this product as rotation a followed by rotation
// b.
D3DXQUATERNION multiply(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  D3DXQUATERNION q;
  D3DXQuaternionMultiply(&q, &a, &b);
  return q;
}

// Takes radians, unlike the angles in the configuration, so callers multiply by kDegToRad first.
D3DXQUATERNION yawPitchRoll(float yaw, float pitch, float roll) {
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
  return q;
}

}  // namespace

// The angle of the direction counted from +x towards +y, in degrees from -90 to 270. atan covers
// just the right half-plane, so 180 degrees are added on the left: (1, -1) gives -45 and (-1, 1)
// gives -45 + 180 = 135.
float directionToDegrees(const D3DXVECTOR2& direction) {
  D3DXVECTOR2 d;
  D3DXVec2Normalize(&d, &direction);
  float radians;
  // A vertical direction is settled here because y / x would divide by zero: 270 degrees for a
  // negative y, otherwise 90.
  if (d.x == 0.0f) radians = d.y < 0.0f ? 4.712389f : 1.5707964f;
  else if (d.x > 0.0f) radians = std::atan(d.y / d.x);
  else radians = std::atan(d.y / d.x) + 3.1415927f;
  return radians * 57.295776f;
}

// No "HEIGHTMAP", no terrain source and an unknown name all give an empty access. Callers test it
// and then place their copies without ground.
ObjektManager::TerrainAccess ObjektManager::findTerrain(const XMLNode& node) const {
  const XMLAttribute* name = node.getAttribute(L"HEIGHTMAP");
  if (name == nullptr || !m_terrainSource) return TerrainAccess();
  TerrainAccess terrain = m_terrainSource(name->getValue());
  return terrain ? terrain : TerrainAccess();
}

// Clones the source and names the clone after it with a running number: "Tanne" with copies at 2
// gives "Tanne_INSTANZ_2" and moves the counter to 3. The arrange methods share the source list by
// reference, so numbering goes on from one method to the next within a loadArrangement call.
BaseObjekt* ObjektManager::makeCopy(ArrangementSource& source) {
  BaseObjekt* copy = source.object->clone();
  if (copy == nullptr) {
    arrangementLogLine(25, LOG_TYPE_ERROR, L"\"" + source.object->getName() + L"\" kann nicht kopiert werden");
    return nullptr;
  }
  copy->setName(source.object->getName() + L"_INSTANZ_" + std::to_wstring(source.copies));
  ++source.copies;
  return copy;
}

// Hands the clone's reference to the registry. A refused copy is released by add, so the caller
// must not touch it afterwards; that is why position, scale and rotation are set before this call.
bool ObjektManager::registerCopy(BaseObjekt* copy, const BaseObjekt* source, std::vector<BaseObjekt*>& out) {
  if (!add(copy, true)) return false;
  out.push_back(copy);
  // The copy follows its source: if the source is not in a scene graph, the copy is registered but
  // not inserted into the scene.
  if (source->getSceneGraph() != nullptr && m_sceneInserter) m_sceneInserter(copy);
  return true;
}

// Works in three stages: collect the named sources, turn their weights into running sums for
// chooseSource, then run the arrange method of each matching child and join the copies in order.
std::vector<BaseObjekt*> ObjektManager::loadArrangement(const XMLNode& node) {
  std::vector<BaseObjekt*> result;
  std::vector<ArrangementSource> sources;
  double total = 0.0;
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"SRC_OBJECT") continue;
    const XMLAttribute* name = child->getAttribute(L"NAME");
    BaseObjekt* object = name ? find(name->getValue()) : nullptr;
    // An entry without a name or with an unknown one is left out, and the remaining sources share
    // the whole weight between them.
    if (object == nullptr) continue;
    const XMLAttribute* prop = child->getAttribute(L"PROP");
    ArrangementSource source;
    source.object = object;
    source.share = prop ? prop->getDouble() : 1.0;
    total += source.share;
    sources.push_back(source);
  }
  if (sources.empty()) return result;
  // Written as a negation so that a NaN sum is caught too; the division below would otherwise
  // carry it into the shares.
  if (!(total > 0.0) || !std::isfinite(total)) {
    // Weights that add up to nothing: every source equally likely.
    arrangementLogLine(25, LOG_TYPE_ERROR,
                       L"PROP-Summe " + std::to_wstring(total) + L", alle Quellen gleich gewichtet");
    for (ArrangementSource& s : sources) s.share = 1.0;
    total = static_cast<double>(sources.size());
  }
  double cumulative = 0.0;
  for (ArrangementSource& s : sources) {
    // From here on share no longer holds a weight but the upper end of the source's range: weights
    // 1, 1 and 2 become 0.25, 0.5 and 1.0.
    cumulative += s.share / total;
    s.share = cumulative;
  }

  using Method = std::vector<BaseObjekt*> (ObjektManager::*)(std::vector<ArrangementSource>&, const XMLNode&);
  const std::pair<const wchar_t*, Method> methods[] = {
      {L"INSTANZEN", &ObjektManager::arrangeInstances}, {L"RANDOM", &ObjektManager::arrangeRandom},
      {L"SPLINE", &ObjektManager::arrangeAlongSpline},  {L"PARAMETER", &ObjektManager::arrangeByParameter},
      {L"TREE", &ObjektManager::arrangeTrees},
  };
  // The outer loop runs over the table, so "INSTANZEN" children are handled before "RANDOM" ones
  // even if they stand later in the node. This order settles the random draws and the copy
  // numbers.
  for (const auto& [kind, method] : methods) {
    for (const XMLNode* child : node.getChildren()) {
      if (child->getName() != kind) continue;
      const std::vector<BaseObjekt*> copies = (this->*method)(sources, *child);
      result.insert(result.end(), copies.begin(), copies.end());
    }
  }
  return result;
}

std::vector<BaseObjekt*> ObjektManager::arrangeInstances(std::vector<ArrangementSource>& sources, const XMLNode& node) {
  std::vector<BaseObjekt*> out;
  const TerrainAccess terrain = findTerrain(node);
  const float minY = attrFloat(&node, L"MIN_Y", kLowestFloat);
  const bool rotateXZ = attrBool(node, L"ROTATE_XZ", false);
  for (const XMLNode* instance : node.getChildren()) {
    if (instance->getName() != L"INSTANZ") continue;
    const XMLAttribute* overrideAttr = instance->getAttribute(L"OBJEKT_OVERRIDE");
    const int overrideIndex = overrideAttr ? overrideAttr->getInt() : 0;
    ArrangementSource& source = sources[chooseSource(sources, overrideAttr ? &overrideIndex : nullptr)];
    BaseObjekt* copy = makeCopy(source);
    // A source that cannot be cloned ends this method; copies registered before it stay and are
    // returned.
    if (copy == nullptr) break;

    // Missing coordinates come from the clone, which still stands where its source does.
    D3DXVECTOR3 position = childXYZ(*instance, L"POSITION", copy->getPosition());
    if (terrain) {
      if (const XMLNode* param = instance->getChild(L"POSITION_PARAM")) {
        // On a terrain "POSITION_PARAM" takes precedence over "POSITION", and the terrain supplies
        // all three coordinates.
        position = terrain.getWorldPosition(D3DXVECTOR2(attrFloat(param, L"X", 0.0f), attrFloat(param, L"Y", 0.0f)));
      } else {
        // With a terrain, y is a height above ground: ground at 12 and Y = 0.5 give 12.5.
        position.y = terrain.getHeightAtWorld(position) + position.y;
      }
    }
    if (position.y <= minY) position.y = minY;
    copy->setPosition(position);

    D3DXVECTOR3 scale = copy->getScale();
    if (const XMLNode* s = instance->getChild(L"SCALE")) {
      const bool multiply = attrBool(*instance, L"MULTIPLY_SCALES", false);
      const wchar_t* keys[3] = {L"X", L"Y", L"Z"};
      for (int i = 0; i < 3; ++i) {
        // An axis without an attribute keeps the source's scale. For a source scale of 2 and a
        // value of 1.5 the result is 3 with "MULTIPLY_SCALES" and 1.5 without.
        if (const XMLAttribute* a = s->getAttribute(keys[i])) {
          const float value = static_cast<float>(a->getDouble());
          scale[i] = multiply ? scale[i] * value : value;
        }
      }
    }
    copy->setScale(scale);

    const XMLNode* rotation = instance->getChild(L"ROTATION");
    const D3DXVECTOR3 angles = childAngles(*instance, L"ROTATION");
    if (rotation != nullptr) copy->setRotationYawPitchRoll(angles);
    // Comes after "ROTATION" and so replaces it when both are given.
    if (const XMLNode* quat = instance->getChild(L"ROTATION_QUAT")) {
      D3DXQUATERNION q(attrFloat(quat, L"X", 0.0f), attrFloat(quat, L"Y", 0.0f), attrFloat(quat, L"Z", 0.0f),
                       attrFloat(quat, L"W", 1.0f));
      // Configured numbers seldom have exactly unit length, which a rotation quaternion needs.
      D3DXQuaternionNormalize(&q, &q);
      copy->setRotationQuaternion(q);
    }
    // Replaces both rotations set above; of these, just the "ROTATION" angles enter the result.
    // The normal is taken at the copy's position, so the position has to be set earlier.
    if (terrain && rotateXZ) {
      const D3DXQUATERNION ypr = yawPitchRoll(angles.x * kDegToRad, angles.y * kDegToRad, angles.z * kDegToRad);
      copy->setRotationQuaternion(multiply(terrainTilt(terrain, copy->getPosition(), -1.0f), ypr));
    }
    registerCopy(copy, source.object, out);
  }
  return out;
}

std::vector<BaseObjekt*> ObjektManager::arrangeRandom(std::vector<ArrangementSource>& sources, const XMLNode& node) {
  std::vector<BaseObjekt*> out;
  const unsigned count = readCount(node, L"RANDOM", m_arrangementCopyLimit);
  const D3DXVECTOR3 minPos = childXYZ(node, L"MINPOS", D3DXVECTOR3(0, 0, 0));
  const D3DXVECTOR3 maxPos = childXYZ(node, L"MAXPOS", D3DXVECTOR3(0, 0, 0));
  const D3DXVECTOR3 minRot = childAngles(node, L"MINROT");
  const D3DXVECTOR3 maxRot = childAngles(node, L"MAXROT");
  for (unsigned k = 0; k < count; ++k) {
    D3DXVECTOR3 position;
    // The draws per copy run in a fixed order: position, scale, angles, source. The spline and
    // parameter methods draw the source before the scale, so these loops cannot be merged without
    // changing layouts.
    for (int i = 0; i < 3; ++i) position[i] = drawBetween(minPos[i], maxPos[i]);
    const D3DXVECTOR3 scale = drawScale(node);
    D3DXVECTOR3 angles;
    for (int i = 0; i < 3; ++i) angles[i] = drawBetween(minRot[i], maxRot[i]);
    ArrangementSource& source = sources[chooseSource(sources)];
    BaseObjekt* copy = makeCopy(source);
    if (copy == nullptr) break;
    copy->setPosition(position);
    copy->setScale(scale);
    copy->setRotationYawPitchRoll(angles);
    registerCopy(copy, source.object, out);
  }
  return out;
}

std::vector<BaseObjekt*> ObjektManager::arrangeAlongSpline(std::vector<ArrangementSource>& sources,
                                                           const XMLNode& node) {
  std::vector<BaseObjekt*> out;
  const XMLAttribute* splineName = node.getAttribute(L"SPLINE_NAME");
  const Spline* managed = nullptr;
  if (m_splineSource) managed = m_splineSource(splineName ? splineName->getValue() : std::wstring());
  else arrangementLogLine(25, LOG_TYPE_ERROR, L"SPLINE: keine Splines vorhanden");
  if (managed == nullptr) return out;
  // Works on its own spline object, because "CHANGE_SPLINE" below rewrites the control points.
  Spline spline(*managed);

  const unsigned count = readCount(node, L"SPLINE", m_arrangementCopyLimit);
  const float minDist = attrFloat(&node, L"MIN_DIST", 0.0f);
  const float maxDist = attrFloat(&node, L"MAX_DIST", 2147483648.0f);
  const float startPos = attrFloat(&node, L"START_POS", 0.0f);
  const float startParam = attrFloat(&node, L"START_PARAM", 0.0f);
  const bool exact = attrBool(node, L"USE_EXACT_DISTANCE", true);
  const bool rotateY = attrBool(node, L"ROTATE_Y", false);
  const float rotateYOffset = attrFloat(&node, L"ROTATION_Y_OFFSET", 0.0f);
  const bool rotateXZ = attrBool(node, L"ROTATE_XZ", false);
  const bool placeOnTerrain = attrBool(node, L"PLACE_ON_HEIGHTMAP", false);
  const float minY = attrFloat(&node, L"MIN_Y", kLowestFloat);
  const TerrainAccess terrain = findTerrain(node);
  const D3DXVECTOR3 minRot = childAngles(node, L"MINROT");
  const D3DXVECTOR3 maxRot = childAngles(node, L"MAXROT");
  const XMLNode* minShift = node.getChild(L"MIN_VERSCHIEBUNG");
  const XMLNode* maxShift = node.getChild(L"MAX_VERSCHIEBUNG");
  const float minDir = attrFloat(minShift, L"DIR", 0.0f), maxDir = attrFloat(maxShift, L"DIR", 0.0f);
  const float minNorm = attrFloat(minShift, L"NORM", 0.0f), maxNorm = attrFloat(maxShift, L"NORM", 0.0f);
  const float minBinorm = attrFloat(minShift, L"BINORM", 0.0f), maxBinorm = attrFloat(maxShift, L"BINORM", 0.0f);

  if (const XMLNode* change = node.getChild(L"CHANGE_SPLINE")) {
    const double sx = attrFloat(change, L"PARAM_S_X", 1.0f);
    const double sy = attrFloat(change, L"PARAM_S_Y", 1.0f);
    for (SplinePoint& p : spline.getControlPoints()) {
      // Scales the points down to terrain parameters: x = 512 with PARAM_S_X = 1024 gives 0.5.
      // With a terrain the next step turns the pair back into a world position on the ground.
      p.position.x = static_cast<float>(p.position.x / sx);
      p.position.z = static_cast<float>(p.position.z / sy);
      if (terrain) p.position = terrain.getWorldPosition(D3DXVECTOR2(p.position.x, p.position.z));
      if (p.position.y <= minY) p.position.y = minY;
    }
    // The points have moved, so the spline has to be rebuilt before its length and distances are
    // read below.
    spline.rebuild();
  }

  const float length = spline.getLength();
  float spacing = length / static_cast<float>(count);
  if (maxDist <= spacing) spacing = maxDist;
  // Applied last, so "MIN_DIST" wins if the limits contradict each other. A length of 100 and 40
  // copies give a spacing of 2.5; with MIN_DIST = 4 it becomes 4, and the spline is used up after
  // about 25 copies.
  if (spacing <= minDist) spacing = minDist;
  const float start = startPos + spline.getDistanceAtParam(startParam);
  const auto pointAt = [&](float travelled) {
    // The remainder wraps past the end: length 100, start 80 and travelled 30 give 110, which is
    // distance 10 from the beginning.
    return spline.getPointAtParam(spline.getParamAtDistance(std::fmod(travelled + start, length)));
  };

  float travelled = 0.0f;
  // These shifts and the position outlive a round: the end of each round works out where the next
  // copy will stand.
  float e = 0.0f, n = 0.0f, b = 0.0f;
  D3DXVECTOR3 position(0.0f, 0.0f, 0.0f);
  for (unsigned k = 0; k < count; ++k) {
    // Ends after one lap even if fewer copies than requested were made; the negated test also
    // stops on a NaN length.
    if (!(travelled < length)) break;
    SplinePoint p = pointAt(travelled);
    ArrangementSource& source = sources[chooseSource(sources)];
    BaseObjekt* copy = makeCopy(source);
    if (copy == nullptr) break;
    D3DXVec3Normalize(&p.norm, &p.norm);
    D3DXVec3Normalize(&p.binorm, &p.binorm);
    D3DXVec3Normalize(&p.dir, &p.dir);
    // The first copy has no earlier round to place it, so it draws its own shifts. The order here
    // is b, n, e, while the end of the loop draws e, n, b; swapping either changes the layout.
    if (k == 0) {
      b = drawBetween(minBinorm, maxBinorm);
      n = drawBetween(minNorm, maxNorm);
      e = drawBetween(minDir, maxDir);
      position = p.position + e * p.dir + n * p.norm + b * p.binorm;
    }
    if (placeOnTerrain && terrain) {
      const float r = drawBetween(minNorm, maxNorm);
      // Replaces the height from the spline, including any vertical part of the shifts, with the
      // ground height plus a fresh draw from the "NORM" range.
      position.y = terrain.getHeightAtWorld(position) + r;
    }
    if (position.y <= minY) position.y = minY;
    copy->setPosition(position);
    // Taken after the terrain and floor steps, so the next gap is measured from where this copy
    // really stands.
    const D3DXVECTOR3 previous = position;
    copy->setScale(drawScale(node));

    D3DXQUATERNION q(0.0f, 0.0f, 0.0f, 1.0f);
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    if (rotateY) {
      // The copy's yaw follows the binormal in the xz plane instead of a random draw: a binormal
      // along +z is 90 degrees and gives a yaw of -90 with no offset.
      q = yawPitchRoll(-(directionToDegrees(D3DXVECTOR2(p.binorm.x, p.binorm.z)) + rotateYOffset) * kDegToRad, 0.0f,
                       0.0f);
    } else {
      yaw = drawBetween(minRot.x, maxRot.x) * kDegToRad;
    }
    if (terrain && rotateXZ) {
      // The tilt takes the place of random pitch and roll, so this branch draws no numbers.
      q = multiply(q, terrainTilt(terrain, copy->getPosition(), 1.0f));
    } else {
      pitch = drawBetween(minRot.y, maxRot.y) * kDegToRad;
      roll = drawBetween(minRot.z, maxRot.z) * kDegToRad;
    }
    copy->setRotationQuaternion(multiply(q, yawPitchRoll(yaw, pitch, roll)));
    registerCopy(copy, source.object, out);

    e = drawBetween(minDir, maxDir);
    n = drawBetween(minNorm, maxNorm);
    b = drawBetween(minBinorm, maxBinorm);
    const auto candidateAt = [&](float t) {
      const SplinePoint q2 = pointAt(t);
      return q2.position + e * q2.dir + n * q2.norm + b * q2.binorm;
    };
    if (exact) {
      for (int i = 0; i < 100; ++i) {
        // Walks on in steps of a fiftieth of the spacing until the straight line from the previous
        // copy is long enough. A spacing of 5 means steps of 0.1 and, through the limit of 100
        // steps, at most 10 along the spline, so the search ends even if the gap is never reached.
        travelled += spacing / 50.0f;
        position = candidateAt(travelled);
        const D3DXVECTOR3 gap = position - previous;
        if (D3DXVec3Length(&gap) >= spacing) break;
      }
    } else {
      // Measures along the spline instead, so copies in a bend stand closer together than the
      // spacing in a straight line.
      travelled += spacing;
      position = candidateAt(travelled);
    }
  }
  return out;
}

std::vector<BaseObjekt*> ObjektManager::arrangeByParameter(std::vector<ArrangementSource>& sources,
                                                           const XMLNode& node) {
  std::vector<BaseObjekt*> out;
  const XMLNode* parameter = node.getChild(L"PARAMETER");
  if (parameter == nullptr) return out;
  if (!m_placementMapBuilder) {
    arrangementLogLine(25, LOG_TYPE_ERROR, L"PARAMETER: keine Parameterkarten vorhanden, keine Kopien");
    return out;
  }
  const PlacementMap map = m_placementMapBuilder(*parameter);
  if (!map) return out;
  const unsigned count = readCount(node, L"PARAMETER", m_arrangementCopyLimit);
  const bool rotateXZ = attrBool(node, L"ROTATE_XZ", false);
  const TerrainAccess terrain = findTerrain(node);
  const float minY = attrFloat(&node, L"MIN_Y", kLowestFloat);
  const D3DXVECTOR3 minRot = childAngles(node, L"MINROT");
  const D3DXVECTOR3 maxRot = childAngles(node, L"MAXROT");
  for (unsigned k = 0; k < count; ++k) {
    float u = 0.0f, v = 0.0f;
    bool found = false;
    // Draws points until the map gives at least 0.5 at one of them, so copies gather where the map
    // is high. The attempt limit keeps a map with no such place from looping forever.
    for (int attempt = 0; attempt < kMaxPlacementAttempts && !found; ++attempt) {
      u = static_cast<float>(1.0 - draw01());
      v = static_cast<float>(1.0 - draw01());
      found = map(u, v) >= 0.5f;
    }
    if (!found) {
      arrangementLogLine(
          25, LOG_TYPE_ERROR,
          L"PARAMETER: nach " + std::to_wstring(kMaxPlacementAttempts) + L" Versuchen kein Platz, Abbruch");
      // Gives up on the remaining copies as well, since they would search the same map; copies
      // already placed are returned.
      break;
    }
    ArrangementSource& source = sources[chooseSource(sources)];
    BaseObjekt* copy = makeCopy(source);
    if (copy == nullptr) break;
    // Without a terrain u and v serve directly as world x and z, so the copies lie in the unit
    // square at height 0 before the floor is applied.
    D3DXVECTOR3 position(u, 0.0f, v);
    if (terrain) position = terrain.getWorldPosition(D3DXVECTOR2(u, v));
    if (position.y <= minY) position.y = minY;
    copy->setPosition(position);
    copy->setScale(drawScale(node));
    // Yaw is drawn in either case; pitch and roll are drawn only when the terrain tilt does not
    // replace them.
    const float yaw = drawBetween(minRot.x, maxRot.x) * kDegToRad;
    D3DXQUATERNION q(0.0f, 0.0f, 0.0f, 1.0f);
    float pitch = 0.0f, roll = 0.0f;
    if (terrain && rotateXZ) {
      q = terrainTilt(terrain, copy->getPosition(), -1.0f);
    } else {
      pitch = drawBetween(minRot.y, maxRot.y) * kDegToRad;
      roll = drawBetween(minRot.z, maxRot.z) * kDegToRad;
    }
    copy->setRotationQuaternion(multiply(q, yawPitchRoll(yaw, pitch, roll)));
    registerCopy(copy, source.object, out);
  }
  return out;
}

std::vector<BaseObjekt*> ObjektManager::arrangeTrees(std::vector<ArrangementSource>& sources, const XMLNode& node) {
  std::vector<BaseObjekt*> out;
  const XMLAttribute* treeName = node.getAttribute(L"BAUMOBJEKT");
  BaseObjekt* treeObject = treeName ? find(treeName->getValue()) : nullptr;
  const BaumInstanceSource* trees = dynamic_cast<const BaumInstanceSource*>(treeObject);
  // The cast of a null pointer is null, so a missing attribute, an unknown name and an object that
  // is no tree source all end here.
  if (trees == nullptr) return out;
  // A local list, so the random choice below can remove entries without changing the tree object.
  std::vector<BaumInstanz> list = trees->getAllInstances();
  const XMLAttribute* countAttr = node.getAttribute(L"ANZAHL");
  bool randomInstance = attrBool(node, L"RANDOM_INSTANCE", true);
  unsigned wanted = static_cast<unsigned>(list.size());
  // A missing count or -1 means one copy per tree instance in list order, whatever
  // "RANDOM_INSTANCE" says.
  if (countAttr == nullptr || countAttr->getInt() == -1) randomInstance = false;
  else wanted = static_cast<unsigned>(countAttr->getInt());
  const std::size_t copies = std::min<std::size_t>(list.size(), wanted);
  const bool randomTree = attrBool(node, L"RANDOM_TREE", true);
  const float factor = attrFloat(&node, L"SCALE_FAKTOR", 1.0f);
  const std::vector<BaumInstanz> ordered = list;
  for (std::size_t i = 0; i < copies; ++i) {
    BaumInstanz record;
    if (randomInstance) {
      const std::size_t k = static_cast<std::size_t>(win32::rand()) % list.size();
      record = list[k];
      // Removing the chosen record keeps it from being used twice. The list cannot run empty
      // before the loop ends, because copies is at most its initial size.
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      record = ordered[i];
    }
    std::size_t index = 0;
    if (randomTree) {
      index = chooseSource(sources);
    } else {
      // Converting NaN or a float outside the int range is undefined, so both are dealt with
      // before the cast. With two sources a tree type of 2.7 becomes 2 and is then clamped to
      // index 1.
      const float kind = std::isnan(record.treeType) ? 0.0f : std::clamp(record.treeType, -1.0e6f, 1.0e6f);
      const int wantedIndex = static_cast<int>(kind);
      index = static_cast<std::size_t>(std::clamp(wantedIndex, 0, static_cast<int>(sources.size()) - 1));
    }
    ArrangementSource& source = sources[index];
    BaseObjekt* copy = makeCopy(source);
    if (copy == nullptr) break;
    copy->setPosition(record.position);
    const D3DXVECTOR3 s = copy->getScale();
    // The factors multiply per axis: source scale 2, record 1.5 and SCALE_FAKTOR 0.5 give 1.5.
    copy->setScale(
        D3DXVECTOR3(s.x * record.scale.x * factor, s.y * record.scale.y * factor, s.z * record.scale.z * factor));
    copy->setRotationYawPitchRoll(D3DXVECTOR3(record.yaw, 0.0f, 0.0f));
    // The steps of registerCopy are written out here so that the tree's name is set before the
    // copy enters the scene. A refused copy has been released by add, so the loop moves on without
    // touching it.
    if (!add(copy, true)) continue;
    out.push_back(copy);
    copy->setTreeInstance(treeObject->getName());
    if (source.object->getSceneGraph() != nullptr && m_sceneInserter) m_sceneInserter(copy);
  }
  return out;
}

}  // namespace Trov
