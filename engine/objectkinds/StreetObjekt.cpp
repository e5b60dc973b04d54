/*
 * Sweeps a profile of segments along a path and keeps the result as vertices, indices and boxes in
 * memory. postInit drives it: buildGeometry places the vertices and flattens terrain, then
 * buildMesh fits them to the terrain, adds normals and tangents and fills the device buffers. The
 * arrays stay after that, because a reset device is refilled from them and the collision mesh is
 * taken from them. Vertices are ordered by sample and then segment, indices by segment and then
 * sample, so render can draw each segment as one strip with its own material.
 */
#include "engine/objectkinds/StreetObjekt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLookup.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/StreetLog.h"
#include "engine/objects/Camera.h"
#include "engine/objects/EffectMatrices.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/SectionReader.h"
#include "engine/physics/MemoryBuffer.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/terrain/HeightMap.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace Trov {

// The offsets must match the layout of StreetVertex: three floats each for position and normal,
// two for the texture coordinates, then tangent and binormal, 56 bytes together.
const D3DVERTEXELEMENT9 kStreetVertexElements[6] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
    {0, 44, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BINORMAL, 0},
    D3DDECL_END()};

namespace {

// Shared by all streets, because the factory function receives just the node and the object
// manager. It must be set before the geometry is built, when it is handed to the path.
const SplineManager* g_splines = nullptr;

BaseObjekt* makeStreet(const XMLNode& node, ObjektManager* manager) { return new StreetObjekt(node, manager); }

TextureCube* lookupCube(const std::wstring& name) {
  TextureManager* textures = BaseTexture::deviceInterface().getTextureManager();
  return textures != nullptr ? textures->getTextureCube(name) : nullptr;
}

// Up to n blank-separated numbers; missing ones keep theirs.
template <class T>
void readList(const XMLNode& node, const wchar_t* key, T* out, unsigned n) {
  XMLAttribute* a = node.getAttribute(key);
  if (a == nullptr) return;
  // The attribute is split as a copy, which leaves the one in the node alone.
  XMLAttribute copy(*a);
  XMLValueList items = copy.split(L' ');
  // A single number for a pair sets the first value and leaves the second as it was.
  for (unsigned i = 0; i < n && i < items.size(); ++i) {
    if constexpr (std::is_same_v<T, int>) out[i] = items.at(i)->getInt();
    else out[i] = items.at(i)->getFloat();
  }
}

D3DXVECTOR3 unit(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out(0.0f, 0.0f, 0.0f);
  const float length = D3DXVec3Length(&v);
  // A vector of zero or infinite length gives the zero vector, which adds nothing to a sum.
  // buildMesh counts on this at both ends of the street, where a neighbour is missing.
  if (length > 0.0f && std::isfinite(length)) out = v / length;
  return out;
}

D3DXVECTOR3 cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  D3DXVECTOR3 out;
  D3DXVec3Cross(&out, &a, &b);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- segments

void StreetSegment::read(const XMLNode& node) {
  // An attribute that is absent leaves its field alone, so the values the segment had before
  // reading act as defaults.
  if (const XMLAttribute* a = node.getAttribute(L"X")) x = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"Y")) y = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"TEXTUR")) texture = lookupDeviceTexture(a->getValue());
  if (const XMLAttribute* a = node.getAttribute(L"TEX_BUMP")) bumpTexture = lookupDeviceTexture(a->getValue());
  if (const XMLAttribute* a = node.getAttribute(L"TEX_REFLECTION"))
    reflectionTexture = lookupDeviceTexture(a->getValue());
  if (const XMLAttribute* a = node.getAttribute(L"TEX_SKY")) skyTexture = lookupCube(a->getValue());
  if (const XMLAttribute* a = node.getAttribute(L"COLOR")) {
    const unsigned argb = a->getHex();
    // The hex value is ordered alpha, red, green, blue, while the array starts with red: FF804000
    // gives about 0.5, 0.25, 0 and alpha 1.
    colour[0] = static_cast<float>((argb >> 16) & 0xFFu) / 255.0f;
    colour[1] = static_cast<float>((argb >> 8) & 0xFFu) / 255.0f;
    colour[2] = static_cast<float>(argb & 0xFFu) / 255.0f;
    colour[3] = static_cast<float>((argb >> 24) & 0xFFu) / 255.0f;
  }
  // Read before the two single tilings, so that U_TILING or V_TILING can replace one half of the
  // pair.
  if (const XMLAttribute* a = node.getAttribute(L"UV_TILING")) uTiling = vTiling = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"U_TILING")) uTiling = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"V_TILING")) vTiling = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"SYMETRIC")) symmetric = a->getInt() != 0;
  if (const XMLAttribute* a = node.getAttribute(L"USE_LAST_TEX_U")) continueU = a->getInt() != 0;
  if (const XMLAttribute* a = node.getAttribute(L"SCALE_TEX_U_LENGTH")) uOverLength = a->getInt() != 0;
  if (const XMLAttribute* a = node.getAttribute(L"SEGMENT")) index = a->getInt();
  // Stored the other way round: receiving 0.3 is kept as 0.7.
  if (const XMLAttribute* a = node.getAttribute(L"SHADOW_RECEIVE")) shadow = 1.0f - a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"SPECULAR_POWER")) specularPower = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"SPECULAR_AMOUNT")) specularAmount = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"REFLECTION_AMOUNT")) reflectionAmount = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"BUMP_AMOUNT")) bumpAmount = a->getFloat();
  if (const XMLAttribute* a = node.getAttribute(L"SMOOTH_SEG")) smooth = a->getInt() != 0;
  readList(node, L"PARALLAX_AMOUNT", parallax, 2);
  readList(node, L"PARALLAX_SAMPLES", parallaxSamples, 2);
  if (const XMLAttribute* a = node.getAttribute(L"PARALLAX_LOD")) parallaxLOD = a->getInt();
}

