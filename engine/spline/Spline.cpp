/*
 * Evaluates a curve through control points by real-valued parameter, converts between parameter
 * and distance, and finds the nearest place on it. The whole part of a parameter picks a segment,
 * whose start point holds a null-ended list of channels; each channel runs one interpolation rule
 * and writes the fields in its mask. Segments near the ends read phantom points from m_before and
 * m_after. rebuild derives phantoms, chord sums, frames and the position cache from
 * m_controlPoints, so it has to run after each change to them. Distances are measured along the
 * straight chords between control points, not along the curved path.
 */
#include "engine/spline/Spline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/File.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"

namespace Trov {

namespace {

// The squared distance a nearest search starts with: 2^31.
constexpr float kNoNearest = 2147483648.0f;

void splineLog(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, text + L"\n", true);
}

// Index v follows the order of the channel mask, three bits to a vector, so field b lives in
// vector b / 3 as component b % 3. Anything outside 0 to 3 ends at the user data.
D3DXVECTOR3& vectorOf(SplinePoint& p, int v) {
  switch (v) {
    case 0:
      return p.position;
    case 1:
      return p.dir;
    case 2:
      return p.norm;
    case 3:
      return p.binorm;
    default:
      return p.userData;
  }
}

// The cast only lets the const overload share the switch; nothing is written, and the result is
// const again.
const D3DXVECTOR3& vectorOf(const SplinePoint& p, int v) { return vectorOf(const_cast<SplinePoint&>(p), v); }

// The segment start of a parameter (truncated toward zero, kept within a
// range that any index clamps from) and its fraction.
int segmentOf(float t, float& fraction) {
  // std::clamp hands a NaN through, and converting NaN to int is undefined, so it becomes 0 first.
  if (std::isnan(t)) t = 0.0f;
  // The bound keeps the cast within int and leaves room for the callers' a - 1 and a + 2. For
  // example, 2.25 gives segment 2 and fraction 0.25, while -0.5 gives segment 0 and fraction -0.5,
  // which extends segment 0 backwards instead of entering segment -1.
  t = std::clamp(t, -1.0e7f, 1.0e7f);
  const int a = static_cast<int>(t);
  fraction = t - static_cast<float>(a);
  return a;
}

// Frame from a direction: BINORM = n x up, NORM = BINORM x n.
void frameFromDirection(SplinePoint& p) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &p.dir);
  // This is the cross product with up = (0, 1, 0) written out. A direction of (0, 0, 2) gives n =
  // (0, 0, 1), binorm (-1, 0, 0) and norm (0, 1, 0). The binorm is as long as the horizontal part
  // of n, so a vertical direction leaves binorm and norm at zero. p.dir keeps its own length.
  p.binorm = D3DXVECTOR3(-n.z, 0.0f, n.x);
  D3DXVec3Cross(&p.norm, &p.binorm, &n);
}

float attributeFloat(const XMLNode& node, const wchar_t* name, float fallback) {
  const XMLAttribute* a = node.getAttribute(name);
  return a ? a->getFloat() : fallback;
}

bool attributeBool(const XMLNode& node, const wchar_t* name, bool fallback) {
  const XMLAttribute* a = node.getAttribute(name);
  return a ? a->getBool() : fallback;
}

// Blank-separated values of an attribute (tabs count as blanks too).
std::vector<std::wstring> attributeWords(const XMLNode& node, const wchar_t* name) {
  std::vector<std::wstring> words;
  const XMLAttribute* a = node.getAttribute(name);
  if (a == nullptr) return words;
  std::wstring word;
  for (wchar_t c : a->getValue()) {
    if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last word has no blank behind it to push it out of the loop.
  if (!word.empty()) words.push_back(word);
  return words;
}

int wordInt(const std::wstring& word) { return XMLProperty(word).getInt(); }
float wordFloat(const std::wstring& word) { return XMLProperty(word).getFloat(); }

// A missing node or a missing coordinate leaves the old value, which lets a control point override
// just parts of its defaults.
void readXYZ(D3DXVECTOR3& v, const XMLNode* node) {
  if (node == nullptr) return;
  v.x = attributeFloat(*node, L"X", v.x);
  v.y = attributeFloat(*node, L"Y", v.y);
  v.z = attributeFloat(*node, L"Z", v.z);
}

// Ties a word to field bits: bit b stands for field b of SplinePoint::field. NORM_Y is 0x80, bit
// 7, and 7 / 3 = 2 with 7 % 3 = 1 picks the y of the norm. A whole-vector word is the sum of its
// three components.
struct MaskWord {
  const wchar_t* word;
  std::uint32_t bits;
};

constexpr MaskWord kMaskWords[] = {
    {L"POS_X", 0x1},         {L"POS_Y", 0x2},         {L"POS_Z", 0x4},         {L"POS", 0x7},
    {L"DIR_X", 0x8},         {L"DIR_Y", 0x10},        {L"DIR_Z", 0x20},        {L"DIR", 0x38},
    {L"NORM_X", 0x40},       {L"NORM_Y", 0x80},       {L"NORM_Z", 0x100},      {L"NORM", 0x1C0},
    {L"BINORM_X", 0x200},    {L"BINORM_Y", 0x400},    {L"BINORM_Z", 0x800},    {L"BINORM", 0xE00},
    {L"USERDATA_X", 0x1000}, {L"USERDATA_Y", 0x2000}, {L"USERDATA_Z", 0x4000}, {L"USERDATA", 0x7000},
};

}  // namespace

// ------------------------------------------------------------- SplinePoint

SplinePoint::SplinePoint() {
  for (int c = 0; c < kChannelCount; ++c) {
    functions[c] = nullptr;
    kinds[c] = 0;
    masks[c] = 0;
    params[c] = 0.0f;
  }
  // The null functions behind channel 0 end the channel list, since the evaluators stop at the
  // first one. A fresh point therefore interpolates all its fields linearly.
  functions[0] = &Spline::interpolateLinear;
  masks[0] = SPLINE_MASK_ALL;
}

// Field numbers run through position, dir, norm, binorm and user data, three each, so field 13 is
// userData.y.
float SplinePoint::field(int b) const { return vectorOf(*this, b / 3)[b % 3]; }

void SplinePoint::setField(int b, float value) { vectorOf(*this, b / 3)[b % 3] = value; }

// ------------------------------------------------------------ construction

Spline::Spline() { rebuild(); }

Spline::Spline(const XMLNode& node) : Spline(node, 0) {}

