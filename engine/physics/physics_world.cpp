// The physics system on Bullet: keeps one dynamics world in line with the live physics
// components, steps it in the world's fixed steps and reports new contacts.
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/resources.h"
#include "engine/core/scene_object.h"
#include "engine/physics/backend.h"

namespace engine {

namespace {

// Shape user index: the collider's layer in the low byte, the trigger flag above it.
// Shape user index 2: the layers the collider's layer collides with.
constexpr int kTriggerBit = 1 << 8;
// Points closer than this count as touching.
constexpr float kContactOffset = 0.01f;

// The backend stepping or querying right now, for the child-pair filter below.
PhysicsBackend* gActive = nullptr;

struct ActiveScope {
  PhysicsBackend* saved;
  explicit ActiveScope(PhysicsBackend* b) : saved(gActive) { gActive = b; }
  ~ActiveScope() { gActive = saved; }
};

// Bullet asks this for every pair of child shapes of two compounds: the layer matrix, the
// trigger flag and the ignored collider pairs are decided here.
bool childPairAllowed(const btCollisionShape* a, const btCollisionShape* b) {
  int ia = a->getUserIndex(), ib = b->getUserIndex();
  if (ia < 0 || ib < 0) return true;
  if ((ia | ib) & kTriggerBit) return false;
  auto maskA = std::uint32_t(a->getUserIndex2());
  if (!((maskA >> (ib & 0xff)) & 1u)) return false;
  if (gActive && !gActive->ignoredPairs.empty()) {
    auto* ca = static_cast<const Collider*>(a->getUserPointer());
    auto* cb = static_cast<const Collider*>(b->getUserPointer());
    if (ca > cb) std::swap(ca, cb);
    if (gActive->ignoredPairs.count({ca, cb})) return false;
  }
  return true;
}

struct FilterInstaller {
  FilterInstaller() {
    gCompoundChildShapePairCallback = childPairAllowed;
    gCompoundCompoundChildShapePairCallback = childPairAllowed;
  }
};

// Whether `a`'s object is `b`'s or lies below it.
bool atOrBelow(const BodyEntry& a, const BodyEntry& b) {
  std::size_t n = b.lineage.size();
  return n > 0 && a.lineage.size() >= n && a.lineage[n - 1] == b.lineage[n - 1];
}

// No narrow phase (unless asked for) between bodies of one hierarchy: a stickman's body and its
// own bones. Two bodies that are both kinematic or static never get this far (MovingPairsOnly).
class Dispatcher : public btCollisionDispatcher {
 public:
  Dispatcher(btCollisionConfiguration* config, const bool* hierarchyCollisions)
      : btCollisionDispatcher(config), hierarchyCollisions_(hierarchyCollisions) {}
  bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
    if (!*hierarchyCollisions_) {
      auto* ea = static_cast<const BodyEntry*>(a->getUserPointer());
      auto* eb = static_cast<const BodyEntry*>(b->getUserPointer());
      if (ea && eb && (atOrBelow(*ea, *eb) || atOrBelow(*eb, *ea))) return false;
    }
    // Between two single shapes, what the compounds' child-pair filter decides for theirs.
    const btCollisionShape* sa = a->getCollisionShape();
    const btCollisionShape* sb = b->getCollisionShape();
    if (!sa->isCompound() && !sb->isCompound() && !childPairAllowed(sa, sb)) return false;
    return btCollisionDispatcher::needsCollision(a, b);
  }

 private:
  const bool* hierarchyCollisions_;
};

// Two bodies that are both kinematic or static make no pair: they never touch, and a crowd of
// kinematic figures walking side by side would otherwise fill the pair cache, to be walked every
// step. A body only changes kind out of the world (it is taken out and put back), so its pairs
// are made again then.
struct MovingPairsOnly : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
    if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) || !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
      return false;
    auto* oa = static_cast<const btCollisionObject*>(a->m_clientObject);
    auto* ob = static_cast<const btCollisionObject*>(b->m_clientObject);
    return !(oa->isStaticOrKinematicObject() && ob->isStaticOrKinematicObject());
  }
};

float dampingFor(float drag) { return 1.f - std::exp(-std::max(0.f, drag)); }

int depthOf(const SceneObject& o) {
  int d = 0;
  for (const Transform* t = o.transform().parent(); t; t = t->parent()) ++d;
  return d;
}

bool samePlacement(const Vec3& p, const Quat& r, const Vec3& p2, const Quat& r2) {
  Vec3 d = p - p2;
  if (glm::dot(d, d) > 1e-10f) return false;
  return std::abs(glm::dot(r, r2)) > 1.f - 1e-7f;
}

// How far ahead syncTransforms asks for the bodies it reads, and how much of a Bullet body it
// reads and writes (its world and interpolation transforms and its update count).
constexpr std::size_t kSyncAhead = 6;
constexpr std::size_t kBodyBytesSynced = 384;

// Asks for the cache lines of `bytes` at `p`, to be read soon (a hint: nothing is read now).
void fetchAhead(const void* p, std::size_t bytes) {
  const char* c = static_cast<const char*>(p);
  for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at);
}

// angleBetween(a, b) > 90: the angle falls as |dot| grows, so acos is needed only near the
// boundary (|dot| = cos 45 degrees, 0.7071).
bool turnedOverQuarter(const Quat& a, const Quat& b) {
  float d = std::abs(glm::dot(a, b));
  if (d < 0.70f) return true;
  if (d > 0.72f) return false;
  return angleBetween(a, b) > 90.f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
PhysicsBackend::PhysicsBackend(PhysicsWorld& p) : pw(p) {
  static FilterInstaller installer;
  createWorld();
}

PhysicsBackend::~PhysicsBackend() {
  for (Joint* j : liveJoints) unbuildJoint(*j);
  while (!entries.empty()) deleteEntry(entries.back().get());
  for (Collider* c : liveColliders) {
    destroyShape(*c);
    c->physics_ = nullptr;
  }
  for (Rigidbody* rb : liveBodies) rb->physics_ = nullptr;
  for (Joint* j : liveJoints) j->physics_ = nullptr;
  destroyWorld();
}

void PhysicsBackend::createWorld() {
  config = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher = std::make_unique<Dispatcher>(config.get(), &pw.hierarchyCollisions_);
  broadphase = std::make_unique<btDbvtBroadphase>();
  solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                    config.get());
  world->setGravity(toBt(pw.gravity_));
  world->setForceUpdateAllAabbs(false);
  static MovingPairsOnly movingPairsOnly;
  world->getPairCache()->setOverlapFilterCallback(&movingPairsOnly);
}

void PhysicsBackend::destroyWorld() {
  world.reset();
  solver.reset();
  broadphase.reset();
  dispatcher.reset();
  config.reset();
}

Rigidbody* PhysicsBackend::nearestLiveBody(Collider& c) {
  c.chain_.clear();
  for (const Transform* t = &c.object().transform(); t; t = t->parent()) {
    for (auto& comp : t->object().components())
      if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->physics_ == &pw) return rb;
    c.chain_.push_back(t);
  }
  return nullptr;
}

bool PhysicsBackend::chainChanged(const Collider& c) const {
  const Transform* t = &c.object().transform();
  for (const Transform* seen : c.chain_) {
    if (t != seen) return true;
    t = t->parent();
  }
  return t != (c.wantedBy_ ? &c.wantedBy_->owner->transform() : nullptr);
}

bool PhysicsBackend::noticeNewParents() {
  const std::uint64_t revision = pw.world_.hierarchyRevision();
  if (revision == chainsSeen) return false;
  chainsSeen = revision;
  if (rebuildAll) return false;  // every collider is placed again
  bool any = false;
  for (Collider* c : liveColliders)
    if (chainChanged(*c)) {
      place(*c);
      any = true;
    }
  return any;
}

// ---- shapes

bool PhysicsBackend::ensureShape(Collider& c) {
  if (c.shape_) return true;
  Vec3 s = glm::abs(c.object().transform().lossyScale());
  auto bad = [&](const char* what) {
    if (!c.warned_)
      Log::warning(format("%s on '%s': %s; the collider is left out", c.typeName(), c.name().c_str(), what),
                   &c.object());
    c.warned_ = true;
    return false;
  };
  auto fixNegative = [&](float v, const char* what) {
    if (v < 0 && !c.warned_) {
      Log::warning(format("%s on '%s': negative %s %g, using its size", c.typeName(), c.name().c_str(), what, v),
                   &c.object());
      c.warned_ = true;
    }
    return std::abs(v);
  };
  btCollisionShape* shape = nullptr;
  if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
    Vec3 size = box->size();
    if (!std::isfinite(size.x) || !std::isfinite(size.y) || !std::isfinite(size.z)) return bad("size is not finite");
    size = Vec3(fixNegative(size.x, "size"), fixNegative(size.y, "size"), fixNegative(size.z, "size")) * s;
    if (size.x <= 0 || size.y <= 0 || size.z <= 0) return bad("size is zero");
    shape = new btBoxShape(toBt(size * 0.5f));
  } else if (auto* sphere = dynamic_cast<SphereCollider*>(&c)) {
    float r = sphere->radius();
    if (!std::isfinite(r)) return bad("radius is not finite");
    r = fixNegative(r, "radius") * std::max({s.x, s.y, s.z});
    if (r <= 0) return bad("radius is zero");
    shape = new btSphereShape(r);
  } else if (auto* cap = dynamic_cast<CapsuleCollider*>(&c)) {
    float r = cap->radius(), h = cap->height();
    if (!std::isfinite(r) || !std::isfinite(h)) return bad("radius or height is not finite");
    int axisIndex = cap->direction();
    if (axisIndex < 0 || axisIndex > 2) {
      if (!c.warned_)
        Log::warning(format("CapsuleCollider on '%s': direction %d is not 0, 1 or 2; using 1 (y)", c.name().c_str(),
                            axisIndex),
                     &c.object());
      c.warned_ = true;
      axisIndex = 1;
    }
    float sa = s[axisIndex], so = std::max(s[(axisIndex + 1) % 3], s[(axisIndex + 2) % 3]);
    r = fixNegative(r, "radius") * so;
    h = fixNegative(h, "height") * sa;
    if (r <= 0) return bad("radius is zero");
    float cyl = std::max(0.f, h - 2 * r);
    if (axisIndex == 0) shape = new btCapsuleShapeX(r, cyl);
    else if (axisIndex == 1) shape = new btCapsuleShape(r, cyl);
    else shape = new btCapsuleShapeZ(r, cyl);
  } else {
    return false;
  }
  shape->setUserPointer(&c);
  c.shape_ = shape;
  c.shapeLayer_ = -1;
  refreshShapeFilter(c);
  return true;
}