// ---------------------------------------------------------------- object

void StreetObjekt::registerKind(const SplineManager* splines) {
  g_splines = splines;
  registerObjektKind(L"STREET", &makeStreet);
}

void StreetObjekt::setSplineManager(const SplineManager* splines) { g_splines = splines; }

StreetObjekt::StreetObjekt(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {
  if (const XMLNode* data = node.getChild(L"STREET_DATA")) {
    // The whole section is kept as read, because save writes this copy back.
    m_dataNode = *data;
    m_hasData = true;
    const SectionReader reader(data, L"Trov::StreetObjekt \"" + getName() + L"\"");
    int step = 1;
    if (reader.readInt(L"USE_EVERY_SEGMENT_PHYSX", step)) {
      if (step < 1) {
        TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
                 L"Trov::StreetObjekt \"" << getName() << L"\": USE_EVERY_SEGMENT_PHYSX " << step
                                          << L" ist kleiner als 1, es wird 1 genommen" << std::endl);
      }
      // At least 1, since buildCollisionSurface divides the number of samples by it. The chunk
      // count below is limited for the same reason in computeBoxes.
      m_physXStep = static_cast<unsigned>(std::max(step, 1));
    }
    int chunks = 10;
    if (reader.readInt(L"ANZ_SEGMENTE", chunks)) {
      if (chunks < 1) {
        TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
                 L"Trov::StreetObjekt \"" << getName() << L"\": ANZ_SEGMENTE " << chunks
                                          << L" ist kleiner als 1, es wird 1 genommen" << std::endl);
      }
      m_chunkCount = static_cast<unsigned>(std::max(chunks, 1));
    }
    reader.readBool(L"DRAW_LAST_SEGMENT", m_drawLastSegment);
    if (const XMLNode* profile = data->getChild(L"STREET_PROFIL")) loadSegments(*profile);
    // The path is just remembered here; postInit loads it once the managers have been handed over.
    if (const XMLNode* path = data->getChild(L"STREET_SPLINE")) m_pathNode = *path;
  }
  m_createPhysXActors = true;
  D3DInterface& d3d = BaseTexture::deviceInterface();
  d3d.lostAt(D3DInterface::ResetStage::kScene).connect(this, &StreetObjekt::onLostDevice);
  d3d.resetAt(D3DInterface::ResetStage::kScene).connect(this, &StreetObjekt::onResetDevice);
}

StreetObjekt::~StreetObjekt() {
  releaseDeviceResources();
  // The declaration is released separately, as releaseDeviceResources covers the two buffers and
  // leaves it in place across a device reset.
  if (m_declaration != nullptr) m_declaration->Release();
  m_declaration = nullptr;
}

void StreetObjekt::save(XMLNode& node) {
  BaseObjekt::save(node);
  if (XMLAttribute* type = node.getAttribute(L"TYPE")) type->setValue(L"STREET");
  else node.addAttribute(new XMLAttribute(L"TYPE", L"STREET"));
  if (m_hasData) node.addChild(new XMLNode(m_dataNode));
}

