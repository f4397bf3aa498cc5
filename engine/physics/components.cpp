// The physics components: their fields, setters and life-cycle hooks. The Bullet work is
// done by the physics world (physics_world.cpp); these only keep it informed.
#include <cmath>

#include "engine/core/fields.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/physics/backend.h"

namespace engine {

namespace {
// Keeps the physics components' own values and passes changes on to the Bullet side. Enabling a
// component hands it to the PhysicsWorld system and disabling takes it out again; without a
// physics_ pointer, setters only store the value. Velocity and damping go straight to the body
// once there is an entry, while mass, constraints, shapes and joints are reported to the world.
// Forces and torques add up in pending sums, and the body is listed once in the backend for them.
PhysicsWorld* physicsFor(Component& c) { return c.world().system<PhysicsWorld>(); }
}  // namespace

// ---- Rigidbody

void Rigidbody::describe(Fields& f) {
  f("mass", mass_);
  f("isKinematic", kinematic_);
  f("useGravity", useGravity_);
  f("drag", drag_);
  f("angularDrag", angularDrag_);
  f("constraints", constraints_);
  f("velocity", velocity_);
  f("angularVelocity", angularVelocity_);
  // Mass is checked before the world hears of the new values. Velocities are then written to the
  // body directly, multiplied by its factors so that a frozen axis gets none. Angular velocity is
  // in degrees per second here and in radians in Bullet.
  if (f.reading()) {
    checkMass();
    if (physics_) physics_->bodyPropertiesChanged(*this);
    if (entry_ && !kinematic_) {
      entry_->body->setLinearVelocity(toBt(velocity_) * entry_->body->getLinearFactor());
      entry_->body->setAngularVelocity(toBt(glm::radians(angularVelocity_)) * entry_->body->getAngularFactor());
    }
  }
}

void Rigidbody::checkMass() {
  // NaN fails the first test and infinity the second, so both end up as 1.
  if (mass_ > 0 && std::isfinite(mass_)) return;
  Log::warning(format("Rigidbody on '%s': mass %g is not a positive number; using 1", name().c_str(), mass_), &object());
  mass_ = 1;
}

void Rigidbody::whenEnabled() {
  checkMass();
  if (PhysicsWorld* p = physicsFor(*this)) p->bodyLive(*this);
}

void Rigidbody::whenDisabled() {
  if (physics_) physics_->bodyDead(*this);
}

void Rigidbody::setMass(float mass) {
  // Written as a negated comparison so that NaN is refused too. Unlike checkMass, a refused value
  // leaves the old mass in place.
  if (!(mass > 0) || !std::isfinite(mass)) {
    Log::warning(format("Rigidbody on '%s': mass %g is not a positive number; keeping %g", name().c_str(), mass, mass_),
                 &object());
    return;
  }
  if (mass == mass_) return;
  mass_ = mass;
  if (physics_) physics_->bodyPropertiesChanged(*this);
}

void Rigidbody::setKinematic(bool k) {
  if (k == kinematic_) return;
  // The speed is read from the body before the flag flips and the world is told, while the body
  // still holds the motion of its old kind. Out of the world, the stored velocities stay as they
  // are.
  if (entry_ && entry_->inWorld) {
    // Keep the motion when becoming dynamic; a kinematic body has none of its own.
    velocity_ = k ? Vec3(0) : fromBt(entry_->body->getLinearVelocity());
    angularVelocity_ = Vec3(0);
  }
  kinematic_ = k;
  if (physics_) physics_->bodyPropertiesChanged(*this);
}

void Rigidbody::setUseGravity(bool use) {
  if (use == useGravity_) return;
  useGravity_ = use;
  if (physics_) physics_->bodyPropertiesChanged(*this);
}

void Rigidbody::setDrag(float d) {
  drag_ = std::max(0.f, d);
  // Bullet keeps (1 - damping)^dt of the speed over a step, so this damping makes it decay as
  // exp(-drag * dt). With drag 1 the damping is about 0.63, and about 37% of the speed is left
  // after one second. setDamping takes both values, so the angular one is passed along unchanged.
  if (entry_) entry_->body->setDamping(1.f - std::exp(-drag_), 1.f - std::exp(-angularDrag_));
}

void Rigidbody::setAngularDrag(float d) {
  angularDrag_ = std::max(0.f, d);
  if (entry_) entry_->body->setDamping(1.f - std::exp(-drag_), 1.f - std::exp(-angularDrag_));
}

void Rigidbody::setConstraints(int flags) {
  if (flags == constraints_) return;
  constraints_ = flags;
  if (physics_) physics_->bodyPropertiesChanged(*this);
}

void Rigidbody::setFreezeRotation(bool freeze) {
  namespace rc = rigidbody_constraints;
  // Only the rotation bits change; position constraints stay as set.
  setConstraints(freeze ? (constraints_ | rc::freezeRotation) : (constraints_ & ~rc::freezeRotation));
}

Vec3 Rigidbody::velocity() const {
  // The body's value comes first because steps change it there; the stored one only answers while
  // there is no entry.
  if (entry_) return fromBt(entry_->body->getLinearVelocity());
  return velocity_;
}

void Rigidbody::setVelocity(const Vec3& v) {
  velocity_ = v;
  if (entry_ && !kinematic_) {
    entry_->body->setLinearVelocity(toBt(v) * entry_->body->getLinearFactor());
    // Setting a velocity does not wake a sleeping Bullet body, so it is activated explicitly.
    entry_->body->activate(true);
  }
}

Vec3 Rigidbody::angularVelocity() const {
  if (entry_) return glm::degrees(fromBt(entry_->body->getAngularVelocity()));
  return angularVelocity_;
}

void Rigidbody::setAngularVelocity(const Vec3& w) {
  angularVelocity_ = w;
  if (entry_ && !kinematic_) {
    entry_->body->setAngularVelocity(toBt(glm::radians(w)) * entry_->body->getAngularFactor());
    entry_->body->activate(true);
  }
}

Vec3 Rigidbody::worldCentreOfMass() const {
  if (entry_ && entry_->inWorld) return fromBt(entry_->body->getCenterOfMassPosition());
  return transform().position();
}

Vec3 Rigidbody::pointVelocity(const Vec3& p) const {
  if (!entry_) return Vec3(0);
  const btRigidBody& b = *entry_->body;
  // Bullet wants the point relative to the centre of mass and returns the linear velocity plus the
  // share from spinning.
  return fromBt(b.getVelocityInLocalPoint(toBt(p) - b.getCenterOfMassPosition()));
}

void Rigidbody::addForce(const Vec3& f, ForceMode mode) {
  // One NaN or infinity would spoil the whole pending sum, so such a force is dropped entirely.
  if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.z)) return;
  // Every mode is reduced to either a force or a velocity change. With mass 2, an acceleration of
  // 3 adds a force of 6, and an impulse of 10 adds a velocity change of 5.
  switch (mode) {
    case ForceMode::force: pendingForce_ += f; break;
    case ForceMode::acceleration: pendingForce_ += f * mass_; break;
    case ForceMode::impulse: pendingDeltaV_ += f / mass_; break;
    case ForceMode::velocityChange: pendingDeltaV_ += f; break;
  }
  markPending();
}

