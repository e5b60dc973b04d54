// Actors, their bodies and their shapes.
#include <algorithm>

#include "platform/physx/internal.h"

namespace {

// Wraps Bullet collision objects as actors that own shapes, turning descriptors into Bullet
// shapes, mass data and world entries. A dynamic actor is one rigid body whose Bullet transform
// sits at the centre of mass, so poses are converted through massLocal on the way in and out. A
// static actor is a set of collision objects, one per shape, indexed in step with m_shapes.
// Changes to the shape list or to massLocal go through rebuild(), which takes the actor out of the
// world, rewires its Bullet shapes and puts it back. Many setters call waitForStep() before
// touching state, and filter-related changes raise the scene's filterDirty mark.
constexpr float kPi = 3.14159265358979323846f;

// Volume and centre (in the shape's frame) of a shape of unit density.
void shapeVolume(const NxShape& s, NxReal& volume, NxVec3& centre) {
  // Both outputs are set before the switch because types that fall to the default, such as planes,
  // triangle meshes and wheels, must report zero volume and so add no mass of their own.
  centre.zero();
  volume = 0.0f;
  switch (s.getType()) {
    case NX_SHAPE_SPHERE: {
      const NxReal r = static_cast<const NxSphereShape&>(s).getRadius();
      volume = 4.0f / 3.0f * kPi * r * r * r;
      break;
    }
    case NX_SHAPE_BOX: {
      const NxVec3 d = static_cast<const NxBoxShape&>(s).getDimensions();
      // The dimensions are half extents, so each side counts twice: (0.5, 0.5, 0.5) gives 8 *
      // 0.125 = 1.
      volume = 8.0f * d.x * d.y * d.z;
      break;
    }
    case NX_SHAPE_CAPSULE: {
      const auto& c = static_cast<const NxCapsuleShape&>(s);
      const NxReal r = c.getRadius();
      // The height covers only the cylinder between the caps, and the two caps add up to one
      // sphere. With radius 0.5 and height 1 the sum is 0.785 + 0.524, about 1.309.
      volume = kPi * r * r * c.getHeight() + 4.0f / 3.0f * kPi * r * r * r;
      break;
    }
    case NX_SHAPE_CONVEX: {
      const NxConvexMesh& m = static_cast<const NxConvexShape&>(s).getConvexMesh();
      volume = m.getVolume();
      centre = m.getCentroid();
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Relies on the user pointer of the body and of each static part being the owning NxActor. Bullet
// shapes carry an NxShape there instead, so the two must not be mixed.
NxActor* actorOf(const btCollisionObject* object) {
  return object ? static_cast<NxActor*>(object->getUserPointer()) : nullptr;
}

// ---------------------------------------------------------------- shapes

NxShape::NxShape(NxActor* actor, const NxShapeDesc& desc)
    : m_actor(actor),
      m_type(desc.getType()),
      m_localPose(desc.localPose),
      m_group(desc.group),
      m_groupsMask(desc.groupsMask),
      m_flags(desc.shapeFlags),
      m_material(desc.materialIndex),
      m_name(desc.name) {
  userData = desc.userData;
}

// Frees only the Bullet shape. The mesh reference counts are lowered by whoever destroys the
// shape, while the mesh can still be reached through it. The cast is needed so that the virtual
// destructor runs.
NxShape::~NxShape() { delete static_cast<btCollisionShape*>(m_internal); }

// A group of 32 or more is reported and the old group is kept, so 31 is the highest value accepted
// here.
void NxShape::setGroup(NxCollisionGroup group) {
  m_actor->getScene().waitForStep();
  if (group >= 32) {
    m_actor->getScene().getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxShape::setGroup: group must be below 32");
    return;
  }
  m_group = group;
  m_actor->getScene().getImpl()->filterDirty = true;
}

void NxShape::setGroupsMask(const NxGroupsMask& mask) {
  m_actor->getScene().waitForStep();
  m_groupsMask = mask;
  m_actor->getScene().getImpl()->filterDirty = true;
}

void NxShape::setFlag(NxShapeFlag flag, bool value) {
  m_actor->getScene().waitForStep();
  m_flags = value ? (m_flags | flag) : (m_flags & ~NxU32(flag));
  NxActorImpl& impl = *m_actor->getImpl();
  // Static parts hold their own response bit, so it is rewritten at once from the shared object's
  // flags. A body has a single set of flags for all its shapes, so there only the filter mark
  // below is raised.
  if (!impl.body) impl.setPartFlags(impl.object->getCollisionFlags());
  m_actor->getScene().getImpl()->filterDirty = true;
}

void NxShape::setMaterial(NxMaterialIndex index) {
  m_actor->getScene().waitForStep();
  m_material = index;
}

NxMat34 NxShape::getGlobalPose() const { return m_actor->getGlobalPose() * m_localPose; }

// Makes the wrapper and its Bullet shape as a pair and links them both ways. The caller must add
// the result to m_shapes and then call rebuild(), since nothing here reaches the world. Convex and
// triangle meshes gain a reference that has to be given back when the shape goes. An unhandled
// type yields null.
NxShape* NxActorImpl::createShape(NxActor* actor, const NxShapeDesc& desc) {
  NxShape* shape = nullptr;
  btCollisionShape* bt = nullptr;
  switch (desc.getType()) {
    case NX_SHAPE_PLANE: {
      const auto& d = static_cast<const NxPlaneShapeDesc&>(desc);
      auto* s = new NxPlaneShape(actor, d);
      // The plane is built in the actor frame with its local pose applied.
      NxVec3 n = d.normal;
      const NxReal len = n.normalize();
      const NxVec3 wn = d.localPose.M * n;
      // Scaling the normal to unit length scales the distance too, and the local offset then
      // shifts the plane along its normal. Normal (0, 2, 0) with d = 4 is the plane y = 2; a local
      // offset of (0, 1, 0) moves it to y = 3.
      const NxReal wd = d.d / len + wn.dot(d.localPose.t);
      bt = new btStaticPlaneShape(toBt(wn), wd);
      shape = s;
      break;
    }
    case NX_SHAPE_SPHERE: {
      const auto& d = static_cast<const NxSphereShapeDesc&>(desc);
      shape = new NxSphereShape(actor, d);
      bt = new btSphereShape(d.radius);
      break;
    }
    case NX_SHAPE_BOX: {
      const auto& d = static_cast<const NxBoxShapeDesc&>(desc);
      shape = new NxBoxShape(actor, d);
      auto* box = new btBoxShape(toBt(d.dimensions));
      const NxReal smallest = std::min({d.dimensions.x, d.dimensions.y, d.dimensions.z});
      // Thin boxes get a margin in proportion to their smallest half extent, so that the margin
      // cannot swallow the box: 0.1 gives 0.02.
      if (smallest < 0.2f) box->setMargin(std::max(0.0f, smallest * 0.2f));
      bt = box;
      break;
    }
    case NX_SHAPE_CAPSULE: {
      const auto& d = static_cast<const NxCapsuleShapeDesc&>(desc);
      shape = new NxCapsuleShape(actor, d);
      bt = new btCapsuleShape(d.radius, d.height);
      break;
    }
    case NX_SHAPE_CONVEX: {
      const auto& d = static_cast<const NxConvexShapeDesc&>(desc);
      shape = new NxConvexShape(actor, d);
      auto* hull = new btConvexHullShape();
      // Passing false puts off the bounding box update for each point; the single recalculation
      // after the loop covers them all.
      for (const NxVec3& p : d.meshData->m_data.points) hull->addPoint(toBt(p), false);
      hull->recalcLocalAabb();
      hull->setMargin(0.01f);
      bt = hull;
      ++d.meshData->m_refs;
      break;
    }
    case NX_SHAPE_MESH: {
      const auto& d = static_cast<const NxTriangleMeshShapeDesc&>(desc);
      shape = new NxTriangleMeshShape(actor, d);
      // The scaled shape is a thin wrapper at scale 1 around the mesh's own tree, so several
      // actors can share one mesh. Deleting the wrapper leaves the tree alone, which is why the
      // reference count has to keep the mesh in use.
      bt = new btScaledBvhTriangleMeshShape(d.meshData->m_bullet->shape.get(), btVector3(1, 1, 1));
      ++d.meshData->m_refs;
      break;
    }
    case NX_SHAPE_WHEEL: {
      // No solid: the wheel finds the ground with its ray each step.
      shape = new NxWheelShape(actor, static_cast<const NxWheelShapeDesc&>(desc));
      bt = new btEmptyShape();
      ++actor->getImpl()->wheels;
      break;
    }
    default:
      return nullptr;
  }
  // Contacts and queries that hand back a Bullet shape can find the NxShape through this pointer.
  bt->setUserPointer(shape);
  shape->m_internal = bt;
  return shape;
}

static void destroyShape(NxShape* shape) { delete shape; }

// Gives the shape's pose relative to the centre-of-mass frame that Bullet uses. If massLocal is
// offset by (0, 1, 0) and the shape sits at (0, 1, 0) unrotated, the result is the identity when
// massLocal has no rotation.
NxMat34 NxActorImpl::childPose(const NxShape& shape) const {
  const NxMat34 inv = massLocal.getInverseRT();
  // The plane's local pose is already baked into its Bullet equation, so applying it again would
  // move the plane twice.
  if (shape.getType() == NX_SHAPE_PLANE) return inv;
  return inv * shape.getLocalPose();
}

btTransform NxActorImpl::shapeWorld(const NxShape& shape) const { return bodyTransform() * toBt(childPose(shape)); }

// Works because rebuild() adds compound children in m_shapes order, so a child index is also a
// shape index. Reordering one without the other would attribute contacts to the wrong shape.
NxShape* NxActorImpl::shapeFromChild(int childIndex) const {
  if (childIndex < 0 || childIndex >= int(actor->m_shapes.size())) return nullptr;
  return actor->m_shapes[childIndex];
}

// The inWorld flag makes this and addToWorld() safe to repeat, so a rebuild or a destructor can
// call it without knowing the present state.
void NxActorImpl::removeFromWorld() {
  if (!inWorld) return;
  btDiscreteDynamicsWorld* world = scene->getImpl()->world.get();
  if (body) {
    world->removeRigidBody(body);
  } else {
    for (auto& part : parts) world->removeCollisionObject(part.get());
  }
  inWorld = false;
}

void NxActorImpl::addToWorld() {
  if (inWorld) return;
  btDiscreteDynamicsWorld* world = scene->getImpl()->world.get();
  if (body) {
    world->addRigidBody(body);
  } else {
    // Parts join the static group and their mask leaves that group out, so static parts do not
    // form pairs with each other.
    for (auto& part : parts)
      world->addCollisionObject(part.get(), btBroadphaseProxy::StaticFilter,
                                btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  }
  inWorld = true;
}

// Moves each part to its shape's world pose. It needs parts and m_shapes to be the same length and
// order, which rebuild() sets up.
void NxActorImpl::placeParts() {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const btTransform t = shapeWorld(*actor->m_shapes[i]);
    parts[i]->setWorldTransform(t);
    // The interpolation transform is kept equal so that Bullet does not see the jump as motion
    // between two poses.
    parts[i]->setInterpolationWorldTransform(t);
    // Only an object in the world has a broadphase entry to refresh. During rebuild() the parts
    // are placed before they are added, so this is skipped there.
    if (inWorld) scene->getImpl()->world->updateSingleAabb(parts[i].get());
  }
}

// Treats the flags of the shared object as the base and derives each part's flags from them
// afresh, so a bit left over from a shape's earlier setting does not linger on the part. With a
// body there are no parts and only the first line has effect.
void NxActorImpl::setPartFlags(int flags) {
  object->setCollisionFlags(flags);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A static shape without response is its own object: it says so itself.
    const bool silent = (actor->m_shapes[i]->getFlags() & NX_SF_DISABLE_RESPONSE) != 0;
    parts[i]->setCollisionFlags(flags | (silent ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
  }
}

// Must run after the shape list or massLocal changes. Taking the object out first matters because
// Bullet's cached pairs and bounds belong to the old shape. It does not touch mass or inertia.
void NxActorImpl::rebuild() {
  removeFromWorld();
  const auto& shapes = actor->m_shapes;
  if (!body) {
    // A static actor is one collision object per shape: meshes keep their
    // own inner-edge data and every contact knows its shape.
    parts.clear();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      auto part = std::make_unique<btCollisionObject>();
      part->setCollisionShape(static_cast<btCollisionShape*>(shapes[i]->getInternal()));
      part->setUserPointer(actor);
      // This index is how shapeOf() finds the shape of a static contact. A rigid body keeps
      // Bullet's default of -1, which tells the two cases apart.
      part->setUserIndex(static_cast<int>(i));
      part->setFriction(0.5f);
      parts.push_back(std::move(part));
    }
    // New parts start with default flags, so the object's flags are passed back through to reach
    // them, including the custom material callback bit.
    setPartFlags(object->getCollisionFlags());
    placeParts();
    addToWorld();
    return;
  }
  bool direct = shapes.size() == 1;
  if (direct) {
    const NxMat34 p = childPose(*shapes[0]);
    // A lone shape can be used without a compound only if it sits exactly on the centre-of-mass
    // frame. Any offset or rotation needs a compound to hold the child pose, even for one shape.
    direct = p.M.isIdentity() && p.t.isZero();
  }
  btCollisionShape* use = nullptr;
  if (shapes.empty()) {
    // A body with no shapes still needs a collision shape to be in the world, so one empty shape
    // is made on first need and kept.
    if (!empty) empty = std::make_unique<btEmptyShape>();
    use = empty.get();
  } else if (direct) {
    use = static_cast<btCollisionShape*>(shapes[0]->getInternal());
  } else {
    auto fresh = std::make_unique<btCompoundShape>(true, int(shapes.size()));
    for (NxShape* s : shapes)
      fresh->addChildShape(toBt(childPose(*s)), static_cast<btCollisionShape*>(s->getInternal()));
    use = fresh.get();
    // The object is pointed at the new compound before the assignment below frees the old one;
    // otherwise it would briefly refer to a deleted shape.
    object->setCollisionShape(use);
    compound = std::move(fresh);
  }
  object->setCollisionShape(use);
  // By now the object uses a direct or empty shape, so the former compound can go. When a compound
  // was just built the two pointers match and it stays.
  if (use != compound.get()) compound.reset();
  addToWorld();
}

// Resolves a Bullet hit to a shape in three steps: the part index for statics, the only shape when
// there is just one, and otherwise the compound child index. The child index is ignored for a
// single shape, where it may not refer to a compound child at all.
NxShape* NxActorImpl::shapeOf(const btCollisionObject* obj, int childIndex) {
  NxActor* a = actorOf(obj);
  if (!a) return nullptr;
  const int part = obj->getUserIndex();
  if (part >= 0) return part < int(a->m_shapes.size()) ? a->m_shapes[part] : nullptr;
  if (a->m_shapes.size() == 1) return a->m_shapes[0];
  return a->getImpl()->shapeFromChild(childIndex);
}

// Sets mass, and unless an inertia is given also massLocal and inertia. It reads the shapes'
// Bullet counterparts, so they must exist already. When massLocal changes, child poses and the
// body transform are stale until the caller rebuilds and places the actor again.
void NxActorImpl::computeMass(NxReal actorDensity, NxReal givenMass, const NxVec3& givenInertia) {
  const auto& shapes = actor->m_shapes;
  std::vector<NxReal> masses(shapes.size(), 0.0f);
  std::vector<NxVec3> centres(shapes.size());
  NxReal total = 0.0f;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    NxReal volume;
    NxVec3 local;
    shapeVolume(*shapes[i], volume, local);
    centres[i] = shapes[i]->getLocalPose() * local;
    // Without a density the volumes themselves serve as masses, which gives the right proportions
    // for sharing out a given mass.
    masses[i] = volume * (actorDensity > 0.0f ? actorDensity : 1.0f);
    total += masses[i];
  }
  if (givenMass > 0.0f) {
    if (total > 0.0f) {
      // The given total wins over the density but keeps the ratios: volumes 1 and 3 with a given
      // mass of 10 become 2.5 and 7.5.
      for (NxReal& m : masses) m *= givenMass / total;
    } else if (!masses.empty()) {
      // With no volume at all to weigh by, as for an actor made only of wheels, each shape gets an
      // equal share.
      for (NxReal& m : masses) m = givenMass / NxReal(masses.size());
    }
    total = givenMass;
  }
  mass = total;
  // A zero vector means "not given". Otherwise massLocal is left as it is, and the constructor
  // then takes it from the descriptor.
  if (!givenInertia.isZero()) {
    inertia = givenInertia;
    return;
  }
  // Centre of mass from the shapes, then the inertia about it (principal
  // axes taken as the actor's).
  NxVec3 com;
  if (total > 0.0f)
    for (std::size_t i = 0; i < shapes.size(); ++i) com += centres[i] * (masses[i] / total);
  massLocal.id();
  massLocal.t = com;
  NxVec3 sum;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (masses[i] <= 0.0f) continue;
    btVector3 li(0, 0, 0);
    static_cast<btCollisionShape*>(shapes[i]->getInternal())->calculateLocalInertia(masses[i], li);
    const NxMat33& r = shapes[i]->getLocalPose().M;
    NxVec3 d = centres[i] - com;
    for (int k = 0; k < 3; ++k) {
      NxReal ik = 0.0f;
      // Turns the shape's own inertia into the actor's axes, keeping only the diagonal of R *
      // diag(li) * R^T.
      for (int j = 0; j < 3; ++j) ik += r.m[k][j] * r.m[k][j] * li[j];
      // Parallel axis term: mass times the squared distance from axis k. A mass of 2 at d = (3, 0,
      // 0) adds nothing about x and 18 about y and z.
      ik += masses[i] * (d.magnitudeSquared() - d[k] * d[k]);
      sum[k] += ik;
    }
  }
  inertia = sum;
}

// After ~NxActor() has run, the actor is already out of the world and this does nothing.
NxActorImpl::~NxActorImpl() { removeFromWorld(); }

// ---------------------------------------------------------------- actor

NxActor::NxActor(NxScene* scene, const NxActorDesc& desc)
    : userData(desc.userData),
      m_scene(scene),
      m_name(desc.name),
      m_group(desc.group),
      m_dominanceGroup(desc.dominanceGroup),
      m_contactReportFlags(desc.contactReportFlags),
      m_actorFlags(desc.flags),
      m_impl(std::make_unique<NxActorImpl>(this, scene)) {
  NxActorImpl& impl = *m_impl;
  for (const NxShapeDesc* sd : desc.shapes)
    if (NxShape* shape = NxActorImpl::createShape(this, *sd)) m_shapes.push_back(shape);
  impl.massLocal.id();
  const NxBodyDesc* body = desc.body;
  if (body) {
    impl.bodyFlags = body->flags;
    impl.contactReportThreshold = body->contactReportThreshold;
    const bool kinematic = (body->flags & NX_BF_KINEMATIC) != 0;
    impl.computeMass(desc.density, body->mass, body->massSpaceInertia);
    if (!body->massSpaceInertia.isZero()) impl.massLocal = body->massLocalPose;
    btVector3 inertia = toBt(impl.inertia);
    // Bullet treats a body of mass zero as not moved by forces, which a kinematic needs. The
    // computed mass stays in impl.mass.
    btRigidBody::btRigidBodyConstructionInfo info(kinematic ? 0.0f : impl.mass, nullptr, nullptr,
                                                  kinematic ? btVector3(0, 0, 0) : inertia);
    // Bullet's transform is that of the centre of mass, so the actor pose is combined with
    // massLocal here and undone in getGlobalPose().
    info.m_startWorldTransform = toBt(desc.globalPose * impl.massLocal);
    info.m_linearDamping = body->linearDamping;
    info.m_angularDamping = body->angularDamping;
    info.m_friction = 0.5f;
    info.m_restitution = 0.0f;
    const NxSceneImpl& si = *scene->getImpl();
    (void)si;
    const NxPhysicsSDK& sdk = scene->getPhysicsSDK();
    // A negative value asks for the SDK default. That parameter is held squared, hence the root:
    // 0.0225 becomes 0.15.
    impl.sleepLinear = body->sleepLinearVelocity >= 0.0f
                           ? body->sleepLinearVelocity
                           : std::sqrt(std::max(0.0f, sdk.getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED)));
    impl.sleepAngular = body->sleepAngularVelocity >= 0.0f
                            ? body->sleepAngularVelocity
                            : std::sqrt(std::max(0.0f, sdk.getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED)));
    impl.maxAngular =
        body->maxAngularVelocity >= 0.0f ? body->maxAngularVelocity : sdk.getParameter(NX_MAX_ANGULAR_VELOCITY);
    info.m_linearSleepingThreshold = impl.sleepLinear;
    info.m_angularSleepingThreshold = impl.sleepAngular;
    auto rb = std::make_unique<btRigidBody>(info);
    impl.body = rb.get();
    impl.object = std::move(rb);
    if (kinematic) {
      impl.body->setCollisionFlags(impl.body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      // A kinematic is moved by its target and not by forces, so it must not fall asleep between
      // moves.
      impl.body->setActivationState(DISABLE_DEACTIVATION);
    }
    impl.body->setLinearVelocity(toBt(body->linearVelocity));
    impl.body->setAngularVelocity(toBt(body->angularVelocity));
  } else {
    impl.object = std::make_unique<btCollisionObject>();
    impl.object->setWorldTransform(toBt(desc.globalPose));
    impl.object->setFriction(0.5f);
  }
  impl.object->setUserPointer(this);
  int cf = impl.object->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  // Starts false for an actor without shapes, so an empty actor is not marked as unresponsive. One
  // ordinary shape is enough to keep the response on for the whole actor.
  bool allNoResponse = !m_shapes.empty();
  for (NxShape* s : m_shapes)
    if (!(s->getFlags() & (NX_SF_DISABLE_RESPONSE | NX_TRIGGER_ENABLE))) allNoResponse = false;
  if ((m_actorFlags & NX_AF_DISABLE_RESPONSE) || allNoResponse) cf |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  impl.setPartFlags(cf);
  impl.rebuild();
  if (impl.body) {
    // This has to follow rebuild(), because adding a body to the world gives it the world's
    // gravity and would overwrite a disabled one. Flag 0 raises nothing and just reapplies the
    // stored flags.
    raiseBodyFlag(NxBodyFlag(0));  // applies gravity and frozen axes from the flags
    // Fast bodies are swept so they neither tunnel through thin ground nor
    // sink in at impact (which would also change how high they bounce).
    btVector3 lo, hi;
    impl.object->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 size = (hi - lo) * 0.5f;
    const btScalar inner = std::min({size.x(), size.y(), size.z()});
    // Leaves out bodies with no thickness and those with practically unbounded shapes. For a
    // smallest half extent of 0.1, sweeping starts at a motion of 0.025 per step with a sphere of
    // radius 0.09, which stays inside the body.
    if (inner > 0.0f && inner < 1e6f) {
      impl.body->setCcdMotionThreshold(inner * 0.25f);
      impl.body->setCcdSweptSphereRadius(inner * 0.9f);
    }
  }
}

// Tears down from the outside in: out of the world, mesh references returned while the shapes
// still exist, Bullet objects detached from their shapes, and only then the shapes deleted.
NxActor::~NxActor() {
  m_impl->removeFromWorld();
  for (NxShape* s : m_shapes) {
    if (s->getType() == NX_SHAPE_CONVEX) --static_cast<NxConvexShape*>(s)->getConvexMesh().m_refs;
    if (s->getType() == NX_SHAPE_MESH) --static_cast<NxTriangleMeshShape*>(s)->getTriangleMesh().m_refs;
  }
  m_impl->object->setCollisionShape(nullptr);
  m_impl->parts.clear();
  m_impl->compound.reset();
  for (NxShape* s : m_shapes) destroyShape(s);
  m_shapes.clear();
}

bool NxActor::isDynamic() const { return m_impl->body != nullptr; }

void NxActor::setGroup(NxActorGroup group) {
  m_scene->waitForStep();
  m_group = group;
}

void NxActor::setDominanceGroup(NxDominanceGroup g) {
  m_scene->waitForStep();
  m_dominanceGroup = g;
}

void NxActor::setContactReportFlags(NxU32 flags) {
  m_scene->waitForStep();
  m_contactReportFlags = flags;
}

void NxActor::raiseActorFlag(NxActorFlag flag) {
  m_scene->waitForStep();
  m_actorFlags |= flag;
  if (flag == NX_AF_DISABLE_RESPONSE)
    m_impl->setPartFlags(m_impl->object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  m_scene->getImpl()->filterDirty = true;
}

void NxActor::clearActorFlag(NxActorFlag flag) {
  m_scene->waitForStep();
  m_actorFlags &= ~NxU32(flag);
  if (flag == NX_AF_DISABLE_RESPONSE)
    m_impl->setPartFlags(m_impl->object->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
  m_scene->getImpl()->filterDirty = true;
}

// Stores the flag and then reapplies the whole set to Bullet, so clearBodyFlag() can drop a bit
// and call this with 0. A frozen axis gets factor 0, a free one 1.
void NxActor::raiseBodyFlag(NxBodyFlag flag) {
  m_scene->waitForStep();
  NxActorImpl& impl = *m_impl;
  if (!impl.body) return;
  impl.bodyFlags |= flag;
  const NxU32 f = impl.bodyFlags;
  impl.body->setLinearFactor(
      btVector3((f & NX_BF_FROZEN_POS_X) ? 0 : 1, (f & NX_BF_FROZEN_POS_Y) ? 0 : 1, (f & NX_BF_FROZEN_POS_Z) ? 0 : 1));
  impl.body->setAngularFactor(
      btVector3((f & NX_BF_FROZEN_ROT_X) ? 0 : 1, (f & NX_BF_FROZEN_ROT_Y) ? 0 : 1, (f & NX_BF_FROZEN_ROT_Z) ? 0 : 1));
  if (f & NX_BF_DISABLE_GRAVITY) {
    // Zero gravity alone would not last, since Bullet sets the world's gravity again whenever the
    // body is added, as in rebuild(). This flag stops that.
    impl.body->setFlags(impl.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    impl.body->setGravity(btVector3(0, 0, 0));
  } else {
    impl.body->setFlags(impl.body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    NxVec3 g;
    m_scene->getGravity(g);
    impl.body->setGravity(toBt(g));
  }
}

void NxActor::clearBodyFlag(NxBodyFlag flag) {
  m_scene->waitForStep();
  if (!m_impl->body) return;
  m_impl->bodyFlags &= ~NxU32(flag);
  raiseBodyFlag(NxBodyFlag(0));
}

bool NxActor::readBodyFlag(NxBodyFlag flag) const { return (m_impl->bodyFlags & flag) != 0; }

NxMat34 NxActor::getGlobalPose() const {
  m_scene->waitForStep();
  return toNx(m_impl->object->getWorldTransform()) * m_impl->massLocal.getInverseRT();
}

NxQuat NxActor::getGlobalOrientationQuat() const {
  NxQuat q;
  getGlobalPose().M.toQuat(q);
  return q;
}

// Takes the actor's pose, not that of the centre of mass. A body has one box to refresh, while a
// static actor must have all its parts moved along.
void NxActor::setGlobalPose(const NxMat34& pose) {
  m_scene->waitForStep();
  if (!pose.isFinite()) {
    m_scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxActor::setGlobalPose: pose not finite");
    return;
  }
  const btTransform t = toBt(pose * m_impl->massLocal);
  m_impl->object->setWorldTransform(t);
  m_impl->object->setInterpolationWorldTransform(t);
  if (m_impl->body) {
    if (m_impl->inWorld) m_scene->getImpl()->world->updateSingleAabb(m_impl->object.get());
  } else {
    m_impl->placeParts();
  }
}

void NxActor::setGlobalPosition(const NxVec3& pos) {
  NxMat34 p = getGlobalPose();
  p.t = pos;
  setGlobalPose(p);
}

void NxActor::setGlobalOrientation(const NxMat33& rot) {
  NxMat34 p = getGlobalPose();
  p.M = rot;
  setGlobalPose(p);
}

void NxActor::setGlobalOrientationQuat(const NxQuat& q) {
  NxMat33 m;
  NxQuat n = q;
  const NxReal len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Scales to unit length so that the matrix is a pure rotation: (0, 0, 0, 2) becomes (0, 0, 0,
  // 1).
  if (len > 0.0f) n = {q.x / len, q.y / len, q.z / len, q.w / len};
  m.fromQuat(n);
  setGlobalOrientation(m);
}

// Only records the target; the actor does not move within this call. A second call before the
// target is used replaces the first.
void NxActor::moveGlobalPose(const NxMat34& pose) {
  m_scene->waitForStep();
  if (!m_impl->body || !readBodyFlag(NX_BF_KINEMATIC)) {
    m_scene->getPhysicsSDK().report(NXE_INVALID_OPERATION, "NxActor::moveGlobalPose: the actor is not kinematic");
    return;
  }
  if (!pose.isFinite()) {
    m_scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxActor::moveGlobalPose: pose not finite");
    return;
  }
  m_impl->kinematicTarget = pose;
  m_impl->hasKinematicTarget = true;
}

NxMat34 NxActor::getCMassLocalPose() const { return m_impl->massLocal; }

void NxActor::setCMassOffsetLocalPosition(const NxVec3& offset) {
  m_scene->waitForStep();
  if (!m_impl->body) return;
  // The pose is read before massLocal changes, because getGlobalPose() depends on it. Restoring it
  // afterwards keeps the actor in place while the body's origin moves to the new centre.
  const NxMat34 pose = getGlobalPose();
  m_impl->massLocal.t = offset;
  m_impl->rebuild();
  setGlobalPose(pose);
}

NxVec3 NxActor::getCMassGlobalPosition() const {
  m_scene->waitForStep();
  return toNx(m_impl->object->getWorldTransform().getOrigin());
}

void NxActor::setMass(NxReal mass) {
  m_scene->waitForStep();
  // Written as !(mass > 0) so that NaN is turned away along with zero and negative values.
  if (!m_impl->body || !(mass > 0.0f) || !NxIsFinite(mass)) return;
  m_impl->mass = mass;
  m_impl->body->setMassProps(mass, toBt(m_impl->inertia));
}

NxReal NxActor::getMass() const { return m_impl->body ? m_impl->mass : 0.0f; }

void NxActor::setMassSpaceInertiaTensor(const NxVec3& inertia) {
  m_scene->waitForStep();
  if (!m_impl->body || !inertia.isFinite() || inertia.x < 0.0f || inertia.y < 0.0f || inertia.z < 0.0f) return;
  m_impl->inertia = inertia;
  m_impl->body->setMassProps(m_impl->mass, toBt(inertia));
}

NxVec3 NxActor::getMassSpaceInertiaTensor() const { return m_impl->body ? m_impl->inertia : NxVec3(); }

// Passes a zero inertia so that computeMass() derives everything from the shapes. The pose is
// saved first and set again last, since a moved centre of mass would otherwise shift the actor.
bool NxActor::updateMassFromShapes(NxReal density, NxReal totalMass) {
  m_scene->waitForStep();
  if (!m_impl->body) return false;
  const NxMat34 pose = getGlobalPose();
  m_impl->computeMass(density, totalMass, NxVec3());
  m_impl->body->setMassProps(m_impl->mass, toBt(m_impl->inertia));
  m_impl->rebuild();
  setGlobalPose(pose);
  return true;
}

void NxActor::setLinearDamping(NxReal d) {
  m_scene->waitForStep();
  if (m_impl->body && d >= 0.0f && NxIsFinite(d)) m_impl->body->setDamping(d, m_impl->body->getAngularDamping());
}
NxReal NxActor::getLinearDamping() const {
  m_scene->waitForStep();
  return m_impl->body ? m_impl->body->getLinearDamping() : 0.0f;
}
void NxActor::setAngularDamping(NxReal d) {
  m_scene->waitForStep();
  if (m_impl->body && d >= 0.0f && NxIsFinite(d)) m_impl->body->setDamping(m_impl->body->getLinearDamping(), d);
}
NxReal NxActor::getAngularDamping() const {
  m_scene->waitForStep();
  return m_impl->body ? m_impl->body->getAngularDamping() : 0.0f;
}

void NxActor::setLinearVelocity(const NxVec3& v) {
  m_scene->waitForStep();
  // Numbers that are not finite would spread through the whole island.
  if (!v.isFinite()) {
    m_scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxActor::setLinearVelocity: velocity not finite");
    return;
  }
  if (m_impl->body) m_impl->body->setLinearVelocity(toBt(v));
}
NxVec3 NxActor::getLinearVelocity() const {
  m_scene->waitForStep();
  return m_impl->body ? toNx(m_impl->body->getLinearVelocity()) : NxVec3();
}
void NxActor::setAngularVelocity(const NxVec3& w) {
  m_scene->waitForStep();
  if (!w.isFinite()) {
    m_scene->getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxActor::setAngularVelocity: velocity not finite");
    return;
  }
  if (m_impl->body) m_impl->body->setAngularVelocity(toBt(w));
}
NxVec3 NxActor::getAngularVelocity() const {
  m_scene->waitForStep();
  return m_impl->body ? toNx(m_impl->body->getAngularVelocity()) : NxVec3();
}
void NxActor::setMaxAngularVelocity(NxReal w) {
  m_scene->waitForStep();
  if (w >= 0.0f && NxIsFinite(w)) m_impl->maxAngular = w;
}

NxVec3 NxActor::getPointVelocity(const NxVec3& worldPoint) const {
  m_scene->waitForStep();
  if (!m_impl->body) return {};
  return toNx(
      m_impl->body->getVelocityInLocalPoint(toBt(worldPoint) - m_impl->object->getWorldTransform().getOrigin()));
}

NxVec3 NxActor::getLocalPointVelocity(const NxVec3& localPoint) const {
  return getPointVelocity(getGlobalPose() * localPoint);
}

// Forces and accelerations are gathered in userForce, while impulses and velocity changes act on
// the body at once. Static and kinematic actors and forces that are not finite are ignored without
// a report.
void NxActor::addForce(const NxVec3& force, NxForceMode mode, bool wakeup) {
  m_scene->waitForStep();
  btRigidBody* b = m_impl->body;
  if (!b || readBodyFlag(NX_BF_KINEMATIC) || !force.isFinite()) return;
  switch (mode) {
    case NX_FORCE:
      m_impl->userForce += force;
      break;
    case NX_ACCELERATION:
      m_impl->userForce += force * m_impl->mass;
      break;
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE:
      b->applyCentralImpulse(toBt(force));
      break;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE:
      // Setting a velocity directly bypasses the frozen axes, so the factor is applied by hand;
      // applyCentralImpulse() does this itself.
      b->setLinearVelocity(b->getLinearVelocity() + toBt(force) * b->getLinearFactor());
      break;
  }
  if (wakeup) b->activate(true);
}

void NxActor::addLocalForce(const NxVec3& force, NxForceMode mode, bool wakeup) {
  addForce(getGlobalPose().M * force, mode, wakeup);
}

void NxActor::addTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) {
  m_scene->waitForStep();
  btRigidBody* b = m_impl->body;
  if (!b || readBodyFlag(NX_BF_KINEMATIC) || !torque.isFinite()) return;
  const btVector3 t = toBt(torque);
  switch (mode) {
    case NX_FORCE:
      m_impl->userTorque += torque;
      break;
    case NX_ACCELERATION: {
      const btMatrix3x3& invI = b->getInvInertiaTensorWorld();
      // Torque is inertia times angular acceleration, and Bullet keeps only the inverse tensor. A
      // zero determinant means some axis cannot be turned, so there is no inverse to use and
      // nothing is added.
      if (invI.determinant() != 0.0f) m_impl->userTorque += toNx(invI.inverse() * t);
      break;
    }
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE:
      b->applyTorqueImpulse(t);
      break;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE:
      b->setAngularVelocity(b->getAngularVelocity() + t * b->getAngularFactor());
      break;
  }
  if (wakeup) b->activate(true);
}

void NxActor::addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) {
  if (!m_impl->body) return;
  // The arm is measured from the centre of mass. A force of (0, 10, 0) at arm (2, 0, 0) gives a
  // torque of (0, 0, 20).
  const NxVec3 r = pos - getCMassGlobalPosition();
  addForce(force, mode, wakeup);
  NxVec3 torque = r.cross(force);
  if (mode == NX_ACCELERATION) {
    // An acceleration at a point: the torque of the matching force.
    addTorque(torque * m_impl->mass, NX_FORCE, wakeup);
  } else {
    addTorque(torque, mode, wakeup);
  }
}

void NxActor::addForceAtLocalPos(const NxVec3& force, const NxVec3& localPos, NxForceMode mode, bool wakeup) {
  addForceAtPos(force, getGlobalPose() * localPos, mode, wakeup);
}

bool NxActor::isSleeping() const {
  m_scene->waitForStep();
  return m_impl->body && m_impl->body->getActivationState() == ISLAND_SLEEPING;
}

void NxActor::wakeUp(NxReal wakeCounterValue) {
  m_scene->waitForStep();
  (void)wakeCounterValue;
  if (m_impl->body && !readBodyFlag(NX_BF_KINEMATIC)) m_impl->body->activate(true);
}

void NxActor::putToSleep() {
  m_scene->waitForStep();
  btRigidBody* b = m_impl->body;
  if (!b || readBodyFlag(NX_BF_KINEMATIC)) return;
  // Velocities are cleared first so that the body does not resume its old motion when it is woken.
  b->setLinearVelocity(btVector3(0, 0, 0));
  b->setAngularVelocity(btVector3(0, 0, 0));
  b->setActivationState(ISLAND_SLEEPING);
}

void NxActor::setSleepLinearVelocity(NxReal v) {
  m_scene->waitForStep();
  if (!m_impl->body) return;
  m_impl->sleepLinear = v >= 0.0f ? v : 0.15f;
  m_impl->body->setSleepingThresholds(m_impl->sleepLinear, m_impl->sleepAngular);
}

void NxActor::setSleepAngularVelocity(NxReal w) {
  m_scene->waitForStep();
  if (!m_impl->body) return;
  m_impl->sleepAngular = w >= 0.0f ? w : 0.14f;
  m_impl->body->setSleepingThresholds(m_impl->sleepLinear, m_impl->sleepAngular);
}

// Does not update the mass; call updateMassFromShapes() if the new shape should count.
NxShape* NxActor::createShape(const NxShapeDesc& desc) {
  m_scene->waitForStep();
  NxPhysicsSDK& sdk = m_scene->getPhysicsSDK();
  if (m_scene->m_stepping) {
    sdk.report(NXE_INVALID_OPERATION, "NxActor::createShape: the scene is simulating");
    return nullptr;
  }
  const NxShapeType t = desc.getType();
  if (!desc.isValid() ||
      (isDynamic() && (t == NX_SHAPE_PLANE || (t == NX_SHAPE_MESH && !readBodyFlag(NX_BF_KINEMATIC))))) {
    sdk.report(NXE_INVALID_PARAMETER, "NxActor::createShape: invalid shape descriptor for this actor");
    return nullptr;
  }
  NxShape* shape = NxActorImpl::createShape(this, desc);
  if (!shape) return nullptr;
  m_shapes.push_back(shape);
  m_impl->rebuild();
  m_scene->getImpl()->filterDirty = true;
  return shape;
}

// A shape that is not this actor's, or a call while the scene is stepping, is ignored. Releasing
// renumbers the later shapes, and rebuild() renews the part indices to match.
void NxActor::releaseShape(NxShape& shape) {
  m_scene->waitForStep();
  auto it = std::find(m_shapes.begin(), m_shapes.end(), &shape);
  if (it == m_shapes.end() || m_scene->m_stepping) return;
  m_shapes.erase(it);
  m_scene->getImpl()->forgetShape(&shape);
  nxForgetWheelContacts(*m_scene, &shape);
  if (shape.getType() == NX_SHAPE_WHEEL) --m_impl->wheels;
  // Runs after the erase and before the delete, so that no Bullet object still refers to the shape
  // when its memory is freed.
  m_impl->rebuild();
  if (shape.getType() == NX_SHAPE_CONVEX) --static_cast<NxConvexShape&>(shape).getConvexMesh().m_refs;
  if (shape.getType() == NX_SHAPE_MESH) --static_cast<NxTriangleMeshShape&>(shape).getTriangleMesh().m_refs;
  destroyShape(&shape);
  m_scene->getImpl()->filterDirty = true;
}

// These accessors test the stored type before the static cast, so a mismatch gives null and not a
// wrongly typed pointer.
NxPlaneShape* NxShape::isPlane() { return m_type == NX_SHAPE_PLANE ? static_cast<NxPlaneShape*>(this) : nullptr; }
NxSphereShape* NxShape::isSphere() { return m_type == NX_SHAPE_SPHERE ? static_cast<NxSphereShape*>(this) : nullptr; }
NxBoxShape* NxShape::isBox() { return m_type == NX_SHAPE_BOX ? static_cast<NxBoxShape*>(this) : nullptr; }
NxCapsuleShape* NxShape::isCapsule() {
  return m_type == NX_SHAPE_CAPSULE ? static_cast<NxCapsuleShape*>(this) : nullptr;
}
NxConvexShape* NxShape::isConvexMesh() {
  return m_type == NX_SHAPE_CONVEX ? static_cast<NxConvexShape*>(this) : nullptr;
}
NxWheelShape* NxShape::isWheel() { return m_type == NX_SHAPE_WHEEL ? static_cast<NxWheelShape*>(this) : nullptr; }
NxTriangleMeshShape* NxShape::isTriangleMesh() {
  return m_type == NX_SHAPE_MESH ? static_cast<NxTriangleMeshShape*>(this) : nullptr;
}

// Resizes the Bullet sphere in place, so no rebuild is needed, but the bounds that depend on it
// must be refreshed. Zero is accepted; negative values and NaN are reported. The mass is left
// alone.
void NxSphereShape::setRadius(NxReal radius) {
  m_actor->getScene().waitForStep();
  if (!(radius >= 0.0f) || !NxIsFinite(radius)) {
    m_actor->getScene().getPhysicsSDK().report(NXE_INVALID_PARAMETER, "NxSphereShape::setRadius: bad radius");
    return;
  }
  m_radius = radius;
  static_cast<btSphereShape*>(m_internal)->setUnscaledRadius(radius);
  NxActorImpl& impl = *m_actor->getImpl();
  // The compound caches a box around its children and does not notice a child changing size. This
  // must come before the world box is updated from it.
  if (impl.compound) impl.compound->recalculateLocalAabb();
  if (impl.body && impl.inWorld) m_actor->getScene().getImpl()->world->updateSingleAabb(impl.object.get());
  if (!impl.body) impl.placeParts();
}
