/*
 * Builds a terrain as a square grid of world-space vertices from an image, noise and a parameter
 * tree, and keeps it editable, drawable and solid. The constructor fills the grid, then smooths
 * and flattens it; edits write heights and raise flags, and endEdit turns a rebuild flag into
 * normals, bounds and a new quad tree. calcCameraParams refines that tree for a view, then render
 * draws its triangles from a cached copy shared by the view's passes. Layer weights live in two
 * blend textures behind a counted lock. Physics tiles come from the unmorphed positions and take
 * their materials from those weights.
 */
#include "engine/terrain/HeightMapObjekt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextureFileInfo.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureLookup.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/Camera.h"
#include "engine/objects/EffectMatrices.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/MemoryBuffer.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/spline/Spline.h"
#include "engine/terrain/LayerParameter.h"
#include "engine/terrain/Parameter.h"
#include "engine/terrain/PerlinNoise.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

namespace {

// A one-shot switch for the next constructor: setBuildingFromClipmap raises it and the constructor
// clears it once the position is shifted. makeHeightMap clears it first, so a plain HEIGHTMAP node
// is not shifted by a leftover value.
bool g_fromClipmap = false;

void terrainLog(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, L"HeightMapObjekt: " + text + L"\n", true);
}

BaseObjekt* makeHeightMap(const XMLNode& node, ObjektManager* manager) {
  g_fromClipmap = false;
  return new HeightMapObjekt(node, manager);
}

// The fallback stands in for a missing attribute only; one that is present is used whatever its
// text converts to. The two readers below keep the same rule.
double doubleAt(const XMLNode& node, const wchar_t* key, double fallback) {
  const XMLAttribute* a = node.getAttribute(key);
  return a != nullptr ? a->getDouble() : fallback;
}

int intAt(const XMLNode& node, const wchar_t* key, int fallback) {
  const XMLAttribute* a = node.getAttribute(key);
  return a != nullptr ? a->getInt() : fallback;
}

bool boolAt(const XMLNode& node, const wchar_t* key, bool fallback) {
  const XMLAttribute* a = node.getAttribute(key);
  return a != nullptr ? a->getBool() : fallback;
}

// Up to three blank-separated numbers; missing components keep theirs.
void readVector(const XMLNode& node, const wchar_t* key, D3DXVECTOR3& out) {
  XMLAttribute* a = node.getAttribute(key);
  if (a == nullptr) return;
  // The split runs on a copy, so whatever it does to its attribute does not reach the node.
  XMLAttribute copy(*a);
  XMLValueList items = copy.split(L' ');
  // D3DXVECTOR3 converts to a pointer to its x, so v[0], v[1] and v[2] are x, y and z. The text "5
  // 2" sets x = 5 and y = 2 and leaves z as it was.
  float* v = out;
  for (unsigned i = 0; i < 3 && i < items.size(); ++i) v[i] = items.at(i)->getFloat();
}

// The cross product of the unit vectors from p to a and to b, in the order
// that gives a positive y on level ground; (da, db) are the grid steps (x, z)
// towards a and b.
D3DXVECTOR3 orientedCross(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, int dax, int daz, int dbx,
                          int dbz) {
  D3DXVECTOR3 ea = a - p, eb = b - p;
  // With unit edges the cross product's length is the sine of the angle at p, whatever the edge
  // lengths, so recomputeNormals can add up several corners without long edges counting more.
  D3DXVec3Normalize(&ea, &ea);
  D3DXVec3Normalize(&eb, &eb);
  // y of ea x eb on level ground: az·bx − ax·bz.
  const int levelY = daz * dbx - dax * dbz;
  D3DXVECTOR3 out;
  // For the steps a = (1, 0) and b = (0, 1), levelY is 0 · 0 − 1 · 1 = −1, so eb x ea is taken:
  // (0, 0, 1) x (1, 0, 0) = (0, 1, 0), which points up.
  if (levelY >= 0) D3DXVec3Cross(&out, &ea, &eb);
  else D3DXVec3Cross(&out, &eb, &ea);
  return out;
}

}  // namespace

void HeightMapObjekt::registerKind() { registerObjektKind(L"HEIGHTMAP", &makeHeightMap); }

void HeightMapObjekt::setBuildingFromClipmap(bool fromClipmap) { g_fromClipmap = fromClipmap; }

// The Trov:: is needed: the member hides the free function of the same name, and an unqualified
// call would call itself without end.
void HeightMapObjekt::setHeightMapEffectName(const std::wstring& name) { Trov::setHeightMapEffectName(name); }

// The order of steps counts. Position and scale come from the base class and are baked into the
// vertices by buildTerrain, so the clipmap shift has to come first. Smoothing and flattening
// change the finished grid, and flattening reads the heights that smoothing left.
HeightMapObjekt::HeightMapObjekt(const XMLNode& node, ObjektManager* manager)
    : BaseObjekt(node, manager),
      m_layerMaterialNames(kLayerCount, L"DEFAULT"),
      m_layerParameter(std::make_unique<LayerParameter>()) {
  // Stays the identity until fillGrid stores the inverse rotation, so worldToUV has a valid matrix
  // on a terrain without a grid too.
  D3DXMatrixIdentity(&m_gridFromWorld);
  if (g_fromClipmap) {
    // A clipmap's position is its corner, a height map's its centre.
    setPosition(
        D3DXVECTOR3(m_worldPosition.x + 0.5f * m_scale.x, m_worldPosition.y, m_worldPosition.z + 0.5f * m_scale.z),
        false);
    m_effectName = getHeightMapEffectName();
    // Looked up as the common "EFFECT" is; an unknown name leaves none.
    D3DInterface* d3d = D3DInterface::getInstance();
    EffectManager* effects = d3d != nullptr ? d3d->getEffectManager() : nullptr;
    m_effectBundle = effects != nullptr && !m_effectName.empty() ? effects->getEffectBundle(m_effectName) : nullptr;
    // Cleared because it may belong to the bundle just replaced.
    m_effect = nullptr;
    g_fromClipmap = false;
  }
  m_createPhysXActors = true;
  D3DInterface& d3d = BaseTexture::deviceInterface();
  // The draw cache's buffers are released before a device reset and made again after it; the grid
  // in main memory stays through both.
  d3d.lostAt(D3DInterface::ResetStage::kScene).connect(this, &HeightMapObjekt::onDeviceLost);
  d3d.resetAt(D3DInterface::ResetStage::kScene).connect(this, &HeightMapObjekt::onDeviceReset);

  // Texture scales take one terrain size for both axes, so a terrain of 400 by 600 counts as 500.
  const float meanScale = (m_scale.x + m_scale.z) / 2.0f;
  m_layers.setMeanScale(meanScale);

  if (const XMLNode* data = node.getChild(L"HEIGHTMAP_DATA")) {
    buildTerrain(*data);
    if (const XMLAttribute* a = data->getAttribute(L"RAND_FAKTOR")) m_borderFactor = a->getFloat();
    // Stored as the complement: a SHADOW_RECEIVE of 0.3 becomes 0.7.
    if (const XMLAttribute* a = data->getAttribute(L"SHADOW_RECEIVE")) m_layers.shadow = 1.0f - a->getFloat();
    if (const XMLAttribute* a = data->getAttribute(L"BUMP")) m_layers.bump = a->getFloat();
    m_createBoundary = boolAt(*data, L"CREATE_PHYSX_GRENZEN", m_createBoundary);
    if (const XMLNode* field = data->getChild(L"FORCE_FIELD")) {
      m_forceFieldCreate = boolAt(*field, L"CREATE", m_forceFieldCreate);
      if (const XMLAttribute* a = field->getAttribute(L"COLL_GROUP")) m_forceFieldCollGroup = a->getValue();
      readVector(*field, L"CONST_FORCE", m_constForce);
      readVector(*field, L"NOISE_FORCE", m_noiseForce);
      readVector(*field, L"TARGET_VELOCITY_FORCE", m_targetVelocityForce);
    }
    if (const XMLNode* smooth = data->getChild(L"SMOOTH_TERRAIN_PARAMETER")) {
      const int radius = intAt(*smooth, L"RADIUS", 0);
      const double factor = doubleAt(*smooth, L"FAKTOR", 0.0);
      int count = intAt(*smooth, L"ANZAHL", 1);
      if (count > kMaxSmoothPasses) {
        terrainLog(25, LOG_TYPE_ERROR,
                   L"\"" + getName() + L"\": SMOOTH_TERRAIN_PARAMETER ANZAHL " + std::to_wstring(count) +
                       L" ist zu gross, es werden " + std::to_wstring(kMaxSmoothPasses) + L" Durchgaenge");
        count = kMaxSmoothPasses;
      }
      // Smoothing needs this child: without a PARAMETER node nothing is smoothed, even when RADIUS
      // and FAKTOR are given.
      if (const XMLNode* maskNode = smooth->getChild(L"PARAMETER")) {
        std::unique_ptr<Parameter> mask = Parameter::createFromNode(*maskNode);
        // A negative radius or count smooths nothing.
        for (int k = 0; k < count && radius > 0; ++k) smoothTerrain(static_cast<unsigned>(radius), factor, mask.get());
      }
    }
    if (const XMLNode* flatten = data->getChild(L"FLATTEN_AT_SPLINE")) {
      // Whole, not negative numbers (a fraction is dropped).
      auto whole = [](double v) { return v > 0.0 ? std::trunc(std::min(v, 1.0e9)) : 0.0; };
      // A radius of 7.9 gives 7 and −3 gives 0; a value that is not a number fails the comparison
      // and gives 0 as well.
      const double radius = whole(doubleAt(*flatten, L"RADIUS", 0.0));
      const double falloff = whole(doubleAt(*flatten, L"FALLOFF", 0.0));
      // Stays null for a missing attribute, a missing manager or an unknown name; flattenAtSpline
      // returns at once on null.
      const Spline* spline = nullptr;
      if (const XMLAttribute* a = flatten->getAttribute(L"SPLINE")) {
        spline = m_objektManager != nullptr ? m_objektManager->findSpline(a->getValue()) : nullptr;
        if (spline == nullptr) {
          terrainLog(25, LOG_TYPE_ERROR,
                     L"\"" + getName() + L"\": FLATTEN_AT_SPLINE: Spline \"" + a->getValue() +
                         L"\" unbekannt, das Gelaende bleibt ungeglaettet");
        }
      }
      // These factors bring the spline into grid coordinates 0..1, which is what flattenAtSpline
      // compares it with: a spline laid out over 500 units needs 0.002. A missing second number
      // stays 1.
      float factors[2] = {1.0f, 1.0f};
      if (XMLAttribute* a = flatten->getAttribute(L"FAKTOR")) {
        XMLAttribute copy(*a);
        XMLValueList items = copy.split(L' ');
        for (unsigned i = 0; i < 2 && i < items.size(); ++i) factors[i] = items.at(i)->getFloat();
      }
      flattenAtSpline(radius, spline, factors[0], factors[1], boolAt(*flatten, L"SET_ON_TERRAIN", true), falloff);
    }
    if (const XMLNode* tex = data->getChild(L"TEX_PARAMETER")) readTexParameter(*tex, meanScale);
  }

  // TEXTURES is a child of the object's own node, not of HEIGHTMAP_DATA, so it is read even when
  // no grid was built.
  if (const XMLNode* textures = node.getChild(L"TEXTURES")) m_layers.readTextures(*textures);
}

