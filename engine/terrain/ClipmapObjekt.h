// ClipmapObjekt: a procedural terrain drawn as geometry clipmaps.
//
// Its heights are not stored as a grid: they come from a height source, a
// parameter tree over the unit square (usually a height image), evaluated at
// the terrain's normalised x and z and multiplied by the y scale. The
// object's position is the terrain's corner (u, v) = (0, 0). It is drawn as
// rings of clipmap levels around the camera (ClipmapLevels, built at
// post-initialisation and after a device reset). Like the height map it
// carries eight texture layers with two blend textures, answers the
// HeightMap queries (outside 0..1 the source repeats), gives the terrain
// physics as cooked triangle tiles sampled from the source, and answers pick
// rays by marching along them.
//
// Configuration: "CLIPMAP_DATA" ("HEIGHTMAP" and "NORMALS" parameter trees,
// "SIZE_TEX", "SIZE_CENTER", "ANZ_LAYERS", "RAND_TYP"), from "HEIGHTMAP_DATA"
// "SHADOW_RECEIVE", "BUMP", "CREATE_PHYSX_GRENZEN", "SIZE", "PHYSXSIZE",
// "FORCE_FIELD" and "TEX_PARAMETER", "TEXTURES", and the side file
// name + ".data" ("TEXTUR", "NORMAL", "MIN", "HEIGHT", "BLENDSIZE",
// "TBLEND_03", "TBLEND_47").
//
// The factory builds it for "CLIPMAP" unless the objects file asks for
// height maps instead (registerKind). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/Texture2D.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/terrain/ClipmapLevels.h"
#include "engine/terrain/HeightMap.h"
#include "engine/terrain/TerrainForceField.h"
#include "engine/terrain/TerrainLayers.h"

namespace Trov {

class Parameter;

class ClipmapObjekt : public BaseObjekt, public HeightMap {
 public:
  static constexpr unsigned kLayerCount = TerrainLayers::kCount;
  static constexpr unsigned kMaxBlendSize = 4096;

  ClipmapObjekt(const XMLNode& node, ObjektManager* manager);
  // A copy of the object part and the terrain settings; no levels until a
  // post-initialisation or a device reset makes them.
  ClipmapObjekt(const ClipmapObjekt& source);
  ~ClipmapObjekt() override;

  // Registers "CLIPMAP" with the object factory: a clipmap, or a height map
  // while the objects file being loaded asks for that.
  static void registerKind();

  // The rounding rules of the configuration.
  static unsigned roundTextureSize(int value);
  static unsigned roundCenterSize(int value, unsigned textureSize);  // the point count n
  static unsigned roundPhysicsSize(int value);
  static int addressModeOf(const std::wstring& text);

