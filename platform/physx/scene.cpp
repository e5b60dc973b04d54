// Scenes: stepping, materials, filtering, contact reports, ray casts and
// force fields.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/physx/NxCloth.h"
#include "platform/physx/internal.h"

namespace {

// Bullet keeps contact points for shapes that are close but still apart; points with a gap up to
// this distance count as touching in gatherContacts.
constexpr NxReal kTouchDistance = 0.02f;
// Caps the ray length, so that a caller's huge maxDist still gives a finite end point and finite
// squared lengths.
constexpr NxReal kMaxRayLength = 1.0e7f;

// A triangle of a mesh reaches the contact callback as a temporary shape without a user pointer,
// so the search climbs through the parent wrappers until a shape names its NxShape. Null when none
// of them does.
NxShape* shapeOfWrapper(const btCollisionObjectWrapper* w) {
  for (; w; w = w->m_parent)
    if (void* p = w->getCollisionShape()->getUserPointer()) return static_cast<NxShape*>(p);
  return nullptr;
}

// The shape's own material, unless the triangle that was hit carries one: 0xFFFF from the mesh
// means the triangle has none. An index without a material ends at material 0, by
// getMaterialFromIndex.
const NxMaterial* materialOf(NxScene& scene, const NxShape& shape, int index) {
  NxMaterialIndex m = shape.getMaterial();
  if (shape.getType() == NX_SHAPE_MESH && index >= 0) {
    const NxMaterialIndex t =
        static_cast<const NxTriangleMeshShape&>(shape).getTriangleMesh().getTriangleMaterial(NxU32(index));
    if (t != 0xFFFF) m = t;
  }
  return scene.getMaterialFromIndex(m);
}

// For 0.2 and 0.8: the minimum gives 0.2, multiply 0.16, the maximum 0.8 and the default, the
// average, 0.5.
NxReal combine(NxCombineMode mode, NxReal a, NxReal b) {
  switch (mode) {
    case NX_CM_MIN:
      return std::min(a, b);
    case NX_CM_MULTIPLY:
      return a * b;
    case NX_CM_MAX:
      return std::max(a, b);
    default:
      return 0.5f * (a + b);
  }
}

// Friction and restitution of a new contact from the two shapes'
// materials (per triangle on meshes that carry materials).
bool onContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                    const btCollisionObjectWrapper* w1, int part1, int index1) {
  // Contacts with inner edges of a mesh take the neighbouring face's
  // normal, so bodies slide across the mesh without bumps.
  if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
  else if (w0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
    btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0);
  NxShape* s0 = shapeOfWrapper(w0);
  NxShape* s1 = shapeOfWrapper(w1);
  // Without two known shapes the point keeps the friction and restitution Bullet gave it before
  // this callback.
  if (!s0 || !s1) return false;
  NxScene& scene = s0->getActor().getScene();
  const NxMaterial* m0 = materialOf(scene, *s0, index0);
  const NxMaterial* m1 = materialOf(scene, *s1, index1);
  if (!m0 || !m1) return false;
  // When the two materials ask for different modes, the one with the higher enum value wins, so
  // the order of the enum is part of the behaviour.
  const NxCombineMode fm = std::max(m0->getFrictionCombineMode(), m1->getFrictionCombineMode());
  const NxCombineMode rm = std::max(m0->getRestitutionCombineMode(), m1->getRestitutionCombineMode());
  const bool noFriction = ((m0->getFlags() | m1->getFlags()) & NX_MF_DISABLE_FRICTION) != 0;
  // The point gets one friction coefficient, combined from the dynamic friction of both sides; a
  // single material with friction disabled is enough to make it zero.
  cp.m_combinedFriction = noFriction ? 0.0f : combine(fm, m0->getDynamicFriction(), m1->getDynamicFriction());
  cp.m_combinedRestitution = combine(rm, m0->getRestitution(), m1->getRestitution());
  return true;
}

// The broadphase lets two actors through as soon as one pair of their shapes may collide. The
// pairs of compound children that may not are refused here, one by one. A child without an NxShape
// is let through.
bool childPairAllowed(const btCollisionShape* a, const btCollisionShape* b) {
  const auto* sa = static_cast<const NxShape*>(a->getUserPointer());
  const auto* sb = static_cast<const NxShape*>(b->getUserPointer());
  if (!sa || !sb) return true;
  return sa->getActor().getScene().shapesCollide(*sa, *sb);
}

// These hooks are globals of Bullet, shared by all scenes of the process. That is why the
// callbacks hold no scene and find it through the shapes they are given.
void installCallbacks() {
  static bool done = false;
  if (done) return;
  done = true;
  gContactAddedCallback = &onContactAdded;
  gCompoundChildShapePairCallback = &childPairAllowed;
  gCompoundCompoundChildShapePairCallback = &childPairAllowed;
}

}  // namespace

// ---------------------------------------------------------------- Bullet side

bool NxOverlapFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  // Both directions have to agree: each side's group must be in the other side's mask.
  if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
      !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
    return false;
  const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
  const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
  const NxActor* a = actorOf(o0);
  const NxActor* b = actorOf(o1);
  // An object without an actor is not a rigid body of this layer; the cloth and soft-body code
  // decides about it.
  if (!a || !b) return nxSoftMayTouch(o0, o1);
  // The user index names the one shape a static actor's part stands for; a negative index means
  // the whole actor.
  return scene->getImpl()->actorsMayCollide(*a, *b, o0->getUserIndex(), o1->getUserIndex());
}

// Works on constraints that were already converted with the real bodies, so the pinned body's
// velocity is still in their targets. What is taken away is the reaction: the constraint no longer
// moves that side.
void NxDominanceSolver::pinSide(btConstraintArray& pool, int from, int to, int side, int fixedId) {
  for (int i = from; i < to; ++i) {
    btSolverConstraint& c = pool[i];
    btSolverBody& a = m_tmpSolverBodyPool[c.m_solverBodyIdA];
    btSolverBody& b = m_tmpSolverBodyPool[c.m_solverBodyIdB];
    // How much each side gives way to a unit impulse: its inverse mass plus its share from
    // turning. Together the two terms make the denominator of the effective mass.
    const btScalar termA =
        (a.m_originalBody ? a.m_originalBody->getInvMass() : 0.0f) + c.m_angularComponentA.dot(c.m_relpos1CrossNormal);
    const btScalar termB =
        (b.m_originalBody ? b.m_originalBody->getInvMass() : 0.0f) + c.m_angularComponentB.dot(c.m_relpos2CrossNormal);
    const btScalar kept = side == 0 ? termB : termA;
    const btScalar all = termA + termB;
    // When the side that stays cannot move either there is nothing to rescale, and the division
    // below would be by zero.
    if (kept <= SIMD_EPSILON || all <= SIMD_EPSILON) continue;
    // The impulse that gives the same velocity change to the side that
    // still moves: the effective mass without the pinned side.
    const btScalar scale = all / kept;
    // Bullet has already multiplied these four values by the effective mass, so they must all be
    // scaled alike. With equal terms of 0.5 on both sides, all = 1 and kept = 0.5, so the scale is
    // 2.
    c.m_jacDiagABInv *= scale;
    c.m_rhs *= scale;
    c.m_rhsPenetration *= scale;
    c.m_cfm *= scale;
    // The impulse on the pinned side now goes to the fixed body, and the zeroed angular part keeps
    // it from turning anything.
    if (side == 0) {
      c.m_solverBodyIdA = fixedId;
      c.m_angularComponentA.setZero();
    } else {
      c.m_solverBodyIdB = fixedId;
      c.m_angularComponentB.setZero();
    }
  }
}

// Takes the place of Bullet's loop over the manifolds. Ordinary pairs are converted as usual; for
// a dominated pair the constraints are made as usual too and then changed by pinSide.
void NxDominanceSolver::convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) {
  for (int m = 0; m < count; ++m) {
    btPersistentManifold* manifold = manifolds[m];
    const NxActor* a0 = actorOf(manifold->getBody0());
    const NxActor* a1 = actorOf(manifold->getBody1());
    int pinned = -1;  // the side that acts with infinite mass
    // Only two dynamic actors need this: a static side has infinite mass already.
    if (a0 && a1 && a0->isDynamic() && a1->isDynamic()) {
      const NxConstraintDominance d = scene->getDominanceGroupPair(a0->getDominanceGroup(), a1->getDominanceGroup());
      // A side is pinned only when exactly one of the two values is below 0.5: (0, 1) pins side 0
      // and (1, 0) side 1, while (1, 1) and (0, 0) pin neither.
      if (d.dominance0 < 0.5f && d.dominance1 >= 0.5f) pinned = 0;
      if (d.dominance1 < 0.5f && d.dominance0 >= 0.5f) pinned = 1;
    }
    if (pinned < 0) {
      convertContact(manifold, info);
      continue;
    }
    const btCollisionObject* pinnedObject = pinned == 0 ? manifold->getBody0() : manifold->getBody1();
    // Both ids are fetched before a reference into the body pool is taken, because adding a solver
    // body may grow the pool and move its elements.
    const int fixedId = getOrInitSolverBody(fixed, info.m_timeStep);
    const int bodyId = getOrInitSolverBody(*const_cast<btCollisionObject*>(pinnedObject), info.m_timeStep);
    // Warm starting pushes both bodies; the pinned one is put back.
    btSolverBody& body = m_tmpSolverBodyPool[bodyId];
    // Copies, not references: convertContact changes the values in the pool, and these are what is
    // put back.
    const btVector3 linear = body.internalGetDeltaLinearVelocity();
    const btVector3 angular = body.internalGetDeltaAngularVelocity();
    // The pool sizes before the conversion mark where this manifold's constraints begin, so that
    // pinSide leaves those of earlier manifolds alone.
    const int contacts = m_tmpSolverContactConstraintPool.size();
    const int frictions = m_tmpSolverContactFrictionConstraintPool.size();
    const int rolling = m_tmpSolverContactRollingFrictionConstraintPool.size();
    convertContact(manifold, info);
    // The pool is indexed again instead of using the reference from above, as convertContact may
    // have added the other body and moved the pool.
    m_tmpSolverBodyPool[bodyId].internalGetDeltaLinearVelocity() = linear;
    m_tmpSolverBodyPool[bodyId].internalGetDeltaAngularVelocity() = angular;
    pinSide(m_tmpSolverContactConstraintPool, contacts, m_tmpSolverContactConstraintPool.size(), pinned, fixedId);
    pinSide(m_tmpSolverContactFrictionConstraintPool, frictions, m_tmpSolverContactFrictionConstraintPool.size(),
            pinned, fixedId);
    pinSide(m_tmpSolverContactRollingFrictionConstraintPool, rolling,
            m_tmpSolverContactRollingFrictionConstraintPool.size(), pinned, fixedId);
  }
}