void PhysicsBackend::refreshShapeFilter(Collider& c) {
  auto* shape = static_cast<btCollisionShape*>(c.shape_);
  if (!shape) return;
  int layer = std::clamp(c.object().layer(), 0, kLayerCount - 1);
  c.shapeLayer_ = c.object().layer();
  c.shapeTrigger_ = c.trigger_;
  shape->setUserIndex(layer | (c.trigger_ ? kTriggerBit : 0));
  if (c.trigger_) rayOnlyLayers |= 1u << layer;
  shape->setUserIndex2(int(pw.layers_.maskOf(layer)));
}

void PhysicsBackend::destroyShape(Collider& c) {
  delete static_cast<btCollisionShape*>(c.shape_);
  c.shape_ = nullptr;
}

// ---- entries

btTransform PhysicsBackend::ownerTransform(const BodyEntry& e) const {
  const Transform& t = e.owner->transform();
  return btTransform(toBt(t.rotation()), toBt(t.position()));
}

btTransform PhysicsBackend::childTransform(const BodyEntry& e, const Collider& c) const {
  const Transform& ct = c.object().transform();
  Vec3 centreWorld = ct.transformPoint(c.centre());
  if (&c.object() == e.owner) {
    // Same object: the centre, scaled, in the body frame.
    return btTransform(btQuaternion::getIdentity(), toBt(centreWorld - ct.position()) * btMatrix3x3(toBt(ct.rotation())));
  }
  const Transform& ot = e.owner->transform();
  Quat inv = glm::inverse(ot.rotation());
  return btTransform(toBt(glm::normalize(inv * ct.rotation())), toBt(inv * (centreWorld - ot.position())));
}

BodyEntry* PhysicsBackend::createBodyEntry(Rigidbody& rb) {
  auto e = std::make_unique<BodyEntry>();
  e->id = rb.instanceId();
  e->order = ++nextOrder;
  e->rb = &rb;
  e->owner = &rb.object();
  e->compound = std::make_unique<btCompoundShape>(true, 2);
  btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, &emptyShape);
  info.m_startWorldTransform = ownerTransform(*e);
  info.m_friction = 0.6f;
  info.m_rollingFriction = 0;
  info.m_restitution = 0;
  e->body = std::make_unique<btRigidBody>(info);
  e->body->setUserPointer(e.get());
  e->depth = depthOf(*e->owner);
  refreshLineage(*e);
  e->parentSeen = e->owner->transform().parent();
  e->placement = newPlacement(e->owner->transform());
  rb.entry_ = e.get();
  BodyEntry* raw = e.get();
  entries.push_back(std::move(e));
  updateMassProps(*raw);
  if (!rb.kinematic_) {
    raw->body->setLinearVelocity(toBt(rb.velocity_) * raw->body->getLinearFactor());
    raw->body->setAngularVelocity(toBt(glm::radians(rb.angularVelocity_)) * raw->body->getAngularFactor());
  }
  stepOrderDirty = true;
  return raw;
}

BodyEntry* PhysicsBackend::createStaticEntry(Collider& c) {
  if (!ensureShape(c)) return nullptr;  // refused: nothing of it in the world
  auto e = std::make_unique<BodyEntry>();
  e->id = c.instanceId();
  e->order = ++nextOrder;
  e->staticCollider = &c;
  e->owner = &c.object();
  e->compound = std::make_unique<btCompoundShape>(true, 1);
  btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, e->compound.get());
  info.m_startWorldTransform = ownerTransform(*e);
  info.m_friction = 0.6f;
  info.m_restitution = 0;
  e->body = std::make_unique<btRigidBody>(info);
  e->body->setUserPointer(e.get());
  refreshLineage(*e);
  e->parentSeen = e->owner->transform().parent();
  e->placement = newPlacement(e->owner->transform());
  BodyEntry* raw = e.get();
  entries.push_back(std::move(e));
  rebuildCompound(*raw, {&c});
  return raw;
}

std::uint32_t PhysicsBackend::newPlacement(const Transform& t) {
  Placement fresh;
  fresh.lastPos = t.position();
  fresh.lastRot = t.rotation();
  if (freePlacements.empty()) {
    placements.push_back(fresh);
    return std::uint32_t(placements.size() - 1);
  }
  std::uint32_t i = freePlacements.back();
  freePlacements.pop_back();
  placements[i] = fresh;
  return i;
}

void PhysicsBackend::deleteEntry(BodyEntry* e) {
  if (e->toCheck) toCheck.erase(std::find(toCheck.begin(), toCheck.end(), e));
  if (e->wantedByJoint) jointBodies.erase(std::find(jointBodies.begin(), jointBodies.end(), e));
  // Its colliders look for another body, or stand alone.
  for (Collider* c : e->wanted) {
    c->wantedBy_ = nullptr;
    if (c->physics_ == &pw) place(*c);
  }
  unbuildJointsOf(*e);
  removeFromWorld(*e);
  for (Collider* c : e->given) {
    c->entry_ = nullptr;
    c->childIndex_ = -1;
  }
  if (e->rb) {
    // Keep the motion for when the body comes back.
    e->rb->velocity_ = fromBt(e->body->getLinearVelocity());
    e->rb->angularVelocity_ = glm::degrees(fromBt(e->body->getAngularVelocity()));
    e->rb->entry_ = nullptr;
  }
  for (auto it = touching.begin(); it != touching.end();)
    it = (it->first == e->id || it->second == e->id) ? touching.erase(it) : std::next(it);
  placed(*e).followedFrom = 0;
  freePlacements.push_back(e->placement);
  auto it = std::find_if(entries.begin(), entries.end(), [e](auto& p) { return p.get() == e; });
  if (it != entries.end()) entries.erase(it);
  stepOrderDirty = true;
}

void PhysicsBackend::rebuildCompound(BodyEntry& e, const std::vector<Collider*>& cols, bool rejoin) {
  removeFromWorld(e);
  for (Collider* c : e.given)
    if (c->entry_ == &e) {
      c->entry_ = nullptr;
      c->childIndex_ = -1;
    }
  while (e.compound->getNumChildShapes() > 0) e.compound->removeChildShapeByIndex(e.compound->getNumChildShapes() - 1);
  e.given.clear();
  e.colliders.clear();
  e.triggers.clear();
  e.offsetChildren.clear();
  e.offsetsAt = pw.world_.transformSyncs();
  std::vector<int> triggersBelow;
  for (Collider* c : cols) {
    if (!ensureShape(*c)) continue;
    c->entry_ = &e;
    e.given.push_back(c);
    bool below = &c->object() != e.owner;
    if (c->trigger_) {
      c->childIndex_ = int(e.triggers.size());
      if (below) triggersBelow.push_back(c->childIndex_);
      RayOnlyShape t;
      t.collider = c;
      t.shape = static_cast<btCollisionShape*>(c->shape_);
      t.body = e.body.get();
      t.place(childTransform(e, *c));
      e.triggers.push_back(t);
      continue;
    }
    c->childIndex_ = e.compound->getNumChildShapes();
    if (below) e.offsetChildren.push_back(c->childIndex_);
    e.compound->addChildShape(childTransform(e, *c), static_cast<btCollisionShape*>(c->shape_));
    e.colliders.push_back(c);
  }
  for (int i : triggersBelow) e.offsetChildren.push_back(int(e.colliders.size()) + i);
  takeOffsetChains(e);
  // Taking children out leaves the compound's box as it was: its box, and the inertia that
  // comes from it, are those of the children it has now.
  e.compound->recalculateLocalAabb();
  e.shapesDirty = false;
  // One solid collider at the body's own origin: Bullet is given its shape itself, which spares
  // it the compound's pair of pairs (the compound still gives the body its inertia).
  btCollisionShape* shape = &emptyShape;
  if (e.colliders.size() == 1 && &e.colliders[0]->object() == e.owner && e.colliders[0]->centre() == Vec3(0))
    shape = static_cast<btCollisionShape*>(e.colliders[0]->shape_);
  else if (!e.colliders.empty())
    shape = e.compound.get();
  e.body->setCollisionShape(shape);
  updateMassProps(e);
  updateFilter(e);
  if (rejoin) addToWorld(e);
}

