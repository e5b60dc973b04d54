// The physics operations of scene objects: actors from the object's
// description, cooked meshes from its mesh, release.
#include <algorithm>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/physics/ActorUserData.h"
#include "engine/physics/MemoryBuffer.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXMeshData.h"
#include "engine/physics/PhysXScene.h"

namespace Trov {

namespace {

// Builds the PhysX side of a scene object from its loaded description and takes it down again. A
// creation settles on a scene, turns shape parameters, trees or a street surface into shape
// descriptions, cooks meshes where needed and creates the actors. Actors, their user records and
// cooked meshes are kept in member lists; a filled actor list makes a further creation hand back
// the existing actors. Release runs in the order actors, records, meshes, and also happens when
// the scene announces its end. Poses pass both ways between the object and its actors.
void logError(const std::wstring& text) { MyLogger::getInstance().write(100, LOG_TYPE_ERROR, text + L"\n"); }

// Multiplies in double and rounds to float once, at the end.
float product(double a, double b) { return static_cast<float>(a * b); }

}  // namespace

void BaseObjekt::loadPhysXDescription(const XMLNode& baseData, const PhysXMeshLookup& meshes) {
  // The shape list is always replaced, while the actor and body descriptions and the sleeping flag
  // keep their old values if their nodes are missing. The order of the shapes matters: the first
  // one names the groups of the whole actor.
  m_shapeParams.clear();
  for (int i = 0, n = baseData.getChildCount(L"PHYSX_SHAPE_PARAM"); i < n; ++i) {
    PhysXShapeParam param;
    param.load(*baseData.getChild(L"PHYSX_SHAPE_PARAM", i), meshes);
    m_shapeParams.push_back(param);
  }
  if (const XMLNode* actor = baseData.getChild(L"PHYSX_ACTOR_DESC")) {
    if (const XMLAttribute* sleeping = actor->getAttribute(L"SLEEPING")) m_startSleeping = sleeping->getBool();
    m_actorDesc = loadActorDesc(*actor);
  }
  if (const XMLNode* body = baseData.getChild(L"PHYSX_BODY_DESC")) m_bodyDesc = loadBodyDesc(*body);
}

// Writes one node per shape in list order, which loadPhysXDescription reads back in the same
// order, and always an actor and a body node, even if none was loaded.
void BaseObjekt::savePhysXDescription(XMLNode& baseData) const {
  for (const PhysXShapeParam& param : m_shapeParams) {
    XMLNode* node = new XMLNode(L"PHYSX_SHAPE_PARAM");
    param.save(*node);
    baseData.addChild(node);
  }
  XMLNode* actor = new XMLNode(L"PHYSX_ACTOR_DESC");
  saveActorDesc(m_actorDesc, *actor);
  baseData.addChild(actor);
  XMLNode* body = new XMLNode(L"PHYSX_BODY_DESC");
  saveBodyDesc(m_bodyDesc, *body);
  baseData.addChild(body);
}

// Tries every requested kind, even after an earlier one failed, because each call stands before
// the "&& success". One actor but no cloth, with both requested, gives false; so does an object
// that requests nothing. The local lists are dropped, as the object keeps its actors in
// m_physXActors.
bool BaseObjekt::createPhysX() {
  bool success = true;
  if (m_createPhysXActors) {
    std::vector<NxActor*> actors;
    success = createPhysXActors(actors, nullptr) != 0;
  }
  if (m_createPhysXCloths) {
    std::vector<void*> cloths;
    success = createPhysXCloths(cloths, nullptr) != 0 && success;
  }
  if (m_createPhysXSoftBodys) {
    std::vector<void*> bodies;
    success = createPhysXSoftBodys(bodies, nullptr) != 0 && success;
  }
  return (m_createPhysXActors || m_createPhysXCloths || m_createPhysXSoftBodys) && success;
}

// Creates nothing, and createPhysX takes the 0 as a failure when soft bodies are requested; the
// cloth version below works the same way.
int BaseObjekt::createPhysXSoftBodys(std::vector<void*>&, PhysXScene*) { return 0; }
int BaseObjekt::createPhysXCloths(std::vector<void*>&, PhysXScene*) { return 0; }

int BaseObjekt::createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) {
  const std::wstring prefix = L"Trov::BaseObjekt::createPhysXActors";
  PhysXEngine* engine = PhysXEngine::getInstance();
  if (!engine->getSDK()) {
    logError(prefix + L" " + getName() + L" has no PhysxSDK!");
    return 0;
  }
  // A scene passed in wins and is remembered; otherwise the remembered one is used, and the active
  // scene only if there is none.
  if (scene) {
    m_physXScene = scene;
  } else if (!m_physXScene) {
    m_physXScene = engine->getActiveScene();
  }
  if (!m_physXScene || !m_physXScene->getNxScene()) {
    logError(prefix + L" " + getName() + L" has no PhysxScene!");
    return 0;
  }
  // Existing actors are handed back at the front of the caller's list, so repeated calls create no
  // duplicates.
  if (!m_physXActors.empty()) {
    actors.insert(actors.begin(), m_physXActors.begin(), m_physXActors.end());
    return static_cast<int>(m_physXActors.size());
  }

  // Works on copies, because the description is given pointers to locals (the body and the shapes)
  // that must not remain in the members after this call.
  NxActorDesc actorDesc = m_actorDesc;
  NxBodyDesc bodyDesc = m_bodyDesc;
  actorDesc.shapes.clear();
  // PhysX treats an actor without a body as static. A mass or density other than zero therefore
  // makes it dynamic, and both at zero make it fixed.
  actorDesc.body = (bodyDesc.mass != 0.0f || actorDesc.density != 0.0f) ? &bodyDesc : nullptr;
  actorDesc.globalPose = getPhysXPose();
  std::vector<NxShapeDesc*> built;
  for (std::size_t i = 0; i < m_shapeParams.size(); ++i) {
    const PhysXShapeParam& param = m_shapeParams[i];
    NxShapeDesc* desc = createPhysXShapeDesc(param);
    // Group and dominance group belong to the actor, not to a shape, so the first parameter
    // decides them for all shapes.
    if (i == 0) {
      actorDesc.group = findGroupByName(m_physXScene->getActorGroups(), param.m_actorGroupName)->getGroupNumber();
      actorDesc.dominanceGroup =
          findGroupByName(m_physXScene->getDominanceGroups(), param.m_dominanceGroupName)->getGroupNumber();
    }
    // A shape that could not be built is left out; the actor is still created as long as one other
    // shape remains.
    if (desc) built.push_back(desc);
  }
  if (built.empty()) {
    logError(prefix + L" " + getName() + L" has no NxShapeDescs!");
    return 0;
  }
  actorDesc.shapes = built;
  int result = 0;
  NxScene* nx = m_physXScene->getNxScene();
  if (!actorDesc.isValid()) {
    logError(prefix + getName() + L" actordesc invalid!");
  } else {
    PhysXScene::waitUntilWritable(*nx);
    NxActor* actor = nx->createActor(actorDesc);
    if (!actor) {
      logError(prefix + getName() + L" actor could not created!");
    } else {
      if (m_startSleeping) actor->putToSleep();
      actors.push_back(actor);
      m_physXActors.push_back(actor);
      // Filled in step with m_physXActors. updateSounds looks records up in this list before it
      // uses them.
      m_actorUserData.push_back(new ActorUserData(this, actor));
      listenToPhysXScene();
      result = 1;
    }
  }
  // The actor description points at these shapes, so they may go only after createActor, which
  // makes its own shapes from them.
  for (NxShapeDesc* desc : built) delete desc;
  if (!result) releaseCookedMeshes();  // nothing half-built stays behind
  return result;
}

