// Cloth and soft bodies on Bullet's soft bodies: their meshes, their
// descriptors' rules, their creation in a scene, their steps and the
// receive buffers.
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "platform/physx/NxCloth.h"
#include "platform/physx/internal.h"

// Each simulated object pairs a btSoftBody with tables that map cooked mesh vertices to its
// particles. A create call checks the descriptor, lets the constructor turn the mesh into
// particles, links and faces, then adds the body to the world, counts a reference on the mesh and
// fills the receive buffers. Before a step, nxSoftBeforeStep adds gravity and external
// acceleration as velocity, because the gravity in Bullet's soft-body world info is held at zero.
// nxSoftWriteResults copies particle state back out in cooked vertex order, and nxSoftMayTouch
// decides which contacts with actors are allowed. Getters and setters that touch particle state
// wait for a running step first.
struct NxSoftImpl {
  std::unique_ptr<btSoftBody> body;
  std::vector<int> vertexNode;   // cooked vertex -> simulated particle (welded cloth vertices share one)
  std::vector<NxU32> elements;   // triangles or tetrahedra in cooked vertex numbers
  NxU32 corners = 3;             // 3 (cloth) or 4 (soft body)
  // Indexed by particle, not by cooked vertex, so go through vertexNode first.
  std::vector<btScalar> masses;  // each particle's mass as built (for freeVertex)
  bool gravity = true;
  bool sleeping = false;
  NxVec3 externalAcceleration;
};

namespace {

// The cast is unchecked: the scene's world must have been created as a btSoftRigidDynamicsWorld.
btSoftRigidDynamicsWorld& softWorld(NxScene& scene) {
  return static_cast<btSoftRigidDynamicsWorld&>(*scene.getImpl()->world);
}

// Both ends of the range are accepted; NaN and infinities fail.
bool unit(NxReal v) { return NxIsFinite(v) && v >= 0.0f && v <= 1.0f; }

btVector3 place(const NxMat34& pose, const NxVec3& p) { return toBt(pose * p); }

// Settings shared by both kinds of body. With the damping flag set, a coefficient of 0.5 gives kDP
// = 0.001 + 0.05 * 0.5 = 0.026; without the flag it stays at 0.001.
void setUpCommon(btSoftBody& body, NxU32 iterations, NxReal friction, NxReal damping, bool dampingFlag, NxReal margin,
                 bool collide) {
  // The upper limit bounds the cost of a step: a descriptor asking for 200 iterations gets 64.
  body.m_cfg.piterations = int(std::clamp<NxU32>(iterations, 1, 64));
  body.m_cfg.kDF = std::clamp(friction, 0.0f, 1.0f);
  // A little damping always keeps long runs calm; the damping flag adds
  // the body's own coefficient.
  body.m_cfg.kDP = 0.001f + (dampingFlag ? 0.05f * std::clamp(damping, 0.0f, 1.0f) : 0.0f);
  // SDF_RS handles soft against rigid contact only. No soft against soft mode is set, so these
  // bodies pass through one another.
  body.m_cfg.collisions = collide ? btSoftBody::fCollision::SDF_RS : 0;
  // The floor keeps a contact distance even for a cloth of zero thickness.
  body.getCollisionShape()->setMargin(std::max(margin, 0.005f));
}

// Unique edges of the elements (particle numbers), degenerate ones left out.
std::set<std::pair<int, int>> edgesOf(const std::vector<int>& nodes, NxU32 corners) {
  // Pairs are stored smaller number first, so an edge shared by two elements is kept once:
  // triangles (0,1,2) and (2,1,3) give five edges, not six. With four corners the inner loops
  // visit all six edges of a tetrahedron.
  std::set<std::pair<int, int>> edges;
  for (std::size_t e = 0; e + corners <= nodes.size(); e += corners)
    for (NxU32 a = 0; a < corners; ++a)
      for (NxU32 b = a + 1; b < corners; ++b) {
        int i = nodes[e + a], j = nodes[e + b];
        // Welding can put two corners of a triangle on one particle, and a link from a particle to
        // itself has no length.
        if (i == j) continue;
        if (i > j) std::swap(i, j);
        edges.insert({i, j});
      }
  return edges;
}

// Writes element i of a caller's strided buffer. The copy goes through memcpy, so the buffer needs
// no particular alignment; the caller must have checked the stride and the room.
template <class T>
void putAt(void* base, NxI32 stride, NxU32 i, const T& value) {
  std::memcpy(static_cast<NxU8*>(base) + std::size_t(stride) * i, &value, sizeof value);
}

}  // namespace

