/*
 * Places a stand of trees on a height map and draws the visible ones in batches from one shared
 * slice geometry. postInit runs loadTreeData, which reads the types, finds positions, turns them
 * into instances and sorts these into grid cells; createBuffer then builds the vertices. For a
 * frame, calcCameraParams marks the cells within the far distance, and render copies the trees of
 * the visible cells into flat arrays that go to the effect in groups. The cells are the lasting
 * store of the trees, which physics, bounds and getAllInstances read too. The Direct3D buffers
 * come and go with the device, independently of the trees.
 */
#include "engine/objectkinds/BaumObjekt.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/MeshServices.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/GameStep.h"
#include "engine/objects/Camera.h"
#include "engine/objects/EffectMatrices.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/terrain/HeightMap.h"
#include "engine/terrain/Parameter.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/win32/crt.h"

namespace Trov {

namespace {

// The layout must match the vertex declaration in createBuffer: offsets 0, 12 and 24, 36 bytes in
// all. The third texture coordinate carries the tree's slot within a batch, 0 to 63, not a texture
// depth.
struct BaumVertex {
  float position[3];
  float normal[3];
  float uv[3];
};
static_assert(sizeof(BaumVertex) == 36);

// Both ends can come up: a raw 0 gives 0.0 and kRandMax gives 1.0. pickTreeType depends on the
// result not exceeding 1.
float draw01() { return static_cast<float>(win32::rand()) / static_cast<float>(win32::kRandMax); }

// Callers pass the present value as the fallback, so a missing attribute leaves the default from
// Typ in place.
float attrFloat(const XMLNode& node, const wchar_t* name, float fallback) {
  const XMLAttribute* a = node.getAttribute(name);
  return a != nullptr ? static_cast<float>(a->getDouble()) : fallback;
}

void readXYZ(const XMLNode& node, const wchar_t* child, D3DXVECTOR3& out) {
  if (const XMLNode* c = node.getChild(child)) {
    out.x = attrFloat(*c, L"X", out.x);
    out.y = attrFloat(*c, L"Y", out.y);
    out.z = attrFloat(*c, L"Z", out.z);
  }
}

// PHASE lands in z and AMPLITUDE in w, the order in which Instanz::wind is later sent to the
// shader.
void readWind(const XMLNode& node, const wchar_t* child, D3DXVECTOR4& out) {
  if (const XMLNode* c = node.getChild(child)) {
    out.x = attrFloat(*c, L"X", out.x);
    out.y = attrFloat(*c, L"Y", out.y);
    out.z = attrFloat(*c, L"PHASE", out.z);
    out.w = attrFloat(*c, L"AMPLITUDE", out.w);
  }
}

// The box reaches one full size to both sides of the position on each axis, also downwards. A tree
// at (10, 0, 10) with size (2, 8, 2) gets the box from (8, -8, 8) to (12, 8, 12). Cell boxes,
// culling and the object's bounds are all built from this.
BoundingBox instanceBox(const BaumObjekt::Instanz& t) {
  const D3DXVECTOR3 p(t.position[0], t.position[1], t.position[2]);
  const D3DXVECTOR3 s(t.scale[0], t.scale[1], t.scale[2]);
  return BoundingBox(p - s, p + s);
}

BaseObjekt* makeTree(const XMLNode& node, ObjektManager* manager) { return new BaumObjekt(node, manager); }

void treeLog(int priority, unsigned type, const std::wstring& text) {
  MyLogger::getInstance().write(priority, type, text + L"\n", true);
}

}  // namespace

void BaumObjekt::registerKind() { registerObjektKind(L"TREE", &makeTree); }

BaumObjekt::BaumObjekt(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {
  // The section is copied, not read yet, because the terrain the trees need is looked up only in
  // postInit.
  if (const XMLNode* data = node.getChild(L"TREE_DATA")) m_treeNode = *data;
  m_createPhysXActors = true;
  m_cameraBox = m_boundingBox;
  // Device loss and reset reach the buffers through these two connections. Without a Direct3D
  // interface nothing is connected.
  if (D3DInterface* d3d = D3DInterface::getInstance()) {
    d3d->lostAt(D3DInterface::ResetStage::kScene).connect(this, &BaumObjekt::onLostDevice);
    d3d->resetAt(D3DInterface::ResetStage::kScene).connect(this, &BaumObjekt::onResetDevice);
  }
}

// Device objects and cells are held by raw pointers, so both have to be released explicitly here.
BaumObjekt::~BaumObjekt() {
  onLostDevice();
  clearTrees();
}

// Drops the trees and the arrays sized for them. The types stay, and loadTreeData clears those
// itself. m_visibleCount must go to 0 along with the arrays it counts into.
void BaumObjekt::clearTrees() {
  for (Zelle* cell : m_cells) delete cell;
  m_cells.clear();
  m_positions.clear();
  m_scales.clear();
  m_wind.clear();
  m_visibleCount = 0;
}

std::size_t BaumObjekt::getInstanceCount() const {
  std::size_t n = 0;
  for (const Zelle* cell : m_cells) n += cell->instances.size();
  return n;
}

// The order matters: loadTreeData reads the slice count, and createBuffer sizes the geometry by
// it. m_initialised is set even if no tree was placed, and render refuses to draw before that.
void BaumObjekt::postInit(const int& pass) {
  if (pass != 0) return;
  loadTreeData(m_treeNode);
  createBuffer();
  m_initialised = true;
}

// The probabilities are cumulative shares in rising order, so the first one that reaches the draw
// wins. With shares 0.25 and 1.0, a draw of 0.2 takes the first type and 0.6 the second.
const BaumObjekt::Typ* BaumObjekt::pickTreeType() const {
  const float r = draw01();
  for (const Typ& t : m_types) {
    if (t.probability >= r) return &t;
  }
  return nullptr;
}

void BaumObjekt::loadTreeData(const XMLNode& data) {
  // Old trees go first, so each early return below leaves an object without trees rather than one
  // with trees of the previous data.
  clearTrees();
  m_types.clear();
  // The value is stored inverted: 0.3 in the attribute becomes 0.7 in m_shadow.
  if (const XMLAttribute* a = data.getAttribute(L"SHADOW_RECEIVE"))
    m_shadow = 1.0f - static_cast<float>(a->getDouble());
  if (const XMLAttribute* a = data.getAttribute(L"ONLY_PHYSX_TRUNK")) m_onlyTrunk = a->getInt() != 0;
  if (const XMLAttribute* a = data.getAttribute(L"FADING")) {
    // The attribute holds one or two numbers. The first sets both switches and a second one
    // overrides the scale switch: "1" turns on both, "1 0" only blending, "0 1" only scaling. Text
    // that does not start with a number changes nothing.
    std::wistringstream values(a->getValue());
    int first = 0, second = 0;
    if (values >> first) m_blend = m_scaleFading = first != 0;
    if (values >> second) m_scaleFading = second != 0;
  }
  readTreeTypes(data);

  // The terrain the trees stand on.
  const XMLAttribute* terrainName = data.getAttribute(L"TERRAINNAME");
  HeightMap* terrain = terrainName != nullptr ? findHeightMap(m_objektManager, terrainName->getValue()) : nullptr;
  if (terrain == nullptr) {
    if (terrainName != nullptr) {
      treeLog(25, LOG_TYPE_WARNING,
              L"Trov::BaumObjekt::loadTreeData \"" + getName() + L"\": no terrain \"" + terrainName->getValue() +
                  L"\", no trees");
    }
    // The types are loaded at this point, but without cells render has nothing to draw.
    return;
  }
  const XMLAttribute* countAttr = data.getAttribute(L"MAXANZAHL");
  // A missing or negative count becomes 0, for which treePositions returns an empty list in both
  // modes.
  int wanted = countAttr != nullptr ? std::max(0, countAttr->getInt()) : 0;
  if (wanted > kMaxTrees) {
    treeLog(25, LOG_TYPE_WARNING,
            L"Trov::BaumObjekt::loadTreeData \"" + getName() + L"\": \"MAXANZAHL\" " + std::to_wstring(wanted) +
                L" is cut to " + std::to_wstring(kMaxTrees));
    wanted = kMaxTrees;
  }
  if (const XMLAttribute* a = data.getAttribute(L"SLICES"))
    m_anzSlices = static_cast<unsigned>(std::clamp(a->getInt(), 1, 16));
  const XMLAttribute* randomAttr = data.getAttribute(L"RANDOM");
  const bool random = randomAttr != nullptr && randomAttr->getInt() != 0;
  // Without a usable type no tree can stand.
  if (m_types.empty()) return;

  const std::vector<Instanz> trees = makeInstances(treePositions(data, *terrain, wanted, random));
  if (trees.empty()) return;
  // Sized once for all trees, four floats each. Since a tree sits in only one cell, render can
  // copy every visible tree without growing these arrays.
  m_positions.assign(trees.size() * 4, 0.0f);
  m_scales.assign(trees.size() * 4, 0.0f);
  m_wind.assign(trees.size() * 4, 0.0f);
  fillCells(trees);
}

void BaumObjekt::readTreeTypes(const XMLNode& data) {
  // The tree types; those without a texture are dropped.
  D3DInterface* d3d = D3DInterface::getInstance();
  // Without a texture manager each type ends up without a texture, so all are dropped and no trees
  // are placed.
  TextureManager* textures = d3d != nullptr ? d3d->getTextureManager() : nullptr;
  float total = 0.0f;
  for (const XMLNode* child : data.getChildren()) {
    if (child->getName() != L"BAUM_TYP") continue;
    Typ t;
    if (const XMLAttribute* a = child->getAttribute(L"TEXTUR")) {
      t.texture = textures != nullptr ? textures->getTexture2D(a->getValue()) : nullptr;
    }
    t.probability = attrFloat(*child, L"PROP", t.probability);
    readXYZ(*child, L"MIN_SIZE", t.minSize);
    readXYZ(*child, L"MAX_SIZE", t.maxSize);
    if (const XMLNode* r = child->getChild(L"ROTATION")) {
      t.minRotation = attrFloat(*r, L"MIN", t.minRotation);
      t.maxRotation = attrFloat(*r, L"MAX", t.maxRotation);
    }
    readWind(*child, L"WIND_MIN", t.windMin);
    readWind(*child, L"WIND_MAX", t.windMax);
    if (t.texture == nullptr) {
      treeLog(
          25, LOG_TYPE_WARNING,
          L"Trov::BaumObjekt::loadTreeData \"" + getName() + L"\": a tree type without a usable texture is left out");
      continue;
    }
    // The index is counted after dropping, so it equals the type's place in m_types. render binds
    // textures by that place, and the instance carries the index in scale[3]; the two must stay in
    // step.
    t.index = static_cast<int>(m_types.size());
    // A negative weight counts as 0 here and in the share below, so it cannot lower the running
    // sum.
    total += std::max(t.probability, 0.0f);
    m_types.push_back(t);
  }
  // Weights that do not add up to a positive number count alike, and the
  // last share is exactly 1, so every draw finds a type.
  const bool usable = total > 0.0f && std::isfinite(total);
  // Turns the weights into running shares. Weights 1 and 3 add up to 4 and become 0.25 and 1.0;
  // two types with weight 0 become 0.5 and 1.0.
  float share = 0.0f;
  for (Typ& t : m_types) {
    share += usable ? std::max(t.probability, 0.0f) / total : 1.0f / static_cast<float>(m_types.size());
    t.probability = share;
  }
  // Rounding could leave the last sum just below 1. A draw of 1.0 would then match no type, and
  // makeInstances would have to draw again.
  if (!m_types.empty()) m_types.back().probability = 1.0f;
}

// Works in terrain coordinates u and v from 0 to 1 and has the terrain turn accepted pairs into
// world positions. The result can hold fewer entries than wanted, or none.
std::vector<D3DXVECTOR3> BaumObjekt::treePositions(const XMLNode& data, HeightMap& terrain, int wanted, bool random) {
  std::vector<D3DXVECTOR3> positions;
  std::unique_ptr<Parameter> parameter;
  if (const XMLNode* p = data.getChild(L"PARAMETER")) parameter = Parameter::createFromNode(*p);
  // Without a parameter tree each place is accepted. With one, the value must be above 0.5;
  // exactly 0.5 is rejected.
  auto accepted = [&parameter](float u, float v) {
    if (!parameter) return true;
    const float uv[2] = {u, v};
    return parameter->value(uv) > 0.5f;
  };
  if (random) {
    // Counts rejected draws over the whole run so that a strict parameter cannot keep the loop
    // going. With 1000 wanted, the loop stops after more than 100000 rejections if fewer than 250
    // trees stand. With fewer than 4 wanted, the quarter is 0 and only the higher limit can stop
    // it.
    int rejections = 0;
    while (static_cast<int>(positions.size()) < wanted) {
      const float u = draw01();
      const float v = draw01();
      if (accepted(u, v)) {
        positions.push_back(terrain.getWorldPosition(D3DXVECTOR2(u, v)));
      } else if (parameter && ++rejections > 100000 && static_cast<int>(positions.size()) < wanted / 4) {
        break;
      } else if (parameter && rejections > 10000000) {
        break;  // a parameter that accepts nearly nothing cannot hold the loading up
      }
    }
  } else {
    // The root is cut to a whole number, so the grid may hold fewer trees than wanted: 10 gives 3
    // by 3, that is 9 trees at u and v of 0, 1/3 and 2/3. The far edge at 1 is not used.
    const int n = static_cast<int>(std::sqrt(static_cast<double>(wanted)));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const float u = static_cast<float>(i) / static_cast<float>(n),
                    v = static_cast<float>(j) / static_cast<float>(n);
        if (accepted(u, v)) positions.push_back(terrain.getWorldPosition(D3DXVECTOR2(u, v)));
      }
  }
  return positions;
}

// Draws a type, a turn, a size and a wind for each position. m_types must not be empty, or the
// search for a type would not end; loadTreeData returns before this call in that case.
std::vector<BaumObjekt::Instanz> BaumObjekt::makeInstances(const std::vector<D3DXVECTOR3>& positions) const {
  std::vector<Instanz> all;
  all.reserve(positions.size());
  for (const D3DXVECTOR3& p : positions) {
    const Typ* t = nullptr;
    // Repeats the draw until a type is found. As the last share is exactly 1, a draw up to 1
    // succeeds at once.
    while ((t = pickTreeType()) == nullptr) {
    }
    // One draw serves all axes of the size and another all parts of the wind, so the parts of a
    // range move together. With sizes from 2 to 4 and r2 = 0.25, the size is 2 + 2 * 0.75 = 3.5.
    // For all three, a draw of 0 gives the maximum.
    const float r1 = draw01(), r2 = draw01(), r3 = draw01();
    Instanz tree;
    tree.position[0] = p.x, tree.position[1] = p.y, tree.position[2] = p.z;
    tree.position[3] = t->maxRotation + r1 * (t->minRotation - t->maxRotation);
    const D3DXVECTOR3 size = t->minSize + (t->maxSize - t->minSize) * (1.0f - r2);
    tree.scale[0] = size.x, tree.scale[1] = size.y, tree.scale[2] = size.z;
    tree.scale[3] = static_cast<float>(t->index);
    const D3DXVECTOR4 wind = t->windMin + (t->windMax - t->windMin) * (1.0f - r3);
    tree.wind[0] = wind.x, tree.wind[1] = wind.y, tree.wind[2] = wind.z, tree.wind[3] = wind.w;
    all.push_back(tree);
  }
  return all;
}

// Sorts the trees into a grid over X and Z; the list must not be empty, because the bounds start
// from its first tree. Each cell goes through the trees not yet taken, so the work grows with 256
// times the tree count at worst.
void BaumObjekt::fillCells(const std::vector<Instanz>& all) {
  // The cell grid over the trees' bounds.
  BoundingBox bounds = instanceBox(all.front());
  for (const Instanz& t : all) bounds.merge(instanceBox(t));
  // Marks trees that already have a cell. A tree on a border shared by two cells thus goes to the
  // first one that contains it and is not drawn twice.
  std::vector<bool> taken(all.size(), false);
  for (int i = 0; i < kGridCells; ++i)
    for (int k = 0; k < kGridCells; ++k) {
      const float g = static_cast<float>(kGridCells);
      // Fractions of the bounds: cell 3 runs from 3/16 = 0.1875 to 4/16 = 0.25 along X. The height
      // runs from 0 to 1, so the cells are not split vertically.
      const BoundingBox cellBox(bounds.getPoint(D3DXVECTOR3(i / g, 0.0f, k / g)),
                                bounds.getPoint(D3DXVECTOR3((i + 1) / g, 1.0f, (k + 1) / g)));
      auto* cell = new Zelle;
      for (std::size_t n = 0; n < all.size(); ++n) {
        if (taken[n]) continue;
        if (!cellBox.contains(D3DXVECTOR3(all[n].position[0], all[n].position[1], all[n].position[2]))) continue;
        taken[n] = true;
        cell->instances.push_back(all[n]);
      }
      // Empty cells are thrown away, so each cell in m_cells has at least one tree and a
      // meaningful box.
      if (cell->instances.empty()) {
        delete cell;
        continue;
      }
      // The grid box only sorted by position. The box kept for culling encloses the trees' full
      // sizes and may therefore reach into neighbouring cells.
      cell->box = instanceBox(cell->instances.front());
      for (const Instanz& t : cell->instances) cell->box.merge(instanceBox(t));
      m_cells.push_back(cell);
    }
  m_boundingBox = m_cells.front()->box;
  for (const Zelle* cell : m_cells) m_boundingBox.merge(cell->box);
  // The bounds are final here, so the flag is cleared before others are told of the change.
  m_boxDirty = false;
  announceBoundsChanged();
  m_cameraBox = m_boundingBox;
}

// Builds 64 copies of the slice set, one for each slot of a batch, so that one draw call can show
// up to 64 trees. A failed creation leaves m_buffersValid false, and the next call first releases
// whatever was made before the failure.
void BaumObjekt::createBuffer() {
  if (m_buffersValid) return;
  onLostDevice();
  // The device the meshes are built on.
  IDirect3DDevice9* device = MeshServices::device();
  if (device == nullptr) return;
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                        {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  if (FAILED(TROV_D3D_DEVICE_CALL(device->CreateVertexDeclaration(elements, &m_declaration)))) return;
  // With 2 slices there are 128 slots, which makes 1024 vertices and 1536 indices. A slot is one
  // double-sided slice with 8 vertices and 12 indices.
  const unsigned slots = kMaxShaderInstances * m_anzSlices;
  std::vector<BaumVertex> vertices(slots * 8);
  std::vector<std::uint32_t> indices(slots * 12);
  const float corner[4][2] = {{-0.5f, 0.0f}, {0.5f, 0.0f}, {-0.5f, 1.0f}, {0.5f, 1.0f}};
  const float uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  // The second quad lists its corners in the opposite winding, so one of the two faces the viewer
  // from either side.
  const std::uint32_t order[12] = {0, 1, 2, 1, 3, 2, 4, 6, 5, 5, 6, 7};
  for (unsigned s = 0; s < kMaxShaderInstances; ++s)
    for (unsigned k = 0; k < m_anzSlices; ++k) {
      const unsigned b = 8 * (s * m_anzSlices + k);
      // The slices spread over half a turn, since each has a back side: 2 slices stand at 0 and 90
      // degrees, 3 at 0, 60 and 120.
      const float angle = static_cast<float>(k) / static_cast<float>(m_anzSlices) * 3.1415927f;
      const float c = std::cos(angle), sn = std::sin(angle);
      for (int side = 0; side < 2; ++side) {
        // The two sides stand slightly apart, with normals pointing away from each other.
        const float z = side == 0 ? 0.01f : -0.01f, nz = side == 0 ? 1.0f : -1.0f;
        for (int q = 0; q < 4; ++q) {
          BaumVertex& v = vertices[b + side * 4 + q];
          const float x = corner[q][0];
          // About the vertical: x' = x cos + z sin, z' = -x sin + z cos.
          v.position[0] = x * c + z * sn, v.position[1] = corner[q][1], v.position[2] = -x * sn + z * c;
          v.normal[0] = nz * sn, v.normal[1] = 0.0f, v.normal[2] = nz * c;
          // All vertices of a copy carry its slot number, by which the shader can find the tree's
          // entry in the constant arrays.
          v.uv[0] = uv[q][0], v.uv[1] = uv[q][1], v.uv[2] = static_cast<float>(s);
        }
      }
      for (int i = 0; i < 12; ++i) indices[(s * m_anzSlices + k) * 12 + i] = b + order[i];
    }
  if (FAILED(TROV_D3D_DEVICE_CALL(
          device->CreateVertexBuffer(kMaxShaderInstances * m_anzSlices * 4 * 2 * sizeof(BaumVertex), 0, 0,
                                     D3DPOOL_DEFAULT, &m_vertexbuffer, nullptr)))) {
    return;
  }
  void* data = nullptr;
  if (SUCCEEDED(m_vertexbuffer->Lock(0, 0, &data, 0))) {
    std::copy_n(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(BaumVertex),
                static_cast<char*>(data));
    m_vertexbuffer->Unlock();
  }
  if (FAILED(
          TROV_D3D_DEVICE_CALL(device->CreateIndexBuffer(kMaxShaderInstances * sizeof(INT) * m_anzSlices * 6 * 2, 0,
                                                         D3DFMT_INDEX32, D3DPOOL_DEFAULT, &m_indexbuffer, nullptr)))) {
    return;
  }
  if (SUCCEEDED(m_indexbuffer->Lock(0, 0, &data, 0))) {
    std::copy_n(reinterpret_cast<const char*>(indices.data()), indices.size() * sizeof(std::uint32_t),
                static_cast<char*>(data));
    m_indexbuffer->Unlock();
  }
  m_buffersValid = true;
}

// Buffers in the default pool must be released before a Direct3D 9 device can be reset. The
// pointers are set to null so that repeated calls, also from createBuffer and the destructor,
// release nothing twice.
void BaumObjekt::onLostDevice() {
  if (m_vertexbuffer != nullptr) m_vertexbuffer->Release();
  if (m_indexbuffer != nullptr) m_indexbuffer->Release();
  if (m_declaration != nullptr) m_declaration->Release();
  m_vertexbuffer = nullptr;
  m_indexbuffer = nullptr;
  m_declaration = nullptr;
  m_buffersValid = false;
}

void BaumObjekt::update(Camera& camera, const bool& takePhysXPose) {
  (void)camera;
  (void)takePhysXPose;
  // Only the clock advances here; render hands it to the shader as g_time, and the stored
  // instances do not change.
  m_windTime += static_cast<float>(currentGameStep());
}

// Runs the far test for each cell instead of for the whole stand. With an override position, the
// eye and the near marks of the last normal call stay in use. The range flag is set after the base
// call so that the base's own result does not hide the whole object.
void BaumObjekt::calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) {
  BaseObjekt::calcCameraParams(camera, overridePosition);
  if (overridePosition == nullptr) {
    m_cameraPosition = camera.calcEyePosition();
    if (m_farDistEnabled) {
      const float d = m_farDist[3];
      for (std::size_t i = m_cells.size(); i-- > 0;) {
        D3DXVECTOR3 corners[8];
        m_cells[i]->box.getCorners(corners);
        bool near = false;
        for (const D3DXVECTOR3& c : corners) {
          const D3DXVECTOR3 e = c - m_cameraPosition;
          // Squared lengths are compared, which spares the root. One corner closer than the far
          // distance is enough to keep the cell.
          if (e.x * e.x + e.y * e.y + e.z * e.z < d * d) near = true;
        }
        m_cells[i]->near = near;
      }
    }
  }
  // The far test is made per cell.
  m_inFarDistRange = true;
}

// Without a camera the whole stand's box is returned. Otherwise the result refers to m_cameraBox,
// which the next call overwrites, so a caller that needs it longer has to copy it.
const BoundingBox& BaumObjekt::getBoundingBoxForCamera(const Camera* camera) {
  if (camera == nullptr) return m_boundingBox;
  bool any = false;
  for (std::size_t i = m_cells.size(); i-- > 0;) {
    if (camera->isBoxInFrustum(m_cells[i]->box) == 0) continue;
    // The first visible cell replaces the box of the previous call; merging into it would let the
    // box only grow.
    if (!any) m_cameraBox = m_cells[i]->box;
    else m_cameraBox.merge(m_cells[i]->box);
    any = true;
  }
  if (!any) {
    const D3DXVECTOR3 eye = camera->calcEyePosition();
    m_cameraBox = BoundingBox(eye, eye);
  }
  return m_cameraBox;
}

// Hands over one group of trees per cell, with position and size only; the rotation stays out. The
// trees must be loaded before, or the list of groups is empty.
int BaumObjekt::createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) {
  std::vector<std::vector<PhysXTreeInstance>> groups;
  for (const Zelle* cell : m_cells) {
    std::vector<PhysXTreeInstance> group;
    for (const Instanz& t : cell->instances) {
      PhysXTreeInstance p;
      p.position = NxVec3(t.position[0], t.position[1], t.position[2]);
      p.scale = NxVec3(t.scale[0], t.scale[1], t.scale[2]);
      group.push_back(p);
    }
    groups.push_back(std::move(group));
  }
  return createTreePhysXActors(actors, scene, groups, m_onlyTrunk);
}