// Releases the cooked meshes that no shape refers to any more, then forgets all of them, including
// those still in use. It therefore has to run after the actors are gone. Without an SDK only the
// lists are emptied.
void BaseObjekt::releaseCookedMeshes() {
  NxPhysicsSDK* sdk = PhysXEngine::getInstance()->getSDK();
  if (sdk) {
    for (NxConvexMesh* mesh : m_cookedConvexMeshes)
      if (mesh->getReferenceCount() == 0) sdk->releaseConvexMesh(*mesh);
    for (NxTriangleMesh* mesh : m_cookedTriangleMeshes)
      if (mesh->getReferenceCount() == 0) sdk->releaseTriangleMesh(*mesh);
  }
  m_cookedConvexMeshes.clear();
  m_cookedTriangleMeshes.clear();
}

// Builds the description of one shape from its parameter, the object's scale and the size of the
// mesh. The caller owns the result and must delete it; null means the shape could not be made.
NxShapeDesc* BaseObjekt::createPhysXShapeDesc(const PhysXShapeParam& param) {
  const std::wstring prefix = L"Trov::BaseObjekt::createPhysXShapeDesc";
  if (!m_physXScene) {
    logError(prefix + L" " + getName() + L" has no PhysXScene!");
    return nullptr;
  }
  const PhysXMaterial* material = findMaterialByName(m_physXScene->getMaterials(), param.m_materialName);
  const PhysXCollsionGroup* group = findGroupByName(m_physXScene->getCollisionGroups(), param.m_groupName);

  const double s[3] = {m_scale.x, m_scale.y, m_scale.z};
  // Without a mesh a unit body stands in, with edges of 1 and a radius of 0.5, so the relative
  // sizes act as absolute ones before scaling.
  const NxVec3 e = param.m_mesh ? param.m_mesh->getBoundingBoxSize() : NxVec3(1.0f, 1.0f, 1.0f);
  const double ext[3] = {e.x, e.y, e.z};
  const double r = param.m_mesh ? param.m_mesh->getBoundingSphereRadius() : 0.5;
  const float* f = param.m_sizeRel;
  const float* o = param.m_sizeOff;
  const float* p = param.m_posRel;
  const float* q = param.m_posOff;

  NxShapeDesc* desc = nullptr;
  NxVec3 position;
  // The relative position counts in scaled extents. With 0.5 relative, scale 2, extent 4 and
  // offset 1 the result is 0.5 * 2 * 4 + 1 = 5.
  auto boxPosition = [&] {
    return NxVec3(static_cast<float>(p[0] * s[0] * ext[0] + q[0]), static_cast<float>(p[1] * s[1] * ext[1] + q[1]),
                  static_cast<float>(p[2] * s[2] * ext[2] + q[2]));
  };
  // For cooked meshes the relative position is multiplied by the scale alone; the extents play no
  // part.
  auto meshPosition = [&] {
    return NxVec3(static_cast<float>(s[0] * p[0] + q[0]), static_cast<float>(s[1] * p[1] + q[1]),
                  static_cast<float>(s[2] * p[2] + q[2]));
  };
  switch (param.m_type) {
    case PhysXShapeParam::BOX: {
      auto* box = new NxBoxShapeDesc;
      // PhysX wants half edge lengths, hence the division by 2. The offset is added to the half
      // length: relative 1, scale 2, extent 3 and offset 0.1 give 3.1.
      box->dimensions = NxVec3(static_cast<float>(f[0] * s[0] * ext[0] / 2 + o[0]),
                               static_cast<float>(f[1] * s[1] * ext[1] / 2 + o[1]),
                               static_cast<float>(f[2] * s[2] * ext[2] / 2 + o[2]));
      position = boxPosition();
      desc = box;
      break;
    }
    case PhysXShapeParam::CAPSULE: {
      auto* capsule = new NxCapsuleShapeDesc;
      // The radius comes from the x axis and the height from the y axis; z is not used. Unlike the
      // height's offset, the radius offset is halved: relative 1, scale 2, extent 1 and offset 0.5
      // give 1 + 0.25 = 1.25.
      capsule->radius = static_cast<float>(f[0] * s[0] * ext[0] / 2 + o[0] / 2.0);
      capsule->height = static_cast<float>(f[1] * s[1] * ext[1] / 2 + o[1]);
      position = boxPosition();
      desc = capsule;
      break;
    }
    case PhysXShapeParam::SPHERE: {
      auto* sphere = new NxSphereShapeDesc;
      // A sphere cannot be stretched per axis, so the largest scale counts. Scale (1, 3, 2) with
      // radius 2, relative 1 and offset 0 gives 6.
      sphere->radius = static_cast<float>(f[0] * std::max({s[0], s[1], s[2]}) * r + o[0]);
      // The diameter takes the place of the box extents here.
      position = NxVec3(static_cast<float>(p[0] * s[0] * 2 * r + q[0]), static_cast<float>(p[1] * s[1] * 2 * r + q[1]),
                        static_cast<float>(p[2] * s[2] * 2 * r + q[2]));
      desc = sphere;
      break;
    }
    case PhysXShapeParam::CONVEX: {
      NxConvexMeshDesc* cooking = nullptr;
      NxConvexMesh* mesh = nullptr;
      // The parameter goes along so that size and scale are worked into the cooked vertices. The
      // cooking description is allocated by the call and deleted here on success and failure
      // alike.
      const bool ok = createPhysXConvexMesh(cooking, mesh, param.m_mesh, &param);
      delete cooking;
      if (!ok) {
        logError(prefix + L" " + getName() + L" could not create convex Mesh!");
        return nullptr;
      }
      // Listed at once, so that releaseCookedMeshes finds the mesh even if the actor is not
      // created later.
      m_cookedConvexMeshes.push_back(mesh);
      auto* convex = new NxConvexShapeDesc;
      convex->meshData = mesh;
      position = meshPosition();
      desc = convex;
      break;
    }
    case PhysXShapeParam::TRI: {
      NxTriangleMeshDesc* cooking = nullptr;
      NxTriangleMesh* mesh = nullptr;
      const bool ok = createPhysXTriangleMesh(cooking, mesh, param.m_mesh, &param);
      delete cooking;
      if (!ok) {
        logError(prefix + L" " + getName() + L" could not create Triangle Mesh!");
        return nullptr;
      }
      m_cookedTriangleMeshes.push_back(mesh);
      auto* tri = new NxTriangleMeshShapeDesc;
      tri->meshData = mesh;
      tri->meshPagingMode = NX_MESH_PAGING_AUTO;
      position = meshPosition();
      desc = tri;
      break;
    }
    default:
      logError(prefix + L" " + getName() + L" Typ not found!" + std::to_wstring(param.m_type));
      return nullptr;
  }
  // An unknown group or material name is no error: the shape then gets index 0 and a default mask.
  desc->group = group ? group->getGroupNumber() : 0;
  desc->groupsMask = group ? group->getGroupsMask() : NxGroupsMask();
  desc->materialIndex = material ? material->getMaterialIndex() : 0;
  desc->shapeFlags = param.m_flags;
  // The shape is only shifted against its actor; the object's rotation comes in through the
  // actor's global pose.
  desc->localPose.M.id();
  desc->localPose.t = position;
  return desc;
}

