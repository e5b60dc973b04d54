// HeightMapQuadNode: one node of the level-of-detail quadtree over the grid
// of a height-map terrain.
//
// A node of size d spans 2d grid steps around its centre grid point; its
// four children (south-west, south-east, north-east, north-west; east is +x,
// north is +z) have size d/2, down to d = 1. Each node keeps the largest
// midpoint error of its corners (its roughness, raised to that of its
// siblings) and a world box. Per camera the walk decides which nodes are
// refined (a flag per grid point, at node centres) with the test
// f = L / (d·C·max(c·roughness, 1)) < 1, L being the distance from the
// viewpoint to the centre; collecting then emits the triangle fans of the
// refined nodes, splitting an edge at its midpoint wherever the neighbour
// across it is refined, so adjacent levels meet without cracks. With
// morphing the new points of a node slide from the straight line between
// their corners to their full height as f falls from 1 to 0.
//
// The arrays belong to the terrain; the tree is rebuilt with the grid.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/BoundingBox.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class Camera;
struct TerrainVertex;

class HeightMapQuadNode {
 public:
  // The node at (row, column) of size d and its subtree. fine and targets
  // are null unless the terrain morphs.
  static std::unique_ptr<HeightMapQuadNode> build(int row, int column, int n, int d, unsigned char* flags,
                                                  TerrainVertex* vertices, D3DXVECTOR3* fine, D3DXVECTOR3* targets,
                                                  bool diagonal);

  void updateLevelOfDetail(Camera& camera, const D3DXVECTOR3& viewpoint, const double& C, const double& c, bool test);
  // Appends the node's triangles (32-bit indices) and advances indices.
  void collect(std::uint32_t*& indices, unsigned& indexCount) const;
  void addToCameraBox(const Camera& camera, const D3DXVECTOR3& viewpoint, const double& C, const double& c,
                      BoundingBox& box) const;
  void destroy();

  double getRoughness() const { return m_roughness; }
  int getSize() const { return m_size; }
  bool isVisible() const { return m_visible; }
  const BoundingBox& getBox() const { return m_box; }
  const HeightMapQuadNode* getChild(int index) const { return m_children[index].get(); }

 private:
  HeightMapQuadNode() = default;
  double refinement(const D3DXVECTOR3& viewpoint, const double& C, const double& c) const;
  bool flagAt(int row, int column) const;
  void clearFlags();

  double m_roughness = 0.0;
  int m_size = 0;
  int m_row = 0;
  int m_column = 0;
  int m_gridSize = 0;
  unsigned char* m_flags = nullptr;
  TerrainVertex* m_vertices = nullptr;
  D3DXVECTOR3* m_fine = nullptr;
  D3DXVECTOR3* m_targets = nullptr;
  int m_boundary[8] = {};
  int m_centre = 0;
  std::unique_ptr<HeightMapQuadNode> m_children[4];
  BoundingBox m_box;
  bool m_visible = false;
  bool m_diagonal = false;
  bool m_morphing = false;
};

}  // namespace Trov
