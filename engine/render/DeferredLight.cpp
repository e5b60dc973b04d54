/*
 * Holds a light's settings and decides when its stored shadow maps are out of date. A light starts
 * from defaults, then takes its values from an XML node, another light or a factory. The shared
 * quality and the last camera distance pick a level, which indexes the shadow type and map size
 * tables. Moves, elapsed time, level changes, quality changes and device loss set the dirty flag;
 * a successful store clears it and records the placement and time that later checks compare with.
 * getShadowType can set the flag, so it belongs before needsShadowUpdate.
 */
#include "engine/render/DeferredLight.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <sstream>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/objects/AttachPoint.h"

namespace Trov {

namespace {

// Shared by all lights; it changes through setShadowQuality, which tells the lights to drop their
// copies.
MyQuality g_lightShadowQuality = HIGH;
// Read when a light connects its signals during construction, so a later change does not move
// existing lights to the new device object.
D3DInterface* g_lightDevice = nullptr;

// The blank-separated words of a text.
std::vector<std::wstring> words(const std::wstring& text) {
  std::vector<std::wstring> out;
  std::wistringstream in(text);
  std::wstring w;
  while (in >> w) out.push_back(w);
  return out;
}

// Wide atof and atoi: text that does not parse reads as 0.
float finiteFloat(const std::wstring& text) {
  // Text such as "inf" or "nan" does parse, so the result is tested and no setting read from a
  // node becomes non-finite.
  const float v = static_cast<float>(std::wcstod(text.c_str(), nullptr));
  return std::isfinite(v) ? v : 0.0f;
}
int toInt(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }
bool toBool(const std::wstring& text) { return toInt(text) != 0; }

// The match is exact and case-sensitive; an unknown word means no shadow.
int shadowTypeOf(const std::wstring& text) {
  if (text == L"DYNAMIC") return DeferredLight::DYNAMIC;
  if (text == L"STATIC") return DeferredLight::STATIC;
  if (text == L"TIMED") return DeferredLight::TIMED;
  return DeferredLight::SHADOW_NONE;
}

// Up to three floats into v; missing values keep theirs.
void readFloats(const std::wstring& text, float* v, std::size_t count) {
  const std::vector<std::wstring> w = words(text);
  for (std::size_t i = 0; i < count && i < w.size(); ++i) v[i] = finiteFloat(w[i]);
}

// Reads hexadecimal AARRGGBB. Text without a leading hex number gives all zeros, and six digits
// such as FF8000 leave the alpha at 0.
D3DXVECTOR4 readColour(const std::wstring& text) {
  wchar_t* end = nullptr;
  const unsigned long v = std::wcstoul(text.c_str(), &end, 16);
  if (end == text.c_str()) return D3DXVECTOR4(0, 0, 0, 0);
  return DeferredLight::colourFromARGB(static_cast<unsigned>(v));
}

float lengthSq(const D3DXVECTOR3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

}  // namespace

// ------------------------------------------------------------ shared quality

sigslot::signal2<const MyQuality&, const MyQuality&>& DeferredLight::shadowQualityChangedSignal() {
  // Built on first use, so the signal exists before the first light connects to it, whatever the
  // order of static initialisation.
  static sigslot::signal2<const MyQuality&, const MyQuality&> signal;
  return signal;
}

void DeferredLight::setShadowQuality(const MyQuality& quality) {
  const MyQuality old = g_lightShadowQuality;
  g_lightShadowQuality = quality;
  // The new value is already in place here, so a handler that asks for the quality sees it.
  // Setting the same value again emits nothing and keeps the copies.
  if (quality != old) shadowQualityChangedSignal().emit(quality, old);
}

MyQuality DeferredLight::getShadowQuality() { return g_lightShadowQuality; }

void DeferredLight::setDeviceInterface(D3DInterface* d3d) { g_lightDevice = d3d; }

// ------------------------------------------------------------ construction

DeferredLight::DeferredLight(const std::wstring& name, int kind) : NamedObject(name) {
  setDefaults();
  // Must follow setDefaults, which resets the type to DIR.
  m_type = kind;
}

DeferredLight::DeferredLight(const XMLNode& node) : DeferredLight(node, 0) {}

DeferredLight::DeferredLight(const XMLNode& node, int depth) : NamedObject(node) {
  setDefaults();
  readNode(node, depth);
}

// Settings are copied one by one so that the per-instance state stays at its defaults: the attach
// point, the shadow copies, the stored placement and the dirty flag. Sharing the texture pointers
// would make both lights release the same reference. A new setting has to be added here as well,
// or clones lose it.
DeferredLight::DeferredLight(const DeferredLight& other) : NamedObject(other) {
  setDefaults();
  m_type = other.m_type;
  m_position = other.m_position;
  m_direction = other.m_direction;
  m_radius = other.m_radius;
  m_theta = other.m_theta;
  m_color = other.m_color;
  m_ambientColor = other.m_ambientColor;
  m_intensity = other.m_intensity;
  m_falloffRadius = other.m_falloffRadius;
  m_falloffTheta = other.m_falloffTheta;
  m_specular = other.m_specular;
  std::copy(std::begin(other.m_shadowTypes), std::end(other.m_shadowTypes), m_shadowTypes);
  std::copy(std::begin(other.m_shadowSizes), std::end(other.m_shadowSizes), m_shadowSizes);
  m_shadowDegrade = other.m_shadowDegrade;
  std::copy(std::begin(other.m_degradeDistances), std::end(other.m_degradeDistances), m_degradeDistances);
  m_intensityFading = other.m_intensityFading;
  m_fadeStart = other.m_fadeStart;
  m_fadeEnd = other.m_fadeEnd;
  m_cameraDistance = other.m_cameraDistance;
  m_softShadows = other.m_softShadows;
  m_pssmLevels = other.m_pssmLevels;
  m_pssmLambda = other.m_pssmLambda;
  m_skyLight = other.m_skyLight;
  m_shadowDensity = other.m_shadowDensity;
  // Children are cloned too, since each light releases its own children in its destructor.
  for (const DeferredLight* child : other.m_children) m_children.push_back(new DeferredLight(*child));
}

DeferredLight::~DeferredLight() {
  releaseShadowCopies();
  // Done while the children are still listed, because it also detaches them. A child kept alive by
  // another reference then no longer points to the attach point.
  setAttachPoint(nullptr);
  for (DeferredLight* child : m_children) child->release();
  m_children.clear();
}

// Resets the settings and connects the signals. Every constructor runs it before applying its own
// values. It does not touch the attach point, the children or the copy pointers, which start out
// null or empty through their member initialisers.
void DeferredLight::setDefaults() {
  if (m_lostSource != nullptr) m_lostSource->lostAt(D3DInterface::ResetStage::kTargets).disconnect(this);
  m_type = DIR;
  m_position = D3DXVECTOR3(0, 0, 0);
  m_direction = D3DXVECTOR3(0, 1, 0);
  m_theta = 45.0f;
  m_radius = 1.0f;
  m_intensity = 1.0f;
  m_color = D3DXVECTOR4(1, 1, 1, 1);
  m_ambientColor = D3DXVECTOR4(0, 0, 0, 0);
  m_skyLight = false;
  m_falloffRadius = 1.0f;
  m_falloffTheta = 1.0f;
  // A placement no real light has, so the first movement check after construction finds a
  // difference.
  m_storedPosition = D3DXVECTOR3(kMaxFloat, kMaxFloat, kMaxFloat);
  m_storedDirection = m_storedPosition;
  m_lastShadowTime = 0;
  std::fill(std::begin(m_shadowTypes), std::end(m_shadowTypes), static_cast<int>(SHADOW_NONE));
  // Indexed by shadow level. Level 0 has size 0, for which the spot and cube stores refuse to make
  // a copy.
  const int sizes[4] = {0, 128, 256, 512};
  std::copy(std::begin(sizes), std::end(sizes), m_shadowSizes);
  m_shadowDegrade = false;
  // No finite camera distance exceeds this, so a distance missing from the node never lowers the
  // level.
  std::fill(std::begin(m_degradeDistances), std::end(m_degradeDistances), kMaxFloat);
  m_intensityFading = false;
  m_fadeStart = m_fadeEnd = kMaxFloat;
  m_cameraDistance = 0.0f;
  m_softShadows = true;
  m_shadowDensity = D3DXVECTOR3(1, 0, 0);
  m_dirty = true;
  m_pssmLevels = 1;
  m_pssmLambda = 0.85f;
  m_specular = D3DXVECTOR2(1, 1);
  connectSignals();
}

void DeferredLight::connectSignals() {
  // Disconnecting first keeps a repeated call from registering the handler twice.
  shadowQualityChangedSignal().disconnect(this);
  shadowQualityChangedSignal().connect(this, &DeferredLight::onShadowQualityChanged);
  // The chosen source is remembered, so a later disconnect reaches the object that was connected
  // even if g_lightDevice has changed since.
  m_lostSource = g_lightDevice != nullptr ? g_lightDevice : D3DInterface::getInstance();
  if (m_lostSource != nullptr) m_lostSource->lostAt(D3DInterface::ResetStage::kTargets).connect(this, &DeferredLight::onDeviceLost);
}

// Overrides the defaults with the attributes the node has; an absent one leaves its field as it
// is. It recurses through the constructor for the children of a combination.
void DeferredLight::readNode(const XMLNode& node, int depth) {
  auto text = [&](const wchar_t* key, std::wstring& out) {
    const XMLAttribute* a = node.getAttribute(key);
    if (a == nullptr) return false;
    out = a->getValue();
    return true;
  };
  std::wstring t;
  if (text(L"TYPE", t)) {
    if (t == L"POINT") m_type = POINT;
    else if (t == L"DIR") m_type = DIR;
    else if (t == L"SPOT") m_type = SPOT;
    else if (t == L"COMBINATION") m_type = COMBINATION;
    else m_type = DIR;
    // "LIGHT" children are read for combinations only; under another type they are ignored.
    if (m_type == COMBINATION) {
      for (const XMLNode* child : node.getChildren()) {
        if (child->getName() != L"LIGHT") continue;
        // The outermost light has depth 0, so lights down to depth 8 are built and one at depth 8
        // drops its "LIGHT" children. Leaving the loop keeps this to one warning per light.
        if (depth >= kMaxNesting) {
          MyLogger::getInstance().write(100, LOG_TYPE_WARNING,
                                        L"DeferredLight \"" + getName() + L"\": lights nested deeper than " +
                                            std::to_wstring(kMaxNesting) + L" levels are left out\n");
          break;
        }
        m_children.push_back(new DeferredLight(*child, depth + 1));
      }
    }
  }
  // Passes x as the start of a three-float array, which relies on x, y and z lying next to each
  // other in the vector.
  if (text(L"POSITION", t)) readFloats(t, &m_position.x, 3);
  if (text(L"DIRECTION", t)) readFloats(t, &m_direction.x, 3);
  if (text(L"SHADOW_TYPE", t)) {
    // One word applies to all four levels, four or more give levels 0 to 3 in order, and two or
    // three change nothing.
    const std::vector<std::wstring> w = words(t);
    if (w.size() == 1) std::fill(std::begin(m_shadowTypes), std::end(m_shadowTypes), shadowTypeOf(w[0]));
    if (w.size() >= 4) {
      for (int i = 0; i < 4; ++i) m_shadowTypes[i] = shadowTypeOf(w[static_cast<std::size_t>(i)]);
    }
  }
  if (text(L"SHADOW_DENSITY", t)) readFloats(t, &m_shadowDensity.x, 3);
  if (text(L"SHADOW_DEGRADE", t)) {
    // The first word is the switch and up to three distances follow: "1 50 100 200" turns
    // degrading on with those steps.
    const std::vector<std::wstring> w = words(t);
    if (!w.empty()) m_shadowDegrade = toBool(w[0]);
    for (std::size_t i = 1; i < w.size() && i <= 3; ++i) m_degradeDistances[i - 1] = finiteFloat(w[i]);
  }
  if (text(L"INTENSITY_FADING", t)) {
    const std::vector<std::wstring> w = words(t);
    if (!w.empty()) m_intensityFading = toBool(w[0]);
    if (w.size() > 1) m_fadeStart = finiteFloat(w[1]);
    if (w.size() > 2) m_fadeEnd = finiteFloat(w[2]);
  }
  if (text(L"SHADOWMAPSIZE", t)) {
    // Same rule as for the shadow types: one value for all levels or at least four, one per level.
    const std::vector<std::wstring> w = words(t);
    if (w.size() == 1) std::fill(std::begin(m_shadowSizes), std::end(m_shadowSizes), toInt(w[0]));
    if (w.size() >= 4) {
      for (int i = 0; i < 4; ++i) m_shadowSizes[i] = toInt(w[static_cast<std::size_t>(i)]);
    }
  }
  if (text(L"CAN_USE_SOFTSHADOWS", t)) m_softShadows = toBool(t);
  if (text(L"PSSM_LEVELS", t)) m_pssmLevels = toInt(t);
  if (text(L"PSSM_LAMBDA", t)) m_pssmLambda = finiteFloat(t);
  if (text(L"COLOR", t)) m_color = readColour(t);
  if (text(L"AMIBENT_COLOR", t)) m_ambientColor = readColour(t);
  if (text(L"RADIUS", t)) m_radius = finiteFloat(t);
  if (text(L"FALLOFF_RADIUS", t)) m_falloffRadius = finiteFloat(t);
  if (text(L"THETA", t)) m_theta = finiteFloat(t);
  if (text(L"FALLOFF_THETA", t)) m_falloffTheta = finiteFloat(t);
  if (text(L"INTENSITY", t)) m_intensity = finiteFloat(t);
  if (text(L"SKYLIGHT", t)) m_skyLight = toBool(t);
  if (text(L"SPECULAR_MULTIPLIER", t)) {
    const std::vector<std::wstring> w = words(t);
    // A single value serves both components.
    if (w.size() == 1) m_specular = D3DXVECTOR2(finiteFloat(w[0]), finiteFloat(w[0]));
    if (w.size() >= 2) m_specular = D3DXVECTOR2(finiteFloat(w[0]), finiteFloat(w[1]));
  }
}

// Alpha is the top byte but goes into the last component: 0xFFFF8000 becomes r 1, g 128 / 255
// (about 0.5), b 0, a 1.
D3DXVECTOR4 DeferredLight::colourFromARGB(unsigned argb) {
  const float k = 1.0f / 255.0f;
  return D3DXVECTOR4(static_cast<float>((argb >> 16) & 0xff) * k, static_cast<float>((argb >> 8) & 0xff) * k,
                     static_cast<float>(argb & 0xff) * k, static_cast<float>((argb >> 24) & 0xff) * k);
}

DeferredLight* DeferredLight::createPointLight(const std::wstring& name, const D3DXVECTOR4& colour,
                                               const D3DXVECTOR3& position, float radius, float intensity) {
  // The fields can be written directly, without the setters, because a new light is already dirty.
  auto* light = new DeferredLight(name, POINT);
  light->m_color = colour;
  light->m_position = position;
  light->m_radius = radius;
  light->m_intensity = intensity;
  return light;
}

DeferredLight* DeferredLight::createDirectionalLight(const std::wstring& name, const D3DXVECTOR4& colour,
                                                     const D3DXVECTOR3& direction, float intensity) {
  auto* light = new DeferredLight(name, DIR);
  light->m_color = colour;
  light->m_direction = direction;
  light->m_intensity = intensity;
  return light;
}

DeferredLight* DeferredLight::createSpotLight(const std::wstring& name, const D3DXVECTOR4& colour,
                                              const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float radius,
                                              float theta, float intensity) {
  auto* light = new DeferredLight(name, SPOT);
  light->m_color = colour;
  light->m_position = position;
  light->m_direction = direction;
  light->m_radius = radius;
  light->m_theta = theta;
  light->m_intensity = intensity;
  return light;
}

// ------------------------------------------------------------ placement

void DeferredLight::setPosition(const D3DXVECTOR3& position) {
  // The flag is set here because getShadowType looks for movement only on attached lights; an
  // unattached STATIC light would otherwise keep its old shadow.
  m_position = position;
  m_dirty = true;
}

void DeferredLight::setDirection(const D3DXVECTOR3& direction) {
  m_direction = direction;
  m_dirty = true;
}

// Holds the point without owning it: its deletedSignal clears the pointer. The old point is
// disconnected before the pointer is overwritten. Children follow the same point, and null
// detaches the whole tree.
void DeferredLight::setAttachPoint(AttachPoint* point) {
  if (m_attachPoint != nullptr) m_attachPoint->deletedSignal.disconnect(this);
  m_attachPoint = point;
  if (m_attachPoint != nullptr) m_attachPoint->deletedSignal.connect(this, &DeferredLight::onAttachPointDeleted);
  for (DeferredLight* child : m_children) child->setAttachPoint(point);
}

void DeferredLight::onAttachPointDeleted(NamedObject* object) {
  // A signal from a point other than the current one changes nothing.
  if (object == m_attachPoint) m_attachPoint = nullptr;
}

D3DXVECTOR3 DeferredLight::getWorldPosition() const {
  // While attached, the light's own position is ignored.
  if (m_attachPoint != nullptr) return m_attachPoint->getWorldPosition();
  return m_position;
}

D3DXVECTOR3 DeferredLight::getWorldDirection() const {
  if (m_attachPoint == nullptr) return m_direction;
  D3DXVECTOR3 turned;
  // The direction is transformed as a point, which brings in the matrix's translation; subtracting
  // the attach point's world position takes it out. The result is not normalised.
  D3DXVec3TransformCoord(&turned, &m_direction, &m_attachPoint->getWorldMatrix());
  return turned - m_attachPoint->getWorldPosition();
}

// ------------------------------------------------------------ distance and level

int DeferredLight::levelAtDistance(float distance) const {
  // A level outside the four tables (the unset fifth value) counts as HIGH.
  int base = static_cast<int>(toMyQuality(static_cast<int>(g_lightShadowQuality)));
  if (base < NONE || base > HIGH) base = HIGH;
  int level = base;
  // The last distance exceeded decides, so the distances should ascend. With base 3 and distances
  // 50, 100 and 200, a camera distance of 150 passes two steps and gives level 1. Low bases stop
  // at 0, which keeps the result a valid table index.
  if (m_shadowDegrade) {
    for (int i = 0; i < 3; ++i) {
      if (distance > m_degradeDistances[i]) level = std::max(0, base - (i + 1));
    }
  }
  return level;
}

// Uses the distance last stored by updateDistance, not a fresh one.
int DeferredLight::getShadowLevel() const { return levelAtDistance(m_cameraDistance); }

int DeferredLight::getShadowTypeAt(int level) const {
  return level >= 0 && level < 4 ? m_shadowTypes[level] : static_cast<int>(SHADOW_NONE);
}

// More than a getter: it marks the light dirty when a TIMED shadow is too old or an attached
// STATIC light has moved or turned.
int DeferredLight::getShadowType() {
  const int type = m_shadowTypes[getShadowLevel()];
  if (type == TIMED) {
    // Stored at tick 1000, the shadow still holds at 1200 and is out of date at 1201.
    if (RenderPass::tickCount() - m_lastShadowTime > kTimedInterval) m_dirty = true;
  } else if (type == STATIC && m_attachPoint != nullptr) {
    // The limits are squared lengths: 0.1 is a move of about 0.32 units. The comparison is with
    // the placement at the last store, so slow drift adds up until it counts.
    if (lengthSq(getWorldPosition() - m_storedPosition) > 0.1f ||
        lengthSq(getWorldDirection() - m_storedDirection) > 0.001f) {
      m_dirty = true;
    }
  }
  return type;
}

int DeferredLight::getShadowMapSize() const { return m_shadowSizes[getShadowLevel()]; }

// A missing copy for the light's own kind asks for a draw even with a clear flag. Combinations
// have no copy of their own and depend on the flag alone.
bool DeferredLight::needsShadowUpdate() const {
  if (m_type == POINT && m_cubeCopy == nullptr) return true;
  if (m_type == SPOT && m_spotCopy == nullptr) return true;
  if (m_type == DIR && m_pssmCopy == nullptr) return true;
  return m_dirty;
}

void DeferredLight::updateDistance(const D3DXVECTOR3& eye) {
  if (!usesDistance()) return;
  // The old level's settings must be read before the distance is overwritten below.
  const int oldLevel = levelAtDistance(m_cameraDistance);
  const int oldType = m_shadowTypes[oldLevel];
  const int oldSize = m_shadowSizes[oldLevel];
  const D3DXVECTOR3 d = getWorldPosition() - eye;
  m_cameraDistance = std::sqrt(lengthSq(d));
  const int level = getShadowLevel();
  // Compares the settings rather than the level numbers, so moving between levels with equal type
  // and size keeps the copy.
  if (m_shadowTypes[level] != oldType || m_shadowSizes[level] != oldSize) m_dirty = true;
  // Also acts on a flag set earlier, for example by setPosition or getShadowType.
  if (m_dirty) releaseShadowCopies();
}

float DeferredLight::getFadedIntensity() const {
  if (!m_intensityFading) return m_intensity;
  if (m_cameraDistance > m_fadeEnd) return 0.0f;
  if (m_cameraDistance > m_fadeStart) {
    // Equal distances would divide by zero: beyond the start is then out.
    if (m_fadeStart == m_fadeEnd) return 0.0f;
    // Linear from full at the start to 0 at the end: intensity 2, start 100, end 200 and distance
    // 150 give 2 * -50 / -100 = 1.
    return m_intensity * (m_cameraDistance - m_fadeEnd) / (m_fadeStart - m_fadeEnd);
  }
  return m_intensity;
}

void DeferredLight::onShadowQualityChanged(const MyQuality& quality, const MyQuality& old) {
  (void)quality;
  (void)old;
  // Also sets the dirty flag, so the shadow is drawn again at the new level.
  releaseShadowCopies();
}

// ------------------------------------------------------------ shadow copies

bool DeferredLight::createCopyTexture(IDirect3DDevice9* device, UINT width, UINT height, IDirect3DTexture9*& texture,
                                      IDirect3DSurface9*& surface) {
  // Both outputs are null after any failure, so the callers' later releases never meet a stale
  // pointer.
  texture = nullptr;
  surface = nullptr;
  if (device == nullptr || width == 0 || height == 0) return false;
  // Render targets live in the default pool, which has to be emptied before a device reset; that
  // is why a device loss drops the copies.
  if (FAILED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &texture,
                                   nullptr))) {
    texture = nullptr;
    return false;
  }
  if (FAILED(texture->GetSurfaceLevel(0, &surface))) {
    texture->Release();
    texture = nullptr;
    surface = nullptr;
    return false;
  }
  return true;
}

