// HeightMapObjekt: the height-map terrain, a regular grid of n x n vertices
// (n = 2^k + 1) held on the processor, with eight texture layers whose
// weights live in two blend textures.
//
// Built once from the "HEIGHTMAP_DATA" section of its object node: up to
// three height sources (a height image, fractal noise, a parameter tree)
// are summed per grid point, the outermost ring of points is pushed outwards
// and the device buffers and blend textures are made; a side file named
// after the object (name + ".data") may bring back an edited state. The
// constructor then smooths the grid and reads the texture-layer settings;
// post-initialisation paints the blend textures from the layer parameters.
//
// Grid point (i, j) is vertex i + n·j, column i along x, row j along z, in
// world space. The HeightMap queries put grid coordinate 1 on the last grid
// point. The build places grid point i at u = i / n of the object's extent
// and pushes the outer ring outwards, so worldToUV follows the drawn grid
// piece by piece: a world position maps to the grid coordinates of the
// drawn cell it lies over, and the height and normal queries at a world
// position are those of the drawn surface there, out to the ring. Edits are bracketed by beginEdit and endEdit; endEdit
// rebuilds normals, the device copy and the bounds when the flag word asks for it.
//
// The factory builds it for "HEIGHTMAP" (registerKind). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/BitFlags.h"
#include "engine/graphics/Texture2D.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/terrain/HeightMap.h"
#include "engine/terrain/HeightMapQuadNode.h"
#include "engine/terrain/TerrainDrawCache.h"
#include "engine/terrain/TerrainForceField.h"
#include "engine/terrain/TerrainLayers.h"
#include "platform/d3d9/d3d9.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class LayerParameter;
class MemoryWriteBuffer;
class Parameter;
class Spline;

// One grid vertex, 36 bytes: position, normal, diffuse, tu, tv.
struct TerrainVertex {
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
  D3DCOLOR diffuse;
  float tu;
  float tv;
};
static_assert(sizeof(TerrainVertex) == 36, "terrain vertices are 36 bytes");

class HeightMapObjekt : public BaseObjekt, public HeightMap {
 public:
  static constexpr DWORD kVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  static constexpr unsigned kLayerCount = TerrainLayers::kCount;
  // The largest grid the build makes (2^11 + 1 points per side); a larger
  // "SIZE" is cut to it (logged).
  static constexpr unsigned kMaxGridExponent = 11;
  // The largest blend texture edge ("BLEND_SIZE" or the side file).
  static constexpr unsigned kMaxBlendSize = 4096;
  // The most smoothing passes of the node (more are cut, logged); the
  // smoothing radius is cut at 30 points.
  static constexpr int kMaxSmoothPasses = 64;

  // Bits of the edit flag word.
  enum EditFlag { FLAG_EDITED = 0, FLAG_HEIGHTS_CHANGED = 1, FLAG_REBUILD = 2, FLAG_BUFFERS_RECREATED = 3 };

  HeightMapObjekt(const XMLNode& node, ObjektManager* manager);
  ~HeightMapObjekt() override;

  // Registers the kind with the object factory under "HEIGHTMAP".
  static void registerKind();
  // Set by the factory before it builds a "CLIPMAP" node as a height map:
  // the constructor then moves the object from its corner to its centre and
  // takes the effect named by setHeightMapEffectName.
  static void setBuildingFromClipmap(bool fromClipmap);
  static void setHeightMapEffectName(const std::wstring& name);

  sigslot::signal2<HeightMapObjekt&, const D3DXVECTOR3&> vertexChanged;
  sigslot::signal1<HeightMapObjekt&> editEnded;