// ---------------------------------------------------------------- rules

bool NxMeshData::isValid() const {
  // Twelve bytes are three packed floats; a smaller stride would make neighbouring vertices
  // overwrite each other. Strides and capacities are checked only for buffers that are present.
  if (verticesPosBegin && verticesPosByteStride < 12) return false;
  if (verticesNormalBegin && verticesNormalByteStride < 12) return false;
  // With 16-bit indices a stride of 2 is enough; without the flag the same stride is refused, as 4
  // bytes are written per index.
  const NxI32 indexSize = (flags & NX_MDF_16_BIT_INDICES) ? 2 : 4;
  if (indicesBegin && indicesByteStride < indexSize) return false;
  if (parentIndicesBegin && parentIndicesByteStride < indexSize) return false;
  if ((verticesPosBegin || verticesNormalBegin) && maxVertices == 0) return false;
  if (indicesBegin && maxIndices == 0) return false;
  if (parentIndicesBegin && maxParentIndices == 0) return false;
  return true;
}

bool NxSoftObjectDesc::sharedValid() const {
  // The finite test is needed besides the comparison: NaN <= 0 is false, so a NaN density would
  // otherwise pass. Zero is refused because the mass is derived from the density.
  if (!globalPose.isFinite() || !NxIsFinite(density) || density <= 0.0f) return false;
  if (!unit(stretchingStiffness) || !unit(dampingCoefficient) || !unit(friction)) return false;
  if (solverIterations < 1 || !externalAcceleration.isFinite()) return false;
  return meshData.isValid();
}

bool NxClothDesc::isValid() const {
  if (!clothMesh || !NxIsFinite(thickness) || thickness < 0.0f || !unit(bendingStiffness)) return false;
  if (!NxIsFinite(pressure) || pressure < 0.0f || !windAcceleration.isFinite()) return false;
  // A request for hardware simulation makes the descriptor invalid instead of falling back to
  // software.
  if (flags & NX_CLF_HARDWARE) return false;
  return sharedValid();
}

bool NxSoftBodyDesc::isValid() const {
  if (!softBodyMesh || !NxIsFinite(particleRadius) || particleRadius <= 0.0f || !unit(volumeStiffness)) return false;
  if (flags & NX_SBF_HARDWARE) return false;
  return sharedValid();
}

// ---------------------------------------------------------------- SDK meshes

NxClothMesh* NxPhysicsSDK::createClothMesh(const NxStream& stream) {
  NxCookedClothMesh data;
  std::string error;
  if (!NxReadCookedClothMesh(stream, data, error)) {
    report(NXE_INVALID_PARAMETER, ("NxPhysicsSDK::createClothMesh: " + error).c_str());
    return nullptr;
  }
  NxClothMesh* mesh = new NxClothMesh(std::move(data));
  // The SDK's list holds the pointer until releaseClothMesh deletes the mesh; callers must not
  // delete it themselves.
  m_clothMeshes.push_back(mesh);
  return mesh;
}

void NxPhysicsSDK::releaseClothMesh(NxClothMesh& mesh) {
  // Looked up by address before anything in the mesh is read, so a mesh that is not in the list is
  // ignored without a report.
  auto it = std::find(m_clothMeshes.begin(), m_clothMeshes.end(), &mesh);
  if (it == m_clothMeshes.end()) return;
  // createCloth raises this count and releaseCloth lowers it. A cloth keeps a plain pointer to its
  // mesh, so deleting the mesh earlier would leave that pointer dangling.
  if (mesh.m_refs) {
    report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseClothMesh: the mesh is still used by a cloth");
    return;
  }
  m_clothMeshes.erase(it);
  delete &mesh;
}

NxSoftBodyMesh* NxPhysicsSDK::createSoftBodyMesh(const NxStream& stream) {
  NxCookedSoftBodyMesh data;
  std::string error;
  if (!NxReadCookedSoftBodyMesh(stream, data, error)) {
    report(NXE_INVALID_PARAMETER, ("NxPhysicsSDK::createSoftBodyMesh: " + error).c_str());
    return nullptr;
  }
  NxSoftBodyMesh* mesh = new NxSoftBodyMesh(std::move(data));
  m_softBodyMeshes.push_back(mesh);
  return mesh;
}

