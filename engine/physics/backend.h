// The Bullet side of the physics module (private to engine/physics).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/physics/physics.h"

namespace engine {

inline btVector3 toBt(const Vec3& v) { return {v.x, v.y, v.z}; }
inline btQuaternion toBt(const Quat& q) { return {q.x, q.y, q.z, q.w}; }
inline Vec3 fromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat fromBt(const btQuaternion& q) { return quatXYZW(q.x(), q.y(), q.z(), q.w()); }

// Where a body's object was at the last sync and, while the body is parked (see BodyEntry), at
// the sync before, with the number of syncs it was parked at (counted up to 2). A parked body
// is not read at every sync: from `followedFrom` on, its transform keeps what is needed to work
// out its placements at the last two syncs, and they are worked out only when it leaves the
// parked list (see PhysicsBackend::catchUp).
struct Placement {
  Vec3 lastPos{0};
  Quat lastRot = identityRotation();
  Vec3 previousPos{0};
  Quat previousRot = identityRotation();
  int parkedSteps = 0;
  std::uint64_t followedFrom = 0;  // the first sync of the spell not yet worked out; 0: none
  std::uint64_t listedIn = 0;      // the generation of the parked list it was last put on
};

// A trigger collider of a body: only ray casts see it, through the backend's own tree of
// boxes, at `offset` from the body. What a move of the body reads of it comes first, in one
// cache line.
struct alignas(64) RayOnlyShape {
  // The shape's box in the body's frame (centre and half extents): the tree holds the box
  // around it in the world.
  btVector3 centre{0, 0, 0};
  btVector3 halfExtents{0, 0, 0};
  btDbvtVolume held;  // the leaf's box in the tree, while it is there
  btDbvtNode* leaf = nullptr;  // in PhysicsBackend::rayOnlyTree (with this as its data) while the body is in the world
  Collider* collider = nullptr;
  const btCollisionShape* shape = nullptr;  // the collider's
  const btRigidBody* body = nullptr;        // the body's
  btTransform offset = btTransform::getIdentity();
  void place(const btTransform& at);  // a new offset, and the box with it
};

// One Bullet body: a rigid body with the compound of its solid colliders, or a static collider.
struct BodyEntry {
  std::uint64_t id = 0;             // instance id of the Rigidbody or of the static collider
  Rigidbody* rb = nullptr;          // nullptr for a static collider
  Collider* staticCollider = nullptr;
  SceneObject* owner = nullptr;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btRigidBody> body;
  std::vector<Collider*> given;      // the colliders it was last given, with shapes, in order
  std::vector<Collider*> colliders;  // the solid ones, in compound child order
  std::vector<RayOnlyShape> triggers;
  // The live colliders whose nearest live body it is, in the order they went live: what a
  // rebuild gives it (those whose shape is refused stay out of `given`).
  std::vector<Collider*> wanted;
  // The colliders on objects below the owner (compound children, then triggers, by index;
  // triggers from colliders.size() on): their offsets are worked out again only when a local
  // value on the way up to the owner changed since `offsetsAt`, the world's sync count when
  // they were last worked out.
  std::vector<int> offsetChildren;
  std::uint64_t offsetsAt = 0;
  // The transforms from each of those colliders' objects up to below the owner, one after
  // another; offsetChainEnds[k] ends the k-th one. Taken again with a new parent anywhere.
  std::vector<const Transform*> offsetChain;
  std::vector<std::uint32_t> offsetChainEnds;
  std::vector<Joint*> joints;        // built joints that use this body
  std::uint64_t order = 0;           // when it was made: the order of the entries
  bool toCheck = false;              // on PhysicsBackend::toCheck
  bool inWorld = false;
  bool shapesDirty = false;
  int depth = 0;
  Transform* parentSeen = nullptr;
  // The owner's transform and its ancestors, the top one first: which of two bodies lies in the
  // other's hierarchy is then one comparison.
  std::vector<const Transform*> lineage;
  std::uint32_t group = 0, mask = 0;
  Vec3 velocityBefore{0};  // linear velocity at the start of the current step (in the list while synced)
  // Kept out of the Bullet world while it can touch nothing: a kinematic body without colliders
  // and without a joint (a rag-doll bone while the animation moves it). Its placement over the
  // last two steps is still followed, so that it starts to fall with the motion it had.
  bool wantedByJoint = false;
  std::uint32_t placement = 0;  // index of its Placement in the backend
  // Its index in PhysicsBackend::syncedBodies while it is listed there; kNotSynced otherwise.
  // Meanwhile its last placement, offsetsAt and velocityBefore live in that list (see unlist).
  static constexpr std::uint32_t kNotSynced = ~0u;
  std::uint32_t synced = kNotSynced;