namespace {

// The source mesh's positions scaled per axis.
std::vector<NxVec3> scaledPositions(const PhysXMeshData& source, const D3DXVECTOR3& scale, const PhysXShapeParam* p,
                                    double factor[3]) {
  const double s[3] = {scale.x, scale.y, scale.z};
  // The offset is added to the factor, not to the finished length: relative 0.5, scale 4 and
  // offset 0.1 give 2.1, which takes a coordinate of 10 to 21. Without a parameter the scale alone
  // is used. The factors are handed back because the triangle mesh needs their signs.
  for (int i = 0; i < 3; ++i) factor[i] = p ? p->m_sizeRel[i] * s[i] + p->m_sizeOff[i] : s[i];
  // A copy, so the source mesh keeps its unscaled positions for other objects and later calls.
  std::vector<NxVec3> points = source.getPositions();
  for (NxVec3& v : points) v.set(product(factor[0], v.x), product(factor[1], v.y), product(factor[2], v.z));
  return points;
}

}  // namespace

// Cooks a convex hull of the scaled positions. A null desc is allocated here and is the caller's
// to delete, even on failure. mesh is null whenever the result is false.
bool BaseObjekt::createPhysXConvexMesh(NxConvexMeshDesc*& desc, NxConvexMesh*& mesh, PhysXMeshData* source,
                                       const PhysXShapeParam* param) {
  const std::wstring prefix = L"Trov::BaseObjekt::createPhysXConvexMesh " + getName();
  mesh = nullptr;
  if (!source) {
    logError(prefix + L" no Mesh assigned");
    return false;
  }
  NxPhysicsSDK* sdk = PhysXEngine::getInstance()->getSDK();
  if (!sdk) {
    logError(prefix + L" has no PhysX SDK");
    return false;
  }
  if (!desc) desc = new NxConvexMeshDesc;
  double factor[3];
  const std::vector<NxVec3> points = scaledPositions(*source, m_scale, param, factor);
  desc->numVertices = static_cast<NxU32>(points.size());
  desc->numTriangles = static_cast<NxU32>(source->getIndices().size() / 3);
  // Three floats of 4 bytes each, the positions lying without gaps.
  desc->pointStrideBytes = 12;
  desc->points = points.data();
  desc->triangles = nullptr;
  // The cooker computes the hull from the points alone, which is why no triangles are passed.
  desc->flags = NX_CF_COMPUTE_CONVEX;
  // Paired with NxCloseCooking below. There is no return between the two, so a failed cooking
  // closes the library as well.
  NxInitCooking();
  MemoryWriteBuffer written;
  if (m_physXScene && m_physXScene->getNxScene()) PhysXScene::waitUntilWritable(*m_physXScene->getNxScene());
  bool result = false;
  if (NxCookConvexMesh(*desc, written)) {
    // The SDK takes cooked data only as a stream, so the result goes through memory instead of a
    // file.
    MemoryReadBuffer read(written.getData(), written.getSize());
    mesh = sdk->createConvexMesh(read);
    result = mesh != nullptr;
    if (!result) logError(prefix + L" sdk->createConvexMesh() failed!");
  } else {
    logError(prefix + L" NxCookConvexMesh failed!");
  }
  NxCloseCooking();
  desc->points = nullptr;  // the positions go with this call
  return result;
}