// The sweep of a body's centre that clamps its motion: hits on itself, on
// what its filters or the scene's pair filter refuse and on shapes without
// response do not count, nor hits it moves away from.
class NxSweepCallback : public btCollisionWorld::ClosestConvexResultCallback {
 public:
  NxSweepCallback(btRigidBody* me, const btVector3& from, const btVector3& to, btOverlappingPairCache* pairs,
                  btDispatcher* dispatcher, btScalar allowedPenetration)
      : ClosestConvexResultCallback(from, to),
        m_me(me),
        m_pairs(pairs),
        m_dispatcher(dispatcher),
        m_allowedPenetration(allowedPenetration) {}

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
    // Returning 1 leaves the closest hit as it was, so the sweep goes on as if this object were
    // not there.
    if (result.m_hitCollisionObject == m_me || !result.m_hitCollisionObject->hasContactResponse()) return 1.0f;
    const btVector3 normal =
        normalInWorldSpace ? result.m_hitNormalLocal
                           : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    // The dot product is negative when the motion goes into the surface, and its size is the depth
    // it would reach. Moving 1 unit straight down onto a floor gives -1 and counts; sliding along
    // it gives 0 and does not.
    if (normal.dot(m_convexToWorld - m_convexFromWorld) >= -m_allowedPenetration) return 1.0f;
    return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
  }

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (other == m_me || !ClosestConvexResultCallback::needsCollision(proxy)) return false;
    // Asks the same pair filter as the broadphase, so a body is not stopped by something it is
    // allowed to pass through.
    if (btOverlapFilterCallback* filter = m_pairs->getOverlapFilterCallback())
      if (!filter->needBroadphaseCollision(m_me->getBroadphaseHandle(), proxy)) return false;
    return m_dispatcher->needsCollision(m_me, other) && m_dispatcher->needsResponse(m_me, other);
  }

 private:
  btRigidBody* m_me;
  btOverlappingPairCache* m_pairs;
  btDispatcher* m_dispatcher;
  btScalar m_allowedPenetration;
};

// The soft-body world whose continuous collision also covers bodies of
// several shapes (a car's body and wheels): Bullet sweeps only bodies of one
// convex shape, so a compound body falling fast went through thin ground
// (a road lying over the terrain) and stuck between the two. Such a body is
// swept as Bullet sweeps the others: a sphere of its swept radius from its
// centre of mass along this step's motion, the motion cut at the first hit.
class NxWorld : public btSoftRigidDynamicsWorld {
 public:
  using btSoftRigidDynamicsWorld::btSoftRigidDynamicsWorld;

 protected:
  // Each body is moved once per step: either by sweepCompound, or with the rest by Bullet's own
  // routine, which still sweeps the convex ones.
  void integrateTransforms(btScalar timeStep) override {
    m_rest.clear();
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      if (!sweepCompound(body, timeStep)) m_rest.push_back(body);
    }
    if (!m_rest.empty()) integrateTransformsInternal(m_rest.data(), static_cast<int>(m_rest.size()), timeStep);
  }

 private:
  // True when the body was moved here (its motion cut short by a hit).
  bool sweepCompound(btRigidBody* body, btScalar timeStep) {
    // Convex shapes are left to Bullet's sweep; sleeping, static and kinematic bodies need none.
    if (body->getCollisionShape()->isConvex() || !body->isActive() || body->isStaticOrKinematicObject()) return false;
    // A motion threshold of zero means that continuous collision is off for this body.
    if (body->getCcdSquareMotionThreshold() <= 0.0f || !getDispatchInfo().m_useContinuous) return false;
    btTransform predicted;
    body->setHitFraction(1.0f);
    body->predictIntegratedTransform(timeStep, predicted);
    // Only a step that carries the body across half its size along one of
    // its own axes can take it through something: a flat car driving fast
    // along the road is not swept, the same car falling onto it is.
    btVector3 lo, hi;
    // The bounds are taken at the identity transform, so lo and hi are in the body's own frame.
    body->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 half = (hi - lo) * 0.5f;
    // The transposed basis turns the world motion into the body's axes, where it can be compared
    // with the half sizes. With half sizes (1, 0.7, 2.2), a step of 1.0 along the last axis stays
    // below 1.1 and is not swept; one of 0.4 along the second exceeds 0.35 and is.
    const btVector3 motion = body->getWorldTransform().getBasis().transpose() *
                             (predicted.getOrigin() - body->getWorldTransform().getOrigin());
    if (std::abs(motion.x()) <= half.x() * 0.5f && std::abs(motion.y()) <= half.y() * 0.5f &&
        std::abs(motion.z()) <= half.z() * 0.5f)
      return false;
    // The sphere sits in the middle of the shapes (the centre of mass may
    // lie off it, and a sphere there would reach out of the body).
    const btVector3 middle = (lo + hi) * 0.5f;
    // Both ends keep the body's present rotation, which makes no difference to a sphere; only the
    // origins are replaced below.
    btTransform from = body->getWorldTransform(), to = body->getWorldTransform();
    from.setOrigin(body->getWorldTransform() * middle);
    to.setOrigin(predicted * middle);
    NxSweepCallback hits(body, from.getOrigin(), to.getOrigin(), getBroadphase()->getOverlappingPairCache(),
                         getDispatcher(), getDispatchInfo().m_allowedCcdPenetration);
    // The callback's base class tests these two values; left at their defaults, the sweep would
    // not follow the body's own group and mask.
    hits.m_collisionFilterGroup = body->getBroadphaseProxy()->m_collisionFilterGroup;
    hits.m_collisionFilterMask = body->getBroadphaseProxy()->m_collisionFilterMask;
    const btSphereShape sphere(body->getCcdSweptSphereRadius());
    convexSweepTest(&sphere, from, to, hits);

    // Without a hit the body has not been moved yet, and false sends it to Bullet's routine for
    // the full step.
    if (!hits.hasHit() || !(hits.m_closestHitFraction < 1.0f)) return false;
    body->setHitFraction(hits.m_closestHitFraction);
    // Predicts again for only the part of the step before the hit, which cuts the rotation
    // together with the travel: a step of 0.02 s with a hit at 0.25 moves the body for 0.005 s.
    body->predictIntegratedTransform(timeStep * body->getHitFraction(), predicted);
    body->setHitFraction(0.0f);
    // The sphere is a little smaller than the body: the body is held just
    // clear of the surface, as if it had come to rest there.
    const btScalar clearance = std::min({half.x(), half.y(), half.z()}) - body->getCcdSweptSphereRadius();
    // Moves the body out along the surface normal by a little more than the sphere falls short of
    // it. With a smallest half size of 0.7 and a radius of 0.5 that is 0.2 * 1.2 = 0.24. A sphere
    // at least as large as the body needs no correction.
    if (clearance > 0.0f) predicted.setOrigin(predicted.getOrigin() + hits.m_hitNormalWorld * (clearance * 1.2f));
    body->proceedToTransform(predicted);
    // The body has met the surface: it no longer moves into it (the solver
    // sees the contact only from the next step on, by then too deep).
    const btVector3 v = body->getLinearVelocity();
    const btScalar into = v.dot(hits.m_hitNormalWorld);
    // Only the part of the velocity that goes into the surface is removed, so sliding goes on:
    // (10, -20, 0) on a floor becomes (10, 0, 0).
    if (into < 0.0f) body->setLinearVelocity(v - hits.m_hitNormalWorld * into);
    // True keeps the body out of m_rest; otherwise it would be moved a second time in the same
    // step.
    return true;
  }

  // The bodies left to Bullet in the current step. Refilled on each call and kept as a member so
  // that its storage is reused.
  std::vector<btRigidBody*> m_rest;
};

// The world holds plain pointers to the configuration, dispatcher, broadphase and solver, so these
// are made first. The order of the members in the struct destroys the world before them.
NxSceneImpl::NxSceneImpl(NxScene* s) : scene(s) {
  installCallbacks();
  // The soft-body world: rigid bodies step as in the plain world, cloth and
  // soft bodies join it when a scene has some.
  config = std::make_unique<btSoftBodyRigidBodyCollisionConfiguration>();
  dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
  broadphase = std::make_unique<btDbvtBroadphase>();
  solver = std::make_unique<NxDominanceSolver>(s);
  world = std::make_unique<NxWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
  filter = std::make_unique<NxOverlapFilter>(s);
  world->getPairCache()->setOverlapFilterCallback(filter.get());
  // Penetration is always resolved by moving the bodies apart, never by
  // adding speed: a bias speed would make bodies bounce higher than their
  // restitution allows.
  world->getSolverInfo().m_splitImpulse = 1;
  // Bullet uses the split impulse only for overlaps deeper than this threshold, given as a
  // negative distance; at zero it covers shallow overlaps too.
  world->getSolverInfo().m_splitImpulsePenetrationThreshold = 0.0f;
}

NxSceneImpl::~NxSceneImpl() = default;

// The actor-level answer, from the cheap tests to the dear one: two actors that are both static or
// kinematic are refused before any shape is looked at.
bool NxSceneImpl::actorsMayCollide(const NxActor& a, const NxActor& b, int partA, int partB) const {
  if (&a == &b) return false;
  auto moving = [](const NxActor& x) { return x.isDynamic() && !x.readBodyFlag(NX_BF_KINEMATIC); };
  if (!moving(a) && !moving(b)) return false;
  if (a.readActorFlag(NX_AF_DISABLE_COLLISION) || b.readActorFlag(NX_AF_DISABLE_COLLISION)) return false;
  if (scene->getActorPairFlags(a, b) & NX_IGNORE_PAIR) return false;
  // Only the part's own shape for one shape of a static actor.
  const NxU32 a0 = partA >= 0 ? NxU32(partA) : 0, a1 = partA >= 0 ? NxU32(partA) + 1 : a.getNbShapes();
  const NxU32 b0 = partB >= 0 ? NxU32(partB) : 0, b1 = partB >= 0 ? NxU32(partB) + 1 : b.getNbShapes();
  // One allowed shape pair is enough to let the actors meet. The extra test against the shape
  // count keeps a part index beyond the list from being read.
  for (NxU32 i = a0; i < a1 && i < a.getNbShapes(); ++i)
    for (NxU32 j = b0; j < b1 && j < b.getNbShapes(); ++j)
      if (scene->shapesCollide(*a.getShapes()[i], *b.getShapes()[j])) return true;
  return false;
}

