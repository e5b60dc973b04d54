/*
 * Builds a quadtree over a square grid of terrain vertices and picks, per camera, the triangles
 * that draw it. build works bottom-up to find each node's roughness and bounding box.
 * updateLevelOfDetail walks top-down, marks refined nodes in a flag array shared by the whole tree
 * and, when morphing, moves vertices. collect turns those flags into index fans, so it has to run
 * after the walk; addToCameraBox applies the same refinement measure without touching flags or
 * vertices.
 */
#include "engine/terrain/HeightMapQuadNode.h"

#include <algorithm>
#include <cmath>

#include "engine/objects/Camera.h"
#include "engine/terrain/HeightMapObjekt.h"

namespace Trov {

namespace {

// Boundary points: west middle, south-west, south middle, south-east, east
// middle, north-east, north middle, north-west.
enum { W = 0, SW, S, SE, E, NE, N, NW };

// Each edge midpoint with its two corners.
constexpr int kEdges[4][3] = {{W, SW, NW}, {S, SW, SE}, {E, SE, NE}, {N, NE, NW}};

}  // namespace

// The node reaches d grid steps from its centre to each side, so d must be a power of two for the
// halving to stay exact: with n = 5 the root is (2, 2) with d = 2, and its children sit at rows
// and columns 1 and 3 with d = 1. The arrays are kept as bare pointers and must outlive the tree
// without moving.
std::unique_ptr<HeightMapQuadNode> HeightMapQuadNode::build(int row, int column, int n, int d, unsigned char* flags,
                                                            TerrainVertex* vertices, D3DXVECTOR3* fine,
                                                            D3DXVECTOR3* targets, bool diagonal) {
  std::unique_ptr<HeightMapQuadNode> node(new HeightMapQuadNode);
  node->m_size = d;
  node->m_row = row;
  node->m_column = column;
  node->m_gridSize = n;
  node->m_flags = flags;
  node->m_vertices = vertices;
  node->m_fine = fine;
  node->m_targets = targets;
  node->m_diagonal = diagonal;
  node->m_morphing = fine != nullptr && targets != nullptr;
  auto at = [n](int r, int c) { return c + n * r; };
  const int points[8][2] = {{row, column - d}, {row - d, column - d}, {row - d, column}, {row - d, column + d},
                            {row, column + d}, {row + d, column + d}, {row + d, column}, {row + d, column - d}};
  for (int k = 0; k < 8; ++k) node->m_boundary[k] = at(points[k][0], points[k][1]);
  node->m_centre = at(row, column);

  if (d > 1) {
    const int h = d / 2;
    // The last argument picks the diagonal along which this node's own fan crosses the child:
    // child 0 has the node's centre as its north-east corner, so the line runs SW to NE, while in
    // child 1 it runs SE to NW.
    node->m_children[0] = build(row - h, column - h, n, h, flags, vertices, fine, targets, false);
    node->m_children[1] = build(row - h, column + h, n, h, flags, vertices, fine, targets, true);
    node->m_children[2] = build(row + h, column + h, n, h, flags, vertices, fine, targets, false);
    node->m_children[3] = build(row + h, column - h, n, h, flags, vertices, fine, targets, true);
    // Siblings all take the roughest one's value, so they differ in refinement only by distance,
    // and reading child 0 is enough further down: 0.1, 0.4, 0.2 and 0.1 all become 0.4.
    double largest = 0.0;
    for (const auto& child : node->m_children) largest = std::max(largest, child->m_roughness);
    for (const auto& child : node->m_children) child->m_roughness = largest;
  }

  auto y = [vertices](int index) { return vertices[index].position.y; };
  const int* b = node->m_boundary;
  float error = 0.0f;
  for (const auto& edge : kEdges) {
    error = std::max(error, std::fabs(y(b[edge[0]]) - (y(b[edge[1]]) + y(b[edge[2]])) / 2.0f));
  }
  error = std::max(error, std::fabs(y(node->m_centre) - (y(b[SW]) + y(b[NE])) / 2.0f));
  error = std::max(error, std::fabs(y(node->m_centre) - (y(b[SE]) + y(b[NW])) / 2.0f));
  node->m_roughness = error;
  // A node is at least as rough as its children, so a node stays unrefined
  // only where its children would be too: neighbouring levels then differ by
  // at most one and every split edge meets a split edge.
  if (d > 1) node->m_roughness = std::max(node->m_roughness, node->m_children[0]->m_roughness);

  D3DXVECTOR3 lo = vertices[b[SW]].position, hi = lo;
  for (int corner : {SE, NE, NW}) {
    const D3DXVECTOR3& p = vertices[b[corner]].position;
    lo = D3DXVECTOR3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = D3DXVECTOR3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  // Heights inside the node can pass those of its corners, so the vertical range comes from the
  // children; their corners include this node's four, so restarting from child 0 loses nothing.
  if (d > 1) {
    lo.y = node->m_children[0]->m_box.min.y;
    hi.y = node->m_children[0]->m_box.max.y;
    for (const auto& child : node->m_children) {
      lo.y = std::min(lo.y, child->m_box.min.y);
      hi.y = std::max(hi.y, child->m_box.max.y);
    }
  }
  node->m_box = BoundingBox(lo, hi);
  return node;
}

void HeightMapQuadNode::destroy() {
  for (auto& child : m_children) {
    if (child) child->destroy();
    child.reset();
  }
}

// Below 1 the node is refined, from 1 on it is left coarse. With C = 4, c = 10, size 8 and
// roughness 0.5 the divisor is 8 * 4 * 5 = 160, so a viewpoint 80 away gives 0.5. The floor of 1
// keeps flat nodes refining too, here within 32 units.
double HeightMapQuadNode::refinement(const D3DXVECTOR3& viewpoint, const double& C, const double& c) const {
  const D3DXVECTOR3 delta = m_vertices[m_centre].position - viewpoint;
  const double L = std::sqrt(static_cast<double>(delta.x) * delta.x + static_cast<double>(delta.y) * delta.y +
                             static_cast<double>(delta.z) * delta.z);
  return L / (m_size * C * std::max(c * m_roughness, 1.0));
}

void HeightMapQuadNode::updateLevelOfDetail(Camera& camera, const D3DXVECTOR3& viewpoint, const double& C,
                                            const double& c, bool test) {
  int r = 2;
  if (test) {
    r = camera.isAABBInFrustum(m_box.min, m_box.max);
    if (r == 0) {
      m_visible = false;
      return;
    }
  }
  m_visible = true;
  const double f = refinement(viewpoint, C, c);
  if (f >= 1.0) {
    // The flags below go too: a refined flag left from an earlier walk
    // would make the neighbours split edges nobody draws split.
    clearFlags();
    return;
  }
  // Morphing slides the centre and edge midpoints from the fine position towards the coarser
  // surface as f nears 1, so a new level appears without a jump: fine height 6, coarse height 10
  // and f = 0.75 give 9. The corners read here were already moved by the parent, which is why this
  // must happen before the children are visited.
  if (m_morphing) {
    auto y = [this](int index) { return m_vertices[index].position.y; };
    const int* b = m_boundary;
    m_targets[m_centre].y = m_diagonal ? (y(b[SE]) + y(b[NW])) / 2.0f : (y(b[SW]) + y(b[NE])) / 2.0f;
    for (const auto& edge : kEdges) m_targets[b[edge[0]]].y = (y(b[edge[1]]) + y(b[edge[2]])) / 2.0f;
    const float share = static_cast<float>(f);
    for (int index : {m_centre, b[W], b[S], b[E], b[N]}) {
      m_vertices[index].position = m_fine[index] + (m_targets[index] - m_fine[index]) * share;
    }
  }
  m_flags[m_centre] = 1;
  if (m_size < 2) return;
  for (auto& child : m_children) child->updateLevelOfDetail(camera, viewpoint, C, c, test && r == 1);
}

// Stopping at a clear flag works because the walk sets a node's flag before it descends, so no
// flag is set beneath a clear one.
void HeightMapQuadNode::clearFlags() {
  if (m_flags[m_centre] == 0) return;  // the subtree below is clear already
  m_flags[m_centre] = 0;
  for (auto& child : m_children) {
    if (child) child->clearFlags();
  }
}

bool HeightMapQuadNode::flagAt(int row, int column) const {
  // Beyond the grid counts as refined, so border edges always split.
  if (row < 0 || column < 0 || row >= m_gridSize || column >= m_gridSize) return true;
  return m_flags[column + m_gridSize * row] != 0;
}

void HeightMapQuadNode::collect(std::uint32_t*& indices, unsigned& indexCount) const {
  if (!m_visible) return;
  bool childFlags[4] = {false, false, false, false};
  if (m_size > 1) {
    for (int q = 0; q < 4; ++q) childFlags[q] = m_flags[m_children[q]->m_centre] != 0;
  }
  // The centre of the neighbour of equal size lies two half-widths away, and its flag tells
  // whether it splits the shared edge.
  const int d2 = 2 * m_size;
  // West, south, east, north.
  const bool neighbours[4] = {flagAt(m_row, m_column - d2), flagAt(m_row - d2, m_column), flagAt(m_row, m_column + d2),
                              flagAt(m_row + d2, m_column)};
  int refined = 0;
  for (int q = 0; q < 4; ++q) {
    if (childFlags[q]) {
      m_children[q]->collect(indices, indexCount);
      ++refined;
    }
  }
  if (refined == 4) return;
  std::uint32_t fan[8 * 3];
  unsigned count = 0;
  auto triangle = [&](int a, int b, int c) {
    fan[count++] = static_cast<std::uint32_t>(a);
    fan[count++] = static_cast<std::uint32_t>(b);
    fan[count++] = static_cast<std::uint32_t>(c);
  };
  // Each turn covers the triangle between the centre and one side, with corners a and b and
  // midpoint m. A refined child draws its own half, so only the other half is added. With neither
  // refined, the side is split at m only if the neighbour splits it as well; otherwise a vertex on
  // one side alone would open a crack.
  for (int q = 0; q < 4; ++q) {
    const int a = m_boundary[2 * q + 1], b = m_boundary[(2 * q + 3) % 8], m = m_boundary[(2 * q + 2) % 8];
    const bool s = childFlags[q], t = childFlags[(q + 1) % 4];
    // Across the edge from a to b: south, east, north, west.
    const bool neighbour = neighbours[(q + 1) % 4];
    if (s && t) continue;
    if (s) {
      triangle(m, m_centre, b);
    } else if (t) {
      triangle(a, m_centre, m);
    } else if (!neighbour) {
      triangle(a, m_centre, b);
    } else {
      triangle(a, m_centre, m);
      triangle(m, m_centre, b);
    }
  }
  std::copy(fan, fan + count, indices);
  indices += count;
  indexCount += count;
}

void HeightMapQuadNode::addToCameraBox(const Camera& camera, const D3DXVECTOR3& viewpoint, const double& C,
                                       const double& c, BoundingBox& box) const {
  auto add = [&box](const BoundingBox& other) {
    // A box shrunk to a point counts as empty and is replaced, so the caller's starting point does
    // not stretch the result.
    if (box.min == box.max) {
      box = other;
    } else {
      box.merge(other);
    }
  };
  const int d = m_size;
  // Nodes touching the grid's border never add their own box; only descendants clear of the border
  // can, and a border leaf adds nothing.
  if (m_row - d <= 0 || m_row + d >= m_gridSize - 1 || m_column - d <= 0 || m_column + d >= m_gridSize - 1) {
    for (const auto& child : m_children) {
      if (child) child->addToCameraBox(camera, viewpoint, C, c, box);
    }
    return;
  }
  const int r = camera.isAABBInFrustum(m_box.min, m_box.max);
  if (r == 0) return;
  if (r == 2) add(m_box);
  if (refinement(viewpoint, C, c) >= 1.0 || d < 2) {
    add(m_box);
    return;
  }
  for (const auto& child : m_children) child->addToCameraBox(camera, viewpoint, C, c, box);
}

}  // namespace Trov
