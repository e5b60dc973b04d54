// TetraMesh: the volume mesh of a soft body, a regular grid of cube cells
// of five tetrahedra each over a box, with the corners of neighbouring
// cells welded and every render vertex tied to the tetrahedron that
// contains it (TetraLink: barycentric weights of its first three corners).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3dx9/d3dx9math.h"

class NxSoftBodyMeshDesc;

namespace Trov {

class Mesh;

struct TetraLink {
  std::int32_t vertex = 0;
  std::int32_t tetra = 0;
  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
};

// Weights (b0, b1, b2) of p in the tetrahedron (P0, P1, P2, P3); the
// fourth is 1 - b0 - b1 - b2. A flat tetrahedron gives the undivided
// determinants.
D3DXVECTOR3 computeBarycentric(const D3DXVECTOR3& p, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                               const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);

class TetraMesh {
 public:
  struct Cell {
    Cell(const D3DXVECTOR3& centre, const D3DXVECTOR3& edge, bool odd, bool used);
    // The used corners in corner order and the used tetrahedra renumbered
    // to their places in that list.
    void collect(std::vector<D3DXVECTOR3>& corners, std::vector<std::int32_t>& tetras) const;
    // Marks the tetrahedra at every corner that lies inside the mesh: the
    // ray from the origin to the corner crosses the mesh an odd number of
    // times and first meets it before the corner. `scale` divides the
    // corners into the mesh's own units.
    void markInside(Mesh& mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& scale = D3DXVECTOR3(1, 1, 1));
    std::int32_t tetra[5][4];
    bool used[5];
    D3DXVECTOR3 corner[8];
  };

  TetraMesh() = default;
  void setScale(const D3DXVECTOR3& scale) { m_scale = scale; }
  void setMesh(Mesh* mesh) { m_mesh = mesh; }
  // Cells from corner b towards corner a, nx x ny x nz of them. Without a
  // mesh every tetrahedron is used; with one (set before) only those at
  // corners inside it, the ray origin being the mesh's first vertex.
  void calc(const D3DXVECTOR3& a, const D3DXVECTOR3& b, int nx, int ny, int nz);
  // Welded vertices and tetrahedra (new arrays the caller frees with
  // delete[]), and the links of the mesh's vertices (scaled).
  void createDesc(NxSoftBodyMeshDesc& desc, std::vector<TetraLink>& links) const;
  const std::vector<Cell>& getCells() const { return m_cells; }

 private:
  std::vector<Cell> m_cells;
  Mesh* m_mesh = nullptr;
  D3DXVECTOR3 m_scale{1.0f, 1.0f, 1.0f};
};

}  // namespace Trov