// Making an object's broadphase proxy anew drops its pairs and finds them again through the
// filter. That is costly for a whole scene, so the setters only mark the filter dirty and simulate
// does this once for all their changes.
void NxSceneImpl::refreshFilter() {
  filterDirty = false;
  btCollisionObjectArray& objects = world->getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) world->refreshBroadphaseProxy(objects[i]);
}

void NxSceneImpl::gatherContacts(NxReal dt) {
  (void)dt;
  // step() raises the counter before it calls this, so the number is at least 1 and differs from
  // the 0 a new NxTouch starts with.
  const NxU32 step = scene->m_totalSteps;
  const int n = dispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    NxActor* a = actorOf(m->getBody0());
    NxActor* b = actorOf(m->getBody1());
    if (!a || !b || a == b) continue;
    // A first pass looks for a touching point, so that a pair that is merely near gets no entry in
    // the map and causes no touch events.
    bool touches = false;
    for (int k = 0; k < m->getNumContacts(); ++k)
      if (m->getContactPoint(k).getDistance() <= kTouchDistance) touches = true;
    if (!touches) continue;
    // Bullet may give the two bodies in either order. Sorting them by address gives each pair a
    // single key, which is also what makes the comparison with the previous simulate call work.
    const bool swapped = b < a;
    const auto key = swapped ? std::make_pair(b, a) : std::make_pair(a, b);
    NxTouch& touch = touching[key];
    // The stream holds the points of the latest step only, while the impulses add up over all
    // steps of the call. The step number is compared because one pair can have several manifolds
    // in a step, and their points belong together.
    if (touch.lastStep != step) touch.stream.points.clear(), touch.lastStep = step;
    // Turns the direction round for a swapped pair, so that normals and impulses point from the
    // key's second actor to its first.
    const NxReal sign = swapped ? -1.0f : 1.0f;
    for (int k = 0; k < m->getNumContacts(); ++k) {
      const btManifoldPoint& p = m->getContactPoint(k);
      if (p.getDistance() > kTouchDistance) continue;
      // Bullet's normal points from the second body to the first.
      const NxVec3 normal = toNx(p.m_normalWorldOnB) * sign;
      touch.normalImpulse += normal * p.getAppliedImpulse();
      touch.frictionImpulse += (toNx(p.m_lateralFrictionDir1) * p.m_appliedImpulseLateral1 +
                                toNx(p.m_lateralFrictionDir2) * p.m_appliedImpulseLateral2) *
                               sign;
      NxContactPoint cp;
      // The point on the surface of the key's first actor, which is Bullet's body B when the pair
      // was swapped.
      cp.point = toNx(swapped ? p.getPositionWorldOnB() : p.getPositionWorldOnA());
      cp.normal = normal;
      cp.separation = p.getDistance();
      // An impulse spread over the step is a force: 0.5 in a step of 0.02 s is 25.
      cp.normalForce = p.getAppliedImpulse() / dt;
      NxShape* s0 = NxActorImpl::shapeOf(m->getBody0(), p.m_index0);
      NxShape* s1 = NxActorImpl::shapeOf(m->getBody1(), p.m_index1);
      cp.shapes[0] = swapped ? s1 : s0;
      cp.shapes[1] = swapped ? s0 : s1;
      touch.stream.points.push_back(cp);
    }
  }
}

// The points of a stream with those of one shape pair next to each other,
// pairs in the order they first appear.
static NxContactStream groupedByShapePair(const NxContactStream& in) {
  NxContactStream out;
  std::vector<bool> taken(in.points.size(), false);
  // Each point not yet taken starts a group and collects all later points of its shape pair: A, B,
  // A becomes A, A, B. NxContactStreamIterator starts a new pair wherever the shapes change, so
  // ungrouped points would show it the same pair more than once.
  for (std::size_t i = 0; i < in.points.size(); ++i) {
    if (taken[i]) continue;
    for (std::size_t j = i; j < in.points.size(); ++j) {
      if (taken[j] || in.points[j].shapes[0] != in.points[i].shapes[0] ||
          in.points[j].shapes[1] != in.points[i].shapes[1])
        continue;
      taken[j] = true;
      out.points.push_back(in.points[j]);
    }
  }
  return out;
}

// ---------------------------------------------------------------- scene

NxScene::NxScene(NxPhysicsSDK* sdk, const NxSceneDesc& desc)
    : userData(desc.userData),
      m_sdk(sdk),
      m_gravity(desc.gravity),
      m_maxTimestep(desc.maxTimestep),
      m_maxIter(desc.maxIter),
      m_method(desc.timeStepMethod),
      m_contactReport(desc.userContactReport) {
  m_impl = std::make_unique<NxSceneImpl>(this);
  m_impl->world->setGravity(toBt(m_gravity));
  // At first all groups collide with each other.
  for (auto& row : m_groupFlags)
    for (bool& f : row) f = true;
  // Material 0 always exists: getMaterialFromIndex falls back to it and releaseMaterial refuses
  // it.
  m_materials.push_back(new NxMaterial(this, 0));
  // The ground plane goes through the ordinary createActor, so this must come after the world, the
  // group flags and material 0 are set up.
  if (desc.groundPlane) {
    NxPlaneShapeDesc plane;
    NxActorDesc ground;
    ground.shapes.push_back(&plane);
    createActor(ground);
  }
}

NxScene::~NxScene() {
  // A running step uses the actors, cloths and force fields, so it has to end, and its thread with
  // it, before anything is deleted.
  waitForStep();
  m_impl->stopWorker();
  while (!m_cloths.empty()) releaseCloth(*m_cloths.back());
  while (!m_softBodies.empty()) releaseSoftBody(*m_softBodies.back());
  // Force fields go before the kernels they point to. The actors go while m_impl and its world
  // still exist, since members are destroyed only after this body.
  for (NxForceField* f : m_forceFields) delete f;
  for (NxForceFieldLinearKernel* k : m_kernels) delete k;
  for (NxActor* a : m_actors) delete a;
  m_actors.clear();
  for (NxMaterial* m : m_materials) delete m;
}

void NxScene::setGravity(const NxVec3& g) {
  waitForStep();
  // A gravity with NaN or infinity is dropped without a report and the old one stays.
  if (!g.isFinite()) return;
  m_gravity = g;
  m_impl->world->setGravity(toBt(g));
}

void NxScene::getGravity(NxVec3& g) const { g = m_gravity; }

void NxScene::setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method) {
  waitForStep();
  // Written as a negated comparison so that NaN is refused as well.
  if (!(maxTimestep > 0.0f) || maxIter < 1) {
    m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::setTiming: step must be positive, at least one sub-step");
    return;
  }
  m_maxTimestep = maxTimestep, m_maxIter = maxIter, m_method = method;
}

// One fixed step, in this order: kinematic poses and forces go in, the world advances, speeds are
// limited and contacts are read. fraction is how far the simulate call has come at the end of this
// step: for four steps 0.25, 0.5, 0.75 and 1.
void NxScene::step(NxReal dt, NxReal fraction) {
  for (NxActor* a : m_actors) {
    NxActorImpl& impl = *a->getImpl();
    // Static actors have no rigid body and nothing to prepare.
    if (!impl.body) continue;
    if (impl.hasKinematicTarget) {
      // Bullet takes a kinematic body's speed from the move between its
      // last pose and this one, so it meets the others with that speed.
      // The move is spread evenly over the steps of the simulate call.
      const btTransform target = toBt(impl.kinematicTarget * impl.massLocal);
      const btTransform& start = impl.kinematicStart;
      btTransform t;
      t.setOrigin(start.getOrigin().lerp(target.getOrigin(), fraction));
      t.setRotation(start.getRotation().slerp(target.getRotation(), fraction));
      impl.body->setWorldTransform(t);
    }
    // Bullet clears the forces at the end of each stepSimulation, so they are added anew in each
    // step of the call.
    if (!impl.userForce.isZero()) impl.body->applyCentralForce(toBt(impl.userForce));
    if (!impl.userTorque.isZero()) impl.body->applyTorque(toBt(impl.userTorque));
    // Suspension and tyre forces have to be on the body before the world advances, or they would
    // miss this step.
    if (impl.wheels) nxStepWheels(*a, dt);
  }
  applyForceFields(dt);
  nxSoftBeforeStep(*this, dt);
  // With zero sub-steps Bullet advances by exactly dt and keeps no time of its own; the division
  // into steps is made in simulate.
  m_impl->world->stepSimulation(dt, 0, dt);
  for (NxActor* a : m_actors) {
    NxActorImpl& impl = *a->getImpl();
    if (!impl.body) continue;
    const btVector3 w = impl.body->getAngularVelocity();
    const btScalar len = w.length();
    // Keeps the axis and shortens the speed: 14 rad/s with a limit of 7 is halved.
    if (len > impl.maxAngular && len > 0.0f) impl.body->setAngularVelocity(w * (impl.maxAngular / len));
  }
  ++m_totalSteps;
  m_impl->gatherContacts(dt);
}