bool BaseObjekt::createPhysXTriangleMesh(NxTriangleMeshDesc*& desc, NxTriangleMesh*& mesh, PhysXMeshData* source,
                                         const PhysXShapeParam* param) {
  const std::wstring prefix = L"Trov::BaseObjekt::createPhysXTriangleMesh " + getName();
  mesh = nullptr;
  if (!source) {
    logError(prefix + L" no Mesh assigned");
    return false;
  }
  NxPhysicsSDK* sdk = PhysXEngine::getInstance()->getSDK();
  if (!sdk) {
    logError(prefix + L" has no PhysX SDK");
    return false;
  }
  if (!desc) desc = new NxTriangleMeshDesc;
  double factor[3];
  const std::vector<NxVec3> points = scaledPositions(*source, m_scale, param, factor);
  const std::vector<std::uint32_t> indices = source->getIndices();
  // An odd number of negative factors turns the triangles inside out. Factors (-1, 1, 1) multiply
  // to -1 and need flipped normals; (-1, -1, 1) give 1 and do not.
  const bool mirrored = factor[0] * factor[1] * factor[2] < 0.0;
  desc->numVertices = static_cast<NxU32>(points.size());
  desc->numTriangles = static_cast<NxU32>(indices.size() / 3);
  desc->pointStrideBytes = 12;
  desc->triangleStrideBytes = 12;
  desc->points = points.data();
  desc->triangles = indices.data();
  desc->flags = mirrored ? NX_MF_FLIPNORMALS : 0;
  if (m_physXScene && m_physXScene->getNxScene()) PhysXScene::waitUntilWritable(*m_physXScene->getNxScene());
  bool cooked = false;
  // The separate flag tells a failed cooking from a failed creation, since the mesh is null in
  // both cases.
  mesh = cookTriangleMesh(*sdk, *desc, &cooked);
  const bool result = mesh != nullptr;
  if (!cooked) {
    logError(prefix + L" NxCookTriangleMesh failed!");
  } else if (!result) {
    logError(prefix + L" sdk->createTriangleMesh() failed!");
  }
  // Both pointers lead into local vectors that end with this call, while the description lives on
  // with the caller.
  desc->points = nullptr;
  desc->triangles = nullptr;
  return result;
}