HeightMapObjekt::~HeightMapObjekt() {
  // An edit may still be open here. However high the count, each texture holds one real lock, so
  // one unlock each ends it.
  if (m_blendLockCount != 0) {
    m_blendTextures[0].unlockRect(0);
    m_blendTextures[1].unlockRect(0);
  }
  releaseGeometry();
}

// Reads the blending range, one SCALE child per layer and the layer trees. Near and far scales are
// multiplied by the mean terrain size: NEAR 0.1 on a terrain of mean size 500 is stored as 50.
void HeightMapObjekt::readTexParameter(const XMLNode& tex, float meanScale) {
  if (const XMLNode* blending = tex.getChild(L"NEAR_FAR_BLENDING")) {
    if (const XMLAttribute* a = blending->getAttribute(L"START_BLEND")) m_layers.startBlend = a->getFloat();
    if (const XMLAttribute* a = blending->getAttribute(L"END_BLEND")) m_layers.endBlend = a->getFloat();
  }
  const int count = tex.getChildCount(L"SCALE");
  for (int k = 0; k < count; ++k) {
    const XMLNode* scale = tex.getChild(L"SCALE", k);
    if (scale == nullptr) continue;
    const int layer = intAt(*scale, L"LAYER_ID", 0);
    const float nearScale = static_cast<float>(doubleAt(*scale, L"NEAR", 1.0));
    const float farScale = static_cast<float>(doubleAt(*scale, L"FAR", 1.0));
    if (const XMLAttribute* a = scale->getAttribute(L"PHYSX_MATERIAL")) {
      // The name goes straight into a vector of kLayerCount entries, so the id needs both bounds
      // here. It is kept as text and looked up when createPhysXActors runs, where an unknown name
      // falls back to the terrain's material.
      if (layer >= 0 && layer < static_cast<int>(kLayerCount)) m_layerMaterialNames[layer] = a->getValue();
    }
    if (layer >= 0) setTextureScale(static_cast<unsigned>(layer), nearScale * meanScale, farScale * meanScale);
  }
  // Replaces the empty set made by the constructor; postInit paints the blend textures from it.
  m_layerParameter = std::make_unique<LayerParameter>(tex);
}

// ------------------------------------------------------------------ build

// The height sources of a build, summed per grid point: a parameter tree, a
// height image and value noise, each scaled by its factor.
struct HeightMapObjekt::HeightSources {
  std::unique_ptr<Parameter> tree;
  double treeFactor = 1.0;
  // Each source has a switch of its own besides its data. The reader takes a missing ENABLE as
  // false, so a source that is described but not enabled adds nothing.
  bool treeOn = false;
  // A bare pointer that releases nothing by itself: buildTerrain drops the reference it holds on a
  // side-file image.
  Texture2D* image = nullptr;
  double imageFactor = 1.0;
  bool imageOn = false;
  double persistence = 0.5, noiseScale = 1.0, noiseFactor = 1.0;
  int octaves = 3, seed = 0;
  bool noiseOn = false;
};

// Makes the whole grid anew; false when SIZE is missing or not positive, or when the device
// buffers cannot be made. The side file has to be read after the node's sources and blend
// textures, because it overrides them, and before fillGrid, because it may change the position and
// scale that go into the vertices.
bool HeightMapObjekt::buildTerrain(const XMLNode& data) {
  releaseGeometry();
  m_gridSize = 0;
  const int size = intAt(data, L"SIZE", 0);
  if (size <= 0) return false;
  const unsigned k = readGridExponent(data, size);
  // A power of two plus one lets the quad tree halve its side down to single cells. SIZE 200 gives
  // k = 7 and 129 points, SIZE 257 gives k = 8 and 257 points.
  const unsigned n = (1u << k) + 1;
  // One blend texel per cell unless BLEND_SIZE or the side file's BLENDSIZE says otherwise.
  m_blendSize = 1u << k;
  readBuildSettings(data);
  HeightSources sources = readHeightSources(data);
  createBlendTextures();

  Texture2D* sideImage = nullptr;
  readSideFile(data, sideImage);
  // A saved height image counts as the finished terrain: it replaces the other sources at factor
  // 1, and the height lock makes the constructor's smoothing and flattening return at once.
  if (sideImage != nullptr) {
    sources.image = sideImage;
    sources.imageFactor = 1.0;
    sources.imageOn = true;
    sources.noiseOn = false;
    sources.treeOn = false;
    m_lockHeight = true;
  }

  // createBuffers takes its sizes from the vectors and m_indexCapacity, so the grid is allocated
  // first.
  allocateGrid(n);
  if (!createBuffers()) {
    terrainLog(25, LOG_TYPE_ERROR, L"\"" + getName() + L"\": die Geraetepuffer koennen nicht angelegt werden");
    if (sideImage != nullptr) sideImage->dropReference();
    return false;
  }

  beginEdit();
  fillGrid(sources);
  if (sideImage != nullptr) sideImage->dropReference();
  // fillGrid writes the vertices without raising a flag, and endEdit makes normals, bounds and the
  // quad tree only when this one is set.
  m_flags.set(FLAG_REBUILD, true);
  endEdit();
  return true;
}

// Returns the exponent k of a grid with 2^k + 1 points a side and, on the way, sets m_physXTiles,
// the number of physics tiles along one side.
unsigned HeightMapObjekt::readGridExponent(const XMLNode& data, int size) {
  // Points per side of one physics patch; below 2 there is no patch size to
  // divide by, and the terrain stays one patch.
  m_physXTiles = 1;
  if (const XMLAttribute* a = data.getAttribute(L"PHYSXSIZE")) {
    const int points = a->getInt();
    if (points >= 2) {
      // Neighbouring tiles share their border points, hence the −1 on both sides: SIZE 257 with
      // PHYSXSIZE 33 gives 256 / 32 = 8 tiles a side. Fewer than two count as one.
      unsigned tiles = static_cast<unsigned>(size - 1) / static_cast<unsigned>(points - 1);
      tiles = std::min(tiles, static_cast<unsigned>(size - 1));
      m_physXTiles = tiles < 2 ? 1 : tiles;
    }
  }
  // The cast cuts the logarithm to a whole number, so a SIZE between two powers of two takes the
  // lower one.
  unsigned k = static_cast<unsigned>(std::log(static_cast<float>(size)) / std::log(2.0f));
  if (k > kMaxGridExponent) {
    terrainLog(25, LOG_TYPE_ERROR,
               L"\"" + getName() + L"\": SIZE " + std::to_wstring(size) + L" ist zu gross, das Gitter bekommt " +
                   std::to_wstring((1u << kMaxGridExponent) + 1) + L" Punkte je Seite");
    k = kMaxGridExponent;
    // The capped grid has 2^k cells a side. More tiles than cells would give tiles of zero cells,
    // which cookTile refuses.
    m_physXTiles = std::min(m_physXTiles, 1u << k);
  }
  return k;
}

void HeightMapObjekt::readBuildSettings(const XMLNode& data) {
  // C and c are two attributes that differ in case alone. Both are handed to the quad tree when it
  // chooses its level of detail.
  m_lodC = doubleAt(data, L"C", m_lodC);
  m_lodSmallC = doubleAt(data, L"c", m_lodSmallC);
  // Has to be known before createBuffers and endEdit run, since both the vertex buffers and the
  // tree are set up by it.
  m_morphing = boolAt(data, L"MORPHING", m_morphing);
  m_lockHeight = boolAt(data, L"LOCK_HEIGHT", m_lockHeight);
  m_lockTexture = boolAt(data, L"LOCK_TEXTUR", m_lockTexture);
  if (const XMLAttribute* a = data.getAttribute(L"BLEND_SIZE")) {
    m_blendSize = static_cast<unsigned>(std::clamp(a->getInt(), 1, static_cast<int>(kMaxBlendSize)));
  }
}

HeightMapObjekt::HeightSources HeightMapObjekt::readHeightSources(const XMLNode& data) const {
  HeightSources sources;
  if (const XMLNode* source = data.getChild(L"HEIGHT_PARAMETER")) {
    sources.treeFactor = doubleAt(*source, L"FAKTOR", 1.0);
    sources.treeOn = boolAt(*source, L"ENABLE", false);
    if (const XMLNode* tree = source->getChild(L"PARAMETER")) sources.tree = Parameter::createFromNode(*tree);
  }
  if (const XMLNode* source = data.getChild(L"TEXTURE")) {
    // fillGrid tests this pointer, so a missing image only means that this source adds no height.
    if (const XMLAttribute* a = source->getAttribute(L"TEXTURE")) sources.image = lookupDeviceTexture(a->getValue());
    sources.imageFactor = doubleAt(*source, L"FAKTOR", 1.0);
    sources.imageOn = boolAt(*source, L"ENABLE", false);
  }
  if (const XMLNode* source = data.getChild(L"PERLIN_NOISE")) {
    sources.persistence = doubleAt(*source, L"PERSITANCE", sources.persistence);
    sources.noiseScale = doubleAt(*source, L"SCALE", sources.noiseScale);
    sources.octaves = intAt(*source, L"ANZAHL", sources.octaves);
    if (sources.octaves > ParameterPerlin::kMaxOctaves) {
      terrainLog(25, LOG_TYPE_ERROR,
                 L"\"" + getName() + L"\": PERLIN_NOISE ANZAHL " + std::to_wstring(sources.octaves) +
                     L" ist zu gross, es werden " + std::to_wstring(ParameterPerlin::kMaxOctaves) + L" Oktaven");
      sources.octaves = ParameterPerlin::kMaxOctaves;
    }
    sources.seed = intAt(*source, L"SEED", sources.seed);
    sources.noiseFactor = doubleAt(*source, L"FAKTOR", sources.noiseFactor);
    sources.noiseOn = boolAt(*source, L"ENABLE", false);
  }
  return sources;
}