// The depth counts how many AVERAGE sources enclose this spline. The public constructor starts at
// 0 and buildAverage passes one more on to each source, which is what ends a deep nesting.
Spline::Spline(const XMLNode& node, int depth) : NamedObject(node) { buildFromNode(node, depth); }

// The derived tables are copied along with the points, so no rebuild is needed. The channel
// functions get the spline as an argument, so a copy evaluates its own points.
Spline::Spline(const Spline& other)
    : NamedObject(other),
      m_chords(other.m_chords),
      m_chordSums(other.m_chordSums),
      m_positions(other.m_positions),
      m_catmullPosition(other.m_catmullPosition),
      m_controlPoints(other.m_controlPoints),
      m_before(other.m_before),
      m_after(other.m_after),
      m_length(other.m_length),
      m_loop(other.m_loop),
      m_average(other.m_average),
      m_builtFromNode(other.m_builtFromNode),
      m_node(other.m_node) {}

// The NamedObject part is not assigned, so the target keeps it as it was. No changed signal goes
// out here either, unlike after a rebuild.
Spline& Spline::operator=(const Spline& other) {
  if (this == &other) return *this;
  m_chords = other.m_chords;
  m_chordSums = other.m_chordSums;
  m_positions = other.m_positions;
  m_catmullPosition = other.m_catmullPosition;
  m_controlPoints = other.m_controlPoints;
  m_before = other.m_before;
  m_after = other.m_after;
  m_length = other.m_length;
  m_loop = other.m_loop;
  m_average = other.m_average;
  m_builtFromNode = other.m_builtFromNode;
  m_node = other.m_node;
  return *this;
}

Spline::~Spline() = default;

// ------------------------------------------------------------------ points

const SplinePoint* Spline::getControlPoint(int i) const {
  // Treats m_before, m_controlPoints and m_after as one sequence in which index 0 is the first
  // control point. With 4 points and 3 phantoms on each side, -1 is m_before[2], 4 is m_after[0],
  // and anything below -3 or above 6 sticks to the outermost phantom.
  const int n = static_cast<int>(m_controlPoints.size());
  // Null comes back for an empty spline alone. Callers rely on this: once one lookup has
  // succeeded, they use the neighbours unchecked.
  if (n == 0) return nullptr;
  if (n == 1) return &m_controlPoints[0];
  const int b = static_cast<int>(m_before.size());
  const int after = static_cast<int>(m_after.size());
  if (i >= 0 && i < n) return &m_controlPoints[static_cast<std::size_t>(i)];
  if (i < 0) {
    if (b == 0) return &m_controlPoints.front();
    if (i < -b) return &m_before.front();
    return &m_before[static_cast<std::size_t>(b + i)];
  }
  if (after == 0) return &m_controlPoints.back();
  if (i >= n + after) return &m_after.back();
  return &m_after[static_cast<std::size_t>(i - n)];
}

namespace {

// The fields of vector v (0 position .. 4 user data) in a channel mask.
std::uint32_t vectorBits(std::uint32_t mask, int v) { return (mask >> (3 * v)) & 7u; }

// Copies the masked components of one vector.
void takeMasked(D3DXVECTOR3& to, const D3DXVECTOR3& from, std::uint32_t bits) {
  if ((bits & 1u) != 0) to.x = from.x;
  if ((bits & 2u) != 0) to.y = from.y;
  if ((bits & 4u) != 0) to.z = from.z;
}

// Vector v of interpolateCatmullRom(spline, t), computed alone.
D3DXVECTOR3 catmullVector(const Spline& spline, float t, int v) {
  // The four lookups are dereferenced unchecked, so the spline needs at least one point. The
  // callers have already found the start point when they get here.
  float s = 0.0f;
  const int a = segmentOf(t, s);
  D3DXVECTOR3 out;
  D3DXVec3CatmullRom(&out, &vectorOf(*spline.getControlPoint(a - 1), v), &vectorOf(*spline.getControlPoint(a), v),
                     &vectorOf(*spline.getControlPoint(a + 1), v), &vectorOf(*spline.getControlPoint(a + 2), v), s);
  return out;
}

}  // namespace

// The Catmull-Rom channels (the tracks' usual ones) compute only the
// vectors their mask takes, each as the channel's own rule computes it;
// other channels are asked for their whole point.
bool Spline::applyKnownChannel(SplinePoint& result, SplineInterpolator function, std::uint32_t mask, float t,
                               float channelParam) const {
  // Returning true means the masked fields of result are written; false leaves result untouched,
  // and the caller runs the function itself.
  if (function == &Spline::interpolateCatmullRom) {
    for (int v = 0; v < 5; ++v) {
      if (const std::uint32_t bits = vectorBits(mask, v))
        takeMasked(vectorOf(result, v), catmullVector(*this, t, v), bits);
    }
    return true;
  }
  if (function == &Spline::interpolateCatmullRomFrame) {
    // The channel parameter is a look-ahead in parameter units, at most one segment either way. A
    // negative one looks back and so reverses the direction. NaN would slip through the clamp and
    // counts as 0.
    const float d = std::isnan(channelParam) ? 0.0f : std::clamp(channelParam, -1.0f, 1.0f);
    SplinePoint p;
    // The position is computed even when the mask leaves it out, because the direction is the
    // difference between a second sample and this one.
    p.position = catmullVector(*this, t, 0);
    const bool frame = (mask & (SPLINE_MASK_DIR | SPLINE_MASK_NORM | SPLINE_MASK_BINORM)) != 0;
    if (frame) {
      // dir has to be set before frameFromDirection, which derives norm and binorm from it.
      p.dir = catmullVector(*this, t + d, 0) - p.position;
      frameFromDirection(p);
    }
    if (vectorBits(mask, 4) != 0) p.userData = catmullVector(*this, t, 4);
    for (int v = 0; v < 5; ++v) {
      if (const std::uint32_t bits = vectorBits(mask, v)) takeMasked(vectorOf(result, v), vectorOf(p, v), bits);
    }
    return true;
  }
  return false;
}