// Called only after a copy was made; the values taken here are what getShadowType measures age and
// movement against.
void DeferredLight::markStored() {
  m_dirty = false;
  m_storedPosition = getWorldPosition();
  m_storedDirection = getWorldDirection();
  m_lastShadowTime = RenderPass::tickCount();
}

bool DeferredLight::storeSpotShadow(IDirect3DSurface9* surface) {
  // The old copy goes first, so a failed store leaves none and needsShadowUpdate keeps asking for
  // a draw.
  if (m_spotCopySurface != nullptr) m_spotCopySurface->Release();
  if (m_spotCopy != nullptr) m_spotCopy->Release();
  m_spotCopySurface = nullptr;
  m_spotCopy = nullptr;
  IDirect3DDevice9* device = nullptr;
  const int size = getShadowMapSize();
  // GetDevice adds a reference, so it is tested last: the earlier failures have nothing to
  // release, and each path after it releases the device.
  if (surface == nullptr || size <= 0 || FAILED(surface->GetDevice(&device))) return false;
  const auto edge = static_cast<UINT>(size);
  const bool made = createCopyTexture(device, edge, edge, m_spotCopy, m_spotCopySurface);
  // Null rectangles take the whole surface, scaled if its size differs from the level's map size.
  if (made) device->StretchRect(surface, nullptr, m_spotCopySurface, nullptr, D3DTEXF_NONE);
  device->Release();
  if (!made) return false;
  markStored();
  return true;
}