void Rigidbody::markPending() {
  // hasPending_ guards the push, so several forces before a step still list the body once.
  if (!hasPending_ && physics_) physics_->backend_->pendingBodies.push_back(this);
  hasPending_ = true;
}

void Rigidbody::addForceAtPosition(const Vec3& f, const Vec3& point, ForceMode mode) {
  addForce(f, mode);
  // The lever arm runs from the centre of mass to the point. A force of (0, 0, 10) applied 2 units
  // along x from the centre gives a torque of (0, -20, 0).
  Vec3 torque = glm::cross(point - worldCentreOfMass(), f);
  addTorque(torque, mode);
}

void Rigidbody::addTorque(const Vec3& t, ForceMode mode) {
  if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) return;
  switch (mode) {
    case ForceMode::force: pendingTorque_ += t; break;
    case ForceMode::acceleration: pendingTorque_ += t * mass_; break;
    case ForceMode::impulse:
    case ForceMode::velocityChange: {
      // Through the inverse inertia when the body is simulated; else as for a unit sphere.
      Vec3 dw = t;
      if (entry_ && mode == ForceMode::impulse) dw = fromBt(entry_->body->getInvInertiaTensorWorld() * toBt(t));
      pendingDeltaW_ += dw;
      break;
    }
  }
  markPending();
}

