// Rigid-body physics: bodies, colliders, layers, ray casts, contacts, explosion force, joints.
//
// Backed by Bullet (one dynamics world per scene); no Bullet type appears in this header, so
// the layers above see the engine's own types alone.
//
// The rules:
// - A collider belongs to the nearest rigid body at or above its object (itself first, then
//   its ancestors); colliders of one body form one compound shape. A collider without a body
//   is static. Only enabled components on objects active in the hierarchy take part:
//   switching one off takes it out of the simulation at once, switching it on brings it back.
// - A collider is on the layer of its object; the layer matrix says which layers collide.
//   Its size is scaled by its object's world scale (a sphere by the largest axis, a capsule's
//   radius by the larger cross axis). A trigger collider is seen by ray casts only: it is kept
//   out of its body's shape, and so out of the pairs Bullet looks at, but counts towards the
//   body's inertia as a part of it would.
// - Kinematic bodies follow their transforms (copied before every step); dynamic bodies drive
//   their transforms (written after every step, parents before children). Moving a dynamic
//   body's transform from code teleports it.
// - Forces, impulses and explosions given between steps act in the next step only.
// - Bodies of one hierarchy (an object and its descendants) do not collide with each other
//   unless setHierarchyCollisions(true).
// - After every step, each pair of bodies that touches now and did not in the previous step
//   calls onPhysicalContact on the live components of both owning objects, first one, then
//   the other. Two bodies that are each kinematic or static never touch.
// - Ray casts report the closest hit on the layers of their mask; the hit object is the
//   object that owns the rigid body hit, or the collider's object when it has none.
//
// Depends on engine/core. Install with registerPhysics(world).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/fields.h"
#include "engine/core/math.h"
#include "engine/core/world.h"
#include "engine/physics/layers.h"

class btDiscreteDynamicsWorld;

namespace engine {

class PhysicsWorld;
class Rigidbody;
class Collider;
struct PhysicsBackend;
struct BodyEntry;

enum class ForceMode { force, acceleration, impulse, velocityChange };
template <>
struct EnumNames<ForceMode> {
  static constexpr const char* const list[] = {"force", "acceleration", "impulse", "velocityChange"};
  static constexpr std::span<const char* const> names{list};
};

// Freezing motion along world axes; combine with |.
namespace rigidbody_constraints {
inline constexpr int none = 0;
inline constexpr int freezePositionX = 1 << 1;
inline constexpr int freezePositionY = 1 << 2;
inline constexpr int freezePositionZ = 1 << 3;
inline constexpr int freezeRotationX = 1 << 4;
inline constexpr int freezeRotationY = 1 << 5;
inline constexpr int freezeRotationZ = 1 << 6;
inline constexpr int freezePosition = freezePositionX | freezePositionY | freezePositionZ;
inline constexpr int freezeRotation = freezeRotationX | freezeRotationY | freezeRotationZ;
inline constexpr int freezeAll = freezePosition | freezeRotation;
}  // namespace rigidbody_constraints

// ---------------------------------------------------------------------------------------------
// A body that the simulation moves (dynamic) or that follows its transform (kinematic).
class Rigidbody : public Component {
  KM_COMPONENT(Rigidbody)
 public:
  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

  float mass() const { return mass_; }
  void setMass(float mass);  // non-positive or non-finite masses are refused with a warning
  bool isKinematic() const { return kinematic_; }
  void setKinematic(bool kinematic);
  bool useGravity() const { return useGravity_; }
  void setUseGravity(bool use);
  // Linear and angular drag: the velocity loses this fraction per second, roughly.
  float drag() const { return drag_; }
  void setDrag(float drag);
  float angularDrag() const { return angularDrag_; }
  void setAngularDrag(float drag);
  int constraints() const { return constraints_; }
  void setConstraints(int flags);  // rigidbody_constraints bits
  void setFreezeRotation(bool freeze);