void BaseObjekt::releasePhysX() {
  // The object keeps listening to its scene after the release: it remembers
  // the scene for the next creation and must hear when the scene goes.
  if (m_physXScene && m_physXScene->getNxScene()) PhysXScene::waitUntilWritable(*m_physXScene->getNxScene());
  // Each actor is released through the scene it reports itself, which needs no help from the
  // remembered pointer.
  for (NxActor* actor : m_physXActors) actor->getScene().releaseActor(*actor);
  m_physXActors.clear();
  for (ActorUserData* data : m_actorUserData) delete data;
  m_actorUserData.clear();
  // Must come after the actors: their shapes hold references to the meshes, and a mesh still
  // referenced would not be released.
  releaseCookedMeshes();
}

void BaseObjekt::listenToPhysXScene() {
  // Once per scene: a creation after a release connects again.
  m_physXScene->releasedSignal.disconnect(this);
  m_physXScene->releasedSignal.connect(this, &BaseObjekt::onPhysXSceneReleased);
}

void BaseObjekt::onPhysXSceneReleased(PhysXScene& scene) {
  // A scene the object used before and has left: nothing of it is there.
  if (m_physXScene != &scene) return;
  // Comes before the pointer is cleared, because the release still waits on this scene. The next
  // creation without a scene of its own then asks the engine for the active one.
  releasePhysX();
  // The scene is going away: it must not be used again.
  m_physXScene = nullptr;
}

