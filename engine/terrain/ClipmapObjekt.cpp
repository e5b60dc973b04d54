#include "engine/terrain/ClipmapObjekt.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/TextureFileInfo.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureLookup.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/Camera.h"
#include "engine/objects/EffectMatrices.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/physics/MemoryBuffer.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "engine/terrain/Parameter.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/win32/clock.h"

namespace Trov {

namespace {

void clipmapLog(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, L"ClipmapObjekt: " + text + L"\n", true);
}

BaseObjekt* makeClipmap(const XMLNode& node, ObjektManager* manager) {
  if (getMakeClipmap2Heightmap()) {
    HeightMapObjekt::setBuildingFromClipmap(true);
    return new HeightMapObjekt(node, manager);
  }
  return new ClipmapObjekt(node, manager);
}

bool isPowerOfTwoSize(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

// floor(log2 v); -1 for 0.
int floorLog2(unsigned v) {
  int t = -1;
  while (v != 0) {
    v >>= 1;
    ++t;
  }
  return t;
}

int clipmapIntAt(const XMLNode& node, const wchar_t* key, int fallback) {
  const XMLAttribute* a = node.getAttribute(key);
  return a != nullptr ? a->getInt() : fallback;
}

}  // namespace

void ClipmapObjekt::registerKind() { registerObjektKind(L"CLIPMAP", &makeClipmap); }

unsigned ClipmapObjekt::roundTextureSize(int value) {
  const auto v = static_cast<unsigned>(value);
  if (isPowerOfTwoSize(v)) return v;
  return 1u << std::clamp(floorLog2(v), 1, 11);
}

unsigned ClipmapObjekt::roundCenterSize(int value, unsigned textureSize) {
  const auto v = static_cast<unsigned>(value);
  if (isPowerOfTwoSize(v)) return v - 1;
  const int limit = floorLog2(textureSize) - 1;
  const int t = std::max(std::min(floorLog2(v) + 1, limit), 1);
  return (1u << t) - 1;
}

unsigned ClipmapObjekt::roundPhysicsSize(int value) {
  const auto v = static_cast<unsigned>(value);
  if (v == 0 || isPowerOfTwoSize(v)) return v;
  return 1u << floorLog2(v);
}

int ClipmapObjekt::addressModeOf(const std::wstring& text) {
  if (text == L"LINEAR_NULL") return ClipmapLevels::ADDRESS_LINEAR_NULL;
  if (text == L"CLAMP") return ClipmapLevels::ADDRESS_CLAMP;
  if (text == L"WRAP") return ClipmapLevels::ADDRESS_MIRROR;
  return ClipmapLevels::ADDRESS_ZERO;
}

ClipmapObjekt::ClipmapObjekt(const XMLNode& node, ObjektManager* manager)
    : BaseObjekt(node, manager), m_layerMaterialNames(kLayerCount, L"DEFAULT") {
  m_createPhysXActors = true;
  D3DInterface& d3d = BaseTexture::deviceInterface();
  d3d.lostAt(D3DInterface::ResetStage::kScene).connect(this, &ClipmapObjekt::onDeviceLost);
  d3d.resetAt(D3DInterface::ResetStage::kScene).connect(this, &ClipmapObjekt::onDeviceReset);
  D3DXMATRIX rotation;
  D3DXMatrixRotationQuaternion(&rotation, &m_rotation);
  D3DXMatrixInverse(&m_inverseRotation, nullptr, &rotation);
  D3DXMatrixIdentity(&m_lastTransform);

  const float meanScale = (m_scale.x + m_scale.z) / 2.0f;
  m_layers.setMeanScale(meanScale);

  if (const XMLNode* data = node.getChild(L"CLIPMAP_DATA")) {
    if (const XMLNode* tree = data->getChild(L"HEIGHTMAP")) m_heightParameter = Parameter::createFromNode(*tree);
    if (const XMLNode* tree = data->getChild(L"NORMALS")) m_normalParameter = Parameter::createFromNode(*tree);
    if (const XMLAttribute* a = data->getAttribute(L"SIZE_TEX")) m_sizeTex = roundTextureSize(a->getInt());
    if (const XMLAttribute* a = data->getAttribute(L"SIZE_CENTER"))
      m_sizeCenter = roundCenterSize(a->getInt(), m_sizeTex);
    if (const XMLAttribute* a = data->getAttribute(L"ANZ_LAYERS")) {
      // Negative counts make no levels (the levels refuse 0).
      m_levelCount = static_cast<unsigned>(std::max(a->getInt(), 0));
    }
    if (const XMLAttribute* a = data->getAttribute(L"RAND_TYP")) m_borderMode = addressModeOf(a->getValue());
  }

  if (const XMLNode* data = node.getChild(L"HEIGHTMAP_DATA")) {
    if (const XMLAttribute* a = data->getAttribute(L"SHADOW_RECEIVE")) m_layers.shadow = 1.0f - a->getFloat();
    if (const XMLAttribute* a = data->getAttribute(L"BUMP")) m_layers.bump = a->getFloat();
    if (const XMLAttribute* a = data->getAttribute(L"CREATE_PHYSX_GRENZEN")) m_createBoundary = a->getBool();
    if (const XMLAttribute* a = data->getAttribute(L"SIZE")) {
      // The physics grid is sampled point by point: cut at 2^12 per side.
      const int size = std::clamp(a->getInt(), 0, 4096);
      m_gridSize = roundPhysicsSize(size);
    }
    if (const XMLAttribute* a = data->getAttribute(L"PHYSXSIZE")) {
      const int points = a->getInt();
      if (points >= 2 && m_gridSize >= 2) {
        unsigned tiles = (m_gridSize - 1) / static_cast<unsigned>(points - 1);
        tiles = std::min(tiles, m_gridSize - 1);
        m_physXTiles = std::max(tiles, 1u);
      }
    }
    if (const XMLNode* field = data->getChild(L"FORCE_FIELD")) m_forceFieldSettings.read(*field);
    if (const XMLNode* tex = data->getChild(L"TEX_PARAMETER")) {
      if (const XMLNode* blending = tex->getChild(L"NEAR_FAR_BLENDING")) {
        if (const XMLAttribute* a = blending->getAttribute(L"START_BLEND")) m_layers.startBlend = a->getFloat();
        if (const XMLAttribute* a = blending->getAttribute(L"END_BLEND")) m_layers.endBlend = a->getFloat();
      }
      const int count = tex->getChildCount(L"SCALE");
      for (int k = 0; k < count; ++k) {
        const XMLNode* scale = tex->getChild(L"SCALE", k);
        if (scale == nullptr) continue;
        const int layer = clipmapIntAt(*scale, L"LAYER_ID", 0);
        float nearScale = 1.0f, farScale = 1.0f;
        if (const XMLAttribute* a = scale->getAttribute(L"NEAR")) nearScale = a->getFloat();
        if (const XMLAttribute* a = scale->getAttribute(L"FAR")) farScale = a->getFloat();
        if (const XMLAttribute* a = scale->getAttribute(L"PHYSX_MATERIAL")) {
          if (layer >= 0 && layer < static_cast<int>(kLayerCount)) m_layerMaterialNames[layer] = a->getValue();
        }
        if (layer >= 0) setTextureScale(static_cast<unsigned>(layer), nearScale * meanScale, farScale * meanScale);
      }
    }
  }

  if (const XMLNode* textures = node.getChild(L"TEXTURES")) m_layers.readTextures(*textures);
  readSideFile();
}

ClipmapObjekt::ClipmapObjekt(const ClipmapObjekt& source)
    : BaseObjekt(source),
      m_heightParameter(source.m_heightParameter ? source.m_heightParameter->clone() : nullptr),
      m_normalParameter(source.m_normalParameter ? source.m_normalParameter->clone() : nullptr),
      m_layers(source.m_layers),
      m_blendRect(source.m_blendRect),
      m_blendSize(source.m_blendSize),
      m_borderMode(source.m_borderMode),
      m_sizeTex(source.m_sizeTex),
      m_sizeCenter(source.m_sizeCenter),
      m_levelCount(source.m_levelCount),
      m_gridSize(source.m_gridSize),
      m_physXTiles(source.m_physXTiles),
      m_createBoundary(source.m_createBoundary),
      m_layerMaterialNames(source.m_layerMaterialNames),
      m_forceFieldSettings(source.m_forceFieldSettings),
      m_inverseRotation(source.m_inverseRotation),
      m_normalSourceStale(source.m_normalSourceStale) {
  m_forceFieldSettings.collGroup.clear();
  D3DXMatrixIdentity(&m_lastTransform);
  createEmptyBlendTextures();
  D3DInterface& d3d = BaseTexture::deviceInterface();
  d3d.lostAt(D3DInterface::ResetStage::kScene).connect(this, &ClipmapObjekt::onDeviceLost);
  d3d.resetAt(D3DInterface::ResetStage::kScene).connect(this, &ClipmapObjekt::onDeviceReset);
}

ClipmapObjekt::~ClipmapObjekt() {
  releasePhysX();
  m_levelData.reset();
  m_heightParameter.reset();
  m_normalParameter.reset();
  if (m_blendLockCount != 0) {
    m_blendTextures[0].unlockRect(0);
    m_blendTextures[1].unlockRect(0);
  }
}

void ClipmapObjekt::createEmptyBlendTextures() {
  m_blendTextures[0].clear();
  m_blendTextures[1].clear();
  m_blendTextures[0].create(m_blendSize, m_blendSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  m_blendTextures[1].create(m_blendSize, m_blendSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
}

void ClipmapObjekt::readSideFile() {
  m_blendSize = 256;
  m_blendRect = RECT{0, 0, 256, 256};
  XMLNode side;
  bool loaded = false;
  // The saved state is optional: probed first, so its absence is no error.
  const std::wstring sideName = getName() + L".data";
  if (!getName().empty() && optionalFileExists(sideName, GOBManager::getInstance().getOrder(L"DEFAULT")) &&
      side.load(sideName, 0)) {
    // An image that does not load leaves the configured source.
    if (const XMLAttribute* a = side.getAttribute(L"TEXTUR")) {
      auto map = std::make_unique<ParameterMap>(a->getValue());
      map->setChannels(14);
      if (map->isReady()) m_heightParameter = std::move(map);
    }
    if (const XMLAttribute* a = side.getAttribute(L"NORMAL")) {
      auto map = std::make_unique<ParameterMap>(a->getValue());
      map->setVecScale(2.0f);
      map->setVecOffset(-1.0f);
      if (map->isReady()) m_normalParameter = std::move(map);
    }
    if (const XMLAttribute* a = side.getAttribute(L"MIN"))
      setPosition(D3DXVECTOR3(m_worldPosition.x, a->getFloat(), m_worldPosition.z), false);
    if (const XMLAttribute* a = side.getAttribute(L"HEIGHT"))
      setScale(D3DXVECTOR3(m_scale.x, a->getFloat(), m_scale.z));
    if (const XMLAttribute* a = side.getAttribute(L"BLENDSIZE")) {
      m_blendSize = static_cast<unsigned>(std::clamp(a->getInt(), 1, static_cast<int>(kMaxBlendSize)));
      m_blendRect = RECT{0, 0, static_cast<LONG>(m_blendSize), static_cast<LONG>(m_blendSize)};
    }
    const XMLAttribute* first = side.getAttribute(L"TBLEND_03");
    const XMLAttribute* second = side.getAttribute(L"TBLEND_47");
    if (first != nullptr && second != nullptr) {
      TextureLoadOptions options(0, 4294967295u, false, false);
      TextureFileInfo info;
      loaded = m_blendTextures[0].createFromFileName(first->getValue(), options, info) &&
               m_blendTextures[1].createFromFileName(second->getValue(), options, info);
      if (loaded) {
        m_blendRect = RECT{0, 0, static_cast<LONG>(m_blendTextures[0].getWidth()),
                           static_cast<LONG>(m_blendTextures[0].getHeight())};
      }
    }
  }
  if (!loaded) createEmptyBlendTextures();
}

// ------------------------------------------------------------- queries

float ClipmapObjekt::sampleHeight(float u, float v) const {
  return m_levelData ? m_levelData->sampleSource(u, v) : 0.0f;
}

D3DXVECTOR2 ClipmapObjekt::worldToUV(const D3DXVECTOR3& position) {
  D3DXVECTOR3 q;
  D3DXVec3TransformCoord(&q, &position, &m_inverseRotation);
  return D3DXVECTOR2((q.x - m_position.x) / m_scale.x, (q.z - m_position.z) / m_scale.z);
}

float ClipmapObjekt::getHeight(const D3DXVECTOR2& uv) {
  return sampleHeight(uv.x, uv.y) * m_scale.y + m_worldPosition.y;
}

float ClipmapObjekt::getHeightAtWorld(const D3DXVECTOR3& position) { return getHeight(worldToUV(position)); }

D3DXVECTOR3 ClipmapObjekt::getWorldPosition(const D3DXVECTOR2& uv) {
  if (uv.x < 0.0f || uv.x > 1.0f || uv.y < 0.0f || uv.y > 1.0f) return m_position;
  const D3DXVECTOR3 local(uv.x, sampleHeight(uv.x, uv.y), uv.y);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &local, &m_worldMatrix);
  return out;
}

D3DXVECTOR3 ClipmapObjekt::getNormal(const D3DXVECTOR2& uv, bool smooth) {
  (void)smooth;
  if (m_normalParameter && !m_normalSourceStale) {
    const float at[2] = {uv.x, uv.y};
    const D3DXVECTOR4 n4 = m_normalParameter->value4(at);
    D3DXVECTOR3 n(n4.x, n4.y, n4.z);
    D3DXVec3Normalize(&n, &n);
    return n;
  }
  const float d = 1.0f / static_cast<float>(m_sizeTex);
  const D3DXVECTOR3 c = getWorldPosition(uv);
  D3DXVECTOR3 e[4] = {
      getWorldPosition(D3DXVECTOR2(uv.x + d, uv.y)) - c, getWorldPosition(D3DXVECTOR2(uv.x, uv.y + d)) - c,
      getWorldPosition(D3DXVECTOR2(uv.x - d, uv.y)) - c, getWorldPosition(D3DXVECTOR2(uv.x, uv.y - d)) - c};
  for (D3DXVECTOR3& edge : e) D3DXVec3Normalize(&edge, &edge);
  D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
  // (+u, +v), (+v, -u), (-u, -v), (-v, +u), each crossed so that it points
  // up on level ground.
  for (int k = 0; k < 4; ++k) {
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &e[(k + 1) % 4], &e[k]);
    D3DXVec3Normalize(&cross, &cross);
    sum += cross;
  }
  D3DXVec3Normalize(&sum, &sum);
  return sum;
}

D3DXVECTOR3 ClipmapObjekt::getNormalAtWorld(const D3DXVECTOR3& position, bool smooth) {
  return getNormal(worldToUV(position), smooth);
}

void ClipmapObjekt::addDent(const D3DXVECTOR2& centre, const D3DXVECTOR2& values, double radius) {
  if (!m_heightParameter) return;
  auto sum = std::make_unique<ParameterSUM>(false);
  const D3DXVECTOR2 falloff(static_cast<float>(radius / m_scale.x), 0.0f);
  sum->addParameter(std::move(m_heightParameter));
  sum->addParameter(std::make_unique<ParameterDist>(centre, falloff, values));
  m_heightParameter = std::move(sum);
  m_heightsChanged = true;
  m_normalSourceStale = true;
}

void ClipmapObjekt::endEdit() {
  if (!m_levelData || !m_heightsChanged) return;
  m_levelData->setHeightSource(m_heightParameter.get());
  m_levelData->refreshTextures();
  m_heightsChanged = false;
  if (!getActorUserData().empty()) {
    releasePhysX();
    createPhysX();
  }
}

void ClipmapObjekt::setTextureScale(unsigned layer, const float& nearScale, const float& farScale) {
  m_layers.setScale(layer, nearScale, farScale);
}

unsigned ClipmapObjekt::getDominantLayer(unsigned x, unsigned z, float& weight) {
  weight = 0.0f;
  if (x >= m_gridSize || z >= m_gridSize) return 0;
  unsigned best = 0;
  D3DLOCKED_RECT locked{};
  const bool first = m_blendTextures[0].lockRect(0, locked, m_blendRect, D3DLOCK_READONLY);
  const bool second = m_blendTextures[1].lockRect(0, locked, m_blendRect, D3DLOCK_READONLY);
  if (first && second) {
    const D3DXVECTOR2 uv(static_cast<float>(x) / static_cast<float>(m_gridSize),
                         static_cast<float>(z) / static_cast<float>(m_gridSize));
    D3DXVECTOR4 a(0, 0, 0, 0), b(0, 0, 0, 0);
    if (m_blendTextures[0].sampleBicubic(a, uv, 1) && m_blendTextures[1].sampleBicubic(b, uv, 1)) {
      const float w[kLayerCount] = {a.x, a.y, a.z, a.w, b.x, b.y, b.z, b.w};
      for (unsigned k = 0; k < kLayerCount; ++k) {
        if (w[k] > w[best]) best = k;
      }
      weight = w[best];
    }
  }
  if (first) m_blendTextures[0].unlockRect(0);
  if (second) m_blendTextures[1].unlockRect(0);
  return best;
}

unsigned ClipmapObjekt::getTriangleLayer(const unsigned& i0, const unsigned& i1, const unsigned& i2) {
  if (m_gridSize == 0) return 0;
  float w[3];
  unsigned layer[3];
  const unsigned idx[3] = {i0, i1, i2};
  for (int k = 0; k < 3; ++k) layer[k] = getDominantLayer(idx[k] / m_gridSize, idx[k] % m_gridSize, w[k]);
  if (w[0] >= w[1] && w[0] >= w[2]) return layer[0];
  if (w[1] >= w[0] && w[1] >= w[2]) return layer[1];
  return layer[2];
}

bool ClipmapObjekt::getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                        const float& maxDistance, float& distance) {
  const DWORD t0 = GetTickCount();
  const float D = 2.0f * D3DXVec3Length(&m_scale);
  const float range = maxDistance <= D ? maxDistance : D;
  float step = range / 1000.0f;
  D3DXVECTOR3 dir;
  D3DXVec3Normalize(&dir, &direction);
  const bool above = origin.y >= getHeightAtWorld(origin);
  float d = step, result = 0.0f;
  unsigned limit = 1000, iterations = 0;
  bool found = false;
  for (int sweep = 0; sweep < 3 && step > 0.0f && std::isfinite(step); ++sweep) {
    bool crossed = false;
    for (unsigned i = 0; i < limit; ++i) {
      const D3DXVECTOR3 p = origin + dir * d;
      if ((p.y >= getHeightAtWorld(p)) != above) {
        result = d - step;
        found = crossed = true;
        limit *= 10;
        step = std::min(d, D) / static_cast<float>(limit);
        d = step;
        break;
      }
      d += step;
      ++iterations;
    }
    if (!crossed || step < 0.001f) break;
  }
  MyLogger::getInstance().write(50, LOG_TYPE_INFO,
                                L"Trov::ClipmapObjekt::getIntersectionDist Ticks Needed: " +
                                    std::to_wstring(GetTickCount() - t0) + L" Iterations: " +
                                    std::to_wstring(iterations) + L"\n",
                                true);
  if (found) distance = result;
  return found;
}