void NxPhysicsSDK::releaseSoftBodyMesh(NxSoftBodyMesh& mesh) {
  auto it = std::find(m_softBodyMeshes.begin(), m_softBodyMeshes.end(), &mesh);
  if (it == m_softBodyMeshes.end()) return;
  // Counted by createSoftBody and releaseSoftBody, for the same reason as with cloth meshes.
  if (mesh.m_refs) {
    report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseSoftBodyMesh: the mesh is still used by a soft body");
    return;
  }
  m_softBodyMeshes.erase(it);
  delete &mesh;
}

// ---------------------------------------------------------------- bodies

NxSoftObject::NxSoftObject(NxScene* scene, NxU32 flags, const NxMeshData& data)
    : m_scene(scene), m_flags(flags), m_meshData(data), m_impl(std::make_unique<NxSoftImpl>()) {}

NxSoftObject::~NxSoftObject() {
  // The world keeps only a raw pointer to the body, so it must let go here, before m_impl is
  // destroyed and frees it.
  if (m_impl->body) softWorld(*m_scene).removeSoftBody(m_impl->body.get());
}

// Counts particles, which for a welded cloth can be fewer than the mesh's vertices.
NxU32 NxSoftObject::getNumberOfParticles() const { return NxU32(m_impl->body->m_nodes.size()); }

// Writes in particle order, unlike the receive buffers, which follow cooked vertices. The buffer
// must have room for getNumberOfParticles() entries at the given stride.
void NxSoftObject::getPositions(void* buffer, NxU32 byteStride) const {
  m_scene->waitForStep();
  if (!buffer || byteStride < 12) return;
  const btSoftBody& b = *m_impl->body;
  for (int i = 0; i < b.m_nodes.size(); ++i) putAt(buffer, NxI32(byteStride), NxU32(i), toNx(b.m_nodes[i].m_x));
}

NxVec3 NxSoftObject::getPosition(NxU32 particle) const {
  m_scene->waitForStep();
  const btSoftBody& b = *m_impl->body;
  // An index out of range yields a default vector and no report.
  return particle < NxU32(b.m_nodes.size()) ? toNx(b.m_nodes[int(particle)].m_x) : NxVec3();
}

NxVec3 NxSoftObject::getVelocity(NxU32 particle) const {
  m_scene->waitForStep();
  const btSoftBody& b = *m_impl->body;
  return particle < NxU32(b.m_nodes.size()) ? toNx(b.m_nodes[int(particle)].m_v) : NxVec3();
}

void NxSoftObject::putToSleep() {
  m_scene->waitForStep();
  // The flag is kept besides Bullet's state because nxSoftBeforeStep reads it: without it, gravity
  // would go on adding velocity to a body that does not move, and release it all on waking.
  m_impl->sleeping = true;
  // Forcing is required: Bullet's setActivationState does not leave DISABLE_DEACTIVATION, the
  // state set at creation.
  m_impl->body->forceActivationState(DISABLE_SIMULATION);
}

// The time argument is ignored. With DISABLE_DEACTIVATION Bullet does not put the body to sleep by
// itself, so it stays awake until putToSleep.
void NxSoftObject::wakeUp(NxReal) {
  m_scene->waitForStep();
  m_impl->sleeping = false;
  m_impl->body->forceActivationState(DISABLE_DEACTIVATION);
}

bool NxSoftObject::isSleeping() const {
  m_scene->waitForStep();
  return m_impl->sleeping;
}

// Pins a particle by giving it zero mass, which Bullet treats as immovable. On a welded cloth this
// holds all vertices that share the particle.
void NxSoftObject::attachVertexToGlobalPosition(NxU32 vertexId, const NxVec3& pos) {
  m_scene->waitForStep();
  if (vertexId >= m_impl->vertexNode.size() || !pos.isFinite()) {
    m_scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "attachVertexToGlobalPosition: no such vertex");
    return;
  }
  btSoftBody& b = *m_impl->body;
  const int n = m_impl->vertexNode[vertexId];
  b.setMass(n, 0.0f);
  // m_q is the previous position, from which Bullet's solver derives velocity. Setting both keeps
  // the jump to the new place from turning into speed.
  b.m_nodes[n].m_x = b.m_nodes[n].m_q = toBt(pos);
  b.m_nodes[n].m_v.setZero();
}