void StreetObjekt::loadSegments(const XMLNode& profile) {
  std::vector<const XMLNode*> nodes;
  for (const XMLNode* child : profile.getChildren())
    if (child->getName() == L"SEGMENT") nodes.push_back(child);
  std::vector<StreetSegment> indexed;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    StreetSegment segment = initSegment();
    // Set before reading, so SMOOTH_SEG in the node can still make the first or last segment
    // smooth.
    if (k == 0 || k + 1 == nodes.size()) segment.smooth = false;
    segment.read(*nodes[k]);
    if (segment.index < 0) {
      // Segments without an index are sorted by x. Searching for the first greater x keeps those
      // with equal x in the order of the file.
      const auto at =
          std::find_if(m_segments.begin(), m_segments.end(), [&](const StreetSegment& s) { return s.x > segment.x; });
      m_segments.insert(at, segment);
    } else {
      const auto at =
          std::find_if(indexed.begin(), indexed.end(), [&](const StreetSegment& s) { return s.index > segment.index; });
      indexed.insert(at, segment);
    }
  }
  // Indexed segments go in last and in rising order, so each index means a place in the growing
  // list: A, B, C with N at 1 becomes A, N, B, C, and a further one at 3 then lands between B and
  // C. An index beyond the end is appended.
  for (const StreetSegment& segment : indexed) {
    if (static_cast<std::size_t>(segment.index) <= m_segments.size()) {
      m_segments.insert(m_segments.begin() + segment.index, segment);
    } else {
      m_segments.push_back(segment);
    }
  }
}

HeightMap* StreetObjekt::findTerrain() const {
  if (m_path.getTerrainName().empty()) return nullptr;
  return findHeightMap(m_objektManager, m_path.getTerrainName());
}

void StreetObjekt::postInit(const int& pass) {
  ProfileScope scope(L"StreetObjekt::postInit");
  // Pass 0 may flatten terrain and pass 1 reads heights from it, so a street whose pass 1 runs
  // after the pass 0 of others sees their changes too. A later pass repeats both steps without
  // loading the path again.
  if (pass == 0) {
    m_path.setObjektManager(m_objektManager);
    m_path.setSplineManager(g_splines);
    m_path.load(m_pathNode);
    buildGeometry();
  } else if (pass == 1) {
    buildMesh();
  } else {
    buildGeometry();
    buildMesh();
  }
}

void StreetObjekt::update(Camera& camera, const bool& takePhysXPose) {
  (void)camera;
  (void)takePhysXPose;
}

void StreetObjekt::releaseDeviceResources() {
  if (m_vertexBuffer != nullptr) m_vertexBuffer->Release();
  if (m_indexBuffer != nullptr) m_indexBuffer->Release();
  // Null pointers make a second call harmless and tell render that there is nothing to draw.
  m_vertexBuffer = nullptr;
  m_indexBuffer = nullptr;
}

