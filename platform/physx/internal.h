// The Bullet side of the physics layer (for the layer's own sources only).
#pragma once

#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/physx/NxCooking.h"
#include "platform/physx/NxPhysics.h"

inline btVector3 toBt(const NxVec3& v) { return {v.x, v.y, v.z}; }
inline NxVec3 toNx(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

inline btTransform toBt(const NxMat34& m) {
  btMatrix3x3 b(m.M.m[0][0], m.M.m[0][1], m.M.m[0][2], m.M.m[1][0], m.M.m[1][1], m.M.m[1][2], m.M.m[2][0], m.M.m[2][1],
                m.M.m[2][2]);
  return btTransform(b, toBt(m.t));
}

inline NxMat34 toNx(const btTransform& t) {
  NxMat34 m;
  const btMatrix3x3& b = t.getBasis();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.M.m[r][c] = b[r][c];
  m.t = toNx(t.getOrigin());
  return m;
}

// The Bullet mesh behind a triangle mesh, shared by every shape that uses it.
struct NxTriangleMeshBullet {
  struct AlignedFree {
    void operator()(void* p) const { btAlignedFree(p); }
  };
  std::unique_ptr<btTriangleIndexVertexArray> array;
  // A collision tree read from the cache lives in this buffer, which
  // outlives the shape (the shape does not own such a tree).
  std::unique_ptr<void, AlignedFree> treeBuffer;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  std::unique_ptr<btTriangleInfoMap> edges;  // for the inner-edge correction
};

// Gives the mesh's array its shape with the collision tree and the inner-edge
// data: read from the collision cache when it holds them for this data (see
// physx::setCollisionCacheFolder), else built (and written there).
void buildTriangleMeshCollision(const NxCookedTriangleMesh& data, NxTriangleMeshBullet& bullet,
                                const std::function<void(const std::string&)>& warn);

// One touching actor pair during a simulate call.
struct NxTouch {
  NxContactStream stream;
  NxVec3 normalImpulse;
  NxVec3 frictionImpulse;
  NxU32 lastStep = 0;
  bool aboveThreshold = false;
};

struct NxActorImpl {
  NxActorImpl(NxActor* owner, NxScene* scene) : actor(owner), scene(scene) {}
  ~NxActorImpl();

  // Builds the collision shape from the actor's shapes (directly for one
  // shape at the body's origin, else a compound) and puts the object into
  // the world (again).
  void rebuild();
  void removeFromWorld();
  void addToWorld();
  // Mass and inertia from the shapes (density per shape or the given one).
  void computeMass(NxReal actorDensity, NxReal givenMass, const NxVec3& givenInertia);
  btTransform bodyTransform() const { return object->getWorldTransform(); }
  NxMat34 childPose(const NxShape& shape) const;  // relative to the body frame
  btTransform shapeWorld(const NxShape& shape) const;
  NxShape* shapeFromChild(int childIndex) const;
  // The shape of a contact or ray on a collision object of an actor.
  static NxShape* shapeOf(const btCollisionObject* object, int childIndex);
  void placeParts();
  void setPartFlags(int flags);
  static NxShape* createShape(NxActor* actor, const NxShapeDesc& desc);

  NxActor* actor;
  NxScene* scene;
  // A btRigidBody when dynamic. For a static actor it only holds the pose;
  // its shapes are the parts in the world, one collision object each
  // (user index = the shape's place).
  std::unique_ptr<btCollisionObject> object;
  std::vector<std::unique_ptr<btCollisionObject>> parts;
  btRigidBody* body = nullptr;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btEmptyShape> empty;
  NxMat34 massLocal;  // centre-of-mass frame in the actor frame
  NxReal mass = 0.0f;
  NxVec3 inertia;
  NxU32 bodyFlags = 0;
  NxReal contactReportThreshold = NX_MAX_REAL;
  bool inWorld = false;
  bool hasKinematicTarget = false;
  NxMat34 kinematicTarget;
  btTransform kinematicStart;  // where the move of this simulate call starts
  NxReal sleepLinear = 0.15f, sleepAngular = 0.14f;
  NxReal maxAngular = 7.0f;  // rad/s; not above after any step
  // Forces and torques added since the last simulate; they act in each
  // of its steps.
  NxVec3 userForce, userTorque;
  int wheels = 0;  // wheel shapes of the actor
};

struct NxSceneImpl;

// Decides in the broadphase whether two actors may touch.
struct NxOverlapFilter : public btOverlapFilterCallback {
  explicit NxOverlapFilter(NxScene* s) : scene(s) {}
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
  NxScene* scene;
};

// The contact solver with dominance: in a contact between two dominance
// groups whose pair says (0, 1) or (1, 0), the side with 0 acts as if its
// mass were infinite (it pushes the other and is not pushed back).
class NxDominanceSolver : public btSequentialImpulseConstraintSolver {
 public:
  explicit NxDominanceSolver(NxScene* s) : scene(s) { fixed.setUserPointer(nullptr); }

 protected:
  void convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) override;

 private:
  // Makes side (0 or 1) of the constraints [from, to) of a pool unmoved by them.
  void pinSide(btConstraintArray& pool, int from, int to, int side, int fixedId);
  NxScene* scene;
  btCollisionObject fixed;  // stands for "infinite mass" in the solver
};