void NxSoftObject::freeVertex(NxU32 vertexId) {
  m_scene->waitForStep();
  if (vertexId >= m_impl->vertexNode.size()) return;
  const int n = m_impl->vertexNode[vertexId];
  // Puts back the mass recorded at construction. The particle goes on from where it was pinned; on
  // an object created static, this makes that particle movable.
  m_impl->body->setMass(n, m_impl->masses[std::size_t(n)]);
}

void NxSoftObject::setExternalAcceleration(const NxVec3& a) {
  m_scene->waitForStep();
  if (a.isFinite()) m_impl->externalAcceleration = a;
}

// The order of the build matters: particles, then links and faces, then mass, which is spread over
// the faces, then the record of masses, and last the static flag that zeroes them. Adding the body
// to the world and counting the mesh reference are left to createCloth.
NxCloth::NxCloth(NxScene* scene, const NxClothDesc& desc)
    : NxSoftObject(scene, desc.flags, desc.meshData), m_mesh(desc.clothMesh) {
  m_group = desc.collisionGroup;
  m_groupsMask = desc.groupsMask;
  NxSoftImpl& impl = *m_impl;
  const NxCookedClothMesh& data = m_mesh->getData();
  impl.corners = 3;
  impl.elements = data.triangles;
  impl.gravity = (desc.flags & NX_CLF_GRAVITY) != 0;
  impl.externalAcceleration = desc.externalAcceleration;
  // Welding: vertices at the same place become one particle.
  std::vector<btVector3> positions;
  const bool weld = (data.flags & NX_CLOTH_MESH_WELD_VERTICES) != 0;
  // Keyed by exact coordinates in mesh space, with no tolerance. Points A, B, A give vertexNode 0,
  // 1, 0 and two positions.
  std::map<std::tuple<float, float, float>, int> seen;
  impl.vertexNode.resize(data.points.size());
  for (std::size_t i = 0; i < data.points.size(); ++i) {
    const NxVec3& p = data.points[i];
    if (weld) {
      auto [it, added] = seen.emplace(std::make_tuple(p.x, p.y, p.z), int(positions.size()));
      impl.vertexNode[i] = it->second;
      if (!added) continue;
    } else {
      impl.vertexNode[i] = int(positions.size());
    }
    positions.push_back(place(desc.globalPose, p));
  }
  // Provisional equal masses; setTotalMass below replaces them.
  std::vector<btScalar> ones(positions.size(), 1.0f);
  impl.body = std::make_unique<btSoftBody>(&softWorld(*scene).getWorldInfo(), int(positions.size()), positions.data(),
                                           ones.data());
  btSoftBody& b = *impl.body;
  // Converted to the base type first because softOf casts the void pointer back to NxSoftObject,
  // and both casts must name the same type.
  b.m_tag = static_cast<NxSoftObject*>(this);
  std::vector<int> nodes(impl.elements.size());
  // Bullet needs particle numbers, while impl.elements stays in cooked vertex numbers for the
  // index buffer.
  for (std::size_t k = 0; k < nodes.size(); ++k) nodes[k] = impl.vertexNode[impl.elements[k]];
  btSoftBody::Material* stretch = b.m_materials[0];
  // Bullet divides by this stiffness when it prepares the links, so zero must not reach it.
  stretch->m_kLST = std::max(desc.stretchingStiffness, 0.01f);
  for (const auto& [i, j] : edgesOf(nodes, 3)) b.appendLink(i, j, stretch);
  // Cloth density is mass per area. A right triangle with legs 1 and 2 adds 0.5 * 2 = 1, so a
  // density of 0.2 makes it weigh 0.2. Areas are taken after the pose is applied.
  double area = 0.0;
  for (std::size_t t = 0; t + 3 <= nodes.size(); t += 3) {
    const int a = nodes[t], c = nodes[t + 1], d = nodes[t + 2];
    // A triangle collapsed by welding has neither area nor normal.
    if (a == c || c == d || a == d) continue;
    b.appendFace(a, c, d, stretch);
    area += 0.5 * (positions[std::size_t(c)] - positions[std::size_t(a)])
                      .cross(positions[std::size_t(d)] - positions[std::size_t(a)])
                      .length();
  }
  if (desc.flags & NX_CLF_BENDING) {
    // Across every edge two triangles share: a link between the corners
    // opposite it (linear in the mesh size).
    btSoftBody::Material* bend = b.appendMaterial();
    bend->m_kLST = std::max(desc.bendingStiffness, 0.01f);
    // Starts with the stretch edges, so a bending link is not laid over an existing link.
    std::set<std::pair<int, int>> linked = edgesOf(nodes, 3);
    // Maps an edge to the far corner of the first triangle that has it. For (0,1,2) and (2,1,3),
    // edge (1,2) first stores 0; the second triangle then finds it with far corner 3, and
    // particles 0 and 3 are linked.
    std::map<std::pair<int, int>, int> opposite;
    for (std::size_t t = 0; t + 3 <= nodes.size(); t += 3)
      for (int k = 0; k < 3; ++k) {
        int i = nodes[t + std::size_t(k)], j = nodes[t + std::size_t((k + 1) % 3)];
        const int o = nodes[t + std::size_t((k + 2) % 3)];
        if (i == j || i == o || j == o) continue;
        if (i > j) std::swap(i, j);
        auto [it, added] = opposite.emplace(std::make_pair(i, j), o);
        if (added) continue;
        std::pair<int, int> pair = std::minmax(it->second, o);
        // The corners are equal when the same triangle occurs twice. The insert both tests for an
        // existing link and records the new one.
        if (pair.first != pair.second && linked.insert(pair).second) b.appendLink(pair.first, pair.second, bend);
      }
  }
  // With faces present, each particle's share follows the area of the faces around it; otherwise
  // the equal masses are scaled. The floor keeps a tiny cloth from getting a mass near zero.
  b.setTotalMass(btScalar(std::max(area * desc.density, 1.0e-3)), b.m_faces.size() > 0);
  setUpCommon(b, desc.solverIterations, desc.friction, desc.dampingCoefficient, (desc.flags & NX_CLF_DAMPING) != 0,
              desc.thickness, !(desc.flags & NX_CLF_DISABLE_COLLISION));
  if ((desc.flags & NX_CLF_PRESSURE) && desc.pressure > 0.0f) {
    // Pressure keeps a closed cloth at the given multiple of its volume.
    b.setPose(true, false);
    b.m_cfg.kVC = 20.0f * desc.pressure;
  }
  // Shuffles the solving order so that the mesh's own order does not bias the result; it has to
  // follow the last appended link.
  b.randomizeConstraints();
  // Recorded after the mass is spread and before the static flag clears it, or freeVertex would
  // have nothing to restore.
  for (int i = 0; i < b.m_nodes.size(); ++i)
    impl.masses.push_back(b.m_nodes[i].m_im > 0 ? 1.0f / b.m_nodes[i].m_im : 0.0f);
  if (desc.flags & NX_CLF_STATIC)
    for (int i = 0; i < b.m_nodes.size(); ++i) b.setMass(i, 0.0f);
}

