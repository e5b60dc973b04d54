/*
 * Builds expression trees from configuration nodes and evaluates them at a surface point. The
 * factory picks a class by TYPE, and the constructors of the nesting kinds call the factory again
 * one level deeper, so a tree is complete when the outermost constructor returns. Evaluation
 * descends to the leaves and combines results on the way back; inversion is the last step of a
 * node, except in the range, which inverts its child's value before mapping it. The height and
 * slope bands depend on a file-wide registry pointer that is read during evaluation, not during
 * construction.
 */
#include "engine/terrain/Parameter.h"

#include <algorithm>
#include <cmath>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/terrain/HeightMap.h"
#include "engine/terrain/PerlinNoise.h"
#include "platform/win32/clock.h"

namespace Trov {

namespace {

// Borrowed, never deleted here. Trees keep only the terrain's name and come back to this pointer
// at each evaluation, so the registry must outlive its use or be replaced by null first.
const MySingleObjektManager<BaseObjekt*>* g_objektRegistry = nullptr;

void logLine(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, text + L"\n", true);
}

// The numbers of an attribute, split at blanks; empty when it is absent.
std::vector<float> readFloats(const XMLNode& node, const wchar_t* key) {
  std::vector<float> values;
  const XMLAttribute* attribute = node.getAttribute(key);
  if (!attribute) return values;
  XMLAttribute copy(*attribute);
  XMLValueList items = copy.split(L' ');
  for (unsigned i = 0; i < items.size(); ++i) values.push_back(items.at(i)->getFloat());
  return values;
}

void readFloat(const XMLNode& node, const wchar_t* key, float& out) {
  if (const XMLAttribute* a = node.getAttribute(key)) out = a->getFloat();
}

// Up to two numbers; a missing one keeps its value.
void readPair(const XMLNode& node, const wchar_t* key, D3DXVECTOR2& out) {
  const std::vector<float> values = readFloats(node, key);
  if (values.size() > 0) out.x = values[0];
  if (values.size() > 1) out.y = values[1];
}

// One to four numbers; a component without a number of its own takes the
// last number given.
void readFilledVector(const XMLNode& node, const wchar_t* key, D3DXVECTOR4& out) {
  const std::vector<float> values = readFloats(node, key);
  // Besides keeping the defaults, this return protects the index below: size() - 1 is unsigned and
  // would wrap around for an empty list. With the two numbers 0.2 and 0.5 the components become
  // 0.2, 0.5, 0.5, 0.5.
  if (values.empty()) return;
  float* components = out;
  for (std::size_t i = 0; i < 4; ++i) components[i] = values[std::min(i, values.size() - 1)];
}

float component(const D3DXVECTOR4& v, int i) { return static_cast<const float*>(v)[i]; }

}  // namespace

// ---- Parameter ----

Parameter::~Parameter() = default;

D3DXVECTOR4 Parameter::value4(const float* uv) const {
  const float v = value(uv);
  return D3DXVECTOR4(v, v, v, v);
}

void Parameter::readInvert(const XMLNode& node) {
  if (const XMLAttribute* a = node.getAttribute(L"INVERT")) m_invert = a->getBool();
}

D3DXVECTOR4 Parameter::invert(const D3DXVECTOR4& raw) const {
  if (!m_invert) return raw;
  return D3DXVECTOR4(1.0f - raw.x, 1.0f - raw.y, 1.0f - raw.z, 1.0f - raw.w);
}

void Parameter::setObjektRegistry(const MySingleObjektManager<BaseObjekt*>* registry) { g_objektRegistry = registry; }

// The qualification is needed: inside the class the plain name finds this one-argument member and
// hides the namespace function that takes the registry.
HeightMap* Parameter::findHeightMap(const std::wstring& name) { return Trov::findHeightMap(g_objektRegistry, name); }

std::unique_ptr<Parameter> Parameter::createFromNode(const XMLNode& node) { return createFromNode(node, 0); }

// The outermost node has depth 0. Only the kinds that can hold children receive the depth, because
// they pass depth + 1 back into this function.
std::unique_ptr<Parameter> Parameter::createFromNode(const XMLNode& node, int depth) {
  std::wstring type;
  if (const XMLAttribute* a = node.getAttribute(L"TYPE")) type = a->getValue();
  if (type == L"MUL") return std::make_unique<ParameterMUL>(node, depth);
  if (type == L"STATIC") return std::make_unique<ParameterStatic>(node);
  if (type == L"DIST") return std::make_unique<ParameterDist>(node);
  if (type == L"HEIGHT") return std::make_unique<ParameterHeight>(node);
  if (type == L"NORMAL") return std::make_unique<ParameterNormal>(node);
  if (type == L"MAX" || type == L"OR") return std::make_unique<ParameterMAX>(node, depth);
  if (type == L"MIN" || type == L"AND") return std::make_unique<ParameterMIN>(node, depth);
  if (type == L"ADD" || type == L"SUM") return std::make_unique<ParameterSUM>(node, depth);
  if (type == L"MAP") return std::make_unique<ParameterMap>(node);
  if (type == L"PERLIN") return std::make_unique<ParameterPerlin>(node);
  if (type == L"RANGE") return std::make_unique<ParameterRANGE>(node, depth);
  // The fallback still reads VALUE, VECTOR and INVERT from the node, but no children. A misspelt
  // type such as "mul" without further keys therefore evaluates to 1, the neutral factor inside a
  // product.
  return std::make_unique<ParameterStatic>(node);
}