void HeightMapObjekt::createBlendTextures() {
  // Back to 0 because new textures are not locked. m_blendRect is the area lockBlend locks, so it
  // must follow each change of m_blendSize.
  m_blendLockCount = 0;
  m_blendRect = RECT{0, 0, static_cast<LONG>(m_blendSize), static_cast<LONG>(m_blendSize)};
  // In the managed pool Direct3D restores the textures itself after a device reset, which is why
  // onDeviceReset does not deal with them.
  m_blendTextures[0].create(m_blendSize, m_blendSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  m_blendTextures[1].create(m_blendSize, m_blendSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
}

// Sizes the arrays for n by n points. Point (i, j), with i along x and j along z, is at index i +
// n · j in each of them.
void HeightMapObjekt::allocateGrid(unsigned n) {
  m_gridSize = n;
  m_vertices.assign(static_cast<std::size_t>(n) * n, TerrainVertex{});
  // The positions without morphing. Bounds and physics tiles are taken from these, so they do not
  // depend on what the tree does to m_vertices for a view.
  m_finePositions.assign(static_cast<std::size_t>(n) * n, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  m_morphTargets.assign(static_cast<std::size_t>(n) * n, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  m_subdivided.assign(static_cast<std::size_t>(n) * n, 0);
  // Room for full detail, two triangles a cell: n = 129 gives 6 · 128 · 128 = 98304 indices.
  m_indexCapacity = 6u * (n - 1) * (n - 1);
}

// Gives each grid point its height, texture coordinates and world position. The height is the sum
// of the enabled sources, multiplied by the y scale and raised by the y position.
void HeightMapObjekt::fillGrid(const HeightSources& sources) {
  Texture2D* image = sources.image;
  bool imageLocked = false;
  if (image != nullptr && sources.imageOn) {
    D3DLOCKED_RECT locked{};
    // Locked once around the whole loop. If this fails, the terrain is still built from the
    // remaining sources.
    imageLocked = image->lockRect(0, locked, image->getRect(), D3DLOCK_READONLY);
    if (!imageLocked)
      terrainLog(25, LOG_TYPE_ERROR, L"\"" + getName() + L"\": das Hoehenbild kann nicht gelesen werden");
  }

  D3DXMATRIX rotation;
  D3DXMatrixRotationQuaternion(&rotation, &m_rotation);
  // The vertices are rotated after the position has been added, so the way back is the inverse
  // rotation first and the position second, as worldToUV does it.
  D3DXMatrixInverse(&m_gridFromWorld, nullptr, &rotation);

  // The node's "RAND_FAKTOR" is read after the build: the edge factor here
  // is its default.
  const float buildEdge = m_borderFactor;
  // Kept apart from m_borderFactor, which can change later: worldToUV must undo the factor this
  // grid was really built with.
  m_builtBorderFactor = buildEdge;
  const unsigned n = m_gridSize;
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < n; ++j) {
      // Divided by n, not n − 1, so the last point lies short of 1: for n = 129 at 128 / 129 =
      // 0.992. gridCoordinate reckons with this when it maps positions back.
      const float u = static_cast<float>(i) / static_cast<float>(n);
      const float v = static_cast<float>(j) / static_cast<float>(n);
      double h = 0.0;
      if (imageLocked) {
        D3DXVECTOR4 texel(0.0f, 0.0f, 0.0f, 0.0f);
        if (image->sampleBicubic(texel, D3DXVECTOR2(u, v), 1)) h += sources.imageFactor * texel.x;
      }
      if (sources.noiseOn) {
        h += perlinNoise(u * sources.noiseScale, v * sources.noiseScale, sources.persistence, sources.octaves,
                         sources.seed) *
             sources.noiseFactor;
      }
      if (sources.treeOn && sources.tree) {
        const float uv[2] = {u, v};
        h += sources.tree->value(uv) * sources.treeFactor;
      }
      TerrainVertex& vx = vertex(i, j);
      vx.tu = u;
      vx.tv = v;
      D3DXVECTOR3 p((u - 0.5f) * m_scale.x + m_position.x, static_cast<float>(h) * m_scale.y + m_position.y,
                    (v - 0.5f) * m_scale.z + m_position.z);
      // The outer ring moves away from the centre by the edge factor, and only across its own
      // edge; a corner point moves along both axes. With a scale of 100 and a factor of 2, column
      // 0 goes from 50 to 100 units off the centre, and its tu becomes −0.25 · 2 = −0.5.
      if (i == 0 || i == n - 1) {
        p.x = (u - 0.5f) * m_scale.x * buildEdge + m_position.x;
        vx.tu = i == 0 ? -0.25f * buildEdge : 1.0f + 0.25f * buildEdge;
      }
      if (j == 0 || j == n - 1) {
        p.z = (v - 0.5f) * m_scale.z * buildEdge + m_position.z;
        vx.tv = j == 0 ? -0.25f * buildEdge : 1.0f + 0.25f * buildEdge;
      }
      vx.diffuse = 0xFFFFFFFFu;
      // Holds until endEdit has computed the real normals.
      vx.normal = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
      D3DXVec3TransformCoord(&vx.position, &p, &rotation);
      const std::size_t index = i + static_cast<std::size_t>(n) * j;
      // The drawn, the fine and the morph positions start out equal; setPointHeight later writes a
      // height to all three.
      m_finePositions[index] = vx.position;
      m_morphTargets[index] = vx.position;
    }
  }
  if (imageLocked) image->unlockRect(0);
}

// Lays the saved state in name + ".data" over what the node gave. An image comes back with a
// reference that the caller has to drop; without one sideImage keeps its value.
void HeightMapObjekt::readSideFile(const XMLNode& data, Texture2D*& sideImage) {
  (void)data;
  XMLNode side;
  // The saved state is optional: a terrain without one is built from its node.
  const std::wstring sideName = getName() + L".data";
  // A terrain without a name has no side file of its own, since the file name would be ".data"
  // alone.
  if (getName().empty() || !optionalFileExists(sideName, GOBManager::getInstance().getOrder(L"DEFAULT")) ||
      !side.load(sideName, 0))
    return;
  if (const XMLAttribute* a = side.getAttribute(L"TEXTUR")) {
    auto* texture = new Texture2D;
    TextureLoadOptions options(0, 4294967295u, false, false);
    TextureFileInfo info;
    if (texture->createFromFileName(a->getValue(), options, info)) {
      sideImage = texture;
    } else {
      texture->dropReference();
    }
  }
  // MIN becomes the y position and HEIGHT the y scale, the offset and factor of fillGrid: with MIN
  // 10 and HEIGHT 40 an image value of 0.5 ends up at 0.5 · 40 + 10 = 30 before rotation.
  if (const XMLAttribute* a = side.getAttribute(L"MIN")) {
    setPosition(D3DXVECTOR3(m_position.x, a->getFloat(), m_position.z), false);
  }
  if (const XMLAttribute* a = side.getAttribute(L"HEIGHT")) {
    setScale(D3DXVECTOR3(m_scale.x, a->getFloat(), m_scale.z));
  }
  if (const XMLAttribute* a = side.getAttribute(L"BLENDSIZE")) {
    // The textures made by createBlendTextures may have another size at this point. Below they are
    // replaced in either case, by the saved ones or by empty ones.
    m_blendSize = static_cast<unsigned>(std::clamp(a->getInt(), 1, static_cast<int>(kMaxBlendSize)));
    m_blendRect = RECT{0, 0, static_cast<LONG>(m_blendSize), static_cast<LONG>(m_blendSize)};
  }
  const XMLAttribute* first = side.getAttribute(L"TBLEND_03");
  const XMLAttribute* second = side.getAttribute(L"TBLEND_47");
  bool loaded = false;
  if (first != nullptr && second != nullptr) {
    TextureLoadOptions options(0, 4294967295u, false, false);
    TextureFileInfo info;
    // Both or neither: the eight weights of a texel are split over the two textures, so one loaded
    // half would be of no use.
    loaded = m_blendTextures[0].createFromFileName(first->getValue(), options, info) &&
             m_blendTextures[1].createFromFileName(second->getValue(), options, info);
  }
  // Loaded weights count as finished: under this lock paintLayer, applyLayerParameter and
  // normalizeLayers return at once. When a side file exists its result also replaces the node's
  // LOCK_TEXTUR.
  m_lockTexture = loaded;
  if (!loaded) {
    // Both empty at the (possibly new) size.
    m_blendTextures[0].clear();
    m_blendTextures[1].clear();
    m_blendTextures[0].create(m_blendSize, m_blendSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    m_blendTextures[1].create(m_blendSize, m_blendSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  }
}

bool HeightMapObjekt::createBuffers() {
  IDirect3DDevice9* device = BaseTexture::device();
  if (device == nullptr || m_vertices.empty() || m_indexCapacity == 0) return false;
  const UINT vertexBytes = static_cast<UINT>(m_vertices.size() * sizeof(TerrainVertex));
  // Without morphing, render fills no vertices of its own, so the copies have to draw from the one
  // buffer that uploadVertices writes. With morphing the vertices depend on the view and each copy
  // needs its own.
  return m_drawCache.create(device, vertexBytes, kVertexFormat, m_indexCapacity, !m_morphing);
}

void HeightMapObjekt::releaseGeometry() {
  m_drawCache.release();
  m_vertices.clear();
  m_finePositions.clear();
  m_morphTargets.clear();
  m_subdivided.clear();
  if (m_quadRoot) m_quadRoot->destroy();
  // Without a root render draws nothing and calcCameraParams refines nothing.
  m_quadRoot.reset();
  m_indexCount = 0;
}

// Only device buffers go. The grid stays in main memory, so onDeviceReset can fill new buffers
// without building the terrain again.
void HeightMapObjekt::onDeviceLost() { m_drawCache.release(); }

void HeightMapObjekt::onDeviceReset() {
  if (m_vertices.empty() || m_indexCapacity == 0) return;
  if (!createBuffers()) return;
  // Needed besides the rebuild flag: recomputeNormals clears that one, and uploadVertices does
  // nothing when no flag is left, so the new vertex buffer could otherwise stay empty.
  m_flags.set(FLAG_BUFFERS_RECREATED, true);
  m_flags.set(FLAG_REBUILD, true);
  endEdit();
}

// ------------------------------------------------------------ smoothing

void HeightMapObjekt::smoothTerrain(unsigned radius, double factor, const Parameter* mask) {
  // Blurs the heights in two passes, along z and then along x, which takes 2 · (2r + 1) samples a
  // point instead of (2r + 1) squared. Each pass mixes the blurred height with the old one by the
  // factor times the mask.
  if (m_lockHeight || m_gridSize == 0) return;
  const int n = static_cast<int>(m_gridSize);
  // At distance 30 a weight is already 2^−30 of the centre's, so a larger radius would cost time
  // and change next to nothing.
  const int r = static_cast<int>(std::min(radius, 30u));
  std::vector<float> weights(2 * r + 1);
  float sum = 0.0f;
  for (int k = -r; k <= r; ++k) {
    // The weight halves with each step from the centre: radius 2 gives 1, 2, 4, 2, 1 with the sum
    // 10. Dividing by the sum keeps level ground level.
    weights[k + r] = std::ldexp(1.0f, r - std::abs(k));
    sum += weights[k + r];
  }
  for (float& w : weights) w /= sum;
  std::vector<float> heights(m_vertices.size());
  for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = m_vertices[i].position.y;
  std::vector<float> next(heights.size());
  // Folds an index beyond the border back inside: for n = 129, −2 reads point 2 and 130 reads 2 ·
  // 128 − 130 = 126.
  auto mirror = [n](int s) {
    if (s < 0) return -s;
    if (s > n - 1) return 2 * (n - 1) - s;
    return s;
  };
  for (int pass = 0; pass < 2; ++pass) {
    const bool alongZ = pass == 0;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        float g = 0.0f;
        for (int k = -r; k <= r; ++k) {
          const int s = mirror(alongZ ? j + k : i + k);
          // One reflection does not bring back an index more than a grid width outside, as happens
          // when the radius exceeds a small grid; such a sample is left out.
          if (s < 0 || s > n - 1) continue;
          g += weights[k + r] * heights[alongZ ? i + n * s : s + n * j];
        }
        double t = factor;
        if (mask != nullptr) {
          // Divided by n as in fillGrid, so a mask lines up with a height tree evaluated over the
          // same square.
          const float uv[2] = {static_cast<float>(i) / static_cast<float>(n),
                               static_cast<float>(j) / static_cast<float>(n)};
          t = factor * mask->value(uv);
        }
        const float h = heights[i + n * j];
        // A t of 0 keeps the old height and 1 takes the blurred one: h = 10, g = 20 and t = 0.5
        // give 15.
        next[i + n * j] = static_cast<float>(h + (g - h) * t);
      }
    }
    // The second pass reads what the first one wrote; the old array becomes its target.
    heights.swap(next);
  }
  for (std::size_t i = 0; i < heights.size(); ++i) setPointHeight(static_cast<unsigned>(i), heights[i]);
  m_drawCache.invalidate();
}

void HeightMapObjekt::flattenAtSpline(double radius, const Spline* spline, float factorX, float factorZ,
                                      bool setOnTerrain, double falloff) {
  // Pulls grid points near the spline to its height, fully within the radius and fading out over
  // the falloff. All of it happens in grid coordinates 0..1, for which the spline is scaled and
  // the radii are divided by the x scale.
  if (m_lockHeight || spline == nullptr || m_gridSize < 2 || spline->getControlPoints().empty()) return;
  ProfileScope profile(L"HeightMapObjekt::flattenAtSpline");
  // The spline belongs to the object manager and may serve others, so points are moved on a copy.
  Spline copy(*spline);
  for (SplinePoint& point : copy.getControlPoints()) {
    point.position.x *= factorX;
    point.position.z *= factorZ;
    // The control points take the ground's own height, so the strip follows the terrain from point
    // to point. Their x and z are already grid coordinates here; a point outside the grid gets 0.
    if (setOnTerrain) point.position.y = getHeight(D3DXVECTOR2(point.position.x, point.position.z));
  }
  // The control points have moved, so the curve is rebuilt before anything samples it.
  copy.rebuild();
  // With an x scale of 500, a radius of 10 and a falloff of 5 become r0 = 0.02 and r1 = 0.03.
  const double r0 = radius / m_scale.x, r1 = (radius + falloff) / m_scale.x;
  if (!(r1 > 0.0)) return;
  // The nearest search measures to chords between curve samples at steps of
  // 0.1: a point farther than r1 from the samples' box is never touched.
  constexpr float kStep = 0.1f;
  const float count = static_cast<float>(copy.getControlPoints().size());
  // The box starts inside out, so the first point widened in becomes the whole box.
  D3DXVECTOR2 lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max()), hi(-lo.x, -lo.y);
  auto widen = [&](const D3DXVECTOR3& p) {
    lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.z);
    hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.z);
  };
  widen(copy.getControlPoints().front().position);
  for (float t = kStep; t <= count; t += kStep) widen(copy.getPointAtParam(t).position);
  // The loop adds up steps in floating point and may stop just short of the end, so the end point
  // is put in by itself.
  widen(copy.getPointAtParam(count).position);
  const unsigned n = m_gridSize;
  const float last = static_cast<float>(n - 1);
  auto column = [&](unsigned i) {
    for (unsigned j = 0; j < n; ++j) {
      // Point i counts as i / (n − 1) here, as in getHeight, so the last column lies at 1 and not
      // at (n − 1) / n.
      const D3DXVECTOR2 p(static_cast<float>(i) / last, static_cast<float>(j) / last);
      const float bx = std::max({lo.x - p.x, 0.0f, p.x - hi.x}), bz = std::max({lo.y - p.y, 0.0f, p.y - hi.y});
      if (std::sqrt(bx * bx + bz * bz) >= r1) continue;
      float t = 0.0f, d = 0.0f;
      if (!copy.getNearestDistanceXZ(p, t, d, kStep)) continue;
      const unsigned index = i + n * j;
      const double s = copy.getPointAtParam(t).position.y;
      const double h = m_vertices[index].position.y;
      if (d < r0) {
        setPointHeight(index, static_cast<float>(s));
      } else if (d < r1) {
        // Linear between the spline's height s at r0 and the ground's h at r1: with r0 = 0.02, r1
        // = 0.03, d = 0.025, s = 4 and h = 10 the point goes to 7.
        setPointHeight(index, static_cast<float>(s + (h - s) * (d - r0) / (r1 - r0)));
      }
    }
  };
  // Four threads over the columns in static blocks; each writes only its
  // own columns and reads the copy.
  constexpr unsigned kThreads = 4;
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kThreads; ++w) {
    workers.emplace_back([&, w] {
      // Integer division leaves neither gap nor overlap: for n = 129 the blocks begin at 0, 32, 64
      // and 96, and the last one ends at 129.
      const unsigned begin = n * w / kThreads, end = n * (w + 1) / kThreads;
      for (unsigned i = begin; i < end; ++i) column(i);
    });
  }
  // The workers use this function's locals by reference, so it must wait for them.
  for (std::thread& worker : workers) worker.join();
  m_drawCache.invalidate();
}