// Follows the cloth's order of work but does not weld: each cooked point is its own particle, so
// vertexNode is the identity and the tetrahedra can be used as particle numbers directly.
NxSoftBody::NxSoftBody(NxScene* scene, const NxSoftBodyDesc& desc)
    : NxSoftObject(scene, desc.flags, desc.meshData), m_mesh(desc.softBodyMesh) {
  m_group = desc.collisionGroup;
  m_groupsMask = desc.groupsMask;
  NxSoftImpl& impl = *m_impl;
  const NxCookedSoftBodyMesh& data = m_mesh->getData();
  impl.corners = 4;
  impl.elements = data.tetrahedra;
  impl.gravity = (desc.flags & NX_SBF_GRAVITY) != 0;
  impl.externalAcceleration = desc.externalAcceleration;
  std::vector<btVector3> positions;
  for (std::size_t i = 0; i < data.points.size(); ++i) {
    impl.vertexNode.push_back(int(i));
    positions.push_back(place(desc.globalPose, data.points[i]));
  }
  std::vector<btScalar> ones(positions.size(), 1.0f);
  impl.body = std::make_unique<btSoftBody>(&softWorld(*scene).getWorldInfo(), int(positions.size()), positions.data(),
                                           ones.data());
  btSoftBody& b = *impl.body;
  b.m_tag = static_cast<NxSoftObject*>(this);
  std::vector<int> nodes(impl.elements.begin(), impl.elements.end());
  btSoftBody::Material* stretch = b.m_materials[0];
  stretch->m_kLST = std::max(desc.stretchingStiffness, 0.01f);
  stretch->m_kVST = std::max(desc.volumeStiffness, 0.0f);
  for (const auto& [i, j] : edgesOf(nodes, 4)) b.appendLink(i, j, stretch);
  // Tetrahedra, and the faces that belong to one tetrahedron only (the
  // surface) for normals.
  std::map<std::tuple<int, int, int>, std::pair<int, std::array<int, 3>>> faces;
  for (std::size_t t = 0; t + 4 <= nodes.size(); t += 4) {
    const int v[4] = {nodes[t], nodes[t + 1], nodes[t + 2], nodes[t + 3]};
    b.appendTetra(v[0], v[1], v[2], v[3], stretch);
    // Each row leaves out one corner: 3, 2, 0, then 1. The rows are wound alike, so an edge shared
    // by two faces runs in opposite directions in them.
    static const int kFaces[4][3] = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {2, 3, 0}};
    for (const auto& f : kFaces) {
      std::array<int, 3> tri = {v[f[0]], v[f[1]], v[f[2]]};
      // Sorting makes a triangle match whichever way it is wound, while tri keeps the winding for
      // the face. Tetrahedra (0,1,2,3) and (1,2,3,4) both produce key (1,2,3); its count becomes 2
      // and it is dropped as interior, leaving six surface faces.
      std::array<int, 3> key = tri;
      std::sort(key.begin(), key.end());
      auto& entry = faces[{key[0], key[1], key[2]}];
      ++entry.first;
      entry.second = tri;
    }
  }
  for (const auto& [key, entry] : faces)
    if (entry.first == 1) b.appendFace(entry.second[0], entry.second[1], entry.second[2], stretch);
  // Mass is density times the volume of the tetrahedra, so they must have been appended before
  // this call.
  b.setVolumeDensity(desc.density);
  setUpCommon(b, desc.solverIterations, desc.friction, desc.dampingCoefficient, (desc.flags & NX_SBF_DAMPING) != 0,
              desc.particleRadius, !(desc.flags & NX_SBF_DISABLE_COLLISION));
  if ((desc.flags & NX_SBF_VOLUME_CONSERVATION) && desc.volumeStiffness > 0.0f) {
    // Stores the present volume as the rest volume that kVC pulls the body back to; a
    // volumeStiffness of 0.5 gives a coefficient of 10.
    b.setPose(true, false);
    b.m_cfg.kVC = 20.0f * desc.volumeStiffness;
  }
  b.randomizeConstraints();
  for (int i = 0; i < b.m_nodes.size(); ++i)
    impl.masses.push_back(b.m_nodes[i].m_im > 0 ? 1.0f / b.m_nodes[i].m_im : 0.0f);
  // Has to come after the masses are recorded, as in the cloth.
  if (desc.flags & NX_SBF_STATIC)
    for (int i = 0; i < b.m_nodes.size(); ++i) b.setMass(i, 0.0f);
}

