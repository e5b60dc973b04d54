// StreetObjekt: the scene object of a street, a cross-section profile swept
// along a StreetPath.
//
// The profile is a closed polygon of points ("SEGMENT" children of
// "STREET_PROFIL"); each segment runs from its point to the next one (the
// last back to the first) and carries its own material. The object samples
// its path once, in the first initialisation pass (which may also pull the
// terrain to the street), and builds a triangle strip per segment; the
// second pass puts the vertices of terrain-placed samples on the terrain,
// computes normals and tangent frames and creates the device buffers. The
// arrays stay in system memory so a device reset only copies them again.
//
//   <OBJEKT NAME="Strasse" TYPE="STREET">
//     <BASE_DATA EFFECT="Mesh"> ... </BASE_DATA>
//     <STREET_DATA ANZ_SEGMENTE="10" DRAW_LAST_SEGMENT="0" USE_EVERY_SEGMENT_PHYSX="2">
//       <STREET_PROFIL>
//         <SEGMENT X="-4" Y="0.1" TEXTUR="Asphalt" U_TILING="1" V_TILING="0.1" SYMETRIC="0"/>
//         <SEGMENT X="4" Y="0.1" COLOR="FF202020"/>
//       </STREET_PROFIL>
//       <STREET_SPLINE TERRAIN="Gelaende" CREATE_FROM_SPLINE="Strecke"> ... </STREET_SPLINE>
//     </STREET_DATA>
//   </OBJEKT>
//
// The collision shape is a cooked triangle mesh over every
// "USE_EVERY_SEGMENT_PHYSX"-th sample, split along the same diagonals as
// the drawn strips. The factory builds it for "STREET" (registerKind, which
// also hands in the spline manager that "CREATE_FROM_SPLINE" reads). Main
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/StreetPath.h"
#include "engine/objects/BaseObjekt.h"
#include "platform/d3d9/d3d9.h"

namespace Trov {

class SplineManager;
class Texture2D;
class TextureCube;

// One segment of the cross-section: the edge from its profile point to the
// next one, with its material.
struct StreetSegment {
  float x = 0.0f;                          // lateral position of the profile point
  float y = 0.0f;                          // its height
  Texture2D* texture = nullptr;            // not owned
  Texture2D* bumpTexture = nullptr;        // not owned
  Texture2D* reflectionTexture = nullptr;  // not owned
  TextureCube* skyTexture = nullptr;       // not owned
  float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float uTiling = 1.0f;
  float vTiling = 1.0f;
  bool symmetric = true;
  bool continueU = false;
  bool uOverLength = false;
  int index = -1;  // place in the profile; -1: ordered by x
  float shadow = 1.0f;
  float specularPower = 32.0f;
  float specularAmount = 1.0f;
  float reflectionAmount = 0.0f;
  float bumpAmount = 1.0f;
  bool smooth = true;
  float parallax[2] = {0.0f, 0.0f};
  int parallaxSamples[2] = {5, 50};
  int parallaxLOD = 1;