// ------------------------------------------------------- object passes

void ClipmapObjekt::calcBoundingBox() {
  m_boundingBox = BoundingBox(m_worldPosition - m_scale / 2.0f, m_worldPosition + 1.5f * m_scale);
  m_boxDirty = false;
}

const BoundingBox& ClipmapObjekt::getBoundingBoxForCamera(const Camera* camera) {
  (void)camera;
  calcBoundingBox();
  m_cameraBox = m_boundingBox;
  return m_cameraBox;
}

void ClipmapObjekt::createLevels() {
  m_levelData.reset();
  auto levels = std::make_unique<ClipmapLevels>();
  if (levels->create(m_effect, m_heightParameter.get(), m_borderMode, m_levelCount, m_sizeCenter, m_sizeTex)) {
    m_levelData = std::move(levels);
    m_levelsFresh = true;
  }
}

void ClipmapObjekt::postInit(const int& pass) {
  if (pass > 0) return;
  createLevels();
}

void ClipmapObjekt::onDeviceLost() { m_levelData.reset(); }

void ClipmapObjekt::onDeviceReset() { postInit(-1); }

void ClipmapObjekt::calcCameraParams(Camera& camera, const D3DXVECTOR3* viewpoint) {
  if (viewpoint != nullptr || !m_levelData) return;
  D3DXMATRIX transform;
  D3DXMatrixMultiply(&transform, &m_worldMatrix, &camera.getViewProjectionMatrix());
  // New levels hold no instances yet: they take the first camera.
  if (!m_levelsFresh && transform == m_lastTransform) return;
  m_levelsFresh = false;
  const D3DXVECTOR3 eye = camera.calcEyePosition();
  const float S = static_cast<float>(m_sizeTex);
  const D3DXVECTOR3 viewer(S * (eye.x - m_worldPosition.x) / m_scale.x, S * (eye.y - m_worldPosition.y) / m_scale.y,
                           S * (eye.z - m_worldPosition.z) / m_scale.z);
  m_levelData->update(viewer, transform);
  m_lastTransform = transform;
}