// ---------------------------------------------------------------- scene

NxCloth* NxScene::createCloth(const NxClothDesc& desc) {
  waitForStep();
  if (m_stepping) {
    m_sdk->report(NXE_INVALID_OPERATION, "NxScene::createCloth: called while a step runs");
    return nullptr;
  }
  if (!desc.isValid()) {
    m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::createCloth: invalid descriptor");
    return nullptr;
  }
  NxCloth* cloth = new NxCloth(this, desc);
  // Bullet would add this gravity to all soft bodies alike. nxSoftBeforeStep applies the scene's
  // gravity instead, so that the gravity flag can differ per object.
  softWorld(*this).getWorldInfo().m_gravity.setZero();
  softWorld(*this).addSoftBody(cloth->m_impl->body.get());
  cloth->m_impl->body->forceActivationState(DISABLE_DEACTIVATION);
  cloth->userData = desc.userData;
  // Balanced by releaseCloth; while it is held, releaseClothMesh refuses to delete the mesh.
  ++desc.clothMesh->m_refs;
  m_cloths.push_back(cloth);
  // Gives the new cloth's buffers their starting shape before any step has run. It also rewrites
  // the buffers of the scene's other cloths and soft bodies.
  nxSoftWriteResults(*this);
  return cloth;
}

void NxScene::releaseCloth(NxCloth& cloth) {
  waitForStep();
  auto it = std::find(m_cloths.begin(), m_cloths.end(), &cloth);
  if (it == m_cloths.end()) return;
  if (m_stepping) {
    m_sdk->report(NXE_INVALID_OPERATION, "NxScene::releaseCloth: called while a step runs");
    return;
  }
  m_cloths.erase(it);
  // Must come before the delete, since the mesh is reached through the cloth. The destructor then
  // takes the body out of the world.
  --cloth.m_mesh->m_refs;
  delete &cloth;
}