void PhysicsBackend::takeOffsetChains(BodyEntry& e) {
  linksStale = true;
  e.offsetChain.clear();
  e.offsetChainEnds.clear();
  const int solid = int(e.colliders.size());
  for (int i : e.offsetChildren) {
    const Collider* c = i < solid ? e.colliders[std::size_t(i)] : e.triggers[std::size_t(i - solid)].collider;
    for (const Transform* t = &c->object().transform(); t && t != &e.owner->transform(); t = t->parent())
      e.offsetChain.push_back(t);
    e.offsetChainEnds.push_back(std::uint32_t(e.offsetChain.size()));
  }
}

void PhysicsBackend::updateFilter(BodyEntry& e) {
  e.group = 0;
  e.mask = 0;
  for (Collider* c : e.colliders) {
    int layer = std::clamp(c->object().layer(), 0, kLayerCount - 1);
    e.group |= 1u << layer;
    e.mask |= pw.layers_.maskOf(layer);
  }
}

void PhysicsBackend::updateMassProps(BodyEntry& e) {
  btRigidBody& b = *e.body;
  if (!e.rb) return;
  Rigidbody& rb = *e.rb;
  int flags = b.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  if (rb.kinematic_) {
    b.setMassProps(0, btVector3(0, 0, 0));
    b.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    b.setActivationState(DISABLE_DEACTIVATION);
    b.setLinearVelocity(btVector3(0, 0, 0));
    b.setAngularVelocity(btVector3(0, 0, 0));
  } else {
    btVector3 inertia(0, 0, 0);
    if (!e.triggers.empty()) {
      // Triggers count as parts of the body here, as in one compound with the solid shapes.
      btCompoundShape all(false, e.compound->getNumChildShapes() + int(e.triggers.size()));
      for (int i = 0; i < e.compound->getNumChildShapes(); ++i)
        all.addChildShape(e.compound->getChildTransform(i), e.compound->getChildShape(i));
      for (const RayOnlyShape& t : e.triggers)
        all.addChildShape(t.offset, const_cast<btCollisionShape*>(t.shape));
      all.calculateLocalInertia(rb.mass_, inertia);
    } else if (e.compound->getNumChildShapes() > 0) {
      e.compound->calculateLocalInertia(rb.mass_, inertia);
    } else {
      float i = 0.4f * rb.mass_ * 0.25f * 0.25f;  // a 0.25 sphere, for bodies without colliders
      inertia.setValue(i, i, i);
    }
    b.setCollisionFlags(flags);
    b.setMassProps(rb.mass_, inertia);
    b.forceActivationState(ACTIVE_TAG);
    b.activate(true);
  }
  b.updateInertiaTensor();
  namespace rc = rigidbody_constraints;
  int k = rb.constraints_;
  b.setLinearFactor(btVector3((k & rc::freezePositionX) ? 0 : 1, (k & rc::freezePositionY) ? 0 : 1,
                              (k & rc::freezePositionZ) ? 0 : 1));
  b.setAngularFactor(btVector3((k & rc::freezeRotationX) ? 0 : 1, (k & rc::freezeRotationY) ? 0 : 1,
                               (k & rc::freezeRotationZ) ? 0 : 1));
  b.setDamping(dampingFor(rb.drag_), dampingFor(rb.angularDrag_));
  int bf = b.getFlags();
  if (rb.useGravity_) {
    b.setFlags(bf & ~BT_DISABLE_WORLD_GRAVITY);
    b.setGravity(toBt(pw.gravity_));
  } else {
    b.setFlags(bf | BT_DISABLE_WORLD_GRAVITY);
    b.setGravity(btVector3(0, 0, 0));
  }
}

void PhysicsBackend::addToWorld(BodyEntry& e) {
  if (e.inWorld || parked(e)) return;
  e.body->setWorldTransform(ownerTransform(e));
  e.body->setInterpolationWorldTransform(e.body->getWorldTransform());
  Placement& at = placed(e);
  catchUp(at, e.owner->transform());
  if (at.parkedSteps >= 2 && e.dynamic()) {
    // Out of a parked spell: the motion of its last step, as Bullet gives a moved kinematic body.
    float dt = pw.lastDt_ > 0 ? pw.lastDt_ : Time::kDefaultFixedStep;
    btVector3 v, w;
    btTransformUtil::calculateVelocity(btTransform(toBt(at.previousRot), toBt(at.previousPos)),
                                       btTransform(toBt(at.lastRot), toBt(at.lastPos)), dt, v, w);
    e.body->setLinearVelocity(v * e.body->getLinearFactor());
    e.body->setAngularVelocity(w * e.body->getAngularFactor());
  }
  at.parkedSteps = 0;
  at.lastPos = e.owner->transform().position();
  at.lastRot = e.owner->transform().rotation();
  world->addRigidBody(e.body.get(), int(e.group), int(e.mask));
  insertRayOnly(e);
  // addRigidBody hands out the world's gravity: respect useGravity.
  if (e.rb && !e.rb->useGravity_) e.body->setGravity(btVector3(0, 0, 0));
  e.inWorld = true;
  stepOrderDirty = true;
  for (Joint* j : liveJoints)
    if (!j->built_) buildJoint(*j);
}

void PhysicsBackend::removeFromWorld(BodyEntry& e) {
  if (!e.inWorld) return;
  unlist(e);
  unbuildJointsOf(e);
  removeRayOnly(e);
  movedTaken = false;  // it may be among the moved bodies
  world->removeRigidBody(e.body.get());
  e.inWorld = false;
  stepOrderDirty = true;
}

// Brings entries in line with the live components. Only what changed since the last rebuild
// is looked at, in the order a whole pass would meet it (the order Bullet is told of bodies in
// matters to the simulation); a new scene, or a crowd of new bodies or colliders, has a whole
// pass, which is then the cheaper.
void PhysicsBackend::rebuild() {
  dirty = false;
  noticeNewParents();
  if (rebuildAll || newBodies.size() * 4 > entries.size() + 16 || toPlace.size() * 4 > liveColliders.size() + 16)
    rebuildEverything();
  else
    rebuildChanged();
  rebuildAll = false;
  finishRebuild();
}

void PhysicsBackend::rebuildEverything() {
  // Every live body gets an entry; every live collider goes to its nearest live body.
  for (Rigidbody* rb : liveBodies)
    if (!rb->entry_) createBodyEntry(*rb);
  newBodies.clear();
  for (auto& e : entries) e->wanted.clear();
  std::vector<Collider*> statics;
  for (Collider* c : liveColliders) {
    c->toPlace_ = false;
    Rigidbody* rb = nearestLiveBody(*c);
    c->wantedBy_ = rb ? rb->entry_ : nullptr;
    if (rb) rb->entry_->wanted.push_back(c);
    else statics.push_back(c);
  }
  toPlace.clear();
  // Static entries whose collider now belongs to a body go (a dead collider's went with it).
  std::vector<BodyEntry*> doomed;
  for (auto& e : entries)
    if (e->staticCollider && (e->staticCollider->wantedBy_ || e->shapesDirty)) doomed.push_back(e.get());
  for (BodyEntry* e : doomed) deleteEntry(e);
  takeJointBodies();
  for (BodyEntry* e : toCheck) e->toCheck = false;  // every entry is looked at below
  toCheck.clear();
  // Bodies next (a collider leaving one is let go here), then the new static colliders. A body
  // left with nothing to touch leaves the Bullet world.
  for (auto& e : entries)
    if (e->rb) rebuildIfChanged(*e);
  for (Collider* c : statics)
    if (!c->entry_) createStaticEntry(*c);
}

void PhysicsBackend::rebuildChanged() {
  // New bodies, in the order they went live; the colliders at or below them may now be theirs.
  for (Rigidbody* rb : newBodies) {
    if (rb->entry_) continue;
    BodyEntry& e = *createBodyEntry(*rb);
    check(e);
    std::vector<const Transform*> stack{&e.owner->transform()};
    while (!stack.empty()) {
      const Transform* t = stack.back();
      stack.pop_back();
      for (auto& comp : t->object().components())
        if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->physics_ == &pw) place(*c);
      for (const Transform* child : t->children()) stack.push_back(child);
    }
  }
  newBodies.clear();
  // The colliders that may have another body now: each leaves the list of the body it had and
  // joins its new one's, which keeps the order the colliders went live in.
  std::vector<Collider*> statics;
  for (Collider* c : toPlace) {
    c->toPlace_ = false;
    Rigidbody* rb = nearestLiveBody(*c);
    BodyEntry* now = rb ? rb->entry_ : nullptr;
    if (now != c->wantedBy_) {
      if (BodyEntry* before = c->wantedBy_) {
        before->wanted.erase(std::find(before->wanted.begin(), before->wanted.end(), c));
        check(*before);
      }
      if (now) {
        auto at = std::upper_bound(now->wanted.begin(), now->wanted.end(), c,
                                   [](const Collider* x, const Collider* y) { return x->liveOrder_ < y->liveOrder_; });
        now->wanted.insert(at, c);
        check(*now);
      }
      c->wantedBy_ = now;
    }
    if (!now) statics.push_back(c);
    if (c->entry_ && c->entry_->staticCollider == c) check(*c->entry_);
  }
  toPlace.clear();
  takeJointBodies();
  // What a whole pass does, in its order, for the entries that may have changed: doomed static
  // entries first, then the bodies, then the new static colliders.
  std::vector<BodyEntry*> looked;
  looked.swap(toCheck);
  for (BodyEntry* e : looked) e->toCheck = false;
  std::sort(looked.begin(), looked.end(), [](const BodyEntry* x, const BodyEntry* y) { return x->order < y->order; });
  std::vector<BodyEntry*> bodies;
  for (BodyEntry* e : looked) {
    if (e->rb) bodies.push_back(e);
    else if (e->staticCollider->wantedBy_ || e->shapesDirty) {
      if (!e->staticCollider->wantedBy_) statics.push_back(e->staticCollider);
      deleteEntry(e);
    }
  }
  for (BodyEntry* e : bodies) rebuildIfChanged(*e);
  std::sort(statics.begin(), statics.end(),
            [](const Collider* x, const Collider* y) { return x->liveOrder_ < y->liveOrder_; });
  statics.erase(std::unique(statics.begin(), statics.end()), statics.end());
  for (Collider* c : statics)
    if (!c->entry_ && !c->wantedBy_) createStaticEntry(*c);
}