void Rigidbody::addExplosionForce(float strength, const Vec3& centre, float radius, ForceMode mode) {
  // The negated test also turns away a NaN radius.
  if (!(radius > 0)) return;
  Vec3 d = worldCentreOfMass() - centre;
  float dist = glm::length(d);
  // At distance zero there is no direction to push in, and the division below would fail; from the
  // radius outwards the force is zero.
  if (dist <= 0 || dist >= radius) return;
  // The push falls off linearly with distance: strength 100 and radius 10 give 60 at distance 4.
  addForce(d / dist * (strength * (1.f - dist / radius)), mode);
}

void Rigidbody::applyImpulseNow(const Vec3& impulse, const Vec3& point) {
  // This skips the pending sums and changes the body's velocity at once, so it needs a dynamic
  // body that is in the world.
  if (!entry_ || !entry_->inWorld || kinematic_) return;
  btRigidBody& b = *entry_->body;
  b.applyImpulse(toBt(impulse), toBt(point) - b.getCenterOfMassPosition());
  b.activate(true);
}

// Gives the speed that a unit impulse along dir at the point adds there along dir. It sums the
// inverse mass and the rotational share, each limited by the body's factors. For mass 2 with no
// frozen axes and an impulse through the centre of mass, the result is 0.5. dir must have unit
// length, since the result grows with its square. Zero means the body cannot be moved, as if its
// mass were infinite.
float Rigidbody::inverseEffectiveMass(const Vec3& point, const Vec3& dir) const {
  if (!entry_ || !entry_->inWorld || kinematic_) return 0;
  const btRigidBody& b = *entry_->body;
  btVector3 r = toBt(point) - b.getCenterOfMassPosition();
  btVector3 n = toBt(dir);
  btVector3 rn = r.cross(n);
  btVector3 w = (b.getInvInertiaTensorWorld() * rn) * b.getAngularFactor();
  return b.getInvMass() * (n * b.getLinearFactor()).dot(n) + rn.dot(w);
}