// Gives the position, binorm and user data that getPointAtParam would give, without computing dir
// and norm for the caller. Both walk the channels by the same rules, so a change in one belongs in
// the other.
void Spline::getLapFieldsAtParam(float t, D3DXVECTOR3& position, D3DXVECTOR3& binorm, D3DXVECTOR3& userData) const {
  float s = 0.0f;
  const int a = segmentOf(t, s);
  const SplinePoint* start = getControlPoint(a);
  if (start == nullptr) {
    const SplinePoint none;
    position = none.position, binorm = none.binorm, userData = none.userData;
    return;
  }
  // A field that no channel takes keeps the value of the segment's start point.
  position = start->position, binorm = start->binorm, userData = start->userData;
  constexpr std::uint32_t kWanted = SPLINE_MASK_POS | SPLINE_MASK_BINORM | SPLINE_MASK_USERDATA;
  for (int c = 0; c < SplinePoint::kChannelCount; ++c) {
    const SplineInterpolator function = start->functions[c];
    if (function == nullptr) break;
    const std::uint32_t mask = start->masks[c] & kWanted;
    if (mask == 0) continue;
    // The vectors as the channel's rule computes them (see applyKnownChannel).
    D3DXVECTOR3 values[5];
    if (function == &Spline::interpolateCatmullRom) {
      // Vectors the mask leaves out stay unset in values; takeMasked reads none of them, because
      // their bits are 0.
      for (int v : {0, 3, 4}) {
        if (vectorBits(mask, v) != 0) values[v] = catmullVector(*this, t, v);
      }
    } else if (function == &Spline::interpolateCatmullRomFrame) {
      SplinePoint p;
      p.position = catmullVector(*this, t, 0);
      if (vectorBits(mask, 3) != 0) {
        const float d = std::isnan(start->params[c]) ? 0.0f : std::clamp(start->params[c], -1.0f, 1.0f);
        p.dir = catmullVector(*this, t + d, 0) - p.position;
        frameFromDirection(p);
      }
      if (vectorBits(mask, 4) != 0) p.userData = catmullVector(*this, t, 4);
      values[0] = p.position, values[3] = p.binorm, values[4] = p.userData;
    } else {
      const SplinePoint p = function(*this, t, start->params[c]);
      values[0] = p.position, values[3] = p.binorm, values[4] = p.userData;
    }
    // Channels are applied in list order, so where two masks overlap the later channel wins.
    takeMasked(position, values[0], vectorBits(mask, 0));
    takeMasked(binorm, values[3], vectorBits(mask, 3));
    takeMasked(userData, values[4], vectorBits(mask, 4));
  }
}

SplinePoint Spline::getPointAtParam(float t) const {
  float s = 0.0f;
  const int a = segmentOf(t, s);
  const SplinePoint* start = getControlPoint(a);
  if (start == nullptr) return SplinePoint();
  // Starting from a copy of the segment's start fills whatever no channel sets, including the flag
  // and the channel settings, which are not interpolated.
  SplinePoint result = *start;
  for (int c = 0; c < SplinePoint::kChannelCount; ++c) {
    if (start->functions[c] == nullptr) break;
    const std::uint32_t mask = start->masks[c];
    if (mask == 0) continue;
    // Each rule reads the spline and not result, so channels do not build on one another's output;
    // order matters just for overlapping masks.
    if (applyKnownChannel(result, start->functions[c], mask, t, start->params[c])) continue;
    const SplinePoint value = start->functions[c](*this, t, start->params[c]);
    for (int b = 0; b < SplinePoint::kFieldCount; ++b) {
      if ((mask & (1u << b)) != 0) result.setField(b, value.field(b));
    }
  }
  return result;
}

void Spline::buildPositionCache() {
  // Appends without clearing, so rebuild empties the lists first and makes the phantoms before it
  // calls this. The order before, control, after puts control point i at m_before.size() + i.
  for (const SplinePoint& p : m_before) m_positions.push_back(p.position);
  for (const SplinePoint& p : m_controlPoints) m_positions.push_back(p.position);
  for (const SplinePoint& p : m_after) m_positions.push_back(p.position);
  for (const SplinePoint& p : m_controlPoints) {
    // The channels that set any of the position's fields: one Catmull-Rom
    // rule setting all three.
    int setting = 0;
    bool catmull = false;
    for (int c = 0; c < SplinePoint::kChannelCount && p.functions[c] != nullptr; ++c) {
      const std::uint32_t mask = p.masks[c] & SPLINE_MASK_POS;
      if (mask == 0) continue;
      ++setting;
      // Each channel touching the position overwrites this, but the flag below counts only when
      // there was exactly one such channel, so it then describes that one.
      catmull = mask == SPLINE_MASK_POS && (p.functions[c] == &Spline::interpolateCatmullRom ||
                                            p.functions[c] == &Spline::interpolateCatmullRomFrame);
    }
    m_catmullPosition.push_back(setting == 1 && catmull ? 1 : 0);
  }
}

D3DXVECTOR3 Spline::getPositionAtParam(float t) const {
  float s = 0.0f;
  const int a = segmentOf(t, s);
  const int n = static_cast<int>(m_controlPoints.size());
  const int b = static_cast<int>(m_before.size());
  const int total = static_cast<int>(m_positions.size());
  // The quick path needs a segment starting at a real control point and tables that fit the point
  // lists. With fewer than two points rebuild leaves the tables empty, and the channel loop below
  // answers instead.
  if (a >= 0 && a < n && m_catmullPosition.size() == static_cast<std::size_t>(n) &&
      total == b + n + static_cast<int>(m_after.size()) && m_catmullPosition[static_cast<std::size_t>(a)] != 0) {
    // The sequence's positions as getControlPoint finds them (held to the
    // outermost phantoms).
    auto at = [&](int i) -> const D3DXVECTOR3& {
      return m_positions[static_cast<std::size_t>(std::clamp(b + i, 0, total - 1))];
    };
    D3DXVECTOR3 value;
    D3DXVec3CatmullRom(&value, &at(a - 1), &at(a), &at(a + 1), &at(a + 2), s);
    return value;
  }
  const SplinePoint* start = getControlPoint(a);
  if (start == nullptr) return SplinePoint().position;
  // From here on this is the channel walk of getPointAtParam, reduced to the position.
  D3DXVECTOR3 result = start->position;
  for (int c = 0; c < SplinePoint::kChannelCount; ++c) {
    const SplineInterpolator function = start->functions[c];
    if (function == nullptr) break;
    const std::uint32_t mask = start->masks[c] & SPLINE_MASK_POS;
    if (mask == 0) continue;
    // The position each known rule gives, as the rule computes it; other
    // rules are asked for their whole point.
    D3DXVECTOR3 value;
    // The frame variants differ from their plain rules in dir, norm and binorm alone, so the
    // position formula is shared.
    if (function == &Spline::interpolateLinear || function == &Spline::interpolateLinearFrame) {
      const SplinePoint* p1 = getControlPoint(a + 1);
      for (int b = 0; b < 3; ++b) {
        const float v0 = start->position[b];
        value[b] = v0 + (p1->position[b] - v0) * s;
      }
    } else if (function == &Spline::interpolateCatmullRom || function == &Spline::interpolateCatmullRomFrame) {
      D3DXVec3CatmullRom(&value, &getControlPoint(a - 1)->position, &start->position, &getControlPoint(a + 1)->position,
                         &getControlPoint(a + 2)->position, s);
    } else if (function == &Spline::interpolateNone) {
      value = start->position;
    } else {
      value = function(*this, t, start->params[c]).position;
    }
    for (int b = 0; b < 3; ++b) {
      if ((mask & (1u << b)) != 0) result[b] = value[b];
    }
  }
  return result;
}