void NxScene::simulate(NxReal elapsedTime) {
  waitForStep();
  // After the wait, a step can only still be running when the call comes from inside that step, on
  // the thread that runs it.
  if (m_stepping) {
    m_sdk->report(NXE_INVALID_OPERATION, "NxScene::simulate: called while a step runs");
    return;
  }
  // NaN, infinite and negative times count as zero.
  if (!NxIsFinite(elapsedTime) || elapsedTime < 0.0f) elapsedTime = 0.0f;
  // Done on the caller's thread before the steps start, since it rebuilds the broadphase pairs
  // they use.
  if (m_impl->filterDirty) m_impl->refreshFilter();

  NxU32 steps = 0;
  NxReal dt = m_maxTimestep;
  if (m_method == NX_TIMESTEP_FIXED) {
    // Time that does not fill a step is kept for the next call. With a step of 0.02, 0.005 left
    // over and 0.04 new make 0.045: two steps run and 0.005 stays.
    m_accumulator += elapsedTime;
    const NxReal whole = std::floor(m_accumulator / m_maxTimestep);
    if (whole > NxReal(m_maxIter)) {
      steps = m_maxIter;
      m_accumulator = 0.0f;  // time beyond the allowed steps is dropped
    } else {
      steps = NxU32(whole);
      m_accumulator -= whole * m_maxTimestep;
    }
  } else if (elapsedTime > 0.0f) {
    // The variable method splits the time evenly into steps no longer than the maximum: 0.05 with
    // a maximum of 0.02 gives three steps of 0.0167. The iteration limit goes first, though: with
    // at most two, each step is 0.025 long.
    steps = std::min<NxU32>(m_maxIter, std::max<NxU32>(1, NxU32(std::ceil(elapsedTime / m_maxTimestep))));
    dt = elapsedTime / NxReal(steps);
  }

  // step() interpolates from this pose to the target, so it must be recorded before the first step
  // moves the body.
  for (NxActor* a : m_actors)
    if (a->getImpl()->hasKinematicTarget) a->getImpl()->kinematicStart = a->getImpl()->object->getWorldTransform();
  m_started = true;
  // Without a step there is only bookkeeping: no thread is woken for it.
  if (steps == 0) {
    // Still run without steps, so that user forces are cleared and fetchResults finds a finished
    // call. Kinematic targets and the touch history are kept.
    runSteps(0, dt);
    return;
  }
  // Set before the hand-over, because the steps may begin as soon as startSteps has passed them
  // on.
  m_stepsInFlight = true;
  m_impl->startSteps(steps, dt);
}

// The whole work of one simulate call. It runs on the scene's thread, on a thread that waits in
// joinStep, or directly in simulate when there are no steps, but in one place at a time.
void NxScene::runSteps(NxU32 steps, NxReal dt) {
  m_stepping = true;
  m_impl->touching.clear();
  for (NxU32 i = 0; i < steps; ++i) step(dt, NxReal(i + 1) / NxReal(steps));
  // Only noted here: the buffers belong to the caller, so fetchResults writes them on its own
  // thread.
  if (steps > 0) m_softResultsDue = true;
  for (NxActor* a : m_actors) {
    NxActorImpl& impl = *a->getImpl();
    impl.userForce.zero(), impl.userTorque.zero();
    // A target that has not been stepped towards yet is kept for the next call.
    if (steps > 0) impl.hasKinematicTarget = false;
  }

  // Contact events of this simulate call against the one before.
  if (steps > 0) {
    // Without a step the map of touches is empty for lack of a test. Comparing it then would end
    // every touch, so the events are worked out only after real steps.
    const NxReal time = dt * NxReal(steps);
    auto& now = m_impl->touching;
    auto& before = m_impl->previousTouching;
    for (auto& [key, touch] : now) {
      NxActor* a = key.first;
      NxActor* b = key.second;
      const NxU32 flags = getActorPairFlags(*a, *b);
      // The average over the whole call: impulses that add up to 3 in two steps of 0.01 s give a
      // force of 150.
      const NxVec3 normalForce = touch.normalImpulse / time;
      // The more sensitive of the two actors decides.
      const NxReal threshold = std::min(a->getImpl()->contactReportThreshold, b->getImpl()->contactReportThreshold);
      touch.aboveThreshold = normalForce.magnitude() > threshold;
      // The entry of the previous stepped call tells a new touch from a lasting one, and a
      // threshold just crossed from one already exceeded.
      auto old = before.find(key);
      const bool wasAbove = old != before.end() && old->second.aboveThreshold;
      // Collects everything that happened; the pair's flags then pick what was asked for. A new
      // pair above the threshold has four events: touch, start of touch, force above the threshold
      // and start of that.
      NxU32 events = NX_NOTIFY_ON_TOUCH;
      if (old == before.end()) events |= NX_NOTIFY_ON_START_TOUCH;
      if (touch.aboveThreshold) events |= NX_NOTIFY_ON_TOUCH_FORCE_THRESHOLD;
      if (touch.aboveThreshold && !wasAbove) events |= NX_NOTIFY_ON_START_TOUCH_FORCE_THRESHOLD;
      if (!touch.aboveThreshold && wasAbove) events |= NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD;
      events &= flags;
      if (!events) continue;
      NxSceneImpl::Pending p;
      p.pair.actors[0] = a, p.pair.actors[1] = b;
      p.pair.sumNormalForce = normalForce;
      p.pair.sumFrictionForce = touch.frictionImpulse / time;
      // A grouped copy, because the report is read in fetchResults, when the touch map has already
      // been handed on.
      p.stream = std::make_unique<NxContactStream>(groupedByShapePair(touch.stream));
      p.events = events;
      m_impl->pending.push_back(std::move(p));
    }
    // Pairs that touched before and are missing now have ended. They get an empty stream, as there
    // are no points left to show.
    for (auto& [key, touch] : before) {
      if (now.count(key)) continue;
      const NxU32 flags = getActorPairFlags(*key.first, *key.second);
      NxU32 events = NX_NOTIFY_ON_END_TOUCH;
      if (touch.aboveThreshold) events |= NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD;
      events &= flags;
      if (!events) continue;
      NxSceneImpl::Pending p;
      p.pair.actors[0] = key.first, p.pair.actors[1] = key.second;
      p.stream = std::make_unique<NxContactStream>();
      p.events = events;
      m_impl->pending.push_back(std::move(p));
    }
    // This call becomes the history of the next. The explicit clear is needed because a moved-from
    // map is only guaranteed to be valid, not empty.
    before = std::move(now);
    now.clear();
  }
  m_stepping = false;
}

namespace {
// The scene whose steps the current thread runs (set on the scene's own
// thread): its waits for the running step must not wait for themselves.
thread_local const NxScene* tSteppingScene = nullptr;

// How long a caller that waits for the scene's thread polls before it
// sleeps: waking a sleeping thread takes longer than many a step.
constexpr auto kPollTime = std::chrono::microseconds(100);

// A wait this soon after simulate is a caller that steps synchronously.
constexpr auto kAtOnce = std::chrono::microseconds(100);

// How often the scene's thread looks for a step handed over without waking
// it, and for how long after its last step it keeps looking. Waking a
// sleeping thread costs the caller a system call and, on a virtual
// machine, a wake-up of the idle processor (tens of microseconds, a good
// share of a game tick); a step that starts up to a millisecond later is
// still done long before the next frame fetches it.
constexpr auto kWatchInterval = std::chrono::milliseconds(1);
constexpr auto kWatchTime = std::chrono::milliseconds(250);

// Polls until the condition holds or the poll time is over.
template <class Condition>
bool pollFor(Condition holds) {
  const auto end = std::chrono::steady_clock::now() + kPollTime;
  do {
    // Many cheap checks between two clock readings, so that reading the clock does not dominate
    // the loop.
    for (int i = 0; i < 64; ++i) {
      if (holds()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  } while (std::chrono::steady_clock::now() < end);
  // One last look after the time is up. False means that the caller has to sleep on a condition
  // variable instead.
  return holds();
}
}  // namespace

// Puts one job into the job fields. There is room for just one, which is enough because simulate
// waits for the previous step before it starts another.
void NxSceneImpl::startSteps(NxU32 steps, NxReal dt) {
  bool wakeWorker = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    jobSteps = steps;
    jobDt = dt;
    jobWaiting = true;
    jobStart = std::chrono::steady_clock::now();
    // When the last step was waited for at once, this one is kept: it stays in the job fields
    // until joinStep runs it or handOverWaitingJob passes it on.
    jobHandedOver = !callerWaitsAtOnce;
    // Set under the lock, before the thread can take the job. Set later, it could overwrite the
    // false of a step that had already finished, and waiters would never return.
    scene->m_stepRunning.store(true, std::memory_order_release);
    if (!jobHandedOver) return;
    // The thread is started by the first job it is given. Its loop begins by taking the lock, so
    // it sees the job only when all fields are set.
    if (!worker.joinable()) worker = std::thread([this] { workerLoop(); });
    // A thread that is still watching finds the job by itself within kWatchInterval; only one that
    // sleeps without a time limit needs the notification.
    wakeWorker = workerAsleep;
  }
  // Woken after the lock is free, the thread does not wait for it at once.
  if (wakeWorker) wake.notify_one();
}

bool NxSceneImpl::handOverWaitingJob() {
  bool wakeWorker = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Nothing to hand over when the job was taken already or the thread has been told of it.
    if (!jobWaiting || jobHandedOver) return false;
    jobHandedOver = true;
    // The caller evidently does other work while it waits, so the next steps go straight to the
    // thread.
    callerWaitsAtOnce = false;
    if (!worker.joinable()) worker = std::thread([this] { workerLoop(); });
    wakeWorker = workerAsleep;
  }
  if (wakeWorker) wake.notify_one();
  return true;
}

bool NxSceneImpl::jobKeptForCaller() {
  std::lock_guard<std::mutex> guard(lock);
  return jobWaiting && !jobHandedOver;
}