// The bodies the live joints want in the world; those they wanted before and those they want
// now are looked at.
void PhysicsBackend::takeJointBodies() {
  for (BodyEntry* e : jointBodies) {
    e->wantedByJoint = false;
    check(*e);
  }
  jointBodies.clear();
  for (Joint* j : liveJoints) {
    Rigidbody* a = j->object().getComponent<Rigidbody>();
    Rigidbody* b = j->connectedBody.get();
    for (Rigidbody* rb : {a, b})
      if (rb && rb->entry_ && !rb->entry_->wantedByJoint) {
        rb->entry_->wantedByJoint = true;
        jointBodies.push_back(rb->entry_);
        check(*rb->entry_);
      }
  }
}

void PhysicsBackend::finishRebuild() {
  for (Joint* j : liveJoints)
    if (!j->built_) buildJoint(*j);
  stepOrderDirty = true;
}

void PhysicsBackend::rebuildIfChanged(BodyEntry& e) {
  const auto& list = e.wanted;
  bool parkedNow = list.empty() && e.rb->isKinematic() && !e.wantedByJoint;
  if (list != e.given || e.shapesDirty || e.inWorld == parkedNow) rebuildCompound(e, list);
  // A collider whose shape was refused keeps its body on the list: every rebuild tries again.
  if (e.wanted != e.given) check(e);
}

void PhysicsBackend::place(Collider& c) {
  if (c.toPlace_) return;
  c.toPlace_ = true;
  toPlace.push_back(&c);
}

void PhysicsBackend::check(BodyEntry& e) {
  if (e.toCheck) return;
  e.toCheck = true;
  toCheck.push_back(&e);
}

void PhysicsBackend::forget(Collider& c) {
  if (c.toPlace_) {
    toPlace.erase(std::find(toPlace.begin(), toPlace.end(), &c));
    c.toPlace_ = false;
  }
  if (BodyEntry* e = c.wantedBy_) {
    e->wanted.erase(std::find(e->wanted.begin(), e->wanted.end(), &c));
    check(*e);
  }
  c.wantedBy_ = nullptr;
}

// Copies transforms into Bullet: kinematic and static bodies follow their objects; dynamic
// ones whose object was moved from code are teleported. Also notices layer, scale and parent
// changes.
void PhysicsBackend::syncTransforms() {
  movedTaken = false;  // a dynamic body moved from code is teleported here
  // Parents are looked at again only when some object of the world changed its parent.
  std::uint64_t revision = pw.world_.hierarchyRevision();
  bool reparented = revision != hierarchySeen;
  hierarchySeen = revision;
  std::uint64_t layerOrScale = pw.world_.layerOrScaleRevision();
  bool checkColliders = reparented || dirty || collidersToCheck || layerOrScale != layerOrScaleSeen;
  layerOrScaleSeen = layerOrScale;
  collidersToCheck = false;
  if (reparented && noticeNewParents()) dirty = true;
  if (checkColliders)
    for (Collider* c : liveColliders) {
      const Transform& t = c->object().transform();
      if (c->shape_ && (c->object().layer() != c->shapeLayer_ || c->trigger_ != c->shapeTrigger_)) {
        if (c->trigger_ != c->shapeTrigger_ && c->entry_) {
          c->entry_->shapesDirty = true;  // out of its body's compound or into it
          check(*c->entry_);
          dirty = true;
        }
        refreshShapeFilter(*c);
        if (c->entry_) {
          BodyEntry& e = *c->entry_;
          std::uint32_t g = e.group, m = e.mask;
          updateFilter(e);
          if ((g != e.group || m != e.mask) && e.inWorld) {
            removeFromWorld(e);
            addToWorld(e);
          }
        }
      }
      c->object().transform().watchScale();  // its chain as it is now
      Vec3 s = t.lossyScale();
      // The first look only notes the scale the shape is made for; a change after it remakes it.
      if (!c->scaleSeenValid_) {
        c->scaleSeen_ = s;
        c->scaleSeenValid_ = true;
      } else if (s != c->scaleSeen_) {
        c->scaleSeen_ = s;
        if (c->shape_) pw.colliderShapeChanged(*c);
      }
    }
  if (reparented)
    for (auto& ep : entries) {
      if (!ep->offsetChildren.empty()) takeOffsetChains(*ep);
      if (ep->owner->transform().parent() != ep->parentSeen) {
        ep->parentSeen = ep->owner->transform().parent();
        ep->depth = depthOf(*ep->owner);
        stepOrderDirty = true;
        dirty = true;
      }
    }
  if (dirty) rebuild();

  float dt = pw.lastDt_ > 0 ? pw.lastDt_ : Time::kDefaultFixedStep;
  bodiesInStep();
  // The parked bodies' placements are taken here: their transforms keep them.
  pw.world_.countTransformSync();
  const std::uint64_t syncNow = pw.world_.transformSyncs();
  if (linksStale) takeOffsetLinks();
  // What a body's sync reads lies apart in memory (its transform, the objects below it,
  // Bullet's body, its triggers): asked for a few bodies ahead, the loads of several bodies
  // overlap instead of each waiting on the last.
  const std::size_t count = syncedBodies.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kSyncAhead < count) {
      const SyncedBody& next = syncedBodies[i + kSyncAhead];
      fetchAhead(next.transform, sizeof(Transform));
      for (std::uint32_t j = next.linksFrom; j < next.linksTo; ++j) offsetLinks[j]->prefetchForChange();
      fetchAhead(next.body, kBodyBytesSynced);
      if (next.triggerCount) __builtin_prefetch(next.triggers);
    }
    SyncedBody& sb = syncedBodies[i];
    const Transform& t = *sb.transform;
    Vec3 p = t.position();
    Quat r = t.rotation();
    btRigidBody& b = *sb.body;
    const bool moved = !samePlacement(p, r, sb.lastPos, sb.lastRot);
    if (moved) {
      btTransform bt(toBt(r), toBt(p));
      if (sb.kind == Kind::dynamic) {
        b.setWorldTransform(bt);
        b.setInterpolationWorldTransform(bt);
        b.activate(true);
      } else if (sb.kind == Kind::kinematic) {
        // Kinematic: Bullet derives its velocity from the move; a jump is a teleport.
        float jump = glm::length(p - sb.lastPos) / dt;
        b.setWorldTransform(bt);
        if (jump > 30.f || turnedOverQuarter(r, sb.lastRot)) b.setInterpolationWorldTransform(bt);
      } else {
        b.setWorldTransform(bt);
        b.setInterpolationWorldTransform(bt);
        world->updateSingleAabb(&b);
      }
      sb.lastPos = p;
      sb.lastRot = r;
      if (sb.triggerCount && sb.linksFrom == sb.linksTo) placeRayOnly(sb.triggers, sb.triggerCount, bt);
    }
    // Colliders on child objects may move relative to their body: when a local value between
    // them and the body's object was set, or the checks above ran (a new parent, a new scale).
    if (sb.linksFrom == sb.linksTo) continue;
    if (!checkColliders) {
      bool any = false;
      for (std::uint32_t j = sb.linksFrom; j < sb.linksTo && !any; ++j) any = offsetLinks[j]->changedAt() >= sb.offsetsAt;
      if (!any) {
        sb.offsetsAt = syncNow;
        if (moved && sb.triggerCount) placeRayOnly(sb.triggers, sb.triggerCount, b.getWorldTransform());
        continue;
      }
    }
    BodyEntry& e = *sb.entry;
    bool changed = false;
    const int solid = int(e.colliders.size());
    std::uint32_t from = 0;
    for (std::size_t k = 0; k < e.offsetChildren.size(); ++k) {
      const std::uint32_t end = e.offsetChainEnds[k];
      bool chainMoved = checkColliders;
      for (std::uint32_t j = from; j < end && !chainMoved; ++j) chainMoved = e.offsetChain[j]->changedAt() >= sb.offsetsAt;
      from = end;
      if (!chainMoved) continue;
      const int i = e.offsetChildren[k];
      RayOnlyShape* t = i < solid ? nullptr : &e.triggers[std::size_t(i - solid)];
      const Collider& c = t ? *t->collider : *e.colliders[std::size_t(i)];
      btTransform ct = childTransform(e, c);
      const btTransform& old = t ? t->offset : e.compound->getChildTransform(i);
      if ((ct.getOrigin() - old.getOrigin()).length2() > 1e-10f ||
          std::abs(ct.getRotation().dot(old.getRotation())) < 1.f - 1e-7f) {
        if (t) t->place(ct);
        else {
          e.compound->updateChildTransform(i, ct, false);
          changed = true;
        }
      }
    }
    sb.offsetsAt = e.offsetsAt = syncNow;
    if (changed) {
      e.compound->recalculateLocalAabb();
      world->updateSingleAabb(e.body.get());
    }
    // The triggers' boxes, once their body and their offsets are where this sync leaves them.
    if (sb.triggerCount) placeRayOnly(sb.triggers, sb.triggerCount, b.getWorldTransform());
  }
}