  bool dynamic() const { return rb && !rb->isKinematic(); }
};

struct PhysicsBackend {
  explicit PhysicsBackend(PhysicsWorld& pw);
  ~PhysicsBackend();

  PhysicsWorld& pw;
  std::unique_ptr<btDefaultCollisionConfiguration> config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  btEmptyShape emptyShape;

  std::vector<Rigidbody*> liveBodies;
  std::vector<Collider*> liveColliders;
  std::vector<Joint*> liveJoints;
  std::vector<std::unique_ptr<BodyEntry>> entries;
  std::vector<Placement> placements;          // the entries', by BodyEntry::placement
  std::vector<std::uint32_t> freePlacements;  // slots of deleted entries, for the next ones
  Placement& placed(const BodyEntry& e) { return placements[e.placement]; }
  std::uint32_t newPlacement(const Transform& t);
  // The bodies in the Bullet world, parents before children: those a step reads and writes
  // (most bodies of a level, rag-doll bones that wait without colliders, are out of it).
  std::vector<BodyEntry*> stepOrder;
  const std::vector<BodyEntry*>& bodiesInStep();
  // The same in the order of the entries.
  std::vector<BodyEntry*> inWorldBodies;
  // The dynamic ones of those, in that order: the bodies a step may move, whose boxes of now
  // ray casts test them by (see movedBoxes), in the order they are met in.
  std::vector<const btRigidBody*> dynamicInWorld;
  // Refreshed with the lists above: every entry in the Bullet world (static colliders too), in
  // the order of the entries, and the parked entries with their owners' transforms (a body is
  // parked or not from the moment it leaves or enters the Bullet world, which refreshes these).
  // Each with what a sync reads and writes of it, kept together: while a body is listed, its
  // last placement (of its Placement) and its offsetsAt (of its entry) are kept here alone,
  // and its velocity before the step in velocitiesBefore; they go back when it leaves the list.
  enum class Kind : std::uint8_t { dynamic, kinematic, fixed };
  struct SyncedBody {
    const Transform* transform;  // the owner's
    btRigidBody* body;
    RayOnlyShape* triggers;  // the entry's, triggerCount of them
    Quat lastRot;
    Vec3 lastPos;
    // Its offsetChain's transforms as offsetLinks[linksFrom, linksTo): none unless it has
    // colliders below its owner.
    std::uint32_t linksFrom = 0, linksTo = 0;
    std::uint32_t triggerCount;
    Kind kind;
    std::uint64_t offsetsAt = 0;
    BodyEntry* entry;  // nullptr once it has left the list (the list is refreshed before use)
  };
  std::vector<SyncedBody> syncedBodies;
  std::vector<Vec3> velocitiesBefore;  // by the index in syncedBodies
  // The body leaves syncedBodies: what the list kept of it goes back to its entry and Placement.
  void unlist(BodyEntry& e);
  const Vec3& velocityBefore(const BodyEntry& e) const {
    return e.synced != BodyEntry::kNotSynced ? velocitiesBefore[e.synced] : e.velocityBefore;
  }
  // The transforms of each synced body's chains, each once, body after body: a sync that finds
  // none of them changed reads nothing of its entry.
  std::vector<const Transform*> offsetLinks;
  // The dynamic bodies of stepOrder, in its order: those a step moves, for writeBack.
  struct MovedBody {
    const btRigidBody* body;
    Transform* transform;  // the owner's
    std::uint32_t synced;  // its index in syncedBodies
  };
  std::vector<MovedBody> dynamicOrder;
  void takeVelocitiesBefore();  // each body's velocityBefore
  bool linksStale = false;  // a chain was taken again
  void takeOffsetLinks();
  void takeOffsetChains(BodyEntry& e);
  struct ParkedBody {
    const Transform* transform;
    std::uint32_t placement;
  };
  std::vector<ParkedBody> parkedBodies;
  std::vector<ParkedBody> parkedBefore;  // the list before its latest refresh
  std::uint64_t parkedGeneration = 0;
  // Works out a parked body's placements at the syncs it was followed for, as reading its
  // transform at each of them would have given.
  void catchUp(Placement& at, const Transform& t);
  // Bodies with forces or velocity changes for the next step, each once.
  std::vector<Rigidbody*> pendingBodies;
  bool dirty = true;
  // What changed since the last rebuild, for it to look at alone. A whole pass over the live
  // components is made for a new scene, or for a crowd of new bodies or colliders.
  bool rebuildAll = true;
  std::uint64_t nextOrder = 0;     // for BodyEntry::order and Collider::liveOrder_
  std::vector<Rigidbody*> newBodies;  // live since the last rebuild, in the order they went live
  std::vector<Collider*> toPlace;     // live colliders whose nearest live body may have changed
  std::vector<BodyEntry*> toCheck;    // entries whose colliders, kind or joints may have changed
  std::vector<BodyEntry*> jointBodies;  // the entries with wantedByJoint set
  void place(Collider& c);
  void check(BodyEntry& e);
  void forget(Collider& c);  // it leaves the live colliders
  void rebuildEverything();
  void rebuildChanged();
  void rebuildIfChanged(BodyEntry& e);
  void takeJointBodies();
  void finishRebuild();
  bool stepOrderDirty = true;
  std::uint64_t hierarchySeen = ~0ull;  // the world's hierarchy revision at the last sync
  std::uint64_t lineageSeen = ~0ull;    // the same when the entries' lineages were taken
  void refreshLineage(BodyEntry& e);
  void refreshLineages();
  // A step moves dynamic bodies after Bullet took their bounding boxes, and the next step takes
  // them afresh: meanwhile ray casts test those bodies by their boxes of now, worked out by the
  // first ray cast after a step, a sync or a body leaving the world, kept for the others.
  struct MovedBox {
    const btRigidBody* body;
    btVector3 lo, hi;
  };
  std::vector<MovedBox> moved;
  bool movedTaken = false;
  const std::vector<MovedBox>& movedBoxes();
  // The boxes of the in-world bodies' triggers, for ray casts alone; brought up to where the
  // bodies are by the sync that moves them, and for the bodies a step moves, by the first ray
  // cast after it.
  btDbvt rayOnlyTree;
  std::vector<BodyEntry*> dynamicRayOnly;  // dynamic, in the Bullet world, with triggers; with stepOrder
  std::uint32_t rayOnlyLayers = 0;         // at least the layers of the in-world triggers
  bool rayOnlyStale = true;
  void freshenRayOnly();
  // The boxes of `count` triggers of a body now at `at`, in the tree.
  void placeRayOnly(RayOnlyShape* triggers, std::uint32_t count, const btTransform& at);
  void insertRayOnly(BodyEntry& e);
  void removeRayOnly(BodyEntry& e);
  std::uint64_t layersRevision = ~0ull;
  // What the per-collider checks of a sync look at changes rarely: they run only when a
  // parent, a layer, a local scale, a trigger flag or the colliders themselves changed.
  std::uint64_t layerOrScaleSeen = ~0ull;
  bool collidersToCheck = true;
  std::vector<PhysicsStepListener*> listeners;
  std::set<std::pair<std::uint64_t, std::uint64_t>> touching;
  std::set<std::pair<const Collider*, const Collider*>> ignoredPairs;