void NxSceneImpl::workerLoop() {
  // Calls made from inside a step wait for the running step as well; this mark lets joinStep
  // return at once instead of blocking on itself.
  tSteppingScene = scene;
  // The thread takes up the steps simulate hands over at the end of its
  // caller's tick: as a batch thread it does not take the processor from
  // that caller when both share one core, but runs after it (or beside it
  // on another core).
  // Scheduling alone: the results are the same on either policy.
  sched_param batch{};
  // The batch policy accepts only priority 0. The result is ignored: if the change is refused, the
  // thread runs under the policy it had.
  batch.sched_priority = 0;
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
  // The lock is held throughout the loop, except inside the waits and while steps run.
  std::unique_lock<std::mutex> guard(lock);
  lastJobEnd = std::chrono::steady_clock::now();
  for (;;) {
    // Tested again after each wake-up, which also covers spurious ones. A job kept for the caller
    // does not end the wait.
    while (!((jobWaiting && jobHandedOver) || stopping)) {
      if (std::chrono::steady_clock::now() - lastJobEnd < kWatchTime) {
        wake.wait_for(guard, kWatchInterval);
      } else {
        // Changed only under the lock, and wait() gives the lock up and falls asleep in one go. A
        // caller therefore either sees true and notifies, or has set the job before the condition
        // was tested.
        workerAsleep = true;
        wake.wait(guard);
        workerAsleep = false;
      }
    }
    // The wait also ends for stopping, but a job that was handed over is run first; the thread
    // ends only when none is left.
    if (!jobWaiting || !jobHandedOver) return;
    // Claims the job while the lock is held, so that joinStep cannot run the same steps.
    jobWaiting = false;
    const NxU32 steps = jobSteps;
    const NxReal dt = jobDt;
    // Released during the steps, so that other threads can ask for the state or begin to wait.
    guard.unlock();
    scene->runSteps(steps, dt);
    guard.lock();
    lastJobEnd = std::chrono::steady_clock::now();
    // Cleared under the lock and before the notification, so that a waiter between its test and
    // its sleep does not miss it.
    scene->m_stepRunning.store(false, std::memory_order_release);
    done.notify_all();
  }
}

// Ends the thread for good, as stopping is not reset. The lock is released before join(), since
// the thread needs it to see the flag. A scene that never handed over a step has no thread to
// join.
void NxSceneImpl::stopWorker() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
    wake.notify_one();
  }
  if (worker.joinable()) worker.join();
}

void NxScene::joinStep() const {
  // Called from inside a step of this scene: the step cannot wait for its own end.
  if (tSteppingScene == this) return;
  NxSceneImpl& impl = *m_impl;
  std::unique_lock<std::mutex> guard(impl.lock);
  if (impl.jobWaiting) {
    // The scene's thread has not taken the step up yet (a caller that
    // fetches right after simulate): it runs here at once, rather than
    // after the time the other thread takes to wake up.
    impl.jobWaiting = false;
    // The job was claimed under the lock, so the scene's thread will not take it; the values are
    // copied before the lock is given up.
    const NxU32 steps = impl.jobSteps;
    const NxReal dt = impl.jobDt;
    // A caller that waits right after simulate keeps the next step to
    // itself: the other thread is not even woken for it.
    impl.callerWaitsAtOnce = std::chrono::steady_clock::now() - impl.jobStart < kAtOnce;
    guard.unlock();
    // This thread may be in the middle of a step of another scene, so the old mark is put back
    // afterwards.
    const NxScene* outer = tSteppingScene;
    tSteppingScene = this;
    const_cast<NxScene*>(this)->runSteps(steps, dt);
    tSteppingScene = outer;
    guard.lock();
    // Ends the step just as workerLoop does, for any other thread that waits for it.
    m_stepRunning.store(false, std::memory_order_release);
    impl.done.notify_all();
    return;
  }
  // The scene's thread needs the lock to finish its step, so polling goes on without it.
  guard.unlock();
  if (pollFor([this] { return !m_stepRunning.load(std::memory_order_acquire); })) return;
  guard.lock();
  // The condition is tested under the lock before sleeping, so a step that ended after the polling
  // is noticed.
  impl.done.wait(guard, [this] { return !m_stepRunning.load(std::memory_order_acquire); });
}

bool NxScene::checkResults(NxSimulationStatus, bool block) {
  // False also when nothing was simulated since the last fetch, not only while a step runs.
  if (!m_started) return false;
  if (block) waitForStep();
  // A caller that asks without waiting waits for the scene's thread: a
  // step kept for the caller goes to it now.
  else if (m_stepRunning.load(std::memory_order_acquire)) m_impl->handOverWaitingJob();
  return !m_stepRunning.load(std::memory_order_acquire);
}

bool NxScene::fetchResults(NxSimulationStatus, bool block, NxU32* errorState) {
  if (errorState) *errorState = 0;
  if (!m_started) return false;
  if (m_stepRunning.load(std::memory_order_acquire)) {
    // A step kept for a caller that used to fetch at once runs now.
    if (!block && !m_impl->jobKeptForCaller()) return false;
    joinStep();
  }
  // Cleared before the reports go out, so the results of one simulate call are fetched once.
  m_started = false;
  m_stepsInFlight = false;
  // The receive buffers are the caller's: written here, on its thread.
  if (m_softResultsDue) {
    m_softResultsDue = false;
    nxSoftWriteResults(*this);
  }
  // A report may release actors; entries naming them are cleared by
  // releaseActor and skipped here.
  std::vector<NxSceneImpl::Pending> pending = std::move(m_impl->pending);
  m_impl->pending.clear();
  // Lets releaseActor and forgetShape reach the entries that are now in this local list; it must
  // be null again before the list goes away.
  m_impl->delivering = &pending;
  for (auto& p : pending) {
    if (!m_contactReport || !p.pair.actors[0] || !p.pair.actors[1]) continue;
    // The stream belongs to the local list, so the receiver may read it only during the callback.
    p.pair.stream = p.stream.get();
    m_contactReport->onContactNotify(p.pair, p.events);
  }
  m_impl->delivering = nullptr;
  return true;
}

// ---------------------------------------------------------------- materials

NxMaterial* NxScene::createMaterial(const NxMaterialDesc& desc) {
  waitForStep();
  if (!desc.isValid()) {
    m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::createMaterial: invalid material descriptor");
    return nullptr;
  }
  // Takes the first free slot from 1 on, so the index of a released material is used again.
  std::size_t slot = 1;
  while (slot < m_materials.size() && m_materials[slot]) ++slot;
  // 0xFFFF stands for "no material" on mesh triangles, so 0xFFFE is the last usable index.
  if (slot > 0xFFFE) {
    m_sdk->report(NXE_OUT_OF_MEMORY, "NxScene::createMaterial: no material index left");
    return nullptr;
  }
  auto* m = new NxMaterial(this, NxMaterialIndex(slot));
  m->loadFromDesc(desc);
  if (slot == m_materials.size()) m_materials.push_back(m);
  else m_materials[slot] = m;
  return m;
}

void NxScene::releaseMaterial(NxMaterial& material) {
  waitForStep();
  const NxMaterialIndex i = material.getMaterialIndex();
  // Material 0 and materials that are not in this scene's table are ignored without a report.
  if (i == 0 || i >= m_materials.size() || m_materials[i] != &material) return;
  // Leaves a hole instead of closing the gap, because an index is a position in this list. Shapes
  // that still name the index use material 0 until the slot is filled again.
  m_materials[i] = nullptr;
  delete &material;
}

// Like the other setters below, waits first, because a running step reads the materials for each
// contact it adds. Values are combined when a point is added, so a change reaches the new points.
void NxMaterial::setRestitution(NxReal r) {
  m_scene->waitForStep();
  m_desc.restitution = r;
}

void NxMaterial::setStaticFriction(NxReal f) {
  m_scene->waitForStep();
  m_desc.staticFriction = f;
}

void NxMaterial::setDynamicFriction(NxReal f) {
  m_scene->waitForStep();
  m_desc.dynamicFriction = f;
}

void NxMaterial::setFlags(NxU32 flags) {
  m_scene->waitForStep();
  m_desc.flags = flags;
}

void NxMaterial::setFrictionCombineMode(NxCombineMode m) {
  m_scene->waitForStep();
  m_desc.frictionCombineMode = m;
}

void NxMaterial::setRestitutionCombineMode(NxCombineMode m) {
  m_scene->waitForStep();
  m_desc.restitutionCombineMode = m;
}

void NxMaterial::loadFromDesc(const NxMaterialDesc& desc) {
  m_scene->waitForStep();
  m_desc = desc;
}

// Does not return null: an index beyond the list or of a released material gives material 0.
NxMaterial* NxScene::getMaterialFromIndex(NxMaterialIndex index) {
  if (index < m_materials.size() && m_materials[index]) return m_materials[index];
  return m_materials[0];
}

// Released slots are still in the list as null and are not counted.
NxU32 NxScene::getNbMaterials() const {
  return NxU32(std::count_if(m_materials.begin(), m_materials.end(), [](NxMaterial* m) { return m != nullptr; }));
}

// ---------------------------------------------------------------- filtering

void NxScene::setGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2, bool enable) {
  waitForStep();
  if (g1 >= 32 || g2 >= 32) {
    m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::setGroupCollisionFlag: groups must be below 32");
    return;
  }
  // Stored both ways round, so that a lookup need not sort the groups.
  m_groupFlags[g1][g2] = m_groupFlags[g2][g1] = enable;
  // The pairs Bullet already holds follow the old rule until the next simulate refreshes the
  // filter. The same goes for the other filter settings below.
  m_impl->filterDirty = true;
}

// Groups of 32 and above are outside the table and collide with nothing.
bool NxScene::getGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2) const {
  return g1 < 32 && g2 < 32 && m_groupFlags[g1][g2];
}

void NxScene::setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2) {
  waitForStep();
  // All three are checked before the first is stored, so a refused call changes nothing.
  for (NxFilterOp op : {op0, op1, op2})
    if (op < NX_FILTEROP_AND || op > NX_FILTEROP_SWAP_AND) {
      m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::setFilterOps: unknown filter operation");
      return;
    }
  m_filterOps[0] = op0, m_filterOps[1] = op1, m_filterOps[2] = op2;
  m_impl->filterDirty = true;
}

void NxScene::getFilterOps(NxFilterOp& op0, NxFilterOp& op1, NxFilterOp& op2) const {
  op0 = m_filterOps[0], op1 = m_filterOps[1], op2 = m_filterOps[2];
}

void NxScene::setFilterBool(bool flag) {
  waitForStep();
  m_filterBool = flag;
  m_impl->filterDirty = true;
}

void NxScene::setFilterConstant0(const NxGroupsMask& mask) {
  waitForStep();
  m_filterConstant0 = mask;
  m_impl->filterDirty = true;
}

void NxScene::setFilterConstant1(const NxGroupsMask& mask) {
  waitForStep();
  m_filterConstant1 = mask;
  m_impl->filterDirty = true;
}