// Holds the segment's start point over the whole segment, so the value jumps when the parameter
// reaches the next whole number.
SplinePoint Spline::interpolateNone(const Spline& spline, float t, float) {
  float s = 0.0f;
  const SplinePoint* p = spline.getControlPoint(segmentOf(t, s));
  return p ? *p : SplinePoint();
}

// Blends all fields one by one, including the direction vectors, which are not normalised again.
// With 2 at the start, 6 at the end and a fraction of 0.25 the result is 2 + 4 * 0.25 = 3.
SplinePoint Spline::interpolateLinear(const Spline& spline, float t, float) {
  float s = 0.0f;
  const int a = segmentOf(t, s);
  const SplinePoint* p0 = spline.getControlPoint(a);
  if (p0 == nullptr) return SplinePoint();
  // The copy supplies the flag and the channels, which have no blend.
  SplinePoint result = *p0;
  const SplinePoint* p1 = spline.getControlPoint(a + 1);
  for (int b = 0; b < SplinePoint::kFieldCount; ++b) {
    const float v0 = p0->field(b);
    result.setField(b, v0 + (p1->field(b) - v0) * s);
  }
  return result;
}

// The curve runs from p1 at fraction 0 to p2 at fraction 1, and p0 and p3 shape the tangents
// there. That is why the first and last segments need phantom points outside the list.
SplinePoint Spline::interpolateCatmullRom(const Spline& spline, float t, float) {
  float s = 0.0f;
  const int a = segmentOf(t, s);
  const SplinePoint* p1 = spline.getControlPoint(a);
  if (p1 == nullptr) return SplinePoint();
  SplinePoint result = *p1;
  const SplinePoint* p0 = spline.getControlPoint(a - 1);
  const SplinePoint* p2 = spline.getControlPoint(a + 1);
  const SplinePoint* p3 = spline.getControlPoint(a + 2);
  for (int v = 0; v < 5; ++v) {
    D3DXVec3CatmullRom(&vectorOf(result, v), &vectorOf(*p0, v), &vectorOf(*p1, v), &vectorOf(*p2, v), &vectorOf(*p3, v),
                       s);
  }
  return result;
}

// The direction comes from two samples d apart and keeps their distance as its length: on a
// straight chord of length 8, with both samples in that segment and d = 0.25, dir has length 2. A
// step of 0 gives a zero direction and so a zero frame.
SplinePoint Spline::interpolateLinearFrame(const Spline& spline, float t, float channelParam) {
  const float d = std::isnan(channelParam) ? 0.0f : std::clamp(channelParam, -1.0f, 1.0f);
  SplinePoint p = interpolateLinear(spline, t, channelParam);
  const SplinePoint q = interpolateLinear(spline, t + d, channelParam);
  p.dir = q.position - p.position;
  frameFromDirection(p);
  return p;
}

// applyKnownChannel, getLapFieldsAtParam and getPositionAtParam work out parts of this rule on
// their own, so a change here has to be made there as well.
SplinePoint Spline::interpolateCatmullRomFrame(const Spline& spline, float t, float channelParam) {
  const float d = std::isnan(channelParam) ? 0.0f : std::clamp(channelParam, -1.0f, 1.0f);
  SplinePoint p = interpolateCatmullRom(spline, t, channelParam);
  const SplinePoint q = interpolateCatmullRom(spline, t + d, channelParam);
  p.dir = q.position - p.position;
  frameFromDirection(p);
  return p;
}

// ----------------------------------------------------------------- rebuild

void Spline::rebuild() {
  m_before.clear();
  m_after.clear();
  m_chords.clear();
  m_chordSums.clear();
  m_positions.clear();
  m_catmullPosition.clear();
  const std::size_t n = m_controlPoints.size();
  // Without a second point there is no chord to derive anything from. The tables stay empty,
  // m_length keeps what the caller set, and no signal is emitted.
  if (n < 2) return;
  const std::vector<SplinePoint>& p = m_controlPoints;
  if (m_loop) {
    // The loop continues through its own points. With 5 points the indices -3, -2, -1 map to 2, 3,
    // 4. Writing 2n - 3 instead of n - 3 keeps the unsigned value from wrapping at n = 2, where
    // the modulo gives points 1, 0, 1.
    m_before = {p[(2 * n - 3) % n], p[(2 * n - 2) % n], p[n - 1]};
    m_after = {p[0], p[1 % n], p[2 % n]};
  } else {
    // An open spline is extended straight along its end chords. With the first points at x = 0 and
    // x = 1 the phantoms lie at x = -2 and x = -1, the nearer one last, as getControlPoint(-1)
    // expects. Their other fields are copies of the end point's.
    const D3DXVECTOR3 d0 = p[1].position - p[0].position;
    SplinePoint first = p[0];
    first.position = p[0].position - 2.0f * d0;
    SplinePoint second = p[0];
    second.position = p[0].position - d0;
    m_before = {first, second};
    const D3DXVECTOR3 dn = p[n - 1].position - p[n - 2].position;
    SplinePoint third = p[n - 1];
    third.position = p[n - 1].position + dn;
    SplinePoint fourth = p[n - 1];
    fourth.position = p[n - 1].position + 2.0f * dn;
    m_after = {third, fourth};
  }

  float length = 0.0f;
  for (std::size_t k = 1; k < n; ++k) {
    const D3DXVECTOR3 chord = p[k].position - p[k - 1].position;
    length += D3DXVec3Length(&chord);
  }
  // The closing chord counts towards a loop's length. buildChordSums adds the same chords in the
  // same order, so its last sum agrees with m_length.
  if (m_loop) {
    const D3DXVECTOR3 chord = p[n - 1].position - p[0].position;
    length += D3DXVec3Length(&chord);
  }
  m_length = length;
  buildChordSums();

  // Directions and frames over the whole sequence.
  std::vector<SplinePoint*> q;
  // The pointers go into the three vectors, so none of them may grow or shrink until the frames
  // are written.
  for (SplinePoint& e : m_before) q.push_back(&e);
  for (SplinePoint& e : m_controlPoints) q.push_back(&e);
  for (SplinePoint& e : m_after) q.push_back(&e);
  const std::size_t last = q.size() - 1;
  std::vector<D3DXVECTOR3> chords(q.size());
  for (std::size_t k = 0; k < last; ++k) chords[k] = q[k + 1]->position - q[k]->position;
  // The last point has no successor and repeats the chord that leads to it.
  chords[last] = q[last]->position - q[last - 1]->position;
  for (std::size_t k = 0; k <= last; ++k) q[k]->dir = chords[k];
  if (m_average) {
    // The mean of chords k - 1 and k + 1 is read from the separate chords array, since dir of the
    // earlier points is already overwritten. The first and last entries have no such pair and keep
    // their own chord.
    for (std::size_t k = 1; k < last; ++k) q[k]->dir = (chords[k - 1] + chords[k + 1]) * 0.5f;
  }
  for (SplinePoint* e : q) frameFromDirection(*e);
  buildPositionCache();

  // Emitted last, so a listener that evaluates the spline finds all tables finished.
  changed.emit(*this);
}