  // ---- HeightMap ----
  void setHeightAtWorld(const D3DXVECTOR3& position) override;
  void setHeight(const D3DXVECTOR2& uv, const double& height) override;
  void flattenToPoint(const D3DXVECTOR3& point, double radius, float centreWeight) override;
  // Procedural sources only: the grid has none to dent (does nothing).
  void addDent(const D3DXVECTOR2& centre, const D3DXVECTOR2& values, double radius) override;
  void addHeight(const D3DXVECTOR2& uv, const double& delta) override;
  float getHeight(const D3DXVECTOR2& uv) override;
  float getHeightAtWorld(const D3DXVECTOR3& position) override;
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override;
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& position) override;
  D3DXVECTOR3 getNormal(const D3DXVECTOR2& uv, bool smooth) override;
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3& position, bool smooth) override;
  void beginEdit() override;
  void endEdit() override;

  // ---- BaseObjekt ----
  BaseObjekt* clone() const override { return nullptr; }
  void postInit(const int& pass) override;
  // Draws the triangles the last level-of-detail walk chose with the
  // object's effect; nothing without an effect. The device copy of the
  // walk's view is built (indices, and vertices while morphing) only when
  // no earlier pass drew that view since the grid last changed.
  void render(Camera& camera) override;
  // The rule of every object; where that gives the bundle's general
  // permutation ("Render", every layer and bump map read), the cheapest of
  // the bundle's smaller forms that covers the layers and bump maps in use
  // takes its place (variantPermutationName; chosen once per bundle and
  // logged).
  void setRenderTechnique(const unsigned& passKind, const int& shadowQuality) override;
  // The level-of-detail walk for a camera (viewpoint: the camera's eye
  // unless given); it runs for every call, so the grid's flags and morphed
  // vertices (and the height queries) follow the last camera.
  void calcCameraParams(Camera& camera, const D3DXVECTOR3* viewpoint) override;
  // The union of the boxes of the inner nodes the camera would draw at
  // their level; a point at the object's position when there is none.
  const BoundingBox& getBoundingBoxForCamera(const Camera* camera) override;
  // One static actor of physics-patches² triangle meshes over the full grid,
  // each triangle with the material of its dominant layer ("TERRAIN_MAT"
  // where the layer's material is unknown), the border walls when asked and
  // the further shapes of the shape parameters. 1 when made, else 0.
  int createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) override;
  // The actors, then the force field.
  void releasePhysX() override;
  const TerrainForceField& getForceField() const { return m_forceField; }

  // ---- build ----
  // Builds the grid from a "HEIGHTMAP_DATA" node; false when nothing was
  // built or a device buffer could not be made.
  bool buildTerrain(const XMLNode& data);
  void smoothTerrain(unsigned radius, double factor, const Parameter* mask);
  // Pulls the grid onto a spline given in grid coordinates (its x and z
  // scaled by the factors first; with setOnTerrain its control points first
  // take the terrain's height): points nearer than radius (world units,
  // measured with the x scale) take the height of the nearest curve point,
  // those within a further falloff are blended towards it. Nothing while
  // heights are locked or without a spline. Runs on four threads.
  void flattenAtSpline(double radius, const Spline* spline, float factorX, float factorZ, bool setOnTerrain,
                       double falloff);
  void setTextureScale(unsigned layer, const float& nearScale, const float& farScale);
  void paintLayer(unsigned x, unsigned y, unsigned layer, const float& weight);
  void applyLayerParameter(LayerParameter* layers, bool clear);
  void normalizeLayers();
  unsigned getDominantLayer(unsigned x, unsigned z, float& weight);
  unsigned getTriangleLayer(const unsigned& i0, const unsigned& i1, const unsigned& i2);
  // The eight layer weights of a blend texel; false out of range or when
  // the blend textures cannot be read.
  bool getLayerWeights(unsigned x, unsigned y, float weights[kLayerCount]);

  // Collects the triangles of the last walk into indices (room for the
  // index capacity); returns the index count.
  unsigned collectIndices(std::uint32_t* indices) const;
  const HeightMapQuadNode* getQuadTree() const { return m_quadRoot.get(); }
  const std::vector<unsigned char>& getSubdividedFlags() const { return m_subdivided; }
  unsigned getIndexCount() const { return m_indexCount; }

  void recomputeNormals();
  bool uploadVertices();
  void releaseGeometry();
  void onDeviceLost();
  void onDeviceReset();

  // ---- state ----
  unsigned getGridSize() const { return m_gridSize; }
  unsigned getPhysXTiles() const { return m_physXTiles; }
  unsigned getBlendSize() const { return m_blendSize; }
  unsigned getIndexCapacity() const { return m_indexCapacity; }
  const std::vector<TerrainVertex>& getVertices() const { return m_vertices; }
  const std::vector<D3DXVECTOR3>& getFinePositions() const { return m_finePositions; }
  const std::vector<D3DXVECTOR3>& getMorphTargets() const { return m_morphTargets; }
  const BitFlags& getEditFlags() const { return m_flags; }
  unsigned getBlendLockCount() const { return m_blendLockCount; }
  Texture2D& getBlendTexture(unsigned index) { return m_blendTextures[index & 1u]; }
  // The first device copy's buffers (the vertices every copy draws unless
  // the terrain morphs).
  IDirect3DVertexBuffer9* getVertexBuffer() const { return m_drawCache.firstVertexBuffer(); }
  IDirect3DIndexBuffer9* getIndexBuffer() const { return m_drawCache.firstIndexBuffer(); }
  const TerrainDrawCache& getDrawCache() const { return m_drawCache; }
  double getLodC() const { return m_lodC; }
  double getLodSmallC() const { return m_lodSmallC; }
  bool getMorphing() const { return m_morphing; }
  bool isHeightLocked() const { return m_lockHeight; }
  bool isTextureLocked() const { return m_lockTexture; }
  float getBorderFactor() const { return m_borderFactor; }
  float getShadow() const { return m_layers.shadow; }
  float getBump() const { return m_layers.bump; }
  bool getCreateBoundary() const { return m_createBoundary; }
  bool getForceFieldCreate() const { return m_forceFieldCreate; }
  const D3DXVECTOR3& getConstForce() const { return m_constForce; }
  const D3DXVECTOR3& getNoiseForce() const { return m_noiseForce; }
  const D3DXVECTOR3& getTargetVelocityForce() const { return m_targetVelocityForce; }
  const std::wstring& getForceFieldCollGroup() const { return m_forceFieldCollGroup; }
  const std::vector<std::wstring>& getLayerMaterialNames() const { return m_layerMaterialNames; }
  float getNearTexScale(unsigned layer) const { return layer < kLayerCount ? m_layers.nearTexScale[layer] : 0.0f; }
  float getFarTexScale(unsigned layer) const { return layer < kLayerCount ? m_layers.farTexScale[layer] : 0.0f; }
  float getStartBlend() const { return m_layers.startBlend; }
  float getEndBlend() const { return m_layers.endBlend; }
  Texture2D* getTerrainTexture(unsigned layer) const {
    return layer < kLayerCount ? m_layers.textures[layer] : nullptr;
  }
  Texture2D* getBumpTexture(unsigned layer) const {
    return layer < kLayerCount ? m_layers.bumpTextures[layer] : nullptr;
  }
  LayerParameter* getLayerParameter() const { return m_layerParameter.get(); }
  // The layers the drawing reads: up to the last one with a texture (an
  // unset layer texture reads black and adds nothing).
  unsigned getLayersInUse() const;
  // The bump maps the drawing reads: none while the bump factor is 0, else
  // up to the last one set, at least one (unset maps read black, which
  // still tilts the normal).
  unsigned getBumpMapsInUse() const;
  // The name of the terrain effect's form that reads layers layers and
  // bumpMaps bump maps: "RenderLayers<layers>" and "Bump<bumpMaps>" when
  // bumpMaps is not 0 (the macros TERRAIN_LAYERS and TERRAIN_BUMP).
  static std::wstring variantPermutationName(unsigned layers, unsigned bumpMaps);

 protected:
  void calcBoundingBox() override {}
  void calcBoundingSphere() override {}

 private:
  struct Cell {
    unsigned i0, i1, j0, j1;
    float fx, fz;
  };
  bool inGrid(const D3DXVECTOR2& uv) const;
  Cell cellOf(const D3DXVECTOR2& uv) const;
  TerrainVertex& vertex(unsigned i, unsigned j) { return m_vertices[i + m_gridSize * j]; }
  void setPointHeight(unsigned index, float y);
  bool createBuffers();
  // Cooks physics patch tile from the fine positions (with the materials of
  // its triangles' layers) into cooked, ready for the SDK to read.
  bool cookTile(unsigned tile, MemoryWriteBuffer& cooked);
  void readSideFile(const XMLNode& data, Texture2D*& sideImage);
  // The steps of buildTerrain: the grid's exponent k (2^k + 1 points per
  // side) and the physics patches from "SIZE" and "PHYSXSIZE"; the level of
  // detail, the locks and the blend size; the height sources; the blend
  // textures; the grid's arrays for n points per side; the grid points from
  // the sources (inside an edit).
  struct HeightSources;
  unsigned readGridExponent(const XMLNode& data, int size);
  void readBuildSettings(const XMLNode& data);
  HeightSources readHeightSources(const XMLNode& data) const;
  void createBlendTextures();
  void allocateGrid(unsigned n);
  void fillGrid(const HeightSources& sources);
  // The blend textures' lock through the lock count.
  bool lockBlend();
  void unlockBlend();
  void readTexParameter(const XMLNode& node, float meanScale);

  unsigned m_gridSize = 0;
  unsigned m_physXTiles = 1;
  double m_lodC = 4.0;
  double m_lodSmallC = 10.0;
  TerrainLayers m_layers;
  std::vector<std::wstring> m_layerMaterialNames;
  bool m_morphing = false;
  float m_borderFactor = 2.0f;
  // The edge factor the outer ring was built with (the queries follow it).
  float m_builtBorderFactor = 2.0f;
  bool m_createBoundary = false;
  std::unique_ptr<LayerParameter> m_layerParameter;
  bool m_forceFieldCreate = false;
  D3DXVECTOR3 m_constForce{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_noiseForce{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_targetVelocityForce{0.0f, 0.0f, 0.0f};
  std::wstring m_forceFieldCollGroup;
  bool m_lockHeight = false;
  bool m_lockTexture = false;
  Texture2D m_blendTextures[2];
  unsigned m_blendSize = 0;

  std::vector<TerrainVertex> m_vertices;
  std::vector<D3DXVECTOR3> m_finePositions;
  std::vector<D3DXVECTOR3> m_morphTargets;
  std::vector<unsigned char> m_subdivided;
  unsigned m_indexCapacity = 0;
  // The drawn triangles per view; m_walkView is the view of the last walk,
  // whose triangles the grid's flags and vertices hold.
  TerrainDrawCache m_drawCache;
  TerrainDrawCache::View m_walkView{};
  BitFlags m_flags;
  D3DXMATRIX m_gridFromWorld;
  RECT m_blendRect{0, 0, 0, 0};
  unsigned m_blendLockCount = 0;
  std::unique_ptr<HeightMapQuadNode> m_quadRoot;
  unsigned m_indexCount = 0;
  BoundingBox m_cameraBox;
  NxMaterialIndex m_layerMaterials[kLayerCount] = {};
  TerrainForceField m_forceField;
  // The smaller form of the effect chosen for m_variantBundle (null: the
  // general one) and that bundle's general permutation.
  const EffectBundle* m_variantBundle = nullptr;
  Effect* m_variantEffect = nullptr;
  Effect* m_generalEffect = nullptr;
};

}  // namespace Trov