// ---- ParameterStatic ----

ParameterStatic::ParameterStatic(const XMLNode& node) {
  readInvert(node);
  readFloat(node, L"VALUE", m_value);
  const std::vector<float> values = readFloats(node, L"VECTOR");
  float* components = m_vector;
  // Numbers after the fourth are dropped. Unlike readFilledVector, missing components are not
  // filled with the last number: "0.3" gives 0.3, 0, 0, 0.
  for (std::size_t i = 0; i < values.size() && i < 4; ++i) components[i] = values[i];
}

float ParameterStatic::value(const float* /*uv*/) const { return invert(m_value); }

D3DXVECTOR4 ParameterStatic::value4(const float* /*uv*/) const { return invert(m_vector); }

std::unique_ptr<Parameter> ParameterStatic::clone() const { return std::make_unique<ParameterStatic>(*this); }

// ---- ParameterDist ----

ParameterDist::ParameterDist(const D3DXVECTOR2& centre, const D3DXVECTOR2& falloff, const D3DXVECTOR2& values)
    : m_centre(centre), m_falloff(falloff), m_values(values) {}

ParameterDist::ParameterDist(const XMLNode& node) {
  readInvert(node);
  readPair(node, L"CENTER", m_centre);
  readPair(node, L"FALLOFF", m_falloff);
  readPair(node, L"VALUE", m_values);
}

float ParameterDist::value(const float* uv) const {
  const float du = uv[0] - m_centre.x;
  const float dv = uv[1] - m_centre.y;
  const float d = std::sqrt(du * du + dv * dv);
  const float inner = m_falloff.x;
  const float outer = m_falloff.y;
  float t;
  if (inner == outer) {
    // Equal radii make a hard edge (the ramp below would divide by zero).
    t = d < outer ? 1.0f : 0.0f;
  } else {
    // t is the share of the inside value: 1 at the inner radius, 0 at the outer. With radii 0 and
    // 0.5 a distance of 0.25 gives -0.25 / -0.5 = 0.5, so inside 1 and outside 0 yield 0.5. The
    // clamp holds the end values constant beyond both radii.
    t = std::clamp((d - outer) / (inner - outer), 0.0f, 1.0f);
  }
  return invert((m_values.x - m_values.y) * t + m_values.y);
}

std::unique_ptr<Parameter> ParameterDist::clone() const { return std::make_unique<ParameterDist>(*this); }

// ---- ParameterPerlin ----

ParameterPerlin::ParameterPerlin(double persistence, int octaves, int seed, const D3DXVECTOR2& scale)
    : m_persistence(persistence), m_octaves(std::min(octaves, kMaxOctaves)), m_seed(seed), m_scale(scale) {}

// The tick count is only the starting seed, and a SEED key overwrites it below. Without that key
// the pattern can differ from one load to the next, while a clone copies the stored seed and
// repeats its original's noise.
ParameterPerlin::ParameterPerlin(const XMLNode& node) : m_seed(static_cast<int>(GetTickCount())) {
  readInvert(node);
  if (const XMLAttribute* a = node.getAttribute(L"PERSISTANCE")) m_persistence = a->getDouble();
  readPair(node, L"SCALE", m_scale);
  if (const XMLAttribute* a = node.getAttribute(L"ANZAHL")) m_octaves = a->getInt();
  if (const XMLAttribute* a = node.getAttribute(L"SEED")) m_seed = a->getInt();
  if (m_octaves > kMaxOctaves) {
    logLine(50, LOG_TYPE_WARNING,
            L"ParameterPerlin: ANZAHL " + std::to_wstring(m_octaves) + L" zu groß -> " + std::to_wstring(kMaxOctaves));
    m_octaves = kMaxOctaves;
  }
}

float ParameterPerlin::value(const float* uv) const {
  const float x = uv[0] * m_scale.x;
  const float z = uv[1] * m_scale.y;
  return invert(static_cast<float>(perlinNoise(x, z, m_persistence, m_octaves, m_seed)));
}

std::unique_ptr<Parameter> ParameterPerlin::clone() const { return std::make_unique<ParameterPerlin>(*this); }

// ---- ParameterRANGE ----