// ------------------------------------------------------------- conversions

void Spline::buildChordSums() {
  // The same chords, summed in the same order, as the walk below.
  const int n = static_cast<int>(m_controlPoints.size());
  // Entry k belongs to the chord from point k - 1 to point k, and entry 0 stays 0. A loop has one
  // more entry for the closing chord: a square of side 10 gives the sums 0, 10, 20, 30, 40.
  const int m = m_loop ? n + 1 : n;
  m_chords.assign(static_cast<std::size_t>(m), 0.0f);
  m_chordSums.assign(static_cast<std::size_t>(m), 0.0f);
  float sum = 0.0f;
  for (int k = 1; k < m; ++k) {
    // k % n brings the end of the closing chord back to point 0.
    const D3DXVECTOR3 chord = m_controlPoints[static_cast<std::size_t>(k % n)].position -
                              m_controlPoints[static_cast<std::size_t>(k - 1)].position;
    const float c = D3DXVec3Length(&chord);
    if (std::isnan(c)) {
      // The sums would not grow monotonically: the walk answers.
      m_chords.clear();
      // Empty tables no longer match the expected size, which sends getParamAtDistance to
      // walkParamAtDistance.
      m_chordSums.clear();
      return;
    }
    sum += c;
    m_chords[static_cast<std::size_t>(k)] = c;
    m_chordSums[static_cast<std::size_t>(k)] = sum;
  }
}

namespace {
// A distance along a spline of the given length: a loop wraps it round
// (its full length stays the full length, not 0), an open spline clamps it;
// NaN counts as 0.
float clampDistance(float d, float length, bool loop) {
  if (std::isnan(d)) d = 0.0f;
  if (d < 0.0f) {
    if (loop && length > 0.0f) {
      // fmod keeps the sign of its first argument: with a length of 40, -5 stays -5 and becomes
      // 35.
      d = std::fmod(d, length);
      if (d < 0.0f) d += length;
    } else {
      d = 0.0f;
    }
  }
  if (d > length) {
    if (loop && length > 0.0f) {
      const float r = std::fmod(d, length);
      // With a length of 40, 95 wraps to 15, but 80 gives 40, the end of the lap.
      d = r == 0.0f ? length : r;
    } else {
      d = length;
    }
  }
  return d;
}
}  // namespace

float Spline::getParamAtDistance(float d) const {
  const int n = static_cast<int>(m_controlPoints.size());
  const int m = m_loop ? n + 1 : n;
  // The tables are missing after a NaN chord or with fewer than two points; the walk copes with
  // both.
  if (m_chordSums.size() != static_cast<std::size_t>(m) || m < 2) return walkParamAtDistance(d);
  const float length = m_length;
  d = clampDistance(d, length, m_loop);
  // The first chord whose running sum reaches d, as the walk finds it.
  const auto first = m_chordSums.begin() + 1;
  // The search starts at entry 1, so k - 1 below is a valid index. On the square loop with sums 0,
  // 10, 20, 30, 40, a distance of 25 finds k = 3 and gives 2 + (25 - 20) / 10 = 2.5.
  const auto found = std::lower_bound(first, m_chordSums.end(), d);
  // The parameter of the end is n on a loop, where point 0 comes round again, and n - 1 on an open
  // spline.
  if (found == m_chordSums.end()) return static_cast<float>(std::max(0, m_loop ? n : n - 1));
  const auto k = static_cast<std::size_t>(found - m_chordSums.begin());
  const float c = m_chords[k];
  const float sum = m_chordSums[k - 1];
  // A chord of length 0 answers with its start.
  const float f = c > 0.0f ? (d - sum) / c : 0.0f;
  return static_cast<float>(k - 1) + f;
}

// Has to give the same answers as the table search in getParamAtDistance, since either may serve a
// call.
float Spline::walkParamAtDistance(float d) const {
  const int n = static_cast<int>(m_controlPoints.size());
  const float length = m_length;
  d = clampDistance(d, length, m_loop);
  const int m = m_loop ? n + 1 : n;
  float sum = 0.0f;
  for (int k = 1; k < m; ++k) {
    const D3DXVECTOR3 chord = m_controlPoints[static_cast<std::size_t>(k % n)].position -
                              m_controlPoints[static_cast<std::size_t>(k - 1)].position;
    const float c = D3DXVec3Length(&chord);
    // A NaN chord makes this comparison false from there on, because the sum turns NaN too.
    // Distances beyond that chord therefore get the end parameter.
    if (sum + c >= d) {
      // A chord of length 0 answers with its start.
      const float f = c > 0.0f ? (d - sum) / c : 0.0f;
      return static_cast<float>(k - 1) + f;
    }
    sum += c;
  }
  return static_cast<float>(std::max(0, m_loop ? n : n - 1));
}