  // World-space linear velocity, and angular velocity in degrees per second.
  Vec3 velocity() const;
  void setVelocity(const Vec3& v);
  Vec3 angularVelocity() const;
  void setAngularVelocity(const Vec3& degreesPerSecond);
  // Velocity of the body at a world point (zero for a body outside the simulation).
  Vec3 pointVelocity(const Vec3& worldPoint) const;
  Vec3 worldCentreOfMass() const;

  // Act during the next physics step.
  void addForce(const Vec3& force, ForceMode mode = ForceMode::force);
  void addForceAtPosition(const Vec3& force, const Vec3& worldPoint, ForceMode mode = ForceMode::force);
  void addTorque(const Vec3& torque, ForceMode mode = ForceMode::force);
  void addImpulse(const Vec3& impulse) { addForce(impulse, ForceMode::impulse); }
  // A push away from `centre` of `strength` fading linearly to nothing at `radius`; no
  // upward bias. A body exactly at the centre, or at or beyond the radius, gets nothing.
  void addExplosionForce(float strength, const Vec3& centre, float radius, ForceMode mode = ForceMode::force);

  // For couplings such as ropes: applies an impulse at a world point at once (the body must be
  // dynamic and in the simulation), and the inverse of the effective mass that an impulse
  // along `direction` at `worldPoint` meets (0 for kinematic bodies or outside the simulation).
  void applyImpulseNow(const Vec3& impulse, const Vec3& worldPoint);
  float inverseEffectiveMass(const Vec3& worldPoint, const Vec3& direction) const;

  // True while the body takes part in the simulation (live, with the physics installed).
  bool inSimulation() const { return entry_ != nullptr; }
  bool isSleeping() const;
  void wakeUp();

 private:
  friend class PhysicsWorld;
  friend struct PhysicsBackend;
  void checkMass();
  void markPending();  // forces or velocity changes wait for the next step
  float mass_ = 1;
  bool kinematic_ = false;
  bool useGravity_ = true;
  float drag_ = 0;
  float angularDrag_ = 0.05f;
  int constraints_ = 0;
  Vec3 velocity_{0};         // kept while outside the simulation
  Vec3 angularVelocity_{0};  // degrees per second
  // Accumulated for the next step.
  Vec3 pendingForce_{0}, pendingTorque_{0}, pendingDeltaV_{0}, pendingDeltaW_{0};
  bool hasPending_ = false;
  PhysicsWorld* physics_ = nullptr;
  BodyEntry* entry_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Base of the collider shapes. `centre` is in the object's local frame.
class Collider : public Component {
 public:
  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

  const Vec3& centre() const { return centre_; }
  void setCentre(const Vec3& c);
  bool isTrigger() const { return trigger_; }
  // A trigger is hit by ray casts but neither pushes nor touches anything.
  void setTrigger(bool trigger);
  // The body this collider belongs to, or nullptr when it is static (or not simulated).
  Rigidbody* attachedRigidbody() const;
  // The object a ray cast names for this collider.
  SceneObject* hitObject() const;
  bool inSimulation() const { return entry_ != nullptr; }

 protected:
  void shapeChanged();  // size or placement changed: rebuild before the next step or query
  Vec3 centre_{0};
  bool trigger_ = false;
  bool warned_ = false;  // a bad size was reported once

 private:
  friend class PhysicsWorld;
  friend struct PhysicsBackend;
  PhysicsWorld* physics_ = nullptr;
  BodyEntry* entry_ = nullptr;
  int childIndex_ = -1;  // index in the owning body's compound shape, or in its triggers
  int shapeLayer_ = -1;  // layer the shape's filter was built for
  bool shapeTrigger_ = false;
  void* shape_ = nullptr;  // the backend's shape, owned by the physics world
  Vec3 scaleSeen_{1};
  bool scaleSeenValid_ = false;
  // Which body the last rebuild found for it (nullptr: none, it is static) and the transforms on
  // the way up to that body's (to the top when static), when it went live (the order of the
  // live colliders), and whether the next rebuild looks for its body again.
  BodyEntry* wantedBy_ = nullptr;
  std::vector<const Transform*> chain_;
  std::uint64_t liveOrder_ = 0;
  bool toPlace_ = false;
};

class BoxCollider : public Collider {
  KM_COMPONENT(BoxCollider)
 public:
  void describe(Fields& f) override;
  const Vec3& size() const { return size_; }
  void setSize(const Vec3& s);