const std::vector<BodyEntry*>& PhysicsBackend::bodiesInStep() {
  if (stepOrderDirty) {
    // What the list kept of the bodies still on it goes back to them first.
    for (SyncedBody& sb : syncedBodies)
      if (sb.entry) unlist(*sb.entry);
    inWorldBodies.clear();
    dynamicInWorld.clear();
    syncedBodies.clear();
    velocitiesBefore.clear();
    dynamicRayOnly.clear();
    rayOnlyLayers = 0;
    parkedBefore.swap(parkedBodies);
    parkedBodies.clear();
    ++parkedGeneration;
    std::uint64_t nextSync = pw.world_.transformSyncs() + 1;
    for (auto& e : entries) {
      if (e->inWorld) {
        Kind kind = !e->rb ? Kind::fixed : e->rb->isKinematic() ? Kind::kinematic : Kind::dynamic;
        const Placement& at = placed(*e);
        SyncedBody sb;
        sb.transform = &e->owner->transform();
        sb.body = e->body.get();
        sb.triggers = e->triggers.data();
        sb.triggerCount = std::uint32_t(e->triggers.size());
        sb.lastRot = at.lastRot;
        sb.lastPos = at.lastPos;
        sb.kind = kind;
        sb.offsetsAt = e->offsetsAt;
        sb.entry = e.get();
        e->synced = std::uint32_t(syncedBodies.size());
        syncedBodies.push_back(sb);
        velocitiesBefore.push_back(e->velocityBefore);
        if (!e->triggers.empty() && kind == Kind::dynamic) dynamicRayOnly.push_back(e.get());
        for (const RayOnlyShape& t : e->triggers) rayOnlyLayers |= 1u << (t.shape->getUserIndex() & 0xff);
      } else if (parked(*e)) {
        parkedBodies.push_back({&e->owner->transform(), e->placement});
        Placement& at = placed(*e);
        at.listedIn = parkedGeneration;
        if (!at.followedFrom) at.followedFrom = nextSync;
      }
      if (e->rb && e->inWorld) inWorldBodies.push_back(e.get());
      if (e->inWorld && e->dynamic()) dynamicInWorld.push_back(e->body.get());
    }
    // Bodies off the list now stop being followed. (A deleted body's slot was let go of, or
    // given to a new body, which starts unfollowed or is on the list.)
    for (const ParkedBody& pb : parkedBefore) {
      Placement& at = placements[pb.placement];
      if (at.listedIn != parkedGeneration && at.followedFrom) catchUp(at, *pb.transform);
    }
    parkedBefore.clear();
    takeOffsetLinks();
    stepOrder = inWorldBodies;
    std::stable_sort(stepOrder.begin(), stepOrder.end(),
                     [](const BodyEntry* a, const BodyEntry* b) { return a->depth < b->depth; });
    dynamicOrder.clear();
    for (BodyEntry* e : stepOrder)
      if (e->dynamic()) dynamicOrder.push_back({e->body.get(), &e->owner->transform(), e->synced});
    stepOrderDirty = false;
  }
  return stepOrder;
}

void PhysicsBackend::takeOffsetLinks() {
  linksStale = false;
  offsetLinks.clear();
  for (SyncedBody& sb : syncedBodies) {
    sb.linksFrom = std::uint32_t(offsetLinks.size());
    // Colliders on one object, or on objects below one, share links: each is read once.
    if (sb.entry)
      for (const Transform* t : sb.entry->offsetChain)
        if (std::find(offsetLinks.begin() + sb.linksFrom, offsetLinks.end(), t) == offsetLinks.end())
          offsetLinks.push_back(t);
    sb.linksTo = std::uint32_t(offsetLinks.size());
  }
}

void PhysicsBackend::unlist(BodyEntry& e) {
  if (e.synced == BodyEntry::kNotSynced) return;
  SyncedBody& sb = syncedBodies[e.synced];
  Placement& at = placed(e);
  at.lastPos = sb.lastPos;
  at.lastRot = sb.lastRot;
  e.offsetsAt = sb.offsetsAt;
  e.velocityBefore = velocitiesBefore[e.synced];
  sb.entry = nullptr;
  e.synced = BodyEntry::kNotSynced;
}

void PhysicsBackend::catchUp(Placement& at, const Transform& t) {
  std::uint64_t now = pw.world_.transformSyncs();
  if (at.followedFrom && now >= at.followedFrom) {
    std::uint64_t syncs = now - at.followedFrom + 1;
    Vec3 p;
    Quat r;
    t.placementAtSync(now, p, r);
    if (syncs >= 2) {
      t.placementAtSync(now - 1, at.previousPos, at.previousRot);
    } else if (at.parkedSteps == 0) {
      at.previousPos = p;
      at.previousRot = r;
    } else {
      at.previousPos = at.lastPos;
      at.previousRot = at.lastRot;
    }
    at.lastPos = p;
    at.lastRot = r;
    at.parkedSteps = int(std::min<std::uint64_t>(std::uint64_t(at.parkedSteps) + syncs, 2));
  }
  at.followedFrom = 0;
}

void PhysicsBackend::refreshLineage(BodyEntry& e) {
  e.lineage.clear();
  for (const Transform* t = &e.owner->transform(); t; t = t->parent()) e.lineage.push_back(t);
  std::reverse(e.lineage.begin(), e.lineage.end());
}

void PhysicsBackend::refreshLineages() {
  lineageSeen = pw.world_.hierarchyRevision();
  for (auto& e : entries) refreshLineage(*e);
}

const std::vector<PhysicsBackend::MovedBox>& PhysicsBackend::movedBoxes() {
  if (movedTaken) return moved;
  movedTaken = true;
  moved.clear();
  // Only dynamic bodies move in a step; kinematic and static ones are where the step found them.
  bodiesInStep();
  for (const btRigidBody* body : dynamicInWorld)
    if (body->isActive()) {
      MovedBox m{body, {}, {}};
      body->getCollisionShape()->getAabb(body->getWorldTransform(), m.lo, m.hi);
      moved.push_back(m);
    }
  return moved;
}

namespace {

btDbvtVolume rayOnlyBox(const RayOnlyShape& t) {
  const btTransform& body = t.body->getWorldTransform();
  btMatrix3x3 turn = body.getBasis().absolute();
  return btDbvtVolume::FromCE(body(t.centre), t.halfExtents.dot3(turn[0], turn[1], turn[2]));
}

// Trigger boxes are kept this much larger than their shapes, so that most moves leave them be.
constexpr btScalar kRayOnlyMargin = 0.5f;

}  // namespace

void RayOnlyShape::place(const btTransform& at) {
  offset = at;
  btVector3 lo, hi;
  shape->getAabb(at, lo, hi);
  centre = (lo + hi) * btScalar(0.5);
  halfExtents = (hi - lo) * btScalar(0.5);
}

void PhysicsBackend::insertRayOnly(BodyEntry& e) {
  for (RayOnlyShape& t : e.triggers) {
    btDbvtVolume box = rayOnlyBox(t);
    box.Expand(btVector3(kRayOnlyMargin, kRayOnlyMargin, kRayOnlyMargin));
    t.leaf = rayOnlyTree.insert(box, &t);
    t.held = t.leaf->volume;
  }
}

void PhysicsBackend::removeRayOnly(BodyEntry& e) {
  for (RayOnlyShape& t : e.triggers)
    if (t.leaf) {
      rayOnlyTree.remove(t.leaf);
      t.leaf = nullptr;
    }
}

void PhysicsBackend::placeRayOnly(RayOnlyShape* triggers, std::uint32_t count, const btTransform& at) {
  const btMatrix3x3 turn = at.getBasis().absolute();
  for (std::uint32_t i = 0; i < count; ++i) {
    RayOnlyShape& t = triggers[i];
    // As rayOnlyBox works it out, from the body's world transform.
    btDbvtVolume box = btDbvtVolume::FromCE(at(t.centre), t.halfExtents.dot3(turn[0], turn[1], turn[2]));
    if (t.held.Contain(box)) continue;  // most moves stay inside the margin
    rayOnlyTree.update(t.leaf, box, kRayOnlyMargin);
    t.held = t.leaf->volume;
  }
}

void PhysicsBackend::freshenRayOnly() {
  if (!rayOnlyStale) return;
  rayOnlyStale = false;
  bodiesInStep();
  for (BodyEntry* e : dynamicRayOnly)
    placeRayOnly(e->triggers.data(), std::uint32_t(e->triggers.size()), e->body->getWorldTransform());
}