// Writes one height to all three position arrays so that drawing, bounds and physics agree. It
// touches no flag and no cache, which are left to the caller; that also lets the threads of
// flattenAtSpline call it for different points at once.
void HeightMapObjekt::setPointHeight(unsigned index, float y) {
  m_vertices[index].position.y = y;
  m_finePositions[index].y = y;
  m_morphTargets[index].y = y;
}

void HeightMapObjekt::setTextureScale(unsigned layer, const float& nearScale, const float& farScale) {
  m_layers.setScale(layer, nearScale, farScale);
}

// ------------------------------------------------------------- queries

bool HeightMapObjekt::inGrid(const D3DXVECTOR2& uv) const {
  // This check guards cellOf, which casts the coordinates to unsigned and takes m_gridSize − 1: a
  // negative coordinate or an empty grid must not get that far. A coordinate that is not a number
  // fails the comparisons too.
  return m_gridSize >= 2 && uv.x >= 0.0f && uv.x <= 1.0f && uv.y >= 0.0f && uv.y <= 1.0f;
}

// Finds the cell around a coordinate that has passed inGrid, and the place within it. For 5 points
// a side, uv.x = 0.6 gives 2.4: columns 2 and 3 and the fraction 0.4. At uv.x = 1 both columns are
// the last one and the fraction is 0.
HeightMapObjekt::Cell HeightMapObjekt::cellOf(const D3DXVECTOR2& uv) const {
  Cell c{};
  const float fx = uv.x * static_cast<float>(m_gridSize - 1);
  const float fz = uv.y * static_cast<float>(m_gridSize - 1);
  c.i0 = static_cast<unsigned>(fx);
  c.j0 = static_cast<unsigned>(fz);
  c.i1 = std::min(c.i0 + 1, m_gridSize - 1);
  c.j1 = std::min(c.j0 + 1, m_gridSize - 1);
  c.fx = fx - static_cast<float>(c.i0);
  c.fz = fz - static_cast<float>(c.j0);
  return c;
}