// True means the caller should go on and create. On false, result holds the number of existing
// actors, which were appended to the list, or 0 if the SDK or scene is missing.
bool BaseObjekt::beginOwnPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene, int& result) {
  result = 0;
  PhysXEngine* engine = PhysXEngine::getInstance();
  if (!engine->getSDK()) return false;
  if (scene) m_physXScene = scene;
  else if (!m_physXScene) m_physXScene = engine->getActiveScene();
  if (!m_physXScene || !m_physXScene->getNxScene()) return false;
  if (!m_physXActors.empty()) {
    actors.insert(actors.end(), m_physXActors.begin(), m_physXActors.end());
    result = static_cast<int>(m_physXActors.size());
    return false;
  }
  return true;
}

// The first shape's material name is tried first, then the name for the kind of object, then index
// 0. The collision group has no such second try: kindGroup counts only when there are no shapes.
// Actor and dominance groups are looked up only through a first shape.
BaseObjekt::PhysXResolved BaseObjekt::resolvePhysXNames(const std::wstring& kindMaterial,
                                                        const std::wstring& kindGroup) const {
  PhysXResolved r;
  if (!m_physXScene) return r;
  const PhysXShapeParam* first = m_shapeParams.empty() ? nullptr : &m_shapeParams.front();
  const PhysXMaterial* material =
      first ? findMaterialByName(m_physXScene->getMaterials(), first->m_materialName) : nullptr;
  if (!material) material = findMaterialByName(m_physXScene->getMaterials(), kindMaterial);
  r.materialIndex = material ? material->getMaterialIndex() : 0;
  r.groupsMask = parseGroupsMask(L"0");
  const PhysXCollsionGroup* group =
      findGroupByName(m_physXScene->getCollisionGroups(), first ? first->m_groupName : kindGroup);
  if (group) r.group = group->getGroupNumber(), r.groupsMask = group->getGroupsMask();
  if (first) {
    r.dominanceGroup =
        findGroupByName(m_physXScene->getDominanceGroups(), first->m_dominanceGroupName)->getGroupNumber();
    r.actorGroup = findGroupByName(m_physXScene->getActorGroups(), first->m_actorGroupName)->getGroupNumber();
  }
  return r;
}