float Spline::getDistanceAtParam(float t) const {
  const std::size_t n = m_controlPoints.size();
  if (n <= 1) return m_length;
  float sum = 0.0f;
  for (std::size_t k = 1; k < n; ++k) {
    const D3DXVECTOR3 chord = m_controlPoints[k].position - m_controlPoints[k - 1].position;
    const float c = D3DXVec3Length(&chord);
    // The first k above t ends the segment that holds t. With chords of 10 and t = 2.5 the loop
    // passes k = 1 and k = 2, then answers 20 + 0.5 * 10 = 25 at k = 3.
    if (static_cast<float>(k) > t) return sum + std::fmod(t, 1.0f) * c;
    sum += c;
  }
  return m_length;
}

// ---------------------------------------------------------- nearest points

namespace {

// One chord of a nearest search: projects pos onto prev..cur and keeps the
// candidate when it is nearer than the best so far.
struct NearestSearch {
  // Holds a squared distance, and the callers take the root once at the end. If no candidate ever
  // beats the start value, they report 0 along and a distance of about 46341, the root of 2^31.
  float best = kNoNearest;
  float bestAlong = 0.0f;

  void consider(const D3DXVECTOR3& pos, const D3DXVECTOR3& prev, const D3DXVECTOR3& cur, float alongPrev,
                float alongCur) {
    const D3DXVECTOR3 seg = cur - prev;
    const D3DXVECTOR3 rel = pos - prev;
    const float u = D3DXVec3Dot(&rel, &seg);
    const float segSq = D3DXVec3LengthSq(&seg);
    D3DXVECTOR3 candidate;
    float along = 0.0f;
    // u is the projection scaled by the segment's length, so it is compared with segSq and not
    // with 1. A segment of length 0 has u = 0 and ends in this branch, before the division below.
    if (u <= 0.0f) {
      candidate = prev;
      along = alongPrev;
    } else if (u >= segSq) {
      candidate = cur;
      along = alongCur;
    } else {
      const float f = u / segSq;
      candidate = prev + seg * f;
      // Counts back from the far end. For a segment of length 10 covering 20 to 30 and a
      // projection 4 units in, f is 0.4 and along is 30 - 0.6 * 10 = 24.
      along = alongCur - (1.0f - f) * (alongCur - alongPrev);
    }
    const D3DXVECTOR3 diff = pos - candidate;
    const float dsq = D3DXVec3LengthSq(&diff);
    // Being strict, the test keeps the earlier of two equally near places, and a NaN distance
    // never wins.
    if (dsq < best) {
      best = dsq;
      bestAlong = along;
    }
  }
};

}  // namespace

// Samples the curve every step units of distance and projects the position onto the straight
// pieces between samples, so a smaller step follows the curve more closely. False means there are
// no control points, and the outputs are then untouched.
bool Spline::getNearestDistance(const D3DXVECTOR3& position, float& along, float& from, float step) const {
  if (m_controlPoints.empty()) return false;
  NearestSearch search;
  // A step that is zero, negative, NaN or infinite skips the search and leaves the start values of
  // NearestSearch as the answer.
  if (step > 0.0f && std::isfinite(step)) {
    // Raising the step bounds the number of samples whatever the caller asks for.
    step = std::max(step, m_length / kMaxNearestSamples);
    D3DXVECTOR3 prev = m_controlPoints[0].position;
    float prevAlong = 0.0f;
    for (float d = step; m_length >= d; d += step) {
      const D3DXVECTOR3 cur = getPositionAtParam(getParamAtDistance(d));
      search.consider(position, prev, cur, d - step, d);
      prev = cur;
      prevAlong = d;
      // When adding step no longer changes d, the loop condition would stay true forever.
      if (d + step == d) break;  // a step below the float resolution
    }
    // The piece beyond the last sample, up to the end of the curve.
    if (prevAlong < m_length) {
      const D3DXVECTOR3 cur = getPositionAtParam(getParamAtDistance(m_length));
      search.consider(position, prev, cur, prevAlong, m_length);
    }
  }
  along = search.bestAlong;
  from = std::sqrt(search.best);
  return true;
}

bool Spline::getNearestDistanceInRange(const D3DXVECTOR3& position, float fromDistance, float toDistance, float& along,
                                       float& from, float step) const {
  if (m_controlPoints.empty()) return false;
  NearestSearch search;
  // For a reversed range nothing is evaluated, and the start values of NearestSearch are returned.
  if (toDistance >= fromDistance) {
    D3DXVECTOR3 prev = getPositionAtParam(getParamAtDistance(fromDistance));
    const D3DXVECTOR3 diff = position - prev;
    // The start of the range is a candidate of its own, so a range of width 0, or an unusable
    // step, still answers with fromDistance.
    search.best = D3DXVec3LengthSq(&diff);
    search.bestAlong = fromDistance;
    if (step > 0.0f && std::isfinite(step)) {
      step = std::max(step, (toDistance - fromDistance) / kMaxNearestSamples);
      float prevAlong = fromDistance;
      for (float d = fromDistance + step; d <= toDistance; d += step) {
        // getParamAtDistance wraps distances on a loop, but along does not wrap. On a loop of
        // length 100 the range 90 to 110 can answer 105 for a place 5 units after the start.
        const D3DXVECTOR3 cur = getPositionAtParam(getParamAtDistance(d));
        search.consider(position, prev, cur, d - step, d);
        prev = cur;
        prevAlong = d;
        if (d + step == d) break;
      }
      if (prevAlong < toDistance) {
        const D3DXVECTOR3 cur = getPositionAtParam(getParamAtDistance(toDistance));
        search.consider(position, prev, cur, prevAlong, toDistance);
      }
    }
  }
  along = search.bestAlong;
  from = std::sqrt(search.best);
  return true;
}