void StreetObjekt::buildGeometry() {
  // Everything old goes first, so each early return below leaves an empty street with zero
  // samples, which render and the collision code skip.
  releaseDeviceResources();
  if (m_declaration != nullptr) m_declaration->Release();
  m_declaration = nullptr;
  m_vertices.clear();
  m_indices.clear();
  m_chunks.clear();
  m_sampleCount = 0;

  m_path.setObjektManager(m_objektManager);
  m_path.setSplineManager(g_splines);
  m_path.interpolate();
  const std::vector<StreetPathSample>& samples = m_path.getSamples();
  const std::size_t S = samples.size(), G = m_segments.size();
  if (S == 0 || G == 0) {
    TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
             L"Trov::StreetObjekt::buildGeometry \"" << getName() << L"\": " << S << L" Samples, " << G
                                                     << L" Segmente: keine Strasse" << std::endl);
    return;
  }
  // Tests 2 * S * G against the limit by dividing, so the product can't overflow before it is
  // checked. G is known not to be zero here.
  if (S > kMaxVertices / 2 / G) {
    TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
             L"Trov::StreetObjekt::buildGeometry \"" << getName() << L"\": " << S << L" x " << G
                                                     << L" ist zu gross, keine Strasse" << std::endl);
    return;
  }
  m_sampleCount = static_cast<unsigned>(S);
  // Each segment has a start and an end vertex of its own at every sample. Neighbouring segments
  // meet at the same position but may need different texture coordinates and normals there.
  m_vertices.assign(2 * S * G, StreetVertex());
  m_indices.assign(2 * S * G, 0u);

  HeightMap* terrain = findTerrain();
  const float lastDistance = samples.back().distance;
  for (std::size_t i = 0; i < S; ++i) {
    const StreetPathSample& sample = samples[i];
    D3DXMATRIX rotation;
    // The profile lies in the x-y plane; turning it around y by the heading sets it across the
    // path.
    D3DXMatrixRotationY(&rotation, sample.heading);
    float previousEndU = 0.0f;
    for (std::size_t o = 0; o < G; ++o) {
      const StreetSegment& seg = m_segments[o];
      // The last segment runs back to the first profile point, which closes the profile.
      const StreetSegment& next = m_segments[(o + 1) % G];
      D3DXVECTOR3 a, b;
      const D3DXVECTOR3 pa(seg.x, seg.y, 0.0f), pb(next.x, next.y, 0.0f);
      D3DXVec3TransformNormal(&a, &pa, &rotation);
      D3DXVec3TransformNormal(&b, &pb, &rotation);
      // With 4 segments, segment 1 of sample 2 has p = 9 and so vertices 18 and 19.
      const std::size_t p = i * G + o;
      StreetVertex& start = m_vertices[2 * p];
      StreetVertex& end = m_vertices[2 * p + 1];
      start.position = sample.position + a * sample.scale;
      end.position = sample.position + b * sample.scale;
      start.normal = end.normal = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
      // With continueU, tilings of 1 and 2 on the first two segments give u from 0 to 1 and then
      // from 1 to 3; without it each segment starts at 0 again.
      start.u = seg.continueU ? (o == 0 ? 0.0f : previousEndU) : 0.0f;
      end.u = start.u + seg.uTiling;
      previousEndU = end.u;
      float v;
      if (!seg.symmetric) {
        v = seg.vTiling * sample.distance;
      } else if (seg.uOverLength) {
        // Spreads uTiling repeats over the whole path, whatever its length. A path of length zero
        // gets 0 instead of a division by zero.
        v = lastDistance != 0.0f ? sample.distance / lastDistance * seg.uTiling : 0.0f;
      } else {
        const D3DXVECTOR3 width = pb - pa;
        const float w = D3DXVec3Length(&width);
        // Ties the repeat along the path to the width: on a segment 4 wide with a tiling of 1, a
        // distance of 8 gives v = 2. The width is taken before the sample's scale.
        v = w != 0.0f ? sample.distance / w * seg.uTiling : 0.0f;
      }
      start.v = end.v = v;
      if (terrain != nullptr && (m_path.getControlPoint(sample).flags & StreetControlPoint::CHANGE) != 0) {
        // Uses the height of the path sample, not that of the vertex, so the ground is levelled to
        // the path and not to the shape of the profile.
        terrain->flattenToPoint(D3DXVECTOR3(start.position.x, sample.position.y, start.position.z),
                                m_path.getChangeRadius(), m_path.getChangeFalloff());
      }
      // Each segment owns 2 * S successive indices, end before start at every sample. With 100
      // samples, segment 2 begins at index 400; render computes the same offset.
      m_indices[2 * (o * S + i)] = static_cast<std::uint32_t>(2 * p + 1);
      m_indices[2 * (o * S + i) + 1] = static_cast<std::uint32_t>(2 * p);
    }
  }
  computeBoxes();
}

void StreetObjekt::computeBoxes() {
  m_chunks.clear();
  const std::size_t S = m_sampleCount, G = m_segments.size();
  if (S == 0 || G == 0 || m_vertices.empty()) return;
  // Starts from a real vertex, as an empty box at the origin would stretch the result to include
  // the origin.
  BoundingBox box(m_vertices[0].position, m_vertices[0].position);
  for (const StreetVertex& v : m_vertices) box.addPoint(v.position);
  m_boundingBox = box;
  m_boxDirty = false;
  announceBoundsChanged();
  // With 95 samples and a count of 10, a chunk has 9 samples, which makes 11 chunks, the last with
  // 5. The minimum of 1 keeps the loop moving when there are fewer samples than chunks.
  const std::size_t m = std::max<std::size_t>(S / m_chunkCount, 1);
  for (std::size_t first = 0; first < S; first += m) {
    StreetChunk chunk;
    chunk.firstSample = static_cast<unsigned>(first);
    chunk.lastSample = static_cast<unsigned>(std::min(first + m, S) - 1);
    const D3DXVECTOR3& p0 = m_vertices[2 * first * G].position;
    chunk.box = BoundingBox(p0, p0);
    // Covers both vertices of all segments for the samples of this chunk, which works because
    // vertices are stored sample by sample.
    for (std::size_t k = 2 * first * G; k < 2 * (chunk.lastSample + 1) * G; ++k)
      chunk.box.addPoint(m_vertices[k].position);
    m_chunks.push_back(chunk);
  }
}