// Each mask is joined with its constant, then the two results with each other; the pair passes
// when "any bit left" equals the filter flag. With OR, OR, AND, empty constants and the flag true,
// bits0 of 1 and 3 leave 1 and pass, while 1 and 2 leave 0 and do not.
bool NxScene::filterMasks(const NxGroupsMask& g0, const NxGroupsMask& g1) const {
  const NxGroupsMask a = NxApplyFilterOp(m_filterOps[0], g0, m_filterConstant0);
  const NxGroupsMask b = NxApplyFilterOp(m_filterOps[1], g1, m_filterConstant1);
  const NxGroupsMask r = NxApplyFilterOp(m_filterOps[2], a, b);
  const bool any = (r.bits0 | r.bits1 | r.bits2 | r.bits3) != 0;
  return any == m_filterBool;
}

bool NxScene::shapesCollide(const NxShape& a, const NxShape& b) const {
  constexpr NxU32 off = NX_SF_DISABLE_COLLISION | NX_TRIGGER_ENABLE;
  // One side with collision disabled or marked as a trigger is enough to refuse the pair.
  if ((a.getFlags() | b.getFlags()) & off) return false;
  if (!getGroupCollisionFlag(a.getGroup(), b.getGroup())) return false;
  return filterMasks(a.getGroupsMask(), b.getGroupsMask());
}

void NxScene::setDominanceGroupPair(NxDominanceGroup g1, NxDominanceGroup g2, NxConstraintDominance& dominance) {
  waitForStep();
  if (g1 >= 32 || g2 >= 32) {
    m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::setDominanceGroupPair: groups must be below 32");
    return;
  }
  // Keeps the order of the groups, unlike the actor group flags, because the two dominance values
  // belong to one side each.
  const NxU32 key = NxU32(g1) << 16 | g2;
  auto it = std::find_if(m_dominance.begin(), m_dominance.end(), [&](auto& e) { return e.first == key; });
  if (it != m_dominance.end()) it->second = dominance;
  else m_dominance.emplace_back(key, dominance);
  const bool zero0 = dominance.dominance0 < 0.5f, zero1 = dominance.dominance1 < 0.5f;
  if (zero0 && zero1)
    m_sdk->report(NXE_INVALID_PARAMETER,
                  "NxScene::setDominanceGroupPair: both sides cannot dominate; the pair acts as equals");
}

// A pair found the other way round is returned with its values exchanged: (0, 1) stored for groups
// 1 and 2 reads as (1, 0) for groups 2 and 1.
NxConstraintDominance NxScene::getDominanceGroupPair(NxDominanceGroup g1, NxDominanceGroup g2) const {
  for (const auto& [key, d] : m_dominance) {
    if (key == (NxU32(g1) << 16 | g2)) return d;
    if (key == (NxU32(g2) << 16 | g1)) return {d.dominance1, d.dominance0};
  }
  return {};
}

void NxScene::setActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2, NxU32 flags) {
  waitForStep();
  // Smaller group first, so that both orders share one entry: (5, 2) and (2, 5) both give 2 << 16
  // | 5 = 131077.
  const NxU32 key = NxU32(std::min(g1, g2)) << 16 | std::max(g1, g2);
  auto it = std::find_if(m_actorPairFlags.begin(), m_actorPairFlags.end(), [&](auto& e) { return e.first == key; });
  if (it != m_actorPairFlags.end()) it->second = flags;
  else m_actorPairFlags.emplace_back(key, flags);
  // The flags can hold NX_IGNORE_PAIR, which the broadphase filter reads.
  m_impl->filterDirty = true;
}

NxU32 NxScene::getActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2) const {
  const NxU32 key = NxU32(std::min(g1, g2)) << 16 | std::max(g1, g2);
  for (const auto& [k, f] : m_actorPairFlags)
    if (k == key) return f;
  return 0;
}

// A flag counts when either actor or their group pair asks for it.
NxU32 NxScene::getActorPairFlags(const NxActor& a, const NxActor& b) const {
  return getActorGroupPairFlags(a.getGroup(), b.getGroup()) | a.getContactReportFlags() | b.getContactReportFlags();
}

// ---------------------------------------------------------------- actors

NxActor* NxScene::createActor(const NxActorDesc& desc) {
  waitForStep();
  // True after the wait only for a call from inside a step, where the lists of actors and bodies
  // are in use.
  if (m_stepping) {
    m_sdk->report(NXE_INVALID_OPERATION, "NxScene::createActor: the scene is simulating");
    return nullptr;
  }
  if (!desc.isValid()) {
    m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::createActor: invalid actor descriptor");
    return nullptr;
  }
  NxActor* actor = new NxActor(this, desc);
  m_actors.push_back(actor);
  return actor;
}

void NxScene::releaseActor(NxActor& actor) {
  waitForStep();
  if (m_stepping) {
    m_sdk->report(NXE_INVALID_OPERATION, "NxScene::releaseActor: the scene is simulating");
    return;
  }
  // The actor is looked up by address before it is used, so a foreign one is reported and left
  // alone.
  auto it = std::find(m_actors.begin(), m_actors.end(), &actor);
  if (it == m_actors.end()) {
    m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::releaseActor: not an actor of this scene");
    return;
  }
  m_actors.erase(it);
  // Clears the names instead of erasing the entries, because fetchResults may be walking this very
  // list while a report releases the actor.
  auto forget = [&](std::vector<NxSceneImpl::Pending>& list) {
    for (auto& p : list)
      if (p.pair.actors[0] == &actor || p.pair.actors[1] == &actor) p.pair.actors[0] = p.pair.actors[1] = nullptr;
  };
  forget(m_impl->pending);
  if (m_impl->delivering) forget(*m_impl->delivering);
  // The touch entries go without an end-of-touch event. Left in place, they would name a deleted
  // actor in the next comparison.
  for (auto* map : {&m_impl->touching, &m_impl->previousTouching})
    for (auto i = map->begin(); i != map->end();)
      i = (i->first.first == &actor || i->first.second == &actor) ? map->erase(i) : std::next(i);
  // A field that was attached to the actor stays, and its pose then counts as a world pose (see
  // getPose).
  for (NxForceField* f : m_forceFields)
    if (f->m_desc.actor == &actor) f->m_desc.actor = nullptr;
  // The wheels compare shape pointers, so this has to happen while the shapes still exist.
  for (NxShape* s : actor.m_shapes) nxForgetWheelContacts(*this, s);
  delete &actor;
}

// ---------------------------------------------------------------- ray casts

namespace {

// Collects the objects whose bounds the ray crosses; the shapes are tested
// one by one afterwards. The list is the caller's, kept between casts.
struct CandidateCollector : public btCollisionWorld::RayResultCallback {
  explicit CandidateCollector(std::vector<btCollisionObject*>& list) : objects(list) { objects.clear(); }
  // Used as a hook: the broadphase asks here for each object the ray may meet. The object is
  // noted, and false keeps Bullet from testing its shape itself.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    return false;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult&, bool) override { return 1.0f; }
  std::vector<btCollisionObject*>& objects;
};

struct ShapeHitCallback : public btCollisionWorld::ClosestRayResultCallback {
  ShapeHitCallback(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    // Bullet reports a further hit on the shape only when it is nearer, so the last triangle noted
    // is that of the closest hit. Shapes without triangles give -1.
    triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
  }
  int triangle = -1;
};

}  // namespace

namespace {

// Collects the objects whose broadphase volumes overlap a box.
struct BoxCandidateCollector : public btBroadphaseAabbCallback {
  explicit BoxCandidateCollector(std::vector<btCollisionObject*>& list) : objects(list) { objects.clear(); }
  bool process(const btBroadphaseProxy* proxy) override {
    objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    // True asks for the next object; false would end the query.
    return true;
  }
  std::vector<btCollisionObject*>& objects;
};

// Whether the ray from..to meets the object's broadphase volume, by the
// test the broadphase's own ray query makes on it.
bool rayMeetsVolume(const btCollisionObject* object, const btVector3& from, const btVector3& to) {
  // The cast relies on the scene's broadphase being a btDbvtBroadphase, as NxSceneImpl creates it.
  // An object without a proxy is not in the world and cannot be met.
  const auto* proxy = static_cast<const btDbvtProxy*>(object->getBroadphaseHandle());
  if (proxy == nullptr || proxy->leaf == nullptr) return false;
  btVector3 dir = to - from;
  dir.normalize();
  // A ray parallel to an axis would divide by zero there; a very large value takes the place of
  // infinity.
  const btVector3 inverse(dir[0] == 0.0f ? BT_LARGE_FLOAT : 1.0f / dir[0],
                          dir[1] == 0.0f ? BT_LARGE_FLOAT : 1.0f / dir[1],
                          dir[2] == 0.0f ? BT_LARGE_FLOAT : 1.0f / dir[2]);
  const unsigned signs[3] = {inverse[0] < 0.0f, inverse[1] < 0.0f, inverse[2] < 0.0f};
  // The length of the ray, as dir is a unit vector: from the origin to (0, 0, 10) gives 10.
  const btScalar lambdaMax = dir.dot(to - from);
  const btVector3 bounds[2] = {proxy->leaf->volume.Mins(), proxy->leaf->volume.Maxs()};
  btScalar tmin = 1.0f;
  return btRayAabb2(from, inverse, signs, bounds, tmin, 0.0f, lambdaMax);
}

// The hits of the ray on the shapes of the candidate objects, nearest first.
NxU32 castAmong(NxScene& scene, const std::vector<btCollisionObject*>& candidates, const NxRay& ray, NxShapesType type,
                NxU32 groups, NxReal maxDist, const NxGroupsMask* mask, std::vector<NxRaycastHit>& hits,
                const NxActor* skip, bool testVolumes);

}  // namespace