void ClipmapObjekt::setRenderTechnique(const unsigned& passKind, const int& shadowQuality) {
  BaseObjekt::setRenderTechnique(passKind, shadowQuality);
  if (m_levelData) m_levelData->setEffect(m_effect);
  if (passKind <= 11) m_passKind = passKind;
}

void ClipmapObjekt::render(Camera& camera) {
  if (m_effect == nullptr || m_effect->getD3DXEffect() == nullptr || !m_levelData) return;
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  const bool textures = m_passKind == 0 || m_passKind == 4 || m_passKind == 9;
  const bool bump = textures || m_passKind == 8;
  EffectMatrices(fx, camera).set(&m_worldMatrix);
  m_layers.setOn(fx, m_blendTextures, *this, textures, bump);
  m_levelData->draw();
}

// ------------------------------------------------------------ physics

bool ClipmapObjekt::cookTile(unsigned tile, NxTriangleMesh*& mesh) {
  mesh = nullptr;
  NxPhysicsSDK* sdk = PhysXEngine::getInstance()->getSDK();
  const unsigned N = m_gridSize, k = m_physXTiles, m = (N - 1) / k;
  if (sdk == nullptr || m == 0 || tile >= k * k) return false;
  const unsigned p0 = m * (tile % k), q0 = m * (tile / k), c = m + 1;
  const D3DXVECTOR3& X = m_position;
  const D3DXVECTOR3& s = m_scale;
  std::vector<NxVec3> points;
  points.reserve(static_cast<std::size_t>(c) * c);
  for (unsigned p = p0; p <= p0 + m; ++p)
    for (unsigned q = q0; q <= q0 + m; ++q) {
      const float u = static_cast<float>(p) / static_cast<float>(N), v = static_cast<float>(q) / static_cast<float>(N);
      points.emplace_back(X.x + s.x * u, X.y + s.y * sampleHeight(u, v), X.z + s.z * v);
    }
  // Every cell split from (p, q) to (p + 1, q + 1); the triangles face up.
  std::vector<std::uint32_t> triangles;
  std::vector<NxMaterialIndex> materials;
  triangles.reserve(static_cast<std::size_t>(m) * m * 6);
  auto grid = [&](unsigned index) { return (p0 + index / c) * N + (q0 + index % c); };
  auto add = [&](unsigned a, unsigned b, unsigned d) {
    triangles.insert(triangles.end(), {a, b, d});
    const unsigned layer = getTriangleLayer(grid(a), grid(b), grid(d));
    materials.push_back(m_layerMaterials[layer < kLayerCount ? layer : 0]);
  };
  for (unsigned i = 0; i < m; ++i)
    for (unsigned j = 0; j < m; ++j) {
      const unsigned b = i * c + j;
      add(b, b + c + 1, b + c);
      add(b, b + 1, b + c + 1);
    }
  NxTriangleMeshDesc desc;
  desc.numVertices = static_cast<NxU32>(points.size());
  desc.numTriangles = static_cast<NxU32>(triangles.size() / 3);
  desc.pointStrideBytes = sizeof(NxVec3);
  desc.triangleStrideBytes = 12;
  desc.points = points.data();
  desc.triangles = triangles.data();
  desc.materialIndexStride = sizeof(NxMaterialIndex);
  desc.materialIndices = materials.data();
  mesh = cookTriangleMesh(*sdk, desc);
  return mesh != nullptr;
}