void StreetObjekt::buildMesh() {
  const std::size_t S = m_sampleCount, G = m_segments.size();
  HeightMap* terrain = findTerrain();
  // An empty street skips the vertex work but still reaches the terrain and buffer steps at the
  // end.
  if (S > 0 && G > 0 && m_vertices.size() == 2 * S * G) {
    const std::vector<StreetPathSample>& samples = m_path.getSamples();
    // Terrain placing.
    if (terrain != nullptr) {
      for (std::size_t i = 0; i < S && i < samples.size(); ++i) {
        const StreetPathSample& sample = samples[i];
        if ((m_path.getControlPoint(sample).flags & StreetControlPoint::TERRAIN_PLACING) == 0) continue;
        for (std::size_t o = 0; o < G; ++o) {
          StreetVertex& start = m_vertices[2 * (i * G + o)];
          StreetVertex& end = m_vertices[2 * (i * G + o) + 1];
          // Replaces the height from the path by the ground height plus the profile's own scaled
          // y, so a kerb keeps its shape on uneven ground. The end vertex uses the y of the next
          // profile point.
          start.position.y = terrain->getHeightAtWorld(start.position) + sample.scale * m_segments[o].y;
          end.position.y = terrain->getHeightAtWorld(end.position) + sample.scale * m_segments[(o + 1) % G].y;
        }
      }
      // The heights have changed, so the boxes from buildGeometry no longer fit.
      computeBoxes();
    }
    // The vertex at profile point p of sample i: the start of segment p.
    const auto at = [&](std::size_t i, std::size_t p) -> const D3DXVECTOR3& {
      // The wrap lets callers pass p + 1 or p + G - 1 for the neighbours; adding G avoids going
      // below zero with an unsigned number.
      return m_vertices[2 * (i * G + (p % G))].position;
    };
    std::vector<D3DXVECTOR3> normals(2 * S * G);
    for (std::size_t i = 0; i < S; ++i) {
      // At the first and last sample the missing neighbour is the vertex itself, whose direction
      // unit turns into zero.
      const std::size_t prev = i > 0 ? i - 1 : 0, next = std::min(i + 1, S - 1);
      for (std::size_t p = 0; p < G; ++p) {
        const std::size_t startIndex = 2 * (i * G + p);
        // The end of the previous segment lies on the same profile point as the start of this one.
        // For p = 0 and 4 segments that is the end vertex of segment 3.
        const std::size_t endIndex = 2 * (i * G + (p + G - 1) % G) + 1;
        const D3DXVECTOR3& v = at(i, p);
        if (m_segments[p].smooth) {
          const D3DXVECTOR3 r = unit(at(i, p + 1) - v), f = unit(at(next, p) - v), l = unit(at(i, p + G - 1) - v),
                            b = unit(at(prev, p) - v);
          // Adds the cross products of the four neighbouring pairs of directions, right, forward,
          // left and back. At the ends of the street the pairs with a zero direction drop out.
          // Both vertices at this point take the result, which hides the edge between the
          // segments.
          const D3DXVECTOR3 n = unit(-(cross(r, f) + cross(f, l) + cross(l, b) + cross(b, r)));
          normals[startIndex] = normals[endIndex] = n;
        } else {
          // Each side takes the flat normal of its own segment here.
          const auto flat = [&](std::size_t o) {
            const D3DXVECTOR3& s = m_vertices[2 * (i * G + o)].position;
            const D3DXVECTOR3& e = m_vertices[2 * (i * G + o) + 1].position;
            const D3DXVECTOR3 e1 = unit(e - s), e2 = unit(m_vertices[2 * (next * G + o)].position - s),
                              e3 = unit(s - m_vertices[2 * (prev * G + o)].position);
            // The directions to the next and from the previous sample are added, so a bend gets
            // the mean of both sides; at the ends the one that exists is used alone.
            return unit(cross(e2 + e3, e1));
          };
          normals[startIndex] = flat(p);
          normals[endIndex] = flat((p + G - 1) % G);
        }
      }
    }
    for (std::size_t k = 0; k < normals.size(); ++k) m_vertices[k].normal = normals[k];

    // Tangent frames.
    for (StreetVertex& v : m_vertices) v.tangent = v.binormal = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    for (std::size_t i = 0; i < S; ++i) {
      const std::size_t next = std::min(i + 1, S - 1);
      for (std::size_t o = 0; o < G; ++o) {
        StreetVertex& v0 = m_vertices[2 * (i * G + o)];
        StreetVertex& v1 = m_vertices[2 * (i * G + o) + 1];
        StreetVertex& w = m_vertices[2 * (next * G + o)];
        const D3DXVECTOR3 x1 = v1.position - v0.position, x2 = w.position - v0.position;
        const float s1 = v1.u - v0.u, t1 = v1.v - v0.v, s2 = w.u - v0.u, t2 = w.v - v0.v;
        // Solves for the directions in which u and v grow. With x1 = (4, 0, 0), x2 = (0, 0, 8), s1
        // = 1, t2 = 2 and the others 0, the determinant is 2, the tangent (4, 0, 0) and the
        // binormal (0, 0, 4).
        const float det = s1 * t2 - s2 * t1;
        // The last row's triangle (W = V0) and degenerate texture
        // coordinates add nothing.
        if (det == 0.0f || !std::isfinite(det)) continue;
        const float r = 1.0f / det;
        const D3DXVECTOR3 tangent = (x1 * t2 - x2 * t1) * r, binormal = (x2 * s1 - x1 * s2) * r;
        // One test of the sum finds an infinite or invalid part in either vector, which would
        // otherwise spoil the sums of three vertices.
        if (!std::isfinite(tangent.x + tangent.y + tangent.z + binormal.x + binormal.y + binormal.z)) continue;
        // Added to all three corners, so a vertex shared by two rows ends up with a mix of both
        // after the final scaling to length 1.
        v0.tangent += tangent;
        v1.tangent += tangent;
        w.tangent += tangent;
        v0.binormal += binormal;
        v1.binormal += binormal;
        w.binormal += binormal;
      }
    }
    for (StreetVertex& v : m_vertices) {
      v.tangent = unit(v.tangent);
      v.binormal = unit(v.binormal);
    }
  }
  // Comes after the last height this street reads from the terrain, with the layer step before the
  // edit is ended.
  if (terrain != nullptr) {
    if (auto* objekt = dynamic_cast<HeightMapObjekt*>(terrain)) objekt->applyLayerParameter(nullptr, true);
    terrain->endEdit();
  }
  createBuffers();
}