namespace {

// The grid coordinate (0 on the first, 1 on the last grid point) of the
// fraction f of the object's extent along one axis, for a grid of n points
// built at i / n with the outer ring pushed out by the edge factor: linear
// between neighbouring points as they were built, below 0 and above 1
// beyond the ring.
float gridCoordinate(float f, unsigned n, float edge) {
  // Without a cell there is nothing to measure against, and the fraction is passed through.
  if (n < 2) return f;
  // Where fillGrid put point i, as a fraction of the extent. For n = 5 and an edge factor of 2 the
  // points lie at −0.5, 0.2, 0.4, 0.6 and 1.1.
  const auto at = [n, edge](unsigned i) {
    const float u = static_cast<float>(i) / static_cast<float>(n);
    return i == 0 || i == n - 1 ? (u - 0.5f) * edge + 0.5f : u;
  };
  const float last = static_cast<float>(n - 1);
  float index = 0.0f;
  // The first cell is as wide as the ring made it. In the example above f = −0.15 lies halfway
  // between −0.5 and 0.2, so the index is 0.5 and the result 0.5 / 4 = 0.125. Positions before
  // point 0 give a negative result.
  if (n == 2 || f <= at(1)) {
    const float a = at(0), b = at(1);
    index = b != a ? (f - a) / (b - a) : 0.0f;
  } else if (f <= at(n - 2)) {
    // The inner points lie evenly at i / n, so the index is f · n: f = 0.5 with n = 5 gives 2.5
    // and the result 0.625.
    index = f * static_cast<float>(n);
  } else {
    const float a = at(n - 2), b = at(n - 1);
    index = b != a ? last - 1.0f + (f - a) / (b - a) : last;
  }
  return index / last;
}

}  // namespace

// Undoes fillGrid step by step: the rotation, the position, the scale and last the uneven spacing
// of the outer ring. The result may lie outside 0..1, which the queries and edits test with
// inGrid.
D3DXVECTOR2 HeightMapObjekt::worldToUV(const D3DXVECTOR3& position) {
  D3DXVECTOR3 q;
  D3DXVec3TransformCoord(&q, &position, &m_gridFromWorld);
  const float fx = (q.x - m_position.x) / m_scale.x + 0.5f;
  const float fz = (q.z - m_position.z) / m_scale.z + 0.5f;
  return D3DXVECTOR2(gridCoordinate(fx, m_gridSize, m_builtBorderFactor),
                     gridCoordinate(fz, m_gridSize, m_builtBorderFactor));
}

// Blends the four corner heights, first along x and then along z. Corners of 0 and 4 in the near
// row and 8 and 12 in the far one, at fx = 0.25 and fz = 0.5, give rows of 1 and 9 and the height
// 5. Outside the grid the answer is 0.
float HeightMapObjekt::getHeight(const D3DXVECTOR2& uv) {
  if (!inGrid(uv)) return 0.0f;
  const Cell c = cellOf(uv);
  const float a = vertex(c.i0, c.j0).position.y, b = vertex(c.i1, c.j0).position.y;
  const float d = vertex(c.i0, c.j1).position.y, e = vertex(c.i1, c.j1).position.y;
  const float row0 = a + (b - a) * c.fx, row1 = d + (e - d) * c.fx;
  return row0 + (row1 - row0) * c.fz;
}

// Blends whole corner positions, so the rotation and the pushed-out ring are included without
// further work. Outside the grid it answers the object's own position.
D3DXVECTOR3 HeightMapObjekt::getWorldPosition(const D3DXVECTOR2& uv) {
  if (!inGrid(uv)) return m_position;
  const Cell c = cellOf(uv);
  const D3DXVECTOR3 &a = vertex(c.i0, c.j0).position, &b = vertex(c.i1, c.j0).position;
  const D3DXVECTOR3 &d = vertex(c.i0, c.j1).position, &e = vertex(c.i1, c.j1).position;
  const D3DXVECTOR3 row0 = a + (b - a) * c.fx, row1 = d + (e - d) * c.fx;
  return row0 + (row1 - row0) * c.fz;
}

// The smooth form blends the corner normals and normalises the result. The other form gives the
// normal of the triangle under the point, whose length is the sine of its corner angle and so 1
// only for a right angle. Outside the grid the answer points straight up.
D3DXVECTOR3 HeightMapObjekt::getNormal(const D3DXVECTOR2& uv, bool smooth) {
  if (!inGrid(uv)) return D3DXVECTOR3(0.0f, 1.0f, 0.0f);
  Cell c = cellOf(uv);
  if (smooth) {
    const D3DXVECTOR3 &a = vertex(c.i0, c.j0).normal, &b = vertex(c.i1, c.j0).normal;
    const D3DXVECTOR3 &d = vertex(c.i0, c.j1).normal, &e = vertex(c.i1, c.j1).normal;
    const D3DXVECTOR3 row0 = a + (b - a) * c.fx, row1 = d + (e - d) * c.fx;
    D3DXVECTOR3 out = row0 + (row1 - row0) * c.fz;
    D3DXVec3Normalize(&out, &out);
    return out;
  }
  // On the last column or row the cell would have no width: the point is
  // taken as the far edge of the cell before it.
  if (c.i0 == c.i1 && c.i0 > 0) {
    c.i0 -= 1;
    c.fx = 1.0f;
  }
  if (c.j0 == c.j1 && c.j0 > 0) {
    c.j0 -= 1;
    c.fz = 1.0f;
  }
  // The corner of the triangle holding the point, and its two neighbours
  // along x and z.
  unsigned ci, cj, ai, aj, bi, bj;
  // An even cell is split from (i0, j0) to (i1, j1), so fz > fx means the triangle at corner (i0,
  // j1): fx = 0.2, fz = 0.7 lies there. An odd cell is split the other way, and the sum of the
  // fractions decides. The parity is that of the cell after the shift above.
  if ((c.i0 + c.j0) % 2 == 0) {
    if (c.fz > c.fx) {
      ci = c.i0, cj = c.j1, ai = c.i1, aj = c.j1, bi = c.i0, bj = c.j0;
    } else {
      ci = c.i1, cj = c.j0, ai = c.i0, aj = c.j0, bi = c.i1, bj = c.j1;
    }
  } else {
    if (c.fx + c.fz > 1.0f) {
      ci = c.i1, cj = c.j1, ai = c.i0, aj = c.j1, bi = c.i1, bj = c.j0;
    } else {
      ci = c.i0, cj = c.j0, ai = c.i1, aj = c.j0, bi = c.i0, bj = c.j1;
    }
  }
  // a differs from the corner along x alone and b along z alone, so these two steps are ±1 and the
  // other two are 0.
  const int dax = static_cast<int>(ai) - static_cast<int>(ci), dbz = static_cast<int>(bj) - static_cast<int>(cj);
  return orientedCross(vertex(ci, cj).position, vertex(ai, aj).position, vertex(bi, bj).position, dax, 0, 0, dbz);
}

float HeightMapObjekt::getHeightAtWorld(const D3DXVECTOR3& position) { return getHeight(worldToUV(position)); }

D3DXVECTOR3 HeightMapObjekt::getNormalAtWorld(const D3DXVECTOR3& position, bool smooth) {
  return getNormal(worldToUV(position), smooth);
}

// --------------------------------------------------------------- edits

void HeightMapObjekt::setHeightAtWorld(const D3DXVECTOR3& position) {
  if (m_lockHeight) return;
  setHeight(worldToUV(position), position.y);
}

// Sets all corners of the cell around uv, so the interpolated height at uv is exactly the one
// asked for, and the neighbouring cells slope towards it. On the last row or column corners
// coincide, and such a point is written and announced more than once.
void HeightMapObjekt::setHeight(const D3DXVECTOR2& uv, const double& height) {
  if (m_lockHeight || !inGrid(uv)) return;
  const Cell c = cellOf(uv);
  const float y = static_cast<float>(height);
  const unsigned n = m_gridSize;
  const unsigned corners[4] = {c.i0 + n * c.j0, c.i0 + n * c.j1, c.i1 + n * c.j0, c.i1 + n * c.j1};
  for (unsigned index : corners) setPointHeight(index, y);
  // Announced after the four writes, so a listener that reads the terrain finds the cell complete.
  for (unsigned index : corners) vertexChanged.emit(*this, m_vertices[index].position);
  m_flags.set(FLAG_EDITED, true);
  m_flags.set(FLAG_HEIGHTS_CHANGED, true);
}

// Changes a single point, the one at or before uv on both axes, where setHeight changes a cell:
// for 129 points a side, uv.x = 0.5 gives column 64 and so does 0.505.
void HeightMapObjekt::addHeight(const D3DXVECTOR2& uv, const double& delta) {
  if (m_lockHeight || !inGrid(uv)) return;
  const unsigned i = static_cast<unsigned>(uv.x * static_cast<float>(m_gridSize - 1));
  const unsigned j = static_cast<unsigned>(uv.y * static_cast<float>(m_gridSize - 1));
  const unsigned index = i + m_gridSize * j;
  setPointHeight(index, static_cast<float>(m_vertices[index].position.y + delta));
  vertexChanged.emit(*this, m_vertices[index].position);
  m_flags.set(FLAG_EDITED, true);
  m_flags.set(FLAG_HEIGHTS_CHANGED, true);
}

void HeightMapObjekt::flattenToPoint(const D3DXVECTOR3& point, double radius, float centreWeight) {
  // The point itself must lie over the grid, even where the radius would reach in from outside. A
  // radius of 0 is refused because the share below divides by it.
  if (m_lockHeight || !inGrid(worldToUV(point)) || !(radius > 0.0)) return;
  for (TerrainVertex& v : m_vertices) {
    const double dx = v.position.x - point.x, dz = v.position.z - point.z;
    const double d = std::sqrt(dx * dx + dz * dz);
    if (d >= radius) continue;
    const double share = centreWeight + (1.0 - centreWeight) * d / radius;
    v.position.y = static_cast<float>(v.position.y + (point.y - v.position.y) * share);
  }
  m_flags.set(FLAG_EDITED, true);
  m_flags.set(FLAG_HEIGHTS_CHANGED, true);
}

