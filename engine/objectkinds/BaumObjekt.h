// BaumObjekt: a stand of trees on a terrain (object type "TREE").
//
// One scene object for hundreds or thousands of trees, each drawn as a few
// crossed, double-sided vertical quads ("slices") that the tree effect
// textures, sizes, turns and sways. The trees are placed once, in the first
// post-initialisation pass (when the terrain exists), on the surface of the
// height-map terrain "TERRAINNAME" of "TREE_DATA": "MAXANZAHL" of them at
// random ("RANDOM") or on a square grid, optionally only where a parameter
// tree ("PARAMETER") is above one half. Each tree takes a tree type
// ("BAUM_TYP": texture "TEXTUR", weight "PROP", size, rotation and wind
// ranges) by weighted draw; types whose texture is missing are dropped.
//
// The trees are grouped into a 16 x 16 grid of cells over their bounds;
// drawing culls whole cells against the camera (and, with far-distance
// fading, against the far distance) and draws the visible trees in batches
// of 64 with one prebuilt slice geometry and per-tree shader constants
// ("g_Positionen", "g_Scales", "g_Wind"). Only the first four types are
// textured ("g_Textur0" .. "g_Textur3"). The culling runs on the calling
// thread. The geometry follows the device (released on loss, rebuilt on
// reset). The physics makes trunk (and crown) boxes from the same trees;
// the arrangement reads them through BaumInstanceSource. Trees are never
// copied. Main thread only.
#pragma once

#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/BaumInstanz.h"
#include "platform/d3d9/d3d9.h"

namespace Trov {

class HeightMap;
class Texture2D;

class BaumObjekt : public BaseObjekt, public BaumInstanceSource {
 public:
  // One tree as the shader takes it: x, y, z and rotation; size x, y, z
  // and the type index; wind x, y, phase and amplitude.
  struct Instanz {
    float position[4] = {0, 0, 0, 0};
    float scale[4] = {1, 1, 1, 0};
    float wind[4] = {1, 1, 0, 0.1f};
  };
  struct Typ {
    D3DXVECTOR3 minSize{1, 1, 1}, maxSize{1, 1, 1};
    float minRotation = 0.0f, maxRotation = 360.0f;
    Texture2D* texture = nullptr;  // not owned
    D3DXVECTOR4 windMin{1, 1, 0, 0.1f}, windMax{1, 1, 0, 0.1f};
    float probability = 1.0f;  // the cumulative share after loading
    int index = 0;
  };
  struct Zelle {
    BoundingBox box;
    std::vector<Instanz> instances;
    bool near = true;
  };

  // Trees per draw: the size of the tree effect's constant arrays (three
  // arrays of 64 fit the 224 constant registers a pixel shader of the
  // effect may see).
  static constexpr unsigned kMaxShaderInstances = 64;
  static constexpr int kGridCells = 16;
  // The most trees one object places (a larger "MAXANZAHL" is cut, logged).
  static constexpr int kMaxTrees = 200000;

  BaumObjekt(const XMLNode& node, ObjektManager* manager);
  ~BaumObjekt() override;

  // Trees are never copied.
  BaseObjekt* clone() const override { return nullptr; }
  unsigned getInitPassCount() const override { return 1; }
  // Pass 0 places the trees and builds the geometry.
  void postInit(const int& pass) override;
  // The wind time follows the game clock; nothing else of the base update.
  void update(Camera& camera, const bool& takePhysXPose) override;
  void render(Camera& camera) override;
  void calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) override;
  // The union of the cells the camera sees, or a box of no size at its eye.
  const BoundingBox& getBoundingBoxForCamera(const Camera* camera) override;
  int createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) override;
  std::vector<BaumInstanz> getAllInstances() const override;

  // Registers "TREE" with the object factory.
  static void registerKind();

  // Rebuilds the types, the trees and the cells from a "TREE_DATA" node.
  void loadTreeData(const XMLNode& data);
  // A type by weighted draw, or null when there is none (or the draw is
  // above every share).
  const Typ* pickTreeType() const;
  // Builds the slice geometry unless it exists.
  void createBuffer();
  void onLostDevice();
  void onResetDevice() { createBuffer(); }

  const std::vector<Typ>& getTypes() const { return m_types; }
  const std::vector<Zelle*>& getCells() const { return m_cells; }
  std::size_t getInstanceCount() const;
  unsigned getSliceCount() const { return m_anzSlices; }
  bool getBlend() const { return m_blend; }
  bool getScaleFading() const { return m_scaleFading; }
  bool getOnlyTrunk() const { return m_onlyTrunk; }
  float getShadowFactor() const { return m_shadow; }
  float getWindTime() const { return m_windTime; }
  bool hasBuffers() const { return m_buffersValid; }
  // The "TREE_DATA" section as configured (empty without one), read by the
  // first post-init pass.
  const XMLNode& getTreeData() const { return m_treeNode; }
  bool isInitialised() const { return m_initialised; }
  // The visible trees and draw calls of the last render.
  unsigned getVisibleCount() const { return m_visibleCount; }
  unsigned getLastBatchCount() const { return m_lastBatches; }

 protected:
  // The box is the loader's.
  void calcBoundingBox() override {}

 private:
  void clearTrees();
  // The steps of loadTreeData: the types with their shares of the draw, the
  // trees' places on the terrain (a grid of about wanted, or wanted random
  // draws; only where the "PARAMETER" tree, if any, is above 0.5), a drawn
  // type, turn, size and wind for each, and the cells they are sorted into.
  void readTreeTypes(const XMLNode& data);
  static std::vector<D3DXVECTOR3> treePositions(const XMLNode& data, HeightMap& terrain, int wanted, bool random);
  std::vector<Instanz> makeInstances(const std::vector<D3DXVECTOR3>& positions) const;
  void fillCells(const std::vector<Instanz>& all);

  std::vector<Zelle*> m_cells;  // owned
  std::vector<Typ> m_types;
  IDirect3DIndexBuffer9* m_indexbuffer = nullptr;
  IDirect3DVertexBuffer9* m_vertexbuffer = nullptr;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  std::vector<float> m_positions, m_scales, m_wind;  // 4 floats per visible tree
  unsigned m_visibleCount = 0;
  unsigned m_lastBatches = 0;
  float m_shadow = 0.0f;
  float m_windTime = 0.0f;
  BoundingBox m_cameraBox;
  unsigned m_anzSlices = 2;
  XMLNode m_treeNode;
  bool m_initialised = false;
  bool m_buffersValid = false;
  bool m_onlyTrunk = true;
  bool m_blend = true;
  bool m_scaleFading = false;
};

}  // namespace Trov