bool StreetObjekt::createBuffers() {
  releaseDeviceResources();
  IDirect3DDevice9* device = BaseTexture::device();
  if (device == nullptr) return false;
  // Created when missing and then kept for later calls, until buildGeometry or the destructor
  // releases it.
  if (m_declaration == nullptr && FAILED(device->CreateVertexDeclaration(kStreetVertexElements, &m_declaration))) {
    m_declaration = nullptr;
    TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
             L"Trov::StreetObjekt \"" << getName() << L"\": CreateVertexDeclaration failed" << std::endl);
  }
  // Creating and filling the buffers is the same work as after a device reset, so that code is
  // used here too.
  onResetDevice();
  return m_vertexBuffer != nullptr && m_indexBuffer != nullptr;
}

// Direct3D 9 refuses to reset a device while buffers in the default pool still exist, so they must
// go first.
void StreetObjekt::onLostDevice() { releaseDeviceResources(); }

void StreetObjekt::onResetDevice() {
  if (m_vertices.empty() || m_indices.empty()) return;
  IDirect3DDevice9* device = BaseTexture::device();
  if (device == nullptr) return;
  // Also covers a call without a lost device before it: the old buffers would leak when their
  // pointers are overwritten.
  releaseDeviceResources();
  const UINT vertexBytes = static_cast<UINT>(m_vertices.size() * sizeof(StreetVertex));
  const UINT indexBytes = static_cast<UINT>(m_indices.size() * sizeof(std::uint32_t));
  void* data = nullptr;
  if (FAILED(
          device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &m_vertexBuffer, nullptr)) ||
      m_vertexBuffer == nullptr || FAILED(m_vertexBuffer->Lock(0, 0, &data, 0)) || data == nullptr) {
    TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
             L"Trov::StreetObjekt \"" << getName() << L"\": vertex buffer failed" << std::endl);
    // A partly finished pair is not kept. With both pointers null, render draws nothing and
    // createBuffers reports false.
    releaseDeviceResources();
    return;
  }
  std::memcpy(data, m_vertices.data(), vertexBytes);
  m_vertexBuffer->Unlock();
  data = nullptr;
  if (FAILED(device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &m_indexBuffer,
                                       nullptr)) ||
      m_indexBuffer == nullptr || FAILED(m_indexBuffer->Lock(0, 0, &data, 0)) || data == nullptr) {
    TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
             L"Trov::StreetObjekt \"" << getName() << L"\": index buffer failed" << std::endl);
    // Gives up the filled vertex buffer as well, because render needs both.
    releaseDeviceResources();
    return;
  }
  std::memcpy(data, m_indices.data(), indexBytes);
  m_indexBuffer->Unlock();
}

bool StreetObjekt::readsCubeMap(const BaseTexture& cube) const {
  for (const StreetSegment& segment : m_segments) {
    // Compares addresses, so a segment without a sky texture, which holds null, doesn't match.
    if (&cube == static_cast<const BaseTexture*>(segment.skyTexture)) return true;
  }
  return BaseObjekt::readsCubeMap(cube);
}

bool StreetObjekt::readsDiffuseTexture() const {
  return std::any_of(m_segments.begin(), m_segments.end(),
                     [](const StreetSegment& segment) { return segment.texture != nullptr; });
}