bool DeferredLight::storeCubeShadow(IDirect3DCubeTexture9* cube) {
  if (m_cubeCopy != nullptr) m_cubeCopy->Release();
  m_cubeCopy = nullptr;
  IDirect3DDevice9* device = nullptr;
  const int size = getShadowMapSize();
  if (cube == nullptr || size <= 0 || FAILED(cube->GetDevice(&device))) return false;
  if (FAILED(device->CreateCubeTexture(static_cast<UINT>(size), 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                                       &m_cubeCopy, nullptr))) {
    m_cubeCopy = nullptr;
    device->Release();
    return false;
  }
  for (UINT face = 0; face < 6; ++face) {
    // Each face surface fetched carries its own reference. Starting from null lets the releases
    // below cope with a face that could not be fetched.
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    if (SUCCEEDED(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &from)) &&
        SUCCEEDED(m_cubeCopy->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &to))) {
      device->StretchRect(from, nullptr, to, nullptr, D3DTEXF_NONE);
    }
    if (from != nullptr) from->Release();
    if (to != nullptr) to->Release();
  }
  device->Release();
  markStored();
  return true;
}

bool DeferredLight::storeDirShadows(IDirect3DSurface9* atlas, const std::vector<D3DXMATRIX>& matrices,
                                    const std::vector<float>& splitPositions) {
  if (m_pssmCopySurface != nullptr) m_pssmCopySurface->Release();
  if (m_pssmCopy != nullptr) m_pssmCopy->Release();
  m_pssmCopySurface = nullptr;
  m_pssmCopy = nullptr;
  // Taken before the atlas is checked, so they are replaced even when the call returns false.
  m_storedMatrices = matrices;
  m_storedSplits = splitPositions;
  IDirect3DDevice9* device = nullptr;
  D3DSURFACE_DESC desc{};
  if (atlas == nullptr || FAILED(atlas->GetDesc(&desc)) || FAILED(atlas->GetDevice(&device))) return false;
  // The size comes from the atlas itself, since it holds several maps and the level's map size
  // covers just one.
  const bool made = createCopyTexture(device, desc.Width, desc.Height, m_pssmCopy, m_pssmCopySurface);
  if (made) device->StretchRect(atlas, nullptr, m_pssmCopySurface, nullptr, D3DTEXF_NONE);
  device->Release();
  if (!made) return false;
  markStored();
  return true;
}

// Can be called repeatedly, since each pointer is null after its release. The stored matrices and
// split positions stay. Setting the flag makes the next shadow pass draw anew.
void DeferredLight::releaseShadowCopies() {
  if (m_spotCopySurface != nullptr) m_spotCopySurface->Release();
  if (m_spotCopy != nullptr) m_spotCopy->Release();
  m_spotCopySurface = nullptr;
  m_spotCopy = nullptr;
  if (m_cubeCopy != nullptr) m_cubeCopy->Release();
  m_cubeCopy = nullptr;
  if (m_pssmCopySurface != nullptr) m_pssmCopySurface->Release();
  if (m_pssmCopy != nullptr) m_pssmCopy->Release();
  m_pssmCopySurface = nullptr;
  m_pssmCopy = nullptr;
  m_dirty = true;
}

}  // namespace Trov