// Works like getNearestDistance but in the ground plane, and it steps through the parameter, so
// step and the answer are in segments and not in units of distance.
bool Spline::getNearestDistanceXZ(const D3DXVECTOR2& xz, float& param, float& from, float step) const {
  if (m_controlPoints.empty()) return false;
  // The second component of xz is a z coordinate. With y at 0 here and in flat, height adds
  // nothing to the distance.
  const D3DXVECTOR3 pos(xz.x, 0.0f, xz.y);
  const auto flat = [](const D3DXVECTOR3& v) { return D3DXVECTOR3(v.x, 0.0f, v.z); };
  NearestSearch search;
  const float n = static_cast<float>(m_controlPoints.size());
  if (step > 0.0f && std::isfinite(step)) {
    step = std::max(step, n / kMaxNearestSamples);
    D3DXVECTOR3 prev = flat(m_controlPoints[0].position);
    float prevParam = 0.0f;
    // The range runs to n and not n - 1 so that a loop's closing segment is searched. On an open
    // spline that last stretch leads towards the first phantom point.
    for (float p = step; p <= n; p += step) {
      const D3DXVECTOR3 cur = flat(getPositionAtParam(p));
      search.consider(pos, prev, cur, p - step, p);
      prev = cur;
      prevParam = p;
      if (p + step == p) break;
    }
    if (prevParam < n) {
      const D3DXVECTOR3 cur = flat(getPositionAtParam(n));
      search.consider(pos, prev, cur, prevParam, n);
    }
  }
  param = search.bestAlong;
  from = std::sqrt(search.best);
  return true;
}

// -------------------------------------------------------------- from nodes

void Spline::readControlPoint(SplinePoint& point, const XMLNode& node) {
  // The same point may be read several times, first from DEFAULT, then from its own node, then
  // from a PARAM_GROUP. Each pass changes what its node names and keeps the rest.
  readXYZ(point.position, node.getChild(L"POSITION"));
  readXYZ(point.userData, node.getChild(L"USERDATA"));
  if (const XMLNode* flag = node.getChild(L"FLAG")) point.flag.load(*flag);
  // Children beyond the channel count are ignored, and channels beyond the children keep their
  // inherited settings.
  const int count = std::min(node.getChildCount(L"INTERPOL_TYPE"), SplinePoint::kChannelCount);
  for (int i = 0; i < count; ++i) {
    const XMLNode* channel = node.getChild(L"INTERPOL_TYPE", i);
    // Set before the word is looked at, so an unknown TYPE interpolates linearly.
    point.functions[i] = &Spline::interpolateLinear;
    const XMLAttribute* type = channel->getAttribute(L"TYPE");
    const std::wstring word = type ? type->getValue() : std::wstring(L"LINEAR");
    if (word == L"LINEAR") {
      point.kinds[i] = SPLINE_INTERPOL_LINEAR;
    } else if (word == L"LINEAR+") {
      point.kinds[i] = SPLINE_INTERPOL_LINEAR_FRAME;
      point.functions[i] = &Spline::interpolateLinearFrame;
    } else if (word == L"CATMULL") {
      point.kinds[i] = SPLINE_INTERPOL_CATMULL;
      point.functions[i] = &Spline::interpolateCatmullRom;
    } else if (word == L"CATMULL+") {
      point.kinds[i] = SPLINE_INTERPOL_CATMULL_FRAME;
      point.functions[i] = &Spline::interpolateCatmullRomFrame;
    } else if (word == L"NONE") {
      point.kinds[i] = SPLINE_INTERPOL_NONE;
      point.functions[i] = &Spline::interpolateNone;
    }
    point.params[i] = attributeFloat(*channel, L"PARAM", point.params[i]);
    // A listed channel starts with an empty mask instead of adding to an inherited one. The words
    // POS and DIR_Y then give 0x7 | 0x10 = 0x17. Without a known word the mask stays 0, and the
    // evaluators pass over the channel but go on to the next.
    point.masks[i] = 0;
    for (const XMLProperty* property : channel->getProperties()) {
      for (const MaskWord& m : kMaskWords) {
        if (property->getValue() == m.word) point.masks[i] |= m.bits;
      }
    }
  }
}

void Spline::buildFromNode(const XMLNode& node, int depth) {
  // Kept so that reload can build the spline again from the same description.
  m_node = node;
  m_builtFromNode = true;
  m_length = 0.0f;
  m_loop = false;
  m_average = true;

  if (const XMLNode* average = node.getChild(L"AVERAGE")) {
    // A finished average replaces the node's own points. After a failed one, the points it made
    // are cleared below and the node is read in the usual way.
    if (buildAverage(*average, depth)) {
      rebuild();
      return;
    }
  }
  m_controlPoints.clear();
  m_before.clear();
  m_after.clear();
  // The fallback is the member's current value: false at first, or the source's setting when an
  // average was tried and failed. The same holds for m_average, which starts as true.
  m_loop = attributeBool(node, L"LOOP", m_loop);
  m_average = attributeBool(node, L"AVERAGE", m_average);

  SplinePoint defaults;
  const XMLNode* defaultNode = node.getChild(L"DEFAULT");
  if (defaultNode != nullptr) readControlPoint(defaults, *defaultNode);
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"CONTROLPOINT") continue;
    SplinePoint point = defaults;
    readControlPoint(point, *child);
    m_controlPoints.push_back(point);
  }
  // Comes after the control points because the import moves existing points when there are some
  // and creates new ones when there are none.
  if (node.getAttribute(L"CREATE_FROM_ASE") != nullptr) importAse(node, defaults);
  // Groups address points by index, so they are read once the list is complete, imported points
  // included. A later group overrides an earlier one for the same point.
  for (const XMLNode* group : node.getChildren()) {
    if (group->getName() != L"PARAM_GROUP") continue;
    for (const std::wstring& word : attributeWords(*group, L"CONTROL_POINTS")) {
      const int index = wordInt(word);
      if (index >= 0 && index < static_cast<int>(m_controlPoints.size())) {
        readControlPoint(m_controlPoints[static_cast<std::size_t>(index)], *group);
      }
    }
  }
  rebuild();
}