void PhysicsBackend::applyPending() {
  if (pendingBodies.empty()) return;
  std::vector<Rigidbody*> waiting;  // live bodies not yet given their Bullet body
  for (Rigidbody* body : pendingBodies) {
    Rigidbody& rb = *body;
    BodyEntry* e = rb.entry_;
    if (!e) {
      waiting.push_back(body);
      continue;
    }
    rb.hasPending_ = false;
    if (e->dynamic() && e->inWorld) {
      btRigidBody& b = *e->body;
      b.applyCentralForce(toBt(rb.pendingForce_));
      b.applyTorque(toBt(rb.pendingTorque_));
      b.setLinearVelocity(b.getLinearVelocity() + toBt(rb.pendingDeltaV_) * b.getLinearFactor());
      b.setAngularVelocity(b.getAngularVelocity() + toBt(rb.pendingDeltaW_) * b.getAngularFactor());
      b.activate(true);
    }
    rb.pendingForce_ = rb.pendingTorque_ = rb.pendingDeltaV_ = rb.pendingDeltaW_ = Vec3(0);
  }
  pendingBodies = std::move(waiting);
}

void PhysicsBackend::writeBack() {
  bodiesInStep();
  for (const MovedBody& m : dynamicOrder) {
    const btTransform& bt = m.body->getWorldTransform();
    Vec3 p = fromBt(bt.getOrigin());
    Quat r = glm::normalize(fromBt(bt.getRotation()));
    Transform& t = *m.transform;
    t.setPosition(p);
    t.setRotation(r);
    SyncedBody& sb = syncedBodies[m.synced];
    sb.lastPos = t.position();
    sb.lastRot = t.rotation();
  }
}

void PhysicsBackend::takeVelocitiesBefore() {
  bodiesInStep();
  const std::size_t count = syncedBodies.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kSyncAhead < count && syncedBodies[i + kSyncAhead].kind != Kind::fixed)
      __builtin_prefetch(&syncedBodies[i + kSyncAhead].body->getLinearVelocity());
    const SyncedBody& sb = syncedBodies[i];
    if (sb.kind != Kind::fixed) velocitiesBefore[i] = fromBt(sb.body->getLinearVelocity());
  }
}

void PhysicsBackend::reportContacts() {
  struct Pending {
    Ref<SceneObject> a, b;
    Contact forA, forB;
  };
  std::vector<Pending> fresh;
  std::set<std::pair<std::uint64_t, std::uint64_t>> now;
  int n = dispatcher->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    int np = m->getNumContacts();
    if (np == 0) continue;
    auto* ea = static_cast<BodyEntry*>(m->getBody0()->getUserPointer());
    auto* eb = static_cast<BodyEntry*>(m->getBody1()->getUserPointer());
    if (!ea || !eb || ea == eb) continue;
    if (!ea->dynamic() && !eb->dynamic()) continue;
    auto key = std::minmax(ea->id, eb->id);
    // A pair that touched stays touching while Bullet keeps its points (a resting contact
    // jitters around zero); a new one must come within the contact offset.
    if (touching.count(key)) {
      now.insert(key);
      continue;
    }
    bool touches = false;
    for (int k = 0; k < np && !touches; ++k) touches = m->getContactPoint(k).getDistance() <= kContactOffset;
    if (!touches) continue;
    if (!now.insert(key).second) continue;
    Pending p;
    p.a = ea->owner;
    p.b = eb->owner;
    p.forA.other = eb->owner;
    p.forB.other = ea->owner;
    for (int k = 0; k < np; ++k) {
      const btManifoldPoint& pt = m->getContactPoint(k);
      if (pt.getDistance() > kContactOffset) continue;
      Vec3 mid = fromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
      Vec3 nB = fromBt(pt.m_normalWorldOnB);  // points from B towards A
      p.forA.points.push_back({mid, nB, pt.getDistance()});
      p.forB.points.push_back({mid, -nB, pt.getDistance()});
    }
    Vec3 va = velocityBefore(*ea), vb = velocityBefore(*eb);  // the approach, before the solver stopped it
    p.forA.relativeVelocity = va - vb;
    p.forB.relativeVelocity = vb - va;
    fresh.push_back(std::move(p));
  }
  touching = std::move(now);
  auto deliver = [](const Ref<SceneObject>& target, const Contact& c) {
    SceneObject* o = target.get();
    if (!o || !o->activeInHierarchy()) return;
    std::vector<Ref<Component>> comps;
    for (auto& comp : o->components()) comps.emplace_back(comp.get());
    for (auto& r : comps)
      if (Component* comp = r.get(); comp && comp->isActiveAndEnabled()) comp->onPhysicalContact(c);
  };
  for (auto& p : fresh) {
    deliver(p.a, p.forA);
    deliver(p.b, p.forB);
  }
}

// ---- joints

void PhysicsBackend::unbuildJoint(Joint& j) {
  if (!j.built_) return;
  auto* c = static_cast<btTypedConstraint*>(j.constraint_);
  if (world) world->removeConstraint(c);
  delete c;
  j.constraint_ = nullptr;
  j.built_ = false;
  for (BodyEntry* e : {j.bodyA_, j.bodyB_})
    if (e) e->joints.erase(std::remove(e->joints.begin(), e->joints.end(), &j), e->joints.end());
  j.bodyA_ = j.bodyB_ = nullptr;
}

void PhysicsBackend::unbuildJointsOf(BodyEntry& e) {
  auto js = e.joints;
  for (Joint* j : js) unbuildJoint(*j);
}