  // Applies a "SEGMENT" node (every key optional).
  void read(const XMLNode& node);
};

// The vertex of the street kinds, 56 bytes.
struct StreetVertex {
  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 normal{0.0f, 0.0f, 0.0f};
  float u = 0.0f;
  float v = 0.0f;
  D3DXVECTOR3 tangent{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 binormal{0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(StreetVertex) == 56, "street vertices are 56 bytes");

// The declaration of StreetVertex (position, normal, uv, tangent, binormal
// on stream 0), with the end marker.
extern const D3DVERTEXELEMENT9 kStreetVertexElements[6];

// A run of consecutive samples and the box of their vertices.
struct StreetChunk {
  unsigned firstSample = 0;
  unsigned lastSample = 0;
  BoundingBox box;
};

class StreetObjekt : public BaseObjekt {
 public:
  // The most vertices a street builds (more are refused, logged).
  static constexpr std::size_t kMaxVertices = 1u << 22;

  StreetObjekt(const XMLNode& node, ObjektManager* manager);
  ~StreetObjekt() override;

  // Registers the kind under "STREET"; the streets built from then on find
  // "CREATE_FROM_SPLINE" names in that manager.
  static void registerKind(const SplineManager* splines);
  static void setSplineManager(const SplineManager* splines);

  // The common configuration, "TYPE" "STREET" and the "STREET_DATA" the
  // street was made from, so a saved street loads back as it was.
  void save(XMLNode& node) override;
  // Streets are not copied.
  BaseObjekt* clone() const override { return nullptr; }
  unsigned getInitPassCount() const override { return 2; }
  // Pass 0: load and sample the path, build the arrays; pass 1: terrain,
  // normals, tangents and device buffers; any other pass: both again from
  // the loaded path.
  void postInit(const int& pass) override;
  // A street is static.
  void update(Camera& camera, const bool& takePhysXPose) override;
  void render(Camera& camera) override;
  // The segments' own cube textures ("TEX_SKY") as well.
  bool readsCubeMap(const BaseTexture& cube) const override;
  // Whether a segment has a diffuse texture.
  bool readsDiffuseTexture() const override;
  // Its draws set "g_Emissive" to 0.
  bool mayGlow() override { return false; }
  const BoundingBox& getBoundingBoxForCamera(const Camera* camera) override;
  // Never hidden by its far distance.
  void calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) override;
  int createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) override;
  // Cooks the collision surface (see the file comment); source and param are
  // not used. False without a physics SDK or when cooking fails (logged).
  bool createPhysXTriangleMesh(NxTriangleMeshDesc*& desc, NxTriangleMesh*& mesh, PhysXMeshData* source,
                               const PhysXShapeParam* param) override;

  // Reads the "SEGMENT" children into the profile.
  void loadSegments(const XMLNode& profile);
  static StreetSegment initSegment() { return StreetSegment(); }
  void buildGeometry();
  void buildMesh();
  void onLostDevice();
  void onResetDevice();

  // The collision surface (points and triangles) as it would be cooked.
  void buildCollisionSurface(std::vector<NxVec3>& points, std::vector<std::uint32_t>& triangles) const;

  const std::vector<StreetSegment>& getSegments() const { return m_segments; }
  const StreetPath& getPath() const { return m_path; }
  const std::vector<StreetChunk>& getChunks() const { return m_chunks; }
  const std::vector<StreetVertex>& getVertices() const { return m_vertices; }
  const std::vector<std::uint32_t>& getIndices() const { return m_indices; }
  unsigned getSampleCount() const { return m_sampleCount; }
  unsigned getChunkCount() const { return m_chunkCount; }
  bool getDrawLastSegment() const { return m_drawLastSegment; }
  unsigned getPhysXSampleStep() const { return m_physXStep; }
  // The "STREET_SPLINE" section as configured (empty without one).
  const XMLNode& getPathNode() const { return m_pathNode; }
  IDirect3DVertexBuffer9* getVertexBuffer() const { return m_vertexBuffer; }
  IDirect3DIndexBuffer9* getIndexBuffer() const { return m_indexBuffer; }
  IDirect3DVertexDeclaration9* getVertexDeclaration() const { return m_declaration; }

 protected:
  void calcBoundingBox() override {}
  void calcBoundingSphere() override {}

 private:
  void releaseDeviceResources();
  bool createBuffers();
  void computeBoxes();
  HeightMap* findTerrain() const;

  std::vector<StreetSegment> m_segments;
  StreetPath m_path;
  std::vector<StreetChunk> m_chunks;
  IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
  IDirect3DVertexBuffer9* m_vertexBuffer = nullptr;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  std::vector<StreetVertex> m_vertices;
  std::vector<std::uint32_t> m_indices;
  unsigned m_sampleCount = 0;
  BoundingBox m_cameraBox;
  unsigned m_chunkCount = 10;
  bool m_drawLastSegment = true;
  unsigned m_physXStep = 1;
  XMLNode m_pathNode;
  XMLNode m_dataNode;  // "STREET_DATA" as read
  bool m_hasData = false;
};

}  // namespace Trov