bool Rigidbody::isSleeping() const {
  return entry_ && entry_->body->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::wakeUp() {
  if (entry_) entry_->body->activate(true);
}

// ---- colliders

void Collider::describe(Fields& f) {
  f("centre", centre_);
  f("isTrigger", trigger_);
  if (f.reading()) shapeChanged();
}

void Collider::whenEnabled() {
  if (PhysicsWorld* p = physicsFor(*this)) p->colliderLive(*this);
}

void Collider::whenDisabled() {
  if (physics_) physics_->colliderDead(*this);
}

void Collider::shapeChanged() {
  warned_ = false;
  if (physics_) physics_->colliderShapeChanged(*this);
}

void Collider::setCentre(const Vec3& c) {
  if (c == centre_) return;
  centre_ = c;
  shapeChanged();
}

void Collider::setTrigger(bool t) {
  if (t == trigger_) return;
  trigger_ = t;
  if (physics_) physics_->colliderTriggerChanged(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
  // An entry already knows its body, which is null for a static collider. Without one, the search
  // climbs from the collider's own object and takes the first active, enabled Rigidbody.
  if (entry_) return entry_->rb;
  for (const Transform* t = &object().transform(); t; t = t->parent())
    if (auto* rb = t->object().getComponent<Rigidbody>(); rb && rb->isActiveAndEnabled()) return rb;
  return nullptr;
}

SceneObject* Collider::hitObject() const {
  Rigidbody* rb = attachedRigidbody();
  return rb ? &rb->object() : &object();
}

void BoxCollider::describe(Fields& f) {
  Collider::describe(f);
  f("size", size_);
}

void BoxCollider::setSize(const Vec3& s) {
  if (s == size_) return;
  size_ = s;
  shapeChanged();
}

void SphereCollider::describe(Fields& f) {
  Collider::describe(f);
  f("radius", radius_);
}

void SphereCollider::setRadius(float r) {
  if (r == radius_) return;
  radius_ = r;
  shapeChanged();
}

void CapsuleCollider::describe(Fields& f) {
  Collider::describe(f);
  f("radius", radius_);
  f("height", height_);
  f("direction", direction_);
}

void CapsuleCollider::setRadius(float r) {
  if (r == radius_) return;
  radius_ = r;
  shapeChanged();
}

void CapsuleCollider::setHeight(float h) {
  if (h == height_) return;
  height_ = h;
  shapeChanged();
}

void CapsuleCollider::setDirection(int d) {
  if (d == direction_) return;
  direction_ = d;
  shapeChanged();
}

// ---- joints

void Joint::describe(Fields& f) {
  f("connectedBody", connectedBody);
  f("anchor", anchor);
  f("axis", axis);
  f("enableCollision", enableCollision);
  if (f.reading() && physics_) rebuild();
}

void Joint::whenEnabled() {
  if (PhysicsWorld* p = physicsFor(*this)) p->jointLive(*this);
}

void Joint::whenDisabled() {
  if (physics_) physics_->jointDead(*this);
}

void Joint::rebuild() {
  if (!physics_) return;
  // The pointer is copied first, so that jointLive is reached whatever jointDead does to physics_.
  PhysicsWorld* p = physics_;
  p->jointDead(*this);
  warned_ = false;
  p->jointLive(*this);
}

void CharacterJoint::describe(Fields& f) {
  Joint::describe(f);
  f("swingAxis", swingAxis);
  f("lowTwistLimit", lowTwistLimit);
  f("highTwistLimit", highTwistLimit);
  f("swing1Limit", swing1Limit);
  f("swing2Limit", swing2Limit);
}

void HingeJoint::describe(Fields& f) {
  Joint::describe(f);
  f("useLimits", useLimits);
  f("minLimit", minLimit);
  f("maxLimit", maxLimit);
}

// ---- settings

void PhysicsSettings::describe(Fields& f) {
  f("gravity", gravity);
  f("ignoredPairs", ignoredPairs);
  f("layers", layers);
  // An inactive component only stores what it read; whenEnabled applies it later.
  if (f.reading() && isActiveAndEnabled()) apply();
}

void PhysicsSettings::whenEnabled() { apply(); }

void PhysicsSettings::apply() {
  PhysicsWorld* p = physicsFor(*this);
  if (!p) return;
  std::vector<std::vector<int>> pairs = ignoredPairs;
  // setIgnoredPairs starts from a full matrix, so both lists must go in together: with two calls,
  // only the second would last. The merge works on a copy and leaves the component's own list
  // untouched.
  if (layers) pairs.insert(pairs.end(), layers->ignoredPairs.begin(), layers->ignoredPairs.end());
  if (int bad = p->layers().setIgnoredPairs(pairs))
    Log::warning(format("PhysicsSettings on '%s': %d layer pair(s) are not two layers in 0..31; skipped", name().c_str(), bad),
                 &object());
  p->setGravity(gravity);
}

}  // namespace engine