// Creates and records one actor, or returns null and leaves the lists unchanged. It does not
// connect to the scene's signal; callers do that once after their last actor.
NxActor* BaseObjekt::addOwnPhysXActor(const NxActorDesc& desc, std::vector<NxActor*>& actors) {
  NxScene* nx = m_physXScene->getNxScene();
  PhysXScene::waitUntilWritable(*nx);
  NxActor* actor = nx->createActor(desc);
  if (!actor) {
    logError(L"Trov::BaseObjekt::addOwnPhysXActor " + getName() + L" actor could not created!");
    return nullptr;
  }
  actors.push_back(actor);
  m_physXActors.push_back(actor);
  m_actorUserData.push_back(new ActorUserData(this, actor));
  return actor;
}

int BaseObjekt::createTreePhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene,
                                      const std::vector<std::vector<PhysXTreeInstance>>& groups, bool onlyTrunk) {
  int count = 0;
  if (!beginOwnPhysXActors(actors, scene, count)) return count;
  const PhysXResolved r = resolvePhysXNames(L"BAUM_MAT", L"VEGETATION_CG");
  PhysXScene::waitUntilWritable(*m_physXScene->getNxScene());
  for (const auto& group : groups) {
    for (const PhysXTreeInstance& tree : group) {
      std::vector<NxBoxShapeDesc> boxes = makeTreeShapeDescs(tree.scale, onlyTrunk, r);
      // Copied afresh for each tree, or the shapes of earlier trees would pile up. The boxes must
      // outlive the creation call, since the description only points at them.
      NxActorDesc desc = m_actorDesc;
      for (NxBoxShapeDesc& b : boxes) desc.shapes.push_back(&b);
      desc.globalPose.t = tree.position;
      desc.group = r.actorGroup;
      desc.dominanceGroup = r.dominanceGroup;
      if (addOwnPhysXActor(desc, actors)) ++count;  // a refused tree is skipped
    }
  }
  // Without a new actor there is nothing to release when the scene goes, so no connection is made.
  if (count > 0) listenToPhysXScene();
  return count;
}

int BaseObjekt::createStreetPhysXActor(std::vector<NxActor*>& actors, PhysXScene* scene, PhysXMeshData* surface) {
  int result = 0;
  if (!beginOwnPhysXActors(actors, scene, result)) return result;
  NxTriangleMeshDesc* cooking = nullptr;
  NxTriangleMesh* mesh = nullptr;
  // With no parameter the vertices are scaled by the object's scale alone.
  const bool cooked = createPhysXTriangleMesh(cooking, mesh, surface, nullptr);
  delete cooking;
  if (!cooked) return 0;
  m_cookedTriangleMeshes.push_back(mesh);
  const PhysXResolved r = resolvePhysXNames(L"STRASSE_MAT", L"STATISCHE_OBJEKTE_CG");
  NxTriangleMeshShapeDesc shape = makeStreetShapeDesc(mesh, r);
  if (!shape.isValid()) {
    logError(L"Trov::BaseObjekt::createStreetPhysXActor " + getName() + L" tmsd.isValid() failed");
    releaseCookedMeshes();
    return 0;
  }
  NxActorDesc desc = m_actorDesc;
  desc.shapes.push_back(&shape);
  desc.group = r.actorGroup;
  desc.dominanceGroup = r.dominanceGroup;
  if (!desc.isValid() || !addOwnPhysXActor(desc, actors)) {
    // No actor uses the mesh, so it is released at once instead of waiting for releasePhysX.
    releaseCookedMeshes();
    return 0;
  }
  listenToPhysXScene();
  return 1;
}