void HeightMapObjekt::addDent(const D3DXVECTOR2& centre, const D3DXVECTOR2& values, double radius) {
  // The grid has no procedural source to dent.
  (void)centre;
  (void)values;
  (void)radius;
}

void HeightMapObjekt::beginEdit() {
  lockBlend();
  // Also keeps a flag standing for uploadVertices, once recomputeNormals has cleared the rebuild
  // flag.
  m_flags.set(FLAG_EDITED, true);
}

void HeightMapObjekt::endEdit() {
  // Closes the nested locks in one go: whatever the count, each texture holds one real lock. An
  // unlockBlend that comes later finds 0 and does nothing.
  if (m_blendLockCount != 0) {
    m_blendLockCount = 0;
    m_blendTextures[0].unlockRect(0);
    m_blendTextures[1].unlockRect(0);
  }
  if (m_flags.test(FLAG_REBUILD) && !m_finePositions.empty()) {
    // The normals are part of the vertices, so they are computed before the upload. This call also
    // clears FLAG_REBUILD, which has been tested by then.
    recomputeNormals();
    uploadVertices();
    D3DXVECTOR3 lo, hi, centre;
    float radius = 0.0f;
    const DWORD count = static_cast<DWORD>(m_finePositions.size());
    // Bounds come from the fine positions, which morphing for a view leaves alone.
    if (SUCCEEDED(D3DXComputeBoundingBox(m_finePositions.data(), count, sizeof(D3DXVECTOR3), &lo, &hi)))
      m_boundingBox = BoundingBox(lo, hi);
    if (SUCCEEDED(D3DXComputeBoundingSphere(m_finePositions.data(), count, sizeof(D3DXVECTOR3), &centre, &radius)))
      m_boundingSphere = BoundingSphere(centre, radius);
    m_boxDirty = false;
    announceBoundsChanged();
    m_sphereDirty = false;
    if (m_quadRoot) m_quadRoot->destroy();
    m_drawCache.invalidate();
    // The root sits on the middle point and reaches d points each way: 129 points give d = 64 with
    // the centre at (64, 64). A grid of two points gives 0 and gets no tree.
    const int d = static_cast<int>(m_gridSize - 1) / 2;
    m_quadRoot.reset();
    if (d >= 1) {
      // The tree works on raw pointers into the grid's vectors, so these must not be resized while
      // it is in use. Null for the last two arrays stands for a terrain without morphing.
      m_quadRoot = HeightMapQuadNode::build(d, d, static_cast<int>(m_gridSize), d, m_subdivided.data(),
                                            m_vertices.data(), m_morphing ? m_finePositions.data() : nullptr,
                                            m_morphing ? m_morphTargets.data() : nullptr, false);
    }
  }
  // Cleared before the signal, so flags raised by a listener that starts a new edit are not lost.
  m_flags = BitFlags();
  editEnded.emit(*this);
}

// A point's normal is the normalised sum over the quadrants around it that lie in the grid: four
// for an inner point, two on an edge, one at a corner. It works only while a rebuild is pending
// and then clears that flag, so a second call does nothing.
void HeightMapObjekt::recomputeNormals() {
  if (!m_flags.test(FLAG_REBUILD)) return;
  const int n = static_cast<int>(m_gridSize);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const D3DXVECTOR3& p = vertex(i, j).position;
      D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
      for (int sx = -1; sx <= 1; sx += 2) {
        for (int sz = -1; sz <= 1; sz += 2) {
          const int xi = i + sx, zj = j + sz;
          if (xi < 0 || xi >= n || zj < 0 || zj >= n) continue;
          sum += orientedCross(p, vertex(xi, j).position, vertex(i, zj).position, sx, 0, 0, sz);
        }
      }
      D3DXVec3Normalize(&vertex(i, j).normal, &sum);
    }
  }
  m_flags.set(FLAG_REBUILD, false);
}

bool HeightMapObjekt::uploadVertices() {
  // Any flag counts as a change, not just FLAG_REBUILD, which endEdit has already had cleared by
  // recomputeNormals at this point.
  if (m_flags.getValue() == 0) return true;
  IDirect3DVertexBuffer9* buffer = m_drawCache.firstVertexBuffer();
  if (buffer == nullptr) return false;
  // What the copies drew is out of date with the vertices.
  m_drawCache.invalidate();
  void* data = nullptr;
  const UINT bytes = static_cast<UINT>(m_vertices.size() * sizeof(TerrainVertex));
  // Discarding gives memory with undefined contents, so the whole grid is copied and not just the
  // changed points.
  if (FAILED(buffer->Lock(0, bytes, &data, D3DLOCK_DISCARD)) || data == nullptr) return false;
  std::memcpy(data, m_vertices.data(), bytes);
  return SUCCEEDED(buffer->Unlock());
}

// ------------------------------------------------------- blend textures

bool HeightMapObjekt::lockBlend() {
  // A counted lock: the first call locks both textures, later ones report whether both are locked.
  // The count goes up even when locking fails, so each call needs its unlockBlend whatever it
  // returned.
  if (m_blendLockCount++ == 0) {
    D3DLOCKED_RECT locked{};
    const bool first = m_blendTextures[0].lockRect(0, locked, m_blendRect, 0);
    const bool second = m_blendTextures[1].lockRect(0, locked, m_blendRect, 0);
    return first && second;
  }
  return m_blendTextures[0].isLocked() && m_blendTextures[1].isLocked();
}

void HeightMapObjekt::unlockBlend() {
  // A count of 0 is normal here: endEdit and render set it back to 0 even when callers further out
  // still hold the lock.
  if (m_blendLockCount == 0) return;
  if (--m_blendLockCount == 0) {
    m_blendTextures[0].unlockRect(0);
    m_blendTextures[1].unlockRect(0);
  }
}

// Weights 0 to 3 are the components of the first texture's texel, 4 to 7 those of the second. When
// the answer is false the array has not been touched.
bool HeightMapObjekt::getLayerWeights(unsigned x, unsigned y, float weights[kLayerCount]) {
  if (x >= m_blendSize || y >= m_blendSize) return false;
  const bool locked = lockBlend();
  D3DXVECTOR4 a(0, 0, 0, 0), b(0, 0, 0, 0);
  const bool ok = locked && m_blendTextures[0].getPixel(a, x, y) && m_blendTextures[1].getPixel(b, x, y);
  unlockBlend();
  if (!ok) return false;
  const float* pa = a;
  const float* pb = b;
  for (unsigned k = 0; k < 4; ++k) {
    weights[k] = pa[k];
    weights[k + 4] = pb[k];
  }
  return true;
}

void HeightMapObjekt::paintLayer(unsigned x, unsigned y, unsigned layer, const float& weight) {
  if (m_lockTexture || x >= m_blendSize || y >= m_blendSize || layer >= kLayerCount) return;
  if (lockBlend()) {
    D3DXVECTOR4 a(0, 0, 0, 0), b(0, 0, 0, 0);
    if (m_blendTextures[0].getPixel(a, x, y) && m_blendTextures[1].getPixel(b, x, y)) {
      a *= 1.0f - weight;
      b *= 1.0f - weight;
      float* target = layer < 4 ? static_cast<float*>(a) : static_cast<float*>(b);
      target[layer % 4] = weight;
      m_blendTextures[0].setPixel(a, x, y);
      m_blendTextures[1].setPixel(b, x, y);
      m_flags.set(FLAG_EDITED, true);
      m_flags.set(FLAG_REBUILD, true);
    }
  }
  unlockBlend();
}

// Paints the layers in order, so a later one pushes back those before it: where layer 0 gives 1
// and layer 1 gives 0.25, the texel ends at 0.75 and 0.25. Null stands for the terrain's own layer
// trees.
void HeightMapObjekt::applyLayerParameter(LayerParameter* layers, bool clear) {
  if (layers == nullptr) layers = m_layerParameter.get();
  if (m_lockTexture) return;
  // This outer lock holds through the loops, so the lock calls inside paintLayer only count up and
  // down instead of locking the textures for each texel.
  lockBlend();
  const unsigned size = m_blendSize;
  // Painting with weight 0 scales the others by 1 and sets the layer itself to 0, so one round per
  // layer empties the texel.
  if (clear) {
    for (unsigned layer = 0; layer < kLayerCount; ++layer)
      for (unsigned x = 0; x < size; ++x)
        for (unsigned y = 0; y < size; ++y) paintLayer(x, y, layer, 0.0f);
  }
  if (layers != nullptr) {
    for (unsigned layer = 0; layer < kLayerCount; ++layer) {
      const Parameter* tree = layers->getLayerParameter(layer);
      // A layer without a tree is not painted; it keeps whatever share the other layers leave it.
      if (tree == nullptr) continue;
      for (unsigned x = 0; x < size; ++x) {
        for (unsigned y = 0; y < size; ++y) {
          const float uv[2] = {static_cast<float>(x) / static_cast<float>(size),
                               static_cast<float>(y) / static_cast<float>(size)};
          paintLayer(x, y, layer, tree->value(uv));
        }
      }
    }
  }
  unlockBlend();
}

void HeightMapObjekt::normalizeLayers() {
  if (m_lockTexture) return;
  if (lockBlend()) {
    for (unsigned x = 0; x < m_blendSize; ++x) {
      for (unsigned y = 0; y < m_blendSize; ++y) {
        D3DXVECTOR4 a(0, 0, 0, 0), b(0, 0, 0, 0);
        if (!m_blendTextures[0].getPixel(a, x, y) || !m_blendTextures[1].getPixel(b, x, y)) continue;
        const float sum = a.x + a.y + a.z + a.w + b.x + b.y + b.z + b.w;
        // A texel without weight would divide by zero and stays as it is. Otherwise 0.3 and 0.5
        // become 0.375 and 0.625.
        if (sum <= 0.0f) continue;
        m_blendTextures[0].setPixel(a / sum, x, y);
        m_blendTextures[1].setPixel(b / sum, x, y);
      }
    }
    m_flags.set(FLAG_EDITED, true);
    m_flags.set(FLAG_REBUILD, true);
  }
  unlockBlend();
}