NxU32 nxCastRay(NxScene& scene, const NxRay& ray, NxShapesType type, NxU32 groups, NxReal maxDist,
                const NxGroupsMask* mask, std::vector<NxRaycastHit>& hits, const NxActor* skip) {
  NxVec3 dir = ray.dir;
  // normalize() returns the former length, so a zero direction is refused here. The negated
  // comparison also refuses a NaN distance. The copy leaves the caller's ray as it is.
  if (!ray.orig.isFinite() || !dir.isFinite() || dir.normalize() <= 0.0f || !(maxDist > 0.0f)) return 0;
  const NxReal length = std::min(maxDist, kMaxRayLength);
  const btVector3 from = toBt(ray.orig), to = toBt(ray.orig + dir * length);
  // Casts run one at a time on a thread and call out to nobody, so the
  // candidate list of the thread is reused.
  thread_local std::vector<btCollisionObject*> candidateList;
  CandidateCollector candidates(candidateList);
  scene.getImpl()->world->rayTest(from, to, candidates);
  // No volume test is needed, since rayTest has just made it for each candidate.
  return castAmong(scene, candidates.objects, ray, type, groups, maxDist, mask, hits, skip, false);
}

// The list is cleared first. The box is only a coarse choice, so nxCastRayAmong tests each
// object's volume against the ray again.
void nxRayCandidates(NxScene& scene, const NxVec3& lo, const NxVec3& hi, std::vector<btCollisionObject*>& objects) {
  BoxCandidateCollector collector(objects);
  scene.getImpl()->broadphase->aabbTest(toBt(lo), toBt(hi), collector);
}

NxU32 nxCastRayAmong(NxScene& scene, const std::vector<btCollisionObject*>& candidates, const NxRay& ray,
                     NxShapesType type, NxU32 groups, NxReal maxDist, const NxGroupsMask* mask,
                     std::vector<NxRaycastHit>& hits, const NxActor* skip) {
  // The volume test narrows the box's candidates to those the broadphase would have given for this
  // ray.
  return castAmong(scene, candidates, ray, type, groups, maxDist, mask, hits, skip, true);
}

namespace {

// Shared by both ways of casting. Hits are appended and then the whole list is sorted and counted,
// so callers pass an empty one. A refused ray returns 0 and leaves the list alone.
NxU32 castAmong(NxScene& scene, const std::vector<btCollisionObject*>& candidates, const NxRay& ray, NxShapesType type,
                NxU32 groups, NxReal maxDist, const NxGroupsMask* mask, std::vector<NxRaycastHit>& hits,
                const NxActor* skip, bool testVolumes) {
  NxVec3 dir = ray.dir;
  if (!ray.orig.isFinite() || !dir.isFinite() || dir.normalize() <= 0.0f || !(maxDist > 0.0f)) return 0;
  const NxReal length = std::min(maxDist, kMaxRayLength);
  const btVector3 from = toBt(ray.orig), to = toBt(ray.orig + dir * length);
  btTransform fromT, toT;
  fromT.setIdentity(), toT.setIdentity();
  fromT.setOrigin(from), toT.setOrigin(to);
  for (btCollisionObject* object : candidates) {
    if (testVolumes && !rayMeetsVolume(object, from, to)) continue;
    NxActor* actor = actorOf(object);
    // Cloth and soft bodies have no actor and are not hit. A null skip leaves out nobody.
    if (!actor || actor == skip) continue;
    const NxU32 kind = actor->isDynamic() ? NX_DYNAMIC_SHAPES : NX_STATIC_SHAPES;
    if (!(type & kind)) continue;
    const int part = object->getUserIndex();
    // A static actor's part stands for one shape only; testing all shapes for each part would give
    // the same hit several times.
    const NxU32 first = part >= 0 ? NxU32(part) : 0;
    const NxU32 last = part >= 0 ? std::min(NxU32(part) + 1, actor->getNbShapes()) : actor->getNbShapes();
    for (NxU32 i = first; i < last; ++i) {
      NxShape* shape = actor->getShapes()[i];
      if (shape->getFlags() & (NX_SF_DISABLE_RAYCASTING | NX_SF_DISABLE_SCENE_QUERIES)) continue;
      if (shape->getType() == NX_SHAPE_WHEEL) continue;  // a wheel is a ray itself, not a solid
      // groups is a set of bits: 5 (binary 101) lets the ray hit shapes of groups 0 and 2.
      if (!((groups >> shape->getGroup()) & 1u)) continue;
      if (mask && !scene.filterMasks(*mask, shape->getGroupsMask())) continue;
      // A fresh callback for each shape, so that a near hit on one does not hide the hits on
      // others.
      ShapeHitCallback cb(from, to);
      // A static actor's shape is a collision object of its own, placed at
      // the shape's world pose whenever the actor moves: its pose is read,
      // not made again from the actor's and the shape's for every ray.
      const btTransform shapeWorld = part >= 0 ? object->getWorldTransform() : actor->getImpl()->shapeWorld(*shape);
      btCollisionWorld::rayTestSingle(fromT, toT, object, static_cast<btCollisionShape*>(shape->getInternal()),
                                      shapeWorld, cb);
      if (!cb.hasHit()) continue;
      NxRaycastHit hit;
      hit.shape = shape;
      // Bullet gives the hit as a part of the way: 0.25 on a ray of 40 is a distance of 10.
      hit.distance = cb.m_closestHitFraction * length;
      hit.worldImpact = ray.orig + dir * hit.distance;
      hit.worldNormal = toNx(cb.m_hitNormalWorld);
      hit.worldNormal.normalize();
      hit.faceID = hit.internalFaceID = cb.triangle >= 0 ? NxU32(cb.triangle) : 0;
      hit.materialIndex = shape->getMaterial();
      if (shape->getType() == NX_SHAPE_MESH && cb.triangle >= 0) {
        const NxMaterialIndex m =
            static_cast<NxTriangleMeshShape*>(shape)->getTriangleMesh().getTriangleMaterial(NxU32(cb.triangle));
        // The triangle's own material, when it has one, goes before the shape's, as for contacts
        // in materialOf.
        if (m != 0xFFFF) hit.materialIndex = m;
      }
      hit.flags = NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_DISTANCE | NX_RAYCAST_MATERIAL |
                  (shape->getType() == NX_SHAPE_MESH ? NX_RAYCAST_FACE_INDEX : 0);
      hits.push_back(hit);
    }
  }
  // A ray meets a shape or two: a stable insertion sort, without the
  // buffer a library stable sort takes from the heap on every call.
  for (std::size_t i = 1; i < hits.size(); ++i) {
    const NxRaycastHit hit = hits[i];
    std::size_t j = i;
    // Strictly less, so that hits at the same distance keep the order in which they were found.
    for (; j > 0 && hit.distance < hits[j - 1].distance; --j) hits[j] = hits[j - 1];
    hits[j] = hit;
  }
  return NxU32(hits.size());
}

}  // namespace

// Tests this one shape alone: neither its flags nor its group or mask are asked, and other shapes
// do not hide it.
bool NxShape::raycast(const NxRay& worldRay, NxReal maxDist, NxU32, NxRaycastHit& hit, bool) const {
  m_actor->getScene().waitForStep();
  NxVec3 dir = worldRay.dir;
  if (!worldRay.orig.isFinite() || !dir.isFinite() || dir.normalize() <= 0.0f || !(maxDist > 0.0f)) return false;
  const NxReal length = std::min(maxDist, kMaxRayLength);
  const btVector3 from = toBt(worldRay.orig), to = toBt(worldRay.orig + dir * length);
  btTransform fromT, toT;
  fromT.setIdentity(), toT.setIdentity();
  fromT.setOrigin(from), toT.setOrigin(to);
  ShapeHitCallback cb(from, to);
  NxActorImpl& impl = *m_actor->getImpl();
  btCollisionWorld::rayTestSingle(fromT, toT, impl.object.get(), static_cast<btCollisionShape*>(m_internal),
                                  impl.shapeWorld(*this), cb);
  if (!cb.hasHit()) return false;
  // Written only after a hit, so a miss leaves the caller's structure unchanged.
  hit = NxRaycastHit();
  hit.shape = const_cast<NxShape*>(this);
  hit.distance = cb.m_closestHitFraction * length;
  hit.worldImpact = worldRay.orig + dir * hit.distance;
  hit.worldNormal = toNx(cb.m_hitNormalWorld);
  hit.worldNormal.normalize();
  hit.faceID = hit.internalFaceID = cb.triangle >= 0 ? NxU32(cb.triangle) : 0;
  // The shape's material, even on a mesh whose triangles carry their own.
  hit.materialIndex = m_material;
  hit.flags = NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_DISTANCE;
  return true;
}

NxU32 NxScene::raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapesType,
                                NxU32 groups, NxReal maxDist, NxU32, const NxGroupsMask* groupsMask) {
  waitForStep();
  std::vector<NxRaycastHit> hits;
  nxCastRay(*this, worldRay, shapesType, groups, maxDist, groupsMask, hits);
  NxU32 n = 0;
  // Nearest first. The hit at which the report asks to stop is still counted in the result.
  for (const NxRaycastHit& hit : hits) {
    ++n;
    if (!report.onHit(hit)) break;
  }
  return n;
}

NxShape* NxScene::raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit, NxU32 groups,
                                      NxReal maxDist, NxU32, const NxGroupsMask* groupsMask) {
  waitForStep();
  std::vector<NxRaycastHit> hits;
  // On a miss, hit is left as it was; otherwise the first entry of the sorted list is the closest.
  if (!nxCastRay(*this, worldRay, shapeType, groups, maxDist, groupsMask, hits)) return nullptr;
  hit = hits.front();
  return hit.shape;
}

bool NxScene::raycastAnyShape(const NxRay& worldRay, NxShapesType shapesType, NxU32 groups, NxReal maxDist,
                              const NxGroupsMask* groupsMask) {
  waitForStep();
  std::vector<NxRaycastHit> hits;
  // Runs the full cast, so its answer follows the same filters as the two above.
  return nxCastRay(*this, worldRay, shapesType, groups, maxDist, groupsMask, hits) > 0;
}

// ---------------------------------------------------------------- force fields

NxVec3 NxForceFieldLinearKernel::evaluate(const NxVec3& p, const NxVec3& v) const {
  const NxForceFieldLinearKernelDesc& d = m_desc;
  // Position and velocity are in the field's frame, and so is the force. The multipliers act on
  // the distance from the target values, so the force is just the constant when both targets are
  // met.
  NxVec3 f = d.constant + d.positionMultiplier * (p - d.positionTarget) + d.velocityMultiplier * (v - d.velocityTarget);
  const NxReal r = p.magnitude();
  for (int k = 0; k < 3; ++k) {
    // Weakens each axis on its own with the distance from the field's origin: a linear falloff of
    // 0.5 at distance 2 gives 2 and halves the force. A divisor that is zero or negative is not
    // applied, as it would blow the force up or turn it round.
    const NxReal div = 1.0f + d.falloffLinear[k] * r + d.falloffQuadratic[k] * r * r;
    if (div > 0.0f) f[k] /= div;
  }
  return f;
}