bool Spline::buildAverage(const XMLNode& average, int depth) {
  const XMLNode* first = average.getChild(L"SPLINE1");
  const XMLNode* second = average.getChild(L"SPLINE2");
  if (depth >= kMaxAverageDepth) {
    splineLog(50, LOG_TYPE_ERROR,
              L"Trov::Spline \"" + getName() + L"\": AVERAGE zu tief verschachtelt, Quellen werden ignoriert");
    // Dropping both sources ends the recursion: the splines below are then built from an empty
    // node, and the method returns false.
    first = second = nullptr;
  }
  const XMLNode empty(L"SPLINE");
  const Spline s1(first ? *first : empty, depth + 1);
  const Spline s2(second ? *second : empty, depth + 1);
  const int k1 = static_cast<int>(s1.m_controlPoints.size());
  const int k2 = static_cast<int>(s2.m_controlPoints.size());

  int count = 0;
  const std::vector<std::wstring> numbers = attributeWords(average, L"NUMPTS");
  if (!numbers.empty()) {
    // Mode 1 takes the larger point count of the two sources and -1 the smaller. With any other
    // mode the second number is the count, a negative one becoming 0, and without a second number
    // the count stays 0.
    const int mode = wordInt(numbers[0]);
    if (mode == 1) count = std::max(k1, k2);
    else if (mode == -1) count = std::min(k1, k2);
    else if (numbers.size() > 1) count = std::max(0, wordInt(numbers[1]));
  }
  if (count > kMaxAveragePoints) {
    splineLog(50, LOG_TYPE_ERROR,
              L"Trov::Spline \"" + getName() + L"\": NUMPTS " + std::to_wstring(count) + L" zu gross, " +
                  std::to_wstring(kMaxAveragePoints) + L" Punkte");
    count = kMaxAveragePoints;
  }
  const bool takeFirst = attributeBool(average, L"TAKE_FIRST_AS_DEFAULT", true);
  const float distScale = attributeFloat(average, L"DIST_SCALE", 1.0f);
  const bool saveDist = attributeBool(average, L"SAVE_DIST", false);

  m_controlPoints.clear();
  for (int i = 0; i < count; ++i) {
    // Spreads the samples evenly over each source's own parameter range, so sources with different
    // point counts can be paired. With 4 and 6 points and a count of 8, sample 3 pairs parameter
    // 1.5 with 2.25.
    const SplinePoint a =
        s1.getPointAtParam(static_cast<float>(k1) * static_cast<float>(i) / static_cast<float>(count));
    const SplinePoint b =
        s2.getPointAtParam(static_cast<float>(k2) * static_cast<float>(i) / static_cast<float>(count));
    // The chosen source supplies the flag and the channels; the loop below then replaces all float
    // fields by the mean of both.
    SplinePoint point = takeFirst ? a : b;
    for (int f = 0; f < SplinePoint::kFieldCount; ++f) point.setField(f, (a.field(f) + b.field(f)) * 0.5f);
    if (saveDist) {
      const D3DXVECTOR3 diff = a.position - b.position;
      // Overwrites the averaged user data x with half the gap between the sources, which is how
      // far the new point lies from either. A gap of 12 with a scale of 1 stores 6.
      point.userData.x = D3DXVec3Length(&diff) * 0.5f * distScale;
    }
    m_controlPoints.push_back(point);
  }
  const Spline& source = takeFirst ? s1 : s2;
  m_loop = source.m_loop;
  m_average = source.m_average;
  // With a source missing, the caller discards these points and reads the node itself.
  return first != nullptr && second != nullptr;
}

void Spline::importAse(const XMLNode& node, const SplinePoint& defaults) {
  // Dereferenced unchecked: buildFromNode calls this only when the attribute exists.
  const std::wstring fileName = node.getAttribute(L"CREATE_FROM_ASE")->getValue();
  File file(L"ASE Spline Data");
  if (!file.loadFile(fileName, GOBManager::getInstance().getOrder(L"DEFAULT"))) {
    splineLog(50, LOG_TYPE_ERROR, L"Trov::Spline \"" + getName() + L"\": " + fileName + L" nicht gefunden!");
    return;
  }
  D3DXVECTOR3 factor(1.0f, 1.0f, 1.0f);
  D3DXVECTOR3 displace(0.0f, 0.0f, 0.0f);
  const std::vector<std::wstring> f = attributeWords(node, L"ASE_FAKTOR");
  // Missing values keep the neutral 1 here and 0 for the displacement; a fourth value and beyond
  // are ignored.
  for (std::size_t i = 0; i < f.size() && i < 3; ++i) factor[static_cast<int>(i)] = wordFloat(f[i]);
  const std::vector<std::wstring> d = attributeWords(node, L"ASE_DISPLACE");
  for (std::size_t i = 0; i < d.size() && i < 3; ++i) displace[static_cast<int>(i)] = wordFloat(d[i]);

  // Taken before the loop, because the first imported point would make the list non-empty and the
  // next knots would be taken for updates of existing points.
  const bool hadPoints = !m_controlPoints.empty();
  const std::wstring text = file.getFILE_DATA();
  static const std::wstring kKeyword = L"*SHAPE_VERTEX_KNOT";
  for (std::size_t at = text.find(kKeyword); at != std::wstring::npos; at = text.find(kKeyword, at + 1)) {
    const std::size_t end = text.find(L'\n', at);
    const std::wstring line = text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
    std::vector<std::wstring> tokens;
    std::wstring token;
    for (wchar_t c : line) {
      if (c == L'\t' || c == L' ' || c == L'\r' || c == L'\n') {
        if (!token.empty()) tokens.push_back(token);
        token.clear();
      } else {
        token.push_back(c);
      }
    }
    if (!token.empty()) tokens.push_back(token);

    SplinePoint fresh = defaults;
    // With points already present, the knot's number selects the one to move. A number outside the
    // list writes into fresh, which is then dropped.
    SplinePoint* target = &fresh;
    if (hadPoints && tokens.size() > 1) {
      const int index = wordInt(tokens[1]);
      if (index >= 0 && index < static_cast<int>(m_controlPoints.size())) {
        target = &m_controlPoints[static_cast<std::size_t>(index)];
      }
    }
    if (tokens.size() > 2) target->position.x = wordFloat(tokens[2]) * factor.x + displace.x;
    // The second and third values of the file swap places: the second becomes z and the third y.
    // Factor and displacement follow the file's order, so values 1 2 3 with factors 1 2 1 and
    // displacements 0 0 5 give x = 1, z = 4, y = 8.
    if (tokens.size() > 3) target->position.z = wordFloat(tokens[3]) * factor.y + displace.y;
    if (tokens.size() > 4) target->position.y = wordFloat(tokens[4]) * factor.z + displace.z;
    if (!hadPoints) m_controlPoints.push_back(fresh);
  }
}

// Discards changes made to the points since the description was read. A spline that was not built
// from a node is left alone.
void Spline::reload() {
  if (!m_builtFromNode) return;
  const Spline fresh(m_node);
  m_controlPoints = fresh.m_controlPoints;
  m_before = fresh.m_before;
  m_after = fresh.m_after;
  // Copied because rebuild leaves the length alone when there are fewer than two points.
  m_length = fresh.m_length;
  m_loop = fresh.m_loop;
  m_average = fresh.m_average;
  // Fills the chord sums and the position cache, which are not copied above, and emits changed for
  // this object.
  rebuild();
}

}  // namespace Trov