// The trees come in the order of the cells, not in the order they were placed.
std::vector<BaumInstanz> BaumObjekt::getAllInstances() const {
  std::vector<BaumInstanz> out;
  for (const Zelle* cell : m_cells)
    for (const Instanz& t : cell->instances) {
      BaumInstanz b;
      b.position = D3DXVECTOR3(t.position[0], t.position[1], t.position[2]);
      b.yaw = t.position[3];
      b.scale = D3DXVECTOR3(t.scale[0], t.scale[1], t.scale[2]);
      b.treeType = t.scale[3];
      out.push_back(b);
    }
  return out;
}

// Needs calcCameraParams beforehand, which supplies the near marks and the eye position. Visible
// trees are packed to the front of the three arrays and then sent in slices of at most 64.
void BaumObjekt::render(Camera& camera) {
  m_lastBatches = 0;
  ID3DXEffect* effect = m_effect != nullptr ? m_effect->getD3DXEffect() : nullptr;
  if (effect == nullptr || !m_initialised || !m_buffersValid) return;
  IDirect3DDevice9* device = MeshServices::device();
  if (device == nullptr) return;

  // The visible cells' trees, from the last cell to the first.
  m_visibleCount = 0;
  for (std::size_t i = m_cells.size(); i-- > 0;) {
    const Zelle& cell = *m_cells[i];
    // The near marks are only kept up while the far distance is enabled, so they are ignored
    // otherwise.
    if (m_farDistEnabled && !cell.near) continue;
    if (camera.isBoxInFrustum(cell.box) == 0) continue;
    for (std::size_t n = cell.instances.size(); n-- > 0;) {
      const Instanz& t = cell.instances[n];
      std::copy_n(t.position, 4, &m_positions[m_visibleCount * 4]);
      std::copy_n(t.scale, 4, &m_scales[m_visibleCount * 4]);
      std::copy_n(t.wind, 4, &m_wind[m_visibleCount * 4]);
      ++m_visibleCount;
    }
  }

  auto h = [effect](const char* name) { return effect->GetParameterByName(nullptr, name); };
  // The instances' positions are in world coordinates.
  EffectMatrices(effect, camera).set(nullptr);
  effect->SetFloat(h("g_Shadow"), m_shadow);
  effect->SetFloat(h("g_Bump"), 0.0f);
  effect->SetFloat(h("g_time"), m_windTime);
  const D3DXVECTOR4 far = getFarDistanceParam();
  effect->SetVector(h("g_fardist"), &far);
  effect->SetValue(h("g_CameraPosWorld"), &m_cameraPosition, 12);
  effect->SetBool(h("g_scale"), m_scaleFading ? TRUE : FALSE);
  effect->SetBool(h("g_blend"), m_blend ? TRUE : FALSE);
  effect->SetValue(h("g_MaskColor"), &m_maskColor, 16);
  const char* textureNames[4] = {"g_Textur0", "g_Textur1", "g_Textur2", "g_Textur3"};
  // Unused slots are set to null so that no texture from an earlier draw stays in the effect.
  // Types from the fifth on get no slot.
  for (std::size_t i = 0; i < 4; ++i) {
    Texture2D* texture = i < m_types.size() ? m_types[i].texture : nullptr;
    effect->SetTexture(h(textureNames[i]), texture != nullptr ? texture->getBaseTexture() : nullptr);
  }
  device->SetVertexDeclaration(m_declaration);
  // The meshes set their own declaration again after the trees.
  MeshObjekt::resetDeclarationCache();
  device->SetStreamSource(0, m_vertexbuffer, 0, sizeof(BaumVertex));
  device->SetIndices(m_indexbuffer);
  for (unsigned first = 0; first < m_visibleCount;) {
    // 100 visible trees make two batches of 64 and 36. With 2 slices the second one covers 576
    // vertices and 288 triangles from the start of the buffers.
    const unsigned k = std::min(kMaxShaderInstances, m_visibleCount - first);
    effect->SetValue(h("g_Positionen"), &m_positions[first * 4], k * 16);
    effect->SetValue(h("g_Scales"), &m_scales[first * 4], k * 16);
    effect->SetValue(h("g_Wind"), &m_wind[first * 4], k * 16);
    // Parameters changed inside an active effect pass reach the device only through CommitChanges,
    // so it must come after the three arrays and before the draw.
    effect->CommitChanges();
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, k * m_anzSlices * 8, 0, k * m_anzSlices * 4);
    ++m_lastBatches;
    first += k;
  }
}

}  // namespace Trov