// Makes one box, or two with the wider upper part, centred on the tree's axis. For a size of (14,
// 12, 14) the trunk is centred at height 2 with half sizes (1, 6, 1), reaching from -4 to 8; the
// second box is centred at 4 with half sizes (3.5, 2, 3.5), reaching from 2 to 6.
std::vector<NxBoxShapeDesc> BaseObjekt::makeTreeShapeDescs(const NxVec3& s, bool onlyTrunk, const PhysXResolved& r) {
  std::vector<NxBoxShapeDesc> boxes(onlyTrunk ? 1 : 2);
  boxes[0].localPose.t = NxVec3(0.0f, s.y / 6.0f, 0.0f);
  boxes[0].dimensions = NxVec3(s.x / 14.0f, s.y * 0.5f, s.z / 14.0f);
  if (!onlyTrunk) {
    boxes[1].localPose.t = NxVec3(0.0f, s.y / 3.0f, 0.0f);
    boxes[1].dimensions = NxVec3(s.x * 0.25f, s.y / 6.0f, s.z * 0.25f);
  }
  for (NxBoxShapeDesc& b : boxes) {
    b.group = r.group;
    b.groupsMask = r.groupsMask;
    b.materialIndex = r.materialIndex;
  }
  return boxes;
}

NxTriangleMeshShapeDesc BaseObjekt::makeStreetShapeDesc(NxTriangleMesh* mesh, const PhysXResolved& r) {
  NxTriangleMeshShapeDesc desc;
  desc.meshData = mesh;
  desc.meshFlags = 0;
  desc.meshPagingMode = NX_MESH_PAGING_AUTO;
  desc.group = r.group;
  desc.groupsMask = r.groupsMask;
  desc.materialIndex = r.materialIndex;
  return desc;
}

NxMat34 BaseObjekt::getPhysXPose() const {
  D3DXMATRIX r;
  D3DXMatrixRotationQuaternion(&r, &m_rotation);
  // Row vectors here, column vectors there: the rows of the rotation are
  // the columns of the pose.
  const float d3d[9] = {r._11, r._12, r._13, r._21, r._22, r._23, r._31, r._32, r._33};
  NxMat34 pose;
  pose.M.setColumnMajor(d3d);
  pose.t = NxVec3(m_worldPosition.x, m_worldPosition.y, m_worldPosition.z);
  return pose;
}

// The way back from getPhysXPose: the first actor alone gives the object its pose, and without
// actors the pose stays as it is.
void BaseObjekt::takePhysXPose() {
  if (m_physXActors.empty()) return;
  const NxMat34 pose = m_physXActors.front()->getGlobalPose();
  float d3d[9];
  pose.M.getColumnMajor(d3d);
  D3DXMATRIX r;
  // Only the 3x3 rotation is filled in below, so the fourth row and column must already be those
  // of an identity matrix.
  D3DXMatrixIdentity(&r);
  r._11 = d3d[0], r._12 = d3d[1], r._13 = d3d[2];
  r._21 = d3d[3], r._22 = d3d[4], r._23 = d3d[5];
  r._31 = d3d[6], r._32 = d3d[7], r._33 = d3d[8];
  takePose(r, D3DXVECTOR3(pose.t.x, pose.t.y, pose.t.z), false);
}

}  // namespace Trov