struct NxSceneImpl {
  explicit NxSceneImpl(NxScene* scene);
  ~NxSceneImpl();

  // Whether any shape of a may touch any shape of b.
  // partA / partB: the shape of a static actor's part, or -1 for all shapes.
  bool actorsMayCollide(const NxActor& a, const NxActor& b, int partA = -1, int partB = -1) const;
  // Drops the pairs the filter now refuses and lets the broadphase find
  // the ones it now allows.
  void refreshFilter();
  // After one fixed step: the touching pairs with their forces.
  void gatherContacts(NxReal dt);

  NxScene* scene;
  std::unique_ptr<btDefaultCollisionConfiguration> config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<NxDominanceSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::unique_ptr<NxOverlapFilter> filter;
  bool filterDirty = false;

  // Touching pairs of the running simulate call and of the one before.
  std::map<std::pair<NxActor*, NxActor*>, NxTouch> touching, previousTouching;
  // Reports waiting for fetchResults.
  struct Pending {
    NxContactPair pair;
    NxU32 events;
    std::unique_ptr<NxContactStream> stream;
  };
  std::vector<Pending> pending;
  std::vector<Pending>* delivering = nullptr;  // the reports fetchResults is handing out

  // A released shape: contact streams still to be read name it as null.
  void forgetShape(NxShape* shape);

  // The scene's thread: started by the first step handed to it, ended with
  // the scene. A caller that waits for its steps right after simulate
  // (tests, tools) keeps them: they run in its wait, and the thread is not
  // woken for them. While steps come one after the other the thread looks
  // for the next one every kWatchInterval by itself, so that a hand-over
  // costs the caller no wake-up; after kWatchTime without one it sleeps
  // until it is woken.
  void startSteps(NxU32 steps, NxReal dt);
  // Hands a step kept for the caller to the thread; false when there is
  // none.
  bool handOverWaitingJob();
  // Whether a step waits that the thread was not woken for.
  bool jobKeptForCaller();
  void stopWorker();
  void workerLoop();
  std::thread worker;
  std::mutex lock;
  std::condition_variable wake;  // a job for the worker, or its end
  std::condition_variable done;  // the worker finished a job
  bool jobWaiting = false;
  bool stopping = false;
  NxU32 jobSteps = 0;
  NxReal jobDt = 0.0f;
  std::chrono::steady_clock::time_point jobStart;
  bool jobHandedOver = false;                        // the thread was woken for the waiting step
  bool callerWaitsAtOnce = false;                    // the last step was waited for right after simulate
  bool workerAsleep = false;                         // the thread waits until it is woken
  std::chrono::steady_clock::time_point lastJobEnd;  // the end of the thread's last step

  // The actor count at the last step with cloth or soft bodies: a change
  // means shapes went or came (see nxSoftBeforeStep).
  NxU32 softActorCount = 0;
};

NxActor* actorOf(const btCollisionObject* object);

// Every shape the ray meets (nearest first), as NxScene::raycastAllShapes;
// the shapes of skip (a wheel's own body) are not tested at all.
NxU32 nxCastRay(NxScene& scene, const NxRay& ray, NxShapesType type, NxU32 groups, NxReal maxDist,
                const NxGroupsMask* mask, std::vector<NxRaycastHit>& hits, const NxActor* skip = nullptr);
// The objects whose broadphase volumes overlap the box: the candidates of
// several short rays in one place (a car's wheels), gathered once.
void nxRayCandidates(NxScene& scene, const NxVec3& lo, const NxVec3& hi, std::vector<btCollisionObject*>& objects);
// nxCastRay over candidates that nxRayCandidates gathered for a box holding
// the whole ray: the hits nxCastRay gives, nearest first.
NxU32 nxCastRayAmong(NxScene& scene, const std::vector<btCollisionObject*>& candidates, const NxRay& ray,
                     NxShapesType type, NxU32 groups, NxReal maxDist, const NxGroupsMask* mask,
                     std::vector<NxRaycastHit>& hits, const NxActor* skip = nullptr);
// One step of an actor's wheels: suspension and tyre forces onto its body.
void nxStepWheels(NxActor& actor, NxReal dt);
// A shape goes away: wheels that touched it touch nothing.
void nxForgetWheelContacts(NxScene& scene, NxShape* gone);