// Takes a grid point, not a blend texel, and samples the weights there in between texels. On a tie
// the lower layer wins; a point outside the grid or a failed lock or sample gives layer 0 with
// weight 0.
unsigned HeightMapObjekt::getDominantLayer(unsigned x, unsigned z, float& weight) {
  weight = 0.0f;
  if (x >= m_gridSize || z >= m_gridSize) return 0;
  unsigned best = 0;
  if (lockBlend()) {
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
  unlockBlend();
  return best;
}

// The corner whose dominant layer weighs most decides for the triangle, the earlier corner on a
// tie. The indices count x · n + z, not the vertex order i + n · j: with 129 points a side, 263 is
// x = 2, z = 5. cookTile builds its indices to match.
unsigned HeightMapObjekt::getTriangleLayer(const unsigned& i0, const unsigned& i1, const unsigned& i2) {
  if (m_gridSize == 0) return 0;
  float w[3];
  unsigned layer[3];
  const unsigned idx[3] = {i0, i1, i2};
  for (int k = 0; k < 3; ++k) layer[k] = getDominantLayer(idx[k] / m_gridSize, idx[k] % m_gridSize, w[k]);
  if (w[0] >= w[1] && w[0] >= w[2]) return layer[0];
  if (w[1] >= w[0] && w[1] >= w[2]) return layer[1];
  return layer[2];
}

// ------------------------------------------------------- object passes

void HeightMapObjekt::postInit(const int& pass) {
  // The work is done in pass 0 alone. Painting comes before normalising, which needs the final
  // weights, and endEdit comes last because both raise the rebuild flag it acts on.
  if (pass > 0) return;
  recomputeNormals();
  applyLayerParameter(m_layerParameter.get(), true);
  normalizeLayers();
  endEdit();
}

// Has to run before render for the same view. The tree holds one level of detail at a time, and
// m_walkView records which view that is, so render asks the cache for the matching copy.
void HeightMapObjekt::calcCameraParams(Camera& camera, const D3DXVECTOR3* viewpoint) {
  BaseObjekt::calcCameraParams(camera, viewpoint);
  if (!m_quadRoot) return;
  const D3DXVECTOR3 eye = viewpoint != nullptr ? *viewpoint : camera.calcEyePosition();
  m_quadRoot->updateLevelOfDetail(camera, eye, m_lodC, m_lodSmallC, true);
  m_walkView = TerrainDrawCache::View::of(camera, eye);
}

// Starts from a box without extent at the object's position and lets the tree add its parts for
// this camera. Without a tree or camera it stays that point. The reference is to a member and is
// overwritten by the next call.
const BoundingBox& HeightMapObjekt::getBoundingBoxForCamera(const Camera* camera) {
  m_cameraBox = BoundingBox(m_worldPosition, m_worldPosition);
  if (m_quadRoot && camera != nullptr) {
    m_quadRoot->addToCameraBox(*camera, camera->calcEyePosition(), m_lodC, m_lodSmallC, m_cameraBox);
  }
  return m_cameraBox;
}

// The target needs room for m_indexCapacity indices, the count at full detail, since nothing here
// checks its size.
unsigned HeightMapObjekt::collectIndices(std::uint32_t* indices) const {
  unsigned count = 0;
  if (m_quadRoot) m_quadRoot->collect(indices, count);
  return count;
}

// Counts up to the highest layer with a texture, gaps included: textures on layers 0 and 5 give 6.
unsigned HeightMapObjekt::getLayersInUse() const {
  for (unsigned layer = kLayerCount; layer > 0; --layer)
    if (m_layers.textures[layer - 1] != nullptr) return layer;
  return 0;
}

// Without bump strength the answer is 0. With it the answer is at least 1, even when no bump
// texture is set; otherwise it counts up to the highest one.
unsigned HeightMapObjekt::getBumpMapsInUse() const {
  if (m_layers.bump == 0.0f) return 0;
  for (unsigned map = TerrainLayers::kBumpCount; map > 1; --map)
    if (m_layers.bumpTextures[map - 1] != nullptr) return map;
  return 1;
}

// Has to match the names listed in the effect bundle: 3 layers and 2 bump maps give
// "RenderLayers3Bump2", and without bump maps "RenderLayers3".
std::wstring HeightMapObjekt::variantPermutationName(unsigned layers, unsigned bumpMaps) {
  std::wstring name = L"RenderLayers" + std::to_wstring(layers);
  if (bumpMaps != 0) name += L"Bump" + std::to_wstring(bumpMaps);
  return name;
}

void HeightMapObjekt::setRenderTechnique(const unsigned& passKind, const int& shadowQuality) {
  // Handed another bundle, the terrain takes its effects from that one.
  const bool newBundle = m_effectBundle != nullptr && m_effectBundle != m_variantBundle;
  if (newBundle) m_effect = nullptr;
  BaseObjekt::setRenderTechnique(passKind, shadowQuality);
  if (m_effectBundle == nullptr) return;
  // The choice is made once per bundle and kept; textures and bump strength are looked at only at
  // that moment.
  if (m_variantBundle != m_effectBundle) {
    // The forms the bundle lists that read at least what the terrain uses;
    // the one with the fewest texture reads a pixel wins (the general form
    // reads both blend textures, eight layers at two scales and four bump
    // maps).
    m_variantBundle = m_effectBundle;
    m_generalEffect = m_effectBundle->getPermutationEffect(L"Render");
    m_variantEffect = nullptr;
    const unsigned layers = std::max(getLayersInUse(), 1u), bumpMaps = getBumpMapsInUse();
    // Counts blend textures, two scales a layer and bump maps: three layers with one bump map cost
    // 1 + 6 + 1 = 8 reads. The general form costs 2 + 16 + 4 = 22, the number to beat.
    auto reads = [](unsigned l, unsigned b) { return (l > 4 ? 2u : 1u) + 2u * l + b; };
    unsigned fewest = reads(kLayerCount, 4);
    std::wstring chosen = L"Render";
    for (unsigned l = layers; l <= kLayerCount; ++l) {
      for (unsigned b = bumpMaps; b <= 4; ++b) {
        // Tested before the bundle is asked, so forms that could not win are not fetched.
        if (reads(l, b) >= fewest) continue;
        const std::wstring name = variantPermutationName(l, b);
        Effect* effect = m_effectBundle->getPermutationEffect(name);
        if (effect == nullptr || !effect->isLoaded()) continue;
        fewest = reads(l, b);
        chosen = name;
        m_variantEffect = effect;
      }
    }
    // Without a general effect the comparison below would hold for a null m_effect and put a
    // variant in its place.
    if (m_generalEffect == nullptr) m_variantEffect = nullptr;
    terrainLog(10, LOG_TYPE_INFO,
               L"\"" + getName() + L"\": " + std::to_wstring(getLayersInUse()) + L" Schichten, " +
                   std::to_wstring(bumpMaps) + L" Bumpmaps: Permutation " +
                   (m_variantEffect != nullptr ? chosen : std::wstring(L"Render")) + L" des Effektbuendels " +
                   m_effectBundle->getName());
  }
  // Every pass's technique is in each form, in the same order.
  if (m_variantEffect != nullptr && m_effect == m_generalEffect) m_effect = m_variantEffect;
}

void HeightMapObjekt::render(Camera& camera) {
  if (m_effect == nullptr || m_effect->getD3DXEffect() == nullptr || !m_quadRoot) return;
  IDirect3DDevice9* device = BaseTexture::device();
  // Heights edited since the last end of an edit: every pass draws them
  // afresh until the edit ends.
  if (m_flags.test(FLAG_HEIGHTS_CHANGED)) m_drawCache.invalidate();
  TerrainDrawCache::Copy* copy = device != nullptr ? m_drawCache.acquire(m_walkView) : nullptr;
  if (copy == nullptr) return;
  if (!copy->filled) {
    // The first pass of this view since the grid changed: its triangles
    // (and the morphed vertices) go to the device once for every pass of
    // the view.
    void* data = nullptr;
    bool filled = false;
    if (SUCCEEDED(copy->indices->Lock(0, 0, &data, D3DLOCK_DISCARD)) && data != nullptr) {
      copy->indexCount = collectIndices(static_cast<std::uint32_t*>(data));
      filled = SUCCEEDED(copy->indices->Unlock());
    }
    if (filled && m_morphing) {
      const UINT bytes = static_cast<UINT>(m_vertices.size() * sizeof(TerrainVertex));
      filled = SUCCEEDED(copy->vertices->Lock(0, bytes, &data, D3DLOCK_DISCARD)) && data != nullptr;
      if (filled) {
        std::memcpy(data, m_vertices.data(), bytes);
        filled = SUCCEEDED(copy->vertices->Unlock());
      }
    }
    // After a failed lock or unlock the copy stays marked as unfilled, and the next pass of the
    // view tries again.
    copy->filled = filled;
  }
  m_indexCount = copy->indexCount;
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  // The grid's vertices are in world coordinates.
  EffectMatrices(fx, camera).set(nullptr);
  // Blend textures an edit left locked are unlocked for the drawing.
  if (m_blendLockCount != 0) {
    m_blendLockCount = 0;
    m_blendTextures[0].unlockRect(0);
    m_blendTextures[1].unlockRect(0);
  }
  // Every pass of the terrain sets its textures and bump maps.
  m_layers.setOn(fx, m_blendTextures, *this, true, true);
  // Hands the values just set to the device when an effect pass has already begun; without it the
  // draw call would still use the earlier ones.
  fx->CommitChanges();
  device->SetVertexDeclaration(nullptr);
  device->SetFVF(kVertexFormat);
  device->SetStreamSource(0, copy->vertices, 0, sizeof(TerrainVertex));
  device->SetIndices(copy->indices);
  if (m_indexCount >= 3) {
    // The indices may name any point of the grid, so the whole vertex range is given.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(m_vertices.size()), 0, m_indexCount / 3);
  }
}

// Cooks tile column tile % k, row tile / k, of m cells a side. For 129 points and k = 4, m is 32
// and tile 5 starts at point (32, 32) with 33 points a side; its border points are shared with the
// neighbours, so no gap opens between tiles.
bool HeightMapObjekt::cookTile(unsigned tile, MemoryWriteBuffer& cooked) {
  const unsigned n = m_gridSize, k = m_physXTiles, m = (n - 1) / k;
  if (m == 0 || tile >= k * k) return false;
  const unsigned p0 = m * (tile % k), q0 = m * (tile / k), side = m + 1;
  std::vector<NxVec3> points;
  points.reserve(static_cast<std::size_t>(side) * side);
  for (unsigned q = 0; q < side; ++q)
    for (unsigned p = 0; p < side; ++p) {
      // Taken from the fine positions, so the collision shape does not change with the camera.
      const D3DXVECTOR3& v = m_finePositions[(p0 + p) + n * (q0 + q)];
      points.emplace_back(v.x, v.y, v.z);
    }
  // Each cell split along the same diagonal as the face-normal query: even
  // cells (p + q even) from (p, q) to (p + 1, q + 1), odd cells the other
  // way; every triangle faces up.
  std::vector<std::uint32_t> triangles;
  std::vector<NxMaterialIndex> materials;
  triangles.reserve(static_cast<std::size_t>(m) * m * 6);
  auto local = [side](unsigned p, unsigned q) { return p + side * q; };
  auto layerOf = [&](unsigned a, unsigned b, unsigned c) {
    // Turns a point index of the tile into the x · n + z form that getTriangleLayer expects.
    auto grid = [&](unsigned index) { return (p0 + index % side) * n + (q0 + index / side); };
    const unsigned layer = getTriangleLayer(grid(a), grid(b), grid(c));
    // Reads the table that createPhysXActors fills, which therefore has to happen before any tile
    // is cooked.
    return m_layerMaterials[layer < kLayerCount ? layer : 0];
  };
  auto add = [&](unsigned a, unsigned b, unsigned c) {
    // One material goes in for each three indices; the mesh description relies on the two lists
    // staying in step.
    triangles.insert(triangles.end(), {a, b, c});
    materials.push_back(layerOf(a, b, c));
  };
  for (unsigned q = 0; q < m; ++q) {
    for (unsigned p = 0; p < m; ++p) {
      const unsigned a = local(p, q), b = local(p + 1, q), c = local(p, q + 1), d = local(p + 1, q + 1);
      // The parity is that of the cell in the whole grid, not in the tile, so a tile that starts
      // on an odd cell still matches getNormal.
      if ((p0 + p + q0 + q) % 2 == 0) {
        add(a, c, d);
        add(a, d, b);
      } else {
        add(a, c, b);
        add(b, c, d);
      }
    }
  }
  NxTriangleMeshDesc desc;
  desc.numVertices = static_cast<NxU32>(points.size());
  desc.numTriangles = static_cast<NxU32>(triangles.size() / 3);
  desc.pointStrideBytes = sizeof(NxVec3);
  desc.triangleStrideBytes = 12;
  // The description only points at the local vectors, so the cooking has to finish before this
  // function returns.
  desc.points = points.data();
  desc.triangles = triangles.data();
  desc.materialIndexStride = sizeof(NxMaterialIndex);
  desc.materialIndices = materials.data();
  return NxCookTriangleMesh(desc, cooked);
}

int HeightMapObjekt::createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) {
  int result = 0;
  if (!beginOwnPhysXActors(actors, scene, result)) return result;
  if (m_gridSize < 2 || m_finePositions.empty()) {
    terrainLog(25, LOG_TYPE_ERROR, L"\"" + getName() + L"\": kein Gitter, keine Gelaendephysik");
    return 0;
  }
  const PhysXResolved r = resolvePhysXNames(L"TERRAIN_MAT", L"TERRAIN_CG");
  for (unsigned layer = 0; layer < kLayerCount; ++layer) {
    PhysXMaterial* material = findMaterialByName(m_physXScene->getMaterials(), m_layerMaterialNames[layer]);
    // A layer whose material is unknown uses the one resolved for the terrain as a whole.
    m_layerMaterials[layer] = material != nullptr ? material->getMaterialIndex() : r.materialIndex;
  }
  // The scene gets new actors below, which must not happen while a simulation step is running.
  m_physXScene->waitUntilWritable(*m_physXScene->getNxScene());
  const unsigned k = m_physXTiles, count = k * k;
  NxPhysicsSDK* sdk = PhysXEngine::getInstance()->getSDK();
  // The tiles' triangles are cooked one after the other (their materials
  // read the blend textures), their collision trees, most of the work, are
  // built side by side: each worker reads only the cooked data of the tiles
  // it takes and writes only their meshes.
  std::vector<std::unique_ptr<MemoryWriteBuffer>> cooked(count);
  NxInitCooking();
  // Without an SDK nothing is cooked; the meshes stay null and the check below reports the
  // failure.
  for (unsigned t = 0; t < count && sdk != nullptr; ++t) {
    cooked[t] = std::make_unique<MemoryWriteBuffer>();
    if (!cookTile(t, *cooked[t])) cooked[t].reset();
  }
  NxCloseCooking();
  std::vector<NxTriangleMesh*> meshes(count, nullptr);
  std::atomic<unsigned> nextTile{0};
  auto buildTiles = [&] {
    // The atomic counter hands out each tile number once, so no tile is built twice and a worker
    // that finishes early takes the next one.
    for (unsigned t = nextTile++; t < count; t = nextTile++) {
      if (cooked[t] == nullptr) continue;
      MemoryReadBuffer read(cooked[t]->getData(), cooked[t]->getSize());
      meshes[t] = sdk->createTriangleMesh(read);
    }
  };
  constexpr unsigned kCookThreads = 4;
  std::vector<std::thread> workers;
  // The calling thread builds tiles too, so at most three are started, and none for a single tile.
  for (unsigned w = 1; w < std::min(kCookThreads, count); ++w) workers.emplace_back(buildTiles);
  buildTiles();
  for (std::thread& worker : workers) worker.join();
  // Recorded before the check below, so that when one tile has failed releaseCookedMeshes also
  // covers those that succeeded.
  for (NxTriangleMesh* mesh : meshes)
    if (mesh != nullptr) m_cookedTriangleMeshes.push_back(mesh);

  // Given its full size at once: desc.shapes takes pointers to the elements, which growing the
  // vector would leave dangling.
  std::vector<NxTriangleMeshShapeDesc> tiles(count);
  for (unsigned t = 0; t < count; ++t) {
    NxTriangleMesh* mesh = meshes[t];
    if (mesh == nullptr) {
      terrainLog(25, LOG_TYPE_ERROR, L"\"" + getName() + L"\": Kachel " + std::to_wstring(t) + L" nicht gekocht");
      releaseCookedMeshes();
      return 0;
    }
    NxTriangleMeshShapeDesc& shape = tiles[t];
    shape = makeStreetShapeDesc(mesh, r);
    shape.shapeFlags |= NX_SF_FEATURE_INDICES;
    if (!shape.isValid()) {
      terrainLog(25, LOG_TYPE_ERROR, L"\"" + getName() + L"\": tmsd->isValid()");
      releaseCookedMeshes();
      return 0;
    }
  }
  NxActorDesc desc;
  desc.group = r.actorGroup;
  desc.dominanceGroup = r.dominanceGroup;
  for (NxTriangleMeshShapeDesc& shape : tiles) desc.shapes.push_back(&shape);
  std::vector<NxBoxShapeDesc> walls;
  if (m_createBoundary) {
    const D3DXVECTOR3& s = m_scale;
    const D3DXVECTOR3& P = m_worldPosition;
    const float N = static_cast<float>(m_gridSize);
    // Box shapes take half extents, so 0.5 · s.x makes a wall s.x long and 2 · s.y one of four
    // times the height scale.
    const NxVec3 extents[4] = {{0.5f * s.x, 2.0f * s.y, s.z / N},
                               {0.5f * s.x, 2.0f * s.y, s.z / N},
                               {s.x / N, 2.0f * s.y, 0.5f * s.z},
                               {s.x / N, 2.0f * s.y, 0.5f * s.z}};
    const NxVec3 centres[4] = {{P.x, P.y, P.z + 0.5f * s.x},
                               {P.x, P.y, P.z - 0.5f * s.x},
                               {P.x + 0.5f * s.z, P.y, P.z},
                               {P.x - 0.5f * s.z, P.y, P.z}};
    // Sized before pointers to the elements go into desc.shapes, for the same reason as the tiles.
    walls.resize(4);
    for (int w = 0; w < 4; ++w) {
      walls[w].dimensions = extents[w];
      walls[w].localPose.t = centres[w];
      walls[w].materialIndex = r.materialIndex;
      walls[w].group = r.group;
      walls[w].groupsMask = r.groupsMask;
      desc.shapes.push_back(&walls[w]);
    }
  }
  std::vector<std::unique_ptr<NxShapeDesc>> further;
  // Starts at 1 because the tiles already stand for the terrain's own shape.
  for (std::size_t i = 1; i < m_shapeParams.size(); ++i) {
    if (NxShapeDesc* shape = createPhysXShapeDesc(m_shapeParams[i])) {
      // Owns the description until the actor has been made; desc.shapes holds the bare pointer.
      further.emplace_back(shape);
      desc.shapes.push_back(shape);
    }
  }
  // A field that already exists is kept, so asking for actors again does not make a second one.
  if (m_forceFieldCreate && m_forceField.getField() == nullptr) {
    TerrainForceFieldSettings settings;
    settings.create = true;
    settings.constForce = m_constForce;
    settings.noiseForce = m_noiseForce;
    settings.targetVelocityForce = m_targetVelocityForce;
    settings.collGroup = m_forceFieldCollGroup;
    m_forceField.create(*m_physXScene, settings, m_position, m_scale);
  }
  // On failure the meshes and the force field are released as well, so nothing of a half-made
  // terrain stays in the scene.
  if (!desc.isValid() || addOwnPhysXActor(desc, actors) == nullptr) {
    releaseCookedMeshes();
    m_forceField.release();
    return 0;
  }
  m_physXScene->releasedSignal.connect(this, &BaseObjekt::onPhysXSceneReleased);
  return 1;
}

// The base class does not know the force field, so it is released here in addition.
void HeightMapObjekt::releasePhysX() {
  BaseObjekt::releasePhysX();
  m_forceField.release();
}

}  // namespace Trov