void StreetObjekt::render(Camera& camera) {
  if (m_effect == nullptr || m_effect->getD3DXEffect() == nullptr) return;
  IDirect3DDevice9* device = BaseTexture::device();
  if (device == nullptr || m_vertexBuffer == nullptr || m_indexBuffer == nullptr || m_declaration == nullptr) return;
  const std::size_t S = m_sampleCount, G = m_segments.size();
  // A strip needs two samples for its first triangles; with one, the count 2 * S - 2 would be
  // zero.
  if (S < 2 || G == 0) return;
  ID3DXEffect* fx = m_effect->getD3DXEffect();
  D3DXMATRIX world;
  D3DXMatrixTransformation(&world, nullptr, nullptr, &m_scale, nullptr, &m_rotation, &m_worldPosition);
  EffectMatrices(fx, camera).set(&world);
  // The sizes are in bytes: 16 for four floats here and 12 for the three of the camera position.
  fx->SetValue("g_MaskColor", &m_maskColor, 16);
  const D3DXVECTOR4 farDist(m_farDist[0], m_farDist[1], m_farDist[2], m_farDist[3]);
  fx->SetVector("g_fardist", &farDist);
  fx->SetValue("g_CameraPosWorld", &m_cameraPosition, 12);
  // The street has no glow: none is left over from the object drawn before.
  fx->SetFloat("g_Emissive", 0.0f);

  device->SetVertexDeclaration(m_declaration);
  // Mesh drawing sets its own declaration again after this one.
  MeshObjekt::resetDeclarationCache();
  device->SetStreamSource(0, m_vertexBuffer, 0, sizeof(StreetVertex));
  device->SetIndices(m_indexBuffer);
  // The last segment is the one that closes the profile back to its first point, often the side
  // nobody sees; it is drawn on request.
  const std::size_t drawn = m_drawLastSegment ? G : G - 1;
  for (std::size_t o = 0; o < drawn; ++o) {
    const StreetSegment& seg = m_segments[o];
    // The object's alpha scales that of the segment, so the whole street can fade without touching
    // its segments.
    const D3DXVECTOR4 colour(seg.colour[0], seg.colour[1], seg.colour[2], seg.colour[3] * m_alpha);
    fx->SetValue("g_materialcolor", &colour, 16);
    fx->SetTexture("g_Textur", d3dTexture(seg.texture));
    fx->SetBool("g_useDiffTextur", seg.texture != nullptr);
    fx->SetFloat("g_SpecExpon", seg.specularPower);
    fx->SetFloat("g_Ks", seg.specularAmount);
    fx->SetFloat("g_Shadow", seg.shadow);
    if (seg.bumpTexture != nullptr) {
      fx->SetTexture("g_BumpTextur", d3dTexture(seg.bumpTexture));
      fx->SetFloat("g_Bump", seg.bumpAmount);
      fx->SetValue("g_Parallax", seg.parallax, 8);
      fx->SetInt("g_nMinSamples", seg.parallaxSamples[0]);
      fx->SetInt("g_nMaxSamples", seg.parallaxSamples[1]);
      fx->SetInt("g_nLODThreshold", seg.parallaxLOD);
    } else {
      const float noParallax[2] = {0.0f, 0.0f};
      // Effect parameters keep their values between draws, so a segment without a bump texture
      // must clear what the one before it set. The reflection branch below does the same.
      fx->SetFloat("g_Bump", 0.0f);
      fx->SetValue("g_Parallax", noParallax, 8);
    }
    if (seg.skyTexture != nullptr) fx->SetTexture("g_CubeMap", d3dTexture(seg.skyTexture));
    if (seg.reflectionTexture != nullptr) {
      fx->SetTexture("g_RefTextur", d3dTexture(seg.reflectionTexture));
      fx->SetFloat("g_Kr", seg.reflectionAmount);
      fx->SetBool("g_useRefTextur", TRUE);
    } else {
      fx->SetFloat("g_Kr", 0.0f);
      fx->SetBool("g_useRefTextur", FALSE);
    }
    // D3DX hands parameters changed within a running pass to the device at this call; without it
    // the segment would be drawn with older values.
    fx->CommitChanges();
    // The strip for segment o starts at 2 * S * o and has 2 * S indices, which make 2 * S - 2
    // triangles: 198 for 100 samples.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, static_cast<UINT>(m_vertices.size()),
                                 static_cast<UINT>(2 * S * o), static_cast<UINT>(2 * S - 2));
  }
}