  // ---- HeightMap ----
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  void flattenToPoint(const D3DXVECTOR3&, double, float) override {}
  // Adds a radial dent to the height source: applied at the next endEdit.
  void addDent(const D3DXVECTOR2& centre, const D3DXVECTOR2& values, double radius) override;
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  float getHeight(const D3DXVECTOR2& uv) override;
  float getHeightAtWorld(const D3DXVECTOR3& position) override;
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override;
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& position) override;
  D3DXVECTOR3 getNormal(const D3DXVECTOR2& uv, bool smooth) override;
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3& position, bool smooth) override;
  void beginEdit() override {}
  // With levels and changed heights: the levels take the current source
  // and refill their textures; existing physics is built again.
  void endEdit() override;

  // The height source as the levels hold it (folded into 0..1); 0 without
  // levels or source.
  float sampleHeight(float u, float v) const;
  void setTextureScale(unsigned layer, const float& nearScale, const float& farScale);
  unsigned getDominantLayer(unsigned x, unsigned z, float& weight);
  unsigned getTriangleLayer(const unsigned& i0, const unsigned& i1, const unsigned& i2);
  // The pick ray: marches along the ray (up to three ever finer sweeps)
  // for the first crossing of the surface within maxDistance, cut to twice
  // the scale's length; logs its ticks and iterations.
  bool getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const float& maxDistance,
                           float& distance) override;

  // ---- BaseObjekt ----
  BaseObjekt* clone() const override { return new ClipmapObjekt(*this); }
  void postInit(const int& pass) override;
  void render(Camera& camera) override;
  void calcCameraParams(Camera& camera, const D3DXVECTOR3* viewpoint) override;
  const BoundingBox& getBoundingBoxForCamera(const Camera* camera) override;
  void setRenderTechnique(const unsigned& passKind, const int& shadowQuality) override;
  // Physics-patches² triangle tiles over the physics grid, each triangle
  // with the material of its dominant layer, the force field when asked,
  // the further shapes; a separate actor of four border walls when asked.
  // The number of actors made.
  int createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) override;
  void releasePhysX() override;

  void onDeviceLost();
  void onDeviceReset();

  // ---- state ----
  ClipmapLevels* getLevels() const { return m_levelData.get(); }
  const Parameter* getHeightParameter() const { return m_heightParameter.get(); }
  const Parameter* getNormalParameter() const { return m_normalParameter.get(); }
  unsigned getTextureSize() const { return m_sizeTex; }
  unsigned getCenterSize() const { return m_sizeCenter; }
  unsigned getLevelCount() const { return m_levelCount; }
  int getAddressMode() const { return m_borderMode; }
  unsigned getGridSize() const { return m_gridSize; }
  unsigned getPhysXTiles() const { return m_physXTiles; }
  unsigned getBlendSize() const { return m_blendSize; }
  bool getCreateBoundary() const { return m_createBoundary; }
  float getShadow() const { return m_layers.shadow; }
  float getBump() const { return m_layers.bump; }
  float getStartBlend() const { return m_layers.startBlend; }
  float getEndBlend() const { return m_layers.endBlend; }
  float getNearTexScale(unsigned layer) const { return layer < kLayerCount ? m_layers.nearTexScale[layer] : 0.0f; }
  float getFarTexScale(unsigned layer) const { return layer < kLayerCount ? m_layers.farTexScale[layer] : 0.0f; }
  const std::vector<std::wstring>& getLayerMaterialNames() const { return m_layerMaterialNames; }
  const TerrainForceFieldSettings& getForceFieldSettings() const { return m_forceFieldSettings; }
  bool getHeightsChanged() const { return m_heightsChanged; }
  bool isNormalSourceStale() const { return m_normalSourceStale; }
  Texture2D& getBlendTexture(unsigned index) { return m_blendTextures[index & 1u]; }
  Texture2D* getTerrainTexture(unsigned layer) const {
    return layer < kLayerCount ? m_layers.textures[layer] : nullptr;
  }
  const TerrainForceField& getForceField() const { return m_forceField; }

 protected:
  void calcBoundingBox() override;
  void calcBoundingSphere() override {}

 private:
  void readSideFile();
  void createEmptyBlendTextures();
  void createLevels();
  bool cookTile(unsigned tile, NxTriangleMesh*& mesh);

  std::unique_ptr<ClipmapLevels> m_levelData;
  std::unique_ptr<Parameter> m_heightParameter;
  std::unique_ptr<Parameter> m_normalParameter;
  TerrainLayers m_layers;
  Texture2D m_blendTextures[2];
  RECT m_blendRect{0, 0, 256, 256};
  unsigned m_blendSize = 256;
  int m_borderMode = 0;
  unsigned m_sizeTex = 1024;
  unsigned m_sizeCenter = 127;
  unsigned m_levelCount = 5;
  BoundingBox m_cameraBox;
  unsigned m_gridSize = 0;
  unsigned m_physXTiles = 1;
  bool m_createBoundary = false;
  std::vector<std::wstring> m_layerMaterialNames;
  TerrainForceFieldSettings m_forceFieldSettings;
  TerrainForceField m_forceField;
  D3DXMATRIX m_inverseRotation;
  D3DXMATRIX m_lastTransform;
  bool m_levelsFresh = false;
  bool m_heightsChanged = false;
  bool m_normalSourceStale = false;
  unsigned m_blendLockCount = 0;
  NxMaterialIndex m_layerMaterials[kLayerCount] = {};
};

}  // namespace Trov