 private:
  Vec3 size_{1};
};

class SphereCollider : public Collider {
  KM_COMPONENT(SphereCollider)
 public:
  void describe(Fields& f) override;
  float radius() const { return radius_; }
  void setRadius(float r);

 private:
  float radius_ = 0.5f;
};

// A capsule along one local axis (direction 0 = x, 1 = y, 2 = z); `height` includes the caps.
class CapsuleCollider : public Collider {
  KM_COMPONENT(CapsuleCollider)
 public:
  void describe(Fields& f) override;
  float radius() const { return radius_; }
  void setRadius(float r);
  float height() const { return height_; }
  void setHeight(float h);
  int direction() const { return direction_; }
  void setDirection(int axis);

 private:
  float radius_ = 0.5f;
  float height_ = 2;
  int direction_ = 1;
};

// ---------------------------------------------------------------------------------------------
// Joints between the rigid body on their own object and `connectedBody`. The anchor is in the
// own object's local frame; the connected side is fixed where the anchor lies when the joint
// is built. A joint without both bodies does nothing and says so in the log.
class Joint : public Component {
 public:
  void describe(Fields& f) override;
  void whenEnabled() override;
  void whenDisabled() override;

  Ref<Rigidbody> connectedBody;
  Vec3 anchor{0};
  Vec3 axis{1, 0, 0};
  bool enableCollision = false;  // whether the two joined bodies still collide

  // Call after changing the fields above at run time.
  void rebuild();
  bool isBuilt() const { return built_; }

 protected:
  friend class PhysicsWorld;
  friend struct PhysicsBackend;
  PhysicsWorld* physics_ = nullptr;
  bool built_ = false;
  bool warned_ = false;
  void* constraint_ = nullptr;  // the backend's constraint
  BodyEntry* bodyA_ = nullptr;
  BodyEntry* bodyB_ = nullptr;
};

// A ball-and-socket joint with twist and swing limits (degrees): twist about `axis`
// between lowTwistLimit and highTwistLimit, swing about `swingAxis` up to swing1Limit and
// about the third axis up to swing2Limit. The rag-doll joint.
class CharacterJoint : public Joint {
  KM_COMPONENT(CharacterJoint)
 public:
  void describe(Fields& f) override;
  Vec3 swingAxis{0, 1, 0};
  float lowTwistLimit = -20;
  float highTwistLimit = 70;
  float swing1Limit = 40;
  float swing2Limit = 40;
};

// A hinge about `axis`, limited to minLimit..maxLimit degrees when useLimits is set.
class HingeJoint : public Joint {
  KM_COMPONENT(HingeJoint)
 public:
  void describe(Fields& f) override;
  bool useLimits = false;
  float minLimit = -90;
  float maxLimit = 90;
};

// ---------------------------------------------------------------------------------------------
// Scene data for the physics: gravity and layer pairs that do not collide, applied when the
// component is enabled (and again when its fields are loaded into an enabled one).
class PhysicsSettings : public Component {
  KM_COMPONENT(PhysicsSettings)
 public:
  void describe(Fields& f) override;
  void whenEnabled() override;
  Vec3 gravity{0, -9.81f, 0};
  std::vector<std::vector<int>> ignoredPairs;
  std::shared_ptr<PhysicsLayers> layers;  // when set, its pairs are switched off too
  void apply();
};

// ---------------------------------------------------------------------------------------------
struct RaycastHit {
  Vec3 point{0};
  Vec3 normal{0};
  float distance = 0;
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;  // nullptr for a static collider
  SceneObject* object = nullptr;   // the rigid body's object, else the collider's
  int layer = 0;                   // the layer the collider was hit on
};

// Called inside every physics step, before the simulation advances and after it has (with
// the transforms of dynamic bodies already written), e.g. by the rope package.
class PhysicsStepListener {
 public:
  virtual ~PhysicsStepListener() = default;
  virtual void beforePhysicsStep(float /*dt*/) {}
  virtual void afterPhysicsStep(float /*dt*/) {}
};

inline constexpr float kInfiniteDistance = std::numeric_limits<float>::infinity();

class PhysicsWorld : public System {
 public:
  explicit PhysicsWorld(World& world);
  ~PhysicsWorld() override;