int ClipmapObjekt::createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) {
  int result = 0;
  if (!beginOwnPhysXActors(actors, scene, result)) return result;
  if (m_gridSize < 2 || !m_levelData) {
    clipmapLog(25, LOG_TYPE_ERROR,
               L"\"" + getName() + L"\": ohne Ebenen oder Physikgitter (SIZE) keine Gelaendephysik");
    return 0;
  }
  PhysXResolved r = resolvePhysXNames(L"TERRAIN_MAT", L"TERRAIN_CG");
  if (const PhysXActorGroup* group = findGroupByName(m_physXScene->getActorGroups(), L"DEFAULT"))
    r.actorGroup = group->getGroupNumber();
  for (unsigned layer = 0; layer < kLayerCount; ++layer) {
    PhysXMaterial* material = findMaterialByName(m_physXScene->getMaterials(), m_layerMaterialNames[layer]);
    m_layerMaterials[layer] = material != nullptr ? material->getMaterialIndex() : r.materialIndex;
  }
  m_physXScene->waitUntilWritable(*m_physXScene->getNxScene());
  const unsigned k = m_physXTiles;
  std::vector<NxTriangleMeshShapeDesc> tiles(static_cast<std::size_t>(k) * k);
  for (unsigned t = 0; t < k * k; ++t) {
    NxTriangleMesh* mesh = nullptr;
    if (!cookTile(t, mesh)) {
      clipmapLog(25, LOG_TYPE_ERROR, L"\"" + getName() + L"\": Kachel " + std::to_wstring(t) + L" nicht gekocht");
      releaseCookedMeshes();
      return 0;
    }
    m_cookedTriangleMeshes.push_back(mesh);
    tiles[t] = makeStreetShapeDesc(mesh, r);
    tiles[t].shapeFlags |= NX_SF_FEATURE_INDICES;
    if (!tiles[t].isValid()) {
      clipmapLog(25, LOG_TYPE_ERROR, L"\"" + getName() + L"\": tmsd->isValid()");
      releaseCookedMeshes();
      return 0;
    }
  }
  if (m_forceFieldSettings.create && m_forceField.getField() == nullptr)
    m_forceField.create(*m_physXScene, m_forceFieldSettings, m_position, m_scale);
  NxActorDesc desc;
  desc.group = r.actorGroup;
  desc.dominanceGroup = r.dominanceGroup;
  for (NxTriangleMeshShapeDesc& shape : tiles) desc.shapes.push_back(&shape);
  std::vector<std::unique_ptr<NxShapeDesc>> further;
  for (std::size_t i = 1; i < m_shapeParams.size(); ++i) {
    if (NxShapeDesc* shape = createPhysXShapeDesc(m_shapeParams[i])) {
      further.emplace_back(shape);
      desc.shapes.push_back(shape);
    }
  }
  if (!desc.isValid() || addOwnPhysXActor(desc, actors) == nullptr) {
    releaseCookedMeshes();
    m_forceField.release();
    return 0;
  }
  m_physXScene->releasedSignal.connect(this, &BaseObjekt::onPhysXSceneReleased);
  result = 1;
  if (m_createBoundary) {
    NxActorDesc border;
    border.dominanceGroup = r.dominanceGroup;
    if (const PhysXActorGroup* group = findGroupByName(m_physXScene->getActorGroups(), L"BEGRENZUNG_AG"))
      border.group = group->getGroupNumber();
    NxCollisionGroup wallGroup = 0;
    NxGroupsMask wallMask = parseGroupsMask(L"0");
    if (const PhysXCollsionGroup* group = findGroupByName(m_physXScene->getCollisionGroups(), L"BLOCKING_VOULME_CG")) {
      wallGroup = group->getGroupNumber();
      wallMask = group->getGroupsMask();
    }
    const D3DXVECTOR3& s = m_scale;
    const D3DXVECTOR3& P = m_worldPosition;
    const float N = static_cast<float>(m_gridSize);
    const NxVec3 extents[4] = {{0.5f * s.x, 2.0f * s.y + 20.0f, s.z / N},
                               {0.5f * s.x, 2.0f * s.y + 20.0f, s.z / N},
                               {s.x / N, 2.0f * s.y + 20.0f, 0.5f * s.z},
                               {s.x / N, 2.0f * s.y + 20.0f, 0.5f * s.z}};
    const NxVec3 centres[4] = {{P.x + 0.5f * s.z, P.y, P.z + s.x - 3.0f * s.z / N},
                               {P.x + 0.5f * s.z, P.y, P.z},
                               {P.x + s.z - 3.0f * s.x / N, P.y, P.z + 0.5f * s.x},
                               {P.x, P.y, P.z + 0.5f * s.x}};
    NxBoxShapeDesc walls[4];
    for (int w = 0; w < 4; ++w) {
      walls[w].dimensions = extents[w];
      walls[w].localPose.t = centres[w];
      walls[w].materialIndex = r.materialIndex;
      walls[w].group = wallGroup;
      walls[w].groupsMask = wallMask;
      border.shapes.push_back(&walls[w]);
    }
    if (border.isValid() && addOwnPhysXActor(border, actors) != nullptr) result = 2;
  }
  return result;
}

void ClipmapObjekt::releasePhysX() {
  BaseObjekt::releasePhysX();
  m_forceField.release();
}

}  // namespace Trov