ParameterRANGE::ParameterRANGE(std::unique_ptr<Parameter> child, const D3DXVECTOR4& min, const D3DXVECTOR4& max,
                               bool clamp)
    : m_child(std::move(child)), m_min(min), m_max(max), m_clamp(clamp) {}

ParameterRANGE::ParameterRANGE(const XMLNode& node, int depth) {
  readInvert(node);
  readFilledVector(node, L"MIN", m_min);
  readFilledVector(node, L"MAX", m_max);
  if (const XMLAttribute* a = node.getAttribute(L"CLAMP")) m_clamp = a->getBool();
  if (const XMLNode* child = node.getChild(L"PARAMETER")) {
    // A node at depth 64 may exist but gets no child. The range then keeps a null child and
    // evaluates like one configured without any.
    if (depth + 1 > kMaxDepth) {
      logLine(50, LOG_TYPE_ERROR, L"Parameter: zu tief verschachtelt -> PARAMETER ignoriert");
    } else {
      m_child = createFromNode(*child, depth + 1);
    }
  }
}

// The owned child cannot be copied by default, so the copy is written out and clones it. The base
// has to be named in the list, otherwise it would be default-constructed and the copy would lose
// its invert flag. A new member must be added here as well.
ParameterRANGE::ParameterRANGE(const ParameterRANGE& other)
    : Parameter(other),
      m_child(other.m_child ? other.m_child->clone() : nullptr),
      m_min(other.m_min),
      m_max(other.m_max),
      m_clamp(other.m_clamp) {}

namespace {

// With min 2 and max 10, x = 0.25 maps to 2 + 8 * 0.25 = 4, but with clamp it is only limited and
// becomes 2. Mapping does not limit its input: x = 1.5 gives 14. In clamp mode min is applied
// last, so it wins if the bounds are reversed.
float rangeOf(float x, float min, float max, bool clamp) {
  if (clamp) {
    x = std::min(x, max);
    return std::max(x, min);
  }
  return min + (max - min) * x;
}

}  // namespace

float ParameterRANGE::value(const float* uv) const {
  // A missing child counts as a raw 0, which maps to min, or to max once inverted. This holds in
  // clamp mode too.
  if (!m_child) return m_invert ? m_max.x : m_min.x;
  // The inversion happens before the mapping and the result is not inverted again. For the range 2
  // to 10 an inverted child value of 0.25 becomes 0.75 and then 8.
  return rangeOf(invert(m_child->value(uv)), m_min.x, m_max.x, m_clamp);
}

D3DXVECTOR4 ParameterRANGE::value4(const float* uv) const {
  if (!m_child) return m_invert ? m_max : m_min;
  const D3DXVECTOR4 x = invert(m_child->value4(uv));
  D3DXVECTOR4 result;
  float* out = result;
  for (int i = 0; i < 4; ++i) out[i] = rangeOf(component(x, i), component(m_min, i), component(m_max, i), m_clamp);
  return result;
}

std::unique_ptr<Parameter> ParameterRANGE::clone() const { return std::make_unique<ParameterRANGE>(*this); }

// ---- height and slope bands ----

float bandWeight(float h, float min, float max, float transition) {
  if (!(h > min) || !(h < max)) return 0.0f;  // also for a height that is not a number
  if (transition > h - min) return (h - min) / transition;
  if (transition > max - h) return (max - h) / transition;
  return 1.0f;
}

namespace {

void readBand(const XMLNode& node, float& min, float& max, float& transition, std::wstring& heightMap) {
  readFloat(node, L"MIN", min);
  readFloat(node, L"MAX", max);
  readFloat(node, L"TRANSITION", transition);
  if (const XMLAttribute* a = node.getAttribute(L"HEIGHTMAP")) heightMap = a->getValue();
}

}  // namespace

ParameterHeight::ParameterHeight(const std::wstring& heightMap, float min, float max, float transition)
    : m_min(min), m_max(max), m_transition(transition), m_heightMap(heightMap) {}

ParameterHeight::ParameterHeight(const XMLNode& node) {
  readInvert(node);
  readBand(node, m_min, m_max, m_transition, m_heightMap);
}

float ParameterHeight::value(const float* uv) const {
  // Without a terrain the raw weight stays 0 and is still inverted, so an inverted band gives 1
  // everywhere until its terrain can be found.
  float raw = 0.0f;
  if (HeightMap* terrain = findHeightMap(m_heightMap)) {
    raw = bandWeight(terrain->getHeight(D3DXVECTOR2(uv[0], uv[1])), m_min, m_max, m_transition);
  }
  return invert(raw);
}

std::unique_ptr<Parameter> ParameterHeight::clone() const { return std::make_unique<ParameterHeight>(*this); }

ParameterNormal::ParameterNormal(const std::wstring& heightMap, float min, float max, float transition)
    : m_min(min), m_max(max), m_transition(transition), m_heightMap(heightMap) {}