  void createWorld();
  void destroyWorld();

  void rebuild();
  void syncTransforms();
  void applyPending();
  void writeBack();
  void reportContacts();

  BodyEntry* createBodyEntry(Rigidbody& rb);
  BodyEntry* createStaticEntry(Collider& c);
  void deleteEntry(BodyEntry* e);
  // Gives the body these colliders; it joins the world again unless `rejoin` is false (a rebuild
  // is on its way that puts it back, with whatever else changed, in one go).
  void rebuildCompound(BodyEntry& e, const std::vector<Collider*>& colliders, bool rejoin = true);
  bool parked(const BodyEntry& e) const {
    return e.rb && e.rb->isKinematic() && e.given.empty() && !e.wantedByJoint;
  }
  void addToWorld(BodyEntry& e);
  void removeFromWorld(BodyEntry& e);
  void updateMassProps(BodyEntry& e);
  void updateFilter(BodyEntry& e);
  void refreshShapeFilter(Collider& c);
  bool ensureShape(Collider& c);
  void destroyShape(Collider& c);
  btTransform childTransform(const BodyEntry& e, const Collider& c) const;
  btTransform ownerTransform(const BodyEntry& e) const;
  Rigidbody* nearestLiveBody(Collider& c);  // and takes the collider's chain_ on the way
  // Whether an object on the collider's way up to its body has a new parent: its nearest body
  // may be another now.
  bool chainChanged(const Collider& c) const;
  // Puts the colliders whose chain changed on the list to be placed again, when the hierarchy
  // changed since the last look; whether there were any.
  bool noticeNewParents();
  std::uint64_t chainsSeen = ~0ull;

  void buildJoint(Joint& j);
  void unbuildJoint(Joint& j);
  void unbuildJointsOf(BodyEntry& e);
};

}  // namespace engine