NxSoftBody* NxScene::createSoftBody(const NxSoftBodyDesc& desc) {
  waitForStep();
  if (m_stepping) {
    m_sdk->report(NXE_INVALID_OPERATION, "NxScene::createSoftBody: called while a step runs");
    return nullptr;
  }
  if (!desc.isValid()) {
    m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::createSoftBody: invalid descriptor");
    return nullptr;
  }
  NxSoftBody* body = new NxSoftBody(this, desc);
  softWorld(*this).getWorldInfo().m_gravity.setZero();
  softWorld(*this).addSoftBody(body->m_impl->body.get());
  body->m_impl->body->forceActivationState(DISABLE_DEACTIVATION);
  body->userData = desc.userData;
  // Taken only once the body exists, and given back in releaseSoftBody.
  ++desc.softBodyMesh->m_refs;
  m_softBodies.push_back(body);
  nxSoftWriteResults(*this);
  return body;
}

void NxScene::releaseSoftBody(NxSoftBody& softBody) {
  waitForStep();
  auto it = std::find(m_softBodies.begin(), m_softBodies.end(), &softBody);
  if (it == m_softBodies.end()) return;
  if (m_stepping) {
    m_sdk->report(NXE_INVALID_OPERATION, "NxScene::releaseSoftBody: called while a step runs");
    return;
  }
  m_softBodies.erase(it);
  // Read through softBody, so it has to precede the delete.
  --softBody.m_mesh->m_refs;
  delete &softBody;
}

// ---------------------------------------------------------------- steps

namespace {

// The counts are read again on each pass, so f must not create or release objects.
template <class F>
void forEachSoft(NxScene& scene, F f) {
  for (NxU32 i = 0; i < scene.getNbCloths(); ++i) f(*scene.getCloths()[i]);
  for (NxU32 i = 0; i < scene.getNbSoftBodies(); ++i) f(*scene.getSoftBodies()[i]);
}

// Fills whichever receive buffers the caller supplied, cut to their capacity, and reports through
// the count pointers how much was written.
void writeResults(NxSoftObject& object) {
  const NxMeshData d = object.getMeshData();
  const NxSoftImpl& impl = *object.getImpl();
  const btSoftBody& b = *impl.body;
  const NxU32 vertices = std::min<NxU32>(NxU32(impl.vertexNode.size()), d.maxVertices);
  for (NxU32 v = 0; v < vertices; ++v) {
    // Welded vertices read the same particle, so the output keeps the mesh's vertex count and its
    // indices still fit.
    const btSoftBody::Node& n = b.m_nodes[impl.vertexNode[v]];
    if (d.verticesPosBegin) putAt(d.verticesPosBegin, d.verticesPosByteStride, v, toNx(n.m_x));
    if (d.verticesNormalBegin) {
      NxVec3 normal = toNx(n.m_n);
      // A particle with no usable face normal gets straight up, so readers receive a unit vector.
      if (normal.normalize() <= 0.0f) normal = NxVec3(0.0f, 1.0f, 0.0f);
      putAt(d.verticesNormalBegin, d.verticesNormalByteStride, v, normal);
    }
  }
  if (d.numVerticesPtr) *d.numVerticesPtr = (d.verticesPosBegin || d.verticesNormalBegin) ? vertices : 0;
  const bool sixteen = (d.flags & NX_MDF_16_BIT_INDICES) != 0;
  NxU32 indices = 0;
  if (d.indicesBegin) {
    // Whole elements only.
    const NxU32 room = d.maxIndices - d.maxIndices % impl.corners;
    // Room for 10 indices with 3 corners becomes 10 - 1 = 9, three whole triangles.
    indices = std::min<NxU32>(NxU32(impl.elements.size()), room);
    for (NxU32 i = 0; i < indices; ++i) {
      if (sixteen) putAt(d.indicesBegin, d.indicesByteStride, i, NxU16(impl.elements[i]));
      else putAt(d.indicesBegin, d.indicesByteStride, i, impl.elements[i]);
    }
  }
  if (d.numIndicesPtr) *d.numIndicesPtr = indices;
  NxU32 parents = 0;
  if (d.parentIndicesBegin) {
    // Nothing tears here: every vertex is its own parent.
    parents = std::min<NxU32>(NxU32(impl.vertexNode.size()), d.maxParentIndices);
    for (NxU32 i = 0; i < parents; ++i) {
      if (sixteen) putAt(d.parentIndicesBegin, d.parentIndicesByteStride, i, NxU16(i));
      else putAt(d.parentIndicesBegin, d.parentIndicesByteStride, i, i);
    }
  }
  if (d.numParentIndicesPtr) *d.numParentIndicesPtr = parents;
  // All bits are set on each write, marking everything as changed without comparing with the
  // earlier contents.
  if (d.dirtyBufferFlagsPtr) *d.dirtyBufferFlagsPtr = 0xFFFFFFFFu;
}

}  // namespace