ParameterNormal::ParameterNormal(const XMLNode& node) {
  readInvert(node);
  readBand(node, m_min, m_max, m_transition, m_heightMap);
}

float ParameterNormal::value(const float* uv) const {
  float raw = 0.0f;
  if (HeightMap* terrain = findHeightMap(m_heightMap)) {
    const D3DXVECTOR3 normal = terrain->getNormal(D3DXVECTOR2(uv[0], uv[1]), true);
    // The absolute value folds normals that point down onto the upper half, so the angle stays
    // within 0 to 90 degrees. The clamp keeps rounding slightly above 1 from making acos return a
    // value that is not a number. A normal.y of 0.5 gives 60 degrees.
    const float c = std::clamp(std::fabs(normal.y), 0.0f, 1.0f);
    raw = bandWeight(std::acos(c) * 57.295776f, m_min, m_max, m_transition);
  }
  return invert(raw);
}

std::unique_ptr<Parameter> ParameterNormal::clone() const { return std::make_unique<ParameterNormal>(*this); }

// ---- composites ----

ParameterComposite::ParameterComposite(const ParameterComposite& other) : Parameter(other) {
  m_children.reserve(other.m_children.size());
  // No null test is needed, since addParameter is the way children enter the list and it drops
  // empty ones.
  for (const auto& child : other.m_children) m_children.push_back(child->clone());
}

void ParameterComposite::addParameter(std::unique_ptr<Parameter> child) {
  if (child) m_children.push_back(std::move(child));
}

void ParameterComposite::readChildren(const XMLNode& node, int depth) {
  // Collected in a flag so that a node with many children beyond the limit logs one line instead
  // of one for each child.
  bool tooDeep = false;
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"PARAMETER") continue;
    if (depth + 1 > kMaxDepth) {
      tooDeep = true;
      continue;
    }
    addParameter(createFromNode(*child, depth + 1));
  }
  if (tooDeep) logLine(50, LOG_TYPE_ERROR, L"Parameter: zu tief verschachtelt -> PARAMETER ignoriert");
}

float ParameterComposite::value(const float* uv) const {
  float raw = identity();
  if (!m_children.empty()) {
    // Starts from the first child, not from identity(), which would take part in the result: the
    // maximum of -3 and -1 must be -1, not 0, and the minimum of 2 and 5 must be 2, not 1.
    raw = m_children.front()->value(uv);
    for (std::size_t i = 1; i < m_children.size(); ++i) raw = combine(raw, m_children[i]->value(uv));
  }
  // The order matters: a sum of 0.8 and 0.7 is first limited to 1 and then inverted to 0.
  // Inverting first would give -0.5.
  return invert(finish(raw));
}

D3DXVECTOR4 ParameterComposite::value4(const float* uv) const {
  // The base version spreads value() over the four components, and value() has already applied the
  // inversion, so it must not be applied again here.
  if (m_children.empty()) return Parameter::value4(uv);
  D3DXVECTOR4 raw = m_children.front()->value4(uv);
  float* out = raw;
  for (std::size_t i = 1; i < m_children.size(); ++i) {
    const D3DXVECTOR4 next = m_children[i]->value4(uv);
    for (int c = 0; c < 4; ++c) out[c] = combine(out[c], component(next, c));
  }
  return invert(raw);
}

ParameterMAX::ParameterMAX(const XMLNode& node, int depth) {
  readInvert(node);
  readChildren(node, depth);
}

std::unique_ptr<Parameter> ParameterMAX::clone() const { return std::make_unique<ParameterMAX>(*this); }

ParameterMIN::ParameterMIN(const XMLNode& node, int depth) {
  readInvert(node);
  readChildren(node, depth);
}

std::unique_ptr<Parameter> ParameterMIN::clone() const { return std::make_unique<ParameterMIN>(*this); }

ParameterMUL::ParameterMUL(const XMLNode& node, int depth) {
  readInvert(node);
  readChildren(node, depth);
}

std::unique_ptr<Parameter> ParameterMUL::clone() const { return std::make_unique<ParameterMUL>(*this); }

ParameterSUM::ParameterSUM(const XMLNode& node, int depth) {
  readInvert(node);
  if (const XMLAttribute* a = node.getAttribute(L"CLAMP")) m_clamp = a->getBool();
  readChildren(node, depth);
}

// Reached through value() only. With the clamp set, children adding up to 1.5 give 1 as a number,
// while the same total in a vector component stays 1.5.
float ParameterSUM::finish(float raw) const { return m_clamp ? std::clamp(raw, 0.0f, 1.0f) : raw; }

std::unique_ptr<Parameter> ParameterSUM::clone() const { return std::make_unique<ParameterSUM>(*this); }

}  // namespace Trov