void PhysicsBackend::buildJoint(Joint& j) {
  if (j.built_) return;
  auto fail = [&](const char* why) {
    if (!j.warned_) Log::error(format("%s on '%s': %s; the joint does nothing", j.typeName(), j.name().c_str(), why), &j.object());
    j.warned_ = true;
  };
  Rigidbody* a = j.object().getComponent<Rigidbody>();
  Rigidbody* b = j.connectedBody.get();
  if (!a) return fail("no Rigidbody on its object");
  if (!b) return fail("no connected body");
  if (a == b) return fail("connected to its own body");
  // Bodies switched off: the joint waits for them silently.
  if (!a->entry_ || !b->entry_ || !a->entry_->inWorld || !b->entry_->inWorld) return;
  BodyEntry& ea = *a->entry_;
  BodyEntry& eb = *b->entry_;
  Vec3 scale = j.object().transform().lossyScale();
  Vec3 axis = safeNormalize(j.axis);
  if (axis == Vec3(0)) axis = Vec3(1, 0, 0);
  btTransform frameA;
  frameA.setOrigin(toBt(j.anchor * scale));
  btTypedConstraint* c = nullptr;
  const btTransform& ta = ea.body->getWorldTransform();
  const btTransform& tb = eb.body->getWorldTransform();
  if (auto* cj = dynamic_cast<CharacterJoint*>(&j)) {
    Vec3 swing = projectOnPlane(cj->swingAxis, axis);
    if (glm::length(swing) < 1e-4f) swing = projectOnPlane(std::abs(axis.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0), axis);
    swing = glm::normalize(swing);
    // Bullet's cone twist: twist about x, swing1 about z, swing2 about y.
    Vec3 z = swing, x = axis, y = glm::cross(z, x);
    btMatrix3x3 basis(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
    float low = std::min(cj->lowTwistLimit, cj->highTwistLimit), high = std::max(cj->lowTwistLimit, cj->highTwistLimit);
    float mid = glm::radians((low + high) * 0.5f);
    btTransform frameRest(basis, frameA.getOrigin());
    btTransform frameB = tb.inverse() * ta * frameRest;
    // Centre the twist range: Bullet's is symmetric.
    frameA.setBasis(basis * btMatrix3x3(btQuaternion(btVector3(1, 0, 0), mid)));
    auto* cone = new btConeTwistConstraint(*ea.body, *eb.body, frameA, frameB);
    auto clampSpan = [](float deg) { return glm::radians(std::clamp(std::abs(deg), 1.f, 179.f)); };
    cone->setLimit(clampSpan(cj->swing1Limit), clampSpan(cj->swing2Limit), clampSpan((high - low) * 0.5f));
    c = cone;
  } else if (auto* hj = dynamic_cast<HingeJoint*>(&j)) {
    Vec3 z = axis;
    Vec3 x = glm::normalize(projectOnPlane(std::abs(z.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0), z));
    Vec3 y = glm::cross(z, x);
    frameA.setBasis(btMatrix3x3(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z));
    btTransform frameB = tb.inverse() * ta * frameA;
    auto* hinge = new btHingeConstraint(*ea.body, *eb.body, frameA, frameB);
    if (hj->useLimits)
      hinge->setLimit(glm::radians(std::min(hj->minLimit, hj->maxLimit)), glm::radians(std::max(hj->minLimit, hj->maxLimit)));
    c = hinge;
  } else {
    return;
  }
  world->addConstraint(c, !j.enableCollision);
  j.constraint_ = c;
  j.built_ = true;
  j.bodyA_ = &ea;
  j.bodyB_ = &eb;
  ea.joints.push_back(&j);
  eb.joints.push_back(&j);
}

// ---------------------------------------------------------------------------------------------
PhysicsWorld::PhysicsWorld(World& world) : world_(world), backend_(std::make_unique<PhysicsBackend>(*this)) {}
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::sync() {
  PhysicsBackend& b = *backend_;
  if (b.layersRevision != layers_.revision()) {
    b.layersRevision = layers_.revision();
    for (Collider* c : b.liveColliders) b.refreshShapeFilter(*c);
    for (auto& e : b.entries) {
      std::uint32_t g = e->group, m = e->mask;
      b.updateFilter(*e);
      if ((g != e->group || m != e->mask) && e->inWorld) {
        b.removeFromWorld(*e);
        b.addToWorld(*e);
      }
    }
  }
  if (b.dirty) b.rebuild();
}

void PhysicsWorld::syncTransforms() {
  ActiveScope scope(backend_.get());
  sync();
  backend_->syncTransforms();
}

void PhysicsWorld::fixedStep(float dt) {
  PhysicsBackend& b = *backend_;
  ActiveScope scope(&b);
  lastDt_ = dt;
  sync();
  b.syncTransforms();
  b.applyPending();
  for (auto* l : std::vector<PhysicsStepListener*>(b.listeners)) l->beforePhysicsStep(dt);
  b.takeVelocitiesBefore();
  // The pair filter reads the hierarchy from the entries' lineages.
  if (b.lineageSeen != world_.hierarchyRevision()) b.refreshLineages();
  b.world->stepSimulation(dt, 0, dt);
  b.movedTaken = false;  // ray casts until the next step see the bodies where they now are
  b.rayOnlyStale = true;
  b.writeBack();
  for (auto* l : std::vector<PhysicsStepListener*>(b.listeners)) l->afterPhysicsStep(dt);
  ++stepCount_;
  b.reportContacts();
}

void PhysicsWorld::sceneUnloaded(int) {
  // The scene's objects are gone; start the next scene with a fresh Bullet world and bring
  // back whatever survived the load.
  PhysicsBackend& b = *backend_;
  for (Joint* j : b.liveJoints) b.unbuildJoint(*j);
  while (!b.entries.empty()) b.deleteEntry(b.entries.back().get());
  b.touching.clear();
  b.destroyWorld();
  b.createWorld();
  b.dirty = true;
  b.rebuildAll = true;
}

const btDiscreteDynamicsWorld& PhysicsWorld::bulletWorld() const { return *backend_->world; }

int PhysicsWorld::bodyCount() const {
  int n = 0;
  for (auto& e : backend_->entries) n += e->inWorld ? 1 : 0;
  return n;
}

void PhysicsWorld::setGravity(const Vec3& g) {
  gravity_ = g;
  PhysicsBackend& b = *backend_;
  b.world->setGravity(toBt(g));
  for (auto& e : b.entries)
    if (e->rb && e->rb->useGravity_) {
      e->body->setGravity(toBt(g));
      e->body->activate(true);
    }
}

void PhysicsWorld::ignoreCollision(Collider& a, Collider& b, bool ignore) {
  const Collider* x = &a;
  const Collider* y = &b;
  if (x > y) std::swap(x, y);
  if (ignore) backend_->ignoredPairs.insert({x, y});
  else backend_->ignoredPairs.erase({x, y});
  // Drop cached contacts between the two bodies so that the change shows at once.
  if (a.entry_ && b.entry_ && a.entry_->inWorld && b.entry_->inWorld) {
    backend_->removeFromWorld(*a.entry_);
    backend_->addToWorld(*a.entry_);
  }
}

void PhysicsWorld::setHierarchyCollisions(bool collide) { hierarchyCollisions_ = collide; }

void PhysicsWorld::addStepListener(PhysicsStepListener* l) {
  auto& v = backend_->listeners;
  if (std::find(v.begin(), v.end(), l) == v.end()) v.push_back(l);
}
void PhysicsWorld::removeStepListener(PhysicsStepListener* l) {
  auto& v = backend_->listeners;
  v.erase(std::remove(v.begin(), v.end(), l), v.end());
}

// ---- component hooks

void PhysicsWorld::bodyLive(Rigidbody& rb) {
  rb.physics_ = this;
  backend_->liveBodies.push_back(&rb);
  backend_->newBodies.push_back(&rb);
  if (rb.hasPending_) backend_->pendingBodies.push_back(&rb);  // given while switched off
  backend_->dirty = true;
}

void PhysicsWorld::bodyDead(Rigidbody& rb) {
  auto& v = backend_->liveBodies;
  v.erase(std::remove(v.begin(), v.end(), &rb), v.end());
  auto& fresh = backend_->newBodies;
  fresh.erase(std::remove(fresh.begin(), fresh.end(), &rb), fresh.end());
  if (rb.entry_) backend_->deleteEntry(rb.entry_);
  // Forces given while switched off are dropped, not saved for later.
  auto& pending = backend_->pendingBodies;
  pending.erase(std::remove(pending.begin(), pending.end(), &rb), pending.end());
  rb.pendingForce_ = rb.pendingTorque_ = rb.pendingDeltaV_ = rb.pendingDeltaW_ = Vec3(0);
  rb.hasPending_ = false;
  rb.physics_ = nullptr;
  backend_->dirty = true;
}

void PhysicsWorld::bodyPropertiesChanged(Rigidbody& rb) {
  if (!rb.entry_) return;
  BodyEntry& e = *rb.entry_;
  PhysicsBackend& b = *backend_;
  b.check(e);  // its kind decides whether it is parked
  if (e.inWorld) b.removeFromWorld(e);
  b.updateMassProps(e);
  // With a rebuild on its way (colliders or joints switched with it, as a rag-doll's are), the
  // body joins the world then, once, with its new colliders; else now (it stays out while parked).
  if (!b.dirty) b.addToWorld(e);
}

void PhysicsWorld::colliderLive(Collider& c) {
  c.physics_ = this;
  c.scaleSeenValid_ = false;
  backend_->collidersToCheck = true;
  backend_->liveColliders.push_back(&c);
  c.liveOrder_ = ++backend_->nextOrder;
  backend_->place(c);
  backend_->dirty = true;
}

void PhysicsWorld::colliderDead(Collider& c) {
  PhysicsBackend& b = *backend_;
  auto& v = b.liveColliders;
  v.erase(std::remove(v.begin(), v.end(), &c), v.end());
  b.forget(c);
  for (auto it = b.ignoredPairs.begin(); it != b.ignoredPairs.end();)
    it = (it->first == &c || it->second == &c) ? b.ignoredPairs.erase(it) : std::next(it);
  if (BodyEntry* e = c.entry_) {
    if (e->staticCollider == &c) {
      b.deleteEntry(e);
    } else {
      std::vector<Collider*> rest;
      for (Collider* o : e->given)
        if (o != &c) rest.push_back(o);
      b.rebuildCompound(*e, rest, !b.dirty);  // a rebuild on its way puts it back
      b.check(*e);
    }
  }
  b.destroyShape(c);
  c.physics_ = nullptr;
  b.dirty = true;
}

void PhysicsWorld::colliderTriggerChanged(Collider&) { backend_->collidersToCheck = true; }

void PhysicsWorld::colliderShapeChanged(Collider& c) {
  PhysicsBackend& b = *backend_;
  // The next rebuild makes its shape again: with its body, or as a static collider.
  if (c.wantedBy_) b.check(*c.wantedBy_);
  if (c.physics_ == this) b.place(c);
  if (BodyEntry* e = c.entry_) {
    // Take the old shape out now; the next sync builds and adds the new one.
    std::vector<Collider*> rest;
    for (Collider* o : e->given)
      if (o != &c) rest.push_back(o);
    if (e->staticCollider == &c) {
      b.deleteEntry(e);
    } else {
      b.rebuildCompound(*e, rest);
      b.check(*e);
    }
  }
  b.destroyShape(c);
  c.warned_ = false;
  b.dirty = true;
}

void PhysicsWorld::jointLive(Joint& j) {
  j.physics_ = this;
  backend_->liveJoints.push_back(&j);
  backend_->dirty = true;
}

void PhysicsWorld::jointDead(Joint& j) {
  backend_->unbuildJoint(j);
  auto& v = backend_->liveJoints;
  v.erase(std::remove(v.begin(), v.end(), &j), v.end());
  j.physics_ = nullptr;
  backend_->dirty = true;  // its bodies may now have nothing to touch
}

// ---- ray casts
//
// Bullet's broad phase finds the bodies along the ray; each child shape on a layer of the
// mask is then tested exactly (all shapes are spheres, capsules or boxes), which is both
// faster than Bullet's general convex cast and filters by layer before any narrow work.

namespace {

struct RayCandidates : btBroadphaseRayCallback {
  std::vector<const btCollisionObject*>* out = nullptr;
  std::uint32_t mask = 0;
  bool process(const btBroadphaseProxy* proxy) override {
    if (std::uint32_t(proxy->m_collisionFilterGroup) & mask)
      out->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// Ray (origin o, unit direction d) against shapes centred at the origin of their frame;
// entry distance t >= 0 and outward normal. Rays starting inside a shape do not hit it.
bool raySphere(const btVector3& o, const btVector3& d, btScalar r, btScalar& t, btVector3& n) {
  btScalar b = o.dot(d), c = o.length2() - r * r;
  if (c <= 0) return false;
  btScalar disc = b * b - c;
  if (b > 0 || disc < 0) return false;
  t = -b - std::sqrt(disc);
  n = (o + d * t) / r;
  return t >= 0;
}

bool rayBox(const btVector3& o, const btVector3& d, const btVector3& half, btScalar& t, btVector3& n) {
  btScalar tNear = -BT_LARGE_FLOAT, tFar = BT_LARGE_FLOAT;
  int axisNear = -1;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(d[i]) < 1e-12f) {
      if (std::abs(o[i]) > half[i]) return false;
      continue;
    }
    btScalar inv = 1 / d[i];
    btScalar t1 = (-half[i] - o[i]) * inv, t2 = (half[i] - o[i]) * inv;
    if (t1 > t2) std::swap(t1, t2);
    if (t1 > tNear) {
      tNear = t1;
      axisNear = i;
    }
    tFar = std::min(tFar, t2);
    if (tNear > tFar) return false;
  }
  if (axisNear < 0 || tNear < 0) return false;
  t = tNear;
  n.setValue(0, 0, 0);
  n[axisNear] = d[axisNear] > 0 ? -1 : 1;
  return true;
}

// Capsule along `axis` with the segment from -h to +h and radius r.
bool rayCapsule(const btVector3& o, const btVector3& d, int axis, btScalar h, btScalar r, btScalar& t, btVector3& n) {
  btVector3 a(0, 0, 0);
  a[axis] = 1;
  btVector3 pa = -a * h;  // segment start
  btScalar len = 2 * h;
  btVector3 oa = o - pa;
  btScalar baoa = a.dot(oa) / 1, bard = a.dot(d);
  // Starting inside: no hit.
  btScalar along = std::clamp(baoa, btScalar(0), len);
  if ((oa - a * along).length2() <= r * r) return false;
  btScalar k2 = 1 - bard * bard;
  btScalar k1 = oa.dot(d) - baoa * bard;
  btScalar k0 = oa.length2() - baoa * baoa - r * r;
  if (k2 > 1e-12f) {
    btScalar disc = k1 * k1 - k2 * k0;
    if (disc < 0) return false;
    btScalar tc = (-k1 - std::sqrt(disc)) / k2;
    btScalar y = baoa + tc * bard;
    if (y > 0 && y < len && tc >= 0) {
      t = tc;
      btVector3 p = oa + d * tc;
      n = (p - a * y) / r;
      return true;
    }
  }
  // The caps.
  bool found = false;
  for (btScalar cap : {btScalar(0), len}) {
    btScalar tc;
    btVector3 nc;
    if (raySphere(oa - a * cap, d, r, tc, nc) && (!found || tc < t)) {
      t = tc;
      n = nc;
      found = true;
    }
  }
  return found;
}

bool rayShape(const btCollisionShape* shape, const btVector3& o, const btVector3& d, btScalar& t, btVector3& n) {
  switch (shape->getShapeType()) {
    case SPHERE_SHAPE_PROXYTYPE:
      return raySphere(o, d, static_cast<const btSphereShape*>(shape)->getRadius(), t, n);
    case BOX_SHAPE_PROXYTYPE:
      return rayBox(o, d, static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin(), t, n);
    case CAPSULE_SHAPE_PROXYTYPE: {
      auto* c = static_cast<const btCapsuleShape*>(shape);
      return rayCapsule(o, d, c->getUpAxis(), c->getHalfHeight(), c->getRadius(), t, n);
    }
    default:
      return false;
  }
}

}  // namespace

// The hits along the ray into `out` (emptied first), nearest first; only the nearest unless `all`.
static void castRay(PhysicsBackend& b, const Vec3& origin, const Vec3& direction, float maxDistance,
                    std::uint32_t mask, bool all, std::vector<RaycastHit>& out) {
  out.clear();
  float len = glm::length(direction);
  if (!(len > 0) || !std::isfinite(len) || !(maxDistance > 0) || mask == 0) return;
  // The bodies the last step moved are tested by their boxes of now, which the broad phase gets
  // at the next step: moving them in its tree here as well would only do that work twice.
  const std::vector<PhysicsBackend::MovedBox>& moved = b.movedBoxes();
  b.bodiesInStep();
  const bool rayOnly = b.rayOnlyTree.m_root && (mask & b.rayOnlyLayers);  // the triggers matter
  if (rayOnly) b.freshenRayOnly();
  Vec3 dir = direction / len;
  if (!std::isfinite(maxDistance)) {
    // Unlimited: far enough to leave everything in the world.
    if (b.world->getNumCollisionObjects() == 0) return;
    btVector3 lo, hi;
    b.broadphase->getBroadphaseAabb(lo, hi);
    for (const PhysicsBackend::MovedBox& m : moved) {
      lo.setMin(m.lo);
      hi.setMax(m.hi);
    }
    if (rayOnly) {
      lo.setMin(b.rayOnlyTree.m_root->volume.Mins());
      hi.setMax(b.rayOnlyTree.m_root->volume.Maxs());
    }
    Vec3 centre = fromBt((lo + hi) * 0.5f);
    float radius = (hi - lo).length() * 0.5f;
    maxDistance = glm::length(origin - centre) + radius + 1.f;
  }
  btVector3 from = toBt(origin), d = toBt(dir), to = from + d * maxDistance;
  thread_local std::vector<const btCollisionObject*> candidates;
  candidates.clear();
  RayCandidates cb;
  cb.out = &candidates;
  cb.mask = mask;
  for (int i = 0; i < 3; ++i) {
    cb.m_rayDirectionInverse[i] = d[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / d[i];
    cb.m_signs[i] = cb.m_rayDirectionInverse[i] < 0;
  }
  cb.m_lambda_max = maxDistance;
  b.broadphase->rayTest(from, to, cb);
  for (const PhysicsBackend::MovedBox& m : moved) {
    if (!(std::uint32_t(m.body->getBroadphaseHandle()->m_collisionFilterGroup) & mask)) continue;
    if (std::find(candidates.begin(), candidates.end(), m.body) != candidates.end()) continue;
    btVector3 bounds[2] = {m.lo, m.hi};
    btScalar enter = 0;
    if (btRayAabb2(from, cb.m_rayDirectionInverse, cb.m_signs, bounds, enter, 0, btScalar(maxDistance)))
      candidates.push_back(m.body);
  }

  struct Hit {
    float distance;
    Collider* collider;
    btVector3 normal;
    int layer;
  };
  thread_local std::vector<Hit> hits;
  hits.clear();
  // One shape placed at `ct`, when it is on a layer of the mask.
  auto test = [&](const btCollisionShape* shape, const btTransform& ct) {
    int layer = shape->getUserIndex() & 0xff;
    if (shape->getUserIndex() < 0 || !((mask >> layer) & 1u)) return;
    btVector3 lo = ct.invXform(from), ld = ct.getBasis().transpose() * d;
    btScalar t;
    btVector3 n;
    if (!rayShape(shape, lo, ld, t, n) || t > maxDistance) return;
    if (!all && !hits.empty() && t >= hits[0].distance) return;
    Hit h{float(t), static_cast<Collider*>(shape->getUserPointer()), ct.getBasis() * n, layer};
    if (all || hits.empty()) hits.push_back(h);
    else hits[0] = h;
  };
  for (const btCollisionObject* obj : candidates) {
    const btCollisionShape* shape = obj->getCollisionShape();
    const btTransform& bodyT = obj->getWorldTransform();
    if (!shape->isCompound()) {
      test(shape, bodyT);
      continue;
    }
    auto* compound = static_cast<const btCompoundShape*>(shape);
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
      test(compound->getChildShape(i), bodyT * compound->getChildTransform(i));
  }
  // The triggers, from their own tree.
  if (rayOnly) {
    struct Leaves : btDbvt::ICollide {
      std::vector<const RayOnlyShape*>* out;
      void Process(const btDbvtNode* leaf) override { out->push_back(static_cast<const RayOnlyShape*>(leaf->data)); }
    };
    thread_local std::vector<const RayOnlyShape*> triggers;
    thread_local btAlignedObjectArray<const btDbvtNode*> stack;
    triggers.clear();
    Leaves leaves;
    leaves.out = &triggers;
    b.rayOnlyTree.rayTestInternal(b.rayOnlyTree.m_root, from, to, cb.m_rayDirectionInverse, cb.m_signs, maxDistance,
                                  btVector3(0, 0, 0), btVector3(0, 0, 0), stack, leaves);
    for (const RayOnlyShape* t : triggers) test(t->shape, t->body->getWorldTransform() * t->offset);
  }
  // Equal distances keep the order the shapes were met in, as the nearest-only cast picks the first.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) { return x.distance < y.distance; });
  for (const Hit& h : hits) {
    RaycastHit hit;
    hit.distance = h.distance;
    hit.point = origin + dir * h.distance;
    hit.normal = safeNormalize(fromBt(h.normal));
    hit.collider = h.collider;
    hit.rigidbody = h.collider->attachedRigidbody();
    hit.object = h.collider->hitObject();
    hit.layer = h.layer;
    out.push_back(hit);
  }
}

std::optional<RaycastHit> PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                                                std::uint32_t layerMask) {
  ActiveScope scope(backend_.get());
  sync();
  thread_local std::vector<RaycastHit> hits;
  castRay(*backend_, origin, direction, maxDistance, layerMask, false, hits);
  if (hits.empty()) return std::nullopt;
  return hits.front();
}

std::vector<RaycastHit> PhysicsWorld::raycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                                 std::uint32_t layerMask) {
  ActiveScope scope(backend_.get());
  sync();
  std::vector<RaycastHit> hits;
  castRay(*backend_, origin, direction, maxDistance, layerMask, true, hits);
  return hits;
}

// ---------------------------------------------------------------------------------------------
PhysicsWorld* physicsOf(World& world) { return world.system<PhysicsWorld>(); }

void registerPhysics(World& world) {
  if (!world.system<PhysicsWorld>()) world.addSystem<PhysicsWorld>(world);
  auto& r = world.registry();
  r.add<Rigidbody>();
  r.add<BoxCollider>();
  r.add<SphereCollider>();
  r.add<CapsuleCollider>();
  r.add<CharacterJoint>();
  r.add<HingeJoint>();
  r.add<PhysicsSettings>();
  world.resources().registerType<PhysicsLayers>();
}

}  // namespace engine