// Has to run before the world steps, with the same dt, as it is what makes cloths and soft bodies
// fall.
void nxSoftBeforeStep(NxScene& scene, NxReal dt) {
  if (scene.getNbCloths() == 0 && scene.getNbSoftBodies() == 0) return;
  btSoftBodyWorldInfo& info = softWorld(scene).getWorldInfo();
  // A new actor count means shapes went or came: the distance cache of the
  // soft-body collision (keyed by shape address) starts afresh.
  NxU32& known = scene.getImpl()->softActorCount;
  if (known != scene.getNbActors()) info.m_sparsesdf.Reset();
  known = scene.getNbActors();
  // Drops cache cells that have not been used for a while, so the cache does not grow without end.
  info.m_sparsesdf.GarbageCollect();
  info.m_gravity.setZero();
  NxVec3 g;
  scene.getGravity(g);
  forEachSoft(scene, [&](NxSoftObject& o) {
    NxSoftImpl& impl = *o.getImpl();
    if (impl.sleeping) return;
    NxVec3 a = impl.externalAcceleration;
    if (impl.gravity) a += g;
    // Acceleration times time, independent of mass: gravity of -9.81 with an external +2 over 0.1
    // s changes the velocity by -0.781. Bullet skips particles of zero mass here, so pinned ones
    // stay put.
    if (!a.isZero()) impl.body->addVelocity(toBt(a * dt));
  });
}

// Does not wait for a running step itself, so call it only when none is moving the particles.
void nxSoftWriteResults(NxScene& scene) { forEachSoft(scene, writeResults); }

namespace {

// The type is checked before the cast because m_tag exists only on soft bodies; it was set in the
// constructors above.
const NxSoftObject* softOf(const btCollisionObject* o) {
  if (!o || o->getInternalType() != btCollisionObject::CO_SOFT_BODY) return nullptr;
  return static_cast<const NxSoftObject*>(static_cast<const btSoftBody*>(o)->m_tag);
}

}  // namespace

bool nxSoftMayTouch(const btCollisionObject* o0, const btCollisionObject* o1) {
  const NxSoftObject* soft = softOf(o0);
  const btCollisionObject* other = o1;
  // The soft body may be on either side of the pair, so the roles are swapped if the first object
  // is not one.
  if (!soft) soft = softOf(o1), other = o0;
  // Pairs without a soft body are not judged here.
  if (!soft) return true;
  const NxActor* actor = actorOf(other);
  if (!actor) return true;  // cloth and soft bodies among themselves
  if (actor->readActorFlag(NX_AF_DISABLE_COLLISION)) return false;
  const NxScene& scene = soft->getScene();
  // A user index of zero or more names one shape of the actor; a negative one stands for all of
  // them. With 5 shapes, index 2 tests only shape 2, -1 tests 0 to 4, and 7 gives an empty range
  // and thus no contact.
  const int part = other->getUserIndex();
  const NxU32 first = part >= 0 ? NxU32(part) : 0;
  const NxU32 last = part >= 0 ? std::min(NxU32(part) + 1, actor->getNbShapes()) : actor->getNbShapes();
  for (NxU32 i = first; i < last; ++i) {
    const NxShape& shape = *actor->getShapes()[i];
    // Triggers are passed over like disabled shapes, so they do not push cloth.
    if (shape.getFlags() & (NX_SF_DISABLE_COLLISION | NX_TRIGGER_ENABLE)) continue;
    // The group table and the masks must both agree, and one such shape is enough to let the whole
    // pair through.
    if (scene.getGroupCollisionFlag(soft->getCollisionGroup(), shape.getGroup()) &&
        scene.filterMasks(soft->getGroupsMask(), shape.getGroupsMask()))
      return true;
  }
  return false;
}