NxForceField::NxForceField(NxScene* s, const NxForceFieldDesc& d) : m_scene(s), m_desc(d) {
  // The field keeps copies of the shape descriptors. The copied list is emptied because it points
  // to the caller's objects, which may be gone after the call.
  for (const NxForceFieldShapeDesc* shape : d.includeGroupShapes) m_shapes.emplace_back(shape->clone());
  m_desc.includeGroupShapes.clear();
}

NxForceField::~NxForceField() = default;

// For a field attached to an actor this is the pose relative to the actor, otherwise the one in
// the world.
void NxForceField::setPose(const NxMat34& pose) {
  m_scene->waitForStep();
  m_desc.pose = pose;
}

void NxForceFieldLinearKernel::setConstant(const NxVec3& c) {
  m_scene->waitForStep();
  m_desc.constant = c;
}

NxMat34 NxForceField::getPose() const {
  return m_desc.actor ? m_desc.actor->getGlobalPose() * m_desc.pose : m_desc.pose;
}

NxForceFieldLinearKernel* NxScene::createForceFieldLinearKernel(const NxForceFieldLinearKernelDesc& desc) {
  waitForStep();
  if (!desc.isValid() || m_stepping) {
    m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::createForceFieldLinearKernel: invalid descriptor");
    return nullptr;
  }
  auto* k = new NxForceFieldLinearKernel(this, desc);
  k->userData = desc.userData;
  m_kernels.push_back(k);
  return k;
}

void NxScene::releaseForceFieldLinearKernel(NxForceFieldLinearKernel& kernel) {
  waitForStep();
  // A field keeps a plain pointer to its kernel, so a kernel in use must stay.
  for (NxForceField* f : m_forceFields)
    if (f->m_desc.kernel == &kernel) {
      m_sdk->report(NXE_INVALID_OPERATION, "NxScene::releaseForceFieldLinearKernel: a force field still uses it");
      return;
    }
  auto it = std::find(m_kernels.begin(), m_kernels.end(), &kernel);
  if (it == m_kernels.end()) return;
  m_kernels.erase(it);
  delete &kernel;
}

NxForceField* NxScene::createForceField(const NxForceFieldDesc& desc) {
  waitForStep();
  // The kernel has to be one of this scene's, since only those are checked for use before they are
  // released.
  if (!desc.isValid() || m_stepping || std::find(m_kernels.begin(), m_kernels.end(), desc.kernel) == m_kernels.end()) {
    m_sdk->report(NXE_INVALID_PARAMETER, "NxScene::createForceField: invalid descriptor");
    return nullptr;
  }
  auto* f = new NxForceField(this, desc);
  f->userData = desc.userData;
  m_forceFields.push_back(f);
  return f;
}

void NxScene::releaseForceField(NxForceField& field) {
  waitForStep();
  auto it = std::find(m_forceFields.begin(), m_forceFields.end(), &field);
  if (it == m_forceFields.end()) return;
  m_forceFields.erase(it);
  delete &field;
}

// Called before each step, because Bullet drops the forces after it.
void NxScene::applyForceFields(NxReal dt) {
  (void)dt;
  for (NxForceField* field : m_forceFields) {
    const NxForceFieldDesc& d = field->m_desc;
    if (d.rigidBodyType == NX_FF_TYPE_NO_INTERACTION) continue;
    const NxMat34 pose = field->getPose();
    const NxMat34 inverse = pose.getInverseRT();
    for (NxActor* a : m_actors) {
      NxActorImpl& impl = *a->getImpl();
      // Static actors have no body, and a kinematic body does not answer to forces.
      if (!impl.body || a->readBodyFlag(NX_BF_KINEMATIC)) continue;
      // One shape that passes both the group and the mask test brings in the whole actor.
      bool member = false;
      for (NxU32 i = 0; i < a->getNbShapes() && !member; ++i) {
        const NxShape& s = *a->getShapes()[i];
        member = getGroupCollisionFlag(d.group, s.getGroup()) && filterMasks(d.groupsMask, s.getGroupsMask());
      }
      if (!member) continue;
      // Only the centre of mass is tested, so a body is either wholly inside the field or wholly
      // outside, however large it is.
      const NxVec3 p = inverse * a->getCMassGlobalPosition();
      // A field without shapes has no bounds and acts everywhere.
      bool inside = field->m_shapes.empty();
      for (const auto& shape : field->m_shapes)
        if (shape->contains(shape->pose.getInverseRT() * p)) inside = true;
      if (!inside) continue;
      // A velocity is a direction, so it is only turned into the field's frame and not moved by
      // its origin.
      const NxVec3 v = inverse.M * a->getLinearVelocity();
      NxVec3 f = pose.M * d.kernel->evaluate(p, v);
      // For this type the kernel's result is an acceleration, and the mass makes it a force: 9.81
      // on 1200 kg is 11772.
      if (d.rigidBodyType == NX_FF_TYPE_GRAVITATIONAL) f *= impl.mass;
      impl.body->applyCentralForce(toBt(f));
      // A sleeping body would ignore the force, so it is woken and stays awake as long as the
      // field acts on it.
      impl.body->activate(true);
    }
  }
}

// ---------------------------------------------------------------- contact streams

NxContactStreamIterator::NxContactStreamIterator(NxConstContactStream stream) : m_stream(stream) {
  // Without a stream there are no pairs, and all the getters give their empty values.
  if (!stream) return;
  const auto& points = stream->points;
  std::size_t start = 0;
  // Cuts the points into half-open ranges of the same shape pair: A, A, B gives (0, 2) and (2, 3).
  // The loop goes one past the end to close the last range; the size is tested first, so no point
  // is read there.
  for (std::size_t i = 1; i <= points.size(); ++i) {
    if (i == points.size() || points[i].shapes[0] != points[start].shapes[0] ||
        points[i].shapes[1] != points[start].shapes[1]) {
      if (i > start) m_pairs.emplace_back(start, i);
      start = i;
    }
  }
}

// Starts before the first pair, so it must be called once before anything is read. The patch and
// point positions are reset for each pair.
bool NxContactStreamIterator::goNextPair() {
  m_pair = m_pair == static_cast<std::size_t>(-1) ? 0 : m_pair + 1;
  m_inPatch = m_patchDone = m_pointStarted = false;
  return m_pair < m_pairs.size();
}

bool NxContactStreamIterator::goNextPatch() {
  // All points of a pair form one patch, so the second call for the same pair returns false.
  if (m_pair >= m_pairs.size() || m_patchDone) return false;
  m_patchDone = m_inPatch = true;
  m_pointStarted = false;
  NxVec3 sum;
  for (std::size_t i = m_pairs[m_pair].first; i < m_pairs[m_pair].second; ++i) sum += m_stream->points[i].normal;
  // The average direction of the normals: (1, 0, 0) and (0, 1, 0) give (0.707, 0.707, 0).
  sum.normalize();
  m_patchNormal = sum;
  return true;
}

bool NxContactStreamIterator::goNextPoint() {
  // Needs goNextPatch first; without it there are no points to walk.
  if (m_pair >= m_pairs.size() || !m_inPatch) return false;
  if (!m_pointStarted) {
    m_pointStarted = true;
    m_point = m_pairs[m_pair].first;
  } else {
    ++m_point;
  }
  return m_point < m_pairs[m_pair].second;
}

// Null before the first point and after the last, which is what lets the getters below be called
// at any time.
const NxContactPoint* NxContactStreamIterator::current() const {
  if (m_pair >= m_pairs.size() || !m_pointStarted || m_point >= m_pairs[m_pair].second) return nullptr;
  return &m_stream->points[m_point];
}

NxShape* NxContactStreamIterator::getShape(NxU32 index) const {
  if (m_pair >= m_pairs.size() || index > 1) return nullptr;
  // The shapes are the same for all points of a pair, so the first one answers. It can be null
  // when the shape was released in the meantime.
  return m_stream->points[m_pairs[m_pair].first].shapes[index];
}

NxU32 NxContactStreamIterator::getNumPoints() const {
  return m_pair < m_pairs.size() ? NxU32(m_pairs[m_pair].second - m_pairs[m_pair].first) : 0u;
}

NxU32 NxContactStreamIterator::getNumPointsRemaining() const {
  if (m_pair >= m_pairs.size() || !m_inPatch) return 0;
  // Counts the points after the current one: with three points the answer is 3 before the first
  // goNextPoint and 2 after it.
  const std::size_t next = m_pointStarted ? m_point + 1 : m_pairs[m_pair].first;
  return next < m_pairs[m_pair].second ? NxU32(m_pairs[m_pair].second - next) : 0u;
}

const NxVec3& NxContactStreamIterator::getPoint() const {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  static const NxVec3 none;
  const NxContactPoint* p = current();
  return p ? p->point : none;
}

NxReal NxContactStreamIterator::getSeparation() const {
  const NxContactPoint* p = current();
  return p ? p->separation : 0.0f;
}

NxReal NxContactStreamIterator::getPointNormalForce() const {
  const NxContactPoint* p = current();
  return p ? p->normalForce : 0.0f;
}

// Covers each place where a stream may still be read: reports that wait, reports that fetchResults
// is handing out, and the touches of this call and the one before. The points themselves stay, so
// counts and forces do not change.
void NxSceneImpl::forgetShape(NxShape* shape) {
  auto scrub = [shape](NxContactStream& stream) {
    for (NxContactPoint& p : stream.points)
      for (NxShape*& s : p.shapes)
        if (s == shape) s = nullptr;
  };
  for (auto& p : pending)
    if (p.stream) scrub(*p.stream);
  if (delivering)
    for (auto& p : *delivering)
      if (p.stream) scrub(*p.stream);
  for (auto* map : {&touching, &previousTouching})
    for (auto& entry : *map) scrub(entry.second.stream);
}