const BoundingBox& StreetObjekt::getBoundingBoxForCamera(const Camera* camera) {
  if (camera == nullptr) {
    m_cameraBox = getBoundingBox();
    return m_cameraBox;
  }
  const D3DXVECTOR3 eye = camera->calcEyePosition();
  // Starts as a point at the eye and grows by each chunk the camera sees, so the box includes the
  // eye even when no chunk is visible. The returned reference is to a member that the next call
  // overwrites.
  m_cameraBox = BoundingBox(eye, eye);
  for (const StreetChunk& chunk : m_chunks) {
    if (camera->isBoxInFrustum(chunk.box) != 0) m_cameraBox.merge(chunk.box);
  }
  return m_cameraBox;
}

void StreetObjekt::calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) {
  BaseObjekt::calcCameraParams(camera, overridePosition);
  // Set after the base class has run, so the street counts as in range whatever was decided there.
  m_inFarDistRange = true;
}

int StreetObjekt::createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) {
  return createStreetPhysXActor(actors, scene, nullptr);
}

void StreetObjekt::buildCollisionSurface(std::vector<NxVec3>& points, std::vector<std::uint32_t>& triangles) const {
  points.clear();
  triangles.clear();
  const std::size_t S = m_sampleCount, G = m_segments.size(), k = m_physXStep;
  if (S == 0 || G == 0 || m_vertices.size() != 2 * S * G) return;
  // Whole division: 100 samples with a step of 3 give 33 rows, taken from samples 0, 3 and so on
  // up to 96.
  const std::size_t rows = S / k;
  points.reserve(rows * G);
  for (std::size_t c = 0; c < rows; ++c)
    for (std::size_t j = 0; j < G; ++j) {
      // Takes start vertices alone, because each end vertex lies on the start of the next segment;
      // the triangles can share these points.
      const D3DXVECTOR3& p = m_vertices[2 * (c * k * G + j)].position;
      points.emplace_back(p.x, p.y, p.z);
    }
  // One row spans no surface, so the points are returned without triangles.
  if (rows < 2) return;
  triangles.reserve((rows - 1) * G * 6);
  for (std::size_t c = 0; c + 1 < rows; ++c)
    for (std::size_t j = 0; j < G; ++j) {
      // The wrap also closes the profile for the physics, independent of whether the last segment
      // is drawn. With 4 points, row 0 and j = 3 give a = 3, a2 = 0, b = 7 and b2 = 4.
      const auto a = static_cast<std::uint32_t>(c * G + j), a2 = static_cast<std::uint32_t>(c * G + (j + 1) % G);
      const auto b = static_cast<std::uint32_t>(a + G), b2 = static_cast<std::uint32_t>(a2 + G);
      // Split along the diagonal the drawn strip uses (start here to end at
      // the next row), so a ray meets the physics where it meets the picture.
      triangles.insert(triangles.end(), {a, b, b2, a, b2, a2});
    }
}

bool StreetObjekt::createPhysXTriangleMesh(NxTriangleMeshDesc*& desc, NxTriangleMesh*& mesh, PhysXMeshData* source,
                                           const PhysXShapeParam* param) {
  (void)source;
  (void)param;
  mesh = nullptr;
  NxPhysicsSDK* sdk = PhysXEngine::getInstance()->getSDK();
  if (sdk == nullptr) return false;
  std::vector<NxVec3> points;
  std::vector<std::uint32_t> triangles;
  buildCollisionSurface(points, triangles);
  // A null description is replaced by a new one that stays with the caller, even when the cooking
  // fails.
  if (desc == nullptr) desc = new NxTriangleMeshDesc;
  desc->numVertices = static_cast<NxU32>(points.size());
  desc->numTriangles = static_cast<NxU32>(triangles.size() / 3);
  // Three floats per point and three 32-bit indices per triangle, both 12 bytes; flags of 0 leave
  // the 16-bit index option off.
  desc->pointStrideBytes = 12;
  desc->triangleStrideBytes = 12;
  desc->flags = 0;
  desc->points = points.data();
  desc->triangles = triangles.data();
  // Must happen while the two local vectors are alive, since the description just points into
  // them.
  mesh = cookTriangleMesh(*sdk, *desc);
  // The arrays go with this call: the description keeps only the counts.
  desc->points = nullptr;
  desc->triangles = nullptr;
  if (mesh == nullptr) {
    TROV_LOG(streetLog(), 50, LOG_TYPE_ERROR,
             L"Trov::StreetObjekt::createPhysXTriangleMesh \"" << getName() << L"\": " << points.size() << L" Punkte, "
                                                               << triangles.size() / 3
                                                               << L" Dreiecke: kochen fehlgeschlagen" << std::endl);
    return false;
  }
  return true;
}

}  // namespace Trov