  void fixedStep(float dt) override;
  void sceneUnloaded(int buildIndex) override;

  // Closest hit along the ray (direction need not be normalised) within maxDistance on the
  // layers of the mask; nothing when the direction is zero or nothing is hit. Rays see the
  // colliders where the last physics step left them (new and changed ones as they are now);
  // call syncTransforms() first to see objects moved by code since.
  std::optional<RaycastHit> raycast(const Vec3& origin, const Vec3& direction,
                                    float maxDistance = kInfiniteDistance,
                                    std::uint32_t layerMask = kDefaultRaycastLayers);
  // Every hit along the ray, nearest first.
  std::vector<RaycastHit> raycastAll(const Vec3& origin, const Vec3& direction,
                                     float maxDistance = kInfiniteDistance,
                                     std::uint32_t layerMask = kDefaultRaycastLayers);

  Vec3 gravity() const { return gravity_; }
  void setGravity(const Vec3& g);
  // The layer matrix; changes take effect from the next step or query.
  LayerCollisionMatrix& layers() { return layers_; }
  const LayerCollisionMatrix& layers() const { return layers_; }
  // Collisions between two particular colliders (both ways).
  void ignoreCollision(Collider& a, Collider& b, bool ignore = true);
  // Whether a body collides with the bodies of its own ancestors and descendants (a
  // stickman's body with its own rag-doll bones, the bones among themselves). Off by default:
  // jointed parts and the body that wraps them would otherwise push each other apart.
  void setHierarchyCollisions(bool collide);
  bool hierarchyCollisions() const { return hierarchyCollisions_; }

  void addStepListener(PhysicsStepListener* l);
  void removeStepListener(PhysicsStepListener* l);

  // Bodies and static colliders currently in the Bullet world.
  int bodyCount() const;
  int stepCount() const { return stepCount_; }
  // The Bullet world behind this one, read-only: for tools and benchmarks that compare with it.
  const btDiscreteDynamicsWorld& bulletWorld() const;

  // ---- used by the components
  void bodyLive(Rigidbody& rb);
  void bodyDead(Rigidbody& rb);
  void bodyPropertiesChanged(Rigidbody& rb);
  void colliderLive(Collider& c);
  void colliderDead(Collider& c);
  void colliderShapeChanged(Collider& c);
  void colliderTriggerChanged(Collider& c);
  void jointLive(Joint& j);
  void jointDead(Joint& j);
  // Brings the Bullet world in line with the components now (done before steps and queries).
  void sync();
  // sync(), and copies the transforms of every object moved since the last step.
  void syncTransforms();

 private:
  friend struct PhysicsBackend;
  friend class Rigidbody;
  World& world_;
  Vec3 gravity_{0, -9.81f, 0};
  LayerCollisionMatrix layers_;
  std::unique_ptr<PhysicsBackend> backend_;  // last: it reads the settings above
  int stepCount_ = 0;
  float lastDt_ = 0;
  bool hierarchyCollisions_ = false;
};

// Adds the physics system and registers the physics components and the PhysicsLayers asset.
void registerPhysics(World& world);

// The physics system of `world` (nullptr when registerPhysics was not called).
PhysicsWorld* physicsOf(World& world);

}  // namespace engine
